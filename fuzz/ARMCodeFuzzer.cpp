// Fuzzes the ARM interpreter with any bytes as a package's native code: the first 64 bytes seed r0-r14
// and the flags, the rest is code in a memory with a data area, a trap and software interrupts. Every run
// must end in a stop code of the table, with the fault state that goes with it, and leave the host's
// rounding mode and floating-point flags as they were.
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "packages/native/ARMCPU.h"
#include "tests/packages/native/ARMTestMemory.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr uint32_t kCode = 0x1000;
constexpr uint32_t kData = 0x8000;
constexpr uint32_t kTrap = 0x20000;
constexpr size_t kSeedBytes = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSeedBytes || size > kSeedBytes + 0x1000) return 0;
  ARMTestMemory memory;
  memory.Map(kCode, 0x1000, false);
  memory.Map(kData, 0x1000);
  std::memcpy(memory.regions[0].bytes.data(), data + kSeedBytes, size - kSeedBytes);
  memory.traps.insert(kTrap);
  memory.trapHandler = [](TARMCPU* cpu, unsigned int) {
    cpu->regs[15] = cpu->regs[14];
    return (cpu->regs[0] & 1) == 0;
  };
  memory.swiHandler = [](TARMCPU* cpu, unsigned int comment) { return (comment & 1) == 0; };
  memory.linuxCalls = false;
  TARMCPU cpu(&memory);
  for (int r = 0; r < 15; r++) {
    cpu.regs[r] = uint32_t{data[4 * r]} << 24 | uint32_t{data[4 * r + 1]} << 16 |
                  uint32_t{data[4 * r + 2]} << 8 | data[4 * r + 3];
    if (data[60] & 1) cpu.regs[r] = kData + (cpu.regs[r] & 0xFFC);  // most accesses then land in the data
  }
  cpu.cpsr = uint32_t{data[61]} << 24 | 0x10;
  std::feclearexcept(FE_ALL_EXCEPT);
  const int stop = cpu.Call(kCode, kTrap + 4, 20000);
  Check(std::fegetround() == FE_TONEAREST);
  Check(std::fetestexcept(FE_ALL_EXCEPT) == 0);
  Check(stop >= kARMStopReturned && stop <= kARMStopLimit);
  if (stop == kARMStopPrefetchAbort || stop == kARMStopDataAbort || stop == kARMStopUndefined) {
    Check(cpu.faultPC == cpu.regs[15]);
  }
  if (stop == kARMStopPrefetchAbort) Check(cpu.faultAddress == cpu.faultPC);
  if (stop == kARMStopUndefined) {
    unsigned int word = 0;
    Check(memory.Read32(cpu.faultPC, &word) && word == cpu.faultAddress);
  }
  return 0;
}
