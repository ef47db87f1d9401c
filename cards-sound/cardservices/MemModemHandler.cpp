// The memory card handler: recognition by device type, device records with usable regions, flash
// drivers, status, and the minimal information structure of an unformatted static RAM card.
#include "cards-sound/cardservices/MemModemHandler.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "cards-sound/cards/CardErrors.h"
#include "cards-sound/cards/CardInformation.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "stores/flash/CardPower.h"
#include "stores/flash/Flash.h"
#include "stores/flash/FlashSeries2.h"

// Turns the device lists a card describes into records of usable memory that stores can mount. One
// walk, CheckNSetupMemoryDevice, serves both recognition and installation: without a record list
// it stops at the first device it can serve, with one it maps the memory, makes the flash drivers
// and fills fDevices. Suspend, resume, status and the device queries work from those records and
// from fSocket, so they have something to act on only between InstallServices and RemoveServices.
// New must come first, because it makes the two lists that own the records, and Clear is the one
// place that empties them.
constinit const TClassInfo TCHMemModem::kClassInfo =
    MakeClassInfo<TCHMemModem>("TCHMemModem", "TCardHandler", kNoCapabilities, 0);

namespace mem_modem_handler {

constexpr long kNotMyCard = -10501;
constexpr long kWriteProtectedUnknownCard = -10512;
constexpr long kNoSuchDevice = -10005;
constexpr unsigned long kMegabyte = 1048576;
constexpr unsigned long kRegionAlign = 4096;

// The device kind of a device type code, 0 for one the handler does not serve.
unsigned long DeviceKind(uint8_t type) {
  switch (type) {
    case 1:
    case 2:
      return kCHDeviceROM;
    case 5:
      return kCHDeviceFlash;
    case 6:
      return kCHDeviceSRAM;
    default:
      // The walk skips a device of kind 0, so a card whose devices all have other type codes is
      // not recognised.
      return 0;
  }
}

// A flash driver by implementation name. Without a class registry (a program that runs no kernel
// services) the system's own flash driver is made from its class record.
TFlash* MakeFlashDriver(const char* name) {
  // With no registry only the name of TFlashSeries2 can succeed. A request for "TFlashAMD" then
  // yields null, which NewFlashDriver reports as kCardErrNoMemory.
  if (gProtocolRegistry == nullptr) {
    if (std::strcmp(name, TFlashSeries2::kClassInfo.ImplementationName()) == 0)
      return NewProtocolFrom<TFlash>(TFlashSeries2::kClassInfo);
    return nullptr;
  }
  return TFlash::New(name);
}

// A record keeps two indexes and no device pointer, so the device is looked up again in the card
// passed in. The answer is null when either argument is null or the card has no information
// structure at that index.
TCardDevice* DeviceOfRecord(TCardPCMCIA* card, const TCHDeviceInfo* record) {
  if (card == nullptr || record == nullptr) return nullptr;
  TCardPCMCIA* cis = card->GetCardCIS(record->fCISIndex);
  return cis != nullptr ? cis->GetCardDevice(record->fDeviceIndex) : nullptr;
}

}  // namespace mem_modem_handler

using namespace mem_modem_handler;

// Picks the smallest unit code whose 32 units can hold the size, then packs the unit count minus 1
// above it. The unit is 512 bytes for code 0 and grows fourfold with each code.
unsigned char CardDeviceSizeByte(unsigned long size) {
  // Each limit is 32 units of its code: 32 * 512 = 16384, 32 * 2048 = 65536 and so on. A size
  // above the last limit keeps code 6, whose unit is 2 MB.
  static constexpr unsigned long kLimits[] = {16384, 65536, 262144, 1048576, 4194304, 16777216};
  unsigned long code = 6;
  for (unsigned long i = 0; i < std::size(kLimits); ++i) {
    if (size <= kLimits[i]) {
      code = i;
      break;
    }
  }
  // The shift leaves the unit count already multiplied by 8, the mask drops a partial unit, and
  // taking away 8 stores the count minus 1. For 524288 bytes the code is 3: 524288 >> 12 is 128,
  // less 8 is 120, plus 3 gives 0x7B, meaning 16 units of 32 KB.
  unsigned long units = ((size >> (2 * code + 6)) & ~7ul) - 8;
  return static_cast<unsigned char>(units + code);
}

