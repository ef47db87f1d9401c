// The IPP socket: TCP through the host socket layer and, for TLS, a session of the TLS seam whose
// encrypted output is gathered in one block (`out`) and sent in as few socket sends as the socket
// takes. Nothing here blocks: every step that cannot go on answers 1 and is polled again.
#include "printing/network/IPPSocket.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/net/HostSockets.h"

namespace {

// The pieces in which the session's output is taken and socket data read.
constexpr unsigned long kTLSOutputPiece = 8192;
constexpr unsigned long kSocketReadPiece = 4096;
// Handshake steps a call of Connected makes before answering 1.
constexpr int kHandshakeStepsPerCall = 8;

}  // namespace

// Adds no line break of its own, so the caller's format must end with one. The flush pushes each
// message out at once instead of leaving it in stdout's buffer.
void IPPLog(const char* format, ...) {
  std::fputs("[host] IPP: ", stdout);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stdout, format, arguments);
  va_end(arguments);
  std::fflush(stdout);
}

THostIPPSocket::THostIPPSocket() = default;

// Close keeps the output block for the next connection, so only the destructor frees it.
THostIPPSocket::~THostIPPSocket() {
  Close();
  std::free(out);
}

// Keeps only the latest message, cut to the size of `error`; the text stays until the next
// SetError or Connect.
void THostIPPSocket::SetError(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(error, sizeof error, format, arguments);
  va_end(arguments);
}

// Can be called repeatedly, since slot -1 marks that no socket is held. `error`, `peerClosed` and
// the fingerprint survive, so they can still be read afterwards; Connect clears them.
void THostIPPSocket::Close() {
  if (slot >= 0) HostSocketClose(static_cast<uint32_t>(slot));
  slot = -1;
  HostTLSFree(session);
  session = nullptr;
  tcpConnected = 0;
  ready = 0;
  // Unsent bytes were encrypted for the session just freed and must not reach the next connection.
  outLength = 0;
  outSent = 0;
}

// A 0 means only that the connection was started: Connected must then be polled until it answers 0
// before TLS data can pass.
int THostIPPSocket::Connect(const HostIPPURI* uri) {
  Close();
  tls = uri->tls;
  peerClosed = 0;
  systemTrusted = 0;
  fingerprint[0] = 0;
  error[0] = 0;
  // Checked before any lookup, so a TLS address never falls back to plain TCP.
  if (tls && !HostTLSAvailable()) {
    SetError("this host has no TLS for %s", uri->host);
    return kHostSocketError;
  }
  uint32_t address = 0;
  int count = 0;
  if (HostResolveName(uri->host, &address, 1, &count) != 0 || count < 1) {
    SetError("cannot find %s", uri->host);
    return kHostSocketNotResolved;
  }
  uint32_t connected = 0;
  int result = HostTCPConnect(address, uri->port, &connected);
  if (result != 0) {
    slot = -1;
    SetError("cannot connect to %s port %u", uri->host, unsigned{uri->port});
    return result;
  }
  slot = static_cast<int32_t>(connected);
  // A null session is not reported here; Connected fails on it once TCP is up.
  if (tls) session = HostTLSNew(uri->host);
  return 0;
}

// Moves what the socket has into the session until it would block; the end of the stream sets
// peerClosed. 0, or a failure's code.
int THostIPPSocket::ReadIntoSession() {
  unsigned char piece[kSocketReadPiece];
  while (true) {
    unsigned long received = 0;
    int result = HostSocketReceive(static_cast<uint32_t>(slot), piece, sizeof piece, &received);
    if (result == kHostSocketWouldBlock) return 0;
    // The end of the stream can arrive as its own code or as a successful read of zero bytes.
    if (result == kHostSocketPeerClosed || (result == 0 && received == 0)) {
      peerClosed = 1;
      return 0;
    }
    if (result != 0) return result;
    HostTLSPutReceived(session, piece, received);
  }
}

