// The host re-expressions of the internet-enabler package's queue template, periodic template,
// periodic-event killer and proto cloning. Receiver first, the environment frame last; Ln is literal
// n of the function's own environment frame, var(Ln) the variable it names.
#pragma once

#include "objects/Ref.h"

class RefVar;

// Appends the item to the queue var(L0); NIL.
Ref HalvoQueueEnQueue(const RefVar& receiver, const RefVar& item, const RefVar& env);
// The head, taken off with global function L1 (queue, 0); NIL for an empty queue.
Ref HalvoQueueDeQueue(const RefVar& receiver, const RefVar& env);
Ref HalvoQueuePeek(const RefVar& receiver, const RefVar& env);
Ref HalvoQueueGetQueueSize(const RefVar& receiver, const RefVar& env);
Ref HalvoQueueIsEmpty(const RefVar& receiver, const RefVar& env);
// self's answer to L1 sent with var(L0).
Ref HalvoPeriodicViewSetupDoneScript(const RefVar& receiver, const RefVar& env);
// Posts the periodic event, then counts it down: var(L8) while occurrences remain, else NIL.
Ref HalvoPeriodicViewIdleScript(const RefVar& receiver, const RefVar& env);
// Stops the periodic event of `key`: global function L8's answer, or NIL at the first missing piece.
Ref HalvoKillPeriodicEvent(const RefVar& receiver, const RefVar& key, const RefVar& env);
// A frame of map L5 whose slot 0 is `frame`, with var(L6)'s copies of the slot values that pass the
// tests of global functions L0 and L1.
Ref HalvoProtoClone(const RefVar& receiver, const RefVar& frame, const RefVar& env);
