// The paragraph view's gestures as tables against laid-out paragraphs of the test font: scrubs over
// lines, words, one character and the whole text; carets and joins of text and of ink (with a fake ink
// service); and the vertical line that changes the case of hilited text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/RichStrings.h"
#include "objects/Symbols.h"
#include "recognition/framework/WordInfo.h"
#include "tests/support/views/TestDataViews.h"
#include "tests/views/paragraph/ParagraphTestFixture.h"
#include "views/classes/EditViews.h"
#include "views/core/Application.h"
#include "views/core/RootView.h"
#include "views/paragraph/ParagraphView.h"

namespace paragraph_gestures_test {

using paragraph_test_fixture::Chars;

// Lays out small paragraphs, works out scrub rectangles and caret points from the cached line and
// character bounds, sends them to the view and compares the answer code and the text left behind.
// The strokes and units handed to the gestures belong to the fixture, so their raw pointers stay
// good through a test. Hooks and the record of the last added word are globals, so a test that
// sets them relies on TearDown to put them back before the next one runs.
class ParagraphGesturesTest : public paragraph_test_fixture::ParagraphViewTest {
 protected:
  // The vectors hold pointers, so a unit already handed out stays where it is when a later call
  // grows them. The stroke's one point at the origin is a filler: the tests pass the gesture's
  // area or points separately. The start value is what is weighed against gLastAddedWordAddTime.
  TTestUnit* Unit(unsigned long start = 0) {
    fStrokes.push_back(std::make_unique<TScriptedStroke>(std::vector<Point>{Point{0, 0}}));
    fUnits.push_back(std::make_unique<TTestUnit>(fStrokes.back().get()));
    fUnits.back()->start = start;
    return fUnits.back().get();
  }
  static const LineInfo* Line(TParagraphView* view, long i) { return LineAt(view->lineInfoCache, i); }
  // Vertical coordinates grow downwards, so the baseline lies the descent above the line's bottom
  // edge.
  static long Baseline(const LineInfo* line) {
    return line->bounds.bottom - static_cast<long>(line->descent);
  }
  // The rectangle of the characters [start, end) on one line.
  static Rect Span(TParagraphView* view, int64_t start, int64_t end) {
    // The end is exclusive, so the right edge comes from character end - 1: for 4 to 7 it is the
    // right side of character 6. Top and bottom come from the first character, so the range must
    // not be empty or wrap to another line.
    Rect first{};
    Rect last{};
    view->OffsetToBounds(start, &first);
    view->OffsetToBounds(end - 1, &last);
    return Rect{first.top, first.left, first.bottom, last.right};
  }
  // Returns read back as '|', so "one\rtwo" compares as "one|two".
  static std::string Text(TParagraphView* view) { return Chars(view->Text()); }
  // Units go before strokes because each unit holds a raw pointer to its stroke. The globals are
  // reset before the base class takes its own state down.
  void TearDown() override {
    gLastAddedWordView = nullptr;
    gLastAddedWordEndOffset = 0;
    gLastAddedWordAddTime = 0;
    gParagraphInkHooks = TParagraphInkHooks{};
    gCorrectionHooks.getInkAt = nullptr;
    fUnits.clear();
    fStrokes.clear();
    ParagraphViewTest::TearDown();
  }

