// Application worlds in task worlds on the simulated clock: a client task sends events to a world's
// port and the trace shows what the world's handlers did and what the automatic replies carried.
#include "kernel/AppWorld.h"

#include <gtest/gtest.h>

#include "base/Exceptions.h"
#include "kernel/GenericCalls.h"
#include "kernel/host/KernelErrors.h"
#include "tests/kernel/KernelWorldCalls.h"
#include "tests/support/KernelTestHost.h"
#include "tests/support/TaskBodies.h"

namespace app_world_test {
namespace {

constexpr unsigned long kTestClass = AEventCode("test");

unsigned long gAppPortId = 0;

class TestApp;

// An application world that publishes its port for the test's client tasks.
class PublishingApp : public TAppWorld {
 public:
  long MainConstructor() override {
    long result = TAppWorld::MainConstructor();
    if (result == 0) gAppPortId = GetMyPort()->GetId();
    return result;
  }
};

class TracingHandler : public TAEventHandler {
 public:
  TracingHandler(const char* name, bool accepts) : fName(name), fAccepts(accepts) {}
  bool AETestEvent(TAEvent*) override { return fAccepts; }
  void AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent* event) override;
  const char* fName;
  bool fAccepts;
};

class TestApp : public PublishingApp {
 public:
  unsigned long GetSizeOf() override { return sizeof(TestApp); }
  long PreMain() override {
    TraceAt("forking was %d", EnableForking(0));
    TraceAt("fork while disabled %ld", Fork());
    TraceAt("forking was %d", EnableForking(1));
    TraceAt("fork without a template %ld", Fork());
    const char* names[] = {"evnt", "othr", "nest", "thro", "quit"};
    for (const char* name : names) {
      auto* handler = new TracingHandler(name, name[0] != 'o');
      handler->Init(AEventCode({name[0], name[1], name[2], name[3], 0}), kTestClass);
    }
    return 0;
  }
  void PostMain() override {
    TraceAt("post main, current state is own %d", GetCurrentState() == GetOwnState());
  }
};

void TracingHandler::AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent* event) {
  auto* world = static_cast<TestApp*>(GetForkWorld());
  TraceAt("%s handles", fName);
  // A broadcast is only traced.
  if (event->fEventID == kBroadcastEventId) return;
  switch (fName[0]) {
    case 'n':
      world->NestedEventLoop();
      TraceAt("nested loop over, current state is own %d", world->GetCurrentState() == world->GetOwnState());
      break;
    case 't':
      ThrowMsg("boom");
    case 'q':
      world->AETerminateLoop();
      break;
    default:
      break;
  }
}

