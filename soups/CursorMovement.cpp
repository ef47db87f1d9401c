// Cursor movement and change tracking: leaving a park, moving by valid entries, going to keys and
// entries, counting, cloning, rebuilding after the soups or their indexes changed, and the notices
// the soups send. Every walk of the union index runs under a `TCursorWalkGuard`, so that a rebuild a
// script test asks for waits until the walk has returned.
#include "base/Exceptions.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "soups/CursorNatives.h"
#include "soups/Cursors.h"
#include "soups/Entries.h"
#include "soups/EntryKeys.h"
#include "soups/IndexDescriptions.h"
#include "soups/SoupErrors.h"
#include "soups/SoupSlots.h"
#include "soups/Tags.h"
#include "stores/Store.h"

namespace {

// The stop test of a walk: the valid test on each entry reached.
long WalkStopTest(const SKey& key, const SKey& data, void* refCon) {
  auto* walk = static_cast<SCursorWalk*>(refCon);
  bool made = false;
  bool stop = false;
  bool valid = walk->cursor->ValidTest(key, data, walk->forward, &made, &stop);
  walk->lastMade = made;
  walk->id = static_cast<long>(data);
  if (valid && walk->onValid(*walk, walk->cursor)) {
    walk->done = true;
    return 1;
  }
  if (!valid && stop) {
    walk->testSaidStop = true;
    return 1;
  }
  // A rebuild waits: the walk returns to let it run.
  return walk->cursor->HasPendingChange() ? 1 : 0;
}

bool CountDown(SCursorWalk& walk, TCursor*) {
  walk.count += walk.forward ? -1 : 1;
  return walk.count == 0;
}

bool CountUp(SCursorWalk& walk, TCursor*) {
  walk.count++;
  return false;
}

}  // namespace

TCursorWalkGuard::TCursorWalkGuard(TCursor* cursor) : fCursor(cursor) {
  fCursor->fWalkDepth++;
}

void TCursorWalkGuard::Finish() {
  if (fFinished) return;
  fFinished = true;
  if (--fCursor->fWalkDepth == 0) {
    fCursor->ReleaseTextCache();
    fCursor->ApplyPending();
  }
}

TCursorWalkGuard::~TCursorWalkGuard() {
  if (fFinished) return;
  // An exception is passing: a deferred rebuild that fails now leaves the cursor invalid.
  if (--fCursor->fWalkDepth != 0) return;
  fCursor->ReleaseTextCache();
  TExceptionHandler handler;
  if (handler.Run([&] { fCursor->ApplyPending(); }) != nullptr) fCursor->Invalidate();
}

void TCursor::ApplyPending() {
  if (fPending == EPending::kNone) {
    // Nothing deferred (every step of a walk that nothing changed): no handler is set up.
    fPendingKeep = true;
    fPendingRemoved = -1;
    return;
  }
  EPending pending = fPending;
  fPending = EPending::kNone;
  long depth = fWalkDepth;
  fWalkDepth = 0;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    if (pending == EPending::kInvalidate) {
      Invalidate();
    } else if (pending == EPending::kRebuild) {
      RebuildInfo(fPendingKeep, fPendingRemoved);
    }
  });
  fWalkDepth = depth;
  fPendingKeep = true;
  fPendingRemoved = -1;
  if (caught != nullptr) handler.PassOn();
}

long TCursor::Walk(SCursorWalk& walk) {
  walk.cursor = this;
  for (;;) {
    if (fPending != EPending::kNone) {
      // The rebuild keeps the walk's position, which the cursor's current entry may not show yet.
      fRepositioned = false;
      fRebuildInWalk = true;
      TExceptionHandler handler;
      Exception* caught = handler.Run([&] { ApplyPending(); });
      fRebuildInWalk = false;
      if (caught != nullptr) handler.PassOn();
      if (fSoupInfos == nullptr) return kSeekNoEntry;
      if (fRepositioned) {
        // The soup of the position went: the rebuild moved the cursor to the next valid entry.
        fRepositioned = false;
        if (ISNIL(fCurrentEntry)) return kSeekNoEntry;
        walk.id = static_cast<long>(fCurrentData);
        walk.lastMade = true;
        if (walk.onValid(walk, this)) return kSeekFound;
      }
    }
    walk.done = false;
    walk.testSaidStop = false;
    long result = fUnionIndex->Search(walk.forward, fCurrentKey, fCurrentData, WalkStopTest, &walk,
                                      &fCurrentKey, &fCurrentData, 0);
    if (result != kSeekFound) return result;
    if (walk.done) return kSeekFound;
    if (walk.testSaidStop) return kSeekNoEntry;
    // Stopped for a pending change: it runs at the top of the loop and the walk goes on from here.
  }
}

