/*
 * Drives a fax call over a class 2 or 2.0 modem as an event-driven state machine. Client requests,
 * phase A results and modem replies become events; TwinEvent looks them up by state, and its
 * handlers send the next command through fLink. fOutstanding holds the one modem request in
 * progress and decides how ModemReply treats its answer. A call runs through the configuration
 * steps, phase A, and then a loop of pages sent or received. Pending flags remember which client
 * requests still need an answer, and termination resolves those left over after killing the
 * outstanding request and hanging up.
 */
#include "printing/fax/Class2Session.h"

#include <algorithm>
#include <cstring>

#include "comms/modem/ModemEngine.h"

namespace {

// Time-outs of the commands and reads, in ms.
constexpr int32_t kC2ConfigMs = 2000;
constexpr int32_t kC2AbortMs = 10000;
constexpr int32_t kC2LongMs = 60000;
constexpr int32_t kC2MediumMs = 20000;
constexpr int32_t kC2PageEndMs = 15000;
constexpr int32_t kC2ShortMs = 10000;
constexpr int32_t kC2HangUpReadMs = 5000;
constexpr int32_t kC2AbortReadMs = 3000;
constexpr int32_t kC2AbortAfterHangUpReadMs = 4000;

// Events of the clients and of phase A; the modem's are those of C2EventForResponse.
constexpr int kEvConnect = 1;
constexpr int kEvListen = 2;
constexpr int kEvPhaseADone = 3;
constexpr int kEvPhaseAFailed = 4;
constexpr int kEvStartPage = 5;
constexpr int kEvEndMessage = 6;
constexpr int kEvPageDataDone = 7;
constexpr int kEvSendEndOfPage = 8;
constexpr int kEvFramingDone = 9;
constexpr int kEvFramingFailed = 10;
// States 31 and 32 skip events below this value, so client, phase A, page-data and framing events
// have to stay under it, and those made from modem replies at or above it.
constexpr int kEvOK = 20;
constexpr int kEvConnected = 21;
// State 10 tests the range from this event to kEvBusy, so the four call-failure events must stay
// consecutive.
constexpr int kEvNoCarrier = 23;
constexpr int kEvError = 24;
constexpr int kEvNoDialTone = 25;
constexpr int kEvBusy = 26;
constexpr int kEvTimeout = 32;
constexpr int kEvFCFR = 41;
constexpr int kEvFCON = 42;
constexpr int kEvFCSI = 43;
constexpr int kEvFDCS = 44;
constexpr int kEvFDIS = 45;
constexpr int kEvFET = 47;
constexpr int kEvFHNG = 48;
constexpr int kEvFNSF = 52;
constexpr int kEvFNSS = 53;
constexpr int kEvFPTS = 56;
constexpr int kEvFTSI = 58;
constexpr int kEvFCO = 60;
constexpr int kEvFHS = 63;
constexpr int kEvFCS = 64;
constexpr int kEvFIS = 65;
constexpr int kEvFTI = 68;
constexpr int kEvFCI = 69;
constexpr int kEvFNS = 72;
constexpr int kEvFET20 = 74;
constexpr int kEvFPS = 75;
constexpr int kEvUnrecognised = 78;

// Report codes of the modem tool and their events.
struct C2ReportEvent {
  long code;
  int event;
};
// A code missing from this table gives event 0, on which ModemReply reads the next line. A listed
// code does reach the state table, even without a named constant: a ring (22) in state 5 is not
// expected there and aborts the session.
constexpr C2ReportEvent kC2ReportEvents[] = {
    {kRspOK, 20},      {kRspConnect, 21},
    {kRspRing, 22},    {kRspNoCarrier, 23},
    {kRspError, 24},   {kRspNoDialTone, 25},
    {kRspBusy, 26},    {kRspNoAnswer, 27},
    {kRspData, 28},    {kRspFax, 29},
    {kRspFCError, 30}, {kRspConnectSpeed, 31},
    {kRspFCIG, 40},    {kRspFCFR, 41},
    {kRspFCON, 42},    {kRspFCSI, 43},
    {kRspFDCS, 44},    {kRspFDIS, 45},
    {kRspFDTC, 46},    {kRspFET, 47},
    {kRspFHNG, 48},    {kRspFHR, 49},
    {kRspFHT, 50},     {31, 51},
    {32, 52},          {33, 53},
    {34, 54},          {35, 55},
    {kRspFPTS, 56},    {37, 57},
    {kRspFTSI, 58},    {40, 59},
    {41, 60},          {42, 61},
    {43, 62},          {kRspFHS, 63},
    {kRspFCS, 64},     {kRspFIS, 65},
    {47, 66},          {48, 67},
    {kRspFTI, 68},     {kRspFCI, 69},
    {51, 70},          {52, 71},
    {53, 72},          {54, 73},
    {kRspFET20, 74},   {kRspFPS, 75},
    {kRspFHT20, 76},   {kRspFHR20, 77},
    {kRspText, 78},
};

// The modem error that a report ending a call stands for.
long C2CallError(int event) {
  // State 10 calls this for events 23 to 26, so the default case stands for busy.
  switch (event) {
    case kEvNoCarrier:
      return kFaxModemNoCarrier;
    case kEvError:
      return kFaxModemError;
    case kEvNoDialTone:
      return -24001;
    default:
      return -24003;
  }
}

// Gives -1 for a character that is no hexadecimal digit; C2ReadNumber uses the negative value to
// find where a number ends.
int C2HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void C2SkipSpaces(const char*& p, const char* end) {
  while (p < end && *p == ' ')
    ++p;
}

// A hexadecimal number of at most 32; -1 when there is none or it is larger.
long C2ReadNumber(const char*& p, const char* end) {
  if (p >= end || C2HexDigit(*p) < 0) return -1;
  long value = 0;
  while (p < end && C2HexDigit(*p) >= 0) {
    value = value * 16 + C2HexDigit(*p++);
    // Testing after every digit also rules out overflow: the value is at most 32 before the next
    // step, so it can reach no more than 32 * 16 + 15. "1F" gives 31, "20" gives 32, and "21"
    // fails.
    if (value > 32) return -1;
  }
  return value;
}

// One item: a number or a range a-b; its values set their bits of the mask.
bool C2ReadItem(const char*& p, const char* end, uint32_t& mask) {
  C2SkipSpaces(p, end);
  const long first = C2ReadNumber(p, end);
  if (first < 0) return false;
  long last = first;
  C2SkipSpaces(p, end);
  if (p < end && *p == '-') {
    ++p;
    C2SkipSpaces(p, end);
    last = C2ReadNumber(p, end);
    // A missing or oversized end value is -1, which is below any valid first value, so this one
    // test rejects it together with a reversed range.
    if (last < first) return false;
  }
  // "3-5" sets bits 3, 4 and 5, giving 0x38. The value 32 is accepted but sets no bit, because
  // shifting a 32-bit mask by 32 is undefined.
  for (long v = first; v <= last; ++v)
    if (v < 32) mask |= 1u << v;
  return true;
}

// '0' gives 2400 and '5' gives 14400. Other characters give 0, which callers take as "leave the
// speed as it is".
int32_t C2SpeedOf(char br) {
  return br >= '0' && br <= '5' ? (br - '0' + 1) * 2400 : 0;
}

}  // namespace

