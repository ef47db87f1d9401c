// The letter-image accessors and the variant-group weights. The data comes from outside (the cursive
// data resources, which scripts may replace), so every record is checked to lie whole inside the data
// before a field of it is read; the walk over letter records ends at the first record that does not.
#include "recognition/dictionaries/natives/LetterImages.h"

#include <algorithm>
#include <cstring>

#include "base/BigEndian.h"
#include "objects/Objects.h"
#include "recognition/dictionaries/CursiveResources.h"
#include "recognition/dictionaries/natives/XrWordDomain.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/RecObjects.h"
#include "recognition/framework/Units.h"

namespace letter_images_cpp {
namespace {

constexpr unsigned long kWeightsHandleName = 0x696E666F;  // 'info'

const std::vector<uint8_t>* gTestingImages = nullptr;

// Whether `count` bytes from `at` lie inside the data (sizes in 64 bits).
bool Inside(SLetterImages data, const uint8_t* at, uint64_t count) {
  if (data.bytes == nullptr || at == nullptr || at < data.bytes) return false;
  auto offset = static_cast<uint64_t>(at - data.bytes);
  return offset <= data.length && count <= data.length - offset;
}

// A record of a 1- or 2-byte header (count at `countAt`) and `entry` bytes per counted item, whole.
bool RecordInside(SLetterImages data, const uint8_t* at, uint64_t header, uint64_t countAt, uint64_t entry) {
  if (!Inside(data, at, header)) return false;
  return Inside(data, at, header + entry * at[countAt]);
}

bool LetterInside(SLetterImages data, const uint8_t* at) {
  return RecordInside(data, at, 2, 1, 2);
}

// The record at a 2-byte offset, when it lies whole inside the data.
LIRecord AtOffset(SLetterImages data, const uint8_t* offsetField, uint64_t header, uint64_t countAt,
                  uint64_t entry) {
  auto offset = static_cast<size_t>(ReadBig16(offsetField) & 0xFFFF);
  if (offset >= data.length) return nullptr;
  const uint8_t* at = data.bytes + offset;
  return RecordInside(data, at, header, countAt, entry) ? at : nullptr;
}

long WeightOperation(Handle weights, long code, long group, long weight, long operation) {
  bool reading = operation == kXrWordGetVariantState;
  TDomain* domain = gController != nullptr ? gController->GetTypedDomain(kCursiveWordUnitType) : nullptr;
  if (weights == nullptr || domain == nullptr) return reading ? kLetterWeightUnknown : -1;
  SXrWordVariantRecord record{code & 0xFF, group, weight};
  long result = domain->DomainParameter(operation, reinterpret_cast<unsigned long*>(&record), weights);
  if (reading) return result == -1 ? kLetterWeightUnknown : record.state_index;
  return result;
}

}  // namespace
}  // namespace letter_images_cpp

namespace lic = letter_images_cpp;

void LIInit() {}

void SetLetterImagesForTesting(const std::vector<uint8_t>* data) {
  lic::gTestingImages = data;
}

const uint8_t* LIGetImageData() {
  if (lic::gTestingImages != nullptr)
    return lic::gTestingImages->size() >= 4 ? lic::gTestingImages->data() : nullptr;
  Ref images = FGetLetterImages();
  if (!IsBinary(images) || Length(images) < 4) return nullptr;
  return reinterpret_cast<const uint8_t*>(BinaryData(images));
}

std::vector<uint8_t> LICopyImageData() {
  if (lic::gTestingImages != nullptr)
    return lic::gTestingImages->size() >= 4 ? *lic::gTestingImages : std::vector<uint8_t>{};
  Ref images = FGetLetterImages();
  if (!IsBinary(images) || Length(images) < 4) return {};
  const auto* bytes = reinterpret_cast<const uint8_t*>(BinaryData(images));
  return std::vector<uint8_t>(bytes, bytes + Length(images));
}

long LILetterCount(SLetterImages data) {
  if (!lic::Inside(data, data.bytes, 4)) return 0;
  return static_cast<long>(ReadBig32(data.bytes) & 0x7FFFFFFF);
}

LIRecord LIFirstInfo(SLetterImages data) {
  if (LILetterCount(data) == 0) return nullptr;
  const uint8_t* first = data.bytes + 4;
  return lic::LetterInside(data, first) ? first : nullptr;
}

LIRecord GetNextLetter(SLetterImages data, LIRecord record) {
  if (!lic::LetterInside(data, record)) return nullptr;
  const uint8_t* next = record + 2 + 2 * record[1];
  return lic::LetterInside(data, next) ? next : nullptr;
}

long LILetterCode(LIRecord record) {
  return record != nullptr ? record[0] : 0;
}

long LIRecordVariantCount(LIRecord record) {
  return record != nullptr ? record[1] : 0;
}

namespace letter_images_cpp {
namespace {

// Calls `visit(record)` for the letter records in order, as many as the count says and the data
// holds; stops when `visit` answers true and answers that record.
template <typename Visit>
LIRecord EachLetter(SLetterImages data, Visit visit) {
  long count = LILetterCount(data);
  LIRecord record = LIFirstInfo(data);
  for (long k = 0; k < count && record != nullptr; ++k) {
    if (visit(record)) return record;
    record = GetNextLetter(data, record);
  }
  return nullptr;
}

}  // namespace
}  // namespace letter_images_cpp

