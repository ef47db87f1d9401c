// The null and standard-I/O translators and the helpers that make them. Without a class registry (the
// command-line program has none) translators are made straight from their class records.
#include "tool/Translators.h"

#include <cstdarg>
#include <memory>
#include <string>

#include "base/BaseErrors.h"
#include "base/Memory.h"
#include "compiler/CompilerEntry.h"
#include "objects/Objects.h"
#include "tool/ObjectPrinter.h"
#include "tool/StackTrace.h"
#include "tool/REPFormat.h"
#include "tool/ReadEvalPrint.h"
#include "tool/ToolErrors.h"
#include "tool/UTF8Text.h"

// Carries script text in from a host stream and results out to one, with silent counterparts for a
// loop that has no channel. Input goes a line at a time: the bytes are gathered, turned into a
// string object and compiled to a code block. Output is formatted in memory first and then written
// character by character. `New` must come before `Init`, and `Init` before use, because `New` puts
// the null values in place that the later methods test. The makers at the end choose between the
// class registry and the class records.
PInTranslator* gREPin = nullptr;

// `constinit` has the records filled in before any dynamic initialiser runs. The second name is
// the interface under which `PInTranslator::New` asks the registry.
constinit const TClassInfo PNullInTranslator::kClassInfo =
    MakeClassInfo<PNullInTranslator>("PNullInTranslator", "PInTranslator");
constinit const TClassInfo PStdioInTranslator::kClassInfo =
    MakeClassInfo<PStdioInTranslator>("PStdioInTranslator", "PInTranslator");
constinit const TClassInfo PNullOutTranslator::kClassInfo =
    MakeClassInfo<PNullOutTranslator>("PNullOutTranslator", "POutTranslator");
constinit const TClassInfo PStdioOutTranslator::kClassInfo =
    MakeClassInfo<PStdioOutTranslator>("PStdioOutTranslator", "POutTranslator");

// The standard-I/O input translator.

void PStdioInTranslator::New() {
  // `Init` frees a non-null `fLine`, so it must be null before the first call.
  fInput = nullptr;
  fReserved = 0;
  fLine = nullptr;
  fBufferSize = 0;
}

// Frees the line buffer only; the stream stays open for whoever supplied it.
void PStdioInTranslator::Delete() {
  if (fLine != nullptr) DisposPtr(fLine);
  fLine = nullptr;
}

// `settings` must point to an `SStdioInSettings`, for it is read without a null test.
long PStdioInTranslator::Init(void* settings) {
  const auto* record = static_cast<const SStdioInSettings*>(settings);
  fInput = record->input;
  fReserved = record->reserved;
  // The old buffer is forgotten before the new one is asked for: if `OutOfMemory` throws, `Delete`
  // finds null and frees nothing twice.
  if (fLine != nullptr) DisposPtr(fLine);
  fLine = nullptr;
  fBufferSize = 0;
  // A size of 0 or less still gets a block of 1 byte, but `fBufferSize` keeps the given value, so
  // `ProduceFrame` reads nothing.
  fLine = NewPtr(static_cast<Size>(record->bufferSize > 0 ? record->bufferSize : 1));
  if (fLine == nullptr) OutOfMemory();
  fBufferSize = record->bufferSize;
  return 0;
}

// The end shows only after a read has met it. After a last line that ends in a line feed this is
// still true, and the next `ProduceFrame` answers NIL.
bool PStdioInTranslator::FrameAvailable() {
  // A read error ends the input like its end: nothing more will come.
  return fInput != nullptr && !std::feof(fInput) && !std::ferror(fInput);
}

Ref PStdioInTranslator::ProduceFrame(int unused) {
  // A buffer of fewer than 2 bytes could hold no character of a line.
  if (fInput == nullptr || fLine == nullptr || fBufferSize < 2) return NILREF;
  // A line of any length is read whole, NUL bytes and all, and compiled as one line.
  std::string line;
  // `c` is an int so that the byte 0xFF stays distinct from EOF.
  for (int c = std::getc(fInput); c != EOF; c = std::getc(fInput)) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  // A blank line still holds its line feed and is compiled; an empty `line` means that the input
  // ended.
  if (line.empty()) return NILREF;
  RefVar source(HostSourceStringOfUTF8(line.data(), line.size()));
  return ParseString(source);
}

// The null output translator.

long PNullOutTranslator::Init(void* settings) {
  fInBreakLoop = 0;
  return 0;
}

long PNullOutTranslator::Idle() {
  if (fInBreakLoop != 0 && gBreakLoopDone != nullptr) *gBreakLoopDone = 1;
  return 0;
}

// Levels are not counted: one `ExitBreakLoop` clears the flag, however many loops were entered.
void PNullOutTranslator::EnterBreakLoop(int level) {
  fInBreakLoop = 1;
}

void PNullOutTranslator::ExitBreakLoop() {
  fInBreakLoop = 0;
}

// The standard-I/O output translator.