long TCursor::ExitParking(bool forward) {
  if ((fParkedAtEnd != 0) == forward) return kSeekNoEntry;
  if (!forward) {
    if (fEndBound == nullptr) return fUnionIndex->Last(&fCurrentKey, &fCurrentData);
    long result = fUnionIndex->FindPrior(*fEndBound, &fCurrentKey, &fCurrentData, fSecondaryOrder != 0,
                                         (fQueryFlags & kQueryEndExclKey) != 0);
    return result == kSeekNextGreater ? kSeekFound : result;
  }
  if (fBeginBound == nullptr) return fUnionIndex->First(&fCurrentKey, &fCurrentData);
  long result = fUnionIndex->Find(*fBeginBound, &fCurrentKey, &fCurrentData, fSecondaryOrder != 0);
  if (result == kSeekFound && (fQueryFlags & kQueryBeginExclKey) != 0) {
    SKey key = fCurrentKey;
    SKey data = fCurrentData;
    result = fUnionIndex->Next(key, data, 1, &fCurrentKey, &fCurrentData);
  }
  return result == kSeekNextGreater ? kSeekFound : result;
}

Ref TCursor::Move(long n) {
  if (fSoupInfos == nullptr) return NILREF;
  bool forward = n >= 0;
  bool wasDeleted = fDeleted != 0;
  if (n != 0) fDeleted = 0;
  TCursorWalkGuard guard(this);
  SCursorWalk walk;
  walk.cursor = this;
  walk.forward = forward;
  walk.onValid = CountDown;
  long result = kSeekFound;
  if (ISNIL(fCurrentEntry)) {
    result = ExitParking(forward);
    walk.count = n != 0 ? n : 1;
  } else {
    walk.count = n;
    if (wasDeleted && n > 0) walk.count -= 1;
    if (walk.count == 0) {
      walk.count = 1;
    } else {
      SKey key = fCurrentKey;
      SKey data = fCurrentData;
      result = forward ? fUnionIndex->Next(key, data, 0, &fCurrentKey, &fCurrentData)
                       : fUnionIndex->Prior(key, data, false, &fCurrentKey, &fCurrentData);
    }
  }
  bool found = false;
  if (result == kSeekFound) {
    bool made = false;
    bool stop = false;
    bool valid = ValidTest(fCurrentKey, fCurrentData, forward, &made, &stop);
    walk.lastMade = made;
    if (valid && CountDown(walk, this)) {
      found = true;
    } else if (!stop) {
      found = Walk(walk) == kSeekFound && walk.count == 0;
    }
  }
  // The union index may have been rebuilt by a deferred change; the position holds.
  if (found && fSoupInfos != nullptr) {
    if (!walk.lastMade) MakeEntryFaultBlock(static_cast<unsigned long>(static_cast<long>(fCurrentData)));
  } else {
    Park(forward);
  }
  guard.Finish();
  if (fSoupInfos == nullptr) return NILREF;
  return fDeleted != 0 ? Intern("deleted") : fCurrentEntry;
}

Ref TCursor::Reset() {
  if (ISNIL(fStartKey)) {
    Park(false);
    return Move(1);
  }
  RefVar key(fStartKey);
  return GotoKey(key);
}

Ref TCursor::ResetToEnd() {
  Park(true);
  return Move(-1);
}

bool TCursor::PinCurrentKey() {
  TSoupIndex* index = fUnionIndex->CurrentIndex();
  if (fBeginBound != nullptr) {
    long order = index->CompareKeys(fCurrentKey, *fBeginBound);
    if (order < 0 || (order == 0 && (fQueryFlags & kQueryBeginExclKey) != 0)) {
      // The first valid entry inside the bounds (not `Reset`, whose start key may lie outside them).
      Park(false);
      Move(1);
      return true;
    }
  }
  if (fEndBound != nullptr) {
    long order = index->CompareKeys(fCurrentKey, *fEndBound);
    if (order > 0 || (order == 0 && (fQueryFlags & kQueryEndExclKey) != 0)) {
      Park(true);
      Move(-1);
      return true;
    }
  }
  return false;
}

