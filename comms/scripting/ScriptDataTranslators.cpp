/*
 * Script values become outgoing bytes and received bytes become script values, with a data form
 * choosing the conversion. Going out, Translate works in two passes: it measures the values,
 * allocates one cleared block for the prefix and the total, then writes the values one after
 * another. Coming in, a single value is built from the whole byte range. Inside, failures travel
 * as error codes; both Translate methods turn a code into a translator exception, and the outgoing
 * one frees its block first.
 */
#include "comms/scripting/ScriptDataTranslators.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/BigEndian.h"
#include "base/CharEncoding.h"
#include "base/Exceptions.h"
#include "base/Memory.h"
#include "interpreter/Marshalling.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"

constinit const TClassInfo PScriptDataOut::kClassInfo =
    MakeClassInfo<PScriptDataOut>("PScriptDataOut", "PFrameSink", kNoCapabilities, kClassVersion1);
constinit const TClassInfo PScriptDataIn::kClassInfo =
    MakeClassInfo<PScriptDataIn>("PScriptDataIn", "PFrameSource", kNoCapabilities, kClassVersion1);

namespace script_data_translators {

// The characters of a string before its terminator (or before the end of its data, should it lack one).
long StringCharacterCount(const RefVar& string) {
  // Length counts bytes, so it is divided down to whole characters. A string holding the five
  // characters "abc", zero and "d" counts 3, because the scan stops at the zero.
  long units = Length(string) / static_cast<long>(sizeof(UniChar));
  const auto* characters = reinterpret_cast<const UniChar*>(BinaryData(string.Get()));
  long count = 0;
  while (count < units && characters[count] != 0)
    ++count;
  return count;
}

// The template's `arglist` and `typelist` by inherited lookup; false unless both are arrays.
bool TemplateParts(const RefVar& value, RefVar& arglist, RefVar& typelist) {
  if (!IsFrame(value)) return false;
  RefVar argName(Intern("arglist"));
  RefVar typeName(Intern("typelist"));
  // The lookup's found flag is not consulted. The array tests below decide, so a slot holding
  // anything but an array makes the template unusable.
  long found = 0;
  arglist = XGetVariable(value, argName, &found, false);
  typelist = XGetVariable(value, typeName, &found, false);
  return IsArray(arglist) && IsArray(typelist);
}

}  // namespace script_data_translators

using namespace script_data_translators;

// The tests here run in the same order and on the same forms and types as those in ParseOutput. A
// form or type added to one must be added to the other, or the space reserved and the bytes
// written disagree.
long PScriptDataOut::ParseOutputLength(const RefVar& value, long form, long encoding, long* length) {
  *length = 0;
  Ref v = value.Get();
  if (form == kFormTemplate) {
    RefVar arglist, typelist;
    if (!TemplateParts(value, arglist, typelist)) return kSCErrBadTemplate;
    long size = 0;
    long error = MarshalArgumentSize(arglist, typelist, &size, static_cast<unsigned long>(encoding));
    if (error != 0) return error;
    *length = size;
  } else if (form == kFormNumber) {
    // The number form takes integers alone. Under the default form an integer falls through to the
    // one-byte case further down instead.
    if (!ISINT(v)) return kSCErrBadForm;
    *length = 4;
  } else if ((form == kFormDefault || form == kFormString) && IsString(v)) {
    *length = StringCharacterCount(value);
  } else if ((form == kFormDefault || form == kFormChar) && ISCHAR(v)) {
    *length = RCHAR(v) == 0 ? 0 : 1;
  } else if ((form == kFormDefault || form == kFormBytes) && ISINT(v)) {
    *length = 1;
  } else if ((form == kFormBinary || form == kFormDefault) && IsBinary(v)) {
    *length = Length(value);
  } else {
    return kSCErrBadForm;
  }
  // A value that yields no bytes, such as an empty string or the zero character, is an error of
  // its own. Translate throws on it, so one empty element fails a whole array.
  return *length == 0 ? kSCErrNothing : 0;
}

