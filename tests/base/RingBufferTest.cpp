// Ring buffers: the one-byte-free discipline, counts and vectors as the ring wraps, block moves,
// reading from a pipe, the shadow ring over shared memory, and the ring pipe.
#include "base/RingBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "base/BaseErrors.h"
#include "base/PtrPipe.h"
#include "base/RingPipe.h"
#include "base/ShadowRingBuffer.h"
#include "kernel/host/KernelErrors.h"
#include "tests/base/PipeTestSupport.h"
#include "tests/support/TaskBodies.h"

namespace ring_buffer_test {

namespace {

// A ring of the capacity whose get position has been moved on by `advance` bytes (so the next data
// wraps at a known place).
void InitAdvanced(CRingBuffer& ring, long capacity, long advance) {
  // The ASSERTs here return from this helper alone, so a failed Init ends the setup but not the
  // calling test.
  ASSERT_EQ(ring.Init(capacity), noErr);
  // A put followed at once by a get leaves the ring empty while both positions move on by one. The
  // ring holds at most one byte during the loop, so any capacity from 1 up will do, and an advance
  // past the block's length wraps round.
  for (long i = 0; i < advance; ++i) {
    ASSERT_EQ(ring.Put(0), 0);
    ASSERT_EQ(ring.Get(), 0);
  }
}

TEST(RingBufferTest, HoldsItsCapacityWithOneByteFree) {
  CRingBuffer ring;
  // Capacity 4 means a block of 5 bytes. The spare byte tells a full ring from an empty one, since
  // equal get and put positions stand for empty.
  ASSERT_EQ(ring.Init(4), noErr);
  EXPECT_TRUE(ring.IsEmpty());
  EXPECT_TRUE(ring.AtEOF());
  for (int byte = 1; byte <= 4; ++byte)
    EXPECT_EQ(ring.Put(byte), byte);
  EXPECT_EQ(ring.Put(5), kEndOfData);
  EXPECT_EQ(ring.GetSize(), 4);
  EXPECT_EQ(ring.FreeCount(), 0);
  EXPECT_EQ(ring.DataCount(), 4);
  EXPECT_TRUE(ring.IsFull());
  // AtEOF is true at both ends, when nothing can be read and when nothing more can be written. It
  // turns false below, after one get leaves three bytes of data and one free.
  EXPECT_TRUE(ring.AtEOF());
  EXPECT_EQ(ring.Peek(), 1);
  EXPECT_EQ(ring.Get(), 1);
  EXPECT_FALSE(ring.AtEOF());
  // Next steps past the current byte (2) and returns the one after it without taking it, so 3 is
  // still the front byte for the Skip that follows.
  EXPECT_EQ(ring.Next(), 3);
  EXPECT_EQ(ring.Skip(), 0);
  EXPECT_EQ(ring.Skip(), kEndOfData);  // stepped past the last byte
  EXPECT_EQ(ring.Get(), kEndOfData);
  EXPECT_EQ(ring.Put(7), 7);
  // Next still consumes the 7 although no byte follows it, which is why the ring is empty
  // afterwards.
  EXPECT_EQ(ring.Next(), kEndOfData);
  EXPECT_TRUE(ring.IsEmpty());
  EXPECT_EQ(ring.Peek(), kEndOfData);
}

// Block copies count n down by what they moved, so on return n is the part left over and not the
// part copied.
TEST(RingBufferTest, CopyInWrapsAndStopsWhenFull) {
  CRingBuffer ring;
  ASSERT_EQ(ring.Init(4), noErr);
  ring.Putn(reinterpret_cast<const unsigned char*>("abc"), 3);
  unsigned char two[2];
  // Taking "ab" leaves get at 2 and put at 3 in the block of 5. One byte is held and three are
  // free: positions 3 and 4, then position 0.
  EXPECT_EQ(ring.Getn(two, 2), 2);
  long n = 4;
  // Three of the four bytes fit, so Z is refused, n comes back as 1 and the result is kEndOfData.
  EXPECT_EQ(ring.CopyIn(reinterpret_cast<const unsigned char*>("WXYZ"), n), kEndOfData);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(std::memcmp(ring.BlockStart() + 3, "WX", 2), 0);  // two at the block's end
  EXPECT_EQ(ring.BlockStart()[0], 'Y');                       // and one at its start
  unsigned char out[8];
  n = 8;
  EXPECT_EQ(ring.CopyOut(out, n), kEndOfData);
  // Eight were asked for and four moved, so this 4 is the rest that could not be supplied.
  EXPECT_EQ(n, 4);
  EXPECT_EQ(std::memcmp(out, "cWXY", 4), 0);
  // A request for nothing succeeds even on the ring just emptied, so kEndOfData means a shortfall
  // and not merely an empty ring.
  n = 0;
  EXPECT_EQ(ring.CopyOut(out, n), 0);
}

// The first region is the one to use first, and the second is the part after the wrap. The calls
// take the second region's pointer and length before the first's, so swapping the arguments would
// compile and reverse the data.
TEST(RingBufferTest, VectorsDescribeTheDataAndTheFreeSpace) {
  CRingBuffer ring;
  InitAdvanced(ring, 7, 5);  // block of 8, get and put at 5
  unsigned char* base = ring.BlockStart();
  unsigned char *second, *first;
  long secondLength, firstLength;
  ring.ComputeGetVectors(second, secondLength, first, firstLength);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(firstLength, 0);
  ring.ComputePutVectors(second, secondLength, first, firstLength);
  EXPECT_EQ(first, base + 5);
  EXPECT_EQ(firstLength, 3);
  EXPECT_EQ(second, base);
  // Free space runs from 5 to 7 and then from 0 to 3. Position 4, just before the get position,
  // stays unused, which gives 3 + 4 = 7, the capacity.
  EXPECT_EQ(secondLength, 4);
  ring.Putn(reinterpret_cast<const unsigned char*>("abcde"), 5);  // wraps: put at 2
  ring.ComputeGetVectors(second, secondLength, first, firstLength);
  EXPECT_EQ(first, base + 5);
  EXPECT_EQ(firstLength, 3);
  EXPECT_EQ(second, base);
  EXPECT_EQ(secondLength, 2);
  ring.ComputePutVectors(second, secondLength, first, firstLength);
  // With put at 2 and get at 5, positions 2 and 3 can be filled and 4 must stay free, so the free
  // space is one region and the second is null.
  EXPECT_EQ(first, base + 2);
  EXPECT_EQ(firstLength, 2);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(secondLength, 0);
  ring.Putn(reinterpret_cast<const unsigned char*>("fg"), 2);
  ring.ComputePutVectors(second, secondLength, first, firstLength);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(firstLength, 0);
  EXPECT_EQ(secondLength, 0);
  CRingBuffer fromStart;
  ASSERT_EQ(fromStart.Init(3), noErr);
  fromStart.ComputePutVectors(second, secondLength, first, firstLength);
  EXPECT_EQ(firstLength, 3);  // the block's last byte stays free
  EXPECT_EQ(secondLength, 0);
}

// The update calls move a position without copying any bytes, for callers that have used the
// vectors directly. They stop at the data or space there is and return the count they could not
// apply.
TEST(RingBufferTest, VectorUpdatesReportWhatDidNotFit) {
  CRingBuffer ring;
  ASSERT_EQ(ring.Init(9), noErr);
  ring.Putn(reinterpret_cast<const unsigned char*>("abc"), 3);
  EXPECT_EQ(ring.FreeCount(), 6);
  // Only 6 of the 10 fit, so put stops at 9 and 4 is returned.
  EXPECT_EQ(ring.UpdatePutVector(10), 4);
  EXPECT_TRUE(ring.IsFull());
  EXPECT_EQ(ring.UpdateGetVector(4), 0);
  EXPECT_EQ(ring.DataCount(), 5);
  // Put goes from 9 to 12, which in a block of 10 is position 2. The ring then holds 5 + 3 = 8
  // bytes.
  EXPECT_EQ(ring.UpdatePutVector(3), 0);  // wraps to the block's start
  EXPECT_EQ(ring.PutOffset(), 2);
  // Eight bytes are held, so 20 - 8 = 12 are reported as not taken.
  EXPECT_EQ(ring.UpdateGetVector(20), 12);
  EXPECT_TRUE(ring.IsEmpty());
  // A negative count is handed back unchanged as wholly unapplied.
  EXPECT_EQ(ring.UpdateGetVector(-2), -2);
  EXPECT_EQ(ring.UpdatePutVector(0), 0);
}

TEST(RingBufferTest, GetnAtLooksWithoutTaking) {
  CRingBuffer ring;
  // The block has 6 bytes and get is at 4, so w and x land at 4 and 5, and y and z at 0 and 1.
  InitAdvanced(ring, 5, 4);
  ring.Putn(reinterpret_cast<const unsigned char*>("wxyz"), 4);
  unsigned char out[4] = {};
  // Offsets count from the get position and not from the block's start. At offset 2 only y and z
  // remain, so a request for 3 gives 2.
  EXPECT_EQ(ring.GetnAt(2, out, 3), 2);
  EXPECT_EQ(std::memcmp(out, "yz", 2), 0);
  // This read crosses the wrap: x comes from position 5 and y from position 0.
  EXPECT_EQ(ring.GetnAt(1, out, 2), 2);
  EXPECT_EQ(std::memcmp(out, "xy", 2), 0);
  // An offset equal to the data count, or a negative one, yields no bytes instead of an error.
  EXPECT_EQ(ring.GetnAt(4, out, 1), 0);
  EXPECT_EQ(ring.GetnAt(-1, out, 1), 0);
  EXPECT_EQ(ring.DataCount(), 4);
}

TEST(RingBufferTest, BorrowedBlockStartsWithItsData) {
  // The block is laid out as a ring that has already wrapped. Data starts at offset 4 with "ab"
  // and goes on at the block's start with "de".
  unsigned char block[6] = {'d', 'e', 0, 0, 'a', 'b'};
  CRingBuffer ring;
  // The last two arguments are the get offset and the byte count. Put follows from them: (4 + 4)
  // modulo 6 is 2.
  ASSERT_EQ(ring.Init(block, 6, false, 4, 4), noErr);
  EXPECT_EQ(ring.DataCount(), 4);
  unsigned char out[4];
  EXPECT_EQ(ring.Getn(out, 4), 4);
  EXPECT_EQ(std::memcmp(out, "abde", 4), 0);
  // The same ring is initialised again over the same block. Six bytes give a capacity of 5, so the
  // count of 99 becomes 5.
  ASSERT_EQ(ring.Init(block, 6, false, 2, 99), noErr);  // more than it can hold is cut to the capacity
  EXPECT_EQ(ring.DataCount(), 5);
}

// Random puts and gets in all their forms agree with a queue model.
TEST(RingBufferTest, RandomTransfersMatchAQueue) {
  // The fixed seed makes a failure come back at the same step on each run.
  std::mt19937 random(99);
  CRingBuffer ring;
  ASSERT_EQ(ring.Init(13), noErr);
  std::deque<unsigned char> model;
  unsigned char next = 0;
  for (int step = 0; step < 5000; ++step) {
    unsigned char buffer[32];
    // n runs from 0 to 19 against a capacity of 13, so empty requests and ones that can't fit are
    // both tried.
    long n = static_cast<long>(random() % 20);
    switch (random() % 4) {
      case 0: {
        for (long i = 0; i < n; ++i)
          buffer[i] = next++;
        long moved = ring.Putn(buffer, n);
        ASSERT_EQ(moved, std::min<long>(n, 13 - static_cast<long>(model.size())));
        for (long i = 0; i < moved; ++i)
          model.push_back(buffer[i]);
        // Takes back the values that were refused, so the bytes entering the ring stay one running
        // sequence modulo 256. With n = 10 and moved = 4, next goes back by 6.
        next = static_cast<unsigned char>(next - (n - moved));
        break;
      }
      case 1: {
        long moved = ring.Getn(buffer, n);
        ASSERT_EQ(moved, std::min<long>(n, static_cast<long>(model.size())));
        for (long i = 0; i < moved; ++i) {
          ASSERT_EQ(buffer[i], model.front());
          model.pop_front();
        }
        break;
      }
      case 2: {
        int result = ring.Put(next);
        if (model.size() < 13) {
          // A successful Put returns the byte it stored, so the result is compared with next
          // before next is advanced.
          ASSERT_EQ(result, next);
          model.push_back(next++);
        } else {
          ASSERT_EQ(result, kEndOfData);
        }
        break;
      }
      default: {
        int result = ring.Get();
        if (model.empty()) {
          ASSERT_EQ(result, kEndOfData);
        } else {
          ASSERT_EQ(result, model.front());
          model.pop_front();
        }
      }
    }
    ASSERT_EQ(ring.DataCount(), static_cast<long>(model.size()));
    ASSERT_EQ(ring.FreeCount(), 13 - static_cast<long>(model.size()));
    unsigned char *second, *first;
    long secondLength, firstLength;
    ring.ComputeGetVectors(second, secondLength, first, firstLength);
    // However the ring is wrapped, its two data regions must add up to the data count, and below,
    // its two free regions to the free count.
    ASSERT_EQ(firstLength + secondLength, ring.DataCount());
    ring.ComputePutVectors(second, secondLength, first, firstLength);
    ASSERT_EQ(firstLength + secondLength, ring.FreeCount());
  }
}

TEST(RingBufferTest, CopyInFromAPipeFillsBothRegions) {
  CRingBuffer ring;
  // Get and put stand at 6 in a block of 8, so the free space is positions 6 and 7 followed by 0
  // to 4. The first copy takes two bytes into the one region and three into the other.
  InitAdvanced(ring, 7, 6);
  CPtrPipe pipe;
  pipe.Init(const_cast<char*>("0123456789"), 10, false);
  long n = 5;
  EXPECT_EQ(ring.CopyIn(&pipe, n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ring.DataCount(), 5);
  n = 5;
  EXPECT_EQ(ring.CopyIn(&pipe, n), kEndOfData);  // full after two more
  // Five were asked for and two fitted. The three refused bytes must still be in the pipe, which
  // the last copy relies on.
  EXPECT_EQ(n, 3);
  unsigned char out[8];
  EXPECT_EQ(ring.Getn(out, 8), 7);
  EXPECT_EQ(std::memcmp(out, "0123456", 7), 0);
  // The pipe has 3 bytes left: the first region takes them, the read for the second throws -14007,
  // which becomes the result with that region not advanced.
  n = 5;
  // The ring was emptied with both positions at 5, so the first region has three bytes and takes
  // "789". The other two of the five are what n still reports.
  EXPECT_EQ(ring.CopyIn(&pipe, n), kPipeErrReadPastEnd);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(ring.DataCount(), 3);
  n = 0;
  EXPECT_EQ(ring.CopyIn(&pipe, n), 0);
}

// A pipe that delivers at most two bytes a read, as a pipe fed by another task may.
class TrickleReadPipe : public CPtrPipe {
 public:
  void ReadChunk(void* p, long& n, unsigned char& eof) override {
    // n is both the request and the answer, so cutting it before the base call makes the caller
    // see a short read and not an error.
    n = std::min(n, 2L);
    CPtrPipe::ReadChunk(p, n, eof);
  }
};

// If a short read in the first region were followed by a read into the second, a gap of stale
// bytes would lie between them. The received text shows any such gap or change of order.
TEST(RingBufferTest, CopyInFromAPipeKeepsTheOrderAfterAShortRead) {
  CRingBuffer ring;
  InitAdvanced(ring, 7, 4);  // free space: four bytes at the block's end, then the block's start
  TrickleReadPipe pipe;
  pipe.Init(const_cast<char*>("0123456789"), 10, false);
  std::string received;
  unsigned char out[8];
  // The step limit ends the test if a copy stops making progress. Stopping at ten bytes keeps the
  // loop from asking an exhausted pipe for more.
  for (int step = 0; step < 8 && received.size() < 10; ++step) {
    long n = 6;
    EXPECT_GE(ring.CopyIn(&pipe, n), 0);
    long got = ring.Getn(out, 8);
    received.append(reinterpret_cast<const char*>(out), static_cast<size_t>(got));
  }
  EXPECT_EQ(received, "0123456789");
}

// A pipe whose reads throw an exception of another kind.
class FailingPipe : public CPtrPipe {
 public:
  void ReadChunk(void*, long&, unsigned char&) override { ThrowMsg("broken"); }
};

// CopyIn turns a pipe error into its result, as the read past the end above shows. An exception of
// another kind must reach the caller instead of being mistaken for a count or a code.
TEST(RingBufferTest, CopyInFromAPipePassesOtherExceptionsOn) {
  CRingBuffer ring;
  ASSERT_EQ(ring.Init(4), noErr);
  FailingPipe pipe;
  long n = 2;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] { ring.CopyIn(&pipe, n); });
  // This has to be an ASSERT because the next line reads through the pointer.
  ASSERT_NE(caught, nullptr);
  EXPECT_STREQ(caught->name, exMsgException);
}

TEST(ShadowRingBufferTest, WorksOnAPublishedRingByCopying) {
  KernelWorldResult result = RunInTasks({[] {
    CRingBuffer ring;
    // Get is at 6 in a block of 8, so "abcd" occupies 6, 7, 0 and 1.
    InitAdvanced(ring, 7, 6);
    ring.Putn(reinterpret_cast<const unsigned char*>("abcd"), 4);  // wraps after "ab"
    ASSERT_EQ(ring.MakeShared(0), noErr);
    CShadowRingBuffer shadow;
    // The shadow is told where the data starts and how much there is. It works out its put
    // position from these two values.
    ASSERT_EQ(shadow.Init(ring.SharedMemId(), ring.GetOffset(), ring.DataCount()), 0);
    EXPECT_EQ(shadow.GetSize(), 7);
    EXPECT_EQ(shadow.DataCount(), 4);
    EXPECT_EQ(shadow.FreeCount(), 3);
    unsigned char *second, *first;
    long secondLength, firstLength;
    shadow.ComputeGetVectors(second, secondLength, first, firstLength);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first), 6u);  // offsets, not addresses
    EXPECT_EQ(firstLength, 2);
    // A null pointer here is offset 0, the block's start, and not a missing region. The length of
    // 2 tells the two apart.
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(secondLength, 2);
    unsigned char out[8];
    // The Temp calls read ahead on a position of their own: one byte is left for them while the
    // real count stays 4, and TempReset goes back to the real position.
    EXPECT_EQ(shadow.TempGetn(out, 3), 3);
    EXPECT_EQ(std::memcmp(out, "abc", 3), 0);
    EXPECT_EQ(shadow.TempDataCount(), 1);
    EXPECT_EQ(shadow.DataCount(), 4);
    shadow.TempReset();
    EXPECT_EQ(shadow.Get(), 'a');
    EXPECT_EQ(shadow.Peek(), 'b');
    EXPECT_EQ(shadow.Next(), 'c');
    long n = 8;
    EXPECT_EQ(shadow.CopyOut(out, n), kEndOfData);
    // Next has already dropped b, so two bytes are copied and 8 - 2 = 6 remain.
    EXPECT_EQ(n, 6);
    EXPECT_EQ(std::memcmp(out, "cd", 2), 0);
    n = 10;
    EXPECT_EQ(shadow.CopyIn(reinterpret_cast<const unsigned char*>("0123456789"), n), kEndOfData);
    // The ring is empty at offset 2, so seven of the ten bytes fit, wrapping after position 7.
    EXPECT_EQ(n, 3);
    EXPECT_EQ(shadow.Put('x'), kEndOfData);
    // The owner sees the bytes where the shadow put them.
    EXPECT_EQ(ring.BlockStart()[shadow.GetOffset()], '0');
    EXPECT_EQ(shadow.GetByteAt(shadow.GetOffset()), '0');
    EXPECT_EQ(shadow.UpdateGetVector(3), 0);
    // Taking 3 of the 7 bytes left 3 free, so 2 of the 5 are returned as not applied.
    EXPECT_EQ(shadow.UpdatePutVector(5), 2);
    shadow.Reset();
    EXPECT_TRUE(shadow.IsEmpty());
    EXPECT_EQ(shadow.Skip(), kEndOfData);
  }});
  EXPECT_TRUE(WorldPassed(result));
}

