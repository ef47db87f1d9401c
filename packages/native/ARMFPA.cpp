// The ARM interpreter's FPA coprocessor: LDF/STF and LFM/SFM through the memory, the register
// transfers (FLT, FIX, the status register, compares) and the data operations.
//
// All arithmetic is done in `ARMFloat`, then rounded to single or double as the instruction asks. Each
// operation sets the host rounding mode that the instruction names and puts the previous one back
// before it returns; no floating-point exception is ever raised. This file is compiled with the
// compiler told that the rounding mode changes (-frounding-math), so that no arithmetic moves across
// those changes.
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "packages/native/ARMCPU.h"

namespace {

bool gTraceFPA = std::getenv("VELTOR_TRACE_FPA") != nullptr;

constexpr ARMFloat kFPAConstants[8] = {0.0L, 1.0L, 2.0L, 3.0L, 4.0L, 5.0L, 0.5L, 10.0L};
constexpr int kFPARoundingModes[4] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

constexpr unsigned int kExtendedBias = 16383;
constexpr unsigned int kExtendedMaxExponent = 0x7FFF;

// Sets a rounding mode for the lifetime of the object, with every floating-point exception masked, and
// then gives the caller back its own environment: its rounding mode and its exception flags, which the
// operation or transfer leaves as they were.
class FPARoundingScope {
 public:
  explicit FPARoundingScope(int mode) {
    std::feholdexcept(&saved_);
    std::fesetround(mode);
  }
  ~FPARoundingScope() { std::fesetenv(&saved_); }
  FPARoundingScope(const FPARoundingScope&) = delete;
  FPARoundingScope& operator=(const FPARoundingScope&) = delete;

 private:
  std::fenv_t saved_;
};

// Rounds to the instruction's precision p: 0 single, 1 double, 2 and 3 the register type.
ARMFloat RoundToPrecision(ARMFloat value, int precision) {
  if (precision == 0) return static_cast<float>(value);
  if (precision == 1) return static_cast<double>(value);
  return value;
}

float SingleFromWord(unsigned int word) {
  float value;
  std::memcpy(&value, &word, sizeof value);
  return value;
}

unsigned int WordFromSingle(float value) {
  unsigned int word;
  std::memcpy(&word, &value, sizeof word);
  return word;
}

double DoubleFromWords(unsigned int high, unsigned int low) {
  const uint64_t bits = (static_cast<uint64_t>(high) << 32) | low;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void WordsFromDouble(double value, unsigned int* high, unsigned int* low) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  *high = static_cast<unsigned int>(bits >> 32);
  *low = static_cast<unsigned int>(bits);
}

}  // namespace

bool TARMCPU::TraceFPA() {
  return gTraceFPA;
}
void TARMCPU::SetTraceFPA(bool on) {
  gTraceFPA = on;
}

//   word 0: bit 31 sign, bits 30-15 zero, bits 14-0 exponent biased by 16383 (0x7FFF: infinity or NaN)
//   word 1: mantissa bits 63-32 (bit 63 the explicit integer bit)
//   word 2: mantissa bits 31-0
// A normal value is mantissa × 2^(exponent − 16446); exponent 0 is mantissa × 2^-16445, the range
// below the smallest normal exponent, where the writer shifts the mantissa right.
void TARMCPU::ToExtended(ARMFloat value, unsigned int words[3]) {
  const unsigned int sign = std::signbit(value) ? 0x80000000u : 0;
  uint64_t mantissa = 0;
  unsigned int exponent = 0;
  if (std::isnan(value)) {
    exponent = kExtendedMaxExponent;
    mantissa = 0xC000000000000000ull;
  } else if (std::isinf(value)) {
    exponent = kExtendedMaxExponent;
  } else if (value != 0) {
    int e = 0;
    const ARMFloat m = std::frexp(std::fabs(value), &e);  // |value| = m × 2^e, m in [0.5, 1)
    mantissa = static_cast<uint64_t>(std::ldexp(m, 64));
    const int biased = e + static_cast<int>(kExtendedBias) - 1;
    if (biased >= 1) {
      exponent = static_cast<unsigned int>(biased);
    } else {
      const int shift = 1 - biased;  // −16381 − e
      mantissa = shift >= 64 ? 0 : mantissa >> shift;
    }
  }
  words[0] = sign | exponent;
  words[1] = static_cast<unsigned int>(mantissa >> 32);
  words[2] = static_cast<unsigned int>(mantissa);
}

