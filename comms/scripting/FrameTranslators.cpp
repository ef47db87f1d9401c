/*
 * Finds and makes translators by name, and holds the error and data form codes they share. With a
 * class registry, `InitTranslators` registers the built-in records and the `Make` functions ask
 * the registry alone; without one they search the same table directly. `ThrowTranslatorError`
 * packs a code into an exception and `TranslatorExceptionCode` gets one out again. `GetDataForm`
 * stands apart and maps form symbols to codes.
 */
#include "comms/scripting/FrameTranslators.h"

#include <cstring>
#include <iterator>

#include "base/Exceptions.h"
#include "comms/scripting/FlattenTranslators.h"
#include "comms/scripting/OptionTranslators.h"
#include "comms/scripting/ScriptDataTranslators.h"
#include "objects/BuiltinSymbols.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

// The code is stored as the data word itself, not behind a pointer, so nothing has to be allocated
// or released to report an error.
void ThrowTranslatorError(long code) {
  Throw(exTranslator, reinterpret_cast<void*>(static_cast<intptr_t>(code)), nullptr);
}

// Starts from -54001 and replaces it only when a usable code turns up. A frame whose `errorCode`
// is the integer -54002 gives -54002; one whose `errorCode` is a string, or missing, gives -54001.
long TranslatorExceptionCode(const Exception* exception) {
  if (exception == nullptr) return kSCErrBadForm;
  long code = kSCErrBadForm;
  switch (ExceptionDataKind(exception->name)) {
    case EExceptionData::kWord:
      code = static_cast<long>(reinterpret_cast<intptr_t>(exception->data));
      break;
    case EExceptionData::kRefStruct: {
      const auto* data = static_cast<const RefStruct*>(exception->data);
      Ref value = data != nullptr ? data->Get() : NILREF;
      if (IsFrame(value)) {
        Ref slot = GetFrameSlotRef(value, RSSYMerrorcode);
        if (ISINT(slot)) code = static_cast<long>(RINT(slot));
      }
      break;
    }
    case EExceptionData::kMessage:
      break;
  }
  // A code of 0 would read as success to callers such as `FTranslate`, so it is replaced.
  return code != 0 ? code : kSCErrBadForm;
}

PFrameSink* PFrameSink::New(const char* implementation) {
  return NewProtocolByName<PFrameSink>("PFrameSink", implementation);
}

PFrameSource* PFrameSource::New(const char* implementation) {
  return NewProtocolByName<PFrameSource>("PFrameSource", implementation);
}

// The same symbol can mean different things by place: `frame` is 7 for input and output but 0 in
// an option frame, and `export` is 1 for output and 0 elsewhere. A NIL form takes the default of
// its context: template for options, string for input, and the value's own kind for output.
long GetDataForm(const RefVar& form, long context) {
  if (form.Get() == NILREF) {
    switch (context) {
      case kFormContextOption:
        return kFormTemplate;
      case kFormContextInput:
        return kFormString;
      case kFormContextOutput:
        return kFormDefault;
      default:
        return kFormInvalid;
    }
  }
  // Only symbols name forms: a string that spells one is no form.
  if (!IsSymbol(form)) return kFormInvalid;
  // One row for each name, with its code in each of the three contexts; a new form needs all three
  // columns filled.
  struct SFormName {
    const char* name;
    long option, input, output;
  };
  static constexpr SFormName kForms[] = {
      {"raw", kFormBinary, kFormBinary, kFormBinary},
      {"binary", kFormBinary, kFormBinary, kFormBinary},
      {"template", kFormTemplate, kFormTemplate, kFormTemplate},
      {"string", kFormString, kFormString, kFormString},
      {"number", kFormNumber, kFormNumber, kFormNumber},
      {"export", kFormInvalid, kFormInvalid, kFormDefault},
      {"frame", kFormInvalid, kFormFrame, kFormFrame},
      {"bytes", kFormBytes, kFormBytes, kFormBytes},
      {"char", kFormChar, kFormChar, kFormChar},
  };
  for (const SFormName& entry : kForms) {
    RefVar name(Intern(entry.name));
    if (!EQRef(form.Get(), name.Get())) continue;
    switch (context) {
      case kFormContextOption:
        return entry.option;
      case kFormContextInput:
        return entry.input;
      case kFormContextOutput:
        return entry.output;
      default:
        // Outside the three contexts only the names valid everywhere but in option frames keep a code.
        return entry.output == kFormDefault ? kFormInvalid : entry.output;
    }
  }
  return kFormInvalid;
}

namespace frame_translators {

// The one list behind both ways of making a translator. A class left out of it is neither
// registered by `InitTranslators` nor found when no registry runs. It is constant-initialised, so
// it can be used before any start-up code has run.
constinit const TClassInfo* const kBuiltInTranslators[] = {
    &PFlattenPtr::kClassInfo,    &PUnFlattenPtr::kClassInfo,  &PFlattenRef::kClassInfo,
    &PUnFlattenRef::kClassInfo,  &PStreamInRef::kClassInfo,   &PStreamOutRef::kClassInfo,
    &PScriptDataIn::kClassInfo,  &PScriptDataOut::kClassInfo, &POptionDataIn::kClassInfo,
    &POptionDataOut::kClassInfo,
};

// Both names must match: asking for `PFlattenRef` as a `PFrameSource` gives null, which keeps a
// sink from being handed out as a source.
const TClassInfo* BuiltInRecord(const char* interfaceName, const char* implementation) {
  if (implementation == nullptr) return nullptr;
  for (const TClassInfo* record : kBuiltInTranslators)
    if (std::strcmp(record->InterfaceName(), interfaceName) == 0 &&
        std::strcmp(record->ImplementationName(), implementation) == 0)
      return record;
  return nullptr;
}

}  // namespace frame_translators

// `count` must not be null. The returned table is static, so the caller does not release it.
const TClassInfo* const* BuiltInTranslators(long* count) {
  *count = static_cast<long>(std::size(frame_translators::kBuiltInTranslators));
  return frame_translators::kBuiltInTranslators;
}

void InitTranslators() {
  if (gProtocolRegistry == nullptr) return;
  for (const TClassInfo* record : frame_translators::kBuiltInTranslators)
    record->Register();
}

// Once a registry exists there is no way back to the built-in table, so `InitTranslators` must
// have run between the registry's start and the first call here. The caller owns the translator
// and ends it with `Delete`, as `FTranslate` does.
PFrameSink* MakeFrameSink(const char* implementation) {
  if (gProtocolRegistry != nullptr) return PFrameSink::New(implementation);
  const TClassInfo* record = frame_translators::BuiltInRecord("PFrameSink", implementation);
  return record != nullptr ? NewProtocolFrom<PFrameSink>(*record) : nullptr;
}

PFrameSource* MakeFrameSource(const char* implementation) {
  if (gProtocolRegistry != nullptr) return PFrameSource::New(implementation);
  const TClassInfo* record = frame_translators::BuiltInRecord("PFrameSource", implementation);
  return record != nullptr ? NewProtocolFrom<PFrameSource>(*record) : nullptr;
}