// The owner of a read-only ring publishes it and waits while another task works on its shadow.
unsigned long gSharedRingId = 0;
bool gShadowDone = false;

void PublishReadOnlyRingAndWait(CRingBuffer& ring) {
  ASSERT_EQ(ring.Init(4), noErr);
  ASSERT_EQ(ring.MakeShared(kSMemReadOnly), noErr);
  // The id is stored after MakeShared has succeeded, because the other task starts as soon as it
  // sees a value other than 0.
  gSharedRingId = ring.SharedMemId();
  // The owner must keep the ring in place until the other task has finished with the shared
  // memory. Yielding is what lets that task run.
  while (!gShadowDone)
    WorldYield();
}

void AwaitSharedRing() {
  while (gSharedRingId == 0)
    WorldYield();
}

void RefuseCopiesIntoTheRing() {
  AwaitSharedRing();
  CShadowRingBuffer shadow;
  ASSERT_EQ(shadow.Init(gSharedRingId), 0);
  // Put has a single failure value, so a refused copy looks like a full ring even though this one
  // is empty. CopyIn below gives the actual error and leaves n untouched.
  EXPECT_EQ(shadow.Put('a'), kEndOfData);
  EXPECT_TRUE(shadow.IsEmpty());
  long n = 2;
  EXPECT_EQ(shadow.CopyIn(reinterpret_cast<const unsigned char*>("ab"), n), kOSErrNoPermission);
  EXPECT_EQ(n, 2);
}