int THostIPPSocket::Connected() {
  if (slot < 0) return kHostSocketError;
  if (ready) return 0;
  if (!tcpConnected) {
    int result = HostSocketConnected(static_cast<uint32_t>(slot));
    if (result == kHostSocketWouldBlock) return result;
    if (result != 0) {
      SetError("the connection was refused");
      return result;
    }
    // Remembered so that later polls go straight on to the handshake.
    tcpConnected = 1;
    if (!tls) {
      ready = 1;
      return 0;
    }
  }
  if (session == nullptr) {
    SetError("no TLS session");
    return kHostSocketError;
  }
  // The bound makes one call return even while the handshake keeps progressing; the next poll
  // resumes with the same session.
  for (int step = 0; step < kHandshakeStepsPerCall; ++step) {
    int handshake = HostTLSHandshake(session);
    // The handshake's result is judged only after this flush, so that bytes it produced, such as
    // an alert, get a chance to leave even when it failed.
    int flushed = Flush();
    if (flushed != 0 && flushed != kHostSocketWouldBlock) {
      SetError("the TLS connection failed");
      return flushed;
    }
    if (!peerClosed) {
      int read = ReadIntoSession();
      if (read != 0) {
        SetError("the TLS connection failed");
        return read;
      }
    }
    if (handshake < 0) {
      SetError("the TLS handshake failed: %s", HostTLSError(session));
      return kHostSocketError;
    }
    // Tested before `peerClosed`, so a handshake that finished counts even if the peer has already
    // closed its side.
    if (handshake == 1) {
      ready = 1;
      systemTrusted = HostTLSSystemTrusts(session) ? 1 : 0;
      HostTLSFingerprint(session, fingerprint);
      fingerprint[sizeof fingerprint - 1] = 0;
      return 0;
    }
    if (peerClosed) {
      SetError("the printer closed the connection during the TLS handshake");
      return kHostSocketPeerClosed;
    }
  }
  return kHostSocketWouldBlock;
}

// Answers 0 once everything is sent. When the socket takes no more, `outSent` keeps the position
// and the next call goes on from there. Without a session the block is empty and nothing happens.
int THostIPPSocket::Flush() {
  if (session != nullptr) {
    while (unsigned long pending = HostTLSPendingToSend(session)) {
      if (outSent == outLength) {
        outLength = 0;
        outSent = 0;
      }
      // Room first, so that nothing is taken from the session that could not be kept.
      unsigned long n = pending < kTLSOutputPiece ? pending : kTLSOutputPiece;
      if (n > outCapacity - outLength) {
        // Doubling keeps reallocations rare: with 16384 bytes in a full block of 16384, a further
        // 8192 give 2 * 24576 = 49152.
        unsigned long capacity = 2 * (outLength + n);
        auto* grown = static_cast<unsigned char*>(std::realloc(out, capacity));
        // A failed realloc leaves the old block valid and still owned by `out`.
        if (grown == nullptr) return kHostSocketError;
        out = grown;
        outCapacity = capacity;
      }
      outLength += HostTLSTakeToSend(session, out + outLength, n);
    }
  }
  while (outSent < outLength) {
    unsigned long sent = 0;
    int result = HostSocketSend(static_cast<uint32_t>(slot), out + outSent, outLength - outSent, &sent);
    if (result != 0) return result;
    // Taking no bytes counts as would-block; otherwise this loop would spin.
    if (sent == 0) return kHostSocketWouldBlock;
    outSent += sent;
  }
  return 0;
}

int THostIPPSocket::Send(const void* data, unsigned long length, unsigned long* sent) {
  *sent = 0;
  if (!tls) return HostSocketSend(static_cast<uint32_t>(slot), data, length, sent);
  if (!ready) return kHostSocketWouldBlock;
  // Holds back new data while too much encrypted output waits; `*sent` stays 0, so the caller
  // offers the same bytes again.
  if (outLength - outSent > kIPPSocketOutputLimit) {
    int result = Flush();
    if (result != 0) return result;
  }
  if (HostTLSWrite(session, data, length) != 0) {
    SetError("TLS: %s", HostTLSError(session));
    return kHostSocketError;
  }
  *sent = length;
  // The session has already taken the data, so would-block becomes 0; reporting it would invite
  // the caller to send the bytes twice.
  int result = Flush();
  return result == kHostSocketWouldBlock ? 0 : result;
}

int THostIPPSocket::Receive(void* buffer, unsigned long capacity, unsigned long* received) {
  *received = 0;
  if (!tls) return HostSocketReceive(static_cast<uint32_t>(slot), buffer, capacity, received);
  if (!ready) return kHostSocketWouldBlock;
  // Pending output goes first, since the peer may be waiting for it before it answers.
  int flushed = Flush();
  if (flushed != 0 && flushed != kHostSocketWouldBlock) return flushed;
  if (!peerClosed) {
    int read = ReadIntoSession();
    if (read != 0) return read;
  }
  // Still read after the peer closed, so that data left in the session is delivered before the
  // close is reported.
  long n = HostTLSRead(session, buffer, capacity);
  if (n > 0) {
    *received = static_cast<unsigned long>(n);
    return 0;
  }
  if (n < 0) return kHostSocketPeerClosed;
  return peerClosed ? kHostSocketPeerClosed : kHostSocketWouldBlock;
}

// Keeps a TLS connection moving in both directions without handing out decrypted data, which stays
// in the session for Receive.
int THostIPPSocket::Pump() {
  int flushed = Flush();
  if (flushed != 0 && flushed != kHostSocketWouldBlock) return flushed;
  if (peerClosed || session == nullptr) return 0;
  return ReadIntoSession();
}
