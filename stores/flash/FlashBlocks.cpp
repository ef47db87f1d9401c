/*
 * Keeps the in-memory records of a flash store's blocks in step with what lies in flash. Log
 * entries fill the physical and logical records, and a scan of the block's object area then finds
 * where its free space begins. Adding an object first claims a slot in the hashed directory, then
 * writes the header, then puts the header's offset into the slot; a full directory chain grows by
 * adding a bucket as an object of the same block. Offsets in the logical records are logical ones,
 * and the store translates them for each access. The write order relies on flash bits going only
 * from 1 to 0.
 */
#include "stores/flash/FlashBlocks.h"

#include <algorithm>

#include "stores/StoreErrors.h"
#include "stores/flash/FlashIterator.h"
#include "stores/flash/FlashStore.h"

// Two wanted values are patterns: kStateAny takes every state and kStateVisible takes new,
// committed and replacement. Any other value must be equal.
bool StateMatches(long actual, long wanted) {
  if (wanted == kStateAny) return true;
  if (wanted == kStateVisible)
    return actual == kStateNew || actual == kStateCommitted || actual == kStateReplacement;
  return actual == wanted;
}

// ----- Physical blocks -----

void TFlashPhysBlock::Init(TFlashStore* store, unsigned long offset) {
  fStore = store;
  fLogical = kNoOffset;
  fPhysical = offset;
  // 0 stands for "no log entry yet"; TFlashBlock::IsVirgin tests for it.
  fLogEntry = 0;
  fEraseCount = 1;
  fReserved = false;
}

void TFlashPhysBlock::SetBlockEntry(unsigned long entryOffset, const uint32_t* words) {
  fLogEntry = entryOffset;
  fEraseCount = words[kLogBlockEraseCount];
  fLogical = words[kLogBlockLogical];
  fReserved = false;
}

void TFlashPhysBlock::SetEraseEntry(unsigned long entryOffset, const uint32_t* words) {
  fLogEntry = entryOffset;
  fEraseCount = words[kLogEraseCount];
  // An erased block holds no logical block, but its non-zero log entry still tells it from a
  // virgin one.
  fLogical = kNoOffset;
  fReserved = false;
}

void TFlashPhysBlock::SetReservedEntry(unsigned long entryOffset, const uint32_t* words) {
  fLogEntry = entryOffset;
  fEraseCount = words[kLogReservedEraseCount];
  fLogical = words[kLogReservedLogical];
  fReserved = true;
}

// ----- Logical blocks -----

void TFlashBlock::Init(TFlashStore* store) {
  fStore = store;
  fBase = 0;
  fPhysical = kNoOffset;
  fRootDir = 0;
  fEnd = 0;
  fRecoverable = 0;
  // 0 means not yet chosen: SetBlockEntry replaces it with the block's first counted id.
  fNextId = 0;
  fSignature = 0;
}

// The physical offset becomes a block number by shifting. Null when the record has no physical
// block or the number is beyond the store's blocks, so callers must test the answer.
TFlashPhysBlock* TFlashBlock::PhysBlock() const {
  if (fPhysical == kNoOffset) return nullptr;
  unsigned long number = fPhysical >> fStore->BlockShift();
  return number < fStore->BlockCount() ? &fStore->PhysAt(number) : nullptr;
}

bool TFlashBlock::IsVirgin() const {
  TFlashPhysBlock* phys = PhysBlock();
  return phys == nullptr || phys->LogEntryOffset() == 0;
}

bool TFlashBlock::IsReserved() const {
  TFlashPhysBlock* phys = PhysBlock();
  return phys != nullptr && phys->IsReserved();
}

unsigned long TFlashBlock::RootDirSize() const {
  return fStore->BucketCount() * kBucketWords * 4 + 4;
}

