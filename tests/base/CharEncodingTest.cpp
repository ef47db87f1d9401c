// Conversion between UniChar text and 8-bit encodings: the simple rules before installation, the
// table-driven converters, the refusal of malformed tables, and the double-byte lead test.
#include "base/CharEncoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "tests/base/UnicodeTestTables.h"

namespace {

using namespace unicode_test;

using CharEncodingTest = UnicodeFixture;

// Converts into a buffer with one unit more than the count, leaving room for the terminator. The
// 0xAAAA filling matters because a vector is otherwise zeroed, and a converter that forgot its
// terminator would go unnoticed. A negative count still gets a buffer of one unit.
std::basic_string<UniChar> ToUnicode(const char* bytes, unsigned long encoding, long count) {
  std::vector<UniChar> out(static_cast<size_t>(count < 0 ? 0 : count) + 1, 0xAAAA);
  ConvertToUnicode(bytes, out.data(), encoding, count);
  // The result is built by reading up to the first zero, so it shows the converted text only as
  // far as the terminator that the converter wrote.
  return out.data();
}

// The counterpart for the other direction, with X as the filling for the same reason. The result
// again ends at the first zero byte.
std::string FromUnicode(const std::basic_string<UniChar>& text, unsigned long encoding, long count) {
  std::vector<char> out(static_cast<size_t>(count < 0 ? 0 : count) + 1, 'X');
  ConvertFromUnicode(text.c_str(), out.data(), encoding, count);
  return out.data();
}

// The simple rules are not symmetrical. Byte 0xE9 widens to U+00E9, yet U+00E9 does not narrow
// back to 0xE9: everything above ASCII in these samples becomes 0x1A.
TEST_F(CharEncodingTest, BeforeInstallationBytesWidenAndHighCharactersBecome26) {
  EXPECT_EQ(ToUnicode("\xE9z", kSystemEncoding, 10), U(u"\u00E9z"));
  // The expected literal is split because b is a hexadecimal digit and would otherwise be read as
  // part of the escape before it.
  EXPECT_EQ(FromUnicode(U(u"a\u00E9\u4E00b"), kSystemEncoding, 10),
            "a\x1A\x1A"
            "b");
  EXPECT_EQ(ConvertToUnicode('\xE9'), 0x00E9);
  EXPECT_EQ(U_CONST_CHAR(0xE9), 0x00E9);
  EXPECT_EQ(A_CONST_CHAR(0x00E9), kNoByteForChar);
  EXPECT_EQ(A_CONST_CHAR('q'), 'q');
}

TEST_F(CharEncodingTest, CountsStopsAndTerminators) {
  EXPECT_EQ(FromUnicode(U(u"abc"), kSystemEncoding, 0), "");  // count 0 writes only the terminator
  EXPECT_EQ(FromUnicode(U(u"abc"), kSystemEncoding, 2), "ab");
  EXPECT_EQ(ToUnicode("abc", kSystemEncoding, 2), U(u"ab"));
  EXPECT_EQ(ToUnicode("ab\0cd", kSystemEncoding, 5), U(u"ab"));  // stops at a 0 byte
  // The same counts are tried again with the tables in place, since another set of converters now
  // does the work and has to keep the same rules for stopping and terminating.
  Install();
  EXPECT_EQ(FromUnicode(U(u"abc"), kSystemEncoding, 0), "");
  EXPECT_EQ(ToUnicode("abc", kSystemEncoding, 2), U(u"ab"));
  EXPECT_EQ(FromUnicode(U(u"abc"), kSystemEncoding, 2), "ab");
}

TEST_F(CharEncodingTest, InstalledTablesConvertBothWays) {
  Install();
  // The bytes do not equal the code points here: 0x8E stands for U+00E9 and 0x80 for U+00C4. A
  // conversion that merely widened the bytes would therefore fail, while x, being ASCII, is the
  // same on both sides.
  EXPECT_EQ(ToUnicode("\x8E\x80\xA7x\xF0", kSystemEncoding, 10), U(u"\u00E9\u00C4\u00DFx\uF7F0"));
  EXPECT_EQ(FromUnicode(U(u"\u00E9\u00C4\u00DFx\uF7F0"), kSystemEncoding, 10), "\x8E\x80\xA7x\xF0");
  // Characters without a byte: outside every segment's range, or in the final segment below its start.
  EXPECT_EQ(FromUnicode(U(u"\u00E8\u4E00\uFFFE"), kSystemEncoding, 10), "\x1A\x1A\x1A");
  EXPECT_EQ(U_CONST_CHAR(0x8A), 0x00E4);
  EXPECT_EQ(A_CONST_CHAR(0x00E4), 0x8A);
  EXPECT_EQ(A_CONST_CHAR(0x00E8), kNoByteForChar);
  // Every byte survives the round trip.
  for (unsigned byte = 1; byte < 256; ++byte)
    EXPECT_EQ(A_CONST_CHAR(U_CONST_CHAR(byte)), byte) << byte;
  EXPECT_NE(gASCIItoUnicodeTable, nullptr);
  EXPECT_EQ(gHasUnicode, 1);
}

// The tables stay installed but are no longer consulted. Byte 0x8E now widens to U+008E instead of
// becoming U+00E9, and U+00E9 has no byte again.
TEST_F(CharEncodingTest, ClearingTheFlagReturnsToTheSimpleRules) {
  Install();
  gUnicodeInited = 0;
  EXPECT_EQ(ToUnicode("\x8E", kSystemEncoding, 1), U(u"\u008E"));
  EXPECT_EQ(A_CONST_CHAR(0x00E9), kNoByteForChar);
}

// Both a slot without converters and a number past the slots must fall back to the simple rules.
// The second case also means that the encoding number has to be checked before it is used as an
// index.
TEST_F(CharEncodingTest, AnEncodingWithoutConvertersUsesTheSimpleRules) {
  Install();
  EXPECT_EQ(ToUnicode("\x8E"
                      "a",
                      2, 5),
            U(u"\u008Ea"));
  EXPECT_EQ(FromUnicode(U(u"\u00E9a"), 2, 5),
            "\x1A"
            "a");
  EXPECT_EQ(FromUnicode(U(u"\u00E9a"), 9, 5),
            "\x1A"
            "a");  // past the table's slots
}

// The refused calls come first, so a count that is still 0 shows that none of them recorded
// anything. A converter is required for each direction, and one of the two is not enough.
TEST_F(CharEncodingTest, InstallCharEncodingIgnoresBadSlotsAndMissingConverters) {
  TEncodingMap map{};
  InstallCharEncoding(5, &map, &map, ConvertFromUnicodeFunc_Segmented16, ConvertToUnicodeFunc_Contiguous8);
  InstallCharEncoding(2, &map, &map, nullptr, ConvertToUnicodeFunc_Contiguous8);
  InstallCharEncoding(2, &map, &map, ConvertFromUnicodeFunc_Segmented16, nullptr);
  EXPECT_EQ(gEncodingCount, 0u);
  EXPECT_EQ(gUnicode[2].fromConverter, nullptr);
  InstallCharEncoding(2, &map, &map, ConvertFromUnicodeFunc_Segmented16, ConvertToUnicodeFunc_Contiguous8);
  EXPECT_EQ(gEncodingCount, 1u);
  // The slot holds the address of the map it was given, not a copy, so a map must live for as long
  // as conversions go through its slot.
  EXPECT_EQ(gUnicode[2].toMap, &map);
}

// The record only points into the table bytes, as the pointer comparisons show, so the table must
// outlive the record.
TEST_F(CharEncodingTest, GetMappingInfoFillsTheRecordFromTheHeader) {
  TEncodingMap map{};
  CharEncodingConverter converter = nullptr;
  ASSERT_TRUE(GetMappingInfo(toTable.data(), toTable.size(), &map, &converter));
  EXPECT_EQ(converter, ConvertToUnicodeFunc_Contiguous8);
  EXPECT_EQ(map.format, 0u);
  EXPECT_EQ(map.header2, 0x1234u);
  EXPECT_EQ(map.header4, 0x5678u);
  EXPECT_EQ(map.table, toTable.data() + kEncodingTableHeaderSize);

  ASSERT_TRUE(GetMappingInfo(fromTable.data(), fromTable.size(), &map, &converter));
  EXPECT_EQ(converter, ConvertFromUnicodeFunc_Segmented16);
  EXPECT_EQ(map.format, 4u);
  EXPECT_EQ(map.count, 8u);
  // Three arrays of 16-bit values follow the header, one value per segment in each. With 8
  // segments an array takes 16 bytes, which puts the start codes at 16, the deltas at 32 and the
  // byte array at 48, counted from the end codes.
  EXPECT_EQ(map.endCodes, fromTable.data() + kEncodingTableHeaderSize);
  EXPECT_EQ(map.startCodes, map.endCodes + 2 * 8);
  EXPECT_EQ(map.deltas, map.endCodes + 4 * 8);
  EXPECT_EQ(map.table, map.endCodes + 6 * 8);
}

TEST_F(CharEncodingTest, MalformedTablesAreRefused) {
  // Taking away a single byte tests the exact limit of the length check.
  std::vector<uint8_t> shortContiguous = toTable;
  shortContiguous.pop_back();
  // The padding to 600 bytes leaves the format number 2 as the reason for refusal, not a missing
  // body.
  std::vector<uint8_t> unknownFormat = Header(2, 0);
  unknownFormat.resize(600);
  std::vector<uint8_t> noSegments = Header(kEncodingFormatSegmented16, 0);
  // One segment with no byte array is just the header and three 16-bit values, 14 bytes in all, so
  // losing the last byte cuts the delta in half.
  std::vector<uint8_t> truncatedArrays = SegmentedTable({{0, 0xFFFF, 0}}, {});
  truncatedArrays.resize(truncatedArrays.size() - 1);
  struct Case {
    const char* what;
    std::vector<uint8_t> table;
  } cases[] = {
      {"empty", {}},
      {"header cut short", {0, 0, 0, 0, 0}},
      {"contiguous body cut short", shortContiguous},
      {"unknown format", unknownFormat},
      {"no segments", noSegments},
      {"segment arrays cut short", truncatedArrays},
      {"end codes falling", SegmentedTable({{0, 0x00FF, 0}, {0, 0x007F, 0}, {0, 0xFFFF, 0}}, {1})},
      {"no final 0xFFFF segment", SegmentedTable({{0, 0x7FFF, 0}}, {1})},
  };
  for (const Case& c : cases) {
    TEncodingMap map{};
    // The count and the converter start with values that look valid. The zero and the null found
    // afterwards prove that a refusal clears the outputs, so a caller that overlooks the result
    // does not go on with old ones.
    map.count = 77;
    CharEncodingConverter converter = ConvertToUnicodeFunc_Contiguous8;
    EXPECT_FALSE(GetMappingInfo(c.table.data(), c.table.size(), &map, &converter)) << c.what;
    EXPECT_EQ(converter, nullptr) << c.what;
    EXPECT_EQ(map.count, 0u) << c.what;
  }
}

TEST_F(CharEncodingTest, DeltasPointingPastTheByteArrayGiveNoByte) {
  // One segment whose delta sends 'b' and above past the two bytes of its array.
  std::vector<uint8_t> table = SegmentedTable({{'a', 0xFFFF, static_cast<uint16_t>(-'a')}}, {'A', 'B'});
  TEncodingMap map{};
  CharEncodingConverter converter = nullptr;
  ASSERT_TRUE(GetMappingInfo(table.data(), table.size(), &map, &converter));
  // The delta is 0xFF9F, and sums wrap at 16 bits. For a, 0x61 + 0xFF9F gives index 0 and the byte
  // A; b gives index 1 and B. The index for c is 2, just past the two bytes, and for 0xFFFF it is
  // 0xFF9E, so both yield 0x1A.
  UniChar text[] = {'a', 'b', 'c', 0xFFFF, 0};
  char out[8];
  converter(text, out, &map, 8);
  EXPECT_STREQ(out, "AB\x1A\x1A");
}

// A reference for one character through a format-4 table: a linear walk with every read checked.
int ReferenceSegmentedByte(const std::vector<uint8_t>& table, UniChar c) {
  // Table values are stored high byte first, whatever the byte order of the machine.
  auto read = [&](size_t offset) { return table[offset] << 8 | table[offset + 1]; };
  size_t n = read(6);
  for (size_t i = 0; i < n; ++i) {
    // The segment that counts is the first one whose end code is not below the character. If the
    // character lies before that segment's start it falls in a gap, and no later segment is tried.
    if (c > read(8 + 2 * i)) continue;
    if (c < read(8 + 2 * (n + i))) return kNoByteForChar;
    // The cast keeps the sum to 16 bits, which lets a large delta act as a negative offset.
    size_t index = static_cast<uint16_t>(c + read(8 + 2 * (2 * n + i)));
    // The byte array begins after the 8-byte header and three arrays of n 16-bit values, for
    // example at offset 56 when n is 8.
    size_t at = 8 + 6 * n + index;
    return at < table.size() ? table[at] : kNoByteForChar;
  }
  return kNoByteForChar;
}

// The seed is fixed, so a failing round can be repeated. One table in four is pure noise and the
// others are built by segment, because noise alone would seldom be accepted and would leave the
// converter untested.
TEST_F(CharEncodingTest, RandomTablesAreEitherRefusedOrReadWithinBounds) {
  std::mt19937 random(20240611);
  int accepted = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> table;
    uint16_t segments = static_cast<uint16_t>(random() % 12);
    if (random() % 4 == 0) {
      table.resize(random() % 600);
      for (uint8_t& byte : table)
        byte = static_cast<uint8_t>(random());
    } else {
      // Mostly well-formed segment tables with random deltas and byte arrays, some of them cut short.
      std::vector<Segment> list;
      uint16_t end = 0;
      for (uint16_t i = 0; i + 1 < segments; ++i) {
        // At most ten segments are added here, each raising the end by no more than 3999. The end
        // reaches 39990 at most, so it cannot wrap and the end codes never fall.
        end = static_cast<uint16_t>(end + random() % 4000);
        // The subtraction may wrap: an end of 100 less 200 gives a start of 65436. Such a segment
        // contains no character, and the converter has to cope with it.
        list.push_back({static_cast<uint16_t>(end - random() % 300), end, static_cast<uint16_t>(random())});
      }
      if (segments != 0)
        list.push_back({static_cast<uint16_t>(random()), 0xFFFF, static_cast<uint16_t>(random())});
      std::vector<uint8_t> bytes(random() % 300);
      for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
      table = SegmentedTable(list, bytes);
      if (random() % 5 == 0) table.resize(random() % (table.size() + 1));
    }
    TEncodingMap map{};
    CharEncodingConverter converter = nullptr;
    // A table exactly as long as its data, so that a read past its end is caught.
    std::vector<uint8_t> exact(table);
    exact.shrink_to_fit();
    if (!GetMappingInfo(exact.data(), exact.size(), &map, &converter)) continue;
    ++accepted;
    if (converter != ConvertFromUnicodeFunc_Segmented16) continue;
    // The counter is wider than a character because a 16-bit one could never exceed 0xFFFF and the
    // loop would not end. It starts at 1 since zero ends a text.
    for (uint32_t c = 1; c <= 0xFFFF; c += 1 + random() % 7) {
      UniChar text[2] = {static_cast<UniChar>(c), 0};
      // One byte for the result and one for the terminator.
      uint8_t out[2];
      converter(text, out, &map, 1);
      ASSERT_EQ(out[0], ReferenceSegmentedByte(exact, static_cast<UniChar>(c))) << round << " " << c;
    }
  }
  // Guards against a run that proves nothing because nearly every table was refused.
  EXPECT_GT(accepted, 50);
}

