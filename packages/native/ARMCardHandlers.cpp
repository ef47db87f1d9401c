// The proxies of ARM-coded card handlers and ATA drivers, the mirrors of host card objects and the
// trampolines of ARM callbacks. Each proxy operation calls the ARM implementation's slot four places
// further on; sockets and cards go as mirrors, buffers are lent for the call.
#include "packages/native/ARMCardHandlers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/Exceptions.h"
#include "cards-sound/cards/CardErrors.h"
#include "cards-sound/cards/CardInformation.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "packages/native/ARMAddressSpace.h"
#include "packages/native/ARMProtocols.h"
#include "packages/native/NativeCalls.h"

namespace arm_card_handlers {

constexpr unsigned long kSectorBytes = 512;
constexpr unsigned long kLongSectorBytes = 576;  // a sector with its check bytes

// A cleared ARM block for one call, freed when destroyed.
class CardBlock {
 public:
  // A zero address from ARMAlloc throws here, so a constructed block has a nonzero address and the
  // methods below need no check for it.
  explicit CardBlock(unsigned int size) : fSize(size), fAddress(ARMAlloc(size, true)) {
    if (fAddress == 0) ThrowMsg("armcpu: no ARM memory for a lent block");
  }
  // Runs on unwinding too, so a block is returned to the ARM heap even when the ARM call it was
  // made for throws.
  ~CardBlock() { ARMFree(fAddress); }
  // A copy would hold the same address, and the two destructors would free it twice.
  CardBlock(const CardBlock&) = delete;
  CardBlock& operator=(const CardBlock&) = delete;
  unsigned int Address() const { return fAddress; }
  unsigned int Word(unsigned int offset) const {
    unsigned int value = 0;
    // A word must lie wholly inside the block: in a 20-byte block offset 16 is the last that
    // passes (16 + 4 = 20). Beyond that, or when the read fails, the answer is 0, which callers
    // can't tell from a stored 0.
    if (offset + 4 > fSize || !ARMRead32(fAddress + offset, &value)) return 0;
    return value;
  }
  unsigned char Byte(unsigned int offset) const {
    unsigned char value = 0;
    if (offset < fSize) ARMRead8(fAddress + offset, &value);
    return value;
  }
  void PutWord(unsigned int offset, unsigned int value) {
    // A word that would cross the end of the block is dropped without a report, so a new field
    // also needs a larger size in the constructor call.
    if (offset + 4 <= fSize) ARMWrite32(fAddress + offset, value);
  }
  void PutByte(unsigned int offset, unsigned char value) {
    if (offset < fSize) ARMWrite8(fAddress + offset, value);
  }

