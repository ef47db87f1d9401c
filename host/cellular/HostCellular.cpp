// The cellular modem service. Start-up order of the modem thread: probe the module with "AT" once a
// second; configure it; refresh the status; list and read the stored messages; then loop, one pass
// after another, over the codes the module sends on its own, the announced ring, the messages waiting,
// one queued request, the pass-through command, the network time, the call list and the status refresh;
// when the module stops answering, back to probing.
//
// Locks: gLock guards what clients see (started flag, status, call start, request ring, send slots,
// text and event queues) and is held only while copying, never while talking to the module;
// gCommandLock with gCommandDone guards the pass-through hand-over; sOneAtATime lets one pass-through
// caller in at a time; gClockLock guards the clock a test holds, and is taken last. Order: sOneAtATime
// before either of the first two; gLock and gCommandLock are never held together. Everything else (the
// link, gIn, the ring time, the pending list, the work buffers) belongs to the modem thread alone.
#include "host/cellular/HostCellular.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/cellular/HostCellularCodecs.h"

namespace {

constexpr size_t kCellLineSize = 256;  // a line read from the module: up to 255 characters and the NUL
constexpr size_t kCellInSize = 512;
constexpr int kCellRequestRing = 6;
constexpr int kCellPendingSize = 8;
constexpr int kCellListedSize = 16;
constexpr int64_t kCellSendSlots = 8;
constexpr int kCellTextQueue = 8;
constexpr int kCellEventQueue = 16;
constexpr int kCellReaders = 2;
constexpr size_t kCellBodySize = 704;  // a read message's body: up to 703 characters and the NUL
constexpr size_t kCellHexSize = 704;   // a text as UCS2 hexadecimal: up to 175 units
constexpr size_t kCellHexNumberSize = 132;
constexpr size_t kCellReplySize = 1024;
constexpr size_t kCellCommandSize = 256;
constexpr size_t kCellStampSize = 40;
constexpr size_t kCellOperatorChars = 23;

constexpr int64_t kCellProbeWait = 1000;
constexpr int64_t kCellShortWait = 2000;
constexpr int64_t kCellStorageWait = 5000;
constexpr int64_t kCellQueryWait = 3000;
constexpr int64_t kCellOperatorWait = 5000;
constexpr int64_t kCellCallWait = 10000;
constexpr int64_t kCellHangUpWait = 5000;
constexpr int64_t kCellLoopRead = 50;
constexpr int64_t kCellLineRead = 200;
constexpr int64_t kCellListRead = 300;
constexpr int64_t kCellListTime = 10000;
constexpr int64_t kCellFetchTime = 5000;
constexpr int64_t kCellCallListTime = 3000;
constexpr int64_t kCellPromptTime = 10000;
constexpr int64_t kCellSentRead = 500;
constexpr int64_t kCellSentTime = 60000;
constexpr int64_t kCellRingAnnounce = 500;
constexpr int64_t kCellCallListEvery = 2000;
constexpr int64_t kCellClockEvery = 30000;
constexpr int64_t kCellRefreshEvery = 15000;
constexpr int64_t kCellCommandGrace = 5000;
constexpr int64_t kCellPowerOffWait = 5000;
constexpr int64_t kCellEarliestClock = 1577836800;  // 2020-01-01 00:00 UTC

constexpr char kCellCtrlZ = 0x1A;
constexpr char kCellEscape = 0x1B;

enum CellRequestKind : int32_t {
  kCellRequestDial = 0,
  kCellRequestAnswer = 1,
  kCellRequestHangUp = 2,
  kCellRequestSendText = 3,
  kCellRequestSendDigits = 4,
  kCellRequestSetSpeaker = 5,
};

struct HostCellRequest {
  int32_t kind = kCellRequestDial;
  int64_t value = 0;  // the send id of a text, the speaker flag
  char number[kHostCellNumberSize] = {};
  char text[kHostCellTextSize] = {};
};

struct HostCellSendSlot {
  int64_t id = 0;
  int32_t state = kCellSendNone;
};

// What clients see, under gLock.
HostCellularLink* gLink = nullptr;
bool gStarted = false;
HostCellStatusInfo gStatus;
int64_t gCallConnected = 0;
// Counts the changes of the call state (under gLock): a call list whose answer a call event overtook
// tells an older state than the event's.
uint64_t gCallChanges = 0;
HostCellRequest gRequests[kCellRequestRing];
int gRequestCount = 0;
int gRequestHead = 0;
HostCellSendSlot gSends[kCellSendSlots];
int64_t gNextSendId = 1;
HostCellText gTexts[kCellReaders][kCellTextQueue];
int gTextCount[kCellReaders] = {};
int gTextHead[kCellReaders] = {};
HostCellEvent gEvents[kCellReaders][kCellEventQueue];
int gEventCount[kCellReaders] = {};
int gEventHead[kCellReaders] = {};
std::mutex gLock;

// The pass-through hand-over, under gCommandLock. The serial tells a late answer to a caller who gave
// up from the answer to the caller after it.
char gCommand[kCellCommandSize] = {};
int64_t gCommandTimeout = 0;
char gCommandReply[kCellReplySize] = {};
bool gCommandWanted = false;
bool gCommandOK = false;
bool gCommandFinished = false;
uint64_t gCommandSerial = 0;
std::mutex gCommandLock;
// Never destroyed: the modem thread may still wait on it while the process exits.
std::condition_variable& gCommandDone = *new std::condition_variable;
std::mutex sOneAtATime;

// Set by the host before the thread starts.
HostCellularClockHandler gClockHandler = nullptr;
HostCellularPowerSwitch gPowerSwitch = nullptr;
std::atomic<bool> gPoweredOff{false};
std::atomic<long> gTimeScale{1};
std::atomic<bool (*)()> gClockHold{nullptr};

// The held clock, under gClockLock (taken inside gLock, never around it): the service's time and the
// steady clock's at the last reading, in microseconds, and since when the present hold has lasted (-1:
// none). Only used while a hold hook is set.
constexpr int64_t kCellLongestHold = 10000000;
std::mutex gClockLock;
int64_t gClockReal = -1;
int64_t gClockTime = 0;
int64_t gClockHeldSince = -1;

// The modem thread's own.
char gIn[kCellInSize];
size_t gInCount = 0;
int64_t gRingAt = 0;
long gPending[kCellPendingSize];
int gPendingCount = 0;
bool gClockWanted = false;
HostCellRequest gCurrent;
char gWorkReply[kCellReplySize];
char gWorkBody[kCellBodySize];
char gWorkDecoded[kHostCellTextSize];
char gWorkFolded[kHostCellGSM7Size];
char gWorkHex[kCellHexSize];

int64_t CellNow() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  bool (*const holding)() = gClockHold.load();
  if (holding == nullptr)
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count() * gTimeScale.load();
  // Held: the time since the last reading counts only when the hook does not hold the clock now.
  const int64_t real = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
  std::lock_guard<std::mutex> hold(gClockLock);
  const bool held = holding();
  if (!held)
    gClockHeldSince = -1;
  else if (gClockHeldSince < 0)
    gClockHeldSince = real;
  const bool stands = held && real - gClockHeldSince < kCellLongestHold;
  if (gClockReal < 0)
    gClockTime = real * gTimeScale.load();
  else if (!stands)
    gClockTime += (real - gClockReal) * gTimeScale.load();
  gClockReal = real;
  return gClockTime / 1000;
}

