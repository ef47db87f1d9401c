// Paragraph position mapping and selection: the line of an offset or point, carets, offsets under
// points, word boundaries, taps below the text, the caret offset, hilites and the text of a range.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "graphics/PixelMaps.h"
#include "graphics/Regions.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextObjects.h"
#include "graphics/text/TextOnce.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/RichStrings.h"
#include "objects/Symbols.h"
#include "tests/views/paragraph/ParagraphTestFixture.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/Hiliting.h"
#include "views/core/RootView.h"
#include "views/paragraph/ParagraphView.h"

namespace paragraph_mapping_test {

using paragraph_test_fixture::Bounds;
using paragraph_test_fixture::CompareScreen;

// The vertical coordinate comes first, as in Point itself, and both are narrowed to 16 bits, so
// tests must keep their values within -32768 to 32767.
Point P(long v, long h) {
  return Point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
}

// Each test opens its own paragraph from a script source, lays it out and then reads the line,
// text object and hilite data directly as well as through the view's methods.
class ParagraphMappingTest : public paragraph_test_fixture::ParagraphViewTest {
 protected:
  // The last-added-word globals outlive a test. TapsGiveCarets points them at its own view, so
  // without this reset a later test could meet a word from a view that is gone.
  void SetUp() override {
    ParagraphViewTest::SetUp();
    gLastAddedWordView = nullptr;
    gLastAddedWordBox = Rect{-32768, 0, 0, 0};
  }
  // The text is placed in script source, so a return or tab is written as an escape such as "\\n"
  // and becomes one character only when the source is evaluated. Further slots go in extra, which
  // must begin with a comma, as in ", viewJustify: 1".
  TParagraphView* Paragraph(const std::string& text, long left, long top, long right, long bottom,
                            const std::string& extra = "") {
    auto* view =
        static_cast<TParagraphView*>(Open(ParagraphSource(text, left, top, right, bottom, extra).c_str()));
    // Tests read lineInfoCache and textObjectCache straight after opening, so the layout has to be
    // complete before the view is handed out.
    view->CreateAllCaches();
    return view;
  }
  static const LineInfo* Line(TParagraphView* view, long index) { return LineAt(view->lineInfoCache, index); }
  static TParagraphHilite* Hilite(TParagraphView* view) { return FirstParagraphHilite(view); }
  // A hilites slot that is not an array, such as a nil one, counts as no hilites.
  static long HiliteCount(TParagraphView* view) {
    Ref hilites = GetFrameSlotRef(view->context.Get(), Intern("hilites"));
    return IsArray(hilites) ? Length(hilites) : 0;
  }
  // Narrows 16-bit characters to char, so it suits only ASCII text. A ref that is not a string
  // gives a marker text, which makes a comparison fail legibly instead of reading data that is not
  // characters.
  static std::string Chars(Ref string) {
    std::string out;
    if (!IsString(string)) return "<not a string>";
    const auto* chars = reinterpret_cast<const UniChar*>(BinaryData(string));
    // The loop relies on the terminating zero and takes no length, so a zero inside the text would
    // end the result there.
    for (long i = 0; chars[i] != 0; ++i)
      out += static_cast<char>(chars[i]);
    return out;
  }
};

TEST_F(ParagraphMappingTest, TheLineOfAnOffset) {
  // A width of 24 breaks the text after the space: the first line holds offsets 0 to 2, with an
  // exclusive end of 3, and the second holds "cd".
  TParagraphView* view = Paragraph("ab cd", 0, 0, 24, 100);
  ASSERT_EQ(view->LineCount(), 2);
  ASSERT_EQ(Line(view, 0)->end, 3);
  EXPECT_EQ(view->FindLineContainingCharOffset(0), 0);
  EXPECT_EQ(view->FindLineContainingCharOffset(2), 0);
  // At the boundary between lines the later line.
  EXPECT_EQ(view->FindLineContainingCharOffset(3), 1);
  EXPECT_EQ(view->FindLineContainingCharOffset(5), 1);
  // An offset past the text still maps to the last line, while a negative one maps to none.
  // Callers have to test for -1 but need not limit the upper end.
  EXPECT_EQ(view->FindLineContainingCharOffset(99), 1);
  EXPECT_EQ(view->FindLineContainingCharOffset(-1), -1);
  int64_t start = -1, length = -1;
  // The range covers the five characters of the text, and the returned 2 agrees with the line
  // count asserted above.
  EXPECT_EQ(view->GetCachedRange(&start, &length), 2);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(length, 5);
}

TEST_F(ParagraphMappingTest, TheLineOfAPointByMode) {
  TParagraphView* view = Paragraph("ab cd", 10, 20, 34, 120);
  ASSERT_EQ(view->LineCount(), 2);
  const LineInfo* first = Line(view, 0);
  const LineInfo* second = Line(view, 1);
  ASSERT_EQ(first->bounds.bottom, second->bounds.top);
  // The point is level with the first line but far right of the view, whose right edge is 34, so
  // only the horizontal rule of the mode decides the result.
  Point p = P(first->bounds.top + 1, 500);
  EXPECT_EQ(view->FindLineContainingPoint(&p, kLineFindExact), -1);
  // The point is passed by address because a successful search may move it. That is why p is built
  // anew before the later searches.
  EXPECT_EQ(view->FindLineContainingPoint(&p, kLineFindAnyH), 0);
  // Pulled into the line horizontally.
  EXPECT_EQ(p.h, first->bounds.right - 1);
  p = P(first->bounds.top + 1, 0);
  EXPECT_EQ(view->FindLineContainingPoint(&p, kLineFindAnyH), 0);
  // The left edge belongs to the line and the right edge does not: a point on the left is moved to
  // left itself, one on the right to right - 1.
  EXPECT_EQ(p.h, first->bounds.left);
  // A point on the boundary between the lines lies in the lower one.
  p = P(second->bounds.top, 12);
  EXPECT_EQ(view->FindLineContainingPoint(&p, kLineFindAnyH), 1);
  // One pixel higher is the last row of the first line, which pins the vertical rule: a line owns
  // its top but not its bottom.
  p = P(second->bounds.top - 1, 12);
  EXPECT_EQ(view->FindLineContainingPoint(&p, kLineFindAnyH), 0);
  // Mode 2 clamps to the view: above it the first line's top-left.
  p = P(5, 30);
  EXPECT_EQ(view->FindLineContainingPoint(&p, kLineFindClamped), 0);
  EXPECT_EQ(p.v, first->bounds.top);
  // The horizontal position is given up too: the 30 that was passed in becomes the line's left
  // edge.
  EXPECT_EQ(p.h, first->bounds.left);
  p = P(200, 11);
  EXPECT_EQ(view->FindLineContainingPoint(&p, kLineFindClamped), 1);
  // At 200 the point is below the view's bottom of 120, so it goes to the end corner of the last
  // line, whatever its horizontal position was.
  EXPECT_EQ(p.v, second->bounds.bottom);
  EXPECT_EQ(p.h, second->bounds.right);
  // Below the lines but within the view: no line, the point moves to the last line's bottom.
  p = P(second->bounds.bottom + 20, 11);
  // The result is -1 although the point was moved, so a caller must not take a changed point as a
  // sign that a line was found.
  EXPECT_EQ(view->FindLineContainingPoint(&p, kLineFindClamped), -1);
  EXPECT_EQ(p.v, second->bounds.bottom);
  // The tolerant mode reaches half a line above the first.
  long half = (first->bounds.bottom - first->bounds.top) / 2;
  p = P(first->bounds.top - half + 1, first->bounds.left - 5);
  EXPECT_EQ(view->FindLineContainingPoint(&p, kLineFindTolerant), 0);
  // The same point is rebuilt, since the tolerant search may have moved it, to show that the exact
  // mode rejects what the tolerant one accepts.
  p = P(first->bounds.top - half + 1, first->bounds.left - 5);
  EXPECT_EQ(view->FindLineContainingPoint(&p, kLineFindExact), -1);
  // A line covered by a rectangle.
  Rect over = second->bounds;
  // The rectangle equals the line's bounds, so it meets even the strictest threshold of 100.
  EXPECT_EQ(view->FindLineContainingRect(over, 100, false, false), 1);
  OffsetRect(&over, 300, 0);
  EXPECT_EQ(view->FindLineContainingRect(over, 50, false, false), -1);
  // Shifted 300 to the right, the rectangle no longer touches the line. Only with the third
  // argument true, which disregards horizontal position, is the line found.
  EXPECT_EQ(view->FindLineContainingRect(over, 50, true, false), 1);
}

TEST_F(ParagraphMappingTest, CaretsAreTwoPixelsWideWithinTheView) {
  TParagraphView* view = Paragraph("ab cd", 0, 0, 24, 100);
  Rect caret{};
  view->OffsetToCaret(0, &caret);
  // At the view's left edge the caret starts at the left, not one pixel out of the view.
  EXPECT_EQ(caret.left, 0);
  // The width stays 2 when the left edge is clamped: the caret is shifted as a whole and not cut.
  EXPECT_EQ(caret.right, 2);
  EXPECT_EQ(caret.top, Line(view, 0)->bounds.top);
  // The caret ends at the baseline, the line's bottom less its descent, and does not cover the
  // space below the letters.
  EXPECT_EQ(caret.bottom, Line(view, 0)->bounds.bottom - Line(view, 0)->descent);
  Rect bounds{};
  view->OffsetToBounds(4, &bounds);
  view->OffsetToCaret(4, &caret);
  // Away from the edges the caret straddles the boundary before the character, beginning one pixel
  // to its left.
  EXPECT_EQ(caret.left, bounds.left - 1);
  EXPECT_EQ(caret.top, Line(view, 1)->bounds.top);
  view->OffsetToCaret(-1, &caret);
  // A top and bottom of -32768 mean that there is no caret. The text has five characters, so
  // offsets 0 to 5 have a place while -1 and 6 do not.
  EXPECT_EQ(caret.top, -32768);
  EXPECT_EQ(caret.bottom, -32768);
  view->OffsetToCaret(6, &caret);
  EXPECT_EQ(caret.top, -32768);
  // At the right edge it stays three pixels inside.
  TParagraphView* right = Paragraph("ab", 0, 0, 60, 40, ", viewJustify: 1");
  right->OffsetToCaret(2, &caret);
  // The view's right edge is 60, so the caret begins at 60 - 3 = 57 and ends at 59, leaving one
  // pixel of the view free.
  EXPECT_EQ(caret.left, 57);
  EXPECT_EQ(caret.right, 59);
}

TEST_F(ParagraphMappingTest, TheCaretAfterAFinalReturn) {
  // Centred: the empty line's caret stands at the middle.
  TParagraphView* view = Paragraph("ab\\n", 0, 0, 100, 100, ", viewJustify: 2");
  // The final return adds no line to the cache, so the caret at offset 3 has no line of its own
  // and must be worked out from the line above it.
  ASSERT_EQ(view->LineCount(), 1);
  const LineInfo* line = Line(view, 0);
  Rect caret{};
  view->OffsetToCaret(3, &caret);
  EXPECT_EQ(caret.top, line->bounds.bottom);
  // The height of the missing line comes from the previous line's nextBaselineGap, measured from
  // that line's bottom.
  EXPECT_EQ(caret.bottom, line->bounds.bottom + line->nextBaselineGap);
  EXPECT_EQ(caret.left, LeftEdgeOfEmptyLine(view->viewBounds, 2) - 1);
  // Before the return, the end of the line.
  view->OffsetToCaret(2, &caret);
  EXPECT_EQ(caret.top, line->bounds.top);
  // A view too short for the empty line keeps the caret before the return.
  TParagraphView* shortView = Paragraph("ab\\n", 0, 0, 100, 14);
  // A height of 14 holds the text line but leaves no room for an empty one below it.
  ASSERT_EQ(shortView->LineCount(), 1);
  Rect before{};
  shortView->OffsetToCaret(2, &before);
  shortView->OffsetToCaret(3, &caret);
  // This is tested first because two absent carets would also have equal tops, and the comparison
  // with the caret at offset 2 would then prove nothing.
  EXPECT_NE(caret.top, -32768);
  EXPECT_EQ(caret.top, before.top);
  EXPECT_EQ(caret.left, before.left);
  EXPECT_LE(caret.bottom, 14);
}

TEST_F(ParagraphMappingTest, TheCaretPastThePartShown) {
  // At a height of 30 the five lines do not fit, so the cached lines stop before the text does.
  // The assertion on last->end makes sure that this case is really reached.
  TParagraphView* view = Paragraph("one\\ntwo\\nthree\\nfour\\nfive", 0, 0, 100, 30);
  long count = view->LineCount();
  ASSERT_GE(count, 1);
  const LineInfo* last = Line(view, count - 1);
  ASSERT_LT(last->end, view->TextLength());
  Rect caret{}, end{};
  view->OffsetToCaret(static_cast<long>(last->end), &caret);
  // The end of the last visible line, before its return.
  view->OffsetToBounds(last->end - 1, &end);
  // The offset last->end belongs to the first character not laid out. It is not treated as
  // invalid: the caret stays on the last line, before the return at last->end - 1.
  EXPECT_EQ(caret.top, last->bounds.top);
  EXPECT_EQ(caret.left, end.left - 1);
}

TEST_F(ParagraphMappingTest, AnEmptyParagraphsCaret) {
  TParagraphView* view = Paragraph("", 10, 10, 110, 60, ", viewJustify: 1");
  Rect caret{};
  view->OffsetToCaret(0, &caret);
  EXPECT_EQ(caret.right - caret.left, 2);
  // The text is empty but right-justified, so the caret keeps the same three-pixel distance from
  // the right edge as it does after real text.
  EXPECT_EQ(caret.left, 110 - 3);
  // With no character to take a height from, the caret must still have one, or it would be
  // invisible in an empty paragraph.
  EXPECT_GT(caret.bottom, caret.top);
  EXPECT_EQ(caret.top, 10);
}

TEST_F(ParagraphMappingTest, OffsetsUnderPoints) {
  // The offsets are a 0, b 1, the tab 2, c 3, d 4 and the final space 5, for a length of 6.
  TParagraphView* view = Paragraph("ab\\tcd ", 0, 0, 200, 100);
  ASSERT_EQ(view->LineCount(), 1);
  const LineInfo* line = Line(view, 0);
  Rect b{};
  view->OffsetToBounds(1, &b);
  long lineIndex = -1, text = -1;
  bool gap = true;
  Rect found{};
  int64_t o =
      view->PointToOffset(P(b.top + 1, b.left + 1), kLineFindExact, true, &found, &lineIndex, &text, &gap);
  EXPECT_EQ(o, 1);
  EXPECT_EQ(found.left, b.left);
  EXPECT_EQ(found.right, b.right);
  EXPECT_EQ(lineIndex, 0);
  EXPECT_FALSE(gap);
  // The text out argument receives an entry of the text object cache, here its first, and not a
  // character offset.
  EXPECT_EQ(text, TextObjectAt(view->textObjectCache, 0));
  // In the tab's gap.
  o = view->PointToOffset(P(b.top + 1, 20), kLineFindExact, true, &found, nullptr, nullptr, &gap);
  // The offset found is that of the tab itself, and the returned rectangle reaches to the tab's
  // stop at 48, so the gap is the tab's own cell.
  EXPECT_EQ(o, 2);
  EXPECT_TRUE(gap);
  EXPECT_EQ(found.right, 48);
  // Right of the line with no out argument: its end, before its final space.
  EXPECT_EQ(view->PointToOffset(P(line->bounds.top + 1, 199), kLineFindAnyH, false, nullptr, nullptr, nullptr,
                                nullptr),
            5);
  // In exact mode a point below the lines has no offset. The -1 keeps it apart from offset 0,
  // which is a valid result.
  EXPECT_EQ(view->PointToOffset(P(line->bounds.bottom + 30, 5), kLineFindExact, false, nullptr, nullptr,
                                nullptr, nullptr),
            -1);
}

TEST_F(ParagraphMappingTest, WordBoundariesByThreshold) {
  TParagraphView* view = Paragraph("hello world", 0, 0, 200, 40);
  Rect a{}, b{};
  // Offsets 6 and 11 bracket "world". Offset 11 is the text's length, yet its bounds still have a
  // left edge, which serves as the word's right side.
  view->OffsetToBounds(6, &a);
  view->OffsetToBounds(11, &b);
  long left = a.left;
  long right = b.left;
  long width = right - left;
  ASSERT_GT(width, 4);
  // Trying each pixel column of the word catches an error of one pixel at the point where the
  // answer changes.
  for (long h = left; h < right; ++h) {
    // A positive threshold measures from the word's start. For a width of 40, 19 pixels in gives
    // 1900 / 40 = 47 and the start, 6, while 20 pixels in gives 50 and the end, 11.
    long expected = (h - left) * 100 / width < 50 ? 6 : 11;
    EXPECT_EQ(view->PointToWordBoundary(P(a.top + 2, h), kLineFindExact, 50, nullptr, nullptr, nullptr),
              expected)
        << h;
    // A negative threshold measures from the word's end. For a width of 40, 20 pixels in leaves
    // 20, which gives 50 and so the start, 6, where the positive threshold gives 11. One pixel
    // further leaves 19, or 47, and the end is chosen.
    long expectedNegative = (right - h) * 100 / width < 50 ? 11 : 6;
    EXPECT_EQ(view->PointToWordBoundary(P(a.top + 2, h), kLineFindExact, -50, nullptr, nullptr, nullptr),
              expectedNegative)
        << h;
  }
  EXPECT_EQ(view->PointToWordBoundary(P(300, 5), kLineFindExact, 50, nullptr, nullptr, nullptr), -1);
}

TEST_F(ParagraphMappingTest, TapsGiveCarets) {
  // The flags value 9 makes the paragraph grow with its text, which the new-line carets below
  // depend on.
  TParagraphView* view = Paragraph("hello world", 0, 0, 200, 100, ", viewFlags: 9");
  const LineInfo* line = Line(view, 0);
  Rect caret{}, expected{};
  Point p = P(line->bounds.top + 2, 2);
  view->PointToCaret(p, &caret, nullptr);
  view->OffsetToCaret(0, &expected);
  EXPECT_TRUE(caret == expected) << RectText(caret);
  // A tap just below the text of a paragraph that grows starts a new line.
  p = P(view->textBounds.bottom + 2, 50);
  view->PointToCaret(p, &caret, nullptr);
  EXPECT_EQ(caret.top, view->textBounds.bottom);
  EXPECT_EQ(caret.left, 0);
  EXPECT_EQ(caret.right, 2);
  // The new line's caret gets its height as the one after a final return does, from the last
  // line's nextBaselineGap.
  EXPECT_EQ(caret.bottom, line->bounds.bottom + line->nextBaselineGap);
  // Two line heights below it does not, unless it continues the last handwritten word.
  p = P(view->textBounds.bottom + 2 * view->lineHeight + 2, 50);
  view->PointToCaret(p, &caret, nullptr);
  EXPECT_EQ(caret.top, -32768);
  // The recorded word ends at 45 and the tap is at 50, four pixels below the word's base, so the
  // tap reads as its continuation. The tap that gave no caret a moment ago now gives the new
  // line's caret.
  gLastAddedWordView = view;
  gLastAddedWordBox = Rect{static_cast<int16_t>(p.v - 12), 10, static_cast<int16_t>(p.v - 2), 45};
  gLastAddedWordBase = P(p.v - 4, 10);
  view->PointToCaret(p, &caret, nullptr);
  EXPECT_EQ(caret.top, view->textBounds.bottom);
  // A paragraph of fixed size gives no new line below its bounds.
  TParagraphView* fixed = Paragraph("hello", 0, 0, 200, 14);
  p = P(fixed->textBounds.bottom + 1, 50);
  fixed->PointToCaret(p, &caret, nullptr);
  // The tap is only one pixel below the text, nearer than the one accepted in the growing
  // paragraph, so the refusal comes from the fixed size and not from the distance.
  EXPECT_EQ(caret.top, -32768);
}

TEST_F(ParagraphMappingTest, RoundTripsOverRandomParagraphs) {
  // The seed is fixed, so the same paragraphs come up on each run and a failure can be repeated.
  std::mt19937 random(87);
  // Tabs and returns are mixed in as script escapes. They take two characters in text but one in
  // the view, so the loops below use the view's TextLength and not text.size().
  const char* words[] = {"a", "bb", "ccc", "dddd", "eeeee", "x\\t", "\\n", "mm", "iii", "wide"};
  for (int round = 0; round < 20; ++round) {
    std::string text;
    long count = 3 + static_cast<long>(random() % 15);
    for (long i = 0; i < count; ++i) {
      text += words[random() % 10];
      if (random() % 2) text += " ";
    }
    long width = 40 + static_cast<long>(random() % 120);
    TParagraphView* view = Paragraph(text, 5, 5, 5 + width, 400);
    RefVar chars(view->Text());
    const auto* c = reinterpret_cast<const UniChar*>(BinaryData(chars.Get()));
    int64_t length = view->TextLength();
    // The upper limit is inclusive because the place after the last character needs a caret as
    // well.
    for (int64_t o = 0; o <= length; ++o) {
      Rect caret{};
      view->OffsetToCaret(static_cast<long>(o), &caret);
      ASSERT_NE(caret.top, -32768) << text << " @" << o;
      EXPECT_EQ(caret.right - caret.left, 2);
      EXPECT_GE(caret.left, view->viewBounds.left);
      // Right-hand carets stop one pixel short of the view's edge, the same rule that gives 59 in
      // a view ending at 60.
      EXPECT_LE(caret.right, view->viewBounds.right - 1);
      // Carets are checked for each offset, but the way back from a point only for visible
      // characters. Tabs (9), returns (13) and spaces have gaps or lie at line ends, where a point
      // need not lead back to the same offset.
      if (o == length || c[o] == 9 || c[o] == 13 || c[o] == ' ') continue;
      Rect b{};
      view->OffsetToBounds(o, &b);
      // A cell narrower than two pixels has no usable middle.
      if (b.right - b.left < 2) continue;
      // This picks the centre column, or the left one of the two centre columns. A width of 5
      // gives left + 2 - 1 + 1 = left + 2, and a width of 4 gives left + 2 - 1 + 0 = left + 1.
      Point middle = P((b.top + b.bottom) / 2, b.left + (b.right - b.left) / 2 - 1 + (b.right - b.left) % 2);
      Rect back{};
      EXPECT_EQ(view->PointToOffset(middle, kLineFindExact, true, &back, nullptr, nullptr, nullptr), o)
          << text << " @" << o;
      EXPECT_TRUE(back == b);
    }
  }
}

TEST_F(ParagraphMappingTest, TheCaretOffsetIsClamped) {
  TParagraphView* view = Paragraph("abcdef", 0, 0, 200, 40);
  // The text has six characters. An offset of -1 stands for the end, other negative ones become 0
  // and larger ones 6. The length is then cut to what remains: offset 2 with length 10 gives 6 - 2
  // = 4, and a negative length gives 0.
  struct Case {
    long offset, length, wantOffset, wantLength;
  } cases[] = {{-1, 0, 6, 0}, {-2, 0, 0, 0}, {-100, 3, 0, 3}, {9, 0, 6, 0},
               {2, -3, 2, 0}, {2, 10, 2, 4}, {3, 2, 3, 2}};
  for (const Case& c : cases) {
    long offset = c.offset, length = c.length;
    // Both values are corrected in place, so the caller learns the selection that was really set.
    view->SetCaretOffset(&offset, &length);
    EXPECT_EQ(offset, c.wantOffset) << c.offset;
    EXPECT_EQ(length, c.wantLength) << c.offset;
    EXPECT_EQ(view->caretOffset, c.wantOffset);
  }
}

TEST_F(ParagraphMappingTest, HilitesAndTheSelection) {
  TParagraphView* view = Paragraph("0123456789", 0, 0, 200, 40);
  view->MakeHilite(2, 4, false);
  ASSERT_NE(Hilite(view), nullptr);
  view->MakeHilite(5, 9, false);
  // The second call extends the existing hilite instead of adding another. The ranges 2 to 4 and 5
  // to 9 become 2 to 9, the gap included.
  EXPECT_EQ(HiliteCount(view), 1);
  EXPECT_EQ(Hilite(view)->start, 2);
  EXPECT_EQ(Hilite(view)->end, 9);
  ASSERT_GE(Hilite(view)->text.size(), 1u);
  // The stored text has one element more than the seven characters from 2 up to 9.
  EXPECT_EQ(Hilite(view)->text.size(), 8u);
  RefVar selection(view->GetSelection());
  EXPECT_EQ(Int(Slot(selection, "offset")), 2);
  // A selection is reported as offset and length, unlike the hilite's start and exclusive end: 9 -
  // 2 = 7.
  EXPECT_EQ(Int(Slot(selection, "length")), 7);
  RefVar stamp(GetFrameSlotRef(gVarFrame, Intern("lastTextHiliteChanged")));
  // Making a hilite also records the view's context in a global slot, and it is the context
  // itself, not a frame equal to it.
  EXPECT_TRUE(EQRef(stamp.Get(), view->context.Get()));
  // A zero length removes the hilites and sets the caret.
  RefVar frame(Evaluate("{offset: 3, length: 0}"));
  long offset = 0, length = 0;
  view->SetSelection(frame, &offset, &length);
  EXPECT_EQ(HiliteCount(view), 0);
  EXPECT_EQ(view->caretOffset, 3);
  selection = view->GetSelection();
  EXPECT_EQ(Int(Slot(selection, "offset")), 3);
  EXPECT_EQ(Int(Slot(selection, "length")), 0);
  view->HiliteAll();
  ASSERT_NE(Hilite(view), nullptr);
  EXPECT_EQ(Hilite(view)->start, 0);
  EXPECT_EQ(Hilite(view)->end, 10);
}

TEST_F(ParagraphMappingTest, HilitesFollowEdits) {
  TParagraphView* view = Paragraph("0123456789abcdef", 0, 0, 200, 40);
  // The hilite is 3 to 10 before each edit. Removing 5 at its start shortens it to 3 to 5, and
  // inserting 2 there moves it to 5 to 12. A removal from 2 to 5 crosses its start and drops it.
  // Edits beyond its end, at 11 or 12, leave it alone.
  struct Case {
    int64_t offset, delta;
    bool kept;
    int64_t start, end;
  } cases[] = {{3, -5, true, 3, 5},   {2, -3, false, 0, 0}, {3, 2, true, 5, 12},
               {11, -2, true, 3, 10}, {0, 0, true, 3, 10},  {12, 4, true, 3, 10}};
  for (const Case& c : cases) {
    // MakeHilite merges with a hilite that is already there, so leftovers from the previous case
    // would spoil the starting range.
    view->RemoveAllHilites();
    view->MakeHilite(3, 10, false);
    view->AdjustHilites(c.offset, c.delta);
    TParagraphHilite* hilite = Hilite(view);
    ASSERT_EQ(hilite != nullptr, c.kept) << c.offset << " " << c.delta;
    if (!c.kept) continue;
    EXPECT_EQ(hilite->start, c.start) << c.offset << " " << c.delta;
    EXPECT_EQ(hilite->end, c.end) << c.offset << " " << c.delta;
  }
}

TEST_F(ParagraphMappingTest, TheAreaOfARange) {
  TParagraphView* view = Paragraph("ab cd ef", 10, 10, 40, 100);
  ASSERT_GE(view->LineCount(), 2);
  RgnHandle region = NewRgn();
  Rect a{}, b{};
  view->OffsetToBounds(1, &a);
  view->OffsetToBounds(1, &b);
  view->Area(1, 2, region);
  Rect box = (*region)->rgnBBox;
  // OffsetToBounds works in the same coordinates as viewBounds, while Area is relative to the
  // view's top-left corner. The view stands at 10, 10, hence the subtraction.
  EXPECT_EQ(box.left, a.left - 10);
  EXPECT_EQ(box.right, a.right - 10);
  EXPECT_EQ(box.top, a.top - 10);
  // Over two lines: from the first character to the view's right, then the second line to the end.
  int64_t second = Line(view, 1)->start + 1;
  view->OffsetToBounds(second, &b);
  view->Area(1, second + 1, region);
  box = (*region)->rgnBBox;
  // The box encloses both lines. Its left 0 comes from the second line, which is covered from its
  // beginning, and its right 30 from the first, which is covered to the view's edge at 40 - 10.
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 30);
  EXPECT_EQ(box.top, a.top - 10);
  EXPECT_EQ(box.bottom, b.bottom - 10);
  // Area fills a region that the caller made, so the caller disposes of it.
  DisposeRgn(region);
}

