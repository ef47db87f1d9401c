// The ROM-bug switch: one process-wide choice between the corrected behaviour (the default) and the
// handheld ROM's own faulty behaviour at every place that carries both. It is read from
// `VELTOR_ROM_BUGS` the first time anyone asks and never changes afterwards.
#pragma once

#include <cstdint>

// -1 until first asked; then 1 (corrected) or 0 (the handheld ROM's behaviour) for good.
inline int32_t& RomBugFixedState() {
  static int32_t sFixed = -1;
  return sFixed;
}

// Reads `VELTOR_ROM_BUGS` and settles the switch: unset, empty or beginning with "0" selects the
// corrected behaviour, anything else the handheld ROM's.
bool ReadRomBugSwitch();

// True when the corrected behaviour is selected. Once settled this is one load and a compare, so it
// may be asked in inner loops.
inline bool RomBugFixed() {
  int32_t state = RomBugFixedState();
  if (state >= 0) return state == 1;
  return ReadRomBugSwitch();
}
