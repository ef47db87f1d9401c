// Receiving, forwarding and building mesh packets.
//
// Payload layouts (MAC and ciphertext: the output of Utils::encryptThenMAC; numbers little-endian):
//
//   peer datagram (0 req, 1 response, 2 text, 8 path):
//     0 destination hash (1), 1 source hash (1), 2 MAC and ciphertext (secret of the two nodes)
//   path plaintext (8): 0 path-length byte, 1 the path, then the extra type (low 4 bits a payload type;
//     0xFF none), then the extra bytes (with no extra, 4 random bytes)
//   anonymous request (7): 0 destination hash, 1 sender's public key (32), 33 MAC and ciphertext
//   group datagram (5 channel text, 6 channel data): 0 channel hash, 1 MAC and ciphertext (channel key)
//   acknowledgement (3): the acknowledgement bytes, of which receivers read the first 4 as a u32
//   multi-part (10): 0 (parts still to follow << 4) | inner type (only 3 is handled), then the inner bytes
//   trace (9): 0 tag u32, 4 authentication code u32, 8 flags (hop hashes of 1 << (flags & 3) bytes),
//     9 the hashes of the nodes to visit; the path field collects one SNR byte a hop
//   advert (4): 0 public key (32), 32 time stamp u32, 36 signature (64) over key, time stamp and
//     application data, 100 application data (at most 32 bytes)
//
// Hash bytes of datagrams are always the first public-key byte, whatever the path's hash size.
#include "mesh/lib/Mesh.h"

#include <cstring>

namespace mesh {

namespace {

constexpr int kDatagramHeaderSize = 2;  // destination and source hashes
constexpr int kAnonHeaderSize = 1 + kPublicKeySize;
// The datagram, group and anonymous minimums are each the clear header, the 2-byte MAC and one
// ciphertext byte: 2 + 2 + 1 = 5, 1 + 2 + 1 = 4 and 33 + 2 + 1 = 36. Anything shorter makes
// MACThenDecrypt answer 0 whatever the key.
constexpr int kMinimumDatagramPayload = 5;  // more than 4 bytes
constexpr int kMinimumAckPayload = 4;
constexpr int kMinimumGroupPayload = 4;
constexpr int kMinimumAnonPayload = 36;
constexpr int kMinimumMultipartPayload = 3;
// One byte of count and inner type, then the 4 bytes that are read as the acknowledgement's u32.
constexpr int kMinimumMultipartAck = 5;
constexpr int kAdvertSignedPrefix = kPublicKeySize + 4;
constexpr int kRandomFillerSize = 4;
constexpr uint8_t kControlNeighboursOnly = 0x80;
constexpr uint8_t kTracePriority = 5;
constexpr uint32_t kRetransmitAirtimePercent = 52;

// Both arguments are masked, so an oversized type or route cannot spill into the other's bits.
uint8_t HeaderOf(uint8_t type, uint8_t route) {
  return static_cast<uint8_t>(((type & kPayloadTypeMask) << kPayloadTypeShift) | (route & kRouteMask));
}

// Only the route bits change; the payload type set by the builder survives.
void SetRoute(Packet* packet, uint8_t route) {
  packet->header = static_cast<uint8_t>((packet->header & ~kRouteMask) | route);
}

// The inner acknowledgement of a multi-part packet: the same header and path, the payload without its
// first byte.
void InnerAckOf(const Packet& multipart, Packet& inner) {
  // The copied header still says multi-part, so an onAckRecv hook that reads the type from this
  // packet does not see an acknowledgement type.
  inner.header = multipart.header;
  inner.path_len = multipart.path_len;
  inner.transport_codes[0] = multipart.transport_codes[0];
  inner.transport_codes[1] = multipart.transport_codes[1];
  Packet::writePath(inner.path, multipart.path, static_cast<uint8_t>(multipart.path_len));
  inner.payload_len = static_cast<uint16_t>(multipart.payload_len - 1);
  std::memcpy(inner.payload, multipart.payload + 1, inner.payload_len);  // callers checked 5 bytes or more
  inner.snr = multipart.snr;
}

}  // namespace

// With the clock standing at 100 and the last stamp at 100, successive calls give 101, 102 and so
// on, so stamps can run ahead of the clock until it catches up. A failed exchange reloads `last`,
// and the loop computes `next` again from that value. Relaxed ordering is enough because the
// counter guards no other data.
uint32_t RTCClock::getUniqueTime() {
  uint32_t now = getCurrentTime();
  uint32_t last = last_unique.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    next = now > last ? now : last + 1;
  } while (!last_unique.compare_exchange_weak(last, next, std::memory_order_relaxed));
  return next;
}

