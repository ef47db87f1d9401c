// The print network against zinnia (Debian libzinnia-dev), an SVM recognizer of pen characters, on the
// same isolated characters: zinnia is trained by its own trainer on the print corpus's training
// writers (by default all of the network's character corpus: 24 writers a font, 4 samples of every
// legal code; fewer from the command line, about 90 s for all) and both read the held-out writers'
// characters of print_net_bench (every legal code, 5 samples each, in their character cells). Prints
// top-1 for each, raw and up to the sets drawn alike, and the time a character with their ratio;
// asserts nothing. Without zinnia it says so and compares nothing.
//
//   print_zinnia_bench [FONT_DIR [WRITERS_PER_FONT [SAMPLES_PER_CHARACTER]]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintNet.h"
#include "tools/print/PrintCorpus.h"

#if VELTOR_HAVE_ZINNIA
#include <fcntl.h>
#include <unistd.h>
#include <zinnia.h>

namespace {

const char* const kFonts[] = {"futural", "rowmans", "scripts"};

// A sample as zinnia reads it: its cell as the canvas, points in eighths of a pixel from the cell's
// top left corner.
zinnia::Character* ZinniaCharacter(const print_corpus::Sample& sample, unsigned code) {
  zinnia::Character* c = zinnia::Character::create();
  char value[8];
  std::snprintf(value, sizeof value, "%02X", code);
  c->set_value(value);
  c->set_width(static_cast<size_t>((sample.cell_right - sample.cell_left) / 8192));
  c->set_height(static_cast<size_t>((sample.cell_bottom - sample.cell_top) / 8192));
  for (size_t s = 0; s < sample.strokes.size(); ++s)
    for (size_t i = 0; i + 1 < sample.strokes[s].size(); i += 2)
      c->add(s, (sample.strokes[s][i] - sample.cell_left) / 8192,
             (sample.strokes[s][i + 1] - sample.cell_top) / 8192);
  return c;
}

struct Figures {
  long total = 0;
  long top1 = 0;
  long alike = 0;
  double seconds = 0;
  void Count(unsigned written, unsigned read) {
    ++total;
    top1 += print_corpus::SameOutputs(written, read) ? 1 : 0;
    alike += print_corpus::DrawnAlike(written, read) ? 1 : 0;
  }
};

double Percent(long n, long of) {
  return of == 0 ? 0 : 100.0 * static_cast<double>(n) / static_cast<double>(of);
}

}  // namespace

int main(int argc, char** argv) {
  InitHostStandaloneHeap(64 * 1024 * 1024);
  const std::string dir = argc > 1 ? argv[1] : "/usr/share/hershey-fonts";
  const int writers = argc > 2 ? std::atoi(argv[2]) : 24;
  const int samples = argc > 3 ? std::atoi(argv[3]) : 4;
  print_corpus::Font fonts[3];
  for (int f = 0; f < 3; ++f)
    if (!print_corpus::ReadHersheyFont(dir + "/" + kFonts[f] + ".jhf", &fonts[f])) {
      std::printf("print_zinnia_bench: no Hershey fonts in %s (hershey-fonts-data)\n", dir.c_str());
      return 0;
    }
  const std::vector<unsigned> codes = print_corpus::LegalCodes();

  // zinnia learns the training writers' characters (the corpus's set 0: seeds 1000 + 100 font + writer).
  zinnia::Trainer* trainer = zinnia::Trainer::create();
  long trained = 0;
  for (int f = 0; f < 3; ++f)
    for (int w = 0; w < writers; ++w) {
      const print_corpus::Writer writer = print_corpus::MakeWriter(1000 + static_cast<uint32_t>(f * 100 + w));
      for (unsigned code : codes) {
        const print_corpus::Glyph glyph = print_corpus::CharacterGlyph(fonts[f], code);
        for (int s = 0; s < samples; ++s) {
          zinnia::Character* c =
              ZinniaCharacter(print_corpus::DrawSample(glyph, writer, code, static_cast<uint32_t>(s)), code);
          trainer->add(*c);
          delete c;
          ++trained;
        }
      }
    }
  char model[] = "/tmp/print-zinnia-XXXXXX";
  const int fd = mkstemp(model);
  if (fd < 0) return 1;
  close(fd);
  // The trainer reports each class it learns on the standard output: that goes to /dev/null.
  std::fflush(stdout);
  const int standardOutput = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 1);
  const auto trainStart = std::chrono::steady_clock::now();
  const bool learned = trainer->train(model);
  const double trainSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - trainStart).count();
  std::cout.flush();
  if (null >= 0) {
    dup2(standardOutput, 1);
    close(null);
  }
  close(standardOutput);
  delete trainer;
  zinnia::Recognizer* recognizer = zinnia::Recognizer::create();
  if (!learned || !recognizer->open(model)) {
    std::printf("print_zinnia_bench: zinnia did not learn the corpus: %s\n", recognizer->what());
    return 1;
  }

  BPNet* net = BPNetCreateNumOut(kTesNetOutputs);
  BPNetLoad(net, nullptr);
  Figures ours;
  Figures peer;
  for (int f = 0; f < 3; ++f)
    for (uint32_t w = 0; w < 2; ++w) {
      const print_corpus::Writer writer = print_corpus::MakeWriter(9000 + static_cast<uint32_t>(f * 100) + w);
      for (unsigned code : codes) {
        const print_corpus::Glyph glyph = print_corpus::CharacterGlyph(fonts[f], code);
        for (uint32_t s = 0; s < 5; ++s) {
          const print_corpus::Sample sample = print_corpus::DrawSample(glyph, writer, code, s);
          auto start = std::chrono::steady_clock::now();
          Fixed scores[256];
          const unsigned best = print_corpus::ReadSample(net, sample, scores);
          ours.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          ours.Count(code, best);

          zinnia::Character* c = ZinniaCharacter(sample, code);
          start = std::chrono::steady_clock::now();
          zinnia::Result* result = recognizer->classify(*c, 1);
          peer.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          const unsigned read = result != nullptr && result->size() > 0
                                    ? static_cast<unsigned>(std::strtoul(result->value(0), nullptr, 16))
                                    : 0;
          peer.Count(code, read);
          delete result;
          delete c;
        }
      }
    }
  BPNetDestroy(net);
  delete recognizer;
  std::remove(model);
  std::remove((std::string(model) + ".txt").c_str());

  std::printf("isolated characters of held-out writers (futural, rowmans, scripts), %ld characters:\n",
              ours.total);
  std::printf(
      "  zinnia trained on %ld characters of the training writers (%d a font, %d samples each) in %.1f s\n",
      trained, writers, samples, trainSeconds);
  const auto line = [&](const char* what, const Figures& fig) {
    std::printf("  %-16s top-1 %.2f %%, up to alike sets %.2f %%, %.1f us a character\n", what,
                Percent(fig.top1, fig.total), Percent(fig.alike, fig.total),
                1e6 * fig.seconds / static_cast<double>(fig.total));
  };
  line("print network", ours);
  line("zinnia", peer);
  std::printf("  time ratio (network / zinnia): %.2f\n",
              peer.seconds > 0 ? ours.seconds / peer.seconds : 0.0);
  return 0;
}

#else

int main() {
  std::printf(
      "print_zinnia_bench: zinnia (libzinnia-dev) was not found when this was built; nothing compared\n");
  return 0;
}

#endif
