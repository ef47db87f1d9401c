// The circular buffer with end-of-message markers: sizes, committed and staged writes, taking
// messages with their markers, alignment, moves between rings and buffer lists, the DMA calls, and a
// randomised check of messages against a model.
#include "base/CircleBuf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "base/BaseErrors.h"
#include "base/BufferList.h"
#include "base/BufferSegment.h"

namespace {

// A failed assertion in here leaves only this helper. The test that called it carries on, so later
// failures may be a result of the first one.
void PutText(TCircleBuf& ring, const std::string& text) {
  for (char c : text)
    ASSERT_EQ(ring.PutNextByte(static_cast<unsigned char>(c)), kCircleBufDone);
}

// In the uncapped cases the ring is the requested size plus one spare byte, rounded up to a
// multiple of 4: 10 gives 12 and 8000 gives 8004. Kind 2 limits the whole block to 4032 bytes.
// Four markers need 5 entries, which take 80 bytes of it and leave 3952 for the ring.
TEST(CircleBufTest, AllocationSizes) {
  struct Case {
    unsigned long size;
    int markers;
    unsigned char kind;
    unsigned long ringSize;
    unsigned long markerEntries;
  } cases[] = {{10, 0, 0, 12, 0},     {0, 0, 0, 4, 0},     {13, 2, 0, 16, 3},    {8000, 4, 2, 3952, 5},
               {8000, 0, 2, 4032, 0}, {100, 4, 2, 104, 5}, {8000, 4, 1, 8004, 5}};
  for (const Case& c : cases) {
    TCircleBuf ring;
    ASSERT_EQ(ring.Allocate(c.size, c.markers, c.kind, 0), kCircleBufDone);
    EXPECT_EQ(ring.Size(), c.ringSize) << c.size << "/" << c.markers << "/" << int(c.kind);
    EXPECT_EQ(ring.MarkerRingSize(), c.markerEntries);
    EXPECT_EQ(ring.BufferSpace(), c.ringSize - 1);
    // The marker ring also keeps one entry free, so 5 entries hold 4 markers. With no markers
    // there are 0 entries, and subtracting one from that would wrap around.
    EXPECT_EQ(ring.MarkerSpace(), c.markers != 0 ? c.markerEntries - 1 : 0);
    EXPECT_EQ(ring.PeekNextEOMIndex(), kNoMarkerIndex);
  }
  TCircleBuf huge;
  EXPECT_EQ(huge.Allocate(1UL << 50), kOSErrOutOfMemory);
  EXPECT_EQ(huge.Allocate(100, 400, 2, 0), kOSErrOutOfMemory);  // markers leave no ring in 4032 bytes
  EXPECT_EQ(huge.Allocate(100, -1, 0, 0), kOSErrOutOfMemory);
}

TEST(CircleBufTest, HoldsOneByteLessThanItsSize) {
  TCircleBuf ring;
  ASSERT_EQ(ring.Allocate(10), kCircleBufDone);
  ASSERT_EQ(ring.Size(), 12u);
  // One slot stays unused because equal start and end indexes mean an empty ring. Twelve slots
  // therefore hold eleven bytes, and a twelfth byte is refused.
  for (int i = 0; i < 11; ++i)
    ASSERT_EQ(ring.PutNextByte(static_cast<unsigned char>(i)), kCircleBufDone);
  EXPECT_EQ(ring.PutNextByte(11), kCircleBufFull);
  EXPECT_EQ(ring.BufferCount(), 11u);
  EXPECT_EQ(ring.BufferSpace(), 0u);
  // With an argument the call answers whether that many bytes fit, as a result code; without one
  // it returns the number of free bytes. Asking for 0 succeeds even in a full ring.
  EXPECT_EQ(ring.BufferSpace(1), kCircleBufFull);
  EXPECT_EQ(ring.BufferSpace(0), kCircleBufDone);
  unsigned char byte = 0;
  EXPECT_EQ(ring.GetNextByte(&byte), kCircleBufDone);
  EXPECT_EQ(byte, 0);
  // Peeking leaves the byte in place. The space for the next write comes from the byte taken
  // before it.
  EXPECT_EQ(ring.PeekNextByte(&byte), kCircleBufDone);
  EXPECT_EQ(byte, 1);
  EXPECT_EQ(ring.PutNextByte(11), kCircleBufDone);  // wraps to index 11
  ring.FlushBytes();
  EXPECT_EQ(ring.BufferCount(), 0u);
  EXPECT_EQ(ring.GetNextByte(&byte), kCircleBufEmpty);
  EXPECT_EQ(ring.PeekNextByte(&byte), kCircleBufEmpty);
  EXPECT_EQ(ring.PutNextByte(1, 0), kCircleBufNoMarkerRoom);  // a ring without markers
  EXPECT_EQ(ring.PutEOM(0), kCircleBufNoMarkerRoom);
  EXPECT_EQ(ring.BufferSpace(5), kCircleBufDone);
}

// Staged bytes lie in the ring beyond the end index and stay invisible to readers until the
// message is closed. The five bytes put the marker at index 5, and alignment then moves the end up
// to 8.
TEST(CircleBufTest, StagedMessageWithAlignment) {
  TCircleBuf ring;
  ASSERT_EQ(ring.Allocate(60, 4, 0, 1), kCircleBufDone);
  ASSERT_EQ(ring.PutFirstPossible('a'), kCircleBufDone);
  for (char c : std::string("bcde"))
    ASSERT_EQ(ring.PutNextPossible(static_cast<unsigned char>(c)), kCircleBufDone);
  EXPECT_EQ(ring.BufferCount(), 0u);  // staged, not committed
  ASSERT_EQ(ring.PutNextEOM(42), kCircleBufDone);
  EXPECT_EQ(ring.End(), 8u);
  EXPECT_EQ(ring.MarkerCount(), 1u);
  EXPECT_EQ(ring.PeekNextEOMIndex(), 5u);
  unsigned char out[16] = {};
  unsigned long count = 16;
  unsigned long info = 0;
  EXPECT_EQ(ring.CopyOut(out, count, &info), kCircleBufEndOfMessage);
  // The count comes back as what was not used, 16 - 5 = 11. The three padding bytes are not
  // copied, yet the start index moves over them to 8.
  EXPECT_EQ(count, 11u);
  EXPECT_EQ(info, 42u);
  EXPECT_EQ(std::memcmp(out, "abcde", 5), 0);
  EXPECT_EQ(ring.Start(), 8u);
  EXPECT_EQ(ring.BufferCount(), 0u);
  EXPECT_EQ(ring.MarkerCount(), 0u);
}

TEST(CircleBufTest, StagingStopsBeforeTheStartAndCommitsOnRequest) {
  TCircleBuf ring;
  ASSERT_EQ(ring.Allocate(4), kCircleBufDone);  // size 8
  ring.PutNextStart();
  // Seven staged bytes occupy indexes 0 to 6. An eighth would bring the staging position round to
  // the start, which would look like an empty ring.
  for (int i = 0; i < 7; ++i)
    ASSERT_EQ(ring.PutNextPossible(static_cast<unsigned char>(i)), kCircleBufDone);
  EXPECT_EQ(ring.PutNextPossible(7), kCircleBufFull);
  EXPECT_EQ(ring.PutFirstPossible(9), kCircleBufDone);  // starts over at end
  // Starting over dropped the seven earlier bytes, so the commit makes just one byte visible.
  ring.PutNextCommit();
  EXPECT_EQ(ring.BufferCount(), 1u);
}

TEST(CircleBufTest, ShortCopiesTakeAMessageInPieces) {
  TCircleBuf ring;
  ASSERT_EQ(ring.Allocate(32, 4, 0, 0), kCircleBufDone);
  unsigned long count = 5;
  ASSERT_EQ(ring.CopyIn(reinterpret_cast<const unsigned char*>("hello"), count, true, 7), kCircleBufDone);
  EXPECT_EQ(count, 0u);
  count = 3;
  ASSERT_EQ(ring.CopyIn(reinterpret_cast<const unsigned char*>("abc"), count, false, 0), kCircleBufDone);
  unsigned char out[8] = {};
  unsigned long info = 0;
  count = 3;
  // Three of the five bytes are taken and the marker has not been reached, so the result says that
  // the count ran out, not that the message ended. The marker now lies two bytes ahead.
  EXPECT_EQ(ring.CopyOut(out, count, &info), kCircleBufCountUsedUp);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(std::memcmp(out, "hel", 3), 0);
  unsigned long toMarker = 0;
  EXPECT_EQ(ring.BufferCountToNextMarker(&toMarker), 1);
  EXPECT_EQ(toMarker, 2u);
  count = 3;
  // The request for 3 stops at the marker after 2 bytes and returns 1 unused. A copy never runs on
  // into the next message, so the bytes abc stay where they are.
  EXPECT_EQ(ring.CopyOut(out, count, &info), kCircleBufEndOfMessage);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(info, 7u);
  EXPECT_EQ(std::memcmp(out, "lo", 2), 0);
  // The rest has no marker: all of it is available.
  EXPECT_EQ(ring.BufferCountToNextMarker(&toMarker), 0);
  EXPECT_EQ(toMarker, 3u);
  count = 3;
  // The request is used up exactly here too, but with no marker ahead the result is the plain one,
  // not the code for a message cut short.
  EXPECT_EQ(ring.CopyOut(out, count, &info), kCircleBufDone);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ring.CopyOut(out, count, &info), kCircleBufDone);  // nothing left
}

