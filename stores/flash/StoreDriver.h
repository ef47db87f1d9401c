// The accessor of a store kept in battery-backed memory: store offsets map onto a linear region and,
// below a split offset, onto a byte-lane region in which each 32-bit word carries one byte of each of
// four 128 KB planes. It offers a copy whose progress is kept in the driver, so that a copy broken off
// can be resumed. It owns no memory: the regions are the caller's, and every offset given must lie
// inside them.
//
//   offset o >= split:  linear base + (o - split)
//   offset o <  split:  lane base + (o AND 0x1FFFF) x 4 + ((o >> 17) XOR 3)   (plane o >> 17, below 4)
#pragma once

#include <cstdint>

class TStoreDriver {
 public:
  void Init(char* linearBase, unsigned long linearSize, char* laneBase, unsigned long split);

  // The address of store offset `o`, and whether it lies in the linear region.
  char* AddressOf(unsigned long o, bool& isLinear) const;
  // The same, but in the byte-lane region the address of the word that holds the byte.
  char* AddressOfAligned(unsigned long o, bool& isLinear) const;

  void Read(void* buffer, unsigned long o, unsigned long length) const;
  void Write(const void* data, unsigned long o, unsigned long length);
  // Fills with the low byte of `value`.
  void Set(unsigned long o, unsigned long length, unsigned long value);
  // Copies between any two offsets; overlapping ranges with `from` below `to` are copied from the end.
  void Copy(unsigned long from, unsigned long to, unsigned long length);

  // A copy whose progress is recorded element by element (bytes in the lane region, words in the
  // linear one), so that `ContinuePersistentCopy` finishes it after an interruption.
  void PersistentCopy(unsigned long from, unsigned long to, unsigned long length);
  void DoPersistentCopy(unsigned long from, unsigned long to);
  void ContinuePersistentCopy();
  // The store offset past the linear region.
  unsigned long End() const { return fEnd; }
  bool CopyInProgress() const { return fCopyInProgress; }
  unsigned long CopyIndex() const { return fCopyIndex; }

 private:
  char* fLinearBase = nullptr;
  unsigned long fLinearSize = 0;
  char* fLaneBase = nullptr;
  unsigned long fSplit = 0;
  unsigned long fEnd = 0;
  unsigned long fCopyFrom = 0;
  unsigned long fCopyTo = 0;
  unsigned long fCopyIndex = 0;
  unsigned long fCopyCount = 0;
  bool fCopyInProgress = false;
  bool fCopyOverlap = false;
};
