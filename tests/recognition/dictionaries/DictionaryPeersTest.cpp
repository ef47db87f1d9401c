// The engine against independent programs over the same random word set: the enumeration against
// `sort -u` in the C locale, completions of prefixes against `look` (bsdextrautils), membership and
// predictive search against marisa's `marisa-lookup` and `marisa-predictive-search`; and the bytes of a
// trie, which depend only on its words. The peers are skipped, with a message, when not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <unistd.h>

#include "recognition/dictionaries/DictionaryEngine.h"
#include "tests/recognition/dictionaries/DictionaryTestSupport.h"

using namespace DictionaryTestSupport;

namespace DictionaryPeersTest {

// The shell's `command -v` exits with zero when it can resolve the name, and only that status is
// used. The name goes into the command unquoted, so it must be a plain program name.
bool HaveProgram(const char* name) {
  return std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0;
}

// Gives back standard output alone. A failed popen, a failed command and a command that prints
// nothing can all yield an empty string, so callers judge by the output they expect.
std::string RunCommand(const std::string& command) {
  std::string output;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
    output.append(chunk, n);
  pclose(pipe);
  return output;
}

// A final line feed adds no empty line: "a\nb\n" gives two lines, and so does "a\nb".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

// A word as one shell argument.
std::string Quoted(const std::string& word) {
  // Inside single quotes the shell takes each byte literally except the quote itself, which has to
  // close the string, add an escaped quote and open it again: it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// Random 8-bit words (no tab, line feed or carriage return, which the peers' line formats reserve),
// many sharing long prefixes; some drawn twice.
std::vector<std::string> RandomWords(std::mt19937& random, size_t count) {
  std::vector<std::string> words;
  // Zero is left out because the words also travel in command lines passed as C strings, which a
  // zero byte would cut short.
  std::uniform_int_distribution<int> byte(1, 255);
  std::uniform_int_distribution<int> small(0, 9);
  auto randomByte = [&] {
    for (;;) {
      // Six draws in ten take a letter from 'a' to 'j'; so small an alphabet makes words share
      // beginnings and sometimes coincide.
      int b = small(random) < 6 ? 'a' + small(random) : byte(random);
      if (b != '\t' && b != '\n' && b != '\r') return static_cast<char>(b);
    }
  };
  while (words.size() < count) {
    std::string word;
    // About half the words start from a cut of an earlier word, anywhere from nothing to the whole
    // of it, which gives the trie deep shared branches and words that are prefixes of others.
    if (!words.empty() && small(random) < 5) {
      word = words[std::uniform_int_distribution<size_t>(0, words.size() - 1)(random)];
      word.resize(std::uniform_int_distribution<size_t>(0, word.size())(random));
    }
    // At least one byte is added, so no word is empty; one word in ten may get up to 30.
    size_t extra = std::uniform_int_distribution<size_t>(1, small(random) == 0 ? 30 : 6)(random);
    for (size_t i = 0; i < extra; i++)
      word.push_back(randomByte());
    // Cuts of long words that grow again can pass the engine's limit on word length, so the word
    // is trimmed to it.
    if (word.size() > static_cast<size_t>(kZerithMaxEditSymbols)) word.resize(kZerithMaxEditSymbols);
    words.push_back(word);
  }
  return words;
}

// Each test gets a fresh fixture that holds one word set as a trie, as words.txt in the order
// drawn, and as a sorted list without repeats.
class DictionaryPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/dictionary-peers-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fDirectory = pattern;
    std::mt19937 random(1216);
    fWords = RandomWords(random, 3000);
    // The trie is filled in another order than the file's, so agreement with the peers can't come
    // from the order of insertion.
    std::vector<std::string> shuffled = fWords;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    fDictionary = NewDictionary(kZerithTrie8, 0);
    for (const std::string& word : shuffled)
      Add(fDictionary, word);
    std::ofstream out(fDirectory + "/words.txt", std::ios::binary);
    for (const std::string& word : fWords)
      out << word << '\n';
    // The file must be closed before sort runs, or words still in the stream's buffer would be
    // missing from it.
    out.close();
    if (HaveProgram("sort"))
      RunCommand("LC_ALL=C sort -u " + fDirectory + "/words.txt > " + fDirectory + "/sorted.txt");
    // Without sort there is no sorted.txt and the list stays empty; the tests that rely on it skip
    // in that case.
    fSorted = Lines(RunCommand("cat " + fDirectory + "/sorted.txt 2>/dev/null"));
    // Prefixes of one to four bytes cut from real words, so each has at least one completion. The
    // upper bound is never below one, as no word is empty.
    for (int i = 0; i < 60; i++) {
      std::string prefix = fWords[std::uniform_int_distribution<size_t>(0, fWords.size() - 1)(random)];
      prefix.resize(std::uniform_int_distribution<size_t>(1, std::min<size_t>(prefix.size(), 4))(random));
      fPrefixes.push_back(prefix);
    }
    // Two fixed prefixes that need not begin any word, so that an empty answer can be compared as
    // well.
    fPrefixes.push_back("zz\x01");
    fPrefixes.push_back("\xff\xfe");
  }
  void TearDown() override {
    DisposDictionary(&fDictionary);
    RunCommand("rm -rf " + fDirectory);
  }

