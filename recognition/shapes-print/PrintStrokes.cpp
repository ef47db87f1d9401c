// The print engine's strokes and stroke lists: creation, copying, bounds, sorting, smoothing and
// de-quantizing, joining of fragments and drawing into the rasterizer. All point arithmetic is 16.16
// with 32-bit sums, as the engine's tuning expects.
#include "recognition/shapes-print/PrintStrokes.h"

#include <cstdio>
#include <cstring>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "recognition/shapes-print/PrintRasterizers.h"

// Holds the result of the latest TesAllocate call, null after a failed one.
void* gTesTemp = nullptr;

// A negative size is handled like an exhausted heap. Failure throws, so callers use the result
// untested; those that need zeroes clear the block themselves.
void* TesAllocate(long size) {
  Ptr block = size >= 0 ? NewNamedPtr(static_cast<Size>(size), kTesBlockTag) : nullptr;
  gTesTemp = block;
  if (block == nullptr) Throw(exOutOfStack, const_cast<char*>(""), nullptr);
  return block;
}

void TesFree(void* block) {
  if (block != nullptr) DisposPtr(static_cast<Ptr>(block));
}

namespace {

// Frees a stroke when the scope is left unless released.
class PrintStrokeHolder {
 public:
  explicit PrintStrokeHolder(TesStroke* stroke = nullptr) : fStroke(stroke) {}
  ~PrintStrokeHolder() { StrokeDestroy(fStroke); }
  PrintStrokeHolder(const PrintStrokeHolder&) = delete;
  PrintStrokeHolder& operator=(const PrintStrokeHolder&) = delete;
  // The argument is evaluated before the old stroke is destroyed, so the new stroke may be
  // computed from the one held. Passing the held stroke itself would leave a dangling pointer.
  void Reset(TesStroke* stroke) {
    StrokeDestroy(fStroke);
    fStroke = stroke;
  }
  TesStroke* Get() const { return fStroke; }
  // Ends ownership, so the destructor then finds null and frees nothing.
  TesStroke* Release() {
    TesStroke* s = fStroke;
    fStroke = nullptr;
    return s;
  }

 private:
  TesStroke* fStroke;
};

// The sum is reduced to 32 bits before it is halved, so the midpoint is exact only while left +
// right stays within the Fixed range. Extents of 1.0 and 4.0 give 2.5.
Fixed PrintMid(const FRect& r) {
  return Wrap32(static_cast<int64_t>(r.left) + r.right) >> 1;
}

// Gives null for an empty stroke, so count 0 goes with null points.
FPoint* PrintPointsCopy(int16_t count, const FPoint* points) {
  if (count <= 0) return nullptr;
  auto* copy =
      static_cast<FPoint*>(TesAllocate(static_cast<long>(count) * static_cast<long>(sizeof(FPoint))));
  std::memcpy(copy, points, static_cast<size_t>(count) * sizeof(FPoint));
  return copy;
}

// A stroke of count points, all zero; the points are for the caller to fill.
TesStroke* PrintStrokeOfCount(int16_t count) {
  TesStroke* stroke = StrokeNew();
  if (count > 0) {
    // If the allocation of the points throws, the holder frees the stroke. The bounds stay zero,
    // so callers compute them after filling the points.
    PrintStrokeHolder holder(stroke);
    stroke->points =
        static_cast<FPoint*>(TesAllocate(static_cast<long>(count) * static_cast<long>(sizeof(FPoint))));
    std::memset(stroke->points, 0, static_cast<size_t>(count) * sizeof(FPoint));
    stroke->count = count;
    holder.Release();
  }
  return stroke;
}

// The stable insertion sort on a key: an element moves left only past elements of a strictly larger key.
template <typename T, typename Key>
void PrintInsertionSort(T* items, long n, Key key) {
  for (long i = 1; i < n; ++i) {
    T item = items[i];
    long j = i;
    while (j > 0 && key(items[j - 1]) > key(item)) {
      items[j] = items[j - 1];
      --j;
    }
    items[j] = item;
  }
}

// A quarter of v times the weight k: at weight 1.0, a smoothed point becomes a quarter of each
// neighbour plus half of itself.
Fixed PrintSmoothPart(Fixed v, Fixed k) {
  return FixedMultiply(v, k) >> 2;
}

Fixed PrintClamp(Fixed v, Fixed low, Fixed high) {
  return v < low ? low : v > high ? high : v;
}

// Scales up to the finer grid first and rounds to a whole pixel last, which keeps the fraction:
// 1.25 with logScale 1 becomes 2.5 and then pixel 3.
uint32_t PrintPixel(Fixed v, long logScale) {
  uint32_t u = static_cast<uint32_t>(v) << logScale;
  return (u + 32768u) >> 16;
}

}  // namespace

