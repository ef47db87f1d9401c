// The post-processing rules: the assembler's binary for a fixture against hand-assembled bytes, the
// check that every binary passes before a header is made over it, lookups down the rule tree, bitmap
// ranks, and the interpreter on hand-written queues (operators, functions, xr references in each
// context, the stack's limit and the error codes), and a rule's weighted sum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"
#include "recognition/cursive-trajectory/XrElements.h"
#include "recognition/cursive-words/AnswerEvaluation.h"
#include "recognition/cursive-words/PostRules.h"
#include "recognition/cursive-words/RuleFunctions.h"
#include "recognition/cursive-words/RuleInterpreter.h"
#include "recognition/dictionaries/CursiveResources.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"

namespace post_rules_test {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string& kAssembler = cursive_words_test::kRulesAssembler;

const char* const kFixture = R"(# Two rules for the letter a.
constant limit 30
weight w1 3
weight w2 -2
rule a 0
queue w1
  push 5
rule a 1 b 2
queue w2
  const limit
  push 1
  op add
)";

void Append(Bytes* out, std::initializer_list<int> bytes) {
  for (int b : bytes)
    out->push_back(static_cast<uint8_t>(b));
}

void Zeros(Bytes* out, size_t n) {
  out->insert(out->end(), n, 0);
}

// The fixture's binary, assembled by hand.
Bytes HandAssembled() {
  Bytes b;
  Zeros(&b, 4);                    // the header the loader skips
  Zeros(&b, 12);                   // data 0-11
  Append(&b, {0x00, 0x01, 0, 0});  // one constant
  // The root (238 bytes): the constants at 238, the character 'a' (bit 97: byte 12, 0x40).
  Zeros(&b, 12);
  Append(&b, {0, 0, 0, 238});
  Zeros(&b, 12);
  Append(&b, {0x40});
  Zeros(&b, 19);
  Append(&b, {0, 0, 0, 52});
  // The character record (186 bytes): variants 0 and 1, their records at 16 and 90.
  Zeros(&b, 4);
  Append(&b, {0xC0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 90});
  // Variant 0 (74 bytes): no connections, the own-rule mark, the own rule: one queue of 2 bytes,
  // weight 0, "push 5".
  Zeros(&b, 4);
  Zeros(&b, 32);
  Append(&b, {0, 0, 0, 1});
  Append(&b, {0, 1, 0, 2});
  Zeros(&b, 18 + 10);
  Append(&b, {11, 5});
  // Variant 1 (96 bytes): the connection to 'b' (bit 98: byte 12, 0x20) at 44.
  Zeros(&b, 4);
  Zeros(&b, 12);
  Append(&b, {0x20});
  Zeros(&b, 19);
  Append(&b, {0, 0, 0, 0, 0, 0, 0, 44});
  // The connection (52 bytes): neighbour variant 2 (0x20), its rule at 12: one queue of 8 bytes,
  // weight 1, "const limit; push 1; op add".
  Zeros(&b, 4);
  Append(&b, {0x20, 0, 0, 0, 0, 0, 0, 12});
  Append(&b, {0, 1, 0, 8});
  Zeros(&b, 18);
  Append(&b, {0, 1});
  Zeros(&b, 8);
  Append(&b, {16, 4, 0, 0, 11, 1, 12, 0});
  // The constants (30) and weights (3, -2).
  Append(&b, {0, 30, 0, 3, 0xFF, 0xFE});
  return b;
}

Bytes Assemble(const std::string& source) {
  return cursive_words_test::AssembleRules(source);
}

class PostRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kAssembler.empty()) GTEST_SKIP() << "no assembler";
    fBinary = Assemble(kFixture);
    ASSERT_FALSE(fBinary.empty());
    fData.assign(fBinary.begin() + 4, fBinary.end());
    fHandle = CreatePDFHeader(fData.data(), static_cast<long>(fData.size()));
    ASSERT_NE(fHandle, nullptr);
    fHeader = static_cast<PDFHeader*>(GetQuilPtr(fHandle));
  }
  void TearDown() override {
    if (fHandle != nullptr) HWRMemoryFreeHandle(fHandle);
  }
  Bytes fBinary;
  Bytes fData;
  Handle fHandle = nullptr;
  PDFHeader* fHeader = nullptr;
};

TEST_F(PostRulesTest, TheAssemblerWritesTheHandAssembledBytes) {
  EXPECT_EQ(fBinary, HandAssembled());
  EXPECT_EQ(fHeader->countWord >> 16, 1u);
  // An empty rule set is a valid container.
  Bytes empty = Assemble("# nothing\n");
  ASSERT_EQ(empty.size(), 4u + 16 + 48);
  EXPECT_TRUE(RulesBinaryIsSound(empty.data() + 4, static_cast<long>(empty.size()) - 4));
  // Sources the assembler refuses.
  EXPECT_TRUE(Assemble("rule a 0\nqueue nowhere\n  push 1\n").empty());
  EXPECT_TRUE(
      Assemble("weight w 1\nrule a 0\nqueue w\nqueue w\nqueue w\nqueue w\nqueue w\nqueue w\n").empty());
}

