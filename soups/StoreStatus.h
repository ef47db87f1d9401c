// A store's version in its root record, its dirty mark and the bytes its directory takes: what the
// card-store manager and the docking code ask of a store beyond the script methods.
#pragma once

#include "objects/Ref.h"

class RefVar;
class TStore;

// The version word of the store's root record, 4 when the root object is still empty. Answers 0 or
// the store's error.
long GetStoreVersion(TStore* store, long* version);
// Writes the version into the root record when it differs (in a transaction of its own), then sets the
// frame's `version` slot. -48017 for a dead frame; -10606 when the root record cannot be sized or is
// shorter than a root record; otherwise 0 or the store's error.
long SetStoreVersion(const RefVar& storeFrame, long version);
// Marks the store wrapper dirty (it holds the store's lock until it is flushed clean).
long StoreDirty(const RefVar& storeFrame);
// The bytes of the soup-name index and of both hash tables.
long StoreOverhead(const RefVar& storeFrame);