// ----- Parameters -------------------------------------------------------------------------------------

void C2DisFromCapabilities(const TT30Station& station, const uint8_t modemCaps[kC2ParameterCount],
                           char out[kC2ParameterCount]) {
  const TT30Capabilities& caps = station.capabilities;
  out[kC2VR] = caps.Bit(15) ? '1' : '0';
  // The rate is the fastest one that the modem's mask lists and the station has a modulation
  // enabled for. With a modem mask of 0x0F and only 0x10 enabled, bit 3 finds no modulation and
  // bit 2 does, so the digit is '2', or 7200. When nothing matches, the digit falls back to '0'
  // without looking at bit 0 of the mask.
  const uint8_t br = modemCaps[kC2BR];
  const uint32_t mods = station.enabledTransmit;
  auto has = [br](int bit) { return (br >> bit) & 1; };
  if (has(5) && (mods & kFaxMod145))
    out[kC2BR] = '5';
  else if (has(4) && (mods & 0x200))
    out[kC2BR] = '4';
  else if (has(3) && (mods & (0x40 | 0x80)))
    out[kC2BR] = '3';
  else if (has(2) && (mods & (0x8 | 0x10)))
    out[kC2BR] = '2';
  else if (has(1) && (mods & 0x4))
    out[kC2BR] = '1';
  else
    out[kC2BR] = '0';
  // Width and length codes other than 1 and 2 are sent as '0'.
  const int width = caps.WidthCode();
  out[kC2WD] = width == 1 || width == 2 ? static_cast<char>('0' + width) : '0';
  const int length = caps.LengthCode();
  out[kC2LN] = length == 1 || length == 2 ? static_cast<char>('0' + length) : '0';
  // With these three fixed at '0', C2ValidateDCS refuses a reported session in which one of them
  // is higher.
  out[kC2DF] = out[kC2EC] = out[kC2BF] = '0';
  const int32_t t = station.minScanLineTime;
  // The thresholds mirror the table in ProcessOptions: 40 ms gives '7', 20 gives '5', 10 gives '3'
  // and 5 gives '1'. A time in between takes the lower step, so 15 ms also gives '3'.
  out[kC2ST] = t >= 40 ? '7' : t >= 20 ? '5' : t >= 10 ? '3' : t < 5 ? '0' : '1';
}

// Accepts a parenthesised list or a single item. "(0-2,5)" gives the mask 0x27. After an error the
// mask may hold the items read so far, so callers must look at the result first.
long C2ParseParameter(const char*& p, const char* end, uint32_t& mask) {
  mask = 0;
  // The first parameter of a response can carry the command's name, as in "+FDCC=(0,1)". The text
  // up to and including '=' is skipped; without a '=' the cursor runs to the end and reading the
  // item fails.
  if (p < end && *p == '+') {
    while (p < end && *p != '=')
      ++p;
    if (p < end) ++p;
  }
  C2SkipSpaces(p, end);
  if (p < end && *p == '(') {
    ++p;
    for (;;) {
      if (!C2ReadItem(p, end, mask)) return kFaxErrModemLacksCapability;
      C2SkipSpaces(p, end);
      if (p < end && *p == ',') {
        ++p;
        continue;
      }
      if (p < end && *p == ')') {
        ++p;
        return 0;
      }
      return kFaxErrModemLacksCapability;
    }
  }
  if (!C2ReadItem(p, end, mask)) return kFaxErrModemLacksCapability;
  return 0;
}

long C2ParseDISResponse(const char* line, size_t length, uint8_t caps[kC2ParameterCount]) {
  // The text ends at the first NUL or at the given length, whichever comes first, so the buffer
  // need not be terminated.
  const char* end = line + strnlen(line, length);
  const char* p = line;
  for (int k = 0; k < kC2ParameterCount; ++k) {
    caps[k] = 0;
    if (p >= end) {
      // The first seven parameters have to be there. The eighth, ST, may be missing, and its mask
      // then stays 0.
      if (k < 7) return kFaxErrModemLacksCapability;
      continue;
    }
    uint32_t mask = 0;
    if (C2ParseParameter(p, end, mask) == 0) {
      // A capability mask is one byte, so listed values above 7 are dropped.
      caps[k] = static_cast<uint8_t>(mask & 0xFF);
      C2SkipSpaces(p, end);
    } else {
      // The parameter is lost; parsing goes on after the separator that follows it. Inside a list the
      // separator is the character after its ")".
      int depth = 0;
      while (p < end) {
        if (*p == '(') ++depth;
        if (*p == ')' && depth > 0) --depth;
        if (*p == ',' && depth == 0) break;
        ++p;
      }
    }
    if (p < end) ++p;  // the separator
  }
  return 0;
}

