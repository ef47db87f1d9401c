// Cursors: the host object behind a query. A cursor walks the entries of one soup, or of the member
// soups of a union soup merged through its `TUnionSoupIndex`, in the order of one index, skipping the
// entries that fail the query's tests, and keeps its place while entries and soups change. Scripts
// hold it as a cursor frame whose `tcursor` slot is the binary object the cursor lives in
// (CursorNatives.h); the collector destroys it with that binary.
//
// A query's script tests run in the middle of a walk of the union index. A test may change the soups
// (add or remove an index, remove the soup or an entry), which asks the cursor to rebuild or
// invalidate itself; while a walk is under way the cursor defers that until the walk has returned, so
// that nothing the walk stands on is freed under it. The index objects of the member soups stay alive
// as long as the cursor holds their binaries (`CursorSoupInfo::indexObjects`).
#pragma once

#include <cstdint>

#include "objects/RefHandles.h"
#include "soups/UnionSoupIndex.h"
#include "stores/index/IndexKeys.h"

class TObjTextDecompressor;
struct SCursorTexts;

// One soup of a cursor, in the order of the soup list.
struct CursorSoupInfo {
  Ref soup = NILREF;
  Ref queryTags = NILREF;     // the tag spec encoded for this soup's tags, or NIL
  Ref indexObjects = NILREF;  // the soup's index-object binary the union index reads
};

// A saved position.
struct CursorState {
  long currentSoup = 0;
  RefVar currentEntry;
  SKey currentKey;
  SKey currentData;
  uint16_t parkedAndDeleted = 0;
};

// Query flags: which slots the query spec has.
constexpr unsigned long kQueryTagSpec = 0x001;
constexpr unsigned long kQueryWords = 0x002;
constexpr unsigned long kQueryText = 0x004;
constexpr unsigned long kQueryBeginKey = 0x008;
constexpr unsigned long kQueryBeginExclKey = 0x010;
constexpr unsigned long kQueryEndKey = 0x020;
constexpr unsigned long kQueryEndExclKey = 0x040;
constexpr unsigned long kQueryIndexValidTest = 0x080;
constexpr unsigned long kQueryValidTest = 0x100;
constexpr unsigned long kQueryEndTest = 0x200;
constexpr unsigned long kQueryEntireWords = 0x400;
constexpr unsigned long kQueryKeyBounds = 0x078;
constexpr unsigned long kQueryScriptTests = 0x380;
constexpr unsigned long kQueryAnyTest = 0x3FF;

struct SCursorWalk;

class TCursor {
 public:
  TCursor() = default;
  virtual ~TCursor();
  TCursor(const TCursor&) = delete;
  TCursor& operator=(const TCursor&) = delete;

  // Reads the query spec (NIL: `_uniqueID` order, no tests), builds the soups and the union index and
  // registers the cursor frame with the soup(s). The cursor is left parked before the beginning. A spec
  // that is neither NIL nor a frame throws "evt.ex.fr.type" -48400 with the query spec before anything else.
  void Init(const RefVar& cursorFrame, const RefVar& soup, const RefVar& querySpec);
  // The copy made by `Clone`, standing where other stands.
  void Init(const RefVar& cursorFrame, const TCursor* other);

  // Moves by n valid entries (0 revalidates the current position): the entry reached, NIL past an end,
  // or `deleted` for n = 0 after the current entry was removed.
  virtual Ref Move(long n);
  // True when the cursor now stands on the entry, else NIL; -48009 for a non-entry.
  virtual Ref GotoEntry(const RefVar& entry);
  // The first valid entry at or after the key, inside the bounds.
  virtual Ref GotoKey(const RefVar& key);
  virtual Ref Clone();
  virtual long CountEntries();
  virtual void EntryRemoved(const RefVar& entry);
  virtual void EntrySoupChanged(const RefVar& oldEntry, const RefVar& newEntry);
  virtual void GCMark();
  virtual void GCUpdate();
  // Rebuilds after the soups or their indexes changed; keep leaves the soup infos, removed is the
  // position of a soup that went (negative for none).
  virtual void RebuildInfo(bool keep, long removed);
  virtual void Invalidate();

  virtual Ref EntryKey() const;
  Ref Reset();
  Ref ResetToEnd();
  Ref Entry() const;
  Ref IsParked() const;
  Ref Status() const;
  void GetState(CursorState& state) const;
  void SetState(const CursorState& state);

  // Notifications from the soups (EachSoupCursorDo).
  void EntryChanged(const RefVar& entry, bool keysChanged, bool tagsChanged);
  void EntryReadded(const RefVar& oldEntry, const RefVar& newEntry);
  void SoupAdded(const RefVar& soup);
  void SoupRemoved(const RefVar& soup);
  void SetSoup(const RefVar& soup);
  void IndexRemoved(const RefVar& description);
  void IndexObjectsChanged();
  void SoupTagsChanged(const RefVar& soup);
  void UnregisterFromSoup(const RefVar& soup);
  // Whether the soup has the query's index (of the first soup's key type) and, with a tag spec, a
  // tags index.
  bool SoupHasQueryIndexes(const RefVar& soup) const;

