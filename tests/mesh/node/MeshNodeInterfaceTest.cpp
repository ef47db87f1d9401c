// The node interface's results and guards against a node in a child process: send keys and the send
// table, channel joins and leaves, names, contact and channel copies, frame dumps, regions and power.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "MeshNodeHarness.h"
#include "mesh/node/HostMeshNode.h"

namespace mesh_node_interface_test {

using namespace mesh_node_harness;

// With the power off, requests to the node stay queued too, so a test can look at a full table
// without the mesh thread emptying it.
SNodeOptions RadioOff(const BlobDirectory& directory, uint32_t seed) {
  ProvideIdentity(directory, IdentityOf(seed));
  SNodeOptions options;
  options.directory = directory.path();
  options.seed = seed;
  options.powerSwitch = true;
  options.powered = false;  // nothing is sent: sends stay busy
  return options;
}

// Upper-case digits, to match the form in which the node gives out keys and secrets; the
// comparisons below are exact.
std::string Hex(const uint8_t* bytes, size_t length) {
  std::string text;
  char digits[3];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    text += digits;
  }
  return text;
}

TEST(MeshNodeInterface, SendTextTakesExactKeysAndFillsThirtyTwoSlots) {
  BlobDirectory directory;
  std::string key = KeyHexOf(IdentityOf(71));
  EXPECT_TRUE(RunNodeChild(RadioOff(directory, 70), [&] {
    EXPECT_EQ(Status().state, kMeshOff);
    std::string mixed = key;
    // Lower-cases every other character, which leaves decimal digits as they are. The key must be
    // accepted in mixed case and stored as the same 32 bytes.
    for (size_t i = 0; i < mixed.size(); i += 2)
      mixed[i] = static_cast<char>(std::tolower(mixed[i]));
    // Keeps the right length of 64, so only the digit check can refuse it.
    std::string notHex = key;
    notHex[17] = 'G';
    // A refused send answers 0 and uses up no id, which is why the first accepted one below still
    // gets 1.
    EXPECT_EQ(HostMeshSendText(key.substr(0, 63).c_str(), "x"), 0u);
    EXPECT_EQ(HostMeshSendText((key + "0").c_str(), "x"), 0u);
    EXPECT_EQ(HostMeshSendText(notHex.c_str(), "x"), 0u);
    EXPECT_EQ(HostMeshSendText(key.c_str(), nullptr), 0u);
    EXPECT_EQ(HostMeshSendText(key.c_str(), ""), 0u);
    // A channel send needs a name, while a direct send with an empty or null key is accepted and
    // goes to Public.
    EXPECT_EQ(HostMeshSendChannelText("", "x"), 0u);
    EXPECT_EQ(HostMeshSendChannelText(nullptr, "x"), 0u);
    EXPECT_EQ(HostMeshSendText(mixed.c_str(), "first"), 1u);
    EXPECT_EQ(HostMeshSendText("", "to everybody"), 2u);
    EXPECT_EQ(HostMeshSendText(nullptr, std::string(300, 'z').c_str()), 3u);
    for (uint64_t id = 4; id <= 32; ++id)
      ASSERT_EQ(HostMeshSendText(key.c_str(), "more"), id);
    EXPECT_EQ(HostMeshSendText(key.c_str(), "the 33rd"), 0u);
    EXPECT_EQ(HostMeshGetSendState(1), static_cast<int>(kSendBusy));
    // The refused 33rd send left no entry, and an id never given out reads as 0.
    EXPECT_EQ(HostMeshGetSendState(33), 0);
    EXPECT_EQ(HostMeshGetSendState(-1), 0);
    {
      // The mesh thread shares the send table, so it is read under the lock. The block ends before
      // the next interface call, because a std::mutex must not be locked twice by one thread.
      std::lock_guard<std::mutex> hold(gLock);
      EXPECT_EQ(gSends[0].isChannel, 0);
      EXPECT_EQ(Hex(gSends[0].key, 32), key);
      EXPECT_EQ(gSends[1].isChannel, 1);
      EXPECT_STREQ(gSends[1].channel, "Public");
      // The 300-character text was accepted and cut to 160, not refused.
      EXPECT_EQ(std::strlen(gSends[2].text), 160u);
      // Sends in the same second: one second apart, in the order of their ids.
      for (int i = 1; i < kSendSlots; ++i)
        EXPECT_EQ(gSends[i].timestamp, gSends[i - 1].timestamp + 1) << i;
    }
    // Power: the channel texts go out, and the next send takes the first slot no longer busy.
    ASSERT_TRUE(HostMeshSetPower(true));
    ASSERT_TRUE(WaitFor([] { return HostMeshGetSendState(2) == static_cast<int>(kSendSent); }));
    EXPECT_EQ(HostMeshSendText(key.c_str(), "in a reused slot"), 33u);
    // The new send overwrote the slot of id 2, so its result is gone and it reads like an id never
    // given out.
    EXPECT_EQ(HostMeshGetSendState(2), 0);
    // Id 33 holds that slot now: still busy, or already failed when the radio was quick to give up on a
    // key without a contact.
    EXPECT_NE(HostMeshGetSendState(33), 0);
    EXPECT_GE(Status().sent, 2u);  // the two channel texts, and first attempts of direct ones
  }));
}

