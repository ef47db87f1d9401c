// Union soups.
#include "soups/UnionSoups.h"

#include <cstdint>
#include <vector>

#include "base/Exceptions.h"
#include "interpreter/Functions.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ObjectStartup.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "interpreter/SortingNatives.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "objects/Symbols.h"
#include "soups/CollectCursors.h"
#include "soups/Entries.h"
#include "soups/IndexDescriptions.h"
#include "soups/PlainSoups.h"
#include "soups/SoupErrors.h"
#include "soups/SoupIndexing.h"
#include "soups/SoupSlots.h"
#include "soups/StoreFrames.h"
#include "soups/StoreMethods.h"
#include "soups/StoreSoups.h"
#include "soups/Tags.h"
#include "stores/PermObjects.h"
#include "stores/StoreWrapper.h"

// Nil until InitUnionSoupPrototype fills it, which also makes it a GC root. NewUnionSoup clones
// it, so that call must come before the first union soup is made.
Ref Runionsoupprototype = NILREF;

// The number in each row counts the arguments without the receiver: ModifyTag has 2, though
// UnionSoupModifyTag takes three parameters. The null row ends the table.
const PrototypeMethod gUnionSoupNativeMethods[] = {
    {"GetName", reinterpret_cast<void*>(CommonSoupGetName), 0},
    {"GetSize", reinterpret_cast<void*>(UnionSoupGetSize), 0},
    {"collect", reinterpret_cast<void*>(SoupCollect), 1},
    {"Query", reinterpret_cast<void*>(CommonSoupQuery), 1},
    {"AddIndex", reinterpret_cast<void*>(UnionSoupAddIndex), 1},
    {"RemoveIndex", reinterpret_cast<void*>(UnionSoupRemoveIndex), 1},
    {"NaughtyFlush", reinterpret_cast<void*>(UnionSoupFlush), 0},
    {"AddTags", reinterpret_cast<void*>(UnionSoupAddTags), 1},
    {"GetTags", reinterpret_cast<void*>(UnionSoupGetTags), 0},
    {"RemoveTags", reinterpret_cast<void*>(UnionSoupRemoveTags), 1},
    {"ModifyTag", reinterpret_cast<void*>(UnionSoupModifyTag), 2},
    {nullptr, nullptr, 0},
};

namespace {

Ref MembersOf(const RefVar& unionSoup) {
  RefVar members(GetSlot(unionSoup, RSSYMsouplist));
  return IsArray(members) ? members.Get() : MakeArrayOfClassArray(0);
}

Ref MemberAt(const RefVar& members, long k) {
  return GetArraySlotRef(members.Get(), k);
}

// The union soup a first argument names: itself, or the one of that name already made.
Ref UnionSoupOf(const RefVar& unionOrName) {
  // A frame is taken as it is. A name is only looked up, never turned into a new union soup, so a
  // name nobody has asked for yet gives nil.
  if (IsFrame(unionOrName)) return unionOrName.Get();
  RefVar unionSoups(gUnionSoups);
  if (!IsArray(unionSoups) || !IsString(unionOrName)) return NILREF;
  return FindSoupInCache(unionSoups, unionOrName);
}

// Fills the clone completely before it enters gUnionSoups, where later lookups by name find it.
// Each union soup gets a cursor cache of its own, because cursor notices go out per union soup.
Ref NewUnionSoup(const RefVar& members, const RefVar& name) {
  RefVar unionSoup(Clone(RefVar(Runionsoupprototype)));
  SetSlot(unionSoup, RSSYMsouplist, members);
  SetSlot(unionSoup, RSSYMthename, name);
  SetSlot(unionSoup, RSSYMcursors, RefVar(MakeEntryCache()));
  PutEntryIntoCache(RefVar(gUnionSoups), unionSoup);
  return unionSoup.Get();
}

// Nil when the description has no sort id.
Ref SortIdOf(const RefVar& description) {
  return GetSlot(description, RSSYMsortid);
}

// Every member from the last to the first with the tags check first, so that nothing changes when
// one member cannot take the change.
template <typename Change>
void ChangeTagsOfMembers(const RefVar& unionSoup, Change&& change) {
  // Both tests come before the first change. A union without members also ends here with
  // kSoupErrNoTagsIndex, because UnionSoupHasTags answers nil for it.
  CheckStoresWriteProtect(unionSoup);
  if (ISNIL(UnionSoupHasTags(unionSoup))) ThrowOSErr(kSoupErrNoTagsIndex);
  RefVar members(MembersOf(unionSoup));
  for (long k = Length(members) - 1; k >= 0; --k)
    change(RefVar(MemberAt(members, k)));
}

// Loads a soup's persistent frame by its id through the store's wrapper, so that index
// descriptions can be compared without fetching the soup with StoreGetSoup.
Ref PersistentFrameOn(const RefVar& storeFrame, unsigned long id) {
  return LoadPermObject(GetStoreWrapper(storeFrame), id, nullptr);
}

}  // namespace