TEST_F(PostRulesTest, AQueueAskedSeveralTimesIsThatManyQueues) {
  Bytes twice = Assemble("weight w 2\nrule a 0\nqueue w 2\n  push 5\n  op neg\n");
  ASSERT_FALSE(twice.empty());
  EXPECT_EQ(twice,
            Assemble("weight w 2\nrule a 0\nqueue w\n  push 5\n  op neg\nqueue w\n  push 5\n  op neg\n"));
  // The repeats count toward the five queues of a rule.
  EXPECT_FALSE(Assemble("weight w 1\nrule a 0\nqueue w 5\n  push 1\n").empty());
  EXPECT_TRUE(Assemble("weight w 1\nrule a 0\nqueue w\nqueue w 5\n  push 1\n").empty());
  EXPECT_TRUE(Assemble("weight w 1\nrule a 0\nqueue w 0\n  push 1\n").empty());
}

TEST_F(PostRulesTest, LookupsWalkTheTreeAndMissingLevelsAreNoRule) {
  const uint8_t* rule = nullptr;
  ASSERT_TRUE(PDFGetRule(fHeader->root, 'a', 0, -1, 0, &rule));
  EXPECT_EQ(rule, fHeader->root + 52 + 16 + 40);
  ASSERT_TRUE(PDFGetRule(fHeader->root, 'a', 1, 'b', 2, &rule));
  EXPECT_EQ(rule[1], 1);  // one queue
  struct SCase {
    long c, v, n, w;
  };
  for (SCase c : {SCase{'a', 1, -1, 0}, SCase{'a', 0, 'b', 2}, SCase{'a', 1, 'b', 3}, SCase{'a', 1, 'c', 2},
                  SCase{'b', 0, -1, 0}, SCase{'a', 2, -1, 0}, SCase{-5, 0, -1, 0}, SCase{300, 0, -1, 0},
                  SCase{'a', 40, -1, 0}, SCase{'a', 1, 'b', 77}}) {
    EXPECT_FALSE(PDFGetRule(fHeader->root, c.c, c.v, c.n, c.w, &rule)) << c.c << " " << c.v << " " << c.n;
    EXPECT_EQ(rule, nullptr);
  }
}

TEST(PostRuleBitmaps, RanksCountTheBitsBefore) {
  const uint8_t bytes[] = {0xFF, 0xC0};
  EXPECT_EQ(PDFReturnIndex(bytes, 9), 9);
  EXPECT_EQ(PDFReturnIndex(bytes, 0), 0);
  EXPECT_EQ(PDFReturnBitNumber(bytes, 10), -1);
  EXPECT_EQ(PDFReturnBitNumber(bytes, 9), 9);
  EXPECT_EQ(PDFReturnNumberOfBits(bytes, 2), 10);
  EXPECT_EQ(PDFReturnNumberOfBits(bytes, 0), 0);
}

TEST_F(PostRulesTest, BinariesThatReachOutsideThemselvesAreRefused) {
  struct SCase {
    const char* what;
    size_t at;
    uint8_t value;
  };
  // Offsets within the data (the header's 4 bytes left out).
  for (SCase c : {SCase{"a character offset past the data", 16 + 48 + 2, 0x7F},
                  SCase{"a variant offset past the data", 16 + 52 + 10, 0x7F},
                  SCase{"six queues in a rule", 16 + 52 + 16 + 41, 6},
                  SCase{"a queue longer than its rule", 16 + 52 + 16 + 42, 0x7F},
                  SCase{"a weight index past the data", 16 + 52 + 16 + 62, 0x7F},
                  SCase{"a constants table past the data", 16 + 14, 0x7F}}) {
    Bytes broken = fData;
    broken[c.at] = c.value;
    EXPECT_FALSE(RulesBinaryIsSound(broken.data(), static_cast<long>(broken.size()))) << c.what;
    EXPECT_EQ(CreatePDFHeader(broken.data(), static_cast<long>(broken.size())), nullptr) << c.what;
  }
  EXPECT_TRUE(RulesBinaryIsSound(fData.data(), static_cast<long>(fData.size())));
  EXPECT_FALSE(RulesBinaryIsSound(fData.data(), static_cast<long>(fData.size()) - 7));
}

// ----- The interpreter -----

class RuleInterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fXrs.resize(4);
    for (size_t k = 0; k < fXrs.size(); ++k) {
      fXrs[k].type = static_cast<uint8_t>(10 + k);
      fXrs[k].height = static_cast<uint8_t>(k);
      SetXrBox(&fXrs[k], _RECT{static_cast<int16_t>(10 * k), 5, static_cast<int16_t>(10 * k + 8), 25});
    }
    fXrd = xrdata_type{4, 4, fXrs.data()};
    // Letter 0 covers xrs 1 and 2, letter 1 covers xr 3.
    fPpd[0].entry[0] = RWGAlias{1, kAliasMatched, {0, 0}};
    fPpd[0].entry[1] = RWGAlias{2, kAliasSkipped, {0, 0}};
    fPpd[0].entry[2] = RWGAlias{2, kAliasSkippedAfterWide, {0, 0}};
    fPpd[1].entry[0] = RWGAlias{3, kAliasMatched, {0, 0}};
    fConstants = {0, 30, 0, 3, 0xFF, 0xFE};
    fPdf.constants = fConstants.data();
    fPdf.weights = fConstants.data() + 2;
    fPdf.countWord = 1u << 16;
    fPp.pdf = &fPdf;
    fPp.xrdata = &fXrd;
    fPp.ppd = fPpd;
    fPp.stack_bytes = 60;
    fPp.prev_letters[0] = kPostNoLetter;
    fPp.next_letters[0] = 1;
    fPp.next_letters[1] = kPostNoLetter;
  }
  int64_t Run(const Bytes& queue, int* error) {
    uint8_t bytes[2] = {0xAA, 0xAA};
    int64_t value = CalculateQueueResult(&fPp, queue.data(), static_cast<long>(queue.size()), bytes);
    *error = bytes[0] << 8 | bytes[1];
    return value;
  }
  std::vector<xrd_el_type> fXrs;
  xrdata_type fXrd{};
  RWGAliasList fPpd[2]{};
  Bytes fConstants;
  PDFHeader fPdf{};
  POST_PARAMS fPp{};
};

TEST_F(RuleInterpreterTest, QueuesAsATable) {
  struct SCase {
    const char* what;
    Bytes queue;
    int64_t value;
    int error;
  };
  Bytes fifteen;
  for (int k = 0; k < 15; ++k)
    Append(&fifteen, {11, k});
  const SCase cases[] = {
      {"fuzzy less of 0 and 30", {11, 0, 11, 30, 12, 6}, 16, 0},
      {"fuzzy less of 0 and 60", {11, 0, 11, 60, 12, 6}, 20, 0},
      {"fuzzy less of 3 and 5", {11, 3, 11, 5, 12, 6}, 10, 0},
      {"fuzzy greater of 30 and 0", {11, 30, 11, 0, 12, 7}, 16, 0},
      {"fuzzy equals of 10 and 35", {11, 10, 11, 35, 12, 8}, 10, 0},
      {"fuzzy equals far apart", {11, 0, 11, 60, 12, 8}, 0, 0},
      {"division by zero, positive", {11, 5, 11, 0, 12, 3}, 10000, 0},
      {"division by zero, negative", {9, 0xFF, 0xFF, 0xFF, 0xFB, 11, 0, 12, 3}, -10000, 0},
      {"division truncates toward zero", {9, 0xFF, 0xFF, 0xFF, 0xF9, 11, 2, 12, 3}, -3, 0},
      {"a power of a negative exponent", {11, 3, 9, 0xFF, 0xFF, 0xFF, 0xFE, 12, 4}, 9, 0},
      {"a power of 0", {11, 7, 11, 0, 12, 4}, 1, 0},
      {"negation keeps the stack", {11, 7, 12, 5}, -7, 0},
      {"two values left: the first pushed", {11, 4, 11, 9}, 4, 0},
      {"a 16-bit and a 32-bit push, subtracted", {10, 0x01, 0x00, 3, 0, 0, 0, 6, 0, 12, 1}, 250, 0},
      {"the constant by opcode 16 with length 4", {16, 4, 0, 0, 11, 1, 12, 0}, 31, 0},
      {"fifteen pushes", fifteen, 0, kPostErrorStackFull},
      {"an opcode that is not executable", {1, 0, 0, 0, 0, 0}, 0, kPostErrorNotExecutable},
      {"an operator code that is not executable", {11, 1, 11, 2, 12, 9}, 0, kPostErrorNotExecutable},
      {"opcode 16 of length 0", {16, 0, 0, 0}, 0, kPostErrorNotExecutable},
      {"a constant index past the table", {16, 4, 0, 5}, 0, kPostErrorNotExecutable},
      {"an instruction past its queue", {11, 1, 10, 0}, 0, kPostErrorNotExecutable},
      {"an operator without its values", {11, 1, 12, 0}, 0, kPostErrorStackShort},
      {"a function without its values", {14, 30}, 0, kPostErrorStackShort},
      {"the absolute value", {9, 0xFF, 0xFF, 0xFF, 0xF9, 14, 0}, 7, 0},
      {"a function index past the table", {11, 1, 13, 0, 80}, 0, kPostErrorFunction},
      {"a rule variable set and read", {11, 3, 11, 42, 14, 57, 11, 3, 14, 58, 12, 0}, 84, 0},
      {"rule variable 10", {11, 10, 14, 58}, 0, kPostErrorVariable},
      {"an empty queue", {0, 11, 1}, 0, 0},
      {"the current letter's xr: its right edge", {15, 0, 3}, 18, 0},
      {"the current letter's xr: its height by function", {15, 0, 0, 14, 40}, 1, 0},
      {"a skipped entry names no xr", {15, 1, 1}, 0, kPostErrorNoXr},
      {"an own rule's next-letter selector when not last", {15, 0, 11}, 0, kPostErrorNotLast},
  };
  for (const SCase& c : cases) {
    int error = -1;
    EXPECT_EQ(Run(c.queue, &error), c.value) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST_F(RuleInterpreterTest, XrReferencesFollowTheRulesContext) {
  int error = 0;
  // An own rule of the last letter reuses the xr resolved before; without one it fails.
  fPp.last_char = 1;
  // The current letter's xr 1: its top (5), then the next-letter selector gives its bottom (25).
  EXPECT_EQ(Run({15, 0, 4, 15, 0, 12, 12, 0}, &error), 30);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Run({15, 0, 12}, &error), 0);
  EXPECT_EQ(error, kPostErrorNoXr);
  // The first letter's own rule may not look back.
  fPp.first_char = 1;
  EXPECT_EQ(Run({15, 0, 6}, &error), 0);
  EXPECT_EQ(error, kPostErrorNoPrevious);
  // An after-rule reads the next letter; a previous-letter selector is refused.
  fPp.next_context = 1;
  EXPECT_EQ(Run({15, 0, 11}, &error), 30);  // letter 1's xr 3: its left edge
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Run({15, 0, 6}, &error), 0);
  EXPECT_EQ(error, kPostErrorContext);
  // A before-rule with both contexts set is refused.
  fPp.prev_context = 1;
  EXPECT_EQ(Run({15, 0, 6}, &error), 0);
  EXPECT_EQ(error, kPostErrorContext);
}

