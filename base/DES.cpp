// DES through OpenSSL's libcrypto (its single-block DES interface, which needs no provider), and the
// key derivation from passwords, which chains DES blocks.
#include "base/DES.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <cstring>

namespace {

static_assert(sizeof(DES_key_schedule) == kDESScheduleWords * sizeof(unsigned int),
              "a key schedule fits the 32 words callers reserve for it");

// The built-in initial key of the password derivation. Every stored password key depends on it.
constexpr unsigned int kDESInitialKey[2] = {0x56EB139C, 0x4AD7206F};
constexpr int kPasswordCharsPerBlock = 4;

void ToBytes(const unsigned int* words, unsigned char* bytes) {
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<unsigned char>(words[i / 4] >> (24 - 8 * (i % 4)));
}

void FromBytes(const unsigned char* bytes, unsigned int* words) {
  words[0] = words[1] = 0;
  for (int i = 0; i < 8; ++i)
    words[i / 4] = (words[i / 4] << 8) | bytes[i];
}

void MakeSchedule(const unsigned int* key, DES_key_schedule* schedule) {
  DES_cblock bytes;
  ToBytes(key, bytes);
  // This system reads key bits 0 to 6 of each byte where the standard reads bits 1 to 7.
  for (unsigned char& byte : bytes)
    byte = static_cast<unsigned char>(byte << 1);
  DES_set_key_unchecked(&bytes, schedule);
}

// One block through the library's block function, which takes the block's eight bytes as two words
// read least significant byte first (as its ECB call does; that call also brings the library's string
// and error code along when linked from the static archive).
void CryptBlock(const DES_key_schedule* schedule, unsigned int* block, bool decrypt) {
  unsigned char bytes[8];
  ToBytes(block, bytes);
  DES_LONG halves[2] = {0, 0};
  for (int i = 0; i < 8; ++i)
    halves[i / 4] |= static_cast<DES_LONG>(bytes[i]) << (8 * (i % 4));
  DES_encrypt1(halves, const_cast<DES_key_schedule*>(schedule), decrypt ? DES_DECRYPT : DES_ENCRYPT);
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<unsigned char>(halves[i / 4] >> (8 * (i % 4)));
  FromBytes(bytes, block);
}

void CryptBlocks(const unsigned int* words, long length, unsigned int** data, bool decrypt) {
  DES_key_schedule schedule;
  std::memcpy(&schedule, words, sizeof schedule);
  for (long left = length; left >= 8; left -= 8) {
    CryptBlock(&schedule, *data, decrypt);
    *data += 2;
  }
}

void CryptBlockUnderKey(const unsigned int* key, unsigned int* block, bool decrypt) {
  DES_key_schedule schedule;
  MakeSchedule(key, &schedule);
  CryptBlock(&schedule, block, decrypt);
}

// Sets bit 0 of each byte whose bit 0 is clear and whose other seven bits hold an even number of ones.
unsigned int AdjustLowBits(unsigned int word) {
  for (int shift = 0; shift < 32; shift += 8) {
    const unsigned int byte = (word >> shift) & 0xFF;
    if ((byte & 1) == 0 && __builtin_popcount(byte >> 1) % 2 == 0) word |= 1u << shift;
  }
  return word;
}

}  // namespace

void DESKeySched(const unsigned int* key, unsigned int* schedule) {
  DES_key_schedule made;
  MakeSchedule(key, &made);
  std::memcpy(schedule, &made, sizeof made);
}

void DESEncode(const unsigned int* schedule, long length, unsigned int** data) {
  CryptBlocks(schedule, length, data, false);
}

void DESDecode(const unsigned int* schedule, long length, unsigned int** data) {
  CryptBlocks(schedule, length, data, true);
}

void DESEncodeNonce(const unsigned int* key, unsigned int* nonce) {
  CryptBlockUnderKey(key, nonce, false);
}

void DESDecodeNonce(const unsigned int* key, unsigned int* nonce) {
  CryptBlockUnderKey(key, nonce, true);
}

// Each step encrypts the next four characters, (c0 << 16 | c1, c2 << 16 | c3), under the key so far
// and makes the result the new key. Characters after the terminating 0 count as 0, and the steps end
// with the first block that is not four nonzero characters (so an empty password encrypts one zero
// block, and a password whose length is a multiple of four ends with a zero block).
void DESCharToKey(const UniChar* password, unsigned int* key) {
  key[0] = kDESInitialKey[0];
  key[1] = kDESInitialKey[1];
  const UniChar* next = password;
  bool ended = password == nullptr;
  bool full;
  do {
    unsigned int c[kPasswordCharsPerBlock] = {};
    full = true;
    for (unsigned int& character : c) {
      if (!ended && *next != 0) {
        character = *next++;
      } else {
        ended = true;
        full = false;
      }
    }
    unsigned int block[2] = {(c[0] << 16) | c[1], (c[2] << 16) | c[3]};
    CryptBlockUnderKey(key, block, false);
    key[0] = AdjustLowBits(block[0]);
    key[1] = AdjustLowBits(block[1]);
  } while (full);
}
