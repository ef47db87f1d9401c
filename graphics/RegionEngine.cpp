// The scan-line engine of regions: the inversion-point form (sorting, culling, packing into a region
// record) and `RgnOp`, which walks the rows of two regions once, keeping the current scan line of
// each, and writes the inversion points of the result. Every write into the engine's work buffers is
// bounded: a scan line that does not fit fails the operation instead of overrunning them.
#include <algorithm>
#include <cstring>

#include "graphics/Regions.h"

namespace {

constexpr long kPointBytes = 4;
constexpr long kPairBytes = 8;
constexpr long kOutputGrowth = 256;
constexpr long kSmallWorkBytes = 40;
constexpr long kLargestWorkBytes = 30000;
constexpr long kSmallestHalvedWorkBytes = 400;
constexpr long kWorkBuffers = 7;
constexpr int16_t kLastScanCoordinate = kRgnEnd - 1;

// A scan line: the ascending, distinct x's at which the line's state toggles, read from the left
// starting outside, in a buffer of fixed capacity.
struct RegionLine {
  int16_t* x;
  long count;
  long capacity;
};

// The rows of one operand. A region in the rectangular form reads as its two rows (top and bottom,
// each with left and right); an empty one has no rows. The scan data of a handle is found again from
// the handle at every row, since growing the output may move it.
class RowReader {
 public:
  RowReader(RgnHandle rgn) : fRegion(rgn) {
    const Region* record = *rgn;
    if (IsRectRgn(record)) {
      // The scan form cannot hold the coordinate 0x7FFF, so a rectangle reaching it (the wide-open
      // region) ends at 32766: computed regions reach no further.
      Rect box = record->rgnBBox;
      box.bottom = std::min(box.bottom, kLastScanCoordinate);
      box.right = std::min(box.right, kLastScanCoordinate);
      if (EmptyRect(&box)) {
        fLocal[0] = kRgnEnd;
      } else {
        int16_t rows[] = {box.top,  box.left,  box.right, kRgnEnd, box.bottom,
                          box.left, box.right, kRgnEnd,   kRgnEnd};
        std::memcpy(fLocal, rows, sizeof rows);
      }
      fUsesLocal = true;
    }
    fNextY = Row()[0];
  }
  const int16_t* Row() const { return fUsesLocal ? fLocal + fOffset : RgnScanData(*fRegion) + fOffset; }
  int16_t NextY() const { return fNextY; }
  // The x's of the row at hand (ended by kRgnEnd), found from the handle now.
  const int16_t* Xs() const { return Row() + 1; }
  // Moves past the row at hand, whose x's (count of them) are at xs.
  void Skip(const int16_t* xs, long count) {
    fOffset += count + 2;
    fNextY = xs[count + 1];
  }
  // Where the row at hand starts in the handle's scan data (in values), when it reads a handle.
  bool ReadsHandle() const { return !fUsesLocal; }
  long Offset() const { return fOffset; }
  // The number of x's of the row at hand.
  long RowCount() const {
    const int16_t* row = Row();
    long n = 0;
    while (row[1 + n] != kRgnEnd)
      ++n;
    return n;
  }
  // The x's of the row at hand, and moves past it.
  const int16_t* TakeRow(long* count) {
    const int16_t* row = Row();
    long n = 0;
    while (row[1 + n] != kRgnEnd)
      ++n;
    *count = n;
    Skip(row + 1, n);
    return row + 1;
  }

