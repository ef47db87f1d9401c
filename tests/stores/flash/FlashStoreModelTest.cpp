// The flash store's object operations against a plain model, with remounts: seeded random creations
// (with and without data), writes in place and by copy, resizes, replacements and deletions, some
// grouped under one lock and aborted. Bytes never written read 0xFF. Sizes the header cannot hold are
// refused.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "stores/StoreErrors.h"
#include "stores/flash/FlashStore.h"
#include "tests/stores/flash/FlashStoreTestSupport.h"

namespace flash_store_model_test {
namespace {

// Mirrors each store operation in a std::map from object id to expected bytes, and compares the
// two after the store has been started again on the same flash. The random test changes store and
// map side by side, putting back a saved map when a group is aborted. The other tests probe the
// limits of sizes and offsets, and a single transaction with more objects than the change tracker
// can follow.
constexpr unsigned long kBlock = 131072;

struct Store {
  TMemoryFlash flash{kBlock, 32};
  TFlashStore store;
  // Starts the same store object again on the flash as it stands: attach, mount, then the recovery
  // check. A blank flash has nothing to mount, so the tests begin with AttachDriver and Format
  // instead.
  void Attach() {
    ASSERT_EQ(store.AttachDriver(&flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
    ASSERT_EQ(store.Mount(), 0);
    ASSERT_EQ(store.RecoveryCheck(true), 0);
  }
};

std::string Bytes(std::mt19937& random, size_t size) {
  std::string bytes(size, '\0');
  for (char& byte : bytes)
    byte = static_cast<char>(random() % 256);
  return bytes;
}

TEST(FlashStoreModel, RandomOperationsAgreeWithAPlainModel) {
  Store s;
  ASSERT_EQ(s.store.AttachDriver(&s.flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
  ASSERT_EQ(s.store.Format(), 0);
  // The fixed seed makes each run perform the same operations, so a failure can be repeated.
  std::mt19937 random(39);
  std::map<unsigned long, std::string> model;
  for (int step = 0; step < 600; ++step) {
    bool group = random() % 8 == 0;
    // Taken before the lock, this copy is what the model returns to if the group is aborted.
    std::map<unsigned long, std::string> saved = model;
    if (group) s.store.LockStore();
    int count = group ? 1 + static_cast<int>(random() % 5) : 1;
    for (int i = 0; i < count; ++i) {
      // With no objects left, creation is the only possible operation, and the iterator below is
      // not used.
      unsigned op = model.empty() ? 0 : random() % 6;
      auto it = model.begin();
      if (!model.empty()) std::advance(it, random() % model.size());
      if (op == 0) {
        size_t size = random() % 300;
        bool withData = random() % 2 == 0;
        std::string data = withData ? Bytes(random, size) : std::string(size, '\xFF');
        unsigned long id = 0;
        ASSERT_EQ(s.store.NewObject(withData ? data.data() : nullptr, static_cast<long>(size), &id), 0);
        // A new id must not be that of an object still alive.
        ASSERT_EQ(model.count(id), 0u);
        model[id] = data;
      } else if (op == 1) {
        std::string& data = it->second;
        // An empty object has no offset to choose, and a remainder by zero is undefined.
        if (data.empty()) continue;
        size_t offset = random() % data.size();
        // The length runs from 0 to whatever is left after the offset. In a 10-byte object at
        // offset 7 that is 0 to 3, so writes ending exactly at the object's end occur too.
        std::string bytes = Bytes(random, random() % (data.size() - offset + 1));
        ASSERT_EQ(s.store.Write(it->first, static_cast<long>(offset), bytes.data(),
                                static_cast<long>(bytes.size())),
                  0);
        data.replace(offset, bytes.size(), bytes);
      } else if (op == 2) {
        size_t size = random() % 300;
        ASSERT_EQ(s.store.SetObjectSize(it->first, static_cast<long>(size)), 0);
        it->second.resize(size, '\xFF');
      } else if (op == 3) {
        std::string data = Bytes(random, random() % 200);
        ASSERT_EQ(s.store.ReplaceObject(it->first, data.data(), static_cast<long>(data.size())), 0);
        it->second = data;
      } else if (op == 4) {
        ASSERT_EQ(s.store.DeleteObject(it->first), 0);
        model.erase(it);
      } else {
        // Asks for two bytes more than the object has. The read must report the overrun and still
        // deliver the bytes that exist: a 5-byte object fills the first 5 of 7.
        std::string back(it->second.size() + 2, '\0');
        EXPECT_EQ(s.store.Read(it->first, 0, back.data(), static_cast<long>(back.size())),
                  kStoreErrOutOfObject);
        EXPECT_EQ(back.substr(0, it->second.size()), it->second);
      }
    }
    if (group) {
      if (random() % 3 == 0) {
        ASSERT_EQ(s.store.Abort(), 0);
        model = saved;
      } else {
        ASSERT_EQ(s.store.UnlockStore(), 0);
      }
    }
    // Groups have ended by this point, so a remount never falls inside an open transaction.
    if (step % 100 == 99) {
      s.Attach();
      ExpectModel(s.store, model);
    }
  }
  s.Attach();
  ExpectModel(s.store, model);
}

TEST(FlashStoreModel, SizesAndRangesThatAreRefused) {
  Store s;
  ASSERT_EQ(s.store.AttachDriver(&s.flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
  ASSERT_EQ(s.store.Format(), 0);
  unsigned long id = 0;
  // 65536 is one more than the largest size, 65535.
  EXPECT_EQ(s.store.NewObject(65536, &id), kStoreErrObjectTooLarge);
  EXPECT_EQ(s.store.NewObject(-1, &id), kStoreErrObjectTooLarge);
  ASSERT_EQ(s.store.NewObject("abcd", 4, &id), 0);
  EXPECT_EQ(s.store.SetObjectSize(id, 65536), kStoreErrObjectTooLarge);
  EXPECT_EQ(s.store.SetObjectSize(id, -5), kStoreErrObjectTooLarge);
  // The size has to be refused before the data is read, because the literal is far shorter than
  // 70000 bytes.
  EXPECT_EQ(s.store.ReplaceObject(id, "x", 70000), kStoreErrObjectTooLarge);
  EXPECT_EQ(s.store.Write(id, -1, "x", 1), kStoreErrOutOfObject);
  EXPECT_EQ(s.store.Write(id, 0, "x", -1), kStoreErrOutOfObject);
  EXPECT_EQ(s.store.Write(id, 3, "xy", 2), kStoreErrOutOfObject);
  char back[4];
  EXPECT_EQ(s.store.Read(id, -1, back, 1), kStoreErrOutOfObject);
  EXPECT_EQ(s.store.Read(id, 0, back, -1), kStoreErrOutOfObject);
  EXPECT_EQ(s.store.DeleteObject(0x123), kStoreErrObjectDeleted);
  // Deleting this id counts as success, unlike deleting the unknown 0x123 above.
  EXPECT_EQ(s.store.DeleteObject(0xFFFFFFFF), 0);
  EXPECT_EQ(s.store.Read(0, 0, back, 1), kStoreErrNoSuchObject);
  long size = 0;
  // After all the refused calls the object must still have its 4 bytes.
  ASSERT_EQ(s.store.GetObjectSize(id, &size), 0);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(s.store.MaxObjectSize(), 65535);
}

}  // namespace

namespace {

// More changed ids than the tracker holds: the commit visits the whole store, and an abort of as many
// undoes them all.
TEST(FlashStoreModel, ATrackerThatOverflowsCommitsTheWholeStore) {
  Store s;
  ASSERT_EQ(s.store.AttachDriver(&s.flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
  ASSERT_EQ(s.store.Format(), 0);
  std::map<unsigned long, std::string> model;
  s.store.LockStore();
  for (int i = 0; i < 150; ++i) {
    unsigned long id = 0;
    std::string data = std::to_string(i);
    ASSERT_EQ(s.store.NewObject(data.data(), static_cast<long>(data.size()), &id), 0);
    model[id] = data;
  }
  // Makes sure 150 creations really overflow the tracker; otherwise the commit below would not
  // take the path meant here.
  EXPECT_TRUE(s.store.Tracker().Overflowed());
  ASSERT_EQ(s.store.UnlockStore(), 0);
  EXPECT_FALSE(s.store.InTransaction());
  s.Attach();
  ExpectModel(s.store, model);
  for (const auto& [id, data] : model) {
    TObjRef ref;
    ASSERT_EQ(s.store.Lookup(static_cast<uint32_t>(id), kStateVisible, ref), 0);
    // Being readable is not enough: each object must also have reached the committed state.
    EXPECT_EQ(ref.State(), kStateCommitted);
  }
  s.store.LockStore();
  // The model is left unchanged on purpose, since the abort must undo all 150 writes.
  for (const auto& [id, data] : model)
    ASSERT_EQ(s.store.Write(id, 0, "#", 1), 0);
  ASSERT_EQ(s.store.Abort(), 0);
  s.Attach();
  ExpectModel(s.store, model);
}

}  // namespace

}  // namespace flash_store_model_test
