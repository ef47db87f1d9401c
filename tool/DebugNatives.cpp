// The debugging functions and the break loop. A break loop raises the read-eval-print level, runs
// entered lines in the stopped code's receiver and owns a done flag for as long as it runs; every way
// out of it, an exception included, puts the context, the level and the outer flag back.
#include "tool/DebugNatives.h"

#include <string>

#include "base/CharEncoding.h"
#include "base/Exceptions.h"
#include "compiler/CompilerEntry.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterErrors.h"
#include "interpreter/NativeBinding.h"
#include "objects/ObjectHeap.h"
#include "objects/Objects.h"
#include "objects/REPOutput.h"
#include "objects/RichStrings.h"
#include "tool/ObjectPrinter.h"
#include "tool/ReadEvalPrint.h"
#include "tool/Translators.h"

namespace {

// A break loop whose input has ended cannot be left by a line, so it is done: the program then ends as
// it does at the end of its input.
bool BreakLoopMayGoOn() {
  if (gBreakLoopDone == nullptr || *gBreakLoopDone != 0) return false;
  if (gREPin == nullptr || !gREPin->FrameAvailable()) {
    *gBreakLoopDone = 1;
    return false;
  }
  return true;
}

// A string's characters up to its terminator, read within its byte length, as text of encoding 1.
std::string EightBitPath(const RefVar& string) {
  TRichString view(string);
  std::string text;
  for (long k = 0; k < view.TextCount() && view.GetChar(k) != 0; ++k)
    text.push_back(static_cast<char>(A_CONST_CHAR(view.GetChar(k))));
  return text;
}

}  // namespace

void BreakLoop() {
  while (BreakLoopMayGoOn())
    REPIdle();
}

void REPBreakLoop() {
  if (gREPout != nullptr) gREPout->EnterBreakLoop(gREPLevel);
  TExceptionHandler handler;
  if (handler.Run(BreakLoop) != nullptr) {
    if (gREPout != nullptr) gREPout->ExitBreakLoop();
    handler.PassOn();
  }
  if (gREPout != nullptr) gREPout->ExitBreakLoop();
}

Ref FBreakLoop(const RefVar& receiver) {
  RefVar savedContext(gREPContext);
  unsigned char* savedDone = gBreakLoopDone;
  int savedLevel = gREPLevel;
  unsigned char done = 0;
  // Lines run in the stopped code's receiver; code without one keeps the current context.
  if (NOTNIL(receiver.Get())) gREPContext = receiver.Get();
  ++gREPLevel;
  gBreakLoopDone = &done;
  TExceptionHandler handler;
  Exception* failed = handler.Run(REPBreakLoop);
  gREPContext = savedContext.Get();
  gREPLevel = savedLevel;
  gBreakLoopDone = savedDone;
  if (failed != nullptr) handler.PassOn();
  return NILREF;
}

Ref FExitBreakLoop(const RefVar&) {
  if (gBreakLoopDone == nullptr) Throw(exInterpreter, reinterpret_cast<void*>(kInterpErrNotInBreakLoop), nullptr);
  *gBreakLoopDone = 1;
  return NILREF;
}

Ref FStackTrace(const RefVar&) {
  if (gInterpreter != nullptr) gInterpreter->StackTrace();
  return NILREF;
}

Ref FSetDebugMode(const RefVar&, const RefVar& flag) {
  bool previous = gAccurateStackTrace;
  gAccurateStackTrace = NOTNIL(flag.Get());
  WatchersChanged();
  return MAKEBOOLEAN(previous);
}

Ref FWrite(const RefVar&, const RefVar& object) {
  if (gREPout == nullptr) return NILREF;
  if (ISCHAR(object.Get())) {
    UniChar text[2] = {RCHAR(object.Get()), 0};
    gREPout->Print("%U", text);
  } else if (IsString(object)) {
    TRichString view(object);
    std::basic_string<UniChar> text(view.Data(), view.Data() + view.TextCount());
    SafelyPrintString(text.c_str());
  } else {
    PrintObject(object, 0);
  }
  return NILREF;
}

Ref FLoad(const RefVar&, const RefVar& path) {
  std::string file = EightBitPath(path);
  return ParseFile(file.c_str());
}

Ref FStats(const RefVar&) {
  unsigned long totalFree = 0;
  unsigned long largestFree = 0;
  gHeap->Statistics(&totalFree, &largestFree);
  if (gREPout != nullptr)
    gREPout->Print("Free: %d, Largest: %d\r", static_cast<int>(totalFree), static_cast<int>(largestFree));
  return MAKEINT(static_cast<long>(totalFree));
}

Ref FZodod(const RefVar&) {
  gHeap->Zodod();
  return NILREF;
}

Ref FZododBinaryObjects(const RefVar&, const RefVar& flag) {
  gHeap->ZododBinaryObjects(NOTNIL(flag.Get()));
  return NILREF;
}

void RegisterDebugNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FBreakLoop", FBreakLoop, 0},
      {"FExitBreakLoop", FExitBreakLoop, 0},
      {"FStackTrace", FStackTrace, 0},
      {"FSetDebugMode", FSetDebugMode, 1},
      {"FWrite", FWrite, 1},
      {"FLoad", FLoad, 1},
      {"FStats", FStats, 0},
      {"FZodod", FZodod, 0},
      {"FZododBinaryObjects", FZododBinaryObjects, 1},
  };
  RegisterNativeFunctions<kNatives>();
}
