// The binary access natives. Every function checks its arguments, then views the binary in the
// handheld's byte order (`TBinaryBytesAsROM`) only while it reads or writes, so that nothing can
// allocate or throw a check's error while the bytes are swapped. Values are big-endian at the offset:
//
//   Char, Byte      1 byte                  Word, UniChar  2 bytes, most significant first
//   Long, XLong     4 bytes, most significant first
//   CString         characters in encoding 1 (Extract: bytes widened), then a 0 byte
//   PString         a length byte n (0-255), then n characters in encoding 1
#include "interpreter/BinaryNatives.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "base/CharEncoding.h"
#include "interpreter/NativeBinding.h"
#include "objects/HostByteOrder.h"
#include "objects/Objects.h"

namespace {

// Range and kind failures of the binary access natives: the plain "evt.ex.fr" with this code.
constexpr long kBinaryAccessError = kFramesErrNotComparable;

long OffsetArgument(const RefVar& offset) {
  if (!ISINT(offset.Get())) _RINTError(offset);
  return static_cast<long>(RINT(offset.Get()));
}

bool IsByteObject(Ref binary) {
  return ISREALPTR(binary) && !ObjectPtr(binary)->IsSlotted();
}

// The read check: a binary (not slotted) with size bytes at the offset. Sizes are added in 64 bits.
void ReadCheck(const RefVar& binary, long offset, long size) {
  if (!IsByteObject(binary.Get()) || offset < 0 ||
      static_cast<int64_t>(offset) + size > static_cast<int64_t>(Length(binary)))
    ThrowFramesError(kBinaryAccessError);
}

// The write check: the read check, then a binary that may not change is refused: a read-only one, one
// outside the heap, or a symbol (its bytes are its hash and name, which the symbol table relies on).
void BoundsWriteCheck(const RefVar& binary, long offset, long size) {
  ReadCheck(binary, offset, size);
  ObjHeader* object = ObjectPtr(binary.Get());
  if (object->Is(kObjReadOnly) || !gHeap->Contains(object) || IsSymbol(binary))
    ThrowExFramesWithBadValue(kFramesErrReadOnly, binary);
}

// A character, or an integer taken as a character code (its low 16 bits); else -48407.
UniChar CharacterValue(const RefVar& value) {
  Ref v = value.Get();
  if (ISCHAR(v)) return RCHAR(v);
  if (ISINT(v)) return static_cast<UniChar>(RINT(v));
  _RCHARError(v);
}

uint64_t IntegerBits(const RefVar& value) {
  if (!ISINT(value.Get())) _RINTError(value);
  return static_cast<uint64_t>(RINT(value.Get()));
}

// Reads size bytes (at most 4) at the offset, most significant first, with the binary in the
// handheld's order. The caller has checked the range.
uint32_t ReadBigEndian(const RefVar& binary, long offset, long size) {
  TBinaryBytesAsROM asROM(binary);
  const auto* bytes = reinterpret_cast<const uint8_t*>(BinaryData(binary.Get())) + offset;
  uint32_t value = 0;
  for (long k = 0; k < size; ++k)
    value = (value << 8) | bytes[k];
  return value;
}

void WriteBigEndian(const RefVar& binary, long offset, long size, uint32_t value) {
  TBinaryBytesAsROM asROM(binary);
  auto* bytes = reinterpret_cast<uint8_t*>(BinaryData(binary.Get())) + offset;
  for (long k = size - 1; k >= 0; --k) {
    bytes[k] = static_cast<uint8_t>(value);
    value >>= 8;
  }
  DirtyObject(binary.Get());
}

// The extract functions of one unsigned number: the read check, then the value.
uint32_t ExtractNumber(const RefVar& binary, const RefVar& offset, long size) {
  long at = OffsetArgument(offset);
  ReadCheck(binary, at, size);
  return ReadBigEndian(binary, at, size);
}

// The stuff functions of one number: the write check before the value is looked at.
void StuffNumber(const RefVar& binary, const RefVar& offset, long size, uint32_t (*valueOf)(const RefVar&),
                 const RefVar& value) {
  long at = OffsetArgument(offset);
  BoundsWriteCheck(binary, at, size);
  WriteBigEndian(binary, at, size, valueOf(value));
}

uint32_t CharacterByte(const RefVar& value) {
  return A_CONST_CHAR(CharacterValue(value));
}
uint32_t CharacterUnit(const RefVar& value) {
  return CharacterValue(value);
}
uint32_t IntegerWord(const RefVar& value) {
  return static_cast<uint32_t>(IntegerBits(value));
}

// A string's characters converted to encoding 1, up to its first 0 character or the count that its
// byte length holds (the length minus a terminator, halved). The string need not be well formed: only
// the bytes its length holds are read.
std::string StringAsBytes(const RefVar& string, long* characterCount) {
  if (!IsString(string)) ThrowBadTypeWithFrameData(kFramesErrNotAString, string);
  long length = Length(string);
  long count = length >= 2 ? (length - 2) / 2 : 0;
  *characterCount = count;
  const auto* characters = reinterpret_cast<const UniChar*>(BinaryData(string.Get()));
  std::string bytes;
  for (long k = 0; k < count && characters[k] != 0; ++k)
    bytes.push_back(static_cast<char>(A_CONST_CHAR(characters[k])));
  return bytes;
}

// Writes bytes at the offset with the binary in the handheld's order; the caller has checked the range.
void WriteBytes(const RefVar& binary, long offset, const void* bytes, size_t count) {
  TBinaryBytesAsROM asROM(binary);
  std::memcpy(BinaryData(binary.Get()) + offset, bytes, count);
  DirtyObject(binary.Get());
}

}  // namespace

