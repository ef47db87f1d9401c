// Pipes: the big-endian number operators, the buffer pipes and their refill and drain rules, the
// memory-block pipe, and the host-file pipe with its error codes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/BaseErrors.h"
#include "base/BufferPipe.h"
#include "base/PtrPipe.h"
#include "base/StdioPipe.h"
#include "tests/base/PipeTestSupport.h"

namespace {

// Exercises the pipe classes by writing values in, moving back to the start and reading them out,
// then comparing raw bytes, positions and end flags. Expected failures run as a lambda inside
// PipeError, which turns the thrown exception into its code, or 0 when nothing was thrown. Memory
// pipes get their data from InitReading or from a small refilling subclass, while the file tests
// work in a temporary directory made by a fixture. ReadChunk takes its count and end flag by
// reference, so a value left by one call is carried into the next unless the test sets it again.
std::vector<unsigned char> Bytes(const CPtrPipe& pipe, long count) {
  const auto* block = static_cast<const unsigned char*>(pipe.Block());
  return std::vector<unsigned char>(block, block + count);
}

TEST(PipeNumbersTest, ShortsAndLongsAreBigEndian) {
  CPtrPipe pipe;
  pipe.Init(16);
  // The static type picks the operator and so the width: the short sends two bytes and the long
  // four, even where a long has eight, which gives the six bytes compared below.
  pipe << static_cast<short>(0x1234) << -2L;
  EXPECT_EQ(Bytes(pipe, 6), (std::vector<unsigned char>{0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFE}));
  pipe.Reset();
  short s = 0;
  unsigned long u = 0;
  pipe >> s >> u;
  EXPECT_EQ(s, 0x1234);
  // The same four bytes read into an unsigned long are extended with zeros; sign extension would
  // give a larger value where a long has 64 bits.
  EXPECT_EQ(u, 0xFFFFFFFEUL);
}

TEST(PipeNumbersTest, EveryTypeRoundTripsWithItsWidthAndExtension) {
  CPtrPipe pipe;
  pipe.Init(64);
  pipe << 'A' << static_cast<signed char>(-1) << static_cast<unsigned char>(0xF0) << static_cast<short>(-2)
       << static_cast<unsigned short>(0xFFFE) << 0x12345678L << -1L << 0x100000005L << 0xFFFFFFFFUL;
  // Three one-byte values, two shorts of two bytes and four longs of four bytes make 23.
  EXPECT_EQ(pipe.WritePosition(), 3 + 4 + 16);
  EXPECT_EQ(Bytes(pipe, 7), (std::vector<unsigned char>{'A', 0xFF, 0xF0, 0xFF, 0xFE, 0xFF, 0xFE}));
  pipe.Reset();
  char c = 0;
  signed char sc = 0;
  unsigned char uc = 0;
  short s = 0;
  unsigned short us = 0;
  long l1 = 0, l2 = 0, l3 = 0;
  unsigned long ul = 0;
  // The stream holds bare values with no type marks, so the reads must follow the order and the
  // types of the writes.
  pipe >> c >> sc >> uc >> s >> us >> l1 >> l2 >> l3 >> ul;
  EXPECT_EQ(c, 'A');
  EXPECT_EQ(sc, -1);
  EXPECT_EQ(uc, 0xF0);
  EXPECT_EQ(s, -2);
  EXPECT_EQ(us, 0xFFFE);
  EXPECT_EQ(l1, 0x12345678L);
  // Four 0xFF bytes come back as -1 in a signed long, while the same bytes give 0xFFFFFFFF in the
  // unsigned one at the end.
  EXPECT_EQ(l2, -1L);
  EXPECT_EQ(l3, 5L);  // only the low 32 bits travel
  EXPECT_EQ(ul, 0xFFFFFFFFUL);
}

TEST(PtrPipeTest, WritesAndReadsStopAtTheBlockSize) {
  CPtrPipe pipe;
  pipe.Init(4);
  // Four bytes fill the block exactly, so the single character after it is the first byte with no
  // room.
  pipe << 0x01020304L;
  EXPECT_EQ(PipeError([&] { pipe << 'x'; }), kPipeErrWritePastEnd);
  pipe.Reset();
  long value = 0;
  pipe >> value;
  EXPECT_EQ(value, 0x01020304L);
  char c = 'q';
  EXPECT_EQ(PipeError([&] { pipe >> c; }), kPipeErrReadPastEnd);
  // A read that throws leaves its target as it was.
  EXPECT_EQ(c, 'q');
  EXPECT_EQ(PipeError([&] { pipe.ResetRead(); }), kPipeErrResetNotSupported);
  EXPECT_EQ(PipeError([&] { pipe.ResetWrite(); }), kPipeErrResetNotSupported);
  EXPECT_EQ(PipeError([&] { pipe.Overflow(); }), kPipeErrWritePastEnd);
  unsigned char eof = 0;
  EXPECT_EQ(PipeError([&] { pipe.Underflow(1, eof); }), kPipeErrReadPastEnd);
  CPtrPipe bad;
  EXPECT_EQ(PipeError([&] { bad.Init(0); }), kPipeErrBadSize);
}

TEST(PtrPipeTest, SeekIsNotClampedButReadsOutsideTheBlockThrow) {
  unsigned char block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  CPtrPipe pipe;
  pipe.Init(block, 8, false);
  // Each row starts at from and then seeks. An offset from the end counts backwards, so 2 in a
  // block of 8 gives 6. The unknown whence 4 leaves the position at 3, and 3 with -9 gives -6
  // without clamping.
  struct Case {
    long from, offset;
    int whence;
    long result;
  } cases[] = {{3, 0, kSeekFromStart, 0},
               {3, 0, kSeekFromEnd, 8},
               {3, 0, kSeekFromCurrent, 3},
               {3, 2, kSeekFromStart, 2},
               {3, 2, kSeekFromCurrent, 5},
               {3, 2, kSeekFromEnd, 6},
               {3, 2, 4, 3},
               {3, -9, kSeekFromCurrent, -6},
               {3, 20, kSeekFromStart, 20}};
  for (const Case& c : cases) {
    pipe.Seek(c.from, kSeekFromStart);
    EXPECT_EQ(pipe.ReadSeek(c.offset, c.whence), c.result);
    EXPECT_EQ(pipe.ReadPosition(), c.result);
  }
  unsigned char out[4];
  long n = 2;
  unsigned char eof = 1;
  // Seeking outside the block is accepted, and the error comes with the first transfer, both in
  // front of the block here and behind it at 20.
  pipe.Seek(-4, kSeekFromStart);
  EXPECT_EQ(PipeError([&] { pipe.ReadChunk(out, n, eof); }), kPipeErrReadPastEnd);
  EXPECT_EQ(PipeError([&] { pipe.WriteChunk(out, 2, 0); }), kPipeErrWritePastEnd);
  pipe.Seek(20, kSeekFromStart);
  EXPECT_EQ(PipeError([&] { pipe.ReadChunk(out, n, eof); }), kPipeErrReadPastEnd);
  // Reading and writing share one position in this pipe, so a write seek to 6 leaves the bytes 7
  // and 8 for the read. Taking exactly the last two does not count as reaching the end.
  pipe.WriteSeek(6, kSeekFromStart);
  pipe.ReadChunk(out, n, eof);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(eof, 0);
  EXPECT_EQ(out[1], 8);
  // A negative count transfers nothing and comes back as 0.
  n = -3;
  pipe.ReadChunk(out, n, eof);
  EXPECT_EQ(n, 0);
}

// A memory pipe over a read segment holding the text, sought to its start.
void InitReading(CBufferPipe& pipe, const char* text, long writeSize = 0) {
  auto* read = new CBufferSegment;
  // The terminating zero is left out, so "abc" gives a segment of three bytes and the end comes
  // right after the 'c'.
  long size = static_cast<long>(std::strlen(text));
  // A failed ASSERT returns from this helper alone, which is why the helper must return void; the
  // calling test would still go on.
  ASSERT_EQ(read->Init(size), noErr);
  std::memcpy(read->BlockStart(), text, static_cast<size_t>(size));
  // With no write size the write side stays null, which the missing-side test relies on.
  CBufferSegment* write = nullptr;
  if (writeSize > 0) {
    write = new CBufferSegment;
    ASSERT_EQ(write->Init(writeSize), noErr);
  }
  pipe.Init(read, write, true);
  pipe.ReadSeek(0, kSeekFromStart);
}

TEST(MemoryPipeTest, ReadingPastTheDataReportsTheEnd) {
  CMemoryPipe pipe;
  InitReading(pipe, "abc");
  unsigned char out[8] = {};
  // Asking for five of three bytes is no error for ReadChunk: it shortens the count and sets the
  // end flag.
  long n = 5;
  unsigned char eof = 0;
  pipe.ReadChunk(out, n, eof);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(eof, 1);
  EXPECT_EQ(std::memcmp(out, "abc", 3), 0);
  n = 1;
  eof = 0;
  pipe.ReadChunk(out, n, eof);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(eof, 1);
  short s = 0;
  // The operator has no count to shorten, so too little data makes it throw where ReadChunk
  // reports the end.
  EXPECT_EQ(PipeError([&] { pipe >> s; }), kPipeErrReadPastEnd);
}

TEST(MemoryPipeTest, WritesFillTheWriteBufferThenThrow) {
  CMemoryPipe pipe;
  pipe.Init(8, 4);
  EXPECT_EQ(pipe.ReadPosition(), 8);  // the read side starts empty
  // The long takes four bytes and fills the write buffer of four, so one more character overflows.
  pipe << 1L;
  EXPECT_EQ(pipe.WritePosition(), 4);
  EXPECT_EQ(PipeError([&] { pipe << 'x'; }), kMemoryPipeErrFull);
  pipe.Reset();
  EXPECT_EQ(pipe.WritePosition(), 0);
  EXPECT_EQ(pipe.Put('z'), 'z');
  // Seeking from the end measures from the buffer's size of 4, not from the single byte written
  // since the reset.
  EXPECT_EQ(pipe.WriteSeek(0, kSeekFromEnd), 4);
}

TEST(BufferPipeTest, AMissingSideThrows) {
  CMemoryPipe readOnly;
  InitReading(readOnly, "xy");
  EXPECT_EQ(PipeError([&] { readOnly << 'a'; }), kPipeErrNoBuffer);
  EXPECT_EQ(PipeError([&] { readOnly.WritePosition(); }), kPipeErrNoBuffer);
  EXPECT_EQ(PipeError([&] { readOnly.WriteSeek(0, kSeekFromStart); }), kPipeErrNoBuffer);
  EXPECT_EQ(PipeError([&] { readOnly.Put('a'); }), kPipeErrNoBuffer);
  // Peek shows 'x' without taking it, Next moves on and shows 'y', and Skip passes the 'y'. Get
  // then finds nothing and answers kEndOfData instead of throwing.
  EXPECT_EQ(readOnly.Peek(), 'x');
  EXPECT_EQ(readOnly.Next(), 'y');
  EXPECT_EQ(readOnly.Skip(), 0);
  EXPECT_EQ(readOnly.Get(), kEndOfData);
  CMemoryPipe nothing;
  // A pipe with neither side accepts Init; the error comes when a side is first needed.
  nothing.Init(nullptr, nullptr, false);
  unsigned char byte;
  long n = 1;
  unsigned char eof;
  EXPECT_EQ(PipeError([&] { nothing.ReadChunk(&byte, n, eof); }), kPipeErrNoBuffer);
  EXPECT_EQ(PipeError([&] { nothing.Get(); }), kPipeErrNoBuffer);
  EXPECT_EQ(PipeError([&] { nothing.ReadPosition(); }), kPipeErrNoBuffer);
  EXPECT_EQ(PipeError([&] { nothing.Reset(); }), 0);  // a missing side is skipped
}

// A buffer pipe refilled from a source string in pieces of the read buffer's size; the last refill
// also reports the end of input.
class StringSourcePipe : public CBufferPipe {
 public:
  // Holds what is still to be delivered; each refill erases the part it moved into the buffer.
  std::string source;
  // Lets a test tell a read served from the buffer from one that needed new data.
  int refills = 0;

