// Event handlers outside any world: chains asked newest first, the results of doing an event and a
// completion, unlinking, the iterator, the comparers that order chain heads, the system-event handler's
// dispatch by code, and idle timers that fire once on the simulated clock.
#include "kernel/Events.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/KernelErrors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// A handler that records what it is asked and accepts only when told to.
class NoteHandler : public TAEventHandler {
 public:
  // The log is borrowed and shared by the handlers of a test, so one vector shows the order of
  // calls across them.
  NoteHandler(std::string name, Calls* calls, bool accepts = true)
      : fName(std::move(name)), fCalls(calls), fAccepts(accepts) {}
  bool AETestEvent(TAEvent*) override {
    // The question is logged before the answer is given, so a handler that declines still leaves a
    // trace in the log.
    fCalls->push_back(fName + " test");
    return fAccepts;
  }
  void AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent*) override { fCalls->push_back(fName + " event"); }
  void AECompletionProc(TUMsgToken*, unsigned long*, TAEvent*) override {
    fCalls->push_back(fName + " complete");
  }
  // Packs what the timer passes into one string. For example "h idle 32 7 no token own timer"
  // means size 32, reference constant 7, a null token, and an event whose timer is the one this
  // handler holds. The size is read through the pointer, so it may not be null here.
  void IdleProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override {
    auto idle = static_cast<TAEIdleEvent*>(event);
    fCalls->push_back(fName + " idle " + std::to_string(*size) + " " + std::to_string(idle->fRefCon) +
                      (token == nullptr ? " no token" : " token") +
                      (idle->fTimer == fIdler ? " own timer" : ""));
  }
  // Puts a ready-made timer straight into the base class field instead of going through InitIdler,
  // which lets a test choose the queue the timer uses.
  void SetIdler(TAEIdleTimer* idler) { fIdler = idler; }

  std::string fName;
  Calls* fCalls;
  bool fAccepts;
};

// Installs a handler as the world does: it becomes the chain's head.
TAEventHandler* Install(TAEventHandler* head, TAEventHandler* handler) {
  // The old head becomes the next of the new handler. A null head starts a chain, so nested calls
  // read from the inside out: the handler installed last is in front.
  handler->AddHandler(head);
  return handler;
}

TEST(EventsTest, EventHeadersCarryTheirClassIdAndCode) {
  TAEvent event;
  EXPECT_EQ(event.fEventClass, AEventCode("velt"));
  TAESystemEvent power(kSysEvent_PowerOn);
  // The class is checked above through AEventCode and here as a number, which fixes the packing as
  // first character highest: v, e, l, t are 0x76, 0x65, 0x6C, 0x74.
  EXPECT_EQ(power.fEventClass, 0x76656C74u);
  EXPECT_EQ(power.fEventID, 0x7379736Du);
  EXPECT_EQ(power.fEvent, 0x70776F6Eu);
  EXPECT_EQ(TAESystemEvent().fEvent, 0u);
  TPowerEvent off;
  EXPECT_EQ(off.fEventID, kSystemEventId);
  EXPECT_EQ(off.fEvent, 0u);
  EXPECT_EQ(off.fValue, 0u);
  // Ties the constant to the struct, so a field added to the event without changing the constant
  // fails here.
  EXPECT_EQ(sizeof(TAEIdleEvent), kIdleEventSize);
}

TEST(EventsTest, TheNewestHandlerIsAskedFirstAndADeclineFallsThrough) {
  Calls calls;
  NoteHandler older("older", &calls), newer("newer", &calls, false);
  TAEventHandler* head = Install(Install(nullptr, &older), &newer);
  TAEvent event;
  unsigned long size = 0;
  EXPECT_EQ(head->AEDoEvent(nullptr, &size, &event), 0);
  EXPECT_EQ(calls, (Calls{"newer test", "older test", "older event"}));
  calls.clear();
  // Once the head accepts, the older handler is not even asked: its "test" entry must be missing
  // too.
  newer.fAccepts = true;
  EXPECT_EQ(head->AEDoEvent(nullptr, &size, &event), 0);
  EXPECT_EQ(calls, (Calls{"newer test", "newer event"}));
}