TesStroke* StrokeNew() {
  auto* stroke = static_cast<TesStroke*>(TesAllocate(sizeof(TesStroke)));
  std::memset(stroke, 0, sizeof(TesStroke));
  // Zeroing would make these look like a real order or time of 0, so -1 marks them as not set.
  stroke->order = -1;
  stroke->start_time = -1;
  stroke->end_time = -1;
  return stroke;
}

// The points are copied, so the caller keeps its own array. A null array or a count below 1 gives
// an empty stroke.
TesStroke* StrokeCreate(int16_t count, const FPoint* points) {
  TesStroke* stroke = StrokeNew();
  if (count > 0 && points != nullptr) {
    PrintStrokeHolder holder(stroke);
    stroke->points = PrintPointsCopy(count, points);
    stroke->count = count;
    StrokeCalcBounds(stroke);
    holder.Release();
  }
  return stroke;
}

void StrokeDestroy(TesStroke* stroke) {
  if (stroke == nullptr) return;
  TesFree(stroke->points);
  TesFree(stroke);
}

// Takes over the array without copying it and without freeing the one held before. StrokeDestroy
// later passes it to TesFree, so a stroke that will be destroyed needs points from TesAllocate.
// Bounds that are passed in are stored unchecked.
void StrokeSet(TesStroke* stroke, int16_t count, FPoint* points, const FRect* bounds) {
  stroke->points = points;
  stroke->count = points != nullptr && count > 0 ? count : 0;
  stroke->order = -1;
  if (bounds != nullptr) {
    stroke->bounds = *bounds;
    stroke->mid_x = stroke->count > 0 ? PrintMid(*bounds) : 0;
  } else {
    StrokeCalcBounds(stroke);
  }
}

// The edges are inclusive point coordinates, so a single point gives a rectangle of zero width and
// height. mid_x is the key StrokeSort uses and must be refreshed along with the bounds.
void StrokeCalcBounds(TesStroke* stroke) {
  if (stroke->count <= 0 || stroke->points == nullptr) {
    stroke->bounds = FRect{0, 0, 0, 0};
    stroke->mid_x = 0;
    return;
  }
  FRect r{stroke->points[0].x, stroke->points[0].y, stroke->points[0].x, stroke->points[0].y};
  for (long i = 1; i < stroke->count; ++i) {
    const FPoint& p = stroke->points[i];
    if (p.x < r.left) r.left = p.x;
    if (p.x > r.right) r.right = p.x;
    if (p.y < r.top) r.top = p.y;
    if (p.y > r.bottom) r.bottom = p.y;
  }
  stroke->bounds = r;
  stroke->mid_x = PrintMid(r);
}

TesStroke* StrokeDuplicate(const TesStroke* stroke) {
  TesStroke* copy = StrokeNew();
  PrintStrokeHolder holder(copy);
  *copy = *stroke;
  // The struct copy above also took the original's points pointer. It is cleared before the
  // allocation, because a throw would otherwise make the holder free points that belong to the
  // original.
  copy->points = nullptr;
  copy->points = PrintPointsCopy(stroke->count, stroke->points);
  if (copy->points == nullptr) copy->count = 0;
  return holder.Release();
}

