// Converting runs of the handheld's objects into host objects, translating the refs between them, and
// the list of packages' frames parts with their removal and declawing.
//
// Object run (the handheld's format, all numbers big-endian). Objects follow one another from the
// run's first byte, each starting on a multiple of the run's alignment counted from the run's start:
//
//   offset 0   3 bytes        size in bytes, header included (at least 12)
//   offset 3   1 byte         flags: 0x01 slotted, 0x02 frame (indirect when not slotted), 0x40 read-only
//   offset 4   4 bytes        collector's word (ignored)
//   offset 8   4 bytes        class word: a 32-bit ref (a frame's map)
//   offset 12  size - 12      slots (32-bit refs) or binary data
//
// A 32-bit pointer ref is the handheld address of an object's first byte plus 1; other refs carry the
// tags of a host `Ref` and are sign-extended. A symbol is a binary of class 0x55552 whose data is a
// 4-byte hash and a name ending with a 0 byte.
//
// Host copy: word 0 (host size << 8) | flags, word 1 zero, word 2 the class; a slotted object's refs
// become 64-bit (host size 2 × size), a binary keeps its bytes (host size size + 12). Host objects are
// 8-aligned and packed in source order, so the object table is sorted by both kinds of address.
#include "objects/ImportedAreas.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/BaseErrors.h"
#include "base/BigEndian.h"
#include "base/Exceptions.h"
#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "objects/HostByteOrder.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectHeap.h"
#include "objects/Symbols.h"

ImportAllocProc gImportAlloc = std::malloc;
unsigned long gImportedAreaBytes = 0;
TFramesPart* gFramesParts = nullptr;

namespace {

constexpr uint64_t kSourceHeaderSize = 12;
constexpr uint64_t kSourceSymbolNameOffset = kSourceHeaderSize + kSymbolHashSize;
constexpr uint32_t kSourceSymbolClass = static_cast<uint32_t>(kSymbolClass);
// The flags an imported object keeps: its kind and whether it may be changed. The collector's flags
// (free, marked, locked, forwarding) mean nothing outside the heap and are never taken from a file.
constexpr uint64_t kImportedFlagsMask = kObjSlotted | kObjFrame | kObjReadOnly | kObjDirty;

inline uint32_t ReadBig24(const unsigned char* p) {
  return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[2]};
}
inline Ref SignExtend(uint32_t ref) {
  return static_cast<Ref>(static_cast<int32_t>(ref));
}
inline bool IsSourcePointer(uint32_t ref) {
  return (ref & kTagMask) == kTagPointer;
}
inline uint64_t RoundUp(uint64_t value, uint64_t unit) {
  return (value + unit - 1) / unit * unit;
}
inline uint64_t HostSizeOf(uint64_t size, bool slotted) {
  return slotted ? 2 * size : size + kSourceHeaderSize;
}

// The name of a symbol at the start of the run's object at offset; the walk has checked that it ends
// with a 0 byte inside the object.
const char* SourceSymbolName(const unsigned char* source, uint64_t offset) {
  return reinterpret_cast<const char*>(source + offset + kSourceSymbolNameOffset);
}

void Unlink(TFramesPart* part) {
  for (TFramesPart** link = &gFramesParts; *link != nullptr; link = &(*link)->next) {
    if (*link == part) {
      *link = part->next;
      part->next = nullptr;
      return;
    }
  }
}

// A large area's objects are written page after page at every start. Where the host backs memory with
// huge pages on request, the block is placed and sized on their boundaries and asks for them, so that
// writing it costs a few page faults instead of one per small page. The block is freed with `std::free`
// like any other.
void* AllocateObjectBlock(size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr size_t kHugePage = size_t{2} << 20;
  if (bytes >= kHugePage / 2) {
    size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (void* block = std::aligned_alloc(kHugePage, rounded)) {
      madvise(block, rounded, MADV_HUGEPAGE);
      return block;
    }
  }
#endif
  return std::malloc(bytes);
}

bool Listed(TFramesPart* part) {
  for (TFramesPart* p = gFramesParts; p != nullptr; p = p->next) {
    if (p == part) return true;
  }
  return false;
}

void DeclawPartNow(TFramesPart* part) {
  if (gHeap == nullptr || part->start == nullptr) return;
  RegisterRangeForDeclawing(reinterpret_cast<uintptr_t>(part->start), reinterpret_cast<uintptr_t>(part->end));
  DeclawRefsInRegisteredRanges();
}

