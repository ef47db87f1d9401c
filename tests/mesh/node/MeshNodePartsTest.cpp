// The mesh node's parts that hold no process state: channel secrets (checked against libcrypto's
// Base64 decoder), the cutting rule, presets and region matching, bandwidths, the seen table, the node
// clock, the time-outs and the unique time stamps.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "mesh/lib/StaticPoolPacketManager.h"
#include "mesh/node/HostMeshNode.h"

namespace mesh_node_parts_test {

// Runs SecretOf into a 32-byte buffer, the longest key it gives, and keeps only the bytes it
// reports. A refused text reports length 0 and so comes back as an empty vector.
std::vector<uint8_t> Secret(const char* text) {
  uint8_t out[32];
  int length = SecretOf(text, out);
  return std::vector<uint8_t>(out, out + length);
}

// libcrypto's decoder of the standard alphabet, the padding's bytes removed.
std::vector<uint8_t> OpenSSLBase64(const std::string& text) {
  // Four characters decode to at most three bytes, so a buffer as long as the text is always large
  // enough.
  std::vector<uint8_t> out(text.size());
  // EVP_DecodeBlock writes three bytes for every four characters and counts those that "=" stands
  // for as zero bytes. 24 characters ending in "==" therefore give 18, of which two are padding
  // and 16 are key. It returns -1 for malformed text, so callers must pass well-formed Base64
  // only.
  int length = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                               static_cast<int>(text.size()));
  size_t padding = 0;
  for (size_t i = text.size(); i-- > 0 && text[i] == '=';)
    ++padding;
  out.resize(static_cast<size_t>(length) - padding);
  return out;
}