TEST_F(ParagraphMappingTest, TheTextOfARangeIsClampedAtBothEnds) {
  TParagraphView* view = Paragraph("abcdef", 0, 0, 200, 40);
  // The start is brought to 0 before the count is applied, so two characters still come back.
  // Shortening the count by the three positions before the text would leave nothing.
  EXPECT_EQ(Chars(view->ExtractTextRange(-3, 2)), "ab");
  EXPECT_EQ(Chars(view->ExtractTextRange(4, 10)), "ef");
  // A start past the end or a negative count gives an empty string, not nil, so the result can be
  // used as text without a check.
  EXPECT_EQ(Chars(view->ExtractTextRange(9, 2)), "");
  EXPECT_EQ(Chars(view->ExtractTextRange(2, -1)), "");
  EXPECT_EQ(Chars(view->GetRangeText(-1, 3)), "abc");
}

TEST_F(ParagraphMappingTest, ValuesReadAndWritten) {
  TParagraphView* view = Paragraph("abc def", 0, 0, 200, 40);
  RefVar hilites(Intern("hilites"));
  // Without hilites the value is nil and not an empty array, so scripts must test for nil before
  // they index it.
  EXPECT_TRUE(ISNIL(view->GetValue(hilites, RefVar(Intern("offset")))));
  view->MakeHilite(4, 7, false);
  RefVar offsets(view->GetValue(hilites, RefVar(Intern("offset"))));
  ASSERT_TRUE(IsArray(offsets));
  // There is one entry for each hilite, a triple of the view's context, the start and the
  // exclusive end.
  ASSERT_EQ(Length(offsets), 1);
  RefVar triple(GetArraySlotRef(offsets.Get(), 0));
  EXPECT_TRUE(EQRef(GetArraySlotRef(triple.Get(), 0), view->context.Get()));
  EXPECT_EQ(Int(GetArraySlotRef(triple.Get(), 1)), 4);
  EXPECT_EQ(Int(GetArraySlotRef(triple.Get(), 2)), 7);
  RefVar strings(view->GetValue(hilites, RefVar(Intern("string"))));
  ASSERT_TRUE(IsArray(strings));
  EXPECT_EQ(Chars(GetArraySlotRef(strings.Get(), 0)), "def");
  EXPECT_EQ(Chars(view->GetValue(RefVar(Intern("viewValue")), RefVar())), "abc def");
  // A new text drops the hilites and the runs.
  SetSlot(RefVar(view->context.Get()), "styles", RefVar(Evaluate("[7, {family: 'vesk, face: 1, size: 10}]")));
  // The single run counted seven characters. Kept beside the two-character text, its length would
  // no longer add up to the text's.
  view->SetValue(RefVar(Intern("text")), RefVar(Evaluate("\"xy\"")));
  EXPECT_EQ(HiliteCount(view), 0);
  EXPECT_EQ(Chars(view->Text()), "xy");
  EXPECT_TRUE(ISNIL(GetFrameSlotRef(view->context.Get(), Intern("styles"))));
  EXPECT_GE(view->LineCount(), 1);
}