TFramesPart* LivePartHolding(Ref r) {
  for (TFramesPart* p = gFramesParts; p != nullptr; p = p->next) {
    if (!p->doomed && p->ContainsHost(static_cast<uintptr_t>(r))) return p;
  }
  return nullptr;
}

}  // namespace

bool OwnsImportMemory() {
  return gImportAlloc == static_cast<ImportAllocProc>(std::malloc);
}

TImportedObjectArea::~TImportedObjectArea() {
  Dispose();
}

void TImportedObjectArea::Dispose() {
  if (ownsMemory) {
    std::free(block);
    std::free(index);
  }
  block = nullptr;
  start = nullptr;
  end = nullptr;
  index = nullptr;
  count = 0;
}

long TImportedObjectArea::Import(const unsigned char* runSource, uint32_t runBase, uint32_t runLength,
                                 OutsideRefProc outsideProc, void* outsideRefcon, long align) {
  Dispose();
  base = runBase;
  length = runLength;
  source = runSource;
  outside = outsideProc;
  refcon = outsideRefcon;
  uint64_t unit = align > 0 ? static_cast<uint64_t>(align) : 1;
  // The objects' handheld addresses must not wrap past 2^32, or the table would not ascend.
  if (uint64_t{runBase} + runLength > uint64_t{UINT32_MAX} + 1) return kImportErrMalformed;

  // Check and measure. Every read below stays inside [0, length).
  uint64_t total = 0;
  uint64_t objects = 0;
  uint64_t offset = 0;
  while (offset < runLength) {
    if (runLength - offset < kSourceHeaderSize) return kImportErrMalformed;
    const unsigned char* object = runSource + offset;
    uint64_t size = ReadBig24(object);
    uint64_t flags = object[3];
    if (size < kSourceHeaderSize || size > runLength - offset) return kImportErrMalformed;
    bool slotted = (flags & kObjSlotted) != 0;
    if (!slotted && (flags & kObjFrame) != 0) return kImportErrMalformed;  // an indirect binary
    // Slots are whole 32-bit refs.
    if (slotted && (size - kSourceHeaderSize) % 4 != 0) return kImportErrMalformed;
    // A symbol holds its hash and a name that ends inside it; host code reads names up to their 0.
    if (!slotted && ReadBig32(object + 8) == kSourceSymbolClass) {
      if (size < kSourceSymbolNameOffset + 1) return kImportErrMalformed;
      if (std::memchr(object + kSourceSymbolNameOffset, 0, size - kSourceSymbolNameOffset) == nullptr)
        return kImportErrMalformed;
    }
    total += RoundUp(HostSizeOf(size, slotted), 8);
    ++objects;
    offset = RoundUp(offset + size, unit);
  }
  if (offset != runLength) return kImportErrMalformed;

  // Allocate.
  ownsMemory = OwnsImportMemory() ? 1 : 0;
  size_t objectBytes = static_cast<size_t>(total + 8);
  size_t indexBytes = static_cast<size_t>(std::max<uint64_t>(objects, 1) * sizeof(ImportedObjectIndexEntry));
  block = ownsMemory ? AllocateObjectBlock(objectBytes) : gImportAlloc(objectBytes);
  index = static_cast<ImportedObjectIndexEntry*>(block != nullptr ? gImportAlloc(indexBytes) : nullptr);
  if (block == nullptr || index == nullptr) {
    Dispose();
    return kImportErrNoMemory;
  }
  if (ownsMemory) gImportedAreaBytes += objectBytes + indexBytes;
  start = reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(block), 8));
  count = static_cast<long>(objects);

  // Copy, with refs sign-extended for now.
  char* host = start;
  offset = 0;
  for (long k = 0; k < count; ++k) {
    const unsigned char* object = runSource + offset;
    uint64_t size = ReadBig24(object);
    uint64_t flags = object[3];
    bool slotted = (flags & kObjSlotted) != 0;
    uint64_t hostSize = HostSizeOf(size, slotted);
    auto* header = reinterpret_cast<ObjHeader*>(host);
    header->sizeAndFlags = (hostSize << 8) | (flags & kImportedFlagsMask);
    header->gc = 0;
    header->objClass = SignExtend(ReadBig32(object + 8));
    if (slotted) {
      uint64_t slots = (size - kSourceHeaderSize) / 4;
      for (uint64_t s = 0; s < slots; ++s)
        header->Slots()[s] = SignExtend(ReadBig32(object + kSourceHeaderSize + 4 * s));
    } else {
      // Every word of the header and of a slotted object is written; of a binary, only the bytes past
      // its data to the next 8-byte boundary are cleared, not the whole object before the copy.
      std::memcpy(header->Data(), object + kSourceHeaderSize, size - kSourceHeaderSize);
      std::memset(header->Data() + (size - kSourceHeaderSize), 0, RoundUp(hostSize, 8) - hostSize);
    }
    index[k] = ImportedObjectIndexEntry{static_cast<uint32_t>(runBase + offset), 0, header};
    host += RoundUp(hostSize, 8);
    offset = RoundUp(offset + size, unit);
  }
  end = host;

  // Translate refs and bring binaries to host byte order. Deciding a class by name may intern it when
  // an inheritance frame exists; running out of object memory then fails the import.
  long result = noErr;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    offset = 0;
    for (long k = 0; k < count; ++k) {
      const unsigned char* object = runSource + offset;
      uint64_t size = ReadBig24(object);
      ObjHeader* header = index[k].object;
      uint32_t sourceClass = ReadBig32(object + 8);
      header->objClass = TranslateRef(sourceClass);
      if (header->IsSlotted()) {
        uint64_t slots = (size - kSourceHeaderSize) / 4;
        for (uint64_t s = 0; s < slots; ++s)
          header->Slots()[s] = TranslateRef(ReadBig32(object + kSourceHeaderSize + 4 * s));
      } else {
        unsigned char* data = reinterpret_cast<unsigned char*>(header->Data());
        long dataLength = static_cast<long>(size - kSourceHeaderSize);
        if (sourceClass == kSourceSymbolClass) {
          uint32_t hash = ReadBig32(data);
          std::memcpy(data, &hash, sizeof hash);
        } else {
          const char* name = nullptr;
          if (IsSourcePointer(sourceClass)) {
            // Only a symbol that begins an object of this run is read for its name.
            uint32_t address = sourceClass - 1;
            uint64_t classOffset = uint64_t{address} - runBase;
            if (address >= runBase && classOffset + 16 <= runLength && ObjectAt(address) != nullptr &&
                ReadBig32(runSource + classOffset + 8) == kSourceSymbolClass) {
              name = SourceSymbolName(runSource, classOffset);
            }
          }
          if (name == nullptr && outside != nullptr) name = ClassSymbolName(header->objClass);
          EHostOrder kind = HostOrderOfClassName(name);
          if (kind == kHostOrderReal) {
            if (dataLength == 8) SwapHostOrder(kind, data, dataLength);
          } else if (kind != kHostOrderNone) {
            SwapHostOrder(kind, data, dataLength);
          }
        }
      }
      offset = RoundUp(offset + size, unit);
    }
  });
  // Slot access reads a frame's map as an array of tags: a frame whose map is not an array would make
  // host code read a binary's bytes as refs.
  if (caught == nullptr) {
    for (long k = 0; k < count; ++k) {
      ObjHeader* header = index[k].object;
      if (!header->IsFrame()) continue;
      Ref map = header->objClass;
      if (!ISPTR(map) || !reinterpret_cast<ObjHeader*>(map - 1)->IsArray()) {
        Dispose();
        return kImportErrMalformed;
      }
    }
  }
  if (caught != nullptr) {
    bool outOfMemory = Subexception(caught->name, exOutOfMemory) != 0;
    Dispose();
    if (!outOfMemory) handler.PassOn();
    result = kImportErrNoMemory;
  }
  return result;
}

