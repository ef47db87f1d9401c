// The tagged word that every script value is, and the three-word header that every object carries.
// Everything here is inline arithmetic on words: it never allocates, never throws and never touches
// the heap, so it may be used anywhere, collections included.
#pragma once

#include <cstdint>

// A script value: one signed machine word whose two low bits are its tag.
//
//   tag 0  integer        value = Ref >> 2 (arithmetic); the low 30 bits of the value survive
//   tag 1  pointer        Ref - 1 is the address of the object's header (objects are 8-aligned)
//   tag 2  immediate      payload << 4 | subtag << 2 | 2; subtag 0 special, 1 character, 2 boolean
//   tag 3  magic pointer  (table << 12 | index) << 2 | 3, an object of the ROM's tables
//
// Arithmetic on the word goes through unsigned types wherever it could overflow.
using Ref = intptr_t;
static_assert(sizeof(Ref) == 8, "references are one 64-bit machine word on this host");

constexpr Ref kTagMask = 3;
constexpr Ref kTagInteger = 0;
constexpr Ref kTagPointer = 1;
constexpr Ref kTagImmediate = 2;
constexpr Ref kTagMagicPointer = 3;

// Special values (immediates of subtag 0) and the other fixed immediates.
constexpr Ref NILREF = 0x2;
constexpr Ref TRUEREF = 0x1A;
constexpr Ref FALSEREF = NILREF;
constexpr Ref kPlainCodeBlockClass = 0x32;
constexpr Ref kWeakArrayClass = 0x42;
constexpr Ref kFaultBlockClass = 0x82;
constexpr Ref kDeclawedRef = 0x102;
constexpr Ref kPlainCFunctionClass = 0x132;
constexpr Ref kBinCFunctionClass = 0x232;
constexpr Ref kSymbolClass = 0x55552;

constexpr Ref kImmediateSubtagMask = 0xF;
constexpr Ref kCharacterTag = 0x6;  // low four bits of a character

// Integers: the value's low 30 bits, shifted left by 2, sign-extended from 32 bits.
constexpr Ref MAKEINT(int64_t value) {
  return static_cast<Ref>(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value) << 2)));
}
constexpr int64_t RINT(Ref r) {
  return r >> 2;
}
constexpr bool ISINT(Ref r) {
  return (r & kTagMask) == kTagInteger;
}

// Pointers. `ISPTR` is true for heap-style pointers only; `ISREALPTR` also for magic pointers (every
// value with bit 0 set names an object).
constexpr bool ISPTR(Ref r) {
  return (r & kTagMask) == kTagPointer;
}
constexpr bool ISREALPTR(Ref r) {
  return (r & 1) != 0;
}
constexpr bool ISMAGICPTR(Ref r) {
  return (r & kTagMask) == kTagMagicPointer;
}
constexpr bool ISIMMED(Ref r) {
  return (r & kTagMask) == kTagImmediate;
}
constexpr bool ISNIL(Ref r) {
  return r == NILREF;
}
constexpr bool NOTNIL(Ref r) {
  return r != NILREF;
}

// Characters: the 16-bit code shifted left by 4, plus 6.
constexpr Ref MAKECHAR(uint16_t code) {
  return static_cast<Ref>((static_cast<uint64_t>(code) << 4) | 6);
}
constexpr bool ISCHAR(Ref r) {
  return (r & kImmediateSubtagMask) == kCharacterTag;
}
constexpr uint16_t RCHAR(Ref r) {
  return static_cast<uint16_t>(static_cast<uint64_t>(r) >> 4);
}

constexpr Ref MAKEBOOLEAN(bool b) {
  return b ? TRUEREF : NILREF;
}

// Magic pointers: ten tables of up to 4096 entries.
constexpr long kMagicPointerTableCount = 10;
constexpr long kMagicPointerIndexBits = 12;
constexpr long kMagicPointerIndexMask = 0xFFF;
constexpr Ref MAKEMAGICPTR(long table, long index) {
  return static_cast<Ref>(
             (static_cast<uint64_t>(table) << kMagicPointerIndexBits | static_cast<uint64_t>(index)) << 2) |
         kTagMagicPointer;
}
constexpr int64_t MagicPointerNumber(Ref r) {
  return r >> 2;
}
constexpr int64_t MagicPointerTable(Ref r) {
  return MagicPointerNumber(r) >> kMagicPointerIndexBits;
}
constexpr int64_t MagicPointerIndex(Ref r) {
  return MagicPointerNumber(r) & kMagicPointerIndexMask;
}