TEST(ShadowRingBufferTest, RefusedCopiesAreReportedAndMoveNothing) {
  KernelWorldResult result = RunInTasks({[] {
                                           CRingBuffer ring;
                                           PublishReadOnlyRingAndWait(ring);
                                           EXPECT_TRUE(ring.IsEmpty());
                                           ring.UnShare();
                                           EXPECT_FALSE(ring.IsShared());
                                           CShadowRingBuffer orphan;
                                           // After UnShare the id no longer names an object. The
                                           // failed Init leaves a shadow of size 0 whose gets and
                                           // puts report the end of data.
                                           EXPECT_EQ(orphan.Init(ring.SharedMemId()), kOSErrBadObjectId);
                                           EXPECT_EQ(orphan.GetSize(), 0);
                                           EXPECT_EQ(orphan.Get(), kEndOfData);
                                           EXPECT_EQ(orphan.Put(1), kEndOfData);
                                         },
                                         [] {
                                           // The checks are in a function of their own, so a
                                           // failed ASSERT returns from that function and the flag
                                           // below is still set. Otherwise the owner would wait
                                           // forever.
                                           RefuseCopiesIntoTheRing();
                                           gShadowDone = true;
                                         }});
  EXPECT_TRUE(WorldPassed(result));
}

// A ring pipe whose reads are refilled from a source string and whose writes drain into a sink.
class StringRingPipe : public CRingPipe {
 public:
  std::string source;
  std::string sink;
  int flushes = 0;