// Answers the union soup already made under the name, or else gathers the same-named soups of all
// stores. Members stand in the order of gStores, and that order matters: UnionSoupAdd writes to
// the first member. If no store has the soup, the result is nil and nothing is registered.
Ref GetUnionSoup(const RefVar& name) {
  RefVar unionSoups(gUnionSoups);
  if (IsArray(unionSoups) && IsString(name)) {
    RefVar found(FindSoupInCache(unionSoups, name));
    if (NOTNIL(found.Get())) return found.Get();
  }
  RefVar members(MakeArrayOfClassArray(0));
  RefVar stores(gStores);
  for (long k = 0; IsArray(stores) && k < Length(stores); ++k) {
    RefVar storeFrame(GetArraySlotRef(stores.Get(), k));
    if (ISNIL(StoreHasSoup(storeFrame, name))) continue;
    AddArraySlot(members, RefVar(StoreGetSoup(storeFrame, name)));
  }
  if (Length(members) == 0) return NILREF;
  RefVar first(MemberAt(members, 0));
  // The name is taken from the first member, not from the argument.
  RefVar unionSoup(NewUnionSoup(members, RefVar(CommonSoupGetName(first))));
  // Disagreeing sort tables do not stop the union soup from being made; it only carries an error
  // code. The slot is set on disagreement alone, and RemoveFromUnionSoup reads nil there as no
  // error.
  long error = CheckUnionSortTables(unionSoup);
  if (error != 0) SetSlot(unionSoup, RSSYMerrorcode, MAKEINT(error));
  return unionSoup.Get();
}

// Unlike GetUnionSoup, makes an empty union soup when no store has the name. It is registered too,
// so later lookups find it and AddToUnionSoup can fill it. The name is cloned so that the union
// does not share the caller's string.
Ref GetUnionSoupAlways(const RefVar& name) {
  RefVar unionSoup(GetUnionSoup(name));
  if (NOTNIL(unionSoup.Get())) return unionSoup.Get();
  return NewUnionSoup(RefVar(MakeArrayOfClassArray(0)), RefVar(TotalClone(name)));
}

// Does nothing when the name has no union soup yet, as GetUnionSoup gathers the members from the
// stores when it makes one. The soup goes to the end of the list whatever its store's position,
// and no test is made for one already listed, so a caller that puts a soup back must have removed
// it first, as StoreConvertSoupSortTables does.
void AddToUnionSoup(const RefVar& unionOrName, const RefVar& soup) {
  RefVar unionSoup(UnionSoupOf(unionOrName));
  if (!IsFrame(unionSoup)) return;
  RefVar members(GetSlot(unionSoup, RSSYMsouplist));
  if (!IsArray(members)) return;
  AddArraySlot(members, soup);
  // Checked after the append, so that the new soup is compared with its neighbour. With an error
  // the cursors are told to use the new soup by itself; otherwise they are told that the union has
  // gained a member.
  long error = CheckUnionSortTables(unionSoup);
  if (error != 0) {
    SetSlot(unionSoup, RSSYMerrorcode, MAKEINT(error));
    EachSoupCursorDo(unionSoup, kCursorNoticeSetSoup, soup);
  } else {
    EachSoupCursorDo(unionSoup, kCursorNoticeSoupAdded, soup);
  }
}

