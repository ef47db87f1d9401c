// The ATA drive behind an ATA card image: the task-file registers, the commands this host serves,
// sector transfers through a 512-byte buffer, interrupts on socket source 4, the identify data and the
// configuration registers. Block addresses are computed in 64 bits, so a CHS sector number 0 or a range
// past the card answers "sector not found" instead of wrapping.
#include "cards-sound/cards/AtaEmulation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cards-sound/cards/HostCardImage.h"
#include "cards-sound/cards/HostCardSocket.h"

namespace ata_emulation {

// Plays an ATA drive for each of two sockets, driven by register accesses. Register writes store
// the parameters, and a write to the command register runs Command, which checks the range, loads
// the buffer for a read or opens it for a write. The data register then moves bytes through that
// buffer, and CompleteSector runs at each 512th byte to store or fetch a sector and raise the
// interrupt. A drive is set up on its first access, and a card change only marks it for setting up
// again.
constexpr unsigned long kDriveCount = 2;
constexpr unsigned long kSectorSize = kHostCardSectorSize;

// The other two status values are this one with a bit added: 0x01 for an error, 0x08 for data to
// be moved.
constexpr uint8_t kStatusReady = 0x50;
constexpr uint8_t kStatusError = 0x51;
constexpr uint8_t kStatusDataRequest = 0x58;
// Not zero: after a reset, an ATA drive reports 1 in the error register to say that its
// diagnostics passed.
constexpr uint8_t kErrorNone = 1;
constexpr uint8_t kErrorAborted = 4;
constexpr uint8_t kErrorNotFound = 16;

constexpr uint8_t kDriveHeadLBA = 0x40;
constexpr uint8_t kDriveHeadSecond = 0x10;
constexpr uint8_t kControlInterruptsOff = 0x02;
constexpr uint8_t kControlReset = 0x04;

// With 32 sectors a track, a cylinder is 128 blocks. The shifts 5, 7 and 15 and the mask 3 in
// LoadBlockIntoRegisters depend on these two values and must change with them.
constexpr unsigned long kHeads = 4;
constexpr unsigned long kSectorsPerTrack = 32;

struct SAtaDrive {
  uint8_t features = 0;
  uint8_t error = 0;
  uint8_t sectorCount = 0;
  uint8_t sectorNumber = 0;
  uint8_t cylinderLow = 0;
  uint8_t cylinderHigh = 0;
  uint8_t driveHead = 0;
  uint8_t status = 0;
  uint8_t deviceControl = 0;
  uint8_t command = 0;
  uint8_t buffer[kSectorSize] = {};
  // Index of the next byte in buffer, below 512 while a transfer is open.
  unsigned long position = 0;
  // Sectors still to finish, including the one now in the buffer.
  unsigned long remaining = 0;
  unsigned long current = 0;
  // At most one of reading and writing is true; a data access without its flag has no effect on
  // the buffer.
  bool reading = false;
  bool writing = false;
  // False for a write that stays in the buffer and never reaches the card.
  bool commit = false;
  bool trace = false;
  bool verbose = false;
  // Set even while interrupts are masked, so HostATAInterrupt can report the interrupt once they
  // are allowed again.
  bool pending = false;
  uint8_t option = 0;
  uint8_t socketAndCopy = 0;
};

SAtaDrive gDrives[kDriveCount];
bool gInitialised[kDriveCount] = {};

// Ends any transfer and clears the buffer. Device control, without its reset bit, and the two
// configuration registers are carried over; everything else returns to its starting value.
void Initialise(unsigned long socket) {
  SAtaDrive& drive = gDrives[socket];
  SAtaDrive fresh;
  fresh.deviceControl = static_cast<uint8_t>(drive.deviceControl & ~kControlReset);
  fresh.option = drive.option;
  fresh.socketAndCopy = drive.socketAndCopy;
  fresh.error = kErrorNone;
  fresh.sectorCount = 1;
  fresh.sectorNumber = 1;
  fresh.status = kStatusReady;
  // Any value turns on the command trace; one that begins with 2 also traces register accesses,
  // apart from the data register.
  const char* trace = std::getenv("VELTOR_TRACE_ATA");
  fresh.trace = trace != nullptr;
  fresh.verbose = trace != nullptr && trace[0] == '2';
  drive = fresh;
  gInitialised[socket] = true;
}

SAtaDrive& Drive(unsigned long socket) {
  if (!gInitialised[socket]) Initialise(socket);
  return gDrives[socket];
}

// An LBA address has 28 bits, the top four from driveHead. In CHS form sectors count from 1:
// cylinder 2, head 1, sector 5 is (2 * 4 + 1) * 32 + 5 - 1 = 292. Sector 0 at cylinder 0, head 0
// gives -1, which Command rejects for reads and writes.
int64_t BlockAddress(const SAtaDrive& drive) {
  if ((drive.driveHead & kDriveHeadLBA) != 0)
    return int64_t{drive.driveHead & 15} << 24 | int64_t{drive.cylinderHigh} << 16 |
           int64_t{drive.cylinderLow} << 8 | drive.sectorNumber;
  const int64_t cylinder = int64_t{drive.cylinderHigh} * 256 + drive.cylinderLow;
  return ((cylinder * kHeads + (drive.driveHead & 15)) * kSectorsPerTrack) + drive.sectorNumber - 1;
}

unsigned long Cylinders(unsigned long sectors) {
  const unsigned long cylinders = sectors / (kHeads * kSectorsPerTrack);
  // The identify data holds the cylinder count in one 16-bit word.
  return cylinders > 65535 ? 65535 : cylinders;
}

// Closes the transfer, so data reads give 0xFF and data writes are dropped until a later command
// opens another.
void Fail(SAtaDrive& drive, uint8_t error) {
  drive.error = error;
  drive.status = kStatusError;
  drive.reading = false;
  drive.writing = false;
  drive.remaining = 0;
}

void Interrupt(unsigned long socket, SAtaDrive& drive) {
  drive.pending = true;
  if ((drive.deviceControl & kControlInterruptsOff) == 0) HostCardSocketIREQ(socket);
}

void PutWord(uint8_t* buffer, unsigned long word, unsigned long value) {
  buffer[2 * word] = static_cast<uint8_t>(value);
  buffer[2 * word + 1] = static_cast<uint8_t>(value >> 8);
}

// A text of `words` words, blank-padded, two characters a word with the first in the high byte.
void PutText(uint8_t* buffer, unsigned long firstWord, unsigned long words, const char* text) {
  const size_t length = std::strlen(text);
  for (unsigned long i = 0; i < 2 * words; ++i) {
    const uint8_t character = i < length ? static_cast<uint8_t>(text[i]) : ' ';
    // The ^ 1 swaps each pair, because PutWord stores the low byte first: "HOSTATA1" lies in
    // memory as "OHTSTA1A".
    buffer[2 * firstWord + (i ^ 1)] = character;
  }
}

void FillIdentify(unsigned long socket, uint8_t* buffer) {
  std::memset(buffer, 0, kSectorSize);
  const unsigned long sectors = HostCardATASectors(socket);
  const unsigned long cylinders = Cylinders(sectors);
  // The CHS capacity covers whole cylinders only: a card of 1000 sectors has 7 cylinders and a
  // capacity of 896, while words 60 and 61 still give 1000.
  const unsigned long capacity = cylinders * kHeads * kSectorsPerTrack;
  PutWord(buffer, 0, 0x848A);
  PutWord(buffer, 1, cylinders);
  PutWord(buffer, 3, kHeads);
  PutWord(buffer, 6, kSectorsPerTrack);
  // Words 7 and 8 hold the high half first; words 57 and 58, and 60 and 61, hold the low half
  // first.
  PutWord(buffer, 7, sectors >> 16);
  PutWord(buffer, 8, sectors & 0xFFFF);
  PutText(buffer, 10, 10, "HOSTATA1");
  PutWord(buffer, 20, 2);
  PutWord(buffer, 21, 2);
  PutWord(buffer, 22, 4);
  PutText(buffer, 23, 4, "1.0");
  PutText(buffer, 27, 20, "Veltor host ATA card");
  PutWord(buffer, 47, 0x8001);
  PutWord(buffer, 49, 0x0200);
  PutWord(buffer, 51, 0x0200);
  PutWord(buffer, 53, 1);
  PutWord(buffer, 54, cylinders);
  PutWord(buffer, 55, kHeads);
  PutWord(buffer, 56, kSectorsPerTrack);
  PutWord(buffer, 57, capacity & 0xFFFF);
  PutWord(buffer, 58, capacity >> 16);
  PutWord(buffer, 60, sectors & 0xFFFF);
  PutWord(buffer, 61, sectors >> 16);
}

// Commands accepted without effect: Command reports ready and interrupts, whereas a command it
// does not know is aborted.
bool IsNoTransferCommand(uint8_t command) {
  switch (command) {
    case 0x10:
    case 0x40:
    case 0x41:
    case 0x70:
    case 0x91:
    case 0x94:
    case 0x95:
    case 0x96:
    case 0x97:
    case 0x99:
    case 0xC6:
    case 0xE0:
    case 0xE1:
    case 0xE2:
    case 0xE3:
    case 0xE6:
    case 0xEF:
      return true;
    default:
      return false;
  }
}

bool IsReadCommand(uint8_t command) {
  return (command >= 0x20 && command <= 0x23) || command == 0xC4;
}

bool IsWriteCommand(uint8_t command) {
  return (command >= 0x30 && command <= 0x33) || command == 0x3C || command == 0xC5;
}

// For a read, the buffer must already hold the first sector, since the status asks for the data to
// be taken at once.
void StartTransfer(SAtaDrive& drive, int64_t address, unsigned long count, bool reading) {
  drive.current = static_cast<unsigned long>(address);
  drive.remaining = count;
  drive.position = 0;
  drive.reading = reading;
  drive.writing = !reading;
  drive.status = kStatusDataRequest;
}

void Command(unsigned long socket, SAtaDrive& drive, uint8_t command) {
  drive.pending = false;
  drive.command = command;
  const int64_t address = BlockAddress(drive);
  if (drive.trace)
    std::fprintf(stderr, "[ata] %lu: command %02x count %u address %ld\n", socket, command,
                 static_cast<unsigned>(drive.sectorCount), static_cast<long>(address));
  // With the second drive selected no command runs, and both status registers read as 0.
  if ((drive.driveHead & kDriveHeadSecond) == 0) {
    // A count of 0 means 256. The whole range is checked before any data moves: on a card of 1000
    // sectors, 10 sectors from block 990 pass and 11 fail.
    const unsigned long count = drive.sectorCount == 0 ? 256 : drive.sectorCount;
    const bool beyond = address < 0 || address + static_cast<int64_t>(count) >
                                           static_cast<int64_t>(HostCardATASectors(socket));
    if (IsNoTransferCommand(command)) {
      drive.reading = drive.writing = false;
      drive.status = kStatusReady;
    } else if (command == 0x98 || command == 0xE5) {
      drive.reading = drive.writing = false;
      // The power-mode query answers through the sector count; 0xFF means active.
      drive.sectorCount = 0xFF;
      drive.status = kStatusReady;
    } else if (IsReadCommand(command)) {
      if (beyond) {
        Fail(drive, kErrorNotFound);
      } else if (HostCardATARead(socket, static_cast<unsigned long>(address), drive.buffer) != 0) {
        Fail(drive, kErrorAborted);
      } else {
        StartTransfer(drive, address, count, true);
      }
    } else if (IsWriteCommand(command)) {
      if (beyond) {
        Fail(drive, kErrorNotFound);
      } else if (HostCardIsWriteProtected(socket)) {
        Fail(drive, kErrorAborted);
      } else {
        StartTransfer(drive, address, count, false);
        drive.commit = true;
      }
    } else if (command == 0xE4) {
      // Hands out what the buffer already holds, without reading the card; 0xE8 below fills the
      // buffer without writing to it.
      StartTransfer(drive, address, 1, true);
    } else if (command == 0xE8) {
      StartTransfer(drive, address, 1, false);
      drive.commit = false;
    } else if (command == 0xEC) {
      FillIdentify(socket, drive.buffer);
      StartTransfer(drive, address, 1, true);
    } else {
      Fail(drive, kErrorAborted);
    }
  }
  // An accepted write waits silently for its first sector, and CompleteSector interrupts once that
  // is taken. Reads, commands without data and failures interrupt here.
  if (!drive.writing) Interrupt(socket, drive);
}

// Leaves the address of the sector just finished in the registers, the inverse of BlockAddress:
// block 292 gives sector 292 % 32 + 1 = 5, cylinder 292 >> 7 = 2 and head 292 >> 5 & 3 = 1.
void LoadBlockIntoRegisters(SAtaDrive& drive) {
  const unsigned long block = drive.current;
  if ((drive.driveHead & kDriveHeadLBA) != 0) {
    drive.sectorNumber = static_cast<uint8_t>(block);
    drive.cylinderLow = static_cast<uint8_t>(block >> 8);
    drive.cylinderHigh = static_cast<uint8_t>(block >> 16);
    drive.driveHead = static_cast<uint8_t>((drive.driveHead & 0xF0) | (block >> 24 & 15));
  } else {
    drive.sectorNumber = static_cast<uint8_t>(block % kSectorsPerTrack + 1);
    drive.cylinderLow = static_cast<uint8_t>(block >> 7);
    drive.cylinderHigh = static_cast<uint8_t>(block >> 15);
    drive.driveHead = static_cast<uint8_t>((drive.driveHead & 0xB0) | (block >> 5 & 3));
  }
}

void CompleteSector(unsigned long socket, SAtaDrive& drive) {
  // Saved now because the flag is cleared before the last interrupt is decided.
  const bool wrote = drive.writing;
  if (drive.writing && drive.commit && HostCardATAWrite(socket, drive.current, drive.buffer) != 0) {
    Fail(drive, kErrorAborted);
    return;
  }
  // The buffer commands and identify touch no block of the card, so they leave the address
  // registers alone.
  if (drive.command != 0xE4 && drive.command != 0xE8 && drive.command != 0xEC) LoadBlockIntoRegisters(drive);
  drive.position = 0;
  drive.remaining -= 1;
  // Counts down as sectors finish; a 256-sector transfer, started with 0, shows 255 after the
  // first.
  drive.sectorCount = static_cast<uint8_t>(drive.remaining);
  if (drive.remaining > 0) {
    drive.current += 1;
    if (drive.reading && HostCardATARead(socket, drive.current, drive.buffer) != 0)
      Fail(drive, kErrorAborted);
    // For a read this says that the next sector is in the buffer, or that loading it failed; for a
    // write, that the next one can be sent.
    Interrupt(socket, drive);
    return;
  }
  drive.status = kStatusReady;
  drive.reading = false;
  drive.writing = false;
  // The last sector of a read was already announced when it was loaded; a write still has to
  // report that its last sector was taken.
  if (wrote) Interrupt(socket, drive);
}

uint8_t ReadDataByte(unsigned long socket, SAtaDrive& drive) {
  if (!drive.reading) return 0xFF;
  const uint8_t value = drive.buffer[drive.position++];
  if (drive.position == kSectorSize) CompleteSector(socket, drive);
  return value;
}

void WriteDataByte(unsigned long socket, SAtaDrive& drive, uint8_t value) {
  if (!drive.writing) return;
  drive.buffer[drive.position++] = value;
  if (drive.position == kSectorSize) CompleteSector(socket, drive);
}

}  // namespace ata_emulation

