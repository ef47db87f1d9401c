// The mesh packet's raw form, its path-length rule and its hash.
//
// A frame on the air (numbers little-endian):
//
//   offset  size                     content
//   0       1                        header: route type (bits 0-1), payload type (2-5), version (6-7)
//   1       2                        transport code 0    } route types 0 and 3 only
//   3       2                        transport code 1    }
//   1 or 5  1                        path-length byte: hop count (bits 0-5), hash size - 1 (bits 6-7)
//   2 or 6  hop count x hash size    path, first hop first
//   rest    payload_len              payload, at most 184 bytes
//
// The packet hash is the first 8 bytes of SHA-256 over the payload type, then for traces only the
// path-length field as two bytes (the byte, then 0), then the payload: route type, transport codes and
// path are left out, so that every relayed copy of a flooded packet hashes alike.
#include "mesh/lib/Packet.h"

#include <cstring>

#include "mesh/lib/MeshUtils.h"

namespace mesh {

namespace {

constexpr int kTransportCodesSize = 4;

// The payload bytes a record holds, whatever its length field claims.
int StoredPayloadLength(const Packet& packet) {
  return packet.payload_len > kMaxPayloadSize ? kMaxPayloadSize : packet.payload_len;
}

// Reads a frame into `packet`; `emptyPayload` tells whether a frame without payload bytes is whole.
bool ParseFrame(Packet& packet, const uint8_t* src, int len, bool emptyPayload) {
  if (len < 1) return false;
  int i = 0;
  packet.header = src[i++];
  if (packet.hasTransportCodes()) {
    if (i + kTransportCodesSize > len) return false;
    packet.transport_codes[0] = ReadLittle16(src + i);
    packet.transport_codes[1] = ReadLittle16(src + i + 2);
    i += kTransportCodesSize;
  } else {
    packet.transport_codes[0] = packet.transport_codes[1] = 0;
  }
  if (i >= len) return false;
  uint8_t pathLength = src[i++];
  if (!Packet::isValidPathLen(pathLength)) return false;
  int pathBytes = Packet::pathBytesOf(pathLength);
  if (emptyPayload ? i + pathBytes > len : i + pathBytes >= len) return false;
  packet.path_len = pathLength;
  if (pathBytes > 0) std::memcpy(packet.path, src + i, static_cast<size_t>(pathBytes));
  i += pathBytes;
  int payloadLength = len - i;
  if (payloadLength > kMaxPayloadSize) return false;
  packet.payload_len = static_cast<uint16_t>(payloadLength);
  if (payloadLength > 0) std::memcpy(packet.payload, src + i, static_cast<size_t>(payloadLength));
  return true;
}

}  // namespace

Packet::Packet() : header(0), payload_len(0), path_len(0), transport_codes{0, 0}, snr(0) {}

bool Packet::isValidPathLen(uint8_t path_len) {
  return (path_len >> kPathHashSizeShift) != 3 && pathBytesOf(path_len) <= kMaxPathSize;
}

size_t Packet::writePath(uint8_t* dest, const uint8_t* src, uint8_t path_len) {
  int bytes = pathBytesOf(path_len);
  if (bytes > kMaxPathSize) return 0;
  if (bytes > 0) std::memmove(dest, src, static_cast<size_t>(bytes));
  return static_cast<size_t>(bytes);
}

uint8_t Packet::copyPath(uint8_t* dest, const uint8_t* src, uint8_t path_len) {
  writePath(dest, src, path_len);
  return path_len;
}

int Packet::getRawLength() const {
  return 2 + getPathByteLen() + payload_len + (hasTransportCodes() ? kTransportCodesSize : 0);
}

void Packet::calculatePacketHash(uint8_t* dest) const {
  uint8_t prefix[3];
  int prefixLength = 0;
  uint8_t type = getPayloadType();
  prefix[prefixLength++] = type;
  if (type == kPayloadTrace) {
    WriteLittle16(prefix + prefixLength, path_len);
    prefixLength += 2;
  }
  Utils::sha256(dest, kPacketHashSize, prefix, prefixLength, payload, StoredPayloadLength(*this));
}

uint8_t Packet::writeTo(uint8_t* dest) const {
  int i = 0;
  dest[i++] = header;
  if (hasTransportCodes()) {
    WriteLittle16(dest + i, transport_codes[0]);
    WriteLittle16(dest + i + 2, transport_codes[1]);
    i += kTransportCodesSize;
  }
  dest[i++] = static_cast<uint8_t>(path_len);
  i += static_cast<int>(writePath(dest + i, path, static_cast<uint8_t>(path_len)));
  int payloadLength = StoredPayloadLength(*this);
  if (payloadLength > 0) std::memcpy(dest + i, payload, static_cast<size_t>(payloadLength));
  return static_cast<uint8_t>(i + payloadLength);
}

bool Packet::readFrom(const uint8_t* src, uint8_t len) {
  return ParseFrame(*this, src, len, false);
}

bool Packet::readReceived(const uint8_t* src, int len) {
  if (len >= 1 && src[0] >= (1 << kPayloadVersionShift)) return false;
  return ParseFrame(*this, src, len, true);
}

}  // namespace mesh