Mesh::Mesh(Radio& radio, MillisecondClock& ms, RNG& rng, RTCClock& rtc, PacketManager& mgr,
           MeshTables& tables)
    : Dispatcher(radio, ms, mgr), _rng(&rng), _rtc(&rtc), _tables(&tables) {}

void Mesh::begin() {
  Dispatcher::begin();
}

void Mesh::loop() {
  Dispatcher::loop();
}

// The upper bound of nextInt is exclusive, so the result is 120, 240 or 360.
uint32_t Mesh::getCADFailRetryDelay() const {
  return 120 * _rng->nextInt(1, 4);
}

// The wait is 0 to 4 slots, each 52% of the packet's airtime. An estimate of 200 gives a slot of
// 104 and a wait of 0, 104, 208, 312 or 416.
uint32_t Mesh::getRetransmitDelay(const Packet* packet) {
  uint32_t t = _radio->estimateAirtime(packet->getRawLength()) * kRetransmitAirtimePercent / 100;
  return t * _rng->nextInt(0, 5);
}

// This is a test with a side effect: the first call for a packet records it, and a second call
// would report a repeat. Callers therefore ask once per packet, and put it after the length and
// permission checks so that a packet refused there is not recorded.
bool Mesh::passesSeenCheck(const Packet* packet) {
  if (_tables->wasSeen(packet)) return false;
  _tables->markSeen(packet);
  return true;
}

// Compares a prefix of the public key. With one byte, other nodes can match too, so a match only
// means the packet may be for this node; a full 32-byte comparison identifies it.
bool Mesh::isSelfHash(const uint8_t* hash, int size) const {
  return std::memcmp(hash, self_id.pub_key, size) == 0;
}

// ---------------------------------------------------------------------------------------------------
// Receiving

RecvAction Mesh::onRecvPacket(Packet* packet) {
  uint8_t type = packet->getPayloadType();
  if (packet->isRouteFlood()) {
    // The filter runs before any seen check, so a packet it rejects is not recorded.
    if (filterRecvFloodPacket(packet)) return kActionRelease;
    return dispatchByType(packet);
  }
  bool hops = packet->getPathHashCount() > 0;
  // Control packets without the top bit travel along their path like other direct packets. Once no
  // hops remain, dispatchByType has no case for them and releases them.
  if (type == kPayloadControl) {
    if (packet->payload_len > 0 && (packet->payload[0] & kControlNeighboursOnly) != 0) {
      // For direct neighbours only: delivered even when repeated, never forwarded.
      if (!hops) onControlDataRecv(packet);
      return kActionRelease;
    }
    return hops ? forwardDirect(packet) : dispatchByType(packet);
  }
  // Traces must leave here before `hops` is used: their path_len is a plain count of SNR bytes,
  // not an encoded hash size and hop count.
  if (type == kPayloadTrace) return receiveTrace(packet);
  if (!hops) return dispatchByType(packet);  // the packet is for this node
  // No seen check precedes this call, so the hook can get the same acknowledgement more than once.
  // The check in forwardDirect only decides about relaying.
  if (type == kPayloadAck && packet->payload_len >= kMinimumAckPayload)
    onAckRecv(packet, ReadLittle32(packet->payload));  // an acknowledgement overheard in transit
  return forwardDirect(packet);
}