TEST_F(ParagraphMappingTest, TheStyleOfInsertedText) {
  TParagraphView* view = Paragraph("ab cd", 0, 0, 200, 40);
  RefVar plain(Evaluate("{family: 'vesk, face: 0, size: 10}"));
  // A styles array alternates run lengths and styles: the first three characters are bold and the
  // last two have size 12.
  SetFrameSlot(
      RefVar(view->context.Get()), RefVar(Intern("styles")),
      RefVar(Evaluate("[3, {family: 'vesk, face: 1, size: 10}, 2, {family: 'vesk, face: 0, size: 12}]")));
  RefVar style(view->GetStyleForInsertion(2, false, false));
  ASSERT_TRUE(IsFrame(style));
  EXPECT_EQ(Int(GetFrameSlotRef(style.Get(), Intern("face"))), 1);
  // Offset 5 is the end of the text and lies in no run, so the style comes from the last one.
  style = view->GetStyleForInsertion(5, false, false);
  EXPECT_EQ(Int(GetFrameSlotRef(style.Get(), Intern("size"))), 12);
  // A one-shot style is taken first, and consumed.
  SetFrameSlot(RefVar(gVarFrame), RefVar(Intern("nextStyle")), plain);
  EXPECT_TRUE(EQRef(view->GetStyleForInsertion(5, true, false), plain.Get()));
  // The slot is cleared on use. Otherwise one choice of style would affect later insertions too.
  EXPECT_TRUE(ISNIL(GetFrameSlotRef(gVarFrame, Intern("nextStyle"))));
}

