// DES: the permutations, S-boxes and key rotations of the standard, the round structure, and the key
// derivation from passwords. Permutations are written below in the standard's own numbering and turned
// into the stored list form at compile time, so that they can be checked against the standard by eye.
#include "base/DES.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

// Stored permutation tables. A table is one or more lists followed by kEndOfTable; each list makes one
// output word and ends with kEndOfList:
//
//   list 1: source bit, source bit, ..., kEndOfList   -> out[0], first entry its highest used bit
//   list 2: source bit, ..., kEndOfList                -> out[1]
//   kEndOfTable
//
// Source bits are counted from the least significant bit (0) of the 64-bit input first:second to its
// most significant (63). A list of n entries makes an n-bit word, right-aligned.
constexpr unsigned char kEndOfList = 64;
constexpr unsigned char kEndOfTable = 128;

// The standard numbers bits from 1 at the most significant end of its input. These turn its numbers
// into stored source bits for the three kinds of input the tables read.
constexpr unsigned char FromBlockBit(int n) {  // a 64-bit block or key
  return static_cast<unsigned char>(64 - n);
}
constexpr unsigned char FromWordBit(int n) {  // a 32-bit half block held in the second word
  return static_cast<unsigned char>(32 - n);
}
constexpr unsigned char FromHalfKeyBit(int n) {  // C (bits 1 to 28) in the first word, D in the second
  return static_cast<unsigned char>(n <= 28 ? 60 - n : 56 - n);
}

template <size_t N, size_t Lists>
constexpr std::array<unsigned char, N + Lists + 1> MakePermutation(const unsigned char (&standard)[N],
                                                                   unsigned char (*from)(int)) {
  static_assert(N % Lists == 0);
  std::array<unsigned char, N + Lists + 1> table{};
  size_t out = 0;
  for (size_t list = 0; list < Lists; ++list) {
    for (size_t i = 0; i < N / Lists; ++i)
      table[out++] = from(standard[list * (N / Lists) + i]);
    table[out++] = kEndOfList;
  }
  table[out] = kEndOfTable;
  return table;
}

constexpr unsigned char kStandardIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                           62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                           57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                           61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr unsigned char kStandardInverseIP[64] = {
    40, 8,  48, 16, 56, 24, 64, 32, 39, 7,  47, 15, 55, 23, 63, 31, 38, 6,  46, 14, 54, 22,
    62, 30, 37, 5,  45, 13, 53, 21, 61, 29, 36, 4,  44, 12, 52, 20, 60, 28, 35, 3,  43, 11,
    51, 19, 59, 27, 34, 2,  42, 10, 50, 18, 58, 26, 33, 1,  41, 9,  49, 17, 57, 25};
constexpr unsigned char kStandardPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                            10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,  // C
                                            63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                            14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};  // D
constexpr unsigned char kStandardPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                            26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                            51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr unsigned char kStandardE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                                          12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                                          22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr unsigned char kStandardP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                          2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr auto kIP = MakePermutation<64, 2>(kStandardIP, FromBlockBit);
constexpr auto kInverseIP = MakePermutation<64, 2>(kStandardInverseIP, FromBlockBit);
constexpr auto kPC1 = MakePermutation<56, 2>(kStandardPC1, FromBlockBit);     // C, D: 28 bits each
constexpr auto kPC2 = MakePermutation<48, 2>(kStandardPC2, FromHalfKeyBit);   // 24 + 24 subkey bits
constexpr auto kExpansion = MakePermutation<48, 2>(kStandardE, FromWordBit);  // 24 + 24, as the subkey
constexpr auto kPermutationP = MakePermutation<32, 1>(kStandardP, FromWordBit);

constexpr int kRounds = 16;
constexpr int kKeyShifts[kRounds] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr uint32_t kHalfKeyMask = 0x0FFFFFFF;  // 28 bits

// The S-boxes as the standard prints them: four rows of 16, the row chosen by the outer bits of the
// 6-bit input and the column by the inner four.
constexpr unsigned char kStandardSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

// The S-boxes for direct lookup by the 6-bit input b1..b6 (b1 most significant): row b1b6, column
// b2b3b4b5.
constexpr auto kSBoxes = [] {
  std::array<std::array<unsigned char, 64>, 8> boxes{};
  for (int box = 0; box < 8; ++box) {
    for (int input = 0; input < 64; ++input) {
      const int row = ((input >> 4) & 2) | (input & 1);
      const int column = (input >> 1) & 15;
      boxes[box][input] = kStandardSBoxes[box][row * 16 + column];
    }
  }
  return boxes;
}();

