// The spelling checker against hunspell: over a dictionary of exactly the same 5,000 words (a .dic
// without affixes, written by the test), both accept the same words among the words themselves and
// 5,000 seeded single-edit misspellings of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "recognition/dictionaries/natives/SpellingNatives.h"
#include "tests/recognition/dictionaries/natives/NativesTestSupport.h"

namespace spelling_peers_test {
namespace {

using natives_test_support::DictionaryNativesTest;

constexpr size_t kWordCount = 5000;
constexpr size_t kMisspellingCount = 5000;

bool HaveHunspell() {
  return std::system("command -v hunspell > /dev/null 2>&1") == 0;
}

// The stems of the system's English hunspell dictionary that are plain lower-case words.
std::vector<std::string> StemWords() {
  std::vector<std::string> words;
  std::ifstream in("/usr/share/hunspell/en_US.dic");
  std::string line;
  std::getline(in, line);  // the count
  while (std::getline(in, line)) {
    std::string word = line.substr(0, line.find('/'));
    if (word.size() < 2 || word.size() > 20) continue;
    if (std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      words.push_back(word);
  }
  return words;
}

std::string Misspell(const std::string& word, std::mt19937& random) {
  std::string out = word;
  std::uniform_int_distribution<int> letter('a', 'z');
  size_t at = std::uniform_int_distribution<size_t>(0, word.size() - 1)(random);
  switch (random() % 4) {
    case 0:
      out.insert(out.begin() + static_cast<long>(at), static_cast<char>(letter(random)));
      break;
    case 1:
      if (out.size() > 2) out.erase(at, 1);
      break;
    case 2:
      out[at] = static_cast<char>(letter(random));
      break;
    default:
      if (at + 1 < out.size()) std::swap(out[at], out[at + 1]);
      break;
  }
  return out;
}

class SpellingPeersTest : public DictionaryNativesTest {};

TEST_F(SpellingPeersTest, CheckAcceptsExactlyTheWordsHunspellAccepts) {
  if (!HaveHunspell()) GTEST_SKIP() << "hunspell is not installed";
  std::vector<std::string> stems = StemWords();
  ASSERT_GE(stems.size(), kWordCount);
  std::mt19937 random(1547);
  std::shuffle(stems.begin(), stems.end(), random);
  stems.resize(kWordCount);

  // The same words for both: a trie in the spelling chain, and a .dic without affixes.
  natives_test_support::SListSpec spec{10, 0, 0x1000, {}};
  for (const std::string& word : stems)
    spec.words.push_back({word, 0});
  BuildList({spec});
  char directory[] = "/tmp/spelling-peers-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  std::string base = std::string(directory) + "/words";
  {
    std::ofstream aff(base + ".aff");
    aff << "SET UTF-8\n";
    std::ofstream dic(base + ".dic");
    dic << stems.size() << "\n";
    for (const std::string& word : stems)
      dic << word << "\n";
  }
  std::vector<std::string> probes = stems;
  for (size_t k = 0; k < kMisspellingCount; ++k) {
    std::string misspelled = Misspell(stems[k % stems.size()], random);
    if (misspelled.size() >= 2) probes.push_back(misspelled);
  }
  {
    std::ofstream input(std::string(directory) + "/probes");
    for (const std::string& probe : probes)
      input << probe << "\n";
  }
  // The words hunspell rejects, one a line (no suggestions are made).
  std::string command = "hunspell -l -d " + base + " < " + directory + "/probes";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
    output.append(chunk, n);
  pclose(pipe);
  std::system((std::string("rm -rf ") + directory).c_str());
  std::set<std::string> rejected;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty()) rejected.insert(line);
  std::vector<bool> accepted;
  for (const std::string& probe : probes)
    accepted.push_back(rejected.count(probe) == 0);

  RefVar document(FSpellDocBegin(RefVar(NILREF)));
  size_t disagreements = 0;
  size_t misspelled = 0;
  for (size_t k = 0; k < probes.size(); ++k) {
    RefVar word(Str(probes[k]));
    bool correct = ISNIL(FSpellCheck(RefVar(NILREF), document, word));
    if (correct != accepted[k]) {
      ++disagreements;
      ADD_FAILURE() << probes[k] << ": hunspell " << accepted[k] << ", here " << correct;
      if (disagreements > 10) break;
    }
    if (!accepted[k]) ++misspelled;
  }
  FSpellDocEnd(RefVar(NILREF), document);
  EXPECT_EQ(disagreements, 0u);
  EXPECT_GT(misspelled, kMisspellingCount / 2);  // most one-edit changes are no words
}

}  // namespace
}  // namespace spelling_peers_test
