// The result codes of store operations. Stores return them as negative longs and never throw; the
// layers above a store turn a non-zero result into "evt.ex.fr.store" with the code as data
// (`ThrowOSErr`).
#pragma once

constexpr long kStoreErrNone = 0;
constexpr long kStoreErrOutOfObject = -10600;    // a read or write reaches outside the object
constexpr long kStoreErrCannotOpen = -10604;     // the backing file does not open or save; a password refused
constexpr long kStoreErrReadOnly = -10605;       // read-only medium, package store or read-only lock
constexpr long kStoreErrObjectDeleted = -10606;  // the object was deleted (or not found on flash)
constexpr long kStoreErrNoBlockRoom = -10607;    // no room in a flash block
constexpr long kStoreErrVerifyFailed = -10609;   // a flash write did not read back
constexpr long kStoreErrEndOfScan = -10610;      // end of a scan of the flash
constexpr long kStoreErrEraseNotDone = -10611;   // a flash erase has not completed yet
constexpr long kStoreErrNotFormatted = -10615;   // not formatted, or its layout is damaged
constexpr long kStoreErrNoSuchObject = -10616;   // id 0, an id never handed out, an id beyond the image
constexpr long kStoreErrFull = -10617;           // the store is full, or its memory ran out
constexpr long kStoreErrNotLocked = -10619;      // a transaction-bound operation outside a lock
constexpr long kStoreErrWriteProtected = -10621;  // the card holding the store is write-protected
constexpr long kStoreErrObjectTooLarge = -10622;  // larger than the whole store or a flash block
constexpr long kStoreErrNotImplemented = -10412;  // execute-in-place operations of stores without them
constexpr long kStoreErrNoMemory = -108;          // out of memory while creating stores

// Thrown as "evt.ex.fr.store" by the layers above a store.
constexpr long kStoreErrDamaged = -48005;  // a stored structure (bucket, entry, tag) is damaged
// A value that no stored object can carry: a native function whose host function is bound to no row
// of the native table, so nothing could bind it again when it is read. The object layer's code for an
// operation this system does not support.
constexpr long kStoreErrUnstorable = -48215;
// A soup index key field over the size limit, a node without room for a field, a slot outside a
// node, or an index node or description that is damaged or cannot be served.
constexpr long kStoreErrBadIndex = -48022;
// Index updates: the entry is already in the index, or its key may hold no further data item.
constexpr long kIndexErrDuplicateEntry = 1;
// Index updates: the key is in the index but the data item to remove is not.
constexpr long kIndexErrNoSuchData = 2;
