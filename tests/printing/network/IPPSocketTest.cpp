// The IPP socket over the host's loopback: plain connections ready once TCP is, the error texts of
// its table, and TLS through the OpenSSL test engine against a TLS server of the test (its own
// certificate, trusted only when the test names it as the trust store): the handshake, the
// fingerprint, data both ways, and Receive answering 1 while nothing is decrypted and 2 once the peer
// closed. Then the certificate check with a network printers panel written in script.
#include "printing/network/IPPSocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "host/net/HostSockets.h"
#include "host/net/HostTLS.h"
#include "tests/printing/network/TestTLSServer.h"
#include "tests/support/OpenSSLTLSEngine.h"

namespace ipp_socket_test {

using test_tls_server::TestTLSServer;

// Hang detector for polling loops: far above what a loopback exchange needs.
constexpr auto kPollLimit = std::chrono::seconds(30);

// Polls `step` until it answers other than 1 or the hang detector fires.
template <typename Step>
int PollUntilDone(Step step) {
  const auto limit = std::chrono::steady_clock::now() + kPollLimit;
  int result = 1;
  while ((result = step()) == kHostSocketWouldBlock && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return result;
}

// The engine in the seam for one test; the trust store is the file of the certificate when asked.
class IPPSocketTLS : public ::testing::Test {
 protected:
  void SetUp() override {
    HostSocketsInit();
    certificate_ = openssl_tls_engine::MakeTestCertificate("localhost");
    char pattern[] = "/tmp/veltor-ipp-ca-XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    caFile_ = pattern;
    std::ofstream(caFile_) << certificate_.certificatePEM;
    gHostTLSEngine = openssl_tls_engine::Engine();
    openssl_tls_engine::SetTrustedCAFile("");
  }
  void TearDown() override {
    gHostTLSEngine = nullptr;
    openssl_tls_engine::SetTrustedCAFile("");
    std::remove(caFile_.c_str());
  }

  HostIPPURI URIFor(uint16_t port, const char* scheme = "ipps") {
    HostIPPURI uri;
    EXPECT_TRUE(HostIPPParseURI(
        (std::string(scheme) + "://localhost:" + std::to_string(port) + "/ipp/print").c_str(), &uri));
    return uri;
  }

  openssl_tls_engine::TestCertificate certificate_;
  std::string caFile_;
};

TEST(IPPSocket, PlainConnectionsAreReadyOnceTCPIsAndHaveNoFingerprint) {
  ASSERT_EQ(HostSocketsInit(), 0);
  uint16_t port = 0;
  uint32_t listener = 0;
  ASSERT_EQ(HostTCPListen(0x7F000001, &port, &listener), 0);
  HostIPPURI uri;
  ASSERT_TRUE(HostIPPParseURI(("ipp://127.0.0.1:" + std::to_string(port) + "/").c_str(), &uri));
  THostIPPSocket socket;
  ASSERT_EQ(socket.Connect(&uri), 0);
  ASSERT_EQ(PollUntilDone([&] { return socket.Connected(); }), 0);
  EXPECT_TRUE(socket.ready);
  EXPECT_STREQ(socket.fingerprint, "");
  uint32_t accepted = 0;
  uint32_t peerAddress = 0;
  uint16_t peerPort = 0;
  ASSERT_EQ(PollUntilDone([&] { return HostTCPAccept(listener, &accepted, &peerAddress, &peerPort); }), 0);
  unsigned long sent = 0;
  ASSERT_EQ(socket.Send("abc", 3, &sent), 0);
  EXPECT_EQ(sent, 3u);
  char buffer[8];
  unsigned long received = 0;
  ASSERT_EQ(PollUntilDone([&] { return HostSocketReceive(accepted, buffer, sizeof buffer, &received); }), 0);
  EXPECT_EQ(std::string(buffer, received), "abc");
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer, &received), kHostSocketWouldBlock);
  HostSocketClose(accepted);
  EXPECT_EQ(PollUntilDone([&] { return socket.Receive(buffer, sizeof buffer, &received); }),
            kHostSocketPeerClosed);
  socket.Close();
  EXPECT_EQ(socket.Connected(), kHostSocketError);
  HostSocketClose(listener);
}

TEST(IPPSocket, TheErrorTextsOfItsTable) {
  ASSERT_EQ(HostSocketsInit(), 0);
  ASSERT_EQ(gHostTLSEngine, nullptr);
  THostIPPSocket socket;
  HostIPPURI uri;
  ASSERT_TRUE(HostIPPParseURI("ipps://printer.invalid:8631/", &uri));
  EXPECT_EQ(socket.Connect(&uri), kHostSocketError);
  EXPECT_STREQ(socket.error, "this host has no TLS for printer.invalid");
  ASSERT_TRUE(HostIPPParseURI("ipp://printer.invalid/", &uri));
  EXPECT_EQ(socket.Connect(&uri), kHostSocketNotResolved);
  EXPECT_STREQ(socket.error, "cannot find printer.invalid");
  // A closed port: refused at once or when polled.
  uint16_t port = 0;
  uint32_t listener = 0;
  ASSERT_EQ(HostTCPListen(0x7F000001, &port, &listener), 0);
  HostSocketClose(listener);
  ASSERT_TRUE(HostIPPParseURI(("ipp://127.0.0.1:" + std::to_string(port) + "/").c_str(), &uri));
  int result = socket.Connect(&uri);
  if (result == 0) {
    EXPECT_EQ(PollUntilDone([&] { return socket.Connected(); }), kHostSocketRefused);
    EXPECT_STREQ(socket.error, "the connection was refused");
  } else {
    EXPECT_EQ(result, kHostSocketRefused);
    EXPECT_EQ(std::string(socket.error), "cannot connect to 127.0.0.1 port " + std::to_string(port));
  }
}

