// Flash ranges in their three widths (address arithmetic and the bus words `DoWrite` hands its driver),
// the bank control register, the programming voltage, and the host flash driver under a 32-bit range.
#include <gtest/gtest.h>

#include <vector>

#include "base/RomBugs.h"
#include "stores/flash/Flash.h"
#include "stores/flash/FlashErrors.h"
#include "stores/flash/HostFlash.h"
#include "stores/flash/HostFlashDriver.h"
#include "tests/stores/flash/FlashTestSupport.h"

namespace {

// The flash is seen through two windows. Reads use consecutive addresses, while the write window
// is spread out whenever the data covers only part of the 32-bit bus.
constexpr unsigned long kWriteBase = 0x34000000;
constexpr unsigned long kReadBase = 0x30000000;

// A driver that records the bus words it is asked to program.
class TRecordingDriver : public TFlashDriver {
 public:
  // One bus write. The mask marks the byte lanes being programmed, and the defaulted comparison
  // lets whole vectors of words be compared in the tests.
  struct Word {
    unsigned long address, value, mask;
    bool operator==(const Word&) const = default;
  };
  std::vector<Word> words;
  unsigned long beginAddress = 0, beginCount = 0, reportAddress = 0;
  // What Write answers. A test sets it to an error to see whether the range carries on after a
  // failed word.
  long writeResult = 0;

