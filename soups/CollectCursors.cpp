// Making cursors, collect cursors and the notices soups send their cursors.
//
// The collected list of a collect cursor, an array of class `Array`:
//
//   [2p]      the entry's object id (integer)
//   [2p + 1]  the position of the entry's soup among the cursor's soups (integer)
//
// one pair per entry found, in cursor order. It grows by 64 elements while collecting and is cut to
// its length once at the end. A list made by a script cannot reach here: pairs are read back only
// after checking that both are integers in range.
#include "soups/CollectCursors.h"

#include "base/Exceptions.h"
#include "interpreter/ArrayNatives.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "soups/CursorNatives.h"
#include "soups/Entries.h"
#include "soups/EntryChanges.h"
#include "soups/EntryKeys.h"
#include "soups/SoupErrors.h"
#include "soups/SoupSlots.h"
#include "stores/Store.h"

namespace {

// Counted in elements, so the list gains room for 32 pairs at a time.
constexpr long kCollectGrowth = 64;

// Appends the walk's entry to the collector's list.
bool AppendPair(SCursorWalk& walk, TCursor* cursor) {
  auto* list = static_cast<RefVar*>(walk.refCon);
  long pairs = walk.count;
  // With 64 elements, pair 31 ends exactly at the limit and fits; pair 32 needs 66, so the list
  // grows to 128.
  if (2 * pairs + 2 > Length(*list)) SetLength(*list, Length(*list) + kCollectGrowth);
  SetArraySlotRef(list->Get(), 2 * pairs, MAKEINT(walk.id));
  SetArraySlotRef(list->Get(), 2 * pairs + 1, MAKEINT(cursor->UnionIndex()->CurrentSoup()));
  walk.count = pairs + 1;
  // False lets the walk go on to the next entry.
  return false;
}

}  // namespace

Ref TCollectCursor::CreateNewCollectCursor() {
  return NewCursorFrame(ECursorKind::kCollect);
}

// Collects again for as long as a rebuild arrives during the pass: RebuildInfo then only sets
// fRecollect, so collections never nest.
void TCollectCursor::Collect() {
  do {
    fRecollect = false;
    fCollecting = true;
    TExceptionHandler handler;
    Exception* caught = handler.Run([&] { CollectOnce(); });
    // Cleared before any exception is passed on. Left set, it would make later rebuilds ask for a
    // new collection that nobody starts.
    fCollecting = false;
    if (caught != nullptr) handler.PassOn();
  } while (fRecollect && HasSoupInfos());
}

// The base cursor finds the first entry, the walk appends the rest, and the cursor is then put
// back on the first entry.
void TCollectCursor::CollectOnce() {
  Park(false);
  fCollectedPosition = 0;
  RefVar first(TCursor::Move(1));
  // With nothing found the list is an empty array, so CountEntries gives 0 and each Move parks.
  if (ISNIL(first.Get()) || !HasSoupInfos()) {
    fCollected = MakeArrayOfClassArray(0);
    return;
  }
  // The walk moves the cursor's key, data and current soup, so those of the first entry are kept
  // for restoring below.
  long startSoup = fUnionIndex->CurrentSoup();
  SKey firstKey = fCurrentKey;
  SKey firstData = fCurrentData;
  RefVar list(MakeArrayOfClassArray(kCollectGrowth));
  // The first pair is written by hand, since the walk begins after the current entry. Starting
  // walk.count at 1 makes AppendPair write its first pair to elements 2 and 3.
  SetArraySlotRef(list.Get(), 0, MAKEINT(static_cast<long>(fCurrentData)));
  SetArraySlotRef(list.Get(), 1, MAKEINT(startSoup));
  fCollected = list.Get();
  SCursorWalk walk;
  walk.forward = true;
  walk.onValid = AppendPair;
  walk.refCon = &list;
  walk.count = 1;
  {
    TCursorWalkGuard guard(this);
    Walk(walk);
    guard.Finish();
  }
  // CountEntries takes the number of entries from the length, so the spare room must go: three
  // entries leave 6 elements, where 64 would count as 32 pairs.
  SetLength(list, 2 * walk.count);
  fCollected = list.Get();
  if (!HasSoupInfos()) return;
  // The soups may have become fewer meanwhile: a start position of 2 with two soups left falls
  // back to 0.
  fUnionIndex->SetCurrentSoup(startSoup < fSoupCount ? startSoup : 0);
  fCurrentKey = firstKey;
  fCurrentData = firstData;
  fCurrentEntry = first.Get();
  fParkedAtEnd = 0;
  fCollectedPosition = 0;
}

long TCollectCursor::CountEntries() {
  return IsArray(fCollected) ? Length(fCollected) / 2 : 0;
}

