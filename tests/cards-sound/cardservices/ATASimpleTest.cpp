// The built-in ATA driver against the emulated drive: configuration, identify, transfers split into
// runs of 255 sectors by block address and by cylinder, head and sector, the drive's errors, refused
// arguments, and the status polling with its time-outs.
#include "cards-sound/cardservices/ATASimple.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cards-sound/cards/CardInformation.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "stores/cards-standin/CardServices.h"
#include "stores/flash/CardPower.h"
#include "tests/support/CardImageFiles.h"

namespace ata_simple_test {

using card_image_files::TemporaryCardFile;

constexpr unsigned long kSectors = 1024;

uint8_t PatternByte(unsigned long sector, unsigned long index) {
  return static_cast<uint8_t>(sector * 5 + index * 11 + (sector >> 8));
}

std::vector<uint8_t> Disk() {
  std::vector<uint8_t> disk(kSectors * 512);
  for (unsigned long s = 0; s < kSectors; ++s)
    for (unsigned long i = 0; i < 512; ++i)
      disk[s * 512 + i] = PatternByte(s, i);
  return disk;
}

std::vector<uint8_t> Expected(unsigned long first, unsigned long count) {
  std::vector<uint8_t> bytes;
  for (unsigned long s = first; s < first + count; ++s)
    for (unsigned long i = 0; i < 512; ++i)
      bytes.push_back(PatternByte(s, i));
  return bytes;
}

// The driver with its drive's geometry open to the tests.
class TestDriver : public TATASimple {
 public:
  void ForgetBlockAddressing() { fBasicInfo[0][98] &= static_cast<uint8_t>(~0x02); }
  void ForgetHeads() { fBasicInfo[0][110] = fBasicInfo[0][111] = 0; }
};

// An ATA card in socket 0 with one memory configuration whose registers start the common window.
class ATASimple : public ::testing::Test {
 protected:
  void SetUp() override {
    HostCardResetSockets();
    ResetCardPower();
    ASSERT_TRUE(fFile.Write(Disk(), {}, "disk", card_image_files::kTypeATA));
    ASSERT_EQ(HostCardInsert(0, fFile.CPath(), 0), 0);
    fCard.fConfigurationBase = 0x200;
    auto* memory = new TCardConfiguration;
    memory->fIndex = 1;
    memory->fInterfaceType = 0;
    fCard.AddCardConfiguration(memory);
    auto* io = new TCardConfiguration;
    io->fIndex = 2;
    io->fInterfaceType = 1;
    io->fIOStart[0] = 0x1F0;
    fCard.AddCardConfiguration(io);
    fDriver.New();
  }
  void TearDown() override {
    HostCardRemove(0);
    HostCardResetSockets();
    ResetCardPower();
  }

  TemporaryCardFile fFile{"atasimple"};
  TCardSocket fSocket{0};
  TCardPCMCIA fCard;
  TestDriver fDriver;
};

TEST_F(ATASimple, InitializeConfiguresTheCardAndIdentifiesTheDrive) {
  ASSERT_EQ(fDriver.Initialize(&fSocket, &fCard, 0), 0);
  EXPECT_EQ(fDriver.Flags() & TATASimple::kDrivesIdentified, TATASimple::kDrivesIdentified);
  EXPECT_EQ(fDriver.RegisterWindow(), reinterpret_cast<uintptr_t>(HostCardCommonMemory(0)));
  // The configuration index went to the option register.
  EXPECT_EQ(CardBusReadByte(HostCardAttributeMemory(0) + (0x200 ^ 3)), 1);
  const uint8_t* info = fDriver.BasicInfo(0);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info[98] & 0x02, 0x02);           // block addressing
  EXPECT_EQ(info[110] << 8 | info[111], 4);   // heads
  EXPECT_EQ(info[112] << 8 | info[113], 32);  // sectors per track
  EXPECT_EQ(fDriver.BasicInfo(2), nullptr);
  // Power was taken only for the commands.
  EXPECT_EQ(CardVccCount(0), 0u);
}

