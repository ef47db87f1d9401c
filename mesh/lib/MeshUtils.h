// The mesh library's hashing, its one encryption-and-authentication scheme, hexadecimal text, the
// random-number interface and the byte-stream interface. AES-128, SHA-256 and HMAC come from OpenSSL's
// libcrypto. Nothing here throws; every operation reads and writes only the lengths it is given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mesh {

constexpr int kPublicKeySize = 32;
constexpr int kPrivateKeySize = 64;
constexpr int kSignatureSize = 64;
constexpr int kSecretSize = 32;  // shared secrets and channel keys (a 16-byte key is followed by zeros)
constexpr int kCipherKeySize = 16;
constexpr int kCipherBlockSize = 16;
constexpr int kCipherMacSize = 2;

// Little-endian numbers, the order of every multi-byte number on the air.
inline uint16_t ReadLittle16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline void WriteLittle16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}
inline uint32_t ReadLittle32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void WriteLittle32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A byte stream, for the identities' stream forms.
class Stream {
 public:
  virtual int available() = 0;
  virtual int read() = 0;  // one byte, or -1 when none
  virtual size_t readBytes(uint8_t* dest, size_t n) = 0;
  virtual size_t write(const uint8_t* src, size_t n) = 0;

 protected:
  ~Stream() = default;
};

// The source of random bytes, supplied by the host.
class RNG {
 public:
  virtual void random(uint8_t* dest, size_t len) = 0;
  // min + (r mod (max - min)) for a little-endian u32 r of 4 random bytes; `max` must exceed `min`
  // (when it does not, the answer is `min`).
  uint32_t nextInt(uint32_t min, uint32_t max);

 protected:
  ~RNG() = default;
};

class Utils {
 public:
  // SHA-256 of the message (or of two fragments one after the other), cut to `hash_size` bytes (at
  // most 32).
  static void sha256(uint8_t* hash, size_t hash_size, const uint8_t* msg, int msg_len);
  static void sha256(uint8_t* hash, size_t hash_size, const uint8_t* frag1, int frag1_len,
                     const uint8_t* frag2, int frag2_len);

  // AES-128 with the first 16 bytes of `secret`, each block on its own; a final partial block is
  // padded with zeros. Both answer `len` rounded up to 16 (0 when `len` < 1); `dest` must hold that.
  static int encrypt(const uint8_t* secret, uint8_t* dest, const uint8_t* src, int len);
  static int decrypt(const uint8_t* secret, uint8_t* dest, const uint8_t* src, int len);

  // Writes 2 MAC bytes (the start of HMAC-SHA256 keyed with all 32 bytes of `secret`, over the
  // ciphertext), then the ciphertext; answers its length + 2.
  static int encryptThenMAC(const uint8_t* secret, uint8_t* dest, const uint8_t* src, int len);
  // The inverse: 0 when `len` < 3 or the MAC differs; else the deciphered length (`len` - 2 rounded up
  // to 16), which `dest` must hold.
  static int MACThenDecrypt(const uint8_t* secret, uint8_t* dest, const uint8_t* src, int len);

  static void toHex(char* dest, const uint8_t* src, size_t len);  // 2 * len + 1 bytes
  static void printHex(Stream& s, const uint8_t* src, size_t len);
  static bool isHexChar(char c);
  static bool fromHex(uint8_t* dest, int size, const char* src);
  static int parseTextParts(char* text, const char* parts[], int max, char delim = ',');
};

}  // namespace mesh