TEST_F(CharEncodingTest, InstallCharTablesRefusesTablesTooShortForTheirClasses) {
  CharTables short1;
  short1.noMark.pop_back();  // class 7 has no entry
  EXPECT_FALSE(InstallCharTables(short1.charClass, short1.typeList, short1.upper, short1.lower,
                                 short1.upperNoMark, short1.noMark, short1.asciiBreak));
  CharTables short2;
  // The class table needs an entry for each of the 256 byte values, so 255 is one too few.
  short2.charClass.resize(255);
  EXPECT_FALSE(InstallCharTables(short2.charClass, short2.typeList, short2.upper, short2.lower,
                                 short2.upperNoMark, short2.noMark, short2.asciiBreak));
  CharTables short3;
  short3.asciiBreak.resize(100);
  EXPECT_FALSE(InstallCharTables(short3.charClass, short3.typeList, short3.upper, short3.lower,
                                 short3.upperNoMark, short3.noMark, short3.asciiBreak));
  // None of the three refused sets may leave part of itself installed, hence the check of both the
  // flag and the pointer after all of them.
  EXPECT_EQ(gUnicodeInited, 0);
  EXPECT_EQ(gCharClass, nullptr);
}

TEST_F(CharEncodingTest, SingleCharacterConversions) {
  Install();
  UniChar text[] = {0x00E9, 'a', 0};
  char out[4] = {'X', 'X', 'X', 'X'};
  // The result tells whether there was a character to convert. The output is a terminated string
  // of one byte, and the zero at the end of the text gives false.
  EXPECT_TRUE(ConvertUnicodeChar(text, out, kSystemEncoding));
  EXPECT_EQ(out[0], '\x8E');
  EXPECT_EQ(out[1], 0);
  EXPECT_FALSE(ConvertUnicodeChar(text + 2, out, kSystemEncoding));

  char many[4] = {'X', 'X', 'X', 'X'};
  ConvertUnicodeCharacters(text, many, kSystemEncoding, 2);
  EXPECT_EQ(many[0], '\x8E');
  EXPECT_EQ(many[1], 'a');
  EXPECT_EQ(many[2], 'X');  // no terminator

  char raw[4] = {'X', 'X', 'X', 'X'};
  // The count is in bytes for this encoding. Three bytes cover the whole first character and half
  // of the second, and the fourth byte of the output stays untouched.
  ConvertUnicodeCharacters(text, raw, 0, 3);  // encoding 0 copies the bytes unchanged
  EXPECT_EQ(std::memcmp(raw, text, 3), 0);
  EXPECT_EQ(raw[3], 'X');
}

