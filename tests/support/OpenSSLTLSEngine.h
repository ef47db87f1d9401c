// A TLS engine for tests over OpenSSL's memory BIOs that fills the TLS seam's engine table: the seam's
// queues carry the encrypted bytes, OpenSSL does the handshake and the records. The host trust store
// is a CA file the test names (none: nothing is trusted); fingerprints are the SHA-256 digest of the
// peer certificate in the text form `openssl x509 -fingerprint -sha256` prints (AB:CD:...).
// Programs that use it link libssl.
#pragma once

#include <string>

struct HostTLSEngine;

namespace openssl_tls_engine {

// The engine table; the test sets `gHostTLSEngine` to it and back to null.
const HostTLSEngine* Engine();
// The CA file that stands for the host's trust store (empty: no trust store).
void SetTrustedCAFile(const std::string& path);

// A self-signed certificate and its key for a TLS server of the test, both in PEM form, with the
// host name as common name and subject alternative name.
struct TestCertificate {
  std::string certificatePEM;
  std::string keyPEM;
  std::string fingerprint;  // AB:CD:... as the engine reports it
};
TestCertificate MakeTestCertificate(const std::string& hostName);

}  // namespace openssl_tls_engine
