// The class-one modem tool's dialogues as step machines: identification at bind, the hang-up and the
// telephony completion. Each step runs when the previous command completes and answers what the tool
// does next (send a command, read another line, post a timer, end); what the dialogue learns about the
// modem (its kind, strings and profile, the H-code and voice support) it keeps in itself for the tool.
#pragma once

#include <cstdint>
#include <string>

#include "comms/modem/ModemEngine.h"

// Modem flags (the tool's 64-bit word) the dialogues read and write.
constexpr uint64_t kModemDataMode = 1ull << 0;
constexpr uint64_t kModemLockedSpeed = 1ull << 1;
constexpr uint64_t kModemWriting = 1ull << 2;
constexpr uint64_t kModemReading = 1ull << 3;
constexpr uint64_t kModemTimerPosted = 1ull << 4;
constexpr uint64_t kModemAborting = 1ull << 5;
constexpr uint64_t kModemHangUpEscape = 1ull << 7;
constexpr uint64_t kModemHangUpSecondH0 = 1ull << 8;
constexpr uint64_t kModemHangUpEscapeOK = 1ull << 9;
constexpr uint64_t kModemIdentifying = 1ull << 10;
constexpr uint64_t kModemConnecting = 1ull << 11;
constexpr uint64_t kModemHangingUp = 1ull << 12;
constexpr uint64_t kModemHangUpPlainAT = 1ull << 13;
constexpr uint64_t kModemHangUpReset = 1ull << 15;
constexpr uint64_t kModemQuerying = 1ull << 16;
constexpr uint64_t kModemFirstIdAttempt = 1ull << 17;
constexpr uint64_t kModemHangUpS0 = 1ull << 24;
constexpr uint64_t kModemBlindDialOn = 1ull << 25;
constexpr uint64_t kModemTelephonyPending = 1ull << 26;
constexpr uint64_t kModemIdKilled = 1ull << 27;

// Modem kinds: the known modems 0 to 8, an unknown modem, the profile's own.
constexpr long kModemKindUnknown = 9;
constexpr long kModemKindProfile = 10;
constexpr long kModemKindACL = 6;

// What the tool does next.
struct ModemAction {
  enum Kind {
    kNone,           // nothing (the dialogue waits, or has nothing to do)
    kSendCode,       // send command `code`
    kSendString,     // send the complete command line `string`
    kSendEscape,     // send "+++" alone
    kReadNext,       // read the next line with the time-out in force
    kPostTimer,      // post timer `timerKind` for `ms`
    kComplete,       // the dialogue ends with `result`
    kReadNoTimeout,  // read the next line without a time-out
    kAbort,          // abort the connection with `result`
    kCallComplete,   // the call is dialled or answered: run the call completion with this outcome
  };
  Kind kind = kNone;
  long code = 0;
  const char* string = nullptr;
  unsigned long timerKind = 0;
  unsigned long ms = 0;
  long result = 0;
};

// How the last command ended: its transport error, its result code and its last line.
struct ModemOutcome {
  long error = 0;
  long code = kRspOK;
  const char* line = "";
};

// The six command strings and the profile fields a modem is driven with.
struct ModemSettings {
  std::string strings[kModemStringCount];
  unsigned long capabilityMask = 255;
  unsigned long serialSpeed = 19200;
  uint8_t supportsCellular = 0;
  uint8_t supportsEC = 0;
  uint8_t speedFollowsLine = 1;
  unsigned long responseTimeout = 2000;
  unsigned long maxCommandLength = 40;
  unsigned long commandDelay = 25;
};
// The settings before identification (and of an unknown modem, identified as "Unknown").
ModemSettings UnknownModemSettings();
// The identification lines of the known modems 0 to 8.
extern const char* const kKnownModemIds[9];

// Identification, steps 2 to 20.
class ModemIdentification {
 public:
  // Settings the tool gives before starting.
  bool bypassModem = false;
  bool identifyModem = true;
  bool requireKnownModem = false;
  uint64_t* flags = nullptr;
  // The settings in force; identification replaces them for a known modem.
  ModemSettings settings = UnknownModemSettings();

  // What it found.
  long kind = kModemKindUnknown;
  bool hCode = false;
  bool voiceSupported = false;
  bool settingsChanged = false;
  // The S-register of the next register command.
  unsigned long sRegister = 0;
  unsigned long sValue = 0;
  // Set when the chip is to be reset to `settings.serialSpeed` before the next action.
  bool resetChip = false;
  unsigned long step = 1;

  ModemAction Start();
  // A command (or the read of a line) ended.
  ModemAction Continue(const ModemOutcome& outcome);
  // Timer 2 expired.
  ModemAction TimerExpired();

 private:
  ModemAction Complete(long result);
  ModemAction AfterKind(const ModemOutcome& outcome);
  ModemAction SetS0();
  void SetKnownSettings(long known);
  void SetACLSettings();
  bool fKeepCellular = true;
  unsigned long fACLMask = 46;
};

// The hang-up, steps recorded in the modem flags.
class ModemHangUp {
 public:
  uint64_t* flags = nullptr;
  long kind = kModemKindUnknown;
  unsigned long sRegister = 0;
  unsigned long sValue = 0;
  // Set when the reset succeeded: the tool switches data mode and flow control back.
  bool adjustForReset = false;