// Comparing characters works because the digits are ordered: a reported '5' against a local '3'
// fails. The loop relies on the enum's order, in which ST follows BF and so is not compared.
bool C2ValidateDCS(const char local[kC2ParameterCount], const char reported[kC2ParameterCount]) {
  for (int k = kC2VR; k <= kC2BF; ++k)
    if (reported[k] > local[k]) return false;
  return true;
}

void C2SetSessionParameters(const char reported[kC2ParameterCount], TFaxSession& session) {
  // The test comes before the first assignment, so a report with an invalid VR leaves the session
  // untouched.
  if (reported[kC2VR] != '0' && reported[kC2VR] != '1') return;
  session.verticalRes = reported[kC2VR] == '1' ? 196 : 98;
  session.horizontalRes = 204;
  static constexpr int32_t kRows[3] = {216, 256, 304};
  // Each ring holds five rows of its width, for example 5 * 216 = 1080. A width digit outside '0'
  // to '2' keeps the earlier sizes.
  static constexpr int32_t kRings[3] = {1080, 1280, 1520};
  if (reported[kC2WD] >= '0' && reported[kC2WD] <= '2') {
    session.bytesPerRow = kRows[reported[kC2WD] - '0'];
    session.ringSize = kRings[reported[kC2WD] - '0'];
  }
  if (const int32_t speed = C2SpeedOf(reported[kC2BR])) {
    session.speed = speed;
    // The time to receive 512 bytes at this speed, in ms, plus a margin of 5 s. At 9600 this is
    // 4096000 / 9600 = 426, so the time-out is 5426 ms.
    session.receiveTimeoutMs = 512 * 8000 / speed + 5000;
  }
}

int C2EventForResponse(long code) {
  for (const C2ReportEvent& entry : kC2ReportEvents)
    if (entry.code == code) return entry.event;
  return 0;
}

// ----- The machine ------------------------------------------------------------------------------------

TFaxClass2Session::TFaxClass2Session(PClass2SessionLink* link, TT30Station& station)
    : fLink(link), fStation(station) {
  fSender.SetLink(this);
}

void TFaxClass2Session::SetLocalId(const char* id) {
  // Clearing the whole buffer removes the rest of a longer earlier id and keeps the final NUL,
  // which ConfigStep needs for strlen.
  std::memset(fLocalId, 0, sizeof fLocalId);
  std::memcpy(fLocalId, id, strnlen(id, kT30IdentificationSize));
}

// Marks the request as outstanding before handing it to the link, so that ModemReply can tell what
// a reply belongs to. The one-character overload passes the address of its own parameter, so the
// link has to take the argument's bytes before it returns.
void TFaxClass2Session::Command(unsigned long code, const char* argument, int32_t length, int32_t timeoutMs) {
  fOutstanding = EOutstanding::kCommand;
  fLink->SendCommand(code, argument, length, timeoutMs);
}

void TFaxClass2Session::Connect() {
  // The flag stays set after a termination, and Event drops everything while it is set, so a new
  // call has to clear it first. The role must also be known before the event, because the sender's
  // allocation and the configuration depend on it.
  fTerminating = false;
  fSendingRole = true;
  Event(kEvConnect);
}

void TFaxClass2Session::Listen() {
  fTerminating = false;
  fSendingRole = false;
  Event(kEvListen);
}

void TFaxClass2Session::PhaseADone(long result) {
  fPhaseARunning = false;
  if (result != 0) {
    // The tool ends the client's request with the error.
    fConnectPending = fListenPending = false;
    fLive = false;
    fState = 1;
    return;
  }
  // From here on a termination has to hang up; ContinueTermination tests this flag.
  fOffHook = true;
  Event(kEvPhaseADone);
}

// Page-data replies go to the sender or receiver and framing replies become their own events.
// Replies to commands and line reads are turned into an event by result and response code, then
// passed to the configuration or to the state table.
void TFaxClass2Session::ModemReply(long result, long responseCode, const uint8_t* data, int32_t count,
                                   bool dataEnded) {
  const EOutstanding outstanding = fOutstanding;
  // Cleared before the dispatch because the handlers issue the next request, and both
  // ReceiveNextBlock and AbortWithFK test for kNone.
  fOutstanding = EOutstanding::kNone;
  // During a termination the reply's content no longer matters; its arrival just moves the
  // termination to its next step.
  if (fTerminating) {
    if (fKillPending) return;  // the kill's reply continues
    ContinueTermination();
    return;
  }
  switch (outstanding) {
    case EOutstanding::kSendData:
      fSender.BlockSent(result);
      return;
    case EOutstanding::kReceiveData:
      // An overrun does not end the page: the bytes that did arrive are still decoded.
      if (result != 0 && result != kFaxModemOverrun) return AbortWithFK(result);
      fReceiver.BlockReceived(result, count, dataEnded, !fClass20);
      // The event moves the machine from state 22 to 23 before Decode runs, so the remaining lines
      // are decoded without another block being requested.
      if (dataEnded) {
        fReceivingPage = false;
        Event(kEvPageDataDone);
      }
      Decode();
      return;
    case EOutstanding::kFraming:
      Event(result == 0 ? kEvFramingDone : kEvFramingFailed);
      return;
    default:
      break;
  }
  int event = 0;
  // A failed command counts as a time-out, which most waiting states turn into an abort. Other
  // errors become the unrecognised event, which makes state 31 read on and aborts in states that
  // do not expect it.
  if (result == kFaxErrModemCommandFailed)
    event = kEvTimeout;
  else if (result != 0)
    event = kEvUnrecognised;
  else
    event = C2EventForResponse(responseCode);
  if (event == 0) {
    // A report that gives no event: the next line.
    Read(kC2LongMs);
    return;
  }
  // The report's data has to be stored before the event, since the handlers read fReported,
  // fPageStatus and fHangUpStatus.
  if (result == 0) TakeReport(responseCode, data);
  // While a configuration step is active the state is 2 or 3, which the event table does not list,
  // so these replies must not reach it.
  if (fConfigStep > 0) return ConfigReply(event, result);
  Event(event);
}

