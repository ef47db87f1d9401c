// The host card sockets: inserting and removing image files, the windows, flash writes through to the
// file, ATA sectors, the card bus accessors and the socket objects with their interrupt sources.
#include "cards-sound/cards/HostCardSocket.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "cards-sound/cards/AtaEmulation.h"
#include "cards-sound/cards/CardErrors.h"
#include "cards-sound/cards/CardInformation.h"
#include "cards-sound/cards/HostCardImage.h"

namespace host_card_socket {

constexpr unsigned long kSocketCount = 2;
// An ATA card shows this small register window in place of its common memory; its data stays in
// the file and is reached by sector.
constexpr unsigned long kATAWindowSize = 2048;
constexpr unsigned long kNameLimit = 63;
// Offsets within the attribute window, the end exclusive: bytes 512 to 527 go to the ATA emulation
// instead of memory.
constexpr unsigned long kConfigFirst = 512;
constexpr unsigned long kConfigEnd = 528;

// The state of one socket. A copy shares the raw file pointer, so just the copy in gRecords counts
// as its owner, and ClearRecord closes it. The common and attribute pointers lead into the
// socket's SHostSocketWindows and are not owned here.
struct SHostSocketRecord {
  bool inserted = false;
  bool writeProtected = false;
  std::FILE* file = nullptr;  // kept only for a writable or an ATA card
  unsigned long commonOffset = 0;
  uint8_t* common = nullptr;
  unsigned long commonSize = 0;
  uint8_t* attribute = nullptr;
  unsigned long cisLength = 0;
  unsigned long cardType = 0;
  char name[kNameLimit + 1] = {};
  bool ata = false;
  unsigned long ataSectors = 0;
};

// The windows of a socket, kept across insertions.
struct SHostSocketWindows {
  std::vector<uint8_t> common;
  std::vector<uint8_t> attribute;
};

SHostSocketRecord gRecords[kSocketCount];
HostCardChangeProc gChangeProc = nullptr;
HostCardWindowsGoneProc gWindowsGoneProc = nullptr;
bool gFlushHookRegistered = false;
bool gWindowsHookRegistered = false;
// Not owned: TCardSocket::Init enters the object and its destructor takes it out.
TCardSocket* gRegisteredSockets[kSocketCount] = {};
// One switch for both sockets, on top of the enabled bits each TCardSocket keeps.
bool gInterruptsOn = false;

SHostSocketWindows* Windows() {
  // The array is never deleted, so it can still be used by FreeWindows while the program exits.
  static SHostSocketWindows* windows = new SHostSocketWindows[kSocketCount];
  return windows;
}

// Runs at exit, so that writes still held in the stream buffers reach the files of cards that were
// never removed.
void FlushAll() {
  for (SHostSocketRecord& record : gRecords)
    if (record.file != nullptr) std::fflush(record.file);
}

void FreeWindows() {
  for (unsigned long s = 0; s < kSocketCount; ++s) {
    // The records' pointers are dropped first, as the assignment below frees the memory they lead
    // into.
    gRecords[s].common = nullptr;
    gRecords[s].attribute = nullptr;
    Windows()[s] = SHostSocketWindows();
  }
}

// The common gate for the queries and transfers: a socket number out of range and an empty socket
// both give null, so callers need one test.
SHostSocketRecord* InsertedRecord(unsigned long socket) {
  if (socket >= kSocketCount || !gRecords[socket].inserted) return nullptr;
  return &gRecords[socket];
}

// Empties the socket's record, keeping its windows.
void ClearRecord(unsigned long socket) {
  SHostSocketRecord& record = gRecords[socket];
  // Closing also writes out buffered flash or sector data, so it has to come before the pointer is
  // lost in the reset.
  if (record.file != nullptr) std::fclose(record.file);
  record = SHostSocketRecord();
}

// Writes window bytes through to the image file at their common-memory offset.
bool WriteThrough(SHostSocketRecord& record, unsigned long offset, unsigned long count) {
  if (record.file == nullptr) return false;
  // Added in 64 bits and then held against LONG_MAX, because fseek takes a long, which has just 32
  // bits on some platforms.
  const uint64_t at = static_cast<uint64_t>(record.commonOffset) + offset;
  if (at > static_cast<uint64_t>(LONG_MAX)) return false;
  // The seek is needed before each write even at an unchanged position: a stream opened for update
  // must be repositioned between reading and writing.
  if (std::fseek(record.file, static_cast<long>(at), SEEK_SET) != 0) return false;
  // Writes what the window now holds, not the caller's bytes, so the window must be updated first.
  return std::fwrite(record.common + offset, 1, count, record.file) == count;
}

SHostSocketRecord* WritableRange(unsigned long socket, unsigned long offset, unsigned long count) {
  SHostSocketRecord* record = InsertedRecord(socket);
  // ATA cards are refused because their window holds registers; their data changes through
  // HostCardATAWrite.
  if (record == nullptr || record->writeProtected || record->ata) return nullptr;
  // Written as a subtraction so that offset + count cannot overflow. An empty range at the very
  // end passes.
  if (offset > record->commonSize || count > record->commonSize - offset) return nullptr;
  return record;
}

bool InWindow(const volatile void* address, const uint8_t* window, unsigned long size,
              unsigned long* offset) {
  if (window == nullptr) return false;
  // The addresses are compared as integers, since ordering pointers into unrelated memory is not
  // defined in C++. The offset is written only on a hit.
  const auto at = reinterpret_cast<uintptr_t>(address);
  const auto start = reinterpret_cast<uintptr_t>(window);
  if (at < start || at - start >= size) return false;
  *offset = static_cast<unsigned long>(at - start);
  return true;
}

// Which ATA access an aligned word address makes.
enum class EWordAccess { kData, kRegisters, kMemory };

EWordAccess WordAccess(const volatile void* aligned, unsigned long* socket) {
  unsigned long offset = 0;
  if (!HostCardATAWindow(aligned, socket, &offset)) return EWordAccess::kMemory;
  // Within the 2048-byte window the first word and the whole upper half move data; the words from
  // 4 to 1023 are registers. Offset 0 or 1024 is thus kData and offset 8 is kRegisters.
  return offset < 4 || offset >= 1024 ? EWordAccess::kData : EWordAccess::kRegisters;
}

uint32_t RotateRight(uint32_t value, unsigned bits) {
  // Zero is handled apart because shifting a 32-bit value by 32 is undefined.
  return bits == 0 ? value : (value >> bits | value << (32 - bits));
}

}  // namespace host_card_socket