TEST(CircleBufTest, GetNextByteReportsTheLastByteOfEachMessage) {
  TCircleBuf ring;
  ASSERT_EQ(ring.Allocate(16, 3, 0, 0), kCircleBufDone);
  PutText(ring, "ab");
  ASSERT_EQ(ring.PutNextByte('c', 1), kCircleBufDone);
  ASSERT_EQ(ring.PutNextByte('d', 2), kCircleBufDone);
  PutText(ring, "ef");
  ASSERT_EQ(ring.PutEOM(3), kCircleBufDone);
  // All three markers are in use, so a further one is refused although bytes would still fit. The
  // space query gives the same answer, which lets a writer find out before it stores anything.
  EXPECT_EQ(ring.PutEOM(4), kCircleBufNoMarkerRoom);
  EXPECT_EQ(ring.BufferSpace(1), kCircleBufNoMarkerRoom);
  std::vector<long> results;
  std::vector<unsigned long> infos;
  unsigned char byte;
  unsigned long info = 0;
  unsigned long peekInfo = 99;
  EXPECT_EQ(ring.PeekNextByte(&byte, &peekInfo), kCircleBufDone);
  // The information belongs to the next marker, wherever that is. It is delivered even though the
  // byte a is not the last of its message.
  EXPECT_EQ(peekInfo, 1u);
  for (long result = ring.GetNextByte(&byte, &info); result != kCircleBufEmpty;
       result = ring.GetNextByte(&byte, &info)) {
    results.push_back(result);
    if (result == kCircleBufEndOfMessage) infos.push_back(info);
    // After b the next byte is c, which closes the first message. The peek overwrites the
    // variable, which does no harm because the loop fills it again with the next byte taken.
    if (byte == 'b') {
      EXPECT_EQ(ring.PeekNextByte(&byte, &peekInfo), kCircleBufEndOfMessage);
      EXPECT_EQ(byte, 'c');
    }
  }
  // The messages are abc, d and ef, and the 1 falls on the last byte of each. The single byte d is
  // both first and last.
  EXPECT_EQ(results, (std::vector<long>{0, 0, 1, 1, 0, 1}));
  EXPECT_EQ(infos, (std::vector<unsigned long>{1, 2, 3}));
}

