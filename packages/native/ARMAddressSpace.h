// The parts of the ARM address space that outlive a native call: the heap at 0x80000000, fixed
// devices below 0x90000000 and regions from 0x90000000 (plain host memory, card-bus memory and
// devices). Regions are spaced by a free page and their addresses are never reused, so an access
// that runs past a region's end fails and a stale address never reaches a newer region.
#pragma once

#include <cstddef>

#include "packages/native/ARMCPU.h"
#include "packages/native/ARMHeap.h"

enum EARMRegionKind : int {
  kARMRegionMemory = 0,
  kARMRegionCardBus = 1,
  kARMRegionDevice = 2,
};

// Device accessors: size is 1 or 4, offset is from the device's base.
using ARMDeviceRead = bool (*)(void* context, unsigned int offset, unsigned int size, unsigned int* value);
using ARMDeviceWrite = bool (*)(void* context, unsigned int offset, unsigned int size, unsigned int value);

inline constexpr unsigned int kARMRegionBase = 0x90000000;
inline constexpr unsigned int kARMRegionEnd = 0xF0000000;

unsigned int ARMMapRegion(void* host, unsigned int size, EARMRegionKind kind);
unsigned int ARMMapDevice(unsigned int address, unsigned int size, ARMDeviceRead read, ARMDeviceWrite write,
                          void* context);
void ARMUnmapRegion(unsigned int base);

TARMHeap& ARMSharedHeap();
unsigned int ARMAlloc(unsigned int size, bool zero);
void ARMFree(unsigned int address);

// Host bytes of [address, address + length) in the heap, a fixed device or a region of plain memory;
// null elsewhere and for devices and card-bus memory.
void* ARMHostAddress(unsigned int address, unsigned int length);

// Access without a world. Reads see the ROM image, the heap and the regions; writes the heap and the
// regions. False elsewhere.
bool ARMRead32(unsigned int address, unsigned int* value);
bool ARMWrite32(unsigned int address, unsigned int value);
bool ARMRead8(unsigned int address, unsigned char* value);
bool ARMWrite8(unsigned int address, unsigned char value);
bool ARMReadCString(unsigned int address, char* buffer, size_t max);

// The shared parts of a world's reads and writes: the heap, then fixed devices, then regions. Width
// is 1, 2 or 4; 16-bit accesses to regions are two byte accesses, high byte first.
bool ARMSharedRead(unsigned int address, unsigned int width, unsigned int* value);
bool ARMSharedWrite(unsigned int address, unsigned int width, unsigned int value);
// The host bytes around `address` within its page that `ARMSharedRead` and `ARMSharedWrite` reach
// directly: the heap's committed bytes or a region of plain memory. False for devices and card-bus
// memory.
bool ARMSharedHostSpan(unsigned int address, ARMHostSpan* span);
