// Soups on a store: the store's directory of soups (the name index, a soup index from each soup's
// name to the object id of its persistent frame), looking soups up, listing and creating them, and
// opening a soup into a plain soup frame with its index objects.
//
// The name index's key is the soup name as at most 39 UTF-16 characters, big-endian, without a
// terminator; its data is the persistent frame's object id. Names compare by the store's directory
// sort table.
#pragma once

#include "objects/Ref.h"

class RefVar;
class TSoupIndex;
struct SSortTableSaves;

constexpr long kMaxSoupNameLength = 39;
constexpr unsigned long kModTimeMask = 0x1FFFFFFF;  // modification times keep 29 bits

// The store methods (receiver: the store frame; a dead one throws -48017).
Ref StoreGetSoup(const RefVar& storeFrame, const RefVar& name);
Ref StoreHasSoup(const RefVar& storeFrame, const RefVar& name);
Ref StoreCreateSoup(const RefVar& storeFrame, const RefVar& name, const RefVar& indexes);
// As `StoreCreateSoup`, but NIL, with nothing changed, when the store already has a soup of that name:
// the name is looked up once for the check and the creation.
Ref StoreCreateSoupUnlessNamed(const RefVar& storeFrame, const RefVar& name, const RefVar& indexes);
// As `StoreCreateSoupUnlessNamed`, but the new soup is only stored: nothing reads its frame back until
// a look-up opens it through the name index, as it opens a soup an earlier run stored. (A union soup of
// the name, which must hold it at once, has it opened here.) For the soups made at every start, which
// most runs never ask for.
void StoreCreateUnopenedSoupUnlessNamed(const RefVar& storeFrame, const RefVar& name, const RefVar& indexes);
Ref StoreGetSoupNames(const RefVar& storeFrame);

// The object id of the soup's persistent frame, 0 when the store has no soup of that name.
unsigned long StoreGetSoupId(const RefVar& storeFrame, const RefVar& name);
// Adds the name with the soup's persistent frame id to the store's name index, or deletes it; a
// negative index result is thrown as such, a positive one as -48022.
void AddSoupName(const RefVar& storeFrame, const RefVar& name, unsigned long id);
void DeleteSoupName(const RefVar& storeFrame, const RefVar& name, unsigned long id);
// Opens the store's name index.
void InitNameIndex(TSoupIndex* index, const RefVar& storeFrame);
// Not a string -48402, a rich string -48426 (bad-type exceptions), 40 characters or more -48034 (a
// bad-value exception).
void CheckSoupName(const RefVar& name);
// Sets the persistent frame's `indexes` to the unique-id description followed by one new description
// per index spec given, and answers it.
Ref AddNewSoupIndexes(const RefVar& persistentFrame, const RefVar& storeFrame, const RefVar& indexes);
// The same, collecting the sort tables stored for the first time.
Ref AddNewSoupIndexes(const RefVar& persistentFrame, const RefVar& storeFrame, const RefVar& indexes,
                      SSortTableSaves* saves);
// Builds the soup frame's index objects from its persistent frame's descriptions.
void CreateSoupIndexObjects(const RefVar& soupFrame);
// The first index object for id 0, else the one whose info object is indexId; null when none.
TSoupIndex* GetSoupIndexObject(const RefVar& soupFrame, unsigned long indexId);
