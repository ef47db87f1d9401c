// The screen binding and the graphics information. Every row of the frame buffer is a whole number of
// 64-bit words, and the frame buffer holds the screen in either orientation, so that turning the
// screen reuses it. The task-mode objects are made by the first `InitScreen` that runs in a kernel task
// and are never destroyed.
#include "graphics/ScreenBridge.h"

#include <algorithm>
#include <cstring>

#include "base/HeapSetup.h"
#include "base/Memory.h"
#include "graphics/GrafPorts.h"
#include "kernel/GraphicsHooks.h"
#include "kernel/Scheduler.h"
#include "kernel/UserSemaphores.h"
#include "kernel/UserTasks.h"

TScreenDriver* gTheScreen = nullptr;
long screenWidth = 0;
long screenHeight = 0;
TAlertScreenInfo gAlertScreenInfo = {};
Rect gScreenDirtyRect = {0, 0, 0, 0};
long gScreenDrawingDepth = 0;
long gLCDBlocked = 0;

TUSemaphoreGroup* gScreenSemaphores = nullptr;
TULockingSemaphore* gScreenRamSemaphore = nullptr;
TUSemaphoreOpList* gScreenLockList = nullptr;
TUSemaphoreOpList* gScreenUnlockList = nullptr;
TUSemaphoreOpList* gScreenTestUnlockList = nullptr;
TUSemaphoreOpList* gScreenTriggerLCDList = nullptr;
TUSemaphoreOpList* gScreenAcquireLCDList = nullptr;
TUSemaphoreOpList* gScreenReleaseLCDList = nullptr;
TUSemaphoreOpList* gScreenStartLCDUpdateList = nullptr;
TUSemaphoreOpList* gScreenFinishLCDUpdateList = nullptr;
TUTask* gScreenDriverTask = nullptr;
void (*gScreenCoveredHook)(const Rect* rect) = nullptr;

