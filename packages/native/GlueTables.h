// The jump tables through which ARM code calls the system, and the glue that answers them. ARM code
// calls a ROM function through its public slot (0x01800000 + 4 x slot) or its private address
// (0x01A00000 up to 0x01C40000); the trap router finds the glue by slot, by a binary search of the
// private rows, or through the registered glue. The rows are this system's own (glue-rows.txt).
#pragma once

#include <cstddef>

#include "interpreter/NativeBinding.h"

class TARMCPU;
class TNativeWorld;
struct ARMTrapContext;

inline constexpr unsigned int kPublicJumpTableBase = 0x01800000;
inline constexpr unsigned int kPublicJumpTableSlots = 2947;
inline constexpr unsigned int kPrivateJumpTableBase = 0x01A00000;
inline constexpr unsigned int kPrivateJumpTableEnd = 0x01C40000;

// The rows hold no pointers (a name is an offset into the rows' names), so that the loader need not
// write their pages in a position-independent program: they stay shared with the file.
struct PublicJumpRow {
  unsigned int offset;      // from kPublicJumpTableBase: slot x 4
  unsigned int nameAt;      // of Name() in the rows' names
  unsigned int romAddress;  // the function's private address
  const char* Name() const;
};

struct PrivateJumpRow {
  unsigned int romAddress;
  unsigned int nameAt;  // of Name() in the rows' names
  const char* Name() const;
};

extern const PublicJumpRow kPublicJumpTable[];
extern const size_t kPublicJumpTableCount;
extern const PrivateJumpRow kPrivateJumpTable[];  // by ascending address
extern const size_t kPrivateJumpTableCount;

// Glue built into the system: it works on the world and the processor directly.
using BuiltInGlue = bool (*)(TNativeWorld& world, TARMCPU& cpu);
// Glue that other parts of the system register by name; context is null.
using RegisteredGlue = bool (*)(void* context, ARMTrapContext& trap);

struct BuiltInGlueRow {
  const char* name;
  BuiltInGlue glue;
};
// The glue of the object system: sends and calls, refs and handles, objects, strings and symbols.
const BuiltInGlueRow* ObjectGlueRows(size_t* count);
// The glue of the interpreter and of exceptions: the running activation, stack states, handler
// records and jump buffers.
const BuiltInGlueRow* InterpreterGlueRows(size_t* count);
// The glue of the C library and of a few system services.
const BuiltInGlueRow* CLibraryGlueRows(size_t* count);

// What the glue table holds for one public slot.
struct GlueEntry {
  const char* name = nullptr;
  BuiltInGlue builtIn = nullptr;
  RegisteredGlue registered = nullptr;
};

// Builds the glue table once (later calls do nothing). The readers below build it first; a registration
// made before it is built is kept and taken in when it is.
void InitGlue();
// The entry of a public slot index, or null past the table.
const GlueEntry* GlueAtSlot(unsigned int slot);
// The private row at exactly that address, or null (a binary search).
const PrivateJumpRow* PrivateRowAt(unsigned int address);
// The first public row, in table order, whose ROM address is that address; null when none is.
const PublicJumpRow* PublicRowWithROMAddress(unsigned int address);
// The public row of a slot offset, or null.
const PublicJumpRow* PublicRowAtOffset(unsigned int offset);
// The last private glue registered under that name, or null.
RegisteredGlue PrivateGlueNamed(const char* name);

// Registers glue under a ROM function's name: every public row of the name takes it (true); a name of
// no public row joins the private glue list, and the answer is whether the private table has it.
bool ARMRegisterGlue(SHostName name, RegisteredGlue glue);

// The number of public slots that have glue.
long PackageNativeCPUEntryCount();
// True when glue answers the named ROM function, or a host native is bound to the ROM address of a
// public row of that name.
bool PackageNativeCPUAnswers(const char* name);