TEST_F(ParagraphMappingTest, OneRunOfTheViewFontDropsTheStyles) {
  TParagraphView* view = Paragraph("abcde", 0, 0, 200, 40);
  RefVar font(view->GetDefaultViewStyle());
  ASSERT_TRUE(IsFrame(font));
  RefVar styles(MakeArray(4));
  // Two runs, 2 and 3 characters long, share the view's own font frame, so together they say
  // nothing that the view's font does not already say.
  SetArraySlotRef(styles.Get(), 0, MAKEINT(2));
  SetArraySlotRef(styles.Get(), 1, font.Get());
  SetArraySlotRef(styles.Get(), 2, MAKEINT(3));
  SetArraySlotRef(styles.Get(), 3, font.Get());
  SetFrameSlot(RefVar(view->context.Get()), RefVar(Intern("styles")), styles);
  // The counts are zero, so the text stays as it is and only the tidying of the runs shows. The
  // equal runs join, and a single run in the view's font makes the slot needless.
  view->AdjustStyles(1, 0, 0, RefVar(), 0);
  EXPECT_TRUE(ISNIL(GetFrameSlotRef(view->context.Get(), Intern("styles"))));
}

TEST_F(ParagraphMappingTest, SnapshotsOfTheEllipsisAHiliteAndACaret) {
  const std::string words = "The quick brown fox jumps over the lazy dog and then sleeps";
  Rect area = R(0, 0, 104, 54);
  SetPort(&fPort);
  // An overflowing view ends its last line with an ellipsis.
  TParagraphView* view = Paragraph("Short line\\nand the rest", 4, 4, 100, 16);
  // If the text did fit, the snapshot would hold no ellipsis, so the overflow is made certain
  // before drawing.
  ASSERT_LT(Line(view, view->LineCount() - 1)->end, view->TextLength());
  EraseRect(&area);
  Rect drawn = view->viewBounds;
  view->RealDraw(drawn);
  CompareScreen("ellipsis");
  view->RemoveView();
  // A hilite over two lines, inverted, and a caret.
  view = Paragraph(words, 4, 4, 100, 50);
  EraseRect(&area);
  view->RealDraw(drawn);
  RgnHandle region = NewRgn();
  view->Area(10, 24, region);
  // The region from Area is relative to the view and must be moved to the view's place before it
  // is inverted. The caret rectangle below already has the view's coordinates and is painted as it
  // is.
  OffsetRgn(region, view->viewBounds.left, view->viewBounds.top);
  InvertRgn(region);
  DisposeRgn(region);
  Rect caret{};
  view->OffsetToCaret(40, &caret);
  PaintRect(&caret);
  CompareScreen("hilite-and-caret");
  view->RemoveView();
  // With a view that grows with its text there is no ellipsis.
  view = Paragraph(words, 4, 4, 100, 30, ", viewFlags: 9");
  // The last line reaches the end of the text, so nothing is left out that an ellipsis could stand
  // for, and no picture is needed.
  EXPECT_EQ(Line(view, view->LineCount() - 1)->end, view->TextLength());
  view->RemoveView();
}