  // Every word that begins with the prefix, by the enumeration below the prefix's node.
  std::vector<std::string> Completions(const std::string& prefix) {
    std::vector<std::string> words;
    SVerify v = Verify(fDictionary, prefix);
    if (v.result == kVerifyNotThere) return words;
    // The string is both cursor and result: it goes in as the prefix, comes out as the first
    // completion, and is handed back unchanged so that the next step goes on from it.
    std::string word = prefix;
    int64_t length = static_cast<int64_t>(prefix.size());
    if (Enumerate(fDictionary, kZerithFirstLast, 0, word, v.node, length) != kScanDone) return words;
    words.push_back(word);
    while (Enumerate(fDictionary, kZerithNextPrevious, 0, word, v.node, length) == kScanDone)
      words.push_back(word);
    return words;
  }

  std::string fDirectory;
  std::vector<std::string> fWords;
  std::vector<std::string> fSorted;
  std::vector<std::string> fPrefixes;
  ZerithDictionary fDictionary = nullptr;
};

}  // namespace DictionaryPeersTest

using namespace DictionaryPeersTest;

TEST_F(DictionaryPeers, EnumerationIsTheSortedSetForwardAndItsReverseBackward) {
  if (!HaveProgram("sort")) GTEST_SKIP() << "sort is not installed";
  // Guards against a failed sort: without it, a short or empty list could make the comparison say
  // little.
  ASSERT_GT(fSorted.size(), 1000u);
  EXPECT_EQ(EnumerateAll(fDictionary, false), fSorted);
  std::vector<std::string> reversed(fSorted.rbegin(), fSorted.rend());
  EXPECT_EQ(EnumerateAll(fDictionary, true), reversed);
}

TEST_F(DictionaryPeers, CompletionsOfPrefixesAreWhatLookFinds) {
  // look searches by bisection, so its file must be sorted in the same C locale that the command
  // below sets.
  if (!HaveProgram("sort") || !HaveProgram("look")) GTEST_SKIP() << "look (bsdextrautils) is not installed";
  for (const std::string& prefix : fPrefixes) {
    std::vector<std::string> found =
        Lines(RunCommand("LC_ALL=C look " + Quoted(prefix) + " " + fDirectory + "/sorted.txt"));
    EXPECT_EQ(Completions(prefix), found) << Quoted(prefix);
  }
}

