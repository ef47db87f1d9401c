// The foreach iterator's steps over frames and arrays, plain and deep, with elements removed during the
// walk. The states are made here the way `newiterator` makes them.
#include <gtest/gtest.h>

#include <string>

#include "interpreter/ForEachLoop.h"
#include "objects/ArraySlots.h"
#include "tests/interpreter/ExecutionTestSupport.h"

namespace {

// Checks ForEachLoopNext and ForEachLoopDone by building iterator states by hand and comparing the
// entries visited with an expected text. NewIterator fills a state and advances it once, so it
// stands on its first entry or is already done. Walk then prints the current tag and value, runs
// an optional callback that may change the object, and advances, until the state is done.
class ForEachLoopTest : public ExecutionTest {
 protected:
  // A state positioned on the first slot or element.
  static Ref NewIterator(const RefVar& object, bool deep) {
    RefVar stateClass(Intern("forEachState"));
    RefVar state(AllocateArray(stateClass, kForEachStateSlots));
    Ref* slots = Slots(state);
    slots[kForEachObjectSlot] = object.Get();
    slots[kForEachLengthSlot] = MAKEINT(Length(object));
    // One before the first entry, because ForEachLoopNext steps before it loads: the call below
    // brings the index to 0.
    slots[kForEachIndexSlot] = MAKEINT(-1);
    if (IsFrame(object)) {
      // Tags are looked up in the frame's map. An array has none, so its map slot stays as
      // allocated.
      slots[kForEachMapSlot] = ObjectPtr(object)->objClass;
      if (deep) slots[kForEachDeepSlot] = MAKEINT(Length(object));
    } else if (deep) {
      slots[kForEachDeepSlot] = MAKEINT(Length(object));
    }
    ForEachLoopNext(state);
    return state;
  }
  // The tags and values visited, as "tag=value" separated by spaces.
  static std::string Walk(const RefVar& state, const std::function<void(long step)>& during = nullptr) {
    std::string visited;
    // The limit of 20 steps turns a walk that does not end into a failed comparison instead of a
    // hang.
    for (long step = 0; !ForEachLoopDone(state) && step < 20; ++step) {
      // Fetched anew on each pass, since the callback and the step may move the state.
      const Ref* slots = Slots(state);
      if (!visited.empty()) visited += " ";
      visited += Printed(slots[kForEachTagSlot]) + "=" + Printed(slots[kForEachValueSlot]);
      if (during) during(step);
      ForEachLoopNext(state);
    }
    return visited;
  }
};


TEST_F(ForEachLoopTest, APlainWalkOfAFrameVisitsEverySlot) {
  RefVar proto(MakeFrame({{"p", MAKEINT(3)}}));
  RefVar frame(MakeFrame({{"a", MAKEINT(1)}, {"b", MAKEINT(2)}}));
  SetSlot(frame, "_proto", proto);
  RefVar state(NewIterator(frame, false));
  EXPECT_EQ(Walk(state), "'a=1 'b=2 '_proto=" + Printed(proto));
  // Stepping a finished state again is allowed: it reports false and the tag stays NIL.
  EXPECT_FALSE(ForEachLoopNext(state));
  EXPECT_EQ(Slots(state)[kForEachTagSlot], NILREF);
}

TEST_F(ForEachLoopTest, ADeepWalkFollowsThePrototypesWithoutTheirProtoSlots) {
  RefVar root(MakeFrame({{"r", MAKEINT(4)}}));
  RefVar proto(MakeFrame({{"p", MAKEINT(3)}}));
  SetSlot(proto, "_proto", root);
  RefVar frame(MakeFrame({{"a", MAKEINT(1)}, {"b", MAKEINT(2)}}));
  SetSlot(frame, "_proto", proto);
  RefVar state(NewIterator(frame, true));
  EXPECT_EQ(Walk(state), "'a=1 'b=2 'p=3 'r=4");
}

TEST_F(ForEachLoopTest, ADeepWalkEndsAtAPrototypeOfOnlyItsProto) {
  RefVar empty(MakeFrame({}));
  SetSlot(empty, "_proto", NILREF);
  RefVar frame(MakeFrame({{"a", MAKEINT(1)}}));
  SetSlot(frame, "_proto", empty);
  RefVar state(NewIterator(frame, true));
  EXPECT_EQ(Walk(state), "'a=1");
}

TEST_F(ForEachLoopTest, ADeepWalkOfAProtoChainThatLoopsEnds) {
  // Frames of nothing but `_proto` that loop back: the walk ends (it would otherwise call itself
  // without end), and it is done.
  RefVar first(MakeFrame({}));
  RefVar second(MakeFrame({}));
  SetSlot(first, "_proto", second);
  SetSlot(second, "_proto", first);
  RefVar frame(MakeFrame({{"a", MAKEINT(1)}}));
  SetSlot(frame, "_proto", first);
  RefVar state(NewIterator(frame, true));
  EXPECT_EQ(Walk(state), "'a=1");
  EXPECT_TRUE(ForEachLoopDone(state));
  RefVar alone(MakeFrame({}));
  SetSlot(alone, "_proto", alone);
  // The only slot is `_proto`, so the first step, made inside NewIterator, already has to find the
  // end.
  RefVar lonely(NewIterator(alone, true));
  EXPECT_TRUE(ForEachLoopDone(lonely));
}

TEST_F(ForEachLoopTest, RemovingTheCurrentElementSkipsNothing) {
  RefVar array(MakeArrayOf({MAKEINT(10), MAKEINT(11), MAKEINT(12)}));
  RefVar state(NewIterator(array, false));
  std::string visited = Walk(state, [&](long step) {
    // Removing 10 leaves [11, 12], so the next step has to stay at index 0 to reach 11, and 12
    // follows at index 1.
    if (step == 0) ShrinkArray(array, 0);  // the element 10 goes while it is current
  });
  EXPECT_EQ(visited, "0=10 0=11 1=12");
}

TEST_F(ForEachLoopTest, AnEmptyArrayIsDoneAtOnce) {
  RefVar array(MakeArray(0));
  RefVar state(NewIterator(array, false));
  EXPECT_TRUE(ForEachLoopDone(state));
  EXPECT_EQ(Walk(state), "");
}

TEST_F(ForEachLoopTest, AStateChangedByHandIsRefused) {
  RefVar array(MakeArrayOf({MAKEINT(1)}));
  RefVar state(NewIterator(array, false));
  // The index must be an integer; NIL raises an exception instead of counting as a position.
  Slots(state)[kForEachIndexSlot] = NILREF;
  CaughtError caught = CatchError([&] { ForEachLoopNext(state); });
  EXPECT_EQ(caught.error, kFramesErrNotAnInteger);
}

}  // namespace
