// The few libcrypto functions the mesh calls, taken from the shared library when the mesh first needs
// one. The library's algorithm tables are then relocated by the program that uses the mesh, at that
// moment, instead of at every start of every program linked with the mesh.
#pragma once

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace mesh {

struct SLibCrypto {
  decltype(&EVP_CIPHER_CTX_new) cipherContextNew;
  decltype(&EVP_CIPHER_CTX_free) cipherContextFree;
  decltype(&EVP_CIPHER_CTX_set_padding) cipherContextSetPadding;
  decltype(&EVP_CipherInit_ex) cipherInit;
  decltype(&EVP_CipherUpdate) cipherUpdate;
  decltype(&EVP_aes_128_ecb) aes128ECB;
  decltype(&EVP_MD_CTX_new) digestContextNew;
  decltype(&EVP_MD_CTX_free) digestContextFree;
  decltype(&EVP_DigestInit_ex) digestInit;
  decltype(&EVP_DigestUpdate) digestUpdate;
  decltype(&EVP_DigestFinal_ex) digestFinal;
  decltype(&EVP_sha256) sha256;
  decltype(&EVP_sha512) sha512;
  decltype(&HMAC) hmac;
  decltype(&CRYPTO_memcmp) memcmp;
};

// The functions, the library loaded by the first call (from any thread); null when it cannot be
// loaded or lacks one of them, and then on every later call too.
const SLibCrypto* LibCrypto();
// The file name the library is loaded by ("libcrypto.so.<major version>").
const char* LibCryptoName();

}  // namespace mesh
