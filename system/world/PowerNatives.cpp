// Battery, backlight, power-off and power-statistics natives. The power manager answers in the record
// it was asked with:
//
//   request 4 / 5  battery index in the argument word; the reply's code word is the error and the
//                  status record follows the argument word (the whole record is sent and answered)
//   request 6      the reply's argument word is the number of batteries
//   request 7      battery index and type in the two argument words; the reply's argument word is the
//                  error
//
// A field of -1 in a status record is a value the battery cannot give: its frame slot keeps the
// canonical frame's value.
#include "system/world/PowerNatives.h"

#include "base/FixedMath.h"
#include "graphics/ScreenBridge.h"
#include "graphics/ScreenNatives.h"
#include "interpreter/Locale.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/ScriptCalls.h"
#include "kernel/GenericCalls.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTime.h"
#include "kernel/host/Reboot.h"
#include "objects/Cloning.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "recognition/framework/Calibration.h"
#include "system/PowerManager.h"
#include "system/world/VeltEventHandler.h"
#include "system/world/VeltWorld.h"
#include "system/world/WorldErrors.h"
#include "views/classes/KeyEvents.h"
#include "views/core/RootView.h"

// Answers scripts' questions about batteries, the backlight, sleep and power statistics. Battery
// functions fill a request record, pass it through one exchange with the power manager, and turn
// the words that come back into frames, integers or NIL. Powering off and the minimum battery
// check share one sleep routine, which darkens the backlight first and puts the contrast back
// after waking. The statistics come from words of the reboot record and need no power manager.
// gLastBatteryLevel carries battery 0's percentage from a successful question to a later one that
// fails.
long gLastBatteryLevel = 0;
bool gCollectCPUStats = false;

namespace {

constexpr uint32_t kUnavailable = 0xFFFFFFFF;
constexpr long kBacklightOn = 1;
constexpr long kBacklightOff = 0;

// FBatteryLevel's questions.
constexpr long kLevelMainOrLast = 0;
constexpr long kLevelTemperature = 2;
// Asks for the same level as question 0, but a failed request gives NIL instead of the last level
// read.
constexpr long kLevelMainOrNil = 3;

// An exchange with the power manager: the record is sent whole and answered in place.
long AskPowerManager(TPowerManagerEvent* request) {
  // The result covers only the sending. An error the manager reports itself lies in the record,
  // where each caller looks for it. The reply overwrites the request, so a record must be filled
  // in again before it is sent again.
  unsigned long port = GetPowerPort();
  if (port == 0) return kErrNoPowerManager;
  request->fEventClass = AEventCode("velt");
  TUPort manager(port);
  unsigned long replySize = 0;
  long error = manager.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, request,
                                  sizeof *request, 0, 0, 0, request, sizeof *request);
  // The port comes from GetPowerPort and is not made here, so the local wrapper gives up its id
  // before it goes out of scope.
  manager.DetachId();
  return error;
}

void SetPowerSlot(const RefVar& frame, const char* name, Ref value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, RefVar(value));
}

// Reads the word as a signed 16.16 number: 0x00018000 gives 1.5 and 0xFFFF8000 gives -0.5. Without
// the signed cast the second would come out near 65535.5.
Ref FixedReal(uint32_t value) {
  return MakeReal(static_cast<double>(static_cast<int32_t>(value)) / 65536.0);
}

void SetFixed(const RefVar& frame, const char* name, uint32_t value) {
  // The test is on the raw bits, before any conversion; otherwise a missing value would show up as
  // a tiny negative real.
  if (value != kUnavailable) SetPowerSlot(frame, name, FixedReal(value));
}

void SetInteger(const RefVar& frame, const char* name, uint32_t value) {
  if (value != kUnavailable) SetPowerSlot(frame, name, MAKEINT(static_cast<int32_t>(value)));
}

// A number named by a symbol of the list (1 for the first), else the number itself.
Ref NamedNumber(uint32_t value, std::initializer_list<const char*> names, long first) {
  // With first 1, value 3 gives k = 2, the third name; value 0 gives k = -1 and is returned as the
  // integer 0. Numbers past the end of the list also stay integers.
  long k = static_cast<long>(value) - first;
  if (k >= 0 && k < static_cast<long>(names.size())) return Intern(names.begin()[k]);
  return MAKEINT(static_cast<int32_t>(value));
}

