// The card services stand-in: host card images in sockets 0 and 1, their memory windows, device
// records, write protection, and the per-socket voltage counts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "stores/cards-standin/CardServices.h"
#include "stores/flash/CardPower.h"
#include "stores/flash/Flash.h"

namespace {

class CardServices : public ::testing::Test {
 protected:
  void SetUp() override { HostCardResetSockets(); }
  void TearDown() override { HostCardResetSockets(); }

  static SHostCardImage Image(size_t size, uint8_t fill) {
    SHostCardImage image;
    image.common.assign(size, fill);
    return image;
  }
};

const uint8_t* Window(int socket) {
  return reinterpret_cast<const uint8_t*>(gCardSockets[socket]->CommonMemBaseAddr());
}

TEST_F(CardServices, StartsWithNoSocketsAndAnswersZero) {
  EXPECT_EQ(gNumberOfHWSockets, 0);
  EXPECT_EQ(InitCardServices(), 0);
  for (int socket = 0; socket < kMaxCardSockets; ++socket) {
    EXPECT_EQ(gCardSockets[socket]->SocketNumber(), socket);
    EXPECT_FALSE(HostCardPresent(socket));
    EXPECT_EQ(HostCardInSocket(socket), nullptr);
    EXPECT_EQ(HostCardCommonSize(socket), 0u);
    EXPECT_EQ(gCardSockets[socket]->VppVoltageSpec(), 3u);
    EXPECT_EQ(gCardSockets[socket]->VppMaxCurrent(), 0x7270E00u);
  }
}

TEST_F(CardServices, OnlySocketsZeroAndOneTakeImages) {
  EXPECT_EQ(HostCardInsert(0, Image(4096, 0xFF)), 0);
  EXPECT_EQ(HostCardInsert(1, Image(8192, 0xFF)), 0);
  EXPECT_EQ(HostCardInsert(2, Image(4096, 0xFF)), -10006);
  EXPECT_EQ(HostCardInsert(-1, Image(4096, 0xFF)), -10006);
  EXPECT_EQ(HostCardCommonSize(0), 4096u);
  EXPECT_EQ(HostCardCommonSize(1), 8192u);
  EXPECT_EQ(HostCardCommonSize(2), 0u);
  EXPECT_NE(HostCardInSocket(0), HostCardInSocket(1));
  EXPECT_EQ(HostCardInSocket(0)->CommonMemorySize(), 4096u);
}

TEST_F(CardServices, WritesAndBitsAndErasesSetOnes) {
  ASSERT_EQ(HostCardInsert(0, Image(1024, 0xFF)), 0);
  const uint8_t data[] = {0xF0, 0x0F, 0x55};
  EXPECT_EQ(HostCardFlashWrite(0, 100, data, 3), 0);
  const uint8_t over[] = {0x3C, 0xFF, 0xFF};
  EXPECT_EQ(HostCardFlashWrite(0, 100, over, 3), 0);
  std::vector<uint8_t> bytes = HostCardImageBytes(0);
  EXPECT_EQ(bytes[100], 0x30);
  EXPECT_EQ(bytes[101], 0x0F);
  EXPECT_EQ(bytes[102], 0x55);
  EXPECT_EQ(Window(0)[100], 0x30);  // the window is the image
  EXPECT_EQ(HostCardFlashErase(0, 100, 2), 0);
  bytes = HostCardImageBytes(0);
  EXPECT_EQ(bytes[100], 0xFF);
  EXPECT_EQ(bytes[101], 0xFF);
  EXPECT_EQ(bytes[102], 0x55);
}

TEST_F(CardServices, RefusedWritesChangeNothing) {
  ASSERT_EQ(HostCardInsert(0, Image(1024, 0xFF)), 0);
  const uint8_t zeros[8] = {};
  struct Case {
    const char* what;
    unsigned long socket, offset, length;
    bool writeProtected;
  };
  const Case cases[] = {
      {"another socket", 2, 0, 8, false},         {"an empty socket", 1, 0, 8, false},
      {"past the image", 0, 1020, 8, false},      {"an offset past the image", 0, 4096, 0, false},
      {"a length that wraps", 0, 8, ~0UL, false}, {"a write-protected card", 0, 0, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostCardSetWriteProtected(0, c.writeProtected);
    EXPECT_EQ(HostCardFlashWrite(c.socket, c.offset, zeros, c.length), -10006);
    EXPECT_EQ(HostCardFlashErase(c.socket, c.offset, c.length), -10006);
    EXPECT_EQ(HostCardImageBytes(0), std::vector<uint8_t>(1024, 0xFF));
  }
  HostCardSetWriteProtected(0, false);
  EXPECT_EQ(HostCardFlashWrite(0, 1016, zeros, 8), 0);  // the last bytes
}

TEST_F(CardServices, PullingLeavesAnErasedWindowAndSwappingKeepsItsAddress) {
  ASSERT_EQ(HostCardInsert(0, Image(2048, 0x00)), 0);
  unsigned long base = gCardSockets[0]->CommonMemBaseAddr();
  TCardPCMCIA* first = HostCardInSocket(0);
  HostCardPull(0);
  EXPECT_FALSE(HostCardPresent(0));
  EXPECT_EQ(HostCardInSocket(0), nullptr);
  EXPECT_EQ(HostCardCommonSize(0), 0u);
  EXPECT_EQ(gCardSockets[0]->CommonMemBaseAddr(), base);
  EXPECT_EQ(Window(0)[0], 0xFF);
  EXPECT_EQ(Window(0)[2047], 0xFF);
  const uint8_t zero = 0;
  EXPECT_EQ(HostCardFlashWrite(0, 0, &zero, 1), -10006);
  // A smaller card in the same window; the old card's record stays readable.
  ASSERT_EQ(HostCardInsert(0, Image(1024, 0x11)), 0);
  EXPECT_EQ(gCardSockets[0]->CommonMemBaseAddr(), base);
  EXPECT_NE(HostCardInSocket(0), first);
  EXPECT_EQ(first->GetNumberOfDevices(), 0u);
  EXPECT_EQ(Window(0)[1023], 0x11);
  EXPECT_EQ(Window(0)[1024], 0xFF);
  // Swapping without a pull: the new card replaces the old one.
  ASSERT_EQ(HostCardInsert(0, Image(1024, 0x22)), 0);
  EXPECT_EQ(HostCardImageBytes(0), std::vector<uint8_t>(1024, 0x22));
}

TEST_F(CardServices, AttributeMemoryHoldsTheCardInformation) {
  SHostCardImage image = Image(1024, 0xFF);
  image.attribute = {0x01, 0x03, 0xD9};
  ASSERT_EQ(HostCardInsert(1, image), 0);
  const uint8_t* attribute = reinterpret_cast<const uint8_t*>(gCardSockets[1]->AttributeMemBaseAddr());
  EXPECT_EQ(attribute[1], 0x03);
  EXPECT_EQ(attribute[31], 0xFF);  // padded to 32 bytes
}

TEST_F(CardServices, WriteProtectionAndIOCardsAsSocketsAndHandlersSeeThem) {
  SHostCardImage image = Image(1024, 0xFF);
  image.writeProtected = true;
  ASSERT_EQ(HostCardInsert(0, image), 0);
  EXPECT_TRUE(gCardSockets[0]->IsWriteProtected());
  EXPECT_FALSE(gCardSockets[0]->IsIOInteface());
  EXPECT_EQ(HostCardHandler(0)->CardStatus(), 4u);
  HostCardSetWriteProtected(0, false);
  EXPECT_EQ(HostCardHandler(0)->CardStatus(), 0u);
  image.writeProtected = false;
  image.ioInterface = true;
  ASSERT_EQ(HostCardInsert(1, image), 0);
  EXPECT_TRUE(gCardSockets[1]->IsIOInteface());
  HostCardPull(1);
  EXPECT_FALSE(gCardSockets[1]->IsIOInteface());
}

TEST_F(CardServices, DeviceRecordsAreAddedAndFoundByIndex) {
  ASSERT_EQ(HostCardInsert(0, Image(1024, 0xFF)), 0);
  TCardPCMCIA* card = HostCardInSocket(0);
  EXPECT_EQ(card->GetCardDevice(0), nullptr);
  auto* device = new TCardDevice;
  EXPECT_EQ(device->fSize, 0u);
  EXPECT_EQ(device->VendorId(), 0u);
  device->SetVendorId(0x89A0);
  EXPECT_EQ(device->fVendorCode[0], 0x89);
  EXPECT_EQ(device->fVendorCode[1], 0xA0);
  card->AddCardDevice(device);
  EXPECT_EQ(card->GetNumberOfDevices(), 1u);
  EXPECT_EQ(card->GetCardDevice(0), device);
  EXPECT_EQ(card->GetCardDevice(1), nullptr);
  EXPECT_EQ(card->GetCardDevice(0xFFFFFFFF), nullptr);
}

TEST_F(CardServices, SupplyAndProgrammingVoltagesCountUsersPerSocket) {
  EXPECT_EQ(VccOn(0, 1), 0);  // only if on: nobody uses it yet
  EXPECT_EQ(VccUsers(0), 0u);
  EXPECT_EQ(VccOn(0, 0), 1);
  EXPECT_EQ(VccOn(0, 1), 1);
  EXPECT_EQ(VccUsers(0), 2u);
  EXPECT_EQ(VppOn(1, 0), 1);
  EXPECT_EQ(VccUsers(1), 1u);
  EXPECT_EQ(VppUsers(1), 1u);
  EXPECT_EQ(VppUsers(0), 0u);
  VppOff(1);
  EXPECT_EQ(VccUsers(1), 0u);
  EXPECT_EQ(VppUsers(1), 0u);
  VppOff(1);
  VccOff(1);  // never below 0
  EXPECT_EQ(VccUsers(1), 0u);
  EXPECT_EQ(VppOn(1, 1), 0);
  EXPECT_EQ(VppUsers(1), 0u);
  VccOff(0);
  VccOff(0);
  EXPECT_EQ(VccUsers(0), 0u);
  EXPECT_EQ(VccOn(4, 0), 0);
  EXPECT_EQ(VccOn(kInternalFlashSocket, 0), 1);
  unsigned long internal = InternalVppUsers();
  EXPECT_EQ(VppOn(kInternalFlashSocket, 0), 1);
  EXPECT_EQ(InternalVppUsers(), internal + 1);
  EXPECT_EQ(VppUsers(0) + VppUsers(1), 0u);
  VppOff(kInternalFlashSocket);
  EXPECT_EQ(InternalVppUsers(), internal);
  EXPECT_FALSE(IsVccOffNotifyRegistered(0));
  UnregisterVccOffNotify(0);
  EXPECT_EQ(VccIdleTimeout(0), 36864000u);
}

TEST_F(CardServices, ResetEmptiesEverySocket) {
  ASSERT_EQ(HostCardInsert(0, Image(1024, 0xFF)), 0);
  gNumberOfHWSockets = 2;
  gCardSockets[0]->SetControl(10);
  VccOn(0, 0);
  HostCardResetSockets();
  EXPECT_EQ(gNumberOfHWSockets, 0);
  EXPECT_FALSE(HostCardPresent(0));
  EXPECT_EQ(gCardSockets[0]->CommonMemBaseAddr(), 0u);
  EXPECT_EQ(gCardSockets[0]->Control(), 0u);
  EXPECT_EQ(VccUsers(0), 0u);
}

std::u16string Reason() {
  const unsigned short* text = CardReinsertReason();
  std::u16string out;
  for (; text != nullptr && *text != 0; ++text)
    out.push_back(static_cast<char16_t>(*text));
  return out;
}

TEST_F(CardServices, TheReinsertReasonIsACopyOrThePackageAlertAndNullClearsIt) {
  EXPECT_EQ(CardReinsertReason(), nullptr);
  unsigned short name[] = {'M', 'a', 'p', 's', 0x00E9, 0};
  SetCardReinsertReason(name, 0);
  name[0] = 'X';  // the reason is a copy
  EXPECT_EQ(Reason(), u"Maps\u00E9");
  SetCardReinsertReason(name, 1);
  EXPECT_EQ(Reason(), u"The package \"Xaps\u00E9\" still needs this card. Please insert it again.");
  SetCardReinsertReason(nullptr, 1);
  EXPECT_EQ(CardReinsertReason(), nullptr);
  const unsigned short empty[] = {0};
  SetCardReinsertReason(empty, 0);
  ASSERT_NE(CardReinsertReason(), nullptr);
  EXPECT_EQ(Reason(), u"");
  SetCardReinsertReason(nullptr, 0);
  EXPECT_EQ(CardReinsertReason(), nullptr);
}

}  // namespace
