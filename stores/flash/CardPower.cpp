// Socket power: per-socket use counts of Vcc and Vpp, switched in the socket objects, with idle delays
// counted down by the card server's idler.
#include "stores/flash/CardPower.h"

#include <algorithm>
#include <mutex>

#include "cards-sound/cards/CardMessage.h"
#include "kernel/UserSemaphores.h"
#include "kernel/UserTasks.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/TaskGlobals.h"
#include "stores/cards-standin/CardServices.h"
#include "stores/flash/Flash.h"

namespace card_power {

// Counts the users of Vcc and Vpp for each socket and switches the supplies through the socket
// objects. VccOn and VppOn add a user and turn a supply on if it is off; VccOff and VppOff drop
// users and either switch off at once or leave a countdown. Repeated calls of VccIdleOff(false)
// and VppIdleOff(false) step the countdowns and switch off supplies without users. These paths
// work on gPower under a SocketGuard, and a Vpp user also holds a Vcc use. InitVppManager puts
// everything into the off state and finds the card server.
struct SSocketPower {
  // The state the counts call for, not a reading of the hardware; RestoreCardPower turns the
  // supplies back on from it.
  unsigned char vccState = 0;
  unsigned char vppState = 0;
  unsigned long vccCount = 0;
  unsigned long vppCount = 0;
  // Runs down only while the supply is on and has no users. A new user pauses it without clearing
  // it.
  unsigned long vccCountdown = 0;
  unsigned long vppCountdown = 0;
  // Never below kMinimumVccIdleTimeout. The longest of all sockets goes into gVccTimeout.
  unsigned long timeout = kMinimumVccIdleTimeout;
  VccOffNotifyProc notifyProc = nullptr;
  void* notifyArg = nullptr;
  TULockingSemaphore* kernelLock = nullptr;  // made in a task, used by tasks
  std::mutex hostLock;                       // used outside any task
};

SSocketPower gPower[kCardPowerSockets];
unsigned long gVccTimeout = kMinimumVccIdleTimeout;
int gCountVccOffNotify = 0;
unsigned long gPowerServerPort = 0;
TUAsyncMessage gPowerAsyncMessage;
TCardMessage gPowerMessage;

// Returns null for a number out of range. Callers test this before building a SocketGuard, which
// indexes gPower unchecked.
SSocketPower* PowerOf(int socket) {
  return socket >= 0 && socket < kCardPowerSockets ? &gPower[socket] : nullptr;
}

bool InKernelTask() {
  // Supervisor mode counts as outside a task, even with a current task id.
  return gCurrentTaskId != 0 && !IsSuperMode();
}

// Holds one socket's lock for a scope: the socket's kernel lock in a task (made on first use), the
// host mutex otherwise.
class SocketGuard {
 public:
  SocketGuard(int socket, bool tryOnly) : fPower(gPower[socket]) {
    if (InKernelTask()) {
      // If the lock cannot be made, control falls through to the host mutex.
      if (fPower.kernelLock == nullptr) MakeKernelLock(fPower);
      if (fPower.kernelLock != nullptr) {
        fKernel = fPower.kernelLock->Acquire(tryOnly ? kSemNoWait : 0) == 0;
        fHeld = fKernel;
        return;
      }
    }
    if (tryOnly) {
      fHeld = fPower.hostLock.try_lock();
    } else {
      fPower.hostLock.lock();
      fHeld = true;
    }
  }
  ~SocketGuard() { Release(); }
  SocketGuard(const SocketGuard&) = delete;
  SocketGuard& operator=(const SocketGuard&) = delete;

  bool Held() const { return fHeld; }
  // Clears fHeld first, so the destructor does nothing after an explicit release. fKernel
  // remembers which of the two locks was taken.
  void Release() {
    if (!fHeld) return;
    fHeld = false;
    if (fKernel)
      fPower.kernelLock->Release();
    else
      fPower.hostLock.unlock();
  }

  // Stores the lock only once Init has succeeded; after a failure the pointer stays null and the
  // next guard in a task tries again.
  static void MakeKernelLock(SSocketPower& power) {
    auto* lock = new TULockingSemaphore;
    if (lock->Init() != 0) {
      delete lock;
      return;
    }
    power.kernelLock = lock;
  }

