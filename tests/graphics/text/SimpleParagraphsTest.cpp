// Simple paragraphs and the text natives with the test strike font: line breaks at blanks and inside
// long words, the blanks and returns that end a line, boxes that grow, vertical placement, measured
// numbers, widths, truncation and the bounds the natives report.
#include "graphics/text/SimpleParagraphs.h"

#include <gtest/gtest.h>

#include <memory>

#include "graphics/text/TextNatives.h"
#include "tests/graphics/text/TextTestSupport.h"

namespace {

constexpr long kPoints = 16;

class SimpleParagraphsTest : public StrikeSpecTest {
 protected:
  void SetUp() override {
    StrikeSpecTest::SetUp();
    MakeStrikeSpec(kPoints);
    FontSpecInfo(Spec(), &fInfo);
    RefVar one(MakeString("a"));
    RefVar nil;
    fAdvance = RINT(FStrFontWidth(nil, one, Spec()));
    fLineHeight = fInfo.ascent + fInfo.descent + fInfo.leading;
  }

  // The box that TextBounds gives for a string in a box of the given width and no height.
  Rect Bounds(const char* text, long width, long justify = 0) {
    RefVar string(MakeString(text));
    TRichString view(string);
    Rect box{10, 20, 10, static_cast<int16_t>(20 + width)};
    TextBounds(&view, Spec(), &box, justify);
    return box;
  }

  // The offsets where the lines of a string start, in a box of the given width.
  std::vector<long> LineStarts(const char* text, long width) {
    RefVar string(MakeString(text));
    TRichString view(string);
    StyleRecord style;
    CreateTextStyleRecord(Spec(), &style);
    TextOptions options{0, 0, static_cast<Fixed>(width << 16), 0, 1, 0, nullptr};
    const FPoint origin{0, 0};
    RefVar noTable;
    std::vector<long> starts;
    for (long offset = 0; offset < view.TextCount();) {
      starts.push_back(offset);
      long lineWidth = 0;
      const long next = DrawSimpleLine(&view, offset, &origin, &style, &options, noTable, &lineWidth, false);
      if (next <= offset) break;
      offset = next;
    }
    DisposeStyleRecord(&style);
    return starts;
  }

  FontInfo fInfo{};
  long fAdvance = 0;
  long fLineHeight = 0;
};

TEST_F(SimpleParagraphsTest, LinesBreakAtBlanksAndInsideLongWords) {
  ASSERT_GT(fAdvance, 0);
  ASSERT_GT(fLineHeight, 0);
  struct Case {
    const char* text;
    long widthInAdvances;
    std::vector<long> starts;
  } cases[] = {
      {"aaa bbb ccc", 5, {0, 4, 8}},  // a break inside a word moves the word
      {"aaa bbb ccc", 7, {0, 8}},     // "aaa bbb" fits exactly: the blank after it is consumed
      {"abcdefghij", 4, {0, 4, 8}},   // a word longer than the line is split where it stops fitting
      {"ab  \rcd", 10, {0, 5}},       // two blanks and a return end the line
      {"ab   cd", 2, {0, 4, 5}},      // a third blank starts the next line
      {"\rab", 10, {0, 1}},           // a leading return is an empty line
      {"ab\r\rcd", 10, {0, 3, 4}},    // an empty line between two returns
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LineStarts(c.text, c.widthInAdvances * fAdvance), c.starts);
  }
}

// With the locale's break table a line ends before the word that does not fit, punctuation
// included; without one the word is split where it stops fitting.
TEST_F(SimpleParagraphsTest, TheBreakTableChoosesWhereALineEnds) {
  BreakTableBuilder builder;
  RefVar table(FontBinary(builder.Bytes()));
  RefVar noTable;
  RefVar string(MakeString("ab.cdefgh"));
  TRichString view(string);
  TStyleFromSpec style(Spec());
  TextOptions options{0, 0, static_cast<Fixed>((5 * fAdvance) << 16), 0, 1, 0, nullptr};
  const FPoint origin{0, 0};
  long width = -1;
  EXPECT_EQ(DrawSimpleLine(&view, 0, &origin, style.Get(), &options, table, &width, false), 3);
  EXPECT_EQ(width, 3 * fAdvance);
  EXPECT_EQ(DrawSimpleLine(&view, 0, &origin, style.Get(), &options, noTable, &width, false), 5);
  EXPECT_EQ(width, 5 * fAdvance);
}

