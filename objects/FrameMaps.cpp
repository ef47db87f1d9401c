// Finding, reading, setting and adding frame slots through their maps. Shared and read-only maps are
// never changed: a frame that grows past one gets an extension map whose supermap it is.
#include "objects/FrameMaps.h"

#include <cstring>

#include "base/Exceptions.h"
#include "objects/InterpreterHooks.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectHeap.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"

namespace {

struct FindOffsetCacheEntry {
  Ref map;
  Ref tag;
  long offset;
  uint32_t generation;
};

constexpr long kFindOffsetCacheSize = 1024;
constexpr long kMaxMapsHeld = 16;

FindOffsetCacheEntry gFindOffsetCache[kFindOffsetCacheSize];
uint32_t gFindOffsetGeneration = 1;
FindOffsetCacheEntry* gFindOffsetLastHit = &gFindOffsetCache[0];

long CacheIndex(Ref map, uint32_t tagHash) {
  uint32_t mixed = tagHash ^ static_cast<uint32_t>(static_cast<uint64_t>(map) >> 4);
  return static_cast<long>((mixed * 0x9E3779B1u) >> 22);
}

long MapFlags(ObjHeader* map) {
  return ISINT(map->objClass) ? static_cast<long>(RINT(map->objClass)) : 0;
}

long OwnTagCount(ObjHeader* map) {
  return UnsafeArrayLength(map) - 1;
}

bool IsSymbolRef(Ref r) {
  return ISPTR(r) && !ObjectPtr(r)->IsSlotted() && ObjectPtr(r)->objClass == kSymbolClass;
}

bool NameIs(Ref symbol, const char* name) {
  return symcmp(SymbolName(symbol), name) == 0;
}

// Searches the chain root first. `maps` holds at most 16 maps; the part of a longer chain beyond them
// is searched first by a recursive call whose answer starts the running offset.
long SearchChain(Ref map, Ref tag, uint32_t tagHash, Ref* holder) {
  Ref maps[kMaxMapsHeld];
  long held = 0;
  Ref next = map;
  while (NOTNIL(next) && held < kMaxMapsHeld) {
    maps[held++] = next;
    next = ObjectPtr(next)->Slots()[0];
  }
  long offset = 0;
  if (NOTNIL(next)) {
    offset = SearchChain(next, tag, tagHash, holder);
    if (NOTNIL(*holder)) return offset;
  }
  for (long k = held - 1; k >= 0; --k) {
    ObjHeader* object = ObjectPtr(maps[k]);
    long count = OwnTagCount(object);
    if (count <= 0) continue;
    Ref* tags = object->Slots() + 1;
    long found = -1;
    if (MapFlags(object) & kMapSorted) {
      long low = 0;
      long high = count - 1;
      while (low <= high) {
        long middle = (low + high) / 2;
        int order = SymbolCompare(tag, tags[middle]);
        if (order == 0) {
          found = middle;
          break;
        }
        if (order < 0) {
          high = middle - 1;
        } else {
          low = middle + 1;
        }
      }
    } else {
      for (long i = 0; i < count; ++i) {
        if (tags[i] == tag || (ISREALPTR(tags[i]) && UnsafeSymbolEqual(tags[i], tag, tagHash))) {
          found = i;
          break;
        }
      }
    }
    if (found >= 0) {
      *holder = maps[k];
      return offset + found;
    }
    offset += count;
  }
  *holder = NILREF;
  return offset;
}

ObjHeader* CheckedFrame(Ref frame) {
  if (!ISREALPTR(frame)) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, frame);
  ObjHeader* object = ObjectPtr(frame);
  if (!object->IsFrame()) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, frame);
  return object;
}

}  // namespace

long ComputeMapSize(const RefVar& map) {
  long count = 0;
  for (Ref m = map.Get(); NOTNIL(m);) {
    ObjHeader* object = ObjectPtr(m);
    count += OwnTagCount(object);
    m = object->Slots()[0];
  }
  return count;
}

void FindOffsetCacheClear() {
  if (++gFindOffsetGeneration == 0) {
    std::memset(gFindOffsetCache, 0, sizeof gFindOffsetCache);
    gFindOffsetGeneration = 1;
  }
}

long FindOffset1(Ref map, Ref tag, Ref* holder) {
  return SearchChain(map, tag, SymbolHash(tag), holder);
}

long FindOffset(Ref map, Ref tag) {
  if (!IsSymbolRef(tag)) ThrowBadTypeWithFrameData(kFramesErrNotASymbol, tag);
  FindOffsetCacheEntry* entry = gFindOffsetLastHit;
  if (entry->map == map && entry->tag == tag && entry->generation == gFindOffsetGeneration)
    return entry->offset;
  uint32_t hash = SymbolHash(tag);
  entry = &gFindOffsetCache[CacheIndex(map, hash)];
  if (entry->map == map && entry->tag == tag && entry->generation == gFindOffsetGeneration) {
    gFindOffsetLastHit = entry;
    return entry->offset;
  }
  Ref holder;
  long offset = SearchChain(map, tag, hash, &holder);
  if (ISNIL(holder)) offset = -1;
  *entry = {map, tag, offset, gFindOffsetGeneration};
  gFindOffsetLastHit = entry;
  return offset;
}

