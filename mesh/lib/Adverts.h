// The application data of an advert: the node's kind, an optional position, two optional feature
// fields and its name, at most 32 bytes; its builder and parser, and the relative-time text that hosts
// show beside an advert's age. Nothing here allocates or throws.
#pragma once

#include <cstdint>

#include "mesh/lib/Mesh.h"

namespace mesh {

// Advert types (flags bits 0-3).
constexpr uint8_t kAdvertTypeNone = 0;
constexpr uint8_t kAdvertTypeChat = 1;
constexpr uint8_t kAdvertTypeRepeater = 2;
constexpr uint8_t kAdvertTypeRoom = 3;
constexpr uint8_t kAdvertTypeSensor = 4;
constexpr uint8_t kAdvertTypeMask = 0x0F;
// Which optional fields follow the flags.
constexpr uint8_t kAdvertHasLocation = 0x10;
constexpr uint8_t kAdvertHasFeature1 = 0x20;
constexpr uint8_t kAdvertHasFeature2 = 0x40;
constexpr uint8_t kAdvertHasName = 0x80;
constexpr int kAdvertNameSize = 32;

}  // namespace mesh

class AdvertDataBuilder {
 public:
  AdvertDataBuilder(uint8_t type, const char* name) : _type(type), _name(name) {}
  AdvertDataBuilder(uint8_t type, const char* name, int32_t lat, int32_t lon)
      : _type(type), _has_loc(true), _name(name), _lat(lat), _lon(lon) {}

  void setFeature1(uint16_t value) { _feat1 = value; }
  void setFeature2(uint16_t value) { _feat2 = value; }

  // Writes the application data (at most 32 bytes) and answers its length. The name is cut at a whole
  // UTF-8 character, and before the first sequence that is not valid UTF-8.
  uint8_t encodeTo(uint8_t* dest) const;

 private:
  uint8_t _type;
  bool _has_loc = false;
  const char* _name;
  int32_t _lat = 0;
  int32_t _lon = 0;
  uint16_t _feat1 = 0;
  uint16_t _feat2 = 0;
};

class AdvertDataParser {
 public:
  AdvertDataParser(const uint8_t* app_data, uint8_t len);

  bool isValid() const { return _valid; }
  uint8_t getType() const { return _flags & mesh::kAdvertTypeMask; }
  uint8_t getFlags() const { return _flags; }
  bool hasName() const { return _name[0] != 0; }
  const char* getName() const { return _name; }
  bool hasLatLon() const { return (_flags & mesh::kAdvertHasLocation) != 0; }
  int32_t getIntLat() const { return _lat; }
  int32_t getIntLon() const { return _lon; }
  uint16_t getFeature1() const { return _feat1; }
  uint16_t getFeature2() const { return _feat2; }

 private:
  uint8_t _flags = 0;
  bool _valid = false;
  char _name[mesh::kAdvertNameSize] = {};
  int32_t _lat = 0;
  int32_t _lon = 0;
  uint16_t _feat1 = 0;
  uint16_t _feat2 = 0;
};

class AdvertTimeHelper {
 public:
  // "<n> secs|mins|hours|days <suffix>", the suffix " ago" for a time past, " from now" for one to
  // come and nothing in the short form (whose text keeps the blank before it). Answers the length.
  // `dest` must hold 40 bytes.
  static int formatRelativeTimeDiff(char* dest, int seconds_from_now, bool short_form);
};
