// A client task world in a booted system for endpoint tests: its main fork runs the test's body, a fork
// serves the world's events while the body waits in a synchronous call.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "kernel/AppWorld.h"
#include "kernel/UserTasks.h"
#include "tests/support/TaskBodies.h"

namespace client_world {

inline std::function<void(TAppWorld*)> gClientBody;
inline std::atomic<bool> gClientDone{false};

// A client's task world: its main fork runs the test's body, then says it is done.
class ClientWorld : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(ClientWorld); }
  // A fork serves the world's events while the fork that made it waits.
  TForkWorld* MakeFork() override { return new ClientWorld; }
  void TheMain() override {
    if (!IsMain()) {
      AEventLoop();
      return;
    }
    gClientBody(this);
    gClientDone = true;
  }
};

inline void RunClient(std::function<void(TAppWorld*)> body) {
  gClientBody = std::move(body);
  gClientDone = false;
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    ClientWorld world;
    ASSERT_EQ(world.Init(AEventCode("clnt"), false, 8192), 0);
    for (int k = 0; k < 6000 && !gClientDone; ++k)
      Sleep(36864);
    EXPECT_TRUE(gClientDone);
  })));
}

}  // namespace client_world
