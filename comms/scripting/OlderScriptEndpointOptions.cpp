// The older script endpoint client's own option conversion: five kinds read from named slots, every
// other option from bytes in the device layout re-laid for the host, and answered options back as
// frames.
#include <cstring>
#include <new>

#include "base/BigEndian.h"
#include "base/CharEncoding.h"
#include "base/Memory.h"
#include "base/RomBugs.h"
#include "comms/HostOptionLayouts.h"
#include "comms/scripting/ModemNavigator.h"
#include "comms/scripting/OlderScriptEndpointClient.h"
#include "comms/scripting/ScriptEndpointClient.h"
#include "comms/tools/ModemOptions.h"
#include "comms/tools/OptionArray.h"
#include "comms/tools/OptionCatalogue.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

namespace older_endpoint_options {

// Data length of the service identifier as the host holds it. The device form is 8 bytes, two
// big-endian words of four, so the two layouts cannot be copied over each other.
constexpr unsigned long kOlderServiceIdOptionLength = 16;
constexpr unsigned long kOlderConnectInfoLabel = OptionLabel("ctci");
constexpr unsigned long kOlderRouteLabel = OptionLabel("rout");
// Arrays of option frames nest no deeper than this; a deeper (or circular) nesting stops the walk.
constexpr int kOlderMaxNesting = 64;

// Looks only in the frame itself, unlike the inherited lookup used for `data`. Anything that is
// not a frame reads as nil, so callers need no check of their own.
Ref OlderOwnSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  return GetFrameSlotRef(frame.Get(), Intern(name));
}

// Tells a slot that is present but nil from one that is absent, a difference the modem dialing
// flags depend on.
bool OlderHasOwnSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return false;
  RefVar symbol(Intern(name));
  return FrameHasSlotRef(frame.Get(), symbol.Get()) != 0;
}

// `data` is read with inherited lookup.
Ref OlderDataSlot(const RefVar& frame) {
  return EndpointSlot(frame, "data");
}

// Reads a word in the host's own byte order and size, and the copy makes alignment irrelevant. The
// caller must have checked the length: with 8-byte words, a read at offset 8 needs 16 bytes of
// data and one at offset 16 needs 24.
unsigned long OlderHostWord(const unsigned char* bytes) {
  unsigned long word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

bool OlderSymbolIs(const RefVar& value, const char* name) {
  return IsSymbol(value) && EQRef(value.Get(), Intern(name));
}

// Packs at most four characters into a big-endian word, stopping at the first null. "ctci" gives
// 0x63746369 and "ab" gives 0x61620000. Short labels are filled with zeros, not spaces, so "mdo"
// without its trailing space does not match the dialing label.
unsigned long OlderLabelWord(const RefVar& label) {
  long units = Length(label) / static_cast<long>(sizeof(UniChar));
  const auto* characters = reinterpret_cast<const UniChar*>(BinaryData(label.Get()));
  long count = 0;
  while (count < units && count < 4 && characters[count] != 0)
    ++count;
  unsigned char bytes[4] = {0, 0, 0, 0};
  if (count > 0) ConvertUnicodeCharacters(characters, bytes, 1, count);
  return ReadBig32(bytes);
}

// A cleared option record with room for `length` data bytes, or null.
TOption* OlderNewOptionRecord(unsigned long length) {
  void* block = NewPtrClear(static_cast<Size>(kOptionHeaderSize + length));
  if (block == nullptr) return nullptr;
  auto* option = new (block) TOption;
  // Set after the constructor has run, which could otherwise overwrite it. The data bytes behind
  // the header stay zero from the cleared allocation.
  option->fLength = length;
  return option;
}

// A copy of a catalogue option in a record of the memory manager, or null.
TOption* OlderCopyOption(const TOption& source) {
  TOption* copy = OlderNewOptionRecord(source.fLength);
  if (copy == nullptr) return nullptr;
  // Copies beyond TOption itself into the fields of the derived type, so the source's fLength must
  // not exceed the data its real type holds.
  std::memcpy(static_cast<void*>(copy), &source, kOptionHeaderSize + source.fLength);
  return copy;
}

// Records come from the memory manager, so they go back through DisposPtr and never through
// `delete`. Null is accepted.
void OlderFreeOption(TOption* option) {
  if (option != nullptr) DisposPtr(reinterpret_cast<Ptr>(option));
}

// Only bits 8 to 15 of the slot count: 0x0512 becomes 0x0500. Without an integer in the slot the
// record keeps the code it has, so callers must set their default before calling this.
void OlderApplyOpCode(const RefVar& frame, TOption* option) {
  RefVar opCode(OlderOwnSlot(frame, "opCode"));
  if (ISINT(opCode.Get())) option->SetOpCode(static_cast<unsigned long>(RINT(opCode.Get())) & 0xFF00);
}

// An integer slot of the data frame into a field, when it holds an integer.
template <typename Field>
void OlderIntegerInto(const RefVar& data, const char* name, Field* field) {
  RefVar value(OlderOwnSlot(data, name));
  if (ISINT(value.Get())) *field = static_cast<Field>(RINT(value.Get()));
}

long OlderArrayLength(const RefVar& value) {
  return Length(value);
}

// Flattens nested arrays depth first, so [a, [b, c], d] is added as a, b, c, d. An element that
// gives no option is skipped without an error. A real error ends the walk, and the options added
// before it stay in the array.
long OlderGatherOptions(const RefVar& spec, TOptionArray* array, int depth) {
  if (!IsArray(spec)) {
    TOption* option = TScriptEndpointClient::ConvertToOption(spec);
    if (option == nullptr) return 0;
    // The record is freed straight after the insert, whether that worked or not. It therefore
    // belongs to this function throughout, and the array must not go on using its address.
    long error = array->InsertOptionAt(array->GetArrayCount(), option);
    OlderFreeOption(option);
    return error;
  }
  // The outermost array has depth 0, so 64 levels are read. Anything deeper adds nothing and
  // reports no error.
  if (depth >= kOlderMaxNesting) return 0;
  long count = OlderArrayLength(spec);
  for (long i = 0; i < count; ++i) {
    RefVar element(GetArraySlotRef(spec.Get(), i));
    if (long error = OlderGatherOptions(element, array, depth + 1)) return error;
  }
  return 0;
}

Ref OlderBooleanOf(unsigned char byte) {
  return byte != 0 ? TRUEREF : NILREF;
}

}  // namespace older_endpoint_options

