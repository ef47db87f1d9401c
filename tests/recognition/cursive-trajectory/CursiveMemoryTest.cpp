// The control block's field map and the recognizer's allocator with its failure seam.
#include <gtest/gtest.h>

#include "recognition/cursive-trajectory/CursiveMemory.h"

namespace CursiveMemoryTest {

TEST(CursiveControlBlock, MapsOnlyTheFieldsItKeeps) {
  rc_type rc{};
  struct Case {
    unsigned long offset;
    bool mapped;
  };
  const Case cases[] = {{0, true},    {47, true},   {48, false},  {143, false}, {144, true},    {187, true},
                        {188, false}, {191, false}, {192, true},  {247, true},  {248, false},   {251, false},
                        {252, true},  {263, true},  {264, false}, {268, false}, {100000, false}};
  for (const Case& c : cases) {
    uint8_t* field = RCByte(&rc, c.offset);
    EXPECT_EQ(field != nullptr, c.mapped) << c.offset;
    if (field != nullptr) {
      EXPECT_EQ(field, rc.bytes + c.offset);
    }
  }
  EXPECT_EQ(sizeof(rc_type), 268u);
}

TEST(CursiveControlBlock, FieldsAreBigEndian) {
  rc_type rc{};
  RCSetH(&rc, 150, 0x1234);
  EXPECT_EQ(rc.bytes[150], 0x12);
  EXPECT_EQ(rc.bytes[151], 0x34);
  EXPECT_EQ(RCGetH(&rc, 150), 0x1234);
  RCSetH(&rc, 172, -5);
  EXPECT_EQ(static_cast<int16_t>(RCGetH(&rc, 172)), -5);
  EXPECT_EQ(RCGetH(&rc, 172), 0xFFFB);
  // Offsets the block does not keep read 0 and are never written.
  RCSetH(&rc, 100, 0x7777);
  EXPECT_EQ(rc.bytes[100], 0);
  EXPECT_EQ(RCGetH(&rc, 100), 0);
}

TEST(CursiveAllocator, RefusesBlocksAbove300000BytesAndCountsTheFailure) {
  long errors = HWRMemoryAllocationErrors();
  void* big = HWRMemoryAlloc(300001);
  EXPECT_EQ(big, nullptr);
  EXPECT_EQ(HWRMemoryAllocationErrors(), errors + 1);
  void* largest = HWRMemoryAlloc(300000);
  ASSERT_NE(largest, nullptr);
  EXPECT_EQ(HWRMemoryFree(largest), 1);
  EXPECT_EQ(HWRMemoryFree(nullptr), 1);
}

TEST(CursiveAllocator, TheSeamFailsTheNthAllocationOnly) {
  long inUse = HWRMemoryBlocksInUse();
  HWRMemoryFailAllocation(2);
  void* first = HWRMemoryAlloc(16);
  void* second = HWRMemoryAlloc(16);
  void* third = HWRMemoryAlloc(16);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(HWRMemoryBlocksInUse(), inUse + 2);
  HWRMemoryFree(first);
  HWRMemoryFree(third);
  EXPECT_EQ(HWRMemoryBlocksInUse(), inUse);
  HWRMemoryFailAllocation(0);
}

TEST(CursiveAllocator, AbsoluteValue) {
  EXPECT_EQ(HWRAbs(-7), 7);
  EXPECT_EQ(HWRAbs(7), 7);
  EXPECT_EQ(HWRAbs(0), 0);
}

}  // namespace CursiveMemoryTest
