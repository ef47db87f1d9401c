// The letter-image database: a drawing of every written form (variant) of every letter the cursive
// recognizer knows, read from the `letterimages` binary of the cursive data, and the weights of the
// variant groups, read and set through a parameter block of the xrs-to-word domain. Every read stays
// inside the binary: a record that runs past its end is taken as the end of the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/Memory.h"
#include "graphics/Rectangles.h"

// The bytes of the letter-image data (big-endian; every offset counts from the data's first byte):
//
//   0    4        letter count
//   4    ...      letter records, one after another
//
//   letter record:   0  1  letter code (the system's 8-bit character)
//                    1  1  variant count n
//                    2  2n offsets of the n variant records
//   variant record:  0  1  group number (variants of one group stand next to each other)
//                    1  1  stroke count m
//                    2  2m offsets of the m stroke records
//   stroke record:   0  1  point count k
//                    1  2k points: x byte, then y byte (y 0 at the top, x-height 85, base line 170)
struct SLetterImages {
  const uint8_t* bytes = nullptr;
  size_t length = 0;
  bool Empty() const { return bytes == nullptr; }
};
// A letter, variant or stroke record: its first byte inside the data, or null.
using LIRecord = const uint8_t*;

constexpr long kLetterImageTop = 0;
constexpr long kLetterImageXHeight = 85;
constexpr long kLetterImageBaseLine = 170;
constexpr long kLetterImageBottom = 255;
// The weight that the accessors answer when the word domain cannot answer: the group is not shown.
constexpr long kLetterWeightUnknown = 3;
constexpr long kLetterWeightMaximum = 2;

// Nothing to set up; the word recognizer calls it when it is installed.
void LIInit();
// A copy of the cursive data's letter images (empty without them or for a binary shorter than its
// count). The copy stays put while the object heap moves, so a drawing may allocate.
std::vector<uint8_t> LICopyImageData();
// The bytes of the `letterimages` binary in place (null without one); valid until the heap next moves.
const uint8_t* LIGetImageData();
// Tests give letter images of their own in place of the cursive data's (null takes them back).
void SetLetterImagesForTesting(const std::vector<uint8_t>* data);
inline SLetterImages LIImages(const std::vector<uint8_t>& copy) {
  return copy.size() >= 4 ? SLetterImages{copy.data(), copy.size()} : SLetterImages{};
}

long LILetterCount(SLetterImages data);
LIRecord LIFirstInfo(SLetterImages data);
// The letter record after `record`, or null at the end of the data.
LIRecord GetNextLetter(SLetterImages data, LIRecord record);
long LILetterCode(LIRecord record);
long LIRecordVariantCount(LIRecord record);
// The total number of variants (0 for empty data).
long LIVariantCount(SLetterImages data);
// The first letter record with the code, or null.
LIRecord LIGetLetterInfo(SLetterImages data, long code);
LIRecord GetLetterHeaderOffset(SLetterImages data, long code);
// The global index of variant i of the letter (all records counted when the code is absent).
long LIGetVariantIndex(SLetterImages data, long code, long i);
// The letter record holding the global index and the index within it; null and 0 past the end.
LIRecord LIGetIndexedLetterInfo(SLetterImages data, long index, long* within);
// -1 when i is not below the variant count (or the variant lies outside the data).
long LIGetGroupNumber(SLetterImages data, LIRecord record, long i);
// -1 past the end; 1 for the last variant; else 1 plus the later variants of the same group.
long LIGetLengthGroup(SLetterImages data, LIRecord record, long i);
LIRecord LIGetVariantInfo(SLetterImages data, LIRecord record, long i);
LIRecord LIGetStrokeInfo(SLetterImages data, LIRecord variant, long i);
long LIStrokeCount(LIRecord variant);
long LIPointCount(LIRecord stroke);
// Point i of a stroke (h the x byte, v the y byte): -1 when i is not below the point count, else 0.
long LIGetPoint(LIRecord stroke, long i, Point* point);
// {top 0, smallest x, bottom 255, largest x} over the variant's points (right = left + 1 when all x
// are equal; {0, 32767, 255, -32768} without points); -1 for empty data or no variant, else 0.
long LIGetVariantBBox(SLetterImages data, LIRecord variant, Rect* rect);
// The same x range between the x-height line (85) and the base line (170).
long LIGetVariantBaseLine(SLetterImages data, LIRecord variant, Rect* rect);

// A temporary xrs-to-word parameter block in a handle named 'info', initialised by the domain (which
// loads the recognizer's letter data into it); null without the domain or memory.
Handle LIBeginWeights();
// Unloads what the block holds and disposes the handle; a null handle is ignored.
void LIEndWeights(Handle weights);
// The group's weight 0-2, or 3 when the domain cannot answer.
long LIGetVariantWeight(Handle weights, long code, long group);
// The domain's answer: -1 for a weight above 2 or a failure, else 0.
long LISetVariantWeight(Handle weights, long code, long group, long weight);
