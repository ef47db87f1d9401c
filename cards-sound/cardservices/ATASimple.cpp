// The built-in ATA driver: configuration, register commands with their data phases, and transfers by
// block address split into runs of at most 255 sectors.
#include "cards-sound/cardservices/ATASimple.h"

#include <cstring>

#include "cards-sound/cards/CardErrors.h"
#include "cards-sound/cards/CardInformation.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "cards-sound/cardservices/ATALoader.h"
#include "kernel/host/FIQTimer.h"
#include "stores/flash/CardPower.h"

// Drives an ATA card through the registers in its socket's common window. Initialize must come
// first: it checks and records the window and identifies the drive, and DoATARegCommand refuses to
// work without it. Read and Write pass through DoATALBACommand, which splits a transfer into runs
// and sends each one to DoATARegCommand. That method brackets the command with socket power, while
// DoRegCommandPowered loads the registers, DataPhase moves the data and the registers are read
// back into the block. The identify data cached in fBasicInfo decides how blocks are addressed.
constinit const TClassInfo TATASimple::kClassInfo =
    MakeClassInfo<TATASimple>("TATASimple", "TATA", kNoCapabilities, 0);

namespace ata_simple {

// Reading this register gives the error bits; writing it sets the command's features.
constexpr unsigned long kRegError = 1;
constexpr unsigned long kRegSectorCount = 2;
constexpr unsigned long kRegSectorNumber = 3;
constexpr unsigned long kRegCylinderLow = 4;
constexpr unsigned long kRegCylinderHigh = 5;
constexpr unsigned long kRegDriveHead = 6;
// Reading this register gives the status; writing it starts a command.
constexpr unsigned long kRegStatus = 7;
constexpr unsigned long kRegDeviceControl = 14;
constexpr unsigned long kRegDriveAddress = 15;

constexpr uint8_t kStatusBusy = 0x80;
constexpr uint8_t kStatusReady = 0x40;
constexpr uint8_t kStatusDataRequest = 0x08;
constexpr uint8_t kStatusError = 0x01;
constexpr uint8_t kControlSoftReset = 0x04;

constexpr uint8_t kCommandIdentify = 0xEC;
constexpr uint8_t kCommandSetMultiple = 0xC6;
constexpr uint8_t kCommandFormat = 0x50;
constexpr uint8_t kCommandWriteLong = 0x32;

constexpr unsigned long kPollDelay = 3686;  // a millisecond between polls of a busy drive
constexpr unsigned long kAttributeWindowSize = 262144;
constexpr unsigned long kRegisterWindowSize = 2048;
constexpr unsigned long kConfigRegisterSpan = 8;
constexpr unsigned long kDataWindowOffset = 1024;
constexpr unsigned long kTwelveVolts = 12000000;
// The socket control bits that the data phase clears.
constexpr unsigned long kDataPhaseControlMask = (1u << 1) | (1u << 3) | (1u << 4);

// Commands in neither this list nor IsDataOut's have no data phase and need no buffer.
bool IsDataIn(uint8_t command) {
  return command == 0x20 || command == 0x22 || command == 0xC4 || command == 0xE4 || command == 0xEC;
}

bool IsDataOut(uint8_t command) {
  return command == 0x30 || command == kCommandWriteLong || command == 0x3C || command == kCommandFormat ||
         command == 0xC5 || command == 0xE8;
}

// DoRegCommandPowered forces the sector count of these commands to 1.
bool IsSingleSector(uint8_t command) {
  return command == 0x22 || command == kCommandWriteLong || command == kCommandFormat ||
         command == kCommandIdentify;
}

// The context is the window's address, not a driver object, so that ATAWaitFor can poll through a
// plain function pointer.
uint8_t ReadDriverRegister(void* context, unsigned long reg) {
  const auto window = reinterpret_cast<uintptr_t>(context);
  return CardBusReadByte(reinterpret_cast<volatile void*>(window + (reg ^ 3)));
}

}  // namespace ata_simple

using namespace ata_simple;