// The caller must have set fCollectedPosition within the list. A pair that is not two integers, or
// whose soup position is out of range, parks the cursor before the start instead of fetching an
// entry.
void TCollectCursor::DefineCurrentEntry() {
  RefVar list(fCollected);
  Ref id = GetArraySlotRef(list.Get(), 2 * fCollectedPosition);
  Ref position = GetArraySlotRef(list.Get(), 2 * fCollectedPosition + 1);
  if (!ISINT(id) || !ISINT(position) || RINT(position) < 0 || RINT(position) >= fSoupCount ||
      !HasSoupInfos()) {
    Park(false);
    return;
  }
  RefVar soup(fSoupInfos[RINT(position)].soup);
  fCurrentEntry = GetEntry(soup, static_cast<unsigned long>(RINT(id)));
  // Keeps the union index on the soup that the current entry came from.
  fUnionIndex->SetCurrentSoup(RINT(position));
}

// A linear search by identity, giving the pair's position or -1. The object id is compared first;
// as the same id may occur in several soups, a pair from another soup is passed over and the
// search goes on.
long TCollectCursor::FindEntry(const RefVar& entry) const {
  if (!IsArray(fCollected) || !HasSoupInfos() || !IsSoupEntry(entry.Get()) || IsProxyEntry(entry)) return -1;
  const Ref* block = NoFaultObjectPtr(entry.Get())->Slots();
  Ref soup = block[kFaultBlockSoupSlot];
  Ref id = block[kFaultBlockIdSlot];
  long pairs = Length(fCollected) / 2;
  for (long p = 0; p < pairs; ++p) {
    if (GetArraySlotRef(fCollected, 2 * p) != id) continue;
    Ref position = GetArraySlotRef(fCollected, 2 * p + 1);
    if (ISINT(position) && RINT(position) >= 0 && RINT(position) < fSoupCount &&
        fSoupInfos[RINT(position)].soup == soup)
      return p;
  }
  return -1;
}

Ref TCollectCursor::Move(long n) {
  long count = CountEntries();
  // Parked before the start counts as position -1, parked at the end as count. With five entries,
  // Move(1) from the start gives 0, Move(-1) from the end gives 4, and Move(3) from position 2
  // gives 5, which parks at the end.
  long position = NOTNIL(fCurrentEntry) ? fCollectedPosition + n : n + (fParkedAtEnd != 0 ? count : -1);
  if (position < 0) {
    Park(false);
    return NILREF;
  }
  if (position >= count) {
    Park(true);
    return NILREF;
  }
  fCollectedPosition = position;
  DefineCurrentEntry();
  return fCurrentEntry;
}

// An entry outside the collection gives NIL and leaves the position alone; a value that is no
// entry throws.
Ref TCollectCursor::GotoEntry(const RefVar& entry) {
  if (!IsSoupEntry(entry.Get())) ThrowOSErr(kSoupErrNotAnEntry);
  long position = FindEntry(entry);
  if (position < 0) return NILREF;
  fCollectedPosition = position;
  DefineCurrentEntry();
  return TRUEREF;
}

Ref TCollectCursor::GotoKey(const RefVar& key) {
  // The base class searches by key in the index; GotoEntry then turns the entry found into a
  // position in the list, or NIL when it was not collected.
  RefVar found(TCursor::GotoKey(key));
  if (ISNIL(found.Get())) return NILREF;
  return GotoEntry(found);
}

void TCollectCursor::RemovePair(long position) {
  RefVar list(fCollected);
  RefVar none;
  // Cuts both elements of the pair, so each later pair moves down by one position.
  ArrayMunger(list, 2 * position, 2, none, 0, 0);
  bool positioned = NOTNIL(fCurrentEntry);
  long pairs = Length(list) / 2;
  if (positioned && position == fCollectedPosition) {
    if (pairs == 0) {
      Park(false);
      return;
    }
    // When the current pair goes, the one that slid into its place becomes current. If it was the
    // last, the cursor steps back: removing position 3 of four leaves three pairs and position 2.
    if (fCollectedPosition == pairs) fCollectedPosition--;
    DefineCurrentEntry();
  } else if (position < fCollectedPosition) {
    // An earlier pair is gone, so the same entry now lies one position lower.
    fCollectedPosition--;
  }
}

void TCollectCursor::EntryRemoved(const RefVar& entry) {
  // During a walk AppendPair places pairs by walk.count, which a cut in the list would not lower.
  if (fWalkDepth > 0) return;
  long position = FindEntry(entry);
  if (position >= 0) RemovePair(position);
}