TEST_F(RuleInterpreterTest, ARuleSumsItsWeightedQueuesFlooredAtTheLimit) {
  // Two queues: 5 x weight 3 and 30 x weight -2 (floored at -40).
  Bytes rule = {0, 2, 0, 2, 0, 2};
  Zeros(&rule, 16);
  Append(&rule, {0, 0, 0, 1});
  Zeros(&rule, 6);
  Append(&rule, {11, 5, 11, 30});
  EXPECT_EQ(CalculateGroupResult(&fPp, rule.data(), 40), 15 - 40);
  EXPECT_EQ(fPp.queue_count, 2);
  EXPECT_EQ(CalculateGroupResult(&fPp, rule.data(), 100), 15 - 60);
  Bytes none(32, 0);
  EXPECT_EQ(CalculateGroupResult(&fPp, none.data(), 40), 0);
  EXPECT_EQ(fPp.queue_count, 4);
}

// ----- Calculator functions over points -----

class RuleFunctionsTest : public RuleInterpreterTest {
 protected:
  void Points(const std::vector<std::pair<int, int>>& points) {
    cursive_words_test::SetPostPoints(points, &fX, &fY, &fPp);
  }
  // An xr over the points first..last.
  int64_t Xr(long k, long first, long last) {
    SetXrIBeg(&fXrs[static_cast<size_t>(k)], static_cast<int16_t>(first));
    SetXrIEnd(&fXrs[static_cast<size_t>(k)], static_cast<int16_t>(last));
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(&fXrs[static_cast<size_t>(k)]));
  }
  std::vector<int16_t> fX;
  std::vector<int16_t> fY;
};

TEST_F(RuleFunctionsTest, SlopesDistancesForksAndSimplicityAsThePartsCases) {
  int error = 0;
  // Midpoints 10 apart across and 4 up: 20; 1 across and 10 up: 200.
  Points({{0, 10}, {10, 6}, {20, 20}, {21, 10}});
  EXPECT_EQ(CalculateXrToXrSlope(Xr(0, 0, 0), Xr(1, 1, 1), 0, &error, &fPp), 20);
  EXPECT_EQ(CalculateXrToXrSlope(Xr(0, 2, 2), Xr(1, 3, 3), 0, &error, &fPp), 200);
  EXPECT_EQ(error, 0);
  // (0, 10) below the line from (0, 0) to (10, 0): -10; (0, -10) above it: +10.
  Points({{0, 10}, {0, 0}, {10, 0}, {0, -10}});
  EXPECT_EQ(CalculateDFromPointToLine(0, 1, 2, &error, &fPp), -10);
  EXPECT_EQ(CalculateDFromPointToLine(3, 1, 2, &error, &fPp), 10);
  // A fork whose middle is not inside it.
  EXPECT_EQ(MaxWidthInFork(5, 5, 9, &error, &fPp), 0);
  EXPECT_EQ(error, kPostErrorRange);
  error = 0;
  // A straight stroke simplifies to points in a line: simplicity 0.
  std::vector<std::pair<int, int>> line;
  for (int k = 0; k < 20; ++k)
    line.emplace_back(5 * k, 50);
  Points(line);
  EXPECT_EQ(CalculateSimplicityLine(0, 19, 0, &error, &fPp), 0);
  EXPECT_EQ(error, 0);
  // A point index outside the trace.
  EXPECT_EQ(CalculateDist8BetwIPts(0, 500, 0, &error, &fPp), 32767);
  EXPECT_EQ(error, kPostErrorPointRange);
  // An xr address that is no element of the word.
  error = 0;
  EXPECT_EQ(CalculateIfStrongElem(12345, 0, 0, &error, &fPp), 0);
  EXPECT_EQ(error, kPostErrorNoXr);
}

