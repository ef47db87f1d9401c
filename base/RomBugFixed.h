// The process-wide switch between the corrected behaviour (the default) and the handheld ROM's own at
// the places where the ROM behaved wrongly. It is read once from `VELTOR_ROM_BUGS` and never changes
// afterwards; asking costs one load and a compare.
#pragma once

#include <cstdint>
#include <cstdlib>

// -1 not yet read, 1 corrected behaviour, 0 the handheld ROM's behaviour.
inline int32_t& RomBugFixedState() {
  static int32_t sFixed = -1;
  return sFixed;
}

// True when the corrected behaviour is selected: `VELTOR_ROM_BUGS` unset, empty, or beginning with the
// digit zero. Concurrent first readers store the same value, so no lock is needed.
inline bool RomBugFixed() {
  int32_t& fixed = RomBugFixedState();
  if (fixed < 0) {
    const char* value = std::getenv("VELTOR_ROM_BUGS");
    fixed = (value == nullptr || value[0] == '\0' || value[0] == '0') ? 1 : 0;
  }
  return fixed == 1;
}