 private:
  SSocketPower& fPower;
  bool fKernel = false;
  bool fHeld = false;
};

// A rise time in nanoseconds as the calling task's sleep: whole milliseconds of 3686 time units.
// Outside a task there is no one to wait.
void SleepRiseTime(unsigned long nanoseconds) {
  // The division comes first and drops part milliseconds: 2,500,000 ns give 2 × 3686 = 7372 units,
  // and less than 1,000,000 ns gives no sleep.
  unsigned long units = nanoseconds / 1000000 * 3686;
  if (units != 0 && InKernelTask()) Sleep(units);
}

void ReportVccOn(int socket) {
  if (gPowerServerPort == 0 || gPowerAsyncMessage.GetMsgId() == 0 || !InKernelTask()) return;
  // The send is asynchronous, so the message is a global that outlives this call.
  gPowerMessage.MessageStuff(kCardMsgVccOn, static_cast<unsigned long>(socket), 0);
  TUPort server(gPowerServerPort);
  TCardMessage* record = &gPowerMessage;
  server.SendGoo(gPowerAsyncMessage.GetMsgId(), 0, record, sizeof(TCardMessage), 0, kSendAsync);
}

// Takes the bus away before the supply, the reverse of VccOn. The callers hold the socket's lock
// and settle the count and countdown themselves.
void SwitchVccOff(int socket, SSocketPower& power) {
  gCardSockets[socket]->DisableBus();
  power.vccState = 0;
  gCardSockets[socket]->VccOff();
}

void SwitchVppOff(int socket, SSocketPower& power) {
  power.vppState = 0;
  gCardSockets[socket]->VppOff();
}

// One socket's long timeout holds for all, because VccOff without a delay uses gVccTimeout.
// Callers run this between EnterAtomic and ExitAtomic.
void RecomputeVccTimeout() {
  unsigned long longest = kMinimumVccIdleTimeout;
  for (const SSocketPower& power : gPower)
    longest = std::max(longest, power.timeout);
  gVccTimeout = longest;
}

// Drops one user of a count, never below 0.
void DropUser(unsigned long& count) {
  if (count != 0) --count;
}

}  // namespace card_power

using namespace card_power;

long InitVppManager() {
  for (int socket = 0; socket < kCardPowerSockets; ++socket) {
    SSocketPower& power = gPower[socket];
    power.vccState = power.vppState = 0;
    power.vccCount = power.vppCount = 0;
    power.vccCountdown = power.vppCountdown = 0;
    power.notifyProc = nullptr;
    power.notifyArg = nullptr;
    TCardSocket* hardware = gCardSockets[socket];
    hardware->DisableBus();
    hardware->VppOff();
    hardware->VccOff();
    power.timeout = kMinimumVccIdleTimeout;
    if (power.kernelLock == nullptr && InKernelTask()) SocketGuard::MakeKernelLock(power);
  }
  gVccTimeout = kMinimumVccIdleTimeout;
  gCountVccOffNotify = 0;
  gPowerServerPort = 0;
  // Outside any task there is no card server to tell.
  if (!InKernelTask()) return 0;
  TUNameServer nameServer;
  unsigned long port = 0;
  unsigned long spec = 0;
  // A failed lookup is no error: the port stays 0 and ReportVccOn sends nothing.
  if (nameServer.Lookup("cdsv", "TUPort", &port, &spec) == 0) gPowerServerPort = port;
  // The message is set up once and used again when the manager is initialised anew.
  if (gPowerAsyncMessage.GetMsgId() != 0) return 0;
  return gPowerAsyncMessage.Init(0);
}

bool VccOn(int socket, unsigned char ifInUse) {
  if (socket == kInternalFlashSocket) return true;
  SSocketPower* power = PowerOf(socket);
  if (power == nullptr) return false;
  SocketGuard guard(socket, false);
  // With ifInUse the caller only joins existing users: it is refused at a count of 0, even while a
  // countdown still keeps the supply on.
  if (ifInUse != 0 && power->vccCount == 0) return false;
  ++power->vccCount;
  if (power->vccState == 0) {
    TCardSocket* hardware = gCardSockets[socket];
    hardware->VccOn();
    ReportVccOn(socket);
    power->vccState = 1;
    // The lock is kept during the rise time, so a second caller waiting for it returns only after
    // the bus is enabled.
    SleepRiseTime(hardware->VccRisingTime());
    hardware->EnableBus();
  }
  return true;
}

void VccOff(int socket, long delay) {
  SSocketPower* power = PowerOf(socket);
  if (power == nullptr) return;
  SocketGuard guard(socket, false);
  if (power->vccState == 0) return;
  // Drops one user and switches off only if none is left: three users become two and the supply
  // stays on. kPowerOffAll ignores the other users.
  if (delay == kPowerOffNow) {
    power->vccCountdown = 0;
    DropUser(power->vccCount);
    if (power->vccCount != 0) return;
  } else if (delay == kPowerOffAll) {
    power->vccCount = 0;
    power->vccCountdown = 0;
  } else {
    unsigned long units = static_cast<unsigned long>(delay);
    // The longer wait wins: a countdown of 500 is not shortened by a delay of 300. VccIdleOff does
    // the switching later.
    if (power->vccCountdown < units) power->vccCountdown = units;
    DropUser(power->vccCount);
    return;
  }
  SwitchVccOff(socket, *power);
  // Released before the notify procs run, so that one asking for this socket's power does not wait
  // for a lock held by this call.
  guard.Release();
  if (gCountVccOffNotify != 0) VccOffNotify();
}