TCHMemModem* TCHMemModem::New() {
  fPhysical = CList::Make();
  fDevices = CList::Make();
  // Clear can run here because both lists exist by now; it would also accept null lists.
  Clear();
  return this;
}

void TCHMemModem::Delete() {
  // The lists hold bare pointers, so the records must be deleted through Clear before the lists
  // themselves go. The pointers are nulled afterwards, which makes GetNumberOfDevice answer 0 and
  // DeviceRecord answer null.
  Clear();
  delete fPhysical;
  delete fDevices;
  fPhysical = nullptr;
  fDevices = nullptr;
}

// Returns the handler to its state before any card: no records, no socket, blank text and all
// marks 0. That includes the removable mark, so a value given to SetRemovableHandler lasts only
// until the next install or removal.
void TCHMemModem::Clear() {
  if (fDevices != nullptr) {
    // Device records go before the physical ones because their fPhysical points into the other
    // list. Each list is emptied from its end, and the cast gives delete the real type.
    while (fDevices->Count() > 0) {
      delete static_cast<TCHDeviceInfo*>(fDevices->Last());
      fDevices->RemoveAt(fDevices->Count() - 1);
    }
  }
  fSocket = nullptr;
  std::memset(fIdText, 0, sizeof fIdText);
  fRemovable = 0;
  fEmergency = 0;
  fDevicesSetUp = 0;
  if (fPhysical != nullptr) {
    while (fPhysical->Count() > 0) {
      delete static_cast<SCardPhysResource*>(fPhysical->Last());
      fPhysical->RemoveAt(fPhysical->Count() - 1);
    }
  }
}

// The null past the end also terminates the loops in SuspendServices, ResumeServices and
// CardSpecific, which have no count of their own.
TCHDeviceInfo* TCHMemModem::DeviceRecord(unsigned long index) const {
  if (fDevices == nullptr || index >= static_cast<unsigned long>(fDevices->Count())) return nullptr;
  return static_cast<TCHDeviceInfo*>(fDevices->At(static_cast<long>(index)));
}

