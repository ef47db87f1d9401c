// A client task world in a booted system for endpoint tests: its main fork runs the test's body, a fork
// serves the world's events while the body waits in a synchronous call. The world's tasks are not the
// booted test's own, so each records its failed assertions as the world's failures itself.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "kernel/AppWorld.h"
#include "kernel/UserTasks.h"
#include "tests/support/KernelTestHost.h"
#include "tests/support/TaskBodies.h"

namespace client_world {

// Runs `body` with the failed assertions of this task caught and handed to the world.
inline void RecordingFailures(const std::function<void()>& body) {
  testing::TestPartResultArray results;
  {
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    body();
  }
  for (int i = 0; i < results.size(); ++i) {
    const testing::TestPartResult& each = results.GetTestPartResult(i);
    if (!each.failed()) continue;
    std::string line = std::string(each.file_name() != nullptr ? each.file_name() : "?") + ":" +
                       std::to_string(each.line_number()) + ": " + each.message();
    KernelCheck(false, line.c_str());
  }
}

inline std::function<void(TAppWorld*)> gClientBody;
inline std::atomic<bool> gClientDone{false};
// Run once by the main fork when it takes the world's mutex back after giving it up (as a synchronous
// call's wait ends): what it does happens between the call's answer and the caller seeing it.
inline std::function<void()> gOnRetake;

// A client's task world: its main fork runs the test's body, then says it is done.
class ClientWorld : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(ClientWorld); }
  // A fork serves the world's events while the fork that made it waits.
  TForkWorld* MakeFork() override { return new ClientWorld; }
  void ForkSwitch(unsigned char in) override {
    if (!IsMain()) return;
    if (in == 0) {
      fGaveUp = true;
      return;
    }
    bool retaken = fGaveUp;
    fGaveUp = false;
    if (retaken && gOnRetake) {
      auto hook = std::move(gOnRetake);
      gOnRetake = nullptr;
      hook();
    }
  }
  void TheMain() override {
    if (!IsMain()) {
      RecordingFailures([this] { AEventLoop(); });
      return;
    }
    // Its tasks run scripts: a woken one waits for a fork's script to end.
    EnableResumeCheck(1);
    RecordingFailures([this] { gClientBody(this); });
    gClientDone = true;
  }

 private:
  bool fGaveUp = false;
};

inline void RunClient(std::function<void(TAppWorld*)> body) {
  gClientBody = std::move(body);
  gClientDone = false;
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    ClientWorld world;
    ASSERT_EQ(world.Init(AEventCode("clnt"), false, 8192), 0);
    // Bounded by the real clock: the world's simulated one jumps ahead while its tasks are idle, faster
    // than a peer outside the world answers.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (!gClientDone && std::chrono::steady_clock::now() < end)
      Sleep(36864);
    EXPECT_TRUE(gClientDone);
  })));
}

}  // namespace client_world
