// Recognition areas and their type associations: sorted insertion against a model, equal
// associations found again, copies and merges, parameter blocks made on demand and freed with the
// list unless shared, arbitration types counted once, and use counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "kernel/host/HostMachine.h"
#include "recognition/framework/Domains.h"
#include "recognition/framework/Units.h"
#include "tests/support/views/ViewTestHost.h"

namespace areas_test {
namespace {

// A domain with a parameter block of a given size, counting what the area asks of it.
class TBlockDomain : public TDomain {
 public:
  // Sets the unit type directly and registers with no controller, so the area is the one caller to
  // reckon with here.
  explicit TBlockDomain(unsigned long type, unsigned long size) : fSize(size) { fUnitType = type; }
  // The id selects the request: 0 asks for the block's size, 1 has a new block filled and 3
  // announces that it is being freed. Counting the last two shows how often a block is made and
  // released.
  long DomainParameter(long id, unsigned long* out, Handle block) override {
    if (id == 0) *out = fSize;
    if (id == 1) {
      ++fFilled;
      // A recognizable pattern over the full size lets the test check the last byte as well.
      std::memset(*block, 0x5A, fSize);
    }
    if (id == 3) ++fFreed;
    return 0;
  }
  // Notes the state at the moment of the call, since the parameters must be marked invalid before
  // the domain is configured again.
  void ConfigureSubDomain(TRecArea*) override { configuredWhileInvalid = fParameters == kInvalidParameters; }