// The length is the room at out, as measured earlier. It is read through the pointer but not
// changed here, and most branches use it to limit what they write.
long PScriptDataOut::ParseOutput(const RefVar& value, long form, long encoding, long* length,
                                 unsigned char* out) {
  Ref v = value.Get();
  auto unsignedEncoding = static_cast<unsigned long>(encoding);
  if (form == kFormTemplate) {
    RefVar arglist, typelist;
    if (!TemplateParts(value, arglist, typelist)) return kSCErrBadTemplate;
    return MarshalArguments(arglist, typelist, out, *length, unsignedEncoding);
  }
  if (form == kFormNumber) {
    // The big-endian word needs four bytes at out, so a smaller room is refused before anything is
    // written.
    if (*length < 4) return kSCErrBadForm;
    WriteBig32(out, static_cast<uint32_t>(CoerceToInt(value)));
    return 0;
  }
  if ((form == kFormDefault || form == kFormString) && IsString(v)) {
    long count = std::min(*length, StringCharacterCount(value));
    ConvertUnicodeCharacters(reinterpret_cast<const UniChar*>(BinaryData(v)), out, unsignedEncoding, count);
    return 0;
  }
  if ((form == kFormDefault || form == kFormChar) && ISCHAR(v)) {
    if (*length < 1) return 0;
    // The character is converted in small zeroed buffers, and just the first converted byte goes
    // out, which matches the length of 1 that was measured.
    UniChar character[2] = {RCHAR(v), 0};
    uint8_t converted[2] = {0, 0};
    ConvertUnicodeChar(character, converted, unsignedEncoding);
    out[0] = converted[0];
    return 0;
  }
  if ((form == kFormDefault || form == kFormBytes) && ISINT(v)) {
    // The low eight bits are kept: 300 is 0x12C and goes out as 0x2C, and -1 goes out as 0xFF.
    if (*length >= 1) out[0] = static_cast<unsigned char>(RINT(v) & 0xFF);
    return 0;
  }
  if ((form == kFormBinary || form == kFormDefault) && IsBinary(v)) {
    // The bytes go out in the device's byte order; the guard puts the heap's order back afterwards.
    TBinaryBytesAsROM deviceOrder(value);
    // The lock holds the data in place during the copy and is paired with the UnlockRef below. An
    // early return added in between would leave the object locked.
    char* data = LockedBinaryPtr(value);
    std::memcpy(out, data, static_cast<size_t>(std::min(*length, Length(value))));
    UnlockRef(value.Get());
    return 0;
  }
  return kSCErrBadForm;
}

// Measures first and writes second, so one allocation of the final size is enough and a value that
// cannot be measured is rejected before memory is taken.
intptr_t PScriptDataOut::Translate(void* parms, PipeCallBack*) {
  if (parms == nullptr) return 0;
  auto* record = static_cast<ScriptDataOutParms*>(parms);
  if (record->data.Get() == NILREF) return 0;
  if (record->prefix < 0) ThrowTranslatorError(kSCErrBadForm);
  const RefVar& data = record->data;
  bool isArray = IsArray(data);
  long count = isArray ? Length(data) : 1;
  // The measured lengths are kept for the second pass, which uses them both as the room for an
  // element and as the step to the next one.
  std::vector<long> lengths(static_cast<size_t>(count));
  long total = 0;
  for (long i = 0; i < count; ++i) {
    RefVar element(isArray ? GetArraySlotRef(data.Get(), i) : data.Get());
    long error = ParseOutputLength(element, record->form, record->encoding, &lengths[static_cast<size_t>(i)]);
    if (error != 0) ThrowTranslatorError(error);
    total += lengths[static_cast<size_t>(i)];
    // The limit is tested after each addition, so an oversized array stops here instead of running
    // the total up further.
    if (total > kMaxBinaryLength) ThrowTranslatorError(kSCErrBadForm);
  }
  // With a prefix of 24 and the strings "ab" and "cde" in a one-byte encoding, the total is 5 and
  // the block 29 bytes. The strings start at offsets 24 and 26.
  Size size = static_cast<Size>(record->prefix + total);
  Handle handle = nullptr;
  Ptr block = nullptr;
  unsigned char* out = nullptr;
  if (record->useHandle) {
    handle = NewHandleClear(size);
    if (handle == nullptr) ThrowTranslatorError(FailedMemoryError());
    // The handle stays locked while the raw pointer into it is in use, and is unlocked just before
    // it is returned.
    out = reinterpret_cast<unsigned char*>(HLock(handle));
  } else {
    block = NewPtrClear(size);
    if (block == nullptr) ThrowTranslatorError(FailedMemoryError());
    out = reinterpret_cast<unsigned char*>(block);
  }
  // The block is released when a conversion fails, so that a failed translation leaks nothing.
  long error = 0;
  TExceptionHandler handler;
  // Conversions can throw as well as return a code. Both ways out release the block: an exception
  // is passed on after that, and a code is thrown as a translator error further down.
  if (handler.Run([&] {
        unsigned char* cursor = out + record->prefix;
        for (long i = 0; i < count && error == 0; ++i) {
          RefVar element(isArray ? GetArraySlotRef(data.Get(), i) : data.Get());
          // ParseOutput gets a copy of the length, so the cursor still advances by the measured
          // value.
          long length = lengths[static_cast<size_t>(i)];
          error = ParseOutput(element, record->form, record->encoding, &length, cursor);
          cursor += lengths[static_cast<size_t>(i)];
        }
      })) {
    if (handle != nullptr) DisposHandle(handle);
    if (block != nullptr) DisposPtr(block);
    handler.PassOn();
  }
  if (error != 0) {
    if (handle != nullptr) DisposHandle(handle);
    if (block != nullptr) DisposPtr(block);
    ThrowTranslatorError(error);
  }
  if (handle != nullptr) {
    HUnlock(handle);
    return reinterpret_cast<intptr_t>(handle);
  }
  return reinterpret_cast<intptr_t>(block);
}

