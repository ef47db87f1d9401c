// The side checks of the post-processing: marks that the answer's letters do not explain, dotted
// letters without their dot, crossings the prototypes expect, letter boxes against the previous
// letter's, and accents drawn in the direction of another accented letter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "recognition/cursive-trajectory/CursiveParameters.h"
#include "recognition/cursive-trajectory/XrElements.h"
#include "recognition/cursive-words/SideReasoning.h"
#include "recognition/cursive-words/SymbolPenalties.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"

namespace side_reasoning_test {
namespace {

// A word of up to four letters over an xr array and a trace, with the context the checks read.
class SideReasoningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fXrs.assign(16, xrd_el_type{});
    fXrs[0].type = 1;  // the word's opening break
    for (size_t k = 1; k + 1 < fXrs.size(); ++k)
      fXrs[k].type = 10;
    fXrs.back().type = 0;
    fXrd = xrdata_type{static_cast<int64_t>(fXrs.size() - 1), static_cast<int64_t>(fXrs.size()), fXrs.data()};
    fRc = rc_type{};
    SetRCDefaults(&fRc, 2);
    fGraph = RWG_type{kRWGList, 0, fSymbols, fPpd};
    fPp = POST_PARAMS{};
    fPp.rc = &fRc;
    fPp.xrdata = &fXrd;
    fPp.graph = &fGraph;
    fPp.symbols = fSymbols;
    fPp.ppd = fPpd;
    fPp.competition_on = 1;
    for (int k = 0; k <= kPostNeighbours; ++k)
      fPp.prev_letters[k] = fPp.next_letters[k] = kPostNoLetter;
  }
  // Letter n matched as `c` over xrs first ... last (entries of kind 3).
  void Letter(long n, uint8_t c, long first, long last) {
    fSymbols[n] = RWS_type{};
    fSymbols[n].type = kRWSSymbol;
    fSymbols[n].sym = fSymbols[n].realsym = c;
    fSymbols[n].xrd_beg = static_cast<uint8_t>(first);
    fSymbols[n].xrd_len = static_cast<uint8_t>(last - first + 1);
    fPpd[n] = RWGAliasList{};
    for (long k = first; k <= last; ++k)
      fPpd[n].entry[k - first] = RWGAlias{static_cast<uint8_t>(k), kAliasMatched, {0, 0}};
    fGraph.size = std::max<long>(fGraph.size, n + 1);
  }
  void Points(const std::vector<std::pair<int, int>>& points) {
    cursive_words_test::SetPostPoints(points, &fX, &fY, &fPp);
  }
  // Xr k over the points first ... last with the box given.
  void Xr(long k, uint8_t type, long first, long last, _RECT box, uint8_t height = 8) {
    xrd_el_type& xr = fXrs[static_cast<size_t>(k)];
    xr.type = type;
    xr.height = height;
    SetXrIBeg(&xr, static_cast<int16_t>(first));
    SetXrIEnd(&xr, static_cast<int16_t>(last));
    SetXrBox(&xr, box);
  }
  std::vector<xrd_el_type> fXrs;
  xrdata_type fXrd{};
  rc_type fRc{};
  RWS_type fSymbols[4]{};
  RWGAliasList fPpd[4]{};
  RWG_type fGraph{};
  POST_PARAMS fPp{};
  std::vector<int16_t> fX;
  std::vector<int16_t> fY;
};

TEST_F(SideReasoningTest, MarksHighAboveTheLineMustBeExplainedByTheWordsLetters) {
  struct SCase {
    const char* word;
    std::vector<std::pair<long, uint8_t>> marks;  // xr index and height of each type-52 mark
    long correction;
  };
  const SCase cases[] = {
      {"lit", {{3, 15}}, 0},
      {"let", {{3, 15}}, -6},
      {"lit", {{2, 15}, {3, 15}, {5, 15}}, -6},
      {"lit", {{2, 15}, {3, 15}}, 0},
      {"let", {}, 0},
      {"let", {{3, 14}}, 0},                    // below the band
      {"\"a", {{2, 15}, {3, 15}, {5, 15}}, 0},  // a double quote explains two marks
  };
  for (const SCase& c : cases) {
    SetUp();
    for (auto [k, height] : c.marks) {
      fXrs[static_cast<size_t>(k)].type = 52;
      fXrs[static_cast<size_t>(k)].height = height;
    }
    auto word = reinterpret_cast<const uint8_t*>(c.word);
    EXPECT_EQ(EvaluateWordUsingSideReasoning(word, &fXrd), c.correction) << c.word << " " << c.marks.size();
  }
  fXrs[0].type = 0;  // an array that ends at once
  EXPECT_EQ(EvaluateWordUsingSideReasoning(reinterpret_cast<const uint8_t*>("let"), &fXrd), 0);
}

