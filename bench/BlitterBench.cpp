// The blitter against pixman: solid pattern fills of a 480 x 320 map at depths 1, 4 and 8, unclipped
// and clipped to a non-rectangular region, a same-depth copy of the whole map and a scroll by one row
// within it. After the runs each case's throughput against pixman's is printed (pixman's time over
// ours: 1 is as fast, the target is 0.5 or more).
#include <benchmark/benchmark.h>

#include <pixman.h>
#include "bench/RatioReporter.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "graphics/Blitter.h"

namespace {

constexpr long kWidth = 480;
constexpr long kHeight = 320;

pixman_format_code_t FormatOf(long depth) {
  return depth == 1 ? PIXMAN_a1 : depth == 4 ? PIXMAN_a4 : PIXMAN_a8;
}

long RowBytesOf(long depth) {
  return (kWidth * depth + 31) / 32 * 4;
}

struct TMap {
  explicit TMap(long depth) : pixels(static_cast<size_t>(RowBytesOf(depth) * kHeight / 4), 0) {
    map.baseAddr = pixels.data();
    map.rowBytes = static_cast<int16_t>(RowBytesOf(depth));
    map.bounds = Rect{0, 0, kHeight, kWidth};
    map.pixMapFlags = kPixMapPointerStorage | static_cast<unsigned long>(depth);
  }
  std::vector<uint32_t> pixels;
  PixelMap map{};
};

// Rings of rectangles: a region with many bands and several spans a row.
RgnHandle ClipRegion() {
  RgnHandle rgn = NewRgn();
  RgnHandle piece = NewRgn();
  for (long k = 0; k < 12; ++k) {
    SetRectRgn(piece, 20 + k * 17, 10 + k * 11, 300 + k * 13, 60 + k * 19);
    XorRgn(rgn, piece, rgn);
  }
  DisposeRgn(piece);
  return rgn;
}

void UseDepth(long depth) {
  GetCurrentPort()->portBits.pixMapFlags = kPixMapPointerStorage | static_cast<unsigned long>(depth);
}

void BM_FillMine(benchmark::State& state) {
  long depth = state.range(0);
  bool clipped = state.range(1) != 0;
  UseDepth(depth);
  TMap target(depth);
  RgnHandle clip = clipped ? ClipRegion() : wideHandle;
  Rect all = target.map.bounds;
  for (auto _ : state) {
    RgnBlt(nullptr, &target.map, &all, &all, kModePattern, GetStdPattern(kBlackPattern), wideHandle, clip,
           wideHandle);
    benchmark::DoNotOptimize(target.pixels.data());
  }
  if (clipped) DisposeRgn(clip);
}

pixman_region32_t PixmanRegionOf(RgnHandle rgn) {
  // The same pixels through their rows: one rectangle per span of each row.
  pixman_region32_t region;
  pixman_region32_init(&region);
  for (long v = 0; v < kHeight; ++v) {
    long h = 0;
    while (h < kWidth) {
      while (h < kWidth && !PtInRgn(Point{static_cast<int16_t>(v), static_cast<int16_t>(h)}, rgn))
        ++h;
      long start = h;
      while (h < kWidth && PtInRgn(Point{static_cast<int16_t>(v), static_cast<int16_t>(h)}, rgn))
        ++h;
      if (h > start)
        pixman_region32_union_rect(&region, &region, static_cast<int>(start), static_cast<int>(v),
                                   static_cast<unsigned>(h - start), 1);
    }
  }
  return region;
}

void BM_FillPixman(benchmark::State& state) {
  long depth = state.range(0);
  bool clipped = state.range(1) != 0;
  TMap target(depth);
  pixman_image_t* image = pixman_image_create_bits(FormatOf(depth), kWidth, kHeight, target.pixels.data(),
                                                   static_cast<int>(RowBytesOf(depth)));
  pixman_color_t black = {0, 0, 0, 0xFFFF};
  pixman_image_t* solid = pixman_image_create_solid_fill(&black);
  pixman_region32_t region;
  pixman_region32_init(&region);
  if (clipped) {
    RgnHandle clip = ClipRegion();
    pixman_region32_fini(&region);
    region = PixmanRegionOf(clip);
    DisposeRgn(clip);
    pixman_image_set_clip_region32(image, &region);
  }
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, solid, nullptr, image, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::DoNotOptimize(target.pixels.data());
  }
  pixman_region32_fini(&region);
  pixman_image_unref(solid);
  pixman_image_unref(image);
}