namespace {

constexpr long kRowWordBits = 64;
constexpr long kFeature5 = 5;
// What the graphics information answers without a driver.
constexpr long kUnboundOrientation = 1;
constexpr long kUnboundFeature5 = 10;
// What a new driver or a turned screen covers: everything drawn before, wherever it was.
constexpr Rect kEveryPixel{-32768, -32768, 32767, 32767};

// n rounded up to whole 64-bit words of pixels at depth.
long RoundToWords(long n, long depth) {
  long perWord = std::max(kRowWordBits / depth, 1L);
  return (n + perWord - 1) / perWord * perWord;
}

long InfoDepth(const ScreenInfo& info) {
  return info.depth > 0 ? info.depth : 1;
}

// Every field of the screen pixel map but its base address, from what the driver reports.
void BuildScreenPixelMap(const ScreenInfo& info) {
  PixelMap& screen = gfxGlobals.screenBits;
  long depth = InfoDepth(info);
  screen.rowBytes = static_cast<int16_t>(RoundToWords(info.width, depth) / 8 * depth);
  screen.bounds = Rect{0, 0, static_cast<int16_t>(info.height), static_cast<int16_t>(info.width)};
  screen.pixMapFlags = static_cast<unsigned long>(info.depth) + kPixMapPointerStorage;
  screen.deviceRes = Point{info.verticalResolution, info.horizontalResolution};
  screen.grayTable = nullptr;
}

// Enough for the screen in either orientation.
long FrameBufferSize(const ScreenInfo& info) {
  long depth = InfoDepth(info);
  return std::max(info.height * depth * RoundToWords(info.width, depth) / 8,
                  info.width * depth * RoundToWords(info.height, depth) / 8);
}

// The kernel's gestalt asks for the display's width, height and depth (0) and one word (1), which is
// the screen's resolution as a packed point: v in the low half, h in the high half.
void GestaltGrafInfo(unsigned long which, void* info) {
  if (which == kGestaltGrafDisplay) {
    PixelMap screen;
    GetGrafInfo(kGrafInfoPixelMap, &screen);
    auto* display = static_cast<SGestaltDisplayInfo*>(info);
    display->fWidth = static_cast<uint16_t>(screen.bounds.right - screen.bounds.left);
    display->fHeight = static_cast<uint16_t>(screen.bounds.bottom - screen.bounds.top);
    display->fDepth = static_cast<uint8_t>(screen.pixMapFlags & kPixMapDepthMask);
  } else if (which == kGestaltGrafWord) {
    Point resolution;
    GetGrafInfo(kGrafInfoResolution, &resolution);
    *static_cast<unsigned long*>(info) =
        static_cast<uint16_t>(resolution.h) << 16 | static_cast<uint16_t>(resolution.v);
  }
}

void InstallGestaltHook() {
  gGestaltGrafInfo = GestaltGrafInfo;
}

void RefreshAlertInfo() {
  gAlertScreenInfo.driver = gTheScreen;
  gAlertScreenInfo.pixelMap = gfxGlobals.screenBits;
  if (gAlertScreenInfo.pixelMap.baseAddr == nullptr) gAlertScreenInfo.pixelMap.rowBytes = 0;
  gAlertScreenInfo.orientation = static_cast<uint8_t>(gTheScreen->GetFeature(kFeatureOrientation));
}

void RebuildFromDriver() {
  ScreenInfo info;
  gTheScreen->GetScreenInfo(&info);
  BuildScreenPixelMap(info);
  InstallGestaltHook();
  RefreshAlertInfo();
}

// The semaphores, the RAM lock, the eight operation lists and the update task, in this order.
void SetUpTaskMode() {
  gScreenSemaphores = new TUSemaphoreGroup;
  gScreenSemaphores->Init(3);
  gScreenRamSemaphore = new TULockingSemaphore;
  gScreenRamSemaphore->Init();
  auto makeList = [](TUSemaphoreOpList** list) {
    *list = new TUSemaphoreOpList;
    return *list;
  };
  makeList(&gScreenLockList)->Init(1, 0x00020001ul);
  makeList(&gScreenUnlockList)->Init(1, 0x0002FFFFul);
  makeList(&gScreenTestUnlockList)->Init(3, 0x0002FFFFul, 0x00020000ul, 0x00020001ul);
  makeList(&gScreenTriggerLCDList)->Init(1, 0x00010001ul);
  makeList(&gScreenAcquireLCDList)->Init(2, 0x00000000ul, 0x00000001ul);
  makeList(&gScreenReleaseLCDList)->Init(1, 0x0000FFFFul);
  makeList(&gScreenStartLCDUpdateList)->Init(4, 0x00000000ul, 0x00000001ul, 0x0001FFFFul, 0x00020000ul);
  makeList(&gScreenFinishLCDUpdateList)->Init(1, 0x0000FFFFul);
  gScreenDriverTask = new TUTask;
  gScreenDriverTask->Init(ScreenUpdateTask, kScreenTaskStackSize, 0, nullptr, kScreenTaskPriority,
                          kScreenTaskName);
}

void PointPortAtScreen(GrafPort* port) {
  port->portBits = gfxGlobals.screenBits;
  port->portRect = gfxGlobals.screenBits.bounds;
  InitPortRgns(port);
}

}  // namespace

void InitScreen(TScreenDriver* driver) {
  gTheScreen = driver;
  driver->ScreenSetup();
  driver->PowerInit();
  RebuildFromDriver();
  PixelMap& screen = gfxGlobals.screenBits;
  if (screen.baseAddr == nullptr) {
    ScreenInfo info;
    driver->GetScreenInfo(&info);
    long size = FrameBufferSize(info);
    Ptr pixels = NewPtr(static_cast<Size>(size));
    if (pixels != nullptr) std::memset(pixels, 0, static_cast<size_t>(size));
    screen.baseAddr = pixels;
    RefreshAlertInfo();
  }
  SetEmptyRect(&gScreenDirtyRect);
  gScreenDrawingDepth = 0;
  if (!gOSIsRunning || gCurrentTask.load() == nullptr) {
    driver->PowerOn();
  } else if (gScreenSemaphores == nullptr) {
    SetUpTaskMode();
    driver->PowerOn();
    gScreenDriverTask->Start();
  }
  screenWidth = screen.bounds.right - screen.bounds.left;
  screenHeight = screen.bounds.bottom - screen.bounds.top;
  PointPortAtScreen(GetCurrentPort());
  NoteScreenCovered(&kEveryPixel);
}

