// The modem's command texts, response parsing and the arithmetic of dialling and page fill. Every
// reader of a response line or of an option from outside stops at the end of what it was given.
#include "comms/modem/ModemEngine.h"

#include <algorithm>
#include <cstring>

#include "comms/tools/CommErrors.h"

// A null text appends nothing, so in ModemCommandText the null that ModulationString gives for an
// unknown bit adds nothing after the "=".
void ModemCommandLine::Append(const char* s) {
  if (s != nullptr) Append(s, std::strlen(s));
}

// Text beyond kCapacity is cut off without an error. The terminator goes to text[length], so
// `text` needs kCapacity + 1 bytes, and `length` must never exceed kCapacity or the subtraction
// would wrap.
void ModemCommandLine::Append(const char* s, size_t n) {
  n = std::min(n, kCapacity - length);
  std::memcpy(text + length, s, n);
  length += n;
  text[length] = 0;
}

// When the line is full the character is dropped. A character 0 counts in `length` like any other,
// so `length` can be larger than strlen(text).
void ModemCommandLine::AppendChar(char c) {
  if (length < kCapacity) text[length++] = c;
  text[length] = 0;
}

namespace {

// How ModemCommandText fills in what follows a row's text: kArg8, kArg4 and kArg2 take that many
// single characters from the argument area, while kArgModulation is looked up from `argWord`.
enum EngModemArgKind { kArgNone, kArgChar, kArg8, kArg4, kArg2, kArgString, kArgModulation, kArgQuery };

// The texts lie in the rows themselves (no pointers), so that the loader need not write the table's
// pages in a position-independent program.
struct EngModemCommandRow {
  long code;
  char text[16];  // for the formatted ones: the text before the first argument
  EngModemArgKind kind;
  char closing[2];  // text after a quoted string
};

// The fixed rows; codes 2, 3, 12, 20, 21, 27, 29 and 86 are built by hand.
const EngModemCommandRow EngkModemCommandRows[] = {
    {1, "&FE0V1", kArgNone, ""},
    {4, "H0", kArgNone, ""},
    {5, "A", kArgNone, ""},
    {6, "O0", kArgNone, ""},
    {7, "I0", kArgNone, ""},
    {8, "I3", kArgNone, ""},
    {9, "I4", kArgNone, ""},
    {10, "I5", kArgNone, ""},
    {11, "%J&P1%D0", kArgNone, ""},
    {14, "+FTM=", kArgModulation, ""},
    {15, "+FRM=", kArgModulation, ""},
    {16, "+FTH=", kArgModulation, ""},
    {17, "+FRH=", kArgModulation, ""},
    {19, "", kArgNone, ""},
    {22, "+FCLASS=?", kArgNone, ""},
    {23, "+FTM=?", kArgNone, ""},
    {24, "+FTH=?", kArgNone, ""},
    {25, "+FRM=?", kArgNone, ""},
    {26, "+FRH=?", kArgNone, ""},
    {28, "X1H1", kArgNone, ""},
    {30, "X1", kArgNone, ""},
    {32, "+FAA=0", kArgNone, ""},
    {33, "+FBOR=", kArgChar, ""},
    {34, "+FCIG=\"", kArgString, "\""},
    {35, "+FCQ=", kArgChar, ""},
    {36, "+FCQ=?", kArgNone, ""},
    {37, "+FCR=", kArgChar, ""},
    {38, "+FCR=?", kArgNone, ""},
    {39, "+FDCC=", kArg8, ""},
    {40, "+FDCC=?", kArgNone, ""},
    {41, "+FDFFC=", kArgChar, ""},
    {42, "+FDFFC=?", kArgNone, ""},
    {43, "+FDIS=", kArg8, ""},
    {44, "+FDR", kArgNone, ""},
    {45, "+FDT", kArgNone, ""},
    {46, "+FECM=", kArgChar, ""},
    {47, "+FECM=?", kArgNone, ""},
    {48, "+FET=", kArgChar, ""},
    {49, "+FK", kArgNone, ""},
    {50, "+FLID=\"", kArgString, "\""},
    {51, "+FLNFC=", kArgChar, ""},
    {52, "+FLNFC=?", kArgNone, ""},
    {53, "+FLPL=", kArgChar, ""},
    {54, "+FLPL=?", kArgNone, ""},
    {55, "+FMDL?", kArgNone, ""},
    {56, "+FMFR?", kArgNone, ""},
    {57, "+FMINSP=", kArgChar, ""},
    {58, "+FPTS=", kArgChar, ""},
    {59, "+FREL=", kArgChar, ""},
    {60, "+FREV?", kArgNone, ""},
    {61, "+FSPL=", kArgChar, ""},
    {62, "+FVRFC=", kArgChar, ""},
    {63, "+FVRFC=?", kArgNone, ""},
    {64, "+FWDFC=", kArgChar, ""},
    {65, "+FWDFC=?", kArgNone, ""},
    {66, "+FDT", kArgNone, ""},
    {67, "+FDR", kArgNone, ""},
    {68, "+FKS", kArgNone, ""},
    {69, "+FIP=", kArgChar, ""},
    {70, "+FMI?", kArgNone, ""},
    {71, "+FMM?", kArgNone, ""},
    {72, "+FMR?", kArgNone, ""},
    {73, "+FCC=", kArg8, ""},
    {74, "+FCC=?", kArgNone, ""},
    {75, "+FIS=", kArg8, ""},
    {76, "+FCS?", kArgNone, ""},
    {77, "+FLI=\"", kArgString, "\""},
    {78, "+FPI=\"", kArgString, "\""},
    {79, "+FLP=", kArgChar, ""},
    {80, "+FLP?", kArgNone, ""},
    {81, "+FSP=", kArgChar, ""},
    {82, "+FSP?", kArgNone, ""},
    {83, "+FNR=", kArg4, ""},
    {84, "+FIE=", kArgChar, ""},
    {85, "+FPS=", kArgChar, ""},
    {87, "+FCQ?", kArgNone, ""},
    {88, "+FLO=", kArgChar, ""},
    {89, "+FPR=", kArgChar, ""},
    {90, "+FPP=", kArgChar, ""},
    {91, "+FBO=", kArgChar, ""},
    {92, "+FEA=", kArgChar, ""},
    {94, "+FCR=", kArgChar, ""},
    {95, "+FCR?", kArgNone, ""},
    {96, "+FBU=", kArgChar, ""},
    {97, "+FRQ=", kArg2, ""},
    {98, "+FAA=", kArgChar, ""},
    {99, "+FCT=", kArgChar, ""},
    {100, "+FHS?", kArgNone, ""},
    {101, "+FRY=", kArgChar, ""},
    {102, "+FMS=", kArgChar, ""},
    {103, "+FFC=", kArg4, ""},
    {104, "+FBS?", kArgNone, ""},
};

// The search is linear, so rows may stand in any order, but the first row with a code wins. Null
// tells ModemCommandText that the code is not supported.
const EngModemCommandRow* EngFindCommandRow(long code) {
  for (const EngModemCommandRow& row : EngkModemCommandRows)
    if (row.code == code) return &row;
  return nullptr;
}

// A missing area or an index past its end gives 0, so callers can ask for a fixed number of
// characters without checking the size first.
char EngArgChar(const ModemCommandArgs& args, size_t index) {
  return args.argArea != nullptr && index < args.argAreaSize ? static_cast<char>(args.argArea[index]) : 0;
}

// n characters of the argument area with commas between them.
void EngAppendCharList(const ModemCommandArgs& args, size_t n, ModemCommandLine& out) {
  for (size_t i = 0; i < n; ++i) {
    if (i != 0) out.AppendChar(',');
    // The commas come even where the area is too short, with a byte 0 in place of each missing
    // character; eight characters therefore always add 15 to the length, if the line has room.
    out.AppendChar(EngArgChar(args, i));
  }
}

// The argument area as a string: up to its terminator, at most 20 characters, never past the area.
void EngAppendStringArg(const ModemCommandArgs& args, ModemCommandLine& out) {
  // A null area makes the limit 0, so the loop never touches the pointer.
  size_t limit = std::min(args.argArea != nullptr ? args.argAreaSize : 0, kModemStringArgMax);
  for (size_t i = 0; i < limit && args.argArea[i] != 0; ++i)
    out.AppendChar(static_cast<char>(args.argArea[i]));
}

}  // namespace

