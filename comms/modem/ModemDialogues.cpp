// The identification and hang-up dialogues of the class-one modem tool.
#include "comms/modem/ModemDialogues.h"

#include <cstdlib>
#include <cstring>

#include "comms/serial/AsyncSerialTool.h"

namespace {

// The strings share a head that turns echo off (E0) and sets the escape guard time: S12 counts
// fiftieths of a second, so 12 is 240 ms. The generic ones differ in their flow control (&K) and
// error correction (&Q) settings.
constexpr const char* DlgkGenericNoEC = "ATE0&C1S12=12W2&K3&Q6\r";
constexpr const char* DlgkGenericECOnly = "ATE0&C1S12=12W2&K3&Q5S36=4\r";
constexpr const char* DlgkGenericECFallback = "ATE0&C1S12=12W2&K3&Q5\r";
constexpr const char* DlgkGenericDirect = "ATE0&C1S12=12W2&K0&Q0\r";
constexpr const char* DlgkCellular = "ATE0&C1S12=12W2%E1)M1\r";

// serialSpeed is not set here and keeps the default of ModemSettings; a caller that needs another
// speed sets it afterwards, as SetACLSettings does. Cellular support follows from whether a
// cellular string is given.
ModemSettings DlgGenericSettings(const char* id, const char* cellular) {
  ModemSettings s;
  s.strings[kModemIdString] = id;
  s.strings[kModemNoECString] = DlgkGenericNoEC;
  s.strings[kModemECOnlyString] = DlgkGenericECOnly;
  s.strings[kModemECFallbackString] = DlgkGenericECFallback;
  s.strings[kModemCellularString] = cellular;
  s.strings[kModemDirectString] = DlgkGenericDirect;
  s.capabilityMask = 7;
  s.supportsCellular = cellular[0] != 0 ? 1 : 0;
  s.supportsEC = 1;
  s.speedFollowsLine = 0;
  s.responseTimeout = 500;
  s.maxCommandLength = 252;
  s.commandDelay = 25;
  return s;
}

// For modems with their own strings and no cellular mode. The command length and the speed are
// neighbouring arguments of the same type, so an exchange of the two compiles without complaint.
ModemSettings DlgPlainSettings(const char* id, const char* noEC, const char* ecOnly, const char* fallback,
                               const char* direct, unsigned long mask, uint8_t ec, uint8_t follows,
                               unsigned long length, unsigned long speed) {
  ModemSettings s;
  s.strings[kModemIdString] = id;
  s.strings[kModemNoECString] = noEC;
  s.strings[kModemECOnlyString] = ecOnly;
  s.strings[kModemECFallbackString] = fallback;
  s.strings[kModemCellularString] = "";
  s.strings[kModemDirectString] = direct;
  s.capabilityMask = mask;
  s.serialSpeed = speed;
  s.supportsCellular = 0;
  s.supportsEC = ec;
  s.speedFollowsLine = follows;
  s.responseTimeout = 500;
  s.maxCommandLength = length;
  s.commandDelay = 25;
  return s;
}

// Recognises the modem's echo of a command, which can still be on before a configuration string
// has sent E0. An empty line is fine: the second character is read only after an 'A'.
bool DlgStartsWithAT(const char* line) {
  return line[0] == 'A' && line[1] == 'T';
}

// Reads the first run of digits in the line, so "ab12c3" gives 12 and a line without digits gives
// 0. Only nine digits count, which keeps the value within 32 bits: "1234567890" gives 123456789.
unsigned long DlgNumberIn(const char* line) {
  while (*line != 0 && (*line < '0' || *line > '9'))
    ++line;
  unsigned long value = 0;
  int digits = 0;
  while (*line >= '0' && *line <= '9') {
    if (digits++ < 9) value = value * 10 + static_cast<unsigned long>(*line - '0');
    ++line;
  }
  return value;
}

bool DlgIsErrorResult(long code) {
  return CheckForErrorResult(code) != 0;
}

}  // namespace

// The index of an entry is the modem's kind. SetKnownSettings switches on it and step 9 of the
// identification loops over exactly nine entries, so a changed order or length must be followed in
// both.
const char* const kKnownModemIds[9] = {
    "242",     "RC96V24AC-C !!!", "RC96V24AC-W !!!", "RC96V24AC !!!!", "RC96V24ACS !!!", "RC9624AC-W2!!!!",
    "RC32ACL", "MicroLink 2460",  "VELT I HS USA",
};

// Holds the same texts as the unknown case of AfterKind but starts from default settings, whereas
// AfterKind keeps the other fields of the settings it already has.
ModemSettings UnknownModemSettings() {
  ModemSettings s;
  s.strings[kModemIdString] = "Unknown";
  s.strings[kModemNoECString] = "ATE0&C1S12=12W2&K4&Q6\r";
  s.strings[kModemDirectString] = "ATE0&C1S12=12W2&K0&Q0\r";
  return s;
}

// ----- Identification -----

