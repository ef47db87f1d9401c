// Symbol boxes, the writing's slope and the size agreement of neighbouring symbols. All arithmetic is
// integer with divisions toward zero; sums that could pass 32 bits are made in 64.
#include "recognition/cursive-words/SymbolPenalties.h"

#include <algorithm>
#include <cstdint>

#include "recognition/cursive-trajectory/CursiveCharacters.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/XrElements.h"
#include "recognition/cursive-words/VocabularySearch.h"
#include "recognition/dictionaries/CursiveResources.h"

namespace symbol_penalties_cpp {
namespace {

// Scores how well each candidate symbol's size and place agree with its neighbours and the writing
// line, and lowers the candidate's weights by the result. XrlvCHLXrlvPos drives it: for each
// record at a location it builds the shapes of the last symbol and of up to two before it, through
// GetSymBox, StraightenBox and GetVarPosSize, then adds up position, size and height penalties.
// Coordinates grow downwards, so a smaller top is higher. Records are changed in place and a
// second call subtracts the penalties again, so a table should pass through once.
constexpr int kBorderPairs = 10;
constexpr uint8_t kDotType = 52;  // a movable mark that never widens the box

// A letter's place in this list is the index DiacriticsLetterIndex returns, so inserting or
// reordering codes changes the answers for other letters.
constexpr uint8_t kDiacriticsLetters[] = {
    0x88, 0x89, 0x8F, 0x8E, 0x90, 0x91, 0x94, 0x95, 0x99, 0x9D, 0x9E, 0xCB, 0xE5, 0xE9, 0x83, 0xE6, 0xEB,
    0xEC, 0xEF, 0xF4, 0xF3, 0x81, 0x8C, 0x80, 0x8A, 0x85, 0x9A, 0x86, 0x9F, 0xD9, 0xD8, 0x84, 0x96, 0xE7,
    0x87, 0xEA, 0x92, 0xED, 0x93, 0xEE, 0x97, 0xF1, 0x98, 0xF2, 0x9C, 0xCC, 0x8B, 0xCD, 0x9B, 0xE8};
static_assert(sizeof(kDiacriticsLetters) == 50);

// Works from an inverted box too (left 32767, right -32768): the first union then takes the other
// box's edges, which is how GetSymBox starts its two accumulators.
void Unite(_RECT* box, const _RECT& other) {
  box->left = std::min(box->left, other.left);
  box->top = std::min(box->top, other.top);
  box->right = std::max(box->right, other.right);
  box->bottom = std::max(box->bottom, other.bottom);
}

}  // namespace
}  // namespace symbol_penalties_cpp

using namespace symbol_penalties_cpp;

long GetBaseBord(rc_type* rc) {
  long left = RCSignedField(rc, kRCInkBox);
  long top = RCSignedField(rc, kRCInkBox + 2);
  long right = RCSignedField(rc, kRCInkBox + 4);
  long bottom = RCSignedField(rc, kRCInkBox + 6);
  if (right == left) return 0;
  int64_t sum = 0;
  for (int k = 0; k < kBorderPairs; ++k) {
    const uint8_t* pair = RCByte(rc, kRCBaseBorders + 2 * static_cast<unsigned long>(k));
    if (pair == nullptr) return 0;
    long mean = (pair[0] + pair[1]) / 2;
    // The weights run -9, -7 ... 9 and add up to 0, so a constant border height cancels and only
    // its trend is left, as in a least-squares line fit. Means that grow by 1 per pair give 165;
    // with ink 100 high and 200 wide the result is 3 * 100 * 165 / (110 * 200) = 2.
    sum += static_cast<int64_t>(mean) * (2 * k - 9);
  }
  return static_cast<long>(3 * static_cast<int64_t>(bottom - top) * sum /
                           (110 * static_cast<int64_t>(right - left)));
}

void StraightenBox(_RECT* box, long inkLeft, long slope) {
  long middle = (box->left + box->right) / 2;
  // With slope 16, a middle 80 pixels right of the ink's left edge lifts the box by 10. Both edges
  // move alike, so the height is kept.
  long rise = (middle - inkLeft) * slope / 128;
  box->top = static_cast<int16_t>(box->top - rise);
  box->bottom = static_cast<int16_t>(box->bottom - rise);
}

int DiacriticsLetterIndex(int symbol) {
  const uint8_t* at = std::find(std::begin(kDiacriticsLetters), std::end(kDiacriticsLetters), symbol);
  return at == std::end(kDiacriticsLetters) ? -1 : static_cast<int>(at - std::begin(kDiacriticsLetters));
}

