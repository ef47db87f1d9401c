#include "comms/scripting/OptionTranslators.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "base/BigEndian.h"
#include "base/CharEncoding.h"
#include "base/Memory.h"
#include "comms/HostOptionLayouts.h"
#include "comms/scripting/ScriptDataTranslators.h"
#include "comms/tools/OptionCatalogue.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"

constinit const TClassInfo POptionDataOut::kClassInfo =
    MakeClassInfo<POptionDataOut>("POptionDataOut", "PFrameSink", kNoCapabilities, kClassVersion1);
constinit const TClassInfo POptionDataIn::kClassInfo =
    MakeClassInfo<POptionDataIn>("POptionDataIn", "PFrameSource", kNoCapabilities, kClassVersion1);

namespace option_translators {

// The 'sid ' option as the comm manager reads it: the service id and the port of a running tool.
constexpr unsigned long kServiceIdDataLength = 16;
constexpr unsigned long kServiceIdOptionSize = kOptionHeaderSize + kServiceIdDataLength;

// A slot of an option frame, by inherited lookup.
Ref Slot(const RefVar& frame, const char* name) {
  RefVar symbol(Intern(name));
  long found = 0;
  return XGetVariable(frame, symbol, &found, false);
}

void SetSlot(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar symbol(Intern(name));
  SetFrameSlot(frame, symbol, value);
}

bool SymbolIs(const RefVar& value, const char* name) {
  if (!IsSymbol(value)) return false;
  RefVar symbol(Intern(name));
  return EQRef(value.Get(), symbol.Get());
}

// The label word of a label string: its first four characters in encoding 1, the first most significant.
// A shorter label takes the characters it has and zeros after them; nothing past the string is read.
unsigned long LabelWord(const RefVar& label) {
  long units = Length(label) / static_cast<long>(sizeof(UniChar));
  const auto* characters = reinterpret_cast<const UniChar*>(BinaryData(label.Get()));
  long count = 0;
  while (count < units && count < 4 && characters[count] != 0)
    ++count;
  unsigned char bytes[4] = {0, 0, 0, 0};
  if (count > 0) ConvertUnicodeCharacters(characters, bytes, kOptionDataEncoding, count);
  return ReadBig32(bytes);
}

// A new 'sid ' service option naming the service and the port.
TOption* NewServiceIdOption(unsigned long service, unsigned long port, unsigned long opCode, long* error) {
  void* block = NewPtrClear(static_cast<Size>(kServiceIdOptionSize));
  if (block == nullptr) {
    *error = FailedMemoryError();
    return nullptr;
  }
  auto* option = new (block) TCMOServiceIdentifier;
  option->SetOpCode(opCode);
  option->fServiceId = service;
  option->fPortId = port;
  return option;
}

void FreeOption(TOption* option) {
  DisposPtr(reinterpret_cast<Ptr>(option));
}

// The option frames of an array in the order their options were appended: nested arrays flattened.
// Arrays nest no deeper than this; a deeper (or circular) nesting is malformed.
constexpr int kMaxOptionNesting = 64;

long GatherFrames(const RefVar& frames, std::vector<RefVar>& out, int depth) {
  if (!IsArray(frames)) {
    out.emplace_back(frames);
    return 0;
  }
  if (depth >= kMaxOptionNesting) return kSCErrBadOption;
  long count = Length(frames);
  for (long i = 0; i < count; ++i) {
    RefVar element(GetArraySlotRef(frames.Get(), i));
    if (long error = GatherFrames(element, out, depth + 1)) return error;
  }
  return 0;
}

}  // namespace option_translators

using namespace option_translators;

// Out.

intptr_t POptionDataOut::Translate(void* parms, PipeCallBack*) {
  if (parms == nullptr) return 0;
  auto* record = static_cast<OptionDataParms*>(parms);
  long error = ConvertToOptionArray(record->frames, record->options, record->translator.sink);
  if (error != 0) ThrowTranslatorError(error);
  return reinterpret_cast<intptr_t>(record->options);
}

long POptionDataOut::ConvertToOptionArray(const RefVar& frames, TOptionArray* options,
                                          PFrameSink* translator) {
  if (options == nullptr) return kSCErrBadOption;
  std::vector<RefVar> each;
  if (long error = GatherFrames(frames, each, 0)) return error;
  for (const RefVar& frame : each) {
    long error = 0;
    TOption* option = ConvertToOption(frame, error, translator);
    if (option == nullptr) return error != 0 ? error : kSCErrBadOption;
    error = options->InsertOptionAt(options->GetArrayCount(), option);
    FreeOption(option);
    if (error != 0) return error;
  }
  return 0;
}