void RemoveFromUnionSoup(const RefVar& unionOrName, const RefVar& soup) {
  RefVar unionSoup(UnionSoupOf(unionOrName));
  if (!IsFrame(unionSoup)) return;
  RefVar members(GetSlot(unionSoup, RSSYMsouplist));
  if (!IsArray(members)) return;
  long position = -1;
  for (long k = Length(members) - 1; k >= 0 && position < 0; --k) {
    // Members are compared by identity, not by name, so the caller must pass the very frame that
    // is in the list.
    if (MemberAt(members, k) == soup.Get()) position = k;
  }
  if (position < 0) return;
  ShrinkArray(members, position);
  // Removal can bring a disagreement to light, because only neighbours are compared and a path
  // missing from one of them is skipped. Say A and C index a path with different sort ids and B,
  // between them, does not index it: A, B, C passes, but without B, A meets C and the check fails.
  long error = CheckUnionSortTables(unionSoup);
  // The plain notice is enough only if the union agreed before and still agrees. If an error has
  // come, gone or stayed, the cursors need a different soup to work on, which is settled below.
  if (error == 0 && ISNIL(GetSlot(unionSoup, RSSYMerrorcode))) {
    EachSoupCursorDo(unionSoup, kCursorNoticeSoupRemoved, soup);
    return;
  }
  SetSlot(unionSoup, RSSYMerrorcode, error != 0 ? MAKEINT(error) : NILREF);
  long count = Length(members);
  // While an error remains the cursors get the last member, as they do in AddToUnionSoup, where
  // the new soup is the last one. Once it is gone they go back to the whole union.
  RefVar newSoup(error != 0 && count > 0 ? MemberAt(members, count - 1) : unionSoup.Get());
  EachSoupCursorDo(unionSoup, kCursorNoticeSetSoup, newSoup);
}

// Finds the union soup that holds this soup by identity, then hands over to the other overload. It
// stops after the first match, so a soup is expected in one union at most; returning at once also
// means the list is not walked further after it has shrunk.
void RemoveFromUnionSoup(const RefVar& soup) {
  RefVar unionSoups(gUnionSoups);
  if (!IsArray(unionSoups)) return;
  for (long k = Length(unionSoups) - 1; k >= 0; --k) {
    RefVar unionSoup(GetArraySlotRef(unionSoups.Get(), k));
    if (!IsFrame(unionSoup)) continue;
    RefVar members(GetSlot(unionSoup, RSSYMsouplist));
    if (!IsArray(members)) continue;
    for (long j = Length(members) - 1; j >= 0; --j) {
      if (MemberAt(members, j) == soup.Get()) {
        RemoveFromUnionSoup(unionSoup, soup);
        return;
      }
    }
  }
}

// Compares each member with the one before it: three members give two comparisons, 2 with 1 and 1
// with 0. Pairs in which a member has no persistent frame are passed over. With fewer than two
// members the answer is 0.
long CheckUnionSortTables(const RefVar& unionSoup) {
  RefVar members(MembersOf(unionSoup));
  for (long k = Length(members) - 1; k >= 1; --k) {
    RefVar later(GetSlot(RefVar(MemberAt(members, k)), "_proto"));
    RefVar earlier(GetSlot(RefVar(MemberAt(members, k - 1)), "_proto"));
    if (!IsFrame(later) || !IsFrame(earlier)) continue;
    if (NOTNIL(CheckSoupsSortTables(later, earlier))) return kUnionErrSortTables;
  }
  return 0;
}

// Answers a path that both soups index with different sort ids, searching from A's last index, or
// nil when they agree. The callers here only test for nil.
Ref CheckSoupsSortTables(const RefVar& persistentA, const RefVar& persistentB) {
  RefVar indexes(GetSlot(persistentA, RSSYMindexes));
  if (!IsArray(indexes)) return NILREF;
  for (long k = Length(indexes) - 1; k >= 0; --k) {
    RefVar description(GetArraySlotRef(indexes.Get(), k));
    if (!IsFrame(description)) continue;
    RefVar path(GetSlot(description, RSSYMpath));
    RefVar other(IndexPathToIndexDesc(persistentB, path, nullptr));
    // A path that only A indexes cannot conflict.
    if (ISNIL(other.Get())) continue;
    // Compared as references, so a description without a sort id differs from one whose id is the
    // integer 0.
    if (!EQRef(SortIdOf(description), SortIdOf(other))) return path.Get();
  }
  return NILREF;
}

