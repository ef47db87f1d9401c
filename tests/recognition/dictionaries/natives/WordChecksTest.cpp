// Word checks: punctuation stripping with its exception after an s, capital flags, and the
// validation flags of words known, unknown, cut, stripped, blank or without letters.
#include <gtest/gtest.h>

#include "recognition/dictionaries/natives/WordChecks.h"
#include "tests/recognition/dictionaries/natives/NativesTestSupport.h"

namespace word_checks_test {
namespace {

using natives_test_support::DictionaryNativesTest;

std::u16string Stripped(std::u16string word) {
  word.resize(word.size() + 1, 0);
  StripPunctSymbols(reinterpret_cast<UniChar*>(word.data()));
  return std::u16string(word.c_str());
}

TEST(WordChecksTest, PunctuationIsStrippedAtBothEndsButNeverAfterAnS) {
  struct SCase {
    const char16_t* word;
    const char16_t* stripped;
  };
  const SCase cases[] = {
      {u"word.", u"word"},
      {u"\"(word)\"", u"word"},
      {u"...", u""},
      {u"dogs\u2019", u"dogs\u2019"},  // a right quotation mark after s stays
      {u"dogs'", u"dogs"},             // the ASCII apostrophe after s goes
      {u"(dogs)", u"dogs)"},           // the closing parenthesis after s stays
      {u"\u201Chi!\u201D", u"hi"},
      {u"a.", u"a"},
      {u".a", u"a"},
      {u"x", u"x"},
      {u"it's", u"it's"},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(Stripped(c.word), c.stripped) << std::string(c.word, c.word + 3);
}

TEST(WordChecksTest, TheTrailingScanNeverRemovesTheFirstCharacter) {
  // After the leading run has gone, the first character left is never cut by the trailing scan.
  EXPECT_EQ(Stripped(u"s)"), u"s)");
  EXPECT_EQ(Stripped(u"a!!"), u"a");
}

TEST(WordChecksTest, CapitalAttributesMarkInitialAndAllCapitals) {
  EXPECT_EQ(CheckCapAttributes(reinterpret_cast<const UniChar*>(u"hello")), 0);
  EXPECT_EQ(CheckCapAttributes(reinterpret_cast<const UniChar*>(u"Hello")), 128);
  EXPECT_EQ(CheckCapAttributes(reinterpret_cast<const UniChar*>(u"HELLO")), 192);
  EXPECT_EQ(CheckCapAttributes(reinterpret_cast<const UniChar*>(u"hELLO")), 0);
}

TEST(WordChecksTest, WithNoControllerEveryWordIsWritable) {
  std::u16string word = u"anything";
  EXPECT_TRUE(WRecVerifyWordSymbols(reinterpret_cast<UniChar*>(word.data())));
}

class ValidateWordTest : public DictionaryNativesTest {
 protected:
  void SetUp() override {
    DictionaryNativesTest::SetUp();
    // Without the ROM's chain configuration the symbols dictionary (40) is the one chained.
    BuildList({{40, 4, 0, {{"hello", 0}, {"apple", 128}, {"nasa", 64}}}});
  }
  long Validate(const std::u16string& word, std::u16string* after = nullptr) {
    RefVar string(Str(word.c_str()));
    long flags = RINT(FValidateWord(RefVar(NILREF), string, RefVar(NILREF)));
    if (after != nullptr) *after = Text(string.Get());
    return flags;
  }
};

TEST_F(ValidateWordTest, FlagsTellKnownUnknownAndUnfitWords) {
  struct SCase {
    const char16_t* word;
    long flags;
  };
  const SCase cases[] = {
      {u"hello", 128 | 8192},
      {u"Hello", 128 | 1024 | 4096},
      {u"HELLO", 128 | 1024 | 2048 | 4096},
      {u"hello.", 128 | 256 | 8192},
      {u"Apple", 128 | 1024 | 8192},
      {u"apple", 128 | 4096},
      {u"zebra", 64},
      {u"two words", 64 | 4 | 128},
      {u"12345", 64 | 2048 | 8 | 128},
      {u"z", 64 | 2 | 128},
      {u"", 64 | 2048 | 2 | 8 | 128},
  };
  for (const SCase& c : cases) {
    std::u16string word(c.word);
    EXPECT_EQ(Validate(word), c.flags) << std::string(word.begin(), word.end());
  }
}

TEST_F(ValidateWordTest, ALongWordIsCutTo63AndCheckedSo) {
  std::u16string word(70, u'q');
  std::u16string after;
  long flags = Validate(word, &after);
  EXPECT_EQ(flags & (1 | 128), 1 | 128);
  EXPECT_EQ(after, std::u16string(63, u'q'));
}

TEST_F(ValidateWordTest, LookupWordAnswersOnlyUnknownFitWordsStripped) {
  RefVar unknown(Str(u"zebra!"));
  RefVar answer(FLookupWord(RefVar(NILREF), unknown));
  EXPECT_EQ(Text(answer.Get()), u"zebra");
  EXPECT_EQ(Text(unknown.Get()), u"zebra!");  // the argument itself is left alone
  RefVar known(Str(u"hello"));
  EXPECT_TRUE(ISNIL(FLookupWord(RefVar(NILREF), known)));
  RefVar digits(Str(u"1234"));
  EXPECT_TRUE(ISNIL(FLookupWord(RefVar(NILREF), digits)));
}

TEST_F(ValidateWordTest, StripRecognitionWordAnswersTheCapital) {
  RefVar word(Str(u"(Hello)"));
  EXPECT_EQ(RINT(FStripRecognitionWord(RefVar(NILREF), word)), 128);
  EXPECT_EQ(Text(word.Get()), u"Hello");
  RefVar small(Str(u"hi,"));
  EXPECT_EQ(RINT(FStripRecognitionWordDiacritsOK(RefVar(NILREF), small)), 0);
  EXPECT_EQ(Text(small.Get()), u"hi");
}

}  // namespace
}  // namespace word_checks_test
