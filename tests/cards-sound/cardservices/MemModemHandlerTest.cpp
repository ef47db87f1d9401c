// The memory card handler: device kinds, usable regions, flash drivers with their fallback, the card's
// name, status, card-specific requests and the information structure written onto a static RAM card.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cards-sound/cards/CardInformation.h"
#include "cards-sound/cardservices/MemModemHandler.h"
#include "stores/cards-standin/CardServices.h"
#include "stores/flash/CardPower.h"
#include "stores/flash/FlashSeries2.h"
#include "tests/support/HostCardFiles.h"

namespace mem_modem_handler_test {

// Tests the handler directly, with no server and no booted world. Each test inserts a card file,
// describes its devices by hand in the card's record, and calls the handler as the server would.
class MemModemHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    HostCardResetSockets();
    // No server is started in this fixture, so the socket count is set by hand.
    gNumberOfHWSockets = 2;
    // The object is made from its class information and comes back as the TCardHandler interface.
    // The downcast holds because kClassInfo names this very class.
    handler = static_cast<TCHMemModem*>(NewProtocolFrom<TCardHandler>(TCHMemModem::kClassInfo));
    ASSERT_NE(handler, nullptr);
  }
  void TearDown() override {
    // The handler goes first, while the sockets and card it was installed on still exist. Being
    // made from class information, it is freed through Delete and not with the delete operator.
    handler->Delete();
    HostCardResetSockets();
  }

  // A card in socket 0 of `size` bytes of common memory; its record has no devices yet.
  TCardPCMCIA* Insert(unsigned long size = 1024 * 1024) {
    TCardPCMCIA* card = files.Insert(0, std::vector<uint8_t>(size, 0xFF));
    // An ASSERT cannot be used in a function that returns a value, so a failed insertion is
    // recorded and the null pointer handed on.
    EXPECT_NE(card, nullptr);
    return card;
  }
  static TCardDevice* AddDevice(TCardPCMCIA* card, uint8_t type, unsigned long address, unsigned long size,
                                unsigned char attribute = 0, unsigned long speed = 250) {
    auto* device = new TCardDevice(speed, size, 5000000, 0, attribute, 0, type, address);
    // The card keeps this very object, not a copy, so tests may set vendor, chip count or size
    // through the returned pointer after adding it.
    card->AddCardDevice(device);
    return device;
  }

  host_card_files::HostCardFiles files;
  TCHMemModem* handler = nullptr;
};

