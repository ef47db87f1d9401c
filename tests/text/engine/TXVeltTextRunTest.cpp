// Text runs: family comparison without case, the face narrowing and face edits as tables, lazy
// metrics, the visible length and justification weight, line breaking with the ROM's first font, hit
// testing against measuring, and the attribute list of a script font frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "graphics/PixelMaps.h"
#include "tests/text/engine/EngineViewFixture.h"
#include "text/engine/TXRun.h"

namespace tx_velt_text_run_test {

using engine_view_fixture::EngineViewTest;
using engine_view_fixture::Units;

class TXVeltTextRunTest : public EngineViewTest {
 protected:
  // Makes the current locale's 'lineBreakTable a table for lower-case words (class 1 letters, 2 blanks,
  // 3 anything else; a run of letters, of blanks, or one other character is a word), read by the next
  // run made.
  void UseWordBreakTable() {
    // The buffer holds a 16-byte header, 256 class bytes and the two state tables, 318 bytes in
    // all: the forward table starts at 292 and takes 10 bytes of offsets and four rows of four.
    // Zero filling covers the bytes that are not set below.
    std::vector<uint8_t> bytes(kForward + 10 + 4 * 4, 0);
    Put(bytes, 4, kClassTable);
    Put(bytes, 8, kBackward);
    Put(bytes, 10, kForward);
    for (int c = 0; c < 256; ++c)
      bytes[kClassTable + c] = (c >= 'a' && c <= 'z') ? 1 : c == ' ' ? 2 : 3;
    Rows(bytes, kBackward, 8, {{0, 0x84, 0x86, 0x80}, {0, 0x84, 0, 0}, {0, 0, 0x86, 0}});
    Rows(bytes, kForward, 10,
         {{0x80, 4, 6, 8}, {0x80, 4, 0x80, 0x80}, {0x80, 0x80, 6, 0x80}, {0x80, 0x80, 0x80, 0x80}});
    RefVar table(AllocateBinary(RefVar(Intern("breakTable")), static_cast<long>(bytes.size())));
    std::memcpy(BinaryData(table.Get()), bytes.data(), bytes.size());
    // The table is reached through nested frames, international, then currentlocalebundle, then
    // lineBreakTable, so they are built from the inside out.
    RefVar bundle(AllocateFrame());
    SetSlot(bundle, "lineBreakTable", table);
    RefVar international(AllocateFrame());
    SetSlot(international, "currentlocalebundle", bundle);
    RefVar globals(gVarFrame);
    SetSlot(globals, "international", international);
    // A table already loaded would hide the new one, so it is dropped once the new one is in
    // place.
    TXDisposeLineBreakTable();
  }