TEST_F(RuleFunctionsTest, LetterBoxesAndTheCompetitionOfLetters) {
  // Two letters: 'a' over xrs 1 and 2 (points 0-3), 'b' over xr 3 (points 4-5).
  Points({{0, 10}, {5, 5}, {10, 10}, {15, 20}, {20, 10}, {25, 0}});
  Xr(1, 0, 1);
  Xr(2, 2, 3);
  Xr(3, 4, 5);
  RWS_type symbols[2]{};
  symbols[0].type = symbols[1].type = kRWSSymbol;
  symbols[0].sym = symbols[0].realsym = 'a';
  symbols[1].sym = symbols[1].realsym = 'b';
  RWG_type graph{kRWGList, 2, symbols, fPpd};
  fPp.graph = &graph;
  fPp.symbols = symbols;
  fPp.competition_on = 1;
  fPp.letter = 0;
  int error = 0;
  EXPECT_EQ(RetOneIfLettersCompeteForXRs('a', 0, 0, &error, &fPp), 10);
  EXPECT_EQ(RetOneIfLettersCompeteForXRs('b', 0, 0, &error, &fPp), 0);
  EXPECT_EQ(SameAsFrom_but_Fatal('b', 0, 0, &error, &fPp), 0);
  EXPECT_EQ(error, kPostErrorNoCompetition);
  fPp.competition_on = 0;
  EXPECT_EQ(RetOneIfLettersCompeteForXRs('b', 0, 0, &error, &fPp), 10);
  // Letter boxes: w 3 is no choice, and the first letter has no letter before it.
  error = 0;
  EXPECT_EQ(CalculateLetterXLeft(3, 0, 0, &error, &fPp), 32767);
  EXPECT_EQ(error, kPostErrorRange);
  fPp.first_char = 1;
  error = 0;
  EXPECT_EQ(CalculateLetterXLeft(-1, 0, 0, &error, &fPp), 32767);
  EXPECT_EQ(error, kPostErrorRange);
  error = 0;
  // The boxes of xrs 1 and 2 begin at 10; the trace between them reaches 5.
  EXPECT_EQ(CalculateLetterXLeft(0, 0, 0, &error, &fPp), 5);
  EXPECT_EQ(CalculateLetterYBottom(0, 0, 0, &error, &fPp), 25);
  EXPECT_EQ(error, 0);
  // The letter's first and last points.
  EXPECT_EQ(Calculate1stPointIndex(0, 0, 0, &error, &fPp), 0);
  fPp.last_char = 0;
  EXPECT_EQ(CalculateLastPointIndex(0, 0, 0, &error, &fPp), 3);
  EXPECT_EQ(error, 0);
}

TEST_F(RuleFunctionsTest, BreaksAroundAnXr) {
  int error = 0;
  fXrs[2].type = 1;  // a stroke break after xr 1
  int64_t xr1 = static_cast<int64_t>(reinterpret_cast<intptr_t>(&fXrs[1]));
  int64_t xr3 = static_cast<int64_t>(reinterpret_cast<intptr_t>(&fXrs[3]));
  EXPECT_EQ(CheckAfterNextBreak(xr1, 0, 0, &error, &fPp), 1);
  EXPECT_EQ(CheckBeforeNextBreak(xr3, 0, 0, &error, &fPp), 0);  // the last element
  EXPECT_EQ(CalculateNXrInterXr(xr1, xr3, 0, &error, &fPp), 1);
  EXPECT_EQ(error, 0);
}

