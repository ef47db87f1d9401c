// The screen in task mode, in a booted kernel: the screen semaphores and the 'scrn' update task are
// made by the first binding in a task; several tasks draw into the screen, one of them in drawing
// sequences that keep the update task out, and what the driver finally shows equals the same calls
// drawn in direct mode. Every primitive that reports into an empty dirty rectangle raises one update
// request, whether or not it reports a rectangle.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/Blitter.h"
#include "graphics/HostScreenDriver.h"
#include "graphics/ScreenBridge.h"
#include "kernel/Scheduler.h"
#include "kernel/UserSemaphores.h"
#include "kernel/UserTasks.h"
#include "kernel/UserTime.h"
#include "tests/graphics/TestPixelMap.h"
#include "tests/support/TaskBodies.h"

namespace {

constexpr long kWidth = 48;
constexpr long kHeight = 64;
constexpr long kDepth = 4;
constexpr long kDrawers = 3;
constexpr long kCallsPerDrawer = 24;
constexpr long kBandWidth = kWidth / kDrawers;
constexpr unsigned long kDrawerStack = 16384;
constexpr unsigned long kDrawerPriority = 10;
constexpr unsigned long kDrawerName = 0x64727730;  // 'drw0', 'drw1', ...

struct DrawCall {
  Rect r;
  long level;
};

// Drawer n's calls: rectangles inside its own band of columns (so that the order between drawers does
// not matter), overlapping one another, each filled with one level.
std::vector<DrawCall> DrawerCalls(long drawer) {
  std::mt19937 random(static_cast<unsigned>(100 + drawer));
  std::uniform_int_distribution<long> column(0, kBandWidth - 1);
  std::uniform_int_distribution<long> row(0, kHeight - 1);
  std::uniform_int_distribution<long> level(1, 15);
  std::vector<DrawCall> calls;
  for (long k = 0; k < kCallsPerDrawer; ++k) {
    long a = column(random);
    long b = column(random);
    long c = row(random);
    long d = row(random);
    long left = drawer * kBandWidth;
    calls.push_back(
        {Rect{static_cast<int16_t>(std::min(c, d)), static_cast<int16_t>(left + std::min(a, b)),
              static_cast<int16_t>(std::max(c, d) + 1), static_cast<int16_t>(left + std::max(a, b) + 1)},
         level(random)});
  }
  return calls;
}

PatternHandle gLevels[16];
THostScreenDriver* gHost = nullptr;
long gFinished = 0;

void Draw(PixelMap* target, const DrawCall& call) {
  RgnBlt(nullptr, target, &call.r, &call.r, kModePattern, gLevels[call.level], wideHandle, wideHandle,
         wideHandle);
}

// Drawer 0 draws in sequences of four primitives under the screen lock; the others draw primitive by
// primitive, yielding between them.
void DrawerEntry(void* data, unsigned long, unsigned long) {
  long drawer = *static_cast<long*>(data);
  std::vector<DrawCall> calls = DrawerCalls(drawer);
  PixelMap* screen = &gfxGlobals.screenBits;
  for (size_t k = 0; k < calls.size(); ++k) {
    if (drawer == 0 && k % 4 == 0) {
      StartDrawing(nullptr, nullptr);
      // Let an update that began before the lock was taken finish first.
      Sleep(50 * kMilliseconds);
      long shown = gHost->BlitCount();
      for (size_t j = k; j < k + 4; ++j)
        Draw(screen, calls[j]);
      Sleep(100 * kMilliseconds);
      KernelCheck(gHost->BlitCount() == shown, "nothing is shown while a drawing sequence is open");
      StopDrawing(nullptr, nullptr);
      KernelCheck(gHost->BlitCount() > shown, "the outermost StopDrawing shows what was drawn");
      k += 3;
    } else if (drawer != 0) {
      Draw(screen, calls[k]);
      Sleep(static_cast<unsigned long>(3 + drawer) * kMilliseconds);
    }
  }
  ++gFinished;
}

long gDrawerNumbers[kDrawers] = {0, 1, 2};

TEST(ScreenTasksTest, TheUpdateTaskShowsWhatSeveralTasksDraw) {
  KernelWorldResult result = RunBootedTest([] {
    InitGraf();
    for (long level = 0; level < 16; ++level) {
      TestPattern* pattern = new TestPattern(kDepth, static_cast<uint32_t>(level));
      gLevels[level] = pattern->Pattern();
    }
    gHost = static_cast<THostScreenDriver*>(NewProtocolFrom<TScreenDriver>(THostScreenDriver::kClassInfo));
    ASSERT_TRUE(gHost->Configure(kWidth, kHeight, kDepth, 72));
    InitScreen(gHost);
    ASSERT_NE(gScreenSemaphores, nullptr);
    ASSERT_NE(gScreenRamSemaphore, nullptr);
    ASSERT_NE(gScreenDriverTask, nullptr);
    // A second binding makes no second set and does not power the driver again.
    TUSemaphoreGroup* semaphores = gScreenSemaphores;
    InitScreen(gHost);
    EXPECT_EQ(gScreenSemaphores, semaphores);

    for (long& number : gDrawerNumbers) {
      TUTask task;
      ASSERT_EQ(task.Init(DrawerEntry, kDrawerStack, sizeof number, &number, kDrawerPriority,
                          kDrawerName + static_cast<unsigned long>(number)),
                0);
      ASSERT_EQ(task.Start(), 0);
    }
    while (gFinished < kDrawers)
      Sleep(20 * kMilliseconds);
    // The last primitives reach the driver within one pace of the update task.
    Sleep(100 * kMilliseconds);
    EXPECT_TRUE(EmptyRect(&gScreenDirtyRect));

    TestPixelMap direct(kWidth, kHeight, kDepth);
    for (long drawer = 0; drawer < kDrawers; ++drawer)
      for (const DrawCall& call : DrawerCalls(drawer))
        Draw(direct.Map(), call);
    long framed = 0;
    long shownWrong = 0;
    for (long v = 0; v < kHeight; ++v) {
      for (long h = 0; h < kWidth; ++h) {
        long value = static_cast<long>(direct.Get(h, v));
        if (static_cast<long>(GetPixel(&gfxGlobals.screenBits, h, v)) != value) {
          if (framed++ < 5)
            KernelTrace("frame %ld,%ld: %ld not %ld", h, v,
                        static_cast<long>(GetPixel(&gfxGlobals.screenBits, h, v)), value);
        }
        if (gHost->Gray(h, v) != value * 255 / 15) {
          if (shownWrong++ < 5)
            KernelTrace("shown %ld,%ld: %ld not %ld", h, v, gHost->Gray(h, v), value * 255 / 15);
        }
      }
    }
    EXPECT_EQ(framed, 0);
    EXPECT_EQ(shownWrong, 0);

    // The screen lock's levels all go at once; the update task then shows what is pending.
    long shown = gHost->BlitCount();
    StartDrawing(nullptr, nullptr);
    StartDrawing(nullptr, nullptr);
    StartDrawing(nullptr, nullptr);
    Draw(&gfxGlobals.screenBits, DrawCall{Rect{0, 0, 4, 4}, 15});
    ReleaseScreenLock();
    Sleep(100 * kMilliseconds);
    EXPECT_GE(gHost->BlitCount(), shown + 1);
    EXPECT_EQ(gHost->Gray(1, 1), 255);

    // Turning while the update task runs: the screen is rebuilt in the new shape and drawing goes on.
    SetOrientation(1);
    EXPECT_EQ(gHost->Width(), kHeight);
    EXPECT_EQ(screenWidth, kHeight);
    SetPort(&gGrafPort);
    Draw(&gfxGlobals.screenBits, DrawCall{Rect{40, 56, 48, 64}, 15});
    Sleep(100 * kMilliseconds);
    EXPECT_EQ(gHost->Gray(63, 47), 255);
    EXPECT_EQ(gHost->Gray(1, 1), 0);
  });
  EXPECT_TRUE(WorldPassed(result));
}

// The update requests pending on the trigger semaphore (at most `limit`), read with lists that take k
// and give them back at once, applied without waiting: the first k that cannot be taken is the count.
long PendingRequests(long limit = 6) {
  for (long k = 1; k <= limit; ++k) {
    TUSemaphoreOpList probe;
    unsigned long take = (kScreenTriggerSemaphore << 16) | (static_cast<unsigned long>(-k) & 0xFFFF);
    unsigned long give = (kScreenTriggerSemaphore << 16) | static_cast<unsigned long>(k);
    KernelCheck(probe.Init(2, take, give) == 0, "a probe list is made");
    if (gScreenSemaphores->SemOp(&probe, kSemNoWait) != 0) return k - 1;
  }
  return limit;
}

// One bracketed primitive: into the screen or an off-screen map, reporting a rectangle or none.
struct BracketStep {
  bool onScreen;
  bool withRect;
  long pendingAfter;  // update requests pending after it
  bool dirtyAfter;    // the dirty rectangle not empty after it
};

TEST(ScreenTasksTest, APrimitiveReportingNoRectangleStillRaisesAnUpdateRequest) {
  KernelWorldResult result = RunBootedTest([] {
    InitGraf();
    for (long level = 0; level < 16; ++level) {
      TestPattern* pattern = new TestPattern(kDepth, static_cast<uint32_t>(level));
      gLevels[level] = pattern->Pattern();
    }
    gHost = static_cast<THostScreenDriver*>(NewProtocolFrom<TScreenDriver>(THostScreenDriver::kClassInfo));
    ASSERT_TRUE(gHost->Configure(kWidth, kHeight, kDepth, 72));
    InitScreen(gHost);
    ASSERT_NE(gScreenSemaphores, nullptr);
    Sleep(100 * kMilliseconds);
    ASSERT_EQ(PendingRequests(), 0);

    // The screen lock keeps the update task from taking the requests while they are counted.
    StartDrawing(nullptr, nullptr);
    TestPixelMap offScreen(kWidth, kHeight, kDepth);
    Rect changed{2, 3, 6, 9};
    const BracketStep steps[] = {
        {false, false, 0, false},  // off the screen: no bracket is taken
        {false, true, 0, false},
        {true, false, 1, false},  // nothing reported into an empty dirty rectangle: still a request
        {true, false, 2, false},  // and another, as the rectangle is still empty
        {true, true, 3, true},    // a rectangle into an empty one: a request
        {true, true, 3, true},    // into a rectangle already pending: none
        {true, false, 3, true},
    };
    for (const BracketStep& step : steps) {
      PixelMap* map = step.onScreen ? &gfxGlobals.screenBits : offScreen.Map();
      if (step.withRect) {
        Draw(map, DrawCall{changed, 15});  // the blitter brackets itself and reports what it changed
      } else {
        KernelCheck(GfxStartDrawing(map, nullptr) == (step.onScreen ? 1 : 0), "only the screen is bracketed");
        GfxStopDrawing(map, nullptr);
      }
      EXPECT_EQ(PendingRequests(), step.pendingAfter);
      EXPECT_EQ(!EmptyRect(&gScreenDirtyRect), step.dirtyAfter);
    }
    EXPECT_EQ(gHost->Gray(4, 3), 0);

    // With the lock gone the update task takes every request, one pass each, and shows the rectangle.
    ReleaseScreenLock();
    Sleep(300 * kMilliseconds);
    EXPECT_EQ(PendingRequests(), 0);
    EXPECT_TRUE(EmptyRect(&gScreenDirtyRect));
    EXPECT_EQ(gHost->Gray(4, 3), 255);

    // A block of updates holds such a request back too; when it ends the update task takes it.
    BlockLCDActivity(true);
    GfxStartDrawing(nullptr, nullptr);
    GfxStopDrawing(nullptr, nullptr);
    Sleep(100 * kMilliseconds);
    EXPECT_EQ(PendingRequests(), 1);
    BlockLCDActivity(false);
    Sleep(100 * kMilliseconds);
    EXPECT_EQ(PendingRequests(), 0);
  });
  EXPECT_TRUE(WorldPassed(result));
}

}  // namespace