// Asks for the present state without setting up a drive, so a socket whose registers have not been
// touched since a card change reports no interrupt.
bool HostATAInterrupt(unsigned long socket) {
  if (socket >= ata_emulation::kDriveCount || !ata_emulation::gInitialised[socket] || !HostCardIsATA(socket))
    return false;
  const ata_emulation::SAtaDrive& drive = ata_emulation::gDrives[socket];
  return drive.pending && (drive.deviceControl & ata_emulation::kControlInterruptsOff) == 0;
}

// The old state stays until the next register access, when Drive calls Initialise.
void HostATACardChanged(unsigned long socket) {
  if (socket < ata_emulation::kDriveCount) ata_emulation::gInitialised[socket] = false;
}

uint8_t AtaRegisterRead(unsigned long socket, unsigned long offset) {
  if (socket >= ata_emulation::kDriveCount) return 0xFF;
  ata_emulation::SAtaDrive& drive = ata_emulation::Drive(socket);
  // Registers are byte-reversed within each group of four: offset 3 is register 0, offset 4 is
  // register 7 and offset 13 is register 14.
  const unsigned long reg = offset ^ 3;
  uint8_t value = 0xFF;
  switch (reg) {
    case 0:
      return ata_emulation::ReadDataByte(socket, drive);
    case 1:
      value = drive.error;
      break;
    case 2:
      value = drive.sectorCount;
      break;
    case 3:
      value = drive.sectorNumber;
      break;
    case 4:
      value = drive.cylinderLow;
      break;
    case 5:
      value = drive.cylinderHigh;
      break;
    case 6:
      value = drive.driveHead;
      break;
    case 7:
      // Reading the status acknowledges the interrupt; register 14 gives the same status and
      // leaves it pending.
      drive.pending = false;
      value = (drive.driveHead & ata_emulation::kDriveHeadSecond) != 0 ? 0 : drive.status;
      break;
    case 14:
      value = (drive.driveHead & ata_emulation::kDriveHeadSecond) != 0 ? 0 : drive.status;
      break;
    case 15:
      // Drive select and head number read inverted: the first drive with head 1 gives (2 | 4) ^
      // 0xFC = 0xFA.
      value = static_cast<uint8_t>(
          (((drive.driveHead & ata_emulation::kDriveHeadSecond) != 0 ? 1 : 2) | (drive.driveHead & 15) * 4) ^
          0xFC);
      break;
    default:
      break;
  }
  if (drive.verbose) std::fprintf(stderr, "[ata] %lu: read %03lx -> %02x\n", socket, offset, value);
  return value;
}