// The stored bounds are used as long as they form a valid rectangle, so code that edits points
// must call StrokeCalcBounds itself; a stale but valid rectangle is not noticed here.
void StrokeFindBounds(TesStroke* stroke, FRect* result) {
  if (!ValidFixedRect(&stroke->bounds)) StrokeCalcBounds(stroke);
  if (result != &stroke->bounds) *result = stroke->bounds;
}

void StrokeScale(TesStroke* stroke, Fixed sx, Fixed sy) {
  if (stroke == nullptr || stroke->points == nullptr || stroke->count <= 0) return;
  for (long i = 0; i < stroke->count; ++i) {
    stroke->points[i].x = FixedMultiply(stroke->points[i].x, sx);
    stroke->points[i].y = FixedMultiply(stroke->points[i].y, sy);
  }
  // Recomputed from the points instead of scaled, since a negative factor would swap the edges.
  StrokeCalcBounds(stroke);
}

// Sorts by horizontal midpoint; strokes with equal midpoints keep their order.
void StrokeSort(TesStroke** strokes, int16_t n) {
  if (n < 2) return;
  PrintInsertionSort(strokes, n, [](const TesStroke* s) { return s->mid_x; });
}

// Sorts like StrokeSort but moves the fragments of a cut stroke as one block, in their own
// sequence. If the array begins or ends inside a cut stroke, it is left untouched.
void StrokeSortFrags(TesStroke** strokes, int16_t n) {
  if (n < 2 || strokes[0]->cut_before != 0 || strokes[n - 1]->cut_after != 0) return;
  // A group is a run of strokes ending with one whose cut_after is clear.
  struct Group {
    long first;
    long count;
    Fixed key;
  };
  auto* groups = static_cast<Group*>(TesAllocate(static_cast<long>(n) * static_cast<long>(sizeof(Group))));
  TesOwnedBlock groupsGuard(groups);
  long groupCount = 0;
  long first = 0;
  for (long i = 0; i < n; ++i) {
    if (strokes[i]->cut_after != 0 && i + 1 < n) continue;
    Fixed left = strokes[first]->bounds.left;
    Fixed right = strokes[first]->bounds.right;
    for (long j = first + 1; j <= i; ++j) {
      if (strokes[j]->bounds.left < left) left = strokes[j]->bounds.left;
      if (strokes[j]->bounds.right > right) right = strokes[j]->bounds.right;
    }
    // The key is the midpoint of the whole group. Fragments spanning 0 to 2 and 2 to 10 share the
    // midpoint 5, so a stroke spanning 3 to 5, midpoint 4, goes before both and never between
    // them.
    groups[groupCount++] = Group{first, i - first + 1, PrintMid(FRect{left, 0, right, 0})};
    first = i + 1;
  }
  PrintInsertionSort(groups, groupCount, [](const Group& g) { return g.key; });
  // The groups are written back over the array they are read from, so the old order has to be
  // saved first.
  auto* copy =
      static_cast<TesStroke**>(TesAllocate(static_cast<long>(n) * static_cast<long>(sizeof(TesStroke*))));
  TesOwnedBlock copyGuard(copy);
  std::memcpy(copy, strokes, static_cast<size_t>(n) * sizeof(TesStroke*));
  long out = 0;
  for (long g = 0; g < groupCount; ++g)
    for (long j = 0; j < groups[g].count; ++j)
      strokes[out++] = copy[groups[g].first + j];
}

void StrokeCentroid(const TesStroke* stroke, FPoint* result) {
  if (stroke == nullptr || stroke->count <= 0 || stroke->points == nullptr) {
    std::fputs("StrokeCentroid called for NULL or 0-pt stroke\r", stdout);
    std::fflush(stdout);
    *result = FPoint{0, 0};
    return;
  }
  // Each point is weighted before it is added, which keeps the running sum near the size of one
  // coordinate. The weight is rounded: for 3 points it is 21845/65536, so the three together fall
  // just short of 1.
  Fixed w = FixedDivide(kFixedOne, static_cast<Fixed>(stroke->count) << 16);
  int32_t x = 0;
  int32_t y = 0;
  for (long i = 0; i < stroke->count; ++i) {
    x = Wrap32(static_cast<int64_t>(x) + FixedMultiply(stroke->points[i].x, w));
    y = Wrap32(static_cast<int64_t>(y) + FixedMultiply(stroke->points[i].y, w));
  }
  *result = FPoint{x, y};
}

