// The spelling guesses against hunspell's (and aspell's, when installed) on the same 20,000 words:
// 1,000 seeded single-edit misspellings, each corrected by both. Prints how often the intended word
// is the first guess and among the seven, how often the first guesses agree, and the time a call
// takes here and in hunspell (its whole run over the words, divided). Asserts nothing; target: the
// intended word among the seven for at least 90% of the misspellings.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "bench/ProcessTime.h"
#include "recognition/dictionaries/DictionaryChains.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "recognition/dictionaries/natives/SpellingGuesses.h"

namespace {

// Samples stems from the installed hunspell word list, loads them into a dictionary and makes
// misspellings of some of them. The word list, the random generator and the intended words are
// shared: entry k of the intended, misspelled and guess lists refers to the same word, and the
// scoring relies on that. The local speller runs in this process through the global speller state,
// while each peer runs as a child process fed from a temporary file. Lists from both sides then go
// through the same scoring functions.
constexpr size_t kWords = 20000;
constexpr size_t kMisspellings = 1000;

// The first line of a .dic file is a word count, so it is read and dropped. A slash starts the
// affix flags; without one, find gives npos and substr keeps the whole line. The minimum length of
// 3 also matters to Misspell, which subtracts 2 from the size. A file that cannot be opened gives
// an empty list.
std::vector<std::string> StemWords() {
  std::vector<std::string> words;
  std::ifstream in("/usr/share/hunspell/en_US.dic");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::string word = line.substr(0, line.find('/'));
    if (word.size() >= 3 && word.size() <= 20 &&
        std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      words.push_back(word);
  }
  return words;
}

// Picks a position from 0 to size - 2, so that position + 1 is still inside the word for the swap.
// With "cat" and position 1, the four edits can give "cxat", "ct", "cet" and "cta". Swapping two
// equal letters gives the word back unchanged, so the caller has to check the result.
std::string Misspell(const std::string& word, std::mt19937& random) {
  std::string out = word;
  std::uniform_int_distribution<int> letter('a', 'z');
  size_t at = std::uniform_int_distribution<size_t>(0, word.size() - 2)(random);
  switch (random() % 4) {
    case 0:
      out.insert(out.begin() + static_cast<long>(at), static_cast<char>(letter(random)));
      break;
    case 1:
      out.erase(at, 1);
      break;
    case 2:
      out[at] = static_cast<char>(out[at] == 'a' ? 'e' : 'a');
      break;
    default:
      std::swap(out[at], out[at + 1]);
      break;
  }
  return out;
}

// The suggestions of a peer in pipe mode: one list per word (empty when it accepts the word).
std::vector<std::vector<std::string>> PeerSuggestions(const std::string& command,
                                                      const std::vector<std::string>& words,
                                                      double* seconds) {
  std::string input = "/tmp/spelling-bench-input";
  {
    // The inner scope closes the stream, which flushes the file before the command opens it.
    std::ofstream out(input);
    // In pipe mode a leading caret makes the rest of the line plain text to check, so no word can
    // be taken as a command.
    for (const std::string& word : words)
      out << "^" << word << "\n";
  }
  timespec start;
  // Elapsed time is used because the work happens in a child process. It includes starting the
  // program and loading its dictionary, as well as the suggestions.
  clock_gettime(CLOCK_MONOTONIC, &start);
  std::FILE* pipe = popen((command + " < " + input + " 2>/dev/null").c_str(), "r");
  std::string output;
  char chunk[4096];
  size_t n;
  while (pipe != nullptr && (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
    output.append(chunk, n);
  if (pipe != nullptr) pclose(pipe);
  timespec end;
  clock_gettime(CLOCK_MONOTONIC, &end);
  *seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) * 1e-9;
  std::remove(input.c_str());
  std::vector<std::vector<std::string>> lists;
  std::istringstream lines(output);
  std::string line;
  // The first line of output is the program's version banner, not an answer.
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    std::vector<std::string> list;
    // Only an answer starting with & carries suggestions. In "& teh 2 1: the, tea" the list starts
    // two characters after the colon and splits at each comma and space, giving "the" and "tea".
    size_t colon = line.find(": ");
    if (line[0] == '&' && colon != std::string::npos) {
      std::string rest = line.substr(colon + 2);
      size_t start = 0;
      while (start < rest.size()) {
        size_t comma = rest.find(", ", start);
        if (comma == std::string::npos) comma = rest.size();
        list.push_back(rest.substr(start, comma - start));
        start = comma + 2;
      }
    }
    // Accepted words and words without suggestions add an empty list too, which keeps the lists in
    // step with the input words.
    lists.push_back(list);
  }
  return lists;
}

}  // namespace

