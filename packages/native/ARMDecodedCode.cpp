// Decoded pages: `Run` executes ARM code from 4 KB pages of pre-decoded instructions, each decoded once
// (when it first runs) into a handler chosen for its form (operation, operand kind, shift, condition)
// and its operands, and runs straight-line sequences of them until one branches, leaves the page or
// stops. Every handler does exactly what ARMCPU.cpp's member of the same instruction does; forms that
// are rare or intricate (register-specified shifts, r15 as an operand, block transfers, the FPA, the
// status register) call those members themselves.
//
// A page stays true to memory three ways. The processor's own stores into it decode the stored words
// again before they next run (so self-modifying code runs as written, even the instruction after the
// store). Host code can write anywhere, so after every trap and software interrupt, and at the start
// of each run, a page is compared with a copy of the bytes it was decoded from before it runs again,
// and decoded afresh when they differ or a trap now lies in it. Pages live per thread and are shared
// by every processor and memory on it: the comparison makes a page decoded for one memory safe to
// run for another.
//
// Data accesses go through host bytes that the memory lends per page (`ARMMemory::HostSpan`),
// forgotten whenever the decoded pages are checked again; a page that holds decoded code takes no
// lent writes, so that each store into it is seen.
//
// Nothing here allocates once a thread's pages exist (at most kMaxPages of them) or throws.
#include <cstring>
#include <memory>
#include <vector>

#include "packages/native/ARMCPU.h"
#include "packages/native/ARMDecodedCode.h"

namespace arm_decoded_code {

constexpr unsigned int kPageSize = 4096;
constexpr unsigned int kPageMask = ~(kPageSize - 1);
constexpr unsigned int kSlots = kPageSize / 4;
constexpr unsigned int kMaxPages = 128;
constexpr unsigned int kTableSize = 2 * kMaxPages;  // a power of two, at most half full

// What a handler answers: go on with the next instruction of the sequence, leave it with r15 set
// (a branch or a write of r15), stop the run with stopCode (and the fault fields) set, or leave the
// instruction unexecuted for `Step` to run.
enum : int { kOpGoOn = 0, kOpLeave = 1, kOpStop = 2, kOpStep = 3 };

// The operand forms of data processing: an immediate, a register, or a register shifted by an amount
// of 1 to 31.
enum : int { kFormImmediate, kFormRegister, kFormLSL, kFormLSR, kFormASR, kFormROR };

// The offset forms of single transfers: an immediate (signed, added), a register added or subtracted
// (shifted left or not), or an absolute address (r15 as the base).
enum : int {
  kOffsetImmediate,
  kOffsetAdd,
  kOffsetSubtract,
  kOffsetAddLSL,
  kOffsetSubtractLSL,
  kOffsetAbsolute
};

// The indexing of single transfers: post-indexed (base written back), pre-indexed, pre-indexed with
// write-back.
enum : int { kPostIndex, kPreIndex, kPreIndexWriteBack };

inline unsigned int BigEndian32(const unsigned char* p) {
  return (static_cast<unsigned int>(p[0]) << 24) | (static_cast<unsigned int>(p[1]) << 16) |
         (static_cast<unsigned int>(p[2]) << 8) | p[3];
}

inline void PutBigEndian32(unsigned char* p, unsigned int value) {
  p[0] = static_cast<unsigned char>(value >> 24);
  p[1] = static_cast<unsigned char>(value >> 16);
  p[2] = static_cast<unsigned char>(value >> 8);
  p[3] = static_cast<unsigned char>(value);
}

inline unsigned int RotateRight(unsigned int value, unsigned int amount) {
  amount &= 31;
  return amount == 0 ? value : (value >> amount) | (value << (32 - amount));
}

// A span lent for `address` must hold it and lie within its page.
inline bool SpanFits(const ARMHostSpan& span, unsigned int address) {
  const unsigned int page = address & kPageMask;
  return span.bytes != nullptr && span.start >= page && address >= span.start &&
         address - span.start < span.size && uint64_t{span.start} + span.size <= uint64_t{page} + kPageSize;
}

}  // namespace arm_decoded_code

using namespace arm_decoded_code;

struct ARMDecodedOp;
using ARMOpRun = int (*)(TARMCPU& cpu, ARMDecodedOp& op);

// One decoded instruction.
struct ARMDecodedOp {
  ARMOpRun run;
  unsigned int word;
  unsigned int address;
  unsigned int value;  // the immediate operand, the signed offset, the branch target, the address or a list
  unsigned int extra;  // a block transfer's first address, from the base
  uint16_t condition;  // bit f set when the condition holds for the flags NZCV = f
  uint8_t rd, rn, rm, rs;
  uint8_t shift;  // a shift amount of 1 to 31, or a block transfer's register count
  uint8_t carry;  // an immediate operand's shifter carry: 0, 1, or 2 for the C flag; a block's up bit
};

// One page of code. Slots [first, end) lie in the bytes the memory lent; `host` is slot first's.
// `copy` holds the bytes as they were decoded (a slot's four bytes from when it was decoded, or from
// when the page was last compared); `epoch` is the check the page last passed.
struct ARMDecodedPage {
  unsigned int base = 1;  // the page's address; 1 while it holds none
  unsigned int first = 0;
  unsigned int end = 0;
  const unsigned char* host = nullptr;
  uint64_t epoch = 0;
  bool usable = false;
  unsigned char copy[kPageSize];
  ARMDecodedOp ops[kSlots];
};

