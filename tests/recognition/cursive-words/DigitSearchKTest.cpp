// The digit search K over jittered Hershey numbers and hand-made strokes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "recognition/cursive-words/DigitSearchK.h"
#include "recognition/cursive-words/DigitSearchL.h"
#include "recognition/cursive-words/LowObjects.h"
#include "recognition/cursive-words/NumberHeights.h"
#include "tests/recognition/cursive-trajectory/WordTraces.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"
#include "tests/recognition/cursive-words/NumberTraces.h"

namespace digit_search_k_test {
namespace {

using number_test::Candidates;
using number_test::Line;
using number_test::TChunks;

std::vector<int32_t> SearchK(TChunks* chunks) {
  DefHeightsForNumber(chunks->edit());
  GetCircles(chunks->edit());
  SearchDigit_K(chunks->edit());
  return Candidates(chunks);
}

int32_t Code(int32_t symbol, int32_t param) {
  return CandidateCode(2, symbol) * 10 + param;
}

// The cursive hand's eights (two S-shaped halves) and fours (bar and stick) are found; its ones, whose
// flag makes a bar over a stick, are offered as sevens too (the driver settles that); its other digits
// propose nothing here.
TEST(DigitSearchK, TheCursiveHandsEightsAndFours) {
  bool read =
      number_test::ForEachNumberTrace(cursive_words_test::kCursiveResources, "number-traces-cursive.txt",
                                      [](const std::string& text, TChunks* chunks) {
                                        ASSERT_GT(chunks->result(), 0) << text;
                                        std::vector<int32_t> found = SearchK(chunks);
                                        std::vector<int32_t> expected;
                                        if (text.find('8') != std::string::npos)
                                          expected.push_back(Code(8, 5));
                                        if (text.find('4') != std::string::npos)
                                          expected.push_back(Code(4, 1));
                                        std::erase(found, Code(7, 6));
                                        EXPECT_EQ(found, expected) << text;
                                      });
  if (!read) GTEST_SKIP() << "no number traces";
}

TEST(DigitSearchK, AHashSignOfFourCrossingStrokes) {
  std::vector<number_test::Points> hash = {Line(20, 40, 100, 40, 16), Line(20, 70, 100, 70, 16),
                                           Line(40, 20, 40, 100, 16), Line(75, 20, 75, 100, 16)};
  TChunks chunks(hash);
  ASSERT_GT(chunks.result(), 0);
  std::vector<int32_t> found = SearchK(&chunks);
  EXPECT_EQ(std::count(found.begin(), found.end(), CandidateCode(2, 71) * 10 - 1), 1);
  // Wavy bars of four chunks each put the fourth stroke's last chunk at index 12: no hash sign.
  auto wavy = [](int y) {
    number_test::Points points = Line(20, y, 40, y + 14, 4);
    points = number_test::Join(points, Line(40, y + 14, 60, y, 4));
    points = number_test::Join(points, Line(60, y, 80, y + 14, 4));
    return number_test::Join(points, Line(80, y + 14, 100, y, 4));
  };
  TChunks waves({wavy(35), wavy(65), Line(40, 20, 40, 100, 16), Line(75, 20, 75, 100, 16)});
  ASSERT_GT(waves.result(), 0);
  ASSERT_GE(waves.staff().strokes[3].lastChunk, 12);
  found = SearchK(&waves);
  EXPECT_EQ(std::count(found.begin(), found.end(), CandidateCode(2, 71) * 10 - 1), 0);
}

TEST(DigitSearchK, AnXOfTwoSticksDiscardsAFourOverTheSameStrokes) {
  TChunks x({Line(20, 20, 60, 100, 16), Line(60, 20, 20, 100, 16)});
  ASSERT_GT(x.result(), 0);
  tag_CHUNK_STAFF* staff = x.edit();
  long last = staff->chunks[staff->strokes[1].lastChunk].last;
  long four = LO_Add(staff->lo, staff->apx, kClassCandidate, 0, last, CandidateCode(2, 4), 1);
  std::vector<int32_t> found = SearchK(&x);
  EXPECT_EQ(std::count(found.begin(), found.end(), Code(69, 9)), 1);
  EXPECT_EQ(staff->lo->objects[four].code, kLowObjectDiscarded);
}

TEST(DigitSearchK, AWideStickIsNeitherASevenNorAFour) {
  // A bar and a stick leaning so far that it is wider than high by more than a tenth.
  TChunks leaning({number_test::Join(Line(10, 10, 60, 10, 10), Line(60, 10, 0, 60, 12))});
  ASSERT_GT(leaning.result(), 0);
  EXPECT_EQ(SearchK(&leaning), std::vector<int32_t>{});
}

TEST(DigitSearchK, ASmallRingsLeadInMustFitItUnlessAsTheHandheld) {
  // A stroke: a lead-in of no shape class of its own, then two counter-clockwise arcs.
  tag_CHUNK chunks[3]{};
  chunks[0].type = kChunkUp;
  chunks[0].cls = kClassComplex;
  chunks[0].height = 4;
  chunks[0].right = 30;
  chunks[0].next = 1;
  for (int k = 1; k < 3; ++k) {
    chunks[k].type = k == 1 ? kChunkDown : kChunkUp;
    chunks[k].cls = kClassArc;
    chunks[k].subCls = 402;
    chunks[k].height = 20;
    chunks[k].prev = k - 1;
    chunks[k].next = k == 1 ? 2 : -1;
  }
  chunks[1].xBeg = 30;
  chunks[1].xEnd = 38;
  chunks[1].right = 38;
  tag_STK stroke{};
  stroke.firstChunk = 0;
  stroke.lastChunk = 2;
  {
    cursive_words_test::TRomBugs bugs(true);
    EXPECT_EQ(SmallRing(chunks, &stroke, 0, 40), 0);
    chunks[0].cls = kClassStraight;
    EXPECT_EQ(SmallRing(chunks, &stroke, 0, 40), 1);
    chunks[0].cls = kClassComplex;
  }
  {
    cursive_words_test::TRomBugs bugs(false);
    EXPECT_EQ(SmallRing(chunks, &stroke, 0, 40), 1);
  }
}

}  // namespace
}  // namespace digit_search_k_test