void AtaRegisterWrite(unsigned long socket, unsigned long offset, uint8_t value) {
  if (socket >= ata_emulation::kDriveCount) return;
  ata_emulation::SAtaDrive& drive = ata_emulation::Drive(socket);
  const unsigned long reg = offset ^ 3;
  if (reg == 0) {
    ata_emulation::WriteDataByte(socket, drive, value);
    return;
  }
  if (drive.verbose) std::fprintf(stderr, "[ata] %lu: write %03lx <- %02x\n", socket, offset, value);
  switch (reg) {
    case 1:
      drive.features = value;
      break;
    case 2:
      drive.sectorCount = value;
      break;
    case 3:
      drive.sectorNumber = value;
      break;
    case 4:
      drive.cylinderLow = value;
      break;
    case 5:
      drive.cylinderHigh = value;
      break;
    case 6:
      drive.driveHead = value;
      break;
    case 7:
      // The address and count must be in their registers by now, since Command reads them at once.
      ata_emulation::Command(socket, drive, value);
      break;
    case 14:
      // Only a change of the reset bit from 0 to 1 resets, so rewriting the register with the bit
      // held does not reset again. The new value is stored afterwards, because Initialise clears
      // that bit.
      if ((drive.deviceControl & ata_emulation::kControlReset) == 0 &&
          (value & ata_emulation::kControlReset) != 0)
        ata_emulation::Initialise(socket);
      ata_emulation::gDrives[socket].deviceControl = value;
      break;
    default:
      break;
  }
}