TEST_F(SimpleParagraphsTest, OpenBoxesGrowToTheirLines) {
  Rect box = Bounds("aaa bbb ccc", 5 * fAdvance);
  EXPECT_EQ(box.bottom - box.top, 3 * fLineHeight);
  EXPECT_EQ(box.right - box.left, 5 * fAdvance);
  box = Bounds("aaa bbb ccc", 0);  // no width: one line, as wide as the text
  EXPECT_EQ(box.bottom - box.top, fLineHeight);
  EXPECT_EQ(box.right - box.left, 11 * fAdvance);
  box = Bounds("", 0);
  EXPECT_EQ(box.bottom, box.top);
  EXPECT_EQ(box.right, box.left);
  box = Bounds("\rab", 0);
  EXPECT_EQ(box.bottom - box.top, 2 * fLineHeight);
  EXPECT_EQ(box.right - box.left, 2 * fAdvance);
}

TEST_F(SimpleParagraphsTest, AnOpenBoxStopsAfterTheLineThatCrossesTenThousand) {
  std::string returns(2000, '\r');
  const Rect box = Bounds(returns.c_str(), 0);
  EXPECT_EQ(box.bottom - box.top, (kOpenBoxHeightLimit / fLineHeight + 1) * fLineHeight);
}

TEST_F(SimpleParagraphsTest, AParagraphEndsAtACharacterZero) {
  RefVar string(MakeString("ab"));
  TRichString view(string);
  view.SetChar(1, 0);
  RefVar more(MakeString("abc def"));
  TRichString longer(more);
  longer.SetChar(3, 0);
  for (TRichString* text : {&view, &longer}) {
    Rect box{0, 0, 0, 0};
    DrawSimpleParagraph(text, Spec(), &box, 0, false, 1);
    EXPECT_EQ(box.bottom - box.top, fLineHeight);
  }
}

TEST_F(SimpleParagraphsTest, TextBoxPlacesTheTextVertically) {
  // A box 2 x line height + 3 tall with one line: slack line height + 3, odd or even.
  RefVar string(MakeString("ab"));
  TRichString view(string);
  auto topRow = [&](long vertical, long extra) {
    TestPixelMap map(64, 96, 1);
    UseMap(map);
    const Rect box{4, 2, static_cast<int16_t>(4 + 2 * fLineHeight + extra), 60};
    TextBox(&view, Spec(), &box, 0, vertical, 1);
    for (long v = 0; v < 96; ++v)
      for (long h = 0; h < 64; ++h)
        if (map.Get(h, v) != 0) return v;
    return -1L;
  };
  for (long extra : {3L, 4L}) {
    const long top = topRow(0, extra);
    ASSERT_GE(top, 4);
    const long slack = fLineHeight + extra;
    EXPECT_EQ(topRow(kTextBoxCentred, extra), top + slack / 2);
    EXPECT_EQ(topRow(kTextBoxBottom, extra), top + slack);
    EXPECT_EQ(topRow(1, extra), top);
  }
}

TEST_F(SimpleParagraphsTest, MeasuredNumberKeepsTheIntegerPart) {
  RefVar number(MakeString("12.345"));
  RefVar nil;
  auto measured = [&](long width) {
    RefVar maxWidth(MAKEINT(width));
    return FMeasuredNumberStr(nil, number, maxWidth, Spec());
  };
  EXPECT_EQ(measured(6 * fAdvance + 1), number.Get());  // fits: the string itself
  EXPECT_TRUE(ISNIL(measured(3 * fAdvance + 1)));       // only "12." fits
  RefVar four(measured(4 * fAdvance + 1));
  ASSERT_TRUE(IsString(four));
  TRichString view(four);
  EXPECT_EQ(view.TextCount(), 4);
  EXPECT_EQ(view.GetChar(3), '3');
  TRichString original(number);
  EXPECT_EQ(original.TextCount(), 6);  // the argument is not changed
  RefVar integer(MakeString("12345"));
  RefVar narrow(MAKEINT(2 * fAdvance + 1));
  EXPECT_TRUE(ISNIL(FMeasuredNumberStr(nil, integer, narrow, Spec())));
}

