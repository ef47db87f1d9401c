// The small helpers glue members share: reading an argument where the calling convention put it (r0-r3,
// then the stack), and answering a result in r0 before returning to the caller through lr.
#pragma once

#include <cstdint>

#include "objects/Ref.h"
#include "packages/native/ARMAddressSpace.h"
#include "packages/native/ARMCPU.h"
#include "packages/native/NativeCalls.h"
#include "packages/native/NativeWorld.h"

namespace glue_helpers {

// Argument i as the word it is, as a `RefVar` (the ARM address of one), as a ref word, and as a signed
// integer.
inline unsigned int ArgWord(TNativeWorld& world, TARMCPU& cpu, int i) {
  return world.Arg(cpu, i);
}
inline Ref ArgV(TNativeWorld& world, TARMCPU& cpu, int i) {
  return world.ArgRef(world.Arg(cpu, i));
}
inline Ref ArgR(TNativeWorld& world, TARMCPU& cpu, int i) {
  return world.ToHost(world.Arg(cpu, i));
}
inline long ArgInt(TNativeWorld& world, TARMCPU& cpu, int i) {
  return static_cast<int32_t>(world.Arg(cpu, i));
}

inline bool Answer(TARMCPU& cpu, unsigned int r0) {
  cpu.regs[0] = r0;
  cpu.regs[15] = cpu.regs[14];
  return true;
}
inline bool AnswerRef(TNativeWorld& world, TARMCPU& cpu, Ref result) {
  return Answer(cpu, world.ToARM(result));
}
inline bool AnswerBool(TARMCPU& cpu, bool value) {
  return Answer(cpu, value ? 1 : 0);
}
inline bool AnswerInt(TARMCPU& cpu, long value) {
  return Answer(cpu, static_cast<unsigned int>(value));
}

// The same for glue and host traps that receive a trap context.
inline bool Answer(ARMTrapContext& trap, unsigned int value) {
  trap.Return(value);
  return true;
}
// this, or a new zeroed block of the size when this is 0.
inline unsigned int Constructed(ARMTrapContext& trap, unsigned int size) {
  unsigned int self = trap.Arg(0);
  return self != 0 ? self : ARMAlloc(size, true);
}

}  // namespace glue_helpers