// The built-in initial key of `DESCharToKey`, from which every password key of the system and of the
// docking exchange is derived; it must never change. Its eight bytes, most significant first in each
// word, are 56 EB 13 9C 4A D7 20 6F. It is kept as words rather than bytes in memory so that a
// password gives the same key on hosts of either byte order.
constexpr unsigned int kDESInitialKey[2] = {0x56EB139C, 0x4AD7206F};
constexpr int kPasswordCharsPerBlock = 4;

constexpr uint32_t RotateHalfKey(uint32_t half, int bits) {
  return ((half << bits) | (half >> (28 - bits))) & kHalfKeyMask;
}

void CryptBlock(const unsigned int* schedule, unsigned int* block, bool decrypt) {
  unsigned int lr[2];
  DESip(block[0], block[1], lr);
  unsigned int left = lr[0];
  unsigned int right = lr[1];
  for (int round = 0; round < kRounds; ++round) {
    const int k = decrypt ? kRounds - 1 - round : round;
    const unsigned int next = left ^ DESfrk(schedule[2 * k], schedule[2 * k + 1], right);
    left = right;
    right = next;
  }
  // The halves are swapped once more before the final permutation.
  DESpermute(kInverseIP.data(), right, left, block);
}

// Builds the schedule of `key` and encrypts or decrypts one block in place under it.
void CryptBlockUnderKey(const unsigned int* key, unsigned int* block, bool decrypt) {
  unsigned int schedule[kDESScheduleWords];
  DESKeySched(key, schedule);
  CryptBlock(schedule, block, decrypt);
}

void CryptBlocks(const unsigned int* schedule, long length, unsigned int** data, bool decrypt) {
  if (length < 8) return;
  for (long block = 0; block < length / 8; ++block) {
    CryptBlock(schedule, *data, decrypt);
    *data += 2;
  }
}

// Bit 0 of each byte of a derived key: a byte whose bit 0 is set keeps it; otherwise bit 0 is set
// when bits 1 to 7 hold an even number of ones.
unsigned int AdjustLowBits(unsigned int word) {
  for (int shift = 0; shift < 32; shift += 8) {
    const unsigned int byte = (word >> shift) & 0xFF;
    if ((byte & 1) == 0 && __builtin_popcount(byte >> 1) % 2 == 0) word |= 1u << shift;
  }
  return word;
}

}  // namespace

const unsigned char* DESpermute(const unsigned char* table, unsigned int first, unsigned int second,
                                unsigned int* out) {
  const uint64_t value = (static_cast<uint64_t>(first) << 32) | second;
  while (*table != kEndOfTable) {
    unsigned int word = 0;
    for (; *table != kEndOfList; ++table)
      word = (word << 1) | static_cast<unsigned int>((value >> *table) & 1);
    ++table;
    *out++ = word;
  }
  return table + 1;
}

void DESip(unsigned int first, unsigned int second, unsigned int* out) {
  DESpermute(kIP.data(), first, second, out);
}

unsigned int DESfrk(unsigned int first, unsigned int second, unsigned int r) {
  unsigned int expanded[2];
  DESpermute(kExpansion.data(), 0, r, expanded);
  expanded[0] ^= first;
  expanded[1] ^= second;
  unsigned int substituted = 0;
  for (int box = 0; box < 8; ++box) {
    const unsigned int half = expanded[box / 4];
    const int shift = 18 - 6 * (box % 4);
    substituted = (substituted << 4) | kSBoxes[box][(half >> shift) & 63];
  }
  unsigned int out;
  DESpermute(kPermutationP.data(), 0, substituted, &out);
  return out;
}

void DESKeySched(const unsigned int* key, unsigned int* schedule) {
  // PC-1 takes bit k - 1 where it names bit k: shift the whole key up one bit, which moves each
  // byte's bit 7 into the next byte's bit 0, a position that PC-1 never reads.
  const uint64_t shifted = ((static_cast<uint64_t>(key[0]) << 32) | key[1]) << 1;
  unsigned int halves[2];
  DESpermute(kPC1.data(), static_cast<unsigned int>(shifted >> 32), static_cast<unsigned int>(shifted),
             halves);
  uint32_t c = halves[0];
  uint32_t d = halves[1];
  for (int round = 0; round < kRounds; ++round) {
    c = RotateHalfKey(c, kKeyShifts[round]);
    d = RotateHalfKey(d, kKeyShifts[round]);
    DESpermute(kPC2.data(), c, d, &schedule[2 * round]);
  }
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
