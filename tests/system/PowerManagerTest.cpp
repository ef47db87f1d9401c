// The power manager in the booted kernel on the simulated clock: presses delivered through the switch's
// interrupt source, a stand-in main world registered as 'velt' that answers 'idle' events and sleeps
// through the power cycle, the forced power-off when it stays silent, the battery requests, and the
// script functions that press the switch.
#include "system/PowerManager.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "graphics/HostScreenDriver.h"
#include "graphics/ScreenBridge.h"
#include "kernel/GenericCalls.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTasks.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/KernelErrors.h"
#include "tests/support/TaskBodies.h"
#include "tests/support/views/ViewTestHost.h"

namespace power_manager_test {
namespace {

// What the stand-in main world does with a 'powr' request.
enum class VeltMode { kAnswerAndSleep, kSilent, kAnswerWithMessageWaiting };
VeltMode gVeltMode = VeltMode::kAnswerAndSleep;

std::string CodeText(unsigned long code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8)
    text += static_cast<char>((code >> shift) & 0xFF);
  return text;
}

// "<clock in seconds> <task>: text" (seconds to the millisecond).
void Trace(const char* format, const std::string& text) {
  KernelTrace("%.3f %s: %s", static_cast<double>(ClockNow()) / kTimeUnitsPerSecond, CurrentTaskName().c_str(),
              (std::string(format) + text).c_str());
}

class VeltIdleHandler : public TAEventHandler {
 public:
  void AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent* event) override {
    unsigned long code = static_cast<TPowerIdleEvent*>(event)->fCode;
    Trace("idle ", CodeText(code));
    if (code != kPowerSwitchCode) return;
    if (gVeltMode == VeltMode::kSilent) {
      DeferReply();
      return;
    }
    SetReply(sizeof(TPowerIdleEvent), event);
    ReplyImmed();
    if (gVeltMode == VeltMode::kAnswerWithMessageWaiting) {
      // Sent without waiting: the event must outlive the handler.
      static TPowerIdleEvent waiting;
      waiting.fCode = AEventCode("wait");
      // A one-way message of its own that nobody receives before the power cycle looks.
      static TUAsyncMessage message;
      KernelCheck(message.Init(false) == 0, "message made");
      TUPort own(gVeltPort);
      KernelCheck(own.SendGoo(message.GetMsgId(), 0, &waiting, sizeof waiting, 0, 1) == 0, "message sent");
      own.DetachId();
    }
    unsigned long wake = CyclePower();
    char text[32];
    std::snprintf(text, sizeof text, "%#lx", wake);
    Trace("cycled, wake event ", text);
  }
};

// The stand-in main world: its port is the main world's.
class VeltWorld : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(VeltWorld); }
  long MainConstructor() override {
    if (long result = TAppWorld::MainConstructor()) return result;
    gVeltPort = GetMyPort()->GetId();
    auto* handler = new VeltIdleHandler;
    return handler->Init(kVeltIdleEventId, kSystemEventClass);
  }
};

// Hears the power notices broadcast to the system.
class NoticeHandler : public TSystemEventHandler {
 public:
  void PowerOn(TAEvent* event) override {
    Trace("pwon, wake event ", std::to_string(static_cast<TPowerEvent*>(event)->fValue));
  }
  void PowerOff(TAEvent*) override { Trace("pwof", ""); }
  void PowerOffPending(TAEvent*) override { Trace("ppen", ""); }
};

class NoticeWorld : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(NoticeWorld); }
  long MainConstructor() override {
    if (long result = TAppWorld::MainConstructor()) return result;
    auto* handler = new NoticeHandler;
    for (unsigned long code : {kSysEvent_PowerOn, kSysEvent_PowerOff, kSysEvent_PowerOffPending})
      if (long result = handler->Init(code, 0)) return result;
    return 0;
  }
};

// Standard output goes to a file while the world runs; its lines come back as trace lines.
class CapturedOutput {
 public:
  CapturedOutput() {
    std::fflush(stdout);
    fSaved = dup(1);
    fFile = std::tmpfile();
    dup2(fileno(fFile), 1);
  }
  void Finish() {
    std::fflush(stdout);
    dup2(fSaved, 1);
    close(fSaved);
    std::rewind(fFile);
    char line[256];
    while (std::fgets(line, sizeof line, fFile) != nullptr) {
      line[std::strcspn(line, "\n")] = '\0';
      KernelTrace("stdout: %s", line);
    }
    std::fclose(fFile);
  }