Ref TCursor::GotoKey(const RefVar& key) {
  if (fSoupInfos == nullptr) return NILREF;
  fDeleted = 0;
  SKey sought;
  RefVar type(fKeyType);
  KeyToSKey(key, type, &sought, nullptr, nullptr);
  long result = fUnionIndex->Find(sought, &fCurrentKey, &fCurrentData, fSecondaryOrder != 0);
  if (result != kSeekFound && result != kSeekNextGreater) {
    Park(true);
    return NILREF;
  }
  if (PinCurrentKey()) return fCurrentEntry;
  // Positioned for the move; a test that throws leaves the cursor parked, never on this mark.
  fCurrentEntry = TRUEREF;
  TExceptionHandler handler;
  if (handler.Run([&] { TCursor::Move(0); }) != nullptr) {
    Park(false);
    handler.PassOn();
  }
  if (fCurrentEntry == TRUEREF) Park(false);
  return fCurrentEntry;
}

Ref TCursor::GotoEntry(const RefVar& entry) {
  if (!IsSoupEntry(entry.Get())) ThrowOSErr(kSoupErrNotAnEntry);
  if (fSoupInfos == nullptr) return NILREF;
  RefVar path(fIndexPath);
  RefVar key(GetEntryKey(entry, path));
  if (ISNIL(key.Get())) return NILREF;
  fDeleted = 0;
  RefVar soup(EntrySoup(entry));
  long position = GetSoupInfoIndex(soup.Get());
  bool positioned = false;
  if (position >= 0 && !IsProxyEntry(entry)) {
    SKey sought;
    RefVar type(fKeyType);
    KeyToSKey(key, type, &sought, nullptr, nullptr);
    SKey data;
    data = static_cast<long>(EntryObjectId(entry));
    SKey nextKey;
    SKey nextData;
    long result = fUnionIndex->Member(position)->Next(sought, data, 0, &nextKey, &nextData);
    if (result == kSeekFound || result == kSeekNoEntry) {
      fCurrentKey = sought;
      fCurrentData = data;
      fCurrentEntry = entry.Get();
      fUnionIndex->SetCurrentSoup(position);
      if (PinCurrentKey()) return NILREF;
      TCursor::Move(0);
      positioned = true;
    }
  }
  if (!positioned) GotoKey(key);
  return MAKEBOOLEAN(fCurrentEntry == entry.Get());
}

long TCursor::CountEntries() {
  if (fSoupInfos == nullptr) return 0;
  CursorState saved;
  GetState(saved);
  long count = 0;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    RefVar first(Reset());
    if (ISNIL(first.Get()) || fSoupInfos == nullptr) return;
    TCursorWalkGuard guard(this);
    SCursorWalk walk;
    walk.forward = true;
    walk.onValid = CountUp;
    walk.count = 1;
    Walk(walk);
    count = walk.count;
    guard.Finish();
  });
  SetState(saved);
  if (caught != nullptr) handler.PassOn();
  return count;
}

Ref TCursor::Clone() {
  RefVar frame(CreateNewCursor());
  CursorObj(frame)->Init(frame, this);
  return frame.Get();
}

void TCursor::RebuildInfo(bool keep, long removed) {
  if (fWalkDepth > 0) {
    if (fPending == EPending::kNone) {
      fPendingKeep = keep;
      fPendingRemoved = removed;
    } else {
      fPendingKeep = fPendingKeep && keep;
      if (fPendingRemoved != removed) fPendingRemoved = -1;
    }
    if (fPending != EPending::kInvalidate) fPending = EPending::kRebuild;
    return;
  }
  long oldCurrent = fUnionIndex != nullptr ? fUnionIndex->CurrentSoup() : 0;
  if (!keep) {
    delete[] fSoupInfos;
    fSoupInfos = nullptr;
    delete fUnionIndex;
    fUnionIndex = nullptr;
    BuildSoupsInfo();
  }
  delete fUnionIndex;
  fUnionIndex = nullptr;
  delete[] fTagIndexes;
  fTagIndexes = nullptr;
  if (fSoupInfos == nullptr) {
    Invalidate();
    return;
  }
  long current = oldCurrent;
  bool currentGone = false;
  if (removed >= 0) {
    if (ISNIL(fCurrentEntry) && !fRebuildInWalk) {
      current = 0;
    } else if (removed == oldCurrent) {
      current = removed;
      currentGone = true;
    } else if (removed < oldCurrent) {
      current = oldCurrent - 1;
    }
  }
  CreateIndexes();
  if (fUnionIndex == nullptr) return;
  if (!currentGone) {
    fUnionIndex->SetCurrentSoup(current < fSoupCount ? current : 0);
    return;
  }
  // The soup that held the position went: on from the old key in the soups that remain.
  fUnionIndex->SetCurrentSoup(current);
  fRepositioned = true;
  SKey key = fCurrentKey;
  if (fUnionIndex->CurrentSoupGone(key, &fCurrentKey, &fCurrentData) != kSeekFound) {
    Park(false);
    return;
  }
  // Positioned for the move (a walk may stand there with no entry made); never left on this mark.
  if (ISNIL(fCurrentEntry)) fCurrentEntry = TRUEREF;
  TExceptionHandler handler;
  if (handler.Run([&] { TCursor::Move(0); }) != nullptr) {
    if (fCurrentEntry == TRUEREF) Park(false);
    handler.PassOn();
  }
  if (fCurrentEntry == TRUEREF) Park(false);
}

