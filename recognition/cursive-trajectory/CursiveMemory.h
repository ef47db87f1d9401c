// The cursive recognizer's memory layer and its recognition-control block. Blocks and handles carry an
// 8-byte back pointer in front of the user's bytes and are limited to 300,000 bytes; the control block
// `rc_type` keeps its scalar fields as big-endian values at the handheld offsets and its pointer slots
// as host pointers beside them. Nothing here throws; failures answer null.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/Memory.h"

struct PS_point_type;
struct xrdata_type;

// ----- The recognition-control block -----

// The handheld layout is 268 bytes. `bytes` holds every scalar field at its handheld offset, high byte
// first; the bytes at the handheld pointer slots (48-143, 188-191, 248-251, 264-267) stay 0 and are
// never reached through `RCByte`: the pointers live in the named members that follow, in host form.
//
//   0-47    scalar fields (mode, classes, letter set, language, flags, beam, tuning values)
//   48      dte               52-108  voc[15]           112  triads        116  lex_chain
//   120-140 the six character sets (alpha, num, math, lpunct, epunct, other)
//   144-187 scalar fields (low_flags, seg_mode, n_points, base_borders, slant, learning flags)
//   188     ortho_db          192-247 compare word, ink box, line estimates, prev_base, area line
//   248     trace             252-263 post-processing parameters                  264  multiword_marks
constexpr unsigned long kRCHandheldSize = 268;
constexpr int kRCVocabularyCount = 15;

struct rc_type {
  uint8_t bytes[kRCHandheldSize];
  void* dte;
  void* voc[kRCVocabularyCount];
  void* triads;
  void* lex_chain;
  const unsigned char* alpha_charset;
  const unsigned char* num_charset;
  const unsigned char* math_charset;
  const unsigned char* lpunct_charset;
  const unsigned char* epunct_charset;
  const unsigned char* other_charset;
  void* ortho_db;
  PS_point_type* trace;
  void* multiword_marks;
};

// The address of the byte at a handheld offset: offsets 0-47, 144-187, 192-247 and 252-263 map to
// their field; pointer slots and offsets beyond 263 give null.
uint8_t* RCByte(rc_type* rc, unsigned long offset);
// The 16-bit field at an offset as unsigned ((high << 8) | low); 0 for an offset that is no field.
unsigned short RCGetH(rc_type* rc, unsigned long offset);
// Writes the 16-bit field at an offset, high byte first; nothing for an offset that is no field.
void RCSetH(rc_type* rc, unsigned long offset, long value);

// ----- Recognizer handles and blocks -----

// A recognizer handle is a memory-manager handle named 'quil' whose data begin with an 8-byte back
// pointer to the handle itself; the user's bytes follow. A block is such a handle kept locked and known
// by the address after the back pointer, so that freeing it finds its handle.
constexpr unsigned long kQuilPrefixSize = 8;
constexpr uint32_t kQuilHandleTag = 0x7175696C;  // 'quil'
// The largest request the layer grants; a larger one is refused without counting an error.
constexpr unsigned long kHWRMemoryMaxBlock = 300000;

// Incremented whenever a handle for the recognizer cannot be made. The recognition framework keeps it
// (and reports it to the user); the recognizers only count.
extern unsigned long gRecMemErrCount;

// A locked block of `size` bytes, contents not cleared; null above 300,000 bytes or when memory fails
// (the counter grows).
void* HWRMemoryAlloc(unsigned long size);
// Disposes the block's handle, found through the back pointer (null is allowed); returns 1.
int HWRMemoryFree(void* block);
// An unlocked recognizer handle with room for `size` bytes after the back pointer, or null.
Handle HWRMemoryAllocHandle(unsigned long size);
// Locks the handle, stores the back pointer and returns the address after it; null when the handle
// has no data.
void* HWRMemoryLockHandle(Handle handle);
int HWRMemoryUnlockHandle(Handle handle);
int HWRMemoryFreeHandle(Handle handle);
// The handle's data address plus the back pointer's size; null for a null handle or one without data.
void* GetQuilPtr(Handle handle);
constexpr long AdjustQuilSize(long size) {
  return size - static_cast<long>(kQuilPrefixSize);
}

long HWRAbs(long v);

// Room for n zeroed trajectory elements: count 0, capacity n, the elements in one block. 1 for n = 0,
// n above 120 or no memory (the record is then left empty); 0 on success.
int AllocXrdata(xrdata_type* xrdata, long n);
// Frees the elements and zeroes the record.
void FreeXrdata(xrdata_type* xrdata);

// The recognizer's allocation-error counter (`gRecMemErrCount`).
long HWRMemoryAllocationErrors();
// Recognizer handles made and not yet freed (for the tests' leak checks).
long HWRMemoryBlocksInUse();
// Test seam: the n-th allocation from now fails as if memory had run out (n = 1: the next one);
// 0 lets every allocation through again.
void HWRMemoryFailAllocation(long n);
