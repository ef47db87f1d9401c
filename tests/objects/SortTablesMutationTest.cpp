// Corrupted sort tables: seeded random mutations of a good table, each copied into a block of exactly
// its length (so that the address sanitizer sees any read past the end). Every table is either
// refused or read only inside its bytes by lookups, comparisons, the lowest-sort form and the cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "objects/SortTables.h"
#include "tests/objects/SortTableFixture.h"

using namespace sort_test;

namespace {

using T = TSortingTable;

constexpr size_t kHeaderFields[] = {T::kIdOffset,
                                    T::kRangeCountOffset,
                                    T::kRangesOffset,
                                    T::kRangesOffset + 2,
                                    T::kRangesOffset + 4,
                                    T::kRangesOffset + 6,
                                    T::kRangesOffset + 8,
                                    T::kRangesOffset + 10,
                                    T::kRangesOffset + 20,
                                    T::kRangesOffset + 22,
                                    T::kSingleCountOffset,
                                    T::kLigatureOffsetOffset,
                                    T::kLigatureCountOffset,
                                    T::kLowestSortOffsetOffset,
                                    T::kLowestSortCountOffset};
constexpr uint16_t kInterestingValues[] = {0,    1,    2,    5,     6,      7,      0x7E,   0x7F,
                                           0x80, 0xC0, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};

// The size that a table's header describes, the way a store that saves exactly that many bytes would
// cut it; 0 when the header does not fit or its counts make no sense.
size_t DescribedSize(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < T::kHeaderSize) return 0;
  int16_t ranges = static_cast<int16_t>(GetHalf(bytes, T::kRangeCountOffset));
  if (ranges < 0 || ranges > T::kMaxRanges) return 0;
  uint64_t size = T::kHeaderSize;
  for (int16_t i = 0; i < ranges; ++i) {
    uint16_t first = GetHalf(bytes, T::kRangesOffset + T::kRangeSize * i);
    uint16_t last = GetHalf(bytes, T::kRangesOffset + T::kRangeSize * i + 2);
    if (last < first) return 0;
    size += T::kProjectionEntrySize * (uint64_t{last} - first + 1);
  }
  int16_t singles = static_cast<int16_t>(GetHalf(bytes, T::kSingleCountOffset));
  size += T::kSingleEntrySize * static_cast<uint64_t>(std::max<int16_t>(singles, 0));
  size += T::kLigatureEntrySize * GetHalf(bytes, T::kLigatureCountOffset);
  size += T::kLowestSortEntrySize * GetHalf(bytes, T::kLowestSortCountOffset);
  return static_cast<size_t>(size);
}

void Mutate(std::vector<uint8_t>& bytes, std::mt19937& random) {
  auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
  switch (random() % 7) {
    case 0:  // a random bit anywhere
      if (!bytes.empty()) bytes[pick(bytes.size())] ^= static_cast<uint8_t>(1u << pick(8));
      break;
    case 1:  // a header field set to a value near a boundary
    case 2:  // or at random
    {
      size_t field = kHeaderFields[pick(std::size(kHeaderFields))];
      uint16_t value = random() % 2 ? kInterestingValues[pick(std::size(kInterestingValues))]
                                    : static_cast<uint16_t>(random());
      if (field + 2 <= bytes.size()) PutHalf(bytes, field, value);
      break;
    }
    case 3:  // cut short
      bytes.resize(pick(bytes.size() + 1));
      break;
    case 4:  // spare bytes at the end
      bytes.resize(bytes.size() + pick(64), static_cast<uint8_t>(random()));
      break;
    case 5:  // a weight or a ligature field past the header made a ligature mark or a random value
      if (bytes.size() > T::kHeaderSize + 2) {
        size_t offset = T::kHeaderSize + 2 * pick((bytes.size() - T::kHeaderSize) / 2);
        PutHalf(bytes, offset, random() % 2 ? T::kLigatureWeight : static_cast<uint16_t>(random()));
      }
      break;
    case 6:  // cut to the size that the header describes
      if (size_t size = DescribedSize(bytes); size != 0 && size < bytes.size()) bytes.resize(size);
      break;
  }
}

