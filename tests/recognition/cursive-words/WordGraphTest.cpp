// Answers read from list graphs made by hand: weights from the symbol weights, the final sort with the
// graph reordered alike, the cut by distance and by the least weight, the weight's scaling, a letter
// read as its capital, and a graph of one answer left as it is by reordering.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/LetterMatrix.h"
#include "recognition/cursive-words/VocabularySearch.h"
#include "recognition/cursive-words/WordGraph.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"

namespace word_graph_test {
namespace {

struct SLetter {
  char sym;
  char realsym;
  int8_t weight;
};

class WordGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RCSetH(&fRc, kRCMinAnswerWeight, 15);
    RCSetH(&fRc, kRCMaxAnswerDistance, 30);
  }
  void TearDown() override { FreeRWGMem(&fGraph); }
  // A list graph of the answers, each with its letters' weights.
  void Graph(const std::vector<std::vector<SLetter>>& answers) {
    long total = 0;
    for (const auto& a : answers)
      total += static_cast<long>(a.size());
    long n = static_cast<long>(answers.size());
    fGraph.type = kRWGList;
    ASSERT_EQ(AllocRWGMem(&fGraph, n == 1 ? total : total + n + 1), 0);
    long node = 0;
    if (n > 1) fGraph.rws_mem[node++].type = kRWSBegin;
    for (long k = 0; k < n; ++k) {
      for (const SLetter& l : answers[k]) {
        RWS_type& r = fGraph.rws_mem[node++];
        r.type = kRWSSymbol;
        r.sym = static_cast<uint8_t>(l.sym);
        r.realsym = static_cast<uint8_t>(l.realsym);
        r.sym_weight = l.weight;
        r.weight = 50;
        r.xrd_len = 2;
        r.nvar = 3;
        r.dict_id = kRWSNoDictionary;
        r.word_beg = 1;
      }
      if (n > 1) fGraph.rws_mem[node++].type = k == n - 1 ? kRWSEnd : kRWSDivider;
    }
  }
  // The final answers over a word of nxr xrs.
  std::vector<std::pair<std::string, long>> Final(long nxr) {
    std::vector<xrd_el_type> elements(static_cast<size_t>(nxr));
    xrdata_type xrd{nxr, nxr, elements.data()};
    for (auto& a : fAnswers)
      a = rec_w_type{};
    MakeAndCombRecWordsFromWordGraph(&fGraph, &fRc, &xrd, fAnswers);
    std::vector<std::pair<std::string, long>> out;
    for (int k = 0; k < CountRecWords(fAnswers); ++k)
      out.emplace_back(reinterpret_cast<const char*>(fAnswers[k].word), RecWordWeight(&fAnswers[k]));
    return out;
  }
  rc_type fRc{};
  RWG_type fGraph{};
  rec_w_type fAnswers[kRecWordsInList]{};
};

using Answers = std::vector<std::pair<std::string, long>>;

TEST_F(WordGraphTest, TheSecondOfEightyAndFortyNineIsCutAtDistanceThirty) {
  // Norm 100 (11 xrs): a sum of 49 weighs 490, then 49.
  Graph({{{'c', 'c', 20}, {'o', 'o', 20}, {'t', 't', 9}}, {{'c', 'c', 30}, {'a', 'a', 30}, {'t', 't', 20}}});
  EXPECT_EQ(Final(11), (Answers{{"cat", 80}}));
  // The graph was reordered with the answers: "cat" first.
  EXPECT_EQ(fGraph.rws_mem[0].type, kRWSBegin);
  EXPECT_EQ(fGraph.rws_mem[1].sym, 'c');
  EXPECT_EQ(fGraph.rws_mem[2].sym, 'a');
  EXPECT_EQ(fGraph.rws_mem[4].type, kRWSDivider);
  EXPECT_EQ(fGraph.rws_mem[8].type, kRWSEnd);
}

// A held-out "suckled" (37 xrs) as the search read it: the whole word, then the reading split at the
// pen lift before the d, whose d weighs `splitD`.
std::vector<std::vector<SLetter>> HeldOutSuckled(int8_t splitD) {
  return {{{'s', 's', 1},
           {'u', 'u', 127},
           {'c', 'c', 17},
           {'k', 'k', 91},
           {'l', 'l', 30},
           {'e', 'e', 35},
           {'d', 'd', 127}},
          {{'s', 's', 1},
           {'u', 'u', 127},
           {'c', 'c', 17},
           {'k', 'k', 91},
           {'l', 'l', 30},
           {'e', 'e', 38},
           {' ', ' ', 0},
           {'d', 'd', splitD}}};
}

