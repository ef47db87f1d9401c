// Decoded pages stay true to memory: code stored over instructions that already ran decoded (by the
// processor's own stores of every width, by a trap's host code, by the host between runs) runs as
// stored, and each program gives the same registers with the block cache on and off. The words are
// kept here with their source, assembled with the cross assembler.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "packages/native/ARMCPU.h"
#include "tests/packages/native/ARMTestMemory.h"

namespace arm_decoded_code_test {

constexpr uint32_t kCode = 0x1000;
constexpr uint32_t kTrap = 0x00F00000;  // not mapped: a trap needs no memory

// Code and data at kCode (two pages).
struct Machine {
  ARMTestMemory memory;
  TARMCPU cpu{&memory};
  explicit Machine(bool blockCache) {
    memory.Map(kCode, 0x2000);
    cpu.blockCache = blockCache;
  }
  int Run(const std::vector<uint32_t>& code) {
    memory.PutWords(kCode, code);
    cpu.regs[15] = kCode;
    return cpu.Run(kCode + 4 * static_cast<uint32_t>(code.size()), 1000);
  }
};

struct StoreCase {
  const char* name;
  uint32_t store;  // the store at kCode + 8, from r2 to the address in r3
  uint32_t r2;
  uint32_t r3;
};

// The loop runs twice: "add r1, r1, #1" at kCode + 4 runs decoded, the store makes it
// "add r1, r1, #16", and the second pass must add 16.
const StoreCase kStoreCases[] = {
    {"STR of the whole word", 0xE5832000 /* str r2, [r3] */, 0xE2811010, kCode + 4},
    {"STRB of the immediate's byte", 0xE5C32000 /* strb r2, [r3] */, 0x10, kCode + 7},
    {"STRH of the low half", 0xE1C320B0 /* strh r2, [r3] */, 0x1010, kCode + 6},
    {"STMIA of one register", 0xE8830004 /* stmia r3, {r2} */, 0xE2811010, kCode + 4},
    {"SWP of the word", 0xE1035092 /* swp r5, r2, [r3] */, 0xE2811010, kCode + 4},
};

class ARMStoreOverCode : public testing::TestWithParam<StoreCase> {};

TEST_P(ARMStoreOverCode, ChangesTheInstructionBeforeItRunsAgain) {
  const StoreCase& c = GetParam();
  for (bool blockCache : {true, false}) {
    Machine m(blockCache);
    m.cpu.regs[2] = c.r2;
    m.cpu.regs[3] = c.r3;
    m.cpu.regs[4] = 2;
    EXPECT_EQ(m.Run({
                  0xE1A00000,  // mov r0, r0
                  0xE2811001,  // add r1, r1, #1
                  c.store,
                  0xE2544001,  // subs r4, r4, #1
                  0x1AFFFFFB,  // bne kCode + 4
              }),
              kARMStopReturned)
        << c.name;
    EXPECT_EQ(m.cpu.regs[1], 17u) << c.name << (blockCache ? " (decoded)" : " (stepped)");
    EXPECT_EQ(m.cpu.instructionCount, 9u) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, ARMStoreOverCode, testing::ValuesIn(kStoreCases),
                         [](const testing::TestParamInfo<StoreCase>& info) {
                           return std::to_string(info.index);
                         });

// The instruction right after a store is replaced while the sequence that holds both runs: it runs as
// stored, although the first run had decoded it.
TEST(ARMDecodedCode, AStoreIntoTheNextInstructionTakesEffectAtOnce) {
  for (bool blockCache : {true, false}) {
    Machine m(blockCache);
    const std::vector<uint32_t> code = {
        0xE5832000,  // str r2, [r3]
        0xE3A00001,  // mov r0, #1
    };
    m.cpu.regs[2] = 0xE3A00001;
    m.cpu.regs[3] = kCode + 4;
    EXPECT_EQ(m.Run(code), kARMStopReturned);
    EXPECT_EQ(m.cpu.regs[0], 1u);
    m.cpu.regs[2] = 0xE3A00002;  // mov r0, #2
    m.cpu.regs[15] = kCode;
    EXPECT_EQ(m.cpu.Run(kCode + 8, 1000), kARMStopReturned);
    EXPECT_EQ(m.cpu.regs[0], 2u) << (blockCache ? "decoded" : "stepped");
  }
}

// Code written into a page that took plain stores before it ran: once it has run, stores into it are
// seen like any other.
TEST(ARMDecodedCode, CodeWrittenIntoAFreshPageAndWrittenAgainRunsAsWritten) {
  for (bool blockCache : {true, false}) {
    Machine m(blockCache);
    m.cpu.regs[2] = 0xE3A00001;  // mov r0, #1
    m.cpu.regs[3] = kCode + 0x1000;
    m.cpu.regs[5] = 0xE1A0F00E;  // mov pc, lr
    m.cpu.regs[6] = 0xE3A00010;  // mov r0, #16
    EXPECT_EQ(m.Run({
                  0xE5832000,  // str r2, [r3]
                  0xE5835004,  // str r5, [r3, #4]
                  0xE1A0E00F,  // mov lr, pc
                  0xE1A0F003,  // mov pc, r3
                  0xE0811000,  // add r1, r1, r0
                  0xE5836000,  // str r6, [r3]
                  0xE1A0E00F,  // mov lr, pc
                  0xE1A0F003,  // mov pc, r3
                  0xE0811000,  // add r1, r1, r0
              }),
              kARMStopReturned);
    EXPECT_EQ(m.cpu.regs[1], 17u) << (blockCache ? "decoded" : "stepped");
  }
}

// A trap's host code rewrites an instruction that ran decoded before the trap.
TEST(ARMDecodedCode, CodeWrittenByATrapRunsAsWritten) {
  for (bool blockCache : {true, false}) {
    Machine m(blockCache);
    m.memory.traps.insert(kTrap);
    m.memory.trapHandler = [&](TARMCPU* cpu, unsigned int) {
      m.memory.PutWords(kCode + 4, {0xE3A00010});  // mov r0, #16
      cpu->regs[15] = cpu->regs[14];
      return true;
    };
    m.cpu.regs[7] = kTrap;
    EXPECT_EQ(m.Run({
                  0xE3A04002,  // mov r4, #2
                  0xE3A00001,  // mov r0, #1
                  0xE0811000,  // add r1, r1, r0
                  0xE1A0E00F,  // mov lr, pc
                  0xE1A0F007,  // mov pc, r7
                  0xE2544001,  // subs r4, r4, #1
                  0x1AFFFFF9,  // bne kCode + 4
              }),
              kARMStopReturned);
    EXPECT_EQ(m.cpu.regs[1], 17u) << (blockCache ? "decoded" : "stepped");
  }
}

// The host changes code between runs, on another processor and on the same one.
TEST(ARMDecodedCode, CodeWrittenByTheHostBetweenRunsRunsAsWritten) {
  ARMTestMemory memory;
  memory.Map(kCode, 0x1000);
  for (uint32_t value : {1u, 2u, 3u}) {
    memory.PutWords(kCode, {0xE3A00000 | value});  // mov r0, #value
    TARMCPU cpu(&memory);
    cpu.regs[15] = kCode;
    EXPECT_EQ(cpu.Run(kCode + 4, 10), kARMStopReturned);
    EXPECT_EQ(cpu.regs[0], value);
    memory.PutWords(kCode, {0xE3A00010 | value});  // mov r0, #16 + value
    cpu.regs[15] = kCode;
    EXPECT_EQ(cpu.Run(kCode + 4, 10), kARMStopReturned);
    EXPECT_EQ(cpu.regs[0], 16 + value);
  }
}

// A trap placed in a page that already ran decoded is taken before the fetch.
TEST(ARMDecodedCode, ATrapPlacedInADecodedPageIsTaken) {
  Machine m(true);
  const std::vector<uint32_t> code = {
      0xE3A00001,  // mov r0, #1
      0xE3A00002,  // mov r0, #2
  };
  EXPECT_EQ(m.Run(code), kARMStopReturned);
  EXPECT_EQ(m.cpu.regs[0], 2u);
  m.memory.traps.insert(kCode + 4);
  m.memory.trapHandler = [](TARMCPU* cpu, unsigned int) {
    cpu->regs[0] = 42;
    cpu->regs[15] = kCode + 8;
    return true;
  };
  m.cpu.regs[15] = kCode;
  EXPECT_EQ(m.cpu.Run(kCode + 8, 10), kARMStopReturned);
  EXPECT_EQ(m.cpu.regs[0], 42u);
}

// A software interrupt's handler sees the processor as a step leaves it: the count includes the
// interrupt, r15 is after it and currentPC at it.
TEST(ARMDecodedCode, ASoftwareInterruptSeesTheCountAndAddressesOfAStep) {
  for (bool blockCache : {true, false}) {
    Machine m(blockCache);
    m.memory.linuxCalls = false;
    uint64_t count = 0;
    unsigned int pc = 0, r15 = 0;
    m.memory.swiHandler = [&](TARMCPU* cpu, unsigned int) {
      count = cpu->instructionCount;
      pc = cpu->currentPC;
      r15 = cpu->regs[15];
      return true;
    };
    EXPECT_EQ(m.Run({
                  0xE1A00000,  // mov r0, r0
                  0xE1A00000,  // mov r0, r0
                  0xEF000042,  // swi 0x42
                  0xE3A00001,  // mov r0, #1
              }),
              kARMStopReturned);
    EXPECT_EQ(count, 3u) << (blockCache ? "decoded" : "stepped");
    EXPECT_EQ(pc, kCode + 8);
    EXPECT_EQ(r15, kCode + 12);
    EXPECT_EQ(m.cpu.regs[0], 1u);
    EXPECT_EQ(m.cpu.instructionCount, 4u);
  }
}

// A memory that lends no bytes runs the same code one instruction at a time, with the same results.
TEST(ARMDecodedCode, AMemoryThatLendsNoBytesRunsTheSame) {
  for (bool lend : {true, false}) {
    Machine m(true);
    m.memory.lendBytes = lend;
    m.cpu.regs[2] = 0xE2811010;
    m.cpu.regs[3] = kCode + 4;
    m.cpu.regs[4] = 2;
    EXPECT_EQ(m.Run({0xE1A00000, 0xE2811001, 0xE5832000, 0xE2544001, 0x1AFFFFFB}), kARMStopReturned);
    EXPECT_EQ(m.cpu.regs[1], 17u);
  }
}

}  // namespace arm_decoded_code_test
