// The plain object functions over `gHeap`: allocation wrappers, lengths with their one-entry cache,
// raw access, bounds frames, strings, reals and the type tests. Type tests read headers only: they
// never throw and never allocate, so they may be used where a collection must not happen.
#include "objects/Objects.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/CharEncoding.h"
#include "kernel/KernelHost.h"
#include "objects/IndirectBinaries.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectSystem.h"

namespace {

// `MakeReal` allocates exactly this many bytes; `RealValue` takes it as a minimum, so a longer
// binary of class `real` still yields its first eight bytes.
constexpr long kRealLength = 8;
// Magic pointers that name magic pointers end somewhere: a longer chain is taken as naming nothing.
constexpr int kMaxResolveSteps = 8;

// The object of a value with bit 0 set, or null.
inline ObjHeader* QuietObject(Ref r) {
  // Values without bit 0, such as integers, stop here, so the type tests below may be given a
  // value of whatever kind.
  return ISREALPTR(r) ? QuietObjectPtr(r) : nullptr;
}

// Takes null as well, so a value that resolves to no object simply fails the test.
inline bool IsBinaryObject(const ObjHeader* object) {
  return object != nullptr && !object->IsSlotted();
}

// True when the class is `string` or a dotted name that begins with "string." (letters compared
// without regard to case, as the C library's `toupper` folds them).
bool IsStringClass(Ref cls) {
  if (!ISREALPTR(cls)) return false;
  if (EQRef(cls, RSSYMstring)) return true;
  if (!IsSymbol(cls)) return false;
  // A symbol's data is its hash followed by the name's characters.
  const char* name = QuietObjectPtr(cls)->Data() + kSymbolHashSize;
  static constexpr char kStringClass[] = "string";
  long k = 0;
  for (; kStringClass[k] != 0; ++k) {
    // A name shorter than "string" mismatches at its terminating 0, so the loop does not read past
    // it: "str" fails at k = 3.
    if (std::toupper(static_cast<unsigned char>(name[k])) != std::toupper(kStringClass[k])) return false;
  }
  // All six letters matched, so name[6] decides: "String.fancy" has a dot there and passes,
  // "stringent" has an 'e' and fails.
  return name[k] == '.';
}

// The double of a real, or false when the value is no real of eight bytes.
bool RealValue(Ref r, double* value) {
  if (!ISREAL(r)) return false;
  ObjHeader* object = QuietObjectPtr(r);
  // `ISREAL` looks only at the class, so the storage is checked here: an indirect binary does not
  // hold its bytes in the block, and a short one would be read past its end.
  if (object->IsIndirectBinary() || UnsafeBinaryLength(object) < kRealLength) return false;
  std::memcpy(value, object->Data(), sizeof *value);
  return true;
}

// Bytes that lie inside the object heap move when an allocation collects; they are copied out first.
const void* StableBytes(const void* bytes, size_t length, std::vector<char>* copy) {
  // Bytes outside the heap are returned as they are and copy stays empty. Otherwise the result
  // points into copy, which the caller must keep alive until it has finished reading.
  if (bytes == nullptr || gHeap == nullptr || !gHeap->Contains(bytes)) return bytes;
  const char* p = static_cast<const char*>(bytes);
  copy->assign(p, p + length);
  return copy->data();
}

}  // namespace

// Resolves a reference to its block without throwing: each round either follows a pointer through
// its forwarding blocks or replaces a magic pointer by what it names. Whatever names no object
// gives null.
ObjHeader* QuietObjectPtr1(Ref r) {
  // Only hops through magic pointers use up steps; forwarding blocks are followed within a single
  // step. Magic pointers that name each other in a circle therefore end in null after eight
  // rounds.
  for (int step = 0; step < kMaxResolveSteps; ++step) {
    switch (r & kTagMask) {
      case kTagPointer: {
        ObjHeader* object = PointerRefAddress(r);
        // The forwarding flag is looked at only for blocks inside the object heap; an object
        // elsewhere, such as one of the ROM's, is returned unchanged.
        if (gHeap == nullptr || !gHeap->Contains(object)) return object;
        while (object->Is(kObjForward)) {
          Ref next = object->objClass;
          // A forward to something other than a direct pointer cannot be followed by address, so
          // it goes back to the outer switch.
          if (!ISPTR(next)) break;
          object = PointerRefAddress(next);
        }
        if (!object->Is(kObjForward)) return object;
        r = object->objClass;  // a replacement that is a magic pointer
        continue;
      }
      case kTagMagicPointer: {
        int64_t table = MagicPointerTable(r);
        int64_t index = MagicPointerIndex(r);
        if (table == 1) {
          if (index == kVarFrameMagicIndex) {
            // While the global is still NIL, the next round finds neither kind of pointer and
            // answers null.
            r = gVarFrame;
          } else if (index == kROMBuiltinFunctionsMagicIndex) {
            r = gROMBuiltinFunctions;
          } else {
            return nullptr;
          }
        } else if (table >= 0 && table < kMagicPointerTableCount && index < gMagicPointerTableCounts[table] &&
                   gMagicPointerTables[table] != nullptr) {
          r = gMagicPointerTables[table][index];
          // An entry of tables 2 and up must be a direct pointer, whereas an entry of table 0 may
          // be another magic pointer and is resolved in the next round.
          if (table > 1 && !ISPTR(r)) return nullptr;
        } else {
          return nullptr;
        }
        continue;
      }
      default:
        return nullptr;
    }
  }
  return nullptr;
}