bool DiacriticsLetter(int symbol) {
  return DiacriticsLetterIndex(symbol) >= 0;
}

int GetSymBox(int symbol, long first_xr, long end_xr, const xrdata_type* xrd, _RECT* box) {
  if (xrd == nullptr || xrd->xrd == nullptr || first_xr < 0) return 1;
  // An end beyond the word is cut to its length. Past the next test the word has at least one xr,
  // which the fallback that reads xrd[0] relies on.
  end_xr = std::min<long>(end_xr, static_cast<long>(xrd->len));
  if (first_xr >= end_xr) return 1;
  _RECT fixed{32767, 32767, -32768, -32768};
  _RECT movable = fixed;
  int fixedCount = 0;
  int movableCount = 0;
  int movableWidening = 0;
  for (long k = first_xr; k < end_xr; ++k) {
    const xrd_el_type* xr = &xrd->xrd[k];
    if (IsXrLink(xr)) continue;
    if (GetXrMovable(xr)) {
      Unite(&movable, XrBox(xr));
      ++movableCount;
      if (xr->type != kDotType) ++movableWidening;
    } else {
      Unite(&fixed, XrBox(xr));
      ++fixedCount;
    }
  }
  // Two fixed xrs are enough to size the symbol without its marks; a single one is joined with the
  // marks, and marks alone form the box.
  if (fixedCount >= 2) {
    *box = fixed;
  } else if (fixedCount == 1) {
    *box = fixed;
    if (movableCount > 0) Unite(box, movable);
  } else if (movableCount > 0) {
    *box = movable;
  } else {
    // With only links in the range the answer is still 0, with a box of no size at the corner of
    // the word's first xr, so callers must cope with height 0.
    _RECT first = XrBox(&xrd->xrd[0]);
    *box = _RECT{first.left, first.top, first.left, first.top};
    return 0;
  }
  if (IsPunct(symbol) && movableCount > 0) Unite(box, movable);
  // A mark of another type than the dot opens this step, but the limits come from the union of the
  // movable marks, dots included. A box from 100 to 160 with a mark reaching up to 70 stops at 80.
  if (movableWidening > 0 && !DiacriticsLetter(symbol)) {
    long height = box->bottom - box->top;
    if (movable.top < box->top)
      box->top = static_cast<int16_t>(std::max<long>(movable.top, box->top - height / 3));
    height = box->bottom - box->top;
    if (movable.bottom > box->bottom)
      box->bottom = static_cast<int16_t>(std::min<long>(movable.bottom, box->bottom + height / 3));
  }
  return 0;
}

int SizePenalty(uint32_t prev_ps, uint32_t cur_ps, long prev_height, long cur_height, const _RECT& cur_box,
                const _RECT& prev_box, bool damp) {
  long pmin = (prev_ps >> 12) & 15;
  long pmax = (prev_ps >> 8) & 15;
  long cmin = (cur_ps >> 12) & 15;
  long cmax = (cur_ps >> 8) & 15;
  long hp = prev_height;
  long hc = std::max<long>(cur_height, 1);
  // The nibbles bound each symbol's relative height, so they also bound the ratio of the two
  // heights in percent. Previous 4 to 6 against current 4 to 8 allows 50 to 150.
  long low = cmax != 0 ? pmin * 100 / cmax : 0;
  long high = cmin != 0 ? pmax * 100 / cmin : 0;
  // At least 1, because r is a divisor below and a previous height of 0 would make it 0.
  long r = std::max<long>(hp * 100 / hc, 1);
  long penalty = 0;
  bool tooSmall = false;
  if (r < low) {
    tooSmall = true;
    // Heights 30 and 100 against a limit of 50 give 50 * 8 / 30 - 8 = 5. A smallest size under 2
    // or a largest over 14 is an open limit and costs nothing.
    penalty = (pmin < 2 || cmax > 14) ? 0 : low * 8 / r - 8;
  } else if (r <= high) {
    return -1;
  } else {
    penalty = high != 0 ? r * 8 / high - 8 : -8;
    if (pmax > 14 || cmin < 2) penalty = 0;
  }
  // When both sizes reach this far, a small vertical overlap softens the penalty. With heights 60
  // and 30, an overlap of 15 halves it and one of 22 leaves two thirds.
  if (pmax >= 14 && cmax >= 14) {
    long overlap = std::min<long>(prev_box.bottom - cur_box.top, cur_box.bottom - prev_box.top);
    long larger = std::max(hp, hc);
    long smaller = std::min(hp, hc);
    if (overlap < larger / 2) {
      if (overlap < smaller * 2 / 3) {
        penalty /= 2;
      } else if (overlap < smaller * 4 / 5) {
        penalty = penalty * 2 / 3;
      }
    }
  }
  if (damp && ((tooSmall && pmin * 3 < cmax) || (!tooSmall && cmin * 3 < pmax))) penalty /= 2;
  // The clamp leaves -1 to the early return alone, where it means that the sizes agree.
  return static_cast<int>(std::clamp<long>(penalty, 0, kMaxSymbolPenalty));
}

