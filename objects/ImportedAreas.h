// Imported object areas: a run of the handheld's objects (big-endian, 32-bit refs, 12-byte headers)
// converted into host objects outside the object heap, with a table from each object's handheld
// address to its host copy. The ROM's objects form one area; each frames part of a package another.
// Objects in areas never move and are never collected; a handheld address that names no object of an
// area never becomes a host pointer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objects/Ref.h"

// The allocator for imported data: `std::malloc`, or the baking arena's `ArenaAlloc` while a baked
// image is made. Areas whose memory came from `std::malloc` own it and free it.
using ImportAllocProc = void* (*)(size_t size);
extern ImportAllocProc gImportAlloc;
// Whether imported data now comes from `std::malloc` (and the area made of it owns its memory).
bool OwnsImportMemory();
// Bytes of host objects and object tables that areas own (statistics).
extern unsigned long gImportedAreaBytes;

// Translates a pointer that addresses no object of the run; NIL means "no answer".
using OutsideRefProc = Ref (*)(uint32_t ref, void* refcon);

// One record of an area's object table, in ascending handheld address order.
struct ImportedObjectIndexEntry {
  uint32_t address;  // the object's handheld address
  uint32_t unused;
  ObjHeader* object;  // its host copy
};
static_assert(sizeof(ImportedObjectIndexEntry) == 16);

class TImportedObjectArea {
 public:
  TImportedObjectArea() = default;
  ~TImportedObjectArea();
  TImportedObjectArea(const TImportedObjectArea&) = delete;
  TImportedObjectArea& operator=(const TImportedObjectArea&) = delete;

  // Frees what the area owns and empties it.
  void Dispose();
  // Converts the run: 0, or -10006 for a malformed run, -10007 when memory runs out (the area is then
  // empty). align is the objects' alignment from the run's start (4, or 8 for some packages).
  long Import(const unsigned char* source, uint32_t base, uint32_t length, OutsideRefProc outside,
              void* refcon, long align);

  // The host object whose handheld address is address; null when none.
  ObjHeader* ObjectAt(uint32_t address) const;
  // The host `Ref` for a handheld one: non-pointers sign-extended, pointers to objects of the area
  // their host objects, other pointers the outside-ref callback's answer, else the declawed ref.
  Ref TranslateRef(uint32_t ref) const;
  // The index entry of the host object at address (exactly its start); null when none.
  const ImportedObjectIndexEntry* EntryForHostObject(const void* object) const;
  bool ContainsHost(uintptr_t value) const {
    return value >= reinterpret_cast<uintptr_t>(start) && value < reinterpret_cast<uintptr_t>(end);
  }

  void* block = nullptr;  // the allocation holding the host objects
  char* start = nullptr;  // the first host object (block rounded up to 8)
  char* end = nullptr;    // after the last host object
  ImportedObjectIndexEntry* index = nullptr;
  long count = 0;
  uint32_t base = 0;    // the run's handheld address
  uint32_t length = 0;  // the run's length in bytes
  const unsigned char* source = nullptr;
  OutsideRefProc outside = nullptr;
  void* refcon = nullptr;
  unsigned char ownsMemory = 1;
};

// A package's frames part: an area in the list `gFramesParts` (newest first).
struct TFramesPart : TImportedObjectArea {
  TFramesPart* next = nullptr;
  unsigned char provisional = 0;  // the package's install is not yet confirmed
  unsigned char doomed = 0;       // removed during a collection; destroyed when it ends
};
extern TFramesPart* gFramesParts;

// Imports a frames part and puts it at the head of the list; null when the run is not one.
TFramesPart* ImportFramesPart(const void* source, unsigned long length, uint32_t base, long align);
// The outside-ref callback of frames parts: the ROM's objects, else the declawed ref.
Ref OutsidePartRef(uint32_t ref, void* refcon);
// Unlinks and destroys the part (nothing when it is not listed), declawing every ref into it.
void RemoveFramesPart(TFramesPart* part);
void SetFramesPartProvisional(TFramesPart* part, bool provisional);
// Removes the provisional parts whose source lies in [low, high); during a collection they are doomed
// and destroyed when it ends.
void RemoveProvisionalFramesParts(const void* low, const void* high);
// The post-collection procedure that destroys doomed parts.
void FreeDoomedFramesParts(void* client);

// Queries over the parts that are not doomed (`InFramesPartArea` counts doomed ones too).
const void* FramesPartSource(Ref r);
const void* FramesPartObjectSource(Ref r, uint32_t* address);
bool InFramesPartArea(Ref r);
TFramesPart* FindFramesPart(const void* source);
// Slot 0 of the first object of the area starting at start: the part's top-level object.
Ref FramePartToplevelFrame(void* start);
