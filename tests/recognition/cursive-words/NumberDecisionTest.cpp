// The number decision's helpers: the characters of the symbol codes, digits that are parts of letters,
// digits written in a usual way, strokes beside each other, and approximation points copied out.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "recognition/cursive-words/DigitSearchL.h"
#include "recognition/cursive-words/NumberDecision.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"
#include "tests/recognition/cursive-words/NumberTraces.h"

namespace number_decision_test {
namespace {

using number_test::Line;
using number_test::TChunks;

long AddOver(TChunks* chunks, long firstStroke, long lastStroke, int32_t code) {
  tag_CHUNK_STAFF* staff = chunks->edit();
  return LO_Add(staff->lo, staff->apx, kClassCandidate,
                staff->chunks[staff->strokes[firstStroke].firstChunk].first,
                staff->chunks[staff->strokes[lastStroke].lastChunk].last, code, 1);
}

// A pound sign's body in one stroke: a hook into its top (form 0 small, form 1 rising from the lower
// left), the stem down to the left, and the base to the right; a dash across the stem after it.
number_test::Points PoundBody(int form) {
  number_test::Points body;
  if (form == 0) {
    body = Line(55, 20, 45, 10, 3);
    body = number_test::Join(body, Line(45, 10, 30, 20, 4));
    body = number_test::Join(body, Line(30, 20, 28, 85, 14));
  } else {
    body = Line(32, 25, 40, 10, 4);
    body = number_test::Join(body, Line(40, 10, 22, 22, 4));
    body = number_test::Join(body, Line(22, 22, 2, 85, 14));
  }
  int x0 = body.back().first;
  body = number_test::Join(body, Line(x0, 85, x0 + 22, 78, 5));
  return number_test::Join(body, Line(x0 + 22, 78, x0 + 37, 82, 4));
}

int32_t Pounds(TChunks* chunks) {
  AddOver(chunks, 1, 1, CandidateCode(1, 13));  // the dash
  FindPound(chunks->edit());
  std::vector<int32_t> found = number_test::Candidates(chunks);
  return static_cast<int32_t>(std::count(found.begin(), found.end(), 1570 * 10 - 1));
}

TEST(NumberDecision, ADashAcrossAHookedStemWithABaseIsAPoundSign) {
  TChunks pound({PoundBody(0), Line(10, 50, 50, 50, 8)});
  ASSERT_GT(pound.result(), 0);
  EXPECT_EQ(Pounds(&pound), 1);
  // A dash below the stem's middle is none.
  TChunks low({PoundBody(0), Line(10, 80, 50, 80, 8)});
  ASSERT_GT(low.result(), 0);
  EXPECT_EQ(Pounds(&low), 0);
}

TEST(NumberDecision, AHookRisingIntoTheTopPassesOnlyAsTheHandheldTurnedIt) {
  // The hook's direction turned by the stem's comes to 24: corrected it is 0 (no hook); the handheld
  // took 23 off and read 1.
  for (bool fixed : {true, false}) {
    TRomBugs bugs(fixed);
    TChunks pound({PoundBody(1), Line(10, 50, 50, 50, 8)});
    ASSERT_GT(pound.result(), 0);
    EXPECT_EQ(Pounds(&pound), fixed ? 0 : 1) << fixed;
  }
}

TEST(NumberDecision, SymbolCodesAreCharactersOfTheSystemsSet) {
  const std::pair<int32_t, uint8_t> cases[] = {
      {0, '0'},  {9, '9'},  {13, '-'},  {16, '/'}, {25, 0xC7}, {26, 0xC8}, {27, 0},   {28, 0},  {29, 0},
      {41, '4'}, {44, '4'}, {70, 0xA3}, {71, '#'}, {72, 0xB4}, {81, '1'},  {99, '9'}, {100, 0}, {-1, 0}};
  for (auto [code, character] : cases)
    EXPECT_EQ(DigitChar(code), character) << code;
}

TEST(NumberDecision, SignsAreUsualWhateverTheirStrokesAndDigitsByTheirStrokes) {
  TChunks chunks({Line(20, 20, 20, 90, 12), Line(40, 20, 40, 90, 12), Line(80, 20, 80, 90, 12)});
  ASSERT_GT(chunks.result(), 0);
  tag_CHUNK_STAFF* staff = chunks.edit();
  struct SCase {
    int32_t symbol;
    long first, last;
    int usual;
  };
  const SCase cases[] = {{23, 0, 2, 1}, {24, 0, 0, 1}, {70, 0, 2, 1}, {72, 1, 1, 1}, {13, 0, 0, 0},
                         {8, 0, 0, 1},  {8, 0, 1, 0},  {4, 0, 1, 1},  {4, 0, 2, 0},  {7, 1, 1, 1},
                         {7, 0, 1, 0},  {3, 2, 2, 1},  {1, 1, 2, 1}};
  for (const SCase& c : cases) {
    long k = AddOver(&chunks, c.first, c.last, CandidateCode(1, c.symbol));
    EXPECT_EQ(UsualWay(staff, &staff->lo->objects[k]), c.usual)
        << c.symbol << " " << c.first << "-" << c.last;
  }
}

TEST(NumberDecision, AOneUnderABarIsPartOfALetterAndACrossedSevenTakesItsBar) {
  // A stick with a bar across its middle written after it (a t), and a stick with a bar in the stroke
  // before it (a crossed 7).
  TChunks t({Line(30, 10, 30, 90, 16), Line(10, 40, 50, 40, 8)});
  ASSERT_GT(t.result(), 0);
  tag_CHUNK_STAFF* staff = t.edit();
  long one = AddOver(&t, 0, 0, CandidateCode(1, 1));
  EXPECT_EQ(PartOfLetters(staff->lo, &staff->lo->objects[one], staff->chunks, staff->apx, staff->realInd,
                          staff->strokes, staff->nStrokes, 1),
            1);
  EXPECT_EQ(staff->lo->objects[one].code, kLowObjectDiscarded);
  TChunks crossed(
      {Line(10, 50, 50, 50, 8), number_test::Join(Line(10, 10, 50, 10, 8), Line(50, 10, 30, 90, 16))});
  ASSERT_GT(crossed.result(), 0);
  staff = crossed.edit();
  long s = AddOver(&crossed, 1, 1, CandidateCode(1, 7));
  long before = staff->lo->count;
  EXPECT_EQ(PartOfLetters(staff->lo, &staff->lo->objects[s], staff->chunks, staff->apx, staff->realInd,
                          staff->strokes, staff->nStrokes, 7),
            1);
  EXPECT_EQ(staff->lo->objects[s].code, kLowObjectDiscarded);
  ASSERT_EQ(staff->lo->count, before + 1);
  const tag_LOWOBJ& replacement = staff->lo->objects[before];
  EXPECT_EQ(replacement.code, CandidateCode(1, 7));
  EXPECT_EQ(replacement.param, 33);
  EXPECT_EQ(replacement.first, staff->chunks[staff->strokes[0].firstChunk].first);
}

TEST(NumberDecision, StrokesInOneColumnApartAndBeside) {
  TChunks chunks({Line(20, 20, 20, 90, 12), Line(10, 50, 30, 50, 6), Line(80, 20, 80, 90, 12)});
  ASSERT_GT(chunks.result(), 0);
  const tag_CHUNK_STAFF& staff = chunks.staff();
  EXPECT_EQ(StrokeBeside(&staff, 1, 0), 1);  // the stick lies within the bar's width
  EXPECT_EQ(StrokeBeside(&staff, 0, 2), 0);
}

// A final answer (class 1900) of the symbol over the strokes first ... last.
long Final(TChunks* chunks, long first, long last, int32_t symbol) {
  tag_CHUNK_STAFF* staff = chunks->edit();
  return LO_Add(staff->lo, staff->apx, 1900, staff->chunks[staff->strokes[first].firstChunk].first,
                staff->chunks[staff->strokes[last].lastChunk].last, CandidateCode(1, symbol), 1);
}

TEST(NumberDecision, DigitsOnOneLineAreANumberAndNoDigitsNever) {
  TChunks digits({Line(20, 20, 20, 90, 12), Line(50, 20, 50, 90, 12), Line(80, 20, 80, 90, 12)});
  ASSERT_GT(digits.result(), 0);
  Final(&digits, 0, 0, 1);
  Final(&digits, 1, 1, 1);
  Final(&digits, 2, 2, 7);
  EXPECT_EQ(SearchNumber(digits.edit()), 1);
  TChunks signs({Line(20, 20, 20, 90, 12), Line(50, 20, 50, 90, 12)});
  ASSERT_GT(signs.result(), 0);
  Final(&signs, 0, 0, 16);
  Final(&signs, 1, 1, 16);
  EXPECT_EQ(SearchNumber(signs.edit()), 0);
}

TEST(NumberDecision, ADashInOneColumnWithAStrokeTakesThatStrokesAnswersAlong) {
  // A stick and a dash across it: the "1" and the "-" go, and nothing is left to read.
  TChunks t({Line(30, 10, 30, 90, 16), Line(10, 40, 50, 40, 8), Line(80, 10, 80, 90, 16)});
  ASSERT_GT(t.result(), 0);
  long one = Final(&t, 0, 0, 1);
  long dash = Final(&t, 1, 1, 13);
  long seven = Final(&t, 2, 2, 7);
  SearchNumber(t.edit());
  const LOBlock* lo = t.staff().lo;
  EXPECT_EQ(lo->objects[one].code, kLowObjectDiscarded);
  EXPECT_EQ(lo->objects[dash].code, kLowObjectDiscarded);
  EXPECT_NE(lo->objects[seven].code, kLowObjectDiscarded);
}

TEST(NumberDecision, AVeryWideDigitIsALetterUnlessAsTheHandheld) {
  // Two digits of one height, the second three times as wide as it is high.
  for (bool fixed : {true, false}) {
    TRomBugs bugs(fixed);
    TChunks wide({Line(20, 20, 20, 90, 12), Line(40, 20, 250, 90, 30)});
    ASSERT_GT(wide.result(), 0);
    Final(&wide, 0, 0, 1);
    Final(&wide, 1, 1, 2);
    EXPECT_EQ(SearchNumber(wide.edit()), fixed ? 0 : 1) << fixed;
  }
}

TEST(NumberDecision, ApproximationPointsAreCopiedBetweenPenLifts) {
  tag_wapx_type apx[3]{};
  for (int k = 0; k < 3; ++k) {
    apx[k].x = 10 * k;
    apx[k].y = 5 * k;
  }
  tag_WORD_TRACE trace[5]{};
  EXPECT_EQ(ComposeTrace(apx, 1, 2, trace), 1);
  EXPECT_EQ(trace[0].y, -1);
  EXPECT_EQ(trace[1].x, 10);
  EXPECT_EQ(trace[2].y, 10);
  EXPECT_EQ(trace[3].x, -1);
  EXPECT_EQ(trace[3].y, -1);
}

}  // namespace
}  // namespace number_decision_test