 private:
  static constexpr size_t kClassTable = 16;
  static constexpr size_t kBackward = kClassTable + 256;
  // The backward table takes 8 bytes, one unused word and three row offsets, and then three rows
  // of four bytes, so the forward table starts at 272 + 8 + 12 = 292.
  static constexpr size_t kForward = kBackward + 8 + 3 * 4;
  // Offsets are stored high byte first: 272 becomes the bytes 1 and 16.
  static void Put(std::vector<uint8_t>& bytes, size_t at, size_t value) {
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
  }
  // Writes one state table. A row's offset counts from the start of its table, not of the buffer,
  // and the offsets begin at the second word. With first at 8, three rows stand at 8, 12 and 16;
  // first must leave room for all the offsets.
  static void Rows(std::vector<uint8_t>& bytes, size_t table, size_t first,
                   std::vector<std::vector<uint8_t>> rows) {
    for (size_t r = 0; r < rows.size(); ++r) {
      const size_t row = first + 4 * r;
      Put(bytes, table + 2 * (r + 1), row);
      for (size_t c = 0; c < 4; ++c)
        bytes[table + row + c] = rows[r][c];
    }
  }
};

TEST_F(TXVeltTextRunTest, FamiliesCompareWithoutCaseAndSizeAndFaceMustMatch) {
  TXVeltTextRun* a = TextRun("celvin", 12, 0);
  TXVeltTextRun* b = TextRun("CELVIN", 12, 0);
  TXVeltTextRun* c = TextRun("celvin", 12, 1);
  TXVeltTextRun* d = TextRun("celvin", 10, 0);
  EXPECT_TRUE(a->IsEqual(b));
  EXPECT_FALSE(a->IsEqual(c));
  EXPECT_FALSE(a->IsEqual(d));
  TXVeltGraphicsRun graphic;
  EXPECT_FALSE(a->IsEqual(&graphic));
  // Runs made by TextRun are released with Free here, not with delete.
  for (TXVeltTextRun* run : {a, b, c, d})
    run->Free();
}

TEST_F(TXVeltTextRunTest, CommonFaceNarrowsToTheSharedBits) {
  struct Case {
    long runFace;
    long asked;
    int common;
    long narrowed;
  };
  // The asked value is both input and output. Asked 3 of a run with face 1, the call narrows it to
  // 1. Faces 1 and 2 share no bit, so the answer is 0 and the value stays 2; two plain faces count
  // as common although no bit is set.
  for (Case c : {Case{3, 1, 1, 1}, Case{1, 3, 1, 1}, Case{1, 2, 0, 2}, Case{0, 0, 1, 0}, Case{0, 1, 0, 1}}) {
    TXVeltTextRun* run = TextRun("vesk", 10, c.runFace);
    long value = c.asked;
    EXPECT_EQ(run->GetCommonAttrValue(kTXFaceAttr, &value), c.common) << c.runFace << " " << c.asked;
    EXPECT_EQ(value, c.narrowed);
    run->Free();
  }
}

TEST_F(TXVeltTextRunTest, FaceEditsAddRemoveOrSetBits) {
  struct Case {
    long face;
    long value;
    long how;
    long result;
  };
  // Adding gives 1 | 2 = 3, removing takes bit 1 from 3 and leaves 2, and neither flag replaces
  // the face. With both flags the face stays 3, where removing would have left 2: adding takes
  // precedence.
  for (Case c : {Case{1, 2, kTXFaceAdd, 3}, Case{3, 1, kTXFaceRemove, 2}, Case{1, 2, 0, 2},
                 Case{3, 1, kTXFaceAdd | kTXFaceRemove, 3}}) {
    TXVeltTextRun* run = TextRun("vesk", 10, c.face);
    run->UpdateAttribute(kTXFaceAttr, &c.value, c.how);
    EXPECT_EQ(run->Face(), c.result) << c.face << " " << c.how;
    run->Free();
  }
}

TEST_F(TXVeltTextRunTest, AttributesRoundTripThroughAValueListAndFlagReformatting) {
  TXVeltTextRun* run = TextRun("vesk", 12, 2);
  TXAttrValues values;
  run->GetAttributesValues(&values);
  ASSERT_EQ(values.Count(), 3);
  TXVeltTextRun* other = TextRun("other", 9, 0);
  EXPECT_EQ(other->Update(&values, 0), 3u);
  EXPECT_TRUE(other->IsEqual(run));
  EXPECT_EQ(other->GetAttributeFlags(TXCode("just")), 0u);
  // The script form is a packed or a frame spec that sets an equal run.
  RefVar spec(run->GetVSObject());
  // The copy starts with another family and size and a plain face, so it can equal the run only if
  // the spec set all three.
  TXVeltTextRun* copy = TextRun("x", 1, 0);
  copy->SetVSObject(spec);
  EXPECT_TRUE(copy->IsEqual(run));
  for (TXVeltTextRun* r : {run, other, copy})
    r->Free();
}

// Making a run measures nothing. The first GetHeightInfo does, and setting the size discards the
// result, so the second call must return a larger ascent for size 20 than for size 10.
TEST_F(TXVeltTextRunTest, MetricsAreMeasuredOnceUntilAnAttributeChanges) {
  TXVeltTextRun* run = TextRun("vesk", 10, 0);
  EXPECT_FALSE(run->IsMeasured());
  int ascent = 0, descent = 0, leading = 0;
  run->GetHeightInfo(&ascent, &descent, &leading);
  EXPECT_TRUE(run->IsMeasured());
  EXPECT_GT(ascent, 0);
  long size = 20;
  run->SetAttributeValue(kTXSizeAttr, &size);
  EXPECT_FALSE(run->IsMeasured());
  int bigAscent = 0;
  run->GetHeightInfo(&bigAscent, &descent, &leading);
  EXPECT_GT(bigAscent, ascent);
  run->Free();
}

TEST_F(TXVeltTextRunTest, VisibleLengthDropsTrailingBlanksAndLineEndsButNotTabs) {
  TXVeltTextRun* run = TextRun("vesk", 10, 0);
  struct Case {
    const char* text;
    long visible;
  };
  // The count is cut from the end until something visible is met: a blank and a return go from the
  // first text, leaving 2. A tab stops the cut, and so does the b of the fourth text, whose inner
  // blank therefore counts.
  for (Case c : {Case{"ab \r", 2}, Case{"   ", 0}, Case{"a\t", 2}, Case{"a b\n", 3}, Case{"", 0}}) {
    auto units = Units(c.text);
    EXPECT_EQ(run->VisibleLen(units.data(), static_cast<long>(units.size())), c.visible) << c.text;
  }
  run->Free();
}

TEST_F(TXVeltTextRunTest, JustificationWeightIsSizeTimesSpacesOver32) {
  TXVeltTextRun* run = TextRun("vesk", 12, 0);
  auto spaced = Units("a b c");
  auto plain = Units("abc");
  TXLineRunDisplayInfo info{spaced.data(), 5, 0, 0};
  // Size 12 times 2 blanks over 32 is 0.75, which is 49,152 in 16.16 fixed point.
  EXPECT_EQ(run->FullJustifPortion(info), 49152);
  info = TXLineRunDisplayInfo{plain.data(), 3, 0, 0};
  EXPECT_EQ(run->FullJustifPortion(info), 0);
  run->Free();
}

// Nine characters are broken at widths given in multiples of one m, so the cases do not depend on
// the font's real measures. The word table has to be in place before the run is made.
TEST_F(TXVeltTextRunTest, LineBreakingFitsBreaksAtWordsAndForcesAFirstWord) {
  UseWordBreakTable();
  TXVeltTextRun* run = TextRun("vesk", 10, 0);
  ASSERT_TRUE(IsBinary(TXLineBreakTable()));
  auto one = Units("m");
  TXLineRunDisplayInfo info{one.data(), 1, 0, 0};
  const Fixed em = run->MeasureWidth(info);
  ASSERT_GT(em, 0);
  auto text = Units("mmmm mmmm");
  const long n = static_cast<long>(text.size());
  struct Case {
    const char* what;
    long start;
    Fixed width;
    unsigned char mayForce;
    int result;
    long count;
  };
  const Case cases[] = {
      {"everything fits", 0, 10 * em, 1, kTXBreakFits, 9},
      {"the second word moves on", 0, 7 * em, 1, kTXBreakInside, 5},
      {"the blank stays on the line", 0, 4 * em + em / 2, 1, kTXBreakInside, 5},
      {"a first word wider than the line is cut", 0, 2 * em + em / 2, 1, kTXBreakForced, 2},
      {"an empty line takes one character", 0, em / 2, 1, kTXBreakForced, 1},
      {"no width at all takes one character", 0, 0, 1, kTXBreakForced, 1},
      {"a word after text on the line moves back", 7, em, 1, kTXBreakInside, -2},
  };
  // At 7 m the second word does not fit, so the break falls after the first word and its blank, at
  // 5. At 2.5 m not even the first word fits, and 2 characters are forced. In the last case the
  // word began at 5, so the count from 7 is -2 and the break lies before the start.
  for (const Case& c : cases) {
    int width = c.width;
    // A value that no case expects shows up a call that leaves the count unwritten.
    long count = -99;
    int result = run->LineBreak(text.data(), n, c.start, &width, c.mayForce, &count);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(count, c.count) << c.what;
    // The width is input and output: when all fits it returns what is left over, and after a break
    // it returns 0.
    if (result == kTXBreakFits) {
      TXLineRunDisplayInfo all{text.data(), n, 0, 0};
      EXPECT_EQ(width, c.width - run->MeasureWidth(all)) << c.what;
    } else {
      EXPECT_EQ(width, 0) << c.what;
    }
  }
  run->Free();
}

// The rightmost column with a black pixel in the screen's rows [top, bottom), or -1.
long RightmostInk(long top, long bottom) {
  long rightmost = -1;
  for (long v = top; v < bottom; ++v)
    for (long h = 0; h < 200; ++h)
      if (GetPixel(&gfxGlobals.screenBits, h, v) != 0) rightmost = std::max(rightmost, h);
  return rightmost;
}

TEST_F(TXVeltTextRunTest, DrawingStandsOnTheBaselineAndSpreadsExtraWidthOverTheBlanks) {
  TXVeltTextRun* run = TextRun("vesk", 10, 0);
  auto text = Units("a b");
  TXLineRunDisplayInfo info{text.data(), 3, 0, 0};
  // The pen starts at pixel 10 on baseline 12, so the ink must end between 10 and 10 plus this
  // width, and rows from 20 down must stay blank.
  info.width = run->MeasureWidth(info);
  run->Draw(info, 10 << 16, R(0, 0, 200, 20), 12);
  long plain = RightmostInk(0, 20);
  EXPECT_GT(plain, 10);
  EXPECT_LT(plain, 10 + (info.width >> 16) + 1);
  EXPECT_EQ(RightmostInk(20, 60), -1);
  // The same piece with 40 pixels to spare, one line lower: the second word moves right.
  info.extraWidth = 40 << 16;
  run->Draw(info, 10 << 16, R(0, 30, 200, 50), 12);
  // The text has a single blank, which takes all 40 extra pixels. Asking for more than 20 leaves
  // room for rounding and still shows that the b moved.
  EXPECT_GT(RightmostInk(30, 50), plain + 20);
  run->Free();
}

TEST_F(TXVeltTextRunTest, HitTestingAgreesWithMeasuring) {
  TXVeltTextRun* run = TextRun("vesk", 10, 0);
  auto text = Units("abcd");
  TXLineRunDisplayInfo whole{text.data(), 4, 0, 0};
  whole.width = run->MeasureWidth(whole);
  TXLineRunDisplayInfo two{text.data(), 2, 0, 0};
  Fixed x = run->MeasureWidth(two);
  EXPECT_EQ(run->CharToPixel(whole, 2), x);
  TXOffsetRange range;
  // 0x10000 is one pixel in fixed point, so the point lies just past the boundary between the
  // second and third characters.
  run->PixelToChar(whole, x + 0x10000, &range);
  EXPECT_EQ(range.start.offset, 2);
  EXPECT_EQ(range.start.trailing, 1);
  run->PixelToChar(whole, 0, &range);
  EXPECT_EQ(range, TXOffsetRange(0, 0, 0, 0));
  run->Free();
}

TEST_F(TXVeltTextRunTest, AScriptFontFrameGivesOnlyTheAttributesItHas) {
  struct Case {
    const char* source;
    std::vector<unsigned long> codes;
  };
  const Case cases[] = {
      {"{family: 'vesk}", {kTXFontAttr}},
      {"{family: 'vesk, size: 9, face: 1}", {kTXFontAttr, kTXSizeAttr, kTXFaceAttr}},
      {"{size: 9}", {kTXSizeAttr}},
      {"{size: \"9\", face: 2}", {kTXFaceAttr}},
  };
  // The codes come out as font, size, face. A size given as a string is left out, while the face
  // beside it is still taken.
  for (const Case& c : cases) {
    RefVar spec(Evaluate(c.source));
    TXAttrValues* values = TXGetRunAttrValues(spec);
    std::vector<unsigned long> codes;
    for (long i = 0; i < values->Count(); ++i) {
      unsigned long code = 0;
      values->GetIndAttrData(i, &code, nullptr, nullptr);
      codes.push_back(code);
    }
    EXPECT_EQ(codes, c.codes) << c.source;
    // The list belongs to the caller.
    delete values;
  }
}

}  // namespace tx_velt_text_run_test

namespace tx_velt_text_run_test {

// Without a user font a new run takes the system's default font frame, not an empty one.
TEST_F(TXVeltTextRunTest, ARunWithoutAUserFontTakesTheSystemsDefaultFont) {
  // This clears the user's font in the global variables, and the run is made afterwards, since it
  // takes its font when constructed.
  Evaluate("vars.userConfiguration.userFont := nil");
  TXVeltTextRun run;
  long size = 0;
  ASSERT_EQ(run.GetAttributeValue(kTXSizeAttr, &size), 1);
  EXPECT_EQ(size, 9);
  RefVar spec(run.GetVSObject());
  EXPECT_EQ(GetFontFamilySym(spec), RefVar(Intern("vesk")).Get());
}

}  // namespace tx_velt_text_run_test