// What a report line keeps: the remote id, the session parameters, the post-page message, the page
// status and the hang-up status.
void TFaxClass2Session::TakeReport(long code, const uint8_t* data) {
  if (data == nullptr) return;
  switch (code) {
    case kRspFCSI:
    case kRspFTSI:
    case kRspFTI:
    case kRspFCI:
    case 51:  // "+FPI"
      // Copies the full id field whatever the id's length, so the data must hold at least that
      // many bytes. The NUL goes into the extra byte of fRemoteId.
      std::memcpy(fRemoteId, data, kT30IdentificationSize);
      fRemoteId[kT30IdentificationSize] = 0;
      break;
    case kRspFDCS:
    case kRspFCS:
    case 47:  // "+FTC:"
      std::memcpy(fReported, data, kC2ParameterCount);
      fReportedSession = true;
      break;
    case kRspFET:
    case kRspFET20:
      fPostPage = static_cast<char>(data[0]);
      break;
    case kRspFHNG:
    case kRspFHS:
      fHangUpStatus = data[0];
      fHangUpReported = true;
      break;
    case kRspFPTS:
    case kRspFPS: {
      uint16_t field = 0;
      // memcpy avoids an unaligned read of the 16-bit field. The cast keeps its low byte: on a
      // little-endian machine the bytes 0x31 0x00 give '1'.
      std::memcpy(&field, data, sizeof field);
      fPageStatus = static_cast<char>(field);
      break;
    }
    default:
      break;
  }
}

void TFaxClass2Session::KillReply(long) {
  // The step counter already points past the kill, so continuing goes straight to the hang-up.
  fKillPending = false;
  fOutstanding = EOutstanding::kNone;
  if (fTerminating) ContinueTermination();
}

void TFaxClass2Session::TimerExpired(int kind) {
  if (fTerminating) return;
  if (kind == kFaxTimerPacing) fSender.PacingExpired();
  if (kind == kFaxTimerPageWatchdog) AbortWithFK(kFaxErrPageNotConfirmed);
}

// ----- Configuration ----------------------------------------------------------------------------------

void TFaxClass2Session::ConfigStep() {
  const bool c20 = fClass20;
  const int32_t idLength = static_cast<int32_t>(std::strlen(fLocalId));
  // One command per step; its reply brings ConfigReply, which advances the counter and comes back
  // here. Class 2 leaves the switch at step 7 and class 2.0 at step 8, and both then start phase
  // A.
  switch (fConfigStep) {
    case 1:
      if (c20)
        Command(kC20CmdFAA, '0', kC2ConfigMs);
      else
        Command(kC2CmdFAA0, nullptr, 0, kC2ConfigMs);
      return;
    case 2:
      Command(c20 ? kC20CmdFMS : kC2CmdFMINSP, '0', kC2ConfigMs);
      return;
    case 3:
      Command(c20 ? kC20CmdFLI : kC2CmdFLID, fLocalId, idLength, kC2ConfigMs);
      return;
    case 4:
      C2DisFromCapabilities(fStation, fModemCaps, fLocal);
      Command(c20 ? kC20CmdFCC : kC2CmdFDCC, fLocal, kC2ParameterCount, kC2ConfigMs);
      return;
    case 5:
      Command(c20 ? kC20CmdFCR : kC2CmdFCR, fSendingRole ? '0' : '1', kC2ConfigMs);
      return;
    case 6:
      if (c20)
        Command(kC20CmdFBO, fStation.receive ? '1' : '0', kC2ConfigMs);
      else
        Command(kC2CmdFBOR, '0', kC2ConfigMs);
      return;
    case 7:
      if (c20) {
        Command(kC20CmdFNR, "1110", 4, kC2ConfigMs);
        return;
      }
      break;
    default:
      break;
  }
  // Done: phase A dials or answers.
  fConfigStep = 0;
  // With fConfigStep at 0, later replies go to the event table. fPhaseARunning makes AbortWithFK
  // terminate directly instead of sending an abort command during dialling or answering.
  SetTwin(fSendingRole ? 4 : 5);
  fPhaseARunning = true;
  fLink->BeginPhaseA(fSendingRole);
}

void TFaxClass2Session::ConfigReply(int event, long result) {
  // The modem may answer ERROR to the first three commands and the call still goes on. From step
  // 4, where the session parameters are set, nothing but OK is accepted.
  const bool allowed = result == 0 && (event == kEvOK || (event == kEvError && fConfigStep <= 3));
  if (!allowed) {
    fConfigStep = 0;
    return Terminate(kFaxErrModemCommandFailed);
  }
  ++fConfigStep;
  ConfigStep();
}

// ----- Events -----------------------------------------------------------------------------------------

void TFaxClass2Session::Event(int event) {
  if (fTerminating) return;
  TwinEvent(Twin(), event);
}

void TFaxClass2Session::SendFDT() {
  // State 13 means that "+FDT" is out and the client has not yet asked for a page.
  SetTwin(13);
  Command(fClass20 ? kC20CmdFDT : kC2CmdFDT, nullptr, 0, kC2LongMs);
}

