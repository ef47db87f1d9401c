// Sets the process's ROM-bug switch for the life of one object (one test or one case) and puts the
// previous setting back, so that both behaviours of a place can be tested in one program.
#pragma once

#include <cstdint>

#include "base/RomBugs.h"

class TRomBugs {
 public:
  // fixed true selects the corrected behaviour, false the handheld ROM's.
  explicit TRomBugs(bool fixed) : fSaved(RomBugFixedState()) { RomBugFixedState() = fixed ? 1 : 0; }
  ~TRomBugs() { RomBugFixedState() = fSaved; }
  TRomBugs(const TRomBugs&) = delete;
  TRomBugs& operator=(const TRomBugs&) = delete;

 private:
  int32_t fSaved;
};