// Builds the command body alone, without "AT" or the carriage return, which ModemCommandLineFor
// adds. Codes put together from several values return from the first switch; the rest go through
// the table. `out` is emptied first, so an unsupported code leaves it empty.
long ModemCommandText(long code, const ModemCommandArgs& args, ModemCommandLine& out) {
  out.length = 0;
  out.text[0] = 0;
  char number[24];
  switch (code) {
    case kCmdSetClass:
      out.Append("+FCLASS=");
      out.Append(ModemClassString(args.serviceClass));
      return 0;
    case kCmdFTS:
      out.Append("+FTS=");
      // The command counts in units of 10 ms while `value` is in milliseconds. Adding 1 keeps the
      // silence from being shorter than asked and never sends 0: 75 gives "+FTS=8", and 0 gives
      // "+FTS=1".
      UiToA(args.value / 10 + 1, number);
      out.Append(number);
      return 0;
    case kCmdSetRegister:
      out.Append("S");
      UiToA(args.sRegister, number);
      out.Append(number);
      out.Append("=");
      UiToA(args.sValue, number);
      out.Append(number);
      return 0;
    case kCmdQueryRegister:
      out.Append("S");
      UiToA(args.sRegister, number);
      out.Append(number);
      out.Append("?");
      return 0;
    case kCmdSpeaker:
      out.Append(args.telephonySpeakerOn ? "M1" : "M0");
      return 0;
    case kCmdOnHook:
      out.Append("H0X");
      // The digit is part of the same command, so '3' gives "H0X3": the hang-up and the detection
      // level go out together.
      out.AppendChar(args.detectionDigit);
      return 0;
    case 86:
      out.Append("+FCQ=");
      // One code serves both the query and the setting: an area starting with '?' gives "+FCQ=?",
      // while the characters '1' and '0' give "+FCQ=1,0".
      if (EngArgChar(args, 0) == '?') {
        out.AppendChar('?');
      } else {
        EngAppendCharList(args, 2, out);
      }
      return 0;
    default:
      break;
  }
  const EngModemCommandRow* row = EngFindCommandRow(code);
  if (row == nullptr) return kCommToolNotSupported;
  out.Append(row->text);
  switch (row->kind) {
    case kArgChar:
      out.AppendChar(EngArgChar(args, 0));
      break;
    case kArg8:
      EngAppendCharList(args, 8, out);
      break;
    case kArg4:
      EngAppendCharList(args, 4, out);
      break;
    case kArg2:
      EngAppendCharList(args, 2, out);
      break;
    case kArgString:
      // The row's text has already opened the quote and `closing` ends it, so even a shortened
      // argument stays quoted: "123" with code 50 gives +FLID="123".
      EngAppendStringArg(args, out);
      out.Append(row->closing);
      break;
    case kArgModulation:
      out.Append(ModulationString(args.argWord));
      break;
    default:
      break;
  }
  return 0;
}

