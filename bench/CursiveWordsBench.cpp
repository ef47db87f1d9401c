// The word recognition driver over a held-out corpus written at run time by the prototype tool's
// trace mode with seeds and words the prototypes never saw: words of the Debian word lists drawn by
// frequency tier in the script glyphs, others in the cursive glyphs, and numbers, dates, times and
// amounts in the cursive glyphs (the script glyphs' digits are shaded figures no hand writes). For each set
// prints the top-1 and top-5 word accuracy read with the dictionaries (a vocabulary of the word lists; for
// numbers the ROM's number lexicons), with free symbols and triads alone, and with the dictionaries but no
// post-processing rules, and the median and 95th-percentile time per word; asserts nothing.
//
// Usage: cursive_words_bench [--misses] [--traces FILE] [script words] [cursive words] [numbers]
//                            [rules binary]
//
// The counts are 1000, 500 and 300 by default. The numbers' figures are also printed by kind (plain
// numbers, amounts, dates, times, percents). A rules binary (tools/cursive/rules.py's output) is read in
// place of the build's, so that a set of rules can be measured against none before it is kept ("" or
// "build" for the build's). --misses lists after each set's line every text not read first with its
// answers and their weights (or the driver's error): the confusions that rules are written for.
// --traces reads the cursive words from a file of word traces (the trace mode's lines: the word, a tab,
// the points) in place of writing the corpus, as many as the cursive count asks (0 for all of them),
// and reads no script words or numbers unless their counts are given: so the words that another
// reader was handed (the booted world's notepad, say) are read here alone, with this reader's settings.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/recognition/cursive-words/HeldOutWords.h"

int main(int argc, char** argv) {
  using namespace held_out_words;
  const bool misses = argc > 1 && std::string(argv[1]) == "--misses";
  if (misses) {
    --argc;
    ++argv;
  }
  std::string traces;
  if (argc > 2 && std::string(argv[1]) == "--traces") {
    traces = argv[2];
    argc -= 2;
    argv += 2;
  }
  const size_t scripts = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : (traces.empty() ? 1000 : 0);
  const size_t cursive = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : (traces.empty() ? 500 : 0);
  const size_t numbers = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : (traces.empty() ? 300 : 0);
  InitHostStandaloneHeap(256 * 1024 * 1024);
  STieredWords lists = ReadTieredWords(3);
  std::vector<std::string> vocabulary;
  for (const std::vector<std::string>& tier : lists.tiers)
    vocabulary.insert(vocabulary.end(), tier.begin(), tier.end());
  if (vocabulary.empty()) {
    std::printf("cursive_words_bench: no word lists in /usr/share/dict (wamerican-small)\n");
    return 0;
  }
  const std::string given = argc > 4 ? argv[4] : "";
  const std::string rules = given == "build" ? "" : given;
  TReader reader(vocabulary, rules);
  if (!reader.Ready()) {
    std::printf("cursive_words_bench: no letter prototypes (hershey-fonts-data) or no rules binary %s\n",
                rules.c_str());
    return 0;
  }
  struct SSet {
    const char* name;
    std::vector<WordTraces::Word> words;
    bool numbers;
  };
  std::vector<WordTraces::Word> traced;
  if (!traces.empty()) {
    traced = WordTraces::Read(traces);
    if (cursive > 0 && traced.size() > cursive) traced.resize(cursive);
  }
  const SSet sets[] = {
      {"words, scripts.jhf", Write("scripts.jhf", DrawWords(lists, scripts, kScriptsSeed), kScriptsSeed),
       false},
      traces.empty()
          ? SSet{"words, cursive.jhf",
                 Write("cursive.jhf", DrawWords(lists, cursive, kCursiveSeed), kCursiveSeed), false}
          : SSet{"words, traces", traced, false},
      {"numbers, cursive.jhf", Write(kNumberGlyphs, DrawNumbers(numbers, kNumbersSeed), kNumbersSeed), true}};
  std::printf("cursive_words_bench: vocabulary of %zu words, %zu number lexicons, rules of %s\n",
              vocabulary.size(), reader.Lexicons(), rules.empty() ? "the build" : rules.c_str());
  std::printf("%-24s %-26s %6s %7s %7s %10s %10s\n", "set", "reading", "words", "top-1", "top-5", "median ms",
              "p95 ms");
  for (const SSet& set : sets) {
    if (set.words.empty()) {
      std::printf("%-24s not written (no prototype tool or glyphs)\n", set.name);
      continue;
    }
    for (EMode mode : {EMode::kDictionaries, EMode::kFreeSymbols, EMode::kNoRules}) {
      SFigures f = reader.Read(set.words, mode, set.numbers);
      std::printf("%-24s %-26s %6ld %6.1f%% %6.1f%% %10.2f %10.2f\n", set.name, ModeName(mode), f.words,
                  f.Percent(f.top1), f.Percent(f.top5), f.Quantile(0.5), f.Quantile(0.95));
      if (set.numbers) {
        std::printf("%-24s", "");
        for (int kind = 0; kind < kNumberKinds; ++kind)
          std::printf(" %s %ld/%ld", KindName(static_cast<ENumberKind>(kind)), f.kindTop1[kind],
                      f.kindWords[kind]);
        std::printf("\n");
      }
      if (misses)
        for (const SMiss& m : f.misses)
          std::printf("  missed %s: %s\n", m.text.c_str(), m.answers.c_str());
    }
  }
  return 0;
}
