// The connection every IPP exchange runs over: a non-blocking TCP connection from the host socket
// layer, wrapped for ipps and https in a TLS session of the host's TLS seam. It connects, drives the
// handshake and sends and receives without ever blocking; results are the socket layer's codes (0 done,
// 1 would block, 2 peer closed, negative failures). A socket belongs to one task.
#pragma once

#include <cstdint>

#include "host/net/HostTLS.h"
#include "objects/RefHandles.h"
#include "printing/network/IPPClient.h"

class TPrinter;

class THostIPPSocket {
 public:
  THostIPPSocket();
  ~THostIPPSocket();
  THostIPPSocket(const THostIPPSocket&) = delete;
  THostIPPSocket& operator=(const THostIPPSocket&) = delete;

  void Close();
  // Starts a connection: 0 under way, else a failure with its text in `error`.
  int Connect(const HostIPPURI* uri);
  // 0 when data can flow, 1 while connecting or handshaking, else a failure.
  int Connected();
  int Send(const void* data, unsigned long length, unsigned long* sent);
  int Receive(void* buffer, unsigned long capacity, unsigned long* received);
  // Pushes the encrypted bytes waiting in the session and in `out` to the socket.
  int Flush();
  // Flush, then moves everything the socket has into the session.
  int Pump();

  bool IsOpen() const { return slot >= 0; }

  uint8_t tls = 0;
  uint8_t systemTrusted = 0;
  char fingerprint[kHostTLSFingerprintSize] = {};
  char error[160] = {};
  int32_t slot = -1;
  HostTLSSession* session = nullptr;
  unsigned char* out = nullptr;  // encrypted bytes waiting to be sent (the C library's allocator)
  unsigned long outLength = 0;
  unsigned long outSent = 0;
  unsigned long outCapacity = 0;
  uint8_t tcpConnected = 0;
  uint8_t ready = 0;  // TCP connected and, with TLS, the handshake finished
  uint8_t peerClosed = 0;

 private:
  int ReadIntoSession();
  void SetError(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// Encrypted output waiting beyond this makes a send answer would block.
constexpr unsigned long kIPPSocketOutputLimit = 65536;

// Whether a TLS printer's certificate may be used: 0 when the job may go on (pinOut, 96 bytes, gets
// the fingerprint to hand to the comm tool, empty when none); else -44001 (no panel), -44002 (no TLS
// connection) or -44004 (the user refused the certificate).
long HostIPPCheckTrust(const char* uri, const RefVar& printerName, TPrinter* printer, char* pinOut);
// Opens the panel's slip and waits for the user's answer: whether the certificate is trusted.
bool AskTrust(const RefVar& panel, const RefVar& printerName, const char* uri, const char* fingerprint,
              const RefVar& knownFingerprint);
// Writes a log line "[host] IPP: ..." to standard output and flushes it.
void IPPLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
