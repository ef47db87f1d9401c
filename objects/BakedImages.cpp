// Writing baked images and adopting them once mapped. A baked image holds host addresses, so it is only
// used at the address where it was made; before it is adopted every address and object in it is
// checked to lie inside the image, so a damaged or foreign file is refused rather than followed.
//
// Baked image (host byte order and host addresses), a 192-byte header followed by the arena:
//
//   0    8   magic "VeltBake"
//   8    4   version 2 (1: the same without the trailer)
//   12   4   layout code 0x8C081008
//   16   8   base: the address at which the image was made and must be mapped
//   24   8   the image's size in bytes, header included
//   32   4   the stamp's length (at most 60)
//   36   60  the stamp (the built file's build stamp), unused bytes zero
//   96   48  the ROM area: block, start, end, index, count (8 bytes each), base, length (4 bytes each)
//   144  8   the address of magic pointer table 0
//   152  8   table 0's count
//   160  8   the address of the built block records
//   168  8   the built block count
//   176  8   the address of the moved-address pairs
//   184  8   the pair count
//   192      the arena: host objects, object table, constants, built block records and data, moved pairs,
//            the program's record
//   size-32  the trailer (version 2): magic "VeltRcrd", the base again, the record's address (0 for
//            none) and its length (8 bytes each); the record lies in the arena before it
#include "objects/BakedImages.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/BaseErrors.h"
#include "objects/ImportedAreas.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "objects/Symbols.h"

HostReserveAtProc gReserveAt = nullptr;
HostMapFileAtProc gMapFileAt = nullptr;
HostMapDescriptorAtProc gMapDescriptorAt = nullptr;
char* gArena = nullptr;
char* gArenaNext = nullptr;
char* gArenaEnd = nullptr;
int gBaking = 0;
unsigned long gMappedBytes = 0;

namespace {

constexpr char kBakedMagic[] = "VeltBake";
constexpr size_t kBakedMagicLength = 8;
constexpr unsigned long kBakedStampedPrefix = 96;  // what a stamp reader needs
constexpr unsigned long kDefaultBakedBase = 0x20000000000ul;
constexpr char kRecordMagic[] = "VeltRcrd";
constexpr uint32_t kBakedImageVersionWithoutRecord = 1;

struct BakedImageHeader {
  char magic[8];
  uint32_t version;
  uint32_t layoutCode;
  uint64_t base;
  uint64_t size;
  uint32_t stampLength;
  char stamp[kBakedStampLimit];
  uint64_t areaBlock;
  uint64_t areaStart;
  uint64_t areaEnd;
  uint64_t areaIndex;
  uint64_t areaCount;
  uint32_t areaBase;
  uint32_t areaLength;
  uint64_t constants;
  uint64_t constantCount;
  uint64_t builtBlocks;
  uint64_t builtBlockCount;
  uint64_t moved;
  uint64_t movedCount;
};
static_assert(sizeof(BakedImageHeader) == kBakedHeaderSize);
static_assert(offsetof(BakedImageHeader, stampLength) == 32);
static_assert(offsetof(BakedImageHeader, stamp) == 36);
static_assert(offsetof(BakedImageHeader, areaBlock) == 96);
static_assert(offsetof(BakedImageHeader, constants) == 144);
static_assert(offsetof(BakedImageHeader, moved) == 176);

struct BakedRecordTrailer {
  char magic[8];
  uint64_t base;
  uint64_t record;
  uint64_t length;
};
static_assert(sizeof(BakedRecordTrailer) == 32);

bool KnownVersion(uint32_t version) {
  return version == kBakedImageVersion || version == kBakedImageVersionWithoutRecord;
}

BakedRecordMakerProc sRecordMaker = nullptr;

// The record of the image last adopted as the program's own, and the ROM area it came with.
struct SProgramRecord {
  const void* data = nullptr;
  unsigned long length = 0;
  const char* areaStart = nullptr;
};
SProgramRecord sProgramRecord;

uintptr_t RoundUp8(uintptr_t value) {
  return (value + 7) & ~uintptr_t{7};
}

// The part of the image after the header, where every address of a baked image must point.
struct ImageRange {
  uintptr_t low;
  uintptr_t high;

