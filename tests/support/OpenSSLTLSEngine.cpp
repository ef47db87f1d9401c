// The OpenSSL test engine: one SSL object per session between two memory BIOs. Every call first moves
// what the seam received into the read BIO and afterwards what OpenSSL wrote into the seam's queue to
// send. The peer's certificate is not checked during the handshake (the caller asks afterwards whether
// the trust store accepts it and compares fingerprints itself).
#include "tests/support/OpenSSLTLSEngine.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstring>

#include "host/net/HostTLS.h"

namespace openssl_tls_engine {
namespace {

// Keeps one state object per session, made by Open, passed back as an opaque pointer to the other
// callbacks and released by Close. No callback waits for the network: when OpenSSL lacks input,
// Handshake and Read answer 0 and can be called again once more bytes have arrived. The CA path is
// shared by all sessions and loaded into a context only in Open, so it must be set before that.
// Test certificates and peer certificates get their fingerprints from the same function, so the
// texts can be compared directly.
std::string gTrustedCAFile;

// The session owns both BIOs once they are attached; the pointers here only borrow them.
struct EngineState {
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  BIO* readBIO = nullptr;   // encrypted bytes from the network, for OpenSSL
  BIO* writeBIO = nullptr;  // encrypted bytes from OpenSSL, for the network
};

// A memory BIO grows as needed, so each piece is taken whole and the loop ends when the seam has
// nothing left.
void FeedReceived(HostTLSSession* session, EngineState* state) {
  unsigned char piece[4096];
  while (unsigned long n = HostTLSTakeReceived(session, piece, sizeof piece)) {
    BIO_write(state->readBIO, piece, static_cast<int>(n));
  }
}

void DrainToSend(HostTLSSession* session, EngineState* state) {
  unsigned char piece[4096];
  int n;
  // An empty memory BIO answers a value below 1, which ends the loop.
  while ((n = BIO_read(state->writeBIO, piece, sizeof piece)) > 0)
    HostTLSPutToSend(session, piece, n);
}

// Reports the oldest queued OpenSSL error, or `what` when the queue is empty. The rest is cleared
// because a stale entry would mislead a later SSL_get_error.
void SetOpenSSLError(HostTLSSession* session, const char* what) {
  char text[256];
  unsigned long code = ERR_get_error();
  if (code != 0) {
    ERR_error_string_n(code, text, sizeof text);
  } else {
    std::snprintf(text, sizeof text, "%s", what);
  }
  ERR_clear_error();
  HostTLSSetError(session, text);
}

void* Open(HostTLSSession*, const char* serverName) {
  auto* state = new EngineState;
  state->context = SSL_CTX_new(TLS_client_method());
  if (!gTrustedCAFile.empty()) SSL_CTX_load_verify_locations(state->context, gTrustedCAFile.c_str(), nullptr);
  // The handshake goes on with an untrusted certificate, but the verification result is still
  // recorded for SystemTrusts.
  SSL_CTX_set_verify(state->context, SSL_VERIFY_NONE, nullptr);
  state->ssl = SSL_new(state->context);
  state->readBIO = BIO_new(BIO_s_mem());
  state->writeBIO = BIO_new(BIO_s_mem());
  SSL_set_bio(state->ssl, state->readBIO, state->writeBIO);
  // The first call sends the name to the server; the second makes a name mismatch part of the
  // verification result.
  SSL_set_tlsext_host_name(state->ssl, serverName);
  SSL_set1_host(state->ssl, serverName);
  SSL_set_connect_state(state->ssl);
  return state;
}

void Close(void* engine) {
  auto* state = static_cast<EngineState*>(engine);
  SSL_free(state->ssl);  // frees both BIOs
  SSL_CTX_free(state->context);
  delete state;
}

int Handshake(HostTLSSession* session, void* engine) {
  auto* state = static_cast<EngineState*>(engine);
  FeedReceived(session, state);
  int result = SSL_do_handshake(state->ssl);
  // Draining comes before the result is looked at, since a failed handshake may leave an alert for
  // the peer.
  DrainToSend(session, state);
  if (result == 1) return 1;
  int error = SSL_get_error(state->ssl, result);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return 0;
  SetOpenSSLError(session, "handshake failed");
  return -1;
}

// Answers 0 once everything is taken, at once for length 0, or -1 on failure, even if earlier
// pieces were already queued. SSL_write takes an int, so 2^30 + 5 bytes go as pieces of 2^30 and
// 5.
int Write(HostTLSSession* session, void* engine, const void* data, unsigned long length) {
  auto* state = static_cast<EngineState*>(engine);
  FeedReceived(session, state);
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (length > 0) {
    int piece = length > (1u << 30) ? (1 << 30) : static_cast<int>(length);
    int n = SSL_write(state->ssl, bytes, piece);
    DrainToSend(session, state);
    if (n <= 0) {
      SetOpenSSLError(session, "write failed");
      return -1;
    }
    bytes += n;
    length -= static_cast<unsigned long>(n);
  }
  return 0;
}

// Answers the number of bytes read, 0 when no data is ready yet, or -1 at the end. A close
// announced by the peer also gives -1 but sets no error text, which tells it from a failure.
long Read(HostTLSSession* session, void* engine, void* buffer, unsigned long capacity) {
  auto* state = static_cast<EngineState*>(engine);
  FeedReceived(session, state);
  int n = SSL_read(state->ssl, buffer, capacity > (1u << 30) ? (1 << 30) : static_cast<int>(capacity));
  DrainToSend(session, state);
  if (n > 0) return n;
  int error = SSL_get_error(state->ssl, n);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return 0;
  if (error != SSL_ERROR_ZERO_RETURN) SetOpenSSLError(session, "read failed");
  return -1;
}

// Meaningful only after the handshake, because the result is also X509_V_OK while no peer
// certificate has been seen.
bool SystemTrusts(HostTLSSession*, void* engine) {
  auto* state = static_cast<EngineState*>(engine);
  return !gTrustedCAFile.empty() && SSL_get_verify_result(state->ssl) == X509_V_OK;
}

// Bytes 0A FF become "0A:FF"; a full SHA-256 digest takes 95 characters. A null certificate or a
// failed digest gives an empty string.
std::string FingerprintOf(X509* certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (certificate == nullptr || X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
  std::string text;
  char hex[4];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : ":%02X", digest[i]);
    text += hex;
  }
  return text;
}

void Fingerprint(HostTLSSession*, void* engine, char* out) {
  auto* state = static_cast<EngineState*>(engine);
  // This call takes a reference of its own, so it must be freed here. Without a peer certificate
  // the output is an empty string.
  X509* peer = SSL_get1_peer_certificate(state->ssl);
  std::string text = FingerprintOf(peer);
  X509_free(peer);
  std::snprintf(out, kHostTLSFingerprintSize, "%s", text.c_str());
}

// The entries are positional and must keep the order of the fields in HostTLSEngine.
const HostTLSEngine kEngine = {Open, Close, Handshake, Write, Read, SystemTrusts, Fingerprint};

}  // namespace