// ----- Inserting and removing -----

long HostCardInsert(unsigned long socket, const char* path, unsigned char readOnly) {
  // Loads an image in stages and publishes the record only when everything has been read, so a
  // failure leaves the socket empty. The card that was there before is removed at the start, even
  // if the new path is null or cannot be opened.
  if (socket >= host_card_socket::kSocketCount) return kCardErrBadParameter;
  if (host_card_socket::gRecords[socket].inserted) HostCardRemove(socket);
  if (path == nullptr) return kCardErrBadParameter;
  bool writeProtected = readOnly != 0;
  std::FILE* file = writeProtected ? nullptr : std::fopen(path, "r+b");
  // Reached when read-only was asked for and also when the file could not be opened for writing.
  // Either way the card counts as write-protected.
  if (file == nullptr) {
    file = std::fopen(path, "rb");
    writeProtected = true;
  }
  if (file == nullptr) return kCardErrBadParameter;
  SHostCardTrailer trailer;
  if (HostCardReadTrailer(file, trailer) != 0) {
    std::fclose(file);
    return kCardErrBadParameter;
  }
  const bool ata = trailer.cardType == kHostCardTypeATA;
  // A flash card is held in memory whole, while an ATA card needs just its register window
  // whatever the size of its data.
  const unsigned long windowSize = ata ? host_card_socket::kATAWindowSize : trailer.commonSize;
  host_card_socket::SHostSocketWindows& windows = host_card_socket::Windows()[socket];
  std::vector<uint8_t> cis;
  try {
    // The buffer only ever grows. A card that fits reuses it, so the window keeps its address; a
    // larger one moves it, and the callback is told before the old memory is freed.
    if (windows.common.size() < windowSize) {
      if (host_card_socket::gWindowsGoneProc != nullptr) host_card_socket::gWindowsGoneProc(socket);
      windows.common.clear();
      windows.common.shrink_to_fit();
      windows.common.resize(windowSize);
    }
    if (windows.attribute.empty()) windows.attribute.resize(kHostCardAttributeWindowSize);
    // The extra byte keeps the vector from being empty when the CIS has length 0.
    cis.assign(trailer.cisLength + 1, 0);
  } catch (const std::bad_alloc&) {
    std::fclose(file);
    return kCardErrNoMemory;
  }
  // Registered before the flush hook. Exit functions run in reverse order, so the files are
  // flushed before the windows are freed.
  if (!host_card_socket::gWindowsHookRegistered) {
    host_card_socket::gWindowsHookRegistered = true;
    std::atexit(host_card_socket::FreeWindows);
  }
  auto readAt = [file](unsigned long offset, void* into, unsigned long count) {
    // The cast to long is sound because HostCardReadTrailer has checked that these offsets lie
    // within a length that ftell returned as a long.
    return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fread(into, 1, count, file) == count;
  };
  bool read = true;
  // An ATA card starts with a cleared register window. A flash card's bytes are copied in, and the
  // reads below are skipped once one has failed.
  if (ata)
    std::fill_n(windows.common.begin(), host_card_socket::kATAWindowSize, 0);
  else
    read = readAt(trailer.commonOffset, windows.common.data(), trailer.commonSize);
  read = read && readAt(trailer.cisOffset, cis.data(), trailer.cisLength);
  host_card_socket::SHostSocketRecord record;
  // A length of 1 is just the terminator, and the name then stays empty. Longer names are cut to
  // 63 bytes, and the last array element is set to 0 so that the text ends even if the file has no
  // terminator.
  if (read && trailer.nameLength > 1) {
    const unsigned long count = std::min(trailer.nameLength, host_card_socket::kNameLimit);
    read = readAt(trailer.nameOffset, record.name, count);
    record.name[host_card_socket::kNameLimit] = 0;
  }
  if (!read) {
    std::fclose(file);
    return kCardErrBadParameter;
  }
  HostCardFillAttributeWindow(cis.data(), trailer.cisLength, windows.attribute.data(),
                              kHostCardAttributeWindowSize);
  // A protected flash card is complete in its window and needs the file no more. An ATA card keeps
  // it, because its sectors are read on demand.
  if (writeProtected && !ata) {
    std::fclose(file);
    file = nullptr;
  }
  record.inserted = true;
  record.writeProtected = writeProtected;
  record.file = file;
  record.commonOffset = trailer.commonOffset;
  record.common = windows.common.data();
  // This is the card's window size, not the buffer's, which may be larger after an earlier card.
  // The range checks depend on it.
  record.commonSize = windowSize;
  record.attribute = windows.attribute.data();
  record.cisLength = trailer.cisLength;
  record.cardType = trailer.cardType;
  record.ata = ata;
  // For example, 1048576 bytes of ATA data give 2048 sectors.
  record.ataSectors = ata ? trailer.commonSize / kHostCardSectorSize : 0;
  // The record must be in place before the calls below, so that the queries already show the new
  // card to whatever they run.
  host_card_socket::gRecords[socket] = record;
  if (!host_card_socket::gFlushHookRegistered) {
    host_card_socket::gFlushHookRegistered = true;
    std::atexit(host_card_socket::FlushAll);
  }
  HostATACardChanged(socket);
  if (host_card_socket::gChangeProc != nullptr) host_card_socket::gChangeProc(socket, 1);
  return 0;
}

