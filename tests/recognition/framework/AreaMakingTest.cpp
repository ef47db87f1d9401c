// Making recognition areas: recognizers enabled by the configuration's input mask, group types from
// the controller's domains, the cache found again by view and mask, the character and
// re-recognition areas, the hit test, and the recognizer list.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/host/HostMachine.h"
#include "objects/FrameMaps.h"
#include "objects/Symbols.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/RecConfig.h"
#include "recognition/framework/Recognizers.h"
#include "recognition/framework/StrokeDomains.h"
#include "tests/support/views/ViewTestHost.h"

namespace area_making_test {
namespace {

// Builds recognition areas through the making, caching and hit-test functions and checks the
// types, handlers and domains that end up in them. The fixture sets up a controller with a stroke
// and an edge-list domain and three recognizers with one service bit apiece, then puts them in the
// globals the tested functions read. A mask therefore selects recognizers, these add their unit
// types to the area, and the domains supply the group types beneath. Since the globals outlive a
// test, teardown has to clear or restore them.
long HandleUnits(TArray*) {
  return 0;
}

// A recognizer that keeps the configuration frames it is asked to configure areas with.
class TWatchingRecognizer : public TRecognizer {
 public:
  // Both records are cleared before the frames are read, so a configuration without one of them
  // leaves zeros instead of the values of the area configured before.
  long ConfigureArea(TRecArea* area, const RefVar& config) override {
    ++fConfigured;
    fBase = WordBaseInfo{};
    fGrid = RecGridInfo{};
    RefVar baseTag(Intern("rcBaseInfo"));
    RefVar gridTag(Intern("rcGridInfo"));
    RefVar base(GetFrameSlotRef(config.Get(), baseTag.Get()));
    // The slot may hold something other than a frame, so the record is filled from it only after
    // the check.
    if (IsFrame(base)) FromObject(base, &fBase);
    RefVar grid(GetFrameSlotRef(config.Get(), gridTag.Get()));
    if (IsFrame(grid)) FromObject(grid, &fGrid);
    return 0;
  }
  int fConfigured = 0;
  WordBaseInfo fBase{};
  RecGridInfo fGrid{};
};

class AreaMakingTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    InitAreas();
    // The previous controller is kept so that teardown can put it back.
    fSavedController = gController;
    gController = TController::Make();
    // The domains have to be registered before Initialize, which derives the levels from the
    // stroke domain: strokes get 2 and edge lists, made from strokes, get 3.
    gStrokeDomain = TStrokeDomain::Make(gController);
    gEdgeListDomain = TEdgeListDomain::Make(gController);
    gController->Initialize();
    fList = TRecognizerList::Make();
    gRecognizerList = fList;
    fGesture.Init(gEdgeListDomain, kEdgeListUnitType, 13, 0x02, 1);
    // The service masks are single, different bits, so each input flag of a view switches one
    // recognizer on independently of the others.
    fGesture.InitServices(0x800, 0x800);
    fStroke.Init(gStrokeDomain, kStrokeUnitType, 12, 0x0A, 1);
    fStroke.InitServices(0x400, 0x400);
    // Clicks have no domain because nothing groups smaller units into them. The last argument, 2,
    // comes back as the arbitration kind of the click entry, while the other two recognizers use
    // 1.
    fClick.Init(nullptr, kClickUnitType, 11, 0x0A, 2);
    fClick.InitServices(0x200, 0x200);
    // The casts give the braced list one element type, since fClick is of a derived class. The
    // order matters too: GetRecognizer(2) is later expected to be the click recognizer.
    for (TRecognizer* recognizer : {static_cast<TRecognizer*>(&fGesture), static_cast<TRecognizer*>(&fStroke),
                                    static_cast<TRecognizer*>(&fClick)})
      ASSERT_EQ(fList->AddRecognizer(recognizer), 0);
    // FindMatchingArea copies this routine into gUnitHandler, and areas made afterwards carry it
    // in their entries.
    gHandleUnitRoutine = HandleUnits;
  }
  void TearDown() override {
    // The cache gives up its areas before it is disposed itself, and both happen while the
    // recognizers, the controller and the views still exist.
    PurgeAreaCache();
    gAreaCache->Dispose();
    gAreaCache = nullptr;
    // The global is cleared before the list goes, so it does not point at a disposed list. The
    // recognizers are fixture members and end with the fixture.
    gRecognizerList = nullptr;
    fList->Dispose();
    gController->Dispose();
    gController = fSavedController;
    gHandleUnitRoutine = nullptr;
    gUnitHandler = nullptr;
    // The hooks are reset because a later test would otherwise run the hit test with this test's
    // lambdas.
    gAreaHitHooks = TAreaHitHooks{nullptr, nullptr, nullptr, nullptr};
    ViewTest::TearDown();
  }
  // Every call opens another view with the same bounds, so two results differ in identity alone,
  // which is what the cache is keyed by.
  TView* View() {
    return Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  }
  // Keeps the stored order, so comparing with a literal vector also checks the sorting.
  static std::vector<unsigned long> Types(TTypeAssoc* list) {
    std::vector<unsigned long> types;
    for (unsigned long i = 0; i < list->Count(); ++i)
      types.push_back(list->GetAssoc(i)->type);
    return types;
  }

