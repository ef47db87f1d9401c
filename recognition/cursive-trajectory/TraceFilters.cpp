// Trace cleaning and resampling. The output never holds more than 3296 points before its closing
// pen lift (plus the one point whose insertions reached the cap), well inside the 3303-value buffers;
// squared distances are computed in 64 bits.
#include "recognition/cursive-trajectory/TraceFilters.h"

#include <cstring>

#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

// Cleans, thins and resamples the pen points of `low`, and maps each new point to a trace index.
// Errorprov writes the first map to buffers[3], so it has to run before PreFilt or a Filt whose
// mode is not 1. Both thinning passes collect points in buffers[0] and buffers[1] and leave their
// map in buffers[2]. PreFilt copies its points back, while Filt makes x and y point at the output
// buffers. With mode 1, Filt starts from the map in buffers[2] and has PSProc move the specl
// elements to the new numbering through NewIndex.
const int16_t sqrtab[128] = {
    0,  1,  1,  1,  2,  2,  2,  2,  2,  3,  3,  3,  3,  3,  3,  3,  4,  4,  4,  4,  4,  4,  4,  4,  4,  5,
    5,  5,  5,  5,  5,  5,  5,  5,  5,  5,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  7,  7,  7,
    7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,
    8,  8,  8,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  9,  10, 10, 10, 10,
    10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 11,
};

namespace {

// The output of a thinning pass: points and their trace indices.
struct FilterOutput {
  int16_t* x;
  int16_t* y;
  int16_t* map;
  int16_t count;

  void Append(int16_t px, int16_t py, int16_t index) {
    x[count] = px;
    y[count] = py;
    map[count] = index;
    ++count;
  }
  // Reads the entry before count, as SquareTo does, so count must be at least 1; both passes
  // append an opening pen lift first for this reason.
  bool LastIsPenUp() const { return y[count - 1] == kPenUp; }
  int64_t SquareTo(int16_t px, int16_t py) const {
    int64_t dx = int64_t{px} - x[count - 1], dy = int64_t{py} - y[count - 1];
    return dx * dx + dy * dy;
  }
};

// A point no farther than the thinning distance from the last output point: dropped, unless it ends
// its stroke; then it is kept when farther than a quarter of the distance, else it takes the last
// output point's place.
void KeepStrokeEnd(FilterOutput& out, const low_type* low, int16_t i, int64_t d2, int16_t eps2,
                   int16_t index) {
  if (low->y[i + 1] != kPenUp) return;
  // With eps2 = 16 the limit is 18 / 4 = 4: a stroke end at squared distance 5 is appended, one at
  // 4 replaces the last output point.
  if (d2 > (eps2 + 2) / 4) {
    out.Append(low->x[i], low->y[i], index);
  } else {
    out.x[out.count - 1] = low->x[i];
    out.y[out.count - 1] = low->y[i];
    out.map[out.count - 1] = index;
  }
}

// Makes the output end in one closing pen lift with x = 0. A lift already there is reused and
// keeps its own trace index, so `index` matters only when one is appended.
void CloseOutput(FilterOutput& out, int16_t index) {
  if (!out.LastIsPenUp())
    out.Append(0, kPenUp, index);
  else
    out.x[out.count - 1] = 0;
}

// Drops the slots from `length` on and ends the list at the slot before.
void CutSpeclAt(low_type* low, int16_t length) {
  // Slot 0 always survives, even when PSProc asks for length 0 because the element in slot 1 is
  // lost.
  if (length < 1) length = 1;
  for (int16_t s = length; s < low->len_specl; ++s)
    InitSpeclElement(&low->specl[s]);
  if (length < low->len_specl) low->len_specl = length;
  low->last_specl = low->len_specl - 1;
  low->specl[low->last_specl].next = nullptr;
}

void ReindexPoints(low_type* low, SPEC_TYPE* e) {
  // Both points must be set; if either is UNDEF the pair is left as it is.
  if (e->ipoint0 == UNDEF || e->ipoint1 == UNDEF) return;
  e->ipoint0 = NewIndex(low->buffers[2].buf, low->y, e->ipoint0, low->ii, 1);
  e->ipoint1 = NewIndex(low->buffers[2].buf, low->y, e->ipoint1, low->ii, 1);
}

void SetRange(SPEC_TYPE* e, int16_t ibeg, int16_t iend) {
  e->ibeg = ibeg;
  e->iend = iend;
}

}  // namespace

