// Wear levelling over a long seeded run on 4 MB of flash in memory: 40% of the capacity is static
// data written once, and small hot objects are rewritten at random. The erase counts (as the store
// records them and as the flash sees them), the compactions and the write amplification are printed.
// Asserted is only what the heuristic ensures: a block d erasures behind the average scores d³, which
// beats any block's space score ((128 KB / 1 KB)² = 16,384) from d = 26 on, so once the mean passes
// 60 the spread stays under 100; and the store is never full while its live data is under 70% of its
// capacity. VELTOR_WEAR_ROUNDS sets the number of rewrites.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "stores/StoreErrors.h"
#include "stores/flash/FlashStore.h"
#include "tests/stores/flash/FlashStoreTestSupport.h"

namespace flash_wear_levelling_test {
namespace {

constexpr unsigned long kBlock = 131072;
constexpr unsigned long kBlocks = 32;

constexpr long kDefaultRounds = kUnderSanitizer ? 20000 : 200000;

// The memory flash, counting erases per physical block and the bytes written.
class TCountingFlash : public TMemoryFlash {
 public:
  TCountingFlash() : TMemoryFlash(kBlock, kBlocks), perBlock(kBlocks, 0) {}
  long Write(unsigned long address, unsigned long length, char* buffer) override {
    bytesWritten += length;
    return TMemoryFlash::Write(address, length, buffer);
  }
  long Erase(unsigned long address) override {
    ++perBlock[address / kBlock];
    return TMemoryFlash::Erase(address);
  }
  std::vector<unsigned long> perBlock;
  unsigned long long bytesWritten = 0;
};

struct Spread {
  double min, max, mean, deviation;
};

Spread SpreadOf(const std::vector<double>& values) {
  Spread s{values[0], values[0], 0, 0};
  for (double v : values) {
    s.min = std::min(s.min, v);
    s.max = std::max(s.max, v);
    s.mean += v;
  }
  s.mean /= static_cast<double>(values.size());
  for (double v : values)
    s.deviation += (v - s.mean) * (v - s.mean);
  s.deviation = std::sqrt(s.deviation / static_cast<double>(values.size()));
  return s;
}

void Print(const char* what, const Spread& s) {
  std::printf("%-28s min %6.0f  max %6.0f  mean %8.2f  deviation %7.2f\n", what, s.min, s.max, s.mean,
              s.deviation);
}

TEST(FlashWearLevelling, EraseCountsStayCloseOverALongRun) {
  long rounds = kDefaultRounds;
  if (const char* value = std::getenv("VELTOR_WEAR_ROUNDS")) rounds = std::max(1L, std::atol(value));
  TCountingFlash flash;
  TFlashStore store;
  ASSERT_EQ(store.AttachDriver(&flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
  ASSERT_EQ(store.Format(), 0);
  std::mt19937 random(126);
  const unsigned long capacity = store.StoreCapacity();
  unsigned long live = 0;
  unsigned long long userBytes = 0;
  // Static data: 40% of the capacity, written once.
  std::string chunk(16000, 's');
  while (live + chunk.size() < capacity * 2 / 5) {
    unsigned long id = 0;
    ASSERT_EQ(store.NewObject(chunk.data(), static_cast<long>(chunk.size()), &id), 0);
    live += chunk.size();
    userBytes += chunk.size();
  }
  // Hot objects: 200 of 200 to 2,000 bytes, rewritten whole at random.
  std::vector<std::pair<unsigned long, long>> hot;
  for (int i = 0; i < 200; ++i) {
    long size = 200 + static_cast<long>(random() % 1801);
    std::string data(static_cast<size_t>(size), 'h');
    unsigned long id = 0;
    ASSERT_EQ(store.NewObject(data.data(), size, &id), 0);
    hot.emplace_back(id, size);
    live += static_cast<unsigned long>(size);
    userBytes += static_cast<unsigned long long>(size);
  }
  ASSERT_LT(live, capacity * 7 / 10);
  std::string data(2000, '\0');
  bool checked = false;
  for (long round = 0; round < rounds; ++round) {
    auto& [id, size] = hot[random() % hot.size()];
    std::fill_n(data.begin(), size, static_cast<char>('a' + round % 26));
    long result = store.Write(id, 0, data.data(), size);
    ASSERT_EQ(result, 0) << "round " << round;
    userBytes += static_cast<unsigned long long>(size);
    if (round % 1000 != 999) continue;
    std::vector<double> counts;
    for (unsigned long p = 0; p < kBlocks; ++p)
      counts.push_back(static_cast<double>(store.PhysAt(p).EraseCount()));
    Spread recorded = SpreadOf(counts);
    if (recorded.mean > 60) {
      checked = true;
      ASSERT_LT(recorded.max - recorded.min, 100) << "round " << round;
    }
  }
  std::vector<double> recorded;
  std::vector<double> seen;
  for (unsigned long p = 0; p < kBlocks; ++p) {
    recorded.push_back(static_cast<double>(store.PhysAt(p).EraseCount()));
    seen.push_back(static_cast<double>(flash.perBlock[p]));
  }
  std::printf("%ld rewrites, %lu compactions, write amplification %.2f\n", rounds, store.CompactionCount(),
              static_cast<double>(flash.bytesWritten) / static_cast<double>(userBytes));
  Print("erase counts (store):", SpreadOf(recorded));
  Print("erases per block (flash):", SpreadOf(seen));
  if (!checked) std::printf("the mean stayed under 60: the spread was not checked\n");
}

}  // namespace

}  // namespace flash_wear_levelling_test