 private:
  RgnHandle fRegion;
  bool fUsesLocal = false;
  int16_t fNextY = kRgnEnd;
  long fOffset = 0;
  int16_t fLocal[9];
};

// Lines are mostly short: below a few dozen values a plain loop beats a call of the library's copy or a
// binary search.
constexpr long kShortRun = 32;

void CopyValues(int16_t* destination, const int16_t* source, long count) {
  if (count >= kShortRun) {
    std::memcpy(destination, source, static_cast<size_t>(count) * sizeof(int16_t));
    return;
  }
  for (long k = 0; k < count; ++k)
    destination[k] = source[k];
}

// CopyValues for ranges that may overlap.
void MoveValues(int16_t* destination, const int16_t* source, long count) {
  if (count >= kShortRun) {
    std::memmove(destination, source, static_cast<size_t>(count) * sizeof(int16_t));
  } else if (destination < source) {
    for (long k = 0; k < count; ++k)
      destination[k] = source[k];
  } else {
    for (long k = count - 1; k >= 0; --k)
      destination[k] = source[k];
  }
}

// The first place in [first, last) whose value is not below value.
const int16_t* FirstNotBelow(const int16_t* first, const int16_t* last, int16_t value) {
  if (last - first >= kShortRun) return std::lower_bound(first, last, value);
  while (first < last && *first < value)
    ++first;
  return first;
}

// out = the exclusive merge of two ascending lists: both interleaved in order, a value found in both
// dropped. The shorter list is walked value by value and the runs of the longer one between its
// values are copied whole, so merging a row into a long line costs little more than a copy. False
// when the result does not fit.
bool MergeExclusive(const int16_t* a, long aCount, const int16_t* b, long bCount, RegionLine* out) {
  if (bCount > aCount) {
    std::swap(a, b);
    std::swap(aCount, bCount);
  }
  const int16_t* aEnd = a + aCount;
  long n = 0;
  for (long j = 0; j < bCount; ++j) {
    const int16_t* stop = FirstNotBelow(a, aEnd, b[j]);
    long run = stop - a;
    if (n + run + 1 > out->capacity) return false;
    CopyValues(out->x + n, a, run);
    n += run;
    a = stop;
    if (a < aEnd && *a == b[j]) {
      ++a;
    } else {
      out->x[n++] = b[j];
    }
  }
  long rest = aEnd - a;
  if (n + rest > out->capacity) return false;
  CopyValues(out->x + n, a, rest);
  out->count = n + rest;
  return true;
}

// The part of a set operation's result line at x's from lo to hi (both included), where the two lines
// (each ending in kRgnEnd, above every coordinate, where a walk along them stops at the latest) are
// read from the indexes ia and ib (their first values at or above lo): both walked in ascending order
// with an inside flag each, started from the parity of the values before them; a value is written when
// the result's state changes there. Once one line's part is used up, whether each of the other's
// values changes the result depends only on the used-up line's state, so the rest is copied whole or
// passed over. Run for every row, it is built into the walk (as are LowerIndexInLine and
// MergePartWithLine), which then keeps the lines' pointers in registers across them.
template <long op>
[[gnu::always_inline]] inline bool Scan(const RegionLine& a, long ia, const RegionLine& b, long ib,
                                        int16_t hi, RegionLine* out) {
  auto inside = [](bool inA, bool inB) {
    if constexpr (op == kRgnOpSect) return inA && inB;
    if constexpr (op == kRgnOpDiff) return inA && !inB;
    if constexpr (op == kRgnOpUnion) return inA || inB;
    return inA != inB;
  };
  bool inA = (ia & 1) != 0;
  bool inB = (ib & 1) != 0;
  const int16_t* pa = a.x + ia;
  const int16_t* pb = b.x + ib;
  int16_t* o = out->x;
  int16_t* oEnd = out->x + out->capacity;
  int16_t va = *pa;
  int16_t vb = *pb;
  while (va <= hi && vb <= hi) {
    bool before = inside(inA, inB);
    int16_t value = va;
    if (va < vb) {
      va = *++pa;
      inA = !inA;
    } else if (vb < va) {
      value = vb;
      vb = *++pb;
      inB = !inB;
    } else {
      va = *++pa;
      vb = *++pb;
      inA = !inA;
      inB = !inB;
    }
    if (inside(inA, inB) != before) {
      if (o == oEnd) return false;
      *o++ = value;
    }
  }
  const int16_t* rest = nullptr;
  if (va <= hi) {
    if (inside(!inA, inB) != inside(inA, inB)) rest = pa;
  } else if (vb <= hi) {
    if (inside(inA, !inB) != inside(inA, inB)) rest = pb;
  }
  if (rest != nullptr) {
    for (; *rest <= hi; ++rest) {
      if (o == oEnd) return false;
      *o++ = *rest;
    }
  }
  out->count = o - out->x;
  return true;
}

int16_t Clamp16(long value) {
  return static_cast<int16_t>(std::clamp<long>(value, INT16_MIN, kLastScanCoordinate));
}

// The line's spans [x1, x2) each made [x1 + d, x2 - d): dropped when that is empty (d >= 0), joined to
// the previous one when they meet (d < 0).
bool InsetScan(const RegionLine& line, long d, RegionLine* out) {
  long n = 0;
  for (long k = 0; k + 1 < line.count; k += 2) {
    int16_t start = Clamp16(line.x[k] + d);
    int16_t end = Clamp16(line.x[k + 1] - d);
    if (start >= end) continue;
    if (d < 0 && n > 0 && start <= out->x[n - 1]) {
      out->x[n - 1] = std::max(out->x[n - 1], end);
      continue;
    }
    if (n + 2 > out->capacity) return false;
    out->x[n++] = start;
    out->x[n++] = end;
  }
  out->count = n;
  return true;
}

long LowerIndex(const RegionLine& line, int16_t value) {
  return FirstNotBelow(line.x, line.x + line.count, value) - line.x;
}

// The operands' lines in the engine keep kRgnEnd just after their values (x[count]), in a slot that
// their capacity leaves out: no coordinate reaches it, so a scan along a line stops there without a
// bound check, as a scan along a row of the scan data stops at its own end.

// LowerIndex for a line that ends in kRgnEnd.
[[gnu::always_inline]] inline long LowerIndexInLine(const RegionLine& line, int16_t value) {
  if (line.count >= kShortRun) return LowerIndex(line, value);
  long k = 0;
  while (line.x[k] < value)
    ++k;
  return k;
}

// out = line exclusive-merged with a row of the scan data (its x's followed by kRgnEnd), for a line
// that ends in kRgnEnd; out ends in kRgnEnd too. Each of the row's few x's is found by copying the
// line's values below it, so the whole costs one pass over the line and the row, which is counted on
// the way: *count is its number of x's, *first where its first x lies (or would lie) in out. False
// when out cannot hold the result.
bool MergeRowIntoLine(const RegionLine& line, const int16_t* row, RegionLine* out, long* count, long* first) {
  const int16_t* a = line.x;
  const int16_t* r = row;
  int16_t* o = out->x;
  long room = out->capacity - line.count;  // the row's x's that may still be added
  *first = 0;
  if (*r != kRgnEnd) {
    int16_t value = *r;
    while (*a < value)
      *o++ = *a++;
    *first = o - out->x;
    for (;;) {
      if (*a == value) {
        ++a;
      } else if (--room < 0) {
        break;
      } else {
        *o++ = value;
      }
      value = *++r;
      if (value == kRgnEnd) break;
      while (*a < value)
        *o++ = *a++;
    }
    if (room < 0) {
      // Values cancel: the result may still fit, which the bounded merge finds out.
      long n = r - row;
      while (row[n] != kRgnEnd)
        ++n;
      *count = n;
      if (!MergeExclusive(line.x, line.count, row, n, out)) return false;
      out->x[out->count] = kRgnEnd;
      *first = LowerIndex(*out, row[0]);
      return true;
    }
  }
  while (*a != kRgnEnd)
    *o++ = *a++;
  *o = kRgnEnd;
  out->count = o - out->x;
  *count = r - row;
  return true;
}

// out = the exclusive merge of part (values from lo to hi) with the values of line from its index from
// to the first above hi (line ending in kRgnEnd): the inversions between the line's old part and its
// new one. *to is where the line's part ends. False when out cannot hold them.
[[gnu::always_inline]] inline bool MergePartWithLine(const RegionLine& part, const RegionLine& line,
                                                     long from, int16_t hi, RegionLine* out, long* to) {
  const int16_t* p = part.x;
  const int16_t* pEnd = part.x + part.count;
  const int16_t* q = line.x + from;
  int16_t* o = out->x;
  int16_t* oEnd = out->x + out->capacity;
  for (;;) {
    int16_t vq = *q;
    int16_t value;
    if (p == pEnd) {
      if (vq > hi) break;
      value = vq;
      ++q;
    } else {
      int16_t vp = *p;
      if (vq > hi || vp < vq) {
        value = vp;
        ++p;
      } else if (vq < vp) {
        value = vq;
        ++q;
      } else {
        ++p;
        ++q;
        continue;
      }
    }
    if (o == oEnd) return false;
    *o++ = value;
  }
  out->count = o - out->x;
  *to = q - line.x;
  return true;
}

// The bytes of a line buffer that holds any line of a set operation on regions with these boxes: a
// line's x's are distinct, ascending and within the boxes' width (a damaged record whose x's leave its
// box fails the operation, every write being bounded), and one more slot keeps an end marker.
long LineBytesWithin(const Rect& a, const Rect& b) {
  long left = std::min(a.left, b.left);
  long right = std::max(a.right, b.right);
  return (std::max(right - left, 0L) + 2) * static_cast<long>(sizeof(int16_t));
}

// The work buffers (seven for the engine), each of the same size, taken as one block and freed
// together. Small ones (most operations on everyday regions) live in the object itself, so that they
// cost no allocation.
class TWorkBuffers {
 public:
  explicit TWorkBuffers(long bytes, long buffers = kWorkBuffers) {
    bytes = (bytes + 7) & ~7L;
    if (buffers * bytes <= static_cast<long>(sizeof fLocal)) {
      fBlock = reinterpret_cast<char*>(fLocal);
      fBytes = bytes;
      return;
    }
    for (;;) {
      bytes &= ~7L;  // every buffer starts aligned, halved sizes too
      fBlock = GfxNewTempPtr(buffers * bytes);
      if (fBlock != nullptr) {
        fAllocated = true;
        fBytes = bytes;
        return;
      }
      if (bytes < kSmallestHalvedWorkBytes) return;
      bytes /= 2;
    }
  }
  ~TWorkBuffers() {
    if (fAllocated) GfxDisposeTempPtr(fBlock);
  }
  TWorkBuffers(const TWorkBuffers&) = delete;
  TWorkBuffers& operator=(const TWorkBuffers&) = delete;

