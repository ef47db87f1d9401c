// Reading built-objects files and raw ROM images into the ROM object area, and the ROM queries. Every
// size and offset from a file is checked against the data's size in 64 bits before anything is read.
//
// Built-objects file (all numbers big-endian):
//
//   0        8   magic "VeltObjs"
//   8        4   version, 1 to 4
//   12       4   base: the ROM address of the object run
//   16       4   L: the object run's length
//   20       4   reserved
//   24       4   N: the number of constants
//   28       L   the object run, alignment 4
//   28+L     4N  the constants: magic pointer table 0 as 32-bit ROM values, in index order
//   A=28+L+4N 4  version 2 and later: R, the number of built blocks (the file may end before it)
//   A+4          R blocks {4-byte ROM address, 4-byte length n, n bytes, padding to a multiple of 4}
//   B        4   version 3 and later: M, the number of moved pairs (the file may end before it)
//   B+4      8M  M pairs {4-byte from ref, 4-byte to ref}, ascending by from
//   C        4   version 4 and later: S, the build stamp's length (the file may end before it)
//   C+4      S   the build stamp
//
// Raw ROM image (big-endian), after an optional 128-byte prefix that begins with two words 0xE1A00000:
// at least 0x67FA40 bytes; at 0x3AF000 a count N and N 32-bit constants; at 0x3AFDA8 the object run of
// 0x2CFC98 bytes, whose handheld addresses are its offsets in the image. A companion file, the image's
// path with its ending "image" replaced by "high", may hold a ROM extension block ("RExBlock", at least
// 37 bytes, its big-endian offset in the image at byte 32) that is copied into the image where it fits.
#include "objects/ObjectFiles.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/BaseErrors.h"
#include "base/BigEndian.h"
#include "objects/BakedImages.h"
#include "objects/ImportedAreas.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectSystem.h"
#include "objects/Symbols.h"

TImportedObjectArea gROMObjectArea;
const unsigned char* gMoved = nullptr;
long gMovedCount = 0;
const unsigned char* gROMImageBase = nullptr;
unsigned long gROMImageSize = 0;
BuiltBlockRecord* gBuiltBlocks = nullptr;
long gBuiltBlockCount = 0;
unsigned long gImportedFileBytes = 0;

namespace {

constexpr char kBuiltObjectsMagic[] = "VeltObjs";
constexpr char kBakedObjectsMagic[] = "VeltBake";
constexpr size_t kMagicLength = 8;
constexpr uint64_t kBuiltHeaderSize = 28;
constexpr uint32_t kBuiltLastVersion = 4;
constexpr uint32_t kBuiltBlocksVersion = 2;
constexpr uint32_t kBuiltMovedVersion = 3;
constexpr uint32_t kBuiltStampVersion = 4;
constexpr long kBuiltRunAlignment = 4;

constexpr uint64_t kROMPrefixSize = 128;
constexpr uint32_t kROMPrefixWord = 0xE1A00000;
constexpr uint64_t kROMImageMinimumSize = 0x67FA40;
constexpr uint64_t kROMConstantsOffset = 0x3AF000;
constexpr uint32_t kROMRunBase = 0x3AFDA8;
constexpr uint32_t kROMRunLength = 0x2CFC98;
constexpr long kROMRunAlignment = 4;

constexpr char kImageSuffix[] = "image";
constexpr char kCompanionSuffix[] = "high";
constexpr char kExtensionBlockMagic[] = "RExBlock";
constexpr uint64_t kExtensionBlockMinimumSize = 37;
constexpr uint64_t kExtensionBlockOffsetField = 32;

// What the import allocated for the ROM state and whether it is to be freed, and the file data that
// the ROM state points into.
bool gROMTablesOwned = false;
Ref* gROMConstantTable = nullptr;
void* gImportedFileData = nullptr;
// The imported file is mapped (see `MapObjectFile`), not a copy from malloc.
bool gImportedFileMapped = false;

inline uint64_t RoundUp4(uint64_t value) {
  return (value + 3) & ~uint64_t{3};
}

bool ROMAreaFilled() {
  return gROMObjectArea.start != nullptr;
}

// Where the parts of a built-objects file lie; every offset and length was checked against the size.
struct BuiltObjectsLayout {
  uint32_t version = 0;
  uint32_t base = 0;
  uint32_t runLength = 0;
  uint32_t constantCount = 0;
  bool hasBlocks = false;
  uint32_t requestedBlocks = 0;
  uint64_t firstBlock = 0;
  long blocksFound = 0;
  bool hasMoved = false;
  uint64_t movedOffset = 0;
  uint32_t movedCount = 0;
  bool hasStamp = false;
  uint64_t stampOffset = 0;
  uint32_t stampLength = 0;
};

// The bytes of a built-objects file held in memory; the layout's checks keep every read inside them.
struct MemoryBytes {
  const unsigned char* data;
  const unsigned char* At(uint64_t offset, uint64_t) const { return data + offset; }
};

// The bytes of a built-objects file read through its descriptor a window at a time, the first window
// being the head its caller has read already. The layout's walk reads a few bytes at each place and
// only forward, so one read serves the headers of many blocks. Null where the file cannot be read.
class DescriptorBytes {
 public:
  DescriptorBytes(int descriptor, uint64_t size, const unsigned char* head, uint64_t headLength)
      : fDescriptor(descriptor), fSize(size), fWindow(head), fLength(head != nullptr ? headLength : 0) {}

