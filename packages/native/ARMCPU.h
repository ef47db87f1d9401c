// The ARM interpreter: an ARM version 4 processor in 32-bit user mode (no Thumb state) with the FPA
// floating-point coprocessor, running packages' native code against an abstract memory.
//
// The interpreter owns only the processor state. Every fetch and every data access goes through
// `ARMMemory`; calls into the system are "trap" addresses that the memory recognises before a fetch.
// It never throws (a trap handler's exception passes through) and keeps no global state apart from the
// FPA trace switch.
#pragma once

#include <cstdint>

class TARMCPU;

// The memory that the interpreter reads and writes. Words and halfwords are big-endian: the memory
// decides byte order. Failing accesses answer false and become data or prefetch aborts.
class ARMMemory {
 public:
  virtual ~ARMMemory() = default;
  virtual bool Read32(unsigned int address, unsigned int* value) = 0;
  virtual bool Read16(unsigned int address, unsigned short* value) = 0;
  virtual bool Read8(unsigned int address, unsigned char* value) = 0;
  virtual bool Write32(unsigned int address, unsigned int value) = 0;
  virtual bool Write16(unsigned int address, unsigned short value) = 0;
  virtual bool Write8(unsigned int address, unsigned char value) = 0;
  // True when a fetch from the address must be handed to `Trap` instead of being executed.
  virtual bool IsTrap(unsigned int address) = 0;
  // Performs the trap: true to go on running, false to stop (stop code 2).
  virtual bool Trap(TARMCPU* cpu, unsigned int address) = 0;
  // Answers a software interrupt (the instruction's low 24 bits); none is answered here.
  virtual bool SWI(TARMCPU* cpu, unsigned int comment) { return false; }
};

// Stop codes of `Step`, `Run` and `Call`.
enum : int {
  kARMGoOn = 0,
  kARMStopReturned = 1,       // r15 reached the stop address
  kARMStopRefused = 2,        // a trap or a software interrupt was refused
  kARMStopPrefetchAbort = 3,  // r15 unaligned or unreadable; faultAddress = faultPC = the fetch address
  kARMStopDataAbort = 4,      // a load or store failed; faultAddress = the failing address
  kARMStopUndefined = 5,      // faultAddress = the instruction word
  kARMStopLimit = 6,          // the instruction limit was reached
};

// The FPA registers hold the host's widest floating-point type: the 80-bit extended format on x86,
// IEEE double where long double is no wider.
using ARMFloat = long double;

class TARMCPU {
 public:
  explicit TARMCPU(ARMMemory* memory);

  void Reset();
  // Register n as an instruction sees it: r15 reads as the executing instruction's address + 8.
  unsigned int Reg(int n) const { return n == 15 ? currentPC + 8 : regs[n]; }
  void SetNZ(unsigned int value) {
    cpsr = (cpsr & 0x3FFFFFFF) | (value & 0x80000000) | (value == 0 ? 0x40000000 : 0);
  }
  bool Condition(unsigned int cond) const;
  unsigned int ShifterOperand(unsigned int instruction, bool* carryOut) const;

  // One operation per instruction class: true on success, else false with `stopCode` and
  // `faultAddress` set (`Coprocessor` may leave them for `Step` to make an undefined instruction).
  bool DataProcessing(unsigned int instruction);
  bool Multiply(unsigned int instruction);
  bool MultiplyLong(unsigned int instruction);
  bool Swap(unsigned int instruction);
  bool HalfwordTransfer(unsigned int instruction);
  bool SingleTransfer(unsigned int instruction);
  bool BlockTransfer(unsigned int instruction);
  bool StatusTransfer(unsigned int instruction);
  bool Coprocessor(unsigned int instruction);

  int Step();
  int Run(unsigned int stopAddress, uint64_t limit);
  int Call(unsigned int address, unsigned int returnAddress, uint64_t limit);

  // The FPA's three-word extended format in memory: word 0 the sign (bit 31) and the exponent biased by
  // 16383 (bits 14-0), words 1 and 2 the 64-bit mantissa with its explicit integer bit, high half first.
  // Exponent 0 is the denormal range: the value is mantissa × 2^-16445.
  static void ToExtended(ARMFloat value, unsigned int words[3]);
  static ARMFloat FromExtended(const unsigned int words[3]);

  // Whether the FPA trace ("VELTOR_TRACE_FPA" in the environment at start-up) is on; tests may switch it.
  static bool TraceFPA();
  static void SetTraceFPA(bool on);

  unsigned int regs[16];
  unsigned int cpsr;
  uint64_t instructionCount;
  unsigned int faultAddress;
  unsigned int faultPC;
  ARMFloat fpRegs[8];
  unsigned int fpsr;
  ARMMemory* memory;
  unsigned int currentPC;
  int stopCode;

 private:
  bool DataAbort(unsigned int address);
  bool CoprocessorTransfer(unsigned int instruction);
  bool CoprocessorOperation(unsigned int instruction);
  bool FPARegisterTransfer(unsigned int instruction, int precision);
  bool FPADataOperation(unsigned int instruction, int precision);
};

// The cpsr's condition flags.
constexpr unsigned int kARMFlagN = 0x80000000;
constexpr unsigned int kARMFlagZ = 0x40000000;
constexpr unsigned int kARMFlagC = 0x20000000;
constexpr unsigned int kARMFlagV = 0x10000000;
