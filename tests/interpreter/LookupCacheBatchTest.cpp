// The lookup caches kept right when a batch of slots is added at once (`SetFrameSlots`): names that a
// lookup had found missing, or found further up a `_proto` chain, are found in their new slots, for
// batches small and large, whatever the caches held before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/LookupCache.h"
#include "interpreter/VariableLookup.h"
#include "objects/FrameMaps.h"
#include "tests/interpreter/InterpreterTestSupport.h"

namespace {

class LookupCacheBatchTest : public InterpreterTest {};

Ref ProtoRead(const RefVar& frame, const std::string& name, long* found) {
  RefVar tag(Intern(name.c_str()));
  return GetProtoVariable(frame, tag, found);
}

TEST_F(LookupCacheBatchTest, NamesLookedUpBeforeABatchAreFoundInItsNewSlots) {
  for (long batch : {1L, 3L, 15L, 16L, 17L, 40L, 300L}) {
    // child -> middle -> top: the batch goes into middle; top holds every name already.
    RefVar top(AllocateFrame());
    RefVar middle(AllocateFrame());
    RefVar child(AllocateFrame());
    SetFrameSlot(middle, RefVar(Intern("_proto")), top);
    SetFrameSlot(child, RefVar(Intern("_proto")), middle);
    std::vector<std::string> names;
    for (long k = 0; k < batch + 8; ++k)
      names.push_back("batchName" + std::to_string(k));
    // The first names are held by top; the others by no frame. Every one is read, so that the caches
    // hold where each was found or that it was missing.
    for (long k = 0; k < batch / 2; ++k)
      SetFrameSlot(top, RefVar(Intern(names[static_cast<size_t>(k)].c_str())), RefVar(MAKEINT(-1)));
    for (int round = 0; round < 2; ++round) {
      for (long k = 0; k < batch + 8; ++k) {
        long found = -1;
        Ref value = ProtoRead(child, names[static_cast<size_t>(k)], &found);
        ASSERT_EQ(found, k < batch / 2 ? 1 : 0) << batch << ": " << k;
        if (found != 0) {
          ASSERT_EQ(value, MAKEINT(-1));
        }
      }
    }
    RefVar tags(AllocateArray(NILREF, batch));
    RefVar values(AllocateArray(NILREF, batch));
    for (long k = 0; k < batch; ++k) {
      Ref tag = Intern(names[static_cast<size_t>(k)].c_str());
      ObjectPtr(tags.Get())->Slots()[k] = tag;
      ObjectPtr(values.Get())->Slots()[k] = MAKEINT(k);
    }
    SetFrameSlots(middle, tags, values);
    for (long k = 0; k < batch + 8; ++k) {
      long found = -1;
      Ref value = ProtoRead(child, names[static_cast<size_t>(k)], &found);
      if (k < batch) {
        ASSERT_EQ(found, 1) << batch << ": " << k;
        ASSERT_EQ(value, MAKEINT(k)) << batch << ": " << k;
      } else {
        ASSERT_EQ(found, 0) << batch << ": " << k;
      }
    }
  }
}

}  // namespace