// The body is built in a line of its own so that `out` stays untouched when the code is refused.
// Code 19 has an empty body and gives a bare "AT" with the carriage return.
long ModemCommandLineFor(long code, const ModemCommandArgs& args, ModemCommandLine& out) {
  ModemCommandLine body;
  long error = ModemCommandText(code, args, body);
  if (error != 0) return error;
  out.length = 0;
  out.text[0] = 0;
  out.Append("AT");
  out.Append(body.text, body.length);
  out.Append("\r");
  return 0;
}

// Codes 1 to 30 start from the profile's time-out and higher codes keep the one in force; the
// switch then overrides single commands. All times are in milliseconds.
unsigned long ModemCommandTimeout(long code, unsigned long profileTimeout, unsigned long current,
                                  unsigned long value, bool longHangUp) {
  unsigned long timeout = code >= 1 && code <= 30 ? profileTimeout : current;
  switch (code) {
    case kCmdHangUp:
      if (longHangUp) timeout = 20000;
      break;
    case kCmdAnswer:
    case kCmdOnline:
      timeout = 0;
      break;
    case kCmdFTS:
      // The modem answers only after the silence has passed, so the time-out must outlast it.
      // `value` is the same figure ModemCommandText turns into 10 ms units: 75 waits 575 ms.
      timeout = value + 500;
      break;
    case kCmdFTM:
    case kCmdFRM:
    case kCmdFTH:
      timeout = 3200;
      break;
    case kCmdFRH:
      // The caller's value is taken unchanged here, with no margin added as there is for kCmdFTS.
      timeout = value;
      break;
    default:
      break;
  }
  return timeout;
}

const char* ModemClassString(unsigned long serviceClass) {
  switch (serviceClass) {
    case kServiceClass1:
      return "1";
    case kServiceClass2:
      return "2";
    case kServiceClass20:
      return "2.0";
    default:
      return "0";
  }
}

