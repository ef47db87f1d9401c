// The world of the benchmarks that draw views: the ROM's objects read from the build's object file, a
// 640 x 480 one-bit host screen and the view system, with scripts compiled from source.
#pragma once

#include <cstdio>

#include "base/Memory.h"
#include "compiler/CompilerEntry.h"
#include "graphics/GrafPorts.h"
#include "graphics/HostScreenDriver.h"
#include "graphics/ScreenBridge.h"
#include "interpreter/ObjectStartup.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "views/core/RootView.h"

// False, with a message naming the program, when the object file cannot be read.
inline bool StartViewBenchWorld(const char* program, const char* objectsFile) {
  InitHostStandaloneHeap(256 * 1024 * 1024);
  InitROMSymbols();
  gObjectHeapSize = 16 * 1024 * 1024;
  gParseStringHook = ParseString;
  if (ImportBuiltObjectsFromFile(objectsFile) != 0) {
    std::fprintf(stderr, "%s: cannot read %s\n", program, objectsFile);
    return false;
  }
  InitObjects();
  InitGraf();
  auto* screen =
      static_cast<THostScreenDriver*>(NewProtocolFrom<TScreenDriver>(THostScreenDriver::kClassInfo));
  screen->Configure(640, 480, 1, 72);
  InitScreen(screen);
  InitViewSystem();
  return true;
}
