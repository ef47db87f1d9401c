// The flash store through the store interface: made from its class record and started by `Init` over
// a memory flash, and a seeded random run of the store operations (creates with and without data,
// writes, resizes, replaces, deletes, grouped changes committed or aborted, remounts) that the host
// store and the flash store both answer as a plain model does. The one difference allowed: bytes
// never written read 0 on the host store and 0xFF on flash.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/Protocols.h"
#include "stores/StoreErrors.h"
#include "stores/flash/FlashStore.h"
#include "tests/stores/StoreTestSupport.h"
#include "tests/stores/flash/FlashStoreTestSupport.h"

namespace flash_store_interface_test {
namespace {

struct FlashStoreDeleter {
  void operator()(TFlashStore* store) const { static_cast<TStore*>(store)->Delete(); }
};
using FlashStorePtr = std::unique_ptr<TFlashStore, FlashStoreDeleter>;

// A flash store made as the store manager makes one: from its record, started on the internal flash.
FlashStorePtr MakeFlashStore(TMemoryFlash& flash) {
  FlashStorePtr store(NewProtocolFrom<TFlashStore>(TFlashStore::kClassInfo));
  EXPECT_EQ(store->Init(nullptr, 0, 0, -1, kStoreInitInternalFlash, &flash), 0);
  return store;
}

}  // namespace

TEST(FlashStoreInterface, InitMountsAndFormatsThroughTheStoreInterface) {
  TMemoryFlash flash(131072, 16);
  FlashStorePtr made = MakeFlashStore(flash);
  TStore* store = made.get();
  EXPECT_STREQ(TFlashStore::kClassInfo.GetCapability("flsh"), "");
  EXPECT_STREQ(TFlashStore::kClassInfo.GetCapability("LOBJ"), "");
  unsigned char needsFormat = 0;
  ASSERT_EQ(store->NeedsFormat(&needsFormat), 0);
  EXPECT_EQ(needsFormat, 1);
  ASSERT_EQ(store->Format(), 0);
  unsigned long root = 0;
  EXPECT_EQ(store->GetRootId(&root), 0);
  EXPECT_EQ(root, kStoreRootObjectId);
  long total = 0, used = 0;
  ASSERT_EQ(store->GetStoreSizes(&total, &used), 0);
  long overhead = static_cast<long>(made->BlockAt(0).RootDirSize()) + 1024 + 12;
  EXPECT_EQ(total, (131072 - overhead) * 16 - (gInternalFlashStoreSlop + 131072));
  // Two blocks in use, each less what a compaction would win back.
  long emptyUsed = used;
  EXPECT_GT(emptyUsed, 0);
  unsigned long id = 0;
  char data[1000] = {};
  ASSERT_EQ(store->NewObject(data, 1000, &id), 0);
  ASSERT_EQ(store->GetStoreSizes(&total, &used), 0);
  // The object counts with its header; directory entries lie in the directories counted as overhead,
  // and deleted objects (the transaction records too) can be won back.
  EXPECT_EQ(used, emptyUsed + 1008);
  ASSERT_EQ(store->DeleteObject(id), 0);
  ASSERT_EQ(store->GetStoreSizes(&total, &used), 0);
  EXPECT_EQ(used, emptyUsed);
  EXPECT_STREQ(store->StoreKind(), "Internal");
  EXPECT_TRUE(store->OwnsObject(12345));
  EXPECT_EQ(store->Address(id), nullptr);
  EXPECT_EQ(store->EraseObject(id), 0);
  // Execute-in-place objects need a flash mapped in memory.
  long chunk = 0;
  EXPECT_EQ(store->CalcXIPObjectSize(65536, 0, &chunk), kStoreErrNotImplemented);
  EXPECT_EQ(store->NewXIPObject(4096, &id), kStoreErrNotImplemented);
  // Flags that ask for a card or a store driver are refused; a damaged log only asks for a format.
  FlashStorePtr card(NewProtocolFrom<TFlashStore>(TFlashStore::kClassInfo));
  EXPECT_EQ(card->Init(nullptr, 0, 0, 0, kStoreInitCardStore, &flash), -10005);
  EXPECT_EQ(card->Init(nullptr, 0, 0, -1, kStoreInitInternalFlash | kStoreInitStoreDriver, &flash), -10005);
  uint32_t entry[kFlashBlockEntrySize / 4] = {};
  entry[kLogPhysical] = 7 * 131072;
  entry[kLogBlockLogical] = 4 * 131072;
  entry[kLogBlockROMMark] = kFlashErasedWord;
  ASSERT_EQ(made->AddLogEntryToPhysBlock(kFlashBlockEntry, kFlashBlockEntrySize, entry, 7 * 131072, nullptr),
            0);
  FlashStorePtr again = MakeFlashStore(flash);
  ASSERT_EQ(again->NeedsFormat(&needsFormat), 0);
  EXPECT_EQ(needsFormat, 1);
}

TEST(FlashStoreInterface, ExecuteInPlaceObjectsOnMappedFlash) {
  TMemoryFlash flash(131072, 16);
  TFlashStore store;
  ASSERT_EQ(store.AttachDriver(&flash, -1, 0, flash.bytes.data()), 0);
  ASSERT_EQ(store.Format(), 0);
  long chunk = 0;
  // Fifteen fresh blocks hold 15 pages each (the scratch block excepted); two formatted ones a few less.
  ASSERT_EQ(store.CalcXIPObjectSize(100000, 0, &chunk), 0);
  EXPECT_EQ(chunk, 15 * 4096);
  ASSERT_EQ(store.CalcXIPObjectSize(3000, 0, &chunk), 0);
  EXPECT_EQ(chunk, 4096);
  ASSERT_EQ(store.CalcXIPObjectSize(9000, 0, &chunk), 0);
  EXPECT_EQ(chunk, 15 * 4096 < 9000 ? 15 * 4096 : 8192);
  EXPECT_EQ(store.CalcXIPObjectSize(100000000, 0, &chunk), kStoreErrFull);
  unsigned long id = 0;
  ASSERT_EQ(store.NewXIPObject(8192, &id), 0);
  unsigned long base = 0, capacity = 0, address = 0;
  ASSERT_EQ(store.GetXIPObjectInfo(id, &base, &capacity, &address), 0);
  EXPECT_EQ(base, reinterpret_cast<unsigned long>(flash.bytes.data()));
  EXPECT_EQ(capacity, 15u * 131072);
  EXPECT_EQ(address % 4096, 0u);  // the data starts on a page
  TObjRef ref;
  ASSERT_EQ(store.Lookup(static_cast<uint32_t>(id), kStateVisible, ref), 0);
  EXPECT_TRUE(ref.header.IsXIP());
  EXPECT_TRUE(store.InSeparateTransaction(id));
  EXPECT_EQ(store.GetXIPObjectInfo(0x7777, &base, &capacity, &address), kStoreErrObjectDeleted);
}

namespace {

// One store under test, with what its unwritten bytes read as and how it is started again.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual TStore* Store() = 0;
  virtual void Remount() = 0;
  virtual char Fill() const = 0;
};

class HostBackend : public Backend {
 public:
  HostBackend() : fPath(fDirectory.File("store")), fStore(MakeHostStore()) {
    EXPECT_EQ(fStore->SetBackingFile(fPath.c_str()), 0);
    EXPECT_EQ(fStore->Format(), 0);
  }
  TStore* Store() override { return fStore.get(); }
  void Remount() override {
    fStore = MakeHostStore();
    // Until a commit writes the file there is nothing to load, and the store starts afresh.
    long loaded = fStore->SetBackingFile(fPath.c_str());
    EXPECT_GE(loaded, 0);
    if (loaded == 0) {
      EXPECT_EQ(fStore->Format(), 0);
    }
  }
  char Fill() const override { return 0; }

