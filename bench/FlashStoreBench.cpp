// The flash store on a 16 MB flash in memory against SQLite in memory on the same work: (1) 20,000
// creates of 32 to 256 bytes, (2) 20,000 random whole rewrites (so the store compacts), (3) 100,000
// random reads by id. SQLite keeps one table `id INTEGER PRIMARY KEY, b BLOB` in ":memory:", each
// change its own transaction. Prints the best processor time of three runs of each phase, the ratios
// (flash store / SQLite) and their geometric mean; the target is 2 or less. Asserts nothing.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "stores/flash/Flash.h"
#include "stores/flash/FlashStore.h"

namespace {

constexpr unsigned long kBlockSize = 131072;
constexpr unsigned long kBlocks = 128;  // 16 MB
constexpr long kCreates = 20000;
constexpr long kRewrites = 20000;
constexpr long kReads = 100000;
constexpr int kRuns = 3;
constexpr int kPhases = 3;

// Processor time: less disturbed than wall-clock time on a busy machine.
double ProcessSeconds() {
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "flash_store_bench: %s\n", what);
  std::exit(1);
}

// Flash in memory: a write programs bits (1 to 0 only), an erase sets a block to ones.
class TBenchFlash : public TSocketlessFlash {
 public:
  TBenchFlash() : fBytes(kBlockSize * kBlocks, static_cast<char>(0xFF)) {}
  long Read(unsigned long address, unsigned long length, char* buffer) override {
    if (address + length > fBytes.size()) return -10562;
    std::memcpy(buffer, fBytes.data() + address, length);
    return 0;
  }
  long Write(unsigned long address, unsigned long length, char* buffer) override {
    if (address + length > fBytes.size()) return -10562;
    for (unsigned long i = 0; i < length; ++i)
      fBytes[address + i] = static_cast<char>(fBytes[address + i] & buffer[i]);
    return 0;
  }
  long Erase(unsigned long address) override {
    unsigned long start = address / kBlockSize * kBlockSize;
    std::memset(fBytes.data() + start, 0xFF, kBlockSize);
    return 0;
  }
  long Copy(unsigned long from, unsigned long to, unsigned long length) override {
    std::vector<char> data(fBytes.begin() + static_cast<long>(from),
                           fBytes.begin() + static_cast<long>(from + length));
    return Write(to, length, data.data());
  }
  bool IsVirgin(unsigned long address, unsigned long length) override {
    return std::all_of(fBytes.begin() + static_cast<long>(address),
                       fBytes.begin() + static_cast<long>(address + length),
                       [](char c) { return c == static_cast<char>(0xFF); });
  }
  long GetWriteProtected(unsigned char* isProtected) override {
    *isProtected = 0;
    return 0;
  }
  unsigned long GetAttributes() override { return 0x10; }
  unsigned long GetTotalSize() override { return fBytes.size(); }
  unsigned long GetEraseRegionSize() override { return kBlockSize; }

 private:
  std::vector<char> fBytes;
};

// The work both sides do, drawn once: sizes of the creates, which object each rewrite and read takes.
struct Work {
  std::vector<long> sizes;
  std::vector<long> rewrites;
  std::vector<long> reads;
  Work() {
    std::mt19937 random(126);
    for (long i = 0; i < kCreates; ++i)
      sizes.push_back(32 + static_cast<long>(random() % 225));
    for (long i = 0; i < kRewrites; ++i)
      rewrites.push_back(static_cast<long>(random() % kCreates));
    for (long i = 0; i < kReads; ++i)
      reads.push_back(static_cast<long>(random() % kCreates));
  }
};

