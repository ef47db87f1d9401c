// The class-one modem tool's command vocabulary and response language, as plain functions the tool's
// dialogues call: the AT command texts by code with their arguments and response time-outs, the
// response reader that collects one line a byte at a time, the response table and the rules that turn
// a line into a result code and reply data, dial chunks and the dial-preferences command, the capability
// lists, the fill arithmetic of page transmission and the class 2 hang-up statuses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "comms/tools/ModemOptions.h"
#include "comms/tools/OptionCatalogue.h"

// Result codes of response lines.
constexpr long kRspOK = 0;
constexpr long kRspConnect = 1;
constexpr long kRspRing = 2;
constexpr long kRspNoCarrier = 3;
constexpr long kRspError = 4;
constexpr long kRspNoDialTone = 6;
constexpr long kRspBusy = 7;
constexpr long kRspNoAnswer = 8;
constexpr long kRspData = 13;
constexpr long kRspFax = 15;
constexpr long kRspFCError = 16;
constexpr long kRspConnectSpeed = 17;
constexpr long kRspFCFR = 18;
constexpr long kRspFCIG = 19;
constexpr long kRspFCON = 20;
constexpr long kRspFCSI = 21;
constexpr long kRspFDCS = 22;
constexpr long kRspFDIS = 23;
constexpr long kRspFDTC = 24;
constexpr long kRspFET = 25;
constexpr long kRspFHNG = 26;
constexpr long kRspFHR = 27;
constexpr long kRspFHT = 28;
constexpr long kRspFPTS = 36;
constexpr long kRspFTSI = 39;
constexpr long kRspFHS = 44;
constexpr long kRspFCS = 45;
constexpr long kRspFIS = 46;
constexpr long kRspFTI = 49;
constexpr long kRspFCI = 50;
constexpr long kRspFET20 = 55;
constexpr long kRspFPS = 56;
constexpr long kRspFHT20 = 57;
constexpr long kRspFHR20 = 58;
constexpr long kRspText = 59;

// Errors of the modem dialogue.
constexpr long kModemErrNoResponse = -24000;
constexpr long kModemErrNoDialTone = -24001;
constexpr long kModemErrNoCarrier = -24002;
constexpr long kModemErrBusy = -24003;
constexpr long kModemErrNoAnswer = -24004;
constexpr long kModemErrErrorResponse = -24005;
constexpr long kModemErrFaxError = -24006;
constexpr long kModemErrUnexpected = -24007;
constexpr long kModemErrNoHDLC = -24009;
constexpr long kModemErrDataNotAllowed = -16006;  // the configuration: a data connection is not allowed
constexpr long kModemErrDataRefused = -16010;     // a data call connected without data allowed
constexpr long kModemErrListenTimeOut = -16017;
constexpr long kModemErrNoNumber = -16021;
constexpr long kModemErrNotBound = -16019;

// Service-class bits ('mfsc', 'mfsq').
constexpr unsigned long kServiceClassData = 1;
constexpr unsigned long kServiceClass1 = 2;
constexpr unsigned long kServiceClass2 = 4;
constexpr unsigned long kServiceClass20 = 8;

// Command codes the dialogues use by name.
constexpr long kCmdReset = 1;
constexpr long kCmdSetClass = 2;
constexpr long kCmdDial = 3;
constexpr long kCmdHangUp = 4;
constexpr long kCmdAnswer = 5;
constexpr long kCmdOnline = 6;
constexpr long kCmdI0 = 7;
constexpr long kCmdI3 = 8;
constexpr long kCmdI4 = 9;
constexpr long kCmdI5 = 10;
constexpr long kCmdCountryDefaults = 11;
constexpr long kCmdFTS = 12;
constexpr long kCmdFTM = 14;
constexpr long kCmdFRM = 15;
constexpr long kCmdFTH = 16;
constexpr long kCmdFRH = 17;
constexpr long kCmdBareAT = 19;
constexpr long kCmdSetRegister = 20;
constexpr long kCmdQueryRegister = 21;
constexpr long kCmdQueryClasses = 22;
constexpr long kCmdQueryFTM = 23;
constexpr long kCmdQueryFTH = 24;
constexpr long kCmdQueryFRM = 25;
constexpr long kCmdQueryFRH = 26;
constexpr long kCmdSpeaker = 27;
constexpr long kCmdOffHook = 28;
constexpr long kCmdOnHook = 29;
constexpr long kCmdBlindDialOn = 30;
constexpr long kCmdLast = 104;