// The result is a new stroke: its order and times are -1 and its cut flags are clear, unlike a
// duplicate, which keeps the source's fields.
TesStroke* StrokeSmooth(const TesStroke* stroke, Fixed weight) {
  TesStroke* out = PrintStrokeOfCount(stroke->count);
  const long n = out->count;
  if (n == 0) return out;
  const FPoint* p = stroke->points;
  // The end points are kept exactly, so a smoothed stroke still starts and ends where it did.
  out->points[0] = p[0];
  out->points[n - 1] = p[n - 1];
  for (long i = 1; i + 1 < n; ++i) {
    // Reads only the source points, so one smoothed point does not feed into the next. At weight
    // 1.0 the values 0, 4, 0 turn the middle one into 4 + 0 - 2 + 0 = 2.
    out->points[i].x = Wrap32(static_cast<int64_t>(p[i].x) + PrintSmoothPart(p[i - 1].x, weight) -
                              2 * static_cast<int64_t>(PrintSmoothPart(p[i].x, weight)) +
                              PrintSmoothPart(p[i + 1].x, weight));
    out->points[i].y = Wrap32(static_cast<int64_t>(p[i].y) + PrintSmoothPart(p[i - 1].y, weight) -
                              2 * static_cast<int64_t>(PrintSmoothPart(p[i].y, weight)) +
                              PrintSmoothPart(p[i + 1].y, weight));
  }
  StrokeCalcBounds(out);
  return out;
}

TesStroke* StrokeConstrain(const TesStroke* candidate, const TesStroke* reference, Fixed distance) {
  TesStroke* out = PrintStrokeOfCount(reference->count);
  // The distance is the full width of the allowed box, applied to each axis separately: with 1.0
  // and a reference x of 10.0, a candidate at 10.8 is pulled back to 10.5.
  const Fixed h = distance / 2;
  for (long i = 0; i < out->count; ++i) {
    const FPoint& o = reference->points[i];
    // A candidate shorter than the reference leaves the reference's own points.
    FPoint c = i < candidate->count ? candidate->points[i] : o;
    out->points[i].x =
        PrintClamp(c.x, Wrap32(static_cast<int64_t>(o.x) - h), Wrap32(static_cast<int64_t>(o.x) + h));
    out->points[i].y =
        PrintClamp(c.y, Wrap32(static_cast<int64_t>(o.y) - h), Wrap32(static_cast<int64_t>(o.y) + h));
  }
  StrokeCalcBounds(out);
  return out;
}

// Each round smooths the previous result but clamps it against the original stroke, so the drift
// stays within half of distance per axis however many rounds run. With no iterations the result is
// a plain copy.
TesStroke* StrokeDeQuantize(const TesStroke* stroke, Fixed weight, Fixed distance, int16_t iterations) {
  PrintStrokeHolder r(StrokeDuplicate(stroke));
  for (long i = 0; i < iterations; ++i) {
    PrintStrokeHolder s(StrokeSmooth(r.Get(), weight));
    r.Reset(StrokeConstrain(s.Get(), stroke, distance));
  }
  return r.Release();
}

TesStrokeList* StrokePreprocess(const TesStroke* stroke, Fixed smooth, Fixed deQuantize, Fixed distance,
                                int16_t iterations) {
  PrintStrokeHolder r;
  // De-quantizing goes first, so that smoothing works on its result; the final smoothing is not
  // clamped again. A weight of zero skips its step.
  if (deQuantize != 0) r.Reset(StrokeDeQuantize(stroke, deQuantize, distance, iterations));
  if (smooth != 0) r.Reset(StrokeSmooth(r.Get() != nullptr ? r.Get() : stroke, smooth));
  // With both steps skipped a copy is still made, so the list never shares the caller's stroke.
  if (r.Get() == nullptr) r.Reset(StrokeDuplicate(stroke));
  TesStroke* one = r.Get();
  TesStrokeList* list = SLCreate(1, &one);
  // Released only after the list exists: a throw in SLCreate still frees the stroke, and
  // afterwards it belongs to the list.
  r.Release();
  return list;
}