// Polls until the drive is not busy and shows a bit of mask. Status 0x80 keeps waiting, 0x50
// satisfies mask 0x40, and 0x51 ends with the code of the error register unless beforeCommand is
// set.
long ATAWaitFor(ATARegisterReader read, void* context, unsigned char mask, unsigned long timeout,
                bool beforeCommand) {
  TDelayTimer timer;
  timer.ResetTimeOut(timeout);
  for (;;) {
    uint8_t status = read(context, kRegStatus);
    if (beforeCommand) status &= static_cast<uint8_t>(~kStatusError);
    // The clock is read after the status, so a drive found ready in the last poll still succeeds
    // through the final return 0 below.
    const bool timedOut = timer.TimedOut();
    if (timedOut || (status & kStatusError) != 0) {
      if ((status & kStatusError) != 0) return ATACheckError(read(context, kRegError));
      // Busy is tested before the mask, so a drive that is still busy gets its own time-out code.
      if ((status & kStatusBusy) != 0) return kATAErrBusyTimeout;
      if ((status & mask) == 0) return mask == kStatusReady ? kATAErrReadyTimeout : kATAErrDataTimeout;
      return 0;
    }
    if ((status & kStatusBusy) == 0 && (status & mask) != 0) return 0;
    timer.ShortTimerDelay(kPollDelay);
  }
}

// Without a protocol registry the class information makes the object directly; otherwise it is
// found by its implementation name.
TATA* NewSimpleATADriver() {
  if (gProtocolRegistry == nullptr) return NewProtocolFrom<TATA>(TATASimple::kClassInfo);
  return TATA::New(TATASimple::kClassInfo.ImplementationName());
}

TATASimple* TATASimple::New() {
  // The null socket and zero window mark the driver as not initialised. A highest drive of 0 makes
  // the commands refuse drive 1.
  fSocket = nullptr;
  fAttributes = fFlags = 0;
  fConfigRegisters = fDataWindow = fRegisterWindow = 0;
  fConfigIndex = fInterfaceType = fHighestDrive = fDeviceControl = 0;
  std::memset(fBasicInfo, 0, sizeof fBasicInfo);
  return this;
}

uint8_t TATASimple::ReadRegister(unsigned long reg) const {
  // XOR 3 turns a register number into its byte position within big-endian words: register 7 is at
  // offset 4, register 14 at offset 13.
  return CardBusReadByte(reinterpret_cast<volatile void*>(fRegisterWindow + (reg ^ 3)));
}

void TATASimple::WriteRegister(unsigned long reg, uint8_t value) const {
  CardBusWriteByte(reinterpret_cast<volatile void*>(fRegisterWindow + (reg ^ 3)), value);
}

// The cached identify words hold their high byte first: bytes 98 and 99 of 0x02 and 0x00 make word
// 49 equal 0x200. Every word reads as 0 until an identify has succeeded.
unsigned long TATASimple::InfoWord(unsigned char drive, unsigned long word) const {
  return static_cast<unsigned long>(fBasicInfo[drive & 1][2 * word]) << 8 |
         fBasicInfo[drive & 1][2 * word + 1];
}

long TATASimple::Initialize(TCardSocket* socket, TCardPCMCIA* card, unsigned long configuration) {
  if (socket == nullptr || card == nullptr) return kCardErrBadParameter;
  TCardConfiguration* chosen = card->GetCardConfiguration(configuration);
  if (chosen == nullptr) return kCardErrBadParameter;
  const uintptr_t attribute = socket->AttributeMemBaseAddr();
  // Leaves room for 8 bytes of configuration registers. Subtracting from the constant avoids a sum
  // that could wrap.
  if (attribute == 0 || card->fConfigurationBase > kAttributeWindowSize - kConfigRegisterSpan)
    return kCardErrBadParameter;
  // The registers must lie in this socket's register window: the host has no I/O space, and card
  // information must not steer accesses elsewhere.
  const uintptr_t window = chosen->fInterfaceType != 0
                               ? socket->IOBaseAddr() + chosen->fIOStart[0]
                               : socket->CommonMemBaseAddr() + chosen->fMemoryCardAddress[0];
  unsigned long windowSocket = 0;
  unsigned long offset = 0;
  // The registers used go up to number 15, so 16 bytes must fit: offset 2032 is the last one
  // accepted. The driver's fields are still untouched when this refuses.
  if (!HostCardATAWindow(reinterpret_cast<const volatile void*>(window), &windowSocket, &offset) ||
      windowSocket != socket->SocketNumber() || offset + 16 > kRegisterWindowSize)
    return kCardErrBadParameter;
  fSocket = socket;
  fConfigIndex = chosen->fIndex;
  fInterfaceType = chosen->fInterfaceType;
  fConfigRegisters = attribute + card->fConfigurationBase;
  // The configuration index must reach the card before the first command uses the task-file
  // registers.
  CardBusWriteByte(reinterpret_cast<volatile void*>(fConfigRegisters + (0 ^ 3)), fConfigIndex);
  fRegisterWindow = window;
  fDataWindow = socket->CommonMemBaseAddr() + kDataWindowOffset;
  // Set before the identify below, because that command already chooses its power supply by this
  // flag.
  if (chosen->fVpp1[0] == kTwelveVolts) fFlags |= kProgramsWithVpp;
  TATADriveInfo scratch;
  // Fills fBasicInfo, which block transfers need for addressing. After a failure the socket and
  // window stay set, but kDrivesIdentified is not set here.
  for (unsigned drive = 0; drive <= fHighestDrive; ++drive)
    if (long result = IdentifyDrive(&scratch, static_cast<unsigned char>(drive))) return result;
  fFlags |= kDrivesIdentified;
  if (fInterfaceType == 1) socket->SelectIOInterface();
  return 0;
}

