// The three-to-five and six corrections: a 3 whose waist is a wide corner and whose bulge is flat is
// a 5, a rounded waist stays a 3, a narrow 2 of a downward start and a counter-clockwise end is a 6,
// an 8 of the same two chunks whose end lies to one side of its start is a 0, and the handheld's
// carried-over bulge and waist.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/cursive-words/DigitSearchL.h"
#include "recognition/cursive-words/NumberCorrections.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"
#include "tests/recognition/cursive-words/NumberTraces.h"

namespace number_corrections_test {
namespace {

using number_test::Join;
using number_test::Line;
using number_test::Points;
using number_test::TChunks;

// A 3 in one stroke from (10, 20): out to its bulge, back to its waist at x 8, down to its lower bow.
Points Three(int waistTurnX, int waistTurnY) {
  Points points = Line(10, 20, 50, 25, 8);
  points = Join(points, Line(50, 25, 8, 35, 8));
  points = Join(points, Line(8, 35, waistTurnX, waistTurnY, 8));
  return Join(points, Line(waistTurnX, waistTurnY, 5, 90, 6));
}

long AddOver(TChunks* chunks, long stroke, int32_t code) {
  tag_CHUNK_STAFF* staff = chunks->edit();
  const tag_STK& s = staff->strokes[stroke];
  return LO_Add(staff->lo, staff->apx, kClassCandidate, staff->chunks[s.firstChunk].first,
                staff->chunks[s.lastChunk].last, code, 1);
}

int32_t Corrected(TChunks* chunks, std::vector<long> objects) {
  tag_CHUNK_STAFF* staff = chunks->edit();
  std::vector<tag_LOWOBJ*> objs;
  for (long k : objects)
    objs.push_back(&staff->lo->objects[k]);
  ThreeToFive(staff->lo, staff->chunks, staff->apx, staff->realInd, objs.data(),
              static_cast<long>(objs.size()));
  return staff->lo->objects[objects[0]].code;
}

TEST(NumberCorrections, AThreeWithAWideWaistAndAFlatBulgeIsAFive) {
  TChunks wide({Three(30, 80)});
  ASSERT_GT(wide.result(), 0);
  EXPECT_EQ(Corrected(&wide, {AddOver(&wide, 0, CandidateCode(1, 3))}), 1305);
  // A rounded (narrow) waist stays a 3, and so does any other symbol.
  TChunks narrow({Three(50, 45)});
  ASSERT_GT(narrow.result(), 0);
  EXPECT_EQ(Corrected(&narrow, {AddOver(&narrow, 0, CandidateCode(1, 3))}), CandidateCode(1, 3));
  TChunks other({Three(30, 80)});
  EXPECT_EQ(Corrected(&other, {AddOver(&other, 0, CandidateCode(1, 8))}), CandidateCode(1, 8));
  EXPECT_EQ(ThreeToFive(other.edit()->lo, nullptr, nullptr, nullptr, nullptr, 0), 0);
}

TEST(NumberCorrections, TheHandheldCarriedABulgeAndWaistToTheNextThree) {
  // The 3, then a stick far to its right also read as a 3.
  for (bool fixed : {true, false}) {
    TRomBugs bugs(fixed);
    TChunks chunks({Three(30, 80), Line(100, 20, 100, 90, 12)});
    ASSERT_GT(chunks.result(), 0);
    long three = AddOver(&chunks, 0, CandidateCode(1, 3));
    long stick = AddOver(&chunks, 1, CandidateCode(1, 3));
    Corrected(&chunks, {three, stick});
    EXPECT_EQ(chunks.edit()->lo->objects[stick].code, fixed ? CandidateCode(1, 3) : 1305);
  }
}

TEST(NumberCorrections, ANarrowTwoOfADownwardStartAndACounterClockwiseEndIsASix) {
  // Hand-made records: chunk 0 runs down (elements 0-2), chunk 1 comes back up (elements 2-4).
  tag_wapx_type apx[5]{};
  const int32_t xy[5][2] = {{20, 10}, {10, 40}, {15, 60}, {30, 45}, {20, 35}};
  const int32_t chunkOf[5] = {1, 1, -1, 2, 2};
  for (int k = 0; k < 5; ++k) {
    apx[k].x = xy[k][0];
    apx[k].y = xy[k][1];
    apx[k].chunk = chunkOf[k];
  }
  tag_CHUNK chunks[2]{};
  chunks[0] = tag_CHUNK{};
  chunks[0].first = 0;
  chunks[0].last = 2;
  chunks[0].type = kChunkDown;
  chunks[0].subCls = 502;
  chunks[0].prev = -1;
  chunks[0].next = 1;
  chunks[0].left = 10;
  chunks[0].iLeft = 1;
  chunks[0].height = 50;
  chunks[0].ord = 0;
  chunks[1].first = 2;
  chunks[1].last = 4;
  chunks[1].type = kChunkUp;
  chunks[1].subCls = 402;
  chunks[1].prev = 0;
  chunks[1].next = -1;
  chunks[1].right = 30;
  chunks[1].xBeg = 15;
  chunks[1].xEnd = 20;
  chunks[1].height = 25;
  chunks[1].ord = 1;
  const int32_t realInd[2] = {0, 1};
  LOBlock* lo = LO_Create();
  ASSERT_NE(lo, nullptr);
  long two = LO_Add(lo, apx, kClassCandidate, 0, 4, CandidateCode(1, 2), 1);
  tag_LOWOBJ* objs[1] = {&lo->objects[two]};
  // 7 x 20 (the width) is less than 10 x 25 (the end's height): a 6.
  RecognizeZCCW(lo, chunks, apx, realInd, objs, 1);
  EXPECT_EQ(lo->objects[two].code, 1306);
  // A low end (12) under a start twice as tall, well inside the width at both its ends: a 6 as well.
  lo->objects[two].code = CandidateCode(1, 2);
  chunks[1].height = 12;
  RecognizeZCCW(lo, chunks, apx, realInd, objs, 1);
  EXPECT_EQ(lo->objects[two].code, 1306);
  // The same low end finishing at the right edge: a wide 2 stays a 2.
  lo->objects[two].code = CandidateCode(1, 2);
  chunks[1].xEnd = 28;
  RecognizeZCCW(lo, chunks, apx, realInd, objs, 1);
  EXPECT_EQ(lo->objects[two].code, CandidateCode(1, 2));
  // Read as an 8 with a tall end: both of the end's extremes lie on one side of the start's line, a 0.
  lo->objects[two].code = CandidateCode(1, 8);
  chunks[1].height = 40;
  chunks[1].iRight = 3;
  RecognizeZCCW(lo, chunks, apx, realInd, objs, 1);
  EXPECT_EQ(lo->objects[two].code, 1300);
  LO_Destroy(lo);
}

}  // namespace
}  // namespace number_corrections_test