ModemAction ModemIdentification::Start() {
  // With bypassModem nothing is sent, and the dialogue ends at once with kind unknown and result
  // 0. Otherwise a bare AT opens it, and Continue takes over at step 4.
  step = 2;
  *flags |= kModemIdentifying;
  if (bypassModem) {
    kind = kModemKindUnknown;
    return Complete(0);
  }
  *flags &= ~(kModemFirstIdAttempt | kModemIdKilled);
  step = 4;
  return {ModemAction::kSendCode, kCmdBareAT};
}

// The endings of the identification all pass through here, so that kModemIdentifying does not stay
// set after a failure.
ModemAction ModemIdentification::Complete(long result) {
  *flags &= ~kModemIdentifying;
  ModemAction action;
  action.kind = ModemAction::kComplete;
  action.result = result;
  return action;
}

// Last stage for all the kinds: S0 = 0 turns automatic answering off, so the modem picks up only
// when it is told to. Step 19 checks the result.
ModemAction ModemIdentification::SetS0() {
  sRegister = 0;
  sValue = 0;
  step = 19;
  return {ModemAction::kSendCode, kCmdSetRegister};
}

// The argument must be an index into kKnownModemIds, as the table is read before the switch. A
// kind without a case leaves settings and settingsChanged alone; the ACL kind is handled in
// SetACLSettings instead.
void ModemIdentification::SetKnownSettings(long known) {
  const char* id = kKnownModemIds[known];
  switch (known) {
    case 0:
      settings = DlgPlainSettings(id, "ATE0&C1S12=12\r", "", "", "ATE0&C1S12=12\r", 7, 0, 1, 40, 19200);
      break;
    case 1:
    case 2:
      settings = DlgGenericSettings(id, DlgkCellular);
      break;
    case 3:
    case 4:
      settings = DlgGenericSettings(id, "");
      break;
    case 5:
      settings = DlgPlainSettings(id, "ATE0&C1S12=12W2&K4&Q6\r", "", "", "ATE0&C1S12=12W2&K0&Q0\r", 7, 0, 1,
                                  252, 19200);
      break;
    case 7:
      settings = DlgPlainSettings(id, "ATE0&C1S12=12\\Q3\\N0\r", "ATE0&C1S12=12\\Q3\\N6\r",
                                  "ATE0&C1S12=12\\Q3\\N3\r", "ATE0&C1S12=12\\Q0\\N1\r", 7, 1, 0, 255, 19200);
      break;
    case 8:
      settings = DlgPlainSettings(id, "ATE0\\V0S12=12\\N0\r", "ATE0\\V0S12=12\\N5\r", "ATE0\\V0S12=12\\N6\r",
                                  "ATE0\\V0S12=12\\Q0\\N1\r", 254, 1, 0, 40, 38400);
      break;
    default:
      return;
  }
  settingsChanged = true;
}

// Applies what steps 11 to 14 found out: fKeepCellular decides on the cellular string, and
// fACLMask replaces the capability mask 7 of the generic settings.
void ModemIdentification::SetACLSettings() {
  settings = DlgGenericSettings(kKnownModemIds[kModemKindACL], fKeepCellular ? DlgkCellular : "");
  settings.capabilityMask = fACLMask;
  settings.serialSpeed = 38400;
  settingsChanged = true;
}

ModemAction ModemIdentification::TimerExpired() {
  // Step 6 is the only one that waits for a timer, so an expiry that arrives in another step is
  // ignored.
  if (step != 6) return {};
  step = 7;
  return {ModemAction::kSendCode, kCmdBareAT};
}

// Chooses the next command once the kind is known. Remaining text lines of the identity answer,
// and lines with receive errors, are read past first; a missing response is taken as the end of
// the answer.
ModemAction ModemIdentification::AfterKind(const ModemOutcome& outcome) {
  if (outcome.error == kSerErrReceiveError || (outcome.error == 0 && outcome.code == kRspText))
    return {ModemAction::kReadNext};
  if (outcome.error != 0 && outcome.error != kModemErrNoResponse) return Complete(outcome.error);
  switch (kind) {
    case 0:
      // This kind already has its settings, but ATI3 is still asked for, because its answer
      // decides hCode in step 17.
      SetKnownSettings(0);
      step = 17;
      return {ModemAction::kSendCode, kCmdI3};
    case kModemKindACL:
      // Starting values for the queries that follow: cellular is kept until S40 speaks against it
      // in step 11, and the mask may be replaced in step 14.
      fKeepCellular = true;
      fACLMask = 46;
      sRegister = 40;
      step = 11;
      return {ModemAction::kSendCode, kCmdQueryRegister};
    case kModemKindUnknown:
      // A caller that insists on a known modem gets an error here, before its settings are
      // touched.
      if (requireKnownModem) return Complete(kModemErrUnexpected);
      settings.strings[kModemIdString] = "Unknown";
      settings.strings[kModemNoECString] = "ATE0&C1S12=12W2&K4&Q6\r";
      settings.strings[kModemECOnlyString].clear();
      settings.strings[kModemECFallbackString].clear();
      settings.strings[kModemCellularString].clear();
      settings.strings[kModemDirectString] = "ATE0&C1S12=12W2&K0&Q0\r";
      settingsChanged = true;
      break;
    // The modem gave the very identity that the settings already carry, so they are left as they
    // are and only S0 is set.
    case kModemKindProfile:
      break;
    default:
      SetKnownSettings(kind);
      break;
  }
  return SetS0();
}