  // True when count records of size bytes from address lie inside, 8-aligned.
  bool Holds(uint64_t address, uint64_t count, uint64_t size) const {
    if (count == 0) return true;
    if (address % 8 != 0 || address < low || address > high) return false;
    return count <= (high - address) / size;
  }
  bool HoldsBytes(uint64_t address, uint64_t length) const {
    return address >= low && address <= high && length <= high - address;
  }
};

bool IsRefToObject(const TImportedObjectArea& area, Ref r) {
  return area.EntryForHostObject(PointerRefAddress(r)) != nullptr;
}

// Checks the ROM area an image describes: the objects tile [start, end) in the order of the object
// table, whose handheld addresses ascend; no object is indirect; symbols hold a name ending inside
// them; and every pointer in a class word, a slot or table 0 is an object of the area.
bool VerifyAdoptedArea(const TImportedObjectArea& area, const ImageRange& range, const Ref* constants,
                       uint64_t constantCount) {
  uintptr_t start = reinterpret_cast<uintptr_t>(area.start);
  uintptr_t end = reinterpret_cast<uintptr_t>(area.end);
  if (start == 0 || start % 8 != 0 || start > end || !range.HoldsBytes(start, end - start)) return false;
  if (area.count < 0 || !range.Holds(reinterpret_cast<uintptr_t>(area.index), area.count, 16)) return false;

  uintptr_t at = start;
  for (long k = 0; k < area.count; ++k) {
    if (end - at < kObjHeaderSize) return false;
    if (reinterpret_cast<uintptr_t>(area.index[k].object) != at) return false;
    if (k > 0 && area.index[k].address <= area.index[k - 1].address) return false;
    auto* object = reinterpret_cast<ObjHeader*>(at);
    uint64_t size = object->Size();
    if (size < kObjHeaderSize || RoundUp8(size) > end - at) return false;
    if (object->IsIndirectBinary()) return false;
    at += RoundUp8(size);
  }
  if (at != end) return false;

  for (long k = 0; k < area.count; ++k) {
    ObjHeader* object = area.index[k].object;
    if (ISPTR(object->objClass) && !IsRefToObject(area, object->objClass)) return false;
    if (object->IsSlotted()) {
      long slots = UnsafeArrayLength(object);
      for (long s = 0; s < slots; ++s) {
        if (ISPTR(object->Slots()[s]) && !IsRefToObject(area, object->Slots()[s])) return false;
      }
    } else if (object->objClass == kSymbolClass) {
      long length = UnsafeBinaryLength(object);
      if (length < kSymbolHashSize + 1) return false;
      if (std::memchr(object->Data() + kSymbolHashSize, 0, static_cast<size_t>(length - kSymbolHashSize)) ==
          nullptr)
        return false;
    }
  }
  for (uint64_t k = 0; k < constantCount; ++k) {
    if (ISPTR(constants[k]) && !IsRefToObject(area, constants[k])) return false;
  }
  return true;
}

}  // namespace

void SetHostMappers(HostReserveAtProc reserveAt, HostMapFileAtProc mapFileAt,
                    HostMapDescriptorAtProc mapDescriptorAt) {
  gReserveAt = reserveAt;
  gMapFileAt = mapFileAt;
  gMapDescriptorAt = mapDescriptorAt;
}

void SetBakedRecordMaker(BakedRecordMakerProc maker) {
  sRecordMaker = maker;
}

const void* ProgramBakedRecord(unsigned long* length) {
  *length = 0;
  // An area disposed of, or replaced by another import, leaves the record behind.
  if (sProgramRecord.data == nullptr || !ROMObjectsImported() || gROMObjectArea.ownsMemory != 0 ||
      gROMObjectArea.start != sProgramRecord.areaStart)
    return nullptr;
  *length = sProgramRecord.length;
  return sProgramRecord.data;
}

unsigned long DefaultBakedObjectsBase() {
  return kDefaultBakedBase;
}

void* ArenaAlloc(unsigned long size) {
  if (gArena == nullptr) return nullptr;
  uintptr_t p = RoundUp8(reinterpret_cast<uintptr_t>(gArenaNext));
  uintptr_t end = reinterpret_cast<uintptr_t>(gArenaEnd);
  if (p > end || size > end - p) return nullptr;
  gArenaNext = reinterpret_cast<char*>(p + size);
  return reinterpret_cast<void*>(p);
}

