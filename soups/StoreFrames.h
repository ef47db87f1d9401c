// Store frames and the start-up of the soup layer. Scripts never see a `TStore`: every mounted store
// is a store frame whose `_proto` is the store's root frame (as a fault block) and whose `_parent` is
// the shared frame of store methods; soups opened on it are soup frames built the same way. This file
// starts the layer once (`InitQueries`), builds the prototype and method frames, keeps the list of
// store frames (`gStores`) and makes and takes apart a store's frame when it is mounted or goes.
//
// A store frame's `store` slot and a soup frame's `tStore` slot hold the address of the store's
// `TStoreWrapper` as a raw word, which scripts can read and overwrite. Such a word is only ever used
// after it has been found among the wrappers this layer made and has not yet destroyed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objects/Ref.h"
#include "objects/Symbols.h"

class RefVar;
class TClassInfo;
class TStore;
class TStoreWrapper;

// The prototypes every store frame, root frame, soup frame, soup persistent frame and the built-in
// unique-id index description are cloned from; collector roots once built.
extern Ref Rstoreprototype;
extern Ref Rstorepersistent;
extern Ref Rplainsoupprototype;
extern Ref Rplainsouppersistent;
extern Ref Rindexdescprototype;

// A slot's name as start-up's tables hold it: the text and both of its symbol hashes (the stored one
// and the table's), worked out when the program is compiled, so that start-up interns it without
// hashing.
struct SSlotName {
  template <size_t N>
  consteval SSlotName(const char (&literal)[N])  // NOLINT: rows are written with their names as text
      : text(literal), hash(SymbolHashFunction(literal)), tableHash(SymbolTableHashFunction(literal)) {}
  constexpr SSlotName(std::nullptr_t) : text(nullptr), hash(0), tableHash(0) {}  // NOLINT: a table's last row

  constexpr bool operator==(std::nullptr_t) const { return text == nullptr; }

  const char* text;
  uint32_t hash;
  uint32_t tableHash;
};

// One row of a method table: the method's name (interned as written), its host function (taking the
// receiver and then numArgs arguments) and its argument count. A table ends with a row whose name is
// null.
struct PrototypeMethod {
  SSlotName name;
  void* function;
  long numArgs;
};
// The store methods and the plain soup methods; a row is added when its function is built.
extern const PrototypeMethod gStoreMethods[];
extern const PrototypeMethod gPlainSoupMethods[];

// Starts the soup layer, once, before any store is registered.
void InitQueries();
// The five prototypes and both method frames; nothing when they exist already.
void InitSoupPrototypes();
// A new frame with one native function slot per row, laid out as setting the rows' slots in one batch
// into an empty frame lays it out: in the table's order below `kMapSortThreshold` rows, else in map
// order under a private sorted map. The frame and its map are made at their sizes in one go.
Ref MakeMethodsFrame(const PrototypeMethod* table);
// The symbol of the name.
Ref InternName(const SSlotName& name);
// A new frame of count slots (fewer than `kMapSortThreshold`), tags[k] (distinct symbols) holding
// values[k], laid out as setting them one after another into an empty frame lays it out: the frame and
// a map of its own are made at their sizes in one go, the tags in their order.
Ref FrameWithSlots(const RefVar* tags, const RefVar* values, long count);
template <size_t N>
Ref FrameWithSlots(const RefVar (&tags)[N], const RefVar (&values)[N]) {
  return FrameWithSlots(tags, values, static_cast<long>(N));
}
// The same for the elements of two arrays of one length.
Ref FrameWithSlots(const RefVar& tags, const RefVar& values);
// The methods frame of a prototype: a copy of the ROM's (`*romFrame`, one of the ROM constants), or,
// without ROM objects, a copy of one made from `table` and kept in `*romFrame`, where the ROM builder
// finds it.
Ref PrototypeMethodsFrame(Ref* romFrame, const PrototypeMethod* table);

// The array of the mounted stores' frames, the internal store's first.
Ref GetStores();
TStore* GetInternalStore();
void SetInternalStore(TStore* store);
// The store's class record; null when it has none.
const TClassInfo* GetStoreClassInfo(const TStore* store);
// Whether a frame in `gStores` wraps the store.
bool IsValidStore(const TStore* store);

// ROM store -48020, a failing `IsReadOnly` its code, a read-only store -10605.
void CheckWriteProtect(TStore* store);
void CheckWriteProtect(const RefVar& storeFrame);

// Whether the wrapper is one this layer made and has not destroyed.
bool IsLiveStoreWrapper(const TStoreWrapper* wrapper);
// The live wrapper a raw word names, or null (the word may be anything a script stored).
TStoreWrapper* LiveStoreWrapper(Ref word);
// The wrapper of a store frame: not a frame, a NIL `_proto` or a `store` word that names no live
// wrapper throws "evt.ex.fr.store" -48017.
TStoreWrapper* GetStoreWrapper(const RefVar& storeFrame);
TStore* StoreFromWrapper(const RefVar& storeFrame);
// The same test without throwing: null for anything that is not a live store frame.
TStoreWrapper* StoreFrameWrapper(Ref value);
// The wrapper of a soup frame's `tStore`: -48016 when it names no live wrapper.
TStoreWrapper* GetSoupStoreWrapper(const RefVar& soupFrame);
// The soup frame's `cache` slot (its entry cache, or whatever a script left there).
Ref GetSoupEntryCache(const RefVar& soupFrame);
// The raw word a frame keeps for a wrapper.
Ref WrapperWord(const TStoreWrapper* wrapper);

// The next 28-bit signature of a linear congruential generator: seed = seed * 1103515245 + 12345
// (mod 2^64), bits 4 to 31 of the seed, never 0. The seed starts from the clock once per process, so
// stores and soups made in separate runs get different signatures; tests set it.
unsigned long GetRandomSignature();
void SetRandomSignatureSeed(uint64_t seed);

// The store frame of a store, formatting the root record of an empty store.
Ref MakeStoreObject(TStore* store);
// Makes the store frame, appends it to `gStores`, joins the store's soups to the union soups and
// answers the frame.
Ref RegisterTStore(TStore* store);
// Takes the store's frame out of `gStores`, invalidates it and destroys its wrapper; -48010 when the
// store has no frame.
void RemoveTStore(TStore* store);
// Invalidates a store frame and every soup frame open on it.
void KillStoreObject(const RefVar& storeFrame);
// Forgets and deletes a live wrapper made by `MakeStoreObject` for a store frame kept outside `gStores`
// (a package store's): take it from the frame (`StoreFrameWrapper`) before `KillStoreObject`, destroy
// it after. The store itself stays the caller's. Nothing for a wrapper that is not live.
void DestroyStoreWrapper(TStoreWrapper* wrapper);
// The store frame in `gStores` that wraps the store, or NIL.
Ref ToObject(TStore* store);
