// The containers, buffers, pipes and rings on a heap of their own: every block they take goes back,
// the heap stays sound through their growing and shrinking, and running out of room is reported as
// the memory error.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/BaseErrors.h"
#include "base/BufferList.h"
#include "base/BufferPipe.h"
#include "base/BufferSegment.h"
#include "base/CircleBuf.h"
#include "base/DynamicArray.h"
#include "base/Memory.h"
#include "base/NArray.h"
#include "base/RingBuffer.h"
#include "tests/base/PipeTestSupport.h"
#include "tests/support/HeapChecker.h"

namespace {

TEST(ContainersHeapTest, EveryBlockGoesBackToTheHeap) {
  TScratchHeap scratch(4 * 1024 * 1024, 256 * 1024);
  // The baseline is read once the scratch heap is in place, so only blocks taken after this point
  // affect the final comparison.
  Size ptrsAtStart = gPtrsUsed;
  std::mt19937 random(11);
  {
    // The containers live in an inner scope, so their destructors have run before the closing
    // checks, while the scratch heap still exists.
    CDynamicArray array(24, 5);
    NArray narray;
    ASSERT_EQ(narray.Init(12, 7, 3, true), noErr);
    CBufferList list;
    list.Init(true);
    TCircleBuf circle;
    CRingBuffer ring;
    ASSERT_EQ(ring.Init(100), noErr);
    std::vector<unsigned char> bytes(64, 0x5A);
    for (int step = 0; step < 2000; ++step) {
      // n runs from 0 to 39, so empty sizes come up too and the 64-byte source is never overrun.
      long n = static_cast<long>(random() % 40);
      switch (random() % 6) {
        case 0:
          ASSERT_EQ(array.SetElementCount(n), noErr);
          break;
        case 1:
          ASSERT_EQ(narray.SetCount(n), noErr);
          break;
        case 2:
          // Insertion stops at seven segments, and a count above six also keeps the modulus in the
          // deletion from being zero.
          if (list.Count() > 6) {
            ASSERT_EQ(list.DeleteAt(static_cast<long>(random() % list.Count())), noErr);
          } else {
            auto* segment = new CBufferSegment;
            ASSERT_EQ(segment->Init(n), noErr);
            // Count() + 1 allows the append position and is nonzero even for an empty list.
            ASSERT_EQ(list.InsertAt(static_cast<long>(random() % (list.Count() + 1)), segment), noErr);
          }
          break;
        case 3:
          ASSERT_EQ(circle.Allocate(static_cast<unsigned long>(n), static_cast<int>(random() % 3), 0, 0),
                    kCircleBufDone);
          break;
        case 4: {
          CNullPipe pipe(8);
          pipe.Init(4, 4);
          pipe.WriteChunk(bytes.data(), n, 0);
          ASSERT_EQ(pipe.WritePosition(), n);
          break;
        }
        default:
          // The same ring is set up again each time, so Init must give back the earlier block for
          // the counts to match at the end.
          ASSERT_EQ(ring.Init(n), noErr);
          ring.Putn(bytes.data(), n);
      }
      if (step % 100 == 0) {
        ASSERT_HEAP_SOUND(scratch.heap());
      }
    }
  }
  EXPECT_HEAP_SOUND(scratch.heap());
  EXPECT_EQ(gPtrsUsed, ptrsAtStart);
}

TEST(ContainersHeapTest, RunningOutOfRoomIsTheMemoryError) {
  TScratchHeap scratch(256 * 1024, 64 * 1024);
  Size ptrsAtStart = gPtrsUsed;
  {
    CBufferSegment segment;
    // The heap may grow to 256 KB at most, so 1 MB can't be had however far it grows.
    EXPECT_EQ(segment.Init(1024 * 1024), kMemErrNoMemory);
    EXPECT_EQ(segment.GetSize(), 0);
    ASSERT_EQ(segment.Init(16), noErr);
    EXPECT_EQ(segment.SetPhysicalSize(1024 * 1024), kMemErrNoMemory);
    EXPECT_EQ(segment.GetPhysicalSize(), 16);
    CDynamicArray array(1024, 4);
    ASSERT_EQ(array.SetElementCount(8), noErr);
    // 4096 elements of 1024 bytes need 4 MB, while the 8 already held need 8 KB; the failure must
    // leave those 8 counted.
    EXPECT_EQ(array.SetElementCount(4096), kMemErrNoMemory);
    EXPECT_EQ(array.Count(), 8);
    CRingBuffer ring;
    EXPECT_EQ(ring.Init(1024 * 1024), kMemErrNoMemory);
    TCircleBuf circle;
    // The circle buffer reports the shortage with a different code from the other containers here.
    EXPECT_EQ(circle.Allocate(1024 * 1024), kOSErrOutOfMemory);
    CMemoryPipe pipe;
    EXPECT_EQ(PipeError([&] { pipe.Init(16, 1024 * 1024); }), kMemErrNoMemory);
    CNullPipe growing(1024 * 1024);
    growing.Init(0, 8);
    unsigned char bytes[16] = {};
    EXPECT_EQ(PipeError([&] { growing.WriteChunk(bytes, 16, 0); }), kMemErrNoMemory);
  }
  EXPECT_HEAP_SOUND(scratch.heap());
  EXPECT_EQ(gPtrsUsed, ptrsAtStart);
}

}  // namespace
