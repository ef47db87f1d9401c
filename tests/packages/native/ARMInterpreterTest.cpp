// The ARM interpreter's edge cases, each a few instructions (assembled with the cross assembler; the
// words are kept here with their source) run on a plain test memory, and its stop codes.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "packages/native/ARMCPU.h"
#include "tests/packages/native/ARMTestMemory.h"

namespace arm_interpreter_test {

constexpr uint32_t kCode = 0x1000;
constexpr uint32_t kData = 0x8000;

// Code at kCode, data at kData; a run goes until r15 passes the last instruction.
struct Machine {
  ARMTestMemory memory;
  TARMCPU cpu{&memory};
  Machine() {
    memory.Map(kCode, 0x1000);
    memory.Map(kData, 0x1000);
  }
  int Run(const std::vector<uint32_t>& code) {
    memory.PutWords(kCode, code);
    cpu.regs[15] = kCode;
    return cpu.Run(kCode + 4 * static_cast<uint32_t>(code.size()), 1000);
  }
};

struct EdgeCase {
  const char* name;
  std::vector<uint32_t> code;
  std::function<void(Machine&)> setup;
  std::function<void(Machine&)> check;
  int stop = kARMStopReturned;
};

const EdgeCase kIntegerCases[] = {
    {"MOVS pc, lr moves lr and leaves the flags",
     {0xE1B0F00E},  // movs pc, lr
     [](Machine& m) {
       m.cpu.regs[14] = kCode + 4;
       m.cpu.cpsr = 0xA0000010;
     },
     [](Machine& m) {
       EXPECT_EQ(m.cpu.regs[15], kCode + 4);
       EXPECT_EQ(m.cpu.cpsr, 0xA0000010u);
     }},
    {"ADDS pc leaves the flags and the next fetch is the result unmasked",
     {0xE290F000},  // adds pc, r0, #0
     [](Machine& m) {
       m.cpu.regs[0] = kCode + 6;
       m.cpu.cpsr = 0x50000010;
     },
     [](Machine& m) {
       EXPECT_EQ(m.cpu.regs[15], kCode + 6);
       EXPECT_EQ(m.cpu.cpsr, 0x50000010u);
       EXPECT_EQ(m.cpu.faultAddress, kCode + 6);
     },
     kARMStopPrefetchAbort},
    {"LDR of an unaligned address rotates the aligned word",
     {0xE5910000},  // ldr r0, [r1]
     [](Machine& m) {
       m.memory.PutWords(kData, {0x11223344});
       m.cpu.regs[1] = kData + 2;
     },
     [](Machine& m) { EXPECT_EQ(m.cpu.regs[0], 0x33441122u); }},
    {"LDMIA r0!, {r0, r1}: the loaded r0 wins over write-back",
     {0xE8B00003},  // ldmia r0!, {r0, r1}
     [](Machine& m) {
       m.memory.PutWords(kData, {0xAAAA0000, 0xBBBB0000});
       m.cpu.regs[0] = kData;
     },
     [](Machine& m) {
       EXPECT_EQ(m.cpu.regs[0], 0xAAAA0000u);
       EXPECT_EQ(m.cpu.regs[1], 0xBBBB0000u);
     }},
    {"STMIA r1!, {r1, r2} stores the old base",
     {0xE8A10006},  // stmia r1!, {r1, r2}
     [](Machine& m) {
       m.cpu.regs[1] = kData;
       m.cpu.regs[2] = 0x22;
     },
     [](Machine& m) {
       EXPECT_EQ(m.memory.Word(kData), kData);
       EXPECT_EQ(m.memory.Word(kData + 4), 0x22u);
       EXPECT_EQ(m.cpu.regs[1], kData + 8);
     }},
    {"STMIA r2!, {r1, r2} stores the final base for r2",
     {0xE8A20006},  // stmia r2!, {r1, r2}
     [](Machine& m) {
       m.cpu.regs[1] = 0x11;
       m.cpu.regs[2] = kData;
     },
     [](Machine& m) {
       EXPECT_EQ(m.memory.Word(kData), 0x11u);
       EXPECT_EQ(m.memory.Word(kData + 4), kData + 8);
     }},
    {"LSR #0 is LSR #32: 0 with the carry from bit 31",
     {0xE1B00001 | 0x20},  // movs r0, r1, lsr #32 (encoded as lsr #0)
     [](Machine& m) { m.cpu.regs[1] = 0x80000001; },
     [](Machine& m) {
       EXPECT_EQ(m.cpu.regs[0], 0u);
       EXPECT_EQ(m.cpu.cpsr & 0xF0000000, kARMFlagZ | kARMFlagC);
     }},
    {"ROR #0 is RRX",
     {0xE1B00061},  // movs r0, r1, rrx
     [](Machine& m) {
       m.cpu.regs[1] = 0x00000003;
       m.cpu.cpsr = kARMFlagC | 0x10;
     },
     [](Machine& m) {
       EXPECT_EQ(m.cpu.regs[0], 0x80000001u);
       EXPECT_EQ(m.cpu.cpsr & 0xF0000000, kARMFlagN | kARMFlagC);
     }},
    {"a register LSL by 32 gives 0 with the carry from bit 0",
     {0xE1B00211},  // movs r0, r1, lsl r2
     [](Machine& m) {
       m.cpu.regs[1] = 0x00000001;
       m.cpu.regs[2] = 32;
     },
     [](Machine& m) {
       EXPECT_EQ(m.cpu.regs[0], 0u);
       EXPECT_EQ(m.cpu.cpsr & 0xF0000000, kARMFlagZ | kARMFlagC);
     }},
    {"a register LSR by 32 gives 0 with the carry from bit 31",
     {0xE1B00231},  // movs r0, r1, lsr r2
     [](Machine& m) {
       m.cpu.regs[1] = 0x80000000;
       m.cpu.regs[2] = 32;
     },
     [](Machine& m) {
       EXPECT_EQ(m.cpu.regs[0], 0u);
       EXPECT_EQ(m.cpu.cpsr & 0xF0000000, kARMFlagZ | kARMFlagC);
     }},
    {"register LSL and LSR by 33 give 0 with no carry",
     {0xE1B00211, 0xE1B03231},  // movs r0, r1, lsl r2; movs r3, r1, lsr r2
     [](Machine& m) {
       m.cpu.regs[1] = 0xFFFFFFFF;
       m.cpu.regs[2] = 33;
       m.cpu.cpsr = kARMFlagC;
     },
     [](Machine& m) {
       EXPECT_EQ(m.cpu.regs[0], 0u);
       EXPECT_EQ(m.cpu.regs[3], 0u);
       EXPECT_EQ(m.cpu.cpsr & 0xF0000000, kARMFlagZ);
     }},
    {"a register ASR by 40 repeats bit 31; ROR by 64 keeps the value with the carry from bit 31",
     {0xE1B00251, 0xE1B03471},  // movs r0, r1, asr r2; movs r3, r1, ror r4
     [](Machine& m) {
       m.cpu.regs[1] = 0x80000001;
       m.cpu.regs[2] = 40;
       m.cpu.regs[4] = 64;
     },
     [](Machine& m) {
       EXPECT_EQ(m.cpu.regs[0], 0xFFFFFFFFu);
       EXPECT_EQ(m.cpu.regs[3], 0x80000001u);
       EXPECT_EQ(m.cpu.cpsr & 0xF0000000, kARMFlagN | kARMFlagC);
     }},
    {"a register shift uses only the low byte of Rs, and 0 keeps the carry",
     {0xE1B00211},  // movs r0, r1, lsl r2
     [](Machine& m) {
       m.cpu.regs[1] = 5;
       m.cpu.regs[2] = 0x100;
       m.cpu.cpsr = kARMFlagC;
     },
     [](Machine& m) {
       EXPECT_EQ(m.cpu.regs[0], 5u);
       EXPECT_EQ(m.cpu.cpsr & 0xF0000000, kARMFlagC);
     }},
    {"the PC as an operand reads +8, or +12 with a register shift",
     {0xE08F0001, 0xE08F3211},  // add r0, pc, r1; add r3, pc, r1, lsl r2
     [](Machine& m) {
       m.cpu.regs[1] = 0;
       m.cpu.regs[2] = 0;
     },
     [](Machine& m) {
       EXPECT_EQ(m.cpu.regs[0], kCode + 8);
       EXPECT_EQ(m.cpu.regs[3], kCode + 4 + 12);
     }},
    {"STR and STM of r15 store +12; STRH of r15 stores the low half of +8",
     {0xE581F000, 0xE1C1F0BC, 0xE9818001},  // str pc, [r1]; strh pc, [r1, #12]; stmib r1, {r0, pc}
     [](Machine& m) { m.cpu.regs[1] = kData; },
     [](Machine& m) {
       EXPECT_EQ(m.memory.Word(kData), kCode + 12);
       EXPECT_EQ(m.memory.Word(kData + 12) >> 16, (kCode + 4 + 8) & 0xFFFF);
       EXPECT_EQ(m.memory.Word(kData + 8), kCode + 8 + 12);
     }},
    {"LDR into r15 clears bits 1-0",
     {0xE591F000},  // ldr pc, [r1]
     [](Machine& m) {
       m.memory.PutWords(kData, {kCode + 7});
       m.cpu.regs[1] = kData;
     },
     [](Machine& m) { EXPECT_EQ(m.cpu.regs[15], kCode + 4); }},
    {"LDRH into r15 is not masked",
     {0xE1D1F0B0},  // ldrh pc, [r1]
     [](Machine& m) {
       m.memory.PutWords(kData, {(kCode + 6) << 16});
       m.cpu.regs[1] = kData;
     },
     [](Machine& m) { EXPECT_EQ(m.cpu.faultAddress, kCode + 6); },
     kARMStopPrefetchAbort},
    {"BX falls in the status group and does nothing",
     {0xE12FFF10},  // bx r0
     [](Machine& m) { m.cpu.regs[0] = 0x4000; },
     [](Machine& m) { EXPECT_EQ(m.cpu.regs[0], 0x4000u); }},
    {"MSR sets the flags only; MRS reads the cpsr",
     {0xE328F205, 0xE10F4000},  // msr cpsr_f, #0x50000000; mrs r4, cpsr
     nullptr,
     [](Machine& m) { EXPECT_EQ(m.cpu.regs[4], 0x50000010u); }},
    {"SWP rotates an unaligned old word; SWPB swaps a byte",
     {0xE1020091, 0xE1425093},  // swp r0, r1, [r2]; swpb r5, r3, [r2]
     [](Machine& m) {
       m.memory.PutWords(kData, {0x11223344});
       m.cpu.regs[1] = 0xAABBCCDD;
       m.cpu.regs[2] = kData + 1;
       m.cpu.regs[3] = 0x99;
     },
     [](Machine& m) {
       EXPECT_EQ(m.cpu.regs[0], 0x44112233u);
       EXPECT_EQ(m.cpu.regs[5], 0xBBu);
       EXPECT_EQ(m.memory.Word(kData), 0xAA99CCDDu);
     }},
    {"UMULLS and SMLALS: 64-bit results, N from bit 63, Z from all 64 bits",
     {0xE0910392, 0xE0F54796},  // umulls r0, r1, r2, r3; smlals r4, r5, r6, r7
     [](Machine& m) {
       m.cpu.regs[2] = 0xFFFFFFFF;
       m.cpu.regs[3] = 0xFFFFFFFF;
       m.cpu.regs[4] = 1;
       m.cpu.regs[5] = 0;
       m.cpu.regs[6] = 0xFFFFFFFF;  // -1
       m.cpu.regs[7] = 1;
     },
     [](Machine& m) {
       EXPECT_EQ(m.cpu.regs[0], 1u);
       EXPECT_EQ(m.cpu.regs[1], 0xFFFFFFFEu);
       EXPECT_EQ(m.cpu.regs[4], 0u);
       EXPECT_EQ(m.cpu.regs[5], 0u);
       EXPECT_EQ(m.cpu.cpsr & 0xF0000000, kARMFlagZ);
     }},
    {"LDRSB with write-back and LDRSH sign-extend",
     {0xE17100D1, 0xE1D120F2},  // ldrsb r0, [r1, #-1]!; ldrsh r2, [r1, #2]
     [](Machine& m) {
       m.memory.PutWords(kData, {0x00808000, 0x00000000});
       m.cpu.regs[1] = kData + 3;
     },
     [](Machine& m) {
       EXPECT_EQ(m.cpu.regs[0], 0xFFFFFF80u);
       EXPECT_EQ(m.cpu.regs[1], kData + 2);
       EXPECT_EQ(m.cpu.regs[2], 0x00000000u);
     }},
    {"a post-indexed load into its own base: the loaded value wins",
     {0xE4110004},  // ldr r0... with Rd = Rn: ldr r1, [r1], #-4 encoded below
     [](Machine& m) {
       m.memory.PutWords(kCode, {0xE4111004});  // ldr r1, [r1], #-4
       m.memory.PutWords(kData, {0x12345678});
       m.cpu.regs[1] = kData;
     },
     [](Machine& m) { EXPECT_EQ(m.cpu.regs[1], 0x12345678u); }},
    {"BL links the next instruction and branches to +8 plus the offset",
     {0xEB000000, 0, 0xE1A00000},  // bl .+8; (skipped); mov r0, r0
     [](Machine& m) { m.memory.PutWords(kCode + 4, {0xFFFFFFFF}); },
     [](Machine& m) { EXPECT_EQ(m.cpu.regs[14], kCode + 4); }},
    {"condition 15 skips the instruction and still counts it",
     {0xF3A00001},  // mov r0, #1 under condition 15
     [](Machine& m) { m.cpu.regs[0] = 7; },
     [](Machine& m) {
       EXPECT_EQ(m.cpu.regs[0], 7u);
       EXPECT_EQ(m.cpu.instructionCount, 1u);
     }},
};

class ARMEdgeCase : public testing::TestWithParam<EdgeCase> {};

TEST_P(ARMEdgeCase, Runs) {
  const EdgeCase& c = GetParam();
  Machine m;
  m.memory.PutWords(kCode, c.code);
  if (c.setup) c.setup(m);
  m.cpu.regs[15] = kCode;
  EXPECT_EQ(m.cpu.Run(kCode + 4 * static_cast<uint32_t>(c.code.size()), 1000), c.stop) << c.name;
  c.check(m);
}

INSTANTIATE_TEST_SUITE_P(Integer, ARMEdgeCase, testing::ValuesIn(kIntegerCases),
                         [](const testing::TestParamInfo<EdgeCase>& info) {
                           return std::to_string(info.index);
                         });

// The stop codes.

TEST(ARMStops, FailingLDMWordChangesNoRegisterAndStopsAtTheInstruction) {
  Machine m;
  m.cpu.regs[0] = kData + 0x1000 - 8;  // the third word lies past the mapped data
  m.cpu.regs[1] = 1, m.cpu.regs[2] = 2, m.cpu.regs[3] = 3;
  m.memory.PutWords(kCode, {0xE1A00000, 0xE8B0000E});  // mov r0, r0; ldmia r0!, {r1, r2, r3}
  m.cpu.regs[15] = kCode;
  EXPECT_EQ(m.cpu.Run(0, 100), kARMStopDataAbort);
  EXPECT_EQ(m.cpu.faultAddress, kData + 0x1000);
  EXPECT_EQ(m.cpu.faultPC, kCode + 4);
  EXPECT_EQ(m.cpu.regs[15], kCode + 4);
  EXPECT_EQ(m.cpu.regs[0], kData + 0x1000 - 8);
  EXPECT_EQ(m.cpu.regs[1], 1u);
  EXPECT_EQ(m.cpu.regs[2], 2u);
}

TEST(ARMStops, FailingStoreIsADataAbortAtTheUnmaskedAddressAndRetries) {
  Machine m;
  m.memory.regions[0].writable = false;
  m.cpu.regs[1] = kCode + 2;
  m.memory.PutWords(kCode, {0xE5A10004});  // str r0, [r1, #4]!
  m.cpu.regs[15] = kCode;
  EXPECT_EQ(m.cpu.Step(), kARMStopDataAbort);
  EXPECT_EQ(m.cpu.faultAddress, kCode + 6);
  EXPECT_EQ(m.cpu.regs[1], kCode + 2);  // no write-back
  EXPECT_EQ(m.cpu.regs[15], kCode);
  m.memory.regions[0].writable = true;
  EXPECT_EQ(m.cpu.Step(), kARMGoOn);
  EXPECT_EQ(m.cpu.regs[1], kCode + 6);
}

TEST(ARMStops, PrefetchAborts) {
  for (uint32_t pc : {kCode + 2, 0x40000000u}) {
    Machine m;
    m.cpu.regs[15] = pc;
    EXPECT_EQ(m.cpu.Step(), kARMStopPrefetchAbort);
    EXPECT_EQ(m.cpu.faultAddress, pc);
    EXPECT_EQ(m.cpu.faultPC, pc);
    EXPECT_EQ(m.cpu.instructionCount, 0u);
  }
}

TEST(ARMStops, UndefinedEncodings) {
  const uint32_t words[] = {
      0xE7910312,  // ldr r0, [r1, r2, lsl r3]: no register-shifted offsets in transfers
      0xE1C100D0,  // a halfword store that is no STRH
      0xEDD18100,  // ldfp f0, [r1]: packed decimal
      0xED910300,  // ldc p3: no coprocessor 3
      0xEE600110,  // FPA register transfer opcode 6
      0xEED82101,  // FPA dyadic opcode 13
      0xEE100210,  // a register transfer to coprocessor 2
  };
  for (uint32_t word : words) {
    Machine m;
    m.cpu.regs[1] = kData;
    m.memory.PutWords(kCode, {0xE1A00000, word});
    m.cpu.regs[15] = kCode;
    EXPECT_EQ(m.cpu.Run(0, 100), kARMStopUndefined) << std::hex << word;
    EXPECT_EQ(m.cpu.faultAddress, word);
    EXPECT_EQ(m.cpu.faultPC, kCode + 4);
    EXPECT_EQ(m.cpu.regs[15], kCode + 4);
  }
}

TEST(ARMStops, SWIRefusedByTheBaseMemoryLeavesR15AfterIt) {
  Machine m;
  m.memory.linuxCalls = false;
  m.memory.PutWords(kCode, {0xEF123456});  // swi 0x123456
  m.cpu.regs[15] = kCode;
  EXPECT_EQ(m.cpu.Step(), kARMStopRefused);
  EXPECT_EQ(m.cpu.regs[15], kCode + 4);
  unsigned int comment = 0;
  m.memory.swiHandler = [&](TARMCPU*, unsigned int c) {
    comment = c;
    return true;
  };
  m.cpu.regs[15] = kCode;
  EXPECT_EQ(m.cpu.Step(), kARMGoOn);
  EXPECT_EQ(comment, 0x123456u);
}

TEST(ARMStops, TrapsAreCheckedBeforeTheFetchAndCounted) {
  Machine m;
  const uint32_t trap = 0x00F00000;  // not mapped: a trap needs no memory
  m.memory.traps.insert(trap);
  int calls = 0;
  m.memory.trapHandler = [&](TARMCPU* cpu, unsigned int address) {
    EXPECT_EQ(address, trap);
    EXPECT_EQ(cpu->currentPC, trap);
    cpu->regs[0] = 42;
    cpu->regs[15] = cpu->regs[14];
    return ++calls == 1;
  };
  // A call of the trap address returns through lr without any fetch.
  EXPECT_EQ(m.cpu.Call(trap, 0x2000, 100), kARMStopReturned);
  EXPECT_EQ(m.cpu.regs[0], 42u);
  EXPECT_EQ(m.cpu.regs[15], 0x2000u);
  EXPECT_EQ(m.cpu.instructionCount, 1u);
  m.cpu.regs[15] = trap;
  EXPECT_EQ(m.cpu.Step(), kARMStopRefused);  // the handler answers false the second time
  EXPECT_EQ(m.cpu.instructionCount, 2u);
}

TEST(ARMStops, LimitAndItsWrap) {
  Machine m;
  m.memory.PutWords(kCode, {0xEAFFFFFE});  // b .
  m.cpu.regs[15] = kCode;
  EXPECT_EQ(m.cpu.Run(0, 10), kARMStopLimit);
  EXPECT_EQ(m.cpu.instructionCount, 10u);
  EXPECT_EQ(m.cpu.Run(0, 5), kARMStopLimit);
  EXPECT_EQ(m.cpu.instructionCount, 15u);
  // A limit that carries the count past 2^64 is no limit: the run goes on until the trap below stops it.
  m.cpu.instructionCount = UINT64_MAX - 3;
  m.memory.traps.insert(kCode);
  EXPECT_EQ(m.cpu.Run(0, 4), kARMStopRefused);
  m.memory.traps.clear();
  m.cpu.instructionCount = UINT64_MAX - 10;
  int steps = 0;
  m.memory.traps.insert(kCode);
  m.memory.trapHandler = [&](TARMCPU* cpu, unsigned int) {
    cpu->regs[15] = kCode + 4;
    return ++steps < 1000;
  };
  m.memory.PutWords(kCode + 4, {0xEAFFFFFD});  // b kCode
  EXPECT_EQ(m.cpu.Run(0, 20), kARMStopRefused);
  EXPECT_EQ(steps, 1000);
}

TEST(ARMStops, RunAtTheStopAddressReturnsAtOnce) {
  Machine m;
  m.cpu.regs[15] = 0x1234;
  EXPECT_EQ(m.cpu.Run(0x1234, 0), kARMStopReturned);
  EXPECT_EQ(m.cpu.instructionCount, 0u);
}

TEST(ARMStops, ResetState) {
  Machine m;
  m.cpu.regs[3] = 9;
  m.cpu.fpRegs[2] = 1;
  m.cpu.fpsr = 0;
  m.cpu.Reset();
  EXPECT_EQ(m.cpu.regs[3], 0u);
  EXPECT_EQ(m.cpu.cpsr, 0x10u);
  EXPECT_EQ(m.cpu.fpsr, 0x01000000u);
  EXPECT_EQ(m.cpu.fpRegs[2], 0);
  EXPECT_EQ(m.cpu.Reg(15), 8u);
}

}  // namespace arm_interpreter_test