Ref GetFrameSlotRef(Ref frame, Ref tag) {
  if (IsFaultBlock(frame)) {
    // Reading the entry in may move heap objects; the tag is kept in place meanwhile.
    bool lock = gHeap->ContainsRef(tag);
    if (lock) LockRef(tag);
    TExceptionHandler handler;
    if (handler.Run([&] { frame = FollowFaultBlock(frame); })) {
      if (lock) UnlockRef(tag);
      handler.PassOn();
    }
    if (lock) UnlockRef(tag);
  }
  ObjHeader* object = CheckedFrame(frame);
  long offset = FindOffset(object->objClass, tag);
  return offset < 0 ? NILREF : ObjectPtr(frame)->Slots()[offset];
}

int FrameHasSlotRef(Ref frame, Ref tag) {
  if (IsFaultBlock(frame)) {
    bool lock = gHeap->ContainsRef(tag);
    if (lock) LockRef(tag);
    TExceptionHandler handler;
    if (handler.Run([&] { frame = FollowFaultBlock(frame); })) {
      if (lock) UnlockRef(tag);
      handler.PassOn();
    }
    if (lock) UnlockRef(tag);
  }
  ObjHeader* object = CheckedFrame(frame);
  return FindOffset(object->objClass, tag) >= 0 ? 1 : 0;
}

long AddSlot(const RefVar& frame, const RefVar& tag) {
  long count = UnsafeArrayLength(ObjectPtr(frame));
  gHeap->UnsafeSetArrayLength(frame, count + 1);
  long offset = count;
  RefVar map(ObjectPtr(frame)->objClass);
  ObjHeader* mapObject = ObjectPtr(map);
  long flags = MapFlags(mapObject);
  if ((flags & kMapShared) || mapObject->Is(kObjReadOnly)) {
    // An extension map: the new tag alone on top of the shared map.
    RefVar supermap(ComputeMapSize(map) > 0 ? map.Get() : NILREF);
    Ref extension = gHeap->AllocateMap(supermap, 1);
    ObjHeader* extensionObject = PointerRefAddress(extension);
    extensionObject->objClass = MAKEINT(flags & kMapProto);
    extensionObject->Slots()[1] = tag.Get();
    ObjectPtr(frame)->objClass = extension;
  } else {
    long own = OwnTagCount(mapObject);
    gHeap->SetLength(map, own + 2);
    mapObject = ObjectPtr(map);
    Ref* tags = mapObject->Slots() + 1;
    if (flags & kMapSorted) {
      // Keep the map sorted: move greater tags and their values up one place.
      FindOffsetCacheClear();
      ClearLookupCaches();
      Ref* values = ObjectPtr(frame)->Slots();
      long position = own;
      while (position > 0 && SymbolCompare(tags[position - 1], tag.Get()) >= 1) {
        tags[position] = tags[position - 1];
        values[offset] = values[offset - 1];
        --position;
        --offset;
      }
      tags[position] = tag.Get();
    } else {
      tags[own] = tag.Get();
    }
  }
  ClearLookupCaches();
  if (NameIs(tag.Get(), "_proto")) {
    ObjHeader* frameMap = ObjectPtr(ObjectPtr(frame)->objClass);
    frameMap->objClass = MAKEINT(MapFlags(frameMap) | kMapProto);
  }
  Ref frameMap = ObjectPtr(frame)->objClass;
  FindOffsetCacheEntry* entry = &gFindOffsetCache[CacheIndex(frameMap, SymbolHash(tag.Get()))];
  if (entry->map == frameMap && entry->tag == tag.Get() && entry->generation == gFindOffsetGeneration) {
    entry->offset = offset;
    gFindOffsetLastHit = entry;
  }
  return offset;
}

void SetFrameSlot(const RefVar& frame, const RefVar& tag, const RefVar& value) {
  ObjHeader* object = CheckedFrame(frame.Get());
  if (object->Is(kObjReadOnly)) ThrowExFramesWithBadValue(kFramesErrReadOnly, frame);
  long offset = FindOffset(object->objClass, tag.Get());
  if (offset < 0) offset = AddSlot(frame, tag);
  ObjectPtr(frame)->Slots()[offset] = value.Get();
  DirtyObject(frame.Get());
  if (NameIs(tag.Get(), "_parent") || NameIs(tag.Get(), "_proto")) ClearLookupCaches();
}
