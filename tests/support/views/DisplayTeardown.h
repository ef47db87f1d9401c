// Takes down what a test's display start left behind: the view system, the host display, the shape
// engine's cached regions, the font and locale caches and the parser hook, so that the next test of the
// program starts its display afresh.
#pragma once

#include "graphics/GrafPorts.h"
#include "graphics/Regions.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontEngine.h"
#include "interpreter/Locale.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "tool/DisplayStartup.h"
#include "views/core/RootView.h"

inline void TakeDownTestDisplay() {
  ShutDownViewSystem();
  HostReleaseDisplay();
  gVeltIsAliveAndWell = false;
  ForgetArcRegions();
  DisposeRgn(gCachedRgn);  // the spare region outlives a test
  gCachedRgn = nullptr;
  FlushFontCache();
  DisposeLocaleCache();
  SetPort(&gGrafPort);
  gParseStringHook = nullptr;
}