// Sends an event of the test class; with a reply wanted, answers the reply's result.
long SendEvent(const char (&id)[5], bool wantReply) {
  TUPort port(gAppPortId);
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

TEST(AppWorldTest, DispatchesEventsAndRepliesWithTheResult) {
  KernelWorldResult result = RunInTasks({[] {
    TestApp app;
    TraceAt("started %ld", app.Init(FourCharName("APPW"), false, 8192));
    TraceAt("evnt %ld", SendEvent("evnt", true));
    TraceAt("unknown %ld", SendEvent("none", true));
    TraceAt("declined %ld", SendEvent("othr", true));
    TraceAt("broadcast %ld", SendEvent("****", true));
    TraceAt("nest %ld", SendEvent("nest", false));
    TraceAt("thro %ld", SendEvent("thro", false));
    TraceAt("evnt %ld", SendEvent("evnt", true));
    TraceAt("quit %ld", SendEvent("quit", false));
  }});
  EXPECT_TRUE(WorldPassed(result));
  EXPECT_EQ(result.trace,
            (WorldTrace{
                // A world that cannot make forks never forks; disabled forking makes no fork at all.
                "0 APPW: forking was 1", "0 APPW: fork while disabled 0", "0 APPW: forking was 0",
                "0 APPW: fork without a template -10009", "0 TSK1: started 0",
                // The automatic reply carries the dispatch result; no accepting handler gives -14100.
                "0 APPW: evnt handles", "0 TSK1: evnt 0", "0 TSK1: unknown -14100", "0 TSK1: declined -14100",
                // A broadcast reaches every handler in list order, also one that declines its events.
                "0 APPW: evnt handles", "0 APPW: nest handles", "0 APPW: othr handles",
                "0 APPW: quit handles", "0 APPW: thro handles", "0 TSK1: broadcast 0",
                // An exception ends the nested loop, and the state current before it is current again.
                "0 APPW: nest handles", "0 TSK1: nest 0", "0 APPW: thro handles",
                "0 APPW: nested loop over, current state is own 1", "0 TSK1: thro 0",
                // The outer loop serves on; terminating it ends the world through its post-main.
                "0 APPW: evnt handles", "0 TSK1: evnt 0", "0 APPW: quit handles",
                "0 APPW: post main, current state is own 1", "0 TSK1: quit 0"}));
}

TPseudoSyncState* gSync = nullptr;
// Whether the forking world checks resumes, and the depth of the state its check watches: the 'wake'
// handler raises it around its unblocking, as a script that wakes the waiting task from inside.
bool gCheckResume = false;
long gDepth = 0;

const SForkResumeCheck kDepthCheck{[] { return gDepth; }, [](long mark) { return gDepth <= mark; }};

// A world that forks: its 'wait' handler blocks until the 'wake' handler, run by the fork that serves
// the world meanwhile, unblocks it.
class ForkingApp : public PublishingApp {
 public:
  unsigned long GetSizeOf() override { return sizeof(ForkingApp); }
  TForkWorld* MakeFork() override { return new ForkingApp; }
  long PreMain() override {
    EnableResumeCheck(gCheckResume);
    for (const char* name : {"wait", "wake", "quit"}) {
      auto* handler = new SyncHandler(name);
      handler->Init(AEventCode({name[0], name[1], name[2], name[3], 0}), kTestClass);
    }
    return 0;
  }
  long ForkConstructor(TForkWorld* main) override {
    TraceAt("fork constructed, main serving %d", main->IsServing());
    return TAppWorld::ForkConstructor(main);
  }
  void ForkDestructor() override {
    TraceAt("fork destructor of the %s", IsMain() ? "main world" : "fork");
    TAppWorld::ForkDestructor();
  }
  void PostMain() override { TraceAt("post main of the %s", IsMain() ? "main world" : "fork"); }
  void MainDestructor() override {
    TraceAt("main destructor, %ld live", GetShared()->fLiveCount);
    TAppWorld::MainDestructor();
  }

  class SyncHandler : public TAEventHandler {
   public:
    explicit SyncHandler(const char* name) : fName(name) {}
    void AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent*) override {
      TraceAt("%s handles", fName);
      if (fName[0] == 'q') {
        static_cast<TAppWorld*>(GetForkWorld())->AETerminateLoop();
      } else if (fName[2] == 'i') {
        TPseudoSyncState sync;
        sync.Init();
        gSync = &sync;
        TraceAt("blocked %ld", sync.Block(0));
        gSync = nullptr;
      } else if (fName[2] == 'k') {
        ++gDepth;
        TraceAt("unblock %ld", gSync->Unblock());
        TraceAt("the waking handler goes on at depth %ld", gDepth);
        --gDepth;
      }
    }
    const char* fName;
  };
};

// A client makes the forking world and has its 'wait' handler block; another wakes it through the fork
// and ends the world.
KernelWorldResult WaitWakeAndQuit() {
  return RunInTasks({[] {
                       ForkingApp app;
                       TraceAt("started %ld", app.Init(FourCharName("APPW"), false, 8192));
                       TraceAt("wait %ld", SendEvent("wait", true));
                     },
                     [] {
                       Sleep(10000);
                       TraceAt("wake %ld", SendEvent("wake", true));
                       Sleep(10000);
                       TraceAt("quit %ld", SendEvent("quit", false));
                     }});
}

TEST(AppWorldTest, BlockedHandlerWaitsWhileAForkServes) {
  KernelWorldResult result = WaitWakeAndQuit();
  EXPECT_TRUE(WorldPassed(result));
  EXPECT_EQ(
      result.trace,
      (WorldTrace{// Blocking forks the world: the fork serves the port while the handler waits.
                  "0 TSK1: started 0", "0 APPW: wait handles", "0 APPW: fork constructed, main serving 1",
                  // The fork's handler unblocks the waiting one, which finishes, replies and ends as a
                  // world that no longer serves.
                  "10000 APPW: wake handles", "10000 APPW: blocked 0",
                  "10000 APPW: fork destructor of the main world", "10000 APPW: unblock 0",
                  "10000 APPW: the waking handler goes on at depth 1", "10000 TSK2: wake 0",
                  "10000 TSK1: wait 0",
                  // The fork now serves the world and ends it.
                  "20000 APPW: quit handles", "20000 APPW: post main of the fork",
                  "20000 APPW: main destructor, 0 live", "20000 TSK2: quit 0"}));
}

