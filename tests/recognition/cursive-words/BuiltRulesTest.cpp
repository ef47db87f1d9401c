// The build's post-processing rules (tools/cursive/rules.txt through rules.py into ppd-main.bin): the
// binary is the assembler's output for the checked-in source byte for byte, passes the soundness check,
// holds a rule for each confusion the source names, and reads words right that the same reader with an
// empty rule set confuses.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "base/BigEndian.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/PostRules.h"
#include "recognition/dictionaries/CursiveResources.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"
#include "tests/recognition/cursive-words/HeldOutWords.h"

namespace built_rules_test {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string& kAssembler = cursive_words_test::kRulesAssembler;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A binary written to a temporary file; the file's name, empty on failure.
std::string WriteTemporary(const Bytes& bytes) {
  char name[] = "/tmp/built-rules-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return {};
  FILE* f = fdopen(fd, "wb");
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  std::fclose(f);
  if (!written) unlink(name);
  return written ? name : std::string();
}

TEST(BuiltRules, TheBuildsBinaryIsTheCheckedInSourceAssembled) {
  if (kAssembler.empty()) GTEST_SKIP() << "no assembler";
  Bytes built = cursive_words_test::ReadCursiveResource("ppd-main.bin");
  ASSERT_GT(built.size(), 4u + 16 + 48);
  std::string source = ReadText(kAssembler.substr(0, kAssembler.find_last_of('/') + 1) + "rules.txt");
  ASSERT_FALSE(source.empty());
  EXPECT_EQ(cursive_words_test::AssembleRules(source), built);
  EXPECT_TRUE(RulesBinaryIsSound(built.data() + 4, static_cast<long>(built.size()) - 4));
}

TEST(BuiltRules, EachConfusionOfTheSourceHasItsLettersRule) {
  Bytes built = cursive_words_test::ReadCursiveResource("ppd-main.bin");
  ASSERT_GT(built.size(), 4u);
  Handle handle = CreatePDFHeader(built.data() + 4, static_cast<long>(built.size()) - 4);
  ASSERT_NE(handle, nullptr);
  const auto* header = static_cast<const PDFHeader*>(GetQuilPtr(handle));
  struct SCase {
    char letter;
    long variant;
    int queues;
    const char* confusion;
  };
  const SCase cases[] = {
      {'n', 1, 3, "m read as nn"}, {'l', 0, 3, "e read as l"},  {'c', 1, 3, "a read as c"},
      {'a', 0, 3, "a swallowing"}, {'o', 0, 3, "o swallowing"}, {'u', 0, 3, "u swallowing"},
      {'e', 0, 3, "e swallowing"}, {'i', 0, 1, "i dropped"},    {'i', 1, 1, "i dropped"}};
  for (const SCase& c : cases) {
    const uint8_t* rule = nullptr;
    ASSERT_TRUE(PDFGetRule(header->root, static_cast<uint8_t>(c.letter), c.variant, -1, 0, &rule))
        << c.confusion;
    EXPECT_EQ(ReadBig16(rule), c.queues) << c.confusion;
  }
  // Letters no rule speaks of have none.
  const uint8_t* rule = nullptr;
  EXPECT_FALSE(PDFGetRule(header->root, 'n', 0, -1, 0, &rule));
  EXPECT_FALSE(PDFGetRule(header->root, 'm', 0, -1, 0, &rule));
  EXPECT_FALSE(PDFGetRule(header->root, 'x', 0, -1, 0, &rule));
  HWRMemoryFreeHandle(handle);
}

// Words written in the script glyphs and read with free symbols and triads (no dictionary to put the
// letters right), once with the build's rules and once with an empty rule set. The words are written in
// this order with the benchmark's seed (each word's jitter follows from those before it). Without rules
// the first answers of the checked words are the confusions the rules are for: "vinn" and "crucifornn"
// (m as nn), "cavty", "amoralty", "defintion" and "trtium" (an i dropped), "espato", "coutliness" and
// "compotment" (an r swallowed), "lverywhere" and "lvinced" (e as l).
TEST(BuiltRules, TheRulesReadRightWordsAnEmptySetConfuses) {
  if (kAssembler.empty()) GTEST_SKIP() << "no assembler";
  const std::vector<std::string> texts = {
      "vim",        "smash",       "homer",        "cavity",       "contorting", "esparto",    "enviously",
      "boutiques",  "database",    "eyebolt",      "feverish",     "wedged",     "defections", "lived",
      "esteemed",   "reference",   "between",      "eleven",       "seventeen",  "agreement",  "teenager",
      "stratiform", "tomahawks",   "calamity",     "banana",       "catapult",   "alabaster",  "papaya",
      "everywhere", "excellent",   "gazette",      "cassava",      "emo",        "peritoneum", "cryptogram",
      "lemonade",   "cruciform",   "hemodialyses", "evaporate",    "erupting",   "evinced",    "enervation",
      "stumpers",   "courtliness", "parting",      "tortured",     "shortening", "burnous",    "ganders",
      "advocates",  "anticipated", "neatness",     "inseminated",  "perdition",  "amorality",  "definition",
      "politician", "tritium",     "nutritive",    "autoimmunity", "splits",     "comportment"};
  const std::set<std::string> checked = {"vim",         "cruciform",  "cavity",  "amorality",
                                         "definition",  "tritium",    "esparto", "courtliness",
                                         "comportment", "everywhere", "evinced"};
  std::vector<WordTraces::Word> words =
      held_out_words::Write("scripts.jhf", texts, held_out_words::kScriptsSeed);
  if (words.empty()) GTEST_SKIP() << "no prototype tool or glyphs";
  ASSERT_EQ(words.size(), texts.size());
  std::string empty = WriteTemporary(cursive_words_test::AssembleRules(""));
  ASSERT_FALSE(empty.empty());
  long blocks = HWRMemoryBlocksInUse();
  held_out_words::SFigures without;
  held_out_words::SFigures with;
  {
    held_out_words::TReader reader(texts, empty);
    if (!reader.Ready()) GTEST_SKIP() << "no letter prototypes";
    without = reader.Read(words, held_out_words::EMode::kFreeSymbols, false);
  }
  {
    held_out_words::TReader reader(texts);
    ASSERT_TRUE(reader.Ready());
    with = reader.Read(words, held_out_words::EMode::kFreeSymbols, false);
  }
  unlink(empty.c_str());
  EXPECT_EQ(HWRMemoryBlocksInUse(), blocks);
  std::printf("free symbols: top-1 %ld of %ld without rules, %ld with the build's\n", without.top1,
              without.words, with.top1);
  EXPECT_GT(with.top1, without.top1);
  auto missed = [](const held_out_words::SFigures& f, const std::string& word) {
    for (const held_out_words::SMiss& miss : f.misses)
      if (miss.text == word) return true;
    return false;
  };
  for (const std::string& word : checked) {
    EXPECT_TRUE(missed(without, word)) << word << " is read right without rules";
    EXPECT_FALSE(missed(with, word)) << word << " is not read right with the rules";
  }
}

}  // namespace
}  // namespace built_rules_test
