// Marshalling by type specs. Both passes run through one `Pass`: the sizing pass has no buffer and only
// counts, the filling pass writes at the same positions, so the filling never goes beyond the size.
#include "interpreter/Marshalling.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/CharEncoding.h"
#include "base/Exceptions.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"

namespace {

// Where a pass stands. The fixed part's position counts from the buffer's start; the variable part's
// is, while filling, also from the buffer's start (it begins right after the fixed part) and, while
// sizing, the variable part's size so far. The buffer is null while sizing.
struct Pass {
  uint8_t* buffer;
  long position;
  long varPosition;
  unsigned long encoding;
  // Added to the variable data's offset to make the 32-bit pointer words, so that a consumer that
  // maps the buffer at a known address can find the data without host addresses in the words.
  uint32_t base;
  // The layout of the alternative cursor: every scalar in a whole 32-bit word.
  bool wordScalars;
  // Where code 17 records the objects it locks; null: nothing is locked.
  TMarshalLocks* locks;
};

long Align(long position, long n) {
  return (position + n - 1) & ~(n - 1);
}

// Stores the low n bytes of the value big-endian, aligned to n (a double to 4). With word scalars a
// value of one or two bytes takes a whole word, zero-extended.
void Store(Pass& pass, uint64_t value, long n) {
  if (pass.wordScalars && n < 4) {
    value &= (uint64_t{1} << (8 * n)) - 1;
    n = 4;
  }
  pass.position = Align(pass.position, n == 8 ? 4 : n);
  if (pass.buffer != nullptr)
    for (long k = 0; k < n; ++k)
      pass.buffer[pass.position + k] = static_cast<uint8_t>(value >> (8 * (n - 1 - k)));
  pass.position += n;
}

uint64_t DoubleBits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Stores bytes at the position in a filling pass; a sizing pass only counts them elsewhere.
void Put(Pass& pass, long position, const uint8_t* bytes, long count) {
  if (pass.buffer != nullptr && count > 0)
    std::memcpy(pass.buffer + position, bytes, static_cast<size_t>(count));
}

// The characters of a string without its terminator (a string's length counts one 0 character).
long CharacterCount(Ref string) {
  long count = Length(string) / static_cast<long>(sizeof(UniChar)) - 1;
  return count > 0 ? count : 0;
}

// The first count characters of a string converted to an 8-bit encoding, without a terminator; a 0
// character ends the text and leaves zeros after it.
std::vector<uint8_t> Narrowed(Ref string, long count, unsigned long encoding) {
  std::vector<UniChar> characters(static_cast<size_t>(count) + 1, 0);
  std::memcpy(characters.data(), BinaryData(string), static_cast<size_t>(count) * sizeof(UniChar));
  // Room for two bytes a character, as a double-byte encoding may need.
  std::vector<uint8_t> bytes(2 * static_cast<size_t>(count) + 2, 0);
  ConvertFromUnicode(characters.data(), bytes.data(), encoding, count);
  bytes.resize(static_cast<size_t>(count));
  return bytes;
}

// The first count bytes of a string's characters in the handheld's byte order (big-endian), the
// order its numbers take in the buffer.
std::vector<uint8_t> UniCharBytes(Ref string, long count) {
  std::vector<uint8_t> bytes(static_cast<size_t>(count), 0);
  const auto* characters = reinterpret_cast<const UniChar*>(BinaryData(string));
  long available = Length(string);
  for (long k = 0; k < count && k < available; ++k) {
    UniChar character = characters[k / 2];
    bytes[static_cast<size_t>(k)] = static_cast<uint8_t>(k % 2 == 0 ? character >> 8 : character);
  }
  return bytes;
}

// The bytes a string is stored as in an encoding: encoding 0 its characters with their terminator,
// any other its characters converted and a 0 byte. At most maxLength bytes when maxLength is 1 or
// more and the whole text is longer (then without a terminator).
std::vector<uint8_t> StringBytes(Ref string, unsigned long encoding, long maxLength) {
  long stored = encoding == 0 ? Length(string) : CharacterCount(string) + 1;
  bool cut = maxLength >= 1 && stored > maxLength;
  long length = cut ? maxLength : stored;
  if (encoding == 0) return UniCharBytes(string, length);
  std::vector<uint8_t> bytes = Narrowed(string, cut ? length : length - 1, encoding);
  if (!cut) bytes.push_back(0);
  return bytes;
}

// A string by pointer: a 32-bit word in the fixed part (4-aligned) that locates the string, stored
// in the variable part and taking a multiple of 4 bytes there.
void MarshalStringByPointer(Ref string, unsigned long encoding, Pass& pass) {
  std::vector<uint8_t> bytes = StringBytes(string, encoding, 0);
  uint32_t word = pass.buffer != nullptr ? pass.base + static_cast<uint32_t>(pass.varPosition) : 0;
  uint64_t value = word;
  pass.position = Align(pass.position, 4);
  if (pass.buffer != nullptr)
    for (long k = 0; k < 4; ++k)
      pass.buffer[pass.position + k] = static_cast<uint8_t>(value >> (8 * (3 - k)));
  pass.position += 4;
  Put(pass, pass.varPosition, bytes.data(), static_cast<long>(bytes.size()));
  pass.varPosition += Align(static_cast<long>(bytes.size()), 4);
}

// A string in line as an array field of count elements of the element code.
long MarshalStringInLine(Ref string, long elementCode, long count, Pass& pass) {
  bool wide = elementCode == 3 || elementCode == 15;
  if (!wide && elementCode != 4 && elementCode != 13) return kMarshalErrNotAggregate;
  unsigned long encoding = wide ? 0 : pass.encoding;
  long field = wide ? 2 * count : count;
  std::vector<uint8_t> bytes = StringBytes(string, encoding, field);
  Put(pass, pass.position, bytes.data(), static_cast<long>(bytes.size()));
  if (count > 0) {
    pass.position += field;
  } else {
    pass.position = Align(pass.position + static_cast<long>(bytes.size()), 4);
  }
  return 0;
}

long CodeOf(Ref spec) {
  return IsArray(spec) ? -1 : TranslateTypeMarshalingSymbol(spec);
}

// The first element's code of an array spec, or -1.
long AggregateCode(Ref spec) {
  if (!IsArray(spec) || Length(spec) < 1) return -1;
  return TranslateTypeMarshalingSymbol(GetArraySlotRef(spec, 0));
}

// The alignment a spec needs; with word scalars, every scalar needs 4.
long Alignment(Ref spec, bool wordScalars = false) {
  long code = AggregateCode(spec);
  if (code == kMarshalArray && Length(spec) >= 2) return Alignment(GetArraySlotRef(spec, 1), wordScalars);
  if (code >= 0 || wordScalars) return 4;
  switch (CodeOf(spec)) {
    case 4:
    case 5:
    case 13:
      return 1;
    case 3:
      return 2;
    default:
      return 4;
  }
}

// Element k of the values; of NIL values, the integer 0 for a scalar and NIL again for an aggregate,
// so that zeros fill nested structures and arrays too.
Ref ElementOrZero(const RefVar& value, long k, Ref spec) {
  if (ISNIL(value.Get())) return IsArray(spec) ? NILREF : MAKEINT(0);
  return GetArraySlotRef(value.Get(), k);
}

long MarshalOne(const RefVar& value, const RefVar& spec, Pass& pass);

long MarshalAggregate(const RefVar& value, const RefVar& spec, Pass& pass) {
  long code = AggregateCode(spec.Get());
  if (code == kMarshalStructure) {
    pass.position = Align(pass.position, 4);
    long fields = Length(spec.Get());
    for (long k = 1; k < fields; ++k) {
      RefVar field(GetArraySlotRef(spec.Get(), k));
      RefVar element(ElementOrZero(value, k - 1, field.Get()));
      if (long error = MarshalOne(element, field, pass)) return error;
    }
    pass.position = Align(pass.position, 4);
    return 0;
  }
  if (code != kMarshalArray || Length(spec.Get()) < 3) return kMarshalErrNotAggregate;
  RefVar element(GetArraySlotRef(spec.Get(), 1));
  RefVar countRef(GetArraySlotRef(spec.Get(), 2));
  long count = CoerceToInt(countRef);
  if (count < 0) return kMarshalErrNotAggregate;
  pass.position = Align(pass.position, Alignment(element.Get(), pass.wordScalars));
  if (IsString(value.Get())) return MarshalStringInLine(value.Get(), CodeOf(element.Get()), count, pass);
  for (long k = 0; k < count; ++k) {
    RefVar item(ElementOrZero(value, k, element.Get()));
    if (long error = MarshalOne(item, element, pass)) return error;
  }
  return 0;
}

long MarshalOne(const RefVar& value, const RefVar& spec, Pass& pass) {
  if (IsArray(spec.Get())) {
    if (AggregateCode(spec.Get()) != kMarshalCStringPointer) return MarshalAggregate(value, spec, pass);
    // [14, encoding]: a pointer to the string in that encoding.
    if (Length(spec.Get()) < 2) return kMarshalErrNotAggregate;
    RefVar encoding(GetArraySlotRef(spec.Get(), 1));
    long code = CoerceToInt(encoding);
    if (code < 0) return kMarshalErrNotAggregate;
    if (!IsString(value.Get())) return kMarshalErrNoWord;
    MarshalStringByPointer(value.Get(), static_cast<unsigned long>(code), pass);
    return 0;
  }
  uint32_t word = 0;
  switch (TranslateTypeMarshalingSymbol(spec.Get())) {
    case 1:
    case 2:
    case 7:
    case 8:
    case 9:
      if (long error = RefToULong(value, &word)) return error;
      Store(pass, word, 4);
      return 0;
    case 3:
    case 15:
      if (long error = RefToULong(value, &word)) return error;
      Store(pass, word, 2);
      return 0;
    case 4:
    case 5:
      if (long error = RefToULong(value, &word)) return error;
      Store(pass, word, 1);
      return 0;
    case 6:
      if (long error = RefToULong(value, &word)) return error;
      Store(pass, static_cast<uint32_t>(word * 4), 4);
      return 0;
    case 13: {
      if (!ISCHAR(value.Get())) {
        if (long error = RefToULong(value, &word)) return error;
        Store(pass, word, 1);
        return 0;
      }
      const UniChar character[2] = {static_cast<UniChar>(RCHAR(value.Get())), 0};
      if (character[0] == 0) {
        Store(pass, 0, 2);
        return 0;
      }
      uint8_t bytes[4] = {};
      ConvertFromUnicode(character, bytes, pass.encoding, 1);
      Store(pass, bytes[0], 1);
      return 0;
    }
    case 14:
    case 16:
      // A string by pointer (code 16 keeps its characters as they are); any other value is the
      // pointer's own word.
      if (IsString(value.Get())) {
        MarshalStringByPointer(value.Get(),
                               TranslateTypeMarshalingSymbol(spec.Get()) == 14 ? pass.encoding : 0, pass);
        return 0;
      }
      if (long error = RefToULong(value, &word)) return error;
      Store(pass, word, 4);
      return 0;
    case 17:
      // The value stays where it is while the caller uses the buffer.
      if (pass.locks != nullptr) pass.locks->Lock(value);
      Store(pass, DoubleBits(CoerceToDouble(value)), 8);
      return 0;
    case 18:
      Store(pass, DoubleBits(CoerceToDouble(value)), 8);
      return 0;
    default:
      return kMarshalErrUnknownType;
  }
}

long DoMarshal(const RefVar& values, const RefVar& specs, Pass& pass) {
  long code = AggregateCode(specs.Get());
  if (code == kMarshalStructure || code == kMarshalArray) return MarshalAggregate(values, specs, pass);
  if (!IsArray(specs.Get())) return kMarshalErrNotAggregate;
  long count = Length(specs.Get());
  for (long k = 0; k < count; ++k) {
    RefVar spec(GetArraySlotRef(specs.Get(), k));
    RefVar value(ElementOrZero(values, k, spec.Get()));
    if (long error = MarshalOne(value, spec, pass)) return error;
  }
  return 0;
}

// The handheld's byte order while a device result is read.
bool sDeviceOrder = false;

// Reads n bytes at the cursor (aligned to align first) in the current order; false past the end.
bool Fetch(const uint8_t** cursor, const uint8_t* end, const uint8_t* start, long n, long align,
           uint64_t* out) {
  long position = Align(*cursor - start, align);
  if (position + n > end - start) return false;
  const uint8_t* bytes = start + position;
  uint64_t value = 0;
  for (long k = 0; k < n; ++k) {
    long index = sDeviceOrder ? k : n - 1 - k;
    value = (value << 8) | bytes[index];
  }
  *cursor = bytes + n;
  *out = value;
  return true;
}

// The buffer's start, to which alignment is relative, and the encoding of 8-bit characters, for the
// unmarshalling now running.
const uint8_t* sStart = nullptr;
unsigned long sEncoding = 0;

// A byte of the call's encoding as a character.
UniChar Widened(uint8_t byte) {
  const uint8_t bytes[2] = {byte, 0};
  UniChar characters[2] = {0, 0};
  ConvertToUnicode(bytes, characters, sEncoding, 1);
  return characters[0];
}

// Moves the cursor to the position rounded up to 4, no further than the end.
void PadTo4(const uint8_t** cursor, const uint8_t* end) {
  long padded = Align(*cursor - sStart, 4);
  *cursor = sStart + (padded < end - sStart ? padded : end - sStart);
}

// A string held in line: element code 15 (characters, in the current byte order) or 13 (bytes of the
// call's encoding). With count 0 it ends at its terminator, the cursor moving past it and on to a
// multiple of 4; with a count it takes that many elements, the text ending at the first 0.
Ref StringAt(const uint8_t** cursor, const uint8_t* end, long code, long count, long* error) {
  long width = code == 15 ? 2 : 1;
  std::vector<UniChar> characters;
  const uint8_t* at = *cursor;
  bool ended = false;
  for (long k = 0; count == 0 || k < count; ++k) {
    uint64_t unit = 0;
    if (!Fetch(&at, end, sStart, width, 1, &unit)) {
      *error = kMarshalErrBufferTooSmall;
      return NILREF;
    }
    if (unit == 0) ended = true;
    if (ended) {
      if (count == 0) break;
      continue;
    }
    characters.push_back(code == 15 ? static_cast<UniChar>(unit) : Widened(static_cast<uint8_t>(unit)));
  }
  *cursor = at;
  if (count == 0) PadTo4(cursor, end);
  return MakeString(characters.data(), static_cast<long>(characters.size()));
}

Ref StructAt(const uint8_t** cursor, const uint8_t* end, const RefVar& spec, long* error);
Ref ArrayAt(const uint8_t** cursor, const uint8_t* end, const RefVar& spec, long* error);

Ref Unmarshal(const uint8_t** cursor, const uint8_t* end, const RefVar& spec, bool fromWord, long* error) {
  if (IsArray(spec.Get())) {
    long code = AggregateCode(spec.Get());
    if (code == kMarshalStructure) return StructAt(cursor, end, spec, error);
    if (code == kMarshalArray) return ArrayAt(cursor, end, spec, error);
    *error = kMarshalErrUnknownType;
    return NILREF;
  }
  long code = TranslateTypeMarshalingSymbol(spec.Get());
  uint64_t value = 0;
  long width = 0;
  switch (code) {
    case 1:
    case 2:
    case 6:
    case 7:
    case 18:
      width = code == 18 ? 8 : 4;
      break;
    case 3:
      width = fromWord ? 4 : 2;
      break;
    case 4:
    case 5:
    case 13:
      width = fromWord ? 4 : 1;
      break;
    case 8:
    case 9:
    case 14:
    case 15:
    case 16:
    case 17:
      return NILREF;
    default:
      *error = kMarshalErrUnknownType;
      return NILREF;
  }
  if (!Fetch(cursor, end, sStart, width, width == 8 ? 4 : width, &value)) {
    *error = kMarshalErrBufferTooSmall;
    return NILREF;
  }
  switch (code) {
    case 1:
    case 2:
      return MAKEINT(static_cast<int32_t>(static_cast<uint32_t>(value) << 2) >> 2);
    case 3:
      return fromWord ? MAKEINT(value & 0xFFFF) : MAKEINT(static_cast<int16_t>(value));
    case 4:
      return MAKEINT(value & 0xFF);
    case 5:
      return MAKEBOOLEAN((value & 0xFF) != 0);
    case 13:
      return MAKECHAR(Widened(static_cast<uint8_t>(value)));
    case 6:
      return MAKEINT(static_cast<int32_t>(value) / 4);
    case 7: {
      char text[9];
      std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
      return MakeString(text);
    }
    default: {
      double number;
      std::memcpy(&number, &value, sizeof number);
      return MakeReal(number);
    }
  }
}

Ref StructAt(const uint8_t** cursor, const uint8_t* end, const RefVar& spec, long* error) {
  long fields = Length(spec.Get()) - 1;
  RefVar result(MakeArray(fields > 0 ? fields : 0));
  long position = Align(*cursor - sStart, 4);
  if (position > end - sStart) {
    *error = kMarshalErrBufferTooSmall;
    return result.Get();
  }
  *cursor = sStart + position;
  for (long k = 0; k < fields; ++k) {
    RefVar field(GetArraySlotRef(spec.Get(), k + 1));
    Ref value = Unmarshal(cursor, end, field, false, error);
    Slots(result.Get())[k] = value;
    if (*error != 0) return result.Get();
  }
  // The padding that marshalling put after the last field, as far as the buffer holds it: a field
  // after a nested structure starts past it.
  PadTo4(cursor, end);
  return result.Get();
}

Ref ArrayAt(const uint8_t** cursor, const uint8_t* end, const RefVar& spec, long* error) {
  if (Length(spec.Get()) < 3) {
    *error = kMarshalErrNotAggregate;
    return NILREF;
  }
  RefVar element(GetArraySlotRef(spec.Get(), 1));
  RefVar countRef(GetArraySlotRef(spec.Get(), 2));
  long count = CoerceToInt(countRef);
  long code = CodeOf(element.Get());
  if (count < 0) {
    *error = kMarshalErrNotAggregate;
    return NILREF;
  }
  // Aligned as marshalling aligned it, strings included.
  long position = Align(*cursor - sStart, Alignment(element.Get()));
  if (position > end - sStart) {
    *error = kMarshalErrBufferTooSmall;
    return NILREF;
  }
  *cursor = sStart + position;
  if (code == 13 || code == 15) return StringAt(cursor, end, code, count, error);
  RefVar result(MakeArray(count));
  for (long k = 0; k < count; ++k) {
    Ref value = Unmarshal(cursor, end, element, false, error);
    Slots(result.Get())[k] = value;
    if (*error != 0) break;
  }
  return result.Get();
}

// Runs an unmarshalling with the buffer's start (to which alignment is relative) at the cursor, unless
// an outer one already set it; the start is restored also when an exception passes.
template <typename Body>
Ref WithStart(const uint8_t* cursor, unsigned long encoding, long* error, Body&& body) {
  *error = 0;
  const uint8_t* previousStart = sStart;
  unsigned long previousEncoding = sEncoding;
  if (sStart == nullptr) sStart = cursor;
  sEncoding = encoding;
  RefVar result;
  TExceptionHandler handler;
  if (handler.Run([&] { result = body(); })) {
    sStart = previousStart;
    sEncoding = previousEncoding;
    handler.PassOn();
  }
  sStart = previousStart;
  sEncoding = previousEncoding;
  return result.Get();
}

}  // namespace