void Errorprov(low_type* low) {
  // The points are compacted in place, so the pass reads from copies; the map is started here from
  // plain positions.
  int16_t* copyX = low->buffers[0].buf;
  int16_t* copyY = low->buffers[1].buf;
  int16_t* map = low->buffers[3].buf;
  int16_t n = low->ii;
  int count = n + 1 < kLowBufferSize ? n + 1 : kLowBufferSize;
  if (count > 0) {
    std::memmove(copyX, low->x, sizeof(int16_t) * count);
    std::memmove(copyY, low->y, sizeof(int16_t) * count);
  }
  if (n < 2) {
    low->x[0] = copyX[0];
    low->y[0] = copyY[0];
    map[0] = 0;
    low->ii = 1;
    return;
  }
  int16_t m = n - 1 > 1 ? n - 1 : 1;
  int16_t kept = 0;
  for (int16_t i = 0; i < m; ++i) {
    // Of a run of pen lifts only the last stays. For y = -1, -1, 5, 6, -1, -1 the kept indices are
    // 1, 2, 3, 5 and ii becomes 4. The final point is outside the loop and is kept whatever it is.
    if (copyY[i] == kPenUp && copyY[i + 1] == kPenUp) continue;
    low->x[kept] = copyX[i];
    low->y[kept] = copyY[i];
    map[kept++] = i;
  }
  low->x[kept] = copyX[m];
  low->y[kept] = copyY[m];
  map[kept++] = m;
  low->ii = kept;
}

int PreFilt(int16_t eps2, low_type* low) {
  const int16_t* sourceMap = low->buffers[3].buf;
  FilterOutput out{low->buffers[0].buf, low->buffers[1].buf, low->buffers[2].buf, 0};
  out.Append(0, kPenUp, sourceMap[0]);
  int16_t examined = 0;
  // The output never runs ahead of the input, so x and y may be the output buffers themselves.
  for (int16_t i = 1; i <= low->ii - 2 && out.count < kLowMaxResampled; ++i) {
    examined = i;
    int16_t px = low->x[i], py = low->y[i];
    if (py == kPenUp) {
      out.Append(0, kPenUp, sourceMap[i]);
    } else if (out.LastIsPenUp()) {
      out.Append(px, py, sourceMap[i]);
    } else {
      int64_t d2 = out.SquareTo(px, py);
      if (d2 > eps2)
        out.Append(px, py, sourceMap[i]);
      else
        KeepStrokeEnd(out, low, i, d2, eps2, sourceMap[i]);
    }
  }
  // The loop stops before the last input point, whose place the closing lift takes. If the cap
  // ended the loop early, the lift gets the index of the last point examined.
  CloseOutput(out, sourceMap[examined]);
  low->ii = out.count;
  std::memmove(low->x, out.x, sizeof(int16_t) * out.count);
  std::memmove(low->y, out.y, sizeof(int16_t) * out.count);
  low->x[low->ii] = 0;
  low->y[low->ii] = 0;
  return 0;
}

int Filt(low_type* low, int16_t eps2, int16_t mode) {
  // Source and target maps must differ, because inserted points can push the output ahead of the
  // input and overwrite entries still to be read. In mode 1 the new map is therefore built in
  // buffers[3] and copied to buffers[2] afterwards.
  const int16_t* sourceMap = mode == 1 ? low->buffers[2].buf : low->buffers[3].buf;
  int16_t* targetMap = mode == 1 ? low->buffers[3].buf : low->buffers[2].buf;
  int64_t step = HWRMathISqrt(eps2);
  // A step of at least 2 bounds the number of inserted points and keeps the insertion loop
  // advancing when eps2 is 0.
  if (step < 2) step = 2;
  FilterOutput out{low->buffers[0].buf, low->buffers[1].buf, targetMap, 0};
  out.Append(0, kPenUp, sourceMap[0]);
  int16_t examined = 0;
  for (int16_t i = 1; i <= low->ii - 2 && out.count < kLowMaxResampled; ++i) {
    examined = i;
    int16_t px = low->x[i], py = low->y[i];
    if (py == kPenUp) {
      out.Append(px, kPenUp, sourceMap[i]);
      continue;
    }
    if (out.LastIsPenUp()) {
      out.Append(px, py, sourceMap[i]);
      continue;
    }
    int64_t d2 = out.SquareTo(px, py);
    if (d2 <= eps2) {
      KeepStrokeEnd(out, low, i, d2, eps2, sourceMap[i]);
      continue;
    }
    int64_t d = d2 <= 127 ? sqrtab[d2] : HWRMathILSqrt(d2);
    if (d > step) {
      int64_t x0 = out.x[out.count - 1], y0 = out.y[out.count - 1];
      int64_t dx = px - x0, dy = py - y0;
      // Has to be read before the loop, since each Append changes the last entry.
      int16_t earlierIndex = out.map[out.count - 1];
      // Fills a long gap with points one step apart. With eps2 = 16 the step is 4, so from (0,0)
      // to (10,0) the points (4,0) and (8,0) are inserted; the first lies before the middle and
      // takes the earlier point's index, the second takes the index of point i.
      for (int64_t t = step; t < d && out.count < kLowMaxResampled; t += step)
        out.Append(static_cast<int16_t>(x0 + t * dx / d), static_cast<int16_t>(y0 + t * dy / d),
                   t < d / 2 ? earlierIndex : sourceMap[i]);
    }
    out.Append(px, py, sourceMap[i]);
  }
  CloseOutput(out, sourceMap[examined]);
  low->ii = out.count;
  low->x = out.x;
  low->y = out.y;
  if (mode == 1) {
    // PSProc and ReindexPoints read buffers[2], so the new map must be there before the call.
    std::memcpy(low->buffers[2].buf, targetMap, sizeof(int16_t) * low->ii);
    PSProc(low, low->ii - 1);
  }
  low->x[low->ii] = 0;
  low->y[low->ii] = 0;
  return 0;
}