void RunFlash(const Work& work, double* seconds) {
  TBenchFlash flash;
  TFlashStore store;
  Require(store.AttachDriver(&flash, -1, TFlashStore::kDirectFlashFlag, nullptr) == 0, "attach");
  Require(store.Format() == 0, "format");
  std::vector<unsigned long> ids(kCreates);
  char data[256];
  std::memset(data, 'c', sizeof data);
  double start = ProcessSeconds();
  for (long i = 0; i < kCreates; ++i)
    Require(store.NewObject(data, work.sizes[i], &ids[i]) == 0, "create");
  seconds[0] = ProcessSeconds() - start;
  std::memset(data, 'r', sizeof data);
  start = ProcessSeconds();
  for (long which : work.rewrites)
    Require(store.Write(ids[which], 0, data, work.sizes[which]) == 0, "rewrite");
  seconds[1] = ProcessSeconds() - start;
  start = ProcessSeconds();
  for (long which : work.reads)
    Require(store.Read(ids[which], 0, data, work.sizes[which]) == 0, "read");
  seconds[2] = ProcessSeconds() - start;
  std::printf("flash store: %lu compactions\n", store.CompactionCount());
}

void RunSQLite(const Work& work, double* seconds) {
  sqlite3* db = nullptr;
  Require(sqlite3_open(":memory:", &db) == SQLITE_OK, "sqlite open");
  Require(sqlite3_exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, b BLOB)", nullptr, nullptr, nullptr) ==
              SQLITE_OK,
          "sqlite table");
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* update = nullptr;
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t (b) VALUES (?)", -1, &insert, nullptr);
  sqlite3_prepare_v2(db, "UPDATE t SET b = ? WHERE id = ?", -1, &update, nullptr);
  sqlite3_prepare_v2(db, "SELECT b FROM t WHERE id = ?", -1, &select, nullptr);
  std::vector<sqlite3_int64> ids(kCreates);
  char data[256];
  std::memset(data, 'c', sizeof data);
  double start = ProcessSeconds();
  for (long i = 0; i < kCreates; ++i) {
    sqlite3_bind_blob(insert, 1, data, static_cast<int>(work.sizes[i]), SQLITE_STATIC);
    Require(sqlite3_step(insert) == SQLITE_DONE, "insert");
    sqlite3_reset(insert);
    ids[i] = sqlite3_last_insert_rowid(db);
  }
  seconds[0] = ProcessSeconds() - start;
  std::memset(data, 'r', sizeof data);
  start = ProcessSeconds();
  for (long which : work.rewrites) {
    sqlite3_bind_blob(update, 1, data, static_cast<int>(work.sizes[which]), SQLITE_STATIC);
    sqlite3_bind_int64(update, 2, ids[which]);
    Require(sqlite3_step(update) == SQLITE_DONE, "update");
    sqlite3_reset(update);
  }
  seconds[1] = ProcessSeconds() - start;
  start = ProcessSeconds();
  for (long which : work.reads) {
    sqlite3_bind_int64(select, 1, ids[which]);
    Require(sqlite3_step(select) == SQLITE_ROW, "select");
    std::memcpy(data, sqlite3_column_blob(select, 0), static_cast<size_t>(sqlite3_column_bytes(select, 0)));
    sqlite3_reset(select);
  }
  seconds[2] = ProcessSeconds() - start;
  sqlite3_finalize(insert);
  sqlite3_finalize(update);
  sqlite3_finalize(select);
  sqlite3_close(db);
}

}  // namespace

int main() {
  Work work;
  double flash[kPhases] = {1e30, 1e30, 1e30};
  double sqlite[kPhases] = {1e30, 1e30, 1e30};
  for (int run = 0; run < kRuns; ++run) {
    double times[kPhases];
    RunFlash(work, times);
    for (int p = 0; p < kPhases; ++p)
      flash[p] = std::min(flash[p], times[p]);
    RunSQLite(work, times);
    for (int p = 0; p < kPhases; ++p)
      sqlite[p] = std::min(sqlite[p], times[p]);
  }
  const char* names[kPhases] = {"20,000 creates", "20,000 rewrites", "100,000 reads"};
  double product = 1;
  std::printf("\n%-18s %12s %12s %8s\n", "phase", "flash s", "sqlite s", "ratio");
  for (int p = 0; p < kPhases; ++p) {
    double ratio = flash[p] / sqlite[p];
    product *= ratio;
    std::printf("%-18s %12.4f %12.4f %8.2f\n", names[p], flash[p], sqlite[p], ratio);
  }
  std::printf("geometric mean of the ratios: %.2f (target 2 or less)\n", std::cbrt(product));
  return 0;
}