TEST_F(WordGraphTest, TheFinalOrderFollowsTheLetterWeightsBeforeTheyAreCapped) {
  // A held-out "suckled" (37 xrs, norm 360), the whole word first, then the reading split at the pen
  // lift before the d, with both d's at 127. The whole word's word-end gain is lost where its d's
  // weight stops at 127; the split reading's stays on its e (38 for 35). The final list weighs the
  // letters alone: 428 gives 1188 and 431 gives 1197, so the split reading sorts first. Both cap
  // at 100 only after the sort.
  Graph(HeldOutSuckled(127));
  EXPECT_EQ(Final(37), (Answers{{"suckle d", 100}, {"suckled", 100}}));
  // The graph was reordered the same way: the split reading's word space is its seventh node.
  EXPECT_EQ(fGraph.rws_mem[7].sym, ' ');
  EXPECT_EQ(fGraph.rws_mem[9].type, kRWSDivider);
  EXPECT_EQ(fGraph.rws_mem[16].sym, 'd');
}

TEST_F(WordGraphTest, AHeldOutWordSplitAtANarrowGapSortsAfterTheWholeWord) {
  // The same "suckled" as the search now leaves it: the split reading's d began a word after a gap of
  // mark 12, whose penalty 3 x 12 - 28 + 1 = 9 comes off the d's bounded change (127 - 9 = 118). Its
  // letters sum to 422 (1172), below the whole word's 428 (1188).
  Graph(HeldOutSuckled(127 - 9));
  EXPECT_EQ(Final(37), (Answers{{"suckled", 100}, {"suckle d", 100}}));
  // The graph keeps its order: the whole word's d is its seventh node.
  EXPECT_EQ(fGraph.rws_mem[7].sym, 'd');
  EXPECT_EQ(fGraph.rws_mem[8].type, kRWSDivider);
  EXPECT_EQ(fGraph.rws_mem[15].sym, ' ');
}

TEST_F(WordGraphTest, ABestAnswerBelowTheLeastWeightEmptiesTheList) {
  Graph({{{'c', 'c', 5}, {'a', 'a', 5}, {'t', 't', 4}}});
  EXPECT_EQ(Final(11), Answers{});
}

TEST_F(WordGraphTest, WeightsAreScaledAndClampedToZeroToOneHundred) {
  RCSetH(&fRc, kRCMaxAnswerDistance, 200);
  RCSetH(&fRc, kRCMinAnswerWeight, 0);
  // Norm 200 (21 xrs): a sum of 300 weighs 1500, then 100; a sum of -5 weighs -25, then 0.
  Graph(
      {{{'c', 'c', 100}, {'a', 'a', 100}, {'t', 't', 100}}, {{'c', 'c', -5}, {'o', 'o', 0}, {'t', 't', 0}}});
  EXPECT_EQ(Final(21), (Answers{{"cat", 100}, {"cot", 0}}));
}

TEST_F(WordGraphTest, ALetterReadAsItsCapitalShowsItsVariantPlus128) {
  Graph({{{'C', 'c', 30}, {'a', 'a', 30}, {'t', 't', 30}}});
  Final(11);
  EXPECT_EQ(fAnswers[0].nvar[0], 3 + kRecCaseChanged);
  EXPECT_EQ(fAnswers[0].nvar[1], 3);
  EXPECT_EQ(fAnswers[0].linp[0], 2);
}

TEST_F(WordGraphTest, AGraphOfOneAnswerIsItsSymbolNodesAndReorderingLeavesIt) {
  Graph({{{'c', 'c', 30}, {'a', 'a', 30}, {'t', 't', 30}}});
  EXPECT_EQ(fGraph.size, 3);
  const int order[kRecWordsInList] = {0};
  ASSERT_EQ(SortGraph(order, &fGraph), 0);
  EXPECT_EQ(fGraph.rws_mem[0].sym, 'c');
  EXPECT_EQ(fGraph.rws_mem[2].sym, 't');
  for (long k = 0; k < fGraph.size; ++k)
    EXPECT_EQ(fGraph.rws_mem[k].type, kRWSSymbol);
}

TEST_F(WordGraphTest, AnswersEndAtTheirFirstEmptyRecordWithNormZero) {
  Graph({{{'c', 'c', 30}, {'a', 'a', 30}}, {{'o', 'o', 1}}});
  rec_w_type answers[kRecWordsInList];
  for (auto& a : answers)
    std::memset(&a, 0x55, sizeof a);
  ASSERT_EQ(MakeRecWordsFromWordGraph(&fGraph, answers, 0), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(answers[0].word), "ca");
  EXPECT_STREQ(reinterpret_cast<char*>(answers[1].word), "o");
  EXPECT_EQ(answers[2].word[0], 0);
  EXPECT_EQ(RecWordWeight(&answers[0]), 50);
  EXPECT_EQ(RecWordDictionary(&answers[0]), -3);
}

