// A host store that counts the calls made on it, for tests that pin down how many store calls a layer
// makes, and that lets a test damage objects behind the layer's back.
#pragma once

#include <map>
#include <string>

#include "base/Exceptions.h"
#include "tests/stores/StoreTestSupport.h"

class TCountingStore : public THostStore {
 public:
  static const TClassInfo kClassInfo;

  long NewObject(long size, unsigned long* id) override {
    Count("NewObject(size)");
    return THostStore::NewObject(size, id);
  }
  long NewObject(char* data, long size, unsigned long* id) override {
    Count("NewObject(data)");
    fLastSize = size;
    return THostStore::NewObject(data, size, id);
  }
  long ReplaceObject(unsigned long id, char* data, long size) override {
    Count("ReplaceObject");
    fLastSize = size;
    return THostStore::ReplaceObject(id, data, size);
  }
  long SetObjectSize(unsigned long id, long size) override {
    Count("SetObjectSize");
    return THostStore::SetObjectSize(id, size);
  }
  long Write(unsigned long id, long offset, char* buffer, long length) override {
    Count("Write");
    return THostStore::Write(id, offset, buffer, length);
  }
  long Read(unsigned long id, long offset, char* buffer, long length) override {
    Count("Read");
    return THostStore::Read(id, offset, buffer, length);
  }

  void Count(const char* operation) { fCalls[operation]++; }
  long Calls(const char* operation) const {
    auto found = fCalls.find(operation);
    return found == fCalls.end() ? 0 : found->second;
  }
  long TotalCalls() const {
    long total = 0;
    for (const auto& [name, count] : fCalls)
      total += count;
    return total;
  }
  void ResetCounts() { fCalls.clear(); }

  // The object's bytes, read without counting.
  std::string Contents(unsigned long id) {
    long size = 0;
    if (THostStore::GetObjectSize(id, &size) != 0) return "<missing>";
    std::string bytes(size_t(size), '\0');
    THostStore::Read(id, 0, bytes.data(), size);
    return bytes;
  }
  // Replaces the object's bytes without counting.
  void SetContents(unsigned long id, const std::string& bytes) {
    THostStore::ReplaceObject(id, const_cast<char*>(bytes.data()), long(bytes.size()));
  }

  long fLastSize = -1;

 private:
  std::map<std::string, long> fCalls;
};

inline constinit const TClassInfo TCountingStore::kClassInfo =
    MakeClassInfo<TCountingStore>("TCountingStore", "TStore");

struct CountingStoreDeleter {
  void operator()(TCountingStore* store) const { static_cast<TStore*>(store)->Delete(); }
};
using CountingStorePtr = std::unique_ptr<TCountingStore, CountingStoreDeleter>;

// A formatted host store in memory that counts its calls.
inline CountingStorePtr MakeCountingStore() {
  CountingStorePtr store(NewProtocolFrom<TCountingStore>(TCountingStore::kClassInfo));
  store->Init(nullptr, 64 * 1024 * 1024, 0, 0, kStoreInitStoreDriver, nullptr);
  EXPECT_EQ(store->Format(), 0);
  return store;
}

// The store error that a throw carries, or 0 when the body ends normally; fails on other exceptions.
template <typename Body>
long StoreErrorThrownBy(Body&& body, const char* name = "evt.ex.fr.store") {
  TExceptionHandler handler;
  Exception* caught = handler.Run(std::forward<Body>(body));
  if (caught == nullptr) return 0;
  EXPECT_STREQ(caught->name, name);
  return static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
}
