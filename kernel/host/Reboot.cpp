// Reboots on the host. The record is changed inside an FIQ-atomic section; the machine reset itself
// runs outside it, because a reset during a task run parks the calling thread for good and must not
// leave the machine lock held. A reboot that ends in power-off never returns during a run: it ends
// the run as a reset does.
#include "kernel/host/Reboot.h"

#include "kernel/host/HostMachine.h"
#include "kernel/host/KernelErrors.h"

uintptr_t gGlobalsThatLiveAcrossReboot[kRebootRecordWords];
bool gWantReboot = false;
long gRebootProtectCount = 0;

namespace {

void RecordReason(long reason) {
  uintptr_t& word = gGlobalsThatLiveAcrossReboot[kRebootReasonWord];
  if (static_cast<long>(word) != kOSErrRebootStickyReason) word = static_cast<uintptr_t>(reason);
  gGlobalsThatLiveAcrossReboot[kRebootStampWord] = kRebootStamp;
}

long RebootNow() {
  if (gGlobalsThatLiveAcrossReboot[kRebootPowerWord] < kRebootPowerOffLevel) {
    Restart();
    return 0;
  }
  DisableAllInterrupts();
  IOPowerOffAll();
  if (gHostResetHook != nullptr) gHostResetHook();
  // Without a task run (the command-line program) there is no run to end.
  return 0;
}

// Records and reboots unless protected monitor calls run; then the last of them reboots.
long RecordAndReboot(long reason, unsigned long kind, bool protect) {
  EnterFIQAtomic();
  RecordReason(reason);
  long recorded = static_cast<long>(gGlobalsThatLiveAcrossReboot[kRebootReasonWord]);
  if (kind == kRebootStamp && recorded == reason && recorded != kOSErrRebootStickyReason &&
      recorded != kOSErrRebootKeptReason)
    gGlobalsThatLiveAcrossReboot[kRebootReasonWord] = 0;
  if (protect && gRebootProtectCount > 0) {
    gWantReboot = true;
    ExitFIQAtomic();
    return 0;
  }
  ExitFIQAtomic();
  return RebootNow();
}

}  // namespace

long Reboot(long reason, unsigned long kind, bool protect) {
  return RecordAndReboot(reason, kind, protect);
}

long LastRebootError() {
  return static_cast<long>(gGlobalsThatLiveAcrossReboot[kRebootReasonWord]);
}

long CantThrowInUndefinedModeReboot() {
  return RecordAndReboot(kOSErrUndefinedModeThrow, 0, false);
}

long PowerOffAndReboot(long reason) {
  return RecordAndReboot(reason, 0, true);
}

void Restart() {
  EnterFIQAtomic();
  gWantReboot = false;
  ExitFIQAtomic();
  Reset();
}