// Characters worth looking up in a table that was accepted: some ASCII, the edges of every range, every
// single and every character of every ligature entry, and a few at random.
std::vector<UniChar> Probes(const T* table, std::mt19937& random) {
  std::vector<UniChar> probes = {0,    'a',  'Z',   '-',    0x7F,   0x80,  0xAD,
                                 0xE6, 0xE9, 0x152, 0x2010, 0xF700, 0xFFFF};
  long ranges = static_cast<int16_t>(T::Half(table, T::kRangeCountOffset));
  long before = 0;
  for (long i = 0; i < ranges; ++i) {
    UniChar first = T::Half(table, T::kRangesOffset + T::kRangeSize * i);
    UniChar last = T::Half(table, T::kRangesOffset + T::kRangeSize * i + 2);
    probes.insert(probes.end(),
                  {first, last, static_cast<UniChar>(first + 1), static_cast<UniChar>(last + 1)});
    before += long{last} - first + 1;
  }
  long singles = static_cast<int16_t>(T::Half(table, T::kSingleCountOffset));
  for (long i = 0; i < singles; ++i)
    probes.push_back(
        T::Half(table, T::kHeaderSize + T::kProjectionEntrySize * before + T::kSingleEntrySize * i));
  long ligatures = T::Half(table, T::kLigatureCountOffset);
  size_t start = T::kHeaderSize + static_cast<int16_t>(T::Half(table, T::kLigatureOffsetOffset));
  for (long i = 0; i < ligatures; ++i)
    for (size_t field = 0; field < T::kLigatureEntrySize; field += 2)
      probes.push_back(T::Half(table, start + T::kLigatureEntrySize * i + field));
  for (int i = 0; i < 16; ++i)
    probes.push_back(static_cast<UniChar>(random()));
  return probes;
}

TEST(SortTableMutation, CorruptTablesAreRefusedOrReadInsideTheirBytes) {
  std::mt19937 random(0x5027AB1E);
  // The fixture, and a compact table of one range whose parts lie close to its end.
  const std::vector<uint8_t> latin = LatinTable(1);
  TableSpec compactSpec;
  compactSpec.id = 2;
  compactSpec.ranges = {{0x00, 0x7F}};
  for (UniChar c = 0; c <= 0x7F; ++c)
    compactSpec.rangeWeights.push_back(AsciiWeights(c));
  compactSpec.singles = {{0xE6, {T::kLigatureWeight, 0}}, {0x2010, {0, 2}}};
  compactSpec.ligatures = {{0xE6, 'a', 'e', 'a'}};
  compactSpec.lowest = {'-', 'a', 'b', 'c'};
  const std::vector<uint8_t> compact = Build(compactSpec);
  int accepted = 0;
  int refused = 0;
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> bytes = round % 2 ? latin : compact;
    for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n)
      Mutate(bytes, random);

    size_t length = bytes.size();
    std::unique_ptr<uint8_t[]> block(new uint8_t[std::max<size_t>(length, 1)]);
    std::copy(bytes.begin(), bytes.end(), block.get());
    if (!T::IsWellFormed(block.get(), length)) {
      ++refused;
      TSortTables cache;
      ASSERT_FALSE(cache.AddSortTable(block.get(), length, false));
      continue;
    }
    ++accepted;
    const T* table = reinterpret_cast<const T*>(block.get());
    ASSERT_LE(table->CalcSize(), length) << "round " << round;
    const uint8_t* end = block.get() + length;

    std::vector<UniChar> probes = Probes(table, random);
    for (UniChar c : probes) {
      if (const uint8_t* entry = table->GetProjectionEntry(c)) {
        ASSERT_GE(entry, block.get() + T::kHeaderSize) << "round " << round;
        ASSERT_LE(entry + T::kProjectionEntrySize, end) << "round " << round;
      }
      if (const uint8_t* entry = table->GetLigatureEntry(c)) {
        ASSERT_GE(entry, block.get() + T::kHeaderSize) << "round " << round;
        ASSERT_LE(entry + T::kLigatureEntrySize, end) << "round " << round;
      }
    }

    // Texts of probe characters, compared both ways at both levels, and folded to their lowest form.
    for (int k = 0; k < 12; ++k) {
      UString a, b;
      for (size_t i = random() % 7; i > 0; --i)
        a.push_back(probes[random() % probes.size()]);
      b = a;
      for (size_t i = random() % 3; i > 0 && !b.empty(); --i)
        b[random() % b.size()] = probes[random() % probes.size()];
      for (uint8_t strict : {0, 1}) {
        CompareUnicodeText(a.data(), static_cast<long>(a.size()), b.data(), static_cast<long>(b.size()),
                           table, strict, nullptr, nullptr);
        CompareUnicodeText(b.data(), static_cast<long>(b.size()), a.data(), static_cast<long>(a.size()),
                           table, strict, nullptr, nullptr);
      }
      table->ConvertTextToLowestSort(a.data(), static_cast<long>(a.size()));
    }

    TSortTables cache;
    ASSERT_TRUE(cache.AddSortTable(block.get(), length, false));
    size_t size = 0;
    ASSERT_EQ(cache.GetSortTable(table->Id(), &size), table);
    ASSERT_LE(size, length);
    cache.Unsubscribe(table->Id());
    ASSERT_EQ(cache.GetTableEntry(table->Id()), nullptr);
  }
  // Both paths were taken often.
  EXPECT_GT(accepted, 300);
  EXPECT_GT(refused, 300);
}

}  // namespace