bool StoreHasSortTables(const RefVar& storeFrame) {
  RefVar root(GetSlot(storeFrame, RSSYM_proto));
  if (!IsFrame(root)) return false;
  RefVar tables(GetSlot(root, RSSYMsorttables));
  return IsArray(tables) && Length(tables) > 0;
}

// Lists the names of this store's soups whose sort ids disagree with a same-named soup on another
// store. The result is nil, not an empty array, when there are none.
Ref StoreCheckUnion(const RefVar& storeFrame) {
  RefVar stores(gStores);
  bool anyTables = false;
  for (long k = Length(stores) - 1; k >= 0 && !anyTables; --k)
    anyTables = StoreHasSortTables(RefVar(GetArraySlotRef(stores.Get(), k)));
  // If no store has sort tables, the costlier comparison of every soup is skipped.
  if (!anyTables) return NILREF;
  TStoreWrapper* wrapper = GetStoreWrapper(storeFrame);
  RefVar result;
  RefVar names(StoreGetSoupNames(storeFrame));
  for (long n = 0; n < Length(names); ++n) {
    RefVar name(GetArraySlotRef(names.Get(), n));
    RefVar persistent;
    for (long k = Length(stores) - 1; k >= 0; --k) {
      RefVar other(GetArraySlotRef(stores.Get(), k));
      // The store itself is recognised by its wrapper rather than by its frame.
      if (StoreFrameWrapper(other.Get()) == wrapper) continue;
      unsigned long otherId = StoreGetSoupId(other, name);
      if (otherId == 0) continue;
      // Loaded at most once for each name, and only when another store has a soup of that name.
      if (ISNIL(persistent.Get()))
        persistent = PersistentFrameOn(storeFrame, StoreGetSoupId(storeFrame, name));
      RefVar otherPersistent(PersistentFrameOn(other, otherId));
      if (ISNIL(CheckSoupsSortTables(persistent, otherPersistent))) continue;
      if (ISNIL(result.Get())) result = MakeArrayOfClassArray(0);
      AddArraySlot(result, name);
      // One disagreement is enough, so each name is listed once however many stores differ.
      break;
    }
  }
  return result.Get();
}

// Rebuilds the soup's disagreeing indexes with the sort ids of another store's soup of the same
// name. The soup is out of its union soup meanwhile, so the union's cursors do not walk indexes
// that are being removed and made again. It goes back in on both success and failure, at the end
// of the member list, and AddToUnionSoup then checks the sort tables afresh.
Ref StoreConvertSoupSortTables(const RefVar& storeFrame, const RefVar& name) {
  RefVar soup(StoreGetSoup(storeFrame, name));
  if (ISNIL(soup.Get())) return NILREF;
  RemoveFromUnionSoup(name, soup);
  TExceptionHandler handler;
  if (handler.Run([&] {
        RefVar stores(gStores);
        // The last store is never taken as the model: with three stores the walk looks at 1, then
        // 0.
        for (long k = Length(stores) - 2; k >= 0; --k) {
          RefVar other(GetArraySlotRef(stores.Get(), k));
          unsigned long otherId = StoreGetSoupId(other, name);
          if (otherId == 0) continue;
          RefVar otherPersistent(PersistentFrameOn(other, otherId));
          RefVar persistent(SoupPersistent(soup));
          if (ISNIL(CheckSoupsSortTables(otherPersistent, persistent))) continue;
          // Each disagreeing path is rebuilt once, with the other store's sort table exactly: a
          // description without one gets none (0), not the registry's default.
          RefVar indexes(GetSlot(otherPersistent, RSSYMindexes));
          for (long j = Length(indexes) - 1; j >= 0; --j) {
            RefVar description(GetArraySlotRef(indexes.Get(), j));
            if (!IsFrame(description)) continue;
            RefVar path(GetSlot(description, RSSYMpath));
            // The persistent frame is asked for again on each pass, since the pass before may have
            // replaced an index.
            RefVar mine(IndexPathToIndexDesc(RefVar(SoupPersistent(soup)), path, nullptr));
            if (ISNIL(mine.Get()) || EQRef(SortIdOf(description), SortIdOf(mine))) continue;
            // The description belongs to the other soup, so a copy is edited. Its index slot is
            // dropped because it describes the other soup's index, not the one about to be made.
            RefVar copy(TotalClone(description));
            RemoveSlotNamed(copy, RSSYMindex);
            Ref sortId = SortIdOf(description);
            SetSlot(copy, RSSYMsortid, ISINT(sortId) ? sortId : MAKEINT(0));
            // The old index must go first, as the new one has the same path.
            PlainSoupRemoveIndex(soup, path);
            PlainSoupAddIndex(soup, copy);
          }
          // Only the first disagreeing store found is followed; the stores before it are not
          // looked at.
          break;
        }
      }) != nullptr) {
    // The soup is put back before the exception travels on, or the union would stay without it.
    AddToUnionSoup(name, soup);
    handler.PassOn();
  }
  AddToUnionSoup(name, soup);
  return NILREF;
}

