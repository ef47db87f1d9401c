// Hashing, the block cipher scheme and hexadecimal text of the mesh library, over libcrypto (loaded
// by the first of them, see LibCrypto.h).
//
// An encrypted payload (the output of encryptThenMAC):
//
//   offset  size    content
//   0       2       the first 2 bytes of HMAC-SHA256 (key: all 32 secret bytes) over the ciphertext
//   2       16 * k  AES-128 (key: the first 16 secret bytes), each 16-byte block enciphered on its own;
//                   the plaintext's last block is padded with zero bytes
//
// A ciphertext from outside may have any length: a final partial block is deciphered from a copy
// filled out with zeros, so nothing past the bytes given is read.
#include "mesh/lib/MeshUtils.h"

#include <cstring>

#include "mesh/lib/LibCrypto.h"

namespace mesh {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kSHA256Size = 32;

int RoundUpToBlock(int len) {
  return (len + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize;
}

// Runs AES-128 over `len` bytes block by block; a partial last block goes through a zero-filled copy
// and comes out whole. False when libcrypto refuses (out of memory) or cannot be loaded.
bool CipherBlocks(const uint8_t* secret, uint8_t* dest, const uint8_t* src, int len, bool encrypting) {
  const SLibCrypto* crypto = LibCrypto();
  if (crypto == nullptr) return false;
  EVP_CIPHER_CTX* context = crypto->cipherContextNew();
  if (context == nullptr) return false;
  bool ok =
      crypto->cipherInit(context, crypto->aes128ECB(), nullptr, secret, nullptr, encrypting ? 1 : 0) == 1 &&
      crypto->cipherContextSetPadding(context, 0) == 1;
  for (int offset = 0; ok && offset < len; offset += kCipherBlockSize) {
    uint8_t block[kCipherBlockSize] = {};
    int take = len - offset < kCipherBlockSize ? len - offset : kCipherBlockSize;
    std::memcpy(block, src + offset, static_cast<size_t>(take));
    int written = 0;
    ok = crypto->cipherUpdate(context, dest + offset, &written, block, kCipherBlockSize) == 1 &&
         written == kCipherBlockSize;
  }
  crypto->cipherContextFree(context);
  return ok;
}

bool MacOf(const uint8_t* secret, const uint8_t* data, int len, uint8_t* mac) {
  const SLibCrypto* crypto = LibCrypto();
  if (crypto == nullptr) return false;
  unsigned int macLength = 0;
  return crypto->hmac(crypto->sha256(), secret, kSecretSize, data, static_cast<size_t>(len), mac,
                      &macLength) != nullptr &&
         macLength == kSHA256Size;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace

uint32_t RNG::nextInt(uint32_t min, uint32_t max) {
  uint8_t bytes[4];
  random(bytes, sizeof bytes);
  uint32_t r = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
               (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  if (max <= min) return min;
  return min + r % (max - min);
}

void Utils::sha256(uint8_t* hash, size_t hash_size, const uint8_t* msg, int msg_len) {
  sha256(hash, hash_size, msg, msg_len, nullptr, 0);
}

void Utils::sha256(uint8_t* hash, size_t hash_size, const uint8_t* frag1, int frag1_len, const uint8_t* frag2,
                   int frag2_len) {
  uint8_t full[kSHA256Size] = {};
  const SLibCrypto* crypto = LibCrypto();
  EVP_MD_CTX* context = crypto != nullptr ? crypto->digestContextNew() : nullptr;
  if (context != nullptr) {
    bool ok = crypto->digestInit(context, crypto->sha256(), nullptr) == 1;
    if (ok && frag1_len > 0) ok = crypto->digestUpdate(context, frag1, static_cast<size_t>(frag1_len)) == 1;
    if (ok && frag2_len > 0) ok = crypto->digestUpdate(context, frag2, static_cast<size_t>(frag2_len)) == 1;
    if (ok) crypto->digestFinal(context, full, nullptr);
    crypto->digestContextFree(context);
  }
  std::memcpy(hash, full, hash_size < kSHA256Size ? hash_size : kSHA256Size);
}

int Utils::encrypt(const uint8_t* secret, uint8_t* dest, const uint8_t* src, int len) {
  if (len < 1) return 0;
  CipherBlocks(secret, dest, src, len, true);
  return RoundUpToBlock(len);
}

int Utils::decrypt(const uint8_t* secret, uint8_t* dest, const uint8_t* src, int len) {
  if (len < 1) return 0;
  CipherBlocks(secret, dest, src, len, false);
  return RoundUpToBlock(len);
}

int Utils::encryptThenMAC(const uint8_t* secret, uint8_t* dest, const uint8_t* src, int len) {
  int cipherLength = encrypt(secret, dest + kCipherMacSize, src, len);
  uint8_t mac[kSHA256Size] = {};
  MacOf(secret, dest + kCipherMacSize, cipherLength, mac);
  std::memcpy(dest, mac, kCipherMacSize);
  return cipherLength + kCipherMacSize;
}

int Utils::MACThenDecrypt(const uint8_t* secret, uint8_t* dest, const uint8_t* src, int len) {
  if (len <= kCipherMacSize) return 0;
  uint8_t mac[kSHA256Size];
  if (!MacOf(secret, src + kCipherMacSize, len - kCipherMacSize, mac)) return 0;
  // MacOf succeeded, so the library is loaded.
  if (LibCrypto()->memcmp(mac, src, kCipherMacSize) != 0) return 0;
  return decrypt(secret, dest, src + kCipherMacSize, len - kCipherMacSize);
}

void Utils::toHex(char* dest, const uint8_t* src, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    *dest++ = kHexDigits[src[i] >> 4];
    *dest++ = kHexDigits[src[i] & 0x0F];
  }
  *dest = 0;
}

void Utils::printHex(Stream& s, const uint8_t* src, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    uint8_t digits[2] = {static_cast<uint8_t>(kHexDigits[src[i] >> 4]),
                         static_cast<uint8_t>(kHexDigits[src[i] & 0x0F])};
    s.write(digits, 2);
  }
}

bool Utils::isHexChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool Utils::fromHex(uint8_t* dest, int size, const char* src) {
  if (size < 0 || std::strlen(src) != static_cast<size_t>(size) * 2) return false;
  for (int i = 0; i < size; ++i)
    dest[i] = static_cast<uint8_t>((HexValue(src[2 * i]) << 4) | HexValue(src[2 * i + 1]));
  return true;
}

// Every delimiter becomes a NUL; the parts are the texts between them (a text without delimiters is
// one part, an empty text one empty part), of which the first `max` are stored.
int Utils::parseTextParts(char* text, const char* parts[], int max, char delim) {
  int count = 0;
  char* start = text;
  for (char* p = text;; ++p) {
    if (*p == delim || *p == 0) {
      bool end = *p == 0;
      *p = 0;
      if (count < max) parts[count++] = start;
      if (end) break;
      start = p + 1;
    }
  }
  return count;
}

}  // namespace mesh
