// The ink-word font: glyph metrics at the ink word's own size and at others, the space glyph, raised
// and lowered faces, the glyph bitmap kept one at a time, the parameter hooks, and paragraphs holding
// ink words laid out and drawn through the installed hooks, against the expected images.
#include <gtest/gtest.h>

#include "base/Exceptions.h"
#include "graphics/GrafPorts.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontEngine.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextObjects.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectExceptions.h"
#include "tests/text/ink/InkTestSupport.h"
#include "views/paragraph/Shapes.h"

namespace ink_word_font_test {

using ink_test_support::InkTest;
using ink_test_support::MakeStrokes;
using paragraph_test_fixture::Chars;
using paragraph_test_fixture::CompareScreen;

class InkWordFont : public InkTest {
 protected:
  // An ink word written as a small "w" and "l", its x-height forced to 8 (font size 14) at scale 1.0.
  static Ref Word(Fixed scale = 0x10000) {
    TStroke** strokes =
        MakeStrokes({{{4, 12}, {7, 24}, {10, 14}, {13, 24}, {16, 12}}, {{21, 2}, {21, 24}, {24, 24}}});
    RefVar word(TStrokesToInkWord(strokes, nullptr));
    DisposeTStrokes(strokes);
    InkWordInfo info;
    GetInkWordInfo(word, &info);
    PackedInkWordInfo packed;
    PackInkWordInfo(&packed, static_cast<long>(info.origWidth), static_cast<long>(info.origAscent),
                    static_cast<long>(info.origDescent), 8, scale, 0, 1);
    SetPackedInkWordInfo(word, &packed);
    return word.Get();
  }
};

TEST_F(InkWordFont, GlyphMetricsAtItsOwnSizeAndTwiceIt) {
  RefVar word(Word());
  InkWordInfo info;
  GetInkWordInfo(word, &info);
  ASSERT_EQ(info.origFontSize, 14u);
  TInkWordGlyph own(word, 14, 0);
  EXPECT_EQ(own.Scale(), 0x10000);
  EXPECT_EQ(own.Ascent(), static_cast<long>(info.curAscent));
  EXPECT_EQ(own.Descent(), static_cast<long>(info.curDescent));
  EXPECT_EQ(own.Pen(), 4);                                          // the standard pen of size 14
  EXPECT_EQ(own.Advance(), static_cast<long>(info.origWidth) + 3);  // a gap of 1.4 on each side
  TInkWordGlyph twice(word, 28, 0);
  EXPECT_EQ(twice.Scale(), 0x20000);
  EXPECT_EQ(twice.Pen(), 3);
  EXPECT_EQ(twice.Ascent(), static_cast<long>(2 * info.origAscent));
  EXPECT_EQ(twice.Descent(), static_cast<long>(2 * info.origDescent));
  EXPECT_EQ(twice.Advance(), static_cast<long>(2 * info.origWidth) + 6);
  TInkWordGlyph ownPen(word, 28, kInkGlyphOwnPenFace);
  EXPECT_EQ(ownPen.Pen(), 2);  // round(1 x 28 / 14)
  TInkWordGlyph asStored(word, -1, -1);
  EXPECT_EQ(asStored.Size(), 14);
  EXPECT_EQ(asStored.Face(), 0);
}

TEST_F(InkWordFont, OpensAsAFontOfOneGlyphAndASpace) {
  RefVar word(Word());
  StyleRecord style;
  style.family = word.Get();
  style.size = 14 << 16;
  FontEngineInfo font{};
  ASSERT_NE(OpenFont(nullptr, &style, kFixedOne, kFixedOne, &font), kFontOpenFailed);
  const long line = font.ascent + font.descent;
  EXPECT_EQ(font.map(32, &font), 0xFFFF);
  EXPECT_EQ(font.map('a', &font), 0);
  font.getGlyphInfo(32, 0xFFFF, &font);
  EXPECT_EQ(font.advance, FixedMultiply(static_cast<Fixed>(line << 16), 13107));
  font.getGlyph(32, 0xFFFF, &font);
  EXPECT_EQ(font.bits, nullptr);
  // Two bitmaps in a row: the first is freed when the second is made (the sanitizers see a leak
  // otherwise), and the glyph is drawn into it.
  font.getGlyph('a', 0, &font);
  ASSERT_NE(font.bits, nullptr);
  font.getGlyph('a', 0, &font);
  ASSERT_NE(font.bits, nullptr);
  long inked = 0;
  for (long r = 0; r < font.height; ++r)
    for (long c = 0; c < font.width; ++c)
      inked += (font.bits[r * font.rowBytes + (c >> 3)] >> (7 - (c & 7))) & 1;
  EXPECT_GT(inked, 20);
  EXPECT_EQ(font.top, font.ascent);
  CloseFont(&font);
}

// A huge glyph (scale near 256 at a large size) gets no bitmap: out of memory, nothing allocated.
TEST_F(InkWordFont, AGlyphTooLargeForAnyBitmapIsOutOfMemory) {
  RefVar word(Word(0xFF0000));
  StyleRecord style;
  style.family = word.Get();
  style.size = 6000 << 16;
  FontEngineInfo font{};
  ASSERT_NE(OpenFont(nullptr, &style, kFixedOne, kFixedOne, &font), kFontOpenFailed);
  TExceptionHandler handler;
  Exception* thrown = handler.Run([&] { font.getGlyph('a', 0, &font); });
  CloseFont(&font);
  ASSERT_NE(thrown, nullptr);
  EXPECT_EQ(GetExceptionErr(thrown), -10007);
}

// The widest, tallest trailer at the largest scale (a stored ink word may hold any trailer): the
// glyph's advance is the saturated ink width plus both gaps, without overflowing, and the glyph, far
// larger than the coordinate range, is drawn held at its edges.
TEST_F(InkWordFont, TheLargestTrailerMeasuresWithoutOverflow) {
  RefVar word(Word());
  PackedInkWordInfo packed;
  PackInkWordInfo(&packed, 1023, 1023, 1023, 1023, 0xFFFFFF, 0, 4);
  SetPackedInkWordInfo(word, &packed);
  TInkWordGlyph glyph(word, -1, -1);
  const int64_t gap = FixedMultiply(FixedDivide(GetInkWordFontSize(1023) << 16, 10 << 16), 0xFFFF00);
  EXPECT_EQ(glyph.Advance(), (int64_t{0x7FFFFFFF} + 2 * gap + 0x8000) >> 16);
  EXPECT_GT(glyph.Advance(), 0x7FFF);
  SetPort(&fPort);
  glyph.DrawAt(0, 0);
}

TEST_F(InkWordFont, LoweredFaceShrinksAndShifts) {
  RefVar word(Word());
  StyleRecord style;
  style.family = word.Get();
  style.size = 35 << 16;
  style.face = kFaceLowered;
  FontEngineInfo font{};
  ASSERT_NE(OpenFont(nullptr, &style, kFixedOne, kFixedOne, &font), kFontOpenFailed);
  TInkWordGlyph atSize(word, 28, 0);  // 35 x 0.8
  const long shift = -(3 * atSize.Ascent() / 8);
  EXPECT_EQ(font.baselineShift, shift);
  EXPECT_EQ(font.ascent, atSize.Ascent() + shift);
  EXPECT_EQ(font.descent, atSize.Descent() - shift);
  CloseFont(&font);
}

TEST_F(InkWordFont, ParameterHooksAnswerOnlyForInkWords) {
  RefVar word(Word(0x18000));
  long size = 0, face = 0;
  ASSERT_NE(gInkFontParms, nullptr);
  EXPECT_TRUE(gInkFontParms(word, &size, &face));
  EXPECT_EQ(size, 21);
  EXPECT_FALSE(gInkFontParms(RefVar(MAKEINT(5)), &size, &face));
  Ref result = NILREF;
  EXPECT_TRUE(gInkSetFontParms(word, RefVar(Evaluate("{size: 28}")), &result));
  EXPECT_EQ(result, word.Get());
  EXPECT_TRUE(gInkFontParms(word, &size, &face));
  EXPECT_EQ(size, 28);
  EXPECT_FALSE(gInkSetFontParms(RefVar(Evaluate("{family: 'vesk}")), RefVar(Evaluate("{size: 2}")), &result));
}

// Ink words at three sizes in a paragraph, measured through the installed metrics and drawn through
// the ink-word font.
TEST_F(InkWordFont, ParagraphsDrawTheirInkWords) {
  struct Case {
    const char* name;
    Fixed scale;
  } cases[] = {{"ink-words-14", 0x10000}, {"ink-words-21", 0x18000}, {"ink-words-10", 0xB6DB}};
  for (const Case& c : cases) {
    auto* view = static_cast<TParagraphView*>(Open(ParagraphSource("", 4, 4, 100, 50, "").c_str()));
    RefVar items(MakeArray(3));
    SetArraySlotRef(items.Get(), 0, RefVar(Word(c.scale)).Get());
    SetArraySlotRef(items.Get(), 1, RefVar(Evaluate("\"ab\"")).Get());
    SetArraySlotRef(items.Get(), 2, RefVar(Word(c.scale)).Get());
    RefVar spec(Evaluate("{insertOffset: 0}"));
    SetFrameSlot(spec, RefVar(Intern("insertItems")), items);
    view->HandleInsertItems(spec);
    ASSERT_EQ(Chars(view->Text()), "@ ab @") << c.name;
    view->CreateAllCaches();
    // The ink stands on the baseline at its scaled size.
    Rect r{};
    ASSERT_TRUE(IsInkWord(view->GetInkRefAndBounds(0, &r)));
    InkWordInfo info;
    GetInkWordInfo(RefVar(view->GetStyleAtOffset(0, nullptr, nullptr)), &info);
    EXPECT_EQ(r.bottom - r.top, static_cast<long>(info.curHeight)) << c.name;
    Rect area = R(0, 0, 104, 54);
    SetPort(&fPort);
    EraseRect(&area);
    for (long i = 0; i < CacheLength(view->textObjectCache); ++i)
      DrawTextObj(TextObjectAt(view->textObjectCache, i));
    CompareScreen(c.name);
    view->RemoveView();
  }
}

// An ink shape drawn from the rectangle it was written in onto its bounds.
TEST_F(InkWordFont, InkShapesAreDrawnAndFound) {
  TStroke** strokes = MakeStrokes({{{4, 4}, {40, 30}, {70, 4}}, {{10, 40}, {60, 40}}});
  Rect bounds;
  RefVar ink(TStrokesToInk(strokes, &bounds));
  DisposeTStrokes(strokes);
  RefVar shape(Evaluate("{class: 'ink}"));
  SetFrameSlot(shape, RefVar(Intern("data")), ink);
  SetFrameSlot(shape, RefVar(Intern("bounds")), RefVar(ToObject(R(10, 5, 90, 49))));
  SetFrameSlot(shape, RefVar(Intern("originalBounds")), RefVar(ToObject(R(0, 0, 80, 44))));
  Rect area = R(0, 0, 104, 54);
  SetPort(&fPort);
  EraseRect(&area);
  DrawShape(shape, RefVar(NILREF), Point{0, 0});
  CompareScreen("ink-shape");
}

}  // namespace ink_word_font_test