TEST_F(DictionaryPeers, MembershipAndPredictionAgreeWithMarisa) {
  if (!HaveProgram("marisa-build") || !HaveProgram("marisa-lookup") || !HaveProgram("marisa-predictive-search"))
    GTEST_SKIP() << "marisa is not installed";
  std::string dictionary = fDirectory + "/words.marisa";
  RunCommand("marisa-build < " + fDirectory + "/words.txt > " + dictionary + " 2>/dev/null");
  // Membership of every word and of as many strings that may not be words.
  std::vector<std::string> queries = fWords;
  // A separate generator, so these queries don't depend on how many draws the fixture made.
  std::mt19937 random(77);
  for (size_t i = 0; i < fWords.size(); i++) {
    std::string query = fWords[i];
    // Half the queries gain a 'q' and the others lose their last byte. A one-byte word stays
    // whole, because an empty query is not wanted.
    if (random() % 2)
      query.push_back('q');
    else if (query.size() > 1)
      query.pop_back();
    queries.push_back(query);
  }
  {
    std::ofstream out(fDirectory + "/queries.txt", std::ios::binary);
    for (const std::string& query : queries)
      out << query << '\n';
  }
  std::vector<std::string> answers = Lines(RunCommand("marisa-lookup " + dictionary + " < " + fDirectory + "/queries.txt"));
  // Answers are matched to queries by position, so the counts must agree before any pair is
  // compared.
  ASSERT_EQ(answers.size(), queries.size());
  for (size_t i = 0; i < queries.size(); i++) {
    // marisa-lookup starts the line of an unknown key with -1 and a tab; rfind from position 0
    // tests only the start of the line.
    bool known = answers[i].rfind("-1\t", 0) != 0;
    int64_t result = Verify(fDictionary, queries[i]).result;
    // A string that is merely the prefix of a word counts as unknown, just as it does for marisa.
    EXPECT_EQ(result == kVerifyWordAndPrefix || result == kVerifyWordOnly, known) << Quoted(queries[i]);
  }
  // Predictive search: the same set of completions for each prefix.
  {
    std::ofstream out(fDirectory + "/prefixes.txt", std::ios::binary);
    for (const std::string& prefix : fPrefixes)
      out << prefix << '\n';
  }
  std::vector<std::string> lines = Lines(
      RunCommand("marisa-predictive-search -n 100000 " + dictionary + " < " + fDirectory + "/prefixes.txt"));
  // Index into the joined answers of all prefixes. Each round starts on a header line and must end
  // on the next one.
  size_t at = 0;
  for (const std::string& prefix : fPrefixes) {
    ASSERT_LT(at, lines.size());
    // "<n> found" (or "not found"), then n lines "<id>\t<key>\t<query>".
    size_t count = lines[at].rfind("not found", 0) == 0 ? 0 : std::stoul(lines[at]);
    at++;
    std::set<std::string> predicted;
    for (size_t i = 0; i < count && at < lines.size(); i++, at++) {
      const std::string& line = lines[at];
      // Words hold no tabs, so the key lies between the first and last: in "12\tabc\ta" these are
      // at 2 and 6, and the 3 bytes from 3 on are "abc".
      size_t first = line.find('\t');
      size_t last = line.rfind('\t');
      predicted.insert(line.substr(first + 1, last - first - 1));
    }
    // Both sides become sets because marisa need not print its keys in byte order.
    std::vector<std::string> completions = Completions(prefix);
    EXPECT_EQ(std::set<std::string>(completions.begin(), completions.end()), predicted) << Quoted(prefix);
  }
}

TEST_F(DictionaryPeers, TheBytesDependOnlyOnTheWords) {
  std::mt19937 random(4242);
  std::vector<std::string> order = fWords;
  std::shuffle(order.begin(), order.end(), random);
  // Same words, repeats included, in a third order; the data must still match the fixture's byte
  // for byte.
  ZerithDictionary again = NewDictionary(kZerithTrie8, 0);
  for (const std::string& word : order)
    Add(again, word);
  EXPECT_EQ(DataOf(again), DataOf(fDictionary));
  std::shuffle(order.begin(), order.end(), random);
  // A word drawn twice is deleted twice. The second call finds it gone, and the result is not
  // checked.
  for (const std::string& word : order)
    Delete(again, word);
  // Deletion has to give back every node: what remains is two bytes, with no trace of the former
  // words.
  EXPECT_EQ(DataOf(again), (Bytes{0x61, 0x07}));
  DisposDictionary(&again);
}