TEST_F(MemModemHandler, DeviceTypesGiveKindsAndOthersAreNotRecognised) {
  struct Case {
    uint8_t type;
    unsigned long kind;
  } cases[] = {{1, kCHDeviceROM}, {2, kCHDeviceROM}, {6, kCHDeviceSRAM}, {3, 0}, {4, 0}, {7, 0}, {13, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TCardPCMCIA* card = Insert();
    AddDevice(card, c.type, 0, 65536);
    // A static RAM device would make any card recognised. That type 3 is still refused, and type 1
    // still counts one device, shows that this one was passed over.
    AddDevice(card, 6, 65536, 65536, TCardDevice::kAttributeMemory);  // attribute devices never count
    if (c.kind == 0) {
      EXPECT_EQ(handler->RecognizeCard(gCardSockets[0], card), -10501);
      EXPECT_EQ(handler->InstallServices(gCardSockets[0], card, 0), -10501);
      EXPECT_EQ(handler->GetNumberOfDevice(), 0u);
      continue;
    }
    EXPECT_EQ(handler->RecognizeCard(gCardSockets[0], card), 0);
    ASSERT_EQ(handler->InstallServices(gCardSockets[0], card, 0), 0);
    ASSERT_EQ(handler->GetNumberOfDevice(), 1u);
    unsigned long kind = 0;
    // Starts as a non-null pointer, so that the null found below must have been written by
    // GetDeviceInfo. Outputs passed as nullptr are skipped.
    void* driver = &kind;
    EXPECT_EQ(handler->GetDeviceInfo(0, &kind, nullptr, &driver, nullptr, nullptr), 0);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(driver, nullptr);
    EXPECT_EQ(handler->RemoveServices(), 0);
    EXPECT_EQ(handler->GetNumberOfDevice(), 0u);
  }
}

// The region starts at the device's address, or at the data start when that lies inside the
// device, rounded up to 4096. It runs to the device's end: a device at 100 of 65536 bytes ends at
// 65636, so from 4096 it has 61540 bytes left.
TEST_F(MemModemHandler, UsableRegionsStartAtTheDataStartRoundedToAPage) {
  struct Case {
    unsigned long address, size, dataStart, flags;
    unsigned long offset, length;
  } cases[] = {
      {0, 524288, 0x1000, 0, 4096, 524288 - 4096},  // data start inside the device
      {0, 524288, 0, 3, 4096, 524288 - 4096},       // mirrored information: 128, rounded up
      {8192, 65536, 0x1000, 0, 8192, 65536},        // the device lies after the data start
      {0, 8192, 0x100000, 0, 0, 8192},              // the data start lies past the device
      {100, 65536, 0, 0, 4096, 65636 - 4096},       // rounded up within the device
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    TCardPCMCIA* card = Insert();
    // The data start and flags must be set before InstallServices, which works out the regions.
    card->fDataStart = c.dataStart;
    card->SetFlags(c.flags);
    AddDevice(card, 6, c.address, c.size);
    // Installed again for each case without RemoveServices: device 0 then describes the new card,
    // not the one before.
    ASSERT_EQ(handler->InstallServices(gCardSockets[0], card, 0), 0);
    unsigned long offset = 0, length = 0, physical = 1;
    ASSERT_EQ(handler->GetDeviceInfo(0, nullptr, &physical, nullptr, &offset, &length), 0);
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(length, c.length);
    // The physical offset is counted from the socket's attribute memory, so for common memory it
    // is the distance between the two bases.
    EXPECT_EQ(physical, gCardSockets[0]->CommonMemBaseAddr() - gCardSockets[0]->AttributeMemBaseAddr());
  }
}

TEST_F(MemModemHandler, ARegionStartingPastTheDevicesEndGetsNoRecord) {
  TCardPCMCIA* card = Insert();
  AddDevice(card, 6, 100, 100);  // its region would start at 4096, past its end
  EXPECT_EQ(handler->InstallServices(gCardSockets[0], card, 0), -10501);
  EXPECT_EQ(handler->GetNumberOfDevice(), 0u);
  // This device starts on a page and keeps its whole region. The first one is still on the card
  // and is simply skipped, so one record is made.
  AddDevice(card, 6, 4096, 4096);
  ASSERT_EQ(handler->InstallServices(gCardSockets[0], card, 0), 0);
  EXPECT_EQ(handler->GetNumberOfDevice(), 1u);
}

TEST_F(MemModemHandler, AFlashDeviceGetsTheSystemsFlashDriver) {
  TCardPCMCIA* card = Insert();
  TCardDevice* device = AddDevice(card, 5, 0, 1024 * 1024);
  // InstallServices picks the driver from these fields, so they are filled in before it is called.
  device->SetVendorId(0x89A0);
  device->fSizeCode = 17;
  device->fChipCount = 1;
  ASSERT_EQ(handler->InstallServices(gCardSockets[0], card, 0), 0);
  unsigned long kind = 0;
  void* driver = nullptr;
  ASSERT_EQ(handler->GetDeviceInfo(0, &kind, nullptr, &driver, nullptr, nullptr), 0);
  EXPECT_EQ(kind, kCHDeviceFlash);
  ASSERT_NE(driver, nullptr);
  // The driver word is the flash driver as the stores read it: a TFlash.
  EXPECT_STREQ(static_cast<TFlash*>(driver)->ClassInfo()->ImplementationName(), "TFlashSeries2");
  // The driver must survive suspend and resume: the pointer fetched before them is still accepted
  // as a key afterwards.
  EXPECT_EQ(handler->SuspendServices(), 0);
  EXPECT_EQ(handler->ResumeServices(gCardSockets[0], card, 0), 0);
  // Its driver is the key of the card-specific requests.
  EXPECT_EQ(handler->CardSpecific(2, nullptr, reinterpret_cast<uintptr_t>(driver)), 0);
  EXPECT_EQ(handler->CardSpecific(2, nullptr, 12345), -10005);
  EXPECT_EQ(handler->CardSpecific(2, nullptr, 0), -10005);  // no I/O record
  // Request 13 is refused even with a valid key, so the request number is checked as well as the
  // key.
  EXPECT_EQ(handler->CardSpecific(13, nullptr, reinterpret_cast<uintptr_t>(driver)), -10005);
  // Preset to 7 to prove that request 9 writes the zero. Unlike request 2, it accepts a key of 0.
  unsigned long location = 7;
  EXPECT_EQ(handler->CardSpecific(9, &location, 0), 0);
  EXPECT_EQ(location, 0u);
}

TEST_F(MemModemHandler, AFlashThatNoDriverTakesFailsAndKeepsNothing) {
  TCardPCMCIA* card = Insert();
  TCardDevice* device = AddDevice(card, 5, 0, 1024 * 1024);
  device->SetVendorId(0x1234);  // no vendor the system's driver knows
  // This static RAM would be usable by itself, but a flash device without a driver fails the whole
  // installation. A device whose region is empty is only skipped.
  AddDevice(card, 6, 0, 65536);
  long result = handler->InstallServices(gCardSockets[0], card, 0);
  EXPECT_NE(result, 0);
  EXPECT_EQ(handler->GetNumberOfDevice(), 0u);
}

TEST_F(MemModemHandler, TheCardsNameJoinsItsStringsAndTheLastDevice) {
  TCardPCMCIA* card = Insert();
  card->SetCardManufacturer("ACME");
  card->SetCardProduct("RAM");
  AddDevice(card, 6, 0, 2 * 1024 * 1024);
  EXPECT_STREQ(handler->CardIdString(card), "ACMERAM");  // no device records yet
  ASSERT_EQ(handler->InstallServices(gCardSockets[0], card, 0), 0);
  // The last part comes from the installed device records: speed 250 and 2097152 / 1024 = 2048K.
  EXPECT_STREQ(handler->CardIdString(card), "ACMERAM250 ns 2048K bytes");
  card->SetCardManufacturer("A manufacturer of thirty chars");
  // The name is cut at 31 characters, wherever that falls: 30 from the manufacturer leave room for
  // one letter of the product. With 26, the product's three fit and two digits of the speed
  // follow.
  EXPECT_STREQ(handler->CardIdString(card), "A manufacturer of thirty charsR");
  card->SetCardManufacturer("Twenty-six characters long");
  EXPECT_STREQ(handler->CardIdString(card), "Twenty-six characters longRAM25");
  EXPECT_EQ(std::strlen(handler->CardIdString(card)), 31u);
  EXPECT_STREQ(handler->CardIdString(nullptr), "");
}

TEST_F(MemModemHandler, StatusComesFromThePinsUnderPower) {
  TCardPCMCIA* card = Insert();
  AddDevice(card, 6, 0, 65536);
  EXPECT_EQ(handler->CardStatus(), 3u);  // no socket yet
  ASSERT_EQ(handler->InstallServices(gCardSockets[0], card, 0), 0);
  EXPECT_EQ(handler->CardStatus(), 3u);
  // Reading the pins needs power, and the count of 0 shows that CardStatus has given its use of
  // the supply back.
  EXPECT_EQ(CardVccCount(0), 0u);
  ASSERT_EQ(files.SetWriteProtected(0, true), 0);
  // Write protection adds 4 to the status, 3 becoming 7. It also turns the answer for an
  // unrecognised card from -10501 into -10512.
  EXPECT_EQ(handler->CardStatus(), 7u);
  EXPECT_EQ(handler->ParseUnrecognizedCard(gCardSockets[0], card), -10512);
  ASSERT_EQ(files.SetWriteProtected(0, false), 0);
  EXPECT_EQ(handler->ParseUnrecognizedCard(gCardSockets[0], card), -10501);
  EXPECT_EQ(handler->ParseUnrecognizedCard(nullptr, card), -10501);
}

TEST_F(MemModemHandler, BusAccessFollowsTheCardsBusModeFlag) {
  TCardPCMCIA* card = Insert();
  AddDevice(card, 6, 0, 65536);
  // Starts with another control bit set: the flag adds 16 to give 17, and clearing it takes away
  // just those 16, leaving the 1.
  gCardSockets[0]->SetControl(1);
  card->SetFlags(TCardPCMCIA::kBusModeFlag);
  EXPECT_EQ(handler->RecognizeCard(gCardSockets[0], card), 0);
  EXPECT_EQ(gCardSockets[0]->GetControl(), 17u);
  card->SetFlags(0);
  EXPECT_EQ(handler->RecognizeCard(gCardSockets[0], card), 0);
  EXPECT_EQ(gCardSockets[0]->GetControl(), 1u);
}

// The low three bits choose a unit, the upper five hold the count less one. The smallest unit that
// needs no more than 32 counts is taken: 1 MB is 32 units of 32 KB, giving 31 * 8 + 3 = 0xFB,
// while 2 MB needs 16 units of 128 KB, giving 15 * 8 + 4 = 0x7C.
TEST(MemModemSizeByte, UnitsAndCodes) {
  EXPECT_EQ(CardDeviceSizeByte(2 * 1024 * 1024), 0x7C);
  EXPECT_EQ(CardDeviceSizeByte(1024 * 1024), 0xFB);
  EXPECT_EQ(CardDeviceSizeByte(16 * 1024), 0xF8);
  EXPECT_EQ(CardDeviceSizeByte(512), 0x00);
  EXPECT_EQ(CardDeviceSizeByte(64 * 1024 * 1024), 0xFE);
}

// Card address a of a window is host byte a XOR 3.
uint8_t CardByte(const uint8_t* window, unsigned long address) {
  // The XOR reverses the bytes within each four-byte word: address 0 is host byte 3, 1 is 2, and 5
  // is 6.
  return window[address ^ 3];
}

TEST_F(MemModemHandler, AnUnformattedStaticRAMCardGetsAMinimalInformationStructure) {
  TCardPCMCIA* card = Insert(2 * 1024 * 1024);
  AddDevice(card, 6, 0, 2 * 1024 * 1024);
  EXPECT_EQ(handler->FormatCIS(gCardSockets[0], card), 0);  // a valid CIS: nothing to do
  EXPECT_EQ(CardByte(HostCardCommonMemory(0), 0), 0xFF);
  card->SetFlags(TCardPCMCIA::kCISFailed | TCardPCMCIA::kMirroredInformation);
  ASSERT_EQ(handler->FormatCIS(gCardSockets[0], card), 0);
  // A chain of entries, each a code, a length and that many bytes: 3 bytes after index 1 lead to
  // 5, 3 after index 6 lead to 10, and 0x11 = 17 after index 11 lead to the closing 0xFF at 29.
  // Changing the text means changing that length too. Index 8 is the size byte for 2 MB.
  const uint8_t expected[] = {0x13, 0x03, 'C',  'I',  'S',  0x01, 0x03, 0x61, 0x7C, 0xFF,
                              0x40, 0x11, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00,
                              0x01, 'V',  'e',  'l',  't',  'O',  'S',  0x00, 0x00, 0xFF};
  for (unsigned long a = 0; a < sizeof expected; ++a)
    EXPECT_EQ(CardByte(HostCardCommonMemory(0), a), expected[a]) << a;
  EXPECT_EQ(CardByte(HostCardCommonMemory(0), 30), 0xFF);

  // Without the mirrored flag the structure goes to attribute memory, in a shorter form and on
  // even addresses, hence 2 * i below. The size byte follows the device record, now 1 MB, and not
  // the real size of the card.
  card->SetFlags(TCardPCMCIA::kCISFailed);
  card->GetCardDevice(0)->fSize = 1024 * 1024;
  ASSERT_EQ(handler->FormatCIS(gCardSockets[0], card), 0);
  const uint8_t attribute[] = {0x01, 0x03, 0x61, 0xFB, 0xFF, 0x14, 0x00, 0xFF};
  for (unsigned long i = 0; i < sizeof attribute; ++i)
    EXPECT_EQ(CardByte(HostCardAttributeMemory(0), 2 * i), attribute[i]) << i;
}

TEST_F(MemModemHandler, OnlyAStaticRAMFirstDeviceIsFormatted) {
  TCardPCMCIA* card = Insert(65536);
  AddDevice(card, 1, 0, 65536);
  card->SetFlags(TCardPCMCIA::kCISFailed | TCardPCMCIA::kMirroredInformation);
  // The result is 0 for a card that is left alone as well, so the first byte is checked to show
  // that nothing was written.
  EXPECT_EQ(handler->FormatCIS(gCardSockets[0], card), 0);
  EXPECT_EQ(CardByte(HostCardCommonMemory(0), 0), 0xFF);
  // A card with no devices has no first device to look at; it too is left alone with result 0.
  TCardPCMCIA bare;
  bare.SetFlags(TCardPCMCIA::kCISFailed);
  EXPECT_EQ(handler->FormatCIS(gCardSockets[0], &bare), 0);
}

}  // namespace mem_modem_handler_test