TEST(CircleBufTest, MarkersCanBeReadTakenAndFlushedTo) {
  TCircleBuf ring;
  ASSERT_EQ(ring.Allocate(16, 4, 0, 0), kCircleBufDone);
  unsigned long info = 0;
  EXPECT_EQ(ring.FlushToNextMarker(&info), kCircleBufNoMarker);
  EXPECT_EQ(ring.GetEOMMark(&info), kNoMarkerIndex);
  PutText(ring, "abc");
  ring.PutEOM(5);
  PutText(ring, "de");
  ring.PutEOM(6);
  PutText(ring, "f");
  EXPECT_EQ(ring.PeekNextEOMIndex(&info), 3u);
  EXPECT_EQ(info, 5u);
  // Flushing drops the three bytes and their marker together, so the next marker found is the one
  // at index 5.
  EXPECT_EQ(ring.FlushToNextMarker(&info), kCircleBufDone);
  EXPECT_EQ(ring.Start(), 3u);
  EXPECT_EQ(ring.GetEOMMark(&info), 5u);
  EXPECT_EQ(info, 6u);
  EXPECT_EQ(ring.Start(), 3u);  // taking a mark leaves the bytes
  ring.PutEOMMark(6, 9);
  ring.FlushBytes();
  EXPECT_EQ(ring.MarkerCount(), 0u);
  EXPECT_EQ(ring.BufferCount(), 0u);
  // A flush empties the ring wherever the indexes stand, while a reset also puts both of them back
  // to 0.
  ring.Reset();
  EXPECT_EQ(ring.Start(), 0u);
  EXPECT_EQ(ring.End(), 0u);
  EXPECT_EQ(ring.PeekNextEOMIndex(), kNoMarkerIndex);
}

