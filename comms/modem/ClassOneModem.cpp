// The class-one modem tool: the command engine over the serial line, and the dialogues fed from real
// put and get completions.
#include "comms/modem/ClassOneModem.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "comms/tools/CommErrors.h"
#include "comms/tools/OptionArray.h"
#include "kernel/Events.h"
#include "kernel/host/KernelErrors.h"

namespace {

// What ProcessOptionStart answers. A pending option must later be finished through
// ProcessOptionComplete, which QueryEnd and CompleteTelephonyOption do; done and refused options
// are finished on return.
constexpr long kC1mOptionDone = 0;
constexpr long kC1mOptionPending = 1;
constexpr long kC1mOptionRefused = -1;
constexpr unsigned long kC1mClockPerSecond = 3686400;

// Reads the option's first data word. An option too short to hold one reads as 0, so callers need
// no length check of their own. The memcpy makes no demand on the data's alignment.
unsigned long C1mWord(const TOption* option) {
  unsigned long value = 0;
  if (option->Length() >= sizeof value) std::memcpy(&value, option->Data(), sizeof value);
  return value;
}

// Writes the option's first data word. An option too short for it is left untouched, and the
// caller still answers it as done.
void C1mSetWord(TOption* option, unsigned long value) {
  if (option->Length() >= sizeof value) std::memcpy(option->Data(), &value, sizeof value);
}

// Copies the data of `source` into `kept` without changing the kept option's length.
void C1mKeep(TOption& kept, const TOption* source) {
  kept.CopyDataFrom(source);
}

}  // namespace

TClassOneModem::TClassOneModem(unsigned long serviceId) : TMNP(serviceId) {}

TClassOneModem::~TClassOneModem() = default;

// ----- Task -----

long TClassOneModem::TaskConstructor() {
  // Null before the base constructor can fail, so that a TaskDestructor after such a failure
  // deletes nothing.
  fS = nullptr;
  long result = TMNP::TaskConstructor();
  if (result != 0) return result;
  fS = new (std::nothrow) DialogueState;
  if (fS == nullptr) {
    // From here on the base constructor has succeeded, so each failure goes through
    // TaskDestructor, which undoes this class's share and then the base's.
    TaskDestructor();
    return kOSErrNoMemory;
  }
  fSlotSelector = 3;
  fPendingEvent = 0;
  fModemFlags = kModemDataMode;
  fHCode = 0;
  fECInUse = 0;
  fRequestedEC = 7;
    fKind = kModemKindUnknown;
  // Builds the profile from the dialogue state's settings, so it has to follow that allocation.
  SetModemProfile();
  fPortSpeed = fS->settings.serialSpeed;
  fReader.Reset();
  // Each list carries a single segment over a member, so reads and writes need no allocation
  // later. WriteCommand gives the command segment its real length before each put; the control
  // byte's list and the zero stuffing's list share the same byte. The chain of conditions stops at
  // the first failure.
  if (fCommandList.Init(false) != 0 || fResponseList.Init(false) != 0 ||
      fResponseSegment.Init(&fResponseByte, 1) != 0 || fResponseList.Insert(&fResponseSegment) != 0 ||
      fCommandSegment.Init(fCommand.text, 1) != 0 || fCommandList.Insert(&fCommandSegment) != 0 ||
      fControlByteSegment.Init(&fControlByte, 1) != 0 || fControlByteList.Init(false) != 0 ||
      fControlByteList.Insert(&fControlByteSegment) != 0 || fEmptyList.Init(false) != 0 ||
      fZSSegment.Init(&fControlByte, 1) != 0 || fZSList.Init(false) != 0 || fZSList.Insert(&fZSSegment) != 0) {
    TaskDestructor();
    return kOSErrNoMemory;
  }
  result = fModemTimer.Init(0);
  if (result != 0) {
    TaskDestructor();
    return result;
  }
  // The pause before a command counts from this time, so the first command after start keeps its
  // distance too.
  fLastCommandTime = GetGlobalTime();
  fOneShotDelay = 0;
  return 0;
}

// Also runs on a half-built task: the message id is checked before the abort, and deleting null
// pointers does nothing. The timer goes first, while the port it is posted to still exists; the
// base teardown comes last.
void TClassOneModem::TaskDestructor() {
  if ((fModemFlags & kModemTimerPosted) != 0 && fModemTimer.GetMsgId() != 0) fModemTimer.Abort();
  fModemFlags &= ~kModemTimerPosted;
  fCommandList.RemoveAll();
  fResponseList.RemoveAll();
  fControlByteList.RemoveAll();
  fZSList.RemoveAll();
  delete[] fZSBuffer;
  fZSBuffer = nullptr;
  delete fS;
  fS = nullptr;
  TMNP::TaskDestructor();
}

// Rebuilds the profile that 'mpro' answers from the settings, which are the master copy. It must
// run after each change of the settings or clients read old values. Each string counts its
// terminator, so one of 10 characters takes 11 bytes, and the total is capped at
// kMaxModemStringsSize.
void TClassOneModem::SetModemProfile() {
  size_t size = 0;
  for (const std::string& s : fS->settings.strings)
    size += s.size() + 1;
  size = std::min<size_t>(size, kMaxModemStringsSize);
  fProfile.SetDefault(size);
  fProfile.capabilityMask = fS->settings.capabilityMask;
  fProfile.serialSpeed = fS->settings.serialSpeed;
  fProfile.supportsCellular = fS->settings.supportsCellular;
  fProfile.supportsEC = fS->settings.supportsEC;
  fProfile.speedFollowsLine = fS->settings.speedFollowsLine;
  fProfile.responseTimeout = fS->settings.responseTimeout;
  fProfile.maxCommandLength = fS->settings.maxCommandLength;
  fProfile.commandDelay = fS->settings.commandDelay;
  // Cleared first so that shorter strings leave no remains of longer ones behind them.
  std::memset(fProfile.strings, 0, sizeof fProfile.strings);
  fProfile.SetModemStrings(fS->settings.strings[0].c_str(), fS->settings.strings[1].c_str(),
                           fS->settings.strings[2].c_str(), fS->settings.strings[3].c_str(),
                           fS->settings.strings[4].c_str(), fS->settings.strings[5].c_str());
}

long TClassOneModem::OpenStart(TOptionArray* options) {
  long result = TMNP::OpenStart(options);
  // Without this, a reopened tool would answer 'mspd' with the speed of its last call.
  fConnectSpeed = 0;
  return result;
}

// ----- Line settings -----

void TClassOneModem::FlowControlOff() {
  TCMOInputFlowControlParms in;
  TCMOOutputFlowControlParms out;
  SetInputFlowControl(&in);
  SetOutputFlowControl(&out);
}

// Sets 8 data bits at the given speed and notes it in fPortSpeed, which other steps compare to
// spare a needless reset. It turns flow control off as well, so a caller that wants flow control
// must set it after this call, not before.
void TClassOneModem::ResetSerialDrvr(unsigned long speed) {
  TCMOSerialIOParms parms;
  parms.fStopBits = 0;
  parms.fParity = 0;
  parms.fDataBits = 8;
  parms.fSpeed = speed;
  SetIOParms(&parms);
  fPortSpeed = speed;
  FlowControlOff();
}

// Tells the serial tool whether to report a lost carrier and after how long. The delay depends on
// the connect speed and the preferences, so this is sent again when either changes. A speed of 0,
// before a call, takes the low-speed delay; a delay of 2 seconds goes out as 7372800 ticks. In
// bypass the event is disabled.
void TClassOneModem::SendCarrierDetectOption() {
  TCMOSerialEventEnables events;
  events.fEnables = 0;
  events.fCarrierLossDelay = 0;
  if (!Bypass()) {
    events.fEnables = kSerialEventCarrierLost;
    const unsigned long seconds =
        fConnectSpeed <= 2400 ? fPrefs.carrierLossDelayLow : fPrefs.carrierLossDelayHigh;
    events.fCarrierLossDelay = seconds * kC1mClockPerSecond;
  }
  // Goes straight to the serial layer, past this class's own option switch and TMNP's.
  TFramedAsyncSerTool::ProcessOptionStart(&events, events.Label(), 0x200);
}

void TClassOneModem::SetSpeakerVolume(bool on) {
  if (fChip == nullptr) return;
  TCMOPCMCIAModemSound sound;
  sound.fSpeakerOn = 0;
  // The volume is a digit character: '2' gives 2. Any other character leaves the value at 0, which
  // is also what a request for off sends.
  if (on && fDialing.speakerVolume >= '1' && fDialing.speakerVolume <= '3')
    sound.fSpeakerOn = static_cast<uint8_t>(fDialing.speakerVolume - '0');
  fChip->ProcessOption(&sound);
}

// ----- Timers -----

long TClassOneModem::PostTimer(unsigned long kind, unsigned long ms) {
  // There is one timer message for every kind of wait, so posting a timer cancels the one before
  // it. Two waits can't run side by side: a listen timer, for instance, is lost when a response
  // timer is posted.
  if ((fModemFlags & kModemTimerPosted) != 0) fModemTimer.Abort();
  fTimerKind = kind;
  fTimerBody[0] = kind;
  // The message is sent to the tool's own port with a future delivery time and comes back through
  // HandleRequest, which knows it by its message id.
  TTime when = GetGlobalTime() + TTime::FromValue(ModemMilliseconds(ms));
  long result = fToolPort.SendGoo(fModemTimer.GetMsgId(), fModemTimer.GetReplyMemId(), fTimerBody,
                                  sizeof fTimerBody, 0, kSendAsync, 0, 0, &when);
  if (result == 0) fModemFlags |= kModemTimerPosted;
  return result;
}

void TClassOneModem::AbortTimer() {
  // Does nothing when no timer is posted, so callers may use it unconditionally.
  if ((fModemFlags & kModemTimerPosted) == 0) return;
  fModemTimer.Abort();
  fModemFlags &= ~kModemTimerPosted;
}

