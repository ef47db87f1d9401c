// The flash store's blocks over a flash in memory: formatting, mounting from the log, objects laid
// down with their directory entries, bucket chains, and lookups after a remount, on flashes of 4 MB
// and of 128 MB (objects above 64 MB).
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "stores/BigEndian.h"
#include "stores/StoreErrors.h"
#include "stores/flash/FlashStore.h"
#include "tests/stores/flash/FlashStoreTestSupport.h"

namespace flash_store_blocks_test {
namespace {

constexpr unsigned long kBlock = 131072;

struct Mounted {
  TMemoryFlash flash;
  TFlashStore store;
  explicit Mounted(unsigned long blocks) : flash(kBlock, blocks) { Attach(); }
  void Attach() { EXPECT_EQ(store.AttachDriver(&flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0); }
  // A second store over the same flash, as after a restart.
  long Remount() {
    Attach();
    return store.Mount();
  }
  bool NeedsFormat() {
    unsigned char answer = 0;
    EXPECT_EQ(store.NeedsFormat(&answer), 0);
    return answer != 0;
  }
};

TEST(FlashStoreMount, AnErasedFlashMountsEmptyAndNeedsFormat) {
  Mounted m(32);
  EXPECT_EQ(m.store.Mount(), 0);
  EXPECT_TRUE(m.store.BlockAt(0).IsVirgin());
  EXPECT_TRUE(m.NeedsFormat());
}

TEST(FlashStoreMount, FormatLeavesTwoBlocksAndTheRootObject) {
  Mounted m(32);
  ASSERT_EQ(m.store.Format(), 0);
  EXPECT_FALSE(m.NeedsFormat());
  EXPECT_EQ(m.store.LogSequence(), 3u);  // the entries of blocks 0 and 1 took 2 and 3
  ASSERT_EQ(m.Remount(), 0);
  EXPECT_FALSE(m.NeedsFormat());
  EXPECT_EQ(m.store.LogSequence(), 3u);
  EXPECT_FALSE(m.store.BlockAt(0).IsVirgin());
  EXPECT_FALSE(m.store.BlockAt(1).IsVirgin());
  EXPECT_TRUE(m.store.BlockAt(2).IsVirgin());
  EXPECT_EQ(m.store.BlockAt(0).RootDirectory(), 4u);
  EXPECT_EQ(m.store.BlockAt(1).RootDirectory(), kBlock + 4);
  TObjRef ref;
  ASSERT_EQ(m.store.Lookup(kRootObjectId, kStateVisible, ref), 0);
  EXPECT_EQ(ref.State(), kStateCommitted);
  EXPECT_EQ(ref.Size(), 0u);
  EXPECT_EQ(m.store.Lookup(kRootObjectId, kStateNew, ref), kStoreErrObjectDeleted);
  EXPECT_EQ(m.store.Lookup(0x123, kStateVisible, ref), kStoreErrObjectDeleted);
}

TEST(FlashStoreMount, TheNewerOfTwoEntriesForABlockWins) {
  Mounted m(32);
  ASSERT_EQ(m.store.Format(), 0);
  // A later entry puts logical block 1 on physical block 5, written in block 0's log area (before the
  // older entry in the walk); then the other way round for logical block 2.
  uint32_t entry[kFlashBlockEntrySize / 4] = {};
  entry[kLogPhysical] = 5 * kBlock;
  entry[kLogBlockEraseCount] = 1;
  entry[kLogBlockLogical] = kBlock;
  entry[kLogBlockRootDirectory] = kBlock + 4;
  entry[kLogBlockROMMark] = kFlashErasedWord;
  ASSERT_EQ(m.store.AddLogEntryToPhysBlock(kFlashBlockEntry, kFlashBlockEntrySize, entry, 0, nullptr), 0);
  ASSERT_EQ(m.Remount(), 0);
  EXPECT_EQ(m.store.BlockAt(1).PhysicalOffset(), 5 * kBlock);
  EXPECT_TRUE(m.store.PhysAt(1).IsSpare());
  EXPECT_EQ(m.store.PhysAt(5).LogicalOffset(), kBlock);
}

TEST(FlashStoreMount, ABlockInUseAfterAVirginOneIsDamage) {
  Mounted m(32);
  ASSERT_EQ(m.store.Format(), 0);
  uint32_t entry[kFlashBlockEntrySize / 4] = {};
  entry[kLogPhysical] = 7 * kBlock;
  entry[kLogBlockLogical] = 4 * kBlock;
  entry[kLogBlockROMMark] = kFlashErasedWord;
  ASSERT_EQ(
      m.store.AddLogEntryToPhysBlock(kFlashBlockEntry, kFlashBlockEntrySize, entry, 7 * kBlock, nullptr), 0);
  EXPECT_EQ(m.Remount(), kStoreErrNotFormatted);
  EXPECT_TRUE(m.store.IsMounted());
}

TEST(FlashStoreMount, AnEntryNamingABlockBeyondTheFlashIsDamage) {
  Mounted m(32);
  ASSERT_EQ(m.store.Format(), 0);
  uint32_t entry[kFlashBlockEntrySize / 4] = {};
  entry[kLogPhysical] = 40 * kBlock;
  entry[kLogBlockLogical] = 2 * kBlock;
  ASSERT_EQ(m.store.AddLogEntryToPhysBlock(kFlashBlockEntry, kFlashBlockEntrySize, entry, 0, nullptr), 0);
  EXPECT_EQ(m.Remount(), kStoreErrNotFormatted);
}

TEST(FlashStoreObjects, ObjectsAreFoundAfterARemount) {
  Mounted m(32);
  ASSERT_EQ(m.store.Format(), 0);
  std::map<uint32_t, unsigned long> sizes;
  for (unsigned long i = 0; i < 300; ++i) {
    TObjRef ref;
    unsigned long size = (i * 37) % 700;
    ASSERT_EQ(m.store.AddObject(kFlashErasedWord, kStateCommitted, size, ref, false, false), 0) << i;
    EXPECT_TRUE(IsValidPSSID(ref.Id()));
    EXPECT_EQ(sizes.count(ref.Id()), 0u);
    sizes[ref.Id()] = size;
  }
  ASSERT_EQ(m.Remount(), 0);
  EXPECT_FALSE(m.NeedsFormat());
  for (auto [id, size] : sizes) {
    TObjRef ref;
    ASSERT_EQ(m.store.Lookup(id, kStateVisible, ref), 0) << id;
    EXPECT_EQ(ref.Size(), size);
    EXPECT_EQ(ref.Id(), id);
  }
  // New ids after a remount continue past every id found.
  TObjRef fresh;
  ASSERT_EQ(m.store.AddObject(kFlashErasedWord, kStateNew, 4, fresh, false, false), 0);
  EXPECT_EQ(sizes.count(fresh.Id()), 0u);
}

TEST(FlashStoreObjects, AFullBucketIsExtendedByAChain) {
  Mounted m(32);
  ASSERT_EQ(m.store.Format(), 0);
  TFlashBlock& block = m.store.BlockAt(0);
  // Ids of one bucket: the hash's low bits equal.
  std::vector<uint32_t> ids;
  for (uint32_t id = 0x1000; ids.size() < 30; ++id)
    if (IsValidPSSID(id) && (HashPSSID(id) & 63) == 5) ids.push_back(id);
  for (uint32_t id : ids) {
    TObjRef ref;
    ASSERT_EQ(block.AddObject(id, kStateCommitted, 8, ref, false, false), 0);
  }
  unsigned long link = block.RootDirEnt(ids[0]) + 4 * kBucketLink;
  SDirEnt word;
  ASSERT_EQ(block.ReadDirEntAt(link, word.word), 0);
  EXPECT_TRUE(word.IsLink());
  ASSERT_EQ(m.Remount(), 0);
  for (uint32_t id : ids) {
    TObjRef ref;
    EXPECT_EQ(m.store.BlockAt(0).Lookup(id, kStateAny, ref, nullptr), 0) << id;
  }
}

TEST(FlashStoreObjects, AHeaderThatDoesNotVerifyIsWrittenAgainAfterZeroedBytes) {
  Mounted m(32);
  ASSERT_EQ(m.store.Format(), 0);
  TFlashBlock& block = m.store.BlockAt(0);
  unsigned long end = block.EndOffset();
  // The object's writes: its directory entry, then its header, which is torn.
  m.flash.failWrite = m.flash.writes + 1;
  TObjRef ref;
  ASSERT_EQ(block.AddObject(0x2345, kStateCommitted, 12, ref, false, false), 0);
  EXPECT_EQ(ref.offset, end + 8);
  EXPECT_EQ(GetBigEndian32(m.flash.bytes.data() + end), 0u);
  ASSERT_EQ(m.Remount(), 0);
  ASSERT_EQ(m.store.Lookup(0x2345, kStateVisible, ref), 0);
  EXPECT_EQ(ref.offset, end + 8);
  EXPECT_EQ(m.store.BlockAt(0).EndOffset(), end + 8 + 8 + 12);
}

TEST(FlashStoreObjects, DeletedObjectsAreRecoverableSpace) {
  Mounted m(32);
  ASSERT_EQ(m.store.Format(), 0);
  TObjRef ref;
  ASSERT_EQ(m.store.AddObject(kFlashErasedWord, kStateCommitted, 100, ref, false, false), 0);
  TFlashBlock& block = m.store.BlockAt(static_cast<unsigned long>(m.store.WorkingBlock()));
  ASSERT_EQ(block.ZapObject(ref.offset), 0);
  EXPECT_EQ(block.RecoverableBytes(), 108u);
  ASSERT_EQ(block.ZapDirEnt(ref.dirEnt), 0);
  ASSERT_EQ(m.Remount(), 0);
  EXPECT_EQ(m.store.BlockAt(0).RecoverableBytes(), 108u);
  EXPECT_EQ(m.store.Lookup(ref.Id(), kStateAny, ref), kStoreErrObjectDeleted);
}

TEST(FlashStoreObjects, NoVirginBlockLeftIsAFullStore) {
  Mounted m(4);  // blocks 0 and 1 formatted, 2 virgin, 3 the scratch block
  ASSERT_EQ(m.store.Format(), 0);
  long result = 0;
  unsigned long made = 0;
  while (result == 0 && made < 100) {
    TObjRef ref;
    result = m.store.AddObject(kFlashErasedWord, kStateCommitted, 60000, ref, false, false);
    if (result == 0) ++made;
  }
  EXPECT_EQ(result, kStoreErrFull);
  EXPECT_EQ(made, 6u);  // two of 60,000 bytes in each of blocks 0, 1 and 2
  EXPECT_FALSE(m.store.BlockAt(2).IsVirgin());
}

// On 128 MB of flash, objects are made until the store reaches past 64 MB; those above are found
// after a remount (a directory entry keeps offsets below 64 MB; its block supplies the rest).
TEST(FlashStoreObjects, ObjectsAbove64MBAreFoundAfterARemount) {
  Mounted m(1024);
  ASSERT_EQ(m.store.Format(), 0);
  EXPECT_EQ(m.store.ObjectIdShift(), 18u);
  std::vector<std::pair<uint32_t, unsigned long>> high;
  while (high.size() < 20) {
    TObjRef ref;
    ASSERT_EQ(m.store.AddObject(kFlashErasedWord, kStateCommitted, 60000, ref, false, false), 0);
    if (ref.offset >= 64UL * 1024 * 1024) high.emplace_back(ref.Id(), ref.offset);
  }
  ASSERT_EQ(m.Remount(), 0);
  for (auto [id, offset] : high) {
    TObjRef ref;
    ASSERT_EQ(m.store.Lookup(id, kStateVisible, ref), 0) << id;
    EXPECT_EQ(ref.offset, offset);
  }
}

}  // namespace

namespace {

TEST(FlashStoreMount, ARootDirectoryOutsideItsBlockIsDamage) {
  for (uint32_t root :
       {0u, 2u, static_cast<uint32_t>(3 * kBlock - 1024 - 8), static_cast<uint32_t>(5 * kBlock)}) {
    Mounted m(32);
    ASSERT_EQ(m.store.Format(), 0);
    uint32_t entry[kFlashBlockEntrySize / 4] = {};
    entry[kLogPhysical] = 2 * kBlock;
    entry[kLogBlockLogical] = 2 * kBlock;
    entry[kLogBlockRootDirectory] = root;
    entry[kLogBlockROMMark] = kFlashErasedWord;
    ASSERT_EQ(
        m.store.AddLogEntryToPhysBlock(kFlashBlockEntry, kFlashBlockEntrySize, entry, 2 * kBlock, nullptr),
        0);
    EXPECT_EQ(m.Remount(), kStoreErrNotFormatted) << root;
  }
}

}  // namespace

namespace {

TEST(FlashStoreObjects, ABlockWithItsIdsUsedUpTakesNoNewObjects) {
  Mounted m(32);
  ASSERT_EQ(m.store.Format(), 0);
  // Block 0's counter at its last object number: one more id, then the next block's ids.
  uint32_t last = m.store.PSSIDFor(1, 0) - 1;
  m.store.BlockAt(0).RaiseNextId(last - 1);
  TObjRef ref;
  ASSERT_EQ(m.store.AddObject(kFlashErasedWord, kStateCommitted, 8, ref, false, false), 0);
  EXPECT_EQ(ref.Id(), last);
  ASSERT_EQ(m.store.AddObject(kFlashErasedWord, kStateCommitted, 8, ref, false, false), 0);
  EXPECT_EQ(ref.Id() >> m.store.ObjectIdShift(), 1u);  // block 1's own id
  EXPECT_EQ(ref.offset >> 17, 1u);
  EXPECT_EQ(m.store.WorkingBlock(), 1);
  // Objects with given ids still go into block 0.
  ASSERT_EQ(m.store.BlockAt(0).AddObject(0x345, kStateCommitted, 8, ref, false, false), 0);
}

}  // namespace

namespace {

TEST(FlashStoreMount, AnImageIsTheSameStoreOnlyWithTheSameSignatures) {
  Mounted m(32);
  ASSERT_EQ(m.store.Format(), 0);
  // A random number in block 0's entry, whatever the generator and the clock gave.
  m.flash.bytes[kBlock - 1024 + 52] = 0x12;
  ASSERT_EQ(m.Remount(), 0);
  EXPECT_NE(m.store.BlockAt(0).Signature(), 0u);
  EXPECT_TRUE(m.store.IsSameStore(m.flash.bytes.data(), m.flash.bytes.size()));
  // The same flash with another signature in block 0's entry (word 13, the random number).
  std::vector<char> other = m.flash.bytes;
  other[kBlock - 1024 + 52 + 3] ^= 1;
  EXPECT_FALSE(m.store.IsSameStore(other.data(), other.size()));
  // Images that hold no entry of this store: a blank card, one too short for an entry, none at all.
  std::vector<char> erased(32 * kBlock, static_cast<char>(0xFF));
  EXPECT_FALSE(m.store.IsSameStore(erased.data(), erased.size()));
  EXPECT_FALSE(m.store.IsSameStore(m.flash.bytes.data(), 1000));
  EXPECT_FALSE(m.store.IsSameStore(nullptr, m.flash.bytes.size()));
  // Block 0's entry cut by the image's end: its header fits, its signature does not, and nothing past
  // the end is read (the copy has exactly `size` bytes).
  for (unsigned long cut : {kBlock - 1024 + 32, kBlock - 1024 + 60}) {
    std::vector<char> shortImage(m.flash.bytes.begin(), m.flash.bytes.begin() + static_cast<long>(cut));
    EXPECT_FALSE(m.store.IsSameStore(shortImage.data(), shortImage.size()));
  }
  // A store's image whose entries name only blocks this store has not used yet.
  std::vector<char> unused = m.flash.bytes;
  unsigned long at = 0;
  while (m.store.NextLogEntry(at, at, kFlashBlockEntry, unused.data(), unused.size()) == 0)
    PutBigEndian32(unused.data() + at + 4 * kLogBlockLogical, static_cast<uint32_t>(31 * kBlock));
  EXPECT_FALSE(m.store.IsSameStore(unused.data(), unused.size()));
}

}  // namespace

}  // namespace flash_store_blocks_test
