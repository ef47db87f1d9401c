// The node's hooks fed frames made here through the loopback medium: the malformed-frame test and its
// counters, channel texts split into sender and text, undecryptable channel packets with their dumps,
// the receive trace line, and the message ring.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "MeshNodeHarness.h"
#include "mesh/lib/MeshUtils.h"
#include "mesh/node/HostMeshNode.h"

namespace mesh_node_hooks_test {

using namespace mesh_node_harness;
using Bytes = std::vector<uint8_t>;

// A sender of raw frames onto the loopback medium, as one more radio there.
class Injector {
 public:
  // The empty datagram goes out before any frame. Sending it also makes the system bind the socket
  // to a local port, so the frames that follow come from that same address.
  explicit Injector(int relayPort) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    relay_.sin_family = AF_INET;
    relay_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    relay_.sin_port = htons(static_cast<uint16_t>(relayPort));
    Send(Bytes());
  }
  ~Injector() { close(fd_); }
  void Send(const Bytes& frame) {
    sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&relay_), sizeof relay_);
  }

 private:
  int fd_;
  sockaddr_in relay_{};
};

// Channel texts sealed under this key are expected back on the channel named "Public", so it has
// to stay equal to the key the node uses for that channel.
const uint8_t kPublicKey[16] = {0x3F, 0x0A, 0x1B, 0x6D, 0x2E, 0x7C, 0x49, 0x05,
                                0xD8, 0xB2, 0xA6, 0xF1, 0xC3, 0xE0, 0x79, 0x4B};

// One byte of the SHA-256 digest over the 16 key bytes, the value a channel frame carries so that
// a receiver can pick the channel before deciphering.
uint8_t HashOfKey(const uint8_t* key) {
  uint8_t hash;
  mesh::Utils::sha256(&hash, 1, key, 16);
  return hash;
}

// A flooded channel text: header, path, then the channel hash and the text enciphered under `key`.
Bytes ChannelTextFrame(const uint8_t* key, uint8_t hash, uint32_t timestamp, const std::string& text,
                       const Bytes& path = {}) {
  // The cipher call takes a 32-byte secret; a 16-byte key fills the first half and the rest stays
  // zero.
  uint8_t secret[32] = {};
  std::memcpy(secret, key, 16);
  // Layout under the cipher: four timestamp bytes with the lowest first, a zero byte, then the
  // text without a terminator. "Zed: hello there" has 16 characters and gives 21 bytes.
  Bytes plain(5 + text.size());
  mesh::WriteLittle32(plain.data(), timestamp);
  plain[4] = 0;
  std::memcpy(plain.data() + 5, text.data(), text.size());
  uint8_t sealed[256];
  int length = mesh::Utils::encryptThenMAC(secret, sealed, plain.data(), static_cast<int>(plain.size()));
  // The payload type sits above the two route bits. The path byte holds the hop count in its low
  // six bits and the hash size less one in the top two, so a two-byte path gives 0x02: two hops of
  // one byte each.
  Bytes frame = {static_cast<uint8_t>(mesh::kPayloadChannelText << 2 | mesh::kRouteFlood),
                 static_cast<uint8_t>(path.size())};
  frame.insert(frame.end(), path.begin(), path.end());
  frame.push_back(hash);
  frame.insert(frame.end(), sealed, sealed + length);
  return frame;
}

// The identity blob is written before the child starts, so the node finds the identity of `seed`
// in its directory. The options hold only the path, so `directory` must outlive the child.
SNodeOptions OnMedium(const BlobDirectory& directory, int port, uint32_t seed) {
  ProvideIdentity(directory, IdentityOf(seed));
  SNodeOptions options;
  options.directory = directory.path();
  options.seed = seed;
  options.relayPort = port;
  return options;
}

