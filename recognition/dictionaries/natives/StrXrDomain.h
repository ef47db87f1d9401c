// The cursive recognizer's first domain: it gathers an area's stroke units into 'STXR' units, each of
// which ends up holding one word's strokes, learning handle, geometry and ranked answers, and it keeps
// the area's strokes-to-xrs parameter block. Parameter codes refuse with -1 and change nothing.
#pragma once

#include <cstdint>

#include "recognition/cursive-trajectory/CursiveParameters.h"
#include "recognition/framework/Domains.h"
#include "recognition/framework/Units.h"

struct rec_w_type;
struct GCRecResults;
struct GCWordDescrType;
struct PS_point_type;
class TStroke;

constexpr const char* kStrXrDomainName = "Strokes to Xrs Domain";
// The delay until the preferences set the cursive recognition timeout.
constexpr unsigned long kStrXrDefaultDelay = 40;
// Unit flags the cursive domains read: a unit whose strokes have passed on, and one with no readings.
constexpr unsigned long kStrXrUnitFinished = kUnitInvalid;     // 0x8000000
constexpr unsigned long kStrXrUnitNoReadings = kUnitRejected;  // 0x400000
constexpr long kStrXrWindowPositions = 256;

// The strokes-to-xrs parameter codes beyond the framework's 0-3.
enum EStrXrCode : long {
  kStrXrGetFieldType = 0x20005,
  kStrXrSetFieldType = 0x20006,
  kStrXrGetWordGeometry = 0x2000B,
  kStrXrSetWordGeometry = 0x2000C,
  kStrXrGetGrid = 0x2000D,
  kStrXrSetGrid = 0x2000E,
  kStrXrSampleText = 0x20014,
  kStrXrSetSpacing = 0x20025,
  kStrXrGetSpacing = 0x20026,
  kStrXrSetOneWord = 0x20027,
  kStrXrClearOneWord = 0x20028,
  kStrXrCommand = 0x20032,
  kStrXrLetterSet = 0x20041,
  kStrXrPrevBase = 0x20042,
  kStrXrNumbersEnabled = 0x20045,
  kStrXrLanguage = 0x20046,
  kStrXrGetLanguage = 0x20047,
};

// Applies one parameter code to a block. Scalar arguments travel as the value of `argument`, results
// and records through it. `letterSetSelection` and `groupAndClassify` stand for the preferences that
// initialisation (code 1) reads. 0 for success, -1 for refusal (nothing changed).
long StrXrParameter(long code, unsigned long* argument, STRXRPARAM* param, long letterSetSelection = 2,
                    bool groupAndClassify = false);

class TStrXrDomain : public TDomain {
 public:
  // Registered with the controller (when there is one); null when out of memory.
  static TStrXrDomain* Make(TController* controller);
  long IStrXrDomain(TController* controller);

  long DomainParameter(long id, unsigned long* out, Handle block) override;
  // Copies the area's block and selects the character table of its language; true.
  bool SetParameters(char** block) override;
  // Grouping and classifying of the units' strokes (StrXrGrouping.cpp): a finished unit is left
  // alone; any other has its strokes grouped into words, every finished word recognized and written
  // into a unit of its own.
  void Classify(TUnit* unit) override;
  // Recognizes the unit's strokes again as one word whose answers the unit itself receives.
  void Reclassify(TUnit* unit) override;
  // Adds the stroke to the pending unit (or starts one), through boxed segmentation when the area
  // has a box grid; 1. A stroke without points, which carries no ink, is not taken.
  long Group(TUnit* stroke, dInfoRec* info) override;
  // Lets the pending units group a stroke still being written: 1 for none, else 0 (a stroke without
  // points is not offered).
  long PreGroup(TUnit* stroke) override;

  STRXRPARAM fParam{};            // the current area's block as last set
  int32_t fWordGeometry[7] = {};  // the last word's geometry
  int16_t fPrevBaseLine[4] = {};
};

// One word's strokes with what recognition learnt of them. Geometry in tablet units.
class TStrXrUnit : public TSIUnit {
 public:
  // A unit with every own field zero and `needs_work` set; null (after disposing) when the base fails.
  static TStrXrUnit* Make(TDomain* domain, unsigned long level, TAreaList* areas);