  void FlushRead() override {}
  void FlushWrite() override {
    Drain();
    ++flushes;
  }
  void Overflow() override { Drain(); }
  // Offers the whole source and erases what the ring accepted. With a ring of 5 and ten digits,
  // "01234" moves and "56789" waits for the next call. eof is set when the source runs out,
  // although those last bytes may still be in the ring.
  void Underflow(long, unsigned char& eof) override {
    long n = static_cast<long>(source.size());
    long moved = fRing->Putn(reinterpret_cast<const unsigned char*>(source.data()), n);
    source.erase(0, static_cast<size_t>(moved));
    if (source.empty()) eof = 1;
  }

 private:
  void Drain() {
    unsigned char bytes[64];
    long got;
    // Repeats until the ring gives nothing, so a ring larger than the 64-byte buffer is emptied
    // too.
    while ((got = fRing->Getn(bytes, sizeof bytes)) > 0)
      sink.append(reinterpret_cast<char*>(bytes), got);
  }
};

TEST(RingPipeTest, ReadsRefillAndWritesDrain) {
  StringRingPipe pipe;
  pipe.Init(5);
  EXPECT_EQ(pipe.ReadPosition(), 0);
  // This pipe keeps no position: a seek to 4 still answers 0.
  EXPECT_EQ(pipe.WriteSeek(4, kSeekFromStart), 0);
  std::string text = "a longer text than the ring holds";
  // The 33 characters can't fit in a ring of 5, so Overflow has to drain it along the way. The
  // final argument asks for the flush that sends the rest to the sink.
  pipe.WriteChunk(text.data(), static_cast<long>(text.size()), 1);
  EXPECT_EQ(pipe.sink, text);
  EXPECT_EQ(pipe.flushes, 1);
  pipe.source = "0123456789";
  char out[16] = {};
  long n = 4;
  unsigned char eof = 0;
  pipe.ReadChunk(out, n, eof);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(std::string(out, 4), "0123");
  n = 16;
  pipe.ReadChunk(out, n, eof);
  // Sixteen were asked for and six digits were left, so the read is cut short and eof is raised
  // instead of an error being thrown.
  EXPECT_EQ(n, 6);
  EXPECT_EQ(eof, 1);
  EXPECT_EQ(std::string(out, 6), "456789");
  // The length is given because the text contains zero bytes, which would end a plain C string.
  pipe.source = std::string("\x80\x00\x00\x01", 4);
  long value = 0;
  pipe >> value;
  // The four bytes are read high byte first and sign-extended, so 0x80000001 becomes -2147483647
  // in a wider long.
  EXPECT_EQ(value, static_cast<long>(static_cast<int32_t>(0x80000001)));
}

