// Migration records: a directory entry in an object's home block that names the block its committed
// copy moved to, so that a lookup goes there straight instead of walking every block. A record is only
// a hint: one that is missing or out of date costs a walk, never an object.
#include "stores/StoreErrors.h"
#include "stores/flash/FlashIterator.h"
#include "stores/flash/FlashStore.h"

long TFlashBlock::ObjectMigrated(uint32_t id, unsigned long block) {
  if (IsVirgin()) return 1;
  uint32_t number = fStore->ObjectNumberFor(id);
  if (!SDirEnt::IsValidMigratedObjectInfo(block, number)) return 0;
  long result = ZapMigDirEnt(id);
  if (result == 0 && block != Number()) result = AddMigDirEnt(number, block);
  return result;
}

long TFlashBlock::AddMigDirEnt(uint32_t objectNumber, unsigned long block) {
  if (IsReserved()) return kStoreErrNoBlockRoom;
  unsigned long entryOffset = 0;
  long result = AddDirEnt(fStore->PSSIDFor(Number(), objectNumber), kNoOffset, entryOffset, nullptr);
  if (result != 0) return result;
  SDirEnt record;
  record.SetMigratedObjectInfo(block, objectNumber);
  result = fStore->WriteWords(fStore->Translate(entryOffset), &record.word, 1);
  // A record that did not verify would read as some other entry: it is cancelled.
  if (result != 0) ZapDirEnt(entryOffset);
  return result;
}

long TFlashBlock::ZapMigDirEnt(uint32_t id) {
  if (IsVirgin() || IsReserved()) return 0;
  uint32_t number = fStore->ObjectNumberFor(id);
  uint32_t word = 0;
  TFlashIterator entries(fStore, &word, RootDirEnt(id));
  while (!entries.Done()) {
    entries.Next();
    SDirEnt entry{word};
    if (entry.IsMigration() && entry.MigratedObject() == number) return ZapDirEnt(entries.DirEntOffset());
  }
  return entries.Error();
}

long TFlashBlock::CalcRecoverableBytes() {
  if (IsReserved()) return 0;
  unsigned long unused = 0;
  for (unsigned long bucket = 0; !IsVirgin() && bucket < fStore->BucketCount(); ++bucket) {
    unsigned long linkSlot = fRootDir + kObjectHeaderSize + bucket * kBucketWords * 4 + kBucketLink * 4;
    SDirEnt links[2];
    if (fStore->ReadWords(fStore->Translate(linkSlot), &links[0].word, 2) != 0) continue;
    for (unsigned long i = 0; i < 2; ++i) {
      if (!IsLinkInBlock(links[i], linkSlot + 4 * i)) continue;
      TFlashIterator chain(fStore, nullptr, links[i].Target(linkSlot + 4 * i));
      unused += chain.CountUnusedDirEnt();
      break;
    }
  }
  return static_cast<long>(fRecoverable) + Avail() + static_cast<long>(4 * unused + 8 * (unused / 16));
}