// While a walk runs, the walk owns the position: the notices that would move the cursor off its
// entry leave it to the walk, which goes on past that entry anyway.
void TCursor::EntryChanged(const RefVar& entry, bool keysChanged, bool tagsChanged) {
  if (fWalkDepth > 0 || ISNIL(fCurrentEntry) || !EQRef(entry.Get(), fCurrentEntry)) return;
  if (keysChanged) {
    GotoEntry(entry);
  } else if (tagsChanged && fTagIndexes != nullptr) {
    Move(0);
  }
}

void TCursor::EntryReadded(const RefVar& oldEntry, const RefVar& newEntry) {
  if (NOTNIL(fCurrentEntry) && EQRef(oldEntry.Get(), fCurrentEntry)) fCurrentEntry = newEntry.Get();
}

void TCursor::EntryRemoved(const RefVar& entry) {
  if (fWalkDepth > 0 || ISNIL(fCurrentEntry) || !EQRef(entry.Get(), fCurrentEntry)) return;
  fDeleted = 0;
  Move(1);
  if (NOTNIL(fCurrentEntry)) fDeleted = 1;
}

void TCursor::EntrySoupChanged(const RefVar& oldEntry, const RefVar& newEntry) {
  if (fWalkDepth == 0 && NOTNIL(fCurrentEntry) && EQRef(oldEntry.Get(), fCurrentEntry)) GotoEntry(newEntry);
}

bool TCursor::SoupHasQueryIndexes(const RefVar& soup) const {
  RefVar persistent(IsFrame(soup) ? GetSlot(soup, RSSYM_proto) : NILREF);
  if (ISNIL(persistent.Get())) return false;
  RefVar path(fIndexPath);
  RefVar description(IndexPathToIndexDesc(persistent, path, nullptr));
  if (ISNIL(description.Get())) return false;
  if (NOTNIL(fTagSpec) && ISNIL(GetTagsIndexDesc(persistent))) return false;
  // A soup whose index keys another type than the first soup's cannot be merged with it.
  return ISNIL(fKeyType) || KeyTypesMatch(GetSlot(description, RSSYMtype), fKeyType);
}

void TCursor::SoupAdded(const RefVar& soup) {
  if (fMissingIndex != 0) return;
  if (SoupHasQueryIndexes(soup)) {
    RebuildInfo(false, -1);
  } else {
    fMissingIndex = 1;
    Invalidate();
  }
}

void TCursor::SoupRemoved(const RefVar& soup) {
  if (soup.Get() == fSoup) {
    Invalidate();
    return;
  }
  long position = GetSoupInfoIndex(soup.Get());
  if (position < 0) {
    UnregisterFromSoup(soup);
  } else if (fSoupCount > 1) {
    RebuildInfo(false, position);
  } else {
    Invalidate();
  }
}

void TCursor::SetSoup(const RefVar& soup) {
  RefVar old(fSoup);
  UnregisterFromSoup(old);
  fSoup = soup.Get();
  // Registered with the new soup, so that the notices of its members reach the cursor.
  RegisterInSoup(soup);
  RebuildInfo(false, -1);
}

void TCursor::IndexRemoved(const RefVar& description) {
  if (IsSymbolNamed(GetSlot(description, RSSYMtype), "tags")) {
    if (fTagIndexes != nullptr) Invalidate();
    return;
  }
  if (fSoupInfos != nullptr && IndexPathsEqual(GetSlot(description, RSSYMpath), fIndexPath)) Invalidate();
}

void TCursor::IndexObjectsChanged() {
  if (fSoupInfos != nullptr) RebuildInfo(true, -1);
}

void TCursor::SoupTagsChanged(const RefVar& soup) {
  if (ISNIL(fTagSpec)) return;
  long position = GetSoupInfoIndex(soup.Get());
  if (position < 0) return;
  RefVar persistent(GetSlot(soup, RSSYM_proto));
  RefVar description(GetTagsIndexDesc(persistent));
  if (ISNIL(description.Get())) return;
  RefVar tagSpec(fTagSpec);
  Ref encoded = EncodeQueryTags(description, tagSpec);
  if (fSoupInfos != nullptr && position < fSoupCount) fSoupInfos[position].queryTags = encoded;
}
