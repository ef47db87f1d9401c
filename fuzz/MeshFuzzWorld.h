// The mesh packet fuzzer's world, shared with the program that writes its seeds: a node "self" that
// relays, knows two peers and one group channel, on a simulated medium of its own. Identities come from
// fixed seeds, so that seed frames made once still authenticate.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "MeshSimulation.h"

namespace mesh_fuzz {

inline mesh::LocalIdentity FixedIdentity(uint8_t fill) {
  uint8_t seed[32];
  std::memset(seed, fill, sizeof seed);
  return mesh::LocalIdentity::fromSeed(seed);
}

inline mesh::GroupChannel FixedChannel() {
  mesh::GroupChannel channel{};
  for (int i = 0; i < 16; ++i)
    channel.secret[i] = static_cast<uint8_t>(0x60 + i);
  mesh::Utils::sha256(&channel.hash, 1, channel.secret, 16);
  return channel;
}

// The identities of the node and its two peers, and the node's secrets with them, made once.
struct SFixedKeys {
  SFixedKeys() : self(FixedIdentity(0x11)), alice(FixedIdentity(0x22)), bob(FixedIdentity(0x33)) {
    self.calcSharedSecret(aliceSecret, alice.pub_key);
    self.calcSharedSecret(bobSecret, bob.pub_key);
  }
  mesh::LocalIdentity self, alice, bob;
  uint8_t aliceSecret[32];
  uint8_t bobSecret[32];
};

inline const SFixedKeys& Keys() {
  static const SFixedKeys keys;
  return keys;
}

struct World {
  World()
      : clock(1000),
        medium(clock, mesh_simulation::LoRaSettings{}, 0.0, 1),
        node(medium, clock, 0, Keys().self, 7) {
    medium.addLink(0, 1, 10.0f);
    mesh_simulation::TestNode& n = node.node;
    for (const auto* peer : {&Keys().alice, &Keys().bob}) {
      mesh_simulation::TestNode::SPeer entry;
      entry.id = *peer;
      std::memcpy(entry.secret, peer == &Keys().alice ? Keys().aliceSecret : Keys().bobSecret, 32);
      n.peers.push_back(entry);
    }
    n.channels.push_back(FixedChannel());
    n.extraAcks = 1;
    n.begin();
  }
  mesh_simulation::SimClock clock;
  mesh_simulation::Medium medium;
  mesh_simulation::SimNode node;
};

}  // namespace mesh_fuzz
