// The ARM interpreter's integer core: the step loop, decoding, the barrel shifter and the data
// processing, multiply, load, store and status instructions. The FPA coprocessor is ARMFPA.cpp, the
// decoded pages that `Run` executes ARMDecodedCode.cpp; what an instruction does is defined here, and
// the decoded forms do the same.
//
// Nothing here throws or allocates: a fault becomes a stop code, and every shift amount is checked
// against 32 before it is used, since the host leaves wider shifts undefined.
#include "packages/native/ARMCPU.h"

#include "packages/native/ARMDecodedCode.h"

namespace arm_cpu {

// Interprets ARM instructions against an `ARMMemory`. `Run` repeats `Step`, which handles traps,
// fetches a word and tests its condition; `Execute` then picks a handler by bits 25-27. While a
// handler runs, `regs[15]` already holds the next address and `currentPC` the instruction's own,
// from which the value of a PC operand is derived. A handler that fails sets `stopCode` and
// answers false, and `Execute` puts the PC back on that instruction. Stores go through `Store8`,
// `Store16` and `Store32`, which also report the written address to the decoded-code side.
constexpr unsigned int kARMCPUResetCPSR = 0x10;  // the user mode number, which nothing reads
constexpr unsigned int kARMCPUResetFPSR = 0x01000000;

// Rotating 0x12345678 by 8 gives 0x78123456; an amount of 32 is masked to 0 and changes nothing.
inline unsigned int ARMRotateRight(unsigned int value, unsigned int amount) {
  amount &= 31;
  return amount == 0 ? value : (value >> amount) | (value << (32 - amount));
}

inline unsigned int ARMBit(unsigned int value, unsigned int n) {
  return (value >> n) & 1;
}

inline int ARMPopCount16(unsigned int list) {
  int n = 0;
  // Each round clears the lowest set bit, so 1011 takes three rounds: 1010, 1000, 0.
  for (; list != 0; list &= list - 1)
    n++;
  return n;
}

}  // namespace arm_cpu

using namespace arm_cpu;

// Looks at word addresses only, with `end` excluded: 0x1001 to 0x1008 tests just 0x1004. The
// 64-bit counter lets the loop end when `end` is near the top of the address space, where a 32-bit
// one would wrap to 0.
bool ARMMemory::HasTrapIn(unsigned int start, unsigned int end) {
  for (uint64_t address = (start + 3u) & ~3u; address < end; address += 4)
    if (IsTrap(static_cast<unsigned int>(address))) return true;
  return false;
}

TARMCPU::TARMCPU(ARMMemory* memory) : memory(memory) {
  Reset();
}

// Clears only the pages listed by `NoteFilled`, so the cost follows the pages in use. Indexes
// below `kHostPages` are read pages, the rest write pages.
void TARMCPU::ForgetHostSpans() {
  for (unsigned int i = 0; i < fFilledCount; i++) {
    const unsigned int index = fFilledPages[i];
    (index < kHostPages ? fReadPages[index] : fWritePages[index - kHostPages]) = SHostPage{nullptr, 0, 0};
    fPageStates[index] = 1;
  }
  fFilledCount = 0;
}

// Only a page in state 1 is listed, and it then moves to state 3, so no page is listed twice
// before `ForgetHostSpans` sets it back.
void TARMCPU::NoteFilled(unsigned int index) {
  if (fPageStates[index] != 1) return;
  fPageStates[index] = 3;
  fFilledPages[fFilledCount++] = static_cast<uint16_t>(index);
}

// `Step` and `Execute` call this after a trap or SWI: the host code may have changed mappings or
// memory, so neither held host pointers nor decoded code can be relied on.
void TARMCPU::HostCodeRan() {
  ForgetHostSpans();
  ARMNewCodeEpoch();
}

// The store is noted only after the write has succeeded; a direct `memory->Write32` would leave
// decoded code unaware of the change.
bool TARMCPU::Store32(unsigned int address, unsigned int value) {
  if (!memory->Write32(address, value)) return false;
  ARMNoteCodeStore(address, 4);
  return true;
}

bool TARMCPU::Store16(unsigned int address, unsigned short value) {
  if (!memory->Write16(address, value)) return false;
  ARMNoteCodeStore(address, 2);
  return true;
}