void TClassOneModem::HandleRequest(TUMsgToken& token, unsigned long type) {
  // The tool's own timer message is taken out here, and what is left goes to TMNP, which has a
  // timer message of its own.
  if (token.GetMsgId() != 0 && token.GetMsgId() == fModemTimer.GetMsgId()) {
    token.ReplyRPC(nullptr, 0, 0);
    // A timer that was aborted after its message had already arrived has lost its flag, and is
    // dropped here. For a live one the flag is cleared before the switch, because the handler may
    // post the next timer at once.
    if ((fModemFlags & kModemTimerPosted) == 0) return;
    fModemFlags &= ~kModemTimerPosted;
    switch (fTimerKind) {
      case kModemTimerResponse: {
        // A packet's data phase that hears nothing ends as a watchdog would end it.
        const bool dataPhase = ((fModemFlags & kModemPktTransmit) != 0 && (fModemFlags & kModemCarrierKept) == 0) ||
                               ((fModemFlags & kModemPktReceive) != 0 && (fModemFlags & kModemPktContinues) == 0);
        if (dataPhase && fPacketStep != 10) {
          // A pending control kill is left to DoKillControl, which aborts the packet itself. It
          // skips that abort when kModemPktNoData is set, so whichever of the two comes first does
          // the work once.
          if ((fPendingKill & kCommToolControlRequestType) == 0) {
            fModemFlags |= kModemPktNoData;
            C1PktAbort();
          }
        } else {
          // Outside a packet's data phase this is an ordinary command whose answer did not come.
          TimeOutCmdResult();
        }
        break;
      }
      case kModemTimerHDLCWatchdog:
      case kModemTimerDataWatchdog:
        if ((fPendingKill & kCommToolControlRequestType) == 0) {
          fModemFlags |= kModemPktNoData;
          C1PktAbort();
        }
        break;
      case kModemTimerSilence:
        C1PktTransCmd();
        break;
      case kModemTimerPageStart:
        C2PktGetBytesSetupCont();
        break;
      case kModemTimerResetPause:
        Perform(fS->ident.TimerExpired());
        break;
      case kModemTimerDelay:
        WriteCommand();
        break;
      // The listen time is used up: the read waiting for a call is ended first, then the
      // connection is torn down with the time-out error.
      case kModemTimerListen:
        AbortCommand();
        StartAbort(kModemErrListenTimeOut);
        break;
      case kModemTimerPowerOn:
        // While the port is being released to another user, the restart is left out;
        // ResArbClaimNotification takes over when the port returns.
        if (fReleasing == 0) {
          fS->connect.step = 1;
          StartConnectDialogue();
        }
        break;
      default:
        break;
    }
    return;
  }
  // The event is judged before the base call, while fReceiveArea still holds it, and acted on
  // after the base has dealt with it. The size check keeps the cast from reading a message too
  // short to be a system event.
  bool powerOn = false;
  if (fReceivedSize >= 12) {
    const auto* event = reinterpret_cast<const TAESystemEvent*>(fReceiveArea);
    powerOn = event->fEventID == kSystemEventId && event->fEvent == kSysEvent_PowerOn;
  }
  TMNP::HandleRequest(token, type);
  // Power coming back matters here to a listen that stands at step 8 of the connect dialogue and
  // is neither terminating nor releasing its port; in other states the base's handling is enough.
  if (powerOn && (fConnectState & kToolListening) != 0 && (fConnectState & kToolTerminating) == 0 &&
      fDialogue == kConnecting && fS->connect.step == 8 && fReleasing == 0)
    PowerOnRestart();
}

void TClassOneModem::PowerOnRestart() {
  // Handed to the dialogue by StartConnectDialogue and ModemCommandComplete, and written back
  // after step 10.
  fPowerOnPending = 1;
  AbortCommand();
  if (ChipLocation() == kHWLocExternalSerial) {
    // An external modem gets two seconds before the dialogue starts over. Step 13 marks this wait:
    // ResArbReleaseStart then sends no hang-up, and ResArbClaimNotification sends no command,
    // since the timer does the restart.
    fS->connect.step = 13;
    if (long result = PostTimer(kModemTimerPowerOn, 2000)) StartAbort(result);
    return;
  }
  fS->connect.step = 1;
  StartConnectDialogue();
}

// ----- The command engine -----

ModemCommandArgs TClassOneModem::Args() const {
  ModemCommandArgs args;
  args.serviceClass = fClass.serviceClass;
  args.sRegister = fSRegister;
  args.sValue = fSValue;
  args.telephonySpeakerOn = fTasp.speakerOn != 0;
  // dialPrefs is filled when 'mdo ' is set; until its place 7 holds a character, the digit '4'
  // stands in.
  args.detectionDigit = fS->connect.dialPrefs[7] != 0 ? fS->connect.dialPrefs[7] : '4';
  // The fax tool's request: its argument area (up to the copy's end), modulation and value words.
  args.argArea = fRequest + kModemRequestArgOffset;
  args.argAreaSize = sizeof fRequest - kModemRequestArgOffset;
  args.argWord = RequestWord(kModemRequestArgOffset);
  args.value = RequestWord(56);
  return args;
}

// Builds the command line in fCommand and works out how long its answer may take, without sending
// anything. The time-out already in fResponseTimeout goes in as an input, so a caller that sets it
// first, as StartQuery does, has a say in the result.
long TClassOneModem::PrepareCommand(long code) {
  ModemCommandArgs args = Args();
  long result = ModemCommandLineFor(code, args, fCommand);
  if (result != 0) return result;
  // Asks for the longer hang-up time-out. That needs a connected data call outside telephony, one
  // of the two hang-up flags, and either a port speed that differs from the connect speed or bit 8
  // in the requested error correction.
  const bool longHangUp = !TelephonyMode() &&
                          (fModemFlags & (kModemHangUpSecondH0 | kModemHangUpEscapeOK)) != 0 &&
                          (fModemFlags & kModemDataMode) != 0 && IsConnected() &&
                          (fPortSpeed != fConnectSpeed || (fRequestedEC & 8) != 0);
  fResponseTimeout =
      ModemCommandTimeout(code, fS->settings.responseTimeout, fResponseTimeout, args.value, longHangUp);
  return 0;
}

// A result other than 0 means nothing was sent and no completion follows. With 0 the outcome
// arrives through ModemCommandComplete, which can happen before this returns when a timer can't be
// posted.
long TClassOneModem::BeginModemCommand(long code) {
  long result = PrepareCommand(code);
  if (result != 0) return result;
  PutCommand();
  return 0;
}

void TClassOneModem::PutCommand() {
  // Keeps a minimum pause between the end of one command and the start of the next. If the pause
  // has not passed, the timer calls WriteCommand later with the line kept in fCommand, so fCommand
  // must not be touched meanwhile. Either of these two flag bits skips the pause.
  if ((fModemFlags & ((1ull << 18) | (1ull << 19))) == 0) {
    unsigned long delay = fS->settings.commandDelay;
    if (fOneShotDelay != 0) {
      delay = fOneShotDelay;
      // Used up by the command that waits for it. The 600 ms set after a class change thus affects
      // one command.
      fOneShotDelay = 0;
    }
    const int64_t elapsed = (GetGlobalTime() - fLastCommandTime).Value();
    const int64_t wanted = ModemMilliseconds(delay);
    // A clock that was set back gives a negative elapsed time; the command then goes out at once
    // instead of waiting for an unpredictable span.
    if (elapsed >= 0 && elapsed < wanted) {
      // Turns the remaining ticks into milliseconds and adds one so that rounding can't end the
      // pause early. With a delay of 100 ms and 40 ms gone, 221184 ticks remain, which makes 60,
      // plus 1.
      const unsigned long rest = static_cast<unsigned long>((wanted - elapsed) * 10 / 36864) + 1;
      if (long result = PostTimer(kModemTimerDelay, rest)) ModemCommandComplete(result);
      return;
    }
  }
  WriteCommand();
}

// Sends the escape to command mode. It has no carriage return, since it is recognised in the data
// stream and is not a command line. It still goes through PutCommand and so keeps the pause before
// it.
void TClassOneModem::PutEscapeCmd() {
  fCommand.length = 0;
  fCommand.text[0] = 0;
  fCommand.Append("+++");
  fResponseTimeout = fS->settings.responseTimeout;
  PutCommand();
}

// Drops input left over from before, so that an old line can't be taken for this command's answer.
// kModemWriting then steers the put's completion to PutCommandComplete.
void TClassOneModem::WriteCommand() {
  FlushInputBytes();
  fModemFlags |= kModemWriting;
  // The length differs from command to command, and the previous put moved the list's position, so
  // both are set afresh. The put goes to TSerTool directly because a command must not be framed by
  // MNP.
  fCommandSegment.Init(fCommand.text, static_cast<long>(fCommand.length));
  fCommandList.Seek(0, kSeekFromStart);
  TSerTool::PutBytes(&fCommandList);
}

void TClassOneModem::PutCommandComplete(long result) {
  fModemFlags &= ~kModemWriting;
  // The completion stems from AbortCommand's own kill; whoever aborted decides what comes next.
  if ((fModemFlags & kModemAborting) != 0) return;
  if (result != 0) {
    ModemCommandComplete(result);
    return;
  }
  GetCommandResult(true);
}

// Waits for one response line. Without a time-out the wait is open-ended, as for a call in a
// listen or for unsolicited telephony lines. If the timer can't be posted, the command ends with
// that error rather than waiting for ever.
void TClassOneModem::GetCommandResult(bool withTimeout) {
  if (withTimeout && fResponseTimeout != 0) {
    if (long result = PostTimer(kModemTimerResponse, fResponseTimeout)) {
      ModemCommandComplete(result);
      return;
    }
  }
  fReader.Reset();
  StartResponseGet();
}

// Reads a single byte per get, so nothing behind the line's end is taken: what follows may be the
// next response or already the call's data.
void TClassOneModem::StartResponseGet() {
  fModemFlags |= kModemReading;
  fResponseSegment.Init(&fResponseByte, 1);
  fResponseList.Seek(0, kSeekFromStart);
  TSerTool::GetBytes(&fResponseList);
}

void TClassOneModem::GetCommandResultComplete(long result) {
  fModemFlags &= ~kModemReading;
  if ((fModemFlags & kModemAborting) != 0) return;
  // A byte damaged on the line is dropped and reading goes on. A response timer that was posted
  // keeps running, so a noisy line can't hold up the command for longer than its time-out.
  if (result == kSerErrReceiveError) {
    StartResponseGet();
    return;
  }
  if (result != 0) {
    ModemCommandComplete(result);
    return;
  }
  if (fReader.Take(fResponseByte) == ModemLineReader::kMore) {
    StartResponseGet();
    return;
  }
  std::strncpy(fLastLine, fReader.Line(), sizeof fLastLine - 1);
  // strncpy writes no terminator when the line fills the array, so one is set in the last place.
  fLastLine[sizeof fLastLine - 1] = 0;
  fParsed = ModemParsedRsp();
  ParseResultLine(fLastLine, fClass.serviceClass, fParsed, fConnectSpeed);
  // Keeps the response in the reply as well, for the client whose control request gets it.
  fCmdReply.fResultCode = fParsed.code;
  std::memcpy(fCmdReply.fData, fParsed.data, sizeof fCmdReply.fData);
  ModemCommandComplete(0);
}

