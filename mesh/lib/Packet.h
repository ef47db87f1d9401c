// One frame of the mesh radio, as held in memory and as it travels on the air. Every multi-byte number
// in a frame is little-endian. Nothing here allocates or throws; readers of raw frames check every
// length against the bytes given before copying.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mesh {

constexpr int kMaxPathSize = 64;      // path bytes
constexpr int kMaxPayloadSize = 184;  // payload bytes
constexpr int kMaxPacketSize = 255;   // the receive buffer, and the largest frame handed to a radio

// Route types (header bits 0-1). Bit 1 alone tells direct (set) from flood (clear).
constexpr uint8_t kRouteTransportFlood = 0;
constexpr uint8_t kRouteFlood = 1;
constexpr uint8_t kRouteDirect = 2;
constexpr uint8_t kRouteTransportDirect = 3;
constexpr uint8_t kRouteMask = 0x03;

// Payload types (header bits 2-5).
constexpr uint8_t kPayloadRequest = 0;
constexpr uint8_t kPayloadResponse = 1;
constexpr uint8_t kPayloadText = 2;
constexpr uint8_t kPayloadAck = 3;
constexpr uint8_t kPayloadAdvert = 4;
constexpr uint8_t kPayloadChannelText = 5;
constexpr uint8_t kPayloadChannelData = 6;
constexpr uint8_t kPayloadAnonRequest = 7;
constexpr uint8_t kPayloadPath = 8;
constexpr uint8_t kPayloadTrace = 9;
constexpr uint8_t kPayloadMultipart = 10;
constexpr uint8_t kPayloadControl = 11;
constexpr uint8_t kPayloadRaw = 15;
constexpr int kPayloadTypeShift = 2;
constexpr uint8_t kPayloadTypeMask = 0x0F;
constexpr int kPayloadVersionShift = 6;

// A header of this value marks a packet whose payload this node has consumed: it is never forwarded.
constexpr uint8_t kHeaderConsumed = 0xFF;

constexpr int kPacketHashSize = 8;

// The path-length byte: bits 0-5 the hop count, bits 6-7 the hop hash size minus one (3 is invalid).
constexpr uint8_t kPathHopCountMask = 0x3F;
constexpr int kPathHashSizeShift = 6;

struct Packet {
  uint8_t header;
  uint16_t payload_len;
  uint16_t path_len;  // the path-length byte; the upper byte is always 0
  uint16_t transport_codes[2];
  uint8_t path[kMaxPathSize];
  uint8_t payload[kMaxPayloadSize];
  int8_t snr;  // quarter dB of the received frame; 0 for packets made here

  Packet();

  uint8_t getRouteType() const { return header & kRouteMask; }
  bool isRouteDirect() const { return (header & 0x02) != 0; }
  bool isRouteFlood() const { return (header & 0x02) == 0; }
  bool hasTransportCodes() const {
    return getRouteType() == kRouteTransportFlood || getRouteType() == kRouteTransportDirect;
  }
  uint8_t getPayloadType() const { return (header >> kPayloadTypeShift) & kPayloadTypeMask; }
  uint8_t getPayloadVersion() const { return header >> kPayloadVersionShift; }
  uint8_t getPathHashSize() const { return hashSizeOf(static_cast<uint8_t>(path_len)); }
  uint8_t getPathHashCount() const { return path_len & kPathHopCountMask; }
  // Path bytes claimed by the path-length byte (hop count x hash size; may exceed 64 when invalid).
  int getPathByteLen() const { return pathBytesOf(static_cast<uint8_t>(path_len)); }
  void setPathHashSizeAndCount(uint8_t size, uint8_t count) {
    path_len = static_cast<uint16_t>(((size - 1) << kPathHashSizeShift) | (count & kPathHopCountMask));
  }

  static uint8_t hashSizeOf(uint8_t path_len) {
    return static_cast<uint8_t>((path_len >> kPathHashSizeShift) + 1);
  }
  static int pathBytesOf(uint8_t path_len) { return (path_len & kPathHopCountMask) * hashSizeOf(path_len); }

  static bool isValidPathLen(uint8_t path_len);
  static size_t writePath(uint8_t* dest, const uint8_t* src, uint8_t path_len);
  static uint8_t copyPath(uint8_t* dest, const uint8_t* src, uint8_t path_len);

  int getRawLength() const;
  void calculatePacketHash(uint8_t* dest) const;
  uint8_t writeTo(uint8_t* dest) const;
  bool readFrom(const uint8_t* src, uint8_t len);
  // The receive parser: as readFrom, but refuses any version other than 0 and accepts an empty
  // payload. `len` may be anything; no byte at or past it is read.
  bool readReceived(const uint8_t* src, int len);
};

}  // namespace mesh
