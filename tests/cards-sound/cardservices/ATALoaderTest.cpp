// The ATA loader's decisions without a drive: the card type, partition map strings, the boot
// checksum and the drive's error codes.
#include "cards-sound/cardservices/ATALoader.h"

#include <gtest/gtest.h>

#include <vector>

#include "cards-sound/cards/CardInformation.h"

namespace ata_loader_test {

TEST(ATALoader, AFixedDiskWithAnATAExtensionIsAnATACard) {
  struct Row {
    bool functionSeen;
    unsigned char function;
    std::vector<std::vector<unsigned char>> extensions;
    unsigned long expected;
  };
  const std::vector<Row> rows = {
      {true, 4, {{1, 1}}, 1},  {true, 4, {{2, 0}, {1, 1}}, 1},  // the second kept extension
      {true, 4, {{1, 2}}, 0},  {true, 4, {}, 0},
      {true, 1, {{1, 1}}, 0},   // memory, not a fixed disk
      {false, 4, {{1, 1}}, 0},  // no function-id tuple
  };
  for (const Row& row : rows) {
    TCardPCMCIA card;
    if (row.functionSeen) card.SetFlags(card.Flags() | TCardPCMCIA::kFunctionIdSeen);
    card.fFunctionCode = row.function;
    card.fNumFunctionExtensions = static_cast<uint8_t>(row.extensions.size());
    for (size_t i = 0; i < row.extensions.size(); ++i)
      for (size_t b = 0; b < row.extensions[i].size(); ++b)
        card.fFunctionExtension[i][b] = row.extensions[i][b];
    EXPECT_EQ(TCardATALoader::GetCardType(&card), row.expected) << int(row.function);
  }
  EXPECT_EQ(TCardATALoader::GetCardType(nullptr), 0u);
}

TEST(ATALoader, PartitionStringsCompareIgnoringTheCaseOfLetters) {
  struct Row {
    const char* a;
    const char* b;
    unsigned long max;
    unsigned long expected;
  };
  for (const Row& row :
       {Row{"Corla_Veltor", "Corla_Veltor", 32, 1}, Row{"CORLA_veltor", "Corla_Veltor", 32, 1},
        Row{"Corla_Veltor", "Corla_Veltor_Driver", 32, 0}, Row{"ARM610", "arm610", 16, 1},
        Row{"ARM610", "ARM611", 16, 0}, Row{"abcd", "abcd", 4, 0},  // no end within 3
        Row{"abc", "abc", 4, 1}, Row{"", "", 1, 1}, Row{"a", "a", 1, 0}, Row{"a_b", "A_B", 8, 1},
        Row{"[", "{", 8, 0}}) {
    EXPECT_EQ(TCardATALoader::SameStrings(row.a, row.b, row.max), row.expected) << row.a << " " << row.b;
  }
  EXPECT_EQ(TCardATALoader::SameStrings(nullptr, "a", 8), 0u);
}

TEST(ATALoader, TheBootChecksumAddsAndRotates) {
  EXPECT_EQ(TCardATALoader::ChecksumOf(nullptr, 0), 0xFFFFu);
  const unsigned char one[] = {1};
  EXPECT_EQ(TCardATALoader::ChecksumOf(one, 1), 2u);
  const unsigned char two[] = {1, 1};
  EXPECT_EQ(TCardATALoader::ChecksumOf(two, 2), 6u);  // (2 + 1) << 1
  const unsigned char high[] = {0x80, 0x00};
  // 0x80 -> 0x100; 0x100 -> 0x200
  EXPECT_EQ(TCardATALoader::ChecksumOf(high, 2), 0x200u);
  std::vector<unsigned char> carry(16, 0xFF);
  unsigned long sum = 0;
  for (unsigned char byte : carry) {
    sum = (sum + byte) & 0xFFFF;
    sum = ((sum << 1) | (sum >> 15)) & 0xFFFF;
  }
  EXPECT_EQ(TCardATALoader::ChecksumOf(carry.data(), carry.size()), sum == 0 ? 0xFFFFu : sum);
  const unsigned char zeros[] = {0, 0, 0};
  EXPECT_EQ(TCardATALoader::ChecksumOf(zeros, 3), 0xFFFFu);  // a final 0
}

TEST(ATALoader, TheLowestErrorBitDecidesTheCode) {
  EXPECT_EQ(ATACheckError(0), -10578);
  for (int bit = 0; bit < 8; ++bit)
    EXPECT_EQ(ATACheckError(static_cast<unsigned char>(1u << bit)), -10570 - bit);
  EXPECT_EQ(ATACheckError(0x84), -10572);
  EXPECT_EQ(ATACheckError(0xFF), -10570);
}

}  // namespace ata_loader_test
