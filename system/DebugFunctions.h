// Debug functions for scripts: finding an open view or a template by a debugging name, its text, a hash
// of its name or a path of child indexes; running the view system until idle; stopping live ink; and
// the serial-debugging placeholders, which open no link.
#pragma once

#include "objects/Ref.h"

class RefVar;

constexpr long kSerialDebuggingRefused = -10005;

// The serial-debugging wish flag.
extern bool gWantSerialDebugging;
// Asks the inker to stop drawing live ink; installed by pen input, nothing until then.
extern void (*gHobbleTabletHook)();

// The hash a `debug` slot may hold instead of a name: letters A to Z folded to lower case, then
// h = c XOR (h x 2) over the characters; the low 30 bits as a script integer.
Ref DebugHashValue(const RefVar& string);
// The view frame or template found from form by key, or NIL. A form met again on the search path is
// not searched again, so `viewChildren` that lead back to an ancestor end the search there.
Ref FindForm(const RefVar& form, const RefVar& key);

Ref FDebug(const RefVar& receiver, const RefVar& key);
Ref FDebugMemoryStats(const RefVar& receiver);
Ref FDebugRunUntilIdle(const RefVar& receiver);
Ref FHobbleTablet(const RefVar& receiver);
Ref FInitSerialDebugging(const RefVar& receiver, const RefVar& service, const RefVar& mode);
Ref FPreInitSerialDebugging(const RefVar& receiver, const RefVar& service, const RefVar& word,
                            const RefVar& count);

void RegisterSerialDebuggerNatives();
// The view and tablet debug functions (registered with the test script functions).
void RegisterDebugFunctionNatives();
