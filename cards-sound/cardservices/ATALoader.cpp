// The ATA package loader: the card type, partition strings, the boot checksum, drive error codes, and
// the walk over an ATA card's partitions that installs the packages stored there.
#include "cards-sound/cardservices/ATALoader.h"

#include <cstring>
#include <new>

#include "cards-sound/cards/CardErrors.h"
#include "cards-sound/cards/CardHandler.h"
#include "cards-sound/cards/CardInformation.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "cards-sound/cardservices/ATASimple.h"
#include "cards-sound/cardservices/CardPackages.h"

namespace ata_loader {

// Installs the packages stored on an ATA card and checks its boot code. LoadATAPackages starts the
// drive through a TATA driver and hands it to WalkPartitions, which finds the partition, follows
// its map, passes package blocks to LoadDriverPackage and finally gives the system entry to
// CheckBootCode. Block numbers taken from the card pass OnCard before a read uses them. The loader
// owns the package buffers while the package ids are set, so RemoveATAPackages must run before the
// loader is destroyed or loads again.
constexpr unsigned char kFixedDiskFunction = 4;

char LowerLetter(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace ata_loader

unsigned long TCardATALoader::GetCardType(const TCardPCMCIA* card) {
  if (card == nullptr || (card->Flags() & TCardPCMCIA::kFunctionIdSeen) == 0 ||
      card->fFunctionCode != ata_loader::kFixedDiskFunction)
    return 0;
  // At most two extensions are examined, even when the card's own count is higher.
  const unsigned count = card->fNumFunctionExtensions < 2 ? card->fNumFunctionExtensions : 2;
  for (unsigned i = 0; i < count; ++i)
    if (card->fFunctionExtension[i][0] == 1 && card->fFunctionExtension[i][1] == 1) return 1;
  return 0;
}

// Stops at the first difference, so a shorter string is not read past its end. "Corla_Veltor"
// against "Corla_Veltor_Driver" differs at index 12 (0 against '_') and gives 0: a prefix is no
// match.
unsigned long TCardATALoader::SameStrings(const char* a, const char* b, unsigned long max) {
  if (a == nullptr || b == nullptr) return 0;
  for (unsigned long i = 0; i < max; ++i) {
    const char ca = ata_loader::LowerLetter(a[i]);
    if (ca != ata_loader::LowerLetter(b[i])) return 0;
    if (ca == 0) return 1;
  }
  return 0;
}

unsigned long TCardATALoader::ChecksumOf(const unsigned char* bytes, unsigned long length) {
  unsigned long sum = 0;
  for (unsigned long i = 0; bytes != nullptr && i < length; ++i) {
    sum = (sum + bytes[i]) & 0xFFFF;
    // Bit 15 returns as bit 0, which makes the sum depend on byte order: 1, 2 gives 8, while 2, 1
    // gives 10.
    sum = ((sum << 1) | (sum >> 15)) & 0xFFFF;
  }
  return sum == 0 ? 0xFFFF : sum;
}

// Error 0x44 has bits 2 and 6 set; bit 2 is met first and gives -10572.
long ATACheckError(unsigned char error) {
  for (int bit = 0; bit < 8; ++bit)
    if ((error & (1u << bit)) != 0) return kATAErrFirstBit - bit;
  return kATAErrNoBit;
}

// ----- Loading the packages of an ATA card -----

namespace ata_loader {

constexpr unsigned long kSector = 512;
constexpr unsigned char kCommandRead = 0x20;
constexpr unsigned char kCommandStandby = 0x96;
// Bounds the search for the first map entry, whose own block count then replaces this limit.
constexpr unsigned long kFirstMapWalkLimit = 100;
constexpr unsigned char kSystemPartitionType = 0x83;
constexpr unsigned char kActiveBootFlag = 0x80;
constexpr unsigned long kVeltCode = 0x76656C74;  // 'velt'

unsigned long Big32(const unsigned char* at) {
  return static_cast<unsigned long>(at[0]) << 24 | static_cast<unsigned long>(at[1]) << 16 |
         static_cast<unsigned long>(at[2]) << 8 | at[3];
}

unsigned long Little32(const unsigned char* at) {
  return static_cast<unsigned long>(at[3]) << 24 | static_cast<unsigned long>(at[2]) << 16 |
         static_cast<unsigned long>(at[1]) << 8 | at[0];
}

// The card's sectors as the drive reports them: its block-addressable total when it has block
// addressing, else its current capacity; 0 when it cannot be asked.
unsigned long CardSectors(TATA* ata) {
  // Byte 98 is the high byte of identify word 49, so its bit 0x02 is the 0x200 that
  // DoATALBACommand tests. A failed identify gives 0, and OnCard then refuses any run of one or
  // more blocks.
  TATADriveInfo info;
  if (ata->IdentifyDrive(&info, 0) != 0) return 0;
  if ((info.fBytes[98] & 0x02) != 0) return Little32(info.fBytes + 120);
  return Big32(info.fBytes + 114);
}

// Whether count blocks from first lie on a card of the given sectors.
bool OnCard(unsigned long first, unsigned long count, unsigned long sectors) {
  // Compares by subtraction because first + count could wrap for numbers read from a card. With
  // 100 sectors and a count of 10, the last accepted first block is 90.
  return count <= sectors && first <= sectors - count;
}

// The configuration the driver uses: the first memory interface, else the last I/O interface with 4
// address lines, else 0.
unsigned long ChooseConfiguration(TCardPCMCIA* card) {
  // A memory interface ends the search at once, while a later I/O match replaces an earlier one.
  // The fallback 0 need not name an existing entry; the driver's Initialize checks that.
  unsigned long io = 0;
  bool haveIO = false;
  for (unsigned long i = 0; i < card->GetNumOfCardConfigurations(); ++i) {
    TCardConfiguration* entry = card->GetCardConfiguration(i);
    if (entry == nullptr) continue;
    if (entry->fInterfaceType == 0) return i;
    if (entry->fInterfaceType == 1 && entry->fIOAddressLines == 4) {
      io = i;
      haveIO = true;
    }
  }
  return haveIO ? io : 0;
}

// The walk reuses its sector buffer for the next read, so an entry that must outlive it is copied
// to the heap. Null when memory runs out.
uint8_t* CopyEntry(const unsigned char* sector) {
  auto* copy = new (std::nothrow) uint8_t[kSector];
  if (copy != nullptr) std::memcpy(copy, sector, kSector);
  return copy;
}

}  // namespace ata_loader

// Frees memory only and removes no installed package.
TCardATALoader::~TCardATALoader() {
  delete[] fBootCode;
  delete[] fDriverPackage;
  delete[] fSystemPackage;
}

long TCardATALoader::LoadATAPackages(TCardSocket* socket, TCardPCMCIA* card, TATABootParamBlock* block,
                                     void* ata, unsigned long one) {
  if (one != 1 || socket == nullptr || card == nullptr || block == nullptr ||
      block->fPartitionInfo == nullptr)
    return kCardErrBadParameter;
  auto* driver = static_cast<TATA*>(ata);
  const bool made = driver == nullptr;
  if (made) driver = NewSimpleATADriver();
  if (driver == nullptr) return kCardErrNoMemory;
  block->fSocket = socket;
  block->fDriver = driver;
  // WalkPartitions takes a null entry pointer to mean "not found yet", so entries of an earlier
  // load must be gone first.
  block->fPartitionInfo->Clear();
  long result = driver->Initialize(socket, card, ata_loader::ChooseConfiguration(card));
  if (result == 0) {
    result = WalkPartitions(driver, socket, block, ata_loader::CardSectors(driver));
    // Sent whether or not the walk succeeded; its own result is dropped so that the walk's result
    // reaches the caller.
    driver->SetPowerMode(ata_loader::kCommandStandby, 0, 0);
  }
  // A driver made for this call ends with it, and the block must not keep its address. A caller's
  // driver stays in the block.
  if (made) {
    driver->Delete();
    block->fDriver = nullptr;
  }
  return result;
}

long TCardATALoader::WalkPartitions(TATA* ata, TCardSocket* socket, TATABootParamBlock* block,
                                    unsigned long sectors) {
  using namespace ata_loader;
  TATAPartitionInfo* info = block->fPartitionInfo;
  unsigned char sector[kSector];
  if (long result = ata->Read(sector, 0, 1, kCommandRead, 0)) return result;
  unsigned long start = 0;
  if (sector[510] == 0x55 && sector[511] == 0xAA) {
    int chosen = -1;
    // The first active system partition wins, else the first inactive one: with type 0x83 inactive
    // in entry 0 and active in entry 2, entry 2 is chosen.
    for (int i = 0; i < 4; ++i) {
      const unsigned char* entry = sector + 446 + 16 * i;
      if (entry[4] != kSystemPartitionType) continue;
      if (entry[0] == kActiveBootFlag) {
        chosen = i;
        break;
      }
      if (chosen < 0) chosen = i;
    }
    // A boot record without a system partition is an error; block 0 is used as the start only when
    // there is no boot record.
    if (chosen < 0) return kATAErrNoPartition;
    info->fPartitionIndex = static_cast<unsigned long>(chosen);
    start = Little32(sector + 446 + 16 * chosen + 8);
  }
  if (!OnCard(start, 1, sectors)) return kATAErrNoPartition;
  if (long result = ata->Read(sector, start, 1, kCommandRead, 0)) return result;
  if (sector[0] != 'E' || sector[1] != 'R') return kATAErrNoPartition;
  info->fPartitionStart = start;
  bool mapSeen = false;
  unsigned long limit = kFirstMapWalkLimit;
  unsigned long examined = 0;
  // Blocks that are not map entries count towards the limit too.
  for (unsigned long at = start + 1; examined < limit && OnCard(at, 1, sectors); ++at) {
    ++examined;
    if (long result = ata->Read(sector, at, 1, kCommandRead, 0)) return result;
    if (sector[0] != 'P' || sector[1] != 'M') continue;
    // The first map entry sets the real limit and counts as the first block. If it lies at start +
    // 3 and says 5, the walk ends after start + 7.
    if (!mapSeen) {
      mapSeen = true;
      limit = Big32(sector + 4);
      examined = 1;
    }
    if (Big32(sector + 136) != kVeltCode || (sector[142] & 1) == 0) continue;
    const auto* type = reinterpret_cast<const char*>(sector + 48);
    // The first match of each kind is kept; later ones are skipped.
    const bool system = info->fSystemEntry == nullptr && SameStrings(type, "Corla_Veltor", 32) != 0;
    const bool driver =
        !system && info->fDriverEntry == nullptr && SameStrings(type, "Corla_Veltor_Driver", 32) != 0;
    if (!system && !driver) continue;
    uint8_t* copy = CopyEntry(sector);
    if (copy == nullptr) return kCardErrNoMemory;
    if (system) {
      info->fSystemEntryBlock = at;
      info->fSystemEntry = copy;
    } else {
      info->fDriverEntryBlock = at;
      info->fDriverEntry = copy;
    }
    const unsigned long length = Big32(sector + 148);
    // An entry without a package is still recorded, since CheckBootCode needs the system entry.
    if (length == 0) continue;
    const unsigned long first = start + Big32(sector + 8);
    long result = system ? LoadDriverPackage(ata, socket, first, length, &fSystemPackage, &fSystemPackageId)
                         : LoadDriverPackage(ata, socket, first, length, &fDriverPackage, &fDriverPackageId);
    if (result != 0) return result;
  }
  // The driver entry is optional, the system entry is not.
  if (!mapSeen || info->fSystemEntry == nullptr) return kATAErrNoPartition;
  return CheckBootCode(ata, info->fSystemEntry, start, sectors);
}

// Boot code that passes its checksum still gives kATAErrBootCodeNotRun, because nothing here runs
// it. LoadATAPackages can therefore return that code with its packages installed.
long TCardATALoader::CheckBootCode(TATA* ata, const unsigned char* entry, unsigned long partitionStart,
                                   unsigned long sectors) {
  using namespace ata_loader;
  const unsigned long size = Big32(entry + 96);
  if (size == 0 || SameStrings(reinterpret_cast<const char*>(entry + 120), "ARM610", 16) == 0) return 0;
  // Rounds up without adding to size first, which could wrap: 1025 bytes need 3 blocks.
  const unsigned long blocks = size / kSector + (size % kSector != 0 ? 1 : 0);
  const unsigned long first = partitionStart + Big32(entry + 8) + Big32(entry + 92);
  if (!OnCard(first, blocks, sectors)) return kATAErrNoPartition;
  fBootCode = new (std::nothrow) unsigned char[blocks * kSector];
  if (fBootCode == nullptr) return kCardErrNoMemory;
  long result = ata->Read(fBootCode, first, blocks, kCommandRead, 0);
  // The sum covers size bytes, not the padding that fills the last block.
  if (result == 0)
    result = ChecksumOf(fBootCode, size) == Big32(entry + 116) ? kATAErrBootCodeNotRun : kATAErrBootChecksum;
  delete[] fBootCode;
  fBootCode = nullptr;
  return result;
}

long TCardATALoader::LoadDriverPackage(TATA* ata, TCardSocket* socket, unsigned long block,
                                       unsigned long count, unsigned char** buffer,
                                       unsigned long* packageId) {
  using namespace ata_loader;
  if (ata == nullptr || socket == nullptr || buffer == nullptr || packageId == nullptr)
    return kCardErrBadParameter;
  *packageId = 0;
  // The length comes from the card: it must lie on the card before anything is allocated.
  if (count == 0 || !OnCard(block, count, CardSectors(ata))) return kATAErrNoPartition;
  const unsigned long bytes = count * kSector;
  auto* data = new (std::nothrow) unsigned char[bytes];
  if (data == nullptr) return kCardErrNoMemory;
  long result = ata->Read(data, block, count, kCommandRead, 0);
  // Blocks that do not begin with "package" are no error: the result stays 0, the id stays 0 and
  // the data is freed.
  if (result == 0 && std::memcmp(data, "package", 7) == 0) {
    const long size = gCardPackageCalls.packageSize != nullptr ? gCardPackageCalls.packageSize(data, bytes)
                                                               : kCardErrBadParameter;
    if (size < 0 || static_cast<unsigned long>(size) > bytes)
      result = kATAErrNoPartition;
    else
      result = LoadCardPackageFromMemory(
          data, bytes, CardPackageSource(socket->SocketNumber(), kCardSourceInMemory), packageId);
  }
  // The package was installed from this memory, so the buffer passes to the caller with the id. In
  // every other case *buffer is left untouched.
  if (result == 0 && *packageId != 0) {
    *buffer = data;
  } else {
    delete[] data;
    *packageId = 0;
  }
  return result;
}

long TCardATALoader::RemoveATAPackages(TATABootParamBlock* block, void*, unsigned long) {
  // Packages go before their buffers, because they were installed from that memory. Clearing ids
  // and pointers afterwards keeps a second call from freeing anything twice.
  RemoveCardPackage(fDriverPackageId);
  RemoveCardPackage(fSystemPackageId);
  fDriverPackageId = fSystemPackageId = 0;
  delete[] fBootCode;
  delete[] fDriverPackage;
  delete[] fSystemPackage;
  fBootCode = fDriverPackage = fSystemPackage = nullptr;
  if (block != nullptr) {
    if (block->fPartitionInfo != nullptr) block->fPartitionInfo->Clear();
    block->fSocket = nullptr;
    block->fDriver = nullptr;
  }
  return 0;
}