// With a record list, the answer is 0 once at least one device has a usable region, and kNotMyCard
// when none has. An error in the middle of the walk returns at once and leaves the records made so
// far in the lists; InstallServices clears them.
long TCHMemModem::CheckNSetupMemoryDevice(TCardSocket* socket, TCardPCMCIA* card, CList* records,
                                          unsigned long configuration) {
  if (card == nullptr || card->GetNumOfCISs() == 0) return kNotMyCard;
  if (records != nullptr && (socket == nullptr || fPhysical == nullptr)) return kCardErrBadParameter;
  long result = kNotMyCard;
  // Both flags are needed: the information structure could not be read and the card is one that
  // mirrors it in common memory.
  const bool mirrored = (card->Flags() & (TCardPCMCIA::kMirroredInformation | TCardPCMCIA::kCISFailed)) ==
                        (TCardPCMCIA::kMirroredInformation | TCardPCMCIA::kCISFailed);
  for (unsigned long c = 0; c < card->GetNumOfCISs(); ++c) {
    TCardPCMCIA* cis = card->GetCardCIS(c);
    if (cis == nullptr) continue;
    SCardPhysResource* physical = nullptr;
    if (records != nullptr && cis->CommonMemorySize() != 0) {
      unsigned long distance = socket->CommonMemBaseAddr() - socket->AttributeMemBaseAddr();
      // Rounds up to whole megabytes: 1572864 bytes (1.5 MB) become 2097152.
      unsigned long size = (cis->CommonMemorySize() + kMegabyte - 1) / kMegabyte * kMegabyte;
      if (long error = socket->CreateSocketPhys(nullptr, distance, size, 0)) return error;
      physical = new (std::nothrow) SCardPhysResource{distance, size};
      if (physical == nullptr) return kCardErrNoMemory;
      // From here fPhysical owns the object; the device records of this information structure only
      // point to it and share it.
      fPhysical->Insert(physical);
    }
    for (unsigned long d = 0; d < cis->GetNumberOfDevices(); ++d) {
      TCardDevice* device = cis->GetCardDevice(d);
      if (device == nullptr || (device->fFlags & TCardDevice::kAttributeMemory) != 0) continue;
      unsigned long kind = DeviceKind(device->fDeviceType);
      if (kind == 0) continue;
      // Recognition ends here, before any driver or record is made. The region test below is not
      // applied, so a recognised card can still turn out to have nothing usable when it is
      // installed.
      if (records == nullptr) return 0;
      // The usable region: from the data start when it lies inside the device, rounded up to a page.
      const uint64_t a = device->fBase;
      // The sums are done in 64 bits so that a device near the top of the address range cannot
      // wrap where unsigned long has 32 bits.
      const uint64_t end = a + device->fSize;
      const uint64_t dataStart = cis->fDataStart;
      uint64_t start = a;
      // A device at 0 of 65536 bytes with its data start at 512 begins at 512, which the rounding
      // below turns into offset 4096 and a length of 61440.
      if (a < dataStart && dataStart < end) start = dataStart;
      // FormatCIS writes its structure at the start of common memory on such a card, so the region
      // must not begin at 0. Starting from 128 makes the rounding skip the whole first page.
      if (start == a && mirrored) start = 128;
      const uint64_t offset = (start + kRegionAlign - 1) / kRegionAlign * kRegionAlign;
      // A region that starts past the device's end leaves nothing to use.
      if (offset >= end) continue;
      TFlash* flash = nullptr;
      if (kind == kCHDeviceFlash) {
        // The second driver is tried only when the first fails, and if both fail the second error
        // is the one returned, ending the walk for the whole card.
        long error = NewFlashDriver(socket, card, &flash, "TFlashSeries2", configuration, d);
        if (error != 0) {
          error = NewFlashDriver(socket, card, &flash, "TFlashAMD", configuration, d);
          if (error != 0) return error;
        }
      }
      auto* record = new (std::nothrow) TCHDeviceInfo;
      if (record == nullptr) {
        // No record has taken the driver yet, so it must be released here.
        if (flash != nullptr) flash->Delete();
        return kCardErrNoMemory;
      }
      record->fPhysical = physical;
      record->fKind = kind;
      record->fFlashDriver = flash;
      record->fStart = static_cast<unsigned long>(offset);
      record->fLength = static_cast<unsigned long>(end - offset);
      record->fCISIndex = static_cast<uint8_t>(c);
      record->fDeviceIndex = static_cast<uint8_t>(d);
      record->fClass = kCHDeviceClassMemory;
      records->Insert(record);
      fDevicesSetUp = 1;
      result = 0;
    }
  }
  return result;
}

// Copies the card's bus mode flag into the socket's control word and keeps the other bits.
// Recognition, installation and resumption each call it, so the socket suits the card before its
// memory is used.
void TCHMemModem::SetBusAccess(TCardSocket* socket, TCardPCMCIA* card) {
  if (socket == nullptr || card == nullptr) return;
  if ((card->Flags() & TCardPCMCIA::kBusModeFlag) != 0)
    socket->SetControl(socket->GetControl() | kCardSocketControlBusMode);
  else
    socket->SetControl(socket->GetControl() & ~kCardSocketControlBusMode);
}

unsigned char* TCHMemModem::WriteTuple(unsigned char* address, const unsigned char* bytes,
                                       unsigned long count, unsigned char attribute) {
  const uintptr_t step = attribute != 0 ? 2 : 1;
  const uintptr_t base = reinterpret_cast<uintptr_t>(address);
  // The XOR reverses the byte order inside each 32-bit word. From an aligned address, common
  // memory offsets 0, 1, 2, 3 are written at 3, 2, 1, 0, and attribute offsets 0, 2, 4 at 3, 1, 7.
  for (unsigned long i = 0; i < count; ++i)
    CardBusWriteByte(reinterpret_cast<unsigned char*>((base + i * step) ^ 3), bytes[i]);
  return reinterpret_cast<unsigned char*>(base + count * step);
}

