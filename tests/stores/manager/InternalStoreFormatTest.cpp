// The choice the store manager makes at start-up for a flash store that needs formatting: a flash
// holding no store, or a format cut short anywhere, is formatted; a damaged store is refused with
// -10615 and its flash left byte for byte as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stores/StoreErrors.h"
#include "stores/StoreManager.h"
#include "stores/flash/FlashStore.h"
#include "stores/flash/FlashStoreLayout.h"
#include "tests/stores/flash/FlashStoreTestSupport.h"
#include "tests/stores/flash/FlashTestSupport.h"

namespace internal_store_format_test {
namespace {

constexpr unsigned long kBlock = 8192;
constexpr unsigned long kBlocks = 16;

// A flash store started over a copy of an image as the manager starts the internal one.
struct StartedStore {
  TMemoryFlash flash{kBlock, kBlocks};
  TFlashStore store;
  explicit StartedStore(const std::vector<char>& image) {
    flash.bytes = image;
    EXPECT_EQ(store.Init(nullptr, 0, 0, 0, TFlashStore::kDirectFlashFlag, &flash), 0);
  }
};

// A formatted store holding objects in more than two logical blocks; their ids in `ids`.
std::vector<char> StoreWithObjects(std::vector<unsigned long>& ids) {
  StartedStore started(std::vector<char>(kBlock * kBlocks, static_cast<char>(0xFF)));
  EXPECT_EQ(started.store.Format(), 0);
  for (int k = 0; k < 6; ++k) {
    std::string data(3000, static_cast<char>('a' + k));
    unsigned long id = 0;
    EXPECT_EQ(started.store.NewObject(data.data(), static_cast<long>(data.size()), &id), 0);
    ids.push_back(id);
  }
  return started.flash.bytes;
}

// Prepares the store; on success the store is usable: formatted, a root object, a new object kept.
long PrepareAndUse(TFlashStore& store) {
  long result = PrepareInternalFlashStore(store, store);
  if (result != 0) return result;
  unsigned char needsFormat = 1;
  EXPECT_EQ(store.NeedsFormat(&needsFormat), 0);
  EXPECT_EQ(needsFormat, 0);
  unsigned long id = 0;
  EXPECT_EQ(store.NewObject(const_cast<char*>("kept"), 4, &id), 0);
  EXPECT_EQ(ReadAll(store, id), "kept");
  return 0;
}

TEST(InternalStoreFormat, AnErasedFlashIsFormatted) {
  StartedStore started(std::vector<char>(kBlock * kBlocks, static_cast<char>(0xFF)));
  EXPECT_TRUE(FlashHoldsNoStore(started.store));
  EXPECT_EQ(PrepareAndUse(started.store), 0);
}

TEST(InternalStoreFormat, AStoreInUseIsKept) {
  std::vector<unsigned long> ids;
  std::vector<char> image = StoreWithObjects(ids);
  StartedStore started(image);
  EXPECT_FALSE(FlashHoldsNoStore(started.store));
  EXPECT_EQ(PrepareInternalFlashStore(started.store, started.store), 0);
  EXPECT_EQ(started.flash.bytes, image);
  for (size_t k = 0; k < ids.size(); ++k)
    EXPECT_EQ(ReadAll(started.store, ids[k]), std::string(3000, static_cast<char>('a' + k)));
}

TEST(InternalStoreFormat, ADamagedStoreIsRefusedAndLeftAsItWas) {
  std::vector<unsigned long> ids;
  std::vector<char> image = StoreWithObjects(ids);
  {
    // Logical block 1 loses its block entry: block 2 is then in use after an unused block.
    StartedStore started(image);
    unsigned long at = 0;
    bool zapped = false;
    while (!zapped && started.store.NextLogEntry(at, at, kFlashBlockEntry) == 0) {
      uint32_t words[kFlashBlockEntrySize / 4];
      ASSERT_EQ(started.store.ReadWords(at, words, kFlashBlockEntrySize / 4), 0);
      if (words[kLogBlockLogical] != kBlock) continue;
      ASSERT_EQ(started.store.ZapLogEntry(at), 0);
      zapped = true;
    }
    ASSERT_TRUE(zapped);
    image = started.flash.bytes;
  }
  StartedStore damaged(image);
  unsigned char needsFormat = 0;
  damaged.store.NeedsFormat(&needsFormat);
  EXPECT_EQ(needsFormat, 1);
  EXPECT_EQ(PrepareInternalFlashStore(damaged.store, damaged.store), kStoreErrNotFormatted);
  EXPECT_EQ(damaged.flash.bytes, image);
}

// A format of a store in use, cut at every word written and every erase: the next start formats
// the flash (or, cut before the format changed anything, keeps the store) and the store is usable.
TEST(InternalStoreFormat, AFormatCutShortIsFormattedAgain) {
  std::vector<unsigned long> ids;
  std::vector<char> image = StoreWithObjects(ids);
  long total = 0;
  {
    StartedStore whole(image);
    long before = whole.flash.events;
    ASSERT_EQ(whole.store.Format(), 0);
    total = whole.flash.events - before;
  }
  ASSERT_GT(total, 10);
  int kept = 0;
  for (long cut = 0; cut <= total; ++cut) {
    std::vector<char> frozen;
    {
      StartedStore cutShort(image);
      cutShort.flash.cutAt = cutShort.flash.events + cut;
      cutShort.store.Format();
      frozen = cutShort.flash.bytes;
    }
    StartedStore restarted(frozen);
    ASSERT_EQ(PrepareAndUse(restarted.store), 0) << "cut " << cut;
    if (ReadAll(restarted.store, ids[0]) == std::string(3000, 'a')) ++kept;
  }
  // Only a cut before the format's first write keeps the old store.
  EXPECT_EQ(kept, 1);
}

// The same on the internal flash over the host flash, where every erase of the format rotates a block
// with the spare: cut at every word written and every erase, the next start formats the flash.
class InternalStoreFormatOnInternalFlash : public ::testing::Test {
 protected:
  void SetUp() override { fFresh = InternalFlashRig::MapWindows(); }
  void TearDown() override { InternalFlashRig::UnmapWindows(); }
  std::vector<char> fFresh;
};

TEST_F(InternalStoreFormatOnInternalFlash, AFormatCutShortIsFormattedAgain) {
  std::vector<char> start, withData, frozen, scratch;
  RunWithCut(fFresh, -1, start, [](TFlash*, long) {});
  unsigned long first = 0;
  RunWithCut(start, -1, withData, [&](TFlash* flash, long result) {
    ASSERT_EQ(result, 0);
    TFlashStore store;
    ASSERT_EQ(store.Init(nullptr, 0, 0, 0, TFlashStore::kDirectFlashFlag, flash), 0);
    ASSERT_EQ(PrepareInternalFlashStore(store, store), 0);
    // Objects in three of the flash's 128 KB blocks.
    for (int k = 0; k < 7; ++k) {
      std::string data(50000, static_cast<char>('a' + k));
      unsigned long id = 0;
      ASSERT_EQ(store.NewObject(data.data(), static_cast<long>(data.size()), &id), 0);
      if (k == 0) first = id;
    }
    EXPECT_FALSE(FlashHoldsNoStore(store));
  });
  auto format = [](TFlash* flash, long result) {
    ASSERT_EQ(result, 0);
    TFlashStore store;
    ASSERT_EQ(store.Init(nullptr, 0, 0, 0, TFlashStore::kDirectFlashFlag, flash), 0);
    store.Format();
  };
  long total = RunWithCut(withData, -1, frozen, format);
  ASSERT_GT(total, 10);
  int kept = 0;
  for (long cut = 0; cut <= total; ++cut) {
    RunWithCut(withData, cut, frozen, format);
    RunWithCut(frozen, -1, scratch, [&](TFlash* flash, long result) {
      ASSERT_EQ(result, 0) << "cut " << cut;
      TFlashStore store;
      ASSERT_EQ(store.Init(nullptr, 0, 0, 0, TFlashStore::kDirectFlashFlag, flash), 0);
      ASSERT_EQ(PrepareAndUse(store), 0) << "cut " << cut;
      if (ReadAll(store, first) == std::string(50000, 'a')) ++kept;
    });
  }
  // Only a cut before the format's first write keeps the old store.
  EXPECT_EQ(kept, 1);
  EXPECT_GT(total, 50);
}

}  // namespace
}  // namespace internal_store_format_test
