// Power cuts under the flash store's object operations. A script creates objects with and without
// data, writes in place and by copy, resizes, replaces and deletes, groups changes under one lock and
// aborts a group. For every word written k the flash is cut at k, mounted again and recovered: every
// operation that returned before the cut is whole, the one in flight is whole or absent, and nothing
// else changed.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "stores/StoreErrors.h"
#include "stores/flash/FlashStore.h"
#include "tests/stores/flash/FlashStoreTestSupport.h"

namespace flash_store_operation_cut_test {
namespace {

using Model = FlashObjects;

using Script = FlashScript;
using Store = CutFlashStore;

// The ids are those of a run without a cut; a cut run hands out the same ones.
Script MakeScript() {
  Script script(3);
  auto ids = script.ids;
  auto& steps = script.steps;
  steps.push_back([ids](TFlashStore& s) { s.NewObject("one", 3, &(*ids)[0]); });
  steps.push_back([ids](TFlashStore& s) { s.NewObject(8, &(*ids)[1]); });
  steps.push_back([ids](TFlashStore& s) { s.Write((*ids)[1], 0, "abcd", 4); });
  steps.push_back([ids](TFlashStore& s) { s.Write((*ids)[0], 1, "XY", 2); });
  steps.push_back([ids](TFlashStore& s) { s.SetObjectSize((*ids)[0], 6); });
  steps.push_back([ids](TFlashStore& s) { s.ReplaceObject((*ids)[1], "replaced", 8); });
  steps.push_back([ids](TFlashStore& s) {
    s.LockStore();
    s.Write((*ids)[0], 0, "Q", 1);
    s.DeleteObject((*ids)[1]);
    s.NewObject("three", 5, &(*ids)[2]);
    s.UnlockStore();
  });
  steps.push_back([ids](TFlashStore& s) {
    s.LockStore();
    s.Write((*ids)[0], 0, "W", 1);
    s.DeleteObject((*ids)[2]);
    s.Abort();
  });
  steps.push_back([ids](TFlashStore& s) { s.DeleteObject((*ids)[0]); });
  return script;
}

TEST(FlashStoreOperationCut, EveryOperationIsWholeOrAbsentAfterACut) {
  Store base;
  ASSERT_EQ(base.store.AttachDriver(&base.flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
  ASSERT_EQ(base.store.Format(), 0);
  const std::vector<char> start = base.flash.bytes;

  Script script = MakeScript();
  Store uncut;
  uncut.flash.bytes = start;
  ASSERT_EQ(uncut.Attach(), 0);
  std::vector<long> eventsAfter;
  std::vector<Model> models = {{}};
  for (auto& step : script.steps) {
    step(uncut.store);
    eventsAfter.push_back(uncut.flash.events);
    models.push_back(VisibleObjects(uncut.store, *script.ids));
  }
  ASSERT_EQ(models.back().size(), 1u);  // "three", restored by the abort
  ASSERT_EQ(models[7].size(), 2u);
  ASSERT_EQ(models[8], models[7]);  // the aborted group changed nothing
  long total = eventsAfter.back();

  std::vector<unsigned long> ids = *script.ids;
  for (long cut = 0; cut <= total; ++cut) {
    Store run;
    run.flash.bytes = start;
    ASSERT_EQ(run.Attach(), 0);
    run.flash.cutAt = cut;
    Script again = MakeScript();
    for (auto& step : again.steps)
      step(run.store);
    Store after;
    after.flash.bytes = run.flash.bytes;
    ASSERT_EQ(after.Attach(), 0) << "cut " << cut;
    ASSERT_EQ(after.store.RecoveryCheck(true), 0) << "cut " << cut;
    unsigned char needsFormat = 1;
    after.store.NeedsFormat(&needsFormat);
    EXPECT_EQ(needsFormat, 0);
    size_t inFlight = 0;
    while (inFlight < eventsAfter.size() && eventsAfter[inFlight] <= cut)
      ++inFlight;
    Model seen = VisibleObjects(after.store, ids);
    bool matches = seen == models[inFlight] || (inFlight + 1 < models.size() && seen == models[inFlight + 1]);
    EXPECT_TRUE(matches) << "cut " << cut << " in step " << inFlight;
  }
}

}  // namespace

}  // namespace flash_store_operation_cut_test
