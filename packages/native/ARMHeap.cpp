// The ARM heap: first fit over a sorted free list, else a bump from the top, committed in 1 MiB steps.
#include "packages/native/ARMHeap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Serves blocks from one host buffer that stands for the ARM heap range. Alloc reuses a free
// extent or raises fTop, with Commit zeroing new ground first, and Free checks a block's header
// before it puts the extent back. Both rely on fFree being sorted by address, without overlaps or
// touching neighbours. Sizes in headers and extents include the 8 header bytes, while callers hold
// the address just past them.
constexpr unsigned int kCommitStep = 0x100000;
constexpr unsigned int kHeaderSize = 8;

unsigned int GetBig32(const unsigned char* p) {
  return (static_cast<unsigned int>(p[0]) << 24) | (static_cast<unsigned int>(p[1]) << 16) |
         (static_cast<unsigned int>(p[2]) << 8) | p[3];
}

void PutBig32(unsigned char* p, unsigned int value) {
  p[0] = static_cast<unsigned char>(value >> 24);
  p[1] = static_cast<unsigned char>(value >> 16);
  p[2] = static_cast<unsigned char>(value >> 8);
  p[3] = static_cast<unsigned char>(value);
}

}  // namespace

TARMHeap::TARMHeap() = default;
TARMHeap::~TARMHeap() = default;

bool TARMHeap::Commit(unsigned int needed) {
  if (needed <= fCommitted) return true;
  if (!fBuffer) {
    fBuffer.reset(new (std::nothrow) unsigned char[kARMHeapLimit]);
    if (!fBuffer) return false;
    fCapacity = kARMHeapLimit;
  }
  // Rounds up to a whole step: 0x100001 becomes 0x200000. The limit is itself a multiple of the
  // step, so rounding cannot pass the end of the buffer.
  unsigned int committed = (needed + kCommitStep - 1) & ~(kCommitStep - 1);
  std::memset(fBuffer.get() + fCommitted, 0, committed - fCommitted);
  fCommitted = committed;
  return true;
}

unsigned int TARMHeap::Alloc(unsigned int n) {
  if (n > kARMHeapLimit) return 0;
  // The check above keeps n + 7 from wrapping. A request of 13 bytes takes 16 + 8 = 24.
  unsigned int size = ((n + 7) & ~7u) + kHeaderSize;
  unsigned int offset = 0;
  auto fit = std::find_if(fFree.begin(), fFree.end(), [size](const Extent& e) { return e.size >= size; });
  if (fit != fFree.end()) {
    offset = fit->address - kARMHeapBase;
    // Sizes are multiples of 8, so a remainder is split off from 16 bytes up. Asking 24 of a
    // 40-byte extent leaves 16; of a 32-byte extent it takes all 32, and the header must say so
    // for Free to return them.
    if (fit->size - size > 15) {
      fit->address += size;
      fit->size -= size;
    } else {
      size = fit->size;
      fFree.erase(fit);
    }
  } else {
    if (size > kARMHeapLimit - fTop) return 0;
    if (!Commit(fTop + size)) return 0;
    offset = fTop;
    fTop += size;
  }
  PutBig32(fBuffer.get() + offset, size);
  PutBig32(fBuffer.get() + offset + 4, kARMHeapTag);
  return kARMHeapBase + offset + kHeaderSize;
}

unsigned int TARMHeap::BlockSize(unsigned int address) const {
  if (address < kARMHeapBase + kHeaderSize || address - kARMHeapBase > fCommitted) return 0;
  unsigned int offset = address - kARMHeapBase - kHeaderSize;
  if (GetBig32(fBuffer.get() + offset + 4) != kARMHeapTag) return 0;
  unsigned int size = GetBig32(fBuffer.get() + offset);
  return size < kHeaderSize ? 0 : size - kHeaderSize;
}

void TARMHeap::Free(unsigned int address) {
  if (address == 0) return;
  // The headers live in memory that ARM code writes, so a block is taken back only when its header
  // describes a block that lies inside the used heap and overlaps no free extent.
  bool valid = address >= kARMHeapBase + kHeaderSize && (address & 7) == 0 && address - kARMHeapBase <= fTop;
  unsigned int offset = address - kARMHeapBase - kHeaderSize;
  unsigned int size = 0;
  auto next = fFree.end();
  if (valid) {
    size = GetBig32(fBuffer.get() + offset);
    valid = GetBig32(fBuffer.get() + offset + 4) == kARMHeapTag && size > kHeaderSize && (size & 7) == 0 &&
            size <= fTop - offset;
  }
  if (valid) {
    unsigned int header = kARMHeapBase + offset;
    // Finds the first extent at or above the header; it and the one before it are the two that
    // could overlap or touch the block.
    next = std::lower_bound(fFree.begin(), fFree.end(), header,
                            [](const Extent& e, unsigned int a) { return e.address < a; });
    if (next != fFree.end() && next->address < header + size) valid = false;
    if (next != fFree.begin() && std::prev(next)->address + std::prev(next)->size > header) valid = false;
  }
  if (!valid) {
    std::fprintf(stderr, "[armcpu] %08x given back is not a block of the heap\n", address);
    return;
  }
  // With the tag gone, giving the same address back again fails the check above, and BlockSize
  // answers 0.
  PutBig32(fBuffer.get() + offset + 4, 0);
  unsigned int header = kARMHeapBase + offset;
  bool joinsNext = next != fFree.end() && next->address == header + size;
  bool joinsPrevious = next != fFree.begin() && std::prev(next)->address + std::prev(next)->size == header;
  if (joinsNext && joinsPrevious) {
    // Three pieces become one: sizes 0x20, 0x10 and 0x40 in a row leave a single extent of 0x70.
    std::prev(next)->size += size + next->size;
    fFree.erase(next);
  } else if (joinsNext) {
    next->address = header;
    next->size += size;
  } else if (joinsPrevious) {
    std::prev(next)->size += size;
  } else {
    fFree.insert(next, Extent{header, size});
  }
}

unsigned char* TARMHeap::HostBytes(unsigned int address, unsigned int length) {
  if (address < kARMHeapBase) return nullptr;
  unsigned int offset = address - kARMHeapBase;
  // Subtracting instead of adding keeps a huge length from wrapping past the check.
  if (offset > fCommitted || length > fCommitted - offset) return nullptr;
  return fBuffer.get() + offset;
}
