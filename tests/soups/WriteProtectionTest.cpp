// Write protection: a ROM store, a failing read-only test and a read-only store, tested in that order.
#include "soups/EntrySizes.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace {

// A host store whose answers about protection come from fields the test sets. IsReadOnly fills in
// the flag even when it returns an error, so a case can combine a failing test with a flag that
// says read-only.
class TProtectedStore : public THostStore {
 public:
  static const TClassInfo kClassInfo;
  bool IsROM() override { return fROM; }
  long IsReadOnly(unsigned char* readOnly) override {
    *readOnly = fReadOnly;
    return fReadOnlyError;
  }
  bool fROM = false;
  bool fReadOnly = false;
  long fReadOnlyError = 0;
};

inline constinit const TClassInfo TProtectedStore::kClassInfo =
    MakeClassInfo<TProtectedStore>("TProtectedStore", "TStore");

struct ProtectedStoreDeleter {
  // The store comes from NewProtocolFrom, so it is given back through Delete and not by a plain
  // delete expression.
  void operator()(TProtectedStore* store) const { static_cast<TStore*>(store)->Delete(); }
};

TEST_F(SoupLayerTest, ROMStoresThenFailingTestsThenReadOnlyStoresAreRefused) {
  std::unique_ptr<TProtectedStore, ProtectedStoreDeleter> store(
      NewProtocolFrom<TProtectedStore>(TProtectedStore::kClassInfo));
  store->Init(nullptr, 1024 * 1024, 0, 0, kStoreInitStoreDriver, nullptr);
  store->Format();
  struct Case {
    bool rom;
    long readOnlyError;
    bool readOnly;
    long error;
    bool writable;
  } cases[] = {
      {true, -10601, true, kSoupErrROMStore, false},
      {false, -10601, true, -10601, true},
      {false, 0, true, -10605, false},
      {false, 0, false, 0, true},
  };
  for (const Case& c : cases) {
    store->fROM = c.rom;
    store->fReadOnlyError = c.readOnlyError;
    store->fReadOnly = c.readOnly;
    CaughtError caught = CatchError([&] { CheckWriteProtect(store.get()); });
    EXPECT_EQ(caught.thrown ? caught.error : 0, c.error);
    if (caught.thrown) {
      EXPECT_EQ(caught.name, "evt.ex.fr.store");
    }
    EXPECT_EQ(StoreWritable(store.get()), c.writable);
  }
  // An empty read-only store cannot be formatted, so it is not mounted.
  store->fReadOnly = true;
  CaughtError caught = CatchError([&] { RegisterTStore(store.get()); });
  EXPECT_EQ(caught.error, -10605);
  EXPECT_EQ(ToObject(store.get()), NILREF);
  // The one store left is the fixture's own.
  EXPECT_EQ(Length(GetStores()), 1);
}

}  // namespace