void CellSleep(int64_t milliseconds) {
  if (milliseconds <= 0) return;
  std::this_thread::sleep_for(std::chrono::microseconds(milliseconds * 1000 / gTimeScale.load()));
}

// Copies up to size - 1 bytes and the NUL.
void CellCopy(char* to, size_t size, const char* from) {
  if (size == 0) return;
  const size_t length = from == nullptr ? 0 : strnlen(from, size - 1);
  std::memcpy(to, from == nullptr ? "" : from, length);
  to[length] = '\0';
}

// As CellCopy, but a UTF-8 character cut at the end is left out whole.
void CellCopyText(char* to, size_t size, const char* from) {
  if (size == 0) return;
  const size_t whole = from == nullptr ? 0 : std::strlen(from);
  size_t length = std::min(whole, size - 1);
  if (length < whole) {
    while (length > 0 && (static_cast<unsigned char>(from[length]) & 0xC0) == 0x80)
      --length;
  }
  if (length > 0) std::memcpy(to, from, length);
  to[length] = '\0';
}

bool CellStartsWith(const char* line, const char* prefix) {
  return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

bool CellIsError(const char* line) {
  return CellStartsWith(line, "ERROR") || CellStartsWith(line, "+CME ERROR") ||
         CellStartsWith(line, "+CMS ERROR");
}

void CellLog(const char* format, const char* argument = nullptr) {
  std::fprintf(stderr, "[cell] ");
  std::fprintf(stderr, format, argument);
  std::fflush(stderr);
}

long CellLinkRead(char* buffer, size_t capacity, int64_t wait) {
  return gLink->read(gLink->context, buffer, capacity, static_cast<long>(wait));
}

void CellWrite(const char* text) {
  gLink->write(gLink->context, text, std::strlen(text));
}

// One read into the free part of gIn, waiting up to `wait`; a link error sleeps that long instead.
// Whether it brought bytes.
bool CellFill(int64_t wait) {
  if (gInCount >= kCellInSize) return false;
  const long got = CellLinkRead(gIn + gInCount, kCellInSize - gInCount, wait);
  if (got < 0) {
    CellSleep(wait > 0 ? wait : 1);
    return false;
  }
  gInCount += std::min(static_cast<size_t>(got), kCellInSize - gInCount);
  return got > 0;
}

void CellConsume(size_t count) {
  std::memmove(gIn, gIn + count, gInCount - count);
  gInCount -= count;
}

// The next complete line of gIn into line (kCellLineSize bytes): its length, or -1 when gIn holds none.
// Line ends in front are dropped; a line is cut at 255 characters; a full buffer without a line end
// gives its first 255 bytes and is emptied.
long CellTakeLine(char* line) {
  size_t start = 0;
  while (start < gInCount && (gIn[start] == '\r' || gIn[start] == '\n'))
    ++start;
  CellConsume(start);
  for (size_t i = 0; i < gInCount; ++i) {
    if (gIn[i] != '\r' && gIn[i] != '\n') continue;
    const size_t length = std::min(i, kCellLineSize - 1);
    std::memcpy(line, gIn, length);
    line[length] = '\0';
    CellConsume(i);
    return static_cast<long>(length);
  }
  if (gInCount == kCellInSize) {
    std::memcpy(line, gIn, kCellLineSize - 1);
    line[kCellLineSize - 1] = '\0';
    gInCount = 0;
    return static_cast<long>(kCellLineSize - 1);
  }
  return -1;
}

long CellReadLine(char* line, int64_t wait) {
  const int64_t deadline = CellNow() + wait;
  for (;;) {
    const long length = CellTakeLine(line);
    if (length >= 0) return length;
    const int64_t left = deadline - CellNow();
    if (left <= 0) return -1;
    CellFill(std::min(left, kCellLoopRead));
  }
}

bool CellIsURC(const char* line) {
  static const char* const kCodes[] = {
      "RING",      "+CLIP:",   "+CMTI:", "NO CARRIER", "VOICE CALL:", "BUSY",
      "NO ANSWER", "*PSUTTZ:", "+CTZV:", "+CTZE:",     "DST:",        "MISSED_CALL:"};
  for (const char* code : kCodes)
    if (CellStartsWith(line, code)) return true;
  return false;
}

// --- Events and the call, under gLock ---

void CellPushEventLocked(HostCellEventKind kind, const char* number) {
  for (int reader = 0; reader < kCellReaders; ++reader) {
    if (gEventCount[reader] == kCellEventQueue) {
      gEventHead[reader] = (gEventHead[reader] + 1) % kCellEventQueue;
      --gEventCount[reader];
    }
    HostCellEvent& event = gEvents[reader][(gEventHead[reader] + gEventCount[reader]) % kCellEventQueue];
    event.kind = kind;
    CellCopy(event.number, sizeof event.number, number);
    ++gEventCount[reader];
  }
}

bool CellHasText(const char* text) {
  return text != nullptr && text[0] != '\0';
}

void CellRingHeard(const char* number) {
  std::lock_guard<std::mutex> hold(gLock);
  if (gStatus.callState == kCellCallIdle || gStatus.callState == kCellCallIncoming) {
    gStatus.callState = kCellCallIncoming;
    ++gCallChanges;
    if (CellHasText(number)) CellCopy(gStatus.number, sizeof gStatus.number, number);
    gCallConnected = 0;
  }
  CellPushEventLocked(kCellEventRing, CellHasText(number) ? number : gStatus.number);
}

void CellSetCall(HostCellCallState state, const char* number, HostCellEventKind kind) {
  std::lock_guard<std::mutex> hold(gLock);
  const HostCellCallState old = gStatus.callState;
  gStatus.callState = state;
  ++gCallChanges;
  if (CellHasText(number)) CellCopy(gStatus.number, sizeof gStatus.number, number);
  if (state == kCellCallActive) {
    if (gCallConnected == 0) gCallConnected = CellNow();
    if (old != kCellCallActive) CellPushEventLocked(kCellEventConnected, gStatus.number);
    return;
  }
  gCallConnected = 0;
  if (state == kCellCallIdle) {
    if (old != kCellCallIdle) CellPushEventLocked(kind, gStatus.number);
    gStatus.number[0] = '\0';
  }
}

// The call is up or being set up again (dialling, the call list): no event.
void CellSetCallQuietly(HostCellCallState state, const char* number) {
  std::lock_guard<std::mutex> hold(gLock);
  gStatus.callState = state;
  ++gCallChanges;
  if (CellHasText(number)) CellCopy(gStatus.number, sizeof gStatus.number, number);
  gCallConnected = 0;
}

void CellEndCall(HostCellEventKind kind = kCellEventEnded) {
  CellSetCall(kCellCallIdle, nullptr, kind);
}

HostCellCallState CellCallState() {
  std::lock_guard<std::mutex> hold(gLock);
  return gStatus.callState;
}

int32_t CellModuleState() {
  std::lock_guard<std::mutex> hold(gLock);
  return gStatus.state;
}

void CellSetModuleState(int32_t state) {
  std::lock_guard<std::mutex> hold(gLock);
  gStatus.state = state;
}

// The first quoted field of a line (empty without a double quote), up to size - 1 characters.
void CellFirstQuoted(const char* line, char* out, size_t size) {
  out[0] = '\0';
  const char* open = std::strchr(line, '"');
  if (open == nullptr) return;
  ++open;
  const char* close = std::strchr(open, '"');
  const size_t length =
      std::min(close == nullptr ? std::strlen(open) : static_cast<size_t>(close - open), size - 1);
  std::memcpy(out, open, length);
  out[length] = '\0';
}

void CellAnnounceRing(const char* number) {
  gRingAt = 0;
  CellRingHeard(number);
}

void CellHandleURC(const char* line) {
  if (CellStartsWith(line, "RING")) {
    if (gRingAt != 0) CellAnnounceRing(nullptr);
    gRingAt = CellNow();
    std::lock_guard<std::mutex> hold(gLock);
    if (gStatus.callState == kCellCallIdle) {
      gStatus.callState = kCellCallIncoming;
      ++gCallChanges;
      gCallConnected = 0;
    }
  } else if (CellStartsWith(line, "+CLIP:")) {
    char number[kHostCellNumberSize];
    CellFirstQuoted(line, number, sizeof number);
    CellAnnounceRing(number);
  } else if (CellStartsWith(line, "VOICE CALL: BEGIN")) {
    CellSetCall(kCellCallActive, nullptr, kCellEventConnected);
  } else if (CellStartsWith(line, "VOICE CALL: END") || CellStartsWith(line, "NO CARRIER")) {
    CellEndCall();
  } else if (CellStartsWith(line, "BUSY")) {
    CellEndCall(kCellEventBusy);
  } else if (CellStartsWith(line, "NO ANSWER")) {
    CellEndCall(kCellEventNoAnswer);
  } else if (CellStartsWith(line, "*PSUTTZ:") || CellStartsWith(line, "+CTZV:") ||
             CellStartsWith(line, "+CTZE:") || CellStartsWith(line, "DST:")) {
    gClockWanted = false;
  } else if (CellStartsWith(line, "+CMTI:")) {
    const char* comma = std::strrchr(line, ',');
    if (comma == nullptr) return;
    const long index = std::strtol(comma + 1, nullptr, 10);
    for (int i = 0; i < gPendingCount; ++i)
      if (gPending[i] == index) return;
    if (gPendingCount < kCellPendingSize) gPending[gPendingCount++] = index;
  }
}

// Takes what the module sent on its own: one read waiting up to `wait` ms, then reads without waiting
// until nothing more comes; every complete line goes to CellHandleURC, a partial line stays.
void CellHandleUnsolicited(int64_t wait) {
  if (wait > 0) CellFill(wait);
  while (gInCount < kCellInSize) {
    const long got = CellLinkRead(gIn + gInCount, kCellInSize - gInCount, 0);
    if (got == 0) break;
    if (got < 0) {
      CellSleep(1);
      break;
    }
    gInCount += std::min(static_cast<size_t>(got), kCellInSize - gInCount);
  }
  char line[kCellLineSize];
  while (CellTakeLine(line) >= 0)
    CellHandleURC(line);
}

// Runs one command: true when it ends with "OK", false on an error line, at the time-out or at once
// while the module is switched off. The first response line goes to firstLine; every response line,
// each ended by a line feed, to allLines while it fits.
bool CellExec(const char* command, char* firstLine, size_t firstLineSize, int64_t timeout,
              char* allLines = nullptr, size_t allLinesSize = 0) {
  if (firstLine != nullptr && firstLineSize > 0) firstLine[0] = '\0';
  if (allLines != nullptr && allLinesSize > 0) allLines[0] = '\0';
  if (gPoweredOff.load()) return false;
  CellHandleUnsolicited(0);
  CellWrite(command);
  CellWrite("\r\n");
  const int64_t deadline = CellNow() + timeout;
  bool first = true;
  size_t allLength = 0;
  char line[kCellLineSize];
  for (;;) {
    const int64_t left = deadline - CellNow();
    if (left <= 0) return false;
    const long length = CellReadLine(line, std::min(left, kCellLineRead));
    if (length < 0) continue;
    if (std::strcmp(line, "OK") == 0) return true;
    if (CellIsError(line)) return false;
    if (std::strcmp(line, command) == 0) continue;
    if (CellIsURC(line)) {
      CellHandleURC(line);
      continue;
    }
    if (first && firstLine != nullptr && firstLineSize > 0) CellCopy(firstLine, firstLineSize, line);
    first = false;
    if (allLines != nullptr && allLength + static_cast<size_t>(length) + 2 <= allLinesSize) {
      std::memcpy(allLines + allLength, line, static_cast<size_t>(length));
      allLength += static_cast<size_t>(length);
      allLines[allLength++] = '\n';
      allLines[allLength] = '\0';
    }
  }
}

bool CellExec(const char* command, int64_t timeout) {
  return CellExec(command, nullptr, 0, timeout);
}

// --- Status ---

bool CellRefreshStatus() {
  char line[kCellLineSize];
  int32_t state = kCellStateNoSIM;
  bool ready = false;
  if (CellExec("AT+CPIN?", line, sizeof line, kCellQueryWait)) {
    ready = std::strstr(line, "READY") != nullptr;
    state = ready ? kCellStateSearching : kCellStateLocked;
  } else if (line[0] == '\0' && !CellExec("AT", kCellProbeWait)) {
    return false;
  }
  int64_t rssi = 0;
  int quality = 0;
  int errorRate = 0;
  if (CellExec("AT+CSQ", line, sizeof line, kCellQueryWait) &&
      std::sscanf(line, "+CSQ: %d,%d", &quality, &errorRate) == 2 && quality < 32) {
    rssi = 2 * static_cast<int64_t>(quality) - 113;
  }
  if (ready) {
    int mode = 0;
    int registration = 0;
    if (CellExec("AT+CREG?", line, sizeof line, kCellQueryWait) &&
        std::sscanf(line, "+CREG: %d,%d", &mode, &registration) == 2) {
      state = registration == 1   ? kCellStateHome
              : registration == 5 ? kCellStateRoaming
                                  : kCellStateSearching;
    }
  }
  char operatorName[kCellOperatorChars + 1] = {};
  if ((state == kCellStateHome || state == kCellStateRoaming) &&
      CellExec("AT+COPS?", line, sizeof line, kCellOperatorWait)) {
    CellFirstQuoted(line, operatorName, sizeof operatorName);
  }
  std::lock_guard<std::mutex> hold(gLock);
  gStatus.state = state;
  gStatus.rssi = rssi;
  CellCopy(gStatus.operatorName, sizeof gStatus.operatorName, operatorName);
  return true;
}

// --- Texts ---

void CellDeliver(const char* number, const char* text, int64_t time) {
  std::lock_guard<std::mutex> hold(gLock);
  for (int reader = 0; reader < kCellReaders; ++reader) {
    if (gTextCount[reader] == kCellTextQueue) {
      gTextHead[reader] = (gTextHead[reader] + 1) % kCellTextQueue;
      --gTextCount[reader];
      if (reader == kCellReaderTransport)
        CellLog("the received messages' queue is full: the oldest dropped\n");
    }
    HostCellText& entry = gTexts[reader][(gTextHead[reader] + gTextCount[reader]) % kCellTextQueue];
    CellCopy(entry.number, sizeof entry.number, number);
    CellCopyText(entry.text, sizeof entry.text, text);
    entry.time = time;
    ++gTextCount[reader];
  }
}

void CellDeleteMessage(long index) {
  char command[32];
  std::snprintf(command, sizeof command, "AT+CMGD=%ld", index);
  CellExec(command, kCellQueryWait);
}

// Reads the stored message at index, delivers it to both readers and deletes it. A message whose read
// ends with an error line stays in the module's storage.
void CellFetchText(long index) {
  char number[kHostCellNumberSize] = {};
  char stamp[kCellStampSize] = {};
  int dcs = kHostCellNoCodingScheme;
  gWorkBody[0] = '\0';
  size_t bodyLength = 0;
  char command[32];
  std::snprintf(command, sizeof command, "AT+CMGR=%ld", index);
  CellHandleUnsolicited(0);
  CellWrite(command);
  CellWrite("\r\n");
  bool header = false;
  bool firstBodyLine = false;
  char line[kCellLineSize];
  const int64_t deadline = CellNow() + kCellFetchTime;
  for (;;) {
    const int64_t left = deadline - CellNow();
    if (left <= 0) break;
    const long length = CellReadLine(line, std::min(left, kCellLineRead));
    if (length < 0 || std::strcmp(line, command) == 0) continue;
    if (CellStartsWith(line, "+CMGR:")) {
      HostCellularParseCMGR(line, number, sizeof number, stamp, sizeof stamp, &dcs);
      header = true;
      firstBodyLine = true;
      continue;
    }
    if (firstBodyLine) {
      CellCopy(gWorkBody, sizeof gWorkBody, line);
      bodyLength = std::strlen(gWorkBody);
      firstBodyLine = false;
      continue;
    }
    if (std::strcmp(line, "OK") == 0) break;
    if (CellIsError(line)) return;
    // A further line of the body after a line feed, as much of it as fits: the body never holds more
    // than 703 characters.
    if (header && bodyLength + 2 < kCellBodySize) {
      gWorkBody[bodyLength++] = '\n';
      const size_t room = kCellBodySize - 1 - bodyLength;
      const size_t taken = std::min(static_cast<size_t>(length), room);
      std::memcpy(gWorkBody + bodyLength, line, taken);
      bodyLength += taken;
      gWorkBody[bodyLength] = '\0';
    }
  }
  if (!header || number[0] == '\0') {
    CellDeleteMessage(index);
    return;
  }
  const bool ucs2 =
      dcs == kHostCellNoCodingScheme ? HostCellularBodyLooksUCS2(gWorkBody) : HostCellularCodingIsUCS2(dcs);
  const char* text = gWorkBody;
  if (ucs2 && HostCellularUCS2ToUTF8(gWorkBody, gWorkDecoded, sizeof gWorkDecoded)) text = gWorkDecoded;
  int64_t time = 0;
  int offset = 0;
  bool hasZone = false;
  if (!HostCellularParseStamp(stamp, &time, &offset, &hasZone)) time = 0;
  CellDeliver(number, text, time);
  CellDeleteMessage(index);
}

// Waits for the module's ">" prompt: bytes before it are consumed (those other than line ends kept in
// said), bytes after it stay in gIn.
bool CellWaitForPrompt(char* said, size_t saidSize) {
  size_t saidLength = 0;
  said[0] = '\0';
  const int64_t deadline = CellNow() + kCellPromptTime;
  for (;;) {
    size_t scanned = 0;
    bool prompt = false;
    while (scanned < gInCount) {
      const char c = gIn[scanned++];
      if (c == '>') {
        prompt = true;
        break;
      }
      if (c == '\r' || c == '\n') continue;
      if (saidLength + 1 < saidSize) {
        said[saidLength++] = c;
        said[saidLength] = '\0';
      }
    }
    CellConsume(scanned);
    if (prompt) return true;
    const int64_t left = deadline - CellNow();
    if (left <= 0) return false;
    CellFill(std::min(left, kCellLoopRead));
  }
}

bool CellSendTextAs(const char* number, const char* text, bool asUCS2) {
  char hexNumber[kCellHexNumberSize];
  if (asUCS2) {
    if (!HostCellularUTF8ToUCS2(text, gWorkHex, sizeof gWorkHex) ||
        !HostCellularUTF8ToUCS2(number, hexNumber, sizeof hexNumber))
      return false;
    if (!CellExec("AT+CSCS=\"UCS2\"", kCellShortWait)) return false;
    if (!CellExec("AT+CSMP=17,167,0,8", kCellShortWait)) {
      CellExec("AT+CSCS=\"GSM\"", kCellShortWait);
      return false;
    }
  }
  bool sent = false;
  CellExec("AT+CMGF=1", kCellShortWait);
  CellHandleUnsolicited(0);
  char command[kCellHexNumberSize + 16];
  std::snprintf(command, sizeof command, "AT+CMGS=\"%s\"\r", asUCS2 ? hexNumber : number);
  CellWrite(command);
  char said[kCellLineSize];
  if (!CellWaitForPrompt(said, sizeof said)) {
    CellLog("no prompt to send to; the module said: %s\n", said[0] != '\0' ? said : "nothing");
    const char cancel[] = {kCellEscape, '\0'};
    CellWrite(cancel);
  } else {
    CellWrite(asUCS2 ? gWorkHex : text);
    const char end[] = {kCellCtrlZ, '\0'};
    CellWrite(end);
    char line[kCellLineSize];
    const int64_t deadline = CellNow() + kCellSentTime;
    for (;;) {
      const int64_t left = deadline - CellNow();
      if (left <= 0) break;
      if (CellReadLine(line, std::min(left, kCellSentRead)) < 0 || CellStartsWith(line, "+CMGS:")) continue;
      if (std::strcmp(line, "OK") == 0) {
        sent = true;
        break;
      }
      if (CellIsError(line)) {
        CellLog("sending refused: %s\n", line);
        break;
      }
      CellHandleURC(line);
    }
  }
  if (asUCS2) {
    CellExec("AT+CSCS=\"GSM\"", kCellShortWait);
    CellExec("AT+CSMP=17,167,0,0", kCellShortWait);
  }
  return sent;
}

bool CellSendText(const char* number, const char* text) {
  bool wide = false;
  for (const char* c = text; *c != '\0'; ++c)
    if (static_cast<unsigned char>(*c) >= 0x80) wide = true;
  if (!wide) return CellSendTextAs(number, text, false);
  if (CellSendTextAs(number, text, true)) return true;
  HostCellularFoldToGSM7(text, gWorkFolded);
  CellLog("UCS2 refused; sent as GSM-7 instead\n");
  return CellSendTextAs(number, gWorkFolded, false);
}

// --- Requests ---

void CellCarryOut(const HostCellRequest& request) {
  switch (request.kind) {
    case kCellRequestDial: {
      char command[kHostCellNumberSize + 8];
      std::snprintf(command, sizeof command, "ATD%s;", request.number);
      CellLog("dialling: %s\n", command);
      CellSetCallQuietly(kCellCallDialing, request.number);
      if (!CellExec(command, kCellCallWait)) CellEndCall();
      break;
    }
    case kCellRequestAnswer:
      if (CellExec("ATA", kCellCallWait))
        CellSetCall(kCellCallActive, nullptr, kCellEventConnected);
      else
        CellEndCall();
      break;
    case kCellRequestHangUp:
      CellExec("AT+CHUP", kCellHangUpWait);
      CellEndCall();
      break;
    case kCellRequestSendText: {
      const bool sent = CellSendText(request.number, request.text);
      std::lock_guard<std::mutex> hold(gLock);
      HostCellSendSlot& slot = gSends[request.value % kCellSendSlots];
      slot.id = request.value;
      slot.state = sent ? kCellSendSent : kCellSendFailed;
      break;
    }
    case kCellRequestSendDigits:
      for (const char* c = request.number; *c != '\0'; ++c) {
        if (!((*c >= '0' && *c <= '9') || *c == '#' || *c == '*' || (*c >= 'A' && *c <= 'D'))) continue;
        char command[16];
        std::snprintf(command, sizeof command, "AT+VTS=%c", *c);
        CellExec(command, kCellQueryWait);
      }
      break;
    case kCellRequestSetSpeaker:
      CellExec(request.value != 0 ? "AT+CSDVC=3" : "AT+CSDVC=1", kCellShortWait);
      break;
    default:
      break;
  }
}

bool CellTakeRequest() {
  std::lock_guard<std::mutex> hold(gLock);
  if (gRequestCount == 0) return false;
  gCurrent = gRequests[gRequestHead];
  gRequestHead = (gRequestHead + 1) % kCellRequestRing;
  --gRequestCount;
  return true;
}

// Queues a request under gLock when the service has started and the ring has room.
bool CellQueue(int32_t kind, int64_t value, const char* number, const char* text) {
  std::lock_guard<std::mutex> hold(gLock);
  if (!gStarted || gRequestCount == kCellRequestRing) return false;
  HostCellRequest& request = gRequests[(gRequestHead + gRequestCount) % kCellRequestRing];
  request = HostCellRequest();
  request.kind = kind;
  request.value = value;
  CellCopy(request.number, sizeof request.number, number);
  CellCopyText(request.text, sizeof request.text, text);
  ++gRequestCount;
  return true;
}

void CellPassThrough() {
  uint64_t serial = 0;
  int64_t timeout = 0;
  char command[kCellCommandSize];
  {
    std::lock_guard<std::mutex> hold(gCommandLock);
    if (!gCommandWanted) return;
    gCommandWanted = false;
    serial = gCommandSerial;
    timeout = gCommandTimeout;
    CellCopy(command, sizeof command, gCommand);
  }
  const bool ok = CellExec(command, nullptr, 0, timeout, gWorkReply, sizeof gWorkReply);
  {
    std::lock_guard<std::mutex> hold(gCommandLock);
    if (serial != gCommandSerial) return;
    CellCopy(gCommandReply, sizeof gCommandReply, gWorkReply);
    gCommandOK = ok;
    gCommandFinished = true;
  }
  gCommandDone.notify_all();
}

// --- Start-up and the loop ---

void CellProbe() {
  while (!CellExec("AT", kCellProbeWait)) {
    CellHandleUnsolicited(0);
    CellSleep(kCellProbeWait);
  }
}

void CellConfigure() {
  static const char* const kSettings[] = {"ATE0", "AT+CMEE=1", "AT+CLIP=1", "AT+CMGF=1", "AT+CSCS=\"GSM\""};
  static const char* const kReporting[] = {"AT+CNMI=2,1,0,0,0", "AT+CSDH=1", "AT+CSMP=17,167,0,0",
                                           "AT+CTZU=1",         "AT+CTZR=1", "AT+COPS=3,0"};
  for (const char* command : kSettings)
    CellExec(command, kCellShortWait);
  CellExec("AT+CPMS=\"SM\",\"SM\",\"SM\"", kCellStorageWait);
  for (const char* command : kReporting)
    CellExec(command, kCellShortWait);
}

// Lists the stored messages and reads each of them (up to 16).
void CellReadStoredMessages() {
  long listed[kCellListedSize];
  int listedCount = 0;
  CellWrite("AT+CMGL=\"ALL\"\r\n");
  char line[kCellLineSize];
  const int64_t deadline = CellNow() + kCellListTime;
  for (;;) {
    const int64_t left = deadline - CellNow();
    if (left <= 0) break;
    if (CellReadLine(line, std::min(left, kCellListRead)) < 0) continue;
    if (std::strcmp(line, "OK") == 0) break;
    if (CellIsError(line)) return;
    if (CellStartsWith(line, "+CMGL:")) {
      if (listedCount < kCellListedSize) listed[listedCount++] = std::strtol(line + 6, nullptr, 10);
    } else if (CellIsURC(line)) {
      CellHandleURC(line);
    }
  }
  for (int i = 0; i < listedCount; ++i)
    CellFetchText(listed[i]);
}

void CellReadNetworkTime() {
  char line[kCellLineSize];
  if (!CellExec("AT+CCLK?", line, sizeof line, kCellQueryWait)) return;
  const char* close = std::strrchr(line, '"');
  if (close == nullptr) return;
  const char* open = close;
  while (open > line && open[-1] != '"')
    --open;
  if (open == line) return;
  char stamp[kCellStampSize] = {};
  CellCopy(stamp, std::min(kCellStampSize - 1, static_cast<size_t>(close - open) + 1), open);
  int64_t seconds = 0;
  int offset = 0;
  bool hasZone = false;
  if (!HostCellularParseStamp(stamp, &seconds, &offset, &hasZone) || seconds < kCellEarliestClock) return;
  if (gClockHandler != nullptr) gClockHandler(seconds, hasZone ? offset : 0, hasZone);
  gClockWanted = true;
}

uint64_t CellCallChanges() {
  std::lock_guard<std::mutex> hold(gLock);
  return gCallChanges;
}

void CellListCalls() {
  CellHandleUnsolicited(0);
  const uint64_t changes = CellCallChanges();
  CellWrite("AT+CLCC\r\n");
  char line[kCellLineSize];
  bool found = false;
  int status = 0;
  char number[kHostCellNumberSize] = {};
  const int64_t deadline = CellNow() + kCellCallListTime;
  for (;;) {
    const int64_t left = deadline - CellNow();
    if (left <= 0) break;
    if (CellReadLine(line, std::min(left, kCellLineRead)) < 0) continue;
    if (std::strcmp(line, "OK") == 0) break;
    if (CellIsError(line)) return;
    int index = 0;
    int direction = 0;
    if (CellStartsWith(line, "+CLCC:")) {
      if (!found && std::sscanf(line, "+CLCC: %d,%d,%d", &index, &direction, &status) == 3) {
        found = true;
        CellFirstQuoted(line, number, sizeof number);
      }
    } else if (CellIsURC(line)) {
      CellHandleURC(line);
    }
  }
  // A call event that came in among the list's lines (a call connected or ended while the module
  // answered) is newer than the list: the next list reads the state again.
  if (CellCallChanges() != changes) return;
  if (!found)
    CellEndCall();
  else if (status == 4 || status == 5)
    CellSetCallQuietly(kCellCallIncoming, number);
  else if (status == 0)
    CellSetCall(kCellCallActive, number, kCellEventConnected);
  else
    CellSetCallQuietly(kCellCallDialing, number);
}

}  // namespace