  bool Identify(unsigned long, unsigned long, SFlashChipInformation&) override { return false; }
  void CleanUp(TMemoryAllocator&) override {}
  void Init(TMemoryAllocator&) override {}
  // The 7 is a mark by which a test can tell that Make has called this.
  void InitializeDriverData(TFlashRange& range, TMemoryAllocator&) override { range.DriverData() = 7; }
  void CleanUpDriverData(TFlashRange& range, TMemoryAllocator&) override { range.DriverData() = 0; }
  void StartReadingArray(TFlashRange&) override {}
  void DoneReadingArray(TFlashRange&) override {}
  // The arguments arrive as value, mask, address but are stored address first. The word is
  // recorded before the result is returned, so a failing word is counted too.
  long Write(unsigned long value, unsigned long mask, unsigned long address, TFlashRange&) override {
    words.push_back({address, value, mask});
    return writeResult;
  }
  long StartErase(TFlashRange&, unsigned long) override { return 0; }
  void ResetBlockStatus(TFlashRange&, unsigned long) override {}
  bool IsEraseComplete(TFlashRange&, unsigned long, long& status) override {
    status = 0;
    return true;
  }
  long LockBlock(TFlashRange&, unsigned long) override { return 0; }
  // The count is in bus words, not bytes.
  long BeginWrite(TFlashRange&, unsigned long address, unsigned long count) override {
    beginAddress = address;
    beginCount = count;
    return 0;
  }
  long ReportWriteResult(TFlashRange&, unsigned long address) override {
    reportAddress = address;
    return 0;
  }
};

// Each case writes a few bytes at an unaligned or narrow position and compares the exact bus
// words. In the 32-bit case six bytes at address 3 become three words: A1 alone in the lowest
// lane, four full lanes, then A6 alone in the highest, because the first byte of a word travels in
// the top lane.
TEST(FlashRange, WidthsSpreadDataOverTheirLanes) {
  struct Case {
    const char* what;
    unsigned long laneMask, chipWidth, address, length;
    std::vector<TRecordingDriver::Word> words;
  };
  const unsigned long w = kWriteBase;
  const Case cases[] = {
      {"32-bit",
       0xFFFFFFFF,
       2,
       3,
       6,
       {{w + 0x20000, 0xA1, 0xFF},
        {w + 0x20004, 0xA2A3A4A5, 0xFFFFFFFF},
        {w + 0x20008, 0xA6000000, 0xFF000000}}},
      {"16-bit low half",
       0x0000FFFF,
       2,
       1,
       4,
       {{w + 0x20000, 0xA1, 0xFF}, {w + 0x20004, 0xA2A3, 0xFFFF}, {w + 0x20008, 0xA400, 0xFF00}}},
      {"16-bit high half",
       0xFFFF0000,
       1,
       1,
       4,
       {{w + 0x20000, 0xA10000, 0xFF0000},
        {w + 0x20004, 0xA2A30000, 0xFFFF0000},
        {w + 0x20008, 0xA4000000, 0xFF000000}}},
      {"8-bit",
       0xFF000000,
       1,
       2,
       2,
       {{w + 0x20008, 0xA1000000, 0xFF000000}, {w + 0x2000C, 0xA2000000, 0xFF000000}}},
      {"8-bit low lane", 0x0000FF00, 1, 0, 1, {{w + 0x20000, 0xA100, 0xFF00}}},
  };
  const char data[] = "\xA1\xA2\xA3\xA4\xA5\xA6";
  for (const Case& each : cases) {
    TRecordingDriver driver;
    // Size and erase block are those of a single chip; the range multiplies them by the number of
    // chips working side by side.
    SFlashChipInformation chip{0x89, 0x66A0, 0, each.chipWidth, 0x100000, 0x8000};
    TFlashRange* range = TFlashRange::Make(&driver, 0, kReadBase, kWriteBase, each.laneMask, chip,
                                           *THeapAllocator::GetGlobalAllocator());
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->DriverData(), 7u);
    unsigned long lanes = range->Lanes();
    // The distance in the write window between neighbouring flash bytes, averaged over a word: 1
    // for the full bus, 2 for half of it, 4 for a single lane. The 8-bit case at address 2
    // therefore starts at offset 8.
    unsigned long spread = 4 / lanes;
    // Four lanes of 2-byte chips need two chips, and so do two lanes of 1-byte chips; the other
    // cases use one.
    EXPECT_EQ(range->ChipsInParallel(), lanes / each.chipWidth) << each.what;
    EXPECT_EQ(range->Size(), 0x100000 * range->ChipsInParallel()) << each.what;
    EXPECT_EQ(range->EraseBlockSize(), 0x8000 * range->ChipsInParallel()) << each.what;
    // The range begins one erase block later: the read window moves by it, the write window by it spread.
    range->AdjustVirtualAddresses(0x20000 / spread);
    EXPECT_EQ(range->ReadVirtualBase(), kReadBase + 0x20000 / spread);
    // Because the adjustment was divided by the spread, the write window moves by 0x20000 for
    // every width, which is why the table can use one base throughout.
    EXPECT_EQ(range->WriteVirtualBase(), kWriteBase + 0x20000);
    EXPECT_EQ(range->DoWrite(each.address, each.length, data), 0) << each.what;
    EXPECT_EQ(driver.words, each.words) << each.what;
    EXPECT_EQ(driver.beginAddress, each.words.front().address) << each.what;
    EXPECT_EQ(driver.beginCount, each.words.size()) << each.what;
    // The result is reported for the start of the block, not for the address written. All the
    // cases lie in the first block, so this is 0.
    unsigned long blockStart = each.address / range->EraseBlockSize() * range->EraseBlockSize();
    EXPECT_EQ(driver.reportAddress, kWriteBase + 0x20000 + spread * blockStart) << each.what;
    // Unlike the block start checked next, this address keeps its position within the block.
    EXPECT_EQ(range->PrepareForBlockCommand(each.address), kWriteBase + 0x20000 + spread * each.address);
    EXPECT_EQ(range->StartOfBlockWriteVirtualAddress(each.address), driver.reportAddress);
    // The range is released through the allocator that made it, while its driver still exists.
    range->Delete(*THeapAllocator::GetGlobalAllocator());
  }
}

TEST(FlashRange, WritesSplitAtBlocksAndStopAtTheFirstFailure) {
  TRecordingDriver driver;
  // Two of these chips side by side give erase blocks of 0x20000 and a range of 0x200000 bytes,
  // starting here at flash address 0x40000.
  SFlashChipInformation chip{0x89, 0x66A0, 0, 2, 0x100000, 0x10000};
  TFlashRange* range = TFlashRange::Make(&driver, 0x40000, kReadBase, kWriteBase, 0xFFFFFFFF, chip,
                                         *THeapAllocator::GetGlobalAllocator());
  EXPECT_TRUE(range->Contains(0x40000));
  EXPECT_FALSE(range->Contains(0x3FFFF));
  // The end is exclusive: the first address after the range no longer belongs to it.
  EXPECT_FALSE(range->Contains(0x40000 + 0x200000));
  EXPECT_EQ(range->StartOfBlockFlashAddress(0x40000 + 0x2FFFF), 0x40000UL + 0x20000);
  std::vector<char> data(8, 0);
  // The eight bytes straddle a block boundary, four on each side, so each block gets one bus word
  // and its own report.
  EXPECT_EQ(range->Write(0x40000 + 0x1FFFC, 8, data.data()), 0);
  ASSERT_EQ(driver.words.size(), 2u);
  EXPECT_EQ(driver.reportAddress, kWriteBase + 0x20000);  // the second piece's block
  driver.words.clear();
  driver.writeResult = kFlashErrWriteRetry;
  // Sixteen bytes would take four bus words; the first failure is passed on and the other three
  // are not tried.
  EXPECT_EQ(range->Write(0x40000, 16, data.data()), kFlashErrWriteRetry);
  EXPECT_EQ(driver.words.size(), 1u);
  range->Delete(*THeapAllocator::GetGlobalAllocator());
}