void VccOff(int socket) {
  VccOff(socket, static_cast<long>(gVccTimeout));
}

bool VppOn(int socket, unsigned char ifInUse) {
  if (socket == kInternalFlashSocket) {
    InternalVppOn();
    return true;
  }
  SSocketPower* power = PowerOf(socket);
  if (power == nullptr) return false;
  // Called before the guard is taken, because VccOn locks the same socket and the host mutex
  // cannot be locked twice by one thread.
  VccOn(socket, ifInUse);
  SocketGuard guard(socket, false);
  if (ifInUse != 0 && power->vppCount == 0) return false;
  ++power->vppCount;
  if (power->vppState == 0) {
    TCardSocket* hardware = gCardSockets[socket];
    hardware->VppOn();
    power->vppState = 1;
    SleepRiseTime(hardware->VppRisingTime());
  }
  return true;
}

void VppOff(int socket, long delay) {
  if (socket == kInternalFlashSocket) {
    InternalVppOff();
    return;
  }
  SSocketPower* power = PowerOf(socket);
  if (power == nullptr) return;
  // Gives back the Vcc use that VppOn took, again before this function's own lock. The delay
  // leaves Vcc on for now, to be switched off by VccIdleOff.
  VccOff(socket, static_cast<long>(gVccTimeout));
  SocketGuard guard(socket, false);
  if (power->vppState == 0) return;
  if (delay == kPowerOffAll) {
    power->vppCount = 0;
    power->vppCountdown = 0;
    SwitchVppOff(socket, *power);
  } else if (delay == kPowerOffNow) {
    power->vppCountdown = 0;
    DropUser(power->vppCount);
    if (power->vppCount == 0) SwitchVppOff(socket, *power);
  } else {
    unsigned long units = static_cast<unsigned long>(delay);
    if (power->vppCountdown < units) power->vppCountdown = units;
    DropUser(power->vppCount);
  }
}

void VppOff(int socket) {
  VppOff(socket, static_cast<long>(kVppOffVccDelay));
}

// The result tells whether any Vcc is on, not Vpp. With all set, only the hardware is switched and
// the recorded states stay, so RestoreCardPower can bring the supplies back.
bool VppIdleOff(bool all) {
  if (all) {
    for (int socket = 0; socket < kCardPowerSockets; ++socket)
      gCardSockets[socket]->VppOff();
    return false;
  }
  bool anyVccOn = false;
  for (int socket = 0; socket < kCardPowerSockets; ++socket) {
    SSocketPower& power = gPower[socket];
    // Does not wait: a socket whose lock is busy is passed over and its countdown stays as it is
    // until the next call.
    SocketGuard guard(socket, true);
    if (guard.Held() && power.vppState != 0 && power.vppCount == 0) {
      // A countdown of two and a half steps is lowered twice and switched off on the third call;
      // one of exactly one step reaches 0 first and goes off on the next.
      if (power.vppCountdown < kCardPowerIdleStep) {
        power.vppCountdown = 0;
        SwitchVppOff(socket, power);
      } else {
        power.vppCountdown -= kCardPowerIdleStep;
      }
    }
    guard.Release();
    if (power.vccState != 0) anyVccOn = true;
  }
  return anyVccOn;
}

// With all set, sockets lose power but keep their recorded state, so the result is still true for
// those that were on.
bool VccIdleOff(bool all) {
  bool anyVccOn = false;
  if (all) {
    for (int socket = 0; socket < kCardPowerSockets; ++socket) {
      gCardSockets[socket]->DisableBus();
      gCardSockets[socket]->VccOff();
      if (gPower[socket].vccState != 0) anyVccOn = true;
    }
    return anyVccOn;
  }
  bool switchedOff = false;
  for (int socket = 0; socket < kCardPowerSockets; ++socket) {
    SSocketPower& power = gPower[socket];
    SocketGuard guard(socket, true);
    if (guard.Held() && power.vccState != 0 && power.vccCount == 0) {
      if (power.vccCountdown < kCardPowerIdleStep) {
        power.vccCountdown = 0;
        SwitchVccOff(socket, power);
        switchedOff = true;
      } else {
        power.vccCountdown -= kCardPowerIdleStep;
      }
    }
    guard.Release();
    if (power.vccState != 0) anyVccOn = true;
  }
  // Called once after the loop, when no socket lock is held, however many sockets went off.
  if (switchedOff && gCountVccOffNotify != 0) VccOffNotify();
  return anyVccOn;
}

// Switches the hardware only: state, count and countdown stay, so RestoreCardPower can turn the
// socket on again.
void VccIdleOff(int socket) {
  if (PowerOf(socket) == nullptr) return;
  gCardSockets[socket]->DisableBus();
  gCardSockets[socket]->VccOff();
  if (gCountVccOffNotify != 0) VccOffNotify();
}

