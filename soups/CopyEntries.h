// Copying every entry of a plain soup into another plain soup, usually on another store. A destination
// that never held an entry and whose indexes match the source's is filled fast: the entries' store
// objects are copied as they are and every index key by key with the entry ids translated. Anything
// else is copied entry by entry. Either copy runs in one transaction on the destination store, so a
// failure (a callback's exception included) leaves the destination as it was.
#pragma once

#include "kernel/UserTime.h"
#include "objects/Ref.h"

class RefVar;

// One copied entry: its object id on the source store and on the destination store.
struct PSSIDMapping {
  unsigned long sourceId;
  unsigned long destinationId;
};
// Unsigned comparison of the source ids: -1, 0 or 1.
int ComparePSSIDMapping(const PSSIDMapping& a, const PSSIDMapping& b);

// The clock the progress calls read: `GetGlobalTime`, unless a test puts a clock of its own here.
extern TTime (*gCopyProgressClock)();

// The soup methods CopyEntries and CopyEntriesWithCallback. The callback (a function of no arguments)
// is called at most once per interval (milliseconds) while the copy runs; no callback or an interval
// of 0 means no calls.
Ref PlainSoupCopyEntries(const RefVar& source, const RefVar& destination);
Ref PlainSoupCopyEntriesWithCallBack(const RefVar& source, const RefVar& destination, const RefVar& callback,
                                     const RefVar& interval);

// The entry-by-entry copy.
void SlowCopyEntries(const RefVar& source, const RefVar& destination, const RefVar& callback,
                     unsigned long intervalUnits);
// Whether the fast copy can serve the two soups: the same number of indexes, and for each index of
// the source one in the destination on the same path that keeps its keys alike (type, order, sort
// table and, for the tags index, the tag list), so that keys can move across unchanged.
bool CompareSoupIndexes(const RefVar& sourcePersistent, const RefVar& destinationPersistent);
// Copies every index of the source into the destination's index of the same path, translating entry
// ids through the table sorted by source id. A key whose entry has no pair is damage (-48012).
void CopySoupIndexes(const RefVar& source, const RefVar& destination, const PSSIDMapping* table, long count,
                     const RefVar& callback, unsigned long intervalUnits, TTime* lastCall);
// Calls the callback when intervalUnits clock units have passed since *lastCall, which then becomes
// the time after the call; answers whether it called.
bool CallBackIfDue(const RefVar& callback, unsigned long intervalUnits, TTime* lastCall);