void PStdioOutTranslator::New() {
  fOutput = nullptr;
}

long PStdioOutTranslator::Init(void* settings) {
  // `settings` is the address of a `FILE*` variable, not the `FILE*` itself.
  fOutput = settings != nullptr ? *static_cast<std::FILE**>(settings) : nullptr;
  return 0;
}

void PStdioOutTranslator::ConsumeFrame(const RefVar& object, int depth, long indent) {
  if (fOutput == nullptr) return;
  // `PrintObjectAux` takes the indent before the depth, the reverse of this method's order.
  PrintObjectAux(object, indent, depth);
}

void PStdioOutTranslator::Flush() {
  if (fOutput == nullptr) return;
  if (std::fflush(fOutput) != 0) {
    Throw(exTranslatorException, reinterpret_cast<void*>(kTranslatorErrFlush), nullptr);
  }
}

long PStdioOutTranslator::Print(const char* format, ...) {
  if (fOutput == nullptr) return 0;
  char buffer[kREPPrintBufferSize];
  va_list arguments;
  va_start(arguments, format);
  long length = REPFormat(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  const char* text = buffer;
  struct PtrDeleter {
    void operator()(char* p) const { DisposPtr(p); }
  };
  std::unique_ptr<char, PtrDeleter> longText;
  // A length of 1023 fits with its NUL; 1024 needs a heap block of 1025. If there is none, the cut
  // text in `buffer` is printed, yet the full length is answered.
  if (length >= kREPPrintBufferSize) {
    longText.reset(NewPtr(static_cast<Size>(length) + 1));
    if (longText != nullptr) {
      // The first pass used up the argument list, so it is started afresh.
      va_start(arguments, format);
      REPFormat(longText.get(), length + 1, format, arguments);
      va_end(arguments);
      text = longText.get();
    }
  }
  for (const char* p = text; *p != 0; ++p)
    std::fputc(*p == '\r' ? '\n' : *p, fOutput);
  return length;
}

void PStdioOutTranslator::Putc(int character) {
  if (fOutput == nullptr) return;
  std::fputc(character == '\r' ? '\n' : character, fOutput);
}

void PStdioOutTranslator::EnterBreakLoop(int level) {
  if (fOutput == nullptr) return;
  Print("Entering break loop\r");
  Prompt(level);
  Flush();
}

void PStdioOutTranslator::ExitBreakLoop() {
  if (fOutput == nullptr) return;
  Print("Exiting break loop\r");
}

void PStdioOutTranslator::StackTrace(void* interpreter) {
  if (fOutput == nullptr) return;
  REPStackTrace(interpreter);
}

void PStdioOutTranslator::ExceptionNotify(Exception* exception) {
  if (fOutput == nullptr) return;
  REPExceptionNotify(exception);
}

// Making translators.

void RegisterREPTranslators() {
  if (gProtocolRegistry == nullptr) return;
  PNullInTranslator::kClassInfo.Register();
  PStdioInTranslator::kClassInfo.Register();
  PNullOutTranslator::kClassInfo.Register();
  PStdioOutTranslator::kClassInfo.Register();
}

PInTranslator* MakeInTranslator(const TClassInfo& record) {
  // By name, this gives null unless the implementation was registered first, as
  // `RegisterREPTranslators` does.
  if (gProtocolRegistry != nullptr) return PInTranslator::New(record.ImplementationName());
  return NewProtocolFrom<PInTranslator>(record);
}

POutTranslator* MakeOutTranslator(const TClassInfo& record) {
  if (gProtocolRegistry != nullptr) return POutTranslator::New(record.ImplementationName());
  return NewProtocolFrom<POutTranslator>(record);
}

namespace {

// Takes over `made`: it ends up in `*out` or is deleted. `Init` gets a null settings pointer,
// which the null translators ignore.
template <typename Translator>
long CreateNullTranslator(Translator** out, Translator* made) {
  if (out == nullptr) {
    if (made != nullptr) made->Delete();
    return -1;
  }
  *out = made;
  if (made == nullptr) return FailedMemoryError();
  long error = made->Init(nullptr);
  if (error != 0) {
    made->Delete();
    *out = nullptr;
  }
  return error;
}

}  // namespace

long CreateNullInTranslator(PInTranslator** out) {
  // Tested before the call, so that no translator is made only to be deleted.
  if (out == nullptr) return -1;
  return CreateNullTranslator(out, MakeInTranslator(PNullInTranslator::kClassInfo));
}

long CreateNullOutTranslator(POutTranslator** out) {
  if (out == nullptr) return -1;
  return CreateNullTranslator(out, MakeOutTranslator(PNullOutTranslator::kClassInfo));
}

PInTranslator* InitREPIn() {
  PInTranslator* made = nullptr;
  return CreateNullInTranslator(&made) == 0 ? made : nullptr;
}

POutTranslator* InitREPOut() {
  POutTranslator* made = nullptr;
  return CreateNullOutTranslator(&made) == 0 ? made : nullptr;
}