long TranslateTypeMarshalingSymbol(Ref spec) {
  if (ISINT(spec)) return static_cast<long>(RINT(spec));
  if (!IsSymbol(spec) || !IsFrame(Rmarshaltypes)) return 0;
  Ref code = GetFrameSlotRef(Rmarshaltypes, spec);
  return ISINT(code) ? static_cast<long>(RINT(code)) : 0;
}

long RefToULong(const RefVar& value, uint32_t* out) {
  Ref r = value.Get();
  uint32_t word = 0;
  if (ISINT(r)) {
    word = static_cast<uint32_t>(RINT(r));
  } else if (ISCHAR(r)) {
    word = RCHAR(r);
  } else if (ISNIL(r)) {
    word = 0;
  } else if ((r & kImmediateSubtagMask) == (TRUEREF & kImmediateSubtagMask)) {
    word = 1;
  } else if (IsArray(r)) {
    long count = Length(r);
    auto element = [&](long k) {
      RefVar slot(GetArraySlotRef(r, k));
      return static_cast<uint32_t>(CoerceToInt(slot));
    };
    if (count == 4) {
      word = (element(0) << 24) | ((element(1) & 255) << 16) | ((element(2) & 255) << 8) | (element(3) & 255);
    } else if (count == 2) {
      word = (element(0) << 16) | (element(1) & 0xFFFF);
    } else {
      return kMarshalErrNoWord;
    }
  } else if (IsString(r)) {
    long count = Length(r) / static_cast<long>(sizeof(UniChar));
    const auto* characters = reinterpret_cast<const UniChar*>(BinaryData(r));
    for (long k = 0; k < count && characters[k] != 0; ++k) {
      unsigned digit = characters[k] & 0xFF;
      if (digit >= '0' && digit <= '9') {
        digit -= '0';
      } else if ((digit | 0x20) >= 'a' && (digit | 0x20) <= 'f') {
        digit = (digit | 0x20) - 'a' + 10;
      } else {
        return kMarshalErrNoWord;
      }
      word = (word << 4) | digit;
    }
  } else if (IsBinary(r)) {
    // A data address: only its low 32 bits fit the word.
    word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(BinaryData(r)));
  } else {
    return kMarshalErrNoWord;
  }
  if (out != nullptr) *out = word;
  return 0;
}

