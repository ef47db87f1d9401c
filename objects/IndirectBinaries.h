// Indirect binaries: binaries whose length, data, cloning, resizing and collection come from a table
// of operations instead of from their bytes. Word 3 of such an object holds the table's address and
// its descriptor begins at word 4; every operation gets the descriptor first.
#pragma once

#include "objects/Ref.h"

class RefVar;

struct IndirectBinaryProcs {
  long (*Length)(void* descriptor);
  void* (*DataPtr)(void* descriptor);
  void (*SetLength)(void* descriptor, long length);
  Ref (*Clone)(void* descriptor, Ref objClass);
  void (*Destroy)(void* descriptor);
  void (*SetClass)(void* descriptor, const RefVar& objClass);
  void (*Mark)(void* descriptor, Ref objClass);
  void (*Update)(void* descriptor);
};

// An indirect binary's size is its descriptor's length plus 32: the header and the table's address.
constexpr long kIndirectBinaryOverhead = 32;

inline IndirectBinaryProcs* IndirectProcs(ObjHeader* object) {
  return *reinterpret_cast<IndirectBinaryProcs**>(object->Data());
}
inline void* IndirectDescriptor(ObjHeader* object) {
  return object->Data() + sizeof(void*);
}