  bool Ready() const { return fBytes > 0; }
  RegionLine MakeLine(long k) const {
    return RegionLine{reinterpret_cast<int16_t*>(fBlock + k * fBytes), 0,
                      fBytes / static_cast<long>(sizeof(int16_t))};
  }
  // An empty line that ends in kRgnEnd, its last slot kept for that end.
  RegionLine MakeEndedLine(long k) const {
    RegionLine line = MakeLine(k);
    line.capacity -= 1;
    line.x[0] = kRgnEnd;
    return line;
  }

 private:
  uint64_t fLocal[1024];
  char* fBlock = nullptr;
  bool fAllocated = false;
  long fBytes = 0;
};

}  // namespace

void SortPoints(Point* points, long count) {
  if (count > 0) GfxQuickSort(points, points + count - 1);
}

namespace {

bool PointBefore(const Point& a, const Point& b) {
  return a.v < b.v || (a.v == b.v && a.h < b.h);
}

}  // namespace

void GfxQuickSort(Point* first, Point* last) {
  while (first < last) {
    Point pivot = first[(last - first) / 2];
    Point* i = first;
    Point* j = last;
    while (i <= j) {
      while (PointBefore(*i, pivot))
        ++i;
      while (PointBefore(pivot, *j))
        --j;
      if (i <= j) {
        std::swap(*i, *j);
        ++i;
        --j;
      }
    }
    if (first < j) GfxQuickSort(first, j);
    first = i;
  }
}

void CullPoints(Point* points, long* count) {
  long kept = 0;
  for (long k = 0; k < *count; ++k) {
    if (k + 1 < *count && points[k].v == points[k + 1].v && points[k].h == points[k + 1].h) {
      ++k;
      continue;
    }
    points[kept++] = points[k];
  }
  *count = kept;
}

OSErr PutRect(const Rect* rect, Handle buffer, long* used, long* allocated) {
  long need = *used + 4 * kPointBytes;
  if (need > *allocated) {
    if (SetHandleSize(buffer, static_cast<Size>(need + kOutputGrowth)) != 0) return FailedMemoryError();
    *allocated = need + kOutputGrowth;
  }
  Point corners[4] = {{rect->top, rect->left},
                      {rect->top, rect->right},
                      {rect->bottom, rect->left},
                      {rect->bottom, rect->right}};
  std::memcpy(*buffer + *used, corners, sizeof corners);
  *used = need;
  return 0;
}