// This and the other allocating wrappers go straight through `gHeap`, which must exist by then;
// only the quiet functions above cope without a heap.
Ref AllocateFrame() {
  return gHeap->AllocateFrame();
}

Ref AllocateFrameWithMap(const RefVar& map) {
  return gHeap->AllocateFrameWithMap(map);
}

Ref AllocateArray(const RefVar& objClass, long count) {
  return gHeap->AllocateArray(objClass, count);
}

Ref MakeArray(long count) {
  return gHeap->AllocateArray(RSSYMarray, count);
}

Ref AllocateBinary(const RefVar& objClass, long length) {
  return gHeap->AllocateBinary(objClass, length);
}

Ref ToObject(const RefVar& objClass, const void* bytes, long length) {
  std::vector<char> copy;
  // The source is secured before the allocation, because bytes may point into another object that
  // a collection would move.
  const void* source = length > 0 ? StableBytes(bytes, static_cast<size_t>(length), &copy) : bytes;
  Ref binary = gHeap->AllocateBinaryToFill(objClass, length);
  // The new block is addressed directly and filled at once, with no allocation in between that
  // could move it.
  if (length > 0) std::memcpy(PointerRefAddress(binary)->Data(), source, static_cast<size_t>(length));
  return binary;
}

long FromObject(const RefVar& binary, void* buffer, long* length, long max) {
  long size = Length(binary);
  *length = size;
  // At most max bytes are copied, but *length reports the full size: a 10-byte binary with max 4
  // copies 4 and reports 10. The result is 1 either way, so a caller detects truncation by
  // comparing *length with max.
  long count = size < max ? size : max;
  if (count > 0) std::memcpy(buffer, BinaryData(binary), static_cast<size_t>(count));
  return 1;
}

void SetLength(const RefVar& object, long length) {
  gHeap->SetLength(object, length);
}

void ReplaceObjectRef(Ref a, Ref b) {
  gHeap->ReplaceObject(a, b);
}

// Works for frames too, giving their values in slot order. The address goes stale when the object
// moves, so fetch it again after anything that may allocate.
Ref* Slots(Ref object) {
  ObjHeader* block = ObjectPtr(object);
  if (!block->IsSlotted()) ThrowBadTypeWithFrameData(kFramesErrNotAnArray, object);
  return block->Slots();
}

char* BinaryData(Ref object) {
  ObjHeader* block = ObjectPtr(object);
  // An indirect binary's block holds a descriptor rather than the data; its own procedures supply
  // the address.
  if (block->IsIndirectBinary())
    return static_cast<char*>(IndirectProcs(block)->DataPtr(IndirectDescriptor(block)));
  return block->Data();
}

char* LockedBinaryPtr(const RefVar& binary) {
  // Locked before the address is taken, so that the address stays good. The lock remains after the
  // return, and releasing it is up to the caller.
  LockRef(binary.Get());
  return BinaryData(binary.Get());
}

unsigned ObjectFlags(Ref object) {
  return static_cast<unsigned>(ObjectPtr(object)->Flags());
}

long Length(Ref object) {
  if (object == gCacheLengthObj) return gCacheLengthLen;
  if (!ISREALPTR(object)) ThrowBadTypeWithFrameData(kFramesErrNotAnObjectForLength, object);
  // A mark that is no object: a collection or a fault read while fetching empties it.
  gCacheLengthObj = 1;
  ObjHeader* block = ObjectPtr(object);
  // If fetching the object disturbed the mark, the length is still returned but not remembered.
  bool cache = gCacheLengthObj == 1;
  long length;
  if (block->IsSlotted()) {
    length = UnsafeArrayLength(block);
  } else if (block->IsIndirectBinary()) {
    // The length of an indirect binary belongs to its procedures, so it is asked for each time and
    // not cached.
    cache = false;
    gCacheLengthObj = 0;
    length = IndirectProcs(block)->Length(IndirectDescriptor(block));
  } else {
    length = UnsafeBinaryLength(block);
  }
  gCacheLengthObj = cache ? object : 0;
  gCacheLengthLen = length;
  return length;
}