  void FlushRead() override {}
  void FlushWrite() override {}
  void Overflow() override {}
  // Loads the next piece into the read buffer and sets the end flag as soon as the source is used
  // up. At that moment the piece itself is still unread, so the caller has to hand it out before
  // it reports the end.
  void Underflow(long, unsigned char& eof) override {
    ++refills;
    CBufferSegment* buffer = ReadBuffer();
    buffer->Reset();
    // Putn answers how many bytes fitted, which may be fewer than offered: of "abcdef" a buffer of
    // four takes "abcd" and "ef" stays in the source.
    long count =
        buffer->Putn(reinterpret_cast<const unsigned char*>(source.data()), static_cast<long>(source.size()));
    source.erase(0, static_cast<size_t>(count));
    // Hiding the unused tail keeps old bytes from being read as data. For "ef" the count is 2, so
    // 4 - 2 = 2 bytes are hidden.
    buffer->Hide(buffer->GetSize() - count, kHideEnd);
    // Putn leaves the position behind the copied bytes, so it has to go back for the reader to
    // find them.
    buffer->Seek(0, kSeekFromStart);
    if (source.empty()) eof = 1;
  }
};

TEST(BufferPipeTest, TheLastRefillIsReadOutBeforeTheEndIsReported) {
  StringSourcePipe pipe;
  pipe.Init(4, 0);
  pipe.source = "abcdef";
  char out[8] = {};
  long n = 5;
  // Starts at 1 so that the 0 expected below must have been stored by the call.
  unsigned char eof = 1;
  pipe.ReadChunk(out, n, eof);  // two refills: "abcd", then "ef" with the end of input
  EXPECT_EQ(n, 5);
  EXPECT_EQ(eof, 0);
  EXPECT_EQ(std::string(out, 5), "abcde");
  EXPECT_EQ(pipe.refills, 2);
  n = 3;
  pipe.ReadChunk(out, n, eof);  // the end was set on entry: what is left comes first
  EXPECT_EQ(n, 1);
  EXPECT_EQ(eof, 1);
  // The 'f' was already in the buffer from the second refill, so the count of refills stays at 2.
  EXPECT_EQ(out[0], 'f');
  EXPECT_EQ(pipe.refills, 2);
  pipe.source = "gh";
  n = 2;
  pipe.ReadChunk(out, n, eof);  // the end was reported and cleared: reading goes on
  EXPECT_EQ(n, 2);
  EXPECT_EQ(std::string(out, 2), "gh");
}

TEST(BufferPipeTest, FailedAllocationThrowsTheMemoryError) {
  CMemoryPipe pipe;
  // The read side asks for 2 to the power of 50 bytes, which the allocator is expected to refuse.
  // The test accepts any nonzero code.
  long error = PipeError([&] { pipe.Init(1L << 50, 4); });
  EXPECT_NE(error, 0);
  EXPECT_EQ(pipe.ReadBuffer(), nullptr);
}

TEST(NullPipeTest, GrowingCollectsAllOutput) {
  // The argument turns on growth, so the write buffer of 8 bytes is enlarged to take the 43
  // characters instead of being emptied.
  CNullPipe pipe(16);
  pipe.Init(4, 8);
  std::string text = "the quick brown fox jumps over the lazy dog";
  pipe.WriteChunk(text.data(), static_cast<long>(text.size()), 0);
  EXPECT_EQ(pipe.WritePosition(), static_cast<long>(text.size()));
  // The physical size may exceed the text because growth can leave spare room.
  EXPECT_GE(pipe.WriteBuffer()->GetPhysicalSize(), static_cast<long>(text.size()));
  EXPECT_EQ(std::memcmp(pipe.WriteBuffer()->BlockStart(), text.data(), text.size()), 0);
  pipe.FlushWrite();
  EXPECT_EQ(pipe.WritePosition(), 0);
}

TEST(NullPipeTest, WithoutGrowthOutputIsSwallowed) {
  CNullPipe pipe;
  pipe.Init(4, 8);
  std::string text(100, 'x');
  // The last argument asks for a flush. 100 is not a multiple of the buffer's 8 bytes, so without
  // it a remainder could stay behind and the position need not be 0.
  pipe.WriteChunk(text.data(), 100, 1);
  EXPECT_EQ(pipe.WritePosition(), 0);  // flushed: the write buffer is reset
}

TEST(NullPipeTest, ReadingPastTheReadBufferEnds) {
  CNullPipe pipe;
  InitReading(pipe, "ab", 4);
  unsigned char out[8];
  long n = 8;
  unsigned char eof = 0;
  pipe.ReadChunk(out, n, eof);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(eof, 1);
  n = 3;
  pipe.ReadChunk(out, n, eof);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(eof, 1);
  long value = 0;
  EXPECT_EQ(PipeError([&] { pipe >> value; }), kPipeErrReadPastEnd);
  // For this pipe a reset puts the read position at the end of its two bytes, unlike the
  // MemoryPipe below, where a reset makes the data readable again.
  pipe.Reset();
  EXPECT_EQ(pipe.ReadPosition(), 2);  // empty again
}

TEST(NullPipeTest, AWriteSegmentWithNoRoomCannotLoop) {
  CNullPipe pipe;
  auto* write = new CBufferSegment;
  // Emptying a segment of size 0 gains no room, so flushing and trying again would go on forever;
  // the pipe has to throw instead.
  ASSERT_EQ(write->Init(0), noErr);
  pipe.Init(nullptr, write, true);
  EXPECT_EQ(PipeError([&] { pipe << 'a'; }), kPipeErrWritePastEnd);
}

TEST(MemoryPackagePipeTest, ReadsTheCallersBufferAndDropsWrites) {
  MemoryPipe pipe;
  InitReading(pipe, "\x12\x34\x56\x78\x9A", 2);
  pipe.Reset();
  EXPECT_EQ(pipe.ReadPosition(), 0);  // reset makes all of it readable
  long value = 0;
  pipe >> value;
  EXPECT_EQ(value, 0x12345678L);
  unsigned char out[4];
  long n = 4;
  unsigned char eof = 0;
  pipe.ReadChunk(out, n, eof);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(eof, 1);
  EXPECT_EQ(out[0], 0x9A);
  // Five bytes pass through a write buffer of two: "ab" and "cd" are dropped when room is needed,
  // and the 'e' remains.
  pipe.WriteChunk("abcde", 5, 0);
  EXPECT_EQ(pipe.WritePosition(), 1);  // dropped whenever full
  pipe.Reset();
  pipe.FlushRead();
  // Flushing the read side discards what is unread by moving to the end of the five bytes.
  EXPECT_EQ(pipe.ReadPosition(), 5);

  MemBufferPipe other;
  InitReading(other, "hi");
  other.Reset();
  char c = 0;
  other >> c;
  EXPECT_EQ(c, 'h');
  other >> c;
  EXPECT_EQ(PipeError([&] { other >> c; }), kPipeErrReadPastEnd);
  other.FlushRead();
  other.FlushWrite();
  other.Overflow();
}

// Gives each test a directory of its own. Paths handed out by File are remembered, because rmdir
// removes an empty directory and the files in it must go first.
class StdioPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/stdiopipeXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
  }
  void TearDown() override {
    for (const std::string& file : files)
      unlink(file.c_str());
    rmdir(directory.c_str());
  }
  // Records and returns a path without creating the file, so a test can also use it for a file
  // that must not exist.
  std::string File(const char* name) {
    files.push_back(directory + "/" + name);
    return files.back();
  }
  std::string directory;
  std::vector<std::string> files;
};

