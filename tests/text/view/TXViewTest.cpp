// The styled-text view: class 108 opens with an engine, its geometry rules, text flags, the scroller
// script and the ruler strip.
#include "tests/text/view/TXViewFixture.h"

#include "text/view/TXRulerBar.h"

using txview_fixture::TXViewTest;

// Builds text views from templates through the fixture, drives them by their public calls and
// checks the state they leave in the view, its engine, its ruler strip or a script variable. A
// view comes back with its engine already made, so text can be inserted at once, while a choice
// that must precede the engine can no longer be made. Edits reach the scroller script through
// Edited, and selection calls reach the engine's hilite. The ruler tests also watch one use count
// that all the ruler bars share.
TEST_F(TXViewTest, ATemplateOfClass108OpensWithAnEmptyEngineAndCountsAsModified) {
  TXView* view = TextView();
  ASSERT_NE(view->Engine(), nullptr);
  EXPECT_EQ(view->CountChars(), 0);
  EXPECT_TRUE(view->IsModified());
  EXPECT_EQ(view->GetCountPages(), 0);
  EXPECT_EQ(view->TextWidth(), 200);
  EXPECT_EQ(view->TextFlags(), kTXTextFlagsEditable);
  EXPECT_EQ(InsertText(view, 0, u"hello world"), 0);
  EXPECT_EQ(Chars(view), u"hello world");
}

TEST_F(TXViewTest, TextFlagsFollowTheReadOnlyViewFlagsUnlessTheTemplateGivesThem) {
  // The two masks share only bit 0, so neither bit 1 nor bit 7 is needed on its own for the
  // read-only result.
  EXPECT_EQ(TextView(200, ", viewFlags: 3")->TextFlags(), kTXTextFlagsReadOnly);
  EXPECT_EQ(TextView(200, ", viewFlags: 0x81")->TextFlags(), kTXTextFlagsReadOnly);
  // A textFlags slot is taken as it stands, with nothing derived from the view flags added.
  EXPECT_EQ(TextView(200, ", textFlags: 0x10000")->TextFlags(), 0x10000);
}

struct SGeometryCase {
  bool paged;
  long width;
  long height;
  Rect margins;  // top, left, bottom, right
  long textWidth;
  long textHeight;
  Rect expected;
};

TEST_F(TXViewTest, SetGeometryDropsMarginsThatLeaveTooLittleText) {
  // Text width is the width less left and right: 100 - 50 - 45 leaves 5, so the margins go and the
  // text gets all 100. In the first row both sizes come from the 200-wide view instead, 200 - 3 -
  // 4 = 193, and the given height of 100 is ignored too. A height of -1 means none was given, and
  // the margins then stay.
  const SGeometryCase cases[] = {
      {false, 9, 100, {0, 3, 0, 4}, 193, 200, {0, 3, 0, 4}},          // width below 10: both computed
      {false, 100, 100, {0, 50, 0, 45}, 100, 100, {0, 0, 0, 0}},      // 5 left: margins dropped
      {false, 100, 100, {10, 10, 10, 10}, 80, 80, {10, 10, 10, 10}},  // kept
      {false, 100, 40, {10, 0, 15, 0}, 100, 40, {0, 0, 0, 0}},        // 15 left: dropped
      {false, 100, 15, {5, 0, 5, 0}, 100, -1, {5, 0, 5, 0}},          // height below 16: not given
  };
  for (const auto& c : cases) {
    // Each row has a view of its own, so one row's geometry cannot carry over into the next.
    TXView* view = TextView();
    view->SetGeometry(c.paged, c.width, c.height, c.margins);
    EXPECT_EQ(view->TextWidth(), c.textWidth) << c.width;
    EXPECT_EQ(view->TextHeight(), c.textHeight) << c.height;
    EXPECT_EQ(view->Margins().top, c.expected.top);
    EXPECT_EQ(view->Margins().left, c.expected.left);
    EXPECT_EQ(view->Margins().bottom, c.expected.bottom);
    EXPECT_EQ(view->Margins().right, c.expected.right);
    view->RemoveView();
  }
}

TEST_F(TXViewTest, PagedLayoutCanBeChosenOnlyBeforeTheEngineIsMade) {
  TXView* view = TextView();
  // The engine exists by now, so the request for paging has no effect and there are no pages to
  // count.
  view->SetGeometry(true, 100, 100, Rect{0, 0, 0, 0});
  EXPECT_FALSE(view->IsPaged());
  EXPECT_EQ(view->GetCountPages(), 0);
}

TEST_F(TXViewTest, AReadOnlyViewIgnoresSetGeometryAndStaysUnmodified) {
  TXView* view = TextView();
  // A new view counts as modified; unless that is cleared first, the check after SetGeometry could
  // not show that the call changed nothing.
  view->Externalize();
  ASSERT_FALSE(view->IsModified());
  view->SetReadOnly(true);
  view->SetGeometry(false, 100, 100, Rect{5, 5, 5, 5});
  EXPECT_FALSE(view->IsModified());
  EXPECT_EQ(view->TextWidth(), 200);
}

