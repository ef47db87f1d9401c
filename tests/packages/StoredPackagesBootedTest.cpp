// Packages kept in stores with the package manager running: a stored package made available from its
// store and made unavailable again, backed up by its package id, stored and installed in one step,
// a package named "Patch" loaded instead of stored, and the packages that a store's package directory
// names made available and unavailable together. Also the soup layer started in the booted world: the
// frames its stores and soups are made from come from the ROM's objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "interpreter/Functions.h"
#include "kernel/Boot.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMConstants.h"
#include "objects/ROMMagicPointerIndices.h"
#include "packages/PackageClient.h"
#include "packages/PackageErrors.h"
#include "packages/StoreDecompressors.h"
#include "packages/StorePackageNatives.h"
#include "packages/StoredPackages.h"
#include "soups/compression/CallbackCompressor.h"
#include "soups/compression/Compression.h"
#include "soups/large-objects/LargeObjectMapping.h"
#include "soups/large-objects/LargeObjectStreams.h"
#include "soups/large-objects/PackageHooks.h"
#include "stores/BigEndian.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/packages/PackageBuilder.h"
#include "tests/packages/PackageHookScope.h"
#include "tests/soups/SoupLayerTestSupport.h"
#include "tests/soups/large-objects/LargeObjectStoreFixture.h"
#include "tests/stores/StoreTestSupport.h"
#include "tests/support/TaskBodies.h"

namespace stored_packages_booted_test {

class TBackupPipe : public CPipe {
 public:
  long ReadSeek(long, int) override { return 0; }
  long ReadPosition() const override { return 0; }
  long WriteSeek(long, int) override { return 0; }
  long WritePosition() const override { return static_cast<long>(fBytes.size()); }
  void ReadChunk(void*, long& n, unsigned char& eof) override {
    n = 0;
    eof = 1;
  }
  void WriteChunk(const void* p, long n, unsigned char) override {
    fBytes.append(static_cast<const char*>(p), static_cast<size_t>(n));
  }
  void FlushRead() override {}
  void FlushWrite() override {}
  void Reset() override {}
  void Overflow() override {}
  void Underflow(long, unsigned char&) override {}
  std::string fBytes;
};

std::vector<uint8_t> RawPackage(const std::u16string& name, size_t size) {
  TestPackage package;
  package.name = name;
  TestPart part;
  part.flags = 2;
  part.type = TestCode("data");
  for (size_t k = 0; k < size; ++k)
    part.data.push_back(static_cast<uint8_t>(k * 5 + 3));
  package.parts = {part};
  return BuildPackage(package).bytes;
}

std::vector<std::string> Listed() {
  std::vector<std::string> out;
  TPMIterator iterator;
  if (iterator.Init() != 0) return out;
  for (; iterator.More(); iterator.NextPackage())
    out.push_back(std::string(iterator.fName, iterator.fName + Ustrlen(iterator.fName)));
  iterator.Done();
  return out;
}

// The object system started, for the binary that a patch is loaded into.
class StoredPackagesBootedTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
  }
};

TEST_F(StoredPackagesBootedTest, AStoredPackageIsMadeAvailableBackedUpAndMadeUnavailable) {
  PackageHookScope hooks;
  KernelWorldResult result = RunBootedTest([] {
    InitializeCompression();
    InitializeStorePackageDecompressors();
    HostStorePtr store = MakeHostStore();
    store->Format();
    std::vector<uint8_t> image = RawPackage(u"kept:TEST", 3000);
    TChunkPipe pipe(image, {800});
    unsigned long root = 0;
    ASSERT_EQ(StorePackage(&pipe, store.get(), nullptr, &root), 0);
    unsigned long id = 0;
    unsigned char dispatchOnly = 9;
    unsigned char restart = 9;
    ASSERT_EQ(PackageAvailable(store.get(), root, &id, &dispatchOnly, &restart), 0);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(dispatchOnly, 0);
    EXPECT_EQ(Listed(), std::vector<std::string>{"kept:TEST"});
    TStore* where = nullptr;
    unsigned long whereRoot = 0;
    EXPECT_EQ(IdToStore(id, &where, &whereRoot), 0);
    EXPECT_EQ(where, store.get());
    EXPECT_EQ(whereRoot, root);
    // The backup by package id gives back the image, with the time it was stored.
    TBackupPipe backup;
    EXPECT_EQ(BackupPackage(&backup, id), 0);
    ASSERT_EQ(backup.fBytes.size(), image.size());
    std::string bytes(image.begin(), image.end());
    EXPECT_EQ(backup.fBytes.substr(40), bytes.substr(40));
    EXPECT_EQ(PackageUnavailable(id), 0);
    EXPECT_EQ(Listed(), std::vector<std::string>{});
  });
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(result.failures, std::vector<std::string>{});
}