// Stops the timer and the tool's own put and get without reporting an outcome. kModemAborting is
// raised around the kills so that PutCommandComplete, GetCommandResultComplete and the two kill
// completions return early. The caller has to decide how the interrupted dialogue goes on.
void TClassOneModem::AbortCommand() {
  fModemFlags |= kModemAborting;
  AbortTimer();
  if ((fModemFlags & kModemWriting) != 0) TFramedAsyncSerTool::KillPut();
  if ((fModemFlags & kModemReading) != 0) TFramedAsyncSerTool::KillGet();
  fModemFlags &= ~(kModemAborting | kModemWriting | kModemReading);
}

void TClassOneModem::TimeOutCmdResult() {
  AbortCommand();
  // Clears the last line and its parsed form, so that an earlier response can't pass for this
  // command's answer.
  fLastLine[0] = 0;
  fParsed = ModemParsedRsp();
  ModemCommandComplete(kModemErrNoResponse);
}

// Packs the last command's end for the dialogues. After a transport error or a time-out the code
// reads kRspOK and the line is empty, so whoever uses it must look at `error` before `code`.
ModemOutcome TClassOneModem::Outcome() const {
  ModemOutcome outcome;
  outcome.error = fLastResult;
  outcome.code = fLastResult == 0 ? fParsed.code : kRspOK;
  outcome.line = fLastResult == 0 ? fLastLine : "";
  return outcome;
}

// Each command, read and time-out of the engine ends here, and the flags pick the dialogue that
// goes on. The order matters when several flags are set: a hang-up that starts during a connect,
// for example, gets its answers before the connect does.
void TClassOneModem::ModemCommandComplete(long error) {
  AbortTimer();
  fLastResult = error;
  // The next command's pause is counted from this moment, the end of the answer, and not from when
  // the command was sent.
  fLastCommandTime = GetGlobalTime();
  const ModemOutcome outcome = Outcome();
  if ((fModemFlags & kModemIdentifying) != 0) {
    Perform(fS->ident.Continue(outcome));
  } else if ((fModemFlags & kModemHangingUp) != 0) {
    Perform(fS->hangUp.Continue(outcome));
  } else if ((fModemFlags & kModemConnecting) != 0) {
    fS->connect.listenElapsed = static_cast<unsigned long>((GetGlobalTime() - fListenStart).Value() /
                                                        static_cast<int64_t>(kC1mClockPerSecond));
    fS->connect.powerOnPending = fPowerOnPending != 0;
    // Noted before Continue, which may move the step. The dialogue's view of the pending power-on
    // is taken back after step 10 and no other.
    const unsigned long stepBefore = fS->connect.step;
    ModemAction action = fS->connect.Continue(outcome);
    if (stepBefore == 10) fPowerOnPending = fS->connect.powerOnPending ? 1 : 0;
    Perform(action);
  } else if ((fModemFlags & (kModemPktTransmit | kModemPktReceive)) != 0) {
    C1PktContinue(error);
  } else if ((fModemFlags & kModemQuerying) != 0) {
    QueryContinue();
  } else if (TelephonyMode() && IsConnected()) {
    TelephonyStep();
  } else if (fFaxControl != 0) {
    FaxCommandComplete(error);
  }
}

// One action of the dialogue in progress.
void TClassOneModem::Perform(const ModemAction& action) {
  // Either the flag or fDialogue is enough, as the two are not set at the same moment: BindStart
  // raises the flag before BindComplete sets fDialogue. Identification goes before hang-up, as in
  // ModemCommandComplete.
  if ((fModemFlags & kModemIdentifying) != 0 || fDialogue == kIdentifying) {
    IdentificationStep(action);
  } else if ((fModemFlags & kModemHangingUp) != 0 || fDialogue == kHangingUp) {
    HangUpStep(action);
  } else {
    ConnectStep(action);
  }
}

// ----- Identification -----

void TClassOneModem::BindStart() {
  // Step 1 means that the serial bind is still running and no command has been sent. DoKillControl
  // relies on this to pass a kill on to TSerTool.
  fModemFlags |= kModemIdentifying;
  fS->ident.step = 1;
  TSerTool::BindStart();
}

void TClassOneModem::BindComplete(long result) {
  if (result != 0) {
    IdentificationComplete(result);
    return;
  }
  // The serial port is bound but the client's bind is not finished: the modem is powered and
  // identified first. IdentificationComplete answers the request on success and on failure alike.
  result = TurnOn();
  if (result != 0) {
    IdentificationComplete(result);
    return;
  }
  ResetSerialDrvr(fS->settings.serialSpeed);
  SetInputSendForIntDelay(InputDelay3ms());
  fDialogue = kIdentifying;
  fS->ident = ModemIdentification();
  fS->ident.flags = &fModemFlags;
  fS->ident.bypassModem = Bypass();
  fS->ident.identifyModem = fPrefs.identifyModem != 0;
  fS->ident.requireKnownModem = fPrefs.requireKnownModem != 0;
  // The identification works on its own copy of the settings. IdentificationComplete takes the
  // copy back on success, so a failed bind leaves the tool's settings as they were.
  fS->ident.settings = fS->settings;
  fS->ident.kind = fKind;
  IdentificationStep(fS->ident.Start());
}

// Carries out one action of the identification. A change of speed comes first so that the command
// goes out at the new speed, and the S register and value are copied because Args reads them from
// the tool.
void TClassOneModem::IdentificationStep(const ModemAction& action) {
  if (fS->ident.resetChip) {
    fS->ident.resetChip = false;
    if (fPortSpeed != fS->ident.settings.serialSpeed) ResetSerialDrvr(fS->ident.settings.serialSpeed);
  }
  fSRegister = fS->ident.sRegister;
  fSValue = fS->ident.sValue;
  long result = 0;
  switch (action.kind) {
    case ModemAction::kSendCode:
      result = BeginModemCommand(action.code);
      break;
    case ModemAction::kSendString:
      fCommand.length = 0;
      fCommand.text[0] = 0;
      fCommand.Append(action.string);
      fResponseTimeout = fS->ident.settings.responseTimeout;
      PutCommand();
      break;
    case ModemAction::kReadNext:
      GetCommandResult(true);
      break;
    case ModemAction::kReadNoTimeout:
      GetCommandResult(false);
      break;
    case ModemAction::kPostTimer:
      result = PostTimer(action.timerKind, action.ms);
      break;
    case ModemAction::kComplete:
      IdentificationComplete(action.result);
      return;
    default:
      break;
  }
  // An action that could not be started brings no completion, so the identification has to end
  // here.
  if (result != 0) IdentificationComplete(result);
}

void TClassOneModem::IdentificationComplete(long result) {
  fModemFlags &= ~kModemIdentifying;
  fDialogue = kNoDialogue;
  if (result == 0) {
    fKind = fS->ident.kind;
    fHCode = fS->ident.hCode ? 1 : 0;
    fVoice.voiceSupported = fS->ident.voiceSupported ? 1 : 0;
    // SetModemProfile follows because the profile is a copy of the settings that were just
    // replaced.
    if (fS->ident.settingsChanged) {
      fS->settings = fS->ident.settings;
      SetModemProfile();
    }
  }
  if (result != 0) {
    CleanUp();
  } else if (!Bypass()) {
    TCMOFramingParms framing;
    // 0x10 and 0x03 are the ASCII characters DLE and ETX, the pair that ends a data block on a
    // class 1 modem. The frame header and frame check are switched off. In bypass the framing
    // stays as it is.
    framing.fEscapeChar = 0x10;
    framing.fEOMChar = 0x03;
    framing.fDoHeader = 0;
    framing.fDoPutFCS = 0;
    framing.fDoGetFCS = 0;
    SetFramingCtl(&framing);
    SendCarrierDetectOption();
  }
  TCommTool::BindComplete(result);
}

void TClassOneModem::UnbindStart() {
  // Power goes off before the serial unbind. Bypass is cleared as well, so it does not carry over
  // to the next bind.
  TurnOff();
  fHCode = 0;
  fVoice.voiceSupported = 0;
  fPrefs.bypassModem = 0;
  SendCarrierDetectOption();
  TSerTool::UnbindStart();
}

// ----- Connect and listen -----

long TClassOneModem::InitPhoneNumberInfo(TOptionArray* options) {
  // Takes the number to dial from the request's 'rout' options. Both counts restart at 0, so an
  // earlier number is never dialled again by mistake. If several options hold a phone number, the
  // last one wins. Manual dialling outside telephony needs no number and answers 0.
  fNumberCount = 0;
  fS->connect.dialled = 0;
  if (fDialing.manualDial != 0 && !TelephonyMode()) return 0;
  if (options == nullptr) return kModemErrNoNumber;
  for (long k = 0; k < options->GetArrayCount(); ++k) {
    TOption* option = options->OptionAt(k);
    if (option == nullptr || option->Label() != OptionLabel("rout")) continue;
    // Marked as processed with status 0 even if it turns out to hold no phone number, in which
    // case it is then passed over.
    option->SetProcessed();
    option->SetStatus(0);
    // The data holds the address type at 0, the digit count at 8 and the digits from 16 on. The
    // count comes from the client, so the copy is bounded by the option's length and by the size
    // of fNumber.
    if (option->Length() < 16 || C1mWord(option) != kPhoneNumberAddressType) continue;
    unsigned long count = 0;
    std::memcpy(&count, option->Data() + 8, sizeof count);
    size_t n = std::min<size_t>(PhoneNumberLength(count, option->Length()), sizeof fNumber);
    std::memcpy(fNumber, option->Data() + 16, n);
    fNumberCount = n;
  }
  return fNumberCount != 0 ? 0 : kModemErrNoNumber;
}