ARMFloat TARMCPU::FromExtended(const unsigned int words[3]) {
  const bool negative = words[0] & 0x80000000u;
  const int exponent = static_cast<int>(words[0] & kExtendedMaxExponent);
  const uint64_t mantissa = (static_cast<uint64_t>(words[1]) << 32) | words[2];
  ARMFloat value;
  if (exponent == static_cast<int>(kExtendedMaxExponent)) {
    value = (mantissa & 0x7FFFFFFFFFFFFFFFull) != 0 ? NAN : INFINITY;
  } else if (mantissa == 0) {
    value = 0;
  } else {
    const int scale = exponent == 0 ? -16445 : exponent - 16446;
    value = std::ldexp(static_cast<ARMFloat>(mantissa), scale);
  }
  return negative ? -value : value;
}

bool TARMCPU::Coprocessor(unsigned int instruction) {
  if (((instruction >> 25) & 7) == 6) return CoprocessorTransfer(instruction);
  if (((instruction >> 24) & 15) == 14 && ((instruction >> 8) & 15) == 1)
    return CoprocessorOperation(instruction);
  return false;
}

bool TARMCPU::CoprocessorTransfer(unsigned int instruction) {
  const unsigned int coprocessor = (instruction >> 8) & 15;
  if (coprocessor != 1 && coprocessor != 2) return false;
  const bool preIndex = instruction & 0x01000000, up = instruction & 0x00800000;
  const bool writeBack = instruction & 0x00200000, load = instruction & 0x00100000;
  const int rn = (instruction >> 16) & 15;
  const unsigned int fd = (instruction >> 12) & 7;
  const unsigned int size = ((instruction >> 22) & 1) * 2 + ((instruction >> 15) & 1);
  const unsigned int offset = (instruction & 0xFF) * 4;
  const unsigned int base = Reg(rn);
  const unsigned int moved = up ? base + offset : base - offset;
  const unsigned int address = preIndex ? moved : base;
  // Converting between the register's and memory's precisions may raise flags (a value too large for a
  // single, a signalling NaN loaded): they stay the ARM code's own, never the host's.
  const FPARoundingScope rounding(FE_TONEAREST);

  if (coprocessor == 1) {         // LDF, STF: size is the precision
    if (size == 3) return false;  // packed decimal
    const unsigned int wordCount = size + 1;
    unsigned int words[3] = {0, 0, 0};
    if (load) {
      for (unsigned int i = 0; i < wordCount; i++) {
        if (!memory->Read32(address + 4 * i, &words[i])) return DataAbort(address + 4 * i);
      }
      if (size == 0) {
        fpRegs[fd] = SingleFromWord(words[0]);
      } else if (size == 1) {
        fpRegs[fd] = DoubleFromWords(words[0], words[1]);
      } else {
        fpRegs[fd] = FromExtended(words);
      }
    } else {
      if (size == 0) {
        words[0] = WordFromSingle(static_cast<float>(fpRegs[fd]));
      } else if (size == 1) {
        WordsFromDouble(static_cast<double>(fpRegs[fd]), &words[0], &words[1]);
      } else {
        ToExtended(fpRegs[fd], words);
      }
      for (unsigned int i = 0; i < wordCount; i++) {
        if (!Store32(address + 4 * i, words[i])) return DataAbort(address + 4 * i);
      }
    }
  } else {  // LFM, SFM: size is the register count, 0 meaning 4; f7 wraps to f0
    const unsigned int count = size == 0 ? 4 : size;
    for (unsigned int i = 0; i < count; i++) {
      const unsigned int reg = (fd + i) & 7;
      const unsigned int at = address + 12 * i;
      unsigned int words[3];
      if (load) {
        for (unsigned int w = 0; w < 3; w++) {
          if (!memory->Read32(at + 4 * w, &words[w])) return DataAbort(at + 4 * w);
        }
        fpRegs[reg] = FromExtended(words);
      } else {
        ToExtended(fpRegs[reg], words);
        for (unsigned int w = 0; w < 3; w++) {
          if (!Store32(at + 4 * w, words[w])) return DataAbort(at + 4 * w);
        }
      }
    }
  }
  if ((!preIndex || writeBack) && rn != 15) regs[rn] = moved;
  return true;
}

bool TARMCPU::CoprocessorOperation(unsigned int instruction) {
  const int precision = static_cast<int>(((instruction >> 19) & 1) * 2 + ((instruction >> 7) & 1));
  const FPARoundingScope rounding(kFPARoundingModes[(instruction >> 5) & 3]);
  if (instruction & 0x10) return FPARegisterTransfer(instruction, precision);
  return FPADataOperation(instruction, precision);
}

