// What the nub reads of a desktop's messages without a connection: the name that 'pkgX' carries.
#pragma once

#include <cstdint>

#include "base/UnicodeText.h"

// The name of a 'pkgX' message: UTF-16 big-endian, ending at its zero character or at the end of the
// `count` bytes kept, whichever comes first (an odd last byte is no character). `name` receives at most
// `capacity` - 1 characters and always a terminating zero. `cut` says that the message held more bytes
// than were kept. Answers false when the name cannot be any package's: longer than `capacity` - 1
// characters, or cut before its zero.
inline bool KivoPackageName(const uint8_t* bytes, long count, bool cut, UniChar* name, long capacity) {
  if (capacity < 1) return false;
  name[0] = 0;
  if (count < 0) count = 0;
  const long characters = count / 2;
  long at = 0;
  for (; at < characters; ++at) {
    UniChar c = static_cast<UniChar>(bytes[2 * at] << 8 | bytes[2 * at + 1]);
    if (c == 0) {
      name[at < capacity ? at : capacity - 1] = 0;
      return at < capacity;
    }
    if (at >= capacity - 1) {
      name[capacity - 1] = 0;
      return false;
    }
    name[at] = c;
  }
  name[at < capacity ? at : capacity - 1] = 0;
  return !cut && at < capacity;
}