void HostCardRemove(unsigned long socket) {
  if (host_card_socket::InsertedRecord(socket) == nullptr) return;
  // The record is emptied first, so the callbacks below find the socket without a card. The window
  // buffers stay allocated for the next insertion.
  host_card_socket::ClearRecord(socket);
  HostATACardChanged(socket);
  if (host_card_socket::gWindowsGoneProc != nullptr) host_card_socket::gWindowsGoneProc(socket);
  if (host_card_socket::gChangeProc != nullptr) host_card_socket::gChangeProc(socket, 0);
}

// ----- Queries -----

bool HostCardIsInserted(unsigned long socket) {
  return host_card_socket::InsertedRecord(socket) != nullptr;
}

bool HostCardIsWriteProtected(unsigned long socket) {
  const host_card_socket::SHostSocketRecord* record = host_card_socket::InsertedRecord(socket);
  return record != nullptr && record->writeProtected;
}

bool HostCardIsATA(unsigned long socket) {
  const host_card_socket::SHostSocketRecord* record = host_card_socket::InsertedRecord(socket);
  return record != nullptr && record->ata;
}

const char* HostCardName(unsigned long socket) {
  const host_card_socket::SHostSocketRecord* record = host_card_socket::InsertedRecord(socket);
  // The text lies inside the socket's record, so the pointer's contents change with the next
  // insertion or removal.
  return record != nullptr ? record->name : "";
}