TEST_F(TXViewTest, TheScrollerScriptHearsTrueTrueOnceThenTrueNilWhenTheHeightChanges) {
  Evaluate("vars.scrollerCalls := []");
  // The script stores a clone, so every recorded entry keeps its own values even if the caller
  // uses its array again.
  TXView* view = TextView(200,
                          ", ViewUpdateScrollersScript: func(flags) AddArraySlot(vars.scrollerCalls, "
                          "Clone(flags))");
  EXPECT_NE(view->StateFlags() & kTXViewHasScrollerScript, 0u);
  std::u16string lines;
  for (int i = 0; i < 5; ++i)
    lines += u"line\r";
  ASSERT_EQ(InsertText(view, 0, lines), 0);
  view->Edited(false, true, true);
  view->Edited(false, true, true);  // no change: no call
  RefVar calls(Evaluate("vars.scrollerCalls"));
  ASSERT_TRUE(IsArray(calls));
  // Only the first entry may hold true twice; how many calls follow it is left open, as long as
  // each is true and nil.
  ASSERT_GE(Length(calls), 2);
  Ref first = GetArraySlotRef(calls.Get(), 0);
  EXPECT_EQ(GetArraySlotRef(first, 0), TRUEREF);
  EXPECT_EQ(GetArraySlotRef(first, 1), TRUEREF);
  for (long i = 1; i < Length(calls); ++i) {
    Ref call = GetArraySlotRef(calls.Get(), i);
    EXPECT_EQ(GetArraySlotRef(call, 0), TRUEREF);
    EXPECT_EQ(GetArraySlotRef(call, 1), NILREF);
  }
  long before = Length(calls);
  view->Edited(false, true, true);
  EXPECT_EQ(Length(RefVar(Evaluate("vars.scrollerCalls"))), before);
}

TEST_F(TXViewTest, ATemplateWithoutTheScrollerScriptIsNeverCalled) {
  TXView* view = TextView();
  EXPECT_EQ(view->StateFlags() & kTXViewHasScrollerScript, 0u);
}

TEST_F(TXViewTest, TheRulerStripTakesTheTop38PixelsAndHidingItGivesThemBack) {
  TXView* view = TextView();
  view->ShowRuler(RefVar(NILREF));
  ASSERT_NE(view->RulerBar(), nullptr);
  EXPECT_EQ(view->GetTextViewRgn().top, 38);
  Rect strip;
  view->RulerBar()->GetBounds(&strip);
  EXPECT_EQ(strip.top, 0);
  EXPECT_EQ(strip.bottom, 38);
  Rect icons;
  // The icons fill the lower 16 rows, 22 to 38, and the tabs the 21 rows from 1 to 22, which
  // leaves row 0 of the strip above them.
  view->RulerBar()->IconsBar().GetBounds(&icons);
  EXPECT_EQ(icons.top, 22);
  EXPECT_EQ(icons.bottom, 38);
  Rect tabs;
  view->RulerBar()->TabsBar().GetBounds(&tabs);
  EXPECT_EQ(tabs.top, 1);
  EXPECT_EQ(tabs.bottom, 22);
  EXPECT_EQ(gTXRulerPixMaps.UseCount(), 1);
  view->HideRuler();
  EXPECT_EQ(view->RulerBar(), nullptr);
  EXPECT_EQ(view->GetTextViewRgn().top, 0);
  EXPECT_EQ(gTXRulerPixMaps.UseCount(), 0);
}

TEST_F(TXViewTest, TwoRulerBarsShareOnePictureArray) {
  TXView* a = TextView();
  TXView* b = TextView();
  a->ShowRuler(RefVar(NILREF));
  b->ShowRuler(RefVar(NILREF));
  EXPECT_EQ(gTXRulerPixMaps.UseCount(), 2);
  PixelMap* shared = gTXRulerPixMaps.Pictures();
  ASSERT_NE(shared, nullptr);
  EXPECT_GT(shared[0].bounds.right, 0);
  // The count falls from 2 to 1 and the array stays at the same address for the other bar; hiding
  // the last one releases it.
  a->HideRuler();
  EXPECT_EQ(gTXRulerPixMaps.Pictures(), shared);
  b->HideRuler();
  EXPECT_EQ(gTXRulerPixMaps.Pictures(), nullptr);
}

// The point is given vertical first, as Point takes it; -1 means that it does not count as near.
struct SNearnessCase {
  int16_t v;
  int16_t h;
  long expected;
};

