// The cellular service's clients on several threads at once while the modem thread runs: requests,
// texts, pass-through commands and status readers side by side. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/cellular/HostCellular.h"
#include "tests/host/cellular/CellularModuleHarness.h"

namespace host_cellular_threads_test {
namespace {

using namespace cellular_module_harness;

constexpr int kRequestsEach = 12;
constexpr int kTexts = 4;
constexpr int kCommands = 8;

TEST(HostCellularThreadsTest, ClientsOnSeveralThreadsAreAllServed) {
  EXPECT_TRUE(RunSession({}, [] {
    ASSERT_TRUE(WaitForState(kCellStateHome));
    Module().SetReply("AT+GMR", {"Revision: 1.0"});
    std::atomic<int> commandsOK{0};
    std::atomic<int> textsSent{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> clients;
    // Two threads queue speaker requests, each retrying while the ring of 6 is full.
    for (int flag = 0; flag < 2; ++flag) {
      clients.emplace_back([flag] {
        for (int i = 0; i < kRequestsEach; ++i)
          while (HostCellularSetSpeaker(flag) == 0)
            std::this_thread::yield();
      });
    }
    clients.emplace_back([&textsSent] {
      for (int i = 0; i < kTexts; ++i) {
        int64_t id = 0;
        while ((id = HostCellularSendText("+4915", "from a thread")) == 0)
          std::this_thread::yield();
        if (WaitFor([id] { return HostCellularSendState(id) == kCellSendSent; })) ++textsSent;
      }
    });
    // Two threads share the pass-through: one caller at a time.
    for (int half = 0; half < 2; ++half) {
      clients.emplace_back([&commandsOK] {
        char reply[64];
        for (int i = 0; i < kCommands / 2; ++i)
          if (HostCellularCommand("AT+GMR", reply, sizeof reply, 10000) &&
              std::string(reply) == "Revision: 1.0\n")
            ++commandsOK;
      });
    }
    std::thread reader([&done] {
      HostCellEvent event;
      HostCellText text;
      while (!done.load()) {
        HostCellStatusInfo info;
        HostCellularStatus(&info);
        HostCellularNextEvent(&event, kCellReaderTransport);
        HostCellularNextText(&text, kCellReaderScripts);
        std::this_thread::yield();
      }
    });
    for (std::thread& client : clients)
      client.join();
    EXPECT_EQ(commandsOK.load(), kCommands);
    EXPECT_EQ(textsSent.load(), kTexts);
    const auto countOf = [](const std::string& command) {
      int count = 0;
      for (const std::string& seen : Module().Commands())
        count += seen == command ? 1 : 0;
      return count;
    };
    EXPECT_TRUE(WaitFor([&] { return countOf("AT+CSDVC=1") + countOf("AT+CSDVC=3") == 2 * kRequestsEach; }));
    EXPECT_EQ(countOf("AT+CSDVC=1"), kRequestsEach);
    EXPECT_EQ(countOf("text:from a thread"), kTexts);
    done = true;
    reader.join();
  }));
}

}  // namespace
}  // namespace host_cellular_threads_test