unsigned long HostCardType(unsigned long socket) {
  const host_card_socket::SHostSocketRecord* record = host_card_socket::InsertedRecord(socket);
  return record != nullptr ? record->cardType : 0;
}

unsigned long HostCardCISSize(unsigned long socket) {
  const host_card_socket::SHostSocketRecord* record = host_card_socket::InsertedRecord(socket);
  return record != nullptr ? record->cisLength : 0;
}

unsigned long HostCardCommonSize(unsigned long socket) {
  const host_card_socket::SHostSocketRecord* record = host_card_socket::InsertedRecord(socket);
  // For an ATA card this is the 2048 bytes of its register window, not the size of its data;
  // HostCardATASectors tells that.
  return record != nullptr ? record->commonSize : 0;
}

uint8_t* HostCardAttributeMemory(unsigned long socket) {
  const host_card_socket::SHostSocketRecord* record = host_card_socket::InsertedRecord(socket);
  return record != nullptr ? record->attribute : nullptr;
}

uint8_t* HostCardCommonMemory(unsigned long socket) {
  const host_card_socket::SHostSocketRecord* record = host_card_socket::InsertedRecord(socket);
  return record != nullptr ? record->common : nullptr;
}

// ----- Flash -----

long HostCardFlashWrite(unsigned long socket, unsigned long offset, const void* bytes, unsigned long count) {
  // Programming can only turn 1 bits into 0, which the AND below models: 0x3C written over 0xF0
  // leaves 0x30. Getting 1 bits back takes HostCardFlashErase. A null pointer is accepted when
  // count is 0.
  host_card_socket::SHostSocketRecord* record = host_card_socket::WritableRange(socket, offset, count);
  if (record == nullptr || (bytes == nullptr && count != 0)) return kCardErrBadParameter;
  const auto* data = static_cast<const uint8_t*>(bytes);
  for (unsigned long i = 0; i < count; ++i)
    record->common[offset + i] &= data[i];
  return host_card_socket::WriteThrough(*record, offset, count) ? 0 : kCardErrBadParameter;
}

long HostCardFlashErase(unsigned long socket, unsigned long offset, unsigned long count) {
  host_card_socket::SHostSocketRecord* record = host_card_socket::WritableRange(socket, offset, count);
  if (record == nullptr) return kCardErrBadParameter;
  // The erased state is all 1 bits. Any range inside the card is accepted; no block size is
  // enforced here.
  std::memset(record->common + offset, 0xFF, count);
  return host_card_socket::WriteThrough(*record, offset, count) ? 0 : kCardErrBadParameter;
}

void HostCardFlush(unsigned long socket) {
  host_card_socket::SHostSocketRecord* record = host_card_socket::InsertedRecord(socket);
  // Hands the stream's buffered writes to the system. A protected flash card has no file and
  // nothing to flush.
  if (record != nullptr && record->file != nullptr) std::fflush(record->file);
}

void HostCardSetChangeProc(HostCardChangeProc proc) {
  host_card_socket::gChangeProc = proc;
}

void HostCardSetWindowsGoneProc(HostCardWindowsGoneProc proc) {
  host_card_socket::gWindowsGoneProc = proc;
}

// ----- ATA sectors -----