void BM_CopyMine(benchmark::State& state) {
  long depth = state.range(0);
  UseDepth(depth);
  TMap source(depth);
  TMap target(depth);
  Rect all = target.map.bounds;
  for (auto _ : state) {
    BitBlt(&source.map, &target.map, &all, &all, kModeCopy, nullptr);
    benchmark::DoNotOptimize(target.pixels.data());
  }
}

void BM_CopyPixman(benchmark::State& state) {
  long depth = state.range(0);
  TMap source(depth);
  TMap target(depth);
  int stride = static_cast<int>(RowBytesOf(depth));
  pixman_image_t* from =
      pixman_image_create_bits(FormatOf(depth), kWidth, kHeight, source.pixels.data(), stride);
  pixman_image_t* to =
      pixman_image_create_bits(FormatOf(depth), kWidth, kHeight, target.pixels.data(), stride);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::DoNotOptimize(target.pixels.data());
  }
  pixman_image_unref(from);
  pixman_image_unref(to);
}

void BM_ScrollMine(benchmark::State& state) {
  UseDepth(8);
  TMap map(8);
  Rect from{0, 0, kHeight - 1, kWidth};
  Rect to{1, 0, kHeight, kWidth};
  for (auto _ : state) {
    BitBlt(&map.map, &map.map, &from, &to, kModeCopy, nullptr);
    benchmark::DoNotOptimize(map.pixels.data());
  }
}

// pixman has no overlapping copy of a map into itself through composition; its block transfer does
// one, row by row from the bottom when the rows overlap.
void BM_ScrollPixman(benchmark::State& state) {
  TMap map(8);
  int strideWords = static_cast<int>(RowBytesOf(8) / 4);
  for (auto _ : state) {
    if (!pixman_blt(map.pixels.data(), map.pixels.data(), strideWords, strideWords, 8, 8, 0, 0, 0, 1, kWidth,
                    kHeight - 1)) {
      // Without a block transfer at this depth: the rows one at a time from the bottom.
      auto* bytes = reinterpret_cast<uint8_t*>(map.pixels.data());
      for (long v = kHeight - 1; v > 0; --v)
        std::memmove(bytes + v * RowBytesOf(8), bytes + (v - 1) * RowBytesOf(8), kWidth);
    }
    benchmark::DoNotOptimize(map.pixels.data());
  }
}

BENCHMARK(BM_FillMine)->Name("Fill/veltor")->ArgsProduct({{1, 4, 8}, {0, 1}});
BENCHMARK(BM_FillPixman)->Name("Fill/pixman")->ArgsProduct({{1, 4, 8}, {0, 1}});
BENCHMARK(BM_CopyMine)->Name("Copy/veltor")->Arg(1)->Arg(4)->Arg(8);
BENCHMARK(BM_CopyPixman)->Name("Copy/pixman")->Arg(1)->Arg(4)->Arg(8);
BENCHMARK(BM_ScrollMine)->Name("Scroll/veltor");
BENCHMARK(BM_ScrollPixman)->Name("Scroll/pixman");

}  // namespace

int main(int argc, char** argv) {
  InitHostStandaloneHeap(64 * 1024 * 1024);
  InitGraf();
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nThroughput against pixman's (pixman's time over ours; target 0.5 or more)\n");
  for (const auto& [name, mine] : reporter.times) {
    auto slash = name.find("/veltor");
    if (slash == std::string::npos) continue;
    std::string theirs = name;
    theirs.replace(slash, 7, "/pixman");
    auto found = reporter.times.find(theirs);
    if (found == reporter.times.end() || mine <= 0) continue;
    std::printf("%-22s %6.2f\n", name.substr(0, slash).append(name.substr(slash + 7)).c_str(),
                found->second / mine);
  }
  benchmark::Shutdown();
  return 0;
}
