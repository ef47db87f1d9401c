// 'soup' parts installed and removed through the package manager in a booted world: the handler that
// the soup layer's start-up makes mounts the part's store image as a package store in
// `gPackageStores`, takes it apart again on removal, and refuses parts it cannot mount.
#include <string>
#include <vector>

#include "kernel/AppWorld.h"
#include "kernel/Boot.h"
#include "objects/ArraySlots.h"
#include "packages/PackageClient.h"
#include "packages/PackageErrors.h"
#include "packages/PackageStoreParts.h"
#include "soups/CursorNatives.h"
#include "soups/Entries.h"
#include "soups/PendingSoupParts.h"
#include "soups/StoreFrames.h"
#include "soups/UnionSoups.h"
#include "soups/compression/Compression.h"
#include "soups/large-objects/PackageHooks.h"
#include "stores/BigEndian.h"
#include "stores/StoreErrors.h"
#include "stores/StoreWrapper.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/packages/PackageBuilder.h"
#include "tests/stores/StoreTestSupport.h"
#include "tests/support/TaskBodies.h"

namespace package_store_parts_test {

constexpr unsigned long kSoup = TestCode("soup");

// A package store image of a host store's objects: root id, count, offsets, bytes.
std::vector<uint8_t> PackageImage(TStore* store, unsigned long rootId) {
  // Objects are indexed by their ids, so slot 0 and any id the store skips stay empty strings.
  // Such a slot takes no bytes and shares its offset with the slot after it.
  std::vector<std::string> objects;
  unsigned long id = 0;
  // Each call hands in the last id and gets the next one; an id of 0 ends the walk.
  while (store->NextObject(id, &id) == 0 && id != 0) {
    long size = 0;
    store->GetObjectSize(id, &size);
    std::string bytes(static_cast<size_t>(size), '\0');
    store->Read(id, 0, bytes.data(), size);
    if (objects.size() <= id) objects.resize(id + 1);
    objects[id] = bytes;
  }
  // Two header words come first, then one offset per slot and a closing one. With three slots the
  // header and table take 8 + 4 * 4 = 24 bytes, so the first object's bytes start at 24.
  std::vector<uint8_t> image(8 + 4 * (objects.size() + 1), 0);
  PutBigEndian32(image.data(), static_cast<uint32_t>(rootId));
  PutBigEndian32(image.data() + 4, static_cast<uint32_t>(objects.size()));
  auto offset = static_cast<uint32_t>(image.size());
  // The loop runs one past the last slot to write the closing offset. An object's size is the
  // difference between its offset and the next, so the last object needs it too.
  for (size_t k = 0; k <= objects.size(); ++k) {
    PutBigEndian32(image.data() + 8 + 4 * k, offset);
    if (k < objects.size()) offset += static_cast<uint32_t>(objects[k].size());
  }
  for (const std::string& bytes : objects)
    image.insert(image.end(), bytes.begin(), bytes.end());
  return image;
}

// The image of a freshly formatted store: its root record written by making its store frame.
std::vector<uint8_t> FormattedStoreImage() {
  HostStorePtr store = MakeHostStore();
  store->Format();
  RefVar frame(MakeStoreObject(store.get()));
  // The wrapper is fetched while the frame is still alive, because it has to be destroyed
  // separately once the frame has been killed.
  TStoreWrapper* wrapper = StoreFrameWrapper(frame.Get());
  KillStoreObject(frame);
  DestroyStoreWrapper(wrapper);
  unsigned long rootId = 0;
  store->GetRootId(&rootId);
  return PackageImage(store.get(), rootId);
}

// The second size is a parameter of its own so that a test can claim a size that differs from the
// bytes the part really carries.
std::vector<uint8_t> SoupPackage(const std::vector<uint8_t>& image, unsigned long size2) {
  TestPackage package;
  package.name = u"soups:TEST";
  TestPart part;
  part.type = kSoup;
  part.flags = 0x80;  // raw, with notification
  part.data = image;
  part.size2 = size2;
  package.parts.push_back(part);
  return BuildPackage(package).bytes;
}

// A world whose start-up runs the soup layer's share of starting package stores.
class TSoupPartsWorld : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(TSoupPartsWorld); }
  long MainConstructor() override {
    if (long result = TAppWorld::MainConstructor()) return result;
    // Store objects are read through the booted registry's decompressors.
    InitUnicodeCompression();
    InitPackageSoups();
    // The tests call through PackageSoupPartHandler() without a null check, so a start-up that
    // left no handler reports an error here.
    return PackageSoupPartHandler() != nullptr ? 0 : -1;
  }
  // Teardown mirrors the constructor: the soup parts go first, while the base world they were
  // started on still exists.
  void MainDestructor() override {
    DisposePackageSoupParts();
    TAppWorld::MainDestructor();
  }
};

long PackageStoreCount() {
  return Length(RefVar(gPackageStores));
}

