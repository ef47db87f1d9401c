// What the tool tests share: a fixture with a fresh object world (heap, symbols, functions, global
// variables and an interpreter), the printer, and the read-eval-print loop's standard-I/O translators
// writing into a memory stream whose text the tests read back.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/CompilerEntry.h"
#include "interpreter/ArithmeticNatives.h"
#include "interpreter/Instructions.h"
#include "interpreter/InterpreterSetup.h"
#include "interpreter/Locale.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"

#include "tests/interpreter/InterpreterTestSupport.h"
#include "tool/DebugNatives.h"
#include "tool/ObjectPrinter.h"
#include "tool/ReadEvalPrint.h"
#include "tool/Translators.h"

// What a memory stream (`open_memstream`) holds past `*taken`, which moves to its end.
inline std::string TakeWritten(std::FILE* stream, const char* const& buffer, const size_t& size, size_t* taken) {
  std::fflush(stream);
  std::string text(buffer, size);
  std::string fresh = text.substr(*taken);
  *taken = text.size();
  return fresh;
}

class ToolTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    gREPout = nullptr;
    gREPin = nullptr;
    InitPrinter();
    fStream = open_memstream(&fBuffer, &fSize);
    HostInitREP(fStream, nullptr);
    Output();  // the banner
  }
  void TearDown() override {
    if (gREPin != nullptr) gREPin->Delete();
    if (gREPout != nullptr) gREPout->Delete();
    gREPin = nullptr;
    gREPout = nullptr;
    gTracePrintObjectHook = nullptr;
    gPrintPrecedents = NILREF;
    gREPContext = NILREF;
    std::fclose(fStream);
    std::free(fBuffer);
    // Reals in text make the number patterns; the locale's state goes with the object world.
    DisposeLocaleCache();
    InterpreterTest::TearDown();
  }

  // What was written since the last call.
  std::string Output() { return TakeWritten(fStream, fBuffer, fSize, &fTaken); }
  // The printed form of an object at indent 0.
  std::string Printed(const RefVar& object, long indent = 0) {
    Output();
    PrintObject(object, indent);
    return Output();
  }
  // A code block cloned from a prototype, with its instructions, literals and argument frame.
  static Ref MakeCodeBlock(Ref prototype, const std::vector<unsigned char>& code, const RefVar& literals,
                           const RefVar& argFrame) {
    RefVar source(prototype);
    RefVar block(Clone(source));
    RefVar instructionsClass(RSSYMinstructions);
    RefVar instructions(ToObject(instructionsClass, code.data(), static_cast<long>(code.size())));
    SetArraySlotRef(block, kCodeBlockInstructionsSlot, instructions);
    SetArraySlotRef(block, kCodeBlockLiteralsSlot, literals);
    // Without one of its own, the empty argument frame {_nextArgFrame, _parent, _implementor}.
    RefVar frame(argFrame);
    if (ISNIL(frame))
      frame = MakeFrame({{"_nextArgFrame", NILREF}, {"_parent", NILREF}, {"_implementor", NILREF}});
    SetArraySlotRef(block, kCodeBlockArgFrameSlot, frame);
    SetArraySlotRef(block, kCodeBlockNumArgsSlot, MAKEINT(0));
    return block;
  }
  static void SetGlobal(const char* name, const RefVar& value) {
    RefVar tag(Intern(name));
    SetFrameSlot(gVarFrame, tag, value);
  }

  std::FILE* fStream = nullptr;
  char* fBuffer = nullptr;
  size_t fSize = 0;
  size_t fTaken = 0;
};

// A tool fixture that compiles and runs source: the constants frame, the built-in, compiler, printer
// and debugging natives installed as global functions, and the frequent functions.
class ScriptToolTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    gConstantsFrame = NILREF;
    AddGCRoot(gConstantsFrame);
    gConstantsFrame = AllocateFrame();
    RegisterBuiltinNatives();
    RegisterCompilerNatives();
    RegisterPrinterNatives();
    RegisterDebugNatives();
    InstallHostNatives();
    InitFreqFuncs();
  }
  void TearDown() override {
    RemoveGCRoot(gConstantsFrame);
    gConstantsFrame = NILREF;
    ToolTest::TearDown();
  }

  // Compiles the source and runs it with the global variables frame as its context.
  static Ref Run(const char* source) {
    RefVar text(MakeString(source));
    RefVar block(ParseString(text));
    RefVar context(gVarFrame);
    return InterpretBlock(block, context);
  }
};
