// The script functions of the soup layer: the host functions bound by name to the native table's soup
// section. Most are the same functions the store and soup method frames hold.
#pragma once

#include "objects/Ref.h"

class RefVar;

// Binds the soup layer's host functions; runs once, from the layer's start-up.
void RegisterSoupNatives();

Ref FGetStores(const RefVar& rcvr);
Ref FIsSoupEntry(const RefVar& rcvr, const RefVar& value);
Ref FEntryValid(const RefVar& rcvr, const RefVar& entry);
Ref FEntrySoup(const RefVar& rcvr, const RefVar& entry);
Ref FEntryStore(const RefVar& rcvr, const RefVar& entry);
Ref FNewProxyEntry(const RefVar& rcvr, const RefVar& handler, const RefVar& object);
Ref FIsProxyEntry(const RefVar& rcvr, const RefVar& value);
Ref FEntrySize(const RefVar& rcvr, const RefVar& entry);
Ref FEntrySizeWithoutVBOs(const RefVar& rcvr, const RefVar& entry);
Ref FEntryTextSize(const RefVar& rcvr, const RefVar& entry);
Ref FEntryUniqueID(const RefVar& rcvr, const RefVar& entry);
Ref FEntryModTime(const RefVar& rcvr, const RefVar& entry);
Ref FEntryHandler(const RefVar& rcvr, const RefVar& entry);
Ref FEntrySetHandler(const RefVar& rcvr, const RefVar& entry, const RefVar& handler);
Ref FEntryCachedObject(const RefVar& rcvr, const RefVar& entry);
Ref FEntrySetCachedObject(const RefVar& rcvr, const RefVar& entry, const RefVar& object);
// The cursor the soup answers to `Query`.
Ref FQuery(const RefVar& rcvr, const RefVar& soup, const RefVar& querySpec);