// A trace's path-length byte counts the SNR bytes collected so far. Traces shorter than their 9-byte
// head are dropped: their hash list would have a negative length.
RecvAction Mesh::receiveTrace(Packet* packet) {
  // The path limit keeps the SNR byte stored further down inside the path array.
  if (packet->path_len >= kMaxPathSize || packet->payload_len < kTraceHeaderSize) return kActionRelease;
  uint32_t tag = ReadLittle32(packet->payload);
  uint32_t authCode = ReadLittle32(packet->payload + 4);
  uint8_t flags = packet->payload[8];
  // The flags give hashes of 1, 2, 4 or 8 bytes. With flags 1 and three SNR bytes collected, the
  // offset is 3 * 2 = 6. In a 17-byte payload the hash list has 8 bytes, so bytes 6 and 7 name the
  // next node. After that node relays, the offset is 8 and the trace is complete.
  int hashSize = 1 << (flags & 3);
  int offset = packet->path_len * hashSize;
  int hashesLength = packet->payload_len - kTraceHeaderSize;
  // Every listed node has added its SNR, so whichever node hears the trace now gets the result; no
  // destination is compared.
  if (offset >= hashesLength) {
    onTraceRecv(packet, tag, authCode, flags, packet->path, packet->payload + kTraceHeaderSize,
                static_cast<uint8_t>(hashesLength));
    return kActionRelease;
  }
  // The bound on the whole hash comes first, so an incomplete hash at the end of the list matches
  // nobody and is not read past.
  bool nextIsSelf =
      offset + hashSize <= hashesLength && isSelfHash(packet->payload + kTraceHeaderSize + offset, hashSize);
  // The seen check stands last so that a trace is recorded only by a node that is about to relay
  // it.
  if (nextIsSelf && allowPacketForward(packet) && passesSeenCheck(packet)) {
    packet->path[packet->path_len] = static_cast<uint8_t>(packet->snr);
    packet->path_len = static_cast<uint16_t>(packet->path_len + 1);
    return ActionRetransmit(kTracePriority, getDirectRetransmitDelay(packet));
  }
  return kActionRelease;
}

// The source hash is one byte and may fit several known peers, so each candidate's secret is tried
// until a MAC verifies. If none does, the packet keeps its header and can still be forwarded,
// since another node may share this destination hash.
void Mesh::receivePeerDatagram(Packet* packet, uint8_t type) {
  const uint8_t* sourceHash = packet->payload + 1;
  int count = searchPeersByHash(sourceHash);
  uint8_t secret[kSecretSize];
  uint8_t data[kMaxDecryptedData];
  for (int i = 0; i < count; ++i) {
    getPeerSharedSecret(secret, i);
    // The length is rounded up to whole 16-byte blocks. A 5-byte text arrives as 16 bytes ending
    // in zeros, and the hooks must cope with that padding.
    int length = Utils::MACThenDecrypt(secret, data, packet->payload + kDatagramHeaderSize,
                                       packet->payload_len - kDatagramHeaderSize);
    if (length <= 0) continue;
    if (type == kPayloadPath) {
      uint8_t returnedPathLength = data[0];
      if (!Packet::isValidPathLen(returnedPathLength)) return;  // not delivered, left forwardable
      // With three 1-byte hashes the path takes 3 bytes, the extra type is data[4] and the extra
      // starts at data[5]; a 16-byte plaintext then leaves an extra length of 11, zero padding
      // included. The mask turns the "none" marker 0xFF into 0x0F, which is what the hook
      // receives.
      int pathBytes = Packet::pathBytesOf(returnedPathLength);
      if (length < pathBytes + 2) return;  // too short for the path and the extra type
      uint8_t extraType = data[1 + pathBytes] & kPayloadTypeMask;
      uint8_t* extra = data + 2 + pathBytes;
      uint8_t extraLength = static_cast<uint8_t>(length - (pathBytes + 2));
      // Read before the hook runs, because the hook gets a packet it may modify.
      bool cameByFlood = packet->isRouteFlood();
      if (onPeerPathRecv(packet, i, secret, data + 1, returnedPathLength, extraType, extra, extraLength) &&
          cameByFlood) {
        // Answer with the path the flood took, sent back along the path just learnt.
        Packet* answer = createPathReturn(sourceHash, secret, packet->path,
                                          static_cast<uint8_t>(packet->path_len), 0, nullptr, 0);
        // The answer goes out as a direct packet, so the peer's own `cameByFlood` is false and it
        // does not answer in turn. That ends the exchange after one reply.
        if (answer != nullptr) sendDirect(answer, data + 1, returnedPathLength, kPathReturnDelay);
      }
    } else {
      onPeerDataRecv(packet, type, i, secret, data, static_cast<size_t>(length));
    }
    // The consumed header makes routeRecvPacket release the packet: it has reached its destination
    // and needs no further flooding.
    packet->header = kHeaderConsumed;
    return;
  }
}

