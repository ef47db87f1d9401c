// Conversion of the element list into xr elements. Working point indices become trace indices
// through `buffers[2]`; every index is clamped into the points it names before it is looked up, so a
// damaged element can give a wrong range but never a read outside the arrays.
#include "recognition/cursive-trajectory/XrExchange.h"

#include <algorithm>
#include <cstring>

#include "recognition/cursive-trajectory/TrajectoryGeometry.h"
#include "recognition/cursive-trajectory/XrElements.h"
#include "recognition/cursive-trajectory/XrFeatures.h"
#include "recognition/cursive-trajectory/XrLinks.h"

namespace {

constexpr uint8_t kFramePenalty = 5;
constexpr uint8_t kFrameHeight = 7;
constexpr uint8_t kFrameOrient = 6;
constexpr uint8_t kFrameLink = 6;
// With the start element, the closing break and the terminator this makes 120, the most an array
// may hold.
constexpr int kMostConverted = 117;
constexpr uint8_t kMostPenalty = 18;

// These are the codes that XrTypeOf turns into the break types 1 to 4.
bool IsBreakCode(uint8_t code) {
  return code == 1 || code == 18 || code == 19 || code == 20;
}
bool IsWeakCode(uint8_t code) {
  return code == 13 || code == 14 || code == 16 || code == 17 || (code >= 35 && code <= 41);
}
// A null neighbour is not a break, so callers that treat the end of the list like one test for
// null as well.
bool IsBreakElem(const SPEC_TYPE* e) {
  return e != nullptr && IsBreakCode(e->code);
}
uint8_t DirectionOf(const SPEC_TYPE* e) {
  return e->attr & kDirectionMask;
}
int ZoneOf(const SPEC_TYPE* e) {
  return e->attr & 15;
}

long TracePointCount(low_type* low) {
  return static_cast<int16_t>(RCGetH(low->rc, kRCPointCount));
}

// The trace index of working point i (clamped into the current points).
int16_t TraceIndex(low_type* low, long i) {
  // Without working points or an index table the answer is 0. Otherwise the shorter of the two
  // bounds the index.
  if (low->ii < 1 || low->buffers[2].buf == nullptr) return 0;
  long last = std::min<long>(low->ii - 1, low->buffers[2].size - 1);
  return low->buffers[2].buf[std::clamp<long>(i, 0, last)];
}

// An index outside the trace counts as no pen-up, so callers may pass p - 1 or p + 1 without
// testing them first.
bool TracePenUp(low_type* low, long p) {
  return p >= 0 && p < TracePointCount(low) && low->p_trace[p].y == kPenUp;
}

// Takes trace indices. Without a trace the box keeps its empty limits, which callers have to
// expect.
_RECT TraceBox(low_type* low, long ibeg, long iend) {
  _RECT box{kEmptyBoxLow, kEmptyBoxLow, kEmptyBoxHigh, kEmptyBoxHigh};
  long n = TracePointCount(low);
  if (low->p_trace == nullptr || n < 1) return box;
  GetBoxFromTrace(low->p_trace, std::max<long>(ibeg, 0), std::min<long>(iend, n - 1), &box);
  return box;
}

// Takes working point indices, unlike TraceBox, so the two cannot stand in for each other.
_RECT CurrentBox(low_type* low, long ibeg, long iend) {
  _RECT box{kEmptyBoxLow, kEmptyBoxLow, kEmptyBoxHigh, kEmptyBoxHigh};
  if (low->ii < 1) return box;
  GetTraceBox(low->x, low->y, std::max<long>(ibeg, 0), std::min<long>(iend, low->ii - 1), &box);
  return box;
}

// Clears the whole element first, so the point, range, box or a different penalty must be set
// after this call.
void MakeFrameBreak(xrd_el_type* xr, uint8_t type) {
  std::memset(xr, 0, sizeof(*xr));
  xr->type = type;
  xr->penalty = kFramePenalty;
  xr->height = kFrameHeight;
  xr->orient = kFrameOrient;
  xr->link = kFrameLink;
  xr->attrib = kXrLastInLetter;
}

// The xr type of an element from its code, mark, direction and flags.
uint8_t XrTypeOf(low_type* low, const SPEC_TYPE* e) {
  const bool forward = DirectionOf(e) == kForward;
  const bool backward = DirectionOf(e) == kBackward;
  const bool followed = e->next != nullptr;
  // Direction shifts most of these types by seven. Codes 2, 33, 9 and 10 give 7 to 10 forward and
  // 14 to 17 backward; codes 8, 34, 11 and 12 give 27 to 30 forward and 20 to 23 backward.
  switch (e->code) {
    case 1:
      // A break that ends the list becomes X_BRK, which exchange recognises and reuses as the
      // closing break.
      return followed ? X_BRK_JOIN : X_BRK;
    case 18:
      return followed ? X_BRK_GAP : X_BRK;
    case 19:
      return followed ? X_BRK_HIGH : X_BRK;
    case 20:
      return X_BRK;
    case 2:
      return forward ? 7 : 14;
    case 3: {
      // The BEG and END marks decide before the direction does; CROSS matters only for a forward
      // element.
      if (e->mark == BEG) return 11;
      if (e->mark == END) return 18;
      if (!forward) return 13;
      if (e->mark == CROSS) return 12;
      if (e->mark == CLASH) {
        // The neighbour is the next slot of the specl array, not e->next, so e must lie in that
        // array. The bound keeps the look-ahead inside it.
        long slot = e - low->specl;
        if (slot + 1 < low->len_specl_max && DirectionOf(&low->specl[slot + 1]) == kBackward) return 12;
      }
      return 6;
    }
    case 33:
      return forward ? 8 : 15;
    case 9:
      return forward ? 9 : 16;
    case 10:
      return forward ? 10 : 17;
    case 7:
      if (e->mark == END) return 24;
      if (e->mark == BEG) return 31;
      if (backward) return e->mark == CROSS ? 25 : 19;
      return 26;
    case 8:
      return forward ? 27 : 20;
    case 34:
      return forward ? 28 : 21;
    case 11:
      return forward ? 29 : 22;
    case 12:
      return forward ? 30 : 23;
    case 21:
      return 32;
    case 22:
      return 33;
    case 23:
      return 34;
    case 24:
      return 35;
    case 25:
      return 36;
    case 26:
      return 37;
    case 27:
      return 38;
    case 28:
      return 39;
    case 4:
      return 40;
    case 29:
      return 41;
    case 30:
      return 42;
    case 6:
      return 43;
    case 31:
      return 44;
    case 14:
      return 45;
    case 38:
      return 46;
    case 37:
      return 47;
    case 17:
      return 48;
    case 32:
      return 49;
    case 35:
      return 50;
    case 36:
      return 51;
    case 16:
      // Both results are movable types; bit 2 of `other` picks between them, as bit 4 does for
      // code 13 below.
      return (e->other & 2) != 0 ? 59 : 52;
    case 15:
      return 53;
    case 13:
      return (e->other & 4) != 0 ? 54 : 58;
    case 39:
      return 57;
    case 40:
      return 60;
    case 41:
      return 61;
    default:
      // X_NONE is also the terminator, so a further code let through by exchange needs its own
      // case here or the list would seem to end at it.
      return X_NONE;
  }
}

// Whether the element's characteristic point gives the xr element's point, and which one.
bool CharacteristicPoint(const SPEC_TYPE* e, int16_t* point) {
  switch (e->code) {
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 14:
    case 17:
    case 29:
    case 30:
    case 33:
    case 34:
      *point = e->ipoint0;
      // The point may have been written even when the result is false, so the caller has to go by
      // the result.
      return e->ipoint0 != UNDEF;
    case 22:
    case 23:
    case 26:
    case 27:
      // With a CLASH mark these four codes have no point of their own, and ConvertElement falls
      // back to the middle of the range.
      if (e->mark == CLASH) return false;
      [[fallthrough]];
    case 21:
    case 24:
    case 25:
    case 28:
      *point = e->ipoint1;
      return e->ipoint1 != UNDEF;
    default:
      return false;
  }
}

// The first point of the stroke that holds the first element not a delayed mark (1 without one).
int16_t FirstStrokeBegin(low_type* low) {
  // Slot 0 is the list's head, not an element, so the search starts behind it.
  SPEC_TYPE* e = low->specl[0].next;
  while (e != nullptr && (e->code == _XT_ || e->code == _ST_))
    e = e->next;
  if (e == nullptr || low->ii < 1) return 1;
  long i = std::clamp<long>(e->ibeg, 0, low->ii - 1);
  // Walks back to the point just after the previous pen-up, or to 0. The result is a working
  // index, which exchange converts later with the other ranges.
  while (i > 0 && low->y[i - 1] != kPenUp)
    --i;
  return static_cast<int16_t>(i);
}

// The order matters: the penalty needs the type and height, and the attribute bits are added to a
// cleared field. The point becomes a trace index here, while the range stays in working indices
// until the last loop of exchange.
void ConvertElement(low_type* low, SPEC_TYPE* e, xrd_el_type* xr) {
  std::memset(xr, 0, sizeof(*xr));
  xr->type = XrTypeOf(low, e);
  int16_t point = 0;
  bool hasPoint = CharacteristicPoint(e, &point);
  if (hasPoint) SetXrIPoint(xr, TraceIndex(low, point));
  xr->height = static_cast<uint8_t>(ZoneOf(e));
  xr->attrib = 0;
  AssignInputPenaltyAndStrict(e, xr);
  if (e->code == 1 && (e->other & 4) != 0) xr->attrib |= kXrDelayedBreak;
  SetXrIBeg(xr, e->ibeg);
  SetXrIEnd(xr, e->iend);
  GetLinkBetweenThisAndNextXr(low, e, xr);
  MarkXrAsLastInLetter(xr, low, e);
  // Without a point of its own the element takes the middle of its range: working points 10 to 15
  // give point 12, then its trace index. A break keeps 0.
  if (!hasPoint && !X_IsBreak(xr)) SetXrIPoint(xr, TraceIndex(low, (long{e->ibeg} + e->iend) / 2));
}

void MarkNextToBreaks(xrd_el_type* xrd, int count) {
  // The start element is a break too, but the loop below tests breaks from index 1 on, so its
  // right neighbour is marked here.
  if (count > 1) xrd[1].attrib |= kXrNextToBreak;
  for (int k = 0; k + 1 < count; ++k) {
    if (!X_IsBreak(&xrd[k + 1])) continue;
    xrd[k].attrib |= kXrNextToBreak;
    if (k + 2 < count) xrd[k + 2].attrib |= kXrNextToBreak;
  }
  // Second rule: after a break, one of five types followed by type 20, directly or across one type
  // 45, passes the mark on to that type 20 element.
  for (int b = 0; b < count; ++b) {
    if (!X_IsBreak(&xrd[b])) continue;
    int j = b + 1;
    if (j >= count) continue;
    uint8_t t = xrd[j].type;
    if (t != 9 && t != 11 && t != 17 && t != 41 && t != 44) continue;
    int lower = -1;
    if (j + 1 < count && xrd[j + 1].type == 20)
      lower = j + 1;
    else if (j + 2 < count && xrd[j + 1].type == 45 && xrd[j + 2].type == 20)
      lower = j + 2;
    if (lower < 0) continue;
    int rise = xrd[lower].height - xrd[j].height;
    // Heights 5 and 8 give a rise of 3 and set the mark; a rise of 4 sets it only behind the start
    // element.
    if (b == 0 ? rise >= 0 : (rise >= 0 && rise <= 3)) xrd[lower].attrib |= kXrNextToBreak;
  }
}

// An element of one trace point is widened by one point toward the side that keeps it in its stroke.
void WidenSinglePoint(low_type* low, xrd_el_type* xrd, int k, int16_t* ibeg, int16_t* iend) {
  const xrd_el_type* xr = &xrd[k];
  int16_t p = *ibeg;
  long n = TracePointCount(low);
  bool canBack = p - 1 >= 0, canForward = p + 1 < n;
  auto back = [&] {
    if (canBack) *ibeg = p - 1;
  };
  auto forward = [&] {
    if (canForward) *iend = p + 1;
  };
  // A pen-up behind leaves only the forward side. With pen-ups on both sides the element stays a
  // single point, since widening would take in a pen-up.
  if (TracePenUp(low, p - 1)) {
    if (!TracePenUp(low, p + 1)) forward();
    return;
  }
  if (TracePenUp(low, p + 1)) {
    back();
    return;
  }
  // Away from pen-ups only types up to 31 have a preferred side; higher types are left unwidened.
  if (xr->type > 31) return;
  switch (xr->type) {
    case 10:
    case 16:
    case 18:
    case 23:
    case 24:
    case 29:
      back();
      break;
    case 9:
    case 11:
    case 17:
    case 22:
    case 30:
    case 31:
      forward();
      break;
    case 12:
    case 25:
      // These two types grow forward only directly after a break and are otherwise left alone.
      if (k >= 1 && X_IsBreak(&xrd[k - 1])) forward();
      break;
    default:
      break;
  }
}

bool IsUpperContinuation(low_type* low, SPEC_TYPE* nx, SPEC_TYPE* nn) {
  if (nx->code != 2 && nx->code != 3 && nx->code != 33) return true;
  SPEC_TYPE* reached = nn;
  // Weak elements are passed over, so the tests below look at the first strong element from nn on.
  while (reached != nullptr && IsWeakCode(reached->code))
    reached = reached->next;
  if (reached == nullptr) return true;
  // The question is settled as true unless the element reached is the last before a break or the
  // end of the list.
  if (reached->next != nullptr && !IsBreakElem(reached->next)) return true;
  uint8_t c = reached->code;
  if (c != 7 && c != 11 && c != 12 && c != 25 && c != 28) return true;
  _RECT box = CurrentBox(low, nx->ibeg, reached->iend);
  long ySum = (long{box.top} + box.bottom) & ~1L;
  return ySum >= (long{box.left} + box.right) / 2;
}

}  // namespace