// Repeats the switching for each supply recorded as on, Vcc and bus before Vpp, without touching
// the counts. The wait for Vpp comes after the lock is released.
long RestoreCardPower(int socket) {
  SSocketPower* power = PowerOf(socket);
  if (power == nullptr) return 0;
  TCardSocket* hardware = gCardSockets[socket];
  bool vppRestored = false;
  {
    SocketGuard guard(socket, false);
    if (power->vccState != 0) {
      hardware->VccOn();
      SleepRiseTime(hardware->VccRisingTime());
      hardware->EnableBus();
    }
    if (power->vppState != 0) {
      hardware->VppOn();
      vppRestored = true;
    }
  }
  if (vppRestored) SleepRiseTime(hardware->VppRisingTime());
  return 0;
}

bool AnyVppOn() {
  for (const SSocketPower& power : gPower)
    if (power.vppState != 0) return true;
  return false;
}

// Calls the procs of all sockets, whichever one lost power; a proc is given only its own argument.
void VccOffNotify() {
  for (SSocketPower& power : gPower)
    if (power.notifyProc != nullptr) power.notifyProc(power.notifyArg);
}

void RegisterVccOffNotify(int socket, VccOffNotifyProc proc, void* arg) {
  SSocketPower* power = PowerOf(socket);
  // The first registration stands until it is removed, so gCountVccOffNotify equals the number of
  // sockets with a proc.
  if (power == nullptr || proc == nullptr || power->notifyProc != nullptr) return;
  power->notifyProc = proc;
  power->notifyArg = arg;
  ++gCountVccOffNotify;
}

void UnregisterVccOffNotify(int socket) {
  SSocketPower* power = PowerOf(socket);
  if (power == nullptr || power->notifyProc == nullptr) return;
  power->notifyProc = nullptr;
  power->notifyArg = nullptr;
  --gCountVccOffNotify;
  // Also returns the socket to the minimum timeout; the atomic section keeps timeout and
  // gVccTimeout in step.
  EnterAtomic();
  power->timeout = kMinimumVccIdleTimeout;
  RecomputeVccTimeout();
  ExitAtomic();
}

bool IsVccOffNotifyRegistered(int socket) {
  SSocketPower* power = PowerOf(socket);
  return power != nullptr && power->notifyProc != nullptr;
}

unsigned long GetVccTimeout(int socket) {
  SSocketPower* power = PowerOf(socket);
  return power != nullptr ? power->timeout : 0;
}

void SetVccTimeout(int socket, unsigned long timeUnits) {
  SSocketPower* power = PowerOf(socket);
  if (power == nullptr) return;
  EnterAtomic();
  // Shorter times are raised to the minimum. Countdowns already running are not changed.
  power->timeout = std::max(timeUnits, kMinimumVccIdleTimeout);
  RecomputeVccTimeout();
  ExitAtomic();
}

unsigned long LongestVccTimeout() {
  return gVccTimeout;
}

unsigned long CardVccCount(int socket) {
  SSocketPower* power = PowerOf(socket);
  return power != nullptr ? power->vccCount : 0;
}

unsigned long CardVppCount(int socket) {
  SSocketPower* power = PowerOf(socket);
  return power != nullptr ? power->vppCount : 0;
}

bool CardVccIsOn(int socket) {
  SSocketPower* power = PowerOf(socket);
  return power != nullptr && power->vccState != 0;
}

bool CardVppIsOn(int socket) {
  SSocketPower* power = PowerOf(socket);
  return power != nullptr && power->vppState != 0;
}

unsigned long CardVccCountdown(int socket) {
  SSocketPower* power = PowerOf(socket);
  return power != nullptr ? power->vccCountdown : 0;
}

unsigned long CardVppCountdown(int socket) {
  SSocketPower* power = PowerOf(socket);
  return power != nullptr ? power->vppCountdown : 0;
}

// Resets the records only: the sockets are not switched, and the kernel locks and the asynchronous
// message are kept for further use.
void ResetCardPower() {
  for (int socket = 0; socket < kCardPowerSockets; ++socket) {
    SSocketPower& power = gPower[socket];
    std::lock_guard<std::mutex> guard(power.hostLock);
    power.vccState = power.vppState = 0;
    power.vccCount = power.vppCount = 0;
    power.vccCountdown = power.vppCountdown = 0;
    power.notifyProc = nullptr;
    power.notifyArg = nullptr;
    power.timeout = kMinimumVccIdleTimeout;
  }
  gVccTimeout = kMinimumVccIdleTimeout;
  gCountVccOffNotify = 0;
  // ReportVccOn stays silent until InitVppManager finds the server again.
  gPowerServerPort = 0;
}
