// Incremental verify across linked dictionaries, the longest word at the start of a text, and the
// parsing of times, dates and numbers through the lexicons that tools/dictionaries/ writes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "interpreter/Dates.h"
#include "interpreter/LexicalDictionaries.h"
#include "interpreter/NumberFormatting.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/recognition/dictionaries/DictionaryTestSupport.h"

using namespace DictionaryTestSupport;

namespace dictionary_parsing_test {
namespace {

#ifdef VELTOR_DICTIONARY_ROWS_DIRECTORY
// The build passes the directory that holds the lexicon files.
const std::string kRows = VELTOR_DICTIONARY_ROWS_DIRECTORY;
#else
// Without that directory LexiconParsingTest skips its tests, while the chain tests, which make
// their own dictionaries, still run.
const std::string kRows;
#endif

const uint8_t* Text(const char* s) {
  return reinterpret_cast<const uint8_t*>(s);
}

// The text's bytes as the Unicode characters of those codes (latin-1).
std::u16string Wide(const std::string& s) {
  std::u16string wide;
  // The characters are taken as unsigned, since a signed char would be sign-extended: byte E9 must
  // become 00E9, not FFE9.
  for (unsigned char c : s)
    wide.push_back(c);
  return wide;
}

// Two linked dictionaries: the example ("a", "at", "be") and one of "bed" and "cat" with attributes.
class DictionaryChainVerifyTest : public ::testing::Test {
 protected:
  // The blocks are linked by hand: positions 0 and 1 of a chain whose end is 2. The ids 11 and 12
  // differ from the positions, so a test can tell which of the two a call returned.
  void SetUp() override {
    fFirst = FromBytes(kExample);
    // This one must be modifiable because its words are added below; its one-byte attributes hold
    // the 7 and 9.
    fSecond = NewDictionary(kZerithTrie8 | kZerithModifiable, 1);
    AddWord(fSecond, 0, "bed", 7);
    AddWord(fSecond, 0, "cat", 9);
    ZerithAParmBlock* first = ZerithBlock(fFirst);
    first->nextBlock = fSecond;
    first->chainPosition = 0;
    first->chainEnd = 2;
    first->dictionaryId = 11;
    ZerithAParmBlock* second = ZerithBlock(fSecond);
    second->chainPosition = 1;
    second->chainEnd = 2;
    second->dictionaryId = 12;
  }
  void TearDown() override {
    // The link is cut first, so that each block is disposed of by itself and just once.
    ZerithBlock(fFirst)->nextBlock = nullptr;
    DisposDictionary(&fFirst);
    DisposDictionary(&fSecond);
  }
  ZerithDictionary fFirst = nullptr;
  ZerithDictionary fSecond = nullptr;
};

TEST_F(DictionaryChainVerifyTest, AnExhaustiveVerifyCombinesEveryBlock) {
  struct SCase {
    const char* word;
    int64_t code;
    long position;   // -1: no word
    long attribute;  // -1: none
  };
  // "be" is a word in the first block and the start of "bed" in the second, so the combined answer
  // is word and prefix, with the position of the block that has the word. "b" only starts words,
  // so it has no position.
  for (SCase c : {SCase{"be", kZerithWordAndPrefix, 0, -1}, SCase{"bed", kZerithWordOnly, 1, 7},
                  SCase{"cat", kZerithWordOnly, 1, 9}, SCase{"at", kZerithWordOnly, 0, -1},
                  SCase{"x", kZerithNotThere, -1, -1}, SCase{"b", kZerithOnlyPrefix, -1, -1}}) {
    // Begins a new verify for each case, since a chain keeps the characters verified so far, as
    // the next test relies on.
    VerifyStart(fFirst);
    const int64_t* position = nullptr;
    const uint64_t* attribute = nullptr;
    EXPECT_EQ(VerifyWord(fFirst, Text(c.word), nullptr, &position, &attribute, true, nullptr), c.code)
        << c.word;
    if (c.position < 0) {
      EXPECT_EQ(position, nullptr) << c.word;
    } else {
      ASSERT_NE(position, nullptr) << c.word;
      EXPECT_EQ(*position, c.position) << c.word;
    }
    // An attribute of -1 means only that none is checked, whereas a position of -1 requires a null
    // pointer.
    if (c.attribute >= 0) {
      ASSERT_NE(attribute, nullptr) << c.word;
      EXPECT_EQ(*attribute, static_cast<uint64_t>(c.attribute)) << c.word;
    }
  }
}

TEST_F(DictionaryChainVerifyTest, CharactersAppendToTheWordOneAtATime) {
  VerifyStart(fFirst);
  const void* next = nullptr;
  EXPECT_EQ(VerifyCharacter(fFirst, Text("b"), &next, nullptr, nullptr, true, nullptr), kZerithOnlyPrefix);
  EXPECT_EQ(VerifyCharacter(fFirst, Text("e"), &next, nullptr, nullptr, true, nullptr), kZerithWordAndPrefix);
  ASSERT_NE(next, nullptr);
  // Only "bed" goes on from "be" in either block, so there is a single next symbol to report.
  EXPECT_EQ(*static_cast<const char*>(next), 'd');
  EXPECT_EQ(VerifyCharacter(fFirst, Text("d"), &next, nullptr, nullptr, true, nullptr), kZerithWordOnly);
  // Not exhaustive: the first block that answers is enough.
  VerifyStart(fFirst);
  const int64_t* position = nullptr;
  // The exhaustive verify of "be" gave word and prefix; here the second block, with its "bed", is
  // not consulted, so the answer is word only.
  EXPECT_EQ(VerifyWord(fFirst, Text("be"), nullptr, &position, nullptr, false, nullptr), kZerithWordOnly);
  ASSERT_NE(position, nullptr);
  EXPECT_EQ(*position, 0);
}

// The result is the dictionaryId of the block with the word, 12 for "cat", and the length comes
// back through the last argument. The text is passed both as bytes and as Unicode characters of
// the same count.
TEST_F(DictionaryChainVerifyTest, TheLongestWordEndsAtABreak) {
  std::string text = "cat food";
  std::u16string wide = Wide(text);
  long found = -1;
  EXPECT_EQ(
      FindLongestWord(fFirst, reinterpret_cast<uint8_t*>(text.data()),
                      reinterpret_cast<const UniChar*>(wide.c_str()), static_cast<long>(text.size()), &found),
      12);
  EXPECT_EQ(found, 3);
  // The bytes are passed through a pointer that allows writing, so the test checks that they come
  // back unchanged.
  EXPECT_EQ(text, "cat food");
  std::string none = "xyz";
  std::u16string wideNone = Wide(none);
  EXPECT_EQ(FindLongestWord(fFirst, reinterpret_cast<uint8_t*>(none.data()),
                            reinterpret_cast<const UniChar*>(wideNone.c_str()), 3, &found),
            -1);
  // The variable still held 3 from the first search, so the zero shows that a failed search writes
  // it.
  EXPECT_EQ(found, 0);
}

TEST_F(DictionaryChainVerifyTest, NewVerifyResetStartsAtABlockWithAPrefix) {
  // The chain has positions 0 and 1, so 2 names no block.
  EXPECT_EQ(NewVerifyReset(fFirst, 2, 0, nullptr), kZerithNoSuchBlock);
  ASSERT_EQ(NewVerifyReset(fFirst, 1, 0, nullptr), kZerithOK);
  EXPECT_EQ(ZerithBlock(fFirst)->currentBlock, fSecond);
  // No word of the first block begins with "c"; the prefix is found because the reset moved the
  // start to the second block.
  EXPECT_EQ(VerifyCharacter(fFirst, Text("c"), nullptr, nullptr, nullptr, false, nullptr), kZerithOnlyPrefix);
}

// The lexicons as the ROM carries them, in an object world (dates hold references).
class LexiconParsingTest : public ObjectSystemTest {
 protected:
  // Returns null for a missing or empty file. The caller owns the dictionary: the fixture disposes
  // of its own three, and tests that load more dispose of those themselves.
  static ZerithDictionary Lexicon(const char* name) {
    std::ifstream in(kRows + "/" + name + ".bin", std::ios::binary);
    // The extra parentheses round the first iterator keep the line from being read as a function
    // declaration.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.empty() ? nullptr : FromBytes(bytes);
  }
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
    // TearDown runs even after a skip, so it may meet dictionaries that are still null.
    if (kRows.empty()) GTEST_SKIP() << "the dictionary rows were not built";
    fTime = Lexicon("gLex8time");
    fDate = Lexicon("gLex8date");
    fNumber = Lexicon("gLex8numbers");
    if (fTime == nullptr || fDate == nullptr || fNumber == nullptr) GTEST_SKIP() << "no lexicons";
    // ParseString takes an untyped target and goes by this global to know a number lexicon, whose
    // target is a TNumberParser; any other lexicon fills a TDate.
    gNumberLexDictionary = fNumber;
  }
  void TearDown() override {
    // Cleared before fNumber is disposed of, so the global does not point to a dead dictionary.
    gNumberLexDictionary = nullptr;
    DisposDictionary(&fTime);
    DisposDictionary(&fDate);
    DisposDictionary(&fNumber);
    ObjectSystemTest::TearDown();
  }
  // The target must suit the lexicon, as nothing checks its type. When nothing can be read the
  // result is -1 and used is 0.
  static long Parse(ZerithDictionary lexicon, void* target, const std::string& text, unsigned long* used) {
    std::u16string wide = Wide(text);
    return ParseString(lexicon, target, reinterpret_cast<const UniChar*>(wide.c_str()), used, 1000);
  }
  // The text parsed (its first `used` characters) into the fields given; -1 for a field left unset.
  static void ExpectTime(ZerithDictionary lexicon, const char* text, unsigned long used, int64_t hour,
                         int64_t minute, int64_t second) {
    TDate date;
    // Only the fields that the text names are written, so the rest must start as unset for the
    // comparison to mean anything.
    date.hour = date.minute = date.second = kUnsetField;
    unsigned long taken = 99;
    EXPECT_GE(Parse(lexicon, &date, text, &taken), 0) << text;
    EXPECT_EQ(taken, used) << text;
    EXPECT_EQ(date.hour, hour) << text;
    EXPECT_EQ(date.minute, minute) << text;
    EXPECT_EQ(date.second, second) << text;
  }
  // Expects the whole text to be consumed, unlike ExpectTime, which is told how many characters to
  // expect.
  static void ExpectDate(ZerithDictionary lexicon, const char* text, int64_t year, int64_t month,
                         int64_t day) {
    TDate date;
    date.year = date.month = date.date = kUnsetField;
    unsigned long used = 0;
    EXPECT_GE(Parse(lexicon, &date, text, &used), 0) << text;
    EXPECT_EQ(used, std::string(text).size()) << text;
    EXPECT_EQ(date.year, year) << text;
    EXPECT_EQ(date.month, month) << text;
    EXPECT_EQ(date.date, day) << text;
  }
  // Nothing of the text is read as a date.
  static void ExpectNoDate(ZerithDictionary lexicon, const char* text) {
    TDate date;
    // Starts away from zero, so the check shows that a failed parse writes it.
    unsigned long used = 9;
    EXPECT_EQ(Parse(lexicon, &date, text, &used), -1) << text;
    EXPECT_EQ(used, 0u) << text;
  }
  static void ExpectNumber(ZerithDictionary lexicon, const char* text, double value) {
    TNumberParser parser;
    unsigned long used = 0;
    EXPECT_GE(Parse(lexicon, &parser, text, &used), 0) << text;
    EXPECT_EQ(used, std::string(text).size()) << text;
    // Whole and decimal parts are kept apart and the sign separately, with fSign 0 for a negative
    // number: "-1,234.5" gives 1234 + 0.5 = 1234.5, then -1234.5.
    double parsed = parser.fInteger + parser.fDecimal;
    if (parser.fSign == 0) parsed = -parsed;
    EXPECT_DOUBLE_EQ(parsed, value) << text;
  }
  ZerithDictionary fTime = nullptr;
  ZerithDictionary fDate = nullptr;
  ZerithDictionary fNumber = nullptr;
};

TEST_F(LexiconParsingTest, TimesFillTheirFields) {
  ExpectTime(fTime, "12:30", 5, 12, 30, -1);
  // An afternoon hour has 12 added, 9 becoming 21, while 12 am becomes hour 0 below.
  ExpectTime(fTime, "9:05 pm", 7, 21, 5, -1);
  ExpectTime(fTime, "7:15:42", 7, 7, 15, 42);
  ExpectTime(fTime, "12:00am", 7, 0, 0, -1);
  // The parse stops at the last character of the time: the blank before "tomorrow" is not counted
  // in the 5.
  ExpectTime(fTime, "10:45 tomorrow", 5, 10, 45, -1);
  TDate date;
  unsigned long used = 99;
  EXPECT_EQ(Parse(fTime, &date, "noon", &used), -1);
  EXPECT_EQ(used, 0u);
  // A minute out of range is refused by the conversion.
  EXPECT_EQ(Parse(fTime, &date, "10:75", &used), -1);
  EXPECT_EQ(used, 0u);
}

TEST_F(LexiconParsingTest, DatesFillTheirFields) {
  ExpectDate(fDate, "12/25/2026", 2026, 12, 25);
  // The month comes first in this lexicon, so this is the 7th of March.
  ExpectDate(fDate, "3-7-1999", 1999, 3, 7);
  ExpectDate(fDate, "December 25, 2026", 2026, 12, 25);
  ExpectDate(fDate, "Feb 3 2027", 2027, 2, 3);
}

TEST_F(LexiconParsingTest, ATimeOrDateAfterTheOtherIsReadPastTheBlanksAndCommaBetween) {
  // What is skipped in front counts as used: one blank and the seven characters of "9:05 pm" make
  // 8.
  ExpectTime(fTime, " 9:05 pm", 8, 21, 5, -1);
  ExpectTime(fTime, ", 7:15", 6, 7, 15, -1);
  // The comma after the time is taken too, 7 + 1 = 8, but the blank after it is left.
  ExpectTime(fTime, "9:05 pm, Dec 25", 8, 21, 5, -1);
  ExpectDate(fDate, " December 25, 2026", 2026, 12, 25);
  // A date without a year leaves the year unset instead of filling in one.
  ExpectDate(fDate, ", Dec. 25", kUnsetField, 12, 25);
  ExpectDate(fDate, "December 25, 2026,", 2026, 12, 25);
  // A lone letter of a month's name is not a month.
  ExpectNoDate(fDate, "M");
}

TEST_F(LexiconParsingTest, TheDayFirstLexiconReadsTheDayBeforeTheMonth) {
  ZerithDictionary dates = Lexicon("localeDayFirstDate");
  ASSERT_NE(dates, nullptr);
  // The same form that the other lexicon reads month first: here 3 is the day and 4 the month.
  ExpectDate(dates, "3/4/2026", 2026, 4, 3);
  ExpectDate(dates, "14.12.2026", 2026, 12, 14);
  ExpectDate(dates, "14 December 2026", 2026, 12, 14);
  ExpectDate(dates, "3 Feb. 2027", 2027, 2, 3);
  ExpectDate(dates, "25 Dec", kUnsetField, 12, 25);
  ExpectDate(dates, "December 14, 2026", 2026, 12, 14);
  // A month of 25 is refused by the conversion.
  ExpectNoDate(dates, "12/25/2026");
  DisposDictionary(&dates);
}

TEST_F(LexiconParsingTest, NumbersFillTheParser) {
  ExpectNumber(fNumber, "42", 42);
  ExpectNumber(fNumber, "-1,234.5", -1234.5);
  ExpectNumber(fNumber, "3.25", 3.25);
  ExpectNumber(fNumber, "-7", -7);
}

TEST_F(LexiconParsingTest, ADayBeforeAMonthsNameFillsTheDate) {
  ZerithDictionary lexicon = Lexicon("gLex8daymonth");
  ASSERT_NE(lexicon, nullptr);
  ExpectDate(lexicon, "25 December", kUnsetField, 12, 25);
  ExpectDate(lexicon, "3 Feb", kUnsetField, 2, 3);
  // The full stop of the abbreviation belongs to the date, since the whole text must be used.
  ExpectDate(lexicon, "1 Sept.", kUnsetField, 9, 1);
  DisposDictionary(&lexicon);
}

TEST_F(LexiconParsingTest, TheCanadianFrenchLexiconsReadTheirLocalesForms) {
  ZerithDictionary numbers = Lexicon("gLex8numbersCFr");
  ZerithDictionary times = Lexicon("localeCanadaFrenchTime");
  ZerithDictionary dates = Lexicon("localeCanadaFrenchDate");
  ASSERT_NE(numbers, nullptr);
  ASSERT_NE(times, nullptr);
  ASSERT_NE(dates, nullptr);
  // The French lexicon must stand in the global while it parses, or its target would not be taken
  // for a number parser.
  gNumberLexDictionary = numbers;
  // Here the blank groups the thousands and the comma marks the decimals, so 1 234 and ,5 make
  // 1234.5.
  ExpectNumber(numbers, "-1 234,5", -1234.5);
  ExpectNumber(numbers, "42", 42);
  ExpectNumber(numbers, "0,25", 0.25);
  // Put back before the French lexicon is disposed of at the end of the test.
  gNumberLexDictionary = fNumber;
  ExpectTime(times, "14 h 05 min 00 s", 16, 14, 5, 0);
  ExpectTime(times, "10 h 30", 7, 10, 30, -1);
  ExpectTime(times, "9h45", 4, 9, 45, -1);
  // An hour alone is a complete time; the minute stays unset rather than becoming 0.
  ExpectTime(times, "23 h", 4, 23, -1, -1);
  ExpectDate(dates, "2026-06-14", 2026, 6, 14);
  // Names of months and weekdays, written without their accents too.
  ExpectDate(dates, "lundi 14 juin 2026", 2026, 6, 14);
  ExpectDate(dates, "1er aout 2026", 2026, 8, 1);
  ExpectDate(dates, "14 fevr. 2026", 2026, 2, 14);
  ExpectDate(dates, "3 mars", kUnsetField, 3, 3);
  // "ju" begins both "juin" and "juillet" and is neither, and the day before it is not accepted
  // alone.
  ExpectNoDate(dates, "14 ju");
  DisposDictionary(&numbers);
  DisposDictionary(&times);
  DisposDictionary(&dates);
}

TEST_F(LexiconParsingTest, ALexiconOfTheOtherParsersElementsParsesNothing) {
  // The number lexicon's elements go into a number; given as a date lexicon (it is not the number
  // lexicon then) it reads nothing and writes nothing into the date.
  gNumberLexDictionary = nullptr;
  TDate date;
  date.year = date.month = date.date = kUnsetField;
  unsigned long used = 9;
  EXPECT_EQ(Parse(fNumber, &date, "42", &used), -1);
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(date.year, kUnsetField);
  // A time lexicon in the number lexicon's place is refused the same way.
  gNumberLexDictionary = fTime;
  TNumberParser parser;
  // The text is a good time, so the refusal comes from the lexicon's elements not fitting a
  // number.
  EXPECT_EQ(Parse(fTime, &parser, "12:30", &used), -1);
  EXPECT_EQ(used, 0u);
  gNumberLexDictionary = fNumber;
}

TEST_F(LexiconParsingTest, NoListParsesNothing) {
  unsigned long used = 5;
  TNumberParser parser;
  // The number lexicon is set at this point, so a null lexicon is not mistaken for it and is
  // simply refused.
  EXPECT_EQ(Parse(nullptr, &parser, "42", &used), -1);
  EXPECT_EQ(used, 0u);
}

}  // namespace
}  // namespace dictionary_parsing_test
