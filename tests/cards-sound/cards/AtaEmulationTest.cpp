// The emulated ATA card, driven at register level as the ATA standard's programmed I/O does: identify,
// sector reads and writes by LBA and CHS, 256-sector counts, errors, interrupts through the socket, the
// configuration registers and the trace lines. Sector contents are checked in the image file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cards-sound/cards/HostCardSocket.h"
#include "tests/support/CardImageFiles.h"

namespace ata_emulation_test {

using card_image_files::TemporaryCardFile;

constexpr unsigned long kSectors = 2048;

uint8_t PatternByte(unsigned long sector, unsigned long index) {
  return static_cast<uint8_t>(sector * 7 + index * 3 + (sector >> 8));
}

std::vector<uint8_t> Disk() {
  std::vector<uint8_t> disk(kSectors * 512);
  for (unsigned long s = 0; s < kSectors; ++s)
    for (unsigned long i = 0; i < 512; ++i)
      disk[s * 512 + i] = PatternByte(s, i);
  return disk;
}

long CountInterrupt(void* refcon, TCardSocket*) {
  ++*static_cast<int*>(refcon);
  return 0;
}

// A programmed-I/O driver of the task-file registers through the card bus accessors.
class AtaDriver {
 public:
  explicit AtaDriver(unsigned long socket) : fWindow(HostCardCommonMemory(socket)) {}

  uint8_t Reg(unsigned long r) { return CardBusReadByte(fWindow + (r ^ 3)); }
  void Set(unsigned long r, uint8_t value) { CardBusWriteByte(fWindow + (r ^ 3), value); }
  uint16_t Data() { return static_cast<uint16_t>(CardBusReadWord(fWindow + 1024)); }
  void PutData(uint16_t value) { CardBusWriteWord(fWindow + 1024, value); }

  void Lba(unsigned long block, uint8_t count) {
    Set(2, count);
    Set(3, static_cast<uint8_t>(block));
    Set(4, static_cast<uint8_t>(block >> 8));
    Set(5, static_cast<uint8_t>(block >> 16));
    Set(6, static_cast<uint8_t>(0x40 | (block >> 24 & 15)));
  }
  void Chs(unsigned long cylinder, unsigned long head, unsigned long sector, uint8_t count) {
    Set(2, count);
    Set(3, static_cast<uint8_t>(sector));
    Set(4, static_cast<uint8_t>(cylinder));
    Set(5, static_cast<uint8_t>(cylinder >> 8));
    Set(6, static_cast<uint8_t>(head));
  }
  // One sector of data after a data request: 256 words, low byte first.
  std::vector<uint8_t> ReadSector() {
    std::vector<uint8_t> sector;
    for (int w = 0; w < 256; ++w) {
      const uint16_t word = Data();
      sector.push_back(static_cast<uint8_t>(word));
      sector.push_back(static_cast<uint8_t>(word >> 8));
    }
    return sector;
  }
  void WriteSector(const uint8_t* bytes) {
    for (int w = 0; w < 256; ++w)
      PutData(static_cast<uint16_t>(bytes[2 * w] | bytes[2 * w + 1] << 8));
  }
  // Reads `count` sectors (0: 256) with command 0x20; empty when a data request is missing.
  std::vector<uint8_t> ReadSectors(uint8_t count) {
    Set(7, 0x20);
    std::vector<uint8_t> all;
    for (unsigned long n = 0; n < (count == 0 ? 256u : count); ++n) {
      if (Reg(7) != 0x58) return {};
      std::vector<uint8_t> one = ReadSector();
      all.insert(all.end(), one.begin(), one.end());
    }
    return all;
  }

