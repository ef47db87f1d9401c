// Routing on single nodes: what onRecvPacket delivers, consumes, forwards and drops, the builders'
// limits and layouts, the send operations' priorities, acknowledgements forwarded with extra copies,
// and frames whose forged MAC passes.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "MeshSimulation.h"

namespace mesh_routing_test {

using mesh::Packet;
using namespace mesh_simulation;

// Three nodes A, B and C on a medium without links: packets are handed from one to another by the
// test.
struct Trio {
  // Every member is built in declaration order, so the clock exists before the medium that is
  // given it, and the nodes come last. Destruction runs the other way round, which ends the nodes
  // while the medium and the clock are still there.
  Trio() : medium(clock, LoRaSettings{}, 0.0, 1) {
    // The fixed seed gives the same three identities in every run. FreshIdentity also keeps their
    // first key bytes different, and the tests rely on that when they use this byte as a path hash
    // or an address.
    std::mt19937 random(0x7210);
    std::set<uint8_t> taken;
    for (int i = 0; i < 3; ++i)
      nodes.push_back(std::make_unique<SimNode>(medium, clock, i, FreshIdentity(random, taken), 100 + i));
    // Peers are added only after all three nodes exist, because each needs the others' keys. They
    // go in by index with the node itself left out, so peers[0] is B for node A, but A for nodes B
    // and C.
    for (auto& node : nodes) {
      node->node.begin();
      for (auto& other : nodes)
        if (other != node) node->node.addPeer(other->node.self_id);
    }
  }
  TestNode& a() { return nodes[0]->node; }
  TestNode& b() { return nodes[1]->node; }
  TestNode& c() { return nodes[2]->node; }
  RecordingPool& pool(int i) { return nodes[static_cast<size_t>(i)]->pool; }
  // Takes the packet just built back from the pool as a copy.
  Packet copyOf(TestNode& node, Packet* packet) {
    // The copy must come before the release, since the pool may reuse the packet afterwards. The
    // pointer must not be null, so this suits only builder calls that are expected to succeed.
    Packet copy = *packet;
    node.releasePacket(packet);
    return copy;
  }
  SimClock clock;
  Medium medium;
  std::vector<std::unique_ptr<SimNode>> nodes;
};

uint8_t TypeOf(const Packet& p) {
  return p.getPayloadType();
}

// The packet is taken by value, so one built packet can serve as the source of many arrivals with
// different paths. The path must fit the packet's path array, as nothing is checked here.
Packet Flooded(Packet p, std::vector<uint8_t> path) {
  // The two lowest header bits hold the route type. Clearing them first keeps the payload type in
  // the bits above.
  p.header = static_cast<uint8_t>((p.header & ~3) | mesh::kRouteFlood);
  p.setPathHashSizeAndCount(1, static_cast<uint8_t>(path.size()));
  std::copy(path.begin(), path.end(), p.path);
  return p;
}

Packet Direct(Packet p, std::vector<uint8_t> path) {
  p.header = static_cast<uint8_t>((p.header & ~3) | mesh::kRouteDirect);
  p.setPathHashSizeAndCount(1, static_cast<uint8_t>(path.size()));
  std::copy(path.begin(), path.end(), p.path);
  return p;
}

uint8_t PriorityOf(mesh::RecvAction action) {
  // The top byte of an action is the priority plus one, and the low 24 bits are the delay:
  // 0x01000007 means priority 0 after 7 ms. An action with a zero top byte gives 255 here, which
  // matches no expected priority.
  return static_cast<uint8_t>((action >> 24) - 1);
}

TEST(MeshRouting, FloodedTextForThisNodeIsDeliveredOnceConsumedAndAnsweredWithThePath) {
  Trio t;
  uint8_t text[16] = "hello, mesh!";
  TestNode::SPeer& toB = t.a().peers[0];
  Packet sent = t.copyOf(t.a(), t.a().createDatagram(mesh::kPayloadText, toB.id, toB.secret, text, 16));
  EXPECT_EQ(sent.payload[0], t.b().self_id.pub_key[0]);
  EXPECT_EQ(sent.payload[1], t.a().self_id.pub_key[0]);
  // One byte each for the receiver's and the sender's hash, two bytes of MAC, and the 16 text
  // bytes as ciphertext of the same length.
  EXPECT_EQ(sent.payload_len, 2 + 2 + 16);

  const uint8_t relay = t.c().self_id.pub_key[0];
  Packet arrived = Flooded(sent, {relay});
  EXPECT_EQ(t.b().onRecvPacket(&arrived), mesh::kActionRelease);  // consumed, not forwarded
  // The consumed mark in the header is what tells a delivered packet from one that was merely
  // dropped, as both return kActionRelease.
  EXPECT_EQ(arrived.header, mesh::kHeaderConsumed);
  ASSERT_EQ(t.b().received.size(), 1u);
  EXPECT_EQ(0, std::memcmp(t.b().received[0].data.data(), text, 16));
  // The echo has one more hop than the first arrival but the same payload. It must still count as
  // a repeat, so the seen check cannot depend on the path.
  Packet echo = Flooded(sent, {relay, 0x42});
  EXPECT_EQ(t.b().onRecvPacket(&echo), mesh::kActionRelease);
  EXPECT_EQ(t.b().received.size(), 1u);

  // B answered with the path the flood took and the acknowledgement, flooded with priority 2.
  ASSERT_EQ(t.pool(1).queued.size(), 1u);
  // TestNode::onPeerDataRecv built this answer. It puts the acknowledgement into the path return,
  // so a flooded text needs one answer and not two.
  const RecordingPool::SQueued& answer = t.pool(1).queued[0];
  EXPECT_EQ(TypeOf(answer.packet), mesh::kPayloadPath);
  EXPECT_EQ(answer.priority, 2);
  EXPECT_TRUE(answer.packet.isRouteFlood());

  // A learns the path and the acknowledgement, and answers directly along it after 500 ms.
  Packet back = Flooded(answer.packet, {0x42});
  EXPECT_EQ(t.a().onRecvPacket(&back), mesh::kActionRelease);
  // The learnt path is the one B reported inside the encrypted payload, which is the relay's hash.
  // The 0x42 that the answer itself collected on its way back must not end up here.
  ASSERT_EQ(t.a().peers[0].pathLength, 1);
  EXPECT_EQ(t.a().peers[0].path[0], relay);
  ASSERT_EQ(t.a().acks.size(), 1u);
  // B computed the code from the decrypted text and A's key, so a match also shows that the text
  // arrived unchanged.
  EXPECT_EQ(t.a().acks[0], TestNode::AckCodeOf(text, t.a().self_id.pub_key));
  ASSERT_EQ(t.pool(0).queued.size(), 1u);
  const RecordingPool::SQueued& reply = t.pool(0).queued[0];
  EXPECT_EQ(TypeOf(reply.packet), mesh::kPayloadPath);
  EXPECT_TRUE(reply.packet.isRouteDirect());
  EXPECT_EQ(reply.priority, 1);
  EXPECT_EQ(reply.due, static_cast<uint32_t>(t.clock.now + 500));
  EXPECT_EQ(reply.packet.path_len, 1);
  EXPECT_EQ(reply.packet.path[0], relay);
}

TEST(MeshRouting, FloodsForOthersAreForwardedWithThisNodesHash) {
  Trio t;
  uint8_t text[16] = {};
  TestNode::SPeer& toB = t.a().peers[0];
  Packet sent = t.copyOf(t.a(), t.a().createDatagram(mesh::kPayloadText, toB.id, toB.secret, text, 16));
  Packet arrived = Flooded(sent, {0x11, 0x22});
  mesh::RecvAction action = t.c().onRecvPacket(&arrived);
  // The flood arrived with two hops and C adds its own, so the priority is 3. Floods that have
  // travelled further get a larger number.
  EXPECT_EQ(PriorityOf(action), 3);  // the new hop count
  EXPECT_EQ(arrived.getPathHashCount(), 3);
  EXPECT_EQ(arrived.path[2], t.c().self_id.pub_key[0]);
  EXPECT_TRUE(t.c().received.empty());

  // Each pair sits on either side of a limit, counted after this node's hop is added. Two-byte
  // hashes may grow from 31 to 32 hops, which is 64 bytes, but 33 would take 66. Three-byte hashes
  // stop at 21 hops, or 63 bytes. One-byte hashes stop at 63 hops although 64 bytes would fit,
  // because the hop count has only six bits.
  struct {
    uint8_t hashSize;
    uint8_t hops;
    bool forwarded;
  } cases[] = {{1, 62, true}, {1, 63, false}, {2, 31, true}, {2, 32, false}, {3, 20, true}, {3, 21, false}};
  for (const auto& c : cases) {
    Packet p = sent;
    // The six XOR values are 63, 62, 29, 34, 23 and 22, all different and none zero, so no case is
    // taken for a repeat of another or of the packet above. C is not the addressee and does not
    // need a valid MAC to forward it.
    p.payload[5] ^= c.hops ^ c.hashSize;  // a packet of its own for the seen table
    p.header = static_cast<uint8_t>((p.header & ~3) | mesh::kRouteFlood);
    p.setPathHashSizeAndCount(c.hashSize, c.hops);
    uint16_t before = p.path_len;
    mesh::RecvAction result = t.c().onRecvPacket(&p);
    EXPECT_EQ(result != mesh::kActionRelease, c.forwarded) << int(c.hashSize) << " x " << int(c.hops);
    if (!c.forwarded) {
      // A refused flood must keep its path as it came, without a half-added hop.
      EXPECT_EQ(p.path_len, before);
    }
  }
  t.c().forwarding = false;
  Packet other = Flooded(sent, {0x33});
  // The changed byte makes this a new packet, so the switched-off forwarding is the reason for the
  // drop and not the seen table.
  other.payload[6] ^= 1;
  EXPECT_EQ(t.c().onRecvPacket(&other), mesh::kActionRelease);
}

TEST(MeshRouting, GroupTextIsDeliveredAndStillForwarded) {
  Trio t;
  mesh::GroupChannel channel{};
  for (int i = 0; i < 16; ++i)
    channel.secret[i] = static_cast<uint8_t>(0xA0 + i);
  // The channel's one-byte hash comes from the SHA-256 of the first 16 secret bytes. The other
  // bytes of the secret stay zero from the initialiser.
  mesh::Utils::sha256(&channel.hash, 1, channel.secret, 16);
  t.b().channels.push_back(channel);
  // The array's size includes the closing zero. That zero travels with the message and lets the
  // recorded bytes be compared as a string below.
  const uint8_t message[] = "hi all";
  Packet sent =
      t.copyOf(t.a(), t.a().createGroupDatagram(mesh::kPayloadChannelText, channel, message, sizeof message));
  EXPECT_EQ(sent.payload[0], channel.hash);
  Packet arrived = Flooded(sent, {0x10});
  mesh::RecvAction action = t.b().onRecvPacket(&arrived);
  // One hop on arrival plus B's own gives priority 2. Unlike a text for a single node, a group
  // message is not consumed on delivery, since other members may be further away.
  EXPECT_EQ(PriorityOf(action), 2);
  ASSERT_EQ(t.b().groups.size(), 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(t.b().groups[0].data.data()), "hi all");
  // The length is fine here; the builder refuses because a plain text type is not a group type.
  EXPECT_EQ(t.a().createGroupDatagram(mesh::kPayloadText, channel, message, 4), nullptr);
}

TEST(MeshRouting, DirectPacketsFollowTheirFirstHop) {
  Trio t;
  uint8_t text[16] = {};
  TestNode::SPeer& toB = t.a().peers[0];
  Packet sent = t.copyOf(t.a(), t.a().createDatagram(mesh::kPayloadText, toB.id, toB.secret, text, 16));
  // Flipping one bit of C's hash makes a first hop that cannot be C.
  Packet notOurs = Direct(sent, {static_cast<uint8_t>(t.c().self_id.pub_key[0] ^ 1), 0x55});
  // Dropping a packet meant for another hop must not mark it as seen. The next packet has the same
  // payload and still has to be forwarded.
  EXPECT_EQ(t.c().onRecvPacket(&notOurs), mesh::kActionRelease);
  Packet ours = Direct(sent, {t.c().self_id.pub_key[0], 0x55});
  t.c().directDelay = 7;
  mesh::RecvAction action = t.c().onRecvPacket(&ours);
  EXPECT_EQ(PriorityOf(action), 0);
  EXPECT_EQ(action & 0xFFFFFF, 7u);
  // C removes its own hash from the front, so the next hop, 0x55, moves to path[0] and finds
  // itself first in turn.
  EXPECT_EQ(ours.getPathHashCount(), 1);
  EXPECT_EQ(ours.path[0], 0x55);
  // The same packet again is a repeat.
  Packet again = Direct(sent, {t.c().self_id.pub_key[0], 0x55});
  EXPECT_EQ(t.c().onRecvPacket(&again), mesh::kActionRelease);
  // At the end of its path it is for this node.
  Packet last = Direct(sent, {});
  EXPECT_EQ(t.b().onRecvPacket(&last), mesh::kActionRelease);
  EXPECT_EQ(t.b().received.size(), 1u);
  // TestNode takes this flag from the route type, and it decides whether the answer is a path
  // return or a bare acknowledgement.
  EXPECT_FALSE(t.b().received[0].byFlood);
}

TEST(MeshRouting, TracesCollectOneSnrByteAHop) {
  Trio t;
  Packet trace = t.copyOf(t.a(), t.a().createTrace(0x01020304, 0xAABBCCDD, 0));
  // Four bytes of tag, four of authentication code and one of flags make the nine-byte head. The
  // hashes to visit follow from offset 9.
  EXPECT_EQ(trace.payload_len, 9);
  uint8_t hashes[2] = {t.b().self_id.pub_key[0], t.c().self_id.pub_key[0]};
  // As sendDirect makes it: the hashes appended, no path.
  std::memcpy(trace.payload + 9, hashes, 2);
  trace.payload_len = 11;
  trace.header = static_cast<uint8_t>((trace.header & ~3) | mesh::kRouteDirect);
  // In a trace the path holds the SNR bytes collected so far, not hashes. Its length therefore
  // also tells which hash in the payload is next: 0 points to B, and 1 to C.
  trace.path_len = 0;
  trace.snr = -9;
  mesh::RecvAction action = t.b().onRecvPacket(&trace);
  EXPECT_EQ(PriorityOf(action), 5);
  ASSERT_EQ(trace.path_len, 1);
  // The SNR is signed and stored as a raw byte, so -9 becomes 0xF7, as the list of SNRs expects
  // further down.
  EXPECT_EQ(static_cast<int8_t>(trace.path[0]), -9);
  trace.snr = 12;
  EXPECT_EQ(PriorityOf(t.c().onRecvPacket(&trace)), 5);
  EXPECT_EQ(trace.path_len, 2);
  // Whoever hears the last hop's copy has the whole trace.
  EXPECT_EQ(t.a().onRecvPacket(&trace), mesh::kActionRelease);
  // Two SNR bytes for two one-byte hashes mean that no hop is left, so A reports the trace
  // although its own hash is not in it.
  ASSERT_EQ(t.a().traces.size(), 1u);
  EXPECT_EQ(t.a().traces[0].tag, 0x01020304u);
  EXPECT_EQ(t.a().traces[0].authCode, 0xAABBCCDDu);
  EXPECT_EQ(t.a().traces[0].snrs, (std::vector<uint8_t>{0xF7, 12}));
  EXPECT_EQ(t.a().traces[0].hashes, (std::vector<uint8_t>{hashes[0], hashes[1]}));

  // A trace shorter than its head is dropped, not reported with a negative length.
  Packet shortTrace = trace;
  // Eight bytes hold the tag and the code but no flags. Subtracting the nine-byte head from that
  // length would give -1 hash bytes.
  shortTrace.payload_len = 8;
  shortTrace.path_len = 0;
  EXPECT_EQ(t.a().onRecvPacket(&shortTrace), mesh::kActionRelease);
  EXPECT_EQ(t.a().traces.size(), 1u);
  // A hash that would run past the payload matches nothing.
  Packet wide = trace;
  wide.payload[8] = 3;  // 8-byte hashes, only 2 bytes there
  wide.path_len = 0;
  EXPECT_EQ(t.b().onRecvPacket(&wide), mesh::kActionRelease);
}

TEST(MeshRouting, NeighbourControlDataIsDeliveredEvenWhenRepeated) {
  Trio t;
  const uint8_t data[] = {0x81, 1, 2};
  Packet control = t.copyOf(t.a(), t.a().createControlData(data, sizeof data));
  Packet zeroHop = Direct(control, {});
  EXPECT_EQ(t.b().onRecvPacket(&zeroHop), mesh::kActionRelease);
  Packet repeat = Direct(control, {});
  // The second copy is the same as the first and is still delivered, so this kind of packet has to
  // be handled before the seen check.
  EXPECT_EQ(t.b().onRecvPacket(&repeat), mesh::kActionRelease);
  EXPECT_EQ(t.b().controls, 2);
  // B is the next hop here and would pass on other direct packets. Control data with a path is
  // neither delivered nor forwarded.
  Packet withHops = Direct(control, {t.b().self_id.pub_key[0]});
  EXPECT_EQ(t.b().onRecvPacket(&withHops), mesh::kActionRelease);
  EXPECT_EQ(t.b().controls, 2);
}

TEST(MeshRouting, AdvertsAreCheckedBeforeTheyAreDeliveredAndForwarded) {
  Trio t;
  const uint8_t appData[] = {0x81, 'N', 'o', 'd', 'e'};
  Packet advert = t.copyOf(t.a(), t.a().createAdvert(t.a().self_id, appData, sizeof appData));
  // A 32-byte key, a 4-byte timestamp and a 64-byte signature make 100 bytes, and the five bytes
  // of application data follow.
  EXPECT_EQ(advert.payload_len, 105);
  EXPECT_EQ(t.a().createAdvert(t.a().self_id, appData, 33), nullptr);

  Packet own = Flooded(advert, {});
  EXPECT_EQ(t.a().onRecvPacket(&own), mesh::kActionRelease);
  EXPECT_TRUE(t.a().adverts.empty());

  Packet cut = Flooded(advert, {});
  // One byte less than the fixed 100, so the signature itself is cut short.
  cut.payload_len = 99;
  EXPECT_EQ(t.b().onRecvPacket(&cut), mesh::kActionRelease);
  EXPECT_TRUE(t.b().adverts.empty());

  Packet forged = Flooded(advert, {});
  forged.payload[101] ^= 1;  // data that the signature does not cover
  EXPECT_EQ(t.b().onRecvPacket(&forged), mesh::kActionRelease);
  EXPECT_TRUE(t.b().adverts.empty());

  Packet good = Flooded(advert, {0x21});
  // The advert is delivered and also goes on, with priority 2 for its second hop. The damaged
  // copies before it must not have made it look like a repeat.
  EXPECT_EQ(PriorityOf(t.b().onRecvPacket(&good)), 2);
  ASSERT_EQ(t.b().adverts.size(), 1u);
  EXPECT_EQ(0, std::memcmp(t.b().adverts[0].data(), t.a().self_id.pub_key, 32));
}

TEST(MeshRouting, SendPrioritiesAndRoutes) {
  Trio t;
  const uint8_t appData[] = {1};
  uint8_t text[16] = {};
  TestNode::SPeer& toB = t.a().peers[0];
  t.a().sendFlood(t.a().createAdvert(t.a().self_id, appData, 1));
  t.a().sendFlood(t.a().createPathReturn(toB.id, toB.secret, nullptr, 0, 0, nullptr, 0));
  // The last argument asks for two-byte hashes. With no hops yet this gives a path length of 0x40:
  // the hash size less one sits in the top two bits and the hop count in the lower six.
  t.a().sendFlood(t.a().createDatagram(mesh::kPayloadText, toB.id, toB.secret, text, 16), 0, 2);
  const uint8_t path[] = {0x10, 0x20};
  t.a().sendDirect(t.a().createPathReturn(toB.id, toB.secret, nullptr, 0, 0, nullptr, 0), path, 2);
  t.a().sendDirect(t.a().createDatagram(mesh::kPayloadText, toB.id, toB.secret, text, 15), path, 2, 40);
  // A trace takes its path as payload: nine bytes of head plus two hashes give the 11 checked
  // below, while the packet's own path stays empty.
  t.a().sendDirect(t.a().createTrace(1, 2, 0), path, 2);
  t.a().sendZeroHop(t.a().createRawData(text, 3));
  uint16_t codes[2] = {0x1111, 0x2222};
  t.a().sendZeroHop(t.a().createRawData(text, 4), codes, 0);
  t.a().sendFlood(t.a().createDatagram(mesh::kPayloadText, toB.id, toB.secret, text, 14), codes, 0, 1);
  auto& q = t.pool(0).queued;
  ASSERT_EQ(q.size(), 9u);
  // The rows follow the order of the nine send calls above. Among floods, adverts get 3, path
  // returns 2 and the rest 1; among direct packets, traces get 5, path returns 1 and the rest 0.
  // Transport codes change the route type but not the priority.
  struct {
    uint8_t type;
    uint8_t route;
    uint8_t priority;
    uint16_t pathLength;
  } expected[] = {
      {mesh::kPayloadAdvert, mesh::kRouteFlood, 3, 0},
      {mesh::kPayloadPath, mesh::kRouteFlood, 2, 0},
      {mesh::kPayloadText, mesh::kRouteFlood, 1, 0x40},
      {mesh::kPayloadPath, mesh::kRouteDirect, 1, 2},
      {mesh::kPayloadText, mesh::kRouteDirect, 0, 2},
      {mesh::kPayloadTrace, mesh::kRouteDirect, 5, 0},
      {mesh::kPayloadRaw, mesh::kRouteDirect, 0, 0},
      {mesh::kPayloadRaw, mesh::kRouteTransportDirect, 0, 0},
      {mesh::kPayloadText, mesh::kRouteTransportFlood, 1, 0},
  };
  for (size_t i = 0; i < q.size(); ++i) {
    EXPECT_EQ(TypeOf(q[i].packet), expected[i].type) << i;
    EXPECT_EQ(q[i].packet.getRouteType(), expected[i].route) << i;
    EXPECT_EQ(q[i].priority, expected[i].priority) << i;
    EXPECT_EQ(q[i].packet.path_len, expected[i].pathLength) << i;
  }
  EXPECT_EQ(q[4].due, static_cast<uint32_t>(t.clock.now + 40));
  EXPECT_EQ(q[5].packet.payload_len, 11);  // the trace carries the hashes
  EXPECT_EQ(q[7].packet.transport_codes[1], 0x2222);
  EXPECT_EQ(q[8].packet.transport_codes[0], 0x1111);
  // Every packet sent is marked seen: its own echo is dropped.
  Packet echo = q[2].packet;
  EXPECT_EQ(t.a().onRecvPacket(&echo), mesh::kActionRelease);
  // A trace cannot be flooded; the packet goes back to the pool.
  int free = t.pool(0).getFreeCount();
  t.a().sendFlood(t.a().createTrace(1, 2, 0));
  EXPECT_EQ(t.pool(0).getFreeCount(), free);
  // Four-byte hashes are refused, and this packet must go back to the pool as well.
  t.a().sendFlood(t.a().createRawData(text, 1), 0, 4);
  EXPECT_EQ(t.pool(0).getFreeCount(), free);
}

TEST(MeshRouting, BuilderLimits) {
  Trio t;
  uint8_t data[200] = {};
  TestNode::SPeer& toB = t.a().peers[0];
  mesh::GroupChannel channel{};
  // A builder that refuses must not keep a packet taken from the pool. The count is compared again
  // after all the refusals.
  int free = t.pool(0).getFreeCount();
  EXPECT_EQ(t.a().createDatagram(mesh::kPayloadText, toB.id, toB.secret, data, 168), nullptr);
  // The length is fine, but an acknowledgement is not a type this builder accepts.
  EXPECT_EQ(t.a().createDatagram(mesh::kPayloadAck, toB.id, toB.secret, data, 4), nullptr);
  EXPECT_EQ(t.a().createAnonDatagram(mesh::kPayloadAnonRequest, t.a().self_id, toB.id, toB.secret, data, 137),
            nullptr);
  EXPECT_EQ(t.a().createAnonDatagram(mesh::kPayloadText, t.a().self_id, toB.id, toB.secret, data, 4),
            nullptr);
  EXPECT_EQ(t.a().createGroupDatagram(mesh::kPayloadChannelData, channel, data, 169), nullptr);
  EXPECT_EQ(t.a().createPathReturn(toB.id, toB.secret, data, 60, 3, data, 102), nullptr);
  // 0xC1 stands for one hop with a four-byte hash, a size that is not allowed, so the path is
  // refused although it is short.
  EXPECT_EQ(t.a().createPathReturn(toB.id, toB.secret, data, 0xC1, 3, data, 4), nullptr);
  EXPECT_EQ(t.a().createRawData(data, 185), nullptr);
  // A multi-part acknowledgement has one byte in front of the code, so 184 bytes of code would
  // make a payload of 185.
  EXPECT_EQ(t.a().createMultiAck(data, 184, 1), nullptr);
  EXPECT_EQ(t.pool(0).getFreeCount(), free);
  // The largest of each fits a frame.
  for (Packet* p :
       {t.a().createDatagram(mesh::kPayloadText, toB.id, toB.secret, data, 167),
        t.a().createAnonDatagram(mesh::kPayloadAnonRequest, t.a().self_id, toB.id, toB.secret, data, 136),
        t.a().createGroupDatagram(mesh::kPayloadChannelData, channel, data, 168),
        t.a().createPathReturn(toB.id, toB.secret, data, 60, 3, data, 101)}) {
    // All four packets are built before the first is released, so the pool must have at least four
    // free.
    ASSERT_NE(p, nullptr);
    EXPECT_LE(p->payload_len, mesh::kMaxPayloadSize);
    t.a().releasePacket(p);
  }
}

TEST(MeshRouting, AnonymousRequestsCarryTheSendersKey) {
  Trio t;
  mesh::Identity stranger = t.b().self_id;
  uint8_t secret[32];
  // A derives the secret from its own private key and B's public key. B reaches the same one from
  // the key carried in the request, without looking A up among its peers.
  ASSERT_TRUE(t.a().self_id.calcSharedSecret(secret, stranger.pub_key));
  const uint8_t request[] = "login please";
  Packet sent = t.copyOf(t.a(), t.a().createAnonDatagram(mesh::kPayloadAnonRequest, t.a().self_id, stranger,
                                                         secret, request, sizeof request));
  Packet arrived = Flooded(sent, {});
  EXPECT_EQ(t.b().onRecvPacket(&arrived), mesh::kActionRelease);
  ASSERT_EQ(t.b().anonymous.size(), 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(t.b().anonymous[0].data()), "login please");
  EXPECT_EQ(arrived.header, mesh::kHeaderConsumed);
  // A key that is no point of the curve gives no secret: nothing is delivered, and the flood goes on.
  Packet bad = Flooded(sent, {});
  // The sender's key starts at offset 1, behind the receiver's one-byte hash. The changed payload
  // also keeps this packet from counting as a repeat.
  std::memset(bad.payload + 1, 0, 32);
  bad.payload[1] = 1;
  // Without a secret B cannot tell that the request was for it, so it treats it like any other
  // flood: no hops on arrival plus its own gives priority 1.
  EXPECT_EQ(PriorityOf(t.b().onRecvPacket(&bad)), 1);
  EXPECT_EQ(t.b().anonymous.size(), 1u);
}

TEST(MeshRouting, ForwardedAcknowledgementsGetExtraCopies) {
  Trio t;
  t.c().extraAcks = 2;
  t.c().directDelay = 10;
  const uint8_t code[4] = {1, 2, 3, 4};
  Packet ack = t.copyOf(t.a(), t.a().createAck(code, 4));
  Packet arrived = Direct(ack, {t.c().self_id.pub_key[0], 0x66});
  // The arrived packet is released and not forwarded itself. What goes out are new packets that C
  // queued while handling it.
  EXPECT_EQ(t.c().onRecvPacket(&arrived), mesh::kActionRelease);
  ASSERT_EQ(t.c().acks.size(), 1u);  // overheard in transit
  // The code is read with its lowest byte first, so 1, 2, 3, 4 becomes 0x04030201.
  EXPECT_EQ(t.c().acks[0], 0x04030201u);
  auto& q = t.pool(2).queued;
  ASSERT_EQ(q.size(), 3u);
  uint32_t now = static_cast<uint32_t>(t.clock.now);
  // Each extra copy adds the direct delay of 10 ms and another 300 ms, so they are due after 310
  // and 620 ms. The plain acknowledgement goes last, at the time of the final copy. In the first
  // byte the high half counts down from 2 to 1, while the low half stays 3 for the wrapped type.
  struct {
    uint8_t type;
    uint8_t first;
    uint32_t due;
  } expected[] = {{mesh::kPayloadMultipart, 0x23, now + 310},
                  {mesh::kPayloadMultipart, 0x13, now + 620},
                  {mesh::kPayloadAck, 1, now + 620}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(TypeOf(q[i].packet), expected[i].type) << i;
    EXPECT_EQ(q[i].packet.payload[0], expected[i].first) << i;
    EXPECT_EQ(q[i].due, expected[i].due) << i;
    EXPECT_EQ(q[i].priority, 0) << i;
    EXPECT_TRUE(q[i].packet.isRouteDirect());
    EXPECT_EQ(q[i].packet.path_len, 1) << i;
    EXPECT_EQ(q[i].packet.path[0], 0x66) << i;
  }
  // A multi-part copy for this node gives its acknowledgement once, whatever its count.
  Packet multi = q[0].packet;
  // An empty path makes the copy end at this node instead of asking for another hop.
  multi.setPathHashSizeAndCount(1, 0);
  Packet multiAgain = q[1].packet;
  multiAgain.setPathHashSizeAndCount(1, 0);
  EXPECT_EQ(t.b().onRecvPacket(&multi), mesh::kActionRelease);
  EXPECT_EQ(t.b().onRecvPacket(&multiAgain), mesh::kActionRelease);
  EXPECT_EQ(t.b().acks, (std::vector<uint32_t>{0x04030201u}));
  // A multi-part copy in transit is forwarded as its acknowledgement, later by its count.
  Packet transit = q[0].packet;
  transit.setPathHashSizeAndCount(1, 2);
  transit.path[0] = t.a().self_id.pub_key[0];
  transit.path[1] = 0x77;
  // No extra copies here, so exactly one packet is expected in A's queue.
  t.a().extraAcks = 0;
  EXPECT_EQ(t.a().onRecvPacket(&transit), mesh::kActionRelease);
  ASSERT_EQ(t.pool(0).queued.size(), 1u);
  EXPECT_EQ(TypeOf(t.pool(0).queued[0].packet), mesh::kPayloadAck);
  // The copy carries the count 2, so the wait is (2 + 1) * 300 = 900 ms.
  EXPECT_EQ(t.pool(0).queued[0].due, now + 300 + 2 * 300);
  EXPECT_EQ(t.pool(0).queued[0].packet.path[0], 0x77);
}

// Frames whose MAC passes (as one random frame in 65,536 does) but whose ciphertext is garbage of any
// length: decrypted and handed on without any read or write outside the buffers.
TEST(MeshRouting, ForgedFramesWithPassingMacsStayInTheirBuffers) {
  Trio t;
  mesh::GroupChannel channel{};
  channel.secret[0] = 7;
  mesh::Utils::sha256(&channel.hash, 1, channel.secret, 16);
  t.b().channels.push_back(channel);
  // Without answers to texts the garbage is only recorded.
  t.b().answerTexts = false;
  uint8_t anonSecret[32];
  ASSERT_TRUE(t.b().self_id.calcSharedSecret(anonSecret, t.a().self_id.pub_key));
  std::mt19937 random(0xF0F0);
  for (int round = 0; round < 3000; ++round) {
    Packet p;
    // The type repeats every 7 rounds and the route every 2, so each type arrives both flooded and
    // direct.
    uint8_t type = std::vector<uint8_t>{0, 1, 2, 8, 7, 5, 6}[round % 7];
    p.header = static_cast<uint8_t>((type << 2) | (round % 2 == 0 ? mesh::kRouteFlood : mesh::kRouteDirect));
    p.path_len = 0;
    // Lengths run from 36 to 184. The minimum leaves one byte of ciphertext behind the 35-byte
    // head of an anonymous request, and most lengths are not whole cipher blocks.
    p.payload_len = static_cast<uint16_t>(36 + random() % (184 - 36 + 1));
    for (int i = 0; i < p.payload_len; ++i)
      p.payload[i] = static_cast<uint8_t>(random());
    const uint8_t* secret;
    // The MAC follows the addressing bytes: a hash and a 32-byte key, a channel hash alone, or two
    // node hashes.
    int macOffset;
    if (type == mesh::kPayloadAnonRequest) {
      p.payload[0] = t.b().self_id.pub_key[0];
      std::memcpy(p.payload + 1, t.a().self_id.pub_key, 32);
      secret = anonSecret;
      macOffset = 33;
    } else if (type == 5 || type == 6) {
      p.payload[0] = channel.hash;
      secret = channel.secret;
      macOffset = 1;
    } else {
      p.payload[0] = t.b().self_id.pub_key[0];
      p.payload[1] = t.a().self_id.pub_key[0];
      secret = t.b().peers[0].secret;
      macOffset = 2;
      if (type == mesh::kPayloadPath && round % 3 == 0) p.payload[4] = 0;  // sometimes a plausible path
    }
    uint8_t mac[32];
    unsigned int macLength = 0;
    // The MAC covers everything behind its own two bytes, so the payload must not change after
    // this point. Only the first two bytes of the HMAC are kept.
    HMAC(EVP_sha256(), secret, 32, p.payload + macOffset + 2,
         static_cast<size_t>(p.payload_len - macOffset - 2), mac, &macLength);
    p.payload[macOffset] = mac[0];
    p.payload[macOffset + 1] = mac[1];
    t.b().onRecvPacket(&p);
    // The largest time brings out delayed packets too. Without emptying the queue each round, the
    // pool could run out and later frames would no longer exercise the same code.
    while (Packet* queued = t.pool(1).getNextOutbound(0xFFFFFFFF))
      t.b().releasePacket(queued);
  }
  // Six of the seven types can end in one of these lists. The high count shows that the frames
  // really passed the MAC check and did not end there unread.
  EXPECT_GT(t.b().received.size() + t.b().groups.size() + t.b().anonymous.size(), 1000u);
}

}  // namespace mesh_routing_test