  Ref CursorSoup() const { return fSoup; }
  Ref IndexPath() const { return fIndexPath; }
  Ref CurrentEntry() const { return fCurrentEntry; }
  bool HasSoupInfos() const { return fSoupInfos != nullptr; }
  bool HasTagIndexes() const { return fTagIndexes != nullptr; }
  long SoupCount() const { return fSoupCount; }
  // The soup's position among the soup infos (searched from the last), or -1.
  long GetSoupInfoIndex(Ref soup) const;
  Ref SoupInfoSoup(long k) const { return fSoupInfos[k].soup; }
  TUnionSoupIndex* UnionIndex() const { return fUnionIndex; }
  // Whether the index entry passes the query; made says the entry was made (and is the current
  // entry), stop that the walk must end here.
  bool ValidTest(const SKey& key, const SKey& data, bool forward, bool* made, bool* stop);
  bool HasPendingChange() const { return fPending != EPending::kNone; }
  // A new cursor frame holding a new `TCursor`.
  static Ref CreateNewCursor();

 protected:
  friend struct SCursorWalk;
  friend class TCursorWalkGuard;

  // Parks before the beginning or at the end.
  void Park(bool atEnd);
  void BuildSoupsInfo();
  void CreateIndexes();
  void RegisterInSoup(const RefVar& soup);
  void MakeEntryFaultBlock(unsigned long id);
  // Inside the bounds in the direction of travel (step 1 of the valid test alone).
  bool KeyBoundsValidTest(const SKey& key, bool forward, bool* stop) const;
  bool WordsTest(unsigned long id);
  bool TextTest(unsigned long id);
  SCursorTexts* Texts();
  // Leaves a park: the index result of reaching the first (last) position.
  long ExitParking(bool forward);
  bool PinCurrentKey();
  // Walks from the current position with the valid test (see SCursorWalk); answers the index result.
  long Walk(SCursorWalk& walk);
  // Runs a deferred rebuild or invalidation, if any.
  void ApplyPending();
  void ReleaseTextCache();
  // The begin or end bound encoded from a key.
  SKey* NewBound(const RefVar& key, bool upper, bool multiSlot);
  void FreeSoupState();

  Ref fSoup = NILREF;
  Ref fCursorFrame = NILREF;
  unsigned long fQueryFlags = 0;
  long fSoupCount = 0;
  CursorSoupInfo* fSoupInfos = nullptr;
  TUnionSoupIndex* fUnionIndex = nullptr;
  Ref fTagSpec = NILREF;
  TSoupIndex** fTagIndexes = nullptr;
  Ref fIndexPath = NILREF;
  Ref fKeyType = NILREF;
  uint8_t fSecondaryOrder = 0;
  Ref fWords = NILREF;
  char* fWordHints = nullptr;
  Ref fText = NILREF;
  Ref fIndexTest = NILREF;
  Ref fValidTest = NILREF;
  Ref fEndTest = NILREF;
  Ref fTestArguments = NILREF;
  Ref fStartKey = NILREF;
  Ref fBeginKey = NILREF;
  Ref fEndKey = NILREF;
  SKey* fBeginBound = nullptr;
  SKey* fEndBound = nullptr;
  unsigned long fMissingIndex = 0;
  SKey fCurrentData;
  Ref fCurrentEntry = NILREF;
  SKey fCurrentKey;
  uint8_t fParkedAtEnd = 0;
  uint8_t fDeleted = 0;

  SCursorTexts* fTexts = nullptr;

  // Deferred changes while a walk runs.
  enum class EPending : uint8_t { kNone, kRebuild, kInvalidate };
  long fWalkDepth = 0;
  EPending fPending = EPending::kNone;
  bool fPendingKeep = true;
  long fPendingRemoved = -1;
  // Set by a rebuild that moved the cursor itself (its current soup went).
  bool fRepositioned = false;
  // Set while a walk runs a deferred rebuild: the walk stands on a position even with no entry made.
  bool fRebuildInWalk = false;
};

// A walk of the cursor's union index with the valid test, from the current position: for each valid
// entry `onValid` decides whether the walk stops there.
struct SCursorWalk {
  bool forward = true;
  bool (*onValid)(SCursorWalk& walk, TCursor* cursor) = nullptr;
  void* refCon = nullptr;
  long count = 0;
  long id = 0;  // the entry's object id, for onValid
  bool testSaidStop = false;
  bool done = false;
  bool lastMade = false;
  TCursor* cursor = nullptr;
};

// Counts the cursor's walks; the outermost one runs a deferred rebuild when it ends, also when an
// exception passes (then a failed rebuild leaves the cursor invalid).
class TCursorWalkGuard {
 public:
  explicit TCursorWalkGuard(TCursor* cursor);
  ~TCursorWalkGuard();
  // Ends the walk normally: a deferred rebuild runs now and may throw.
  void Finish();
  TCursorWalkGuard(const TCursorWalkGuard&) = delete;
  TCursorWalkGuard& operator=(const TCursorWalkGuard&) = delete;

 private:
  TCursor* fCursor;
  bool fFinished = false;
};

// Puts the cursor frame into a `cursors` cache unless it is there already.
void AddCursorToCache(const RefVar& cache, const RefVar& cursorFrame);

// Whether two index `type` values key their entries the same way (the same kinds, slot by slot).
bool KeyTypesMatch(Ref a, Ref b);

// The shared text decompressor of the words and text tests, released after every cursor operation.
extern TObjTextDecompressor* gObjTextDecompressor;