TEST(CircleBufTest, CopyInStoresWhatFitsAndMarksOnlyComplete) {
  TCircleBuf ring;
  ASSERT_EQ(ring.Allocate(4, 2, 0, 0), kCircleBufDone);  // size 8: 7 bytes
  unsigned long count = 10;
  // Seven bytes fit in a ring of 8 and the count comes back as 3. No marker is written, as it
  // would declare a message complete that lacks its last three bytes.
  EXPECT_EQ(ring.CopyIn(reinterpret_cast<const unsigned char*>("0123456789"), count, true, 1),
            kCircleBufFull);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(ring.MarkerCount(), 0u);  // the message was not stored whole
  EXPECT_EQ(ring.BufferCount(), 7u);
  count = 1;
  EXPECT_EQ(ring.CopyIn(reinterpret_cast<const unsigned char*>("x"), count, false, 0), kCircleBufFull);
  EXPECT_EQ(count, 1u);
  TCircleBuf plain;
  ASSERT_EQ(plain.Allocate(8), kCircleBufDone);
  // A message that needs a marker is refused as a whole when the ring has none. Nothing is stored
  // and the count keeps its value, so the caller can treat the call as not made.
  count = 2;
  EXPECT_EQ(plain.CopyIn(reinterpret_cast<const unsigned char*>("ab"), count, true, 0),
            kCircleBufNoMarkerRoom);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(plain.BufferCount(), 0u);
}

TEST(CircleBufTest, WrappedCopiesKeepTheOrder) {
  TCircleBuf ring;
  ASSERT_EQ(ring.Allocate(8, 2, 0, 0), kCircleBufDone);  // size 12
  // Moving both indexes to 9 leaves the ring empty but close to its physical end. The six bytes
  // then go to 9, 10, 11, 0, 1 and 2, which puts the end and the marker at 3.
  ring.UpdateEnd(9);
  ring.UpdateStart(9);
  unsigned long count = 6;
  ASSERT_EQ(ring.CopyIn(reinterpret_cast<const unsigned char*>("uvwxyz"), count, true, 3), kCircleBufDone);
  EXPECT_EQ(ring.End(), 3u);
  EXPECT_EQ(ring.PeekNextEOMIndex(), 3u);
  unsigned long value = 0;
  ring.PeekFirstLong(&value);  // reads circularly from end, within the ring
  unsigned char out[8];
  count = 8;
  unsigned long info = 0;
  EXPECT_EQ(ring.CopyOut(out, count, &info), kCircleBufEndOfMessage);
  EXPECT_EQ(std::memcmp(out, "uvwxyz", 6), 0);
}

TEST(CircleBufTest, PeekFirstLongStaysInsideTheRing) {
  TCircleBuf ring;
  ASSERT_EQ(ring.Allocate(4), kCircleBufDone);  // size 8, the whole block
  PutText(ring, "ABCDEFG");
  unsigned char byte;
  for (int i = 0; i < 4; ++i)
    ring.GetNextByte(&byte);
  PutText(ring, "HIJ");  // end wraps to 2
  ASSERT_EQ(ring.End(), 2u);
  unsigned long value = 0;
  ring.PeekFirstLong(&value);
  unsigned char expected[sizeof(unsigned long)];
  for (size_t i = 0; i < sizeof expected; ++i)
    expected[i] = "CDEFGHIJ"[i % 8];
  EXPECT_EQ(std::memcmp(&value, expected, sizeof value), 0);
}

