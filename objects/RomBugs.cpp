// The script function `RomBugFixed`.
#include "objects/RomBugs.h"

Ref FRomBugFixed(const RefVar&) {
  return MAKEBOOLEAN(RomBugFixed());
}