TEST_F(RuleFunctionsTest, TheCurvatureOfOverlappingXrsIsTakenBetweenTheirMidpoints) {
  // A circle of 16 points.
  std::vector<std::pair<int, int>> bow;
  for (int k = 0; k < 16; ++k)
    bow.emplace_back(static_cast<int>(std::lround(100 + 80 * std::cos(k * 0.4))),
                     static_cast<int>(std::lround(100 + 80 * std::sin(k * 0.4))));
  Points(bow);
  auto curvature = [this](long i1, long i2) {
    long c = CurvMeasure(fPp.x, fPp.y, static_cast<int>(i1), static_cast<int>(i2), -1);
    long root = HWRMathILSqrt(std::labs(c) * 100);
    return c < 0 ? -root : root;
  };
  ASSERT_NE(curvature(4, 7), curvature(2, 3));
  struct SCase {
    const char* what;
    bool fixed;
    long af, al, bf, bl;
    int64_t value;
    int error;
  };
  const SCase cases[] = {
      {"apart: from the first's end to the second's start", true, 0, 3, 9, 14, curvature(3, 9), 0},
      {"overlapping: between the midpoints", true, 2, 6, 4, 10, curvature(4, 7), 0},
      {"overlapping, as the handheld: half the point counts", false, 2, 6, 4, 10, curvature(2, 3), 0},
      {"the handheld's halves out of order", false, 0, 10, 8, 12, 0, kPostErrorCurvatureOrder},
      {"the midpoints in order", true, 0, 10, 8, 12, curvature(5, 10), 0},
      {"one xr inside the other", true, 0, 14, 4, 6, 0, kPostErrorCurvatureOrder},
  };
  for (const SCase& c : cases) {
    cursive_words_test::TRomBugs bugs(c.fixed);
    int error = 0;
    EXPECT_EQ(CalculateCurvature(Xr(0, c.af, c.al), Xr(1, c.bf, c.bl), 0, &error, &fPp), c.value) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST(RulePrototypeCorrelation, AnXrScoresTheWeightsOfItsElement) {
  cursive_words_test::TPrototypes prototypes;
  // Element 1 of variant 0 of 'a': type 12 scores 9, height 3, shift 4, orientation 6, link 9.
  cursive_words_test::SVariant variant;
  variant.elements = {cursive_words_test::MakeElement(10, 15, 30, 1),
                      cursive_words_test::MakeElement(12, 9, 30, 3, 4, 6, 9)};
  prototypes.letters['a'] = {variant};
  const DTIHeader* header = prototypes.Header();
  xrd_el_type xr{};
  xr.type = 12;
  xr.height = 3;
  xr.shift = 4;
  xr.orient = 6;
  xr.link = 9;
  {
    cursive_words_test::TRomBugs bugs(true);
    EXPECT_EQ(GetXrCorr(&xr, 'a', 0, 1, header), 9 + 15 + 15 + 15 + 15);
    xr.link = 8;  // no weight for link 8, but the type and height weigh
    EXPECT_EQ(GetXrCorr(&xr, 'a', 0, 1, header), 9 + 15 + 15 + 15);
    xr.height = 2;  // no height weight: nothing
    EXPECT_EQ(GetXrCorr(&xr, 'a', 0, 1, header), 0);
    xr.height = 3;
    xr.link = 9;
    // Missing letters, variants and elements.
    EXPECT_EQ(GetXrCorr(&xr, 'b', 0, 1, header), -1);
    EXPECT_EQ(GetXrCorr(&xr, 'a', 1, 0, header), -1);
    EXPECT_EQ(GetXrCorr(&xr, 'a', 0, 2, header), -1);
  }
  {
    // The handheld added each of the last three table bytes whole: shift 4 and orientation 6 sit in
    // high nibbles (0xF0), link 9 in a low one (0x0F).
    cursive_words_test::TRomBugs bugs(false);
    EXPECT_EQ(GetXrCorr(&xr, 'a', 0, 1, header), 9 + 15 + 15 + 15 + 15 + 0xF0 + 0xF0 + 0x0F);
  }
}

// ----- Answer evaluation over a graph of one word -----

class AnswerEvaluationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kAssembler.empty()) GTEST_SKIP() << "no assembler";
    fXrs.resize(10);
    fXrd = xrdata_type{10, 10, fXrs.data()};
    *RCByte(&fRc, kRCScoreLetters) = 1;
    RCSetH(&fRc, kRCPostMinimumWeight, 60);
    RCSetH(&fRc, kRCPostMaximumLead, 10);
    fRc.dte = &fDti;
  }
  void TearDown() override {
    FreeRWGMem(&fGraph);
    if (fHandle != nullptr) HWRMemoryFreeHandle(fHandle);
  }
  void Rules(const std::string& source) {
    fBinary = Assemble(source);
    ASSERT_FALSE(fBinary.empty());
    fData.assign(fBinary.begin() + 4, fBinary.end());
    fHandle = CreatePDFHeader(fData.data(), static_cast<long>(fData.size()));
    ASSERT_NE(fHandle, nullptr);
    fDti.rules = static_cast<PDFHeader*>(GetQuilPtr(fHandle));
  }
  // A graph of kind 1 holding one word, each letter over three xrs.
  void Word(const char* word) {
    FreeRWGMem(&fGraph);
    fGraph.type = kRWGList;
    auto n = static_cast<long>(std::string(word).size());
    ASSERT_EQ(AllocRWGMem(&fGraph, n), 0);
    for (long k = 0; k < n; ++k) {
      RWS_type& node = fGraph.rws_mem[k];
      node.type = kRWSSymbol;
      node.sym = node.realsym = static_cast<uint8_t>(word[k]);
      node.xrd_beg = static_cast<uint8_t>(1 + 3 * k);
      node.xrd_len = 3;
      node.weight = 70;
      node.sym_weight = 0;
      node.dict_id = 7;
    }
  }
  // The evaluation context over the fixture's graph, rules and xrs.
  POST_PARAMS Context() {
    POST_PARAMS pp{};
    pp.pdf = fDti.rules;
    pp.rc = &fRc;
    pp.xrdata = &fXrd;
    pp.graph = &fGraph;
    pp.symbols = fGraph.rws_mem;
    pp.ppd = fGraph.ppd_mem;
    pp.stack_bytes = 60;
    pp.mode = 15;
    return pp;
  }
  std::vector<xrd_el_type> fXrs;
  xrdata_type fXrd{};
  rc_type fRc{};
  DTIHeader fDti{};
  Bytes fBinary;
  Bytes fData;
  Handle fHandle = nullptr;
  RWG_type fGraph{};
  rec_w_type fAnswers[kRecWordsInList]{};
};