void SetupScreenPixelMap() {
  RebuildFromDriver();
}

void SetScreenInfo() {
  RefreshAlertInfo();
}

void SetAlertScreenInfo(TAlertScreenInfo* info) {
  gAlertScreenInfo = *info;
}

void SetScreenSize(long, long) {}

void SetOrientation(long orientation) {
  SetGrafInfo(kGrafInfoOrientation, orientation);
  PointPortAtScreen(&gGrafPort);
  const Rect& bounds = gfxGlobals.screenBits.bounds;
  long w = bounds.right - bounds.left;
  long h = bounds.bottom - bounds.top;
  bool landscape = (orientation & ~2L) == 1;
  screenWidth = landscape ? std::max(w, h) : std::min(w, h);
  screenHeight = landscape ? std::min(w, h) : std::max(w, h);
}

void LCDPowerInit(unsigned char) {
  if (gTheScreen != nullptr) gTheScreen->PowerInit();
}

void LCDPowerOn(unsigned char) {
  if (gTheScreen != nullptr) gTheScreen->PowerOn();
}

void LCDPowerOff(unsigned char) {
  if (gTheScreen != nullptr) gTheScreen->PowerOff();
}

long GetGrafInfo(long selector, void* out) {
  const PixelMap& screen = gfxGlobals.screenBits;
  TScreenDriver* driver = gTheScreen;
  auto feature = [&](long number, long unbound) {
    *static_cast<long*>(out) = driver != nullptr ? driver->GetFeature(number) : unbound;
  };
  switch (selector) {
    case kGrafInfoPixelMap:
      *static_cast<PixelMap*>(out) = screen;
      break;
    case kGrafInfoResolution:
      *static_cast<Point*>(out) = screen.deviceRes;
      break;
    case kGrafInfoDepth:
      *static_cast<long*>(out) = static_cast<long>(screen.pixMapFlags & kPixMapDepthMask);
      break;
    case kGrafInfoContrast:
      feature(kFeatureContrast, 0);
      break;
    case kGrafInfoOrientation:
      feature(kFeatureOrientation, kUnboundOrientation);
      break;
    case kGrafInfoBacklight:
      feature(kFeatureBacklight, 0);
      break;
    case kGrafInfoFeature5:
      feature(kFeature5, kUnboundFeature5);
      break;
    case kGrafInfoScreenInfo:
      if (driver != nullptr) driver->GetScreenInfo(static_cast<ScreenInfo*>(out));
      break;
    default:
      break;
  }
  return 0;
}

void SetGrafInfo(long selector, long value) {
  if (gTheScreen == nullptr) return;
  switch (selector) {
    case kGrafInfoContrast:
      gTheScreen->SetFeature(kFeatureContrast, value);
      return;
    case kGrafInfoBacklight:
      gTheScreen->SetFeature(kFeatureBacklight, value);
      return;
    case kGrafInfoOrientation:
      break;
    default:
      return;
  }
  // Turning rebuilds the driver's buffers, the screen pixel map and the frame buffer; in task mode no
  // update may read them half rebuilt (the pixel map's rows and bounds would disagree), so the driver
  // and the frame buffer are held as an update holds them.
  bool tasks = gScreenSemaphores != nullptr;
  if (tasks) {
    BlockLCDActivity(true);
    gScreenRamSemaphore->Acquire(0);
  }
  gTheScreen->SetFeature(kFeatureOrientation, value);
  RebuildFromDriver();
  PixelMap& screen = gfxGlobals.screenBits;
  if (void* pixels = GetPixelMapBits(&screen)) {
    long rows = screen.bounds.bottom - screen.bounds.top;
    std::memset(pixels, 0, static_cast<size_t>(std::max(rows, 0L) * std::max<long>(screen.rowBytes, 0)));
  }
  NoteScreenCovered(&kEveryPixel);
  if (tasks) {
    gScreenRamSemaphore->Release();
    BlockLCDActivity(false);
  }
}
