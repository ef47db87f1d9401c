// The translators of script communications: `PFrameSink` turns a script value into bytes (or an option
// array) and `PFrameSource` turns bytes (or an option array) back into a script value. Both are
// protocol classes made by implementation name, so that a package can supply others; each
// implementation takes its own parameter record. Also the data form codes with which input specs,
// output specs and option frames say how data is encoded.
#pragma once

#include <cstdint>

#include "base/Exceptions.h"
#include "base/Pipe.h"
#include "base/Protocols.h"
#include "objects/RefHandles.h"

// Data form codes.
constexpr long kFormInvalid = 0;   // the symbol names no form usable in this place
constexpr long kFormDefault = 1;   // (output only) by the value's own kind
constexpr long kFormChar = 2;      // one character in the client's encoding
constexpr long kFormString = 3;    // characters in the client's encoding, without terminator
constexpr long kFormNumber = 4;    // an integer as 4 bytes, big-endian
constexpr long kFormBytes = 5;     // bytes; in, an array of integers 0-255
constexpr long kFormBinary = 6;    // raw bytes of a binary object
constexpr long kFormFrame = 7;     // a flattened object behind a 4-byte length word
constexpr long kFormTemplate = 8;  // a C-style structure from a `typelist` and an `arglist`

// The contexts of `GetDataForm`.
constexpr long kFormContextOption = 0;
constexpr long kFormContextInput = 1;
constexpr long kFormContextOutput = 2;

// Error codes of the translators.
constexpr long kSCErrBadForm = -54001;      // the data does not fit its form, or the form is invalid
constexpr long kSCErrNothing = -54002;      // the data translates to nothing
constexpr long kSCErrBadOption = -54004;    // an option frame is malformed
constexpr long kSCErrBadTemplate = -54011;  // a template lacks its `typelist` or `arglist`
// Reported when a translator cannot be made and the memory manager names no error.
constexpr long kSCErrNoMemory = -10007;

// The exception every translator throws, with a negative error code as its data word.
inline constexpr const char* exTranslator = "evt.ex.translator";

// Throws "evt.ex.translator" with the code.
[[noreturn]] void ThrowTranslatorError(long code);
// The error code an exception carries: its data word, or the `errorCode` of a script value it carries;
// -54001 when it carries no code (a message, or 0).
long TranslatorExceptionCode(const Exception* exception);

// A translator from script values to bytes or options.
class PFrameSink : public TProtocol {
 public:
  // The named implementation through the class registry; null when there is none or no memory.
  static PFrameSink* New(const char* implementation);
  // Converts what the parameter record describes; the result word's meaning is the implementation's.
  virtual intptr_t Translate(void* parms, PipeCallBack* callback) = 0;
};

// A translator from bytes or options to script values.
class PFrameSource : public TProtocol {
 public:
  static PFrameSource* New(const char* implementation);
  virtual intptr_t Translate(void* parms, PipeCallBack* callback) = 0;
};

// The form code of a form symbol in a context (0 option frames, 1 input specs, 2 output specs). A
// negative context answers 0 for NIL and `export`.
long GetDataForm(const RefVar& form, long context);

// Registers the class records of the ten built-in translators when the class registry runs; does
// nothing without one.
void InitTranslators();
// The class records of the ten built-in translators, in the order of their registration.
const TClassInfo* const* BuiltInTranslators(long* count);
// The named translator: through the class registry when it runs, else from the built-in records (a
// program without a registry still translates). Null when there is none or no memory.
PFrameSink* MakeFrameSink(const char* implementation);
PFrameSource* MakeFrameSource(const char* implementation);