Ref FExtractChar(const RefVar&, const RefVar& binary, const RefVar& offset) {
  return MAKECHAR(U_CONST_CHAR(static_cast<unsigned char>(ExtractNumber(binary, offset, 1))));
}

Ref FStuffChar(const RefVar&, const RefVar& binary, const RefVar& offset, const RefVar& value) {
  StuffNumber(binary, offset, 1, CharacterByte, value);
  return NILREF;
}

Ref FExtractUniChar(const RefVar&, const RefVar& binary, const RefVar& offset) {
  return MAKECHAR(static_cast<uint16_t>(ExtractNumber(binary, offset, 2)));
}

Ref FStuffUniChar(const RefVar&, const RefVar& binary, const RefVar& offset, const RefVar& value) {
  StuffNumber(binary, offset, 2, CharacterUnit, value);
  return NILREF;
}

Ref FExtractByte(const RefVar&, const RefVar& binary, const RefVar& offset) {
  return MAKEINT(ExtractNumber(binary, offset, 1));
}

Ref FStuffByte(const RefVar&, const RefVar& binary, const RefVar& offset, const RefVar& value) {
  StuffNumber(binary, offset, 1, IntegerWord, value);
  return NILREF;
}

Ref FExtractWord(const RefVar&, const RefVar& binary, const RefVar& offset) {
  return MAKEINT(static_cast<int16_t>(ExtractNumber(binary, offset, 2)));
}

Ref FStuffWord(const RefVar&, const RefVar& binary, const RefVar& offset, const RefVar& value) {
  StuffNumber(binary, offset, 2, IntegerWord, value);
  return NILREF;
}

// A value whose two top bits differ needs more than 30 signed bits.
Ref FExtractLong(const RefVar&, const RefVar& binary, const RefVar& offset) {
  uint32_t value = ExtractNumber(binary, offset, 4);
  uint32_t top = value >> 30;
  if (top == 1 || top == 2) ThrowFramesError(kFramesErrLongOutOfRange);
  return MAKEINT(static_cast<int32_t>(value));
}

Ref FStuffLong(const RefVar&, const RefVar& binary, const RefVar& offset, const RefVar& value) {
  StuffNumber(binary, offset, 4, IntegerWord, value);
  return NILREF;
}

Ref FExtractXLong(const RefVar&, const RefVar& binary, const RefVar& offset) {
  return MAKEINT(ExtractNumber(binary, offset, 4) >> 3);
}

// The bytes from the offset up to the next 0 byte inside the binary, each widened to one character.
// The binary stays locked while the new string is made from its bytes.
Ref FExtractCString(const RefVar&, const RefVar& binary, const RefVar& offset) {
  long at = OffsetArgument(offset);
  ReadCheck(binary, at, 1);
  long length = Length(binary);
  TBinaryDataPtr data(binary);
  TBinaryBytesAsROM asROM(binary);
  const char* bytes = data;
  if (std::memchr(bytes + at, 0, static_cast<size_t>(length - at)) == nullptr)
    ThrowFramesError(kBinaryAccessError);
  return MakeString(bytes + at);
}