 private:
  uint8_t* fWindow;
};

class AtaEmulation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fFile.Write(Disk(), {}, "disk", card_image_files::kTypeATA));
    Insert(false);
  }
  void TearDown() override {
    HostCardRemove(0);
    HostCardSetChangeProc(nullptr);
  }
  void Insert(bool readOnly) {
    ASSERT_EQ(HostCardInsert(0, fFile.CPath(), readOnly ? 1 : 0), 0);
    ASSERT_TRUE(HostCardIsATA(0));
  }
  std::vector<uint8_t> FileSector(unsigned long sector) {
    HostCardFlush(0);
    const std::vector<uint8_t> bytes = fFile.Bytes();
    return {bytes.begin() + static_cast<long>(sector * 512),
            bytes.begin() + static_cast<long>(sector * 512 + 512)};
  }
  static std::vector<uint8_t> Expected(unsigned long first, unsigned long count) {
    std::vector<uint8_t> bytes;
    for (unsigned long s = first; s < first + count; ++s)
      for (unsigned long i = 0; i < 512; ++i)
        bytes.push_back(PatternByte(s, i));
    return bytes;
  }

  TemporaryCardFile fFile{"ata"};
};

TEST_F(AtaEmulation, AnInsertedCardStartsReady) {
  EXPECT_EQ(HostCardCommonSize(0), 2048u);
  EXPECT_EQ(HostCardATASectors(0), kSectors);
  AtaDriver ata(0);
  EXPECT_EQ(ata.Reg(7), 0x50);
  EXPECT_EQ(ata.Reg(1), 1);
  EXPECT_EQ(ata.Reg(2), 1);
  EXPECT_EQ(ata.Reg(3), 1);
  EXPECT_EQ(ata.Reg(14), 0x50);
  EXPECT_EQ(ata.Reg(15), 0xFE);
  EXPECT_EQ(ata.Reg(0), 0xFF);  // no transfer
  EXPECT_EQ(ata.Data(), 0xFFFF);
  EXPECT_EQ(ata.Reg(9), 0xFF);
  // The register window is no flash: nothing is programmed into the disk through it.
  const uint8_t zero = 0;
  EXPECT_EQ(HostCardFlashWrite(0, 0, &zero, 1), -10006);
  EXPECT_EQ(HostCardFlashErase(0, 0, 1), -10006);
  // Four register reads make a word elsewhere in the window: registers 7, 6, 5, 4 at offsets 4-7.
  ata.Set(6, 0xA2);
  EXPECT_EQ(CardBusReadWord(HostCardCommonMemory(0) + 4), 0x50A20000u);
}

TEST_F(AtaEmulation, IdentifyDescribesTheCard) {
  AtaDriver ata(0);
  ata.Set(7, 0xEC);
  EXPECT_EQ(ata.Reg(7), 0x58);
  std::vector<uint8_t> id = ata.ReadSector();
  auto word = [&id](int w) { return id[2 * w] | id[2 * w + 1] << 8; };
  EXPECT_EQ(word(0), 0x848A);
  EXPECT_EQ(word(1), 16);
  EXPECT_EQ(word(3), 4);
  EXPECT_EQ(word(6), 32);
  EXPECT_EQ(word(7), 0);
  EXPECT_EQ(word(8), 2048);
  EXPECT_EQ(word(47), 0x8001);
  EXPECT_EQ(word(49), 0x0200);
  EXPECT_EQ(word(54), 16);
  EXPECT_EQ(word(57), 2048);
  EXPECT_EQ(word(58), 0);
  EXPECT_EQ(word(60), 2048);
  EXPECT_EQ(word(61), 0);
  std::string model;
  for (int w = 27; w < 47; ++w) {
    model.push_back(static_cast<char>(word(w) >> 8));
    model.push_back(static_cast<char>(word(w) & 0xFF));
  }
  EXPECT_EQ(model, "Veltor host ATA card                    ");
  std::string serial;
  for (int w = 10; w < 14; ++w) {
    serial.push_back(static_cast<char>(word(w) >> 8));
    serial.push_back(static_cast<char>(word(w) & 0xFF));
  }
  EXPECT_EQ(serial, "HOSTATA1");
  EXPECT_EQ(ata.Reg(7), 0x50);
  EXPECT_EQ(ata.Reg(3), 1);  // identify leaves the address registers alone
}

