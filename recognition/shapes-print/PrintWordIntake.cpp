// Stroke intake and word breaking. Every stroke is measured once (its ink), tested against the word
// reference (the running bounds, largest centroid x and writing band of the word being written) or
// against the pending stroke, and added with the probability that a word begins with it; the word end
// itself is PrintWordEnd's. A stroke is destroyed here only when the recognizer owns it or it is a
// fragment, also when an exception passes.
#include "recognition/shapes-print/PrintWordIntake.h"

#include <algorithm>

#include "recognition/framework/StrokeDomains.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintFragments.h"
#include "recognition/shapes-print/PrintSegmentation.h"
#include "recognition/shapes-print/PrintStrokeJoining.h"
#include "recognition/shapes-print/PrintStrokes.h"
#include "recognition/shapes-print/PrintWordEnd.h"
#include "recognition/shapes-print/PrintWordRecog.h"
#include "recognition/shapes-print/TessalyTrace.h"

// Turns arriving strokes into stored word members with a break score, holding back one stroke
// whenever a gap is found until its successor shows where it belongs. WordRecogAddStroke scales
// and measures a stroke, feeds the pieces of a cut one back through itself, and handles first
// strokes and forced ends; the rest goes to IntakeDecide. Storing goes through
// WordRecogAddStroke2, which ends the old word first, learns from the stroke and then counts it.
// The word reference is saved before a stroke is folded in, so that the word without its newest
// stroke can still be measured. The file-level variables carry split positions and the last right
// edge from call to call, so the order of strokes matters.
TesStroke* gXGapStroke = nullptr;
Fixed gXGapMidX = 0;
TesStroke* gPrevXGapStroke = nullptr;
Fixed gPrevXGapMidX = 0;
// The furthest right edge and centre reached so far, from which IntakeLearn measures the next gap
// and advance. They outlive a word end on purpose: after a gap decision the first stroke of the
// new word is measured against the old word.
Fixed gLastStrokeRight = 0;
Fixed gLastStrokeAdvance = 0;
uint8_t gLastStrokeWasCut = 0;