long PutRgn(RgnHandle rgn, Handle buffer, long* used, long* allocated) {
  if (rgn == nullptr) return 1;
  if (IsRectRgn(*rgn)) {
    Rect box = (*rgn)->rgnBBox;
    return PutRect(&box, buffer, used, allocated) == 0 ? 1 : 0;
  }
  long need = *used + 2 * static_cast<long>((*rgn)->rgnSize);
  if (need > *allocated) {
    if (SetHandleSize(buffer, static_cast<Size>(need + kOutputGrowth)) != 0) return 0;
    *allocated = need + kOutputGrowth;
  }
  const int16_t* data = RgnScanData(*rgn);
  auto* points = reinterpret_cast<Point*>(*buffer + *used);
  long n = 0;
  while (*data != kRgnEnd) {
    int16_t y = *data++;
    while (*data != kRgnEnd)
      points[n++] = Point{y, *data++};
    ++data;
  }
  *used += n * kPointBytes;
  return 1;
}

long PackRgn(const Point* points, long count, RgnHandle rgn) {
  if (rgn == nullptr) return -1;
  if (count <= 4) {
    if ((*rgn)->rgnSize > kRectRgnSize) SetHandleSize(reinterpret_cast<Handle>(rgn), kRectRgnSize);
    Region* record = *rgn;
    record->rgnSize = kRectRgnSize;
    record->rgnBBox =
        count == 4 ? Rect{points[0].v, points[0].h, points[3].v, points[3].h} : Rect{0, 0, 0, 0};
    return 0;
  }
  // The size is known before anything is written: a result that the record cannot hold leaves the
  // region as it was.
  long rows = 1;
  int16_t left = points[0].h;
  int16_t right = points[0].h;
  for (long k = 1; k < count; ++k) {
    if (points[k].v != points[k - 1].v) ++rows;
    left = std::min(left, points[k].h);
    right = std::max(right, points[k].h);
  }
  long size = kRectRgnSize + 4 * rows + 2 * count + 2;
  if (size > kMaxRgnSize) return -1;
  if (OSErr error = SetHandleSize(reinterpret_cast<Handle>(rgn), static_cast<Size>(size)); error != 0) {
    (*rgn)->rgnSize = kRectRgnSize;
    (*rgn)->rgnBBox = Rect{0, 0, 0, 0};
    return -1;
  }
  Region* record = *rgn;
  record->rgnSize = static_cast<uint16_t>(size);
  record->rgnBBox = Rect{points[0].v, left, points[count - 1].v, right};
  auto* data = reinterpret_cast<int16_t*>(reinterpret_cast<char*>(record) + kRectRgnSize);
  *data++ = points[0].v;
  for (long k = 0; k < count; ++k) {
    *data++ = points[k].h;
    if (k + 1 < count && points[k + 1].v != points[k].v) {
      *data++ = kRgnEnd;
      *data++ = points[k + 1].v;
    }
  }
  *data++ = kRgnEnd;
  *data++ = kRgnEnd;
  return 0;
}

