// The TLS seam's sessions: two byte queues and an error text around whatever engine state the engine
// keeps. Without an engine every engine function fails with "no TLS engine".
#include "host/net/HostTLS.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

// Carries a TLS client session's bytes between a caller that owns the socket and an engine reached
// through a table of functions. Encrypted input enters by HostTLSPutReceived and the engine draws
// it out with HostTLSTakeReceived; its output goes in by HostTLSPutToSend and leaves by
// HostTLSTakeToSend. Handshake, write and read calls pass HasEngine first, then go to the table.
// Nothing here locks, so calls on one session must not overlap.
struct HostTLSSession {
  std::deque<uint8_t> received;
  std::deque<uint8_t> toSend;
  std::string error;
  void* engine = nullptr;
};

const HostTLSEngine* gHostTLSEngine = nullptr;

namespace {

constexpr const char* kNoEngine = "no TLS engine";

// Removes what it copies, in arrival order: with 10 bytes queued and a capacity of 4, it returns 4
// and leaves 6. A null buffer takes nothing, so no bytes are lost.
unsigned long TakeFront(std::deque<uint8_t>& queue, void* buffer, unsigned long capacity) {
  unsigned long n = std::min<unsigned long>(capacity, queue.size());
  if (n == 0 || buffer == nullptr) return 0;
  std::copy_n(queue.begin(), n, static_cast<uint8_t*>(buffer));
  queue.erase(queue.begin(), queue.begin() + static_cast<long>(n));
  return n;
}

void Append(std::deque<uint8_t>& queue, const void* data, unsigned long length) {
  if (data == nullptr) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  queue.insert(queue.end(), bytes, bytes + length);
}

// A null session fails without a text, having nowhere to keep one. Success leaves an earlier error
// text in place.
bool HasEngine(HostTLSSession* session) {
  if (session == nullptr) return false;
  if (gHostTLSEngine == nullptr || session->engine == nullptr) {
    session->error = kNoEngine;
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

bool HostTLSAvailable() {
  return gHostTLSEngine != nullptr;
}

HostTLSSession* HostTLSNew(const char* serverName) {
  if (gHostTLSEngine == nullptr) return nullptr;
  auto* session = new HostTLSSession;
  // The session exists before `open` runs, so the engine can already use its queues and error
  // text.
  session->engine = gHostTLSEngine->open(session, serverName != nullptr ? serverName : "");
  if (session->engine == nullptr) {
    // An error text set by `open` goes with the session; the caller sees only null.
    delete session;
    return nullptr;
  }
  return session;
}

void HostTLSFree(HostTLSSession* session) {
  if (session == nullptr) return;
  // Closing comes before the delete, while the session the engine was given still exists.
  if (session->engine != nullptr && gHostTLSEngine != nullptr) gHostTLSEngine->close(session->engine);
  delete session;
}

int HostTLSHandshake(HostTLSSession* session) {
  if (!HasEngine(session)) return -1;
  return gHostTLSEngine->handshake(session, session->engine);
}

int HostTLSWrite(HostTLSSession* session, const void* data, unsigned long length) {
  if (!HasEngine(session)) return -1;
  return gHostTLSEngine->write(session, session->engine, data, length);
}

long HostTLSRead(HostTLSSession* session, void* buffer, unsigned long capacity) {
  if (!HasEngine(session)) return -1;
  return gHostTLSEngine->read(session, session->engine, buffer, capacity);
}

bool HostTLSSystemTrusts(HostTLSSession* session) {
  if (!HasEngine(session)) return false;
  return gHostTLSEngine->systemTrusts(session, session->engine);
}

void HostTLSFingerprint(HostTLSSession* session, char* out) {
  if (out == nullptr) return;
  // Emptied before the engine check, so a failure still leaves a terminated string.
  out[0] = 0;
  if (!HasEngine(session)) return;
  gHostTLSEngine->fingerprint(session, session->engine, out);
  // Writes index 95 whatever the text's length, so `out` needs all 96 bytes.
  out[kHostTLSFingerprintSize - 1] = 0;
}

void HostTLSPutReceived(HostTLSSession* session, const void* data, unsigned long length) {
  if (session != nullptr) Append(session->received, data, length);
}

unsigned long HostTLSPendingToSend(HostTLSSession* session) {
  return session != nullptr ? session->toSend.size() : 0;
}

unsigned long HostTLSTakeToSend(HostTLSSession* session, void* buffer, unsigned long capacity) {
  return session != nullptr ? TakeFront(session->toSend, buffer, capacity) : 0;
}

// The pointer is into the session's own string: it goes stale when the text changes or the session
// is freed.
const char* HostTLSError(HostTLSSession* session) {
  return session != nullptr ? session->error.c_str() : kNoEngine;
}

}  // extern "C"

// Bytes taken here are gone from the queue, so an engine must itself keep any it cannot use yet.
unsigned long HostTLSTakeReceived(HostTLSSession* session, void* buffer, unsigned long capacity) {
  return session != nullptr ? TakeFront(session->received, buffer, capacity) : 0;
}

void HostTLSPutToSend(HostTLSSession* session, const void* data, unsigned long length) {
  if (session != nullptr) Append(session->toSend, data, length);
}

void HostTLSSetError(HostTLSSession* session, const char* text) {
  // A null text clears the error.
  if (session != nullptr) session->error = text != nullptr ? text : "";
}
