// What the tool tests share: a fixture with a fresh object world (heap, symbols, functions, global
// variables and an interpreter), the printer, and the read-eval-print loop's standard-I/O translators
// writing into a memory stream whose text the tests read back.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/interpreter/InterpreterTestSupport.h"
#include "tool/ObjectPrinter.h"
#include "tool/ReadEvalPrint.h"
#include "tool/Translators.h"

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
    InterpreterTest::TearDown();
  }

  // What was written since the last call.
  std::string Output() {
    std::fflush(fStream);
    std::string text(fBuffer, fSize);
    std::string fresh = text.substr(fTaken);
    fTaken = text.size();
    return fresh;
  }
  // The printed form of an object at indent 0.
  std::string Printed(const RefVar& object, long indent = 0) {
    Output();
    PrintObject(object, indent);
    return Output();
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