bool TARMCPU::Store8(unsigned int address, unsigned char value) {
  if (!memory->Write8(address, value)) return false;
  ARMNoteCodeStore(address, 1);
  return true;
}

// Clears every page entry rather than only the listed ones, so the result does not depend on an
// earlier list. The constructor relies on this for its starting state.
void TARMCPU::Reset() {
  for (unsigned int& r : regs)
    r = 0;
  cpsr = kARMCPUResetCPSR;
  instructionCount = 0;
  faultAddress = 0;
  faultPC = 0;
  for (ARMFloat& f : fpRegs)
    f = 0;
  fpsr = kARMCPUResetFPSR;
  currentPC = 0;
  stopCode = kARMGoOn;
  for (unsigned int i = 0; i < kHostPages; i++)
    fReadPages[i] = fWritePages[i] = SHostPage{nullptr, 0, 0};
  for (unsigned int& state : fPageStates)
    state = 1;
  fFilledCount = 0;
}

// Each table entry is a 16-bit mask indexed by the flags NZCV. With only Z set the index is 4, so
// bit 4 of the entry decides.
bool TARMCPU::Condition(unsigned int cond) const {
  return cond < 16 && ((kARMConditionTable[cond] >> (cpsr >> 28)) & 1) != 0;
}

// Always answers false, so a handler can return it directly. Handlers access memory before they
// change registers, which leaves the registers as they were after an abort.
bool TARMCPU::DataAbort(unsigned int address) {
  faultAddress = address;
  stopCode = kARMStopDataAbort;
  return false;
}

// The barrel shifter. The PC as Rm reads as the instruction's address + 8, or + 12 when the shift
// amount comes from a register (the register is read a cycle later).
unsigned int TARMCPU::ShifterOperand(unsigned int instruction, bool* carryOut) const {
  const bool carry = cpsr & kARMFlagC;
  if (instruction & 0x02000000) {
    // The 8-bit constant is rotated right by twice the 4-bit field: 0xFF with field 4 rotates by 8
    // to 0xFF000000 and sets the carry. An unrotated constant keeps C.
    const unsigned int rotation = ((instruction >> 8) & 15) * 2;
    const unsigned int value = ARMRotateRight(instruction & 0xFF, rotation);
    *carryOut = rotation != 0 ? ARMBit(value, 31) : carry;
    return value;
  }
  const int rm = instruction & 15;
  const unsigned int type = (instruction >> 5) & 3;
  if ((instruction & 0x10) == 0) {
    const unsigned int value = Reg(rm);
    const unsigned int amount = (instruction >> 7) & 31;
    switch (type) {
      // The carry is the last bit shifted out: for a shift by 4 that is bit 28.
      case 0:  // LSL
        if (amount == 0) {
          *carryOut = carry;
          return value;
        }
        *carryOut = ARMBit(value, 32 - amount);
        return value << amount;
      case 1:  // LSR; #0 means #32
        if (amount == 0) {
          *carryOut = ARMBit(value, 31);
          return 0;
        }
        *carryOut = ARMBit(value, amount - 1);
        return value >> amount;
      case 2:  // ASR; #0 means #32
        if (amount == 0) {
          *carryOut = ARMBit(value, 31);
          return ARMBit(value, 31) ? 0xFFFFFFFF : 0;
        }
        *carryOut = ARMBit(value, amount - 1);
        return static_cast<unsigned int>(static_cast<int>(value) >> amount);
      default:  // ROR; #0 means RRX
        if (amount == 0) {
          *carryOut = ARMBit(value, 0);
          // The old C enters at bit 31 while bit 0 leaves as the new carry, a rotation over 33
          // bits.
          return (value >> 1) | (carry ? 0x80000000u : 0);
        }
        *carryOut = ARMBit(value, amount - 1);
        return ARMRotateRight(value, amount);
    }
  }
  const int rs = (instruction >> 8) & 15;
  const unsigned int value = rm == 15 ? currentPC + 12 : regs[rm];
  // Only the low byte of Rs counts, so 0x100 shifts by 0 and keeps both the value and C.
  const unsigned int amount = (rs == 15 ? currentPC + 12 : regs[rs]) & 0xFF;
  if (amount == 0) {
    *carryOut = carry;
    return value;
  }
  switch (type) {
    case 0:  // LSL
      // At exactly 32 the last bit out is bit 0; beyond that only zeros leave, so the carry is 0.
      if (amount < 32) {
        *carryOut = ARMBit(value, 32 - amount);
        return value << amount;
      }
      *carryOut = amount == 32 ? ARMBit(value, 0) : 0;
      return 0;
    case 1:  // LSR
      if (amount < 32) {
        *carryOut = ARMBit(value, amount - 1);
        return value >> amount;
      }
      *carryOut = amount == 32 ? ARMBit(value, 31) : 0;
      return 0;
    case 2:  // ASR
      if (amount < 32) {
        *carryOut = ARMBit(value, amount - 1);
        return static_cast<unsigned int>(static_cast<int>(value) >> amount);
      }
      *carryOut = ARMBit(value, 31);
      return ARMBit(value, 31) ? 0xFFFFFFFF : 0;
    default:  // ROR
      // A nonzero multiple of 32 leaves the value alone but sets the carry from bit 31, unlike an
      // amount of 0, which keeps C.
      if ((amount & 31) == 0) {
        *carryOut = ARMBit(value, 31);
        return value;
      }
      *carryOut = ARMBit(value, (amount & 31) - 1);
      return ARMRotateRight(value, amount & 31);
  }
}

