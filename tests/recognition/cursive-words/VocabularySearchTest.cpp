// The search over xr elements made from the letters' own prototype elements: with a dictionary chain
// that holds the written word it comes first; with a chain that lacks it the vocabulary does not
// propose it; with free symbols the letter triads prefer the likely trigram. Also the failures that
// come before any search (too few locations).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/VocabularySearch.h"
#include "recognition/cursive-words/WordGraph.h"
#include "recognition/dictionaries/DictionaryChains.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"

namespace cursive_words_test {
namespace {

// Each letter is two elements; element scores: type 15 and three features (15 + 15 + 10), so that a
// matched element nets +5 over its diagonal cost of 50.
Element LetterElement(int type) {
  Element e = MakeElement(type, 15, 40, type & 15, type & 15, type & 15);
  SetNibble(e.data() + 36, type & 15, 10);
  return e;
}

SVariant Letter(int first, int second) {
  SVariant v;
  v.elements = {LetterElement(first), LetterElement(second)};
  return v;
}

// The xrs of a word written with the letters' types: element 0 opens the word; each letter's two xrs,
// the second a location.
std::vector<XrBytes> WordXrs(const std::vector<std::pair<int, int>>& letters) {
  std::vector<XrBytes> xrs = {{1, 1, 0, 0, 0, 0, 0, 0}};
  for (auto [a, b] : letters) {
    auto code = [](int type) { return static_cast<uint8_t>(type & 15); };
    xrs.push_back(XrBytes{static_cast<uint8_t>(a), 0, 30, code(a), code(a), code(a), 0, 0});
    xrs.push_back(XrBytes{static_cast<uint8_t>(b), 1, 30, code(b), code(b), code(b), 0, 0});
  }
  return xrs;
}

class VocabularySearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fBlocks = HWRMemoryBlocksInUse();
    fPrototypes.letters['c'] = {Letter(20, 21)};
    fPrototypes.letters['a'] = {Letter(22, 23)};
    fPrototypes.letters['t'] = {Letter(24, 25)};
    fPrototypes.letters['x'] = {Letter(24, 25)};  // written as t is
    fPrototypes.letters['o'] = {Letter(26, 27)};
    fPrototypes.letters['d'] = {Letter(28, 29)};
    fPrototypes.letters['g'] = {Letter(30, 31)};
    fPrototypes.letters['u'] = {Letter(32, 33)};
    fPrototypes.letters['n'] = {Letter(34, 35)};
    RCSetH(&fRc, kRCRecMode, 2);
    RCSetH(&fRc, kRCLetterSet, 2);
    RCSetH(&fRc, kRCWidthCorrection, 12);
    RCSetH(&fRc, 30, 0x05);
    RCSetH(&fRc, kRCBeamWidth, 20);
    RCSetH(&fRc, kRCTrimDistance, 60);
    RCSetH(&fRc, kRCMinAnswerWeight, 15);
    RCSetH(&fRc, kRCMaxAnswerDistance, 30);
    fRc.dte = fPrototypes.Header();
    static const unsigned char letters[] = "acotxdg";
    fRc.alpha_charset = letters;
  }
  void TearDown() override {
    if (fVocabulary != nullptr) HWRMemoryFreeHandle(fVocabulary);
    if (fChain != nullptr) fChain->Dispose();
    for (ZerithDictionary& d : fDictionaries)
      DisposDictionary(&d);
    FreeRWGMem(&fGraph);
    EXPECT_EQ(HWRMemoryBlocksInUse(), fBlocks);
  }
  // The main words, each with its word-end attribute from `attributes` when given (else 0), and the
  // words of the dictionary 122.
  void Vocabulary(const std::vector<std::string>& words, const std::vector<std::string>& inner = {},
                  const std::vector<uint64_t>& attributes = {}) {
    fChain = TDictChain::Make(0, -1);
    for (auto [id, list] : {std::pair{7L, &words}, std::pair{122L, &inner}}) {
      if (list->empty()) continue;
      ZerithDictionary d = NewDictionary(kZerithTrie8 | kZerithModifiable, 1);
      for (size_t k = 0; k < list->size(); ++k)
        AddWord(d, 0, (*list)[k].c_str(), id == 7 && k < attributes.size() ? attributes[k] : 0);
      ZerithBlock(d)->dictionaryId = id;
      fDictionaries.push_back(d);
      fChain->AddDictToChain(d);
    }
    fVocabulary = HWRMemoryAllocHandle(sizeof(SVocabulary));
    auto* vocabulary = static_cast<SVocabulary*>(HWRMemoryLockHandle(fVocabulary));
    *vocabulary = SVocabulary{};
    vocabulary->mainChains[0] = fChain;
    HWRMemoryUnlockHandle(fVocabulary);
    fRc.voc[0] = fVocabulary;
  }
  // The strong letter 'q' (StrongLetter) among the prototypes, the free symbols small letters of
  // `letters`.
  void UseStrongLetter(const unsigned char* letters);
  // The answers of a search over the xrs, best first.
  std::vector<std::string> Answers(const std::vector<XrBytes>& bytes, int* result) {
    TXrs xrs(bytes);
    FreeRWGMem(&fGraph);
    fGraph = RWG_type{};
    *result = xrw_algs(&xrs.data, fAnswers, &fGraph, &fRc);
    std::vector<std::string> words;
    if (*result != 0) return words;
    MakeAndCombRecWordsFromWordGraph(&fGraph, &fRc, &xrs.data, fAnswers);
    for (int k = 0; k < CountRecWords(fAnswers); ++k)
      words.emplace_back(reinterpret_cast<const char*>(fAnswers[k].word));
    return words;
  }