// One table for both classes: a class 2.0 state is its class 2 twin plus 50, and the few places where
// the classes differ test fClass20.
void TFaxClass2Session::TwinEvent(int twin, int event) {
  const bool c20 = fClass20;
  // The two classes report the hang-up and the session parameters under different names; picking
  // the event here lets the states below share their code.
  const int hangUpEvent = c20 ? kEvFHS : kEvFHNG;
  const int sessionEvent = c20 ? kEvFCS : kEvFDCS;
  // A time-out and the hang-up report end every state from 5 onwards that waits for the modem.
  auto common = [&]() -> bool {
    if (event == kEvTimeout) {
      AbortWithFK(kFaxErrModemCommandFailed);
      return true;
    }
    if (event == hangUpEvent) {
      HangUpReport();
      return true;
    }
    return false;
  };
  switch (twin) {
    // Idle: connect and listen are the two events accepted here. What the previous call left
    // behind is reset before the configuration starts.
    case 1:
      if (event == kEvConnect || event == kEvListen) {
        fLive = true;
        fOffHook = false;
        fPhaseARunning = false;
        fConnectPending = event == kEvConnect;
        fListenPending = event == kEvListen;
        fHangUpReported = false;
        fHangUpStatus = 0;
        fPageStatus = fPostPage = 0;
        fReportedSession = false;
        fLastPageReceived = false;
        fRemoteId[0] = 0;
        fSession = TFaxSession();
        const int width = fStation.capabilities.WidthCode();
        static constexpr int32_t kRows[3] = {216, 256, 304};
        static constexpr int32_t kRings[3] = {1080, 1280, 1520};
        if (width < 3) {
          fSession.bytesPerRow = kRows[width];
          fSession.ringSize = kRings[width];
        }
        // The sender's ring is allocated before dialling, so a lack of memory ends the connect
        // without a call being made. The pending flag is already set, which lets the termination
        // answer the client.
        if (fSendingRole && fStation.transmit &&
            fSender.Allocate(fSession.bytesPerRow, fSession.ringSize) != 0)
          return Terminate(kFaxErrOutOfMemory);
        SetTwin(event == kEvConnect ? 2 : 3);
        fConfigStep = 1;
        ConfigStep();
        return;
      }
      break;
    case 4:
    case 5:
      // The caller moves on to state 10, while the listener stays in state 5; both then read the
      // modem's reports.
      if (event == kEvPhaseADone) {
        if (twin == 4) SetTwin(10);
        Read(kC2LongMs);
        return;
      }
      if (event == kEvPhaseAFailed) {
        fState = 1;
        return;
      }
      if (twin == 4) break;
      if (event == sessionEvent) {
        if (fListenPending || fConnectPending) {
          C2SetSessionParameters(fReported, fSession);
          ProcessOptions();
        }
        Read(kC2MediumMs);
        return;
      }
      if ((!c20 && (event == kEvFCON || event == kEvFNSS || event == kEvFTSI)) ||
          (c20 && (event == kEvFCO || event == kEvFTI || event == kEvFNS))) {
        Read(kC2MediumMs);
        return;
      }
      // OK closes the reports of an answered call. If session parameters were reported, they are
      // checked against this station's before the first page is requested; without a report the
      // check is skipped.
      if (event == kEvOK) {
        C2DisFromCapabilities(fStation, fModemCaps, fLocal);
        if (fReportedSession && !C2ValidateDCS(fLocal, fReported)) return AbortWithFK(kFaxErrNotSupported);
        return ReceiveCommand();
      }
      if (common()) return;
      break;
    case 10:
      if ((!c20 && (event == kEvFCON || event == kEvFCSI || event == kEvFDIS || event == kEvFNSF)) ||
          (c20 && (event == kEvFCO || event == kEvFIS || event == kEvFCI || event == kEvFNS))) {
        Read(kC2LongMs);
        return;
      }
      if (event == kEvOK) return SendFDT();
      if (event >= kEvNoCarrier && event <= kEvBusy) {
        // The call ended before any page: the connect waiting for it ends with the modem's error.
        return Terminate(C2CallError(event));
      }
      if (common()) return;
      break;
    case 11:
      if (event == kEvStartPage) return StartSendingPage();
      break;
    // The modem's CONNECT and the client's page request can come in either order. If the request
    // is first, state 13 goes to 12 and CONNECT starts the page; if CONNECT is first, it goes to
    // 11 and the request starts the page.
    case 12:
    case 13:
      if (twin == 12 && event == kEvConnected) return StartSendingPage();
      if (twin == 13 && event == kEvStartPage) {
        SetTwin(12);
        return;
      }
      if (twin == 13 && event == kEvConnected) {
        SetTwin(11);
        return;
      }
      // The first session report after "+FDT" also completes the client's connect, after
      // ReportSession has delivered the parameters. On later pages it just refreshes them.
      if (event == sessionEvent) {
        ProcessOptions();
        if (fConnectPending) {
          fConnectPending = false;
          fLink->ConnectDone(0);
        }
        Read(kC2LongMs);
        return;
      }
      if (common()) return;
      break;
    // Page data is flowing. EndPage lets the sender finish, and the sender then asks for the end
    // of the page through EndOfPageReady. Class 2 sends the RTC at once and follows with "+FET=";
    // class 2.0 makes the framing request before the RTC and gets its page result without a
    // further command.
    case 14:
      if (event == kEvEndMessage) {
        fSender.EndPage(fLastPage);
        return;
      }
      if (event == kEvSendEndOfPage) {
        if (!c20) return fSender.SendRTC();
        fOutstanding = EOutstanding::kFraming;
        fLink->SendFramingRequest(fLastPage);
        return;
      }
      if (c20 && event == kEvFramingDone) return fSender.SendRTC();
      if (c20 && event == kEvFramingFailed) return AbortWithFK(kFaxErrNotSupported);
      if (event == kEvPageDataDone) {
        fSender.Stop();
        Read(c20 ? kC2PageEndMs : kC2LongMs);
        return;
      }
      if (!c20 && event == kEvOK) {
        SetTwin(15);
        Command(kC2CmdFET, fLastPage ? '2' : '0', kC2MediumMs);
        return;
      }
      if (c20 && event == kEvFPS) {
        Read(kC2PageEndMs);
        return;
      }
      if (c20 && (event == kEvOK || event == kEvError)) {
        // Under class 2.0 ERROR is the modem's verdict on the page, so it is stored as status '2',
        // which PageResult treats as a page to resend.
        if (event == kEvError) fPageStatus = '2';
        return PageResult();
      }
      if (common()) return;
      break;
    case 15:
      if (event == kEvFPTS) {
        Read(kC2LongMs);
        return;
      }
      if (event == kEvOK) return PageResult();
      if (common()) return;
      break;
    case 21:
      if ((!c20 && (event == kEvFCFR || event == kEvFCON || event == kEvFDCS || event == kEvFNSS ||
                    event == kEvFTSI)) ||
          (c20 && (event == kEvFCO || event == kEvFCS || event == kEvFTI || event == kEvFNS))) {
        Read(kC2MediumMs);
        return;
      }
      if (event == kEvConnected) return StartReceivingPage();
      if (common()) return;
      break;
    case 22:
      if (event == kEvPageDataDone) {
        SetTwin(23);
        Read(kC2ShortMs);
        return;
      }
      break;
    // The client's confirmation and the modem's final result can come in either order. State 23
    // waits for both, 24 has the modem's result and 25 has the confirmation; whichever arrives
    // second calls Confirm.
    case 23:
    case 24:
    case 25: {
      const bool report =
          c20 ? (event == kEvFET20 || event == kEvFPS) : (event == kEvFET || event == kEvFPTS);
      const bool done = event == kEvOK || (c20 && event == kEvError);
      // State 24 is left out because the modem's OK has been taken and no read is outstanding.
      if (twin != 24 && report) {
        Read(kC2ShortMs);
        return;
      }
      if (twin == 23 && event == kEvEndMessage) {
        SetTwin(25);
        return;
      }
      if (twin == 23 && done) {
        SetTwin(24);
        return;
      }
      if ((twin == 25 && done) || (twin == 24 && event == kEvEndMessage)) return Confirm();
      if (twin != 24 && common()) return;
      break;
    }
    case 26:
      if (event == kEvOK) return ReceiveCommand();
      if (common()) return;
      break;
    // The last page is done, and the hang-up report is what should come next. Anything else, a
    // time-out included, aborts.
    case 30:
      if (common()) return;
      break;
    // The abort command is out. Lines are read and dropped until OK or a time-out, and the session
    // then ends with the reason that started the abort. Once the hang-up report has been seen, the
    // reads wait 4 s instead of 3.
    case 31:
      if (event < kEvOK) return;  // the client's requests wait for the abort's end
      if (event == kEvTimeout) {
        fState = 1;
        return Terminate(kFaxErrModemCommandFailed);
      }
      if (event == kEvOK) {
        fState = 1;
        return Terminate(fAbortReason);
      }
      if (event == hangUpEvent) fAfterHangUpReport = true;
      Read(fAfterHangUpReport ? kC2AbortAfterHangUpReadMs : kC2AbortReadMs);
      return;
    case 32:
      if (event < kEvOK) return;  // answered by the hang-up's completion
      if (event == kEvOK) return HangUpCompletion();
      fState = 1;
      return Terminate(kFaxErrNotSupported);
    default:
      break;
  }
  // Any event that the state does not list.
  AbortWithFK(kFaxErrNotSupported);
}