// The compare and test opcodes (8 to 11) compute a result for the flags only. Both operands are
// read before `rd` is written, so `rd` may be one of them.
bool TARMCPU::DataProcessing(unsigned int instruction) {
  const unsigned int opcode = (instruction >> 21) & 15;
  const bool setFlags = instruction & 0x00100000;
  const int rn = (instruction >> 16) & 15;
  const int rd = (instruction >> 12) & 15;
  // A register-specified shift has bit 25 clear and bit 4 set; it makes Rn read as the PC + 12,
  // matching what `ShifterOperand` does for Rm.
  const bool registerShift = (instruction & 0x02000010) == 0x00000010;
  const unsigned int a = rn == 15 ? currentPC + (registerShift ? 12 : 8) : regs[rn];
  bool shifterCarry = false;
  const unsigned int b = ShifterOperand(instruction, &shifterCarry);
  const bool carryIn = cpsr & kARMFlagC;

  unsigned int result = 0;
  bool writes = true;
  bool carry = shifterCarry, overflow = cpsr & kARMFlagV;
  // a - b - borrow, with C meaning no borrow and V signed overflow.
  auto subtract = [&](unsigned int x, unsigned int y, unsigned int borrow) {
    const uint64_t wide = static_cast<uint64_t>(x) - y - borrow;
    result = static_cast<unsigned int>(wide);
    // Compared in 64 bits so that y = 0xFFFFFFFF with a borrow does not wrap to 0. 5 - 3 sets C; 3
    // - 5 gives 0xFFFFFFFE and clears it.
    carry = static_cast<uint64_t>(x) >= static_cast<uint64_t>(y) + borrow;
    overflow = ((x ^ y) & (x ^ result)) >> 31;
  };
  auto add = [&](unsigned int x, unsigned int y, unsigned int carryBit) {
    const uint64_t wide = static_cast<uint64_t>(x) + y + carryBit;
    result = static_cast<unsigned int>(wide);
    carry = wide >> 32;
    // V is set when both operands have the same sign and the result has the other: 0x7FFFFFFF + 1
    // gives 0x80000000 with V set and C clear.
    overflow = (~(x ^ y) & (x ^ result)) >> 31;
  };
  switch (opcode) {
    case 0:
      result = a & b;
      break;  // AND
    case 1:
      result = a ^ b;
      break;  // EOR
    case 2:
      subtract(a, b, 0);
      break;  // SUB
    case 3:
      subtract(b, a, 0);
      break;  // RSB
    case 4:
      add(a, b, 0);
      break;  // ADD
    case 5:
      add(a, b, carryIn);
      break;  // ADC
    case 6:
      // C means no borrow, so a clear C takes away one more.
      subtract(a, b, !carryIn);
      break;  // SBC
    case 7:
      subtract(b, a, !carryIn);
      break;  // RSC
    case 8:
      result = a & b;
      writes = false;
      break;  // TST
    case 9:
      result = a ^ b;
      writes = false;
      break;  // TEQ
    case 10:
      subtract(a, b, 0);
      writes = false;
      break;  // CMP
    case 11:
      add(a, b, 0);
      writes = false;
      break;  // CMN
    case 12:
      result = a | b;
      break;  // ORR
    case 13:
      result = b;
      break;  // MOV
    case 14:
      result = a & ~b;
      break;  // BIC
    default:
      result = ~b;
      break;  // MVN
  }
  if (writes) {
    regs[rd] = result;
    // A result written to the PC is the next fetch address as it is; the flags stay.
    if (rd == 15) return true;
  }
  if (setFlags) {
    SetNZ(result);
    // Logical operations keep V: `overflow` starts as the current V and only arithmetic changes it.
    cpsr = (cpsr & ~(kARMFlagC | kARMFlagV)) | (carry ? kARMFlagC : 0) | (overflow ? kARMFlagV : 0);
  }
  return true;
}

