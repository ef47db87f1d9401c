// Fuzzes the host store's loader (`THostStore::SetBackingFile`): whatever the bytes of a "VHS1" file,
// the store either loads them, with sizes that add up and every object readable within its bounds, or
// starts empty and needs formatting; nothing is read outside the file's data and nothing crashes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "stores/HostStore.h"
#include "stores/StoreErrors.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The file the loader reads: a file in memory, named through /proc.
int gFile = -1;
std::string gPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  InitHostStandaloneHeap(8 * 1024 * 1024);
  gFile = memfd_create("vhs1", 0);
  Check(gFile >= 0);
  gPath = "/proc/self/fd/" + std::to_string(gFile);
  // The loader reports every damaged file on standard error; the fuzzer's own output and the
  // sanitizers' reports do not go through this stream.
  stderr = std::fopen("/dev/null", "w");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(ftruncate(gFile, 0) == 0);
  Check(size == 0 || pwrite(gFile, data, size, 0) == static_cast<ssize_t>(size));

  THostStore* store = NewProtocolFrom<THostStore>(THostStore::kClassInfo);
  Check(store != nullptr);
  store->Init(nullptr, 4194304, 0, 0, kStoreInitStoreDriver, nullptr);
  long loaded = store->SetBackingFile(gPath.c_str());
  // Nothing below may write the file back.
  store->SetBackingFile(nullptr);
  unsigned char needsFormat = false;
  store->NeedsFormat(&needsFormat);
  if (loaded == 1) {
    Check(!needsFormat);
    long total = 0, used = 0, sum = 0;
    store->GetStoreSizes(&total, &used);
    unsigned long id = 0, previous = 0;
    std::vector<char> bytes;
    while (store->NextObject(id, &id) == 0 && id != 0) {
      Check(id > previous);
      previous = id;
      long objectSize = -1;
      Check(store->GetObjectSize(id, &objectSize) == 0 && objectSize >= 0);
      Check(static_cast<size_t>(objectSize) <= size);
      bytes.resize(static_cast<size_t>(objectSize) + 1);
      Check(store->Read(id, 0, bytes.data(), objectSize) == 0);
      Check(store->Read(id, 0, bytes.data(), objectSize + 1) == kStoreErrOutOfObject);
      sum += objectSize;
    }
    Check(sum == used);
    // A new object never takes a loaded object's slot.
    store->LockStore();
    unsigned long made = 0;
    long result = store->NewObject(1, &made);
    Check(result == 0 || result == kStoreErrFull);
    if (result == 0) Check(made > previous);
    store->Abort();
  } else {
    Check(loaded == 0 && needsFormat && store->NumObjects() == 0);
  }
  static_cast<TStore*>(store)->Delete();
  return 0;
}
