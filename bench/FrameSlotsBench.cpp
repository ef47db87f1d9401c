// Growing one frame by one slot at a time (`SetFrameSlot` of tags it lacks, in the order the symbols
// were made, so each goes to a random place of its sorted map) and one array by one element at a
// time, at sizes that double, in a heap with room for the largest, with the collections counted. The
// complexity fit says how the time grows with the count.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "base/Memory.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectHeap.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

namespace {

constexpr long kLargeHeap = 64L * 1024 * 1024;
constexpr long kMostSlots = 160000;

long gCollections = 0;
void CountCollection(void*) {
  ++gCollections;
}

// The tags, made once: an array of `kMostSlots` symbols, rooted.
Ref gTags = NILREF;

void MakeHeap(long size) {
  if (gHeap != nullptr) {
    ClearGCRoots();
    ClearGCHooks();
    gTags = NILREF;
    gSymbolTable = NILREF;
    delete gHeap;
    FindOffsetCacheClear();
  }
  gHeap = new TObjectHeap(size);
  InitSymbols();
  gTags = AllocateArray(NILREF, kMostSlots);
  AddGCRoot(gTags);
  for (long k = 0; k < kMostSlots; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "s%ld", k);
    Ref symbol = Intern(name);
    Slots(gTags)[k] = symbol;
  }
  GCRegister(nullptr, CountCollection);
}

void AddSlots(benchmark::State& state, long heapSize) {
  MakeHeap(heapSize);
  long count = state.range(0);
  long collections = 0;
  for (auto _ : state) {
    state.PauseTiming();
    GC();
    gCollections = 0;
    state.ResumeTiming();
    RefVar frame(AllocateFrame());
    for (long k = 0; k < count; ++k) {
      RefVar tag(Slots(gTags)[k]);
      RefVar value(MAKEINT(k));
      SetFrameSlot(frame, tag, value);
    }
    benchmark::DoNotOptimize(Length(frame));
    collections = gCollections;
  }
  state.counters["collections"] = static_cast<double>(collections);
  state.SetComplexityN(count);
}

void BM_AddSlots(benchmark::State& state) {
  AddSlots(state, kLargeHeap);
}

void BM_AddArraySlots(benchmark::State& state) {
  MakeHeap(kLargeHeap);
  long count = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    GC();
    state.ResumeTiming();
    RefVar array(AllocateArray(NILREF, 0));
    for (long k = 0; k < count; ++k) {
      RefVar value(MAKEINT(k));
      AddArraySlot(array, value);
    }
    benchmark::DoNotOptimize(Length(array));
  }
  state.SetComplexityN(count);
}

}  // namespace

BENCHMARK(BM_AddSlots)
    ->RangeMultiplier(2)
    ->Range(10000, kMostSlots)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_AddArraySlots)
    ->RangeMultiplier(2)
    ->Range(10000, kMostSlots)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  InitHostStandaloneHeap(kLargeHeap + 8 * 1024 * 1024);
  gCurrentStackPos = 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
