// Nodes in child processes over the loopback medium: adverts become contacts, a direct text is
// delivered, channel texts on "Public" and on a "#name" channel reach those who joined, and messages
// carry their ages. A single node's text to a silent key fails after three attempts, the third by flood;
// with the radio off requests are held until power returns.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "MeshNodeHarness.h"
#include "mesh/node/HostMeshNode.h"

namespace mesh_node_network_test {

using namespace mesh_node_harness;

std::vector<HostMeshContact> KnownContacts() {
  std::vector<HostMeshContact> contacts(64);
  long count = HostMeshGetContacts(contacts.data(), 64);
  contacts.resize(static_cast<size_t>(count < 64 ? count : 64));
  return contacts;
}

bool Knows(const std::string& key) {
  for (const HostMeshContact& contact : KnownContacts())
    if (key == contact.key) return true;
  return false;
}

// Takes messages until one matches; the others are kept in `seen`.
bool AwaitMessage(std::vector<HostMeshMessage>& seen,
                  const std::function<bool(const HostMeshMessage&)>& match) {
  auto found = [&] {
    for (const HostMeshMessage& message : seen)
      if (match(message)) return true;
    return false;
  };
  return WaitFor([&] {
    HostMeshMessage message;
    while (HostMeshNextMessage(&message))
      seen.push_back(message);
    return found();
  });
}

// Sleeps to the start of node `index`'s slot: 100 ms in every round of `count` slots of the steady
// clock, which all processes share.
void SleepToSlot(int index, int count) {
  using namespace std::chrono;
  int64_t now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  int64_t round = 100 * count;
  int64_t start = now - now % round + 100 * index;
  if (start <= now) start += round;
  std::this_thread::sleep_for(milliseconds(start - now));
}

TEST(MeshNodeNetwork, NodesLearnEachOtherAndExchangeDirectAndChannelTexts) {
  constexpr int kNodes = 4;
  LoopbackMedium medium(0.0, 41);
  BlobDirectory shared;
  std::vector<std::unique_ptr<BlobDirectory>> directories;
  std::vector<std::string> keys;
  const char* names[kNodes] = {"Alice", "Bob", "Carol", "Dave"};
  for (int i = 0; i < kNodes; ++i) {
    directories.push_back(std::make_unique<BlobDirectory>());
    mesh::LocalIdentity identity = IdentityOf(static_cast<uint32_t>(100 + i));
    ProvideIdentity(*directories.back(), identity);
    keys.push_back(KeyHexOf(identity));
  }
  const std::string& barrier = shared.path();
  std::vector<pid_t> children;
  for (int i = 0; i < kNodes; ++i) {
    SNodeOptions options;
    options.directory = directories[static_cast<size_t>(i)]->path();
    options.seed = static_cast<uint32_t>(200 + i);
    options.relayPort = medium.port();
    options.defaultName = names[i];
    children.push_back(SpawnNodeChild(options, [&, i] {
      const std::string me = std::to_string(i);

      // Adverts, each node in its own slot so that they do not collide, until every node knows every
      // other.
      auto knowsAll = [&] {
        for (int j = 0; j < kNodes; ++j)
          if (j != i && !Knows(keys[static_cast<size_t>(j)])) return false;
        return true;
      };
      bool arrived = false;
      ASSERT_TRUE(WaitFor([&] {
        if (!arrived && knowsAll()) {
          Arrive(barrier, "known-" + me);
          arrived = true;
        }
        if (WaitForAll(barrier, "known", kNodes, 0)) return true;
        SleepToSlot(i, kNodes);
        if (WaitForAll(barrier, "known", kNodes, 0)) return true;
        HostMeshAdvertise();
        return false;
      }));
      for (const HostMeshContact& contact : KnownContacts()) {
        EXPECT_EQ(contact.kind, 1u);
        EXPECT_EQ(contact.hops, -1);  // an advert brings no route
        EXPECT_EQ(contact.saved, 0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the last adverts off the air
      std::vector<HostMeshMessage> seen;
      // A direct text from Alice to Bob, acknowledged.
      if (i == 0) {
        uint64_t id = HostMeshSendText(keys[1].c_str(), "Hi Bob");
        ASSERT_NE(id, 0u);
        // A collision can take the text or its acknowledgement: the next attempt follows its time-out.
        ASSERT_TRUE(WaitFor([&] {
          if (HostMeshGetSendState(static_cast<long>(id)) == static_cast<int>(kSendDelivered)) return true;
          static auto since = std::chrono::steady_clock::now();
          if (std::chrono::steady_clock::now() - since > std::chrono::seconds(2)) {
            HostMeshSkipClock(20000);
            since = std::chrono::steady_clock::now();
          }
          return false;
        }));
        EXPECT_EQ(Status().sent, 1u);
        Arrive(barrier, "direct-0");
      }
      if (i == 1) {
        ASSERT_TRUE(
            AwaitMessage(seen, [&](const HostMeshMessage& m) { return std::strcmp(m.text, "Hi Bob") == 0; }));
        const HostMeshMessage& message = seen.back();
        EXPECT_EQ(message.key, keys[0]);
        EXPECT_STREQ(message.name, "Alice");
        EXPECT_STREQ(message.channel, "");
        EXPECT_NE(message.sentAt, 0u);
        EXPECT_GE(message.receivedAt, message.sentAt);
        EXPECT_GE(message.takenAt, message.receivedAt);
        Arrive(barrier, "direct-1");
      }
      // Both ends done: a retry of Alice's text or of Bob's acknowledgement would collide with what
      // follows.
      ASSERT_TRUE(WaitForAll(barrier, "direct", 2));
      // Carol on "Public": everybody else records it with her name. A channel text is flooded once with
      // no acknowledgement, so one that collides with another frame is lost: Carol sends it again, in
      // her slot, until all have heard it.
      if (i == 2) {
        Arrive(barrier, "public-" + me);
        ASSERT_TRUE(WaitFor(
            [&] {
              SleepToSlot(i, kNodes);
              if (WaitForAll(barrier, "public", kNodes, 0)) return true;
              uint64_t id = HostMeshSendText("", "Hello all");
              EXPECT_NE(id, 0u);
              return WaitFor([&] {
                       return HostMeshGetSendState(static_cast<long>(id)) == static_cast<int>(kSendSent);
                     }) &&
                     WaitForAll(barrier, "public", kNodes, 1);
            },
            60));
      } else {
        ASSERT_TRUE(AwaitMessage(seen, [](const HostMeshMessage& m) {
          return std::strcmp(m.channel, "Public") == 0 && std::strcmp(m.name, "Carol") == 0 &&
                 std::strcmp(m.text, "Hello all") == 0 && m.key[0] == 0;
        }));
        Arrive(barrier, "public-" + me);
      }
      ASSERT_TRUE(WaitForAll(barrier, "public", kNodes));
      // Alice and Bob join "#crew"; Alice writes there; Bob reads it, the others cannot.
      if (i <= 1) {
        ASSERT_EQ(HostMeshJoinChannel("#crew", nullptr), kJoinDone);
        ASSERT_TRUE(WaitFor([&] { return directories[static_cast<size_t>(i)]->Has("channels"); }));
        Arrive(barrier, "joined-" + me);
      }
      ASSERT_TRUE(WaitForAll(barrier, "joined", 2));
      if (i == 0) {
        ASSERT_NE(HostMeshSendChannelText("#crew", "crew only"), 0u);
      } else if (i == 1) {
        ASSERT_TRUE(AwaitMessage(seen, [](const HostMeshMessage& m) {
          return std::strcmp(m.channel, "#crew") == 0 && std::strcmp(m.text, "crew only") == 0 &&
                 std::strcmp(m.name, "Alice") == 0;
        }));
      } else {
        ASSERT_TRUE(WaitFor([] { return Status().channelUnknown >= 1; }));
        EXPECT_EQ(Status().channelMismatched, 0u);
        HostMeshMessage message;
        while (HostMeshNextMessage(&message))
          EXPECT_STRNE(message.channel, "#crew");
      }
      HostMeshStatusInfo status = Status();
      EXPECT_GE(status.packetsHeard, static_cast<uint64_t>(kNodes - 1));
      EXPECT_GE(status.heard[mesh::kPayloadAdvert], static_cast<uint64_t>(kNodes - 1));
      EXPECT_GT(status.rawPackets, 0u);
      EXPECT_EQ(status.rawDropped, 0u);
      EXPECT_EQ(status.poolFree >= 0, true);
      Arrive(barrier, "done-" + me);
      ASSERT_TRUE(WaitForAll(barrier, "done", kNodes));
    }));
  }
  for (pid_t child : children)
    EXPECT_TRUE(WaitNodeChild(child));
}

TEST(MeshNodeNetwork, ATextToASilentKeyFailsAfterThreeAttemptsTheThirdByFlood) {
  BlobDirectory directory;
  ProvideIdentity(directory, IdentityOf(30));
  SNodeOptions options;
  options.directory = directory.path();
  std::string silent = KeyHexOf(IdentityOf(31));
  EXPECT_TRUE(RunNodeChild(options, [&] {
    // The start-up advert first, so that only the text's frames are counted.
    ASSERT_TRUE(HostMeshAdvertise());
    ASSERT_TRUE(WaitFor([] { return Record().framesSent.load() == 1; }));
    uint64_t id = HostMeshSendText(silent.c_str(), "Anybody there?");
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitFor([] { return Record().framesSent.load() == 2; }));
    EXPECT_EQ(HostMeshGetSendState(static_cast<long>(id)), static_cast<int>(kSendBusy));
    // A contact named by the key's first 8 digits stands for the recipient.
    std::vector<HostMeshContact> contacts = KnownContacts();
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].key, silent);
    EXPECT_EQ(std::string(contacts[0].name), silent.substr(0, 8));
    EXPECT_EQ(contacts[0].hops, -1);
    // Each attempt waits out its time-out (the clock is moved on once the frame is off the air).
    for (int attempt = 2; attempt <= 3; ++attempt) {
      ASSERT_TRUE(WaitFor([&] { return Status().packetsSent == static_cast<uint64_t>(attempt); }));
      HostMeshSkipClock(12000 + 12 * 1000);
      ASSERT_TRUE(WaitFor([&] { return Record().framesSent.load() == attempt + 1; })) << attempt;
    }
    EXPECT_EQ(HostMeshGetSendState(static_cast<long>(id)), static_cast<int>(kSendBusy));
    ASSERT_TRUE(WaitFor([&] { return Status().packetsSent == 4u; }));
    HostMeshSkipClock(24000);
    ASSERT_TRUE(WaitFor(
        [&] { return HostMeshGetSendState(static_cast<long>(id)) == static_cast<int>(kSendFailed); }));
    HostMeshStatusInfo status = Status();
    EXPECT_EQ(status.sent, 1u);         // counted once
    EXPECT_EQ(status.packetsSent, 4u);  // the advert and three floods
    EXPECT_EQ(Record().framesSent.load(), 4);
    // The new contact is stored with the rest 10 s after it appeared.
    ASSERT_TRUE(WaitFor([&] { return directory.Has("contacts"); }));
    EXPECT_EQ(directory.Read("contacts").size(), 8u + 88u);
  }));
}

