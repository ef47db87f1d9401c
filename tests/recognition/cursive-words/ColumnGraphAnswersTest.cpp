// Answers from column graphs made by hand: lone symbols, groups of one- and two-symbol alternatives,
// the order of equal alternatives, the cheapest changes, and merging two answer lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recognition/cursive-words/ColumnGraphAnswers.h"

namespace column_graph_answers_test {
namespace {

struct SNode {
  uint8_t type;
  char sym;
  uint8_t weight;
};

// Node 0 is an extra opening node, so spec[k] lands in node k + 1 and the array is one longer than
// the spec.
std::vector<RWS_type> Nodes(const std::vector<SNode>& spec) {
  std::vector<RWS_type> nodes(spec.size() + 1);
  nodes[0].type = kRWSBegin;  // read from node 1 on
  for (size_t k = 0; k < spec.size(); ++k) {
    nodes[k + 1].type = spec[k].type;
    nodes[k + 1].sym = nodes[k + 1].realsym = static_cast<uint8_t>(spec[k].sym);
    nodes[k + 1].weight = spec[k].weight;
    nodes[k + 1].xrd_len = 2;
  }
  return nodes;
}

// The node count passed on includes node 0. The answers come back in list order, best first, as
// pairs of word and weight.
std::vector<std::pair<std::string, long>> Answers(std::vector<RWS_type>& nodes) {
  rec_w_type answers[kRecWordsInList];
  // The nonzero fill makes a slot that the call leaves unwritten look like a word, so a missing
  // end mark shows up as extra answers instead of passing unnoticed.
  std::memset(answers, 0x33, sizeof answers);
  uint8_t paths[kRecWordsInList][kColumnGraphColumns] = {};
  MakeRecWordsFromGraph(nodes.data(), static_cast<unsigned short>(nodes.size()), answers, paths, nullptr);
  std::vector<std::pair<std::string, long>> out;
  // An empty word ends the list; a full list has no such mark, hence the bound on k.
  for (int k = 0; k < kRecWordsInList && answers[k].word[0] != 0; ++k)
    out.emplace_back(reinterpret_cast<const char*>(answers[k].word), RecWordWeight(&answers[k]));
  return out;
}

using List = std::vector<std::pair<std::string, long>>;
// In the specs below B opens each alternative of a group and E closes the group once, after the
// last alternative: B a B o E is one column read as "a" or "o". An S outside a group is a column
// of its own.
constexpr uint8_t S = kRWSSymbol;
constexpr uint8_t B = kRWSBegin;
constexpr uint8_t E = kRWSEnd;

TEST(ColumnGraphAnswers, LoneSymbolsGiveOneAnswerOfTheirMeanWeight) {
  // (30 + 60 + 90) / 3 = 60.
  std::vector<RWS_type> nodes = Nodes({{S, 'c', 30}, {S, 'a', 60}, {S, 't', 90}});
  EXPECT_EQ(Answers(nodes), (List{{"cat", 60}}));
}

TEST(ColumnGraphAnswers, EqualAlternativesKeepTheirOrderAndTheSecondComesNext) {
  // Both words weigh (50 + 60) / 2 = 55, so only the order in the graph decides which comes first.
  std::vector<RWS_type> nodes =
      Nodes({{B, 0, 0}, {S, 'a', 50}, {B, 0, 0}, {S, 'o', 50}, {E, 0, 0}, {S, 't', 60}});
  EXPECT_EQ(Answers(nodes), (List{{"at", 55}, {"ot", 55}}));
}

TEST(ColumnGraphAnswers, AlternativesAreSortedAndChangesTakenCheapestFirst) {
  // Column 0: "c" 40 or "e" 70; column 1: "l" 20 or a two-symbol "cl" (weights 80 and 60: both 70).
  std::vector<RWS_type> nodes = Nodes({{B, 0, 0},
                                       {S, 'c', 40},
                                       {B, 0, 0},
                                       {S, 'e', 70},
                                       {E, 0, 0},
                                       {B, 0, 0},
                                       {S, 'l', 20},
                                       {B, 0, 0},
                                       {S, 'c', 80},
                                       {S, 'l', 60},
                                       {E, 0, 0}});
  // The mean is taken over columns, not symbols: "ccl" is (40 + 70) / 2 = 55, where a mean over
  // its three letters would give 60.
  List answers = Answers(nodes);
  ASSERT_GE(answers.size(), 2u);
  EXPECT_EQ(answers[0], (std::pair<std::string, long>{"ecl", 70}));
  // The cheapest change of "ecl": "e" to "c" loses 30, "cl" to "l" loses 50.
  EXPECT_EQ(answers[1], (std::pair<std::string, long>{"ccl", 55}));
  // Two columns of two alternatives each give 2 x 2 words.
  EXPECT_EQ(answers.size(), 4u);
}

TEST(ColumnGraphAnswers, MergingKeepsTheFirstListsAnswerOfEqualBest) {
  rec_w_type a[kRecWordsInList]{};
  rec_w_type b[kRecWordsInList]{};
  auto set = [](rec_w_type& r, const char* word, long weight) {
    std::strcpy(reinterpret_cast<char*>(r.word), word);
    SetRecWordWeight(&r, weight);
  };
  set(a[0], "cat", 80);
  // The words and weights of the two "cat" entries are equal, so this mark is what tells which
  // list the kept one came from.
  a[0].nvar[0] = 1;
  set(a[1], "cot", 40);
  set(b[0], "cat", 80);
  b[0].nvar[0] = 2;
  set(b[1], "cut", 60);
  // The merged list replaces the contents of a, ordered by weight: 80, 60, 40.
  MergeTwoRecWordsSets(a, b);
  EXPECT_STREQ(reinterpret_cast<char*>(a[0].word), "cat");
  EXPECT_EQ(a[0].nvar[0], 1);
  EXPECT_STREQ(reinterpret_cast<char*>(a[1].word), "cut");
  EXPECT_STREQ(reinterpret_cast<char*>(a[2].word), "cot");
  // "cat" stands in both lists but is kept once, so four entries merge into three and the next
  // slot is empty.
  EXPECT_EQ(a[3].word[0], 0);
}

}  // namespace
}  // namespace column_graph_answers_test
