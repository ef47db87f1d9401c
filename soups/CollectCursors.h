// Making cursors for the soups (`Query` and `collect`), the collect cursor, which runs its query once
// and then moves over the list of entries it found, and the notices a soup sends the cursors open on
// it. Notices walk a copy of the soup's `cursors` list: the cursor operations they run may run
// scripts that open cursors on the same soup and so grow or compact that list.
#pragma once

#include "objects/RefHandles.h"
#include "soups/Cursors.h"

// Notice codes of `EachSoupCursorDo`.
enum ECursorNotice : long {
  kCursorNoticeSoupAdded = 0,         // a soup joined the union soup: the soup
  kCursorNoticeSoupRemoved = 1,       // a soup went away: the soup
  kCursorNoticeEntryRemoved = 2,      // the entry
  kCursorNoticeSetSoup = 3,           // the cursors' soup is replaced: the new soup
  kCursorNoticeTagsChanged = 4,       // the soup's tags changed
  kCursorNoticeIndexObjects = 5,      // the soup's index objects were rebuilt
  kCursorNoticeEntrySoupChanged = 6,  // an entry moved to another soup: old entry, new entry
  kCursorNoticeEntryReadded = 7,      // an entry was added again as a new entry: old entry, new entry
  kCursorNoticeIndexRemoved = 8,      // the index description
};

// A cursor over a list of (entry id, soup position) pairs collected once by its query.
class TCollectCursor : public TCursor {
 public:
  Ref Move(long n) override;
  Ref GotoEntry(const RefVar& entry) override;
  Ref GotoKey(const RefVar& key) override;
  Ref Clone() override;
  long CountEntries() override;
  void EntryRemoved(const RefVar& entry) override;
  void EntrySoupChanged(const RefVar& oldEntry, const RefVar& newEntry) override;
  void GCMark() override;
  void GCUpdate() override;
  void RebuildInfo(bool keep, long removed) override;
  void Invalidate() override;
  // The key of the current entry at the index path.
  Ref EntryKey() const override;

  static Ref CreateNewCollectCursor();
  // Runs the query and fills the list; the cursor stands on the first entry.
  void Collect();

 private:
  void DefineCurrentEntry();
  // The pair of the entry, or -1.
  long FindEntry(const RefVar& entry) const;
  void RemovePair(long position);
  void CollectOnce();

  Ref fCollected = NILREF;
  long fCollectedPosition = 0;
  bool fCollecting = false;
  bool fRecollect = false;
};

// Initialises the frame's cursor for the soup and spec.
void DefineCursor(const RefVar& soup, const RefVar& querySpec, const RefVar& cursorFrame);
// A new cursor frame on its first entry.
Ref CommonSoupQuery(const RefVar& soup, const RefVar& querySpec);
// A new collect cursor frame on its first entry; a plain cursor when memory runs out while collecting.
Ref SoupCollect(const RefVar& soup, const RefVar& querySpec);

// Tells every cursor open on the soup, last registered first.
void EachSoupCursorDo(const RefVar& soup, long code);
void EachSoupCursorDo(const RefVar& soup, long code, const RefVar& argument);
void EachSoupCursorDo(const RefVar& soup, long code, const RefVar& argument, const RefVar& second);
// After an entry's change was written: cursors standing on it follow a key change, or test it again
// after a tags change.
void EachSoupCursorEntryChanged(const RefVar& soup, const RefVar& entry, bool keysChanged, bool tagsChanged);
