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
#include <fstream>
#include <string>
#include <thread>

#include "host/net/HostSockets.h"
#include "host/net/HostTLS.h"
#include "tests/support/OpenSSLTLSEngine.h"

namespace ipp_socket_test {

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

// A TLS server of the test on a loopback port: it answers each connection's data with the same bytes
// in upper case; with `closeAfter` set it closes each connection after that many bytes.
class TestTLSServer {
 public:
  explicit TestTLSServer(const openssl_tls_engine::TestCertificate& certificate, long closeAfter = -1)
      : closeAfter_(closeAfter) {
    context_ = SSL_CTX_new(TLS_server_method());
    BIO* in = BIO_new_mem_buf(certificate.certificatePEM.data(),
                              static_cast<int>(certificate.certificatePEM.size()));
    X509* x509 = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    in = BIO_new_mem_buf(certificate.keyPEM.data(), static_cast<int>(certificate.keyPEM.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    SSL_CTX_use_certificate(context_, x509);
    SSL_CTX_use_PrivateKey(context_, key);
    X509_free(x509);
    EVP_PKEY_free(key);
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TestTLSServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
    SSL_CTX_free(context_);
  }
  uint16_t Port() const { return port_; }
  int Connections() const { return connections_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (poll(&waiting, 1, 20) <= 0) continue;
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      ++connections_;
      // Reads wake every 20 ms, so that the server stops even while a client keeps its connection.
      timeval wake{0, 20000};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
      SSL* ssl = SSL_new(context_);
      SSL_set_fd(ssl, fd);
      int accepted;
      while ((accepted = SSL_accept(ssl)) != 1 && SSL_get_error(ssl, accepted) == SSL_ERROR_WANT_READ &&
             !stop_) {
      }
      if (accepted == 1) {
        char buffer[4096];
        long total = 0;
        while (closeAfter_ != 0 && !stop_) {
          int n = SSL_read(ssl, buffer, sizeof buffer);
          if (n <= 0) {
            if (SSL_get_error(ssl, n) == SSL_ERROR_WANT_READ) continue;
            break;
          }
          for (int i = 0; i < n; ++i)
            buffer[i] = static_cast<char>(std::toupper(buffer[i]));
          SSL_write(ssl, buffer, n);
          total += n;
          if (closeAfter_ > 0 && total >= closeAfter_) break;
        }
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      close(fd);
    }
  }

  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  uint16_t port_ = 0;
  long closeAfter_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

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
