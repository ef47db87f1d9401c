// The store methods for scripts: a store's name, kind, signature and info frame, its sizes and write
// protection, locking and transactions, erasing, raw store objects, and flushing the unsaved entries
// of its soups. The receiver is a store frame; a dead one throws -48017.
#pragma once

#include "objects/Ref.h"

class RefVar;
class TStore;

Ref StoreGetName(const RefVar& storeFrame);
Ref StoreSetName(const RefVar& storeFrame, const RefVar& name);
Ref StoreGetKind(const RefVar& storeFrame);
Ref StoreGetSignature(const RefVar& storeFrame);
Ref StoreSetSignature(const RefVar& storeFrame, const RefVar& signature);
Ref StoreGetInfo(const RefVar& storeFrame, const RefVar& slot);
Ref StoreSetInfo(const RefVar& storeFrame, const RefVar& slot, const RefVar& value);
Ref StoreGetAllInfo(const RefVar& storeFrame);
Ref StoreSetAllInfo(const RefVar& storeFrame, const RefVar& info);
Ref StoreTotalSize(const RefVar& storeFrame);
Ref StoreUsedSize(const RefVar& storeFrame);
Ref StoreIsReadOnly(const RefVar& storeFrame);
Ref StoreIsValid(const RefVar& storeFrame);
Ref StoreLock(const RefVar& storeFrame);
Ref StoreUnlock(const RefVar& storeFrame);
Ref StoreAbort(const RefVar& storeFrame);
Ref StoreErase(const RefVar& storeFrame);
Ref StoreCheckWriteProtect(const RefVar& storeFrame);
// Raw store objects. Sizes, lengths and offsets below 0 are refused with the object layer's range
// error, and so is a write of more bytes than the binary holds.
Ref StoreReadObject(const RefVar& storeFrame, const RefVar& id, const RefVar& length, const RefVar& offset);
Ref StoreWriteObject(const RefVar& storeFrame, const RefVar& id, const RefVar& binary, const RefVar& length,
                     const RefVar& offset);
Ref StoreWriteWholeObject(const RefVar& storeFrame, const RefVar& id, const RefVar& binary);
Ref StoreNewObject(const RefVar& storeFrame, const RefVar& size);
Ref StoreDeleteObject(const RefVar& storeFrame, const RefVar& id);
Ref StoreSetObjectSize(const RefVar& storeFrame, const RefVar& id, const RefVar& size);
Ref StoreGetObjectSize(const RefVar& storeFrame, const RefVar& id);

// Passwords: a store's password is an 8-byte key object named by the root record's sixth word. Only
// the store's own key opens it.
Ref PasswordKey(const RefVar& password);
Ref StoreGetPasswordKey(TStore* store);
bool CheckStorePassword(TStore* store, const RefVar& password);
Ref StoreHasPassword(const RefVar& storeFrame);
// Nil on the internal store and for a wrong old password; a nil new password removes the key.
Ref StoreSetPassword(const RefVar& storeFrame, const RefVar& oldPassword, const RefVar& newPassword);

// Flushing: every cached entry with unsaved changes is written. Each answers true when any was.
Ref PlainSoupFlush(const RefVar& soup);
Ref FlushSoupList(const RefVar& list);
Ref StoreFlush(const RefVar& storeFrame);