void AlignBuffer(uint8_t** cursor, long* size, long n) {
  if (cursor != nullptr && *cursor != nullptr)
    *cursor = reinterpret_cast<uint8_t*>(Align(static_cast<long>(reinterpret_cast<uintptr_t>(*cursor)), n));
  if (size != nullptr) *size = Align(*size, n);
}

void AlignForType(uint8_t** cursor, long* size, Ref spec) {
  AlignBuffer(cursor, size, Alignment(spec));
}

void StuffScalar(uint32_t value, uint8_t** cursor, long* size, long n) {
  if (n != 1 && n != 2 && n != 4) {
    if (size != nullptr) *size += n;
    if (cursor != nullptr && *cursor != nullptr) *cursor += n;
    return;
  }
  AlignBuffer(cursor, size, n);
  if (cursor != nullptr && *cursor != nullptr) {
    for (long k = 0; k < n; ++k)
      (*cursor)[k] = static_cast<uint8_t>(value >> (8 * (n - 1 - k)));
    *cursor += n;
  }
  if (size != nullptr) *size += n;
}

void StuffDouble(double value, uint8_t** cursor, long* size) {
  AlignBuffer(cursor, size, 4);
  uint64_t bits = DoubleBits(value);
  if (cursor != nullptr && *cursor != nullptr) {
    for (long k = 0; k < 8; ++k)
      (*cursor)[k] = static_cast<uint8_t>(bits >> (8 * (7 - k)));
    *cursor += 8;
  }
  if (size != nullptr) *size += 8;
}