// In a world that checks resumes, the woken task waits until the handler that woke it, still running
// above it, is over; without the check (as above) it goes on at once.
TEST(AppWorldTest, AWokenTaskWaitsForTheForksRunningStateToEnd) {
  gCheckResume = true;
  const SForkResumeCheck* saved = gForkResumeCheck;
  gForkResumeCheck = &kDepthCheck;
  KernelWorldResult result = WaitWakeAndQuit();
  gForkResumeCheck = saved;
  gCheckResume = false;
  EXPECT_TRUE(WorldPassed(result));
  EXPECT_EQ(
      result.trace,
      (WorldTrace{"0 TSK1: started 0", "0 APPW: wait handles", "0 APPW: fork constructed, main serving 1",
                  "10000 APPW: wake handles", "10000 APPW: unblock 0",
                  "10000 APPW: the waking handler goes on at depth 1", "10000 TSK2: wake 0",
                  "13686 APPW: blocked 0", "13686 APPW: fork destructor of the main world",
                  "13686 TSK1: wait 0", "20000 APPW: quit handles", "20000 APPW: post main of the fork",
                  "20000 APPW: main destructor, 0 live", "20000 TSK2: quit 0"}));
}

// A world whose task that forked is slow to end: its task destructor waits until the fork that served
// the world meanwhile has ended it and gone, so the shared record must outlive the serving fork.
bool gServingForkGone = false;

class LateEndingApp : public ForkingApp {
 public:
  ~LateEndingApp() override {
    if (IsRunning() && !IsMain() && IsServing()) gServingForkGone = true;
  }
  unsigned long GetSizeOf() override { return sizeof(LateEndingApp); }
  TForkWorld* MakeFork() override { return new LateEndingApp; }
  void TaskDestructor() override {
    // A hang detector only: the fork ends once the client's quit arrives.
    for (int turn = 0; turn < 1000 && !IsServing() && !gServingForkGone; ++turn)
      Sleep(1000);
    if (!IsServing()) TraceAt("the task that forked ends after the fork %d", gServingForkGone);
    ForkingApp::TaskDestructor();
  }
  void ForkDestructor() override {
    TraceAt("fork destructor, %ld live", GetShared()->fLiveCount);
    ForkingApp::ForkDestructor();
  }
};

TEST(AppWorldTest, TheSharedRecordOutlivesTheServingForkUntilTheLastTaskEnds) {
  gServingForkGone = false;
  KernelWorldResult result =
      RunInTasks({[] {
                    LateEndingApp app;
                    TraceAt("started %ld", app.Init(FourCharName("APPW"), false, 8192));
                    TraceAt("wait %ld", SendEvent("wait", true));
                  },
                  [] {
                    Sleep(10000);
                    TraceAt("wake %ld", SendEvent("wake", true));
                    Sleep(10000);
                    TraceAt("quit %ld", SendEvent("quit", false));
                  }});
  EXPECT_TRUE(WorldPassed(result));
  EXPECT_EQ(
      result.trace,
      (WorldTrace{"0 TSK1: started 0", "0 APPW: wait handles", "0 APPW: fork constructed, main serving 1",
                  "10000 APPW: wake handles", "10000 APPW: blocked 0", "10000 TSK1: wait 0",
                  "10000 APPW: unblock 0", "10000 APPW: the waking handler goes on at depth 1",
                  "10000 TSK2: wake 0", "20000 APPW: quit handles", "20000 APPW: post main of the fork",
                  // The serving fork ends the world while the task that forked still lives ...
                  "20000 APPW: main destructor, 1 live", "20000 TSK2: quit 0",
                  // ... which then ends last, with the record the world's tasks share.
                  "21000 APPW: the task that forked ends after the fork 1",
                  "21000 APPW: fork destructor, 0 live", "21000 APPW: fork destructor of the main world"}));
}

// A world that makes no forks: `Block` answers `Fork`'s -10009 at once. With forking disabled, `Fork`
// makes no fork and answers 0, so `Block` holds the whole world until its timeout: an event sent
// meanwhile is served only afterwards.
class NoForkApp : public PublishingApp {
 public:
  unsigned long GetSizeOf() override { return sizeof(NoForkApp); }
  long PreMain() override {
    for (const char* name : {"wait", "nofk", "evnt", "quit"}) {
      auto* handler = new BlockHandler(name);
      handler->Init(AEventCode({name[0], name[1], name[2], name[3], 0}), kTestClass);
    }
    return 0;
  }

