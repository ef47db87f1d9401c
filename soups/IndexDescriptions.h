// Index descriptions: the frames in a soup's `indexes` array that say what each index keys on
// (`structure`, `path`, `type`, `order`, `sortID`, `tags`, `index`), their checks, and the `IndexInfo`
// an index object is created from.
#pragma once

#include "objects/Ref.h"
#include "stores/index/IndexKeys.h"

class RefVar;
class TSortingTable;

// The sort tables a series of new index descriptions stored on a store for the first time, so that a
// transaction that fails afterwards can give their uses back (`StoreSortTableSavesAborted`).
struct SSortTableSaves {
  static constexpr long kMaxSaves = 16;
  long ids[kMaxSaves] = {};
  long count = 0;
};

// The description whose `type` is `tags`, from the last; NIL when there is none.
Ref GetTagsIndexDesc(const RefVar& persistentFrame);
// Equal single paths: the same value, or slotted objects of one kind, length and class with equal
// elements.
bool PathsEqual(Ref a, Ref b);
// Multi-slot paths (arrays of class `Array`) pairwise; a multi-slot path never equals a single one.
bool IndexPathsEqual(Ref a, Ref b);
// The description with that path, from the last; position (when given) receives its place.
Ref IndexPathToIndexDesc(const RefVar& persistentFrame, const RefVar& path, long* position);
// The registry's table for an integer `sortID`, else null.
const TSortingTable* GetIndexSortTable(const RefVar& description);
// Fills the key, data, duplicate and order fields (the root node and node size are the caller's);
// an unknown type throws -48011.
void IndexDescToIndexInfo(const RefVar& description, IndexInfo* info);
// Checks a description to be added to the soup, copies it, stores its sort table on the store and
// creates its index object there; answers the copy, which the caller appends to `indexes`. The whole
// description is checked before anything is written. saves (when given) collects the sort tables
// stored for the first time.
Ref NewIndexDesc(const RefVar& persistentFrame, const RefVar& storeFrame, const RefVar& description,
                 SSortTableSaves* saves);
