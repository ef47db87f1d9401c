// Packages stored in a card's memory, as the card processor installs them through the package calls
// (stand-ins here): in place from common memory, through a pipe from attribute memory, data that is no
// package passed over, and packages that do not lie inside their window refused.
#include "cards-sound/cardservices/CardPackages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/Pipe.h"
#include "cards-sound/cards/CardInformation.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "cards-sound/cardservices/CardServer.h"
#include "stores/cards-standin/CardServices.h"
#include "tests/support/HostCardFiles.h"

namespace card_packages_test {

struct Calls {
  std::vector<std::string> lines;
  unsigned long nextId = 40;
};
Calls gCalls;

// A stand-in package: "package", then its size as a big-endian word at byte 8.
long Size(const void* bytes, unsigned long available) {
  const auto* at = static_cast<const uint8_t*>(bytes);
  if (available < 12 || std::memcmp(at, "package", 7) != 0) return -10401;
  return static_cast<long>(static_cast<unsigned long>(at[8]) << 24 | at[9] << 16 | at[10] << 8 | at[11]);
}

long FromMemory(void* package, unsigned long source, unsigned long* id) {
  gCalls.lines.push_back("memory " + std::string(static_cast<const char*>(package) + 12, 4) + " source " +
                         std::to_string(source));
  *id = gCalls.nextId++;
  return 0;
}

long FromPipe(CPipe* pipe, unsigned long source, unsigned long* id) {
  char bytes[16] = {};
  long count = sizeof bytes;
  unsigned char eof = 0;
  pipe->ReadChunk(bytes, count, eof);
  gCalls.lines.push_back("pipe " + std::string(bytes, 7) + " " + std::string(bytes + 12, 4) + " source " +
                         std::to_string(source));
  *id = gCalls.nextId++;
  return 0;
}

long Remove(unsigned long id) {
  gCalls.lines.push_back("remove " + std::to_string(id));
  return 0;
}

class CardPackages : public ::testing::Test {
 protected:
  void SetUp() override {
    HostCardResetSockets();
    gCalls = Calls();
    gCardPackageCalls.loadFromMemory = FromMemory;
    gCardPackageCalls.loadFromPipe = FromPipe;
    gCardPackageCalls.remove = Remove;
    gCardPackageCalls.packageSize = Size;
  }
  void TearDown() override {
    HostCardResetSockets();
    gCardPackageCalls = CardPackageCalls();
  }

  // A card of 8 KB in socket 1 with a stand-in package of `size` bytes at `offset` in common memory.
  TCardPCMCIA* Insert(unsigned long offset, unsigned long size, const char* tag) {
    std::vector<uint8_t> common(8192, 0);
    std::memcpy(common.data() + offset, "package0", 8);
    for (int i = 0; i < 4; ++i)
      common[offset + 8 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    std::memcpy(common.data() + offset + 12, tag, 4);
    return fFiles.Insert(1, common);
  }
  static void AddEntry(TCardPCMCIA* card, unsigned long offset, unsigned long size, uint8_t attribute) {
    auto* entry = new TCardPackage;
    entry->fOffset = offset;
    entry->fSize = size;
    entry->fMemorySpace = attribute;
    card->AddCardPackage(entry);
  }

  host_card_files::HostCardFiles fFiles;
  TCardSocket fSocket{1};
  TCardSocketState fState;
  TCardServer fServer;
};

TEST_F(CardPackages, PackagesInCommonAndAttributeMemoryAreInstalled) {
  TCardPCMCIA* card = Insert(4096, 2000, "comm");
  ASSERT_NE(card, nullptr);
  // Attribute memory carries data in every second byte.
  uint8_t* attribute = HostCardAttributeMemory(1);
  const char attributePackage[] =
      "package0\0\0\0\x10"
      "attr";
  for (unsigned long i = 0; i < 16; ++i)
    attribute[0x1000 + 2 * i + 1] = static_cast<uint8_t>(attributePackage[i]);
  AddEntry(card, 4096, 2000, 0);
  AddEntry(card, 100, 50, 0);  // zeros: no package
  AddEntry(card, 0x1000, 16, 1);
  ASSERT_EQ(fServer.LoadCardPackage(card, &fSocket, &fState), 0);
  EXPECT_EQ(gCalls.lines,
            (std::vector<std::string>{"memory comm source " + std::to_string(1 << 16 | 0x103),
                                      "pipe package attr source " + std::to_string(1 << 16 | 0x102)}));
  EXPECT_EQ(fState.packages[0], 40u);
  EXPECT_EQ(fState.packages[1], 0u);
  EXPECT_EQ(fState.packages[2], 41u);
  EXPECT_EQ(fState.flags & (1u << 24), 0u);  // no ATA card
}

TEST_F(CardPackages, APackageMustLieInsideItsWindow) {
  struct Row {
    unsigned long packageSize;
    unsigned long entryOffset;
    unsigned long entrySize;
    uint8_t attribute;
    long expected;
  };
  for (const Row& row : {Row{4096, 4096, 16, 0, 0},              // ends with the window
                         Row{4097, 4096, 16, 0, -10401},         // one byte past it
                         Row{16, 8190, 16, 0, -10401},           // no room for the signature
                         Row{16, 9000, 16, 0, -10401},           // past the window
                         Row{16, 262140, 16, 1, -10401},         // past the attribute window
                         Row{16, 0x1000, 200000, 1, -10401}}) {  // longer than the attribute window
    SetUp();
    TCardPCMCIA* card = Insert(4096, row.packageSize, "edge");
    ASSERT_NE(card, nullptr);
    uint8_t* attribute = HostCardAttributeMemory(1);
    for (unsigned long i = 0; i < 7; ++i)
      attribute[0x1000 + 2 * i + 1] = static_cast<uint8_t>("package"[i]);
    AddEntry(card, row.entryOffset, row.entrySize, row.attribute);
    EXPECT_EQ(fServer.LoadCardPackage(card, &fSocket, &fState), row.expected) << row.entryOffset;
    TearDown();
  }
}

TEST_F(CardPackages, WithoutThePackageCallsNothingIsInstalled) {
  gCardPackageCalls = CardPackageCalls();
  TCardPCMCIA* card = Insert(0, 100, "none");
  ASSERT_NE(card, nullptr);
  AddEntry(card, 0, 100, 0);
  EXPECT_EQ(fServer.LoadCardPackage(card, &fSocket, &fState), -10006);
  unsigned long id = 9;
  EXPECT_EQ(LoadCardPackageFromMemory(nullptr, 0, 0, &id), -10006);
  EXPECT_EQ(id, 0u);
  RemoveCardPackage(3);  // nothing to call
}

}  // namespace card_packages_test
