// Routing in simulated radio networks of 20 to 50 nodes in random topologies, with 0 to 30 % loss:
// floods reach each node once and stop, paths returned to a sender carry later datagrams directly,
// acknowledgements come back, and traces collect one SNR byte a hop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <set>
#include <vector>

#include "MeshSimulation.h"

namespace mesh_network_test {

using mesh::Packet;
using namespace mesh_simulation;

struct Network {
  Network(uint32_t seed, int size, double loss, LoRaSettings settings = LoRaSettings{})
      : clock(0xFFFFFFFFul - 20000), medium(clock, settings, loss, seed), random(seed) {
    std::set<uint8_t> taken;
    std::vector<std::pair<double, double>> where;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < size; ++i) {
      where.emplace_back(unit(random), unit(random));
      nodes.push_back(
          std::make_unique<SimNode>(medium, clock, i, FreshIdentity(random, taken), seed * 100 + i));
      byHash[nodes.back()->node.self_id.pub_key[0]] = i;
    }
    // Nodes closer than the radius hear each other (about five neighbours each), with an SNR in
    // quarter dB between -8 and +12.
    const double radius = std::sqrt(5.0 / (3.14159 * size));
    for (int a = 0; a < size; ++a)
      for (int b = a + 1; b < size; ++b) {
        double dx = where[a].first - where[b].first, dy = where[a].second - where[b].second;
        if (dx * dx + dy * dy < radius * radius)
          medium.addLink(a, b, static_cast<float>(random() % 81) / 4.0f - 8.0f);
      }
    for (auto& node : nodes)
      node->node.begin();
  }

  TestNode& node(int i) { return nodes[static_cast<size_t>(i)]->node; }
  int size() const { return static_cast<int>(nodes.size()); }

  void step() {
    medium.advance();
    for (auto& n : nodes)
      n->node.loop();
    ++clock.now;
  }
  bool quiet() const {
    if (!medium.idle()) return false;
    for (const auto& n : nodes)
      if (n->pool.getOutboundTotal() != 0 || n->pool.getInboundTotal() != 0 || !n->radio.inbox.empty() ||
          n->node.isSending())
        return false;
    return true;
  }
  // Runs until nothing is queued or on the air; false when that takes longer than `limit` ms.
  bool runUntilQuiet(unsigned long limit = 300000) {
    for (unsigned long t = 0; t < limit; ++t) {
      step();
      if (quiet()) return true;
    }
    return false;
  }

  // Hop distances from a node over the links.
  std::vector<int> distancesFrom(int origin) const {
    std::vector<int> distance(nodes.size(), -1);
    std::queue<int> pending;
    distance[static_cast<size_t>(origin)] = 0;
    pending.push(origin);
    while (!pending.empty()) {
      int a = pending.front();
      pending.pop();
      for (const auto& [b, snr] : medium.neighbours(a))
        if (distance[static_cast<size_t>(b)] < 0) {
          distance[static_cast<size_t>(b)] = distance[static_cast<size_t>(a)] + 1;
          pending.push(b);
        }
    }
    return distance;
  }

  // The transmissions from `first` on whose payload is `payload`, by sender.
  std::map<int, int> sendersOf(const std::vector<uint8_t>& payload, size_t first = 0) const {
    std::map<int, int> senders;
    for (size_t i = first; i < medium.transmissions.size(); ++i) {
      Packet p;
      const auto& bytes = medium.transmissions[i].bytes;
      if (!p.readReceived(bytes.data(), static_cast<int>(bytes.size()))) continue;
      if (p.payload_len == payload.size() && std::equal(payload.begin(), payload.end(), p.payload))
        ++senders[medium.transmissions[i].sender];
    }
    return senders;
  }

  SimClock clock;
  Medium medium;
  std::mt19937 random;
  std::vector<std::unique_ptr<SimNode>> nodes;
  std::map<uint8_t, int> byHash;
};

mesh::GroupChannel TestChannel() {
  mesh::GroupChannel channel{};
  for (int i = 0; i < 16; ++i)
    channel.secret[i] = static_cast<uint8_t>(0x30 + i * 3);
  mesh::Utils::sha256(&channel.hash, 1, channel.secret, 16);
  return channel;
}