// The special cases come first and return at once, so their order decides which rule wins. The
// type and height of xr must already be set; the result is always 0.
int AssignInputPenaltyAndStrict(SPEC_TYPE* e, xrd_el_type* xr) {
  const uint8_t c = e->code;
  const uint8_t t = xr->type & (kXrTypeCount - 1);
  const int h = xr->height & 15;
  // For these codes `other` holds the penalty itself, not flag bits.
  if (c == 40 || c == 41 || c == 35 || c == 36) {
    xr->penalty = e->other;
    return 0;
  }
  // Here ipoint1 carries a penalty in its low byte rather than a point index: 0x0105 gives 5.
  if ((c == 14 || c == 17) && e->ipoint1 != UNDEF) {
    xr->penalty = static_cast<uint8_t>(e->ipoint1 & 0xFF);
    return 0;
  }
  if ((e->other & 8) != 0 && (c == 3 || c == 7 || c == 9 || c == 10 || c == 11 || c == 12)) {
    xr->penalty = 0;
    return 0;
  }
  if (c == 13 && (e->other & 8) != 0) {
    xr->penalty = 2;
    return 0;
  }
  if (c == 20 && (e->other & (2 | 8)) != 0) {
    xr->penalty = 0;
    return 0;
  }
  if (c == 16) {
    xr->penalty = penlDefX[t];
    return 0;
  }
  // A type 7 element at height 2 starts from 8 + 4 = 12; codes 14 and 17 leave the height part
  // out.
  int penalty = (c == 14 || c == 17) ? penlDefX[t] : penlDefX[t] + penlDefH[h];
  if (IsBreakCode(c)) {
    xr->penalty = static_cast<uint8_t>(penalty);
    return 0;
  }
  if (c == 13) {
    bool raised = (e->other & 2) != 0 || ((e->other & 4) != 0 && e->ipoint0 != 0 && e->ipoint1 == 0);
    xr->penalty = static_cast<uint8_t>(std::min<int>(raised ? penalty + 6 : penalty, kMostPenalty));
    return 0;
  }
  // Code 6 in zone 12 costs 10 for type 43, 4 for the height and 6 here. The sum of 20 is held to
  // 18.
  if ((c == 4 && ZoneOf(e) <= 2) || (c == 6 && (e->attr & 12) == 12)) penalty += 6;
  // The six added for a low turn must not carry the penalty past the format's 18 when the neighbour
  // step below does not run to cap it.
  xr->penalty = static_cast<uint8_t>(std::min<int>(penalty, kMostPenalty));
  // Neighbour step: an element whose height differs much from its strong neighbours costs more.
  if (e->prev == nullptr || e->prev->code == 0) return 0;
  // Delayed marks are stepped over on both sides, so the comparison is with the neighbours in the
  // writing itself.
  SPEC_TYPE* p = e->prev;
  while (p != nullptr && (p->code == _XT_ || p->code == _ST_))
    p = p->prev;
  SPEC_TYPE* n = e->next;
  while (n != nullptr && (n->code == _XT_ || n->code == _ST_))
    n = n->next;
  if (p == nullptr || n == nullptr || p->code == 0 || (IsBreakElem(p) && IsBreakElem(n))) return 0;
  // A break adds nothing to the difference. Zone 3 between zones 10 and 4 gives 7 + 1 = 8, which
  // adds 4 to the penalty.
  int d = (IsBreakElem(p) ? 0 : std::abs(ZoneOf(e) - ZoneOf(p))) +
          (IsBreakElem(n) ? 0 : std::abs(ZoneOf(e) - ZoneOf(n)));
  if ((c == 14 || c == 17) && d >= 6)
    penalty += 1;
  else if (d >= 6 && d < 12)
    penalty += 4;
  else if (d >= 12)
    penalty += 8;
  xr->penalty = static_cast<uint8_t>(std::min<int>(penalty, kMostPenalty));
  return 0;
}