Ref BatteryStatusHelper(const RefVar& index, bool raw) {
  PowerPlantStatus status{};
  // A failed request gives a frame with no slots at all, not the canonical one, so a script can
  // tell it from a battery that merely lacks some values.
  if (GetBatteryStatus(static_cast<unsigned long>(IntegerArgument(index)), &status, raw) != 0)
    return AllocateFrame();
  RefVar canonical(WorldROMObject("canonicalbatterystatus"));
  // The slots are set on a clone, so the shared canonical frame keeps its defaults for the next
  // call.
  RefVar frame(IsFrame(canonical) ? Clone(canonical) : AllocateFrame());
  if (status.batteryType != kUnavailable)
    SetPowerSlot(frame, "batteryType",
                 NamedNumber(status.batteryType, {"alkaline", "nicd", "nimh", "lithium"}, 1));
  SetFixed(frame, "batteryVoltage", static_cast<uint32_t>(status.voltage));
  SetInteger(frame, "batteryCapacity", status.percent);
  SetInteger(frame, "batteryLow", status.readingKind);
  // The same field is the threshold that FMinimumBatteryCheck compares the percentage with.
  SetInteger(frame, "batteryDead", status.spare1);
  SetFixed(frame, "batteryCurrent", static_cast<uint32_t>(status.dischargeCurrent));
  if (status.onExternalPower == 0 || status.onExternalPower == 1)
    SetPowerSlot(frame, "acPower", Intern(status.onExternalPower == 1 ? "yes" : "no"));
  SetFixed(frame, "acVoltage", static_cast<uint32_t>(status.externalVoltage));
  if (status.chargeState != kUnavailable)
    SetPowerSlot(frame, "chargeState",
                 NamedNumber(status.chargeState,
                             {"discharging", "trickleCharging", "fastCharging", "fullyCharged",
                              "preliminaryCharge", "trickleChargeContinuous", "deepToast"},
                             0));
  SetFixed(frame, "chargeRate", static_cast<uint32_t>(status.spare2));
  SetFixed(frame, "chargeCurrent", static_cast<uint32_t>(status.chargeCurrent));
  SetFixed(frame, "ambientTemp", static_cast<uint32_t>(status.spare4));
  SetFixed(frame, "batteryTemp", static_cast<uint32_t>(status.temperature));
  return frame.Get();
}

uint32_t StoredStat(int word) {
  return static_cast<uint32_t>(gGlobalsThatLiveAcrossReboot[word]);
}

}  // namespace

long GetBatteryStatus(unsigned long index, PowerPlantStatus* status, bool raw) {
  if (status == nullptr) return kErrNoBatteryStatus;
  TPowerManagerEvent request;
  request.fCode = raw ? kPowerRequestRawStatus : kPowerRequestStatus;
  request.fArgument = index;
  // Two errors are possible: first the exchange's own, then the manager's, which replaces the
  // request code in fCode. The caller's record is written only when both are 0.
  if (long error = AskPowerManager(&request)) return error;
  if (long error = static_cast<long>(request.fCode)) return error;
  *status = request.fStatus;
  return 0;
}

Ref FBatteryStatus(const RefVar&, const RefVar& index) {
  return BatteryStatusHelper(index, false);
}

Ref FBatteryRawStatus(const RefVar&, const RefVar& index) {
  return BatteryStatusHelper(index, true);
}

