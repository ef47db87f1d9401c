// The UniChar string functions and the decimal digits of integers as UniChar text.
#include "base/UnicodeText.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "base/IntegerString.h"

namespace {

// A UniChar copy of a string literal with its terminator, plus room to spare.
std::basic_string<UniChar> U(const char16_t* text) {
  std::basic_string<UniChar> result;
  for (; *text != 0; ++text)
    result.push_back(static_cast<UniChar>(*text));
  return result;
}

TEST(UnicodeTextTest, CopyAndAppend) {
  UniChar buffer[16];
  auto hello = U(u"hello");
  EXPECT_EQ(Ustrcpy(buffer, hello.c_str()), buffer);
  EXPECT_EQ(U(u"hello"), buffer);
  auto tail = U(u", you");
  EXPECT_EQ(Ustrcat(buffer, tail.c_str()), buffer);
  EXPECT_EQ(U(u"hello, you"), buffer);
  Ustrcpy(buffer, hello.c_str());
  Ustrncat(buffer, tail.c_str(), 2);
  EXPECT_EQ(U(u"hello, "), buffer);
  Ustrncat(buffer, tail.c_str(), 100);
  EXPECT_EQ(U(u"hello, , you"), buffer);
}

TEST(UnicodeTextTest, UstrncpyTerminatesAtNButNeverPads) {
  auto source = U(u"abc");
  UniChar buffer[8];
  Umemset(buffer, 'x', 8);
  Ustrncpy(buffer, source.c_str(), 3);  // n equal to the length: the 3 characters and a 0 at dst[3]
  EXPECT_EQ(U(u"abc"), buffer);
  EXPECT_EQ(buffer[4], 'x');

  Umemset(buffer, 'x', 8);
  Ustrncpy(buffer, source.c_str(), 6);  // n greater: the terminator is copied and nothing after it
  EXPECT_EQ(U(u"abc"), buffer);
  EXPECT_EQ(buffer[4], 'x');

  Umemset(buffer, 'x', 8);
  Ustrncpy(buffer, source.c_str(), 2);
  EXPECT_EQ(U(u"ab"), buffer);
  EXPECT_EQ(buffer[3], 'x');
}

TEST(UnicodeTextTest, LengthsAndSearch) {
  auto text = U(u"abcb");
  EXPECT_EQ(Ustrlen(text.c_str()), 4);
  EXPECT_EQ(Umbstrlen(text.c_str()), 4);
  EXPECT_EQ(Umbstrnlen(text.c_str(), 1, 2), 2);
  EXPECT_EQ(Umbstrnlen(text.c_str(), 1, 10), 4);
  EXPECT_EQ(Umbstrnlen(U(u"").c_str(), 1, 10), 0);
  EXPECT_EQ(Ustrchr(text.c_str(), 'b'), text.c_str() + 1);
  EXPECT_EQ(Ustrchr(text.c_str(), 'z'), nullptr);
  EXPECT_EQ(Ustrchr(text.c_str(), 0), text.c_str() + 4);  // searching for 0 finds the terminator
}

TEST(UnicodeTextTest, UstrcmpComparesUnsignedUnits) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int expected;
  } cases[] = {
      {u"a", u"ab", -'b'},
      {u"ab", u"a", 'b'},
      {u"same", u"same", 0},
      {u"", u"", 0},
      {u"\xFFFF", u"a", 0xFFFF - 'a'},  // unsigned: a high character is greater
      {u"abd", u"abc", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Ustrcmp(U(c.a).c_str(), U(c.b).c_str()), c.expected);
}

TEST(UnicodeTextTest, UmemsetStoresNothingForCountsBelowOne) {
  UniChar buffer[4] = {1, 2, 3, 4};
  Umemset(buffer, 9, 0);
  Umemset(buffer, 9, -3);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(Umemset(buffer, 9, 2), buffer);
  EXPECT_EQ(buffer[1], 9);
  EXPECT_EQ(buffer[2], 3);
}

TEST(IntegerStringTest, WritesSignedDecimalDigits) {
  struct Case {
    long value;
    std::string expected;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {1234567, "1234567"},
      {LONG_MAX, std::to_string(LONG_MAX)},
      {LONG_MIN, std::to_string(LONG_MIN)},
  };
  for (const Case& c : cases) {
    UniChar out[kIntegerStringLength];
    IntegerString(c.value, out);
    std::basic_string<UniChar> expected(c.expected.begin(), c.expected.end());
    EXPECT_EQ(expected, out) << c.value;
  }
}

}  // namespace