TEST(CircleBufTest, GetBytesMovesUntilTheDestinationFills) {
  TCircleBuf source, roomy, tight;
  ASSERT_EQ(source.Allocate(12), kCircleBufDone);
  PutText(source, "0123456789");
  ASSERT_EQ(tight.Allocate(4), kCircleBufDone);  // 7 bytes
  PutText(tight, "abcd");
  // Four of the seven places are taken, so three bytes move across. The byte that no longer fits
  // must stay in the source, which is why 3 is the next one there.
  EXPECT_EQ(tight.GetBytes(&source), kCircleBufFull);
  EXPECT_EQ(tight.BufferCount(), 7u);
  EXPECT_EQ(source.BufferCount(), 7u);
  unsigned char byte;
  EXPECT_EQ(source.PeekNextByte(&byte), kCircleBufDone);
  EXPECT_EQ(byte, '3');
  TCircleBuf small;
  ASSERT_EQ(small.Allocate(4), kCircleBufDone);
  PutText(small, "xy");
  ASSERT_EQ(roomy.Allocate(20), kCircleBufDone);
  // When the source runs dry first, the result for an empty ring is the ordinary end of the
  // transfer and not an error.
  EXPECT_EQ(roomy.GetBytes(&small), kCircleBufEmpty);
  EXPECT_EQ(roomy.BufferCount(), 2u);
  EXPECT_EQ(small.BufferCount(), 0u);
}

TEST(CircleBufTest, BufferListsFeedAndTakeMessages) {
  auto* segment = new CBufferSegment;
  ASSERT_EQ(segment->Init(32), noErr);
  std::memcpy(segment->BlockStart(), "messages over a list", 20);
  // The segment has room for 32 bytes and only 20 are filled. Hiding the last 12 keeps them from
  // being read as data.
  segment->Hide(12, kHideEnd);
  CBufferList source;
  source.Init(true);
  source.Insert(segment);
  TCircleBuf ring;
  ASSERT_EQ(ring.Allocate(12, 2, 0, 0), kCircleBufDone);  // size 16: 15 bytes
  // Starting at index 10 of 16 makes the copy wrap after six bytes.
  ring.UpdateEnd(10);
  ring.UpdateStart(10);
  unsigned long count = 100;
  // Fifteen of the twenty bytes fit and 100 - 15 = 85 is left of the count. Unlike the copy from
  // memory, taking less than asked counts as success here; only a call that moves nothing at all
  // reports it.
  EXPECT_EQ(ring.CopyIn(&source, count), kCircleBufDone);  // as much as is free, wrapping
  EXPECT_EQ(count, 85u);
  EXPECT_EQ(ring.BufferCount(), 15u);
  ASSERT_EQ(ring.PutEOM(11), kCircleBufDone);
  EXPECT_EQ(ring.CopyIn(&source, count), kCircleBufNothingCopied);

  auto* sink = new CBufferSegment;
  ASSERT_EQ(sink->Init(5), noErr);
  CBufferList target;
  target.Init(true);
  target.Insert(sink);
  count = 50;
  unsigned long info = 0;
  // The target holds five bytes, which is what limits this copy. The rest of the message stays in
  // the ring with its marker, so later calls can finish it.
  EXPECT_EQ(ring.CopyOut(&target, count, &info), kCircleBufDone);  // the list took only 5
  EXPECT_EQ(count, 45u);
  EXPECT_EQ(std::memcmp(sink->BlockStart(), "messa", 5), 0);
  auto* more = new CBufferSegment;
  ASSERT_EQ(more->Init(16), noErr);
  target.Insert(more);
  // Offset 5 is where the first segment ends and the added one begins, so writing goes on exactly
  // where it stopped.
  target.Seek(5, kSeekFromStart);
  count = 3;
  EXPECT_EQ(ring.CopyOut(&target, count, &info), kCircleBufCountUsedUp);
  EXPECT_EQ(count, 0u);
  // Eight bytes are gone and seven remain before the marker, so a request for 20 returns 13
  // unused.
  count = 20;
  EXPECT_EQ(ring.CopyOut(&target, count, &info), kCircleBufEndOfMessage);
  EXPECT_EQ(count, 13u);
  EXPECT_EQ(info, 11u);
  EXPECT_EQ(std::memcmp(more->BlockStart(), "ges over a", 10), 0);
  EXPECT_EQ(ring.BufferCount(), 0u);
}

