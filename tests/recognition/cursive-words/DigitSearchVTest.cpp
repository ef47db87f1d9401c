// The chunk-by-chunk digit search over hand-made strokes: angle brackets, sticks, the number sign, the
// down-going arcs, and the places where the handheld's behaviour differs, shown with both settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/ChunkConstruction.h"
#include "recognition/cursive-words/DigitSearchV.h"
#include "recognition/cursive-words/LowObjects.h"
#include "recognition/cursive-words/NumberHeights.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"
#include "tests/recognition/cursive-words/NumberTraces.h"

namespace digit_search_v_test {
namespace {

using cursive_words_test::TRomBugs;
using number_test::Arc;
using number_test::Candidates;
using number_test::Join;
using number_test::Line;
using number_test::Points;
using number_test::StrokesBox;
using number_test::TChunks;
using number_test::Trace;

// An answer as Candidates() gives it: its code x 10 + its rule.
constexpr int32_t Answer(int32_t symbol, int32_t rule) {
  return (1300 + symbol) * 10 + rule;
}

void Prepare(TChunks* chunks) {
  DefHeightsForNumber(chunks->edit());
  GetCircles(chunks->edit());
}

std::vector<int32_t> SearchV(TChunks* chunks, int32_t Href) {
  Prepare(chunks);
  EXPECT_EQ(New_SearchDigit_V(chunks->edit(), StrokesBox(chunks->staff()), Href), -1);
  return Candidates(chunks);
}

// The neighbourhood of chunk k as the search builds it.
tagLocalStuff Local(const tag_CHUNK_STAFF& staff, long k, int32_t Href) {
  auto at = [&](long i) { return i >= 0 ? &staff.chunks[i] : &kNoChunk; };
  const tag_CHUNK& c = staff.chunks[k];
  const tag_CHUNK* p = at(c.prev);
  const tag_CHUNK* n = at(c.next);
  return {&c, p, p != &kNoChunk ? at(p->prev) : &kNoChunk, n, n != &kNoChunk ? at(n->next) : &kNoChunk, Href};
}

// Three-point strokes going down whose middle lies above their end: corners and bows pointing left are
// "<", pointing right ">"; a stroke no taller than half the reference height is none.
TEST(DigitSearchV, ThreePointStrokesAreAngleBrackets) {
  struct SCase {
    const char* name;
    Points stroke;
    int subclass;
    int32_t Href;
    std::vector<int32_t> answers;
  };
  const std::vector<SCase> cases = {
      {"bow pointing left", Join(Line(80, 10, 20, 50, 6), Line(20, 50, 80, 90, 6)), 402, 80, {Answer(24, 0)}},
      {"corner pointing left",
       Join(Line(90, 10, 20, 50, 6), Line(20, 50, 90, 90, 6)),
       601,
       80,
       {Answer(24, 0)}},
      {"small corner pointing left",
       Join(Line(90, 10, 20, 50, 6), Line(20, 50, 90, 90, 6)),
       601,
       159,
       {Answer(24, 0)}},
      {"bow pointing right",
       Join(Line(20, 10, 80, 50, 6), Line(80, 50, 20, 90, 6)),
       401,
       80,
       {Answer(23, 0)}},
      {"too small", Join(Line(20, 10, 80, 50, 6), Line(80, 50, 20, 90, 6)), 401, 160, {}},
  };
  for (const SCase& c : cases) {
    TChunks chunks({c.stroke});
    ASSERT_GT(chunks.result(), 0) << c.name;
    ASSERT_EQ(chunks.Classes().size(), 1u) << c.name;
    EXPECT_EQ(chunks.Classes()[0].second, c.subclass) << c.name;
    EXPECT_EQ(SearchV(&chunks, c.Href), c.answers) << c.name;
  }
}

// One small trace per rule that reads it, with every answer the search gives for it (code x 10 + rule),
// at a reference height of 60.
TEST(DigitSearchV, EachRuleReadsItsSmallTrace) {
  struct SCase {
    const char* name;
    std::vector<Points> strokes;
    std::vector<int32_t> answers;
  };
  const std::vector<SCase> cases = {
      {"two of two arcs",
       {Trace({64, 90, 52, 83, 40, 76, 28, 68, 30, 67, 32, 66, 34, 65, 36, 63, 38, 62, 40,
               60, 41, 58, 42, 56, 43, 53, 44, 51, 45, 49, 56, 48, 67, 47, 78, 46, 90, 44})},
       {13021}},
      {"zero of a loop",
       {Trace({10, 25, 9, 37, 7, 49, 5, 62, 30, 67, 55, 72, 81, 78, 61, 68, 41, 57, 21, 46})},
       {13025}},
      {"two of a bent stroke",
       {Trace({25, 51, 36, 51, 48, 51, 60, 51, 72, 50, 66, 46, 60, 44, 53, 43, 46, 44,  39, 46,  33, 50,
               29, 56, 25, 62, 23, 69, 23, 76, 25, 83, 28, 89, 32, 95, 38, 99, 44, 102, 51, 103, 58, 103})},
       {13031}},
      {"three of two arcs",
       {Trace({76, 43, 82, 46, 88, 50, 91, 56, 92, 62, 91, 68, 88, 74,
               92, 79, 91, 86, 87, 91, 80, 93, 74, 91, 70, 85, 71, 78})},
       {13033}},
      {"three of an unclassified chunk",
       {Trace({38, 45, 49, 52, 60, 60, 71, 68, 82, 76, 94,  84, 64,  80, 33,  76, 34,
               81, 34, 85, 33, 90, 32, 94, 31, 99, 29, 103, 26, 107, 23, 110, 20, 114})},
       {13034}},
      {"two of a lead-in on the line",
       {Trace({55, 44, 56, 37, 59, 31, 63, 25, 68, 20, 74, 16, 80, 13, 87,
               12, 85, 16, 82, 20, 80, 24, 77, 28, 74, 32, 83, 32, 92, 32})},
       {13035}},
      {"one of a whole stick", {Trace({79, 78, 74, 85, 68, 93})}, {13036}},
      {"two going on",
       {Trace({68, 39,  73,  34,  79,  31,  85,  29,  92,  29,  99,  31,  105, 34,  110,
               38, 114, 44,  116, 50,  117, 57,  116, 64,  114, 70,  110, 76,  105, 80,
               99, 83,  102, 71,  112, 63,  125, 64,  134, 73,  134, 86,  126, 96})},
       {13041}},
      {"two of a bowl and a foot",
       {Trace({27, 55, 35, 63, 37, 74, 32, 85, 23, 91, 11, 91, 2, 85, 16, 77, 30, 69})},
       {13043}},
      {"two of a stick and a tail",
       {Trace({37, 56, 40, 54, 44, 51, 48, 48, 51, 46, 55, 43, 59, 40, 62, 38, 66, 35, 70,
               32, 74, 29, 70, 36, 66, 43, 61, 50, 57, 58, 52, 65, 48, 72, 43, 80, 45, 79,
               48, 77, 51, 76, 54, 74, 57, 72, 60, 71, 63, 69, 66, 68, 69, 66, 72, 64})},
       {13049}},
      {"five of two arcs and a bar",
       {Trace({42, 14, 36, 14, 31, 16, 27, 20, 24, 25, 23, 30, 24, 35, 28, 31, 33,
               27, 35, 26, 38, 24, 41, 24, 44, 24, 47, 26, 50, 28, 51, 30, 53, 33,
               53, 36, 53, 39, 51, 42, 49, 45, 47, 46, 44, 48, 41, 48, 38, 48}),
        Trace({41, 18, 50, 18, 60, 19, 70, 20, 80, 21, 90, 22})},
       {13052}},
      {"seven of a lead-in and a bowl", {Trace({34, 29, 57, 20, 80, 25, 85, 68})}, {13070}},
      {"six closing on its end",
       {Trace({69, 24, 61, 36, 53, 49, 45, 61, 36, 74, 39, 75, 43, 75, 46, 74, 49, 73, 52,
               72, 55, 69, 57, 66, 58, 63, 59, 60, 59, 57, 58, 53, 57, 50, 55, 47, 53, 45})},
       {13072}},
      {"six turning back",
       {Trace({29, 65, 24, 75, 25, 85, 31, 93, 41, 98, 51, 97, 59, 91, 64,
               81, 61, 82, 57, 84, 53, 85, 50, 87, 46, 88, 42, 90, 38, 92})},
       {13074}},
      {"seven of a flat end",
       {Trace({32, 11, 34, 13, 37, 16, 40, 19, 43, 22, 46, 24, 49, 27, 52, 30, 55, 33, 55, 35, 54, 36,
               53, 37, 52, 38, 51, 39, 50, 39, 49, 40, 47, 40, 46, 40, 45, 40, 43, 40, 42, 39, 41, 38,
               40, 38, 40, 40, 40, 42, 39, 44, 39, 47, 38, 49, 37, 51, 36, 52, 35, 54, 33, 56})},
       {13076}},
      {"seven ending above its bottom",
       {Trace({59, 11, 59, 14, 58, 16, 58, 19, 57, 21, 56, 24, 54, 26, 53, 28, 51, 30, 49,
               32, 47, 33, 45, 34, 42, 35, 40, 36, 37, 37, 34, 37, 32, 37, 29, 37, 27, 36,
               24, 35, 27, 35, 30, 35, 33, 35, 36, 35, 39, 35, 42, 35, 45, 35, 49, 36})},
       {13080}},
      {"five of a bow, a bar and a belly",
       {Trace({50, 6,  39, 9,  31, 18, 31, 30, 43, 20, 56, 24, 65,
               33, 67, 47, 62, 59, 51, 67, 37, 67, 26, 61, 19, 49})},
       {13081}},
      {"seven of a far point", {Trace({39, 42, 55, 32, 74, 36, 92, 105})}, {13088}},
      {"seven of a steep step", {Trace({50, 49, 68, 47, 75, 63, 75, 113})}, {13089}},
      {"seven of a lead-in and a stick", {Trace({26, 40, 44, 25, 67, 22, 88, 90})}, {13098}},
      {"eight closing",
       {Trace({85, 20, 85, 26, 84, 33, 83, 39, 82, 46, 81, 52, 80, 59, 79, 66, 74, 67, 69, 68, 63, 69, 58,
               71, 52, 72, 47, 73, 41, 75, 45, 69, 50, 63, 55, 57, 60, 50, 65, 44, 70, 38, 75, 32, 80, 25})},
       {13102}},
      {"nine with a foot",
       {Trace({86, 14, 81, 14, 76, 15, 70, 15, 65, 16, 60, 16, 54, 17, 49, 17, 43, 18, 45, 26,
               49, 32, 56, 36, 63, 37, 71, 35, 77, 30, 80, 23, 81, 16, 78, 9,  57, 53, 35, 97})},
       {13120}},
      {"one with a lead-in", {Trace({30, 60, 34, 45, 45, 34, 46, 99})}, {13121}},
      {"nine of a bow and a foot going left",
       {Trace({40, 6,  31, 10, 23, 17, 20, 27, 21, 37, 24, 25, 31, 26,
               37, 29, 40, 35, 41, 42, 39, 48, 34, 53, 27, 55, 20, 54})},
       {13122}},
      {"greater of a bow", {Trace({35, 36, 44, 40, 53, 44, 62, 48, 71, 52, 49, 65, 27, 78})}, {13230}},
      {"less of a bow", {Trace({74, 21, 61, 21, 47, 22, 33, 23, 60, 40, 87, 58})}, {13240}},
      {"second one",
       {Trace({26, 26, 19, 54, 11, 83, 12, 85, 13, 86, 14, 87, 15, 89, 16, 90, 17, 92, 18, 93})},
       {13810}},
      {"second nine",
       {Trace({81, 60, 90, 37, 100, 14, 96, 11, 91, 10, 86, 10, 82, 12, 78, 16, 75,
               20, 74, 25, 74, 30,  76, 34, 79, 38, 84, 41, 88, 42, 93, 42, 98, 40})},
       {14023}},
      {"five of a bowl and a bar at its begin",
       {Arc(30, 50, 30, -90, 90, 16), Line(30, 20, 70, 20, 6)},
       {Answer(5, 17)}},
      {"nine of a bowl and a loop at its begin",
       {Arc(60, 50, 30, -90, 90, 16), Arc(60, 35, 15, -90, -360, 20)},
       {Answer(9, 16)}},
      {"one with a hook into a curled foot",
       {Join(Line(30, 30, 50, 10, 3),
             Join(Line(50, 10, 50, 70, 6), Join(Line(50, 70, 35, 88, 3), Line(35, 88, 70, 95, 4))))},
       {Answer(1, 8)}},
      {"yen sign of a stroke bending into a stick crossed by two bars",
       {Line(20, 10, 48, 40, 4), Line(50, 10, 50, 90, 6),
        Join(Join(Line(30, 50, 70, 50, 1), Line(70, 50, 30, 65, 1)), Line(30, 65, 70, 65, 1))},
       {Answer(1, 26), Answer(72, 0)}},
      {"greater of a wide bow", {Join(Line(5, 10, 95, 50, 6), Line(95, 50, 5, 90, 6))}, {Answer(23, 0)}},
  };
  for (const SCase& c : cases) {
    TChunks chunks(c.strokes);
    ASSERT_GT(chunks.result(), 0) << c.name;
    std::vector<int32_t> found = SearchV(&chunks, 60);
    EXPECT_EQ(found, c.answers) << c.name;
    for (long k = 0; k < chunks.staff().lo->count; ++k) {
      const tag_LOWOBJ& obj = chunks.staff().lo->objects[k];
      EXPECT_TRUE(obj.first >= 0 && obj.first <= obj.last && obj.last < chunks.staff().nApx) << c.name;
    }
  }
}

// A stick that is a whole stroke is a one; inside an answer that another search made it gives nothing.
TEST(DigitSearchV, AStickAloneIsAOneUnlessAnotherAnswerHoldsIt) {
  TChunks alone({Line(50, 10, 50, 90, 16)});
  ASSERT_GT(alone.result(), 0);
  EXPECT_EQ(SearchV(&alone, 80), std::vector<int32_t>{Answer(1, 26)});
  TChunks held({Line(50, 10, 50, 90, 16)});
  ASSERT_GT(held.result(), 0);
  const tag_CHUNK& stick = held.chunk(0);
  LO_Add(held.edit()->lo, held.staff().apx, 1300, stick.first, stick.last, 1304, 0);
  EXPECT_EQ(SearchV(&held, 80), std::vector<int32_t>{13040});
}

// The number sign: a three-segment stroke across two single-stick strokes directly before or after it.
TEST(DigitSearchV, ANumberSignNeedsTwoSingleSticksBeforeOrAfterItsStroke) {
  Points bars = Join(Join(Line(10, 35, 90, 35, 1), Line(90, 35, 10, 65, 1)), Line(10, 65, 90, 65, 1));
  Points left = Line(40, 10, 30, 90, 8);
  Points right = Line(70, 10, 60, 90, 8);
  struct SCase {
    const char* name;
    std::vector<Points> strokes;
    bool hash;
  };
  const std::vector<SCase> cases = {
      {"sticks before", {left, right, bars}, true},
      {"sticks after", {bars, left, right}, true},
      {"one stick", {left, bars}, false},
      {"sticks apart", {left, bars, right}, false},
  };
  for (const SCase& c : cases) {
    TChunks chunks(c.strokes);
    ASSERT_GT(chunks.result(), 0) << c.name;
    std::vector<int32_t> found = SearchV(&chunks, 80);
    EXPECT_EQ(std::count(found.begin(), found.end(), Answer(71, 0)), c.hash ? 1 : 0) << c.name;
  }
}

// The down-going arcs read as six (a closing bow, rules 12 and 14) and two (a lead-in standing on the
// line, rule 15); called with two different indexes the reading does nothing.
TEST(DigitSearchV, DownArcsAreSixesAndTwosOnlyWhenBothIndexesAgree) {
  struct SCase {
    const char* name;
    Points stroke;
    int32_t answer;
  };
  const std::vector<SCase> cases = {
      {"six closing on its end",
       Trace({69, 24, 61, 36, 53, 49, 45, 61, 36, 74, 39, 75, 43, 75, 46, 74, 49, 73, 52,
              72, 55, 69, 57, 66, 58, 63, 59, 60, 59, 57, 58, 53, 57, 50, 55, 47, 53, 45}),
       Answer(6, 12)},
      {"six turning back", Trace({87,  26, 82,  37, 82,  48, 88, 59, 97, 65, 109, 67, 120, 62,
                                  128, 54, 131, 42, 107, 44, 83, 46, 59, 48, 35,  50, 11,  52}),
       Answer(6, 14)},
      {"two on the line", Trace({55, 44, 56, 37, 59, 31, 63, 25, 68, 20, 74, 16, 80, 13, 87,
                                 12, 85, 16, 82, 20, 80, 24, 77, 28, 74, 32, 83, 32, 92, 32}),
       Answer(2, 15)},
  };
  for (const SCase& c : cases) {
    TChunks chunks({c.stroke});
    ASSERT_GT(chunks.result(), 0) << c.name;
    Prepare(&chunks);
    const tag_CHUNK_STAFF& staff = chunks.staff();
    tag_BOX box = StrokesBox(staff);
    long found = -1;
    for (long k = 0; k < staff.nChunks && found < 0; ++k) {
      long before = staff.lo->count;
      DgtFromDnArc(Local(staff, k, 60), chunks.edit(), box.bottom, staff.chunks[k].ord, staff.chunks[k].ord);
      if (staff.lo->count > before) found = k;
    }
    ASSERT_GE(found, 0) << c.name;
    EXPECT_EQ(Candidates(&chunks), std::vector<int32_t>{c.answer}) << c.name;
    long count = staff.lo->count;
    DgtFromDnArc(Local(staff, found, 60), chunks.edit(), box.bottom, staff.chunks[found].ord,
                 staff.chunks[found].ord + 1);
    EXPECT_EQ(staff.lo->count, count) << c.name;
  }
}

// A chunk of two counter-clockwise arcs going down after a counter-clockwise arc, nothing else in its
// stroke: a nine over the arc before it, filed in class 2200 and not among the answers.
TEST(DigitSearchV, ATwoArcTailAfterAnArcIsANineApart) {
  TChunks chunks(
      {Join(Arc(50, 40, 20, 60, -200, 12), Join(Arc(20, 40, 10, 0, 90, 4), Arc(40, 60, 30, 180, 60, 8)))});
  ASSERT_GT(chunks.result(), 0);
  ASSERT_EQ(chunks.Classes(), (std::vector<std::pair<int, int>>{{400, 402}, {700, 701}}));
  EXPECT_EQ(SearchV(&chunks, 60), std::vector<int32_t>{});
  const tag_CHUNK_STAFF& staff = chunks.staff();
  long nines = 0;
  for (long k = 0; k < staff.lo->count; ++k) {
    const tag_LOWOBJ& obj = staff.lo->objects[k];
    if (obj.cls != 2200) continue;
    ++nines;
    EXPECT_EQ(obj.code, 1309);
    EXPECT_EQ(obj.first, staff.chunks[0].first);
    EXPECT_EQ(obj.last, staff.chunks[0].last);
  }
  EXPECT_EQ(nines, 1);
}

// A bowl no taller than a third of the reference height gets nothing beyond the first seven, even
// standing on the number's bottom line: the bottom-line check beside that test never lets one through.
TEST(DigitSearchV, AnArcNoTallerThanAThirdOfTheReferenceGetsNoAloneArcDigit) {
  Points seven = Join(Line(10, 10, 70, 10, 12), Line(70, 10, 30, 90, 16));
  for (int32_t Href : {80, 240, 300}) {
    TChunks chunks({seven});
    ASSERT_GT(chunks.result(), 0);
    ASSERT_EQ(chunks.Classes(), (std::vector<std::pair<int, int>>{{400, 401}}));
    Prepare(&chunks);
    tag_BOX box = StrokesBox(chunks.staff());
    DgtFromAloneDnArc(Local(chunks.staff(), 0, Href), chunks.edit(), box, 0, 0);
    EXPECT_EQ(Candidates(&chunks), Href == 80 ? std::vector<int32_t>{Answer(7, 18)} : std::vector<int32_t>{})
        << Href;
  }
}

// A five whose foot ends right of its bowl's end: the foot swings back too far and it is none; the
// handheld measures that swing from a point with the end's x as its y and takes it as a five.
TEST(DigitSearchV, AFiveWhoseFootSwingsRightIsAFiveOnlyAsTheHandheld) {
  Points five = Trace({48, 20, 39, 21, 30, 26, 24, 33, 21, 42, 22, 51, 41, 39, 46, 38, 51,
                       39, 55, 42, 57, 46, 58, 52, 56, 57, 52, 60, 47, 62, 42, 61, 38, 59});
  for (bool fixed : {true, false}) {
    TRomBugs bugs(fixed);
    TChunks chunks({five, Line(53, 15, 82, 18, 2)});
    ASSERT_GT(chunks.result(), 0);
    EXPECT_EQ(SearchV(&chunks, 60), fixed ? std::vector<int32_t>{} : std::vector<int32_t>{Answer(5, 31)})
        << fixed;
  }
}

// A five with its bar drawn after it ends at the bar; the handheld looks for the bar at the sum of two
// chunk numbers, which behind an earlier stroke is no chunk at all, and ends the five at its foot.
TEST(DigitSearchV, AFivesSeparateBarEndsItUnlessTheHandheldLooksElsewhere) {
  Points five =
      Trace({65, 5,  59, 5,  53, 7,  48, 10, 44, 14, 41, 19, 40, 25, 40, 31, 42, 36, 44, 31, 47, 26, 49,
             24, 52, 22, 55, 20, 59, 20, 62, 20, 65, 21, 68, 23, 71, 26, 73, 29, 74, 32, 74, 50, 74, 54,
             72, 57, 71, 60, 68, 62, 65, 64, 62, 65, 59, 65, 55, 65, 52, 63, 49, 61, 47, 59, 45, 56});
  for (bool fixed : {true, false}) {
    TRomBugs bugs(fixed);
    TChunks chunks({Line(10, 5, 10, 50, 8), five, Line(60, 3, 90, 7, 3)});
    ASSERT_GT(chunks.result(), 0);
    std::vector<int32_t> found = SearchV(&chunks, 60);
    ASSERT_EQ(std::count(found.begin(), found.end(), Answer(5, 31)), 1) << fixed;
    const tag_CHUNK_STAFF& staff = chunks.staff();
    const tag_STK& bar = staff.strokes[2];
    const tag_STK& body = staff.strokes[1];
    for (long k = 0; k < staff.lo->count; ++k) {
      const tag_LOWOBJ& obj = staff.lo->objects[k];
      if (obj.code != 1305) continue;
      EXPECT_EQ(obj.last, fixed ? staff.chunks[bar.lastChunk].last : staff.chunks[body.lastChunk].last)
          << fixed;
    }
  }
}

// A loop whose foot goes down from left of its middle is a zero; the handheld takes half the loop's
// width for its middle and finds the foot right of it.
TEST(DigitSearchV, ALoopWithAFootLeftOfItsMiddleIsAZeroOnlyWithTheTrueMiddle) {
  Points loop = Trace({58, 13, 57, 21, 56, 29, 55, 37, 53, 45, 52, 53, 51, 61, 50, 69, 48, 78, 53,
                       79, 57, 79, 61, 77, 65, 75, 68, 71, 70, 67, 71, 63, 71, 58, 69, 54, 67, 50,
                       63, 48, 59, 46, 54, 45, 50, 45, 46, 47, 42, 50, 39, 53, 38, 58, 37, 62});
  for (bool fixed : {true, false}) {
    TRomBugs bugs(fixed);
    TChunks chunks({loop});
    ASSERT_GT(chunks.result(), 0);
    EXPECT_EQ(SearchV(&chunks, 60), fixed ? std::vector<int32_t>{Answer(0, 25)} : std::vector<int32_t>{})
        << fixed;
  }
}

// A bent chunk made by hand: a bow rising to the right, then a straight piece down to the right, the
// whole one stroke. Measured from its first point the straight piece is steep enough for a seven; the
// handheld measures from the point numbered by the chunk's kind (2, low on the straight piece) and reads
// a two.
TEST(DigitSearchV, ABentStrokeWithASteepStraightEndIsASevenOnlyFromItsFirstPoint) {
  for (bool fixed : {true, false}) {
    TRomBugs bugs(fixed);
    tag_wapx_type apx[4] = {};
    const int32_t xy[4][2] = {{10, 30}, {30, 10}, {50, 85}, {70, 100}};
    for (long k = 0; k < 4; ++k) {
      apx[k].ind = static_cast<int32_t>(k + 1);
      apx[k].x = xy[k][0];
      apx[k].y = xy[k][1];
      apx[k].chunk = 1;
    }
    tag_CHUNK chunk{};
    chunk.first = 0;
    chunk.last = 3;
    chunk.type = kChunkDown;
    chunk.cls = kClassBent;
    chunk.subCls = 502;
    chunk.left = 10;
    chunk.top = 10;
    chunk.right = 70;
    chunk.bottom = 100;
    chunk.width = 60;
    chunk.height = 90;
    chunk.xBeg = 10;
    chunk.yBeg = 30;
    chunk.xEnd = 70;
    chunk.yEnd = 100;
    chunk.xArc = chunk.yArc = -1;
    chunk.iTop = 1;
    chunk.iLeft = 0;
    chunk.iRight = 3;
    chunk.iBottom = 3;
    chunk.prev = chunk.next = -1;
    chunk.link = -1;
    chunk.ord = 0;
    chunk.firstBr = 0;
    chunk.lastBr = 1;
    brack_type brackets[2] = {{0, 0, 2, kBracketArc, 1, 1700, 400}, {0, 2, 3, kBracketStraight, 0, 625, 0}};
    tag_STK stroke{0, 0, 1, 3, 0, 3, 10, 10, 70, 100, 60, 90};
    int32_t realInd[1] = {0};
    tag_CHUNK_STAFF staff{};
    staff.lo = LO_Create();
    staff.apx = apx;
    staff.nApx = 4;
    staff.chunks = &chunk;
    staff.nChunks = 1;
    staff.strokes = &stroke;
    staff.nStrokes = 1;
    staff.brackets = brackets;
    staff.nBrackets = 2;
    staff.realInd = realInd;
    staff.nReal = 1;
    tag_BOX box{10, 10, 70, 100};
    EXPECT_EQ(New_SearchDigit_V(&staff, box, 120), -1);
    ASSERT_EQ(staff.lo->count, 1) << fixed;
    EXPECT_EQ(staff.lo->objects[0].code, fixed ? 1307 : 1302) << fixed;
    EXPECT_EQ(staff.lo->objects[0].param, fixed ? 7 : 11) << fixed;
    LO_Destroy(staff.lo);
  }
}

// Over the jittered Hershey numbers: every answer lies inside the trace, in class 1300 (or a nine in
// 2200), with a symbol of this search; ones are found in numbers that have them.
TEST(DigitSearchV, HersheyNumbersGiveAnswersInsideTheirTrace) {
  const std::vector<int32_t> symbols = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 23, 24, 71, 72, 81, 99};
  for (const char* name : {"number-traces.txt", "number-traces-cursive.txt"}) {
    long ones = 0;
    bool read = number_test::ForEachNumberTrace(
        cursive_words_test::kCursiveResources, name, [&](const std::string& text, TChunks* chunks) {
          if (chunks->result() <= 0) return;
          tag_CHUNK_STAFF* staff = chunks->edit();
          DefHeightsForNumber(staff);
          GetCircles(staff);
          long before = staff->lo->count;
          EXPECT_EQ(New_SearchDigit_V(staff, StrokesBox(*staff), staff->numHeight), -1) << text;
          for (long k = before; k < staff->lo->count; ++k) {
            const tag_LOWOBJ& obj = staff->lo->objects[k];
            EXPECT_TRUE(obj.first >= 0 && obj.first <= obj.last && obj.last < staff->nApx) << text;
            EXPECT_TRUE(obj.cls == 1300 || (obj.cls == 2200 && obj.code == 1309)) << text;
            EXPECT_NE(std::find(symbols.begin(), symbols.end(), obj.code - 1300), symbols.end()) << text;
            if (obj.code == 1301 && text.find('1') != std::string::npos) ++ones;
          }
        });
    if (!read) GTEST_SKIP() << "no number traces";
    EXPECT_GT(ones, 0) << name;
  }
}

// Without memory for the neighbourhood the search adds nothing, answers -1 and leaves no block behind.
TEST(DigitSearchV, WithoutMemoryForTheNeighbourhoodNothingIsAdded) {
  TChunks chunks({Line(50, 10, 50, 90, 16)});
  ASSERT_GT(chunks.result(), 0);
  Prepare(&chunks);
  long blocks = HWRMemoryBlocksInUse();
  long count = chunks.staff().lo->count;
  HWRMemoryFailAllocation(1);
  EXPECT_EQ(New_SearchDigit_V(chunks.edit(), StrokesBox(chunks.staff()), 80), -1);
  HWRMemoryFailAllocation(0);
  EXPECT_EQ(chunks.staff().lo->count, count);
  EXPECT_EQ(HWRMemoryBlocksInUse(), blocks);
  EXPECT_EQ(New_SearchDigit_V(chunks.edit(), StrokesBox(chunks.staff()), 80), -1);
  EXPECT_EQ(Candidates(&chunks), std::vector<int32_t>{Answer(1, 26)});
}

// Without chunks the search does nothing and still answers -1.
TEST(DigitSearchV, NoChunksNoWork) {
  tag_CHUNK_STAFF staff{};
  staff.lo = LO_Create();
  EXPECT_EQ(New_SearchDigit_V(&staff, tag_BOX{}, 60), -1);
  EXPECT_EQ(staff.lo->count, 0);
  LO_Destroy(staff.lo);
}

}  // namespace
}  // namespace digit_search_v_test
