// Ink editing: ink-word forms split between letters (and not through one) and merged back with their
// strokes in order, stroke bundles expanded and compressed, ink found in paragraph text, conversion
// between the classes, and the natives as scripts call them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/Exceptions.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectExceptions.h"
#include "tests/text/ink/InkTestSupport.h"
#include "text/ink/InkExpansion.h"
#include "views/classes/EditViews.h"
#include "views/core/PenInput.h"

namespace ink_editing_test {

using ink_test_support::InkTest;
using ink_test_support::MakeStrokes;
using ink_test_support::PointsOf;

// Supplies a sample word whose geometry the tests rely on, and reads results back through the
// form's slots and its expanded strokes, so that checks do not depend on the compressed bytes.
class InkEditing : public InkTest {
 protected:
  // An ink-word form of two letters, 10-30 and 60-80 pixels across, 10-40 down.
  static Ref TwoLetters() {
    // The first two strokes cross to make one letter and the third is the other letter. The empty
    // stretch from 30 to 60 is where a split can fall.
    TStroke** strokes =
        MakeStrokes({{{10, 10}, {30, 40}}, {{30, 10}, {10, 40}}, {{60, 10}, {80, 40}, {60, 40}}});
    RefVar form(MakeInkWordPoly(strokes));
    DisposeTStrokes(strokes);
    return form.Get();
  }
  static Rect BoundsOf(const RefVar& form) {
    Rect r{0, 0, 0, 0};
    FromObject(RefVar(Slot(form, "viewBounds")), r);
    return r;
  }
  // Gives -1 when the form does not expand to a frame, so a failed expansion cannot pass for a
  // bundle with no strokes.
  static long StrokeCount(const RefVar& form) {
    RefVar bundle(ExpandInk(form));
    return IsFrame(bundle) ? Length(RefVar(Slot(bundle, "strokes"))) : -1;
  }
};

TEST_F(InkEditing, InkWordFormsTakeTheirBoundsFromTheTrailer) {
  RefVar form(TwoLetters());
  RefVar ink(Slot(form, "ink"));
  ASSERT_TRUE(IsWholeInkWord(ink.Get()));
  InkWordInfo info;
  GetInkWordInfo(ink, &info);
  EXPECT_EQ(info.origWidth, 72u);
  const Rect r = BoundsOf(form);
  // The points start at 10 both across and down, and the bounds begin 2 pixels before them.
  // Across, they end at 8 + 72 + 2 = 82, which is 2 past the last point at 80.
  EXPECT_EQ(r.left, 8);
  EXPECT_EQ(r.top, 8);
  EXPECT_EQ(r.right, 8 + 72 + 2);
  EXPECT_EQ(r.bottom, 8 + static_cast<long>(info.origAscent + info.origDescent) + 2);
  EXPECT_TRUE(PolyContainsInk(form));
  EXPECT_EQ(StrokeCount(form), 3);
}

TEST_F(InkEditing, SplitsBetweenLettersAndNotThroughThem) {
  RefVar form(TwoLetters());
  struct Case {
    long x;
    bool splits;
  } cases[] = {{45, true}, {20, false}, {8, false}, {82, false}};
  // 45 lies in the gap between the letters and 20 runs through the first one. 8 and 82 are the
  // edges of the bounds, where one side would get no strokes.
  for (const Case& c : cases) {
    RefVar parts(SplitInkAt(form, c.x, 2));
    EXPECT_EQ(NOTNIL(parts.Get()), c.splits) << c.x;
  }
  RefVar parts(SplitInkAt(form, 45, 2));
  ASSERT_TRUE(IsArray(parts));
  RefVar left(GetArraySlotRef(parts.Get(), 0));
  RefVar right(GetArraySlotRef(parts.Get(), 1));
  // Both strokes of the crossed letter go left together, although they are separate strokes.
  EXPECT_EQ(StrokeCount(left), 2);
  EXPECT_EQ(StrokeCount(right), 1);
  // The bounds reach 2 pixels beyond the points on either side, so the 4 leaves room for the two
  // margins to overlap.
  EXPECT_LT(BoundsOf(left).right, BoundsOf(right).left + 4);
  // Both parts keep the split word's scale and pen.
  InkWordInfo whole, part;
  GetInkWordInfo(RefVar(Slot(form, "ink")), &whole);
  GetInkWordInfo(RefVar(Slot(right, "ink")), &part);
  EXPECT_EQ(part.scale, whole.scale);
  EXPECT_EQ(part.origPenSize, whole.origPenSize);
  // Merged again: the same strokes in the same order, the first part's first.
  RefVar merged(MergeInk(left, right));
  ASSERT_TRUE(IsFrame(merged));
  RefVar bundle(ExpandInk(merged));
  RefVar strokes(Slot(bundle, "strokes"));
  ASSERT_EQ(Length(strokes), 3);
  Rect first, last;
  GetStrokeBounds(RefVar(GetArraySlotRef(strokes.Get(), 0)), &first);
  GetStrokeBounds(RefVar(GetArraySlotRef(strokes.Get(), 2)), &last);
  // The first stroke belongs to the left letter and the third to the right one, so this fails if
  // merging puts the second part's strokes first.
  EXPECT_LT(first.right, last.left);
  // A part whose ink is nil makes the whole merge nil; the good part is not returned alone.
  EXPECT_TRUE(ISNIL(MergeInk(left, RefVar(Evaluate("{ink: nil}")))));
}

TEST_F(InkEditing, FormsWithoutInkGiveNil) {
  RefVar form(Evaluate("{viewBounds: {left: 0, top: 0, right: 10, bottom: 10}}"));
  EXPECT_TRUE(ISNIL(ExpandInk(form)));
  EXPECT_FALSE(PolyContainsInk(form));
  EXPECT_TRUE(ISNIL(SplitInkAt(form, 5, 1)));
}

TEST_F(InkEditing, NextInkIndexFindsTheInkCharacters) {
  RefVar paragraph(Evaluate("{text: \"abc@efg@ij\"}"));
  RefVar text(Slot(paragraph, "text"));
  auto* chars = reinterpret_cast<UniChar*>(BinaryData(text.Get()));
  // The at signs only hold places 3 and 7; the ink character is written over them directly in the
  // string's data.
  chars[3] = chars[7] = 0xF701;
  // The search starts after the given index, so -1 covers the whole text and 3 finds 7, not
  // itself. Starting at the last ink character or beyond the end gives -1.
  const long cases[][2] = {{-1, 3}, {2, 3}, {3, 7}, {7, -1}, {8, -1}, {9, -1}, {20, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(NextInkIndex(paragraph, c[0]), c[1]) << c[0];
  EXPECT_TRUE(ParaContainsInk(paragraph));
  EXPECT_FALSE(ParaContainsInk(RefVar(Evaluate("{text: \"plain\"}"))));
  // A text slot that holds no string counts as having no ink and raises no error.
  EXPECT_EQ(NextInkIndex(RefVar(Evaluate("{text: 12}")), -1), -1);
  // Through the prototype chain.
  RefVar child(Evaluate("{}"));
  // The child has no text of its own, so the paragraph's text must be found by inheritance.
  SetFrameSlot(child, RefVar(Intern("_proto")), paragraph);
  EXPECT_EQ(NextInkIndex(child, -1), 3);
}

TEST_F(InkEditing, InkOfAParagraphBecomesAFormAtItsPlace) {
  TParagraphView* view = Paragraph("");
  RefVar word(Slot(RefVar(TwoLetters()), "ink"));
  RefVar items(MakeArray(2));
  SetArraySlotRef(items.Get(), 0, RefVar(Evaluate("\"ab\"")).Get());
  SetArraySlotRef(items.Get(), 1, word.Get());
  RefVar spec(Evaluate("{insertOffset: 0}"));
  SetFrameSlot(spec, RefVar(Intern("insertItems")), items);
  view->HandleInsertItems(spec);
  // Inserting puts a space between the word and the ink, which moves the ink character to offset
  // 3.
  ASSERT_EQ(paragraph_test_fixture::Chars(view->Text()), "ab @");
  view->CreateAllCaches();
  RefVar form(GetInkAt(view, 3));
  ASSERT_TRUE(IsFrame(form));
  // The paragraph keeps the ink as the style of its character, and the form must refer to that
  // same object, not a copy.
  EXPECT_EQ(Slot(form, "ink"), view->GetStyleAtOffset(3, nullptr, nullptr));
  Rect expected{0, 0, 0, 0};
  view->GetInkRefAndBounds(3, &expected);
  EXPECT_EQ(BoundsOf(form), expected);
  // These are a letter, the space, the end of the text and two offsets outside it; each gives nil.
  for (long offset : {0L, 2L, 4L, -1L, 99L})
    EXPECT_TRUE(ISNIL(GetInkAt(view, offset))) << offset;
}

// Ink that is no ink word has no trailer to give a pen size: its form takes pen 1 (it used to read the
// last 8 bytes of the ink as one).
TEST_F(InkEditing, AddedInkGetsThePenOfItsTrailerOrOne) {
  TView* edit = Open("{viewClass: 77, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 230, bottom: 230}}");
  ASSERT_NE(edit, nullptr);
  TStroke** strokes = MakeStrokes({{{5, 5}, {40, 20}}});
  RefVar raw(InkCompress(strokes, false));
  DisposeTStrokes(strokes);
  // Filling the tail with 0xFF makes sure that a pen size wrongly taken from there could not come
  // out as 1 by chance.
  std::memset(BinaryData(raw.Get()) + Length(raw) - 4, 0xFF, 4);
  RefVar value(Evaluate("{viewBounds: {left: 10, top: 10, right: 50, bottom: 30}}"));
  SetFrameSlot(value, RefVar(Intern("ink")), raw);
  // The child list may not exist until the first child is added, so null counts as 0.
  const long before = edit->children != nullptr ? edit->children->Count() : 0;
  AddInk(edit, value);
  ASSERT_EQ(edit->children->Count(), before + 1);
  auto* added = static_cast<TView*>(edit->children->At(edit->children->Count() - 1));
  // The pen size sits in bits 8 to 11 of viewFormat: a pen of 3 adds 0x300, and shifting and
  // masking give 3 back.
  EXPECT_EQ((Int(Slot(added, "viewFormat")) >> 8) & 15, 1);
  RefVar word(Slot(RefVar(TwoLetters()), "ink"));
  // The size is changed in the ink word itself, so the added view can only get 3 from the trailer.
  SetInkWordPenSize(word, 3);
  SetFrameSlot(value, RefVar(Intern("ink")), word);
  AddInk(edit, value);
  added = static_cast<TView*>(edit->children->At(edit->children->Count() - 1));
  EXPECT_EQ((Int(Slot(added, "viewFormat")) >> 8) & 15, 3);
  // Other views are left alone.
  TParagraphView* paragraph = Paragraph("x");
  AddInk(paragraph, value);
  EXPECT_TRUE(paragraph->children == nullptr || paragraph->children->Count() == 0);
}

TEST_F(InkEditing, ConvertsBetweenTheClasses) {
  TStroke** strokes = MakeStrokes({{{5, 5}, {40, 20}, {20, 35}}});
  RefVar ink2(InkCompress(strokes, false));
  DisposeTStrokes(strokes);
  RefVar same(InkConvert(ink2, RefVar(Intern("ink2"))));
  // Asking for the class the ink already has still gives a new object, so the result can be
  // changed without touching the source.
  EXPECT_NE(same.Get(), ink2.Get());
  EXPECT_EQ(Length(same), Length(ink2));
  RefVar old(InkConvert(ink2, RefVar(Intern("ink"))));
  ASSERT_TRUE(IsOldRawInk(old.Get()));
  long length = 0;
  EXPECT_EQ(GetInkFormat(InkData(old, &length)), 2);
  // An unknown class name is treated like ink2: the old format 2 ink comes back as format 3.
  RefVar back(InkConvert(old, RefVar(Intern("whatever"))));
  EXPECT_TRUE(IsRawInk(back.Get()) && !IsOldRawInk(back.Get()));
  EXPECT_EQ(GetInkFormat(InkData(back, &length)), 3);
  RefVar word(InkConvert(old, RefVar(Intern("inkWord"))));
  ASSERT_TRUE(IsWholeInkWord(word.Get()));
  TStroke** fromWord = InkExpand(word, 0, 0, 0);
  EXPECT_EQ(CountTStrokes(fromWord), 1);
  DisposeTStrokes(fromWord);
  // A string is not ink, even with that text, so conversion gives nil.
  EXPECT_TRUE(ISNIL(InkConvert(RefVar(MakeString("ink")), RefVar(Intern("ink2")))));
}

TEST_F(InkEditing, BundleToInkWordIsMadeOnce) {
  RefVar bundle(Evaluate("MakeStrokeBundle([[10, 10, 30, 40, 10, 40]], 0)"));
  ASSERT_TRUE(IsFrame(bundle));
  RefVar first(StrokeBundleToInkWord(bundle));
  ASSERT_TRUE(IsWholeInkWord(first.Get()));
  // The same object must come back, not just equal ink, which shows that the word is kept after
  // the first call.
  EXPECT_EQ(StrokeBundleToInkWord(bundle), first.Get());
  RefVar form(CompressStrokesToInk(bundle));
  // The bundle already has an ink word by now, yet this call must still give raw ink.
  EXPECT_TRUE(IsRawInk(Slot(form, "ink")));
}

// A unit as the edit view sees it, whose word information holds a stroke bundle.
class TBundleUnit : public PUnitPublic {
 public:
  explicit TBundleUnit(const RefVar& bundle) : fBundle(bundle.Get()) {}
  void Bounds(Rect* bounds) override { *bounds = Rect{0, 0, 0, 0}; }
  PStrokePublic* Stroke() override { return nullptr; }
  // This is the unit's only source of ink, since Stroke and WordInfo answer nothing. A nil bundle
  // therefore stands for a unit without strokes.
  Ref Strokes() override { return fBundle.Get(); }
  Ref WordInfo() override { return NILREF; }
  RefStruct fBundle;
};

// The edit view's ink: a unit's strokes become the same ink as their stroke bundle does, and one
// stroke through points relative to an origin becomes ink moved to (2, 2) with the points' bounds.
TEST_F(InkEditing, TheEditViewGetsInkOfAUnitsStrokesAndOfPoints) {
  ASSERT_NE(gEditViewServices.inkFromUnit, nullptr);
  ASSERT_NE(gEditViewServices.inkFromPoints, nullptr);
  RefVar bundle(Evaluate("MakeStrokeBundle([[10, 10, 30, 40, 10, 40], [5, 5, 8, 9]], 0)"));
  ASSERT_TRUE(IsFrame(bundle));
  TBundleUnit unit(bundle);
  Rect fromUnit{};
  Rect fromBundle{};
  RefVar a(gEditViewServices.inkFromUnit(&unit, &fromUnit));
  RefVar b(gEditViewServices.inkFromStrokeBundle(bundle, &fromBundle));
  ASSERT_TRUE(IsRawInk(a.Get()));
  // The lengths must agree before memcmp, which reads that many bytes from both objects.
  ASSERT_EQ(Length(a), Length(b));
  EXPECT_EQ(std::memcmp(BinaryData(a.Get()), BinaryData(b.Get()), static_cast<size_t>(Length(a))), 0);
  EXPECT_TRUE(fromUnit == fromBundle);
  TBundleUnit none{RefVar(NILREF)};
  EXPECT_TRUE(ISNIL(gEditViewServices.inkFromUnit(&none, &fromUnit)));
  const Point points[] = {{40, 30}, {40, 60}, {70, 60}};  // v, h
  Rect bounds{};
  RefVar ink(gEditViewServices.inkFromPoints(points, 3, Point{5, 10}, &bounds));
  ASSERT_TRUE(IsRawInk(ink.Get()));
  // Points are vertical first, so the origin adds 5 down and 10 across. The h range 30 to 60
  // becomes 40 to 70 and the v range 40 to 70 becomes 45 to 75, then each side moves out by 2.
  EXPECT_EQ(bounds.left, 40 - 2);
  EXPECT_EQ(bounds.top, 45 - 2);
  EXPECT_EQ(bounds.right, 70 + 2);
  EXPECT_EQ(bounds.bottom, 75 + 2);
  TStroke** back = InkExpand(ink, 0, 0, 0);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back[0], nullptr);
  EXPECT_EQ(back[1], nullptr);
  // The ink itself forgets the origin. Its smallest h of 30 and v of 40 both move to 2, so the
  // last point, 60 across and 70 down, becomes 60 - 30 + 2 = 32 and 70 - 40 + 2 = 32.
  EXPECT_EQ(PointsOf(back[0]).front(), std::make_pair(2L, 2L));
  EXPECT_EQ(PointsOf(back[0]).back(), std::make_pair(32L, 32L));
  DisposeTStrokes(back);
  EXPECT_TRUE(ISNIL(gEditViewServices.inkFromPoints(points, 0, Point{0, 0}, &bounds)));
}

// The natives as scripts reach them, on ink made from a stroke bundle in the script.
TEST_F(InkEditing, NativesWorkOnInkMadeInAScript) {
  // Coordinates come in pairs, vertical first, so the strokes span 10 to 30 and 60 to 80 across.
  // Results are kept in vars because each Evaluate call is a separate script.
  Evaluate("vars.b := MakeStrokeBundle([[10, 10, 40, 30], [10, 60, 40, 80, 40, 60]], 0)");
  Evaluate("vars.f := CompressStrokes(vars.b)");
  RefVar info(Evaluate("GetInkWordInfo(vars.f.ink)"));
  ASSERT_TRUE(IsFrame(info));
  EXPECT_EQ(Int(Slot(info, "scale")), 100);
  EXPECT_EQ(Int(Slot(info, "origPenSize")), 2);
  EXPECT_GT(Int(Slot(info, "origWidth")), 40);
  // Fresh ink has not been rescaled, so its current font size still equals the original one.
  EXPECT_EQ(Int(Slot(info, "curFontSize")), Int(Slot(info, "origFontSize")));
  // 40 pixels from the left edge lands near 50 across, inside the gap between the two strokes.
  RefVar parts(Evaluate("SplitInkAt(vars.f, vars.f.viewBounds.left + 40, 2)"));
  ASSERT_TRUE(IsArray(parts));
  RefVar merged(
      Evaluate("MergeInk(SplitInkAt(vars.f, vars.f.viewBounds.left + 40, 2)[0], "
               "SplitInkAt(vars.f, vars.f.viewBounds.left + 40, 2)[1])"));
  EXPECT_TRUE(IsFrame(merged));
  EXPECT_EQ(Int(Evaluate("Length(ExpandInk(vars.f, 0).strokes)")), 2);
  EXPECT_EQ(Evaluate("PolyContainsInk(vars.f)"), TRUEREF);
  EXPECT_TRUE(IsFrame(Evaluate("CalcInkBounds(vars.f)")));
  EXPECT_TRUE(IsOldRawInk(Evaluate("InkConvert(vars.f.ink, 'ink)")));
  // Scripts pass nil to search from the start and get nil when there is no ink, where the C++
  // function uses -1 for both.
  EXPECT_TRUE(ISNIL(Evaluate("NextInkIndex({text: \"abc\"}, nil)")));
  TExceptionHandler handler;
  // A string in place of the x position must raise an error instead of giving nil. The handler
  // catches it so that its code can be checked.
  Exception* thrown = handler.Run([&] { Evaluate("SplitInkAt(vars.f, \"x\", 2)"); });
  ASSERT_NE(thrown, nullptr);
  EXPECT_EQ(GetExceptionErr(thrown), -48406);
}

}  // namespace ink_editing_test