using namespace older_endpoint_options;

// Immediate values such as integers are ruled out before the class tests. Strings are binaries
// too, but are left out because their characters need converting, not copying.
bool TScriptEndpointClient::IsRawBinary(const RefVar& value) {
  if (ISNIL(value.Get()) || !ISREALPTR(value.Get())) return false;
  if (IsFrame(value) || IsArray(value)) return false;
  return IsBinary(value) && !IsString(value);
}

// Builds the option for an entry whose label is itself the name of a service: the label's word
// becomes the service id and the port is 0. The entry's `opCode` and `data` slots are not read.
TOption* TScriptEndpointClient::ConvertToServiceOption(unsigned long id) {
  TOption* option = OlderNewOptionRecord(kOlderServiceIdOptionLength);
  if (option == nullptr) return nullptr;
  auto* service = new (option) TCMOServiceIdentifier;
  service->SetOpCode(kOptionOpSetRequired);
  service->fServiceId = id;
  service->fPortId = 0;
  return service;
}

TOption* TScriptEndpointClient::ConvertToSerialIOParms(const RefVar& frame) {
  // The constructed record supplies the defaults. A slot that is missing or not an integer leaves
  // its default, and without a data frame the whole record goes out with them.
  TCMOSerialIOParms parms;
  OlderApplyOpCode(frame, &parms);
  RefVar data(OlderDataSlot(frame));
  if (IsFrame(data)) {
    OlderIntegerInto(data, "stopBits", &parms.fStopBits);
    OlderIntegerInto(data, "parity", &parms.fParity);
    OlderIntegerInto(data, "dataBits", &parms.fDataBits);
    OlderIntegerInto(data, "bps", &parms.fSpeed);
  }
  return OlderCopyOption(parms);
}