// The six argument words of a fax tool's control request: bytes 24 to 71 of the 72-byte record.
constexpr size_t kModemRequestSize = 72;
constexpr size_t kModemRequestArgOffset = 40;
// A quoted-string argument holds at most this many characters.
constexpr size_t kModemStringArgMax = 20;

// What a command's text is made from besides its code.
struct ModemCommandArgs {
  const uint8_t* argArea = nullptr;  // the request's argument area (bytes 40 onward of its copy)
  size_t argAreaSize = 0;            // the bytes of that area inside the copy
  unsigned long argWord = 0;         // the argument word: a modulation bit
  unsigned long value = 0;           // the request's value word (ms)
  unsigned long serviceClass = 0;    // the class in use
  unsigned long sRegister = 0;       // S-register commands
  unsigned long sValue = 0;
  bool telephonySpeakerOn = false;  // code 27
  char detectionDigit = '4';        // code 29: the X digit of the dial preferences
};

// A command line: up to 256 bytes, `length` of them; a terminator follows them (arguments may carry
// any byte, a zero among them).
struct ModemCommandLine {
  static constexpr size_t kCapacity = 256;
  char text[kCapacity + 1] = {};
  size_t length = 0;
  void Append(const char* s);
  void Append(const char* s, size_t n);
  void AppendChar(char c);
};

// The text between "AT" and "\r" of a command code (codes 1 to 104 but 3, which is the dial command,
// and 13, 18, 31, 93). -16002 for a code outside the table. `withPrefix` says whether "AT" and "\r"
// enclose it (every code but a complete string).
long ModemCommandText(long code, const ModemCommandArgs& args, ModemCommandLine& out);
// The whole command line: "AT", the text, "\r".
long ModemCommandLineFor(long code, const ModemCommandArgs& args, ModemCommandLine& out);

// The response time-out of a command code: `current` is left for codes above 30 but those with their
// own; `profileTimeout` starts codes 1 to 30; `longHangUp` gives code 4 its 20000 ms.
unsigned long ModemCommandTimeout(long code, unsigned long profileTimeout, unsigned long current,
                                  unsigned long value, bool longHangUp);

// Service class word to the +FCLASS argument: "1", "2", "2.0" or "0".
const char* ModemClassString(unsigned long serviceClass);
// Modulation bit to its string; null for any other value.
const char* ModulationString(unsigned long bit);
// The line speed of a modulation bit; 0 for any other value.
unsigned long GetModBaudRate(unsigned long bit);
// Decimal digits without leading zeros, terminated; the digit count. The buffer holds 21 bytes.
unsigned long UiToA(unsigned long value, char* buffer);
// Exactly three digits (hundreds, tens, units), no terminator.
void IToARegisterValue(unsigned long value, char* buffer);

// ----- Responses -----

struct ModemRspEntry {
  const char* text;
  unsigned long length;
  long code;
};
// The response table in its matching order, ended by an entry with no text.
extern const ModemRspEntry kModemRspParseTable[];
constexpr size_t kModemRspEntries = 50;

// The reply data of a parsed line: 40 bytes.
constexpr size_t kModemReplyDataSize = 40;
struct ModemParsedRsp {
  long code = 0;
  uint8_t data[kModemReplyDataSize] = {};
};