namespace arm_decoded_code {

// A thread's decoded pages: an open-addressed table of page addresses, filled up to kMaxPages and
// then emptied whole (the pages' memory is kept for the next ones).
class ARMCodeCache {
 public:
  static ARMCodeCache& ForThisThread() {
    if (!sCache) sCache = std::make_unique<ARMCodeCache>();
    return *sCache;
  }
  static ARMCodeCache* IfAny() { return sCache.get(); }

  ARMDecodedPage* Find(unsigned int base) const {
    for (unsigned int i = Hash(base);; i = (i + 1) & (kTableSize - 1)) {
      ARMDecodedPage* page = table_[i];
      if (page == nullptr || page->base == base) return page;
    }
  }

  // The page to run at pc, checked in this epoch, or null when pc's page cannot run decoded.
  ARMDecodedPage* Enter(TARMCPU& cpu, unsigned int pc);

  void NewEpoch() {
    ++epoch;
    last = nullptr;
  }

  uint64_t epoch = 1;
  ARMDecodedPage* last = nullptr;  // the page entered last in this epoch

 private:
  static unsigned int Hash(unsigned int base) {
    return ((base >> 12) * 0x9E3779B1u) >> 24 & (kTableSize - 1);
  }
  ARMDecodedPage* NewPage(unsigned int base);
  static void Reset(ARMDecodedPage* page, const ARMHostSpan& span, ARMMemory* memory);

  static thread_local std::unique_ptr<ARMCodeCache> sCache;
  ARMDecodedPage* table_[kTableSize] = {};
  std::vector<std::unique_ptr<ARMDecodedPage>> pages_;
  unsigned int used_ = 0;
};

thread_local std::unique_ptr<ARMCodeCache> ARMCodeCache::sCache;

}  // namespace arm_decoded_code

// The handlers, the decoder and the lent-byte accesses; a friend of the processor.
struct ARMDecodedOps {
  static bool Holds(const TARMCPU& cpu, const ARMDecodedOp& op) {
    return ((op.condition >> (cpu.cpsr >> 28)) & 1) != 0;
  }

  // The lent bytes at an address, or null. Entries hold whole words: an aligned word or a byte
  // inside one lies wholly inside.
  static unsigned char* ReadAt(TARMCPU& cpu, unsigned int address) {
    return At(cpu.fReadPages[(address >> 12) & (TARMCPU::kHostPages - 1)], address);
  }
  static unsigned char* WriteAt(TARMCPU& cpu, unsigned int address) {
    return At(cpu.fWritePages[(address >> 12) & (TARMCPU::kHostPages - 1)], address);
  }
  // The same for `size` bytes from an aligned address: a fast path that calls nothing, so that the
  // handlers calling it need no frame; a miss goes to the handler's general form.
  static unsigned char* ReadBytesAt(TARMCPU& cpu, unsigned int address, unsigned int size) {
    return At(cpu.fReadPages[(address >> 12) & (TARMCPU::kHostPages - 1)], address, size);
  }
  static unsigned char* WriteBytesAt(TARMCPU& cpu, unsigned int address, unsigned int size) {
    return At(cpu.fWritePages[(address >> 12) & (TARMCPU::kHostPages - 1)], address, size);
  }
  static unsigned char* At(const TARMCPU::SHostPage& page, unsigned int address) {
    const unsigned int offset = address - page.start;
    return offset < page.size ? page.bytes + offset : nullptr;
  }
  static unsigned char* At(const TARMCPU::SHostPage& page, unsigned int address, unsigned int size) {
    const unsigned int offset = address - page.start;
    return offset < page.size && page.size - offset >= size ? page.bytes + offset : nullptr;
  }

  static bool LoadWord(TARMCPU& cpu, unsigned int aligned, unsigned int* value) {
    if (const unsigned char* bytes = ReadAt(cpu, aligned)) {
      *value = BigEndian32(bytes);
      return true;
    }
    return cpu.LoadSlow(aligned, 4, value);
  }

  static bool LoadByte(TARMCPU& cpu, unsigned int address, unsigned int* value) {
    if (const unsigned char* bytes = ReadAt(cpu, address)) {
      *value = *bytes;
      return true;
    }
    return cpu.LoadSlow(address, 1, value);
  }

  static bool StoreWord(TARMCPU& cpu, unsigned int aligned, unsigned int value) {
    if (unsigned char* bytes = WriteAt(cpu, aligned)) {
      PutBigEndian32(bytes, value);
      return true;
    }
    return cpu.StoreSlow(aligned, 4, value);
  }

  static bool StoreByte(TARMCPU& cpu, unsigned int address, unsigned int value) {
    if (unsigned char* bytes = WriteAt(cpu, address)) {
      *bytes = static_cast<unsigned char>(value);
      return true;
    }
    return cpu.StoreSlow(address, 1, value);
  }

  static int Abort(TARMCPU& cpu, const ARMDecodedOp& op, unsigned int address) {
    cpu.faultAddress = address;
    cpu.stopCode = kARMStopDataAbort;
    cpu.faultPC = cpu.regs[15] = op.address;
    return kOpStop;
  }

  // Condition 15: counted, never executed.
  static int Never(TARMCPU&, ARMDecodedOp&) { return kOpGoOn; }

  // Every form without a handler of its own: the integer core's member, with r15 as `Step` leaves it.
  static int General(TARMCPU& cpu, ARMDecodedOp& op) {
    if (!Holds(cpu, op)) return kOpGoOn;
    cpu.currentPC = op.address;
    cpu.regs[15] = op.address + 4;
    cpu.stopCode = kARMGoOn;
    if (cpu.Execute(op.word) != kARMGoOn) return kOpStop;
    return cpu.regs[15] == op.address + 4 ? kOpGoOn : kOpLeave;
  }