TEST_F(AnswerEvaluationTest, ALetterScoresFourTimesItsRulesSumOverItsQueues) {
  // 'a' has an own rule of three queues and a rule before 't' of three queues: 30 over 6 gives 20.
  Rules(
      "weight one 1\nrule a 0\nqueue one\n push 5\nqueue one\n push 5\nqueue one\n push 5\n"
      "rule a 0 t 0\nqueue one\n push 5\nqueue one\n push 5\nqueue one\n push 5\n");
  Word("cat");
  POST_PARAMS pp = Context();
  pp.letter = 1;
  EXPECT_EQ(EvaluateCharQuality(&pp), 20);
  EXPECT_EQ(pp.queue_count, 6);
  EXPECT_EQ(pp.prev_char, 'c');
  EXPECT_EQ(pp.next_char, 't');
  // Own rules off (a graph of kind 4): their queues still count.
  pp.mode = 14;
  EXPECT_EQ(EvaluateCharQuality(&pp), 10);
  pp.letter = 0;
  EXPECT_EQ(EvaluateCharQuality(&pp), 0);  // no rules for 'c'
  EXPECT_EQ(pp.first_char, 1);
}

TEST_F(AnswerEvaluationTest, ScoresMoveThePostPenaltiesByTheLettersXrs) {
  struct SCase {
    const char* rules;
    int penalty;
  };
  // One queue of -16 (the floor of 16 x 1): score -64, 3 xrs: +15. Two queues of 1 and 0: score 2:
  // nothing. Four queues summing 5: score 5: -1.
  for (SCase c : {SCase{"weight minus -1\nrule a 0\nqueue minus\n push 50\n", 15},
                  SCase{"weight one 1\nrule a 0\nqueue one\n push 1\nqueue one\n push 0\n", 0},
                  SCase{"weight one 1\nrule a 0\nqueue one\n push 2\nqueue one\n push 1\nqueue one\n push 1\n"
                        "queue one\n push 1\n",
                        -1}}) {
    if (fHandle != nullptr) HWRMemoryFreeHandle(fHandle);
    fHandle = nullptr;
    Rules(c.rules);
    Word("a");
    fGraph.rws_mem[0].dict_id = kRWSNoDictionary;  // no dictionary word: the outcome is uncertain
    EXPECT_EQ(EvaluateAndSortAnswers(fAnswers, &fRc, &fXrd, &fGraph), 1) << c.rules;
    EXPECT_EQ(fGraph.rws_mem[0].ppd_penalty, c.penalty) << c.rules;
    EXPECT_EQ(fGraph.type, kRWGEvaluated);
  }
}

TEST_F(AnswerEvaluationTest, AMarkNoLetterExplainsCostsTheAnswerAndMarksItsLetters) {
  Rules("weight one 1\nrule z 0\nqueue one\n push 5\n");
  long weights[2] = {};
  for (int marked = 0; marked < 2; ++marked) {
    fXrs[0].type = 1;
    for (size_t k = 1; k < fXrs.size(); ++k)
      fXrs[k].type = 10;
    if (marked != 0) {
      fXrs[4].type = 52;  // a dot high above the line, over an e
      fXrs[4].height = 15;
    }
    Word("let");
    for (long k = 0; k < 3; ++k)
      fGraph.rws_mem[k].dict_id = kRWSNoDictionary;
    std::memset(fAnswers, 0, sizeof fAnswers);
    EXPECT_EQ(EvaluateAndSortAnswers(fAnswers, &fRc, &fXrd, &fGraph), 1);
    weights[marked] = RecWordWeight(&fAnswers[0]);
    for (long k = 0; k < 3; ++k)
      EXPECT_EQ(fGraph.rws_mem[k].bonus, marked != 0 ? -6 : 0) << k;
  }
  EXPECT_EQ(weights[1], weights[0] - 6);
}

TEST_F(AnswerEvaluationTest, OnlyAnUncertainOutcomeIsScored) {
  Rules("weight one 1\nrule a 0\nqueue one\n push 5\n");
  struct SCase {
    const char* what;
    long first;
    long second;
    bool digits;
    uint8_t scoreLetters;
    bool scored;
  };
  for (SCase c :
       {SCase{"70 against 65", 70, 65, false, 1, true}, SCase{"70 against 55", 70, 55, false, 1, false},
        SCase{"a number", 90, 10, true, 1, true}, SCase{"scoring off", 70, 65, false, 0, false}}) {
    *RCByte(&fRc, kRCScoreLetters) = c.scoreLetters;
    Word(c.digits ? "12" : "ab");
    rec_w_type answers[kRecWordsInList]{};
    std::strcpy(reinterpret_cast<char*>(answers[0].word), c.digits ? "12" : "ab");
    std::strcpy(reinterpret_cast<char*>(answers[1].word), "ob");
    SetRecWordWeight(&answers[0], c.first);
    SetRecWordWeight(&answers[1], c.second);
    POST_PARAMS pp = Context();
    bool changed = true;
    int result = EvaluateAnswers(&pp, answers, 60, 10, &changed);
    EXPECT_EQ(result == 1, c.scored) << c.what;
    EXPECT_FALSE(changed) << c.what;
    EXPECT_EQ(fGraph.type, kRWGEvaluated) << c.what;
  }
}

