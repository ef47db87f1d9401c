// The slot iterator: frames in map order, arrays by index, deep walks through prototypes, removals and
// additions during a walk (checked against a model with a fixed seed), its clean-up record on the
// stack, iterators on the free store, and `MapSlots`.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "objects/ObjectIterator.h"
#include "tests/objects/ObjectBuilders.h"

using ObjectIteratorTest = CollectingHeapTest;

namespace {

// Removes a slot by name.
void RemoveTag(const RefVar& frame, const char* name) {
  // The tag goes into a `RefVar` first, so it stays rooted if removing the slot allocates.
  RefVar tag(Intern(name));
  RemoveSlot(frame, tag);
}

// A tag that is no symbol, such as the NIL of a finished walk, gives "?", so a mismatch shows up
// as a failed comparison of texts.
std::string TagName(Ref tag) {
  return IsSymbol(tag) ? SymbolName(tag) : "?";
}

// The tags and values of a walk, as "tag=value" texts.
std::vector<std::string> Walk(const RefVar& object, bool deep) {
  std::vector<std::string> seen;
  // Integer tags are array indexes and symbol tags are slot names. A value that is no integer
  // becomes "obj", so expected lists can mention prototype frames without comparing references.
  for (TObjectIterator it(object, deep); !it.Done(); it.Next()) {
    std::string tag = ISINT(it.Tag()) ? std::to_string(RINT(it.Tag())) : TagName(it.Tag());
    std::string value = ISINT(it.Value()) ? std::to_string(RINT(it.Value())) : "obj";
    seen.push_back(tag + "=" + value);
  }
  return seen;
}

// `refCon` carries the address of the caller's counter. The first call answers NIL and the second
// TRUE; a third would answer NIL again but leave the counter at 3, so a walk that ran on would be
// noticed.
Ref CountCalls(const RefVar&, const RefVar&, unsigned long refCon) {
  long* calls = reinterpret_cast<long*>(refCon);
  return ++*calls == 2 ? TRUEREF : NILREF;
}

}  // namespace

TEST_F(ObjectIteratorTest, AnEmptyFrameIsDoneAtOnce) {
  RefVar frame(AllocateFrame());
  TObjectIterator it(frame);
  // With no first slot, the constructor already leaves the iterator at its end. There the tag and
  // the value read as NIL, and a further `Next` answers false without changing that.
  EXPECT_TRUE(it.Done());
  EXPECT_EQ(it.Tag(), NILREF);
  EXPECT_EQ(it.Value(), NILREF);
  EXPECT_FALSE(it.Next());
  EXPECT_TRUE(it.Done());
}

TEST_F(ObjectIteratorTest, ArraysAreWalkedByIndexAndFramesInSlotOrder) {
  RefVar array(MakeIntArray({10, 20, 30}));
  EXPECT_EQ(Walk(array, false), (std::vector<std::string>{"0=10", "1=20", "2=30"}));
  RefVar frame(AllocateFrame());
  // The names go in out of alphabetical order, so a walk that sorted its tags would fail here.
  SetSlot(frame, "c", MAKEINT(3));
  SetSlot(frame, "a", MAKEINT(1));
  SetSlot(frame, "b", MAKEINT(2));
  EXPECT_EQ(Walk(frame, false), (std::vector<std::string>{"c=3", "a=1", "b=2"}));
  // A clone's extension map: the shared tags first, then its own.
  RefVar clone(Clone(frame));
  SetSlot(clone, "d", MAKEINT(4));
  EXPECT_EQ(Walk(clone, false), (std::vector<std::string>{"c=3", "a=1", "b=2", "d=4"}));
}

TEST_F(ObjectIteratorTest, DeepWalksGoOnThroughPrototypes) {
  RefVar grand(AllocateFrame());
  SetSlot(grand, "z", MAKEINT(9));
  RefVar proto(AllocateFrame());
  SetSlot(proto, "x", MAKEINT(1));
  SetSlot(proto, "y", MAKEINT(2));
  SetSlot(proto, "_proto", grand);
  RefVar frame(AllocateFrame());
  SetSlot(frame, "_proto", proto);
  SetSlot(frame, "a", MAKEINT(5));
  // A `_proto` slot is reported like any other, in its own place, and is followed only after the
  // frame's last slot. So `a` comes before `x`, and `z` comes last.
  EXPECT_EQ(Walk(frame, true),
            (std::vector<std::string>{"_proto=obj", "a=5", "x=1", "y=2", "_proto=obj", "z=9"}));
  EXPECT_EQ(Walk(frame, false), (std::vector<std::string>{"_proto=obj", "a=5"}));

  // A prototype without slots of its own is passed over; a NIL `_proto` ends the walk.
  RefVar empty(AllocateFrame());
  RefVar front(AllocateFrame());
  SetSlot(front, "_proto", empty);
  EXPECT_EQ(Walk(front, true), (std::vector<std::string>{"_proto=obj"}));
  // The slot stays in `proto` and only its value becomes NIL. The walk still reports it, giving
  // `_proto`, `a`, `x`, `y`, `_proto`: five entries, with `z` gone.
  SetSlot(proto, "_proto", NILREF);
  EXPECT_EQ(Walk(frame, true).size(), 5u);
}

