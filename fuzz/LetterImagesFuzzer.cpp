// Fuzzes the letter-image accessors over any bytes, since scripts may replace the cursive data that
// hold the images: every record, variant, stroke and point the accessors reach must lie inside the
// data, whatever its counts and offsets say. The bytes sit in a block of exactly their size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "recognition/dictionaries/natives/LetterImages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(bytes.get(), data, size);
  SLetterImages images{size >= 4 ? bytes.get() : nullptr, size};
  long total = LIVariantCount(images);
  long checksum = LILetterCount(images);
  for (long index = 0; index <= total && index < 4096; ++index) {
    long within = 0;
    LIRecord letter = LIGetIndexedLetterInfo(images, index, &within);
    checksum += LIGetGroupNumber(images, letter, within) + LIGetLengthGroup(images, letter, within);
    LIRecord variant = LIGetVariantInfo(images, letter, within);
    Rect box{};
    checksum += LIGetVariantBBox(images, variant, &box) + LIGetVariantBaseLine(images, variant, &box);
    for (long s = 0; s < LIStrokeCount(variant); ++s) {
      LIRecord stroke = LIGetStrokeInfo(images, variant, s);
      Point point{};
      for (long p = 0; LIGetPoint(stroke, p, &point) == 0; ++p)
        checksum += point.h + point.v;
    }
  }
  for (long code = 0; code < 256; ++code)
    checksum += LIGetVariantIndex(images, code, 1) + (LIGetLetterInfo(images, code) != nullptr ? 1 : 0);
  return checksum == -1 ? 1 : 0;
}