TEST(EventsTest, AChainThatDeclinesEverythingAnswersNoHandler) {
  Calls calls;
  NoteHandler a("a", &calls, false), b("b", &calls, false);
  TAEventHandler* head = Install(Install(nullptr, &a), &b);
  TAEvent event;
  unsigned long size = 0;
  EXPECT_EQ(head->AEDoEvent(nullptr, &size, &event), -14100);
  EXPECT_EQ(calls, (Calls{"b test", "a test"}));
  // A completion nobody accepts still answers 0.
  calls.clear();
  EXPECT_EQ(head->AEDoComplete(nullptr, &size, &event), 0);
  EXPECT_EQ(calls, (Calls{"b test", "a test"}));
  // Only the oldest handler accepts now, so the completion has to pass b's decline in the same way
  // as an event does.
  a.fAccepts = true;
  calls.clear();
  EXPECT_EQ(head->AEDoComplete(nullptr, &size, &event), 0);
  EXPECT_EQ(calls, (Calls{"b test", "a test", "a complete"}));
}

TEST(EventsTest, RemovingAHandlerAnswersTheChainsNewHead) {
  Calls calls;
  NoteHandler a("a", &calls), b("b", &calls), c("c", &calls), stranger("x", &calls);
  // Relinks the same three handlers for every case. A removal changes the links, and a later case
  // would otherwise start from a chain already shortened.
  auto chain = [&] { return Install(Install(Install(nullptr, &a), &b), &c); };  // c, b, a
  auto names = [](TAEventHandler* head) {
    std::string text;
    for (TAEHandlerIterator it(head); it.GetCurrentHandler() != nullptr; it.Advance())
      text += static_cast<NoteHandler*>(it.GetCurrentHandler())->fName;
    return text;
  };
  struct Case {
    NoteHandler* removed;
    const char* newHead;
    const char* left;
  } cases[] = {{&c, "b", "ba"}, {&b, "c", "ca"}, {&a, "c", "cb"}, {&stranger, "c", "cba"}};
  // Only removing c, the head, moves the head, to b. Removing b or a leaves c in front, and a
  // handler that was never linked leaves the chain as it was.
  for (const Case& k : cases) {
    TAEventHandler* head = k.removed->RemoveHandler(chain());
    EXPECT_EQ(static_cast<NoteHandler*>(head)->fName, k.newHead) << k.removed->fName;
    EXPECT_EQ(names(head), k.left) << k.removed->fName;
  }
  // The removed handler keeps its next field; a null head gives null.
  b.RemoveHandler(chain());
  // A next field that is not null therefore does not show that a handler is still in a chain.
  EXPECT_EQ(b.GetNextHandler(), &a);
  EXPECT_EQ(a.RemoveHandler(nullptr), nullptr);
}

TEST(EventsTest, TheIteratorWalksAChainAndStartsAgain) {
  Calls calls;
  NoteHandler a("a", &calls), b("b", &calls);
  TAEventHandler* head = Install(Install(nullptr, &a), &b);
  TAEHandlerIterator it(head);
  EXPECT_EQ(it.GetCurrentHandler(), &b);
  it.Advance();
  EXPECT_EQ(it.GetCurrentHandler(), &a);
  it.Advance();
  EXPECT_EQ(it.GetCurrentHandler(), nullptr);
  // Advancing past the end is harmless: the current handler stays null.
  it.Advance();
  EXPECT_EQ(it.GetCurrentHandler(), nullptr);
  // Reset goes back to the head given to the constructor.
  it.Reset();
  EXPECT_EQ(it.GetCurrentHandler(), &b);
  TAEHandlerIterator empty(nullptr);
  EXPECT_EQ(empty.GetCurrentHandler(), nullptr);
}