// Questions 0, 2 and 3 all concern battery 0; any other number is itself the battery index, so 1
// asks about battery 1.
Ref FBatteryLevel(const RefVar&, const RefVar& which) {
  long question = IntegerArgument(which);
  bool main = question == kLevelMainOrLast || question == kLevelTemperature || question == kLevelMainOrNil;
  unsigned long index = main ? 0 : static_cast<unsigned long>(question);
  Ref fallback = question == kLevelMainOrLast ? MAKEINT(gLastBatteryLevel) : NILREF;
  PowerPlantStatus status{};
  if (GetBatteryStatus(index, &status, false) != 0) return fallback;
  // Every successful question about battery 0 refreshes this, the temperature one included. It
  // keeps the measured percentage even when external power makes the answer 100: at 55 percent on
  // external power the script gets 100, but a later failed question 0 gives 55.
  if (index == 0) gLastBatteryLevel = static_cast<int32_t>(status.percent);
  if (question == kLevelTemperature) {
    // The 16.16 value's bits as an integer.
    uint32_t temperature = static_cast<uint32_t>(status.spare4);
    // The ambient temperature comes first and the battery's own stands in for it; NIL means
    // neither is available. The script must divide by 65536 itself: a reading of 25.5 is returned
    // as 1671168.
    if (temperature == kUnavailable) temperature = static_cast<uint32_t>(status.temperature);
    if (temperature == kUnavailable) return NILREF;
    return MAKEINT(static_cast<int32_t>(temperature));
  }
  if (index == 0 && status.onExternalPower == 1) return MAKEINT(100);
  return MAKEINT(static_cast<int32_t>(status.percent));
}

// Keeps the system asleep while battery 0 is too low, asking again after each wake-up. The answer
// is true if it slept at least once, and NIL if the first look was enough.
Ref FMinimumBatteryCheck(const RefVar&) {
  bool waited = false;
  for (;;) {
    PowerPlantStatus status{};
    // A power manager that cannot be asked, or that answers with an error, ends the check as if the
    // battery were good: asking again could wait for ever.
    if (GetBatteryStatus(0, &status, false) != 0) break;
    if (status.onExternalPower == 1) break;
    // The level must be above the threshold: with a threshold of 5, a level of 5 sleeps again and
    // 6 ends the check.
    if (static_cast<int32_t>(status.percent) > static_cast<int32_t>(status.spare1)) break;
    SleepUntilNextWakeup();
    waited = true;
  }
  return waited ? TRUEREF : NILREF;
}

Ref FBatteryCount(const RefVar&) {
  TPowerManagerEvent request;
  request.fCode = kPowerRequestCount;
  if (AskPowerManager(&request) != 0) return MAKEINT(0);
  return MAKEINT(static_cast<long>(request.fArgument));
}

// The type may be an integer, passed on without a range check, one of four symbols, or NIL, which
// sends -1. Any other value, or an unknown symbol, returns NIL before the manager is asked.
Ref FSetBatteryType(const RefVar&, const RefVar& index, const RefVar& type) {
  long kind = -1;
  Ref t = type.Get();
  if (ISINT(t)) {
    kind = RINT(t);
  } else if (IsSymbol(t)) {
    const char* names[] = {"alkaline", "nicd", "nimh", "lithium"};
    // Symbols are numbered from 1, as in the status frame's batteryType, so 'nimh becomes 3; 0 is
    // left to mean that no name matched.
    kind = 0;
    for (long k = 0; k < 4; ++k)
      if (SymbolCompareLexRef(t, Intern(names[k])) == 0) kind = k + 1;
    if (kind == 0) return NILREF;
  } else if (NOTNIL(t)) {
    return NILREF;
  }
  TPowerManagerEvent request;
  request.fCode = kPowerRequestSetType;
  request.fArgument = static_cast<unsigned long>(IntegerArgument(index));
  request.fArgument2 = static_cast<unsigned long>(kind);
  if (AskPowerManager(&request) != 0) return NILREF;
  return request.fArgument == 0 ? TRUEREF : NILREF;
}

Ref FBackLightStatus(const RefVar&) {
  long on = 0;
  GetGrafInfo(kGrafInfoBacklight, &on);
  return on == kBacklightOn ? TRUEREF : NILREF;
}

Ref FBackLight(const RefVar& receiver, const RefVar& on) {
  // Read before the switch, because the function answers the former state, not the new one.
  Ref before = FBackLightStatus(receiver);
  if (NOTNIL(on.Get())) {
    // The user is active.
    if (gRootView != nullptr) {
      RefVar root(gRootView->context.Get());
      // Sent only when switching on. The sleep routine switches off through this same function,
      // and that must not count as user activity.
      VSSendIfDefined(root, RefVar(Intern("eventPause")), RefVar(TRUEREF));
    }
    SetGrafInfo(kGrafInfoBacklight, kBacklightOn);
  } else {
    SetGrafInfo(kGrafInfoBacklight, kBacklightOff);
  }
  return before;
}