TEST_F(ObjectIteratorTest, RemovingTheCurrentSlotSkipsNothing) {
  for (bool shared : {false, true}) {
    RefVar frame(AllocateFrame());
    // Each value is the character code of its own tag, so the walk below can tell when a tag is
    // paired with a neighbour's value.
    for (const char* name : {"a", "b", "c", "d"})
      SetSlot(frame, name, MAKEINT(name[0]));
    RefVar keep;
    if (shared) keep = Clone(frame);  // the frame's map is shared from now on
    std::vector<std::string> seen;
    for (TObjectIterator it(frame); !it.Done(); it.Next()) {
      std::string tag = TagName(it.Tag());
      ASSERT_EQ(it.Value(), MAKEINT(tag[0])) << "tag and value belong together";
      seen.push_back(tag);
      // Removing `b` at index 1 moves `c` down to index 1. If `Next` simply went on to index 2, it
      // would land on `d` and miss `c`.
      if (tag == "b") RemoveTag(frame, "b");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d"})) << shared;
    EXPECT_EQ(Length(frame), 3);
  }
}

TEST_F(ObjectIteratorTest, RandomChangesDuringAWalkFollowTheModel) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    RefVar frame(AllocateFrame());
    std::vector<std::string> model;
    // Numbers are not reused within a round, so each added name is new and its slot is appended;
    // an existing name would only have its value overwritten.
    int next = 0;
    for (int k = 0; k < 8; ++k) {
      std::string name = "t" + std::to_string(next++);
      SetSlot(frame, name.c_str(), MAKEINT(k));
      model.push_back(name);
    }
    // `position` is the model index at which the walk should stand. Each case below sets it to
    // what is expected after the `Next` at the end of the turn.
    size_t position = 0;
    TObjectIterator it(frame);
    while (!it.Done()) {
      ASSERT_LT(position, model.size());
      ASSERT_EQ(TagName(it.Tag()), model[position]);
      switch (random() % 4) {
        case 0:  // the current slot goes: the next one takes its place
          // `position` stays put. With `t0` to `t7` and position 2, erasing `t2` leaves `t3` at
          // index 2, and that is the slot `Next` must reach.
          RemoveTag(frame, model[position].c_str());
          model.erase(model.begin() + static_cast<long>(position));
          break;
        case 1:  // an earlier slot goes: the current one moves down
          if (position > 0) {
            // The index lies between 0 and `position - 1`. At position 3, removing index 1 moves
            // `t3` to index 2, so `Next` reaches `t4` at index 3 and `position` again stays the
            // same.
            size_t earlier = random() % position;
            RemoveTag(frame, model[earlier].c_str());
            model.erase(model.begin() + static_cast<long>(earlier));
          } else {
            ++position;
          }
          break;
        case 2:  // a slot is added at the end, within the unsorted map's reach
          // With 16 slots nothing is added and the turn is a plain step. Otherwise the new slot
          // must still be visited, even when the current slot was the last one.
          if (model.size() < 16) {
            std::string name = "t" + std::to_string(next++);
            SetSlot(frame, name.c_str(), MAKEINT(0));
            model.push_back(name);
          }
          ++position;
          break;
        default:
          ++position;
          break;
      }
      it.Next();
    }
    // Equality shows that the walk did not end early; the `ASSERT_LT` above stops it from running
    // past the model.
    EXPECT_EQ(position, model.size());
    EXPECT_EQ(Length(frame), static_cast<long>(model.size()));
  }
}

TEST_F(ObjectIteratorTest, OnlyFramesAndArraysCanBeWalked) {
  RefVar binary(AllocateBinary(NILREF, 4));
  for (const RefVar* value : {&binary}) {
    CaughtError caught = CatchError([&] { TObjectIterator it(*value); });
    EXPECT_EQ(caught.name, exBadTypeWithFrameData);
    EXPECT_EQ(caught.error, kFramesErrNotAFrameOrArray);
    // The error frame's value slot holds the very object that was refused.
    EXPECT_EQ(caught.value, value->Get());
  }
  for (Ref r : {MAKEINT(1), NILREF, MAKECHAR('a')}) {
    CaughtError caught = CatchError([&] { TObjectIterator it(r); });
    EXPECT_EQ(caught.error, kFramesErrNotAFrameOrArray);
    EXPECT_EQ(caught.value, r);
  }
}