// Used once a command has been sent, so an error bit counts as that command's failure. The second
// parameter is ignored.
long TATASimple::WaitFor(unsigned char mask, unsigned char*) {
  return ATAWaitFor(ReadDriverRegister, reinterpret_cast<void*>(fRegisterWindow), mask, kATAWaitTimeout);
}

// The error bit may be left over from the previous command; counting it here would keep a new
// command from being sent after a failure.
long TATASimple::WaitBeforeCommand() {
  return ATAWaitFor(ReadDriverRegister, reinterpret_cast<void*>(fRegisterWindow), kStatusReady,
                    kATAWaitTimeout, true);
}

long TATASimple::CheckError(unsigned char error) {
  return ATACheckError(error);
}

void TATASimple::SwapDriveInfoBytes(TATADriveInfo* info) {
  if (info == nullptr) return;
  // The conversion takes source and destination separately, so the received bytes are copied out
  // before info is overwritten.
  uint8_t received[sizeof info->fBytes];
  std::memcpy(received, info->fBytes, sizeof received);
  ConvertATADriveInfo(received, *info);
}

void TATASimple::SwapShorts(unsigned char* bytes, unsigned long length) {
  // An odd last byte stays where it is: a length of 5 swaps bytes 0 with 1 and 2 with 3.
  for (unsigned long i = 0; bytes != nullptr && i + 1 < length; i += 2) {
    const unsigned char first = bytes[i];
    bytes[i] = bytes[i + 1];
    bytes[i + 1] = first;
  }
}

void TATASimple::SetDeviceControlReg(unsigned char value) {
  WriteRegister(kRegDeviceControl, value);
  // Remembered so that Reset can restore it.
  fDeviceControl = value;
}

long TATASimple::Reset(unsigned char wait) {
  if (fRegisterWindow == 0) return kCardErrBadParameter;
  TDelayTimer timer;
  WriteRegister(kRegDeviceControl, kControlSoftReset);
  timer.ShortTimerDelay(100);
  // Restores the remembered control value with the reset bit cleared, or the drive would stay in
  // reset.
  WriteRegister(kRegDeviceControl, static_cast<uint8_t>(fDeviceControl & ~kControlSoftReset));
  timer.ShortTimerDelay(4);
  return wait != 0 ? WaitFor(kStatusReady) : 0;
}

// ----- Register commands -----

long TATASimple::RegCommand(unsigned char command, unsigned char drive, unsigned char features,
                            unsigned char count, unsigned char head, unsigned char* buffer,
                            TATARegCommandBlock* out) {
  // A refusal here leaves out unwritten; after this check it is filled even when the command
  // fails.
  if (drive > fHighestDrive) return kCardErrBadParameter;
  TATARegCommandBlock block;
  block.fBuffer = buffer;
  block.fFeatures = features;
  block.fSectorCount = count;
  // The drive goes into bit 4 and the head into the low four bits: drive 1 with head 3 gives 0x13.
  block.fDriveHead = static_cast<uint8_t>((drive & 1) << 4 | (head & 15));
  block.fCommand = command;
  long result = DoATARegCommand(&block);
  if (out != nullptr) *out = block;
  return result;
}