namespace {

// A sizing pass: the fixed part's size and the variable part's.
long Sized(const RefVar& values, const RefVar& specs, unsigned long encoding, const SMarshalOptions& options,
           long* fixedSize, long* varSize) {
  Pass pass{nullptr, 0, 0, encoding, 0, options.wordScalars, options.locks};
  long error = DoMarshal(values, specs, pass);
  *fixedSize = pass.position;
  *varSize = pass.varPosition;
  return error;
}

}  // namespace

TMarshalLocks::~TMarshalLocks() {
  UnlockAll();
}

void TMarshalLocks::Lock(const RefVar& object) {
  Ref value = object.Get();
  if (!ISPTR(value)) return;
  ObjHeader* header = ObjectPtr(value);
  // Read-only objects never move and are never locked; an object locked already stays as it is.
  if (header->Is(kObjReadOnly) || header->LockCount() != 0) return;
  // Held before it is locked (taking the handle may collect), and recorded once locked.
  fLocked.reserve(fLocked.size() + 1);
  auto held = std::make_unique<RefStruct>(value);
  LockRef(held->Get());
  fLocked.push_back(std::move(held));
}

void TMarshalLocks::UnlockAll() {
  for (const std::unique_ptr<RefStruct>& object : fLocked)
    UnlockRef(object->Get());
  fLocked.clear();
}