bool TARMCPU::FPARegisterTransfer(unsigned int instruction, int precision) {
  const unsigned int opcode = (instruction >> 20) & 15;
  const int rd = (instruction >> 12) & 15;
  const unsigned int fn = (instruction >> 16) & 7;
  const ARMFloat fm = (instruction & 8) ? kFPAConstants[instruction & 7] : fpRegs[instruction & 7];
  switch (opcode) {
    case 0:  // FLT
      fpRegs[fn] = RoundToPrecision(static_cast<ARMFloat>(static_cast<int>(Reg(rd))), precision);
      return true;
    case 1: {  // FIX, saturating; NaN gives the most negative integer
      const ARMFloat rounded = std::nearbyint(fm);
      int value;
      if (std::isnan(rounded) || rounded <= -2147483648.0L) {
        value = static_cast<int>(0x80000000u);
      } else if (rounded >= 2147483647.0L) {
        value = 0x7FFFFFFF;
      } else {
        value = static_cast<int>(rounded);
      }
      regs[rd] = rd == 15 ? static_cast<unsigned int>(value) & ~3u : static_cast<unsigned int>(value);
      if (gTraceFPA) {
        std::fprintf(stderr, "[fpa] %08x fix %g -> %d\n", currentPC, static_cast<double>(fm), value);
      }
      return true;
    }
    case 2:  // WFS
      fpsr = Reg(rd);
      return true;
    case 3:  // RFS
      regs[rd] = fpsr;
      return true;
    case 4:  // WFC
      return true;
    case 5:  // RFC
      regs[rd] = 0;
      return true;
    case 9:     // CMF
    case 11:    // CNF
    case 13:    // CMFE
    case 15: {  // CNFE
      const ARMFloat n = fpRegs[fn];
      const ARMFloat m = (opcode == 11 || opcode == 15) ? -fm : fm;
      unsigned int flags;
      if (std::isunordered(n, m)) {
        flags = kARMFlagC | kARMFlagV;
      } else if (n == m) {
        flags = kARMFlagZ | kARMFlagC;
      } else if (std::isless(n, m)) {
        flags = kARMFlagN;
      } else {
        flags = kARMFlagC;
      }
      cpsr = (cpsr & 0x0FFFFFFF) | flags;
      return true;
    }
    default:
      return false;
  }
}

bool TARMCPU::FPADataOperation(unsigned int instruction, int precision) {
  const unsigned int opcode = (instruction >> 20) & 15;
  const unsigned int fd = (instruction >> 12) & 7;
  const ARMFloat fn = fpRegs[(instruction >> 16) & 7];
  const ARMFloat fm = (instruction & 8) ? kFPAConstants[instruction & 7] : fpRegs[instruction & 7];
  ARMFloat result;
  if ((instruction & 0x8000) == 0) {
    switch (opcode) {
      case 0:
        result = fn + fm;
        break;
      case 1:
        result = fn * fm;
        break;
      case 2:
        result = fn - fm;
        break;
      case 3:
        result = fm - fn;
        break;
      case 4:
        result = fn / fm;
        break;
      case 5:
        result = fm / fn;
        break;
      case 6:
        result = std::pow(fn, fm);
        break;
      case 7:
        result = std::pow(fm, fn);
        break;
      case 8:
        result = std::remainder(fn, fm);
        break;
      case 9:
        result = static_cast<float>(fn * fm);
        break;
      case 10:
        result = static_cast<float>(fn / fm);
        break;
      case 11:
        result = static_cast<float>(fm / fn);
        break;
      case 12:
        result = std::atan2(fm, fn);
        break;
      default:
        return false;
    }
  } else {
    switch (opcode) {
      case 0:
        result = fm;
        break;
      case 1:
        result = -fm;
        break;
      case 2:
        result = std::fabs(fm);
        break;
      case 3:
        result = std::nearbyint(fm);
        break;
      case 4:
        result = std::sqrt(fm);
        break;
      case 5:
        result = std::log10(fm);
        break;
      case 6:
        result = std::log(fm);
        break;
      case 7:
        result = std::exp(fm);
        break;
      case 8:
        result = std::sin(fm);
        break;
      case 9:
        result = std::cos(fm);
        break;
      case 10:
        result = std::tan(fm);
        break;
      case 11:
        result = std::asin(fm);
        break;
      case 12:
        result = std::acos(fm);
        break;
      case 13:
        result = std::atan(fm);
        break;
      case 14:
        result = std::nearbyint(fm);
        break;
      default:
        result = fm;
        break;
    }
  }
  fpRegs[fd] = RoundToPrecision(result, precision);
  if (gTraceFPA) {
    std::fprintf(stderr, "[fpa] %08x cpdo %x n %g m %g -> f%u %g\n", currentPC, instruction,
                 static_cast<double>(fn), static_cast<double>(fm), fd, static_cast<double>(fpRegs[fd]));
  }
  return true;
}