TOption* TScriptEndpointClient::ConvertToFlowControlParms(const RefVar& frame, bool input) {
  TCMOInputFlowControlParms inputParms;
  TCMOOutputFlowControlParms outputParms;
  // Both records are built and the reference picks one, so the code below fills either kind
  // through the shared base. The copy is still complete, as it goes by the record's fLength and
  // not by the reference's type.
  TCMOFlowControlParms& parms = input ? static_cast<TCMOFlowControlParms&>(inputParms)
                                      : static_cast<TCMOFlowControlParms&>(outputParms);
  OlderApplyOpCode(frame, &parms);
  RefVar data(OlderDataSlot(frame));
  if (IsFrame(data)) {
    OlderIntegerInto(data, "xonChar", &parms.fXonChar);
    OlderIntegerInto(data, "xoffChar", &parms.fXoffChar);
    // Unlike the two characters above, these flags are written whenever there is a data frame:
    // leaving the slot out turns the flag off, whatever the default was.
    parms.fUseSoftFlowControl = NOTNIL(OlderOwnSlot(data, "useSoftFlowControl")) ? 1 : 0;
    parms.fUseHardFlowControl = NOTNIL(OlderOwnSlot(data, "useHardFlowControl")) ? 1 : 0;
  }
  return OlderCopyOption(parms);
}

TOption* TScriptEndpointClient::ConvertToModemDialingOption(const RefVar& frame) {
  TCMOModemDialing dialing;
  // The preferences must be loaded before the frame is read, so that the script's slots override
  // them. In the other order the preferences would replace what the script asked for.
  SetDialingOptionsFromPrefs(&dialing);
  OlderApplyOpCode(frame, &dialing);
  RefVar data(OlderDataSlot(frame));
  if (IsFrame(data)) {
    struct Flag {
      const char* name;
      uint8_t* field;
    } flags[] = {{"speakerOn", &dialing.speakerOn},
                 {"detectDialTone", &dialing.detectDialTone},
                 {"detectBusy", &dialing.detectBusy},
                 {"dtmfToneDialing", &dialing.dtmfToneDialing},
                 {"manualDial", &dialing.manualDial}};
    for (const Flag& flag : flags) {
      // The handheld's own ROM set a flag for any slot present, nil too.
      if (!RomBugFixed()) {
        // With `speakerOn` present but nil, this branch sets the flag to 1 and the other sets it
        // to 0. An absent slot keeps the preference in both.
        if (OlderHasOwnSlot(data, flag.name)) *flag.field = 1;
      } else if (OlderHasOwnSlot(data, flag.name)) {
        *flag.field = NOTNIL(OlderOwnSlot(data, flag.name)) ? 1 : 0;
      }
    }
    struct Byte {
      const char* name;
      uint8_t* field;
    } bytes[] = {{"speakerVolume", &dialing.speakerVolume},
                 {"waitForCarrier", &dialing.waitForCarrier},
                 {"waitBeforeBlindDial", &dialing.waitBeforeBlindDial},
                 {"commaDelay", &dialing.commaDelay},
                 {"ringToAnswerAfter", &dialing.ringToAnswerAfter}};
    for (const Byte& byte : bytes) {
      RefVar value(OlderOwnSlot(data, byte.name));
      // Only the low 8 bits are kept, so 300 is stored as 44. A slot without an integer leaves the
      // preference.
      if (ISINT(value.Get())) *byte.field = static_cast<uint8_t>(RINT(value.Get()) & 0xFF);
    }
  }
  return OlderCopyOption(dialing);
}

// Builds the address in the device's big-endian layout and converts it for the host at the end.
// Null is returned for a missing data frame, a type that is not an integer, an address that is not
// a string, or a type other than 1 and 3.
TOption* TScriptEndpointClient::ConvertToAddressParms(const RefVar& frame) {
  RefVar data(OlderDataSlot(frame));
  if (!IsFrame(data)) return nullptr;
  RefVar type(OlderOwnSlot(data, "addressType"));
  RefVar address(OlderOwnSlot(data, "addressData"));
  if (!ISINT(type.Get()) || !IsString(address)) return nullptr;
  long kind = static_cast<long>(RINT(type.Get()));
  long units = Length(address) / static_cast<long>(sizeof(UniChar));
  const auto* characters = reinterpret_cast<const UniChar*>(BinaryData(address.Get()));
  long n = 0;
  // A string's length covers its terminating null, so the characters are counted up to the first
  // null instead.
  while (n < units && characters[n] != 0)
    ++n;
  TOption* option = nullptr;
  if (kind == 3) {
    // Two words of four bytes, the type and the character count, then one byte for each character.
    // "1234" takes 12 bytes with a count of 4.
    option = OlderNewOptionRecord(static_cast<unsigned long>(n + 8));
    if (option == nullptr) return nullptr;
    unsigned char* bytes = option->Data();
    WriteBig32(bytes, 3);
    WriteBig32(bytes + 4, static_cast<uint32_t>(n));
    if (n > 0) ConvertUnicodeCharacters(characters, bytes + 8, 1, n);
  } else if (kind == 1) {
    // Sixteen bytes of leading words, two bytes for each character and a two-byte null. "ab" takes
    // 22 bytes, and the length word at offset 12 holds 6, the size of the characters with their
    // null.
    option = OlderNewOptionRecord(static_cast<unsigned long>(2 * n + 18));
    if (option == nullptr) return nullptr;
    unsigned char* bytes = option->Data();
    WriteBig32(bytes, 1);
    WriteBig32(bytes + 4, 1);
    WriteBig32(bytes + 8, OptionLabel("sltk"));
    WriteBig32(bytes + 12, static_cast<uint32_t>(2 * n + 2));
    for (long i = 0; i < n; ++i)
      WriteBig16(bytes + 16 + 2 * i, characters[i]);
    WriteBig16(bytes + 16 + 2 * n, 0);
  } else {
    return nullptr;
  }
  option->SetAsAddress(kOlderRouteLabel);
  // The default code goes in first so that the frame's own `opCode`, if it has one, can replace it
  // on the next line.
  option->SetOpCode(kOptionOpSet);
  OlderApplyOpCode(frame, option);
  return OptionFromDeviceData(option);
}