TEST_F(SideReasoningTest, ADottedLetterWithoutItsDotLosesByItsLength) {
  struct SCase {
    const char* what;
    uint8_t letter;
    long first, last;
    long dotAt;  // a type-52 mark at this xr, or -1
    uint8_t dotHeight;
    long correction;
  };
  const SCase cases[] = {
      {"an i over five xrs", 'i', 5, 9, -1, 0, -3},
      {"an i over two xrs", 'i', 5, 6, -1, 0, -4},
      {"an i over four xrs", 'i', 5, 8, -1, 0, -4},
      {"an i with its dot just before", 'i', 5, 9, 4, 8, 0},
      {"an i with its dot inside", 'i', 5, 9, 7, 8, 0},
      {"an i whose dot lies too low", 'i', 5, 9, 4, 3, -3},
      {"a letter that needs no dot", 'a', 5, 9, -1, 0, 0},
      {"a j", 'j', 5, 9, -1, 0, -3},
  };
  for (const SCase& c : cases) {
    SetUp();
    Letter(0, c.letter, c.first, c.last);
    if (c.dotAt >= 0) {
      fXrs[static_cast<size_t>(c.dotAt)].type = 52;
      fXrs[static_cast<size_t>(c.dotAt)].height = c.dotHeight;
    }
    fPp.first_char = fPp.last_char = 1;
    fPp.letter = 0;
    EXPECT_EQ(EvaluateLetterUsingSideReasoning(c.letter, &fPp), c.correction) << c.what;
  }
  // A bar matched inside the letter spares the check.
  SetUp();
  Letter(0, 'i', 5, 9);
  fXrs[6].type = 54;
  fPp.first_char = fPp.last_char = 1;
  EXPECT_EQ(EvaluateLetterUsingSideReasoning('i', &fPp), 0);
  // A neighbour's xrs widen the search for the dot, not the length.
  SetUp();
  Letter(0, 'i', 5, 6);
  Letter(1, 'n', 7, 10);
  fXrs[9].type = 52;
  fXrs[9].height = 8;
  fPp.first_char = 1;
  fPp.next_letters[0] = 1;
  EXPECT_EQ(EvaluateLetterUsingSideReasoning('i', &fPp), 0);
  fPp.last_char = 1;
  EXPECT_EQ(EvaluateLetterUsingSideReasoning('i', &fPp), -4);
}

TEST_F(SideReasoningTest, CrossingsThePrototypesExpectAreCounted) {
  cursive_words_test::TPrototypes prototypes;
  cursive_words_test::SVariant t;
  cursive_words_test::Element stem = cursive_words_test::MakeElement(10, 15, 30);
  cursive_words_test::Element bar = cursive_words_test::MakeElement(54, 15, 5);
  bar[0] = 54;  // an element that is a bar, important (skip cost 5)
  t.elements = {stem, bar};
  cursive_words_test::SVariant f;
  cursive_words_test::Element crossing = cursive_words_test::MakeElement(10, 15, 30);
  cursive_words_test::SetNibble(crossing.data() + 4, 54, 8);  // accepts a bar with weight 8
  f.elements = {crossing, stem};
  prototypes.letters['t'] = {t};
  prototypes.letters['f'] = {f};
  fRc.dte = prototypes.Header();
  struct SCase {
    const char* what;
    uint8_t letter;
    std::vector<long> bars;  // xrs of type 54
    long correction;
  };
  const SCase cases[] = {
      {"a t without its bar", 't', {}, -2},        {"a t with its bar", 't', {2}, 0},
      {"a t with two bars", 't', {2, 4}, -2},      {"an f whose crossing matched a bar", 'f', {1}, 0},
      {"an f with one bar more", 'f', {1, 4}, -2}, {"an f with no bar: nothing expected", 'f', {}, 0},
  };
  for (const SCase& c : cases) {
    SetUp();
    fRc.dte = prototypes.Header();
    Letter(0, c.letter, 1, 2);
    for (long k : c.bars)
      fXrs[static_cast<size_t>(k)].type = 54;
    EXPECT_EQ(EvaluateMissingCross(&fPp, 0, 1), c.correction) << c.what;
  }
  // A letter without prototypes expects nothing.
  SetUp();
  fRc.dte = prototypes.Header();
  Letter(0, 'q', 1, 2);
  EXPECT_EQ(EvaluateMissingCross(&fPp, 0, 1), 0);
}