TEST_F(IPPSocketTLS, HandshakeFingerprintAndDataBothWays) {
  TestTLSServer server(certificate_);
  HostIPPURI uri = URIFor(server.Port());
  THostIPPSocket socket;
  ASSERT_EQ(socket.Connect(&uri), 0);
  char buffer[64];
  unsigned long received = 0;
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer, &received), kHostSocketWouldBlock);  // not ready yet
  ASSERT_EQ(PollUntilDone([&] { return socket.Connected(); }), 0) << socket.error;
  EXPECT_EQ(std::string(socket.fingerprint), certificate_.fingerprint);
  EXPECT_EQ(std::string(socket.fingerprint).size(), 95u);
  EXPECT_FALSE(socket.systemTrusted);
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer, &received), kHostSocketWouldBlock);  // nothing decrypted
  unsigned long sent = 0;
  ASSERT_EQ(socket.Send("hello, printer", 14, &sent), 0);
  EXPECT_EQ(sent, 14u);
  std::string answer;
  const auto limit = std::chrono::steady_clock::now() + kPollLimit;
  while (answer.size() < 14 && std::chrono::steady_clock::now() < limit) {
    socket.Flush();
    int result = socket.Receive(buffer, sizeof buffer, &received);
    if (result == 0) answer.append(buffer, received);
    if (result != 0 && result != kHostSocketWouldBlock) break;
  }
  EXPECT_EQ(answer, "HELLO, PRINTER");
}

TEST_F(IPPSocketTLS, TheTrustStoreAcceptsOnlyTheCertificateItNames) {
  TestTLSServer server(certificate_);
  openssl_tls_engine::SetTrustedCAFile(caFile_);
  HostIPPURI uri = URIFor(server.Port());
  THostIPPSocket socket;
  ASSERT_EQ(socket.Connect(&uri), 0);
  ASSERT_EQ(PollUntilDone([&] { return socket.Connected(); }), 0) << socket.error;
  EXPECT_TRUE(socket.systemTrusted);
  // Another certificate for the same name is not trusted by that store.
  TestTLSServer other(openssl_tls_engine::MakeTestCertificate("localhost"));
  uri = URIFor(other.Port());
  ASSERT_EQ(socket.Connect(&uri), 0);
  ASSERT_EQ(PollUntilDone([&] { return socket.Connected(); }), 0) << socket.error;
  EXPECT_FALSE(socket.systemTrusted);
  EXPECT_NE(std::string(socket.fingerprint), certificate_.fingerprint);
}

TEST_F(IPPSocketTLS, ReceiveAnswersPeerClosedOnceThePeerHasClosed) {
  TestTLSServer server(certificate_, 4);
  HostIPPURI uri = URIFor(server.Port());
  THostIPPSocket socket;
  ASSERT_EQ(socket.Connect(&uri), 0);
  ASSERT_EQ(PollUntilDone([&] { return socket.Connected(); }), 0) << socket.error;
  unsigned long sent = 0;
  ASSERT_EQ(socket.Send("abcd", 4, &sent), 0);
  char buffer[16];
  unsigned long received = 0;
  std::string answer;
  int result = PollUntilDone([&] {
    int r = socket.Receive(buffer, sizeof buffer, &received);
    if (r == 0) {
      answer.append(buffer, received);
      return 1;
    }
    return r;
  });
  EXPECT_EQ(result, kHostSocketPeerClosed);
  EXPECT_EQ(answer, "ABCD");
  EXPECT_TRUE(socket.peerClosed);
}

TEST_F(IPPSocketTLS, APeerThatIsNoTLSServerFailsTheHandshake) {
  uint16_t port = 0;
  uint32_t listener = 0;
  ASSERT_EQ(HostTCPListen(0x7F000001, &port, &listener), 0);
  HostIPPURI uri = URIFor(port);
  THostIPPSocket socket;
  ASSERT_EQ(socket.Connect(&uri), 0);
  uint32_t accepted = 0;
  uint32_t peerAddress = 0;
  uint16_t peerPort = 0;
  ASSERT_EQ(PollUntilDone([&] {
              int r = socket.Connected();
              if (r != kHostSocketWouldBlock) return r;
              return HostTCPAccept(listener, &accepted, &peerAddress, &peerPort) == 0 ? 0 : 1;
            }),
            0);
  const char* notTLS = "HTTP/1.1 400 Bad Request\r\n\r\n";
  unsigned long sent = 0;
  HostSocketSend(accepted, notTLS, std::strlen(notTLS), &sent);
  HostSocketClose(accepted);
  int result = PollUntilDone([&] { return socket.Connected(); });
  // The engine refuses the answer, or the closed connection (reset when our bytes were left unread)
  // ends the handshake first.
  EXPECT_TRUE(result < 0 || result == kHostSocketPeerClosed) << result;
  const std::string error = socket.error;
  EXPECT_TRUE(error.rfind("the TLS handshake failed: ", 0) == 0 || error == "the TLS connection failed" ||
              error == "the printer closed the connection during the TLS handshake")
      << error;
  HostSocketClose(listener);
}

}  // namespace ipp_socket_test
