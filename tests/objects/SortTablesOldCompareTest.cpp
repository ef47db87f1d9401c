// The table-free comparison: exact, folded by the Latin-1 rule before the character tables are
// installed, and folded through encoding 1 after. The ROM-bug case runs under both switch values:
// ctest runs it a second time with VELTOR_ROM_BUGS=1.
#include <gtest/gtest.h>

#include "base/CharEncoding.h"
#include "base/RomBugs.h"
#include "objects/SortTables.h"
#include "tests/base/UnicodeTestTables.h"
#include "tests/objects/SortTableFixture.h"

namespace {

using sort_test::U;
using sort_test::UString;

int32_t Old(const UString& a, const UString& b, uint8_t exact, InkCompareProc ink = nullptr,
            void* refCon = nullptr) {
  return OldCompareText(a.data(), static_cast<long>(a.size()), b.data(), static_cast<long>(b.size()), exact,
                        ink, refCon);
}

struct OldCase {
  const char16_t* a;
  const char16_t* b;
  uint8_t exact;
  int32_t expected;
};

class OldCompareText : public unicode_test::UnicodeFixture {};

TEST_F(OldCompareText, BeforeTheCharacterTablesAreInstalled) {
  const OldCase cases[] = {
      {u"abc", u"abd", 1, -1},
      {u"abc", u"ABC", 1, 'a' - 'A'},
      {u"abc", u"ABC", 0, 0},
      {u"\u00E9", u"\u00C9", 0, 0},
      {u"\u00E9", u"e", 0, 0xC9 - 'E'},  // Latin-1 upper case keeps the mark
      {u"\u00F7", u"\u00D7", 0, 0xF7 - 0xD7},
      {u"ab", u"abc", 0, -1},
      {u"abc", u"ab", 1, 1},
      {u"", u"abc", 0, -3},
      {u"", u"", 1, 0},
      {u"\uFFFF", u"a", 1, 0xFFFF - 'a'},
  };
  for (const OldCase& c : cases)
    EXPECT_EQ(Old(U(c.a), U(c.b), c.exact), c.expected) << "case " << (&c - cases);
}

TEST_F(OldCompareText, ThroughEncodingOneWithTheTablesInstalled) {
  Install();
  const OldCase cases[] = {
      // A lower-case letter with a mark equals the capital without it.
      {u"\u00E9", u"E", 0, 0},          {u"\u00E9t\u00E9", u"ETE", 0, 0},
      {u"\u00E4", u"A", 0, 0},          {u"\u00C4", u"a", 0, 0},
      {u"abc", u"ABD", 0, 'C' - 'D'},   {u"\u00DF", u"s", 0, 0xA7 - 'S'},  // ß keys by its own byte
      {u"\u00E9", u"E", 1, 0xE9 - 'E'}, {u"ab", u"AB\u00E9", 0, -1},
  };
  for (const OldCase& c : cases)
    EXPECT_EQ(Old(U(c.a), U(c.b), c.exact), c.expected) << "case " << (&c - cases);
}

// A character without a byte in encoding 1 keys by its whole code; the handheld ROM took only its low
// 8 bits.
TEST_F(OldCompareText, CharacterWithoutAByteKeysByTheSwitch) {
  Install();
  ASSERT_EQ(A_CONST_CHAR(0x0141), kNoByteForChar);
  if (RomBugFixed()) {
    EXPECT_EQ(Old(U(u"\u0141"), U(u"A"), 0), 0x0141 - 'A');
    EXPECT_EQ(Old(U(u"\u0141x"), U(u"\u0241y"), 0), -0x100);
  } else {
    EXPECT_EQ(Old(U(u"\u0141"), U(u"A"), 0), 0);
    EXPECT_EQ(Old(U(u"\u0141x"), U(u"\u0241y"), 0), 'X' - 'Y');
  }
  // Character 26 is its own byte and keys as itself either way.
  EXPECT_EQ(Old(U(u"\u001A"), U(u"\u0019"), 0), 1);
}

long AnswerThree(long, long, void*) {
  return 3;
}

long AnswerZero(long index1, long index2, void* refCon) {
  ++*static_cast<int*>(refCon);
  EXPECT_EQ(index1, index2);
  return 0;
}

TEST_F(OldCompareText, InkWords) {
  EXPECT_EQ(Old(U(u"a\uF700"), U(u"ab"), 0, AnswerThree), 1);
  EXPECT_EQ(Old(U(u"ab"), U(u"a\uF700"), 0, AnswerThree), -1);
  EXPECT_EQ(Old(U(u"a\uF700"), U(u"a\uF700"), 1, AnswerThree), 3);
  int calls = 0;
  EXPECT_EQ(Old(U(u"\uF700b\uF700"), U(u"\uF700B\uF700c"), 0, AnswerZero, &calls), -1);
  EXPECT_EQ(calls, 2);
  // Without a callback the ink character is an ordinary character.
  EXPECT_EQ(Old(U(u"\uF700"), U(u"\uF701"), 1), -1);
}

// With no table, or the default table when none is set, the table comparison is this one with the
// strict flag as its exact flag.
TEST_F(OldCompareText, IsWhatTheTableComparisonFallsBackTo) {
  ASSERT_EQ(gSortTables.DefaultTable(), nullptr);
  UString a = U(u"abc");
  UString b = U(u"ABC");
  for (const TSortingTable* table : {static_cast<const TSortingTable*>(nullptr), kDefaultSortTable}) {
    EXPECT_EQ(CompareUnicodeText(a.data(), 3, b.data(), 3, table, 0, nullptr, nullptr), 0);
    EXPECT_EQ(CompareUnicodeText(a.data(), 3, b.data(), 3, table, 1, nullptr, nullptr), 'a' - 'A');
  }
}

}  // namespace
