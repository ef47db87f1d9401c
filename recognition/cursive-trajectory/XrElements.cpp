// Xr element tables and accessors. Every type index is masked to the table's 64 entries, so an
// element read from anywhere never reaches past a table.
#include "recognition/cursive-trajectory/XrElements.h"

#include "base/BigEndian.h"

// Flag words by type: 1 lower, 2 upper, 32 movable, 64 link; 4, 8, 16, 128 and 256 further classes.
const uint16_t xr_type_merits[kXrTypeCount] = {
    64,  64, 64, 64, 64, 64, 2,  2,   2,   2,   130, 2,   2,  2,   2,  2,   // 0-15
    130, 2,  2,  1,  1,  1,  1,  129, 1,   1,   1,   1,   1,  129, 1,  1,   // 16-31
    10,  10, 6,  6,  9,  9,  5,  5,   258, 258, 257, 257, 20, 4,   20, 24,  // 32-47
    8,   24, 0,  0,  32, 0,  32, 0,   0,   0,   32,  32,  2,  0,   0,  0,   // 48-63
};

// AssignInputPenaltyAndStrict uses this as the base cost and adds the height cost below, except
// for codes 14, 16 and 17.
const uint8_t penlDefX[kXrTypeCount] = {
    0, 6, 4, 4, 2, 0,  4, 8, 8,  4, 4, 2,  4, 4, 8, 8,  // 0-15
    4, 4, 2, 4, 8, 8,  4, 4, 2,  4, 4, 8,  8, 4, 4, 2,  // 16-31
    8, 8, 2, 8, 8, 8,  8, 8, 10, 6, 6, 10, 4, 2, 6, 0,  // 32-47
    2, 4, 0, 0, 2, 10, 6, 0, 0,  0, 6, 6,  4, 4, 0, 0,  // 48-63
};

// Heights 1, 2, 12 and 13 add 4, heights 3 and 11 add 2, and the middle heights 4 to 10 add
// nothing.
const uint8_t penlDefH[16] = {0, 4, 4, 2, 0, 0, 0, 0, 0, 0, 0, 2, 4, 4, 0, 0};

// The mask wraps a type such as 69 to entry 5 instead of reading past the table.
uint16_t GetXrMetrics(const xrd_el_type* xr) {
  return xr_type_merits[xr->type & (kXrTypeCount - 1)];
}

// Compares the unmasked type, so 65 is no break although its flag word is that of type 1.
bool X_IsBreak(const xrd_el_type* xr) {
  return xr->type >= X_BRK && xr->type <= X_BRK_HIGH;
}

// Bit 16 is tested first and gives 4; a type with none of the three flags gives 0.
int GetXrHT(const xrd_el_type* xr) {
  uint16_t flags = GetXrMetrics(xr);
  if ((flags & 16) != 0) return 4;
  if ((flags & kXrUpper) != 0) return 1;
  if ((flags & kXrLower) != 0) return 2;
  return 0;
}

bool GetXrMovable(const xrd_el_type* xr) {
  return (GetXrMetrics(xr) & kXrMovable) != 0;
}
// Types 0 to 5 carry this flag, so breaks and the terminator count as links here, not just X_LINK.
bool IsXrLink(const xrd_el_type* xr) {
  return (GetXrMetrics(xr) & kXrLink) != 0;
}

// The codes excluded here are those of IsWeakCode in XrExchange.cpp; a change to one list has to
// be made in both.
bool IsStrongElem(const SPEC_TYPE* e) {
  uint8_t c = e->code;
  return !(c == 13 || c == 14 || c == 16 || c == 17 || (c >= 35 && c <= 41));
}

// The cast restores the sign of values stored with the top bit set.
int16_t XrIPoint(const xrd_el_type* xr) {
  return static_cast<int16_t>(ReadBig16(xr->ipoint));
}
int16_t XrIBeg(const xrd_el_type* xr) {
  return static_cast<int16_t>(ReadBig16(xr->ibeg));
}
int16_t XrIEnd(const xrd_el_type* xr) {
  return static_cast<int16_t>(ReadBig16(xr->iend));
}

// Byte offsets 0, 2, 4 and 6 hold left, top, right and bottom, the order SetXrBox writes.
_RECT XrBox(const xrd_el_type* xr) {
  return _RECT{static_cast<int16_t>(ReadBig16(xr->box)), static_cast<int16_t>(ReadBig16(xr->box + 2)),
               static_cast<int16_t>(ReadBig16(xr->box + 4)), static_cast<int16_t>(ReadBig16(xr->box + 6))};
}

void SetXrIPoint(xrd_el_type* xr, int16_t value) {
  WriteBig16(xr->ipoint, value);
}
void SetXrIBeg(xrd_el_type* xr, int16_t value) {
  WriteBig16(xr->ibeg, value);
}
void SetXrIEnd(xrd_el_type* xr, int16_t value) {
  WriteBig16(xr->iend, value);
}

void SetXrBox(xrd_el_type* xr, const _RECT& box) {
  WriteBig16(xr->box, box.left);
  WriteBig16(xr->box + 2, box.top);
  WriteBig16(xr->box + 4, box.right);
  WriteBig16(xr->box + 6, box.bottom);
}
