// The SPECL list: appending with its limits and index translation, unlinking that leaves the removed
// element's links, pair operations, and a seeded model check against a plain list.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <random>

#include "recognition/cursive-trajectory/Specl.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace SpeclTest {

using WorkBlock::Block;

// The list tests need a work block but no particular shape of ink, so three points are enough; the
// element indices they pass are plain numbers, not positions found in this trace.
std::vector<PS_point_type> SmallTrace() {
  return WorkBlock::Trace({{{0, 0}, {1, 1}, {2, 2}}});
}

// Slot 0 is the head and counts as used, so an empty list has `len_specl` 1 and `last_specl` 0.
// The head's `next` already points at slot 1, which no element occupies yet, so a non-null `next`
// does not by itself prove that the list has an element.
TEST(Specl, ResetLeavesTheHeadAlone) {
  Block block(SmallTrace());
  ASSERT_TRUE(block.ok());
  low_type* low = block.low();
  EXPECT_EQ(low->len_specl, 1);
  EXPECT_EQ(low->last_specl, 0);
  EXPECT_EQ(low->specl[0].mark, EMPTY);
  EXPECT_EQ(low->specl[0].ipoint0, UNDEF);
  EXPECT_EQ(low->specl[0].prev, nullptr);
  EXPECT_EQ(low->specl[0].next, &low->specl[1]);
}

// The head plus 398 appended elements make 399 slots in use. The next `Mark` must return 1 before
// touching anything: both counters stay put and slot 398 still ends the list.
TEST(Specl, MarkRefusesWith399SlotsInUseAndLeavesTheList) {
  Block block(SmallTrace());
  low_type* low = block.low();
  for (int i = 1; i <= 398; ++i)
    ASSERT_EQ(Mark(low, YMIN, 0, 0, 0, 1, 1, 1, UNDEF), 0) << i;
  EXPECT_EQ(low->len_specl, 399);
  EXPECT_EQ(Mark(low, YMAX, 0, 0, 0, 1, 1, 1, UNDEF), 1);
  EXPECT_EQ(low->len_specl, 399);
  EXPECT_EQ(low->last_specl, 398);
  EXPECT_EQ(low->specl[398].next, nullptr);
  EXPECT_EQ(block.List().size(), 398u);
}

TEST(Specl, SpecialMarksAreTranslatedThroughTheIndexMapAndListed) {
  Block block(SmallTrace());
  low_type* low = block.low();
  // Map index i to 100 + i, so a translated index cannot be confused with the one passed in: 1
  // becomes 101, while UNDEF must pass through unmapped.
  for (int i = 0; i < 10; ++i)
    low->buffers[2].buf[i] = static_cast<int16_t>(100 + i);
  ASSERT_EQ(Mark(low, DOT, 16, 0, 0, 1, 2, 3, UNDEF), 0);
  ASSERT_EQ(Mark(low, YMIN, 0, 0, 0, 1, 2, 3, 4), 0);
  SPEC_TYPE& dot = low->specl[1];
  EXPECT_EQ(dot.ibeg, 101);
  EXPECT_EQ(dot.iend, 102);
  EXPECT_EQ(dot.ipoint0, 103);
  EXPECT_EQ(dot.ipoint1, UNDEF);
  SPEC_TYPE& top = low->specl[2];
  EXPECT_EQ(top.ibeg, 1);
  EXPECT_EQ(top.iend, 2);
  EXPECT_EQ(top.ipoint0, 3);
  EXPECT_EQ(top.ipoint1, 4);
  EXPECT_EQ(low->n_special, 1);
  // The special list holds slot numbers, not pointers or trace indices; the DOT went into slot 1.
  EXPECT_EQ(low->special[0], 1);
}

