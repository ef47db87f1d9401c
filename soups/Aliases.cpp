// Entry aliases.
#include "soups/Aliases.h"

#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/SortTables.h"
#include "soups/Entries.h"
#include "soups/EntryChanges.h"
#include "soups/EntrySizes.h"
#include "soups/PlainSoups.h"
#include "soups/SoupSlots.h"
#include "soups/StoreMethods.h"
#include "soups/StoreSoups.h"
#include "stores/index/SoupIndex.h"

namespace {

// A value that is no array, or is too short to have the slot, reads as NIL, so a malformed alias
// fails its comparisons instead of being read out of range. Slot 3 needs a length of at least 4.
Ref AliasSlot(const RefVar& alias, long slot) {
  return IsArray(alias) && Length(alias) > slot ? GetArraySlotRef(alias.Get(), slot) : NILREF;
}

// Values that are not strings never match, not even two NILs.
bool SameText(const RefVar& a, const RefVar& b) {
  if (!IsString(a) || !IsString(b)) return false;
  return CompareStringNoCase(GetCString(a), GetCString(b)) == 0;
}

}  // namespace

Ref MakeEntryAlias(const RefVar& entry) {
  RefVar soup(EntrySoup(entry));
  RefVar aliasClass(Intern("alias"));
  RefVar alias(AllocateArray(aliasClass, kAliasSlotCount));
  RefVar signature(SoupGetSignature(soup));
  SetArraySlotRef(alias.Get(), kAliasSignatureSlot, signature.Get());
  SetArraySlotRef(alias.Get(), kAliasUniqueIdSlot, MAKEINT(EntryUniqueID(entry)));
  RefVar name(CommonSoupGetName(soup));
  SetArraySlotRef(alias.Get(), kAliasSoupNameSlot, name.Get());
  return alias.Get();
}

bool IsEntryAlias(const RefVar& value) {
  // Entries are turned away before the class is read, so an entry whose own class is `alias` still
  // counts as an entry. IsSameEntry relies on this to choose its comparison.
  if (!ISPTR(value.Get()) || IsSoupEntry(value.Get())) return false;
  RefVar cls(ClassOf(value));
  return IsSymbolNamed(cls.Get(), "alias");
}

Ref ResolveEntryAlias(const RefVar& alias) {
  if (!IsEntryAlias(alias)) return NILREF;
  RefVar stores(gStores);
  RefVar entry(ResolveEntryAliasInStores(alias, stores));
  // NIL here means either that no mounted soup matched or that the matching soup lacks the entry;
  // both go on to the package stores.
  if (NOTNIL(entry.Get())) return entry.Get();
  RefVar packageStores(gPackageStores);
  return ResolveEntryAliasInStores(alias, packageStores);
}

Ref ResolveEntryAliasInStores(const RefVar& alias, const RefVar& stores) {
  if (!IsArray(stores)) return NILREF;
  RefVar name(AliasSlot(alias, kAliasSoupNameSlot));
  Ref signature = AliasSlot(alias, kAliasSignatureSlot);
  RefVar soup;
  // The walk stops at the first match from the end. A soup of the right name but another signature
  // is passed over.
  for (long k = Length(stores) - 1; k >= 0 && ISNIL(soup.Get()); --k) {
    RefVar storeFrame(GetArraySlotRef(stores.Get(), k));
    RefVar candidate(StoreGetSoup(storeFrame, name));
    if (NOTNIL(candidate.Get()) && EQRef(SoupGetSignature(candidate), signature)) soup = candidate;
  }
  if (ISNIL(soup.Get())) return NILREF;
  RefVar uniqueId(AliasSlot(alias, kAliasUniqueIdSlot));
  // Reached only once a soup has matched: a bad unique id throws here, but gives NIL when there is
  // no such soup.
  if (!ISINT(uniqueId.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, uniqueId);
  // Index 0 maps a unique id to the object id that GetEntry takes.
  TSoupIndex* uniqueIds = GetSoupIndexObject(soup, 0);
  if (uniqueIds == nullptr) return NILREF;
  SKey key;
  key = static_cast<long>(RINT(uniqueId.Get()));
  SKey found;
  SKey data;
  if (uniqueIds->Find(key, &found, &data, true) != 0) return NILREF;
  // The mask undoes sign extension where long has 64 bits: data of -2 becomes 4294967294, not a
  // huge 64-bit id.
  return GetEntry(soup, static_cast<unsigned long>(static_cast<long>(data)) & 0xFFFFFFFFUL);
}

bool CompareAliasAndEntry(const RefVar& alias, const RefVar& entry) {
  if (!IsSoupEntry(entry.Get())) return false;
  if (!EQRef(AliasSlot(alias, kAliasUniqueIdSlot), MAKEINT(EntryUniqueID(entry)))) return false;
  RefVar soup(EntrySoup(entry));
  return EQRef(AliasSlot(alias, kAliasSignatureSlot), SoupGetSignature(soup));
}

bool IsSameEntry(const RefVar& a, const RefVar& b) {
  bool aIsAlias = IsEntryAlias(a);
  bool bIsAlias = IsEntryAlias(b);
  if (!aIsAlias && !bIsAlias) return EQRef(a.Get(), b.Get());
  if (aIsAlias && bIsAlias) {
    // The soup name is left out, so aliases with different names for the same soup still compare
    // equal.
    return EQRef(AliasSlot(a, kAliasUniqueIdSlot), AliasSlot(b, kAliasUniqueIdSlot)) &&
           EQRef(AliasSlot(a, kAliasSignatureSlot), AliasSlot(b, kAliasSignatureSlot));
  }
  return aIsAlias ? CompareAliasAndEntry(a, b) : CompareAliasAndEntry(b, a);
}

Ref FGetPackageStore(const RefVar& rcvr, const RefVar& name) {
  RefVar stores(gPackageStores);
  if (!IsArray(stores)) return NILREF;
  // The first store whose name matches, whatever the case of its letters, is the answer.
  for (long k = 0; k < Length(stores); ++k) {
    RefVar storeFrame(GetArraySlotRef(stores.Get(), k));
    RefVar storeName(StoreGetName(storeFrame));
    if (SameText(storeName, name)) return storeFrame.Get();
  }
  return NILREF;
}

Ref FMakeEntryAlias(const RefVar& rcvr, const RefVar& entry) {
  return MakeEntryAlias(entry);
}

Ref FIsEntryAlias(const RefVar& rcvr, const RefVar& value) {
  return IsEntryAlias(value) ? TRUEREF : NILREF;
}

Ref FResolveEntryAlias(const RefVar& rcvr, const RefVar& alias) {
  return ResolveEntryAlias(alias);
}

Ref FIsSameEntry(const RefVar& rcvr, const RefVar& a, const RefVar& b) {
  return IsSameEntry(a, b) ? TRUEREF : NILREF;
}
