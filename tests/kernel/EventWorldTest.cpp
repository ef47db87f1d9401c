// Event handlers inside task worlds on the simulated clock: installing into and removing from the
// calling task's world, the reply operations, the system-event handler's registration, idle timers on
// the world's queue that fire once, and a reset of the idle time from another task of the world that
// ends the world's receive so that it waits again. The worlds here are small stand-ins for an
// application world: one chain, a timer port, and a trace of what handlers ask of them.
#include "kernel/Events.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/GenericCalls.h"
#include "kernel/Ports.h"
#include "kernel/TimerPort.h"
#include "kernel/UserTasks.h"
#include "kernel/host/KernelErrors.h"
#include "tests/kernel/KernelWorldCalls.h"
#include "tests/support/KernelTestHost.h"
#include "tests/support/TaskBodies.h"

namespace event_world_test {
namespace {

constexpr unsigned long kTestClass = AEventCode("test");
constexpr unsigned long kTestId = AEventCode("evnt");

class ChainWorld;
ChainWorld* gMainWorld = nullptr;  // the main world's copy in its task

// A world with one chain of handlers. The main world makes a timer port in its task; a helper world
// uses the main world's port and queue, as a fork uses its main world's, so its handlers act on them.
class ChainWorld : public TUTaskWorld, public TAEventWorld {
 public:
  explicit ChainWorld(void (*main)(ChainWorld*)) : fMain(main) {}
  unsigned long GetSizeOf() override { return sizeof(ChainWorld); }
  long TaskConstructor() override {
    if (gMainWorld != nullptr) {
      fSharedPort = new TUPort(gMainWorld->fEventPort->GetId());
      fEventPort = fSharedPort;
      fQueue = gMainWorld->fQueue;
      return 0;
    }
    fTimerPort = new TTimerPort;
    long result = fTimerPort->Init();
    fEventPort = fTimerPort;
    fQueue = fTimerPort->GetTimerQueue();
    gMainWorld = this;
    return result;
  }
  // Each handle is deleted as what it is: port handles have no virtual destructor.
  void TaskDestructor() override {
    delete fTimerPort;
    delete fSharedPort;
  }
  void TaskMain() override { fMain(this); }

  long AEInstallHandler(TAEventHandler* handler) override {
    TraceAt("install %s", NameOf(handler));
    handler->AddHandler(fHead);
    fHead = handler;
    return 0;
  }
  long AERemoveHandler(TAEventHandler* handler) override {
    TraceAt("remove %s", NameOf(handler));
    fHead = handler->RemoveHandler(fHead);
    return 0;
  }
  void AEDeferReply() override { TraceAt("defer the reply"); }
  void AESetReply(unsigned long size, TAEvent*) override { TraceAt("reply of %lu bytes", size); }
  void AESetReply(TUMsgToken*) override { TraceAt("reply token"); }
  void AESetReply(TUMsgToken*, unsigned long size, TAEvent*) override {
    TraceAt("reply token and %lu bytes", size);
  }
  long AEReplyImmed() override {
    TraceAt("reply now");
    return 3;
  }
  TUPort* GetMyPort() override { return fEventPort; }
  TTimerQueue* GetTimerQueue() override { return fQueue; }

  TTimerPort* MainPort() { return fTimerPort; }
  static const char* NameOf(TAEventHandler* handler);