long TMarshalLocks::Count() const {
  return static_cast<long>(fLocked.size());
}

Ref TMarshalLocks::At(long k) const {
  return fLocked[static_cast<size_t>(k)]->Get();
}

long MarshalArgumentSize(const RefVar& values, const RefVar& specs, long* size, unsigned long encoding) {
  return MarshalArgumentSize(values, specs, size, encoding, SMarshalOptions{});
}

long MarshalArgumentSize(const RefVar& values, const RefVar& specs, long* size, unsigned long encoding,
                         const SMarshalOptions& options) {
  long fixedSize = 0, varSize = 0;
  long error = Sized(values, specs, encoding, options, &fixedSize, &varSize);
  *size = fixedSize + varSize;
  return error;
}

long MarshalArguments(const RefVar& values, const RefVar& specs, void* buffer, long bufferSize,
                      unsigned long encoding, uint32_t base) {
  return MarshalArguments(values, specs, buffer, bufferSize, encoding, SMarshalOptions{base});
}

long MarshalArguments(const RefVar& values, const RefVar& specs, void* buffer, long bufferSize,
                      unsigned long encoding, const SMarshalOptions& options) {
  long fixedSize = 0, varSize = 0;
  if (long error = Sized(values, specs, encoding, options, &fixedSize, &varSize)) return error;
  if (fixedSize + varSize > bufferSize) return kMarshalErrBufferTooSmall;
  std::memset(buffer, 0, static_cast<size_t>(bufferSize));
  Pass pass{static_cast<uint8_t*>(buffer),
            0,
            fixedSize,
            encoding,
            options.base,
            options.wordScalars,
            options.locks};
  return DoMarshal(values, specs, pass);
}

