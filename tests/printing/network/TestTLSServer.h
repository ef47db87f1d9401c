// A TLS server of the tests on a loopback port, over OpenSSL with a certificate of the test: each
// connection's data is answered with the same bytes in upper case; with `closeAfter` set each
// connection is closed after that many bytes (0: right after the handshake). Reads wake every 20 ms so
// that the server stops even while a client keeps its connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <thread>

#include "tests/support/OpenSSLTLSEngine.h"

namespace test_tls_server {

// A server context that presents the test's certificate and key.
inline SSL_CTX* ServerContext(const openssl_tls_engine::TestCertificate& certificate) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  BIO* in =
      BIO_new_mem_buf(certificate.certificatePEM.data(), static_cast<int>(certificate.certificatePEM.size()));
  X509* x509 = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  in = BIO_new_mem_buf(certificate.keyPEM.data(), static_cast<int>(certificate.keyPEM.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  SSL_CTX_use_certificate(context, x509);
  SSL_CTX_use_PrivateKey(context, key);
  X509_free(x509);
  EVP_PKEY_free(key);
  return context;
}

// The thread of a test's server, running its body before `Start` returns. Booted tests fork their world
// right after making a server: a thread still starting up then may hold the sanitizer allocator's lock,
// which the forked child would wait on for ever, so the fork must come after the start-up.
class TestServerThread {
 public:
  template <typename Body>
  void Start(Body body) {
    thread_ = std::thread([this, body] {
      running_ = true;
      body();
    });
    while (!running_)
      std::this_thread::yield();
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// A socket listening on a loopback port that the system picks; the port in *port.
inline int LoopbackListener(int backlog, uint16_t* port) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener, backlog);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return listener;
}

class TestTLSServer {
 public:
  explicit TestTLSServer(const openssl_tls_engine::TestCertificate& certificate, long closeAfter = -1)
      : closeAfter_(closeAfter) {
    context_ = ServerContext(certificate);
    listener_ = LoopbackListener(8, &port_);
    thread_.Start([this] { Serve(); });
  }
  ~TestTLSServer() {
    stop_ = true;
    thread_.Join();
    close(listener_);
    SSL_CTX_free(context_);
  }
  uint16_t Port() const { return port_; }
  int Connections() const { return connections_; }
  // Waits until no connection is being served (the last client's has been taken down), so that a fork
  // does not meet the server inside the TLS library's allocations.
  void WaitIdle() const {
    while (serving_)
      std::this_thread::yield();
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (poll(&waiting, 1, 20) <= 0) continue;
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      serving_ = true;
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
      serving_ = false;
    }
  }

  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  uint16_t port_ = 0;
  long closeAfter_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<bool> serving_{false};
  TestServerThread thread_;
};

}  // namespace test_tls_server
