// The locales' generated break tables read by the word-break search: lines break after blanks and
// hyphens and keep punctuation with its word; a double tap selects a run of letters and digits, a run of
// blanks, or one other character. Accented letters of the system encoding are letters too.
#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/text/TextLayout.h"

namespace locale_break_tables_test {
namespace {

std::vector<uint8_t> Table(const char* name) {
  std::ifstream in(std::string(VELTOR_UNICODE_TABLES) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Word {
  long offset;
  const char16_t* word;
};

void ExpectWords(const char* table, const std::u16string& text, std::initializer_list<Word> words) {
  std::vector<uint8_t> bytes = Table(table);
  ASSERT_GT(bytes.size(), 16u + 256u) << table;
  for (const Word& w : words) {
    long start = -1;
    long end = -1;
    FindWordBreaks(reinterpret_cast<const UniChar*>(text.data()), static_cast<long>(text.size()), w.offset, true,
                   bytes, &start, &end);
    ASSERT_TRUE(start >= 0 && start <= end && end <= static_cast<long>(text.size())) << table << " " << w.offset;
    EXPECT_EQ(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)), w.word)
        << table << " at " << w.offset;
  }
}

const std::u16string kText = u"Don't stop-here, ok?  Cafe 42";

TEST(LocaleBreakTables, LinesBreakAfterBlanksAndHyphens) {
  ExpectWords("linebreak.bin", kText,
              {{0, u"Don't"}, {1, u"Don't"}, {4, u"Don't"}, {8, u"stop-"}, {10, u"stop-"}, {12, u"here,"},
               {15, u"here,"}, {19, u"ok?"}, {20, u"  "}, {21, u"  "}, {25, u"Cafe"}, {28, u"42"}});
}

TEST(LocaleBreakTables, ADoubleTapSelectsLettersAndDigitsBlanksOrOneOtherCharacter) {
  ExpectWords("wordbreak.bin", kText,
              {{0, u"Don"}, {1, u"Don"}, {3, u"'"}, {4, u"t"}, {8, u"stop"}, {10, u"-"}, {12, u"here"},
               {15, u","}, {19, u"?"}, {20, u"  "}, {25, u"Cafe"}, {22, u"Cafe"}, {28, u"42"}});
}

// The class of each byte of the system encoding sits at offset 16 of both tables.
TEST(LocaleBreakTables, AccentedLettersAreWordCharactersAndNoBreakSpaceIsBlank) {
  const std::vector<uint8_t> word = Table("wordbreak.bin");
  const std::vector<uint8_t> line = Table("linebreak.bin");
  ASSERT_EQ(word[4] << 8 | word[5], 16);
  ASSERT_EQ(line[4] << 8 | line[5], 16);
  for (int b : std::initializer_list<int>{'e', 'Z', '7', 0xE9, 0xC7, 0xDF, 0xFF}) EXPECT_EQ(word[16 + b], word[16 + 'a']) << b;
  for (int b : std::initializer_list<int>{' ', '\t', '\r', 0xA0}) {
    EXPECT_EQ(word[16 + b], word[16 + ' ']) << b;
    EXPECT_EQ(line[16 + b], line[16 + ' ']) << b;
  }
  for (int b : std::initializer_list<int>{'.', '\'', '-', 0xBF, 0xD7}) EXPECT_NE(word[16 + b], word[16 + 'a']) << b;
  EXPECT_EQ(line[16 + 0xAD], line[16 + '-']);
  for (int b : std::initializer_list<int>{'.', ',', '?', 0xE9}) EXPECT_EQ(line[16 + b], line[16 + 'a']) << b;
}

TEST(LocaleBreakTables, TextOfOneKindIsOneWord) {
  for (const char* table : {"linebreak.bin", "wordbreak.bin"}) {
    ExpectWords(table, u"word", {{0, u"word"}, {3, u"word"}});
    ExpectWords(table, u"   ", {{0, u"   "}, {2, u"   "}});
  }
}

}  // namespace
}  // namespace locale_break_tables_test