TEST_F(ATASimple, InitializeRefusesRegistersOutsideTheCardsRegisterWindow) {
  EXPECT_EQ(fDriver.Initialize(&fSocket, &fCard, 1), -10006);  // I/O: the host has no I/O space
  EXPECT_EQ(fDriver.Initialize(&fSocket, &fCard, 2), -10006);  // no such configuration
  fCard.GetCardConfiguration(0)->fMemoryCardAddress[0] = 1 << 20;
  EXPECT_EQ(fDriver.Initialize(&fSocket, &fCard, 0), -10006);
  fCard.GetCardConfiguration(0)->fMemoryCardAddress[0] = 0;
  fCard.fConfigurationBase = 262144;
  EXPECT_EQ(fDriver.Initialize(&fSocket, &fCard, 0), -10006);
  EXPECT_EQ(fDriver.Initialize(nullptr, &fCard, 0), -10006);
  TCardSocket other(1);
  EXPECT_EQ(fDriver.Initialize(&other, &fCard, 0), -10006);
}

TEST_F(ATASimple, AReadOf300SectorsIssuesRunsOf255And45) {
  ASSERT_EQ(fDriver.Initialize(&fSocket, &fCard, 0), 0);
  std::vector<uint8_t> buffer(300 * 512);
  TATALBACommandBlock block;
  block.fBuffer = buffer.data();
  block.fStartBlock = 7;
  block.fSectorCount = 300;
  block.fCommand = 0x20;
  ::setenv("VELTOR_TRACE_ATA", "1", 1);
  HostATACardChanged(0);  // the drive reads the trace switch when it starts
  testing::internal::CaptureStderr();
  const long result = fDriver.DoATALBACommand(&block);
  const std::string trace = testing::internal::GetCapturedStderr();
  ::unsetenv("VELTOR_TRACE_ATA");
  ASSERT_EQ(result, 0);
  EXPECT_EQ(buffer, Expected(7, 300));
  EXPECT_EQ(block.fSectorsDone, 300u);
  EXPECT_EQ(block.fSectorCount, 0u);
  EXPECT_EQ(block.fCurrentBlock, 306u);
  EXPECT_NE(trace.find("command 20 count 255 address 7\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("command 20 count 45 address 262\n"), std::string::npos) << trace;
}

TEST_F(ATASimple, WritesReachTheImageFile) {
  ASSERT_EQ(fDriver.Initialize(&fSocket, &fCard, 0), 0);
  std::vector<uint8_t> data(3 * 512);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 13);
  ASSERT_EQ(fDriver.Write(data.data(), 40, 3, 0x30, 0), 0);
  std::vector<uint8_t> back(3 * 512);
  ASSERT_EQ(fDriver.Read(back.data(), 40, 3, 0x20, 0), 0);
  EXPECT_EQ(back, data);
  HostCardFlush(0);
  const std::vector<uint8_t> file = fFile.Bytes();
  EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 40 * 512));
}

TEST_F(ATASimple, CylinderHeadAndSectorAddressingReachesTheSameSectors) {
  ASSERT_EQ(fDriver.Initialize(&fSocket, &fCard, 0), 0);
  fDriver.ForgetBlockAddressing();
  // Block 300: cylinder 2, head 1, sector 13 with 4 heads of 32 sectors.
  std::vector<uint8_t> buffer(260 * 512);
  TATALBACommandBlock block;
  block.fBuffer = buffer.data();
  block.fStartBlock = 300;
  block.fSectorCount = 260;
  block.fCommand = 0x20;
  ASSERT_EQ(fDriver.DoATALBACommand(&block), 0);
  EXPECT_EQ(buffer, Expected(300, 260));
  EXPECT_EQ(block.fCurrentBlock, 559u);
  // A drive that reports no heads cannot be addressed so: refused, nothing divided by 0.
  fDriver.ForgetHeads();
  EXPECT_EQ(fDriver.Read(buffer.data(), 0, 1, 0x20, 0), -10006);
}

