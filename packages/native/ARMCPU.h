// The ARM interpreter: an ARM version 4 processor in 32-bit user mode (no Thumb state) with the FPA
// floating-point coprocessor, running packages' native code against an abstract memory.
//
// The interpreter owns the processor state. Every access goes through `ARMMemory`, or through host
// bytes that the memory lends for a page (`HostSpan`); calls into the system are "trap" addresses that
// the memory recognises before a fetch. `Run` executes code from decoded pages (ARMDecodedCode.cpp),
// kept per thread and checked against the memory's bytes whenever host code may have run. It never
// throws (a trap handler's exception passes through) and keeps no global state apart from the FPA
// trace switch and each thread's decoded pages.
#pragma once

#include <cstdint>

class TARMCPU;
struct ARMDecodedPage;

// Host bytes that hold the ARM addresses [start, start + size) in the memory's byte order, all within
// one 4 KB page.
struct ARMHostSpan {
  unsigned char* bytes;
  unsigned int start;
  unsigned int size;
};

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
  // Lends the host bytes around `address` in its page, for reading (and, with `write`, writing) them
  // directly: every byte of the span must read as Read8 answers and take a write as Write8 would, with
  // no other effect. The span stays good until the interpreter next calls `Trap` or `SWI`, or the run
  // ends. False (the default) where accesses must go through the calls.
  virtual bool HostSpan(unsigned int address, bool write, ARMHostSpan* span) { return false; }
  // Whether `IsTrap` holds for a word address in [start, end): no such page is run decoded.
  virtual bool HasTrapIn(unsigned int start, unsigned int end);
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

  // One instruction, fetched and decoded on its own.
  int Step();
  // Runs until r15 reaches the stop address, the limit (0: none) or a stop; with `blockCache` from
  // decoded pages, else one `Step` at a time. Both give the same results.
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
  // Whether `Run` executes decoded pages; false fetches and decodes every instruction again.
  bool blockCache = true;

  // The host bytes of recently accessed pages: an access inside [start, start + size) reads or writes
  // bytes + offset. Emptied by `ForgetHostSpans`.
  struct SHostPage {
    unsigned char* bytes;
    unsigned int start;
    unsigned int size;
  };
  static constexpr unsigned int kHostPages = 256;
  // Forgets the lent bytes: at the start of a run and after host code ran (a trap or an interrupt).
  void ForgetHostSpans();

 private:
  friend struct ARMDecodedOps;
  bool DataAbort(unsigned int address);
  // Executes a fetched instruction whose condition held at currentPC (r15 = currentPC + 4); a stop
  // code, with faultPC and r15 at the instruction for faults.
  int Execute(unsigned int instruction);
  // Every write of the processor goes through these, so that decoded code written over is decoded again.
  bool Store32(unsigned int address, unsigned int value);
  bool Store16(unsigned int address, unsigned short value);
  bool Store8(unsigned int address, unsigned char value);
  // Accesses through the lent bytes when the memory lends them, else through its calls.
  bool LoadSlow(unsigned int address, unsigned int width, unsigned int* value);
  bool StoreSlow(unsigned int address, unsigned int width, unsigned int value);
  // Host code may have changed memory: lent bytes are forgotten and decoded pages checked again.
  void HostCodeRan();
  int RunDecoded(unsigned int stopAddress, uint64_t end, bool limited);
  bool CoprocessorTransfer(unsigned int instruction);
  bool CoprocessorOperation(unsigned int instruction);
  bool FPARegisterTransfer(unsigned int instruction, int precision);
  bool FPADataOperation(unsigned int instruction, int precision);

  // Filled entries of both tables (write entries + kHostPages), so that forgetting them costs what
  // was filled. fPageStates[index] is 1 for an entry not filled since it was last forgotten, else the
  // page whose memory lent no bytes, or 3 (no page's address) for none.
  void NoteFilled(unsigned int index);
  SHostPage fReadPages[kHostPages];
  SHostPage fWritePages[kHostPages];
  unsigned int fPageStates[2 * kHostPages];
  uint16_t fFilledPages[2 * kHostPages];
  unsigned int fFilledCount = 0;
  ARMDecodedPage* fRunningPage = nullptr;
};

// The cpsr's condition flags.
constexpr unsigned int kARMFlagN = 0x80000000;
constexpr unsigned int kARMFlagZ = 0x40000000;
constexpr unsigned int kARMFlagC = 0x20000000;
constexpr unsigned int kARMFlagV = 0x10000000;