TEST_F(ObjectIteratorTest, ResetStartsAgainOnTheSameOrAnotherObject) {
  RefVar array(MakeIntArray({1, 2}));
  RefVar frame(AllocateFrame());
  SetSlot(frame, "only", MAKEINT(7));
  TObjectIterator it(array);
  it.Next();
  EXPECT_EQ(it.Value(), MAKEINT(2));
  it.Reset();
  EXPECT_EQ(it.Value(), MAKEINT(1));
  // `Reset` with an argument changes the object and also starts at its first slot; without one it
  // goes back to the start of the same object.
  it.Reset(frame);
  EXPECT_TRUE(IsNamedSymbol(it.Tag(), "only"));
  EXPECT_EQ(it.Value(), MAKEINT(7));
  EXPECT_FALSE(it.Next());
  EXPECT_TRUE(it.Done());
  RefVar binary(AllocateBinary(NILREF, 1));
  EXPECT_EQ(CatchError([&] { it.Reset(binary); }).error, kFramesErrNotAFrameOrArray);
}

TEST_F(ObjectIteratorTest, AThrowPassingTheIteratorReleasesItsHandles) {
  RefVar frame(AllocateFrame());
  SetSlot(frame, "a", MAKEINT(1));
  CatchHeader* chain = GetExceptionHandler();
  long freeBefore = FreeHandles();
  {
    TObjectIterator it(frame);
    // While the iterator lives on the stack, its clean-up record is the top of the handler chain,
    // with the iterator itself as argument. Leaving the scope must unlink it and give back the
    // four handles counted below.
    EXPECT_EQ(GetExceptionHandler()->procedure, DisposeTObjectIterator);
    EXPECT_EQ(GetExceptionHandler()->argument, &it);
    EXPECT_EQ(FreeHandles(), freeBefore - 4);
  }
  EXPECT_EQ(GetExceptionHandler(), chain);
  EXPECT_EQ(FreeHandles(), freeBefore);

  long freeWhileThrowing = 0;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    TObjectIterator it(frame);
    // `watch` is declared after the iterator and so is destroyed before it. The count it takes
    // therefore shows what the clean-up record released, not what the iterator's destructor did.
    struct Watch {
      long* freeHandles;
      // Runs while the host stack unwinds, after the clean-up record has run.
      ~Watch() { *freeHandles = FreeHandles(); }
    } watch{&freeWhileThrowing};
    ThrowMsg("passing");
  });
  ASSERT_NE(caught, nullptr);
  EXPECT_EQ(freeWhileThrowing, freeBefore);
  EXPECT_EQ(FreeHandles(), freeBefore);
}

TEST_F(ObjectIteratorTest, IteratorsOnTheFreeStoreHaveNoRecord) {
  RefVar array(MakeIntArray({4, 5}));
  CatchHeader* chain = GetExceptionHandler();
  long freeBefore = FreeHandles();
  // The handler chain stays as it was, so a throw would not release this iterator; it has to be
  // passed to `DeleteTObjectIterator`, which also accepts null.
  TObjectIterator* it = NewIterator(array);
  EXPECT_EQ(GetExceptionHandler(), chain);
  EXPECT_EQ(it->Value(), MAKEINT(4));
  GC();
  it->Next();
  EXPECT_EQ(it->Value(), MAKEINT(5));
  DeleteTObjectIterator(it);
  DeleteTObjectIterator(nullptr);
  EXPECT_EQ(FreeHandles(), freeBefore);
}

TEST_F(ObjectIteratorTest, TheWalkSurvivesCollectionsAndMoves) {
  RefVar frame(AllocateFrame());
  for (int k = 0; k < 6; ++k)
    SetSlot(frame, ("s" + std::to_string(k)).c_str(), MAKEINT(k));
  int k = 0;
  for (TObjectIterator it(frame); !it.Done(); it.Next(), ++k) {
    RefVar garbage(AllocateArray(NILREF, 50));
    // The first turn adds a seventh slot, and later turns only overwrite its value. The walk thus
    // visits `s0` to `s5` and then `grow`, which makes `k` 7.
    SetSlot(frame, "grow", MAKEINT(k));  // the first time, the frame grows and moves
    EXPECT_TRUE(IsSymbol(it.Tag()));
  }
  EXPECT_EQ(k, 7);
}

TEST_F(ObjectIteratorTest, MapSlotsStopsAtTheFirstAnswer) {
  RefVar array(MakeIntArray({1, 2, 3, 4}));
  long calls = 0;
  // The walk ends at the first answer that is not NIL, here on the second element, so 3 and 4 are
  // never passed to the function.
  MapSlots(array, CountCalls, reinterpret_cast<unsigned long>(&calls));
  EXPECT_EQ(calls, 2);
  RefVar binary(AllocateBinary(NILREF, 3));
  calls = 0;
  MapSlots(binary, CountCalls, reinterpret_cast<unsigned long>(&calls));
  // Unlike the iterator, `MapSlots` accepts a binary and simply makes no calls.
  EXPECT_EQ(calls, 0);
  // The null `refCon` is never dereferenced, because the integer is refused before `CountCalls`
  // could run.
  EXPECT_EQ(CatchError([&] { MapSlots(MAKEINT(3), CountCalls, 0); }).error, kFramesErrNotAFrameOrArray);
}