// Takes the place, root directory and signature from the log entry, then walks the objects to
// rebuild fEnd and fRecoverable. `separateFound` is only ever set to true, so one flag can gather
// the answer over several blocks; the caller clears it first.
long TFlashBlock::SetBlockEntry(unsigned long entryOffset, const uint32_t* words, bool* separateFound) {
  // The root directory lies in the block's object area, or the log is damaged.
  unsigned long base = words[kLogBlockLogical];
  unsigned long root = words[kLogBlockRootDirectory];
  if (root < base + 4 ||
      root + kObjectHeaderSize + RootDirSize() > base + fStore->BlockSize() - kFlashLogAreaSize)
    return kStoreErrNotFormatted;
  fBase = base;
  fPhysical = words[kLogPhysical];
  fRootDir = root;
  // The objects start one word after the base, so this is the end of an empty block.
  fEnd = fBase + 4;
  fRecoverable = 0;
  fSignature = words[kLogBlockRandom] ^ words[kLogBlockTime];
  unsigned long number = fBase >> fStore->BlockShift();
  // A next id that the record already holds is kept, so filling the record again does not set it
  // back to the first id.
  if (fNextId == 0) fNextId = fStore->PSSIDFor(number, kFirstCountedId);
  fStore->PhysAt(fPhysical >> fStore->BlockShift()).SetBlockEntry(entryOffset, words);
  unsigned long limit = fBase + fStore->BlockSize() - kFlashLogAreaSize;
  unsigned long at = fBase;
  unsigned long next = 0;
  // Deleted objects are walked too: they still occupy space before fEnd, and their ids must count
  // as used below.
  while (NextObject(at, next, true) == 0) {
    SObject header;
    long result = ReadObjectAt(next, &header);
    if (result != 0) return result;
    // A header's length comes from flash, so the end is held to the start of the log area.
    fEnd = std::min(header.NextOffset(next), limit);
    if (header.IsDeleted())
      fRecoverable += header.NextOffset(0);
    else if (header.IsSeparate() && separateFound != nullptr)
      *separateFound = true;
    uint32_t id = header.Id();
    // The upper bits of an id name its home block, which need not be the block the object lies in.
    // The home's next id is raised so that it does not hand out this id again.
    unsigned long home = id >> fStore->ObjectIdShift();
    if (fStore->ObjectNumberFor(id) >= kFirstCountedId && home < fStore->BlockCount())
      fStore->BlockAt(home).RaiseNextId(id);
    at = next;
  }
  return 0;
}

// Only the place is recorded and no objects are scanned. The physical record's reserved mark makes
// Avail answer 0 and AddObject refuse.
void TFlashBlock::SetReservedEntry(unsigned long entryOffset, const uint32_t* words) {
  fBase = words[kLogReservedLogical];
  fPhysical = words[kLogPhysical];
  fStore->PhysAt(fPhysical >> fStore->BlockShift()).SetReservedEntry(entryOffset, words);
}

long TFlashBlock::ReadObjectAt(unsigned long offset, SObject* header) {
  uint32_t words[2];
  long result = fStore->ReadWords(fStore->Translate(offset), words, 2);
  header->word0 = words[0];
  header->word1 = words[1];
  return result;
}

// Finds the first object after `from`, or the block's first object when `from` is the block's
// base. `next` is set only on success; kStoreErrEndOfScan means that no further object was found.
long TFlashBlock::NextObject(unsigned long from, unsigned long& next, bool includeDeleted) {
  unsigned long limit = fBase + fStore->BlockSize() - kFlashLogAreaSize;
  bool stepOver = from != fBase;
  unsigned long at = stepOver ? from : fBase + 4;
  while (at + kObjectHeaderSize <= limit) {
    SObject header;
    long result = ReadObjectAt(at, &header);
    if (result != 0) return result;
    if (!header.IsValid()) {
      // Objects are laid down without erased gaps between them, so an erased word is the start of
      // free space. Any other invalid word, such as a zapped header, is passed one word at a time.
      if (header.word0 == kFlashErasedWord) return kStoreErrEndOfScan;
      at += 4;
      stepOver = false;
      continue;
    }
    if (stepOver || (!includeDeleted && header.IsDeleted())) {
      // The header's length is used only when its walk bit is set; otherwise the scan feels its
      // way on by single words.
      at = (header.word0 & kObjectWalkByWords) != 0 ? header.NextOffset(at) : at + 4;
      stepOver = false;
      continue;
    }
    next = at;
    return 0;
  }
  return kStoreErrEndOfScan;
}