void TCollectCursor::EntrySoupChanged(const RefVar& oldEntry, const RefVar& newEntry) {
  long position = FindEntry(oldEntry);
  if (position >= 0) {
    RefVar soup(EntrySoup(newEntry));
    long soupPosition = GetSoupInfoIndex(soup.Get());
    if (soupPosition >= 0 && !IsProxyEntry(newEntry)) {
      // The pair is rewritten where it stands, so the entry keeps its place in the order even if
      // its new soup would sort it elsewhere.
      SetArraySlotRef(fCollected, 2 * position, MAKEINT(static_cast<long>(EntryObjectId(newEntry))));
      SetArraySlotRef(fCollected, 2 * position + 1, MAKEINT(soupPosition));
    } else {
      // The new soup is not among the cursor's soups, or the new entry is a proxy, which FindEntry
      // could never find again.
      RemovePair(position);
    }
  }
  // If the old entry is still current, the cursor moves to its replacement. After RemovePair
  // another entry may already be current, and then nothing more is done.
  if (NOTNIL(fCurrentEntry) && EQRef(oldEntry.Get(), fCurrentEntry)) GotoEntry(newEntry);
}

void TCollectCursor::RebuildInfo(bool keep, long removed) {
  // Read before the base call, so the decision rests on whether a walk was running when the
  // rebuild was asked for. In that case nothing is collected here.
  bool deferred = fWalkDepth > 0;
  TCursor::RebuildInfo(keep, removed);
  if (deferred) return;
  // A rebuild during the collection itself: the collection starts again once it has returned.
  if (fCollecting) {
    fRecollect = true;
    return;
  }
  if (HasSoupInfos()) Collect();
}

void TCollectCursor::Invalidate() {
  bool deferred = fWalkDepth > 0;
  TCursor::Invalidate();
  // Without a list CountEntries gives 0, so later moves only park. During a walk the list stays,
  // as pairs are still being added to it.
  if (!deferred) fCollected = NILREF;
}

Ref TCollectCursor::Clone() {
  RefVar frame(CreateNewCollectCursor());
  auto* copy = static_cast<TCollectCursor*>(CursorObj(frame));
  copy->TCursor::Init(frame, this);
  RefVar list(fCollected);
  // Each cursor needs a list of its own, because RemovePair and EntrySoupChanged alter it in
  // place. The `::` is needed because the member Clone hides the global one.
  copy->fCollected = IsArray(list) ? ::Clone(list) : NILREF;
  copy->fCollectedPosition = fCollectedPosition;
  return frame.Get();
}

// The key is worked out from the entry itself, because DefineCurrentEntry sets the entry and its
// soup but not fCurrentKey.
Ref TCollectCursor::EntryKey() const {
  if (ISNIL(fCurrentEntry) || !IsSoupEntry(fCurrentEntry)) return NILREF;
  RefVar entry(fCurrentEntry);
  RefVar path(fIndexPath);
  return GetEntryKey(entry, path);
}

void TCollectCursor::GCMark() {
  TCursor::GCMark();
  // The list is held by a plain Ref in a C++ object, so it must be marked here to survive a
  // collection, and updated in GCUpdate in case it moved.
  DIYGCMark(fCollected);
}

void TCollectCursor::GCUpdate() {
  TCursor::GCUpdate();
  fCollected = DIYGCUpdate(fCollected);
}

void DefineCursor(const RefVar& soup, const RefVar& querySpec, const RefVar& cursorFrame) {
  if (!IsFrame(soup)) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, soup);
  RefVar target(soup);
  if (NOTNIL(GetSlot(soup, RSSYMerrorcode))) {
    // Members that disagree in sort tables cannot be merged: the cursor walks the last one alone.
    RefVar soupList(GetSlot(soup, RSSYMsouplist));
    if (IsArray(soupList) && Length(soupList) > 0)
      target = GetArraySlotRef(soupList.Get(), Length(soupList) - 1);
  }
  CursorObj(cursorFrame)->Init(cursorFrame, target, querySpec);
  if (target.Get() != soup.Get()) {
    RefVar cursors(GetSlot(soup, RSSYMcursors));
    // The cursor was set up on the member soup; entering it in the union's own list lets notices
    // sent to the union reach it too.
    AddCursorToCache(cursors, cursorFrame);
  }
}

Ref CommonSoupQuery(const RefVar& soup, const RefVar& querySpec) {
  RefVar frame(TCursor::CreateNewCursor());
  DefineCursor(soup, querySpec, frame);
  CursorObj(frame)->Reset();
  return frame.Get();
}