namespace {
struct EngModulationRow {
  unsigned long bit;
  char text[4];
  unsigned long rate;
};
// Row n holds bit 1 << n, in the same order as kModNumbers in C1GetCapExtractResult. The two
// tables must change together, or a capability read from the modem would select another
// modulation.
const EngModulationRow EngkModulations[] = {
    {1, "3", 300},        {2, "24", 2400},      {4, "48", 4800},      {8, "72", 7200},   {16, "73", 7200},
    {32, "74", 7200},     {64, "96", 9600},     {128, "97", 9600},    {256, "98", 9600}, {512, "121", 12000},
    {1024, "122", 12000}, {2048, "145", 14400}, {4096, "146", 14400},
};
}  // namespace

// Matches one single bit. A mask with several bits set, or 0, finds no row and gives null, so
// callers must pick one modulation first.
const char* ModulationString(unsigned long bit) {
  for (const EngModulationRow& row : EngkModulations)
    if (row.bit == bit) return row.text;
  return nullptr;
}

unsigned long GetModBaudRate(unsigned long bit) {
  for (const EngModulationRow& row : EngkModulations)
    if (row.bit == bit) return row.rate;
  return 0;
}

// Digits are produced lowest first and then reversed; the do loop makes 0 come out as "0". A
// 64-bit value can take 20 digits, so `buffer` needs 21 bytes with the terminator. The returned
// count leaves the terminator out.
unsigned long UiToA(unsigned long value, char* buffer) {
  char digits[21];
  unsigned long count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (unsigned long i = 0; i < count; ++i)
    buffer[i] = digits[count - 1 - i];
  buffer[count] = 0;
  return count;
}

// Writes exactly three digits and no terminator, so it can overwrite a field in the middle of a
// command: 60 gives "060". Only the last three digits of a larger value survive: 1060 also gives
// "060".
void IToARegisterValue(unsigned long value, char* buffer) {
  value %= 1000;
  buffer[0] = static_cast<char>('0' + value / 100);
  buffer[1] = static_cast<char>('0' + value / 10 % 10);
  buffer[2] = static_cast<char>('0' + value % 10);
}

// ----- Responses -----

const ModemRspEntry kModemRspParseTable[] = {
    {"OK", 2, 0},      {"CONNECT ", 8, 17},    {"CONNECT", 7, 1}, {"RING", 4, 2},      {"NO CARRIER", 10, 3},
    {"ERROR", 5, 4},   {"NO DIALTONE", 11, 6}, {"BUSY", 4, 7},    {"NO ANSWER", 9, 8}, {"+FCERROR", 8, 16},
    {"DATA", 4, 13},   {"FAX", 3, 15},         {"+FCIG:", 6, 19}, {"+FCFR", 5, 18},    {"+FCON", 5, 20},
    {"+FCSI:", 6, 21}, {"+FDCS:", 6, 22},      {"+FDIS:", 6, 23}, {"+FDTC:", 6, 24},   {"+FET:", 5, 25},
    {"+FHNG:", 6, 26}, {"+FHR:", 5, 27},       {"+FHT:", 5, 28},  {"+FNSC:", 6, 31},   {"+FNSF:", 6, 32},
    {"+FNSS:", 6, 33}, {"+FPOLL", 6, 34},      {"+FPPR:", 6, 35}, {"+FPTS:", 6, 36},   {"+FRBC:", 6, 37},
    {"+FTSI:", 6, 39}, {"+FVOICE", 7, 40},     {"+FCO", 4, 41},   {"+FVO", 4, 42},     {"+FDM", 4, 43},
    {"+FHS:", 5, 44},  {"+FCS:", 5, 45},       {"+FIS:", 5, 46},  {"+FTC:", 5, 47},    {"+FPO", 4, 48},
    {"+FTI:", 5, 49},  {"+FCI:", 5, 50},       {"+FPI", 4, 51},   {"+FNF:", 5, 52},    {"+FNS:", 5, 53},
    {"+FNC:", 5, 54},  {"+FET:", 5, 55},       {"+FPS", 4, 56},   {"+FHT", 4, 57},     {"+FHR", 4, 58},
    {nullptr, 0, 59},
};