namespace symbol_penalties_cpp {
namespace {

constexpr uint32_t kReferencePosSize = 0x2A5778;
constexpr long kSureConfidence = 100;
constexpr long kLineConfidence = 70;

struct SSymbolShape {
  _RECT box;
  uint32_t posSize;
  long height;
  long zoneTop;
  long zoneBottom;
};

void SetZone(SSymbolShape* shape) {
  shape->height = shape->box.bottom - shape->box.top;
  long h = shape->height;
  uint32_t zone = shape->posSize & 0xFF;
  // The high nibble is the zone's first sixteenth of the height and the low nibble its last, hence
  // the + 1 below. Zone byte 0x78 on a box 32 high gives top + 14 to top + 18.
  shape->zoneTop = shape->box.top + h * static_cast<long>(zone >> 4) / 16;
  shape->zoneBottom = shape->box.top + h * static_cast<long>((zone & 15) + 1) / 16;
}

// The shape of the symbol at string index k spanning the locations [from, to).
bool ShapeOf(const xrlv_var_data_type& r, long k, long from, long to, xrlv_data_type* xrlv, long inkLeft,
             long slope, SSymbolShape* shape) {
  if (from < 0 || to <= from || to >= xrlv->nloc + 1) return false;
  int symbol = r.word[k];
  // The last symbol's variant is in nvar; earlier symbols keep theirs in the high nibble of
  // sym_spans, whose low nibble is the number of locations spanned.
  long variant = k == r.len - 1 ? r.nvar : r.sym_spans[k] >> 4;
  if (GetSymBox(symbol, xrlv->loc_xr[from] + 1, xrlv->loc_xr[to] + 1, xrlv->xrd, &shape->box) != 0)
    return false;
  StraightenBox(&shape->box, inkLeft, slope);
  shape->posSize = GetVarPosSize(symbol, static_cast<int>(variant), xrlv->xrcm->dti);
  if (shape->posSize == 0) return false;
  SetZone(shape);
  return true;
}

// The string index before k, skipping one inserted word space; -1 when there is none.
long Before(const xrlv_var_data_type& r, long k) {
  long i = k - 1;
  if (i >= 0 && r.word[i] == ' ') --i;
  return i;
}

long PositionPenalty(const SSymbolShape& previous, const SSymbolShape& current) {
  long hp = previous.height;
  long hc = current.height;
  // The larger height counts double, and the floor of 20 keeps tiny symbols from turning a small
  // gap into a large penalty. Heights 30 and 60 give 50, so a gap of 10 costs 4.
  long mean = std::max<long>(20, (std::min(hp, hc) + 2 * std::max(hp, hc) + 1) / 3);
  long gap = 0;
  if (previous.zoneTop > current.zoneBottom) {
    // A zone edge lying on its box's edge is treated as open, so the gap counts only when both
    // facing edges are inside their boxes.
    if (current.zoneBottom != current.box.bottom && previous.zoneTop != previous.box.top)
      gap = previous.zoneTop - current.zoneBottom;
  } else if (current.zoneTop > previous.zoneBottom) {
    if (previous.zoneBottom != previous.box.bottom && current.zoneTop != current.box.top)
      gap = current.zoneTop - previous.zoneBottom;
  }
  return std::min<long>(kMaxSymbolPenalty, std::max<long>(0, gap * 20 / mean));
}

}  // namespace
}  // namespace symbol_penalties_cpp

