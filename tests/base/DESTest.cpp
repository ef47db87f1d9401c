// DES: the standard's worked example, agreement with OpenSSL's DES-ECB under the shifted-key rule, the
// key bits that are ignored, block counting and pointer advance, and the password key derivation
// (including the pinned built-in initial key).
#include "base/DES.h"

#include <gtest/gtest.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <array>
#include <random>
#include <vector>

namespace {

using Block = std::array<unsigned int, 2>;

// The standard's worked example key 13 34 57 79 9B BC DF F1 in this implementation's key bits: every
// byte shifted right by one.
constexpr Block kExampleKey = {0x091A2B3C, 0x4D5E6F78};

// The built-in initial key of `DESCharToKey`. Every stored password key depends on it.
constexpr Block kInitialKey = {0x56EB139C, 0x4AD7206F};

// Encrypts with OpenSSL under the standard key whose bytes are this key's bytes shifted left by one.
Block OpenSSLCrypt(const Block& key, const Block& block, bool encrypt) {
  DES_cblock keyBytes;
  DES_cblock input;
  DES_cblock output;
  for (int i = 0; i < 8; ++i) {
    const unsigned int word = key[i / 4];
    keyBytes[i] = static_cast<unsigned char>((word >> (24 - 8 * (i % 4))) << 1);
    input[i] = static_cast<unsigned char>(block[i / 4] >> (24 - 8 * (i % 4)));
  }
  DES_key_schedule schedule;
  DES_set_key_unchecked(&keyBytes, &schedule);
  DES_ecb_encrypt(&input, &output, &schedule, encrypt ? DES_ENCRYPT : DES_DECRYPT);
  Block result = {0, 0};
  for (int i = 0; i < 8; ++i)
    result[i / 4] = (result[i / 4] << 8) | output[i];
  return result;
}

// The key adjustment of a derived key, byte by byte: bit 0 is set when it was clear and the other
// seven bits hold an even number of ones.
unsigned int AdjustedKeyWord(unsigned int word) {
  unsigned int result = 0;
  for (int i = 0; i < 4; ++i) {
    unsigned int byte = (word >> (8 * i)) & 0xFF;
    int ones = 0;
    for (int bit = 1; bit < 8; ++bit)
      ones += (byte >> bit) & 1;
    if ((byte & 1) == 0 && ones % 2 == 0) byte |= 1;
    result |= byte << (8 * i);
  }
  return result;
}

// `DESCharToKey` step by step through OpenSSL: each block of four characters encrypted under the key
// so far.
Block ReferencePasswordKey(const std::vector<UniChar>& password) {
  Block key = kInitialKey;
  size_t next = 0;
  while (true) {
    UniChar c[4] = {0, 0, 0, 0};
    bool full = true;
    for (auto& character : c) {
      if (next < password.size()) {
        character = password[next++];
      } else {
        full = false;
      }
    }
    const Block block = {(unsigned{c[0]} << 16) | c[1], (unsigned{c[2]} << 16) | c[3]};
    const Block encrypted = OpenSSLCrypt(key, block, true);
    key = {AdjustedKeyWord(encrypted[0]), AdjustedKeyWord(encrypted[1])};
    if (!full) return key;
  }
}

Block DerivedKey(std::vector<UniChar> password) {
  password.push_back(0);
  Block key;
  DESCharToKey(password.data(), key.data());
  return key;
}

TEST(DESTest, WorkedExampleOfTheStandard) {
  unsigned int schedule[kDESScheduleWords];
  DESKeySched(kExampleKey.data(), schedule);
  // K1 = 000110 110000 001011 101111 | 111111 000111 000001 110010.
  EXPECT_EQ(schedule[0], 0x1B02EFu);
  EXPECT_EQ(schedule[1], 0xFC7072u);
  // K16 = 110010 110011 110110 001011 | 000011 100001 011111 110101.
  EXPECT_EQ(schedule[30], 0xCB3D8Bu);
  EXPECT_EQ(schedule[31], 0x0E17F5u);
  EXPECT_EQ(DESfrk(schedule[0], schedule[1], 0xF0AAF0AA), 0x234AA9BBu);

  unsigned int ip[2];
  DESip(0x01234567, 0x89ABCDEF, ip);
  EXPECT_EQ(ip[0], 0xCC00CCFFu);
  EXPECT_EQ(ip[1], 0xF0AAF0AAu);

  Block block = {0x01234567, 0x89ABCDEF};
  DESEncodeNonce(kExampleKey.data(), block.data());
  EXPECT_EQ(block, (Block{0x85E81354, 0x0F0AB405}));
  DESDecodeNonce(kExampleKey.data(), block.data());
  EXPECT_EQ(block, (Block{0x01234567, 0x89ABCDEF}));
}

TEST(DESTest, PermuteFollowsItsListsAndAnswersTheEndOfTheTable) {
  // Two lists: (bit 0, bit 63) and (bit 1), then the end of the table.
  const unsigned char table[] = {0, 63, 64, 1, 64, 128, 99};
  unsigned int out[2] = {7, 7};
  EXPECT_EQ(DESpermute(table, 0x80000000, 0x00000003, out), table + 6);
  EXPECT_EQ(out[0], 3u);  // bit 0 first, so highest
  EXPECT_EQ(out[1], 1u);
  DESpermute(table, 0, 0x00000002, out);
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], 1u);
}