// Object flags: the low byte of header word 0.
constexpr uint64_t kObjSlotted = 0x01;
constexpr uint64_t kObjFrame = 0x02;  // with kObjSlotted a frame; without it an indirect binary
constexpr uint64_t kObjFree = 0x04;
constexpr uint64_t kObjMarked = 0x08;
constexpr uint64_t kObjLocked = 0x10;
constexpr uint64_t kObjForward = 0x20;
constexpr uint64_t kObjReadOnly = 0x40;
constexpr uint64_t kObjDirty = 0x80;
constexpr uint64_t kObjFlagsMask = 0xFF;
constexpr uint64_t kObjKindMask = kObjSlotted | kObjFrame;

// Object kinds (flags & 3).
constexpr uint64_t kBinaryObject = 0;
constexpr uint64_t kArrayObject = kObjSlotted;
constexpr uint64_t kIndirectBinaryObject = kObjFrame;
constexpr uint64_t kFrameObject = kObjSlotted | kObjFrame;

// Size limits: every object's size stays below 2^24 bytes, the width of the handheld's size field.
constexpr long kObjHeaderSize = 24;
constexpr long kMaxBinaryLength = (1L << 24) - 24;  // lengths must stay below this
constexpr long kMaxSlotCount = 2097149;             // slot counts must stay below this

// The collector's word: bits 24-31 hold the lock count; all its other bits are the collector's
// scratch space (0 whenever no collection runs).
constexpr uint64_t kLockCountShift = 24;
constexpr uint64_t kLockCountMask = 0xFFull << kLockCountShift;
constexpr uint64_t kMaxLockCount = 255;  // a count that reaches this sticks

// The three header words of every object, followed by its slots (`Ref`s) or its bytes.
//
//   word 0  size << 8 | flags   the exact size asked for, header included (the block is rounded to 8)
//   word 1  collector's word    lock count in bits 24-31; collector scratch otherwise
//   word 2  class word          a binary's or array's class, a frame's map, a map's flags
struct ObjHeader {
  uint64_t sizeAndFlags;
  uint64_t gc;
  Ref objClass;

  uint64_t Size() const { return sizeAndFlags >> 8; }
  uint64_t Flags() const { return sizeAndFlags & kObjFlagsMask; }
  uint64_t RoundedSize() const { return (Size() + 7) & ~uint64_t{7}; }
  void SetSize(uint64_t size) { sizeAndFlags = (size << 8) | Flags(); }
  void SetFlags(uint64_t flags) { sizeAndFlags = (sizeAndFlags & ~kObjFlagsMask) | flags; }
  bool Is(uint64_t flag) const { return (sizeAndFlags & flag) != 0; }
  uint64_t Kind() const { return sizeAndFlags & kObjKindMask; }
  bool IsSlotted() const { return Is(kObjSlotted); }
  bool IsFrame() const { return Kind() == kFrameObject; }
  bool IsArray() const { return Kind() == kArrayObject; }
  bool IsIndirectBinary() const { return Kind() == kIndirectBinaryObject; }
  unsigned LockCount() const { return static_cast<unsigned>((gc & kLockCountMask) >> kLockCountShift); }

  // Slot k of a slotted object is word 3 + k; a binary's bytes begin at word 3.
  Ref* Slots() { return reinterpret_cast<Ref*>(this + 1); }
  char* Data() { return reinterpret_cast<char*>(this + 1); }
  // Word i of the object, counting the header's words from 0.
  Ref* Words() { return reinterpret_cast<Ref*>(this); }
};
static_assert(sizeof(ObjHeader) == kObjHeaderSize);

constexpr long RoundToObjectAlignment(long size) {
  return (size + 7) & ~7L;
}

// The slot count of a slotted object: (size - 24) / 8, divided as signed numbers (rounding toward 0).
// Written with shifts: GCC may otherwise merge this division with others into a real divide.
inline long UnsafeArrayLength(const ObjHeader* object) {
  uint64_t size = object->Size();
  if (size >= static_cast<uint64_t>(kObjHeaderSize)) return static_cast<long>((size - kObjHeaderSize) >> 3);
  return -static_cast<long>((kObjHeaderSize - size) >> 3);
}
inline long UnsafeBinaryLength(const ObjHeader* object) {
  return static_cast<long>(object->Size()) - kObjHeaderSize;
}

// The address behind a pointer `Ref` and the `Ref` of an address. Host code reaches objects through
// `ObjectPtr` (RefHandles.h), which follows forwarding objects; these two are for the heap's own code.
inline ObjHeader* PointerRefAddress(Ref r) {
  return reinterpret_cast<ObjHeader*>(static_cast<uintptr_t>(r) - 1);
}
inline Ref AddressPointerRef(const void* address) {
  return static_cast<Ref>(reinterpret_cast<uintptr_t>(address) + 1);
}

// A forwarding object: size 24, flags exactly 0x20, word 2 the object that took its place.
constexpr uint64_t kForwardingHeaderWord = (uint64_t{kObjHeaderSize} << 8) | kObjForward;
