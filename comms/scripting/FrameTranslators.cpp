#include "comms/scripting/FrameTranslators.h"

#include "base/Exceptions.h"
#include "comms/scripting/ScriptDataTranslators.h"
#include "objects/Symbols.h"

void ThrowTranslatorError(long code) {
  Throw(exTranslator, reinterpret_cast<void*>(static_cast<intptr_t>(code)), nullptr);
}

PFrameSink* PFrameSink::New(const char* implementation) {
  return NewProtocolByName<PFrameSink>("PFrameSink", implementation);
}

PFrameSource* PFrameSource::New(const char* implementation) {
  return NewProtocolByName<PFrameSource>("PFrameSource", implementation);
}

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

void InitTranslators() {
  if (gProtocolRegistry == nullptr) return;
  const TClassInfo* const records[] = {
      &PScriptDataIn::kClassInfo,
      &PScriptDataOut::kClassInfo,
  };
  for (const TClassInfo* record : records)
    record->Register();
}