 private:
  int fSaved;
  FILE* fFile;
};

// Starts the worlds the power manager talks to, then the manager; `press` before it starts.
// The host counts sleeps for the whole process: worlds report those since they started.
unsigned long gSleepsBefore = 0;
std::string SleepsSinceStart() {
  return std::to_string(HostPowerSleeps() - gSleepsBefore);
}

void StartWorlds(VeltMode mode) {
  gSleepsBefore = HostPowerSleeps();
  gVeltMode = mode;
  HostRegisterBatteryDriver();
  NoticeWorld notices;
  KernelCheck(notices.Init(AEventCode("ntce"), false, 6000) == 0, "notice world started");
  VeltWorld velt;
  KernelCheck(velt.Init(AEventCode("velt"), true, 6000) == 0, "main world started");
  KernelCheck(InitPowerManager() == 0, "power manager started");
  KernelCheck(GetPowerPort() != 0, "power port set");
}

KernelWorldResult RunPowerWorld(VeltMode mode, void (*body)()) {
  BootedWorldOptions options;
  options.stallSeconds = 20;
  options.seconds = 40;
  return RunBootedWorld(
      [mode, body] {
        setenv("VELTOR_TRACE_POWER", "", 1);
        if (std::getenv("POWER_DEBUG") == nullptr) {
          CapturedOutput output;
          StartWorlds(mode);
          body();
          output.Finish();
        } else {
          StartWorlds(mode);
          body();
        }
      },
      options);
}

std::vector<std::string> WithoutBootLines(const KernelWorldResult& result) {
  EXPECT_EQ(result.failures, std::vector<std::string>{});
  std::vector<std::string> lines;
  for (const std::string& line : result.trace)
    if (line != "main: main") lines.push_back(line);
  return lines;
}

using Lines = std::vector<std::string>;

TEST(PowerManager, APressPowersOffThroughTheMainWorldWhichSleepsUntilTheSwitch) {
  KernelWorldResult result = RunPowerWorld(VeltMode::kAnswerAndSleep, [] {
    HostPowerWindowOpened();
    // A host thread presses once the machine sleeps: the backlight button is dropped, the switch
    // wakes it.
    std::thread presser([] {
      while (!HostPowerAsleep())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      HostPowerSwitchPress(kPowerBacklightCode);
      HostPowerSwitchPress(kPowerSwitchCode);
    });
    Trace("press", "");
    HostPowerSwitchPress(kPowerSwitchCode);
    Sleep(kTimeUnitsPerSecond);
    presser.join();
    Trace("slept ", SleepsSinceStart() + ", pending press " + std::to_string(gHostPowerPress.load()));
  });
  EXPECT_EQ(WithoutBootLines(result),
            (Lines{"0.020 main: press",
                   // The press reaches the manager at the next switch; the main world hears 'powr'.
                   "0.020 velt: idle powr",
                   // The notice of a pending power-off, then the power cycle's own notices.
                   "0.020 ntce: ppen", "0.020 ntce: pwof", "0.020 ntce: pwon, wake event 256",
                   "0.020 velt: cycled, wake event 0x100", "1.020 main: slept 1, pending press 0",
                   "stdout: [power] powr", "stdout: [power] woke: event 0x100", "the run ended"}));
  EXPECT_EQ(result.errors, "[host] power off requested\n");
}

TEST(PowerManager, OfTwoPressesBeforeDeliveryTheLastIsDelivered) {
  KernelWorldResult result = RunPowerWorld(VeltMode::kAnswerAndSleep, [] {
    // A screen driver whose backlight the button turns (on, then off).
    auto* screen = NewProtocolFrom<TScreenDriver>(THostScreenDriver::kClassInfo);
    static_cast<THostScreenDriver*>(screen)->Configure(240, 320, 1, 72);
    gTheScreen = screen;
    SetGrafInfo(kGrafInfoBacklight, 0);
    HostPowerSwitchPress(kPowerSwitchCode);
    HostPowerSwitchPress(kPowerBacklightCode);
    Sleep(kTimeUnitsPerSecond);
    long backlight = -1;
    GetGrafInfo(kGrafInfoBacklight, &backlight);
    Trace("slept ", SleepsSinceStart() + ", backlight " + std::to_string(backlight));
    HostPowerSwitchPress(kPowerBacklightCode);
    Sleep(kTimeUnitsPerSecond);
    GetGrafInfo(kGrafInfoBacklight, &backlight);
    Trace("backlight ", std::to_string(backlight));
    gTheScreen = nullptr;
    screen->Delete();
  });
  EXPECT_EQ(
      WithoutBootLines(result),
      (Lines{"0.020 velt: idle bklt", "1.020 main: slept 0, backlight 1", "1.020 velt: idle bklt",
             "2.020 main: backlight 0", "stdout: [power] bklt", "stdout: [power] bklt", "the run ended"}));
  EXPECT_EQ(result.errors, "");
}

