// The script function `RomBugFixed`, which tells scripts which behaviour the ROM-bug switch selects. It
// exists only while the system world runs: the system world's start-up installs it, nothing else does.
#pragma once

// Defines the global function `RomBugFixed` (no arguments; TRUE for the corrected behaviour, NIL for the
// handheld ROM's). It reads the one cached switch state that every other place reads.
void InstallRomBugFixedFunction();
