// Slider, remote and gauge views: the gauge's bar and knob as a table of values and limits, gauge
// tracking with scripted strokes (the final-change script, a return to the start value), the slider's
// stretch (minimum length, a tap, a meeting without a start date, running out of memory while the
// screen is saved), its scrub and bounds command, and the remote view's scaled child, also after a
// script closed that child.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/GrafPorts.h"
#include "graphics/ScreenBridge.h"
#include "objects/ArraySlots.h"
#include "tests/support/views/PenViewTest.h"
#include "tests/support/views/ViewFunctionsHost.h"
#include "views/classes/MeetingView.h"
#include "views/classes/SliderViews.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"

namespace slider_views_test {

Point P(long h, long v) {
  return Point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
}

bool Black(long h, long v) {
  return GetPixel(&gfxGlobals.screenBits, h, v) != 0;
}

// A view whose drawing uses up the memory manager's heap, to make the next allocation fail.
class TExhaustingView : public TView {
 public:
  void RealDraw(Rect&) override {
    if (!exhaust) return;
    for (Size chunk : {Size{1} << 20, Size{65536}, Size{4096}, Size{256}, Size{16}})
      while (Handle h = NewHandle(chunk))
        fillers.push_back(h);
    exhaust = false;
  }
  void Release() {
    for (Handle h : fillers)
      DisposHandle(h);
    fillers.clear();
  }
  bool exhaust = false;
  std::vector<Handle> fillers;
};

class SliderViewsTest : public PenViewTest {
 protected:
  void SetUp() override {
    PenViewTest::SetUp();
    Rect all = GetCurrentPort()->portRect;
    EraseRect(&all);
  }

  TGaugeView* Gauge(const std::string& slots) {
    TView* view = Open(("{viewClass: 92, " + slots + "}").c_str());
    EXPECT_NE(view, nullptr);
    EXPECT_EQ(view->ClassID(), kGaugeViewClass);
    return static_cast<TGaugeView*>(view);
  }
  static void Redraw() {
    Rect all = GetCurrentPort()->portRect;
    EraseRect(&all);
    gRootView->Dirty(nullptr);
    gRootView->Update();
  }
  // A meeting view at (20, 40)-(200, 100) in a day column, its slider 10 wide and its text beside it.
  TMeetingView* Meeting(const std::string& slots) {
    TView* day =
        Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 240, bottom: 300}}");
    std::string source =
        "{viewClass: 95, viewFlags: 1, viewBounds: {left: 20, top: 40, right: 200, bottom: 100}, "
        "SetMeetingBounds: func(a, b) AddArraySlot(vars.trace, [a.top, a.bottom, b.top, b.bottom]), " +
        slots +
        ", stepChildren: [{viewClass: 96, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 10, bottom: "
        "60}}, "
        "{viewClass: 83, viewFlags: 1, viewBounds: {left: 12, top: 0, right: 180, bottom: 60}}]}";
    TView* view = Open(source.c_str(), day);
    EXPECT_NE(view, nullptr);
    EXPECT_EQ(view->ClassID(), kMeetingViewClass);
    return static_cast<TMeetingView*>(view);
  }
  static TSliderView* Slider(TMeetingView* meeting) {
    return static_cast<TSliderView*>(meeting->GetSliderView());
  }

};

// ----- Gauges -----

TEST_F(SliderViewsTest, AReadOnlyGaugesBarEndsAtItsScaledValue) {
  struct Case {
    const char* limits;
    long value;
    long right;  // the first white column of the bar
  };
  const Case cases[] = {
      {"", 50, 60},                              // 10 + 100 x 50 / 100
      {"", -5, 10},                              // below the minimum: as the minimum
      {"", 150, 110},                            // above the maximum: as the maximum
      {"minValue: 0, maxValue: 10, ", 5, 60},    // scaled onto the width
      {"minValue: 20, maxValue: 20, ", 7, 10},   // no range: left + k / 2, k 0 without a knob
      {"minValue: -10, maxValue: 10, ", 0, 60},  // a range across zero
      {"minValue: 100, maxValue: 200, ", 125, 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.limits) + std::to_string(c.value));
    TGaugeView* gauge = Gauge(std::string(c.limits) + "viewFlags: 3, viewValue: " + std::to_string(c.value) +
                              ", viewBounds: {left: 10, top: 10, right: 110, bottom: 19}");
    Redraw();
    if (c.right > 10) {
      EXPECT_TRUE(Black(c.right - 1, 14));
    }
    EXPECT_FALSE(Black(c.right, 14));
    EXPECT_FALSE(Black(10, 11));  // inset 2 at the top and bottom
    gauge->RemoveView();
  }
}

