// The mesh packet's raw form: random packets written and read back by both parsers, the path-length
// rule's edges, transport codes and the packet hash.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "mesh/lib/MeshUtils.h"
#include "mesh/lib/Packet.h"

namespace packet_test {

using mesh::Packet;

// Checks the packet code with frames made two ways: random packets from a seeded generator and
// byte strings that Frame lays out by hand. Random packets pass through writeTo and come back
// through readReceived and readFrom, and ExpectSamePacket compares the fields. The two parsers are
// not interchangeable: the tests expect them to differ on empty payloads and on the version bits.
// The hash tests recompute each expected digest with Utils::sha256. Every test builds its own
// packets, so the tests can run in any order.
Packet RandomPacket(std::mt19937& random, bool allowEmptyPayload) {
  Packet packet;
  // The mask clears the top two bits, since readReceived refuses a frame with a version set (the
  // 0x45 row below); the low two bits still take all four route values.
  packet.header = static_cast<uint8_t>(random() & 0x3F);  // version 0
  uint8_t hashSize = static_cast<uint8_t>(1 + random() % 3);
  // Drawn from 0 to 64, 32 or 21 hops for 1-, 2- and 3-byte hashes, so hops times hash size stays
  // within 64 bytes (21 x 3 = 63).
  uint8_t hops = static_cast<uint8_t>(random() % (64 / hashSize + 1));
  packet.setPathHashSizeAndCount(hashSize, hops);
  if (packet.hasTransportCodes()) {
    packet.transport_codes[0] = static_cast<uint16_t>(random());
    packet.transport_codes[1] = static_cast<uint16_t>(random());
  }
  for (uint8_t& byte : packet.path)
    byte = static_cast<uint8_t>(random());
  // Gives 0 to 184 when an empty payload is allowed and 1 to 184 otherwise; 185 bytes is already
  // refused by both parsers.
  packet.payload_len =
      static_cast<uint16_t>((allowEmptyPayload ? 0 : 1) + random() % (allowEmptyPayload ? 185 : 184));
  for (uint8_t& byte : packet.payload)
    byte = static_cast<uint8_t>(random());
  return packet;
}

// Transport codes are compared whatever the route, so a caller must zero them for plain routes
// first. Path and payload are compared only over the lengths in a; bytes beyond those may differ.
void ExpectSamePacket(const Packet& a, const Packet& b) {
  EXPECT_EQ(a.header, b.header);
  EXPECT_EQ(a.path_len, b.path_len);
  EXPECT_EQ(a.payload_len, b.payload_len);
  EXPECT_EQ(a.transport_codes[0], b.transport_codes[0]);
  EXPECT_EQ(a.transport_codes[1], b.transport_codes[1]);
  EXPECT_EQ(0, std::memcmp(a.path, b.path, static_cast<size_t>(a.getPathByteLen())));
  EXPECT_EQ(0, std::memcmp(a.payload, b.payload, a.payload_len));
}

TEST(MeshPacket, RandomPacketsReadBackByBothParsers) {
  std::mt19937 random(0x9AC4E7);
  for (int round = 0; round < 5000; ++round) {
    Packet packet = RandomPacket(random, round % 2 == 0);
    // A plain route carries no codes in its frame and reads back with zeros, so the original must
    // hold zeros too.
    if (!packet.hasTransportCodes()) packet.transport_codes[0] = packet.transport_codes[1] = 0;
    uint8_t raw[256];
    uint8_t length = packet.writeTo(raw);
    ASSERT_EQ(length, packet.getRawLength());
    // The longest frame is 1 header + 4 code + 1 path-length + 64 path + 184 payload bytes = 254.
    ASSERT_LE(length, 254);
    Packet received;
    ASSERT_TRUE(received.readReceived(raw, length)) << "round " << round;
    ExpectSamePacket(packet, received);
    Packet read;
    // readFrom refuses a frame without payload, where readReceived accepts it, so the result
    // depends on the payload length.
    EXPECT_EQ(read.readFrom(raw, length), packet.payload_len > 0) << "round " << round;
    if (packet.payload_len > 0) ExpectSamePacket(packet, read);
    // Every shorter cut of a frame with a payload is either refused or read as a shorter payload.
    int cut = static_cast<int>(random() % length);
    Packet shorter;
    // The payload length follows from the frame's length, so a cut at or after the payload's start
    // can still parse. If the packet had no payload, every cut has to be refused, as no length is
    // below 0.
    if (shorter.readReceived(raw, cut)) {
      EXPECT_LT(shorter.payload_len, packet.payload_len);
    }
  }
}

// The top two bits hold the hash size less one and the low six the hop count. Size field 3 is
// invalid even with no hops; otherwise hops times size may reach 64 but not pass it.
TEST(MeshPacket, PathLengthByteValidity) {
  struct {
    uint8_t pathLength;
    bool valid;
  } cases[] = {
      {0x00, true},        // no hops, 1-byte hashes
      {0x80, true},        // 3-byte hashes, no hops
      {0xC0, false},       // hash-size field 3
      {0xC1, false},       //
      {0x80 | 21, true},   // 21 x 3 = 63 bytes
      {0x80 | 22, false},  // 22 x 3 = 66 bytes
      {0x40 | 32, true},   // 32 x 2 = 64 bytes
      {0x40 | 33, false},  // 66 bytes
      {63, true},          // 63 1-byte hops
  };
  for (const auto& c : cases)
    EXPECT_EQ(Packet::isValidPathLen(c.pathLength), c.valid) << std::hex << int(c.pathLength);
}

// A raw frame as bytes: header, optional codes, path-length byte, path, payload.
std::vector<uint8_t> Frame(uint8_t header, uint8_t pathLength, int pathBytes, int payloadBytes) {
  std::vector<uint8_t> frame;
  frame.push_back(header);
  // Route values 0 and 3 are the ones with transport codes; the four bytes read as 0x1234 and
  // 0x5678, low byte first.
  if ((header & 3) == 0 || (header & 3) == 3) {
    for (uint8_t code : {0x34, 0x12, 0x78, 0x56})
      frame.push_back(code);
  }
  frame.push_back(pathLength);
  // The path-length byte and pathBytes are independent, so a frame can claim more path than it
  // has: the "path cut" row claims 5 bytes and holds 3.
  for (int i = 0; i < pathBytes + payloadBytes; ++i)
    frame.push_back(static_cast<uint8_t>(i + 1));
  return frame;
}

TEST(MeshPacket, ParserEdgeCases) {
  struct {
    const char* what;
    std::vector<uint8_t> frame;
    bool readFrom;
    bool received;
  } cases[] = {
      {"hash size field 3", Frame(0x05, 0xC1, 4, 5), false, false},
      {"3-byte hashes, no hops", Frame(0x05, 0x80, 0, 5), true, true},
      {"22 3-byte hops", Frame(0x05, 0x80 | 22, 66, 5), false, false},
      {"21 3-byte hops", Frame(0x05, 0x80 | 21, 63, 5), true, true},
      {"32 2-byte hops", Frame(0x05, 0x40 | 32, 64, 5), true, true},
      {"flood frame without payload", Frame(0x05, 0x02, 2, 0), false, true},
      {"version 1", Frame(0x45, 0x00, 0, 5), true, false},
      {"payload of 184", Frame(0x05, 0x00, 0, 184), true, true},
      {"payload of 185", Frame(0x05, 0x00, 0, 185), false, false},
      {"transport codes cut", std::vector<uint8_t>{0x04, 0x01, 0x02}, false, false},
      {"header only", std::vector<uint8_t>{0x05}, false, false},
      {"path cut", Frame(0x06, 0x05, 3, 0), false, false},
  };
  for (const auto& c : cases) {
    Packet a, b;
    // The longest frame in the table has 187 bytes, so the cast to uint8_t loses nothing.
    EXPECT_EQ(a.readFrom(c.frame.data(), static_cast<uint8_t>(c.frame.size())), c.readFrom) << c.what;
    EXPECT_EQ(b.readReceived(c.frame.data(), static_cast<int>(c.frame.size())), c.received) << c.what;
  }
  Packet empty;
  std::vector<uint8_t> frame = Frame(0x05, 0x02, 2, 0);
  ASSERT_TRUE(empty.readReceived(frame.data(), static_cast<int>(frame.size())));
  EXPECT_EQ(empty.payload_len, 0);
}

TEST(MeshPacket, TransportCodesAreWrittenLowByteFirstAndZeroedForPlainRoutes) {
  Packet packet;
  packet.header = mesh::kRouteTransportFlood | (mesh::kPayloadText << 2);
  packet.transport_codes[0] = 0x1234;
  packet.transport_codes[1] = 0xABCD;
  packet.payload_len = 3;
  uint8_t raw[256];
  // 1 header + 4 code + 1 path-length + 0 path + 3 payload bytes.
  ASSERT_EQ(packet.writeTo(raw), 9);
  EXPECT_EQ(raw[1], 0x34);
  EXPECT_EQ(raw[2], 0x12);
  EXPECT_EQ(raw[3], 0xCD);
  EXPECT_EQ(raw[4], 0xAB);
  EXPECT_EQ(raw[5], 0);

  std::vector<uint8_t> plain = Frame(mesh::kRouteFlood | (mesh::kPayloadText << 2), 0, 0, 4);
  Packet read;
  // Preset to a non-zero value so that the zeros below can only come from readFrom.
  read.transport_codes[0] = read.transport_codes[1] = 0x7777;
  ASSERT_TRUE(read.readFrom(plain.data(), static_cast<uint8_t>(plain.size())));
  EXPECT_EQ(read.transport_codes[0], 0);
  EXPECT_EQ(read.transport_codes[1], 0);
}

TEST(MeshPacket, WriteToLeavesOutAPathLongerThan64Bytes) {
  Packet packet;
  packet.header = mesh::kRouteDirect;
  packet.path_len = 0x40 | 40;  // 80 bytes claimed
  packet.payload_len = 2;
  uint8_t raw[256];
  // 40 hops of 2 bytes exceed 64, so the path is dropped, but its length byte is still written as
  // claimed.
  EXPECT_EQ(packet.writeTo(raw), 1 + 1 + 2);
  EXPECT_EQ(raw[1], 0x40 | 40);
  uint8_t dest[64];
  EXPECT_EQ(Packet::writePath(dest, packet.path, 0x40 | 40), 0u);
  EXPECT_EQ(Packet::copyPath(dest, packet.path, 0x40 | 40), 0x40 | 40);
}

TEST(MeshPacket, HashLeavesOutRouteAndPathExceptForTraces) {
  Packet advert;
  advert.header = mesh::kRouteFlood | (mesh::kPayloadAdvert << 2);
  advert.payload_len = 100;
  for (int i = 0; i < 100; ++i)
    advert.payload[i] = static_cast<uint8_t>(i * 7);
  Packet relayed = advert;
  relayed.header = mesh::kRouteTransportFlood | (mesh::kPayloadAdvert << 2);
  relayed.setPathHashSizeAndCount(2, 3);
  relayed.path[0] = 0x55;
  uint8_t a[8], b[8];
  advert.calculatePacketHash(a);
  relayed.calculatePacketHash(b);
  EXPECT_EQ(0, std::memcmp(a, b, 8));

  // The hash is SHA-256 over the type byte and the payload, cut to 8 bytes.
  uint8_t expected[8];
  uint8_t type = mesh::kPayloadAdvert;
  mesh::Utils::sha256(expected, 8, &type, 1, advert.payload, 100);
  EXPECT_EQ(0, std::memcmp(a, expected, 8));

  Packet trace;
  trace.header = mesh::kRouteDirect | (mesh::kPayloadTrace << 2);
  trace.payload_len = 11;
  Packet onward = trace;
  onward.path_len = 1;
  onward.path[0] = 0x10;
  trace.calculatePacketHash(a);
  onward.calculatePacketHash(b);
  EXPECT_NE(0, std::memcmp(a, b, 8));
  // For a trace the path length follows the type byte as two bytes, low byte first. The path bytes
  // themselves stay out of the hash.
  uint8_t prefix[3] = {mesh::kPayloadTrace, 1, 0};
  mesh::Utils::sha256(expected, 8, prefix, 3, onward.payload, 11);
  EXPECT_EQ(0, std::memcmp(b, expected, 8));
}

}  // namespace packet_test