  TController* fSavedController = nullptr;
  TRecognizerList* fList = nullptr;
  TRecognizer fGesture;
  TRecognizer fStroke;
  TWatchingRecognizer fClick;
};

TEST_F(AreaMakingTest, TheInputMaskEnablesRecognizersAndTheirDomainsGroup) {
  TView* view = View();
  TRecArea* clicks = MakeArea(gController, view, vClickable);
  ASSERT_NE(clicks, nullptr);
  EXPECT_EQ(Types(clicks->fArbitrationTypes), std::vector<unsigned long>{kClickUnitType});
  // A click needs no grouping, so there are no group types, and its kind 2 is left out of the
  // count of arbitrated types.
  EXPECT_EQ(clicks->fGroupTypes->Count(), 0u);
  EXPECT_EQ(clicks->fArbitratedTypes, 0u);
  EXPECT_EQ(fClick.fConfigured, 1);
  clicks->Dispose();
  // The handler is read while an area is being made, so it must be set before the second MakeArea
  // call.
  gUnitHandler = HandleUnits;
  TRecArea* all = MakeArea(gController, view, vClickable | vStrokesAllowed | vGesturesAllowed);
  // The entries are sorted by type code and not by registration, which was gesture, stroke, click.
  EXPECT_EQ(Types(all->fArbitrationTypes),
            (std::vector<unsigned long>{kClickUnitType, kEdgeListUnitType, kStrokeUnitType}));
  // Gestures and strokes have kind 1 and are counted; the click with kind 2 is not, which gives 2.
  EXPECT_EQ(all->fArbitratedTypes, 2u);
  EXPECT_EQ(all->fArbitrationTypes->GetAssoc(0)->handler, HandleUnits);
  EXPECT_EQ(all->fArbitrationTypes->GetAssoc(0)->arbitrationKind, 2u);
  // Gestures are made from strokes, strokes from clicks.
  EXPECT_EQ(Types(all->fGroupTypes), (std::vector<unsigned long>{kClickUnitType, kStrokeUnitType}));
  // A group entry names the domain that consumes the type, not the one that makes it: clicks go to
  // the stroke domain, strokes to the edge-list domain.
  EXPECT_EQ(all->fGroupTypes->GetAssoc(0)->domain, gStrokeDomain);
  EXPECT_EQ(all->fGroupTypes->GetAssoc(1)->domain, gEdgeListDomain);
  // The highest level among the domains involved: 2 for strokes, 3 for edge lists.
  EXPECT_EQ(all->fTopDomainLevel, 3u);
  EXPECT_EQ(fList->FindRecognizer(kStrokeUnitType), &fStroke);
  EXPECT_EQ(fList->FindRecognizer(UnitTypeCode("NONE")), nullptr);
  EXPECT_EQ(fList->GetRecognizer(2), &fClick);
  EXPECT_EQ(fList->GetRecognizer(3), nullptr);
  all->Dispose();
}