// Decides by the codes, marks and directions of the element and its neighbours, the first matching
// rule winning. It sets the bit but does not clear it, so `attrib` must be initialised before.
int MarkXrAsLastInLetter(xrd_el_type* xr, low_type* low, SPEC_TYPE* e) {
  auto set = [xr] {
    xr->attrib |= kXrLastInLetter;
    return 0;
  };
  const SPEC_TYPE* head = &low->specl[0];
  const uint8_t c = e->code;
  const uint8_t dir = DirectionOf(e);
  if (e == head || IsBreakCode(c)) return set();
  SPEC_TYPE* pv = e->prev;
  SPEC_TYPE* nx = e->next;
  if (pv == nullptr || pv == head || nx == nullptr || IsBreakElem(nx)) return 0;
  SPEC_TYPE* nn = nx->next;
  // Directly after a break the general rules further down are not reached; what is not marked in
  // this block stays unmarked.
  if (IsBreakElem(pv)) {
    if (c == 16 || (c == 13 && (e->other & 4) == 0)) return set();
    if (pv->code != 19) return 0;
    if (nn != nullptr && !IsBreakElem(nn)) {
      if (c == 3 || c == 7 || c == 9 || c == 10 || c == 11 || c == 12) return set();
    } else if (c == 3 || c == 9) {
      return set();
    }
    return 0;
  }
  // The element before the last one of a group is left unmarked, whatever its code.
  if (nn == nullptr || IsBreakElem(nn)) return 0;
  if (c == 23 || c == 24 || c == 27 || c == 28 || c == 30 || c == 31) return set();
  if (c == 8 && dir == kBackward) return set();
  if ((c == 34 && dir == kForward) || c == 6) return IsUpperContinuation(low, nx, nn) ? set() : 0;
  // Code 34 going forward has already returned above, so this covers its other directions.
  if (c == 34) return set();
  if (e->mark == IN_STROKE || c == 41 || c == 16 || c == 7 || c == 11 || c == 12 ||
      (c == 13 && (e->other & 4) == 0))
    return set();
  const uint8_t nc = nx->code;
  if (nc == 4 || nc == 13 || nc == 15 || nc == 16 || nc == 21 || nc == 22 || nc == 29 || nc == 32 || nc == 40)
    return set();
  if (pv->code == 34 && DirectionOf(pv) == kBackward) return set();
  if (pv->code == 4 && nn->code != 34) return set();
  if (nn->code == 34 && (pv->code == 4 || DirectionOf(nn) == kBackward)) return set();
  bool upperOrLowerTurn = (e->mark == YMIN || e->mark == CROSS) && (((c == 2 || c == 3) && dir == kForward) ||
                                                                    ((c == 7 || c == 8) && dir == kBackward));
  if (!upperOrLowerTurn) return 0;
  // This changes the element before xr, so xr must not be the first of its array. In exchange the
  // start element ensures that.
  if (pv->code == _AN_) (xr - 1)->attrib |= kXrLastInLetter;
  if (nc == 17) return set();
  return 0;
}