namespace {

constexpr long kIntakeStrokeLimit = kWordRecogStrokes;
constexpr Fixed kIntakeResolution = 72 * kFixedOne;
constexpr Fixed kIntakeExtentSpread = 531496;  // the nominal spread of the stroke extent
constexpr Fixed kIntakeHalf = 32768;
constexpr Fixed kIntakeTwo = 2 * kFixedOne;
constexpr Fixed kIntakeLikelyBreak = 39321;    // 0.6
constexpr Fixed kIntakeUnlikelyBreak = 26214;  // 0.4
constexpr Fixed kIntakeLearnLow = 49152;       // 0.75
constexpr Fixed kIntakeLearnHigh = 81920;      // 1.25
constexpr Fixed kIntakeOneHalf = 98304;        // 1.5

// Differences of two coordinates can leave the 32-bit range, so extents are computed in 64 bits
// and saturated here instead of wrapping to the other sign.
Fixed IntakeClamp(int64_t v) {
  return static_cast<Fixed>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

bool IntakeIsFragment(const TesStroke* s) {
  return s->cut_before != 0 || s->cut_after != 0;
}

void IntakeDestroy(const WordRecog* wr, TesStroke* s) {
  if (s == nullptr || (wr->owns_strokes == 0 && !IntakeIsFragment(s))) return;
  WordRecogForgetSplitStroke(s);
  StrokeDestroy(s);
}

// Destroys the stroke being handled when an exception passes, unless it was handed on.
struct IntakeStrokeGuard {
  // Setting `stroke` to null is the handover: it must happen once another owner will destroy the
  // stroke, or it would be destroyed twice. An early return with the guard still armed destroys an
  // owned stroke.
  const WordRecog* wr;
  TesStroke* stroke;
  ~IntakeStrokeGuard() {
    if (stroke != nullptr) IntakeDestroy(wr, stroke);
  }
};

// Refreshes the stroke's own bounds as a side effect, so it must run after any scaling. A stroke
// 40 wide and 5 high gets h1 = 6.0 and height = 41.0.
SegWordInk IntakeInk(TesStroke* s) {
  StrokeCalcBounds(s);
  FPoint c{0, 0};
  StrokeCentroid(s, &c);
  const FRect& b = s->bounds;
  const int64_t w = static_cast<int64_t>(b.right) - b.left;
  const int64_t h = static_cast<int64_t>(b.bottom) - b.top;
  return SegWordInk{b.left,
                    b.right,
                    b.top,
                    b.bottom,
                    c.x,
                    c.y,
                    IntakeClamp(h + kFixedOne),
                    IntakeClamp(std::max(w, h) + kFixedOne)};
}

// The eight slots follow the field order of SegWordInk, as the copy loop at the end of
// IntakeDecide writes them; reordering the struct breaks both. While a stroke is pending, this is
// that stroke's ink.
SegWordInk IntakeLastInk(const WordRecog* wr) {
  const Fixed* v = wr->last_ink;
  return SegWordInk{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
}

// Treats one stroke as a whole word: the writing band is simply its own top and bottom.
SegWordRef IntakeRefOf(const SegWordInk& ink, long count) {
  return SegWordRef{ink.left, ink.right,  ink.top, ink.bottom, ink.mid_x, ink.mid_y,
                    ink.h1,   ink.height, ink.top, ink.bottom, count};
}

SegWordRef IntakeWordRef(const WordRecog* wr) {
  return SegWordRef{wr->word_left, wr->word_right,  wr->word_top,    wr->word_bottom,
                    wr->word_cx,   wr->word_cy,     wr->word_h,      wr->word_ext,
                    wr->band_top,  wr->band_bottom, wr->word_strokes};
}

// The word as it stood before the last saved fold, hence one stroke fewer. The height and extent
// have no saved copy and come from the current word.
SegWordRef IntakeSavedRef(const WordRecog* wr) {
  return SegWordRef{wr->saved_left,     wr->saved_right,       wr->saved_top,       wr->saved_bottom,
                    wr->saved_cx,       wr->saved_cy,          wr->word_h,          wr->word_ext,
                    wr->saved_band_top, wr->saved_band_bottom, wr->word_strokes - 1};
}

const int* IntakeStats(const WordRecog* wr) {
  // The assertion proves the size only. The fields must also keep the slot order the gap tests
  // index by, with the character height in slot 20 and the character width in slot 21.
  static_assert(sizeof(WordRecogStats) == kSegStatsCount * sizeof(int));
  return reinterpret_cast<const int*>(&wr->stats);
}

// The geometric tests with the recognizer's size and its character height as the reference length.
using IntakeTest = long (*)(const SegWordInk*, const SegWordRef*, int, int, const int*, int*);
long IntakeRun(IntakeTest test, const WordRecog* wr, const SegWordInk& ink, const SegWordRef& ref,
               int* prob) {
  return test(&ink, &ref, wr->size, wr->stats.char_height, IntakeStats(wr), prob);
}

// The word reference becomes the ink.
void IntakeWordFromInk(WordRecog* wr, const SegWordInk& ink) {
  wr->word_left = ink.left;
  wr->word_right = ink.right;
  wr->word_top = ink.top;
  wr->word_bottom = ink.bottom;
  wr->word_cx = ink.mid_x;
  wr->word_cy = ink.mid_y;
  wr->band_top = ink.top;
  wr->band_bottom = ink.bottom;
  wr->word_h = ink.h1;
  wr->word_ext = ink.height;
}

// Folds the ink into the word reference: N + 1 strokes.
void IntakeFold(WordRecog* wr, const SegWordInk& ink) {
  wr->word_left = std::min(wr->word_left, ink.left);
  wr->word_right = std::max(wr->word_right, ink.right);
  wr->word_top = std::min(wr->word_top, ink.top);
  wr->word_bottom = std::max(wr->word_bottom, ink.bottom);
  wr->word_cx = std::max(wr->word_cx, ink.mid_x);
  // Must run before the count is raised, because WRFoldBand weighs the old band by the number of
  // strokes already in it.
  WRFoldBand(wr->word_strokes, ink.top, ink.bottom, ink.mid_y,
             IntakeClamp(static_cast<int64_t>(ink.bottom) - ink.top), &wr->band_top, &wr->band_bottom,
             &wr->word_cy);
  // Unlike the bounds, these two describe the newest stroke and not the union of the word.
  wr->word_ext = ink.height;
  wr->word_h = ink.h1;
  ++wr->word_strokes;
}

Fixed IntakeStartMean(long run) {
  return kWordRecogStartStats.runs[run].mean;
}

// Learning of the sizes and gaps a new stroke shows.
void IntakeLearn(WordRecog* wr, const TesStroke* s, const SegWordInk& ink, Fixed p) {
  WordRecogStats& st = wr->stats;
  if (s->is_dot == 0 && !IntakeIsFragment(s)) {
    // k is the divisor of the running means below: with k = 4, an old mean of 20 and a new value
    // of 28 give (3 * 20 + 28) / 4 = 22. It also counts strokes whose sample is then rejected.
    const long k = ++wr->whole_count;
    const int64_t w = static_cast<int64_t>(ink.right) - ink.left;
    const int64_t h = static_cast<int64_t>(ink.bottom) - ink.top;
    const Fixed h1 = IntakeClamp(h + kFixedOne);
    const Fixed e1 = IntakeClamp(std::max(w, h) + kFixedOne);
    // A tall stroke may be proportionally wider before its extent is rejected. With a character
    // height of 20 and width of 12, h1 = 30 gives a ratio of 1.5 and a limit of 3 * 1.5 * 12 = 54.
    const Fixed ratio = st.char_height < h1 ? FixedDivide(h1, st.char_height) : kFixedOne;
    if (w + kFixedOne < FixedMultiply(FixedMultiply(3 * kFixedOne, ratio), st.char_width))
      wr->stroke_extent = IntakeClamp(((k - 1) * static_cast<int64_t>(wr->stroke_extent) + e1) / k);
    // Strokes no higher than a quarter of the character height, such as dashes, would pull the
    // height mean down. The extent run also refuses values of twice its mean or more, so a single
    // long stroke cannot drag it away.
    if (h1 > st.char_height / 4) {
      wr->stroke_height = IntakeClamp(((k - 1) * static_cast<int64_t>(wr->stroke_height) + h1) / k);
      if (e1 < 2 * static_cast<int64_t>(st.runs[kRunStrokeExtent].mean))
        LearnRunPair(&st.runs[kRunStrokeExtent], e1, IntakeStartMean(kRunStrokeExtent), kIntakeExtentSpread,
                     kIntakeHalf, kIntakeTwo);
    }
  }
  // The distance between two pieces of one cut stroke says nothing about the writer's spacing, so
  // neither a piece nor the stroke right after one is used as a gap sample.
  if (IntakeIsFragment(s) || gLastStrokeWasCut != 0) return;
  const Fixed m = st.runs[kRunStrokeExtent].mean;
  // Overlapping ink or a stroke written back to the left gives zero, not a negative gap. With a
  // last right edge of 100, a left edge of 108 and a mean extent of 16, the gap is 8 and its ratio
  // 0.5.
  const Fixed gap = IntakeClamp(std::max<int64_t>(0, static_cast<int64_t>(ink.left) - gLastStrokeRight));
  const Fixed advance =
      IntakeClamp(std::max<int64_t>(0, static_cast<int64_t>(ink.mid_x) - gLastStrokeAdvance));
  const Fixed samples[4] = {gap, FixedDivide(gap, m), advance, FixedDivide(advance, m)};
  // The letter class of each sample, its word class, and their nominal spreads.
  struct Pair {
    long inside;
    long between;
    Fixed inside_spread;
    Fixed between_spread;
  };
  static constexpr Pair kPairs[4] = {
      {kRunGapInside, kRunGapBetween, 258867, 686161},
      {kRunGapRatioInside, kRunGapRatioBetween, 14136, 41117},
      {kRunAdvanceInside, kRunAdvanceBetween, 538050, 753664},
      {kRunAdvanceRatioInside, kRunAdvanceRatioBetween, 26175, 41549},
  };
  // Clear breaks teach the word classes and clear continuations the letter classes. A probability
  // from 0.4 to 0.6 without a gap decision teaches neither, which keeps doubtful gaps from
  // blurring the two.
  if (p > kIntakeLikelyBreak || wr->decision == kWordDecisionGap) {
    for (long j = 0; j < 4; ++j)
      RelearnRunSpread(&st.runs[kPairs[j].between], samples[j], IntakeStartMean(kPairs[j].between),
                       kPairs[j].between_spread);
  } else if (p < kIntakeUnlikelyBreak) {
    for (long j = 0; j < 4; ++j) {
      WordRun& run = st.runs[kPairs[j].inside];
      if (samples[j] > 0 && samples[j] < 2 * static_cast<int64_t>(run.mean))
        LearnRunPair(&run, samples[j], IntakeStartMean(kPairs[j].inside), kPairs[j].inside_spread,
                     kIntakeLearnLow, kIntakeLearnHigh);
    }
  }
}

// The upright end test over points first .. first + n - 1.
bool IntakeEndRunsThrough(const TesStroke* s, long first, long n, Fixed x1, Fixed x2, Fixed y) {
  if (n < 1) return false;
  FRect b{s->points[first].x, s->points[first].y, s->points[first].x, s->points[first].y};
  for (long i = first + 1; i < first + n; ++i) {
    b.left = std::min(b.left, s->points[i].x);
    b.right = std::max(b.right, s->points[i].x);
    b.top = std::min(b.top, s->points[i].y);
    b.bottom = std::max(b.bottom, s->points[i].y);
  }
  const int64_t w = static_cast<int64_t>(b.right) - b.left;
  const int64_t h = static_cast<int64_t>(b.bottom) - b.top;
  // Width must stay under a quarter of the height: an end 20 high passes at width 4 and fails at
  // width 5. The end must also reach strictly past y on both sides, so merely touching the line
  // does not count.
  const bool upright = std::max(w, h) >= SegmentTuning()->min_stroke_size && w < h / 4;
  const Fixed mid = static_cast<Fixed>((static_cast<int64_t>(b.left) + b.right) >> 1);
  return upright && b.top < y && b.bottom > y && x1 < mid && mid < x2;
}

// How many strokes of the word and the pending one end upright across the stroke's middle.
long IntakeRunThroughCount(const WordRecog* wr, const TesStroke* s) {
  const FRect& b = s->bounds;
  const Fixed midY = static_cast<Fixed>((static_cast<int64_t>(b.top) + b.bottom) / 2);
  // A stroke adds one at most, even when both its ends cross, so a single U-shaped stroke does not
  // pass for two uprights.
  long count = 0;
  const long n = std::min<long>(wr->word_strokes, wr->stroke_count);
  for (long i = 0; i < n; ++i)
    count += StrokeEndRunsThrough(wr->strokes[i], b.left, b.right, midY);
  if (wr->pending != nullptr) count += StrokeEndRunsThrough(wr->pending, b.left, b.right, midY);
  return count;
}

void IntakeAdd(WordRecog* wr, TesStroke* s, const SegWordInk& ink, long end, long breakMode, Fixed prob) {
  WordRecogAddStroke2(wr, s, ink.mid_x, 0, end, breakMode, prob);
}

// The decision for a whole stroke or a fragment, after scaling and cutting.
void IntakeDecide(WordRecog* wr, TesStroke* s, const SegWordInk& ink, long mode, long bmode) {
  TesStroke* pending = wr->pending;
  const long n = wr->word_strokes;
  int q = 0;
  bool save = true;
  const bool continuing = s->cut_before != 0;
  if (pending != nullptr) {
    // 3. A pending stroke: s decides its word.
    const SegWordInk pInk = IntakeLastInk(wr);
    int d = 0;
    // The first question is whether s fits the pending stroke taken alone. A later piece of a cut
    // stroke cannot begin a word, so it skips the test and counts as fitting.
    if (!continuing) d = static_cast<int>(IntakeRun(SegmentWord, wr, ink, IntakeRefOf(pInk, 1), &q));
    if (d != 0) {
      wr->pending = nullptr;
      // Added before the decision changes: it still reads as the gap that made this stroke
      // pending, and WordRecogAddStroke2 relies on that to learn the distance as a word gap.
      IntakeAdd(wr, pending, pInk, 1, wr->pending_break, wr->pending_prob);
      wr->decision = d;
      wr->word_strokes = 1;
      if (d == kWordDecisionGap) {
        // last_ink still holds the old pending stroke here, because it is overwritten only at the
        // end. That stroke becomes the word reference, and s takes its place as the pending one.
        WRWordFromLast(wr);
        WRSaveWord(wr);
        wr->pending = s;
        wr->pending_break = static_cast<int16_t>(bmode);
        wr->pending_prob = q;
      } else {
        IntakeAdd(wr, s, ink, 1, bmode, kFixedOne);
        IntakeWordFromInk(wr, ink);
        // Zero, because the closing IntakeFold counts s. Folding a stroke into a reference made
        // from its own ink leaves the band unchanged.
        wr->word_strokes = 0;
        WRSaveWord(wr);
        save = false;
      }
    } else {
      int r = 0;
      const long apart = IntakeRun(SegmentWord, wr, ink, IntakeWordRef(wr), &r);
      const Fixed midS = WordRecogStrokeMidX(s);
      const Fixed midP = WordRecogStrokeMidX(pending);
      wr->pending = nullptr;
      // s fits the pending stroke but not the older word, so the two begin a new word together. If
      // s lies left of the pending stroke, s takes the gap to the old word and the other scores 0;
      // otherwise the lower estimate is kept: 0.8 and 0.7 store 0.7.
      if (apart != 0) {
        if (midS < midP) {
          q = r;
          wr->pending_prob = 0;
        }
        IntakeAdd(wr, pending, pInk, 1, wr->pending_break, std::min(wr->pending_prob, static_cast<Fixed>(r)));
        WRWordFromLast(wr);
        wr->word_strokes = 1;
        wr->decision = kWordDecisionNone;
        IntakeAdd(wr, s, ink, 0, bmode, q);
      } else {
        // s fits the older word as well, so the suspected break is withdrawn and both strokes join
        // that word.
        wr->decision = kWordDecisionNone;
        bool walked = false;
        if (midS < midP) {
          wr->pending_prob = 0;
          int limit = midP;
          // A result of n means that no stored stroke lies between s and the pending one, so r,
          // measured from the whole word, is already the gap before s. Otherwise the gap is
          // measured again from just the strokes left of s.
          const long t = WRWalkBack(wr, s, n - 1, &limit, n);
          if (t == n) {
            q = r;
          } else {
            WRSegWordXGap(s, &ink, wr, &q);
          }
          walked = true;
          save = false;
        } else {
          wr->pending_prob = r;
        }
        // The pending stroke is folded first, so that the test below measures s from a word that
        // includes it.
        IntakeFold(wr, pInk);
        if (!walked) {
          q = 0;
          if (!continuing) IntakeRun(SegmentWord, wr, ink, IntakeWordRef(wr), &q);
        }
        IntakeAdd(wr, pending, pInk, 0, wr->pending_break, wr->pending_prob);
        IntakeAdd(wr, s, ink, 0, bmode, q);
      }
    }
  } else if (mode == 0) {
    // 4. Geometric breaking.
    long decision = kWordDecisionNone;
    if (!continuing) decision = IntakeRun(SegmentWordBkVt, wr, ink, IntakeWordRef(wr), &q);
    wr->decision = decision;
    if (decision == kWordDecisionNone) {
      const Fixed midS = WordRecogStrokeMidX(s);
      if (midS >= wr->last_mid_x) {
        const long held = wr->stroke_count;
        // Measures s against the word without its last stroke. If even that distance looks like a
        // letter gap, the last stroke is unlikely to begin a word, so its stored score is lowered,
        // for example from 0.5 to 0.2; it is never raised here.
        if (n >= 2 && held >= 2 &&
            WordRecogStrokeMidX(wr->strokes[held - 1]) > WordRecogStrokeMidX(wr->strokes[held - 2])) {
          int lowered = 0;
          IntakeRun(SegmentWordXGap, wr, ink, IntakeSavedRef(wr), &lowered);
          if (lowered < wr->strokes[held - 1]->gap_score) wr->strokes[held - 1]->gap_score = lowered;
        }
        if (continuing) {
          q = 0;
          IntakeAdd(wr, s, ink, 0, bmode, 0);
        } else {
          decision = IntakeRun(SegmentWordXGap, wr, ink, IntakeWordRef(wr), &q) != 0 ? kWordDecisionGap
                                                                                     : kWordDecisionNone;
          wr->decision = decision;
          if (decision == kWordDecisionNone) IntakeAdd(wr, s, ink, 0, bmode, q);
        }
      } else {
        // The stroke went back left: it cannot begin a word before the strokes right of it.
        const long held = wr->stroke_count;
        // The added 1.0 lets the last stroke itself pass the strict comparison in WRWalkBack. With
        // centres 10, 30, 50 and s at 40, the walk returns 2, n - 1, and the saved reference is
        // just what lies left of s. With s at 20 it returns 1, so the gap is measured again from
        // the strokes left of 20.
        int limit = IntakeClamp(
            static_cast<int64_t>(held > 0 ? WordRecogStrokeMidX(wr->strokes[held - 1]) : 0) + kFixedOne);
        const long t = WRWalkBack(wr, s, n - 1, &limit, n - 1);
        q = 0;
        if (n != 1) {
          IntakeRun(SegmentWordXGap, wr, ink, IntakeSavedRef(wr), &q);
          if (t != n - 1) WRSegWordXGap(s, &ink, wr, &q);
        }
        wr->decision = kWordDecisionNone;
        IntakeAdd(wr, s, ink, 0, bmode, q);
        save = false;
      }
    }
    // Break.
    if (decision == kWordDecisionGap) {
      // s is held outside the array and the word stays open until the next stroke, or a forced
      // end, settles where s belongs.
      wr->pending = s;
      wr->pending_break = static_cast<int16_t>(bmode);
      wr->pending_prob = q;
    } else if (decision == kWordDecisionBack || decision == kWordDecisionNewLine) {
      IntakeAdd(wr, s, ink, 1, bmode, q);
      IntakeWordFromInk(wr, ink);
      wr->word_strokes = 0;
    }
  } else {
    // 5. No geometric breaking; a stroke written left of everything still marks a break.
    wr->decision = kWordDecisionNone;
    q = 0;
    if (WordRecogStrokeMidX(s) < wr->last_mid_x && n >= 1) {
      q = WRWalkBack(wr, s, n - 1, nullptr, n - 1) == 0 ? kFixedOne : 0;
      save = false;
    }
    IntakeAdd(wr, s, ink, 0, bmode, q);
  }
  // Finish.
  for (long i = 0; i < 8; ++i)
    wr->last_ink[i] = (&ink.left)[i];
  wr->last_mid_x = WordRecogStrokeMidX(s);
  // A pending stroke is not yet a member, so the reference stays as it was; its ink was kept just
  // above for the next call.
  if (wr->pending == s) return;
  // Saving must come before folding, or the saved reference would already contain s.
  if (save) WRSaveWord(wr);
  IntakeFold(wr, ink);
  wr->pending = nullptr;
}

}  // namespace

// The split strokes are recognised by address. Without this call, a new stroke allocated at a
// freed address would inherit the centre of the old one.
void WordRecogForgetSplitStroke(const TesStroke* stroke) {
  if (stroke == nullptr) return;
  if (gXGapStroke == stroke) {
    gXGapStroke = nullptr;
    gXGapMidX = 0;
  }
  if (gPrevXGapStroke == stroke) {
    gPrevXGapStroke = nullptr;
    gPrevXGapMidX = 0;
  }
}

// A piece of a cut stroke answers with the centre of the uncut stroke, so left and right
// comparisons see the stroke as written. This covers the newest piece of the last two cut strokes;
// others give their own centre. s must not be null.
Fixed WordRecogStrokeMidX(const TesStroke* s) {
  if (s == gXGapStroke && s != nullptr) return gXGapMidX;
  if (s == gPrevXGapStroke && s != nullptr) return gPrevXGapMidX;
  return s->mid_x;
}

// A null s ends the word. Mode 0 lets the geometric tests break words, 1 leaves them out, and 2 or
// more ends the word before s.
void WordRecogAddStroke(WordRecog* wr, TesStroke* s, long mode, long bmode) {
  IntakeStrokeGuard guard{wr, s};
  if (wr->suspended != 0 || wr->strokes == nullptr) WordRecogResume(wr);
  if (wr->strokes == nullptr) return;  // a record without buffers holds no word
  SegOnly = wr->classify_mode;
  if (s != nullptr) {
    // A word never holds more strokes than its array: a full word is ended before the next.
    const long room = kIntakeStrokeLimit - (wr->pending != nullptr ? 1 : 0);
    // A pending stroke will need a slot too, so one fewer is free while it waits. The nested call
    // with a null stroke stores it and ends the word, and s then starts afresh.
    if (wr->stroke_count >= room || wr->word_strokes >= room)
      WordRecogAddStroke(wr, nullptr, mode != 0 ? 2 : 0, bmode != 0 ? 2 : 0);
    // Pieces come from a stroke that was already scaled; scaling them again would shrink or grow
    // them twice. A resolution of 144 gives a factor of 72 / 144 = 0.5.
    if (!IntakeIsFragment(s)) {
      if (wr->res_x >= 1 && wr->res_y >= 1 && !(wr->res_x == 72 && wr->res_y == 72)) {
        StrokeScale(s, FixedDivide(kIntakeResolution, static_cast<Fixed>(wr->res_x) << 16),
                    FixedDivide(kIntakeResolution, static_cast<Fixed>(wr->res_y) << 16));
      } else if (wr->x_scale != kFixedOne) {
        StrokeScale(s, wr->x_scale, wr->x_scale);
      }
    }
  }
  SegWordInk ink{};
  if (s != nullptr) ink = IntakeInk(s);
  if (s != nullptr && !IntakeIsFragment(s) && FragmentLigatures != 0 &&
      WordRecogStrokeNeedsFragmenting(wr, s) != 0) {
    TesStrokeList* list = FragmentStroke(s, IntakeStats(wr));
    struct ListGuard {
      TesStrokeList* list;
      ~ListGuard() { SLDestroy(list, 1); }
    } listGuard{list};
    if (list != nullptr && list->count > 1) {
      // The older split must be moved aside before its centre is overwritten, and s->mid_x must be
      // read before s is destroyed.
      gPrevXGapStroke = gXGapStroke;
      gPrevXGapMidX = gXGapStroke != nullptr ? gXGapMidX : 0;
      gXGapMidX = s->mid_x;
      IntakeDestroy(wr, s);
      guard.stroke = nullptr;
      for (long i = 0; i < list->count; ++i) {
        TesStroke* fragment = list->strokes[i];
        // The slot is cleared because the call below takes the piece over; the list guard then
        // destroys just the pieces not yet handed on.
        list->strokes[i] = nullptr;
        gXGapStroke = fragment;
        // Only the first piece may force a word end: for three pieces mode 2 becomes 2, 1, 1.
        // Otherwise the stroke would be split over several words.
        WordRecogAddStroke(wr, fragment, i > 0 && mode == 2 ? 1 : mode, i > 0 && bmode == 2 ? 1 : bmode);
      }
      return;
    }
  }
  if (wr->word_strokes == 0) {
    // 1. The first stroke since the last word end or reset.
    guard.stroke = nullptr;
    WordRecogSaveRun(wr);
    wr->decision = kWordDecisionNone;
    if (s == nullptr) return;
    IntakeAdd(wr, s, ink, 0, bmode, 0);
    IntakeWordFromInk(wr, ink);
    wr->last_mid_x = WordRecogStrokeMidX(s);
    wr->word_strokes = 1;
    return;
  }
  if (s == nullptr || mode >= 2) {
    // 2. The word ends here; a pending stroke becomes a word of its own.
    guard.stroke = nullptr;
    TesStroke* pending = wr->pending;
    wr->pending = nullptr;
    if (pending != nullptr) {
      IntakeStrokeGuard pendingGuard{wr, pending};
      const SegWordInk pInk = IntakeLastInk(wr);
      pendingGuard.stroke = nullptr;
      // Stored before the decision becomes forced, so that its distance is still learned as the
      // word gap that was found.
      IntakeAdd(wr, pending, pInk, 1, wr->pending_break, wr->pending_prob);
    }
    wr->decision = kWordDecisionForced;
    WordRecogAddStroke2(wr, s, ink.mid_x, 0, 2, bmode, kFixedOne);
    if (s != nullptr) {
      IntakeWordFromInk(wr, ink);
      wr->last_mid_x = WordRecogStrokeMidX(s);
      wr->decision = kWordDecisionNone;
      wr->word_strokes = 1;
    } else {
      wr->word_strokes = 0;
    }
    return;
  }
  guard.stroke = nullptr;
  IntakeDecide(wr, s, ink, mode, bmode);
}

void WordRecogAddStroke2(WordRecog* wr, TesStroke* s, Fixed cx, int, long end, long bmode, Fixed prob) {
  // The old word ends before s is stored, so s lands in the next word. With a null s this is all
  // that happens.
  if (end != 0) WordRecogWordEnd(wr, bmode);
  if (s == nullptr) return;
  if (wr->strokes == nullptr || wr->stroke_count >= kWordRecogStrokes) {
    IntakeDestroy(wr, s);
    return;
  }
  IntakeStrokeGuard guard{wr, s};
  SegmentStrokeData(s, static_cast<unsigned char>(bmode), static_cast<short>(wr->stroke_count), prob);
  TraceTessaly("tessaly: stroke %d x %.1f..%.1f, decision %ld, break %.3f%s\n", wr->stroke_count,
               s->bounds.left / 65536.0, s->bounds.right / 65536.0, static_cast<long>(wr->decision),
               prob / 65536.0, IntakeIsFragment(s) ? ", a fragment" : "");
  wr->strokes[wr->stroke_count] = s;
  // Without a gap decision the first stroke is measured from itself, so its gap and advance are 0.
  // After one, the old edge stays: a previous right edge of 100 and a left edge of 130 are learned
  // as a gap of 30.
  if (wr->stroke_count == 0 && wr->decision != kWordDecisionGap) {
    gLastStrokeRight = s->bounds.left;
    gLastStrokeAdvance = cx;
    gLastStrokeWasCut = 0;
    wr->decision = kWordDecisionNone;
  }
  SegWordInk ink = IntakeInk(s);
  ink.mid_x = cx;
  IntakeLearn(wr, s, ink, prob);
  // Updated after learning, which needs the old edges. The maximum keeps a stroke written back to
  // the left from widening the next gap.
  gLastStrokeRight = std::max(gLastStrokeRight, s->bounds.right);
  gLastStrokeAdvance = std::max(gLastStrokeAdvance, cx);
  gLastStrokeWasCut = IntakeIsFragment(s) ? 1 : 0;
  // The slot belongs to the word only from here on. If something above throws, the count has not
  // grown and the guard still disposes of the stroke.
  ++wr->stroke_count;
  guard.stroke = nullptr;
}

// Returns 2 for upright, 1 for flat and 0 for small or other strokes. 5 wide and 24 high is
// upright, since 5 < 6; a flat one must also be lower than a quarter of the writing size.
long WordRecogStrokeType(const WordRecog* wr, const TesStroke* s) {
  const int64_t w = static_cast<int64_t>(s->bounds.right) - s->bounds.left;
  const int64_t h = static_cast<int64_t>(s->bounds.bottom) - s->bounds.top;
  if (std::max(w, h) < SegmentTuning()->min_stroke_size) return 0;
  if (w < h / 4) return 2;
  if (h < w / 4 && h < wr->size / 4) return 1;
  return 0;
}

long WordRecogIsStrokeTooWide(const WordRecog* wr, const TesStroke* s, Fixed factor) {
  Fixed tallest = wr->stats.char_height;
  if (wr->stroke_count > 0 && wr->strokes != nullptr)
    tallest = WordRecogDetermineMaxHeight(const_cast<WordRecog*>(wr));
  // A quarter of this sum is a height estimate with one part tallest and three parts mean stroke
  // height. Tallest 48 and mean 24 give 120 / 4 = 30; against a character height of 20 the limit
  // grows by 1.5, and smaller estimates do not reduce it.
  const Fixed t = IntakeClamp(static_cast<int64_t>(tallest) + 3 * static_cast<int64_t>(wr->stroke_height));
  const Fixed ratio = wr->stats.char_height < t / 4 ? FixedDivide(t / 4, wr->stats.char_height) : kFixedOne;
  const int64_t w = static_cast<int64_t>(s->bounds.right) - s->bounds.left;
  return w + kFixedOne >= FixedMultiply(FixedMultiply(factor, ratio), wr->stats.char_width) &&
                 !IntakeIsFragment(s)
             ? 1
             : 0;
}

// Follows the classes of WordRecogStrokeType once the width test has passed: upright strokes stay
// whole, small or other ones are cut, and flat ones depend on what they cross.
long WordRecogStrokeNeedsFragmenting(const WordRecog* wr, const TesStroke* s) {
  if (WordRecogIsStrokeTooWide(wr, s, kMinFragmentWidthMultiple) == 0) return 0;
  const int64_t w = static_cast<int64_t>(s->bounds.right) - s->bounds.left;
  const int64_t h = static_cast<int64_t>(s->bounds.bottom) - s->bounds.top;
  if (std::max(w, h) < SegmentTuning()->min_stroke_size) return 1;
  if (w < h / 4) return 0;
  if (h >= w / 4 || h >= wr->size / 4) return 1;
  // A flat stroke is a crossbar worth cutting only where it crosses two upright strokes.
  return IntakeRunThroughCount(wr, s) >= 2 ? 1 : 0;
}

long WordRecogStrokeIntersectsTwoVerticalStrokes(const WordRecog* wr, const TesStroke* s) {
  return IntakeRunThroughCount(wr, s) > 1 ? 1 : 0;
}

long StrokeEndRunsThrough(const TesStroke* s, Fixed x1, Fixed x2, Fixed y) {
  if (s == nullptr || s->points == nullptr || s->count < 1) return 0;
  const long n = s->count;
  // Each end covers about two thirds of the points, so the two overlap: 10 points give k = 7,
  // tested as 0 to 6 and 3 to 9.
  const long k = (2 * n + 1) / 3;
  if (IntakeEndRunsThrough(s, 0, k, x1, x2, y)) return 1;
  return IntakeEndRunsThrough(s, n - k, k, x1, x2, y) ? 1 : 0;
}

// Walks left from `start` over the strokes whose centre lies right of s and clears their scores,
// since s now stands before them. A piece that continues in another piece is passed over too,
// wherever it lies. With a limit the result is the leftmost stroke found below it, else the lowest
// index reached.
long WRWalkBack(WordRecog* wr, const TesStroke* s, long start, int* limit, long fallback) {
  const Fixed m = WordRecogStrokeMidX(s);
  long result = fallback;
  for (long i = std::min<long>(start, wr->stroke_count - 1); i >= 0; --i) {
    TesStroke* t = wr->strokes[i];
    const Fixed mid = WordRecogStrokeMidX(t);
    if (mid <= m && t->cut_after == 0) break;
    t->gap_score = 0;
    if (limit != nullptr) {
      if (mid < *limit) {
        *limit = mid;
        result = i;
      }
    } else {
      result = i;
    }
  }
  return result;
}

long WRSegWordXGap(const TesStroke* s, const SegWordInk* ink, WordRecog* wr, int* prob) {
  const Fixed m = WordRecogStrokeMidX(s);
  const long n = std::min<long>(wr->word_strokes, wr->stroke_count);
  if (n < 1) {
    *prob = kFixedOne;
    return 1;
  }
  const TesStroke* first = wr->strokes[0];
  FPoint c{0, 0};
  StrokeCentroid(first, &c);
  FRect bounds = first->bounds;
  Fixed cx = c.x;
  int bandCentre = c.y;
  int bandTop = first->bounds.top;
  int bandBottom = first->bounds.bottom;
  const TesStroke* best = nullptr;
  for (long k = 0; k < n; ++k) {
    const TesStroke* t = wr->strokes[k];
    if (WordRecogStrokeMidX(t) >= m) continue;
    // The nearest stroke on the left stands in for the newest stroke of the word: its height and
    // extent fill the reference, as IntakeFold does in ordinary writing order.
    if (best == nullptr || WordRecogStrokeMidX(t) > WordRecogStrokeMidX(best)) best = t;
    OrFixedRect(&bounds, &t->bounds);
    StrokeCentroid(t, &c);
    cx = std::max(cx, c.x);
    WRFoldBand(k, t->bounds.top, t->bounds.bottom, c.y,
               IntakeClamp(static_cast<int64_t>(t->bounds.bottom) - t->bounds.top), &bandTop, &bandBottom,
               &bandCentre);
  }
  if (best == nullptr) {
    *prob = kFixedOne;
    return 1;
  }
  const int64_t bw = static_cast<int64_t>(best->bounds.right) - best->bounds.left;
  const int64_t bh = static_cast<int64_t>(best->bounds.bottom) - best->bounds.top;
  const SegWordRef ref{bounds.left,
                       bounds.right,
                       bounds.top,
                       bounds.bottom,
                       cx,
                       bandCentre,
                       IntakeClamp(bh + kFixedOne),
                       IntakeClamp(std::max(bw, bh) + kFixedOne),
                       bandTop,
                       bandBottom,
                       n};
  return IntakeRun(SegmentWordXGap, wr, *ink, ref, prob);
}

void WRFoldBand(long n, Fixed top, Fixed bottom, Fixed cy, Fixed h, int* bt, int* bb, int* bc) {
  const int64_t oldTop = *bt;
  const int64_t oldBottom = *bb;
  const int64_t oldCentre = *bc;
  const Fixed quarter = IntakeClamp((oldBottom - oldTop) >> 2);
  // The new stroke weighs as much as the whole band for the first four strokes, then less: with n
  // = 8 it counts 4 parts in 12. The band thus settles but can still follow a drifting line.
  const int64_t w = std::min<long>(std::max<long>(n, 1), 4);
  const Fixed tol = std::max(FixedMultiply(kIntakeOneHalf, SegmentTuning()->min_stroke_size), quarter);
  // Small marks move only the edge they lie near. With a band of 100 to 140, centre 120 and n = 4,
  // a dot from 130 to 134 with centre 132 leaves the top, as 130 > 110, moves the bottom to (4 *
  // 134 + 4 * 140) / 8 = 137, and leaves the centre, as 12 > 10.
  const bool small = tol > h;
  const int64_t sum = w + n;
  if (!(small && top > oldCentre - quarter))
    *bt = IntakeClamp((w * top + n * std::min(oldCentre, oldTop)) / sum);
  if (!(small && bottom < oldCentre + quarter))
    *bb = IntakeClamp((w * bottom + n * std::max(oldCentre, oldBottom)) / sum);
  const int64_t off = cy - oldCentre;
  if (!(small && (off > quarter || -off > quarter))) *bc = IntakeClamp((w * cy + n * oldCentre) / sum);
}

void WRWordFromLast(WordRecog* wr) {
  IntakeWordFromInk(wr, IntakeLastInk(wr));
}

void WRSaveWord(WordRecog* wr) {
  wr->saved_left = wr->word_left;
  wr->saved_right = wr->word_right;
  wr->saved_top = wr->word_top;
  wr->saved_bottom = wr->word_bottom;
  wr->saved_cx = wr->word_cx;
  wr->saved_cy = wr->word_cy;
  wr->saved_band_top = wr->band_top;
  wr->saved_band_bottom = wr->band_bottom;
}
