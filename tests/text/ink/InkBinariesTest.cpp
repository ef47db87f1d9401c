// Ink binaries and ink words: the trailer packed and expanded field by field (random fields and the edge
// cases), the derived metrics, the class tests, the trailer edits and their guards, measuring, shrinking
// and compressing stroke lists, and the failures of compression.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "base/Exceptions.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectExceptions.h"
#include "recognition/framework/WRecDomain.h"
#include "tests/text/ink/InkTestSupport.h"
#include "text/ink/InkErrors.h"
#include "text/ink/InkExpansion.h"

namespace ink_binaries_test {

using ink_test_support::InkTest;
using ink_test_support::MakeStrokes;
using ink_test_support::PointsOf;

// Inputs are drawn wider than the trailer's fields on purpose: sizes run to 2047 against ten bits,
// and pens from 0 to 7 against two. The test fixes which bits survive PackInkWordInfo followed by
// ExpandPackedInkWordInfo, and a value too large is cut by its mask, not clamped. The seed is
// constant, so a failing round number can be reproduced.
TEST(InkWordTrailer, RandomFieldsComeBackWithinTheirWidths) {
  std::mt19937 random(169);
  for (int round = 0; round < 20000; ++round) {
    const long width = static_cast<long>(random() % 2048);
    const long ascent = static_cast<long>(random() % 2048);
    const long descent = static_cast<long>(random() % 2048);
    const long xHeight = static_cast<long>(random() % 2048);
    const Fixed scale = static_cast<Fixed>(random() & 0x7FFFFFFF);
    const long face = static_cast<long>(random() & 0x1FF);
    const long pen = static_cast<long>(random() % 8);
    PackedInkWordInfo packed;
    PackInkWordInfo(&packed, width, ascent, descent, xHeight, scale, face, pen);
    InkWordInfo info;
    ExpandPackedInkWordInfo(&packed, &info);
    // Ten bits are kept, so 1024 comes back as 0 and 1500 as 476.
    ASSERT_EQ(info.origWidth, static_cast<unsigned long>(width & 0x3FF));
    ASSERT_EQ(info.origAscent, static_cast<unsigned long>(ascent & 0x3FF));
    ASSERT_EQ(info.origDescent, static_cast<unsigned long>(descent & 0x3FF));
    ASSERT_EQ(info.origXHeight, static_cast<unsigned long>(xHeight & 0x3FF));
    // Only bits 23 to 8 of the 16.16 scale are stored: 0x12345678 comes back as 0x345600, losing
    // both the high byte and the finest fraction bits.
    ASSERT_EQ(info.scale, static_cast<unsigned long>(scale) & 0xFFFF00);
    // Face bits 4, 5 and 6 have no place in the trailer, so 0x1FF comes back as 0x18F.
    ASSERT_EQ(info.fontFace, static_cast<unsigned long>(face & 0x18F));
    // The pen is stored as pen - 1 in two bits, so sizes wrap round the range 1 to 4: pen 0 comes
    // back as 4 and pen 5 as 1.
    ASSERT_EQ(info.origPenSize, static_cast<unsigned long>(((pen - 1) & 3) + 1));
    // The derived fields follow from the stored ones.
    ASSERT_EQ(info.origFontSize,
              static_cast<unsigned long>(GetInkWordFontSize(static_cast<long>(info.origXHeight))));
    // The standard pen follows the current font size, after scaling, and not the original one.
    ASSERT_EQ(info.stdPenWidth,
              static_cast<unsigned long>(GetStdInkWordPenWidth(static_cast<long>(info.curFontSize))));
    // Packing the expanded fields again gives the same bytes.
    PackedInkWordInfo again;
    // What was lost in the first packing must not change again: ink whose trailer is read and
    // rewritten keeps its bytes exactly.
    PackInkWordInfo(&again, static_cast<long>(info.origWidth), static_cast<long>(info.origAscent),
                    static_cast<long>(info.origDescent), static_cast<long>(info.origXHeight),
                    static_cast<Fixed>(info.scale), static_cast<long>(info.fontFace),
                    static_cast<long>(info.origPenSize));
    ASSERT_EQ(std::memcmp(packed.bytes, again.bytes, sizeof packed.bytes), 0) << round;
  }
}

TEST(InkWordTrailer, LaysItsFieldsOutBitByBit) {
  PackedInkWordInfo packed;
  // Pen 1 is stored as 0, so the width is the only field with bits set. It fills the top ten bits
  // of word 0, 0x3FF << 22 = 0xFFC00000, and the words lie high byte first.
  PackInkWordInfo(&packed, 0x3FF, 0, 0, 0, 0, 0, 1);
  const uint8_t widthOnly[8] = {0xFF, 0xC0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(packed.bytes, widthOnly, 8), 0);
  PackInkWordInfo(&packed, 0, 1, 1, 1, 0x00010000, 0x105, 4);
  // word 0: ascent 1 at bit 12, descent 1 at bit 2, pen 4 - 1 = 3; word 1: x-height 1 at bit 22,
  // scale bits 23-8 (0x100) at bit 6, raw face 0x25.
  const uint8_t fields[8] = {0x00, 0x00, 0x10, 0x07, 0x00, 0x40, 0x40, 0x25};
  EXPECT_EQ(std::memcmp(packed.bytes, fields, 8), 0);
}

// Each row changes one input against a plain word and lists what comes back. Font sizes start from
// the x-height (8 gives 14, 4 gives 7) and are then scaled: at 1.5, 14 becomes 21, and the
// standard pen is 40 / 21 + 2 = 3 in whole numbers.
TEST(InkWordTrailer, EdgeCases) {
  struct Case {
    const char* what;
    long xHeight;
    Fixed scale;
    long face;
    long pen;
    unsigned long scaleBack;
    unsigned long faceBack;
    unsigned long penBack;
    unsigned long fontSize;
    unsigned long curFontSize;
    unsigned long stdPen;
  } cases[] = {
      {"scale 1.5 exactly", 8, 0x18000, 0, 1, 0x18000, 0, 1, 14, 21, 3},
      {"fraction bits below 1/256 are lost", 8, 0x100FF, 0, 1, 0x10000, 0, 1, 14, 14, 4},
      {"pen 4 packs as 3", 8, 0x10000, 0, 4, 0x10000, 0, 4, 14, 14, 4},
      {"pen 5 packs as 0", 8, 0x10000, 0, 5, 0x10000, 0, 1, 14, 14, 4},
      {"face bits 0, 2 and 8", 8, 0x10000, 0x105, 1, 0x10000, 0x105, 1, 14, 14, 4},
      {"face bit 4 is not kept", 8, 0x10000, 0x10, 1, 0x10000, 0, 1, 14, 14, 4},
      {"small size takes pen 1", 4, 0x10000, 0, 1, 0x10000, 0, 1, 7, 7, 1},
  };
  for (const Case& c : cases) {
    PackedInkWordInfo packed;
    PackInkWordInfo(&packed, 40, 20, 6, c.xHeight, c.scale, c.face, c.pen);
    InkWordInfo info;
    ExpandPackedInkWordInfo(&packed, &info);
    EXPECT_EQ(info.scale, c.scaleBack) << c.what;
    EXPECT_EQ(info.fontFace, c.faceBack) << c.what;
    EXPECT_EQ(info.origPenSize, c.penBack) << c.what;
    EXPECT_EQ(info.origFontSize, c.fontSize) << c.what;
    EXPECT_EQ(info.curFontSize, c.curFontSize) << c.what;
    EXPECT_EQ(info.stdPenWidth, c.stdPen) << c.what;
  }
  // The raw face folds bit 8 down to bit 5 to fit the trailer: 0x105 is 0x100 + 5 and becomes 0x20
  // + 5. GetGfxFace undoes it.
  EXPECT_EQ(GetRawFace(0x105), 0x25);
  EXPECT_EQ(GetGfxFace(0x25), 0x105);
}

// At scale 2 the pen is added once to the width, the ascent and the height, but not to the
// x-height or the descent: width 100 x 2 + 3 = 203, ascent 30 x 2 + 3 = 63, descent 10 x 2 = 20.
// The height therefore stays the sum of ascent and descent, 63 + 20 = 83.
TEST(InkWordTrailer, CurrentSizesAddTheStandardPen) {
  PackedInkWordInfo packed;
  PackInkWordInfo(&packed, 100, 30, 10, 8, 0x20000, 0, 1);
  InkWordInfo info;
  ExpandPackedInkWordInfo(&packed, &info);
  EXPECT_EQ(info.curFontSize, 28u);
  EXPECT_EQ(info.stdPenWidth, 3u);  // 40 / 28 + 2
  EXPECT_EQ(info.curWidth, 203u);
  EXPECT_EQ(info.curHeight, 83u);
  EXPECT_EQ(info.curAscent, 63u);
  EXPECT_EQ(info.curXHeight, 16u);
  EXPECT_EQ(info.curDescent, 20u);
}

TEST(InkWordTrailer, FontSizeAndStandardPen) {
  // The pairs fit x-height times 1.75 with halves rounded up: 10 gives 17.5 and so 18, 585 gives
  // 1023.75 and so 1024.
  const long sizes[][2] = {{0, 0}, {1, 2}, {2, 4}, {8, 14}, {10, 18}, {585, 1024}};
  for (const auto& s : sizes)
    EXPECT_EQ(GetInkWordFontSize(s[0]), s[1]) << s[0];
  // Sizes up to 10 take pen 1. From 11 on the pen is 40 / size + 2 in integer division, so it
  // jumps to 5 at 11 and then falls, reaching 2 once the size passes 40.
  const long pens[][2] = {{0, 1}, {10, 1}, {11, 5}, {14, 4}, {20, 4}, {21, 3}, {41, 2}};
  for (const auto& p : pens)
    EXPECT_EQ(GetStdInkWordPenWidth(p[0]), p[1]) << p[0];
}

class InkBinaries : public InkTest {
 protected:
  static Ref Binary(const char* cls, long length) { return AllocateBinary(RefVar(Intern(cls)), length); }
  // An ink word of codec-less data with the given trailer fields.
  static Ref InkWordWith(long width, long ascent, long descent, long xHeight, Fixed scale, long face,
                         long pen) {
    // Twelve bytes are the eight of the trailer and four of codec data, the smallest word here
    // that has both.
    RefVar word(Binary("inkWord", 12));
    PackedInkWordInfo packed;
    PackInkWordInfo(&packed, width, ascent, descent, xHeight, scale, face, pen);
    SetPackedInkWordInfo(word, &packed);
    // The result is a plain Ref, no longer held by the local RefVar, so callers wrap it in a
    // RefVar of their own at once.
    return word.Get();
  }
  static InkWordInfo InfoOf(const RefVar& word) {
    InkWordInfo info;
    // This has to be EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which
    // does not compile in a function that returns one.
    EXPECT_TRUE(GetInkWordInfo(word, &info));
    return info;
  }
};

TEST_F(InkBinaries, ClassesDecideThePredicates) {
  struct Case {
    Ref value;
    bool ink, raw, oldRaw, word;
  };
  // These RefVars keep the objects alive and must outlast the table below, which holds plain Refs.
  // The string spells "ink" to show that the class decides and not the contents.
  RefVar old(Binary("ink", 4)), ink2(Binary("ink2", 4)), word(Binary("inkWord", 12)), text(MakeString("ink"));
  const Case cases[] = {{old.Get(), true, true, true, false},     {ink2.Get(), true, true, false, false},
                        {word.Get(), true, false, false, true},   {text.Get(), false, false, false, false},
                        {MAKEINT(3), false, false, false, false}, {NILREF, false, false, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsInk(c.value), c.ink);
    EXPECT_EQ(IsRawInk(c.value), c.raw);
    EXPECT_EQ(IsOldRawInk(c.value), c.oldRaw);
    EXPECT_EQ(IsWholeInkWord(c.value), c.word);
  }
  // Starting at -1 shows that InkData writes the length itself. An ink word reports 12 - 8 = 4
  // bytes, without its trailer, while raw ink reports its whole length. A value that is no binary
  // gives null and length 0.
  long length = -1;
  EXPECT_NE(InkData(word, &length), nullptr);
  EXPECT_EQ(length, 4);
  EXPECT_NE(InkData(ink2, &length), nullptr);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(InkData(RefVar(MAKEINT(3)), &length), nullptr);
  EXPECT_EQ(length, 0);
}

// An `inkWord` binary shorter than its trailer is no ink word for any operation: no trailer is read or
// written and there is no codec data (it used to give a negative length).
TEST_F(InkBinaries, ShortInkWordHasNoTrailerAndNoData) {
  // The trailer takes eight bytes, so 7 is the longest binary that is still too short.
  for (long n : {0L, 1L, 7L}) {
    RefVar word(Binary("inkWord", n));
    // The fill pattern makes any stray write by the edits below visible.
    if (n > 0) std::memset(BinaryData(word.Get()), 0x5A, static_cast<size_t>(n));
    EXPECT_FALSE(IsWholeInkWord(word.Get()));
    InkWordInfo info;
    // A stale value is planted to prove that a failed read clears the structure and does not leave
    // the caller's old fields in it.
    info.origWidth = 99;
    EXPECT_FALSE(GetInkWordInfo(word, &info));
    EXPECT_EQ(info.origWidth, 0u);
    long length = -1;
    EXPECT_EQ(InkData(word, &length), nullptr);
    EXPECT_EQ(length, 0);
    // All four edits must return quietly without touching the object. Writing a trailer at length
    // - 8 would land before the start of the data.
    SetInkWordScale(word, 0x20000);
    SetInkWordPenSize(word, 3);
    AdjustInkWordXHeight(word, true);
    SetInkWordFontParms(word, RefVar(Evaluate("{scale: 50}")));
    for (long i = 0; i < n; ++i)
      EXPECT_EQ(static_cast<uint8_t>(BinaryData(word.Get())[i]), 0x5A);
    // Expanding such a word still yields a list, one holding just the null terminator, so callers
    // can walk and dispose of it as usual.
    TStroke** strokes = InkExpand(word, 0, 0, 0);
    ASSERT_NE(strokes, nullptr);
    EXPECT_EQ(strokes[0], nullptr);
    DisposeTStrokes(strokes);
  }
}

// The edits are applied one after another to the same word, so each must carry over what the
// earlier ones stored as well as the original metrics.
TEST_F(InkBinaries, TrailerEditsChangeOnlyTheirFields) {
  RefVar word(InkWordWith(100, 30, 10, 8, 0x10000, 1, 2));
  SetInkWordScale(word, 0x18000);
  EXPECT_EQ(InfoOf(word).scale, 0x18000u);
  SetInkWordPenSize(word, 4);
  EXPECT_EQ(InfoOf(word).origPenSize, 4u);
  // The new face replaces the old one and is not merged with it: bit 0, set at creation, is gone.
  SetInkWordFontFace(word, 0x102);
  EXPECT_EQ(InfoOf(word).fontFace, 0x102u);
  // A font size is stored as a scale against the word's own size. X-height 8 gives 14, so 28
  // becomes 28 / 14 = 2.0 and replaces the 1.5 set above.
  SetInkWordFontSize(word, 28);
  InkWordInfo info = InfoOf(word);
  EXPECT_EQ(info.scale, 0x20000u);
  EXPECT_EQ(info.origWidth, 100u);
  EXPECT_EQ(info.origAscent, 30u);
  EXPECT_EQ(info.origDescent, 10u);
  EXPECT_EQ(info.origXHeight, 8u);
  EXPECT_EQ(info.origPenSize, 4u);
}

TEST_F(InkBinaries, FontParmsFrameRules) {
  RefVar word(InkWordWith(100, 30, 10, 8, 0x10000, 0x103, 2));
  // The scale slot is a percentage, so 150 becomes 0x18000. Of face 0x1FF, bits 4 to 6 are lost as
  // well because the trailer has no room for them, which leaves 0xF.
  SetInkWordFontParms(word, RefVar(Evaluate("{scale: 150, size: 99, face: 0x1FF, pensize: 3}")));
  InkWordInfo info = InfoOf(word);
  EXPECT_EQ(info.scale, 0x18000u);  // scale wins over size
  EXPECT_EQ(info.fontFace, 0xFu);   // face bits 7 and 8 cleared
  EXPECT_EQ(info.origPenSize, 3u);
  SetInkWordFontParms(word, RefVar(Evaluate("{size: 7}")));
  EXPECT_EQ(InfoOf(word).scale, 0x8000u);  // 7 / 14
  // A slot that is nil counts as absent, so the scale from the previous call stays.
  SetInkWordFontParms(word, RefVar(Evaluate("{scale: nil, size: nil}")));
  EXPECT_EQ(InfoOf(word).scale, 0x8000u);
  Exception* thrown = nullptr;
  TExceptionHandler handler;
  // A string as size is an error and throws; it is not skipped the way nil is.
  thrown = handler.Run([&] { SetInkWordFontParms(word, RefVar(Evaluate("{size: \"big\"}"))); });
  ASSERT_NE(thrown, nullptr);
  EXPECT_EQ(GetExceptionErr(thrown), -48406);
}

// A trailer without an x-height has font size 0: a size asks for no division by it, and the old scale
// stays.
TEST_F(InkBinaries, SizeOfFlatInkKeepsTheScale) {
  RefVar word(InkWordWith(100, 30, 10, 0, 0x14000, 0, 1));
  SetInkWordFontParms(word, RefVar(Evaluate("{size: 12}")));
  EXPECT_EQ(InfoOf(word).scale, 0x14000u);
  // The direct setter divides by the same font size as the frame route, so it needs the same
  // guard.
  SetInkWordFontSize(word, 12);
  EXPECT_EQ(InfoOf(word).scale, 0x14000u);
}

// The flag selects the rule. When true, a large x-height share together with a small descent
// brings the x-height down to 0.55 of the ascent. When false, ink much taller than it is wide gets
// 0.4 of the ascent. Where the rule does not apply, the x-height must stay as it was.
TEST_F(InkBinaries, XHeightIsReestimatedByItsRatios) {
  struct Case {
    long width, ascent, descent, xHeight;
    bool numbers;
    unsigned long expected;
  } cases[] = {
      {100, 40, 5, 30, true, 22},   // X / A 0.75, D / (A + D) 0.11: round(40 x 0.55)
      {100, 40, 20, 30, true, 30},  // too much descent
      {100, 40, 5, 20, true, 20},   // x-height too small a share
      {10, 40, 5, 30, false, 16},   // (A + D) / W 4.5: round(40 x 0.4)
      {20, 40, 5, 30, false, 30},   // 2.25 is not tall enough
      {0, 40, 5, 30, false, 30},    // no width
      {10, 40, 5, 16, false, 16},   // already so
  };
  for (const Case& c : cases) {
    // The face is set to a value other than zero so that the checks below would notice an edit
    // that rewrites the trailer without it.
    RefVar word(InkWordWith(c.width, c.ascent, c.descent, c.xHeight, 0x10000, 3, 2));
    AdjustInkWordXHeight(word, c.numbers);
    InkWordInfo info = InfoOf(word);
    EXPECT_EQ(info.origXHeight, c.expected) << c.width << " " << c.numbers;
    EXPECT_EQ(info.fontFace, 3u);
    EXPECT_EQ(info.origWidth, static_cast<unsigned long>(c.width));
  }
}

TEST_F(InkBinaries, UnionOfNoStrokesIsTheEmptyRectangle) {
  // A stroke list is an array ended by a null pointer, so an empty list is that terminator alone.
  // It comes from new[] because DisposeTStrokes takes it over.
  auto** none = new TStroke* [1] { nullptr };
  Rect r;
  UnionBounds(none, &r);
  EXPECT_EQ(r.top, -32768);
  EXPECT_EQ(r.left, -32768);
  EXPECT_EQ(r.bottom, -32768);
  EXPECT_EQ(r.right, -32768);
  DisposeTStrokes(none);
}

TEST_F(InkBinaries, WideInkShrinksToInkWordSizeAndSmallInkStays) {
  TStroke** wide = MakeStrokes({{{10, 10}, {490, 40}}});
  Rect r;
  UnionBounds(wide, &r);
  EXPECT_EQ(r.right - r.left, 480);
  // Rect lists top, left, bottom, right, while the stroke points are x, y.
  Rect b{10, 10, 40, 490};
  // Both the strokes and the rectangle are changed in place, with the top left corner fixed. The
  // factor here is one half: 10 + 480 / 2 = 250 and 10 + 30 / 2 = 25.
  ScaleStrokesForInkWord(wide, &b);
  EXPECT_EQ(b.right, 250);
  EXPECT_EQ(b.bottom, 25);
  ink_test_support::Polyline points = PointsOf(wide[0]);
  EXPECT_EQ(points.front(), std::make_pair(10L, 10L));
  EXPECT_NEAR(points.back().first, 250, 1);
  EXPECT_NEAR(points.back().second, 25, 1);
  DisposeTStrokes(wide);
  TStroke** small = MakeStrokes({{{0, 0}, {100, 50}}});
  Rect s{0, 0, 50, 100};
  ScaleStrokesForInkWord(small, &s);
  EXPECT_EQ(s.right, 100);
  EXPECT_EQ(s.bottom, 50);
  EXPECT_EQ(PointsOf(small[0]).back(), std::make_pair(100L, 50L));
  DisposeTStrokes(small);
}

// The baseline finder's four points are injected: the measuring follows them.
long (*gSavedFinder)(TStroke**, Point*) = nullptr;
// Point takes the vertical coordinate first. The first pair lies on the x-line at 10 and 12, mean
// 11; the second on the baseline at 24 and 26, mean 25. The slopes make sure that both ends of
// each line are used.
long FixedBaseline(TStroke**, Point* points) {
  points[0] = Point{10, 2};
  points[1] = Point{12, 40};
  points[2] = Point{24, 2};
  points[3] = Point{26, 40};
  return 0;
}

TEST_F(InkBinaries, MeasuresStrokesByTheBaselineFinder) {
  gSavedFinder = gFindBaselineHook;
  gFindBaselineHook = FixedBaseline;
  // The stroke starts at 2, 2, yet the sizes come out as if counted from 0: the width is 40, not
  // 38, and the height 32, not 30.
  TStroke** strokes = MakeStrokes({{{2, 2}, {40, 2}, {40, 32}}});
  PackedInkWordInfo packed;
  GetPackedInkWordInfoFromStrokes(strokes, &packed);
  InkWordInfo info;
  ExpandPackedInkWordInfo(&packed, &info);
  EXPECT_EQ(info.origAscent, 25u);   // baseline 25, within H = 32
  EXPECT_EQ(info.origXHeight, 14u);  // |11 - 25|
  EXPECT_EQ(info.origDescent, 7u);   // 32 - 25
  EXPECT_EQ(info.origWidth, 40u);
  EXPECT_EQ(info.scale, 0x10000u);
  EXPECT_EQ(info.origPenSize, 2u);
  EXPECT_EQ(info.fontFace, 0u);
  // The hook is global and would change the measuring in later tests, so it is put back. The
  // second half relies on the saved value being no finder.
  gFindBaselineHook = gSavedFinder;
  // Without a finder the bounds stand in: the baseline at the bottom, the x-line a third down.
  GetPackedInkWordInfoFromStrokes(strokes, &packed);
  ExpandPackedInkWordInfo(&packed, &info);
  EXPECT_EQ(info.origAscent, 32u);
  // A third of the way from 2 down to 32 is 12, and 32 - 12 = 20.
  EXPECT_EQ(info.origXHeight, 20u);
  DisposeTStrokes(strokes);
}

TEST_F(InkBinaries, StrokesBecomeInkMovedToTwoTwo) {
  TStroke** strokes = MakeStrokes({{{30, 40}, {60, 40}, {60, 70}}, {{35, 45}, {50, 65}}});
  Rect bounds;
  RefVar ink(TStrokesToInk(strokes, &bounds));
  EXPECT_TRUE(IsRawInk(ink.Get()));
  EXPECT_FALSE(IsOldRawInk(ink.Get()));
  // The bounds are in the old coordinates: the union starts at 30, 40 and is grown by 2 on each
  // side.
  EXPECT_EQ(bounds.left, 28);
  EXPECT_EQ(bounds.top, 38);
  // The caller's own strokes are moved, not a copy: 30 - 28 = 2 and 40 - 38 = 2. Code that needs
  // the old positions has to add the bounds' corner back.
  EXPECT_EQ(PointsOf(strokes[0]).front(), std::make_pair(2L, 2L));
  DisposeTStrokes(strokes);
  TStroke** words = MakeStrokes({{{30, 40}, {60, 40}, {60, 70}}});
  RefVar word(TStrokesToInkWord(words, &bounds));
  EXPECT_TRUE(IsWholeInkWord(word.Get()));
  EXPECT_EQ(bounds.left, 28);
  EXPECT_EQ(bounds.right, 60 + 2 + 2);  // the union grown by 2, then the pen size 2
  EXPECT_EQ(PointsOf(words[0]).front(), std::make_pair(2L, 2L));
  DisposeTStrokes(words);
}

// Finds the shortest distance from a point to the line's segments by projecting it onto each one.
// An empty line gives the starting value of 1e9, so it fails any closeness check.
double DistanceToPolyline(long x, long y, const ink_test_support::Polyline& line) {
  double best = 1e9;
  for (size_t i = 0; i < line.size(); ++i) {
    const double ax = static_cast<double>(line[i].first), ay = static_cast<double>(line[i].second);
    // The last point is paired with itself. That segment has length 0 and takes t = 0 below, so a
    // stroke of one point still gives a distance.
    const double bx = static_cast<double>(line[i + 1 < line.size() ? i + 1 : i].first);
    const double by = static_cast<double>(line[i + 1 < line.size() ? i + 1 : i].second);
    const double vx = bx - ax, vy = by - ay;
    const double length = vx * vx + vy * vy;
    double t =
        length > 0 ? ((static_cast<double>(x) - ax) * vx + (static_cast<double>(y) - ay) * vy) / length : 0;
    // Clamping keeps the nearest point on the segment. For 13, 4 against the segment from 0, 0 to
    // 10, 0, t is 1.3 and becomes 1, so the distance is 5 to the end point and not 4 to the line
    // extended.
    t = std::clamp(t, 0.0, 1.0);
    best = std::min(
        best, std::hypot(static_cast<double>(x) - (ax + t * vx), static_cast<double>(y) - (ay + t * vy)));
  }
  return best;
}

// Strokes -> ink word -> strokes: the same count and order, each point within a pixel and a half.
TEST_F(InkBinaries, InkWordsExpandBackToTheirStrokes) {
  std::mt19937 random(1691);
  for (int round = 0; round < 25; ++round) {
    std::vector<ink_test_support::Polyline> shape;
    const long count = 1 + static_cast<long>(random() % 5);
    for (long s = 0; s < count; ++s) {
      ink_test_support::Polyline line;
      long x = 10 + static_cast<long>(random() % 150), y = 5 + static_cast<long>(random() % 40);
      // Strokes of a single point are included, as dots must survive too.
      const long n = 1 + static_cast<long>(random() % 12);
      for (long i = 0; i < n; ++i) {
        line.emplace_back(x, y);
        // Steps run from -4 to 4 on each axis, so points may repeat, and the clamps keep the walk
        // in a box of 195 by 50.
        x = std::clamp<long>(x + static_cast<long>(random() % 9) - 4, 5, 200);
        y = std::clamp<long>(y + static_cast<long>(random() % 9) - 4, 5, 55);
      }
      shape.push_back(line);
    }
    TStroke** strokes = MakeStrokes(shape);
    RefVar word(TStrokesToInkWord(strokes, nullptr));
    TStroke** back = InkExpand(word, 1, 0, 0);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(CountTStrokes(back), count) << round;
    for (long s = 0; s < count; ++s) {
      // The originals are read from the strokes and not from shape, because TStrokesToInkWord has
      // already moved them to 2, 2, where the decoded ink lies too.
      ink_test_support::Polyline original = PointsOf(strokes[s]);
      ink_test_support::Polyline decoded = PointsOf(back[s]);
      ASSERT_FALSE(decoded.empty());
      EXPECT_NEAR(decoded.front().first, original.front().first, 1) << round << " " << s;
      EXPECT_NEAR(decoded.front().second, original.front().second, 1) << round << " " << s;
      // Distance is measured to the line and not point against point, since the codec need not
      // return the same number of points in a stroke.
      for (const auto& [dx, dy] : decoded)
        EXPECT_LE(DistanceToPolyline(dx, dy, original), 2.0) << round << " " << s;
    }
    DisposeTStrokes(back);
    DisposeTStrokes(strokes);
  }
}

// Without a codec, compression says why with the ink's own code, not as a lack of memory.
TEST_F(InkBinaries, CompressionWithoutACodecReportsItsOwnCode) {
  ResetInkCodecs();
  TStroke** strokes = MakeStrokes({{{3, 3}, {9, 9}}});
  long error = 0;
  // InkCompress reports failure by a nil result and the error code, while TStrokesToInk below
  // turns the same failure into an exception.
  EXPECT_TRUE(ISNIL(InkCompress(strokes, false, &error)));
  EXPECT_EQ(error, kInkErrNoCodec);
  TExceptionHandler handler;
  Exception* thrown = handler.Run([&] { TStrokesToInk(strokes, nullptr); });
  ASSERT_NE(thrown, nullptr);
  EXPECT_STREQ(thrown->name, "evt.ex");
  // The exception's data is the error number itself stored in the pointer, so it must not be
  // dereferenced.
  EXPECT_EQ(reinterpret_cast<intptr_t>(thrown->data), kInkErrNoCodec);
  InitializeInkCodecs();
  // Here the codecs are registered but book 1 is taken away, which has to give the same error as
  // no codec at all.
  InstallCodeBook(1, nullptr, 0);
  EXPECT_TRUE(ISNIL(InkCompress(strokes, true, &error)));
  EXPECT_EQ(error, kInkErrNoCodec);
  DisposeTStrokes(strokes);
  // Compression has to work again before the next check, so that the empty list is the only reason
  // left for failing.
  InitializeQuillmarkCompression();
  auto** none = new TStroke* [1] { nullptr };
  EXPECT_TRUE(ISNIL(InkCompress(none, false, &error)));
  EXPECT_EQ(error, kInkErrNoStrokes);
  DisposeTStrokes(none);
}

}  // namespace ink_binaries_test