unsigned long HostCardATASectors(unsigned long socket) {
  const host_card_socket::SHostSocketRecord* record = host_card_socket::InsertedRecord(socket);
  return record != nullptr ? record->ataSectors : 0;
}

namespace host_card_socket {

// The file position of an ATA card's sector, or null when the sector cannot be transferred.
SHostSocketRecord* SeekSector(unsigned long socket, unsigned long sector) {
  // Leaves the file positioned at the sector for the caller's transfer. This seek also permits
  // switching between reading and writing on the same stream.
  SHostSocketRecord* record = InsertedRecord(socket);
  if (record == nullptr || !record->ata || record->file == nullptr || sector >= record->ataSectors)
    return nullptr;
  // Multiplied in 64 bits, since a sector number times 512 can pass 32 bits. Sector 3 of a card
  // whose data starts at offset 0 is at 1536.
  const uint64_t at = static_cast<uint64_t>(record->commonOffset) + uint64_t{kHostCardSectorSize} * sector;
  if (at > static_cast<uint64_t>(LONG_MAX) || std::fseek(record->file, static_cast<long>(at), SEEK_SET) != 0)
    return nullptr;
  return record;
}

}  // namespace host_card_socket

long HostCardATARead(unsigned long socket, unsigned long sector, void* buffer) {
  host_card_socket::SHostSocketRecord* record = host_card_socket::SeekSector(socket, sector);
  if (record == nullptr || buffer == nullptr) return kCardErrBadParameter;
  return std::fread(buffer, 1, kHostCardSectorSize, record->file) == kHostCardSectorSize
             ? 0
             : kCardErrBadParameter;
}

long HostCardATAWrite(unsigned long socket, unsigned long sector, const void* buffer) {
  // SeekSector does not look at protection, so it is tested here; a protected card's file is open
  // for reading only.
  if (HostCardIsWriteProtected(socket)) return kCardErrBadParameter;
  host_card_socket::SHostSocketRecord* record = host_card_socket::SeekSector(socket, sector);
  if (record == nullptr || buffer == nullptr) return kCardErrBadParameter;
  return std::fwrite(buffer, 1, kHostCardSectorSize, record->file) == kHostCardSectorSize
             ? 0
             : kCardErrBadParameter;
}

bool HostCardATAAttribute(const volatile void* address, unsigned long* socket, unsigned long* offset) {
  // Looks through both sockets for the one whose attribute window holds the address. Only the
  // configuration bytes count as a hit, so the rest of the window, with the CIS, is read as plain
  // memory.
  for (unsigned long s = 0; s < host_card_socket::kSocketCount; ++s) {
    const host_card_socket::SHostSocketRecord* record = host_card_socket::InsertedRecord(s);
    unsigned long at = 0;
    if (record == nullptr || !record->ata ||
        !host_card_socket::InWindow(address, record->attribute, kHostCardAttributeWindowSize, &at))
      continue;
    if (at < host_card_socket::kConfigFirst || at >= host_card_socket::kConfigEnd) continue;
    *socket = s;
    *offset = at;
    return true;
  }
  return false;
}

bool HostCardATAWindow(const volatile void* address, unsigned long* socket, unsigned long* offset) {
  for (unsigned long s = 0; s < host_card_socket::kSocketCount; ++s) {
    const host_card_socket::SHostSocketRecord* record = host_card_socket::InsertedRecord(s);
    // Flash cards never match, so their common memory is accessed directly by the bus accessors.
    if (record == nullptr || !record->ata ||
        !host_card_socket::InWindow(address, record->common, host_card_socket::kATAWindowSize, offset))
      continue;
    *socket = s;
    return true;
  }
  return false;
}

void HostCardSocketChanged(unsigned long socket, unsigned char /*inserted*/) {
  // Raises the same two sources for an insertion and a removal. It only marks them; the handlers
  // run later, from SocketDeliver. Without a registered object the change is not recorded.
  TCardSocket* object = RegisteredCardSocket(socket);
  if (object == nullptr) return;
  object->RaiseSocketInterrupt(kCardSocketInsertSource);
  object->RaiseSocketInterrupt(kCardSocketLockSource);
}

