// The spelling checker: the answers of check (correct, misspelled, needs a capital, needs capitals),
// punctuation, contractions and apostrophes, skipped words, the guesses' scores by generator, the
// order of the guess list, the counted word lists, and documents reached only while they live.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "recognition/dictionaries/DictionaryChains.h"
#include "recognition/dictionaries/natives/SpellingGuesses.h"
#include "recognition/dictionaries/natives/SpellingNatives.h"
#include "recognition/framework/UnitPublic.h"
#include "recognition/framework/WordInfo.h"
#include "tests/recognition/dictionaries/natives/NativesTestSupport.h"

namespace spelling_test {
namespace {

using natives_test_support::DictionaryNativesTest;

// Every row of a spell map as text: the pattern, '=', then each cost marker as "/cost" and each item
// as a blank and the item.
std::string SpellMapText(const SpellMapEntry* map) {
  // A row reads as cost markers, each followed by its items. In "z=/0 z/2 Z/3 zz/4 s/6 ts tz x/9"
  // z stands after 0, Z after 2, zz after 3, s after 4, the last three after 6, and 9 closes the
  // row.
  std::string text;
  for (; map->pattern != nullptr; ++map) {
    text += map->pattern;
    text += '=';
    // The loop has no end condition of its own: a row ends only at the marker whose cost is
    // kSpellMapEndOfRow, so a row without it would be read past its end. The map itself ends at a
    // null pattern.
    for (const SpellMapItem* item = map->items;; ++item) {
      if (item->replacement == nullptr) {
        text += '/' + std::to_string(item->cost);
        if (item->cost == kSpellMapEndOfRow) break;
      } else {
        text += ' ';
        text += item->replacement;
      }
    }
    text += '\n';
  }
  return text;
}

// The 64-bit FNV-1a hash: each byte is xored in before the multiplication, which wraps modulo
// 2^64. Bytes are taken as unsigned char, so that one above 127 is not sign-extended over the
// upper bits.
uint64_t TextDigest(const std::string& text) {
  uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

TEST(SpellMaps, TheSubstitutionMapHoldsEveryRowItemAndCost) {
  const SpellMapEntry* map = SubstitutionMap();
  ASSERT_EQ(SpellMapRowCount(map), 181);
  // Each pattern must be strictly greater than the one before it, which rules out duplicates as
  // well as disorder.
  for (long k = 1; k < 181; ++k)
    EXPECT_LT(std::strcmp(map[k - 1].pattern, map[k].pattern), 0) << map[k].pattern;
  std::string text = SpellMapText(map);
  EXPECT_EQ(text.substr(0, 29), "$=/0 /9\n'=/0 '/9\n@=/0 /3 e/9\n");
  // The leading newline ties the match to the start of a row, so a longer pattern that ends in o
  // cannot match.
  EXPECT_NE(text.find("\no=/0 o/2 O/3 oo oa oe/4 ow ou oh au aw/6 a u ough ew eau/9\n"), std::string::npos);
  EXPECT_NE(
      text.find("\na=/0 a/2 A/3 ai/4 ay ah aa aw/6 ae au augh eig eigh ey al e ea ei i ia ie io o oa oe ou "
                "ow u ua ue ao/9\n"),
      std::string::npos);
  EXPECT_NE(text.find("\nz=/0 z/2 Z/3 zz/4 s/6 ts tz x/9\n"), std::string::npos);
  // The length and the digest cover the rows not spelled out above. A deliberate change to the map
  // needs new values here, and a new row count if rows come or go.
  EXPECT_EQ(text.size(), 4294u);
  EXPECT_EQ(TextDigest(text), 0x8a5543369521fd70ULL);
  // Built once: a second call answers the same rows.
  EXPECT_EQ(SubstitutionMap(), map);
}

class SpellingTest : public DictionaryNativesTest {
 protected:
  void SetUp() override {
    DictionaryNativesTest::SetUp();
    // The attributes give the capitals a word needs: 128 for an initial one (Paris), 64 | 128 for
    // all of them (NASA). Check answers these same numbers when the capitals are missing.
    BuildList({{10,
                0,
                0x1000,
                {{"the", 0},
                 {"cat", 0},
                 {"dogs", 0},
                 {"nasa", 64 | 128},
                 {"paris", 128},
                 {"friend", 0},
                 {"phone", 0},
                 {"some", 0},
                 {"thing", 0},
                 {"hello", 0},
                 {"it", 0},
                 {"dog", 0},
                 {"receive", 0},
                 {"apple", 0},
                 {"happy", 0},
                 {"word", 0}}},
               {103, 4, 0x2000, {{"42", 0}}}});
    // The document is kept in a global variable, where the collector sees it.
    RefVar vars(gVarFrame);
    Set(vars, "testSpellDocument", FSpellDocBegin(RefVar(NILREF)));
  }
  Ref Check(const char16_t* word) {
    RefVar doc(Document());
    return FSpellCheck(RefVar(NILREF), doc, RefVar(Str(word)));
  }
  // An answer that is not an array becomes an empty list, so tests must check for that before they
  // read the first guess.
  std::vector<std::string> Correct(const char16_t* word) {
    RefVar doc(Document());
    RefVar array(FSpellCorrect(RefVar(NILREF), doc, RefVar(Str(word))));
    std::vector<std::string> out;
    if (!IsArray(array)) return out;
    for (long k = 0; k < Length(array); ++k)
      out.push_back(Narrow(GetArraySlotRef(array.Get(), k)));
    return out;
  }
  // The guesses and scores of the generators for the first dictionary of the chain.
  std::vector<std::pair<std::string, int64_t>> Scores(const char* word) {
    // Goes past the natives straight to the generators. It needs the document begun in SetUp, for
    // gSpeller is null once the document has ended.
    spell_state* state = gSpeller;
    state->verifyCount = 0;
    ClearGuesses();
    CorrectWordInChain(reinterpret_cast<const uint8_t*>(word));
    std::vector<std::pair<std::string, int64_t>> out;
    for (const SGuess& guess : state->guesses)
      if (guess.text[0] != 0) out.emplace_back(reinterpret_cast<const char*>(guess.text), guess.score);
    // The texts have been copied into strings by now, so clearing the shared list does not touch
    // the result and leaves nothing for the next call.
    ClearGuesses();
    return out;
  }
  static int64_t ScoreOf(const std::vector<std::pair<std::string, int64_t>>& scores,
                         const std::string& word) {
    for (const auto& [text, score] : scores)
      if (text == word) return score;
    // 0 is a real score, given to the word itself in its right capitals, so a missing guess has to
    // be -1.
    return -1;
  }
  static Ref Document() { return Get(RefVar(gVarFrame), "testSpellDocument"); }
};

TEST_F(SpellingTest, CheckAnswersCorrectMisspelledAndCapitals) {
  struct SCase {
    const char16_t* word;
    // A plain Ref is enough here, as nil, true and integers are immediate values that the
    // collector does not move.
    Ref answer;
  };
  // Single letters pass though no list holds them, and "it's" passes because "it" is listed. In
  // "(dogs)" the closing parenthesis after the s is kept, so "dogs)" is looked up and not found;
  // the right quotation mark in the last "dogs" case stays in the same way.
  const SCase cases[] = {
      {u"the", NILREF},         {u"The", NILREF},   {u"THE", NILREF},        {u"teh", TRUEREF},
      {u"paris", MAKEINT(128)}, {u"Paris", NILREF}, {u"nasa", MAKEINT(192)}, {u"Nasa", MAKEINT(192)},
      {u"NASA", NILREF},        {u"a", NILREF},     {u"x", NILREF},          {u"42", NILREF},
      {u"4x2", TRUEREF},        {u"(cat)", NILREF}, {u"\"the.\"", NILREF},   {u"it's", NILREF},
      {u"it\u2019s", NILREF},   {u"Dogs'", NILREF}, {u"(dogs)", TRUEREF},    {u"dogs\u2019", TRUEREF},
      {u"Cat's", NILREF},
  };
  for (const SCase& c : cases) {
    std::u16string word(c.word);
    EXPECT_EQ(Check(c.word), c.answer) << std::string(word.begin(), word.end());
  }
}

TEST_F(SpellingTest, StartingTheNativesHandsTheWordListsAndCorrectionsTheirHooks) {
  // The hooks are globals shared with other tests, so they are saved here and put back at the end.
  TWordDictionaryHooks savedWords = gWordDictionaryHooks;
  TCorrectionHooks savedCorrections = gCorrectionHooks;
  RegisterSpellingNatives();
  ASSERT_NE(gWordDictionaryHooks.lookupWord, nullptr);
  ASSERT_NE(gWordDictionaryHooks.expandWord, nullptr);
  ASSERT_NE(gCorrectionHooks.addAutoAdd, nullptr);
  ASSERT_NE(gCorrectionHooks.removeAutoAdd, nullptr);
  // One listed and one unknown word, so that a hook with a constant answer would not pass.
  for (const char16_t* word : {u"the", u"zork"}) {
    uint64_t attribute = 0;
    EXPECT_EQ(gWordDictionaryHooks.lookupWord(reinterpret_cast<const UniChar*>(word)),
              LookupWord(reinterpret_cast<const UniChar*>(word), &attribute));
  }
  gWordDictionaryHooks = savedWords;
  gCorrectionHooks = savedCorrections;
}

TEST_F(SpellingTest, ALongWordIsCheckedWholeAndTooLongIsMisspelled) {
  std::u16string longWord(60, u'q');
  EXPECT_EQ(Check(longWord.c_str()), TRUEREF);
  // A word of 300 letters must get the answer of an unknown word, not nil, which would mean
  // correct.
  std::u16string tooLong(300, u'q');
  EXPECT_EQ(Check(tooLong.c_str()), TRUEREF);
}

TEST_F(SpellingTest, SkippedWordsAreCorrectUntilTheyCountAsMisspelled) {
  EXPECT_EQ(Check(u"zork"), TRUEREF);
  RefVar doc(Document());
  FSpellSkip(RefVar(NILREF), doc, RefVar(Str(u"zork")));
  EXPECT_EQ(Check(u"zork"), NILREF);
  // The flag is read at each check, so it also reaches words skipped before it was set. Listed
  // words such as "cat" are not affected.
  Set(doc, "countskippedasmisspelled", TRUEREF);
  EXPECT_EQ(Check(u"zork"), TRUEREF);
  EXPECT_EQ(Check(u"cat"), NILREF);
}

TEST_F(SpellingTest, DocumentsAreReachedOnlyWhileTheyLive) {
  RefVar doc(Document());
  // Taken while the document lives, so the clone still holds the old `speller` value after the end
  // clears that slot in the frame passed to it.
  RefVar clone(Clone(doc));
  RefVar forged(Clone(doc));
  Set(forged, "speller", MAKEINT(0x1230));
  EXPECT_EQ(FSpellCheck(RefVar(NILREF), forged, RefVar(Str(u"teh"))), NILREF);
  EXPECT_EQ(FSpellCheck(RefVar(NILREF), RefVar(NILREF), RefVar(Str(u"teh"))), NILREF);
  EXPECT_EQ(FSpellDocEnd(RefVar(NILREF), doc), NILREF);
  EXPECT_EQ(Get(doc, "speller"), NILREF);
  EXPECT_EQ(gSpeller, nullptr);
  // "teh" is chosen because a live document answers true for it. With a correctly spelled word,
  // nil would not show whether the document was refused.
  EXPECT_EQ(FSpellCheck(RefVar(NILREF), clone, RefVar(Str(u"teh"))), NILREF);
  EXPECT_EQ(FSpellCorrect(RefVar(NILREF), clone, RefVar(Str(u"teh"))), NILREF);
  EXPECT_EQ(FSpellSkip(RefVar(NILREF), clone, RefVar(Str(u"teh"))), NILREF);
  EXPECT_EQ(FSpellDocEnd(RefVar(NILREF), clone), NILREF);
}

TEST_F(SpellingTest, EachGeneratorScoresItsSingleFault) {
  struct SCase {
    void (*generator)(const uint8_t* word);
    const char* word;
    const char* guess;
    int64_t score;
  };
  // Lower scores are better. The same "hlelo" costs 7 as one swapped pair but 15 from the
  // generator for two, so the simpler explanation wins when both find "hello".
  const SCase cases[] = {
      {DoTranspositions, "hlelo", "hello", 7},       // a swapped pair
      {DoInsertions, "helo", "hello", 7},            // a missing letter
      {DoDeletions, "helllo", "hello", 9},           // a surplus letter that occurs elsewhere
      {DoDeletions, "hellxo", "hello", 10},          // a surplus letter that does not
      {DoSubstitutions, "hellp", "hello", 8},        // a wrong letter
      {DoWordSplits, "something", "some thing", 7},  // two words run together
      {DoTwoTranspositions, "hlelo", "hello", 15},
  };
  // A generator called directly needs its working state set up by hand: the walker's levels, a
  // zeroed candidate buffer, the first dictionary of the chain, a fresh count and an empty list.
  for (const SCase& c : cases) {
    word_state states[kWalkerLevels];
    uint8_t candidate[kSpellBufferSize + 1] = {};
    gSpeller->states = states;
    gSpeller->candidate = candidate;
    gSpeller->currentDict = gSpeller->chain->PositionToHandle(0);
    gSpeller->verifyCount = 0;
    ClearGuesses();
    c.generator(reinterpret_cast<const uint8_t*>(c.word));
    // The best guess stands at index 0. These are EXPECT checks, so a mismatch still lets the loop
    // go on to the clean-up below.
    EXPECT_STREQ(reinterpret_cast<const char*>(gSpeller->guesses[0].text), c.guess) << c.word;
    EXPECT_EQ(gSpeller->guesses[0].score, c.score) << c.word;
    // Both pointers lead to locals of this pass and must be cleared before those go out of scope.
    gSpeller->states = nullptr;
    gSpeller->candidate = nullptr;
  }
  ClearGuesses();
}

TEST_F(SpellingTest, TheBestGuessesComeFromEveryGeneratorTogether) {
  struct SCase {
    const char* word;
    const char* guess;
    int64_t score;
  };
  // Where several generators find the same word, the lowest score counts: "recieve" gets 3, while
  // the swapped pair in "hlelo" scored 7 on its own. "hellp" keeps the 8 of a single wrong letter.
  const SCase cases[] = {
      {"fone", "phone", 4},   // a sound spelled another way
      {"paris", "Paris", 0},  // the word itself in the dictionary's capitals
      {"nasa", "NASA", 0},   {"recieve", "receive", 3}, {"hellp", "hello", 8},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(ScoreOf(Scores(c.word), c.guess), c.score) << c.word;
}

TEST_F(SpellingTest, ShortWordsGetNoEditOrWildcardGuesses) {
  EXPECT_EQ(ScoreOf(Scores("ct"), "cat"), -1);
  EXPECT_EQ(ScoreOf(Scores("xat"), "cat"), -1);  // no substitution at a three-letter word's first letter
  // The same single wrong letter, but at the second position, is tried and scores 8 as in "hellp".
  EXPECT_EQ(ScoreOf(Scores("cxt"), "cat"), 8);
}

TEST_F(SpellingTest, CorrectRestoresPunctuationCapitalsAndContractions) {
  // The parentheses come off before the lookup and go back on afterwards, and the guess takes over
  // the capital: "Teh" gives "The" and so "(The)". In the same way "Dgo's" is corrected as "Dgo"
  // and gets its ending back, and "HLELO" gets a guess all in capitals.
  auto guesses = Correct(u"(Teh)");
  ASSERT_FALSE(guesses.empty());
  EXPECT_EQ(guesses[0], "(The)");
  guesses = Correct(u"Dgo's");
  ASSERT_FALSE(guesses.empty());
  EXPECT_EQ(guesses[0], "Dog's");
  guesses = Correct(u"HLELO");
  ASSERT_FALSE(guesses.empty());
  EXPECT_EQ(guesses[0], "HELLO");
  EXPECT_LE(Correct(u"qqqqqqqqqq").size(), 7u);
}

TEST_F(SpellingTest, TheGuessListKeepsTheSevenBestInOrder) {
  spell_state* state = gSpeller;
  ClearGuesses();
  auto text = [](const char* s) { return reinterpret_cast<const uint8_t*>(s); };
  const char* words[] = {"a", "b", "c", "d", "e", "f", "g"};
  for (long k = 0; k < 7; ++k)
    InsertGuess(text(words[k]), 10 + k);
  // After seven insertions guessCount is 6: it is the index of the last guess, not the number of
  // guesses.
  EXPECT_EQ(state->guessCount, 6);
  EXPECT_STREQ(reinterpret_cast<const char*>(state->guesses[6].text), "g");
  // The scores were 10 to 16. With 5, "h" goes to the front and "g" with 16 drops out, leaving "f"
  // with 15 last.
  InsertGuess(text("h"), 5);  // an eighth better than the seventh pushes it out
  EXPECT_STREQ(reinterpret_cast<const char*>(state->guesses[0].text), "h");
  EXPECT_STREQ(reinterpret_cast<const char*>(state->guesses[6].text), "f");
  InsertGuess(text("b"), 30);  // found again with a higher score: the lower stays
  // The list now runs h 5, a 10, b 11, c 12, so "b" is at index 2 and keeps its 11 against the 30.
  EXPECT_EQ(state->guesses[2].score, 11);
  InsertGuess(text("x"), 11);  // equal scores: after the listed one
  EXPECT_STREQ(reinterpret_cast<const char*>(state->guesses[3].text), "x");
  // A text as long as the whole buffer size is ignored, although its score of 1 would have put it
  // first.
  std::string tooLong(kSpellBufferSize, 'z');
  InsertGuess(text(tooLong.c_str()), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(state->guesses[0].text), "h");
  ClearGuesses();
}

TEST_F(SpellingTest, ASplitOfA49CharacterWordIsDropped) {
  // "some" is a listed word, so a split after it is tempting, but the added blank would make the
  // guess 50 characters long.
  std::string word = "some" + std::string(45, 'q');
  ASSERT_EQ(word.size(), 49u);
  auto scores = Scores(word.c_str());
  for (const auto& [text, score] : scores)
    EXPECT_LE(text.size(), 49u);
}

class CountedListsTest : public DictionaryNativesTest {
 protected:
  void SetUp() override {
    DictionaryNativesTest::SetUp();
    // The attributes in list 35 are indexes into the `list` array of its frame, where the
    // expansions are kept: asap is 0 and btw is 1.
    BuildList({{36, 1, 0x400000, {}}, {31, 0, 0, {}}, {35, 1, 0x400000, {{"asap", 0}, {"btw", 1}}}});
  }
};

TEST_F(CountedListsTest, ALimitedListAddsNothingWhenFull) {
  RefVar frame(FindDictionaryFrame(36));
  // The list is empty, yet a count of 3 makes it full: the limit is compared with the slot, not
  // with the words present.
  Set(frame, "count", MAKEINT(3));
  Set(frame, "limit", MAKEINT(3));
  EXPECT_EQ(AddWordWithCount(36, reinterpret_cast<const uint8_t*>("word"), 0), 3);
  // The refused call and the accepted one both answer 3, so the caller must look at zerithResult:
  // -15 when full, 0 when added.
  EXPECT_EQ(zerithResult, -15);
  Set(frame, "limit", MAKEINT(4));
  EXPECT_EQ(AddWordWithCount(36, reinterpret_cast<const uint8_t*>("word"), 0), 3);
  EXPECT_EQ(zerithResult, 0);
  EXPECT_EQ(Get(frame, "count"), MAKEINT(4));
  EXPECT_EQ(DeleteWordWithCount(36, reinterpret_cast<const uint8_t*>("word")), 0);
  EXPECT_EQ(Get(frame, "count"), MAKEINT(3));
  // A count that went wrong is made again by counting the words.
  Set(frame, "limit", NILREF);
  AddWordWithCount(36, reinterpret_cast<const uint8_t*>("one"), 0);
  AddWordWithCount(36, reinterpret_cast<const uint8_t*>("two"), 0);
  // Taking one from 0 would give -1, so the deletion counts the words instead; with "one" gone
  // only "two" is left, which makes 1.
  Set(frame, "count", MAKEINT(0));
  EXPECT_EQ(DeleteWordWithCount(36, reinterpret_cast<const uint8_t*>("one")), 0);
  EXPECT_EQ(Get(frame, "count"), MAKEINT(1));
}

TEST_F(CountedListsTest, TheLastWordOfferedIsRemembered) {
  RefVar word(Str(u"hello"));
  // The call both compares and remembers: the first "hello" is new, the second matches it. The
  // second is another string object, so the text is compared and not the Ref.
  EXPECT_FALSE(LastWordSame(word));
  EXPECT_TRUE(LastWordSame(RefVar(Str(u"hello"))));
  EXPECT_FALSE(LastWordSame(RefVar(Str(u"other"))));
}

TEST_F(CountedListsTest, ExpansionsKeepPunctuationAndCapital) {
  RefVar frame(FindDictionaryFrame(35));
  RefVar list(MakeArray(2));
  SetArraySlotRef(list.Get(), 0, Str(u"as soon as possible"));
  SetArraySlotRef(list.Get(), 1, Str(u""));
  Set(frame, "list", list.Get());
  // "Asap" is found as entry 0; the expansion takes over its capital and gets the parentheses and
  // the full stop back.
  Handle expanded = ExpandWord(reinterpret_cast<const UniChar*>(u"(Asap)."));
  ASSERT_NE(expanded, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(*expanded)), u"(As soon as possible).");
  // The expansion comes in a Handle that the caller owns and must dispose.
  DisposHandle(expanded);
  EXPECT_EQ(ExpandWord(reinterpret_cast<const UniChar*>(u"btw")), nullptr);  // an empty expansion
  EXPECT_EQ(ExpandWord(reinterpret_cast<const UniChar*>(u"asa")), nullptr);  // a prefix only
  EXPECT_EQ(ExpandWord(reinterpret_cast<const UniChar*>(u"...")), nullptr);
  long index = -1;
  // The index is found even though the expansion itself is empty, so a true answer here does not
  // promise that ExpandWord gives a text.
  EXPECT_TRUE(GetExpandIndex(reinterpret_cast<const UniChar*>(u"btw"), &index));
  EXPECT_EQ(index, 1);
}

}  // namespace
}  // namespace spelling_test
