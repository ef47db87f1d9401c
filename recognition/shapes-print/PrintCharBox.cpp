// Boxed character classification. The cell stands in for the word: the image is scaled against 80 %
// of its width and 75 % of its height, the base measures against its bottom, and in the geometric
// context test the cell itself plays the preceding character (code 0x1F).
#include "recognition/shapes-print/PrintCharBox.h"

#include <cstdlib>
#include <cstring>

#include "base/Exceptions.h"
#include "base/RomBugs.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintCosts.h"
#include "recognition/shapes-print/PrintGeoContext.h"
#include "recognition/shapes-print/PrintNet.h"
#include "recognition/shapes-print/PrintNetPatterns.h"
#include "recognition/shapes-print/PrintSegment.h"
#include "recognition/shapes-print/PrintSegmentation.h"
#include "recognition/shapes-print/PrintStrokeJoining.h"
#include "recognition/shapes-print/PrintStrokes.h"

namespace {

// The network's preprocessing parameters: smoothing, de-quantizing, its distance and iterations.
constexpr long kCharBoxParamSmooth = 49;
constexpr long kCharBoxParamDeQuantize = 51;
constexpr long kCharBoxParamDistance = 52;
constexpr long kCharBoxParamIterations = 53;

int64_t CharBoxParam(const BPNet* net, long index) {
  return net != nullptr && net->params != nullptr && index < net->num_params ? net->params[index] : 0;
}

// The sort key of one character.
struct CharBoxKey {
  uint16_t cost;
  uint8_t ch;
};

}  // namespace

CharBox* CharBoxStateNew() {
  auto* cb = static_cast<CharBox*>(TesAllocate(sizeof(CharBox)));
  std::memset(static_cast<void*>(cb), 0, sizeof(CharBox));
  return cb;
}

void CharBoxIntialize(CharBox** out, long boxHeight, const FRect* box, long boxBase, BPNet* net) {
  *out = nullptr;
  CharBox* cb = CharBoxStateNew();
  TExceptionHandler handler;
  if (handler.Run([&] {
        cb->patternizer = NetPatternizerCreateFromBP(net);
        cb->pattern = NetPatternCreate(cb->patternizer);
        cb->segment = SegmentCreate();
        cb->box_segment = SegmentCreate();
        cb->strokes = static_cast<TesStroke**>(TesAllocate(kCharBoxStrokes * sizeof(TesStroke*)));
        for (long i = 0; i < kCharBoxStrokes; ++i)
          cb->strokes[i] = nullptr;
      }) != nullptr) {
    CharBoxDestroy(cb);
    handler.PassOn();
  }
  cb->box = *box;
  cb->net = net;
  cb->box_height = boxHeight;
  cb->box_base = boxBase;
  for (uint16_t& cost : cb->costs)
    cost = static_cast<uint16_t>(kTesImpossibleCost);
  cb->count = 0;
  *out = cb;
}

void CharBoxDestroy(CharBox* cb) {
  if (cb == nullptr) return;
  SegmentDestroy(cb->segment);
  SegmentDestroy(cb->box_segment);
  // The pattern holds a reference on its patternizer: it goes first.
  if (cb->pattern != nullptr) NetPatternDestroy(cb->pattern);
  if (cb->patternizer != nullptr) NetPatternizerDestroy(cb->patternizer);
  if (cb->strokes != nullptr) {
    for (long i = 0; i < cb->count && i < kCharBoxStrokes; ++i)
      StrokeDestroy(cb->strokes[i]);
    TesFree(cb->strokes);
  }
  TesFree(cb);
}

long CharBoxAddStroke(CharBox* cb, TesStroke* stroke) {
  const BPNet* net = cb->net;
  TesStrokeList* list = StrokePreprocess(stroke, static_cast<Fixed>(CharBoxParam(net, kCharBoxParamSmooth)),
                                         static_cast<Fixed>(CharBoxParam(net, kCharBoxParamDeQuantize)),
                                         static_cast<Fixed>(CharBoxParam(net, kCharBoxParamDistance)),
                                         static_cast<int16_t>(CharBoxParam(net, kCharBoxParamIterations)));
  if (list == nullptr) return 0;
  if (cb->count + list->count > kCharBoxStrokes) {
    // No room: the cell keeps classifying its first strokes.
    SLDestroy(list, 1);
    return RomBugFixed() ? 1 : 0;
  }
  for (long i = 0; i < list->count; ++i) {
    TesStroke* s = list->strokes[i];
    list->strokes[i] = nullptr;
    SegmentStrokeData(s, 0, static_cast<short>(cb->count), 0);
    cb->strokes[cb->count++] = s;
  }
  list->count = 0;
  SLDestroy(list, 0);
  return 0;
}

