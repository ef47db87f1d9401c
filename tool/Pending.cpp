// TEMPORARY stand-ins for the neighbours declared in Pending.h: the natives of the subsystems built so
// far, no profiler report, and numbers formatted without a locale.
#include "tool/Pending.h"

#include <cstdio>

#include "compiler/CompilerEntry.h"
#include "graphics/PortNatives.h"
#include "interpreter/Instructions.h"
#include "interpreter/NativeBinding.h"
#include "objects/ObjectFiles.h"
#include "tool/DebugNatives.h"
#include "tool/ObjectPrinter.h"

// The built-in natives were registered by the object system's start-up; the printer's and the
// compiler's are added, and without the ROM's objects the bound natives become global functions.
void RegisterAllNatives() {
  RegisterPortNatives();
  RegisterPrinterNatives();
  RegisterCompilerNatives();
  RegisterDebugNatives();
  InstallHostNatives();  // nothing when the ROM has its own built-in functions
  InitFreqFuncs();
}

void VSProfilerFinish() {}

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