// A result of 1 from `Mark` has two meanings. When the slots run out nothing is appended, but when
// the special list is full the element is already in the array: the head and 50 bars give
// `len_specl` 51 with only 49 listed.
TEST(Specl, TheSpecialListHoldsAtMost49AndTheElementStaysAppended) {
  Block block(SmallTrace());
  low_type* low = block.low();
  for (int i = 0; i < 49; ++i)
    ASSERT_EQ(Mark(low, HATCH, 0, 0, 0, 1, 1, UNDEF, UNDEF), 0);
  EXPECT_EQ(Mark(low, HATCH, 0, 0, 0, 1, 1, UNDEF, UNDEF), 1);
  EXPECT_EQ(low->n_special, 49);
  EXPECT_EQ(low->len_specl, 51);
}

// `NoteSpecl` reports the other way round from `Mark`: 1 means written, 0 means refused. A limit
// of 3 admits two elements, so the third call fails and the count stays at 2.
TEST(Specl, NoteSpeclWritesIntoAnotherArrayUpToItsLimit) {
  Block block(SmallTrace());
  low_type* low = block.low();
  SPEC_TYPE array[3] = {};
  int16_t count = 0;
  SPEC_TYPE templ{YMAX, 7, 3, 0, 1, 2, 2, UNDEF, nullptr, nullptr};
  EXPECT_EQ(NoteSpecl(low, &templ, array, &count, 3), 1);
  EXPECT_EQ(NoteSpecl(low, &templ, array, &count, 3), 1);
  EXPECT_EQ(NoteSpecl(low, &templ, array, &count, 3), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(array[1].code, 7);
  EXPECT_EQ(array[1].next, nullptr);
}

TEST(Specl, NewElementIsZeroedUnlinkedAndRefusedWhenFull) {
  Block block(SmallTrace());
  low_type* low = block.low();
  // Dirty the slot about to be handed out, so that the zero mark below proves it was cleared.
  low->specl[1].mark = 99;
  SPEC_TYPE* e = NewSPECLElem(low);
  ASSERT_EQ(e, &low->specl[1]);
  EXPECT_EQ(e->mark, 0);
  EXPECT_EQ(e->next, nullptr);
  EXPECT_EQ(low->len_specl, 2);
  // Raising the counter by hand stands in for filling every slot; the allocation looks full and
  // must give null.
  low->len_specl = low->len_specl_max;
  EXPECT_EQ(NewSPECLElem(low), nullptr);
  EXPECT_EQ(InitSpeclElement(nullptr), 1);
}

// A list head, a, b, c, d appended in order.
struct FourElements {
  // The four pointers lead into this block's own array, so they are valid only as long as the
  // fixture lives.
  Block block{SmallTrace()};
  SPEC_TYPE *a, *b, *c, *d;
  FourElements() {
    low_type* low = block.low();
    // The two neighbouring CROSS elements, b and c, form the pair that the crossing operations
    // take by its first member.
    for (uint8_t m : {YMIN, CROSS, CROSS, YMAX})
      Mark(low, m, 0, 0, 0, 1, 1, UNDEF, UNDEF);
    a = &low->specl[1], b = &low->specl[2], c = &low->specl[3], d = &low->specl[4];
  }
};

// Only the neighbours are relinked. A loop that removes the element it stands on can therefore
// still step on through its `next`.
TEST(Specl, UnlinkedElementKeepsItsLinks) {
  FourElements f;
  DelFromSPECLList(f.b);
  EXPECT_EQ(f.b->next, f.c);
  EXPECT_EQ(f.a->next, f.c);
  EXPECT_EQ(f.c->prev, f.a);
  EXPECT_EQ(f.block.List(), (std::vector<SPEC_TYPE*>{f.a, f.c, f.d}));
}

// Given b, the call also removes c. The chain b, c, d survives in the removed members, so a walk
// from b still reaches the live list.
TEST(Specl, CrossingDeletionRemovesThePairAndWalksOverIt) {
  FourElements f;
  DelCrossingFromSPECLList(f.b);
  EXPECT_EQ(f.block.List(), (std::vector<SPEC_TYPE*>{f.a, f.d}));
  EXPECT_EQ(f.b->next, f.c);
  EXPECT_EQ(f.c->next, f.d);
  EXPECT_EQ(f.d->prev, f.a);
}

// The first argument is the element to follow, the second the pair's first member. c leaves the
// middle for the end, so its old link to d must become null or the list would loop.
TEST(Specl, CrossingMoveCarriesBothMembersInOrder) {
  FourElements f;
  MoveCrossing2ndAfter1st(f.d, f.b);
  EXPECT_EQ(f.block.List(), (std::vector<SPEC_TYPE*>{f.a, f.d, f.b, f.c}));
  EXPECT_EQ(f.c->next, nullptr);
  EXPECT_EQ(f.b->prev, f.d);
}

TEST(Specl, SwapExchangesNeighboursAndIgnoresTheLast) {
  FourElements f;
  SwapThisAndNext(f.a);
  EXPECT_EQ(f.block.List(), (std::vector<SPEC_TYPE*>{f.b, f.a, f.c, f.d}));
  SwapThisAndNext(f.d);
  EXPECT_EQ(f.block.List(), (std::vector<SPEC_TYPE*>{f.b, f.a, f.c, f.d}));
  EXPECT_EQ(f.d->next, nullptr);
}

TEST(Specl, FindMarkIncludesTheStartAndIsNullWithout) {
  FourElements f;
  EXPECT_EQ(FindMarkRight(f.b, CROSS), f.b);
  EXPECT_EQ(FindMarkRight(f.a, YMAX), f.d);
  EXPECT_EQ(FindMarkRight(f.a, DOT), nullptr);
  EXPECT_EQ(FindMarkRight(nullptr, YMAX), nullptr);
  EXPECT_EQ(FindMarkLeft(f.d, YMIN), f.a);
  EXPECT_EQ(FindMarkLeft(f.c, YMAX), nullptr);
}

// Every value a `uint8_t` can hold is tried, so codes in neither set, such as 5 or 31, are checked
// to be rejected by both functions.
TEST(Specl, UpperAndLowerCodeSets) {
  const uint8_t upper[] = {2, 3, 4, 9, 10, 21, 22, 23, 24, 29, 33};
  const uint8_t lower[] = {6, 7, 8, 11, 12, 25, 26, 27, 28, 30, 34};
  for (int code = 0; code < 256; ++code) {
    SPEC_TYPE e{};
    e.code = static_cast<uint8_t>(code);
    bool isUpper = std::find(std::begin(upper), std::end(upper), code) != std::end(upper);
    bool isLower = std::find(std::begin(lower), std::end(lower), code) != std::end(lower);
    EXPECT_EQ(IsUpperElem(&e), isUpper) << code;
    EXPECT_EQ(IsLowerElem(&e), isLower) << code;
  }
}

// Random appends, unlinks, inserts, moves, swaps and pair operations against a plain list of units
// (a pair is one unit of two slots), the links checked both ways after every step.
TEST(Specl, MatchesAPlainListModel) {
  Block block(SmallTrace());
  low_type* low = block.low();
  // The fixed seed makes a failure repeat at the same step number.
  std::mt19937 random(146);
  using Unit = std::vector<SPEC_TYPE*>;
  std::list<Unit> model;
  // Units taken out keep their slots and wait here to be inserted again.
  std::vector<Unit> removed;
  auto flatten = [&] {
    std::vector<SPEC_TYPE*> all;
    for (const Unit& u : model)
      for (SPEC_TYPE* e : u)
        all.push_back(e);
    return all;
  };
  // n must not be zero; each caller checks the size first or adds one.
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  // After a reset the head points at the still empty slot 1; cut that link so the list matches the
  // empty model from the first step.
  low->specl[0].next = nullptr;
  for (int step = 0; step < 4000; ++step) {
    // Value 6 has no branch, and an operation whose condition fails does nothing either; the links
    // are still checked.
    int op = static_cast<int>(random() % 7);
    // Appending links after the element appended last, which must still end the list.
    bool tailIsLastAppended =
        model.empty() ? low->last_specl == 0 : model.back().back() == &low->specl[low->last_specl];
    // Stopping at 390 leaves room for a whole pair below the 399 limit, so these appends cannot be
    // refused.
    if (op == 0 && tailIsLastAppended && low->len_specl < 390) {
      if (random() % 3 == 0) {
        Mark(low, CROSS, 0, 0, 0, 1, 1, UNDEF, UNDEF);
        SPEC_TYPE* first = &low->specl[low->last_specl];
        Mark(low, CROSS, 0, 0, 0, 1, 1, UNDEF, UNDEF);
        model.push_back({first, &low->specl[low->last_specl]});
      } else {
        Mark(low, YMIN, 0, 0, 0, 1, 1, UNDEF, UNDEF);
        model.push_back({&low->specl[low->last_specl]});
      }
    } else if (op == 1 && !model.empty()) {
      auto it = std::next(model.begin(), static_cast<long>(pick(model.size())));
      if (it->size() == 2)
        DelCrossingFromSPECLList(it->front());
      else
        DelFromSPECLList(it->front());
      removed.push_back(*it);
      model.erase(it);
    } else if (op == 2 && !removed.empty()) {
      size_t r = pick(removed.size());
      Unit unit = removed[r];
      removed.erase(removed.begin() + static_cast<long>(r));
      // With `at` 2 the unit goes behind the second unit's last element and becomes the third in
      // the model.
      size_t at = pick(model.size() + 1);  // 0: after the head
      SPEC_TYPE* after =
          at == 0 ? &low->specl[0] : std::next(model.begin(), static_cast<long>(at - 1))->back();
      if (unit.size() == 2) {
        // The insert receives only the first member, so make sure the second hangs behind it.
        unit[0]->next = unit[1];
        InsertCrossing2ndAfter1st(after, unit[0]);
      } else {
        Insert2ndAfter1st(after, unit[0]);
      }
      model.insert(std::next(model.begin(), static_cast<long>(at)), unit);
    } else if (op == 3 && model.size() >= 2) {
      auto from = std::next(model.begin(), static_cast<long>(pick(model.size())));
      Unit unit = *from;
      size_t at = pick(model.size());
      auto target = std::next(model.begin(), static_cast<long>(at));
      if (target == from) continue;
      // Use the target's last member, since following the first would split a pair. The pointer
      // also finds the target again after the erase, when its position may have shifted.
      SPEC_TYPE* after = target->back();
      if (unit.size() == 2)
        MoveCrossing2ndAfter1st(after, unit[0]);
      else
        Move2ndAfter1st(after, unit[0]);
      model.erase(from);
      auto place = std::find_if(model.begin(), model.end(), [&](const Unit& u) { return u.back() == after; });
      model.insert(std::next(place), unit);
    } else if (op == 4 && model.size() >= 2) {
      // Leave out the last unit so that a next one exists.
      auto it = std::next(model.begin(), static_cast<long>(pick(model.size() - 1)));
      auto next = std::next(it);
      // A swap exchanges single elements, so with a pair on either side it would tear the pair
      // apart.
      if (it->size() != 1 || next->size() != 1) continue;
      SwapThisAndNext(it->front());
      std::iter_swap(it, next);
    } else if (op == 5 && !model.empty()) {
      SPEC_TYPE* last = model.back().back();
      SwapThisAndNext(last);
    }
    std::vector<SPEC_TYPE*> expected = flatten();
    // This compares the forward links; the loop below checks the backward ones, where the first
    // element must point back at the head. Assertions stop at the first difference, because later
    // steps would run on lists that no longer agree.
    ASSERT_EQ(block.List(), expected) << "step " << step;
    SPEC_TYPE* previous = &low->specl[0];
    for (SPEC_TYPE* e : expected) {
      ASSERT_EQ(e->prev, previous) << "step " << step;
      previous = e;
    }
    ASSERT_EQ(low->specl[0].prev, nullptr);
  }
}

}  // namespace SpeclTest