// Space of deleted objects still counts as used here; it is tallied apart in fRecoverable. The
// answer is signed, and AddObject compares it as such.
long TFlashBlock::Avail() const {
  if (IsReserved()) return 0;
  long area = static_cast<long>(fStore->BlockSize() - kFlashLogAreaSize);
  // A record given a physical block counts from its end, also before its entry is written (a block
  // coming online, a compaction's target).
  if (fPhysical == kNoOffset) return area;
  return area - static_cast<long>(fEnd - fBase);
}

// Skips invalid ids but does not use up the one it answers: a second call gives the same id until
// fNextId is raised.
uint32_t TFlashBlock::NextPSSID() {
  while (!IsValidPSSID(fNextId))
    ++fNextId;
  return fNextId;
}

long TFlashBlock::BasicWrite(unsigned long offset, const void* buffer, unsigned long length) {
  return fStore->BasicWrite(fStore->Translate(offset), buffer, length);
}

unsigned long TFlashBlock::RootDirEnt(uint32_t id) const {
  // The mask picks a bucket correctly only if the bucket count is a power of two. With 16 buckets,
  // a hash of 0x35 gives 0x35 & 15 = 5, the sixth bucket after the directory's header.
  return fRootDir + kObjectHeaderSize + kBucketWords * 4 * (HashPSSID(id) & (fStore->BucketCount() - 1));
}

long TFlashBlock::ReadDirEntAt(unsigned long offset, uint32_t& word) {
  return fStore->ReadWords(fStore->Translate(offset), &word, 1);
}

// Zeros can be written over whatever the slot holds, since that only clears bits. The slot no
// longer reads as erased, so AddDirEnt will not use it again.
long TFlashBlock::ZapDirEnt(unsigned long offset) {
  uint32_t zero = kFlashZeroWord;
  return fStore->WriteWords(fStore->Translate(offset), &zero, 1);
}

long TFlashBlock::ZapObject(unsigned long offset) {
  SObject header;
  long result = ReadObjectAt(offset, &header);
  if (result != 0) return result;
  if (!header.IsValid() || (header.word0 & kObjectWalkByWords) == 0) return 0;
  fRecoverable += header.NextOffset(0);
  // Deletion clears a bit, which flash allows without an erase; a set bit means a live object.
  header.word0 &= ~kObjectDeleted;
  uint32_t words[2] = {header.word0, header.word1};
  return fStore->WriteWords(fStore->Translate(offset), words, 2);
}

long TFlashBlock::SetDirEntOffset(unsigned long entryOffset, unsigned long objectOffset) {
  uint32_t word = 0;
  long result = ReadDirEntAt(entryOffset, word);
  if (result != 0) return result;
  // The low byte, which holds the entry's kind, is kept. The slot was claimed with all offset bits
  // at 1, so filling in the offset only clears bits.
  word = SDirEnt::Make(objectOffset, word & 0xFF);
  return fStore->WriteWords(fStore->Translate(entryOffset), &word, 1);
}

// Whether a link word may be followed: a valid link into this block's object area.
static bool LinkInBlock(const SDirEnt& entry, unsigned long at, unsigned long base, unsigned long dataEnd) {
  if (!entry.IsValid() || !entry.IsLink()) return false;
  unsigned long target = entry.Target(at);
  return target >= base + 4 + kObjectHeaderSize && target + kBucketWords * 4 <= dataEnd;
}

bool TFlashBlock::IsLinkInBlock(const SDirEnt& entry, unsigned long at) const {
  return LinkInBlock(entry, at, fBase, fBase + fStore->BlockSize() - kFlashLogAreaSize);
}

unsigned long TFlashBlock::Number() const {
  return fBase >> fStore->BlockShift();
}

