// Stroke intake and word breaking: words broken by a horizontal gap once the next stroke confirms it,
// a pending stroke that ends as a word of its own, a dot written after the word, the walk-back to the
// first stroke without geometric breaking, a new line, the word's stroke limit, the spacing settings,
// the writing band, the stroke tests and the word end's line measures.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/framework/StrokeDomains.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintGrammars.h"
#include "recognition/shapes-print/PrintStrokes.h"
#include "recognition/shapes-print/PrintWordEnd.h"
#include "recognition/shapes-print/PrintWordGaps.h"
#include "recognition/shapes-print/PrintWordIntake.h"
#include "recognition/shapes-print/PrintWordRecog.h"

namespace print_word_intake_test {
namespace {

constexpr Fixed kOne = kFixedOne;

std::vector<unsigned long> gWords;  // the stroke count of each word reported
std::vector<std::string> gTexts;

long Collect(char** words, unsigned short*, long*, unsigned long strokes, unsigned long count) {
  gWords.push_back(strokes);
  gTexts.emplace_back(count > 0 ? words[0] : "");
  return 0;
}

// A stroke from (x0, y0) to (x1, y1) in 8 points.
TesStroke* Line(double x0, double y0, double x1, double y1) {
  std::vector<FPoint> points;
  for (int k = 0; k < 8; ++k) {
    const double t = k / 7.0;
    points.push_back(FPoint{static_cast<Fixed>((x0 + (x1 - x0) * t) * kOne),
                            static_cast<Fixed>((y0 + (y1 - y0) * t) * kOne)});
  }
  return StrokeCreate(8, points.data());
}

// An upright letter stroke at x, 18 high on the line whose top is y.
TesStroke* Bar(double x, double y = 0) {
  return Line(x, y, x + 3, y + 18);
}

class PrintWordIntake : public testing::Test {
 protected:
  void SetUp() override {
    CharInitialize(0);
    gWords.clear();
    gTexts.clear();
    fLigatures = FragmentLigatures;
    FragmentLigatures = 0;
    SegmentSetWordSpacing(5);
    SegmentIntegrated(1);
    wr = WordRecogCreate2(nullptr, nullptr, Collect, 10,
                          BiGrammarsLoad(reinterpret_cast<const BiGrammars*>(1)), nullptr, 1);
    wr->res_x = 72;
    wr->res_y = 72;
  }
  void TearDown() override {
    WordRecogDestroy(wr);
    FragmentLigatures = fLigatures;
    SegmentSetWordSpacing(5);
    RSfRcl();
  }
  void Add(TesStroke* s, long mode = 0) { WordRecogAddStroke(wr, s, mode, 0); }
  void End(long mode = 0) { WordRecogAddStroke(wr, nullptr, mode, 0); }
  WordRecog* wr = nullptr;
  long fLigatures = 1;
};

TEST_F(PrintWordIntake, AGapBreaksTheWordOnceTheNextStrokeConfirmsIt) {
  for (double x : {0.0, 12.0, 24.0})
    Add(Bar(x));
  Add(Bar(90));
  EXPECT_TRUE(gWords.empty());  // the far stroke is held back
  EXPECT_NE(wr->pending, nullptr);
  EXPECT_EQ(wr->decision, kWordDecisionGap);
  Add(Bar(102));
  ASSERT_EQ(gWords.size(), 1u);
  EXPECT_EQ(gWords[0], 3u);
  End();
  ASSERT_EQ(gWords.size(), 2u);
  EXPECT_EQ(gWords[1], 2u);
  EXPECT_EQ(gTexts[1], "????");  // no network: the word cannot be read
}

TEST_F(PrintWordIntake, APendingStrokeAtTheWordEndIsAWordOfItsOwn) {
  for (double x : {0.0, 12.0, 24.0})
    Add(Bar(x));
  Add(Bar(90));
  End();
  EXPECT_EQ(gWords, (std::vector<unsigned long>{3, 1}));
  EXPECT_EQ(wr->pending, nullptr);
  EXPECT_EQ(wr->stroke_count, 0);
}

TEST_F(PrintWordIntake, ADotWrittenAfterTheWordJoinsItAndZeroesTheBreaksRightOfIt) {
  for (double x : {0.0, 12.0, 24.0, 36.0})
    Add(Bar(x));
  for (long i = 1; i < wr->stroke_count; ++i)
    wr->strokes[i]->gap_score = 1000;
  Add(Line(13, -8, 14, -7));  // the dot of the second letter
  EXPECT_TRUE(gWords.empty());
  EXPECT_EQ(wr->pending, nullptr);
  ASSERT_EQ(wr->stroke_count, 5);
  EXPECT_EQ(wr->strokes[1]->gap_score, 1000);  // left of the dot
  EXPECT_EQ(wr->strokes[2]->gap_score, 0);
  EXPECT_EQ(wr->strokes[3]->gap_score, 0);
  EXPECT_LT(wr->strokes[4]->gap_score, kOne / 2);
  End();
  EXPECT_EQ(gWords, (std::vector<unsigned long>{5}));
}

TEST_F(PrintWordIntake, WithoutGeometricBreakingAStrokeLeftOfEverythingMarksABreak) {
  for (double x : {40.0, 52.0})
    Add(Bar(x), 1);
  Add(Bar(0), 1);
  ASSERT_EQ(wr->stroke_count, 3);
  EXPECT_EQ(wr->strokes[2]->gap_score, kOne);
  EXPECT_EQ(wr->strokes[0]->gap_score, 0);
  EXPECT_EQ(wr->strokes[1]->gap_score, 0);
  // A stroke far right is still no break in this mode.
  Add(Bar(300), 1);
  EXPECT_TRUE(gWords.empty());
  End(2);
  EXPECT_EQ(gWords, (std::vector<unsigned long>{4}));
}

TEST_F(PrintWordIntake, ANewLineEndsTheWordAtOnce) {
  for (double x : {60.0, 72.0, 84.0})
    Add(Bar(x));
  Add(Bar(0, 60));
  ASSERT_EQ(gWords.size(), 1u);
  EXPECT_EQ(gWords[0], 3u);
  EXPECT_EQ(wr->pending, nullptr);
  End();
  EXPECT_EQ(gWords, (std::vector<unsigned long>{3, 1}));
}

TEST_F(PrintWordIntake, TheHundredAndFiftyFirstStrokeEndsTheWordFirst) {
  for (int i = 0; i < 151; ++i)
    Add(Bar(12.0 * (i % 20), 0), 1);
  ASSERT_EQ(gWords.size(), 1u);
  EXPECT_EQ(gWords[0], 150u);
  EXPECT_EQ(wr->stroke_count, 1);
  End(2);
  EXPECT_EQ(gWords.size(), 2u);
}

TEST_F(PrintWordIntake, WiderSpacingSettingsBreakWordsLater) {
  // The narrowest gap that breaks a word, for each setting.
  std::vector<double> narrowest;
  for (long setting : {0L, 5L, 9L}) {
    double found = 0;
    for (double gap = 10; gap < 200 && found == 0; gap += 2) {
      WordRecogClear(wr, 1);
      gWords.clear();
      SegmentSetWordSpacing(setting);
      for (double x : {0.0, 12.0, 24.0})
        Add(Bar(x));
      Add(Bar(24 + gap));
      if (wr->decision == kWordDecisionGap) found = gap;
      End();
    }
    narrowest.push_back(found);
  }
  ASSERT_GT(narrowest[0], 0);
  EXPECT_LT(narrowest[0], narrowest[1]);
  EXPECT_LT(narrowest[1], narrowest[2]);
}

TEST_F(PrintWordIntake, SmallMarksOutsideTheBandsMiddleLeaveItAlone) {
  struct Case {
    Fixed top, bottom, cy;
    bool moves;
  } cases[] = {
      {0, 18 * kOne, 9 * kOne, true},             // a letter
      {-10 * kOne, -8 * kOne, -9 * kOne, false},  // a dot above
      {20 * kOne, 22 * kOne, 21 * kOne, false},   // a comma below
      {8 * kOne, 10 * kOne, 9 * kOne, true},      // a dot in the middle
  };
  for (const Case& c : cases) {
    int bt = 0, bb = 18 * kOne, bc = 9 * kOne + 1000;
    WRFoldBand(3, c.top, c.bottom, c.cy, c.bottom - c.top, &bt, &bb, &bc);
    EXPECT_EQ(bc != 9 * kOne + 1000, c.moves) << (c.top >> 16);
  }
}

TEST_F(PrintWordIntake, StrokeTypesAndUprightEnds) {
  struct Case {
    double x0, y0, x1, y1;
    long type;
  } cases[] = {{0, 0, 1, 2, 0}, {0, 0, 2, 20, 2}, {0, 0, 30, 2, 1}, {0, 0, 15, 15, 0}};
  for (const Case& c : cases) {
    TesStroke* s = Line(c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(WordRecogStrokeType(wr, s), c.type) << c.x1 << "," << c.y1;
    StrokeDestroy(s);
  }
  TesStroke* bar = Bar(10);
  EXPECT_EQ(StrokeEndRunsThrough(bar, 0, 20 * kOne, 9 * kOne), 1);
  EXPECT_EQ(StrokeEndRunsThrough(bar, 14 * kOne, 20 * kOne, 9 * kOne), 0);  // middle outside
  EXPECT_EQ(StrokeEndRunsThrough(bar, 0, 20 * kOne, 30 * kOne), 0);         // below it
  StrokeDestroy(bar);
}

TEST_F(PrintWordIntake, AOneStrokeWordsLineIsItsBoundsWithTheTopOneUnitHigher) {
  wr->classify_mode = kTesSegmentWordsOnly;
  Add(Line(5, 7, 15, 27));
  End();
  EXPECT_EQ(wr->word_line_rect.left, 0);
  EXPECT_EQ(wr->word_line_rect.top, -kOne);
  EXPECT_EQ(wr->word_line_rect.right, 10 * kOne);
  EXPECT_EQ(wr->word_line_rect.bottom, 20 * kOne);
  ASSERT_EQ(gTexts.size(), 1u);
  EXPECT_EQ(gTexts[0], kTesSegOnlyWord);
}

}  // namespace
}  // namespace print_word_intake_test