TEST_F(ParagraphMappingTest, ParagraphForms) {
  // The characters carry no terminating zero, so the form has to go by the count of 2 that is
  // passed with them.
  const UniChar chars[] = {'h', 'i'};
  Rect bounds = R(10, 20, 110, 40);
  RefVar form(MakeParagraphForm(chars, 2, bounds, RefVar(), false));
  ASSERT_TRUE(IsFrame(form));
  EXPECT_EQ(Chars(Slot(form, "text")), "hi");
  EXPECT_EQ(Int(Slot(form, "viewClass")), 81);
  EXPECT_TRUE(IsFrame(Slot(form, "viewBounds")));
  // One plain run becomes the font.
  RefVar source(
      Evaluate("{styles: [2, {family: 'vesk, face: 1, size: 12}], viewJustify: 1, viewFlags: 1, "
               "tabs: [30]}"));
  form = MakeParagraphForm(chars, 2, bounds, source, false);
  // The single run is moved into viewFont, so the styles slot must be gone. Keeping both would
  // describe the font twice.
  EXPECT_TRUE(ISNIL(GetFrameSlotRef(form.Get(), Intern("styles"))));
  RefVar font(GetFrameSlotRef(form.Get(), Intern("viewFont")));
  ASSERT_TRUE(IsFrame(font));
  EXPECT_EQ(Int(GetFrameSlotRef(font.Get(), Intern("size"))), 12);
  // Right-justified text from a view that does not grow gives no justification.
  EXPECT_TRUE(ISNIL(GetFrameSlotRef(form.Get(), Intern("viewJustify"))));
  EXPECT_TRUE(IsArray(GetFrameSlotRef(form.Get(), Intern("tabs"))));
  // The source's justification of 1 is reported as 4 because its flags lack growth, and the form
  // then leaves viewJustify out. The growing frame below keeps its 2.
  EXPECT_EQ(GetJustificationOfDroppedText(source), 4);
  RefVar growing(Evaluate("{viewJustify: 2, viewFlags: 9}"));
  EXPECT_EQ(GetJustificationOfDroppedText(growing), 2);
  form = MakeParagraphForm(chars, 2, bounds, growing, false);
  EXPECT_EQ(Int(GetFrameSlotRef(form.Get(), Intern("viewJustify"))), 2);
  RefVar none(Evaluate("{viewFlags: 9}"));
  EXPECT_EQ(GetJustificationOfDroppedText(none), 0);
}

