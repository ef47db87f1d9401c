// Letters linked back to the trace pieces their xr elements came from, strokes counted on a trace, and
// the split record of an answer read as several words: word ends, dictionaries, the strokes of each
// word, the xr split marks, lost strokes and the failures that leave no record and no marks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/BigEndian.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/CursiveParameters.h"
#include "recognition/cursive-words/NumberRecords.h"
#include "recognition/cursive-words/TrajectoryLinks.h"
#include "recognition/cursive-words/WordTraces.h"

namespace trajectory_links_test {
namespace {

struct SElement {
  uint8_t type;
  long first;
  long last;
};

std::vector<xrd_el_type> Elements(const std::vector<SElement>& list) {
  std::vector<xrd_el_type> out(list.size() + 1);
  for (size_t k = 0; k < list.size(); ++k) {
    out[k].type = list[k].type;
    WriteBig16(out[k].ibeg, list[k].first);
    WriteBig16(out[k].iend, list[k].last);
  }
  return out;
}

struct SLetterCase {
  const char* what;
  std::vector<SElement> elements;
  int result;
  std::vector<std::pair<long, long>> parts;
};

TEST(TrajectoryLinks, TheElementsOfALetterBecomeItsTracePieces) {
  const std::vector<SLetterCase> cases = {
      {"one stroke widens one piece", {{10, 5, 9}, {11, 3, 12}}, 0, {{3, 12}}},
      {"a pen lift starts a new piece", {{10, 5, 9}, {1, 9, 14}, {11, 14, 20}}, 0, {{5, 9}, {14, 20}}},
      {"a dot inside a stroke goes before it and the stroke stays open",
       {{10, 5, 9}, {52, 30, 32}, {11, 9, 14}},
       0,
       {{30, 32}, {5, 14}}},
      {"a dot after a pen lift adds a piece after the others",
       {{10, 5, 9}, {2, 9, 29}, {52, 30, 32}},
       0,
       {{5, 9}, {30, 32}}},
      {"a repeated dot is skipped", {{52, 30, 32}, {58, 30, 32}, {52, 30, 32}}, 0, {{30, 32}, {30, 32}}},
      {"a join starts a new piece too", {{10, 5, 9}, {5, 9, 10}, {11, 10, 12}}, 0, {{5, 9}, {10, 12}}},
      {"a fifth piece fails the letter",
       {{10, 1, 2},
        {1, 2, 3},
        {10, 3, 4},
        {1, 4, 5},
        {10, 5, 6},
        {1, 6, 7},
        {10, 7, 8},
        {1, 8, 9},
        {10, 9, 10}},
       1,
       {}},
  };
  for (const SLetterCase& c : cases) {
    std::vector<xrd_el_type> xrs = Elements(c.elements);
    Part_of_letter parts[kLinkMaxLetterParts + 1]{};
    short count = -1;
    int result =
        connect_trajectory_and_letter(xrs.data(), 0, static_cast<long>(c.elements.size()) - 1, &count, parts);
    EXPECT_EQ(result, c.result) << c.what;
    if (result != 0) continue;
    ASSERT_EQ(count, static_cast<short>(c.parts.size())) << c.what;
    for (size_t k = 0; k < c.parts.size(); ++k) {
      EXPECT_EQ(SplitFirstPoint(parts[k]), c.parts[k].first) << c.what << " piece " << k;
      EXPECT_EQ(SplitLastPoint(parts[k]), c.parts[k].second) << c.what << " piece " << k;
    }
  }
}

// A trace: a leading marker, then each stroke's points ("x" values on one row) and a marker.
struct STrace {
  std::vector<PS_point_type> points;
  rc_type rc{};
  explicit STrace(const std::vector<std::vector<int>>& strokes) {
    points.push_back({0, -1});
    for (const std::vector<int>& stroke : strokes) {
      for (int x : stroke)
        points.push_back({static_cast<int16_t>(x), 100});
      points.push_back({0, -1});
    }
    SetRCDefaults(&rc, 2);
    RCSetH(&rc, kRCPointCount, static_cast<long>(points.size()));
    rc.trace = points.data();
  }
};

TEST(TrajectoryLinks, StrokesAreCountedOnTheTrace) {
  STrace t({{1, 2}, {5}});  // points: 0 U, 1, 2, 3 U, 4, 5 U
  EXPECT_EQ(GetStrokeNumber(0, &t.rc), 0);
  EXPECT_EQ(GetStrokeNumber(1, &t.rc), 1);
  EXPECT_EQ(GetStrokeNumber(2, &t.rc), 1);
  EXPECT_EQ(GetStrokeNumber(3, &t.rc), 0);
  EXPECT_EQ(GetStrokeNumber(4, &t.rc), 2);
  EXPECT_EQ(GetStrokeNumber(6, &t.rc), 0);
  EXPECT_EQ(GetStrokeNumber(-1, &t.rc), 0);
  EXPECT_EQ(GetNumberOfStrokes(&t.rc), 2);
  long first = -1;
  long last = -1;
  EXPECT_EQ(GetBegEndOfStroke(1, &t.rc, &first, &last), 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 2);
  EXPECT_EQ(GetBegEndOfStroke(2, &t.rc, &first, &last), 0);
  EXPECT_EQ(first, 4);
  EXPECT_EQ(last, 4);
  EXPECT_EQ(GetBegEndOfStroke(3, &t.rc, &first, &last), 1);
  EXPECT_EQ(GetBegEndOfStroke(0, &t.rc, &first, &last), 1);
}

// "to be": stroke 1 holds "to" (points 1-4), stroke 2 "be" (points 6-9), stroke 3 a stray dot over
// the first word (point 11). xr 0 begins the word, xr 3 is the pen lift read as the blank.
struct SToBe {
  STrace trace{{{0, 10, 20, 30}, {50, 60, 70, 80}, {12}}};
  std::vector<xrd_el_type> xrs =
      Elements({{1, 0, 1}, {10, 1, 2}, {11, 3, 4}, {1, 4, 6}, {10, 6, 7}, {11, 8, 9}, {1, 9, 9}});
  xrdata_type xrdata{static_cast<int64_t>(xrs.size()) - 1, static_cast<int64_t>(xrs.size()), xrs.data()};
  rec_w_type answers[kRecWordsInList]{};
  SToBe() {
    std::memcpy(answers[0].word, "to be", 6);
    const uint8_t counts[] = {1, 1, 1, 1, 1};
    std::memcpy(answers[0].linp, counts, sizeof counts);
  }
};

TEST(SplitRecord, AnAnswerOfTwoWordsListsTheStrokesOfEachAndMarksItsLastXrs) {
  SToBe w;
  unsigned char* split = FillRecwordSplitInfo(&w.xrdata, &w.trace.rc, nullptr, w.answers, nullptr);
  ASSERT_NE(split, nullptr);
  EXPECT_EQ(split[kSplitWordCountByte], 2);
  EXPECT_EQ(split[0], 0x12);  // the words end with letters 1 ("o") and 4 ("e")
  EXPECT_EQ(split[kSplitStrokeCountsByte], 2);
  EXPECT_EQ(split[kSplitStrokeCountsByte + 1], 1);
  // The first word's own stroke, then the stray dot (nearest the first word's centre), then the second.
  EXPECT_EQ(split[kSplitStrokesByte], 1);
  EXPECT_EQ(split[kSplitStrokesByte + 1], 3);
  EXPECT_EQ(split[kSplitStrokesByte + 2], 2);
  for (long k = 0; k < w.xrdata.len; ++k)
    EXPECT_EQ((w.xrs[k].attrib & kXrSplitMark) != 0, k == 2 || k == 5) << k;
  HWRMemoryFree(split);
}

TEST(SplitRecord, AOneWordAnswerGivesAWordCountOfOneAndNothingElse) {
  SToBe w;
  std::memcpy(w.answers[0].word, "tobe", 5);
  unsigned char* split = FillRecwordSplitInfo(&w.xrdata, &w.trace.rc, nullptr, w.answers, nullptr);
  ASSERT_NE(split, nullptr);
  for (long k = 0; k < SplitRecordSize(&w.trace.rc); ++k)
    EXPECT_EQ(split[k], k == kSplitWordCountByte ? 1 : 0) << k;
  HWRMemoryFree(split);
}

TEST(SplitRecord, AStrokeCarryingTheEndOfOneWordAndTheStartOfTheNextFailsAndClearsTheMarks) {
  SToBe w;
  WriteBig16(w.xrs[4].ibeg, 3);  // "b" now begins on the first stroke
  w.xrs[1].attrib = kXrSplitMark;
  EXPECT_EQ(FillRecwordSplitInfo(&w.xrdata, &w.trace.rc, nullptr, w.answers, nullptr), nullptr);
  for (long k = 0; k < w.xrdata.len; ++k)
    EXPECT_EQ(w.xrs[k].attrib & kXrSplitMark, 0) << k;
}

TEST(SplitRecord, NoAnswerOrALetterOfTooManyPiecesGivesNone) {
  SToBe w;
  w.xrs[2].attrib = kXrSplitMark;
  rec_w_type none[kRecWordsInList]{};
  EXPECT_EQ(FillRecwordSplitInfo(&w.xrdata, &w.trace.rc, nullptr, none, nullptr), nullptr);
  EXPECT_EQ(w.xrs[2].attrib & kXrSplitMark, 0);
  // The answer claims more xrs than the word has.
  w.answers[0].linp[4] = 9;
  EXPECT_EQ(FillRecwordSplitInfo(&w.xrdata, &w.trace.rc, nullptr, w.answers, nullptr), nullptr);
}

TEST(SplitRecord, ALetterOfFivePiecesFailsTheLinksAndTheAnswerStaysOneWord) {
  // "a b" over five strokes: the "a" of four pen lifts (five pieces), the "b" on the last stroke.
  STrace t({{0}, {10}, {20}, {30}, {40}, {60, 70}});
  std::vector<xrd_el_type> xrs = Elements({{1, 0, 1},
                                           {10, 1, 1},
                                           {1, 1, 3},
                                           {10, 3, 3},
                                           {1, 3, 5},
                                           {10, 5, 5},
                                           {1, 5, 7},
                                           {10, 7, 7},
                                           {1, 7, 9},
                                           {10, 9, 9},
                                           {1, 9, 11},
                                           {10, 11, 12},
                                           {1, 12, 12}});
  xrdata_type xrdata{static_cast<int64_t>(xrs.size()) - 1, static_cast<int64_t>(xrs.size()), xrs.data()};
  rec_w_type answers[kRecWordsInList]{};
  std::memcpy(answers[0].word, "a b", 4);
  const uint8_t counts[] = {9, 1, 1};
  std::memcpy(answers[0].linp, counts, sizeof counts);
  EXPECT_EQ(FillRecwordSplitInfo(&xrdata, &t.rc, nullptr, answers, nullptr), nullptr);
  // With four pieces it links.
  answers[0].linp[0] = 7;
  answers[0].linp[1] = 3;
  unsigned char* split = FillRecwordSplitInfo(&xrdata, &t.rc, nullptr, answers, nullptr);
  ASSERT_NE(split, nullptr);
  EXPECT_EQ(split[kSplitWordCountByte], 2);
  HWRMemoryFree(split);
}

TEST(SplitRecord, LaterAnswersTakeTheirWordEndsFromTheMarksThroughTheGraph) {
  SToBe w;
  std::memcpy(w.answers[1].word, "tobe", 5);
  RWG_type graph{};
  ASSERT_EQ(AllocRWGMem(&graph, 14), 0);
  graph.type = kRWGList;
  struct SNode {
    uint8_t type;
    uint8_t sym;
    uint8_t beg;
    uint8_t len;
    int8_t dict;
  };
  const SNode nodes[] = {
      {kRWSBegin, 0, 0, 0, 0},     {kRWSSymbol, 't', 1, 1, 5},  {kRWSSymbol, 'o', 2, 1, 5},
      {kRWSSymbol, ' ', 3, 1, 0},  {kRWSSymbol, 'b', 4, 1, 6},  {kRWSSymbol, 'e', 5, 1, 6},
      {kRWSDivider, 0, 0, 0, 0},   {kRWSSymbol, 't', 1, 1, -3}, {kRWSSymbol, 'o', 2, 1, -3},
      {kRWSSymbol, 'b', 3, 2, -3}, {kRWSSymbol, 'e', 5, 1, 7},  {kRWSEnd, 0, 0, 0, 0}};
  graph.size = static_cast<long>(sizeof nodes / sizeof nodes[0]);
  for (long k = 0; k < graph.size; ++k) {
    graph.rws_mem[k].type = nodes[k].type;
    graph.rws_mem[k].sym = nodes[k].sym;
    graph.rws_mem[k].xrd_beg = nodes[k].beg;
    graph.rws_mem[k].xrd_len = nodes[k].len;
    graph.rws_mem[k].dict_id = nodes[k].dict;
  }
  unsigned char* split = FillRecwordSplitInfo(&w.xrdata, &w.trace.rc, &graph, w.answers, nullptr);
  ASSERT_NE(split, nullptr);
  // The first answer: word 0 from the node before the blank, word 1 from the node before the divider.
  EXPECT_EQ(split[kSplitDictionaryBytes + 0], 5);
  EXPECT_EQ(split[kSplitDictionaryBytes + 1], 6);
  // The second: its "o" carries the first word's mark as its only marked xr, "b" covers xrs 3-4 with
  // no mark, its "e" closes the answer.
  EXPECT_EQ(split[kSplitMaskBytes], 0x02);
  EXPECT_EQ(split[kSplitDictionaryBytes + kSplitWords], kSplitNoDictionary);
  EXPECT_EQ(split[kSplitDictionaryBytes + kSplitWords + 1], 7);
  HWRMemoryFree(split);
  FreeRWGMem(&graph);
}

TEST(SplitRecord, ANumbersWordsTakeTheirStrokesFromTheNumberReading) {
  // "3 5" read by the number recognizer: the 3 on stroke 1, the 5 on stroke 2; two answers.
  STrace t({{0, 10, 20}, {50, 60, 70}});
  std::vector<xrd_el_type> xrs = Elements({{1, 0, 1}, {10, 1, 3}, {1, 3, 5}, {10, 5, 7}, {1, 7, 8}});
  xrdata_type xrdata{5, 6, xrs.data()};
  rec_w_type answers[kRecWordsInList]{};
  std::memcpy(answers[0].word, "3 5", 4);
  std::memcpy(answers[1].word, "3 s", 4);
  answers[0].dict_id[1] = 0xFD;
  answers[1].dict_id[1] = 4;
  tagNumBox boxes[kMaxNumBoxes]{};
  boxes[0].ch = '3';
  WriteBig16(boxes[0].firstPt, 1);
  WriteBig16(boxes[0].lastPt, 3);
  boxes[1].ch = ' ';
  boxes[2].ch = '5';
  WriteBig16(boxes[2].firstPt, 5);
  WriteBig16(boxes[2].lastPt, 7);
  ChunkCtx ctx{};
  ctx.isNumber = 1;
  ctx.boxes = boxes;
  unsigned char* split = FillRecwordSplitInfo(&xrdata, &t.rc, nullptr, answers, &ctx);
  ASSERT_NE(split, nullptr);
  EXPECT_EQ(split[kSplitWordCountByte], 2);
  EXPECT_EQ(split[0], 0x05);  // both answers end words with letters 0 and 2
  EXPECT_EQ(split[kSplitMaskBytes], 0x05);
  EXPECT_EQ(split[kSplitDictionaryBytes], 0xFD);
  EXPECT_EQ(split[kSplitDictionaryBytes + 1], 0xFD);
  EXPECT_EQ(split[kSplitDictionaryBytes + kSplitWords], 4);
  EXPECT_EQ(split[kSplitStrokeCountsByte], 1);
  EXPECT_EQ(split[kSplitStrokeCountsByte + 1], 1);
  EXPECT_EQ(split[kSplitStrokesByte], 1);
  EXPECT_EQ(split[kSplitStrokesByte + 1], 2);
  // Only the last xr of the elements carries the mark.
  for (long k = 0; k < xrdata.len; ++k)
    EXPECT_EQ((xrs[k].attrib & kXrSplitMark) != 0, k == xrdata.len - 1) << k;
  HWRMemoryFree(split);
}

}  // namespace
}  // namespace trajectory_links_test
