// The block level of the flash store: the record of each physical block and of each logical block,
// objects laid down one after another from a block's base + 4, and each block's directory that finds
// an object by id. A directory is a root directory object (id 3) of hash buckets of 16 words:
//
//   word 0       not used
//   words 1..13  entries (`SDirEnt`), one big-endian word each
//   words 14,15  a chain link to an extension bucket (id 3, 64 bytes), the second when the first failed
//
// An entry's bits 8..31 hold an offset / 4 and its low byte its kind (flash polarity: programmed = 0):
// 0xF7 an object's header (still reserved while bits 8..31 are erased), 0x77 a chain link to a
// bucket's data, 0xB3 a migration record, the zero word zapped, the erased word the end of the chain.
// An entry always points into the block that holds it: the offset bits above 64 MB come from the
// entry's own offset, so objects of a flash beyond 64 MB are found too.
#pragma once

#include <cstdint>

#include "stores/flash/FlashStoreLayout.h"

class TFlashStore;

constexpr unsigned long kNoOffset = 0xFFFFFFFF;
constexpr unsigned long kBucketWords = 16;
constexpr unsigned long kBucketFirstEntry = 1;
constexpr unsigned long kBucketLastEntry = 13;
constexpr unsigned long kBucketLink = 14;
constexpr uint32_t kDirEntObject = 0xF7;
constexpr uint32_t kDirEntLink = 0x77;
constexpr uint32_t kDirEntMigration = 0xB3;
constexpr uint32_t kFirstCountedId = 49;  // a block's first id to hand out is its number's ids + 49

// A directory entry word.
struct SDirEnt {
  uint32_t word = kFlashErasedWord;

  bool IsValid() const { return word >= 256 && word <= 0xFFFFFEFF && (word & 0x08) == 0; }
  bool IsIgnored() const { return (word & 0x40) == 0 && (word & 0x04) != 0; }
  bool IsObject() const { return (word & 0xC0) == 0xC0; }
  bool IsLink() const { return (word & 0x40) != 0 && (word & 0x80) == 0; }
  bool IsMigration() const { return (word & 0x44) == 0; }
  bool IsReserved() const { return (word >> 8) == 0xFFFFFF; }
  // The offset the entry points at, for an entry at `entryOffset`.
  unsigned long Target(unsigned long entryOffset) const {
    return ((word >> 6) & 0x3FFFFFC) | (entryOffset & ~0x3FFFFFFUL);
  }
  static uint32_t Make(unsigned long target, uint32_t kind) {
    return static_cast<uint32_t>((target & 0x3FFFFFF) >> 2) << 8 | kind;
  }
  unsigned long MigratedBlock() const { return word >> 22; }
  unsigned long MigratedObject() const { return (word >> 8) & 0x3FFF; }

  // A migration record: bits 22..31 the block the object now lives in, bits 8..21 its object
  // number, the low byte 0xB3.
  // (Block 1023 with object 16383 would read as an erased entry word and is refused too.)
  static bool IsValidMigratedObjectInfo(unsigned long block, uint32_t objectNumber) {
    return block < 1024 && objectNumber < 16384 && (block < 1023 || objectNumber < 16383);
  }
  void SetMigratedObjectInfo(unsigned long block, uint32_t objectNumber) {
    word = static_cast<uint32_t>(block) << 22 | objectNumber << 8 | kDirEntMigration;
  }
  void GetMigratedObjectInfo(unsigned long& block, uint32_t& objectNumber) const {
    block = MigratedBlock();
    objectNumber = static_cast<uint32_t>(MigratedObject());
  }
};

// A handle on one object header on flash: its words and the logical offsets of the header and of the
// directory entry that points at it. A reference an operation holds is on its store's list of live
// references while it runs (`Init`), so that a compaction can move the object under it; it leaves the
// list when it goes. Copying takes the words and offsets, never the place on a list.
struct TObjRef {
  SObject header{kObjectNoId | ~kFlashObjectIdMask, 0};
  unsigned long offset = kNoOffset;
  unsigned long dirEnt = kNoOffset;
  TFlashStore* store = nullptr;
  TObjRef* next = nullptr;
  TObjRef* previous = nullptr;

  TObjRef() = default;
  explicit TObjRef(TFlashStore* owner) { Init(owner); }
  TObjRef(const TObjRef& other) : header(other.header), offset(other.offset), dirEnt(other.dirEnt) {}
  TObjRef& operator=(const TObjRef& other) {
    header = other.header;
    offset = other.offset;
    dirEnt = other.dirEnt;
    return *this;
  }
  ~TObjRef() { Unlink(); }

  // Empties the reference and links it at the head of the store's list.
  void Init(TFlashStore* owner);
  void Unlink();

  uint32_t Id() const { return header.Id(); }
  unsigned long Size() const { return header.Size(); }
  long State() const { return header.State(); }
};

class TFlashPhysBlock {
 public:
  void Init(TFlashStore* store, unsigned long offset);
  void SetBlockEntry(unsigned long entryOffset, const uint32_t* words);
  void SetEraseEntry(unsigned long entryOffset, const uint32_t* words);
  void SetReservedEntry(unsigned long entryOffset, const uint32_t* words);

