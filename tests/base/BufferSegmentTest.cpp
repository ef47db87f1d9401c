// Buffer segments over owned and borrowed blocks, and shadow segments over another task's shared
// memory: single bytes, runs, seeking, hiding and resizing. Shared memory is the kernel's, so those
// tests run in tasks of a kernel world.
#include "base/BufferSegment.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "base/BaseErrors.h"
#include "base/ShadowBufferSegment.h"
#include "tests/support/TaskBodies.h"

namespace {

// Checks reading, writing, seeking, hiding and resizing on one CBufferSegment, then the same
// memory seen through a CShadowBufferSegment. The shared-memory tests run their bodies inside
// RunInTasks and pass when WorldPassed accepts the result. The read-only test needs two tasks,
// which meet through two globals: the owner publishes the memory's id in gSharedId and waits, and
// the other task tries its writes and then sets gShadowDone.
TEST(BufferSegmentTest, SingleBytesOverABorrowedBlock) {
  char text[] = "abc";
  CBufferSegment segment;
  ASSERT_EQ(segment.Init(text, 3), noErr);
  EXPECT_EQ(segment.Get(), 'a');
  EXPECT_EQ(segment.Next(), 'c');
  EXPECT_EQ(segment.Next(), kEndOfData);
  EXPECT_EQ(segment.Peek(), kEndOfData);
  EXPECT_EQ(segment.Get(), kEndOfData);
  EXPECT_EQ(segment.Skip(), kEndOfData);
  EXPECT_TRUE(segment.AtEOF());
  segment.Seek(0, kSeekFromStart);
  EXPECT_EQ(segment.Skip(), 0);
  EXPECT_EQ(segment.Put(0x178), 0x78);
  EXPECT_EQ(text[1], 'x');
  EXPECT_EQ(segment.Put('z'), 'z');
  EXPECT_EQ(segment.Put('!'), kEndOfData);
}

TEST(BufferSegmentTest, WindowFromOffsetAndLength) {
  char text[] = "0123456789";
  // An offset outside the block is held to its ends, so 20 gives an empty window at 10 and -3
  // starts at 0 with its length of 2 unchanged. A length of -1 takes the rest of the block, and
  // one that is too long is cut: 100 from offset 4 leaves 6.
  struct Case {
    long offset, length, start, size;
  } cases[] = {{0, -1, 0, 10}, {2, 3, 2, 3}, {4, 100, 4, 6}, {20, 5, 10, 0}, {-3, 2, 0, 2}};
  for (const Case& c : cases) {
    CBufferSegment segment;
    segment.Init(text, 10, false, c.offset, c.length);
    EXPECT_EQ(segment.WindowStart() - segment.BlockStart(), c.start) << c.offset;
    EXPECT_EQ(segment.GetSize(), c.size) << c.offset;
    EXPECT_EQ(segment.Position(), 0);
  }
}

TEST(BufferSegmentTest, SeekClampsToTheWindow) {
  CBufferSegment segment;
  ASSERT_EQ(segment.Init(10), noErr);
  // Offsets from the end count backwards, so 3 gives 7 and -4 is held to 10. The LONG_MAX and
  // LONG_MIN cases would overflow a plain addition or subtraction, yet must still end at the
  // proper limit.
  struct Case {
    long from;
    long offset;
    int whence;
    long result;
  } cases[] = {
      {0, 0, kSeekFromEnd, 10},
      {4, 0, kSeekFromStart, 0},
      {4, 0, kSeekFromCurrent, 4},
      {4, 0, 7, 4},
      {0, 3, kSeekFromEnd, 7},
      {2, -5, kSeekFromCurrent, 0},
      {2, 30, kSeekFromCurrent, 10},
      {0, 4, kSeekFromStart, 4},
      {0, -4, kSeekFromEnd, 10},
      {5, 3, 9, 5},
      {5, LONG_MAX, kSeekFromCurrent, 10},
      {5, LONG_MIN, kSeekFromEnd, 10},
      {5, LONG_MIN, kSeekFromCurrent, 0},
  };
  for (const Case& c : cases) {
    segment.Seek(c.from, kSeekFromStart);
    EXPECT_EQ(segment.Seek(c.offset, c.whence), c.result) << c.from << " " << c.offset << " " << c.whence;
    EXPECT_EQ(segment.Position(), c.result);
  }
  segment.Seek(0, kSeekFromEnd);
  EXPECT_TRUE(segment.AtEOF());
}

TEST(BufferSegmentTest, HideMovesOneBoundaryAndStopsAtTheLimits) {
  CBufferSegment segment;
  ASSERT_EQ(segment.Init(10), noErr);
  // A positive count hides bytes and a negative one uncovers them. The result is the signed number
  // of bytes by which the boundary really moved.
  EXPECT_EQ(segment.Hide(2, kHideStart), 2);
  EXPECT_EQ(segment.GetSize(), 8);
  EXPECT_EQ(segment.WindowStart() - segment.BlockStart(), 2);
  EXPECT_EQ(segment.Position(), 0);
  EXPECT_EQ(segment.Hide(-2, kHideStart), -2);
  EXPECT_EQ(segment.GetSize(), 10);
  EXPECT_EQ(segment.Hide(-1, kHideStart), 0);  // already at the block's start
  EXPECT_EQ(segment.Hide(3, kHideEnd), 3);
  EXPECT_EQ(segment.GetSize(), 7);
  // Hiding at the end also puts the position at the new end of the window, although it was at 0
  // before.
  EXPECT_TRUE(segment.AtEOF());
  EXPECT_EQ(segment.Hide(-5, kHideEnd), -3);  // only up to the block's end
  EXPECT_EQ(segment.Hide(0, kHideEnd), 0);
  EXPECT_EQ(segment.Hide(4, 0), 0);
  // More than the window holds hides the window and no more.
  EXPECT_EQ(segment.Hide(4, kHideStart), 4);
  // Four of the ten bytes are already hidden at the start, so a request for 50 can take just the
  // remaining 6.
  EXPECT_EQ(segment.Hide(50, kHideEnd), 6);
  EXPECT_EQ(segment.GetSize(), 0);
  EXPECT_EQ(segment.Get(), kEndOfData);
  segment.Reset();
  EXPECT_EQ(segment.GetSize(), 10);
}

TEST(BufferSegmentTest, RunsMoveWhatTheWindowHolds) {
  CBufferSegment segment;
  ASSERT_EQ(segment.Init(6), noErr);
  unsigned char in[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  long n = 10;
  // Six of the ten bytes fit. The result reports the end and n comes back as the 4 not copied,
  // whereas a copy that stops short of the end answers 0.
  EXPECT_EQ(segment.CopyIn(in, n), kEndOfData);
  EXPECT_EQ(n, 4);
  segment.Seek(0, kSeekFromStart);
  unsigned char out[10] = {};
  n = 10;
  EXPECT_EQ(segment.CopyOut(out, n), kEndOfData);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(std::memcmp(in, out, 6), 0);
  segment.Seek(0, kSeekFromStart);
  n = 2;
  EXPECT_EQ(segment.CopyOut(out, n), 0);
  EXPECT_EQ(n, 0);
  n = 0;
  EXPECT_EQ(segment.CopyOut(out, n), 0);
  // A count of zero or less moves nothing and is handed back unchanged.
  EXPECT_EQ(segment.Getn(out, -3), -3);
  EXPECT_EQ(segment.Putn(in, 0), 0);
}

TEST(BufferSegmentTest, ResizingKeepsThePositionAndWidensTheWindow) {
  CBufferSegment segment;
  ASSERT_EQ(segment.Init(4), noErr);
  segment.Putn(reinterpret_cast<const unsigned char*>("abc"), 3);
  // Hiding moves the position from 3 to the new window start, which is offset 1 in the block.
  // Resizing then opens the window to the whole block, so the same place reads as position 1.
  segment.Hide(1, kHideStart);
  ASSERT_EQ(segment.SetPhysicalSize(8), noErr);
  EXPECT_EQ(segment.GetPhysicalSize(), 8);
  EXPECT_EQ(segment.GetSize(), 8);
  EXPECT_EQ(segment.Position(), 1);  // its distance from the block's start
  // With a single byte left, position 1 is the end of the window.
  ASSERT_EQ(segment.SetPhysicalSize(1), noErr);
  EXPECT_EQ(segment.Position(), 1);
  EXPECT_TRUE(segment.AtEOF());
  // 2^50 bytes cannot be allocated. A failed resize keeps the old block and its size, unlike a
  // failed Init.
  EXPECT_NE(segment.SetPhysicalSize(1L << 50), noErr);
  EXPECT_EQ(segment.GetPhysicalSize(), 1);
}

TEST(BufferSegmentTest, FailedInitLeavesNoBlock) {
  CBufferSegment segment;
  ASSERT_EQ(segment.Init(16), noErr);
  // The second Init gives up the 16-byte block even though it fails, and the segment then answers
  // like an empty one.
  EXPECT_NE(segment.Init(1L << 50), noErr);
  EXPECT_EQ(segment.GetSize(), 0);
  EXPECT_EQ(segment.Position(), 0);
  EXPECT_EQ(segment.Get(), kEndOfData);
  EXPECT_EQ(segment.Put(1), kEndOfData);
  EXPECT_EQ(segment.Seek(3, kSeekFromStart), 0);
}

TEST(BufferSegmentTest, SharedSegmentIsReachedThroughItsShadow) {
  KernelWorldResult result = RunInTasks({[] {
    CBufferSegment segment;
    ASSERT_EQ(segment.Init(8), noErr);
    segment.Putn(reinterpret_cast<const unsigned char*>("abcdefgh"), 8);
    ASSERT_EQ(segment.MakeShared(0), noErr);
    EXPECT_TRUE(segment.IsShared());
    CShadowBufferSegment shadow;
    // The window is offset 2 and length 4 of the memory, so the shadow sees "cdef".
    ASSERT_EQ(shadow.Init(segment.SharedMemId(), 2, 4), 0);
    EXPECT_EQ(shadow.GetSize(), 4);
    EXPECT_EQ(shadow.Get(), 'c');
    EXPECT_EQ(shadow.Next(), 'e');
    EXPECT_EQ(shadow.Skip(), 4);  // the offset in the memory it stepped from
    EXPECT_EQ(shadow.Peek(), 'f');
    EXPECT_EQ(shadow.Next(), kEndOfData);
    shadow.Seek(0, kSeekFromStart);
    EXPECT_EQ(shadow.Put('C'), 'C');
    long n = 10;
    // After 'C' the window has room for three bytes, exactly the length of the source, so 7 of the
    // 10 asked for remain.
    EXPECT_EQ(shadow.CopyIn(reinterpret_cast<const unsigned char*>("XYZ"), n), kEndOfData);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(std::memcmp(segment.BlockStart(), "abCXYZgh", 8), 0);
    shadow.Reset();
    EXPECT_EQ(shadow.GetSize(), 8);  // copies in kept the recorded size
    unsigned char out[8];
    n = 8;
    // Even a complete copy answers kEndOfData when it finishes at the end of the memory. The 0
    // left in n is what shows that everything was copied.
    EXPECT_EQ(shadow.CopyOut(out, n), kEndOfData);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(std::memcmp(out, "abCXYZgh", 8), 0);
    // The index counts from the start of the shared memory, so 7 is the last byte and 8 is past
    // it.
    EXPECT_EQ(shadow.GetByteAt(7), 'h');
    EXPECT_EQ(shadow.GetByteAt(8), kEndOfData);
    EXPECT_EQ(shadow.PutByteAt('H', 7), 'H');
    EXPECT_EQ(shadow.Hide(3, kHideEnd), 3);
    // Three bytes are hidden, so asking for 9 back uncovers 3.
    EXPECT_EQ(shadow.Hide(-9, kHideEnd), -3);
    EXPECT_EQ(shadow.Seek(2, kSeekFromEnd), 6);
  }});
  EXPECT_TRUE(WorldPassed(result));
}

// Zero means that no memory has been published yet, and the waiting task polls for any other
// value.
unsigned long gSharedId = 0;
bool gShadowDone = false;

void WriteThroughAReadOnlyShadow() {
  while (gSharedId == 0)
    WorldYield();
  CShadowBufferSegment shadow;
  ASSERT_EQ(shadow.Init(gSharedId), 0);
  // Putn answers the number of bytes moved, so 0 here means that the write was refused.
  EXPECT_EQ(shadow.Putn(reinterpret_cast<const unsigned char*>("ab"), 2), 0);
  EXPECT_EQ(shadow.Position(), 0);  // a refused write moves nothing
  EXPECT_EQ(shadow.Put('a'), kEndOfData);
  EXPECT_EQ(shadow.Get(), 'x');  // Put stepped before its copy was refused
}

TEST(BufferSegmentTest, ReadOnlySharedMemoryRefusesShadowWritesOfOtherTasks) {
  KernelWorldResult result = RunInTasks({[] {
                                           CBufferSegment segment;
                                           ASSERT_EQ(segment.Init(4), noErr);
                                           // The owner fills the block directly, before it is
                                           // shared as read-only.
                                           std::memcpy(segment.BlockStart(), "wxyz", 4);
                                           ASSERT_EQ(segment.MakeShared(kSMemReadOnly), noErr);
                                           gSharedId = segment.SharedMemId();
                                           // The segment is local to this task, so it has to stay
                                           // here until the other task has finished with the
                                           // memory.
                                           while (!gShadowDone)
                                             WorldYield();
                                           EXPECT_EQ(std::memcmp(segment.BlockStart(), "wxyz", 4), 0);
                                         },
                                         [] {
                                           // The checks sit in a function of their own because a
                                           // failing ASSERT returns from just that function. The
                                           // flag below is then still set, and the owner does not
                                           // wait forever.
                                           WriteThroughAReadOnlyShadow();
                                           gShadowDone = true;
                                         }});
  EXPECT_TRUE(WorldPassed(result));
}

TEST(BufferSegmentTest, ResizingASharedSegmentRepublishesIt) {
  KernelWorldResult result = RunInTasks({[] {
    CBufferSegment segment;
    ASSERT_EQ(segment.Init(4), noErr);
    ASSERT_EQ(segment.MakeShared(0), noErr);
    // Resizing may move the block, so BlockStart and SharedMemId are asked for again afterwards
    // rather than kept from before.
    ASSERT_EQ(segment.SetPhysicalSize(4096), noErr);
    std::memset(segment.BlockStart(), 'q', 4096);
    CShadowBufferSegment shadow;
    ASSERT_EQ(shadow.Init(segment.SharedMemId()), 0);
    EXPECT_EQ(shadow.GetSize(), 4096);
    EXPECT_EQ(shadow.GetByteAt(4095), 'q');
    // Initialising a shared segment again keeps it shared, now with the new size of 2 bytes.
    ASSERT_EQ(segment.Init(2), noErr);
    ASSERT_EQ(shadow.Init(segment.SharedMemId()), 0);
    EXPECT_EQ(shadow.GetSize(), 2);
    segment.UnShare();
    EXPECT_FALSE(segment.IsShared());
    EXPECT_EQ(shadow.GetByteAt(0), kEndOfData);  // the object is gone
    CShadowBufferSegment missing;
    // No segment here has published this id. Init fails, and the shadow then behaves like an empty
    // segment.
    EXPECT_NE(missing.Init(0x7FFFFFF0), 0);
    EXPECT_EQ(missing.GetSize(), 0);
    EXPECT_EQ(missing.Get(), kEndOfData);
  }});
  EXPECT_TRUE(WorldPassed(result));
}

}  // namespace