  // Host code sees the processor as `Step` leaves it, its count too: the run steps the interrupt.
  static int SoftwareInterrupt(TARMCPU& cpu, ARMDecodedOp& op) {
    if (!Holds(cpu, op)) return kOpGoOn;
    return kOpStep;
  }

  // A slot not decoded since its page was filled or its word was stored to: decoded now, then run.
  static int Undecoded(TARMCPU& cpu, ARMDecodedOp& op) {
    ARMDecodedPage& page = *cpu.fRunningPage;
    const unsigned int slot = (op.address - page.base) >> 2;
    const unsigned char* bytes = page.host + 4 * (slot - page.first);
    std::memcpy(page.copy + 4 * slot, bytes, 4);
    Decode(op, BigEndian32(bytes));
    return op.run(cpu, op);
  }

  template <bool Conditional>
  static int Branch(TARMCPU& cpu, ARMDecodedOp& op) {
    if (Conditional && !Holds(cpu, op)) return kOpGoOn;
    cpu.regs[15] = op.value;
    return kOpLeave;
  }

  template <bool Conditional>
  static int BranchLink(TARMCPU& cpu, ARMDecodedOp& op) {
    if (Conditional && !Holds(cpu, op)) return kOpGoOn;
    cpu.regs[14] = op.address + 4;
    cpu.regs[15] = op.value;
    return kOpLeave;
  }

  template <bool Accumulate, bool SetFlags, bool Conditional>
  static int Multiply(TARMCPU& cpu, ARMDecodedOp& op) {
    if (Conditional && !Holds(cpu, op)) return kOpGoOn;
    unsigned int result = cpu.regs[op.rm] * cpu.regs[op.rs];
    if (Accumulate) result += cpu.regs[op.rn];
    cpu.regs[op.rd] = result;
    if (SetFlags) cpu.SetNZ(result);
    return kOpGoOn;
  }

  // Data processing as TARMCPU::DataProcessing does it, for operands other than r15; a result for
  // r15 (WritesPC) is the next fetch address as it is, and the flags stay.
  template <unsigned int Opcode, bool SetFlags, int Form, bool Conditional, bool WritesPC = false>
  static int Data(TARMCPU& cpu, ARMDecodedOp& op) {
    const unsigned int flags = cpu.cpsr;
    if (Conditional && ((op.condition >> (flags >> 28)) & 1) == 0) return kOpGoOn;
    constexpr bool kLogical = Opcode <= 1 || Opcode == 8 || Opcode == 9 || Opcode >= 12;
    constexpr bool kWrites = Opcode < 8 || Opcode > 11;
    const unsigned int carryIn = (flags >> 29) & 1;
    unsigned int b;
    unsigned int carry = carryIn;  // the shifter's carry out
    if constexpr (Form == kFormImmediate) {
      b = op.value;
      if (op.carry != 2) carry = op.carry;
    } else {
      const unsigned int m = cpu.regs[op.rm];
      const unsigned int n = op.shift;
      if constexpr (Form == kFormRegister) {
        b = m;
      } else if constexpr (Form == kFormLSL) {
        b = m << n;
        carry = (m >> (32 - n)) & 1;
      } else if constexpr (Form == kFormLSR) {
        b = m >> n;
        carry = (m >> (n - 1)) & 1;
      } else if constexpr (Form == kFormASR) {
        b = static_cast<unsigned int>(static_cast<int>(m) >> n);
        carry = (m >> (n - 1)) & 1;
      } else {
        b = (m >> n) | (m << (32 - n));
        carry = (m >> (n - 1)) & 1;
      }
    }
    unsigned int a = 0;
    if constexpr (Opcode != 13 && Opcode != 15) a = cpu.regs[op.rn];
    unsigned int result;
    unsigned int overflow = (flags >> 28) & 1;
    if constexpr (Opcode == 0 || Opcode == 8) {
      result = a & b;
    } else if constexpr (Opcode == 1 || Opcode == 9) {
      result = a ^ b;
    } else if constexpr (Opcode == 12) {
      result = a | b;
    } else if constexpr (Opcode == 13) {
      result = b;
    } else if constexpr (Opcode == 14) {
      result = a & ~b;
    } else if constexpr (Opcode == 15) {
      result = ~b;
    } else if constexpr (Opcode == 2 || Opcode == 10) {  // SUB, CMP
      result = a - b;
      carry = a >= b;
      overflow = ((a ^ b) & (a ^ result)) >> 31;
    } else if constexpr (Opcode == 3) {  // RSB
      result = b - a;
      carry = b >= a;
      overflow = ((b ^ a) & (b ^ result)) >> 31;
    } else if constexpr (Opcode == 4 || Opcode == 11) {  // ADD, CMN
      result = a + b;
      carry = result < a;
      overflow = (~(a ^ b) & (a ^ result)) >> 31;
    } else if constexpr (Opcode == 5) {  // ADC
      const uint64_t wide = uint64_t{a} + b + carryIn;
      result = static_cast<unsigned int>(wide);
      carry = static_cast<unsigned int>(wide >> 32);
      overflow = (~(a ^ b) & (a ^ result)) >> 31;
    } else {  // SBC (6), RSC (7): x - y - borrow
      const unsigned int x = Opcode == 6 ? a : b, y = Opcode == 6 ? b : a;
      const unsigned int borrow = carryIn ^ 1;
      result = x - y - borrow;
      carry = uint64_t{x} >= uint64_t{y} + borrow;
      overflow = ((x ^ y) & (x ^ result)) >> 31;
    }
    if constexpr (kWrites && WritesPC) {
      cpu.regs[15] = result;
      return kOpLeave;
    }
    if constexpr (kWrites) cpu.regs[op.rd] = result;
    if constexpr (SetFlags) {
      const unsigned int nz = (result & 0x80000000) | (result == 0 ? 0x40000000u : 0);
      if constexpr (kLogical) {
        cpu.cpsr = (flags & 0x1FFFFFFF) | nz | (carry << 29);
      } else {
        cpu.cpsr = (flags & 0x0FFFFFFF) | nz | (carry << 29) | (overflow << 28);
      }
    }
    return kOpGoOn;
  }