void TFaxClass2Session::AbortWithFK(long reason) {
  if (fTerminating) return;
  // An abort already in progress keeps its first reason.
  if (Twin() == 31) return;
  // While the modem dials or answers the tool's connect request is out: the termination kills it.
  if (fPhaseARunning) return Terminate(reason);
  fAbortReason = reason;
  fAfterHangUpReport = false;
  fSender.Stop();
  SetTwin(31);
  if (fOutstanding != EOutstanding::kNone) {
    // A request is still with the modem: it is ended first, and the termination hangs up.
    return Terminate(reason);
  }
  Command(fClass20 ? kC20CmdFKS : kC2CmdFK, nullptr, 0, kC2AbortMs);
}

void TFaxClass2Session::HangUpReport() {
  SetTwin(32);
  Read(kC2HangUpReadMs);
}

// The modem reported the end of the call and "OK": the client's waiting request ends with the result.
void TFaxClass2Session::HangUpCompletion() {
  // The call counts as good when the hang-up status is 0 and the last page status is neither '2'
  // nor '4', the two values that PageResult treats as a resend.
  const long result =
      fHangUpStatus == 0 && fPageStatus != '2' && fPageStatus != '4' ? 0 : kFaxErrPageNotConfirmed;
  fState = 1;
  if (!fListenPending) {
    // A connect still waiting here got no session, so even a normal hang-up is an error for it.
    if (fConnectPending) return Terminate(result != 0 ? result : kFaxErrNotSupported);
    if (fEndPagePending || fStartPagePending || fConfirmPending) {
      const bool end = fEndPagePending || fConfirmPending;
      fEndPagePending = fStartPagePending = fConfirmPending = false;
      // This path does not terminate. fOffHook keeps its value, so NeedsTermination still reports
      // a call to end although the session is no longer live.
      fLive = false;
      if (end)
        fLink->EndPageDone(result);
      else
        fLink->StartPageDone(result);
      return;
    }
    if (!fReceiver.GetPending() && fHangUpStatus == 0) return Terminate(result);
  }
  Terminate(kFaxErrNotSupported);
}

