// The post-processing rules: the assembler's binary for a fixture against hand-assembled bytes, the
// check that every binary passes before a header is made over it, lookups down the rule tree, bitmap
// ranks, and the interpreter on hand-written queues (operators, functions, xr references in each
// context, the stack's limit and the error codes), and a rule's weighted sum.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/XrElements.h"
#include "recognition/cursive-words/PostRules.h"
#include "recognition/cursive-words/RuleInterpreter.h"
#include "recognition/dictionaries/CursiveResources.h"

namespace post_rules_test {
namespace {

using Bytes = std::vector<uint8_t>;

#ifdef VELTOR_RULES_ASSEMBLER
const std::string kAssembler = VELTOR_RULES_ASSEMBLER;
#else
const std::string kAssembler;
#endif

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
  char sourceName[] = "/tmp/rules-source-XXXXXX";
  int fd = mkstemp(sourceName);
  if (fd < 0) return {};
  FILE* f = fdopen(fd, "w");
  std::fputs(source.c_str(), f);
  std::fclose(f);
  std::string output = std::string(sourceName) + ".bin";
  std::string command = "python3 -B '" + kAssembler + "' '" + sourceName + "' '" + output + "'";
  int status = std::system(command.c_str());
  std::remove(sourceName);
  if (status != 0) return {};
  std::ifstream in(output, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(output.c_str());
  return bytes;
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
      {"a function not bound yet", {11, 1, 11, 1, 14, 1}, 0, kPostErrorFunction},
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

}  // namespace
}  // namespace post_rules_test