// Compares prefixes and takes the first hit, so a longer text must stand before its own prefix in
// the table: "CONNECT " before "CONNECT", "+FCON" before "+FCO", "+FHT:" before "+FHT". Of the two
// "+FET:" rows only the first can match; ParseModemRsp settles the code by service class.
long MatchModemRsp(const char* line) {
  for (const ModemRspEntry* entry = kModemRspParseTable; entry->text != nullptr; ++entry)
    if (std::strncmp(line, entry->text, entry->length) == 0) return entry->code;
  return kRspText;
}

namespace {

bool EngIsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A decimal number at `p` (0 when none); `end` gets where it stops. At most 20 digits count.
uint64_t EngReadNumber(const char* p, const char** end) {
  uint64_t value = 0;
  int digits = 0;
  while (EngIsDigit(*p)) {
    // Digits after the twentieth are skipped but still consumed, so `end` lands behind the whole
    // number and the caller does not read its tail as another one.
    if (digits++ < 20) value = value * 10 + static_cast<uint64_t>(*p - '0');
    ++p;
  }
  if (end != nullptr) *end = p;
  return value;
}

// The quoted station identifier of a line.
void EngParseStationId(const char* line, uint8_t* data) {
  // Clearing first means a line without a quote gives an empty identifier, and a copied one is
  // followed by zeros.
  std::memset(data, 0, kModemReplyDataSize);
  const char* quote = std::strchr(line, '"');
  if (quote == nullptr) return;
  const char* p = quote + 1;
  while (*p == ' ')
    ++p;
  size_t n = 0;
  // A missing closing quote is accepted: the identifier then runs to the end of the line or to the
  // length limit. Spaces on both sides are dropped, so "  123 " becomes "123".
  while (p[n] != 0 && p[n] != '"' && n < kModemStringArgMax)
    ++n;
  while (n > 0 && p[n - 1] == ' ')
    --n;
  std::memcpy(data, p, n);
}

void EngParseFPTS(const char* line, uint8_t* data) {
  FaxClass2FPTS record{};
  const char* colon = std::strchr(line, ':');
  if (colon != nullptr) {
    const char* p = colon + 1;
    while (*p != 0 && !EngIsDigit(*p))
      ++p;
    if (*p != 0) {
      // The first digit is kept as its character code, not its value, and only that one digit is
      // taken. "+FPTS: 1,1100" gives field 49 ('1') and 1100 as the first number.
      record.field = static_cast<uint16_t>(static_cast<unsigned char>(*p));
      ++p;
      for (uint64_t& number : record.numbers) {
        while (*p != 0 && !EngIsDigit(*p))
          ++p;
        // When the line runs out early, the remaining numbers keep the zeros the record was
        // initialised with.
        if (*p == 0) break;
        number = EngReadNumber(p, &p);
      }
    }
  }
  std::memcpy(data, &record, sizeof record);
}

}  // namespace

// Expects eight single characters with one separator between each two, hence a length of exactly
// 15 after the colon and one optional space. Fields receive character codes, so "1,5,..." starts
// with '1' and '5'. The separators themselves are not checked. On an error `fields` is left as it
// was.
long C2ParseDIS(const char* line, uint8_t fields[8]) {
  const char* colon = std::strchr(line, ':');
  if (colon == nullptr) return kModemErrErrorResponse;
  const char* p = colon + 1;
  if (*p == ' ') ++p;
  if (std::strlen(p) != 15) return kModemErrErrorResponse;
  for (size_t i = 0; i < 8; ++i)
    fields[i] = static_cast<uint8_t>(p[2 * i]);
  return 0;
}