// Each case handles the answer to the command that was sent when its step was set, so the step and
// the returned action must be changed together. kReadNext without a new step reads a further line
// in the same step.
ModemAction ModemIdentification::Continue(const ModemOutcome& outcome) {
  const long error = outcome.error;
  const long code = outcome.code;
  const char* line = outcome.line != nullptr ? outcome.line : "";
  switch (step) {
    case 4:
      if (error == 0 && DlgStartsWithAT(line)) return {ModemAction::kReadNext};
      step = 5;
      // The reset is sent whatever the first AT brought, even after an error or no answer.
      return {ModemAction::kSendCode, kCmdReset};
    case 5:
      if (error == 0 && DlgStartsWithAT(line)) return {ModemAction::kReadNext};
      // Set for any outcome of the reset. Only an OK is followed by the 500 ms pause, after which
      // TimerExpired sends the AT; otherwise the AT goes out at once.
      resetChip = true;
      if (error == 0 && code == kRspOK) {
        step = 6;
        ModemAction action{ModemAction::kPostTimer};
        action.timerKind = 2;
        action.ms = 500;
        return action;
      }
      step = 7;
      return {ModemAction::kSendCode, kCmdBareAT};
    case 7:
      // Without identification the dialogue ends well here, and the answer to the AT is not
      // examined.
      if (!identifyModem) return Complete(0);
      if (error != 0) return Complete(error);
      if (code != kRspOK) return Complete(kModemErrUnexpected);
      *flags |= kModemFirstIdAttempt;
      step = 9;
      return {ModemAction::kSendCode, kCmdI4};
    case 9:
      if (error == kSerErrReceiveError) return {ModemAction::kReadNext};
      if (error != 0 && error != kModemErrNoResponse) return Complete(error);
      if (error == 0 && code == kRspText) {
        kind = kModemKindUnknown;
        // The whole line must match, including the blanks and exclamation marks. The profile's own
        // identity is compared only after the table has failed, so a table entry wins over it.
        for (long i = 0; i < 9; ++i)
          if (std::strcmp(line, kKnownModemIds[i]) == 0) {
            kind = i;
            break;
          }
        if (kind == kModemKindUnknown && !settings.strings[kModemIdString].empty() &&
            settings.strings[kModemIdString] == line)
          kind = kModemKindProfile;
        step = 10;
        return {ModemAction::kReadNext};
      }
      // No identity text came. The first time, ATI0 is tried in place of ATI4 and the step stays
      // 9; with the flag cleared, a second miss settles on unknown.
      if ((*flags & kModemFirstIdAttempt) != 0) {
        *flags &= ~kModemFirstIdAttempt;
        return {ModemAction::kSendCode, kCmdI0};
      }
      kind = kModemKindUnknown;
      step = 10;
      return AfterKind(outcome);
    case 10:
      return AfterKind(outcome);
    case 11:
      if (error != 0) return Complete(error);
      if (code != kRspText && DlgIsErrorResult(code)) return Complete(CheckForErrorResult(code));
      // Bit 0 of S40 decides: 41 is odd and keeps the cellular string, 40 is even and drops it.
      // The OK that follows the number is read in step 12.
      if ((DlgNumberIn(line) & 1) == 0) fKeepCellular = false;
      step = 12;
      return {ModemAction::kReadNext};
    case 12:
      if (error != 0) return Complete(error);
      if (code != kRspOK) return Complete(kModemErrUnexpected);
      step = 13;
      return {ModemAction::kSendString, 0, "ATF10\r"};
    case 13:
      if (error != 0) return Complete(error);
      if (code == kRspOK) {
        sRegister = 37;
        step = 14;
        return {ModemAction::kSendCode, kCmdQueryRegister};
      }
      // A modem that refuses ATF10 is not asked for S37. It gets mask 46, and the dialogue goes
      // straight on to S0.
      if (code == kRspError) {
        fACLMask = 46;
        SetACLSettings();
        return SetS0();
      }
      return Complete(kModemErrUnexpected);
    case 14:
      if (error != 0) return Complete(error);
      if (code != kRspText && DlgIsErrorResult(code)) return Complete(CheckForErrorResult(code));
      // Only the low four bits of S37 count: 27 & 15 is 11 and gives mask 254, while 28 & 15 is 12
      // and gives 46.
      fACLMask = (DlgNumberIn(line) & 15) == 11 ? 254 : 46;
      step = 15;
      return {ModemAction::kReadNext};
    case 15:
      if (error != 0) return Complete(error);
      if (code != kRspOK) return Complete(kModemErrUnexpected);
      step = 16;
      // Sent once S37 has been read, to replace the F10 setting that step 12 made for the query.
      return {ModemAction::kSendString, 0, "ATF0\r"};
    case 16:
      if (error != 0) return Complete(error);
      if (DlgIsErrorResult(code)) return Complete(CheckForErrorResult(code));
      SetACLSettings();
      return SetS0();
    case 17:
      if (error != 0) return Complete(error);
      // Five characters followed by the eight compared make exactly 13. The length is tested
      // first, so line + 5 lies inside the string.
      if (std::strlen(line) == 13 && std::strncmp(line + 5, "C2501-H0", 8) == 0) hCode = true;
      step = 18;
      return {ModemAction::kReadNext};
    case 18:
      return SetS0();
    case 19:
      if (error != 0) return Complete(error);
      if (DlgIsErrorResult(code)) return Complete(CheckForErrorResult(code));
      step = 20;
      return {ModemAction::kSendCode, kCmdI5};
    case 20:
      // ATI5 may give several lines. They are read until one is no text, and a single "LCS" among
      // them is enough. A failure here does not spoil the identification, which ends with 0.
      if (error == 0 && code == kRspText) {
        if (std::strcmp(line, "LCS") == 0) voiceSupported = true;
        return {ModemAction::kReadNext};
      }
      return Complete(0);
    default:
      return {};
  }
}