TEST(MeshNodeHooks, MalformedFramesAreCountedWithTheirHeader) {
  LoopbackMedium medium(0.0, 5);
  BlobDirectory directory;
  EXPECT_TRUE(RunNodeChild(OnMedium(directory, medium.port(), 80), [&] {
    Injector injector(medium.port());
    // Two leading bytes and a payload of 185, one more than the limit.
    Bytes longPayload = {0x05, 0x00};
    longPayload.resize(2 + 185, 0x77);
    struct {
      Bytes frame;
      bool dropped;
      int header;
    } cases[] = {
        {{0x00}, true, 0},                           // one byte: nothing but the header
        {{0x45, 0x00, 0x01}, true, 0x4500},          // header above 63
        {{0x14, 0x00, 0x00, 0x00}, true, 0x1400},    // transport codes cut short
        {{0x05, 0xC1, 0xAA, 0x01}, true, 0x05C1},    // hash size 4
        {{0x05, 0x03, 0xAA, 0xBB}, true, 0x0503},    // path longer than the frame
        {longPayload, true, 0x0500},                 // payload above 184 bytes
        {{0x05, 0x41, 0xAA, 0xBB, 0x01}, false, 0},  // a good one: one hop of two bytes
    };
    // Expected totals, raised in step with the frames sent. The first real frame must bring the
    // count to exactly 1, so the injector's empty datagram must not count as a packet.
    uint64_t raw = 0, dropped = 0;
    for (const auto& c : cases) {
      injector.Send(c.frame);
      ++raw;
      if (c.dropped) ++dropped;
      // The next frame is sent only after this one is counted; otherwise the last dropped header
      // could belong to another case.
      ASSERT_TRUE(WaitFor([&] { return Status().rawPackets == raw; })) << raw;
      HostMeshStatusInfo status = Status();
      EXPECT_EQ(status.rawDropped, dropped) << raw;
      // The expected header is the first two frame bytes, 0x45 and 0x00 giving 0x4500, and 0 for a
      // frame too short to have both. The 0 in the good frame's row is a filler and isn't
      // compared.
      if (c.dropped) {
        EXPECT_EQ(status.lastDroppedHeader, c.header) << raw;
      }
      // The signal readings are expected for dropped frames as well as for the good one.
      EXPECT_FLOAT_EQ(status.lastRssi, -71.0f);
      EXPECT_FLOAT_EQ(status.lastSnr, 9.5f);
      EXPECT_EQ(status.lastFreqError, 0);
    }
  }));
}