 private:
  ScratchDirectory fDirectory;
  std::string fPath;
  HostStorePtr fStore;
};

class FlashBackend : public Backend {
 public:
  FlashBackend() : fStore(MakeFlashStore(fFlash)) { EXPECT_EQ(fStore->Format(), 0); }
  TStore* Store() override { return fStore.get(); }
  void Remount() override {
    fStore.reset();
    fStore = MakeFlashStore(fFlash);
    unsigned char needsFormat = 1;
    EXPECT_EQ(fStore->NeedsFormat(&needsFormat), 0);
    EXPECT_EQ(needsFormat, 0);
  }
  char Fill() const override { return static_cast<char>(0xFF); }

 private:
  TMemoryFlash fFlash{131072, 32};
  FlashStorePtr fStore;
};

// The objects as the operations say they should be: the current bytes and those of the last commit.
struct Model {
  std::map<int, std::string> current;
  std::map<int, std::string> committed;
  bool locked = false;
};

// An object that is not there: deleted, or (the host store's answer for an id whose creation was
// aborted) never handed out.
bool Missing(long answer) {
  return answer == kStoreErrObjectDeleted || answer == kStoreErrNoSuchObject;
}

// Runs the seeded operations on one store and checks every answer against the model.
void RunOperations(Backend& backend, unsigned seed, int steps) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto bytes = [&](int n) {
    std::string s(static_cast<size_t>(n), '\0');
    for (char& c : s)
      c = static_cast<char>('a' + pick(26));
    return s;
  };
  Model model;
  std::vector<unsigned long> ids;  // the store's id of each object made, by its number
  // Objects whose id was handed out again (the host store reuses the ids of aborted creations).
  std::vector<bool> retired;
  char fill = backend.Fill();
  bool failedBefore = ::testing::Test::HasFailure();
  auto settle = [&] {
    if (!model.locked) model.committed = model.current;
  };
  for (int step = 0; step < steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    TStore* store = backend.Store();
    int which = ids.empty() ? 0 : pick(static_cast<int>(ids.size()));
    if (!ids.empty() && retired[static_cast<size_t>(which)]) continue;
    unsigned long id = ids.empty() ? 0 : ids[static_cast<size_t>(which)];
    bool live = model.current.count(which) != 0;
    std::string* object = live ? &model.current[which] : nullptr;
    long size = live ? static_cast<long>(object->size()) : 0;
    long expected = live ? 0 : kStoreErrObjectDeleted;
    long result = 0;
    switch (pick(12)) {
      case 0:
      case 1: {
        long length = pick(600);
        unsigned long made = 0;
        std::string data = bytes(static_cast<int>(length));
        bool withData = pick(2) == 0;
        result = withData ? store->NewObject(data.data(), length, &made) : store->NewObject(length, &made);
        expected = 0;
        for (size_t n = 0; n < ids.size(); ++n)
          if (ids[n] == made) retired[n] = true;
        ids.push_back(made);
        retired.push_back(false);
        model.current[static_cast<int>(ids.size()) - 1] =
            withData ? data : std::string(static_cast<size_t>(length), fill);
        break;
      }
      case 2:
      case 3: {
        if (ids.empty()) continue;
        long offset = pick(static_cast<int>(size) + 2);
        long length = pick(80);
        std::string data = bytes(static_cast<int>(length));
        result = store->Write(id, offset, data.data(), length);
        if (live && offset + length > size) expected = kStoreErrOutOfObject;
        if (live && expected == 0)
          object->replace(static_cast<size_t>(offset), static_cast<size_t>(length), data);
        break;
      }
      case 4: {
        if (ids.empty()) continue;
        long length = pick(700);
        result = store->SetObjectSize(id, length);
        if (live) object->resize(static_cast<size_t>(length), fill);
        break;
      }
      case 5: {
        if (ids.empty()) continue;
        long length = pick(500);
        std::string data = bytes(static_cast<int>(length));
        result = store->ReplaceObject(id, data.data(), length);
        if (live) *object = data;
        break;
      }
      case 6: {
        if (ids.empty()) continue;
        result = store->DeleteObject(id);
        if (live) model.current.erase(which);
        break;
      }
      case 7: {
        if (ids.empty()) continue;
        long offset = pick(static_cast<int>(size) + 2);
        long length = pick(100);
        std::string buffer(static_cast<size_t>(length), '?');
        result = store->Read(id, offset, buffer.data(), length);
        if (live && (offset > size || offset + length > size)) expected = kStoreErrOutOfObject;
        if (live && expected == 0) {
          EXPECT_EQ(buffer, object->substr(static_cast<size_t>(offset), static_cast<size_t>(length)));
        }
        break;
      }
      case 8:
        if (model.locked) continue;
        result = store->LockStore();
        expected = 0;
        model.locked = true;
        break;
      case 9:
        if (!model.locked) continue;
        result = store->UnlockStore();
        expected = 0;
        model.locked = false;
        break;
      case 10:
        if (!model.locked) continue;
        result = store->Abort();
        expected = 0;
        model.locked = false;
        model.current = model.committed;
        break;
      case 11:
        if (model.locked) continue;
        backend.Remount();
        store = backend.Store();
        expected = 0;
        break;
    }
    settle();
    if (expected == kStoreErrObjectDeleted && Missing(result)) result = expected;
    EXPECT_EQ(result, expected);
    // Every object reads as the model has it.
    store = backend.Store();
    for (size_t n = 0; n < ids.size(); ++n) {
      if (retired[n]) continue;
      long got = -1;
      auto found = model.current.find(static_cast<int>(n));
      long answer = store->GetObjectSize(ids[n], &got);
      if (found == model.current.end()) {
        EXPECT_TRUE(Missing(answer)) << "object " << n << ": " << answer;
        continue;
      }
      EXPECT_EQ(answer, 0) << "object " << n;
      if (answer != 0 || got != static_cast<long>(found->second.size())) {
        ADD_FAILURE() << "object " << n << " has " << got << " bytes";
        continue;
      }
      std::string data(found->second.size(), '\0');
      EXPECT_EQ(store->Read(ids[n], 0, data.data(), got), 0);
      EXPECT_EQ(data, found->second) << "object " << n;
    }
    if (!failedBefore && ::testing::Test::HasFailure()) break;
  }
  if (model.locked) backend.Store()->UnlockStore();
}

}  // namespace

// Both stores are held to the same model over the same seeded operations; the host store hands out the
// ids of aborted creations again, so the objects it retires are skipped from then on.
TEST(FlashStoreInterface, HostAndFlashStoresAnswerTheRandomOperationsAsTheModel) {
  for (unsigned seed : {7u, 2024u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    HostBackend host;
    FlashBackend flash;
    RunOperations(host, seed, 700);
    RunOperations(flash, seed, 700);
  }
}

}  // namespace flash_store_interface_test