// Rd and Rn swap places here compared with data processing. The low 32 bits are the same for
// signed and unsigned operands, so one product serves both; C and V are kept.
bool TARMCPU::Multiply(unsigned int instruction) {
  const int rd = (instruction >> 16) & 15, rn = (instruction >> 12) & 15;
  const int rs = (instruction >> 8) & 15, rm = instruction & 15;
  unsigned int result = regs[rm] * regs[rs];
  if (instruction & 0x00200000) result += regs[rn];
  regs[rd] = result;
  if (instruction & 0x00100000) SetNZ(result);
  return true;
}

bool TARMCPU::MultiplyLong(unsigned int instruction) {
  const int rdHi = (instruction >> 16) & 15, rdLo = (instruction >> 12) & 15;
  const int rs = (instruction >> 8) & 15, rm = instruction & 15;
  uint64_t result;
  if (instruction & 0x00400000) {
    // The casts through `int` sign-extend the operands. 0xFFFFFFFF times 2 gives high 0xFFFFFFFF
    // and low 0xFFFFFFFE here, but high 1 in the unsigned form.
    result = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int>(regs[rm])) *
                                   static_cast<int64_t>(static_cast<int>(regs[rs])));
  } else {
    result = static_cast<uint64_t>(regs[rm]) * regs[rs];
  }
  if (instruction & 0x00200000) result += (static_cast<uint64_t>(regs[rdHi]) << 32) | regs[rdLo];
  regs[rdLo] = static_cast<unsigned int>(result);
  regs[rdHi] = static_cast<unsigned int>(result >> 32);
  if (instruction & 0x00100000) {
    cpsr =
        (cpsr & ~(kARMFlagN | kARMFlagZ)) | ((result >> 63) ? kARMFlagN : 0) | (result == 0 ? kARMFlagZ : 0);
  }
  return true;
}

// Address and source are read first and `rd` is written last, so `rd` may equal either register,
// and it keeps its value if the load or the store fails.
bool TARMCPU::Swap(unsigned int instruction) {
  const int rn = (instruction >> 16) & 15, rd = (instruction >> 12) & 15, rm = instruction & 15;
  const unsigned int address = regs[rn];
  const unsigned int source = regs[rm];
  if (instruction & 0x00400000) {
    unsigned char old;
    if (!memory->Read8(address, &old)) return DataAbort(address);
    if (!Store8(address, static_cast<unsigned char>(source))) return DataAbort(address);
    regs[rd] = old;
    return true;
  }
  unsigned int old;
  if (!memory->Read32(address & ~3u, &old)) return DataAbort(address);
  if (!Store32(address & ~3u, source)) return DataAbort(address);
  // An unaligned address reads its aligned word, rotated so that the addressed byte comes lowest:
  // with big-endian memory aside, offset 1 turns the word 0x11223344 into 0x44112233.
  regs[rd] = ARMRotateRight(old, (address & 3) * 8);
  return true;
}