void TClassOneModem::ConnectStart() {
  if (!Bound()) {
    ConnectComplete(kModemErrNotBound);
    return;
  }
  // Telephony settings that come with the connect request are kept before the dialogue copies the
  // tool's state.
  if (TOptionArray* options = fControlOptions.fOptions) {
    for (long k = 0; k < options->GetArrayCount(); ++k) {
      TOption* option = options->OptionAt(k);
      if (option != nullptr && option->Label() == OptionLabel("taps")) C1mKeep(fTaps, option);
    }
  }
  fPassiveState = 0;
  SetInputSendForIntDelay(InputDelay3ms());
  if (Bypass()) {
    ConnectComplete(0);
    return;
  }
  fS->connect.step = 1;
  StartConnectDialogue();
}

void TClassOneModem::ListenStart() {
  if (!Bound()) {
    ListenComplete(kModemErrNotBound);
    return;
  }
  SetInputSendForIntDelay(InputDelay3ms());
  if (Bypass()) {
    ListenComplete(0);
    return;
  }
  // The listen time runs from here. A restart after power-on enters at StartConnectDialogue and
  // leaves this alone, so the time limit spans the restarts.
  fListenStart = GetGlobalTime();
  fS->connect.step = 1;
  StartConnectDialogue();
}

void TClassOneModem::StartConnectDialogue() {
  fDialogue = kConnecting;
  fResponseTimeout = fS->settings.responseTimeout;
  // The dialogue gets a copy of the tool's state as it is now; a preference changed while it runs
  // takes effect at the next start. The flags are shared through a pointer, so both sides see each
  // other's changes to them.
  ModemConnectDialogue& c = fS->connect;
  c.flags = &fModemFlags;
  c.settings = fS->settings;
  c.prefs.CopyDataFrom(&fPrefs);
  c.dialing.CopyDataFrom(&fDialing);
  c.connectType.CopyDataFrom(&fConnectType);
  c.listen = Listening();
  c.telephony = TelephonyMode();
  c.settingUp = (fConnectState & kToolSettingUp) != 0;
  c.kind = fKind;
  c.hCode = fHCode != 0;
  c.requestedEC = fRequestedEC;
  c.serviceClass = fClass.serviceClass;
  c.portSpeed = fPortSpeed;
  c.keepDashes = fPrefs.stripDialDashes == 0 || (fFaxEnabled.serviceClasses & (1ul << 23)) != 0;
  c.listenTime = fListenTime;
  c.powerOnPending = fPowerOnPending != 0;
  // A listen dials nothing and needs no number. For a connect, a missing number is passed on as
  // numberError, and the dialogue decides what it means.
  if (!c.listen) {
    c.numberError = InitPhoneNumberInfo(fControlOptions.fOptions);
    c.number = fNumber;
    c.numberCount = fNumberCount;
  }
  ConnectStep(c.Start());
}

void TClassOneModem::CompleteConnectOrListen(long result) {
  fModemFlags &= ~kModemConnecting;
  fDialogue = kNoDialogue;
  // One dialogue serves both requests, so the control code in progress tells which of them to
  // answer.
  if (fCurrentControlCode == kCommToolListen) {
    ListenComplete(result);
  } else {
    ConnectComplete(result);
  }
}

void TClassOneModem::ConnectStep(const ModemAction& action) {
  ModemConnectDialogue& c = fS->connect;
  // The dialogue leaves its wishes in fields, which are carried out before the action: the port
  // speed first, since the next command must go out at that speed. Each wish except the speaker's
  // is cleared once done, so that it is not repeated at the next step.
  if (c.resetChipTo != 0) {
    ResetSerialDrvr(c.resetChipTo);
    c.resetChipTo = 0;
  }
  if (c.speaker >= 0) SetSpeakerVolume(c.speaker != 0);
  if (c.modemDialogueActive) {
    // From here on a termination includes HangUp, because this bit is the mask GetNextTermProc
    // gives for it.
    fConnectState |= kModemDialogueActive;
    fClass2Status = 0;
    c.modemDialogueActive = false;
  }
  fSRegister = c.sRegister;
  fSValue = c.sValue;
  long result = 0;
  switch (action.kind) {
    case ModemAction::kSendCode:
      result = BeginModemCommand(action.code);
      break;
    case ModemAction::kSendString:
      fCommand.length = 0;
      fCommand.text[0] = 0;
      fCommand.Append(action.string);
      // Step 7 sends the dial string. Its answer waits for the other end to pick up, so it has a
      // time-out of its own.
      fResponseTimeout = c.step == 7 ? c.dialTimeout : fS->settings.responseTimeout;
      PutCommand();
      break;
    case ModemAction::kReadNext:
      GetCommandResult(true);
      break;
    case ModemAction::kReadNoTimeout:
      GetCommandResult(false);
      // Posted after the read has begun, and for what is left of the listen time: with 120 seconds
      // allowed and 30 gone, 90000 ms. A listen time of 0 posts no timer, so the listen has no end
      // of its own.
      if (c.listenTimerWanted && fListenTime > c.listenElapsed) {
        c.listenTimerWanted = false;
        result = PostTimer(kModemTimerListen, (fListenTime - c.listenElapsed) * 1000);
      }
      break;
    case ModemAction::kPostTimer:
      result = PostTimer(action.timerKind, action.ms);
      break;
    case ModemAction::kComplete:
      CompleteConnectOrListen(action.result);
      return;
    case ModemAction::kAbort:
      StartAbort(action.result);
      return;
    case ModemAction::kCallComplete:
      CallComplete();
      return;
    default:
      break;
  }
  // An action that failed to start would leave the client's request open, so the connection is
  // aborted.
  if (result != 0) StartAbort(result);
}

void TClassOneModem::CallComplete() {
  // The answer to dialling or to a call has come. ModemCallComplete judges the response; the rest
  // either reads on, aborts, or sets up the data path that fits the kind of call and answers the
  // request.
  SetSpeakerVolume(false);
  ModemCallCompletion done =
      ModemCallComplete(Outcome(), fClass.serviceClass, fClass2Status, TelephonyMode(), FaxConnection(),
                        fConnectType.dataConnection != 0, fRequestedEC, fS->settings.supportsEC != 0);
  switch (done.kind) {
    case ModemCallCompletion::kReadNext:
      fResponseTimeout = fS->settings.responseTimeout;
      GetCommandResult(true);
      return;
    case ModemCallCompletion::kReadNoTimeout:
      GetCommandResult(false);
      return;
    case ModemCallCompletion::kAbort:
      // With a response code at hand, the reply also carries the class 2 status in its first data
      // byte, and the remaining bytes are cleared so that an earlier answer does not show through.
      if (done.code != 0) {
        fCmdReply.fResultCode = done.code;
        std::memset(fCmdReply.fData, 0, sizeof fCmdReply.fData);
        fCmdReply.fData[0] = static_cast<uint8_t>(fClass2Status);
      }
      StartAbort(done.error);
      return;
    default:
      break;
  }
  fPassiveState = 0;
  fS->connect.step = 2;
  fConnectInfo.fBytes[0] = fConnectInfo.fBytes[1] = fConnectInfo.fBytes[2] = 0;
  fConnectInfo.fSecond = fConnectSpeed;
  // fECInUse steers the data path: with 2 the client's puts, gets and kills go through TMNP, with
  // other values straight to the serial tool. It becomes 2 or 0 below for data calls, while
  // telephony and fax keep 1.
  fECInUse = 1;
  const bool listen = Listening();
  if (done.kind == ModemCallCompletion::kTelephony) {
    // Cleared before the client is answered and before the read below starts. Later lines then
    // reach TelephonyStep and not the connect dialogue.
    fModemFlags &= ~kModemConnecting;
    fDialogue = kNoDialogue;
    if (listen) {
      ListenComplete(0);
    } else {
      ConnectComplete(0);
    }
    // Unsolicited lines (RING, BUSY) are read from now on.
    GetCommandResult(false);
    return;
  }
  AdjustForConnectSpeed();
  if (done.kind == ModemCallCompletion::kFax) {
    if (listen) {
      // kModemConnecting stays set for an answered call, because the client still has to accept
      // it; AcceptStart clears it.
      fModemFlags |= kModemFaxAnswered;
    } else {
      fModemFlags |= kModemFaxOriginated;
      fModemFlags &= ~kModemConnecting;
      fDialogue = kNoDialogue;
      ConnectComplete(0);
      return;
    }
  } else {
    fConnectInfo.fBytes[1] = 1;
    if (done.kind == ModemCallCompletion::kDataMNP) {
      // Lets a termination during the link set-up go through CancelMNPConnect, which may keep the
      // call without MNP.
      fConnectState |= kModemMNPNegotiating;
      fECInUse = 2;
      fDialogue = kNoDialogue;
      TCMOMNPDataRate rate;
      rate.fDataRate = fConnectSpeed;
      // The link's timers depend on the line rate, so it must be known before the link starts.
      // Calling TMNP directly keeps these internal options out of this class's own switch.
      TMNP::ProcessOptionStart(&rate, rate.Label(), 0x200);
      if (listen) {
        TCMOListenTimer acceptor;
        acceptor.fListenTime = 12;
        TMNP::ProcessOptionStart(&acceptor, acceptor.Label(), 0x200);
        TMNP::ListenStart();
      } else {
        TMNP::ConnectStart();
      }
      return;
    }
    fECInUse = 0;
    if (!listen) {
      fModemFlags &= ~kModemConnecting;
      fDialogue = kNoDialogue;
      ConnectComplete(0);
      return;
    }
  }
  fDialogue = kNoDialogue;
  ListenComplete(0);
}