Ref FStuffCString(const RefVar&, const RefVar& binary, const RefVar& offset, const RefVar& string) {
  long count = 0;
  std::string bytes = StringAsBytes(string, &count);
  long at = OffsetArgument(offset);
  BoundsWriteCheck(binary, at, count + 1);
  WriteBytes(binary, at, bytes.c_str(), bytes.size() + 1);
  return NILREF;
}

Ref FExtractPString(const RefVar&, const RefVar& binary, const RefVar& offset) {
  long at = OffsetArgument(offset);
  ReadCheck(binary, at, 1);
  long count = static_cast<long>(ReadBigEndian(binary, at, 1));
  ReadCheck(binary, at, 1 + count);
  RefVar stringClass(RSSYMstring);
  RefVar result(AllocateBinary(stringClass, (count + 1) * static_cast<long>(sizeof(UniChar))));
  uint8_t source[256];
  {
    TBinaryBytesAsROM asROM(binary);
    std::memcpy(source, BinaryData(binary.Get()) + at + 1, static_cast<size_t>(count));
  }
  auto* characters = reinterpret_cast<UniChar*>(BinaryData(result.Get()));
  for (long k = 0; k < count; ++k)
    characters[k] = U_CONST_CHAR(source[k]);
  characters[count] = 0;
  return result;
}

// The length byte holds the character count; the characters follow it (a 0 character is written as
// a 0 byte, the count unchanged).
Ref FStuffPString(const RefVar&, const RefVar& binary, const RefVar& offset, const RefVar& string) {
  long count = 0;
  std::string converted = StringAsBytes(string, &count);
  if (count > 255) ThrowFramesError(kFramesErrStringTooLong);
  long at = OffsetArgument(offset);
  BoundsWriteCheck(binary, at, count + 1);
  std::string bytes(static_cast<size_t>(count + 1), '\0');
  bytes[0] = static_cast<char>(count);
  bytes.replace(1, converted.size(), converted);
  WriteBytes(binary, at, bytes.data(), bytes.size());
  return NILREF;
}

// The new binary is made first; the bytes are copied while the source is in the handheld's order, and
// the copy is then put in its own class's host order.
Ref FExtractBytes(const RefVar&, const RefVar& binary, const RefVar& offset, const RefVar& length,
                  const RefVar& objClass) {
  long at = OffsetArgument(offset);
  if (NOTNIL(length.Get()) && !ISINT(length.Get())) ThrowFramesError(kBinaryAccessError);
  if (!IsByteObject(binary.Get())) ThrowFramesError(kBinaryAccessError);
  long available = Length(binary);
  long count = ISNIL(length.Get()) ? available - at : static_cast<long>(RINT(length.Get()));
  if (at < 0 || count < 0 || static_cast<int64_t>(at) + count > available || !IsSymbol(objClass))
    ThrowFramesError(kBinaryAccessError);
  RefVar result(AllocateBinary(objClass, count));
  {
    TBinaryBytesAsROM asROM(binary);
    std::memcpy(BinaryData(result.Get()), BinaryData(binary.Get()) + at, static_cast<size_t>(count));
  }
  SwapHostOrder(HostOrderOfClass(objClass), BinaryData(result.Get()), count);
  return result;
}

void RegisterBinaryNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FExtractChar", FExtractChar, 2},
      {"FStuffChar", FStuffChar, 3},
      {"FExtractUniChar", FExtractUniChar, 2},
      {"FStuffUniChar", FStuffUniChar, 3},
      {"FExtractByte", FExtractByte, 2},
      {"FStuffByte", FStuffByte, 3},
      {"FExtractWord", FExtractWord, 2},
      {"FStuffWord", FStuffWord, 3},
      {"FExtractLong", FExtractLong, 2},
      {"FStuffLong", FStuffLong, 3},
      {"FExtractXLong", FExtractXLong, 2},
      {"FExtractCString", FExtractCString, 2},
      {"FStuffCString", FStuffCString, 3},
      {"FExtractPString", FExtractPString, 2},
      {"FStuffPString", FStuffPString, 3},
      {"FExtractBytes", FExtractBytes, 4},
  };
  RegisterNativeFunctions<kNatives>();
}