// ----- Hang-up -----

ModemAction ModemHangUp::Start(bool withCommands, bool inConnection) {
  // With no connection, or when commands are not wanted, nothing is sent and the flags stay as
  // they are. Result 1 tells the caller that no dialogue was started.
  if (!withCommands || !inConnection) {
    ModemAction action;
    action.result = 1;
    return action;
  }
  *flags |= kModemHangingUp;
  *flags &= ~(kModemHangUpEscape | kModemHangUpSecondH0 | kModemHangUpEscapeOK | kModemHangUpPlainAT |
              kModemHangUpReset | kModemHangUpS0);
  return {ModemAction::kSendCode, kCmdHangUp};
}

// The flags are the state, and the later stages are tested first. The short way is ATH0, reset,
// S0. Without an answer to ATH0 the way is escape, a second ATH0, reset, S0.
ModemAction ModemHangUp::Continue(const ModemOutcome& outcome) {
  const long error = outcome.error;
  ModemAction end{ModemAction::kComplete};
  adjustForReset = false;
  if ((*flags & kModemHangUpReset) != 0) {
    *flags &= ~(kModemHangUpReset | kModemHangUpS0);
    // Reports a successful reset for this one turn; the next call clears it. Kind 0 ends here and
    // gets no S0 command.
    adjustForReset = error == 0 && outcome.code == kRspOK;
    if (error != 0 || outcome.code != kRspOK || kind == 0) return end;
    *flags |= kModemHangUpS0;
    sRegister = 0;
    sValue = 0;
    return {ModemAction::kSendCode, kCmdSetRegister};
  }
  if ((*flags & kModemHangUpS0) != 0) {
    *flags &= ~kModemHangUpS0;
    return end;
  }
  if ((*flags & kModemHangUpEscape) != 0) {
    if (error == 0 && outcome.code == kRspOK) *flags |= kModemHangUpEscapeOK;
    *flags &= ~kModemHangUpEscape;
    *flags |= kModemHangUpSecondH0;
    // The second ATH0 follows whether or not the escape was confirmed; kModemHangUpEscapeOK only
    // records that.
    return {ModemAction::kSendCode, kCmdHangUp};
  }
  if ((*flags & kModemHangUpSecondH0) != 0) {
    *flags &= ~(kModemHangUpSecondH0 | kModemHangUpEscapeOK);
    *flags |= kModemHangUpReset;
    return {ModemAction::kSendCode, kCmdReset};
  }
  // A receive error or silence can still be worked around, so just the other errors end the
  // hang-up. Silence suggests that the modem is still in data mode and takes the escape.
  if (error != 0 && error != kSerErrReceiveError && error != kModemErrNoResponse) return end;
  if (error == kModemErrNoResponse) {
    *flags |= kModemHangUpEscape;
    return {ModemAction::kSendEscape};
  }
  // A bad answer is followed by one bare AT. The flag stays set, so a second bad answer goes on to
  // the reset instead of asking again.
  if (outcome.code != kRspOK && (*flags & kModemHangUpPlainAT) == 0) {
    *flags |= kModemHangUpPlainAT;
    return {ModemAction::kSendCode, kCmdBareAT};
  }
  *flags |= kModemHangUpReset;
  return {ModemAction::kSendCode, kCmdReset};
}

// Returns the error for the status and, through code, the response that reports a hang-up in that
// service class: FHS in class 2.0, FHNG in the others.
long Class2HangUpResult(unsigned long status, unsigned long serviceClass, long& code) {
  code = serviceClass == kServiceClass20 ? kRspFHS : kRspFHNG;
  return Class2HangUpError(status);
}

// ----- Fuzzing -----

namespace {
void DlgFuzzCheck(bool condition) {
  // The trap works in every build, which an assert would not with NDEBUG defined.
  if (!condition) __builtin_trap();
}

// A code returned by a dialogue must give a command line even with default arguments, and a string
// action must carry a string.
void DlgCheckAction(const ModemAction& action) {
  if (action.kind == ModemAction::kSendCode) {
    ModemCommandArgs args;
    ModemCommandLine command;
    DlgFuzzCheck(ModemCommandLineFor(action.code, args, command) == 0);
  }
  if (action.kind == ModemAction::kSendString) DlgFuzzCheck(action.string != nullptr);
}
}  // namespace