// Puts an entry into the first erased slot of the id's chain, adding a bucket when the chain is
// full. A target of kNoOffset claims the slot with its offset bits still erased, for
// SetDirEntOffset to fill in later.
long TFlashBlock::AddDirEnt(uint32_t id, unsigned long target, unsigned long& entryOffset, SDirEnt* entry) {
  unsigned long dataEnd = fBase + fStore->BlockSize() - kFlashLogAreaSize;
  unsigned long bucket = RootDirEnt(id);
  // A compaction builds a new directory in the scratch record: the chain ends known are the old one's.
  bool known = this != fStore->DummyBlock();
  unsigned long chain = HashPSSID(id) & (fStore->BucketCount() - 1);
  // Starting from the remembered last bucket saves reading the full ones before it; 0 means none
  // is remembered, and the walk starts at the root bucket.
  if (unsigned long end = known ? fStore->ChainEnd(Number(), chain) : 0; end != 0) bucket = end;
  // Each bucket is visited at most once: a chain has no more buckets than fit in the block.
  for (unsigned long hops = 0; hops <= fStore->BlockSize() / 64; ++hops) {
    bool moved = false;
    // The bucket is read once: only this loop's own writes change it, each to a slot it has passed.
    uint32_t words[kBucketWords];
    long read = fStore->ReadWords(fStore->Translate(bucket), words, kBucketWords);
    if (read != 0) return read;
    for (unsigned long slot = kBucketFirstEntry; slot <= kBucketLastEntry && !moved; ++slot) {
      unsigned long at = bucket + 4 * slot;
      SDirEnt word{words[slot]};
      long result = 0;
      if (word.word == kFlashErasedWord) {
        SDirEnt made{target == kNoOffset ? (0xFFFFFF00u | kDirEntObject)
                                         : SDirEnt::Make(target, kDirEntObject)};
        // Noted before the write: an entry the index names needlessly costs a check, one it missed
        // an object.
        fStore->IndexDirEntry(id, at);
        result = fStore->WriteWords(fStore->Translate(at), &made.word, 1);
        if (result == kStoreErrVerifyFailed) {
          // The slot did not take the word: it is zeroed and the next slot is tried.
          result = ZapDirEnt(at);
          if (result != 0) return result;
          continue;
        }
        if (result != 0) return result;
        entryOffset = at;
        if (entry != nullptr) *entry = made;
        if (known) fStore->SetChainEnd(Number(), chain, bucket);
        return 0;
      }
      if (LinkInBlock(word, at, fBase, dataEnd)) {
        bucket = word.Target(at);
        moved = true;
      }
    }
    if (moved) continue;
    unsigned long linkSlot = bucket + 4 * kBucketLink;
    // A bucket has two link words because ExtendDirBucket uses the second when the first fails to
    // verify.
    SDirEnt links[2] = {SDirEnt{words[kBucketLink]}, SDirEnt{words[kBucketLink + 1]}};
    long result = 0;
    if (LinkInBlock(links[0], linkSlot, fBase, dataEnd)) {
      bucket = links[0].Target(linkSlot);
    } else if (LinkInBlock(links[1], linkSlot + 4, fBase, dataEnd)) {
      bucket = links[1].Target(linkSlot + 4);
    } else {
      unsigned long extension = 0;
      result = ExtendDirBucket(linkSlot, extension);
      if (result != 0) return result;
      // The new bucket is searched on the next pass, where its erased slots take the entry.
      bucket = extension;
    }
  }
  // Reached only when the hops run out: a chain that long cannot be sound, so the directory counts
  // as damaged. A block of 0x10000 bytes allows 1025 passes.
  return kStoreErrNotFormatted;
}

long TFlashBlock::ExtendDirBucket(unsigned long slot, unsigned long& bucket) {
  TObjRef ref;
  // The bucket is added before the link is written, so a link never names a bucket that does not
  // exist yet. Its data stays erased, which makes every slot free.
  long result = AddObject(kDirectoryObjectId, 0, kBucketWords * 4, ref, false, false);
  if (result != 0) return result;
  // The link names the new bucket's data; its entries are read from word 1 on.
  uint32_t link = SDirEnt::Make(ref.offset + kObjectHeaderSize, kDirEntLink);
  result = fStore->WriteWords(fStore->Translate(slot), &link, 1);
  if (result == kStoreErrVerifyFailed) {
    result = ZapDirEnt(slot);
    if (result != 0) return result;
    result = fStore->WriteWords(fStore->Translate(slot + 4), &link, 1);
    // Both link words have failed, so this chain cannot grow and the block is reported as full.
    if (result == kStoreErrVerifyFailed) return kStoreErrNoBlockRoom;
  }
  if (result != 0) return result;
  bucket = ref.offset + kObjectHeaderSize;
  return 0;
}