TEST_F(CharEncodingTest, IsFirstByteOf2Byte) {
  for (unsigned long encoding : {1ul, 2ul, 3ul}) {
    for (unsigned byte = 0; byte < 256; ++byte)
      EXPECT_FALSE(IsFirstByteOf2Byte(byte, encoding));
  }
  // The lead bytes form two ranges, 0x81 to 0x9F and 0xE0 to 0xFB. Each edge is tested together
  // with its neighbour just outside.
  struct Case {
    uint8_t byte;
    bool lead;
  } cases[] = {{0x80, false}, {0x81, true}, {0x9F, true}, {0xA0, false},
               {0xDF, false}, {0xE0, true}, {0xFB, true}, {0xFC, false}};
  for (const Case& c : cases)
    EXPECT_EQ(IsFirstByteOf2Byte(c.byte, kDoubleByteEncoding), c.lead) << int(c.byte);
}

TEST_F(CharEncodingTest, IsFirstByteOf2ByteThrowsForUnknownEncodings) {
  for (unsigned long encoding : {0ul, 4ul, 5ul, 7ul}) {
    TExceptionHandler handler;
    Exception* caught = handler.Run([&] { IsFirstByteOf2Byte(0x81, encoding); });
    // This has to be an assertion that stops the test, because the lines after it read through the
    // pointer, which is null when nothing was thrown.
    ASSERT_NE(caught, nullptr) << encoding;
    EXPECT_STREQ(caught->name, exMsgException);
    EXPECT_STREQ(static_cast<const char*>(caught->data), "Unknown character encoding");
  }
}

}  // namespace