// With a result pointer, the driver is initialised for the device and passes to the caller, who
// must release it with Delete. Without one, the driver only answers FlashSpecific selector 0 for
// this card and is released again. On failure the result is left unwritten.
long TCHMemModem::NewFlashDriver(TCardSocket* socket, TCardPCMCIA* card, TFlash** result, const char* name,
                                 unsigned long configuration, unsigned long device) {
  TFlash* driver = MakeFlashDriver(name);
  if (driver == nullptr) return kCardErrNoMemory;
  if (result != nullptr) {
    long error = driver->Initialize(socket, card, configuration, device);
    if (error != 0) {
      driver->Delete();
      return error;
    }
    *result = driver;
    return 0;
  }
  long error = driver->FlashSpecific(0, socket, reinterpret_cast<uintptr_t>(card));
  driver->Delete();
  return error;
}

long TCHMemModem::RecognizeCard(TCardSocket* socket, TCardPCMCIA* card) {
  if (CheckNSetupMemoryDevice(socket, card, nullptr, 0) != 0) return kNotMyCard;
  SetBusAccess(socket, card);
  return 0;
}

// Called for a card to explain why it was not recognised: a write-protected one gets its own code,
// -10512, and the rest get the ordinary refusal.
long TCHMemModem::ParseUnrecognizedCard(TCardSocket* socket, TCardPCMCIA* card) {
  if (socket == nullptr || card == nullptr) return kNotMyCard;
  return socket->IsWriteProtected() ? kWriteProtectedUnknownCard : kNotMyCard;
}

long TCHMemModem::InstallServices(TCardSocket* socket, TCardPCMCIA* card, unsigned long configuration) {
  Clear();
  // Must follow Clear, which nulls the socket.
  fSocket = socket;
  long result = CheckNSetupMemoryDevice(socket, card, fDevices, configuration);
  if (result == 0) {
    SetBusAccess(socket, card);
    return 0;
  }
  // Drops the records of a walk that failed halfway and the socket, so CardStatus and CardSpecific
  // again behave as with no card installed.
  RemoveServices();
  return result;
}

long TCHMemModem::RemoveServices() {
  Clear();
  return 0;
}

long TCHMemModem::SuspendServices() {
  long result = 0;
  // Only flash devices have a driver; ROM and static RAM records are passed over. The result is
  // that of the last driver called, or 0 when there is none.
  for (unsigned long i = 0; TCHDeviceInfo* record = DeviceRecord(i); ++i)
    if (record->fClass == kCHDeviceClassMemory && record->fFlashDriver != nullptr)
      result = static_cast<TFlash*>(record->fFlashDriver)->SuspendService();
  return result;
}

long TCHMemModem::ResumeServices(TCardSocket* socket, TCardPCMCIA* card, unsigned long configuration) {
  // The bus mode is set again before the drivers resume, since they reach the card through this
  // socket.
  SetBusAccess(socket, card);
  long result = 0;
  for (unsigned long i = 0; TCHDeviceInfo* record = DeviceRecord(i); ++i)
    if (record->fClass == kCHDeviceClassMemory && record->fFlashDriver != nullptr)
      result = static_cast<TFlash*>(record->fFlashDriver)->ResumeService(socket, card, configuration);
  return result;
}

long TCHMemModem::EmergencyShutdown() {
  fEmergency = 1;
  // Goes from the last device to the first. The test comes before the decrement, so an unsigned
  // index stops cleanly at 0 and an empty list runs no pass. The drivers' results are not
  // collected.
  for (unsigned long i = GetNumberOfDevice(); i-- > 0;) {
    TCHDeviceInfo* record = DeviceRecord(i);
    if (record->fClass == kCHDeviceClassMemory && record->fFlashDriver != nullptr)
      static_cast<TFlash*>(record->fFlashDriver)->SuspendService();
  }
  return 0;
}