// New entries go to the first member alone, so the union must have at least one.
Ref UnionSoupAdd(const RefVar& unionSoup, const RefVar& frame) {
  RefVar members(MembersOf(unionSoup));
  RefVar first(MemberAt(members, 0));
  return SendSoup(first, "Add", frame);
}

// Callers run this before their first change, so that a write-protected store is met while no
// member has been touched yet.
void CheckStoresWriteProtect(const RefVar& unionSoup) {
  RefVar members(MembersOf(unionSoup));
  for (long k = Length(members) - 1; k >= 0; --k) {
    RefVar member(MemberAt(members, k));
    CheckWriteProtect(RefVar(GetSlot(member, RSSYMstoreobj)));
  }
}

// The sum over the members, so sizes of 3 and 5 give 8 and a union without members gives 0.
Ref UnionSoupGetSize(const RefVar& unionSoup) {
  RefVar members(MembersOf(unionSoup));
  long total = 0;
  for (long k = Length(members) - 1; k >= 0; --k)
    total += static_cast<long>(RINT(PlainSoupGetSize(RefVar(MemberAt(members, k)))));
  return MAKEINT(total);
}

// Every member gets an index from the same description, which keeps their sort ids alike for that
// path.
Ref UnionSoupAddIndex(const RefVar& unionSoup, const RefVar& description) {
  CheckStoresWriteProtect(unionSoup);
  RefVar members(MembersOf(unionSoup));
  for (long k = 0; k < Length(members); ++k)
    PlainSoupAddIndex(RefVar(MemberAt(members, k)), description);
  return NILREF;
}

Ref UnionSoupRemoveIndex(const RefVar& unionSoup, const RefVar& path) {
  CheckStoresWriteProtect(unionSoup);
  RefVar members(MembersOf(unionSoup));
  for (long k = 0; k < Length(members); ++k)
    PlainSoupRemoveIndex(RefVar(MemberAt(members, k)), path);
  return NILREF;
}

Ref UnionSoupFlush(const RefVar& unionSoup) {
  return FlushSoupList(RefVar(MembersOf(unionSoup)));
}

// True only if every member has a tags index. A union without members answers nil, which makes the
// tag changes refuse it.
Ref UnionSoupHasTags(const RefVar& unionSoup) {
  RefVar members(MembersOf(unionSoup));
  if (Length(members) == 0) return NILREF;
  for (long k = 0; k < Length(members); ++k) {
    if (ISNIL(PlainSoupHasTags(RefVar(MemberAt(members, k))))) return NILREF;
  }
  return TRUEREF;
}

Ref UnionSoupAddTags(const RefVar& unionSoup, const RefVar& tags) {
  ChangeTagsOfMembers(unionSoup, [&](const RefVar& member) { PlainSoupAddTags(member, tags); });
  return NILREF;
}

Ref UnionSoupRemoveTags(const RefVar& unionSoup, const RefVar& tags) {
  ChangeTagsOfMembers(unionSoup, [&](const RefVar& member) { PlainSoupRemoveTags(member, tags); });
  return NILREF;
}