void HostCardSocketIREQ(unsigned long socket) {
  // Marks the card's own interrupt request as raised on the socket object, to be delivered like
  // the others.
  TCardSocket* object = RegisteredCardSocket(socket);
  if (object != nullptr) object->RaiseSocketInterrupt(kCardSocketCardSource);
}

// ----- Card bus accessors -----

uint8_t CardBusReadByte(volatile void* address) {
  unsigned long socket = 0;
  unsigned long offset = 0;
  // Emulated addresses must be tested before the plain read, because the windows are real memory
  // too and would return their stored bytes instead of the register values.
  if (HostCardATAWindow(address, &socket, &offset)) return AtaRegisterRead(socket, offset);
  if (HostCardATAAttribute(address, &socket, &offset)) return AtaConfigRead(socket, offset);
  return *static_cast<volatile uint8_t*>(address);
}

void CardBusWriteByte(volatile void* address, uint8_t value) {
  unsigned long socket = 0;
  unsigned long offset = 0;
  if (HostCardATAWindow(address, &socket, &offset)) {
    AtaRegisterWrite(socket, offset, value);
  } else if (HostCardATAAttribute(address, &socket, &offset)) {
    AtaConfigWrite(socket, offset, value);
  } else {
    *static_cast<volatile uint8_t*>(address) = value;
  }
}

uint32_t CardBusReadWord(volatile void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  // The bus transfers whole aligned words; the two low address bits only matter for the rotation
  // at the end.
  auto* aligned = reinterpret_cast<volatile uint8_t*>(at & ~uintptr_t{3});
  unsigned long socket = 0;
  uint32_t value = 0;
  switch (host_card_socket::WordAccess(aligned, &socket)) {
    case host_card_socket::EWordAccess::kData:
      // A data access is one 16-bit transfer, not four byte reads, and its result lies in the low
      // half of the word.
      value = AtaDataRead16(socket);
      break;
    case host_card_socket::EWordAccess::kRegisters:
      // Registers are read one by one in address order, the first ending up in the highest byte.
      for (int i = 0; i < 4; ++i)
        value = value << 8 | CardBusReadByte(aligned + i);
      break;
    case host_card_socket::EWordAccess::kMemory:
      for (int i = 0; i < 4; ++i)
        value = value << 8 | aligned[i];
      break;
  }
  // An unaligned address turns the aligned word around: bytes 11 22 33 44 read at offset 1 give
  // 0x11223344 rotated by 8, which is 0x44112233.
  return host_card_socket::RotateRight(value, static_cast<unsigned>(8 * (at & 3)));
}

void CardBusWriteWord(volatile void* address, uint32_t value) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  // The low address bits are dropped and, unlike in CardBusReadWord, the value is not rotated.
  auto* aligned = reinterpret_cast<volatile uint8_t*>(at & ~uintptr_t{3});
  unsigned long socket = 0;
  switch (host_card_socket::WordAccess(aligned, &socket)) {
    case host_card_socket::EWordAccess::kData:
      // Only the low 16 bits are passed on, as a single transfer.
      AtaDataWrite16(socket, static_cast<uint16_t>(value));
      break;
    case host_card_socket::EWordAccess::kRegisters:
      for (int i = 0; i < 4; ++i)
        CardBusWriteByte(aligned + i, static_cast<uint8_t>(value >> (24 - 8 * i)));
      break;
    case host_card_socket::EWordAccess::kMemory:
      // The highest byte goes to the lowest address, whatever the host's order: 0x11223344 is
      // stored as 11 22 33 44.
      for (int i = 0; i < 4; ++i)
        aligned[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
      break;
  }
}

// ----- Socket objects -----

TCardSocket* RegisteredCardSocket(unsigned long socket) {
  return socket < host_card_socket::kSocketCount ? host_card_socket::gRegisteredSockets[socket] : nullptr;
}

bool CardSocketInterruptsOn() {
  return host_card_socket::gInterruptsOn;
}

void ResetCardSocketInterrupts() {
  // Turns off just the common switch. The sockets keep their handlers and their enabled and raised
  // bits, so pending events are delivered once it is on again.
  host_card_socket::gInterruptsOn = false;
}