  TPrototypes fPrototypes;
  rc_type fRc{};
  std::vector<ZerithDictionary> fDictionaries;
  TDictChain* fChain = nullptr;
  Handle fVocabulary = nullptr;
  RWG_type fGraph{};
  rec_w_type fAnswers[kRecWordsInList]{};
  long fBlocks = 0;
};

const std::vector<std::pair<int, int>> kCat = {{20, 21}, {22, 23}, {24, 25}};

TEST_F(VocabularySearchTest, AWordOfTheChainWrittenWithItsPrototypesComesFirst) {
  Vocabulary({"cat", "cot", "dog", "act"});
  RCSetH(&fRc, kRCSearchFlags, kSearchVocabulary);
  int result = -1;
  std::vector<std::string> answers = Answers(WordXrs(kCat), &result);
  ASSERT_EQ(result, 0);
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ(answers[0], "cat");
  EXPECT_EQ(RecWordDictionary(&fAnswers[0]), 7);
  EXPECT_GT(RecWordWeight(&fAnswers[0]), 0);
  EXPECT_LE(RecWordWeight(&fAnswers[0]), 100);
  // Every letter lies over its own two xrs.
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(fAnswers[0].linp[k], 2) << k;
  // The graph's symbol nodes carry their alias lists: both elements matched.
  ASSERT_NE(fGraph.ppd_mem, nullptr);
  long node = fGraph.rws_mem[0].type == kRWSBegin ? 1 : 0;
  EXPECT_EQ(fGraph.rws_mem[node].sym, 'c');
  EXPECT_EQ(fGraph.ppd_mem[node].entry[0].type, kAliasMatched);
  EXPECT_EQ(fGraph.ppd_mem[node].entry[1].type, kAliasMatched);
  EXPECT_EQ(fGraph.ppd_mem[node].entry[2].type, kAliasEnd);
}

TEST_F(VocabularySearchTest, AChainThatLacksTheWordDoesNotProposeIt) {
  Vocabulary({"cot", "dog", "act"});
  RCSetH(&fRc, kRCSearchFlags, kSearchVocabulary);
  int result = -1;
  std::vector<std::string> answers = Answers(WordXrs(kCat), &result);
  for (const std::string& a : answers)
    EXPECT_NE(a, "cat");
}

