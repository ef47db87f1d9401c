// Fuzzes the print engine's fragmentation and segmentation over words built from any bytes: strokes of
// any points (empty, single, repeated, far apart), break modes, cut flags, statistics of any unit
// length, simple mode and either window length. Every stroke is cut by FragmentStroke and the word's
// strokes are segmented; all blocks are released after each input, and errors are caught, faults not.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzReader.h"
#include "base/Exceptions.h"
#include "base/Memory.h"
#include "recognition/framework/StrokeDomains.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintFragments.h"
#include "recognition/shapes-print/PrintLists.h"
#include "recognition/shapes-print/PrintSegmentation.h"
#include "recognition/shapes-print/PrintStrokes.h"

namespace {

// What one input made, released whatever happened.
struct FuzzWord {
  std::vector<TesStroke*> strokes;
  std::vector<TesSegment*> segments = std::vector<TesSegment*>(kSegMaxSegments, nullptr);
  ~FuzzWord() {
    for (TesSegment* seg : segments)
      SegmentDestroy(seg);
    for (TesStroke* s : strokes)
      StrokeDestroy(s);
  }
};

// A point: coordinates within 256 units of the origin (steps of 1/128 unit), or any 32-bit value.
FPoint FuzzPoint(FuzzReader& in, bool raw) {
  if (raw) {
    int32_t x = in.Word();
    return FPoint{x, in.Word()};
  }
  int32_t x = in.Short() * 512;
  return FPoint{x, in.Short() * 512};
}

void Run(FuzzReader& in, FuzzWord& word) {
  int stats[kFragmentRunStats] = {};
  stats[20] = in.Word();
  stats[21] = in.Word();
  FragmentLigatures = in.Byte() & 1;
  const unsigned char simple = in.Byte() & 1;
  const Fixed refSize = in.Word();
  const long strokes = in.Byte() % 32;
  for (long k = 0; k < strokes && !in.Done(); ++k) {
    const uint8_t flags = in.Byte();
    // A stroke of any 32-bit coordinates may span half a million projection columns: such strokes
    // keep to a few points, so that each input runs in well under a second.
    const bool raw = (flags & 0x80) != 0;
    const long count = in.Byte() % (raw ? 4 : 80);
    std::vector<FPoint> points;
    for (long p = 0; p < count; ++p)
      points.push_back(FuzzPoint(in, raw));
    TesStroke* s = StrokeCreate(static_cast<int16_t>(count), points.empty() ? nullptr : points.data());
    word.strokes.push_back(s);
    s->cut_before = flags & 1;
    s->cut_after = (flags >> 1) & 1;
    SegmentStrokeData(s, static_cast<uint8_t>((flags >> 2) & 3), static_cast<short>(k), in.Word());
    TesStrokeList* pieces = FragmentStroke(s, stats);
    SLDestroy(pieces, 1);
  }
  SegmentChars(static_cast<short>(word.strokes.size()), word.strokes.data(), refSize, word.segments.data(),
               simple, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitHostStandaloneHeap(16 * 1024 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader in{data, size};
  CharInitialize(0);
  {
    FuzzWord word;
    TExceptionHandler handler;
    handler.Run([&] { Run(in, word); });
  }
  SegmentQuiesce();
  ListZap();
  RSfRcl();
  FragmentLigatures = 1;
  return 0;
}