// The cylinder is split over two registers, 0x1234 into low 0x34 and high 0x12; bits above 16 are
// dropped.
long TATASimple::Format(unsigned char* buffer, unsigned long cylinder, unsigned long head,
                        unsigned long count, unsigned char drive) {
  if (drive > fHighestDrive) return kCardErrBadParameter;
  TATARegCommandBlock block;
  block.fBuffer = buffer;
  block.fSectorCount = static_cast<uint8_t>(count);
  block.fCylinderLow = static_cast<uint8_t>(cylinder);
  block.fCylinderHigh = static_cast<uint8_t>(cylinder >> 8);
  block.fDriveHead = static_cast<uint8_t>(drive * 16 + (head & 15));
  block.fCommand = kCommandFormat;
  return DoATARegCommand(&block);
}

long TATASimple::IdentifyDrive(TATADriveInfo* info, unsigned char drive) {
  if (info == nullptr) return kCardErrBadParameter;
  // DoRegCommandPowered swaps the received bytes and refreshes the driver's cached copy as well.
  return RegCommand(kCommandIdentify, drive, 0, 1, 0, info->fBytes);
}

long TATASimple::CheckPowerMode(unsigned char* mode, unsigned char drive) {
  TATARegCommandBlock block;
  long result = RegCommand(0x98, drive, 0, 0, 0, nullptr, &block);
  // The drive answers in the sector count register, which is read back into the block. The mode is
  // written even when the command failed, so check the result first.
  if (mode != nullptr) *mode = block.fSectorCount;
  return result;
}

long TATASimple::SetMultipleMode(unsigned char count, unsigned char drive) {
  return RegCommand(kCommandSetMultiple, drive, 0, count, 0, nullptr);
}

long TATASimple::SetFeatures(unsigned char feature, unsigned char value, unsigned char drive) {
  // The feature's value travels in the sector count register.
  return RegCommand(0xEF, drive, feature, value, 0, nullptr);
}

long TATASimple::SetPowerMode(unsigned char command, unsigned char count, unsigned char drive) {
  return RegCommand(command, drive, 0, count, 0, nullptr);
}

long TATASimple::InitDriveParam(unsigned char sectors, unsigned char heads, unsigned char drive) {
  // The heads value goes into the four head bits as given, so bits above the low four are lost.
  return RegCommand(0x91, drive, 0, sectors, heads, nullptr);
}

long TATASimple::DoATARegCommand(TATARegCommandBlock* block) {
  if (block == nullptr || fSocket == nullptr || fRegisterWindow == 0) return kCardErrBadParameter;
  // DataPhase clears bits of the control word; this copy puts them back whatever the command's
  // outcome.
  const unsigned long control = fSocket->GetControl();
  const int socket = static_cast<int>(fSocket->SocketNumber());
  // Read once, so that the supply switched off is the one that was switched on.
  const bool vpp = (fFlags & kProgramsWithVpp) != 0;
  if (vpp)
    VppOn(socket, 0);
  else
    VccOn(socket, 0);
  long result;
  // Checked again here because a caller can pass a block that it filled itself.
  if (((block->fDriveHead >> 4) & 1) > fHighestDrive) {
    result = kCardErrBadParameter;
  } else {
    // An exception from a bus access becomes an error code, so that the power-off and the control
    // restore below still run.
    try {
      result = DoRegCommandPowered(block);
    } catch (...) {
      result = kCardErrBusFault;
    }
  }
  if (vpp)
    VppOff(socket);
  else
    VccOff(socket);
  fSocket->SetControl(control);
  return result;
}

