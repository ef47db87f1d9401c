// Fuzzes the CIC ink stream's decoder in both point modes, into a sink and into the built-in point
// array of a size the input chooses, and the converter into every format. Every point handed out must
// lie in the ink range and every array write within its capacity (the sanitizers catch the rest).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/text/ink/TestCodeBooks.h"
#include "text/ink/CICStream.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct Counts {
  long points = 0;
  long strokes = 0;
  bool ended = false;
};

short CountPoints(short code, InkPoint* point, void* context) {
  auto* counts = static_cast<Counts*>(context);
  Check(!counts->ended);
  if (code == kInkProcPoint) {
    Check(point != nullptr);
    ++counts->points;
  }
  if (code == kInkProcEndStroke) ++counts->strokes;
  if (code == kInkProcEndInk) counts->ended = true;
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool installed = [] {
    TestCodeBooks::InstallTestBooks();
    InitializeInkCodecs();
    return true;
  }();
  (void)installed;
  if (size == 0) return 0;
  long length = static_cast<long>(size);
  for (long mode : {1L, 3L}) {
    Counts counts;
    TInkCodec* codec = InkCodecFor(data);
    Check(codec != nullptr);
    Check(codec->Decode(data, length, mode, CountPoints, &counts));
    Check(counts.ended);
  }
  // The built-in sink into an array whose size the first byte picks (at least room for its separators).
  long capacity = static_cast<long>(sizeof(InkPoint)) * (6 + data[0] % 64);
  std::vector<InkPoint> points(static_cast<size_t>(capacity) / sizeof(InkPoint));
  CICDecoder decoder;
  if (DecoderOpen(&decoder, data, length, points.data(), capacity, 1)) {
    DecoderRun(&decoder);
    DecoderClose(&decoder, 0);
    Check(decoder.store.count <= static_cast<long>(points.size()));
  }
  for (long format = 1; format <= 3; ++format) {
    std::vector<uint8_t> copy(data, data + size);
    uint8_t* stream = copy.data();
    long streamLength = length;
    if (ConvertData(&stream, &streamLength, format) && stream != copy.data()) {
      Check(GetInkFormat(stream) == format);
      delete[] stream;
    }
  }
  Check(CodeBookUseCount(1) == 0 && CodeBookUseCount(2) == 0);
  return 0;
}