long BakeBuiltObjectsFile(const char* built, const char* baked, unsigned long base, unsigned long size) {
  if (gReserveAt == nullptr) return kImportErrMalformed;
  // The header describes the ROM area this bake makes; one imported before lives elsewhere.
  if (ROMObjectsImported()) return kImportErrMalformed;
  if (base == 0) base = DefaultBakedObjectsBase();
  unsigned char* data;
  uint64_t length;
  long result = ReadWholeObjectFile(built, &data, &length);
  if (result != noErr) return result;
  if (length < kBakedMagicLength || std::memcmp(data, "VeltObjs", kBakedMagicLength) != 0) {
    std::free(data);
    return kImportErrMalformed;
  }

  char* arena = static_cast<char*>(gReserveAt(base, size));
  if (arena == nullptr) {
    std::free(data);
    return kImportErrNoMemory;
  }
  gArena = arena;
  gArenaEnd = arena + size;
  auto* header = reinterpret_cast<BakedImageHeader*>(RoundUp8(reinterpret_cast<uintptr_t>(arena)));
  if (reinterpret_cast<uintptr_t>(header) + kBakedHeaderSize > reinterpret_cast<uintptr_t>(gArenaEnd)) {
    std::free(data);
    return kImportErrNoMemory;
  }
  std::memset(header, 0, kBakedHeaderSize);
  gArenaNext = reinterpret_cast<char*>(header) + kBakedHeaderSize;

  ImportAllocProc savedAlloc = gImportAlloc;
  int savedBaking = gBaking;
  gImportAlloc = ArenaAlloc;
  gBaking = 1;
  result = ImportBuiltObjects(data, length);
  gBaking = savedBaking;
  gImportAlloc = savedAlloc;

  BakedRecordTrailer* trailer = nullptr;
  if (result == noErr) {
    unsigned long recordLength = 0;
    const void* record = sRecordMaker != nullptr ? sRecordMaker(&recordLength) : nullptr;
    trailer = static_cast<BakedRecordTrailer*>(ArenaAlloc(sizeof(BakedRecordTrailer)));
    if (trailer == nullptr) {
      result = kImportErrNoMemory;
    } else {
      std::memcpy(trailer->magic, kRecordMagic, kBakedMagicLength);
      trailer->base = reinterpret_cast<uintptr_t>(header);
      trailer->record = record != nullptr ? reinterpret_cast<uintptr_t>(record) : 0;
      trailer->length = record != nullptr ? recordLength : 0;
    }
  }
  if (result == noErr) {
    std::memcpy(header->magic, kBakedMagic, kBakedMagicLength);
    header->version = kBakedImageVersion;
    header->layoutCode = kBakedLayoutCode;
    header->base = reinterpret_cast<uintptr_t>(header);
    header->size =
        static_cast<uint64_t>(reinterpret_cast<char*>(trailer + 1) - reinterpret_cast<char*>(header));
    unsigned long stampLength;
    const void* stamp = BuiltObjectsStamp(data, length, &stampLength);
    if (stamp != nullptr && stampLength <= kBakedStampLimit) {
      header->stampLength = static_cast<uint32_t>(stampLength);
      std::memcpy(header->stamp, stamp, stampLength);
    }
    header->areaBlock = reinterpret_cast<uintptr_t>(gROMObjectArea.block);
    header->areaStart = reinterpret_cast<uintptr_t>(gROMObjectArea.start);
    header->areaEnd = reinterpret_cast<uintptr_t>(gROMObjectArea.end);
    header->areaIndex = reinterpret_cast<uintptr_t>(gROMObjectArea.index);
    header->areaCount = static_cast<uint64_t>(gROMObjectArea.count);
    header->areaBase = gROMObjectArea.base;
    header->areaLength = gROMObjectArea.length;
    header->constants = reinterpret_cast<uintptr_t>(gMagicPointerTables[0]);
    header->constantCount = static_cast<uint64_t>(gMagicPointerTableCounts[0]);
    header->builtBlocks = reinterpret_cast<uintptr_t>(gBuiltBlocks);
    header->builtBlockCount = static_cast<uint64_t>(gBuiltBlockCount);
    header->moved = reinterpret_cast<uintptr_t>(gMoved);
    header->movedCount = static_cast<uint64_t>(gMovedCount);

    std::FILE* file = std::fopen(baked, "wb");
    bool written = file != nullptr && std::fwrite(header, 1, header->size, file) == header->size;
    if (file != nullptr && std::fclose(file) != 0) written = false;
    if (!written) result = kImportErrMalformed;
  }
  // Everything the ROM state uses now lives in the arena; the built file's bytes are no longer read.
  gROMObjectArea.source = nullptr;
  std::free(data);
  return result;
}

