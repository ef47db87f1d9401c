// The stretched blit against pixman's nearest-filter scaled composite: an 8-bit 480 x 320 map scaled up
// and down by 2, and a 1-bit map of that size copied into 8 bits. After the runs each case's
// throughput against pixman's is printed (pixman's time over ours: 1 is as fast, the target is 0.5 or
// more).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <random>
#include <vector>

#include "base/Memory.h"
#include "bench/RatioReporter.h"
#include "graphics/Blitter.h"

namespace {

constexpr long kWidth = 480;
constexpr long kHeight = 320;

long RowBytesOf(long width, long depth) {
  return (width * depth + 31) / 32 * 4;
}

struct TMap {
  TMap(long width, long height, long depth)
      : width(width), height(height), pixels(static_cast<size_t>(RowBytesOf(width, depth) * height / 4)) {
    std::mt19937 random(static_cast<uint32_t>(width * depth));
    for (auto& word : pixels)
      word = static_cast<uint32_t>(random());
    map.baseAddr = pixels.data();
    map.rowBytes = static_cast<int16_t>(RowBytesOf(width, depth));
    map.bounds = Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    map.pixMapFlags = kPixMapPointerStorage | static_cast<unsigned long>(depth);
  }
  pixman_image_t* Image(pixman_format_code_t format) {
    return pixman_image_create_bits(format, static_cast<int>(width), static_cast<int>(height), pixels.data(),
                                    map.rowBytes);
  }
  long width;
  long height;
  std::vector<uint32_t> pixels;
  PixelMap map{};
};

// Scale factors in halves: 4 doubles, 1 halves, 2 keeps the size.
struct SCase {
  long sourceDepth;
  long halves;
};

SCase CaseOf(const benchmark::State& state) {
  return SCase{state.range(0), state.range(1)};
}

void BM_StretchMine(benchmark::State& state) {
  SCase c = CaseOf(state);
  TMap source(kWidth, kHeight, c.sourceDepth);
  TMap target(kWidth * c.halves / 2, kHeight * c.halves / 2, 8);
  Rect from = source.map.bounds;
  Rect to = target.map.bounds;
  for (auto _ : state) {
    StretchBits(&source.map, &target.map, &from, &to, kModeCopy, wideHandle, wideHandle, wideHandle);
    benchmark::DoNotOptimize(target.pixels.data());
  }
}

void BM_StretchPixman(benchmark::State& state) {
  SCase c = CaseOf(state);
  TMap source(kWidth, kHeight, c.sourceDepth);
  TMap target(kWidth * c.halves / 2, kHeight * c.halves / 2, 8);
  pixman_image_t* from = source.Image(c.sourceDepth == 1 ? PIXMAN_a1 : PIXMAN_a8);
  pixman_image_t* to = target.Image(PIXMAN_a8);
  // The transform maps destination coordinates to source coordinates.
  if (c.halves != 2) {
    pixman_transform_t transform;
    pixman_fixed_t scale = pixman_int_to_fixed(2) / c.halves;
    pixman_transform_init_scale(&transform, scale, scale);
    pixman_image_set_transform(from, &transform);
  }
  pixman_image_set_filter(from, PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0,
                             static_cast<int>(target.width), static_cast<int>(target.height));
    benchmark::DoNotOptimize(target.pixels.data());
  }
  pixman_image_unref(from);
  pixman_image_unref(to);
}

BENCHMARK(BM_StretchMine)
    ->Name("Stretch/veltor")
    ->ArgNames({"depth", "halves"})
    ->Args({8, 4})
    ->Args({8, 1})
    ->Args({1, 2});
BENCHMARK(BM_StretchPixman)
    ->Name("Stretch/pixman")
    ->ArgNames({"depth", "halves"})
    ->Args({8, 4})
    ->Args({8, 1})
    ->Args({1, 2});

}  // namespace

int main(int argc, char** argv) {
  InitHostStandaloneHeap(64 * 1024 * 1024);
  InitGraf();
  return RunPrintingThroughputRatios(
      argc, argv,
      "Throughput against pixman's nearest scaling (pixman's time over ours; target 0.5 or more)");
}