TEST(DESTest, AgreesWithOpenSSLUnderTheShiftedKey) {
  std::mt19937 random(46);
  for (int i = 0; i < 200; ++i) {
    const Block key = {static_cast<unsigned int>(random()), static_cast<unsigned int>(random())};
    const Block plain = {static_cast<unsigned int>(random()), static_cast<unsigned int>(random())};
    unsigned int schedule[kDESScheduleWords];
    DESKeySched(key.data(), schedule);
    Block block = plain;
    unsigned int* cursor = block.data();
    DESEncode(schedule, 8, &cursor);
    EXPECT_EQ(block, OpenSSLCrypt(key, plain, true)) << i;
    cursor = block.data();
    DESDecode(schedule, 8, &cursor);
    EXPECT_EQ(block, plain) << i;
    Block decrypted = plain;
    DESDecodeNonce(key.data(), decrypted.data());
    EXPECT_EQ(decrypted, OpenSSLCrypt(key, plain, false)) << i;
  }
}

TEST(DESTest, BitSevenOfEveryKeyByteIsIgnored) {
  std::mt19937 random(7);
  for (int i = 0; i < 50; ++i) {
    const Block key = {static_cast<unsigned int>(random()), static_cast<unsigned int>(random())};
    const Block flipped = {key[0] ^ static_cast<unsigned int>(random() & 0x80808080),
                           key[1] ^ static_cast<unsigned int>(random() & 0x80808080)};
    unsigned int a[kDESScheduleWords];
    unsigned int b[kDESScheduleWords];
    DESKeySched(key.data(), a);
    DESKeySched(flipped.data(), b);
    for (int w = 0; w < kDESScheduleWords; ++w)
      EXPECT_EQ(a[w], b[w]) << i << " " << w;
  }
  // Bit 0 is used.
  const Block key = {0, 0};
  const Block lowBit = {0x01000000, 0};
  unsigned int a[kDESScheduleWords];
  unsigned int b[kDESScheduleWords];
  DESKeySched(key.data(), a);
  DESKeySched(lowBit.data(), b);
  EXPECT_NE(std::vector<unsigned int>(a, a + kDESScheduleWords),
            std::vector<unsigned int>(b, b + kDESScheduleWords));
}

TEST(DESTest, EncodeProcessesWholeBlocksAndAdvancesThePointer) {
  unsigned int schedule[kDESScheduleWords];
  DESKeySched(kExampleKey.data(), schedule);
  const struct {
    long length;
    int blocks;
  } cases[] = {{12, 1}, {7, 0}, {0, 0}, {-8, 0}, {16, 2}, {23, 2}};
  for (const auto& c : cases) {
    unsigned int data[6] = {0x01234567, 0x89ABCDEF, 0x01234567, 0x89ABCDEF, 0x01234567, 0x89ABCDEF};
    unsigned int* cursor = data;
    DESEncode(schedule, c.length, &cursor);
    EXPECT_EQ(cursor, data + 2 * c.blocks) << c.length;
    for (int block = 0; block < 3; ++block) {
      const Block expected = block < c.blocks ? Block{0x85E81354, 0x0F0AB405} : Block{0x01234567, 0x89ABCDEF};
      EXPECT_EQ(data[2 * block], expected[0]) << c.length << " block " << block;
      EXPECT_EQ(data[2 * block + 1], expected[1]) << c.length << " block " << block;
    }
  }
}

TEST(DESTest, PasswordKeysChainOneBlockPerFourCharacters) {
  // The pinned key of the empty password: one all-zero block under the initial key.
  EXPECT_EQ(DerivedKey({}), (Block{0x91BD26CE, 0x59CF1758}));
  EXPECT_EQ(DerivedKey({}), ReferencePasswordKey({}));
  Block fromNull;
  DESCharToKey(nullptr, fromNull.data());
  EXPECT_EQ(fromNull, DerivedKey({}));

  const std::vector<std::vector<UniChar>> passwords = {
      {'a'},
      {'a', 'b', 'c'},
      {'a', 'b', 'c', 'd'},  // two blocks: the characters, then zeros
      {'a', 'b', 'c', 'd', 'e'},
      {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'},
      {0x4E2D, 0x6587, 0x00E9, 0xFFFF},
  };
  for (const auto& password : passwords) {
    EXPECT_EQ(DerivedKey(password), ReferencePasswordKey(password)) << password.size();
  }
  // Four characters take a second, all-zero block after the first.
  const Block first = OpenSSLCrypt(kInitialKey, {0x00610062, 0x00630064}, true);
  const Block oneBlock = {AdjustedKeyWord(first[0]), AdjustedKeyWord(first[1])};
  const Block second = OpenSSLCrypt(oneBlock, {0, 0}, true);
  EXPECT_EQ(DerivedKey({'a', 'b', 'c', 'd'}),
            (Block{AdjustedKeyWord(second[0]), AdjustedKeyWord(second[1])}));
}

}  // namespace