TEST_F(VocabularySearchTest, FreeSymbolsWithTriadsPreferTheLikelyTrigram) {
  RCSetH(&fRc, kRCSearchFlags, kSearchFreeSymbols | kSearchTriads);
  RCSetH(&fRc, kRCCharClasses, 1);
  std::vector<uint8_t> triads(static_cast<size_t>(kTriadsTableSize), 0);
  // 't' (triad letter 21, index 20) after 'c' (index 3) and 'a' (index 1): the likeliest class.
  triads[3 * 400 + 1 * 10 + 20 / 4] = 3;
  TrigramHeader header{};
  header.data = triads.data();
  fRc.triads = &header;
  int result = -1;
  std::vector<std::string> answers = Answers(WordXrs(kCat), &result);
  ASSERT_EQ(result, 0);
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ(answers[0], "cat");
  // Without the triads, 't' and 'x' are written alike and the order is the table's.
  fRc.triads = nullptr;
  answers = Answers(WordXrs(kCat), &result);
  ASSERT_EQ(result, 0);
  EXPECT_TRUE(std::find(answers.begin(), answers.end(), "cax") != answers.end());
}

TEST_F(VocabularySearchTest, AWordOfTheDictionary122IsFollowedByAMainWordWithoutASpace) {
  Vocabulary({"do", "dog"}, {"un"});
  RCSetH(&fRc, kRCSearchFlags, kSearchVocabulary);
  int result = -1;
  std::vector<std::string> answers = Answers(WordXrs({{32, 33}, {34, 35}, {28, 29}, {26, 27}}), &result);
  ASSERT_EQ(result, 0);
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ(answers[0], "undo");
  EXPECT_EQ(RecWordDictionary(&fAnswers[0]), -3);  // not one dictionary word
}

// "cat" and "dog" with a stroke break between them carrying a word-gap mark.
std::vector<XrBytes> TwoWords(uint8_t mark) {
  std::vector<XrBytes> xrs = WordXrs(kCat);
  xrs.push_back(XrBytes{1, 1, mark, 0, 0, 0, 0, 0});
  std::vector<XrBytes> dog = WordXrs({{28, 29}, {26, 27}, {30, 31}});
  xrs.insert(xrs.end(), dog.begin() + 1, dog.end());
  return xrs;
}

TEST_F(VocabularySearchTest, WordGapMarksDecideWhereWordsBeginAndWhetherASpaceIsWritten) {
  Vocabulary({"cat", "dog"});
  RCSetH(&fRc, kRCSearchFlags, kSearchVocabulary);
  struct SCase {
    uint8_t mark;
    const char* first;  // null: no answer
  };
  for (SCase c : {SCase{9, "cat dog"}, SCase{11, "cat dog"}, SCase{8, "catdog"}, SCase{6, nullptr}}) {
    int result = -1;
    std::vector<std::string> answers = Answers(TwoWords(c.mark), &result);
    if (c.first == nullptr) {
      EXPECT_TRUE(result != 0 || answers.empty() || (answers[0] != "catdog" && answers[0] != "cat dog"))
          << static_cast<int>(c.mark);
      continue;
    }
    ASSERT_EQ(result, 0) << static_cast<int>(c.mark);
    ASSERT_FALSE(answers.empty()) << static_cast<int>(c.mark);
    EXPECT_EQ(answers[0], c.first) << static_cast<int>(c.mark);
  }
}

