// Case and diacritic folding and the character classes, before and after the tables are installed.
#include "base/CharCase.h"

#include <gtest/gtest.h>

#include "tests/base/UnicodeTestTables.h"

namespace {

using namespace unicode_test;

using CharCaseTest = UnicodeFixture;

// The pairs pick out the edges of Latin-1 folding. U+00D7 and U+00F7 sit among the accented
// letters but are signs, so they stay put. U+00DF and U+00FF are lower case with no capital inside
// Latin-1, so upper-casing returns them as they are, and U+0100 is the first character beyond the
// range.
TEST_F(CharCaseTest, LatinOneFoldingBeforeInstallation) {
  struct Case {
    UniChar c, upper, lower;
  } cases[] = {
      {'a', 'A', 'a'},          {'Z', 'Z', 'z'},          {'1', '1', '1'},          {0x00E9, 0x00C9, 0x00E9},
      {0x00C9, 0x00C9, 0x00E9}, {0x00F7, 0x00F7, 0x00F7}, {0x00D7, 0x00D7, 0x00D7}, {0x00FF, 0x00FF, 0x00FF},
      {0x00DF, 0x00DF, 0x00DF}, {0x00FE, 0x00DE, 0x00FE}, {0x00DE, 0x00DE, 0x00FE}, {0x0100, 0x0100, 0x0100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UToUpper(c.c), c.upper) << c.c;
    EXPECT_EQ(UToLower(c.c), c.lower) << c.c;
  }
}

TEST_F(CharCaseTest, TextFormsStopAtCountAndAtZero) {
  auto text = U(u"abc\u00E9");
  UppercaseText(text.data(), 2);
  EXPECT_EQ(text, U(u"ABc\u00E9"));
  // Only four characters are there, so a count of 100 relies on the zero that follows the data of
  // a basic_string. Without the stop at zero the call would write past the string.
  UppercaseText(text.data(), 100);
  EXPECT_EQ(text, U(u"ABC\u00C9"));
  LowercaseText(text.data(), 100);
  EXPECT_EQ(text, U(u"abc\u00E9"));

  // The count of 3 reaches the b at index 2. That it stays lower case shows that the zero at index
  // 1 ended the run, not the count.
  UniChar stopped[] = {'a', 0, 'b', 0};
  UppercaseText(stopped, 3);
  EXPECT_EQ(stopped[0], 'A');
  EXPECT_EQ(stopped[2], 'b');
}

// One text passes through all three calls in turn, so each expectation starts from what the call
// before it left behind.
TEST_F(CharCaseTest, DiacriticFormsBeforeInstallation) {
  auto text = U(u"\u00E9a");
  NoDiacriticsText(text.data(), 10);  // nothing before the tables
  EXPECT_EQ(text, U(u"\u00E9a"));
  UppercaseNoDiacriticsText(text.data(), 10);  // plain upper case
  EXPECT_EQ(text, U(u"\u00C9A"));
  ConvertTextCase(text.data(), 10, tables.lower.data());  // needs the tables: nothing
  EXPECT_EQ(text, U(u"\u00C9A"));
}

TEST_F(CharCaseTest, FoldingThroughTheTables) {
  Install();
  EXPECT_EQ(UToUpper(0x00E9), 0x00C9);
  EXPECT_EQ(UToLower(0x00C9), 0x00E9);
  EXPECT_EQ(UToUpper(0x00E4), 0x00C4);
  EXPECT_EQ(UToUpper('q'), 'Q');
  EXPECT_EQ(UToLower('Q'), 'q');
  EXPECT_EQ(UToUpper(0x00DF), 0x00DF);
  EXPECT_EQ(UToUpper(0x4E00), 0x4E00);  // no byte in encoding 1: unchanged
  // The value that reports a missing byte is also a character in its own right, and folding has to
  // hand it back rather than look for a partner.
  EXPECT_EQ(UToUpper(kNoByteForChar), kNoByteForChar);
  // Latin-1 letters that the test encoding lacks are no longer folded.
  EXPECT_EQ(UToUpper(0x00E8), 0x00E8);

  // Dropping the marks keeps the case, so the capital stays a capital. The combined form below
  // does both at once and needs the text set up afresh, because these calls change it in place.
  auto text = U(u"\u00C9t\u00E9 \u00E4");
  NoDiacriticsText(text.data(), 100);
  EXPECT_EQ(text, U(u"Ete a"));
  text = U(u"\u00E9t\u00E9 \u00E4");
  UppercaseNoDiacriticsText(text.data(), 100);
  EXPECT_EQ(text, U(u"ETE A"));
  text = U(u"ab");
  ConvertTextCase(text.data(), 100, tables.upper.data());
  EXPECT_EQ(text, U(u"AB"));
}

TEST_F(CharCaseTest, ToggleCase) {
  // The order false, true matters: once the second pass has installed the tables they stay in use
  // for the rest of the test.
  for (bool installed : {false, true}) {
    if (installed) Install();
    EXPECT_EQ(ToggleCase('a'), 'A');
    EXPECT_EQ(ToggleCase('A'), 'a');
    EXPECT_EQ(ToggleCase('1'), '1');
    EXPECT_EQ(ToggleCase(0x00E9), 0x00C9);
    EXPECT_EQ(ToggleCase(0x00C9), 0x00E9);
  }
}

TEST_F(CharCaseTest, LettersBeforeAndAfterInstallation) {
  struct Case {
    UniChar c;
    bool before, after;
  } cases[] = {
      {'a', true, true},      {'Z', true, true},      {'5', false, false},    {' ', false, false},
      {0x00E9, true, true},   {0x00DF, true, true},   {0x00D7, false, false}, {0x00F7, false, false},
      {0x00C0, true, false},  // a Latin-1 letter that the test encoding lacks
      {0x00FF, false, false}, {0x4E00, false, false},
  };
  // This loop has to finish before the tables go in, since the same characters are judged again
  // afterwards by the other column.
  for (const Case& c : cases)
    EXPECT_EQ(IsAlphabet(c.c), c.before) << c.c;
  Install();
  for (const Case& c : cases)
    EXPECT_EQ(IsAlphabet(c.c), c.after) << c.c;
}

TEST_F(CharCaseTest, DigitAndSpaceClasses) {
  EXPECT_TRUE(IsAlphaNumeric('7'));
  EXPECT_TRUE(IsAlphaNumeric('x'));
  EXPECT_FALSE(IsAlphaNumeric('-'));
  for (UniChar c = 0; c < 128; ++c) {
    EXPECT_EQ(IsDigit(c), c >= '0' && c <= '9');
    EXPECT_EQ(IsHexDigit(c), (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
    EXPECT_EQ(IsSpace(c), c == 32);
    EXPECT_EQ(IsTab(c), c == 9);
    EXPECT_EQ(IsReturn(c), c == 13);
    EXPECT_EQ(IsBreaker(c), c == 10 || c == 13);
    EXPECT_EQ(IsWhiteSpace(c), c == 9 || c == 10 || c == 13 || c == 32);
  }
}

TEST_F(CharCaseTest, DelimitersWithoutABreakTable) {
  EXPECT_FALSE(IsDelimiter('7'));
  EXPECT_FALSE(IsDelimiter('q'));
  EXPECT_TRUE(IsDelimiter(' '));
  EXPECT_TRUE(IsDelimiter('.'));
  EXPECT_FALSE(IsDelimiter(0x00E9));
  // Installing without a break table leaves letters and digits as the only characters that do not
  // delimit. U+00E9 is a letter in the test encoding and U+4E00 is not.
  Install(false);
  EXPECT_EQ(gASCIIBreakTable, nullptr);
  EXPECT_FALSE(IsDelimiter(0x00E9));
  EXPECT_TRUE(IsDelimiter(0x4E00));
}

TEST_F(CharCaseTest, DelimitersThroughTheBreakTable) {
  Install();
  EXPECT_TRUE(IsDelimiter(' '));
  EXPECT_TRUE(IsDelimiter(','));
  EXPECT_FALSE(IsDelimiter('-'));  // not in the table, though not a letter
  EXPECT_FALSE(IsDelimiter('7'));
  EXPECT_FALSE(IsDelimiter(0x00E9));
  EXPECT_TRUE(IsDelimiter(0x4E00));  // no byte: byte 26, which the table marks
  // After shut-down clears the flag the table is still consulted, high characters as byte 26.
  gUnicodeInited = 0;
  EXPECT_TRUE(IsDelimiter(0x00E9));
  // Characters below 128 keep their own entry in the table, so clearing the flag changes the
  // answer for U+00E9 but not for a plain letter.
  EXPECT_FALSE(IsDelimiter('a'));
}

}  // namespace