TEST(EventsTest, ComparersOrderByClassThenIdAsUnsignedNumbers) {
  // Outside a world Init only sets class and id.
  struct Case {
    // The class decides before the id. In the fourth row the key's id "zzzz" is greater than
    // "aaaa", yet the answer is -1 because its class "aaaa" is below "velt".
    unsigned long keyClass, keyId, itemClass, itemId;
    int expected;
  } cases[] = {
      {AEventCode("velt"), AEventCode("sysm"), AEventCode("velt"), AEventCode("sysm"), 0},
      {AEventCode("velt"), AEventCode("sysn"), AEventCode("velt"), AEventCode("sysm"), 1},
      {AEventCode("velt"), AEventCode("aaaa"), AEventCode("velt"), AEventCode("sysm"), -1},
      {AEventCode("aaaa"), AEventCode("zzzz"), AEventCode("velt"), AEventCode("aaaa"), -1},
      {0xF0000000u, 0, 0x70000000u, 0xFFFFFFFFu, 1},  // unsigned: the high bit makes it greater
  };
  for (const Case& c : cases) {
    Calls calls;
    NoteHandler item("item", &calls), keyHandler("key", &calls);
    // Init reports an error here but has already stored the id and class, and those are what the
    // comparers read below.
    EXPECT_EQ(item.Init(c.itemId, c.itemClass), kOSErrNotATask);
    keyHandler.Init(c.keyId, c.keyClass);
    TAEvent key;
    key.fEventClass = c.keyClass;
    key.fEventID = c.keyId;
    // Both comparers keep the key from SetTestItem and answer its place relative to the item: a
    // key id of "sysn" against an item id of "sysm" gives 1. One takes an event as key and the
    // other a handler, and they must agree on the order.
    TAEventComparer events;
    events.SetTestItem(&key);
    TAEHandlerComparer handlers;
    handlers.SetTestItem(&keyHandler);
    EXPECT_EQ(events.TestItem(&item), c.expected) << c.keyClass << " " << c.keyId;
    EXPECT_EQ(handlers.TestItem(&item), c.expected) << c.keyClass << " " << c.keyId;
  }
}

// Records which operation each system event code reaches.
class NoteSystemHandler : public TSystemEventHandler {
 public:
  // All operations write to one log, so it also shows that the catch-all runs before the specific
  // operation.
  void AnySystemEvents(TAEvent*) override { fCalls.push_back("any"); }
  void PowerOn(TAEvent*) override { fCalls.push_back("PowerOn"); }
  void PowerOff(TAEvent*) override { fCalls.push_back("PowerOff"); }
  void NewCard(TAEvent*) override { fCalls.push_back("NewCard"); }
  void AppAlive(TAEvent*) override { fCalls.push_back("AppAlive"); }
  void DeviceNotification(TAEvent*) override { fCalls.push_back("DeviceNotification"); }
  void PowerOffPending(TAEvent*) override { fCalls.push_back("PowerOffPending"); }
  Calls fCalls;
};

TEST(EventsTest, TheSystemEventHandlerCallsTheOperationOfEachCode) {
  struct Case {
    unsigned long code;
    const char* operation;
  } cases[] = {{kSysEvent_PowerOn, "PowerOn"},
               {kSysEvent_PowerOff, "PowerOff"},
               {kSysEvent_NewCard, "NewCard"},
               {kSysEvent_AppAlive, "AppAlive"},
               {kSysEvent_DeviceNotification, "DeviceNotification"},
               {kSysEvent_PowerOffPending, "PowerOffPending"},
               {AEventCode("zzzz"), nullptr}};
  for (const Case& c : cases) {
    NoteSystemHandler handler;
    TPowerEvent event;
    event.fEvent = c.code;
    unsigned long size = sizeof event;
    EXPECT_EQ(handler.AEDoEvent(nullptr, &size, &event), 0) << c.code;
    Calls expected{"any"};
    // The unknown code "zzzz" reaches the catch-all alone and is still answered with 0.
    if (c.operation != nullptr) expected.push_back(c.operation);
    EXPECT_EQ(handler.fCalls, expected) << c.code;
  }
  // Outside a world nothing registers and the handler stays uninstalled.
  NoteSystemHandler handler;
  EXPECT_EQ(handler.Init(kSysEvent_PowerOn, 1), kOSErrNotATask);
  EXPECT_FALSE(handler.IsInstalled());
}

class IdleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulated clock outlives a single test, so it goes back to 0 to keep the results
    // independent of the order in which tests run.
    Int64 zero = MakeInt64(0);
    HostSetClock(&zero);
  }
};

TEST_F(IdleTest, AnIdleTimerFiresOnceAndIsPrimedAgainOnlyByItsHandler) {
  Calls calls;
  // Declared before the handler because locals are destroyed in reverse: the handler deletes its
  // timer while the queue still exists.
  TTimerQueue queue;
  NoteHandler handler("h", &calls);
  auto idler = new TAEIdleTimer(&queue, 7, &handler, 1000);
  handler.SetIdler(idler);  // the handler deletes it
  EXPECT_EQ(handler.StartIdle(), 0);
  // Check answers the time left until the next timer is due, here the whole period of 1000, and 0
  // when none is waiting. It also runs the timers that have come due, as the call after the clock
  // moves shows.
  EXPECT_EQ(queue.Check(), 1000u);
  HostAdvanceClock(1000);
  EXPECT_EQ(queue.Check(), 0u);
  EXPECT_EQ(calls, (Calls{"h idle 32 7 no token own timer"}));
  EXPECT_FALSE(idler->IsQueued());
  // Five more periods pass without a second call, because firing took the timer out of the queue
  // and nothing primed it again.
  HostAdvanceClock(5000);
  EXPECT_EQ(queue.Check(), 0u);
  EXPECT_EQ(calls.size(), 1u);
  // Priming again: with its period, with another period kept only once, with count × units.
  EXPECT_EQ(handler.ResetIdle(250), 0);
  EXPECT_EQ(queue.Check(), 250u);
  // The 250 was good for one priming only, so the call without arguments returns to the
  // constructor's 1000.
  EXPECT_EQ(handler.ResetIdle(), 0);
  EXPECT_EQ(queue.Check(), 1000u);
  // Two units of kMilliseconds come to 7372 on this clock, or 3686 for each.
  EXPECT_EQ(handler.ResetIdle(2, kMilliseconds), 0);
  EXPECT_EQ(queue.Check(), 7372u);
  EXPECT_EQ(handler.StopIdle(), 0);
  EXPECT_FALSE(idler->IsQueued());
  EXPECT_EQ(queue.Check(), 0u);
  EXPECT_EQ(handler.ResetIdle(0), -1);  // a period of 0 is not queued
  // With null as third argument the answer is 0 although nothing is waiting afterwards, so a 0
  // from this form does not mean that the timer is primed.
  EXPECT_EQ(handler.ResetIdle(1, kSeconds, nullptr), 0);
  EXPECT_EQ(queue.Check(), 0u);
}

TEST_F(IdleTest, IdleOperationsWithoutATimerAnswerMinusOne) {
  Calls calls;
  NoteHandler handler("h", &calls);
  EXPECT_EQ(handler.StopIdle(), -1);
  EXPECT_EQ(handler.StartIdle(), -1);
  EXPECT_EQ(handler.ResetIdle(), -1);
  EXPECT_EQ(handler.ResetIdle(100), -1);
  EXPECT_EQ(handler.ResetIdle(1, kSeconds), -1);
  // Outside a world the timer has no queue: it is made but cannot be primed.
  EXPECT_EQ(handler.InitIdler(100, 1, false), 0);
  ASSERT_NE(handler.GetIdler(), nullptr);
  // The answer is -1, yet the handler is left with a timer holding the new values: a period of 1 ×
  // 3686400 and reference constant 2.
  EXPECT_EQ(handler.InitIdler(1, kSeconds, 2, true), -1);
  EXPECT_EQ(handler.GetIdler()->GetPeriod(), 3686400u);
  EXPECT_EQ(handler.GetIdler()->GetRefCon(), 2u);
  EXPECT_EQ(handler.StartIdle(), -1);
}

}  // namespace