// Runs the dialogues on one response line. The settings byte is used several times over: with 6,
// the low two bits select kSerErrReceiveError and bit 2 sets kModemFirstIdAttempt.
void FuzzModemDialogues(const char* line, uint8_t settings) {
  ModemParsedRsp parsed;
  unsigned long speed = 0;
  ParseResultLine(line, 0, parsed, speed);
  static const long kErrors[] = {0, kModemErrNoResponse, kSerErrReceiveError, -16005};
  ModemOutcome outcome;
  outcome.error = kErrors[settings & 3];
  outcome.code = parsed.code;
  outcome.line = line;
  // The steps are entered directly, not reached by a dialogue, so that each one meets the line
  // even where a real modem would seldom bring it there.
  for (unsigned long step = 2; step <= 20; ++step) {
    uint64_t flags = (settings & 4) != 0 ? kModemFirstIdAttempt : 0;
    ModemIdentification id;
    id.flags = &flags;
    id.requireKnownModem = (settings & 8) != 0;
    id.identifyModem = (settings & 16) == 0;
    id.step = step;
    id.kind = static_cast<long>((settings >> 4) % 11);
    for (int turn = 0; turn < 4; ++turn) {
      ModemAction action = id.Continue(outcome);
      DlgCheckAction(action);
      if (action.kind == ModemAction::kComplete) {
        // A positive result would count as neither success nor error, so it is ruled out for the
        // identification.
        DlgFuzzCheck(action.result <= 0);
        break;
      }
    }
    DlgFuzzCheck(id.kind >= 0 && id.kind <= kModemKindProfile);
    for (const std::string& s : id.settings.strings)
      DlgFuzzCheck(s.size() < 64);
  }
  for (unsigned long step = 2; step <= 12; ++step) {
    uint64_t flags = 0;
    ModemConnectDialogue connect;
    connect.flags = &flags;
    connect.listen = (settings & 8) != 0;
    connect.telephony = (settings & 16) != 0;
    connect.connectType.faxConnection = (settings & 32) != 0 ? 1 : 0;
    // Lengths of 0 to 7 are far too short for a dial command and test how the number is cut up;
    // dialled must still not run past numberCount.
    connect.settings.maxCommandLength = settings & 7;
    connect.number = "555-1234";
    connect.numberCount = 8;
    connect.listenTime = settings & 64;
    connect.step = step;
    for (int turn = 0; turn < 6; ++turn) {
      ModemAction action = connect.Continue(outcome);
      DlgCheckAction(action);
      DlgFuzzCheck(connect.dialled <= connect.numberCount);
      if (action.kind == ModemAction::kComplete || action.kind == ModemAction::kAbort ||
          action.kind == ModemAction::kCallComplete)
        break;
    }
    unsigned long status = settings;
    ModemCallCompletion done = ModemCallComplete(outcome, 1ul << (settings & 3), status, connect.telephony,
                                                 connect.listen, (settings & 64) != 0, settings, true);
    DlgFuzzCheck(done.kind != ModemCallCompletion::kAbort || done.error < 0);
  }
  uint64_t telephonyFlags = (settings & 1) != 0 ? kModemTelephonyPending : 0;
  ModemTelephonyComplete(telephonyFlags, outcome, OptionLabel("outg"), (settings & 2) != 0);
  static const uint64_t kHangUpStates[] = {0,
                                           kModemHangUpEscape,
                                           kModemHangUpSecondH0,
                                           kModemHangUpReset,
                                           kModemHangUpS0,
                                           kModemHangUpPlainAT,
                                           kModemHangUpEscape | kModemHangUpEscapeOK};
  for (uint64_t state : kHangUpStates) {
    uint64_t flags = kModemHangingUp | state;
    ModemHangUp hangUp;
    hangUp.flags = &flags;
    hangUp.kind = settings >> 7;
    int turns = 0;
    for (ModemAction action = hangUp.Continue(outcome); action.kind != ModemAction::kComplete;
         action = hangUp.Continue(outcome)) {
      DlgCheckAction(action);
      // The same outcome is fed in again and again, so a state that leads back to itself would
      // loop for ever. The eighth action without an end traps.
      DlgFuzzCheck(++turns < 8);
    }
  }
}

// ----- Connect -----

long ChooseConfigString(const ModemConfigChoice& choice, bool& lockSpeed) {
  // The order of the tests is the priority: telephony, then fax, then data. A result below 0 is an
  // error, anything else an index into the settings' strings. lockSpeed is set only where the port
  // speed need not follow the line.
  lockSpeed = false;
  if (choice.telephony) return choice.speedFollowsLine ? kModemDirectString : kModemNoECString;
  if (choice.fax) {
    lockSpeed = !choice.speedFollowsLine;
    return kModemNoECString;
  }
  if (!choice.dataAllowed) return kModemErrDataNotAllowed;
  if (choice.directConnect || choice.speedFollowsLine) return kModemDirectString;
  lockSpeed = true;
  if (choice.cellular) return kModemCellularString;
  // Bit 0x10 set, or none of the bits 0xE, means no correction by the modem. Otherwise bit 0
  // allows a fallback: 0x0F gives the fallback string, 0x0E correction only, and 0x01 none.
  if ((choice.requestedEC & 0x10) != 0 || (choice.requestedEC & 0xE) == 0 || !choice.supportsEC)
    return kModemNoECString;
  return (choice.requestedEC & 1) != 0 ? kModemECFallbackString : kModemECOnlyString;
}

