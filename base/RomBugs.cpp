// Reading the ROM-bug switch from the environment. Only the first character of the value counts, so
// "0", "0 please" and the empty string all keep the corrected behaviour.
#include "base/RomBugs.h"

#include <cstdlib>

bool ReadRomBugSwitch() {
  const char* value = std::getenv("VELTOR_ROM_BUGS");
  bool fixed = value == nullptr || value[0] == '\0' || value[0] == '0';
  RomBugFixedState() = fixed ? 1 : 0;
  return fixed;
}
