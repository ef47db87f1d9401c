// Entry keys: encoding script values into index keys and decoding stored keys. Every length read from
// a stored key is checked against the bytes it may use before a byte is read.
#include "soups/EntryKeys.h"

#include <cstring>

#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/Objects.h"
#include "objects/Paths.h"
#include "objects/RichStrings.h"
#include "soups/SoupErrors.h"
#include "soups/SoupSlots.h"
#include "stores/Store.h"

namespace {

// Translates between script values and the key bytes an index stores, guided by the index's type
// symbol or array of symbols. On the way in, GetEntrySKey fetches the value with GetEntryKey and
// passes it to KeyToSKey, which hands array types to MultiKeyToSKey, and that calls KeyToSKey
// again for each slot present. On the way out, SKeyToKey walks the same layout with DecodeSingle.
// Encoder and decoder must agree on headers, padding and missing-slot bits, so a change to one
// needs the same change in the other and affects keys already stored.
constexpr long kMaxKeyCharacters = 39;
constexpr UniChar kKeyedInkChar = 0xF702;
constexpr long kFixedIntSize = 4;
constexpr long kFixedRealSize = 8;
constexpr long kFixedCharSize = 2;
// Byte 0 holds the flags and byte 1 the data length, which does not count these two bytes.
constexpr long kHeaderSize = 2;

// Only an array whose class is exactly `Array` names several slots. An array of any other class is
// treated as one path.
bool IsMultiSlotPath(Ref path) {
  if (!IsArray(path)) return false;
  RefVar held(path);
  RefVar cls(ClassOf(held));
  return EQRef(cls.Get(), RSSYMarray);
}

// The string's characters before its first 0, at most 39, big-endian into the key; ink characters
// become 0xF702 when rich.
void StringToSKey(const RefVar& string, SKey* skey, bool rich) {
  long available = Length(string) / static_cast<long>(sizeof(UniChar));
  const UniChar* text = reinterpret_cast<const UniChar*>(BinaryData(string.Get()));
  long count = 0;
  // The bounds are tested before the character is read, so a string without a closing 0 is not
  // overrun. "abc" stored in 8 bytes gives 4 available characters, a count of 3 and a length byte
  // of 6.
  while (count < available && count < kMaxKeyCharacters && text[count] != 0)
    ++count;
  uint8_t* out = skey->bytes + kHeaderSize;
  for (long k = 0; k < count; ++k) {
    UniChar c = text[k];
    if (rich && c == kRichInkChar) c = kKeyedInkChar;
    out[2 * k] = static_cast<uint8_t>(c >> 8);
    out[2 * k + 1] = static_cast<uint8_t>(c);
  }
  skey->bytes[1] = static_cast<uint8_t>(2 * count);
}

bool IsRichStringValue(const RefVar& string) {
  TRichString rich(string);
  return rich.Format() != kPlainStringFormat;
}

[[noreturn]] void ThrowMalformedKey() {
  ThrowOSErr(kSoupErrBadIndexDesc);
}

// Decodes one single-type key whose bytes lie in key[0, limit); answers its length in bytes.
Ref DecodeSingle(const uint8_t* key, long limit, long kind, long* used) {
  // Counts are measured from the start of the key, so they include any header.
  auto need = [&](long count) {
    if (count > limit) ThrowMalformedKey();
  };
  switch (kind) {
    case kStringKey: {
      // Two checks are needed: this one covers reading the length byte, the next covers the data
      // which that byte announces.
      need(kHeaderSize);
      long n = key[1];
      need(kHeaderSize + n);
      // An odd length drops its last byte from the text, yet that byte still counts as used.
      long count = n / 2;
      UniChar text[SKey::kMaxLength / 2 + 1];
      for (long k = 0; k < count; ++k)
        text[k] = static_cast<UniChar>((key[kHeaderSize + 2 * k] << 8) | key[kHeaderSize + 2 * k + 1]);
      *used = kHeaderSize + n;
      return MakeString(text, count);
    }
    case kLongKey: {
      need(kFixedIntSize);
      // The bytes are copied into a key of their own because the conversion works on an SKey,
      // while `key` may point into the middle of a multi-slot key.
      SKey fixed;
      std::memcpy(fixed.bytes, key, kFixedIntSize);
      *used = kFixedIntSize;
      return MAKEINT(static_cast<long>(fixed));
    }
    case kDoubleKey: {
      need(kFixedRealSize);
      SKey fixed;
      std::memcpy(fixed.bytes, key, kFixedRealSize);
      *used = kFixedRealSize;
      return MakeReal(static_cast<double>(fixed));
    }
    case kCharKey: {
      need(kFixedCharSize);
      *used = kFixedCharSize;
      return MAKECHAR(static_cast<uint16_t>((key[0] << 8) | key[1]));
    }
    case kAsciiKey: {
      need(kHeaderSize);
      long n = key[1];
      need(kHeaderSize + n);
      // The stored name has no terminator, so there is one extra byte for the 0 added below.
      char name[SKey::kMaxLength + 1];
      std::memcpy(name, key + kHeaderSize, static_cast<size_t>(n));
      name[n] = 0;
      *used = kHeaderSize + n;
      return Intern(name);
    }
    default:
      ThrowOSErr(kSoupErrUnknownKeyType);
  }
}

}  // namespace

