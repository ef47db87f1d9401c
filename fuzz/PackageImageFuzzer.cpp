// Fuzzes the package store's image reader (`TPackageStore::Init`, `GetObjectSize`, `Read`): whatever
// the bytes, the store either refuses the image with -10615 and holds no objects, or serves objects
// that lie within it; nothing is read outside the image.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Memory.h"
#include "stores/PackageStore.h"
#include "stores/StoreErrors.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr unsigned long kMostObjectsWalked = 512;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  InitHostStandaloneHeap(16 * 1024 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The image in a block of exactly its size, so that any read past it is caught.
  auto* image = static_cast<char*>(std::malloc(size > 0 ? size : 1));
  if (size > 0) std::memcpy(image, data, size);
  TPackageStore* store = NewProtocolFrom<TPackageStore>(TPackageStore::kClassInfo);
  Check(store != nullptr);
  long result = store->Init(size > 0 ? image : nullptr, size, 0, 0, 0, nullptr);
  Check(result == 0 || result == kStoreErrNotFormatted);
  std::vector<char> bytes;
  unsigned long id = 0;
  for (; id < kMostObjectsWalked; ++id) {
    long objectSize = -1;
    long answer = store->GetObjectSize(id, &objectSize);
    if (answer == kStoreErrNoSuchObject) break;
    Check(result == 0 && answer == 0 && objectSize >= 0 && static_cast<size_t>(objectSize) <= size);
    bytes.resize(static_cast<size_t>(objectSize) + 2);
    long read = store->Read(id, 0, bytes.data(), objectSize);
    Check(read == (objectSize > 0 ? 0 : kStoreErrOutOfObject));
    if (objectSize > 0) {
      Check(store->Read(id, objectSize - 1, bytes.data(), 2) == kStoreErrOutOfObject);
      Check(store->Read(id, 0, bytes.data(), -1) == kStoreErrOutOfObject);
    }
  }
  if (id < kMostObjectsWalked) {
    char byte = 0;
    Check(store->Read(id, 0, &byte, 1) == kStoreErrNoSuchObject);
  }
  static_cast<TStore*>(store)->Delete();
  std::free(image);
  return 0;
}