  // LDR, STR, LDRB and STRB as TARMCPU::SingleTransfer does them, for rd other than r15. The direct
  // form accesses lent bytes only and hands every other access to the general form.
  template <bool Load, bool Byte, int Index, int Offset, bool Conditional, bool Direct = true>
  static int Transfer(TARMCPU& cpu, ARMDecodedOp& op) {
    if (Conditional && !Holds(cpu, op)) return kOpGoOn;
    unsigned int address, moved = 0;
    if constexpr (Offset == kOffsetAbsolute) {
      address = op.value;
    } else {
      const unsigned int base = cpu.regs[op.rn];
      if constexpr (Offset == kOffsetImmediate) {
        moved = base + op.value;
      } else {
        unsigned int offset = cpu.regs[op.rm];
        if constexpr (Offset == kOffsetAddLSL || Offset == kOffsetSubtractLSL) offset <<= op.shift;
        moved = Offset == kOffsetAdd || Offset == kOffsetAddLSL ? base + offset : base - offset;
      }
      address = Index == kPostIndex ? base : moved;
    }
    constexpr bool kWriteBack = Offset != kOffsetAbsolute && Index != kPreIndex;
    if constexpr (Load) {
      unsigned int value;
      if constexpr (Direct) {
        const unsigned char* bytes = ReadAt(cpu, Byte ? address : address & ~3u);
        if (bytes == nullptr) return TransferGeneral<Load, Byte, Index, Offset>(cpu, op);
        value = Byte ? *bytes : RotateRight(BigEndian32(bytes), (address & 3) * 8);
      } else if constexpr (Byte) {
        if (!LoadByte(cpu, address, &value)) return Abort(cpu, op, address);
      } else {
        unsigned int word;
        if (!LoadWord(cpu, address & ~3u, &word)) return Abort(cpu, op, address);
        value = RotateRight(word, (address & 3) * 8);
      }
      if constexpr (kWriteBack) cpu.regs[op.rn] = moved;
      cpu.regs[op.rd] = value;
    } else {
      const unsigned int source = cpu.regs[op.rd];
      if constexpr (Direct) {
        unsigned char* bytes = WriteAt(cpu, Byte ? address : address & ~3u);
        if (bytes == nullptr) return TransferGeneral<Load, Byte, Index, Offset>(cpu, op);
        if (Byte)
          *bytes = static_cast<unsigned char>(source);
        else
          PutBigEndian32(bytes, source);
      } else {
        const bool stored = Byte ? StoreByte(cpu, address, source) : StoreWord(cpu, address & ~3u, source);
        if (!stored) return Abort(cpu, op, address);
      }
      if constexpr (kWriteBack) cpu.regs[op.rn] = moved;
    }
    return kOpGoOn;
  }

  // The general forms, out of line so that the direct forms stay leaves.
  template <bool Load, bool Byte, int Index, int Offset>
  [[gnu::noinline]] static int TransferGeneral(TARMCPU& cpu, ARMDecodedOp& op) {
    return Transfer<Load, Byte, Index, Offset, false, false>(cpu, op);
  }
  // LDM and STM as TARMCPU::BlockTransfer does them, for a base other than r15. The direct form
  // takes a list whose words all lie in one page's lent bytes.
  template <bool Load, bool WriteBack, bool Conditional, bool Direct = true>
  static int Block(TARMCPU& cpu, ARMDecodedOp& op) {
    if (Conditional && !Holds(cpu, op)) return kOpGoOn;
    const unsigned int base = cpu.regs[op.rn];
    const unsigned int finalBase = op.carry ? base + 4u * op.shift : base - 4u * op.shift;
    const unsigned int list = op.value;
    unsigned int at = base + op.extra;
    unsigned char* bytes = nullptr;
    if constexpr (Direct) {
      bytes = Load ? ReadBytesAt(cpu, at & ~3u, 4u * op.shift) : WriteBytesAt(cpu, at & ~3u, 4u * op.shift);
      if (bytes == nullptr || list == 0) return BlockGeneral<Load, WriteBack>(cpu, op);
    }
    if constexpr (Load) {
      unsigned int loaded[16];
      for (unsigned int bits = list; bits != 0; bits &= bits - 1) {
        if constexpr (Direct) {
          loaded[__builtin_ctz(bits)] = BigEndian32(bytes);
          bytes += 4;
        } else {
          if (!LoadWord(cpu, at & ~3u, &loaded[__builtin_ctz(bits)])) return Abort(cpu, op, at);
          at += 4;
        }
      }
      if (WriteBack) cpu.regs[op.rn] = finalBase;
      for (unsigned int bits = list; bits != 0; bits &= bits - 1) {
        const int r = __builtin_ctz(bits);
        cpu.regs[r] = loaded[r];
      }
      if (list & 0x8000) {
        cpu.regs[15] = loaded[15] & ~3u;
        return kOpLeave;
      }
    } else {
      // The base itself is stored as it was when it is the lowest register of the list, else as it
      // will be.
      const bool baseFirst = (list & ((1u << op.rn) - 1)) == 0;
      for (unsigned int bits = list; bits != 0; bits &= bits - 1) {
        const int r = __builtin_ctz(bits);
        unsigned int value = cpu.regs[r];
        if (r == 15) {
          value = op.address + 12;
        } else if (WriteBack && r == op.rn && !baseFirst) {
          value = finalBase;
        }
        if constexpr (Direct) {
          PutBigEndian32(bytes, value);
          bytes += 4;
        } else {
          if (!StoreWord(cpu, at & ~3u, value)) return Abort(cpu, op, at);
          at += 4;
        }
      }
      if (WriteBack) cpu.regs[op.rn] = finalBase;
    }
    return kOpGoOn;
  }

