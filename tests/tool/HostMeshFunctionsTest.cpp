// The mesh-radio script functions against running nodes: two nodes in child processes of the test over
// the loopback medium of the mesh node's tests; Alice's scripts call the functions in the object world
// her process inherited, Bob answers through the node's interface. Status, contacts, channels joined by
// 64 hex digits and by 44 Base64 characters, texts both ways with their send states and ages, the
// radio and region changes, and the power switch.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "mesh/node/HostMesh.h"
#include "mesh/node/HostMeshNode.h"
#include "tests/mesh/node/MeshNodeHarness.h"
#include "tests/tool/ToolTestSupport.h"
#include "tool/HostMeshFunctions.h"

namespace host_mesh_functions_test {
namespace {

using namespace mesh_node_harness;

class HostMeshFunctionsTest : public ScriptToolTest {
 protected:
  void SetUp() override {
    ScriptToolTest::SetUp();
    HostRegisterMeshFunctions();
  }
  std::string RunPrinted(const std::string& source) {
    RefVar result(Run(source.c_str()));
    return Printed(result);
  }
};

// Whether a direct text has been acknowledged. A collision can take the text or its acknowledgement:
// after two real seconds the node's clock is moved on to its next attempt.
bool Delivered(const std::function<int()>& state) {
  auto since = std::chrono::steady_clock::now();
  return WaitFor(
      [&] {
        if (state() == static_cast<int>(kSendDelivered)) return true;
        if (std::chrono::steady_clock::now() - since > std::chrono::seconds(2)) {
          HostMeshSkipClock(20000);
          since = std::chrono::steady_clock::now();
        }
        return false;
      },
      60);
}

// A 32-byte channel key as 64 hex digits and as 44 Base64 characters.
constexpr char kFriendsHex[] = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";
constexpr char kFriendsBase64[] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
constexpr char kOthersBase64[] = "//79/Pv6+fj39vX08/Lx8O/u7ezr6uno5+bl5OPi4eA=";

bool Knows(const std::string& key) {
  HostMeshContact contacts[64];
  const long count = HostMeshGetContacts(contacts, 64);
  for (long i = 0; i < count && i < 64; ++i)
    if (key == contacts[i].key) return true;
  return false;
}

// Sleeps to the start of node `index`'s 100 ms slot in rounds of two.
void SleepToSlot(int index) {
  using namespace std::chrono;
  const int64_t now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  int64_t start = now - now % 200 + 100 * index;
  if (start <= now) start += 200;
  std::this_thread::sleep_for(milliseconds(start - now));
}

// Advertises in its slot until the other node is known and has said it knows this one.
bool MeetOther(const std::string& barrier, int me, const std::string& otherKey) {
  bool arrived = false;
  return WaitFor(
      [&] {
        if (!arrived && Knows(otherKey)) {
          Arrive(barrier, "known-" + std::to_string(me));
          arrived = true;
        }
        if (WaitForAll(barrier, "known", 2, 0)) return true;
        SleepToSlot(me);
        HostMeshAdvertise();
        return false;
      },
      60);
}

TEST_F(HostMeshFunctionsTest, ScriptsReadAndDriveARunningNode) {
  LoopbackMedium medium(0.0, 24120);
  BlobDirectory shared;
  BlobDirectory aliceBlobs;
  BlobDirectory bobBlobs;
  const mesh::LocalIdentity alice = IdentityOf(1201);
  const mesh::LocalIdentity bob = IdentityOf(1202);
  ProvideIdentity(aliceBlobs, alice);
  ProvideIdentity(bobBlobs, bob);
  const std::string aliceKey = KeyHexOf(alice);
  const std::string bobKey = KeyHexOf(bob);
  const std::string barrier = shared.path();

  SNodeOptions bobOptions;
  bobOptions.directory = bobBlobs.path();
  bobOptions.seed = 2202;
  bobOptions.relayPort = medium.port();
  bobOptions.defaultName = "Bob";
  const pid_t bobChild = SpawnNodeChild(bobOptions, [&] {
    ASSERT_TRUE(MeetOther(barrier, 1, aliceKey));
    ASSERT_EQ(HostMeshJoinChannel("Friends", kFriendsHex), kJoinDone);
    Arrive(barrier, "bob-joined-0");
    // Alice's channel text, then a direct text to her.
    ASSERT_TRUE(WaitFor(
        [&] {
          HostMeshMessage message;
          while (HostMeshNextMessage(&message))
            if (std::strcmp(message.channel, "Friends") == 0 && std::strcmp(message.text, "hi friends") == 0)
              return true;
          return false;
        },
        60));
    Arrive(barrier, "bob-heard-0");
    ASSERT_TRUE(WaitForAll(barrier, "alice-ready", 1));
    const uint64_t id = HostMeshSendText(aliceKey.c_str(), "hello Alice");
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(Delivered([&] { return HostMeshGetSendState(static_cast<long>(id)); }));
    Arrive(barrier, "bob-sent-0");
    // Alice's direct text.
    ASSERT_TRUE(WaitFor([&] {
      HostMeshMessage message;
      while (HostMeshNextMessage(&message))
        if (std::strcmp(message.text, "Hi Bob") == 0 && message.key == aliceKey) return true;
      return false;
    }));
    Arrive(barrier, "bob-read-0");
    ASSERT_TRUE(WaitForAll(barrier, "alice-done", 1, 60));
  });

  SNodeOptions aliceOptions;
  aliceOptions.directory = aliceBlobs.path();
  aliceOptions.seed = 2201;
  aliceOptions.relayPort = medium.port();
  aliceOptions.defaultName = "Alice";
  aliceOptions.powerSwitch = true;
  const pid_t aliceChild = SpawnNodeChild(aliceOptions, [&, this] {
    ASSERT_TRUE(MeetOther(barrier, 0, bobKey));
    EXPECT_EQ(RunPrinted("HostMeshAvailable()"), "TRUE");

    // The status frame (a frame of 31 slots, whose map the object system keeps sorted).
    EXPECT_EQ(RunPrinted("Length(HostMeshStatus())"), "31");
    EXPECT_EQ(RunPrinted("HostMeshStatus().state"), "on");
    EXPECT_EQ(RunPrinted("HostMeshStatus().name"), "\"Alice\"");
    EXPECT_EQ(RunPrinted("HostMeshStatus().id"), "\"" + aliceKey.substr(0, 8) + "\"");
    EXPECT_EQ(RunPrinted("HostMeshStatus().contacts"), "1");
    EXPECT_NE(RunPrinted("HostMeshStatus().heard.advert"), "NIL");
    EXPECT_EQ(RunPrinted("HostMeshStatus().heard.text"), "NIL") << "only the counters that are not 0";
    EXPECT_EQ(RunPrinted("HostMeshStatus().location"), "NIL");
    EXPECT_EQ(RunPrinted("HostMeshStatus().lastUnknownHash"), "NIL");
    EXPECT_EQ(RunPrinted("HostMeshSetLocation(52.5, 13)"), "TRUE");
    EXPECT_EQ(RunPrinted("HostMeshStatus().location"), "[52.5000, 13.0000]");
    EXPECT_EQ(RunPrinted("HostMeshSetLocation(nil, 13)"), "NIL");
    EXPECT_EQ(RunPrinted("HostMeshStatus().location"), "NIL");

    // Bob among the contacts.
    const std::string contact = RunPrinted("HostMeshContacts()[0]");
    EXPECT_EQ(contact.rfind("{key: \"" + bobKey + "\", name: \"Bob\", kind: chat, hops: NIL, heard: ", 0), 0u)
        << contact;
    EXPECT_NE(contact.find(", saved: NIL}"), std::string::npos) << contact;
    EXPECT_EQ(RunPrinted("HostMeshSaveContact(\"" + bobKey + "\", \"Bobby\", true)"), "TRUE");
    EXPECT_EQ(RunPrinted("HostMeshSaveContact(nil, \"Bobby\", true)"), "NIL");

    // Channels: joined by hex and by Base64; the same key twice is already joined.
    EXPECT_EQ(RunPrinted("HostMeshChannels()[0].name"), "\"Public\"");
    EXPECT_EQ(RunPrinted(std::string("HostMeshJoinChannel(\"Friends\", \"") + kFriendsHex + "\")"), "TRUE");
    EXPECT_EQ(RunPrinted(std::string("HostMeshJoinChannel(\"Friends again\", \"") + kFriendsBase64 + "\")"),
              "already");
    EXPECT_EQ(RunPrinted(std::string("HostMeshJoinChannel(\"Others\", \"") + kOthersBase64 + "\")"), "TRUE");
    EXPECT_EQ(RunPrinted("HostMeshJoinChannel(\"abcdefghijklmnopqrstuvwxyzabcdefg\", nil)"), "badName");
    EXPECT_EQ(RunPrinted("HostMeshJoinChannel(\"Secretless\", \"xyz\")"), "badSecret");
    EXPECT_EQ(RunPrinted("HostMeshChannels()[1]"),
              std::string("{name: \"Friends\", secret: \"") + kFriendsHex + "\"}");
    EXPECT_EQ(RunPrinted("Length(HostMeshChannels())"), "3");
    EXPECT_EQ(RunPrinted("HostMeshLeaveChannel(\"Others\")"), "TRUE");
    EXPECT_EQ(RunPrinted("HostMeshLeaveChannel(\"Others\")"), "NIL");

    // A channel text to Bob, who joined the same key.
    ASSERT_TRUE(WaitForAll(barrier, "bob-joined", 1));
    // A channel text is flooded once with no acknowledgement: one lost in a collision is sent again.
    ASSERT_TRUE(WaitFor(
        [&] {
          SleepToSlot(0);
          const std::string channelId = RunPrinted("HostMeshSendChannelText(\"Friends\", \"hi friends\")");
          EXPECT_NE(channelId, "NIL");
          EXPECT_TRUE(WaitFor([&] { return RunPrinted("HostMeshSendState(" + channelId + ")") == "sent"; }));
          return WaitForAll(barrier, "bob-heard", 1, 1);
        },
        60));
    Arrive(barrier, "alice-ready-0");

    // Bob's direct text, read with its time and age.
    std::string message;
    ASSERT_TRUE(WaitFor([&] {
      message = RunPrinted("HostMeshNextMessage()");
      return message.find("hello Alice") != std::string::npos;
    }));
    EXPECT_EQ(message.rfind(
                  "{key: \"" + bobKey + "\", name: \"Bob\", channel: NIL, text: \"hello Alice\", time: ", 0),
              0u)
        << message;
    EXPECT_NE(message.find(", age: 0}"), std::string::npos) << message;
    EXPECT_EQ(RunPrinted("HostMeshNextMessage()"), "NIL");
    ASSERT_TRUE(WaitForAll(barrier, "bob-sent", 1));

    // A direct text to Bob, acknowledged.
    const std::string id = RunPrinted("HostMeshSendText(\"" + bobKey + "\", \"Hi Bob\")");
    ASSERT_NE(id, "NIL");
    EXPECT_TRUE(Delivered([&] {
      return RunPrinted("HostMeshSendState(" + id + ")") == "delivered" ? static_cast<int>(kSendDelivered)
                                                                        : 0;
    }));
    EXPECT_EQ(RunPrinted("HostMeshSendState(\"" + id + "\")"), "NIL");
    ASSERT_TRUE(WaitForAll(barrier, "bob-read", 1));

    // Radio and region.
    const std::string radio = RunPrinted("HostMeshRadio()");
    EXPECT_NE(radio.find("txPower: "), std::string::npos) << radio;
    EXPECT_EQ(RunPrinted("HostMeshSetRadio({txPower: 10})"), "TRUE");
    EXPECT_EQ(RunPrinted("HostMeshRadio().txPower"), "10");
    EXPECT_EQ(RunPrinted("begin local r := HostMeshRadio(); RemoveSlot(r, 'txPower); r end"),
              RunPrinted("begin local r := Clone(" + radio + "); RemoveSlot(r, 'txPower); r end"));
    EXPECT_EQ(RunPrinted("HostMeshSetRadio({spreadingFactor: 7.9})"), "TRUE");
    EXPECT_EQ(RunPrinted("HostMeshRadio().spreadingFactor"), "7");
    EXPECT_EQ(RunPrinted("HostMeshSetRadio({bandwidth: 63})"), "NIL");
    EXPECT_EQ(RunPrinted("HostMeshSetRadio(7)"), "NIL");
    EXPECT_EQ(RunPrinted("HostMeshSetRegion(22)"), "TRUE");
    EXPECT_EQ(RunPrinted("HostMeshRegion()"), "22");
    EXPECT_EQ(RunPrinted("HostMeshStatus().region"), "\"USA\"");
    // The node takes the change on its own thread.
    EXPECT_TRUE(WaitFor([&] {
      return RunPrinted("begin local r := HostMeshRadio(); RemoveSlot(r, 'txPower); r end") ==
             RunPrinted("HostMeshRegionSettings(22)");
    }));
    EXPECT_EQ(RunPrinted("HostMeshSetRegion(\"22\")"), "NIL");
    EXPECT_EQ(RunPrinted("HostMeshSetName(\"Alicia\")"), "TRUE");
    EXPECT_TRUE(WaitFor([&] { return RunPrinted("HostMeshStatus().name") == "\"Alicia\""; }));

    // Power through the host's switch: off, then a refused on.
    EXPECT_EQ(RunPrinted("HostMeshPowerSwitchable()"), "TRUE");
    EXPECT_EQ(RunPrinted("HostMeshPowered()"), "TRUE");
    EXPECT_EQ(RunPrinted("HostMeshSetPower(nil)"), "TRUE");
    EXPECT_EQ(RunPrinted("HostMeshPowered()"), "NIL");
    Record().refuseSwitchOn = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunPrinted("HostMeshSetPower(true)"), "NIL");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("[host] the LoRa radio on - it could not be switched\n"), std::string::npos)
        << errors;
    Arrive(barrier, "alice-done-0");
  });
  EXPECT_TRUE(WaitNodeChild(aliceChild));
  EXPECT_TRUE(WaitNodeChild(bobChild));
}

}  // namespace
}  // namespace host_mesh_functions_test