int XrlvCHLXrlvPos(long location, xrlv_data_type* xrlv) {
  SXrlvTable* table = XrlvTable(location, xrlv);
  if (location == 0 || table == nullptr || table->count == 0) return 1;
  rc_type* rc = xrlv->rc;
  long slope = GetBaseBord(rc);
  long inkLeft = RCSignedField(rc, kRCInkBox);
  long inkRight = RCSignedField(rc, kRCInkBox + 4);
  // The writing line: the previous word's when sure enough, else this word's estimate.
  long lineHeight = 0;
  long baseLine = 0;
  if (RCSignedField(rc, kRCPrevBase) != 0 && RCSignedField(rc, kRCPrevBase + 6) >= kLineConfidence) {
    lineHeight = RCSignedField(rc, kRCPrevBase);
    baseLine = RCSignedField(rc, kRCPrevBase + 2);
  } else if (RCSignedField(rc, kRCLineHeight) != 0 && RCSignedField(rc, kRCBaseWeight) >= kLineConfidence) {
    lineHeight = RCSignedField(rc, kRCLineHeight);
    baseLine = RCSignedField(rc, kRCBaseLine);
  }
  bool reference = RCSignedField(rc, kRCLineHeight) != 0 &&
                   RCSignedField(rc, kRCHeightWeight) == kSureConfidence &&
                   RCSignedField(rc, kRCBaseWeight) == kSureConfidence;
  for (long n = 0; n < table->count; ++n) {
    xrlv_var_data_type& r = table->records[n];
    if (r.len == 0) continue;
    long last = std::min<long>(r.len, kXrlvStringMax + 1) - 1;
    SSymbolShape current{};
    // Without a box or a size word nothing can be judged, and the record keeps its weights and
    // penalty fields.
    if (!ShapeOf(r, last, r.st, location, xrlv, inkLeft, slope, &current)) continue;
    long position = 0;
    long size = 0;
    long size2 = 0;
    SSymbolShape previous{};
    bool havePrevious = false;
    long prevIndex = Before(r, last);
    long prevStart = r.st;
    if (prevIndex >= 0) {
      // Only the previous symbol's own span is taken off; a skipped space is given no locations.
      prevStart = r.st - (r.sym_spans[prevIndex] & 15);
      havePrevious = ShapeOf(r, prevIndex, prevStart, r.st, xrlv, inkLeft, slope, &previous);
    } else if (r.len == 1 && reference) {
      long top = RCSignedField(rc, kRCBaseLine) - RCSignedField(rc, kRCLineHeight);
      previous.box = _RECT{current.box.left, static_cast<int16_t>(top), current.box.right,
                           static_cast<int16_t>(RCSignedField(rc, kRCBaseLine))};
      previous.posSize = kReferencePosSize;
      SetZone(&previous);
      havePrevious = true;
    }
    if (havePrevious) {
      position = PositionPenalty(previous, current);
      size = std::max(0, SizePenalty(previous.posSize, current.posSize, previous.height, current.height,
                                     current.box, previous.box, true));
      // The symbol before the previous one counts at half weight and without damping, so it adds
      // at most 4.
      long beforeIndex = prevIndex >= 0 ? Before(r, prevIndex) : -1;
      SSymbolShape before{};
      if (beforeIndex >= 0 && ShapeOf(r, beforeIndex, prevStart - (r.sym_spans[beforeIndex] & 15), prevStart,
                                      xrlv, inkLeft, slope, &before))
        size2 = std::max(0, SizePenalty(before.posSize, current.posSize, before.height, current.height,
                                        current.box, before.box, false)) /
                2;
    }
    long heightPenalty = 0;
    if (lineHeight != 0) {
      long corrected =
          baseLine == 0 ? 0 : baseLine * 10 - (((inkLeft + inkRight) / 2 - inkLeft) * slope / 128);
      if (corrected != 0) {
        long k = (5 * (current.box.top + current.box.bottom) - corrected) / (2 * lineHeight) + 10;
        long lo = (current.posSize >> 20) & 15;
        long hi = (current.posSize >> 16) & 15;
        // A lower bound of 0 or an upper bound of 15 is no bound. For k = 8, a lower bound of 10
        // costs 4.
        if (lo != 0 && lo > k) {
          heightPenalty = (lo - k) * 2;
        } else if (k > hi && hi != 15) {
          heightPenalty = (k - hi) * 2;
        }
        heightPenalty = std::clamp<long>(heightPenalty, 0, kMaxSymbolPenalty);
      }
    }
    long total = position + size + size2 + heightPenalty;
    SetXrlvWeight(&r, XrlvWeight(&r) - total);
    // The floor keeps the sum inside a signed byte; without it a heavily penalised symbol could
    // wrap to a positive weight.
    r.sym_weights[last] = static_cast<int8_t>(std::max<long>(-127, r.sym_weights[last] - total));
    // Position is at most 8 and the two sizes together at most 12, so each fits its nibble.
    r.pos_size_penalty = static_cast<uint8_t>((position & 15) | (std::min<long>(size + size2, 15) << 4));
    r.height_penalty = static_cast<uint8_t>(heightPenalty & 15);
  }
  return 0;
}