TEST_F(SimpleParagraphsTest, NativesMeasureAndBound) {
  RefVar nil;
  RefVar empty(MakeString(""));
  EXPECT_EQ(FStrFontWidth(nil, empty, Spec()), MAKEINT(0));
  RefVar word(MakeString("word"));
  EXPECT_EQ(FStrFontWidth(nil, word, Spec()), MAKEINT(4 * fAdvance));
  EXPECT_EQ(FFontHeight(nil, Spec()), MAKEINT(fLineHeight));
  EXPECT_EQ(FFontAscent(nil, Spec()), MAKEINT(fInfo.ascent));
  // The receiver's viewFont, inherited through _parent.
  RefVar parent(AllocateFrame());
  SetSlot(parent, "viewFont", Spec());
  RefVar view(AllocateFrame());
  SetSlot(view, "_parent", parent);
  EXPECT_EQ(FStrWidth(view, word), MAKEINT(4 * fAdvance));
  // TextBounds: a style frame's font slot, right and bottom set.
  RefVar style(AllocateFrame());
  SetSlot(style, "font", Spec());
  RefVar bounds(AllocateFrame());
  for (const char* slot : {"left", "top", "right", "bottom"}) {
    RefVar zero(MAKEINT(5));
    SetSlot(bounds, slot, zero);
  }
  RefVar text(MakeString("two words"));
  RefVar result(FTextBounds(nil, text, style, bounds));
  EXPECT_EQ(result.Get(), bounds.Get());
  RefVar rightTag(Intern("right"));
  RefVar bottomTag(Intern("bottom"));
  EXPECT_EQ(GetFrameSlotRef(bounds.Get(), rightTag.Get()), MAKEINT(5 + 9 * fAdvance));
  EXPECT_EQ(GetFrameSlotRef(bounds.Get(), bottomTag.Get()), MAKEINT(5 + fLineHeight));
}

// FTextBox takes the box relative to the receiver's viewBounds, found along its _proto chain.
TEST_F(SimpleParagraphsTest, TextBoxIsRelativeToTheReceiversBounds) {
  RefVar string(MakeString("ab"));
  RefVar style(AllocateFrame());
  SetSlot(style, "font", Spec());
  auto firstColumn = [&](const RefVar& receiver) {
    TestPixelMap map(96, 40, 1);
    UseMap(map);
    RefVar box(ToObject(Rect{0, 0, 30, 40}));
    FTextBox(receiver, string, style, box);
    for (long h = 0; h < 96; ++h)
      for (long v = 0; v < 40; ++v)
        if (map.Get(h, v) != 0) return h;
    return -1L;
  };
  RefVar nil;
  const long plain = firstColumn(nil);
  ASSERT_GE(plain, 0);
  RefVar proto(AllocateFrame());
  RefVar bounds(ToObject(Rect{0, 20, 30, 60}));
  SetSlot(proto, "viewBounds", bounds);
  RefVar view(AllocateFrame());
  SetSlot(view, "_proto", proto);
  EXPECT_EQ(firstColumn(view), plain + 20);
}

TEST_F(SimpleParagraphsTest, TextBoxJustifiesRightUnlessLeftOrCentre) {
  RefVar nil;
  RefVar string(MakeString("ab"));
  auto rightmost = [&](const char* justification) {
    TestPixelMap map(96, 40, 1);
    UseMap(map);
    RefVar style(AllocateFrame());
    SetSlot(style, "font", Spec());
    RefVar justify(justification ? Intern(justification) : NILREF);
    SetSlot(style, "justification", justify);
    RefVar box(ToObject(Rect{0, 0, 30, 80}));
    FTextBox(nil, string, style, box);
    long last = -1;
    for (long v = 0; v < 40; ++v)
      for (long h = 0; h < 96; ++h)
        if (map.Get(h, v) != 0) last = std::max(last, h);
    return last;
  };
  const long right = rightmost("right");
  EXPECT_GT(right, 80 - fAdvance);
  EXPECT_LT(right, 80);
  EXPECT_EQ(rightmost(nullptr), right);
  EXPECT_LT(rightmost("left"), 2 * fAdvance);
  EXPECT_LT(rightmost("center"), right);
}

}  // namespace
