// Hilited paragraph text, drag and drop, the properties frame, tabs and returns cleaned out of plain
// text, and the baselines of stacked paragraphs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/RichStrings.h"
#include "objects/Symbols.h"
#include "tests/support/views/ScriptedPen.h"
#include "tests/views/paragraph/ParagraphTestFixture.h"
#include "views/core/Application.h"
#include "views/core/DragAndDrop.h"
#include "views/core/Hiliting.h"
#include "views/core/RootView.h"
#include "views/paragraph/ParagraphView.h"
#include "views/paragraph/StyleRuns.h"

namespace paragraph_drag_drop_test {

using paragraph_test_fixture::Chars;

// Calls paragraph views directly, without dispatching commands, to check how they clean text,
// judge points over hilites, accept or refuse drops, describe a range and place baselines. Points
// on the text are computed from `OffsetToBounds`, so they follow the font's real measurements.
// Functions that work on raw characters get zero-terminated buffers from `U`. Ink drops depend on
// a global set of hooks, which the fixture puts back to its default after each test.
std::vector<UniChar> U(const std::string& s) {
  std::vector<UniChar> out(s.begin(), s.end());
  out.push_back(0);
  return out;
}

// `Paragraph` takes a top here, so that one view can be laid below another; each is 220 wide and
// 60 high. The caches are built at once because tests read text bounds and baselines straight
// after opening. Resetting the hooks matters to the test that expects ink to be refused, which
// would fail if another test's hook were still installed.
class ParagraphDragDropTest : public paragraph_test_fixture::ParagraphViewTest {
 protected:
  TParagraphView* Paragraph(const std::string& text, const std::string& extra = "", TView* parent = nullptr,
                            long top = 0) {
    auto* view = static_cast<TParagraphView*>(
        Open(ParagraphSource(text, 0, top, 220, top + 60, extra).c_str(), parent));
    view->CreateAllCaches();
    return view;
  }
  static std::string Text(TParagraphView* view) { return Chars(view->Text()); }
  void TearDown() override {
    gParagraphInkHooks = TParagraphInkHooks{};
    ParagraphViewTest::TearDown();
  }
};

TEST_F(ParagraphDragDropTest, RunsOfTabsAndReturnsBecomeOneSpaceAndTheEndGoes) {
  std::vector<UniChar> text = U("\tab\r\rcd\t");
  EXPECT_TRUE(ContainsTabsOrCRs(text.data()));
  EXPECT_FALSE(ContainsTabsOrCRs(U("plain").data()));
  bool any = false;
  // Eight characters become six: the leading tab counts as one space, the two returns together as
  // one, and the tab at the end as nothing.
  EXPECT_EQ(LengthSansTabsAndCRs(text.data(), &any), 6);
  EXPECT_TRUE(any);
  // `any` is still true from the call before, so this also shows that the function writes false
  // and does not merely leave the flag alone.
  EXPECT_EQ(LengthSansTabsAndCRs(U("plain").data(), &any), 5);
  EXPECT_FALSE(any);
  // Null means that nothing needed removing, so there is no buffer for the caller to delete.
  EXPECT_EQ(RemoveTabsAndCRs(U("plain").data(), RefVar()), nullptr);
}

TEST_F(ParagraphDragDropTest, RemovingTabsAndReturnsCutsTheStyleRuns) {
  std::vector<UniChar> text = U("\tab\r\rcd\t");
  // The runs match the text piece by piece: the tab 1, "ab" 2, the returns 2, "cd" 2, the last tab
  // 1, together 8. The array is cut in place.
  RefVar styles(Evaluate("[1, 'a, 2, 'b, 2, 'c, 2, 'd, 1, 'e]"));
  UniChar* cleaned = RemoveTabsAndCRs(text.data(), styles);
  ASSERT_NE(cleaned, nullptr);
  std::string out;
  for (long i = 0; cleaned[i] != 0; ++i)
    out += static_cast<char>(cleaned[i]);
  // The cleaned text is a new array that belongs to the caller.
  delete[] cleaned;
  EXPECT_EQ(out, " ab cd");
  // The runs lose 0, 1 and 1 characters where the three runs of tabs and returns were.
  ASSERT_EQ(Length(styles), 8);
  long lengths[] = {1, 2, 1, 2};
  for (long i = 0; i < 4; ++i)
    EXPECT_EQ(RINT(GetArraySlotRef(styles.Get(), 2 * i)), lengths[i]) << i;
  EXPECT_EQ(FindEndOfWord(U("hello world").data(), RefVar()), 5);
}

TEST_F(ParagraphDragDropTest, CleanupMakesTheTextPlain) {
  TParagraphView* view = Paragraph("a\tb\rc\r");
  view->CleanupData();
  EXPECT_EQ(Text(view), "a b c");
  TParagraphView* plain = Paragraph("abc");
  plain->CleanupData();
  EXPECT_EQ(Text(plain), "abc");
}

TEST_F(ParagraphDragDropTest, HilitesAndWhatATapOverThemMeans) {
  TParagraphView* view = Paragraph("hello world");
  Point first{};
  {
    Rect r{};
    view->OffsetToBounds(1, &r);
    // Half way down the line and one pixel into the second character, which puts the point inside
    // the hilite from 0 to 5 made below.
    first = Point{static_cast<int16_t>((r.top + r.bottom) / 2), static_cast<int16_t>(r.left + 1)};
  }
  EXPECT_EQ(view->PointOverHilitedText(first), 0);
  EXPECT_EQ(view->ClickOptions(), 1);
  view->MakeHilite(0, 5, true);
  RefVar hilite(view->FirstHilite());
  EXPECT_FALSE(view->IsCompletelyHilited(hilite));
  EXPECT_EQ(view->PointOverHilitedText(first), 1);
  // Same height but well to the right of the text, so being on the hilited line is not enough.
  Point far{first.v, 200};
  EXPECT_EQ(view->PointOverHilitedText(far), 0);
  // Eleven is the full length of "hello world", which makes this hilite complete where the one
  // before was partial.
  view->MakeHilite(0, 11, true);
  hilite = view->FirstHilite();
  EXPECT_TRUE(view->IsCompletelyHilited(hilite));
  // A hilite that ends the text: 2 over it, 3 just below the text.
  EXPECT_EQ(view->PointOverHilitedText(first), 2);
  Point below{static_cast<int16_t>(view->textBounds.bottom + 2), 300};
  EXPECT_EQ(view->PointOverHilitedText(below), 3);
  // Only a paragraph of an edit view offers its whole hilite for dragging as a view.
  EXPECT_EQ(view->ClickOptions(), 1);
}

TEST_F(ParagraphDragDropTest, DroppingOntoItsOwnHiliteOrEmptyTextIsRefused) {
  TParagraphView* view = Paragraph("hello world");
  view->MakeHilite(0, 5, true);
  Rect r{};
  view->OffsetToBounds(2, &r);
  Point over{static_cast<int16_t>((r.top + r.bottom) / 2), static_cast<int16_t>(r.left + 1)};
  // With a hilite present the drop data holds just the hilited text, here "hello".
  RefVar data(view->GetDropData(RefVar(Intern("text")), RefVar()));
  EXPECT_EQ(Chars(GetFrameSlotRef(data.Get(), Intern("text"))), "hello");
  // The point lies on the third character, inside the very text being dragged, so the text would
  // be dropped onto itself.
  EXPECT_FALSE(view->Drop(RefVar(Intern("text")), data, &over));
  // An empty text places nothing.
  RefVar empty(Evaluate("{text: \"\"}"));
  Point end{static_cast<int16_t>((r.top + r.bottom) / 2), 200};
  EXPECT_FALSE(view->Drop(RefVar(Intern("text")), empty, &end));
  // Ink without the ink services is not taken.
  RefVar ink(Evaluate("{ink: 'ink}"));
  EXPECT_FALSE(view->Drop(RefVar(Intern("ink")), ink, &end));
  EXPECT_EQ(Text(view), "hello world");
  // Three refusals in a row must leave the view set up, with its text as it was.
  EXPECT_EQ(view->setupDone, 1);
}

TEST_F(ParagraphDragDropTest, DroppedTextAndInkArePlaced) {
  TParagraphView* view = Paragraph("hello world");
  Rect r{};
  // Offset 10 is the last character of the text. The drop point is ten pixels beyond its right
  // edge and still on the line, so the text is added at the end.
  view->OffsetToBounds(10, &r);
  Point end{static_cast<int16_t>(r.bottom - 2), static_cast<int16_t>(r.right + 10)};
  RefVar data(Evaluate("{text: \"big\"}"));
  EXPECT_TRUE(view->Drop(RefVar(Intern("text")), data, &end));
  // The view puts a space between the old text and the dropped word.
  EXPECT_EQ(Text(view), "hello world big");
  EXPECT_TRUE(view->DropDone());
  // Stands in for the ink services with an eight-byte binary of class `inkWord`, which is enough
  // for the view to treat it as an ink word.
  gParagraphInkHooks.inkToInkWord = [](const RefVar&) -> Ref {
    return AllocateBinary(RefVar(Intern("inkWord")), 8);
  };
  RefVar ink(Evaluate("{ink: 'ink}"));
  // Moved 40 further right because the line has grown by the dropped word since `end` was
  // computed.
  Point after{end.v, static_cast<int16_t>(end.h + 40)};
  EXPECT_TRUE(view->Drop(RefVar(Intern("ink")), ink, &after));
  EXPECT_EQ(Text(view), "hello world big @");
  // "hello world big " is 16 characters long, so the ink word's place in the text is offset 16,
  // and the style there is the ink word itself.
  EXPECT_TRUE(IsInkWord(view->GetStyleAtOffset(16, nullptr, nullptr)));
}

TEST_F(ParagraphDragDropTest, ATapOnHilitedTextIsTimedForADoubleTap) {
  TScriptedPenInput pen;
  TParagraphView* view = Paragraph("hello world");
  view->MakeHilite(0, 5, true);
  Rect r{};
  view->OffsetToBounds(1, &r);
  Point inside{static_cast<int16_t>((r.top + r.bottom) / 2), static_cast<int16_t>(r.left + 1)};
  // Off the hilite: not a hilite tap.
  constexpr unsigned long kLongAgo = 0xFFFF0000;
  // Serves as a marker: if the value is still there after the click, the click was not timed.
  gLastParagraphClick = kLongAgo;
  TScriptedStroke away({Point{inside.v, 150}});
  EXPECT_FALSE(view->HiliteClick(&away));
  EXPECT_EQ(gLastParagraphClick, kLongAgo);
  // On it: the tap is timed and a pending tap is taken up (the drag starts as a double tap).
  view->tapPending = 1;
  TScriptedStroke tap({inside, inside});
  view->HiliteClick(&tap);
  EXPECT_NE(gLastParagraphClick, kLongAgo);
  EXPECT_EQ(view->tapPending, 0);
}

TEST_F(ParagraphDragDropTest, PropertiesOfARange) {
  TParagraphView* view = Paragraph("one two", ", tabs: [20, 40], textFlags: 0x800, viewJustify: 2");
  RefVar properties(view->GetRangeProperties(0, 3));
  EXPECT_EQ(Int(GetFrameSlotRef(properties.Get(), Intern("viewJustify"))), 2);
  EXPECT_TRUE(IsFrame(GetFrameSlotRef(properties.Get(), Intern("viewFont"))));
  EXPECT_FALSE(FrameHasSlotRef(properties.Get(), Intern("styles")));  // one style, no runs
  RefVar tabs(GetFrameSlotRef(properties.Get(), Intern("tabs")));
  ASSERT_TRUE(IsArray(tabs));
  // Compares the references and not the contents: changing the tabs in the properties must not
  // change those of the view.
  EXPECT_NE(tabs.Get(), Slot(view, "tabs"));  // a copy
  EXPECT_EQ(Length(tabs), 2);
  EXPECT_EQ(Int(GetFrameSlotRef(properties.Get(), Intern("textFlags"))), 0x800);
  EXPECT_FALSE(FrameHasSlotRef(properties.Get(), Intern("correctInfo")));
  // Drop data: the properties less the justification, with the text and its rectangle.
  RefVar data(view->GetDropData(RefVar(Intern("text")), RefVar()));
  EXPECT_FALSE(FrameHasSlotRef(data.Get(), Intern("viewJustify")));
  // Nothing is hilited, so the drop data covers the whole text.
  EXPECT_EQ(Chars(GetFrameSlotRef(data.Get(), Intern("text"))), "one two");
  EXPECT_TRUE(IsFrame(GetFrameSlotRef(data.Get(), Intern("viewBounds"))));
  // Styled text gives its runs.
  TParagraphView* styled = Paragraph("ab");
  SetFrameSlot(
      RefVar(styled->DataFrame()), RefVar(Intern("styles")),
      RefVar(Evaluate("[1, {family: 'vesk, face: 1, size: 10}, 1, {family: 'vesk, face: 0, size: 10}]")));
  RefVar runs(GetFrameSlotRef(RefVar(styled->GetRangeProperties(1, 2)).Get(), Intern("styles")));
  ASSERT_TRUE(IsArray(runs));
  // The range holds one character and therefore one run, stored as two elements, a length and a
  // style.
  EXPECT_EQ(Length(runs), 2);
}

TEST_F(ParagraphDragDropTest, SupportedTypesAndDragItems) {
  TParagraphView* view = Paragraph("one");
  Point p{5, 5};
  RefVar types(view->GetSupportedDropTypes(p));
  ASSERT_TRUE(IsArray(types));
  EXPECT_EQ(GetArraySlotRef(types.Get(), 0), Intern("text"));
  EXPECT_EQ(GetArraySlotRef(types.Get(), 1), Intern("ink"));
  TDragInfo info(0L);
  EXPECT_TRUE(view->AddDragInfo(&info));
  EXPECT_EQ(info.Count(), 1);
  // The item refers to the view's own context, not to a copy of it.
  EXPECT_EQ(info.GetItemDragRef(0), view->context.Get());
}

TEST_F(ParagraphDragDropTest, NaturalBaselinesStackOnAscentsAndDescents) {
  TParagraphView* first = Paragraph("first");
  TParagraphView* second = Paragraph("second", "", nullptr, 100);
  long last = first->GetLastBaseline();
  EXPECT_EQ(last, first->lastBaseline);
  // The second paragraph's current top of 100 plays no part: only its ascent counts, so the result
  // says where its baseline should go.
  EXPECT_EQ(first->GetNextBaseline(second), last + first->lastLineDescent + second->firstLineAscent);
  // Without a next paragraph: below this one's bounds.
  FontInfo info{};
  // Takes the font that text typed at the end would have. With a bottom of 60, ascent 10, descent
  // 3 and leading 1 the next baseline would be 60 + 20 + 3 + 1 = 84.
  InsertionFontInfo(first, first->TextLength(), &info);
  EXPECT_EQ(first->GetNextBaseline(nullptr),
            first->viewBounds.bottom + 2 * info.ascent + info.descent + info.leading);
  // A first baseline moved onto a line of the edit view.
  long y = second->GetFirstBaseline() + 7;
  long top = second->viewBounds.top;
  // The baseline is asked to go 7 lower, and the top of the bounds must follow by the same 7.
  second->AdjustBoundsForFirstBaseline(y);
  EXPECT_EQ(second->viewBounds.top, top + 7);
  EXPECT_EQ(second->GetFirstBaseline(), y);
}

TEST_F(ParagraphDragDropTest, ARequestedLineSpacingNearTheAscentIsKept) {
  TParagraphView* probe = Paragraph("second");
  // The probe has the same text and font as `second` below, so its ascent can be used to build the
  // cases before that view exists.
  long a = probe->firstLineAscent;
  struct Case {
    long requested;
    // With an ascent of 10, a request for 18 is used as it stands, while 17 is too tight and 50
    // too wide; both of those fall back to the natural distance of descent plus ascent.
    bool spaced;
  } cases[] = {{a + 8, true}, {a + 7, false}, {a + 40, false}};
  for (const Case& c : cases) {
    TParagraphView* first = Paragraph("first", ", viewLineSpacing: " + std::to_string(c.requested));
    TParagraphView* second = Paragraph("second", "", nullptr, 100);
    EXPECT_EQ(first->GetRequestedLineSpacing(), c.requested);
    long last = first->GetLastBaseline();
    long expected = c.spaced ? last + c.requested : last + a + first->lastLineDescent;
    // Neither expected value includes extra space between lines, so they apply only where the
    // first paragraph has none.
    if (first->GetInterLineSpacing() == 0) {
      EXPECT_EQ(first->GetNextBaseline(second), expected) << c.requested;
    }
  }
}

TEST_F(ParagraphDragDropTest, DeletingTheWholeHiliteOfAParagraphInAnEditViewRemovesIt) {
  TView* edit = Open("{viewClass: 77, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 230, bottom: 230}}");
  ASSERT_NE(edit, nullptr);
  TParagraphView* view = Paragraph("hello", ", viewFlags: 9", edit);
  long before = edit->children->Count();
  view->MakeHilite(0, 5, true);
  // Here the answer is 3, against 1 for a fully hilited paragraph outside an edit view.
  EXPECT_EQ(view->ClickOptions(), 3);
  view->DeleteHilited(RefVar(view->FirstHilite()));
  // The paragraph itself has left the edit view, so `view` is not used again.
  EXPECT_EQ(edit->children->Count(), before - 1);
  // An edit view that keeps empty paragraphs loses only the text.
  TView* keeping = Open(
      "{viewClass: 77, viewFlags: 1, textFlags: 0x80, viewBounds: {left: 0, top: 0, right: 230, bottom: "
      "230}}");
  TParagraphView* kept = Paragraph("hello", ", viewFlags: 9", keeping);
  kept->MakeHilite(0, 5, true);
  kept->DeleteHilited(RefVar(kept->FirstHilite()));
  // With 0x80 in its `textFlags` the edit view still has its one child, now empty.
  EXPECT_EQ(keeping->children->Count(), 1);
  EXPECT_EQ(Text(kept), "");
  // Part of the text of a plain paragraph: the text goes and the caret stays there.
  TParagraphView* plain = Paragraph("hello world");
  // The hilite takes in the space after "hello", which is why "world" is left without a leading
  // blank.
  plain->MakeHilite(0, 6, true);
  plain->DeleteHilited(RefVar(plain->FirstHilite()));
  EXPECT_EQ(Text(plain), "world");
  EXPECT_EQ(gRootView->keyView, plain);
}

}  // namespace paragraph_drag_drop_test