  template <bool Load, bool WriteBack>
  [[gnu::noinline]] static int BlockGeneral(TARMCPU& cpu, ARMDecodedOp& op) {
    return Block<Load, WriteBack, false, false>(cpu, op);
  }

  // The handler tables' choosers: each picks the instance of a template for run-time values.
  template <unsigned int Opcode, bool SetFlags, int Form>
  static ARMOpRun DataFor(bool conditional, bool toPC) {
    if (toPC)
      return conditional ? &Data<Opcode, false, Form, true, true> : &Data<Opcode, false, Form, false, true>;
    return conditional ? &Data<Opcode, SetFlags, Form, true> : &Data<Opcode, SetFlags, Form, false>;
  }
  template <unsigned int Opcode, bool SetFlags>
  static ARMOpRun DataFor(int form, bool conditional, bool toPC) {
    switch (form) {
      case kFormImmediate:
        return DataFor<Opcode, SetFlags, kFormImmediate>(conditional, toPC);
      case kFormRegister:
        return DataFor<Opcode, SetFlags, kFormRegister>(conditional, toPC);
      case kFormLSL:
        return DataFor<Opcode, SetFlags, kFormLSL>(conditional, toPC);
      case kFormLSR:
        return DataFor<Opcode, SetFlags, kFormLSR>(conditional, toPC);
      case kFormASR:
        return DataFor<Opcode, SetFlags, kFormASR>(conditional, toPC);
      default:
        return DataFor<Opcode, SetFlags, kFormROR>(conditional, toPC);
    }
  }
  template <unsigned int Opcode>
  static ARMOpRun DataFor(bool setFlags, int form, bool conditional, bool toPC) {
    return setFlags ? DataFor<Opcode, true>(form, conditional, toPC)
                    : DataFor<Opcode, false>(form, conditional, toPC);
  }
  static ARMOpRun DataFor(unsigned int opcode, bool setFlags, int form, bool conditional, bool toPC) {
    switch (opcode) {
      case 0:
        return DataFor<0>(setFlags, form, conditional, toPC);
      case 1:
        return DataFor<1>(setFlags, form, conditional, toPC);
      case 2:
        return DataFor<2>(setFlags, form, conditional, toPC);
      case 3:
        return DataFor<3>(setFlags, form, conditional, toPC);
      case 4:
        return DataFor<4>(setFlags, form, conditional, toPC);
      case 5:
        return DataFor<5>(setFlags, form, conditional, toPC);
      case 6:
        return DataFor<6>(setFlags, form, conditional, toPC);
      case 7:
        return DataFor<7>(setFlags, form, conditional, toPC);
      case 8:
        return DataFor<8>(setFlags, form, conditional, toPC);
      case 9:
        return DataFor<9>(setFlags, form, conditional, toPC);
      case 10:
        return DataFor<10>(setFlags, form, conditional, toPC);
      case 11:
        return DataFor<11>(setFlags, form, conditional, toPC);
      case 12:
        return DataFor<12>(setFlags, form, conditional, toPC);
      case 13:
        return DataFor<13>(setFlags, form, conditional, toPC);
      case 14:
        return DataFor<14>(setFlags, form, conditional, toPC);
      default:
        return DataFor<15>(setFlags, form, conditional, toPC);
    }
  }

  template <bool Load, bool Byte, int Index, int Offset>
  static ARMOpRun TransferFor(bool conditional) {
    return conditional ? &Transfer<Load, Byte, Index, Offset, true>
                       : &Transfer<Load, Byte, Index, Offset, false>;
  }
  template <bool Load, bool Byte, int Index>
  static ARMOpRun TransferFor(int offset, bool conditional) {
    switch (offset) {
      case kOffsetImmediate:
        return TransferFor<Load, Byte, Index, kOffsetImmediate>(conditional);
      case kOffsetAdd:
        return TransferFor<Load, Byte, Index, kOffsetAdd>(conditional);
      case kOffsetSubtract:
        return TransferFor<Load, Byte, Index, kOffsetSubtract>(conditional);
      case kOffsetAddLSL:
        return TransferFor<Load, Byte, Index, kOffsetAddLSL>(conditional);
      case kOffsetSubtractLSL:
        return TransferFor<Load, Byte, Index, kOffsetSubtractLSL>(conditional);
      default:
        return TransferFor<Load, Byte, kPreIndex, kOffsetAbsolute>(conditional);
    }
  }
  template <bool Load, bool Byte>
  static ARMOpRun TransferFor(int index, int offset, bool conditional) {
    switch (index) {
      case kPostIndex:
        return TransferFor<Load, Byte, kPostIndex>(offset, conditional);
      case kPreIndex:
        return TransferFor<Load, Byte, kPreIndex>(offset, conditional);
      default:
        return TransferFor<Load, Byte, kPreIndexWriteBack>(offset, conditional);
    }
  }
  static ARMOpRun TransferFor(bool load, bool byte, int index, int offset, bool conditional) {
    if (load)
      return byte ? TransferFor<true, true>(index, offset, conditional)
                  : TransferFor<true, false>(index, offset, conditional);
    return byte ? TransferFor<false, true>(index, offset, conditional)
                : TransferFor<false, false>(index, offset, conditional);
  }