  unsigned long LogEntryOffset() const { return fLogEntry; }
  unsigned long EraseCount() const { return fEraseCount; }
  unsigned long GetPhysicalOffset() const { return fPhysical; }
  unsigned long LogicalOffset() const { return fLogical; }
  bool IsSpare() const { return fLogical == kNoOffset; }
  bool IsReserved() const { return fReserved; }
  // Records in the log that this block's logical block now lives on `target` (its root directory at
  // `rootDir`), then makes this block spare and erases it.
  long SetSpare(TFlashPhysBlock* target, unsigned long rootDir);

 private:
  TFlashStore* fStore = nullptr;
  unsigned long fLogical = kNoOffset;
  unsigned long fPhysical = 0;
  unsigned long fLogEntry = 0;
  unsigned long fEraseCount = 1;
  bool fReserved = false;
};

class TFlashBlock {
 public:
  void Init(TFlashStore* store);
  // Takes a block entry and reads the block's objects: its end, recoverable bytes and next ids.
  long SetBlockEntry(unsigned long entryOffset, const uint32_t* words, bool* separateFound);
  void SetReservedEntry(unsigned long entryOffset, const uint32_t* words);

  TFlashPhysBlock* PhysBlock() const;
  bool IsVirgin() const;
  bool IsReserved() const;
  unsigned long Base() const { return fBase; }
  unsigned long PhysicalOffset() const { return fPhysical; }
  unsigned long RootDirectory() const { return fRootDir; }
  unsigned long EndOffset() const { return fEnd; }
  unsigned long RecoverableBytes() const { return fRecoverable; }
  unsigned long Signature() const { return fSignature; }
  unsigned long RootDirSize() const;

  // The next valid header from `from` (the base: from the first object; else after the object at
  // `from`). -10610 at the end of the block's objects.
  long NextObject(unsigned long from, unsigned long& next, bool includeDeleted);
  long ReadObjectAt(unsigned long offset, SObject* header);
  long AddObject(uint32_t id, long state, unsigned long size, TObjRef& ref, bool separate, bool xip);
  long AddDirEnt(uint32_t id, unsigned long target, unsigned long& entryOffset, SDirEnt* entry);
  long SetDirEntOffset(unsigned long entryOffset, unsigned long objectOffset);
  long ExtendDirBucket(unsigned long slot, unsigned long& bucket);
  long WriteRootDirectory(unsigned long& offset);
  long ZapObject(unsigned long offset);
  long ZapDirEnt(unsigned long offset);
  long ReadDirEntAt(unsigned long offset, uint32_t& word);
  // Finds `id` in `state` (-1 any, 0 a visible one) through the directory; `migrated` gets the block
  // of a migration record for it (-1 none).
  long Lookup(uint32_t id, long state, TObjRef& ref, long* migrated);
  long BasicWrite(unsigned long offset, const void* buffer, unsigned long length);
  unsigned long RootDirEnt(uint32_t id) const;
  // Whether a chain link at `at` leads to a bucket inside this block's object area.
  bool IsLinkInBlock(const SDirEnt& entry, unsigned long at) const;
  unsigned long Number() const;

  // ----- Migration records -----
  // Called on an object's home block when its committed copy lies in `block`: the record of an
  // earlier move goes, and a new one names `block` unless that is the home block. 1 for a virgin
  // home block; 0 without a record when the numbers do not fit one.
  long ObjectMigrated(uint32_t id, unsigned long block);
  long AddMigDirEnt(uint32_t objectNumber, unsigned long block);
  // Zaps the first migration record for the object number of `id`.
  long ZapMigDirEnt(uint32_t id);
  // What a compaction would win back: the free space, deleted objects, and the unused entries of
  // extension buckets.
  long CalcRecoverableBytes();

  long Avail() const;
  // Moves the block onto the erased spare physical block at `spare` (stores/flash/FlashCompaction.cpp).
  long CompactInto(unsigned long spare);
  // Copies the live objects and migration records into `target`, which the table slot holds while
  // anything is added to it.
  long CompactInto(TFlashBlock* target);
  // How much a compaction of this block is worth: space to win and wear behind the average.
  int64_t EraseHeuristic(long yield) const;
  long CompactInPlace();
  long Yield() const { return IsReserved() ? 0 : Avail() + static_cast<long>(fRecoverable); }
  uint32_t NextPSSID();
  void UseNextPSSID() { ++fNextId; }
  void RaiseNextId(uint32_t id) {
    if (fNextId <= id) fNextId = id + 1;
  }

 private:
  TFlashStore* fStore = nullptr;
  unsigned long fBase = 0;
  unsigned long fPhysical = kNoOffset;
  unsigned long fRootDir = 0;
  unsigned long fEnd = 0;
  unsigned long fRecoverable = 0;
  uint32_t fNextId = 0;
  unsigned long fSignature = 0;
};

// Whether a header in `actual` state answers a lookup for `wanted` (-1 any, 0 10, 11 or 13).
bool StateMatches(long actual, long wanted);