ObjHeader* TImportedObjectArea::ObjectAt(uint32_t address) const {
  const ImportedObjectIndexEntry* first = index;
  const ImportedObjectIndexEntry* last = index + count;
  const ImportedObjectIndexEntry* found = std::lower_bound(
      first, last, address, [](const ImportedObjectIndexEntry& e, uint32_t a) { return e.address < a; });
  if (found == last || found->address != address) return nullptr;
  return found->object;
}

const ImportedObjectIndexEntry* TImportedObjectArea::EntryForHostObject(const void* object) const {
  const ImportedObjectIndexEntry* first = index;
  const ImportedObjectIndexEntry* last = index + count;
  const ImportedObjectIndexEntry* found =
      std::lower_bound(first, last, object, [](const ImportedObjectIndexEntry& e, const void* o) {
        return reinterpret_cast<uintptr_t>(e.object) < reinterpret_cast<uintptr_t>(o);
      });
  if (found == last || found->object != object) return nullptr;
  return found;
}

Ref TImportedObjectArea::TranslateRef(uint32_t ref) const {
  if (!IsSourcePointer(ref)) return SignExtend(ref);
  if (ObjHeader* object = ObjectAt(ref - 1)) return AddressPointerRef(object);
  if (outside != nullptr) {
    Ref answer = outside(ref, refcon);
    if (answer != NILREF) return answer;
  }
  // A handheld address is never a host address: a pointer to nothing of the area becomes the
  // declawed ref, whose use throws instead of reaching stray memory.
  return kDeclawedRef;
}