long MarshalArguments(const RefVar& values, const RefVar& specs, void** bufferOut, unsigned long encoding,
                      uint32_t base) {
  return MarshalArguments(values, specs, bufferOut, encoding, SMarshalOptions{base});
}

long MarshalArguments(const RefVar& values, const RefVar& specs, void** bufferOut, unsigned long encoding,
                      const SMarshalOptions& options) {
  *bufferOut = nullptr;
  long size = 0;
  if (long error = MarshalArgumentSize(values, specs, &size, encoding, options)) return error;
  void* buffer = std::calloc(static_cast<size_t>(size > 0 ? size : 1), 1);
  if (buffer == nullptr) OutOfMemory();
  long error = 0;
  TExceptionHandler handler;
  if (handler.Run([&] { error = MarshalArguments(values, specs, buffer, size, encoding, options); })) {
    std::free(buffer);
    handler.PassOn();
  }
  if (error != 0) {
    std::free(buffer);
    return error;
  }
  *bufferOut = buffer;
  return 0;
}

long AggregateSize(const RefVar& spec, long* size) {
  long code = AggregateCode(spec.Get());
  if (code != kMarshalStructure && code != kMarshalArray) return 0;
  // The encoding changes what characters become, never how many bytes the fixed part takes.
  constexpr unsigned long kSizingEncoding = 2;
  Pass pass{nullptr, 0, 0, kSizingEncoding, 0, false, nullptr};
  RefVar nothing;
  if (long error = MarshalAggregate(nothing, spec, pass)) return error;
  *size += pass.position;
  return 0;
}

