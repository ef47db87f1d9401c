// The script function that reports the ROM-bug switch (the switch itself is the runtime base's). The
// main system world defines it as the global function `RomBugFixed` before it enters its main loop.
#pragma once

#include "base/RomBugs.h"
#include "objects/Ref.h"

class RefVar;

// TRUE when the corrected behaviour is selected, NIL for the handheld ROM's; it settles the switch
// from the environment first if nobody has asked yet.
Ref FRomBugFixed(const RefVar& receiver);
