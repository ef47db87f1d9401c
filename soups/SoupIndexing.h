// Adding frames to a plain soup and keeping the soup's indexes in step with its entries: the four
// add modes, an entry's keys added to or deleted from every index, keys moved when an entry changes,
// a new index filled from the entries already there, and adding and removing indexes. Every write
// runs inside the store's lock and transaction, so a failure leaves the store as it was.
#pragma once

#include "objects/Ref.h"

class RefVar;
class TSoupIndex;
struct SKey;

// Add mode bits.
constexpr long kAddNoCopy = 1;       // store the frame itself and keep no cached frame in the entry
constexpr long kAddModTime = 2;      // set `_modTime` to the current time
constexpr long kAddNewUniqueId = 4;  // give the frame the soup's next unique id

// Adds the frame to the soup; the caller's frame becomes the entry, which is answered. A frame that
// already is an entry (of this soup or another) is moved.
Ref CommonSoupAddEntry(const RefVar& soup, const RefVar& frame, long mode);
// Adds (true) or deletes (false) the entry's keys in every index of the soup.
void AlterIndexes(bool add, const RefVar& soup, const RefVar& entry, unsigned long objectId);
// Moves the entry's keys in every index whose key differs between the frame as stored and the frame
// about to be stored; answers whether any key changed. Real and integer keys compare by value. The
// tags index is looked at only when tags (when given) is true on entry; it then says whether the
// entry's tags changed.
bool UpdateIndexes(const RefVar& soup, const RefVar& newFrame, const RefVar& oldFrame, unsigned long objectId,
                   bool* tags = nullptr);
// Adds or deletes one pair in an index; a negative result is thrown as such, a positive one (also
// when the index throws it) as -48022.
void ChangeSoupIndex(TSoupIndex* index, bool add, const SKey& key, const SKey& data);
// Fills the index of a description just added from every entry of the soup, committing once.
void IndexEntries(const RefVar& soup, const RefVar& description);

// The plain soup methods.
Ref PlainSoupAdd(const RefVar& soup, const RefVar& frame);
Ref SoupAddFlushed(const RefVar& soup, const RefVar& frame);
Ref PlainSoupAddWithUniqueID(const RefVar& soup, const RefVar& frame);
Ref SoupAddFlushedWithUniqueId(const RefVar& soup, const RefVar& frame);
Ref PlainSoupAddIndex(const RefVar& soup, const RefVar& description);
Ref PlainSoupRemoveIndex(const RefVar& soup, const RefVar& path);

// A copy of the frame with no part left in read-only memory that shares the frame's `_proto`.
Ref EnsureEntryInternal(const RefVar& frame);

// Throws an index result: negative ones as they are, positive ones as -48022 (a bad index).
void CheckIndexResult(long result);
// Slot `slot` of a fault block, read or written without reading the entry in.
Ref& FaultBlockSlot(Ref faultBlock, long slot);
// A script integer's value; anything else throws -48406 with the value.
long IntegerOrThrow(const RefVar& value);