TEST_F(StdioPipeTest, WritesThenReadsTheFile) {
  std::string path = File("numbers");
  {
    // The inner block ends the pipe's life, and so closes the file, before the test opens it again
    // to look at the bytes.
    CStdioPipe pipe(path.c_str(), "wb+");
    pipe << static_cast<short>(0x1234) << -2L;
    EXPECT_EQ(pipe.WritePosition(), 6);
    EXPECT_EQ(pipe.ReadSeek(0, SEEK_SET), 0);
    short s = 0;
    long l = 0;
    pipe >> s >> l;
    EXPECT_EQ(s, 0x1234);
    EXPECT_EQ(l, -2);
    pipe << 'z';  // writing after reading works at the current position
    pipe.Reset();
    EXPECT_EQ(pipe.ReadPosition(), 0);
    // Two bytes for the short, four for the long and one for the 'z' put the end at 7.
    EXPECT_EQ(pipe.WriteSeek(0, SEEK_END), 7);
    pipe.FlushWrite();
  }
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  unsigned char bytes[8];
  EXPECT_EQ(std::fread(bytes, 1, 8, file), 7u);
  std::fclose(file);
  EXPECT_EQ(bytes[6], 'z');
}

TEST_F(StdioPipeTest, ReadingPastTheEndThrowsAfterReportingWhatCame) {
  std::string path = File("four");
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite("abcd", 1, 4, file);
  std::fclose(file);
  CStdioPipe pipe(path.c_str(), "rb");
  unsigned char out[10];
  long n = 10;
  unsigned char eof = 0;
  // Unlike the memory pipes, this one throws at the end of the file, but it stores the count and
  // the end flag first, so the four bytes that came can still be used.
  EXPECT_EQ(PipeError([&] { pipe.ReadChunk(out, n, eof); }), kStdioPipeErrEndOfFile);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(eof, 1);
  // The reset also lifts the end-of-file state, so the same bytes can be read again.
  pipe.Reset();
  n = 4;
  pipe.ReadChunk(out, n, eof);
  EXPECT_EQ(n, 4);
}