// Direction matters: the last point of a must equal the first of b exactly, with no tolerance.
int StrokesAdjoin(const TesStroke* a, const TesStroke* b) {
  if (a == nullptr || b == nullptr || a->count <= 0 || b->count <= 0) return 0;
  const FPoint& last = a->points[a->count - 1];
  const FPoint& first = b->points[0];
  return last.x == first.x && last.y == first.y ? 1 : 0;
}

// Needs at least one stroke. Fragments of 5, 4 and 3 points join into 5 + 3 + 2 = 10.
TesStroke* StrokeJoin(TesStroke* const* strokes, int16_t n) {
  // The shared points are kept once: every stroke after the first gives up its first point. Fragments
  // of one pen stroke never hold more than that stroke did, but a sum beyond the count's range is cut.
  long total = 0;
  for (long i = 0; i < n; ++i) {
    long c = strokes[i]->count > 0 ? strokes[i]->count : 0;
    total += i == 0 ? c : (c > 0 ? c - 1 : 0);
  }
  if (total > INT16_MAX) total = INT16_MAX;
  TesStroke* out = PrintStrokeOfCount(static_cast<int16_t>(total));
  long k = 0;
  for (long i = 0; i < n && k < total; ++i)
    for (long j = i == 0 ? 0 : 1; j < strokes[i]->count && k < total; ++j)
      out->points[k++] = strokes[i]->points[j];
  // The inner cuts vanish in the join, so only the outer flags carry over. Order and times stay at
  // -1.
  out->cut_before = strokes[0]->cut_before;
  out->cut_after = strokes[n - 1]->cut_after;
  StrokeCalcBounds(out);
  return out;
}

TesStrokeList* SLNew() {
  auto* list = static_cast<TesStrokeList*>(TesAllocate(sizeof(TesStrokeList)));
  std::memset(list, 0, sizeof(TesStrokeList));
  return list;
}

// Copies the pointer array but not the strokes, which must already have current bounds. Whether
// the list owns them is decided only when it is passed to SLDestroy.
TesStrokeList* SLCreate(int16_t n, TesStroke* const* strokes) {
  TesStrokeList* list = SLNew();
  if (n < 1) return list;
  TesOwnedBlock guard(list);
  list->strokes =
      static_cast<TesStroke**>(TesAllocate(static_cast<long>(n) * static_cast<long>(sizeof(TesStroke*))));
  std::memcpy(list->strokes, strokes, static_cast<size_t>(n) * sizeof(TesStroke*));
  list->count = n;
  FRect bounds{0, 0, 0, 0};
  for (long i = 0; i < n; ++i)
    OrFixedRect(&bounds, &strokes[i]->bounds);
  list->bounds = bounds;
  guard.Release();
  return list;
}

// With destroyStrokes zero only the list and its pointer array go, as needed when the strokes are
// still in use elsewhere.
void SLDestroy(TesStrokeList* list, int16_t destroyStrokes) {
  if (list == nullptr) return;
  if (destroyStrokes != 0 && list->strokes != nullptr)
    for (long i = 0; i < list->count; ++i)
      StrokeDestroy(list->strokes[i]);
  TesFree(list->strokes);
  TesFree(list);
}

// Adopts the pointer array without copying it, and leaves the previous one for the caller to deal
// with. Without bounds, every stroke's own bounds are recomputed too.
void SLSet(TesStrokeList* list, int16_t n, TesStroke** strokes, const FRect* bounds) {
  list->count = strokes != nullptr && n > 0 ? n : 0;
  list->strokes = strokes;
  if (bounds != nullptr) {
    list->bounds = *bounds;
  } else {
    SLCalcBounds(list);
  }
}