TEST(FlashRange, BankControlRegisterKnowsFiveLaneMasks) {
  struct Case {
    unsigned long laneMask, bits;
  };
  // The mask selects which bits are replaced, here all 11 of the register.
  gBankControlRegister.SetBankControlRegister(0x0AB, 0x7FF);
  // The size bits must replace those of the previous case, not add to them: 0x3AB is followed by
  // 0x2AB. The low bits, 0x0AB, stay throughout.
  for (Case each :
       {Case{0x0000FFFF, 0x300}, Case{0xFFFF0000, 0x200}, Case{0x0000FF00, 0x500}, Case{0xFF000000, 0x400}}) {
    EXPECT_EQ(gBankControlRegister.SetBankDataSize(each.laneMask), 0);
    EXPECT_EQ(gBankControlRegister.Value(), 0x0AB | each.bits);
  }
  EXPECT_EQ(gBankControlRegister.SetBankDataSize(0xFFFFFFFF), 0);
  // The full bus ends with the same bits as the top lane alone, giving 0x4AB.
  EXPECT_EQ(gBankControlRegister.Value(), 0x0ABUL | 0x400);
  // Refused are the two other single lanes, a mask with a gap and an empty mask. The sign of the
  // error depends on the RomBugFixed setting.
  for (unsigned long refused : {0x00FF0000UL, 0x000000FFUL, 0xFF00FF00UL, 0UL})
    EXPECT_EQ(gBankControlRegister.SetBankDataSize(refused), RomBugFixed() ? -10555 : 10555);
  gBankControlRegister.ResetBankDataSize();
  EXPECT_EQ(gBankControlRegister.Value(), 0x0ABu);
  // 0xF800 has bits only above the 11 that the register keeps, so nothing of it remains and the
  // old 0x0AB is overwritten with zero.
  gBankControlRegister.SetBankControlRegister(0xF800, 0xFFFF);  // within 11 bits
  EXPECT_EQ(gBankControlRegister.Value(), 0x000u);
}

TEST(FlashRange, VoltageCountsItsUsers) {
  // The count is global, so the checks are relative to whatever it was before this test.
  unsigned long users = InternalVppUsers();
  InternalVppOn();
  InternalVppOn();
  InternalVppOff();
  EXPECT_EQ(InternalVppUsers(), users + 1);
  InternalVppOff();
  // One call more than this test switched on. With no other users the unsigned count has to stay
  // at 0 and not wrap.
  InternalVppOff();
  EXPECT_EQ(InternalVppUsers(), users > 0 ? users - 1 : 0);
  EXPECT_EQ(InternalVppIdleOff(1), 0);
  // One byte into the bytes, so the word starts at an odd address.
  const char* bytes = "\x01\x12\x34\x56\x78";
  // The bytes are put together with the most significant first, whatever the byte order of the
  // host.
  EXPECT_EQ(FetchReallyUnalignedWord(bytes + 1), 0x12345678UL);
}

// Each test gets an open 8 MB host flash, both windows mapped onto it and a driver of its own.
class HostFlashDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(HostFlashOpen(nullptr, 8388608, kHostFlashFlat), 0);
    // Both windows map to the same physical sections, so data programmed through the write window
    // shows up in the read window.
    for (unsigned long section = 0; section < 4; ++section) {
      AddNewSecPNJT(kWriteBase + section * kFlashSectionSize,
                    kFlashBankPhysical + section * kFlashSectionSize, 0, 0, false);
      AddNewSecPNJT(kReadBase + section * kFlashSectionSize, kFlashBankPhysical + section * kFlashSectionSize,
                    0, 0, false);
    }
    fDriver = NewProtocolFrom<TFlashDriver>(*DefaultFlashDriverClassInfo());
  }
  void TearDown() override {
    fDriver->Delete();
    HostFlashClose();
    HostClearSections();
  }
  TFlashDriver* fDriver = nullptr;
};

