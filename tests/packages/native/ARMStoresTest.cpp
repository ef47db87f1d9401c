// ARM-coded stores: a small RAM store written in ARM code (arm-ram-store.s) loaded as a protocol
// part and used by host code through its `TStoreARM` proxy; the store glue that ARM code calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "packages/native/ARMAddressSpace.h"
#include "packages/native/ARMProtocols.h"
#include "packages/native/ARMStores.h"
#include "stores/StoreErrors.h"
#include "stores/StoreManagerHooks.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/packages/native/GlueTestFixture.h"

namespace arm_stores_test {

using glue_test_fixture::GlueFixture;

std::vector<unsigned char> ReadProgram() {
  std::vector<unsigned char> bytes;
#ifdef VELTOR_ARM_STORE_PROGRAM
  if (std::FILE* file = std::fopen(VELTOR_ARM_STORE_PROGRAM, "rb")) {
    unsigned char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
      bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
  }
#endif
  return bytes;
}

// The class of the RAM store, loaded once for the process (loaded parts stay).
const TClassInfo* RamStoreClass() {
  static const TClassInfo* record = [] {
    std::vector<unsigned char> bytes = ReadProgram();
    if (bytes.empty()) return static_cast<const TClassInfo*>(nullptr);
    testing::internal::CaptureStderr();
    const TClassInfo* loaded = LoadARMProtocolPart(bytes.data(), bytes.size(), nullptr, 0);
    testing::internal::GetCapturedStderr();
    return loaded;
  }();
  return record;
}

class ARMStoresTest : public GlueFixture<ObjectSystemTest> {
 protected:
  void SetUp() override {
    GlueFixture<ObjectSystemTest>::SetUp();
    InitObjects();
    InstallARMProtocols();
    InstallARMStores();
    InstallARMPSSManager();
    MakeWorld();
  }
  void TearDown() override {
    if (fStore != nullptr) fStore->Delete();
    DropWorld();
    GlueFixture<ObjectSystemTest>::TearDown();
  }
  // A new RAM store, or null (and the test skipped) without the cross tools.
  TStore* NewStore() {
    const TClassInfo* record = RamStoreClass();
    if (record == nullptr) return nullptr;
    fStore = static_cast<TStore*>(record->New());
    return fStore;
  }

  TStore* fStore = nullptr;
};

#define NEED_STORE(store)                                                            \
  TStore* store = NewStore();                                                        \
  if (RamStoreClass() == nullptr) GTEST_SKIP() << "the ARM cross tools are missing"; \
  ASSERT_NE(store, nullptr)

TEST_F(ARMStoresTest, TheRamStoreIsAStoreWhoseObjectsAreWrittenReadResizedAndDeleted) {
  NEED_STORE(store);
  EXPECT_NE(dynamic_cast<TStoreARM*>(store), nullptr);
  EXPECT_GE(SizeStoreARM(), kARMStoreProxySize);
  EXPECT_STREQ(store->StoreKind(), "ARM RAM store");
  EXPECT_EQ(store->Init(nullptr, 0, 0, 0, 0, nullptr), 0);
  unsigned char flag = 7;
  EXPECT_EQ(store->IsReadOnly(&flag), 0);
  EXPECT_EQ(flag, 0);

  unsigned long id = 0;
  ASSERT_EQ(store->NewObject(5, &id), 0);
  EXPECT_EQ(id, 1u);
  unsigned long root = 0;
  EXPECT_EQ(store->GetRootId(&root), 0);
  EXPECT_EQ(root, id);
  char text[] = "hello";
  EXPECT_EQ(store->Write(id, 0, text, 5), 0);
  char back[8] = {};
  EXPECT_EQ(store->Read(id, 1, back, 4), 0);
  EXPECT_STREQ(back, "ello");
  // The object's bytes are reached in place.
  auto* bytes = static_cast<const char*>(store->Address(id));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::memcmp(bytes, "hello", 5), 0);