// In the cases below, `break` leads to routeRecvPacket and possible forwarding, while returning
// kActionRelease ends the packet here. Hooks run before the routing decision, so a hook that
// changes the header influences it.
RecvAction Mesh::dispatchByType(Packet* packet) {
  uint8_t type = packet->getPayloadType();
  switch (type) {
    case kPayloadRequest:
    case kPayloadResponse:
    case kPayloadText:
    case kPayloadPath:
      // The packet is recorded before the destination is compared, so relays also drop repeats of
      // traffic meant for others.
      if (packet->payload_len < kMinimumDatagramPayload || !passesSeenCheck(packet)) return kActionRelease;
      if (isSelfHash(packet->payload, 1)) receivePeerDatagram(packet, type);
      break;
    case kPayloadAck:
      if (packet->payload_len < kMinimumAckPayload || !passesSeenCheck(packet)) return kActionRelease;
      onAckRecv(packet, ReadLittle32(packet->payload));
      break;
    case kPayloadAdvert: {
      // This node's own advert coming back is dropped here, before the seen table or the signature
      // is touched.
      if (packet->payload_len < kAdvertHeaderSize || isSelfHash(packet->payload, kPublicKeySize) ||
          !passesSeenCheck(packet))
        return kActionRelease;
      // Only the first 32 bytes of application data are signed over and delivered.
      int dataLength =
          (packet->payload_len < kAdvertHeaderSize + kMaxAdvertData ? packet->payload_len
                                                                    : kAdvertHeaderSize + kMaxAdvertData) -
          kAdvertHeaderSize;
      // The signature lies between the two signed parts, so they are joined in a buffer first. A
      // 140-byte payload gives dataLength 32 and a message of 36 + 32 = 68 bytes.
      uint8_t message[kAdvertSignedPrefix + kMaxAdvertData];
      std::memcpy(message, packet->payload, kAdvertSignedPrefix);
      std::memcpy(message + kAdvertSignedPrefix, packet->payload + kAdvertHeaderSize,
                  static_cast<size_t>(dataLength));
      Identity sender(packet->payload);
      // A bad signature also stops forwarding. The packet is already recorded by then, so the same
      // packet heard again is dropped without another verification.
      if (!sender.verify(packet->payload + kAdvertSignedPrefix, message, kAdvertSignedPrefix + dataLength))
        return kActionRelease;
      onAdvertRecv(packet, sender, ReadLittle32(packet->payload + kPublicKeySize),
                   packet->payload + kAdvertHeaderSize, static_cast<size_t>(dataLength));
      break;
    }
    case kPayloadChannelText:
    case kPayloadChannelData: {
      if (packet->payload_len < kMinimumGroupPayload || !passesSeenCheck(packet)) return kActionRelease;
      GroupChannel channels[kMaxChannelMatches];
      int count = searchChannelsByHash(packet->payload, channels, kMaxChannelMatches);
      // The count comes from an overridable hook; without the clamp a larger answer would index
      // past `channels`.
      if (count > kMaxChannelMatches) count = kMaxChannelMatches;
      uint8_t data[kMaxDecryptedData];
      // Channels can share a hash byte, so the MAC picks the right one; the first match is
      // delivered and the rest are not tried.
      for (int i = 0; i < count; ++i) {
        int length =
            Utils::MACThenDecrypt(channels[i].secret, data, packet->payload + 1, packet->payload_len - 1);
        if (length > 0) {
          onGroupDataRecv(packet, type, channels[i], data, static_cast<size_t>(length));
          break;
        }
      }
      break;  // group packets are never consumed
    }
    case kPayloadAnonRequest: {
      if (packet->payload_len < kMinimumAnonPayload || !passesSeenCheck(packet)) return kActionRelease;
      if (!isSelfHash(packet->payload, 1)) break;
      Identity sender(packet->payload + 1);
      uint8_t secret[kSecretSize];
      // A key that yields no shared secret leaves the packet unconsumed, so it can still be
      // flooded on.
      if (!self_id.calcSharedSecret(secret, sender.pub_key)) break;
      uint8_t data[kMaxDecryptedData];
      int length = Utils::MACThenDecrypt(secret, data, packet->payload + kAnonHeaderSize,
                                         packet->payload_len - kAnonHeaderSize);
      if (length > 0) {
        onAnonDataRecv(packet, secret, sender, data, static_cast<size_t>(length));
        packet->header = kHeaderConsumed;
      }
      break;
    }
    case kPayloadMultipart: {
      if (packet->payload_len < kMinimumMultipartPayload) return kActionRelease;
      if (packet->payload_len < kMinimumMultipartAck ||
          (packet->payload[0] & kPayloadTypeMask) != kPayloadAck)
        return kActionRelease;
      Packet inner;
      InnerAckOf(*packet, inner);
      // The check uses the inner packet, which lacks the count byte that differs between the
      // copies of one acknowledgement. The outer packet itself is not recorded.
      if (passesSeenCheck(&inner)) onAckRecv(&inner, ReadLittle32(inner.payload));
      return kActionRelease;
    }
    case kPayloadRaw:
      // Raw data is accepted only by direct route; a flooded raw packet is released without being
      // delivered or forwarded.
      if (packet->isRouteDirect() && passesSeenCheck(packet)) onRawDataRecv(packet);
      return kActionRelease;
    default:
      return kActionRelease;
  }
  return routeRecvPacket(packet);
}