// The transfer writes straight into the block and the ring learns of it through index updates
// alone. The indexes passed in are absolute positions in the block, not byte counts.
TEST(CircleBufTest, DMAFillsAndDrainsByIndex) {
  TCircleBuf ring;
  ASSERT_EQ(ring.Allocate(16, 2, 3, 1), kCircleBufDone);  // size 20
  unsigned long size = 0;
  unsigned char* buffer = nullptr;
  unsigned char kind = 0, align = 0;
  EXPECT_EQ(ring.DMABufInfo(&size, &buffer, &kind, &align), buffer);
  EXPECT_EQ(size, 20u);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(align, 1);
  unsigned long end = 9, next = 9;
  EXPECT_EQ(ring.DMAPutInfo(&end, &next), 0u);
  std::memcpy(buffer, "dmadata", 7);
  // Without an end of message the bytes are noted but not committed, so a reader still sees an
  // empty ring.
  EXPECT_EQ(ring.DMAPutUpdate(4, false, 0), kCircleBufDone);
  EXPECT_EQ(ring.BufferCount(), 0u);
  EXPECT_EQ(ring.DMAPutUpdate(7, true, 21), kCircleBufDone);
  EXPECT_EQ(ring.End(), 8u);  // aligned after the message's end
  unsigned long start = 99;
  // The value returned is where the readable stretch stops: the marker at 7, not the end at 8,
  // since the byte between them is padding.
  EXPECT_EQ(ring.DMAGetInfo(&start), 7u);
  EXPECT_EQ(start, 0u);
  // Reaching the marker's index removes the marker. The padding byte then counts as ordinary data
  // until the alignment call skips it.
  EXPECT_EQ(ring.DMAGetUpdate(7), kCircleBufDone);
  EXPECT_EQ(ring.MarkerCount(), 0u);
  EXPECT_EQ(ring.DMAGetInfo(&start), 8u);  // no marker: up to end
  ring.GetAlignLong();
  EXPECT_EQ(ring.Start(), 8u);
  EXPECT_EQ(ring.DMAPutUpdate(9, true, 1), kCircleBufDone);
  EXPECT_EQ(ring.End(), 12u);
  EXPECT_EQ(ring.DMAPutUpdate(13, true, 2), kCircleBufDone);
  // Two markers are the limit, so this third message is refused and the end stays at 16 instead of
  // moving to the new position.
  EXPECT_EQ(ring.DMAPutUpdate(17, true, 3), kCircleBufNoMarkerRoom);
  EXPECT_EQ(ring.End(), 16u);
}

TEST(CircleBufTest, AlignmentNeverCrossesTheOtherIndex) {
  TCircleBuf ring;
  ASSERT_EQ(ring.Allocate(4, 2, 0, 1), kCircleBufDone);  // size 8
  // With the indexes at 7 in a ring of 8, the six bytes land at 7 and then 0 to 4, and the end
  // comes to 5.
  ring.UpdateStart(7);
  ring.UpdateEnd(7);
  ASSERT_EQ(ring.PutFirstPossible('a'), kCircleBufDone);
  for (char c : std::string("bcdef"))
    ASSERT_EQ(ring.PutNextPossible(static_cast<unsigned char>(c)), kCircleBufDone);
  ASSERT_EQ(ring.PutNextEOM(0), kCircleBufDone);
  EXPECT_EQ(ring.End(), 5u);  // padding to 8 would run over the start: the end stays
  EXPECT_EQ(ring.BufferCount(), 6u);
  unsigned char out[8];
  unsigned long count = 8;
  unsigned long info = 0;
  EXPECT_EQ(ring.CopyOut(out, count, &info), kCircleBufEndOfMessage);
  EXPECT_EQ(std::memcmp(out, "abcdef", 6), 0);
  EXPECT_EQ(ring.Start(), 5u);  // the reader skips padding only as far as the data goes
  EXPECT_EQ(ring.BufferCount(), 0u);
  // With the ring empty nothing is in the way any more. The end goes from 5 to 8, which wraps to
  // 0, and the start follows in the same way.
  ring.PutAlignLong();
  EXPECT_EQ(ring.End(), 0u);
  ring.GetAlignLong();
  EXPECT_EQ(ring.Start(), 0u);
}

