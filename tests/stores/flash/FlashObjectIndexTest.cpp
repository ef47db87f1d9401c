// The flash store's object index against a plain walk of the block directories: seeded random
// operations (creations, writes, resizes, replacements, deletions, groups under one lock committed or
// aborted, separate transactions) on a small flash that compacts often, with remounts and power cuts.
// After every step each id ever handed out, some never handed out and the transaction record are
// looked up in every state, with the lookup cache emptied first, and must be answered exactly as the
// walk answers: the same result, header, object and directory entry.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "stores/StoreErrors.h"
#include "stores/flash/FlashStore.h"
#include "tests/stores/flash/FlashStoreTestSupport.h"

namespace flash_object_index_test {
namespace {

constexpr unsigned long kBlock = 16384;
constexpr long kStates[] = {kStateAny,       kStateVisible,     kStateCopyOfCommitted,
                            kStateCopyOfNew, kStateNew,         kStateCommitted,
                            kStateReplaced,  kStateReplacement, kStateDeletedInTransaction};

struct IndexedStore {
  TMemoryFlash flash{kBlock, 6};
  TFlashStore store;
  IndexedStore() {
    EXPECT_EQ(store.AttachDriver(&flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
    EXPECT_EQ(store.Format(), 0);
  }
  void Remount() {
    ASSERT_EQ(store.AttachDriver(&flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
    ASSERT_EQ(store.Mount(), 0);
    ASSERT_EQ(store.RecoveryCheck(true), 0);
  }
};

// Every id in every state: the lookup through the index answers what the walk answers.
void ExpectLookupsAgree(TFlashStore& store, const std::vector<unsigned long>& ids, int step) {
  for (unsigned long id : ids) {
    for (long state : kStates) {
      TObjRef walked;
      long walkResult = store.LookupByWalk(static_cast<uint32_t>(id), state, walked);
      store.Cache().ForgetAll();
      TObjRef indexed;
      long indexResult = store.Lookup(static_cast<uint32_t>(id), state, indexed);
      ASSERT_EQ(indexResult, walkResult) << "step " << step << " id " << id << " state " << state;
      if (walkResult != 0) continue;
      ASSERT_EQ(indexed.offset, walked.offset) << "step " << step << " id " << id << " state " << state;
      ASSERT_EQ(indexed.dirEnt, walked.dirEnt) << "step " << step << " id " << id << " state " << state;
      ASSERT_EQ(indexed.header.word0, walked.header.word0) << "step " << step << " id " << id;
      ASSERT_EQ(indexed.header.word1, walked.header.word1) << "step " << step << " id " << id;
    }
  }
}

std::string Bytes(std::mt19937& random, size_t size) {
  std::string bytes(size, '\0');
  for (char& byte : bytes)
    byte = static_cast<char>('a' + random() % 26);
  return bytes;
}

// One random change of the store; ids it makes are added to `ids`, `live` follows what stays.
void RandomChange(TFlashStore& store, std::mt19937& random, std::vector<unsigned long>& ids,
                  std::vector<unsigned long>& live) {
  unsigned op = live.empty() ? 0 : random() % 7;
  unsigned long id = live.empty() ? 0 : live[random() % live.size()];
  if (op == 0 || op == 6) {
    std::string data = Bytes(random, random() % 400);
    unsigned long made = 0;
    if (store.NewObject(data.data(), static_cast<long>(data.size()), &made) == 0) {
      ids.push_back(made);
      live.push_back(made);
    }
  } else if (op == 1) {
    std::string data = Bytes(random, 1 + random() % 40);
    store.Write(id, 0, data.data(), static_cast<long>(data.size()));
  } else if (op == 2) {
    store.SetObjectSize(id, static_cast<long>(random() % 500));
  } else if (op == 3) {
    std::string data = Bytes(random, random() % 300);
    store.ReplaceObject(id, data.data(), static_cast<long>(data.size()));
  } else if (op == 4) {
    if (store.DeleteObject(id) == 0) std::erase(live, id);
  } else {
    char byte = 0;
    store.Read(id, 0, &byte, 1);
  }
}

TEST(FlashObjectIndex, LookupsAgreeWithAWalkOfTheDirectories) {
  for (unsigned seed : {3u, 17u, 58u}) {
    IndexedStore s;
    std::mt19937 random(seed);
    // The transaction record, and two ids that are never handed out.
    std::vector<unsigned long> ids = {kTransactionRecordId, 40, (3u << 25) | 16000};
    std::vector<unsigned long> live;
    unsigned long compactions = s.store.CompactionCount();
    const int steps = 600;
    // Each check walks the directories once for every id and state, so a check after every step grows
    // with the square of the run. Under a sanitizer the check after a plain step is made every fourth
    // step and after the last (those inside a group or a separate transaction still run every time):
    // a wrong index entry mostly outlives the next few steps, and the normal build checks after every
    // step.
    const int checkEvery = kUnderSanitizer ? 4 : 1;
    for (int step = 0; step < steps; ++step) {
      unsigned kind = random() % 10;
      if (kind == 0) {
        // A group under one lock, looked up while it is open, then committed or aborted.
        s.store.LockStore();
        for (unsigned i = 0; i < 1 + random() % 6; ++i)
          RandomChange(s.store, random, ids, live);
        ExpectLookupsAgree(s.store, ids, step);
        if (random() % 2 == 0) {
          s.store.Abort();
          live.clear();
          for (unsigned long id : ids) {
            long size = 0;
            if (id != kTransactionRecordId && s.store.GetObjectSize(id, &size) == 0) live.push_back(id);
          }
        } else {
          s.store.UnlockStore();
        }
      } else if (kind == 1 && !live.empty()) {
        // A separate transaction, kept or undone.
        unsigned long id = live[random() % live.size()];
        if (s.store.StartTransactionAgainst(id) == 0) {
          std::string data = Bytes(random, 8);
          s.store.Write(id, 0, data.data(), 8);
          ExpectLookupsAgree(s.store, ids, step);
          if (random() % 2 == 0) {
            s.store.SeparatelyAbort(id);
          } else {
            s.store.LockStore();
            s.store.AddToCurrentTransaction(id);
            s.store.UnlockStore();
          }
        }
      } else if (kind == 2 && step % 7 == 0) {
        s.Remount();
      } else {
        RandomChange(s.store, random, ids, live);
      }
      if (step % checkEvery == checkEvery - 1 || step == steps - 1) ExpectLookupsAgree(s.store, ids, step);
      if (HasFatalFailure()) return;
    }
    // The flash was small enough for the run to move blocks, and the index was in use.
    EXPECT_GT(s.store.CompactionCount(), compactions) << "seed " << seed;
    EXPECT_TRUE(s.store.ObjectIndex().IsBuilt());
  }
}

// Changes cut short by power cuts (from some word on the flash takes no writes, so they do not
// verify): the same store goes on, its recovery settling each interrupted transaction, and now and
// then it is mounted again; lookups through the index agree with a walk throughout.
TEST(FlashObjectIndex, LookupsAgreeAfterPowerCuts) {
  IndexedStore s;
  std::mt19937 random(71);
  std::vector<unsigned long> ids = {kTransactionRecordId};
  std::vector<unsigned long> live;
  for (int i = 0; i < 60; ++i)
    RandomChange(s.store, random, ids, live);
  ExpectLookupsAgree(s.store, ids, 0);
  ASSERT_TRUE(s.store.ObjectIndex().IsBuilt());
  for (int cut = 0; cut < 60; ++cut) {
    s.flash.cutAt = s.flash.events + 1 + cut % 11;
    RandomChange(s.store, random, ids, live);
    s.flash.cutAt = -1;
    if (cut % 5 == 4) s.Remount();
    ExpectLookupsAgree(s.store, ids, cut);
    if (HasFatalFailure()) return;
    live.clear();
    for (unsigned long known : ids) {
      long size = 0;
      if (known != kTransactionRecordId && s.store.GetObjectSize(known, &size) == 0) live.push_back(known);
    }
    ExpectLookupsAgree(s.store, ids, cut);
    if (HasFatalFailure()) return;
  }
}

// Lookups of an object rewritten many times cost the same however many times it was: the index keeps
// one entry for it, dropping the zapped ones.
TEST(FlashObjectIndex, ZappedEntriesAreDropped) {
  IndexedStore s;
  unsigned long id = 0;
  ASSERT_EQ(s.store.NewObject("abcd", 4, &id), 0);
  TObjRef ref;
  ASSERT_EQ(s.store.Lookup(static_cast<uint32_t>(id), kStateVisible, ref), 0);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(s.store.Write(id, 0, "wxyz", 4), 0);
    s.store.Cache().ForgetAll();
    ASSERT_EQ(s.store.Lookup(static_cast<uint32_t>(id), kStateVisible, ref), 0);
    std::vector<uint32_t>* offsets = s.store.ObjectIndex().Find(static_cast<uint32_t>(id));
    ASSERT_NE(offsets, nullptr);
    EXPECT_LE(offsets->size(), 2u);
    std::vector<uint32_t>* records = s.store.ObjectIndex().Find(kTransactionRecordId);
    EXPECT_TRUE(records == nullptr || records->size() <= 2u);
  }
}

}  // namespace
}  // namespace flash_object_index_test
