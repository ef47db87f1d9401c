// TEMPORARY stand-ins for the neighbours declared in Pending.h, good enough for the tool to start, to
// print and to report: the object world is made from the pieces that exist, and compiling or running
// source throws a message exception.
#include "tool/Pending.h"

#include <cstdio>
#include <cstring>

#include "base/Exceptions.h"
#include "interpreter/ArithmeticNatives.h"
#include "interpreter/Functions.h"
#include "interpreter/Instructions.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterSymbols.h"
#include "interpreter/LookupCache.h"
#include "interpreter/NativeBinding.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "tool/ObjectPrinter.h"

namespace {
constexpr const char* kNotBuilt = "the compiler is not built yet";
}

long gObjectHeapSize = 4194304;

Ref ParseString(const RefVar& source) {
  ThrowMsg(kNotBuilt);
}

Ref ParseFile(const char* path) {
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) ThrowMsg("couldn't open file");
  std::fclose(file);
  ThrowMsg(kNotBuilt);
}

void VSProfilerFinish() {}

void InitObjects() {
  InitROMSymbols();
  gCurrentStackPos = 1;
  gHeap = new TObjectHeap(gObjectHeapSize);
  InitSymbols();
  InitFunctions();
  InitInterpreterSymbols();
  InitICache();
  gVarFrame = AllocateFrame();
  AddGCRoot(gVarFrame);
  gInterpreter = new TInterpreter;
  InitPrinter();
}

void RegisterAllNatives() {
  RegisterBuiltinNatives();
  RegisterPrinterNatives();
  if (!ROMObjectsImported()) InstallHostNatives();
  InitFreqFuncs();
}

void REPStackTrace(void* interpreter) {}

const NamedROMConstant* gNamedROMConstants = nullptr;
long gNamedROMConstantCount = 0;

void NumberString(double value, UniChar* buffer, long size, const char* format) {
  if (size <= 0) return;
  char text[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(text, sizeof text, format, value);
#pragma GCC diagnostic pop
  long k = 0;
  for (; k + 1 < size && text[k] != 0; ++k)
    buffer[k] = static_cast<unsigned char>(text[k]);
  buffer[k] = 0;
}
