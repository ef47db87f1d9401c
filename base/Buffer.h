// The byte-store interface that segments, shadow segments and buffer lists share: single bytes and
// runs in and out at a position inside a window of the memory, positioning, and hiding parts of the
// window. End of data is the result -1, never an exception.
#pragma once

// The end-of-data result of the single-byte operations.
constexpr int kEndOfData = -1;

// Where `Seek` counts from: the window's start, the position, or the window's end (counting back).
constexpr int kSeekFromStart = -1;
constexpr int kSeekFromCurrent = 0;
constexpr int kSeekFromEnd = 1;

// Which boundary `Hide` moves: the window's start or its end.
constexpr int kHideStart = -1;
constexpr int kHideEnd = 1;

class CMinBuffer {
 public:
  virtual ~CMinBuffer() = default;

  virtual int Peek() = 0;  // the byte at the position, -1 at the end
  virtual int Next() = 0;  // one step, then the byte now at the position
  virtual int Skip() = 0;  // one step
  virtual int Get() = 0;   // the byte at the position, and one step
  virtual long Getn(unsigned char* p, long n) = 0;
  // Moves up to n bytes out; n is reduced by the bytes moved; -1 when the end is reached.
  virtual int CopyOut(unsigned char* p, long& n) = 0;
  virtual int Put(int byte) = 0;
  virtual long Putn(const unsigned char* p, long n) = 0;
  virtual int CopyIn(const unsigned char* p, long& n) = 0;
  virtual void Reset() = 0;
  virtual long GetSize() const = 0;
};

class CBuffer : public CMinBuffer {
 public:
  virtual bool AtEOF() const = 0;
  // Moves a boundary of the window (a negative count widens it); answers the distance moved.
  virtual long Hide(long count, int direction) = 0;
  // Moves the position within the window; answers its distance from the window's start.
  virtual long Seek(long offset, int whence) = 0;
  virtual long Position() const = 0;
};

// The position that `Seek(offset, whence)` aims at in a window [start, end] with the position at
// position, all as offsets: clamped to the window, and safe from overflow for any offset.
long BufferSeekTarget(long start, long position, long end, long offset, int whence);
// A segment's `Seek` on its window [start, end] and position, as offsets: moves the position to the
// target and answers its distance from the window's start.
long BufferSeek(long start, long& position, long end, long offset, int whence);
// A segment's `Hide` on its window [start, end] and position, as offsets into a block of `limit` bytes:
// the boundary moves by count (end: down, start: up; a negative count widens the window), at most to
// the block's limit on its side and never across the other boundary, and the position goes with it.
// Answers the distance moved.
long BufferHide(long& start, long& position, long& end, long count, int direction, long limit);