  const unsigned char* At(uint64_t offset, uint64_t length) {
    if (offset >= fStart && length <= fLength && offset - fStart <= fLength - length)
      return fWindow + (offset - fStart);
    if (length > sizeof fBuffer || offset >= fSize) return nullptr;
    uint64_t wanted = std::min<uint64_t>(sizeof fBuffer, fSize - offset);
    uint64_t got = 0;
    while (got < wanted) {
      ssize_t part = pread(fDescriptor, fBuffer + got, static_cast<size_t>(wanted - got),
                           static_cast<off_t>(offset + got));
      if (part < 0 && errno == EINTR) continue;
      if (part <= 0) break;
      got += static_cast<uint64_t>(part);
    }
    fWindow = fBuffer;
    fStart = offset;
    fLength = got;
    return got >= length ? fBuffer : nullptr;
  }

 private:
  static constexpr size_t kWindowSize = 2048;
  int fDescriptor;
  uint64_t fSize;
  const unsigned char* fWindow;
  uint64_t fStart = 0;
  uint64_t fLength;
  unsigned char fBuffer[kWindowSize];
};

// Reads the layout of a built-objects file of size bytes through source (`MemoryBytes` or
// `DescriptorBytes`).
template <class Source>
long ReadBuiltObjectsLayoutFrom(Source& source, uint64_t size, BuiltObjectsLayout* layout) {
  if (size < kBuiltHeaderSize) return kImportErrMalformed;
  const unsigned char* header = source.At(0, kBuiltHeaderSize);
  if (header == nullptr || std::memcmp(header, kBuiltObjectsMagic, kMagicLength) != 0)
    return kImportErrMalformed;
  layout->version = ReadBig32(header + 8);
  if (layout->version == 0 || layout->version > kBuiltLastVersion) return kImportErrMalformed;
  layout->base = ReadBig32(header + 12);
  layout->runLength = ReadBig32(header + 16);
  layout->constantCount = ReadBig32(header + 24);
  uint64_t position = kBuiltHeaderSize + uint64_t{layout->runLength} + 4 * uint64_t{layout->constantCount};
  if (position > size) return kImportErrMalformed;
  // The number at position, which the caller has checked lies inside the file.
  auto big32 = [&](uint64_t at, uint64_t* value) {
    const unsigned char* bytes = source.At(at, 4);
    if (bytes != nullptr) *value = ReadBig32(bytes);
    return bytes != nullptr;
  };

  if (layout->version >= kBuiltBlocksVersion && position + 4 <= size) {
    uint64_t requested = 0;
    if (!big32(position, &requested)) return kImportErrMalformed;
    layout->hasBlocks = true;
    layout->requestedBlocks = static_cast<uint32_t>(requested);
    position += 4;
    layout->firstBlock = position;
    // Each block takes at least its 8-byte header, so the walk ends within size / 8 steps.
    while (layout->blocksFound < static_cast<long>(layout->requestedBlocks) && position + 8 <= size) {
      uint64_t blockLength = 0;
      if (!big32(position + 4, &blockLength)) return kImportErrMalformed;
      if (position + 8 + blockLength > size) return kImportErrMalformed;
      ++layout->blocksFound;
      position += 8 + RoundUp4(blockLength);
    }
  }
  if (layout->version >= kBuiltMovedVersion && position + 4 <= size) {
    uint64_t pairs = 0;
    if (!big32(position, &pairs)) return kImportErrMalformed;
    if (position + 4 + 8 * pairs > size) return kImportErrMalformed;
    layout->hasMoved = true;
    layout->movedCount = static_cast<uint32_t>(pairs);
    layout->movedOffset = position + 4;
    position += 4 + 8 * pairs;
  }
  if (layout->version >= kBuiltStampVersion && position + 4 <= size) {
    uint64_t stampLength = 0;
    if (!big32(position, &stampLength)) return kImportErrMalformed;
    if (position + 4 + stampLength <= size) {
      layout->hasStamp = true;
      layout->stampOffset = position + 4;
      layout->stampLength = static_cast<uint32_t>(stampLength);
    }
  }
  return noErr;
}

long ReadBuiltObjectsLayout(const unsigned char* data, uint64_t size, BuiltObjectsLayout* layout) {
  if (data == nullptr) return kImportErrMalformed;
  MemoryBytes source{data};
  return ReadBuiltObjectsLayoutFrom(source, size, layout);
}

void FreeOwned(void* p, bool owned) {
  if (owned) std::free(p);
}

// Translates count big-endian constants into a table from the import allocator; null when it cannot
// be had.
Ref* TranslateConstants(const unsigned char* constants, uint32_t count) {
  size_t bytes = std::max<size_t>(count, 1) * sizeof(Ref);
  auto* table = static_cast<Ref*>(gImportAlloc(bytes));
  if (table == nullptr) return nullptr;
  for (uint32_t k = 0; k < count; ++k)
    table[k] = gROMObjectArea.TranslateRef(ReadBig32(constants + 4 * uint64_t{k}));
  return table;
}

}  // namespace

