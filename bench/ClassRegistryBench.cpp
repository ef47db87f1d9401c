// The class registry's lookups over a table of a few hundred records: both names at version 0 (answered
// from the satisfy cache), both names at a minimum version (the binary search and the walk), the
// implementation name alone (a walk over the whole table) and a capability. Measures only.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/ClassRegistry.h"
#include "base/Memory.h"

namespace {

class TThing : public TProtocol {};

constexpr int kInterfaces = 20;
constexpr int kImplementations = 15;

struct Table {
  Table() {
    InitHostStandaloneHeap(16 * 1024 * 1024);
    for (int i = 0; i < kInterfaces; ++i)
      for (int j = 0; j < kImplementations; ++j)
        names.push_back({"TInterface" + std::to_string(i), "TImplementation" + std::to_string(j)});
    records.reserve(names.size());
    for (const auto& [interface, implementation] : names)
      records.push_back(
          MakeClassInfo<TThing>(implementation.c_str(), interface.c_str(), "serv\0faxs\0", 0x10000));
    registry = static_cast<TClassInfoRegistryImpl*>(TClassInfoRegistryImpl::kClassInfo.New());
    for (const TClassInfo& record : records)
      registry->Register(&record, 0);
  }
  std::vector<std::pair<std::string, std::string>> names;
  std::vector<TClassInfo> records;
  TClassInfoRegistryImpl* registry = nullptr;
};

Table& TheTable() {
  static Table table;
  return table;
}

void BM_SatisfyCached(benchmark::State& state) {
  Table& table = TheTable();
  for (auto _ : state)
    benchmark::DoNotOptimize(table.registry->Satisfy("TInterface7", "TImplementation3", uint32_t{0}));
}
BENCHMARK(BM_SatisfyCached);

void BM_SatisfyAtAVersion(benchmark::State& state) {
  Table& table = TheTable();
  for (auto _ : state)
    benchmark::DoNotOptimize(table.registry->Satisfy("TInterface7", "TImplementation3", uint32_t{0x10000}));
}
BENCHMARK(BM_SatisfyAtAVersion);

void BM_SatisfyByImplementationAlone(benchmark::State& state) {
  Table& table = TheTable();
  for (auto _ : state)
    benchmark::DoNotOptimize(table.registry->Satisfy(nullptr, "TImplementation3", uint32_t{0}));
}
BENCHMARK(BM_SatisfyByImplementationAlone);

void BM_SatisfyByCapability(benchmark::State& state) {
  Table& table = TheTable();
  for (auto _ : state)
    benchmark::DoNotOptimize(table.registry->Satisfy("TInterface7", nullptr, "serv", "faxs"));
}
BENCHMARK(BM_SatisfyByCapability);

}  // namespace

BENCHMARK_MAIN();
