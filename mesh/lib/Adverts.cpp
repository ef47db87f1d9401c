// Advert application data: flags, then the position, the features and the name as the flags say.
#include "mesh/lib/Adverts.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// The length of the valid UTF-8 character at s (whose bytes up to a NUL may be read), or 0 when the
// bytes there are no valid character.
int Utf8CharLength(const uint8_t* s) {
  uint8_t lead = s[0];
  if (lead < 0x80) return 1;
  int length;
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s[1] < low || s[1] > high) return 0;
  for (int i = 2; i < length; ++i)
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  return length;
}

}  // namespace

uint8_t AdvertDataBuilder::encodeTo(uint8_t* dest) const {
  dest[0] = _type;
  int i = 1;
  if (_has_loc) {
    dest[0] |= mesh::kAdvertHasLocation;
    mesh::WriteLittle32(dest + i, static_cast<uint32_t>(_lat));
    mesh::WriteLittle32(dest + i + 4, static_cast<uint32_t>(_lon));
    i += 8;
  }
  if (_feat1 != 0) {
    dest[0] |= mesh::kAdvertHasFeature1;
    mesh::WriteLittle16(dest + i, _feat1);
    i += 2;
  }
  if (_feat2 != 0) {
    dest[0] |= mesh::kAdvertHasFeature2;
    mesh::WriteLittle16(dest + i, _feat2);
    i += 2;
  }
  if (_name != nullptr) {
    const auto* name = reinterpret_cast<const uint8_t*>(_name);
    int copied = 0;
    while (name[copied] != 0) {
      int length = Utf8CharLength(name + copied);
      if (length == 0 || i + length > mesh::kMaxAdvertData) break;
      std::memcpy(dest + i, name + copied, static_cast<size_t>(length));
      i += length;
      copied += length;
    }
    if (copied > 0) dest[0] |= mesh::kAdvertHasName;
  }
  return static_cast<uint8_t>(i);
}

AdvertDataParser::AdvertDataParser(const uint8_t* app_data, uint8_t len) {
  if (len == 0) return;
  _flags = app_data[0];
  int i = 1;
  if (_flags & mesh::kAdvertHasLocation) {
    if (len >= i + 8) {
      _lat = static_cast<int32_t>(mesh::ReadLittle32(app_data + i));
      _lon = static_cast<int32_t>(mesh::ReadLittle32(app_data + i + 4));
    }
    i += 8;
  }
  if (_flags & mesh::kAdvertHasFeature1) {
    if (len >= i + 2) _feat1 = mesh::ReadLittle16(app_data + i);
    i += 2;
  }
  if (_flags & mesh::kAdvertHasFeature2) {
    if (len >= i + 2) _feat2 = mesh::ReadLittle16(app_data + i);
    i += 2;
  }
  if (len < i) {
    // Shorter than its flags claim: nothing of it is taken.
    _lat = _lon = 0;
    _feat1 = _feat2 = 0;
    return;
  }
  if ((_flags & mesh::kAdvertHasName) && len > i) {
    int n = len - i;
    if (n > mesh::kAdvertNameSize - 1) n = mesh::kAdvertNameSize - 1;
    std::memcpy(_name, app_data + i, static_cast<size_t>(n));
    _name[n] = 0;
  }
  _valid = true;
}

int AdvertTimeHelper::formatRelativeTimeDiff(char* dest, int seconds_from_now, bool short_form) {
  // The magnitude in 64 bits: the most negative int has no positive counterpart in an int.
  int64_t s = seconds_from_now < 0 ? -static_cast<int64_t>(seconds_from_now) : seconds_from_now;
  const char* suffix = short_form ? "" : (seconds_from_now < 0 ? " ago" : " from now");
  const char* unit;
  int64_t n;
  if (s < 60) {
    unit = "secs";
    n = s;
  } else if (s < 3600) {
    unit = "mins";
    n = s / 60;
  } else if (s >= 86400) {
    unit = "days";
    n = s / 86400;
  } else {
    unit = "hours";
    n = s / 3600;
  }
  return std::snprintf(dest, 40, "%" PRId64 " %s %s", n, unit, suffix);
}
