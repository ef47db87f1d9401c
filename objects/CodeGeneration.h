// The code generation: goes up whenever an object's place or size may have changed (every
// collection, declawing, heap made or disposed, resize and replacement). Host-side records of where
// a code block's instructions and literals lie (the interpreter's records of its callers' registers)
// hold only while it stays the same, so that one comparison tells whether they still hold.
#pragma once

extern unsigned long gCodeGeneration;

inline void NoteCodeMayHaveMoved() {
  ++gCodeGeneration;
}