long LIVariantCount(SLetterImages data) {
  long total = 0;
  lic::EachLetter(data, [&](LIRecord record) {
    total += record[1];
    return false;
  });
  return total;
}

LIRecord LIGetLetterInfo(SLetterImages data, long code) {
  return lic::EachLetter(data, [&](LIRecord record) { return record[0] == (code & 0xFF); });
}

LIRecord GetLetterHeaderOffset(SLetterImages data, long code) {
  return LIGetLetterInfo(data, code);
}

long LIGetVariantIndex(SLetterImages data, long code, long i) {
  long before = 0;
  lic::EachLetter(data, [&](LIRecord record) {
    if (record[0] == (code & 0xFF)) return true;
    before += record[1];
    return false;
  });
  return before + i;
}

LIRecord LIGetIndexedLetterInfo(SLetterImages data, long index, long* within) {
  long start = 0;
  LIRecord found = lic::EachLetter(data, [&](LIRecord record) {
    if (index >= start && index < start + record[1]) return true;
    start += record[1];
    return false;
  });
  if (within != nullptr) *within = found != nullptr ? index - start : 0;
  return found;
}

LIRecord LIGetVariantInfo(SLetterImages data, LIRecord record, long i) {
  if (!lic::LetterInside(data, record) || i < 0 || i >= record[1]) return nullptr;
  return lic::AtOffset(data, record + 2 + 2 * i, 2, 1, 2);
}

LIRecord LIGetStrokeInfo(SLetterImages data, LIRecord variant, long i) {
  if (!lic::RecordInside(data, variant, 2, 1, 2) || i < 0 || i >= variant[1]) return nullptr;
  return lic::AtOffset(data, variant + 2 + 2 * i, 1, 0, 2);
}

long LIStrokeCount(LIRecord variant) {
  return variant != nullptr ? variant[1] : 0;
}

long LIPointCount(LIRecord stroke) {
  return stroke != nullptr ? stroke[0] : 0;
}

long LIGetGroupNumber(SLetterImages data, LIRecord record, long i) {
  LIRecord variant = LIGetVariantInfo(data, record, i);
  return variant != nullptr ? variant[0] : -1;
}

long LIGetLengthGroup(SLetterImages data, LIRecord record, long i) {
  long count = LIRecordVariantCount(record);
  if (record == nullptr || i < 0 || i >= count) return -1;
  if (i == count - 1) return 1;
  long group = LIGetGroupNumber(data, record, i);
  long length = 1;
  for (long k = i + 1; k < count; ++k)
    if (LIGetGroupNumber(data, record, k) == group) ++length;
  return length;
}

long LIGetPoint(LIRecord stroke, long i, Point* point) {
  if (stroke == nullptr || i < 0 || i >= stroke[0]) return -1;
  point->h = stroke[1 + 2 * i];
  point->v = stroke[2 + 2 * i];
  return 0;
}

long LIGetVariantBBox(SLetterImages data, LIRecord variant, Rect* rect) {
  if (data.Empty() || variant == nullptr) return -1;
  long smallest = 32767;
  long largest = -32768;
  for (long s = 0; s < LIStrokeCount(variant); ++s) {
    LIRecord stroke = LIGetStrokeInfo(data, variant, s);
    Point point{};
    for (long p = 0; LIGetPoint(stroke, p, &point) == 0; ++p) {
      smallest = std::min<long>(smallest, point.h);
      largest = std::max<long>(largest, point.h);
    }
  }
  if (smallest == largest) largest = smallest + 1;
  rect->top = kLetterImageTop;
  rect->bottom = kLetterImageBottom;
  rect->left = static_cast<int16_t>(smallest);
  rect->right = static_cast<int16_t>(largest);
  return 0;
}

long LIGetVariantBaseLine(SLetterImages data, LIRecord variant, Rect* rect) {
  long result = LIGetVariantBBox(data, variant, rect);
  if (result != 0) return result;
  rect->top = kLetterImageXHeight;
  rect->bottom = kLetterImageBaseLine;
  return 0;
}

Handle LIBeginWeights() {
  if (gController == nullptr) return nullptr;
  TDomain* domain = gController->GetTypedDomain(kCursiveWordUnitType);
  if (domain == nullptr) return nullptr;
  unsigned long size = 0;
  domain->DomainParameter(0, &size, nullptr);
  Handle weights = MakeHandle(static_cast<long>(size));
  if (weights == nullptr) return nullptr;
  NameHandle(weights, lic::kWeightsHandleName);
  std::memset(*weights, 0, size);
  domain->DomainParameter(1, nullptr, weights);
  return weights;
}

void LIEndWeights(Handle weights) {
  if (weights == nullptr) return;
  TDomain* domain = gController != nullptr ? gController->GetTypedDomain(kCursiveWordUnitType) : nullptr;
  if (domain != nullptr) domain->DomainParameter(3, nullptr, weights);
  DeleteHandle(weights);
}

long LIGetVariantWeight(Handle weights, long code, long group) {
  return lic::WeightOperation(weights, code, group, kLetterWeightMaximum, kXrWordGetVariantState);
}

long LISetVariantWeight(Handle weights, long code, long group, long weight) {
  if (weight < 0 || weight > kLetterWeightMaximum) return -1;
  return lic::WeightOperation(weights, code, group, weight, kXrWordSetVariantState);
}
