// Events and the handlers that take them: an event is a header of class and id at the front of a
// message's contents; handlers for one class and id form a chain, newest first, and the first handler
// that accepts an event handles it. Handlers act on the world of the calling task, never on another's.
#pragma once

#include "base/List.h"
#include "base/SingleObject.h"
#include "kernel/TimerQueue.h"
#include "kernel/UserTime.h"

class TUMsgToken;
class TUPort;
class TAEventHandler;

constexpr unsigned long AEventCode(const char (&code)[5]) {
  return static_cast<unsigned long>(static_cast<unsigned char>(code[0])) << 24 |
         static_cast<unsigned long>(static_cast<unsigned char>(code[1])) << 16 |
         static_cast<unsigned long>(static_cast<unsigned char>(code[2])) << 8 |
         static_cast<unsigned long>(static_cast<unsigned char>(code[3]));
}

constexpr unsigned long kSystemEventClass = AEventCode("velt");
constexpr unsigned long kSystemEventId = AEventCode("sysm");
constexpr unsigned long kBroadcastEventId = AEventCode("****");

// System event codes, each received by the `TSystemEventHandler` operation of the same meaning.
constexpr unsigned long kSysEvent_PowerOn = AEventCode("pwon");
constexpr unsigned long kSysEvent_PowerOff = AEventCode("pwof");
constexpr unsigned long kSysEvent_NewCard = AEventCode("card");
constexpr unsigned long kSysEvent_AppAlive = AEventCode("aliv");
constexpr unsigned long kSysEvent_DeviceNotification = AEventCode("dnot");
constexpr unsigned long kSysEvent_PowerOffPending = AEventCode("ppen");

// The idle event's size as idle procedures are told it.
constexpr unsigned long kIdleEventSize = 32;

// An event header; whatever follows it in a message is the event's own data.
//   +0  event class (four characters)
//   +8  event id (four characters)
class TAEvent {
 public:
  TAEvent() : fEventClass(kSystemEventClass) {}

  unsigned long fEventClass;
  unsigned long fEventID;
};

class TAESystemEvent : public TAEvent {
 public:
  TAESystemEvent() { fEventID = kSystemEventId; }
  explicit TAESystemEvent(unsigned long event) : TAESystemEvent() { fEvent = event; }

  unsigned long fEvent = 0;  // the system event code
};

class TPowerEvent : public TAEvent {
 public:
  TPowerEvent() { fEventID = kSystemEventId; }

  unsigned long fEvent = 0;  // the system event code
  unsigned long fValue = 0;
};

class TAEIdleTimer;

// What an idle procedure is handed: the timer that fell due and its reference constant. The id word
// carries no value.
class TAEIdleEvent : public TAEvent {
 public:
  TAEIdleTimer* fTimer = nullptr;
  unsigned long fRefCon = 0;
};

// What handlers use of the calling task's world. The application world implements it; a task whose
// world is none gives handlers no world, and their world operations then do nothing.
class TAEventWorld {
 public:
  virtual long AEInstallHandler(TAEventHandler* handler) = 0;
  virtual long AERemoveHandler(TAEventHandler* handler) = 0;
  virtual void AEDeferReply() = 0;
  virtual void AESetReply(unsigned long size, TAEvent* reply) = 0;
  virtual void AESetReply(TUMsgToken* token) = 0;
  virtual void AESetReply(TUMsgToken* token, unsigned long size, TAEvent* reply) = 0;
  virtual long AEReplyImmed() = 0;
  // The port of the world's current event loop.
  virtual TUPort* GetMyPort() = 0;
  virtual TTimerQueue* GetTimerQueue() = 0;

 protected:
  ~TAEventWorld() = default;
};

// The calling task's world as handlers see it: its globals, when they are a task world that is also an
// event world; null outside a task, in a task started without data and in a world of another kind.
// Tasks started with data of their own that is no task world must not use handlers.
TAEventWorld* GetEventWorld();

// A timer on the world's timer queue that calls its handler's idle procedure when it falls due. It is
// not primed again by itself: a handler that wants to idle again primes it from its idle procedure.
class TAEIdleTimer : public TTimerElement {
 public:
  TAEIdleTimer(TTimerQueue* queue, unsigned long refCon, TAEventHandler* handler, unsigned long period)
      : TTimerElement(queue, refCon), fHandler(handler), fPeriod(period) {}

  void Timeout() override;
  unsigned long GetPeriod() const { return fPeriod; }

 private:
  TAEventHandler* fHandler;
  unsigned long fPeriod;  // clock units
};

class TAEventHandler : public SingleObject {
 public:
  TAEventHandler() = default;
  // Deletes the idle timer, then takes the handler out of the world when it was given a class and id.
  virtual ~TAEventHandler();
  TAEventHandler(const TAEventHandler&) = delete;
  TAEventHandler& operator=(const TAEventHandler&) = delete;

  // Sets class and id and installs the handler in the calling task's world; -10039 without a world.
  long Init(unsigned long eventID, unsigned long eventClass);