const HostTLSEngine* Engine() {
  return &kEngine;
}

void SetTrustedCAFile(const std::string& path) {
  gTrustedCAFile = path;
}

TestCertificate MakeTestCertificate(const std::string& hostName) {
  TestCertificate made;
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  // The value 2 means X.509 version 3, which extensions require.
  X509_set_version(certificate, 2);
  // Successive certificates differ in serial number even for the same host name.
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
  // Validity starts an hour back, so a slightly slow clock still accepts the certificate, and
  // lasts seven days.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 7 * 24 * 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(hostName.c_str()), -1, -1, 0);
  X509_set_issuer_name(certificate, name);
  const std::string alternative = "DNS:" + hostName;
  // CA:TRUE lets the certificate act as its own root when its PEM is the trusted CA file.
  for (auto [nid, value] : {std::pair<int, const char*>{NID_subject_alt_name, alternative.c_str()},
                            std::pair<int, const char*>{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, nullptr, nid, value);
    // Adding copies the extension, so the local one is freed each turn.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
  }
  // The signature covers all the fields above, so signing must come after them.
  X509_sign(certificate, key, EVP_sha256());
  BIO* out = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(out, certificate);
  char* data = nullptr;
  long length = BIO_get_mem_data(out, &data);
  // The data pointer leads into the BIO's own memory, so the text is copied before the BIO is
  // freed.
  made.certificatePEM.assign(data, static_cast<size_t>(length));
  BIO_free(out);
  out = BIO_new(BIO_s_mem());
  // With no cipher given, the key is written unencrypted and needs no passphrase.
  PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  length = BIO_get_mem_data(out, &data);
  made.keyPEM.assign(data, static_cast<size_t>(length));
  BIO_free(out);
  made.fingerprint = FingerprintOf(certificate);
  X509_free(certificate);
  EVP_PKEY_free(key);
  return made;
}

}  // namespace openssl_tls_engine
