// The control block's field map and the recognizer's allocator: handles with their back pointer, the
// size limit, the error counter, element buffers and the failure seam.
#include <gtest/gtest.h>

#include <cstring>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/LowTypes.h"

namespace CursiveMemoryTest {

// The probed offsets sit in pairs on both sides of each run's edge, such as 47/48, 143/144 and
// 263/264, so a run that grows or shrinks by one byte fails here.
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
      // A kept offset is also its index in rc.bytes. The gaps are not squeezed out: their bytes
      // exist in the array, but RCByte answers null for them.
      EXPECT_EQ(field, rc.bytes + c.offset);
    }
  }
}

TEST(CursiveControlBlock, FieldsAreBigEndian) {
  rc_type rc{};
  RCSetH(&rc, 150, 0x1234);
  EXPECT_EQ(rc.bytes[150], 0x12);
  EXPECT_EQ(rc.bytes[151], 0x34);
  EXPECT_EQ(RCGetH(&rc, 150), 0x1234);
  RCSetH(&rc, 172, -5);
  // RCGetH returns the 16 bits unsigned, so -5, stored as FF FB, comes back as 0xFFFB. Code
  // reading a signed field has to narrow the result to int16_t first.
  EXPECT_EQ(static_cast<int16_t>(RCGetH(&rc, 172)), -5);
  EXPECT_EQ(RCGetH(&rc, 172), 0xFFFB);
  // Offsets the block does not keep read 0 and are never written.
  RCSetH(&rc, 100, 0x7777);
  // Reading the raw array proves that the write was dropped, not just hidden by the getter.
  EXPECT_EQ(rc.bytes[100], 0);
  EXPECT_EQ(RCGetH(&rc, 100), 0);
}

TEST(CursiveAllocator, RefusesBlocksAbove300000BytesWithoutCountingAnError) {
  // Compared as a difference, so the test does not depend on what ran before it.
  long errors = HWRMemoryAllocationErrors();
  EXPECT_EQ(HWRMemoryAlloc(300001), nullptr);
  EXPECT_EQ(HWRMemoryAllocHandle(300001), nullptr);
  EXPECT_EQ(HWRMemoryAllocationErrors(), errors);
  void* largest = HWRMemoryAlloc(300000);
  ASSERT_NE(largest, nullptr);
  EXPECT_EQ(HWRMemoryFree(largest), 1);
  EXPECT_EQ(HWRMemoryFree(nullptr), 1);
}

TEST(CursiveAllocator, AFailedHandleCountsAMemoryError) {
  unsigned long errors = gRecMemErrCount;
  // Arms the seam for the very next allocation, which is the handle requested below.
  HWRMemoryFailAllocation(1);
  EXPECT_EQ(HWRMemoryAllocHandle(16), nullptr);
  EXPECT_EQ(gRecMemErrCount, errors + 1);
}

TEST(CursiveAllocator, BlocksCarryABackPointerToTheirTaggedHandle) {
  long inUse = HWRMemoryBlocksInUse();
  Handle handle = HWRMemoryAllocHandle(40);
  ASSERT_NE(handle, nullptr);
  // The size of a handle includes an 8-byte prefix: 40 requested bytes give 48, and AdjustQuilSize
  // takes the 8 off again.
  EXPECT_EQ(GetHandleSize(handle), 48);
  EXPECT_EQ(GetHandleName(handle), kQuilHandleTag);
  void* data = HWRMemoryLockHandle(handle);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data, GetQuilPtr(handle));
  Handle back;
  // The back pointer starts 8 bytes before the data that the caller sees.
  std::memcpy(&back, static_cast<char*>(data) - 8, sizeof back);
  EXPECT_EQ(back, handle);
  EXPECT_EQ(AdjustQuilSize(GetHandleSize(handle)), 40);
  HWRMemoryUnlockHandle(handle);
  HWRMemoryFreeHandle(handle);
  // A block frees its handle through the back pointer.
  void* block = HWRMemoryAlloc(100);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(HWRMemoryBlocksInUse(), inUse + 1);
  HWRMemoryFree(block);
  EXPECT_EQ(HWRMemoryBlocksInUse(), inUse);
}

TEST(CursiveAllocator, XrDataHoldsAtMost120ZeroedElements) {
  xrdata_type xrdata{};
  // A return of 1 means refusal and 0 success, the reverse of HWRMemoryFree. Both 121 and 0
  // elements are refused.
  EXPECT_EQ(AllocXrdata(&xrdata, 121), 1);
  EXPECT_EQ(xrdata.xrd, nullptr);
  EXPECT_EQ(AllocXrdata(&xrdata, 0), 1);
  ASSERT_EQ(AllocXrdata(&xrdata, 120), 0);
  // len stays 0 after the allocation; size alone records the capacity.
  EXPECT_EQ(xrdata.len, 0);
  EXPECT_EQ(xrdata.size, 120);
  for (int k = 0; k < 120; ++k)
    EXPECT_EQ(xrdata.xrd[k].type, 0);
  FreeXrdata(&xrdata);
  EXPECT_EQ(xrdata.xrd, nullptr);
  EXPECT_EQ(xrdata.size, 0);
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
  // The refused second request is not counted, so three calls leave two blocks in use.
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
