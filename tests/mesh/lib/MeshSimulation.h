// A simulated radio network for the mesh tests: a millisecond clock that the harness advances, a
// shared medium over which every node's radio sends frames with LoRa airtimes, collisions (frames that
// overlap at a receiver are all lost there, and a radio hears nothing while it sends), a seeded loss
// rate, and per-link SNRs. Everything is deterministic for a given seed.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "mesh/lib/Mesh.h"
#include "mesh/lib/StaticPoolPacketManager.h"

namespace mesh_simulation {

class SimClock : public mesh::MillisecondClock {
 public:
  explicit SimClock(unsigned long start = 1000) : now(start) {}
  unsigned long getMillis() override { return now; }
  unsigned long now;
};

class SeededRNG : public mesh::RNG {
 public:
  explicit SeededRNG(uint32_t seed) : generator(seed) {}
  void random(uint8_t* dest, size_t len) override {
    for (size_t i = 0; i < len; ++i)
      dest[i] = static_cast<uint8_t>(generator());
  }
  std::mt19937 generator;
};

class SimRTC : public mesh::RTCClock {
 public:
  uint32_t getCurrentTime() override { return time; }
  void setCurrentTime(uint32_t t) override { time = t; }
  uint32_t time = 1700000000;
};

class SimTables : public mesh::MeshTables {
 public:
  using Hash = std::array<uint8_t, mesh::kPacketHashSize>;
  static Hash HashOf(const mesh::Packet* packet) {
    Hash hash;
    packet->calculatePacketHash(hash.data());
    return hash;
  }
  bool wasSeen(const mesh::Packet* packet) override { return seen.count(HashOf(packet)) != 0; }
  void markSeen(const mesh::Packet* packet) override { seen.insert(HashOf(packet)); }
  void clear(const mesh::Packet* packet) override { seen.erase(HashOf(packet)); }
  std::set<Hash> seen;
};

// LoRa settings and the time on air of a frame (explicit header, CRC on, 8 preamble symbols, low data
// rate optimisation when a symbol lasts more than 16 ms), rounded up to whole ms.
struct LoRaSettings {
  int spreadingFactor = 7;
  double bandwidthHz = 250000;
  int codingRate = 5;  // 4/5 to 4/8
};

uint32_t TimeOnAir(const LoRaSettings& settings, int length);

class Medium;

class SimRadio : public mesh::Radio {
 public:
  SimRadio(Medium& medium, int index) : medium_(medium), index_(index) {}

  void begin() override {}
  int receiveRaw(uint8_t* buf, int max) override;
  uint32_t estimateAirtime(int len) override;
  float scorePacket(float snr, int len) override;
  bool startTransmit(const uint8_t* bytes, int len) override;
  bool isTransmitDone() override;
  void finishTransmit() override { transmitting_ = false; }
  void loop() override {}
  int getNoiseFloor() const override { return -120; }
  void calibrateNoiseFloor(int threshold) override {}
  void setChannelSensing(bool enabled) override {}
  void resetGainControl() override {}
  bool isListening() override { return !transmitting_; }
  bool isChannelBusy() override;
  float getLastRssi() const override { return -90.0f; }
  float getLastSnr() const override { return lastSnr_; }

  struct SFrame {
    std::vector<uint8_t> bytes;
    float snr;
  };
  std::vector<SFrame> inbox;  // frames heard and not yet taken, oldest first

 private:
  friend class Medium;
  Medium& medium_;
  int index_;
  bool transmitting_ = false;
  unsigned long transmitEnd_ = 0;
  float lastSnr_ = 0;
};

// One frame sent: who sent it, its bytes and its time on the air.
struct STransmission {
  int sender;
  std::vector<uint8_t> bytes;
  unsigned long start;
  unsigned long end;
};

// What happened to one transmission at one neighbour.
struct SDelivery {
  size_t transmission;
  int receiver;
  bool heard;  // false: lost, collided or sent over
};

class Medium {
 public:
  Medium(SimClock& clock, LoRaSettings settings, double lossRate, uint32_t seed)
      : clock(clock), settings(settings), lossRate_(lossRate), random_(seed) {}

  void clearLinks() { links_.clear(); }
  void addLink(int a, int b, float snr) {
    links_[a][b] = snr;
    links_[b][a] = snr;
  }
  bool linked(int a, int b) const {
    auto it = links_.find(a);
    return it != links_.end() && it->second.count(b) != 0;
  }
  float snrOf(int from, int to) const { return links_.at(from).at(to); }
  const std::map<int, float>& neighbours(int a) const {
    static const std::map<int, float> none;
    auto it = links_.find(a);
    return it == links_.end() ? none : it->second;
  }
  void attach(SimRadio* radio) { radios_.push_back(radio); }

  void begin(int sender, const uint8_t* bytes, int len);
  // Ends the transmissions whose airtime is over at the clock's time, delivering them.
  void advance();
  bool busyAt(int receiver) const;
  bool idle() const { return active_.empty(); }

  SimClock& clock;
  LoRaSettings settings;
  std::vector<STransmission> transmissions;
  std::vector<SDelivery> deliveries;

 private:
  double lossRate_;
  std::mt19937 random_;
  std::map<int, std::map<int, float>> links_;
  std::vector<SimRadio*> radios_;
  std::vector<size_t> active_;  // transmissions on the air
};

// A node that forwards (unless told not to), knows peers and channels, and records what reaches its
// hooks. Texts it receives are answered the way a chat node answers them: by flood, with the path
// back and the acknowledgement inside; directly, with a plain acknowledgement.
class TestNode : public mesh::Mesh {
 public:
  TestNode(mesh::Radio& radio, SimClock& clock, SeededRNG& rng, SimRTC& rtc, mesh::PacketManager& pool,
           SimTables& tables, const mesh::LocalIdentity& id)
      : Mesh(radio, clock, rng, rtc, pool, tables) {
    self_id = id;
  }

