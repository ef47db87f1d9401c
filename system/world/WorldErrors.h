// The system world's numbers: the event codes its handler dispatches on, the action descriptions and
// busy-box commands of a dispatch, and the error codes it reports. No logic here.
#pragma once

#include "kernel/Events.h"

// Every event of the system world carries class 'velt' and id 'idle'; the third word is its code.
constexpr unsigned long kVeltWorldName = AEventCode("velt");
constexpr unsigned long kVeltIdleId = AEventCode("idle");

constexpr unsigned long kVeltEventAlarm = AEventCode("alrm");
constexpr unsigned long kVeltEventBadBattery = AEventCode("bats");
constexpr unsigned long kVeltEventBacklight = AEventCode("bklt");
constexpr unsigned long kVeltEventNewCard = AEventCode("card");
constexpr unsigned long kVeltEventBadAdapter = AEventCode("dead");
constexpr unsigned long kVeltEventRedraw = AEventCode("draw");
constexpr unsigned long kVeltEventExtern = AEventCode("ext ");
constexpr unsigned long kVeltEventInterConnect = AEventCode("ic  ");
constexpr unsigned long kVeltEventIdle = AEventCode("idle");
constexpr unsigned long kVeltEventInfrared = AEventCode("irMC");
constexpr unsigned long kVeltEventKeyboard = AEventCode("keyb");
constexpr unsigned long kVeltEventPowerChange = AEventCode("pwch");
constexpr unsigned long kVeltEventStoreRemoved = AEventCode("rstr");
constexpr unsigned long kVeltEventPackage = AEventCode("scp!");
constexpr unsigned long kVeltEventRunScript = AEventCode("scpt");
constexpr unsigned long kVeltEventExternal = AEventCode("xvlt");
constexpr unsigned long kVeltEventPower = AEventCode("powr");
constexpr unsigned long kVeltEventStoreInserted = AEventCode("stor");

// The action description every dispatch starts with.
constexpr long kActionDescriptionDispatch = -8103;
// The context of an exception's action error.
constexpr long kActionErrorExceptionContext = 3;
// Busy-box commands (to the inker): a dispatch begins and ends; script commands -2..2 map to 51..55.
constexpr long kBusyBoxDispatchBegins = 54;
constexpr long kBusyBoxDispatchEnds = 53;
constexpr long kBusyBoxScriptBase = 53;

// The reply to a 'keyb' event: its kind, then the key-repeat settings and their defaults.
constexpr unsigned long kKeyRepeatReplyKind = 36;
constexpr long kDefaultKeyRepeatFrequency = 200;
constexpr long kDefaultKeyRepeatThreshold = 600;
constexpr long kKeyRepeatFixedValue = 16;
constexpr long kDefaultCmdKeyRepeatThreshold = 2500;

// One tick, a sixtieth of a second, in clock units.
constexpr long kClockUnitsPerTick = 61440;
// At most this many delayed actions run in one call.
constexpr long kMaxDelayedActionsPerCall = 10;
// At most this many application passes in one `Run`.
constexpr long kMaxRunPasses = 10;
// The size of the alarm event as the real-time clock delivers it.
constexpr long kAlarmEventSize = 56;

// Errors.
constexpr long kGenericScriptError = -8007;        // an exception that carries a message, not a code
constexpr long kErrNoRootVariable = -48204;        // a run-script event names no root-view variable
constexpr long kErrNoExternalHandler = -10067;     // no external handler (or entry to delete)
constexpr long kErrExternalHandlerThrew = -10037;  // the external handler or its deletion threw

// The message of a script fork that cannot be made.
inline constexpr const char* kCannotForkMessage = "couldn't fork it over";

// Battery requests: no place for the status; no power manager to ask.
constexpr long kErrNoBatteryStatus = -2;
constexpr long kErrNoPowerManager = -10006;

// Configuration servers: no host object in the frame; no memory for the type string.
constexpr long kErrNoConfigServer = -1;
constexpr long kErrConfigNoMemory = -10007;

// Protocol dispatch: no live instance, a selector below 1 or an instance without a monitor; and the
// exception of arguments that cannot be marshalled.
constexpr long kErrNoProtocolInstance = -10005;
inline constexpr const char* kMarshalTypeException = "evt.ex.marshal.type";

// The world's task stack.
constexpr unsigned long kVeltWorldStackSize = 10240;
// Seconds from 1904 to 1970.
constexpr unsigned long kSecondsFrom1904To1970 = 2082844800;
