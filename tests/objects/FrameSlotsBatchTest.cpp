// Setting many slots in one step: with a fixed seed, batches of new, present, repeated and
// differently capitalised tags (and `_proto`) go into frames of every size, once one slot at a time
// and once in a batch; both frames must end up with the same tags in the same order and the same
// values. Some rounds run with a collection at every allocation.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "objects/FrameMaps.h"
#include "tests/objects/ObjectTestSupport.h"

namespace {

// The frame's tags (as written) and values in slot order, as text.
std::string Describe(const RefVar& frame) {
  RefVar map(ObjectPtr(frame.Get())->objClass);
  std::string text;
  for (long k = 0; k < Length(frame); ++k) {
    Ref tag = GetTag(map, k);
    text += IsSymbol(tag) ? SymbolName(tag) : "?";
    text += "=" + std::to_string(RINT(ObjectPtr(frame.Get())->Slots()[k])) + " ";
  }
  return text;
}

std::string Name(std::mt19937& random) {
  static const char* kSpecial[] = {"_proto", "Alpha", "ALPHA", "alpha", "beta"};
  if (random() % 8 == 0) return kSpecial[random() % 5];
  std::string name = "s" + std::to_string(random() % 400);
  if (random() % 4 == 0) name[0] = 'S';
  return name;
}

// A batch of count tags, each named by name(), the one at index k holding 1000 * round + k.
template <typename Namer>
void MakeBatch(RefVar* tags, RefVar* values, long count, int round, Namer name) {
  *tags = AllocateArray(NILREF, count);
  *values = AllocateArray(NILREF, count);
  for (long k = 0; k < count; ++k) {
    Ref tag = Intern(name().c_str());
    ObjectPtr(tags->Get())->Slots()[k] = tag;
    ObjectPtr(values->Get())->Slots()[k] = MAKEINT(1000 * round + k);
  }
}

// Gives both frames the same count slots, one at a time, each named by name(k) and holding -k.
template <typename Namer>
void SetSameSlots(const RefVar& single, const RefVar& batched, long count, Namer name) {
  for (long k = 0; k < count; ++k) {
    RefVar tag(Intern(name(k).c_str()));
    SetFrameSlot(single, tag, MAKEINT(-k));
    SetFrameSlot(batched, tag, MAKEINT(-k));
  }
}

// Sets the slots that tags names to values one at a time in single and as one batch in batched:
// both frames must end with the same tags in the same order and the same values, and every tag must
// be found where the lookups search for it.
testing::AssertionResult BatchEndsAsEachInTurn(const RefVar& single, const RefVar& batched,
                                               const RefVar& tags, const RefVar& values) {
  long count = Length(tags);
  for (long k = 0; k < count; ++k) {
    RefVar tag(ObjectPtr(tags.Get())->Slots()[k]);
    SetFrameSlot(single, tag, ObjectPtr(values.Get())->Slots()[k]);
  }
  SetFrameSlots(batched, tags, values);
  if (Describe(batched) != Describe(single))
    return testing::AssertionFailure() << Describe(batched) << "against " << Describe(single);
  for (long k = 0; k < count; ++k) {
    Ref tag = ObjectPtr(tags.Get())->Slots()[k];
    if (GetFrameSlotRef(batched, tag) != GetFrameSlotRef(single, tag))
      return testing::AssertionFailure() << "tag " << k << " of the batch holds another value";
  }
  return testing::AssertionSuccess();
}

}  // namespace

using FrameSlotsBatchTest = ObjectHeapTest;

TEST_F(FrameSlotsBatchTest, ABatchEndsAsSettingEachSlotInTurnDoes) {
  std::mt19937 random(28);
  for (int round = 0; round < 60; ++round) {
    gHeap->SetCollectOnEveryAllocation(round % 6 == 0);
    RefVar single(AllocateFrame());
    RefVar batched(AllocateFrame());
    long present = static_cast<long>(random() % 60);
    SetSameSlots(single, batched, present, [&](long) { return Name(random); });
    long count = static_cast<long>(random() % 120);
    RefVar tags;
    RefVar values;
    MakeBatch(&tags, &values, count, round, [&] { return Name(random); });
    ASSERT_TRUE(BatchEndsAsEachInTurn(single, batched, tags, values)) << "round " << round;
  }
  gHeap->SetCollectOnEveryAllocation(false);
  GC();
  ExpectSoundHeap(true);
}