TEST(MeshNodeNetwork, WithTheRadioOffRequestsWaitForPower) {
  BlobDirectory directory;
  ProvideIdentity(directory, IdentityOf(32));
  SNodeOptions options;
  options.directory = directory.path();
  options.powerSwitch = true;
  std::string key = KeyHexOf(IdentityOf(33));
  EXPECT_TRUE(RunNodeChild(options, [&] {
    ASSERT_TRUE(HostMeshPowerSwitchable());
    ASSERT_TRUE(HostMeshSetPower(false));
    EXPECT_EQ(Status().state, kMeshOff);
    ASSERT_TRUE(WaitFor([] { return Record().radioStops.load() == 1 && Record().switchedOff.load() == 1; }));
    int framesBefore = Record().framesSent.load();
    int savesBefore = Record().saves.load();
    EXPECT_TRUE(HostMeshSetName("Sleeper"));
    EXPECT_EQ(HostMeshJoinChannel("#night", nullptr), kJoinDone);
    EXPECT_TRUE(HostMeshSetSaved(key.c_str(), "Held", true));
    EXPECT_TRUE(HostMeshAdvertise());
    uint64_t id = HostMeshSendText("", "queued while off");
    EXPECT_NE(id, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(450));  // two passes of the resting loop
    EXPECT_STREQ(Status().name, "Veltor");
    EXPECT_EQ(KnownContacts().size(), 0u);
    EXPECT_EQ(Record().framesSent.load(), framesBefore);
    EXPECT_EQ(Record().saves.load(), savesBefore);
    EXPECT_EQ(HostMeshGetSendState(static_cast<long>(id)), static_cast<int>(kSendBusy));
    ASSERT_TRUE(HostMeshSetPower(true));
    EXPECT_EQ(Record().switchedOn.load(), 1);
    ASSERT_TRUE(WaitFor([] { return Status().state == kMeshOn; }));
    ASSERT_TRUE(WaitFor([&] {
      return std::strcmp(Status().name, "Sleeper") == 0 && KnownContacts().size() == 1 &&
             HostMeshGetSendState(static_cast<long>(id)) == static_cast<int>(kSendSent) &&
             directory.Has("channels") && Record().framesSent.load() >= framesBefore + 2;
    }));
    EXPECT_EQ(Record().radioStarts.load(), 2);
  }));
}

}  // namespace mesh_node_network_test
