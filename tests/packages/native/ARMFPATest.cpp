// The ARM interpreter's FPA coprocessor: transfers and their layouts, the register transfers, the
// operation tables, rounding and precision, and the trace.
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "packages/native/ARMCPU.h"
#include "tests/packages/native/ARMTestMemory.h"

namespace arm_fpa_test {

constexpr uint32_t kCode = 0x1000;
constexpr uint32_t kData = 0x8000;

struct Machine {
  ARMTestMemory memory;
  TARMCPU cpu{&memory};
  Machine() {
    memory.Map(kCode, 0x1000);
    memory.Map(kData, 0x1000);
    cpu.regs[1] = kData;
  }
  // Runs the words from kCode until r15 passes them.
  int Run(const std::vector<uint32_t>& code) {
    memory.PutWords(kCode, code);
    cpu.regs[15] = kCode;
    return cpu.Run(kCode + 4 * static_cast<uint32_t>(code.size()), 1000);
  }
};

TEST(ARMFPA, FixSaturatesAndFixesANaNToTheMostNegativeInteger) {
  const struct {
    ARMFloat value;
    uint32_t word;
  } cases[] = {{3.5e9L, 0x7FFFFFFF},
               {-3e9L, 0x80000000},
               {NAN, 0x80000000},
               {-NAN, 0x80000000},
               {INFINITY, 0x7FFFFFFF},
               {2147483647.0L, 0x7FFFFFFF},
               {-2147483648.0L, 0x80000000},
               {-7.0L, 0xFFFFFFF9},
               {2.5L, 2},
               {3.5L, 4}};
  for (const auto& c : cases) {
    Machine m;
    m.cpu.fpRegs[0] = c.value;
    EXPECT_EQ(m.Run({0xEE100110}), kARMStopReturned);  // fix r0, f0
    EXPECT_EQ(m.cpu.regs[0], c.word) << static_cast<double>(c.value);
  }
}

TEST(ARMFPA, FixRoundsInTheInstructionsModeAndIntoR15ClearsBits1To0) {
  Machine m;
  m.cpu.fpRegs[0] = -2.5L;
  m.Run({0xEE100170, 0xEE102150, 0xEE103130});  // fixz r0, f0; fixm r2, f0; fixp r3, f0
  EXPECT_EQ(m.cpu.regs[0], static_cast<uint32_t>(-2));
  EXPECT_EQ(m.cpu.regs[2], static_cast<uint32_t>(-3));
  EXPECT_EQ(m.cpu.regs[3], static_cast<uint32_t>(-2));
  Machine n;
  n.cpu.fpRegs[0] = kCode + 0x103;
  n.memory.PutWords(kCode, {0xEE10F110});  // fix pc, f0
  n.cpu.regs[15] = kCode;
  EXPECT_EQ(n.cpu.Step(), kARMGoOn);
  EXPECT_EQ(n.cpu.regs[15], kCode + 0x100);
}

TEST(ARMFPA, CompareFlags) {
  const struct {
    ARMFloat n, m;
    uint32_t instruction;
    uint32_t flags;
  } cases[] = {
      {NAN, 1.0L, 0xEE90F111, kARMFlagC | kARMFlagV},   // cmf f0, f1: unordered
      {1.0L, NAN, 0xEED0F111, kARMFlagC | kARMFlagV},   // cmfe
      {2.0L, 2.0L, 0xEE90F111, kARMFlagZ | kARMFlagC},  // equal
      {1.0L, 2.0L, 0xEE90F111, kARMFlagN},              // less
      {3.0L, 2.0L, 0xEE90F111, kARMFlagC},              // greater
      {-1.0L, 0, 0xEEB0F119, kARMFlagZ | kARMFlagC},    // cnf f0, #1: -1 against -1
  };
  for (const auto& c : cases) {
    Machine m;
    m.cpu.fpRegs[0] = c.n;
    m.cpu.fpRegs[1] = c.m;
    m.cpu.cpsr = 0xF0000010;
    m.Run({c.instruction});
    EXPECT_EQ(m.cpu.cpsr, c.flags | 0x10) << std::hex << c.instruction;
  }
}

TEST(ARMFPA, StoreLayouts) {
  Machine m;
  m.cpu.fpRegs[0] = 1.0L;
  m.Run({0xED818100, 0xE2811008, 0xEDC10100, 0xE281100C, 0xED810100});  // stfd; add 8; stfe; add 12; stfs
  EXPECT_EQ(m.memory.Word(kData), 0x3FF00000u);
  EXPECT_EQ(m.memory.Word(kData + 4), 0u);
  EXPECT_EQ(m.memory.Word(kData + 8), 0x00003FFFu);
  EXPECT_EQ(m.memory.Word(kData + 12), 0x80000000u);
  EXPECT_EQ(m.memory.Word(kData + 16), 0u);
  EXPECT_EQ(m.memory.Word(kData + 20), 0x3F800000u);
}

TEST(ARMFPA, ExtendedLayoutOfSpecialValues) {
  const struct {
    ARMFloat value;
    uint32_t words[3];
  } cases[] = {
      {-0.0L, {0x80000000, 0, 0}},
      {INFINITY, {0x7FFF, 0, 0}},
      {-INFINITY, {0x80007FFF, 0, 0}},
      {NAN, {0x7FFF, 0xC0000000, 0}},
      {-NAN, {0x80007FFF, 0xC0000000, 0}},
      {-3.0L, {0x80004000, 0xC0000000, 0}},
      {0.1L,
       {0x3FFB, 0xCCCCCCCC, static_cast<uint32_t>(std::ldexp(0.1L, 67) - std::ldexp(0xCCCCCCCCp0L, 32))}}};
  for (const auto& c : cases) {
    unsigned int words[3];
    TARMCPU::ToExtended(c.value, words);
    EXPECT_EQ(words[0], c.words[0]) << static_cast<double>(c.value);
    EXPECT_EQ(words[1], c.words[1]) << static_cast<double>(c.value);
    if (!std::isnan(c.value)) {
      EXPECT_EQ(words[2], c.words[2]) << static_cast<double>(c.value);
    }
    const ARMFloat back = TARMCPU::FromExtended(words);
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(back));
    } else {
      EXPECT_EQ(back, c.value);
      EXPECT_EQ(std::signbit(back), std::signbit(c.value));
    }
  }
  const unsigned int nanWithLowBit[3] = {0x7FFF, 0x80000000, 1};
  EXPECT_TRUE(std::isnan(TARMCPU::FromExtended(nanWithLowBit)));
  const unsigned int infinityWithIntegerBit[3] = {0x7FFF, 0x80000000, 0};
  EXPECT_TRUE(std::isinf(TARMCPU::FromExtended(infinityWithIntegerBit)));
}