TEST_F(FrameSlotsBatchTest, UnevenArraysAreRefusedAndTheFrameIsLeftAlone) {
  RefVar frame(AllocateFrame());
  RefVar tags(AllocateArray(NILREF, 2));
  RefVar values(AllocateArray(NILREF, 1));
  ObjectPtr(tags.Get())->Slots()[0] = Intern("a");
  ObjectPtr(tags.Get())->Slots()[1] = Intern("b");
  CaughtError caught = CatchError([&] { SetFrameSlots(frame, tags, values); });
  EXPECT_TRUE(caught.thrown);
  EXPECT_EQ(Length(frame), 0);
}

// A frame sharing a large sorted map (a clone's), perhaps with a few slots added one at a time above
// it, takes a batch: every tag then holds what setting the slots in turn would give it, the frame's
// tags stay in map order, and the frames it shared the map with keep their tags and values.
TEST_F(FrameSlotsBatchTest, ABatchIntoASharedSortedMapLeavesTheOtherSharersAlone) {
  std::mt19937 random(31);
  for (int round = 0; round < 40; ++round) {
    gHeap->SetCollectOnEveryAllocation(round % 5 == 0);
    RefVar base(AllocateFrame());
    std::map<std::string, long> model;
    long present = kMapSortThreshold + static_cast<long>(random() % 60);
    for (long k = 0; k < present; ++k) {
      std::string name = "s" + std::to_string(random() % 400);
      SetFrameSlot(base, RefVar(Intern(name.c_str())), MAKEINT(-k));
      model[name] = -k;
    }
    RefVar clone(Clone(base));
    RefVar other(Clone(base));
    std::string baseBefore = Describe(base);
    std::string otherBefore = Describe(other);
    long above = static_cast<long>(random() % 6);
    for (long k = 0; k < above; ++k) {
      std::string name = "t" + std::to_string(random() % 400);
      SetFrameSlot(clone, RefVar(Intern(name.c_str())), MAKEINT(5000 + k));
      model[name] = 5000 + k;
    }
    long count = 1 + static_cast<long>(random() % 80);
    RefVar tags(AllocateArray(NILREF, count));
    RefVar values(AllocateArray(NILREF, count));
    for (long k = 0; k < count; ++k) {
      std::string name = (random() % 2 ? "s" : "u") + std::to_string(random() % 400);
      ObjectPtr(tags.Get())->Slots()[k] = Intern(name.c_str());
      ObjectPtr(values.Get())->Slots()[k] = MAKEINT(1000 * round + k);
      model[name] = 1000 * round + k;
    }
    SetFrameSlots(clone, tags, values);
    ASSERT_EQ(Length(clone), static_cast<long>(model.size())) << "round " << round;
    for (const auto& [name, value] : model)
      ASSERT_EQ(GetFrameSlotRef(clone.Get(), Intern(name.c_str())), MAKEINT(value))
          << name << " round " << round;
    RefVar map(ObjectPtr(clone.Get())->objClass);
    for (long k = 1; k < Length(clone); ++k)
      ASSERT_LT(SymbolCompare(GetTag(map, k - 1), GetTag(map, k)), 0) << "round " << round;
    EXPECT_EQ(Describe(base), baseBefore) << "round " << round;
    EXPECT_EQ(Describe(other), otherBefore) << "round " << round;
  }
  gHeap->SetCollectOnEveryAllocation(false);
  GC();
  ExpectSoundHeap(true);
}

// An empty frame taking a batch whose distinct tags number about as many as make a map sorted: the
// batch ends as setting each slot in turn does, in the same order, with repeated tags and `_proto`.
TEST_F(FrameSlotsBatchTest, ABatchIntoAnEmptyFrameEndsAsSettingEachSlotInTurnDoes) {
  std::mt19937 random(47);
  for (int round = 0; round < 200; ++round) {
    gHeap->SetCollectOnEveryAllocation(round % 10 == 0);
    RefVar single(AllocateFrame());
    RefVar batched(AllocateFrame());
    long count = 1 + static_cast<long>(random() % 45);
    long pool = 10 + static_cast<long>(random() % 30);
    RefVar tags;
    RefVar values;
    MakeBatch(&tags, &values, count, round, [&] {
      std::string name = random() % 40 == 0 ? "_proto" : "s" + std::to_string(random() % pool);
      if (random() % 6 == 0) name[0] = 'S';
      return name;
    });
    ASSERT_TRUE(BatchEndsAsEachInTurn(single, batched, tags, values)) << "round " << round;
  }
  gHeap->SetCollectOnEveryAllocation(false);
  GC();
  ExpectSoundHeap(true);
}

