// The card handler and ATA driver interfaces: implementations made from their class records answer
// through the interfaces' slots, and the records they exchange keep and free what they own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cards-sound/cards/CardHandler.h"

namespace card_handler_test {

// Checks that a handler built from a class record can be driven wholly through the TCardHandler
// interface, and that the ATA and device records manage their memory. The test handler's methods
// return fixed answers, and those that go through Call also append their name to gCalls. That list
// is shared by the whole program, so a test clears it before making the calls it wants to compare.
// The later tests build records directly, let Clear or a destructor release their contents, and
// convert a 512-byte identify block.
std::vector<std::string> gCalls;

class TTestCardHandler : public TCardHandler {
 public:
  static const TClassInfo kClassInfo;
  long RecognizeCard(TCardSocket*, TCardPCMCIA*) override { return Call("RecognizeCard", 0); }
  long ParseUnrecognizedCard(TCardSocket*, TCardPCMCIA*) override {
    return Call("ParseUnrecognizedCard", -1);
  }
  long InstallServices(TCardSocket*, TCardPCMCIA*, unsigned long) override {
    return Call("InstallServices", 0);
  }
  long RemoveServices() override { return Call("RemoveServices", 0); }
  long SuspendServices() override { return Call("SuspendServices", 0); }
  long ResumeServices(TCardSocket*, TCardPCMCIA*, unsigned long) override {
    return Call("ResumeServices", 0);
  }
  long EmergencyShutdown() override { return Call("EmergencyShutdown", 0); }
  long FormatCIS(TCardSocket*, TCardPCMCIA*) override { return Call("FormatCIS", 0); }
  const char* CardIdString(TCardPCMCIA*) override { return "test card"; }
  unsigned long CardStatus() override { return kCardStatusBattery1 | kCardStatusBattery2; }
  unsigned long GetNumberOfDevice() override { return 1; }
  // Writes only through the kind pointer, which is why the test can pass null for the four other
  // outputs. A caller that passes a null kind would crash here.
  long GetDeviceInfo(unsigned long, unsigned long* kind, unsigned long*, void**, unsigned long*,
                     unsigned long*) override {
    *kind = kCHDeviceFlash;
    return 0;
  }
  void SetCardServerPort(unsigned long port) override { fPort = port; }
  void SetRemovableHandler(unsigned char removable) override { fRemovable = removable; }
  unsigned char GetRemovableHandler() override { return fRemovable; }
  long CardSpecific(unsigned long, void*, unsigned long) override { return -10005; }

  unsigned long fPort = 0;
  unsigned char fRemovable = 0;