// The text lives in fIdText, so the pointer stays valid with the handler, but its contents change
// with the next call and are blanked by Clear.
const char* TCHMemModem::CardIdString(TCardPCMCIA* card) {
  std::memset(fIdText, 0, sizeof fIdText);
  if (card == nullptr) return fIdText;
  constexpr size_t kRoom = sizeof fIdText - 1;
  size_t used = 0;
  for (const char* piece : {card->GetCardManufacturer(), card->GetCardProduct()}) {
    size_t length = std::strlen(piece);
    // Takes only what still fits in the 31 characters: a manufacturer of 20 characters leaves 11
    // for the product.
    size_t take = length < kRoom - used ? length : kRoom - used;
    std::memcpy(fIdText + used, piece, take);
    used += take;
  }
  TCHDeviceInfo* last = GetNumberOfDevice() != 0 ? DeviceRecord(GetNumberOfDevice() - 1) : nullptr;
  // The description comes from the last device record, so it appears only after installation. A
  // device of 250 ns and 1048576 bytes adds "250 ns 1024K bytes", cut off where the buffer ends.
  if (used < kRoom && last != nullptr && last->fClass == kCHDeviceClassMemory) {
    if (TCardDevice* device = DeviceOfRecord(card, last))
      std::snprintf(fIdText + used, sizeof fIdText - used, "%lu ns %luK bytes", device->fAccessTime,
                    device->fSize / 1024);
  }
  fIdText[kRoom] = 0;
  return fIdText;
}

unsigned long TCHMemModem::CardStatus() {
  if (fSocket == nullptr) return 3;
  if (!fSocket->IsIOInteface()) {
    int number = static_cast<int>(fSocket->SocketNumber());
    // The socket is powered just for the reading of the pins, and the two calls must stay paired.
    VccOn(number, 0);
    unsigned long pins = fSocket->GetPCPins();
    VccOff(number);
    // Pins 3 to 5 move down to bits 0 to 2, and pin bit 2 is inverted into bit 3. Pins 0x3C give
    // 7; pins 0x18 give 3 plus 8, which is 11.
    return ((pins >> 3) & 7) | ((pins & 4) != 0 ? 0 : 8);
  }
  // An I/O function's status comes from its pin replacement register; this handler makes no I/O
  // device records, so none is found.
  return 3;
}

unsigned long TCHMemModem::GetNumberOfDevice() {
  return fDevices != nullptr ? static_cast<unsigned long>(fDevices->Count()) : 0;
}

// A null pointer means the caller does not want that value. When the index is past the end, none
// of the outputs is written.
long TCHMemModem::GetDeviceInfo(unsigned long index, unsigned long* kind, unsigned long* physical,
                                void** driver, unsigned long* offset, unsigned long* length) {
  TCHDeviceInfo* record = DeviceRecord(index);
  if (record == nullptr) return kNoSuchDevice;
  if (kind != nullptr) *kind = record->fKind;
  if (physical != nullptr)
    *physical = record->fPhysical != nullptr ? static_cast<SCardPhysResource*>(record->fPhysical)->base : 0;
  // The word handed on is the driver as a TFlash, which is what the stores read it as (the record
  // keeps its protocol base, which lies elsewhere in the object).
  if (driver != nullptr)
    *driver = record->fFlashDriver != nullptr ? static_cast<TFlash*>(record->fFlashDriver) : nullptr;
  if (offset != nullptr) *offset = record->fStart;
  if (length != nullptr) *length = record->fLength;
  return 0;
}