void TClassOneModem::AdjustForConnectSpeed() {
  // Fits the port to the speed the modems agreed on. With a locked speed the port stays as it is
  // and hardware flow control evens out the difference. Otherwise the port follows: at 19200 with
  // a connect speed of 2400, it is reset to 2400. An unknown speed of 0 changes nothing.
  if ((fModemFlags & kModemDataMode) != 0) {
    if ((fModemFlags & kModemLockedSpeed) != 0) {
      TCMOOutputFlowControlParms out;
      out.fUseHardFlowControl = 1;
      SetOutputFlowControl(&out);
      if ((fRequestedEC & 0xE) != 0 && fS->settings.supportsEC != 0) {
        TCMOInputFlowControlParms in;
        in.fUseHardFlowControl = 1;
        SetInputFlowControl(&in);
      }
    } else if (fConnectSpeed != 0 && fPortSpeed != fConnectSpeed) {
      ResetSerialDrvr(fConnectSpeed);
    }
    // Comes after the speed is settled, because the delay for a lost carrier depends on it.
    SendCarrierDetectOption();
    // An 'mspd' option in the request could not be answered with the real speed earlier, so it
    // gets it now, before the request completes.
    if (TOptionArray* options = fControlOptions.fOptions) {
      for (long k = 0; k < options->GetArrayCount(); ++k) {
        TOption* option = options->OptionAt(k);
        if (option != nullptr && option->Label() == OptionLabel("mspd")) C1mSetWord(option, fConnectSpeed);
      }
    }
  } else if (!Listening()) {
    TCMOInputFlowControlParms in;
    if ((fModemFlags & kModemLockedSpeed) != 0) {
      in.fUseHardFlowControl = 1;
    } else {
      in.fUseSoftFlowControl = 1;
    }
    SetInputFlowControl(&in);
  }
}

void TClassOneModem::RestoreDelayAfterConnect() {
  // Telephony and fax keep the short 3 ms input delay they connected with, since they go on
  // exchanging short responses; data calls get the normal delay back.
  if (Bypass() || !(TelephonyMode() || FaxConnection())) RestoreInputSendForIntDelay();
}

void TClassOneModem::ConnectComplete(long result) {
  if (result == 0) RestoreDelayAfterConnect();
  // The link set-up is over, whatever its result, so a later termination must not try the fallback
  // in CancelMNPConnect.
  fConnectState &= ~kModemMNPNegotiating;
  TCommTool::ConnectComplete(result);
}

void TClassOneModem::AcceptComplete(long result) {
  if (result == 0) RestoreDelayAfterConnect();
  fConnectState &= ~kModemMNPNegotiating;
  TCommTool::AcceptComplete(result);
}

void TClassOneModem::AcceptStart() {
  if (fECInUse == 2) {
    TMNP::AcceptStart();
    return;
  }
  if (Bypass()) {
    AcceptComplete(0);
    return;
  }
  // Without MNP there is nothing to negotiate, and accepting just ends the connecting state that
  // CallComplete left set for an answered call.
  fModemFlags &= ~kModemConnecting;
  if (Listening()) {
    AcceptComplete(0);
  } else {
    ConnectComplete(0);
  }
}

long TClassOneModem::ReleaseStart() {
  if (fECInUse == 2) return TMNP::ReleaseStart();
  return TCommTool::ReleaseStart();
}

// ----- Termination -----

namespace {
// GetNextTermProc hands out plain function pointers, so these two lead back to the methods. An
// answer of 1 lets the termination go on at once; 0 means that the step has taken over and the
// sequence must not advance by itself.
unsigned char C1mHangUpProc(TCommTool* tool) {
  return static_cast<TClassOneModem*>(tool)->HangUp();
}
unsigned char C1mCancelMNPProc(TCommTool* tool) {
  return static_cast<TClassOneModem*>(tool)->CancelMNPConnect();
}
}  // namespace

// Adds two steps to TMNP's termination. The MNP cancel comes before the hang-up because falling
// back to a plain connection needs the call still up. The masks are the state bits these steps
// clear when they are done.
void TClassOneModem::GetNextTermProc(unsigned long index, unsigned long& mask, CommToolTermProc& proc) {
  if (index == 7) {
    mask = kModemMNPNegotiating;
    proc = C1mCancelMNPProc;
    return;
  }
  if (index == 8) {
    mask = kModemDialogueActive;
    proc = C1mHangUpProc;
    return;
  }
  TMNP::GetNextTermProc(index, mask, proc);
}

unsigned char TClassOneModem::CancelMNPConnect() {
  fConnectState &= ~kModemMNPNegotiating;
  // Answers 1 to let the termination run its course when no fallback applies. Otherwise the
  // termination is undone and the call goes on as a plain connection.
  if (!ModemMNPFallsBack(fRequestedEC, fPendingKill != 0, fAbortReason)) return 1;
  // Erases what the started termination left behind. If the index or mask stayed, the next
  // termination would begin in the middle of its steps; a leftover reason would be reported for
  // the wrong event.
  fConnectState &= ~(kToolTerminating | kToolTermStepsRunning | kModemMNPNegotiating);
  fTermIndex = 0;
  fTermMask = 0;
  fAbortReason = 0;
  fDisconnectValue = 0;
  fAbortHoldCount = 0;
  fECInUse = 1;
  fModemFlags &= ~kModemConnecting;
  // The request still open is one of three: a listen, the accept that follows it, or a connect.
  // The answer of 0 afterwards stops the cancelled termination from running further steps.
  if (Listening() && fCurrentControlCode == kCommToolListen) {
    ListenComplete(0);
  } else if (Listening()) {
    AcceptComplete(0);
  } else {
    ConnectComplete(0);
  }
  return 0;
}

unsigned char TClassOneModem::HangUp() {
  // Starts the hang-up, for a termination or for the release of the port. The data path and any
  // command in progress are stopped first, so that nothing else uses the line. It answers 1 when
  // there is nothing to send, or 0 when the dialogue runs on to HangUpEnd.
  SetSpeakerVolume(false);
  StopFaxDataPath();
  FlowControlOff();
  fModemFlags &= ~kModemLockedSpeed;
  AbortCommand();
  fS->hangUp = ModemHangUp();
  fS->hangUp.flags = &fModemFlags;
  fS->hangUp.kind = fKind;
  const bool inConnection = (fConnectState & (kToolSettingUp | kToolConnected)) != 0;
  ModemAction action = fS->hangUp.Start(fPrefs.hangUpWithCommands != 0, inConnection);
  if (action.kind == ModemAction::kNone) {
    fConnectState &= ~kModemDialogueActive;
    return 1;
  }
  // Remembers who asked, since HangUpEnd must resume a termination but has none to resume when
  // arbitration asked for the port.
  fHangUpInTermination = (fConnectState & kToolTerminating) != 0 ? 1 : 0;
  SetInputSendForIntDelay(InputDelay3ms());
  fDialogue = kHangingUp;
  HangUpStep(action);
  return 0;
}

void TClassOneModem::HangUpStep(const ModemAction& action) {
  // The modem is about to be back at its defaults, so the tool returns to data mode and to the
  // settings' speed before the next command.
  if (fS->hangUp.adjustForReset) {
    fS->hangUp.adjustForReset = false;
    if ((fModemFlags & kModemDataMode) == 0) {
      fModemFlags |= kModemDataMode;
      FlowControlOff();
    }
    if (fPortSpeed != fS->settings.serialSpeed) ResetSerialDrvr(fS->settings.serialSpeed);
  }
  fSRegister = fS->hangUp.sRegister;
  fSValue = fS->hangUp.sValue;
  long result = 0;
  switch (action.kind) {
    case ModemAction::kSendCode:
      result = BeginModemCommand(action.code);
      break;
    case ModemAction::kSendEscape:
      PutEscapeCmd();
      break;
    case ModemAction::kComplete:
      HangUpEnd();
      return;
    default:
      break;
  }
  if (result != 0) {
    // A hang-up command that can't be started ends the dialogue instead of stopping it halfway;
    // otherwise the termination waiting for it would never finish.
    fLastResult = result;
    HangUpEnd();
  }
}

void TClassOneModem::HangUpEnd() {
  fModemFlags &= ~kModemHangingUp;
  fConnectState &= ~kModemDialogueActive;
  fDialogue = kNoDialogue;
  // When the port is being released, power goes off and the release is answered. Otherwise the
  // port returns to the speed at which the modem takes commands.
  if (fReleasing != 0) {
    TurnOff();
    ResArbReleaseComplete(0);
  } else {
    ResetSerialDrvr(fS->settings.serialSpeed);
  }
  if (fHangUpInTermination == 0) return;
  // Cleared before the call, because TerminateConnection goes on with the steps after the hang-up.
  fHangUpInTermination = 0;
  TerminateConnection();
}

void TClassOneModem::TerminateComplete() {
  AbortCommand();
  ZeroStuffingDeinit();
  // The carrier and the continued frame end with the connection: a new one starts with commands.
  fModemFlags &= ~(kModemConnecting | kModemFaxOriginated | kModemFaxAnswered | kModemTelephonyPending |
                   kModemPktTransmit | kModemPktReceive | kModemCarrierKept | kModemPktDataPhase |
                   kModemPktContinues | kModemPktKilled | kModemPktNoData);
  // The kills and completions above no longer come to a packet, so a channel it had blocked is
  // opened here for the next connection.
  if (fPktBlocked != 0) UnblockGetAndPutChannel();
  fFaxControl = 0;
  fPacketStep = 0;
  fDialogue = kNoDialogue;
  fECInUse = 0;
  fReleasing = 0;
  SetInputSendForIntDelay(InputDelay3ms());
  TCommTool::TerminateComplete();
}

// ----- Kills, events, arbitration -----

void TClassOneModem::DoKillControl(unsigned long type) {
  // What a kill does depends on what runs. A connection being set up is aborted and ends through
  // the termination; a reason that is already recorded is kept.
  if ((fConnectState & kToolSettingUp) != 0) {
    if (fDisconnectValue == 0) fDisconnectValue = 2;
    StartAbort(kCommToolTerminated);
    return;
  }
  if ((fModemFlags & kModemIdentifying) != 0) {
    // Still in the serial bind, where no modem command exists, so the serial tool handles the
    // kill.
    if (fS->ident.step <= 1) {
      TSerTool::DoKillControl(type);
      return;
    }
    fModemFlags |= kModemIdKilled;
    AbortCommand();
    // The killed request is answered before the kill itself. The same order holds for a killed
    // query below.
    IdentificationComplete(kModemErrKilled);
    KillRequestComplete(kCommToolControlRequestType, 0);
    fModemFlags &= ~kModemIdKilled;
    return;
  }
  if ((fModemFlags & (kModemPktTransmit | kModemPktReceive | kModemPktDataPhase)) != 0) {
    fModemFlags |= kModemPktKilled;
    // Skipped when a time-out has already aborted the packet; a second abort would cut into the
    // first.
    if ((fModemFlags & kModemPktNoData) == 0) C1PktAbort();
    return;
  }
  if ((fModemFlags & kModemQuerying) != 0) {
    fQueryKilled = 1;
    AbortCommand();
    QueryEnd(kModemErrKilled, false);
    KillRequestComplete(kCommToolControlRequestType, 0);
    fQueryKilled = 0;
    return;
  }
  KillRequestComplete(kCommToolControlRequestType, kModemErrNothingToKill);
}