 private:
  // Logs the name before handing back the result, so gCalls keeps the order of the calls. Methods
  // that bypass it, such as CardStatus and CardSpecific, leave no trace in the list.
  static long Call(const char* name, long result) {
    gCalls.emplace_back(name);
    return result;
  }
};

// constinit makes the compiler reject the record unless it is built at compile time, so it is
// ready before any dynamic initialisation. The second name is the interface name that the first
// test reads back through ClassInfo.
constinit const TClassInfo TTestCardHandler::kClassInfo =
    MakeClassInfo<TTestCardHandler>("TTestCardHandler", "TCardHandler");

TEST(CardHandler, AnImplementationAnswersThroughTheInterface) {
  TCardHandler* handler = NewProtocolFrom<TCardHandler>(TTestCardHandler::kClassInfo);
  ASSERT_NE(handler, nullptr);
  EXPECT_STREQ(PrivateClassInfoInterfaceName(handler->ClassInfo()), "TCardHandler");
  gCalls.clear();
  handler->SetCardServerPort(42);
  EXPECT_EQ(handler->RecognizeCard(nullptr, nullptr), 0);
  EXPECT_EQ(handler->ParseUnrecognizedCard(nullptr, nullptr), -1);
  EXPECT_EQ(handler->InstallServices(nullptr, nullptr, 0), 0);
  // The mask keeps the two lowest bits. Both must be set, which the two battery flags together
  // provide.
  EXPECT_EQ(handler->CardStatus() & 3, 3u);
  unsigned long kind = 0;
  EXPECT_EQ(handler->GetDeviceInfo(0, &kind, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(kind, 0x666C7368u);  // 'flsh'
  handler->SetRemovableHandler(1);
  EXPECT_EQ(handler->GetRemovableHandler(), 1);
  EXPECT_EQ(handler->CardSpecific(kCardSpecificLocation, nullptr, 0), -10005);
  // The comparison covers order as well as content. CardStatus, GetDeviceInfo and the
  // removable-handler calls ran too but do not log, so three names are expected.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"RecognizeCard", "ParseUnrecognizedCard", "InstallServices"}));
  // The downcast is valid because the object was made from TTestCardHandler's own record. The
  // interface has to be cast away to reach fPort, which belongs to the test class.
  EXPECT_EQ(static_cast<TTestCardHandler*>(handler)->fPort, 42u);
  handler->Delete();
  // Without a running class registry nothing is made by name.
  EXPECT_EQ(TCardHandler::New("TTestCardHandler"), nullptr);
  EXPECT_EQ(TATA::New("TATASimple"), nullptr);
}

TEST(CardHandler, RecordsKeepAndFreeWhatTheyOwn) {
  TATAPartitionInfo partitions;
  EXPECT_EQ(partitions.fPartitionIndex, 0xFFFFFFFFu);
  EXPECT_EQ(partitions.fSystemEntryBlock, 0xFFFFFFFFu);
  // Both blocks come from array new and pass to the record, which must release them in Clear. The
  // test therefore has no delete of its own.
  partitions.fDriverEntry = new uint8_t[512];
  partitions.fSystemEntry = new uint8_t[512];
  partitions.fPartitionIndex = 2;
  partitions.fReserved1 = 9;
  // Clear restores the index to all ones, its value in a new record, rather than to 0, while
  // fReserved1 goes to 0.
  partitions.Clear();
  EXPECT_EQ(partitions.fDriverEntry, nullptr);
  EXPECT_EQ(partitions.fSystemEntry, nullptr);
  EXPECT_EQ(partitions.fPartitionIndex, 0xFFFFFFFFu);
  EXPECT_EQ(partitions.fReserved1, 0u);
  partitions.fDriverEntry = new uint8_t[512];  // freed by the destructor

  TATABootParamBlock boot;
  EXPECT_EQ(boot.fSocket, nullptr);
  EXPECT_EQ(boot.fPartitionInfo, nullptr);
  TATALBACommandBlock lba;
  EXPECT_EQ(lba.fSectorCount, 0u);
  TATARegCommandBlock reg;
  EXPECT_EQ(reg.fCommand, 0);

  // A device record deletes a flash driver only when it owns it (class 1).
  for (uint8_t deviceClass : {kCHDeviceClassMemory, kCHDeviceClassIO}) {
    SCOPED_TRACE(deviceClass);
    TCardHandler* driver = NewProtocolFrom<TCardHandler>(TTestCardHandler::kClassInfo);
    {
      // The inner scope ends the device record's life before the check below, so its destructor
      // has already decided what happens to the driver.
      TCHDeviceInfo device;
      EXPECT_EQ(device.fKind, 0u);
      device.fClass = deviceClass;
      device.fFlashDriver = driver;
    }
    // For the memory class the record has deleted the driver, and a second Delete would touch
    // freed memory. For the I/O class the driver is still alive and the test has to release it.
    if (deviceClass != kCHDeviceClassMemory) driver->Delete();
  }
}

TEST(CardHandler, IdentifyDataIsConvertedToBigEndianWords) {
  uint8_t received[512];
  // Each byte holds its own index modulo 256, so an expected value shows where the byte came from.
  // Byte 511 holds 255.
  for (int i = 0; i < 512; ++i)
    received[i] = static_cast<uint8_t>(i);
  TATADriveInfo info;
  ConvertATADriveInfo(received, info);
  EXPECT_EQ(info.fBytes[0], 1);  // word 0 big-endian
  EXPECT_EQ(info.fBytes[1], 0);
  EXPECT_EQ(info.fBytes[112], 113);  // word 56
  EXPECT_EQ(info.fBytes[113], 112);
  // Words 57 (low) and 58 (high) as one big-endian number: bytes 117 116 115 114.
  EXPECT_EQ(info.fBytes[114], 117);
  // Bytes 114 to 117 are reversed as a group of four. Swapping within each word alone would leave
  // 115 114 117 116.
  EXPECT_EQ(info.fBytes[117], 114);
  EXPECT_EQ(info.fBytes[118], 118);  // the rest as received
  EXPECT_EQ(info.fBytes[511], 255);
}

}  // namespace card_handler_test
