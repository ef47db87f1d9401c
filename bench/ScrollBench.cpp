// Scrolling a 320 x 480 screen of depth 4 up by one text line (12 rows) with `ScrollRect`, which moves
// the rows and erases the uncovered strip, against pixman doing the same move and erase: the rows
// moved by its block transfer (as 160 bytes a row at 8 bits a pixel, which is the same move; rows
// one at a time through composition where the block transfer refuses) and the strip filled. After
// the runs the ratio of our time to pixman's is printed (the target is 1.5 or less).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <vector>

#include "base/Memory.h"
#include "bench/RatioReporter.h"
#include "graphics/GrafPorts.h"
#include "graphics/Scrolling.h"

namespace {

constexpr long kWidth = 320;
constexpr long kHeight = 480;
constexpr long kDepth = 4;
constexpr long kRowBytes = kWidth * kDepth / 8;
constexpr long kLine = 12;
constexpr int kRowWords = kRowBytes / 4;  // the row as 32-bit pixels for pixman

struct TScreen {
  TScreen() : pixels(static_cast<size_t>(kRowBytes * kHeight / 4)) {
    for (size_t k = 0; k < pixels.size(); ++k)
      pixels[k] = static_cast<uint32_t>(k * 2654435761u);
    map.baseAddr = pixels.data();
    map.rowBytes = kRowBytes;
    map.bounds = Rect{0, 0, kHeight, kWidth};
    map.pixMapFlags = kPixMapPointerStorage | kDepth;
  }
  std::vector<uint32_t> pixels;
  PixelMap map{};
};

void BM_ScrollMine(benchmark::State& state) {
  TScreen screen;
  GrafPort port;
  OpenPort(&port);
  SetPortBits(&screen.map);
  RectRgn(port.visRgn, &screen.map.bounds);
  RgnHandle update = NewRgn();
  Rect all = screen.map.bounds;
  for (auto _ : state) {
    ScrollRect(&all, 0, -kLine, update);
    benchmark::DoNotOptimize(screen.pixels.data());
  }
  DisposeRgn(update);
  ClosePort(&port);
  SetPort(nullptr);
}

void BM_ScrollPixman(benchmark::State& state) {
  TScreen screen;
  int strideWords = static_cast<int>(kRowBytes / 4);
  pixman_image_t* image = pixman_image_create_bits(PIXMAN_a8r8g8b8, kRowWords, kHeight, screen.pixels.data(),
                                                   static_cast<int>(kRowBytes));
  for (auto _ : state) {
    if (!pixman_blt(screen.pixels.data(), screen.pixels.data(), strideWords, strideWords, 32, 32, 0, kLine, 0,
                    0, kRowWords, kHeight - kLine)) {
      // The rows from the top, each into the row one line above it.
      for (long v = kLine; v < kHeight; ++v)
        pixman_image_composite32(PIXMAN_OP_SRC, image, nullptr, image, 0, static_cast<int>(v), 0, 0, 0,
                                 static_cast<int>(v - kLine), kRowWords, 1);
    }
    pixman_fill(screen.pixels.data(), strideWords, 32, 0, kHeight - kLine, kRowWords, kLine, 0);
    benchmark::DoNotOptimize(screen.pixels.data());
  }
  pixman_image_unref(image);
}

BENCHMARK(BM_ScrollMine)->Name("ScrollRect/veltor");
BENCHMARK(BM_ScrollPixman)->Name("ScrollRect/pixman");

}  // namespace

int main(int argc, char** argv) {
  InitHostStandaloneHeap(64 * 1024 * 1024);
  InitGraf();
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double mine = reporter.times["ScrollRect/veltor"];
  double theirs = reporter.times["ScrollRect/pixman"];
  if (mine > 0 && theirs > 0)
    std::printf(
        "\nScrollRect of 320 x 480 at depth 4 by one line: our time over pixman's %.2f (target 1.5 or "
        "less)\n",
        mine / theirs);
  benchmark::Shutdown();
  return 0;
}
