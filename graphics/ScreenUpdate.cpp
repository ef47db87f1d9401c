// The screen lock, the dirty rectangle and the screen update. In task mode the brackets meet the update
// task on the screen semaphores and the RAM lock; the outermost `StopDrawing` and the update task take
// the driver (LCD semaphore) first and the RAM lock second, primitives take only the RAM lock and
// blocks of updates only the driver, so no two of them wait on each other in a circle. The dirty
// rectangle changes only under the RAM lock or while the screen lock keeps the update task out.
#include <cstring>

#include "graphics/Blitter.h"
#include "graphics/GrafPorts.h"
#include "graphics/ScreenBridge.h"
#include "kernel/UserSemaphores.h"
#include "kernel/UserTasks.h"
#include "kernel/UserTime.h"

namespace {

bool TaskMode() {
  return gScreenSemaphores != nullptr;
}

const PixelMap* DrawnMap(const PixelMap* pixelMap) {
  return pixelMap != nullptr ? pixelMap : &GetCurrentPort()->portBits;
}

bool ConcernsScreen(const PixelMap* pixelMap) {
  void* screenPixels = GetPixelMapBits(&gfxGlobals.screenBits);
  return screenPixels != nullptr && GetPixelMapBits(DrawnMap(pixelMap)) == screenPixels;
}

// Unites rect, moved from the frame of the map drawn into to the screen's, into the dirty rectangle.
void AddDirty(const PixelMap* pixelMap, const Rect* rect) {
  if (rect == nullptr) return;
  const PixelMap* map = DrawnMap(pixelMap);
  Rect moved = *rect;
  OffsetRect(&moved, -map->bounds.left, -map->bounds.top);
  UnionRect(&gScreenDirtyRect, &moved, &gScreenDirtyRect);
}

void Flush() {
  Rect shown;
  if (SectRect(&gScreenDirtyRect, &gfxGlobals.screenBits.bounds, &shown) && gTheScreen != nullptr) {
    gTheScreen->Blit(&gfxGlobals.screenBits, &shown, &shown, 0);
    NoteScreenCovered(&shown);
  }
  SetEmptyRect(&gScreenDirtyRect);
}

long ApplyList(TUSemaphoreOpList* list, SemFlags flags) {
  return gScreenSemaphores->SemOp(list, flags);
}

// Direct mode: the closing half shared by both brackets.
void CloseDirectBracket() {
  if (--gScreenDrawingDepth > 0) return;
  gScreenDrawingDepth = 0;
  if (gLCDBlocked > 0) return;
  Flush();
}

}  // namespace

void StartDrawing(PixelMap* pixelMap, Rect*) {
  if (!ConcernsScreen(pixelMap)) return;
  if (TaskMode())
    ApplyList(gScreenLockList, kSemNoWait);
  else
    ++gScreenDrawingDepth;
}

void StopDrawing(PixelMap* pixelMap, Rect* rect) {
  if (!ConcernsScreen(pixelMap)) return;
  AddDirty(pixelMap, rect);
  if (!TaskMode()) {
    CloseDirectBracket();
    return;
  }
  if (ApplyList(gScreenTestUnlockList, kSemNoWait) == 0) {
    ApplyList(gScreenAcquireLCDList, 0);
    gScreenRamSemaphore->Acquire(0);
    Flush();
    gScreenRamSemaphore->Release();
    ApplyList(gScreenReleaseLCDList, 0);
  }
  ApplyList(gScreenUnlockList, kSemNoWait);
}

long GfxStartDrawing(PixelMap* pixelMap, Rect*) {
  if (!ConcernsScreen(pixelMap)) return 0;
  if (TaskMode())
    gScreenRamSemaphore->Acquire(0);
  else
    ++gScreenDrawingDepth;
  return 1;
}

void GfxStopDrawing(PixelMap* pixelMap, Rect* rect) {
  if (!ConcernsScreen(pixelMap)) return;
  bool wasEmpty = EmptyRect(&gScreenDirtyRect);
  AddDirty(pixelMap, rect);
  if (!TaskMode()) {
    CloseDirectBracket();
    return;
  }
  if (wasEmpty) ApplyList(gScreenTriggerLCDList, 0);
  gScreenRamSemaphore->Release();
}

void ReleaseScreenLock() {
  if (TaskMode()) {
    while (ApplyList(gScreenUnlockList, kSemNoWait) == 0) {
    }
    return;
  }
  if (gScreenDrawingDepth < 1) return;
  gScreenDrawingDepth = 0;
  if (gLCDBlocked > 0) return;
  Flush();
}

void BlockLCDActivity(unsigned char block) {
  if (TaskMode()) {
    ApplyList(block ? gScreenAcquireLCDList : gScreenReleaseLCDList, 0);
    return;
  }
  if (block)
    ++gLCDBlocked;
  else if (gLCDBlocked >= 1)
    --gLCDBlocked;
}

void UpdateHardwareScreen() {
  if (!TaskMode() && gLCDBlocked > 0) return;
  Flush();
}

void BlitToScreens(PixelMap* pixelMap, Rect* srcRect, Rect* dstRect, long mode) {
  if (gTheScreen == nullptr) return;
  gTheScreen->Blit(pixelMap, srcRect, dstRect, mode);
  if (mode != kModeOr) NoteScreenCovered(dstRect);
}

void NoteScreenCovered(const Rect* rect) {
  if (gScreenCoveredHook != nullptr && rect != nullptr) gScreenCoveredHook(rect);
}

void ScreenUpdateTask(void*, unsigned long, unsigned long) {
  for (;;) {
    ApplyList(gScreenStartLCDUpdateList, 0);
    gScreenRamSemaphore->Acquire(0);
    TTime next = TimeFromNow(kScreenUpdateInterval);
    Flush();
    gScreenRamSemaphore->Release();
    ApplyList(gScreenFinishLCDUpdateList, 0);
    SleepTill(&next);
  }
}