long ReadWholeObjectFile(const char* path, unsigned char** data, uint64_t* size) {
  *data = nullptr;
  *size = 0;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return kImportErrMalformed;
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || info.st_size < 0) {
    std::fclose(file);
    return kImportErrMalformed;
  }
  uint64_t length = static_cast<uint64_t>(info.st_size);
  auto* bytes = static_cast<unsigned char*>(std::malloc(std::max<uint64_t>(length, 1)));
  if (bytes == nullptr) {
    std::fclose(file);
    return kImportErrNoMemory;
  }
  bool complete = std::fread(bytes, 1, length, file) == length;
  std::fclose(file);
  if (!complete) {
    std::free(bytes);
    return kImportErrMalformed;
  }
  *data = bytes;
  *size = length;
  return noErr;
}

long MapObjectFile(const char* path, unsigned char** data, uint64_t* size) {
  *data = nullptr;
  *size = 0;
  int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return kImportErrMalformed;
  struct stat info;
  // Only a regular file of at least one byte can be mapped; no object file is empty.
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      static_cast<uint64_t>(info.st_size) > SIZE_MAX) {
    close(descriptor);
    return kImportErrMalformed;
  }
  uint64_t length = static_cast<uint64_t>(info.st_size);
  void* mapped =
      mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_PRIVATE, descriptor, 0);
  close(descriptor);
  if (mapped == MAP_FAILED) return kImportErrNoMemory;
  *data = static_cast<unsigned char*>(mapped);
  *size = length;
  return noErr;
}