  class BlockHandler : public TAEventHandler {
   public:
    explicit BlockHandler(const char* name) : fName(name) {}
    void AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent*) override {
      auto* world = static_cast<TAppWorld*>(GetForkWorld());
      TraceAt("%s handles", fName);
      if (fName[0] == 'w') {
        TPseudoSyncState sync;
        sync.Init();
        TraceAt("blocked %ld", sync.Block(500));
      } else if (fName[0] == 'n') {
        world->EnableForking(0);
      } else if (fName[0] == 'q') {
        world->AETerminateLoop();
      }
    }
    const char* fName;
  };
};

TEST(AppWorldTest, BlockWithoutAForkHoldsTheWholeWorld) {
  KernelWorldResult result =
      RunInTasks({[] {
                    NoForkApp app;
                    TraceAt("started %ld", app.Init(FourCharName("NOFK"), false, 8192));
                    TraceAt("wait %ld", SendEvent("wait", true));
                    TraceAt("no forks %ld", SendEvent("nofk", true));
                    TraceAt("wait %ld", SendEvent("wait", true));
                    TraceAt("quit %ld", SendEvent("quit", false));
                  },
                  [] {
                    Sleep(100);
                    TraceAt("evnt %ld", SendEvent("evnt", true));
                  }});
  EXPECT_TRUE(WorldPassed(result));
  EXPECT_EQ(result.trace, (WorldTrace{"0 TSK1: started 0", "0 NOFK: wait handles", "0 NOFK: blocked -10009",
                                      "0 TSK1: wait 0", "0 NOFK: nofk handles", "0 TSK1: no forks 0",
                                      "0 NOFK: wait handles", "500 NOFK: blocked -10021",
                                      "500 NOFK: evnt handles", "500 TSK2: evnt 0", "500 TSK1: wait 0",
                                      "500 NOFK: quit handles", "500 TSK1: quit 0"}));
}

// A world's task yields the world mutex (giving it up and taking it again), releases it and takes it
// again. Released while nobody holds it, the lock answers -10025 once a wake-up is already pending:
// the world's release and yield count that as 0. The world then goes on to its main.
class YieldingApp : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(YieldingApp); }
  long PreMain() override {
    TraceAt("yield %ld", Yield());
    TraceAt("release %ld", ReleaseMutex());
    TraceAt("release unheld %ld", ReleaseMutex());
    TraceAt("release unheld %ld", ReleaseMutex());
    TraceAt("the lock's own release %ld", GetShared()->fMutex.Release());
    TraceAt("yield unheld %ld", Yield());
    TraceAt("release %ld", ReleaseMutex());
    TraceAt("acquire %ld", AcquireMutex());
    return 0;
  }
  void TheMain() override { TraceAt("main runs"); }
};

TEST(AppWorldTest, AWorldTaskYieldsAndReleasesItsMutex) {
  KernelWorldResult result = RunInTasks({[] {
    YieldingApp app;
    TraceAt("started %ld", app.Init(FourCharName("YELD"), false, 8192));
  }});
  EXPECT_TRUE(WorldPassed(result));
  EXPECT_EQ(result.trace, (WorldTrace{"0 YELD: yield 0", "0 YELD: release 0", "0 YELD: release unheld 0",
                                      "0 YELD: release unheld 0", "0 YELD: the lock's own release -10025",
                                      "0 YELD: yield unheld 0", "0 YELD: release 0", "0 YELD: acquire 0",
                                      "0 YELD: main runs", "0 TSK1: started 0"}));
}

// A world whose handler idles: the event loop waits on its port no longer than its timer queue's next
// timer, and gives up the world mutex while it waits, so that another task takes it at once.
SForkShared* gIdleShared = nullptr;

class IdlingApp : public PublishingApp {
 public:
  unsigned long GetSizeOf() override { return sizeof(IdlingApp); }
  long MainConstructor() override {
    long result = PublishingApp::MainConstructor();
    if (result == 0) gIdleShared = GetShared();
    return result;
  }
  long PreMain() override {
    auto* handler = new IdleHandler;
    handler->Init(AEventCode("quit"), kTestClass);
    TraceAt("idler %ld", handler->InitIdler(300, 0, 1));
    return 0;
  }

  class IdleHandler : public TAEventHandler {
   public:
    void AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent*) override {
      TraceAt("quit handles");
      static_cast<TAppWorld*>(GetForkWorld())->AETerminateLoop();
    }
    // Idles three times, then stops.
    void IdleProc(TUMsgToken*, unsigned long*, TAEvent*) override {
      TraceAt("idles");
      if (++fCount < 3) ResetIdle();
    }
    int fCount = 0;
  };
};

