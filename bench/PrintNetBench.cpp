// The print network on isolated characters of held-out writers (every legal code, 5 samples each)
// drawn from the Hershey fonts, with the metrics of a character cell: top-1, top-1 up to the sets of
// characters the inputs cannot tell apart, top-3 and the time per character (patterns, evaluation and
// scores); then the same for the cursive font, a hand the network never saw. Prints, asserts nothing.
//
//   print_net_bench [FONT_DIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintNet.h"
#include "tools/print/PrintCorpus.h"

namespace {

// Running totals that a run only adds to. The confusions map is keyed by the pair (written code,
// code read first), and the other counts become percentages only when printed.
struct Figures {
  long total = 0;
  long top1 = 0;
  long alike = 0;
  long top3 = 0;
  double seconds = 0;
  std::map<std::pair<unsigned, unsigned>, long> confusions;
};

// Adds its counts to *fig without clearing it, so the caller passes a fresh Figures for each group
// of fonts. It returns false as soon as a font cannot be read, and *fig then holds only the fonts
// before it.
bool Run(const std::string& dir, const std::vector<const char*>& fonts, uint32_t seedBase, Figures* fig) {
  BPNet* net = BPNetCreateNumOut(134);
  BPNetLoad(net, nullptr);
  std::vector<unsigned> codes = print_corpus::LegalCodes();
  for (size_t f = 0; f < fonts.size(); ++f) {
    print_corpus::Font font;
    if (!print_corpus::ReadHersheyFont(dir + "/" + fonts[f] + ".jhf", &font)) return false;
    for (uint32_t w = 0; w < 2; ++w) {
      // Seeds are spaced 100 per font, so writers never share one: with base 9000 the third font's
      // second writer gets 9000 + 200 + 1 = 9201, below the cursive run's 9500.
      print_corpus::Writer writer = print_corpus::MakeWriter(seedBase + static_cast<uint32_t>(f * 100) + w);
      for (unsigned code : codes) {
        print_corpus::Glyph glyph = print_corpus::CharacterGlyph(font, code);
        for (uint32_t s = 0; s < 5; ++s) {
          print_corpus::Sample sample = print_corpus::DrawSample(glyph, writer, code, s);
          // The clock covers ReadSample alone; drawing the sample and ranking the scores stay
          // outside the time per character.
          auto start = std::chrono::steady_clock::now();
          Fixed scores[256];
          print_corpus::ReadSample(net, sample, scores);
          fig->seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          std::vector<unsigned> order(256);
          for (unsigned c = 0; c < 256; ++c)
            order[c] = c;
          // Ranks the codes by falling score. The sort is stable over an ascending list, so equal
          // scores leave the lower code first and the ranking is repeatable.
          std::stable_sort(order.begin(), order.end(),
                           [&](unsigned a, unsigned b) { return scores[a] > scores[b]; });
          ++fig->total;
          bool right = print_corpus::SameOutputs(code, order[0]);
          fig->top1 += right ? 1 : 0;
          fig->alike += print_corpus::DrawnAlike(code, order[0]) ? 1 : 0;
          // A first choice drawn like the written character is not listed as a confusion. A new
          // pair starts from zero.
          if (!print_corpus::DrawnAlike(code, order[0])) ++fig->confusions[{code, order[0]}];
          // A lookalike among the first three also counts, so top-3 can never fall below the alike
          // figure.
          bool inThree = false;
          for (int k = 0; k < 3; ++k)
            inThree = inThree || order[static_cast<size_t>(k)] == code ||
                      print_corpus::DrawnAlike(code, order[static_cast<size_t>(k)]);
          fig->top3 += inThree ? 1 : 0;
        }
      }
    }
  }
  BPNetDestroy(net);
  return true;
}

void Print(const char* what, const Figures& fig) {
  double n = static_cast<double>(fig.total);
  std::printf(
      "%s: %ld characters; top-1 %.2f %%, top-1 up to alike sets %.2f %%, top-3 %.2f %%, %.1f us a "
      "character\n",
      what, fig.total, 100.0 * static_cast<double>(fig.top1) / n, 100.0 * static_cast<double>(fig.alike) / n,
      100.0 * static_cast<double>(fig.top3) / n, 1e6 * fig.seconds / n);
  // The count goes first in the pair so that sorting orders by it.
  std::vector<std::pair<long, std::pair<unsigned, unsigned>>> worst;
  for (const auto& [pair, count] : fig.confusions)
    worst.push_back({count, pair});
  // Sorting through reverse iterators puts the largest count in front; equal counts list the
  // higher codes first.
  std::sort(worst.rbegin(), worst.rend());
  std::printf("  most frequent confusions (written -> read):");
  for (size_t i = 0; i < worst.size() && i < 12; ++i)
    std::printf(" %02X->%02X x%ld", worst[i].second.first, worst[i].second.second, worst[i].first);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  InitHostStandaloneHeap(64 * 1024 * 1024);
  std::string dir = argc > 1 ? argv[1] : "/usr/share/hershey-fonts";
  Figures held;
  Figures cursive;
  // Both runs must succeed before any figures are printed. Missing fonts end the program with
  // status 0, not as a failure.
  if (!Run(dir, {"futural", "rowmans", "scripts"}, 9000, &held) || !Run(dir, {"cursive"}, 9500, &cursive)) {
    std::printf("print_net_bench: no Hershey fonts in %s (hershey-fonts-data)\n", dir.c_str());
    return 0;
  }
  Print("held-out writers (futural, rowmans, scripts)", held);
  Print("held-out hand (cursive)", cursive);
  return 0;
}