TEST_F(TXViewTest, NearnessNeedsAVerticalAndAHorizontalEdge) {
  const Rect rect{10, 10, 40, 30};
  // {44, 31} is 4 below the bottom edge and 1 beyond the right one and gives 1, but at 45 the
  // vertical gap is 5 and the answer is -1. {25, 8} is close to the left edge only, so it fails.
  // {20, 20} lies inside and gives 0.
  const SNearnessCase cases[] = {{8, 12, 2},   {25, 8, -1}, {25, 40, -1}, {44, 31, 1},
                                 {45, 31, -1}, {8, 10, -1}, {20, 20, 0}};
  TXRulerUI::Start(TXRulerUIData{22, 16, 3, 11, 5});
  for (const auto& c : cases)
    EXPECT_EQ(TXRulerPointDistance(Point{c.v, c.h}, &rect), c.expected) << c.v << "," << c.h;
}

TEST_F(TXViewTest, RulerTypeIsCentimetresOnlyForMetric) {
  EXPECT_EQ(TXRulerUI::GetRulerType(RefVar(Evaluate("{type: 'metric}"))), 1);
  EXPECT_EQ(TXRulerUI::GetRulerType(RefVar(Evaluate("{type: 'inches}"))), 0);
  EXPECT_EQ(TXRulerUI::GetRulerType(RefVar(Evaluate("{}"))), 0);
}

TEST_F(TXViewTest, WordsAreFoundThroughTheLocalesBreakTables) {
  ASSERT_NE(gTXBreakTableHook, nullptr);
  TXView* view = TextView();
  ASSERT_EQ(InsertText(view, 0, u"alpha beta gamma"), 0);
  TXOffsetRange word;
  // Offset 7 falls inside "beta", which starts at 6; the end, 10, is the offset just past its last
  // letter.
  ASSERT_EQ(view->Engine()->CharToWord(7, 0, &word, 1), 1);
  EXPECT_EQ(word.start.offset, 6);
  EXPECT_EQ(word.end.offset, 10);
}

// The root view reaches the key view's selection through the view: offsets clamped to the text, a
// selection frame set and read, and the caret's rectangle from the top of the selection start's line
// down to its baseline (the root draws the caret just below it).
TEST_F(TXViewTest, TheSelectionAsTheKeyViewKeepsItAndTheCaretUnderTheSelectionStart) {
  TXView* view = TextView();
  ASSERT_EQ(InsertText(view, 0, u"alpha beta gamma"), 0);
  struct SClampCase {
    long offset;
    long length;
    long offset2;
    long length2;
  };
  // The text has 16 characters: 20 is pulled back to 16 with nothing left to select, and from 14 a
  // length of 9 is cut to 2.
  const SClampCase clamps[] = {{3, 2, 3, 2}, {20, 4, 16, 0}, {14, 9, 14, 2}, {16, 0, 16, 0}};
  for (const SClampCase& c : clamps) {
    long offset = c.offset;
    long length = c.length;
    view->SetCaretOffset(&offset, &length);
    EXPECT_EQ(offset, c.offset2) << c.offset;
    EXPECT_EQ(length, c.length2) << c.offset;
  }
  // Values that no valid selection has, so the checks below show that SetSelection wrote both.
  long offset = -5;
  long length = -5;
  view->SetSelection(RefVar(Evaluate("{offset: 6, length: 30}")), &offset, &length);
  EXPECT_EQ(offset, 6);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(view->Engine()->Hilite()->Range().start.offset, 6);
  EXPECT_EQ(view->Engine()->Hilite()->Range().end.offset, 16);
  RefVar selection(view->GetSelection());
  EXPECT_EQ(GetFrameSlotRef(selection.Get(), RefVar(Intern("offset")).Get()), MAKEINT(6));
  EXPECT_EQ(GetFrameSlotRef(selection.Get(), RefVar(Intern("length")).Get()), MAKEINT(10));
  // NIL leaves the selection as it was.
  view->SetSelection(RefVar(NILREF), &offset, &length);
  EXPECT_EQ(view->Engine()->Hilite()->Range().start.offset, 6);
  long height = 0;
  long ascent = 0;
  const Point start = view->Engine()->Display()->CharToPoint(6, 0, &height, &ascent);
  ASSERT_GT(ascent, 0);
  // With the line taller than its ascent, the last check can tell the baseline from the bottom of
  // the line.
  ASSERT_GT(height, ascent);
  Rect caret{0, 0, 0, 0};
  // The offset passed is 0, yet the rectangle is expected at character 6: the caret follows the
  // start of the selection. Its left and right are equal, so it has no width.
  view->OffsetToCaret(0, &caret);
  EXPECT_EQ(caret.top, start.v);
  EXPECT_EQ(caret.left, start.h);
  EXPECT_EQ(caret.right, start.h);
  EXPECT_EQ(caret.bottom, start.v + ascent);
}