// Position-16 record of a +FPTS: or +FPS: line.
struct FaxClass2FPTS {
  uint16_t field;
  uint64_t numbers[3];
};
static_assert(sizeof(FaxClass2FPTS) == 32);

// Table code of a line (59 when none matches), before the rules.
long MatchModemRsp(const char* line);
// Parses one terminated line under the class in use.
void ParseModemRsp(const char* line, unsigned long serviceClass, ModemParsedRsp& out);
// The eight characters of a capability-field line: 0, or -24005 when it is malformed.
long C2ParseDIS(const char* line, uint8_t fields[8]);
// Error of a result code: 0 for codes that are not failures; a negative code (a malformed line) is
// its own error.
long CheckForErrorResult(long code);
// The number after "CONNECT " (0 when none).
unsigned long ConnectSpeedOf(const char* line);

// The response line being collected, one byte at a time.
class ModemLineReader {
 public:
  enum Outcome { kMore, kLine };
  // Takes one byte; kLine when a line is complete (it is then in `Line()`, terminated).
  Outcome Take(uint8_t byte);
  void Reset() { fLength = 0; }
  const char* Line() const { return fLine; }
  size_t Length() const { return fLength; }

 private:
  char fLine[257] = {};
  size_t fLength = 0;
};

// ----- Dialling -----

// The next dial command for the digits left. `maxCommandLength` limits the chunk; every chunk carries
// at least one character of the number. Answers the characters of the number the chunk took.
struct DialChunkInput {
  const char* number = nullptr;
  unsigned long count = 0;
  unsigned long dialled = 0;
  unsigned long maxCommandLength = 40;
  bool telephony = false;
  bool toneDialing = true;
  bool keepDashes = false;
};
unsigned long BuildDialCommand(const DialChunkInput& in, ModemCommandLine& out);
// The response time-out of a dial command of `chunkLength` characters, in milliseconds.
unsigned long DialTimeout(const TCMOModemDialing& dialing, bool telephony, unsigned long chunkLength);

// The dial-preferences template and its patching from 'mdo '.
constexpr char kDialPrefsTemplate[] = "ATM1L2X4S7=060S8=001S6=003S0=000\r";
void UpdateDialOptionsStr(char* command, const TCMOModemDialing& dialing, bool hCode, bool telephony,
                          bool fax);

// ----- Profile strings and phone numbers from outside options -----

// The six strings of a 'mpro' option, each ending at its terminator or at the end of the option's
// string area; `lengths` get their lengths.
void ExtractProfileStrings(const TCMOModemProfile& profile, const char* strings[6], size_t lengths[6]);
// The characters of a phone-number option: its count bounded by the option's data length less 16.
size_t PhoneNumberLength(unsigned long count, unsigned long optionLength);

// ----- Fax capabilities and page transmission -----

// Bits of a capability list line: classes (0, 1, 2, 20) or modulations.
unsigned long C1GetCapExtractResult(const char* line, bool classList);
// Bytes per second of a line rate, and the fill buffer's size (never below the smallest fill put).
unsigned long ZeroStuffBytesPerSecond(unsigned long rate);
constexpr unsigned long kMinFillPut = 25;
unsigned long ZeroStuffFillSize(unsigned long bytesPerSecond);
// The fill put that is due, 0 when none.
unsigned long ZeroStuffDue(unsigned long elapsedMs, unsigned long bytesPerSecond, unsigned long sent,
                           unsigned long fillSize);
// Error of a class 2 hang-up status (0 for status 0).
long Class2HangUpError(unsigned long status);

// The outcome of a command from its last line: a CONNECT with a speed becomes CONNECT (1) with that
// speed as `connectSpeed`; a bare CONNECT gives 300; other lines leave `connectSpeed` alone.
void ParseResultLine(const char* line, unsigned long serviceClass, ModemParsedRsp& out,
                     unsigned long& connectSpeed);
