// Mounting the internal store as a booted system does, with the class registry: the store file is a
// host flash file carrying the flash store, mounted through the store manager. Each boot runs in a
// child process of its own (the kernel test host); what it wrote to standard error comes back.
#include <gtest/gtest.h>

#include <string>

#include "interpreter/ObjectStartup.h"
#include "kernel/NameServer.h"
#include "objects/HostByteOrder.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "soups/StoreFrames.h"
#include "stores/MuxStore.h"
#include "stores/StoreManager.h"
#include "stores/flash/FlashStore.h"
#include "stores/flash/FlashStoreLayout.h"
#include "stores/flash/HostFlash.h"
#include "stores/flash/InternalFlash.h"
#include "stores/setup/StoreSetup.h"
#include "tests/stores/StoreTestSupport.h"
#include "tests/support/TaskBodies.h"

namespace {

// Starts the object system (without the ROM's objects) and mounts the stores over `path`.
void Mount(const std::string& path) {
  gObjectHeapSize = 512 * 1024;
  InitObjects();
  HostSetStoreFile(path.c_str());
  HostMountStores();
}

// Writes `count` objects of `size` bytes, each byte its object's index; traces each id.
void WriteObjects(int count, long size) {
  for (int k = 0; k < count; ++k) {
    std::string data(static_cast<size_t>(size), static_cast<char>('a' + k));
    unsigned long id = 0;
    EXPECT_EQ(GetInternalStore()->NewObject(data.data(), size, &id), 0);
    KernelTrace("object %lu", id);
  }
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(FlashMount, ANewFlashIsMadeReportedAndRestoredAtTheNextBoot) {
  ScratchDirectory directory;
  std::string path = directory.File("flash");
  KernelWorldResult first = RunBootedTest([&] {
    Mount(path);
    ASSERT_NE(gInRAMStore, nullptr);
    EXPECT_EQ(GetInternalStore(), gMuxInRAMStore);
    EXPECT_FALSE(HostStoreWasRestored());
    EXPECT_STREQ(GetInternalStore()->StoreKind(), "Internal");
    EXPECT_EQ(Length(GetStores()), 1);
    EXPECT_TRUE(HostFlashBinariesBigEndian());
    EXPECT_EQ(InternalStoreInfo(0), gInternalFlashStoreSize);
    EXPECT_EQ(InternalStoreInfo(3), 17825792u);
    EXPECT_EQ(InternalStoreInfo(1), 0u);
    // The store manager runs and the locked store is known by name.
    TUNameServer names;
    unsigned long value = 0, spec = 0;
    EXPECT_EQ(names.Lookup("InRAMStore", "TStore", &value, &spec), 0);
    EXPECT_EQ(value, reinterpret_cast<unsigned long>(gMuxInRAMStore));
    EXPECT_EQ(names.Lookup("pssm", "TUPort", &value, &spec), 0);
    EXPECT_NE(gPSSStoreInfoProc, nullptr);
    EXPECT_NE(gPSSCardSlotStoresProc, nullptr);
    WriteObjects(3, 20);
  });
  ASSERT_TRUE(WorldPassed(first));
  EXPECT_TRUE(Contains(first.errors, "[host] " + path + ": a new 4 MB sparse flash\n")) << first.errors;
  std::vector<std::string> objects;
  for (const std::string& line : first.trace)
    if (line.rfind("object ", 0) == 0) objects.push_back(line);
  ASSERT_EQ(objects.size(), 3u);

  KernelWorldResult second = RunBootedTest([&] {
    Mount(path);
    ASSERT_NE(gInRAMStore, nullptr);
    EXPECT_TRUE(HostStoreWasRestored());
    for (int k = 0; k < 3; ++k) {
      unsigned long id = std::stoul(objects[static_cast<size_t>(k)].substr(7));
      char data[20] = {};
      EXPECT_EQ(GetInternalStore()->Read(id, 0, data, 20), 0);
      EXPECT_EQ(std::string(data, 20), std::string(20, static_cast<char>('a' + k)));
    }
  });
  EXPECT_TRUE(WorldPassed(second));
  EXPECT_FALSE(Contains(second.errors, "a new")) << second.errors;
}

// The byte-order mark of a sparse flash file: set at each boot unless stores keep binaries in host order
// (VELTOR_OLD_BYTE_ORDER, read once per process: ctest runs this test a second time with it set), when
// it stays clear, boot after boot.
TEST(FlashMount, TheByteOrderMarkIsSetUnlessBinariesKeepTheHostOrder) {
  ScratchDirectory directory;
  std::string path = directory.File("flash");
  const bool old = HostWriteOldByteOrder();
  for (int boot = 0; boot < 2; ++boot) {
    KernelWorldResult result = RunBootedTest([&] {
      Mount(path);
      ASSERT_NE(gInRAMStore, nullptr);
      EXPECT_EQ(HostStoreWasRestored(), boot == 1);
      EXPECT_EQ(HostFlashBinariesBigEndian(), !old);
    });
    EXPECT_TRUE(WorldPassed(result)) << "boot " << boot;
    std::string bytes = ReadWholeFile(path);
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ((bytes[43] & 1) != 0, !old) << "boot " << boot;  // the flags word at 40, big-endian
  }
}

TEST(FlashMount, AFlatFlashOfTheSizeAskedIsMade) {
  ScratchDirectory directory;
  std::string path = directory.File("flash");
  KernelWorldResult result = RunBootedTest([&] {
    HostSetNewFlash(8388608, true);
    Mount(path);
    EXPECT_NE(gInRAMStore, nullptr);
  });
  EXPECT_TRUE(WorldPassed(result));
  EXPECT_TRUE(Contains(result.errors, "[host] " + path + ": a new 8 MB flat flash\n")) << result.errors;
  EXPECT_EQ(ReadWholeFile(path).size(), 8388608u);
}

TEST(FlashMount, AThreeMegabyteFlashIsRefusedAndTheStoreKeptInMemory) {
  ScratchDirectory directory;
  std::string path = directory.File("flash");
  KernelWorldResult result = RunBootedTest([&] {
    HostSetNewFlash(3145728, false);
    Mount(path);
    EXPECT_EQ(gInRAMStore, nullptr);
    ASSERT_NE(GetInternalStore(), nullptr);
    EXPECT_STREQ(GetInternalStore()->ClassInfo()->ImplementationName(), "THostStore");
    // As the flash store would, the store kept in memory holds large objects (packages received).
    EXPECT_NE(GetInternalStore()->ClassInfo()->GetCapability("LOBJ"), nullptr);
    EXPECT_FALSE(HostStoreWasRestored());
    EXPECT_EQ(Length(GetStores()), 1);
    // The manager runs all the same, for the cards.
    TUNameServer names;
    unsigned long value = 0, spec = 0;
    EXPECT_EQ(names.Lookup("pssm", "TUPort", &value, &spec), 0);
  });
  EXPECT_TRUE(WorldPassed(result));
  EXPECT_TRUE(
      Contains(result.errors, "[host] " + path +
                                  " is not a flash file (a sparse image, or a flat one of 4 MB times a "
                                  "power of two up to 128 MB): the store is kept in memory\n"))
      << result.errors;
  EXPECT_FALSE(FileExists(path));
}

TEST(FlashMount, ADamagedFlashFileIsLeftByteForByteAsItWas) {
  ScratchDirectory directory;
  std::string path = directory.File("flash");
  KernelWorldResult first = RunBootedTest([&] {
    Mount(path);
    ASSERT_NE(gInRAMStore, nullptr);
    // Enough objects to fill three of the internal flash's 128 KB blocks.
    WriteObjects(7, 50000);
    // Logical block 1 loses its block entry: block 2 is then in use after an unused block.
    auto* store = static_cast<TFlashStore*>(gInRAMStore);
    unsigned long at = 0;
    bool zapped = false;
    while (!zapped && store->NextLogEntry(at, at, kFlashBlockEntry) == 0) {
      uint32_t words[kFlashBlockEntrySize / 4];
      ASSERT_EQ(store->ReadWords(at, words, kFlashBlockEntrySize / 4), 0);
      if (words[kLogBlockLogical] != store->BlockSize()) continue;
      ASSERT_EQ(store->ZapLogEntry(at), 0);
      zapped = true;
    }
    EXPECT_TRUE(zapped);
  });
  ASSERT_TRUE(WorldPassed(first));
  std::string before = ReadWholeFile(path);
  KernelWorldResult second = RunBootedTest([&] {
    Mount(path);
    EXPECT_EQ(gInRAMStore, nullptr);
    ASSERT_NE(GetInternalStore(), nullptr);
    EXPECT_STREQ(GetInternalStore()->ClassInfo()->ImplementationName(), "THostStore");
  });
  EXPECT_TRUE(WorldPassed(second));
  EXPECT_TRUE(Contains(second.errors, "[host] the internal flash would not mount (-10615)\n"))
      << second.errors;
  EXPECT_TRUE(ReadWholeFile(path) == before);
}

long Instances(const TClassInfo& record) {
  return static_cast<long>(
      ProtocolRegistryRequest(kRegistryGetInstanceCount, reinterpret_cast<intptr_t>(&record)));
}

// The manager's start-up refused early (no internal flash) leaves no store behind.
TEST(FlashMount, AStartWithoutInternalFlashLeavesNoStores) {
  KernelWorldResult result = RunBootedTest([] {
    gInternalFlashStoreSize = 0;
    EXPECT_EQ(InitPSSManager(0, 0), -10005);
    EXPECT_EQ(Instances(TMuxStore::kClassInfo), 0);
    EXPECT_EQ(Instances(TFlashStore::kClassInfo), 0);
    EXPECT_EQ(gInRAMStore, nullptr);
    EXPECT_EQ(gPSSManager, nullptr);
  });
  EXPECT_TRUE(WorldPassed(result));
}

}  // namespace
