// The screen bridge: binds graphics to one screen driver, builds the screen pixel map and its frame
// buffer, and brings what is drawn into the screen's pixels to the driver. Two modes, fixed by the
// first `InitScreen`: direct mode (one thread; two counters stand in for the screen semaphores) and
// task mode (the kernel's task world runs: three screen semaphores, the RAM lock on the frame buffer
// and the 'scrn' update task). Nothing here throws.
#pragma once

#include <cstdint>

#include "graphics/ScreenDriver.h"

class TUSemaphoreGroup;
class TUSemaphoreOpList;
class TULockingSemaphore;
class TUTask;

// What alerts draw through without views: the driver, a copy of the screen pixel map (rowBytes 0 when
// it has no pixels) and the low byte of the driver's orientation when the copy was made.
struct TAlertScreenInfo {
  TScreenDriver* driver;
  PixelMap pixelMap;
  uint8_t orientation;
};

extern TScreenDriver* gTheScreen;
extern long screenWidth;  // the screen as the view system sees it
extern long screenHeight;
extern TAlertScreenInfo gAlertScreenInfo;
extern Rect gScreenDirtyRect;     // screen pixel coordinates; empty when nothing is pending
extern long gScreenDrawingDepth;  // direct mode: open brackets of both kinds
extern long gLCDBlocked;          // direct mode: outstanding blocks of screen updates

// Task mode only (null in direct mode); made once and kept to the end of the process.
extern TUSemaphoreGroup* gScreenSemaphores;  // 0 the driver (LCD), 1 update requests, 2 the screen lock
extern TULockingSemaphore* gScreenRamSemaphore;
extern TUSemaphoreOpList* gScreenLockList;
extern TUSemaphoreOpList* gScreenUnlockList;
extern TUSemaphoreOpList* gScreenTestUnlockList;
extern TUSemaphoreOpList* gScreenTriggerLCDList;
extern TUSemaphoreOpList* gScreenAcquireLCDList;
extern TUSemaphoreOpList* gScreenReleaseLCDList;
extern TUSemaphoreOpList* gScreenStartLCDUpdateList;
extern TUSemaphoreOpList* gScreenFinishLCDUpdateList;
extern TUTask* gScreenDriverTask;

// The screen's semaphores by index in `gScreenSemaphores`.
constexpr unsigned long kScreenLCDSemaphore = 0;
constexpr unsigned long kScreenTriggerSemaphore = 1;
constexpr unsigned long kScreenLockSemaphore = 2;

// The update task: priority, stack, name and its pace (33 ms in clock units).
constexpr unsigned long kScreenTaskPriority = 11;
constexpr unsigned long kScreenTaskStackSize = 4096;
constexpr unsigned long kScreenTaskName = 0x7363726E;  // 'scrn'
constexpr unsigned long kScreenUpdateInterval = 121638;

// Binds the made and configured driver: sets it up and powers it, builds the screen pixel map (with a
// zeroed frame buffer when it has none), chooses the mode and points the current port at the screen.
void InitScreen(TScreenDriver* driver);
// Rebuilds the screen pixel map from the bound driver (base address kept), sets the gestalt hook and
// refreshes the alert record.
void SetupScreenPixelMap();
// Refreshes the alert record from the bound driver and the screen pixel map.
void SetScreenInfo();
void SetAlertScreenInfo(TAlertScreenInfo* info);
void SetScreenSize(long width, long height);  // does nothing
// Turns the screen (0 to 3; 1 and 3 landscape): the driver, the screen pixel map and frame buffer,
// the global port and the view system's width and height.
void SetOrientation(long orientation);
// The driver's power operations; nothing without a bound driver (the power cycle runs without one).
void LCDPowerInit(unsigned char);
void LCDPowerOn(unsigned char);
void LCDPowerOff(unsigned char);

// The screen lock: brackets a drawing sequence into the screen (pixelMap null: the current port's).
// Nests; the outermost `StopDrawing` shows the changed area (rect, in pixelMap's frame, may be null).
void StartDrawing(PixelMap* pixelMap, Rect* rect);
void StopDrawing(PixelMap* pixelMap, Rect* rect);
// The bracket around one primitive that writes into pixelMap (null: the current port's pixels).
// Answers 1 when that is the screen.
long GfxStartDrawing(PixelMap* pixelMap, Rect* rect);
// Adds rect (in pixelMap's frame; null: nothing) to the dirty rectangle. Direct mode: the outermost
// bracket sends the dirty rectangle, cut to the screen, to the driver; task mode: the update task does.
void GfxStopDrawing(PixelMap* pixelMap, Rect* rect);
// Drops every level of the screen lock.
void ReleaseScreenLock();
// Keeps screen updates away while the caller hands pixels to the driver itself.
void BlockLCDActivity(unsigned char block);
// Shows the dirty rectangle now.
void UpdateHardwareScreen();
// One blit straight to the driver; the dirty rectangle is not touched. A blit in any mode but OR
// covers its destination (see `gScreenCoveredHook`).
void BlitToScreens(PixelMap* pixelMap, Rect* srcRect, Rect* dstRect, long mode);
// Told, with a rectangle in screen pixels, whenever what the driver shows there may have been
// overwritten: the frame buffer shown, a blit in any mode but OR, the screen turned or a driver bound
// (then the whole coordinate plane).
// Whoever draws straight to the driver and must draw again once covered installs it; null: nobody.
// OR blits are not told: they only set pixels, so nothing drawn before them is lost.
extern void (*gScreenCoveredHook)(const Rect* rect);
// Tells the hook, if any; for code that hands pixels to the driver itself.
void NoteScreenCovered(const Rect* rect);
// The update task's entry (task mode); never returns.
void ScreenUpdateTask(void*, unsigned long, unsigned long);

// Graphics information: selector 0 the screen pixel map, 1 its resolution, 2 its depth, 3 contrast,
// 4 orientation, 5 backlight, 6 driver feature 5, 7 the driver's screen info. Always answers 0; an
// unknown selector writes nothing.
constexpr long kGrafInfoPixelMap = 0;
constexpr long kGrafInfoResolution = 1;
constexpr long kGrafInfoDepth = 2;
constexpr long kGrafInfoContrast = 3;
constexpr long kGrafInfoOrientation = 4;
constexpr long kGrafInfoBacklight = 5;
constexpr long kGrafInfoFeature5 = 6;
constexpr long kGrafInfoScreenInfo = 7;
long GetGrafInfo(long selector, void* out);
// Sets contrast (3), orientation (4, rebuilding the screen pixel map and clearing the frame buffer)
// or backlight (5); anything else, or no driver, does nothing.
void SetGrafInfo(long selector, long value);