  // Growing keeps the bytes and clears the new ones; shrinking cuts them.
  EXPECT_EQ(store->SetObjectSize(id, 9), 0);
  long size = 0;
  EXPECT_EQ(store->GetObjectSize(id, &size), 0);
  EXPECT_EQ(size, 9);
  char grown[9];
  EXPECT_EQ(store->Read(id, 0, grown, 9), 0);
  EXPECT_EQ(std::memcmp(grown, "hello\0\0\0\0", 9), 0);
  EXPECT_EQ(store->SetObjectSize(id, 2), 0);
  EXPECT_EQ(store->Read(id, 0, back, 3), kStoreErrOutOfObject);

  // An object made with its data; the store's sizes count both.
  char data[] = "abcdefgh";
  unsigned long second = 0;
  ASSERT_EQ(store->NewObject(data, 8, &second), 0);
  EXPECT_EQ(second, 2u);
  EXPECT_EQ(store->Read(second, 4, back, 4), 0);
  EXPECT_EQ(std::memcmp(back, "efgh", 4), 0);
  long total = 0, used = 0;
  EXPECT_EQ(store->GetStoreSizes(&total, &used), 0);
  EXPECT_EQ(total, 0x10000);
  EXPECT_EQ(used, 10);
  // Null out-parameters still lend their blocks.
  EXPECT_EQ(store->GetStoreSizes(nullptr, nullptr), 0);
  EXPECT_EQ(store->GetObjectSize(second, nullptr), 0);

  EXPECT_TRUE(store->OwnsObject(second));
  EXPECT_EQ(store->DeleteObject(second), 0);
  EXPECT_FALSE(store->OwnsObject(second));
  EXPECT_EQ(store->Address(second), nullptr);
}

TEST_F(ARMStoresTest, ACardStoreIsInitialisedWithATemporaryStoreInformationRecord) {
  NEED_STORE(store);
  SPSSStoreInfo info;
  info.socket = 0x100000001ULL;  // words carry the low 32 bits
  info.storeType = 3;
  EXPECT_EQ(store->Init(nullptr, 64, 0, 1, kStoreInitCardStore, &info), 1);
  // Only a card store's context is such a record.
  EXPECT_EQ(store->Init(nullptr, 64, 0, 1, 0, &info), 0);
  // The flash driver does not cross.
  info.description = 0x1234;
  testing::internal::CaptureStderr();
  EXPECT_EQ(store->Init(nullptr, 64, 0, 1, kStoreInitCardStore, &info), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[armstore] a PSS info's flash handed to ARM code (NOT YET)\n");
}

TEST_F(ARMStoresTest, ErrorsComeBackSignExtended) {
  NEED_STORE(store);
  unsigned long id = 0;
  ASSERT_EQ(store->NewObject(4, &id), 0);
  char buffer[8] = {};
  struct Case {
    unsigned long id;
    long offset, length, expected;
  };
  const Case cases[] = {
      {id, 0, 4, 0},
      {id, 0, 0, 0},  // nothing lent, nothing read
      {id, 1, 4, kStoreErrOutOfObject},
      {id, -1, 2, kStoreErrOutOfObject},
      {0, 0, 1, kStoreErrNoSuchObject},
      {99, 0, 1, kStoreErrNoSuchObject},
      {0x100000001UL, 0, 1, 0},  // ids are 32-bit words: the high half is not carried
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store->Read(c.id, c.offset, buffer, c.length), c.expected) << c.id << " " << c.offset;
    EXPECT_EQ(store->Write(c.id, c.offset, buffer, c.length), c.expected) << c.id << " " << c.offset;
  }
  long size = -1;
  EXPECT_EQ(store->GetObjectSize(42, &size), kStoreErrNoSuchObject);
  EXPECT_EQ(store->DeleteObject(42), kStoreErrNoSuchObject);
  // A hundred and twenty-eight objects fill it.
  unsigned long more = 0;
  for (int k = 1; k < 128; ++k)
    ASSERT_EQ(store->NewObject(1, &more), 0) << k;
  EXPECT_EQ(store->NewObject(1, &more), kStoreErrFull);
}

