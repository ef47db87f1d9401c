// The host's cellular modem service: one host thread (the embedding host's, in HostCellularRun) talks
// AT commands to the module over a byte link; every other thread only queues requests, takes copies of
// the status, call events and received texts, and hands over one pass-through command at a time. No
// client call but HostCellularCommand ever waits for the module, and nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

// The module states of HostCellStatusInfo::state.
constexpr int32_t kCellStateNone = 0;
constexpr int32_t kCellStateStarting = 1;
constexpr int32_t kCellStateNoSIM = 2;
constexpr int32_t kCellStateLocked = 3;
constexpr int32_t kCellStateSearching = 4;
constexpr int32_t kCellStateHome = 5;
constexpr int32_t kCellStateRoaming = 6;

enum HostCellCallState : int32_t {
  kCellCallIdle = 0,
  kCellCallIncoming = 1,
  kCellCallDialing = 2,
  kCellCallActive = 3,
};

enum HostCellEventKind : int32_t {
  kCellEventRing = 0,
  kCellEventConnected = 1,
  kCellEventEnded = 2,
  kCellEventBusy = 3,
  kCellEventNoAnswer = 4,
};

// Who takes events and texts: every event and text goes to both readers' queues.
enum HostCellReader : int32_t {
  kCellReaderScripts = 0,
  kCellReaderTransport = 1,  // the cellular comm tool's events; the transport texts
};

// The states of a text sent through HostCellularSendText.
constexpr int32_t kCellSendNone = 0;
constexpr int32_t kCellSendBusy = 1;
constexpr int32_t kCellSendSent = 2;
constexpr int32_t kCellSendFailed = 3;

constexpr size_t kHostCellNumberSize = 32;  // up to 31 characters and the NUL
constexpr size_t kHostCellTextSize = 640;   // up to 639 bytes of UTF-8 and the NUL

struct HostCellStatusInfo {
  int32_t state = kCellStateNone;
  char operatorName[24] = {};  // empty when not registered
  int64_t rssi = 0;            // dBm; 0 when the module gave none
  HostCellCallState callState = kCellCallIdle;
  char number[kHostCellNumberSize] = {};  // the other party of the current or last call
  int64_t seconds = 0;                    // since the call became active, at the snapshot
};

struct HostCellEvent {
  HostCellEventKind kind = kCellEventRing;
  char number[kHostCellNumberSize] = {};
};

struct HostCellText {
  char number[kHostCellNumberSize] = {};  // the sender
  char text[kHostCellTextSize] = {};      // UTF-8
  int64_t time = 0;                       // UTC seconds since 1970; 0 when the stamp did not read
};

// The byte link to the module, filled by the embedding host and kept alive while the thread runs.
struct HostCellularLink {
  void* context = nullptr;
  // Up to capacity bytes, waiting at most timeout milliseconds (0: no wait): the count read, 0 when
  // nothing came, negative on a link error.
  long (*read)(void* context, void* buffer, size_t capacity, long timeout) = nullptr;
  // Writes all the bytes.
  void (*write)(void* context, const void* bytes, size_t count) = nullptr;
};

using HostCellularClockHandler = void (*)(int64_t utcSeconds, long offsetMinutes, bool hasZone);
using HostCellularPowerSwitch = bool (*)(bool on);

extern "C" {
// Entry points of the embedding host.
[[noreturn]] void HostCellularRun(HostCellularLink* link);
void HostCellularWillRun();
void HostCellularSetClockHandler(HostCellularClockHandler handler);
void HostCellularSetPowerSwitch(HostCellularPowerSwitch powerSwitch, bool poweredNow);
bool HostCellularPowerSwitchable();
bool HostCellularPowered();
// Not on the modem thread itself (switching off runs a command through it).
bool HostCellularSetPower(bool on);

// Client functions, callable from any thread.
bool HostCellularStarted();
void HostCellularStatus(HostCellStatusInfo* info);
// Each queues one request: 1 when queued, 0 when the service has not started, the queue of 6 is full
// or the number or digits are empty.
int HostCellularDial(const char* number);
int HostCellularAnswer();
int HostCellularHangUp();
int HostCellularSendDigits(const char* digits);
int HostCellularSetSpeaker(int on);
// The send id of the queued text (from 1 on; its slot is id modulo 8), or 0 when nothing was queued.
int64_t HostCellularSendText(const char* number, const char* text);
// The state of the id's send slot while the slot still holds that id, else kCellSendNone.
int32_t HostCellularSendState(int64_t id);
// Take the reader's oldest text or event: false when there is none or the reader is not one of the two.
bool HostCellularNextText(HostCellText* text, HostCellReader reader);
bool HostCellularNextEvent(HostCellEvent* event, HostCellReader reader);
// Runs one command on the modem thread: whether it ended with "OK". The reply holds the response lines
// each ended by a line feed, without the echo, the codes the service handles itself and the final line.
// Not on the modem thread itself.
bool HostCellularCommand(const char* command, char* reply, size_t replySize, long timeout);
}

// For tests: the service's clock runs `scale` times as fast as the steady clock (its milliseconds are
// the steady clock's times scale, its own sleeps and waits last 1/scale as long). A test link divides
// its read time-outs by the same scale. 1 unless set; set before the thread starts.
void HostCellularSetTimeScale(long scale);

// For tests, off unless set: while `holding` answers true the service's clock stands still, so that a
// test's scripted module that a loaded host runs late is not taken for a module that did not answer in
// time. Asked at each reading of the clock, on the modem thread and on clients' threads, at times under
// the service's locks: it must not call the service. A hold longer than 10 seconds of the steady clock
// no longer stands the clock, so a stuck hook never stops the service for good. Null (the default): the
// clock is the steady clock's, times the scale. Set before the thread starts.
void HostCellularSetClockHold(bool (*holding)());