TEST(WordGraphAliases, AnAliasListNeverPassesItsTwelveEntriesAndEndMark) {
  SXrcmLayoutLetter letter{};
  // Fourteen elements, each one diagonal step; the fourth also two horizontal steps before it.
  for (int e = 0; e < 14; ++e) {
    if (e == 3) {
      letter.step[letter.steps++] =
          SXrcmLayoutStep{static_cast<uint8_t>(e + 1), static_cast<uint8_t>(e), 1, 0};
      letter.step[letter.steps++] =
          SXrcmLayoutStep{static_cast<uint8_t>(e + 2), static_cast<uint8_t>(e), 1, 0};
    }
    letter.step[letter.steps++] = SXrcmLayoutStep{static_cast<uint8_t>(e + 3), static_cast<uint8_t>(e), 3, 0};
  }
  RWGAliasList list;
  std::memset(&list, 0x77, sizeof list);
  AliasesFromLayout(&letter, 10, &list);
  for (int k = 0; k < kAliasEntries; ++k)
    EXPECT_EQ(list.entry[k].type, kAliasMatched) << k;
  EXPECT_EQ(list.entry[0].xr, 13);
  EXPECT_EQ(list.entry[3].xr, 14);  // the element's first step
  EXPECT_EQ(list.entry[kAliasEntries].type, kAliasEnd);
  // A skipped element after one that took several steps is told apart.
  SXrcmLayoutLetter skipped{};
  skipped.step[skipped.steps++] = SXrcmLayoutStep{1, 0, 3, 0};
  skipped.step[skipped.steps++] = SXrcmLayoutStep{2, 0, 1, 0};
  skipped.step[skipped.steps++] = SXrcmLayoutStep{2, 1, 2, 0};
  skipped.step[skipped.steps++] = SXrcmLayoutStep{2, 2, 2, 0};
  AliasesFromLayout(&skipped, 0, &list);
  EXPECT_EQ(list.entry[0].type, kAliasMatched);
  EXPECT_EQ(list.entry[1].type, kAliasSkippedAfterWide);
  EXPECT_EQ(list.entry[2].type, kAliasSkipped);
  EXPECT_EQ(list.entry[3].type, kAliasEnd);
}

TEST(WordGraphParts, EachWordPartIsMatchedOverItsOwnXrs) {
  // Two one-element letters, a (type 10) and b (type 20), and the word "ab" written twice with a pen
  // lift between: xrs 1-3 are the first part, 4-6 the second.
  cursive_words_test::TPrototypes prototypes;
  cursive_words_test::SVariant a;
  a.elements = {cursive_words_test::MakeElement(10, 15, 30, -1)};
  cursive_words_test::SVariant b;
  b.elements = {cursive_words_test::MakeElement(20, 15, 30, -1)};
  prototypes.letters['a'] = {a};
  prototypes.letters['b'] = {b};
  for (int h = 0; h < 16; ++h) {
    cursive_words_test::SetNibble(prototypes.letters['a'][0].elements[0].data() + 36, h, 15);
    cursive_words_test::SetNibble(prototypes.letters['b'][0].elements[0].data() + 36, h, 15);
  }
  cursive_words_test::TXrs xrs({{1, 0, 0, 0, 0, 0, 0, 0},
                                {10, 0, 20, 0, 0, 0, 0, 0},
                                {20, 0, 20, 0, 0, 0, 0, 0},
                                {2, 0, 20, 0, 0, 0, 0, 0},
                                {10, 0, 20, 0, 0, 0, 0, 0},
                                {20, 0, 20, 0, 0, 0, 0, 0},
                                {2, 0, 20, 0, 0, 0, 0, 0}});
  rc_type rc{};
  RCSetH(&rc, kRCLetterSet, 2);
  RCSetH(&rc, kRCSymbolFlags, 0x37);
  rc.dte = prototypes.Header();
  RWG_type graph{};
  graph.type = kRWGList;
  ASSERT_EQ(AllocRWGMem(&graph, 4), 0);
  HWRMemoryFree(graph.ppd_mem);
  graph.ppd_mem = nullptr;
  const char letters[] = "abab";
  for (long k = 0; k < 4; ++k) {
    graph.rws_mem[k].type = kRWSSymbol;
    graph.rws_mem[k].sym = static_cast<uint8_t>(letters[k]);
    graph.rws_mem[k].word_beg = k < 2 ? 1 : 4;
  }
  ASSERT_EQ(create_rwg_ppd(nullptr, &rc, &xrs.data, &graph), 0);
  ASSERT_NE(graph.ppd_mem, nullptr);
  const long begins[] = {1, 2, 4, 5};
  for (long k = 0; k < 4; ++k) {
    EXPECT_EQ(graph.rws_mem[k].xrd_beg, begins[k]) << k;
    EXPECT_EQ(graph.rws_mem[k].xrd_len, 1) << k;
    EXPECT_EQ(graph.ppd_mem[k].entry[0].xr, begins[k]) << k;
    EXPECT_EQ(graph.ppd_mem[k].entry[0].type, kAliasMatched) << k;
    EXPECT_EQ(graph.ppd_mem[k].entry[1].type, kAliasEnd) << k;
  }
  // The case flags are the caller's again.
  EXPECT_EQ(RCGetH(&rc, kRCSymbolFlags), 0x37);
  // A letter without prototypes fails the whole graph and leaves no alias array.
  HWRMemoryFree(graph.ppd_mem);
  graph.ppd_mem = nullptr;
  graph.rws_mem[3].sym = 'z';
  EXPECT_EQ(create_rwg_ppd(nullptr, &rc, &xrs.data, &graph), 1);
  EXPECT_EQ(graph.ppd_mem, nullptr);
  FreeRWGMem(&graph);
}

}  // namespace
}  // namespace word_graph_test