  void (*fMain)(ChainWorld*);
  TTimerPort* fTimerPort = nullptr;  // the main world's
  TUPort* fSharedPort = nullptr;     // a helper's handle on the main world's port
  TUPort* fEventPort = nullptr;      // whichever of the two this world has
  TTimerQueue* fQueue = nullptr;
  TAEventHandler* fHead = nullptr;
};

// A handler that traces its events and idle calls under a one-letter name.
class NamedHandler : public TAEventHandler {
 public:
  explicit NamedHandler(const char* name) : fName(name) {}
  void AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent*) override { TraceAt("%s handles", fName); }
  void IdleProc(TUMsgToken*, unsigned long* size, TAEvent* event) override {
    TraceAt("%s idles: %lu bytes, refCon %lu", fName, *size, static_cast<TAEIdleEvent*>(event)->fRefCon);
  }
  const char* fName;
};

class NamedSystemHandler : public TSystemEventHandler {};

NamedHandler* gIdler = nullptr;
NamedHandler* gPlain = nullptr;

// By address, since a handler being destroyed is no longer of its own class.
const char* ChainWorld::NameOf(TAEventHandler* handler) {
  if (handler == gIdler) return "a";
  if (handler == gPlain) return "b";
  return "system";
}

std::string CodeText(unsigned long code) {
  return {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
          static_cast<char>(code)};
}

long RecordRegistration(unsigned long eventCode, unsigned long portId, unsigned long messageType,
                        unsigned long timeout) {
  static unsigned long registered[8];
  static int count = 0;
  for (int i = 0; i < count; ++i)
    if (registered[i] == eventCode) return -10068;
  registered[count++] = eventCode;
  TraceAt("register %s for the world's port %d, type %lu, timeout %lu", CodeText(eventCode).c_str(),
          portId == gMainWorld->fEventPort->GetId(), messageType, timeout);
  return 0;
}

void MainWorld(ChainWorld* world) {
  NamedHandler a("a"), b("b");
  gIdler = &a;
  gPlain = &b;
  TraceAt("init a %ld", a.Init(kTestId, kTestClass));
  TraceAt("init b %ld", b.Init(kTestId, kTestClass));
  TAEvent event;
  event.fEventClass = kTestClass;
  event.fEventID = kTestId;
  unsigned long size = sizeof event;
  TraceAt("event %ld", world->fHead->AEDoEvent(nullptr, &size, &event));
  TUMsgToken token;
  a.DeferReply();
  a.SetReply(8, &event);
  a.SetReply(&token);
  a.SetReply(&token, 4, &event);
  TraceAt("reply now %ld", a.ReplyImmed());
  {
    NamedSystemHandler system;
    gRegisterForSystemEvent = RecordRegistration;
    TraceAt("system pwon %ld", system.Init(kSysEvent_PowerOn, 1));
    TraceAt("system pwof %ld", system.Init(kSysEvent_PowerOff, 1));
    TraceAt("system pwon again %ld", system.Init(kSysEvent_PowerOn, 1));
    gRegisterForSystemEvent = nullptr;
  }
  TraceAt("idler %ld", a.InitIdler(1000, 9, true));
  char buffer[16] = {};
  unsigned long type = 0;
  long result =
      world->MainPort()->TimedReceive(&size, buffer, sizeof buffer, nullptr, &type, kMsgFilterAny, 0, 0);
  TraceAt("received %ld: \"%s\"", result, buffer);
  result = world->fEventPort->Receive(&size, buffer, sizeof buffer);
  TraceAt("receive ended %ld", result);
}

// Waits `units` on a port of its own that nobody sends to.
void Pause(unsigned long units) {
  TUPort port;
  port.Init();
  unsigned long size = 0;
  port.Receive(&size, nullptr, 0, nullptr, nullptr, units);
}

void HelperWorld(ChainWorld* world) {
  Pause(3000);
  TraceAt("reset the idler %ld", gIdler->ResetIdle(2, kMilliseconds));  // due at 3000 + 7372
  Pause(17000);
  char text[] = "done";
  TraceAt("sent %ld", world->fEventPort->SendGoo(kLocalOwnMessage, 0, text, sizeof text, 1));
  TraceAt("reset without idler %ld", gPlain->ResetIdle(1, kSeconds));
}

TEST(EventWorldTest, HandlersActOnTheCallingTasksWorld) {
  KernelWorldResult result = RunInTasks({[] {
    ChainWorld main(MainWorld);
    TraceAt("main world %ld", main.StartTask(true, false, 0, 8192, 10, FourCharName("MAIN")));
    ChainWorld helper(HelperWorld);
    TraceAt("helper world %ld", helper.StartTask(true, false, 0, 8192, 10, FourCharName("HELP")));
  }});
  EXPECT_TRUE(WorldPassed(result));
  EXPECT_EQ(
      result.trace,
      (WorldTrace{
          // Handlers go into the calling task's world, the newest at the head of its chain.
          "0 MAIN: install a", "0 MAIN: init a 0", "0 MAIN: install b", "0 MAIN: init b 0",
          "0 MAIN: b handles", "0 MAIN: event 0",
          // Reply operations reach the world.
          "0 MAIN: defer the reply", "0 MAIN: reply of 8 bytes", "0 MAIN: reply token",
          "0 MAIN: reply token and 4 bytes", "0 MAIN: reply now", "0 MAIN: reply now 3",
          // The system-event handler registers the world's port for each code, and is installed once.
          "0 MAIN: register pwon for the world's port 1, type 1, timeout 0", "0 MAIN: install system",
          "0 MAIN: system pwon 0", "0 MAIN: register pwof for the world's port 1, type 1, timeout 0",
          "0 MAIN: system pwof 0", "0 MAIN: system pwon again -10068", "0 MAIN: remove system",
          "0 MAIN: idler 0", "0 TSK1: main world 0", "0 TSK1: helper world 0",
          // The idle timer fires once; the helper's reset ends the main world's receive, whose
          // next wait ends when the new idle time is due.
          "1000 MAIN: a idles: 32 bytes, refCon 9", "3000 HELP: reset the idler 0",
          "10372 MAIN: a idles: 32 bytes, refCon 9", "20000 MAIN: received 0: \"done\"", "20000 HELP: sent 0",
          // Resetting by count and units ends the receive even without an idle timer.
          "20000 HELP: reset without idler -1", "20000 MAIN: receive ended -10021", "20000 MAIN: remove b",
          "20000 MAIN: remove a"}));
}

}  // namespace

}  // namespace event_world_test