TEST_F(AtaEmulation, SectorsAreReadByBlockAddressAndTheRegistersFollow) {
  AtaDriver ata(0);
  ata.Lba(5, 3);
  EXPECT_EQ(ata.ReadSectors(3), Expected(5, 3));
  EXPECT_EQ(ata.Reg(7), 0x50);
  EXPECT_EQ(ata.Reg(2), 0);
  EXPECT_EQ(ata.Reg(3), 7);  // the last block read
  EXPECT_EQ(ata.Reg(6), 0x40);
  // A count of 0 reads 256 sectors.
  ata.Lba(1000, 0);
  EXPECT_EQ(ata.ReadSectors(0), Expected(1000, 256));
  EXPECT_EQ(ata.Reg(3), (1000 + 255) & 0xFF);
  EXPECT_EQ(ata.Reg(4), (1000 + 255) >> 8);
}

TEST_F(AtaEmulation, SectorsAreReadByCylinderHeadAndSector) {
  AtaDriver ata(0);
  ata.Chs(1, 2, 3, 2);
  EXPECT_EQ(ata.ReadSectors(2), Expected(194, 2));  // 1 x 128 + 2 x 32 + 2
  EXPECT_EQ(ata.Reg(3), 4);                         // block 195 is sector 4 of its track
  EXPECT_EQ(ata.Reg(6), 2);
  EXPECT_EQ(ata.Reg(4), 1);
}

TEST_F(AtaEmulation, RangesBeyondTheCardAndBadCommandsAreErrors) {
  AtaDriver ata(0);
  struct Case {
    const char* what;
    bool lba;
    unsigned long address;  // a block, or a cylinder with head 0
    unsigned long sector;
    uint8_t count, command, error;
  };
  const Case cases[] = {
      {"a read ending past the card", true, kSectors - 1, 0, 2, 0x20, 16},
      {"256 sectors from the last 255", true, kSectors - 255, 0, 0, 0x20, 16},
      {"a write past the card", true, kSectors, 0, 1, 0x30, 16},
      {"a far block address", true, 0x0FFFFFFF, 0, 255, 0xC4, 16},
      {"CHS sector number 0", false, 0, 0, 1, 0x20, 16},
      {"CHS past the cylinders", false, 16, 1, 1, 0x20, 16},
      {"an unknown command", true, 0, 0, 1, 0x55, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.lba)
      ata.Lba(c.address, c.count);
    else
      ata.Chs(c.address, 0, c.sector, c.count);
    ata.Set(7, c.command);
    EXPECT_EQ(ata.Reg(7), 0x51);
    EXPECT_EQ(ata.Reg(1), c.error);
    EXPECT_EQ(ata.Reg(0), 0xFF);  // no transfer
  }
  // A command with no transfer, and the standby ones that report the count 0xFF.
  ata.Set(7, 0xEF);
  EXPECT_EQ(ata.Reg(7), 0x50);
  ata.Set(7, 0xE5);
  EXPECT_EQ(ata.Reg(2), 0xFF);
}

TEST_F(AtaEmulation, WrittenSectorsReachTheImageFile) {
  AtaDriver ata(0);
  std::vector<uint8_t> data(1024);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(255 - i % 251);
  ata.Lba(10, 2);
  ata.Set(7, 0x30);
  EXPECT_EQ(ata.Reg(7), 0x58);
  ata.WriteSector(data.data());
  EXPECT_EQ(ata.Reg(7), 0x58);
  ata.WriteSector(data.data() + 512);
  EXPECT_EQ(ata.Reg(7), 0x50);
  EXPECT_EQ(FileSector(10), std::vector<uint8_t>(data.begin(), data.begin() + 512));
  EXPECT_EQ(FileSector(11), std::vector<uint8_t>(data.begin() + 512, data.end()));
  EXPECT_EQ(FileSector(12), Expected(12, 1));
  ata.Lba(10, 2);
  EXPECT_EQ(ata.ReadSectors(2), data);
  // Byte writes of the data register, CHS addressed.
  ata.Chs(0, 1, 1, 1);  // block 32
  ata.Set(7, 0x31);
  for (int i = 0; i < 512; ++i)
    ata.Set(0, 0xA5);
  EXPECT_EQ(ata.Reg(7), 0x50);
  EXPECT_EQ(FileSector(32), std::vector<uint8_t>(512, 0xA5));
  // A command written during a transfer ends it: later data goes nowhere, and it interrupts.
  ata.Lba(40, 2);
  ata.Set(7, 0x30);
  ata.Set(7, 0xEF);
  EXPECT_TRUE(HostATAInterrupt(0));
  for (int i = 0; i < 512; ++i)
    ata.Set(0, 0x00);
  EXPECT_EQ(FileSector(40), Expected(40, 1));
  // The buffer commands transfer without touching the disk.
  ata.Set(7, 0xE8);
  ata.WriteSector(data.data());
  ata.Set(7, 0xE4);
  EXPECT_EQ(ata.ReadSector(), std::vector<uint8_t>(data.begin(), data.begin() + 512));
  EXPECT_EQ(FileSector(32), std::vector<uint8_t>(512, 0xA5));
}