// Keeps the process-wide package hooks and prototype refs from leaking between tests: SetUp saves
// the hooks before replacing them, and TearDown puts them back.
class PackageStorePartsTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    gObjectHeapSize = 2 * 1024 * 1024;
    fStart = gPackageManagerStart;
    fInstall = gInstallPackageProc;
    fDeinstall = gDeinstallPackageProc;
    fSize = gPackageSizeProc;
    InitObjects();
    InitQueries();
    // Needs the object system and queries initialised above, because building the image makes a
    // real store frame.
    fImage = FormattedStoreImage();
    InstallPackageHooks();
  }
  void TearDown() override {
    gInitPackageSoupsHook = nullptr;
    gPackageManagerStart = fStart;
    gInstallPackageProc = fInstall;
    gDeinstallPackageProc = fDeinstall;
    gPackageSizeProc = fSize;
    // These global refs are cleared before GC() so that they no longer keep this test's frames
    // alive, and the collection runs before the base class takes the object system down.
    for (Ref* prototype : {&Rstoreprototype, &Rstorepersistent, &Rplainsoupprototype, &Rplainsouppersistent,
                           &Rindexdescprototype, &Rcursorprototype, &Runionsoupprototype})
      *prototype = NILREF;
    SetInternalStore(nullptr);
    gFollowFaultBlockProc = nullptr;
    GC();
    ObjectSystemTest::TearDown();
  }

  long (*fStart)(unsigned long) = nullptr;
  InstallPackageProc fInstall = nullptr;
  DeinstallPackageProc fDeinstall = nullptr;
  PackageSizeProc fSize = nullptr;
  std::vector<uint8_t> fImage;
};

}  // namespace package_store_parts_test

namespace {

using namespace package_store_parts_test;

TEST_F(PackageStorePartsTest, ASoupPartIsAPackageStoreWhileItsPackageIsInstalled) {
  std::vector<uint8_t> package = SoupPackage(fImage, fImage.size());
  // An ASSERT inside the lambda only returns from the lambda, so the outcome of the booted part is
  // checked again through WorldPassed.
  KernelWorldResult result = RunBootedTest([&] {
    TSoupPartsWorld world;
    ASSERT_EQ(world.Init(TestCode("hsou"), 1, 6000), 0);
    ASSERT_EQ(PackageStoreCount(), 0);
    // The second round installs the same package again, which shows that removal left nothing
    // behind that would block or duplicate the store.
    for (int round = 0; round < 2; ++round) {
      unsigned long id = 0;
      ASSERT_EQ(
          InstallPackage(reinterpret_cast<char*>(package.data()), SourceType{1, 0}, &id, nullptr, nullptr),
          0);
      ASSERT_EQ(PackageStoreCount(), 1);
      // The RefVar holds on to the frame after it has left gPackageStores, so its state can still
      // be inspected once the package is removed.
      RefVar frame(GetArraySlotRef(gPackageStores, 0));
      TStoreWrapper* wrapper = StoreFrameWrapper(frame.Get());
      ASSERT_NE(wrapper, nullptr);
      unsigned char readOnly = 0;
      EXPECT_EQ(wrapper->Store()->IsReadOnly(&readOnly), 0);
      EXPECT_NE(readOnly, 0);

      EXPECT_EQ(DeinstallPackage(id), 0);
      EXPECT_EQ(PackageStoreCount(), 0);
      // The frame is dead and its wrapper is gone.
      EXPECT_EQ(StoreFrameWrapper(frame.Get()), nullptr);
      // By now the wrapper pointer is only a value to look up; the test must not call through it
      // after removal.
      EXPECT_FALSE(IsLiveStoreWrapper(wrapper));
    }
  });
  EXPECT_TRUE(WorldPassed(result));
}

struct RefusedCase {
  const char* what;
  long size2Change;  // added to the image's size
  bool damaged;      // the image's object count made too large for it
  long expected;
};

const RefusedCase kRefusedCases[] = {
    {"second size one byte beyond the part", 1, false, kPackageErrBadPackage},
    {"second size far beyond the part", 1 << 20, false, kPackageErrBadPackage},
    {"second size shorter than the offset table", 0, true, kStoreErrNotFormatted},
};

TEST_F(PackageStorePartsTest, PartsThatCannotBeMountedAreRefusedAndUnknownStoresAreNotRemoved) {
  std::vector<std::vector<uint8_t>> packages;
  for (const RefusedCase& row : kRefusedCases) {
    std::vector<uint8_t> image = fImage;
    // Bytes 4 to 7 hold the object count. A count of 0x00100000 (1,048,576) needs an offset table
    // ending at 8 + 4 * 1,048,577 = 4,194,316 bytes, far past the image, while the second size
    // still matches the part.
    if (row.damaged) PutBigEndian32(image.data() + 4, 0x00100000);
    packages.push_back(SoupPackage(image, image.size() + static_cast<unsigned long>(row.size2Change)));
  }
  KernelWorldResult result = RunBootedTest([&] {
    TSoupPartsWorld world;
    ASSERT_EQ(world.Init(TestCode("hsou"), 1, 6000), 0);
    // One world serves every row, so each refusal must also leave the store list empty for the
    // next.
    for (size_t k = 0; k < packages.size(); ++k) {
      SCOPED_TRACE(kRefusedCases[k].what);
      unsigned long id = 0;
      EXPECT_EQ(InstallPackage(reinterpret_cast<char*>(packages[k].data()), SourceType{1, 0}, &id, nullptr,
                               nullptr),
                kRefusedCases[k].expected);
      EXPECT_EQ(PackageStoreCount(), 0);
    }
    // A store that no package store frame wraps.
    HostStorePtr stranger = MakeHostStore();
    // Remove is called directly, with the store's address as its last argument, the value by which
    // the handler is asked to find the mounted store. An address it doesn't know gives an error
    // and so does 0, below.
    EXPECT_EQ(PackageSoupPartHandler()->Remove(PartId{}, kSoup, reinterpret_cast<long>(stranger.get())),
              kPackageErrStoreNotFound);
    EXPECT_EQ(PackageSoupPartHandler()->Remove(PartId{}, kSoup, 0), kPackageErrStoreNotFound);
  });
  EXPECT_TRUE(WorldPassed(result));
}

}  // namespace
