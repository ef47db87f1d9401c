// Fuzzes the store object readers over any bytes mounted as a package store image: the root record
// and the hash tables it names, then every object loaded as a perm object and walked, its text handed
// to a procedure, its hints tested, and its bytes copied to a host store, where it must load back as
// the same graph. Whatever the bytes, each step either works or throws the system's own exception.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/Exceptions.h"
#include "fuzz/FuzzObjectHeap.h"
#include "objects/Objects.h"
#include "stores/HostStore.h"
#include "stores/PackageStore.h"
#include "stores/PermObjects.h"
#include "stores/StoreErrors.h"
#include "stores/StoreWrapper.h"
#include "stores/WordHints.h"
#include "tests/stores/GraphMatcher.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr unsigned long kMostObjects = 64;

bool IsOwnException(const Exception* e) {
  return Subexception(e->name, "evt.ex.fr") || Subexception(e->name, "evt.ex.abt.stack") ||
         Subexception(e->name, "evt.ex.outofmem");
}

template <typename Body>
bool Try(Body&& body) {
  TExceptionHandler handler;
  Exception* e = handler.Run(std::forward<Body>(body));
  if (e != nullptr) Check(IsOwnException(e));
  return e == nullptr;
}

struct StoreDeleter {
  void operator()(TStore* store) const { store->Delete(); }
};

std::unique_ptr<TStoreWrapper> Wrap(TStore* store, unsigned long mapTable, unsigned long symbolTable) {
  auto wrapper = std::make_unique<TStoreWrapper>(store);
  wrapper->SetMapTable(new TStoreHashTable(store, mapTable));
  wrapper->SetSymbolTable(new TStoreHashTable(store, symbolTable));
  return wrapper;
}

unsigned char CountText(UniChar* characters, long count, void* data) {
  long sum = 0;
  for (long i = 0; i < count; ++i)
    sum += characters[i];
  *static_cast<long*>(data) += sum & 1;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeFuzzObjectHeap();
  InitHintsHandlers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto* image = static_cast<char*>(std::malloc(size > 0 ? size : 1));
  if (size > 0) std::memcpy(image, data, size);
  std::unique_ptr<TStore, StoreDeleter> store(NewProtocolFrom<TPackageStore>(TPackageStore::kClassInfo));
  StoreRootData root{};
  long rootSize = 0;
  if (store->Init(size > 0 ? image : nullptr, size, 0, 0, 0, nullptr) != kStoreErrNone ||
      ReadStoreRootData(store.get(), 0, &root, &rootSize) != kStoreErrNone ||
      rootSize < kStoreRootShortSize) {
    store.reset();
    std::free(image);
    return 0;
  }
  std::unique_ptr<TStoreWrapper> wrapper;
  if (!Try([&] { wrapper = Wrap(store.get(), root.mapTable, root.symbolTable); })) {
    store.reset();
    std::free(image);
    return 0;
  }

  std::unique_ptr<TStore, StoreDeleter> host(NewProtocolFrom<THostStore>(THostStore::kClassInfo));
  host->Init(nullptr, 4194304, 0, 0, kStoreInitStoreDriver, nullptr);
  host->Format();
  std::unique_ptr<TStoreWrapper> target;
  Check(Try([&] {
    target = Wrap(host.get(), TStoreHashTable::Create(host.get()), TStoreHashTable::Create(host.get()));
  }));

  char* hints = nullptr;
  Try([&] {
    RefVar words(MakeArray(2));
    SetArraySlotRef(words, 0, MakeString("melon"));
    SetArraySlotRef(words, 1, MakeString("pen-based apple"));
    hints = GetWordsHints(words);
  });
  TObjTextDecompressor* cache = nullptr;
  for (unsigned long id = 0; id < kMostObjects; ++id) {
    long objectSize = 0;
    if (store->GetObjectSize(id, &objectSize) == kStoreErrNoSuchObject) break;
    if (id == root.mapTable || id == root.symbolTable) continue;
    RefVar graph;
    CDynamicArray* largeObjects = nullptr;
    bool loaded = Try([&] { graph = LoadPermObject(wrapper.get(), id, &largeObjects); });
    delete largeObjects;
    if (loaded) WalkGraph(graph);
    long sum = 0;
    Try([&] { WithPermObjectTextDo(wrapper.get(), id, CountText, &sum, &cache); });
    if (hints != nullptr) TestObjHints(hints, 2, wrapper.get(), id);
    unsigned long copy = 0;
    target->StartCopyMaps_Symbols();
    bool copied = Try([&] { copy = CopyPermObject(id, wrapper.get(), target.get()); });
    target->EndCopyMaps_Symbols();
    if (loaded && copied) {
      // A copy of an object that loaded loads as the same graph.
      RefVar back;
      CDynamicArray* ids = nullptr;
      bool again = Try([&] { back = LoadPermObject(target.get(), copy, &ids); });
      delete ids;
      if (again) Check(GraphMatcher(GraphRules{}).Match(graph, back).empty());
    }
  }
  delete[] hints;
  ReleasePermObjectTextCache(cache);
  target.reset();
  host.reset();
  wrapper.reset();
  store.reset();
  std::free(image);
  return 0;
}
