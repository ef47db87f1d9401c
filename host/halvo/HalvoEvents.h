// The host re-expressions of the internet-enabler package's event machine that post events and gather
// what machines inherit: posting an event (and a unique one), the check and the engine's idle script,
// and the collectors of ancestors' states and events. Receiver first, the environment frame last; Ln
// is literal n of the function's own environment frame. The machine M is self's answer to L1 sent with
// L0 (only when self defines L1).
#pragma once

#include "objects/Ref.h"

class RefVar;

// Queues the event and its parameters on M; while M.(L5) is NIL also sets it and calls global function
// L10 (M.(L6), L7, [M.(L8)] of class L9, 1). NIL.
Ref HalvoDoEvent(const RefVar& receiver, const RefVar& event, const RefVar& parameters, const RefVar& env);
// Posts the event (self sent L5) only when global function L4 does not find it queued; the posting's
// answer, or NIL.
Ref HalvoDoUniqueEvent(const RefVar& receiver, const RefVar& event, const RefVar& parameters,
                       const RefVar& env);
// The variable L0; the argument is not used.
Ref HalvoDoEventCheck(const RefVar& receiver, const RefVar& argument, const RefVar& env);
// var(L0)'s answer to L1.
Ref HalvoEngineViewIdleScript(const RefVar& receiver, const RefVar& env);
// The chain through slot L0 of the ancestors' frames at statePath (and eventPath): the last match,
// cloned, leads to the one before, down to the first, which is not cloned. NIL when none matches or an
// argument is NIL.
Ref HalvoMCollectAncestorStates(const RefVar& receiver, const RefVar& ancestors, const RefVar& statePath,
                                const RefVar& env);
Ref HalvoMCollectAncestorEvents(const RefVar& receiver, const RefVar& ancestors, const RefVar& statePath,
                                const RefVar& eventPath, const RefVar& env);
