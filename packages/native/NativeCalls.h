// Running ARM code: a script calling a package's native function, and host code calling an ARM
// function. Traps reach glue, host traps and callbacks; exceptions cross between the host and the ARM
// code's own handler records in both directions. No partial result is ever returned: a run that does
// not end at its return address throws a message that begins "armcpu: ".
#pragma once

#include "objects/Ref.h"
#include "packages/native/GlueTables.h"

class RefVar;
class TARMCPU;
class TNativeWorld;

inline constexpr unsigned int kARMStackTop = 0x300FFFF0;
inline constexpr unsigned int kARMReturnAddress = 0x0FFFFFF0;
inline constexpr unsigned int kARMCallbackBase = 0x70000000;
inline constexpr unsigned int kARMHostTrapBase = 0x71000000;

// What registered glue and host traps receive.
struct ARMTrapContext {
  TARMCPU* cpu;
  TNativeWorld* world;

  // Argument word i by the calling convention (r0-r3, then the stack); an unreadable stack word throws.
  unsigned int Arg(int i) const;
  // r0 = v and pc = lr.
  void Return(unsigned int v);
  unsigned int Register(int i) const;
  bool Read32(unsigned int address, unsigned int* value);
  bool Write32(unsigned int address, unsigned int value);
  bool Read8(unsigned int address, unsigned char* value);
  bool Write8(unsigned int address, unsigned char value);
  unsigned int RefToARM(Ref ref);
  Ref RefToHost(unsigned int word);
  bool ReadCString(unsigned int address, char* buffer, unsigned int max);
};

// A host function that ARM code calls at the trap's address, with its context; the same function and
// context registered again give the same address.
unsigned int ARMHostTrap(RegisteredGlue function, void* context, const char* name);

// Runs the native function at byte offset `entry` of the code binary: self and the arguments are
// handed over as `RefVar`s, the result comes back as a reference of the call.
Ref RunPackageNativeOnCPU(const RefVar& code, unsigned long entry, const RefVar& self, long argc,
                          const RefVar* const* args);
// Lets the interpreter run every package native function without a host re-expression on the CPU.
void InstallPackageNativeCPU();

// Host code calls an ARM function with raw argument words on the calling task's own world; nested
// calls run on the same world, below the outer call's stack.
unsigned int ARMCall(unsigned int address, const unsigned int* args, int argc);
// Glue calling back into the ARM code it serves (constructors, destructors, virtual members): runs
// the function on the same world, on a stack 256 bytes below the caller's, and answers r0. A run
// that does not return throws as `ARMCall` does.
unsigned int ARMCallNested(TNativeWorld& world, TARMCPU& outer, unsigned int address,
                           const unsigned int* args, int argc);

// The trace level of `VELTOR_TRACE_ARMCPU`, read once: 0 off, 1 summaries, above 1 every trap.
int ARMTraceLevel();
void SetARMTraceLevel(int level);  // for tests