TEST_F(SliderViewsTest, AGaugeOfEvenHeightDrawsOneRowShorter) {
  Gauge("viewFlags: 3, viewValue: 100, viewBounds: {left: 10, top: 10, right: 110, bottom: 20}");
  Redraw();
  for (long v = 12; v <= 16; ++v)
    EXPECT_TRUE(Black(50, v)) << v;
  EXPECT_FALSE(Black(50, 17));
  EXPECT_FALSE(Black(50, 11));
}

TEST_F(SliderViewsTest, AGaugeWithAKnobDrawsADiamondOutline) {
  // k = 9: the bar ends at 10 + 4 + 12 x 50 / 100 = 20, the knob centred there.
  Gauge("viewFlags: 1, viewValue: 50, viewBounds: {left: 10, top: 10, right: 31, bottom: 19}");
  Redraw();
  EXPECT_EQ(Art(R(10, 10, 31, 19)),
            "..........#..........\n"
            ".........###.........\n"
            "##########.##........\n"
            "#########...##.......\n"
            "########.....##......\n"
            "#########...##.......\n"
            "##########.##........\n"
            ".........###.........\n"
            "..........#..........\n");
}

TEST_F(SliderViewsTest, GaugeLimitsAreIntegers) {
  ThrownView thrown = CatchView([&] {
    Open(
        "{viewClass: 92, viewFlags: 1, maxValue: \"x\", viewValue: 0, viewBounds: "
        "{left: 0, top: 0, right: 50, bottom: 9}}");
  });
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.code, -48406);
  TGaugeView* gauge =
      Gauge("viewFlags: 1, viewValue: 0, viewBounds: {left: 0, top: 0, right: 50, bottom: 9}");
  EXPECT_EQ(gauge->maximum, 100);
  EXPECT_EQ(gauge->minimum, 0);
  gauge->SetValue(RefVar(Intern("maxValue")), RefVar(MAKEINT(40)));
  gauge->SetValue(RefVar(Intern("minValue")), RefVar(MAKEINT(10)));
  EXPECT_EQ(gauge->maximum, 40);
  EXPECT_EQ(gauge->minimum, 10);
  thrown = CatchView([&] { gauge->SetValue(RefVar(Intern("maxValue")), RefVar(Intern("big"))); });
  EXPECT_EQ(thrown.code, -48406);
}

TEST_F(SliderViewsTest, TrackingAGaugeSetsItsValueAndReportsTheChange) {
  Evaluate("vars.trace := []");
  TGaugeView* gauge = Gauge(
      "viewFlags: 1, viewValue: 50, viewBounds: {left: 10, top: 10, right: 110, bottom: 19}, "
      "viewFinalChangeScript: func(a, b) AddArraySlot(vars.trace, [a, b]), "
      "viewChangedScript: func(slot, view) AddArraySlot(vars.trace, viewValue)");
  EXPECT_EQ(Click(gauge, {P(40, 14), P(40, 14), P(70, 14), P(200, 14)}), 1);
  EXPECT_EQ(Int(Slot(gauge, "viewValue")), 100);
  RefVar trace(Global("trace"));
  ASSERT_GE(Length(trace), 1);
  RefVar last(GetArraySlotRef(trace.Get(), Length(trace) - 1));
  ASSERT_TRUE(IsArray(last));
  EXPECT_EQ(Int(GetArraySlotRef(last.Get(), 0)), 50);
  EXPECT_EQ(Int(GetArraySlotRef(last.Get(), 1)), 100);
  EXPECT_GE(TScriptedPenInput::gTicksWaited, 1UL);  // the repeated sample waited a tick
}

TEST_F(SliderViewsTest, AGaugeReleasedAtItsStartValueRunsNoFinalChangeScript) {
  Evaluate("vars.trace := []");
  TGaugeView* gauge = Gauge(
      "viewFlags: 1, viewValue: 50, viewBounds: {left: 10, top: 10, right: 110, bottom: 19}, "
      "viewFinalChangeScript: func(a, b) AddArraySlot(vars.trace, 'final)");
  EXPECT_EQ(Click(gauge, {P(40, 14), P(90, 14), P(60, 14)}), 1);
  EXPECT_EQ(Int(Slot(gauge, "viewValue")), 50);
  EXPECT_EQ(Trace(), "");
  // A read-only gauge does not follow the pen.
  TGaugeView* fixed =
      Gauge("viewFlags: 3, viewValue: 20, viewBounds: {left: 10, top: 30, right: 110, bottom: 39}");
  Click(fixed, {P(90, 34)});
  EXPECT_EQ(Int(Slot(fixed, "viewValue")), 20);
}

// ----- Sliders -----

