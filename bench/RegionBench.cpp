// Region set operations against pixman's: union, intersection and difference of two regions, each the
// union of a set of random rectangles, and the building of such a region one rectangle at a time.
// After the runs the ratio of each operation's time to pixman's is printed (below 1 is faster).
// `region_bench --repeat N` instead runs each operation N times, ours and pixman's, in functions of
// their own for bench/region-callgrind.sh to count (instructions do not move with the machine's load).
#include <benchmark/benchmark.h>

#include <pixman.h>
#include "bench/RatioReporter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "graphics/GrafPorts.h"
#include "graphics/Regions.h"

namespace {

// The Build64 benchmark names repeat this count, so a change here needs a change of those names
// and of the lookup list in main.
constexpr long kRectsPerSet = 64;
constexpr long kArea = 480;
constexpr long kLargest = 120;

// One seed gives the same rectangles on every call within a build, so both libraries work on equal
// input. Seeds 1 and 2 serve the two operands and seed 3 the build benchmarks.
std::vector<Rect> RandomRects(unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Rect> rects;
  for (long k = 0; k < kRectsPerSet; ++k) {
    long left = random() % kArea;
    long top = random() % kArea;
    Rect r;
    // The added 1 keeps every rectangle at least one unit wide and high. Sides run from 1 to 120,
    // and the farthest edge is 479 + 1 + 119 = 599, past kArea itself.
    SetRect(&r, left, top, left + 1 + random() % kLargest, top + 1 + random() % kLargest);
    rects.push_back(r);
  }
  return rects;
}

// Grows the region by one union per rectangle, so later unions work on an ever more complex
// operand. The caller owns the returned handle and must dispose of it.
RgnHandle BuildMine(const std::vector<Rect>& rects) {
  RgnHandle rgn = NewRgn();
  RgnHandle piece = NewRgn();
  for (const Rect& r : rects) {
    RectRgn(piece, &r);
    // The running region is both a source and the destination, which lets it accumulate without a
    // second handle being swapped in.
    UnionRgn(rgn, piece, rgn);
  }
  DisposeRgn(piece);
  return rgn;
}

// Initializes the region itself, so the caller must pass one that holds nothing yet, and must
// finish it afterwards.
void BuildPixman(pixman_region32_t* region, const std::vector<Rect>& rects) {
  pixman_region32_init(region);
  for (const Rect& r : rects) {
    // pixman takes an origin and a size where Rect holds edges: left 10 and right 30 become x 10
    // and width 20.
    pixman_region32_union_rect(region, region, r.left, r.top, static_cast<unsigned>(r.right - r.left),
                               static_cast<unsigned>(r.bottom - r.top));
  }
}

// Holds each operand in both libraries' forms. The rectangle vectors have default initializers, so
// they are filled before the constructor body builds regions from them.
struct TOperands {
  std::vector<Rect> first = RandomRects(1);
  std::vector<Rect> second = RandomRects(2);
  RgnHandle mineA = nullptr;
  RgnHandle mineB = nullptr;
  pixman_region32_t pixmanA;
  pixman_region32_t pixmanB;