namespace {

long AdoptImage(const void* image, unsigned long size, bool walk);

// Maps and adopts the image whose first bytes (at least the stamped prefix) are head and whose file
// holds fileSize bytes: mapped through descriptor when it is one (not negative), else from path. A
// foreign or damaged file is said on standard error, naming path, unless quiet.
long MapAndAdoptHead(const char* path, int descriptor, const void* head, unsigned long headLength,
                     unsigned long fileSize, bool walk, bool quiet);

// The same with the head and the size read from the file.
long MapAndAdopt(const char* path, bool walk, bool quiet) {
  if (ROMObjectsImported()) return noErr;
  BakedImageHeader header;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return kImportErrMalformed;
  struct stat info;
  bool read = fstat(fileno(file), &info) == 0 &&
              std::fread(&header, 1, kBakedStampedPrefix, file) == kBakedStampedPrefix;
  std::fclose(file);
  if (!read || info.st_size < 0) return kImportErrMalformed;
  return MapAndAdoptHead(path, -1, &header, kBakedStampedPrefix, static_cast<unsigned long>(info.st_size),
                         walk, quiet);
}

long MapAndAdoptHead(const char* path, int descriptor, const void* head, unsigned long headLength,
                     unsigned long fileSize, bool walk, bool quiet) {
  if (ROMObjectsImported()) return noErr;
  if (head == nullptr || headLength < kBakedStampedPrefix) return kImportErrMalformed;
  BakedImageHeader header;
  std::memcpy(&header, head, kBakedStampedPrefix);
  if (std::memcmp(header.magic, kBakedMagic, kBakedMagicLength) != 0 || !KnownVersion(header.version))
    return kImportErrMalformed;
  if (header.layoutCode != kBakedLayoutCode) {
    if (!quiet)
      std::fprintf(
          stderr,
          "[frames] %s was baked by a host of another layout (%#x, this one %#x): bake it again with "
          "this build\n",
          path, header.layoutCode, kBakedLayoutCode);
    return kImportErrMalformed;
  }
  if (descriptor >= 0 ? gMapDescriptorAt == nullptr : gMapFileAt == nullptr) return kImportErrMalformed;
  // Mapping more than the file holds would fault on the first touch past its end.
  if (header.size < kBakedHeaderSize || header.size > fileSize) return kImportErrMalformed;
  void* mapped = descriptor >= 0 ? gMapDescriptorAt(descriptor, header.base, header.size)
                                 : gMapFileAt(path, header.base, header.size);
  if (mapped == nullptr) {
    if (!quiet)
      std::fprintf(stderr, "[frames] %s could not be mapped at %#llx, where it was baked\n", path,
                   static_cast<unsigned long long>(header.base));
    return kImportErrNoMemory;
  }
  long result = AdoptImage(mapped, header.size, walk);
  if (result != noErr) munmap(mapped, header.size);
  return result;
}

long AdoptImage(const void* image, unsigned long size, bool walk) {
  if (ROMObjectsImported()) return noErr;
  if (image == nullptr || size < kBakedHeaderSize) return kImportErrMalformed;
  BakedImageHeader header;
  std::memcpy(&header, image, kBakedHeaderSize);
  if (std::memcmp(header.magic, kBakedMagic, kBakedMagicLength) != 0 || !KnownVersion(header.version) ||
      header.size > size || header.size < kBakedHeaderSize)
    return kImportErrMalformed;
  if (header.layoutCode != kBakedLayoutCode) {
    std::fprintf(stderr,
                 "[frames] the baked image is another host's layout (%#x, this one %#x): bake it again with "
                 "this build\n",
                 header.layoutCode, kBakedLayoutCode);
    return kImportErrMalformed;
  }
  if (header.base != reinterpret_cast<uintptr_t>(image)) {
    std::fprintf(
        stderr,
        "[frames] the baked image is at %p but was baked for %#llx: bake it again with --bake-base %p\n",
        image, static_cast<unsigned long long>(header.base), image);
    return kImportErrMalformed;
  }

  ImageRange range{reinterpret_cast<uintptr_t>(image) + kBakedHeaderSize,
                   reinterpret_cast<uintptr_t>(image) + header.size};
  // The trailer ends the image, the record lies before it; an image of version 1 has neither.
  BakedRecordTrailer trailer{};
  if (header.version == kBakedImageVersion) {
    if (header.size - kBakedHeaderSize < sizeof trailer) return kImportErrMalformed;
    range.high -= sizeof trailer;
    std::memcpy(&trailer, reinterpret_cast<const char*>(range.high), sizeof trailer);
    if (std::memcmp(trailer.magic, kRecordMagic, kBakedMagicLength) != 0 || trailer.base != header.base ||
        (trailer.record == 0 ? trailer.length != 0
                             : trailer.record % 8 != 0 || !range.HoldsBytes(trailer.record, trailer.length)))
      return kImportErrMalformed;
  }
  if (header.areaCount > static_cast<uint64_t>(LONG_MAX) ||
      !range.Holds(header.constants, header.constantCount, 8) ||
      !range.Holds(header.builtBlocks, header.builtBlockCount, sizeof(BuiltBlockRecord)) ||
      !range.Holds(header.moved, header.movedCount, 8)) {
    return kImportErrMalformed;
  }
  auto* blocks = reinterpret_cast<BuiltBlockRecord*>(header.builtBlocks);
  for (uint64_t k = 0; k < header.builtBlockCount; ++k) {
    if (!range.HoldsBytes(reinterpret_cast<uintptr_t>(blocks[k].data), blocks[k].length))
      return kImportErrMalformed;
  }
  TImportedObjectArea& area = gROMObjectArea;
  area.Dispose();
  area.ownsMemory = 0;
  area.block = reinterpret_cast<void*>(header.areaBlock);
  area.start = reinterpret_cast<char*>(header.areaStart);
  area.end = reinterpret_cast<char*>(header.areaEnd);
  area.index = reinterpret_cast<ImportedObjectIndexEntry*>(header.areaIndex);
  area.count = static_cast<long>(header.areaCount);
  area.base = header.areaBase;
  area.length = header.areaLength;
  area.source = nullptr;
  area.outside = nullptr;
  area.refcon = nullptr;
  auto* constants = reinterpret_cast<Ref*>(header.constants);
  bool areaInside = area.start != nullptr && reinterpret_cast<uintptr_t>(area.start) % 8 == 0 &&
                    area.start <= area.end &&
                    range.HoldsBytes(reinterpret_cast<uintptr_t>(area.start), area.end - area.start) &&
                    area.count >= 0 && range.Holds(reinterpret_cast<uintptr_t>(area.index), area.count, 16);
  if (!areaInside || (walk && !VerifyAdoptedArea(area, range, constants, header.constantCount))) {
    area.Dispose();
    area.ownsMemory = 1;
    return kImportErrMalformed;
  }

  gBuiltBlocks = blocks;
  gBuiltBlockCount = static_cast<long>(header.builtBlockCount);
  gMoved = reinterpret_cast<const unsigned char*>(header.moved);
  gMovedCount = static_cast<long>(header.movedCount);
  gMappedBytes = header.size;
  // Only the image the program adopts as its own hands its record on; one imported the checked way
  // may come from anywhere.
  sProgramRecord = {};
  if (!walk && trailer.record != 0)
    sProgramRecord = {reinterpret_cast<const void*>(trailer.record),
                      static_cast<unsigned long>(trailer.length), area.start};
  SetROMConstants(constants, static_cast<long>(header.constantCount));
  return noErr;
}

}  // namespace