namespace {

// The engine proper: the result's rows handed to sink.Row(y, x's, count) in ascending y, which answers
// false to stop (sink.Failed() telling a failure from a full output that may not grow); answers
// sink.Done(), or -1.
// One instance for each operation, so that the scan of its lines is compiled for it.
template <long op, class Sink>
long RunRgnOpAs(RgnHandle a, RgnHandle b, long dist, Sink& sink) {
  if (a == nullptr || (b == nullptr && op != kRgnOpInset)) return -1;
  long total = (*a)->rgnSize + (b != nullptr ? (*b)->rgnSize : 0);
  long bytes = total < 20 ? kSmallWorkBytes : std::min(2 * total, kLargestWorkBytes);
  if (op != kRgnOpInset) bytes = std::min(bytes, LineBytesWithin((*a)->rgnBBox, (*b)->rgnBBox));
  TWorkBuffers work(bytes);
  if (!work.Ready()) return -1;
  // The operands' lines and the buffers they swap with end in kRgnEnd (see MergeRowIntoLine).
  RegionLine lineA = work.MakeEndedLine(0);
  RegionLine lineB = work.MakeEndedLine(1);
  RegionLine mergedA = work.MakeEndedLine(2);
  RegionLine mergedB = work.MakeEndedLine(3);
  RegionLine result = work.MakeLine(4);
  RegionLine previous = work.MakeEndedLine(5);  // a set operation keeps its end (see MergePartWithLine)
  RegionLine inversions = work.MakeLine(6);

  RowReader readerA(a);
  RowReader readerB(op == kRgnOpInset ? a : b);
  int16_t ya = readerA.NextY();
  int16_t yb = op == kRgnOpInset ? kRgnEnd : readerB.NextY();
  auto emit = [&](int16_t y, const int16_t* x, long count, bool* failed) {
    if (sink.Row(y, x, count)) return true;
    *failed = sink.Failed();
    return false;
  };
  bool setOp = op != kRgnOpInset;
  // The result line is often an operand's line (rows where the other operand is empty): then
  // previous is not copied but marked as following that line (1 for a, 2 for b) until a row needs it.
  int follows = 0;
  while (ya != kRgnEnd || yb != kRgnEnd) {
    if (setOp) {
      // An operand whose rows have ended is empty from here on (a closed region's line always is): the
      // rest of the result is the other operand's remaining rows as they are, or nothing.
      bool endedA = ya == kRgnEnd && lineA.count == 0;
      bool endedB = yb == kRgnEnd && lineB.count == 0;
      if (endedA || endedB) {
        bool keepA = endedB && op != kRgnOpSect;
        bool keepB = endedA && (op == kRgnOpUnion || op == kRgnOpXor);
        if (!keepA && !keepB) break;
        RowReader& rest = keepA ? readerA : readerB;
        bool failed = false;
        for (int16_t y = rest.NextY(); y != kRgnEnd; y = rest.NextY()) {
          // The sink grows before the row is taken: growing may move the operand's block, and the
          // row is read from where the block is then.
          if (!sink.Reserve(rest.RowCount())) return sink.Failed() ? -1 : sink.Done();
          long count;
          const int16_t* row = rest.TakeRow(&count);
          if (!emit(y, row, count, &failed)) return failed ? -1 : sink.Done();
        }
        break;
      }
    }
    int16_t y = std::min(ya, yb);
    bool changedA = ya == y;
    bool changedB = yb == y;
    if (follows != 0 && (changedA == changedB || (changedA ? lineB : lineA).count != 0)) {
      // This row's result is computed from the previous one: made real before the lines change.
      const RegionLine& followed = follows == 1 ? lineA : lineB;
      CopyValues(previous.x, followed.x, followed.count + 1);  // with its end
      previous.count = followed.count;
      follows = 0;
    }
    // The x's of the rows at y: the operands' lines change only between the smallest and the largest.
    int16_t lo = kRgnEnd;
    int16_t hi = INT16_MIN;
    long changes = 0;
    const int16_t* changedRow = nullptr;
    long changedCount = 0;
    bool inPlace = false;
    // Where lo lies in each operand's line, when known from its merge (else -1).
    long firstA = -1;
    long firstB = -1;
    auto applyRow = [&](RowReader& reader, RegionLine& line, RegionLine& merged, long* first) {
      const int16_t* row = reader.Xs();
      long count;
      long at;
      if (!MergeRowIntoLine(line, row, &merged, &count, &at)) return false;
      reader.Skip(row, count);
      if (count > 0) {
        if (row[0] < lo) {
          lo = row[0];
          *first = at;
        }
        hi = std::max(hi, row[count - 1]);
      }
      std::swap(line, merged);
      // The row's x's are what changed in the line; nothing moves the operand's block before the case
      // below, where they are the result's inversions too, takes them.
      changedRow = row;
      changedCount = count;
      ++changes;
      return true;
    };
    if (changedA) {
      if (!applyRow(readerA, lineA, mergedA, &firstA)) return -1;
      ya = readerA.NextY();
    }
    if (changedB) {
      if (!applyRow(readerB, lineB, mergedB, &firstB)) return -1;
      yb = readerB.NextY();
      // b's row began further left: where lo lies in a's line is no longer its row's first place.
      if (firstB >= 0) firstA = -1;
    }
    const RegionLine& other = changedA ? lineB : lineA;
    if (setOp && changes == 1 && other.count == 0) {
      // One operand changed while the other is empty here: the result either follows the changed
      // operand (its row is the result's row) or stays empty.
      bool followed = op == kRgnOpUnion || op == kRgnOpXor || (op == kRgnOpDiff && changedA);
      if (!followed) continue;
      // Copied into the changed line's old buffer (now free) first: the sink may move the operand.
      RegionLine& row = changedA ? mergedA : mergedB;
      if (changedCount > row.capacity) return -1;
      CopyValues(row.x, changedRow, changedCount);
      row.count = changedCount;
      bool failed = false;
      if (!emit(y, row.x, row.count, &failed)) return failed ? -1 : sink.Done();
      follows = changedA ? 1 : 2;
      continue;
    }
    if (op == kRgnOpInset) {
      if (!InsetScan(lineA, dist, &result)) return -1;
      if (!MergeExclusive(result.x, result.count, previous.x, previous.count, &inversions)) return -1;
    } else {
      if (lo > hi) continue;
      // A set operation's result changes only where its operands did, so only the part of the line
      // from lo to hi is computed; the rest is the previous result line's. mergedA (the operand's old
      // line) holds the part.
      RegionLine& part = mergedA;
      long ia = firstA >= 0 ? firstA : LowerIndexInLine(lineA, lo);
      long ib = firstB >= 0 ? firstB : LowerIndexInLine(lineB, lo);
      if (!Scan<op>(lineA, ia, lineB, ib, hi, &part)) return -1;
      long from = LowerIndexInLine(previous, lo);
      long to;
      if (!MergePartWithLine(part, previous, from, hi, &inversions, &to)) return -1;
      // The new part takes the old one's place in the previous line, the values after it (and its
      // end) moved up or down when the two differ in length.
      long tail = previous.count - to;
      long count = from + part.count + tail;
      if (count > previous.capacity) return -1;
      if (part.count != to - from) MoveValues(previous.x + from + part.count, previous.x + to, tail + 1);
      CopyValues(previous.x + from, part.x, part.count);
      previous.count = count;
      inPlace = true;
    }
    bool failed = false;
    if (!emit(y, inversions.x, inversions.count, &failed)) return failed ? -1 : sink.Done();
    if (!inPlace) std::swap(result, previous);
  }
  return sink.Done();
}

template <class Sink>
long RunRgnOp(RgnHandle a, RgnHandle b, long op, long dist, Sink& sink) {
  switch (op) {
    case kRgnOpSect:
      return RunRgnOpAs<kRgnOpSect>(a, b, dist, sink);
    case kRgnOpDiff:
      return RunRgnOpAs<kRgnOpDiff>(a, b, dist, sink);
    case kRgnOpUnion:
      return RunRgnOpAs<kRgnOpUnion>(a, b, dist, sink);
    case kRgnOpXor:
      return RunRgnOpAs<kRgnOpXor>(a, b, dist, sink);
    case kRgnOpInset:
      return RunRgnOpAs<kRgnOpInset>(a, b, dist, sink);
    default:
      return -1;
  }
}

// Writes the rows as points, a pair at a time, into a handle grown when allowed.
class TPointSink {
 public:
  TPointSink(Handle out, long outSize, long mayGrow)
      : fOut(out), fCapacity(outSize & ~(kPairBytes - 1)), fMayGrow(mayGrow != 0) {}
  bool Row(int16_t y, const int16_t* x, long count) {
    for (long k = 0; k + 1 < count; k += 2) {
      if (fWritten >= fCapacity) {
        if (!fMayGrow) return false;
        if (SetHandleSize(fOut, static_cast<Size>(fCapacity + kOutputGrowth)) != 0) {
          fFailed = true;
          return false;
        }
        fCapacity += kOutputGrowth;
      }
      Point pair[2] = {{y, x[k]}, {y, x[k + 1]}};
      std::memcpy(*fOut + fWritten, pair, sizeof pair);
      fWritten += kPairBytes;
    }
    return true;
  }
  // Room for a row of count x's, so that `Row` with at most that many does not grow the output (which
  // may move every unlocked block); without growth allowed, `Row` stops where the output is full.
  bool Reserve(long count) {
    long need = fWritten + (count / 2) * kPairBytes;
    if (need <= fCapacity || !fMayGrow) return true;
    long grown = fCapacity + (need - fCapacity + kOutputGrowth - 1) / kOutputGrowth * kOutputGrowth;
    if (SetHandleSize(fOut, static_cast<Size>(grown)) != 0) {
      fFailed = true;
      return false;
    }
    fCapacity = grown;
    return true;
  }
  bool Failed() const { return fFailed; }
  long Done() const { return fWritten / kPointBytes; }