int main() {
  InitHostStandaloneHeap(64 * 1024 * 1024);
  std::vector<std::string> stems = StemWords();
  // With this many stems assured, the resize below can only shorten the list and never adds empty
  // words.
  RequireOrExit("spelling_bench", stems.size() >= kWords, "too few words in /usr/share/hunspell/en_US.dic");
  std::mt19937 random(146);
  std::shuffle(stems.begin(), stems.end(), random);
  stems.resize(kWords);
  ZerithDictionary dictionary = NewDictionary(kZerithTrie8 | kZerithModifiable, 1);
  for (const std::string& word : stems)
    AddWord(dictionary, 0, word.c_str(), 0);
  ZerithBlock(dictionary)->dictionaryId = 10;
  std::vector<std::string> intended;
  std::vector<std::string> misspelled;
  while (misspelled.size() < kMisspellings) {
    // The step of 7 spreads the choice over the shuffled list: the last index is 999 * 7 = 6993,
    // below 20,000, so no stem is used twice. A rejected edit leaves the size unchanged, so the
    // same stem is tried again with new random numbers.
    const std::string& word = stems[misspelled.size() * 7 % stems.size()];
    std::string wrong = Misspell(word, random);
    if (VerifyString(dictionary, wrong.c_str(), nullptr, nullptr, nullptr) >= 2) continue;
    intended.push_back(word);
    misspelled.push_back(wrong);
  }

  spell_state state{};
  TDictChains chains{};
  chains[0] = TDictChain::Make(0, -1);
  chains[0]->AddDictToChain(dictionary);
  state.chain = chains[0];
  // The global points at a local variable, so it must be cleared before main returns.
  gSpeller = &state;
  std::vector<std::vector<std::string>> ours;
  double start = ProcessSeconds();
  for (const std::string& word : misspelled) {
    // The count and the guesses persist between calls, so both are reset for each word; otherwise
    // one word's guesses could be credited to the next.
    state.verifyCount = 0;
    ClearGuesses();
    CorrectWordInChain(reinterpret_cast<const uint8_t*>(word.c_str()));
    std::vector<std::string> list;
    for (const SGuess& guess : state.guesses)
      if (guess.text[0] != 0) list.emplace_back(reinterpret_cast<const char*>(guess.text));
    ours.push_back(list);
  }
  double ourSeconds = ProcessSeconds() - start;

  std::string base = "/tmp/spelling-bench-words";
  {
    std::ofstream aff(base + ".aff");
    aff << "SET UTF-8\nTRY esianrtolcdugmphbyfvkwz\n";
    std::ofstream dic(base + ".dic");
    // A .dic file begins with its entry count. Writing the same stems here gives hunspell the same
    // vocabulary as the local dictionary.
    dic << stems.size() << "\n";
    for (const std::string& word : stems)
      dic << word << "\n";
  }
  double hunspellSeconds = 0;
  auto hunspell = PeerSuggestions("hunspell -a -d " + base, misspelled, &hunspellSeconds);
  double aspellSeconds = 0;
  bool haveAspell = std::system("command -v aspell > /dev/null 2>&1") == 0;
  std::vector<std::vector<std::string>> aspell;
  if (haveAspell) aspell = PeerSuggestions("aspell -a", misspelled, &aspellSeconds);
  std::remove((base + ".aff").c_str());
  std::remove((base + ".dic").c_str());

  // Percentage of intended words found in the first one or first seven entries. The limit is
  // clamped to the list's size, so an empty list searches an empty range and counts as a miss. The
  // divisor is the number of intended words: 912 hits of 1,000 give 91.2.
  auto rate = [&](const std::vector<std::vector<std::string>>& lists, bool firstOnly) {
    size_t hits = 0;
    for (size_t k = 0; k < lists.size() && k < intended.size(); ++k) {
      const auto& list = lists[k];
      size_t limit = firstOnly ? std::min<size_t>(1, list.size()) : std::min<size_t>(7, list.size());
      if (std::find(list.begin(), list.begin() + static_cast<long>(limit), intended[k]) !=
          list.begin() + static_cast<long>(limit))
        ++hits;
    }
    return 100.0 * double(hits) / double(intended.size());
  };
  // Returns two percentages: equal first guesses, and words where at least one local guess occurs
  // anywhere in the peer's list, not just its first seven. The break counts a word once however
  // many guesses match.
  auto agreement = [&](const std::vector<std::vector<std::string>>& lists) {
    size_t same = 0;
    size_t any = 0;
    for (size_t k = 0; k < lists.size() && k < ours.size(); ++k) {
      if (!lists[k].empty() && !ours[k].empty() && lists[k][0] == ours[k][0]) ++same;
      for (const std::string& guess : ours[k])
        if (std::find(lists[k].begin(), lists[k].end(), guess) != lists[k].end()) {
          ++any;
          break;
        }
    }
    return std::pair<double, double>(100.0 * double(same) / double(ours.size()),
                                     100.0 * double(any) / double(ours.size()));
  };
  std::printf("%zu single-edit misspellings of a %zu-word list\n", misspelled.size(), stems.size());
  std::printf("%-10s %8s %8s %14s\n", "", "top 1 %", "any 7 %", "us per call");
  std::printf("%-10s %8.1f %8.1f %14.1f\n", "here", rate(ours, true), rate(ours, false),
              1e6 * ourSeconds / double(misspelled.size()));
  // Lists are matched to words by index, so a row is printed only when the peer gave exactly one
  // answer per misspelling.
  if (hunspell.size() == misspelled.size())
    std::printf("%-10s %8.1f %8.1f %14.1f\n", "hunspell", rate(hunspell, true), rate(hunspell, false),
                1e6 * hunspellSeconds / double(misspelled.size()));
  else
    std::printf("hunspell: no answers (is it installed?)\n");
  if (haveAspell && aspell.size() == misspelled.size())
    std::printf("%-10s %8.1f %8.1f %14.1f  (its own English dictionary)\n", "aspell", rate(aspell, true),
                rate(aspell, false), 1e6 * aspellSeconds / double(misspelled.size()));
  else
    std::printf("aspell: not installed\n");
  if (hunspell.size() == misspelled.size()) {
    auto [top, any] = agreement(hunspell);
    std::printf("first guesses the same as hunspell's: %.1f%%; a guess among hunspell's: %.1f%%\n", top, any);
  }
  std::printf("target: the intended word among the seven for at least 90%%\n");
  // Teardown runs from user to used: the speller pointer first, then the chains that refer to the
  // dictionary, then the dictionary.
  gSpeller = nullptr;
  DoneChains(chains);
  DisposDictionary(&dictionary);
  return 0;
}
