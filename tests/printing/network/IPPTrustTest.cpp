// The certificate check before a TLS print job, against a TLS server of the test through the OpenSSL
// test engine, with a network printers panel written in script whose PinFor, Pin and AskTrust answer as
// each test wants: plain printers pass at once; a certificate the trust store accepts passes; a pinned
// one passes without a slip; a changed or unknown one asks, and is refused (the old pin kept) or
// accepted (pinned); no panel and no TLS engine fail.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "compiler/CompilerEntry.h"
#include "host/net/HostSockets.h"
#include "host/net/HostTLS.h"
#include "interpreter/ScriptCalls.h"
#include "objects/FrameMaps.h"
#include "objects/Symbols.h"
#include "printing/PrintErrors.h"
#include "printing/network/IPPSocket.h"
#include "printing/network/NetworkPSDrivers.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/printing/network/TestTLSServer.h"
#include "tests/support/OpenSSLTLSEngine.h"

namespace ipp_trust_test {
namespace {

// A TLS server that takes one handshake after another on a loopback port (the check closes each
// connection once the handshake is over).
class HandshakeServer {
 public:
  // A port of 0 lets the system choose one, which HostTCPListen writes back to port_ for the tests
  // to put in their URIs. The thread starts last because Serve reads context_ and listener_ as
  // soon as it runs.
  explicit HandshakeServer(const openssl_tls_engine::TestCertificate& certificate) {
    context_ = test_tls_server::ServerContext(certificate);
    HostSocketsInit();
    uint32_t slot = 0;
    EXPECT_EQ(HostTCPListen(0x7F000001, &port_, &slot), 0);
    listener_ = slot;
    thread_ = std::thread([this] { Serve(); });
  }
  // The order matters: Serve uses the listener and the context until it returns, so the thread is
  // told to stop and joined before either is released. Both of Serve's loops look at stop_, so an
  // idle or half-open connection does not hold up the join for its full 30 seconds.
  ~HandshakeServer() {
    stop_ = true;
    thread_.join();
    HostSocketClose(listener_);
    SSL_CTX_free(context_);
  }
  uint16_t Port() const { return port_; }
  int Handshakes() const { return handshakes_; }

