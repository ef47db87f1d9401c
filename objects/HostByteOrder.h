// Which binaries the object heap keeps in the host's byte order (text, reals and shape data) and the
// swap that turns them into the handheld's big-endian order and back. Everything that hands a binary's
// bytes to a reader or writer of the handheld's layout goes through `HostOrderOf` and `SwapHostOrder`.
#pragma once

#include <cstdint>

#include "objects/Ref.h"
#include "objects/RefHandles.h"

// The host-order kind of a binary.
enum EHostOrder : uint32_t {
  kHostOrderNone = 0,   // all other binaries and every non-binary: bytes as they are
  kHostOrderText = 1,   // `string` and its subclasses, `text`, `textData`, `TextBox`: 16-bit units
  kHostOrderReal = 2,   // `real`: 64-bit units
  kHostOrderShape = 3,  // shape data (`boundsRect`, `polygon`, ...): 16-bit units
};

// 0 for a non-pointer and for a frame or array; a binary's kind comes from its class.
EHostOrder HostOrderOf(Ref object);
// 0 unless the class is a symbol; 1 for `string` and its subclasses; else the kind of its name.
EHostOrder HostOrderOfClass(Ref objClass);
// The same for a class given by its 8-bit name (while objects are imported); null gives 0.
EHostOrder HostOrderOfClassName(const char* name);
// The kinds of the fixed class names: reals, then `text`, `textData` and `TextBox`, then shape data.
EHostOrder HostOrderOfOtherName(const char* name);
// The name of a class that is a symbol, a magic pointer to one included; null for anything else. Never
// throws: an entry that names nothing is no class.
const char* ClassSymbolName(Ref objClass);
// True when the names are equal ignoring case, or when name is base followed by "." and more.
bool ClassNameIsNamed(const char* name, const char* base);

// Swaps the bytes of whole units in place (trailing bytes that make no whole unit stay); swapping
// twice with the same kind restores the data. Answers the kind.
EHostOrder SwapHostOrder(EHostOrder kind, void* data, long length);

// True when `VELTOR_OLD_BYTE_ORDER` is set (to anything, the empty string included): stores are then
// written in host order and never repaired. Read once.
bool HostWriteOldByteOrder();

// Holds one binary in the handheld's byte order while it lives, and swaps it back when it ends, also
// when an exception passes through it. The swap back covers the binary's length at that moment.
class TBinaryBytesAsROM {
 public:
  explicit TBinaryBytesAsROM(const RefVar& binary);
  ~TBinaryBytesAsROM();
  TBinaryBytesAsROM(const TBinaryBytesAsROM&) = delete;
  TBinaryBytesAsROM& operator=(const TBinaryBytesAsROM&) = delete;

  EHostOrder Kind() const { return fKind; }

 private:
  RefVar fBinary;
  EHostOrder fKind;
};
