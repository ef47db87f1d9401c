// The digit search L over jittered Hershey digits and hand-made records: the candidates it proposes,
// the top bar of a five, and the check that drops doubtful open fours.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "recognition/cursive-words/DigitSearchL.h"
#include "recognition/cursive-words/LowObjects.h"
#include "recognition/cursive-words/NumberHeights.h"
#include "tests/recognition/cursive-trajectory/WordTraces.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"
#include "tests/recognition/cursive-words/NumberTraces.h"

namespace digit_search_l_test {
namespace {

using number_test::Candidates;
using number_test::TChunks;

std::vector<int32_t> SearchL(TChunks* chunks) {
  DefHeightsForNumber(chunks->edit());
  GetCircles(chunks->edit());
  SearchDigit_L(chunks->edit());
  return Candidates(chunks);
}

// The cursive hand's fives (a body turning counter-clockwise into its belly, the bar drawn apart) are
// proposed as fives found with their bar beside; its other digits and signs propose nothing here.
TEST(DigitSearchL, TheCursiveHandsFivesAreFivesWithTheirBar) {
  std::vector<WordTraces::Word> words =
      WordTraces::Read(cursive_words_test::kCursiveResources + "/number-traces-cursive.txt");
  if (words.empty()) GTEST_SKIP() << "no number traces";
  for (const WordTraces::Word& word : words) {
    TChunks chunks(word.trace);
    ASSERT_GT(chunks.result(), 0) << word.text;
    std::vector<int32_t> found = SearchL(&chunks);
    bool five = word.text.find('5') != std::string::npos;
    EXPECT_EQ(found, five ? std::vector<int32_t>{CandidateCode(1, 5) * 10 + 3} : std::vector<int32_t>{})
        << word.text;
  }
  // The search leaves the work class on the bodies it walked.
  TChunks five(words[0].trace);
  SearchL(&five);
  EXPECT_EQ(LO_GetWorkClassID(five.edit()->lo), kClassBent);
}

TEST(DigitSearchL, TheScriptHandsDigitsProposeNothingHere) {
  std::vector<WordTraces::Word> words =
      WordTraces::Read(cursive_words_test::kCursiveResources + "/number-traces.txt");
  if (words.empty()) GTEST_SKIP() << "no number traces";
  for (const WordTraces::Word& word : words) {
    TChunks chunks(word.trace);
    ASSERT_GT(chunks.result(), 0) << word.text;
    EXPECT_EQ(SearchL(&chunks), std::vector<int32_t>{}) << word.text;
  }
}

TEST(DigitSearchL, AFivesBarMustStandAtItsTop) {
  // Body: a stick of 80; bars: a short stroke at the top right of it, and the same stroke low down.
  TChunks chunks({number_test::Line(20, 20, 20, 100, 16), number_test::Line(22, 22, 50, 22, 6),
                  number_test::Line(22, 90, 50, 90, 6)});
  ASSERT_GT(chunks.result(), 0);
  const tag_CHUNK_STAFF& staff = chunks.staff();
  ASSERT_EQ(staff.nStrokes, 3);
  const tag_CHUNK& body = staff.chunks[staff.strokes[0].lastChunk];
  EXPECT_EQ(BarBeside(&staff, body.last, 0, &staff.strokes[0], &staff.strokes[1]), 1);
  EXPECT_EQ(BarBeside(&staff, body.last, 0, &staff.strokes[0], &staff.strokes[2]), 0);
  // A bar as high as half the body is no bar.
  EXPECT_EQ(BarBeside(&staff, body.last, 0, &staff.strokes[1], &staff.strokes[0]), 0);
}

TEST(DigitSearchL, OpenFoursTallerThanTwiceTheDigitsOrSharingAChunkAreDropped) {
  // Three sticks: chunk ordinals 0, 1 and 2.
  TChunks chunks({number_test::Line(20, 20, 20, 60, 8), number_test::Line(50, 20, 50, 60, 8),
                  number_test::Line(80, 20, 80, 120, 16)});
  ASSERT_GT(chunks.result(), 0);
  tag_CHUNK_STAFF* staff = chunks.edit();
  auto chunkRange = [&](long ordinal) {
    const tag_CHUNK& c = staff->chunks[staff->realInd[ordinal]];
    return std::pair<long, long>{c.first, c.last};
  };
  auto add = [&](long ordinal, int32_t code) {
    auto [first, last] = chunkRange(ordinal);
    return LO_Add(staff->lo, staff->apx, kClassCandidate, first, last, code, 1);
  };
  long seven = add(0, CandidateCode(1, 7));  // a digit 40 high
  long one = add(1, CandidateCode(1, 1));    // a "1" 40 high
  long shared = add(0, 1541);                // an open four on the seven's chunk
  long besideOne = add(1, 1541);             // an open four on the "1"'s chunk
  long tall = add(2, 1541);                  // an open four 100 high
  LO_SetWorkClass(staff->lo, kClassArc);
  Check_4(staff);
  EXPECT_EQ(LO_GetWorkClassID(staff->lo), kClassArc);
  EXPECT_NE(staff->lo->objects[seven].code, kLowObjectDiscarded);
  EXPECT_NE(staff->lo->objects[one].code, kLowObjectDiscarded);
  EXPECT_EQ(staff->lo->objects[shared].code, kLowObjectDiscarded);
  EXPECT_NE(staff->lo->objects[besideOne].code, kLowObjectDiscarded);
  EXPECT_EQ(staff->lo->objects[tall].code, kLowObjectDiscarded);
}

}  // namespace
}  // namespace digit_search_l_test