TEST_F(StoredPackagesBootedTest, NewPackageStoresAndInstallsAndAPatchIsLoadedInstead) {
  PackageHookScope hooks;
  KernelWorldResult result = RunBootedTest([] {
    InitializeCompression();
    InitializeStorePackageDecompressors();
    HostStorePtr store = MakeHostStore();
    store->Format();
    TCallbackCompressor* compressor = TCallbackCompressor::New("TLZCallbackCompressor");
    ASSERT_NE(compressor, nullptr);
    compressor->Init(nullptr);
    std::vector<uint8_t> image = RawPackage(u"new:TEST", 5000);
    TChunkPipe pipe(image, {1000});
    unsigned long root = 0;
    store->NewWithinTransaction(0, &root);
    unsigned long id = 0;
    EXPECT_EQ(NewPackage(&pipe, store.get(), root, &id, "TLZStoreDecompressor", nullptr, 0, compressor), 0);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(Listed(), std::vector<std::string>{"new:TEST"});
    // The installed package stays mapped where the manager knows it.
    unsigned long address = 0;
    ASSERT_EQ(IdToVAddr(id, &address), 0);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(static_cast<uintptr_t>(address)), "package1", 8), 0);

    // A patch is loaded from the binary it is read into, and stored nowhere: the package store
    // answers 1 and gives its root object back.
    std::vector<uint8_t> patch = RawPackage(u"Patch", 700);
    TChunkPipe patchPipe(patch, {300});
    unsigned long patchRoot = 0;
    const char* name = "TLZStoreDecompressor";
    TLOPackageStore packageStore;
    EXPECT_EQ(packageStore.Create(&patchRoot, store.get(), &patchPipe, 0, 1, const_cast<char*>(name), nullptr,
                                  0, nullptr),
              kAllocatedPatch);
    long size = 0;
    EXPECT_NE(store->GetObjectSize(patchRoot, &size), 0);
    std::vector<std::string> listed = Listed();
    EXPECT_EQ(listed.size(), 2u);
    compressor->Delete();
  });
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(result.failures, std::vector<std::string>{});
}

}  // namespace stored_packages_booted_test

namespace stored_packages_booted_test {

// RegisterNewPackage as the ROM has it: installs the package when asked to activate it.
Ref RegisterByInstalling(const RefVar&, const RefVar& package, const RefVar&, const RefVar& activate) {
  if (NOTNIL(activate.Get())) FInstallPackage(RefVar(), package);
  return package.Get();
}

long ActivePackages() {
  RefVar vars(gVarFrame);
  RefVar list(GetSlot(vars, "ActivePackageList"));
  return IsArray(list) ? Length(list) : 0;
}

class StoredPackageObjectsBootedTest : public LargeObjectStoreFixture {};

TEST_F(StoredPackageObjectsBootedTest, APackageObjectIsInstalledAndDeinstalled) {
  PackageHookScope hooks;
  KernelWorldResult result = RunBootedTest([&] {
    InitializeCompression();
    InitializeStorePackageDecompressors();
    RefVar functions(gFunctionFrame);
    SetFrameSlot(functions, RefVar(Intern("RegisterNewPackage")),
                 RefVar(MakeCFunction(RegisterByInstalling, 3, "installs when asked to")));
    std::vector<uint8_t> image = RawPackage(u"object:TEST", 2000);
    RefVar binary(ToObject(RefVar(Intern("binary")), image.data(), static_cast<long>(image.size())));
    RefVar package(FSuckPackageFromBinary(LOFrame(), binary, RefVar()));
    ASSERT_TRUE(IsLargeBinary(package));
    EXPECT_EQ(Listed(), std::vector<std::string>{"object:TEST"});
    EXPECT_EQ(ActivePackages(), 1);
    RefVar id(FObjectPid(RefVar(), package));
    ASSERT_TRUE(ISINT(id.Get()));
    EXPECT_EQ(FPidToPkgRef(RefVar(), id), package.Get());
    RefVar lite(FPidToPackageLite(RefVar(), id));
    EXPECT_EQ(GetSlot(lite, "store"), LOFrame().Get());
    RefVar info(FGetPkgRefInfo(RefVar(), package));
    EXPECT_EQ(GetSlot(info, "id"), id.Get());
    EXPECT_EQ(FIsProtocolPartInUse(RefVar(), package), NILREF);
    EXPECT_EQ(FDeinstallPackage(RefVar(), package), NILREF);
    EXPECT_EQ(Listed(), std::vector<std::string>{});
    EXPECT_EQ(ActivePackages(), 0);
  });
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(result.failures, std::vector<std::string>{});
}

}  // namespace stored_packages_booted_test