  // Data processing with a handler of its own, else the general one.
  static void DecodeData(ARMDecodedOp& op, unsigned int word, bool conditional) {
    const unsigned int opcode = (word >> 21) & 15;
    const bool setFlags = word & 0x00100000;
    op.rn = (word >> 16) & 15;
    op.rd = (word >> 12) & 15;
    const bool readsRn = opcode != 13 && opcode != 15;
    const bool toPC = (opcode < 8 || opcode > 11) && op.rd == 15;
    if (readsRn && op.rn == 15) return;
    int form;
    if (word & 0x02000000) {
      const unsigned int rotation = ((word >> 8) & 15) * 2;
      op.value = RotateRight(word & 0xFF, rotation);
      op.carry = rotation != 0 ? static_cast<uint8_t>(op.value >> 31) : 2;
      form = kFormImmediate;
    } else {
      if (word & 0x10) return;  // a register-specified shift
      op.rm = word & 15;
      if (op.rm == 15) return;
      const unsigned int type = (word >> 5) & 3, amount = (word >> 7) & 31;
      if (amount == 0) {
        if (type != 0) return;  // LSR #32, ASR #32, RRX
        form = kFormRegister;
      } else {
        op.shift = static_cast<uint8_t>(amount);
        form = type == 0 ? kFormLSL : type == 1 ? kFormLSR : type == 2 ? kFormASR : kFormROR;
      }
    }
    op.run = DataFor(opcode, setFlags, form, conditional, toPC);
  }

  static void DecodeTransfer(ARMDecodedOp& op, unsigned int word, bool conditional) {
    const bool preIndex = word & 0x01000000, up = word & 0x00800000;
    const bool byte = word & 0x00400000, writeBack = word & 0x00200000;
    const bool load = word & 0x00100000;
    op.rn = (word >> 16) & 15;
    op.rd = (word >> 12) & 15;
    if (op.rd == 15) return;
    const int index = !preIndex ? kPostIndex : writeBack ? kPreIndexWriteBack : kPreIndex;
    int offset;
    if ((word & 0x02000000) == 0) {
      const unsigned int amount = word & 0xFFF;
      if (op.rn == 15) {
        // r15 reads as the instruction's address + 8 and is never written back.
        const unsigned int base = op.address + 8;
        op.value = !preIndex ? base : up ? base + amount : base - amount;
        offset = kOffsetAbsolute;
      } else {
        op.value = up ? amount : 0u - amount;
        offset = kOffsetImmediate;
      }
    } else {
      if (word & 0x10) return;  // undefined
      op.rm = word & 15;
      if (op.rn == 15 || op.rm == 15) return;
      const unsigned int type = (word >> 5) & 3, amount = (word >> 7) & 31;
      if (type != 0) return;
      op.shift = static_cast<uint8_t>(amount);
      offset = amount == 0 ? (up ? kOffsetAdd : kOffsetSubtract) : (up ? kOffsetAddLSL : kOffsetSubtractLSL);
    }
    op.run = TransferFor(load, byte, index, offset, conditional);
  }