TOption* POptionDataOut::ParseOutput(PFrameSink* translator, const RefVar& data, long form, long* error) {
  *error = 0;
  if (translator == nullptr) {
    *error = kSCErrBadForm;
    return nullptr;
  }
  ScriptDataOutParms parms;
  parms.data = data;
  parms.form = form;
  parms.encoding = kOptionDataEncoding;
  parms.useHandle = 0;
  parms.prefix = static_cast<long>(kOptionHeaderSize);
  intptr_t block = 0;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] { block = translator->Translate(&parms, nullptr); })) {
    *error = TranslatorExceptionCode(caught);
    return nullptr;
  }
  if (block == 0) {
    *error = kSCErrNothing;
    return nullptr;
  }
  // The translator cleared the prefix, which becomes the option's header.
  auto* option = new (reinterpret_cast<void*>(block)) TOption;
  option->fLength = static_cast<unsigned long>(GetPtrSize(reinterpret_cast<Ptr>(block))) - kOptionHeaderSize;
  return option;
}

TOption* POptionDataOut::ConvertToOption(const RefVar& frame, long& error, PFrameSink* translator) {
  error = 0;
  if (!IsFrame(frame)) {
    error = kSCErrBadOption;
    return nullptr;
  }
  TOption* option = nullptr;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    RefVar label(Slot(frame, "label"));
    if (!IsString(label)) {
      error = kSCErrBadOption;
      return;
    }
    unsigned long labelWord = LabelWord(label);
    RefVar formSymbol(Slot(frame, "form"));
    long form = GetDataForm(formSymbol, kFormContextOption);
    if (form == kFormInvalid) {
      error = kSCErrBadForm;
      return;
    }
    RefVar type(Slot(frame, "type"));
    if (SymbolIs(type, "service") && labelWord != kServiceIdentifierLabel) {
      // A service named by its own label: the comm manager's 'sid ' for a new tool of it.
      option = NewServiceIdOption(labelWord, 0, kOptionOpSetRequired, &error);
      return;
    }
    RefVar data(Slot(frame, "data"));
    if (data.Get() == NILREF) {
      void* block = NewPtrClear(static_cast<Size>(kOptionHeaderSize));
      if (block == nullptr) {
        error = FailedMemoryError();
        return;
      }
      option = new (block) TOption;
    } else {
      option = ParseOutput(translator, data, form, &error);
      if (option == nullptr) return;
    }
    option->SetOpCode(kOptionOpSet);
    RefVar opCode(Slot(frame, "opCode"));
    if (ISINT(opCode.Get())) option->SetOpCode(static_cast<unsigned long>(RINT(opCode.Get())));
    if (SymbolIs(type, "service")) {
      option->SetAsService(labelWord);
    } else if (SymbolIs(type, "option")) {
      option->SetAsOption(labelWord);
    } else if (SymbolIs(type, "config")) {
      option->SetAsConfig(labelWord);
    } else if (SymbolIs(type, "address")) {
      option->SetAsAddress(labelWord);
    } else {
      error = kSCErrBadOption;
      return;
    }
    // The comm tools read the host layout.
    option = HostOptionFromDevice(option);
    if (option == nullptr) {
      error = FailedMemoryError();
      return;
    }
    // A 'sid ' written by the script holds two big-endian words (a missing second word is 0): the comm
    // manager reads two machine words.
    if (option->Label() == kServiceIdentifierLabel && option->Length() >= 4) {
      unsigned long service = ReadBig32(option->Data());
      unsigned long port = option->Length() >= 8 ? ReadBig32(option->Data() + 4) : 0;
      TOption* identifier = NewServiceIdOption(service, port, option->OpCode(), &error);
      FreeOption(option);
      option = identifier;
    }
  });
  if (caught != nullptr) error = TranslatorExceptionCode(caught);
  if (error != 0) {
    if (option != nullptr) FreeOption(option);
    return nullptr;
  }
  return option;
}

// In.