long CharBoxStrokeInBox(const CharBox* cb, const TesStroke* stroke) {
  FPoint c{0, 0};
  StrokeCentroid(stroke, &c);
  const FRect& r = cb->box;
  return r.left < c.x && c.x < r.right && r.top < c.y && c.y < r.bottom ? 1 : 0;
}

void CharBoxNetSetInputs(NetPattern* pattern, BPNet* net, TesStrokeList* strokes, int a2, int a3, int a4,
                         int a5, int a6, int a7, int a8) {
  const NetPatternMetrics metrics{a2, a3, a4, a5, a6, a7, a3, a6, a8};
  NetPatternStrokesToPattern(net, strokes, pattern, &metrics);
  NetPatternSetInput(pattern);
}

void CharBoxNetEvaluate(CharBox* cb, TesStrokeList* strokes, int a2, int a3, int a4, int a5, int a6, int a7,
                        int a8, int* scores) {
  CharBoxNetSetInputs(cb->pattern, cb->net, strokes, a2, a3, a4, a5, a6, a7, a8);
  BPNetEvaluate(cb->net);
  BPNetCharScores(cb->net, SegmentTuning(), scores);
}

void CharBoxEvaluate(CharBox* cb) {
  // 1. The cell and its strokes as segments.
  cb->box_segment->bounds = cb->box;
  cb->segment->nstrokes = static_cast<int16_t>(cb->count);
  cb->segment->first = 0;
  SegmentSetStrokes(cb->segment, static_cast<short>(cb->count), cb->strokes);
  SegmentBoundsDotsEtc(cb->segment);
  // 2. The network against the cell: 80 % of its width and 75 % of its height for the image.
  // The cell comes from the area's numbers, which may be far apart: its sides as a 32-bit register
  // holds their difference.
  const Fixed w = Wrap32(static_cast<int64_t>(cb->box.right) - cb->box.left);
  const Fixed h = Wrap32(static_cast<int64_t>(cb->box.bottom) - cb->box.top);
  const Fixed b = cb->box.bottom;
  int scores[256];
  CharBoxNetEvaluate(cb, cb->segment->strokes, b, static_cast<int>(0.75 * h), static_cast<int>(0.8 * w), b, h,
                     w, h, scores);
  // 3. Size and place, without neighbours.
  const TesSegment* seg = cb->segment;
  CharModifyProbs(&seg->bounds, seg->nstrokes, static_cast<unsigned char>(seg->has_dot), 0, 0, 0, 0, 0, 0, 0,
                  h, h, nullptr, b, h, w, scores);
  // 4, 5. Costs, with the cell as the preceding character for the legal codes.
  for (int c = 0; c < 256; ++c)
    cb->costs[c] = static_cast<uint16_t>(ArProbEncode(scores[c]));
  GeoContextClearCache();
  const TesCIBlock* ci = SegmentTuning();
  for (unsigned c = 0; c < 256; ++c) {
    if (!TesCharSetHas(&tesCharLegalUse, c) || cb->costs[c] > kTesImpossibleCost - 1) continue;
    const long penalty =
        GeoContextPenalty(static_cast<unsigned char>(c), cb->segment, kGeoCellChar, cb->box_segment, 0);
    const long scaled = (static_cast<int64_t>(ci->net_cost_scale) * cb->costs[c]) >> 16;
    cb->costs[c] = static_cast<uint16_t>(penalty + scaled);
  }
}

int CompareChoices(const void* a, const void* b) {
  return static_cast<int>(static_cast<const CharBoxKey*>(a)->cost) -
         static_cast<int>(static_cast<const CharBoxKey*>(b)->cost);
}

void CharBoxGetChars(CharBox* cb, CharBoxChoice* choices, short* count) {
  if (cb->count == 0) {
    *count = 0;
    return;
  }
  CharBoxEvaluate(cb);
  const long asked = *count;
  const long n = asked < 256 ? asked : 256;
  *count = 0;
  auto* keys = static_cast<CharBoxKey*>(TesAllocate(256 * sizeof(CharBoxKey)));
  TesOwnedBlock keysOwner(keys);
  for (int c = 0; c < 256; ++c)
    keys[c] = CharBoxKey{cb->costs[c], static_cast<uint8_t>(c)};
  std::qsort(keys, 256, sizeof(CharBoxKey), CompareChoices);
  long written = 0;
  while (written < n && keys[written].cost != kTesImpossibleCost) {
    choices[written].cost = keys[written].cost;
    choices[written].ch = keys[written].ch;
    choices[written].unused = 0;
    ++written;
  }
  for (long i = written; i < asked; ++i) {
    choices[i].cost = 0;
    choices[i].ch = 0;
  }
  *count = static_cast<short>(written);
}