long Length(const RefVar& object) {
  return Length(object.Get());
}

Ref AddressToRef(const void* address) {
  // With the tag bits cleared the result reads as an integer, not as a pointer to an object. An
  // address that has those low bits set does not survive the round trip through `RefToAddress`.
  return static_cast<Ref>(reinterpret_cast<uintptr_t>(address) & ~static_cast<uintptr_t>(kTagMask));
}

void* RefToAddress(Ref r) {
  if (!ISINT(r)) _RINTError(r);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(r) & ~static_cast<uintptr_t>(kTagMask));
}

bool OnStack(const void* address) {
  unsigned long low = 0;
  void* high = nullptr;
  GetStackBounds(&low, &high);
  uintptr_t p = reinterpret_cast<uintptr_t>(address);
  // Both bounds count as inside. `TObjectIterator` relies on this answer to decide whether to link
  // its clean-up record.
  return p >= low && p <= reinterpret_cast<uintptr_t>(high);
}

Ref SetBoundsRect(const RefVar& frame, const Rect& rect) {
  SetFrameSlot(frame, RSSYMleft, MAKEINT(rect.left));
  SetFrameSlot(frame, RSSYMtop, MAKEINT(rect.top));
  SetFrameSlot(frame, RSSYMright, MAKEINT(rect.right));
  SetFrameSlot(frame, RSSYMbottom, MAKEINT(rect.bottom));
  return frame;
}

Ref ToObject(const Rect& rect) {
  RefVar frame;
  if (NOTNIL(Rcanonicalrect)) {
    // Cloning keeps the canonical slot order; `SetBoundsRect` then only overwrites the four
    // values.
    frame = gHeap->Clone(Rcanonicalrect);
  } else {
    // The canonical rectangle's shape: the four slots in the order top, left, bottom, right.
    frame = AllocateFrame();
    // The zeros are placeholders that fix the slot order, since `SetBoundsRect` stores in a
    // different one.
    SetFrameSlot(frame, RSSYMtop, MAKEINT(0));
    SetFrameSlot(frame, RSSYMleft, MAKEINT(0));
    SetFrameSlot(frame, RSSYMbottom, MAKEINT(0));
    SetFrameSlot(frame, RSSYMright, MAKEINT(0));
  }
  return SetBoundsRect(frame, rect);
}

// Fields are written as they are read, so on false those before the failing slot have already
// changed: a bad bottom leaves new top and left values in rect.
bool FromObject(const RefVar& frame, Rect& rect) {
  struct Field {
    const Ref* tag;
    int16_t Rect::*field;
  } fields[] = {{&RSSYMtop, &Rect::top},
                {&RSSYMleft, &Rect::left},
                {&RSSYMbottom, &Rect::bottom},
                {&RSSYMright, &Rect::right}};
  for (const Field& f : fields) {
    Ref value = GetFrameSlotRef(frame, *f.tag);
    if (!ISINT(value)) return false;
    // Only the low sixteen bits are kept, read as signed: 65535 becomes -1 and 70000 becomes 4464.
    rect.*f.field = static_cast<int16_t>(static_cast<uint16_t>(RINT(value) & 0xFFFF));
  }
  return true;
}

Ref MakeString(const char* text) {
  size_t length = std::strlen(text);
  std::vector<char> copy;
  // The count includes the terminator, which the loop below copies along with the text.
  const char* source = static_cast<const char*>(StableBytes(text, length + 1, &copy));
  Ref string = gHeap->AllocateBinary(RSSYMstring, static_cast<long>((length + 1) * sizeof(UniChar)));
  auto* characters = reinterpret_cast<UniChar*>(PointerRefAddress(string)->Data());
  // Each byte is widened to one character without an encoding conversion; the unsigned cast keeps
  // bytes from 128 up from turning negative.
  for (size_t k = 0; k <= length; ++k)
    characters[k] = static_cast<unsigned char>(source[k]);
  return string;
}

Ref MakeString(const UniChar* text) {
  return MakeString(text, Ustrlen(text));
}