bool SocketDeadline(Int64* deadline) {
  if (!host_card_socket::gInterruptsOn) return false;
  for (TCardSocket* socket : host_card_socket::gRegisteredSockets) {
    // A source counts only when it is both enabled and raised. One such source on either socket is
    // enough, and the deadline is then 0; without one the deadline is left unwritten.
    if (socket == nullptr || (socket->EnabledSources() & socket->RaisedSources()) == 0) continue;
    *deadline = MakeInt64(0);
    return true;
  }
  return false;
}

void SocketDeliver() {
  if (!host_card_socket::gInterruptsOn) return;
  // The table is read again for each socket, because a handler run for the first may have changed
  // the entry of the second.
  for (unsigned long s = 0; s < host_card_socket::kSocketCount; ++s)
    if (host_card_socket::gRegisteredSockets[s] != nullptr)
      host_card_socket::gRegisteredSockets[s]->InterruptDispatcher(0);
}

TCardSocket::TCardSocket(unsigned long number) : fNumber(number) {}

TCardSocket::~TCardSocket() {
  CardRecordGone(this);
  // A later object with the same number may have taken the entry over in Init, and then it must
  // stay.
  if (fNumber < host_card_socket::kSocketCount && host_card_socket::gRegisteredSockets[fNumber] == this)
    host_card_socket::gRegisteredSockets[fNumber] = nullptr;
}

long TCardSocket::Init() {
  if (fNumber >= host_card_socket::kSocketCount) return kCardErrBadParameter;
  // The newest object for a socket replaces an earlier one in the table.
  host_card_socket::gRegisteredSockets[fNumber] = this;
  HostCardSetChangeProc(HostCardSocketChanged);
  HostRegisterInterruptSource(SocketDeadline, SocketDeliver);
  // A card inserted before this object was registered caused no event here, so its insertion is
  // raised now.
  if (HostCardIsInserted(fNumber)) HostCardSocketChanged(fNumber, 1);
  return 0;
}

long TCardSocket::RegisterSocketInterrupt(TSocketInt source, TCardSocketIntHandler handler, void* refcon) {
  if (source >= kCardSocketSourceCount) return kCardErrBadParameter;
  const unsigned long bit = 1ul << source;
  // A new handler starts out disabled and without events from before. The caller has to enable the
  // source afterwards.
  fEnabled &= ~bit;
  fRaised &= ~bit;
  fHandlers[source] = handler;
  fRefcons[source] = refcon;
  return 0;
}

void TCardSocket::DeregisterSocketInterrupt(TSocketInt source) {
  if (source >= kCardSocketSourceCount) return;
  // The raised bit is left alone, but with the source disabled the dispatcher passes it over.
  fEnabled &= ~(1ul << source);
  fHandlers[source] = nullptr;
  fRefcons[source] = nullptr;
}

void TCardSocket::EnableSocketInterrupt(TSocketInt source) {
  // This value opens the common switch for both sockets and enables no single source. Delivery
  // needs both: the switch and the source's own bit.
  if (source == kCardSocketAllSources) {
    host_card_socket::gInterruptsOn = true;
  } else if (source < kCardSocketSourceCount) {
    fEnabled |= 1ul << source;
  }
}

void TCardSocket::DisableSocketInterrupt(TSocketInt source) {
  // Clears the one source's bit on this socket and leaves the common switch as it is. An event
  // raised meanwhile is kept until the source is enabled again.
  if (source < kCardSocketSourceCount) fEnabled &= ~(1ul << source);
}

void TCardSocket::ClearSocketInterrupt(TSocketInt source) {
  if (source < kCardSocketSourceCount) fRaised &= ~(1ul << source);
}

void TCardSocket::RaiseSocketInterrupt(TSocketInt source) {
  // Works for disabled sources too. As there is one bit per source, several raises before a
  // delivery make one event.
  if (source < kCardSocketSourceCount) fRaised |= 1ul << source;
}

void TCardSocket::ResetInterrupts() {
  // Insertion and lock events outlive the reset, with both their enabled and raised bits. The
  // other sources are disabled and cleared, but their handlers stay registered.
  const unsigned long kept = 1ul << kCardSocketInsertSource | 1ul << kCardSocketLockSource;
  fEnabled &= kept;
  fRaised &= kept;
}

