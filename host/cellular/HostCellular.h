// The host's cellular service as the cellular comm tool calls it. The service itself (its modem thread,
// request queue and call events) is not part of this build yet: it has not started, every request is
// refused and no event waits.
#pragma once

// Call event kinds.
constexpr int kCellEventRing = 0;
constexpr int kCellEventConnected = 1;
constexpr int kCellEventEnded = 2;
constexpr int kCellEventBusy = 3;
constexpr int kCellEventNoAnswer = 4;

struct HostCellularEvent {
  int kind = 0;
};

struct HostCellularInfo {
  char number[64] = {};  // the phone number of the current call, zero-terminated
};

extern "C" {
bool HostCellularStarted();
// Each queues one request: 1 when queued, 0 when the service does not run, its queue is full, or the
// text is empty.
int HostCellularDial(const char* number);
int HostCellularAnswer();
int HostCellularHangUp();
int HostCellularSendDigits(const char* digits);
int HostCellularSetSpeaker(int on);
// Takes the oldest call event waiting for the reader (the cellular tool is reader 1).
bool HostCellularNextEvent(HostCellularEvent* event, int reader);
void HostCellularStatus(HostCellularInfo* info);
}