extern "C" {

void HostCellularRun(HostCellularLink* link) {
  {
    std::lock_guard<std::mutex> hold(gLock);
    gLink = link;
    gStarted = true;
    gStatus = HostCellStatusInfo();
  }
  bool callsListed = false;
  int64_t lastCallList = 0;
  for (;;) {
    CellProbe();
    CellLog("the module answers; configuring it\n");
    CellSetModuleState(kCellStateStarting);
    CellConfigure();
    gClockWanted = false;
    CellRefreshStatus();
    CellHandleUnsolicited(0);
    CellReadStoredMessages();
    int64_t lastRefresh = CellNow();
    bool clockAsked = false;
    int64_t lastClock = 0;
    for (;;) {
      CellHandleUnsolicited(kCellLoopRead);
      if (gRingAt != 0 && CellNow() - gRingAt > kCellRingAnnounce) CellAnnounceRing(nullptr);
      while (gPendingCount > 0) {
        const long index = gPending[0];
        std::memmove(gPending, gPending + 1, static_cast<size_t>(--gPendingCount) * sizeof gPending[0]);
        CellFetchText(index);
      }
      if (CellTakeRequest()) CellCarryOut(gCurrent);
      CellPassThrough();
      const int32_t state = CellModuleState();
      if (!gClockWanted && (state == kCellStateHome || state == kCellStateRoaming) &&
          (!clockAsked || CellNow() - lastClock > kCellClockEvery)) {
        lastClock = CellNow();
        clockAsked = true;
        CellReadNetworkTime();
      }
      if (CellCallState() != kCellCallIdle &&
          (!callsListed || CellNow() - lastCallList > kCellCallListEvery)) {
        lastCallList = CellNow();
        callsListed = true;
        CellListCalls();
      }
      const int64_t now = CellNow();
      if (now - lastRefresh > kCellRefreshEvery) {
        lastRefresh = now;
        if (!CellRefreshStatus()) {
          CellLog("the module stopped answering\n");
          CellEndCall();
          CellSetModuleState(kCellStateNone);
          gPendingCount = 0;
          break;
        }
      }
    }
  }
}

void HostCellularWillRun() {
  std::lock_guard<std::mutex> hold(gLock);
  gStarted = true;
  gStatus.state = kCellStateNone;
}

void HostCellularSetClockHandler(HostCellularClockHandler handler) {
  gClockHandler = handler;
}

void HostCellularSetPowerSwitch(HostCellularPowerSwitch powerSwitch, bool poweredNow) {
  gPowerSwitch = powerSwitch;
  gPoweredOff.store(!poweredNow);
}

bool HostCellularPowerSwitchable() {
  return gPowerSwitch != nullptr;
}

bool HostCellularPowered() {
  return !gPoweredOff.load();
}

bool HostCellularSetPower(bool on) {
  if (gPowerSwitch == nullptr) return false;
  if (HostCellularPowered() == on) return true;
  if (on) {
    const bool worked = gPowerSwitch(true);
    gPoweredOff.store(!worked);
    return worked;
  }
  if (CellModuleState() >= kCellStateNoSIM) {
    char reply[64];
    HostCellularCommand("AT+CPOF", reply, sizeof reply, kCellPowerOffWait);
  }
  gPoweredOff.store(true);
  return gPowerSwitch(false);
}

bool HostCellularStarted() {
  std::lock_guard<std::mutex> hold(gLock);
  return gStarted;
}

void HostCellularStatus(HostCellStatusInfo* info) {
  if (info == nullptr) return;
  std::lock_guard<std::mutex> hold(gLock);
  *info = gStatus;
  info->seconds = gCallConnected == 0 ? 0 : (CellNow() - gCallConnected) / 1000;
}

int HostCellularDial(const char* number) {
  if (!CellHasText(number)) return 0;
  return CellQueue(kCellRequestDial, 0, number, nullptr) ? 1 : 0;
}

int HostCellularAnswer() {
  return CellQueue(kCellRequestAnswer, 0, nullptr, nullptr) ? 1 : 0;
}

int HostCellularHangUp() {
  return CellQueue(kCellRequestHangUp, 0, nullptr, nullptr) ? 1 : 0;
}

int HostCellularSendDigits(const char* digits) {
  if (!CellHasText(digits)) return 0;
  return CellQueue(kCellRequestSendDigits, 0, digits, nullptr) ? 1 : 0;
}

int HostCellularSetSpeaker(int on) {
  return CellQueue(kCellRequestSetSpeaker, on != 0 ? 1 : 0, nullptr, nullptr) ? 1 : 0;
}

int64_t HostCellularSendText(const char* number, const char* text) {
  if (!CellHasText(number) || !CellHasText(text)) return 0;
  int64_t id = 0;
  {
    std::lock_guard<std::mutex> hold(gLock);
    id = gNextSendId++;
    gSends[id % kCellSendSlots] = HostCellSendSlot{id, kCellSendBusy};
  }
  if (CellQueue(kCellRequestSendText, id, number, text)) return id;
  std::lock_guard<std::mutex> hold(gLock);
  gSends[id % kCellSendSlots].state = kCellSendNone;
  return 0;
}

int32_t HostCellularSendState(int64_t id) {
  if (id < 1) return kCellSendNone;
  std::lock_guard<std::mutex> hold(gLock);
  const HostCellSendSlot& slot = gSends[id % kCellSendSlots];
  return slot.id == id ? slot.state : kCellSendNone;
}

bool HostCellularNextText(HostCellText* text, HostCellReader reader) {
  if (text == nullptr || reader < 0 || reader >= kCellReaders) return false;
  std::lock_guard<std::mutex> hold(gLock);
  if (gTextCount[reader] == 0) return false;
  *text = gTexts[reader][gTextHead[reader]];
  gTextHead[reader] = (gTextHead[reader] + 1) % kCellTextQueue;
  --gTextCount[reader];
  return true;
}

bool HostCellularNextEvent(HostCellEvent* event, HostCellReader reader) {
  if (event == nullptr || reader < 0 || reader >= kCellReaders) return false;
  std::lock_guard<std::mutex> hold(gLock);
  if (gEventCount[reader] == 0) return false;
  *event = gEvents[reader][gEventHead[reader]];
  gEventHead[reader] = (gEventHead[reader] + 1) % kCellEventQueue;
  --gEventCount[reader];
  return true;
}

bool HostCellularCommand(const char* command, char* reply, size_t replySize, long timeout) {
  std::lock_guard<std::mutex> one(sOneAtATime);
  if (reply != nullptr && replySize >= 1) reply[0] = '\0';
  if (!HostCellularStarted()) return false;
  std::unique_lock<std::mutex> hold(gCommandLock);
  CellCopy(gCommand, sizeof gCommand, command);
  gCommandTimeout = timeout;
  gCommandFinished = false;
  gCommandWanted = true;
  const uint64_t serial = ++gCommandSerial;
  const auto wait = std::chrono::microseconds((static_cast<int64_t>(timeout) + kCellCommandGrace) * 1000 /
                                              gTimeScale.load());
  gCommandDone.wait_for(hold, wait, [&] { return gCommandFinished && serial == gCommandSerial; });
  if (!gCommandFinished) {
    gCommandWanted = false;
    return false;
  }
  if (reply != nullptr && replySize >= 1) CellCopy(reply, replySize, gCommandReply);
  return gCommandOK;
}
}

void HostCellularSetTimeScale(long scale) {
  gTimeScale.store(scale < 1 ? 1 : scale);
}

void HostCellularSetClockHold(bool (*holding)()) {
  gClockHold.store(holding);
}