// Requires at least one hop in the path, which onRecvPacket has checked. The first hash names the
// node whose turn it is, and each relay removes itself so that the next one comes first.
RecvAction Mesh::forwardDirect(Packet* packet) {
  int hashSize = packet->getPathHashSize();
  if (!isSelfHash(packet->path, hashSize) || !allowPacketForward(packet)) return kActionRelease;
  uint8_t type = packet->getPayloadType();
  if (type == kPayloadAck) {
    if (passesSeenCheck(packet)) {
      // The path is shortened first because routeDirectRecvAcks copies it into the new packets.
      // The received packet is then released rather than retransmitted.
      removeSelfFromPath(packet);
      routeDirectRecvAcks(packet, 0);
    }
    return kActionRelease;
  }
  if (type == kPayloadMultipart) {
    forwardMultipartDirect(packet);
    return kActionRelease;
  }
  if (!passesSeenCheck(packet)) return kActionRelease;
  removeSelfFromPath(packet);
  return ActionRetransmit(0, getDirectRetransmitDelay(packet));
}

// The hop count lives in 6 bits: a flood that already has 63 hops is not forwarded, whatever room the
// path has left.
RecvAction Mesh::routeRecvPacket(Packet* packet) {
  if (packet->isRouteDirect()) return kActionRelease;  // a direct packet, or a consumed one
  int hashSize = packet->getPathHashSize();
  int hops = packet->getPathHashCount();
  if ((hops + 1) * hashSize > kMaxPathSize || hops + 1 > kPathHopCountMask || !allowPacketForward(packet))
    return kActionRelease;
  // This node's hash goes at the end of the path: with 2-byte hashes and 3 hops it fills bytes 6
  // and 7, and the count becomes 4.
  std::memcpy(packet->path + hops * hashSize, self_id.pub_key, static_cast<size_t>(hashSize));
  packet->setPathHashSizeAndCount(static_cast<uint8_t>(hashSize), static_cast<uint8_t>(hops + 1));
  // The priority number grows with the hop count. The delay is computed after the path has grown,
  // so the airtime estimate includes the added hash.
  return ActionRetransmit(static_cast<uint8_t>(hops + 1), getRetransmitDelay(packet));
}

// Drops the first hash without checking that it is this node's, so callers compare it beforehand.
// With 2-byte hashes and 3 hops, 4 bytes move to the front and the count becomes 2; the ranges
// overlap, hence memmove.
void Mesh::removeSelfFromPath(Packet* packet) {
  int hashSize = packet->getPathHashSize();
  int hops = packet->getPathHashCount();
  if (hops == 0) return;
  std::memmove(packet->path, packet->path + hashSize, static_cast<size_t>((hops - 1) * hashSize));
  packet->setPathHashSizeAndCount(static_cast<uint8_t>(hashSize), static_cast<uint8_t>(hops - 1));
}

// Queues the multi-part copies, counting down, and then the plain acknowledgement. With two extra
// copies, no direct delay and a start of 0, the copies go at 300 and 600 and the plain one also at
// 600. The packet passed in is only read, so the caller still has to dispose of it.
void Mesh::routeDirectRecvAcks(Packet* packet, uint32_t delay) {
  if (packet->header == kHeaderConsumed) return;
  uint8_t ackLength = static_cast<uint8_t>(packet->payload_len);
  for (uint8_t r = getExtraAckTransmitCount(); r > 0; --r) {
    delay += getDirectRetransmitDelay(packet) + kExtraAckSpacing;
    Packet* copy = createMultiAck(packet->payload, ackLength, r);
    // A copy that cannot be built is skipped, but its delay has been added, so later ones keep
    // their times.
    if (copy == nullptr) continue;
    copy->path_len = Packet::copyPath(copy->path, packet->path, static_cast<uint8_t>(packet->path_len));
    SetRoute(copy, kRouteDirect);
    sendPacket(copy, 0, delay);
  }
  Packet* ack = createAck(packet->payload, ackLength);
  if (ack == nullptr) return;
  ack->path_len = Packet::copyPath(ack->path, packet->path, static_cast<uint8_t>(packet->path_len));
  SetRoute(ack, kRouteDirect);
  sendPacket(ack, 0, delay);
}

