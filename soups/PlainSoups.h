// Plain soups: the methods of a soup on one store that read and change the soup itself (name,
// signature, info, flags, modification times, index list and sizes, key making, validity, emptying
// and removal), and the generic soup functions that host code calls on any soup by message, so that
// union soups answer them too.
//
// The persistent frame's `flags` bits 0 and 1 are the changed marks: every change of the soup's
// entries, indexes or info sets both; the backup protocol clears bit 1 alone.
#pragma once

#include <functional>

#include "objects/Ref.h"

class RefVar;
class TSoupIndex;

// The current time as soups and entries keep it: the real-time clock in minutes, low 29 bits.
Ref CurrentModTime();
// The soup's index object of a description (by its `index` id), null when it has none.
TSoupIndex* IndexObjectOf(const RefVar& soup, Ref description);
// Calls visit with the object id of every entry, in unique-id order; a failed walk is thrown.
void EachSoupEntryId(const RefVar& soup, const std::function<void(unsigned long)>& visit);
// The soup frame's `_proto`; "evt.ex.fr.store" -48016 when the soup was removed from its store.
Ref SoupPersistent(const RefVar& soup);
// Sets bits 0 and 1 of `flags` (NIL reads as 0, a non-integer throws -48406) and writes the
// persistent frame when asked; nothing at all when both bits are set already.
void SoupChanged(const RefVar& persistentFrame, bool write);
// Sets the soup frame's `Dirty` and marks the store wrapper dirty.
Ref PlainSoupDirty(const RefVar& soup);
// Drops the cached nodes of every index object of the soup and reads their descriptions again, after
// the store aborted a transaction.
void AbortSoupIndexes(const RefVar& soup);

// The plain soup methods (receiver first).
Ref CommonSoupGetName(const RefVar& soup);
Ref PlainSoupSetName(const RefVar& soup, const RefVar& name);
Ref PlainSoupGetStore(const RefVar& soup);
Ref PlainSoupGetIndexes(const RefVar& soup);
Ref PlainSoupIndexSizes(const RefVar& soup);
Ref PlainSoupGetSignature(const RefVar& soup);
Ref PlainSoupSetSignature(const RefVar& soup, const RefVar& signature);
Ref PlainSoupGetNextUID(const RefVar& soup);
Ref PlainSoupGetInfo(const RefVar& soup, const RefVar& slot);
Ref PlainSoupSetInfo(const RefVar& soup, const RefVar& slot, const RefVar& value);
Ref PlainSoupGetAllInfo(const RefVar& soup);
Ref PlainSoupSetAllInfo(const RefVar& soup, const RefVar& info);
Ref SoupGetFlags(const RefVar& soup);
Ref SoupSetFlags(const RefVar& soup, const RefVar& flags);
Ref PlainSoupRemoveAllEntries(const RefVar& soup);
Ref PlainSoupRemoveFromStore(const RefVar& soup);
Ref PlainSoupGetSize(const RefVar& soup);
Ref PlainSoupMakeKey(const RefVar& soup, const RefVar& key, const RefVar& path);
Ref SoupIsValid(const RefVar& soup);
Ref SoupGetIndexesModTime(const RefVar& soup);
Ref SoupGetInfoModTime(const RefVar& soup);

// Turns every cached entry of the soup into a plain frame holding its last contents.
void SoupCacheRemoveAllEntries(const RefVar& soup);

// The generic soup functions: each sends its message to the soup and answers the reply.
Ref SendSoup(const RefVar& soup, const char* selector, const RefVar& argument);
Ref SoupGetName(const RefVar& soup);
Ref SoupSetName(const RefVar& soup, const RefVar& name);
Ref SoupGetSignature(const RefVar& soup);
Ref SoupSetSignature(const RefVar& soup, long signature);
Ref SoupGetInfo(const RefVar& soup, const RefVar& slot);
Ref SoupSetInfo(const RefVar& soup, const RefVar& slot, const RefVar& value);
Ref SoupGetAllInfo(const RefVar& soup);
Ref SoupSetAllInfo(const RefVar& soup, const RefVar& info);
Ref SoupRemoveAllEntries(const RefVar& soup);
Ref SoupRemoveFromStore(const RefVar& soup);
Ref SoupGetStore(const RefVar& soup);
Ref SoupGetIndexes(const RefVar& soup);
Ref SoupGetNextUID(const RefVar& soup);
Ref Query(const RefVar& soup, const RefVar& querySpec);
Ref SoupQuery(const RefVar& soup, const RefVar& querySpec);
Ref SoupCopyEntries(const RefVar& soup, const RefVar& destination);
Ref SoupFlush(const RefVar& soup);
Ref SoupAddIndex(const RefVar& soup, const RefVar& description);
Ref SoupRemoveIndex(const RefVar& soup, const RefVar& path);
Ref SoupAdd(const RefVar& soup, const RefVar& frame);
Ref SoupAddWithUniqueID(const RefVar& soup, const RefVar& frame);