void UnmapObjectFile(unsigned char* data, uint64_t size) {
  if (data != nullptr) munmap(data, static_cast<size_t>(size));
}

namespace {

bool BeginsWith(const unsigned char* data, uint64_t size, const char* magic) {
  return size >= kMagicLength && std::memcmp(data, magic, kMagicLength) == 0;
}

// True when the first 8 bytes of the file are the baked image's magic.
bool FileIsBaked(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  unsigned char head[kMagicLength];
  bool baked = std::fread(head, 1, kMagicLength, file) == kMagicLength &&
               BeginsWith(head, kMagicLength, kBakedObjectsMagic);
  std::fclose(file);
  return baked;
}

uint64_t ROMPrefixSize(const unsigned char* image, uint64_t size) {
  if (size >= 8 && ReadBig32(image) == kROMPrefixWord && ReadBig32(image + 4) == kROMPrefixWord)
    return kROMPrefixSize;
  return 0;
}

// Copies the companion file's ROM extension block into the image when there is one and it fits.
void MergeCompanionFile(const char* path, unsigned char* image, uint64_t size) {
  std::string name(path);
  size_t suffixLength = std::strlen(kImageSuffix);
  if (name.size() < suffixLength || name.compare(name.size() - suffixLength, suffixLength, kImageSuffix) != 0)
    return;
  name.replace(name.size() - suffixLength, suffixLength, kCompanionSuffix);
  uint64_t prefix = ROMPrefixSize(image, size);
  if (prefix > size) return;
  unsigned char* target = image + prefix;
  uint64_t targetSize = size - prefix;

  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return;
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || info.st_size < 0 ||
      static_cast<uint64_t>(info.st_size) < kExtensionBlockMinimumSize ||
      static_cast<uint64_t>(info.st_size) > targetSize) {
    std::fclose(file);
    return;
  }
  uint64_t length = static_cast<uint64_t>(info.st_size);
  auto* block = static_cast<unsigned char*>(std::malloc(length));
  bool read = block != nullptr && std::fread(block, 1, length, file) == length;
  std::fclose(file);
  if (read && std::memcmp(block, kExtensionBlockMagic, kMagicLength) == 0) {
    uint64_t offset = ReadBig32(block + kExtensionBlockOffsetField);
    if (offset <= targetSize && length <= targetSize - offset) std::memcpy(target + offset, block, length);
  }
  std::free(block);
}

long ImportFromFile(const char* path, bool rawImages) {
  if (FileIsBaked(path)) return ImportBakedObjectsFromFile(path);
  if (ROMAreaFilled()) return noErr;
  // The file is mapped, not read: only the parts that its header and sizes say are there are touched.
  unsigned char* data;
  uint64_t size;
  long result = MapObjectFile(path, &data, &size);
  if (result != noErr) return result;
  if (!rawImages || BeginsWith(data, size, kBuiltObjectsMagic)) {
    result = ImportBuiltObjects(data, size);
  } else {
    MergeCompanionFile(path, data, size);
    result = ImportROMObjects(data, size);
  }
  if (ROMAreaFilled()) {
    gImportedFileBytes = size;
    gImportedFileData = data;
    gImportedFileMapped = true;
    return noErr;
  }
  UnmapObjectFile(data, size);
  return result != noErr ? result : kImportErrMalformed;
}

}  // namespace