void TClassOneModem::GetCommEvent() {
  // A telephony event that found no taker waits in fPendingEvent and goes out before any serial
  // event.
  if (fPendingEvent != 0) {
    PostTapiEvent();
    return;
  }
  TSerTool::GetCommEvent();
}

long TClassOneModem::PostTapiEvent() {
  if (fPendingEvent == 0) return kModemErrNoEvent;
  TCommToolGetEventReply event;
  event.fEventCode = 7;
  event.fEventTime = TTime();
  event.fEventValue = fPendingEvent;
  event.fServiceId = ServiceId();
  long result = TCommTool::PostCommEvent(event, 0);
  // Kept when posting fails, so that the client's next GetCommEvent can still fetch it.
  if (result == 0) fPendingEvent = 0;
  return result;
}

long TClassOneModem::PostCommEvent(TCommToolGetEventReply& event, long result) {
  // Events for a lost carrier are absorbed here and do not reach the client as events. They abort
  // a connected data call if the preferences ask for it, and the client learns of it through the
  // disconnect.
  if (event.fEventCode == 1 && (event.fEventValue & kSerialEventCarrierLost) != 0) {
    if (result == 0 && fPrefs.abortOnCarrierLoss != 0 && !TelephonyMode() &&
        (fModemFlags & kModemDataMode) != 0 && IsConnected())
      StartAbort(kModemErrCarrierLost);
    return 0;
  }
  return TMNP::PostCommEvent(event, result);
}

void TClassOneModem::ResArbReleaseStart(unsigned char*, unsigned char*) {
  fReleasing = 1;
  if (fS->connect.step != 13 && (fConnectState & kModemDialogueActive) != 0) {
    // An answer of 0 means that the hang-up is under way, and HangUpEnd then turns the modem off
    // and answers the release. In the other cases both happen right here.
    if (HangUp() == 0) return;
  }
  TurnOff();
  ResArbReleaseComplete(0);
}

void TClassOneModem::ResArbClaimNotification(unsigned char* name, unsigned char* type) {
  // If this tool did not give up the port, the claim is the serial tool's business. Otherwise the
  // port is back: the modem is powered and set to its command speed again.
  if (fReleasing == 0) {
    TSerTool::ResArbClaimNotification(name, type);
    return;
  }
  fReleasing = 0;
  CompleteRequest(kCommToolResArbChannel, 0);
  if (!Bound()) return;
  if (long result = TurnOn()) {
    StartAbort(result);
    return;
  }
  ResetSerialDrvr(fS->settings.serialSpeed);
  // At step 13 the power-on timer restarts the dialogue. A tool that is neither setting up a
  // connection nor in telephony has nothing to resume.
  if (fS->connect.step == 13 || ((fConnectState & kToolSettingUp) == 0 && !TelephonyMode())) return;
  fModemFlags |= kModemConnecting;
  fDialogue = kConnecting;
  // Resumes at step 12 with a plain AT to see whether the modem answers after power-up.
  // kModemConnecting is set, so the answer goes to the connect dialogue.
  fS->connect.step = 12;
  fResponseTimeout = 2000;
  fCommand.length = 0;
  fCommand.text[0] = 0;
  fCommand.Append("AT\r");
  PutCommand();
}

// ----- Telephony -----

long TClassOneModem::ProcessTAPICommand(long code) {
  // Telephony commands need a connected telephony call and the port in hand. AbortCommand then
  // ends the standing read for unsolicited lines, which would otherwise take this command's
  // answer.
  if (!TelephonyMode() || !IsConnected() || fReleasing != 0) return kC1mOptionRefused;
  AbortCommand();
  const bool speaker = code == kCmdDial || code == kCmdSpeaker || code == kCmdOffHook;
  SetSpeakerVolume(speaker && fTasp.speakerOn != 0);
  long result = 0;
  if (code == kCmdDial) {
    DialChunkInput in;
    in.number = fNumber;
    in.count = fNumberCount;
    in.dialled = fS->connect.dialled;
    in.maxCommandLength = fS->settings.maxCommandLength;
    in.telephony = true;
    in.toneDialing = fDialing.dtmfToneDialing != 0;
    in.keepDashes = fPrefs.stripDialDashes == 0;
    // A number may be longer than one command line. BuildDialCommand answers how many digits it
    // took and `dialled` adds them up: if 30 of 45 fit, TelephonyStep finds digits left and calls
    // again for the last 15.
    unsigned long chunk = BuildDialCommand(in, fCommand);
    fS->connect.dialled += chunk;
    fResponseTimeout = DialTimeout(fDialing, true, chunk);
    PutCommand();
  } else {
    result = BeginModemCommand(code);
  }
  if (result != 0) return kC1mOptionRefused;
  fModemFlags |= kModemTelephonyPending;
  return kC1mOptionPending;
}

void TClassOneModem::CompleteTelephonyOption(long result) {
  // Cleared before the completion, so that a telephony option started from within it keeps its own
  // label.
  fTelephonyLabel = 0;
  ProcessOptionComplete(result);
}

void TClassOneModem::TelephonyStep() {
  const bool digitsLeft = fS->connect.dialled < fNumberCount;
  ModemTelephonyStep step = ModemTelephonyComplete(fModemFlags, Outcome(), fTelephonyLabel, digitsLeft);
  switch (step.kind) {
    case ModemTelephonyStep::kCompleteOption:
      CompleteTelephonyOption(step.result);
      break;
    case ModemTelephonyStep::kNextChunk:
      fModemFlags &= ~kModemTelephonyPending;
      if (ProcessTAPICommand(kCmdDial) != kC1mOptionPending) CompleteTelephonyOption(-1);
      return;
    case ModemTelephonyStep::kBlindDialOn:
      if (BeginModemCommand(kCmdBlindDialOn) != 0) {
        fModemFlags &= ~(kModemTelephonyPending | kModemBlindDialOn);
        CompleteTelephonyOption(-1);
        break;
      }
      return;
    case ModemTelephonyStep::kPostEvent:
      fPendingEvent = step.event;
      PostTapiEvent();
      break;
    default:
      break;
  }
  // Takes up the standing read for unsolicited lines again, unless a command, a read or a timer is
  // already busy or the connection is ending.
  if ((fModemFlags & (kModemWriting | kModemReading | kModemTimerPosted)) == 0 &&
      (fConnectState & kToolTerminating) == 0)
    GetCommandResult(false);
}

// ----- Options -----

long TClassOneModem::AnswerQuery(TOption* option, unsigned long label) {
  // Queries send commands and may change the modem's class and speed, so they are refused while a
  // call, a dialogue or another query is in progress. The reason goes into the extension error if
  // the option is long enough to have one.
  auto* extended = static_cast<TOptionExtended*>(option);
  long refusal = 0;
  if (!Bound()) {
    refusal = kModemErrNotBound;
  } else if ((fConnectState & (kToolConnected | kToolListening)) != 0 || fDialogue != kNoDialogue ||
             (fModemFlags & kModemQuerying) != 0) {
    refusal = kModemErrBusyNow;
  }
  if (refusal != 0) {
    if (option->Length() >= 16) extended->fExtensionError = static_cast<unsigned long>(refusal);
    return kC1mOptionRefused;
  }
  return StartQuery(option, label);
}

// The words of the query's option: 'mfax' five from 16, 'mf1c' four from 16, 'mfsq' and 'mfsc' one.
namespace {
size_t C1mQueryWordCount(unsigned long label) {
  if (label == OptionLabel("mfax")) return 5;
  if (label == OptionLabel("mf1c")) return 4;
  return 1;
}
}  // namespace

// A command that can't be sent ends the query through QueryEnd, which completes the option.
// StartQuery may therefore ignore the result and answer pending in either case.
long TClassOneModem::SendQueryCommand(long code) {
  long result = BeginModemCommand(code);
  if (result != 0) QueryEnd(result, false);
  return result;
}

long TClassOneModem::StartQuery(TOption* option, unsigned long label) {
  const size_t words = C1mQueryWordCount(label);
  // Sixteen bytes come before the words, so 'mfax' needs 16 plus five words. QueryEnd copies that
  // many without a further check.
  if (option->Length() < 16 + words * sizeof(unsigned long)) return kC1mOptionRefused;
  fQueryOption = option;
  fQueryLabel = label;
  fQueryKilled = 0;
  std::memset(fQueryWords, 0, sizeof fQueryWords);
  fResponseTimeout = fS->settings.responseTimeout;
  if (label == OptionLabel("mf1c")) {
    if (fClass.serviceClass != kServiceClass1) {
      static_cast<TOptionExtended*>(option)->fExtensionError = static_cast<unsigned long>(kModemErrErrorResponse);
      fQueryOption = nullptr;
      return kC1mOptionRefused;
    }
    // Transmit data, transmit HDLC, receive data, receive HDLC in the words 1 to 4.
    fQueryWords[2] = fQueryWords[4] = 1;
    // The modem is already in class 1, so the query starts at the first modulation list and skips
    // the class list and the class change of steps 1 to 3.
    fQueryStep = 30;
    fModemFlags |= kModemQuerying;
    SendQueryCommand(kCmdQueryFTM);
    return kC1mOptionPending;
  }
  fModemFlags |= kModemQuerying;
  if (label == OptionLabel("mfsc")) {
    std::memcpy(&fQueryClass, option->Data() + 16, sizeof fQueryClass);
    fSavedClass.serviceClass = fClass.serviceClass;
    // The command line is built from fClass, so the wanted class is put there just while the
    // command is prepared. The old value returns at once, because the modem has not agreed yet;
    // step 50 sets the new class after its OK.
    fClass.serviceClass = fQueryClass;
    fQueryStep = 50;
    SendQueryCommand(kCmdSetClass);
    fClass.serviceClass = fSavedClass.serviceClass;
    return kC1mOptionPending;
  }
  if (label == OptionLabel("mfax")) fQueryWords[2] = fQueryWords[4] = 1;
  fQueryStep = 1;
  SendQueryCommand(kCmdQueryClasses);
  return kC1mOptionPending;
}

