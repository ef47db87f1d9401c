// A docker on a host store in memory, talking to a desktop held as bytes: the fixture of the command
// tests whose docker works on soups. `GetDefaultStore` answers the fixture's store frame; tests add
// stubs of their own ROM functions in `SetUp`.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "comms/docking/Docker.h"
#include "interpreter/Functions.h"
#include "objects/RefHandles.h"
#include "tests/comms/docking/DesktopDriver.h"
#include "tests/comms/docking/DockerUnderTest.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace docker_on_soups {

using desktop_driver::BytePipe;
using desktop_driver::Bytes;
using desktop_driver::Parsed;

// The store frame `GetDefaultStore` answers while a test runs.
inline RefStruct* gDefault = nullptr;
inline Ref GetDefaultStoreStub(const RefVar&) {
  return gDefault != nullptr ? gDefault->Get() : NILREF;
}

class DockerOnSoupsTest : public SoupLayerTest {
 protected:
  void SetUp() override {
    SoupLayerTest::SetUp();
    gDefault = new RefStruct(Frame());
    RefVar functions(gFunctionFrame);
    SetSlot(functions, "GetDefaultStore", MakeCFunction(GetDefaultStoreStub, 0, "stub"));
    fDocker = std::make_unique<TDocker>();
    fDocker->SetPipe(&pipe);
    fDocker->ProtocolInit(kDockFirstWord, kDockSecondWord);
    fDocker->MarkSessionOpen();
    RefVar frame(AllocateFrame());
    fDocker->SetConnectionFrame(frame);
  }
  void TearDown() override {
    fDocker.reset();
    delete gDefault;
    gDefault = nullptr;
    SoupLayerTest::TearDown();
  }
  void Dispatch(const Bytes& message) { docker_under_test::DispatchMessage(*fDocker, pipe, message); }
  std::vector<Parsed> Sent() { return docker_under_test::TakeSent(pipe); }

  std::unique_ptr<BytePipe> fPipe = std::make_unique<BytePipe>();
  BytePipe& pipe = *fPipe;
  std::unique_ptr<TDocker> fDocker;
};

}  // namespace docker_on_soups