long ImportBuiltObjects(const void* data, unsigned long size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  BuiltObjectsLayout layout;
  long result = ReadBuiltObjectsLayout(bytes, size, &layout);
  if (result != noErr) return result;
  if (ROMAreaFilled()) return noErr;
  bool owned = OwnsImportMemory();

  // Built blocks: records for the blocks that are there (one when none), filled in file order.
  BuiltBlockRecord* records = nullptr;
  long filled = 0;
  if (layout.hasBlocks) {
    size_t capacity = static_cast<size_t>(std::max<long>(layout.blocksFound, 1));
    records = static_cast<BuiltBlockRecord*>(gImportAlloc(capacity * sizeof(BuiltBlockRecord)));
    if (records == nullptr) return kImportErrNoMemory;
    std::memset(records, 0, capacity * sizeof(BuiltBlockRecord));
    uint64_t position = layout.firstBlock;
    for (; filled < layout.blocksFound; ++filled) {
      uint64_t blockLength = ReadBig32(bytes + position + 4);
      const unsigned char* blockData = bytes + position + 8;
      if (gBaking) {
        auto* copy = static_cast<unsigned char*>(gImportAlloc(blockLength));
        if (copy == nullptr) return kImportErrNoMemory;
        std::memcpy(copy, blockData, blockLength);
        blockData = copy;
      }
      records[filled] = BuiltBlockRecord{ReadBig32(bytes + position), blockLength, blockData};
      position += 8 + RoundUp4(blockLength);
    }
  }

  // Moved pairs: in the file, or copied into the arena while baking.
  const unsigned char* moved = layout.hasMoved ? bytes + layout.movedOffset : nullptr;
  if (moved != nullptr && gBaking) {
    size_t pairBytes = 8 * size_t{layout.movedCount};
    auto* copy = static_cast<unsigned char*>(gImportAlloc(pairBytes));
    if (copy == nullptr) return kImportErrNoMemory;
    std::memcpy(copy, moved, pairBytes);
    moved = copy;
  }

  result = gROMObjectArea.Import(bytes + kBuiltHeaderSize, layout.base, layout.runLength, nullptr, nullptr,
                                 kBuiltRunAlignment);
  if (result != noErr) {
    FreeOwned(records, owned);
    return result;
  }
  Ref* table = TranslateConstants(bytes + kBuiltHeaderSize + layout.runLength, layout.constantCount);
  if (table == nullptr) {
    gROMObjectArea.Dispose();
    FreeOwned(records, owned);
    return kImportErrNoMemory;
  }

  // Only a complete import changes the ROM state.
  gROMTablesOwned = owned;
  gBuiltBlocks = records;
  gBuiltBlockCount = filled;
  gMoved = moved;
  gMovedCount = layout.hasMoved ? static_cast<long>(layout.movedCount) : 0;
  gROMConstantTable = table;
  SetROMConstants(table, layout.constantCount);
  return noErr;
}

long ImportROMObjects(const void* image, unsigned long size) {
  const auto* bytes = static_cast<const unsigned char*>(image);
  uint64_t length = size;
  if (bytes == nullptr) return kImportErrMalformed;
  uint64_t prefix = ROMPrefixSize(bytes, length);
  if (prefix > length) return kImportErrMalformed;
  bytes += prefix;
  length -= prefix;
  if (ROMAreaFilled()) return noErr;
  if (length < kROMImageMinimumSize) return kImportErrMalformed;
  uint64_t constantCount = ReadBig32(bytes + kROMConstantsOffset);
  if ((constantCount + 1) * 4 + kROMConstantsOffset > length) return kImportErrMalformed;

  long result = gROMObjectArea.Import(bytes + kROMRunBase, kROMRunBase, kROMRunLength, nullptr, nullptr,
                                      kROMRunAlignment);
  if (result != noErr) return result;
  Ref* table = TranslateConstants(bytes + kROMConstantsOffset + 4, static_cast<uint32_t>(constantCount));
  if (table == nullptr) {
    gROMObjectArea.Dispose();
    return kImportErrNoMemory;
  }
  gROMTablesOwned = OwnsImportMemory();
  gROMConstantTable = table;
  gROMImageBase = bytes;
  gROMImageSize = length;
  SetROMConstants(table, static_cast<long>(constantCount));
  // The handheld's own table is laid out by the stored hash.
  gROMSymbolTableByStoredHash = true;
  return noErr;
}

