// The object heap the fuzz targets and corpus generators share: one heap for the whole run, with the
// built-in symbols and a symbol table, as the tests make it.
#pragma once

#include "base/Memory.h"
#include "objects/Objects.h"

inline void MakeFuzzObjectHeap(size_t hostHeapBytes = 64 * 1024 * 1024) {
  InitHostStandaloneHeap(hostHeapBytes);
  InitROMSymbols();
  gCurrentStackPos = 1;
  gHeap = new TObjectHeap(4 * 1024 * 1024);
  InitSymbols();
}
