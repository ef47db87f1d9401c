// The code generation: goes up whenever an object's place or size may have changed (every
// collection, declawing, heap made or disposed, resize and replacement), and whenever the bytes of an
// instructions binary or the slots of a literals array are written in place, or either's class
// changes. Host-side records of a code block's instructions and literals (the interpreter's records
// of its callers' registers) hold only while it stays the same, so that one comparison tells whether
// they still hold. The interpreter records only instructions of class 'instructions and literals of
// class 'literals, the classes the compiler gives them, so that the object layer's writes need only
// look at the class of what they write.
#pragma once

#include "objects/BuiltinSymbols.h"
#include "objects/Ref.h"

extern unsigned long gCodeGeneration;

// The lookup changes: goes up with the code generation, with every clear of the offset cache and
// with every change a higher layer makes to what its remembered look-ups depend on (the interpreter's
// function generation and decoded blocks). It only ever goes up and never wraps, so one comparison
// with a value taken earlier tells whether any of these moved since.
extern unsigned long gLookupChanges;

inline void NoteCodeMayHaveMoved() {
  ++gCodeGeneration;
  ++gLookupChanges;
}

// True for an object of the classes the interpreter records code of.
inline bool IsRecordableCodeClass(Ref objClass) {
  return objClass == RSSYMinstructions || objClass == RSSYMliterals;
}

// A higher layer's watch over in-place writes: called with the object (past any forwarding object)
// after each write that `NoteObjectWritten` is told of, once installed. The interpreter installs one
// that tells writes into the objects its call sites remember (functions and the tables they are found
// in). Null until then; it must not allocate, throw or write objects.
using ObjectWriteHook = void (*)(const ObjHeader* object);
extern ObjectWriteHook gObjectWriteHook;

// One object whose writes are counted (today the inheritance frame, whose slots decide the byte
// orders of classes): each in-place write, resize and replacement raises the count. Its address holds
// until the next collection (`gHeapGeneration`) or its next resize, after which the watcher takes it
// again.
extern const ObjHeader* gWatchedObject;
extern unsigned long gWatchedObjectWrites;

// Called by every in-place write of an object's bytes or slots (and before its class changes): a
// write into an instructions binary or a literals array makes every record stale.
inline void NoteObjectWritten(const ObjHeader* object) {
  if (IsRecordableCodeClass(object->objClass)) [[unlikely]] {
    ++gCodeGeneration;
    ++gLookupChanges;
  }
  if (object == gWatchedObject) [[unlikely]]
    ++gWatchedObjectWrites;
  if (ObjectWriteHook hook = gObjectWriteHook) hook(object);
}
