// Fuzzes the reader of a large object's compressed stream form (`LODefCreateFromComp`: the flags
// word, the size, then per page its length and stored bytes). The reader copies pages as they are
// stored and makes no compander, so it runs without the class registry. Whatever the bytes, it either
// makes a finished large object whose record, chunk array and pages agree with the stream, or answers
// an error and leaves the store holding exactly what it held before; a finished object is then measured
// and deleted, which also leaves the store as it was.
//
// Input: the stream itself, over a pipe of exactly its bytes.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "base/Memory.h"
#include "base/PtrPipe.h"
#include "soups/large-objects/LargeObjectStore.h"
#include "soups/large-objects/LargeObjectStreams.h"
#include "stores/BigEndian.h"
#include "stores/HostStore.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Every live object of the store and its bytes.
std::map<unsigned long, std::string> Contents(TStore* store) {
  std::map<unsigned long, std::string> contents;
  unsigned long id = 0;
  while (store->NextObject(id, &id) == 0 && id != 0) {
    long size = 0;
    Check(store->GetObjectSize(id, &size) == 0);
    std::string bytes(static_cast<size_t>(size), '\0');
    Check(store->Read(id, 0, bytes.data(), size) == 0);
    contents[id] = bytes;
  }
  return contents;
}

// Checks a finished object against the stream it was read from; answers the bytes the stream used.
long CheckMadeObject(TStore* store, unsigned long rootId, const uint8_t* data) {
  LargeObjectRoot root;
  Check(ReadLargeObjectRoot(store, rootId, &root, true) == 0);
  Check(root.mark == kLargeObjectDoneMark);
  Check(root.Kind() <= kRootKindLargeObject);
  Check(root.size == GetBigEndian32(data + 4));
  Check(PackageAllocationOk(store, rootId));
  long chunkSize = 0;
  Check(store->GetObjectSize(root.chunkArray, &chunkSize) == 0);
  Check(chunkSize == static_cast<long>((uint64_t{root.size} + kLargeObjectPageSize - 1) / kLargeObjectPageSize * 4));
  long used = 8;
  for (long entry = 0; entry < chunkSize / 4; ++entry) {
    uint8_t word[4];
    Check(store->Read(root.chunkArray, entry * 4, reinterpret_cast<char*>(word), 4) == 0);
    long length = 0;
    Check(store->GetObjectSize(GetBigEndian32(word), &length) == 0);
    Check(length <= kCompressedPageLimit);
    Check(GetBigEndian32(data + used) == static_cast<uint32_t>(length));
    std::string page(static_cast<size_t>(length), '\0');
    Check(store->Read(GetBigEndian32(word), 0, page.data(), length) == 0);
    Check(std::memcmp(page.data(), data + used + 4, static_cast<size_t>(length)) == 0);
    used += 4 + length;
  }
  Check(LODefaultStreamSize(store, rootId, 1) == used);
  Check(LODefaultStorageSize(store, rootId) >= kLargeObjectRecordSize);
  return used;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  InitHostStandaloneHeap(4 * 1024 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A small store: a stream that claims a huge size fails to make its chunk array at once.
  THostStore* store = NewProtocolFrom<THostStore>(THostStore::kClassInfo);
  Check(store != nullptr);
  store->Init(nullptr, 64 * 1024, 0, 0, kStoreInitStoreDriver, nullptr);
  Check(store->Format() == 0);
  std::map<unsigned long, std::string> before = Contents(store);

  std::string bytes(reinterpret_cast<const char*>(data), size);
  CPtrPipe pipe;
  pipe.Init(bytes.data(), static_cast<long>(bytes.size() > 0 ? bytes.size() : 1));
  if (bytes.empty()) pipe.Seek(1, 0);  // an empty stream: at its end at once
  store->LockStore();
  unsigned long rootId = 0;
  long result = LODefCreateFromComp(&rootId, store, &pipe, static_cast<long>(size), 0, kDefaultCompanderName,
                                    nullptr, 0, nullptr);
  if (result == 0) {
    Check(CheckMadeObject(store, rootId, data) <= static_cast<long>(size));
    Check(DeleteLargeObject(store, rootId) == 0);
  } else {
    Check(result < 0);
  }
  Check(store->UnlockStore() == 0);
  Check(Contents(store) == before);
  static_cast<TStore*>(store)->Delete();
  return 0;
}