TEST_F(SideReasoningTest, ALetterBoxOverlappingThePreviousOneTheWrongWayLoses) {
  struct SCase {
    const char* what;
    uint8_t letter;
    uint8_t previous;
    _RECT before;
    _RECT own;
    long correction;
  };
  const SCase cases[] = {
      {"apart in writing order", 'a', 'b', {0, 0, 20, 20}, {30, 0, 50, 20}, 0},
      {"apart in the wrong order", 'a', 'b', {30, 0, 50, 20}, {0, 0, 20, 20}, -4},
      {"overlapping a wide letter", 'a', 'b', {0, 0, 30, 20}, {10, 0, 40, 20}, -4},
      {"overlapping a tall letter", 'a', 'b', {0, 0, 30, 20}, {18, 0, 38, 60}, -1},
      {"a t is never compared", 't', 'b', {30, 0, 50, 20}, {0, 0, 20, 20}, 0},
      {"after an apostrophe", 'a', '\'', {30, 0, 50, 20}, {0, 0, 20, 20}, 0},
  };
  for (const SCase& c : cases) {
    SetUp();
    fGraph.type = kRWGEvaluated;
    Points({{c.before.left, c.before.top},
            {c.before.right, c.before.bottom},
            {c.own.left, c.own.top},
            {c.own.right, c.own.bottom}});
    Xr(1, 10, 0, 1, c.before);
    Xr(2, 10, 2, 3, c.own);
    Letter(0, c.previous, 1, 1);
    Letter(1, c.letter, 2, 2);
    fPp.letter = 1;
    fPp.prev_letters[0] = 0;
    EXPECT_EQ(CalculateBoxes_Side_Result(c.letter, c.previous, &fPp), c.correction) << c.what;
  }
  // The first letter has no letter before it.
  SetUp();
  Letter(0, 'a', 1, 1);
  fPp.first_char = 1;
  EXPECT_EQ(CalculateBoxes_Side_Result('a', kNoNeighbourChar, &fPp), 0);
}

// ----- Accents -----

class AccentTest : public SideReasoningTest {
 protected:
  // The letter's body (xr 1, a stroke below the marks) and its marks (xrs 2 on), each a stroke of the
  // points given.
  void Marks(uint8_t letter, const std::vector<std::vector<std::pair<int, int>>>& marks) {
    std::vector<std::pair<int, int>> points = {{0, 60}, {10, 70}, {20, 60}};
    for (size_t m = 0; m < marks.size(); ++m) {
      long first = static_cast<long>(points.size());
      int left = 32767, top = 32767, right = 0, bottom = 0;
      for (auto p : marks[m]) {
        points.push_back(p);
        left = std::min(left, p.first);
        right = std::max(right, p.first);
        top = std::min(top, p.second);
        bottom = std::max(bottom, p.second);
      }
      fMarks.push_back({first, static_cast<long>(points.size()) - 1,
                        _RECT{static_cast<int16_t>(left), static_cast<int16_t>(top),
                              static_cast<int16_t>(right), static_cast<int16_t>(bottom)}});
    }
    Points(points);
    Xr(1, 10, 0, 2, _RECT{0, 60, 20, 70});
    for (size_t m = 0; m < fMarks.size(); ++m)
      Xr(static_cast<long>(m) + 2, 52, fMarks[m].first, fMarks[m].last, fMarks[m].box);
    Letter(0, letter, 1, static_cast<long>(marks.size()) + 1);
    fPp.letter = 0;
    RCSetH(&fRc, kRCLanguage, 8);
    RCSetH(&fRc, kRCPrevBase, 40);
  }
  struct SMark {
    long first;
    long last;
    _RECT box;
  };
  std::vector<SMark> fMarks;
};

// A short stroke up to the right (an acute accent) and a dot.
const std::vector<std::pair<int, int>> kAcute = {{0, 20}, {3, 16}, {6, 12}};
const std::vector<std::pair<int, int>> kDot = {{20, 10}, {21, 10}};
const std::vector<std::pair<int, int>> kSecondDot = {{28, 10}, {29, 10}};
// A wave (a tilde).
const std::vector<std::pair<int, int>> kTilde = {{0, 10},  {3, 7},   {6, 6},   {9, 7},  {12, 10},
                                                 {15, 13}, {18, 14}, {21, 13}, {24, 10}};

TEST_F(AccentTest, AnAccentDrawnForTheLetterCostsNothing) {
  Marks(0x8E, {kAcute});  // an e with an acute accent
  long penalty = -1;
  EXPECT_TRUE(CheckDiacriticsDirections(&fPp, &fXrd, &penalty));
  EXPECT_EQ(penalty, 0);
}

