// The TLS seam without an engine (this system: nothing can be made, everything fails as a failed
// engine would) and with a stand-in engine, which shows the queues and the calling order working.
#include "host/net/HostTLS.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace HostTLSTest {

TEST(HostTLS, WithoutAnEngineNothingIsMadeAndEveryCallFails) {
  // The later test installs an engine and must set this back to null, or the expectations here
  // would not hold.
  ASSERT_EQ(gHostTLSEngine, nullptr);
  EXPECT_FALSE(HostTLSAvailable());
  EXPECT_EQ(HostTLSNew("printer.example"), nullptr);
  HostTLSFree(nullptr);
  EXPECT_EQ(HostTLSHandshake(nullptr), -1);
  EXPECT_EQ(HostTLSWrite(nullptr, "x", 1), -1);
  char buffer[8];
  EXPECT_EQ(HostTLSRead(nullptr, buffer, sizeof buffer), -1);
  EXPECT_FALSE(HostTLSSystemTrusts(nullptr));
  char fingerprint[kHostTLSFingerprintSize];
  // Filled with a nonzero character so that the empty string below can only come from the call
  // writing its terminator.
  std::memset(fingerprint, 'x', sizeof fingerprint);
  HostTLSFingerprint(nullptr, fingerprint);
  EXPECT_STREQ(fingerprint, "");
  EXPECT_EQ(HostTLSPendingToSend(nullptr), 0u);
  EXPECT_EQ(HostTLSTakeToSend(nullptr, buffer, sizeof buffer), 0u);
  EXPECT_STREQ(HostTLSError(nullptr), "no TLS engine");
}

// A stand-in engine: the handshake is "HI" out and "OK" back; data is sent and read as it is.
struct StandIn {
  // Handshake is called repeatedly until it finishes; this keeps "HI" from being queued again on
  // each call.
  bool saidHi = false;
  // Set once "OK" has arrived, and returned as the answer to whether the system trusts the peer.
  bool done = false;
};

// The entries are matched by position: make, free, handshake, write, read, trust, fingerprint.
// None captures anything, so each converts to a plain function pointer, and per-session state
// travels in the engine pointer.
const HostTLSEngine kStandIn = {
    [](HostTLSSession*, const char* name) -> void* { return std::strcmp(name, "refused") == 0 ? nullptr : new StandIn; },
    [](void* engine) { delete static_cast<StandIn*>(engine); },
    [](HostTLSSession* session, void* engine) {
      auto* e = static_cast<StandIn*>(engine);
      if (!e->saidHi) {
        HostTLSPutToSend(session, "HI", 2);
        e->saidHi = true;
      }
      char reply[2];
      // A short take still removes what it got. A lone "O" is used up here and the handshake stays
      // at 0, so the reply must then arrive whole.
      if (HostTLSTakeReceived(session, reply, 2) < 2) return 0;
      if (std::memcmp(reply, "OK", 2) != 0) {
        HostTLSSetError(session, "bad reply");
        return -1;
      }
      e->done = true;
      return 1;
    },
    [](HostTLSSession* session, void*, const void* data, unsigned long length) {
      HostTLSPutToSend(session, data, length);
      return 0;
    },
    [](HostTLSSession* session, void*, void* buffer, unsigned long capacity) {
      // With nothing queued this gives 0, which means "no data yet" and not a failure.
      return static_cast<long>(HostTLSTakeReceived(session, buffer, capacity));
    },
    [](HostTLSSession*, void* engine) { return static_cast<StandIn*>(engine)->done; },
    [](HostTLSSession*, void*, char* out) { std::strcpy(out, "AB:CD"); },
};

TEST(HostTLS, AnEngineFillsTheSeamWithoutChangingItsCallers) {
  gHostTLSEngine = &kStandIn;
  EXPECT_TRUE(HostTLSAvailable());
  EXPECT_EQ(HostTLSNew("refused"), nullptr);
  HostTLSSession* session = HostTLSNew("printer.example");
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(HostTLSHandshake(session), 0);
  ASSERT_EQ(HostTLSPendingToSend(session), 2u);
  char out[16];
  // Taking one byte leaves the other queued, so a caller with a small buffer can drain the output
  // in pieces.
  EXPECT_EQ(HostTLSTakeToSend(session, out, 1), 1u);
  EXPECT_EQ(HostTLSTakeToSend(session, out + 1, sizeof out - 1), 1u);
  EXPECT_EQ(std::string(out, 2), "HI");
  HostTLSPutReceived(session, "O", 1);
  EXPECT_EQ(HostTLSHandshake(session), 0);
  // The full "OK" is needed because the earlier "O" is gone; had it stayed queued, the engine
  // would have compared "OO" and returned -1.
  HostTLSPutReceived(session, "OK", 2);
  EXPECT_EQ(HostTLSHandshake(session), 1);
  EXPECT_TRUE(HostTLSSystemTrusts(session));
  char fingerprint[kHostTLSFingerprintSize];
  HostTLSFingerprint(session, fingerprint);
  EXPECT_STREQ(fingerprint, "AB:CD");
  EXPECT_EQ(HostTLSWrite(session, "page", 4), 0);
  EXPECT_EQ(HostTLSTakeToSend(session, out, sizeof out), 4u);
  HostTLSPutReceived(session, "status", 6);
  // Takes "sta" and leaves "tus" for the next read, so no received bytes are lost between calls.
  EXPECT_EQ(HostTLSRead(session, out, 3), 3);
  EXPECT_EQ(HostTLSRead(session, out + 3, sizeof out), 3);
  EXPECT_EQ(std::string(out, 6), "status");
  EXPECT_EQ(HostTLSRead(session, out, sizeof out), 0);
  // The session is freed while the engine that made it is still installed, and only then is the
  // global cleared.
  HostTLSFree(session);
  gHostTLSEngine = nullptr;
}

}  // namespace HostTLSTest
