// The card flash over host card images: identification (vendor table, a card without device
// information, mirrored information and the reserved first region, size codes that name no size),
// reads, writes and erases with their errors, and the fixed figures.
#include <gtest/gtest.h>

#include <cstring>

#include "stores/cards-standin/CardServices.h"
#include "stores/flash/CardPower.h"
#include "stores/flash/FlashSeries2.h"
#include "tests/support/HostCardFiles.h"

namespace {

// Each test puts a host image into one of the global card sockets, starts a flash on that socket
// and card with Initialize, and then checks three things against each other: the flash's own
// figures, the card's device records and the raw bytes in the socket's window. Initialize has to
// succeed before reads, writes and erases do anything but fail. Flash addresses count from the
// data offset, window offsets from the card's first byte, so the two differ once a region is
// reserved. The sockets outlive a single test, which is why the fixture resets them on both sides.
constexpr unsigned long kCardSize = 1024 * 1024;
constexpr unsigned long kRegion = 128 * 1024;  // 64 KB erase blocks, two chips side by side

class FlashSeries2 : public ::testing::Test {
 protected:
  void SetUp() override { HostCardResetSockets(); }
  void TearDown() override { HostCardResetSockets(); }

  // A blank card in the socket; its information does not show in common memory.
  TCardPCMCIA* Insert(unsigned long socket, unsigned long size = kCardSize, bool writeProtected = false) {
    TCardPCMCIA* card = files.Insert(socket, std::vector<uint8_t>(size, 0xFF), writeProtected);
    // An ASSERT macro returns without a value and cannot be used in a function with a result, so a
    // null card is only reported here and still goes back to the caller.
    EXPECT_NE(card, nullptr);
    return card;
  }
  static std::vector<uint8_t> Window(unsigned long socket) {
    return host_card_files::HostCardFiles::Window(socket);
  }

  // A device record of a known size.
  static TCardDevice* AddDevice(TCardPCMCIA* card, unsigned long vendorId, unsigned long sizeCode = 17,
                                unsigned long size = kCardSize, unsigned long chipCount = 1) {
    // Nothing here deletes the record once the card has it. Callers go on changing it through the
    // returned pointer, for example its partition code, and must do so before Initialize reads it.
    auto* device = new TCardDevice;
    device->SetVendorId(vendorId);
    device->fSizeCode = sizeCode;
    device->fSize = size;
    device->fChipCount = chipCount;
    card->AddCardDevice(device);
    return device;
  }

  // Declared before the flash, so it is destroyed after it and the host images outlast the flash
  // started on them.
  host_card_files::HostCardFiles files;
  TFlashSeries2 flash;
};

TEST_F(FlashSeries2, ConstructionSetsAttributesAndStateFlags) {
  TFlash* made = NewProtocolFrom<TFlash>(TFlashSeries2::kClassInfo);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetAttributes(), 13u);
  // 19 is 16 + 2 + 1. A successful Initialize drops the lowest bit and leaves 18, while a refused
  // one leaves 19.
  EXPECT_EQ(static_cast<TFlashSeries2*>(made)->StateFlags(), 19u);
  EXPECT_EQ(made->GetTotalSize(), 0u);
  char byte = 0;
  EXPECT_EQ(made->Read(0, 1, &byte), -10006);
  EXPECT_EQ(made->Erase(0), -10006);
  made->GlueDelete();
}

