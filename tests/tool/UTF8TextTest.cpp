// String objects to UTF-8 and back: sequences of every length, surrogate pairs, bytes that begin no
// sequence, and a buffer that is too small.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tool/ToolTestSupport.h"
#include "tool/UTF8Text.h"

namespace {

// Checks the conversion between string objects and UTF-8 in both directions, on the object world
// that ToolTest sets up. Text goes in through String16 and comes out as bytes through UTF8Of,
// while HostStringOfUTF8 makes strings from bytes and Units reads their 16-bit units back. The
// cases pin down truncation, malformed input and objects that are not strings.
class UTF8TextTest : public ToolTest {
 protected:
  static Ref String16(const std::u16string& text) {
    std::vector<UniChar> units(text.begin(), text.end());
    return MakeString(units.data(), static_cast<long>(units.size()));
  }
  static std::string UTF8Of(const RefVar& object, long size) {
    // The '#' fill shows whether anything was written: with a size of 0 the first byte must still
    // be '#'.
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 1) + 8, '#');
    HostUTF8Of(object, buffer.data(), size);
    if (size <= 0) return std::string(buffer.data(), 1);
    return std::string(buffer.data());
  }
  static std::u16string Units(const RefVar& string) {
    std::u16string text;
    const UniChar* units = reinterpret_cast<const UniChar*>(BinaryData(string));
    // The length is in bytes and counts the terminating 0, so "abc" has 8 bytes and 4 units.
    long count = Length(string) / 2;
    for (long k = 0; k < count && units[k] != 0; ++k)
      text.push_back(units[k]);
    EXPECT_EQ(units[count - 1], 0);
    return text;
  }
};


TEST_F(UTF8TextTest, EachCharacterBecomesItsBytes) {
  struct Case {
    std::u16string text;
    const char* utf8;
  } cases[] = {
      {u"abc", "abc"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"", ""},
  };
  for (const Case& c : cases) {
    RefVar string(String16(c.text));
    EXPECT_EQ(UTF8Of(string, 64), c.utf8);
  }
  // An unpaired surrogate is a character of its own.
  std::u16string lone;
  lone.push_back(0xD800);
  lone.push_back('x');
  RefVar loneString(String16(lone));
  EXPECT_EQ(UTF8Of(loneString, 64), "\xED\xA0\x80x");
}

TEST_F(UTF8TextTest, ACharacterThatWouldNotLeaveRoomForTheNulIsLeftOut) {
  RefVar string(String16(u"a\u00E9\u20AC"));
  // The characters take 1, 2 and 3 bytes. Size 4 holds the first two and the NUL; the third needs
  // 6 + 1 = 7, so size 6 still stops after 3 bytes.
  EXPECT_EQ(UTF8Of(string, 4), "a\xC3\xA9");
  EXPECT_EQ(UTF8Of(string, 6), "a\xC3\xA9");
  EXPECT_EQ(UTF8Of(string, 7), "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(UTF8Of(string, 1), "");
  // A size of 0 gets no bytes at all.
  EXPECT_EQ(UTF8Of(string, 0), "#");
}

TEST_F(UTF8TextTest, NilAndOtherObjectsGiveTheEmptyText) {
  EXPECT_EQ(UTF8Of(gNoRef, 16), "");
  RefVar symbol(Intern("abc"));
  EXPECT_EQ(UTF8Of(symbol, 16), "");
  RefVar number(MAKEINT(3));
  EXPECT_EQ(UTF8Of(number, 16), "");
}

TEST_F(UTF8TextTest, BytesAreDecodedAndBadOnesTakenAsThemselves) {
  struct Case {
    const char* utf8;
    std::u16string text;
  } cases[] = {
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC!", u"\u20AC!"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\x80", u"\u0080"},
      {"\xC3", u"\u00C3"},
      {"\xC3x", u"\u00C3x"},
      {"\xE2\x82", u"\u00E2\u0082"},
      {"\xFF\xFE", u"\u00FF\u00FE"},
      {"\xC0\x80", std::u16string(1, u'\0')},
      {"", u""},
  };
  for (const Case& c : cases) {
    RefVar string(HostStringOfUTF8(c.utf8));
    EXPECT_TRUE(IsString(string));
    // An overlong form of 0 decodes to the 0 character, which ends the text.
    EXPECT_EQ(Units(string), c.text.size() == 1 && c.text[0] == 0 ? u"" : c.text) << c.utf8;
  }
}

TEST_F(UTF8TextTest, ARoundTripKeepsTheText) {
  RefVar string(String16(u"x\u00E9\u20AC\U0001F600y"));
  char buffer[64];
  HostUTF8Of(string, buffer, sizeof buffer);
  RefVar back(HostStringOfUTF8(buffer));
  EXPECT_EQ(Units(back), u"x\u00E9\u20AC\U0001F600y");
}

}  // namespace