 private:
  Handle fOut;
  long fCapacity;
  bool fMayGrow;
  bool fFailed = false;
  long fWritten = 0;
};

// Consecutive rows of a region's scan data that a result keeps as they are, measured as they are
// read, so that they can be copied as one block.
struct TRowRun {
  long from = 0;  // the first row's offset in the scan data, in values
  long to = 0;    // past the last row's end
  long points = 0;
  long rows = 0;
  int16_t top = 0;
  int16_t bottom = 0;
  int16_t left = 0;
  int16_t right = 0;
  bool plain = true;  // every row an even number of x's, at least two (as the sink writes rows)

  void Start(long offset) {
    *this = TRowRun{};
    from = to = offset;
  }
  void Add(int16_t y, const int16_t* x, long count, long end) {
    if (count < 2 || (count & 1) != 0) plain = false;
    if (count > 0) {
      if (points == 0) {
        top = y;
        left = x[0];
        right = x[count - 1];
      } else {
        left = std::min(left, x[0]);
        right = std::max(right, x[count - 1]);
      }
      bottom = y;
      points += count;
      ++rows;
    }
    to = end;
  }
};

// Writes the rows in the region record's own scan form (y, the x's, end; rows without a pair left out,
// as packing points would), noting what the record's header needs. The rows go into a buffer of the
// sink's own first, and into the scratch handle (made here when none is given) only once they outgrow
// it: most results need no allocation.
class TRowSink {
 public:
  explicit TRowSink(Handle scratch) : fOut(scratch) {}
  ~TRowSink() {
    if (fOwnsOut) DisposHandle(fOut);
  }
  TRowSink(const TRowSink&) = delete;
  TRowSink& operator=(const TRowSink&) = delete;