TEST_F(AccentTest, AnAccentOfAnotherLetterCostsTheirCompetition) {
  Marks(0x8F, {kAcute});  // an e with a grave accent, drawn as an acute one
  long penalty = -1;
  EXPECT_TRUE(CheckDiacriticsDirections(&fPp, &fXrd, &penalty));
  EXPECT_EQ(penalty, (10 + 3) / 4);
}

TEST_F(AccentTest, TwoMarksAreReadAsTwoDots) {
  Marks(0x8A, {kDot, kSecondDot});  // an a with two dots
  long penalty = -1;
  EXPECT_TRUE(CheckDiacriticsDirections(&fPp, &fXrd, &penalty));
  EXPECT_EQ(penalty, 0);
  SetUp();
  fMarks.clear();
  Marks(0x89, {kDot, kSecondDot});  // an a with a circumflex, written with two dots
  EXPECT_TRUE(CheckDiacriticsDirections(&fPp, &fXrd, &penalty));
  EXPECT_EQ(penalty, 3);
}

TEST_F(AccentTest, TheDiaeresisYAndTheTildeNAreLookedUpInTheirOwnRows) {
  // Each of the four letters written as it should be costs nothing.
  const std::pair<uint8_t, std::vector<std::vector<std::pair<int, int>>>> letters[] = {
      {0xD8, {kDot, kSecondDot}}, {0xD9, {kDot, kSecondDot}}, {0x96, {kTilde}}, {0x84, {kTilde}}};
  for (const auto& [letter, marks] : letters) {
    SetUp();
    fMarks.clear();
    Marks(letter, marks);
    long penalty = -1;
    EXPECT_TRUE(CheckDiacriticsDirections(&fPp, &fXrd, &penalty)) << int{letter};
    EXPECT_EQ(penalty, 0) << int{letter};
  }
}

TEST_F(AccentTest, OnlyAccentedLettersAreChecked) {
  Marks('e', {kAcute});
  long penalty = -1;
  EXPECT_FALSE(CheckDiacriticsDirections(&fPp, &fXrd, &penalty));
  EXPECT_EQ(penalty, 0);
}

TEST(AccentDirections, MarksAreClassifiedByTheirShape) {
  struct SCase {
    const char* what;
    std::vector<std::pair<int, int>> points;
    long h;
    long marks;
    std::vector<uint8_t> codes;  // up to the end code
  };
  // A closed ring of 16 points, radius 20.
  std::vector<std::pair<int, int>> ring;
  for (int k = 0; k <= 16; ++k)
    ring.emplace_back(static_cast<int>(std::lround(50 + 20 * std::cos(k * 0.3927))),
                      static_cast<int>(std::lround(50 + 20 * std::sin(k * 0.3927))));
  // A straight stroke down to the right, long against a line of height 40 (a grave accent).
  std::vector<std::pair<int, int>> grave;
  for (int k = 0; k < 8; ++k)
    grave.emplace_back(10 + 2 * k, 10 + 2 * k);
  const SCase cases[] = {
      {"a small short stroke up to the right", kAcute, 80, 0, {0, 4, 5, 3, 1}},
      {"a small short stroke, the second mark", kAcute, 80, 1, {1}},
      {"a big short stroke", kAcute, 24, 0, {4, 5, 0, 3, 1}},
      {"a long straight stroke down to the right", grave, 40, 0, {5, 4, 0}},
      {"a ring", ring, 40, 0, {3}},
  };
  for (const SCase& c : cases) {
    std::vector<int16_t> x;
    std::vector<int16_t> y;
    for (auto [px, py] : c.points) {
      x.push_back(static_cast<int16_t>(px));
      y.push_back(static_cast<int16_t>(py));
    }
    x.push_back(0);
    y.push_back(-1);
    int16_t left = *std::min_element(x.begin(), x.end() - 1);
    int16_t right = *std::max_element(x.begin(), x.end() - 1);
    int16_t top = *std::min_element(y.begin(), y.end() - 1);
    int16_t bottom = *std::max_element(y.begin(), y.end() - 1);
    uint8_t codes[kDiacriticsCodes];
    std::fill(codes, codes + kDiacriticsCodes, kDiacriticsEnd);
    bool done = false;
    AnalyseDiacriticsDirection(x.data(), y.data(), 0, static_cast<long>(c.points.size()) - 1, c.h,
                               right - left, bottom - top, c.marks, &done, codes);
    std::vector<uint8_t> got;
    for (int k = 0; k < kDiacriticsCodes && codes[k] != kDiacriticsEnd; ++k)
      got.push_back(codes[k]);
    EXPECT_EQ(got, c.codes) << c.what;
  }
}

}  // namespace
}  // namespace side_reasoning_test
