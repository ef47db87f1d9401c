// The object system's global frames and arrays, the magic pointer tables that name them and the
// ROM's objects, and the character encodings and text tables that the ROM's objects carry. The
// start-up sequence that makes all of it (`InitObjects`) needs the interpreter, so it lives in
// interpreter/ObjectStartup.h; nothing here runs a script.
#pragma once

#include "objects/Ref.h"

// The global frames and arrays. Start-up registers each as a collector root, except
// `gROMBuiltinFunctions`, which only ever holds an object of the ROM's area. (The inheritance frame,
// `gInheritanceFrame`, is the class operations', objects/Cloning.h.)
extern Ref gVarFrame;             // the frame of global variables
extern Ref gFunctionFrame;        // the frame of global functions (made by the interpreter's set-up)
extern Ref gStores;               // an array of class `Array` of the mounted stores, empty at start
extern Ref gUnionSoups;           // the union soups; NIL at start
extern Ref gPackageStores;        // an array of class `Array` of the package stores, empty at start
extern Ref gROMBuiltinFunctions;  // the ROM's frame of built-in functions; NIL without ROM objects

// The object heap's size in bytes; the command line may set another before start-up.
constexpr long kDefaultObjectHeapSize = 1048576;
extern long gObjectHeapSize;

// The magic pointer tables: ten pointers to arrays of `Ref`s and their entry counts (declared in
// objects/MagicPointers.h). Table 0 holds the ROM's constants; table 1 names `gVarFrame` (index 1) and
// `gROMBuiltinFunctions` (index 2) without an array; tables 2 to 9 belong to the ROM extensions.
// `InitMagicPointerTables` calls `gInitRExMagicPointerTables`, the packages subsystem's hook that
// fills tables 2 to 9, when it is set.
extern void (*gInitRExMagicPointerTables)();
void InitMagicPointerTables();

// The handheld ROM's reference to its symbol table.
constexpr uint32_t kROMSymbolTableROMRef = 0x570DA1;

// Installs table 0 and the ROM's named references: the ROM's symbol table, every known ROM constant,
// the built-in symbols that carry a ROM address, and `gROMBuiltinFunctions`. Every importer of ROM
// objects calls it, before start-up.
void SetROMConstants(Ref* table, long count);
// Undoes `SetROMConstants`: table 0 empty and every named reference NIL.
void ClearROMConstants();

// The text tables of the ROM's `unicode` frame. `InitUnicode` installs the sort tables, the character
// encodings and the character tables once; without ROM objects it does nothing. `ShutDownUnicode`
// releases what `InitUnicode` installed, so that it may run again.
void InitUnicode();
void InstallBuiltInEncodings();
// The slot of the `unicode` frame named name; NIL without one.
Ref GetUnicodeSlot(const char* name);
void ShutDownUnicode();