void Mesh::forwardMultipartDirect(Packet* packet) {
  if (packet->payload_len < kMinimumMultipartAck || (packet->payload[0] & kPayloadTypeMask) != kPayloadAck)
    return;
  Packet inner;
  InnerAckOf(*packet, inner);
  if (!passesSeenCheck(&inner)) return;
  removeSelfFromPath(&inner);
  // The high nibble tells how many parts are still to come. With 2, the relay starts from 300 + 2
  // * 300 = 900, leaving time for those parts at their 300 ms spacing.
  routeDirectRecvAcks(&inner, kExtraAckSpacing + (packet->payload[0] >> 4) * kExtraAckSpacing);
}

// ---------------------------------------------------------------------------------------------------
// Building

Packet* Mesh::newPacketOfType(uint8_t type) {
  // The route bits stay 0 and the path is not set here; the send methods fill in both.
  Packet* packet = obtainNewPacket();
  if (packet != nullptr) packet->header = HeaderOf(type, 0);
  return packet;
}

Packet* Mesh::createDatagram(uint8_t type, const Identity& dest, const uint8_t* secret, const uint8_t* data,
                             size_t len) {
  // Types 0 to 2 pass. Limits are tested before a packet is taken from the pool, so a refusal has
  // nothing to give back. The largest text, 167 bytes, becomes 176 of ciphertext and a 180-byte
  // payload.
  if (type > kPayloadText || len > kMaxDatagramData) return nullptr;
  Packet* packet = newPacketOfType(type);
  if (packet == nullptr) return nullptr;
  packet->payload[0] = dest.pub_key[0];
  packet->payload[1] = self_id.pub_key[0];
  int length =
      Utils::encryptThenMAC(secret, packet->payload + kDatagramHeaderSize, data, static_cast<int>(len));
  packet->payload_len = static_cast<uint16_t>(kDatagramHeaderSize + length);
  return packet;
}

// The sender's full key travels in clear so that the receiver can derive the shared secret without
// knowing the sender. `secret` must therefore belong to `sender` and `dest`, and `sender` need not
// be self_id.
Packet* Mesh::createAnonDatagram(uint8_t type, const LocalIdentity& sender, const Identity& dest,
                                 const uint8_t* secret, const uint8_t* data, size_t len) {
  if (type != kPayloadAnonRequest || len > kMaxAnonDatagramData) return nullptr;
  Packet* packet = newPacketOfType(type);
  if (packet == nullptr) return nullptr;
  packet->payload[0] = dest.pub_key[0];
  std::memcpy(packet->payload + 1, sender.pub_key, kPublicKeySize);
  int length = Utils::encryptThenMAC(secret, packet->payload + kAnonHeaderSize, data, static_cast<int>(len));
  packet->payload_len = static_cast<uint16_t>(kAnonHeaderSize + length);
  return packet;
}

Packet* Mesh::createGroupDatagram(uint8_t type, const GroupChannel& channel, const uint8_t* data,
                                  size_t len) {
  if ((type != kPayloadChannelText && type != kPayloadChannelData) || len > kMaxGroupDatagramData)
    return nullptr;
  Packet* packet = newPacketOfType(type);
  if (packet == nullptr) return nullptr;
  packet->payload[0] = channel.hash;
  int length = Utils::encryptThenMAC(channel.secret, packet->payload + 1, data, static_cast<int>(len));
  packet->payload_len = static_cast<uint16_t>(1 + length);
  return packet;
}

Packet* Mesh::createPathReturn(const Identity& dest, const uint8_t* secret, const uint8_t* path,
                               uint8_t path_len, uint8_t extra_type, const uint8_t* extra, size_t extra_len) {
  // Only the first byte of the key is used as the destination hash.
  return createPathReturn(dest.pub_key, secret, path, path_len, extra_type, extra, extra_len);
}

