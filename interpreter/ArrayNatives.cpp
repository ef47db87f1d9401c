// The mungers and the array helpers and natives built on them. Every check is made before the first
// unit moves; once moving has begun, only the memory manager can fail (while the receiver grows).
#include "interpreter/ArrayNatives.h"

#include <cstring>

#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/HostByteOrder.h"
#include "objects/Objects.h"
#include "objects/RichStrings.h"

namespace {

long Clamp(long value, long low, long high) {
  return value < low ? low : (value > high ? high : value);
}

bool IsReadOnly(Ref object) {
  return (ObjectFlags(object) & kObjReadOnly) != 0;
}

// The checks that every munger makes after its kind checks: the receiver and the source are two
// objects, and the receiver may be changed.
void CheckMungerTarget(const RefVar& receiver, const RefVar& source) {
  if (EQRef(receiver.Get(), source.Get())) ThrowExFramesWithBadValue(kFramesErrMungeIntoItself, receiver);
  if (IsReadOnly(receiver.Get())) ThrowExFramesWithBadValue(kFramesErrReadOnly, receiver);
}

// The ranges of a munge, clamped: s and c in the receiver of length L, t and d in the source of length
// M (all 0 without a source). A count of -1 reaches to the end; any other negative count is 0.
struct MungeRanges {
  long s, c, t, d;
};
MungeRanges ClampRanges(long L, long start, long count, long M, long sourceStart, long sourceCount) {
  MungeRanges r;
  r.s = Clamp(start, 0, L);
  r.c = count == -1 ? L - r.s : Clamp(count, 0, L - r.s);
  r.t = Clamp(sourceStart, 0, M);
  r.d = sourceCount == -1 ? M - r.t : Clamp(sourceCount, 0, M - r.t);
  return r;
}

char* UnitData(Ref object, bool slotted) {
  return slotted ? reinterpret_cast<char*>(Slots(object)) : BinaryData(object);
}

// The shared body of `ArrayMunger` and `BinaryMunger`, in units of unitSize bytes. The receiver grows
// before the tail moves up and shrinks after it moved down, so that the tail always lies inside it.
void MungeUnits(const RefVar& receiver, long start, long count, const RefVar& source, long sourceStart,
                long sourceCount, bool slotted) {
  const long unit = slotted ? static_cast<long>(sizeof(Ref)) : 1;
  long L = Length(receiver);
  long M = ISNIL(source.Get()) ? 0 : Length(source);
  MungeRanges r = ISNIL(source.Get()) ? ClampRanges(L, start, count, 0, 0, 0)
                                      : ClampRanges(L, start, count, M, sourceStart, sourceCount);
  long rest = L - r.s;
  long newLength = L + r.d - r.c;
  if (r.d > r.c) SetLength(receiver, newLength);
  char* data = UnitData(receiver, slotted);
  if (r.d != r.c) {
    std::memmove(data + (r.s + r.d) * unit, data + (r.s + r.c) * unit,
                 static_cast<size_t>((rest - r.c) * unit));
  }
  if (r.d > 0) {
    const char* from = UnitData(source, slotted);
    std::memcpy(data + r.s * unit, from + r.t * unit, static_cast<size_t>(r.d * unit));
  }
  if (r.d < r.c) SetLength(receiver, newLength);
  if (r.c > 0 || r.d > 0) DirtyObject(receiver.Get());
}

// The first index whose element is identical to the value, or -1.
long FindIdentical(const RefVar& array, const RefVar& value) {
  long length = Length(array);
  for (long i = 0; i < length; ++i) {
    if (EQRef(GetArraySlotRef(array, i), value.Get())) return i;
  }
  return -1;
}

// A native's count: NIL reaches to the end, like -1.
long CountArgument(const RefVar& value) {
  if (ISNIL(value.Get())) return -1;
  return IntegerArgument(value);
}

}  // namespace

void ArrayMunger(const RefVar& array, long start, long count, const RefVar& source, long sourceStart,
                 long sourceCount) {
  if (!IsArray(array)) ThrowBadTypeWithFrameData(kFramesErrNotAnArray, array);
  if (NOTNIL(source.Get()) && !IsArray(source)) ThrowBadTypeWithFrameData(kFramesErrSourceNotAnArray, source);
  CheckMungerTarget(array, source);
  MungeUnits(array, start, count, source, sourceStart, sourceCount, true);
}

void BinaryMunger(const RefVar& binary, long start, long count, const RefVar& source, long sourceStart,
                  long sourceCount) {
  if (!IsBinary(binary)) ThrowBadTypeWithFrameData(kFramesErrNotABinary, binary);
  if (NOTNIL(source.Get()) && !IsBinary(source))
    ThrowBadTypeWithFrameData(kFramesErrSourceNotABinary, source);
  CheckMungerTarget(binary, source);
  // Bytes are munged as the handheld lays them out; the guards restore host order, also on a throw.
  TBinaryBytesAsROM receiverOrder(binary);
  TBinaryBytesAsROM sourceOrder(source);
  MungeUnits(binary, start, count, source, sourceStart, sourceCount, false);
}

