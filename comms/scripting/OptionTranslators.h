// The option frame translators: `POptionDataOut` turns the option frames of a script into option records
// appended to an option array, and `POptionDataIn` writes each option's answer (its status as `result`
// and, where asked, its value as `data`) back into the frames after a request. The data of an option is
// converted by a script data translator in encoding 1 and re-laid between the device layout scripts use
// and the host layout the comm tools read.
//
// An option frame: `label` (a string, its first four characters the label), `type` (`service`,
// `option`, `config` or `address`), `opCode` (bits 8-15 the op code; 0x100 when absent), `form` (a form
// symbol of the option context; NIL is `template`), `data` and, written back, `result`.
#pragma once

#include "comms/scripting/FrameTranslators.h"
#include "comms/tools/OptionArray.h"

// The character encoding of option data and labels.
constexpr long kOptionDataEncoding = 1;
// Option results are the status (a signed byte) below this.
constexpr long kOptionResultBase = -54020;

// The parameter record of both translators.
struct OptionDataParms {
  TOptionArray* options = nullptr;  // filled (out) or read (in)
  RefVar frames;                    // an option frame, or an array of them (arrays may nest)
  // A `PScriptDataOut` for `POptionDataOut`, a `PScriptDataIn` for `POptionDataIn`, made by the caller.
  union {
    PFrameSink* sink;
    PFrameSource* source;
  } translator{nullptr};
};

class POptionDataOut : public PFrameSink {
 public:
  static const TClassInfo kClassInfo;

  // Appends the options of the record's frames; answers the option array, 0 for a NIL record. Throws
  // "evt.ex.translator" with the first error; the options appended before it stay.
  intptr_t Translate(void* parms, PipeCallBack* callback) override;
  // Appends the option of a frame, or those of every frame of an array (nested arrays in order).
  long ConvertToOptionArray(const RefVar& frames, TOptionArray* options, PFrameSink* translator);
  // A new option record (`NewPtr`; the caller frees it), or null with the error set.
  TOption* ConvertToOption(const RefVar& frame, long& error, PFrameSink* translator);
  // A block of 24 + n bytes whose last n bytes hold the data in the form; null with the error set.
  TOption* ParseOutput(PFrameSink* translator, const RefVar& data, long form, long* error);
};

class POptionDataIn : public PFrameSource {
 public:
  static const TClassInfo kClassInfo;

  // Writes the answers into the record's frames; answers the frames (NIL for a NIL record). Throws
  // "evt.ex.translator" with the first error; the frames written before it keep their answers.
  intptr_t Translate(void* parms, PipeCallBack* callback) override;
  // Option i goes to the i-th frame in the order `ConvertToOptionArray` took them (nested arrays
  // flattened); a single frame takes the first option.
  long ConvertFromOptionArray(const RefVar& frames, TOptionArray* options, PFrameSource* translator);
  long ConvertFromOption(const RefVar& frame, TOption* option, PFrameSource* translator);
  // The value of the bytes in the form, or NIL with the error set.
  Ref ParseInput(PFrameSource* translator, long form, long length, const unsigned char* bytes,
                 const RefVar& typelist, long* error);
};
