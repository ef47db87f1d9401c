// The process-wide ARM address space: heap, fixed devices and regions, with the last-hit cache.
#include "packages/native/ARMAddressSpace.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cards-sound/cards/HostCardSocket.h"
#include "objects/ObjectFiles.h"

namespace {

// Routes 32-bit addresses to the shared heap, to mapped regions of host memory or card-bus memory,
// or to device callbacks. An access with bit 31 set tries the heap first and then the region list;
// a hit becomes an offset from the region's base, which the region's kind turns into a byte copy,
// a card-bus call or a callback. Multi-byte values in host bytes are big-endian. Mapping and
// unmapping both reset the last-hit index, since it is a position in the list and would otherwise
// name the wrong entry. The 32-bit and 8-bit reads look in the ROM image before all of this;
// writes do not.
struct ARMRegion {
  unsigned int base;
  unsigned int size;
  unsigned char* host;
  EARMRegionKind kind;
  ARMDeviceRead read;
  ARMDeviceWrite write;
  void* context;
};

struct ARMSpace {
  TARMHeap heap;
  std::vector<ARMRegion> regions;
  long lastHit = -1;
  unsigned int fixedCount = 0;
  unsigned int top = kARMRegionBase;
};

// Built on the first call and never deleted, so it can still be used while other static objects
// are being destroyed.
ARMSpace& Space() {
  static ARMSpace* space = [] {
    auto* s = new ARMSpace;
    s->regions.reserve(16);
    return s;
  }();
  return *space;
}

// The whole access must fit, not just its first byte. The sums are 64-bit so that they cannot
// wrap: address 0xFFFFFFFE with width 4 ends at 0x100000002, not at 2.
bool Holds(const ARMRegion& r, unsigned int address, unsigned int width) {
  return address >= r.base && uint64_t{address} + width <= uint64_t{r.base} + r.size;
}

// The answer points into the vector, so it holds only until the next map or unmap. Fixed devices
// are searched apart from the rest and are not remembered in `lastHit`.
ARMRegion* FindRegion(unsigned int address, unsigned int width) {
  ARMSpace& s = Space();
  if (address < kARMRegionBase) {
    if (s.fixedCount == 0) return nullptr;
    for (auto& r : s.regions)
      if (r.base < kARMRegionBase && Holds(r, address, width)) return &r;
    return nullptr;
  }
  if (s.lastHit >= 0 && Holds(s.regions[static_cast<size_t>(s.lastHit)], address, width))
    return &s.regions[static_cast<size_t>(s.lastHit)];
  for (size_t i = 0; i < s.regions.size(); ++i)
    if (s.regions[i].base >= kARMRegionBase && Holds(s.regions[i], address, width)) {
      s.lastHit = static_cast<long>(i);
      return &s.regions[i];
    }
  return nullptr;
}

// Answers 0 for an empty or oversized request. With the top at 0x90000000, size 0x1001 ends at
// 0x90001001, rounds up to 0x90002000 and leaves a free page, so the next region starts at
// 0x90003000.
unsigned int TakeRegionTop(unsigned int size) {
  ARMSpace& s = Space();
  uint64_t end = uint64_t{s.top} + size;
  if (size == 0 || end > kARMRegionEnd) return 0;
  unsigned int base = s.top;
  uint64_t next = ((end + 4095) & ~uint64_t{4095}) + 4096;
  // Once the top is clamped to the end, every further request fails the check above.
  s.top = next > kARMRegionEnd ? kARMRegionEnd : static_cast<unsigned int>(next);
  return base;
}

unsigned int HostGet(const unsigned char* p, unsigned int width) {
  unsigned int value = 0;
  for (unsigned int i = 0; i < width; ++i)
    value = (value << 8) | p[i];
  return value;
}

// Works from the last byte back, so bits above the width are dropped: width 2 with 0xABCD1234
// stores 12 34.
void HostPut(unsigned char* p, unsigned int width, unsigned int value) {
  for (unsigned int i = width; i-- > 0; value >>= 8)
    p[i] = static_cast<unsigned char>(value);
}

// `FindRegion` has already checked that the access fits, so the offset needs no check here.
bool RegionRead(ARMRegion& r, unsigned int address, unsigned int width, unsigned int* value) {
  unsigned int offset = address - r.base;
  switch (r.kind) {
    case kARMRegionMemory:
      *value = HostGet(r.host + offset, width);
      return true;
    case kARMRegionCardBus:
      if (width == 4)
        *value = CardBusReadWord(r.host + offset);
      else if (width == 1)
        *value = CardBusReadByte(r.host + offset);
      else
        *value = (static_cast<unsigned int>(CardBusReadByte(r.host + offset)) << 8) |
                 CardBusReadByte(r.host + offset + 1);
      return true;
    case kARMRegionDevice: {
      if (!r.read) return false;
      // Device accessors take sizes 1 and 4 only, so a 16-bit read is split below. If the second
      // byte fails, `value` is untouched, though the device has already seen the first read.
      if (width != 2) return r.read(r.context, offset, width, value);
      unsigned int high = 0, low = 0;
      if (!r.read(r.context, offset, 1, &high) || !r.read(r.context, offset + 1, 1, &low)) return false;
      *value = ((high & 0xFF) << 8) | (low & 0xFF);
      return true;
    }
  }
  return false;
}

bool RegionWrite(ARMRegion& r, unsigned int address, unsigned int width, unsigned int value) {
  unsigned int offset = address - r.base;
  switch (r.kind) {
    case kARMRegionMemory:
      HostPut(r.host + offset, width, value);
      return true;
    case kARMRegionCardBus:
      if (width == 4) {
        CardBusWriteWord(r.host + offset, value);
      } else if (width == 1) {
        CardBusWriteByte(r.host + offset, static_cast<uint8_t>(value));
      } else {
        CardBusWriteByte(r.host + offset, static_cast<uint8_t>(value >> 8));
        CardBusWriteByte(r.host + offset + 1, static_cast<uint8_t>(value));
      }
      return true;
    case kARMRegionDevice:
      if (!r.write) return false;
      if (width != 2) return r.write(r.context, offset, width, value);
      // The low byte is not sent when the device refuses the high one.
      return r.write(r.context, offset, 1, (value >> 8) & 0xFF) &&
             r.write(r.context, offset + 1, 1, value & 0xFF);
  }
  return false;
}

}  // namespace

