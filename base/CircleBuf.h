// The byte ring that communication tools keep their receive and transmit data in, with a second ring
// of end-of-message markers so that a reader can take one message at a time and learn how it ended.
// Writers may stage bytes and commit them later; a device can fill or drain the ring directly through
// the DMA calls. Every operation answers a small result code (base/BaseErrors.h) and never throws.
#pragma once

class CBufferList;

// An end-of-message marker: the ring index just after the message's last byte, and a caller's word.
struct SCircleBufMarker {
  unsigned long index;
  unsigned long info;
};

// The index of an empty marker entry, and the answer when there is no marker.
constexpr unsigned long kNoMarkerIndex = 0xFFFFFFFF;

class TCircleBuf {
 public:
  TCircleBuf() = default;
  ~TCircleBuf();
  TCircleBuf(const TCircleBuf&) = delete;
  TCircleBuf& operator=(const TCircleBuf&) = delete;

  // A ring of (size AND NOT 3) + 4 bytes without markers; -10007 when the block cannot be had.
  long Allocate(unsigned long size);
  // With room for markers (kind 2 caps the whole block at 4032 bytes) and the alignment flag.
  long Allocate(unsigned long size, int markers, unsigned char kind, unsigned char align);
  void Deallocate();
  void Reset();
  void ResetStart() { fStart = 0; }

  // Counts.
  unsigned long BufferCount() const;
  unsigned long BufferSpace() const;
  // 4 when there are markers but no marker room, 3 when fewer than n bytes are free, else 0.
  long BufferSpace(unsigned long n) const;
  unsigned long MarkerCount() const;
  unsigned long MarkerSpace() const;

  // Reading.
  long PeekNextByte(unsigned char* byte);
  long PeekNextByte(unsigned char* byte, unsigned long* info);
  long GetNextByte(unsigned char* byte);
  long GetNextByte(unsigned char* byte, unsigned long* info);
  long CopyOut(unsigned char* p, unsigned long& count, unsigned long* info);
  long CopyOut(CBufferList* list, unsigned long& count, unsigned long* info);
  long BufferCountToNextMarker(unsigned long* count);
  unsigned long PeekNextEOMIndex();
  unsigned long PeekNextEOMIndex(unsigned long* info);
  unsigned long GetEOMMark(unsigned long* info);
  long FlushToNextMarker(unsigned long* info);
  void FlushBytes();
  void GetAlignLong();
  void UpdateStart(unsigned long n);

  // Writing.
  long PutNextByte(unsigned char byte);
  long PutNextByte(unsigned char byte, unsigned long info);
  long PutEOM(unsigned long info);
  long PutEOMMark(unsigned long index, unsigned long info);
  void PutNextStart() { fNext = fEnd; }
  long PutFirstPossible(unsigned char byte);
  long PutNextPossible(unsigned char byte);
  void PutNextCommit() { fEnd = fNext; }
  long PutNextEOM(unsigned long info);
  long CopyIn(const unsigned char* p, unsigned long& count, bool eom, unsigned long info);
  long CopyIn(CBufferList* list, unsigned long& count);
  void PutAlignLong();
  void UpdateEnd(unsigned long n);
  // The 8 bytes from the end index on, taken circularly, in memory order.
  void PeekFirstLong(unsigned long* value);

  // Moves the source's bytes into this ring: 2 when all moved, 3 when this ring filled first.
  long GetBytes(TCircleBuf* source);

  // DMA.
  unsigned char* DMABufInfo(unsigned long* size, unsigned char** buffer, unsigned char* kind,
                            unsigned char* align);
  unsigned long DMAGetInfo(unsigned long* start);
  long DMAGetUpdate(unsigned long newStart);
  unsigned long DMAPutInfo(unsigned long* end, unsigned long* next);
  long DMAPutUpdate(unsigned long newNext, bool eom, unsigned long info);

  unsigned long Size() const { return fSize; }
  unsigned long Start() const { return fStart; }
  unsigned long End() const { return fEnd; }
  unsigned long NextIndex() const { return fNext; }
  unsigned long MarkerRingSize() const { return fMarkerSize; }

 private:
  unsigned long Wrap(unsigned long index) const { return fSize != 0 ? index % fSize : 0; }
  // (a - b) modulo the ring's size, for indices within the ring.
  unsigned long Distance(unsigned long from, unsigned long to) const;
  bool HasMarkers() const { return fMarkers != nullptr && fMarkerSize != 0; }
  // The oldest marker still to be read, or null.
  const SCircleBufMarker* NextMarker() const;
  // The next marker's index when it ends a message within the data, else kNoMarkerIndex.
  unsigned long MarkerWithinData() const;
  SCircleBufMarker TakeMarker();
  long AddMarker(unsigned long index, unsigned long info);
  // Round the write index (or the read index) up to a multiple of 4, never across the other one.
  void AlignEnd();
  void AlignStart();

  unsigned long fSize = 0;
  unsigned char* fBuffer = nullptr;
  unsigned long fStart = 0;
  unsigned long fEnd = 0;
  unsigned long fNext = 0;
  unsigned char fDMAKind = 0;
  unsigned char fAlignment = 0;
  unsigned long fMarkerSize = 0;
  SCircleBufMarker* fMarkers = nullptr;
  unsigned long fMarkerStart = 0;
  unsigned long fMarkerEnd = 0;
};