 private:
  unsigned int fSize;
  unsigned int fAddress;
};

long SignedWord(unsigned int word) {
  // Going through int32_t keeps the sign where long has 64 bits: 0xFFFFD8B5 becomes -10059, while
  // a direct conversion would give a large positive number.
  return static_cast<int32_t>(word);
}

unsigned int LowWord(unsigned long value) {
  // ARM arguments are 32 bits wide; where unsigned long has 64, the upper half is discarded.
  return static_cast<unsigned int>(value);
}

void PutBig32(unsigned char* at, unsigned long value) {
  // The shifts run 24, 16, 8, 0, so 0x12345678 is stored as 12 34 56 78 whatever the host's byte
  // order. The cast drops bits above the low 32.
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

void PutBig16(unsigned char* at, unsigned long value) {
  at[0] = static_cast<unsigned char>(value >> 8);
  at[1] = static_cast<unsigned char>(value);
}

// Writes host bytes into ARM memory (a mirror in the heap).
void CopyToARM(unsigned int address, const unsigned char* bytes, unsigned long length) {
  if (address == 0) return;
  // With a direct host pointer for the whole range one memcpy does; otherwise the bytes go singly
  // through ARMWrite8. Neither path swaps bytes, so the caller must have put them in ARM order
  // already.
  if (void* host = ARMHostAddress(address, static_cast<unsigned int>(length))) {
    std::memcpy(host, bytes, length);
    return;
  }
  for (unsigned long i = 0; i < length; ++i)
    ARMWrite8(address + static_cast<unsigned int>(i), bytes[i]);
}

// A lent buffer of count sectors; none when the byte count does not fit a word.
unsigned long SectorBytes(unsigned long count) {
  // The comparison comes before the multiplication so that the product can't overflow. The largest
  // count accepted is 8388607, giving 4294966784 bytes; 8388608 gives 0.
  return count <= 0xFFFFFFFFul / kSectorBytes ? count * kSectorBytes : 0;
}

// How many bytes a register command moves through its buffer: the sectors of a data command (a
// count of 0 is 256), one sector for the single-sector commands, a sector with its check bytes for
// the long transfers, nothing for the others.
unsigned long RegisterCommandBytes(const TATARegCommandBlock& block) {
  switch (block.fCommand) {
    case 0x22:  // read long
    case 0x32:  // write long
      return kLongSectorBytes;
    case 0x50:  // format track
    case 0xEC:  // identify
      return kSectorBytes;
    case 0x20:
    case 0x30:
    case 0x3C:
    case 0xC4:
    case 0xC5:
    case 0xE4:
    case 0xE8:
      // The count register is one byte, so 1 to 255 mean themselves and 0 stands for the largest
      // transfer: 256 * 512 = 131072 bytes.
      return (block.fSectorCount == 0 ? 256ul : block.fSectorCount) * kSectorBytes;
    default:
      return 0;
  }
}

}  // namespace arm_card_handlers

using arm_card_handlers::CardBlock;
using arm_card_handlers::LowWord;
using arm_card_handlers::SignedWord;

// ----- Mirrors -----

void ARMCardMirrorBytes(const TCardPCMCIA& card, unsigned char* mirror) {
  unsigned long flags = card.fFlags & 0x3FFu;
  unsigned long reversed = 0;
  // Bit 0 moves to bit 31 and bit 9 to bit 22, so flags of 0x005 become 0xA0000000. Flags above
  // bit 9 were masked off and don't reach the mirror.
  for (int bit = 0; bit < 10; ++bit)
    if ((flags >> bit) & 1) reversed |= 1ul << (31 - bit);
  arm_card_handlers::PutBig32(mirror, reversed);
  const unsigned long fields[5] = {card.fSocket, card.fCommonSize, card.fDataStart, card.fConfigurationBase,
                                   card.fRegisterMask};
  // The five words take offsets 4 to 23, directly after the flag word, and the half-words follow
  // at 24 and 26. The order of the array is the layout ARM code reads.
  for (int i = 0; i < 5; ++i)
    arm_card_handlers::PutBig32(mirror + 4 + 4 * i, fields[i]);
  arm_card_handlers::PutBig16(mirror + 24, card.fManufacturerCode);
  arm_card_handlers::PutBig16(mirror + 26, card.fManufacturerInfo);
  unsigned char* at = mirror + 28;
  *at++ = card.fFunctionCode;
  *at++ = card.fSystemInit;
  // The extension bytes follow the two single bytes at 28 and 29, row by row. The cursor isn't
  // checked against the mirror's end: the caller must supply at least 46 bytes, 28 before the byte
  // run and 18 in it.
  for (const auto& extension : card.fFunctionExtension)
    for (uint8_t byte : extension)
      *at++ = byte;
  for (uint8_t byte : {card.fNumFunctionExtensions, card.fNumDevices, card.fNumConfigurations,
                       card.fNumPackages, card.fNumUnrecognized, card.fLastConfigurationIndex,
                       card.fV2VendorSpecific[0], card.fV2VendorSpecific[1]})
    *at++ = byte;
}

void ARMFunctionMirrorBytes(const TCardFunction& function, unsigned char* mirror) {
  // Only the first 8 bytes are written, four single bytes and one word; the rest of the mirror
  // keeps what it held.
  mirror[0] = function.fCode;
  mirror[1] = function.fSystemInit;
  mirror[2] = function.fFirstConfiguration;
  mirror[3] = function.fLastConfiguration;
  arm_card_handlers::PutBig32(mirror + 4, function.fConfigurationBase);
}

void ARMConfigurationMirrorBytes(const TCardConfiguration& c, unsigned char* mirror) {
  unsigned char* at = mirror;
  // Writes count words and moves the shared cursor on by four bytes each, so the order of the
  // calls below is the layout. Moving or adding one shifts every field after it.
  auto put = [&at](const unsigned long* fields, int count) {
    for (int i = 0; i < count; ++i, at += 4)
      arm_card_handlers::PutBig32(at, fields[i]);
  };
  put(c.fVcc, 7);
  put(c.fVpp1, 7);
  put(c.fVpp2, 7);
  put(c.fVccSpecial, 7);
  put(c.fVpp1Special, 7);
  put(c.fVpp2Special, 7);
  put(c.fIOStart, 8);
  put(c.fIOLength, 8);
  put(c.fMemoryCardAddress, 8);
  put(c.fMemoryLength, 8);
  put(c.fMemoryHostAddress, 8);
  put(&c.fWaitTime, 1);
  put(&c.fReadyTime, 1);
  const uint8_t tail[12] = {c.fFeatures,  c.fIORanges,        c.fIOAddressLines, c.fIO8Bit,
                            c.fIO16Bit,   c.fIndex,           c.fInterfaceType,  c.fInterfaceFlags,
                            c.fInterrupt, c.fInterruptShared, c.fMemoryWindows,  c.fMiscellaneous};
  // The words before the tail number 6 * 7 + 5 * 8 + 2 = 84, which is 336 bytes. The 12 tail bytes
  // then end at 348, the value of kARMConfigurationMirrorSize.
  std::memcpy(mirror + 336, tail, sizeof tail);
}

unsigned int ARMSocketMirror(TCardSocket* socket) {
  // Nothing is copied from the socket: ARM code gets an address that stands for it, not its state.
  return ARMMirrorFor(socket, kARMSocketMirrorSize, kARMSocketMirrorKind);
}

unsigned int ARMCardMirror(TCardPCMCIA* card) {
  unsigned int mirror = ARMMirrorFor(card, kARMCardMirrorSize, kARMCardMirrorKind);
  if (mirror == 0) return 0;
  // Covers just the part that ARMCardMirrorBytes fills, so the copy leaves mirror bytes 46 to 255
  // untouched. Whatever ARM code wrote into the first 46 is overwritten at the next call that
  // passes this card.
  unsigned char bytes[46] = {};
  ARMCardMirrorBytes(*card, bytes);
  arm_card_handlers::CopyToARM(mirror, bytes, sizeof bytes);
  return mirror;
}

namespace arm_card_handlers {

// The 'atap' mirror of the partitions block of an ATA card: its words, and the two entry sectors
// copied after them. Nothing comes back.
unsigned int PartitionsMirror(const TATAPartitionInfo* info) {
  unsigned int mirror = ARMMirrorFor(info, kARMPartitionsMirrorSize, kARMPartitionsMirrorKind);
  if (mirror == 0) return 0;
  unsigned char bytes[kARMPartitionsMirrorSize] = {};
  PutBig32(bytes + 0, info->fPartitionIndex);
  PutBig32(bytes + 4, info->fPartitionStart);
  PutBig32(bytes + 8, info->fDriverEntryBlock);
  // Host pointers mean nothing to ARM code, so the entry fields hold addresses inside the mirror
  // itself: one sector at 32, the next at 32 + 512 = 544, ending at 1056, the mirror's full size.
  // A missing entry gives 0 and leaves its sector zeroed.
  PutBig32(bytes + 12, info->fDriverEntry != nullptr ? mirror + 32 : 0);
  PutBig32(bytes + 16, info->fSystemEntryBlock);
  PutBig32(bytes + 20, info->fSystemEntry != nullptr ? mirror + 544 : 0);
  PutBig32(bytes + 24, info->fReserved1);
  PutBig32(bytes + 28, info->fReserved2);
  if (info->fDriverEntry != nullptr) std::memcpy(bytes + 32, info->fDriverEntry, 512);
  if (info->fSystemEntry != nullptr) std::memcpy(bytes + 544, info->fSystemEntry, 512);
  CopyToARM(mirror, bytes, sizeof bytes);
  return mirror;
}

}  // namespace arm_card_handlers

// ----- The card handler proxy -----

TProtocol* MakeCardHandlerARM(void* memory) {
  // Builds the proxy in the caller's storage, which must be suitably aligned and have at least
  // SizeCardHandlerARM() bytes.
  return new (memory) TCardHandlerARM;
}

size_t SizeCardHandlerARM() {
  // The proxy gets at least the fixed size, and more if the host class, with its string buffer,
  // outgrows it.
  return std::max(kARMCardHandlerProxySize, sizeof(TCardHandlerARM));
}

unsigned int TCardHandlerARM::Call(int hostSlot, unsigned int a, unsigned int b, unsigned int c) {
  // All three words are passed whatever the operation takes; arguments the caller left out go as
  // 0.
  unsigned int args[3] = {a, b, c};
  return ARMCallSlot(this, hostSlot + 4, args, 3);
}

long TCardHandlerARM::RecognizeCard(TCardSocket* socket, TCardPCMCIA* card) {
  return SignedWord(Call(0, ARMSocketMirror(socket), ARMCardMirror(card)));
}

long TCardHandlerARM::ParseUnrecognizedCard(TCardSocket* socket, TCardPCMCIA* card) {
  return SignedWord(Call(1, ARMSocketMirror(socket), ARMCardMirror(card)));
}

long TCardHandlerARM::InstallServices(TCardSocket* socket, TCardPCMCIA* card, unsigned long configuration) {
  return SignedWord(Call(2, ARMSocketMirror(socket), ARMCardMirror(card), LowWord(configuration)));
}

long TCardHandlerARM::RemoveServices() {
  return SignedWord(Call(3));
}

long TCardHandlerARM::SuspendServices() {
  return SignedWord(Call(4));
}

long TCardHandlerARM::ResumeServices(TCardSocket* socket, TCardPCMCIA* card, unsigned long configuration) {
  return SignedWord(Call(5, ARMSocketMirror(socket), ARMCardMirror(card), LowWord(configuration)));
}

long TCardHandlerARM::EmergencyShutdown() {
  return SignedWord(Call(6));
}

long TCardHandlerARM::FormatCIS(TCardSocket* socket, TCardPCMCIA* card) {
  return SignedWord(Call(7, ARMSocketMirror(socket), ARMCardMirror(card)));
}

const char* TCardHandlerARM::CardIdString(TCardPCMCIA* card) {
  unsigned int address = Call(8, ARMCardMirror(card));
  // The string is copied into the proxy, so the result lives only as long as the proxy and is
  // overwritten by the next call. Host code never gets a pointer into ARM memory.
  std::memset(fIdString, 0, sizeof fIdString);
  if (address == 0 || !ARMReadCString(address, fIdString, sizeof fIdString)) return nullptr;
  // Keeps the text terminated whatever the read left in the last place, so at most 63 characters
  // are returned.
  fIdString[sizeof fIdString - 1] = 0;
  return fIdString;
}

unsigned long TCardHandlerARM::CardStatus() {
  return Call(9);
}

unsigned long TCardHandlerARM::GetNumberOfDevice() {
  return Call(10);
}

long TCardHandlerARM::GetDeviceInfo(unsigned long index, unsigned long* kind, unsigned long* physical,
                                    void** driver, unsigned long* offset, unsigned long* length) {
  // Five result words for the ARM code to fill. The block starts cleared, so a word it doesn't
  // write comes back as 0.
  CardBlock words(20);
  unsigned int base = words.Address();
  unsigned int args[6] = {LowWord(index), base, base + 4, base + 8, base + 12, base + 16};
  // Six arguments are more than Call passes, so the slot is given directly: host slot 11 + 4 = 15.
  long result = SignedWord(ARMCallSlot(this, 15, args, 6));
  // The outputs are stored whatever the result says, so callers must check it before using them; a
  // null output is skipped.
  if (kind != nullptr) *kind = words.Word(0);
  if (physical != nullptr) *physical = words.Word(4);
  // The ARM code names an ARM instance: host code gets its proxy, never the ARM address.
  if (driver != nullptr) *driver = ARMProxyFor(words.Word(8));
  if (offset != nullptr) *offset = words.Word(12);
  if (length != nullptr) *length = words.Word(16);
  return result;
}

void TCardHandlerARM::SetCardServerPort(unsigned long port) {
  Call(12, LowWord(port));
}

void TCardHandlerARM::SetRemovableHandler(unsigned char removable) {
  Call(13, removable);
}

unsigned char TCardHandlerARM::GetRemovableHandler() {
  // Only the low byte of the returned word is the answer; the upper bits are ignored.
  return static_cast<unsigned char>(Call(14) & 0xFF);
}

long TCardHandlerARM::CardSpecific(unsigned long selector, void* data, unsigned long length) {
  unsigned int word = 0;
  if (selector == kCardSpecificATAPartitions) {
    // The structure holds host pointers, so it goes as a mirror whose entry pointers are ARM
    // addresses.
    if (data != nullptr) word = arm_card_handlers::PartitionsMirror(static_cast<TATAPartitionInfo*>(data));
  } else if (data != nullptr) {
    std::fprintf(stderr, "[armcpu] CardSpecific %lu with a host pointer: NOT YET\n", selector);
  }
  return SignedWord(Call(15, LowWord(selector), word, LowWord(length)));
}

// ----- The ATA driver proxy -----

TProtocol* MakeATAARM(void* memory) {
  return new (memory) TATAARM;
}

size_t SizeATAARM() {
  return std::max(kARMATAProxySize, sizeof(TATAARM));
}

unsigned int TATAARM::Call(int hostSlot, unsigned int a, unsigned int b, unsigned int c, unsigned int d,
                           unsigned int e) {
  unsigned int args[5] = {a, b, c, d, e};
  return ARMCallSlot(this, hostSlot + 4, args, 5);
}

long TATAARM::Status(int hostSlot, unsigned int a, unsigned int b, unsigned int c, unsigned int d,
                     unsigned int e) {
  // For operations that answer with a signed result. GetAttributes uses Call directly because its
  // word is unsigned.
  return SignedWord(Call(hostSlot, a, b, c, d, e));
}

void TATAARM::SetAttributes(unsigned long attributes) {
  Call(0, LowWord(attributes));
}

unsigned long TATAARM::GetAttributes() {
  return Call(1);
}

long TATAARM::Read(unsigned char* buffer, unsigned long block, unsigned long count, unsigned char command,
                   unsigned char drive) {
  // The loan must outlive the ARM call, and does: data is destroyed only after Status has
  // returned. The host buffer must have room for count sectors, 4096 bytes for 8.
  ARMLent data(buffer, arm_card_handlers::SectorBytes(count), false);
  return Status(2, data.Address(), LowWord(block), LowWord(count), command, drive);
}

long TATAARM::Write(unsigned char* buffer, unsigned long block, unsigned long count, unsigned char command,
                    unsigned char drive) {
  ARMLent data(buffer, arm_card_handlers::SectorBytes(count), false);
  return Status(3, data.Address(), LowWord(block), LowWord(count), command, drive);
}

long TATAARM::Format(unsigned char* buffer, unsigned long cylinder, unsigned long head, unsigned long count,
                     unsigned char drive) {
  // One sector is lent whatever count is; count goes to the driver only as an argument.
  ARMLent data(buffer, arm_card_handlers::kSectorBytes, false);
  return Status(4, data.Address(), LowWord(cylinder), LowWord(head), LowWord(count), drive);
}

long TATAARM::Reset(unsigned char wait) {
  return Status(5, wait);
}

long TATAARM::IdentifyDrive(TATADriveInfo* info, unsigned char drive) {
  ARMLent data(info != nullptr ? info->fBytes : nullptr, sizeof(TATADriveInfo), false);
  return Status(6, data.Address(), drive);
}

long TATAARM::CheckPowerMode(unsigned char* mode, unsigned char drive) {
  ARMLent data(mode, 1, false);
  return Status(7, data.Address(), drive);
}

long TATAARM::SetMultipleMode(unsigned char count, unsigned char drive) {
  return Status(8, count, drive);
}

long TATAARM::SetFeatures(unsigned char feature, unsigned char value, unsigned char drive) {
  return Status(9, feature, value, drive);
}

long TATAARM::SetPowerMode(unsigned char command, unsigned char count, unsigned char drive) {
  return Status(10, command, count, drive);
}

long TATAARM::InitDriveParam(unsigned char sectors, unsigned char heads, unsigned char drive) {
  return Status(11, sectors, heads, drive);
}

long TATAARM::DoATALBACommand(TATALBACommandBlock* block) {
  // A null block is passed on as address 0, leaving the ARM driver to answer for it.
  if (block == nullptr) return Status(12);
  ARMLent data(block->fBuffer, arm_card_handlers::SectorBytes(block->fSectorCount), false);
  // ARM code can't read the host structure, so it is rebuilt here: six words at 0 to 23, three
  // bytes at 24 to 26, the rest zero. The first word is the lent buffer's ARM address, not the
  // host pointer.
  CardBlock arm(32);
  arm.PutWord(0, data.Address());
  arm.PutWord(4, LowWord(block->fStartBlock));
  arm.PutWord(8, LowWord(block->fSectorCount));
  arm.PutWord(12, LowWord(block->fCurrentBlock));
  arm.PutWord(16, LowWord(block->fSectorsDone));
  arm.PutWord(20, LowWord(block->fTransferOption));
  arm.PutByte(24, block->fCommand);
  arm.PutByte(25, block->fDrive);
  arm.PutByte(26, block->fFeatures);
  long result = Status(12, arm.Address());
  // Just the three progress fields are taken back. The block's buffer pointer stays the host's,
  // since the ARM address in word 0 is good only for this call.
  block->fSectorCount = arm.Word(8);
  block->fCurrentBlock = arm.Word(12);
  block->fSectorsDone = arm.Word(16);
  return result;
}

long TATAARM::DoATARegCommand(TATARegCommandBlock* block) {
  if (block == nullptr) return Status(13);
  // The size depends on the command and sector count registers, so it is worked out before the
  // call, which may change both.
  ARMLent data(block->fBuffer, arm_card_handlers::RegisterCommandBytes(*block), false);
  CardBlock arm(24);
  arm.PutWord(0, data.Address());
  // The array order is the byte order in the ARM block, offsets 4 to 11, and serves both copying
  // in and copying back, so the two can't drift apart.
  uint8_t* registers[8] = {&block->fFeatures,    &block->fSectorCount,  &block->fSectorNumber,
                           &block->fCylinderLow, &block->fCylinderHigh, &block->fDriveHead,
                           &block->fCommand,     &block->fResult};
  for (unsigned int i = 0; i < 8; ++i)
    arm.PutByte(4 + i, *registers[i]);
  arm.PutWord(12, LowWord(block->fTransferOption));
  long result = Status(13, arm.Address());
  // All eight registers return, the command included, so a caller that repeats a command must set
  // them again. The buffer pointer and transfer option keep their host values.
  for (unsigned int i = 0; i < 8; ++i)
    *registers[i] = arm.Byte(4 + i);
  return result;
}

void TATAARM::SetDeviceControlReg(unsigned char value) {
  Call(14, value);
}

long TATAARM::ATASpecific(unsigned long selector, void* data, unsigned long length) {
  // Unlike CardSpecific, any selector may carry data here: length bytes are lent as they stand, so
  // the host buffer must really be that long.
  ARMLent bytes(data, length, false);
  return Status(15, LowWord(selector), bytes.Address(), LowWord(length));
}

long TATAARM::Initialize(TCardSocket* socket, TCardPCMCIA* card, unsigned long configuration) {
  return Status(16, ARMSocketMirror(socket), ARMCardMirror(card), LowWord(configuration));
}

long TATAARM::SuspendService() {
  return Status(17);
}

long TATAARM::ResumeService(TCardSocket* socket, TCardPCMCIA* card, unsigned long configuration) {
  return Status(18, ARMSocketMirror(socket), ARMCardMirror(card), LowWord(configuration));
}

// ----- Trampolines -----

void CallARMVccNotify(void* closure) {
  const auto* c = static_cast<const ARMCardClosure*>(closure);
  if (c == nullptr || c->routine == 0) return;
  unsigned int args[1] = {c->reference};
  TExceptionHandler handler;
  // A failure is caught here so that it doesn't unwind into the host card services that made the
  // call.
  if (handler.Run([&] { ARMCall(c->routine, args, 1); }) != nullptr)
    std::fprintf(stderr, "[armcard] the Vcc-off notice at %08x failed\n", c->routine);
}

long CallARMSocketInt(void* closure, TCardSocket* socket) {
  const auto* c = static_cast<const ARMCardClosure*>(closure);
  // Without a routine the interrupt counts as answered with 0, not as an error.
  if (c == nullptr || c->routine == 0) return 0;
  unsigned int result = 0;
  TExceptionHandler handler;
  if (handler.Run([&] {
        // The mirror is made inside Run so that a failure in making it is caught like one in the
        // ARM routine.
        unsigned int args[2] = {c->reference, ARMSocketMirror(socket)};
        result = ARMCall(c->routine, args, 2);
      }) != nullptr) {
    std::fprintf(stderr, "[armcard] the socket interrupt handler at %08x failed\n", c->routine);
    return kCardErrBusFault;
  }
  return SignedWord(result);
}
