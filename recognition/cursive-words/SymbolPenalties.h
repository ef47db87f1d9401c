// The measures by which the search penalises a symbol for its size and position against its neighbours
// and the writing line: the slope of the writing, a symbol's box over its xr elements (straightened
// for the slope), and the size agreement of two neighbouring symbols. Plain integer functions that
// never fail loudly and allocate nothing.
#pragma once

#include <cstdint>

#include "recognition/cursive-trajectory/LowTypes.h"

#include "recognition/cursive-trajectory/CursiveMemory.h"

// Handheld offsets of the control-block fields read here.
constexpr unsigned long kRCBaseBorders = 152;  // 20 bytes
constexpr unsigned long kRCInkBox = 216;       // left, top, right, bottom
constexpr unsigned long kRCLineHeight = 226;
constexpr unsigned long kRCBaseLine = 228;
constexpr unsigned long kRCHeightWeight = 230;
constexpr unsigned long kRCBaseWeight = 232;
constexpr unsigned long kRCPrevBase = 234;  // height, base line, two confidences

// A signed 16-bit field of the control block at a handheld offset.
inline long RCSignedField(rc_type* rc, unsigned long offset) {
  return static_cast<int16_t>(RCGetH(rc, offset));
}

// The largest penalty of one test.
constexpr int kMaxSymbolPenalty = 8;

// The slope of the writing in 1/128 of a pixel per pixel, from the ink box and the base-border means.
long GetBaseBord(rc_type* rc);
// Moves a box's top and bottom up by the slope's rise at the box's middle, measured from the ink box's
// left edge.
void StraightenBox(_RECT* box, long inkLeft, long slope);
// 0 with the box of xrs first_xr to end_xr - 1 (link elements ignored; a dot or bar above or below
// widens it by at most a third), 1 when the range is empty.
int GetSymBox(int symbol, long first_xr, long end_xr, const xrdata_type* xrd, _RECT* box);
// A size penalty 0 to 8 between the previous and the current symbol, from the size nibbles of their
// position and size words and their heights; -1 when the sizes agree.
int SizePenalty(uint32_t prev_ps, uint32_t cur_ps, long prev_height, long cur_height, const _RECT& cur_box,
                const _RECT& prev_box, bool damp);
// The 50 accented letters (system codes) whose accents the box leaves out, and the accent check
// examines; the index of one in their list, or -1.
bool DiacriticsLetter(int symbol);
int DiacriticsLetterIndex(int symbol);

struct xrlv_data_type;
// Applies the size, position and height penalties to every record of a location's table: 1 for
// location 0 or an empty table, else 0.
int XrlvCHLXrlvPos(long location, xrlv_data_type* xrlv);