namespace stored_packages_booted_test {

// The ROM's objects imported, so that a store's package directory (the "System" soup's entry found by
// `packagequery`) can be made; the store is made in the booted world.
class StoredPackageDirectoryBootedTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    gObjectHeapSize = 2 * 1024 * 1024;
    ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
    InitObjects();
    InitQueries();
  }
  void TearDown() override {
    for (Ref* prototype : {&Rstoreprototype, &Rstorepersistent, &Rplainsoupprototype, &Rplainsouppersistent,
                           &Rindexdescprototype, &Rcursorprototype, &Runionsoupprototype})
      *prototype = NILREF;
    GC();
    ObjectSystemTest::TearDown();
  }
};

// A formatted host store of 4 MB that keeps large objects, its compressors and the package
// decompressors started.
HostStorePtr MakeLargeObjectStore() {
  InitializeCompression();
  InitializeStorePackageDecompressors();
  HostStorePtr store(NewProtocolFrom<THostStore>(TLargeObjectHostStore::kClassInfo));
  store->Init(nullptr, 4194304, 0, 0, kStoreInitStoreDriver, nullptr);
  store->Format();
  return store;
}

TEST_F(StoredPackageDirectoryBootedTest, TheDirectoryNamesThePackagesMadeAvailableAndTheStoreTakesThemAway) {
  PackageHookScope hooks;
  KernelWorldResult result = RunBootedTest([] {
    HostStorePtr store = MakeLargeObjectStore();
    RefVar frame(RegisterTStore(store.get()));
    auto stored = [&](const std::u16string& name, size_t size) {
      std::vector<uint8_t> image = RawPackage(name, size);
      TChunkPipe pipe(image, {500});
      unsigned long root = 0;
      EXPECT_EQ(StorePackage(&pipe, store.get(), nullptr, &root), 0);
      return root;
    };
    unsigned long listed = stored(u"listed:TEST", 1500);
    unsigned long other = stored(u"unlisted:TEST", 700);
    // Without a directory nothing is made available, and nothing is made.
    EXPECT_EQ(StorePackagesAvailable(frame), NILREF);
    EXPECT_EQ(StoreGetPackageDirectory(frame), NILREF);
    EXPECT_EQ(Listed(), std::vector<std::string>{});
    // Only the packages that the directory names are installed; a pssid that names nothing and one
    // that is not an integer are passed over.
    // The directory made is the one found afterwards (its query compares the tag as text), and making
    // it again makes no second one.
    RefVar made(StoreMakePackageDirectory(frame));
    ASSERT_TRUE(IsFrame(made));
    EXPECT_EQ(StoreGetPackageDirectory(frame), made.Get());
    EXPECT_EQ(StoreMakePackageDirectory(frame), made.Get());
    StorePackageDirectoryAdd(frame, listed);
    StorePackageDirectoryAdd(frame, 999999);
    RefVar directory(StoreGetPackageDirectory(frame));
    ASSERT_TRUE(IsFrame(directory));
    RefVar pssids(GetFrameSlotRef(directory, RefVar(Intern("pssids"))));
    ASSERT_TRUE(IsArray(pssids));
    AddArraySlot(pssids, RefVar(MakeString("not a pssid")));
    EXPECT_EQ(StorePackagesAvailable(frame), NILREF);
    EXPECT_EQ(Listed(), std::vector<std::string>{"listed:TEST"});
    // A package of the store that the directory does not name is installed by its own pssid, and goes
    // with the others when the store's packages are made unavailable.
    EXPECT_EQ(StorePackageAvailable(frame, other), 0);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"listed:TEST", "unlisted:TEST"}));
    EXPECT_EQ(StorePackagesUnavailable(frame), NILREF);
    EXPECT_EQ(Listed(), std::vector<std::string>{});
    // The stored packages stay in the store, to be made available again.
    EXPECT_EQ(StorePackagesAvailable(frame), NILREF);
    EXPECT_EQ(Listed(), std::vector<std::string>{"listed:TEST"});
    EXPECT_EQ(StorePackagesUnavailable(frame), NILREF);
    RemoveTStore(store.get());
  });
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(result.failures, std::vector<std::string>{});
}

