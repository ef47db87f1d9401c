// The end of a printed word: line measures, ordering, segmentation, per-segment classification in the
// word's context, and the word search, whose choices leave through WordRecogEndWord. The held strokes
// and segments are released at the end whatever happened in between.
#include "recognition/shapes-print/PrintWordEnd.h"

#include <algorithm>
#include <cstring>

#include "recognition/framework/StrokeDomains.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintCosts.h"
#include "recognition/shapes-print/PrintNet.h"
#include "recognition/shapes-print/PrintNetPatterns.h"
#include "recognition/shapes-print/PrintSearch.h"
#include "recognition/shapes-print/PrintSegment.h"
#include "recognition/shapes-print/PrintSegmentation.h"
#include "recognition/shapes-print/PrintStrokeJoining.h"
#include "recognition/shapes-print/PrintStrokes.h"
#include "recognition/shapes-print/PrintWordRecog.h"
#include "recognition/shapes-print/TessalyTrace.h"

namespace {

// The network's parameters of the word analysis: the width and height scales and the mode of the
// line measures.
constexpr long kEndParamWidthScale = 18;
constexpr long kEndParamHeightScale = 19;
constexpr long kEndParamMode = 20;
constexpr Fixed kEndRefExtent = 1235353;  // the starting stroke extent the size measures agree with
constexpr Fixed kEndLearnKeep = 57344;    // 0.875
constexpr Fixed kEndLearnTake = 8192;     // 0.125
constexpr Fixed kEndOverlapMost = 32768;  // 0.5
constexpr Fixed kEndResolution = 72 * kFixedOne;

int64_t EndParam(const BPNet* net, long index) {
  return net != nullptr && net->params != nullptr && index < net->num_params ? net->params[index] : 0;
}

Fixed EndClamp(int64_t v) {
  return static_cast<Fixed>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

Fixed EndStartMeasure(Fixed weight) {
  return FixedMultiply(kEndRefExtent, FixedDivide(kSizeWeightExtent, weight));
}

// Learning of one size measure from a word's sample, kept within half and twice its start.
void EndLearnSize(Fixed* value, Fixed sample, Fixed weight) {
  if (static_cast<int64_t>(*value) / 2 < sample && sample < 2 * static_cast<int64_t>(*value))
    *value = EndClamp(static_cast<int64_t>(FixedMultiply(kEndLearnKeep, *value)) +
                      FixedMultiply(kEndLearnTake, sample));
  const Fixed start = EndStartMeasure(weight);
  if (*value < start / 2)
    *value = start / 2;
  else if (*value > 2 * static_cast<int64_t>(start))
    *value = EndClamp(2 * static_cast<int64_t>(start));
}

// The search's callback: the word reports count whole strokes.
void EndSearchCallback(WordRecog* wr, char** words, unsigned short* scores, long* values, long strokes,
                       long count) {
  WordRecogEndWord(wr, words, scores, values, strokes, count);
}

// Releases the held strokes and segments when the word end is left, also by an exception.
struct EndStrokesRelease {
  WordRecog* wr;
  ~EndStrokesRelease() { WordRecogClearStrokes(wr); }
};

// The line measures of the held strokes, in device units (word_line_rect).
void EndLineMeasures(WordRecog* wr) {
  const long n = wr->stroke_count;
  int64_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottoms = 0, heights = 0;
  for (long i = 0; i < n; ++i) {
    const FRect& b = wr->strokes[i]->bounds;
    left = std::min<int64_t>(left, b.left);
    top = std::min<int64_t>(top, b.top);
    right = std::max<int64_t>(right, b.right);
    bottoms += b.bottom;
    heights += static_cast<int64_t>(b.bottom) - b.top + kFixedOne;
  }
  const Fixed base = EndClamp(bottoms / n - top);
  const Fixed meanHeight = EndClamp(heights / n);
  FRect r{0, EndClamp(static_cast<int64_t>(base) - meanHeight), EndClamp(right - left), base};
  if (wr->res_x >= 1 && wr->res_y >= 1 && !(wr->res_x == 72 && wr->res_y == 72)) {
    XYFixedScaleFixedRect(&r, FixedDivide(static_cast<Fixed>(wr->res_x) << 16, kEndResolution),
                          FixedDivide(static_cast<Fixed>(wr->res_y) << 16, kEndResolution));
  } else if (wr->x_scale != kFixedOne || wr->y_scale != kFixedOne) {
    XYFixedScaleFixedRect(&r, wr->x_scale, wr->y_scale);
  }
  wr->word_line_rect = r;
}

char gEndSegOnlyWord[16];

}  // namespace

void WordRecogWordEnd(WordRecog* wr, long breakMode) {
  if (wr->strokes == nullptr || wr->stroke_count < 1) return;
  EndStrokesRelease release{wr};
  const long n = wr->stroke_count;
  TraceTessaly("tessaly: word end over %ld strokes\n", n);
  EndLineMeasures(wr);
  if (wr->classify_mode == kTesReadWords) {
    if (breakMode == 0) {
      if (FragmentLigatures != 0)
        StrokeSortFrags(wr->strokes, static_cast<int16_t>(n));
      else
        StrokeSort(wr->strokes, static_cast<int16_t>(n));
    }
    wr->segment_count = static_cast<int16_t>(SegmentChars(
        static_cast<short>(n), wr->strokes, wr->stroke_extent, wr->segments, wr->seg_option, wr->net));
    WordRecogAnalyzeWord(wr);
    return;
  }
  // Segmentation only: the word is reported as a marker over its whole pen strokes.
  std::strcpy(gEndSegOnlyWord, kTesSegOnlyWord);
  wr->words[0] = gEndSegOnlyWord;
  wr->scores[0] = kTesUnreadCost;
  wr->word_data[0] = 0;
  long whole = n;
  for (long i = wr->reported_strokes; i < wr->reported_strokes + n && i < n; ++i)
    if (i >= 0 && wr->strokes[i]->cut_before != 0) --whole;
  wr->reported_strokes = static_cast<int16_t>(wr->reported_strokes + n);
  if (wr->callback != nullptr)
    wr->callback(wr->words, wr->scores, wr->word_data, static_cast<unsigned long>(whole > 1 ? whole : 1), 1);
}

void WordRecogAnalyzeWord(WordRecog* wr) {
  if (wr->stroke_count < 1) return;
  auto* net = static_cast<BPNet*>(wr->net);
  // Without a network, a grammar or a segment there is nothing to read the word with.
  if (net == nullptr || wr->grammar == nullptr || wr->segment_count < 1) {
    WordRecogEndWord(wr, wr->words, wr->scores, wr->word_data, wr->stroke_count, 0);
    return;
  }
  // 1. Line measures of the segments.
  int base = 0, height = 0, width = 0, base2 = 0, maxHeight = 0, maxWidth = 0;
  CharGetAvgBoxBHW(wr->segments, wr->segment_count, SegmentTuning()->min_stroke_size, wr->stroke_extent,
                   static_cast<int>(EndParam(net, kEndParamWidthScale)),
                   static_cast<int>(EndParam(net, kEndParamHeightScale)),
                   static_cast<short>(EndParam(net, kEndParamMode)), &base, &height, &width, &base2,
                   &maxHeight, &maxWidth);
  wr->avg_char_height = height;
  // 2, 3. The writer's sizes.
  WordRecogStats& st = wr->stats;
  EndLearnSize(&st.char_height, height, kSizeWeightCharHeight);
  EndLearnSize(&st.max_char_height, maxHeight, kSizeWeightMaxHeight);
  EndLearnSize(&st.char_width, width, kSizeWeightCharWidth);
  wr->size = WordRecogComputeSize(wr);
  // 4, 5. Each segment classified and handed to the search.
  SearchBeginWord(wr->grammar);
  const Fixed metrics[9] = {
      base, height, width, base2, maxHeight, maxWidth, st.char_height, st.max_char_height, wr->size};
  for (long i = 0; i < wr->segment_count; ++i) {
    TesSegment* seg = wr->segments[i];
    const long last = seg->first + seg->nstrokes - 1;
    seg->key = static_cast<int16_t>(wr->strokes[last]->seg_mark - i);
    WordRecogNetEvaluate(wr, net, seg->strokes, metrics, wr->char_probs);
    CharModifyProbs(&seg->bounds, seg->nstrokes, static_cast<unsigned char>(seg->has_dot),
                    seg->stroke_flags[0], seg->stroke_flags[1], st.runs[kRunStrokeExtent].mean,
                    st.char_height, st.max_char_height, st.cap_height, st.char_width, wr->stroke_extent,
                    wr->size, wr->size_probs, base2, maxHeight, maxWidth, wr->char_probs);
    Fixed overlap = kFixedOne;
    if (seg->nstrokes > 1) {
      int64_t sum = 0;
      for (long k = seg->first + 1; k <= last; ++k)
        sum += std::min(wr->strokes[k]->overlap, kEndOverlapMost);
      overlap = EndClamp(sum / (seg->nstrokes - 1));
    }
    SearchProcessSegment(wr->grammar, wr->char_probs, wr->size_probs, i, seg, overlap,
                         last == wr->stroke_count - 1 ? 1 : 0, wr->best_text);
  }
  // 6. The choices.
  SearchEndWord(wr->grammar, wr->stroke_count, EndSearchCallback, wr, wr->words, wr->scores, wr->word_data,
                wr->max_words);
}

void WordRecogNetSetInputs(NetPattern* pattern, BPNet* net, TesStrokeList* strokes, const Fixed* m) {
  const NetPatternMetrics metrics{m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]};
  NetPatternStrokesToPattern(net, strokes, pattern, &metrics);
  NetPatternSetInput(pattern);
}

void WordRecogNetEvaluate(WordRecog* wr, BPNet* net, TesStrokeList* strokes, const Fixed* metrics, int* out) {
  if (wr->patternizer == nullptr) wr->patternizer = NetPatternizerCreateFromBP(net);
  if (wr->pattern == nullptr) wr->pattern = NetPatternCreate(static_cast<NetPatternizer*>(wr->patternizer));
  WordRecogNetSetInputs(static_cast<NetPattern*>(wr->pattern), net, strokes, metrics);
  BPNetEvaluate(net);
  BPNetCharScores(net, SegmentTuning(), out);
}