TEST_F(AreaMakingTest, AMaskThatIsNoIntegerThrows) {
  RefVar config(AllocateFrame());
  // The mask slot holds a symbol where an integer is required.
  SetFrameSlot(config, RefVar(Intern("inputmask")), RefVar(Intern("many")));
  TRecArea* area = TRecArea::Make(0, 0);
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] { fStroke.EnableArea(area, config); });
  EXPECT_NE(caught, nullptr);
  // The exception has to come before any type is added, so the area is left unchanged.
  EXPECT_EQ(area->fArbitrationTypes->Count(), 0u);
  area->Dispose();
}

TEST_F(AreaMakingTest, FindMatchingAreaCachesByViewAndMask) {
  TView* view = View();
  TView* other = View();
  TRecArea* area = FindMatchingArea(view, vClickable);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(gUnitHandler, HandleUnits);
  EXPECT_EQ(area->fView, static_cast<unsigned long>(view->id));
  EXPECT_EQ(FindMatchingArea(view, vClickable), area);
  // The mask must match as a whole: the added gesture bit gives the same view a second area.
  EXPECT_NE(FindMatchingArea(view, vClickable | vGesturesAllowed), area);
  EXPECT_NE(FindMatchingArea(other, vClickable), area);
  // Three keys were asked for: the view with two masks and the other view with one.
  EXPECT_EQ(gAreaCache->Count(), 3u);
  // One tick is a sixtieth of a second, so this moves the clock past the 600 idle ticks a cached
  // area survives.
  HostAdvanceClock(601 * (kTimeUnitsPerSecond / 60));
  TRecArea* again = FindMatchingArea(view, vClickable);
  EXPECT_EQ(gAreaCache->Count(), 1u);
  // A use count of 0 means one owner, here the cache.
  EXPECT_EQ(again->UseCount(), 0);
}

TEST_F(AreaMakingTest, CharacterAreasCarryTheLetterGeometry) {
  // The fields of a Rect run top, left, bottom, right, which is the order the grid is checked in
  // below.
  Rect box{10, 20, 50, 90};
  // The base is 40.5 in fixed point and is expected rounded up to 41; the height is exactly 27.
  TRecArea* area = MakeCharArea(gController, 40 * kFixedOne + 0x8000, 27 * kFixedOne, &box);
  ASSERT_NE(area, nullptr);
  WordBaseInfo base = fClick.fBase;
  EXPECT_EQ(ReadRecordField(base.base), 41);
  EXPECT_EQ(ReadRecordField(base.smallHeight), 27);
  EXPECT_EQ(ReadRecordField(base.bigHeight), 0);
  RecGridInfo grid = fClick.fGrid;
  EXPECT_EQ(ReadRecordField(grid.boxTop), 10);
  EXPECT_EQ(ReadRecordField(grid.boxLeft), 20);
  EXPECT_EQ(ReadRecordField(grid.boxBottom), 50);
  EXPECT_EQ(ReadRecordField(grid.boxRight), 90);
  // A character area belongs to no view, so its view id stays 0.
  EXPECT_EQ(area->fView, 0u);
  area->Dispose();

  // Reclassifying a character: the height loses its 2.75th part.
  class TCharDomain : public TDomain {
   public:
    // The unit has its area only while the call runs, so it must be noted here; afterwards GetArea
    // is null again.
    void Reclassify(TUnit* unit) override { fSeen = unit->GetArea(); }
    TRecArea* fSeen = nullptr;
  } domain;
  domain.fUnitType = kWRecUnitType;
  TSIUnit* unit = TSIUnit::Make(&domain, kWRecUnitType, 3, nullptr, sizeof(UnitInterpretation));
  ReclassifyCharacter(unit, &box, 40 * kFixedOne, 27 * kFixedOne + 0x8000);
  EXPECT_NE(domain.fSeen, nullptr);
  EXPECT_EQ(unit->GetArea(), nullptr);
  // 27.5 / 2.75 = 10, and the remaining 17.5 is rounded up to 18.
  EXPECT_EQ(ReadRecordField(fClick.fBase.smallHeight), 18);  // 27.5 - 10
  unit->Dispose();
}