// Takes over the record it is given. The result may be a different record and the old one may be
// gone, so callers must go on with the returned pointer only.
TOption* TScriptEndpointClient::OptionFromDeviceData(TOption* option) {
  if (option == nullptr) return nullptr;
  if (option->Label() == kServiceIdentifierLabel && option->Length() >= 8) {
    // Ids, port and code are read out before the record is freed, because the larger host record
    // is a new allocation. Data shorter than 8 bytes does not come this way and takes the general
    // conversion below.
    unsigned long service = ReadBig32(option->Data());
    unsigned long port = ReadBig32(option->Data() + 4);
    unsigned long opCode = option->OpCode();
    OlderFreeOption(option);
    TOption* record = OlderNewOptionRecord(kOlderServiceIdOptionLength);
    if (record == nullptr) return nullptr;
    auto* host = new (record) TCMOServiceIdentifier;
    host->SetOpCode(opCode);
    host->fServiceId = service;
    host->fPortId = port;
    return host;
  }
  return HostOptionFromDevice(option);
}

// Turns one option frame into a record the caller must free, or null when the frame cannot be
// converted. The label picks a special reader first; all else is laid out as device bytes
// according to the class of `data`, then converted for the host.
TOption* TScriptEndpointClient::ConvertToOption(const RefVar& frame) {
  if (!IsFrame(frame)) return nullptr;
  RefVar label(OlderOwnSlot(frame, "label"));
  if (!IsString(label)) return nullptr;
  unsigned long code = OlderLabelWord(label);
  RefVar type(OlderOwnSlot(frame, "type"));
  // A service entry names its service by its label. Only when the label is the service
  // identifier's own are the id and port taken from the data bytes further down.
  if (OlderSymbolIs(type, "service") && code != kServiceIdentifierLabel) return ConvertToServiceOption(code);
  if (!OlderSymbolIs(type, "service")) {
    // These labels are recognised before the type is checked, so such a frame converts even when
    // its `type` slot is missing or unknown.
    if (code == OptionLabel("iflc")) return ConvertToFlowControlParms(frame, true);
    if (code == OptionLabel("oflc")) return ConvertToFlowControlParms(frame, false);
    if (code == OptionLabel("mdo ")) return ConvertToModemDialingOption(frame);
    if (code == OptionLabel("siop")) return ConvertToSerialIOParms(frame);
    if (code == kOlderRouteLabel) return ConvertToAddressParms(frame);
  }
  RefVar data(OlderDataSlot(frame));
  // The length is worked out in a first pass because the record has to be allocated at its final
  // size. The second pass below must classify the data in the same way, or it would write past the
  // record. Nil data gives a length of 0.
  long length = 0;
  if (IsString(data)) {
    long units = Length(data) / static_cast<long>(sizeof(UniChar));
    const auto* characters = reinterpret_cast<const UniChar*>(BinaryData(data.Get()));
    long n = 0;
    while (n < units && characters[n] != 0)
      ++n;
    // One byte for each character and one for the null: "abc" takes 4 bytes.
    length = n + 1;
  } else if (ISINT(data.Get())) {
    length = 4;
  } else if (NOTNIL(data.Get())) {
    // A value without a length (a character) raises the object system's type error.
    length = Length(data);
  }
  void (TOption::*kind)(unsigned long) = nullptr;
  if (OlderSymbolIs(type, "service"))
    kind = &TOption::SetAsService;
  else if (OlderSymbolIs(type, "option"))
    kind = &TOption::SetAsOption;
  else if (OlderSymbolIs(type, "config"))
    kind = &TOption::SetAsConfig;
  else if (OlderSymbolIs(type, "address"))
    kind = &TOption::SetAsAddress;
  // Leaves before anything is allocated, so an unknown type has nothing to free.
  if (kind == nullptr) return nullptr;
  TOption* option = OlderNewOptionRecord(static_cast<unsigned long>(length));
  if (option == nullptr) return nullptr;
  (option->*kind)(code);
  RefVar opCode(OlderOwnSlot(frame, "opCode"));
  // Without an integer `opCode` the option is a plain set request. A given code is cut to bits 8
  // to 15, as in the special readers.
  option->SetOpCode(ISINT(opCode.Get()) ? static_cast<unsigned long>(RINT(opCode.Get())) & 0xFF00
                                        : kOptionOpSet);
  unsigned char* bytes = option->Data();
  if (IsString(data)) {
    const auto* characters = reinterpret_cast<const UniChar*>(BinaryData(data.Get()));
    if (length > 1) ConvertUnicodeCharacters(characters, bytes, 1, length - 1);
    bytes[length - 1] = 0;
  } else if (ISINT(data.Get())) {
    // The low 32 bits go out high byte first: 1 becomes 0, 0, 0, 1.
    WriteBig32(bytes, static_cast<uint32_t>(RINT(data.Get())));
  } else if (IsArray(data)) {
    for (long i = 0; i < length; ++i) {
      Ref element = GetArraySlotRef(data.Get(), i);
      // Each element fills one byte with its low 8 bits, so 258 is stored as 2. An element that is
      // not an integer becomes 0 and keeps its place, so later bytes do not shift.
      bytes[i] = ISINT(element) ? static_cast<unsigned char>(RINT(element) & 0xFF) : 0;
    }
  } else if (IsRawBinary(data)) {
    std::memcpy(bytes, BinaryData(data.Get()), static_cast<size_t>(length));
  }
  return OptionFromDeviceData(option);
}