// Matches the line first, then fills `data` and adjusts the code where the service class matters.
// `data` is cleared up front, so whatever a reply does not supply reads as 0.
void ParseModemRsp(const char* line, unsigned long serviceClass, ModemParsedRsp& out) {
  std::memset(out.data, 0, sizeof out.data);
  long code = MatchModemRsp(line);
  out.code = code;
  const bool class2 = serviceClass == kServiceClass2;
  const bool class20 = serviceClass == kServiceClass20;
  switch (code) {
    case kRspText: {
      // One byte is held back so that the zero from the clearing still ends the copied text,
      // however long the line is.
      size_t n = std::min(std::strlen(line), kModemReplyDataSize - 1);
      std::memcpy(out.data, line, n);
      break;
    }
    case kRspFCSI:
    case kRspFTSI:
    case kRspFTI:
    case kRspFCI:
      EngParseStationId(line, out.data);
      break;
    case kRspFDCS:
    case kRspFDIS:
    case kRspFDTC:
    case kRspFCS:
    case kRspFIS:
      // The error takes the place of the response code, and CheckForErrorResult passes such
      // negative codes straight on.
      if (C2ParseDIS(line, out.data) != 0) out.code = kModemErrErrorResponse;
      break;
    case kRspFET:
      if (class2 || class20) {
        const size_t length = std::strlen(line);
        // Skips one optional space after the colon: both "+FET:0" and "+FET: 0" store '0', and a
        // line that ends there stores 0.
        size_t position = length > 5 && line[5] == ' ' ? 6 : 5;
        out.data[0] = position < length ? static_cast<uint8_t>(line[position]) : 0;
        out.code = class20 ? kRspFET20 : kRspFET;
      }
      break;
    case kRspFHNG:
      out.data[0] = static_cast<uint8_t>(EngReadNumber(line + 6, nullptr));
      break;
    case kRspFHS:
      out.data[0] = static_cast<uint8_t>(EngReadNumber(line + 5, nullptr));
      break;
    case kRspFHR:
      // The same text matches the same table row in both fax classes, so only the service class
      // can tell which code is meant.
      if (class20) out.code = kRspFHR20;
      break;
    case kRspFHT:
      if (class20) out.code = kRspFHT20;
      break;
    case kRspFPTS:
    case kRspFPS:
      EngParseFPTS(line, out.data);
      break;
    default:
      break;
  }
}

// Turns a final response code into the tool's error. Plain text counts as an error here because a
// result was expected; codes not listed, such as a connect, a ring or most fax reports, give 0.
long CheckForErrorResult(long code) {
  // A line the parser refused carries its error as the code.
  if (code < 0) return code;
  switch (code) {
    case kRspNoCarrier:
      return kModemErrNoCarrier;
    case kRspError:
      return kModemErrErrorResponse;
    case kRspNoDialTone:
      return kModemErrNoDialTone;
    case kRspBusy:
      return kModemErrBusy;
    case kRspNoAnswer:
      return kModemErrNoAnswer;
    case kRspFCError:
      return kModemErrFaxError;
    case kRspText:
      return kModemErrUnexpected;
    default:
      return 0;
  }
}

// Reads the digits after "CONNECT " and ignores what follows, so "CONNECT 9600/ARQ" gives 9600.
// Text without a leading number, or a number above 32 bits, gives 0.
unsigned long ConnectSpeedOf(const char* line) {
  if (std::strncmp(line, "CONNECT ", 8) != 0) return 0;
  const char* p = line + 8;
  while (*p == ' ')
    ++p;
  uint64_t speed = EngReadNumber(p, nullptr);
  return speed > 0xFFFFFFFFu ? 0 : static_cast<unsigned long>(speed);
}

// Takes one received byte and reports kLine when a line feed completes a line. Carriage returns
// and the flow control characters XON (17) and XOFF (19) are dropped wherever they come, and empty
// lines are passed over, so "\r\nOK\r\n" yields just "OK".
ModemLineReader::Outcome ModemLineReader::Take(uint8_t byte) {
  if (byte == 13 || byte == 17 || byte == 19) return kMore;
  if (byte != 10) {
    if (fLength < 256) fLine[fLength++] = static_cast<char>(byte);
    return kMore;
  }
  if (fLength == 0) return kMore;
  // A line starting with "AT" is the modem's echo of a command, not an answer, and is thrown away.
  if (fLength >= 2 && fLine[0] == 'A' && fLine[1] == 'T') {
    fLength = 0;
    return kMore;
  }
  // Up to 256 bytes are collected and any beyond that dropped; cutting to 255 makes room for the
  // terminator.
  if (fLength > 255) fLength = 255;
  fLine[fLength] = 0;
  // A byte 0 inside the line ends it as a string: what follows is not looked at.
  fLength = 0;
  // The text stays in `fLine` only until the next stored byte overwrites it from the start, so the
  // caller must use it before feeding more.
  return kLine;
}

// ----- Dialling -----