  using Mesh::onRecvPacket;
  using Mesh::routeRecvPacket;

  struct SPeer {
    mesh::Identity id;
    uint8_t secret[mesh::kSecretSize];
    std::vector<uint8_t> path;  // out path bytes
    uint8_t pathLength = 0;     // path-length byte
    bool hasPath = false;
  };
  struct SReceived {
    int peer;
    uint8_t type;
    std::vector<uint8_t> data;
    bool byFlood;
  };
  struct STrace {
    uint32_t tag;
    uint32_t authCode;
    uint8_t flags;
    std::vector<uint8_t> snrs;
    std::vector<uint8_t> hashes;
  };
  struct SGroup {
    uint8_t type;
    uint8_t channelHash;
    std::vector<uint8_t> data;
  };

  void addPeer(const mesh::Identity& id) {
    SPeer peer;
    peer.id = id;
    self_id.calcSharedSecret(peer.secret, id.pub_key);
    peers.push_back(peer);
  }
  int peerIndex(const mesh::Identity& id) const {
    for (size_t i = 0; i < peers.size(); ++i)
      if (peers[i].id.matches(id.pub_key)) return static_cast<int>(i);
    return -1;
  }
  // A 16-byte text and the acknowledgement code that answers it.
  static uint32_t AckCodeOf(const uint8_t* text, const uint8_t* senderKey);
  // Sends a 16-byte text to a peer: along the learnt path, else by flood. Its acknowledgement code.
  uint32_t sendText(int peer, const uint8_t* text);

  bool forwarding = true;
  bool answerTexts = true;
  uint8_t extraAcks = 0;
  uint32_t directDelay = 0;
  std::vector<SPeer> peers;
  std::vector<mesh::GroupChannel> channels;

  std::vector<SReceived> received;
  std::vector<uint32_t> acks;
  std::vector<STrace> traces;
  std::vector<SGroup> groups;
  std::vector<std::vector<uint8_t>> anonymous;
  std::vector<std::vector<uint8_t>> adverts;  // public keys
  int controls = 0;
  int raws = 0;
  int pathsLearnt = 0;

 protected:
  bool allowPacketForward(const mesh::Packet*) override { return forwarding; }
  uint32_t getDirectRetransmitDelay(const mesh::Packet*) override { return directDelay; }
  uint8_t getExtraAckTransmitCount() const override { return extraAcks; }
  int searchPeersByHash(const uint8_t* hash) override;
  void getPeerSharedSecret(uint8_t* dest, int peer_idx) override;
  void onPeerDataRecv(mesh::Packet* packet, uint8_t type, int sender_idx, const uint8_t* secret,
                      uint8_t* data, size_t len) override;
  void onTraceRecv(mesh::Packet* packet, uint32_t tag, uint32_t auth_code, uint8_t flags,
                   const uint8_t* path_snrs, const uint8_t* path_hashes, uint8_t path_len) override;
  bool onPeerPathRecv(mesh::Packet* packet, int sender_idx, const uint8_t* secret, uint8_t* path,
                      uint8_t path_len, uint8_t extra_type, uint8_t* extra, uint8_t extra_len) override;
  void onAdvertRecv(mesh::Packet* packet, const mesh::Identity& id, uint32_t timestamp,
                    const uint8_t* app_data, size_t app_data_len) override;
  void onAnonDataRecv(mesh::Packet* packet, const uint8_t* secret, const mesh::Identity& sender,
                      uint8_t* data, size_t len) override;
  void onControlDataRecv(mesh::Packet*) override { ++controls; }
  void onRawDataRecv(mesh::Packet*) override { ++raws; }
  int searchChannelsByHash(const uint8_t* hash, mesh::GroupChannel found[], int max) override;
  void onGroupDataRecv(mesh::Packet* packet, uint8_t type, const mesh::GroupChannel& channel, uint8_t* data,
                       size_t len) override;
  void onAckRecv(mesh::Packet* packet, uint32_t ack_crc) override { acks.push_back(ack_crc); }

 private:
  std::vector<int> matches_;
};

// The pool, recording every packet queued to be sent with its priority and due time.
class RecordingPool : public mesh::StaticPoolPacketManager {
 public:
  using StaticPoolPacketManager::StaticPoolPacketManager;
  struct SQueued {
    mesh::Packet packet;
    uint8_t priority;
    uint32_t due;
  };
  void queueOutbound(mesh::Packet* packet, uint8_t priority, uint32_t scheduled_for) override {
    queued.push_back(SQueued{*packet, priority, scheduled_for});
    StaticPoolPacketManager::queueOutbound(packet, priority, scheduled_for);
  }
  std::vector<SQueued> queued;
};

// A node with everything it needs: its own random source, wall clock, seen table, pool and radio.
template <typename Node>
struct BasicSimNode {
  BasicSimNode(Medium& medium, SimClock& clock, int index, const mesh::LocalIdentity& id, uint32_t seed)
      : rng(seed), pool(16), radio(medium, index), node(radio, clock, rng, rtc, pool, tables, id) {
    medium.attach(&radio);
  }
  SeededRNG rng;
  SimRTC rtc;
  SimTables tables;
  RecordingPool pool;
  SimRadio radio;
  Node node;
};
using SimNode = BasicSimNode<TestNode>;

// An identity from a seeded source whose first key byte is not in `taken` (and is usable).
mesh::LocalIdentity FreshIdentity(std::mt19937& random, std::set<uint8_t>& taken);

}  // namespace mesh_simulation