unsigned long TCardSocket::InterruptState(TSocketInt source) const {
  // Both forms return bits in place, not a count or a flag: source 2 pending gives 4.
  if (source == kCardSocketStateAll) return fEnabled & fRaised;
  if (source < kCardSocketSourceCount) return fEnabled & fRaised & (1ul << source);
  return 0;
}

long TCardSocket::InterruptDispatcher(unsigned long) {
  long result = 0;
  // Sources are served in ascending order, and the bits are looked at afresh for each, so a
  // handler can still disable or raise a later one in the same pass.
  for (unsigned long source = 0; source < kCardSocketSourceCount; ++source) {
    const unsigned long bit = 1ul << source;
    if ((fEnabled & fRaised & bit) == 0) continue;
    // Cleared before the handler runs, so that an event raised again inside it is not lost.
    // Without a handler the event is simply used up.
    fRaised &= ~bit;
    if (fHandlers[source] != nullptr) result = fHandlers[source](fRefcons[source], this);
  }
  // The result of the last handler that ran, or 0 if none did.
  return result;
}

void TCardSocket::CardLockIntHandler() {
  // Calls the lock handler at once, without looking at the enabled or raised bits or changing
  // them.
  if (fHandlers[kCardSocketLockSource] != nullptr)
    fHandlers[kCardSocketLockSource](fRefcons[kCardSocketLockSource], this);
}

unsigned long TCardSocket::GetPCPins() const {
  if (!HostCardIsInserted(fNumber)) return 0;
  // The value for a card with no interrupt and no protection. An ATA interrupt takes out 0x4,
  // giving 0x61B; write protection adds 0x20, giving 0x63F; both together give 0x63B.
  unsigned long pins = 0x61F;
  if (HostATAInterrupt(fNumber)) pins &= ~0x4ul;
  if (HostCardIsWriteProtected(fNumber)) pins |= 0x20;
  return pins;
}

unsigned long TCardSocket::GetVPCPins() const {
  // The same card states as in GetPCPins in another bit layout, in which an empty socket is not 0.
  if (!HostCardIsInserted(fNumber)) return 0x0C;
  // An ATA interrupt turns 0x433 into 0x033, write protection turns it into 0x633, and both
  // together give 0x233.
  unsigned long pins = 0x433;
  if (HostATAInterrupt(fNumber)) pins &= ~0x400ul;
  if (HostCardIsWriteProtected(fNumber)) pins |= 0x200;
  return pins;
}

bool TCardSocket::IsCardDetected() const {
  return HostCardIsInserted(fNumber);
}

bool TCardSocket::IsReady() const {
  // A pending ATA interrupt makes the card not ready, so this is the exact opposite of IsIRQ.
  return HostCardIsInserted(fNumber) && !HostATAInterrupt(fNumber);
}

bool TCardSocket::IsIRQ() const {
  // An empty socket reports true as well, so a caller that means the card's interrupt must also
  // test IsCardDetected.
  return !HostCardIsInserted(fNumber) || HostATAInterrupt(fNumber);
}

bool TCardSocket::IsWriteProtected() const {
  return HostCardIsWriteProtected(fNumber);
}

unsigned long TCardSocket::AttributeMemBaseAddr() const {
  // The host address of the window as a number. It must be fetched again after a card change,
  // since the socket may then be empty.
  return reinterpret_cast<uintptr_t>(HostCardAttributeMemory(fNumber));
}

unsigned long TCardSocket::CommonMemBaseAddr() const {
  // As a larger card can move this window, an address kept from an earlier card may no longer be
  // valid.
  return reinterpret_cast<uintptr_t>(HostCardCommonMemory(fNumber));
}

unsigned long TCardSocket::Do16BitRead(unsigned long address) const {
  const auto* at = reinterpret_cast<const volatile uint8_t*>(address);
  // The byte at the lower address is the low half: bytes 34 12 give 0x1234. This is the reverse of
  // the order in CardBusReadWord, and the read goes straight to memory without the ATA checks.
  return static_cast<unsigned long>(at[1]) << 8 | at[0];
}