TEST_F(ATASimple, TheDrivesErrorsAndRefusedArguments) {
  ASSERT_EQ(fDriver.Initialize(&fSocket, &fCard, 0), 0);
  std::vector<uint8_t> buffer(4 * 512);
  // Past the card's end the drive reports "sector not found" (error bit 4).
  EXPECT_EQ(fDriver.Read(buffer.data(), kSectors - 2, 4, 0x20, 0), -10574);
  // The failure does not stand in the way of the next command; an unknown one is aborted (bit 2).
  EXPECT_EQ(fDriver.SetPowerMode(0x77, 0, 0), -10572);
  EXPECT_EQ(fDriver.Read(nullptr, 0, 1, 0x20, 0), -10006);
  EXPECT_EQ(fDriver.Read(buffer.data(), 0, 1, 0x20, 1), -10006);  // only drive 0
  EXPECT_EQ(fDriver.IdentifyDrive(nullptr, 0), -10006);
  EXPECT_EQ(fDriver.SetFeatures(1, 2, 1), -10006);
  unsigned char mode = 0;
  EXPECT_EQ(fDriver.CheckPowerMode(&mode, 0), 0);
  EXPECT_EQ(mode, 0xFF);
  EXPECT_EQ(fDriver.SetMultipleMode(8, 0), 0);
  EXPECT_EQ(fDriver.BasicInfo(0)[95], 8);
  EXPECT_EQ(fDriver.Reset(1), 0);
  EXPECT_EQ(CardVccCount(0), 0u);
}

TEST_F(ATASimple, ADriverWithoutACardRefusesEverything) {
  std::vector<uint8_t> buffer(512);
  EXPECT_EQ(fDriver.Read(buffer.data(), 0, 1, 0x20, 0), -10006);
  EXPECT_EQ(fDriver.Reset(0), -10006);
  TATARegCommandBlock block;
  EXPECT_EQ(fDriver.DoATARegCommand(&block), -10006);
}

TEST(ATASimpleHelpers, SwapShortsSwapsEachWord) {
  unsigned char bytes[] = {1, 2, 3, 4, 5};
  TATASimple::SwapShorts(bytes, 5);
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 5), (std::vector<unsigned char>{2, 1, 4, 3, 5}));
  EXPECT_EQ(TATASimple::CheckError(0x10), -10574);
}

struct FakeDrive {
  uint8_t status;
  uint8_t error;
  int reads = 0;
};

uint8_t ReadFake(void* context, unsigned long reg) {
  auto* drive = static_cast<FakeDrive*>(context);
  ++drive->reads;
  return reg == 7 ? drive->status : reg == 1 ? drive->error : 0xFF;
}

TEST(ATASimpleHelpers, WaitForEndsWithTheStateTheDriveShows) {
  struct Row {
    uint8_t status;
    uint8_t error;
    unsigned char mask;
    long expected;
  };
  for (const Row& row :
       {Row{0x50, 0, 0x40, 0}, Row{0x58, 0, 0x08, 0}, Row{0x51, 0x04, 0x40, -10572},
        Row{0x81, 0x00, 0x40, -10578},  // the error bit decides even while busy
        Row{0x80, 0, 0x40, -10579}, Row{0x00, 0, 0x40, -10580}, Row{0x50, 0, 0x08, -10581}}) {
    FakeDrive drive{row.status, row.error};
    EXPECT_EQ(ATAWaitFor(ReadFake, &drive, row.mask, kATAWaitTimeout), row.expected) << int(row.status);
    // A drive that never answers is polled until the time-out, a millisecond apart.
    if (row.expected <= -10579) {
      EXPECT_GE(drive.reads, 3000);
    }
  }
  // Before a command the previous command's error is no reason to stop.
  FakeDrive failed{0x51, 0x10};
  EXPECT_EQ(ATAWaitFor(ReadFake, &failed, 0x40, kATAWaitTimeout, true), 0);
}

}  // namespace ata_simple_test
