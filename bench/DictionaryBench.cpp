// The dictionary engine against libdatrie's double-array trie on the same words: verify of 100,000
// random words (about half of them in the dictionary) against a 50,000-word trie, and a full
// enumeration. Prints the ratio of this engine's processor time to libdatrie's after the runs
// (target for verify: at most 3). Measures and asserts nothing else.
#include <benchmark/benchmark.h>

#include <datrie/trie.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "bench/RatioReporter.h"
#include "recognition/dictionaries/DictionaryEngine.h"
#include "recognition/dictionaries/TrieFormat.h"

namespace {

// The three lists are built together, and wideQueries[i] is queries[i] widened to AlphaChar with a
// closing zero, so both engines look up the same strings in the same order.
struct SWords {
  std::vector<std::string> words;    // the dictionary, sorted
  std::vector<std::string> queries;  // 100,000, about half of them words
  std::vector<std::vector<AlphaChar>> wideQueries;
};

// Built on the first call and kept for the life of the process. The seed is fixed, so repeated
// runs of one build measure the same words and queries.
const SWords& Words() {
  static SWords* words = [] {
    auto* made = new SWords;
    std::mt19937 random(50000);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::uniform_int_distribution<int> length(3, 12);
    std::set<std::string> unique;
    // The set drops repeated words, so the loop runs until 50,000 different ones exist. Iterating
    // the set also yields them sorted, which OurTrie relies on.
    while (unique.size() < 50000) {
      std::string word;
      for (int i = length(random); i > 0; i--)
        word.push_back(static_cast<char>(letter(random)));
      unique.insert(word);
    }
    made->words.assign(unique.begin(), unique.end());
    for (int i = 0; i < 100000; i++) {
      std::string query;
      // Even queries are taken from the dictionary. Odd ones are random letters and can still hit
      // by chance, as there are only 17,576 three-letter strings, so at least half of the queries
      // are words.
      if (i % 2 == 0) {
        query = made->words[std::uniform_int_distribution<size_t>(0, made->words.size() - 1)(random)];
      } else {
        for (int n = length(random); n > 0; n--)
          query.push_back(static_cast<char>(letter(random)));
      }
      made->queries.push_back(query);
      std::vector<AlphaChar> wide(query.begin(), query.end());
      // libdatrie reads a key up to a zero AlphaChar, so the terminator is part of the data.
      wide.push_back(0);
      made->wideQueries.push_back(wide);
    }
    return made;
  }();
  return *words;
}

// Both veltor benchmarks share this dictionary. They call here before their timing loop, so
// building it is not measured.
ZerithDictionary OurTrie() {
  static ZerithDictionary dictionary = [] {
    ZerithDictionary made = NewDictionary(kZerithTrie8, 0);
    static uint8_t buffer[kZerithWordBufferSize];
    // In sorted order every add lands at the end of the data.
    for (const std::string& word : Words().words) {
      std::memcpy(buffer, word.c_str(), word.size() + 1);
      // The block keeps this address after the lambda returns, so the buffer is static rather than
      // local.
      ZerithBlock(made)->word = buffer;
      CallZerithA(made, kZerithAdd);
    }
    return made;
  }();
  return dictionary;
}

Trie* TheirTrie() {
  static Trie* trie = [] {
    AlphaMap* map = alpha_map_new();
    alpha_map_add_range(map, 'a', 'z');
    Trie* made = trie_new(map);
    // trie_new keeps its own copy of the map, so this one can be freed at once.
    alpha_map_free(map);
    for (const std::string& word : Words().words) {
      std::vector<AlphaChar> wide(word.begin(), word.end());
      wide.push_back(0);
      trie_store(made, wide.data(), 1);
    }
    return made;
  }();
  return trie;
}

// One iteration is a pass over all 100,000 queries, so the reported time is per pass and not per
// lookup.
void BM_Verify_veltor(benchmark::State& state) {
  ZerithDictionary dictionary = OurTrie();
  const SWords& words = Words();
  static uint8_t buffer[kZerithWordBufferSize];
  for (auto _ : state) {
    long found = 0;
    for (const std::string& query : words.queries) {
      std::memcpy(buffer, query.c_str(), query.size() + 1);
      ZerithAParmBlock* block = ZerithBlock(dictionary);
      block->word = buffer;
      block->node = 0;
      // The index is that of the last letter, without the terminator: "cat" has size 3 and gives
      // 2.
      block->index = static_cast<int64_t>(query.size()) - 1;
      int64_t result = CallZerithA(dictionary, kZerithVerify);
      found += result == kVerifyWordAndPrefix || result == kVerifyWordOnly;
    }
    benchmark::DoNotOptimize(found);
  }
}

// The queries were widened beforehand, so this loop times lookups alone, while the veltor loop
// also pays for copying each query into its buffer.
void BM_Verify_datrie(benchmark::State& state) {
  Trie* trie = TheirTrie();
  const SWords& words = Words();
  for (auto _ : state) {
    long found = 0;
    for (const std::vector<AlphaChar>& query : words.wideQueries) {
      TrieData data;
      found += trie_retrieve(trie, query.data(), &data) ? 1 : 0;
    }
    benchmark::DoNotOptimize(found);
  }
}

void BM_Enumerate_veltor(benchmark::State& state) {
  ZerithDictionary dictionary = OurTrie();
  static uint8_t buffer[kZerithWordBufferSize];
  for (auto _ : state) {
    long count = 0;
    ZerithAParmBlock* block = ZerithBlock(dictionary);
    block->word = buffer;
    block->node = 0;
    block->index = 0;
    block->result = 0;
    // The first call starts the scan and later ones continue it. The loop ends at the first result
    // other than kScanDone, so count is the number of calls that succeeded.
    for (long operation = kZerithFirstLast; CallZerithA(dictionary, operation) == kScanDone;
         operation = kZerithNextPrevious) {
      count++;
      block = ZerithBlock(dictionary);
      block->result = 0;
    }
    benchmark::DoNotOptimize(count);
  }
}

// Callback for trie_enumerate, whose last argument arrives here as count. Returning FALSE would
// end the enumeration after the first key.
Bool CountKey(const AlphaChar*, TrieData, void* count) {
  ++*static_cast<long*>(count);
  return TRUE;
}

void BM_Enumerate_datrie(benchmark::State& state) {
  Trie* trie = TheirTrie();
  for (auto _ : state) {
    long count = 0;
    trie_enumerate(trie, CountKey, &count);
    benchmark::DoNotOptimize(count);
  }
}

// main finds the times by these function names, a common stem plus "_veltor" or "_datrie".
// Renaming one without the other side drops its ratio from the output.
BENCHMARK(BM_Verify_veltor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Verify_datrie)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Enumerate_veltor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Enumerate_datrie)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  InitHostStandaloneHeap(64 * 1024 * 1024);
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nthis engine's processor time over libdatrie's (target for verify: at most 3)\n");
  for (const char* what : {"BM_Verify", "BM_Enumerate"}) {
    auto ours = reporter.times.find(std::string(what) + "_veltor");
    auto theirs = reporter.times.find(std::string(what) + "_datrie");
    // A pair is left out when a benchmark filter skipped either side, or when the divisor would be
    // zero.
    if (ours == reporter.times.end() || theirs == reporter.times.end() || theirs->second <= 0) continue;
    // Adding 3 skips "BM_", so "BM_Verify" prints as "Verify".
    std::printf("%-14s %6.2f\n", what + 3, ours->second / theirs->second);
  }
  benchmark::Shutdown();
  return 0;
}