// Only the pointer is stored, so the host memory must stay valid until `ARMUnmapRegion`.
unsigned int ARMMapRegion(void* host, unsigned int size, EARMRegionKind kind) {
  unsigned int base = TakeRegionTop(size);
  if (base == 0) return 0;
  ARMSpace& s = Space();
  s.regions.push_back(
      ARMRegion{base, size, static_cast<unsigned char*>(host), kind, nullptr, nullptr, nullptr});
  s.lastHit = -1;
  return base;
}

// Address 0 asks for the next free region address. Any other address must lie wholly below
// `kARMRegionBase` and counts in `fixedCount`, which lets `FindRegion` skip the low search while
// there are no such devices.
unsigned int ARMMapDevice(unsigned int address, unsigned int size, ARMDeviceRead read, ARMDeviceWrite write,
                          void* context) {
  ARMSpace& s = Space();
  unsigned int base = address;
  if (address == 0) {
    base = TakeRegionTop(size);
    if (base == 0) return 0;
  } else {
    if (size == 0 || uint64_t{address} + size > kARMRegionBase) return 0;
    ++s.fixedCount;
  }
  s.regions.push_back(ARMRegion{base, size, nullptr, kARMRegionDevice, read, write, context});
  s.lastHit = -1;
  return base;
}

void ARMUnmapRegion(unsigned int base) {
  ARMSpace& s = Space();
  for (auto it = s.regions.begin(); it != s.regions.end(); ++it)
    if (it->base == base) {
      if (base < kARMRegionBase && s.fixedCount > 0) --s.fixedCount;
      s.regions.erase(it);
      break;
    }
  s.lastHit = -1;
}

TARMHeap& ARMSharedHeap() {
  return Space().heap;
}

// Clears the block's full size as the heap reports it, not just the bytes asked for.
unsigned int ARMAlloc(unsigned int size, bool zero) {
  TARMHeap& heap = ARMSharedHeap();
  unsigned int address = heap.Alloc(size);
  if (address != 0 && zero)
    if (unsigned char* p = heap.HostBytes(address, heap.BlockSize(address)))
      for (unsigned int i = 0, n = heap.BlockSize(address); i < n; ++i)
        p[i] = 0;
  return address;
}