  // Nothing to do (kNone with result 1) without `withCommands` or outside a connection.
  ModemAction Start(bool withCommands, bool inConnection);
  ModemAction Continue(const ModemOutcome& outcome);
};

// The configuration string of a connect (its index among the six), or -16006 when a data connection
// is not allowed. `lockSpeed` is set when the port keeps its speed.
struct ModemConfigChoice {
  bool telephony = false;
  bool fax = false;
  bool dataAllowed = true;
  bool directConnect = false;
  bool speedFollowsLine = true;
  bool cellular = false;
  bool supportsEC = false;
  unsigned long requestedEC = 7;
};
long ChooseConfigString(const ModemConfigChoice& choice, bool& lockSpeed);

// The connect dialogue, steps 1 to 12, for a connect (originate) or a listen.
class ModemConnectDialogue {
 public:
  // What the tool gives before starting.
  uint64_t* flags = nullptr;
  ModemSettings settings;
  TCMOModemPrefs prefs;
  TCMOModemDialing dialing;
  TCMOModemConnectType connectType;
  bool listen = false;
  bool telephony = false;
  bool settingUp = true;
  long kind = kModemKindUnknown;
  bool hCode = false;
  unsigned long requestedEC = 7;
  unsigned long serviceClass = kServiceClassData;
  unsigned long portSpeed = 19200;
  bool keepDashes = false;
  // The number to dial and its lookup's result (-16021 when there is none).
  const char* number = nullptr;
  unsigned long numberCount = 0;
  long numberError = 0;
  // The listen time and the seconds since the listen began (the tool keeps the second up to date).
  unsigned long listenTime = 0;
  unsigned long listenElapsed = 0;
  bool powerOnPending = false;

  // What the dialogue leaves for the tool.
  unsigned long step = 1;
  unsigned long dialled = 0;
  unsigned long ringCount = 0;
  unsigned long sRegister = 0;
  unsigned long sValue = 0;
  unsigned long resetChipTo = 0;  // non-zero: reset the chip to this speed before the action
  int speaker = -1;               // -1 unchanged, 0 off, 1 on
  bool modemDialogueActive = false;
  bool listenTimerWanted = false;
  unsigned long dialTimeout = 0;
  char dialPrefs[sizeof kDialPrefsTemplate] = {};
  ModemCommandLine command;

  ModemAction Start();
  ModemAction Continue(const ModemOutcome& outcome);

 private:
  bool Fax() const { return connectType.faxConnection != 0; }
  ModemAction Step2();
  ModemAction Step3(const ModemOutcome& outcome);
  ModemAction Step4(const ModemOutcome& outcome);
  ModemAction Step5(const ModemOutcome& outcome);
  ModemAction Step6(const ModemOutcome& outcome);
  ModemAction SendDialChunk();
  ModemAction SendString(const char* text);
  ModemAction CheckListenTime();
};

// How a call that was dialled or answered goes on (the call completion).
struct ModemCallCompletion {
  enum Kind {
    kReadNext,       // a text line: read the next with the response time-out
    kReadNoTimeout,  // a class 2 hang-up status was stored: read on without time-out
    kAbort,          // abort with `error` (the reply's result code is `code`)
    kTelephony,      // complete the connect or listen with 0
    kFax,            // a fax connection
    kData,           // a plain data connection
    kDataMNP,        // the tool's own MNP takes the link
  };
  Kind kind = kAbort;
  long error = 0;
  long code = 0;
};
ModemCallCompletion ModemCallComplete(const ModemOutcome& outcome, unsigned long serviceClass,
                                      unsigned long& class2Status, bool telephony, bool fax, bool dataAllowed,
                                      unsigned long requestedEC, bool supportsEC);

// Whether a failed MNP negotiation falls back to a plain connection.
bool ModemMNPFallsBack(unsigned long requestedEC, bool killPending, long abortReason);

// The telephony completion: what follows a finished telephony command (started for an option) or an
// unsolicited line.
struct ModemTelephonyStep {
  enum Kind {
    kCompleteOption,  // the option completes with `result`
    kNextChunk,       // dial the next chunk
    kBlindDialOn,     // send "X1" (code 30); the option completes when it ends
    kPostEvent,       // deliver comm event `event` (1 ring, 11 busy)
    kNone,            // nothing but reading on
  };
  Kind kind = kNone;
  long result = 0;
  unsigned long event = 0;
};
// `optionLabel` is the option the command serves; `digitsLeft` whether a dial has more digits.
ModemTelephonyStep ModemTelephonyComplete(uint64_t& flags, const ModemOutcome& outcome,
                                          unsigned long optionLabel, bool digitsLeft);

// The class 2 hang-up status as the call's result: the result code (26 in class 2, 44 in class 2.0)
// and the error.
long Class2HangUpResult(unsigned long status, unsigned long serviceClass, long& code);

// The fuzz entry: every dialogue step given one line as its answer.
void FuzzModemDialogues(const char* line, uint8_t settings);
