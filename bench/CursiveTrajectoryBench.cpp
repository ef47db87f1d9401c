// The cursive trajectory analysis over the word traces of tools/cursive-words/: every word through
// `low_level` in full and in base-line mode. Prints the processor microseconds per word in each mode
// and their ratio to a budget of 1 ms a word; asserts nothing.
//
// Usage: cursive_trajectory_bench [passes] [word file]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "bench/ProcessTime.h"
#include "recognition/cursive-trajectory/CursiveTrajectory.h"
#include "tests/recognition/cursive-trajectory/WordTraces.h"

namespace {

constexpr double kBudgetMicroseconds = 1000.0;

// Processor microseconds per word of one mode; counts the words analysed.
double MicrosecondsPerWord(std::vector<WordTraces::Word>& words, long passes, unsigned flags,
                           long* analysed) {
  std::vector<xrd_el_type> elements(kXrMaxElements);
  *analysed = 0;
  double start = ProcessSeconds();
  for (long pass = 0; pass < passes; ++pass) {
    for (WordTraces::Word& word : words) {
      rc_type rc{};
      RCSetH(&rc, kRCPointCount, static_cast<long>(word.trace.size()));
      RCSetH(&rc, 144, flags);
      xrdata_type xrdata{0, kXrMaxElements, elements.data()};
      if (low_level(word.trace.data(), &xrdata, &rc) == 0) ++*analysed;
    }
  }
  return (ProcessSeconds() - start) * 1e6 / double(passes * static_cast<long>(words.size()));
}

}  // namespace

int main(int argc, char** argv) {
  long passes = argc > 1 ? std::atol(argv[1]) : 20;
  std::string path = argc > 2 ? argv[2] : VELTOR_CURSIVE_WORDS_FILE;
  std::vector<WordTraces::Word> words = WordTraces::Read(path);
  RequireOrExit("cursive_trajectory_bench", !words.empty(),
                "no word traces (build the cursive_words target)");
  RequireOrExit("cursive_trajectory_bench", passes > 0, "passes must be positive");
  InitHostStandaloneHeap(16 * 1024 * 1024);
  long points = 0;
  for (const WordTraces::Word& word : words)
    points += static_cast<long>(word.trace.size());
  std::printf("%zu words, %.0f points a word on average, %ld passes\n", words.size(),
              double(points) / double(words.size()), passes);
  struct Mode {
    const char* name;
    unsigned flags;
  };
  for (Mode mode : {Mode{"full analysis", 0u}, Mode{"base line only", 0x40u}}) {
    long analysed = 0;
    double perWord = MicrosecondsPerWord(words, passes, mode.flags, &analysed);
    std::printf("%-15s %8.1f us a word  %.3f of the 1 ms budget  (%ld of %ld analysed)\n", mode.name, perWord,
                perWord / kBudgetMicroseconds, analysed, passes * static_cast<long>(words.size()));
  }
  return 0;
}