intptr_t POptionDataIn::Translate(void* parms, PipeCallBack*) {
  if (parms == nullptr) return static_cast<intptr_t>(NILREF);
  auto* record = static_cast<OptionDataParms*>(parms);
  long error = ConvertFromOptionArray(record->frames, record->options, record->translator.source);
  if (error != 0) ThrowTranslatorError(error);
  return static_cast<intptr_t>(record->frames.Get());
}

long POptionDataIn::ConvertFromOptionArray(const RefVar& frames, TOptionArray* options,
                                           PFrameSource* translator) {
  if (options == nullptr) return 0;
  if (!IsArray(frames)) {
    TOption* first = options->OptionAt(0);
    return first != nullptr ? ConvertFromOption(frames, first, translator) : 0;
  }
  // The options were appended frame by frame in this order, so option i answers frame i.
  std::vector<RefVar> each;
  if (long error = GatherFrames(frames, each, 0)) return error;
  TOptionIterator iterator(options);
  for (TOption* option = iterator.FirstOption(); iterator.More(); option = iterator.NextOption()) {
    auto index = static_cast<size_t>(iterator.CurrentIndex());
    if (index >= each.size()) break;
    if (long error = ConvertFromOption(each[index], option, translator)) return error;
  }
  return 0;
}

Ref POptionDataIn::ParseInput(PFrameSource* translator, long form, long length, const unsigned char* bytes,
                              const RefVar& typelist, long* error) {
  *error = 0;
  if (translator == nullptr) {
    *error = kSCErrBadForm;
    return NILREF;
  }
  ScriptDataInParms parms;
  parms.data = bytes;
  parms.length = length;
  parms.form = form;
  parms.encoding = kOptionDataEncoding;
  parms.typelist = typelist;
  Ref value = NILREF;
  TExceptionHandler handler;
  if (Exception* caught =
          handler.Run([&] { value = static_cast<Ref>(translator->Translate(&parms, nullptr)); })) {
    *error = TranslatorExceptionCode(caught);
    return NILREF;
  }
  return value;
}

long POptionDataIn::ConvertFromOption(const RefVar& frame, TOption* option, PFrameSource* translator) {
  if (option == nullptr) return 0;
  long error = 0;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    if (!IsFrame(frame)) {
      error = kSCErrBadOption;
      return;
    }
    long status = option->Status();
    RefVar result(status == 0 ? NILREF : MAKEINT(status + kOptionResultBase));
    SetSlot(frame, "result", result);
    RefVar formSymbol(Slot(frame, "form"));
    long form = GetDataForm(formSymbol, kFormContextOption);
    if (form == kFormInvalid) {
      error = kSCErrBadForm;
      return;
    }
    // The bytes in the device's layout: a 'sid ' as two big-endian words, a known label re-laid.
    const unsigned char* bytes = option->Data();
    long length = static_cast<long>(option->Length());
    unsigned char serviceId[8];
    if (option->Label() == kServiceIdentifierLabel && option->Length() >= kServiceIdDataLength) {
      const auto* identifier = reinterpret_cast<const TCMOServiceIdentifier*>(option);
      WriteBig32(serviceId, static_cast<uint32_t>(identifier->fServiceId));
      WriteBig32(serviceId + 4, static_cast<uint32_t>(identifier->fPortId));
      bytes = serviceId;
      length = 8;
    }
    // Room for the whole device layout: at most the fixed device part (64 bytes) and the tail.
    std::vector<unsigned char> device(static_cast<size_t>(64 + option->Length()));
    long deviceLength = HostOptionToDevice(option, device.data(), static_cast<long>(device.size()));
    if (deviceLength >= 0) {
      bytes = device.data();
      length = deviceLength;
    }
    if (form != kFormTemplate) {
      // A value that cannot be read leaves `data` NIL.
      RefVar data(ParseInput(translator, form, length, bytes, RefVar(), &error));
      SetSlot(frame, "data", data);
      return;
    }
    // The template form reads into the frame's own template; without one nothing is read.
    RefVar templ(Slot(frame, "data"));
    if (templ.Get() == NILREF) return;
    RefVar typelist(IsFrame(templ) ? Slot(templ, "typelist") : NILREF);
    if (!IsArray(typelist)) {
      error = kSCErrBadTemplate;
      return;
    }
    // A template that cannot be read stays as it was.
    RefVar data(ParseInput(translator, kFormTemplate, length, bytes, typelist, &error));
    if (error == 0) SetSlot(frame, "data", data);
  });
  if (caught != nullptr) error = TranslatorExceptionCode(caught);
  return error;
}