long KeyKindOfType(Ref type) {
  if (!IsSymbol(type)) return -1;
  if (EQRef(type, RSSYMstring)) return kStringKey;
  if (EQRef(type, RSSYMint)) return kLongKey;
  if (EQRef(type, RSSYMchar)) return kCharKey;
  if (EQRef(type, RSSYMreal)) return kDoubleKey;
  if (EQRef(type, RSSYMsymbol)) return kAsciiKey;
  return -1;
}

Ref GetEntryKey(const RefVar& entry, const RefVar& path) {
  Ref value = NILREF;
  if (!IsMultiSlotPath(path.Get())) {
    FramePathIfPresent(entry, path, &value);
    return value;
  }
  long count = Length(path);
  RefVar keys(MakeArrayOfClassArray(count));
  bool any = false;
  for (long k = 0; k < count; ++k) {
    RefVar element(GetArraySlotRef(path.Get(), k));
    FramePathIfPresent(entry, element, &value);
    if (NOTNIL(value)) any = true;
    SetArraySlotRef(keys.Get(), k, value);
  }
  // NIL tells GetEntrySKey that the entry has no key at all. When only some values are NIL they
  // stay in the array, and MultiKeyToSKey flags those slots as missing.
  return any ? keys.Get() : NILREF;
}

bool GetEntrySKey(const RefVar& entry, const RefVar& description, SKey* skey, bool* truncatable) {
  RefVar path(GetSlot(description, RSSYMpath));
  RefVar key(GetEntryKey(entry, path));
  // Neither the key nor `truncatable` has been written at this point, so after false the caller
  // must not read them.
  if (ISNIL(key.Get())) return false;
  RefVar type(GetSlot(description, RSSYMtype));
  KeyToSKey(key, type, skey, nullptr, truncatable);
  return true;
}

void KeyToSKey(const RefVar& key, const RefVar& type, SKey* skey, short* size, bool* truncatable) {
  if (IsArray(type)) {
    MultiKeyToSKey(key, type, skey);
    if (size != nullptr) *size = static_cast<short>(kHeaderSize + skey->Length());
    // Says that a key of this type may be cut, not that this one was.
    if (truncatable != nullptr) *truncatable = true;
    return;
  }
  long kind = KeyKindOfType(type.Get());
  // An integer is an instance of `int`, so an integer index's integer key skips the class test.
  bool integerForInt = kind == kLongKey && ISINT(key.Get());
  // An immediate skips the class test for a real index and is left to CoerceToDouble, so an
  // integer is not refused for its class.
  bool immediateForReal = !ISREALPTR(key.Get()) && kind == kDoubleKey;
  if (!integerForInt && !immediateForReal && !IsInstance(key, type)) ThrowOSErr(kSoupErrKeyClass);
  long bytes = 0;
  bool cut = false;
  switch (kind) {
    case kStringKey:
      if (IsLargeBinary(key)) ThrowOSErr(kSoupErrLargeBinaryKey);
      StringToSKey(key, skey, IsRichStringValue(key));
      bytes = kHeaderSize + skey->Length();
      // Set for short strings as well, since it describes the type. Strings that agree in their
      // first 39 characters get the same key.
      cut = true;
      break;
    case kLongKey:
      if (!ISINT(key.Get())) _RINTError(key.Get());
      *skey = static_cast<long>(RINT(key.Get()));
      bytes = kFixedIntSize;
      break;
    case kDoubleKey:
      *skey = CoerceToDouble(key);
      bytes = kFixedRealSize;
      break;
    case kCharKey:
      if (!ISCHAR(key.Get())) _RCHARError(key.Get());
      *skey = static_cast<unsigned short>(RCHAR(key.Get()));
      bytes = kFixedCharSize;
      break;
    case kAsciiKey: {
      const char* name = SymbolName(key.Get());
      long n = static_cast<long>(std::strlen(name));
      // Longer names are cut, so two symbols that agree in their first kMaxLength bytes share a
      // key.
      skey->Set(n < SKey::kMaxLength ? n : SKey::kMaxLength, name);
      bytes = kHeaderSize + skey->Length();
      cut = true;
      break;
    }
    default:
      ThrowOSErr(kSoupErrUnknownKeyType);
  }
  if (size != nullptr) *size = static_cast<short>(bytes);
  if (truncatable != nullptr) *truncatable = cut;
}