TEST_F(FlashSeries2, TheVendorTableGivesPartitionAccessTimeAndBlocksPerChip) {
  struct Case {
    unsigned long vendorId, blocksPerPartition, accessTime, blocksPerChip;
  };
  const Case cases[] = {
      {0x89A0, 1, 150, 32}, {0x89A1, 4, 250, 16}, {0x89A2, 4, 250, 16}, {0x89A6, 1, 100, 16},
      {0x89A7, 1, 100, 8},  {0x89AA, 1, 100, 32}, {0xB088, 1, 100, 32}, {0xB0A8, 1, 100, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendorId);
    TCardPCMCIA* card = Insert(0);
    TCardDevice* device = AddDevice(card, c.vendorId);
    // A partition code n stands for 1 << (n - 1) blocks: code 3 gives the 4 blocks expected for
    // 0x89A1 and 0x89A2, code 1 gives a single block.
    device->fPartitionCode = c.vendorId == 0x89A1 || c.vendorId == 0x89A2 ? 3 : 1;
    TFlashSeries2 one;
    EXPECT_EQ(one.Initialize(gCardSockets[0], card, 0, 0), 0);
    EXPECT_EQ(one.GetVendorInfo(), c.vendorId);
    EXPECT_EQ(one.GetReadAccessTime(), c.accessTime);
    EXPECT_EQ(one.BlocksPerChip(), c.blocksPerChip);
    EXPECT_EQ(one.GetBlocksPerPartition(), c.blocksPerPartition);
    // A group is two chips side by side: for 0x89A0 that is 65536 * 32 * 2 = 4 MB, even though
    // this card holds only 1 MB. The figure follows from the vendor code, not from the card's
    // size.
    EXPECT_EQ(one.GetGroupSize(), 65536 * c.blocksPerChip * 2);
    // A record with a known vendor code is used as it stands; no second one is made.
    EXPECT_EQ(card->GetNumberOfDevices(), 1u);
  }
  // 0x89A3 and 0xB0A9 lie right beside known codes, so the lookup has to match exactly and not by
  // range.
  for (unsigned long unknown : {0x0000UL, 0x89A3UL, 0x1234UL, 0xB0A9UL}) {
    SCOPED_TRACE(unknown);
    TCardPCMCIA* card = Insert(0);
    AddDevice(card, unknown);
    // Cleared first, so that the 10 read below can only come from the refused Initialize.
    gCardSockets[0]->SetControl(0);
    EXPECT_EQ(flash.Initialize(gCardSockets[0], card, 0, 0), -10501);
    EXPECT_EQ(gCardSockets[0]->GetControl(), 10u);  // set again at every exit
  }
}

TEST_F(FlashSeries2, AWritableCardWithoutDeviceInformationIsTakenAsTheFirstCodeAndSizedFromItsImage) {
  TCardPCMCIA* card = Insert(1, 4 * kCardSize);
  ASSERT_EQ(flash.Initialize(gCardSockets[1], card, 0, 0), 0);
  EXPECT_EQ(gCardSockets[1]->GetControl(), 10u);
  ASSERT_EQ(card->GetNumberOfDevices(), 1u);
  const TCardDevice* made = card->GetCardDevice(0);
  EXPECT_EQ(made->fBase, 0u);
  EXPECT_EQ(made->fSize, 4 * kCardSize);  // written back
  EXPECT_EQ(made->fAccessTime, 150u);
  EXPECT_EQ(made->fDeviceType, 1u);
  EXPECT_EQ(made->VendorId(), 0x89A0u);
  EXPECT_EQ(made->fSizeCode, 17u);
  EXPECT_EQ(made->fPartitionCode, 1u);
  EXPECT_EQ(made->fChipCount, 1u);
  EXPECT_EQ(flash.GetVendorInfo(), 0x89A0u);
  EXPECT_EQ(flash.ChipEraseBlockSize(), 65536u);
  EXPECT_EQ(flash.GetChipsPerGroup(), 2u);
  EXPECT_EQ(flash.GetEraseRegionSize(), kRegion);
  EXPECT_EQ(flash.GetGroupSize(), 65536u * 32 * 2);
  EXPECT_EQ(flash.GroupCount(), 4 * kCardSize / (65536 * 32));
  EXPECT_EQ(flash.GetTotalSize(), 4 * kCardSize);
  EXPECT_EQ(flash.GetDataOffset(), 0u);
  EXPECT_EQ(flash.FlashStart(), gCardSockets[1]->CommonMemBaseAddr());
  EXPECT_EQ(flash.GetAttributes(), 13u);
  EXPECT_EQ(flash.StateFlags(), 18u);  // powered once, not idle
  EXPECT_EQ(VccUsers(1), 0u);          // and off again
  EXPECT_EQ(flash.GetSocketNumber(), 1u);
}

TEST_F(FlashSeries2, AWriteProtectedCardWithoutDeviceInformationIsNotKnown) {
  TCardPCMCIA* card = Insert(0, kCardSize, true);
  EXPECT_EQ(flash.Initialize(gCardSockets[0], card, 0, 0), -10501);
  EXPECT_EQ(card->GetNumberOfDevices(), 0u);
  // The same blank card without protection is accepted, so protection alone caused the refusal
  // above.
  card = Insert(0, kCardSize, false);
  EXPECT_EQ(flash.Initialize(gCardSockets[0], card, 0, 0), 0);
  // Starts at the opposite value, so the 0 has to be written by the call.
  unsigned char isProtected = 1;
  EXPECT_EQ(flash.GetWriteProtected(&isProtected), 0);
  EXPECT_EQ(isProtected, 0);
}