  void Dump(TMsg* message) override {}
  unsigned long SizeInBytes() override;
  // Frees the learning handle, the segment and the answers, disposes the grouping results and clears
  // the window, then the base's dispose.
  void IDispose() override;

  // Takes a copy of the answers (at most `count` records); -7 when memory fails, else 0.
  long SetAnswers(const rec_w_type* answers, long count);
  const rec_w_type* Answer(long index) const;

  int32_t left_x = 0, right_x = 0;
  int32_t base_left = 0, base_right = 0;
  int32_t top_left = 0, top_right = 0;
  int32_t slant = 0;
  int32_t base_line2 = 0, base_line3 = 0;
  int16_t line_height = 0;
  int16_t base_y = 0;
  int16_t new_line = 0;
  int16_t prev_base_line[4] = {};
  int16_t n_answers = 0;
  void* answers = nullptr;  // a recognizer block of `n_answers` answer records
  Handle learn_handle = nullptr;
  Handle segment = nullptr;
  Handle group_results = nullptr;
  int16_t window_count = 0;
  int16_t strokes_done = 0;
  uint8_t window_bits[kStrXrWindowPositions / 8] = {};
  int16_t cont_dx = 0, cont_dy = 0;
  uint8_t cont_strokes = 0;
  bool needs_work = true;
  bool reuse = false;

 protected:
  TStrXrUnit() = default;
};

// Windows hold at most this many strokes; positions from it on count past the marked ones.
constexpr long kStrXrWindowStrokes = 250;
// The stroke index of a window position: in a unit whose `window_bits` mark any position, the number
// of marked positions before it (below 250) or the position past 250 plus all marked positions; in any
// other unit the position itself.
long GCGetUnitRealStrokeIndex(TStrXrUnit* unit, long position);
// The trace of the strokes at the positions marked in `bits` (each offset by `base`, then mapped to a
// stroke index of the unit; the index one past the unit's strokes is the new stroke, when one is
// given). 0 with the trace (a block the caller frees) and its point count; -1 with nothing built when
// a position has no stroke, nothing is marked or memory fails.
long GCAllocRecTrace(TStrXrUnit* unit, TStroke* stroke, const uint8_t* bits, long base, PS_point_type** trace,
                     short* count);

// The box of boxed input that a point (16.16) falls in: the row in the high half, the column in the
// low half. The grid is `grid_geom` in 16.16: left, top, next left, next top. A part whose two edges
// round to the same integer has no grid and is all ones; a point left of (or above) the first edge is
// in column (or row) 0.
uint32_t BoxHitAt(const STRXRPARAM& param, Fixed x, Fixed y);
// The box of the centre of the unit's bounds.
uint32_t BoxHit(const STRXRPARAM& param, TUnit* unit);

// A word's control block: the xrs-to-word domain's, with this domain's low flags, segmentation mode,
// number switch, slant and the area's line, then the per-word adjustments. 0, or -5 for a missing
// argument or no xrs-to-word domain.
long GCFillRecParmStruct(TStrXrDomain* domain, TUnit* unit, rc_type* rc);

// Writes the answers of one word of a descriptor's results into the unit: the list as it is for a
// single word, else each of the first five answers cut down to the letters of that word (by the split
// record's word-end masks) with that word's dictionary id, answers that repeat an earlier word dropped.
// 0, -6 for a missing argument or a word index past the split record's words, -7 for lack of memory.
long GCWriteRW(TStrXrUnit* unit, const GCRecResults* results, long word);
// The geometry of a single-word result from its descriptor: the x positions from its ink box, the base
// line at both from `base_line`[1] and the top line `base_line`[0] above it, then the slant, the
// descriptor's line data and previous base line; the descriptor's learning data move into the unit.
void GCWriteSingleWordGeometry(TStrXrUnit* unit, GCWordDescrType* descriptor);
// A word's geometry with the given x positions (tablet units) and the descriptor's line: the base line
// at both from `base_line`[1], the top line `base_line`[0] above it, the slant, the line data and the
// previous base line.
void GCWriteWordGeometry(TStrXrUnit* unit, const GCWordDescrType* descriptor, int32_t left, int32_t right);