TEST_F(SliderViewsTest, TheSliderPolygonSlantsBothEnds) {
  Polygon** poly = TRectToSliderPoly(R(10, 20, 16, 60));
  ASSERT_NE(poly, nullptr);
  ASSERT_EQ(PolygonPointCount(poly), 11);
  Point* points = PolygonPoints(*poly);
  const Point expected[] = {P(10, 26), P(11, 25), P(11, 24), P(15, 20), P(16, 23), P(16, 53),
                            P(15, 54), P(15, 55), P(11, 59), P(10, 59), P(10, 26)};
  for (long k = 0; k < 11; ++k) {
    EXPECT_EQ(points[k].h, expected[k].h) << k;
    EXPECT_EQ(points[k].v, expected[k].v) << k;
  }
  KillPoly(poly);
}

TEST_F(SliderViewsTest, ASliderWithNothingLeftAfterItsInsetIsNotDrawn) {
  TMeetingView* meeting = Meeting("mtgStartDate: 600, mtgDuration: 60");
  Redraw();
  EXPECT_TRUE(Black(25, 70));  // the bar of a 10-wide slider
  meeting->RemoveView();
  Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 240, bottom: 300}, stepChildren: "
      "[{viewClass: 95, viewFlags: 1, viewBounds: {left: 20, top: 40, right: 200, bottom: 100}, "
      "stepChildren: "
      "[{viewClass: 96, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 4, bottom: 60}}]}]}");
  Redraw();
  EXPECT_EQ(Art(R(20, 40, 24, 100)).find('#'), std::string::npos);
}

TEST_F(SliderViewsTest, StretchingASliderSendsTheNewBoundsAndStopsAtTheMinimumLength) {
  Evaluate("vars.trace := []");
  TMeetingView* meeting = Meeting("mtgStartDate: 600, mtgDuration: 60");
  Redraw();
  TSliderView* slider = Slider(meeting);
  // Down on the slider, past the slop, then up above the minimum length.
  EXPECT_EQ(Click(slider, {P(25, 90), P(25, 110), P(25, 130), P(25, 130), P(25, 20)}), 1);
  EXPECT_EQ(slider->sliderRect.bottom, 52);  // the top (40) + 12
  EXPECT_EQ((slider->viewFlags & vClosing), 0UL);
  RefVar trace(Global("trace"));
  ASSERT_EQ(Length(trace), 1);
  RefVar bounds(GetArraySlotRef(trace.Get(), 0));
  EXPECT_EQ(Int(GetArraySlotRef(bounds.Get(), 0)), 40);
  EXPECT_EQ(Int(GetArraySlotRef(bounds.Get(), 1)), 52);
  EXPECT_EQ(Int(GetArraySlotRef(bounds.Get(), 2)), 40);
  EXPECT_EQ(Int(GetArraySlotRef(bounds.Get(), 3)), 100);
}

TEST_F(SliderViewsTest, ATapOnASliderOrAMeetingWithoutStartChangesNothing) {
  Evaluate("vars.trace := []");
  TMeetingView* meeting = Meeting("mtgStartDate: 600, mtgDuration: 60");
  Redraw();
  EXPECT_EQ(Click(Slider(meeting), {P(25, 90), P(27, 91), P(25, 92)}), 1);
  EXPECT_EQ(Length(RefVar(Global("trace"))), 0);
  // Pen down beside the slider: not the slider's, and its meeting takes it as a tap beside its icon.
  EXPECT_EQ(Click(Slider(meeting), {P(100, 90), P(100, 140)}), 2);
  meeting->RemoveView();
  TMeetingView* dateless = Meeting("mtgStartDate: 0, mtgDuration: 60");
  Redraw();
  EXPECT_EQ(Click(Slider(dateless), {P(25, 90), P(25, 120)}), 1);
  EXPECT_EQ(Slider(dateless)->sliderRect.bottom, 120);
  EXPECT_EQ(Length(RefVar(Global("trace"))), 0);
}

TEST_F(SliderViewsTest, ASliderWhoseScreenCannotBeSavedIsShownAgainAndTheBatchClosed) {
  TView* day = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 240, bottom: 300}}");
  // Drawn while the slider is hidden, just before the column is saved.
  RefVar exhaustingTemplate(
      Template("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 240, bottom: 300}}"));
  auto* exhausting = new TExhaustingView;
  exhausting->Constructor(RefVar(TView::BuildContext(exhaustingTemplate, true)), day);
  TMeetingView* meeting = static_cast<TMeetingView*>(Open(
      "{viewClass: 95, viewFlags: 1, mtgStartDate: 600, mtgDuration: 60, viewBounds: {left: 20, top: 40, "
      "right: 200, bottom: 100}, stepChildren: [{viewClass: 96, viewFlags: 1, viewBounds: {left: 0, top: 0, "
      "right: 10, bottom: 60}}]}",
      day));
  Redraw();
  TSliderView* slider = Slider(meeting);
  const long batches = gScreenDrawingDepth;
  exhausting->exhaust = true;
  ThrownView thrown = CatchView([&] { Click(slider, {P(25, 90), P(25, 120)}); });
  exhausting->Release();
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.name, "evt.ex.outofmem");
  EXPECT_EQ(thrown.code, -10007);
  EXPECT_EQ(slider->viewFlags & vClosing, 0UL);
  EXPECT_EQ(gScreenDrawingDepth, batches);
}