// Answers the offset of the directory's header, as RootDirEnt expects, and leaves fRootDir to the
// caller.
long TFlashBlock::WriteRootDirectory(unsigned long& offset) {
  TObjRef ref;
  long result = AddObject(kDirectoryObjectId, 0, RootDirSize(), ref, false, false);
  if (result == 0) offset = ref.offset;
  return result;
}

// Writes only the header and sets aside the room for the data, which the caller writes afterwards.
// `size` is in bytes and is rounded up to whole words for the space taken.
long TFlashBlock::AddObject(uint32_t id, long state, unsigned long size, TObjRef& ref, bool separate,
                            bool xip) {
  if (IsReserved()) return kStoreErrNoBlockRoom;
  unsigned long entry = kNoOffset;
  if (id >= kFirstDirectoryEntryId) {
    // Claimed before the room is measured, because a new directory bucket takes space from the
    // same area and moves fEnd.
    long result = AddDirEnt(id, kNoOffset, entry, nullptr);
    if (result != 0) return result;
  }
  unsigned long length = ((size + 3) & ~3UL) + kObjectHeaderSize;
  for (;;) {
    unsigned long padding = 0;
    if (xip) {
      unsigned long page = 4096;
      unsigned long data = fEnd + kObjectHeaderSize + (size & (page - 1));
      // Places the data so that it ends on a page boundary, with the odd part of a page first. For
      // size 0x1100 and data that would start at 0x200 in a page, data is 0x300 and the padding
      // 0xD00; the data then runs from 0xF00 to 0x2000.
      padding = ((page - data % page) % page + 3) & ~3UL;
    }
    long room = Avail();
    if (room < static_cast<long>(padding + length)) return kStoreErrNoBlockRoom;
    if (padding != 0) {
      // Left erased, the gap would end NextObject's scan before it reached the object behind it.
      long result = fStore->Zap(fStore->Translate(fEnd), padding);
      if (result != 0) return result;
      fEnd += padding;
    }
    SObject header = SObject::Make(id, state, size, separate, xip);
    uint32_t words[2] = {header.word0, header.word1};
    unsigned long at = fEnd;
    long result = fStore->WriteWords(fStore->Translate(at), words, 2);
    if (result != 0) {
      long zapped = fStore->Zap(fStore->Translate(at), kObjectHeaderSize);
      // The bad place is given up for good. An ordinary object is tried again right behind it,
      // with the room measured anew; an xip object fails instead.
      fEnd += kObjectHeaderSize;
      if (zapped != 0) return zapped;
      if (result != kStoreErrVerifyFailed || xip) return result;
      continue;
    }
    fEnd += length;
    ref.header = header;
    ref.offset = at;
    ref.dirEnt = kNoOffset;
    if (entry == kNoOffset) return 0;
    for (;;) {
      result = SetDirEntOffset(entry, at);
      if (result == 0) break;
      if (result != kStoreErrVerifyFailed) return result;
      // The claimed slot did not take the offset, so a second entry is made with the offset in it
      // from the start. If that fails too, the object is marked deleted, since no entry would lead
      // to it.
      long again = AddDirEnt(id, at, entry, nullptr);
      if (again == 0) break;
      ZapObject(at);
      return again == kStoreErrNoBlockRoom ? kStoreErrNoBlockRoom : again;
    }
    ref.dirEnt = entry;
    return 0;
  }
}

// Reserved and virgin blocks answer kStoreErrObjectDeleted without a search. `ref` changes only on
// success, while `migrated`, if given, is first set to -1.
long TFlashBlock::Lookup(uint32_t id, long state, TObjRef& ref, long* migrated) {
  if (migrated != nullptr) *migrated = -1;
  if (IsReserved() || IsVirgin()) return kStoreErrObjectDeleted;
  TFlashIterator iterator(fStore, kIterDirEntries);
  long result = iterator.Lookup(*this, id, state, migrated);
  if (result == 0) ref = iterator.Ref();
  return result;
}
