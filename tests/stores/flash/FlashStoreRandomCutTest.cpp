// Power cuts at seeded random words of long seeded random runs of the flash store's operations (single
// changes, groups under one lock committed or aborted, separate transactions), and at a sample of
// every word of a group that changes more objects than the transaction tracker holds. After each cut
// the image is mounted and recovered: every step that returned before the cut is whole, the one in
// flight whole or absent; the store needs no format and takes new changes that survive a remount.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "stores/StoreErrors.h"
#include "stores/flash/FlashStore.h"
#include "tests/stores/flash/FlashStoreTestSupport.h"

namespace flash_store_random_cut_test {
namespace {

constexpr unsigned long kObjects = 160;  // more than the tracker's 128
constexpr unsigned long kBlocks = 8;

using Step = std::function<void(TFlashStore&, std::vector<unsigned long>&)>;

std::string Text(std::mt19937& random, size_t length) {
  std::string text(length, '\0');
  for (char& c : text)
    c = static_cast<char>('a' + random() % 26);
  return text;
}

// A seeded script: the objects it names by number, their ids given at run time (0 until made).
std::vector<Step> MakeScript(unsigned seed, int steps, bool overflow) {
  std::mt19937 random(seed);
  std::vector<Step> script;
  unsigned long made = 0;
  auto anyObject = [&] { return made == 0 ? 0 : random() % made; };
  for (int step = 0; step < steps; ++step) {
    unsigned long n = anyObject();
    std::string data = Text(random, random() % 300);
    unsigned long offset = random() % 40;
    switch (random() % 8) {
      case 0:
      case 1: {
        unsigned long k = made++;
        script.push_back([k, data](TFlashStore& s, std::vector<unsigned long>& ids) {
          s.NewObject(data.data(), static_cast<long>(data.size()), &ids[k]);
        });
        break;
      }
      case 2:
        script.push_back([n, offset, data](TFlashStore& s, std::vector<unsigned long>& ids) {
          s.Write(ids[n], static_cast<long>(offset), data.data(),
                  std::min<long>(8, static_cast<long>(data.size())));
        });
        break;
      case 3:
        script.push_back([n, data](TFlashStore& s, std::vector<unsigned long>& ids) {
          s.ReplaceObject(ids[n], data.data(), static_cast<long>(data.size()));
        });
        break;
      case 4:
        script.push_back([n, offset](TFlashStore& s, std::vector<unsigned long>& ids) {
          s.SetObjectSize(ids[n], static_cast<long>(offset * 3));
        });
        break;
      case 5:
        script.push_back([n](TFlashStore& s, std::vector<unsigned long>& ids) { s.DeleteObject(ids[n]); });
        break;
      case 6: {
        unsigned long m = anyObject();
        bool commit = random() % 2 == 0;
        script.push_back([n, m, data, commit](TFlashStore& s, std::vector<unsigned long>& ids) {
          s.LockStore();
          s.ReplaceObject(ids[n], data.data(), static_cast<long>(data.size()));
          s.Write(ids[m], 0, "#", 1);
          if (commit)
            s.UnlockStore();
          else
            s.Abort();
        });
        break;
      }
      case 7:
        script.push_back([n](TFlashStore& s, std::vector<unsigned long>& ids) {
          s.StartTransactionAgainst(ids[n]);
          s.Write(ids[n], 0, "$", 1);
          s.AddToCurrentTransaction(ids[n]);
        });
        break;
    }
  }
  if (overflow) {
    // One group: more new and changed objects than the tracker holds.
    unsigned long first = made;
    made += kObjects;
    unsigned long old = made > kObjects ? random() % (first + 1) : 0;
    script.push_back([first, old](TFlashStore& s, std::vector<unsigned long>& ids) {
      s.LockStore();
      for (unsigned long k = first; k < first + kObjects; ++k)
        s.NewObject("tracked", 7, &ids[k]);
      for (unsigned long k = old; k < first; ++k)
        s.Write(ids[k], 0, "!", 1);
      s.UnlockStore();
    });
  }
  return script;
}

struct Uncut {
  std::vector<char> start;
  std::vector<long> eventsAfter;      // the flash's writes and erases after each step
  std::vector<FlashObjects> objects;  // what a restart shows after each step (0: before the first)
  std::vector<unsigned long> ids;
};

Uncut RunUncut(const std::vector<Step>& script, unsigned long objectCount) {
  Uncut uncut;
  TMemoryFlash flash(131072, kBlocks);
  TFlashStore store;
  EXPECT_EQ(store.AttachDriver(&flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
  EXPECT_EQ(store.Format(), 0);
  uncut.start = flash.bytes;
  long formatting = flash.events;  // a cut run counts from the formatted image
  uncut.ids.assign(objectCount, 0);
  uncut.objects.push_back({});
  for (const Step& step : script) {
    step(store, uncut.ids);
    uncut.eventsAfter.push_back(flash.events - formatting);
    uncut.objects.push_back(RecoveredObjects(flash.bytes, uncut.ids));
  }
  return uncut;
}

// Cuts the script at `cut` and checks what the restart shows; then changes and remounts once more.
void CheckCut(const std::vector<Step>& script, const Uncut& uncut, long cut) {
  TMemoryFlash flash(131072, kBlocks);
  flash.bytes = uncut.start;
  TFlashStore store;
  ASSERT_EQ(store.AttachDriver(&flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
  ASSERT_EQ(store.Mount(), 0);
  flash.cutAt = cut;
  std::vector<unsigned long> ids(uncut.ids.size(), 0);
  for (const Step& step : script)
    step(store, ids);
  size_t inFlight = 0;
  while (inFlight < uncut.eventsAfter.size() && uncut.eventsAfter[inFlight] <= cut)
    ++inFlight;
  RestartedFlashStore restarted(flash.bytes);
  restarted.Recover();
  FlashObjects seen = VisibleObjects(restarted.store, uncut.ids);
  bool matches = seen == uncut.objects[inFlight] ||
                 (inFlight + 1 < uncut.objects.size() && seen == uncut.objects[inFlight + 1]);
  EXPECT_TRUE(matches) << "cut " << cut << " in step " << inFlight;
  unsigned long fresh = 0;
  ASSERT_EQ(restarted.store.NewObject("after", 5, &fresh), 0) << "cut " << cut;
  std::vector<unsigned long> withFresh = uncut.ids;
  withFresh.push_back(fresh);
  seen[fresh] = "after";
  EXPECT_EQ(RecoveredObjects(restarted.flash.bytes, withFresh), seen) << "cut " << cut;
}

}  // namespace

TEST(FlashStoreRandomCut, SeededCutsOfLongRandomRuns) {
  for (unsigned seed : {11u, 29u, 4242u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<Step> script = MakeScript(seed, 90, false);
    Uncut uncut = RunUncut(script, 90);
    long total = uncut.eventsAfter.back();
    std::mt19937 random(seed * 7 + 1);
    for (int n = 0; n < 30 && !::testing::Test::HasFailure(); ++n)
      CheckCut(script, uncut, static_cast<long>(random() % static_cast<unsigned long>(total + 1)));
  }
}

TEST(FlashStoreRandomCut, CutsAcrossATrackerOverflow) {
  std::vector<Step> script = MakeScript(5, 12, true);
  Uncut uncut = RunUncut(script, 12 + kObjects);
  ASSERT_GE(uncut.eventsAfter.size(), 2u);
  long from = uncut.eventsAfter[uncut.eventsAfter.size() - 2];
  long to = uncut.eventsAfter.back();
  // The group is committed whole: before it, none of its objects; after it, all.
  EXPECT_EQ(uncut.objects.back().size(), uncut.objects[uncut.objects.size() - 2].size() + kObjects);
  for (long cut = from; cut <= to && !::testing::Test::HasFailure(); cut += 89)
    CheckCut(script, uncut, cut);
  CheckCut(script, uncut, to - 1);
}

}  // namespace flash_store_random_cut_test
