// Repeat texts at host level over a test array of patterns at magic pointer 24, a spec frame at 66 and
// the C locale with short ordinals: the unpacking of rule bits, each rule kind's sentence with its
// markers, the cases the rules leave empty, and the limit of 99 characters.
#include "interpreter/RepeatTexts.h"

#include <string>
#include <vector>

#include "interpreter/TimeNatives.h"
#include "objects/GarbageCollector.h"
#include "objects/MagicPointers.h"
#include "tests/interpreter/LocaleTestSupport.h"

namespace {

// One past the higher index in use, so the patterns and the spec frame both lie inside the count
// that SetUp publishes.
constexpr long kTableSize = kRepeatDateSpecsMagicIndex + 1;
// Minutes from the start of 1904: 44908 days × 1440 + 630 = 64668150. The every-other-week cases
// use the same day number, 44908.
constexpr long k2026Minutes = 64668150;  // Monday 2026-12-14 10:30

// Publishes a test table through the global magic pointer tables, where FRepeatInfoToText finds
// its patterns and date specs; its ordinals come from the locale bundle.
class RepeatTextsTest : public LocaleTest {
 protected:
  void SetUp() override {
    LocaleTest::SetUp();
    RefVar bundle(MakeCLocaleBundle());
    RefVar ordinals(Strings({"0th", "1st", "2nd", "3rd", "4th"}));
    Set(bundle, "shortOrdinals", ordinals);
    ASSERT_TRUE(UseOnlyLocale(bundle));
    for (Ref& entry : fTable)
      entry = NILREF;
    // The index decides the use: two to six weekdays take entry 6 + n, so two days give entry 8;
    // seven take entry 0; one to four week numbers take entry 12 + n. Entries 1 to 5 name the
    // weeks.
    fTable[kRepeatTextsMagicIndex] = Strings({"every day",
                                              "first",
                                              "second",
                                              "third",
                                              "fourth",
                                              "last",  // 0 to 5
                                              "every other ^0",
                                              "every ^0",
                                              "every ^0 and ^1",
                                              "every ^0, ^1 and ^2",  // 6 to 9
                                              "every ^0, ^1, ^2 and ^3",
                                              "every ^0, ^1, ^2, ^3 and ^4",
                                              "weekly ^0 ^1 ^2 ^3 ^4 ^5",  // 10 to 12
                                              "the ^0 ^1 of each month",
                                              "the ^0 and ^1 ^2 of each month",  // 13, 14
                                              "the ^0, ^1 and ^2 ^3 of each month",
                                              "the ^0, ^1, ^2 and ^3 ^4 of each month",  // 15, 16
                                              "the ^0 of each month",
                                              "every ^0",
                                              "the ^0 ^1 of ^2 each year"});  // 17 to 19
    RefVar specs(AllocateFrame());
    // Fields lie three bits apart: 2 + 8 = 10 here, and 3 + 8 + 64 = 75 in the next slot.
    SetInt(specs, "longDayOfWeekStrSpec", 2 | 1 << 3);
    SetInt(specs, "monthDayStrSpec", (3 | 1 << 3) | 1 << 6);
    fTable[kRepeatDateSpecsMagicIndex] = specs.Get();
    // The strings and the frame hang from a plain member array, so its two slots are registered as
    // roots to keep them from being collected.
    AddGCRoot(fTable[kRepeatTextsMagicIndex]);
    AddGCRoot(fTable[kRepeatDateSpecsMagicIndex]);
    gMagicPointerTables[0] = fTable;
    gMagicPointerTableCounts[0] = kTableSize;
  }
  void TearDown() override {
    // fTable dies with the fixture while this global pointer outlives it.
    gMagicPointerTables[0] = nullptr;
    gMagicPointerTableCounts[0] = 0;
    LocaleTest::TearDown();
  }

  static std::string Text(long info, long type, Ref startTime = NILREF) {
    RefVar rcvr;
    RefVar i(MAKEINT(info));
    RefVar t(MAKEINT(type));
    RefVar s(startTime);
    return TextOf(FRepeatInfoToText(rcvr, i, t, s));
  }