// A large frame taking small batches, and batches of neighbouring tags, whose tags lie far apart among
// its own (or all below or above them): new tags go in where they belong, present ones take their
// values in place, and the frame ends as setting each slot in turn leaves it.
TEST_F(FrameSlotsBatchTest, ASmallBatchIntoALargeFrameEndsAsSettingEachSlotInTurnDoes) {
  std::mt19937 random(53);
  for (int round = 0; round < 60; ++round) {
    gHeap->SetCollectOnEveryAllocation(round % 20 == 0);
    RefVar single(AllocateFrame());
    RefVar batched(AllocateFrame());
    long present = 300 + static_cast<long>(random() % 1200);
    SetSameSlots(single, batched, present, [&](long) { return "s" + std::to_string(random() % 3000); });
    long count = 1 + static_cast<long>(random() % (round % 3 == 0 ? 40 : 6));
    // Half the rounds take neighbours of one name (near in the frame's order or not at all).
    long start = static_cast<long>(random() % 3000);
    bool neighbours = round % 2 == 1;
    RefVar tags;
    RefVar values;
    MakeBatch(&tags, &values, count, round, [&] {
      long number = neighbours ? start + static_cast<long>(random() % 8) : static_cast<long>(random() % 3000);
      return (random() % 3 == 0 ? "u" : "s") + std::to_string(number);
    });
    ASSERT_TRUE(BatchEndsAsEachInTurn(single, batched, tags, values)) << "round " << round;
  }
  gHeap->SetCollectOnEveryAllocation(false);
  GC();
  ExpectSoundHeap(true);
}

// A small frame (its map unsorted, below the size at which it sorts itself) taking a batch of new
// tags, `_proto` and `_parent` among them, after every tag of the batch was looked for and found
// absent: the batch ends as setting each slot in turn does, and every lookup after it finds the tag
// the batch added, not the absence found before it.
TEST_F(FrameSlotsBatchTest, ASmallFrameFindsEveryTagOfItsBatchAfterLookingForThemBefore) {
  std::mt19937 random(59);
  for (int round = 0; round < 300; ++round) {
    gHeap->SetCollectOnEveryAllocation(round % 10 == 0);
    RefVar single(AllocateFrame());
    RefVar batched(AllocateFrame());
    long present = static_cast<long>(random() % 12);
    SetSameSlots(single, batched, present, [&](long) { return "p" + std::to_string(random() % 30); });
    long count = 1 + static_cast<long>(random() % (kMapSortThreshold + 2));
    RefVar tags;
    RefVar values;
    MakeBatch(&tags, &values, count, round, [&] {
      switch (random() % 12) {
        case 0:
          return std::string("_proto");
        case 1:
          return std::string("_parent");
        default:
          return "n" + std::to_string(random() % 40);
      }
    });
    for (long k = 0; k < count; ++k) {
      Ref tag = ObjectPtr(tags.Get())->Slots()[k];
      GetFrameSlotRef(batched.Get(), tag);
      GetFrameSlotRef(single.Get(), tag);
    }
    ASSERT_TRUE(BatchEndsAsEachInTurn(single, batched, tags, values)) << "round " << round;
    for (long k = 0; k < count; ++k) {
      Ref tag = ObjectPtr(tags.Get())->Slots()[k];
      ASSERT_TRUE(FrameHasSlotRef(batched.Get(), tag)) << "round " << round << " tag " << k;
    }
  }
  gHeap->SetCollectOnEveryAllocation(false);
  GC();
  ExpectSoundHeap(true);
}

// Batches of distinct new tags that bring a small frame to just under, to and just over the size at
// which its map sorts itself: each ends as setting its slots in turn does, sorted or not.
TEST_F(FrameSlotsBatchTest, ABatchReachingTheSortingSizeEndsAsSettingEachSlotInTurnDoes) {
  for (long present = 0; present < kMapSortThreshold; ++present) {
    for (long total = kMapSortThreshold - 2; total <= kMapSortThreshold + 1; ++total) {
      long count = total - present;
      if (count < 1) continue;
      RefVar single(AllocateFrame());
      RefVar batched(AllocateFrame());
      SetSameSlots(single, batched, present, [](long k) { return "p" + std::to_string(k); });
      long next = 0;
      RefVar tags;
      RefVar values;
      MakeBatch(&tags, &values, count, static_cast<int>(present),
                [&] { return "n" + std::to_string(next++); });
      ASSERT_TRUE(BatchEndsAsEachInTurn(single, batched, tags, values))
          << present << " present, " << count << " in the batch";
    }
  }
  GC();
  ExpectSoundHeap(true);
}
