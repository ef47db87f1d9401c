// A small encoding 1 and its character tables for the Unicode tests, built in the ROM's big-endian
// table format, and a fixture that installs them and restores the uninstalled state afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/CharEncoding.h"

namespace unicode_test {

// The non-ASCII bytes of the test encoding: 0x80 Ä, 0x83 É, 0x8A ä, 0x8E é, 0xA7 ß. Other bytes of
// 128 and more map into the private-use area.
inline const std::map<uint8_t, UniChar> kHighBytes = {
    {0x80, 0x00C4}, {0x83, 0x00C9}, {0x8A, 0x00E4}, {0x8E, 0x00E9}, {0xA7, 0x00DF}};
constexpr UniChar kPrivateBase = 0xF700;

inline void PutBigEndian16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

inline std::vector<uint8_t> Header(uint16_t format, uint16_t count) {
  std::vector<uint8_t> table;
  PutBigEndian16(table, format);
  PutBigEndian16(table, 0x1234);
  PutBigEndian16(table, 0x5678);
  PutBigEndian16(table, count);
  return table;
}

inline UniChar TestByteToChar(unsigned byte) {
  if (byte < 128) return static_cast<UniChar>(byte);
  auto found = kHighBytes.find(static_cast<uint8_t>(byte));
  return found != kHighBytes.end() ? found->second : static_cast<UniChar>(kPrivateBase + byte);
}

inline std::vector<uint8_t> ToUnicodeTable() {
  std::vector<uint8_t> table = Header(kEncodingFormatContiguous8, 0);
  for (unsigned byte = 0; byte < 256; ++byte)
    PutBigEndian16(table, TestByteToChar(byte));
  return table;
}

struct Segment {
  uint16_t start, end, delta;
};

inline std::vector<uint8_t> SegmentedTable(const std::vector<Segment>& segments,
                                           const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> table = Header(kEncodingFormatSegmented16, static_cast<uint16_t>(segments.size()));
  for (const Segment& s : segments)
    PutBigEndian16(table, s.end);
  for (const Segment& s : segments)
    PutBigEndian16(table, s.start);
  for (const Segment& s : segments)
    PutBigEndian16(table, s.delta);
  table.insert(table.end(), bytes.begin(), bytes.end());
  return table;
}

// From Unicode: ASCII through one identity segment, each non-ASCII character through a segment of
// its own, the private-use run through another, and the final 0xFFFF segment that maps nothing.
inline std::vector<uint8_t> FromUnicodeTable() {
  std::vector<uint8_t> bytes;
  std::vector<Segment> segments;
  for (unsigned c = 0; c < 128; ++c)
    bytes.push_back(static_cast<uint8_t>(c));
  segments.push_back({0x0000, 0x007F, 0});
  std::map<UniChar, uint8_t> reverse;
  for (auto [byte, character] : kHighBytes)
    reverse[character] = byte;
  for (auto [character, byte] : reverse) {
    segments.push_back({character, character, static_cast<uint16_t>(bytes.size() - character)});
    bytes.push_back(byte);
  }
  // The private-use characters of the remaining high bytes, in one run.
  uint16_t runStart = static_cast<uint16_t>(bytes.size());
  for (unsigned byte = 128; byte < 256; ++byte)
    bytes.push_back(static_cast<uint8_t>(byte));
  segments.push_back({static_cast<uint16_t>(kPrivateBase + 128), static_cast<uint16_t>(kPrivateBase + 255),
                      static_cast<uint16_t>(runStart - (kPrivateBase + 128))});
  segments.push_back({0xFFFF, 0xFFFF, 0});
  return SegmentedTable(segments, bytes);
}

// Character classes: 0 unchanged, 1 a-z, 2 A-Z, 3 é, 4 É, 5 ä, 6 Ä, 7 ß.
struct CharTables {
  std::vector<uint8_t> charClass = std::vector<uint8_t>(256, 0);
  std::vector<uint8_t> typeList = std::vector<uint8_t>(8, 0);
  std::vector<int8_t> upper = {0, -32, 0, 0x83 - 0x8E, 0, 0x80 - 0x8A, 0, 0};
  std::vector<int8_t> lower = {0, 0, 32, 0, 0x8E - 0x83, 0, 0x8A - 0x80, 0};
  std::vector<int8_t> upperNoMark = {0, -32, 0, 'E' - 0x8E, 'E' - 0x83, 'A' - 0x8A, 'A' - 0x80, 0};
  std::vector<int8_t> noMark = {0, 0, 0, 'e' - 0x8E, 'E' - 0x83, 'a' - 0x8A, 'A' - 0x80, 0};
  std::vector<uint8_t> asciiBreak = std::vector<uint8_t>(256, 0);

  CharTables() {
    for (unsigned c = 'a'; c <= 'z'; ++c)
      charClass[c] = 1;
    for (unsigned c = 'A'; c <= 'Z'; ++c)
      charClass[c] = 2;
    charClass[0x8E] = 3;
    charClass[0x83] = 4;
    charClass[0x8A] = 5;
    charClass[0x80] = 6;
    charClass[0xA7] = 7;
    for (uint8_t c : {' ', ',', '.', '\t'})
      asciiBreak[c] = 1;
    asciiBreak[kNoByteForChar] = 1;
  }
};

// Clears every installed encoding and table.
inline void ResetUnicode() {
  for (SUnicodeEncoding& entry : gUnicode)
    entry = SUnicodeEncoding{};
  gUnicodeInited = 0;
  gHasUnicode = 0;
  gEncodingCount = 0;
  gCharClass = nullptr;
  gTypeList = nullptr;
  gUpperList = gLowerList = gUpperNoMarkList = gNoMarkList = nullptr;
  gASCIIBreakTable = nullptr;
  gASCIItoUnicodeTable = nullptr;
}

// Starts and ends every test in the uninstalled state; `Install` installs the test encoding as
// encoding 1 and the character tables.
class UnicodeFixture : public ::testing::Test {
 protected:
  void SetUp() override { ResetUnicode(); }
  void TearDown() override { ResetUnicode(); }

  void InstallEncoding(unsigned long encoding = kSystemEncoding) {
    CharEncodingConverter from = nullptr, to = nullptr;
    ASSERT_TRUE(GetMappingInfo(fromTable.data(), fromTable.size(), &fromMap, &from));
    ASSERT_TRUE(GetMappingInfo(toTable.data(), toTable.size(), &toMap, &to));
    InstallCharEncoding(encoding, &fromMap, &toMap, from, to);
  }

  void Install(bool withBreakTable = true) {
    InstallEncoding();
    ASSERT_TRUE(InstallCharTables(
        tables.charClass, tables.typeList, tables.upper, tables.lower, tables.upperNoMark, tables.noMark,
        withBreakTable ? std::span<const uint8_t>(tables.asciiBreak) : std::span<const uint8_t>()));
  }

  std::vector<uint8_t> fromTable = FromUnicodeTable();
  std::vector<uint8_t> toTable = ToUnicodeTable();
  TEncodingMap fromMap{};
  TEncodingMap toMap{};
  CharTables tables;
};

inline std::basic_string<UniChar> U(const char16_t* text) {
  std::basic_string<UniChar> result;
  for (; *text != 0; ++text)
    result.push_back(static_cast<UniChar>(*text));
  return result;
}

}  // namespace unicode_test