TFramesPart* ImportFramesPart(const void* source, unsigned long length, uint32_t base, long align) {
  if (length > UINT32_MAX) return nullptr;
  auto* part = new (std::nothrow) TFramesPart;
  if (part == nullptr) return nullptr;
  if (part->Import(static_cast<const unsigned char*>(source), base, static_cast<uint32_t>(length),
                   OutsidePartRef, nullptr, align) != noErr) {
    delete part;
    return nullptr;
  }
  part->next = gFramesParts;
  gFramesParts = part;
  return part;
}

Ref OutsidePartRef(uint32_t ref, void* refcon) {
  Ref translated = ROMObjectsImported() ? TranslateROMRef(ref) : NILREF;
  if (!IsSourcePointer(ref) || translated != NILREF) return translated;
  // An address in the ROM's raw image or built blocks but of no object, like any other address
  // outside every region, is no object that host code could reach.
  return kDeclawedRef;
}

void RemoveFramesPart(TFramesPart* part) {
  if (part == nullptr || !Listed(part)) return;
  Unlink(part);
  DeclawPartNow(part);
  FindOffsetCacheClear();
  delete part;
}

void SetFramesPartProvisional(TFramesPart* part, bool provisional) {
  part->provisional = provisional ? 1 : 0;
}

void RemoveProvisionalFramesParts(const void* low, const void* high) {
  uintptr_t from = reinterpret_cast<uintptr_t>(low);
  uintptr_t to = reinterpret_cast<uintptr_t>(high);
  TFramesPart* part = gFramesParts;
  while (part != nullptr) {
    TFramesPart* next = part->next;
    uintptr_t source = reinterpret_cast<uintptr_t>(part->source);
    if (part->provisional && !part->doomed && source >= from && source < to) {
      if (gHeap == nullptr || !gHeap->Collecting()) {
        Unlink(part);
        DeclawPartNow(part);
        FindOffsetCacheClear();
        delete part;
      } else {
        // Inside a collection: the collection's own declawing step declaws the range and the
        // post-collection procedure destroys the part. Registering again first keeps one entry.
        GCUnregister(&gFramesParts);
        GCRegister(&gFramesParts, FreeDoomedFramesParts);
        part->doomed = 1;
        RegisterRangeForDeclawing(reinterpret_cast<uintptr_t>(part->start),
                                  reinterpret_cast<uintptr_t>(part->end));
      }
    }
    part = next;
  }
}

void FreeDoomedFramesParts(void* client) {
  TFramesPart* part = gFramesParts;
  while (part != nullptr) {
    TFramesPart* next = part->next;
    if (part->doomed) {
      Unlink(part);
      FindOffsetCacheClear();
      delete part;
    }
    part = next;
  }
}

const void* FramesPartSource(Ref r) {
  TFramesPart* part = LivePartHolding(r);
  return part != nullptr ? part->source : nullptr;
}

const void* FramesPartObjectSource(Ref r, uint32_t* address) {
  TFramesPart* part = LivePartHolding(r);
  if (part == nullptr || !ISPTR(r)) return nullptr;
  const ImportedObjectIndexEntry* entry = part->EntryForHostObject(PointerRefAddress(r));
  if (entry == nullptr) return nullptr;
  if (address != nullptr) *address = entry->address;
  return part->source + (entry->address - part->base);
}

bool InFramesPartArea(Ref r) {
  for (TFramesPart* p = gFramesParts; p != nullptr; p = p->next) {
    if (p->ContainsHost(static_cast<uintptr_t>(r))) return true;
  }
  return false;
}

TFramesPart* FindFramesPart(const void* source) {
  for (TFramesPart* p = gFramesParts; p != nullptr; p = p->next) {
    if (p->source == source) return p;
  }
  return nullptr;
}

Ref FramePartToplevelFrame(void* start) {
  if (start == nullptr) return NILREF;
  auto* first = static_cast<ObjHeader*>(start);
  if (!first->IsSlotted() || UnsafeArrayLength(first) < 1) return NILREF;
  return first->Slots()[0];
}
