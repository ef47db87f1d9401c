// Compaction and wear levelling of the flash store over small flashes in memory (blocks of 4 KB, so
// that a few objects fill a block): the working block's choice, what a compaction carries over (live
// objects, migration records) and what it drops, the log entries that record a move, reserved blocks moved
// whole, the heuristic's order, and a seeded model run across many compactions with remounts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/RomBugs.h"
#include "stores/BigEndian.h"
#include "stores/StoreErrors.h"
#include "stores/flash/FlashCompaction.h"
#include "stores/flash/FlashErrors.h"
#include "stores/flash/FlashStore.h"
#include "tests/stores/flash/FlashStoreTestSupport.h"

namespace {

constexpr unsigned long kSmallBlock = 4096;

struct SmallStore {
  TMemoryFlash flash;
  TFlashStore store;
  explicit SmallStore(unsigned long blocks = 8, unsigned long blockSize = kSmallBlock)
      : flash(blockSize, blocks) {
    EXPECT_EQ(store.AttachDriver(&flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
    EXPECT_EQ(store.Format(), 0);
  }
  long Remount() {
    EXPECT_EQ(store.AttachDriver(&flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
    long result = store.Mount();
    if (result == 0) result = store.RecoveryCheck(true);
    return result;
  }
  bool Erased(unsigned long physical) {
    return std::all_of(flash.bytes.begin() + static_cast<long>(physical * kSmallBlock),
                       flash.bytes.begin() + static_cast<long>((physical + 1) * kSmallBlock),
                       [](char c) { return c == static_cast<char>(0xFF); });
  }
};

// Every logical block in use has a physical block of its own that names it back; every other physical
// block is spare. Nothing is lost.
void ExpectBlocksAccounted(TFlashStore& store) {
  unsigned long count = store.BlockCount();
  std::vector<int> carriers(count, 0);
  for (unsigned long i = 0; i + 1 < count; ++i) {
    TFlashBlock& block = store.BlockAt(i);
    if (block.IsVirgin()) continue;
    unsigned long physical = block.PhysicalOffset() / store.BlockSize();
    ASSERT_LT(physical, count);
    EXPECT_EQ(store.PhysAt(physical).LogicalOffset(), i * store.BlockSize()) << "logical " << i;
    ++carriers[physical];
  }
  for (unsigned long p = 0; p < count; ++p) {
    EXPECT_LE(carriers[p], 1) << "physical " << p;
    if (carriers[p] == 0) {
      EXPECT_TRUE(store.PhysAt(p).IsSpare()) << "physical " << p << " is lost";
    }
  }
}

// Fills every logical block with committed objects of `size` bytes (block-level, no transaction).
std::vector<TObjRef> Fill(TFlashStore& store, unsigned long size) {
  std::vector<TObjRef> made;
  for (;;) {
    TObjRef ref;
    if (store.AddObject(kFlashErasedWord, kStateCommitted, size, ref, false, false) != 0) break;
    made.push_back(ref);
  }
  return made;
}

TEST(FlashCompaction, WithNothingToWinTheStoreIsFullWithoutCompacting) {
  SmallStore s;
  Fill(s.store, 900);
  long erases = s.flash.erases;
  TObjRef ref;
  EXPECT_EQ(s.store.AddObject(kFlashErasedWord, kStateCommitted, 900, ref, false, false), kStoreErrFull);
  EXPECT_EQ(s.flash.erases, erases);
  EXPECT_EQ(s.store.CompactionCount(), 0u);
}

TEST(FlashCompaction, AMoveKeepsLiveObjectsAndDropsDeletedOnes) {
  SmallStore s;
  std::vector<TObjRef> made = Fill(s.store, 900);
  ASSERT_FALSE(s.store.BlockAt(6).IsVirgin());
  // Block 3 keeps its first object; the others of block 3 are deleted.
  std::vector<TObjRef> inThree;
  for (const TObjRef& ref : made)
    if (ref.offset / kSmallBlock == 3) inThree.push_back(ref);
  ASSERT_GE(inThree.size(), 3u);
  std::string data(900, 'k');
  ASSERT_EQ(s.store.WriteObject(inThree[0], data.data(), 0, data.size()), 0);
  for (size_t i = 1; i < inThree.size(); ++i)
    ASSERT_EQ(s.store.DeleteObjectAt(inThree[i]), 0);
  // Object 200 of block 3 has moved to block 5: the record goes with block 3.
  ASSERT_EQ(s.store.BlockAt(3).AddMigDirEnt(200, 5), 0);
  unsigned long oldPhysical = s.store.BlockAt(3).PhysicalOffset() / kSmallBlock;
  unsigned long oldCount = s.store.PhysAt(oldPhysical).EraseCount();
  unsigned long spare = s.store.FindUnusedPhysicalBlock();
  ASSERT_NE(spare, kNoOffset);

  TObjRef added;
  ASSERT_EQ(s.store.AddObject(kFlashErasedWord, kStateCommitted, 900, added, false, false), 0);
  EXPECT_EQ(s.store.CompactionCount(), 1u);
  EXPECT_EQ(added.offset / kSmallBlock, 3u);
  EXPECT_EQ(s.store.BlockAt(3).PhysicalOffset(), spare * kSmallBlock);
  EXPECT_TRUE(s.store.PhysAt(oldPhysical).IsSpare());
  EXPECT_EQ(s.store.PhysAt(oldPhysical).EraseCount(), oldCount + 1);
  EXPECT_TRUE(s.Erased(oldPhysical));

  ASSERT_EQ(s.Remount(), 0);
  ExpectBlocksAccounted(s.store);
  EXPECT_EQ(s.store.BlockAt(3).PhysicalOffset(), spare * kSmallBlock);
  EXPECT_EQ(s.store.PhysAt(oldPhysical).EraseCount(), oldCount + 1);
  EXPECT_EQ(s.store.BlockAt(3).RecoverableBytes(), 0u);
  TObjRef found;
  ASSERT_EQ(s.store.Lookup(inThree[0].Id(), kStateCommitted, found), 0);
  std::string back(900, '\0');
  ASSERT_EQ(s.store.ReadObject(found, back.data(), 0, back.size()), 0);
  EXPECT_EQ(back, data);
  for (size_t i = 1; i < inThree.size(); ++i)
    EXPECT_EQ(s.store.Lookup(inThree[i].Id(), kStateAny, found), kStoreErrObjectDeleted);
  ASSERT_EQ(s.store.Lookup(added.Id(), kStateCommitted, found), 0);
  long migrated = -1;
  EXPECT_EQ(s.store.BlockAt(3).Lookup(s.store.PSSIDFor(3, 200), kStateAny, found, &migrated),
            kStoreErrObjectDeleted);
  EXPECT_EQ(migrated, 5);
  // The objects of the other blocks did not move.
  for (const TObjRef& ref : made) {
    if (ref.offset / kSmallBlock == 3) continue;
    ASSERT_EQ(s.store.Lookup(ref.Id(), kStateCommitted, found), 0);
    EXPECT_EQ(found.offset, ref.offset);
  }
}

TEST(FlashCompaction, OfEqualScoresTheLaterBlockIsCompacted) {
  SmallStore s;
  std::vector<TObjRef> made = Fill(s.store, 900);
  // The last object of blocks 2 and 4 goes: both yield the same.
  for (unsigned long b : {2UL, 4UL}) {
    TObjRef last;
    for (const TObjRef& ref : made)
      if (ref.offset / kSmallBlock == b) last = ref;
    ASSERT_EQ(s.store.DeleteObjectAt(last), 0);
  }
  ASSERT_EQ(s.store.BlockAt(2).Yield(), s.store.BlockAt(4).Yield());
  unsigned long two = s.store.BlockAt(2).PhysicalOffset();
  unsigned long four = s.store.BlockAt(4).PhysicalOffset();
  TObjRef added;
  ASSERT_EQ(s.store.AddObject(kFlashErasedWord, kStateCommitted, 900, added, false, false), 0);
  EXPECT_EQ(s.store.BlockAt(2).PhysicalOffset(), two);
  EXPECT_NE(s.store.BlockAt(4).PhysicalOffset(), four);
  EXPECT_EQ(added.offset / kSmallBlock, 4u);
}

TEST(FlashCompaction, TheHeuristicWeighsSpaceAgainstWear) {
  SmallStore s(4);
  TFlashBlock& block = s.store.BlockAt(0);
  TFlashPhysBlock& phys = *block.PhysBlock();
  struct Case {
    unsigned long eraseCount;  // of block 0; the others stay at 1
    long yield;
    int64_t expected;
  } cases[] = {
      {1, 0, 0},
      {1, 1023, 0},
      {1, 131072, 16384},
      {1, 5 * 1024, 25},
      // (average - count)³ with the average of 4 blocks: (1 + 1 + 1 + 101) / 4 = 26.
      {101, 0, (26 - 101) * (26 - 101) * (26 - 101)},
  };
  for (const Case& c : cases) {
    uint32_t entry[kFlashBlockEntrySize / 4] = {};
    entry[kLogBlockEraseCount] = static_cast<uint32_t>(c.eraseCount);
    entry[kLogBlockLogical] = 0;
    phys.SetBlockEntry(phys.LogEntryOffset(), entry);
    s.store.BlockCompacted();
    EXPECT_EQ(block.EraseHeuristic(c.yield), c.expected) << c.eraseCount << " " << c.yield;
  }
  // A block far behind the average beats any block's space: 30³ > (128 KB / 1 KB)².
  EXPECT_GT(int64_t{30} * 30 * 30, int64_t{128} * 128);
}

TEST(FlashCompaction, AReservedBlockIsMovedWholeAfterItsFirstFourBytes) {
  SmallStore s;
  // Logical block 5 is reserved on physical block 6: its bytes are a pattern, its first four a tag of
  // the flash's own.
  unsigned long physical = 6;
  ASSERT_TRUE(s.store.PhysAt(physical).IsSpare());
  for (unsigned long i = 0; i < kSmallBlock - kFlashLogAreaSize; ++i)
    s.flash.bytes[physical * kSmallBlock + i] = static_cast<char>(i * 7);
  uint32_t entry[kFlashReservedEntrySize / 4] = {};
  entry[kLogPhysical] = static_cast<uint32_t>(physical * kSmallBlock);
  entry[kLogReservedEraseCount] = 3;
  entry[kLogReservedLogical] = static_cast<uint32_t>(5 * kSmallBlock);
  ASSERT_EQ(s.store.AddLogEntryToPhysBlock(kFlashReservedEntry, kFlashReservedEntrySize, entry,
                                           physical * kSmallBlock, nullptr),
            0);
  ASSERT_EQ(s.Remount(), 0);
  ASSERT_TRUE(s.store.BlockAt(5).IsReserved());
  unsigned long spare = s.store.FindUnusedPhysicalBlock();
  ASSERT_NE(spare, kNoOffset);
  ASSERT_NE(spare, physical);
  std::string before = std::string(&s.flash.bytes[physical * kSmallBlock], kSmallBlock - kFlashLogAreaSize);

  ASSERT_EQ(s.store.BlockAt(5).CompactInto(spare * kSmallBlock), 0);
  EXPECT_TRUE(s.Erased(physical));
  EXPECT_TRUE(s.store.PhysAt(physical).IsSpare());
  EXPECT_EQ(s.store.PhysAt(physical).EraseCount(), 4u);
  std::string after(&s.flash.bytes[spare * kSmallBlock], kSmallBlock - kFlashLogAreaSize);
  EXPECT_EQ(after.substr(0, 4), std::string(4, '\xFF'));  // the target's own first bytes
  EXPECT_EQ(after.substr(4), before.substr(4));

  ASSERT_EQ(s.Remount(), 0);
  ExpectBlocksAccounted(s.store);
  EXPECT_TRUE(s.store.BlockAt(5).IsReserved());
  EXPECT_EQ(s.store.BlockAt(5).PhysicalOffset(), spare * kSmallBlock);
  EXPECT_EQ(s.store.PhysAt(spare).EraseCount(), 1u);
  EXPECT_EQ(s.store.PhysAt(physical).EraseCount(), 4u);
}

// A flash whose copies fail on demand.
class TFailingCopyFlash : public TMemoryFlash {
 public:
  TFailingCopyFlash() : TMemoryFlash(kSmallBlock, 8) {}
  bool failCopies = false;
  long Copy(unsigned long from, unsigned long to, unsigned long length) override {
    return failCopies ? kFlashErrWriteFailed : TMemoryFlash::Copy(from, to, length);
  }
};

// A compaction whose data copy fails leaves the block where it was; the handheld ROM went on and lost
// the object's data with the old block (VELTOR_ROM_BUGS).
TEST(FlashCompaction, AFailedCopyLeavesTheBlockWhereItWas) {
  TFailingCopyFlash flash;
  TFlashStore store;
  ASSERT_EQ(store.AttachDriver(&flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
  ASSERT_EQ(store.Format(), 0);
  std::vector<TObjRef> made = Fill(store, 900);
  TObjRef kept;
  for (TObjRef& ref : made) {
    if (ref.offset / kSmallBlock != 3) continue;
    if (kept.offset == kNoOffset)
      kept = ref;
    else
      ASSERT_EQ(store.DeleteObjectAt(ref), 0);
  }
  std::string data(900, 'd');
  ASSERT_EQ(store.WriteObject(kept, data.data(), 0, data.size()), 0);
  unsigned long before = store.BlockAt(3).PhysicalOffset();
  unsigned long spare = store.FindUnusedPhysicalBlock();
  flash.failCopies = true;
  long result = store.BlockAt(3).CompactInto(spare * kSmallBlock);
  flash.failCopies = false;
  TObjRef found;
  ASSERT_EQ(store.Lookup(kept.Id(), kStateCommitted, found), 0);
  std::string back(900, '\0');
  ASSERT_EQ(store.ReadObject(found, back.data(), 0, back.size()), 0);
  if (RomBugFixed()) {
    EXPECT_EQ(result, kFlashErrWriteFailed);
    EXPECT_EQ(store.BlockAt(3).PhysicalOffset(), before);
    EXPECT_EQ(back, data);
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(store.BlockAt(3).PhysicalOffset(), spare * kSmallBlock);
    EXPECT_EQ(back, std::string(900, '\xFF'));
  }
}

TEST(FlashCompaction, CompactionInStepsOrInPlaceIsNotOffered) {
  SmallStore s;
  EXPECT_EQ(s.store.StartCompact(), kFlashErrNotSupported);
  EXPECT_EQ(s.store.ContinueCompact(), kFlashErrNotSupported);
  EXPECT_EQ(s.store.RealContinueCompact(), kFlashErrNotSupported);
  EXPECT_EQ(s.store.BlockAt(0).CompactInPlace(), kFlashErrNotSupported);
  SCompactState state;
  EXPECT_FALSE(state.IsValid());
  state.Init();
  EXPECT_TRUE(state.IsValid());
  EXPECT_FALSE(state.InProgress());
  state.words[1] = 1;
  EXPECT_TRUE(state.InProgress());
  EXPECT_EQ(state.words[0], 0x626C7467u);  // 'bltg'
  EXPECT_EQ(state.words[5], 0x7A617266u);  // 'zarf'
}

// Filled to 70% of its capacity with objects of mixed sizes and emptied again, twenty times over: the
// store always finds room, compacting the deleted objects away.
TEST(FlashCompaction, FilledAndEmptiedManyTimesTheStoreNeverRunsFull) {
  SmallStore s(8, 131072);
  std::mt19937 random(7);
  const unsigned long target = s.store.StoreCapacity() * 7 / 10;
  for (int fill = 0; fill < 20; ++fill) {
    std::vector<unsigned long> ids;
    unsigned long live = 0;
    for (;;) {
      long size = 1 + static_cast<long>(random() % 4000);
      if (live + static_cast<unsigned long>(size) + 8 > target) break;
      unsigned long id = 0;
      ASSERT_EQ(s.store.NewObject(size, &id), 0) << "fill " << fill << " at " << live;
      ids.push_back(id);
      live += static_cast<unsigned long>(size) + 8;
    }
    for (unsigned long id : ids)
      ASSERT_EQ(s.store.DeleteObject(id), 0);
  }
  EXPECT_GT(s.store.CompactionCount(), 20u);
  ASSERT_EQ(s.Remount(), 0);
  ExpectBlocksAccounted(s.store);
}

// Creations, rewrites by copy, deletions and aborted groups at random on a small store whose live
// data stays under 40% of its capacity, with a remount every 50 steps: the store compacts again and
// again, the model always reads back and no physical block is ever lost.
TEST(FlashCompaction, RandomOperationsAcrossManyCompactions) {
  // Blocks of 16 KB: room enough for the space the store keeps free, small enough to compact often.
  SmallStore s(16, 16384);
  std::mt19937 random(126);
  std::map<unsigned long, std::string> model;
  unsigned long live = 0;
  unsigned long compactions = 0;
  const unsigned long limit = s.store.StoreCapacity() * 2 / 5;
  for (int step = 0; step < 3000; ++step) {
    bool group = random() % 10 == 0;
    bool abort = group && random() % 2 == 0;
    std::map<unsigned long, std::string> saved = model;
    unsigned long savedLive = live;
    if (group) s.store.LockStore();
    int count = group ? 2 + static_cast<int>(random() % 3) : 1;
    for (int i = 0; i < count; ++i) {
      unsigned op = model.empty() ? 0 : random() % 3;
      size_t size = 1 + random() % 700;
      auto it = model.begin();
      if (!model.empty()) std::advance(it, random() % model.size());
      if (op == 0 && live + size < limit) {
        std::string data(size, static_cast<char>('a' + step % 26));
        unsigned long id = 0;
        ASSERT_EQ(s.store.NewObject(data.data(), static_cast<long>(size), &id), 0) << "step " << step;
        model[id] = data;
        live += size;
      } else if (op == 1) {
        std::string data(it->second.size(), static_cast<char>('A' + step % 26));
        ASSERT_EQ(s.store.Write(it->first, 0, data.data(), static_cast<long>(data.size())), 0)
            << "step " << step;
        it->second = data;
      } else if (!model.empty()) {
        ASSERT_EQ(s.store.DeleteObject(it->first), 0) << "step " << step;
        live -= it->second.size();
        model.erase(it);
      }
    }
    if (group) {
      if (abort) {
        ASSERT_EQ(s.store.Abort(), 0) << "step " << step;
        model = saved;
        live = savedLive;
      } else {
        ASSERT_EQ(s.store.UnlockStore(), 0) << "step " << step;
      }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectModel(s.store, model)) << "step " << step;
    if (step % 50 == 49) {
      compactions += s.store.CompactionCount();
      ASSERT_EQ(s.Remount(), 0);
      ASSERT_NO_FATAL_FAILURE(ExpectBlocksAccounted(s.store));
      ASSERT_NO_FATAL_FAILURE(ExpectModel(s.store, model));
    }
  }
  EXPECT_GT(compactions, 50u);
}

}  // namespace
