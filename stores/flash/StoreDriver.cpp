/*
 * Maps one run of store offsets onto two kinds of memory: below the split, bytes spread over the
 * lanes of four-byte words; from the split up, plain linear memory. Init must come first, since
 * the accesses resolve offsets through the bases and split it sets. The persistent copy keeps its
 * progress in fields, so a later call can resume it.
 */
#include "stores/flash/StoreDriver.h"

#include <cstring>

namespace {

constexpr unsigned long kPlaneMask = 0x1FFFF;  // 128 KB planes
constexpr unsigned long kPlaneShift = 17;

}  // namespace

void TStoreDriver::Init(char* linearBase, unsigned long linearSize, char* laneBase, unsigned long split) {
  fLinearBase = linearBase;
  fLinearSize = linearSize;
  fLaneBase = laneBase;
  fSplit = split;
  fEnd = split + linearSize;
}

char* TStoreDriver::AddressOf(unsigned long o, bool& isLinear) const {
  isLinear = o >= fSplit;
  if (isLinear) return fLinearBase + (o - fSplit);
  // The low 17 bits pick the word and the plane number, xored with 3, the byte in it: 0x20005 is
  // plane 1, so byte 2 of word 5, fLaneBase + 22. Planes stay distinct only for offsets below
  // 0x80000.
  return fLaneBase + (o & kPlaneMask) * 4 + ((o >> kPlaneShift) ^ 3);
}

char* TStoreDriver::AddressOfAligned(unsigned long o, bool& isLinear) const {
  isLinear = o >= fSplit;
  if (isLinear) return fLinearBase + (o - fSplit);
  return fLaneBase + (o & kPlaneMask) * 4;
}

void TStoreDriver::Read(void* buffer, unsigned long o, unsigned long length) const {
  bool linear = false;
  const char* at = AddressOf(o, linear);
  char* out = static_cast<char*>(buffer);
  if (linear) {
    std::memcpy(out, at, length);
    return;
  }
  // One word apart within a plane; a range that runs past the plane goes on in the next one.
  for (unsigned long i = 0; i < length; ++i)
    out[i] = *AddressOf(o + i, linear);
}

void TStoreDriver::Write(const void* data, unsigned long o, unsigned long length) {
  bool linear = false;
  char* at = AddressOf(o, linear);
  const char* in = static_cast<const char*>(data);
  if (linear) {
    std::memcpy(at, in, length);
    return;
  }
  for (unsigned long i = 0; i < length; ++i)
    *AddressOf(o + i, linear) = in[i];
}

void TStoreDriver::Set(unsigned long o, unsigned long length, unsigned long value) {
  bool linear = false;
  char* at = AddressOf(o, linear);
  char byte = static_cast<char>(value & 0xFF);
  if (linear) {
    std::memset(at, byte, length);
    return;
  }
  for (unsigned long i = 0; i < length; ++i)
    *AddressOf(o + i, linear) = byte;
}

void TStoreDriver::Copy(unsigned long from, unsigned long to, unsigned long length) {
  bool linear = false;
  unsigned long distance = from < to ? to - from : from - to;
  // An overlapping move to a higher offset runs from the end, so no source byte is overwritten
  // before it is read: 0 to 2, length 4, goes 3, 2, 1, 0.
  bool downward = distance < length && from < to;
  for (unsigned long n = 0; n < length; ++n) {
    unsigned long i = downward ? length - 1 - n : n;
    *AddressOf(to + i, linear) = *AddressOf(from + i, linear);
  }
}

void TStoreDriver::PersistentCopy(unsigned long from, unsigned long to, unsigned long length) {
  fCopyFrom = from;
  fCopyTo = to;
  fCopyCount = from < fSplit ? length : length / 4;
  fCopyIndex = 0;
  fCopyInProgress = true;
  unsigned long distance = from < to ? to - from : from - to;
  fCopyOverlap = distance < length;
  if (fCopyOverlap && from < to && fCopyCount > 0) fCopyIndex = fCopyCount - 1;
  DoPersistentCopy(from, to);
}

void TStoreDriver::DoPersistentCopy(unsigned long from, unsigned long to) {
  unsigned long element = from < fSplit ? 1 : 4;
  if (!fCopyOverlap) {
    if (fCopyIndex < fCopyCount)
      Copy(from + fCopyIndex * element, to + fCopyIndex * element, (fCopyCount - fCopyIndex) * element);
    // Set only after the whole run, so an interrupted disjoint copy starts over, which its
    // unchanged source allows.
    fCopyIndex = fCopyCount;
    return;
  }
  // Element by element, the index recording how far the copy got.
  bool downward = from < to;
  while (fCopyIndex < fCopyCount) {
    Copy(from + fCopyIndex * element, to + fCopyIndex * element, element);
    if (downward) {
      // The index is unsigned and cannot step below 0, so the count marks the end in both
      // directions.
      if (fCopyIndex == 0) {
        fCopyIndex = fCopyCount;  // past the first element: done
        break;
      }
      --fCopyIndex;
    } else {
      ++fCopyIndex;
    }
  }
}

void TStoreDriver::ContinuePersistentCopy() {
  // The flag stays set after a finished copy, but the index then equals the count and nothing is
  // copied again.
  if (fCopyInProgress) DoPersistentCopy(fCopyFrom, fCopyTo);
}