// Adds to whatever the array already holds. A null array counts as success, and after an error the
// options converted so far remain.
long TScriptEndpointClient::ConvertToOptionArray(const RefVar& spec, TOptionArray* array) {
  if (array == nullptr) return 0;
  return OlderGatherOptions(spec, array, 0);
}

Ref TScriptEndpointClient::ConvertFromOption(TOption* option) {
  RefVar frame(AllocateFrame());
  // Any kind other than service, address or plain option is reported as "config".
  const char* type = option->Kind() == kServiceOption   ? "service"
                     : option->Kind() == kAddressOption ? "address"
                     : option->Kind() == kPlainOption   ? "option"
                                                        : "config";
  SetFrameSlot(frame, RefVar(Intern("type")), RefVar(Intern(type)));
  unsigned char labelBytes[4];
  WriteBig32(labelBytes, static_cast<uint32_t>(option->Label()));
  // The fifth unit stays zero and ends the four-character string.
  UniChar units[5] = {0, 0, 0, 0, 0};
  ConvertToUnicode(labelBytes, units, 1, 4);
  SetFrameSlot(frame, RefVar(Intern("label")), RefVar(MakeString(units, 4)));
  SetFrameSlot(frame, RefVar(Intern("opCode")), RefVar(MAKEINT(static_cast<long>(option->fFlags & 0xFF00))));
  SetFrameSlot(frame, RefVar(Intern("result")), RefVar(MAKEINT(option->Status())));
  RefVar data;
  const unsigned char* bytes = option->Data();
  // The flags, the address and the speed each depend on the option's length, so a short answer
  // gives a frame with fewer slots instead of a read past the data.
  if (option->Label() == kOlderConnectInfoLabel && option->Length() >= 3) {
    data = AllocateFrame();
    SetFrameSlot(data, RefVar(Intern("errorFree")), RefVar(OlderBooleanOf(bytes[0])));
    SetFrameSlot(data, RefVar(Intern("supportsCallBack")), RefVar(OlderBooleanOf(bytes[1])));
    SetFrameSlot(data, RefVar(Intern("viaCorlaTalk")), RefVar(OlderBooleanOf(bytes[2])));
    if (bytes[2] != 0 && option->Length() >= 16) {
      // The upper 16 of the low 32 bits are the net, the next 8 the node and the last 8 the
      // socket: 0x00012A80 gives net 1, node 42 and socket 128.
      unsigned long word = OlderHostWord(bytes + 8);
      RefVar address(AllocateFrame());
      SetFrameSlot(address, RefVar(Intern("net")), RefVar(MAKEINT(static_cast<long>((word >> 16) & 0xFFFF))));
      SetFrameSlot(address, RefVar(Intern("node")), RefVar(MAKEINT(static_cast<long>((word >> 8) & 0xFF))));
      SetFrameSlot(address, RefVar(Intern("socket")), RefVar(MAKEINT(static_cast<long>(word & 0xFF))));
      SetFrameSlot(data, RefVar(Intern("address")), address);
    }
    if (option->Length() >= 24) {
      unsigned long bps = OlderHostWord(bytes + 16);
      SetFrameSlot(data, RefVar(Intern("bps")), RefVar(MAKEINT(static_cast<long>(bps & 0xFFFFFFFF))));
    }
  } else if (option->Label() == kServiceIdentifierLabel && option->Length() >= kOlderServiceIdOptionLength) {
    auto* service = static_cast<TCMOServiceIdentifier*>(option);
    // Puts the two host fields back into the 8 device bytes, the reverse of OptionFromDeviceData.
    // Service 1 with port 2 gives [0, 0, 0, 1, 0, 0, 0, 2].
    unsigned char words[8];
    WriteBig32(words, static_cast<uint32_t>(service->fServiceId));
    WriteBig32(words + 4, static_cast<uint32_t>(service->fPortId));
    data = MakeArray(8);
    for (long i = 0; i < 8; ++i)
      SetArraySlotRef(data.Get(), i, MAKEINT(words[i]));
  } else {
    unsigned char device[64];
    long length = HostOptionToDevice(option, device, sizeof device);
    const unsigned char* source = device;
    // A negative length means the device buffer holds no result, so the option's own bytes are
    // given to the script as they are.
    if (length < 0) {
      length = static_cast<long>(option->Length());
      source = bytes;
    }
    // The script gets one integer from 0 to 255 for each byte, a form ConvertToOption accepts
    // again as `data`.
    data = MakeArray(length);
    for (long i = 0; i < length; ++i)
      SetArraySlotRef(data.Get(), i, MAKEINT(source[i]));
  }
  SetFrameSlot(frame, RefVar(Intern("data")), data);
  return frame.Get();
}

