// Stroke fragmentation: candidate runs from the point deltas, split at cusps, kept only where the
// stroke's X projection shows a single pass, then cut three quarters of the way along with enough ink
// on each side. Every block made here (deltas, runs, projection, break array, fragments) is released
// before an exception passes on. Lengths are summed in 64 bits.
#include "recognition/shapes-print/PrintFragments.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "recognition/shapes-print/PrintLists.h"
#include "recognition/shapes-print/PrintSegmentation.h"
#include "recognition/shapes-print/PrintStrokeJoining.h"
#include "recognition/shapes-print/PrintStrokes.h"

// Cuts a stroke into pieces at its probable connections. FragmentStroke copies the statistics into
// RUN, has FindStrokeFragments look for cut points and copies out the points between them. The
// search passes one list of runs through fixed steps: FindGoodRuns fills it from the point deltas,
// ProcessCusps splits runs, ProcessXProjection drops or narrows them, and DefineBreakPoints turns
// the rest into cuts. The cusp and break steps read the unit length from RUN, so it has to be set
// first; null stats keep the values already there.
int RUN[kFragmentRunStats];

namespace {

constexpr Fixed kFragCuspMinLength = 26214;  // 0.4 unit
// Rise and fall are ratios of a step's movement across the run's chord to its movement along it:
// 0.3 is about 17 degrees to one side, -0.5 about 27 to the other.
constexpr Fixed kFragCuspRise = 19660;       // 0.3
constexpr Fixed kFragCuspFall = -kFixedOne / 2;
constexpr Fixed kFragCutMinLength = 9830;  // 0.15 unit
constexpr Fixed kFragCutPlace = 3 * kFixedOne / 4;
constexpr Fixed kFragHalf = kFixedOne / 2;
constexpr int64_t kFragColumnBias = kFixedOne / 4;

// The difference of two 32-bit coordinates can need 33 bits, so callers subtract in 64 and pin the
// result to the Fixed range instead of letting it wrap.
Fixed FragClamp(int64_t v) {
  return static_cast<Fixed>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int64_t FragLength64(const StrokeDelta* deltas, long a, long b) {
  int64_t sum = 0;
  for (long k = a; k < b; ++k)
    sum += deltas[k].len;
  return sum;
}

// The column of x: eighths of a unit from the left edge, a quarter column towards the far side.
long FragColumn(const XProjection* proj, Fixed x) {
  // One column is 65536 here. The bias moves the last quarter of a column into the next: 0.09 unit
  // from the edge gives 0.72 + 0.25 = 0.97, column 0, and 0.1 unit gives 1.05, column 1.
  const int64_t eighths = 8 * (static_cast<int64_t>(x) - proj->origin);
  const int64_t biased = eighths >= 0 ? eighths + kFragColumnBias : eighths - kFragColumnBias;
  return static_cast<long>(biased >> 16);
}

long FragClampColumn(const XProjection* proj, long column) {
  return std::clamp<long>(column, 0, proj->ncols - 1);
}

// One step's columns: +1 over from .. to, gathered as differences (the stroke's steps may span many
// columns each, so the projection is built in time linear in the points and columns).
void FragCover(int64_t* differences, const XProjection* proj, long from, long to) {
  // from is one past to when a step stays in a column already counted; nothing is added then. The
  // decrement lands one past the clamped end, so the array needs ncols + 1 slots.
  if (from > to) return;
  ++differences[FragClampColumn(proj, from)];
  --differences[FragClampColumn(proj, to) + 1];
}

// The smallest cover over a range of columns, how many columns hold it and the sum of their positions.
struct FragLeast {
  uint16_t least;
  int64_t holders;
  int64_t positions;
};

FragLeast FragJoin(const FragLeast& a, const FragLeast& b) {
  if (a.least < b.least) return a;
  if (b.least < a.least) return b;
  // On a tie both sums add up, so positions / holders stays the mean column: equal covers at
  // columns 3 and 5 give 8 / 2 = 4.
  return FragLeast{a.least, a.holders + b.holders, a.positions + b.positions};
}

FragLeast FragScan(const XProjection* proj, long lo, long hi) {
  FragLeast r{proj->cover[lo], 1, lo};
  for (long c = lo + 1; c <= hi; ++c)
    r = FragJoin(r, FragLeast{proj->cover[c], 1, c});
  return r;
}

// A segment tree over the columns answering FragScan in logarithmic time.
class FragLeastTree {
 public:
  explicit FragLeastTree(const XProjection* proj) {
    // Column c sits at leaf fSize + c, and node i joins nodes 2i and 2i + 1. Leaves past the last
    // column have the highest cover and no holders, so they change no join with real columns.
    while (fSize < proj->ncols)
      fSize *= 2;
    fNodes.assign(static_cast<size_t>(2 * fSize), FragLeast{UINT16_MAX, 0, 0});
    for (long c = 0; c < proj->ncols; ++c)
      fNodes[static_cast<size_t>(fSize + c)] = FragLeast{proj->cover[c], 1, c};
    // Runs downwards so that both children are complete before their parent is joined.
    for (long i = fSize - 1; i >= 1; --i)
      fNodes[static_cast<size_t>(i)] =
          FragJoin(fNodes[static_cast<size_t>(2 * i)], fNodes[static_cast<size_t>(2 * i + 1)]);
  }
  FragLeast Query(long lo, long hi) const {
    FragLeast left{UINT16_MAX, 0, 0};
    FragLeast right{UINT16_MAX, 0, 0};
    bool anyLeft = false;
    bool anyRight = false;
    // a and b bound a half-open range of nodes, one level higher each turn. An odd a is a right
    // child whose parent reaches outside the range, so it is taken and stepped over; an odd b
    // gives up the node before it. Columns 1 to 3 of 4 start as a = 5, b = 8 and take node 5, then
    // node 3.
    for (long a = lo + fSize, b = hi + fSize + 1; a < b; a >>= 1, b >>= 1) {
      if ((a & 1) != 0) {
        left = anyLeft ? FragJoin(left, fNodes[static_cast<size_t>(a)]) : fNodes[static_cast<size_t>(a)];
        anyLeft = true;
        ++a;
      }
      if ((b & 1) != 0) {
        --b;
        right = anyRight ? FragJoin(fNodes[static_cast<size_t>(b)], right) : fNodes[static_cast<size_t>(b)];
        anyRight = true;
      }
    }
    if (!anyLeft) return right;
    if (!anyRight) return left;
    return FragJoin(left, right);
  }

 private:
  long fSize = 1;
  std::vector<FragLeast> fNodes;
};

// The per-step rule of the point cover, with the range's least cover found by query.
template <typename Query>
void FragSetPointCover(XProjection* proj, const TesStroke* s, long k, const Query& query) {
  // Expects point_cover[k - 1] to be set already, because the last branch may lower it; callers go
  // through k upwards.
  const FPoint* p = s->points;
  const long here = FragClampColumn(proj, FragColumn(proj, p[k].x));
  const long there = FragClampColumn(proj, FragColumn(proj, p[k - 1].x));
  const long lo = std::min(here, there);
  const long hi = std::max(here, there);
  if (lo == hi) {
    proj->point_cover[k] = proj->cover[here];
    return;
  }
  const FragLeast r = query(lo, hi);
  // The least cover counts only when more than half the columns hold it, and goes to the point on
  // whose side they lie. Moving right over columns 2 to 6 with covers 1 1 1 1 2, there are 4
  // holders and the mean is 14 / 4 = 3, left of lo + half = 4. Point k keeps cover 2 and point k -
  // 1 is lowered to 1 if it was higher.
  const long mean = static_cast<long>(r.positions / r.holders);
  const long half = (hi - lo + 1) / 2;
  if (r.holders <= half) {
    proj->point_cover[k] = proj->cover[here];
  } else if ((p[k].x < p[k - 1].x) == (mean < lo + half)) {
    proj->point_cover[k] = r.least;
  } else {
    proj->point_cover[k] = proj->cover[here];
    if (r.least < proj->point_cover[k - 1]) proj->point_cover[k - 1] = r.least;
  }
}

// The list's run records are released with the list, also when an exception passes.
class FragRunList {
 public:
  FragRunList() : fList(ListCreate()) {}
  ~FragRunList() { ListDestroy(fList, FSfree); }
  FragRunList(const FragRunList&) = delete;
  FragRunList& operator=(const FragRunList&) = delete;
  List* Get() const { return fList; }

 private:
  List* fList;
};

// Destroys the projection at the end of the scope unless Release was called, as CalcXProjection
// does to hand it to its caller.
class FragProjectionOwner {
 public:
  explicit FragProjectionOwner(XProjection* proj) : fProj(proj) {}
  ~FragProjectionOwner() { XProjectionDestroy(fProj); }
  FragProjectionOwner(const FragProjectionOwner&) = delete;
  FragProjectionOwner& operator=(const FragProjectionOwner&) = delete;
  void Release() { fProj = nullptr; }

 private:
  XProjection* fProj;
};

// Fragments made so far, released when an exception passes.
class FragPieces {
 public:
  // Add does not check for room, so no more than capacity pieces may be added; FragmentStroke asks
  // for one more than there are cuts.
  explicit FragPieces(long capacity)
      : fPieces(static_cast<TesStroke**>(TesAllocate(capacity * static_cast<long>(sizeof(TesStroke*))))) {}
  ~FragPieces() {
    if (fPieces == nullptr) return;
    for (long k = 0; k < fCount; ++k)
      StrokeDestroy(fPieces[k]);
    TesFree(fPieces);
  }
  FragPieces(const FragPieces&) = delete;
  FragPieces& operator=(const FragPieces&) = delete;
  void Add(TesStroke* s) { fPieces[fCount++] = s; }
  long Count() const { return fCount; }
  // The caller takes over the array and its strokes; the null left behind makes the destructor do
  // nothing.
  TesStroke** Release() {
    TesStroke** pieces = fPieces;
    fPieces = nullptr;
    return pieces;
  }

 private:
  TesStroke** fPieces;
  long fCount = 0;
};

FragmentRun* FragNewRun(long first, long last) {
  auto* run = static_cast<FragmentRun*>(TesAllocate(sizeof(FragmentRun)));
  run->first = first;
  run->last = last;
  return run;
}

}  // namespace

TesStrokeList* FragmentStroke(TesStroke* s, const int* stats) {
  if (stats != nullptr) std::memcpy(RUN, stats, sizeof(RUN));
  if (s->count < 1) return SLNew();
  StrokeBreaks breaks{0, nullptr};
  FindStrokeFragments(s, &breaks);
  TesOwnedBlock breaksOwner(breaks.breaks);
  FragPieces pieces(breaks.count + 1);
  const long last = s->count - 1;
  long from = 0;
  // Runs once more than there are breaks, for the piece up to the last point. Neighbours share the
  // cut point: 10 points cut at 3 and 6 give points 0 to 3, 3 to 6 and 6 to 9.
  for (long j = 0; j <= breaks.count; ++j) {
    const long to = j < breaks.count ? breaks.breaks[j] : last;
    pieces.Add(StrokeSubsection(s, static_cast<short>(from), static_cast<short>(to - from + 1)));
    from = to;
  }
  // Created before pieces gives up ownership, so the fragments are still released if this throws.
  TesStrokeList* list = SLNew();
  const auto count = static_cast<int16_t>(pieces.Count());
  SLSet(list, count, pieces.Release(), nullptr);
  return list;
}

void FindStrokeFragments(TesStroke* s, StrokeBreaks* out) {
  out->count = 0;
  out->breaks = nullptr;
  const long n = s->count;
  if (n < 3) return;
  StrokeDelta* deltas = CalcDeltas(s);
  TesOwnedBlock deltasOwner(deltas);
  FragRunList runs;
  FindGoodRuns(deltas, n, runs.Get());
  // Splitting comes before the projection, so each part of a split run is dropped or narrowed on
  // its own.
  ProcessCusps(runs.Get(), s, deltas);
  XProjection* proj = CalcXProjection(s);
  FragProjectionOwner projOwner(proj);
  ProcessXProjection(runs.Get(), proj);
  DefineBreakPoints(s, deltas, runs.Get(), out);
}

StrokeDelta* CalcDeltas(const TesStroke* s) {
  const long n = s->count;
  if (n < 2) return nullptr;
  auto* deltas = static_cast<StrokeDelta*>(TesAllocate((n - 1) * static_cast<long>(sizeof(StrokeDelta))));
  for (long k = 0; k + 1 < n; ++k) {
    deltas[k].dx = FragClamp(static_cast<int64_t>(s->points[k + 1].x) - s->points[k].x);
    deltas[k].dy = FragClamp(static_cast<int64_t>(s->points[k + 1].y) - s->points[k].y);
    deltas[k].len = SegmentHypot(deltas[k].dx, deltas[k].dy);
  }
  return deltas;
}

bool StrokeIsHorizontal(const TesStroke* s) {
  const int64_t w = static_cast<int64_t>(s->bounds.right) - s->bounds.left;
  const int64_t h = static_cast<int64_t>(s->bounds.bottom) - s->bounds.top;
  // The height against a quarter of the width decides: given a large enough side, 8 units by 1
  // passes and 8 by 2 does not.
  return std::max(w, h) >= SegmentMinStrokeSize() && w >= h / 4 && h < w / 4;
}

bool IsThisRunGood(Fixed dx, Fixed dy) {
  // A climbing step passes however steep, such as (3, -10); (3, 3) just passes and (3, 4) fails.
  return dx >= 0 && static_cast<int64_t>(dx) - dy >= 0;
}

Fixed FindFragmentLength(const StrokeDelta* deltas, long a, long b) {
  return FragClamp(FragLength64(deltas, a, b));
}

long FindBreakPoint(const StrokeDelta* deltas, long a, long b, Fixed target) {
  if (b <= a) return b;
  int64_t sum = 0;
  for (long k = a; k < b; ++k) {
    const int64_t before = sum;
    sum += deltas[k].len;
    if (sum >= target) {
      // Past the middle of the crossing step its far point is nearer. From a = 0 with steps of 4
      // units, target 9 lies 0.25 into step 2 and gives point 2, target 12 gives point 3. Exactly
      // half stays at k, and a step without length is not divided by.
      if (deltas[k].len > 0 && FixedDivide(FragClamp(target - before), deltas[k].len) > kFragHalf)
        return k + 1;
      return k;
    }
  }
  return b;
}

TesStroke* StrokeSubsection(const TesStroke* s, short start, short count) {
  const long n = s->count;
  // Start and count are clamped to the stroke, so a range outside it gives a shorter or empty
  // piece.
  const long first = std::clamp<long>(start, 0, n);
  const long len = std::clamp<long>(count, 0, n - first);
  TesStroke* piece = StrokeCreate(static_cast<int16_t>(len), len > 0 ? s->points + first : nullptr);
  piece->cut_before = first != 0 ? 1 : 0;
  piece->cut_after = first + len - 1 != n - 1 ? 1 : 0;
  return piece;
}

void FSfree(void* run) {
  TesFree(run);
}

void FindGoodRuns(const StrokeDelta* deltas, long n, List* list) {
  // Delta n - 2, the last, counts as good when it is looked ahead to.
  auto good = [&](long k) { return k >= n - 2 || IsThisRunGood(deltas[k].dx, deltas[k].dy); };
  FragmentRun* open = nullptr;
  for (long k = 0; k <= n - 3; ++k) {
    if (open == nullptr) {
      if (k >= 1 && good(k - 1) && good(k)) {
        // Two good deltas in a row open a run at the first one's starting point; last is
        // provisional until the run closes.
        FragmentRun* run = FragNewRun(k - 1, k - 1);
        TesOwnedBlock runOwner(run);
        ListAppendEntry(list, run);
        // From here the list owns the record; until then runOwner frees it if the append throws.
        runOwner.Release();
        open = run;
        ++k;  // scanning goes on at delta k + 1
      }
    } else if (!good(k) && !good(k + 1)) {
      // Only two bad deltas in a row close a run, at the point where the first begins; a single
      // bad one stays inside. Eight points with deltas good, good, bad, good, bad, bad, good give
      // the run 0 to 4.
      open->last = k;
      open = nullptr;
    }
  }
  if (open != nullptr) open->last = n - 1;
}

void CheckCusps(List* list, ListEntry** at, const TesStroke* s, const StrokeDelta* deltas) {
  auto* run = static_cast<FragmentRun*>((*at)->item);
  const long a = run->first;
  const long b = run->last;
  if (a < 0 || b >= s->count || b <= a) return;
  const Fixed unit = SegmentHypot(RUN[20], RUN[21]);
  if (FragLength64(deltas, a, b) < FixedMultiply(kFragCuspMinLength, unit)) return;
  const Fixed chordX = FragClamp(static_cast<int64_t>(s->points[b].x) - s->points[a].x);
  const Fixed chordY = FragClamp(static_cast<int64_t>(s->points[b].y) - s->points[a].y);
  Fixed rise = kFragCuspRise;
  Fixed fall = kFragCuspFall;
  long lastPositive = -1;
  long cusp = -1;
  // The run's first step and its last two are not examined.
  for (long k = a + 1; k < b - 2; ++k) {
    const StrokeDelta& d = deltas[k];
    const Fixed across =
        FragClamp(static_cast<int64_t>(FixedMultiply(d.dx, chordY)) - FixedMultiply(d.dy, chordX));
    const Fixed along =
        FragClamp(static_cast<int64_t>(FixedMultiply(d.dx, chordX)) + FixedMultiply(d.dy, chordY));
    // With a chord to the right and y growing downwards, a step that climbs while moving right
    // gives a positive t.
    const Fixed t = FixedDivide(across, along);
    if (t > 0) {
      if (t > rise) rise = t;
      lastPositive = k;
    } else if (t < fall) {
      fall = t;
      // A cusp needs a slope above 0.3 and later one below -0.5, and sits at the end of the last
      // positive step before the drop. Slopes 0.2, 0.6, 0.1, -0.7 at deltas 1 to 4 give point 4.
      // As fall keeps the steepest drop, only a steeper one moves the cusp on.
      if (rise > kFragCuspRise) cusp = lastPositive + 1;
    }
  }
  if (cusp >= 1) {
    FragmentRun* second = FragNewRun(cusp, b);
    TesOwnedBlock secondOwner(second);
    if (ListAddEntry(list, at, second)) secondOwner.Release();
    // Both parts hold the cusp point: the first ends on it, the second starts on it.
    run->last = cusp;
  }
}

void ProcessCusps(List* list, const TesStroke* s, const StrokeDelta* deltas) {
  // After a split, at stands on the second part, so the loop steps past it and does not split it
  // again.
  for (ListEntry* at = list->head; at != nullptr; at = at->next)
    CheckCusps(list, &at, s, deltas);
}

XProjection* CalcXProjection(const TesStroke* s) {
  const long n = s->count;
  if (n < 2) return nullptr;
  auto* proj = static_cast<XProjection*>(TesAllocate(sizeof(XProjection)));
  // Cleared before the owner takes it, so a throwing allocation below leaves null members to
  // destroy, not stray pointers.
  std::memset(proj, 0, sizeof(XProjection));
  FragProjectionOwner owner(proj);
  // FragColumn reads origin, so it is set before the columns are counted. A stroke 1 unit wide
  // ends in column 8 and gets 9 columns.
  proj->origin = s->bounds.left;
  proj->ncols = std::max<long>(FragColumn(proj, s->bounds.right) + 1, 1);
  proj->cover = static_cast<uint16_t*>(TesAllocate(proj->ncols * static_cast<long>(sizeof(uint16_t))));
  std::memset(proj->cover, 0, static_cast<size_t>(proj->ncols) * sizeof(uint16_t));
  proj->point_cover = static_cast<uint16_t*>(TesAllocate(n * static_cast<long>(sizeof(uint16_t))));
  std::memset(proj->point_cover, 0, static_cast<size_t>(n) * sizeof(uint16_t));
  const FPoint* p = s->points;
  std::vector<int64_t> differences(static_cast<size_t>(proj->ncols) + 1, 0);
  for (long k = 1; k < n; ++k) {
    const long from = FragColumn(proj, p[k - 1].x);
    const long to = FragColumn(proj, p[k].x);
    const bool prevLeft = k > 1 && p[k - 1].x < p[k - 2].x;
    const bool prevRight = k > 1 && p[k - 1].x > p[k - 2].x;
    // Points in columns 0, 3, 5 and 2 make steps over 0 to 3, 4 to 5 and, after the turn, 5 back
    // to 2 with column 5 counted again. Columns 0 and 1 end with cover 1, columns 2 to 5 with
    // cover 2.
    if (p[k].x > p[k - 1].x) {
      // A column where the previous step ended is not counted twice, unless the pen turned there.
      FragCover(differences.data(), proj, k > 1 && !prevLeft ? from + 1 : from, to);
    } else if (p[k].x < p[k - 1].x) {
      FragCover(differences.data(), proj, to, k > 1 && !prevRight ? from - 1 : from);
    } else {
      // A step without sideways movement adds one to its column, whatever the step before did.
      FragCover(differences.data(), proj, to, to);
    }
  }
  int64_t running = 0;
  for (long c = 0; c < proj->ncols; ++c) {
    running += differences[static_cast<size_t>(c)];
    proj->cover[c] = static_cast<uint16_t>(std::min<int64_t>(running, UINT16_MAX));
  }
  // Set before the loops because the step to point 1 may lower it.
  proj->point_cover[0] = proj->cover[FragClampColumn(proj, FragColumn(proj, p[0].x))];
  // Scanning each step's columns costs their sum; a tree pays off only when that is large.
  int64_t scanned = 0;
  for (long k = 1; k < n; ++k)
    scanned += std::abs(FragClampColumn(proj, FragColumn(proj, p[k].x)) -
                        FragClampColumn(proj, FragColumn(proj, p[k - 1].x)));
  // Both ways give the same covers and differ only in time. With 100 columns and 50 points,
  // scanning is used up to a sum of 450.
  if (scanned <= 4 * static_cast<int64_t>(proj->ncols) + n) {
    for (long k = 1; k < n; ++k)
      XProjectionSetPtVals(proj, s, k);
  } else {
    const FragLeastTree tree(proj);
    for (long k = 1; k < n; ++k)
      FragSetPointCover(proj, s, k, [&](long lo, long hi) { return tree.Query(lo, hi); });
  }
  owner.Release();
  return proj;
}

void XProjectionSetPtVals(XProjection* proj, const TesStroke* s, long k) {
  FragSetPointCover(proj, s, k, [&](long lo, long hi) { return FragScan(proj, lo, hi); });
}

void XProjectionDestroy(XProjection* proj) {
  if (proj == nullptr) return;
  TesFree(proj->cover);
  TesFree(proj->point_cover);
  TesFree(proj);
}

void CheckXProjection(List* list, ListEntry** at, const XProjection* proj) {
  auto* run = static_cast<FragmentRun*>((*at)->item);
  const long a = run->first;
  const long b = run->last;
  if (a > b || a < 0) {
    run->first = 0;
    run->last = 0;
    return;
  }
  uint16_t lo = UINT16_MAX;
  uint16_t hi = 0;
  for (long k = a; k <= b; ++k) {
    lo = std::min(lo, proj->point_cover[k]);
    hi = std::max(hi, proj->point_cover[k]);
  }
  // Even the least covered point is passed twice or more, so no stretch of the run can serve as a
  // connection.
  if (lo >= 2) {
    FSfree(ListRemoveEntry(list, at));
    return;
  }
  if (hi == 1) return;
  long bestFirst = 0;
  long bestLength = 0;
  long stretchFirst = -1;
  // Goes one past b to close a stretch that reaches the run's end. Covers 1 2 1 1 1 2 at points 4
  // to 9 narrow the run to 6 to 8; of equally long stretches the first is kept.
  for (long k = a; k <= b + 1; ++k) {
    if (k <= b && proj->point_cover[k] == lo) {
      if (stretchFirst < 0) stretchFirst = k;
      continue;
    }
    if (stretchFirst >= 0 && k - stretchFirst > bestLength) {
      bestFirst = stretchFirst;
      bestLength = k - stretchFirst;
    }
    stretchFirst = -1;
  }
  run->first = bestFirst;
  run->last = bestFirst + bestLength - 1;
}

void ProcessXProjection(List* list, const XProjection* proj) {
  if (proj == nullptr) return;
  ListEntry* at = list->head;
  while (at != nullptr) {
    ListEntry* before = at;
    CheckXProjection(list, &at, proj);
    // A removal has already moved at to the next entry; stepping again would skip a run.
    if (at == before) at = at->next;
  }
}

void DefineBreakPoints(const TesStroke* s, const StrokeDelta* deltas, const List* list, StrokeBreaks* out) {
  out->count = 0;
  out->breaks = nullptr;
  if (list->count < 1) return;
  out->breaks = static_cast<long*>(TesAllocate(list->count * static_cast<long>(sizeof(long))));
  const long n = s->count;
  const int64_t unit = SegmentHypot(RUN[20], RUN[21]);
  const int64_t least = FixedMultiply(kFragCutMinLength, FragClamp(unit));
  long p0 = 0;
  for (const ListEntry* e = list->head; e != nullptr; e = e->next) {
    const auto* run = static_cast<const FragmentRun*>(e->item);
    const long a = run->first;
    const long b = run->last;
    if (a < 0 || b < a || b >= n) continue;
    const Fixed target = FixedMultiply(kFragCutPlace, FindFragmentLength(deltas, a, b));
    long cut = FindBreakPoint(deltas, a, b, target);
    // after reaches to the end of the stroke and before only back to the previous accepted cut, so
    // before is the full length of the piece this cut would finish.
    int64_t after = cut < n - 1 ? FragLength64(deltas, cut, n - 1) : 0;
    int64_t before = cut > p0 ? FragLength64(deltas, p0, cut) : 0;
    if (after < least && before + after >= 2 * least && StrokeIsHorizontal(s)) {
      // Moves a late cut on a flat stroke back until enough ink follows it. With unit 1 and four
      // steps of 0.1, the cut at point 3 leaves 0.1, under 0.15, and moves to point 2 with 0.2 on
      // each side.
      while (after < least && cut > 0) {
        --cut;
        after += deltas[cut].len;
        before -= deltas[cut].len;
      }
    }
    // p0 < cut keeps the cuts ascending even when one was moved back. A refused cut leaves p0
    // alone, so the next run measures from the same place.
    if (before >= least && after >= least && p0 < cut && cut < n - 1) {
      out->breaks[out->count++] = cut;
      p0 = cut;
    }
  }
}