void TClassOneModem::QueryEnd(long result, bool mask) {
  fModemFlags &= ~kModemQuerying;
  // Taken and cleared first, so a second end of the same query finds no option and does nothing.
  TOption* option = fQueryOption;
  fQueryOption = nullptr;
  if (option == nullptr) return;
  if (mask) {
    // Reports what the modem can do and the client has enabled: a found mask of 0x0F with 0x05
    // enabled gives 0x05. The order matches the words of the query: classes, then transmit and
    // receive masks.
    const unsigned long enabled[5] = {fFaxEnabled.serviceClasses, fFaxEnabled.transmitDataMods,
                                      fFaxEnabled.transmitHDLCMods, fFaxEnabled.receiveDataMods,
                                      fFaxEnabled.receiveHDLCMods};
    for (size_t k = 0; k < 5; ++k)
      fQueryWords[k] &= enabled[k];
  }
  if (fQueryLabel != OptionLabel("mfsc")) {
    // 'mfax' and 'mfsq' start with the classes; 'mf1c' holds only the four modulation words.
    const unsigned long* from = fQueryLabel == OptionLabel("mf1c") ? fQueryWords + 1 : fQueryWords;
    std::memcpy(option->Data() + 16, from, C1mQueryWordCount(fQueryLabel) * sizeof(unsigned long));
  }
  static_cast<TOptionExtended*>(option)->fExtensionError = static_cast<unsigned long>(result);
  ProcessOptionComplete(result == 0 ? 0 : kC1mOptionRefused);
}

void TClassOneModem::QueryContinue() {
  if (fQueryKilled != 0) return;
  const ModemOutcome outcome = Outcome();
  const bool text = outcome.error == 0 && outcome.code == kRspText;
  const bool ok = outcome.error == 0 && outcome.code == kRspOK;
  // The error a failed step ends with: the transport's, the response's, or -24005.
  long failure = outcome.error != 0 ? outcome.error : CheckForErrorResult(outcome.code);
  // A step may fail with a response that is no error in itself, so a failed step is sure to carry
  // a non-zero error.
  if (failure == 0) failure = kModemErrErrorResponse;
  const bool isFax = fQueryLabel == OptionLabel("mfax");
  switch (fQueryStep) {
    case 1:  // the class list ('mfax', 'mfsq')
      if (!text) {
        QueryEnd(outcome.error, false);
        return;
      }
      fQueryWords[0] = C1GetCapExtractResult(outcome.line, true);
      fQueryStep = 2;
      GetCommandResult(true);
      return;
    case 2:  // read on until OK
      if (text) {
        GetCommandResult(true);
        return;
      }
      if (!isFax) {
        QueryEnd(0, true);
        return;
      }
      if (!ok) {
        QueryEnd(failure, false);
        return;
      }
      // The modulation lists can be read in class 1, so 'mfax' switches to it for a while and
      // keeps the old class for step 40 or for a failure.
      fSavedClass.serviceClass = fClass.serviceClass;
      fClass.serviceClass = kServiceClass1;
      fQueryStep = 3;
      SendQueryCommand(kCmdSetClass);
      return;
    case 3:  // class 1 selected
      if (!ok) {
        fClass.serviceClass = fSavedClass.serviceClass;
        QueryEnd(failure, false);
        return;
      }
      if (fS->settings.serialSpeed != 19200) ResetSerialDrvr(19200);
      fQueryStep = 30;
      SendQueryCommand(kCmdQueryFTM);
      return;
    case 30:
    case 31:
    case 32:
    case 33: {  // a modulation list
      const unsigned long k = fQueryStep - 30;
      if (!text) {
        // For 'mfax' a missing list is no reason to stop: the words not yet read keep their
        // starting values, and step 40 puts the old class back. Ending here would leave the modem
        // in class 1.
        if (isFax) {
          fQueryStep = 40;
          fClass.serviceClass = fSavedClass.serviceClass;
          SendQueryCommand(kCmdSetClass);
          return;
        }
        QueryEnd(outcome.error, false);
        return;
      }
      // Steps 30 to 33 read the four lists and steps 34 to 37 wait for the OK after each. At step
      // 31, k is 1, the list goes into word 2, and step 35 follows.
      fQueryWords[1 + k] = C1GetCapExtractResult(outcome.line, false);
      fQueryStep = 34 + k;
      GetCommandResult(true);
      return;
    }
    case 34:
    case 35:
    case 36:
    case 37: {  // read on until OK (for 'mf1c' a time-out counts as OK)
      const unsigned long k = fQueryStep - 34;
      if (text) {
        GetCommandResult(true);
        return;
      }
      const bool done = ok || (!isFax && outcome.error == kModemErrNoResponse);
      if (!done && isFax) {
        fQueryStep = 40;
        fClass.serviceClass = fSavedClass.serviceClass;
        SendQueryCommand(kCmdSetClass);
        return;
      }
      if (!done) {
        QueryEnd(failure, false);
        return;
      }
      if (k < 3) {
        fQueryStep = 31 + k;
        // The four query codes must follow each other in value: after step 35, k is 1 and the code
        // sent is kCmdQueryFTM + 2, whose list step 32 reads.
        SendQueryCommand(kCmdQueryFTM + static_cast<long>(k) + 1);
        return;
      }
      if (!isFax) {
        QueryEnd(0, true);
        return;
      }
      fQueryStep = 40;
      fClass.serviceClass = fSavedClass.serviceClass;
      SendQueryCommand(kCmdSetClass);
      return;
    }
    case 40:  // the saved class back
      // Going back to the data class also undoes the 19200 that step 3 set; a fax class keeps it.
      if (fClass.serviceClass == kServiceClassData && fPortSpeed != fS->settings.serialSpeed)
        ResetSerialDrvr(fS->settings.serialSpeed);
      QueryEnd(ok ? 0 : kModemErrErrorResponse, true);
      return;
    case 50:  // 'mfsc' set
      if (!ok) {
        QueryEnd(failure, false);
        return;
      }
      fClass.serviceClass = fQueryClass;
      // Gives the modem 600 ms before the next command, once, in place of the usual pause.
      fOneShotDelay = 600;
      {
        const unsigned long speed = fQueryClass == kServiceClassData ? fS->settings.serialSpeed : 19200;
        if (fPortSpeed != speed) ResetSerialDrvr(speed);
      }
      QueryEnd(0, false);
      return;
    default:
      QueryEnd(failure, false);
      return;
  }
}

