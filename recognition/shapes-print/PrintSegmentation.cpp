// Segment hypotheses: the incremental window over a word's strokes, the emission order that the
// search's predecessor rule rests on, and each segment's own stroke list, bounds and flags. The state
// machine is driven one stroke at a time; every emission of segments starting at a stroke happens in
// one go, so the segments of one first stroke are consecutive and numbered back 1, 2, ... in order.
#include "recognition/shapes-print/PrintSegmentation.h"

#include <algorithm>
#include <cstring>

#include "recognition/framework/StrokeDomains.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintStrokeJoining.h"
#include "recognition/shapes-print/PrintStrokes.h"

SegState* gSegState = nullptr;

namespace {

// The reference character size, 18.85 units.
constexpr Fixed kSegRefCharSize = 1235353;
constexpr Fixed kSegHalfUnit = 32767;
constexpr Fixed kSegLimitScale = 5 * kFixedOne / 2;
constexpr Fixed kSegJoinLimitMin = 2 * kFixedOne;
constexpr Fixed kSegOverlapKeepsWindow = 32767;

enum class SegEmitMode { kFirstOnly, kAllFirsts };

Fixed SegClamp(int64_t v) {
  return static_cast<Fixed>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

bool SegEndsGroup(uint16_t joinType) {
  return joinType == kSegAlone || joinType == kSegGroupLast;
}

bool SegInsideGroup(uint16_t joinType) {
  return joinType == kSegGroupInside || joinType == kSegGroupLast;
}

long SegLongestRun() {
  return FragmentLigatures != 0 ? kSegLongestFragmented : kSegLongestWhole;
}

// Releases the segments out[0 .. count - 1] when an exception passes an emission.
class SegEmittedGuard {
 public:
  SegEmittedGuard(SegState* state, TesSegment** out) : fState(state), fOut(out) {}
  ~SegEmittedGuard() {
    if (fOut == nullptr) return;
    for (long k = 0; k < fState->count; ++k) {
      SegmentDestroy(fOut[k]);
      fOut[k] = nullptr;
    }
    fState->count = 0;
  }
  SegEmittedGuard(const SegEmittedGuard&) = delete;
  SegEmittedGuard& operator=(const SegEmittedGuard&) = delete;
  void Dismiss() { fOut = nullptr; }

 private:
  SegState* fState;
  TesSegment** fOut;
};

// Emits the segments that start at the window's first stroke (first-only) or at every stroke from it
// to end (all-firsts), each reaching at most end. kind is the seg_kind of the step's stroke: any
// nonzero kind emits only the whole window, once.
void SegEmitWindow(SegState* st, TesStroke* const* strokes, TesSegment** out, void* ctx, SegEmitMode mode,
                   uint8_t kind) {
  const long lastFirst = mode == SegEmitMode::kFirstOnly ? st->start : st->end;
  bool inGroup = false;
  for (long f = st->start; f <= lastFirst; ++f) {
    const uint16_t type = strokes[f]->join_type;
    const bool begins = type == kSegAlone || (type == kSegGroupFirst && !inGroup);
    if (type == kSegGroupFirst && !inGroup && kind == 0) inGroup = true;
    if (kind == 0) {
      if (begins) {
        long skipped = 0;
        for (long len = 1; len <= st->end - f + 1; ++len) {
          if (SegEndsGroup(strokes[f + len - 1]->join_type)) {
            SegEmit(st, strokes, f, len, skipped, out, ctx);
          } else {
            ++skipped;
          }
        }
      }
    } else if (f == st->start) {
      // The whole window, ranked first among the segments of its first stroke.
      const long len = st->end - st->start + 1;
      SegEmit(st, strokes, st->start, len, len - 1, out, ctx);
    }
    if (type == kSegGroupLast) inGroup = false;
    strokes[f]->seg_mark = static_cast<uint16_t>(st->count - 1);
  }
}

void SegResetWindowRect(SegState* st, TesStroke* const* strokes, long i) {
  const long last = i <= st->start ? st->start : i - 1;
  st->rect = strokes[st->start]->bounds;
  st->dots = strokes[st->start]->is_dot;
  for (long k = st->start + 1; k <= last; ++k) {
    OrFixedRect(&st->rect, &strokes[k]->bounds);
    st->dots |= strokes[k]->is_dot;
  }
  st->rect_start = st->start;
  st->prev_aspect = 0;
  st->aspect = SegmentAspect(&st->rect);
}

// The nearest stroke from `from` down to the window's start that ends a group, or -1.
long SegFindGroupEnd(const SegState* st, TesStroke* const* strokes, long from) {
  for (long k = from; k >= st->start; --k)
    if (SegEndsGroup(strokes[k]->join_type)) return k;
  return -1;
}

// The window's new first stroke must not lie inside a group: it moves on to the next stroke that may
// begin one, or past end, repairing that stroke's type.
void SegRepairStart(SegState* st, TesStroke* const* strokes, long i, long n) {
  if (st->start >= n || !SegInsideGroup(strokes[st->start]->join_type)) return;
  long k = st->start;
  while (k < i && SegInsideGroup(strokes[k]->join_type)) {
    if (k <= st->end) strokes[k]->seg_mark = static_cast<uint16_t>(st->count - 1);
    ++k;
  }
  if (k < i) {
    st->start = k;
    return;
  }
  st->start = st->end + 1;
  if (st->start < n) {
    const bool continues = st->start + 1 < n && SegInsideGroup(strokes[st->start + 1]->join_type);
    strokes[st->start]->join_type = continues ? kSegGroupFirst : kSegAlone;
  }
}

}  // namespace

long SegmentChars(short n, TesStroke** strokes, Fixed ref_size, TesSegment** out, unsigned char simple,
                  void* ctx) {
  if (n < 1) return 0;
  const TesCIBlock* ci = SegmentTuning();
  auto* breaks = static_cast<short*>(TesAllocate(static_cast<long>(n) * static_cast<long>(sizeof(short))));
  TesOwnedBlock breaksOwner(breaks);
  const Fixed v =
      std::max(SegClamp((static_cast<int64_t>(ci->min_stroke_size) + kSegRefCharSize) / 2), ref_size);
  const Fixed gapLimit = std::max(
      std::min(
          FixedMultiply(FixedMultiply(ci->gap_dist_ratio, kSegRefCharSize) + kSegHalfUnit, kSegLimitScale),
          SegClamp(static_cast<int64_t>(FixedMultiply(ci->gap_dist_ratio, v)) + kSegHalfUnit)),
      ci->gap_dist_min);
  const Fixed joinLimit = std::max(
      std::min(
          FixedMultiply(FixedMultiply(ci->join_dist_ratio, kSegRefCharSize) + kSegHalfUnit, kSegLimitScale),
          SegClamp(static_cast<int64_t>(FixedMultiply(ci->join_dist_ratio, v)) + kSegHalfUnit)),
      kSegJoinLimitMin);
  short nbreaks = 0;
  for (short i = 0; i < n; ++i)
    SegmentStroke(i, n, strokes, gapLimit, joinLimit, simple, breaks, &nbreaks);
  for (short i = 0; i < n; ++i)
    SegmentMakeSegments(i, n, strokes, breaks, nbreaks, out, 0, simple, ctx);
  return SegmentMakeSegments(static_cast<short>(n - 1), n, strokes, breaks, nbreaks, out, 1, simple, ctx);
}

long SegmentMakeSegments(short i, short n, TesStroke* const* strokes, const short* breaks, short nbreaks,
                         TesSegment** out, long final, unsigned char simple, void* ctx) {
  if (i < 0) return 0;
  if (gSegState == nullptr) {
    gSegState = static_cast<SegState*>(TesAllocate(sizeof(SegState)));
    std::memset(gSegState, 0, sizeof(SegState));
  }
  SegState* st = gSegState;
  if (i == 0 && !final) {
    st->start = 0;
    st->rect_start = -1;
    st->end = -1;
    st->prev_end = -1;
    st->next_break = 0;
    st->count = 0;
  }
  if (final) {
    st->end = i;
    if (st->start <= st->end)
      SegEmitWindow(st, strokes, out, ctx, SegEmitMode::kAllFirsts, strokes[i]->seg_kind);
    st->start = st->end + 1;
    st->prev_end = st->end;
    return st->count;
  }
  // The window start .. i: its bounds, dots and aspect before and after stroke i joins it.
  if (st->rect_start < st->start || i == 0) SegResetWindowRect(st, strokes, i);
  if (st->start < i) {
    OrFixedRect(&st->rect, &strokes[i]->bounds);
    st->dots |= strokes[i]->is_dot;
    st->prev_aspect = st->aspect;
    st->aspect = SegmentAspect(&st->rect);
  }
  st->end = st->prev_end;
  TesStroke* s = strokes[i];
  const uint8_t kind = s->seg_kind;
  // A boundary-list entry is consumed at its stroke whatever the stroke's break mode: an entry left
  // behind at a stroke with a break mode would hold back every later boundary of the word.
  const bool listed = st->next_break < nbreaks && breaks[st->next_break] == i;
  if (listed) ++st->next_break;
  const bool forced = kind > 1 || (listed && !simple && kind == 0);
  if (forced) {
    st->end = i - 1;
    if (st->start <= st->end) SegEmitWindow(st, strokes, out, ctx, SegEmitMode::kAllFirsts, kind);
    st->start = st->end + 1;
  } else {
    const TesCIBlock* ci = SegmentTuning();
    bool emitted = false;
    if (!simple && kind == 0 && st->end + 1 < i) {
      const bool narrow = st->aspect <= ci->aspect_limit && (st->aspect <= ci->aspect_dot_limit || st->dots);
      const bool keeps =
          st->aspect <= st->prev_aspect || s->overlap > kSegOverlapKeepsWindow || s->cut_before;
      if (!narrow && !keeps) {
        long end = -1;
        if (s->join_type == kSegAlone || s->join_type == kSegGroupFirst) {
          end = i - 1;
        } else {
          const long found = SegFindGroupEnd(st, strokes, i - 2);
          if (found > st->prev_end) end = found;
        }
        if (end >= 0) {
          st->end = end;
          SegEmitWindow(st, strokes, out, ctx, SegEmitMode::kFirstOnly, kind);
          ++st->start;
          emitted = true;
        }
      }
    }
    if (!emitted) {
      if (i - st->start + 1 <= SegLongestRun()) return st->count;
      // The window is too long: the segments of its first stroke are emitted now.
      if (s->join_type == kSegGroupInside || s->join_type == kSegGroupLast) {
        st->end = SegFindGroupEnd(st, strokes, i - 2);
        if (st->end < 0) {
          st->end = i - 1;
          strokes[i - 1]->join_type = kSegGroupLast;
          s->join_type = s->join_type == kSegGroupLast ? kSegAlone : kSegGroupFirst;
        }
      } else {
        st->end = i - 1;
      }
      SegEmitWindow(st, strokes, out, ctx, SegEmitMode::kFirstOnly, kind);
      ++st->start;
    }
  }
  SegRepairStart(st, strokes, i, n);
  st->prev_end = st->end;
  return st->count;
}

void SegEmit(SegState* state, TesStroke* const* strokes, long first, long len, long skipped, TesSegment** out,
             void*) {
  if (state->count >= kSegMaxSegments) return;
  SegEmittedGuard guard(state, out);
  TesSegment* seg = SegmentCreate();
  out[state->count] = seg;
  ++state->count;
  seg->first = static_cast<int16_t>(first);
  seg->nstrokes = static_cast<int16_t>(len);
  seg->back = static_cast<int16_t>(len - skipped);
  seg->word_break = strokes[first]->gap_score;
  SegmentSetStrokes(seg, static_cast<short>(len), strokes + first);
  SegmentBoundsDotsEtc(seg);
  SegmentSetStrokeOverlaps(seg, state->count >= 2 ? out[state->count - 2] : nullptr);
  guard.Dismiss();
}

void SegmentInit(TesSegment* seg) {
  seg->first = -1;
  seg->nstrokes = 0;
  seg->key = -1;
  seg->back = -1;
  seg->strokes = nullptr;
  seg->bounds = FRect{0, 0, 0, 0};
  seg->has_dot = 0;
  seg->min_extent = 0;
  seg->stroke_flags[0] = 0;
  seg->stroke_flags[1] = 0;
  seg->word_break = 0;
}

TesSegment* SegmentCreate() {
  auto* seg = static_cast<TesSegment*>(TesAllocate(sizeof(TesSegment)));
  SegmentInit(seg);
  return seg;
}

void SegmentDestroy(TesSegment* seg) {
  if (seg == nullptr) return;
  if (seg->strokes != nullptr) SLDestroy(seg->strokes, 1);
  TesFree(seg);
}

void SegmentSetStrokes(TesSegment* seg, short n, TesStroke* const* strokes) {
  TesStrokeList* sorted = SLCreate(n, strokes);
  struct SortedOwner {
    TesStrokeList* list;
    ~SortedOwner() { SLDestroy(list, 0); }
  } owner{sorted};
  SLSort(sorted);
  TesStrokeList* joined = SLJoinFragments(sorted);
  if (seg->strokes != nullptr) SLDestroy(seg->strokes, 1);
  seg->strokes = joined;
}

void SegmentBoundsDotsEtc(TesSegment* seg) {
  const TesStrokeList* list = seg->strokes;
  if (seg->nstrokes < 1 || list == nullptr || list->count < 1) return;
  seg->bounds = list->strokes[0]->bounds;
  seg->has_dot = 0;
  seg->stroke_flags[0] = 0;
  seg->stroke_flags[1] = 0;
  int64_t minExtent = INT64_MAX;
  for (long k = 0; k < list->count; ++k) {
    const TesStroke* s = list->strokes[k];
    if (k > 0) OrFixedRect(&seg->bounds, &s->bounds);
    if (SegmentDot(&s->bounds)) seg->has_dot = 1;
    const int64_t w = static_cast<int64_t>(s->bounds.right) - s->bounds.left;
    const int64_t h = static_cast<int64_t>(s->bounds.bottom) - s->bounds.top;
    minExtent = std::min(minExtent, std::max(w, h));
    seg->stroke_flags[0] |= s->cut_before;
    seg->stroke_flags[1] |= s->cut_after;
  }
  seg->min_extent = SegClamp(minExtent);
}

void SegmentStrokeData(TesStroke* s, unsigned char kind, short index, Fixed gap) {
  StrokeCalcBounds(s);
  s->is_dot = SegmentDot(&s->bounds) ? 1 : 0;
  s->seg_kind = kind;
  s->order = index;
  s->gap_score = gap;
}

bool SegmentDot(const FRect* r) {
  return SegmentDot2(r->left, r->top, r->right, r->bottom);
}

bool SegmentDot2(Fixed left, Fixed top, Fixed right, Fixed bottom) {
  const int64_t size = SegmentMinStrokeSize();
  return static_cast<int64_t>(right) - left < size && static_cast<int64_t>(bottom) - top < size;
}

Fixed SegmentAspect(const FRect* r) {
  return FixedDivide(SegClamp(static_cast<int64_t>(r->right) - r->left + kFixedOne),
                     SegClamp(static_cast<int64_t>(r->bottom) - r->top + kFixedOne));
}

Fixed SegmentMinStrokeSize() {
  return SegmentTuning()->min_stroke_size;
}

void SegmentQuiesce() {
  TesFree(gSegState);
  gSegState = nullptr;
}