TEST_F(AnswerEvaluationTest, AGraphOfAlternativesIsScoredAndReadAgain) {
  // Column 0: "a" 50 or "o" 40; column 1: "t" 60. A rule confirms 'o' (score 80).
  Rules("weight one 1\nrule o 0\nqueue one\n push 20\n");
  FreeRWGMem(&fGraph);
  fGraph.type = kRWGColumns;
  ASSERT_EQ(AllocRWGMem(&fGraph, 7), 0);
  const struct {
    uint8_t type;
    char sym;
    uint8_t weight;
  } nodes[] = {{kRWSBegin, 0, 0},     {kRWSBegin, 0, 0}, {kRWSSymbol, 'a', 50}, {kRWSBegin, 0, 0},
               {kRWSSymbol, 'o', 40}, {kRWSEnd, 0, 0},   {kRWSSymbol, 't', 60}};
  for (int k = 0; k < 7; ++k) {
    fGraph.rws_mem[k].type = nodes[k].type;
    fGraph.rws_mem[k].sym = fGraph.rws_mem[k].realsym = static_cast<uint8_t>(nodes[k].sym);
    fGraph.rws_mem[k].weight = nodes[k].weight;
  }
  POST_PARAMS pp = Context();
  bool changed = false;
  EXPECT_EQ(EvaluateAnswers(&pp, fAnswers, 60, 10, &changed), 1);
  EXPECT_TRUE(changed);
  // Scored, then sorted in place by the answer builder: "o" (40 + 80) before "a".
  EXPECT_EQ(fGraph.rws_mem[2].sym, 'o');
  EXPECT_EQ(fGraph.rws_mem[2].weight, 120);
  EXPECT_EQ(fGraph.rws_mem[4].weight, 50);
  EXPECT_STREQ(reinterpret_cast<char*>(fAnswers[0].word), "ot");
  EXPECT_EQ(RecWordWeight(&fAnswers[0]), 90);
  EXPECT_STREQ(reinterpret_cast<char*>(fAnswers[1].word), "at");
  EXPECT_EQ(fAnswers[2].word[0], 0);
  // The letter's neighbours in a graph of alternatives: the letters of the columns beside it.
  pp.letter = 6;
  EvaluateCharQuality(&pp);
  EXPECT_EQ(pp.prev_letters[0], 2);
  EXPECT_EQ(pp.prev_letters[1], 4);
  EXPECT_EQ(pp.prev_char, 0xFF);  // two letters: no single character
  EXPECT_EQ(pp.first_char, 0);
  EXPECT_EQ(pp.last_char, 1);
}

TEST(AnswerDigits, DigitsOffOneLineArePenalised) {
  // Three digits of one xr each: bottoms 100, 100, 130 and tops 50, 50, 80.
  std::vector<xrd_el_type> xrs(4);
  const int16_t tops[] = {50, 50, 80};
  const int16_t bottoms[] = {100, 100, 130};
  for (int k = 0; k < 3; ++k) {
    xrs[k + 1].type = 10;
    SetXrBox(&xrs[k + 1],
             _RECT{static_cast<int16_t>(10 * k), tops[k], static_cast<int16_t>(10 * k + 8), bottoms[k]});
  }
  xrdata_type xrd{4, 4, xrs.data()};
  rec_w_type answer{};
  std::strcpy(reinterpret_cast<char*>(answer.word), "123");
  answer.linp[0] = answer.linp[1] = answer.linp[2] = 1;
  long penalty = 0;
  EXPECT_TRUE(CheckDigitsLine(&answer, &xrd, &penalty));
  EXPECT_EQ(penalty, 6);
  // On one line: no penalty.
  for (int k = 0; k < 3; ++k)
    SetXrBox(&xrs[k + 1], _RECT{static_cast<int16_t>(10 * k), 50, static_cast<int16_t>(10 * k + 8), 100});
  EXPECT_FALSE(CheckDigitsLine(&answer, &xrd, &penalty));
  EXPECT_EQ(penalty, 0);
  // A letter without xrs ends the check; a word without digits is not checked.
  answer.linp[1] = 0;
  EXPECT_FALSE(CheckDigitsLine(&answer, &xrd, &penalty));
  std::strcpy(reinterpret_cast<char*>(answer.word), "abc");
  EXPECT_FALSE(CheckDigitsLine(&answer, &xrd, &penalty));
}

}  // namespace
}  // namespace post_rules_test