  // Declared ahead of fUnits, so that by the reverse order of destruction too the units go before
  // the strokes they point to.
  std::vector<std::unique_ptr<TScriptedStroke>> fStrokes;
  std::vector<std::unique_ptr<TTestUnit>> fUnits;
};

TEST_F(ParagraphGesturesTest, AScrubOverTwoOfFiveLinesRemovesThem) {
  TParagraphView* view = Paragraph("one\rtwo\rthree\rfour\rfive");
  ASSERT_EQ(view->LineCount(), 5);
  Rect r{Line(view, 1)->bounds.top, 0, Line(view, 2)->bounds.bottom, 200};
  // With the last argument false the view just tells what the scrub would take, here 3 for lines,
  // and the text must stay. That answer is then passed back as the kind, with true, to carry it
  // out.
  EXPECT_EQ(view->HandleScrub(r, -1, Unit(), false), 3);
  EXPECT_EQ(Text(view), "one|two|three|four|five");
  EXPECT_EQ(view->HandleScrub(r, 3, Unit(), true), 3);
  EXPECT_EQ(Text(view), "one|four|five");
}

TEST_F(ParagraphGesturesTest, ScrubsThatTakeTheWholeText) {
  // Kind 5 is the answer when the whole text is taken, and 0 when the scrub takes nothing.
  struct Case {
    const char* name;
    const char* text;
    const char* extra;
    bool cover;  // over all of the text, else over a corner of it
    long kind;
    const char* after;
  } cases[] = {
      {"most of the text", "alpha beta", "", true, 5, ""},
      // Taken whole, though the text of a write-protected paragraph does not change.
      {"a corner of a write-protected one", "alpha beta", ", viewFlags: 0x81", false, 5, "alpha beta"},
      {"a corner of a plain one", "alpha beta", "", false, 0, "alpha beta"},
  };
  for (const Case& c : cases) {
    TParagraphView* view = Paragraph(c.text, c.extra);
    Rect t = view->textBounds;
    // Two pixels beyond the text on every side, against a 20 by 20 corner in the other case. The
    // casts are needed because int16_t arithmetic yields int, which braces refuse to narrow.
    Rect r = c.cover
                 ? Rect{static_cast<int16_t>(t.top - 2), static_cast<int16_t>(t.left - 2),
                        static_cast<int16_t>(t.bottom + 2), static_cast<int16_t>(t.right + 2)}
                 : Rect{t.top, t.left, static_cast<int16_t>(t.top + 20), static_cast<int16_t>(t.left + 20)};
    EXPECT_EQ(view->HandleScrub(r, 5, Unit(), true), c.kind) << c.name;
    EXPECT_EQ(Text(view), c.after) << c.name;
  }
}

TEST_F(ParagraphGesturesTest, AllLinesOfAParagraphOfAnEditViewStay) {
  TView* parent =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 230, bottom: 230}}");
  TParagraphView* view = Paragraph("one\rtwo", ", viewFlags: 9", parent);
  Rect r{Line(view, 0)->bounds.top, 0, Line(view, 1)->bounds.bottom, 220};
  // ScrubLines is called directly, so no other kind of scrub can answer first. Covering both lines
  // gives 5 instead of the 3 for some of the lines, and the text is left as it was although the
  // last argument is true.
  EXPECT_EQ(view->ScrubLines(r, Unit(), true), 5);
  EXPECT_EQ(Text(view), "one|two");
}

TEST_F(ParagraphGesturesTest, AScrubBeginBeforeTheLastWordArrivedIsIgnored) {
  TParagraphView* view = Paragraph("one\rtwo\rthree");
  Rect r{Line(view, 1)->bounds.top, 0, Line(view, 1)->bounds.bottom, 200};
  // Pretends that a word ending on the scrubbed line was added at time 100. The unit begun at 50
  // is then refused and the one begun at 150 is accepted, with the same rectangle.
  gLastAddedWordView = view;
  gLastAddedWordEndOffset = Line(view, 1)->end;
  gLastAddedWordAddTime = 100;
  EXPECT_EQ(view->ScrubLines(r, Unit(50), true), 0);
  EXPECT_EQ(Text(view), "one|two|three");
  // Begun after it: taken.
  EXPECT_EQ(view->ScrubLines(r, Unit(150), true), 3);
  EXPECT_EQ(Text(view), "one|three");
}

TEST_F(ParagraphGesturesTest, WordScrubs) {
  // A space goes with the words: taking 4 to 7 out of "one two three" leaves "one three", and
  // taking the last word of "one two" leaves no space behind "one".
  struct Case {
    const char* name;
    const char* text;
    long start;  // the characters the scrub runs over
    long end;
    long kind;
    const char* after;
  } cases[] = {
      {"one word", "one two three", 4, 7, 2, "one three"},
      {"two words", "one two three four", 4, 13, 2, "one four"},
      {"the only word", "alone", 0, 5, 5, ""},
      {"the last word", "one two", 4, 7, 2, "one"},
  };
  for (const Case& c : cases) {
    TParagraphView* view = Paragraph(c.text);
    Rect span = Span(view, c.start, c.end);
    const LineInfo* line = Line(view, 0);
    // Kept inside the line, from 2 pixels under its top to 1 above the baseline, and exactly as
    // wide as the characters.
    Rect r{static_cast<int16_t>(line->bounds.top + 2), span.left, static_cast<int16_t>(Baseline(line) - 1),
           span.right};
    // For the only word the two calls differ: asking answers 2, a word, while doing it answers 5,
    // since the whole text went.
    EXPECT_EQ(view->HandleScrub(r, 2, Unit(), false), c.kind == 5 ? 2 : c.kind) << c.name;
    EXPECT_EQ(view->HandleScrub(r, 2, Unit(), true), c.kind) << c.name;
    EXPECT_EQ(Text(view), c.after) << c.name;
  }
}