TEST(MeshNodeHooks, ChannelTextsAreSplitAndUnreadableOnesKept) {
  LoopbackMedium medium(0.0, 6);
  BlobDirectory directory;
  EXPECT_TRUE(RunNodeChild(OnMedium(directory, medium.port(), 81), [&] {
    Injector injector(medium.port());
    const uint8_t hash = HashOfKey(kPublicKey);
    // Stdout into a file, to read the receive trace back.
    std::string tracePath = directory.path() + "/trace";
    std::fflush(stdout);
    // Reopening keeps the same `stdout` object, so whatever the node prints in this child goes to
    // the file. The first line is compared below, so nothing else may print before the first frame
    // is traced.
    ASSERT_NE(std::freopen(tracePath.c_str(), "w", stdout), nullptr);
    HostMeshTraceRx(true);
    // A sender may have at most 31 bytes. With 32 before the colon the text isn't split: the name
    // stays empty and the whole text is kept.
    struct {
      std::string text;
      const char* sender;
      std::string kept;
    } cases[] = {
        {"Zed: hello there", "Zed", "hello there"},
        {std::string(32, 'n') + ": late colon", "", std::string(32, 'n') + ": late colon"},
        {std::string(31, 'n') + ": just fits", "", ""},
        {"no colon at all", "", "no colon at all"},
    };
    // A null sender marks the row whose 31-letter name is compared with a string built in the
    // check itself.
    cases[2].sender = nullptr;
    uint32_t timestamp = 1760000000;
    for (auto& c : cases) {
      injector.Send(ChannelTextFrame(kPublicKey, hash, ++timestamp, c.text, {0xAB, 0xCD}));
      HostMeshMessage message;
      // The condition takes the message off the ring as it succeeds, so it must hold just once;
      // WaitFor then stops polling.
      ASSERT_TRUE(WaitFor([&] { return HostMeshNextMessage(&message); })) << c.text;
      EXPECT_STREQ(message.channel, "Public");
      EXPECT_STREQ(message.key, "");
      EXPECT_EQ(message.sentAt, timestamp);
      if (c.sender == nullptr) {
        EXPECT_EQ(std::string(message.name), std::string(31, 'n'));
        EXPECT_STREQ(message.text, "just fits");
      } else {
        EXPECT_STREQ(message.name, c.sender);
        EXPECT_EQ(std::string(message.text), c.kept);
      }
    }
    EXPECT_EQ(Status().channelKnown, 4u);
    // The right hash under a wrong key: unknown and mismatched, the frame kept for both dumps.
    uint8_t wrong[16] = {1, 2, 3};
    Bytes mismatched = ChannelTextFrame(wrong, hash, ++timestamp, "Eve: forged");
    injector.Send(mismatched);
    ASSERT_TRUE(WaitFor([] { return Status().channelUnknown == 1; }));
    HostMeshStatusInfo status = Status();
    EXPECT_EQ(status.channelMismatched, 1u);
    EXPECT_EQ(status.lastUnknownHash, hash);
    char dump[600];
    // The answer counts frame bytes, while the dump has two digits for each, so 600 characters
    // have room for 299 bytes and the terminator.
    EXPECT_EQ(HostMeshLastMismatched(dump, sizeof dump), static_cast<long>(mismatched.size()));
    std::string expected;
    for (uint8_t byte : mismatched) {
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02X", byte);
      expected += digits;
    }
    EXPECT_EQ(dump, expected);
    // A hash no joined channel has: unknown only.
    Bytes foreign = ChannelTextFrame(wrong, static_cast<uint8_t>(hash + 1), ++timestamp, "Mallory: hi");
    injector.Send(foreign);
    ASSERT_TRUE(WaitFor([] { return Status().channelUnknown == 2; }));
    EXPECT_EQ(Status().channelMismatched, 1u);
    EXPECT_EQ(HostMeshLastUnreadable(dump, sizeof dump), static_cast<long>(foreign.size()));
    // The foreign frame replaced the unreadable dump but not the mismatched one, which still shows
    // the earlier frame.
    EXPECT_EQ(HostMeshLastMismatched(dump, sizeof dump), static_cast<long>(mismatched.size()));
    // Four readable texts and two unreadable ones: a frame counts as heard whether or not it could
    // be deciphered.
    EXPECT_EQ(Status().heard[mesh::kPayloadChannelText], 6u);
    // Output to a file is buffered in blocks, so without the flush the trace line might not be
    // there to read.
    std::fflush(stdout);
    std::ifstream trace(tracePath);
    std::string line;
    ASSERT_TRUE(std::getline(trace, line));
    EXPECT_EQ(line, "[mesh] rx channelText flood path [AB,CD] rssi -71 snr 9.5 ferr 0");
  }));
}

TEST(MeshNodeHooks, TheMessageRingDropsTheOldestAndCutsLongTexts) {
  BlobDirectory directory;
  ProvideIdentity(directory, IdentityOf(82));
  SNodeOptions options;
  options.directory = directory.path();
  EXPECT_TRUE(RunNodeChild(options, [] {
    // The ring holds 32, so the 33rd message pushes out n0.
    for (int i = 0; i < 33; ++i)
      RecordMessage("", ("n" + std::to_string(i)).c_str(), "Public", "t", static_cast<uint32_t>(i));
    std::string longText;
    while (longText.size() < 300)
      longText += "\xE2\x82\xAC";  // three bytes a character
    HostMeshMessage message;
    ASSERT_TRUE(HostMeshNextMessage(&message));
    EXPECT_STREQ(message.name, "n1");  // n0 was dropped
    EXPECT_NE(message.receivedAt, 0u);
    EXPECT_GE(message.takenAt, message.receivedAt);
    // Taking n1 left 31 messages, so this one fills the ring again without dropping another.
    RecordMessage(std::string(70, 'K').c_str(), "x", "", longText.c_str(), 5);
    int count = 0;
    HostMeshMessage last;
    while (HostMeshNextMessage(&message)) {
      last = message;
      ++count;
    }
    EXPECT_EQ(count, 32);
    // A 64th character would end at byte 192, past what the field holds, and the cut never leaves
    // part of a character.
    EXPECT_EQ(std::strlen(last.text), 189u);  // 63 whole characters
    EXPECT_EQ(std::strlen(last.key), 64u);
    // Every recorded message counts, the dropped one too: 33 and then 1, though only 33 could be
    // taken.
    EXPECT_EQ(Status().received, 34u);
  }));
}

}  // namespace mesh_node_hooks_test
