// The power manager: the task world 'pg&e' that turns the power switch and the backlight button into
// requests to the main system world, warns the system before a power-off and forces the power off
// when the main world does not answer in time; the power cycle that puts the machine to sleep and
// wakes it; the power switch as a simulated interrupt source; and the host functions with which an
// embedding host or a script presses the switch. A press is the only state host threads touch: an
// atomic word, read by the interrupt source.
#pragma once

#include <atomic>

#include "kernel/AppWorld.h"
#include "kernel/NameServer.h"
#include "objects/RefHandles.h"
#include "system/HostBattery.h"

constexpr unsigned long kPowerManagerName = AEventCode("pg&e");
constexpr unsigned long kPowerManagerEventId = AEventCode("pg&e");
constexpr unsigned long kVeltIdleEventId = AEventCode("idle");
constexpr unsigned long kPowerBacklightCode = AEventCode("bklt");
constexpr unsigned long kPowerSwitchCode = AEventCode("powr");
constexpr unsigned long kPowerManagerStackSize = 6000;
// Replies to codes 1 to 3 carry this code.
constexpr unsigned long kPowerManagerAcknowledged = 100;
// The main world answers a power-off within 10 seconds.
constexpr unsigned long kPowerOffTimeout = 36864000;
// The message type of a press sent from interrupt level.
constexpr unsigned long kPowerInterruptMessageType = 0x4000000;

// Requests to the power manager.
enum PowerManagerRequest : unsigned long {
  kPowerRequestPing1 = 1,
  kPowerRequestPing2 = 2,
  kPowerRequestPing3 = 3,
  kPowerRequestStatus = 4,
  kPowerRequestRawStatus = 5,
  kPowerRequestCount = 6,
  kPowerRequestSetType = 7,
};

// A power manager event: class 'velt', id 'pg&e', the code, an argument, then a second argument or
// a battery's status. Replies come back in the same record.
class TPowerManagerEvent : public TAEvent {
 public:
  TPowerManagerEvent() { fEventID = kPowerManagerEventId; }
  unsigned long fCode = 0;
  unsigned long fArgument = 0;
  union {
    unsigned long fArgument2;
    PowerPlantStatus fStatus;
  };
};
// The record without status or second argument: class, id, code and argument.
constexpr unsigned long kPowerEventHeaderSize = 4 * sizeof(unsigned long);
// The record up to the end of the status.
constexpr unsigned long kPowerStatusReplySize = sizeof(TPowerManagerEvent);

// The event the manager sends the main world: 'velt', 'idle', then 'bklt' or 'powr'.
class TPowerIdleEvent : public TAEvent {
 public:
  TPowerIdleEvent() { fEventID = kVeltIdleEventId; }
  unsigned long fCode = 0;
};

class TPowerManager;

class TPowerEventHandler : public TAEventHandler {
 public:
  explicit TPowerEventHandler(TPowerManager* manager) : fManager(manager) {}
  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  void AECompletionProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;

 private:
  TPowerManager* fManager;
};

class TPowerManager : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(TPowerManager); }
  long MainConstructor() override;
  void MainDestructor() override {}

  void DoCommand(TUMsgToken* token, unsigned long* size, TAEvent* event);
  void PowerOffMessage();
  void BacklightMessage();
  // Forces the power off when the reply to the outgoing message timed out.
  void PowerOffTimeout();
  // A completion collected through a token: of the outgoing message, it goes to `PowerOffTimeout`.
  void DoReply(TUMsgToken* token, unsigned long* size, TAEvent* event);
  bool IsOutgoingCompletion(const TUMsgToken* token) const;

 private:
  // Made on the manager's own task: the world is copied into it byte for byte.
  TPowerEventHandler* fHandler = nullptr;
  TPowerIdleEvent fOutgoingEvent;
  TUAsyncMessage* fOutgoingMessage = nullptr;
  TAESystemEvent fNotice;
  TAESystemEvent fNoticeReply;
  TUAsyncMessage* fNoticeMessage = nullptr;
  TSendSystemEvent* fNoticeSender = nullptr;
};

// ----- Globals -----
extern TPowerManager* gPowerMgr;
extern unsigned long gPowerPort;                    // the manager's port id; 0 before it started
extern std::atomic<unsigned long> gHostPowerPress;  // the code of a pending press; 0 when none
// The main system world's port id ('velt'); 0 while there is none. The main world sets it.
extern unsigned long gVeltPort;

long InitPowerManager();
long InitializePowerInterrupt();
// The manager's port (0 before it started).
unsigned long GetPowerPort();
long SendPowerSwitchEvent(unsigned long code);

// Puts the machine to sleep and wakes it; answers the wake reasons, 0 when it did not sleep.
unsigned long CyclePower();
void PowerOffSystem();
long PowerOnSystem();
unsigned long TranslatePowerEvent(unsigned long reasons);

// ----- Host entry points -----
void HostRegisterPowerSwitch();
// Awake: the press is delivered through the interrupt source (the last of several wins). Asleep: a
// power-switch press wakes the machine, any other is dropped.
void HostPowerSwitchPress(unsigned long code);
// Defines HostPowerSwitch, HostBacklightButton, HostWakeAfter, HostSleepCount and HostSetBattery as
// global functions of the script world.
void HostInstallPowerGlobals();

Ref FHostPowerSwitch(const RefVar& receiver);
Ref FHostBacklightButton(const RefVar& receiver);
Ref FHostWakeAfter(const RefVar& receiver, const RefVar& milliseconds);
Ref FHostSleepCount(const RefVar& receiver);
