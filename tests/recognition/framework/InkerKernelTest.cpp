// The inker task in a booted kernel: its pen-mode commands and replies, and the automatic calibration
// of a skewed tablet (the host driver taps each cross itself), which converges so that taps land on
// their targets; a calibration without a pen ends at its time limit, and one interrupted by another
// request or a power-off notice ends at once. The crosses are drawn and erased on the screen.
#include <gtest/gtest.h>

#include <cstdlib>

#include "interpreter/ObjectStartup.h"
#include "kernel/GenericCalls.h"
#include "kernel/NameServer.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTasks.h"
#include "kernel/UserTime.h"
#include "kernel/host/Reboot.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMConstants.h"
#include "objects/Symbols.h"
#include "recognition/framework/Calibration.h"
#include "recognition/framework/CalibrationScreens.h"
#include "recognition/framework/HostTablet.h"
#include "recognition/framework/Inker.h"
#include "tests/support/TaskBodies.h"
#include "tests/system/SystemTestScreen.h"

namespace inker_kernel_test {
namespace {

constexpr long kWidth = 320;
constexpr long kHeight = 240;

InkerRequest Request(uint64_t command, uint64_t data = 0) {
  InkerRequest request{};
  request.eventClass = 0x76656C74;
  request.eventId = 0x696E6B72;
  request.command = command;
  request.data = data;
  return request;
}

// Starts graphics and a screen, the host driver and the inker with a view-world port of the test's own.
struct InkerWorld {
  InkerWorld() {
    InitGraf();
    screen.Open(kWidth, kHeight, 1);
    HostTabletRegisterDriver();
    EXPECT_EQ(viewPort.Init(), 0);
    EXPECT_EQ(StartInker(&viewPort), 0);
    EXPECT_NE(InkerPort(), nullptr);
  }
  SystemTestScreen screen;
  TUPort viewPort;
};

// Taps (x, y) in polling mode and answers where the driver put the pen.
bool TapLandsAt(long x, long y, long* landedX, long* landedY) {
  SetTabletPolling(1);
  HostTabletRawTap(x, y, 100);
  bool found = false;
  for (int step = 0; step < 2000 && !found; ++step) {
    long px = 0;
    long py = 0;
    unsigned long kind = 0;
    unsigned char up = 1;
    if (PollTablet(&px, &py, &kind, &up) == 0 && up == 0) {
      *landedX = (px + 0x8000) >> 16;
      *landedY = (py + 0x8000) >> 16;
      found = true;
    }
    Sleep(kMilliseconds);
  }
  for (int step = 0; step < 2000 && HostTabletRawPenActive(); ++step)
    Sleep(kMilliseconds);
  SetTabletPolling(0);
  return found;
}

TEST(InkerKernel, PenModeCommandsAnswerThePreviousMode) {
  KernelWorldResult result = RunBootedTest([] {
    InkerWorld world;
    struct Case {
      uint64_t command;
      uint64_t answer;
    } cases[] = {
        {kInkerGetPenMode, 2 + 7},
        {kInkerGetNextPenMode, 2 + 12},
        {10, 2 + 7},
        {kInkerGetPenMode, 3 + 7},
        {14, 2 + 12},
        {kInkerGetNextPenMode, 2 + 12},
        {kInkerOff, 3 + 7},
        {kInkerGetPenMode, 0 + 7},
    };
    for (const Case& c : cases) {
      InkerRequest request = Request(c.command);
      unsigned long size = 0;
      ASSERT_EQ(InkerRPC(&request, kInkerRequestSize, &size), 0);
      EXPECT_EQ(request.command, c.answer) << "command " << c.command;
      EXPECT_EQ(size, c.command == kInkerOff ? kInkerOffReplySize : kInkerRequestSize);
    }
    // The calibration record comes back whole.
    InkerRequest get = Request(kInkerGetCalibration);
    unsigned long size = 0;
    ASSERT_EQ(InkerRPC(&get, kInkerRequestSize, &size), 0);
    EXPECT_EQ(size, kInkerCalibrationRequestSize);
    // Reading it also keeps it in the record that survives a restart: a tag, then x scale, x offset,
    // y scale and y offset.
    const uintptr_t* kept = gGlobalsThatLiveAcrossReboot + kRebootCalibrationWord;
    EXPECT_EQ(kept[0], kTabletCalibrationTag);
    EXPECT_EQ(static_cast<int32_t>(kept[1]), get.extra.calibration.xScale);
    EXPECT_EQ(static_cast<int32_t>(kept[2]), get.extra.calibration.xOffset);
    EXPECT_EQ(static_cast<int32_t>(kept[3]), get.extra.calibration.yScale);
    EXPECT_EQ(static_cast<int32_t>(kept[4]), get.extra.calibration.yOffset);
    Calibration changed = get.extra.calibration;
    changed.xOffset += 5 << 16;
    InkerRequest set = Request(kInkerSetCalibration);
    set.extra.calibration = changed;
    ASSERT_EQ(InkerRPC(&set, kInkerCalibrationRequestSize, nullptr), 0);
    InkerRequest again = Request(kInkerGetCalibration);
    ASSERT_EQ(InkerRPC(&again, kInkerRequestSize, nullptr), 0);
    EXPECT_EQ(again.extra.calibration.xOffset, changed.xOffset);
    InkerRequest needed = Request(kInkerRecalibrationNeeded, 9);
    ASSERT_EQ(InkerRPC(&needed, kInkerRequestSize, nullptr), 0);
    EXPECT_EQ(needed.data, 0u);
  });
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
}

TEST(InkerKernel, AutomaticCalibrationOfASkewedTabletConverges) {
  KernelWorldResult result = RunBootedTest([] {
    InkerWorld world;
    HostTabletSetSkew(7.0, -5.0, 1.08, 0.93);
    long x = 0;
    long y = 0;
    ASSERT_TRUE(TapLandsAt(100, 100, &x, &y));
    EXPECT_GT(std::labs(x - 100) + std::labs(y - 100), 2);  // skewed before calibration
    HostTabletAutoCalibrate(1);
    InkerRequest request = Request(kInkerCalibrate, 0);
    ASSERT_EQ(InkerRPC(&request, kInkerRequestSize, nullptr), 0);
    EXPECT_EQ(static_cast<long>(static_cast<int64_t>(request.data)), 0);
    HostTabletAutoCalibrate(0);
    Calibration calibration{};
    GetTabletCalibration(&calibration);
    EXPECT_EQ(calibration.flags[0], 1);
    EXPECT_EQ(calibration.flags[1], 1);
    EXPECT_EQ(calibration.flags[2], 0);
    const long targets[][2] = {{20, 20}, {160, 120}, {300, 220}, {250, 40}};
    for (const auto& target : targets) {
      ASSERT_TRUE(TapLandsAt(target[0], target[1], &x, &y));
      EXPECT_LE(std::labs(x - target[0]), 1) << target[0] << "," << target[1];
      EXPECT_LE(std::labs(y - target[1]), 1) << target[0] << "," << target[1];
    }
    HostTabletSetSkew(0.0, 0.0, 1.0, 1.0);
  });
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
}

TEST(InkerKernel, CalibrationWithoutAPenEndsAtItsLimit) {
  KernelWorldResult result = RunBootedTest([] {
    InkerWorld world;
    Calibration before{};
    GetTabletCalibration(&before);
    InkerRequest request = Request(kInkerCalibrate, kSeconds);
    ASSERT_EQ(InkerRPC(&request, kInkerRequestSize, nullptr), 0);
    EXPECT_EQ(static_cast<long>(static_cast<int64_t>(request.data)), kCalibrationTimedOut);
    Calibration after{};
    GetTabletCalibration(&after);
    EXPECT_EQ(after.xScale, before.xScale);
    EXPECT_EQ(after.xOffset, before.xOffset);
    EXPECT_EQ(GetTabletPolling(), 0);
  });
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
}

TEST(InkerKernel, ARequestMeanwhileInterruptsCalibration) {
  KernelWorldResult result = RunBootedTest([] {
    InkerWorld world;
    TUPort* port = InkerPort();
    ASSERT_NE(port, nullptr);
    TUAsyncMessage calibrate;
    ASSERT_EQ(calibrate.Init(1), 0);
    InkerRequest request = Request(kInkerCalibrate, 0);
    InkerRequest reply{};
    ASSERT_EQ(port->SendRPCGoo(calibrate.GetMsgId(), calibrate.GetReplyMemId(), nullptr, &request,
                               kInkerRequestSize, 0, 1, 0, &reply, sizeof reply),
              0);
    Sleep(100 * kMilliseconds);
    InkerRequest other = Request(kInkerGetPenMode);
    ASSERT_EQ(InkerRPC(&other, kInkerRequestSize, nullptr), 0);
    EXPECT_EQ(other.command, kInkerGetPenMode);  // answered empty by the calibration's wait
    EXPECT_EQ(calibrate.BlockTillDone(), 0);
    EXPECT_EQ(static_cast<long>(static_cast<int64_t>(reply.data)), kCalibrationInterrupted);
  });
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
}

bool Black(long x, long y) {
  const PixelMap& bits = gfxGlobals.screenBits;
  const auto* base = static_cast<const uint8_t*>(bits.baseAddr);
  return (base[y * bits.rowBytes + x / 8] & (0x80 >> (x % 8))) != 0;
}

long BlackOnScreen() {
  long count = 0;
  for (long y = 0; y < kHeight; ++y)
    for (long x = 0; x < kWidth; ++x)
      count += Black(x, y) ? 1 : 0;
  return count;
}

// What the screen and the procedure showed while the pen was held on the first cross.
struct HoldSeen {
  bool crossDrawn = false;  // the first cross, before the pen came
  bool darkened = false;    // its target inverted, the pen still down
  long nextX = 0;           // the cross shown once the pen was lifted
  long nextY = 0;
  long result = 0;       // the calibration's
  long blackAtEnd = -1;  // pixels left on the screen when it ended
};

// Holds the pen on the first cross while calibrating with a 2-second limit, moving it between two
// points `spread` pixels apart (8 raw units a pixel on this screen).
HoldSeen HoldOnFirstCross(long spread) {
  HoldSeen seen;
  InkerWorld world;
  TUPort* port = InkerPort();
  EXPECT_NE(port, nullptr);
  if (port == nullptr) return seen;
  TUAsyncMessage calibrate;
  EXPECT_EQ(calibrate.Init(1), 0);
  InkerRequest request = Request(kInkerCalibrate, 2 * kSeconds);
  InkerRequest reply{};
  EXPECT_EQ(port->SendRPCGoo(calibrate.GetMsgId(), calibrate.GetReplyMemId(), nullptr, &request,
                             kInkerRequestSize, 0, 1, 0, &reply, sizeof reply),
            0);
  Sleep(50 * kMilliseconds);
  long x = 0;
  long y = 0;
  EXPECT_TRUE(HostTabletCalibrationTargetAt(&x, &y));
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 10);
  // The cross runs from (2, 2) to (18, 18) both ways; the corners of its target stay white.
  seen.crossDrawn = Black(5, 5) && Black(15, 5) && Black(10, 10) && !Black(19, 1) && !Black(1, 19);
  HostTabletRawPenDown(x, y);
  for (int step = 0; step < 60; ++step) {
    HostTabletRawPenMove(x + (step % 2) * spread, y);
    Sleep(15 * kMilliseconds);
  }
  seen.darkened = Black(19, 1) && Black(1, 19) && !Black(5, 5);
  HostTabletRawPenUp();
  Sleep(200 * kMilliseconds);
  EXPECT_TRUE(HostTabletCalibrationTargetAt(&seen.nextX, &seen.nextY));
  EXPECT_EQ(calibrate.BlockTillDone(), 0);
  seen.result = static_cast<long>(static_cast<int64_t>(reply.data));
  seen.blackAtEnd = BlackOnScreen();
  return seen;
}

TEST(InkerKernel, OnlyASteadyPenDarkensTheCross) {
  KernelWorldResult steady = RunBootedTest([] {
    HoldSeen seen = HoldOnFirstCross(0);
    EXPECT_TRUE(seen.crossDrawn);
    EXPECT_TRUE(seen.darkened);
    EXPECT_EQ(seen.nextX, kWidth - 10);  // the second cross
    EXPECT_EQ(seen.nextY, kHeight - 10);
    EXPECT_EQ(seen.result, kCalibrationTimedOut);
    EXPECT_EQ(seen.blackAtEnd, 0);  // the screen is erased at the end
  });
  EXPECT_TRUE(WorldPassed(steady)) << steady.errors;
  // Samples spread over more than 25 raw units never count: the first cross stays as it was.
  KernelWorldResult shaky = RunBootedTest([] {
    HoldSeen seen = HoldOnFirstCross(4);
    EXPECT_TRUE(seen.crossDrawn);
    EXPECT_FALSE(seen.darkened);
    EXPECT_EQ(seen.nextX, 10);
    EXPECT_EQ(seen.nextY, 10);
    EXPECT_EQ(seen.result, kCalibrationTimedOut);
    EXPECT_EQ(seen.blackAtEnd, 0);
  });
  EXPECT_TRUE(WorldPassed(shaky)) << shaky.errors;
}

TEST(InkerKernel, APowerOffNoticeInterruptsCalibration) {
  KernelWorldResult result = RunBootedTest([] {
    InkerWorld world;
    TUPort* port = InkerPort();
    ASSERT_NE(port, nullptr);
    TUAsyncMessage calibrate;
    ASSERT_EQ(calibrate.Init(1), 0);
    InkerRequest request = Request(kInkerCalibrate, 0);
    InkerRequest reply{};
    ASSERT_EQ(port->SendRPCGoo(calibrate.GetMsgId(), calibrate.GetReplyMemId(), nullptr, &request,
                               kInkerRequestSize, 0, 1, 0, &reply, sizeof reply),
              0);
    Sleep(100 * kMilliseconds);
    TSendSystemEvent notice(0x7070656E);  // 'ppen'
    ASSERT_EQ(notice.Init(), 0);
    uint64_t event[3] = {0x76656C74, 0x7379736D, 0x7070656E};  // 'velt', 'sysm', 'ppen'
    EXPECT_EQ(notice.SendSystemEvent(event, sizeof event), 0);
    EXPECT_EQ(calibrate.BlockTillDone(), 0);
    EXPECT_EQ(static_cast<long>(static_cast<int64_t>(reply.data)), kCalibrationInterrupted);
    // Once calibration has ended its port no longer receives the notices: nobody is registered.
    EXPECT_EQ(notice.SendSystemEvent(event, sizeof event), kOSErrNameNotRegistered);
    InkerRequest mode = Request(kInkerGetPenMode);
    ASSERT_EQ(InkerRPC(&mode, kInkerRequestSize, nullptr), 0);
    EXPECT_EQ(mode.command, 2u + 7u);
  });
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
}

// With the object system started (as the system world starts it before the inker), the screens
// show their picture and text too: the first screen's five lines lie between the text's top and the
// bottom of the screen.
TEST(InkerKernel, TheScreensShowTheirTextWithTheObjectSystem) {
  KernelWorldResult result = RunBootedTest([] {
    InitROMSymbols();
    gObjectHeapSize = 2 * 1024 * 1024;
    ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0);
    InitObjects();
    RefVar fonts(AllocateFrame());
    RefVar vesk(GetArraySlotRef(Rromfontlist, 0));
    SetFrameSlot(fonts, RefVar(Intern("vesk")), vesk);
    RefVar vars(gVarFrame);
    SetFrameSlot(vars, RefVar(Intern("fonts")), fonts);
    InkerWorld world;
    TUPort* port = InkerPort();
    ASSERT_NE(port, nullptr);
    TUAsyncMessage calibrate;
    ASSERT_EQ(calibrate.Init(1), 0);
    InkerRequest request = Request(kInkerCalibrate, kSeconds);
    InkerRequest reply{};
    ASSERT_EQ(port->SendRPCGoo(calibrate.GetMsgId(), calibrate.GetReplyMemId(), nullptr, &request,
                               kInkerRequestSize, 0, 1, 0, &reply, sizeof reply),
              0);
    Sleep(50 * kMilliseconds);
    const CalibrationLayout layout = LayOutCalibration(gfxGlobals.screenBits.bounds);
    long textInk = 0;
    long pictureInk = 0;
    for (long y = 0; y < kHeight; ++y)
      for (long x = 0; x < kWidth; ++x)
        if (Black(x, y)) (y >= layout.textTop ? textInk : pictureInk) += 1;
    EXPECT_GT(textInk, 500);
    EXPECT_GT(pictureInk, 0);
    const long lineHeight = CalibrationLineHeight();
    EXPECT_GT(lineHeight, 0);
    for (long y = layout.textTop + 5 * lineHeight + lineHeight / 2; y < kHeight; ++y)
      for (long x = 0; x < kWidth; ++x)
        EXPECT_FALSE(Black(x, y)) << x << "," << y;
    EXPECT_EQ(calibrate.BlockTillDone(), 0);
    EXPECT_EQ(static_cast<long>(static_cast<int64_t>(reply.data)), kCalibrationTimedOut);
    EXPECT_EQ(BlackOnScreen(), 0);
  });
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
}

}  // namespace
}  // namespace inker_kernel_test