  virtual bool AETestEvent(TAEvent* event);
  virtual void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event);
  virtual void AECompletionProc(TUMsgToken* token, unsigned long* size, TAEvent* event);
  virtual void IdleProc(TUMsgToken* token, unsigned long* size, TAEvent* event);

  void AddHandler(TAEventHandler* next) { fNext = next; }
  TAEventHandler* GetNextHandler() const { return fNext; }
  // Called on the handler to take out with its chain's head; answers the chain's new head. The
  // removed handler's next field is left as it was.
  TAEventHandler* RemoveHandler(TAEventHandler* head);

  // On a chain's head: the first handler whose `AETestEvent` accepts the event handles it and the
  // answer is 0; -14100 when every handler declines.
  long AEDoEvent(TUMsgToken* token, unsigned long* size, TAEvent* event);
  // The same walk for a completion; answers 0 in every case.
  long AEDoComplete(TUMsgToken* token, unsigned long* size, TAEvent* event);

  // The reply of the message being handled, on the calling task's world.
  void DeferReply();
  void SetReply(unsigned long size, TAEvent* reply);
  void SetReply(TUMsgToken* token);
  void SetReply(TUMsgToken* token, unsigned long size, TAEvent* reply);
  long ReplyImmed();

  // Idle timers on the world's timer queue. Each answers -1 when there is no timer or priming fails.
  long InitIdler(unsigned long period, unsigned long refCon, unsigned char start);
  long InitIdler(unsigned long count, TimeUnits units, unsigned long refCon, unsigned char start);
  long StartIdle();
  long ResetIdle();
  long ResetIdle(unsigned long period);
  // Primes for count × units, then resets the world's port with receivers code 2 in any case, so that
  // the event loop's receive ends and its wait is computed again.
  long ResetIdle(unsigned long count, TimeUnits units);
  long ResetIdle(unsigned long count, TimeUnits units, TUPort* port);
  long StopIdle();

  unsigned long GetEventClass() const { return fEventClass; }
  unsigned long GetEventID() const { return fEventID; }
  TAEIdleTimer* GetIdler() const { return fIdler; }

 protected:
  // The first handler of the chain from this one whose `AETestEvent` accepts the event, or null.
  TAEventHandler* FirstAccepting(TAEvent* event);

  TAEventHandler* fNext = nullptr;
  unsigned long fEventClass = 0;
  unsigned long fEventID = 0;
  TAEIdleTimer* fIdler = nullptr;
};

// Walks a chain from its head.
class TAEHandlerIterator {
 public:
  explicit TAEHandlerIterator(TAEventHandler* head)
      : fHead(head), fCurrent(head), fNext(head != nullptr ? head->GetNextHandler() : nullptr) {}

  TAEventHandler* GetCurrentHandler() const { return fCurrent; }
  void Advance() {
    fCurrent = fNext;
    fNext = fCurrent != nullptr ? fCurrent->GetNextHandler() : nullptr;
  }
  void Reset() {
    fCurrent = fHead;
    fNext = fHead != nullptr ? fHead->GetNextHandler() : nullptr;
  }

 private:
  TAEventHandler* fHead;
  TAEventHandler* fCurrent;
  TAEventHandler* fNext;
};

// Order chain heads by class, then id, as unsigned numbers. The tested item (the key) is an event for
// the first comparer and a handler for the second; list items are handlers. Positive when the key is
// greater.
class TAEventComparer : public CItemComparer {
 public:
  int TestItem(const void* item) const override;
};

class TAEHandlerComparer : public CItemComparer {
 public:
  int TestItem(const void* item) const override;
};

// Registers a port with the name server for a system event code, notices sent with the message type
// and the send timeout given; null until the name server's client installs it.
extern long (*gRegisterForSystemEvent)(unsigned long eventCode, unsigned long portId,
                                       unsigned long messageType, unsigned long timeout);

// Hears of power, card and application notices broadcast by the name server and calls the operation of
// each notice's code.
class TSystemEventHandler : public TAEventHandler {
 public:
  // Registers the world's port for the code; installs the handler once, at the first success. Answers
  // the registration's result.
  long Init(unsigned long eventCode, unsigned long messageType);

  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  virtual void AnySystemEvents(TAEvent* event);
  virtual void PowerOn(TAEvent* event);
  virtual void PowerOff(TAEvent* event);
  virtual void NewCard(TAEvent* event);
  virtual void AppAlive(TAEvent* event);
  virtual void DeviceNotification(TAEvent* event);
  virtual void PowerOffPending(TAEvent* event);

  bool IsInstalled() const { return fInstalled; }

 private:
  bool fInstalled = false;
};

// An idle timer that is never armed: every operation does nothing.
class TIdleTimer {
 public:
  TIdleTimer() = default;
  long Init(unsigned long count, TimeUnits units, unsigned long refCon, unsigned long name) { return 0; }
  void Start() {}
  void Start(TUPort* port) {}
  void Stop() {}
  void Reset() {}
  void Reset(unsigned long count, TimeUnits units) {}
  void Reset(unsigned long count, TimeUnits units, TUPort* port) {}
};