int PutZintoXrd(low_type* low, xrd_el_type* dst, xrd_el_type* prev, xrd_el_type* at, uint8_t penalty, int16_t,
                int16_t* pcount) {
  // The moved block runs from `at` through `dst`, so the terminator moves along and the list stays
  // closed.
  std::memmove(at + 1, at, sizeof(xrd_el_type) * (dst - at + 1));
  xrd_el_type* moved = at + 1;
  // Ordering the two ends keeps the link's range from running backwards when the neighbours
  // overlap.
  int16_t from = std::min(XrIEnd(prev), XrIBeg(moved));
  int16_t to = std::max(XrIEnd(prev), XrIBeg(moved));
  MakeFrameBreak(at, X_LINK);
  at->penalty = penalty;
  SetXrIPoint(at, from);
  SetXrIBeg(at, from);
  SetXrIEnd(at, to);
  SetXrBox(at, TraceBox(low, from, to));
  *pcount += 1;
  // The element has been inserted even when this returns 1; the result only reports that the count
  // has passed 118.
  return *pcount > 118 ? 1 : 0;
}

int CheckXrDataWithin(xrd_el_type* xrd, low_type* low, long capacity) {
  capacity = std::min<long>(capacity, kXrMaxElements);
  int16_t count = -1;
  for (int i = 0; i < capacity; ++i) {
    if (xrd[i].type == X_NONE) {
      count = static_cast<int16_t>(i);
      break;
    }
  }
  // A list without a terminator within the capacity, or one already too long, is refused before
  // anything is changed.
  if (count < 0 || count >= 118) return 1;
  if (count < 5) return 0;
  // Starting at 5 keeps k - 4 at 1 or more, so the start element does not enter the measured
  // group.
  for (int k = 5; k < count; ++k) {
    if (xrd[k - 3].type != 21 || (xrd[k - 1].type != 6 && xrd[k - 1].type != 7) || X_IsBreak(&xrd[k]))
      continue;
    _RECT group = TraceBox(low, XrIBeg(&xrd[k - 4]), XrIEnd(&xrd[k - 2]));
    if (group.left > group.right) continue;
    _RECT box = XrBox(&xrd[k - 1]);
    long width = long{group.right} - group.left, height = long{group.bottom} - group.top;
    // The element must reach clearly past the group: for a group from 0 to 40, its right edge has
    // to be at 51 or beyond.
    if (long{box.right} - group.right <= width / 4) continue;
    // The tops must roughly agree: with a group top of 100 and a height of 60, the element's top
    // must lie between 81 and 119.
    if (!(box.top > group.top - height / 3 && box.top < group.top + height / 3)) continue;
    // The link and the terminator must both still fit.
    if (count + 2 > capacity) return 0;
    // The call raises count, so the loop limit follows the longer list.
    PutZintoXrd(low, &xrd[count], &xrd[k - 2], &xrd[k - 1], kFramePenalty, static_cast<int16_t>(k), &count);
    if (count > 117) return 0;
  }
  return 0;
}