TEST_F(FlashSeries2, ACardThatMirrorsItsInformationReservesItsFirstEraseRegion) {
  // The attribute window holds CIS byte (i >> 1) XOR 1 at offset i; common memory repeats the odd
  // offsets' bytes (only those are compared).
  std::vector<uint8_t> common(kCardSize, 0xFF);
  std::vector<uint8_t> cis(32);
  for (unsigned long k = 0; k < cis.size(); ++k)
    cis[k] = static_cast<uint8_t>(k * 7 + 1);
  // With cis[k] = 7k + 1, offset 1 takes cis[1] = 8, offset 3 takes cis[0] = 1 and offset 5 takes
  // cis[3] = 22. The XOR swaps neighbouring bytes.
  for (unsigned long i = 1; i < 32; i += 2)
    common[i] = cis[(i >> 1) ^ 1];
  TCardPCMCIA* card = files.Insert(0, common, false, cis);
  ASSERT_NE(card, nullptr);
  ASSERT_EQ(flash.Initialize(gCardSockets[0], card, 0, 0), 0);
  EXPECT_NE(flash.StateFlags() & TFlashSeries2::kStateMirrored, 0u);
  EXPECT_EQ(flash.GetAttributes(), 13u | 48u);
  EXPECT_EQ(card->Flags() & TCardPCMCIA::kMirroredInformation, 1u);
  // The same figure is 150 on a blank card that mirrors nothing.
  EXPECT_EQ(flash.GetReadAccessTime(), 100u);
  EXPECT_EQ(card->ReservedStart(), kRegion);
  EXPECT_EQ(flash.GetDataOffset(), kRegion);
  EXPECT_EQ(flash.GetTotalSize(), kCardSize - kRegion);
  EXPECT_EQ(flash.FlashStart(), gCardSockets[0]->CommonMemBaseAddr() + kRegion);
  EXPECT_EQ(flash.VppRisingTime(), 0u);  // attribute bit 4
  // Address 0 of the flash is the card's first byte after the reserved region.
  char byte = 0;
  ASSERT_EQ(flash.Write(0, 1, &byte), 0);
  EXPECT_EQ(Window(0)[kRegion], 0);
  // The usable size is 1 MB - 128 KB = 917504, so this is the first address past the end. Checking
  // against the full card size would let it through.
  EXPECT_EQ(flash.Write(kCardSize - kRegion, 1, &byte), -10006);

  // The card's flag bit 7, or a device other than the first, keeps the whole card usable.
  struct Case {
    const char* what;
    unsigned long cardFlags, deviceIndex;
  };
  for (const Case& c : {Case{"flag bit 7", TCardPCMCIA::kNoReservedRegion, 0}, Case{"device 1", 0, 1}}) {
    SCOPED_TRACE(c.what);
    // A new card for each case, so the region reserved on the previous card cannot carry over.
    card = files.Insert(0, common, false, cis);
    ASSERT_NE(card, nullptr);
    card->SetFlags(c.cardFlags);
    // Index 1 needs two records, since the first one added takes index 0.
    if (c.deviceIndex == 1) {
      AddDevice(card, 0x89A0, 17, kCardSize);
      AddDevice(card, 0x89A0, 17, kCardSize);
    }
    TFlashSeries2 one;
    ASSERT_EQ(one.Initialize(gCardSockets[0], card, 0, c.deviceIndex), 0);
    EXPECT_EQ(card->ReservedStart(), 0u);
    EXPECT_EQ(one.GetDataOffset(), 0u);
    EXPECT_EQ(one.GetTotalSize(), kCardSize);
  }
}

TEST_F(FlashSeries2, SizeCodesThatNameNoEraseBlockAreRefused) {
  // Code n gives an erase block of 1 << (n - 1) bytes: 17 gives 65536 and 1 gives 1. Code 0 has no
  // such shift, and 33 would need a shift by 32.
  for (unsigned long sizeCode : {0UL, 33UL, 64UL, 200UL, ~0UL}) {
    SCOPED_TRACE(sizeCode);
    TCardPCMCIA* card = Insert(0);
    AddDevice(card, 0x89A0, sizeCode);
    EXPECT_EQ(flash.Initialize(gCardSockets[0], card, 0, 0), -10501);
  }
  // Partition codes that name no size give one block per partition.
  for (unsigned long partitionCode : {0UL, 33UL, 99UL}) {
    TCardPCMCIA* card = Insert(0);
    AddDevice(card, 0x89A0)->fPartitionCode = partitionCode;
    EXPECT_EQ(flash.Initialize(gCardSockets[0], card, 0, 0), 0);
    EXPECT_EQ(flash.GetBlocksPerPartition(), 1u);
  }
  TCardPCMCIA* card = Insert(0);
  AddDevice(card, 0x89A0, 1, kCardSize);
  EXPECT_EQ(flash.Initialize(gCardSockets[0], card, 0, 0), 0);
  EXPECT_EQ(flash.ChipEraseBlockSize(), 1u);
}

