// The package commands of a docking session with the package manager running: packages kept on two
// stores, listed for the current store only, all of them or those of one name, each with its backup
// information; a package the desktop loads stored and installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comms/docking/Docker.h"
#include "interpreter/Functions.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "packages/StoreDecompressors.h"
#include "packages/StorePackageNatives.h"
#include "packages/StoredPackages.h"
#include "soups/compression/Compression.h"
#include "soups/large-objects/LargeObjectStreams.h"
#include "tests/comms/docking/DesktopDriver.h"
#include "tests/comms/docking/DockerUnderTest.h"
#include "tests/packages/PackageBuilder.h"
#include "tests/packages/PackageHookScope.h"
#include "tests/soups/large-objects/LargeObjectStoreFixture.h"
#include "tests/support/TaskBodies.h"

namespace docking_packages_booted_test {

using namespace desktop_driver;
using namespace docker_under_test;

RefStruct* gCurrentStore = nullptr;
Ref CurrentStoreStub(const RefVar&) {
  return gCurrentStore != nullptr ? gCurrentStore->Get() : NILREF;
}

// The bytes of a package of one data part.
std::vector<uint8_t> DataPackage(const std::u16string& name, size_t size) {
  TestPackage package;
  package.name = name;
  TestPart part;
  part.flags = 2;
  part.type = TestCode("data");
  part.data.assign(size, 0x5A);
  package.parts = {part};
  return BuildPackage(package).bytes;
}

// A package of one data part, kept on the store and made available; answers its id.
unsigned long KeepPackage(TStore* store, const std::u16string& name, size_t size) {
  TChunkPipe pipe(DataPackage(name, size), {700});
  unsigned long root = 0;
  EXPECT_EQ(StorePackage(&pipe, store, nullptr, &root), 0);
  unsigned long id = 0;
  EXPECT_EQ(PackageAvailable(store, root, &id), 0);
  return id;
}

// The docker's answer to 'gpin' with the given payload, read back as an object.
Ref PackageInfo(TDocker& docker, BytePipe& pipe, const RefVar& payload) {
  DispatchMessage(docker, pipe, WrittenObjectMessage(Code("gpin"), payload));
  std::vector<Parsed> sent = TakeSent(pipe);
  EXPECT_EQ(sent.size(), 1u);
  if (sent.size() != 1) return NILREF;
  EXPECT_EQ(sent[0].command, Code("pinf"));
  return ReadBack(sent[0]);
}

// Each record as "name size length safe".
std::vector<std::string> Described(const RefVar& list) {
  std::vector<std::string> out;
  if (!IsArray(list)) return out;
  for (long k = 0; k < Length(list); ++k) {
    RefVar record(GetArraySlotRef(list.Get(), k));
    RefVar name(RefVar(GetFrameSlotRef(record.Get(), Intern("name"))));
    const UniChar* characters = GetCString(name);
    std::string text;
    for (long c = 0; characters[c] != 0; ++c)
      text.push_back(static_cast<char>(characters[c]));
    auto integer = [&](const char* slot) {
      return std::to_string(RINT(RefVar(GetFrameSlotRef(record.Get(), Intern(slot))).Get()));
    };
    text += " " + integer("packageSize") + " " + integer("length");
    text += NOTNIL(RefVar(GetFrameSlotRef(record.Get(), Intern("safetoremove"))).Get()) ? " safe" : " kept";
    out.push_back(text);
  }
  return out;
}

// `RegisterNewPackage` as the ROM has it: installs the package when asked to activate it.
Ref RegisterByInstalling(const RefVar&, const RefVar& package, const RefVar&, const RefVar& activate) {
  if (NOTNIL(activate.Get())) FInstallPackage(RefVar(), package);
  return package.Get();
}

class DockingPackagesBootedTest : public LargeObjectStoreFixture {
 protected:
  // A docker whose current store is the fixture's store of large objects, as the default store.
  void StartDocker(TDocker& docker, BytePipe& pipe) {
    gCurrentStore = new RefStruct(LOFrame());
    RefVar functions(gFunctionFrame);
    SetFrameSlot(functions, RefVar(Intern("GetDefaultStore")),
                 RefVar(MakeCFunction(CurrentStoreStub, 0, "the test's store")));
    docker.SetPipe(&pipe);
    docker.ProtocolInit(kDockFirstWord, kDockSecondWord);
    docker.MarkSessionOpen();
    RefVar connection(AllocateFrame());
    docker.SetConnectionFrame(connection);
    docker.SetStoreToDefault();
  }
  static void StopDocker(TDocker& docker) {
    docker.SetPipe(nullptr);
    delete gCurrentStore;
    gCurrentStore = nullptr;
  }
};

TEST_F(DockingPackagesBootedTest, ThePackagesOfTheCurrentStoreAreListedAllOrByName) {
  PackageHookScope hooks;
  KernelWorldResult result = RunBootedTest([this] {
    InitializeCompression();
    InitializeStorePackageDecompressors();
    TStore* mine = fLOStore.get();
    HostStorePtr other = NewStore();
    unsigned long first = KeepPackage(mine, u"first:TEST", 1200);
    KeepPackage(other.get(), u"elsewhere:TEST", 800);
    KeepPackage(mine, u"second:TEST", 2400);
    BytePipe pipe;
    TDocker docker;
    StartDocker(docker, pipe);

    // Every package of the current store, none of the other store's.
    RefVar all(PackageInfo(docker, pipe, RefVar(NILREF)));
    std::vector<std::string> described = Described(all);
    ASSERT_EQ(described.size(), 2u);
    EXPECT_EQ(described[0].substr(0, 11), "first:TEST ");
    EXPECT_EQ(described[1].substr(0, 12), "second:TEST ");
    // The name's UTF-16 length with its terminator; nothing holds the packages' parts.
    EXPECT_EQ(described[0].substr(described[0].size() - 8), " 22 safe");
    RefVar record(GetArraySlotRef(all.Get(), 0));
    EXPECT_EQ(RefVar(GetFrameSlotRef(record.Get(), Intern("packageId"))).Get(),
              MAKEINT(static_cast<long>(first)));
    for (const char* slot : {"packageversion", "format", "deviceKind", "deviceNumber", "deviceid", "modtime"})
      EXPECT_TRUE(ISINT(RefVar(GetFrameSlotRef(record.Get(), Intern(slot))).Get())) << slot;

    // By name: exactly that package, and none for a name that is not there or on another store.
    RefVar name(MakeString("second:TEST"));
    std::vector<std::string> byName = Described(RefVar(PackageInfo(docker, pipe, name)));
    ASSERT_EQ(byName.size(), 1u);
    EXPECT_EQ(byName[0].substr(0, 12), "second:TEST ");
    RefVar elsewhere(MakeString("elsewhere:TEST"));
    EXPECT_EQ(Length(RefVar(PackageInfo(docker, pipe, elsewhere))), 0);
    RefVar prefix(MakeString("second"));
    EXPECT_EQ(Length(RefVar(PackageInfo(docker, pipe, prefix))), 0);
    StopDocker(docker);
  });
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(result.failures, std::vector<std::string>{});
}

// A package sent with 'lpkg' is stored on the current store and installed; the answer is 'dres' 0 and
// the package list then holds it.
TEST_F(DockingPackagesBootedTest, APackageLoadedByTheDesktopIsStoredAndInstalled) {
  PackageHookScope hooks;
  KernelWorldResult result = RunBootedTest([this] {
    InitializeCompression();
    InitializeStorePackageDecompressors();
    RefVar functions(gFunctionFrame);
    SetFrameSlot(functions, RefVar(Intern("RegisterNewPackage")),
                 RefVar(MakeCFunction(RegisterByInstalling, 3, "installs when asked to")));
    BytePipe pipe;
    TDocker docker;
    StartDocker(docker, pipe);
    // An odd size, so that the message carries padding after the package.
    std::vector<uint8_t> image = DataPackage(u"loaded:TEST", 1501);
    DispatchMessage(docker, pipe, Message(Code("lpkg"), Bytes(image.begin(), image.end())));
    std::vector<Parsed> sent = TakeSent(pipe);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, Code("dres"));
    EXPECT_EQ(sent[0].data, desktop_driver::Words({0}));
    std::vector<std::string> listed = Described(RefVar(PackageInfo(docker, pipe, RefVar(NILREF))));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].substr(0, 12), "loaded:TEST ");
    StopDocker(docker);
  });
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(result.failures, std::vector<std::string>{});
}

}  // namespace docking_packages_booted_test