void SLCalcBounds(TesStrokeList* list) {
  FRect bounds{0, 0, 0, 0};
  for (long i = 0; i < list->count; ++i) {
    StrokeCalcBounds(list->strokes[i]);
    OrFixedRect(&bounds, &list->strokes[i]->bounds);
  }
  list->bounds = bounds;
}

void SLFindBounds(TesStrokeList* list, FRect* result) {
  if (!ValidFixedRect(&list->bounds)) SLCalcBounds(list);
  if (result != &list->bounds) *result = list->bounds;
}

// Strokes of equal order keep their sequence, so fragments that share an order are not shuffled.
void SLSort(TesStrokeList* list) {
  if (list->count < 2) return;
  PrintInsertionSort(list->strokes, list->count, [](const TesStroke* s) { return s->order; });
}

// Only neighbours in the list are compared, so fragments must already stand next to each other in
// writing order. The input keeps its strokes, and the result holds newly made ones throughout.
TesStrokeList* SLJoinFragments(TesStrokeList* list) {
  if (!ValidFixedRect(&list->bounds)) SLCalcBounds(list);
  TesStrokeList* out = SLNew();
  if (list->count < 1) {
    out->bounds = list->bounds;
    return out;
  }
  // Until it is disarmed, a throw destroys the partial list with its strokes. The count rises only
  // once a stroke is made, so it covers finished entries alone.
  struct Guard {
    TesStrokeList* list;
    ~Guard() { SLDestroy(list, 1); }
  } guard{out};
  out->strokes = static_cast<TesStroke**>(
      TesAllocate(static_cast<long>(list->count) * static_cast<long>(sizeof(TesStroke*))));
  // Joining drops only repeated points, so the bounds carry over unchanged.
  out->bounds = list->bounds;
  long i = 0;
  while (i < list->count) {
    long end = i;
    // Extends the run link by link: each fragment has to start where the one before it ended.
    while (end + 1 < list->count && StrokesAdjoin(list->strokes[end], list->strokes[end + 1]) != 0)
      ++end;
    TesStroke* made = end > i ? StrokeJoin(list->strokes + i, static_cast<int16_t>(end - i + 1))
                              : StrokeDuplicate(list->strokes[i]);
    out->strokes[out->count++] = made;
    i = end + 1;
  }
  guard.list = nullptr;
  return out;
}

void StrokeDrawAAAt(const TesStroke* stroke, RenderAA* raster, Fixed x0, Fixed y0, Fixed sx, Fixed sy) {
  if (stroke == nullptr || stroke->count <= 0 || stroke->points == nullptr || raster == nullptr) return;
  const long s = raster->log_scale;
  // Scales, then shifts, then goes to the raster's finer grid: x = 10.0 with sx 0.5, x0 1.0 and a
  // log scale of 2 gives 6.0 and then pixel 24.
  auto map = [&](const FPoint& p, long* px, long* py) {
    *px = static_cast<long>(PrintPixel(Wrap32(static_cast<int64_t>(FixedMultiply(p.x, sx)) + x0), s));
    *py = static_cast<long>(PrintPixel(Wrap32(static_cast<int64_t>(FixedMultiply(p.y, sy)) + y0), s));
  };
  long x1 = 0;
  long y1 = 0;
  map(stroke->points[0], &x1, &y1);
  // The loop below needs a second point, so a one-point stroke is passed on as a line with equal
  // ends.
  if (stroke->count == 1) {
    RenderLine(raster->bitmap, x1, y1, x1, y1);
    return;
  }
  for (long i = 1; i < stroke->count; ++i) {
    long x2 = 0;
    long y2 = 0;
    map(stroke->points[i], &x2, &y2);
    RenderLine(raster->bitmap, x1, y1, x2, y2);
    // The mapped end becomes the next start, so consecutive lines meet in exactly the same pixel.
    x1 = x2;
    y1 = y2;
  }
}

void SLDrawAAAt(const TesStrokeList* list, RenderAA* raster, Fixed x0, Fixed y0, Fixed sx, Fixed sy) {
  for (long i = 0; i < list->count; ++i)
    StrokeDrawAAAt(list->strokes[i], raster, x0, y0, sx, sy);
}
