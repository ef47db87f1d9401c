// A small hand-built sort table for the comparison tests, written in the big-endian table format by
// a builder that the malformed-table and mutation tests also use to shape their inputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objects/SortTables.h"

namespace sort_test {

using UString = std::basic_string<UniChar>;

inline UString U(const char16_t* text) {
  UString result;
  for (; *text != 0; ++text)
    result.push_back(static_cast<UniChar>(*text));
  return result;
}

struct Weights {
  uint16_t primary, secondary;
};

struct Single {
  UniChar character;
  Weights weights;
};

struct Ligature {
  UniChar ligature, first, second, lowest;
};

struct Range {
  UniChar first, last;
};

// What a table holds; `Build` lays it out as header, projection entries, single entries, ligature
// table, lowest-sort table.
struct TableSpec {
  int16_t id = 1;
  std::vector<Range> ranges;
  std::vector<Weights> rangeWeights;  // one per character of every range, range after range
  std::vector<Single> singles;        // in rising character order
  std::vector<Ligature> ligatures;
  std::vector<UniChar> lowest;  // one character per primary weight
};

inline void PutHalf(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value >> 8);
  bytes[offset + 1] = static_cast<uint8_t>(value);
}

inline uint16_t GetHalf(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

inline std::vector<uint8_t> Build(const TableSpec& spec) {
  using T = TSortingTable;
  std::vector<uint8_t> bytes(T::kHeaderSize, 0);
  PutHalf(bytes, T::kIdOffset, static_cast<uint16_t>(spec.id));
  PutHalf(bytes, 2, 0xBEEF);  // fields the comparison never reads
  PutHalf(bytes, T::kRangeCountOffset, static_cast<uint16_t>(spec.ranges.size()));
  for (size_t i = 0; i < spec.ranges.size(); ++i) {
    PutHalf(bytes, T::kRangesOffset + T::kRangeSize * i, spec.ranges[i].first);
    PutHalf(bytes, T::kRangesOffset + T::kRangeSize * i + 2, spec.ranges[i].last);
  }
  PutHalf(bytes, T::kSingleCountOffset, static_cast<uint16_t>(spec.singles.size()));

  auto append = [&bytes](uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
  };
  for (Weights w : spec.rangeWeights) {
    append(w.primary);
    append(w.secondary);
  }
  for (const Single& s : spec.singles) {
    append(s.character);
    append(s.weights.primary);
    append(s.weights.secondary);
  }
  PutHalf(bytes, T::kLigatureOffsetOffset, static_cast<uint16_t>(bytes.size() - T::kHeaderSize));
  PutHalf(bytes, T::kLigatureCountOffset, static_cast<uint16_t>(spec.ligatures.size()));
  for (const Ligature& l : spec.ligatures) {
    append(l.ligature);
    append(l.first);
    append(l.second);
    append(l.lowest);
  }
  PutHalf(bytes, T::kLowestSortOffsetOffset, static_cast<uint16_t>(bytes.size() - T::kHeaderSize));
  PutHalf(bytes, T::kLowestSortCountOffset, static_cast<uint16_t>(spec.lowest.size()));
  for (UniChar c : spec.lowest)
    append(c);
  return bytes;
}

// The fixture's weights. Range 0x00-0x7F: '-' is ignorable; a letter's two cases share a primary
// weight (a = 200 ... z = 225) and differ at the second level (lower 1, upper 2); any other character
// weighs its code + 1. Range 0xC0-0xFF: é and É weigh as e (secondary 3 and 4), æ and Æ are ligatures,
// the rest weigh 300 + (c - 0xC0). Singles: soft hyphen 0xAD and hyphen 0x2010 are ignorable, œ and Œ
// are ligatures.
constexpr uint16_t kLetterBase = 200;
constexpr uint16_t kLatinBase = 300;
constexpr uint16_t kLowestCount = kLatinBase + 64;

inline Weights AsciiWeights(UniChar c) {
  if (c == '-') return {0, 1};
  if (c >= 'a' && c <= 'z') return {static_cast<uint16_t>(kLetterBase + (c - 'a')), 1};
  if (c >= 'A' && c <= 'Z') return {static_cast<uint16_t>(kLetterBase + (c - 'A')), 2};
  return {static_cast<uint16_t>(c + 1), 1};
}

inline Weights LatinWeights(UniChar c) {
  switch (c) {
    case 0xE9:
      return {kLetterBase + 4, 3};
    case 0xC9:
      return {kLetterBase + 4, 4};
    case 0xE6:
    case 0xC6:
      return {TSortingTable::kLigatureWeight, 0};
    default:
      return {static_cast<uint16_t>(kLatinBase + (c - 0xC0)), 1};
  }
}

inline TableSpec LatinSpec(int16_t id = 1) {
  TableSpec spec;
  spec.id = id;
  spec.ranges = {{0x00, 0x7F}, {0xC0, 0xFF}};
  for (UniChar c = 0x00; c <= 0x7F; ++c)
    spec.rangeWeights.push_back(AsciiWeights(c));
  for (UniChar c = 0xC0; c <= 0xFF; ++c)
    spec.rangeWeights.push_back(LatinWeights(c));
  spec.singles = {{0x00AD, {0, 1}},
                  {0x0152, {TSortingTable::kLigatureWeight, 0}},
                  {0x0153, {TSortingTable::kLigatureWeight, 0}},
                  {0x2010, {0, 2}}};
  spec.ligatures = {
      {0xE6, 'a', 'e', 'a'}, {0xC6, 'A', 'E', 'a'}, {0x0153, 'o', 'e', 'o'}, {0x0152, 'O', 'E', 'o'}};
  for (uint16_t w = 0; w < kLowestCount; ++w) {
    UniChar c = 0;
    if (w == 0) c = '-';
    if (w >= 1 && w <= 0x80) c = static_cast<UniChar>(w - 1);
    if (w >= kLetterBase && w < kLetterBase + 26) c = static_cast<UniChar>('a' + (w - kLetterBase));
    if (w >= kLatinBase) c = static_cast<UniChar>(0xC0 + (w - kLatinBase));
    spec.lowest.push_back(c);
  }
  return spec;
}

inline std::vector<uint8_t> LatinTable(int16_t id = 1) {
  return Build(LatinSpec(id));
}

inline const TSortingTable* AsTable(const std::vector<uint8_t>& bytes) {
  return reinterpret_cast<const TSortingTable*>(bytes.data());
}

}  // namespace sort_test