void ThrowCopyErrorsOfTheRing() {
  AwaitSharedRing();
  auto* shadow = new CShadowRingBuffer;
  ASSERT_EQ(shadow->Init(gSharedRingId), 0);
  StringRingPipe pipe;
  pipe.Init(shadow, true);
  // The pipe throws the copy's own error code, where the shadow's Put alone would report just the
  // end of data.
  EXPECT_EQ(PipeError([&] { pipe << 'a'; }), kOSErrNoPermission);
  StringRingPipe empty;
  // This pipe was never given a ring, so the write has no buffer to go to.
  EXPECT_EQ(PipeError([&] { empty << 'a'; }), kPipeErrNoBuffer);
  // Any nonzero error will do for a ring far too large to allocate; the exact code is not checked.
  EXPECT_EQ(PipeError([&] { empty.Init(1L << 50); }) != 0, true);
}

TEST(RingPipeTest, CopyErrorsOfTheRingAreThrown) {
  KernelWorldResult result = RunInTasks({[] {
                                           CRingBuffer owner;
                                           PublishReadOnlyRingAndWait(owner);
                                         },
                                         [] {
                                           ThrowCopyErrorsOfTheRing();
                                           gShadowDone = true;
                                         }});
  EXPECT_TRUE(WorldPassed(result));
}

}  // namespace

}  // namespace ring_buffer_test