  bool Row(int16_t y, const int16_t* x, long count) {
    count &= ~1L;
    if (count == 0) return true;
    long need = fWritten + (count + 2) * static_cast<long>(sizeof(int16_t));
    if (need > fCapacity && !Grow(need)) return false;
    auto* data = reinterpret_cast<int16_t*>(Bytes() + fWritten);
    *data++ = y;
    CopyValues(data, x, count);
    data[count] = kRgnEnd;
    fWritten = need;
    if (fPoints == 0) {
      fBox = Rect{y, x[0], y, x[count - 1]};
    } else {
      fBox.left = std::min(fBox.left, x[0]);
      fBox.right = std::max(fBox.right, x[count - 1]);
    }
    fBox.bottom = y;
    fPoints += count;
    ++fRows;
    return true;
  }
  // Room for a row of count x's: afterwards `Row` with at most that many needs no growth, which may
  // move every unlocked block (the operands' too).
  bool Reserve(long count) {
    long need = fWritten + (count + 2) * static_cast<long>(sizeof(int16_t));
    return need <= fCapacity || Grow(need);
  }
  // The rows of a run of rgn's scan data, as they are: one block copied when every row is one the
  // sink writes unchanged, else row by row. The scan data is found from the handle after the output
  // has grown, since growing may move it.
  bool Rows(RgnHandle rgn, const TRowRun& run) {
    if (run.to == run.from) return true;
    if (!run.plain) {
      for (long at = run.from; at < run.to;) {
        long n = 0;
        while (RgnScanData(*rgn)[at + 1 + n] != kRgnEnd)
          ++n;
        if (!Reserve(n)) return false;
        const int16_t* row = RgnScanData(*rgn) + at;
        if (!Row(row[0], row + 1, n)) return false;
        at += n + 2;
      }
      return true;
    }
    long bytes = (run.to - run.from) * static_cast<long>(sizeof(int16_t));
    long need = fWritten + bytes;
    if (need > fCapacity && !Grow(need)) return false;
    std::memcpy(Bytes() + fWritten, RgnScanData(*rgn) + run.from, static_cast<size_t>(bytes));
    fWritten = need;
    if (fPoints == 0) {
      fBox = Rect{run.top, run.left, run.bottom, run.right};
    } else {
      fBox.left = std::min(fBox.left, run.left);
      fBox.right = std::max(fBox.right, run.right);
    }
    fBox.bottom = run.bottom;
    fPoints += run.points;
    fRows += run.rows;
    return true;
  }
  void Reset() {
    fFailed = false;
    fLackedScratch = false;
    fWritten = 0;
    fPoints = 0;
    fRows = 0;
    fBox = Rect{0, 0, 0, 0};
  }
  bool Failed() const { return fFailed; }
  // True when the scratch handle was wanted and could not be made.
  bool LackedScratch() const { return fLackedScratch; }
  long Done() const { return fPoints; }
  // The rows written so far; found again at every call, since the scratch handle may move.
  const char* Data() const { return fInHandle ? *fOut : reinterpret_cast<const char*>(fLocal); }
  long Length() const { return fWritten; }
  long Rows() const { return fRows; }
  const Rect& Box() const { return fBox; }

 private:
  static constexpr long kLocalBytes = 4096;

  char* Bytes() { return fInHandle ? *fOut : reinterpret_cast<char*>(fLocal); }
  // Grows the output to hold need bytes, at least doubling it; the rows leave the sink's own buffer
  // for the scratch handle the first time.
  [[gnu::noinline]] bool Grow(long need) {
    long grown = std::max(need, 2 * fCapacity);
    if (!fInHandle) {
      if (fOut == nullptr) {
        fOut = NewHandle(static_cast<Size>(grown));
        if (fOut == nullptr) {
          fFailed = true;
          fLackedScratch = true;
          return false;
        }
        fOwnsOut = true;
      } else if (GetHandleSize(fOut) < static_cast<Size>(grown) &&
                 SetHandleSize(fOut, static_cast<Size>(grown)) != 0) {
        fFailed = true;
        return false;
      }
      std::memcpy(*fOut, fLocal, static_cast<size_t>(fWritten));
      fInHandle = true;
    } else if (SetHandleSize(fOut, static_cast<Size>(grown)) != 0) {
      fFailed = true;
      return false;
    }
    fCapacity = grown;
    return true;
  }

  Handle fOut;
  bool fOwnsOut = false;
  bool fInHandle = false;
  bool fFailed = false;
  bool fLackedScratch = false;
  long fCapacity = kLocalBytes;
  long fWritten = 0;
  long fPoints = 0;
  long fRows = 0;
  Rect fBox{0, 0, 0, 0};
  uint64_t fLocal[kLocalBytes / sizeof(uint64_t)];
};

// The set operations of a region (not a rectangle) and a rectangle w, walking the region's rows once.
// The inversion points of a symmetric difference are the symmetric difference of the operands'
// points, so every result is made of the region's rows, the rectangle's two rows and the rows of
// the region clipped to the rectangle, as the operation keeps them: a union all three, an
// intersection the clipped rows, region less rectangle the region's and the clipped rows, rectangle
// less region the rectangle's and the clipped rows, an exclusive or the region's and the rectangle's.
// Above and below the rectangle the result rows are the region's own, copied as they are; only the
// line of the region within the rectangle is followed. Answers the number of points, or -1.
long RectOp(RgnHandle rgn, const Rect& w, bool keepRgn, bool keepRect, bool keepClip, TRowSink& sink) {
  // Each buffer holds all the region's x's and the rectangle's two (a result row holds at most a
  // region's row, the clipped line and the rectangle's row, which are never more).
  TWorkBuffers work(std::min(2 * long{(*rgn)->rgnSize} + 8, LineBytesWithin((*rgn)->rgnBBox, w)), 5);
  if (!work.Ready()) return -1;
  RegionLine inside = work.MakeLine(0);  // the line's x's strictly between w.left and w.right
  RegionLine spare = work.MakeLine(1);
  RegionLine before = work.MakeLine(2);  // the clipped line above the row at hand
  RegionLine after = work.MakeLine(3);   // and at it
  RegionLine row = work.MakeLine(4);
  bool insideAtLeft = false;  // the line's state at the pixel w.left
  const int16_t rectRow[2] = {w.left, w.right};
  auto apply = [&](const int16_t* x, long count) {
    const int16_t* end = x + count;
    while (x < end && *x <= w.left) {
      insideAtLeft = !insideAtLeft;
      ++x;
    }
    const int16_t* last = x;
    while (last < end && *last < w.right)
      ++last;
    if (last == x) return true;
    if (!MergeExclusive(inside.x, inside.count, x, last - x, &spare)) return false;
    std::swap(inside, spare);
    return true;
  };
  auto clip = [&](RegionLine* out) {
    if (inside.count + 2 > out->capacity) return false;
    long n = 0;
    if (insideAtLeft) out->x[n++] = w.left;
    CopyValues(out->x + n, inside.x, inside.count);
    n += inside.count;
    if (insideAtLeft != ((inside.count & 1) != 0)) out->x[n++] = w.right;
    out->count = n;
    return true;
  };
  auto fold = [&](const int16_t* x, long count) {
    if (!MergeExclusive(row.x, row.count, x, count, &spare)) return false;
    std::swap(row, spare);
    return true;
  };
  RowReader reader(rgn);
  if (!reader.ReadsHandle()) return -1;  // a rectangle: the general walk takes it
  int16_t y = reader.NextY();
  long count = 0;
  // The region's rows above the rectangle and below it are the result's as they are (when it keeps
  // them): measured while they are read, then copied as one block each.
  TRowRun run;
  run.Start(reader.Offset());
  while (y != kRgnEnd && y < w.top) {
    const int16_t* x = reader.TakeRow(&count);
    run.Add(y, x, count, reader.Offset());
    if (!apply(x, count)) return -1;
    y = reader.NextY();
  }
  if (keepRgn && !sink.Rows(rgn, run)) return -1;
  before.count = 0;
  for (int16_t at = w.top;;) {
    const int16_t* x = nullptr;
    count = 0;
    if (y == at) {
      x = reader.TakeRow(&count);
      y = reader.NextY();
    }
    after.count = 0;
    if (at < w.bottom && (!apply(x, count) || !clip(&after))) return -1;
    row.count = 0;
    if (keepClip && !MergeExclusive(before.x, before.count, after.x, after.count, &row)) return -1;
    if (keepRgn && !fold(x, count)) return -1;
    if (keepRect && (at == w.top || at == w.bottom) && !fold(rectRow, 2)) return -1;
    if (!sink.Row(at, row.x, row.count)) return -1;
    if (at == w.bottom) break;
    std::swap(before, after);
    at = y != kRgnEnd && y < w.bottom ? y : w.bottom;
  }
  if (keepRgn) {
    run.Start(reader.Offset());
    while (y != kRgnEnd) {
      const int16_t* x = reader.TakeRow(&count);
      run.Add(y, x, count, reader.Offset());
      y = reader.NextY();
    }
    if (!sink.Rows(rgn, run)) return -1;
  }
  return sink.Done();
}

}  // namespace