// Below the smallest normal exponent the writer shifts the mantissa and stores exponent 0, which means
// mantissa × 2^-16445 in both directions: STFE then LDFE gives the value back.
TEST(ARMFPA, ExtendedValuesBelowTheNormalRangeRoundTrip) {
  if constexpr (LDBL_MANT_DIG != 64) GTEST_SKIP() << "long double is no 80-bit extended on this host";
  const ARMFloat tiny = std::ldexp(1.0L, -16440);
  unsigned int words[3];
  TARMCPU::ToExtended(tiny, words);
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[1], 0u);
  EXPECT_EQ(words[2], 32u);  // 2^5 × 2^-16445
  const unsigned int smallest[3] = {0x80000000, 0, 1};
  EXPECT_EQ(TARMCPU::FromExtended(smallest), -std::ldexp(1.0L, -16445));
  for (ARMFloat value : {tiny, std::ldexp(0.75L, -16382), std::ldexp(1.0L, -16445), std::ldexp(1.0L, -16382),
                         -std::ldexp(3.0L, -16400)}) {
    Machine m;
    m.cpu.fpRegs[0] = value;
    m.Run({0xEDC10100, 0xEDD12100});  // stfe f0, [r1]; ldfe f2, [r1]
    EXPECT_EQ(m.cpu.fpRegs[2], value);
  }
}

TEST(ARMFPA, LoadsReadEveryWordBeforeChangingTheRegister) {
  Machine m;
  m.cpu.fpRegs[0] = 5.0L;
  m.cpu.regs[1] = kData + 0x1000 - 8;
  EXPECT_EQ(m.Run({0xEDD10100}), kARMStopDataAbort);  // ldfe f0, [r1]
  EXPECT_EQ(m.cpu.faultAddress, kData + 0x1000);
  EXPECT_EQ(m.cpu.faultPC, kCode);
  EXPECT_EQ(m.cpu.fpRegs[0], 5.0L);
}

