// The host re-expression of the internet-enabler package's event loop: it takes a machine's queued
// events one by one, finds each one's transition in the current state, performs its action under an
// exception guard, moves to the next state, and reports each step to the owner's trace and debug hooks.
// All state lives in the package's frames; one call keeps only its work area.
#pragma once

#include "objects/Ref.h"

class RefVar;

// M.(L51) while events remain queued after the call, else NIL.
Ref HalvoDoEventLoop(const RefVar& receiver, const RefVar& env);
