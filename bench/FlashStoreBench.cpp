// The flash store on an 8 MB flash in memory against SQLite in memory on the same work: (1) 20,000
// creates of 32 to 256 bytes, (2) 60,000 random whole rewrites, which write about three times the live
// bytes, so the store must compact (the count is printed), (3) 100,000 random reads by id. SQLite keeps
// one table `id INTEGER PRIMARY KEY, b BLOB` in ":memory:", each change its own transaction. Prints the
// best processor time of three runs of each phase, the ratios (flash store / SQLite) and their
// geometric mean; the target is 3 or less in each phase. Asserts nothing.
//
//   flash_store_bench [creates blocks]   (one run of that many creates on that many 128 KB blocks,
//                                          three times as many rewrites and five times as many reads,
//                                          with the time of each per operation: how costs grow)
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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
unsigned long kBlocks = 64;  // 8 MB
long kCreates = 20000;
long kRewrites = 60000;
long kReads = 100000;
int kRuns = 3;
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

// Flash in memory: a write programs bits (1 to 0 only), an erase sets a block to ones. Its loops go
// over plain pointers, so that the device costs little in a build whose benchmarks are not optimised
// and the time measured is the store's.
class TBenchFlash : public TSocketlessFlash {
 public:
  TBenchFlash()
      : fBytes(kBlockSize * kBlocks, static_cast<char>(0xFF)), fData(fBytes.data()), fSize(fBytes.size()) {}
  long Read(unsigned long address, unsigned long length, char* buffer) override {
    if (address + length > fSize) return -10562;
    std::memcpy(buffer, fData + address, length);
    return 0;
  }
  long Write(unsigned long address, unsigned long length, char* buffer) override {
    if (address + length > fSize) return -10562;
    char* bytes = fData + address;
    unsigned long i = 0;
    for (; i + 8 <= length; i += 8) {
      uint64_t old = 0;
      uint64_t programmed = 0;
      std::memcpy(&old, bytes + i, 8);
      std::memcpy(&programmed, buffer + i, 8);
      old &= programmed;
      std::memcpy(bytes + i, &old, 8);
    }
    for (; i < length; ++i)
      bytes[i] = static_cast<char>(bytes[i] & buffer[i]);
    return 0;
  }
  long Erase(unsigned long address) override {
    unsigned long start = address / kBlockSize * kBlockSize;
    std::memset(fData + start, 0xFF, kBlockSize);
    return 0;
  }
  long Copy(unsigned long from, unsigned long to, unsigned long length) override {
    std::vector<char> data(fBytes.begin() + static_cast<long>(from),
                           fBytes.begin() + static_cast<long>(from + length));
    return Write(to, length, data.data());
  }
  bool IsVirgin(unsigned long address, unsigned long length) override {
    // Erased bytes are all ones: the first one compared to 0xFF, then each to the one before.
    const char* bytes = fData + address;
    if (length == 0) return true;
    return bytes[0] == static_cast<char>(0xFF) && std::memcmp(bytes, bytes + 1, length - 1) == 0;
  }
  long GetWriteProtected(unsigned char* isProtected) override {
    *isProtected = 0;
    return 0;
  }
  unsigned long GetAttributes() override { return 0x10; }
  unsigned long GetTotalSize() override { return fSize; }
  unsigned long GetEraseRegionSize() override { return kBlockSize; }

 private:
  std::vector<char> fBytes;
  char* fData;  // the bytes' memory and count, fixed once made
  unsigned long fSize;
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

// In a scaled run, the flash store's time per operation of a phase as soon as the phase ends.
bool gReportPhases = false;
void ReportPhase(const char* kind, long count, double seconds) {
  if (!gReportPhases) return;
  std::printf("%ld %s: flash %.2f us each\n", count, kind, seconds / static_cast<double>(count) * 1e6);
  std::fflush(stdout);
}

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
  ReportPhase("creates", kCreates, seconds[0]);
  std::memset(data, 'r', sizeof data);
  unsigned long compactionsBefore = store.CompactionCount();
  start = ProcessSeconds();
  for (long which : work.rewrites)
    Require(store.Write(ids[which], 0, data, work.sizes[which]) == 0, "rewrite");
  seconds[1] = ProcessSeconds() - start;
  ReportPhase("rewrites", kRewrites, seconds[1]);
  start = ProcessSeconds();
  for (long which : work.reads)
    Require(store.Read(ids[which], 0, data, work.sizes[which]) == 0, "read");
  seconds[2] = ProcessSeconds() - start;
  ReportPhase("reads", kReads, seconds[2]);
  std::printf("flash store: %lu compactions in the rewrites\n", store.CompactionCount() - compactionsBefore);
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

int main(int argc, char** argv) {
  bool scaled = argc > 2;
  if (scaled) {
    kCreates = std::atol(argv[1]);
    kBlocks = static_cast<unsigned long>(std::atol(argv[2]));
    Require(kCreates > 0 && kBlocks >= 4, "a number of creates and of blocks (4 or more), please");
    kRewrites = 3 * kCreates;
    kReads = 5 * kCreates;
    kRuns = 1;
    gReportPhases = true;
  }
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
  if (scaled) {
    const long counts[kPhases] = {kCreates, kRewrites, kReads};
    const char* kinds[kPhases] = {"creates", "rewrites", "reads"};
    for (int p = 0; p < kPhases; ++p)
      std::printf("%ld %s: SQLite %.2f us each\n", counts[p], kinds[p], sqlite[p] / counts[p] * 1e6);
    return 0;
  }
  const char* names[kPhases] = {"20,000 creates", "60,000 rewrites", "100,000 reads"};
  double product = 1;
  std::printf("\n%-18s %12s %12s %8s\n", "phase", "flash s", "sqlite s", "ratio");
  for (int p = 0; p < kPhases; ++p) {
    double ratio = flash[p] / sqlite[p];
    product *= ratio;
    std::printf("%-18s %12.4f %12.4f %8.2f\n", names[p], flash[p], sqlite[p], ratio);
  }
  std::printf("geometric mean of the ratios: %.2f (target: each phase 3 or less)\n", std::cbrt(product));
  return 0;
}
