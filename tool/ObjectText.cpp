// Object text and the stringers. Every result string is measured first and allocated once; the texts
// are then copied straight into it, with nothing allocated between the allocation and the copies (so
// the address of its data stays good).
#include "tool/ObjectText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/CharEncoding.h"
#include "base/IntegerString.h"
#include "interpreter/NumberFormatting.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/Objects.h"
#include "objects/RichStrings.h"
#include "tool/Pending.h"

namespace {

// A rich string's length word: the text's character count shifted left by 4, the low bits 1.
constexpr unsigned kRichLengthShift = 4;
constexpr uint32_t kRichLengthMark = 1;
constexpr long kRichAlignment = 4;
constexpr long kRichLengthWordBytes = 4;
// Room for the text of a number or a symbol in `StringerStringObject`.
constexpr long kStringerScratchLength = 512;

long UnitCount(Ref string) {
  return Length(string) / static_cast<long>(sizeof(UniChar));
}

// The characters of a string before its 0 unit, within its byte length.
long TextCount(Ref string) {
  long units = UnitCount(string);
  const UniChar* data = reinterpret_cast<const UniChar*>(BinaryData(string));
  long count = 0;
  while (count < units && data[count] != 0)
    ++count;
  return count;
}

// 8-bit text widened with encoding 1, at most limit characters; answers the count.
long Widen(const char* text, UniChar* out, long limit) {
  long length = static_cast<long>(std::strlen(text));
  if (length > limit) length = limit;
  ConvertToUnicode(text, out, kSystemEncoding, length);
  return length;
}

// The text of an object that has one, in scratch (at least `kObjectTextScratchLength` + 1 characters,
// or `kIntegerStringLength`), or a pointer into a string object; count receives its length. Answers
// null (count 0) for an object without a text of this kind.
const UniChar* ObjectTextOf(const RefVar& object, UniChar* scratch, long* count, bool* hasText) {
  *count = 0;
  *hasText = true;
  Ref r = object.Get();
  if (ISNIL(r)) return scratch;
  if (ISCHAR(r)) {
    scratch[0] = RCHAR(r);
    *count = 1;
    return scratch;
  }
  if (ISINT(r)) {
    IntegerString(static_cast<long>(RINT(r)), scratch);
    *count = Ustrlen(scratch);
    return scratch;
  }
  if (IsString(r)) {
    *count = TextCount(r);
    return reinterpret_cast<const UniChar*>(BinaryData(r));
  }
  if (IsReal(r)) {
    NumberString(CDouble(object), scratch, kObjectTextScratchLength, "%.15g");
    *count = Ustrlen(scratch);
    return scratch;
  }
  if (IsSymbol(r)) {
    *count = Widen(SymbolName(r), scratch, kObjectTextScratchLength);
    return scratch;
  }
  *hasText = false;
  return scratch;
}

// A new string of class `string` with room for count characters and the 0 unit.
Ref NewString(long count) {
  RefVar stringClass(RSSYMstring);
  return AllocateBinary(stringClass, (count + 1) * static_cast<long>(sizeof(UniChar)));
}

}  // namespace

unsigned long GetCStringFormat(const UniChar* units, long byteLength) {
  long count = byteLength / static_cast<long>(sizeof(UniChar));
  if (units == nullptr || count < 1) return 0;
  return units[count - 1] & kStringFormatMask;
}

unsigned long GetStringFormat(Ref string) {
  return GetCStringFormat(reinterpret_cast<const UniChar*>(BinaryData(string)), Length(string));
}

bool IsRichCString(const UniChar* units, long byteLength) {
  return GetCStringFormat(units, byteLength) != 0;
}

bool IsRichString(Ref object) {
  return IsString(object) && GetStringFormat(object) != 0;
}

bool StringObject(const RefVar& object, UniChar* buffer, long* length, long limit) {
  UniChar scratch[kObjectTextScratchLength + 1];
  long count = 0;
  bool hasText = false;
  const UniChar* text = ObjectTextOf(object, scratch, &count, &hasText);
  if (limit >= 0 && count > limit) count = limit;
  *length = count;
  if (buffer != nullptr && count != 0) {
    std::memmove(buffer, text, static_cast<size_t>(count) * sizeof(UniChar));
    buffer[count] = 0;
  }
  return hasText;
}

Ref SPrintObject(const RefVar& object) {
  long count = 0;
  StringObject(object, nullptr, &count, -1);
  RefVar result(NewString(count));
  StringObject(object, reinterpret_cast<UniChar*>(BinaryData(result)), &count, count);
  return result;
}

