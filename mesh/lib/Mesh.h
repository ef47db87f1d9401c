// Routing: mesh::Mesh gives packets their meaning. It drops packets already seen, recognises what is
// addressed to this node, authenticates and deciphers it, hands it to the hooks below, and decides
// whether a packet is forwarded (flooded with its path growing, or along its source route). It also
// builds every packet kind. Nodes relay nothing unless allowPacketForward says so. Never throws.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "mesh/lib/Dispatcher.h"
#include "mesh/lib/Identity.h"

namespace mesh {

// A group channel: the first byte of SHA-256 of its key, and the key (a 16-byte key followed by 16
// zero bytes).
struct GroupChannel {
  uint8_t hash;
  uint8_t secret[kSecretSize];
};

// The seen table, keyed by the packet hash; supplied by the host.
class MeshTables {
 public:
  virtual bool wasSeen(const Packet* packet) = 0;
  virtual void markSeen(const Packet* packet) = 0;
  virtual void clear(const Packet* packet) = 0;

 protected:
  ~MeshTables() = default;
};

// The mesh's wall clock in seconds.
class RTCClock {
 public:
  virtual uint32_t getCurrentTime() = 0;
  virtual void setCurrentTime(uint32_t time) = 0;
  virtual void tick() {}
  // The current time when it is later than the last unique stamp, else that stamp + 1; strictly
  // increasing, also when several threads draw stamps at once (one compare-and-swap per stamp).
  uint32_t getUniqueTime();

 protected:
  ~RTCClock() = default;

 private:
  std::atomic<uint32_t> last_unique{0};
};

constexpr int kMaxDatagramData = 167;       // plaintext of a peer datagram
constexpr int kMaxAnonDatagramData = 136;   // plaintext of an anonymous request
constexpr int kMaxGroupDatagramData = 168;  // plaintext of a group datagram
constexpr int kMaxPathReturnContent = 162;  // path bytes + extra bytes of a path return stay below this
constexpr int kMaxAdvertData = 32;
constexpr int kAdvertHeaderSize = kPublicKeySize + 4 + kSignatureSize;  // 100
constexpr int kTraceHeaderSize = 9;
constexpr uint8_t kNoExtraType = 0xFF;
constexpr uint32_t kPathReturnDelay = 500;  // ms before answering a flooded path with the path back
constexpr uint32_t kExtraAckSpacing = 300;  // ms between the copies of a forwarded acknowledgement
constexpr int kMaxChannelMatches = 4;
// Room for any deciphered payload: a ciphertext of up to 182 bytes deciphers to 192, and receivers
// write a NUL after it.
constexpr int kMaxDecryptedData = 192 + 1;

class Mesh : public Dispatcher {
 public:
  Mesh(Radio& radio, MillisecondClock& ms, RNG& rng, RTCClock& rtc, PacketManager& mgr, MeshTables& tables);

  void begin();
  void loop();

  LocalIdentity self_id;

  RNG* getRNG() const { return _rng; }
  RTCClock* getRTCClock() const { return _rtc; }
  MeshTables* getTables() const { return _tables; }

  // Builders: each takes a packet from the pool and answers none when the pool is empty or a limit is
  // exceeded; the route type is set when the packet is sent.
  Packet* createDatagram(uint8_t type, const Identity& dest, const uint8_t* secret, const uint8_t* data,
                         size_t len);
  Packet* createAnonDatagram(uint8_t type, const LocalIdentity& sender, const Identity& dest,
                             const uint8_t* secret, const uint8_t* data, size_t len);
  Packet* createGroupDatagram(uint8_t type, const GroupChannel& channel, const uint8_t* data, size_t len);
  Packet* createPathReturn(const Identity& dest, const uint8_t* secret, const uint8_t* path, uint8_t path_len,
                           uint8_t extra_type, const uint8_t* extra, size_t extra_len);
  Packet* createPathReturn(const uint8_t* dest_hash, const uint8_t* secret, const uint8_t* path,
                           uint8_t path_len, uint8_t extra_type, const uint8_t* extra, size_t extra_len);
  Packet* createAck(const uint8_t* data, uint8_t len);
  Packet* createMultiAck(const uint8_t* data, uint8_t len, uint8_t remaining);
  Packet* createTrace(uint32_t tag, uint32_t auth_code, uint8_t flags);
  Packet* createRawData(const uint8_t* data, size_t len);
  Packet* createControlData(const uint8_t* data, size_t len);
  Packet* createAdvert(const LocalIdentity& id, const uint8_t* app_data, size_t len);