// Storing and installing in one step on a store frame, as a script's download does: the package is
// installed and the store's package directory names it.
TEST_F(StoredPackageDirectoryBootedTest, NewPackageOnAStoreFrameInstallsItAndNamesItInTheDirectory) {
  PackageHookScope hooks;
  KernelWorldResult result = RunBootedTest([] {
    HostStorePtr store = MakeLargeObjectStore();
    RefVar frame(RegisterTStore(store.get()));
    TChunkPipe pipe(RawPackage(u"downloaded:TEST", 1200), {400});
    unsigned long id = 0;
    EXPECT_EQ(NewPackage(&pipe, frame, &id), 0);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(Listed(), std::vector<std::string>{"downloaded:TEST"});
    RefVar directory(StoreGetPackageDirectory(frame));
    ASSERT_TRUE(IsFrame(directory));
    RefVar pssids(GetFrameSlotRef(directory, RefVar(Intern("pssids"))));
    ASSERT_TRUE(IsArray(pssids));
    EXPECT_EQ(Length(pssids), 1);
    EXPECT_EQ(StorePackagesUnavailable(frame), NILREF);
    EXPECT_EQ(Listed(), std::vector<std::string>{});
    RemoveTStore(store.get());
    KernelTrace("finished");
  });
  EXPECT_TRUE(WorldPassed(result));
  EXPECT_NE(std::find(result.trace.begin(), result.trace.end(), "finished"), result.trace.end())
      << result.errors;
}

// The store's root frame, the soup's stored frame and the index description are the ROM's frames as
// they lie; the store and soup prototypes are copies of the ROM's, each with a writable methods frame
// of its own; all five hold the slots that start-up makes without ROM objects.
TEST_F(StoredPackageDirectoryBootedTest, TheSoupLayersFramesComeFromTheROMAndItsPrototypesKeepTheirOwnMethods) {
  ExpectSoupPrototypesSlotBySlot();
  auto romObject = [](long index) {
    EXPECT_LT(index, gMagicPointerTableCounts[0]);
    return gMagicPointerTables[0][index];
  };
  EXPECT_EQ(Rstorepersistent, romObject(kROMIndex_storepersistent));
  EXPECT_EQ(Rplainsouppersistent, romObject(kROMIndex_plainsouppersistent));
  EXPECT_EQ(Rindexdescprototype, romObject(kROMIndex_indexdescprototype));
  const Ref copies[][3] = {
      {Rstoreprototype, romObject(kROMIndex_storeprototype), Rstoremethods},
      {Rplainsoupprototype, romObject(kROMIndex_plainsoupprototype), Rplainsoupmethods},
  };
  for (const auto& row : copies) {
    RefVar frame(row[0]);
    RefVar rom(row[1]);
    ASSERT_TRUE(IsFrame(rom));
    EXPECT_NE(frame.Get(), rom.Get());
    EXPECT_EQ(ObjectFlags(frame.Get()) & kObjReadOnly, 0u);
    EXPECT_NE(ObjectFlags(rom.Get()) & kObjReadOnly, 0u);
    RefVar methods(GetSlot(frame, "_parent"));
    ASSERT_TRUE(IsFrame(methods));
    EXPECT_EQ(ObjectFlags(methods.Get()) & kObjReadOnly, 0u);
    EXPECT_NE(methods.Get(), row[2]);
    EXPECT_EQ(Length(methods), Length(RefVar(row[2])));
    // Every slot but the methods frame is the ROM's.
    ASSERT_EQ(Length(frame), Length(rom));
    for (long k = 1; k < Length(frame); ++k)
      EXPECT_EQ(ObjectPtr(frame.Get())->Slots()[k], ObjectPtr(rom.Get())->Slots()[k]) << k;
  }
}

}  // namespace stored_packages_booted_test
