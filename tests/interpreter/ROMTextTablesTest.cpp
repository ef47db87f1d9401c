// The text tables that start-up installs from the build's ROM objects (romsrc-objects.bin), which the
// build writes from the host's Unicode data: the system encoding's conversions, case and mark folding,
// letters and word delimiters, and the sort table by which text is ordered.
#include <cstdint>
#include <string>

#include "base/CharCase.h"
#include "objects/SortTables.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace {

constexpr long kROMSortTableId = 1;

class ROMTextTablesTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
    InitObjects();
    fTable = gSortTables.GetSortTable(kROMSortTableId, nullptr);
  }

  int32_t Compare(const std::u16string& a, const std::u16string& b, uint8_t strict) const {
    auto text = [](const std::u16string& s) { return reinterpret_cast<const UniChar*>(s.data()); };
    return CompareUnicodeText(text(a), static_cast<long>(a.size()), text(b), static_cast<long>(b.size()),
                              fTable, strict, nullptr, nullptr);
  }

  const TSortingTable* fTable = nullptr;
};

TEST_F(ROMTextTablesTest, StartUpInstallsTheTablesAndTheSystemEncoding) {
  EXPECT_EQ(gUnicodeInited, 1);
  ASSERT_NE(gCharClass, nullptr);
  ASSERT_NE(gTypeList, nullptr);
  ASSERT_NE(gASCIIBreakTable, nullptr);
  ASSERT_NE(gASCIItoUnicodeTable, nullptr);
  EXPECT_EQ(gEncodingCount, 1u);
  EXPECT_NE(fTable, nullptr);
  // Adding a table does not make it the default.
  EXPECT_EQ(gSortTables.DefaultTableId(), 0);
}

// Each sample character against what the Unicode character database says of it.
TEST_F(ROMTextTablesTest, CaseMarksLettersAndDelimitersFollowTheUnicodeData) {
  struct Case {
    UniChar c;
    UniChar upper, lower, noMarks, upperNoMarks;
    bool letter, delimiter;
    uint8_t byte;  // in the system encoding
  };
  const Case cases[] = {
      {u'a', u'A', u'a', u'a', u'A', true, false, 0x61},
      {u'Z', u'Z', u'z', u'Z', u'Z', true, false, 0x5A},
      {u'7', u'7', u'7', u'7', u'7', false, false, 0x37},
      {u' ', u' ', u' ', u' ', u' ', false, true, 0x20},
      {u'\'', u'\'', u'\'', u'\'', u'\'', false, true, 0x27},
      {0x00E9, 0x00C9, 0x00E9, u'e', u'E', true, false, 0xE9},  // e with acute
      {0x00C5, 0x00C5, 0x00E5, u'A', u'A', true, false, 0xC5},  // A with ring above
      {0x00E7, 0x00C7, 0x00E7, u'c', u'C', true, false, 0xE7},  // c with cedilla
      {0x00F1, 0x00D1, 0x00F1, u'n', u'N', true, false, 0xF1},  // n with tilde
      // y with diaeresis: its capital lies outside the encoding, so it keeps its case.
      {0x00FF, 0x00FF, 0x00FF, u'y', u'Y', true, false, 0xFF},
      // sharp s: upper case is two letters, so it stays; a letter in its own right.
      {0x00DF, 0x00DF, 0x00DF, 0x00DF, 0x00DF, true, false, 0xDF},
      // o with stroke: the stroke counts as a mark.
      {0x00F8, 0x00D8, 0x00F8, u'o', u'O', true, false, 0xF8},
      // ae, eth, thorn carry no mark; they are letters by the first letter of their spelling.
      {0x00C6, 0x00C6, 0x00E6, 0x00C6, u'A', true, false, 0xC6},
      {0x00F0, 0x00D0, 0x00F0, 0x00F0, u'D', true, false, 0xF0},
      {0x00DE, 0x00DE, 0x00FE, 0x00DE, u'T', true, false, 0xDE},
      // Multiplication and division signs, inverted question mark, no-break space: no letters.
      {0x00D7, 0x00D7, 0x00D7, 0x00D7, 0x00D7, false, true, 0xD7},
      {0x00F7, 0x00F7, 0x00F7, 0x00F7, 0x00F7, false, true, 0xF7},
      {0x00BF, 0x00BF, 0x00BF, 0x00BF, 0x00BF, false, true, 0xBF},
      {0x00A0, 0x00A0, 0x00A0, 0x00A0, 0x00A0, false, true, 0xA0},
      // Outside the encoding: no byte, so case and marks stay.
      {0x0101, 0x0101, 0x0101, 0x0101, 0x0101, false, true, kNoByteForChar},
      {0x2019, 0x2019, 0x2019, 0x2019, 0x2019, false, true, kNoByteForChar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << c.c);
    EXPECT_EQ(UToUpper(c.c), c.upper);
    EXPECT_EQ(UToLower(c.c), c.lower);
    UniChar text[2] = {c.c, 0};
    NoDiacriticsText(text, 1);
    EXPECT_EQ(text[0], c.noMarks);
    text[0] = c.c;
    UppercaseNoDiacriticsText(text, 1);
    EXPECT_EQ(text[0], c.upperNoMarks);
    EXPECT_EQ(IsAlphabet(c.c), c.letter);
    EXPECT_EQ(IsDelimiter(c.c), c.delimiter);
    EXPECT_EQ(A_CONST_CHAR(c.c), c.byte);
    if (c.byte != kNoByteForChar) {
      EXPECT_EQ(U_CONST_CHAR(c.byte), c.c);
    }
  }
}