  // Send operations: each marks the packet seen, then queues it. The forms with transport codes take
  // every argument, so that a literal 0 delay never reads as a null pointer.
  void sendFlood(Packet* packet, uint32_t delay = 0, uint8_t path_hash_size = 1);
  void sendFlood(Packet* packet, uint16_t* transport_codes, uint32_t delay, uint8_t path_hash_size);
  void sendDirect(Packet* packet, const uint8_t* path, uint8_t path_len, uint32_t delay = 0);
  void sendZeroHop(Packet* packet, uint32_t delay = 0);
  void sendZeroHop(Packet* packet, uint16_t* transport_codes, uint32_t delay);

 protected:
  RecvAction onRecvPacket(Packet* packet) override;
  uint32_t getCADFailRetryDelay() const override;

  // Continuing the dispatcher's table.
  virtual bool filterRecvFloodPacket(Packet* packet) { return false; }
  virtual bool allowPacketForward(const Packet* packet) { return false; }
  virtual uint32_t getRetransmitDelay(const Packet* packet);
  virtual uint32_t getDirectRetransmitDelay(const Packet* packet) { return 0; }
  virtual uint8_t getExtraAckTransmitCount() const { return 0; }
  virtual int searchPeersByHash(const uint8_t* hash) { return 0; }
  virtual void getPeerSharedSecret(uint8_t* dest, int peer_idx) {}
  virtual void onPeerDataRecv(Packet* packet, uint8_t type, int sender_idx, const uint8_t* secret,
                              uint8_t* data, size_t len) {}
  virtual void onTraceRecv(Packet* packet, uint32_t tag, uint32_t auth_code, uint8_t flags,
                           const uint8_t* path_snrs, const uint8_t* path_hashes, uint8_t path_len) {}
  virtual bool onPeerPathRecv(Packet* packet, int sender_idx, const uint8_t* secret, uint8_t* path,
                              uint8_t path_len, uint8_t extra_type, uint8_t* extra, uint8_t extra_len) {
    return false;
  }
  virtual void onAdvertRecv(Packet* packet, const Identity& id, uint32_t timestamp, const uint8_t* app_data,
                            size_t app_data_len) {}
  virtual void onAnonDataRecv(Packet* packet, const uint8_t* secret, const Identity& sender, uint8_t* data,
                              size_t len) {}
  virtual void onPathRecv(Packet* packet, Identity& sender, uint8_t* path, uint8_t path_len,
                          uint8_t extra_type, uint8_t* extra, uint8_t extra_len) {}
  virtual void onControlDataRecv(Packet* packet) {}
  virtual void onRawDataRecv(Packet* packet) {}
  virtual int searchChannelsByHash(const uint8_t* hash, GroupChannel channels[], int max) { return 0; }
  virtual void onGroupDataRecv(Packet* packet, uint8_t type, const GroupChannel& channel, uint8_t* data,
                               size_t len) {}
  virtual void onAckRecv(Packet* packet, uint32_t ack_crc) {}

  RecvAction routeRecvPacket(Packet* packet);
  void removeSelfFromPath(Packet* packet);
  void routeDirectRecvAcks(Packet* packet, uint32_t delay);
  void forwardMultipartDirect(Packet* packet);

 private:
  RNG* _rng;
  RTCClock* _rtc;
  MeshTables* _tables;

  bool passesSeenCheck(const Packet* packet);
  bool isSelfHash(const uint8_t* hash, int size) const;
  RecvAction dispatchByType(Packet* packet);
  RecvAction forwardDirect(Packet* packet);
  RecvAction receiveTrace(Packet* packet);
  void receivePeerDatagram(Packet* packet, uint8_t type);
  Packet* newPacketOfType(uint8_t type);
  void floodWith(Packet* packet, uint8_t route, const uint16_t* transport_codes, uint32_t delay,
                 uint8_t path_hash_size);
};

}  // namespace mesh