long RgnOp(RgnHandle a, RgnHandle b, Handle out, long outSize, long op, long dist, long mayGrow) {
  TPointSink sink(out, outSize, mayGrow);
  return RunRgnOp(a, b, op, dist, sink);
}

long RgnOpInto(RgnHandle a, RgnHandle b, long op, Handle scratch, RgnHandle dst) {
  if (dst == nullptr) return -1;
  TRowSink sink(scratch);
  long count = -1;
  bool rectA = IsRectRgn(*a);
  if (rectA != IsRectRgn(*b) &&
      (op == kRgnOpSect || op == kRgnOpDiff || op == kRgnOpUnion || op == kRgnOpXor)) {
    // A region and a rectangle: the rectangle as the scan form holds it (see RowReader).
    Rect w = (*(rectA ? a : b))->rgnBBox;
    w.bottom = std::min(w.bottom, kLastScanCoordinate);
    w.right = std::min(w.right, kLastScanCoordinate);
    if (!EmptyRect(&w)) {
      bool keepRgn = op != kRgnOpSect && !(op == kRgnOpDiff && rectA);
      bool keepRect = op == kRgnOpUnion || op == kRgnOpXor || (op == kRgnOpDiff && rectA);
      bool keepClip = op != kRgnOpXor;
      count = RectOp(rectA ? b : a, w, keepRgn, keepRect, keepClip, sink);
      if (count < 0) sink.Reset();  // the general walk below tries again
    }
  }
  if (count < 0) count = RunRgnOp(a, b, op, 0, sink);
  if (count < 0) {
    // As when the caller could not have a scratch handle: the destination becomes empty.
    if (sink.LackedScratch()) SetEmptyRgn(dst);
    return -1;
  }
  // The same record as packing the points would make: at most four points are a rectangle (or empty).
  if (count <= 4) {
    Rect box{0, 0, 0, 0};
    if (count == 4) {
      const auto* rows = reinterpret_cast<const int16_t*>(sink.Data());
      box = sink.Rows() == 1 ? Rect{rows[0], rows[1], rows[0], rows[4]}
                             : Rect{rows[0], rows[1], rows[4], rows[6]};
    }
    if ((*dst)->rgnSize > kRectRgnSize) SetHandleSize(reinterpret_cast<Handle>(dst), kRectRgnSize);
    Region* record = *dst;
    record->rgnSize = kRectRgnSize;
    record->rgnBBox = box;
    return 0;
  }
  long size = kRectRgnSize + sink.Length() + 2;
  if (size > kMaxRgnSize) return -1;
  if (OSErr error = SetHandleSize(reinterpret_cast<Handle>(dst), static_cast<Size>(size)); error != 0) {
    (*dst)->rgnSize = kRectRgnSize;
    (*dst)->rgnBBox = Rect{0, 0, 0, 0};
    return -1;
  }
  Region* record = *dst;
  record->rgnSize = static_cast<uint16_t>(size);
  record->rgnBBox = sink.Box();
  char* data = reinterpret_cast<char*>(record) + kRectRgnSize;
  std::memcpy(data, sink.Data(), static_cast<size_t>(sink.Length()));
  int16_t end = kRgnEnd;
  std::memcpy(data + sink.Length(), &end, sizeof end);
  return 0;
}