Ref MakeString(const UniChar* text, long count) {
  // Checked before the count is cast to an unsigned size, where a negative one would become huge.
  if (count < 0) ThrowExFramesWithBadValue(kFramesErrNegativeSize, MAKEINT(count));
  std::vector<char> copy;
  const void* source = StableBytes(text, static_cast<size_t>(count) * sizeof(UniChar), &copy);
  Ref string = gHeap->AllocateBinary(RSSYMstring, (count + 1) * static_cast<long>(sizeof(UniChar)));
  auto* characters = reinterpret_cast<UniChar*>(PointerRefAddress(string)->Data());
  if (count > 0) std::memcpy(characters, source, static_cast<size_t>(count) * sizeof(UniChar));
  // The terminator is written here because text need not have one within count characters.
  characters[count] = 0;
  return string;
}

// The result points at the string's own data, not a copy, so it must not be held across anything
// that may move the object.
UniChar* GetCString(const RefVar& string) {
  if (!IsString(string.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAString, string);
  return reinterpret_cast<UniChar*>(BinaryData(string.Get()));
}

UniChar* CString(const RefVar& string) {
  return GetCString(string);
}

Ref ASCIIString(const RefVar& string) {
  if (!IsString(string.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAString, string);
  // The count includes the terminator: "abc" occupies four characters and gets a four-byte result.
  long characters = Length(string) / static_cast<long>(sizeof(UniChar));
  RefVar result(gHeap->AllocateBinary(RSSYMasciistring, characters));
  // At most characters - 1 are converted, so that a string without its terminator cannot lead the
  // conversion past either object; the conversion ends with a 0 byte.
  if (characters > 0) {
    ConvertFromUnicode(reinterpret_cast<const UniChar*>(BinaryData(string.Get())), BinaryData(result.Get()),
                       1, characters - 1);
  }
  return result;
}

Ref MakeReal(double value) {
  Ref real = gHeap->AllocateBinary(RSSYMreal, kRealLength);
  std::memcpy(PointerRefAddress(real)->Data(), &value, sizeof value);
  return real;
}

double CDouble(const RefVar& real) {
  double value;
  if (!RealValue(real.Get(), &value)) ThrowBadTypeWithFrameData(kFramesErrNotAReal, real);
  return value;
}

long CoerceToInt(const RefVar& number) {
  Ref r = number.Get();
  if (ISINT(r)) return static_cast<long>(RINT(r));
  if (!ISREAL(r)) ThrowBadTypeWithFrameData(kFramesErrNotANumber, number);
  double value = CDouble(number);
  // NaN is handled first, because it fails both comparisons below and has no integer value to cast
  // to.
  if (std::isnan(value)) return 0;
  // 2^63 is exact as a double; every double below it and above -2^63 truncates into a long.
  constexpr double kLimit = 9223372036854775808.0;
  // Casting a double outside the range of long is undefined in C++, so such values, infinities
  // included, are clamped. The rest truncate toward zero: 3.9 gives 3 and -3.9 gives -3.
  if (value >= kLimit) return std::numeric_limits<long>::max();
  if (value <= -kLimit) return std::numeric_limits<long>::min();
  return static_cast<long>(value);
}

double CoerceToDouble(const RefVar& number) {
  Ref r = number.Get();
  if (ISINT(r)) return static_cast<double>(RINT(r));
  if (!ISREAL(r)) ThrowBadTypeWithFrameData(kFramesErrNotANumber, number);
  // `CDouble` still throws for an object of class `real` that does not hold eight bytes of its
  // own.
  return CDouble(number);
}

bool IsFrame(Ref r) {
  ObjHeader* object = QuietObject(r);
  // A fault block counts as a frame without being read in, which keeps the test free of
  // allocation.
  return object != nullptr && (object->IsFrame() || IsFaultBlockObject(object));
}

bool IsArray(Ref r) {
  ObjHeader* object = QuietObject(r);
  // Fault blocks are excluded so that no value is both a frame and an array.
  return object != nullptr && object->IsArray() && !IsFaultBlockObject(object);
}

bool IsBinary(Ref r) {
  return IsBinaryObject(QuietObject(r));
}

bool IsString(Ref r) {
  ObjHeader* object = QuietObject(r);
  return IsBinaryObject(object) && IsStringClass(object->objClass);
}

bool ISREAL(Ref r) {
  ObjHeader* object = QuietObject(r);
  // Tests the class alone, not the size; `RealValue` checks the size before reading.
  return IsBinaryObject(object) && ISREALPTR(object->objClass) && EQRef(object->objClass, RSSYMreal);
}

bool IsReal(Ref r) {
  return ISREAL(r);
}

bool IsNumber(Ref r) {
  return ISINT(r) || ISREAL(r);
}