// The action points at the caller's text, not at the copy in command, so the text must live until
// the action has been carried out.
ModemAction ModemConnectDialogue::SendString(const char* text) {
  command.length = 0;
  command.text[0] = 0;
  command.Append(text);
  ModemAction action{ModemAction::kSendString};
  action.string = text;
  return action;
}

ModemAction ModemConnectDialogue::Start() {
  *flags |= kModemConnecting;
  resetChipTo = prefs.directConnect ? prefs.serialSpeed : portSpeed;
  // Copied afresh from the template at each start, so that options edited in for an earlier call
  // do not remain.
  std::memcpy(dialPrefs, kDialPrefsTemplate, sizeof dialPrefs);
  UpdateDialOptionsStr(dialPrefs, dialing, hCode, telephony, Fax());
  step = 2;
  // Only this combination sends a command first. Its result does not matter: Continue goes on with
  // Step2 even after an error.
  if (dialing.countryCode == 81 && kind == 0) return {ModemAction::kSendCode, kCmdCountryDefaults};
  return Step2();
}

ModemAction ModemConnectDialogue::Step2() {
  ModemConfigChoice choice;
  choice.telephony = telephony;
  choice.fax = Fax();
  choice.dataAllowed = connectType.dataConnection != 0;
  choice.directConnect = prefs.directConnect != 0;
  choice.speedFollowsLine = settings.speedFollowsLine != 0;
  choice.cellular = dialing.cellularConnection != 0;
  choice.supportsEC = settings.supportsEC != 0;
  choice.requestedEC = requestedEC;
  bool lock = false;
  long index = ChooseConfigString(choice, lock);
  if (lock) *flags |= kModemLockedSpeed;
  // Must come before the index is used, since a negative value is an error and not a place in
  // settings.strings.
  if (index < 0) {
    ModemAction action{ModemAction::kComplete};
    action.result = index;
    return action;
  }
  step = 3;
  const std::string& config = settings.strings[index];
  // An empty or switched-off string is skipped by entering Step3 with a default outcome, which
  // must count as OK there. Step4, Step5 and Step6 are entered the same way.
  if (config.empty() || prefs.sendConfigString == 0) return Step3({});
  return SendString(config.c_str());
}

ModemAction ModemConnectDialogue::Step3(const ModemOutcome& outcome) {
  if (outcome.code != kRspOK) {
    ModemAction action{ModemAction::kComplete};
    action.result = kModemErrErrorResponse;
    return action;
  }
  step = 4;
  if (dialPrefs[0] != 0 && prefs.sendDialPrefs != 0) return SendString(dialPrefs);
  return Step4({});
}

ModemAction ModemConnectDialogue::Step4(const ModemOutcome& outcome) {
  if (outcome.code != kRspOK) {
    ModemAction action{ModemAction::kAbort};
    action.result = kModemErrErrorResponse;
    return action;
  }
  step = 5;
  if (!Fax()) return Step5({});
  *flags &= ~kModemDataMode;
  return {ModemAction::kSendCode, kCmdSetClass};
}

ModemAction ModemConnectDialogue::Step5(const ModemOutcome& outcome) {
  if (outcome.code != kRspOK) {
    ModemAction action{ModemAction::kAbort};
    action.result = kind == kModemKindUnknown ? kModemErrUnexpected : kModemErrErrorResponse;
    return action;
  }
  step = 6;
  // Fax runs at 19200. The port is to be changed first, and the bare AT then lets the modem detect
  // the new speed; Step6 judges its answer.
  if (Fax() && settings.serialSpeed != 19200) {
    resetChipTo = 19200;
    return {ModemAction::kSendCode, kCmdBareAT};
  }
  return Step6({});
}

// Sends as much of the number as one command holds and advances dialled by it. If three digits
// fit, a number of eight goes out with dialled at 3, 6 and 8, and step 7 asks for the next part
// until numberCount is reached.
ModemAction ModemConnectDialogue::SendDialChunk() {
  DialChunkInput in;
  in.number = number;
  in.count = numberCount;
  in.dialled = dialled;
  in.maxCommandLength = settings.maxCommandLength;
  in.telephony = telephony;
  in.toneDialing = dialing.dtmfToneDialing != 0;
  in.keepDashes = keepDashes;
  unsigned long chunk = BuildDialCommand(in, command);
  dialled += chunk;
  dialTimeout = DialTimeout(dialing, telephony, chunk);
  ModemAction action{ModemAction::kSendString};
  // Points into the member command, so the text is valid only until the next command is built.
  action.string = command.text;
  return action;
}