  Ref fTable[kTableSize];
};

TEST_F(RepeatTextsTest, RuleBitsUnpackInTheirOrder) {
  struct Case {
    long packed;
    long count;
    std::vector<long> written;
  };
  // Six bits make one value, lowest first: 5 << 24 | 3 has 3 in the first field and 5 in the
  // fifth. The count runs to the highest nonzero field and is 1 even for 0. Bit 30 falls in a
  // sixth field, which is counted although the array has five places.
  const Case dates[] = {
      {0, 1, {0}},
      {63, 1, {63}},
      {64, 2, {0, 1}},
      {5 << 24 | 3, 5, {3, 0, 0, 0, 5}},
      {1L << 30, 6, {0, 0, 0, 0, 0}},
      {-1, 6, {63, 63, 63, 63, 63}},
  };
  for (const Case& c : dates) {
    // No six-bit field yields -1, so a place left unwritten shows in the comparison.
    long out[5] = {-1, -1, -1, -1, -1};
    EXPECT_EQ(UnPackDates(out, c.packed), c.count) << c.packed;
    for (size_t k = 0; k < c.written.size(); ++k)
      EXPECT_EQ(out[k], c.written[k]) << c.packed << " " << k;
  }

  long weeks[5];
  EXPECT_EQ(UnPackWeeks(weeks, 31), 5);
  EXPECT_EQ(std::vector<long>(weeks, weeks + 5), (std::vector<long>{1, 2, 3, 4, 5}));
  // Bit 16 is week 1 and bit 1 is week 5; 4096 lies above the week and weekday bits and adds
  // nothing.
  EXPECT_EQ(UnPackWeeks(weeks, 16 | 1 | 4096), 2);
  EXPECT_EQ(std::vector<long>(weeks, weeks + 2), (std::vector<long>{1, 5}));
  EXPECT_EQ(UnPackWeeks(weeks, 2048), 0);

  long days[7];
  EXPECT_EQ(UnPackDays(days, kAllDayBits | 31), 7);
  EXPECT_EQ(std::vector<long>(days, days + 7), (std::vector<long>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(UnPackDays(days, 2048 | 32 | 16), 2);
  EXPECT_EQ(std::vector<long>(days, days + 2), (std::vector<long>{0, 6}));

  // The highest weekday bit wins: 1024 | 64 gives 1, not 5. Without a weekday bit the answer is 6,
  // the same as for 32, so the index alone cannot tell the two apart.
  const long masks[][2] = {{2048, 0}, {1024 | 64, 1}, {64, 5}, {32, 6}, {0, 6}, {31, 6}};
  for (const auto& m : masks)
    EXPECT_EQ(DayMaskToIndex(m[0]), m[1]) << m[0];
}

TEST_F(RepeatTextsTest, EachRuleKindFillsItsPattern) {
  struct Case {
    long info;
    long type;
    Ref startTime;
    const char* text;
  };
  // In the first row 2048 + 32 selects two weekdays and fills entry 8. The date 40 has no ordinal
  // among the five, so its marker leaves two adjacent spaces. In the yearly week rule, 2 | 1
  // selects weeks 4 and 5, and the earlier one is named.
  const Case cases[] = {
      {2048 + 32 + 31, kRepeatEveryDays, NILREF, "every Sunday and Saturday"},
      {kAllDayBits + 31, kRepeatEveryDays, NILREF, "every day"},
      {1024 | 256 | 128, kRepeatEveryDays, NILREF, "every Monday, Wednesday and Thursday"},
      {kAllDayBits - 2048, kRepeatEveryDays, NILREF,
       "weekly Monday Tuesday Wednesday Thursday Friday Saturday"},
      {31, kRepeatEveryDays, NILREF, ""},
      {64 + 1, kRepeatWeekInMonth, NILREF, "the last Friday of each month"},
      {1024 + 16 + 4, kRepeatWeekInMonth, NILREF, "the first and third Monday of each month"},
      {512 + 16 + 8 + 4 + 2, kRepeatWeekInMonth, NILREF,
       "the first, second, third and fourth Tuesday of each month"},
      {1024 + 31, kRepeatWeekInMonth, NILREF, "every Monday"},
      {1024, kRepeatWeekInMonth, NILREF, ""},
      {3, kRepeatDateInMonth, NILREF, "the 3rd of each month"},
      {40, kRepeatDateInMonth, NILREF, "the  of each month"},
      {12 << 8 | 25, kRepeatDateInYear, MAKEINT(k2026Minutes), "every December 25"},
      {44908L << 8, kRepeatEveryOtherWeek, NILREF, "every other Monday"},
      {5 << 12 | 1024 | 16, kRepeatWeekInYear, NILREF, "the first Monday of May each year"},
      {5 << 12 | 64 | 2 | 1, kRepeatWeekInYear, NILREF, "the fourth Friday of May each year"},
      {5 << 12 | 1024, kRepeatWeekInYear, NILREF, ""},
      {1024, 5, NILREF, ""},
      {1024, -1, NILREF, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Text(c.info, c.type, c.startTime), c.text) << c.info << " " << c.type;
}

TEST_F(RepeatTextsTest, MissingROMDataGivesEmptyPieces) {
  fTable[kRepeatDateSpecsMagicIndex] = NILREF;
  // The pattern is still found and its marker expands to nothing, so the trailing space remains.
  EXPECT_EQ(Text(12 << 8 | 25, kRepeatDateInYear, MAKEINT(k2026Minutes)), "every ");
  EXPECT_EQ(Text(44908L << 8, kRepeatEveryOtherWeek), "every other ");
  fTable[kRepeatTextsMagicIndex] = NILREF;
  for (long type : {0L, 1L, 2L, 4L, 7L})
    EXPECT_EQ(Text(1024 | 16 | 3, type), "") << type;
  // The count keeps its value, so the index still looks valid and the null table must be noticed
  // by itself.
  gMagicPointerTables[0] = nullptr;
  EXPECT_EQ(Text(2048 | 32, kRepeatEveryDays), "");
}

TEST_F(RepeatTextsTest, NonIntegerArgumentsThrow) {
  RefVar rcvr;
  RefVar one(MAKEINT(1));
  RefVar three(MAKEINT(kRepeatDateInYear));
  RefVar text(MakeString("1"));
  RefVar nil;
  EXPECT_EQ(CatchError([&] { FRepeatInfoToText(rcvr, text, one, nil); }).error, -48406);
  EXPECT_EQ(CatchError([&] { FRepeatInfoToText(rcvr, one, nil, nil); }).error, -48406);
  EXPECT_EQ(CatchError([&] { FRepeatInfoToText(rcvr, one, three, text); }).error, -48406);
  // The same string throws with the date-in-year type above: the start time is checked where the
  // rule needs it, not for type 1.
  EXPECT_FALSE(CatchError([&] { FRepeatInfoToText(rcvr, one, one, text); }).thrown);
}

// Patterns and their arguments expand to at most 99 characters; exactly six arguments are passed, so
// markers beyond the strings given expand to nothing.
TEST_F(RepeatTextsTest, ParamStringsKeepsToTheLimit) {
  std::string longText(150, 'x');
  RefVar pattern(MakeString(("^0" + longText).c_str()));
  RefVar strings[2] = {RefVar(MakeString("ab")), RefVar()};
  // The extra places past the buffer size are filled with 0xBEEF, so a write beyond the end would
  // show.
  UniChar out[kRepeatTextBufferSize + 8];
  for (UniChar& c : out)
    c = 0xBEEF;
  ParamStrings(out, pattern, strings, 2);
  // Uncut, the text would have 2 + 150 = 152 characters.
  EXPECT_EQ(Ustrlen(out), kRepeatTextLimit);
  EXPECT_EQ(Narrow(out).substr(0, 4), "abxx");
  EXPECT_EQ(out[kRepeatTextBufferSize + 1], 0xBEEF);

  RefVar markers(MakeString("[^0|^1|^2|^3|^4|^5]"));
  // The middle argument is an integer, not a string, and expands to nothing, like ^3 to ^5.
  RefVar three[3] = {RefVar(MakeString("a")), RefVar(MAKEINT(7)), RefVar(MakeString("c"))};
  ParamStrings(out, markers, three, 3);
  EXPECT_EQ(Narrow(out), "[a||c|||]");
}

}  // namespace