uint16_t AtaDataRead16(unsigned long socket) {
  if (socket >= ata_emulation::kDriveCount) return 0xFFFF;
  ata_emulation::SAtaDrive& drive = ata_emulation::Drive(socket);
  if (!drive.reading) return 0xFFFF;
  // The low byte comes first in the buffer, and the two calls must stay in this order; the second
  // may complete the sector.
  const uint8_t low = ata_emulation::ReadDataByte(socket, drive);
  const uint8_t high = ata_emulation::ReadDataByte(socket, drive);
  return static_cast<uint16_t>(high << 8 | low);
}

void AtaDataWrite16(unsigned long socket, uint16_t value) {
  if (socket >= ata_emulation::kDriveCount) return;
  ata_emulation::SAtaDrive& drive = ata_emulation::Drive(socket);
  ata_emulation::WriteDataByte(socket, drive, static_cast<uint8_t>(value));
  ata_emulation::WriteDataByte(socket, drive, static_cast<uint8_t>(value >> 8));
}

uint8_t AtaConfigRead(unsigned long socket, unsigned long offset) {
  if (socket >= ata_emulation::kDriveCount) return 0;
  ata_emulation::SAtaDrive& drive = ata_emulation::Drive(socket);
  const unsigned long reg = offset ^ 3;
  uint8_t value = 0;
  switch (reg) {
    case 0x200:
      value = drive.option;
      break;
    case 0x202:
      // Bit 1 shows a pending interrupt even while device control masks it, and reading it here
      // does not acknowledge it.
      value = drive.pending ? 2 : 0;
      break;
    case 0x204:
      // Bit 1 is set in both cases; bit 0 adds write protection.
      value = HostCardIsWriteProtected(socket) ? 3 : 2;
      break;
    case 0x206:
      value = drive.socketAndCopy;
      break;
    default:
      break;
  }
  if (drive.verbose) std::fprintf(stderr, "[ata] %lu: config read %03lx -> %02x\n", socket, reg, value);
  return value;
}

void AtaConfigWrite(unsigned long socket, unsigned long offset, uint8_t value) {
  if (socket >= ata_emulation::kDriveCount) return;
  ata_emulation::SAtaDrive& drive = ata_emulation::Drive(socket);
  const unsigned long reg = offset ^ 3;
  if (drive.verbose) std::fprintf(stderr, "[ata] %lu: config write %03lx <- %02x\n", socket, reg, value);
  switch (reg) {
    case 0x200:
      if ((value & 0x80) != 0) {
        ata_emulation::Initialise(socket);
        // Initialise carries option over, so it is cleared separately after this reset.
        ata_emulation::gDrives[socket].option = 0;
      } else {
        drive.option = value;
      }
      break;
    case 0x202:
      // Writing 0 to bit 1 acknowledges the interrupt; writing 1 leaves it as it is.
      if ((value & 0x02) == 0) drive.pending = false;
      break;
    case 0x206:
      drive.socketAndCopy = value;
      break;
    default:
      break;
  }
}
