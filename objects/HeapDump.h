// The switches of the heap dumps (`TObjectHeap::Zodod`, `TObjectHeap::ZododBinaryObjects`): plain
// integers that stay 0 unless a debugger or an embedding host sets them.
#pragma once

extern int gZododSaveOutput;   // write the census to the file "Zodod Output" instead of the REP output
extern int gZododROM;          // walk the ROM's object area instead of the heap
extern int gZododPrintArrays;  // print every array met
extern int gPrintMaps;         // print every frame map met