  TOperands() {
    mineA = BuildMine(first);
    mineB = BuildMine(second);
    BuildPixman(&pixmanA, first);
    BuildPixman(&pixmanB, second);
  }
};

// Built on the first call and kept for the life of the process. That call makes regions, so it has
// to come after the heap and graphics set-up in main.
TOperands& Operands() {
  static TOperands* operands = new TOperands;
  return *operands;
}

template <long op>
void BM_Mine(benchmark::State& state) {
  TOperands& operands = Operands();
  // One destination serves all iterations, so making and disposing of the handle stays outside the
  // timed loop.
  RgnHandle dst = NewRgn();
  for (auto _ : state) {
    DoRgnOp(op, operands.mineA, operands.mineB, dst);
    // Keeps the compiler from treating the result as unused and dropping the work.
    benchmark::DoNotOptimize(*dst);
  }
  // Reports the size of the last result, read after timing ends and before the handle is disposed
  // of.
  state.counters["bytes"] = (*dst)->rgnSize;
  DisposeRgn(dst);
}

template <long op>
void BM_Pixman(benchmark::State& state) {
  TOperands& operands = Operands();
  pixman_region32_t dst;
  pixman_region32_init(&dst);
  for (auto _ : state) {
    // The operation is a template argument, so the choice can be settled at compile time and need
    // not cost anything per iteration. Any value other than intersection or difference runs a
    // union.
    switch (op) {
      case kRgnOpSect:
        pixman_region32_intersect(&dst, &operands.pixmanA, &operands.pixmanB);
        break;
      case kRgnOpDiff:
        pixman_region32_subtract(&dst, &operands.pixmanA, &operands.pixmanB);
        break;
      default:
        pixman_region32_union(&dst, &operands.pixmanA, &operands.pixmanB);
        break;
    }
    benchmark::DoNotOptimize(dst);
  }
  pixman_region32_fini(&dst);
}

void BM_MineBuild(benchmark::State& state) {
  std::vector<Rect> rects = RandomRects(3);
  for (auto _ : state) {
    // Creation and disposal are timed together with the unions; BM_PixmanBuild likewise counts its
    // initialization and finish.
    RgnHandle rgn = BuildMine(rects);
    benchmark::DoNotOptimize(*rgn);
    DisposeRgn(rgn);
  }
}

void BM_PixmanBuild(benchmark::State& state) {
  std::vector<Rect> rects = RandomRects(3);
  for (auto _ : state) {
    pixman_region32_t region;
    BuildPixman(&region, rects);
    benchmark::DoNotOptimize(region);
    pixman_region32_fini(&region);
  }
}

// Registration runs before main, so nothing here may touch the heap. The part before the slash
// must be the same in both names of a pair, since main finds the two times by it.
BENCHMARK(BM_Mine<kRgnOpUnion>)->Name("Union/veltor");
BENCHMARK(BM_Pixman<kRgnOpUnion>)->Name("Union/pixman");
BENCHMARK(BM_Mine<kRgnOpSect>)->Name("Intersection/veltor");
BENCHMARK(BM_Pixman<kRgnOpSect>)->Name("Intersection/pixman");
BENCHMARK(BM_Mine<kRgnOpDiff>)->Name("Difference/veltor");
BENCHMARK(BM_Pixman<kRgnOpDiff>)->Name("Difference/pixman");
BENCHMARK(BM_MineBuild)->Name("Build64/veltor");
BENCHMARK(BM_PixmanBuild)->Name("Build64/pixman");

// The counted runs: one function a kind of work, named for region-callgrind.sh.
template <long op>
__attribute__((noinline)) void RepeatMine(long n) {
  TOperands& operands = Operands();
  RgnHandle dst = NewRgn();
  for (long k = 0; k < n; ++k)
    DoRgnOp(op, operands.mineA, operands.mineB, dst);
  DisposeRgn(dst);
}

template <long op>
__attribute__((noinline)) void RepeatPixman(long n) {
  TOperands& operands = Operands();
  pixman_region32_t dst;
  pixman_region32_init(&dst);
  for (long k = 0; k < n; ++k) {
    if (op == kRgnOpSect) {
      pixman_region32_intersect(&dst, &operands.pixmanA, &operands.pixmanB);
    } else if (op == kRgnOpDiff) {
      pixman_region32_subtract(&dst, &operands.pixmanA, &operands.pixmanB);
    } else {
      pixman_region32_union(&dst, &operands.pixmanA, &operands.pixmanB);
    }
  }
  pixman_region32_fini(&dst);
}

__attribute__((noinline)) void RepeatMineBuild(long n) {
  // The rectangles are made once, so their cost does not grow with n.
  std::vector<Rect> rects = RandomRects(3);
  for (long k = 0; k < n; ++k)
    DisposeRgn(BuildMine(rects));
}

__attribute__((noinline)) void RepeatPixmanBuild(long n) {
  std::vector<Rect> rects = RandomRects(3);
  for (long k = 0; k < n; ++k) {
    pixman_region32_t region;
    BuildPixman(&region, rects);
    pixman_region32_fini(&region);
  }
}

}  // namespace

int main(int argc, char** argv) {
  InitHostStandaloneHeap(64 * 1024 * 1024);
  InitGraf();
  Operands();  // built before any run is timed
  if (argc == 3 && std::string(argv[1]) == "--repeat") {
    // Text that is no number reads as 0 and is raised to 1, so each function does run.
    long n = std::max(1L, std::atol(argv[2]));
    RepeatMine<kRgnOpUnion>(n);
    RepeatPixman<kRgnOpUnion>(n);
    RepeatMine<kRgnOpSect>(n);
    RepeatPixman<kRgnOpSect>(n);
    RepeatMine<kRgnOpDiff>(n);
    RepeatPixman<kRgnOpDiff>(n);
    RepeatMineBuild(n);
    RepeatPixmanBuild(n);
    // Returns before the benchmark library sees the arguments, which it would not know.
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nTime against pixman's (target: 2.0 or less)\n");
  for (const char* operation : {"Union", "Intersection", "Difference", "Build64"}) {
    auto mine = reporter.times.find(std::string(operation) + "/veltor");
    auto theirs = reporter.times.find(std::string(operation) + "/pixman");
    // A command-line filter can leave out either half of a pair; such an operation gets no line.
    // The last test prevents a division by zero.
    if (mine == reporter.times.end() || theirs == reporter.times.end() || theirs->second <= 0) continue;
    // Time over time, the inverse of what PrintThroughputRatios gives: 300 ns against 200 ns
    // prints 1.50, meaning slower.
    std::printf("%-14s %6.2f\n", operation, mine->second / theirs->second);
  }
  benchmark::Shutdown();
  return 0;
}