long TATASimple::DoRegCommandPowered(TATARegCommandBlock* block) {
  const uint8_t command = block->fCommand;
  if (IsSingleSector(command)) block->fSectorCount = 1;
  if ((IsDataIn(command) || IsDataOut(command)) && block->fBuffer == nullptr) return kCardErrBadParameter;
  if (long result = WaitBeforeCommand()) return result;
  WriteRegister(kRegError, block->fFeatures);
  WriteRegister(kRegSectorCount, block->fSectorCount);
  WriteRegister(kRegSectorNumber, block->fSectorNumber);
  WriteRegister(kRegCylinderLow, block->fCylinderLow);
  WriteRegister(kRegCylinderHigh, block->fCylinderHigh);
  WriteRegister(kRegDriveHead, block->fDriveHead);
  // Written last, since this starts the command and the drive takes its parameters from the
  // registers above.
  WriteRegister(kRegStatus, command);
  // A count of 0 stands for 256 sectors, which an 8-bit register cannot hold.
  const unsigned long sectors = block->fSectorCount == 0 ? 256 : block->fSectorCount;
  const unsigned char drive = (block->fDriveHead >> 4) & 1;
  long result = DataPhase(block, sectors, drive);
  if (result == 0) result = WaitFor(kStatusReady);
  // Only a complete identify replaces the cached data, so a failed one leaves the earlier geometry
  // in place.
  if (result == 0 && command == kCommandIdentify) {
    auto* info = reinterpret_cast<TATADriveInfo*>(block->fBuffer);
    SwapDriveInfoBytes(info);
    std::memcpy(fBasicInfo[drive], info->fBytes, kATADriveBasicInfoSize);
  }
  // From here the block holds the drive's answer instead of the request: fCommand becomes the
  // status and fFeatures the error bits. DoATALBACommand relies on this after errors too. When the
  // wait before the command fails, the request is left as it was.
  block->fFeatures = ReadRegister(kRegError);
  block->fSectorCount = ReadRegister(kRegSectorCount);
  block->fSectorNumber = ReadRegister(kRegSectorNumber);
  block->fCylinderLow = ReadRegister(kRegCylinderLow);
  block->fCylinderHigh = ReadRegister(kRegCylinderHigh);
  block->fDriveHead = ReadRegister(kRegDriveHead);
  block->fCommand = ReadRegister(kRegStatus);
  block->fResult = ReadRegister(kRegDriveAddress);
  // A failure in the data phase or the waits takes precedence over the final status.
  if (result != 0) return result;
  return (block->fCommand & kStatusError) != 0 ? ATACheckError(block->fFeatures) : 0;
}

long TATASimple::DataPhase(TATARegCommandBlock* block, unsigned long sectors, unsigned char drive) {
  const uint8_t command = block->fCommand;
  auto* data = reinterpret_cast<volatile void*>(fRegisterWindow);
  if (IsDataIn(command) || IsDataOut(command)) {
    fSocket->SetControl(fSocket->GetControl() & ~kDataPhaseControlMask);
    unsigned long words = 256;
    // A long write carries extra bytes after the 512, their number taken from identify word 22:
    // with 4 of them, 258 words are sent.
    if (command == kCommandWriteLong) words = (512 + InfoWord(drive, 22)) / 2;
    unsigned char* at = block->fBuffer;
    for (unsigned long s = 0; s < sectors; ++s) {
      // The drive must ask for each sector; an error or time-out here ends the transfer with the
      // earlier sectors already moved.
      if (long result = WaitFor(kStatusDataRequest)) return result;
      for (unsigned long w = 0; w < words; ++w, at += 2) {
        if (IsDataIn(command)) {
          // The address stays the same for every word. The low byte is stored first: 0x1234
          // becomes 0x34, 0x12.
          const uint32_t word = CardBusReadWord(data);
          at[0] = static_cast<uint8_t>(word);
          at[1] = static_cast<uint8_t>(word >> 8);
        } else {
          CardBusWriteWord(data, static_cast<uint32_t>(at[0] | at[1] << 8));
        }
      }
    }
  } else if (command == kCommandSetMultiple) {
    // Bytes 94 and 95 form identify word 47, so InfoWord reports the new count without another
    // identify.
    fBasicInfo[drive][94] = 0;
    fBasicInfo[drive][95] = block->fSectorCount;
  }
  return 0;
}

// ----- Transfers by block address -----

long TATASimple::Read(unsigned char* buffer, unsigned long block, unsigned long count, unsigned char command,
                      unsigned char drive) {
  // The command byte, not the method, decides the direction of the transfer. The buffer must hold
  // count sectors.
  if (buffer == nullptr || drive > fHighestDrive) return kCardErrBadParameter;
  TATALBACommandBlock lba;
  lba.fBuffer = buffer;
  lba.fStartBlock = block;
  lba.fSectorCount = count;
  lba.fCommand = command;
  lba.fDrive = drive;
  return DoATALBACommand(&lba);
}

long TATASimple::Write(unsigned char* buffer, unsigned long block, unsigned long count, unsigned char command,
                       unsigned char drive) {
  if (buffer == nullptr || drive > fHighestDrive) return kCardErrBadParameter;
  TATALBACommandBlock lba;
  lba.fBuffer = buffer;
  lba.fStartBlock = block;
  lba.fSectorCount = count;
  lba.fCommand = command;
  lba.fDrive = drive;
  return DoATALBACommand(&lba);
}

