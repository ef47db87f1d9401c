// The four lookup caches and their upkeep.
#include "interpreter/LookupCache.h"

#include "interpreter/VariableLookup.h"

#include <cstring>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "interpreter/InterpreterSymbols.h"
#include "interpreter/ObjectAccess.h"
#include "objects/GarbageCollector.h"
#include "objects/InterpreterHooks.h"
#include "objects/Objects.h"

// Keeps four direct-mapped tables that remember which frame and slot a symbol was found in, so
// that repeated lookups can skip the search. `InitICache` makes the tables and installs the hooks
// through which the object heap reports changes. Each of those reports raises
// `gImplementorChanges` and empties the entries it affects. Every table also registers itself with
// the collector, whose `Update` pass rewrites or drops entries in place.
TICache* gGetVarCache = nullptr;
TICache* gProtoCache = nullptr;
TICache* gROProtoCache = nullptr;
TICache* gFindImpCache = nullptr;
unsigned long gImplementorChanges = 0;

namespace {

constexpr int kGetVarCacheBits = 5;
constexpr int kProtoCacheBits = 6;

bool Gone(Ref r) {
  return r == NILREF || r == kDeclawedRef;
}

}  // namespace

// `fShift` leaves just the top `bits` bits of a 32-bit hash, and `fMask` as many bits of the key,
// so their XOR always falls inside the table. With 5 bits there are 32 entries, the shift is 27
// and the mask 31. `bits` must be at least 1, as a 32-bit value cannot be shifted by 32. `fMask`
// is computed from `fCount`, which must stay declared before it.
TICache::TICache(int bits)
    : fEntries(nullptr), fCount(1L << bits), fShift(static_cast<unsigned>(32 - bits)), fMask(fCount - 1) {
  fEntries = reinterpret_cast<Entry*>(NewPtrClear(static_cast<Size>(fCount * sizeof(Entry))));
  if (fEntries == nullptr) OutOfMemory();
  TExceptionHandler handler;
  // A constructor that throws gets no destructor call, so the table is freed here before the
  // exception goes on.
  if (handler.Run([&] { DIYGCRegister(this, Mark, Update); })) {
    DisposPtr(reinterpret_cast<Ptr>(fEntries));
    handler.PassOn();
  }
}

TICache::~TICache() {
  // Unregistered first, so that the collector cannot reach a freed table.
  DIYGCUnregister(this);
  DisposPtr(reinterpret_cast<Ptr>(fEntries));
}

void TICache::Clear() {
  if (fEmpty) return;
  for (long k = 0; k < fCount; ++k)
    fEntries[k].key = 0;
  fEmpty = true;
}

// Scans the whole table, because an entry's index also depends on its key, which is not known
// here. `fEmpty` stays false, as entries for other symbols may remain.
void TICache::ClearSymbol(Ref symbol, uint32_t hash) {
  if (fEmpty) return;
  for (long k = 0; k < fCount; ++k) {
    Entry& entry = fEntries[k];
    if (entry.key != 0 && entry.hash == hash && UnsafeSymbolEqual(entry.symbol, symbol, hash)) entry.key = 0;
  }
}

// Holders are compared as objects: a frame that grew by moving is still reached through its old
// reference until the next collection.
void TICache::ClearFrame(Ref frame) {
  if (fEmpty || !ISPTR(frame)) return;
  ObjHeader* object = NoFaultObjectPtr(frame);
  for (long k = 0; k < fCount; ++k) {
    Entry& entry = fEntries[k];
    if (entry.key == 0 || !ISPTR(entry.holder)) continue;
    if (entry.holder == frame || NoFaultObjectPtr(entry.holder) == object) entry.key = 0;
  }
}

Ref TICache::ResolvedHolderSlot(Ref holder, long index) {
  return FastObjectPtr(holder)->Slots()[index];
}

bool TICache::Lookup(Ref key, Ref symbol, Ref* holder, Ref* value, long* found, long* index) const {
  return Lookup(key, symbol, SymbolHash(symbol), holder, value, found, index);
}