TEST_F(StdioPipeTest, HostFileFailuresGiveThePipesErrors) {
  std::string missing = File("missing");
  EXPECT_EQ(PipeError([&] { CStdioPipe pipe(missing.c_str(), "rb"); }), kStdioPipeErrOpen);
  EXPECT_EQ(PipeError([&] { CStdioPipe pipe(nullptr, "rb"); }), kStdioPipeErrOpen);
  EXPECT_EQ(PipeError([&] { CStdioPipe pipe(missing.c_str(), "not a mode"); }), kStdioPipeErrOpen);

  // A file open only for writing cannot be read; a directory opens but cannot be read.
  std::string writeOnly = File("write-only");
  for (const std::string& path : {writeOnly, directory}) {
    // The first pass creates the file through "wb", which the read-only pipe further down needs.
    // The directory has to be opened with "rb", since the host refuses to open one for writing.
    CStdioPipe pipe(path.c_str(), path == directory ? "rb" : "wb");
    unsigned char out[4];
    long n = 4;
    unsigned char eof = 0;
    EXPECT_EQ(PipeError([&] { pipe.ReadChunk(out, n, eof); }), kStdioPipeErrRead) << path;
    // After a read error the count keeps the requested value, so it says nothing about bytes
    // received.
    EXPECT_EQ(n, 4);
  }

  CStdioPipe pipe(writeOnly.c_str(), "wb");
  EXPECT_EQ(PipeError([&] { pipe.ReadSeek(0, 77); }), kStdioPipeErrSeek);
  EXPECT_EQ(PipeError([&] { pipe.WriteSeek(-10, SEEK_SET); }), kStdioPipeErrSeek);
  CStdioPipe readOnly(writeOnly.c_str(), "rb");
  EXPECT_EQ(PipeError([&] { readOnly.WriteChunk("abc", 3, 1); }), kStdioPipeErrWrite);
}

TEST_F(StdioPipeTest, AFullDeviceFailsTheFlushAndTheClose) {
  // Writes to this Linux device fail as if the disk were full, although opening it succeeds.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  {
    CStdioPipe pipe("/dev/full", "wb");
    EXPECT_EQ(PipeError([&] { pipe.WriteChunk("abc", 3, 1); }), kStdioPipeErrWrite);
  }
  // Made on the heap so that the close can run inside the body given to PipeError.
  auto* pipe = new CStdioPipe("/dev/full", "wb");
  pipe->WriteChunk("abc", 3, 0);  // buffered: nothing fails yet
  // The three buffered bytes go out when the file is closed, so the error first shows in the
  // destructor, which passes it on by throwing.
  EXPECT_EQ(PipeError([&] { delete pipe; }), kStdioPipeErrWrite);
}

}  // namespace
