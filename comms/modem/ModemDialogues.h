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
    kNone,        // nothing (the dialogue waits, or has nothing to do)
    kSendCode,    // send command `code`
    kSendString,  // send the complete command line `string`
    kSendEscape,  // send "+++" alone
    kReadNext,    // read the next line with the time-out in force
    kPostTimer,   // post timer `timerKind` for `ms`
    kComplete,    // the dialogue ends with `result`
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

// The class 2 hang-up status as the call's result: the result code (26 in class 2, 44 in class 2.0)
// and the error.
long Class2HangUpResult(unsigned long status, unsigned long serviceClass, long& code);

// The fuzz entry: every dialogue step given one line as its answer.
void FuzzModemDialogues(const char* line, uint8_t settings);