TEST(AppWorldTest, TheLoopWaitsForItsNextTimerWithoutTheWorldMutex) {
  KernelWorldResult result =
      RunInTasks({[] {
                    IdlingApp app;
                    TraceAt("started %ld", app.Init(FourCharName("IDLE"), false, 8192));
                    Sleep(2000);
                    TraceAt("quit %ld", SendEvent("quit", false));
                  },
                  [] {
                    Sleep(100);
                    TraceAt("takes the world mutex %ld", gIdleShared->fMutex.Acquire(0));
                    TraceAt("gives it back %ld", gIdleShared->fMutex.Release());
                  }});
  EXPECT_TRUE(WorldPassed(result));
  EXPECT_EQ(result.trace,
            (WorldTrace{"0 IDLE: idler 0", "0 TSK1: started 0", "100 TSK2: takes the world mutex 0",
                        "100 TSK2: gives it back 0", "300 IDLE: idles", "600 IDLE: idles", "900 IDLE: idles",
                        "2000 IDLE: quit handles", "2000 TSK1: quit 0"}));
}

// A world whose 'send' handler sends events to the world's own port asynchronously, with reply
// memory and the world's port as collector. The 'pong' handler replies with its own event, so the
// completion's event is that reply; 'send' names itself in the user reference constant, 'anon' names
// no handler, so its completion goes to the chain of the reply's class and id.
class CompletionApp : public PublishingApp {
 public:
  unsigned long GetSizeOf() override { return sizeof(CompletionApp); }
  long PreMain() override;
  void PostMain() override { TraceAt("post main"); }
};

struct SReplyEvent : TAEvent {
  unsigned long fValue = 0;
};

class PongHandler : public TAEventHandler {
 public:
  void AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent*) override {
    TraceAt("pong handles");
    fReply.fEventClass = kTestClass;
    fReply.fEventID = AEventCode("repl");
    fReply.fValue = ++fCount;
    SetReply(sizeof fReply, &fReply);
  }
  SReplyEvent fReply;
  unsigned long fCount = 0;
};

// The reply's class and id: takes the completions that name no handler.
class ReplyHandler : public TAEventHandler {
 public:
  void AECompletionProc(TUMsgToken*, unsigned long* size, TAEvent* event) override {
    TraceAt("repl completion of %lu bytes, value %lu", *size, static_cast<SReplyEvent*>(event)->fValue);
  }
};

class SendingHandler : public TAEventHandler {
 public:
  explicit SendingHandler(bool namesItself) : fNamesItself(namesItself) {}
  void AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent* event) override {
    if (event->fEventID == kBroadcastEventId) {
      TraceAt("%s hears the broadcast", fNamesItself ? "send" : "anon");
      return;
    }
    if (fMessage.GetMsgId() == 0) {
      KernelCheck(fMessage.Init(1) == 0, "async message made");
      KernelCheck(fMessage.SetCollectorPort(gAppPortId) == 0, "collector set");
    }
    fMessage.fMsg.SetUserRefCon(fNamesItself ? reinterpret_cast<unsigned long>(this) : 0);
    // The message, the event and the reply buffer are the handler's: the world receives and completes
    // the message after this returns.
    fPing.fEventClass = kTestClass;
    fPing.fEventID = AEventCode("pong");
    TUPort port(gAppPortId);
    TraceAt("%s sends %ld", fNamesItself ? "send" : "anon",
            port.SendRPCGoo(fMessage.GetMsgId(), fMessage.GetReplyMemId(), nullptr, &fPing, sizeof fPing, 0,
                            kSendAsync, 0, &fReplyBuffer, sizeof fReplyBuffer));
    port.DetachId();
  }
  void AECompletionProc(TUMsgToken*, unsigned long* size, TAEvent* event) override {
    TraceAt("send completion of %lu bytes, value %lu, in its reply buffer %d", *size,
            static_cast<SReplyEvent*>(event)->fValue, event == &fReplyBuffer);
  }
  bool fNamesItself;
  TUAsyncMessage fMessage;
  TAEvent fPing;
  SReplyEvent fReplyBuffer;
};

class QuitHandler : public TAEventHandler {
 public:
  void AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent* event) override {
    TraceAt("quit handles");
    if (event->fEventID != kBroadcastEventId) static_cast<TAppWorld*>(GetForkWorld())->AETerminateLoop();
  }
};

