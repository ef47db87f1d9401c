// The sort tables a store's indexes use, kept on the store itself so that the store sorts the same
// wherever it is mounted. The root frame's `sortTables` holds one triple {id, users, object id} per
// table; the object holds the table's bytes as the sort-table registry gives them (table 1 is built in
// and never stored: its object id is 0).
#pragma once

#include "objects/Ref.h"

class RefVar;
class TSortingTable;

// The registry's table for the root frame's `dirSortID`, or null.
const TSortingTable* StoreGetDirSortTable(const RefVar& storeFrame);
// Counts one more user of the table on the store, storing the table when it is new there. Id 0 does
// nothing; an id the registry does not know throws -48030. Answers true when the table was new on the
// store (the registry then counts one more use of it).
bool StoreSaveSortTable(const RefVar& storeFrame, long id);
// Counts one user less, deleting the stored table with the last one.
void StoreRemoveSortTable(const RefVar& storeFrame, long id);
// At mounting: every table the store keeps is subscribed to, or read into the registry.
void StoreLoadSortTables(const RefVar& storeFrame);
// At unmounting: one use of each table the store keeps is given back.
void StoreForgetSortTables(const RefVar& storeFrame);
// After a transaction that saved the tables of newIds (those `StoreSaveSortTable` answered true for)
// was aborted: their uses are given back and the root frame is dropped so that it reloads as the store
// now holds it.
void StoreSortTableSavesAborted(const RefVar& storeFrame, const long* newIds, long count);