TEST(ARMFPA, SFMWrapsFromF7ToF0AndLFMLoadsOneRegisterAtATime) {
  Machine m;
  m.cpu.fpRegs[6] = 6.0L;
  m.cpu.fpRegs[7] = 7.0L;
  m.cpu.fpRegs[0] = 0.5L;
  m.Run({0xEDC1E200});  // sfm f6, 3, [r1]
  unsigned int words[3];
  const ARMFloat expected[3] = {6.0L, 7.0L, 0.5L};
  for (int i = 0; i < 3; i++) {
    for (int w = 0; w < 3; w++)
      words[w] = m.memory.Word(kData + 12 * i + 4 * w);
    EXPECT_EQ(TARMCPU::FromExtended(words), expected[i]);
  }
  // lfm f7, 4, [r1]! over the three stored registers and one past the data: f7, f0, f1 are loaded, f2
  // fails, and there is no write-back.
  Machine n;
  n.memory.PutWords(kData + 0x1000 - 36,
                    {0x4000, 0x80000000, 0, 0x3FFF, 0x80000000, 0, 0x4000, 0xC0000000, 0});
  n.cpu.regs[1] = kData + 0x1000 - 36;
  n.cpu.fpRegs[2] = 9.0L;
  EXPECT_EQ(n.Run({0xEDB17200}), kARMStopDataAbort);
  EXPECT_EQ(n.cpu.fpRegs[7], 2.0L);
  EXPECT_EQ(n.cpu.fpRegs[0], 1.0L);
  EXPECT_EQ(n.cpu.fpRegs[1], 3.0L);
  EXPECT_EQ(n.cpu.fpRegs[2], 9.0L);
  EXPECT_EQ(n.cpu.regs[1], kData + 0x1000 - 36);
  EXPECT_EQ(n.cpu.faultAddress, kData + 0x1000);
}

TEST(ARMFPA, TransfersWithWriteBack) {
  Machine m;
  m.cpu.fpRegs[0] = 2.0L;
  m.cpu.regs[1] = kData + 24;
  m.Run({0xED610103, 0xECF12103});  // stfe f0, [r1, #-12]!; ldfe f2, [r1], #12
  EXPECT_EQ(m.cpu.regs[1], kData + 24);
  EXPECT_EQ(m.cpu.fpRegs[2], 2.0L);
  EXPECT_EQ(m.memory.Word(kData + 12), 0x4000u);
}

TEST(ARMFPA, TheEightConstants) {
  const ARMFloat constants[8] = {0, 1, 2, 3, 4, 5, 0.5L, 10};
  for (uint32_t k = 0; k < 8; k++) {
    Machine m;
    m.Run({0xEE089108 | k});  // mvfe f1, #constant k
    EXPECT_EQ(m.cpu.fpRegs[1], constants[k]);
  }
}

TEST(ARMFPA, PrecisionAndRoundingModeOfEachOperation) {
  Machine m;
  m.cpu.fpRegs[0] = 1.0L;
  m.cpu.fpRegs[1] = 3.0L;
  const int hostMode = std::fegetround();
  std::fesetround(FE_UPWARD);  // the caller's mode does not reach the operations, and comes back
  EXPECT_EQ(m.Run({0xEE482101}), kARMStopReturned);  // dvfe f2, f0, f1: to nearest
  const ARMFloat nearest = m.cpu.fpRegs[2];
  m.Run({0xEE482141});  // dvfem f2, f0, f1: toward minus infinity
  const ARMFloat down = m.cpu.fpRegs[2];
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  std::fesetround(hostMode);
  EXPECT_EQ(nearest, 1.0L / 3.0L);
  EXPECT_LT(down, nearest);
  m.Run({0xEE402101});  // dvfs f2, f0, f1
  EXPECT_EQ(m.cpu.fpRegs[2], static_cast<ARMFloat>(1.0f / 3.0f));
  m.Run({0xEE402181});  // dvfd f2, f0, f1
  EXPECT_EQ(m.cpu.fpRegs[2], static_cast<ARMFloat>(1.0 / 3.0));
}

TEST(ARMFPA, FLTRoundsToItsPrecision) {
  Machine m;
  m.cpu.regs[1] = 16777217;  // 2^24 + 1
  EXPECT_EQ(m.Run({0xEE001110, 0xEE011170, 0xEE0B1110, 0xEE041190}),
            kARMStopReturned);  // flts f0; fltsz f1; flte f3; fltd f4, r1
  EXPECT_EQ(m.cpu.fpRegs[0], 16777216.0L);
  EXPECT_EQ(m.cpu.fpRegs[1], 16777216.0L);
  EXPECT_EQ(m.cpu.fpRegs[3], 16777217.0L);
  EXPECT_EQ(m.cpu.fpRegs[4], 16777217.0L);
  m.cpu.regs[1] = 0x80000000;
  m.Run({0xEE081110});
  EXPECT_EQ(m.cpu.fpRegs[0], -2147483648.0L);
}