// Each row gives a text and the key length it must yield, 0 meaning refused. Near misses sit
// beside the accepted forms: 31 and 33 hex digits beside 32, and Base64 that decodes to 18 or 33
// bytes beside 16 and 32.
TEST(MeshNodeSecrets, HexAndBase64OfExactLengthsGiveKeys) {
  struct {
    const char* text;
    size_t length;
  } cases[] = {
      {"3F818AB23D18AC159E772F1F13FADFE2", 16},
      {"3f0a1b6d2e7c4905d8b2a6f1c3e0794b3F818AB23D18AC159E772F1F13FADFE2", 32},
      {"3F0A1B6D2E7C4905D8B2A6F1C3E0794", 0},    // 31 digits
      {"3F818AB23D18AC159E772F1F13FADFE2A", 0},  // 33
      {"3F0A1B6D2E7C4905D8B2A6F1C3E0794G", 0},   // not all hex
      {"q1sNfQ2v8XhwE8ka9MPJyw==", 16},
      {"q1sNfQ2v8XhwE8ka9MPJywAA", 0},  // 24 characters without "==": 18 bytes
      {"q1sNfQ2v8XhwE8ka9MPJy*==", 0},
      {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", 32},
      {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8A", 0},  // 33 bytes
      {"", 0},
      {"short", 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> key = Secret(c.text);
    EXPECT_EQ(key.size(), c.length) << c.text;
    // Hex texts of 32 and 64 digits also have lengths divisible by four, and the Base64 decoder
    // would read their digits as its own alphabet. They are left out here, so only the 24- and
    // 44-character rows are compared.
    if (c.length != 0 && std::strlen(c.text) % 4 == 0 && std::strlen(c.text) != 32 &&
        std::strlen(c.text) != 64) {
      EXPECT_EQ(key, OpenSSLBase64(c.text)) << c.text;
    }
  }
  // A null text must be answered before the output is written, since the output is null here too.
  EXPECT_EQ(SecretOf(nullptr, nullptr), 0);
  // Both alphabets: "-" and "_" stand for "+" and "/".
  EXPECT_EQ(Secret("+/+/+/+/+/+/+/+/+/+/+w=="), Secret("-_-_-_-_-_-_-_-_-_-_-w=="));
  // Two refused texts would also compare equal, both being empty. The length shows that the pair
  // above was really decoded.
  EXPECT_EQ(Secret("+/+/+/+/+/+/+/+/+/+/+w==").size(), 16u);
  EXPECT_EQ(Secret("3F818AB23D18AC159E772F1F13FADFE2"),
            (std::vector<uint8_t>{0x3F, 0x0A, 0x1B, 0x6D, 0x2E, 0x7C, 0x49, 0x05, 0xD8, 0xB2, 0xA6, 0xF1,
                                  0xC3, 0xE0, 0x79, 0x4B}));
}

// Each row runs through CutLength and CopyCut, which must agree on the bytes kept. With 30 letters
// and a two-byte character, a limit of 31 would take the first byte of the pair without the
// second, so the cut falls back to 30. With 29 letters the pair ends at byte 31 and stays.
TEST(MeshNodeText, CuttingRuleNeverSplitsACharacter) {
  struct {
    std::string text;
    size_t limit;
    size_t kept;
  } cases[] = {
      {"abc", 31, 3},
      {std::string(40, 'a'), 31, 31},
      {std::string(30, 'a') + "\xC3\xA9", 31, 30},      // a two-byte character across the limit
      {std::string(29, 'a') + "\xC3\xA9", 31, 31},      // ends exactly at it
      {std::string(30, 'a') + "\xE2\x82\xAC", 31, 30},  // three bytes
      {std::string(20, '\x80') + "abc", 10, 0},         // no character start at all
      {std::string(200, 'x'), 160, 160},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CutLength(c.text.c_str(), c.limit), c.kept) << c.text;
    // One byte more than the limit leaves room for the NUL. The '?' filling means that a
    // terminator found by strlen can only have been written by CopyCut.
    std::vector<char> out(c.limit + 1, '?');
    CopyCut(out.data(), c.text.c_str(), c.limit);
    EXPECT_EQ(std::strlen(out.data()), c.kept);
  }
  // A field without its NUL is read no further than its size.
  char field[4] = {'a', 'b', 'c', 'd'};
  char out[32];
  // The limit of 31 alone would let the copy read past the four-byte field, so the last argument
  // bounds the source as well.
  CopyCut(out, field, 31, sizeof field);
  EXPECT_STREQ(out, "abcd");
}

// Presets and bandwidths are reached by index. One step outside either end gives a null name,
// false settings or a bandwidth of 0, never a neighbouring row.
TEST(MeshNodeRegions, PresetsAndBandwidthsAnswerByIndex) {
  EXPECT_EQ(HostMeshRegionCount(), 26);
  EXPECT_STREQ(HostMeshRegionName(0), "Australia");
  EXPECT_STREQ(HostMeshRegionName(25), "Vietnam (Deprecated)");
  EXPECT_EQ(HostMeshRegionName(-1), nullptr);
  EXPECT_EQ(HostMeshRegionName(26), nullptr);
  // Filler values that preset 6 does not have, so each field checked below must have been written
  // by the call. Only the power of 17 has to survive it.
  HostMeshRadioSettings settings{1, 2, 3, 4, 17, 9};
  EXPECT_FALSE(HostMeshRegionSettings(26, &settings));
  ASSERT_TRUE(HostMeshRegionSettings(6, &settings));
  EXPECT_FLOAT_EQ(settings.frequency, 910.525f);
  EXPECT_FLOAT_EQ(settings.bandwidth, 62.5f);
  EXPECT_EQ(settings.spreadingFactor, 7u);
  EXPECT_EQ(settings.codingRate, 5u);
  EXPECT_EQ(settings.pathHashSize, 3u);
  EXPECT_EQ(settings.txPower, 17);  // a preset carries no transmit power
  EXPECT_EQ(HostMeshBandwidthCount(), 10);
  EXPECT_FLOAT_EQ(HostMeshBandwidth(0), 7.8f);
  EXPECT_FLOAT_EQ(HostMeshBandwidth(9), 500.0f);
  EXPECT_EQ(HostMeshBandwidth(10), 0.0f);
  EXPECT_EQ(HostMeshBandwidth(-1), 0.0f);
}

// Every preset is written out as settings and then looked up again. The power of 5 comes from the
// test and not from the preset, so a match cannot depend on transmit power.
TEST(MeshNodeRegions, MatchingTakesTheFirstEqualRow) {
  for (int i = 0; i < kPresetCount; ++i) {
    HostMeshRadioSettings settings{0, 0, 0, 0, 5, 0};
    ASSERT_TRUE(HostMeshRegionSettings(i, &settings));
    // Rows that repeat an earlier one read back as it: "Brazil" as "Australia: SA, WA", "Slovakia" as
    // "Hungary", "Switzerland" as "EU/UK (Narrow)".
    int expected = i == 5 ? 3 : i == 20 ? 13 : i == 21 ? 8 : i;
    EXPECT_EQ(MatchingPreset(settings), expected) << kPresets[i].name;
  }
  // These are the values of "Australia (Narrow)" except for a path hash size of 2 instead of 1.
  // That one difference makes them "Custom", so the hash size takes part in the match.
  HostMeshRadioSettings custom{916.575f, 62.5f, 7, 7, 22, 2};
  EXPECT_EQ(MatchingPreset(custom), -1);
  EXPECT_STREQ(RegionNameOf(custom), "Custom");
  custom.pathHashSize = 1;
  custom.frequency = 916.5754f;  // within 0.0005 MHz
  EXPECT_STREQ(RegionNameOf(custom), "Australia (Narrow)");
}

// Each row changes one field of settings known to be valid, so a refusal can only come from that
// field. Power passes at -9 and at the base value 22 but not at 23; bandwidth passes at 62.49 but
// not at 62.4.
TEST(MeshNodeRegions, ValidityRuleBoundaries) {
  const HostMeshRadioSettings good{916.575f, 62.5f, 7, 7, 22, 1};
  EXPECT_TRUE(RadioSettingsValid(good));
  struct {
    void (*change)(HostMeshRadioSettings&);
    bool valid;
  } cases[] = {
      {[](HostMeshRadioSettings& s) { s.bandwidth = 62.49f; }, true},
      {[](HostMeshRadioSettings& s) { s.bandwidth = 62.4f; }, false},
      {[](HostMeshRadioSettings& s) { s.frequency = 150; }, true},
      {[](HostMeshRadioSettings& s) { s.frequency = 960.5f; }, false},
      {[](HostMeshRadioSettings& s) { s.spreadingFactor = 4; }, false},
      {[](HostMeshRadioSettings& s) { s.spreadingFactor = 12; }, true},
      {[](HostMeshRadioSettings& s) { s.codingRate = 9; }, false},
      {[](HostMeshRadioSettings& s) { s.txPower = -9; }, true},
      {[](HostMeshRadioSettings& s) { s.txPower = 23; }, false},
      {[](HostMeshRadioSettings& s) { s.pathHashSize = 0; }, false},
      {[](HostMeshRadioSettings& s) { s.pathHashSize = 3; }, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // A fresh copy for each row keeps one row's change from reaching the next.
    HostMeshRadioSettings settings = good;
    cases[i].change(settings);
    EXPECT_EQ(RadioSettingsValid(settings), cases[i].valid) << "case " << i;
  }
}

// Builds a four-byte text packet whose header joins the route with the shifted payload type. The
// tag and the route also go into the payload; bytes 2 and 3 stay zero, and the caller can set them
// to tell apart packets with the same tag.
mesh::Packet PacketWith(uint8_t route, uint8_t tag) {
  mesh::Packet packet;
  packet.header = static_cast<uint8_t>(route | mesh::kPayloadText << mesh::kPayloadTypeShift);
  packet.payload_len = 4;
  packet.payload[0] = tag;
  packet.payload[1] = route;
  packet.payload[2] = 0;
  packet.payload[3] = 0;
  return packet;
}

TEST(MeshNodeSeenTable, AHashStaysSeenFor160MarksAndClearForgetsIt) {
  SimpleMeshTables tables;
  mesh::Packet first = PacketWith(mesh::kRouteFlood, 0);
  EXPECT_FALSE(tables.wasSeen(&first));
  tables.markSeen(&first);
  // The first packet's mark and the 159 made here fill the table. It is looked up after each mark,
  // so an entry dropped too early is reported with the number of the mark that displaced it.
  for (int i = 1; i < SimpleMeshTables::kHashCount; ++i) {
    mesh::Packet other = PacketWith(mesh::kRouteFlood, static_cast<uint8_t>(i));
    other.payload[2] = 1;
    tables.markSeen(&other);
    ASSERT_TRUE(tables.wasSeen(&first)) << i;
  }
  mesh::Packet last = PacketWith(mesh::kRouteFlood, 0);
  // The tag is 0 as in the first packet, so this byte is what makes the two differ.
  last.payload[2] = 2;
  tables.markSeen(&last);  // the 160th further mark overwrites the first
  EXPECT_FALSE(tables.wasSeen(&first));
  // Only a lookup that answers true counts as a duplicate: the 159 in the loop do, while the one
  // before the first mark and the one after the overwrite do not.
  EXPECT_EQ(tables.floodDups, 159u);
  mesh::Packet direct = PacketWith(mesh::kRouteDirect, 7);
  tables.markSeen(&direct);
  EXPECT_TRUE(tables.wasSeen(&direct));
  // Direct packets have their own counter; the lookup just above is the only one that found a
  // direct packet.
  EXPECT_EQ(tables.directDups, 1u);
  tables.clear(&direct);
  EXPECT_FALSE(tables.wasSeen(&direct));
}

// The wall clock handed to HostRTC reads this variable, so a test can move the time after the
// clock has been built.
int64_t gWallForTest = 0;
int64_t WallForTest() {
  return gWallForTest;
}

TEST(MeshNodeClock, BelowTheTrustedWallClockTheBaseCountsOn) {
  gWallForTest = 946684800;  // 1 January 2000
  HostRTC clock(WallForTest);
  uint32_t start = clock.getCurrentTime();
  EXPECT_GE(start, HostRTC::kDefaultBase);
  // Real time may pass between construction and reading, hence the two seconds of leeway.
  EXPECT_LE(start, HostRTC::kDefaultBase + 2);
  // The skip is in milliseconds and the clock in seconds: 5000 moves it on by 5.
  HostMeshSkipClock(5000);
  EXPECT_EQ(clock.getCurrentTime(), start + 5);
  // A time set by hand holds while the wall clock is not trusted. Once it is, the wall clock wins
  // even though 1750000000 is earlier than the time set here.
  clock.setCurrentTime(1800000000);
  EXPECT_EQ(clock.getCurrentTime(), 1800000000u);
  gWallForTest = 1750000000;  // a trusted wall clock wins
  EXPECT_EQ(clock.getCurrentTime(), 1750000000u);
  // Unique stamps: later than the last even when the clock stands still.
  uint32_t a = clock.getUniqueTime();
  uint32_t b = clock.getUniqueTime();
  EXPECT_EQ(a, 1750000000u);
  EXPECT_EQ(b, a + 1);
}

// Does nothing on the air and answers with constants, just enough to construct a node. Nothing is
// received, and a transmission counts as done at once.
class StillRadio : public mesh::Radio {
 public:
  void begin() override {}
  int receiveRaw(uint8_t*, int) override { return 0; }
  uint32_t estimateAirtime(int) override { return 100; }
  float scorePacket(float, int) override { return 1; }
  bool startTransmit(const uint8_t*, int) override { return true; }
  bool isTransmitDone() override { return true; }
  void finishTransmit() override {}
  void loop() override {}
  int getNoiseFloor() const override { return 0; }
  void calibrateNoiseFloor(int) override {}
  void setChannelSensing(bool) override {}
  void resetGainControl() override {}
  bool isListening() override { return true; }
  bool isChannelBusy() override { return false; }
  float getLastRssi() const override { return 0; }
  float getLastSnr() const override { return 0; }
};

// Makes the two time-out hooks callable from the test and inherits the constructors, adding no
// behaviour of its own.
class TimeoutNode : public HostMeshNode {
 public:
  using HostMeshNode::calcDirectTimeoutMillisFor;
  using HostMeshNode::calcFloodTimeoutMillisFor;
  using HostMeshNode::HostMeshNode;
};

TEST(MeshNodeHooks, TimeoutsGrowWithAirtimeAndPath) {
  StillRadio radio;
  mesh::StaticPoolPacketManager pool(4);
  SimpleMeshTables tables;
  // The node is constructed but never started: the time-outs follow from the arguments alone.
  TimeoutNode node(radio, gMillis, gRNG, gRTC, pool, tables);
  EXPECT_EQ(node.calcFloodTimeoutMillisFor(0), 12000u);
  // A flood waits 12000 ms plus 12 times the airtime: 12000 + 12 * 250 = 15000. For a direct
  // packet with an airtime of 100, three hops add 600 ms to the 6400 of an empty path, 200 for
  // each.
  EXPECT_EQ(node.calcFloodTimeoutMillisFor(250), 15000u);
  EXPECT_EQ(node.calcDirectTimeoutMillisFor(100, 0), 6400u);
  EXPECT_EQ(node.calcDirectTimeoutMillisFor(100, 3), 7000u);
}

}  // namespace mesh_node_parts_test