  // Decodes a word into op (whose address is set), choosing its handler; every form Execute would
  // treat otherwise than a handler here goes to the general handler.
  static void Decode(ARMDecodedOp& op, unsigned int word) {
    op.word = word;
    const unsigned int cond = word >> 28;
    op.condition = kARMConditionTable[cond];
    op.value = op.extra = 0;
    op.rd = op.rn = op.rm = op.rs = 0;
    op.shift = 0;
    op.carry = 2;
    op.run = &General;
    if (cond == 15) {
      op.run = &Never;
      return;
    }
    const bool conditional = cond != 14;
    switch ((word >> 25) & 7) {
      case 0:
        if ((word & 0x0FC000F0) == 0x00000090) {
          op.rd = (word >> 16) & 15, op.rn = (word >> 12) & 15;
          op.rs = (word >> 8) & 15, op.rm = word & 15;
          const bool accumulate = word & 0x00200000, setFlags = word & 0x00100000;
          if (op.rd == 15 || op.rm == 15 || op.rs == 15 || (accumulate && op.rn == 15)) return;
          if (accumulate) {
            if (setFlags)
              op.run = conditional ? &Multiply<true, true, true> : &Multiply<true, true, false>;
            else
              op.run = conditional ? &Multiply<true, false, true> : &Multiply<true, false, false>;
          } else {
            if (setFlags)
              op.run = conditional ? &Multiply<false, true, true> : &Multiply<false, true, false>;
            else
              op.run = conditional ? &Multiply<false, false, true> : &Multiply<false, false, false>;
          }
          return;
        }
        if ((word & 0x0F8000F0) == 0x00800090 || (word & 0x0FB00FF0) == 0x01000090 || (word & 0x90) == 0x90 ||
            (word & 0x01900000) == 0x01000000)
          return;  // long multiplies, swaps, halfword transfers, the status register
        DecodeData(op, word, conditional);
        return;
      case 1:
        if ((word & 0x01900000) == 0x01000000) return;
        DecodeData(op, word, conditional);
        return;
      case 2:
      case 3:
        DecodeTransfer(op, word, conditional);
        return;
      case 5: {
        const unsigned int offset = static_cast<unsigned int>(static_cast<int>(word << 8) >> 6);
        op.value = op.address + 8 + offset;
        if (word & 0x01000000)
          op.run = conditional ? &BranchLink<true> : &BranchLink<false>;
        else
          op.run = conditional ? &Branch<true> : &Branch<false>;
        return;
      }
      case 4: {
        op.rn = (word >> 16) & 15;
        if (op.rn == 15) return;
        const bool preIndex = word & 0x01000000, up = word & 0x00800000;
        const bool writeBack = word & 0x00200000, load = word & 0x00100000;
        const unsigned int list = word & 0xFFFF;
        const auto count = static_cast<unsigned int>(__builtin_popcount(list));
        op.value = list;
        op.shift = static_cast<uint8_t>(count);
        op.carry = up;
        op.extra = up ? (preIndex ? 4u : 0u) : (preIndex ? 0u - 4 * count : 4u - 4 * count);
        if (load)
          op.run = writeBack ? (conditional ? &Block<true, true, true> : &Block<true, true, false>)
                             : (conditional ? &Block<true, false, true> : &Block<true, false, false>);
        else
          op.run = writeBack ? (conditional ? &Block<false, true, true> : &Block<false, true, false>)
                             : (conditional ? &Block<false, false, true> : &Block<false, false, false>);
        return;
      }
      case 7:
        if ((word & 0x0F000000) == 0x0F000000) op.run = &SoftwareInterrupt;
        return;
      default:  // the coprocessors
        return;
    }
  }

  // Empties the write entry of a page (still listed as filled).
  static void ForgetWritePage(TARMCPU& cpu, unsigned int base) {
    TARMCPU::SHostPage& page = cpu.fWritePages[(base >> 12) & (TARMCPU::kHostPages - 1)];
    if (page.bytes != nullptr && (page.start & kPageMask) == base) page = TARMCPU::SHostPage{nullptr, 0, 0};
  }
};

// The pages

ARMDecodedPage* ARMCodeCache::NewPage(unsigned int base) {
  if (used_ == kMaxPages) {
    for (ARMDecodedPage*& entry : table_)
      entry = nullptr;
    used_ = 0;
    last = nullptr;
  }
  if (used_ == pages_.size()) pages_.push_back(std::make_unique<ARMDecodedPage>());
  ARMDecodedPage* page = pages_[used_++].get();
  page->base = base;
  unsigned int i = Hash(base);
  while (table_[i] != nullptr)
    i = (i + 1) & (kTableSize - 1);
  table_[i] = page;
  return page;
}

void ARMCodeCache::Reset(ARMDecodedPage* page, const ARMHostSpan& span, ARMMemory* memory) {
  const unsigned int base = page->base;
  const unsigned int from = span.start - base;
  page->first = (from + 3) / 4;
  page->end = (from + span.size) / 4;
  page->host = span.bytes + (4 * page->first - from);
  if (page->end > page->first)
    std::memcpy(page->copy + 4 * page->first, page->host, 4 * (page->end - page->first));
  for (unsigned int slot = 0; slot < kSlots; slot++) {
    page->ops[slot].run = &ARMDecodedOps::Undecoded;
    page->ops[slot].address = base + 4 * slot;
  }
  page->usable =
      page->end > page->first && !memory->HasTrapIn(base + 4 * page->first, base + 4 * (page->end - 1) + 4);
}

ARMDecodedPage* ARMCodeCache::Enter(TARMCPU& cpu, unsigned int pc) {
  const unsigned int base = pc & kPageMask;
  ARMDecodedPage* page = Find(base);
  if (page == nullptr || page->epoch != epoch) {
    ARMHostSpan span{};
    if (!cpu.memory->HostSpan(pc, false, &span) || !SpanFits(span, pc)) {
      // Remembered as refused until the next check, so that each instruction is not asked again.
      if (page == nullptr) page = NewPage(base);
      page->first = page->end = 0;
      page->usable = false;
      page->epoch = epoch;
      return nullptr;
    }
    if (page == nullptr) {
      page = NewPage(base);
      Reset(page, span, cpu.memory);
    } else {
      const unsigned int from = span.start - base;
      const unsigned int first = (from + 3) / 4, end = (from + span.size) / 4;
      const unsigned char* host = span.bytes + (4 * first - from);
      if (first != page->first || end != page->end ||
          (end > first && std::memcmp(page->copy + 4 * first, host, 4 * (end - first)) != 0)) {
        Reset(page, span, cpu.memory);
      } else {
        page->host = host;
        page->usable = end > first && !cpu.memory->HasTrapIn(base + 4 * first, base + 4 * (end - 1) + 4);
      }
    }
    page->epoch = epoch;
    // From now on the processor's stores into the page go through the memory's calls and are noted.
    ARMDecodedOps::ForgetWritePage(cpu, base);
  }
  if (!page->usable) return nullptr;
  last = page;
  return page;
}

