// Fuzzes the soup index's readers of store objects (`TSoupIndex::Init`, `ReadANode`, `ReadADupNode`,
// `TotalSize`): whatever the bytes of an info object, nodes and duplicate nodes, opening the index,
// walking it, searching each node and following each data list either works or throws
// "evt.ex.fr.store"; nothing is read or written outside a node buffer and nothing walks forever.
//
// Input: runs of [2-byte big-endian length][bytes], each made a store object in order (ids from 40);
// the first is the info object.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "objects/ObjectHeap.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"
#include "stores/HostStore.h"
#include "stores/StoreWrapper.h"
#include "stores/index/SoupIndex.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Runs body; a throw must be a store error.
template <typename Body>
bool Survives(Body&& body) {
  TExceptionHandler handler;
  Exception* caught = handler.Run(std::forward<Body>(body));
  if (caught != nullptr) Check(Subexception(caught->name, exStoreError) != 0);
  return caught == nullptr;
}

void Exercise(TSoupIndex* index, const std::vector<unsigned long>& ids) {
  Survives([&] { index->TotalSize(); });
  for (unsigned long id : ids) {
    Survives([&] {
      uint8_t* node = index->ReadANode(id, 0);
      long count = NodeKeyCount(node);
      for (long i = 0; i < count; i++) {
        uint8_t* field = KeyFieldAdr(node, i);
        uint32_t child = 0;
        long slot = -1;
        index->KeyInNode(field, node, &child, &slot);
        Check(slot >= 0 && slot <= count);
        SKey key, data;
        index->kfDisassembleKeyField(field, &key, &data);
        index->LastDupDataAdr(field);
      }
    });
    Survives([&] {
      uint8_t* node = index->ReadADupNode(id);
      uint8_t* item = nullptr;
      long items = 0;
      while (index->NextDupDataAdr(node, item, &item))
        items++;
      Check(items == DupCount(node));
    });
    index->NodeCache()->Abort(index);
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
  THostStore* store = NewProtocolFrom<THostStore>(THostStore::kClassInfo);
  Check(store != nullptr);
  store->Init(nullptr, 1024 * 1024, 0, 0, kStoreInitStoreDriver, nullptr);
  Check(store->Format() == 0);
  std::vector<unsigned long> ids;
  for (size_t at = 0; at + 2 <= size;) {
    size_t length = size_t(data[at] << 8 | data[at + 1]);
    at += 2;
    if (length > size - at) length = size - at;
    unsigned long id = 0;
    Check(store->NewObject(reinterpret_cast<char*>(const_cast<uint8_t*>(data + at)), long(length), &id) == 0);
    ids.push_back(id);
    at += length;
  }
  if (!ids.empty()) {
    auto* wrapper = new TStoreWrapper(store);
    TSoupIndex index;
    if (Survives([&] { index.Init(wrapper, ids[0], nullptr); })) Exercise(&index, ids);
    delete wrapper;
  }
  static_cast<TStore*>(store)->Delete();
  return 0;
}