long ImportROMObjectsFromFile(const char* path) {
  return ImportFromFile(path, true);
}

long ImportBuiltObjectsFromFile(const char* path) {
  return ImportFromFile(path, false);
}

const void* BuiltObjectsStamp(const void* data, unsigned long size, unsigned long* length) {
  *length = 0;
  BuiltObjectsLayout layout;
  if (ReadBuiltObjectsLayout(static_cast<const unsigned char*>(data), size, &layout) != noErr ||
      !layout.hasStamp) {
    return nullptr;
  }
  *length = layout.stampLength;
  return static_cast<const unsigned char*>(data) + layout.stampOffset;
}

bool ReadBuiltObjectsStamp(int descriptor, uint64_t size, const void* head, unsigned long headLength,
                           void* stamp, unsigned long capacity, unsigned long* length) {
  *length = 0;
  DescriptorBytes source(descriptor, size, static_cast<const unsigned char*>(head), headLength);
  BuiltObjectsLayout layout;
  if (ReadBuiltObjectsLayoutFrom(source, size, &layout) != noErr || !layout.hasStamp ||
      layout.stampLength > capacity)
    return false;
  const unsigned char* bytes = source.At(layout.stampOffset, layout.stampLength);
  if (bytes == nullptr) return false;
  std::memcpy(stamp, bytes, layout.stampLength);
  *length = layout.stampLength;
  return true;
}

bool ROMObjectsImported() {
  return ROMAreaFilled();
}

long ROMObjectCount() {
  return gROMObjectArea.count;
}

void ROMObjectAreaBounds(char** start, char** end) {
  if (start != nullptr) *start = gROMObjectArea.start;
  if (end != nullptr) *end = gROMObjectArea.end;
}

namespace {
// A host range that counts as the ROM's object area besides the imported one: tests stand heap objects
// in for ROM objects with it. Empty unless set.
uintptr_t gExtraROMAreaStart = 0;
uintptr_t gExtraROMAreaEnd = 0;
}  // namespace

bool InROMObjectArea(Ref r) {
  uintptr_t value = static_cast<uintptr_t>(r);
  return gROMObjectArea.ContainsHost(value) || (value >= gExtraROMAreaStart && value < gExtraROMAreaEnd);
}

void SetROMObjectAreaBounds(uintptr_t start, uintptr_t end) {
  gExtraROMAreaStart = start;
  gExtraROMAreaEnd = end;
}

void ROMObjectsMemory(unsigned long* fileBytes, unsigned long* areaBytes, unsigned long* mappedBytes) {
  if (fileBytes != nullptr) *fileBytes = gImportedFileBytes;
  if (areaBytes != nullptr) *areaBytes = gImportedAreaBytes;
  if (mappedBytes != nullptr) *mappedBytes = gMappedBytes;
}

Ref TranslateROMRef(uint32_t ref) {
  if ((ref & kTagMask) != kTagPointer) return static_cast<Ref>(static_cast<int32_t>(ref));
  uint32_t moved = ROMMovedAddress(ref);
  ObjHeader* object = gROMObjectArea.ObjectAt(moved - 1);
  return object != nullptr ? AddressPointerRef(object) : NILREF;
}

uint32_t ROMSourceRef(Ref r) {
  if (!ISPTR(r) || !InROMObjectArea(r)) return 0;
  const ImportedObjectIndexEntry* entry = gROMObjectArea.EntryForHostObject(PointerRefAddress(r));
  if (entry == nullptr) return 0;
  uint32_t ref = entry->address + 1;
  for (long k = 0; k < gMovedCount; ++k) {
    if (ReadBig32(gMoved + 8 * k + 4) == ref) return ReadBig32(gMoved + 8 * k);
  }
  return ref;
}