void StrMunger(const RefVar& string, long start, long count, const RefVar& source, long sourceStart,
               long sourceCount) {
  if (!IsString(string)) ThrowBadTypeWithFrameData(kFramesErrNotAString, string);
  if (NOTNIL(source.Get()) && !IsString(source))
    ThrowBadTypeWithFrameData(kFramesErrSourceNotAString, source);
  CheckMungerTarget(string, source);
  TRichString receiver(string);
  long L = receiver.TextCount();
  if (ISNIL(source.Get())) {
    MungeRanges r = ClampRanges(L, start, count, 0, 0, 0);
    receiver.DeleteRange(r.s, r.c);
  } else {
    TRichString from(source);
    MungeRanges r = ClampRanges(L, start, count, from.TextCount(), sourceStart, sourceCount);
    receiver.MungeRange(r.s, r.c, &from, r.t, r.d);
  }
}

Ref Munger(const RefVar& binary, long start, long count, const void* bytes, long byteCount) {
  if (!IsBinary(binary)) ThrowBadTypeWithFrameData(kFramesErrNotABinary, binary);
  long L = Length(binary);
  long s = Clamp(start, 0, L);
  // A range beyond the end replaces nothing; a negative count or byte count is taken as 0.
  if (start > L || count < 0) count = 0;
  if (count > L - s) count = L - s;
  if (byteCount < 0 || bytes == nullptr) byteCount = 0;
  RefVar target(binary);
  if (IsReadOnly(binary.Get())) target = Clone(binary);
  long newLength = L + byteCount - count;
  if (newLength > L) SetLength(target, newLength);
  LockRef(target.Get());
  char* data = BinaryData(target.Get());
  std::memmove(data + s + byteCount, data + s + count, static_cast<size_t>(L - s - count));
  if (byteCount > 0) std::memcpy(data + s, bytes, static_cast<size_t>(byteCount));
  UnlockRef(target.Get());
  if (newLength <= L) SetLength(target, newLength);
  return target;
}

void ArrayGrowAt(const RefVar& array, long index, long count) {
  if (!IsArray(array)) ThrowBadTypeWithFrameData(kFramesErrNotAnArray, array);
  if (count <= 0) return;
  long L = Length(array);
  SetLength(array, L + count);
  if (index < 0 || index > L) index = L;
  Ref* slots = Slots(array.Get());
  std::memmove(slots + index + count, slots + index, static_cast<size_t>(L - index) * sizeof(Ref));
}

void ArrayRemoveCount(const RefVar& array, long index, long count) {
  ArrayMunger(array, index, count, gNoRef, 0, 0);
}

bool ArrayRemove(const RefVar& array, const RefVar& value) {
  if (!IsArray(array)) ThrowBadTypeWithFrameData(kFramesErrNotAnArray, array);
  long i = FindIdentical(array, value);
  if (i < 0) return false;
  ArrayMunger(array, i, 1, gNoRef, 0, 0);
  return true;
}

bool ArrayRemove(const RefVar& frame, const RefVar& slot, const RefVar& value) {
  RefVar array(GetFrameSlotRef(frame, slot));
  if (ISNIL(array.Get())) return false;
  if (!ArrayRemove(array, value)) return false;
  if (Length(array) == 0) SetFrameSlot(frame, slot, gNoRef);
  return true;
}

Ref ArrayPop(const RefVar& array) {
  long L = Length(array);
  RefVar element(GetArraySlotRef(array, L - 1));
  SetLength(array, L - 1);
  return element;
}

bool ArrayIsEmpty(const RefVar& array) {
  return Length(array) == 0;
}

// An index outside 0..length is refused before the array grows, so that a failed insertion leaves the
// array as it was.
void ArrayInsertAt(const RefVar& array, long index, const RefVar& value) {
  if (IsArray(array) && (index < 0 || index > Length(array))) ThrowOutOfBounds(array, index);
  ArrayGrowAt(array, index, 1);
  SetArraySlotRef(array, index, value);
}

void ArrayInsert(const RefVar& array, const RefVar& value, long index) {
  if (!IsArray(array)) ThrowBadTypeWithFrameData(kFramesErrNotAnArray, array);
  if (index < 0 || index > Length(array)) ThrowExFramesWithBadValue(kFramesErrOutOfBounds, MAKEINT(index));
  ArrayGrowAt(array, index, 1);
  SetArraySlotRef(array, index, value);
}

