// Units: type codes, flags, delays, areas, sub-units and their conversions, interpretation lists,
// stroke counting over unit trees, and random trees against a model.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "recognition/framework/Controller.h"
#include "recognition/framework/Units.h"

namespace units_test {
namespace {

// Builds small trees of recognition units by hand and checks what the unit classes keep up to date
// as subs, areas and interpretations come and go. Leaves get a stroke number, bounds and times
// written straight into their fields; AddSub folds these into the parent, and CountStrokes reads
// the stroke numbers back. Owner counts are checked as well as values, so the order of the Dispose
// and DeleteSub calls matters. One test swaps the global controller and puts it back. The last
// test grows random trees and compares their nodes with plain sets and vectors kept beside them.
TSIUnit* Leaf(unsigned long stroke, Rect bounds = Rect{0, 0, 10, 10}, unsigned long start = 100,
              uint16_t duration = 5) {
  TSIUnit* unit = TSIUnit::Make(nullptr, kStrokeUnitType, 2, nullptr, sizeof(UnitInterpretation));
  unit->fFirstStroke = static_cast<uint16_t>(stroke);
  unit->fLastStroke = static_cast<uint16_t>(stroke);
  unit->fStrokeCount = 1;
  unit->fBounds = bounds;
  unit->fStartTime = start;
  unit->fDuration = duration;
  return unit;
}

// A leaf that counts as one stroke of the tree.
class TCountedLeaf : public TSIUnit {
 public:
  static TCountedLeaf* Make(unsigned long stroke) {
    auto* unit = new TCountedLeaf;
    // TSIUnit::Make would build a plain TSIUnit without the overrides below, so the object is
    // created here and then initialised with the same arguments as in Leaf.
    unit->ISIUnit(nullptr, kStrokeUnitType, 2, nullptr, sizeof(UnitInterpretation));
    unit->fFirstStroke = static_cast<uint16_t>(stroke);
    unit->fLastStroke = static_cast<uint16_t>(stroke);
    unit->fStrokeCount = 1;
    return unit;
  }
  // The method counts leaves, while the free CountStrokes counts distinct stroke numbers: two
  // leaves that both carry stroke 7 give 2 by the method and 1 by the function.
  long CountStrokes() override { return 1; }
  bool OwnsStroke() override { return true; }
};

// The label is taken as signed so that callers can pass -1, the label that the search for the best
// entry skips. A lower score is better.
UnitInterpretation Interp(long label, long score) {
  return UnitInterpretation{static_cast<unsigned long>(label), score, 0, nullptr};
}

TEST(Units, TypeCodesPutTheFirstCharacterInTheHighByte) {
  EXPECT_EQ(kClickUnitType, 0x434C494BUL);
  EXPECT_EQ(kStrokeUnitType, 0x5354524BUL);
  EXPECT_EQ(kWordReplayUnitType, 0x5752504CUL);
  // The two masks differ only in kUnitClassified: a classified unit matches the skip mask without
  // counting as dead.
  EXPECT_EQ(kUnitSkipMask, kUnitClaimed | kUnitInvalid | 0x20000000UL | kUnitClassified);
  EXPECT_EQ(kUnitDeadMask, kUnitClaimed | kUnitInvalid | 0x20000000UL);
}

TEST(Units, DelayIsCappedAndFlaggedExactlyWhenNonzero) {
  TDomain domain;
  struct Case {
    unsigned long domainDelay;
    unsigned long delay;
    bool delayed;
  };
  // The rows lie above the cap, at zero and below the cap: 300 is stored as 255, 0 leaves the flag
  // clear, and 7 is kept as it is.
  for (Case c : {Case{300, 255, true}, Case{0, 0, false}, Case{7, 7, true}}) {
    domain.fDelay = c.domainDelay;
    TSIUnit* unit = TSIUnit::Make(&domain, kEdgeListUnitType, 3, nullptr, sizeof(UnitInterpretation));
    EXPECT_EQ(unit->fDelay, c.delay);
    EXPECT_EQ(unit->TestFlags(kUnitDelayed), c.delayed);
    EXPECT_EQ(unit->fStrokeCount, -1);
    EXPECT_EQ(unit->fUseCount, 0);
    // The setter has to keep the flag in step in both directions, so the same unit goes to zero
    // and back up past the cap.
    unit->SetDelay(0);
    EXPECT_FALSE(unit->TestFlags(kUnitDelayed));
    unit->SetDelay(1000);
    EXPECT_EQ(unit->fDelay, 255);
    EXPECT_TRUE(unit->TestFlags(kUnitDelayed));
    unit->Dispose();
  }
}

TEST(Units, UseCountZeroIsOneOwner) {
  TSIUnit* unit = Leaf(0);
  unit->Clone();
  // Clone made two owners, so the first Release answers false and the second, by the last owner,
  // true.
  EXPECT_FALSE(unit->Release());
  EXPECT_TRUE(unit->Release());
  // Release only counts and leaves the object in place, so the count can be set back to one owner
  // and Dispose tried on the same unit.
  unit->fUseCount = 0;
  unit->Clone();
  unit->Dispose();  // one owner left
  EXPECT_EQ(unit->fUseCount, 0);
  unit->Dispose();
}

TEST(Units, AreasOneHeldDirectlyTwoAsAList) {
  // Use counts below are owners minus one: every list and unit holding an area owns it once.
  TRecArea* a = TRecArea::Make(0, 0);
  TRecArea* b = TRecArea::Make(0, 0);
  TAreaList* one = TAreaList::Make();
  one->AddArea(a);
  EXPECT_EQ(a->UseCount(), 1);
  // A list of one area is not kept: the unit holds the area itself. The owners of a are now the
  // test, the list and the unit, which reads as 2.
  TSIUnit* unit = TSIUnit::Make(nullptr, kStrokeUnitType, 2, one, sizeof(UnitInterpretation));
  EXPECT_FALSE(unit->TestFlags(kUnitHasAreaList));
  EXPECT_EQ(unit->GetArea(), a);
  EXPECT_EQ(a->UseCount(), 2);
  // With a single area held directly, GetAreas has to build a new list. That list is one more
  // owner of a until the caller disposes it.
  TAreaList* got = unit->GetAreas();
  ASSERT_NE(got, nullptr);
  EXPECT_NE(got, one);
  EXPECT_EQ(got->Count(), 1u);
  EXPECT_EQ(got->GetArea(0), a);
  EXPECT_EQ(a->UseCount(), 3);
  got->Dispose();
  EXPECT_EQ(a->UseCount(), 2);

  TAreaList* two = TAreaList::Make();
  two->AddArea(a);
  two->AddArea(b);
  // Replacing the areas gives up the direct hold on a and takes the list instead, adding one owner
  // to each area in it. The owners of a are the test, both lists and the unit, so 3; b is not in
  // the first list, so 2.
  unit->SetAreas(two);
  EXPECT_TRUE(unit->TestFlags(kUnitHasAreaList));
  EXPECT_EQ(a->UseCount(), 3);
  EXPECT_EQ(b->UseCount(), 2);
  // With several areas GetArea answers the list's merged area, which is b here.
  EXPECT_EQ(unit->GetArea(), b);
  EXPECT_EQ(unit->GetArea(), two->GetMergedArea());
  EXPECT_EQ(two->ReferenceCount(), 1);
  // This time the held list itself is handed out, again with one more owner on its areas, so the
  // caller disposes the result in both cases.
  TAreaList* same = unit->GetAreas();
  EXPECT_EQ(same, two);
  EXPECT_EQ(b->UseCount(), 3);
  same->Dispose();
  // Passing null drops the unit's hold: the list is back to one owner, and both areas lose one, a
  // from 3 to 2 and b from 2 to 1.
  unit->SetAreas(nullptr);
  EXPECT_FALSE(unit->TestFlags(kUnitHasAreaList));
  EXPECT_EQ(unit->GetArea(), nullptr);
  EXPECT_EQ(unit->GetAreas(), nullptr);
  EXPECT_EQ(two->ReferenceCount(), 0);
  EXPECT_EQ(a->UseCount(), 2);
  EXPECT_EQ(b->UseCount(), 1);
  // The lists give up their areas before the test does, so both counts must read zero, the test
  // being the one owner left.
  unit->Dispose();
  two->Dispose();
  one->Dispose();
  EXPECT_EQ(a->UseCount(), 0);
  EXPECT_EQ(b->UseCount(), 0);
  a->Dispose();
  b->Dispose();
}

TEST(Units, SubUnitsConvertBetweenHeldAndArray) {
  TSIUnit* parent = TSIUnit::Make(nullptr, kEdgeListUnitType, 3, nullptr, sizeof(UnitInterpretation));
  TSIUnit* first = Leaf(3, Rect{10, 10, 20, 20}, 100, 5);
  TSIUnit* second = Leaf(4, Rect{0, 15, 12, 30}, 90, 30);
  // Only the second leaf carries the mark, so the parent can have it only after the second AddSub.
  second->SetFlags(kUnitInheritedMark);
  EXPECT_EQ(parent->AddSub(first), 0);
  EXPECT_EQ(parent->fSubKind, TSIUnit::kOneSub);
  EXPECT_EQ(parent->fStartTime, 100u);
  EXPECT_FALSE(parent->TestFlags(kUnitInheritedMark));
  // AddSub answers the index of the new sub. The first sub is held directly; the second makes the
  // parent switch to an array.
  EXPECT_EQ(parent->AddSub(second), 1);
  EXPECT_EQ(parent->fSubKind, TSIUnit::kSubArray);
  EXPECT_EQ(parent->SubCount(), 2);
  // The parent covers both time spans: 100 to 105 and 90 to 120 give a start of 90 and a duration
  // of 30.
  EXPECT_EQ(parent->fStartTime, 90u);
  EXPECT_EQ(parent->fDuration, 30);  // ends at 120
  // Rect is ordered top, left, bottom, right. The union takes the smaller top and left, 0 and 10,
  // and the larger bottom and right, 20 and 30.
  EXPECT_EQ(parent->fBounds.top, 0);
  EXPECT_EQ(parent->fBounds.left, 10);
  EXPECT_EQ(parent->fBounds.bottom, 20);
  EXPECT_EQ(parent->fBounds.right, 30);
  EXPECT_EQ(parent->fFirstStroke, 3);
  EXPECT_EQ(parent->fLastStroke, 4);
  EXPECT_TRUE(parent->TestFlags(kUnitInheritedMark));
  EXPECT_EQ(CountStrokes(parent), 2);
  TDArray* copy = parent->GetSubsCopy();
  // A count of 1 means two owners: the caller shares the parent's array and has to give its hold
  // back.
  EXPECT_EQ(copy->ReferenceCount(), 1);
  copy->Dispose();
  // Removing one of two subs turns the array back into a directly held sub. The remaining leaf
  // moves down to index 0, and an index past the end answers null.
  parent->DeleteSub(0);
  EXPECT_EQ(parent->fSubKind, TSIUnit::kOneSub);
  EXPECT_EQ(parent->GetSub(0), second);
  EXPECT_EQ(parent->GetSub(1), nullptr);
  parent->DeleteSub(0);
  EXPECT_EQ(parent->fSubKind, TSIUnit::kNoSubs);
  EXPECT_EQ(parent->SubCount(), 0);
  parent->Dispose();
}

TEST(Units, AddSubPullsTheControllersDeadlineAndEndSubsEndsTheWait) {
  TController* controller = TController::Make();
  // AddSub and EndSubs reach the controller through this global, so the test puts its own there
  // for the time being.
  TController* saved = gController;
  gController = controller;
  TDomain domain;
  domain.fDelay = 30;
  TSIUnit* parent = TSIUnit::Make(&domain, kEdgeListUnitType, 3, nullptr, sizeof(UnitInterpretation));
  // The ticks are read once and compared exactly below, which needs the clock to stand still until
  // EndSubs has run.
  unsigned long now = GetTicks();
  parent->AddSub(Leaf(1));
  EXPECT_EQ(controller->fClassifyDeadline, now + 30);
  EXPECT_TRUE(parent->TestFlags(kUnitDelayed));
  // Ending the subs zeroes the delay, clears the flag and pulls the deadline from now + 30 back to
  // now.
  parent->EndSubs();
  EXPECT_FALSE(parent->TestFlags(kUnitDelayed));
  EXPECT_EQ(parent->fDelay, 0);
  EXPECT_EQ(controller->fClassifyDeadline, now);
  controller->Dispose();
  // Without this the global would keep pointing at the controller just disposed.
  gController = saved;
  // Disposing a parent leaves its subs alone, so the leaf goes first, while the parent can still
  // be asked for it.
  parent->GetSub(0)->Dispose();
  parent->Dispose();
}

TEST(Units, InterpretationListOpensAndClosesKeepingItsEntrySize) {
  TSIUnit* unit = Leaf(0);
  // A closed list can still be queried: count 0, no entry, score 0 and best index -1.
  EXPECT_EQ(unit->InterpretationCount(), 0);
  EXPECT_EQ(unit->GetInterpretation(0), nullptr);
  EXPECT_EQ(unit->GetScore(0), 0);
  EXPECT_EQ(unit->GetBestInterpretation(), -1);
  UnitInterpretation a = Interp(5, 300);
  // Entries are passed as raw bytes because their size is not fixed: it is the last argument given
  // to Make.
  EXPECT_EQ(unit->AddInterpretation(reinterpret_cast<char*>(&a)), 0);
  UnitInterpretation b = Interp(6, 200);
  EXPECT_EQ(unit->AddInterpretation(reinterpret_cast<char*>(&b)), 1);
  // Its score of 10 would beat 200 and 300 if the label did not rule it out.
  UnitInterpretation c = Interp(-1, 10);
  EXPECT_EQ(unit->AddInterpretation(reinterpret_cast<char*>(&c)), 2);
  EXPECT_EQ(unit->GetBestInterpretation(), 1);  // label -1 skipped
  unit->SetScore(1, 300);
  EXPECT_EQ(unit->GetBestInterpretation(), 0);  // first on ties
  EXPECT_TRUE(unit->CheckInterpretationIndex(2));
  EXPECT_FALSE(unit->CheckInterpretationIndex(3));
  // Inserting at the front shifts the entries up, so label 5 is then found at index 1. What the
  // new entry holds is not checked.
  EXPECT_EQ(unit->InsertInterpretation(0), 0);
  EXPECT_EQ(unit->InterpretationCount(), 4);
  EXPECT_EQ(unit->GetLabel(1), 5);
  // Deleting from the end keeps the remaining indexes valid. Removing the last entry closes the
  // list, but the entry size stays for the next opening.
  for (int i = 3; i >= 0; --i)
    unit->DeleteInterpretation(i);
  EXPECT_EQ(unit->fInterpretationState, 0);
  EXPECT_EQ(unit->InterpretationEntrySize(), sizeof(UnitInterpretation));
  unit->Dispose();
}

TEST(Units, NoScoreNeverWins) {
  TSIUnit* unit = Leaf(0);
  UnitInterpretation a = Interp(1, kNoScore);
  UnitInterpretation b = Interp(2, 20000);
  unit->AddInterpretation(reinterpret_cast<char*>(&a));
  unit->AddInterpretation(reinterpret_cast<char*>(&b));
  // Only a score below kNoScore can win. The first entry equals it and 20000 is not below it, so a
  // list of two entries still has no best one.
  EXPECT_EQ(unit->GetBestInterpretation(), -1);
  unit->Dispose();
}

TEST(Units, InterpretationReuseGrowsWithTemplatesAndShrinks) {
  TSIUnit* unit = Leaf(0);
  // The first argument is the wanted number of entries; the last is the element count of the
  // parameter array that new entries get.
  EXPECT_EQ(unit->InterpretationReuse(3, 4, 2), 0);
  ASSERT_EQ(unit->InterpretationCount(), 3);
  // A closed list opens with one entry; that one is not initialised, the two after it are.
  for (long i = 1; i < 3; ++i) {
    EXPECT_EQ(unit->GetLabel(i), -1);
    EXPECT_EQ(unit->GetScore(i), kNoScore);
    ASSERT_NE(unit->GetParam(i), nullptr);
    EXPECT_EQ(unit->GetParam(i)->Count(), 2u);
  }
  unit->SetLabel(0, 9);
  unit->SetScore(0, 1);
  // Shrinking cuts from the end: entry 0 keeps the label it was just given. Asking for zero
  // entries then closes the list.
  EXPECT_EQ(unit->InterpretationReuse(1, 4, 2), 0);
  EXPECT_EQ(unit->InterpretationCount(), 1);
  EXPECT_EQ(unit->GetLabel(0), 9);
  EXPECT_EQ(unit->InterpretationReuse(0, 4, 2), 0);
  EXPECT_EQ(unit->fInterpretationState, 0);
  unit->Dispose();
}

TEST(Units, CountStrokesMarksRangesAndGapsOnStackOrInAHandle) {
  TSIUnit* parent = TSIUnit::Make(nullptr, kEdgeListUnitType, 3, nullptr, sizeof(UnitInterpretation));
  for (unsigned long stroke : {3UL, 4UL, 7UL})
    parent->AddSub(Leaf(stroke));
  EXPECT_EQ(parent->fFirstStroke, 3);
  EXPECT_EQ(parent->fLastStroke, 7);
  // The range 3 to 7 spans five numbers, but 5 and 6 belong to no leaf, so the range alone would
  // give a wrong count.
  EXPECT_EQ(CountStrokes(parent), 3);
  TSIUnit* wide = TSIUnit::Make(nullptr, kEdgeListUnitType, 3, nullptr, sizeof(UnitInterpretation));
  for (unsigned long stroke = 10; stroke < 50; ++stroke)
    wide->AddSub(Leaf(stroke));
  // Strokes 10 to 49 make 49 - 10 + 1 = 40, the same as this count, which shows that the range has
  // no gaps.
  wide->fStrokeCount = 40;  // contiguous: the range is marked at once
  EXPECT_EQ(CountStrokes(wide), 40);
  wide->fStrokeCount = 0;  // walked sub by sub
  EXPECT_EQ(CountStrokes(wide), 40);
  EXPECT_EQ(CountStrokes(nullptr), 0);
  for (TSIUnit* unit : {parent, wide}) {
    // DeleteSub disposes the leaf it removes, which disposing the parent would not do. Index 0
    // stays valid until the last one is gone.
    while (unit->SubCount() > 0)
      unit->DeleteSub(0);
    unit->Dispose();
  }
}

TEST(Units, ClickUnitsLeaveTheQueueWhenMarkedAndClickEventsReadTheirStroke) {
  TStroke* stroke = TStroke::Make(0);
  TabPt point{10 * kFixedOne, 20 * kFixedOne, 3, 0};
  stroke->AddPoint(&point);
  stroke->EndStroke();
  stroke->fDownTime = 77;
  stroke->fClickEventCode = kClickTap;
  // Set by hand so that the claim further down has a flag to clear.
  stroke->SetFlags(kStrokeInQueue);
  TClickUnit* click = TClickUnit::Make(nullptr, 1, stroke, nullptr);
  EXPECT_EQ(click->fType, kClickUnitType);
  EXPECT_EQ(click->fStartTime, 77u);
  EXPECT_EQ(click->CountStrokes(), 1);
  EXPECT_EQ(GetTStroke(click), stroke);
  TClickEventUnit* event = TClickEventUnit::Make(nullptr, 1, nullptr);
  event->AddSub(click);
  // Here -1 means that the event has not been read yet; Event() then fetches the code from the
  // stroke under the click unit.
  EXPECT_EQ(event->fEvent, -1);
  EXPECT_EQ(event->Event(), kClickTap);
  // Clearing resets the code in the stroke, but the event unit goes on answering the tap it has
  // already read.
  event->ClearEvent();
  EXPECT_EQ(event->Event(), kClickTap);
  EXPECT_EQ(stroke->fClickEventCode, kClickStroke);
  TUnitList* list = TUnitList::Make();
  // The claim marks the event and the click below it, yet only the click, the leaf, is put in the
  // list. It also takes the stroke out of the queue.
  EXPECT_EQ(event->ClaimUnit(list), 0);
  EXPECT_EQ(list->Count(), 1u);
  EXPECT_EQ(list->GetUnit(0), click);
  EXPECT_TRUE(click->TestFlags(kUnitClaimed));
  EXPECT_TRUE(event->TestFlags(kUnitClaimed));
  EXPECT_FALSE(stroke->TestFlags(kStrokeInQueue));
  list->Dispose();
  event->DeleteSub(0);  // disposes the click unit and its stroke
  event->Dispose();
}

TEST(Units, StrokeUnitsTakeTheirStrokesTimesAndBounds) {
  TStroke* stroke = TStroke::Make(0);
  for (int i = 0; i < 3; ++i) {
    TabPt point{(10 + i) * kFixedOne, 20 * kFixedOne, 3, 0};
    stroke->AddPoint(&point);
  }
  stroke->EndStroke();
  stroke->fDownTime = 50;
  stroke->fUpTime = 62;
  TStrokeUnit* unit = TStrokeUnit::Make(nullptr, 2, stroke, nullptr);
  EXPECT_EQ(unit->fStartTime, 50u);
  // The duration is up time minus down time, 62 - 50. The bounds are in whole units although the
  // points are in fixed point.
  EXPECT_EQ(unit->fDuration, 12);
  EXPECT_EQ(unit->fBounds.left, 10);
  // A stroke unit has a single stroke and answers it even for index 5.
  EXPECT_EQ(unit->GetStroke(5), stroke);
  TUnitList* all = unit->GetAllStrokes();
  EXPECT_EQ(all->Count(), 1u);
  all->Dispose();
  unit->Dispose();
}

TEST(Units, TypeListsFindAndAddUnique) {
  TTypeList* types = TTypeList::Make();
  EXPECT_EQ(types->FindType(kWRecUnitType), -1);
  types->AddType(kWRecUnitType);
  types->AddType(kShapeUnitType);
  // The type is already there, so its index 0 comes back and the count stays at 2.
  EXPECT_EQ(types->AddUnique(kWRecUnitType), 0);
  EXPECT_EQ(types->Count(), 2u);
  EXPECT_EQ(types->FindType(kShapeUnitType), 1);
  EXPECT_EQ(types->GetType(1), kShapeUnitType);
  types->Dispose();
}

// A random tree over leaves with stroke numbers; the model is the set of strokes of each node.
TEST(Units, RandomTreesAgreeWithAModel) {
  // A fixed seed lets a failing round be repeated.
  std::mt19937 random(83);
  for (int round = 0; round < 40; ++round) {
    // The three vectors run in parallel: entry i holds a node, its leaves in tree order and its
    // distinct stroke numbers.
    std::vector<TSIUnit*> nodes;
    std::vector<std::vector<TUnit*>> leavesOf;
    std::vector<std::set<unsigned long>> strokesOf;
    int leafCount = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < leafCount; ++i) {
      // Twelve leaves may draw the same number out of 60, which sets the leaf count apart from the
      // stroke count.
      unsigned long stroke = random() % 60;
      nodes.push_back(TCountedLeaf::Make(stroke));
      leavesOf.push_back({nodes.back()});
      strokesOf.push_back({stroke});
    }
    // Group random pairs of roots until one root is left.
    std::vector<size_t> roots(nodes.size());
    for (size_t i = 0; i < roots.size(); ++i)
      roots[i] = i;
    while (roots.size() > 1) {
      // Takes 2 to 4 roots but never more than there are: with two left, min(3, 1) is 1 and the
      // result is 2.
      size_t take = 2 + random() % std::min<size_t>(3, roots.size() - 1);
      TSIUnit* parent = TSIUnit::Make(nullptr, kWRecUnitType, 3, nullptr, sizeof(UnitInterpretation));
      std::vector<TUnit*> leaves;
      std::set<unsigned long> strokes;
      for (size_t k = 0; k < take; ++k) {
        size_t pick = random() % roots.size();
        size_t child = roots[pick];
        // A picked root leaves the pool at once, so no node gets two parents.
        roots.erase(roots.begin() + static_cast<long>(pick));
        ASSERT_GE(parent->AddSub(nodes[child]), 0);
        leaves.insert(leaves.end(), leavesOf[child].begin(), leavesOf[child].end());
        strokes.insert(strokesOf[child].begin(), strokesOf[child].end());
      }
      for (int k = 0; k < 3; ++k) {
        // Labels run from -1 to 2, so some entries must be passed over.
        UnitInterpretation entry =
            Interp(static_cast<long>(random() % 4) - 1, static_cast<long>(random() % 12000));
        parent->AddInterpretation(reinterpret_cast<char*>(&entry));
      }
      if (random() % 2 == 0) parent->DeleteInterpretation(0);
      nodes.push_back(parent);
      leavesOf.push_back(leaves);
      strokesOf.push_back(strokes);
      roots.push_back(nodes.size() - 1);
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
      TSIUnit* node = nodes[i];
      EXPECT_EQ(node->fFirstStroke, *strokesOf[i].begin());
      EXPECT_EQ(node->fLastStroke, *strokesOf[i].rbegin());
      EXPECT_EQ(CountStrokes(node), static_cast<long>(strokesOf[i].size()));
      EXPECT_EQ(node->CountStrokes(), static_cast<long>(leavesOf[i].size()));
      long best = node->GetBestInterpretation();
      // The model compares scores, not indexes, so ties need no special case.
      long bestScore = kNoScore;
      for (long k = 0; k < node->InterpretationCount(); ++k) {
        if (node->GetLabel(k) != -1 && node->GetScore(k) < bestScore) bestScore = node->GetScore(k);
      }
      if (best < 0) {
        EXPECT_EQ(bestScore, kNoScore);
      } else {
        EXPECT_EQ(node->GetScore(best), bestScore);
      }
    }
    TSIUnit* root = nodes[roots[0]];
    TUnitList* marked = TUnitList::Make();
    EXPECT_EQ(root->MarkUnit(marked, kUnitExpired), 0);
    std::vector<TUnit*> got;
    for (long k = 0; k < static_cast<long>(marked->Count()); ++k)
      got.push_back(marked->GetUnit(k));
    // Order counts here: MarkUnit has to list the leaves in the order in which AddSub joined them.
    EXPECT_EQ(got, leavesOf[roots[0]]);
    marked->Dispose();
    TUnitList* owners = root->GetAllStrokes();
    ASSERT_NE(owners, nullptr);
    if (root->SubCount() == 0) {
      EXPECT_EQ(owners->Count(), 0u);  // a lone leaf: the level below it is empty
    } else {
      ASSERT_GT(owners->Count(), 0u);
      EXPECT_TRUE(owners->GetUnit(static_cast<long>(owners->Count()) - 1)->OwnsStroke());
    }
    owners->Dispose();
    // Parents do not dispose their subs, so every node is disposed by itself, once.
    for (TSIUnit* node : nodes)
      node->Dispose();
  }
}

}  // namespace
}  // namespace units_test