ModemAction ModemConnectDialogue::Step6(const ModemOutcome& outcome) {
  if (outcome.code != kRspOK) {
    // At 19200 already, a result other than OK is final. At another speed it is let pass, and the
    // port is set to 19200 before going on.
    if (settings.serialSpeed == 19200) {
      ModemAction action{ModemAction::kAbort};
      action.result = kModemErrErrorResponse;
      return action;
    }
    resetChipTo = 19200;
  }
  modemDialogueActive = true;
  if (telephony) {
    // While the tool is being set up the connection counts as complete here. Otherwise the
    // dialogue leaves the connecting state and reads without a time limit.
    if (settingUp) return {ModemAction::kCallComplete};
    *flags &= ~kModemConnecting;
    return {ModemAction::kReadNoTimeout};
  }
  if (!listen) {
    speaker = dialing.speakerOn != 0 ? 1 : 0;
    // The call already stands, so the modem is put on line without dialling. This comes before the
    // test of numberError, because no number is needed.
    if (connectType.callInProgress != 0) {
      step = 11;
      return {ModemAction::kSendCode, kCmdOnline};
    }
    if (numberError != 0) {
      ModemAction action{ModemAction::kAbort};
      action.result = numberError;
      return action;
    }
    step = 7;
    dialled = 0;
    return SendDialChunk();
  }
  if (connectType.callInProgress != 0) {
    speaker = dialing.speakerOn != 0 ? 1 : 0;
    step = 8;
    return {ModemAction::kSendCode, kCmdAnswer};
  }
  // S1 counts the rings so far. Step 9 reads the number and step 10 compares it with the wanted
  // count.
  sRegister = 1;
  step = 9;
  return {ModemAction::kSendCode, kCmdQueryRegister};
}

// Keeps listening until the limit is reached. A listenTime of 0 means no limit and no timer; with
// 60, an elapsed 59 goes on and 60 aborts.
ModemAction ModemConnectDialogue::CheckListenTime() {
  listenTimerWanted = false;
  if (listenTime != 0) {
    if (listenElapsed >= listenTime) {
      ModemAction action{ModemAction::kAbort};
      action.result = kModemErrListenTimeOut;
      return action;
    }
    listenTimerWanted = true;
  }
  return {ModemAction::kReadNoTimeout};
}

ModemAction ModemConnectDialogue::Continue(const ModemOutcome& outcome) {
  // resetChipTo and speaker hold for one turn only, with 0 and -1 for no change, so the caller
  // must act on them before it continues the dialogue.
  resetChipTo = 0;
  speaker = -1;
  if (step == 12) {
    step = 1;
    return Start();
  }
  // Step 2 goes on despite an error, and step 7 checks the error itself between parts of the
  // number. After the last part, and in step 11, the outcome is left to the completion of the
  // call.
  if (outcome.error != 0 && step != 2 && step != 7 && step != 11) {
    ModemAction action{ModemAction::kAbort};
    action.result = outcome.error;
    return action;
  }
  switch (step) {
    case 2:
      return Step2();
    case 3:
      return Step3(outcome);
    case 4:
      return Step4(outcome);
    case 5:
      return Step5(outcome);
    case 6:
      return Step6(outcome);
    case 7:
      if (dialled < numberCount) {
        long error = outcome.error != 0 ? outcome.error : CheckForErrorResult(outcome.code);
        if (error != 0) {
          ModemAction action{ModemAction::kAbort};
          action.result = error;
          return action;
        }
        return SendDialChunk();
      }
      return {ModemAction::kCallComplete};
    case 8: {
      long error = CheckForErrorResult(outcome.code);
      // Text lines are not failures while waiting for a call, so they lead back to listening.
      if (error != 0 && outcome.code != kRspText) {
        ModemAction action{ModemAction::kAbort};
        action.result = error;
        return action;
      }
      // Each RING asks for the ring count again, so steps 8, 9 and 10 form a loop that ends when
      // the count is high enough or the listening time is over.
      if (outcome.code == kRspRing) {
        sRegister = 1;
        step = 9;
        return {ModemAction::kSendCode, kCmdQueryRegister};
      }
      if (outcome.code == kRspConnect || serviceClass == kServiceClass2 || serviceClass == kServiceClass20)
        return {ModemAction::kCallComplete};
      return CheckListenTime();
    }
    case 9: {
      long error = CheckForErrorResult(outcome.code);
      if (outcome.code != kRspText && error != 0) {
        ModemAction action{ModemAction::kAbort};
        action.result = error;
        return action;
      }
      // The count is kept to one byte, so 300 would give 44. The OK after the number is read in
      // step 10.
      ringCount = DlgNumberIn(outcome.line != nullptr ? outcome.line : "") & 0xFF;
      step = 10;
      return {ModemAction::kReadNext};
    }
    case 10:
      if (outcome.code != kRspOK) {
        ModemAction action{ModemAction::kAbort};
        action.result = kModemErrErrorResponse;
        return action;
      }
      // With ringToAnswerAfter at 2, a count of 1 waits on and 2 answers. While powerOnPending is
      // set the first check waits whatever the count is, and clears the flag for the next one.
      if (!powerOnPending && ringCount >= dialing.ringToAnswerAfter) {
        speaker = dialing.speakerOn != 0 ? 1 : 0;
        step = 8;
        return {ModemAction::kSendCode, kCmdAnswer};
      }
      powerOnPending = false;
      step = 8;
      return CheckListenTime();
    case 11:
      return {ModemAction::kCallComplete};
    default:
      return {};
  }
}