// The length is read again at every step: a test function may change the array.
long ArrayPosition(const RefVar& array, const RefVar& value, long start, const RefVar& test) {
  long length = Length(array);
  if (length == 0) return -1;
  start = Clamp(start, 0, length - 1);
  if (ISNIL(test.Get())) {
    for (long i = start; i < Length(array); ++i) {
      if (EQRef(GetArraySlotRef(array, i), value.Get())) return i;
    }
    return -1;
  }
  RefVar args(MakeArray(2));
  SetArraySlotRef(args, 0, value);
  for (long i = start; i < Length(array); ++i) {
    SetArraySlotRef(args, 1, GetArraySlotRef(array, i));
    if (NOTNIL(DoBlock(test, args))) return i;
  }
  return -1;
}

// The natives.

namespace {

struct SMungeRange {
  long start;
  long count;
  long sourceStart;
  long sourceCount;
};

// The integer arguments of the munger natives, read in their fixed order: source count, source start,
// count, start (so that the first bad one is the one reported).
SMungeRange MungeArguments(const RefVar& start, const RefVar& count, const RefVar& sourceStart,
                           const RefVar& sourceCount) {
  SMungeRange range;
  range.sourceCount = CountArgument(sourceCount);
  range.sourceStart = IntegerArgument(sourceStart);
  range.count = CountArgument(count);
  range.start = IntegerArgument(start);
  return range;
}

}  // namespace

Ref FArrayMunger(const RefVar&, const RefVar& array, const RefVar& start, const RefVar& count,
                 const RefVar& source, const RefVar& sourceStart, const RefVar& sourceCount) {
  SMungeRange r = MungeArguments(start, count, sourceStart, sourceCount);
  ArrayMunger(array, r.start, r.count, source, r.sourceStart, r.sourceCount);
  return array;
}

Ref FBinaryMunger(const RefVar&, const RefVar& binary, const RefVar& start, const RefVar& count,
                  const RefVar& source, const RefVar& sourceStart, const RefVar& sourceCount) {
  SMungeRange r = MungeArguments(start, count, sourceStart, sourceCount);
  BinaryMunger(binary, r.start, r.count, source, r.sourceStart, r.sourceCount);
  return binary;
}

Ref FStrMunger(const RefVar&, const RefVar& string, const RefVar& start, const RefVar& count,
               const RefVar& source, const RefVar& sourceStart, const RefVar& sourceCount) {
  SMungeRange r = MungeArguments(start, count, sourceStart, sourceCount);
  StrMunger(string, r.start, r.count, source, r.sourceStart, r.sourceCount);
  return string;
}

Ref FArray(const RefVar&, const RefVar& size, const RefVar& initialValue) {
  long count = IntegerArgument(size);
  RefVar array(MakeArray(count));
  if (NOTNIL(initialValue.Get())) {
    Ref* slots = Slots(array.Get());
    for (long i = 0; i < count; ++i)
      slots[i] = initialValue.Get();
  }
  return array;
}

Ref FSetContains(const RefVar&, const RefVar& array, const RefVar& value) {
  long i = FindIdentical(array, value);
  return i < 0 ? NILREF : MAKEINT(i);
}

Ref FSetAdd(const RefVar&, const RefVar& array, const RefVar& value, const RefVar& uniqueOnly) {
  if (NOTNIL(uniqueOnly.Get()) && FindIdentical(array, value) >= 0) return NILREF;
  AddArraySlot(array, value);
  return array;
}

Ref FSetRemove(const RefVar&, const RefVar& array, const RefVar& value) {
  return ArrayRemove(array, value) ? array.Get() : NILREF;
}

// The count is read before the index.
Ref FArrayRemoveCount(const RefVar&, const RefVar& array, const RefVar& index, const RefVar& count) {
  long c = CountArgument(count);
  long i = IntegerArgument(index);
  ArrayRemoveCount(array, i, c);
  return NILREF;
}

Ref FArrayInsert(const RefVar&, const RefVar& array, const RefVar& value, const RefVar& index) {
  ArrayInsert(array, value, IntegerArgument(index));
  return array;
}

Ref FArrayPos(const RefVar&, const RefVar& array, const RefVar& value, const RefVar& start,
              const RefVar& test) {
  long from = ISNIL(start.Get()) ? 0 : IntegerArgument(start);
  long i = ArrayPosition(array, value, from, test);
  return i < 0 ? NILREF : MAKEINT(i);
}

void RegisterMungerNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FArrayMunger", FArrayMunger, 6},
      {"FBinaryMunger", FBinaryMunger, 6},
      {"FStrMunger", FStrMunger, 6},
      {"FArray", FArray, 2},
      {"FSetContains", FSetContains, 2},
      {"FSetAdd", FSetAdd, 3},
      {"FSetRemove", FSetRemove, 2},
      {"FArrayRemoveCount", FArrayRemoveCount, 3},
      {"FArrayInsert", FArrayInsert, 3},
      {"FArrayPos", FArrayPos, 4},
  };
  RegisterNativeFunctions<kNatives>();
}