int check_xrdata(xrd_el_type* xrd, low_type* low) {
  return CheckXrDataWithin(xrd, low, kXrMaxElements);
}

int exchange(low_type* low, xrdata_type* xrdata) {
  const long capacity = std::min<int64_t>(xrdata->size, kXrMaxElements);
  if (xrdata->xrd == nullptr || capacity < 3) return 1;
  xrd_el_type* xrd = xrdata->xrd;
  std::memset(xrd, 0, sizeof(xrd_el_type) * capacity);
  // Three places stay reserved for the start element, the closing break and the terminator: a
  // capacity of 10 converts at most 7 elements.
  const int mostConverted = static_cast<int>(std::min<long>(kMostConverted, capacity - 3));

  MakeFrameBreak(&xrd[0], X_BRK);
  xrd[0].orient = 0;
  SetXrIPoint(&xrd[0], 1);
  SetXrIBeg(&xrd[0], 1);
  SetXrIEnd(&xrd[0], FirstStrokeBegin(low));
  int count = 1;

  SPEC_TYPE* e = low->specl[0].next;
  // The start element already stands for a leading break, so one in the list is dropped.
  if (e != nullptr && (e->code == 1 || e->code == 18 || e->code == 19)) e = e->next;
  for (int converted = 0; e != nullptr && converted < mostConverted; e = e->next) {
    if (e->code < 1 || e->code > 41 || e->code == _O_) continue;
    ConvertElement(low, e, &xrd[count++]);
    ++converted;
  }

  xrd_el_type* last = &xrd[count - 1];
  // A break that already ends the list serves as the closing one and is shrunk to the end of the
  // element before it. Below three elements that neighbour would be the start element, so a new
  // break is added instead.
  if (last->type == X_BRK && count >= 3) {
    int16_t end = XrIEnd(&xrd[count - 2]);
    SetXrIBeg(last, end);
    SetXrIEnd(last, end);
    SetXrIPoint(last, TraceIndex(low, end));
  } else {
    int16_t end = XrIEnd(last);
    xrd_el_type* closing = &xrd[count++];
    MakeFrameBreak(closing, X_BRK);
    SetXrIBeg(closing, end);
    SetXrIEnd(closing, end);
    SetXrIPoint(closing, TraceIndex(low, end));
  }
  std::memset(&xrd[count], 0, sizeof(xrd_el_type));

  MarkNextToBreaks(xrd, count);

  // Here the ranges change from working to trace indices, so this loop must run once only. Breaks
  // may stay single points; other elements are widened before their box is taken.
  for (int k = 0; k < count; ++k) {
    xrd_el_type* xr = &xrd[k];
    int16_t ibeg = TraceIndex(low, XrIBeg(xr));
    int16_t iend = TraceIndex(low, XrIEnd(xr));
    if (xr->type >= X_LINK && ibeg == iend) WidenSinglePoint(low, xrd, k, &ibeg, &iend);
    SetXrIBeg(xr, ibeg);
    SetXrIEnd(xr, iend);
    SetXrBox(xr, TraceBox(low, ibeg, iend));
  }

  // Runs after the loop because it measures boxes by trace indices. Links may have been inserted,
  // so the length is counted afresh below.
  CheckXrDataWithin(xrd, low, capacity);
  int64_t length = 0;
  while (length < capacity && xrd[length].type != X_NONE)
    ++length;
  xrdata->len = length;
  // The features depend on `len`, the boxes and the trace indices, so they come last.
  FillXrFeatures(xrdata, low);
  return 0;
}