TEST_F(AtaEmulation, AWriteProtectedCardRefusesWrites) {
  Insert(true);
  AtaDriver ata(0);
  ata.Lba(0, 1);
  ata.Set(7, 0x30);
  EXPECT_EQ(ata.Reg(7), 0x51);
  EXPECT_EQ(ata.Reg(1), 4);
  uint8_t sector[512] = {};
  EXPECT_EQ(HostCardATAWrite(0, 0, sector), -10006);
  EXPECT_EQ(HostCardATARead(0, 0, sector), 0);
  EXPECT_EQ(sector[1], PatternByte(0, 1));
  EXPECT_EQ(HostCardATARead(0, kSectors, sector), -10006);
  EXPECT_EQ(HostCardATARead(1, 0, sector), -10006);
  EXPECT_EQ(FileSector(0), Expected(0, 1));
}

TEST_F(AtaEmulation, InterruptsReachSocketSourceFour) {
  TCardSocket socket(0);
  ASSERT_EQ(socket.Init(), 0);
  int interrupts = 0;
  ASSERT_EQ(socket.RegisterSocketInterrupt(4, CountInterrupt, &interrupts), 0);
  socket.EnableSocketInterrupt(4);
  AtaDriver ata(0);
  ata.Lba(0, 2);
  ata.Set(7, 0x20);  // a read raises the interrupt at once
  EXPECT_TRUE(HostATAInterrupt(0));
  EXPECT_EQ(socket.GetPCPins() & 4, 0u);
  EXPECT_EQ(socket.GetVPCPins() & 0x400, 0u);
  EXPECT_TRUE(socket.IsIRQ());
  EXPECT_FALSE(socket.IsReady());
  socket.InterruptDispatcher(0);
  EXPECT_EQ(interrupts, 1);
  EXPECT_EQ(ata.Reg(14), 0x58);  // the alternate status leaves it
  EXPECT_TRUE(HostATAInterrupt(0));
  EXPECT_EQ(ata.Reg(7), 0x58);  // the status clears it
  EXPECT_FALSE(HostATAInterrupt(0));
  EXPECT_TRUE(socket.IsReady());
  ata.ReadSector();  // the next sector is ready: another interrupt
  EXPECT_TRUE(HostATAInterrupt(0));
  EXPECT_EQ(socket.InterruptState(4), 0x10u);
  socket.InterruptDispatcher(0);
  EXPECT_EQ(interrupts, 2);
  ata.Reg(7);
  ata.ReadSector();  // the last sector of a read raises none
  EXPECT_FALSE(HostATAInterrupt(0));
  EXPECT_EQ(socket.InterruptState(4), 0u);
  // The configuration register shows a pending interrupt; writing bit 1 clear clears it.
  uint8_t* attribute = HostCardAttributeMemory(0);
  ata.Set(7, 0xEF);
  EXPECT_EQ(CardBusReadByte(attribute + (0x202 ^ 3)), 2);
  CardBusWriteByte(attribute + (0x202 ^ 3), 0);
  EXPECT_EQ(CardBusReadByte(attribute + (0x202 ^ 3)), 0);
  // Interrupts disabled by device control bit 1: pending, but not asserted and not raised.
  socket.ClearSocketInterrupt(4);
  ata.Set(14, 0x02);
  ata.Set(7, 0xEF);
  EXPECT_FALSE(HostATAInterrupt(0));
  EXPECT_EQ(socket.RaisedSources() & 0x10, 0u);
  ata.Set(14, 0x00);
  EXPECT_TRUE(HostATAInterrupt(0));
}