TEST_F(ARMStoresTest, AnObjectOfTheTransactionIsAbortedSeparately) {
  NEED_STORE(store);
  unsigned long kept = 0, dropped = 0;
  ASSERT_EQ(store->NewObject(3, &kept), 0);
  ASSERT_EQ(store->NewWithinTransaction(3 | static_cast<long>(kStoreReserveFlag), &dropped), 0);
  EXPECT_NE(dropped, kept);
  long size = 0;
  EXPECT_EQ(store->GetObjectSize(dropped, &size), 0);
  EXPECT_EQ(size, 3);  // the reserve flag is masked off
  EXPECT_EQ(store->SeparatelyAbort(dropped), 0);
  EXPECT_FALSE(store->OwnsObject(dropped));
  EXPECT_TRUE(store->OwnsObject(kept));
}

TEST_F(ARMStoresTest, HostStoresAndProxiesCrossAsInstancesAndMirrors) {
  NEED_STORE(store);
  unsigned int instance = ARMInstanceOf(store);
  ASSERT_NE(instance, 0u);
  EXPECT_EQ(ARMStoreWord(store), instance);
  EXPECT_EQ(HostStoreOf(instance), store);
  EXPECT_EQ(ARMStoreWord(nullptr), 0u);
  EXPECT_EQ(HostStoreOf(0), nullptr);
  // A host store goes as a 'stor' mirror, the same each time, and comes back as itself.
  auto* host = reinterpret_cast<TStore*>(&fWorld);
  unsigned int mirror = ARMStoreWord(host);
  EXPECT_NE(mirror, 0u);
  EXPECT_EQ(ARMStoreWord(host), mirror);
  EXPECT_EQ(HostStoreOf(mirror), host);
  ARMForgetMirror(host);
  EXPECT_EQ(HostStoreOf(mirror), nullptr);
  EXPECT_EQ(HostStoreOf(0x12345678), nullptr);
}

TEST_F(ARMStoresTest, TheGlueRefusesWhatIsNoStore) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(Call("ToObject of a store", {0x12345678}), 0u);
  EXPECT_EQ(Call("TStore SetStore", {0x12345678, 0, 5}), 0u);
  std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines,
            "[armstore] ToObject(12345678): not a store the host can stand in for (NOT YET)\n"
            "[armstore] SetStore on 12345678: no store (NOT YET)\n");
  // No store of an unknown name, nor of an unreadable one.
  unsigned int name = ARMCString("TNoSuchStore");
  EXPECT_EQ(Call("TStore New", {name}), 0u);
  ARMFree(name);
  EXPECT_EQ(Call("TStore New", {0}), 0u);
  // No card waits to be reinserted: the record is left alone.
  unsigned int record = ARMAlloc(20, true);
  ASSERT_TRUE(ARMWrite32(record, 0xAAAAAAAA));
  EXPECT_EQ(Call("GetCardReinsertionInfo", {record}), 0u);
  unsigned int word = 0;
  EXPECT_TRUE(ARMRead32(record, &word));
  EXPECT_EQ(word, 0xAAAAAAAAu);
  ARMFree(record);
}

TEST_F(ARMStoresTest, AStoreWithNoFrameGivesNil) {
  NEED_STORE(store);
  // Neither a null store nor an unmounted one has a store frame.
  unsigned int nil = Call("ToObject of a store", {0});
  EXPECT_EQ(fCPU->regs[0], nil);
  EXPECT_EQ(Call("ToObject of a store", {ARMInstanceOf(store)}), nil);
}

TEST_F(ARMStoresTest, SetStoreReachesTheProxyFromARMCode) {
  NEED_STORE(store);
  // The RAM store answers 0 to SetStore; the glue hands back its answer.
  EXPECT_EQ(Call("TStore SetStore", {ARMInstanceOf(store), 0, 1}), 0u);
}

}  // namespace arm_stores_test