long CompletionApp::PreMain() {
  (new QuitHandler)->Init(AEventCode("quit"), kTestClass);
  (new SendingHandler(true))->Init(AEventCode("send"), kTestClass);
  (new SendingHandler(false))->Init(AEventCode("anon"), kTestClass);
  (new PongHandler)->Init(AEventCode("pong"), kTestClass);
  (new ReplyHandler)->Init(AEventCode("repl"), kTestClass);
  return 0;
}

TEST(AppWorldTest, SendCompletionsGoToTheSendingHandlerOrTheReplysChain) {
  KernelWorldResult result = RunInTasks({[] {
    CompletionApp app;
    TraceAt("started %ld", app.Init(FourCharName("APPW"), false, 8192));
    TraceAt("send %ld", SendEvent("send", false));
    TraceAt("anon %ld", SendEvent("anon", false));
    TraceAt("broadcast %ld", SendEvent("****", true));
    TraceAt("quit %ld", SendEvent("quit", false));
  }});
  EXPECT_TRUE(WorldPassed(result));
  EXPECT_EQ(
      result.trace,
      (WorldTrace{"0 TSK1: started 0",
                  // The completion goes to the handler named in the user reference constant, with
                  // the reply memory's size and the reply in the handler's own reply buffer.
                  "0 APPW: send sends 0", "0 APPW: pong handles",
                  "0 APPW: send completion of 24 bytes, value 1, in its reply buffer 1", "0 TSK1: send 0",
                  // Without a handler named, the reply's class and id choose the chain.
                  "0 APPW: anon sends 0", "0 APPW: pong handles",
                  "0 APPW: repl completion of 24 bytes, value 2", "0 TSK1: anon 0",
                  // A broadcast reaches every handler of every chain in class and id order.
                  "0 APPW: anon hears the broadcast", "0 APPW: pong handles", "0 APPW: quit handles",
                  "0 APPW: send hears the broadcast", "0 TSK1: broadcast 0", "0 APPW: quit handles",
                  "0 APPW: post main", "0 TSK1: quit 0"}));
}

// A world whose 'self' handler sends an event to the world's own port asynchronously from the task's
// own message (local id 1), which the world's loop receives with. The send is refused and the loop
// serves on; 'pong' is sent from a message object of its own and is served.
class SelfSendingApp : public PublishingApp {
 public:
  unsigned long GetSizeOf() override { return sizeof(SelfSendingApp); }
  long PreMain() override;
  void PostMain() override { TraceAt("post main"); }
};

class SelfSendingHandler : public TAEventHandler {
 public:
  void AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent*) override {
    fPing.fEventClass = kTestClass;
    fPing.fEventID = AEventCode("pong");
    TUPort port(gAppPortId);
    TraceAt("self sends from its own message %ld",
            port.SendGoo(kLocalOwnMessage, 0, &fPing, sizeof fPing, 0, kSendAsync));
    if (fMessage.GetMsgId() == 0) KernelCheck(fMessage.Init(0) == 0, "async message made");
    TraceAt("self sends from a message object %ld",
            port.SendGoo(fMessage.GetMsgId(), 0, &fPing, sizeof fPing, 0, kSendAsync));
    port.DetachId();
  }
  TAEvent fPing;
  TUAsyncMessage fMessage;
};

long SelfSendingApp::PreMain() {
  (new QuitHandler)->Init(AEventCode("quit"), kTestClass);
  (new SelfSendingHandler)->Init(AEventCode("self"), kTestClass);
  (new PongHandler)->Init(AEventCode("pong"), kTestClass);
  return 0;
}

TEST(AppWorldTest, AnAsynchronousSendFromTheTasksOwnMessageIsRefused) {
  KernelWorldResult result = RunInTasks({[] {
    SelfSendingApp app;
    TraceAt("started %ld", app.Init(FourCharName("APPW"), false, 8192));
    TraceAt("self %ld", SendEvent("self", true));
    TraceAt("quit %ld", SendEvent("quit", false));
  }});
  EXPECT_TRUE(WorldPassed(result));
  EXPECT_EQ(result.trace,
            (WorldTrace{"0 TSK1: started 0", "0 APPW: self sends from its own message -10017",
                        "0 APPW: self sends from a message object 0", "0 APPW: pong handles",
                        "0 TSK1: self 0", "0 APPW: quit handles", "0 APPW: post main", "0 TSK1: quit 0"}));
}

}  // namespace

}  // namespace app_world_test