unsigned long BuildDialCommand(const DialChunkInput& in, ModemCommandLine& out) {
  out.length = 0;
  out.text[0] = 0;
  out.Append("AT");
  out.Append(in.toneDialing ? "DT" : "DP");
  // Having dialled everything, or having no number, gives 0 here instead of wrapping below zero.
  unsigned long left = in.number != nullptr && in.dialled < in.count ? in.count - in.dialled : 0;
  // Signed, so that a very small maximum makes the subtractions below negative instead of huge.
  long limit = static_cast<long>(std::min<unsigned long>(in.maxCommandLength, 128));
  unsigned long chunk = left;
  bool semicolon = in.telephony;
  // With a maximum of 40, up to 38 characters go out in one command. A number of 39 is split: 37
  // now and 2 in the next command. At least one character is sent while any are left, so dialling
  // always moves forward.
  if (static_cast<long>(left) > limit - 2) {
    chunk = static_cast<unsigned long>(std::max<long>(limit - 3, 1));
    chunk = std::min(chunk, left);
    // The semicolon returns the modem to command state after dialling, which the next chunk needs.
    // The last chunk of a data or fax call goes without it, so that the modem goes on to wait for
    // the carrier.
    semicolon = true;
  }
  const char* digits = in.number != nullptr ? in.number + in.dialled : nullptr;
  for (unsigned long i = 0; i < chunk; ++i)
    if (in.keepDashes || digits[i] != '-') out.AppendChar(digits[i]);
  if (semicolon) out.AppendChar(';');
  out.AppendChar('\r');
  return chunk;
}

// The result is in milliseconds. A data or fax call waits for the carrier plus a minute: 50 s
// gives 110000. A telephony chunk allows every character a full comma delay: 7 characters with a
// delay of 2 and the minimum blind wait of 4 give (4 + 14) * 1000 + 6000 = 24000.
unsigned long DialTimeout(const TCMOModemDialing& dialing, bool telephony, unsigned long chunkLength) {
  if (!telephony) return (static_cast<unsigned long>(dialing.waitForCarrier) + 60) * 1000;
  unsigned long blind = dialing.waitBeforeBlindDial >= 5 ? dialing.waitBeforeBlindDial : 4;
  return (blind + chunkLength * dialing.commaDelay) * 1000 + 6000;
}

void UpdateDialOptionsStr(char* command, const TCMOModemDialing& dialing, bool hCode, bool telephony,
                          bool fax) {
  // The fields are overwritten at fixed positions, so `command` must already hold a copy of the
  // template, and a change to the template's layout must be matched here. The volume is stored as
  // a character code, not converted to a digit.
  command[3] = dialing.speakerOn ? '1' : '0';
  command[5] = static_cast<char>(dialing.speakerVolume);
  char x = '1';
  // The X level enables both detections with 4, the dial tone alone with 2, busy alone with 3 and
  // neither with 1. The combined case has to be tested first.
  if (dialing.detectDialTone && dialing.detectBusy) {
    x = '4';
  } else if (dialing.detectDialTone) {
    x = '2';
  } else if (dialing.detectBusy) {
    x = '3';
  }
  command[7] = x;
  unsigned long wait = dialing.waitForCarrier;
  // Only a data call on an H-code modem with some detection enabled waits 9 seconds less: 60
  // becomes 51, and 9 or less becomes 0.
  if (hCode && !telephony && !fax && x != '1') wait = wait > 9 ? wait - 9 : 0;
  IToARegisterValue(wait, command + 11);
  IToARegisterValue(dialing.commaDelay, command + 17);
  IToARegisterValue(dialing.waitBeforeBlindDial, command + 23);
}

// ----- Outside options -----

void ExtractProfileStrings(const TCMOModemProfile& profile, const char* strings[6], size_t lengths[6]) {
  const unsigned long length = profile.Length();
  // The strings fill whatever the option holds beyond its fixed part; a shorter option has none,
  // and the check keeps the subtraction from wrapping.
  size_t area = length > kModemProfileFixedSize ? length - kModemProfileFixedSize : 0;
  area = std::min<size_t>(area, kMaxModemStringsSize);
  size_t at = 0;
  for (int i = 0; i < 6; ++i) {
    // Each string starts behind the terminator of the one before. An area of "E0", 0, "M1", 0
    // gives two strings of length 2 and four empty ones pointing at its end. The last may lack a
    // terminator, so callers must go by `lengths`; the pointers lead into `profile` and live no
    // longer than it.
    strings[i] = profile.strings + std::min(at, area);
    size_t n = 0;
    while (at + n < area && profile.strings[at + n] != 0)
      ++n;
    lengths[i] = n;
    at = std::min(at + n + 1, area);
  }
}