Ref UnionSoupModifyTag(const RefVar& unionSoup, const RefVar& fromTag, const RefVar& toTag) {
  ChangeTagsOfMembers(unionSoup, [&](const RefVar& member) { PlainSoupModifyTag(member, fromTag, toTag); });
  return NILREF;
}

// One member without tags makes the whole answer nil, as does a union without members.
Ref UnionSoupGetTags(const RefVar& unionSoup) {
  RefVar members(MembersOf(unionSoup));
  RefVar result;
  for (long k = 0; k < Length(members); ++k) {
    RefVar tags(PlainSoupGetTags(RefVar(MemberAt(members, k))));
    if (ISNIL(tags.Get())) return NILREF;
    // The last argument asks for a result without duplicates, so [a, b] and [b, c] give a, b and c
    // once each.
    result = k == 0 ? tags.Get() : FSetUnion(RefVar(NILREF), result, tags, RefVar(TRUEREF));
  }
  return result.Get();
}

// The receiver is unused here and in the next function; the native calling convention passes it
// first.
Ref FGetUnionSoup(const RefVar& rcvr, const RefVar& name) {
  return GetUnionSoup(name);
}

Ref FGetUnionSoupAlways(const RefVar& rcvr, const RefVar& name) {
  return GetUnionSoupAlways(name);
}

namespace {

// The slots of the frames in turn, as two arrays: each frame's tags and values in its slots' order.
void GatherSlots(const RefVar& first, const RefVar& second, RefVar* tags, RefVar* values) {
  const long firstCount = Length(first);
  const long count = firstCount + Length(second);
  *tags = AllocateArray(NILREF, count);
  *values = AllocateArray(NILREF, count);
  // Sized for both frames together, so it is large enough for either one. At least one element
  // keeps the data pointer usable when both are empty.
  std::vector<SortedMapTag> mapTags(static_cast<size_t>(count > 0 ? count : 1));
  // Nothing allocates from here on: the frames and the two new arrays stay where they are.
  Ref* tagSlots = ObjectPtr(tags->Get())->Slots();
  Ref* valueSlots = ObjectPtr(values->Get())->Slots();
  // Where the current frame's slots begin in the new arrays. With 4 slots in the first frame and 3
  // in the second, the second starts at 4 and its slot 2 lands at 6.
  long base = 0;
  for (const RefVar* frame : {&first, &second}) {
    const long slots = frame == &first ? firstCount : count - firstCount;
    const long found = GetFrameMapTags(frame->Get(), mapTags.data(), 0);
    const Ref* frameSlots = ObjectPtr(frame->Get())->Slots();
    for (long k = 0; k < found; ++k) {
      // The map may list tags in another order than the slots, so the stored index, not k, decides
      // the place.
      const long index = mapTags[static_cast<size_t>(k)].index;
      if (index < 0 || index >= slots) continue;
      tagSlots[base + index] = mapTags[static_cast<size_t>(k)].tag;
      valueSlots[base + index] = frameSlots[index];
    }
    base += slots;
  }
  // The slots were written through raw pointers, so both arrays are marked as changed by hand.
  DirtyObject(tags->Get());
  DirtyObject(values->Get());
}

// Whether the array, shorter than `kMapSortThreshold`, holds symbols alone, no two of them equal.
bool DistinctSymbols(const RefVar& tags) {
  // The count must be below kMapSortThreshold, the size of the hash array. The caller tests that
  // first in the same condition.
  const long count = Length(tags);
  const Ref* slots = ObjectPtr(tags.Get())->Slots();
  uint32_t hashes[kMapSortThreshold];
  for (long k = 0; k < count; ++k) {
    if (!IsSymbol(slots[k])) return false;
    hashes[k] = SymbolHash(slots[k]);
    // Symbols of one name have one stored hash.
    for (long j = 0; j < k; ++j)
      if (hashes[j] == hashes[k] && SymbolCompare(slots[j], slots[k]) == 0) return false;
  }
  return true;
}

// The union soups' methods frame: a new frame of the native methods' slots, then the script methods',
// set in one batch. It is laid out as copying the script methods one by one into a copy of the
// natives' frame lays it out, and grows once.
Ref UnionSoupMethodsFrame(const RefVar& scriptMethods) {
  RefVar natives(PrototypeMethodsFrame(&Runionsoupnativemethods, gUnionSoupNativeMethods));
  // Without a frame of script methods the native ones serve alone.
  if (!IsFrame(scriptMethods)) return natives.Get();
  RefVar tags;
  RefVar values;
  GatherSlots(natives, scriptMethods, &tags, &values);
  // Distinct symbols too few for the map to sort itself need no batch to lay them out: the frame is
  // made in one go. (A script method that shares a native's name takes the native's slot.)
  if (Length(tags) < kMapSortThreshold && DistinctSymbols(tags)) return FrameWithSlots(tags, values);
  // Taken for many tags or repeated ones. A script method named GetSize, for example, puts that
  // tag in the list twice; the script methods come second, so theirs is the value that stays.
  RefVar methods(AllocateFrame());
  SetFrameSlots(methods, tags, values);
  return methods.Get();
}

}  // namespace