TEST_F(VocabularySearchTest, ACountAbove255IsCachedAs255) {
  // One letter of twelve elements, each netting +25: its column value reaches 400.
  SVariant long12;
  std::vector<XrBytes> bytes = {{1, 1, 0, 0, 0, 0, 0, 0}};
  for (int k = 0; k < kMaxElementsPerVariant; ++k) {
    long12.elements.push_back(MakeElement(20 + k, 15, 40, k, k, k, k));
    auto code = static_cast<uint8_t>(k);
    bytes.push_back(XrBytes{static_cast<uint8_t>(20 + k), static_cast<uint8_t>(k == 11 ? 1 : 0), 30, code,
                            code, code, code, 0});
  }
  fPrototypes.letters['q'] = {long12};
  fRc.dte = fPrototypes.Header();
  static const unsigned char letters[] = "q";
  fRc.alpha_charset = letters;
  RCSetH(&fRc, kRCCharClasses, 1);
  TXrs xrs(bytes);
  xrlv_data_type* xrlv = nullptr;
  ASSERT_EQ(XrlvAlloc(&xrlv, &xrs.data, &fRc), 0);
  xrlv->search_flags = kSearchFreeSymbols;
  xrlv->char_classes = 1;
  XrlvGetCharset(xrlv);
  xrlv->xrcm->flags |= kXrcmSearch;
  SXrlvTable* first = XrlvTable(0, xrlv);
  xrlv_var_data_type start{};
  SetXrlvWeight(&start, 100);
  first->records[0] = start;
  first->count = first->offers = first->next_slot = 1;
  first->best = 100;
  XrlvSortXrlvPos(0, xrlv);
  XrlvDevelopPos(0, xrlv);
  SXrlvTable* last = XrlvTable(1, xrlv);
  ASSERT_GE(last->count, 1);
  EXPECT_EQ(last->records[0].raw_gain, 155);                // 255 - 100, not the low byte of 400
  EXPECT_EQ(XrlvWeight(&last->records[0]), 100 + 127 - 0);  // the change is held to 127
  XrlvDealloc(&xrlv);
}

// A letter of twelve elements, each netting +25: its column value passes 255, so its weight change
// reaches the bound of 127 with room to spare.
SVariant StrongLetter() {
  SVariant strong;
  for (int k = 0; k < kMaxElementsPerVariant; ++k)
    strong.elements.push_back(MakeElement(40 + k, 15, 40, k, k, k, k));
  return strong;
}

void VocabularySearchTest::UseStrongLetter(const unsigned char* letters) {
  fPrototypes.letters['q'] = {StrongLetter()};
  fRc.dte = fPrototypes.Header();
  fRc.alpha_charset = letters;
  RCSetH(&fRc, kRCCharClasses, 1);
}

// "cat", a stroke break carrying a word-gap mark, then the strong letter 'q'.
std::vector<XrBytes> CatThenStrongLetter(uint8_t mark) {
  std::vector<XrBytes> xrs = WordXrs(kCat);
  xrs.push_back(XrBytes{1, 1, mark, 0, 0, 0, 0, 0});
  for (int k = 0; k < kMaxElementsPerVariant; ++k) {
    auto code = static_cast<uint8_t>(k);
    xrs.push_back(XrBytes{static_cast<uint8_t>(40 + k),
                          static_cast<uint8_t>(k == kMaxElementsPerVariant - 1 ? 1 : 0), 30, code, code, code,
                          code, 0});
  }
  return xrs;
}