long ImportBakedObjectsFromFile(const char* path) {
  return MapAndAdopt(path, true, false);
}

long AdoptProgramBakedObjects(const char* path) {
  return MapAndAdopt(path, false, true);
}

long AdoptProgramBakedObjectsFrom(int descriptor, const void* head, unsigned long headLength,
                                  unsigned long fileSize) {
  if (descriptor < 0) return kImportErrMalformed;
  return MapAndAdoptHead(nullptr, descriptor, head, headLength, fileSize, false, true);
}

long ImportBakedObjects(const void* image, unsigned long size) {
  return AdoptImage(image, size, true);
}

const void* BakedObjectsStamp(const void* data, unsigned long size, unsigned long* length) {
  *length = 0;
  if (data == nullptr || size < kBakedStampedPrefix) return nullptr;
  const auto* header = static_cast<const BakedImageHeader*>(data);
  if (std::memcmp(header->magic, kBakedMagic, kBakedMagicLength) != 0) return nullptr;
  uint32_t stampLength;
  std::memcpy(&stampLength, static_cast<const char*>(data) + offsetof(BakedImageHeader, stampLength),
              sizeof stampLength);
  if (stampLength > kBakedStampLimit) return nullptr;
  *length = stampLength;
  return static_cast<const char*>(data) + offsetof(BakedImageHeader, stamp);
}
