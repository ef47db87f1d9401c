// Packages received straight from a script endpoint: once the communications' functions are registered,
// the package manager reaches the endpoint behind a script frame and reads the package through a pipe
// over it. The peer is a thread of the test with plain sockets on a loopback TCP connection; the package
// is stored on a host store in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comms/hosttools/HostTCPTool.h"
#include "comms/manager/CommManager.h"
#include "comms/scripting/FrameTranslators.h"
#include "comms/scripting/ScriptEndpointNatives.h"
#include "interpreter/Functions.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "packages/EndpointPackages.h"
#include "packages/StoreDecompressors.h"
#include "packages/StoredPackages.h"
#include "soups/compression/Compression.h"
#include "soups/large-objects/LargeObjectStreams.h"
#include "tests/comms/endpoints/ClientWorld.h"
#include "tests/comms/scripting/ScriptWorld.h"
#include "tests/packages/PackageBuilder.h"
#include "tests/soups/large-objects/LargeObjectStoreFixture.h"

namespace endpoint_packages_test {

using script_world::Peer;
using script_world::RunScript;

int gRegistrations = 0;
Ref RecordRegistration(const RefVar&, const RefVar& package, const RefVar&, const RefVar&) {
  ++gRegistrations;
  return package.Get();
}

// The bytes of a package of one data part.
std::vector<uint8_t> DataPackage(size_t size) {
  TestPackage package;
  package.name = u"sent:TEST";
  TestPart part;
  part.flags = 2;
  part.type = TestCode("data");
  part.data.assign(size, 0x3C);
  package.parts = {part};
  return BuildPackage(package).bytes;
}

class EndpointPackagesTest : public LargeObjectStoreFixture {};

TEST_F(EndpointPackagesTest, APackageSentByALoopbackPeerIsStored) {
  client_world::RunClient([this](TAppWorld*) {
    Peer peer;
    InitTranslators();
    CMAddROMServices(RegisterHostCommServices);
    KernelCheck(InitializeCommManager() == 0, "comm manager");
    InitializeCompression();
    InitializeStorePackageDecompressors();
    // The communications' registration installs the package manager's way to their endpoints.
    RegisterCommsNatives();
    RegisterEndpointPackageNatives();
    comms_test_support::RegisterClientNatives(true);
    gRegistrations = 0;
    RefVar functions(gFunctionFrame);
    SetFrameSlot(functions, RefVar(Intern("RegisterNewPackage")),
                 RefVar(MakeCFunction(RecordRegistration, 3, "records a registration")));
    const uint8_t address[6] = {
        127, 0, 0, 1, static_cast<uint8_t>(peer.port >> 8), static_cast<uint8_t>(peer.port)};
    RefVar binaryClass(Intern("binary"));
    RefVar variables(gVarFrame);
    SetFrameSlot(variables, RefVar(Intern("remote")), RefVar(ToObject(binaryClass, address, 6)));
    SetFrameSlot(variables, RefVar(Intern("store")), LOFrame());
    // An odd size, so that the package does not end on a buffer's edge.
    const std::vector<uint8_t> image = DataPackage(5001);
    peer.Write(script_world::Bytes(image.begin(), image.end()));
    RunScript(
        "ep := {Open: func() begin CINewInstantiate(self, [{label: \"inet\", type: 'service},"
        " {label: \"itrs\", type: 'option, form: 'binary, data: remote}]); CINewBind(nil, nil);"
        " CINewConnect(nil, nil) end,"
        " Close: func() begin CINewDisconnect(true, nil); CINewUnBind(nil); CINewDispose() end};"
        "ep:Open()");
    RefVar endpoint(comms_test_support::GlobalValue("ep"));
    RefVar package(FSuckPackageFromEnpoint(LOFrame(), endpoint, RefVar()));
    EXPECT_EQ(gRegistrations, 1);
    EXPECT_TRUE(IsLargeBinary(package));
    // Without a connected script endpoint nothing is read.
    RefVar unconnected(AllocateFrame());
    EXPECT_EQ(FSuckPackageFromEnpoint(LOFrame(), unconnected, RefVar()), NILREF);
    RunScript("ep:Close()");
  });
}

}  // namespace endpoint_packages_test