TEST_F(ParagraphMappingTest, TheCaretAgainstAVisibleRectangle) {
  TParagraphView* view = Paragraph("hello world", 0, 100, 200, 140);
  EXPECT_EQ(view->CaretRelativeToVisibleRect(R(0, 0, 200, 50)), 0);
  // The parent is a view but no paragraph, so looking it up must throw with a message and not
  // return a wrongly cast pointer.
  ThrownView thrown = CatchView([&] { FailGetParagraphView(RefVar(view->parent->context.Get())); });
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.message, "not a paragraph view");
  EXPECT_EQ(FailGetParagraphView(RefVar(view->context.Get())), view);
}

// The paragraph's text, and its run lengths with each run's font size, as text for comparison.
std::string RunsText(TParagraphView* view) {
  RefVar styles(view->GetStyles());
  std::vector<std::pair<int64_t, long>> runs;
  // A style without an integer size gives -1, which keeps it apart from real sizes in the
  // comparison.
  auto sizeOf = [](Ref style) {
    Ref size = IsFrame(style) ? GetFrameSlotRef(style, Intern("size")) : NILREF;
    return ISINT(size) ? static_cast<long>(RINT(size)) : -1L;
  };
  // A value that is not an array is one style for the whole text, so it is listed as a single run
  // of the text's length.
  if (!IsArray(styles)) {
    runs.emplace_back(view->TextLength(), sizeOf(styles.Get()));
  } else {
    for (long i = 0; i + 1 < Length(styles); i += 2)
      runs.emplace_back(RINT(GetArraySlotRef(styles.Get(), i)), sizeOf(GetArraySlotRef(styles.Get(), i + 1)));
  }
  // Runs of one size read as one; empty runs as none.
  std::string out;
  int64_t length = 0;
  // The start value differs from real sizes and from the -1 of a missing one, so the first run is
  // not taken as a continuation.
  long size = -2;
  for (auto [n, s] : runs) {
    if (n == 0) continue;
    if (s == size) {
      length += n;
      continue;
    }
    // A finished run is written only when the size changes. Runs of 4 at size 10, 0 at 14, 2 at 10
    // and 3 at 12 give "6:10 3:12 ", so runs that are split differently but look alike compare as
    // equal.
    if (length > 0) out += std::to_string(length) + ":" + std::to_string(size) + " ";
    length = n;
    size = s;
  }
  if (length > 0) out += std::to_string(length) + ":" + std::to_string(size) + " ";
  return out;
}