void MultiKeyToSKey(const RefVar& key, const RefVar& types, SKey* skey) {
  skey->SetFlags(0);
  bool isArray = IsArray(key);
  // A key that is not an array counts as the value of slot 0 alone.
  long count = isArray ? Length(key) : 1;
  long used = 0;
  for (long k = 0; k < count && k < kMaxSubKeys; ++k) {
    RefVar value(isArray ? GetArraySlotRef(key.Get(), k) : key.Get());
    if (ISNIL(value.Get())) {
      // A missing slot leaves only its flag bit and takes no bytes, so the decoder has to skip it
      // by that bit.
      skey->SetMissingKey(static_cast<int>(k));
      continue;
    }
    RefVar type(GetArraySlotRef(types.Get(), k));
    SKey scratch;
    short size = 0;
    bool truncatable = false;
    KeyToSKey(value, type, &scratch, &size, &truncatable);
    long s = size;
    // Rounds up to an even length: the symbol `abc` takes 2 + 3 = 5 bytes and is padded to 6.
    long padded = (s + 1) & ~1L;
    // Both numbers are even, so this is true from 80 on, and a total of exactly 78 still fits.
    if (padded + used >= SKey::kMaxLength + 1) {
      // A sub-key that cannot be cut, or fewer than 3 bytes of room for a header and some data,
      // ends the whole key. Later slots are then neither stored nor flagged.
      if (!truncatable || SKey::kMaxLength - used < 3) break;
      s = padded = SKey::kMaxLength - used;
      // The length byte must match the cut. With 40 bytes used, a full 80-byte string key is cut
      // to 38 bytes and its length becomes 36, or 18 characters.
      scratch.bytes[1] = static_cast<uint8_t>(SKey::kMaxLength - kHeaderSize - used);
    }
    std::memcpy(skey->bytes + kHeaderSize + used, scratch.bytes, static_cast<size_t>(s));
    // The padding byte is set to 0 so that equal values give equal bytes.
    if (padded != s) skey->bytes[kHeaderSize + used + s] = 0;
    used += padded;
  }
  skey->bytes[1] = static_cast<uint8_t>(used);
}

void RichStringToSKey(const RefVar& richString, SKey* skey) {
  StringToSKey(richString, skey, true);
}

Ref SKeyToKey(const SKey& skey, const RefVar& type, short* length) {
  if (!IsArray(type)) {
    long kind = KeyKindOfType(type.Get());
    if (kind < 0) ThrowOSErr(kSoupErrUnknownKeyType);
    long used = 0;
    // A fixed-form key carries no length, so the limit is the size of the whole key.
    Ref value = DecodeSingle(skey.bytes, static_cast<long>(SKey::kSize), kind, &used);
    if (length != nullptr) *length = static_cast<short>(used);
    return value;
  }
  long count = Length(type);
  RefVar keys(MakeArrayOfClassArray(count));
  long total = skey.Length();
  // A length byte can hold up to 255, so it is checked before it sets the end of the walk.
  if (total > SKey::kMaxLength) ThrowMalformedKey();
  long end = kHeaderSize + total;
  long position = kHeaderSize;
  // A key that ended early runs out of bytes before it runs out of types, and the remaining slots
  // stay as the new array had them.
  for (long k = 0; k < count && position < end; ++k) {
    // With only bit 1 set, the bytes after slot 0 belong to slot 2. Slots past kMaxSubKeys have no
    // bit to test.
    if (k < kMaxSubKeys && (skey.Flags() & (1u << k)) != 0) continue;
    long kind = KeyKindOfType(GetArraySlotRef(type.Get(), k));
    if (kind < 0) ThrowOSErr(kSoupErrUnknownKeyType);
    long used = 0;
    // The limit is what remains of this key, so a sub-key cannot claim bytes beyond the stored
    // total.
    Ref value = DecodeSingle(skey.bytes + position, end - position, kind, &used);
    SetArraySlotRef(keys.Get(), k, value);
    // Steps over the padding as the encoder laid it out: 5 bytes used move the position by 6.
    position += (used + 1) & ~1L;
  }
  return keys.Get();
}
