// The digit search L over jittered Hershey digits and hand-made records: the candidates it proposes,
// the top bar of a five, and the check that drops doubtful open fours.
#include <gtest/gtest.h>

#include <algorithm>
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
using number_test::Line;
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
  bool read = number_test::ForEachNumberTrace(
      cursive_words_test::kCursiveResources, "number-traces-cursive.txt",
      [](const std::string& text, TChunks* chunks) {
        ASSERT_GT(chunks->result(), 0) << text;
        std::vector<int32_t> found = SearchL(chunks);
        bool five = text.find('5') != std::string::npos;
        EXPECT_EQ(found, five ? std::vector<int32_t>{CandidateCode(1, 5) * 10 + 3} : std::vector<int32_t>{})
            << text;
        // The search leaves the work class on the bodies it walked.
        EXPECT_EQ(LO_GetWorkClassID(chunks->edit()->lo), kClassBent);
      });
  if (!read) GTEST_SKIP() << "no number traces";
}

TEST(DigitSearchL, TheScriptHandsDigitsProposeNothingHere) {
  bool read = number_test::ForEachNumberTrace(cursive_words_test::kCursiveResources, "number-traces.txt",
                                              [](const std::string& text, TChunks* chunks) {
                                                ASSERT_GT(chunks->result(), 0) << text;
                                                EXPECT_EQ(SearchL(chunks), std::vector<int32_t>{}) << text;
                                              });
  if (!read) GTEST_SKIP() << "no number traces";
}

// An S body written in one stroke from its top right and a stick drawn down across it.
number_test::Points DollarBody(bool wideTail) {
  number_test::Points body = number_test::Arc(35, 30, 18, -45, -270, 16);
  body = number_test::Join(body, number_test::Arc(35, 66, 18, -90, 135, 18));
  if (wideTail)
    body = number_test::Join(body, Line(body.back().first, body.back().second, body.back().first + 70,
                                        body.back().second - 20, 10));
  return body;
}

TEST(DigitSearchL, AnSCrossedByAStickAtTheWordsEndIsADollarSign) {
  TChunks dollar({DollarBody(false), Line(35, 0, 35, 100, 20)});
  ASSERT_GT(dollar.result(), 0);
  EXPECT_EQ(SearchL(&dollar), std::vector<int32_t>{CandidateCode(1, kSymbolDollar) * 10 + 1});
  // The same pair in the middle of a longer number is no dollar sign (the body may still be read
  // otherwise).
  std::vector<number_test::Points> strokes;
  for (int k = 0; k < 3; ++k)
    strokes.push_back(Line(-150 + 40 * k, 10, -150 + 40 * k, 90, 12));
  strokes.push_back(DollarBody(false));
  strokes.push_back(Line(35, 0, 35, 100, 20));
  for (int k = 0; k < 3; ++k)
    strokes.push_back(Line(120 + 40 * k, 10, 120 + 40 * k, 90, 12));
  for (auto& stroke : strokes)
    for (auto& p : stroke)
      p.first += 200;
  TChunks longer(strokes);
  ASSERT_GT(longer.result(), 0);
  std::vector<int32_t> found = SearchL(&longer);
  EXPECT_EQ(std::count(found.begin(), found.end(), CandidateCode(1, kSymbolDollar) * 10 + 1), 0);
}

TEST(DigitSearchL, ADollarSignsWideTailRefusesItUnlessAsTheHandheld) {
  for (bool fixed : {true, false}) {
    TRomBugs bugs(fixed);
    TChunks dollar({DollarBody(true), Line(35, 0, 35, 100, 20)});
    ASSERT_GT(dollar.result(), 0);
    std::vector<int32_t> found = SearchL(&dollar);
    EXPECT_EQ(std::count(found.begin(), found.end(), CandidateCode(1, kSymbolDollar) * 10 + 1),
              fixed ? 0 : 1);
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

// A seven in one stroke whose bar sags as it goes right and breaks at a sharp corner into the stem is
// one body turning counter-clockwise (a bowed bracket, then a straight one), read here as a 7; with a
// foot going right it is a 2. A bar of straight lines turns clockwise at its corner and is joined with
// the stem into one clockwise arc, which this search does not read.
TEST(DigitSearchL, ASevenWhoseBarSagsIntoItsStemIsOneBodyReadAsASeven) {
  using number_test::Arc;
  using number_test::Join;
  using Classes = std::vector<std::pair<int, int>>;
  const number_test::Points sagging = Join(Arc(30, -10, 25, 140, 60, 8), Line(42, 12, 25, 90, 16));
  struct SCase {
    const char* name;
    number_test::Points stroke;
    Classes classes;
    std::vector<int32_t> found;
  };
  const std::vector<SCase> cases = {
      {"sagging bar", sagging, {{500, 501}}, {CandidateCode(1, 7) * 10 + 1}},
      {"sagging bar with a foot",
       Join(sagging, Line(25, 90, 60, 70, 8)),
       {{500, 501}, {300, 301}},
       {CandidateCode(1, 2) * 10 + 1}},
      {"straight bar", Join(Line(10, 10, 50, 10, 8), Line(50, 10, 25, 90, 16)), {{400, 401}}, {}},
  };
  for (const SCase& c : cases) {
    TChunks chunks({c.stroke});
    ASSERT_GT(chunks.result(), 0) << c.name;
    EXPECT_EQ(chunks.Classes(), c.classes) << c.name;
    EXPECT_EQ(SearchL(&chunks), c.found) << c.name;
  }
}

}  // namespace
}  // namespace digit_search_l_test