size_t PhoneNumberLength(unsigned long count, unsigned long optionLength) {
  // The number follows 16 bytes of fixed fields, so the stated count is trusted only as far as the
  // option reaches: a count of 12 in an option of 24 bytes gives 8.
  unsigned long room = optionLength > 16 ? optionLength - 16 : 0;
  return std::min<size_t>({count, room, kMaxPhoneNumberLength});
}

// ----- Fax -----

unsigned long C1GetCapExtractResult(const char* line, bool classList) {
  // Builds a bit mask from a comma-separated list, ignoring everything that is not a digit. That
  // is how class "2.0" reads as 20: "0,1,2.0" gives 1 + 2 + 8 = 11. As modulations, "24,48,72,96"
  // gives 2 + 4 + 8 + 64 = 78.
  unsigned long bits = 0;
  const char* p = line;
  while (*p != 0) {
    unsigned long number = 0;
    int digits = 0;
    bool any = false;
    while (*p != 0 && *p != ',') {
      if (EngIsDigit(*p) && digits < 11) {
        number = number * 10 + static_cast<unsigned long>(*p - '0');
        ++digits;
        any = true;
      }
      ++p;
    }
    if (*p == ',') ++p;
    // An entry without digits must be skipped, or its number 0 would be taken for class 0.
    if (!any) continue;
    if (classList) {
      switch (number) {
        case 0:
          bits |= 1;
          break;
        case 1:
          bits |= 2;
          break;
        case 2:
          bits |= 4;
          break;
        case 20:
          bits |= 8;
          break;
        default:
          break;
      }
    } else {
      static const unsigned long kModNumbers[] = {3, 24, 48, 72, 73, 74, 96, 97, 98, 121, 122, 145, 146};
      for (unsigned long i = 0; i < 13; ++i)
        if (kModNumbers[i] == number) bits |= 1ul << i;
    }
  }
  return bits;
}

unsigned long ZeroStuffBytesPerSecond(unsigned long rate) {
  // The multiplication and shift divide by about 200 without a division; added to an eighth of the
  // bit rate, this runs about 4 % above the line's byte rate. For 9600 it is 48 + 1200 = 1248.
  return ((rate * 5243) >> 20) + (rate >> 3);
}

unsigned long ZeroStuffFillSize(unsigned long bytesPerSecond) {
  // The factor is 0.12 scaled by 2^32, so one fill covers about 120 ms: 1248 bytes per second give
  // 149, unless kMinFillPut is larger. The product needs 64 bits.
  unsigned long size = static_cast<unsigned long>((static_cast<uint64_t>(bytesPerSecond) * 515396160u) >> 32);
  return std::max(size, kMinFillPut);
}

unsigned long ZeroStuffDue(unsigned long elapsedMs, unsigned long bytesPerSecond, unsigned long sent,
                           unsigned long fillSize) {
  unsigned long due = elapsedMs * bytesPerSecond / 1000;
  // Being on or ahead of schedule sends nothing; the test also keeps the subtraction below from
  // wrapping.
  if (due <= sent) return 0;
  // After 1000 ms at 1248 bytes per second with 1100 sent, 148 are owed. `fillSize` bounds the
  // amount after a long gap, and kMinFillPut may push it slightly ahead of schedule, which later
  // calls make up by returning 0.
  return std::max(std::min(due - sent, fillSize), kMinFillPut);
}

// Only status 0 counts as success. A status not listed here becomes kModemErrUnexpected, so an
// unfamiliar one still ends as an error.
long Class2HangUpError(unsigned long status) {
  if (status == 0) return 0;
  if (status == 1 || status == 3 || status == 4 || status == 11 || status == 14) return kModemErrNoCarrier;
  if (status == 10) return kModemErrErrorResponse;
  if (status == 13) return kModemErrBusy;
  if (status == 15) return kModemErrNoDialTone;
  return kModemErrUnexpected;
}

void ParseResultLine(const char* line, unsigned long serviceClass, ModemParsedRsp& out,
                     unsigned long& connectSpeed) {
  // Both forms of connect leave as kRspConnect, so callers test one code and find the rate in
  // `connectSpeed`. For other responses that variable keeps its former value.
  ParseModemRsp(line, serviceClass, out);
  if (out.code == kRspConnectSpeed) {
    connectSpeed = ConnectSpeedOf(line);
    out.code = kRspConnect;
  } else if (out.code == kRspConnect) {
    // By the usual AT convention, a bare "CONNECT" without a number means 300 bit/s.
    connectSpeed = 300;
  }
}