bool TICache::LookupValue(Ref key, Ref symbol, Ref* value, long* found) const {
  return Lookup(key, symbol, SymbolHash(symbol), nullptr, value, found, nullptr);
}

void TICache::Insert(Ref key, Ref symbol, uint32_t hash, Ref holder, long index) {
  if (IsFaultBlock(key)) return;
  // There is no probing: whatever entry held this index is overwritten. With 64 entries, key
  // 0x1230 gives 0x123 & 63 = 35, hash 0x80000000 gives 32, and 35 ^ 32 selects entry 3.
  fEntries[IndexOf(key, hash)] = {key, symbol, hash, holder, index};
  fEmpty = false;
}

void TICache::Insert(Ref key, Ref symbol, Ref holder, long index) {
  Insert(key, symbol, SymbolHash(symbol), holder, index);
}

void TICache::Mark(void*) {}

void TICache::Update(void* cache) {
  auto* self = static_cast<TICache*>(cache);
  for (long k = 0; k < self->fCount; ++k) {
    Entry& entry = self->fEntries[k];
    if (entry.key == 0) continue;
    // A moved key may now map to another index, but the entry stays where it is. It may then go
    // unfound, which costs only a fresh search, and the clearing scans still reach it.
    entry.key = DIYGCUpdate(entry.key);
    entry.symbol = DIYGCUpdate(entry.symbol);
    if (entry.holder != 0) entry.holder = DIYGCUpdate(entry.holder);
    if (Gone(entry.key) || Gone(entry.symbol) || Gone(entry.holder)) entry.key = 0;
  }
}

void InitICache() {
  InitInterpreterSymbols();
  if (gGetVarCache == nullptr) gGetVarCache = new TICache(kGetVarCacheBits);
  if (gProtoCache == nullptr) gProtoCache = new TICache(kProtoCacheBits);
  if (gROProtoCache == nullptr) gROProtoCache = new TICache(kProtoCacheBits);
  if (gFindImpCache == nullptr) gFindImpCache = new TICache(kProtoCacheBits);
  gLookupCacheClearHook = ICacheClear;
  gLookupCacheClearSymbolHook = ICacheClearSymbol;
  gLookupCacheClearFrameHook = ICacheClearFrame;
  gGetProtoVariableHook = GetProtoVariable;
}

void DisposeICache() {
  ++gImplementorChanges;
  // Each hook is removed only if it is still the one installed here.
  if (gLookupCacheClearHook == ICacheClear) gLookupCacheClearHook = nullptr;
  if (gLookupCacheClearSymbolHook == ICacheClearSymbol) gLookupCacheClearSymbolHook = nullptr;
  if (gLookupCacheClearFrameHook == ICacheClearFrame) gLookupCacheClearFrameHook = nullptr;
  TICache** caches[] = {&gGetVarCache, &gProtoCache, &gROProtoCache, &gFindImpCache};
  for (TICache** cache : caches) {
    delete *cache;
    *cache = nullptr;
  }
}

void ICacheClear() {
  // Raised even if no table exists or holds anything, since records kept outside the tables rely
  // on it too.
  ++gImplementorChanges;
  TICache* caches[] = {gGetVarCache, gProtoCache, gROProtoCache, gFindImpCache};
  for (TICache* cache : caches) {
    if (cache != nullptr) cache->Clear();
  }
}

void ICacheClearSymbol(Ref symbol, uint32_t hash) {
  ++gImplementorChanges;
  // `gROProtoCache`, keyed by ROM frames, is left out here and in `ICacheClearFrame`;
  // `ICacheClear` does empty it.
  TICache* caches[] = {gGetVarCache, gFindImpCache, gProtoCache};
  for (TICache* cache : caches) {
    if (cache != nullptr) cache->ClearSymbol(symbol, hash);
  }
}

void ICacheClearFrame(Ref frame) {
  ++gImplementorChanges;
  TICache* caches[] = {gGetVarCache, gFindImpCache, gProtoCache};
  for (TICache* cache : caches) {
    if (cache != nullptr) cache->ClearFrame(frame);
  }
}
