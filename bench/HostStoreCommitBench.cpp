// One commit of the host store (in memory, no backing file) at two store sizes: a transaction that
// writes one object, creates one and deletes one, after 1,000 and after 50,000 objects were made. A
// commit visits what its transaction changed, so the two should cost the same. Prints the processor
// time per commit at each size and their ratio; bench/store-commit-callgrind.sh counts the
// instructions of the same commits under callgrind. Measures and asserts nothing else.
//
//   host_store_commit_bench [objects]     (one size only: what the callgrind script runs)
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "base/HeapSetup.h"
#include "base/Memory.h"
#include "base/Protocols.h"
#include "bench/ProcessTime.h"
#include "stores/HostStore.h"
#include "stores/StoreErrors.h"

namespace host_store_commit_bench {

constexpr long kCommits = 1000;
constexpr long kObjectSize = 48;

void Require(bool condition, const char* what) {
  RequireOrExit("host_store_commit_bench", condition, what);
}

// One transaction: a write into an existing object, a new object and the deletion of the one made by
// the transaction before. The callgrind script counts the instructions of this function alone.
[[gnu::noinline]] void CommitOneChange(THostStore* store, unsigned long written, unsigned long* made) {
  char bytes[kObjectSize] = {1, 2, 3, 4};
  store->LockStore();
  store->Write(written, 0, bytes, 16);
  unsigned long previous = *made;
  store->NewObject(bytes, kObjectSize, made);
  if (previous != 0) store->DeleteObject(previous);
  Require(store->UnlockStore() == kStoreErrNone, "commit");
}

// Seconds per commit in a store of `objects` objects.
double SecondsPerCommit(long objects) {
  auto* store = NewProtocolFrom<THostStore>(THostStore::kClassInfo);
  Require(store != nullptr, "no store");
  Require(store->Init(nullptr, 64 * 1024 * 1024, 0, 0, kStoreInitStoreDriver, nullptr) == 0, "init");
  Require(store->Format() == 0, "format");
  std::vector<unsigned long> ids(static_cast<size_t>(objects));
  char bytes[kObjectSize] = {};
  store->LockStore();
  for (unsigned long& id : ids)
    Require(store->NewObject(bytes, kObjectSize, &id) == 0, "fill");
  store->UnlockStore();
  unsigned long made = 0;
  double start = ProcessSeconds();
  for (long k = 0; k < kCommits; ++k)
    CommitOneChange(store, ids[static_cast<size_t>(k * 7919 % objects)], &made);
  double seconds = (ProcessSeconds() - start) / kCommits;
  static_cast<TStore*>(store)->Delete();
  return seconds;
}

}  // namespace host_store_commit_bench

int main(int argc, char** argv) {
  using namespace host_store_commit_bench;
  InitHostStandaloneHeap(16 * 1024 * 1024);
  if (argc > 1) {
    long objects = std::atol(argv[1]);
    Require(objects > 0, "a number of objects, please");
    std::printf("%ld objects: %.3f us per commit\n", objects, SecondsPerCommit(objects) * 1e6);
    return 0;
  }
  double small = SecondsPerCommit(1000);
  double large = SecondsPerCommit(50000);
  std::printf("one commit at 1,000 objects: %.3f us; at 50,000 objects: %.3f us; ratio %.2f\n", small * 1e6,
              large * 1e6, large / small);
  return 0;
}