  unsigned long fSize;
  int fFilled = 0;
  int fFreed = 0;
  bool configuredWhileInvalid = false;
};

// An extension object that records its disposal.
class TCountedObject : public TRecObject {
 public:
  explicit TCountedObject(int* count) : fCount(count) {}
  // The counter belongs to the test, so it can still be read after the object has deleted itself.
  void Dispose() override {
    ++*fCount;
    delete this;
  }
  int* fCount;
};

// The two handlers serve as distinct addresses: associations with the same type but different
// handlers must stay apart.
long HandlerA(TArray*) {
  return 1;
}
long HandlerB(TArray*) {
  return 2;
}

// Leaves the parameter block empty, the kind 0 and the last field, which marks a shared block, 0.
Assoc Entry(unsigned long type, TDomain* domain = nullptr, TUnitHandler handler = nullptr) {
  return Assoc{type, domain, nullptr, nullptr, handler, 0, 0};
}

TEST(Areas, AssociationsStaySortedAndEqualOnesAreFoundAgain) {
  // A fixed seed makes every run insert the same sequence.
  std::mt19937 random(84);
  TTypeAssoc* list = TTypeAssoc::Make();
  ASSERT_NE(list, nullptr);
  TBlockDomain domains[2] = {TBlockDomain(1, 0), TBlockDomain(2, 0)};
  std::vector<std::pair<unsigned long, long>> model;  // (type, which) in insertion-stable sorted order
  for (int i = 0; i < 200; ++i) {
    // Twelve types with three domain choices give 36 combinations, so 200 rounds are bound to
    // repeat some of them.
    unsigned long type = random() % 12;
    long which = static_cast<long>(random() % 3);  // 0, 1: a domain; 2: none
    Assoc entry = Entry(type, which < 2 ? &domains[which] : nullptr);
    long index = list->AddAssoc(&entry);
    ASSERT_GE(index, 0);
    auto present = std::find(model.begin(), model.end(), std::make_pair(type, which));
    if (present != model.end()) {
      // An association already present is not added again; the index of the existing one comes
      // back.
      EXPECT_EQ(index, present - model.begin());
      continue;
    }
    // A new entry goes behind those of the same type, so equal types keep their order of arrival.
    // With types 3, 5, 5, 7 in the list, another 5 gets index 3.
    auto place = std::upper_bound(
        model.begin(), model.end(), type,
        [](unsigned long t, const std::pair<unsigned long, long>& e) { return t < e.first; });
    EXPECT_EQ(index, place - model.begin());
    model.insert(place, {type, which});
  }
  ASSERT_EQ(list->Count(), model.size());
  for (unsigned long i = 0; i < model.size(); ++i) {
    EXPECT_EQ(list->GetAssoc(i)->type, model[i].first);
    EXPECT_EQ(list->GetAssoc(i)->domain, model[i].second < 2 ? &domains[model[i].second] : nullptr);
  }

  TTypeAssoc* copy = list->Copy();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Count(), list->Count());
  // Differs from everything in the list by its handler, as the random entries have none.
  Assoc extra = Entry(5, nullptr, HandlerA);
  TTypeAssoc* other = TTypeAssoc::Make();
  other->AddAssoc(&extra);
  other->AddAssoc(list->GetAssoc(0));
  EXPECT_EQ(copy->MergeAssoc(other), 0);
  // The merged list held one new entry and one that the copy already had, so the count grows by
  // one.
  EXPECT_EQ(copy->Count(), list->Count() + 1);
  EXPECT_GE(copy->Find(&extra), 0);
  other->IDispose();
  copy->IDispose();
  list->IDispose();
}

TEST(Areas, ArbitrationTypesIgnoreTheKindWhenFoundAgainAndCountKindOne) {
  TRecArea* area = TRecArea::Make(0, 0);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->UseCount(), 0);
  EXPECT_EQ(area->fTopDomainLevel, 0u);
  Assoc* first = area->AddAType(kClickUnitType, HandlerA, 1, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(area->fArbitratedTypes, 1u);
  // Type and handler agree, so the existing entry is returned even though the kind asked for is 0,
  // and the count stays at 1.
  EXPECT_EQ(area->AddAType(kClickUnitType, HandlerA, 0, nullptr), area->fArbitrationTypes->GetAssoc(0));
  EXPECT_EQ(area->fArbitratedTypes, 1u);
  // The other handler makes this a separate entry, but with kind 0 it does not count as
  // arbitrated.
  ASSERT_NE(area->AddAType(kClickUnitType, HandlerB, 0, nullptr), nullptr);
  ASSERT_NE(area->AddAType(kStrokeUnitType, HandlerA, 1, nullptr), nullptr);
  ASSERT_NE(area->AddAType(0x41414141, HandlerA, 2, nullptr), nullptr);
  // Of the four entries, the first click and the stroke have kind 1.
  EXPECT_EQ(area->fArbitratedTypes, 2u);
  ASSERT_EQ(area->fArbitrationTypes->Count(), 4u);
  EXPECT_EQ(area->fArbitrationTypes->GetAssoc(0)->type, 0x41414141u);
  // The two click entries share a type and stay in the order they were added.
  EXPECT_EQ(area->fArbitrationTypes->GetAssoc(1)->handler, HandlerA);
  EXPECT_EQ(area->fArbitrationTypes->GetAssoc(2)->handler, HandlerB);
  EXPECT_EQ(area->fArbitrationTypes->GetAssoc(3)->type, kStrokeUnitType);
  EXPECT_EQ(area->fArbitrationTypes->GetAssoc(3)->domain, nullptr);
  area->Dispose();
}

TEST(Areas, ParameterBlocksAreMadeOnDemandAndFreedUnlessShared) {
  TBlockDomain sized(kStrokeUnitType, 12);
  TBlockDomain empty(kClickUnitType, 0);
  TBlockDomain shared(0x53435242, 4);
  TRecArea* area = TRecArea::Make(0, 0);
  ASSERT_NE(area, nullptr);
  // The entries are crossed on purpose: this one groups clicks, but its domain makes strokes.
  // GetInfoFor and DomainOn search by what the domain makes, so asking for strokes finds the
  // 12-byte block here.
  Assoc a = Entry(kClickUnitType, &sized);
  Assoc b = Entry(kStrokeUnitType, &empty);
  Handle sharedBlock = MakeHandle(4);
  // The final 1 marks the block as shared, so the area uses it without owning it.
  Assoc c{kStrokeUnitType, &shared, sharedBlock, nullptr, nullptr, 0, 1};
  area->fGroupTypes->AddAssoc(&a);
  area->fGroupTypes->AddAssoc(&b);
  area->fGroupTypes->AddAssoc(&c);

  // Without permission to create, a block not made yet is reported as null and the domain is not
  // asked to fill anything.
  EXPECT_EQ(area->GetInfoFor(kStrokeUnitType, false), nullptr);
  EXPECT_EQ(sized.fFilled, 0);
  Handle block = area->GetInfoFor(kStrokeUnitType, true);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(sized.fFilled, 1);
  EXPECT_EQ(static_cast<unsigned char>((*block)[11]), 0x5A);
  // The second request returns the same handle, and the fill count stays at 1.
  EXPECT_EQ(area->GetInfoFor(kStrokeUnitType, true), block);
  EXPECT_EQ(sized.fFilled, 1);
  // A domain whose block has no size keeps none; a type no domain makes has none.
  EXPECT_EQ(area->GetInfoFor(kClickUnitType, true), nullptr);
  EXPECT_EQ(area->GetInfoFor(0x58585858, true), nullptr);
  EXPECT_EQ(area->GetInfoFor(0x53435242, true), sharedBlock);
  EXPECT_TRUE(DomainOn(area, kStrokeUnitType));
  EXPECT_FALSE(DomainOn(area, 0x58585858));
  EXPECT_FALSE(DomainOn(nullptr, kStrokeUnitType));

  area->ParamsAllSet(kStrokeUnitType);
  EXPECT_TRUE(sized.configuredWhileInvalid);
  // The parameters were left invalid, so setting null is a change; setting null again is none and
  // answers false.
  EXPECT_TRUE(sized.SetParameters(nullptr));
  EXPECT_FALSE(sized.SetParameters(nullptr));

  // Adds a second owner, so the first Dispose below frees nothing and the second frees the block.
  area->Clone();
  area->Dispose();
  EXPECT_EQ(sized.fFreed, 0);
  area->Dispose();
  EXPECT_EQ(sized.fFreed, 1);
  EXPECT_EQ(shared.fFreed, 0);
  // The area left the shared block alone, so the test must free it.
  DisposHandle(sharedBlock);
}

TEST(Areas, TheLastOwnerFreesTheExtensions) {
  int disposed = 0;
  TRecArea* area = TRecArea::Make(3, 0);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->fKind, 3u);
  area->fExtensions[1] = new TCountedObject(&disposed);
  area->Clone();
  // Two clones and the original make three owners, which is a use count of 2.
  area->Clone();
  // Release answers false while owners remain. The count is now 1, so two more disposals are
  // needed to free the extension.
  EXPECT_FALSE(area->Release());
  EXPECT_EQ(area->UseCount(), 1);
  EXPECT_GT(area->SizeInBytes(), 0u);
  area->Dispose();
  EXPECT_EQ(disposed, 0);
  area->Dispose();
  EXPECT_EQ(disposed, 1);
}

