// The process-wide ARM address space: regions spaced by a free page and never reused, devices, the
// shared heap and the accessors without a world.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "packages/native/ARMAddressSpace.h"

namespace arm_address_space_test {

// Maps host buffers, devices and heap blocks into the one ARM address space and checks what reads
// and writes at their addresses reach. Device plays a piece of hardware with one big-endian 32-bit
// register: the two callbacks receive it as their context, log each access and serve or set the
// register. The address space outlives each test, so bases are compared with one another and
// mapped regions are unmapped at the end.
struct Device {
  std::vector<unsigned int> log;
  unsigned int reg = 0x12345678;
};

bool DeviceRead(void* context, unsigned int offset, unsigned int size, unsigned int* value) {
  auto* d = static_cast<Device*>(context);
  // Packs the access into one number: 44 is a read of 4 bytes at offset 4. Writes add 1000, so
  // 1084 is 4 bytes written at offset 8.
  d->log.push_back(offset * 10 + size);
  *value = size == 4 ? d->reg : (d->reg >> (8 * (3 - (offset & 3)))) & 0xFF;
  return true;
}

bool DeviceWrite(void* context, unsigned int offset, unsigned int size, unsigned int value) {
  auto* d = static_cast<Device*>(context);
  d->log.push_back(1000 + offset * 10 + size);
  // A write of another size is logged but leaves the register alone.
  if (size == 4) d->reg = value;
  return true;
}

TEST(ARMAddressSpace, RegionsAreSpacedByAFreePageAndNeverReused) {
  unsigned char a[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  unsigned char b[4096] = {};
  unsigned int baseA = ARMMapRegion(a, sizeof a, kARMRegionMemory);
  unsigned int baseB = ARMMapRegion(b, sizeof b, kARMRegionMemory);
  ASSERT_GE(baseA, kARMRegionBase);
  // Ten bytes take one whole page of 4096, and the free page after it makes 8192.
  EXPECT_EQ(baseB, baseA + 8192);
  EXPECT_EQ(ARMMapRegion(a, 0, kARMRegionMemory), 0u);

  unsigned int word = 0;
  EXPECT_TRUE(ARMRead32(baseA + 4, &word));
  // Words are big-endian: bytes 5, 6, 7 and 8 of the buffer, first byte highest.
  EXPECT_EQ(word, 0x05060708u);
  EXPECT_FALSE(ARMRead32(baseA + 8, &word));  // runs past the end
  EXPECT_TRUE(ARMWrite32(baseB + 4092, 0xA1B2C3D4));
  EXPECT_EQ(b[4092], 0xA1);
  // Eight bytes from offset 2 end exactly at the buffer's tenth byte; nine would pass it, so the
  // next request gets null.
  EXPECT_EQ(ARMHostAddress(baseA + 2, 8), a + 2);
  EXPECT_EQ(ARMHostAddress(baseA + 2, 9), nullptr);

  ARMUnmapRegion(baseA);
  EXPECT_FALSE(ARMRead32(baseA, &word));
  unsigned int baseC = ARMMapRegion(a, sizeof a, kARMRegionMemory);
  // The range that the first region gave up is not handed out again, although the same buffer is
  // mapped.
  EXPECT_GT(baseC, baseB);
  // The cache does not hold an unmapped region.
  EXPECT_TRUE(ARMRead32(baseB, &word));
  ARMUnmapRegion(baseB);
  EXPECT_FALSE(ARMRead32(baseB, &word));
  ARMUnmapRegion(baseC);
}

TEST(ARMAddressSpace, DevicesSeeTheirOffsetsAndHalfWordsAsTwoBytes) {
  Device device;
  // This address is refused, and a refusal is answered with 0.
  EXPECT_EQ(ARMMapDevice(0x90000000, 16, DeviceRead, DeviceWrite, &device), 0u);
  unsigned int fixed = ARMMapDevice(0x0F000000, 16, DeviceRead, DeviceWrite, &device);
  EXPECT_EQ(fixed, 0x0F000000u);
  unsigned int word = 0;
  EXPECT_TRUE(ARMRead32(fixed + 4, &word));
  EXPECT_EQ(word, 0x12345678u);
  // A device has no host memory behind it, so there is no pointer to give.
  EXPECT_EQ(ARMHostAddress(fixed, 4), nullptr);
  unsigned int mapped = ARMMapDevice(0, 16, DeviceRead, DeviceWrite, &device);
  ASSERT_GE(mapped, kARMRegionBase);
  unsigned int half = 0;
  EXPECT_TRUE(ARMSharedRead(mapped + 2, 2, &half));
  // Offset 2 gives (reg >> 8) & 0xFF = 0x56 and offset 3 gives 0x78, joined high byte first; the
  // log shows them as 21 and 31.
  EXPECT_EQ(half, 0x5678u);
  EXPECT_TRUE(ARMSharedWrite(mapped + 8, 4, 0xCAFEF00D));
  EXPECT_EQ(device.reg, 0xCAFEF00Du);
  EXPECT_EQ(device.log, (std::vector<unsigned int>{44, 21, 31, 1084}));
  EXPECT_EQ(ARMHostAddress(mapped, 4), nullptr);
  ARMUnmapRegion(fixed);
  ARMUnmapRegion(mapped);
  EXPECT_FALSE(ARMRead32(fixed + 4, &word));
}

TEST(ARMAddressSpace, TheSharedHeapIsReachedByAddress) {
  unsigned int a = ARMAlloc(20, true);
  ASSERT_NE(a, 0u);
  // Starts at 1, so that the 0 expected below must come from the read.
  unsigned int word = 1;
  EXPECT_TRUE(ARMRead32(a + 16, &word));
  EXPECT_EQ(word, 0u);
  EXPECT_TRUE(ARMWrite8(a, 'h'));
  EXPECT_TRUE(ARMWrite8(a + 1, 0));
  char text[8];
  EXPECT_TRUE(ARMReadCString(a, text, sizeof text));
  EXPECT_STREQ(text, "h");
  EXPECT_NE(ARMHostAddress(a, 24), nullptr);
  ARMFree(a);
  // Nothing is mapped at these two addresses, so the accesses fail without touching memory.
  EXPECT_FALSE(ARMRead32(0x84000000, &word));
  EXPECT_FALSE(ARMWrite32(0x70000000, 0));
}

}  // namespace arm_address_space_test
