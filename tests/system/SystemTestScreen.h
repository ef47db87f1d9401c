// A host screen for the system services' tests: its own port and a host screen driver bound as the
// screen, and all of it taken down again (the frame buffer, the alerts' record, the spare region).
#pragma once

#include "base/Memory.h"
#include "graphics/GrafPorts.h"
#include "graphics/HostScreenDriver.h"
#include "graphics/Regions.h"
#include "graphics/ScreenBridge.h"

class SystemTestScreen {
 public:
  void Open(long width, long height, long depth) {
    fSavedScreenBits = gfxGlobals.screenBits;
    OpenPort(&fPort);
    fDriver = static_cast<THostScreenDriver*>(NewProtocolFrom<TScreenDriver>(THostScreenDriver::kClassInfo));
    fDriver->Configure(width, height, depth, 72);
    InitScreen(fDriver);
  }
  void Close() {
    if (fDriver == nullptr) return;
    DisposPtr(static_cast<Ptr>(gfxGlobals.screenBits.baseAddr));
    gfxGlobals.screenBits = fSavedScreenBits;
    gTheScreen = nullptr;
    gAlertScreenInfo = TAlertScreenInfo{};
    static_cast<TScreenDriver*>(fDriver)->Delete();
    fDriver = nullptr;
    ClosePort(&fPort);
    SetPort(nullptr);
    DisposeRgn(gCachedRgn);
    gCachedRgn = nullptr;
  }
  THostScreenDriver* Driver() const { return fDriver; }

 private:
  GrafPort fPort;
  THostScreenDriver* fDriver = nullptr;
  PixelMap fSavedScreenBits{};  // the screen as it was before, restored for the next test
};