TEST(MeshNodeInterface, JoinChannelResultsFollowNameSecretAndTable) {
  BlobDirectory directory;
  // This child neither announces nor starts a node, so each request has to be turned down by its
  // own guard.
  SNodeOptions early = RadioOff(directory, 72);
  early.willRun = false;
  early.start = false;
  EXPECT_TRUE(RunNodeChild(early, [] {
    EXPECT_EQ(HostMeshJoinChannel("#crew", nullptr), kJoinNotRunning);
    EXPECT_FALSE(HostMeshStarted());
    EXPECT_FALSE(HostMeshSetName("early"));
    EXPECT_FALSE(HostMeshAdvertise());
    EXPECT_EQ(HostMeshSendText("", "early"), 0u);
    HostMeshRadioSettings settings{916.575f, 62.5f, 7, 7, 22, 1};
    EXPECT_FALSE(HostMeshSetRadio(&settings));
    EXPECT_FALSE(HostMeshLeaveChannel("x"));
  }));
  // A channel named with "#" and given no secret takes the first 16 bytes of the SHA-256 of its
  // name, the "#" included.
  uint8_t crew[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const uint8_t*>("#crew"), 5, crew);
  std::string crewKey = Hex(crew, 16);
  EXPECT_TRUE(RunNodeChild(RadioOff(directory, 72), [&] {
    // The rows build on each other, so their order matters. Public has the first of eight places;
    // #crew, Base, Long and the four from #four to #seven take the rest, and #ninth finds none. A
    // known secret under a new name and a known name with a new secret both count as already
    // joined.
    struct {
      const char* name;
      const char* secret;
      int result;
    } cases[] = {
        {"#", nullptr, kJoinBadName},
        {"", nullptr, kJoinBadName},
        {nullptr, nullptr, kJoinBadName},
        {"abcdefghijabcdefghijabcdefghijab", "000102030405060708090A0B0C0D0E0F", kJoinBadName},
        {"crew", nullptr, kJoinBadSecret},
        {"crew", "", kJoinBadSecret},
        {"Base", "q1iUqK6s5CkmK4jo0ZJZyoWD", kJoinBadSecret},
        {"#crew", nullptr, kJoinDone},
        {"#crew", nullptr, kJoinAlreadyJoined},
        {"Same key", crewKey.c_str(), kJoinAlreadyJoined},
        {"Public", "000102030405060708090A0B0C0D0E0F", kJoinAlreadyJoined},
        {"Base", "q1sNfQ2v8XhwE8ka9MPJyw==", kJoinDone},
        {"Long", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", kJoinDone},
        {"#four", nullptr, kJoinDone},
        {"#five", nullptr, kJoinDone},
        {"#six", nullptr, kJoinDone},
        {"#seven", nullptr, kJoinDone},
        {"#ninth", nullptr, kJoinTableFull},
    };
    for (const auto& c : cases)
      EXPECT_EQ(HostMeshJoinChannel(c.name, c.secret), c.result) << (c.name ? c.name : "(null)");
    HostMeshChannel channels[8];
    // Channels come in the order they were joined: Public, #crew, Base, Long. Long is thus at
    // index 3, and its 32-byte secret reads as 64 digits.
    ASSERT_EQ(HostMeshGetChannels(channels, 8), 8);
    EXPECT_STREQ(channels[1].name, "#crew");
    EXPECT_EQ(channels[1].secret, crewKey);
    EXPECT_EQ(std::strlen(channels[3].secret), 64u);
    // The answer here is the number copied, not the eight joined; contacts answer their full count
    // instead.
    EXPECT_EQ(HostMeshGetChannels(channels, 3), 3);
    EXPECT_FALSE(HostMeshLeaveChannel("Public"));
    EXPECT_FALSE(HostMeshLeaveChannel(nullptr));
    EXPECT_TRUE(HostMeshLeaveChannel("#crew"));
    // Leaving closes the gap, so Base moves from index 2 to 1.
    EXPECT_EQ(HostMeshGetChannels(channels, 8), 7);
    EXPECT_STREQ(channels[0].name, "Public");
    EXPECT_STREQ(channels[1].name, "Base");
  }));
}

TEST(MeshNodeInterface, NamesAreCutAtACharacterBoundary) {
  BlobDirectory directory;
  ProvideIdentity(directory, IdentityOf(73));
  SNodeOptions options;
  options.directory = directory.path();
  EXPECT_TRUE(RunNodeChild(options, [] {
    EXPECT_FALSE(HostMeshSetName(""));
    EXPECT_FALSE(HostMeshSetName(nullptr));
    ASSERT_TRUE(HostMeshSetName(std::string(40, 'L').c_str()));
    // The new name is waited for, since a true answer from the setter doesn't promise that the
    // status shows it yet.
    ASSERT_TRUE(WaitFor([] { return std::string(Status().name) == std::string(31, 'L'); }));
    // 30 letters and a two-byte character make 32 bytes. Cutting at 31 would split the last
    // character, so it goes entirely and 30 remain.
    ASSERT_TRUE(HostMeshSetName((std::string(30, 'M') + "\xC3\xA9").c_str()));
    ASSERT_TRUE(WaitFor([] { return std::string(Status().name) == std::string(30, 'M'); }));
  }));
}

TEST(MeshNodeInterface, CopiesAnswerTheirFullCount) {
  BlobDirectory directory;
  EXPECT_TRUE(RunNodeChild(RadioOff(directory, 74), [] {
    // The node must have power here, or the contact requests would stay queued and the count below
    // would never reach 40.
    ASSERT_TRUE(HostMeshSetPower(true));
    std::vector<std::string> keys;
    for (uint32_t i = 0; i < 40; ++i) {
      keys.push_back(KeyHexOf(IdentityOf(1000 + i)));
      ASSERT_TRUE(HostMeshSetSaved(keys.back().c_str(), ("Contact " + std::to_string(i)).c_str(), true));
    }
    EXPECT_FALSE(HostMeshSetSaved("0123", "short", true));
    EXPECT_FALSE(HostMeshSetSaved(nullptr, "none", true));
    HostMeshContact contacts[10];
    // Only ten entries fit, yet the answer is the full 40, which tells a caller how large an array
    // it needs.
    ASSERT_TRUE(WaitFor([&] { return HostMeshGetContacts(contacts, 10) == 40; }));
    for (const HostMeshContact& contact : contacts) {
      EXPECT_EQ(contact.saved, 1);
      // Which ten contacts are copied isn't fixed, so each is only looked up among the saved keys.
      EXPECT_NE(std::find(keys.begin(), keys.end(), contact.key), keys.end());
    }
    EXPECT_EQ(Status().contacts, 40u);
    char out[65];
    EXPECT_EQ(HostMeshLastMismatched(out, 1), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(HostMeshLastUnreadable(out, 65), 0);
    {
      // Puts a kept frame in place directly, under the lock that guards it, to test the dump
      // without a radio.
      std::lock_guard<std::mutex> hold(gLock);
      for (int i = 0; i < 10; ++i)
        gMismatched[i] = static_cast<uint8_t>(0xA0 + i);
      gMismatchedLength = 10;
    }
    // Of 15 characters one is the terminator, and the other 14 hold seven whole bytes. This answer
    // counts the bytes written, not the ten that are kept.
    EXPECT_EQ(HostMeshLastMismatched(out, 15), 7);
    EXPECT_STREQ(out, "A0A1A2A3A4A5A6");
    EXPECT_EQ(HostMeshLastMismatched(out, 65), 10);
    EXPECT_STREQ(out, "A0A1A2A3A4A5A6A7A8A9");
  }));
}

TEST(MeshNodeInterface, ContactRequestsQueueSixtyFourAndOverwriteTheSameKey) {
  BlobDirectory directory;
  EXPECT_TRUE(RunNodeChild(RadioOff(directory, 75), [] {
    std::string first = KeyHexOf(IdentityOf(2000));
    for (uint32_t i = 0; i < 64; ++i)
      ASSERT_TRUE(HostMeshSetSaved(KeyHexOf(IdentityOf(2000 + i)).c_str(), "n", true)) << i;
    // The queue is full by now, but a request for a key already in it takes that entry over, so
    // the count stays 64 and the place stays first. Only a new key is refused.
    EXPECT_TRUE(HostMeshSetSaved(first.c_str(), "again", false));  // overwrites its request
    EXPECT_FALSE(HostMeshSetSaved(KeyHexOf(IdentityOf(3000)).c_str(), "full", true));
    std::lock_guard<std::mutex> hold(gLock);
    EXPECT_EQ(gContactAskCount, 64);
    EXPECT_STREQ(gContactAsks[0].name, "again");
    EXPECT_EQ(gContactAsks[0].saved, 0);
  }));
}

TEST(MeshNodeInterface, RegionsSetTheRadioAndReadBackAsTheFirstEqualPreset) {
  BlobDirectory directory;
  ProvideIdentity(directory, IdentityOf(76));
  SNodeOptions options;
  options.directory = directory.path();
  EXPECT_TRUE(RunNodeChild(options, [&directory] {
    EXPECT_EQ(HostMeshRegion(), 1);
    HostMeshRadioSettings radio;
    HostMeshGetRadio(&radio);
    radio.txPower = 10;
    // This is what makes the settings custom: a preset is compared by its path hash size but not
    // by its power, as region 1 is recognised again below with the power still at 10.
    radio.pathHashSize = 2;
    ASSERT_TRUE(HostMeshSetRadio(&radio));
    EXPECT_EQ(HostMeshRegion(), -1);
    EXPECT_STREQ(Status().region, "Custom");
    HostMeshRadioSettings bad = radio;
    bad.spreadingFactor = 13;
    EXPECT_FALSE(HostMeshSetRadio(&bad));
    EXPECT_FALSE(HostMeshSetRadio(nullptr));
    EXPECT_FALSE(HostMeshSetRegion(26));
    EXPECT_FALSE(HostMeshSetRegion(-1));
    ASSERT_TRUE(HostMeshSetRegion(1));
    HostMeshGetRadio(&radio);
    EXPECT_EQ(radio.txPower, 10);
    EXPECT_EQ(radio.pathHashSize, 1u);
    EXPECT_EQ(HostMeshRegion(), 1);
    // Presets 20 and 13 have equal settings, and the lookup answers the first match, so the name
    // read back is another country's.
    ASSERT_TRUE(HostMeshSetRegion(20));  // "Slovakia"
    EXPECT_EQ(HostMeshRegion(), 13);
    EXPECT_STREQ(Status().region, "Hungary");
    ASSERT_TRUE(HostMeshSetRegion(5));  // "Brazil"
    EXPECT_EQ(HostMeshRegion(), 3);
    // The thread applies the last one: saved, started and logged (an earlier change may have been
    // applied and saved first, so the wait is for the last one's frequency in the stored settings).
    ASSERT_TRUE(WaitFor([&directory] {
      std::vector<uint8_t> stored = directory.Read("settings");
      float saved = 0;
      // Until the file has its full 64 bytes `saved` stays 0 and the polling goes on. The copy
      // avoids reading a float through a byte pointer.
      if (stored.size() == 64u) std::memcpy(&saved, stored.data() + 44, 4);
      // Start-up accounts for one radio start, so a second shows that changed settings reached the
      // radio and not only the file.
      return saved == 923.125f && Record().radioStarts.load() >= 2;
    }));
  }));
  // Read again in the parent after the child has ended, so the values checked are those left on
  // disk.
  std::vector<uint8_t> settings = directory.Read("settings");
  ASSERT_EQ(settings.size(), 64u);
  float frequency;
  std::memcpy(&frequency, settings.data() + 44, 4);
  EXPECT_FLOAT_EQ(frequency, 923.125f);
  EXPECT_EQ(settings[40], 10);  // transmit power kept
}

TEST(MeshNodeInterface, PowerWithAndWithoutARunningNode) {
  BlobDirectory directory;
  SNodeOptions options = RadioOff(directory, 77);
  // Powered but with no mesh thread, so each power change is carried out within the call itself.
  options.powered = true;
  options.willRun = false;
  options.start = false;
  EXPECT_TRUE(RunNodeChild(options, [] {
    EXPECT_TRUE(HostMeshPowerSwitchable());
    EXPECT_TRUE(HostMeshPowered());
    EXPECT_TRUE(HostMeshSetPower(true));  // already on
    EXPECT_EQ(Record().switchedOn.load(), 0);
    EXPECT_TRUE(HostMeshSetPower(false));  // no mesh thread: switched off at once
    EXPECT_EQ(Record().switchedOff.load(), 1);
    EXPECT_FALSE(HostMeshPowered());
    EXPECT_EQ(Status().state, kMeshOff);
    // When the switch refuses, the call fails and the node still counts as unpowered; the same
    // call works once the refusal is lifted.
    Record().refuseSwitchOn = true;
    EXPECT_FALSE(HostMeshSetPower(true));
    EXPECT_FALSE(HostMeshPowered());
    Record().refuseSwitchOn = false;
    EXPECT_TRUE(HostMeshSetPower(true));
    EXPECT_TRUE(HostMeshPowered());
    EXPECT_EQ(Status().state, kMeshStarting);
    // Without a switch the power can't be changed, and a request to turn it off answers false.
    HostMeshSetPowerSwitch(nullptr, true);
    EXPECT_FALSE(HostMeshPowerSwitchable());
    EXPECT_FALSE(HostMeshSetPower(false));
    // Before the node runs the status is copied as it is: no name, no tables.
    HostMeshWillRun();
    EXPECT_TRUE(HostMeshStarted());
    HostMeshContact contacts[1];
    EXPECT_EQ(HostMeshGetContacts(contacts, 1), 0);
    HostMeshMessage message;
    EXPECT_FALSE(HostMeshNextMessage(&message));
  }));
}

TEST(MeshNodeInterface, LocationIsKeptOnlyWithinRange) {
  BlobDirectory directory;
  EXPECT_TRUE(RunNodeChild(RadioOff(directory, 78), [] {
    struct {
      bool valid;
      double latitude, longitude;
      bool kept;
    } cases[] = {{true, -33.87, 151.21, true},
                 {true, 90.5, 0, false},
                 {true, 0, -180.1, false},
                 {false, 10, 10, false},
                 {true, -90, 180, true}};
    // The limits themselves are accepted, as -90 and 180 show, while 90.5 and -180.1 are not. A
    // false `valid` wins even over coordinates in range.
    for (const auto& c : cases) {
      HostMeshSetLocation(c.valid, c.latitude, c.longitude);
      HostMeshStatusInfo status = Status();
      EXPECT_EQ(status.locationValid, c.kept ? 1 : 0) << c.latitude << " " << c.longitude;
      // The latitude is stored even when the location is refused, so readers must check
      // locationValid before using it.
      EXPECT_EQ(status.latitude, c.latitude);
    }
  }));
}

}  // namespace mesh_node_interface_test
