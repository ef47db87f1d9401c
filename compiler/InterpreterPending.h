// TEMPORARY: the global constants frame, which the interpreter's set-up will own; until it does the
// compiler declares it here.
#pragma once

#include "objects/Ref.h"

// The frame of compile-time constants (a collector root once made).
extern Ref gConstantsFrame;