bool TARMCPU::HalfwordTransfer(unsigned int instruction) {
  const bool preIndex = instruction & 0x01000000, up = instruction & 0x00800000;
  const bool writeBack = instruction & 0x00200000, load = instruction & 0x00100000;
  const int rn = (instruction >> 16) & 15, rd = (instruction >> 12) & 15;
  const unsigned int sh = (instruction >> 5) & 3;
  // Of the stores only STRH exists; SH 0 is no transfer at all.
  if (sh == 0 || (!load && sh != 1)) {
    faultAddress = instruction;
    stopCode = kARMStopUndefined;
    return false;
  }
  // The immediate offset is split into two nibbles: 2 in bits 8-11 and 0xC in bits 0-3 make 0x2C.
  const unsigned int offset =
      (instruction & 0x00400000) ? ((instruction >> 4) & 0xF0) | (instruction & 15) : Reg(instruction & 15);
  const unsigned int base = Reg(rn);
  const unsigned int moved = up ? base + offset : base - offset;
  const unsigned int address = preIndex ? moved : base;
  unsigned int value = 0;
  if (load) {
    if (sh == 2) {
      unsigned char byte;
      if (!memory->Read8(address, &byte)) return DataAbort(address);
      // Sign-extends: byte 0x80 becomes 0xFFFFFF80.
      value = static_cast<unsigned int>(static_cast<int>(static_cast<signed char>(byte)));
    } else {
      unsigned short half;
      if (!memory->Read16(address & ~1u, &half)) return DataAbort(address);
      value = sh == 3 ? static_cast<unsigned int>(static_cast<int>(static_cast<short>(half))) : half;
    }
  } else {
    // The PC is stored as + 8 here, but as + 12 by `SingleTransfer` and `BlockTransfer`.
    const unsigned int source = rd == 15 ? currentPC + 8 : regs[rd];
    if (!Store16(address & ~1u, static_cast<unsigned short>(source))) return DataAbort(address);
  }
  // Post-indexing writes the base back whatever the write-back bit says. This comes after the
  // access so that an abort leaves the base unchanged.
  if ((!preIndex || writeBack) && rn != 15) regs[rn] = moved;
  if (load) regs[rd] = value;  // a loaded value wins over write-back, and is not masked, even into r15
  return true;
}

bool TARMCPU::SingleTransfer(unsigned int instruction) {
  const bool preIndex = instruction & 0x01000000, up = instruction & 0x00800000;
  const bool byte = instruction & 0x00400000, writeBack = instruction & 0x00200000;
  const bool load = instruction & 0x00100000;
  const int rn = (instruction >> 16) & 15, rd = (instruction >> 12) & 15;
  unsigned int offset;
  // Bit 25 means a register offset here, the opposite of data processing, so it is cleared below
  // to make `ShifterOperand` take its register path. Register-specified shifts do not exist in
  // this group and stop as undefined.
  if (instruction & 0x02000000) {
    if (instruction & 0x10) {
      faultAddress = instruction;
      stopCode = kARMStopUndefined;
      return false;
    }
    bool discarded;
    offset = ShifterOperand(instruction & ~0x02000000u, &discarded);
  } else {
    offset = instruction & 0xFFF;
  }
  const unsigned int base = Reg(rn);
  const unsigned int moved = up ? base + offset : base - offset;
  const unsigned int address = preIndex ? moved : base;
  unsigned int value = 0;
  if (load) {
    if (byte) {
      unsigned char b;
      if (!memory->Read8(address, &b)) return DataAbort(address);
      value = b;
    } else {
      unsigned int word;
      if (!memory->Read32(address & ~3u, &word)) return DataAbort(address);
      value = ARMRotateRight(word, (address & 3) * 8);
    }
  } else {
    const unsigned int source = rd == 15 ? currentPC + 12 : regs[rd];
    const bool stored =
        byte ? Store8(address, static_cast<unsigned char>(source)) : Store32(address & ~3u, source);
    if (!stored) return DataAbort(address);
  }
  if ((!preIndex || writeBack) && rn != 15) regs[rn] = moved;
  // Written after the base, so a load into the base register keeps the loaded value. For the PC
  // the low two bits are dropped, since `Step` stops on an unaligned PC.
  if (load) regs[rd] = rd == 15 ? value & ~3u : value;
  return true;
}