TEST(PowerManager, APressBeforeTheManagerStartsWaitsForIt) {
  KernelWorldResult result = RunBootedWorld([] {
    gVeltMode = VeltMode::kAnswerAndSleep;
    HostRegisterBatteryDriver();
    VeltWorld velt;
    KernelCheck(velt.Init(AEventCode("velt"), true, 6000) == 0, "main world started");
    HostRegisterPowerSwitch();
    HostPowerSwitchPress(kPowerBacklightCode);
    Sleep(kTimeUnitsPerSecond);
    Trace("before, pending ", CodeText(gHostPowerPress.load()));
    KernelCheck(InitPowerManager() == 0, "power manager started");
    Sleep(kTimeUnitsPerSecond);
    Trace("after, pending ", std::to_string(gHostPowerPress.load()));
  });
  EXPECT_EQ(WithoutBootLines(result), (Lines{"1.020 main: before, pending bklt", "1.020 velt: idle bklt",
                                             "2.020 main: after, pending 0", "the run ended"}));
}

TEST(PowerManager, AMainWorldSilentForTenSecondsForcesThePowerOff) {
  KernelWorldResult result = RunPowerWorld(VeltMode::kSilent, [] {
    gHostResetHook = [] { Trace("reset, powered off ", std::to_string(gHostPoweredOff)); };
    HostPowerSwitchPress(kPowerSwitchCode);
    Sleep(11 * kTimeUnitsPerSecond);
    Trace("slept on", "");
  });
  // Ten seconds after the request the machine is powered off and reset, which ends the run.
  EXPECT_EQ(WithoutBootLines(result),
            (Lines{"0.020 velt: idle powr", "0.020 ntce: ppen", "10.020 pg&e: reset, powered off 1",
                   "11.020 main: slept on", "stdout: [power] powr", "the run ended"}));
  EXPECT_EQ(result.errors, "[host] power off requested\n[host] machine reset requested\n");
}

TEST(PowerManager, AMessageWaitingForTheMainWorldPreventsTheSleep) {
  KernelWorldResult result = RunPowerWorld(VeltMode::kAnswerWithMessageWaiting, [] {
    HostPowerWindowOpened();
    HostPowerSwitchPress(kPowerSwitchCode);
    Sleep(kTimeUnitsPerSecond);
    Trace("slept ", SleepsSinceStart());
  });
  EXPECT_EQ(WithoutBootLines(result),
            (Lines{"0.020 velt: idle powr", "0.020 ntce: ppen", "0.020 ntce: pwof",
                   "0.020 ntce: pwon, wake event 0", "0.020 velt: cycled, wake event 0",
                   // The waiting message is served once the power cycle is over.
                   "0.020 velt: idle wait", "1.020 main: slept 0", "stdout: [power] powr",
                   "stdout: [power] woke: event 0", "the run ended"}));
  EXPECT_EQ(result.errors, "");
}

// A request to the manager and its reply.
long Request(TPowerManagerEvent* event, unsigned long* replySize) {
  TUPort port(GetPowerPort());
  long result = port.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, replySize, event,
                                kPowerEventHeaderSize + sizeof(unsigned long), 0, 0, 0, event, sizeof *event);
  port.DetachId();
  return result;
}