TEST_F(AreaMakingTest, ReRecognitionAreasHaveNoHandler) {
  // Set on purpose beforehand, so that the null found later shows that making the area cleared it.
  gUnitHandler = HandleUnits;
  RefVar config(AllocateFrame());
  SetFrameSlot(config, RefVar(Intern("inputmask")), RefVar(MAKEINT(vStrokesAllowed)));
  TRecArea* area = MakeRerecognizeArea(gController, config);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(gUnitHandler, nullptr);
  // The mask comes from the configuration frame instead of a view, and its single flag enables the
  // stroke recognizer alone.
  EXPECT_EQ(Types(area->fArbitrationTypes), std::vector<unsigned long>{kStrokeUnitType});
  EXPECT_EQ(area->fArbitrationTypes->GetAssoc(0)->handler, nullptr);
  area->Dispose();
  // Without a configuration the ROM's re-recognition frame is used (empty without ROM objects).
  TRecArea* plain = MakeRerecognizeArea(gController, RefVar(NILREF));
  ASSERT_NE(plain, nullptr);
  plain->Dispose();
}

namespace hit {
// The hooks are lambdas without captures, so what they return and count has to live at namespace
// scope, where the test can change it between calls.
TView* gView = nullptr;
unsigned long gInput = 0;
int gCleanups = 0;
}  // namespace hit

TEST_F(AreaMakingTest, TheHitTestGivesUnitsTheAreaOfTheirView) {
  hit::gView = View();
  TView* other = View();
  hit::gInput = vClickable;
  hit::gCleanups = 0;
  gAreaHitHooks.requiredMask = [](TUnit*) -> unsigned long { return vClickable; };
  gAreaHitHooks.findView = [](TUnit*, unsigned long) { return hit::gView; };
  gAreaHitHooks.inputMask = [](TUnit*, TView*) { return hit::gInput; };
  gAreaHitHooks.cleanup = [](TUnit*) { ++hit::gCleanups; };
  TClickUnit* click = TClickUnit::Make(nullptr, 1, nullptr, nullptr);
  TAreaList* list = TAreaList::Make();
  // The answer is 0 although an area was found: it went into the list passed in, and the unit was
  // given none of its own.
  EXPECT_EQ(GetAreasHit(click, list), 0u);
  ASSERT_EQ(list->Count(), 1u);
  TRecArea* area = list->GetArea(0);
  EXPECT_EQ(area->fView, static_cast<unsigned long>(hit::gView->id));
  EXPECT_EQ(area->UseCount(), 1);  // the cache's and the list's
  // The list already serves the view: unchanged.
  EXPECT_EQ(TryGetAreasHit(click, list), 0u);
  EXPECT_EQ(list->Count(), 1u);
  // A list of another view's area stays as it is; the unit gets the one area of its view.
  hit::gView = other;
  // The answer 1 tells that the area was set on the unit itself, because the list already serves a
  // different view.
  EXPECT_EQ(TryGetAreasHit(click, list), 1u);
  EXPECT_EQ(list->Count(), 1u);
  EXPECT_EQ(click->GetArea()->fView, static_cast<unsigned long>(other->id));
  // No view takes the unit: its ink goes off and it gets nothing.
  hit::gInput = 0;
  TAreaList* empty = TAreaList::Make();
  EXPECT_EQ(TryGetAreasHit(click, empty), 0u);
  EXPECT_EQ(empty->Count(), 0u);
  EXPECT_EQ(hit::gCleanups, 1);
  // An exception of the hit test is reported and answers 0.
  gAreaHitHooks.findView = [](TUnit*, unsigned long) -> TView* { ThrowMsg("lost"); };
  EXPECT_EQ(GetAreasHit(click, empty), 0u);
  empty->Dispose();
  list->Dispose();
  click->Dispose();
}

