// Fuzzes the package store's image reader (`TPackageStore::Init`, `GetObjectSize`, `Read`): whatever
// the bytes, the store either refuses the image with -10615 and holds no objects, or serves objects
// that lie within it; nothing is read outside the image. Each of the first objects is then opened as
// a soup index, walked both ways (a bounded number of steps) and searched for a few keys: that works
// or throws "evt.ex.fr.store", and never walks forever.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "objects/ObjectHeap.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"
#include "stores/PackageStore.h"
#include "stores/StoreErrors.h"
#include "stores/StoreWrapper.h"
#include "stores/index/SoupIndex.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr unsigned long kMostObjectsWalked = 512;
// Objects opened as indexes, and the steps of each walk.
constexpr unsigned long kMostIndexes = 8;
constexpr int kMostSteps = 64;

// Runs body; a throw must be a store error.
template <typename Body>
void Survives(Body&& body) {
  TExceptionHandler handler;
  Exception* caught = handler.Run(std::forward<Body>(body));
  if (caught != nullptr) Check(Subexception(caught->name, exStoreError) != 0);
}

void WalkIndex(TSoupIndex* index) {
  std::vector<SKey> keys;
  for (bool forward : {true, false}) {
    Survives([&] {
      SKey key;
      SKey data;
      long result = forward ? index->First(&key, &data) : index->Last(&key, &data);
      for (int step = 0; result == 0 && step < kMostSteps; step++) {
        keys.push_back(key);
        SKey k = key;
        SKey d = data;
        result =
            forward ? index->Next(k, d, step % 3, &key, &data) : index->Prior(k, d, step % 2, &key, &data);
        Check(result == 0 || result == 2 || result == 3);
      }
    });
  }
  keys.push_back(SKey{});
  for (size_t i = 0; i < keys.size(); i += 1 + keys.size() / 4) {
    SKey found;
    long result = index->Find(keys[i], &found, nullptr, i % 2 == 0);
    Check(result == 0 || result == 2 || result == 3 || result < 0);
    Survives([&] { index->FindPrior(keys[i], &found, nullptr, true, i % 2 == 0); });
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  InitHostStandaloneHeap(16 * 1024 * 1024);
  InitROMSymbols();
  gCurrentStackPos = 1;
  gHeap = new TObjectHeap(256 * 1024);
  InitSymbols();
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
  if (result == 0) {
    auto* wrapper = new TStoreWrapper(store);
    for (unsigned long index = 0; index < id && index < kMostIndexes; ++index) {
      TSoupIndex soupIndex;
      bool opened = false;
      Survives([&] {
        soupIndex.Init(wrapper, index, nullptr);
        opened = true;
      });
      if (opened) WalkIndex(&soupIndex);
      wrapper->NodeCache()->Clear();
    }
    delete wrapper;
  }
  static_cast<TStore*>(store)->Delete();
  std::free(image);
  return 0;
}
