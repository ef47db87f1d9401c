// Chunks of simple traces: a stick, arcs turning either way, two strokes with the pen-up move between
// them, a V, a digit four in two strokes, and a trace of too many chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/ChunkConstruction.h"
#include "recognition/cursive-words/DigitSearchK.h"
#include "recognition/cursive-words/DigitSearchL.h"
#include "recognition/cursive-words/DigitSearchS.h"
#include "recognition/cursive-words/DigitSearchV.h"
#include "recognition/cursive-words/NumberHeights.h"
#include "recognition/cursive-words/WordTraceApproximation.h"
#include "tests/recognition/cursive-words/NumberTraces.h"

namespace chunk_construction_test {
namespace {

using number_test::Arc;
using number_test::Join;
using number_test::Line;
using number_test::Points;
using number_test::TChunks;

using Classes = std::vector<std::pair<int, int>>;

TEST(ChunkConstruction, AStickIsOneStraightChunk) {
  TChunks chunks({Line(50, 10, 50, 90, 16)});
  ASSERT_EQ(chunks.result(), 1);
  EXPECT_EQ(chunks.Classes(), (Classes{{300, 301}}));
  const tag_CHUNK& c = chunks.chunk(0);
  EXPECT_EQ(c.type, kChunkDown);
  EXPECT_EQ(c.prev, -1);
  EXPECT_EQ(c.next, -1);
  EXPECT_EQ(c.ord, 0);
  EXPECT_EQ(c.height, 80);
  EXPECT_EQ(c.dir, 12);
  EXPECT_EQ(c.xArc, -1);
  EXPECT_GE(c.lo, 0);
  EXPECT_EQ(chunks.staff().nStrokes, 1);
  EXPECT_EQ(chunks.staff().nReal, 1);
  EXPECT_EQ(chunks.staff().realInd[0], 0);
  EXPECT_EQ(chunks.staff().capChunks, 100);
  EXPECT_EQ(chunks.staff().capBrackets, chunks.staff().nBrackets + 40);
  EXPECT_EQ(chunks.staff().capReal, 21);
}

TEST(ChunkConstruction, ArcsAreClassedByTheirTurn) {
  // A C drawn from its top over the left side to its bottom turns counter-clockwise on the screen; a
  // reversed C (from the top over the right side) clockwise.
  TChunks c({Arc(50, 50, 40, -90, -270, 24)});
  ASSERT_EQ(c.result(), 1);
  EXPECT_EQ(c.Classes(), (Classes{{400, 402}}));
  EXPECT_GE(c.chunk(0).xArc, 0);
  EXPECT_GT(c.chunk(0).arc2, 0);
  TChunks reversed({Arc(50, 50, 40, -90, 90, 24)});
  ASSERT_EQ(reversed.result(), 1);
  EXPECT_EQ(reversed.Classes(), (Classes{{400, 401}}));
}

TEST(ChunkConstruction, TwoStrokesHaveAPenUpChunkBetweenThem) {
  TChunks chunks({Line(20, 10, 20, 90, 16), Line(60, 10, 60, 90, 16)});
  ASSERT_EQ(chunks.result(), 3);
  const tag_CHUNK& up = chunks.chunk(1);
  EXPECT_EQ(up.type, kChunkPenUp);
  EXPECT_EQ(up.lo, -1);
  EXPECT_EQ(up.ord, -1);
  EXPECT_EQ(up.firstBr, -1);
  EXPECT_EQ(up.lastBr, -1);
  EXPECT_EQ(up.first, chunks.chunk(0).last);
  EXPECT_EQ(up.last, chunks.chunk(2).first);
  EXPECT_EQ(chunks.chunk(2).ord, 1);
  EXPECT_EQ(chunks.staff().nStrokes, 2);
  EXPECT_EQ(chunks.chunk(0).stroke, 0);
  EXPECT_EQ(chunks.chunk(2).stroke, 1);
  EXPECT_EQ(chunks.staff().realInd[1], 2);
  EXPECT_EQ(chunks.Classes(), (Classes{{300, 301}, {300, 301}}));
}

TEST(ChunkConstruction, AVeeIsTwoLinkedChunks) {
  TChunks chunks({Join(Line(10, 10, 40, 90, 16), Line(40, 90, 70, 10, 16))});
  ASSERT_EQ(chunks.result(), 2);
  EXPECT_EQ(chunks.chunk(0).next, 1);
  EXPECT_EQ(chunks.chunk(1).prev, 0);
  EXPECT_EQ(chunks.chunk(0).type, kChunkDown);
  EXPECT_EQ(chunks.chunk(1).type, kChunkUp);
  // The shared vertex ends the first chunk and goes on into the second.
  EXPECT_EQ(chunks.staff().apx[chunks.chunk(0).last].chunk, -1);
  EXPECT_EQ(chunks.staff().nStrokes, 1);
  EXPECT_EQ(chunks.Classes(), (Classes{{300, 301}, {300, 301}}));
  // Their low objects hold one chunk each.
  LOBlock* lo = chunks.staff().lo;
  tag_LOWOBJ* obj = nullptr;
  ASSERT_EQ(LO_PickDirectInd(lo, chunks.chunk(1).lo, &obj), 1);
  EXPECT_EQ(LO_HowManyChunks(lo, obj), 1);
  EXPECT_EQ(LO_GetRealChunkInd(lo, chunks.staff().chunks, chunks.staff().apx, obj, 1), 1);
}

TEST(ChunkConstruction, AFourInTwoStrokes) {
  // Down the left, across, then the long stem from the top down.
  TChunks four({Join(Line(30, 10, 10, 60, 10), Line(10, 60, 60, 60, 10)), Line(45, 10, 45, 100, 18)});
  ASSERT_GT(four.result(), 0);
  EXPECT_EQ(four.staff().nStrokes, 2);
  long penUps = 0;
  for (long k = 0; k < four.staff().nChunks; ++k)
    if (four.chunk(k).type == kChunkPenUp) ++penUps;
  EXPECT_EQ(penUps, 1);
  // The stem is a straight chunk of its own.
  EXPECT_EQ(four.Classes().back(), (std::pair<int, int>{300, 301}));
}

TEST(ChunkConstruction, ASevenWithABar) {
  // The top bar and the stem in one stroke, the sharp corner between them read into one arc; the
  // bar across the stem a straight chunk.
  TChunks seven({Join(Line(10, 10, 60, 10, 10), Line(60, 10, 30, 100, 18)), Line(25, 55, 55, 55, 6)});
  ASSERT_EQ(seven.result(), 3);
  EXPECT_EQ(seven.staff().nStrokes, 2);
  EXPECT_EQ(seven.Classes(), (Classes{{400, 401}, {300, 301}}));
  EXPECT_NE(seven.staff().apx[1].flags & kApxSharpCorner, 0);
}

TEST(ChunkConstruction, AnEightAndAPercentSign) {
  // An eight: from the top right, round the upper loop, through the waist and round the lower loop.
  Points eight = Join(Arc(50, 30, 20, -30, -270, 16), Arc(50, 70, 20, 90, -180, 16));
  TChunks chunks({eight});
  ASSERT_GT(chunks.result(), 1);
  EXPECT_EQ(chunks.staff().nStrokes, 1);
  for (long k = 0; k < chunks.staff().nChunks; ++k) {
    EXPECT_NE(chunks.chunk(k).type, kChunkPenUp);
    EXPECT_GE(chunks.chunk(k).firstBr, 0);
    EXPECT_GE(chunks.chunk(k).cls, 300);
  }
  // A percent sign: two rings and the slash between, three strokes and two pen-up moves.
  TChunks percent({Arc(20, 20, 10, -90, 270, 16), Line(60, 10, 10, 90, 16), Arc(55, 80, 10, -90, 270, 16)});
  ASSERT_GT(percent.result(), 0);
  EXPECT_EQ(percent.staff().nStrokes, 3);
  long penUps = 0;
  for (long k = 0; k < percent.staff().nChunks; ++k)
    if (percent.chunk(k).type == kChunkPenUp) ++penUps;
  EXPECT_EQ(penUps, 2);
}

TEST(ChunkConstruction, TooManyChunksAreRefusedAsAWhole) {
  // A zigzag of 101 strokes down and up.
  Points zigzag = {{0, 0}};
  for (int k = 1; k <= 101; ++k)
    zigzag = Join(zigzag, Line(6 * (k - 1), k % 2 == 1 ? 0 : 60, 6 * k, k % 2 == 1 ? 60 : 0, 3));
  TChunks chunks({zigzag});
  EXPECT_EQ(chunks.result(), -1);
  // One chunk fewer is built.
  zigzag.resize(zigzag.size() - 3);
  TChunks fewer({zigzag});
  EXPECT_EQ(fewer.result(), 100);
}

TEST(ChunkConstruction, RandomScribblesKeepEveryIndexInsideTheirArraysThroughTheSearches) {
  std::mt19937 random(15133);
  int built = 0;
  for (int word = 0; word < 300; ++word) {
    std::vector<Points> strokes(1 + random() % 4);
    for (Points& stroke : strokes) {
      int x = static_cast<int>(random() % 300);
      int y = static_cast<int>(random() % 200);
      size_t points = 1 + random() % 60;
      for (size_t k = 0; k < points; ++k) {
        x = std::clamp(x + static_cast<int>(random() % 21) - 10, 0, 400);
        y = std::clamp(y + static_cast<int>(random() % 21) - 10, 0, 300);
        stroke.emplace_back(x, y);
      }
    }
    TChunks chunks(strokes);
    const tag_CHUNK_STAFF& staff = chunks.staff();
    if (chunks.result() < 0) continue;
    ++built;
    ASSERT_LE(staff.nChunks, 100);
    for (long k = 0; k < staff.nChunks; ++k) {
      const tag_CHUNK& c = staff.chunks[k];
      ASSERT_TRUE(c.first >= 0 && c.first <= c.last && c.last < staff.nApx) << word;
      if (c.type == kChunkPenUp) continue;
      ASSERT_TRUE(c.firstBr >= 0 && c.firstBr <= c.lastBr && c.lastBr < staff.nBrackets) << word;
      for (long b = c.firstBr; b <= c.lastBr; ++b) {
        ASSERT_EQ(staff.brackets[b].chunk, k) << word;
        ASSERT_TRUE(staff.brackets[b].first >= c.first && staff.brackets[b].last <= c.last) << word;
      }
      ASSERT_TRUE(c.stroke >= 0 && c.stroke < staff.nStrokes) << word;
      ASSERT_GE(c.lo, 0) << word;
    }
    for (long k = 0; k < staff.nApx; ++k)
      ASSERT_TRUE(staff.apx[k].ind > 0 && staff.apx[k].ind < staff.nTrace) << word;
    // The band, the loops and the digit searches over the same chunks.
    DefHeightsForNumber(chunks.edit());
    GetCircles(chunks.edit());
    SearchDigit_L(chunks.edit());
    SearchDigit_K(chunks.edit());
    ASSERT_EQ(New_SearchDigit_V(chunks.edit(), number_test::StrokesBox(staff), staff.numHeight), -1) << word;
    SearchDigit_S(chunks.edit());
    Check_4(chunks.edit());
    for (long k = 0; k < staff.lo->count; ++k) {
      const tag_LOWOBJ& obj = staff.lo->objects[k];
      ASSERT_TRUE(obj.first >= 0 && obj.first <= obj.last && obj.last < staff.nApx) << word;
    }
  }
  EXPECT_GT(built, 250);
}

}  // namespace
}  // namespace chunk_construction_test
