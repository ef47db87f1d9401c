// Ed25519 signing with a stored expanded key, verification, and X25519 agreement over Ed25519 keys.
//
// libsodium's usual signing call wants the seed, which the stored form does not keep; signing is
// therefore built from its scalar and group operations, as RFC 8032 describes it for an expanded key:
//   r = SHA-512(prefix || M) mod L,  R = r B,  k = SHA-512(R || A || M) mod L,  S = (r + k s) mod L,
// the signature being R || S. SHA-512 comes from libcrypto.
#include "mesh/lib/Identity.h"

#include <sodium.h>

#include <cstring>

#include "mesh/lib/LibCrypto.h"

namespace mesh {

namespace {

constexpr int kScalarSize = 32;
constexpr int kSHA512Size = 64;

// The static initializer runs sodium_init() once, even with several threads calling, and its
// result is kept. A return of 1, meaning already initialized, counts as ready.
bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// SHA-512 of up to three fragments.
void SHA512Of(uint8_t* out, const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength,
              const uint8_t* c, size_t cLength) {
  // Cleared first so that the output is defined when libcrypto is missing or a step fails; callers
  // get no other sign of failure.
  std::memset(out, 0, kSHA512Size);
  const SLibCrypto* crypto = LibCrypto();
  if (crypto == nullptr) return;
  EVP_MD_CTX* context = crypto->digestContextNew();
  if (context == nullptr) return;
  bool ok = crypto->digestInit(context, crypto->sha512(), nullptr) == 1;
  // The fragments are hashed as one continuous message. An empty one is skipped, so its pointer
  // may be null.
  if (ok && aLength > 0) ok = crypto->digestUpdate(context, a, aLength) == 1;
  if (ok && bLength > 0) ok = crypto->digestUpdate(context, b, bLength) == 1;
  if (ok && cLength > 0) ok = crypto->digestUpdate(context, c, cLength) == 1;
  if (ok) crypto->digestFinal(context, out, nullptr);
  crypto->digestContextFree(context);
}

// The public key of a scalar (the first 32 bytes of an expanded private key).
void PublicKeyOf(uint8_t* pub, const uint8_t* scalar) {
  // The scalar is used exactly as given, so callers that need a clamped one must clamp it first.
  // On failure the key becomes zeros, whose first byte validatePrivateKey() rejects.
  if (!SodiumReady() || crypto_scalarmult_ed25519_base_noclamp(pub, scalar) != 0)
    std::memset(pub, 0, kPublicKeySize);
}

void ReduceScalar(uint8_t* out, const uint8_t* wide) {
  uint8_t copy[kSHA512Size];
  std::memcpy(copy, wide, kSHA512Size);
  crypto_core_ed25519_scalar_reduce(out, copy);
}

// Maps the Ed25519 key to its Curve25519 form, then multiplies. Unlike PublicKeyOf(), the X25519
// multiplication clamps its copy of the scalar, a difference that validatePrivateKey() relies on.
// The result is the raw X25519 output, not hashed.
bool SharedSecretOf(uint8_t* secret, const uint8_t* scalar, const uint8_t* edPublicKey) {
  uint8_t montgomery[crypto_scalarmult_curve25519_BYTES];
  if (SodiumReady() && crypto_sign_ed25519_pk_to_curve25519(montgomery, edPublicKey) == 0 &&
      crypto_scalarmult_curve25519(secret, scalar, montgomery) == 0)
    return true;
  std::memset(secret, 0, kSecretSize);
  return false;
}

// A fixed, valid key pair against which validatePrivateKey tries an exchange (the key pair of the seed
// 32 bytes of 0x5A).
constexpr char kReferencePrivateKey[] =
    "A0E9933DD9CFFC3AC1D584755808C74B47D4E5CA70E99CBA419BA509B5820C47"
    "71434AF6105490E2E349ED5DE07E7DCA4F2187F277C98DBC3EEE344A8A5F6026";
constexpr char kReferencePublicKey[] = "0D7550754E0800A5D237EEF5826035766B9B3E5A15868A940AB289958788E3B0";

}  // namespace

Identity::Identity() {
  std::memset(pub_key, 0, sizeof pub_key);
}

// The key is zeroed by the delegated constructor first, so bytes that fromHex() does not write
// stay 0; its result is not reported.
Identity::Identity(const char* pub_hex) : Identity() {
  Utils::fromHex(pub_key, kPublicKeySize, pub_hex);
}

Identity::Identity(const uint8_t* pub) {
  std::memcpy(pub_key, pub, sizeof pub_key);
}

bool Identity::verify(const uint8_t* sig, const uint8_t* message, int len) const {
  // A negative length is refused before the cast below, which would turn it into a huge unsigned
  // one.
  if (len < 0 || !SodiumReady()) return false;
  return crypto_sign_verify_detached(sig, message, static_cast<unsigned long long>(len), pub_key) == 0;
}

bool Identity::matches(const uint8_t* other_pub_key) const {
  return std::memcmp(pub_key, other_pub_key, kPublicKeySize) == 0;
}

bool Identity::readFrom(Stream& s) {
  return s.readBytes(pub_key, kPublicKeySize) == kPublicKeySize;
}

bool Identity::writeTo(Stream& s) const {
  return s.write(pub_key, kPublicKeySize) == kPublicKeySize;
}

void Identity::printTo(Stream& s) const {
  Utils::printHex(s, pub_key, kPublicKeySize);
}

LocalIdentity::LocalIdentity() {
  std::memset(prv_key, 0, sizeof prv_key);
}

// The two halves are taken as given and not compared; a public key that does not belong to the
// private one yields signatures that fail to verify.
LocalIdentity::LocalIdentity(const char* prv_hex, const char* pub_hex) : Identity(pub_hex) {
  std::memset(prv_key, 0, sizeof prv_key);
  Utils::fromHex(prv_key, kPrivateKeySize, prv_hex);
}

LocalIdentity::LocalIdentity(RNG* rng) : LocalIdentity() {
  uint8_t seed[kScalarSize];
  rng->random(seed, sizeof seed);
  *this = fromSeed(seed);
}

LocalIdentity LocalIdentity::fromSeed(const uint8_t* seed) {
  LocalIdentity id;
  SHA512Of(id.prv_key, seed, kScalarSize, nullptr, 0, nullptr, 0);
  // Clamping clears the low three bits, making the scalar a multiple of the cofactor 8, then
  // clears bit 255 and sets bit 254. A first byte of 0xFF becomes 0xF8; a last byte of 0x00
  // becomes 0x40. It must come before PublicKeyOf(), which does not clamp. The prefix in bytes 32
  // to 63 is left as hashed.
  id.prv_key[0] &= 248;
  id.prv_key[31] &= 127;
  id.prv_key[31] |= 64;
  PublicKeyOf(id.pub_key, id.prv_key);
  return id;
}

// The signature is deterministic: the same key and message give the same 64 bytes. `sig` is
// cleared before the message is read, so the two must not overlap.
void LocalIdentity::sign(uint8_t* sig, const uint8_t* message, int len) const {
  std::memset(sig, 0, kSignatureSize);
  if (len < 0 || !SodiumReady()) return;
  size_t messageLength = static_cast<size_t>(len);
  uint8_t wide[kSHA512Size];
  uint8_t r[kScalarSize];
  // The secret prefix, not a random source, makes r differ from message to message.
  SHA512Of(wide, prv_key + kScalarSize, kScalarSize, message, messageLength, nullptr, 0);
  ReduceScalar(r, wide);
  // R = r B; r is 0 only with negligible chance, and then no signature is made.
  if (crypto_scalarmult_ed25519_base_noclamp(sig, r) != 0) return;
  uint8_t k[kScalarSize];
  // Reads R back from the first half of `sig`, so the multiplication above has to come first. The
  // public key is hashed in too, and must be the one that belongs to prv_key.
  SHA512Of(wide, sig, kScalarSize, pub_key, kPublicKeySize, message, messageLength);
  ReduceScalar(k, wide);
  uint8_t s[kScalarSize];
  // The clamped scalar is larger than L, so it is reduced as well. Scalars are little-endian: the
  // 32 zero bytes after it are the high half and leave its value unchanged.
  uint8_t scalarWide[kSHA512Size] = {};
  std::memcpy(scalarWide, prv_key, kScalarSize);
  ReduceScalar(s, scalarWide);
  uint8_t ks[kScalarSize];
  crypto_core_ed25519_scalar_mul(ks, k, s);
  // Both operations work mod L, so S comes out below L, as verification requires.
  crypto_core_ed25519_scalar_add(sig + kScalarSize, r, ks);
}

bool LocalIdentity::calcSharedSecret(uint8_t* secret, const uint8_t* other_pub_key) const {
  return SharedSecretOf(secret, prv_key, other_pub_key);
}

// Tries the key from both sides of an exchange with the reference pair. One side uses the scalar
// clamped by X25519, the other the public key made from it unclamped, so a scalar that was not
// clamped almost surely gives two different secrets and is refused.
bool LocalIdentity::validatePrivateKey(const uint8_t* prv) {
  uint8_t pub[kPublicKeySize];
  PublicKeyOf(pub, prv);
  // Besides the zeros of a failed derivation, this turns away otherwise well-formed keys whose
  // public key begins with 0x00 or 0xFF.
  if (pub[0] == 0x00 || pub[0] == 0xFF) return false;
  LocalIdentity reference(kReferencePrivateKey, kReferencePublicKey);
  uint8_t ours[kSecretSize];
  uint8_t theirs[kSecretSize];
  if (!SharedSecretOf(ours, prv, reference.pub_key) || !SharedSecretOf(theirs, reference.prv_key, pub))
    return false;
  static const uint8_t zeros[kSecretSize] = {};
  return std::memcmp(ours, theirs, kSecretSize) == 0 && std::memcmp(ours, zeros, kSecretSize) != 0;
}

// Writes as much of the stored form as fits in whole parts: below 64 bytes nothing, from 64 to 95
// the private key alone, from 96 both. The return value is the count written.
size_t LocalIdentity::writeTo(uint8_t* dest, size_t max) const {
  if (max < kPrivateKeySize) return 0;
  std::memcpy(dest, prv_key, kPrivateKeySize);
  if (max < kPrivateKeySize + kPublicKeySize) return kPrivateKeySize;
  std::memcpy(dest + kPrivateKeySize, pub_key, kPublicKeySize);
  return kPrivateKeySize + kPublicKeySize;
}

// 64 bytes derive the public key, 96 bytes take it as stored without comparing it with the private
// one, and another length leaves the identity unchanged without telling the caller.
void LocalIdentity::readFrom(const uint8_t* src, size_t len) {
  if (len == kPrivateKeySize) {
    std::memcpy(prv_key, src, kPrivateKeySize);
    PublicKeyOf(pub_key, prv_key);
  } else if (len == kPrivateKeySize + kPublicKeySize) {
    std::memcpy(prv_key, src, kPrivateKeySize);
    std::memcpy(pub_key, src + kPrivateKeySize, kPublicKeySize);
  }
}

// The stream form puts the public key first, the reverse of the byte-array form, so the two cannot
// be read for each other. If the public key comes up short, the private key is not read.
bool LocalIdentity::readFrom(Stream& s) {
  return s.readBytes(pub_key, kPublicKeySize) == kPublicKeySize &&
         s.readBytes(prv_key, kPrivateKeySize) == kPrivateKeySize;
}

bool LocalIdentity::writeTo(Stream& s) const {
  return s.write(pub_key, kPublicKeySize) == kPublicKeySize &&
         s.write(prv_key, kPrivateKeySize) == kPrivateKeySize;
}

void LocalIdentity::printTo(Stream& s) const {
  static const char kPublicLabel[] = "pub_key: ";
  static const char kPrivateLabel[] = "prv_key: ";
  static const uint8_t kLineFeed = '\n';
  // The - 1 leaves out the terminating null of the label. The output includes the whole private
  // key in hexadecimal, so the stream must be one that may hold it.
  s.write(reinterpret_cast<const uint8_t*>(kPublicLabel), sizeof kPublicLabel - 1);
  Utils::printHex(s, pub_key, kPublicKeySize);
  s.write(&kLineFeed, 1);
  s.write(reinterpret_cast<const uint8_t*>(kPrivateLabel), sizeof kPrivateLabel - 1);
  Utils::printHex(s, prv_key, kPrivateKeySize);
  s.write(&kLineFeed, 1);
}

}  // namespace mesh
