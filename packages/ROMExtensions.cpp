// The ROM extensions' headers, found once for a setting of the ROM's regions and kept in a small
// cache, and their configuration entries.
#include "packages/ROMExtensions.h"

#include <cstdint>
#include <cstring>

#include "base/BigEndian.h"
#include "interpreter/NativeBinding.h"
#include "objects/ObjectFiles.h"
#include "objects/ROMExtensionHeaders.h"

namespace {

constexpr unsigned long kRExEntryCountOffset = 36;
constexpr unsigned long kRExEntriesOffset = 40;
constexpr unsigned long kRExEntrySize = 12;
constexpr long kRExCacheSize = 8;

struct RExCacheRecord {
  unsigned long number = 0;
  const unsigned char* header = nullptr;  // null: known to be absent
  unsigned long romAddress = 0;
  unsigned long bytesToEnd = 0;
};

// The cache holds for the ROM regions it was built over: region 0's address and length and the number
// of regions.
struct RExCache {
  RExCacheRecord records[kRExCacheSize];
  long count = 0;
  const void* region0 = nullptr;
  unsigned long region0Address = 0;
  unsigned long region0Length = 0;
  long regionCount = -1;
};

RExCache gRExCache;

void CheckRExCache() {
  unsigned long address = 0;
  unsigned long length = 0;
  long regions = ROMRegionCount();
  const void* region0 = regions > 0 ? ROMRegion(0, &address, &length) : nullptr;
  // The region's host address too: a ROM loaded again at other addresses must not keep old records.
  if (regions != gRExCache.regionCount || address != gRExCache.region0Address ||
      length != gRExCache.region0Length || region0 != gRExCache.region0) {
    gRExCache.count = 0;
    gRExCache.region0 = region0;
    gRExCache.regionCount = regions;
    gRExCache.region0Address = address;
    gRExCache.region0Length = length;
  }
}

const RExCacheRecord* FindRExRecord(unsigned long number) {
  CheckRExCache();
  for (long k = 0; k < gRExCache.count; ++k) {
    if (gRExCache.records[k].number == number) return &gRExCache.records[k];
  }
  return nullptr;
}

// The first header of each extension number below kRExCount: where the program's own baked image
// records them, else found by looking through the ROM's regions.
void FindRExHeaders(RExCacheRecord (&records)[kRExCount]) {
  RExHeaderPlace places[kRExCount];
  if (!RecordedRExHeaders(places)) ScanForRExHeaders(places);
  for (unsigned long n = 0; n < kRExCount; ++n) {
    records[n] = RExCacheRecord{n, nullptr, 0, 0};
    unsigned long address = 0;
    unsigned long length = 0;
    auto* region = places[n].region < 0
                       ? nullptr
                       : static_cast<const unsigned char*>(ROMRegion(places[n].region, &address, &length));
    if (region == nullptr || places[n].offset > length || length - places[n].offset < kRExHeaderScanBytes)
      continue;
    records[n].header = region + places[n].offset;
    records[n].romAddress = address + places[n].offset;
    records[n].bytesToEnd = length - places[n].offset;
  }
}

// Callers ask only for numbers below kRExCount; the first question fills the cache for all of them.
const RExCacheRecord* RExRecord(unsigned long number) {
  if (const RExCacheRecord* cached = FindRExRecord(number)) return cached;
  static RExCacheRecord records[kRExCount];
  FindRExHeaders(records);
  static_assert(static_cast<long>(kRExCount) <= kRExCacheSize);
  gRExCache.count = 0;
  for (const RExCacheRecord& record : records)
    gRExCache.records[gRExCache.count++] = record;
  return &gRExCache.records[number];
}

}  // namespace

void FlushRExCache() {
  gRExCache.count = 0;
  gRExCache.regionCount = -1;
}

const unsigned char* RExHeader(unsigned long number, unsigned long* bytesToEnd) {
  if (bytesToEnd != nullptr) *bytesToEnd = 0;
  if (number >= kRExCount) return nullptr;
  const RExCacheRecord* record = RExRecord(number);
  if (record->header != nullptr && bytesToEnd != nullptr) *bytesToEnd = record->bytesToEnd;
  return record->header;
}

unsigned long RExAddress(unsigned long number) {
  if (number >= kRExCount) return 0;
  const RExCacheRecord* record = RExRecord(number);
  return record->header != nullptr ? record->romAddress : 0;
}

void* PrimNextRExConfigEntry(unsigned long number, unsigned long tag, unsigned long* length,
                             unsigned long* iterator) {
  if (length != nullptr) *length = 0;
  unsigned long bytes = 0;
  const unsigned char* header = RExHeader(number, &bytes);
  if (header == nullptr || iterator == nullptr) return nullptr;
  unsigned long count = ReadBig32(header + kRExEntryCountOffset);
  for (unsigned long index = *iterator; index < count; ++index) {
    unsigned long entryEnd = kRExEntriesOffset + (index + 1) * kRExEntrySize;
    if (entryEnd > bytes || entryEnd < kRExEntriesOffset) break;
    const unsigned char* entry = header + kRExEntriesOffset + index * kRExEntrySize;
    unsigned long offset = ReadBig32(entry + 4);
    unsigned long size = ReadBig32(entry + 8);
    if (ReadBig32(entry) != tag || offset == kRExEmptyEntry) continue;
    // Data that does not lie inside the header's region is no entry.
    if (offset > bytes || size > bytes - offset) continue;
    *iterator = index + 1;
    if (length != nullptr) *length = size;
    return const_cast<unsigned char*>(header + offset);
  }
  return nullptr;
}

void* PrimRExConfigEntry(unsigned long number, unsigned long tag, unsigned long* length) {
  unsigned long iterator = 0;
  return PrimNextRExConfigEntry(number, tag, length, &iterator);
}

void* GetRExConfigEntry(unsigned long number, unsigned long tag, unsigned long* length) {
  return PrimRExConfigEntry(number, tag, length);
}

void* PrimLastRExConfigEntry(unsigned long tag, unsigned long* length) {
  for (unsigned long number = kRExCount; number-- > 0;) {
    if (void* entry = PrimRExConfigEntry(number, tag, length)) return entry;
  }
  if (length != nullptr) *length = 0;
  return nullptr;
}

void* GetLastRExConfigEntry(unsigned long tag, unsigned long* length) {
  return PrimLastRExConfigEntry(tag, length);
}

void* GetPackageList(unsigned long number, unsigned long* length) {
  return GetRExConfigEntry(number, kRExPackageListTag, length);
}
