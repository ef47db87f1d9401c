// DES: the standard's worked example, agreement with OpenSSL's DES-ECB under the shifted-key rule and
// the word layout, the key bits that are ignored, block counting and pointer advance, and the password
// key derivation (including the pinned built-in initial key).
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
  Block block = {0x01234567, 0x89ABCDEF};
  DESEncodeNonce(kExampleKey.data(), block.data());
  EXPECT_EQ(block, (Block{0x85E81354, 0x0F0AB405}));
  DESDecodeNonce(kExampleKey.data(), block.data());
  EXPECT_EQ(block, (Block{0x01234567, 0x89ABCDEF}));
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
  const Block plain = {0x01234567, 0x89ABCDEF};
  for (int i = 0; i < 50; ++i) {
    const Block key = {static_cast<unsigned int>(random()), static_cast<unsigned int>(random())};
    const Block flipped = {key[0] ^ static_cast<unsigned int>(random() & 0x80808080),
                           key[1] ^ static_cast<unsigned int>(random() & 0x80808080)};
    Block a = plain;
    Block b = plain;
    DESEncodeNonce(key.data(), a.data());
    DESEncodeNonce(flipped.data(), b.data());
    EXPECT_EQ(a, b) << i;
  }
  // Bit 0 is used.
  const Block key = {0, 0};
  const Block lowBit = {0x01000000, 0};
  Block a = plain;
  Block b = plain;
  DESEncodeNonce(key.data(), a.data());
  DESEncodeNonce(lowBit.data(), b.data());
  EXPECT_NE(a, b);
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