// The lowest register goes to the lowest address in both directions, so a descending transfer
// computes its lowest address first and still counts upward.
bool TARMCPU::BlockTransfer(unsigned int instruction) {
  const bool preIndex = instruction & 0x01000000, up = instruction & 0x00800000;
  const bool writeBack = instruction & 0x00200000, load = instruction & 0x00100000;
  const int rn = (instruction >> 16) & 15;
  const unsigned int list = instruction & 0xFFFF;
  const unsigned int count = static_cast<unsigned int>(ARMPopCount16(list));
  const unsigned int base = Reg(rn);
  unsigned int address;
  if (up) {
    address = preIndex ? base + 4 : base;
  } else {
    // With base 0x1000 and three registers, decrement-before starts at 0xFF4 and decrement-after
    // at 0xFF8; both leave the base at 0xFF4.
    address = preIndex ? base - 4 * count : base - 4 * count + 4;
  }
  const unsigned int finalBase = up ? base + 4 * count : base - 4 * count;

  if (load) {
    // Loaded words are held aside until every read has succeeded, so an abort midway changes no
    // register.
    unsigned int loaded[16];
    unsigned int at = address;
    for (int r = 0; r < 16; r++) {
      if (!(list & (1u << r))) continue;
      if (!memory->Read32(at & ~3u, &loaded[r])) return DataAbort(at);
      at += 4;
    }
    // Done before the registers are filled, so that a loaded base wins over the write-back.
    if (writeBack && rn != 15) regs[rn] = finalBase;
    for (int r = 0; r < 16; r++) {
      if (list & (1u << r)) regs[r] = r == 15 ? loaded[r] & ~3u : loaded[r];
    }
    return true;
  }
  // The base itself is stored as it was when it is the lowest register of the list, else as it will be.
  const bool baseFirst = (list & ((1u << rn) - 1)) == 0;
  unsigned int at = address;
  for (int r = 0; r < 16; r++) {
    if (!(list & (1u << r))) continue;
    unsigned int value = regs[r];
    if (r == 15) {
      value = currentPC + 12;
    } else if (r == rn && writeBack && !baseFirst) {
      value = finalBase;
    }
    // Words stored before an abort stay in memory, but the base is not yet updated, so the
    // instruction can run again from the same base.
    if (!Store32(at & ~3u, value)) return DataAbort(at);
    at += 4;
  }
  if (writeBack && rn != 15) regs[rn] = finalBase;
  return true;
}

bool TARMCPU::StatusTransfer(unsigned int instruction) {
  if ((instruction & 0x0FBF0FFF) == 0x010F0000) {  // MRS, from CPSR or SPSR alike
    regs[(instruction >> 12) & 15] = cpsr;
    return true;
  }
  if ((instruction & 0x00400000) == 0 && (instruction & 0x00080000) != 0) {  // MSR of the flags field
    unsigned int operand;
    if (instruction & 0x02000000) {
      operand = ARMRotateRight(instruction & 0xFF, ((instruction >> 8) & 15) * 2);
    } else {
      operand = Reg(instruction & 15);
    }
    // Only N, Z, C and V change; the remaining bits keep their reset value.
    cpsr = (operand & 0xF0000000) | (cpsr & 0x0FFFFFFF);
  }
  return true;  // every other encoding of the group, BX among them, does nothing
}

// Executes one instruction or one trap and answers `kARMGoOn` or the stop code.
int TARMCPU::Step() {
  stopCode = kARMGoOn;
  const unsigned int pc = regs[15];
  // Tested before the fetch, so a trap address need not be readable. The PC is not advanced here;
  // moving on is left to the trap handler.
  if (memory->IsTrap(pc)) {
    currentPC = pc;
    instructionCount++;
    const bool goOn = memory->Trap(this, pc);
    HostCodeRan();
    if (goOn) return kARMGoOn;
    stopCode = kARMStopRefused;
    return stopCode;
  }
  unsigned int instruction;
  if ((pc & 3) != 0 || !memory->Read32(pc, &instruction)) {
    faultAddress = faultPC = pc;
    stopCode = kARMStopPrefetchAbort;
    return stopCode;
  }
  currentPC = pc;
  // Advanced before execution, so that a branch or a load into the PC simply overwrites it. An
  // instruction whose condition fails is still counted.
  regs[15] = pc + 4;
  instructionCount++;
  if (((kARMConditionTable[instruction >> 28] >> (cpsr >> 28)) & 1) == 0) return kARMGoOn;
  return Execute(instruction);
}