unsigned long SleepUntilNextWakeup() {
  FBackLight(RefVar(NILREF), RefVar(NILREF));
  unsigned long events = CyclePower();
  // Runs only when a wake-up event was reported, so that keys noted as down before the sleep are
  // not still taken as held.
  if (events != 0) ClearHardKeymap();
  RefVar contrast(GetPreference(RefVar(Intern("lcdContrast"))));
  // The contrast is set again after each wake-up; a preference that is missing or not an integer
  // leaves it alone. The backlight stays off.
  if (ISINT(contrast.Get())) FSetLCDContrast(RefVar(NILREF), contrast);
  return TranslatePowerEvent(events);
}

// The reason is taken from the first wake-up, even if the battery check then sends the system back
// to sleep and something else wakes it.
Ref FPowerOff(const RefVar& receiver) {
  unsigned long reason = SleepUntilNextWakeup();
  FMinimumBatteryCheck(receiver);
  RefVar blessed(GetPreference(RefVar(Intern("blessedapp"))));
  if (!(IsSymbol(blessed) && SymbolCompareLexRef(blessed.Get(), Intern("setup")) == 0))
    LoadInkerCalibration();
  // Set after the battery check, so the time is that of the last wake-up and not of one that led
  // straight back to sleep.
  gLastWakeupTime = GetGlobalTime();
  return PowerOffReasonSymbol(reason);
}

Ref PowerOffReasonSymbol(unsigned long reason) {
  static const char* const kReasons[] = {"serialgpi", "alarm", "user", "cardlock", "because", "InterConnect"};
  // The table starts at reason 2, so 3 picks entry 1, 'alarm. Reason 6 and numbers outside the
  // table give the same symbol, and a script cannot tell them apart.
  if (reason >= 2 && reason <= 7) return Intern(kReasons[reason - 2]);
  return Intern("because");
}

Ref FEnablePowerStats(const RefVar&, const RefVar& on) {
  // Answers the new setting, unlike FBackLight, which answers the old one.
  gCollectCPUStats = NOTNIL(on.Get());
  return gCollectCPUStats ? TRUEREF : NILREF;
}

Ref FGetPowerStats(const RefVar&) {
  RefVar canonical(WorldROMObject("canonicalpowerstats"));
  RefVar frame(IsFrame(canonical) ? Clone(canonical) : AllocateFrame());
  // Added in 64 bits, since the sum can pass 32: a stored 4294967295 gives 4707292227.
  int64_t coldBoot = static_cast<int64_t>(StoredStat(kRebootColdBootTimeWord)) + kColdBootTimeOffset;
  // A script integer holds 62 bits: the sum always fits.
  SetPowerSlot(frame, "timeatcoldboot", MAKEINT(coldBoot));
  SetPowerSlot(frame, "processorofftime",
               MAKEINT(static_cast<long>(StoredStat(kRebootProcessorOffTimeWord))));
  SetPowerSlot(frame, "screenontime", MAKEINT(static_cast<long>(StoredStat(kRebootScreenOnTimeWord))));
  SetPowerSlot(frame, "serialontime", MAKEINT(static_cast<long>(StoredStat(kRebootSerialOnTimeWord))));
  SetPowerSlot(frame, "soundontime", MAKEINT(static_cast<long>(StoredStat(kRebootSoundOnTimeWord))));
  return frame.Get();
}

Ref FResetPowerStats(const RefVar&) {
  // The cold-boot time is not among the words cleared, so timeatcoldboot stays the same after a
  // reset.
  for (int word : {kRebootProcessorOffTimeWord, kRebootScreenOnTimeWord, kRebootSerialOnTimeWord,
                   kRebootSoundOnTimeWord})
    gGlobalsThatLiveAcrossReboot[word] = 0;
  return NILREF;
}