void InitUnionSoupPrototype() {
  // A second call changes nothing, so union soups already cloned keep sharing one methods frame.
  if (NOTNIL(Runionsoupprototype)) return;
  AddGCRoot(Runionsoupprototype);
  // The script methods: the ROM's, or compiled from the ROM source tree (which needs the compiler, which
  // the program installs before start-up).
  RefVar methods(UnionSoupMethodsFrame(RefVar(ROMTreeObject(Runionsoupmethods, "unionsoupmethods"))));
  // The methods hang on the parent slot, so clones share them. The last three slots start as nil
  // and are filled by NewUnionSoup; the error code slot is left out, as it appears only when sort
  // tables disagree.
  const RefVar tags[] = {RefVar(RSSYM_parent), RefVar(RSSYMclass), RefVar(RSSYMsouplist),
                         RefVar(RSSYMthename), RefVar(RSSYMcursors)};
  const RefVar values[] = {methods, RefVar(InternName("UnionSoup")), RefVar(), RefVar(), RefVar()};
  Runionsoupprototype = FrameWithSlots(tags, values);
  RefVar variables(gVarFrame);
  if (!IsFrame(variables)) return;
  RefVar registry(Intern("UnionSoupRegistry"));
  // A registry that is already there is kept, along with the union soups in it.
  if (!FrameHasSlotRef(variables.Get(), registry.Get()))
    SetFrameSlot(variables, registry, RefVar(MakeArrayOfClassArray(0)));
  // No system world makes the user configuration here: an empty one lets `GetUserConfig` answer nil.
  RefVar configuration(Intern("userConfiguration"));
  if (!FrameHasSlotRef(variables.Get(), configuration.Get()))
    SetFrameSlot(variables, configuration, RefVar(AllocateFrame()));
}

void RegisterUnionSoupNatives() {
  // The table is static because it is passed as a template argument, which needs an object with
  // static storage. As in the methods table, the counts leave out the receiver.
  static constexpr SNativeRegistration kNatives[] = {
      {"FGetUnionSoup", FGetUnionSoup, 1},
      {"FGetUnionSoupAlways", FGetUnionSoupAlways, 1},
      {"UnionSoupAddIndex", UnionSoupAddIndex, 1},
      {"UnionSoupRemoveIndex", UnionSoupRemoveIndex, 1},
      {"UnionSoupFlush", UnionSoupFlush, 0},
      {"UnionSoupGetSize", UnionSoupGetSize, 0},
      {"UnionSoupAddTags", UnionSoupAddTags, 1},
      {"UnionSoupHasTags", UnionSoupHasTags, 0},
      {"UnionSoupGetTags", UnionSoupGetTags, 0},
      {"UnionSoupRemoveTags", UnionSoupRemoveTags, 1},
      {"UnionSoupModifyTag", UnionSoupModifyTag, 2},
      {"StoreCheckUnion", StoreCheckUnion, 0},
      {"StoreConvertSoupSortTables", StoreConvertSoupSortTables, 1},
  };
  RegisterNativeFunctions<kNatives>();
}
