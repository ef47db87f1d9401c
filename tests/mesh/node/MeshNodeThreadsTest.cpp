// The interface called from several threads at once against a running node (sends, joins, names,
// contact requests, status and table reads): every send id is new, the time stamps grow with the ids,
// and under ThreadSanitizer no race is reported. Also a program of its own in the ThreadSanitizer stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MeshNodeHarness.h"
#include "mesh/node/HostMeshNode.h"

namespace mesh_node_threads_test {

using namespace mesh_node_harness;

TEST(MeshNodeThreads, InterfaceCallsFromManyThreadsKeepIdsUniqueAndStampsIncreasing) {
  BlobDirectory directory;
  ProvideIdentity(directory, IdentityOf(90));
  SNodeOptions options;
  options.directory = directory.path();
  options.powerSwitch = true;
  EXPECT_TRUE(RunNodeChild(options, [] {
    constexpr int kThreads = 4;
    constexpr int kRounds = 120;
    std::mutex recordLock;
    std::map<uint64_t, uint32_t> stamps;  // send id to its time stamp
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::string key = KeyHexOf(IdentityOf(static_cast<uint32_t>(900 + t)));
        for (int round = 0; round < kRounds; ++round) {
          // One direct text a thread (it stays busy through its time-outs), channel texts otherwise.
          uint64_t id = round == 0 ? HostMeshSendText(key.c_str(), "direct")
                                   : HostMeshSendChannelText("Public", "busy channel");
          if (id == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the table is full
          if (id != 0) {
            std::lock_guard<std::mutex> hold(gLock);
            for (const HostMeshSend& send : gSends) {
              if (send.id != id) continue;
              std::lock_guard<std::mutex> record(recordLock);
              EXPECT_TRUE(stamps.emplace(id, send.timestamp).second) << "id " << id << " given twice";
            }
          }
          switch (round % 6) {
            case 0:
              HostMeshJoinChannel(("#room" + std::to_string(t * 100 + round)).c_str(), nullptr);
              break;
            case 1:
              HostMeshLeaveChannel(("#room" + std::to_string(t * 100 + round - 1)).c_str());
              break;
            case 2:
              HostMeshSetName(("Thread " + std::to_string(t)).c_str());
              break;
            case 3:
              HostMeshSetSaved(key.c_str(), "Peer", round % 12 == 3);
              break;
            case 4:
              HostMeshSetRegion(round % 26);
              HostMeshSetLocation(true, t, round);
              break;
            default: {
              HostMeshStatusInfo status;
              HostMeshGetStatus(&status);
              HostMeshContact contacts[8];
              HostMeshGetContacts(contacts, 8);
              HostMeshChannel channels[8];
              HostMeshGetChannels(channels, 8);
              HostMeshMessage message;
              HostMeshNextMessage(&message);
              HostMeshGetSendState(static_cast<long>(id));
              HostMeshAdvertise();
              break;
            }
          }
          if (t == 0 && round == kRounds / 2) {
            HostMeshSetPower(false);
            HostMeshSetPower(true);
          }
        }
      });
    }
    for (std::thread& thread : threads)
      thread.join();
    // The node still answers: its own status and a last send, once a slot has finished (on a slow
    // machine the threads may have found the table full to the end; the wait is a hang detector).
    EXPECT_TRUE(WaitFor([] { return Status().state == kMeshOn; }, 120));
    uint64_t after = 0;
    EXPECT_TRUE(WaitFor([&after] { return (after = HostMeshSendChannelText("Public", "after")) != 0; }, 120));
    {
      std::lock_guard<std::mutex> hold(gLock);
      for (const HostMeshSend& send : gSends) {
        if (send.id == after) {
          EXPECT_TRUE(stamps.emplace(after, send.timestamp).second) << "id " << after;
        }
      }
    }
    EXPECT_GT(stamps.size(), 32u);  // slots were reused
    uint32_t previous = 0;
    for (const auto& [id, stamp] : stamps) {
      EXPECT_GT(stamp, previous) << "id " << id;
      previous = stamp;
    }
  }));
}

}  // namespace mesh_node_threads_test