int TARMCPU::Execute(unsigned int instruction) {
  const unsigned int pc = currentPC;
  bool done;
  bool coprocessor = false;
  switch ((instruction >> 25) & 7) {
    case 0:
      // The order of these tests matters: multiplies and swaps also match the looser 0x90 test for
      // halfword transfers, so they must be picked out first.
      if ((instruction & 0x0FC000F0) == 0x00000090) {
        done = Multiply(instruction);
      } else if ((instruction & 0x0F8000F0) == 0x00800090) {
        done = MultiplyLong(instruction);
      } else if ((instruction & 0x0FB00FF0) == 0x01000090) {
        done = Swap(instruction);
      } else if ((instruction & 0x90) == 0x90) {
        done = HalfwordTransfer(instruction);
      } else if ((instruction & 0x01900000) == 0x01000000) {
        // Compare and test opcodes without the set-flags bit would have no effect, and their
        // encodings carry the status transfers instead.
        done = StatusTransfer(instruction);
      } else {
        done = DataProcessing(instruction);
      }
      break;
    case 1:
      done = (instruction & 0x01900000) == 0x01000000 ? StatusTransfer(instruction)
                                                      : DataProcessing(instruction);
      break;
    case 2:
    case 3:
      done = SingleTransfer(instruction);
      break;
    case 4:
      done = BlockTransfer(instruction);
      break;
    case 5: {
      if (instruction & 0x01000000) regs[14] = pc + 4;
      // Shifting left by 8 and arithmetically right by 6 sign-extends the 24-bit field and
      // multiplies it by 4. For 0xEAFFFFFE the offset is -8, so the branch goes to itself.
      const unsigned int offset = static_cast<unsigned int>(static_cast<int>(instruction << 8) >> 6);
      regs[15] = pc + 8 + offset;
      done = true;
      break;
    }
    case 6:
      coprocessor = true;
      done = Coprocessor(instruction);
      break;
    default:
      if ((instruction & 0x0F000000) == 0x0F000000) {
        const bool answered = memory->SWI(this, instruction & 0x00FFFFFF);
        HostCodeRan();
        // A refused SWI returns at once, so the PC is not moved back to the instruction as it is
        // for the faults below.
        if (answered) return kARMGoOn;
        stopCode = kARMStopRefused;
        return stopCode;
      }
      coprocessor = true;
      done = Coprocessor(instruction);
      break;
  }
  if (done) return kARMGoOn;
  // A coprocessor instruction that fails without a stop code is undefined; one that has set its
  // own, such as a data abort, keeps it.
  if (coprocessor && stopCode == kARMGoOn) {
    faultAddress = instruction;
    stopCode = kARMStopUndefined;
  }
  // Leaves the PC on the failing instruction, undoing the advance made in `Step`.
  faultPC = regs[15] = pc;
  return stopCode;
}

// A limit of 0 means none, and the limit counts from the current `instructionCount`. The stop
// address is tested before the limit, so a run that arrives there on its last allowed instruction
// counts as returned.
int TARMCPU::Run(unsigned int stopAddress, uint64_t limit) {
  // A limit that carries the count past 2^64 is no limit: no run gets that far.
  const uint64_t end = instructionCount + limit;
  const bool limited = limit != 0 && end > instructionCount;
  if (blockCache) return RunDecoded(stopAddress, end, limited);
  for (;;) {
    if (regs[15] == stopAddress) return stopCode = kARMStopReturned;
    if (limited && instructionCount >= end) return stopCode = kARMStopLimit;
    const int code = Step();
    if (code != kARMGoOn) return code;
  }
}

// The return address doubles as the stop address, so the run ends when the routine returns and
// nothing at that address is executed. The other registers are passed as the caller set them, and
// r14 and r15 are not restored.
int TARMCPU::Call(unsigned int address, unsigned int returnAddress, uint64_t limit) {
  regs[14] = returnAddress;
  regs[15] = address;
  return Run(returnAddress, limit);
}