TEST_F(ParagraphMappingTest, RandomReplacementsUndoneAndRedone) {
  std::mt19937 random(70);
  for (int round = 0; round < 6; ++round) {
    TParagraphView* view = Paragraph("start text", 0, 0, 200, 300, ", viewFlags: 1");
    SetFrameSlot(RefVar(view->context.Get()), RefVar(Intern("styles")),
                 RefVar(Evaluate("[10, {family: 'vesk, face: 0, size: 10}]")));
    struct State {
      std::string text;
      std::string runs;
      bool tabs;
    };
    // Entry i is the state before command i and entry i + 1 the state after it. The undo and redo
    // loops rely on this numbering.
    std::vector<State> states;
    std::vector<RefStruct> inverses;
    std::vector<RefStruct> commands;
    auto snapshot = [&] {
      bool tabs = NOTNIL(GetFrameSlotRef(view->context.Get(), Intern("tabs")));
      return State{Chars(view->Text()), RunsText(view), tabs};
    };
    states.push_back(snapshot());
    for (int step = 0; step < 25; ++step) {
      int64_t length = view->TextLength();
      // The start may equal the length, so text is also appended, and the removal is limited to
      // what follows the start. Out-of-range values have a test of their own.
      int64_t start = static_cast<int64_t>(random() % static_cast<unsigned>(length + 1));
      int64_t remove = static_cast<int64_t>(random() % static_cast<unsigned>(length - start + 1));
      std::string inserted;
      long count = static_cast<long>(random() % 5);
      for (long i = 0; i < count; ++i)
        inserted += "ab\tcd "[random() % 6];
      std::string literal;
      // A tab has to be escaped for the script literal, while the model splices in the real
      // character from inserted.
      for (char c : inserted)
        literal += c == '\t' ? std::string("\\t") : std::string(1, c);
      RefVar text(Evaluate(("\"" + literal + "\"").c_str()));
      RefVar saved;
      if (count > 0 && random() % 2) {
        std::string size = std::to_string(8 + random() % 6);
        // The saved style is one run whose length equals the inserted count, so it covers the new
        // text exactly.
        std::string source = "{styles: [" + std::to_string(count) +
                             ", {family: 'vesk, face: 0, size: " + size +
                             "}], tabs: " + (random() % 2 ? "[30]" : "nil") + "}";
        saved = Evaluate(source.c_str());
      }
      RefVar command(
          MakeReplaceTextCommand(view, start, remove, text, count, saved, true, random() % 2 != 0));
      // The parameter at index 3 varies at random but must not affect the resulting text, since
      // the model below takes no account of it.
      CommandSetIndexParameter(command, 3, static_cast<long>(random() % 2));
      long before = Length(gApplication->undoStack.Get());
      gApplication->newUndoGroup = false;
      view->HandleReplaceText(command);
      // A command must leave exactly one inverse on the undo stack. It is then found at index
      // before, the stack's earlier length.
      ASSERT_EQ(Length(gApplication->undoStack.Get()), before + 1);
      commands.emplace_back(command.Get());
      inverses.emplace_back(GetArraySlotRef(gApplication->undoStack.Get(), before));
      // The model: the text spliced.
      std::string expected = states.back().text;
      expected.replace(static_cast<size_t>(start), static_cast<size_t>(remove), inserted);
      states.push_back(snapshot());
      // This stops the test at the first mismatch, since later steps build on this text and would
      // only repeat the failure.
      ASSERT_EQ(states.back().text, expected) << round << "/" << step;
      // The runs add up to the text.
      RefVar styles(view->GetStyles());
      if (IsArray(styles)) {
        // Run lengths must add up to the text's length after each edit, or later offsets would
        // fall into the wrong run.
        int64_t total = 0;
        for (long i = 0; i < Length(styles); i += 2)
          total += RINT(GetArraySlotRef(styles.Get(), i));
        EXPECT_EQ(total, view->TextLength());
      }
    }
    // Undo all, back to each earlier state's text and runs.
    std::vector<RefStruct> redo;
    // Inverses apply only in reverse order, because each one's offsets refer to the text its
    // command left. The decrement inside the condition lets the unsigned index reach 0 without
    // wrapping.
    for (size_t i = inverses.size(); i-- > 0;) {
      RefVar inverse(inverses[i].Get());
      long before = Length(gApplication->undoStack.Get());
      view->HandleReplaceText(inverse);
      // Undoing goes through the same handler and so pushes an inverse of its own, which is the
      // redo.
      redo.emplace_back(GetArraySlotRef(gApplication->undoStack.Get(), before));
      State now = snapshot();
      EXPECT_EQ(now.text, states[i].text) << round << " undo " << i;
      EXPECT_EQ(now.runs, states[i].runs) << round << " undo " << i;
    }
    // Redo all through the inverses of the undos.
    for (size_t i = redo.size(); i-- > 0;) {
      RefVar again(redo[i].Get());
      view->HandleReplaceText(again);
      // The redo list begins with the newest command, so it too is walked backwards. With 25
      // entries, i = 24 leads to state 1 and i = 0 to state 25.
      size_t state = redo.size() - i;
      EXPECT_EQ(Chars(view->Text()), states[state].text) << round << " redo " << state;
    }
    view->RemoveView();
  }
}

TEST_F(ParagraphMappingTest, ReplacementCountsOutOfRangeAreClamped) {
  TParagraphView* view = Paragraph("abcdef", 0, 0, 200, 40);
  // A start of -5 becomes 0 and 100 becomes 6. A removal of -3 becomes 0, and 100 from offset 4
  // becomes 2. An insertion count of 50 is cut to the three characters of "xyz", and a prefix of
  // 99 with two inserted characters does no harm.
  struct Case {
    long start, remove, insert, prefix;
    const char* expected;
  } cases[] = {{-5, 2, 1, 0, "xcdef"},     {2, -3, 1, 0, "abxcdef"},  {4, 100, 1, 0, "abcdx"},
               {100, 1, 2, 0, "abcdefxy"}, {1, 1, 50, 0, "axyzcdef"}, {1, 0, 2, 99, "axybcdef"}};
  for (const Case& c : cases) {
    view->SetValue(RefVar(Intern("text")), RefVar(Evaluate("\"abcdef\"")));
    RefVar command(
        MakeReplaceTextCommand(view, 0, 0, RefVar(Evaluate("\"xyz\"")), 0, RefVar(), false, false));
    // The values are written into a finished command, so they reach HandleReplaceText unchecked by
    // the function that builds it.
    CommandSetIndexParameter(command, 0, c.start);
    CommandSetIndexParameter(command, 1, c.remove);
    CommandSetIndexParameter(command, 2, c.insert);
    CommandSetIndexParameter(command, 3, c.prefix);
    view->HandleReplaceText(command);
    EXPECT_EQ(Chars(view->Text()), c.expected) << c.start << " " << c.remove << " " << c.insert;
  }
}

// The face of each run, as text; neighbouring runs of one face read as one.
std::string Faces(TParagraphView* view) {
  std::string out;
  RefVar styles(view->GetStyles());
  if (!IsArray(styles)) return "single";
  int64_t length = 0;
  // No face is -1, so the first run begins a new entry.
  long face = -1;
  for (long i = 0; i + 1 < Length(styles); i += 2) {
    RefVar style(GetArraySlotRef(styles.Get(), i + 1));
    long f = GetFontFace(style);
    int64_t n = RINT(GetArraySlotRef(styles.Get(), i));
    if (f == face) {
      length += n;
      continue;
    }
    if (length > 0) out += std::to_string(length) + ":" + std::to_string(face) + " ";
    length = n;
    face = f;
  }
  if (length > 0) out += std::to_string(length) + ":" + std::to_string(face) + " ";
  return out;
}

TEST_F(ParagraphMappingTest, RestylingARange) {
  TParagraphView* view = Paragraph("abcdefgh", 0, 0, 200, 40);
  SetFrameSlot(
      RefVar(view->context.Get()), RefVar(Intern("styles")),
      RefVar(Evaluate("[4, {family: 'vesk, face: 0, size: 10}, 4, {family: 'vesk, face: 1, size: 10}]")));
  // A toggle decided on the first run: it lacks bold, so bold is added over the whole range.
  RefVar toggle(Evaluate("{fontParms: {face: 1}, command: 3}"));
  // The range 2 to 6 starts in the plain run, so the toggle adds bold to characters 2 to 5. These
  // join the bold run behind them, which gives two plain and six bold characters.
  view->ChangeStylesOfRange(2, 4, toggle, true);
  EXPECT_EQ(Faces(view), "2:0 6:1 ");
  EXPECT_EQ(Chars(view->Text()), "abcdefgh");
  // The range stays hilited.
  ASSERT_NE(Hilite(view), nullptr);
  EXPECT_EQ(Hilite(view)->start, 2);
  EXPECT_EQ(Hilite(view)->end, 6);
  // Now all bold: the toggle removes it.
  view->ChangeStylesOfRange(2, 4, toggle, true);
  EXPECT_EQ(Faces(view), "6:0 2:1 ");
  // Adding italic keeps bold.
  view->ChangeStylesOfRange(5, 3, RefVar(Evaluate("{fontParms: {face: 2}, command: 1}")), true);
  // The faces combine as bits over characters 5 to 7: character 5 goes from 0 to 2, and characters
  // 6 and 7 from 1 to 3.
  EXPECT_EQ(Faces(view), "5:0 1:2 2:3 ");
  // A range beyond the text is cut to it.
  view->ChangeStylesOfRange(-4, 100, RefVar(Evaluate("{fontParms: {face: 0}, command: 0}")), false);
  std::string faces = Faces(view);
  // Both forms are right: one plain run of eight, or no array at all when the remaining run is
  // dropped in favour of the view's font.
  EXPECT_TRUE(faces == "8:0 " || faces == "single") << faces;
  EXPECT_EQ(Chars(view->Text()), "abcdefgh");
  view->ChangeStylesOfRange(50, 3, RefVar(Evaluate("{fontParms: {face: 1}, command: 0}")), false);
  EXPECT_EQ(Chars(view->Text()), "abcdefgh");
}