 private:
  // Connections are served one at a time on this thread; the next is accepted once the client has
  // closed the current one, its time has run out or the server is stopping.
  void Serve() {
    while (!stop_) {
      uint32_t slot = 0;
      uint32_t address = 0;
      uint16_t port = 0;
      // Any answer but 0, a failure as well as no client yet, leads to a short sleep and another
      // try, so stop_ is seen within a few milliseconds.
      if (HostTCPAccept(listener_, &slot, &address, &port) != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      // The accepted socket never blocks: drive the handshake through memory BIOs by hand.
      SSL* ssl = SSL_new(context_);
      BIO* readBIO = BIO_new(BIO_s_mem());
      BIO* writeBIO = BIO_new(BIO_s_mem());
      // The SSL object takes ownership of both BIOs here, so SSL_free below releases them too and
      // they must not be freed on their own.
      SSL_set_bio(ssl, readBIO, writeBIO);
      // SSL_do_handshake needs to know its side of the connection beforehand; this makes it the
      // server.
      SSL_set_accept_state(ssl);
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      bool open = true;
      bool finished = false;
      // The loop goes on after the handshake is complete, until the peer closes: the client ends
      // the connection, not this server. The time limit keeps a client that never closes from
      // holding the thread.
      while (open && !stop_ && std::chrono::steady_clock::now() < limit) {
        unsigned char buffer[4096];
        unsigned long received = 0;
        int result = HostSocketReceive(slot, buffer, sizeof buffer, &received);
        if (result == 0 && received > 0) BIO_write(readBIO, buffer, static_cast<int>(received));
        // Clearing the flag does not leave the pass at once: the handshake step and the draining
        // of its output below still run one last time.
        if (result == kHostSocketPeerClosed || result < 0) open = false;
        // The handshake is driven on every pass, with or without new bytes, and keeps answering 1
        // once complete. The flag makes each connection count once, however many passes follow.
        if (SSL_do_handshake(ssl) == 1 && !finished) {
          finished = true;
          ++handshakes_;
        }
        int n;
        // Whatever the handshake step produced has to go out before the next receive, or both
        // sides would wait for each other. An empty memory BIO answers a value below 1, which ends
        // the loop.
        while ((n = BIO_read(writeBIO, buffer, sizeof buffer)) > 0) {
          unsigned long sent = 0;
          for (int at = 0; at < n; at += static_cast<int>(sent)) {
            if (HostSocketSend(slot, buffer + at, static_cast<unsigned long>(n - at), &sent) < 0) break;
          }
        }
        if (result == kHostSocketWouldBlock) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      SSL_free(ssl);
      HostSocketClose(slot);
    }
  }

  SSL_CTX* context_ = nullptr;
  uint32_t listener_ = 0;
  uint16_t port_ = 0;
  // Written by the test's thread and read by the serving thread; handshakes_ goes the other way.
  // Both are atomic because no lock guards them.
  std::atomic<bool> stop_{false};
  std::atomic<int> handshakes_{0};
  std::thread thread_;
};

// Each test starts with the engine installed, an empty trust store and no panel made by the
// fixture, so the server's certificate is unknown until the test names it in a CA file or pins it
// through MakePanel.
class IPPTrust : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
    certificate_ = openssl_tls_engine::MakeTestCertificate("localhost");
    gHostTLSEngine = openssl_tls_engine::Engine();
    openssl_tls_engine::SetTrustedCAFile("");
    // The server must be listening before the URI and the place are built, since its port is not
    // known earlier. The place, host and port, is what the check calls a printer that has no name.
    server_ = std::make_unique<HandshakeServer>(certificate_);
    uri_ = "ipps://localhost:" + std::to_string(server_->Port()) + "/ipp/print";
    place_ = "localhost:" + std::to_string(server_->Port());
  }
  // The engine and the trusted CA file are global settings, so they are put back here; a test that
  // expects a host without TLS would otherwise find this one's engine.
  void TearDown() override {
    server_.reset();
    gHostTLSEngine = nullptr;
    openssl_tls_engine::SetTrustedCAFile("");
    if (!caFile_.empty()) std::remove(caFile_.c_str());
    ObjectSystemTest::TearDown();
  }

  // Parses the text into a block and runs it with the global variable frame as its context; the
  // answer is the value of the last expression, here the panel frame.
  Ref Run(const std::string& source) {
    RefVar text(MakeString(source.c_str()));
    RefVar block(ParseString(text));
    RefVar context(gVarFrame);
    return InterpretBlock(block, context);
  }

  // The panel: `pinned` in place `pinnedPlace`, and AskTrust answering `reply` in its slip.
  void MakePanel(const std::string& pinned, const char* reply) {
    // An empty pin becomes nil, so PinFor answers nil as for an unknown printer; other text
    // becomes a string literal. The reply is spliced in as a symbol, so "cancel" makes AskTrust
    // return {answer: 'cancel} at once, with no user to wait for. askedKnown starts as 'none,
    // which tells a slip never asked from one asked with a nil pin.
    RefVar panel(
        Run("{pinned: " + (pinned.empty() ? std::string("nil") : "\"" + pinned + "\"") +
            ", pinnedPlace: nil, asked: 0, askedKnown: 'none, askedName: 'none, reply: '" + reply +
            ", PinFor: func(place) if pinned then pinned,"
            " Pin: func(place, fingerprint) begin pinned := fingerprint; pinnedPlace := place end,"
            " AskTrust: func(name, uri, fingerprint, known) begin asked := asked + 1; askedKnown := known;"
            " askedName := name; {answer: reply} end}"));
    SetFrameSlot(RefVar(gVarFrame), RefVar(Intern("NetworkPrinters:host")), panel);
  }