TEST_F(VocabularySearchTest, AWordGapPenaltyIsTakenAfterAStrongLettersChangeIsBounded) {
  static const unsigned char letters[] = "q";
  UseStrongLetter(letters);
  std::vector<XrBytes> bytes = {{1, 1, 0, 0, 0, 0, 0, 0}};
  std::vector<XrBytes> q = CatThenStrongLetter(9);
  bytes.insert(bytes.end(), q.end() - kMaxElementsPerVariant, q.end());
  TXrs xrs(bytes);
  // The gain of 155 passes the bound: the letter's change is 127, then the extra penalty comes off it.
  for (long extra : {0L, 9L, 20L}) {
    xrlv_data_type* xrlv = nullptr;
    ASSERT_EQ(XrlvAlloc(&xrlv, &xrs.data, &fRc), 0);
    xrlv->search_flags = kSearchFreeSymbols;
    xrlv->char_classes = 1;
    XrlvGetCharset(xrlv);
    xrlv->xrcm->flags |= kXrcmSearch;
    SetInpLineByValue(100, 0, 3, xrlv->xrcm);
    xrlv->xrcm->current_column = 0;
    xrlv_var_data_type start{};
    SetXrlvWeight(&start, 100);
    start.source = kSourceFree;
    XrlvDevelopCell(0, false, extra, &start, xrlv);
    SXrlvTable* last = XrlvTable(1, xrlv);
    ASSERT_GE(last->count, 1) << extra;
    EXPECT_EQ(XrlvWeight(&last->records[0]), 100 + 127 - extra) << extra;
    EXPECT_EQ(last->records[0].sym_weights[0], 127 - extra) << extra;
    XrlvDealloc(&xrlv);
  }
}

TEST_F(VocabularySearchTest, AStrongLetterAfterAWordGapStillBeginsAWordOfItsOwn) {
  // "cat", then 'q' from the free symbols, the gap between them a clear one: after the widest (mark 9)
  // a new word costs nothing, after the next (mark 10) 3 x 10 - 28 + 1 = 3, which comes off the 'q'
  // although its change is at the bound. The split reading leads both times, the word space where the
  // gap was.
  static const unsigned char letters[] = "acotxdgq";
  UseStrongLetter(letters);
  Vocabulary({"cat"});
  RCSetH(&fRc, kRCSearchFlags, kSearchVocabulary | kSearchFreeSymbols);
  struct SCase {
    uint8_t mark;
    int8_t lastLetter;
  };
  for (SCase c : {SCase{9, 127}, SCase{10, 124}}) {
    int result = -1;
    std::vector<std::string> answers = Answers(CatThenStrongLetter(c.mark), &result);
    ASSERT_EQ(result, 0) << static_cast<int>(c.mark);
    ASSERT_FALSE(answers.empty()) << static_cast<int>(c.mark);
    EXPECT_EQ(answers[0], "cat q") << static_cast<int>(c.mark);
    long node = fGraph.rws_mem[0].type == kRWSBegin ? 1 : 0;
    EXPECT_EQ(fGraph.rws_mem[node + 4].sym, 'q') << static_cast<int>(c.mark);
    EXPECT_EQ(fGraph.rws_mem[node + 4].sym_weight, c.lastLetter) << static_cast<int>(c.mark);
  }
}

TEST_F(VocabularySearchTest, AWordWithFewerThanTwoLocationsFails) {
  Vocabulary({"cat"});
  RCSetH(&fRc, kRCSearchFlags, kSearchVocabulary);
  std::vector<XrBytes> bytes = WordXrs(kCat);
  for (XrBytes& xr : bytes)
    xr[1] = 0;
  bytes[0][1] = 1;
  int result = -1;
  Answers(bytes, &result);
  EXPECT_EQ(result, 1);
  // A beam below 2 fails too.
  RCSetH(&fRc, kRCBeamWidth, 1);
  Answers(WordXrs(kCat), &result);
  EXPECT_EQ(result, 1);
}

TEST_F(VocabularySearchTest, TheCompareWordIsLaidOutInsteadOfSearched) {
  std::memcpy(RCByte(&fRc, kRCCompareWord), "cat", 4);
  int result = -1;
  std::vector<std::string> answers = Answers(WordXrs(kCat), &result);
  ASSERT_EQ(result, 0);
  ASSERT_EQ(fGraph.size, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(fGraph.rws_mem[k].xrd_beg, 1 + 2 * k) << k;
    EXPECT_EQ(fGraph.rws_mem[k].xrd_len, 2) << k;
  }
}

}  // namespace
}  // namespace cursive_words_test
