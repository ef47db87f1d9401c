// The heap shared by all ARM code, at 0x80000000 up to 0x84000000. A block is an 8-byte header (the
// block size including the header, big-endian, then 'ARMh') followed by the data; the free extents
// are kept in a list sorted by address and merged with their neighbours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

inline constexpr unsigned int kARMHeapBase = 0x80000000;
inline constexpr unsigned int kARMHeapLimit = 0x4000000;  // 64 MiB
inline constexpr unsigned int kARMHeapTag = 0x41524D68;   // 'ARMh'

class TARMHeap {
 public:
  struct Extent {
    unsigned int address;  // ARM address of the block header
    unsigned int size;
  };

  TARMHeap();
  ~TARMHeap();
  TARMHeap(const TARMHeap&) = delete;
  TARMHeap& operator=(const TARMHeap&) = delete;

  // The data address of a new block of at least n bytes, or 0.
  unsigned int Alloc(unsigned int n);
  // Gives a block back; 0 is ignored and anything that is no live block is reported and ignored.
  void Free(unsigned int address);
  // The data size of a live block, or 0.
  unsigned int BlockSize(unsigned int address) const;

  // The host bytes of [address, address + length) when they lie inside the committed heap, else null.
  unsigned char* HostBytes(unsigned int address, unsigned int length);
  unsigned int CommittedSize() const { return fCommitted; }
  unsigned int Top() const { return fTop; }
  const std::vector<Extent>& FreeList() const { return fFree; }

 private:
  bool Commit(unsigned int needed);

  // Reserved whole at the first allocation so that host pointers into the heap stay valid as it grows.
  std::unique_ptr<unsigned char[]> fBuffer;
  unsigned int fCommitted = 0;
  unsigned int fCapacity = 0;
  std::vector<Extent> fFree;
  unsigned int fTop = 0;
};
