// Entry changes: writing a changed entry back to its store object with its index keys moved,
// flushing, replacing, undoing, copying, moving and removing entries, finding the one fault block for
// an object id, and telling whether a loaded entry holds unsaved changes. A proxy entry sends the
// matching entry message to its handler and answers what the handler answers.
#pragma once

#include "objects/Ref.h"

class RefVar;

// Change mode bits.
constexpr long kChangeKeepUniqueId = 1;  // the stored `_uniqueID` is put back when the frame's differs
constexpr long kChangeModTime = 2;       // `_modTime` becomes the current time
constexpr long kChangeTags = 4;          // the tags index is looked at too
constexpr long kChangeFlush = 8;         // write the frame itself and drop the loaded frame afterwards

Ref EntryChangeCommon(const RefVar& entry, long mode);
Ref EntryChange(const RefVar& entry);
Ref EntryChangeWithModTime(const RefVar& entry);
Ref EntryChangeVerbatim(const RefVar& entry);
Ref EntryFlush(const RefVar& entry);
Ref EntryFlushWithModTime(const RefVar& entry);
Ref EntryRemoveFromSoup(const RefVar& entry);
Ref EntryReplace(const RefVar& entry, const RefVar& frame);
Ref EntryReplaceWithModTime(const RefVar& entry, const RefVar& frame);
Ref EntryUndoChanges(const RefVar& entry);
Ref EntryCopy(const RefVar& entry, const RefVar& soup);
Ref EntryMove(const RefVar& entry, const RefVar& soup);
// Whether the object graph holds an object changed since it was loaded; false for a non-pointer and
// an entry not loaded. Every object is visited once, without recursion.
bool EntryDirty(Ref object);
// Slot 3 is not NIL; -48009 when not a fault block.
bool EntryIsResident(const RefVar& entry);
// The soup's fault block for the object id, made and cached when there is none.
Ref GetEntry(const RefVar& soup, unsigned long id);