TEST_F(AreaMakingTest, ClickOnlyAreasAndViewsInUse) {
  TView* view = View();
  TRecArea* area = FindMatchingArea(view, vClickable);
  TClickUnit* click = TClickUnit::Make(nullptr, 1, nullptr, nullptr);
  TAreaList* list = TAreaList::Make();
  list->AddArea(area);
  click->SetAreas(list);
  // The unit keeps its own hold on the list, so the test gives back the one it got from Make.
  list->Dispose();
  EXPECT_TRUE(ClicksOnlyArea(click));
  // Asked on behalf of a new view, the first view counts as another one, and its area is in use
  // through the click.
  EXPECT_TRUE(OtherViewInUse(View()));
  EXPECT_FALSE(OtherViewInUse(view));
  click->Dispose();
  // Disposing the click released the area; what the cache alone holds is not in use.
  EXPECT_FALSE(OtherViewInUse(nullptr));
}

TEST_F(AreaMakingTest, UpdateInkDrawsTheStrokesNobodyClaimed) {
  // Makes a finished diagonal stroke of five points, one unit apart, with the coordinates scaled
  // to 16.16 fixed point.
  auto strokeAt = [](double x, double y) {
    TStroke* stroke = TStroke::Make(0);
    for (int i = 0; i < 5; ++i) {
      TabPt point{static_cast<Fixed>((x + i) * 65536), static_cast<Fixed>((y + i) * 65536), 3, 0};
      stroke->AddPoint(&point);
    }
    stroke->EndStroke();
    return stroke;
  };
  TStroke* free = strokeAt(10, 10);
  TStroke* claimedStroke = strokeAt(20, 20);
  TStroke* far = strokeAt(100, 100);
  TStrokeUnit* unclaimed = TStrokeUnit::Make(nullptr, 2, free, nullptr);
  TStrokeUnit* claimed = TStrokeUnit::Make(nullptr, 2, claimedStroke, nullptr);
  claimed->SetFlags(kUnitClaimed);
  TStrokeUnit* drawnBefore = TStrokeUnit::Make(nullptr, 2, far, nullptr);
  // This flag does not keep the stroke from being drawn for good, as the second update below
  // shows.
  far->SetFlags(kStrokeDrawnAfterDone);
  for (TUnit* unit :
       {static_cast<TUnit*>(unclaimed), static_cast<TUnit*>(claimed), static_cast<TUnit*>(drawnBefore)})
    gController->fPieceList->AddUnit(unit);
  // Covers the strokes from 10 to 14 and from 20 to 24, but not the one from 100 to 104.
  FRect update{0, 0, 50 * kFixedOne, 50 * kFixedOne};
  gController->UpdateInk(&update);
  EXPECT_TRUE(free->TestFlags(kStrokeDrawn));
  EXPECT_FALSE(claimedStroke->TestFlags(kStrokeDrawn));
  EXPECT_FALSE(far->TestFlags(kStrokeDrawn));  // drawn once done, and outside the update
  // UpdateInk empties the rectangle it was given, so the second call needs a new one.
  EXPECT_TRUE(EmptyRectangle(&update));
  FRect near{90 * kFixedOne, 90 * kFixedOne, 120 * kFixedOne, 120 * kFixedOne};
  gController->UpdateInk(&near);
  EXPECT_TRUE(far->TestFlags(kStrokeDrawn));
  FRect stray{1, 2, 3, 4};
  gController->CleanupStrayInk(&stray);
  EXPECT_TRUE(EmptyRectangle(&stray));
}

}  // namespace
}  // namespace area_making_test
