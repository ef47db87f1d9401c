// Symbol boxes, the writing's slope and the size agreement of neighbouring symbols. All arithmetic is
// integer with divisions toward zero; sums that could pass 32 bits are made in 64.
#include "recognition/cursive-words/SymbolPenalties.h"

#include <algorithm>
#include <cstdint>

#include "recognition/cursive-trajectory/CursiveCharacters.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/XrElements.h"

namespace symbol_penalties_cpp {
namespace {

constexpr int kBorderPairs = 10;
constexpr uint8_t kDotType = 52;  // a movable mark that never widens the box

constexpr uint8_t kDiacriticsLetters[] = {
    0x88, 0x89, 0x8F, 0x8E, 0x90, 0x91, 0x94, 0x95, 0x99, 0x9D, 0x9E, 0xCB, 0xE5, 0xE9, 0x83, 0xE6, 0xEB,
    0xEC, 0xEF, 0xF4, 0xF3, 0x81, 0x8C, 0x80, 0x8A, 0x85, 0x9A, 0x86, 0x9F, 0xD9, 0xD8, 0x84, 0x96, 0xE7,
    0x87, 0xEA, 0x92, 0xED, 0x93, 0xEE, 0x97, 0xF1, 0x98, 0xF2, 0x9C, 0xCC, 0x8B, 0xCD, 0x9B, 0xE8};
static_assert(sizeof(kDiacriticsLetters) == 50);

long RCSigned(rc_type* rc, unsigned long offset) {
  return static_cast<int16_t>(RCGetH(rc, offset));
}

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
  long left = RCSigned(rc, kRCInkBox);
  long top = RCSigned(rc, kRCInkBox + 2);
  long right = RCSigned(rc, kRCInkBox + 4);
  long bottom = RCSigned(rc, kRCInkBox + 6);
  if (right == left) return 0;
  int64_t sum = 0;
  for (int k = 0; k < kBorderPairs; ++k) {
    const uint8_t* pair = RCByte(rc, kRCBaseBorders + 2 * static_cast<unsigned long>(k));
    if (pair == nullptr) return 0;
    long mean = (pair[0] + pair[1]) / 2;
    sum += static_cast<int64_t>(mean) * (2 * k - 9);
  }
  return static_cast<long>(3 * static_cast<int64_t>(bottom - top) * sum /
                           (110 * static_cast<int64_t>(right - left)));
}

void StraightenBox(_RECT* box, long inkLeft, long slope) {
  long middle = (box->left + box->right) / 2;
  long rise = (middle - inkLeft) * slope / 128;
  box->top = static_cast<int16_t>(box->top - rise);
  box->bottom = static_cast<int16_t>(box->bottom - rise);
}

bool DiacriticsLetter(int symbol) {
  return std::find(std::begin(kDiacriticsLetters), std::end(kDiacriticsLetters), symbol) !=
         std::end(kDiacriticsLetters);
}

int GetSymBox(int symbol, long first_xr, long end_xr, const xrdata_type* xrd, _RECT* box) {
  if (xrd == nullptr || xrd->xrd == nullptr || first_xr < 0) return 1;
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
  if (fixedCount >= 2) {
    *box = fixed;
  } else if (fixedCount == 1) {
    *box = fixed;
    if (movableCount > 0) Unite(box, movable);
  } else if (movableCount > 0) {
    *box = movable;
  } else {
    _RECT first = XrBox(&xrd->xrd[0]);
    *box = _RECT{first.left, first.top, first.left, first.top};
    return 0;
  }
  if (IsPunct(symbol) && movableCount > 0) Unite(box, movable);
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
  long low = cmax != 0 ? pmin * 100 / cmax : 0;
  long high = cmin != 0 ? pmax * 100 / cmin : 0;
  long r = std::max<long>(hp * 100 / hc, 1);
  long penalty = 0;
  bool tooSmall = false;
  if (r < low) {
    tooSmall = true;
    penalty = (pmin < 2 || cmax > 14) ? 0 : low * 8 / r - 8;
  } else if (r <= high) {
    return -1;
  } else {
    penalty = high != 0 ? r * 8 / high - 8 : -8;
    if (pmax > 14 || cmin < 2) penalty = 0;
  }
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
  return static_cast<int>(std::clamp<long>(penalty, 0, kMaxSymbolPenalty));
}