Packet* Mesh::createPathReturn(const uint8_t* dest_hash, const uint8_t* secret, const uint8_t* path,
                               uint8_t path_len, uint8_t extra_type, const uint8_t* extra, size_t extra_len) {
  if (!Packet::isValidPathLen(path_len)) return nullptr;
  size_t pathBytes = static_cast<size_t>(Packet::pathBytesOf(path_len));
  // Path and extra together reach at most 161 bytes, so the plaintext is at most 1 + 161 + 1 + 4 =
  // 167 bytes and fits `plain`.
  if (pathBytes + extra_len >= kMaxPathReturnContent) return nullptr;
  Packet* packet = newPacketOfType(kPayloadPath);
  if (packet == nullptr) return nullptr;
  uint8_t plain[kMaxPathReturnContent + 2 + kRandomFillerSize];
  size_t length = 0;
  plain[length++] = path_len;
  length += Packet::writePath(plain + length, path, path_len);
  if (extra_len > 0) {
    plain[length++] = extra_type;
    std::memcpy(plain + length, extra, extra_len);  // extra_len > 0 here
    length += extra_len;
  } else {
    plain[length++] = kNoExtraType;
    // Encryption here is deterministic, so without random filler two returns of the same path to
    // the same peer would be identical packets, and the second would pass for a repeat. The
    // caller's extra_type is ignored in this branch.
    _rng->random(plain + length, kRandomFillerSize);
    length += kRandomFillerSize;
  }
  packet->payload[0] = dest_hash[0];
  packet->payload[1] = self_id.pub_key[0];
  int cipherLength =
      Utils::encryptThenMAC(secret, packet->payload + kDatagramHeaderSize, plain, static_cast<int>(length));
  packet->payload_len = static_cast<uint16_t>(kDatagramHeaderSize + cipherLength);
  return packet;
}

Packet* Mesh::createAck(const uint8_t* data, uint8_t len) {
  if (len > kMaxPayloadSize) return nullptr;
  Packet* packet = newPacketOfType(kPayloadAck);
  if (packet == nullptr) return nullptr;
  if (len > 0) std::memcpy(packet->payload, data, len);
  packet->payload_len = len;
  return packet;
}

Packet* Mesh::createMultiAck(const uint8_t* data, uint8_t len, uint8_t remaining) {
  if (len > kMaxPayloadSize - 1) return nullptr;
  Packet* packet = newPacketOfType(kPayloadMultipart);
  if (packet == nullptr) return nullptr;
  // Only the low 4 bits of `remaining` survive the shift: 2 gives 0x23, while 16 would give 0x03.
  packet->payload[0] = static_cast<uint8_t>((remaining << 4) | kPayloadAck);
  if (len > 0) std::memcpy(packet->payload + 1, data, len);
  packet->payload_len = static_cast<uint16_t>(1 + len);
  return packet;
}

// Builds only the 9-byte head; sendDirect appends the hashes of the nodes to visit.
Packet* Mesh::createTrace(uint32_t tag, uint32_t auth_code, uint8_t flags) {
  Packet* packet = newPacketOfType(kPayloadTrace);
  if (packet == nullptr) return nullptr;
  WriteLittle32(packet->payload, tag);
  WriteLittle32(packet->payload + 4, auth_code);
  packet->payload[8] = flags;
  packet->payload_len = kTraceHeaderSize;
  return packet;
}

Packet* Mesh::createRawData(const uint8_t* data, size_t len) {
  if (len > kMaxPayloadSize) return nullptr;
  Packet* packet = newPacketOfType(kPayloadRaw);
  if (packet == nullptr) return nullptr;
  if (len > 0) std::memcpy(packet->payload, data, len);
  packet->payload_len = static_cast<uint16_t>(len);
  return packet;
}

// The caller's first byte decides the handling: with its top bit set, receivers deliver the packet
// to direct neighbours only and do not forward it.
Packet* Mesh::createControlData(const uint8_t* data, size_t len) {
  if (len > kMaxPayloadSize) return nullptr;
  Packet* packet = newPacketOfType(kPayloadControl);
  if (packet == nullptr) return nullptr;
  if (len > 0) std::memcpy(packet->payload, data, len);
  packet->payload_len = static_cast<uint16_t>(len);
  return packet;
}