TEST(MeshNetwork, FloodsReachEachNodeOnceAndEveryEchoStops) {
  struct {
    uint32_t seed;
    int size;
    double loss;
  } cases[] = {{11, 20, 0.0}, {12, 35, 0.0}, {13, 50, 0.0}, {14, 30, 0.1}, {15, 45, 0.2}, {16, 50, 0.3}};
  mesh::GroupChannel channel = TestChannel();
  int reachedWithoutLoss = 0, connectedWithoutLoss = 0;
  for (const auto& c : cases) {
    Network net(c.seed, c.size, c.loss);
    for (int i = 0; i < net.size(); ++i)
      net.node(i).channels.push_back(channel);
    std::vector<int> distance = net.distancesFrom(0);
    for (int message = 0; message < 3; ++message) {
      int origin = message == 0 ? 0 : static_cast<int>(net.random() % static_cast<uint32_t>(net.size()));
      size_t firstTransmission = net.medium.transmissions.size();
      size_t firstDelivery = net.medium.deliveries.size();
      std::vector<size_t> groupsBefore;
      for (int i = 0; i < net.size(); ++i)
        groupsBefore.push_back(net.node(i).groups.size());
      char text[32];
      std::snprintf(text, sizeof text, "flood %u/%d", c.seed, message);
      Packet* packet = net.node(origin).createGroupDatagram(
          mesh::kPayloadChannelText, channel, reinterpret_cast<const uint8_t*>(text), std::strlen(text) + 1);
      ASSERT_NE(packet, nullptr);
      std::vector<uint8_t> payload(packet->payload, packet->payload + packet->payload_len);
      net.node(origin).sendFlood(packet);
      ASSERT_TRUE(net.runUntilQuiet()) << "seed " << c.seed << ": the flood never died out";

      std::set<int> heard;
      for (size_t k = firstDelivery; k < net.medium.deliveries.size(); ++k)
        if (net.medium.deliveries[k].heard) heard.insert(net.medium.deliveries[k].receiver);
      std::map<int, int> senders = net.sendersOf(payload, firstTransmission);
      std::vector<int> here = net.distancesFrom(origin);
      for (int i = 0; i < net.size(); ++i) {
        size_t delivered = net.node(i).groups.size() - groupsBefore[static_cast<size_t>(i)];
        EXPECT_LE(senders[i], 1) << "seed " << c.seed << " node " << i << " sent the flood twice";
        if (i == origin) {
          EXPECT_EQ(delivered, 0u);
          EXPECT_EQ(senders[i], 1);
          continue;
        }
        EXPECT_LE(delivered, 1u) << "seed " << c.seed << " node " << i << " got it twice";
        // Reached exactly when a copy was heard; and every node reached passed it on once.
        bool reached = delivered == 1;
        EXPECT_EQ(reached, heard.count(i) != 0) << "seed " << c.seed << " node " << i;
        if (reached) {
          EXPECT_EQ(senders[i], 1) << "seed " << c.seed << " node " << i << " did not pass it on";
          EXPECT_STREQ(reinterpret_cast<const char*>(net.node(i).groups.back().data.data()), text);
        }
        if (c.loss == 0.0 && here[static_cast<size_t>(i)] > 0) {
          ++connectedWithoutLoss;
          if (reached) ++reachedWithoutLoss;
        }
      }
    }
    (void)distance;
  }
  // Without loss only collisions between relays (hidden from each other) keep a copy from a node.
  EXPECT_GE(reachedWithoutLoss * 100, connectedWithoutLoss * 90)
      << reachedWithoutLoss << " of " << connectedWithoutLoss << " connected nodes reached";
}

// Picks two nodes of one part of the network at least `hops` apart.
std::pair<int, int> FarPair(Network& net, int hops) {
  for (int a = 0; a < net.size(); ++a) {
    std::vector<int> distance = net.distancesFrom(a);
    for (int b = 0; b < net.size(); ++b)
      if (distance[static_cast<size_t>(b)] >= hops) return {a, b};
  }
  return {-1, -1};
}

// Sends a text until its acknowledgement comes back, as a chat node retries (each attempt a text of its
// own); the attempts made, or 0 when none succeeded.
int SendUntilAcknowledged(Network& net, TestNode& sender, uint8_t* text, int attempts = 10) {
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    text[15] = static_cast<uint8_t>(attempt);
    uint32_t code = sender.sendText(0, text);
    if (!net.runUntilQuiet()) return 0;
    if (std::find(sender.acks.begin(), sender.acks.end(), code) != sender.acks.end()) return attempt;
  }
  return 0;
}