Ref TScriptEndpointClient::ConvertFromOptionArray(TOptionArray* array) {
  if (array == nullptr) return NILREF;
  long count = array->GetArrayCount();
  RefVar frames(MakeArray(count));
  for (long i = 0; i < count; ++i) {
    TOption* option = array->OptionAt(i);
    // A missing option is passed over but its index is still used up, so each frame stands at the
    // position of its option.
    if (option == nullptr) continue;
    RefVar frame(ConvertFromOption(option));
    SetArraySlotRef(frames.Get(), i, frame.Get());
  }
  return frames.Get();
}

long TScriptEndpointClient::DoSetOptions(const RefVar& options) {
  if (fEndpoint == nullptr) return kEndpointErrNotOffered;
  TOptionArray array;
  if (long error = array.Init()) return error;
  // Options that cannot be converted end the call here, before the endpoint has been asked for
  // anything.
  if (long error = ConvertToOptionArray(options, &array)) return error;
  long error = fEndpoint->OptMgmt(0x500, &array, 0);
  // Yields only when the request was accepted and the endpoint is not synchronous. It happens
  // before the return because `array` is local and ends with this function.
  if (error == 0 && !fEndpoint->IsSync()) Yield();
  return error;
}

// The array that carries the request also carries the answers. Every failure along the way, from
// setting up the array to the request itself, gives nil without a code.
Ref TScriptEndpointClient::DoGetOptions(const RefVar& options) {
  if (fEndpoint == nullptr) return NILREF;
  TOptionArray array;
  if (array.Init() != 0) return NILREF;
  if (ConvertToOptionArray(options, &array) != 0) return NILREF;
  long error = fEndpoint->OptMgmt(0x500, &array, 0);
  if (error != 0) return NILREF;
  // The yield has to come before the conversion, since an asynchronous request may not have filled
  // in its answers when OptMgmt returns.
  if (!fEndpoint->IsSync()) Yield();
  return ConvertFromOptionArray(&array);
}