TEST_F(ParagraphGesturesTest, AScrubBelowTheTextTakesNothing) {
  TParagraphView* view = Paragraph("one two");
  Rect r{150, 0, 160, 50};
  // Neither an open kind (-1) nor kind 7 finds anything at heights 150 to 160.
  EXPECT_EQ(view->HandleScrub(r, -1, Unit(), true), 0);
  EXPECT_EQ(view->HandleScrub(r, 7, Unit(), true), 0);
  EXPECT_EQ(Text(view), "one two");
}

// A caret of each type, with corners p0, p1, p2 and p3, at the line's baseline.
TEST_F(ParagraphGesturesTest, CaretsInsertSpaceAndReturns) {
  struct Case {
    const char* name;
    unsigned long type;
    long angle;
    long h;
    const char* after;
  } cases[] = {
      {"space", 2, 0, 2, "ab cd"},
      {"upside down joins", 2, 180, 2, "abcd"},
      {"other angle", 2, 45, 2, "ab|cd"},
  };
  for (const Case& c : cases) {
    // The join needs a space to remove, so it starts from "ab cd"; the others start from "abcd".
    // Offset 2 is the space in the first and the gap between b and c in the second.
    TParagraphView* view = Paragraph(c.type == 2 && c.angle == 180 ? "ab cd" : "abcd");
    const LineInfo* line = Line(view, 0);
    auto base = static_cast<int16_t>(Baseline(line));
    Rect at{};
    view->OffsetToBounds(c.h, &at);
    // An upright caret: its feet are 3 pixels under the baseline and 4 to either side of the
    // offset, its tip 6 above the baseline.
    Point p0{static_cast<int16_t>(base + 3), static_cast<int16_t>(at.left - 4)};
    Point p1{static_cast<int16_t>(base - 6), at.left};
    Point p2{static_cast<int16_t>(base + 3), static_cast<int16_t>(at.left + 4)};
    // The kUnsetRectTop marker says that this caret has no fourth corner.
    Point p3{kUnsetRectTop, 0};
    // Upside down, the caret has its ends on the letters to be joined, 'b' at offset 1 and 'c' at
    // offset 3, and dips below the baseline at the space between them.
    if (c.angle == 180) {
      Rect b{};
      Rect d{};
      view->OffsetToBounds(1, &b);
      view->OffsetToBounds(3, &d);
      p0 = Point{static_cast<int16_t>(base - 2), static_cast<int16_t>(b.left + 1)};
      p1 = Point{static_cast<int16_t>(base + 4), at.left};
      p2 = Point{static_cast<int16_t>(base - 2), static_cast<int16_t>(d.left + 1)};
    }
    long answer = view->HandleCaret(c.type, c.angle, p0, p1, p2, p3);
    // An angle of 45 is neither upright nor upside down, so the answer is 0 and the text stays.
    if (std::string(c.name) == "other angle") {
      EXPECT_EQ(answer, 0) << c.name;
      EXPECT_EQ(Text(view), "abcd") << c.name;
    } else {
      EXPECT_EQ(answer, 1) << c.name;
      EXPECT_EQ(Text(view), c.after) << c.name;
    }
  }
}