// Finds the new position of trace index idx. The map must not decrease, as the search stops at the
// first entry above idx. Mode 0 gives the first position at or after idx, mode 2 the last position
// not above it, mode 1 the middle of the two.
int16_t NewIndex(const int16_t* map, const int16_t* y, int16_t idx, int16_t n, int16_t mode) {
  if (n < 1 || mode < 0 || mode > 2) return UNDEF;
  int16_t firstAtLeast = -1, firstAbove = -1;
  for (int16_t p = 0; p < n; ++p) {
    // For the map 0, 2, 2, 2, 5 and idx 2, modes 0, 1 and 2 give 1, 2 and 3. For idx 3, which has
    // no entry, they give 4, 3 and 3.
    if (firstAtLeast < 0 && map[p] >= idx) firstAtLeast = p;
    if (map[p] > idx) {
      firstAbove = p;
      break;
    }
  }
  int16_t last = UNDEF;
  if (firstAbove >= 0)
    last = firstAbove - 1;
  else if (map[n - 1] == idx)
    last = n - 1;
  switch (mode) {
    case 0:
      if (firstAtLeast < 0) return UNDEF;
      // A lift cannot begin an element, so the point before it is taken.
      return y[firstAtLeast] == kPenUp ? firstAtLeast - 1 : firstAtLeast;
    case 2:
      return last;
    default:
      if (firstAtLeast < 0 || last == UNDEF) return UNDEF;
      return static_cast<int16_t>((firstAtLeast + last) >> 1);
  }
}

// Expects element ranges in trace numbering and rewrites them as positions in the new points;
// running it again on the same elements would take positions for trace indices.
int PSProc(low_type* low, int16_t last) {
  const int16_t* map = low->buffers[2].buf;
  // `last` is the position of the closing lift, so the last real point is one before it.
  int16_t lastPoint = (last < low->ii - 1 ? last : low->ii - 1) - 1;
  for (int16_t s = 1; s < low->len_specl; ++s) {
    SPEC_TYPE* e = &low->specl[s];
    if (e->mark == EMPTY || e->mark == BEG || e->mark == END) continue;
    int16_t nb = NewIndex(map, low->y, e->ibeg, low->ii, 0);
    int16_t ne = NewIndex(map, low->y, e->iend, low->ii, 2);
    if (ne > lastPoint) ne = UNDEF;
    bool bar = e->mark == HATCH || e->mark == DOT;
    // A HATCH or DOT must sit between its own BEG and END: their ranges are set from it here
    // without looking at their marks, and the loop skips them.
    SPEC_TYPE* begin = s > 1 ? &low->specl[s - 1] : nullptr;
    SPEC_TYPE* end = s + 1 < low->len_specl ? &low->specl[s + 1] : nullptr;
    if (nb == UNDEF) {
      // The element starts after the new points: the list ends before it (and its BEG).
      CutSpeclAt(low, e->mark == IN_STROKE ? s : s - 1);
      break;
    }
    if (ne == UNDEF) {
      // The start survived but the end was cut off, so the element is shortened to the last point
      // and everything behind it is dropped. A HATCH or DOT keeps one slot more, for its END.
      if (e->mark == IN_STROKE) {
        SetRange(e, nb, lastPoint);
        ReindexPoints(low, e);
        CutSpeclAt(low, s + 1);
        break;
      }
      if (bar) {
        SetRange(e, nb, lastPoint);
        if (begin != nullptr) SetRange(begin, nb, nb);
        if (end != nullptr) SetRange(end, lastPoint, lastPoint);
        if (e->mark == HATCH) ReindexPoints(low, e);
        CutSpeclAt(low, end != nullptr ? s + 2 : s + 1);
        break;
      }
      continue;
    }
    if (e->mark == IN_STROKE) {
      // An IN_STROKE end moves to the middle of the positions sharing its index, whereas a bar
      // takes the first and last ones and so spans them all.
      e->ibeg = NewIndex(map, low->y, e->ibeg, low->ii, 1);
      e->iend = NewIndex(map, low->y, e->iend, low->ii, 1);
      ReindexPoints(low, e);
    } else if (bar) {
      SetRange(e, nb, ne);
      if (begin != nullptr) SetRange(begin, nb, nb);
      if (end != nullptr) SetRange(end, ne, ne);
      if (e->mark == HATCH) ReindexPoints(low, e);
    }
  }
  return last == low->ii - 1 ? 0 : 1;
}
