// The region walker, which expands a region into a scan-line mask one row at a time for the blitter,
// and `RectInRgn`, which walks the part of a region under a rectangle. The mask is updated row by row
// and left alone within a band, so callers recombine masks only where a row boundary is crossed.
#include <algorithm>
#include <cstring>

#include "graphics/GrafPorts.h"
#include "graphics/Regions.h"

namespace {

constexpr int16_t kBeforeAnyRow = -32767;

// The walker's depth: the current port's, or 1 when it has none that the mask can hold.
long WalkerDepth() {
  long depth = PixelMapDepth(&GetCurrentPort()->portBits);
  switch (depth) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 32:
      return depth;
    default:
      return 1;
  }
}

long ShiftOfDepth(long depth) {
  long shift = 5;
  for (long d = depth; d > 1; d >>= 1)
    --shift;
  return shift;
}

const int16_t* FirstRow(RgnState* state) {
  const Region* rgn = state->region;
  if (!IsRectRgn(rgn)) return RgnScanData(rgn);
  // As in the scan form, a rectangle reaching the coordinate 0x7FFF ends at 32766.
  Rect box = rgn->rgnBBox;
  box.bottom = std::min<int16_t>(box.bottom, kRgnEnd - 1);
  box.right = std::min<int16_t>(box.right, kRgnEnd - 1);
  if (EmptyRect(&box)) {
    state->rectRows[0] = kRgnEnd;
  } else {
    int16_t rows[] = {box.top,  box.left,  box.right, kRgnEnd, box.bottom,
                      box.left, box.right, kRgnEnd,   kRgnEnd};
    std::memcpy(state->rectRows, rows, sizeof rows);
  }
  return state->rectRows;
}

// Inverts the mask's bits of pixels [start, end) (relative to the origin).
void InvertSpan(RgnState* state, long start, long end) {
  long depth = state->depth;
  long shift = state->shift;
  long inWord = (32 / depth) - 1;
  long firstWord = start >> shift;
  long lastWord = end >> shift;
  uint32_t firstMask = 0xFFFFFFFFu >> ((start & inWord) * depth);
  long endBits = (end & inWord) * depth;
  uint32_t lastMask = endBits == 0 ? 0 : ~(0xFFFFFFFFu >> endBits);
  uint32_t* mask = state->mask;
  if (firstWord == lastWord) {
    mask[firstWord] ^= firstMask & lastMask;
    return;
  }
  mask[firstWord] ^= firstMask;
  for (long k = firstWord + 1; k < lastWord; ++k)
    mask[k] = ~mask[k];
  if (lastMask != 0) mask[lastWord] ^= lastMask;
}

void ClearMask(RgnState* state) {
  std::memset(state->mask, 0, static_cast<size_t>(state->lastWord + 1) * sizeof(uint32_t));
}

}  // namespace

void InitRgnRec(const Region* rgn, RgnState* state, long left, long right, long origin) {
  state->region = rgn;
  state->depth = WalkerDepth();
  state->shift = ShiftOfDepth(state->depth);
  state->nextRow = FirstRow(state);
  state->thisY = kBeforeAnyRow;
  state->nextY = state->nextRow[0];
  state->left = left;
  state->right = right;
  state->origin = origin;
  state->lastWord = (right - origin) >> state->shift;
}

void InitRgn(const Region* rgn, RgnState* state, long left, long right, long origin, uint32_t* mask) {
  InitRgnRec(rgn, state, left, right, origin);
  state->mask = mask;
  ClearMask(state);
}

void InitRgnAtDepth(const Region* rgn, RgnState* state, long left, long right, long origin, uint32_t* mask,
                    long depth) {
  InitRgnRec(rgn, state, left, right, origin);
  state->depth = depth;
  state->shift = ShiftOfDepth(depth);
  state->lastWord = (right - origin) >> state->shift;
  state->mask = mask;
  ClearMask(state);
}

long SeekRgn(RgnState* state, long y) {
  if (state->nextY > y) {
    if (state->thisY <= y) return 0;
    // Moving upwards: start again from the first row.
    ClearMask(state);
    state->nextRow = FirstRow(state);
    state->thisY = kBeforeAnyRow;
    state->nextY = state->nextRow[0];
    if (state->nextY > y) return 1;
  }
  const int16_t* row = state->nextRow;
  while (row[0] != kRgnEnd && row[0] <= y) {
    state->thisY = row[0];
    const int16_t* x = row + 1;
    for (; x[0] != kRgnEnd && x[1] != kRgnEnd; x += 2) {
      long start = x[0] < state->left ? state->left : x[0];
      long end = x[1] > state->right ? state->right : x[1];
      if (start < end) InvertSpan(state, start - state->origin, end - state->origin);
    }
    while (*x != kRgnEnd)
      ++x;
    row = x + 1;
  }
  state->nextRow = row;
  state->nextY = row[0];
  return 1;
}

bool RectInRgn(const Rect* rect, RgnHandle rgn) {
  if (rgn == nullptr) return false;
  Rect box = (*rgn)->rgnBBox;
  Rect s;
  if (!SectRect(rect, &box, &s)) return false;
  if (IsRectRgn(*rgn)) return true;
  long shift = ShiftOfDepth(WalkerDepth());
  long bytes = ((s.right - s.left) >> shift) * 4 + 8;
  auto* mask = reinterpret_cast<uint32_t*>(GfxNewTempPtr(bytes));
  if (mask == nullptr) return false;
  long state = GfxSafeLock(reinterpret_cast<Handle>(rgn));
  RgnState walker;
  InitRgn(*rgn, &walker, s.left, s.right, s.left, mask);
  bool found = false;
  for (long y = s.top; !found && y < s.bottom; y = walker.nextY) {
    SeekRgn(&walker, y);
    for (long k = 0; k <= walker.lastWord && !found; ++k)
      found = mask[k] != 0;
  }
  HSetState(reinterpret_cast<Handle>(rgn), state);
  GfxDisposeTempPtr(reinterpret_cast<Ptr>(mask));
  return found;
}
