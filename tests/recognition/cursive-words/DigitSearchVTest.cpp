// The chunk-by-chunk digit search over hand-made strokes: angle brackets, sticks, the number sign, the
// down-going arcs, and the places where the handheld's behaviour differs, shown with both settings.
#include <gtest/gtest.h>

#include <algorithm>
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
using number_test::Candidates;
using number_test::Join;
using number_test::Line;
using number_test::Points;
using number_test::StrokesBox;
using number_test::TChunks;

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

// A stroke from its coordinates x0, y0, x1, y1, ...
Points Trace(std::initializer_list<int> xy) {
  Points points;
  for (auto it = xy.begin(); it != xy.end() && it + 1 != xy.end(); it += 2)
    points.emplace_back(*it, *(it + 1));
  return points;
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