// The meaning of the length argument depends on the selector: a device index for the location
// query, a driver word from GetDeviceInfo for the rest, where 0 asks for the first I/O device.
long TCHMemModem::CardSpecific(unsigned long selector, void* data, unsigned long length) {
  if (selector == kCardSpecificLocation) {
    if (data == nullptr) return 0;
    unsigned long location = 0;
    TCHDeviceInfo* record = DeviceRecord(length);
    // The records made by this handler are of the memory class, so for them the location stays 0.
    if (record != nullptr && record->fFlashDriver != nullptr && record->fClass != kCHDeviceClassMemory)
      location = record->fLocation;
    *static_cast<unsigned long*>(data) = location;
    return 0;
  }
  TCHDeviceInfo* found = nullptr;
  for (unsigned long i = 0; TCHDeviceInfo* record = DeviceRecord(i); ++i) {
    // A device is named by its driver word as GetDeviceInfo hands it out.
    void* word = record->fFlashDriver != nullptr ? static_cast<TFlash*>(record->fFlashDriver) : nullptr;
    // ROM and static RAM records have a null word, which a nonzero length cannot match, so only
    // flash devices can be found by word.
    if (length != 0 ? reinterpret_cast<uintptr_t>(word) == length : record->fClass == kCHDeviceClassIO) {
      found = record;
      break;
    }
  }
  if (found == nullptr || fSocket == nullptr) return kNoSuchDevice;
  switch (selector) {
    case 2:
      VccOff(static_cast<int>(fSocket->SocketNumber()), kPowerOffNow);
      return 0;
    case 10:
      // Here data carries the interrupt handler's address, and the driver word that selected the
      // device is passed along as the third argument.
      return fSocket->RegisterSocketInterrupt(kCardSocketCardSource,
                                              reinterpret_cast<TCardSocketIntHandler>(data),
                                              reinterpret_cast<void*>(length));
    case 11:
      fSocket->DeregisterSocketInterrupt(kCardSocketCardSource);
      return 0;
    case 12:
      // Data is only a switch here: null disables the interrupt, anything else enables it.
      if (data != nullptr)
        fSocket->EnableSocketInterrupt(kCardSocketCardSource);
      else
        fSocket->DisableSocketInterrupt(kCardSocketCardSource);
      return 0;
    default:
      return kNoSuchDevice;
  }
}

// Only acts on a card whose information structure could not be read and whose first device is
// static RAM. In other cases it answers 0 with nothing written.
long TCHMemModem::FormatCIS(TCardSocket* socket, TCardPCMCIA* card) {
  if (socket == nullptr || card == nullptr) return 0;
  if ((card->Flags() & TCardPCMCIA::kCISFailed) == 0) return 0;
  TCardDevice* device = card->GetCardDevice(0);
  if (device == nullptr || device->fDeviceType != 6) return 0;
  const unsigned char size = CardDeviceSizeByte(device->fSize);
  const unsigned long number = socket->SocketNumber();
  if ((card->Flags() & TCardPCMCIA::kMirroredInformation) != 0) {
    static constexpr unsigned char kCommonCIS[] = {
        0x13, 0x03, 'C',  'I',  'S',  0x01, 0x03, 0x61, 0x00, 0xFF, 0x40, 0x11, 0x00, 0x00, 0x00,
        0x10, 0x00, 0x00, 0x00, 0x00, 0x01, 'V',  'e',  'l',  't',  'O',  'S',  0x00, 0x00, 0xFF};
    static_assert(sizeof kCommonCIS == 30);
    unsigned char bytes[sizeof kCommonCIS];
    std::memcpy(bytes, kCommonCIS, sizeof bytes);
    // The size code is the one byte that depends on the card, so it is set in a copy; the template
    // is constant.
    bytes[8] = size;
    // The writes must land inside the card's common window (a write past it is a bus fault).
    uint8_t* window = HostCardCommonMemory(number);
    // 30 bytes need a window of 32 because of the XOR in WriteTuple: the bytes for offsets 28 and
    // 29 land at 31 and 30. The test comes before the first write, so a refusal leaves the card as
    // it was.
    if (window == nullptr || socket->CommonMemBaseAddr() != reinterpret_cast<uintptr_t>(window) ||
        HostCardCommonSize(number) < 32)
      return kCardErrBusFault;
    WriteTuple(window, bytes, sizeof bytes, 0);
  } else {
    unsigned char bytes[] = {0x01, 0x03, 0x61, size, 0xFF, 0x14, 0x00, 0xFF};
    uint8_t* window = HostCardAttributeMemory(number);
    if (window == nullptr || socket->AttributeMemBaseAddr() != reinterpret_cast<uintptr_t>(window))
      return kCardErrBusFault;
    WriteTuple(window, bytes, sizeof bytes, 1);
  }
  // Reached by both layouts, after their last byte is written.
  HostCardFlush(number);
  return 0;
}