// Falls back to a plain query cursor when memory runs out while collecting; other exceptions are
// passed on. DefineCursor runs outside the handler, so its errors reach the caller whatever their
// kind.
Ref SoupCollect(const RefVar& soup, const RefVar& querySpec) {
  RefVar frame(TCollectCursor::CreateNewCollectCursor());
  DefineCursor(soup, querySpec, frame);
  auto* cursor = static_cast<TCollectCursor*>(CursorObj(frame));
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] { cursor->Collect(); })) {
    if (!Subexception(caught->name, exOutOfMemory)) handler.PassOn();
    // The abandoned collect cursor leaves the soup's lists at once.
    RefVar held(cursor->CursorSoup());
    cursor->UnregisterFromSoup(held);
    cursor->Invalidate();
    return CommonSoupQuery(soup, querySpec);
  }
  return frame.Get();
}

namespace {

// Calls visit with the cursor of each frame of the soup's `cursors` list, last first, skipping empty
// slots. The walk holds a copy of the list and each cursor's binary while it is visited.
template <typename Visit>
void ForEachCursor(const RefVar& soup, Visit visit) {
  RefVar cursors(IsFrame(soup) ? GetSlot(soup, RSSYMcursors) : NILREF);
  if (!IsArray(cursors)) return;
  long count = Length(cursors);
  if (count == 0) return;
  // A visit may change the soup's list, for instance when a cursor is rebuilt or unregistered; the
  // copy keeps the indexes steady. Cursors added meanwhile are not visited.
  RefVar copy(MakeArrayOfClassArray(count));
  for (long k = 0; k < count; ++k)
    SetArraySlotRef(copy.Get(), k, GetArraySlotRef(cursors.Get(), k));
  for (long k = count - 1; k >= 0; --k) {
    RefVar frame(GetArraySlotRef(copy.Get(), k));
    if (ISNIL(frame.Get())) continue;
    RefVar holder;
    TCursor* cursor = CursorObjOrNull(frame, holder);
    if (cursor != nullptr) visit(cursor);
  }
}

// One notice to one cursor.
void NotifyCursor(TCursor* cursor, const RefVar& soup, long code, const RefVar& argument,
                  const RefVar& second) {
  // The tags notice passes the soup itself, and only the two notices about a replaced entry use
  // the second argument. Unknown codes are ignored.
  switch (code) {
    case kCursorNoticeSoupAdded:
      cursor->SoupAdded(argument);
      break;
    case kCursorNoticeSoupRemoved:
      cursor->SoupRemoved(argument);
      break;
    case kCursorNoticeEntryRemoved:
      cursor->EntryRemoved(argument);
      break;
    case kCursorNoticeSetSoup:
      cursor->SetSoup(argument);
      break;
    case kCursorNoticeTagsChanged:
      cursor->SoupTagsChanged(soup);
      break;
    case kCursorNoticeIndexObjects:
      cursor->IndexObjectsChanged();
      break;
    case kCursorNoticeEntrySoupChanged:
      cursor->EntrySoupChanged(argument, second);
      break;
    case kCursorNoticeEntryReadded:
      cursor->EntryReadded(argument, second);
      break;
    case kCursorNoticeIndexRemoved:
      cursor->IndexRemoved(argument);
      break;
    default:
      break;
  }
}

}  // namespace

// Suits the notices that need no argument: changed tags and changed index objects.
void EachSoupCursorDo(const RefVar& soup, long code) {
  RefVar none;
  EachSoupCursorDo(soup, code, none, none);
}

void EachSoupCursorDo(const RefVar& soup, long code, const RefVar& argument) {
  RefVar none;
  EachSoupCursorDo(soup, code, argument, none);
}

void EachSoupCursorDo(const RefVar& soup, long code, const RefVar& argument, const RefVar& second) {
  ForEachCursor(soup, [&](TCursor* cursor) {
    if (code == kCursorNoticeSoupAdded || code == kCursorNoticeSoupRemoved || code == kCursorNoticeSetSoup ||
        code == kCursorNoticeIndexObjects) {
      // A cursor that cannot be rebuilt over the soups that remain is left invalid; the change of the
      // soups goes on.
      TExceptionHandler handler;
      if (handler.Run([&] { NotifyCursor(cursor, soup, code, argument, second); }) != nullptr)
        cursor->Invalidate();
      return;
    }
    // For the remaining notices an exception leaves the loop, and cursors earlier in the list are
    // not told.
    NotifyCursor(cursor, soup, code, argument, second);
  });
}

void EachSoupCursorEntryChanged(const RefVar& soup, const RefVar& entry, bool keysChanged, bool tagsChanged) {
  // A change that touches neither keys nor tags is not reported to the cursors.
  if (!keysChanged && !tagsChanged) return;
  ForEachCursor(soup, [&](TCursor* cursor) { cursor->EntryChanged(entry, keysChanged, tagsChanged); });
}
