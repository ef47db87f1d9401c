// Whether a frame still holds another's slots in order: with a fixed seed, frames holding an original's
// slots among others of their own, some with one value, tag or slot of the original changed, missing
// or moved, answered as a walk that compares one slot at a time answers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "tests/objects/ObjectTestSupport.h"

namespace {

// The answer of the plain walk: each of the original's tags found in turn among the frame's, holding
// the same value.
bool HeldOneByOne(Ref frame, Ref original) {
  SFrameSlots slots;
  SFrameSlots originals;
  if (!OnePieceFrameSlots(frame, &slots) || !OnePieceFrameSlots(original, &originals)) return false;
  long at = 0;
  for (long k = 0; k < slots.count && at < originals.count; ++k) {
    if (slots.tags[k] != originals.tags[at]) continue;
    if (slots.values[k] != originals.values[at]) return false;
    ++at;
  }
  return at == originals.count;
}

// A frame of count slots named o<k>, holding k.
Ref MakeOriginal(long count) {
  RefVar frame(AllocateFrame());
  for (long k = 0; k < count; ++k)
    SetFrameSlot(frame, RefVar(Intern(("o" + std::to_string(k)).c_str())), MAKEINT(k));
  return frame;
}

}  // namespace

using HoldsSlotsInOrderTest = ObjectHeapTest;

TEST_F(HoldsSlotsInOrderTest, AnswersAsTheWalkOfOneSlotAtATime) {
  std::mt19937 random(20261221);
  long held = 0;
  long notHeld = 0;
  for (int round = 0; round < 300; ++round) {
    long count = static_cast<long>(random() % 120);
    RefVar original(MakeOriginal(count));
    // Read again after each allocation, which may move the original.
    SFrameSlots originals;
    ASSERT_TRUE(OnePieceFrameSlots(original.Get(), &originals));
    // The original's slots in its own order, others of the frame's own between them (none, a few, or
    // many in a row), then one change at most.
    RefVar frame(AllocateFrame());
    long extra = 0;
    long gap = static_cast<long>(random() % 4 == 0 ? 0 : random() % 40 + 1);
    int change = static_cast<int>(random() % 5);
    long where = count > 0 ? static_cast<long>(random() % static_cast<unsigned>(count)) : 0;
    for (long k = 0; k <= count; ++k) {
      if (gap > 0 && random() % static_cast<unsigned>(gap) == 0) {
        long many = static_cast<long>(random() % 3 == 0 ? random() % 20 : 1);
        for (long n = 0; n < many; ++n)
          SetFrameSlot(frame, RefVar(Intern(("x" + std::to_string(extra++)).c_str())), MAKEINT(-1));
      }
      if (k == count) break;
      OnePieceFrameSlots(original.Get(), &originals);
      RefVar tag(originals.tags[k]);
      Ref value = originals.values[k];
      if (k == where && change == 1) value = MAKEINT(-2);    // another value
      if (k == where && change == 2) continue;               // the slot left out
      if (k == where && change == 3) tag = Intern("moved");  // another tag
      SetFrameSlot(frame, tag, value);
    }
    if (change == 4 && count > 0) {
      // The original's slot set again at the end: the frame keeps its place and its value.
      OnePieceFrameSlots(original.Get(), &originals);
      SetFrameSlot(frame, RefVar(originals.tags[where]), MAKEINT(-3));
    }
    bool expected = HeldOneByOne(frame.Get(), original.Get());
    EXPECT_EQ(HoldsSlotsInOrder(frame.Get(), original.Get()), expected)
        << "round " << round << ", " << count << " slots, change " << change << " at " << where;
    (expected ? held : notHeld) += 1;
  }
  // Both answers came up often.
  EXPECT_GT(held, 50);
  EXPECT_GT(notHeld, 50);
}
