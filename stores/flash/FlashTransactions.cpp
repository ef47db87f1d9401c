// The flash store's transaction record: object 23, whose 4 data bytes, programmed to the zero word,
// are the commit point of the open transaction.
#include <bit>

#include "stores/BigEndian.h"
#include "stores/StoreErrors.h"
#include "stores/flash/FlashStore.h"

long TFlashStore::StartTransaction() {
  TObjRef ref;
  long result = AddObject(kTransactionRecordId, kStateNew, 4, ref, false, false);
  if (result == 0) fInTransaction = true;
  return result;
}

long TFlashStore::MarkCommitPoint() {
  TObjRef ref;
  long result = Lookup(kTransactionRecordId, kStateAny, ref);
  if (result != 0) return result;
  uint32_t zero = kFlashZeroWord;
  result = WriteWords(Translate(ref.offset + kObjectHeaderSize), &zero, 1);
  // A commit word that did not reach the flash leaves the transaction open: no commit may follow.
  if (result == 0) fRecoveryPending = true;
  return result;
}

long TFlashStore::TransactionState(long& state) {
  state = 0;
  TObjRef ref;
  long result = Lookup(kTransactionRecordId, kStateAny, ref);
  if (result == kStoreErrObjectDeleted) return 0;
  if (result != 0) return result;
  uint32_t word = 0;
  result = ReadWords(Translate(ref.offset + kObjectHeaderSize), &word, 1);
  if (result != 0) return result;
  state = std::popcount(word) >= 2 ? 1 : 2;
  return 0;
}

long TFlashStore::DeleteObjectAt(TObjRef& ref) {
  TFlashBlock& block = fBlocks[ref.offset >> fBlockShift];
  long result = 0;
  if (ref.dirEnt != kNoOffset) result = block.ZapDirEnt(ref.dirEnt);
  if (result == 0) result = block.ZapObject(ref.offset);
  if (result == 0) {
    fCache.Forget(ref.Id());
    ref.header.word0 = kObjectNoId | ~kObjectIdMask;
  }
  return result;
}

long TFlashStore::DeleteTransactionRecord() {
  TObjRef ref;
  long result = Lookup(kTransactionRecordId, kStateAny, ref);
  if (result == 0)
    result = DeleteObjectAt(ref);
  else if (result == kStoreErrObjectDeleted)
    result = 0;
  if (result != 0) return result;
  fInTransaction = false;
  fRecoveryPending = false;
  fTracker.Empty();
  fSeparatePresent = false;
  return 0;
}