// Judges the line that ends dialling or answering. class2Status belongs to the caller and must
// survive between calls, as the status line and the final result arrive separately.
ModemCallCompletion ModemCallComplete(const ModemOutcome& outcome, unsigned long serviceClass,
                                      unsigned long& class2Status, bool telephony, bool fax, bool dataAllowed,
                                      unsigned long requestedEC, bool supportsEC) {
  ModemCallCompletion result;
  const bool class2 = serviceClass == kServiceClass2 || serviceClass == kServiceClass20;
  if (class2) {
    if (outcome.error == 0 && (outcome.code == kRspFHS || outcome.code == kRspFHNG)) {
      const char* line = outcome.line != nullptr ? outcome.line : "";
      // The number is looked for after the colon, so that digits in front of it do not count:
      // "+FHNG: 11" gives 11. Reading goes on for the final result.
      const char* colon = std::strchr(line, ':');
      class2Status = DlgNumberIn(colon != nullptr ? colon + 1 : line) & 0xFFFF;
      result.kind = ModemCallCompletion::kReadNoTimeout;
      return result;
    }
    // A status kept from an earlier line outranks the final result, because it says why the call
    // ended. A status of 0 is no failure and falls through.
    if (class2Status != 0) {
      result.error = Class2HangUpResult(class2Status, serviceClass, result.code);
      return result;
    }
  }
  if (outcome.error == 0 && outcome.code == kRspText) {
    result.kind = ModemCallCompletion::kReadNext;
    return result;
  }
  long error = outcome.error != 0 ? outcome.error : CheckForErrorResult(outcome.code);
  if (error != 0) {
    result.error = error;
    result.code = outcome.code;
    return result;
  }
  if (telephony) {
    result.kind = ModemCallCompletion::kTelephony;
  } else if (fax) {
    result.kind = ModemCallCompletion::kFax;
  } else if (!dataAllowed) {
    result.error = kModemErrDataRefused;
  } else if ((requestedEC & 0x10) != 0 || ((requestedEC & 0xE) != 0 && !supportsEC)) {
    // Correction is left to the tool's own MNP when 0x10 asks for it, or when the bits 0xE want
    // correction and the modem has none. So 0x0E gives kDataMNP without supportsEC and kData with
    // it.
    result.kind = ModemCallCompletion::kDataMNP;
  } else {
    result.kind = ModemCallCompletion::kData;
  }
  return result;
}

// A failed MNP start may go on without correction only if bit 0 allows it, 0x10 does not demand
// MNP, no kill is waiting and the reason lies in -20011 to -20000, both included: -20005 falls
// back, -20012 does not.
bool ModemMNPFallsBack(unsigned long requestedEC, bool killPending, long abortReason) {
  return (requestedEC & 1) != 0 && (requestedEC & 0x10) == 0 && !killPending && abortReason >= -20011 &&
         abortReason <= -20000;
}

// ----- Telephony -----

ModemTelephonyStep ModemTelephonyComplete(uint64_t& flags, const ModemOutcome& outcome,
                                          unsigned long optionLabel, bool digitsLeft) {
  ModemTelephonyStep step;
  // With the flag set, the result belongs to an option the client is waiting for; without it, the
  // line is an event from the network.
  if ((flags & kModemTelephonyPending) != 0) {
    flags &= ~kModemTelephonyPending;
    if (outcome.error == 0 && CheckForErrorResult(outcome.code) != 0) {
      step.kind = ModemTelephonyStep::kCompleteOption;
      step.result = -1;
      return step;
    }
    const bool dial = optionLabel == OptionLabel("outg") || optionLabel == OptionLabel("sdgt");
    if (dial && (flags & kModemBlindDialOn) == 0) {
      if (digitsLeft) {
        step.kind = ModemTelephonyStep::kNextChunk;
        // Set again because another command follows, whose result must come back to this branch
        // and not pass for an event.
        flags |= kModemTelephonyPending;
        return step;
      }
      if (optionLabel == OptionLabel("outg")) {
        // After the last digits, "outg" needs one more command before the option is complete,
        // while "sdgt" is complete at once.
        step.kind = ModemTelephonyStep::kBlindDialOn;
        flags |= kModemTelephonyPending | kModemBlindDialOn;
        return step;
      }
    }
    // Reached as well by the answer to the blind dial command: kModemBlindDialOn kept it out of
    // the dialling branch above, and clearing it here readies the next option.
    flags &= ~kModemBlindDialOn;
    step.kind = ModemTelephonyStep::kCompleteOption;
    return step;
  }
  if (outcome.error == 0 && outcome.code == kRspRing) {
    step.kind = ModemTelephonyStep::kPostEvent;
    step.event = 1;
  } else if (outcome.error == 0 && outcome.code == kRspBusy) {
    step.kind = ModemTelephonyStep::kPostEvent;
    step.event = 11;
  }
  return step;
}