// Runs once ink words have a width: before the ink service they are laid out 0 pixels wide, so no
// point of a caret lands on one.
TEST_F(ParagraphGesturesTest, DISABLED_JoinsOfInkWordsMergeThem) {
  // The style at an ink character's offset is the ink word itself, so looking up the style is
  // enough to stand for the ink service.
  gCorrectionHooks.getInkAt = [](TView* view, long offset) -> Ref {
    return static_cast<TParagraphView*>(view)->GetStyleAtOffset(offset, nullptr, nullptr);
  };
  // The two inputs are ignored; a new 12-byte ink word comes back, unlike the 8-byte ones put in.
  gParagraphInkHooks.mergeInk = [](const RefVar&, const RefVar&) -> Ref {
    return AllocateBinary(RefVar(Intern("inkWord")), 12);
  };
  TParagraphView* view = Paragraph("");
  RefVar ink(AllocateBinary(RefVar(Intern("inkWord")), 8));
  RefVar items(MakeArray(2));
  SetArraySlotRef(items.Get(), 0, ink.Get());
  SetArraySlotRef(items.Get(), 1, ink.Get());
  DoInsertItems(view, items, true, false, 0, 0, false, RefVar());
  // Each ink word takes one character, shown as '@', with a delimiter between them, so the second
  // one is at offset 2.
  ASSERT_EQ(Text(view), "@ @");
  const LineInfo* line = Line(view, 0);
  auto base = static_cast<int16_t>(Baseline(line));
  Rect first{};
  Rect second{};
  view->OffsetToBounds(0, &first);
  view->OffsetToBounds(2, &second);
  EXPECT_TRUE(view->CheckAndDoJoin(Point{base, static_cast<int16_t>(first.left + 1)},
                                   Point{static_cast<int16_t>(base + 4), first.right},
                                   Point{base, static_cast<int16_t>(second.left + 1)}));
  EXPECT_EQ(Text(view), "@");
}

TEST_F(ParagraphGesturesTest, AJoinWithoutALineNearIsRefused) {
  TParagraphView* view = Paragraph("ab cd");
  // Tried with the end at another height than the start and then at the same height, since neither
  // may find a line.
  EXPECT_FALSE(view->CheckAndDoJoin(Point{150, 2}, Point{155, 6}, Point{190, 10}));
  EXPECT_FALSE(view->CheckAndDoJoin(Point{150, 2}, Point{155, 6}, Point{150, 10}));
  EXPECT_EQ(Text(view), "ab cd");
  // A caret outside the view is not for it.
  Point far{500, 500};
  Point none{kUnsetRectTop, 0};
  EXPECT_EQ(view->HandleCaret(2, 0, far, far, far, none), 0);
}

TEST_F(ParagraphGesturesTest, LinesOverHilitedTextChangeItsCase) {
  struct Case {
    const char* name;
    long angle;
    bool overFirstLetter;
    const char* text;
    const char* after;
  } cases[] = {
      {"up over the word", 0, false, "hello world", "HELLO world"},
      {"up over the first letter", 0, true, "hello world", "Hello world"},
      {"down over the word", 180, false, "HELLO world", "hello world"},
  };
  for (const Case& c : cases) {
    TParagraphView* view = Paragraph(c.text);
    view->MakeHilite(0, 5, true);
    Rect word = Span(view, 0, 5);
    Rect letter = Span(view, 0, 1);
    // Near the word's right edge the line changes the whole word; through the middle of the first
    // letter it changes that letter alone.
    auto h = static_cast<int16_t>(c.overFirstLetter ? (letter.left + letter.right) / 2 : word.right - 3);
    Point top{static_cast<int16_t>(word.top - 2), h};
    Point bottom{static_cast<int16_t>(word.bottom + 2), h};
    // Angle 0 is a line drawn upwards and 180 one drawn downwards, so the end points swap to agree
    // with the angle.
    Point p0 = c.angle == 0 ? bottom : top;
    Point p1 = c.angle == 0 ? top : bottom;
    EXPECT_EQ(view->HandleLineGesture(c.angle, p0, p1), 1) << c.name;
    EXPECT_EQ(Text(view), c.after) << c.name;
    TParagraphHilite* hilite = FirstParagraphHilite(view);
    ASSERT_NE(hilite, nullptr) << c.name;
    // Changing case keeps the number of characters, so the hilite must still end at 5.
    EXPECT_EQ(hilite->end, 5) << c.name;
  }
  // Without a hilite, at another angle or drawn the wrong way nothing changes.
  TParagraphView* view = Paragraph("hello");
  // Point takes the vertical coordinate first, so a to b runs downwards and b to a upwards. The
  // last call thus claims 180 for a line drawn upwards.
  Point a{2, 5};
  Point b{30, 5};
  EXPECT_EQ(view->HandleLineGesture(0, a, b), 0);
  view->MakeHilite(0, 5, true);
  EXPECT_EQ(view->HandleLineGesture(90, b, a), 0);
  EXPECT_EQ(view->HandleLineGesture(180, b, a), 0);
  EXPECT_EQ(Text(view), "hello");
}

}  // namespace paragraph_gestures_test