// The cache against views of the view test host, on the simulated clock.
class AreaCacheTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    InitAreas();
  }
  void TearDown() override {
    // The cached areas go before the cache, and the cache before the views they were made for.
    PurgeAreaCache();
    gAreaCache->Dispose();
    gAreaCache = nullptr;
    ViewTest::TearDown();
  }
  static void AdvanceTicks(unsigned long ticks) { HostAdvanceClock(ticks * (kTimeUnitsPerSecond / 60)); }
  TView* View() {
    return Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  }
};

TEST_F(AreaCacheTest, AnAreaIsReusedForItsViewAndMaskUntilIdleFor601Ticks) {
  TView* view = View();
  TView* other = View();
  EXPECT_EQ(FindCachedArea(view, 0x200), nullptr);
  TRecArea* area = TRecArea::Make(0, 0);
  ASSERT_EQ(CacheArea(area, view, 0x200), 0);
  EXPECT_EQ(area->fView, static_cast<unsigned long>(view->id));
  EXPECT_EQ(FindCachedArea(view, 0x200), area);
  // The masks must be equal: 0xA00 contains the bit 0x200 and still does not match.
  EXPECT_EQ(FindCachedArea(view, 0xA00), nullptr);
  EXPECT_EQ(FindCachedArea(other, 0x200), nullptr);
  // Each use starts the idle time again.
  AdvanceTicks(600);
  // The two waits add up to 1200 ticks; the area survives because this hit restarted its idle
  // time.
  EXPECT_EQ(FindCachedArea(view, 0x200), area);
  AdvanceTicks(600);
  EXPECT_EQ(FindCachedArea(view, 0x200), area);
  // A search for anything else drops it once 601 ticks have gone by; a unit's clone keeps it alive.
  area->Clone();
  AdvanceTicks(601);
  EXPECT_EQ(FindCachedArea(other, 0x200), nullptr);
  EXPECT_EQ(gAreaCache->Count(), 0u);
  // The cache has dropped its hold, so the clone taken above is the one left.
  EXPECT_EQ(area->UseCount(), 0);
  area->Dispose();
}

TEST_F(AreaCacheTest, OtherViewsInUseAndClickOnlyAreas) {
  TView* view = View();
  TView* other = View();
  TRecArea* mine = TRecArea::Make(0, 0);
  TRecArea* theirs = TRecArea::Make(0, 0);
  CacheArea(mine, view, 0x200);
  CacheArea(theirs, other, 0x200);
  // Both areas are held by the cache alone, which does not count as use.
  EXPECT_FALSE(OtherViewInUse(view));
  mine->Clone();
  // The extra use is on the asking view's own area, which is ignored; the same use counts when the
  // other view asks.
  EXPECT_FALSE(OtherViewInUse(view));
  EXPECT_TRUE(OtherViewInUse(other));
  mine->Dispose();

  TSIUnit* unit = TSIUnit::Make(nullptr, kStrokeUnitType, 2, nullptr, sizeof(UnitInterpretation));
  ASSERT_NE(unit, nullptr);
  EXPECT_FALSE(ClicksOnlyArea(unit));
  EXPECT_FALSE(ClicksOnlyArea(nullptr));
  TAreaList* list = TAreaList::Make();
  list->AddArea(mine);
  unit->SetAreas(list);
  list->Dispose();
  // An area that arbitrates nothing is not a click-only area either.
  EXPECT_FALSE(ClicksOnlyArea(unit));
  mine->AddAType(kClickUnitType, HandlerA, 0, nullptr);
  EXPECT_TRUE(ClicksOnlyArea(unit));
  mine->AddAType(kStrokeUnitType, HandlerA, 0, nullptr);
  // A single further type beside the click is enough to change the answer.
  EXPECT_FALSE(ClicksOnlyArea(unit));
  // The unit's hold on the area ends before the cache is purged.
  unit->Dispose();
  PurgeAreaCache();
  EXPECT_EQ(gAreaCache->Count(), 0u);
}

}  // namespace
}  // namespace areas_test
