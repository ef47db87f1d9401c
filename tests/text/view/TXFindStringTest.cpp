// The styled text's string search against a model search (both sides lower-cased, a plain comparison) on
// random texts and patterns, with texts longer than a search piece so that matches across the 512-
// character pieces are found; and its edge cases.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/text/engine/CharsModel.h"
#include "text/view/TXFindString.h"

namespace tx_find_string_test {

using chars_model::TMemoryChunkedChars;

// The empty pattern is turned away first because the standard find would report it at the start
// offset, while the search under test answers -1. A negative start is raised to 0 before the cast,
// which would otherwise make it a huge offset.
long ModelFind(const std::u16string& text, const std::u16string& find, long start) {
  if (find.empty() || start >= static_cast<long>(text.size())) return -1;
  auto lower = [](std::u16string s) {
    // Folds A to Z only, which is enough for the letters these tests draw.
    for (char16_t& c : s)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
  };
  size_t at = lower(text).find(lower(find), static_cast<size_t>(std::max(start, 0L)));
  return at == std::u16string::npos ? -1 : static_cast<long>(at);
}

void Fill(TMemoryChunkedChars* chars, const std::u16string& text) {
  TXTextDescriptor source;
  source.Set(const_cast<unsigned short*>(reinterpret_cast<const unsigned short*>(text.data())),
             static_cast<long>(text.size()));
  // Replaces the whole contents; an empty text passes a null source, so the call only deletes.
  ASSERT_EQ(chars->Replace(0, chars->Count(), text.empty() ? nullptr : &source), 0);
}

long Find(TMemoryChunkedChars* chars, const std::u16string& find, long start) {
  return TXFindString(chars, reinterpret_cast<const UniChar*>(find.data()), static_cast<long>(find.size()),
                      start);
}

TEST(TXFindString, RandomTextsAndPatternsAgreeWithAModelSearch) {
  // The fixed seed gives the same texts and patterns on each run, so a failing round can be
  // repeated.
  std::mt19937 random(175);
  const char16_t alphabet[] = u"abAB \r";
  for (int round = 0; round < 300; ++round) {
    std::u16string text;
    long length = static_cast<long>(random() % 1600);
    for (long i = 0; i < length; ++i)
      text += alphabet[random() % 6];
    TMemoryChunkedChars chars(64);
    Fill(&chars, text);
    for (int query = 0; query < 10; ++query) {
      std::u16string find;
      long n = 1 + static_cast<long>(random() % 7);
      // Takes only the first four characters, the letters: blanks and returns in the text
      // interrupt runs of letters but are never searched for.
      for (long i = 0; i < n; ++i)
        find += alphabet[random() % 4];
      // The start may equal the length, where both searches must answer -1.
      long start = length == 0 ? 0 : static_cast<long>(random() % static_cast<unsigned>(length + 1));
      ASSERT_EQ(Find(&chars, find, start), ModelFind(text, find, start)) << "round " << round;
    }
  }
}

TEST(TXFindString, AMatchAcrossThePiecesIsFound) {
  struct Case {
    long at;  // where the pattern is put in a text of blanks
    // Pieces meet at 512 and 1024: a match at 510 covers 510 to 515 and straddles the first
    // boundary, one at 512 begins right on it, and one at 1023 has a single character before the
    // second. In the last case the search starts on the match itself.
    long start;
  } cases[] = {{510, 0}, {511, 0}, {512, 0}, {1020, 3}, {1023, 1000}, {0, 0}, {1490, 1490}};
  const std::u16string find = u"needle";
  for (const Case& c : cases) {
    std::u16string text(1500, u' ');
    text.replace(static_cast<size_t>(c.at), find.size(), u"NeEdLe");
    TMemoryChunkedChars chars(32);
    // Cuts the text right after the pattern, so the match is also the last thing in it: for 510
    // the text is 516 characters long.
    Fill(&chars, text.substr(0, std::min<size_t>(text.size(), static_cast<size_t>(c.at) + 6)));
    EXPECT_EQ(Find(&chars, find, c.start), c.at) << c.at;
  }
}

TEST(TXFindString, EmptyPatternsStartsPastTheEndAndLongPatternsFindNothing) {
  TMemoryChunkedChars chars(16);
  Fill(&chars, u"abc");
  EXPECT_EQ(Find(&chars, u"", 0), -1);
  EXPECT_EQ(Find(&chars, u"c", 3), -1);
  EXPECT_EQ(Find(&chars, u"c", 2), 2);
  EXPECT_EQ(Find(&chars, u"abcd", 0), -1);
  // A negative start searches from the beginning, like the model's clamp.
  EXPECT_EQ(Find(&chars, u"ABC", -4), 0);
}

// Capitals find small letters: "ABC" in "xabc" is at offset 1.
TEST(TXFindString, CapitalsFindSmallLettersAfterTheFirstCharacter) {
  TMemoryChunkedChars chars(16);
  Fill(&chars, u"xabc");
  EXPECT_EQ(Find(&chars, u"ABC", 0), 1);
  // Offset 2 is already past the match's first letter, and the "bc" left is too short.
  EXPECT_EQ(Find(&chars, u"abc", 2), -1);
}

}  // namespace tx_find_string_test