// Random messages written in all the ways and read back in all the ways agree with a model of the
// bytes and their message boundaries.
// With alignment on, the padding between messages is counted as data but never read: the writers
// that align (staged messages) pair with readers that skip the padding (the copies, or single bytes
// followed by `GetAlignLong`).
class CircleBufRandomTest : public ::testing::TestWithParam<unsigned char> {};

TEST_P(CircleBufRandomTest, MessagesMatchAModel) {
  unsigned char align = GetParam();
  std::mt19937 random(4321 + align);
  TCircleBuf ring;
  ASSERT_EQ(ring.Allocate(40, 6, 0, align), kCircleBufDone);
  struct Message {
    std::string bytes;
    unsigned long info;
  };
  // The model holds whole messages only, so each read below has to take one complete message
  // before the two are compared.
  std::deque<Message> model;  // complete messages, oldest first
  unsigned long nextInfo = 1;
  for (int step = 0; step < 4000; ++step) {
    if (random() % 2 == 0) {
      std::string text;
      int length = 1 + static_cast<int>(random() % 9);
      for (int i = 0; i < length; ++i)
        text += static_cast<char>('a' + random() % 26);
      // Room for the bytes and up to three of padding is checked first, which is what lets the
      // writes below assert success. The query also covers the marker, so the step is skipped when
      // either runs short.
      if (ring.BufferSpace(static_cast<unsigned long>(length) + 3 * align) != kCircleBufDone) continue;
      unsigned long info = nextInfo++;
      if (align == 0 && random() % 2 == 0) {
        unsigned long count = static_cast<unsigned long>(length);
        ASSERT_EQ(ring.CopyIn(reinterpret_cast<const unsigned char*>(text.data()), count, true, info),
                  kCircleBufDone);
      } else {
        // Staging has to begin again at the current end, or the bytes would go to wherever an
        // earlier message left the staging position.
        ring.PutNextStart();
        for (char c : text)
          ASSERT_EQ(ring.PutNextPossible(static_cast<unsigned char>(c)), kCircleBufDone);
        ASSERT_EQ(ring.PutNextEOM(info), kCircleBufDone);
      }
      model.push_back({text, info});
    } else if (!model.empty()) {
      std::string got;
      unsigned long info = 0;
      if (random() % 2 == 0) {
        unsigned char byte;
        long result;
        do {
          result = ring.GetNextByte(&byte, &info);
          ASSERT_NE(result, kCircleBufEmpty);
          got += static_cast<char>(byte);
        } while (result != kCircleBufEndOfMessage);
        if (align != 0) ring.GetAlignLong();
      } else {
        long result;
        do {
          unsigned char out[4];
          unsigned long count = 1 + random() % 4;
          unsigned long asked = count;
          result = ring.CopyOut(out, count, &info);
          ASSERT_TRUE(result == kCircleBufEndOfMessage || result == kCircleBufCountUsedUp) << result;
          // The copy lowers the count by the bytes it delivers, so the difference is the length of
          // this piece. A message of 6 may arrive as 4 and 2, for instance.
          got.append(reinterpret_cast<char*>(out), asked - count);
        } while (result != kCircleBufEndOfMessage);
      }
      ASSERT_EQ(got, model.front().bytes) << "step " << step;
      ASSERT_EQ(info, model.front().info);
      model.pop_front();
    }
    unsigned long total = 0;
    for (const Message& message : model)
      total += message.bytes.size();
    if (align == 0) {
      ASSERT_EQ(ring.BufferCount(), total);
    } else {
      // Padding counts as data, and each waiting message can carry up to three bytes of it, so
      // with alignment on the count can only be held between two bounds.
      ASSERT_GE(ring.BufferCount(), total);
      ASSERT_LE(ring.BufferCount(), total + 3 * model.size());
    }
    // The markers match the messages exactly in both modes. One lost or left over would shift
    // every later message boundary.
    ASSERT_EQ(ring.MarkerCount(), model.size());
  }
}

// The parameter is the alignment flag passed to the ring, so the whole run is made once without
// padding and once with it.
INSTANTIATE_TEST_SUITE_P(Alignment, CircleBufRandomTest, ::testing::Values(0, 1));

}  // namespace