TEST_F(AtaEmulation, TheSecondDriveAnswersNothingButStillInterrupts) {
  AtaDriver ata(0);
  ata.Set(6, 0x10);
  ata.Set(2, 5);
  ata.Set(7, 0x20);
  EXPECT_TRUE(HostATAInterrupt(0));
  EXPECT_EQ(ata.Reg(7), 0);  // the second drive shows no status
  EXPECT_EQ(ata.Reg(15), 0xFD);
  EXPECT_EQ(ata.Reg(2), 5);
  EXPECT_EQ(ata.Reg(0), 0xFF);
  ata.Set(6, 0x00);
  EXPECT_EQ(ata.Reg(7), 0x50);
}

TEST_F(AtaEmulation, ResetsAndTheConfigurationRegisters) {
  AtaDriver ata(0);
  uint8_t* attribute = HostCardAttributeMemory(0);
  auto config = [attribute](unsigned long reg) { return CardBusReadByte(attribute + (reg ^ 3)); };
  EXPECT_EQ(config(0x204), 2);  // writable
  EXPECT_EQ(config(0x208), 0);
  CardBusWriteByte(attribute + (0x200 ^ 3), 0x41);
  CardBusWriteByte(attribute + (0x206 ^ 3), 0x07);
  EXPECT_EQ(config(0x200), 0x41);
  EXPECT_EQ(config(0x206), 0x07);
  ata.Set(2, 9);
  ata.Set(14, 0x04);  // software reset
  EXPECT_EQ(ata.Reg(2), 1);
  EXPECT_EQ(config(0x200), 0x41);  // the configuration is kept
  ata.Set(2, 9);
  ata.Set(14, 0x04);  // no new edge: nothing
  EXPECT_EQ(ata.Reg(2), 9);
  CardBusWriteByte(attribute + (0x200 ^ 3), 0x80);
  EXPECT_EQ(config(0x200), 0);
  EXPECT_EQ(ata.Reg(2), 1);
  EXPECT_EQ(config(0x206), 0x07);
  Insert(true);
  EXPECT_EQ(config(0x204), 3);
  // A plain card's attribute memory is plain memory.
  HostCardRemove(0);
  TemporaryCardFile flash;
  ASSERT_TRUE(flash.Write(std::vector<uint8_t>(1024, 0xFF), std::vector<uint8_t>(600, 0x33)));
  ASSERT_EQ(HostCardInsert(0, flash.CPath(), 0), 0);
  unsigned long socket = 9;
  unsigned long offset = 0;
  EXPECT_FALSE(HostCardATAAttribute(HostCardAttributeMemory(0) + 0x200, &socket, &offset));
  EXPECT_FALSE(HostCardATAWindow(HostCardCommonMemory(0), &socket, &offset));
  EXPECT_EQ(CardBusReadByte(HostCardAttributeMemory(0) + (0x200 ^ 3)), 0x33);
}

TEST_F(AtaEmulation, TraceLinesFollowTheEnvironment) {
  setenv("VELTOR_TRACE_ATA", "2", 1);
  Insert(false);  // the drive reads the setting when it initialises
  AtaDriver ata(0);
  testing::internal::CaptureStderr();
  ata.Set(2, 1);
  ata.Set(7, 0xEC);
  ata.Reg(7);
  CardBusReadByte(HostCardAttributeMemory(0) + (0x204 ^ 3));
  const std::string verbose = testing::internal::GetCapturedStderr();
  setenv("VELTOR_TRACE_ATA", "1", 1);
  Insert(false);
  testing::internal::CaptureStderr();
  ata.Lba(2, 1);
  ata.Set(7, 0x20);
  ata.Reg(7);
  const std::string commands = testing::internal::GetCapturedStderr();
  unsetenv("VELTOR_TRACE_ATA");
  EXPECT_EQ(verbose,
            "[ata] 0: write 001 <- 01\n"
            "[ata] 0: write 004 <- ec\n"
            "[ata] 0: command ec count 1 address 0\n"
            "[ata] 0: read 004 -> 58\n"
            "[ata] 0: config read 204 -> 02\n");
  EXPECT_EQ(commands, "[ata] 0: command 20 count 1 address 2\n");
}

}  // namespace ata_emulation_test