// ----- Sending ----------------------------------------------------------------------------------------

long TFaxClass2Session::StartPage() {
  if (fTerminating) return 0;
  if (!fLive || !fSendingRole) return kFaxErrNotConnected;
  if (fPageStarted || fStartPagePending) return kFaxErrPageStarted;
  // Set before the event because StartSendingPage, which the event may reach at once, answers the
  // client through this flag.
  fStartPagePending = true;
  Event(kEvStartPage);
  return 0;
}

void TFaxClass2Session::StartSendingPage() {
  SetTwin(14);
  fLastPage = false;
  // A status left from the previous page would otherwise be judged as this page's. If no new
  // status comes, 0 counts as success in PageResult.
  fPageStatus = 0;
  fSender.StartPhaseC(MinimumBytesPerLine(fSession.speed, fSession.scanTimeMs));
  if (fStartPagePending) {
    fStartPagePending = false;
    fPageStarted = true;
    fLink->StartPageDone(0);
  }
}

long TFaxClass2Session::EndPage(bool last) {
  if (fTerminating) return 0;
  if (!fLive) return kFaxErrNotConnected;
  if (!fPageStarted) return kFaxErrNoPage;
  fPageStarted = false;
  fEndPagePending = true;
  // Has to be set before the event: the framing request and the "+FET=" character are both chosen
  // from it.
  fLastPage = last;
  Event(kEvEndMessage);
  return 0;
}

long TFaxClass2Session::Put(int32_t rows, int32_t bytesPerRow, int32_t leftOffset,
                            TFaxPageSender::RowReader reader) {
  if (fTerminating) return 0;
  // Data without a started page ends the whole session, beyond returning the error.
  if (!fPageStarted) {
    AbortWithFK(kFaxErrNoPage);
    return kFaxErrNoPage;
  }
  fSender.SetBand(rows, bytesPerRow, leftOffset);
  fSender.Put(std::move(reader));
  return 0;
}

void TFaxClass2Session::SetMinScanLineTime(int32_t ms) {
  fStation.minScanLineTime = ms;
  fSender.SetMinScanLineTime(ms);
}

void TFaxClass2Session::SendPageBlock(const uint8_t* bytes, int32_t count, bool final) {
  // Routes the reply to fSender.BlockSent.
  fOutstanding = EOutstanding::kSendData;
  fLink->SendData(fSession.modulation, bytes, count, 0, final);
}

bool TFaxClass2Session::EndOfPageReady() {
  // Under class 2 the RTC is sent from within this event; under class 2.0 it waits for the reply
  // to the framing request.
  Event(kEvSendEndOfPage);
  return false;
}

// The modem's page status after "+FET=" (class 2) or the framing request (class 2.0).
void TFaxClass2Session::PageResult() {
  // A page with either status is answered with an error, and "+FDT" is sent again even if it was
  // the last page, so the client can start it once more. Status '1' on a page that is not the last
  // answers with 0 and goes on to the next "+FDT".
  const bool resend = fPageStatus == '2' || fPageStatus == '4';
  if (resend) {
    fEndPagePending = false;
    fLink->EndPageDone(kFaxErrPageNotConfirmed);
    return SendFDT();
  }
  if (!fLastPage) {
    fEndPagePending = false;
    fLink->EndPageDone(0);
    return SendFDT();
  }
  // The last page went through: the modem's hang-up report ends the session and answers the page.
  SetTwin(30);
  Read(kC2LongMs);
}

// ----- Receiving --------------------------------------------------------------------------------------

void TFaxClass2Session::ReceiveCommand() {
  // Set by Confirm for the page just finished. After the last page "+FDR" is still sent, but state
  // 30 then waits for the hang-up instead of a new page.
  const bool last = fLastPageReceived;
  fReceivingPage = true;
  if (fListenPending) {
    fListenPending = false;
    fLink->ConnectDone(0);
  }
  // A page that is not the last is answered here. The last page's confirmation stays pending until
  // the hang-up shows how the call ended.
  if (fConfirmPending && !last) {
    fConfirmPending = false;
    fLink->EndPageDone(0);
  }
  fReceiver.Allocate(fSession.bytesPerRow, fSession.ringSize);
  if (!fReceiver.Allocated()) {
    if (fClass20) return Terminate(kFaxErrModemCommandFailed);
    return AbortWithFK(kFaxErrOutOfMemory);
  }
  SetTwin(last ? 30 : 21);
  Command(fClass20 ? kC20CmdFDR : kC2CmdFDR, nullptr, 0, kC2LongMs);
}

void TFaxClass2Session::StartReceivingPage() {
  SetTwin(22);
  fReceiver.progressInterval = fStation.progressInterval;
  fReceiver.progressHook = [this](int32_t lines) { fLink->Progress(lines); };
  fReceiver.StartPage();
  // Confirm reads both values after the page, so the previous page's must be gone before the new
  // reports arrive.
  fPostPage = 0;
  fPageStatus = 0;
  ReceiveNextBlock();
}

void TFaxClass2Session::ReceiveNextBlock() {
  // Safe to call at any point of a page: it does nothing while a request is outstanding or outside
  // state 22. When the receiver has no block to fill, receiving pauses until a later Decode tries
  // again.
  if (fOutstanding != EOutstanding::kNone || Twin() != 22 || fTerminating) return;
  uint8_t* block = fReceiver.BlockToFill();
  if (block == nullptr) return;
  fOutstanding = EOutstanding::kReceiveData;
  fLink->ReceiveData(fSession.modulation, block, kFaxReceiveBlockSize, fSession.receiveTimeoutMs);
}