TEST(ARMFPA, StatusAndControlRegisterTransfers) {
  Machine m;
  m.cpu.regs[0] = 0x12345678;
  m.cpu.regs[2] = 99;
  m.Run({0xEE200110, 0xEE301110, 0xEE400110, 0xEE502110});  // wfs r0; rfs r1; wfc r0; rfc r2
  EXPECT_EQ(m.cpu.fpsr, 0x12345678u);
  EXPECT_EQ(m.cpu.regs[1], 0x12345678u);
  EXPECT_EQ(m.cpu.regs[2], 0u);
}

// Every data operation on Fn = 0.75, Fm = 0.5 in extended precision, against the host's own functions.
TEST(ARMFPA, DyadicAndMonadicTables) {
  const ARMFloat n = 0.75L, fm = 0.5L;
  const ARMFloat dyadic[13] = {n + fm,
                               n * fm,
                               n - fm,
                               fm - n,
                               n / fm,
                               fm / n,
                               std::pow(n, fm),
                               std::pow(fm, n),
                               std::remainder(n, fm),
                               static_cast<float>(n * fm),
                               static_cast<float>(n / fm),
                               static_cast<float>(fm / n),
                               std::atan2(fm, n)};
  for (uint32_t op = 0; op < 13; op++) {
    Machine m;
    m.cpu.fpRegs[0] = n;
    m.cpu.fpRegs[1] = fm;
    EXPECT_EQ(m.Run({0xEE082101 | op << 20}), kARMStopReturned);  // <op>e f2, f0, f1
    EXPECT_EQ(m.cpu.fpRegs[2], dyadic[op]) << "dyadic " << op;
  }
  const ARMFloat x = 0.5L;
  const ARMFloat monadic[16] = {x,
                                -x,
                                std::fabs(x),
                                std::nearbyint(x),
                                std::sqrt(x),
                                std::log10(x),
                                std::log(x),
                                std::exp(x),
                                std::sin(x),
                                std::cos(x),
                                std::tan(x),
                                std::asin(x),
                                std::acos(x),
                                std::atan(x),
                                std::nearbyint(x),
                                x};
  for (uint32_t op = 0; op < 16; op++) {
    Machine m;
    m.cpu.fpRegs[0] = x;
    EXPECT_EQ(m.Run({0xEE08A100 | op << 20}), kARMStopReturned);  // <op>e f2, f0
    EXPECT_EQ(m.cpu.fpRegs[2], monadic[op]) << "monadic " << op;
  }
}

TEST(ARMFPA, RoundingToIntegralRaisesNothingAndNoOperationLeavesAFlag) {
  Machine m;
  m.cpu.fpRegs[0] = 2.5L;
  m.cpu.fpRegs[1] = 0;
  std::feclearexcept(FE_ALL_EXCEPT);
  m.Run({0xEE38A100, 0xEE38B140, 0xEE484101});  // rnde f2, f0; rndem f3, f0; dvfe f4, f0, f1
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
  EXPECT_EQ(m.cpu.fpRegs[2], 2.0L);
  EXPECT_EQ(m.cpu.fpRegs[3], 2.0L);
  EXPECT_TRUE(std::isinf(m.cpu.fpRegs[4]));
}

TEST(ARMFPA, TransfersLeaveNoFlag) {
  Machine m;
  m.cpu.fpRegs[0] = 1e300L;                    // too large for a single
  m.cpu.fpRegs[1] = 0.1L;                      // inexact as a single
  m.memory.PutWords(kData + 8, {0x7F800001});  // a signalling NaN
  std::feclearexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(m.Run({0xED810100, 0xED811101, 0xED912102}), kARMStopReturned);  // stfs f0; stfs f1; ldfs f2
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
  EXPECT_TRUE(std::isnan(m.cpu.fpRegs[2]));
}

TEST(ARMFPA, TraceLines) {
  Machine m;
  m.cpu.fpRegs[0] = 1.0L;
  m.cpu.fpRegs[3] = -2.5L;
  const bool was = TARMCPU::TraceFPA();
  TARMCPU::SetTraceFPA(true);
  testing::internal::CaptureStderr();
  m.Run({0xEE08110E, 0xEE100173});  // adfe f1, f0, #0.5; fixz r0, f3
  const std::string trace = testing::internal::GetCapturedStderr();
  TARMCPU::SetTraceFPA(was);
  EXPECT_EQ(trace,
            "[fpa] 00001000 cpdo ee08110e n 1 m 0.5 -> f1 1.5\n"
            "[fpa] 00001004 fix -2.5 -> -2\n");
}

}  // namespace arm_fpa_test