  // Reads the installed frame itself, the one its own functions change, so a read after Check
  // shows what the check did to the panel.
  Ref Panel(const char* slot) {
    RefVar panel(GetFrameSlotRef(gVarFrame, Intern("NetworkPrinters:host")));
    return GetFrameSlotRef(panel.Get(), Intern(slot));
  }

  // A nil or symbol slot gives a marker text, so a comparison fails readably. Cutting each UniChar
  // to a char is enough because the fingerprints, places and names used here are ASCII.
  std::string PanelText(const char* slot) {
    Ref value = Panel(slot);
    if (!IsString(value)) return "(not a string)";
    RefVar string(value);
    std::string out;
    for (const UniChar* c = GetCString(string); *c != 0; ++c)
      out += static_cast<char>(*c);
    return out;
  }

  // The buffer starts full of 'x' with no terminator, so an empty or correct pin can come from the
  // check alone and not from what the buffer held before. This relies on the check writing a
  // terminated string on its failing paths too.
  long Check(const RefVar& name, std::string* pin) {
    char out[kHostTLSFingerprintSize];
    std::memset(out, 'x', sizeof out);
    long result = HostIPPCheckTrust(uri_.c_str(), name, nullptr, out);
    *pin = out;
    return result;
  }

  openssl_tls_engine::TestCertificate certificate_;
  std::unique_ptr<HandshakeServer> server_;
  std::string uri_;
  std::string place_;
  std::string caFile_;
};

// The URI names the TLS server's own port with the plain scheme, so a handshake made by mistake
// would raise the count. A null URI and text that does not parse pass in the same way, and the
// buffer's "old" must be gone.
TEST_F(IPPTrust, PlainPrintersPassAtOnceWithAnEmptyPin) {
  char out[kHostTLSFingerprintSize] = "old";
  RefVar name;
  EXPECT_EQ(HostIPPCheckTrust(("ipp://localhost:" + std::to_string(server_->Port()) + "/").c_str(), name,
                              nullptr, out),
            0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(HostIPPCheckTrust(nullptr, name, nullptr, out), 0);
  EXPECT_EQ(HostIPPCheckTrust("not a uri", name, nullptr, out), 0);
  EXPECT_EQ(server_->Handshakes(), 0);
}

// No panel is made: were the check to need one, it would answer kPrintErrSetup, as the test
// without a panel shows. The pin is still handed back.
TEST_F(IPPTrust, ACertificateTheTrustStoreAcceptsPassesWithoutThePanel) {
  char pattern[] = "/tmp/veltor-ipp-trust-XXXXXX";
  int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  close(fd);
  caFile_ = pattern;
  std::ofstream(caFile_) << certificate_.certificatePEM;
  openssl_tls_engine::SetTrustedCAFile(caFile_);
  std::string pin;
  EXPECT_EQ(Check(RefVar(), &pin), 0);
  EXPECT_EQ(pin, certificate_.fingerprint);
}

// The panel would refuse if asked, so a result of 0 with a count of 0 shows that the matching pin
// alone decided, and silently.
TEST_F(IPPTrust, APinnedCertificatePassesWithoutASlip) {
  MakePanel(certificate_.fingerprint, "cancel");
  testing::internal::CaptureStdout();
  std::string pin;
  EXPECT_EQ(Check(RefVar(), &pin), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(pin, certificate_.fingerprint);
  EXPECT_EQ(Panel("asked"), MAKEINT(0));
}

// The old pin has the length of a real fingerprint, 95 characters, and differs in content alone.
// AskTrust receives it as the known one, and a refusal must leave it in the panel.
TEST_F(IPPTrust, AChangedCertificateRefusedKeepsTheOldPin) {
  const std::string old(95, 'A');
  MakePanel(old, "cancel");
  testing::internal::CaptureStdout();
  std::string pin;
  EXPECT_EQ(Check(RefVar(), &pin), kPrintErrCanceled);
  EXPECT_EQ(
      testing::internal::GetCapturedStdout(),
      "[host] IPP: " + place_ + "'s certificate " + certificate_.fingerprint +
          " is not the one trusted\n[host] IPP: the certificate was not trusted: the job is cancelled\n");
  EXPECT_EQ(Panel("asked"), MAKEINT(1));
  EXPECT_EQ(PanelText("askedKnown"), old);
  EXPECT_EQ(PanelText("pinned"), old);
}

// With a name given, that name replaces host and port in the messages, in the slip and as the
// place the new pin is stored under.
TEST_F(IPPTrust, AChangedCertificateAcceptedIsPinnedUnderThePrintersName) {
  MakePanel(std::string(95, 'A'), "trust");
  RefVar name(MakeString("Office printer"));
  testing::internal::CaptureStdout();
  std::string pin;
  EXPECT_EQ(Check(name, &pin), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[host] IPP: Office printer's certificate " + certificate_.fingerprint +
                " is not the one trusted\n[host] IPP: Office printer's certificate " +
                certificate_.fingerprint + " trusted\n");
  EXPECT_EQ(pin, certificate_.fingerprint);
  EXPECT_EQ(PanelText("pinned"), certificate_.fingerprint);
  EXPECT_EQ(PanelText("pinnedPlace"), "Office printer");
  EXPECT_EQ(PanelText("askedName"), "Office printer");
}

TEST_F(IPPTrust, AnUnknownCertificateAcceptedIsPinned) {
  MakePanel("", "trust");
  testing::internal::CaptureStdout();
  std::string pin;
  EXPECT_EQ(Check(RefVar(), &pin), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("'s certificate " + certificate_.fingerprint + " is not known\n"), std::string::npos)
      << out;
  // A nil here means the slip was asked with no earlier pin; had it not been asked, the slot would
  // still hold 'none.
  EXPECT_TRUE(ISNIL(Panel("askedKnown")));
  EXPECT_EQ(PanelText("pinned"), certificate_.fingerprint);
  EXPECT_EQ(PanelText("pinnedPlace"), place_);
}

TEST_F(IPPTrust, NoPanelAndNoTLSEngineFail) {
  std::string pin;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Check(RefVar(), &pin), kPrintErrSetup);
  // The text is dropped, but the call is needed: Google Test allows one capture of stdout at a
  // time, and another starts below.
  testing::internal::GetCapturedStdout();
  gHostTLSEngine = nullptr;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Check(RefVar(), &pin), kPrintErrNoDriver);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[host] IPP: this host has no TLS for localhost\n");
  EXPECT_EQ(pin, "");
}

// A driver's connection runs the check before anything else: a certificate the user refuses cancels the
// job (-44004) before any endpoint is made, and the connection keeps the URI for its status queries; a
// URI longer than the field is cut to 319 characters.
TEST_F(IPPTrust, AConnectionToAPrinterWhoseCertificateIsRefusedIsCancelledBeforeAnythingIsSent) {
  MakePanel("", "cancel");
  THostIPPConnection connection;
  testing::internal::CaptureStdout();
  EXPECT_EQ(connection.Open(uri_.c_str(), RefVar(), nullptr), kPrintErrCanceled);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(connection.endpoint, nullptr);
  EXPECT_STREQ(connection.uri, uri_.c_str());
  EXPECT_NE(connection.ticket, 0u);
  EXPECT_EQ(Panel("asked"), MAKEINT(1));
  // Starts at 5 so that the 0 expected below proves Send resets the count even when it fails.
  unsigned long sent = 5;
  EXPECT_EQ(connection.Send("x", 1, sent), kPrintErrSetup);
  EXPECT_EQ(sent, 0u);
  // The URI is 18 + 400 = 418 characters, so the field keeps the first 319: the 18 before the
  // path's text and 301 of the p's. The result of Open is ignored, as the stored text is what
  // counts here.
  const std::string longURI = "ipp://localhost:1/" + std::string(400, 'p');
  THostIPPConnection cut;
  cut.Open(longURI.c_str(), RefVar(), nullptr);
  EXPECT_EQ(std::string(cut.uri), longURI.substr(0, 319));
}

}  // namespace
}  // namespace ipp_trust_test