TEST_F(ROMTextTablesTest, WithoutASortTableMarksAndCaseAreIgnoredThroughTheCharacterTables) {
  const std::u16string e_acute = u"\u00E9";
  EXPECT_EQ(OldCompareText(reinterpret_cast<const UniChar*>(e_acute.data()), 1,
                           reinterpret_cast<const UniChar*>(u"E"), 1, 0, nullptr, nullptr),
            0);
}

TEST_F(ROMTextTablesTest, TheSortTableComparesAsItsLevelsSay) {
  ASSERT_NE(fTable, nullptr);
  struct Case {
    const char16_t* a;
    const char16_t* b;
    uint8_t strict;
    int sign;
  };
  const Case cases[] = {
      {u"abc", u"ABC", 0, 0},
      {u"ABC", u"abc", 1, -1},        // capitals first at the second level
      {u"abc", u"abcd", 0, -1},       // the shorter text first when nothing differed
      {u"abc", u"abc\u0301", 0, -1},  // even when the longer one ends in a mark
      {u"abC", u"abc\u0301", 0, 0},   // a difference seen: the mark does not count
      {u"\u00E9", u"e\u0301", 0, 0},  // a letter with its mark and the decomposed form
      {u"r\u00E9sum\u00E9", u"resume", 0, 0},
      {u"resume", u"r\u00E9sum\u00E9", 1, -1},
      {u"stra\u00DFe", u"strasse", 0, 0},  // a ligature and its two letters
      {u"stra\u00DFe", u"strasse", 1, 1},  // the ligature after them
      {u"\u00E6on", u"aeon", 0, 0},
      {u"\uFB01x", u"fix", 0, 0},
      {u"\u0141\u00F3d\u017A", u"lodz", 0, 0},  // stroke, acute and dot above
      {u"\u00C5ngstr\u00F6m", u"apple", 0, -1},
      {u"zebra", u"\u00C9clair", 0, 1},
      {u"a b", u"ab", 0, -1},                           // a blank before letters
      {u"9", u"a", 0, -1},                              // digits before letters
      {u"-", u"0", 0, -1},                              // punctuation before digits
      {u"\u00B2", u"2", 0, 0},                          // superscript two with two
      {u"z", u"\u03B1", 0, -1},                         // Latin before Greek
      {u"\u03C9", u"\u0430", 0, -1},                    // Greek before Cyrillic
      {u"\u0451\u0436", u"\u0436\u0443\u043A", 0, -1},  // io with the letter ie, before zhe
      {u"\u03C2", u"\u03A3", 0, 0},                     // final sigma with capital sigma
      {u"", u"abc", 0, -3},
      {u"", u"", 1, 0},
  };
  for (const Case& c : cases) {
    std::u16string a(c.a), b(c.b);
    SCOPED_TRACE(testing::Message() << a.size() << " against " << b.size() << " characters, strict "
                                    << int{c.strict});
    int32_t result = Compare(a, b, c.strict);
    if (c.sign == 0 || c.sign == -3)
      EXPECT_EQ(result, c.sign);
    else
      EXPECT_EQ(result > 0 ? 1 : -1, c.sign) << result;
    // The comparison is antisymmetric, whichever the level.
    int32_t reversed = Compare(b, a, c.strict);
    if (c.sign != -3) {
      EXPECT_EQ(reversed > 0 ? 1 : reversed < 0 ? -1 : 0, -c.sign);
    }
  }
}

TEST_F(ROMTextTablesTest, TextTakesTheLowestSortingFormOfEachCharacter) {
  ASSERT_NE(fTable, nullptr);
  std::u16string text = u"a\u00E9Zz\u00DF9";
  fTable->ConvertTextToLowestSort(reinterpret_cast<UniChar*>(text.data()), static_cast<long>(text.size()));
  // Capitals sort first; a ligature becomes the lowest form of its first letter.
  EXPECT_EQ(text, u"AEZZS9");
}

TEST_F(ROMTextTablesTest, ShutDownReleasesTheROMsSortTable) {
  ASSERT_TRUE(gSortTables.SetDefaultTableId(kROMSortTableId));
  ShutDownUnicode();
  EXPECT_EQ(gSortTables.GetSortTable(kROMSortTableId, nullptr), nullptr);
  EXPECT_EQ(gSortTables.DefaultTableId(), 0);
  EXPECT_EQ(gUnicodeInited, 0);
}

}  // namespace
