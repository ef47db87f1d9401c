// Reports of slot reads and writes for a developer watching a script run. The variable lookups call
// them when the interpreter's trace level is 2 or more.
#pragma once

class RefVar;

// A read of slotOrPath of object, found in holder.
void TraceGet(const RefVar& object, const RefVar& holder, const RefVar& slotOrPath);
// An assignment of value to slotOrPath of object, stored in holder.
void TraceSet(const RefVar& object, const RefVar& holder, const RefVar& slotOrPath, const RefVar& value);

// True when the global interpreter traces slot reads and writes.
bool TracingSlots();
