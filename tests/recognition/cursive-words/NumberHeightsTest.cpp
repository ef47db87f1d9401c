// The number's band and loops: the lines from the strokes' boxes with overlapping boxes merged and
// small pieces set aside, the zones of the chunks' ends, and the counter-clockwise loops of the
// digits' height.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "recognition/cursive-words/LowObjects.h"
#include "recognition/cursive-words/NumberHeights.h"
#include "tests/recognition/cursive-trajectory/WordTraces.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"
#include "tests/recognition/cursive-words/NumberTraces.h"

namespace number_heights_test {
namespace {

using number_test::Arc;
using number_test::Line;
using number_test::Points;
using number_test::TChunks;

long Loops(TChunks* chunks) {
  LOBlock* lo = chunks->edit()->lo;
  SLowObjectClass* loops = ClassRecord(lo, kClassLoop);
  return loops != nullptr ? loops->num : 0;
}

TEST(NumberHeights, OneStrokeIsTheBand) {
  TChunks one({Line(20, 30, 20, 90, 12)});
  ASSERT_GT(one.result(), 0);
  DefHeightsForNumber(one.edit());
  EXPECT_EQ(one.staff().numTop, 30);
  EXPECT_EQ(one.staff().numBottom, 90);
  EXPECT_EQ(one.staff().numHeight, 60);
  // The stick starts in the band's upper quarter and ends in its lower one.
  EXPECT_EQ(one.chunk(0).zoneBeg, kZoneUpper);
  EXPECT_EQ(one.chunk(0).zoneEnd, kZoneLower);
}

TEST(NumberHeights, ASmallDotFarBelowLeavesTheBand) {
  TChunks digits({Line(20, 30, 20, 90, 12), Line(50, 30, 50, 90, 12), Line(70, 150, 72, 152, 2)});
  ASSERT_GT(digits.result(), 0);
  DefHeightsForNumber(digits.edit());
  EXPECT_EQ(digits.staff().numTop, 30);
  EXPECT_EQ(digits.staff().numBottom, 90);
}

TEST(NumberHeights, OverlappingStrokesAreOneBoxUnlessAsTheHandheld) {
  // A stick and a stroke across it a little lower, then a second stick far to the right.
  std::vector<Points> strokes = {Line(40, 20, 40, 100, 16), Line(10, 30, 70, 100, 12),
                                 Line(120, 20, 120, 100, 16)};
  int32_t tops[2] = {};
  int32_t bottoms[2] = {};
  for (int fixed = 0; fixed < 2; ++fixed) {
    cursive_words_test::TRomBugs bugs(fixed == 1);
    TChunks chunks(strokes);
    ASSERT_GT(chunks.result(), 0);
    DefHeightsForNumber(chunks.edit());
    tops[fixed] = chunks.staff().numTop;
    bottoms[fixed] = chunks.staff().numBottom;
  }
  // Merged: two boxes of 20-100. As the handheld: the crossing stroke's box (30-100) joins the mean.
  EXPECT_EQ(tops[1], 20);
  EXPECT_EQ(bottoms[1], 100);
  EXPECT_EQ(tops[0], (20 + 30 + 20) / 3);
}

TEST(NumberLoops, AnOOfTheDigitsHeightIsALoop) {
  // Counter-clockwise from the top: left side down, right side up, closed at the top.
  TChunks o({Arc(50, 60, 30, -90, -450, 36)});
  ASSERT_EQ(o.result(), 2);
  DefHeightsForNumber(o.edit());
  GetCircles(o.edit());
  EXPECT_EQ(Loops(&o), 1);
  EXPECT_GE(o.chunk(0).link, 0);
}

TEST(NumberLoops, AnOTwiceTheDigitsHeightIsNone) {
  TChunks o({Line(10, 60, 10, 90, 6), Line(30, 60, 30, 90, 6), Arc(70, 60, 30, -90, -450, 36)});
  ASSERT_GT(o.result(), 0);
  DefHeightsForNumber(o.edit());
  GetCircles(o.edit());
  EXPECT_EQ(Loops(&o), 0);
}

TEST(NumberLoops, AClockwiseRingIsNoLoop) {
  TChunks o({Arc(50, 60, 30, -90, 270, 36)});
  ASSERT_GT(o.result(), 0);
  DefHeightsForNumber(o.edit());
  GetCircles(o.edit());
  EXPECT_EQ(Loops(&o), 0);
}

// Jittered digits, signs and numbers from both Hershey hands (written by tools/cursive/ at build time)
// through the stages so far: every trace is read without failure, and single digits give a band of
// their own height.
TEST(NumberPipeline, JitteredHersheyNumbersGoThroughEveryStage) {
  for (const char* name : {"number-traces.txt", "number-traces-cursive.txt"}) {
    if (cursive_words_test::kCursiveResources.empty()) GTEST_SKIP() << "no number traces";
    std::vector<WordTraces::Word> words =
        WordTraces::Read(cursive_words_test::kCursiveResources + "/" + name);
    if (words.empty()) continue;
    long built = 0;
    long loops = 0;
    for (const WordTraces::Word& word : words) {
      TChunks chunks(word.trace);
      ASSERT_GT(chunks.result(), 0) << name << " " << word.text;
      ++built;
      DefHeightsForNumber(chunks.edit());
      GetCircles(chunks.edit());
      const tag_CHUNK_STAFF& staff = chunks.staff();
      if (word.text.size() == 1) {
        EXPECT_GT(staff.numHeight, 0) << name << " " << word.text;
      }
      for (long k = 0; k < staff.nChunks; ++k) {
        const tag_CHUNK& c = staff.chunks[k];
        if (c.type == kChunkPenUp) continue;
        EXPECT_TRUE(c.zoneEnd == kZoneUpper || c.zoneEnd == kZoneMiddle || c.zoneEnd == kZoneLower);
      }
      loops += Loops(&chunks);
    }
    std::printf("%s: %ld traces read, %ld loops found\n", name, built, loops);
  }
}

}  // namespace
}  // namespace number_heights_test
