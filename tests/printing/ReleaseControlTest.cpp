// Giving up control while a printer waits, in a forking application world of the kernel test host: a
// time limit releases the world's lock, sleeps and takes it back; the unlimited wait blocks while a fork
// serves the world, until a handler regains control for the printer; quitting ends the world in that fork.
#include <gtest/gtest.h>

#include "kernel/AppWorld.h"
#include "kernel/GenericCalls.h"
#include "kernel/UserTasks.h"
#include "printing/Printer.h"
#include "tests/kernel/KernelWorldCalls.h"
#include "tests/support/KernelTestHost.h"
#include "tests/support/TaskBodies.h"

namespace release_control_test {

constexpr unsigned long kTestClass = AEventCode("test");
unsigned long gPortId = 0;

// A printer that does nothing: only its wait state is used.
class TIdlePrinter : public TPrinterBase {
 public:
  long Constructor(char*) override { return 0; }
  long Open(const RefVar&) override { return 0; }
  long Close() override { return 0; }
  long OpenPage() override { return 0; }
  long ClosePage() override { return 0; }
  long RepeatPage() override { return 0; }
  long CancelJob(unsigned char) override { return 0; }
  long IsProblemResolved() override { return 0; }
  void SetPortraitOrientation(unsigned char) override {}
  long FaxEndPage(long) override { return 0; }
};
TIdlePrinter* gPrinter = nullptr;

class PrintingApp : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(PrintingApp); }
  TForkWorld* MakeFork() override { return new PrintingApp; }
  long MainConstructor() override {
    long result = TAppWorld::MainConstructor();
    if (result == 0) gPortId = GetMyPort()->GetId();
    return result;
  }
  long PreMain() override {
    for (const char* name : {"slep", "wait", "wake", "quit"}) {
      auto* handler = new Handler(name);
      handler->Init(AEventCode({name[0], name[1], name[2], name[3], 0}), kTestClass);
    }
    return 0;
  }
  void PostMain() override { TraceAt("post main of the %s", IsMain() ? "main world" : "fork"); }

  class Handler : public TAEventHandler {
   public:
    explicit Handler(const char* name) : fName(name) {}
    // Chosen by the whole event id: no one letter of the four names tells them all apart.
    void AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent* event) override {
      TraceAt("%s handles", fName);
      switch (event->fEventID) {
        case AEventCode("slep"):  // a time limit of 20,000 units
          PrReleaseControl(20000, gPrinter);
          TraceAt("slept");
          break;
        case AEventCode("wait"):  // until regained
          PrReleaseControl(kPrWaitForRegain, gPrinter);
          TraceAt("regained, wait state cleared %d", gPrinter->waitState == nullptr);
          break;
        case AEventCode("wake"):
          TraceAt("wait state set %d", gPrinter->waitState != nullptr);
          PrRegainControl(gPrinter);
          break;
        case AEventCode("quit"):
          static_cast<TAppWorld*>(GetForkWorld())->AETerminateLoop();
          break;
        default:
          break;
      }
    }
    const char* fName;
  };
};

long Send(const char (&id)[5], bool wantReply) {
  TUPort port(gPortId);
  TAEvent event;
  event.fEventClass = kTestClass;
  event.fEventID = AEventCode(id);
  long result = 0;
  if (wantReply) {
    unsigned long replySize = 0;
    result = port.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &event, sizeof event, 1, 0,
                             0, nullptr, 0);
  } else {
    result = port.SendGoo(kLocalOwnMessage, 0, &event, sizeof event, 1);
  }
  port.DetachId();
  return result;
}

TEST(PrReleaseControl, ATimeLimitSleepsAndTheUnlimitedWaitLastsUntilRegained) {
  KernelWorldResult result =
      RunInTasks({[] {
                    TIdlePrinter printer;
                    gPrinter = &printer;
                    PrintingApp app;
                    TraceAt("started %ld", app.Init(FourCharName("PRNT"), false, 8192));
                    TraceAt("slep %ld", Send("slep", true));
                    TraceAt("wait %ld", Send("wait", true));
                    // The printer's life ends here: a handler that still used it would crash on the null.
                    gPrinter = nullptr;
                  },
                  [] {
                    Sleep(50000);
                    TraceAt("wake %ld", Send("wake", true));
                    Sleep(10000);
                    TraceAt("quit %ld", Send("quit", false));
                  }});
  EXPECT_TRUE(WorldPassed(result));
  EXPECT_EQ(
      result.trace,
      (WorldTrace{"0 TSK1: started 0", "0 PRNT: slep handles", "20000 PRNT: slept", "20000 TSK1: slep 0",
                  "20000 PRNT: wait handles", "50000 PRNT: wake handles", "50000 PRNT: wait state set 1",
                  "50000 PRNT: regained, wait state cleared 1", "50000 TSK2: wake 0", "50000 TSK1: wait 0",
                  "60000 PRNT: quit handles", "60000 PRNT: post main of the fork", "60000 TSK2: quit 0"}));
}

}  // namespace release_control_test
