// The digit search S over hand-made strokes: rings, pairs of arcs, bars, marks and the places where the
// handheld's behaviour differs; and over jittered Hershey numbers, where every answer stays in the
// trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "recognition/cursive-words/DigitSearchK.h"
#include "recognition/cursive-words/DigitSearchL.h"
#include "recognition/cursive-words/DigitSearchS.h"
#include "recognition/cursive-words/LowObjects.h"
#include "recognition/cursive-words/NumberHeights.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"
#include "tests/recognition/cursive-words/NumberTraces.h"

namespace digit_search_s_test {
namespace {

using cursive_words_test::TRomBugs;
using number_test::Arc;
using number_test::Candidates;
using number_test::Join;
using number_test::Line;
using number_test::Points;
using number_test::TChunks;

std::vector<int32_t> SearchS(TChunks* chunks) {
  DefHeightsForNumber(chunks->edit());
  GetCircles(chunks->edit());
  SearchDigit_S(chunks->edit());
  return Candidates(chunks);
}

// An answer of this search as Candidates() gives it: its code x 10 + its rule.
constexpr int32_t Answer(int32_t symbol, int32_t rule) {
  return (kSearchSBase + symbol) * 10 + rule;
}

// The used marks of the drawn chunks in order.
std::vector<int32_t> Marks(const TChunks& chunks) {
  std::vector<int32_t> marks;
  const tag_CHUNK_STAFF& staff = chunks.staff();
  for (long k = 0; k < staff.nChunks; ++k)
    if (staff.chunks[k].type != kChunkPenUp) marks.push_back(staff.chunks[k].used);
  return marks;
}

// The codes of the objects of a class, deleted ones included.
std::vector<int32_t> ClassCodes(const TChunks& chunks, int32_t cls) {
  std::vector<int32_t> codes;
  const LOBlock* lo = chunks.staff().lo;
  for (long k = 0; k < lo->count; ++k)
    if (lo->objects[k].cls == cls) codes.push_back(lo->objects[k].code);
  return codes;
}

Points Ring(int cx, int cy, int r, int from) {
  return Arc(cx, cy, r, from, from - 360, 36);
}

struct SPairCase {
  const char* name;
  std::vector<Points> strokes;
  std::vector<int32_t> answers;
  std::vector<int32_t> marks;
};

// Rings of two arcs read as 0, a small loop under a tall arc as 6, and a ring beside a slash with a
// ring at its foot as %; a pair closed onto the arc before it marks its chunks 13, every other answer
// marks 10.
TEST(DigitSearchS, ArcPairsGiveZeroSixAndPercentWithTheirMarks) {
  const std::vector<SPairCase> cases = {
      {"counter-clockwise ring from the top", {Ring(50, 50, 40, -90)}, {Answer(0, 1)}, {10, 10}},
      {"counter-clockwise ring from the bottom", {Ring(50, 50, 40, 90)}, {Answer(0, 1)}, {13, 13}},
      {"clockwise ring from the top", {Arc(50, 50, 40, -90, 270, 36)}, {Answer(0, 1)}, {10, 10}},
      {"six",
       {Join(Arc(60, 60, 50, -60, -270, 20), Arc(60, 85, 25, 90, -270, 30))},
       {Answer(6, 1)},
       {10, 10, 10}},
      {"percent",
       {Join(Ring(30, 30, 15, -90), Line(30, 15, 70, 100, 8)), Ring(70, 85, 15, -90)},
       {Answer(17, 1)},
       {10, 10, 10, 10, 10}},
  };
  for (const SPairCase& c : cases) {
    TChunks chunks(c.strokes);
    ASSERT_GT(chunks.result(), 0) << c.name;
    EXPECT_EQ(SearchS(&chunks), c.answers) << c.name;
    EXPECT_EQ(Marks(chunks), c.marks) << c.name;
  }
}

TEST(DigitSearchS, FewerThanFourChunksNeverMakeAnOpenParenthesis) {
  Points bow = Arc(80, 50, 50, -120, -240, 24);
  TChunks alone({bow});
  ASSERT_GT(alone.result(), 0);
  ASSERT_LT(alone.staff().nReal, 4);
  EXPECT_EQ(SearchS(&alone), std::vector<int32_t>{});
  TChunks beside({bow, Ring(120, 50, 40, -90), Line(200, 10, 200, 90, 16)});
  ASSERT_GT(beside.result(), 0);
  ASSERT_EQ(beside.staff().nReal, 4);
  std::vector<int32_t> found = SearchS(&beside);
  EXPECT_EQ(std::count(found.begin(), found.end(), Answer(10, 32)), 1);
}

// A bar crossing an upright that is not the number's first stroke: a dash over the bar alone when the
// upright comes before it, nothing when it comes after; the strokes are used either way.
TEST(DigitSearchS, ABarCrossingALaterUprightIsADashOrNothing) {
  struct SCase {
    const char* name;
    std::vector<Points> strokes;
    std::vector<int32_t> answers;
  };
  const std::vector<SCase> cases = {
      {"upright before the bar",
       {Ring(50, 50, 40, -90), Line(120, 10, 120, 90, 16), Line(95, 50, 145, 50, 10)},
       {Answer(0, 1), Answer(13, 35)}},
      {"upright after the bar",
       {Ring(50, 50, 40, -90), Line(95, 50, 145, 50, 10), Line(120, 10, 120, 90, 16)},
       {Answer(0, 1)}},
  };
  for (const SCase& c : cases) {
    TChunks chunks(c.strokes);
    ASSERT_GT(chunks.result(), 0) << c.name;
    EXPECT_EQ(SearchS(&chunks), c.answers) << c.name;
    EXPECT_EQ(Marks(chunks), (std::vector<int32_t>{10, 10, 10, 10})) << c.name;
    const tag_CHUNK_STAFF& staff = chunks.staff();
    const tag_LOWOBJ& dash = staff.lo->objects[staff.lo->count - 1];
    if (c.answers.size() == 2) {
      const tag_STK& bar = staff.strokes[2];
      EXPECT_EQ(dash.first, staff.chunks[bar.firstChunk].first) << c.name;
      EXPECT_EQ(dash.last, staff.chunks[bar.lastChunk].last) << c.name;
    }
  }
  // The first stroke crossed by the bar after it makes a plus sign over both.
  TChunks plus({Line(50, 10, 50, 90, 16), Line(15, 50, 85, 50, 14)});
  ASSERT_GT(plus.result(), 0);
  EXPECT_EQ(SearchS(&plus), std::vector<int32_t>{Answer(12, 35)});
}

// A dot high up whose pen move comes from below (pointing up) ends the search: it and the dots after it
// stay pending. Coming down from the top of the stroke before, the high dots are dropped.
TEST(DigitSearchS, ADotReachedUpwardsEndsTheSearchWithTheDotsPending) {
  constexpr int32_t kDot = kSearchSBase + 14;
  TChunks up({Line(20, 10, 20, 90, 16), Line(30, 20, 31, 21, 1), Line(120, 30, 121, 31, 1)});
  ASSERT_GT(up.result(), 0);
  EXPECT_EQ(SearchS(&up), std::vector<int32_t>{});
  EXPECT_EQ(ClassCodes(up, kClassPending), (std::vector<int32_t>{kDot, kDot}));
  TChunks down({Line(20, 90, 20, 10, 16), Line(60, 30, 61, 31, 1), Line(120, 30, 121, 31, 1)});
  ASSERT_GT(down.result(), 0);
  EXPECT_EQ(SearchS(&down), std::vector<int32_t>{});
  EXPECT_EQ(ClassCodes(down, kClassPending),
            (std::vector<int32_t>{kLowObjectDiscarded, kLowObjectDiscarded}));
}

// With no digit found the marks are measured against the staff's line: a small mark low beside a tall
// stick is a full stop. The same mark far below a small zero is a comma.
TEST(DigitSearchS, WithoutDigitsMarksAreMeasuredAgainstTheStaffsLine) {
  Points mark = Line(60, 85, 61, 86, 1);
  TChunks stick({Line(20, 10, 20, 90, 16), mark});
  ASSERT_GT(stick.result(), 0);
  EXPECT_EQ(SearchS(&stick), std::vector<int32_t>{Answer(14, 1)});
  TChunks zero({Ring(30, 30, 20, -90), mark});
  ASSERT_GT(zero.result(), 0);
  EXPECT_EQ(SearchS(&zero), (std::vector<int32_t>{Answer(0, 1), Answer(19, 29)}));
}

// A ring whose ends start steeply down at tops far apart in x and in height: a zero, but under the
// handheld's behaviour the difference of the tops counts as none and the ends veto the pair.
TEST(DigitSearchS, LoopEndsAtDifferentHeightsVetoOnlyAsTheHandheld) {
  for (bool fixed : {true, false}) {
    TRomBugs bugs(fixed);
    TChunks chunks(
        {Join(Arc(100, 40, 40, 200, 120, 4), Join(Line(80, 75, 45, 38, 1), Line(45, 38, 42, 50, 1)))});
    ASSERT_GT(chunks.result(), 0);
    EXPECT_EQ(SearchS(&chunks), fixed ? std::vector<int32_t>{Answer(0, 1)} : std::vector<int32_t>{}) << fixed;
  }
}

// An at sign of one stroke: an inner part of two counter-clockwise bows going down, then the ring around
// it. The handheld compares the inner chunk's kind instead of its shape with that of two bows, so it
// never takes this form.
TEST(DigitSearchS, ATwoBowAtSignIsAnAtSignOnlyWhenItsShapeIsCompared) {
  Points inner = Join(Arc(50, 70, 20, -90, -180, 6), Arc(50, 70, 20, 180, 90, 6));
  inner = Join(inner, Arc(50, 100, 10, -90, -270, 6));
  Points at = Join(Join(inner, Arc(50, 70, 40, 90, -270, 24)), Line(50, 110, 90, 90, 4));
  for (bool fixed : {true, false}) {
    TRomBugs bugs(fixed);
    TChunks chunks({at});
    ASSERT_GT(chunks.result(), 0);
    ASSERT_EQ(chunks.Classes().front(), (std::pair<int, int>{700, 701}));
    EXPECT_EQ(SearchS(&chunks), fixed ? std::vector<int32_t>{Answer(20, 20)} : std::vector<int32_t>{})
        << fixed;
    EXPECT_EQ(Marks(chunks), fixed ? std::vector<int32_t>(4, 10) : std::vector<int32_t>(4, 0)) << fixed;
  }
}

// A five's body whose belly does not reach its foot (a tail hangs lower) is no five; the handheld adds
// the top of the stroke instead of taking it off, and so takes it.
TEST(DigitSearchS, AFiveWhoseBellyStopsShortIsAFiveOnlyAsTheHandheld) {
  Points body = Join(Join(Line(20, 10, 20, 45, 5), Line(20, 45, 24, 30, 2)), Arc(24, 55, 25, -90, 90, 12));
  body = Join(body, Join(Line(24, 80, 30, 65, 2), Line(30, 65, 26, 95, 5)));
  for (bool fixed : {true, false}) {
    TRomBugs bugs(fixed);
    TChunks chunks({body, Line(22, 8, 55, 8, 6)});
    ASSERT_GT(chunks.result(), 0);
    std::vector<int32_t> found = SearchS(&chunks);
    EXPECT_EQ(found, fixed ? std::vector<int32_t>{Answer(13, 3)} : std::vector<int32_t>{Answer(5, 33)})
        << fixed;
  }
}

// A percent sign's first loop whose slash is so short that no point lies above its top quarter: the walk
// for the loop's end stops at the approximation's first point and never reads before it.
TEST(DigitSearchS, APercentsLoopEndFoundNowhereIsTheFirstPoint) {
  TChunks chunks({Join(Ring(30, 30, 15, -90), Line(30, 15, 70, 100, 8)), Ring(70, 85, 15, -90)});
  ASSERT_GT(chunks.result(), 0);
  tag_CHUNK_STAFF* staff = chunks.edit();
  ASSERT_EQ(staff->nStrokes, 2);
  tag_STK& slashStroke = staff->strokes[0];
  tag_CHUNK& slash = staff->chunks[slashStroke.lastChunk];
  ASSERT_EQ(slash.type, kChunkDown);
  // The slash made a tiny clockwise arc whose top is the first point's height: nothing lies higher.
  slash.cls = kClassArc;
  slash.subCls = 401;
  slash.height = 3;
  slash.top = staff->apx[0].y;
  slash.iTop = slash.first;
  slash.iBottom = slash.last;
  slashStroke.height = 3;
  staff->strokes[1].height = 2;
  std::vector<int32_t> found = SearchS(&chunks);
  EXPECT_EQ(found, std::vector<int32_t>{Answer(17, 1)});
  const tag_LOWOBJ& percent = staff->lo->objects[staff->lo->count - 1];
  EXPECT_EQ(percent.first, 0);
}

// Over jittered Hershey numbers after the searches L and K: every answer lies inside the trace and is
// one of this search's symbols, no arc pair gives a nine, and the work class is the one the caller
// selected.
TEST(DigitSearchS, HersheyNumbersGiveAnswersInsideTheirTrace) {
  const std::vector<int32_t> symbols = {0, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20};
  for (const char* name : {"number-traces.txt", "number-traces-cursive.txt"}) {
    long zeros = 0;
    bool read = number_test::ForEachNumberTrace(
        cursive_words_test::kCursiveResources, name, [&](const std::string& text, TChunks* chunks) {
          if (chunks->result() <= 0) return;
          tag_CHUNK_STAFF* staff = chunks->edit();
          DefHeightsForNumber(staff);
          GetCircles(staff);
          SearchDigit_L(staff);
          SearchDigit_K(staff);
          long before = staff->lo->count;
          LO_SetWorkClass(staff->lo, kClassCandidate);
          EXPECT_EQ(SearchDigit_S(staff), 0);
          EXPECT_EQ(LO_GetWorkClassID(staff->lo), kClassCandidate) << text;
          for (long k = before; k < staff->lo->count; ++k) {
            const tag_LOWOBJ& obj = staff->lo->objects[k];
            EXPECT_TRUE(obj.first >= 0 && obj.first <= obj.last && obj.last < staff->nApx) << text;
            if (obj.cls != kClassCandidate || obj.code == kLowObjectDiscarded) continue;
            EXPECT_NE(std::find(symbols.begin(), symbols.end(), obj.code - kSearchSBase), symbols.end())
                << text;
            if (obj.code == kSearchSBase && text.find('0') != std::string::npos) ++zeros;
            // The nines offered inside the arc pairs need a drop of at least a third and at most a
            // sixth of a height: ink of this size never gives one.
            EXPECT_FALSE(obj.code == kSearchSBase + 9 && obj.param == 1) << text;
          }
        });
    if (!read) GTEST_SKIP() << "no number traces";
    EXPECT_GT(zeros, 0) << name;
  }
}

}  // namespace
}  // namespace digit_search_s_test