void ARMNoteCodeStore(unsigned int address, unsigned int width) {
  ARMCodeCache* cache = ARMCodeCache::IfAny();
  if (cache == nullptr) return;
  ARMDecodedPage* page = cache->Find(address & kPageMask);
  if (page == nullptr) return;
  // Stores are aligned to their width, so that they never cross a page.
  for (unsigned int slot = (address & ~kPageMask) >> 2; slot <= ((address & ~kPageMask) + width - 1) >> 2;
       slot++)
    page->ops[slot].run = &ARMDecodedOps::Undecoded;
}

void ARMNewCodeEpoch() {
  if (ARMCodeCache* cache = ARMCodeCache::IfAny()) cache->NewEpoch();
}

// The lent bytes

namespace arm_decoded_code {

// Fills an entry with the whole words of a lent span, answering the host byte of `address` when the
// entry holds it.
unsigned char* FillHostPage(TARMCPU::SHostPage& page, const ARMHostSpan& span, unsigned int address) {
  const unsigned int start = (span.start + 3) & ~3u;
  const unsigned int end = (span.start + span.size) & ~3u;
  page = TARMCPU::SHostPage{span.bytes + (start - span.start), start, end > start ? end - start : 0};
  const unsigned int offset = address - page.start;
  return offset < page.size ? page.bytes + offset : nullptr;
}

}  // namespace arm_decoded_code

bool TARMCPU::LoadSlow(unsigned int address, unsigned int width, unsigned int* value) {
  const unsigned int base = address & kPageMask;
  const unsigned int index = (address >> 12) & (kHostPages - 1);
  if (fPageStates[index] != base) {
    NoteFilled(index);
    ARMHostSpan span{};
    if (memory->HostSpan(address, false, &span) && SpanFits(span, address))
      if (const unsigned char* bytes = FillHostPage(fReadPages[index], span, address)) {
        *value = width == 4   ? BigEndian32(bytes)
                 : width == 2 ? (static_cast<unsigned int>(bytes[0]) << 8) | bytes[1]
                              : bytes[0];
        return true;
      }
    fPageStates[index] = base;
  }
  if (width == 4) return memory->Read32(address, value);
  if (width == 2) {
    unsigned short half;
    if (!memory->Read16(address, &half)) return false;
    *value = half;
    return true;
  }
  unsigned char byte;
  if (!memory->Read8(address, &byte)) return false;
  *value = byte;
  return true;
}

bool TARMCPU::StoreSlow(unsigned int address, unsigned int width, unsigned int value) {
  const unsigned int base = address & kPageMask;
  const unsigned int index = (address >> 12) & (kHostPages - 1);
  if (fPageStates[kHostPages + index] != base) {
    NoteFilled(kHostPages + index);
    ARMCodeCache* cache = ARMCodeCache::IfAny();
    ARMHostSpan span{};
    if ((cache == nullptr || cache->Find(base) == nullptr) && memory->HostSpan(address, true, &span) &&
        SpanFits(span, address))
      if (unsigned char* bytes = FillHostPage(fWritePages[index], span, address)) {
        if (width == 4) {
          PutBigEndian32(bytes, value);
        } else if (width == 2) {
          bytes[0] = static_cast<unsigned char>(value >> 8);
          bytes[1] = static_cast<unsigned char>(value);
        } else {
          bytes[0] = static_cast<unsigned char>(value);
        }
        return true;
      }
    fPageStates[kHostPages + index] = base;
  }
  if (width == 4) return Store32(address, value);
  if (width == 2) return Store16(address, static_cast<unsigned short>(value));
  return Store8(address, static_cast<unsigned char>(value));
}

// The run

int TARMCPU::RunDecoded(unsigned int stopAddress, uint64_t end, bool limited) {
  ARMCodeCache& cache = ARMCodeCache::ForThisThread();
  // The memory may have changed since the last run, and lends its bytes anew.
  HostCodeRan();
  stopCode = kARMGoOn;
  for (;;) {
    const unsigned int pc = regs[15];
    if (pc == stopAddress) return stopCode = kARMStopReturned;
    uint64_t room = kSlots;
    if (limited) {
      if (instructionCount >= end) return stopCode = kARMStopLimit;
      room = end - instructionCount;
    }
    ARMDecodedPage* page = cache.last;
    if (page == nullptr || page->base != (pc & kPageMask)) page = cache.Enter(*this, pc);
    const unsigned int slot = (pc & ~kPageMask) >> 2;
    if (page == nullptr || (pc & 3) != 0 || slot < page->first || slot >= page->end) {
      const int code = Step();
      if (code != kARMGoOn) return code;
      continue;
    }
    // The sequence ends at the page's end, at the limit and before the stop address.
    unsigned int count = page->end - slot;
    if (room < count) count = static_cast<unsigned int>(room);
    if ((stopAddress & 3) == 0 && stopAddress - pc < 4 * count) count = (stopAddress - pc) / 4;
    ARMDecodedOp* op = page->ops + slot;
    ARMDecodedOp* const first = op;
    ARMDecodedOp* const last = op + count;
    fRunningPage = page;
    int status;
    do {
      status = op->run(*this, *op);
      ++op;
    } while (status == kOpGoOn && op != last);
    if (status == kOpStep) {
      --op;
      regs[15] = op->address;
    }
    instructionCount += static_cast<uint64_t>(op - first);
    if (status == kOpGoOn) {
      regs[15] = pc + 4 * static_cast<unsigned int>(op - first);
    } else if (status == kOpStop) {
      return stopCode;
    } else if (status == kOpStep) {
      const int code = Step();
      if (code != kARMGoOn) return code;
    }
  }
}