long TATASimple::DoATALBACommand(TATALBACommandBlock* block) {
  if (block == nullptr || block->fDrive > fHighestDrive) return kCardErrBadParameter;
  const unsigned char drive = block->fDrive;
  block->fCurrentBlock = block->fStartBlock;
  block->fSectorsDone = 0;
  // This is the status a caller sees when the count is 0 and no command is sent.
  block->fStatus = 0x50;
  block->fError = 0;
  // Without identify data the addressing mode and geometry below would read as 0.
  if ((fFlags & kDrivesIdentified) == 0) {
    TATADriveInfo scratch;
    if (long result = IdentifyDrive(&scratch, drive)) return result;
    fFlags |= kDrivesIdentified;
  }
  const bool lbaMode = (InfoWord(drive, 49) & 0x200) != 0;
  const unsigned long heads = InfoWord(drive, 55);
  const unsigned long perTrack = InfoWord(drive, 56);
  // A drive that reports no geometry cannot be addressed by cylinder, head and sector.
  if (!lbaMode && (heads == 0 || perTrack == 0)) return kCardErrBadParameter;
  unsigned long address = block->fStartBlock;
  while (block->fSectorCount > 0) {
    // The run must fit the 8-bit count register, where 256 would become 0: 600 sectors go as 255,
    // 255 and 90.
    const unsigned long run =
        block->fSectorCount < kATAMaxRunSectors ? block->fSectorCount : kATAMaxRunSectors;
    TATARegCommandBlock registers;
    registers.fFeatures = block->fFeatures;
    registers.fCommand = block->fCommand;
    registers.fSectorCount = static_cast<uint8_t>(run);
    registers.fBuffer = block->fBuffer + block->fSectorsDone * kATASectorSize;
    registers.fTransferOption = block->fTransferOption;
    if (lbaMode) {
      // Block 0x1234567 on drive 0 becomes sector 0x67, cylinder 0x2345 and drive/head 0xE1. The
      // registers carry 28 bits of the address.
      registers.fSectorNumber = static_cast<uint8_t>(address);
      registers.fCylinderLow = static_cast<uint8_t>(address >> 8);
      registers.fCylinderHigh = static_cast<uint8_t>(address >> 16);
      registers.fDriveHead = static_cast<uint8_t>(0xE0 | (drive & 1) << 4 | (address >> 24 & 15));
    } else {
      // Sectors count from 1, heads and cylinders from 0. With 4 heads and 32 sectors per track,
      // block 1000 is cylinder 7, head 3, sector 9.
      const unsigned long cylinder = address / (heads * perTrack);
      registers.fSectorNumber = static_cast<uint8_t>(address % perTrack + 1);
      registers.fCylinderLow = static_cast<uint8_t>(cylinder);
      registers.fCylinderHigh = static_cast<uint8_t>(cylinder >> 8);
      const unsigned long head = (address / perTrack) % heads;
      registers.fDriveHead = static_cast<uint8_t>(0xA0 | (drive & 1) << 4 | (head & 15));
    }
    const long result = DoATARegCommand(&registers);
    // After an error the drive's sector count tells how many of the run were not transferred.
    const unsigned long left = registers.fSectorCount < run ? registers.fSectorCount : run;
    // If a run of 10 fails with 4 left, 6 are added. Limiting left to run keeps the subtraction
    // from wrapping.
    block->fSectorsDone += result == 0 ? run : run - left;
    // The whole run is taken off even after an error, so fSectorsDone, not fSectorCount, tells how
    // far a failed transfer came.
    block->fSectorCount -= run;
    block->fStatus = registers.fCommand;
    block->fError = registers.fFeatures;
    if (lbaMode) {
      block->fCurrentBlock = static_cast<unsigned long>(registers.fDriveHead & 15) << 24 |
                             static_cast<unsigned long>(registers.fCylinderHigh) << 16 |
                             static_cast<unsigned long>(registers.fCylinderLow) << 8 |
                             registers.fSectorNumber;
    } else {
      const unsigned long cylinder =
          static_cast<unsigned long>(registers.fCylinderHigh) << 8 | registers.fCylinderLow;
      // Reverses the split above: cylinder 7, head 3, sector 9 gives (7 * 4 + 3) * 32 + 9 - 1 =
      // 1000.
      block->fCurrentBlock =
          (cylinder * heads + (registers.fDriveHead & 15)) * perTrack + registers.fSectorNumber - 1;
    }
    if (result != 0) return result;
    // The registers are expected to name the last block transferred, so the next run starts one
    // after it: a run of 255 from block 100 ends at 354 and continues at 355.
    address = block->fCurrentBlock + 1;
  }
  return 0;
}