uint32_t ROMMovedAddress(uint32_t address) {
  long low = 0;
  long high = gMovedCount - 1;
  while (low <= high) {
    long middle = low + (high - low) / 2;
    uint32_t from = ReadBig32(gMoved + 8 * middle);
    if (from == address) return ReadBig32(gMoved + 8 * middle + 4);
    if (from < address) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return address;
}

void* ROMBytesAt(unsigned long address, unsigned long length) {
  if (gROMImageBase != nullptr && length <= gROMImageSize && address <= gROMImageSize - length)
    return const_cast<unsigned char*>(gROMImageBase + address);
  for (long k = 0; k < gBuiltBlockCount; ++k) {
    const BuiltBlockRecord& block = gBuiltBlocks[k];
    if (address >= block.address && length <= block.length &&
        address - block.address <= block.length - length)
      return const_cast<unsigned char*>(block.data + (address - block.address));
  }
  return nullptr;
}

long ROMRegionCount() {
  return gBuiltBlockCount + (gROMImageBase != nullptr ? 1 : 0);
}

void* ROMRegion(long i, unsigned long* address, unsigned long* length) {
  if (gROMImageBase != nullptr) {
    if (i == 0) {
      if (address != nullptr) *address = 0;
      if (length != nullptr) *length = gROMImageSize;
      return const_cast<unsigned char*>(gROMImageBase);
    }
    --i;
  }
  if (i < 0 || i >= gBuiltBlockCount) return nullptr;
  if (address != nullptr) *address = gBuiltBlocks[i].address;
  if (length != nullptr) *length = gBuiltBlocks[i].length;
  return const_cast<unsigned char*>(gBuiltBlocks[i].data);
}

bool ROMAddressOf(const void* p, unsigned long* address, const void** regionBase) {
  uintptr_t where = reinterpret_cast<uintptr_t>(p);
  auto answer = [&](uintptr_t regionStart, unsigned long regionAddress) {
    if (address != nullptr) *address = regionAddress + (where - regionStart);
    if (regionBase != nullptr) *regionBase = reinterpret_cast<const void*>(regionStart);
    return true;
  };
  uintptr_t image = reinterpret_cast<uintptr_t>(gROMImageBase);
  if (gROMImageBase != nullptr && where >= image && where - image < gROMImageSize) return answer(image, 0);
  for (long k = 0; k < gBuiltBlockCount; ++k) {
    uintptr_t data = reinterpret_cast<uintptr_t>(gBuiltBlocks[k].data);
    if (where >= data && where - data < gBuiltBlocks[k].length) return answer(data, gBuiltBlocks[k].address);
  }
  return false;
}

void* ROMImageBase(unsigned long* size) {
  if (size != nullptr) *size = gROMImageSize;
  return const_cast<unsigned char*>(gROMImageBase);
}

Ref TranslateROMConstant(uint32_t value) {
  return gROMObjectArea.TranslateRef(ROMMovedAddress(value));
}

void DisposeROMObjects() {
  ClearROMConstants();
  FreeOwned(gROMConstantTable, gROMTablesOwned);
  FreeOwned(gBuiltBlocks, gROMTablesOwned);
  gROMConstantTable = nullptr;
  gROMTablesOwned = false;
  gROMObjectArea.Dispose();
  gROMObjectArea.ownsMemory = 1;
  gROMObjectArea.base = 0;
  gROMObjectArea.length = 0;
  gROMObjectArea.source = nullptr;
  gROMObjectArea.outside = nullptr;
  gROMObjectArea.refcon = nullptr;
  if (gImportedFileMapped) {
    UnmapObjectFile(static_cast<unsigned char*>(gImportedFileData), gImportedFileBytes);
  } else {
    std::free(gImportedFileData);
  }
  gImportedFileData = nullptr;
  gImportedFileMapped = false;
  gMoved = nullptr;
  gMovedCount = 0;
  gROMImageBase = nullptr;
  gROMImageSize = 0;
  gBuiltBlocks = nullptr;
  gBuiltBlockCount = 0;
  gImportedFileBytes = 0;
  gImportedAreaBytes = 0;
  gMappedBytes = 0;
}