Packet* Mesh::createAdvert(const LocalIdentity& id, const uint8_t* app_data, size_t len) {
  if (len > kMaxAdvertData) return nullptr;
  Packet* packet = newPacketOfType(kPayloadAdvert);
  if (packet == nullptr) return nullptr;
  uint8_t* payload = packet->payload;
  std::memcpy(payload, id.pub_key, kPublicKeySize);
  // The time stamp must be in the payload before the signed prefix is copied from it below.
  WriteLittle32(payload + kPublicKeySize, _rtc->getCurrentTime());
  if (len > 0) std::memcpy(payload + kAdvertHeaderSize, app_data, len);
  uint8_t message[kAdvertSignedPrefix + kMaxAdvertData];
  std::memcpy(message, payload, kAdvertSignedPrefix);
  if (len > 0) std::memcpy(message + kAdvertSignedPrefix, app_data, len);
  // Signs the same joined bytes that the receiving side rebuilds, key and time stamp followed by
  // application data. With 10 data bytes that is 46 signed bytes and a 110-byte payload.
  id.sign(payload + kAdvertSignedPrefix, message, kAdvertSignedPrefix + static_cast<int>(len));
  packet->payload_len = static_cast<uint16_t>(kAdvertHeaderSize + len);
  return packet;
}

// ---------------------------------------------------------------------------------------------------
// Sending

void Mesh::sendFlood(Packet* packet, uint32_t delay, uint8_t path_hash_size) {
  floodWith(packet, kRouteFlood, nullptr, delay, path_hash_size);
}

void Mesh::sendFlood(Packet* packet, uint16_t* transport_codes, uint32_t delay, uint8_t path_hash_size) {
  floodWith(packet, kRouteTransportFlood, transport_codes, delay, path_hash_size);
}

void Mesh::floodWith(Packet* packet, uint8_t route, const uint16_t* transport_codes, uint32_t delay,
                     uint8_t path_hash_size) {
  uint8_t type = packet->getPayloadType();
  // A trace uses its path for SNR bytes, so it cannot collect hop hashes in a flood. The packet is
  // released on refusal, so the caller must not use it after this call either way.
  if (type == kPayloadTrace || path_hash_size < 1 || path_hash_size > 3) {
    releasePacket(packet);
    return;
  }
  SetRoute(packet, route);
  packet->transport_codes[0] = transport_codes != nullptr ? transport_codes[0] : 0;
  packet->transport_codes[1] = transport_codes != nullptr ? transport_codes[1] : 0;
  packet->setPathHashSizeAndCount(path_hash_size, 0);
  // Recording the node's own packet makes it drop the copies that neighbours rebroadcast.
  _tables->markSeen(packet);
  uint8_t priority = type == kPayloadPath ? 2 : type == kPayloadAdvert ? 3 : 1;
  sendPacket(packet, priority, delay);
}

// For a trace, `path` is the raw list of node hashes and path_len its size in bytes; for other
// types path_len is the encoded path-length byte.
void Mesh::sendDirect(Packet* packet, const uint8_t* path, uint8_t path_len, uint32_t delay) {
  SetRoute(packet, kRouteDirect);
  packet->transport_codes[0] = packet->transport_codes[1] = 0;
  uint8_t priority;
  if (packet->getPayloadType() == kPayloadTrace) {
    if (packet->payload_len + path_len > kMaxPayloadSize) {
      releasePacket(packet);
      return;
    }
    if (path_len > 0) std::memcpy(packet->payload + packet->payload_len, path, path_len);
    packet->payload_len = static_cast<uint16_t>(packet->payload_len + path_len);
    // The path starts empty because relays fill it with one SNR byte each.
    packet->path_len = 0;
    priority = kTracePriority;
  } else {
    packet->path_len = Packet::copyPath(packet->path, path, path_len);
    priority = packet->getPayloadType() == kPayloadPath ? 1 : 0;
  }
  _tables->markSeen(packet);
  sendPacket(packet, priority, delay);
}

void Mesh::sendZeroHop(Packet* packet, uint32_t delay) {
  SetRoute(packet, kRouteDirect);
  packet->transport_codes[0] = packet->transport_codes[1] = 0;
  // With an empty path, receivers treat the packet as meant for them, and routeRecvPacket does not
  // forward direct packets, so it stays within one hop.
  packet->path_len = 0;
  _tables->markSeen(packet);
  sendPacket(packet, 0, delay);
}

void Mesh::sendZeroHop(Packet* packet, uint16_t* transport_codes, uint32_t delay) {
  SetRoute(packet, kRouteTransportDirect);
  // Both codes are read unconditionally, so this form needs a valid array, unlike sendFlood, which
  // takes a null one as zeros.
  packet->transport_codes[0] = transport_codes[0];
  packet->transport_codes[1] = transport_codes[1];
  packet->path_len = 0;
  _tables->markSeen(packet);
  sendPacket(packet, 0, delay);
}

}  // namespace mesh
