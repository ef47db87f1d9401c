// The ARM interpreter against qemu-armeb: random straight-line blocks made by
// tools/arm-programs/generate.py, assembled by the cross tools, run by both; each block's registers,
// flags, FPA registers and data area must agree. A failing block names its seed, to be rerun alone with
// the generator.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "packages/native/ARMCPU.h"
#include "tests/packages/native/ARMTestMemory.h"

namespace arm_differential_test {

constexpr size_t kResultWords = 16 + 24;  // r0-r14, cpsr, f0-f7
constexpr size_t kDataSize = 512;
constexpr size_t kBlockSize = 4 * kResultWords + kDataSize;

uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
         bytes[at + 3];
}

// An FPA register as stored by STFE, in the order sign, exponent, mantissa. NaNs compare equal to one
// another whatever their sign and payload, and an infinity's integer bit is not looked at.
struct Extended {
  uint32_t sign = 0, exponent = 0;
  uint64_t mantissa = 0;
  bool IsNaN() const { return exponent == 0x7FFF && (mantissa << 1) != 0; }
  bool operator==(const Extended& o) const {
    if (IsNaN() || o.IsNaN()) return IsNaN() && o.IsNaN();
    if (exponent == 0x7FFF)
      return o.exponent == 0x7FFF && sign == o.sign && (mantissa << 1) == (o.mantissa << 1);
    return sign == o.sign && exponent == o.exponent && mantissa == o.mantissa;
  }
  std::string Text() const {
    char text[64];
    std::snprintf(text, sizeof text, "%c%04x:%016llx", sign ? '-' : '+', exponent,
                  static_cast<unsigned long long>(mantissa));
    return text;
  }
};

// The interpreter stores the three words as sign and exponent, mantissa high, mantissa low.
Extended FromInterpreter(uint32_t w0, uint32_t w1, uint32_t w2) {
  return Extended{w0 >> 31, w0 & 0x7FFF, uint64_t{w1} << 32 | w2};
}

