// The TLS seam: the interface through which the IPP client runs TLS client sessions over a socket it
// drives itself. The caller moves encrypted bytes between the socket and a session's two byte queues
// (received, to send); a TLS engine behind the seam turns them into a handshake, plaintext and
// certificate facts. The engine's functions go through one table that an engine may fill
// (`gHostTLSEngine`); this system links none, so `HostTLSAvailable` answers false, no session is made,
// and the engine's functions answer as a failed engine would. The queues and the error text are the
// seam's own and work on any session.
#pragma once

#include <cstdint>

struct HostTLSSession;

// What a TLS engine supplies. Each function gets the session and its engine state (`engine`, made by
// `open` and freed by `close`).
struct HostTLSEngine {
  void* (*open)(HostTLSSession* session, const char* serverName);
  void (*close)(void* engine);
  int (*handshake)(HostTLSSession* session, void* engine);
  int (*write)(HostTLSSession* session, void* engine, const void* data, unsigned long length);
  long (*read)(HostTLSSession* session, void* engine, void* buffer, unsigned long capacity);
  bool (*systemTrusts)(HostTLSSession* session, void* engine);
  void (*fingerprint)(HostTLSSession* session, void* engine, char* out);
};

// Null: no engine (this system).
extern const HostTLSEngine* gHostTLSEngine;

constexpr unsigned long kHostTLSFingerprintSize = 96;

extern "C" {
bool HostTLSAvailable();
// A client session for the server's host name, or null when none can be made.
HostTLSSession* HostTLSNew(const char* serverName);
void HostTLSFree(HostTLSSession* session);
// 1 finished, 0 in progress (more received bytes needed), negative failed.
int HostTLSHandshake(HostTLSSession* session);
// Encrypts all of data into the queue to send: 0, or non-zero on failure (see HostTLSError).
int HostTLSWrite(HostTLSSession* session, const void* data, unsigned long length);
// Decrypts what the received bytes allow: the count, 0 when nothing yet, negative at the end or on failure.
long HostTLSRead(HostTLSSession* session, void* buffer, unsigned long capacity);
bool HostTLSSystemTrusts(HostTLSSession* session);
// The peer certificate's fingerprint as text, NUL-terminated, into 96 bytes (empty without one).
void HostTLSFingerprint(HostTLSSession* session, char* out);

void HostTLSPutReceived(HostTLSSession* session, const void* data, unsigned long length);
unsigned long HostTLSPendingToSend(HostTLSSession* session);
unsigned long HostTLSTakeToSend(HostTLSSession* session, void* buffer, unsigned long capacity);
const char* HostTLSError(HostTLSSession* session);
}

// For an engine: the bytes received and not yet consumed, taking them off the front, and adding to the
// queue to send; and setting the error text.
unsigned long HostTLSTakeReceived(HostTLSSession* session, void* buffer, unsigned long capacity);
void HostTLSPutToSend(HostTLSSession* session, const void* data, unsigned long length);
void HostTLSSetError(HostTLSSession* session, const char* text);