TEST_F(HostFlashDriverTest, AnswersForTwoSixteenBitChipsInTheHostFlash) {
  SFlashChipInformation chip;
  const SFlashChipInformation expected{0x89, 0x66A0, 2, 2, 2097152, 65536};
  // Each half of the bus is asked separately and answers with the data of its own chip.
  for (unsigned long lanes : {0xFFFF0000UL, 0x0000FFFFUL}) {
    EXPECT_TRUE(fDriver->Identify(kWriteBase, lanes, chip));
    EXPECT_EQ(chip, expected);
  }
  // The mask must cover exactly one chip's half of the bus, so the full width and single lanes are
  // turned down.
  for (unsigned long lanes : {0xFFFFFFFFUL, 0xFF000000UL, 0x00FF0000UL, 0x0000FF00UL, 0x000000FFUL})
    EXPECT_FALSE(fDriver->Identify(kWriteBase, lanes, chip)) << std::hex << lanes;
  EXPECT_FALSE(fDriver->Identify(0x3F000000, 0x0000FFFF, chip));  // not mapped
}

TEST_F(HostFlashDriverTest, ARangeWritesReadsAndErasesTheHostFlash) {
  SFlashChipInformation chip;
  ASSERT_TRUE(fDriver->Identify(kWriteBase, 0x0000FFFF, chip));
  // The chip was identified on one half of the bus, but the range spans the full width. Two chips
  // of 2 MB and 64 KB blocks thus give 4 MB and 128 KB blocks.
  TFlashRange* range = TFlashRange::Make(fDriver, 0, kReadBase, kWriteBase, 0xFFFFFFFF, chip,
                                         *THeapAllocator::GetGlobalAllocator());
  EXPECT_EQ(range->Size(), 4194304u);
  EXPECT_EQ(range->EraseBlockSize(), 131072u);
  const char data[] = "flash words";
  // The write starts and ends inside a bus word, so the three bytes before it and the two after it
  // must stay erased.
  EXPECT_EQ(range->Write(0x20003, 11, data), 0);
  EXPECT_EQ(FlashBytes(0x20000, 16), std::string("\xFF\xFF\xFF"
                                                 "flash words\xFF\xFF",
                                                 16));
  char back[11];
  EXPECT_EQ(range->Read(0x20003, 11, back), 0);
  EXPECT_EQ(std::string(back, 11), "flash words");
  EXPECT_FALSE(range->IsVirgin(0x20000, 0x20000));
  EXPECT_TRUE(range->IsVirgin(0x40000, 0x20000));
  EXPECT_EQ(range->SyncErase(0x20000, 0x20000), 0);
  EXPECT_TRUE(range->IsVirgin(0x20000, 0x20000));
  // Starts at -1 so that the 0 checked below can only come from the call.
  long status = -1;
  EXPECT_TRUE(range->IsEraseComplete(status));
  EXPECT_EQ(status, 0);
  // Once the file fails, writes and erases answer as failed and change nothing.
  ScratchDirectory scratch;
  std::string path = scratch.File("failing.flash");
  // The range goes before the host flash is opened again, this time on a file; a new one is then
  // made with the same driver.
  range->Delete(*THeapAllocator::GetGlobalAllocator());
  ASSERT_EQ(HostFlashOpen(path.c_str(), 8388608, kHostFlashFlat), 0);
  range = TFlashRange::Make(fDriver, 0, kReadBase, kWriteBase, 0xFFFFFFFF, chip,
                            *THeapAllocator::GetGlobalAllocator());
  // The hook is global and has to be cleared before the test ends, or later file operations would
  // fail as well.
  gHostFlashFileFault = [] { return 28; };
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(range->Write(0x100, 4, "abcd"), kFlashErrWriteFailed);
  EXPECT_EQ(range->Write(0x200, 4, "abcd"), kFlashErrWriteFailed);
  EXPECT_EQ(range->SyncErase(0, 0x20000), kFlashErrEraseFailed);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("[host] flash file "), std::string::npos);
  gHostFlashFileFault = nullptr;
  // The refused write must not show in the flash contents either.
  EXPECT_EQ(FlashBytes(0x200, 4), std::string(4, '\xFF'));
  range->Delete(*THeapAllocator::GetGlobalAllocator());
}

}  // namespace