// Answers the modem's own options and leaves unknown labels to TMNP. Most are done on return; fax
// queries and telephony commands answer pending and complete after the modem's response.
long TClassOneModem::ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) {
  const bool set = IsSetOpCode(opCode);
  const bool getDefault = opCode == kOptionOpGetDefault;
  // The common case: a set copies the client's data in, a get copies the kept value out, and a get
  // of the default copies a freshly built option.
  auto keep = [&](TOption& kept, const TOption& fresh) {
    if (set) {
      C1mKeep(kept, option);
    } else {
      option->CopyDataFrom(getDefault ? &fresh : &kept);
    }
    return kC1mOptionDone;
  };
  switch (label) {
    case OptionLabel("mdo "): {
      TCMOModemDialing fresh;
      long result = keep(fDialing, fresh);
      if (set) {
        // Starts from the template each time, so that characters set by an earlier option don't
        // stay in the string. Args takes its detection digit from the result.
        std::memcpy(fS->connect.dialPrefs, kDialPrefsTemplate, sizeof fS->connect.dialPrefs);
        UpdateDialOptionsStr(fS->connect.dialPrefs, fDialing, fHCode != 0, TelephonyMode(), FaxConnection());
      }
      return result;
    }
    case OptionLabel("mpre"): {
      TCMOModemPrefs fresh;
      if (set) {
        C1mKeep(fPrefs, option);
        // An option too short to hold stripDialDashes leaves that field uncopied, so it gets a
        // defined value.
        if (option->Length() < fPrefs.Length()) fPrefs.stripDialDashes = 1;
        SendCarrierDetectOption();
        return kC1mOptionDone;
      }
      option->CopyDataFrom(getDefault ? &fresh : &fPrefs);
      return kC1mOptionDone;
    }
    case OptionLabel("mpro"): {
      if (set) {
        if (option->Length() < kModemProfileFixedSize) return kC1mOptionRefused;
        const auto* given = reinterpret_cast<const TCMOModemProfile*>(option);
        const char* strings[kModemStringCount] = {};
        size_t lengths[kModemStringCount] = {};
        // The strings lie packed behind the fixed part, hence the length check above. They are
        // copied into the settings, and SetModemProfile then rebuilds the profile that a get
        // answers.
        ExtractProfileStrings(*given, strings, lengths);
        for (long i = 0; i < kModemStringCount; ++i)
          fS->settings.strings[i].assign(strings[i] != nullptr ? strings[i] : "", lengths[i]);
        fS->settings.supportsCellular = given->supportsCellular;
        fS->settings.supportsEC = given->supportsEC;
        fS->settings.speedFollowsLine = given->speedFollowsLine;
        fS->settings.capabilityMask = given->capabilityMask;
        fS->settings.serialSpeed = given->serialSpeed;
        fS->settings.responseTimeout = given->responseTimeout;
        fS->settings.maxCommandLength = given->maxCommandLength;
        fS->settings.commandDelay = given->commandDelay;
        SetModemProfile();
        return kC1mOptionDone;
      }
      if (getDefault) {
        TCMOModemProfile fresh(kModemStringCount);
        option->CopyDataFrom(&fresh);
      } else {
        option->CopyDataFrom(&fProfile);
      }
      return kC1mOptionDone;
    }
    case OptionLabel("mecp"):
      if (set) {
        fRequestedEC = C1mWord(option);
      } else {
        // During a connection the answer is the error correction in use; otherwise it is the set
        // that the client allows.
        C1mSetWord(option, getDefault ? 7 : (IsConnected() ? fECInUse : fRequestedEC));
      }
      return kC1mOptionDone;
    case OptionLabel("mspd"):
      if (set) return kC1mOptionRefused;
      C1mSetWord(option, getDefault ? 0 : fConnectSpeed);
      return kC1mOptionDone;
    case OptionLabel("mcto"): {
      TCMOModemConnectType fresh;
      if (set) {
        C1mKeep(fConnectType, option);
        if (option->Length() < fConnectType.Length()) fConnectType.callInProgress = 0;
        // 'mcto' and 'taps' describe the same choice, so setting either one updates the other. In
        // the opposite direction, voice needs telephony both enabled and active.
        fTaps.telephonyEnabled = fTaps.telephonyActive = fConnectType.voiceConnection;
        return kC1mOptionDone;
      }
      option->CopyDataFrom(getDefault ? &fresh : &fConnectType);
      return kC1mOptionDone;
    }
    case OptionLabel("taps"): {
      TCMOTAPIService fresh;
      long result = keep(fTaps, fresh);
      if (set) fConnectType.voiceConnection = fTaps.telephonyEnabled != 0 && fTaps.telephonyActive != 0;
      return result;
    }
    case OptionLabel("mvso"): {
      if (set) return kC1mOptionRefused;
      TCMOModemVoiceSupport fresh;
      option->CopyDataFrom(getDefault ? &fresh : &fVoice);
      return kC1mOptionDone;
    }
    case OptionLabel("hsmn"): {
      if (set) return kC1mOptionRefused;
      TCMOHandsetManagement value;
      if (!getDefault) value.handsetManaged = fVoice.voiceSupported == 0 ? 1 : 0;
      option->CopyDataFrom(&value);
      return kC1mOptionDone;
    }
    case OptionLabel("tasp"):
      if (!set) return kC1mOptionRefused;
      C1mKeep(fTasp, option);
      // Set before the command goes out, because TelephonyStep uses the label to judge the
      // response.
      fTelephonyLabel = label;
      return ProcessTAPICommand(kCmdSpeaker);
    case OptionLabel("answ"):
      if (!set) return kC1mOptionRefused;
      fTelephonyLabel = label;
      return ProcessTAPICommand(kCmdOffHook);
    case OptionLabel("disc"):
      if (!set) return kC1mOptionRefused;
      fTelephonyLabel = label;
      return ProcessTAPICommand(kCmdOnHook);
    case OptionLabel("outg"):
    case OptionLabel("sdgt"): {
      if (!set) return kC1mOptionRefused;
      // The number is read for both labels, since the left side of the condition runs first; a new
      // outgoing call also moves the dialogue to its dial step.
      if (InitPhoneNumberInfo(fControlOptions.fOptions) == 0 && label == OptionLabel("outg")) fS->connect.step = 7;
      fS->connect.dialled = 0;
      fTelephonyLabel = label;
      return ProcessTAPICommand(kCmdDial);
    }
    case OptionLabel("cltr"):
      if (set) {
        fListenTime = C1mWord(option);
      } else {
        C1mSetWord(option, getDefault ? 120 : fListenTime);
      }
      return kC1mOptionDone;
    case OptionLabel("mfec"): {
      TCMOModemFaxEnabledCaps fresh;
      return keep(fFaxEnabled, fresh);
    }
    case OptionLabel("mfax"): {
      // Setting changes just the enabled masks and sends nothing to the modem. Getting asks the
      // modem, and QueryEnd then applies these masks to its answer.
      if (set) {
        TCMOModemFaxCapabilities given;
        given.CopyDataFrom(option);
        fFaxEnabled.serviceClasses = given.serviceClasses;
        fFaxEnabled.transmitDataMods = given.transmitDataMods;
        fFaxEnabled.transmitHDLCMods = given.transmitHDLCMods;
        fFaxEnabled.receiveDataMods = given.receiveDataMods;
        fFaxEnabled.receiveHDLCMods = given.receiveHDLCMods;
        return kC1mOptionDone;
      }
      if (getDefault) {
        TCMOModemFaxCapabilities fresh;
        option->CopyDataFrom(&fresh);
        return kC1mOptionDone;
      }
      return AnswerQuery(option, label);
    }
    case OptionLabel("mf1c"):
    case OptionLabel("mfsq"): {
      if (set) return kC1mOptionRefused;
      if (getDefault) {
        if (label == OptionLabel("mf1c")) {
          TCMOModemFaxClass1Cap fresh;
          option->CopyDataFrom(&fresh);
        } else {
          TCMOModemFaxClassesSupported fresh;
          option->CopyDataFrom(&fresh);
        }
        return kC1mOptionDone;
      }
      return AnswerQuery(option, label);
    }
    case OptionLabel("mfsc"): {
      // Setting the class is the one that needs the modem, so it runs as a query; getting answers
      // from the class last confirmed.
      if (set) return AnswerQuery(option, label);
      TCMOModemFaxClass fresh;
      option->CopyDataFrom(getDefault ? &fresh : &fClass);
      return kC1mOptionDone;
    }
    case OptionLabel("rout"):
      // Nothing to do here: InitPhoneNumberInfo reads the number from the request's options when
      // the call is dialled.
      return kC1mOptionDone;
    case OptionLabel("sbav"):
    case OptionLabel("sdsc"):
      if (fECInUse == 2) {
        TMNP::ProcessOptionStart(option, label, opCode);
      } else {
        TFramedAsyncSerTool::ProcessOptionStart(option, label, opCode);
      }
      return kC1mOptionDone;
    default:
      return TMNP::ProcessOptionStart(option, label, opCode);
  }
}

// ----- Data -----

void TClassOneModem::PutBytes(CBufferList* buffer) {
  // With MNP in use the bytes go into its numbered frames, otherwise unchanged to the serial tool.
  // The other put, get and kill methods choose the same way, and must agree, or a kill would miss
  // the transfer it is meant for.
  if (fECInUse == 2) {
    TMNP::PutBytes(buffer);
  } else {
    TSerTool::PutBytes(buffer);
  }
}

void TClassOneModem::PutFramedBytes(CBufferList* buffer, unsigned char endOfFrame) {
  if (fECInUse == 2) {
    TMNP::PutFramedBytes(buffer, endOfFrame);
  } else {
    TSerTool::PutFramedBytes(buffer, endOfFrame);
  }
}

void TClassOneModem::PutComplete(long result, unsigned long count) {
  // Puts of different origin share one completion, so they are told apart here, the tool's own
  // first: a command, the control byte, zero stuffing, a packet. What remains belongs to TMNP or
  // the client. Clearing fPutClientBuffer keeps the client from being answered for a put it did
  // not make.
  if ((fModemFlags & kModemWriting) != 0) {
    fPutClientBuffer = nullptr;
    PutCommandComplete(result);
    return;
  }
  if (fControlBytePut != 0 && fPutClientBuffer == &fControlByteList) {
    fControlBytePut = 0;
    fPutClientBuffer = nullptr;
    return;
  }
  if ((fZSState & (kModemFillDataPut | kModemFillPut)) != 0) {
    ZeroStuffingPutComplete(result, count);
    return;
  }
  if ((fModemFlags & kModemPktTransmit) != 0) {
    fPutClientBuffer = nullptr;
    C1PktContinue(result);
    return;
  }
  TMNP::PutComplete(result, count);
}

void TClassOneModem::KillPut() {
  if (fECInUse == 2) {
    TMNP::KillPut();
  } else {
    TFramedAsyncSerTool::KillPut();
  }
}

void TClassOneModem::KillPutComplete(long result) {
  // Kills of the tool's own puts (a command, a fill, a packet being aborted) answer no client.
  if ((fModemFlags & (kModemAborting | kModemPktAborting)) != 0 || (fZSState & kModemFillKilling) != 0) return;
  TMNP::KillPutComplete(result);
}

void TClassOneModem::GetBytes(CBufferList* buffer) {
  if (fECInUse == 2) {
    TMNP::GetBytes(buffer);
  } else {
    TSerTool::GetBytes(buffer);
  }
}

void TClassOneModem::GetFramedBytes(CBufferList* buffer) {
  if (fECInUse == 2) {
    TMNP::GetFramedBytes(buffer);
  } else {
    TSerTool::GetFramedBytes(buffer);
  }
}

void TClassOneModem::GetBytesImmediate(CBufferList* buffer, unsigned long threshold) {
  if (fECInUse == 2) {
    TMNP::GetBytesImmediate(buffer, threshold);
  } else {
    TSerTool::GetBytesImmediate(buffer, threshold);
  }
}

void TClassOneModem::GetComplete(long result, unsigned char endOfFrame, unsigned long count) {
  // The buffer is checked as well as the flag, so that only the one-byte read of a response is
  // taken for the command engine.
  if ((fModemFlags & kModemReading) != 0 && fGetClientBuffer == &fResponseList) {
    fGetClientBuffer = nullptr;
    GetCommandResultComplete(result);
    return;
  }
  if ((fModemFlags & kModemPktReceive) != 0 && fGetClientBuffer != nullptr && fGetClientBuffer == RequestBuffer()) {
    // The fax tool sees only what was received.
    const long room = fGetClientBuffer->GetSize() - fGetClientBuffer->Position();
    // The list's position shows how much has arrived: with a buffer of 256 bytes and 100 received,
    // the last 156 are hidden.
    if (room > 0) fGetClientBuffer->Hide(room, kHideEnd);
    fGetClientBuffer = nullptr;
    fPktEndOfFrame = endOfFrame;
    fCmdReply.fData[0] = endOfFrame;
    C1PktContinue(result);
    return;
  }
  TMNP::GetComplete(result, endOfFrame, count);
}

void TClassOneModem::KillGet() {
  if (fECInUse == 2) {
    TMNP::KillGet();
  } else {
    TFramedAsyncSerTool::KillGet();
  }
}

void TClassOneModem::KillGetComplete(long result) {
  // The counterpart of KillPutComplete: a get that the tool itself ended while aborting a command
  // or packet has no client waiting for its kill.
  if ((fModemFlags & (kModemAborting | kModemPktAborting)) != 0) return;
  TMNP::KillGetComplete(result);
}

// ----- The service -----

constinit const TClassInfo TModemService::kClassInfo =
    MakeClassInfo<TModemService>("TModemService", "TCMService", "serv\0mods\0", 0x10000);

long TModemService::Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) {
  // A failed allocation comes back as null and is answered as an error. A tool that was created is
  // handed to StartAndOpenCommTool, and DoneStarting later turns the event of the open into the
  // service's result.
  auto* tool = new (std::nothrow) TClassOneModem(serviceId);
  if (tool == nullptr) return kOSErrNoMemory;
  return StartAndOpenCommTool(tool, serviceId, serviceInfo, options, this);
}

long TModemService::DoneStarting(TAEvent* event, unsigned long size, TServiceInfo*) {
  return CommToolOpenResult(event, size);
}

void RegisterModemService() {
  TModemService::kClassInfo.Register();
}
