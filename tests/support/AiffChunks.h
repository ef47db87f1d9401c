// The sound data of the AIFF and AIFF-C files that the tests have ffmpeg write.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/BigEndian.h"

// Where the first SSND chunk's header starts, or -1; with whole, only a chunk that lies inside the file
// and holds its offset and block-size words counts.
inline long FindSoundChunk(const std::vector<unsigned char>& aiff, bool whole) {
  for (size_t at = 12; at + 8 <= aiff.size();) {
    uint32_t size = ReadBig32(aiff.data() + at + 4);
    if (std::memcmp(aiff.data() + at, "SSND", 4) == 0 &&
        (!whole || (at + 8 + size <= aiff.size() && size >= 8)))
      return static_cast<long>(at);
    at += 8 + size + (size & 1);
  }
  return -1;
}

// The samples of the SSND chunk, after its offset and block-size words; empty without one.
inline std::vector<unsigned char> SoundData(const std::vector<unsigned char>& aiff) {
  long at = FindSoundChunk(aiff, true);
  if (at < 0) return {};
  return std::vector<unsigned char>(aiff.begin() + at + 16,
                                    aiff.begin() + at + 8 + ReadBig32(aiff.data() + at + 4));
}

// Where the SSND chunk's samples start in the file, or -1.
inline long SoundDataOffset(const std::vector<unsigned char>& aiff) {
  long at = FindSoundChunk(aiff, false);
  return at < 0 ? -1 : at + 16;
}