TEST_F(ParagraphMappingTest, WordScanning) {
  // The two 0xF701 units form a word of their own although no space parts them from "cd": a scan
  // back from 4 stops at 3, and one from 6 stops at 5. Index 10 is the terminating zero.
  const UniChar chars[] = {'a', 'b', ' ', 0xF701, 0xF701, 'c', 'd', ' ', ' ', 'e', 0};
  // The bound limits the scan in its own direction, so a word end sought from 5 with bound 6 gives
  // 6 and not 7. ScanNextWord returns the bound when no word follows, while ScanPrevWordEnd
  // returns -1 when there is none.
  struct Case {
    long (*scan)(const UniChar*, long, long);
    long offset, bound, expected;
  } cases[] = {{ScanWordStart, 1, 0, 0},   {ScanWordStart, 4, 0, 3},   {ScanWordStart, 6, 0, 5},
               {ScanWordStart, 6, 6, 6},   {ScanWordEnd, 0, 10, 2},    {ScanWordEnd, 3, 10, 5},
               {ScanWordEnd, 5, 10, 7},    {ScanWordEnd, 5, 6, 6},     {ScanNextWord, 7, 10, 9},
               {ScanNextWord, 10, 10, 10}, {ScanPrevWordEnd, 8, 0, 7}, {ScanPrevWordEnd, 2, 2, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(c.scan(chars, c.offset, c.bound), c.expected) << c.offset << " " << c.bound;
}

TEST_F(ParagraphMappingTest, InsertingStyledTextAndRemovingTrailingSpace) {
  TParagraphView* view = Paragraph("one two", 0, 0, 200, 40);
  const UniChar more[] = {' ', 'x'};
  view->InsertStyledText(7, more, 2, RefVar(), RefVar(), 0, 0, false);
  EXPECT_EQ(Chars(view->Text()), "one two x");
  // Removing the last word leaves no space behind.
  view->InsertStyledText(8, nullptr, 0, RefVar(), RefVar(), 0, 1, false);
  // Only the "x" at offset 8 was to be removed, but the space at 7 goes with it.
  EXPECT_EQ(Chars(view->Text()), "one two");
}

TEST_F(ParagraphMappingTest, PostDrawInvertsTheHilitedText) {
  TParagraphView* view = Paragraph("hello world", 4, 4, 100, 30);
  Rect screen = R(0, 0, 104, 54);
  SetPort(&fPort);
  EraseRect(&screen);
  Rect drawn = view->viewBounds;
  view->RealDraw(drawn);
  // The pixels are stored row by row, so the one at v, h has index v * 104 + h. The second pass
  // depends on this order.
  std::vector<bool> before;
  for (long v = 0; v < 54; ++v)
    for (long h = 0; h < 104; ++h)
      before.push_back(GetPixel(&gfxGlobals.screenBits, h, v) != 0);
  view->MakeHilite(0, 5, false);
  ASSERT_NE(Hilite(view), nullptr);
  Rect a{}, b{};
  // The hilite covers offsets 0 to 4 on one line, so the first and last characters' bounds give
  // the sides of the inverted rectangle.
  view->OffsetToBounds(0, &a);
  view->OffsetToBounds(4, &b);
  view->PostDraw(drawn);
  long inverted = 0, changedOutside = 0;
  for (long v = 0; v < 54; ++v)
    for (long h = 0; h < 104; ++h) {
      bool now = GetPixel(&gfxGlobals.screenBits, h, v) != 0;
      bool inside = v >= a.top && v < a.bottom && h >= a.left && h < b.right;
      if (inside)
        inverted += now != before[static_cast<size_t>(v * 104 + h)];
      else
        changedOutside += now != before[static_cast<size_t>(v * 104 + h)];
    }
  // The count equals the full area, so the background is inverted along with the letters, and
  // together with the next check the change fills exactly this rectangle.
  EXPECT_EQ(inverted, (a.bottom - a.top) * (b.right - a.left));
  EXPECT_EQ(changedOutside, 0);
}

TEST_F(ParagraphMappingTest, TapsAndTheUpAndDownKeys) {
  TParagraphView* view = Paragraph("ab cd ef", 0, 0, 24, 100);
  ASSERT_GE(view->LineCount(), 2);
  const LineInfo* second = Line(view, 1);
  Rect b{};
  // The tap goes just inside the left part of the second line's second character, which should put
  // the caret before that character.
  view->OffsetToBounds(second->start + 1, &b);
  Point tap = P(b.top + 1, b.left + 1);
  view->HandleTap(tap);
  // A tap does two things: it makes the paragraph the key view and places the selection there.
  EXPECT_EQ(gRootView->keyView, view);
  EXPECT_EQ(gRootView->selStart, second->start + 1);
  // Below the text: its end.
  tap = P(90, 5);
  view->HandleTap(tap);
  EXPECT_EQ(gRootView->selStart, view->TextLength());
  // Up from the second line to the same place on the first.
  gRootView->SetKeyView(view, static_cast<long>(second->start + 1), 0, true);
  // The caret offset is set by hand to agree with the selection, so that the key starts from a
  // known place.
  view->caretOffset = second->start + 1;
  view->HandleUpDownKey(true);
  EXPECT_EQ(gRootView->selStart, 1);
  view->caretOffset = 1;
  view->HandleUpDownKey(false);
  // Moving down from offset 1 returns to the offset the move up began from, so the horizontal
  // place survives both moves.
  EXPECT_EQ(gRootView->selStart, second->start + 1);
}

TEST_F(ParagraphMappingTest, RemovingAWordTakesASpaceWithIt) {
  // Removing "two" from between two spaces takes one of them, and at the end of the text it takes
  // the one before it. Removing "w" from inside a word takes no space. Removing "one" at the start
  // takes both spaces after it, so the text does not begin with a blank.
  struct Case {
    const char* text;
    int64_t start, count;
    const char* expected;
  } cases[] = {{"one two three", 4, 3, "one three"},
               {"one two", 4, 3, "one"},
               {"one two three", 5, 1, "one to three"},
               {"one  two", 0, 3, "two"},
               {"a b", 2, 1, "a"}};
  for (const Case& c : cases) {
    TParagraphView* view = Paragraph(c.text, 0, 0, 200, 40);
    view->RemoveText(c.start, c.count);
    EXPECT_EQ(Chars(view->Text()), c.expected) << c.text << " " << c.start;
    view->RemoveView();
  }
}

}  // namespace paragraph_mapping_test