// qemu-armeb on a little-endian host stores them as mantissa low, sign and exponent (in the low half;
// the high half is not defined), mantissa high.
Extended FromQemu(uint32_t w0, uint32_t w1, uint32_t w2) {
  return Extended{(w1 >> 15) & 1, w1 & 0x7FFF, uint64_t{w2} << 32 | w0};
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The differences of one block, as text; empty when the block agrees.
std::string CompareBlock(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& qemu, size_t at) {
  std::ostringstream out;
  for (size_t r = 0; r < 16; r++) {
    const uint32_t a = WordAt(ours, at + 4 * r), b = WordAt(qemu, at + 4 * r);
    if (a != b)
      out << (r == 15 ? std::string("cpsr") : "r" + std::to_string(r)) << " " << std::hex << a << " (qemu "
          << b << ")" << std::dec << "; ";
  }
  for (size_t f = 0; f < 8; f++) {
    const size_t w = at + 64 + 12 * f;
    const Extended a = FromInterpreter(WordAt(ours, w), WordAt(ours, w + 4), WordAt(ours, w + 8));
    const Extended b = FromQemu(WordAt(qemu, w), WordAt(qemu, w + 4), WordAt(qemu, w + 8));
    if (!(a == b)) out << "f" << f << " " << a.Text() << " (qemu " << b.Text() << "); ";
  }
  for (size_t d = 0; d < kDataSize; d += 4) {
    const size_t w = at + 4 * kResultWords + d;
    if (WordAt(ours, w) != WordAt(qemu, w)) {
      out << "data+" << d << " " << std::hex << WordAt(ours, w) << " (qemu " << WordAt(qemu, w) << ")"
          << std::dec << "; ";
    }
  }
  return out.str();
}

// Runs the generated program with the block cache on or off and compares every block with qemu's.
void ExpectGeneratedBlocksAgreeWithQemu(bool blockCache) {
#ifndef VELTOR_ARM_PROGRAMS_DIR
  GTEST_SKIP() << "the ARM cross tools or qemu-armeb were missing when the build was configured";
#else
  const std::string dir = VELTOR_ARM_PROGRAMS_DIR;
  const std::vector<uint8_t> qemu = ReadFile(dir + "/differential.qemu");
  ARMTestMemory memory;
  const uint32_t entry = memory.LoadExecutable(dir + "/differential");
  ASSERT_NE(entry, 0u);
  TARMCPU cpu(&memory);
  cpu.blockCache = blockCache;
  cpu.regs[13] = memory.stackTop;
  cpu.regs[15] = entry;
  // The limit is a hang detector, far above the program's length.
  EXPECT_EQ(cpu.Run(0xFFFFFFFC, 50'000'000), kARMStopRefused);
  EXPECT_TRUE(memory.exited);
  EXPECT_EQ(memory.exitCode, 0);
  ASSERT_GT(qemu.size(), 0u);
  ASSERT_EQ(qemu.size() % kBlockSize, 0u);
  ASSERT_EQ(memory.output.size(), qemu.size());
  unsigned long firstSeed = 0;
  std::ifstream(dir + "/differential.first") >> firstSeed;
  int failures = 0;
  for (size_t block = 0; block < qemu.size() / kBlockSize; block++) {
    const std::string differences = CompareBlock(memory.output, qemu, block * kBlockSize);
    if (differences.empty()) continue;
    ADD_FAILURE() << "seed " << firstSeed + block << ": " << differences;
    if (++failures == 5) break;
  }
#endif
}

TEST(ARMDifferential, GeneratedBlocksAgreeWithQemu) {
  ExpectGeneratedBlocksAgreeWithQemu(true);
}

TEST(ARMDifferential, GeneratedBlocksAgreeWithQemuOneInstructionAtATime) {
  ExpectGeneratedBlocksAgreeWithQemu(false);
}

// Where the interpreter keeps an answer of its own, with the value qemu-armeb 7.2 gives on a
// little-endian host. The generated blocks keep clear of these: they guard FIX and stores against NaNs,
// make the flags of an equal compare the same on both sides, access words only at aligned addresses,
// compare FPA registers through each side's STFE layout, and compute with operands that qemu keeps in
// extended precision (or in single precision for a single result).
struct Difference {
  const char* what;
  std::vector<uint32_t> ours;
  std::vector<uint32_t> qemu;
};

const Difference kDifferences[] = {
    {"FIX of a NaN", {0x80000000}, {0x7FFFFFFF}},
    {"CMF of equal values sets Z and C", {0x60000000}, {0x40000000}},
    {"LDR of an unaligned address rotates the aligned word", {0x33441122}, {0x33445566}},
    {"STFE of 1.0: sign and exponent, mantissa high, mantissa low",
     {0x00003FFF, 0x80000000, 0},
     {0, 0x00003FFF, 0x80000000}},
    {"1 / 3 from single-precision operands, in extended precision then stored as a double",
     {0x3FD55555, 0x55555555},
     {0x3FD55555, 0x60000000}},
};

TEST(ARMDifferential, KnownDifferencesFromQemu) {
#ifndef VELTOR_ARM_PROGRAMS_DIR
  GTEST_SKIP() << "the ARM cross tools or qemu-armeb were missing when the build was configured";
#else
  const std::string dir = VELTOR_ARM_PROGRAMS_DIR;
  const std::vector<uint8_t> qemu = ReadFile(dir + "/differences.qemu");
  ARMTestMemory memory;
  const uint32_t entry = memory.LoadExecutable(dir + "/differences");
  ASSERT_NE(entry, 0u);
  TARMCPU cpu(&memory);
  cpu.regs[15] = entry;
  EXPECT_EQ(cpu.Run(0xFFFFFFFC, 10000), kARMStopRefused);
  EXPECT_TRUE(memory.exited);
  size_t at = 0;
  for (const Difference& d : kDifferences) {
    for (size_t i = 0; i < d.ours.size(); i++, at += 4) {
      ASSERT_LE(at + 4, memory.output.size());
      EXPECT_EQ(WordAt(memory.output, at), d.ours[i]) << d.what << ", word " << i;
      // qemu's answer is recorded, not required: another version may give another.
      if (at + 4 <= qemu.size() && WordAt(qemu, at) != d.qemu[i]) {
        std::printf("qemu-armeb now gives %08x for %s, word %zu\n", WordAt(qemu, at), d.what, i);
      }
    }
  }
  EXPECT_EQ(at, memory.output.size());
#endif
}

}  // namespace arm_differential_test