Ref UnmarshalValue(const uint8_t** cursor, const uint8_t* end, const RefVar& spec, bool fromWord, long* error,
                   unsigned long encoding) {
  return WithStart(*cursor, encoding, error, [&] { return Unmarshal(cursor, end, spec, fromWord, error); });
}

Ref UnmarshalStruct(const uint8_t** cursor, const uint8_t* end, const RefVar& spec, long* error,
                    unsigned long encoding) {
  return WithStart(*cursor, encoding, error, [&] { return StructAt(cursor, end, spec, error); });
}

Ref UnmarshalArray(const uint8_t** cursor, const uint8_t* end, const RefVar& spec, long* error,
                   unsigned long encoding) {
  return WithStart(*cursor, encoding, error, [&] { return ArrayAt(cursor, end, spec, error); });
}

bool SetMarshalDeviceOrder(bool deviceOrder) {
  bool previous = sDeviceOrder;
  sDeviceOrder = deviceOrder;
  return previous;
}

Ref ConstructReturnValue(uint64_t value, const RefVar& spec, long* error, unsigned long encoding) {
  uint8_t bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  const uint8_t* cursor = bytes;
  // A word of its own: alignment counts from its first byte, whatever unmarshalling runs around it.
  const uint8_t* previousStart = sStart;
  sStart = nullptr;
  Ref result = NILREF;
  TExceptionHandler handler;
  if (handler.Run(
          [&] { result = UnmarshalValue(&cursor, bytes + sizeof bytes, spec, true, error, encoding); })) {
    sStart = previousStart;
    handler.PassOn();
  }
  sStart = previousStart;
  return result;
}

Ref ConstructReturnValueFromDevice(uint64_t value, const RefVar& spec, long* error, unsigned long encoding) {
  bool previous = sDeviceOrder;
  sDeviceOrder = true;
  RefVar result;
  TExceptionHandler handler;
  if (handler.Run([&] { result = ConstructReturnValue(value, spec, error, encoding); })) {
    sDeviceOrder = previous;
    handler.PassOn();
  }
  sDeviceOrder = previous;
  return result.Get();
}