TEST(PowerManager, AnswersTheBatteryRequests) {
  KernelWorldResult result = RunPowerWorld(VeltMode::kAnswerAndSleep, [] {
    HostBatteryReading reading;
    reading.percent = 42;
    reading.millivolts = 4100;
    HostBatteryPin(&reading, true);
    for (unsigned long code : {1ul, 2ul, 3ul, 4ul, 5ul, 6ul, 7ul, 4ul, 9ul}) {
      TPowerManagerEvent event;
      event.fCode = code;
      event.fArgument = code == 7 ? 0 : (code == 9 ? 1 : 0);
      event.fArgument2 = 5;
      if (code == 9) {
        event.fCode = 4;  // battery 1 does not exist
      }
      unsigned long size = 0;
      long sent = Request(&event, &size);
      char line[160];
      std::snprintf(line, sizeof line, "%lu: sent %ld, %lu bytes, code %ld, argument %lu", code, sent, size,
                    static_cast<long>(event.fCode), event.fArgument);
      std::string text = line;
      if (code == 4 || code == 5)
        text += ", type " + std::to_string(event.fStatus.batteryType) + ", percent " +
                std::to_string(event.fStatus.percent) + ", volts " + std::to_string(event.fStatus.voltage);
      Trace("", text);
    }
  });
  char status[16];
  std::snprintf(status, sizeof status, "%lu", kPowerStatusReplySize);
  const std::string volts = std::to_string(4100LL * 65536 / 1000);
  const std::string full = std::string(status) + " bytes";
  EXPECT_EQ(
      WithoutBootLines(result),
      (Lines{"0.020 main: 1: sent 0, 32 bytes, code 100, argument 0",
             "0.020 main: 2: sent 0, 32 bytes, code 100, argument 0",
             "0.020 main: 3: sent 0, 32 bytes, code 100, argument 0",
             "0.020 main: 4: sent 0, " + full + ", code 0, argument 0, type 1, percent 42, volts " + volts,
             "0.020 main: 5: sent 0, " + full + ", code 0, argument 0, type 1, percent 42, volts " + volts,
             "0.020 main: 6: sent 0, 32 bytes, code 6, argument 1",
             "0.020 main: 7: sent 0, 32 bytes, code 7, argument 0",
             "0.020 main: 4: sent 0, " + full + ", code 0, argument 0, type 5, percent 42, volts " + volts,
             "0.020 main: 9: sent 0, " + full + ", code -10006, argument 1", "the run ended"}));
}

// The script functions, in the object world of the view test host (no kernel: the machine is awake).
class PowerGlobalsTest : public ViewTest {
 protected:
  void TearDown() override {
    gHostPowerPress = 0;
    HostBatteryPin(nullptr, false);
    ViewTest::TearDown();
  }
};

TEST_F(PowerGlobalsTest, TheInstalledFunctionsPressTheSwitchAndPinTheBattery) {
  HostInstallPowerGlobals();
  EXPECT_EQ(Evaluate("HostPowerSwitch()"), NILREF);
  EXPECT_EQ(gHostPowerPress.load(), kPowerSwitchCode);
  EXPECT_EQ(Evaluate("HostBacklightButton()"), NILREF);
  EXPECT_EQ(gHostPowerPress.load(), kPowerBacklightCode);
  const int64_t sleeps = static_cast<int64_t>(HostPowerSleeps());
  EXPECT_EQ(Evaluate("HostSleepCount()"), MAKEINT(sleeps));
  // The wake-after delay is taken by the next sleep: 1000 ms for a value that is no integer.
  for (const auto& [source, milliseconds] :
       {std::pair{"HostWakeAfter(\"soon\")", 1000}, {"HostWakeAfter(20)", 20}}) {
    EXPECT_EQ(Evaluate(source), NILREF);
    auto start = std::chrono::steady_clock::now();
    PlatformPowerOffSystem();
    auto slept = std::chrono::steady_clock::now() - start;
    EXPECT_GE(slept, std::chrono::milliseconds(milliseconds)) << source;
    EXPECT_EQ(PlatformPowerEvent(), kHostWakePowerSwitch);
  }
  EXPECT_EQ(Evaluate("HostSleepCount()"), MAKEINT(sleeps + 2));
  EXPECT_EQ(Evaluate("HostSetBattery({percent: 7, charge: 'charging})"), NILREF);
  HostBatteryReading reading;
  EXPECT_TRUE(HostBatteryRead(&reading));
  EXPECT_EQ(reading.percent, 7);
  EXPECT_EQ(reading.charge, kBatteryCharging);
  const std::pair<const char*, long> counts[] = {{"HostPowerSwitch", 0},
                                                 {"HostBacklightButton", 0},
                                                 {"HostWakeAfter", 1},
                                                 {"HostSleepCount", 0},
                                                 {"HostSetBattery", 1}};
  for (const auto& [name, count] : counts) {
    RefVar functions(gFunctionFrame);
    RefVar tag(Intern(name));
    RefVar function(GetFrameSlotRef(functions.Get(), tag.Get()));
    EXPECT_EQ(GetFunctionArgCount(function), count) << name;
  }
}

}  // namespace
}  // namespace power_manager_test