void StringerStringObject(const RefVar& element, UniChar* text, long* textBytes, void* ink, long* inkBytes) {
  *textBytes = 0;
  *inkBytes = 0;
  Ref r = element.Get();
  if (IsString(r)) {
    // A string without ink, the common case, is read where it lies (nothing allocates while it is
    // measured or copied): its text is every unit before the last, as its view would read it. A rich
    // string's layout is read by its view.
    const UniChar* units = reinterpret_cast<const UniChar*>(BinaryData(r));
    long byteLength = Length(r);
    if (units != nullptr && GetCStringFormat(units, byteLength) != kRichStringFormat) {
      long count = std::max(byteLength / static_cast<long>(sizeof(UniChar)) - 1, 0L);
      *textBytes = count * static_cast<long>(sizeof(UniChar));
      if (text != nullptr && count > 0) std::memcpy(text, units, static_cast<size_t>(*textBytes));
      return;
    }
    TRichString string(element);
    string.DoStringerStuff(text, textBytes, ink, inkBytes);
    return;
  }
  UniChar scratch[kStringerScratchLength];
  long count = 0;
  if (ISCHAR(r)) {
    scratch[0] = RCHAR(r);
    count = 1;
  } else if (ISINT(r)) {
    IntegerString(static_cast<long>(RINT(r)), scratch);
    count = Ustrlen(scratch);
  } else if (IsReal(r)) {
    double value = CDouble(element);
    char digits[kStringerScratchLength];
    if (value == 0.0) {
      std::strcpy(digits, "0.0");
    } else {
      std::snprintf(digits, sizeof digits, "%g", value);
    }
    count = Widen(digits, scratch, kStringerScratchLength - 1);
  } else if (IsSymbol(r)) {
    const char* name = SymbolName(r);
    long length = static_cast<long>(std::strlen(name));
    *textBytes = length * static_cast<long>(sizeof(UniChar));
    if (text != nullptr) {
      for (long k = 0; k < length; ++k)
        text[k] = ConvertToUnicode(name[k]);
    }
    return;
  } else {
    return;
  }
  *textBytes = count * static_cast<long>(sizeof(UniChar));
  if (text != nullptr) std::memcpy(text, scratch, static_cast<size_t>(*textBytes));
}

// The result's layout: the texts and a 0 unit; with ink, zero bytes to a multiple of 4, the ink data
// of all elements in order, and the length word (characters << 4 | 1) as two units, high half first.
Ref Stringer(const RefVar& array) {
  long count = Length(array);
  long textBytes = 0;
  long inkBytes = 0;
  for (long k = 0; k < count; ++k) {
    RefVar element(GetArraySlotRef(array, k));
    long elementText = 0;
    long elementInk = 0;
    StringerStringObject(element, nullptr, &elementText, nullptr, &elementInk);
    textBytes += elementText;
    inkBytes += elementInk;
  }
  long textArea = textBytes + static_cast<long>(sizeof(UniChar));
  long size = textArea;
  if (inkBytes > 0) {
    textArea = (textArea + kRichAlignment - 1) & ~(kRichAlignment - 1);
    size = textArea + inkBytes + kRichLengthWordBytes;
  }
  // Every byte is written below (the texts and ink, then zeros for the rest), so the new string is
  // not cleared first.
  RefVar stringClass(RSSYMstring);
  RefVar result(gHeap->AllocateBinaryToFill(stringClass, size));

  char* data = BinaryData(result);
  long textAt = 0;
  long inkAt = textArea;
  for (long k = 0; k < count; ++k) {
    RefVar element(GetArraySlotRef(array, k));
    long elementText = 0;
    long elementInk = 0;
    StringerStringObject(element, reinterpret_cast<UniChar*>(data + textAt), &elementText,
                         inkBytes > 0 ? data + inkAt : nullptr, &elementInk);
    textAt += elementText;
    if (inkBytes > 0) inkAt += elementInk;
  }
  // The final 0 unit, the padding before the ink and any room the second pass left unwritten.
  if (textAt < textArea) std::memset(data + textAt, 0, static_cast<size_t>(textArea - textAt));
  long inkEnd = size - kRichLengthWordBytes;
  if (inkBytes > 0 && inkAt < inkEnd) std::memset(data + inkAt, 0, static_cast<size_t>(inkEnd - inkAt));
  if (inkBytes > 0) {
    uint32_t lengthWord = static_cast<uint32_t>(textBytes / static_cast<long>(sizeof(UniChar)))
                              << kRichLengthShift |
                          kRichLengthMark;
    UniChar* word = reinterpret_cast<UniChar*>(data + size - kRichLengthWordBytes);
    word[0] = static_cast<UniChar>(lengthWord >> 16);
    word[1] = static_cast<UniChar>(lengthWord & 0xFFFF);
  }
  return result;
}

Ref FSPrintObject(const RefVar& receiver, const RefVar& object) {
  if (IsRichString(object)) {
    RefVar copy(Clone(object));
    RefVar stringClass(RSSYMstring);
    SetClass(copy, stringClass);
    return copy;
  }
  long count = 0;
  StringObject(object, nullptr, &count, kSPrintObjectLimit);
  RefVar result(NewString(count));
  StringObject(object, reinterpret_cast<UniChar*>(BinaryData(result)), &count, count);
  return result;
}

Ref FStringer(const RefVar& receiver, const RefVar& array) {
  long count = Length(array);
  long total = 0;
  for (long k = 0; k < count; ++k) {
    RefVar element(GetArraySlotRef(array, k));
    long length = 0;
    StringObject(element, nullptr, &length, -1);
    total += length;
  }
  RefVar result(NewString(total));
  // Nothing below allocates, so the result's address stays good while the texts are written.
  UniChar* text = reinterpret_cast<UniChar*>(BinaryData(result));
  long at = 0;
  for (long k = 0; k < count && at < total; ++k) {
    RefVar element(GetArraySlotRef(array, k));
    long length = 0;
    StringObject(element, text + at, &length, total - at);
    at += length;
  }
  return result;
}

Ref FFramesStringer(const RefVar& receiver, const RefVar& array) {
  return Stringer(array);
}

Ref FEvalStringer(const RefVar& receiver, const RefVar& frame, const RefVar& array) {
  RefVar copy(Clone(array));
  long count = Length(copy);
  for (long k = 0; k < count; ++k) {
    RefVar element(GetArraySlotRef(copy, k));
    if (!IsSymbol(element)) continue;
    long found = 0;
    RefVar value(GetVariable(frame, element, &found, false));
    SetArraySlotRef(copy, k, value);
  }
  return Stringer(copy);
}
