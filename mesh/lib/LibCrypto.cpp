// Loads libcrypto's shared library once, by the name of the major version the mesh was compiled
// against, and finds each function the mesh calls in it. Nothing here runs before the mesh's first
// hash, cipher or MAC.
#include "mesh/lib/LibCrypto.h"

#include <dlfcn.h>
#include <openssl/opensslv.h>

#include <mutex>

namespace mesh {

namespace {

#define VELTOR_MESH_STRING(x) #x
#define VELTOR_MESH_VERSION_STRING(x) VELTOR_MESH_STRING(x)
constexpr char kLibraryName[] = "libcrypto.so." VELTOR_MESH_VERSION_STRING(OPENSSL_VERSION_MAJOR);
#undef VELTOR_MESH_VERSION_STRING
#undef VELTOR_MESH_STRING

template <typename Function>
bool Find(void* library, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(dlsym(library, name));
  return *function != nullptr;
}

// The library stays loaded for the process: the functions found in it are used until exit.
const SLibCrypto* Load() {
  static SLibCrypto functions;
  void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  SLibCrypto& f = functions;
  bool found = Find(library, "EVP_CIPHER_CTX_new", &f.cipherContextNew) &&
               Find(library, "EVP_CIPHER_CTX_free", &f.cipherContextFree) &&
               Find(library, "EVP_CIPHER_CTX_set_padding", &f.cipherContextSetPadding) &&
               Find(library, "EVP_CipherInit_ex", &f.cipherInit) &&
               Find(library, "EVP_CipherUpdate", &f.cipherUpdate) &&
               Find(library, "EVP_aes_128_ecb", &f.aes128ECB) &&
               Find(library, "EVP_MD_CTX_new", &f.digestContextNew) &&
               Find(library, "EVP_MD_CTX_free", &f.digestContextFree) &&
               Find(library, "EVP_DigestInit_ex", &f.digestInit) &&
               Find(library, "EVP_DigestUpdate", &f.digestUpdate) &&
               Find(library, "EVP_DigestFinal_ex", &f.digestFinal) &&
               Find(library, "EVP_sha256", &f.sha256) && Find(library, "EVP_sha512", &f.sha512) &&
               Find(library, "HMAC", &f.hmac) && Find(library, "CRYPTO_memcmp", &f.memcmp);
  return found ? &functions : nullptr;
}

}  // namespace

const char* LibCryptoName() {
  return kLibraryName;
}

const SLibCrypto* LibCrypto() {
  static const SLibCrypto* loaded = nullptr;
  static std::once_flag once;
  std::call_once(once, [] { loaded = Load(); });
  return loaded;
}

}  // namespace mesh