void ARMFree(unsigned int address) {
  ARMSharedHeap().Free(address);
}

void* ARMHostAddress(unsigned int address, unsigned int length) {
  if (address & 0x80000000)
    if (unsigned char* p = ARMSharedHeap().HostBytes(address, length)) return p;
  // A length of 0 is looked up as one byte, so an address just past a region's end answers null.
  ARMRegion* r = FindRegion(address, length == 0 ? 1 : length);
  if (r == nullptr || r->kind != kARMRegionMemory) return nullptr;
  return r->host + (address - r->base);
}

bool ARMSharedRead(unsigned int address, unsigned int width, unsigned int* value) {
  if (address & 0x80000000)
    if (unsigned char* p = ARMSharedHeap().HostBytes(address, width)) {
      *value = HostGet(p, width);
      return true;
    }
  ARMRegion* r = FindRegion(address, width);
  return r != nullptr && RegionRead(*r, address, width, value);
}

bool ARMSharedWrite(unsigned int address, unsigned int width, unsigned int value) {
  if (address & 0x80000000)
    if (unsigned char* p = ARMSharedHeap().HostBytes(address, width)) {
      HostPut(p, width, value);
      return true;
    }
  ARMRegion* r = FindRegion(address, width);
  return r != nullptr && RegionWrite(*r, address, width, value);
}

bool ARMSharedHostSpan(unsigned int address, ARMHostSpan* span) {
  // 64-bit, so that the end of the topmost page is 0x100000000 and not 0.
  const uint64_t page = address & ~4095u, pageEnd = page + 4096;
  // Clips the page to [low, high). For a region at 0x90003000 of size 0x1800, address 0x90004010
  // gives 0x800 bytes from 0x90004000, at host + 0x1000.
  auto lend = [&](unsigned char* bytes, uint64_t low, uint64_t high) {
    const uint64_t from = std::max(page, low), to = std::min(pageEnd, high);
    *span = ARMHostSpan{bytes + (from - low), static_cast<unsigned int>(from),
                        static_cast<unsigned int>(to - from)};
    return true;
  };
  TARMHeap& heap = ARMSharedHeap();
  if (address & 0x80000000)
    if (unsigned char* p = heap.HostBytes(kARMHeapBase, 0))
      if (address - kARMHeapBase < heap.CommittedSize())
        return lend(p, kARMHeapBase, uint64_t{kARMHeapBase} + heap.CommittedSize());
  ARMRegion* r = FindRegion(address, 1);
  if (r == nullptr || r->kind != kARMRegionMemory) return false;
  return lend(r->host, r->base, uint64_t{r->base} + r->size);
}

namespace {

// The image sits at address 0, so the address is the offset into it.
bool ROMImageRead(unsigned int address, unsigned int width, unsigned int* value) {
  unsigned long size = 0;
  auto* image = static_cast<const unsigned char*>(ROMImageBase(&size));
  if (image == nullptr || uint64_t{address} + width > size) return false;
  *value = HostGet(image + address, width);
  return true;
}

}  // namespace

// The order matters: where the ROM image covers an address, a device mapped there is not read.
bool ARMRead32(unsigned int address, unsigned int* value) {
  return ROMImageRead(address, 4, value) || ARMSharedRead(address, 4, value);
}

bool ARMWrite32(unsigned int address, unsigned int value) {
  return ARMSharedWrite(address, 4, value);
}

bool ARMRead8(unsigned int address, unsigned char* value) {
  unsigned int v = 0;
  if (!ROMImageRead(address, 1, &v) && !ARMSharedRead(address, 1, &v)) return false;
  *value = static_cast<unsigned char>(v);
  return true;
}

bool ARMWrite8(unsigned int address, unsigned char value) {
  return ARMSharedWrite(address, 1, value);
}

// A string that does not fit is cut and still answers true: with max 4, "HELLO" becomes "HEL".
// When a read fails, the bytes copied so far stay in the buffer without a terminator.
bool ARMReadCString(unsigned int address, char* buffer, size_t max) {
  if (max == 0) return false;
  for (size_t i = 0; i < max; ++i) {
    unsigned char c = 0;
    if (!ARMRead8(address + static_cast<unsigned int>(i), &c)) return false;
    buffer[i] = static_cast<char>(c);
    if (c == 0) return true;
  }
  buffer[max - 1] = 0;
  return true;
}
