// What the large-object tests share: a world in a child process with the class registry running and
// the store companders registered (large objects make their companders by name), a host store that
// fails its k-th change, and readers of a large object's stored parts.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/ClassRegistry.h"
#include "base/Exceptions.h"
#include "base/PtrPipe.h"
#include "soups/compression/Compression.h"
#include "soups/compression/StoreCompander.h"
#include "soups/large-objects/LargeObjectMapping.h"
#include "soups/large-objects/LargeObjectStore.h"
#include "stores/BigEndian.h"
#include "tests/stores/StoreTestSupport.h"
#include "tests/support/KernelTestHost.h"

namespace large_object_test {

inline std::function<void()>& WorldBody() {
  static std::function<void()> body;
  return body;
}

inline void RegistryTask(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  StartupProtocolRegistry();
  InitializeCompression();
  InitializeStoreCompanders();
  InitGfxCompression();
  // A body that throws fails the test with the exception.
  TExceptionHandler handler;
  if (Exception* e = handler.Run(WorldBody()))
    KernelTrace("the world threw %s (%ld)", e->name, static_cast<long>(reinterpret_cast<intptr_t>(e->data)));
  ForgetAllMappings();
}

// Runs the body as a task of a world with the registry; the test fails with whatever it checked.
inline void RunWithRegistry(const std::function<void()>& body) {
  KernelWorldResult result = RunKernelWorld([body] {
    WorldBody() = body;
    KernelWorldStartTask(KernelWorldNewTask(RegistryTask, 20, 0x4C4F424A));
    KernelWorldRun();
  });
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(result.failures, std::vector<std::string>{});
  for (const std::string& line : result.trace)
    ADD_FAILURE() << line;
}

// A check inside the world that names what differed.
#define LO_CHECK_EQ(a, b)                                                                            \
  do {                                                                                               \
    auto lhs_ = (a);                                                                                 \
    auto rhs_ = (b);                                                                                 \
    if (!(lhs_ == rhs_))                                                                             \
      KernelTrace("%s:%d: %s is %ld, expected %ld", __FILE__, __LINE__, #a, static_cast<long>(lhs_), \
                  static_cast<long>(rhs_));                                                          \
  } while (0)
#define LO_CHECK(condition) \
  if (!(condition)) KernelTrace("%s:%d: %s", __FILE__, __LINE__, #condition)

// A formatted host store.
inline HostStorePtr FormattedStore(unsigned long sizeLimit = 4194304) {
  HostStorePtr store = MakeHostStore(sizeLimit);
  store->Format();
  return store;
}

// A host store whose k-th change (counting from 1; 0 never) fails with -10617.
class TFailingStore : public THostStore {
 public:
  static const TClassInfo kClassInfo;

  long fFailAt = 0;
  long fChanges = 0;

  long Change() { return ++fChanges == fFailAt ? -10617 : 0; }
  long NewObject(long size, unsigned long* id) override {
    if (long e = Change()) return e;
    return THostStore::NewObject(size, id);
  }
  long NewWithinTransaction(long size, unsigned long* id) override {
    if (long e = Change()) return e;
    return THostStore::NewWithinTransaction(size, id);
  }
  long Write(unsigned long id, long offset, char* buffer, long length) override {
    if (long e = Change()) return e;
    return THostStore::Write(id, offset, buffer, length);
  }
  long ReplaceObject(unsigned long id, char* data, long size) override {
    if (long e = Change()) return e;
    return THostStore::ReplaceObject(id, data, size);
  }
  long SetObjectSize(unsigned long id, long size) override {
    if (long e = Change()) return e;
    return THostStore::SetObjectSize(id, size);
  }
};

inline constinit const TClassInfo TFailingStore::kClassInfo =
    MakeClassInfo<TFailingStore>("TFailingStore", "TStore");

struct FailingStoreDeleter {
  void operator()(TFailingStore* store) const { static_cast<TStore*>(store)->Delete(); }
};
using FailingStorePtr = std::unique_ptr<TFailingStore, FailingStoreDeleter>;

inline FailingStorePtr FormattedFailingStore() {
  FailingStorePtr store(NewProtocolFrom<TFailingStore>(TFailingStore::kClassInfo));
  store->Init(nullptr, 4194304, 0, 0, kStoreInitStoreDriver, nullptr);
  store->Format();
  return store;
}

inline std::string ObjectBytes(TStore* store, unsigned long id) {
  long size = 0;
  if (store->GetObjectSize(id, &size) != 0) return "<missing>";
  std::string bytes(static_cast<size_t>(size), '\0');
  store->Read(id, 0, bytes.data(), size);
  return bytes;
}

// The page ids a chunk array lists.
inline std::vector<unsigned long> ChunkArray(TStore* store, unsigned long chunkArrayId) {
  std::string bytes = ObjectBytes(store, chunkArrayId);
  std::vector<unsigned long> ids;
  for (size_t k = 0; k + 4 <= bytes.size(); k += 4)
    ids.push_back(GetBigEndian32(bytes.data() + k));
  return ids;
}

// A large object holding the bytes, filled from a pipe (an empty one is made without), with the
// parameters given.
inline unsigned long CreateFilled(TStore* store, const std::string& bytes, const char* compander,
                                  const std::string& parameters = "") {
  CPtrPipe pipe;
  std::string copy = bytes;
  pipe.Init(copy.data(), static_cast<long>(std::max<size_t>(copy.size(), 1)));
  unsigned long rootId = 0;
  long result =
      CreateLargeObject(&rootId, store, bytes.empty() ? nullptr : &pipe, static_cast<long>(bytes.size()), 0,
                        compander, parameters.data(), static_cast<long>(parameters.size()), nullptr, 0);
  LO_CHECK_EQ(result, 0);
  return rootId;
}

// The large object's bytes as a fresh read-only mapping shows them (the object must not be mapped).
inline std::string MappedBytes(TStore* store, unsigned long rootId, long* result = nullptr) {
  unsigned long address = 0;
  long error = MapLargeObject(&address, store, rootId, 1);
  if (result != nullptr) *result = error;
  if (error != 0) return "<unmapped>";
  RDMParams params;
  params.address = address;
  ROMDomainUserRequest(kRDMInformation, &params);
  std::string bytes(reinterpret_cast<const char*>(address), static_cast<size_t>(params.size));
  UnmapLargeObject(address);
  return bytes;
}

}  // namespace large_object_test