void TFaxClass2Session::Decode() {
  // Remembering that a Get was pending before decoding makes GetDone go out once, in the call that
  // completes it.
  const bool wasPending = fReceiver.GetPending();
  if (long error = fReceiver.DecodeLines()) return AbortWithFK(error);
  if (wasPending && fReceiver.GetDone()) fLink->GetDone(fReceiver.GetPageEnded(), fReceiver.GetRowsWritten());
  ReceiveNextBlock();
}

long TFaxClass2Session::Get(int32_t rows, TFaxPageReceiver::RowWriter writer) {
  if (fTerminating) return 0;
  if (!fLive || fSendingRole || !fStation.receive) return kFaxErrNoPage;
  fReceiver.SetPendingGet(rows, std::move(writer));
  // Lines may already be waiting in the receiver, so the client's GetDone can arrive before this
  // function returns.
  Decode();
  return 0;
}

long TFaxClass2Session::ConfirmPage(bool kept) {
  if (fTerminating) return 0;
  const int twin = Twin();
  // A page can be confirmed once its data has ended, in states 23 and 24. fPageKept is then set
  // before the event, since Confirm may run inside it.
  if (!fLive || (twin != 23 && twin != 24)) return kFaxErrNotConnected;
  fPageKept = kept;
  fConfirmPending = true;
  Event(kEvEndMessage);
  return 0;
}

// The client's confirmation and the modem's page report are both in.
void TFaxClass2Session::Confirm() {
  if (!fPageKept) return AbortWithFK(kFaxErrOutOfMemory);
  fLastPageReceived = fPostPage == '2';
  switch (CopyQualityResponse(fReceiver.Lines(), fReceiver.BadLines())) {
    case EFaxPageAnswer::kMCF:
      fChosenStatus = '1';
      break;
    case EFaxPageAnswer::kRTP:
      fChosenStatus = '3';
      break;
    case EFaxPageAnswer::kRTN:
      fChosenStatus = '2';
      break;
  }
  // The command is sent when the modem's status differs from this station's: a modem status of '1'
  // with a judgement of '2' sends "+FPTS=2" or "+FPS=2" and waits for OK in state 26. If the modem
  // reported no status, the value is 0 and the command is sent too.
  if (fPageStatus != fChosenStatus) {
    // The modem answers the page with this station's judgement from now on.
    fPageStatus = fChosenStatus;
    SetTwin(26);
    Command(fClass20 ? kC20CmdFPS : kC2CmdFPTS, fChosenStatus, kC2LongMs);
    return;
  }
  ReceiveCommand();
}

// ----- The client's options at the session report -------------------------------------------------------

void TFaxClass2Session::ProcessOptions() {
  // Indexed by the ST digit, in ms: '5' gives 20 and '7' gives 40. Another character leaves the
  // scan time unchanged.
  static constexpr int32_t kScanTimes[8] = {0, 5, 10, 10, 20, 20, 40, 40};
  const char st = fReported[kC2ST];
  if (st >= '0' && st <= '7') fSession.scanTimeMs = kScanTimes[st - '0'];
  // The row width is left alone here: when sending, the ring was sized from it before the call.
  if (const int32_t speed = C2SpeedOf(fReported[kC2BR])) fSession.speed = speed;
  if (fReported[kC2VR] == '0' || fReported[kC2VR] == '1')
    fSession.verticalRes = fReported[kC2VR] == '1' ? 196 : 98;
  fSession.horizontalRes = 204;
  const int lengthCode = fReported[kC2LN] == '1' ? 1 : 0;
  fLink->ReportSession(fSession, lengthCode, fRemoteId);
}

// ----- Termination --------------------------------------------------------------------------------------

void TFaxClass2Session::Abort(long reason) {
  Terminate(reason);
}

void TFaxClass2Session::Terminate(long reason) {
  if (fTerminating) return;
  // Set first, so that events and client requests raised while the session winds down have no
  // effect and a second reason cannot replace the first.
  fTerminating = true;
  fReason = reason;
  fTerminationStep = 0;
  fConfigStep = 0;
  fSender.Stop();
  ContinueTermination();
}

// The outstanding request is killed, then the modem hangs up.
void TFaxClass2Session::ContinueTermination() {
  // The counter advances before its step runs. A step that has to wait returns, and the kill's or
  // hang-up's reply calls this function again to go on with the next one.
  while (fTerminationStep < 3) {
    const int step = fTerminationStep++;
    switch (step) {
      case 0:
        fLink->KillTimer();
        break;
      case 1:
        if (fOutstanding != EOutstanding::kNone) {
          // True means that a kill reply will follow and continue the termination; otherwise the
          // request is simply forgotten.
          if (fLink->KillModemCommand()) {
            fKillPending = true;
            return;
          }
          fOutstanding = EOutstanding::kNone;
        }
        break;
      case 2:
        if (fOffHook) {
          // Cleared before the request, so the modem is hung up once per call.
          fOffHook = false;
          fOutstanding = EOutstanding::kHangUp;
          fLink->HangUp();
          return;
        }
        break;
      default:
        break;
    }
  }
  CompleteTermination();
}

void TFaxClass2Session::CompleteTermination() {
  fState = 1;
  fLive = false;
  fPageStarted = false;
  fReceivingPage = false;
  fTerminationStep = 3;
  const long reason = fReason;
  // Each flag is cleared before its callback, so a request is answered once. Terminated comes
  // last, after the requests still waiting have received the reason.
  if (fConnectPending || fListenPending) {
    fConnectPending = fListenPending = false;
    fLink->ConnectDone(reason);
  }
  if (fStartPagePending) {
    fStartPagePending = false;
    fLink->StartPageDone(reason);
  }
  if (fEndPagePending || fConfirmPending) {
    fEndPagePending = fConfirmPending = false;
    fLink->EndPageDone(reason);
  }
  fLink->Terminated(reason);
}