TEST_F(FlashSeries2, ReadsWritesAndErasesStayWithinTheCard) {
  TCardPCMCIA* card = Insert(0);
  ASSERT_EQ(flash.Initialize(gCardSockets[0], card, 0, 0), 0);
  char data[] = "card flash";
  // sizeof counts the terminating zero, 11 bytes in all, so the text read back is a complete
  // string.
  EXPECT_EQ(flash.Write(kRegion + 10, sizeof data, data), 0);
  char back[sizeof data] = {};
  EXPECT_EQ(flash.Read(kRegion + 10, sizeof data, back), 0);
  EXPECT_STREQ(back, "card flash");
  // Past the end: nothing is written.
  std::vector<uint8_t> before = Window(0);
  struct Case {
    unsigned long address, length;
  };
  // The first case straddles the end and the second starts at it. In the last two the sum wraps: 8
  // + ~0UL is 7 and ~0UL + 2 is 1, so a plain address + length comparison would accept them. The
  // refusal must also come before the copy, as the buffers are far shorter than ~0UL.
  for (const Case& c : {Case{kCardSize - 4, 8}, Case{kCardSize, 1}, Case{8, ~0UL}, Case{~0UL, 2}}) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(flash.Write(c.address, c.length, data), -10006);
    EXPECT_EQ(flash.Read(c.address, c.length, back), -10006);
  }
  EXPECT_EQ(Window(0), before);
  EXPECT_EQ(flash.Erase(kCardSize), -10006);
  EXPECT_EQ(flash.Status(kCardSize - 1), 1);
  EXPECT_EQ(flash.Status(kCardSize), -10006);
  // An erase clears the whole region holding the address, and nothing else.
  char zeros[4] = {};
  // These zeros end right before the region to be erased and the next ones start right after it,
  // so an erase one byte too wide on either side shows.
  ASSERT_EQ(flash.Write(kRegion - 4, 4, zeros), 0);
  ASSERT_EQ(flash.Write(2 * kRegion, 4, zeros), 0);
  // The address is rounded down to its region: 131072 + 77 erases 131072 to 262143, including the
  // text written above.
  EXPECT_EQ(flash.Erase(kRegion + 77), 0);
  std::vector<uint8_t> after = Window(0);
  EXPECT_EQ(after[kRegion - 4], 0);
  EXPECT_EQ(after[kRegion + 10], 0xFF);
  EXPECT_EQ(after[2 * kRegion - 1], 0xFF);
  EXPECT_EQ(after[2 * kRegion], 0);
}

TEST_F(FlashSeries2, WriteProtectionAndFailedWritesAndErases) {
  TCardPCMCIA* card = Insert(0);
  ASSERT_EQ(flash.Initialize(gCardSockets[0], card, 0, 0), 0);
  char data[4] = {1, 2, 3, 4};
  // Protection changes after Initialize and the flash sees it at once, so it must be asked for at
  // each operation and not remembered from the start.
  ASSERT_EQ(files.SetWriteProtected(0, true), 0);
  unsigned char isProtected = 0;
  flash.GetWriteProtected(&isProtected);
  EXPECT_EQ(isProtected, 1);
  EXPECT_EQ(flash.Write(0, 4, data), -10065);
  EXPECT_EQ(flash.Erase(0), -10065);
  EXPECT_EQ(Window(0), std::vector<uint8_t>(kCardSize, 0xFF));
  ASSERT_EQ(files.SetWriteProtected(0, false), 0);
  // The card is pulled: the sockets refuse, and the address is kept.
  HostCardRemove(0);
  EXPECT_EQ(flash.Write(300, 4, data), -10556);
  EXPECT_EQ(flash.GetWriteErrorAddress(), flash.FlashStart() + 300);
  EXPECT_EQ(flash.Erase(kRegion + 5), -10555);
  // A failed erase reports the start of its region, not the address passed in, whereas a failed
  // write reports the exact address.
  EXPECT_EQ(flash.EraseErrorAddress(), flash.FlashStart() + kRegion);
  char back[4];
  EXPECT_EQ(flash.Read(0, 4, back), -10006);  // nothing of a pulled card is read
  // A card back in the socket is written again, and the write error address is cleared.
  Insert(0);
  EXPECT_EQ(flash.Write(300, 4, data), 0);
  EXPECT_EQ(flash.GetWriteErrorAddress(), 0u);
}

