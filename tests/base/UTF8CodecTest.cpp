// UTF-8 sequences one character at a time: every well-formed, shortest form decodes and encodes back
// to its bytes; overlong forms, surrogates, code points past 0x10FFFF and cut sequences decode to none.
#include <gtest/gtest.h>

#include <string>

#include "base/UTF8Codec.h"

TEST(UTF8Codec, ShortestFormsDecodeAndEncodeBack) {
  // The cases are the first and last characters of the two-, three- and four-byte forms, with
  // 0xD7FF and 0xE000 as the nearest neighbours of the surrogate range.
  struct Case {
    std::string bytes;
    uint32_t character;
  } cases[] = {
      {"\xC2\x80", 0x80},         {"\xDF\xBF", 0x7FF},         {"\xE0\xA0\x80", 0x800},
      {"\xEF\xBF\xBF", 0xFFFF},   {"\xED\x9F\xBF", 0xD7FF},    {"\xEE\x80\x80", 0xE000},
      {"\xF0\x90\x80\x80", 0x10000}, {"\xF4\x8F\xBF\xBF", 0x10FFFF},
  };
  for (const Case& c : cases) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
    uint32_t character = 0;
    // The result is the number of bytes used, which for a valid sequence is its whole length.
    EXPECT_EQ(DecodeUTF8Sequence(bytes, c.bytes.size(), &character), static_cast<long>(c.bytes.size()));
    EXPECT_EQ(character, c.character);
    unsigned char out[kUTF8MaxSequence];
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), EncodeUTF8(c.character, out)), c.bytes);
  }
}

TEST(UTF8Codec, MalformedSequencesDecodeToNone) {
  // An overlong form spells a character that fits in fewer bytes: E0 9F BF would give 0x7FF, which
  // two bytes can hold. The last row has sequences cut short, a wrong second byte, a stray
  // continuation byte and a lead byte that UTF-8 does not use.
  const std::string cases[] = {
      "\xC0\x80",         "\xC1\xBF",         "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF",  // overlong
      "\xED\xA0\x80",     "\xED\xBF\xBF",                                        // surrogates
      "\xF4\x90\x80\x80", "\xF8\x88\x80\x80",                                    // past 0x10FFFF
      "\xC3",             "\xE2\x82",         "\xC3x",        "\x80\x80",  "\xFF\xFE",
  };
  for (const std::string& bytes : cases) {
    uint32_t character = 0;
    EXPECT_EQ(DecodeUTF8Sequence(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &character), 0)
        << bytes;
  }
}

TEST(UTF8Codec, SurrogatePairsSplitAndJoin) {
  // 0x1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, are added to 0xD800 and its lower
  // ten, 0x200, to 0xDC00.
  EXPECT_EQ(HighSurrogateOf(0x1F600), 0xD83D);
  EXPECT_EQ(LowSurrogateOf(0x1F600), 0xDE00);
  EXPECT_EQ(JoinSurrogates(0xD83D, 0xDE00), 0x1F600u);
  UniChar units[2];
  EXPECT_EQ(EncodeUTF16(0x1F600, units), 2);
  EXPECT_EQ(units[0], 0xD83D);
  EXPECT_EQ(units[1], 0xDE00);
  // 0xFFFF is the last character that fits in a single unit.
  EXPECT_EQ(EncodeUTF16(0xFFFF, units), 1);
  EXPECT_EQ(units[0], 0xFFFF);
  // The ranges meet at 0xDC00: high surrogates end at 0xDBFF and low ones at 0xDFFF.
  EXPECT_TRUE(IsHighSurrogate(0xDBFF));
  EXPECT_FALSE(IsHighSurrogate(0xDC00));
  EXPECT_TRUE(IsLowSurrogate(0xDC00));
  EXPECT_FALSE(IsLowSurrogate(0xE000));
}
