// TEMPORARY: the neighbours that the tool calls and that are not built yet (the compiler's entry
// points, the interpreter's run loop, the object system's start-up, the registration of every native,
// the profiler's report and the debugger's stack trace), declared as their own headers will declare
// them. Pending.cpp holds stand-ins; each goes when the real one lands.
#pragma once

#include "base/UnicodeText.h"
#include "objects/Ref.h"

class RefVar;

// The compiler.
Ref ParseString(const RefVar& source);
Ref ParseFile(const char* path);
// The interpreter's profiler.
void VSProfilerFinish();
// The object system and the system world.
extern long gObjectHeapSize;
void InitObjects();
void RegisterAllNatives();
// The debugging interface.
void REPStackTrace(void* interpreter);

// The importer's table of named ROM constants: a lower-case name and the reference variable that the
// import of the ROM's objects sets, for each entry.
struct NamedROMConstant {
  const char* name;
  const Ref* value;
};
extern const NamedROMConstant* gNamedROMConstants;
extern long gNamedROMConstantCount;

// The built-in functions' number formatting: the double with a formatting directive, localised, into
// a UTF-16 buffer of size characters.
void NumberString(double value, UniChar* buffer, long size, const char* format);