TEST_F(FlashSeries2, ACardSmallerThanItsDeviceRecordIsNeverReadPastItsEnd) {
  TCardPCMCIA* card = Insert(0, 64 * 1024);
  AddDevice(card, 0x89A0, 17, kCardSize);
  ASSERT_EQ(flash.Initialize(gCardSockets[0], card, 0, 0), 0);
  // The size comes from the record, 1 MB, although the image holds only 64 KB.
  EXPECT_EQ(flash.GetTotalSize(), kCardSize);
  char buffer[16];
  EXPECT_EQ(flash.Read(64 * 1024 - 16, 16, buffer), 0);
  EXPECT_EQ(flash.Read(64 * 1024 - 8, 16, buffer), -10006);
  // The address is within the recorded 1 MB, so the result is the write failure -10556 and not the
  // range error -10006 that the read gets.
  EXPECT_EQ(flash.Write(64 * 1024, 16, buffer), -10556);
}

TEST_F(FlashSeries2, FixedFiguresAndOperations) {
  TCardPCMCIA* card = Insert(0);
  ASSERT_EQ(flash.Initialize(gCardSockets[0], card, 0, 0), 0);
  EXPECT_EQ(flash.SuspendErase(0, 0, 0), -10552);
  EXPECT_EQ(flash.ResumeErase(0), 0);
  EXPECT_EQ(flash.DeepSleep(0), -10005);
  EXPECT_EQ(flash.Wakeup(0), -10005);
  EXPECT_EQ(flash.Copy(0, kRegion, 16), -10005);
  // The card is blank, all 0xFF, and the answer is still false, so false does not mean that
  // something was written.
  EXPECT_FALSE(flash.IsVirgin(0, 16));
  EXPECT_EQ(flash.GetPhysResource(), 0);
  EXPECT_EQ(flash.VppStatus(), 0u);
  EXPECT_EQ(flash.SuspendService(), 0);
  EXPECT_EQ(flash.ResumeService(nullptr, nullptr, 0), 0);
  EXPECT_EQ(flash.GetEraseRegionCurrent(), 60000000u);
  EXPECT_EQ(flash.GetWriteRegionCurrent(), 60000000u);
  EXPECT_EQ(flash.GetEraseRegionTime(), 1600000000u);
  EXPECT_EQ(flash.GetWriteAccessTime(), 1000u);
  // 0x7270E00 is 120,000,000, so the quotient is 2.
  EXPECT_EQ(flash.GetMaxConcurrentVppOps(), 0x7270E00u / 60000000u);
  EXPECT_EQ(flash.VppRisingTime(), 50000000u);
  EXPECT_EQ(flash.PhysicalOffset(100), 100u);
  EXPECT_EQ(flash.ResetCard(), 0);
  flash.AcknowledgeReset();
  EXPECT_EQ(flash.StateFlags() & TFlashSeries2::kStatePowered, 0u);
  EXPECT_EQ(flash.FlashSpecific(1, nullptr, 0), 0);
}

TEST_F(FlashSeries2, StartingNeedsASocketAndACard) {
  TCardPCMCIA* card = Insert(0);
  EXPECT_EQ(flash.Initialize(nullptr, card, 0, 0), -10006);
  EXPECT_EQ(flash.Initialize(gCardSockets[0], nullptr, 0, 0), -10006);
  EXPECT_EQ(flash.StateFlags(), 19u);
  EXPECT_EQ(flash.FlashSpecific(0, nullptr, 0), -10006);
  AddDevice(card, 0xB0A8);
  // Selector 0 starts the flash, with the socket as the pointer argument and the card passed as a
  // number. Selector 1 in the test above returns 0 without either.
  EXPECT_EQ(flash.FlashSpecific(0, gCardSockets[0], reinterpret_cast<unsigned long>(card)), 0);
  EXPECT_EQ(flash.GetVendorInfo(), 0x89A0u);  // any device: a record is made
  EXPECT_EQ(card->GetNumberOfDevices(), 2u);
  // Starting again with index 0 picks the record added by the test, so a second Initialize
  // replaces the earlier identification.
  EXPECT_EQ(flash.Initialize(gCardSockets[0], card, 0, 0), 0);
  EXPECT_EQ(flash.GetVendorInfo(), 0xB0A8u);
}

}  // namespace