TEST(MeshNetwork, ReturnedPathsCarryLaterDatagramsDirectlyAndAcknowledgementsComeBack) {
  struct {
    uint32_t seed;
    int size;
    double loss;
  } cases[] = {{21, 20, 0.0}, {22, 30, 0.0}, {24, 50, 0.0}, {23, 40, 0.05}, {25, 30, 0.1}, {26, 45, 0.15}};
  for (const auto& c : cases) {
    Network net(c.seed, c.size, c.loss);
    auto [a, b] = FarPair(net, 3);
    ASSERT_GE(a, 0) << "seed " << c.seed;
    TestNode& sender = net.node(a);
    TestNode& receiver = net.node(b);
    sender.addPeer(receiver.self_id);
    receiver.addPeer(sender.self_id);

    uint8_t first[16] = "first text";
    int attempts = SendUntilAcknowledged(net, sender, first);
    ASSERT_GT(attempts, 0) << "seed " << c.seed << ": the first text was never acknowledged";
    ASSERT_GE(receiver.received.size(), 1u) << "seed " << c.seed;
    EXPECT_TRUE(receiver.received[0].byFlood);
    ASSERT_TRUE(sender.peers[0].hasPath) << "seed " << c.seed;
    if (c.loss == 0.0) {
      EXPECT_EQ(attempts, 1) << "seed " << c.seed;
      EXPECT_TRUE(receiver.peers[0].hasPath)
          << "seed " << c.seed << ": the path came back to the receiver too";
    }
    // The returned path leads from the sender to the receiver: each hash a node, each a neighbour of the
    // one before.
    int previous = a;
    std::set<int> onPath{a};
    for (uint8_t hash : sender.peers[0].path) {
      ASSERT_EQ(net.byHash.count(hash), 1u);
      int hop = net.byHash[hash];
      EXPECT_TRUE(net.medium.linked(previous, hop)) << "seed " << c.seed;
      onPath.insert(hop);
      previous = hop;
    }
    EXPECT_TRUE(net.medium.linked(previous, b)) << "seed " << c.seed;

    size_t firstTransmission = net.medium.transmissions.size();
    size_t receivedBefore = receiver.received.size();
    uint8_t second[16] = "second text";
    attempts = SendUntilAcknowledged(net, sender, second);
    EXPECT_GT(attempts, 0) << "seed " << c.seed << ": the second text was never acknowledged";
    if (c.loss == 0.0) {
      EXPECT_EQ(attempts, 1) << "seed " << c.seed;
    }
    ASSERT_GT(receiver.received.size(), receivedBefore) << "seed " << c.seed;
    for (size_t i = receivedBefore; i < receiver.received.size(); ++i)
      EXPECT_FALSE(receiver.received[i].byFlood) << "seed " << c.seed;
    // Only the sender and the nodes of the path sent the second text, and only directly.
    for (size_t i = firstTransmission; i < net.medium.transmissions.size(); ++i) {
      Packet p;
      const auto& bytes = net.medium.transmissions[i].bytes;
      ASSERT_TRUE(p.readReceived(bytes.data(), static_cast<int>(bytes.size())));
      if (p.getPayloadType() != mesh::kPayloadText) continue;
      EXPECT_EQ(onPath.count(net.medium.transmissions[i].sender), 1u)
          << "seed " << c.seed << ": node " << net.medium.transmissions[i].sender << " is not on the path";
      EXPECT_TRUE(p.isRouteDirect()) << "seed " << c.seed << ": a flood after the path was known";
    }
  }
}

TEST(MeshNetwork, TracesCollectOneSnrByteAHop) {
  for (uint32_t seed : {31u, 32u, 33u}) {
    Network net(seed, 25, 0.0);
    // A chain a - b - c with c not a neighbour of a.
    int a = -1, b = -1, c = -1;
    for (int x = 0; x < net.size() && a < 0; ++x)
      for (const auto& [y, s1] : net.medium.neighbours(x)) {
        for (const auto& [z, s2] : net.medium.neighbours(y))
          if (z != x && !net.medium.linked(x, z)) {
            a = x, b = y, c = z;
            break;
          }
        if (a >= 0) break;
      }
    ASSERT_GE(a, 0);
    uint8_t hashes[3] = {net.node(b).self_id.pub_key[0], net.node(c).self_id.pub_key[0],
                         net.node(b).self_id.pub_key[0]};
    Packet* trace = net.node(a).createTrace(0xC0FFEE, 77, 0);
    net.node(a).sendDirect(trace, hashes, 3);
    ASSERT_TRUE(net.runUntilQuiet());
    ASSERT_EQ(net.node(a).traces.size(), 1u) << "seed " << seed;
    const TestNode::STrace& got = net.node(a).traces[0];
    EXPECT_EQ(got.tag, 0xC0FFEEu);
    EXPECT_EQ(got.authCode, 77u);
    auto quarters = [&](int from, int to) {
      return static_cast<uint8_t>(static_cast<int8_t>(net.medium.snrOf(from, to) * 4));
    };
    EXPECT_EQ(got.snrs, (std::vector<uint8_t>{quarters(a, b), quarters(b, c), quarters(c, b)}))
        << "seed " << seed;
    EXPECT_EQ(got.hashes, (std::vector<uint8_t>{hashes[0], hashes[1], hashes[2]}));
    // Each hop sent it once.
    EXPECT_EQ(net.medium.transmissions.size(), 4u) << "seed " << seed;
  }
}

}  // namespace mesh_network_test
