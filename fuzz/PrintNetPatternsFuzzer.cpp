// Fuzzes the print network's input patterns and evaluation over character candidates built from any
// bytes: strokes of any points (none, one, repeated, far apart, any 32-bit coordinates) and any nine
// metrics. Every grid's pattern is computed, written into the inputs, the network evaluated and the
// character scores taken; everything is released after each input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzReader.h"
#include "base/Exceptions.h"
#include "base/Memory.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintNet.h"
#include "recognition/shapes-print/PrintNetPatterns.h"
#include "recognition/shapes-print/PrintStrokes.h"

namespace {

BPNet* gFuzzNet = nullptr;
NetPatternizer* gFuzzPatternizer = nullptr;

void Run(FuzzReader& in) {
  NetPatternMetrics m{};
  Fixed* fields[] = {&m.base_y, &m.ref_h, &m.ref_w, &m.alt_base_y, &m.alt_ref_h,
                     &m.alt_ref_w, &m.unused1, &m.unused2, &m.cap_ref_h};
  for (Fixed* f : fields)
    *f = in.Word();
  std::vector<TesStroke*> strokes;
  const long count = in.Byte() % 9;
  for (long k = 0; k < count; ++k) {
    const uint8_t flags = in.Byte();
    const bool raw = (flags & 0x80) != 0;
    const long n = in.Byte() % (raw ? 8 : 100);
    std::vector<FPoint> points;
    for (long p = 0; p < n; ++p) {
      if (raw) {
        int32_t x = in.Word();
        points.push_back(FPoint{x, in.Word()});
      } else {
        int32_t x = in.Short() * 256;
        points.push_back(FPoint{x, in.Short() * 256});
      }
    }
    strokes.push_back(StrokeCreate(static_cast<int16_t>(n), points.empty() ? nullptr : points.data()));
  }
  TesStrokeList* list = SLCreate(static_cast<int16_t>(strokes.size()), strokes.data());
  SLCalcBounds(list);
  NetPattern* pattern = NetPatternCreate(gFuzzPatternizer);
  NetPatternStrokesToPattern(gFuzzNet, list, pattern, &m);
  NetPatternSetInput(pattern);
  BPNetEvaluate(gFuzzNet);
  Fixed scores[256];
  BPNetCharScores(gFuzzNet, &tesCI, scores);
  NetPatternDestroy(pattern);
  SLDestroy(list, 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitHostStandaloneHeap(16 * 1024 * 1024);
  gFuzzNet = BPNetCreateNumOut(134);
  BPNetLoad(gFuzzNet, nullptr);
  gFuzzPatternizer = NetPatternizerCreateFromBP(gFuzzNet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader in{data, size};
  TExceptionHandler handler;
  handler.Run([&] { Run(in); });
  return 0;
}
