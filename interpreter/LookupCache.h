// Direct-mapped caches of where a name was found along a frame's inheritance chains. An entry keeps
// the holder and the slot's offset, never the value: a hit reads the slot afresh. Entries must be
// emptied whenever slots are added or removed or a `_proto` or `_parent` link changes; the collector
// rewrites them when objects move and empties those whose key, symbol or holder died.
#pragma once

#include <cstdint>

#include "objects/Ref.h"
#include "objects/Symbols.h"

class TICache {
 public:
  struct Entry {
    Ref key;  // 0 marks an empty entry
    Ref symbol;
    uint32_t hash;  // the symbol's hash
    Ref holder;     // the frame where the name was found, 0 when it was not found
    long index;     // the slot's offset in the holder
  };

  explicit TICache(int bits);
  ~TICache();
  TICache(const TICache&) = delete;
  TICache& operator=(const TICache&) = delete;

  void Clear();
  void ClearSymbol(Ref symbol, uint32_t hash);
  void ClearFrame(Ref frame);

  // A hit answers true: found 1 with holder, value and index, or found 0 and NIL for a recorded miss.
  // Nothing here allocates. Inline: it runs for every variable read and message send.
  bool Lookup(Ref key, Ref symbol, uint32_t hash, Ref* holder, Ref* value, long* found, long* index) const {
    const Entry& entry = fEntries[IndexOf(key, hash)];
    if (entry.key != key || entry.hash != hash || key == 0 || !UnsafeSymbolEqual(entry.symbol, symbol, hash))
      return false;
    if (entry.holder == 0) {
      *found = 0;
      *value = NILREF;
      return true;
    }
    *found = 1;
    if (holder != nullptr) *holder = entry.holder;
    if (index != nullptr) *index = entry.index;
    *value = HolderSlot(entry.holder, entry.index);
    return true;
  }
  // `Lookup`'s common hit alone, for a hit path that calls nothing: the entry holds this very symbol
  // (a heap pointer) and its holder, if any, is a plain object. False, with nothing written, for
  // anything else; `Lookup` then decides.
  bool LookupPlain(Ref key, Ref symbol, uint32_t hash, Ref* holder, Ref* value, long* found) const {
    const Entry& entry = fEntries[IndexOf(key, hash)];
    if (entry.key != key || entry.symbol != symbol || entry.hash != hash || key == 0 || !ISPTR(symbol))
      return false;
    Ref where = entry.holder;
    if (where == 0) {
      *found = 0;
      *value = NILREF;
      return true;
    }
    if (!ISPTR(where)) return false;
    ObjHeader* object = PointerRefAddress(where);
    if (object->Is(kObjForward) || (object->IsArray() && object->objClass == kFaultBlockClass)) return false;
    *found = 1;
    if (holder != nullptr) *holder = where;
    *value = object->Slots()[entry.index];
    return true;
  }
  bool Lookup(Ref key, Ref symbol, Ref* holder, Ref* value, long* found, long* index) const;
  bool LookupValue(Ref key, Ref symbol, Ref* value, long* found) const;
  // Writes the entry at the key's index (holder 0 records a miss); nothing for a fault-block key.
  void Insert(Ref key, Ref symbol, uint32_t hash, Ref holder, long index);
  void Insert(Ref key, Ref symbol, Ref holder, long index);

  // The collector's procedures: the cache keeps nothing alive.
  static void Mark(void* cache);
  static void Update(void* cache);

  long Count() const { return fCount; }
  const Entry& EntryAt(long i) const { return fEntries[i]; }

 private:
  // The slot of a holder that is a plain object, read straight; any other holder (moved, or possibly
  // a fault block) is resolved out of line.
  static Ref HolderSlot(Ref holder, long index) {
    if (ISPTR(holder)) {
      ObjHeader* object = PointerRefAddress(holder);
      if (!object->Is(kObjForward) && !(object->IsArray() && object->objClass == kFaultBlockClass))
        return object->Slots()[index];
    }
    return ResolvedHolderSlot(holder, index);
  }
  static Ref ResolvedHolderSlot(Ref holder, long index);

  long IndexOf(Ref key, uint32_t hash) const {
    return static_cast<long>((static_cast<uint64_t>(fMask) & (static_cast<uint64_t>(key) >> 4)) ^
                             (hash >> fShift));
  }

  Entry* fEntries;
  long fCount;
  unsigned fShift;
  long fMask;
  // No entry was written since the cache was made or last emptied: the clearing scans have nothing
  // to find.
  bool fEmpty = true;
};

extern TICache* gGetVarCache;   // 32 entries: key the context of a variable read
extern TICache* gProtoCache;    // 64 entries: key a frame; where the name is along its `_proto` chain
extern TICache* gROProtoCache;  // 64 entries: key the first ROM frame of a `_proto` chain
extern TICache* gFindImpCache;  // 64 entries: key a receiver; the implementor of a message

// Goes up with every emptying of the caches above (a slot added or removed, a `_proto` or `_parent`
// link changed, a frame's map replaced or its offsets changed). It only ever goes up, so that a record
// of where a message was found, taken with this and `gLookupChanges` (which goes up with every
// collection and every move or resize), holds while their sum is the same.
extern unsigned long gImplementorChanges;

// Makes the four caches (once; again only after `DisposeICache`) and installs the object heap's hook
// that empties them. Also interns the interpreter's well-known symbols.
void InitICache();
// Destroys the four caches; lookups must not run until `InitICache` makes them again.
void DisposeICache();
void ICacheClear();
void ICacheClearSymbol(Ref symbol, uint32_t hash);
void ICacheClearFrame(Ref frame);