// No exception leaves the conversion: whatever is thrown while the value is built is turned into a
// code in the error argument, with NIL as the result.
Ref PScriptDataIn::ParseInput(long form, long encoding, long length, const unsigned char* data,
                              const RefVar& typelist, long* error) {
  *error = 0;
  RefVar result;
  if (length < 0 || (length > 0 && data == nullptr)) {
    *error = kSCErrBadForm;
    return NILREF;
  }
  auto unsignedEncoding = static_cast<unsigned long>(encoding);
  TExceptionHandler handler;
  if (handler.Run([&] {
        switch (form) {
          case kFormChar: {
            // With no bytes the buffer stays zero and the result is the zero character, not an
            // error.
            UniChar characters[3] = {0, 0, 0};
            // Two bytes at most: a double-byte encoding's character takes both.
            if (length > 0) ConvertToUnicode(data, characters, unsignedEncoding, std::min(length, 2L));
            result = MAKECHAR(characters[0]);
            break;
          }
          case kFormString: {
            // There is room for one character per byte plus a zero that ends the string for
            // MakeString. Empty input therefore gives an empty string.
            std::vector<UniChar> characters(static_cast<size_t>(length) + 1, 0);
            if (length > 0) ConvertToUnicode(data, characters.data(), unsignedEncoding, length);
            result = MakeString(characters.data());
            break;
          }
          case kFormNumber: {
            // A number is 4 bytes: fewer is no number, and is never read past.
            if (length < 4) {
              *error = kSCErrBadForm;
              break;
            }
            uint32_t word = ReadBig32(data);
            // The script integer holds 30 bits: the top two are dropped and bit 29 carries the sign.
            auto value = static_cast<int32_t>(word << 2) >> 2;
            // For example 0x3FFFFFFF shifts left to 0xFFFFFFFC and back to -1, while 0x40000005
            // loses its top bits and becomes 5.
            result = MAKEINT(value);
            break;
          }
          case kFormBytes: {
            // The result is an array of integers from 0 to 255, one per byte, and an empty array
            // when there are no bytes.
            result = MakeArray(length);
            for (long i = 0; i < length; ++i)
              SetArraySlotRef(result.Get(), i, MAKEINT(data[i]));
            break;
          }
          case kFormBinary: {
            RefVar binaryClass(Intern("binary"));
            result = ToObject(binaryClass, data, length);
            break;
          }
          case kFormTemplate: {
            const uint8_t* cursor = data;
            // The marshalling order is a setting that outlasts this call, so the previous value is
            // put back on both paths, after a normal return and before an exception is passed on.
            bool previous = SetMarshalDeviceOrder(true);
            RefVar value;
            TExceptionHandler order;
            if (order.Run([&] {
                  value = UnmarshalValue(&cursor, data + length, typelist, false, error, unsignedEncoding);
                })) {
              SetMarshalDeviceOrder(previous);
              order.PassOn();
            }
            SetMarshalDeviceOrder(previous);
            if (*error != 0) break;
            if (IsArray(value)) {
              RefVar arrayClass(Intern("Array"));
              SetClass(value, arrayClass);
            }
            // The values are returned in a frame with the same two slots that TemplateParts reads,
            // so a received template has the shape the output side accepts.
            RefVar frame(AllocateFrame());
            RefVar typeName(Intern("typelist"));
            RefVar argName(Intern("arglist"));
            SetFrameSlot(frame, typeName, typelist);
            SetFrameSlot(frame, argName, value);
            result = frame;
            break;
          }
          default:
            *error = kSCErrBadForm;
            break;
        }
      })) {
    // An exception that carries a word gives that word as the code. Other kinds, and a word of
    // zero, become kSCErrBadForm, so a failure cannot look like success.
    Exception* caught = handler.Caught();
    *error = caught != nullptr && ExceptionDataKind(caught->name) == EExceptionData::kWord
                 ? static_cast<long>(reinterpret_cast<intptr_t>(caught->data))
                 : kSCErrBadForm;
    if (*error == 0) *error = kSCErrBadForm;
  }
  if (*error != 0) return NILREF;
  // A conversion that ended without an error but built NIL is reported as nothing received, which
  // lets Translate throw instead of returning an ambiguous NIL.
  if (result.Get() == NILREF) *error = kSCErrNothing;
  return result.Get();
}

intptr_t PScriptDataIn::Translate(void* parms, PipeCallBack*) {
  if (parms == nullptr) return static_cast<intptr_t>(NILREF);
  auto* record = static_cast<ScriptDataInParms*>(parms);
  long error = 0;
  RefVar value(
      ParseInput(record->form, record->encoding, record->length, record->data, record->typelist, &error));
  // ParseInput has already reduced exceptions to a code, so whatever went wrong leaves here as a
  // translator error.
  if (error != 0) ThrowTranslatorError(error);
  return static_cast<intptr_t>(value.Get());
}