TEST_F(SliderViewsTest, TheBoundsCommandMovesTheMeetingAndPostsItsUndo) {
  TMeetingView* meeting = Meeting("mtgStartDate: 600, mtgDuration: 60");
  TSliderView* slider = Slider(meeting);
  RefVar command(MakeCommand(kCmdChangeBounds, slider, kNoParameter));
  CommandSetIndexRect(command, 0, R(20, 50, 200, 130));
  EXPECT_EQ(slider->RealDoCommand(command), 1);
  EXPECT_EQ(meeting->viewBounds.top, 50);
  EXPECT_EQ(meeting->viewBounds.bottom, 130);
  // Undone: the old bounds come back.
  gApplication->Undo();
  EXPECT_EQ(meeting->viewBounds.top, 40);
  EXPECT_EQ(meeting->viewBounds.bottom, 100);
}

TEST_F(SliderViewsTest, ScrubbingASliderRemovesItsMeeting) {
  TMeetingView* meeting = Meeting("mtgStartDate: 600, mtgDuration: 60");
  Redraw();
  TView* day = meeting->parent;
  const long before = day->children->Count();
  TScriptedStroke stroke({P(22, 60), P(28, 80)});
  TScriptedUnit unit(&stroke);
  unit.fBounds = R(22, 60, 28, 80);
  fPen->AddLiveUnit(&unit);
  RefVar scrub(
      MakeCommand(kCmdScrub, Slider(meeting), reinterpret_cast<long>(static_cast<PUnitPublic*>(&unit))));
  gApplication->DispatchCommand(scrub);
  EXPECT_EQ(CommandResult(scrub), 1);
  EXPECT_EQ(day->children->Count(), before - 1);
  EXPECT_EQ(stroke.fInkOffCount, 1);
}

// ----- Remote views -----

TEST_F(SliderViewsTest, ARemoteViewShowsItsChildScaledAndHidden) {
  // A 200 by 100 child in a 100 by 100 remote view: half size both ways (the aspect kept).
  TView* remote = Open(
      "{viewClass: 88, viewFlags: 1, viewBounds: {left: 10, top: 10, right: 110, bottom: 110}, stepChildren: "
      "[{viewClass: 74, viewFlags: 1, viewFormat: 0x5, viewBounds: {left: 0, top: 0, right: 200, bottom: "
      "100}}]}");
  ASSERT_NE(remote, nullptr);
  ASSERT_EQ(remote->ClassID(), kRemoteViewClass);
  auto* child = static_cast<TView*>(remote->children->At(0));
  EXPECT_EQ(child->viewFlags & vVisible, 0UL);
  EXPECT_EQ(Int(Slot(child, "viewFlags")) & 1, 0);
  Redraw();
  EXPECT_EQ(child->viewFlags & vVisible, 0UL);
  auto* view = static_cast<TRemoteView*>(remote);
  EXPECT_NE(view->transform.fFlags & kTransformInEffect, 0);
  EXPECT_EQ(view->transform.fHScale, 0x8000);
  EXPECT_EQ(view->transform.fVScale, 0x8000);
  // The child's black 200 by 100 fills the top half of the remote view, scaled.
  EXPECT_TRUE(Black(50, 30));
  EXPECT_TRUE(Black(105, 55));
  EXPECT_FALSE(Black(50, 70));
}

TEST_F(SliderViewsTest, ARemoteViewWhoseChildWasClosedDrawsNothing) {
  TView* remote = Open(
      "{viewClass: 88, viewFlags: 1, viewBounds: {left: 10, top: 10, right: 110, bottom: 110}, stepChildren: "
      "[{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 200, bottom: 100}}]}");
  ASSERT_NE(remote, nullptr);
  Redraw();
  auto* child = static_cast<TView*>(remote->children->At(0));
  child->RemoveView();
  EXPECT_EQ(remote->children->Count(), 0);
  Redraw();  // must not touch the closed child
  SUCCEED();
}

}  // namespace slider_views_test
