// Colons on hand-built element lists: two dots one above the other, written after the word, move to
// the gap of the word at their x with breaks before and after them; pairs too far apart, an i-dot and
// overlapping dots stay; the list is checked after every move.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/cursive-trajectory/Colons.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace ColonsTest {

using WorkBlock::Block;

// Two letters (points 1-5 at x 0..40 and 7-11 at x 60..100) and two one-point strokes (13, 15).
std::vector<PS_point_type> Word(int dot1x, int dot1y, int dot2x, int dot2y) {
  return WorkBlock::Trace({{{0, 10150}, {10, 10214}, {20, 10150}, {30, 10214}, {40, 10150}},
                           {{60, 10150}, {70, 10214}, {80, 10150}, {90, 10214}, {100, 10150}},
                           {{dot1x, dot1y}},
                           {{dot2x, dot2y}}});
}

struct Listed {
  uint8_t code;
  int16_t ibeg, iend;
};

// The word's list: two letters of an upper and a lower element each, breaks after each letter,
// then the two dots (zones 8 and 9: the lower half).
void Fill(low_type* low, bool breakBetweenDots = false) {
  InitSpecl(low, low->len_specl_max);
  const Listed elems[] = {{3, 1, 3}, {7, 3, 5}, {18, 5, 7}, {3, 7, 9}, {7, 9, 11}, {18, 11, 13}};
  for (const Listed& e : elems)
    Mark(low, 1, e.code, 7, 0, e.ibeg, e.iend, e.ibeg, UNDEF);
  Mark(low, DOT, 16, 8, 0, 13, 13, 13, 13);
  if (breakBetweenDots) Mark(low, kMarkDrop, 18, 7, 0, 13, 15, UNDEF, UNDEF);
  Mark(low, DOT, 16, 9, 0, 15, 15, 15, 15);
}

std::vector<uint8_t> Codes(Block& block) {
  std::vector<uint8_t> codes;
  for (SPEC_TYPE* e : block.List())
    codes.push_back(e->code);
  return codes;
}

// Links agree both ways and no two breaks stand side by side.
void CheckList(Block& block) {
  SPEC_TYPE* previous = &block.low()->specl[0];
  for (SPEC_TYPE* e : block.List()) {
    EXPECT_EQ(e->prev, previous);
    EXPECT_FALSE(IsBreakSpecl(e) && IsBreakSpecl(previous)) << "adjacent breaks";
    previous = e;
  }
}

TEST(Colons, TwoDotsAfterTheWordMoveIntoTheGapAtTheirX) {
  // 60 apart vertically and 5 horizontally, at x 50 and 55: the gap between the letters (its break
  // runs from x 40 to x 60, middle 50) is nearest their middle x 52.
  Block block(Word(50, 10150, 55, 10210));
  low_type* low = block.low();
  Fill(low);
  EXPECT_EQ(RestoreColons(low), 0);
  EXPECT_EQ(Codes(block), (std::vector<uint8_t>{3, 7, 18, 16, 16, 18, 3, 7, 18}));
  std::vector<SPEC_TYPE*> list = block.List();
  EXPECT_EQ(list[3]->ibeg, 13);  // the upper dot first
  EXPECT_EQ(list[4]->ibeg, 15);
  EXPECT_EQ(list[2]->iend, 13);  // the break before ends at the first dot
  // The new break after the second dot: the dot ends after the follower begins, so it runs from the
  // follower's end to the dot's begin.
  EXPECT_EQ(list[5]->ibeg, 9);
  EXPECT_EQ(list[5]->iend, 15);
  EXPECT_EQ(list[5]->mark, kMarkDrop);
  EXPECT_EQ(list[5]->attr, 7);
  EXPECT_EQ(list[8]->ibeg, 11);  // the old break after the word skips the dots
  CheckList(block);
}

TEST(Colons, ABreakBetweenTheDotsIsMergedAway) {
  Block block(Word(50, 10150, 55, 10210));
  low_type* low = block.low();
  Fill(low, true);
  RestoreColons(low);
  EXPECT_EQ(Codes(block), (std::vector<uint8_t>{3, 7, 18, 16, 16, 18, 3, 7, 18}));
  CheckList(block);
}

TEST(Colons, PairsThatAreNoColon) {
  struct Case {
    const char* what;
    int x1, y1, x2, y2;
    uint8_t zone1, zone2;
    bool joined;
  };
  const Case cases[] = {
      {"dy 20 is joined", 50, 10150, 55, 10170, 8, 9, true},
      {"dy 19 is not", 50, 10150, 55, 10169, 8, 9, false},
      {"dy 160 is joined", 50, 10050, 55, 10210, 8, 9, true},
      {"dy 161 is not", 50, 10049, 55, 10210, 8, 9, false},
      {"dx 81 is not", 10, 10100, 91, 10210, 8, 9, false},
      {"both in the upper half are not", 50, 10150, 55, 10210, 6, 7, false},
      // Leaning: |dx| + |dx| / 2 = 45 > dy 40 = |dx| needs dy > dx.
      {"leaning with dy = dx", 20, 10150, 50, 10180, 8, 9, false},
      {"leaning with dy > dx", 20, 10150, 45, 10180, 8, 9, true},
  };
  for (const Case& c : cases) {
    Block block(Word(c.x1, c.y1, c.x2, c.y2));
    low_type* low = block.low();
    Fill(low);
    low->specl[7].attr = c.zone1;
    low->specl[8].attr = c.zone2;
    RestoreColons(low);
    std::vector<uint8_t> codes = Codes(block);
    bool moved = codes.back() != 16;
    EXPECT_EQ(moved, c.joined) << c.what;
    CheckList(block);
  }
}

TEST(Colons, DotsMustComeFromConsecutiveStrokes) {
  Block block(Word(50, 10150, 55, 10210));
  low_type* low = block.low();
  Fill(low);
  low->specl[8].ibeg = low->specl[8].iend = 11;  // not one pen lift after the first dot
  RestoreColons(low);
  EXPECT_EQ(Codes(block), (std::vector<uint8_t>{3, 7, 18, 3, 7, 18, 16, 16}));
}

TEST(Colons, OverlappingDotsStay) {
  // Two "dots" whose own points overlap in y (each stroke spans 10150..10215).
  Block block(WorkBlock::Trace({{{0, 10150}, {10, 10214}, {20, 10150}, {30, 10214}, {40, 10150}},
                                {{60, 10150}, {70, 10214}, {80, 10150}, {90, 10214}, {100, 10150}},
                                {{50, 10150}, {50, 10150}, {50, 10215}},
                                {{55, 10180}, {55, 10180}, {55, 10215}}}));
  low_type* low = block.low();
  InitSpecl(low, low->len_specl_max);
  const Listed elems[] = {{3, 1, 3}, {7, 3, 5}, {18, 5, 7}, {3, 7, 9}, {7, 9, 11}, {18, 11, 13}};
  for (const Listed& e : elems)
    Mark(low, 1, e.code, 7, 0, e.ibeg, e.iend, e.ibeg, UNDEF);
  Mark(low, DOT, 16, 8, 0, 13, 15, 14, 14);  // middle 14: (50, 10150)
  Mark(low, DOT, 16, 9, 0, 17, 19, 18, 18);  // middle 18: (55, 10180), dy 30
  RestoreColons(low);
  EXPECT_EQ(Codes(block).back(), 16);
}

TEST(Colons, AnIDotIsNotTakenIntoAColon) {
  // Near the word's right edge, the first dot stands right above the top of the upper element that
  // follows it, less than dx to its right: the dot of an i.
  std::vector<PS_point_type> trace =
      WorkBlock::Trace({{{0, 10150}, {10, 10214}, {20, 10150}, {30, 10214}, {40, 10150}},
                        {{60, 10180}, {70, 10214}, {88, 10120}, {90, 10214}, {100, 10180}},
                        {{90, 10100}},
                        {{95, 10160}}});
  for (int16_t right : {100, 200}) {
    Block block(trace);
    low_type* low = block.low();
    low->box.right = right;
    InitSpecl(low, low->len_specl_max);
    Mark(low, 1, 3, 7, 0, 1, 3, 1, UNDEF);
    Mark(low, 1, 7, 7, 0, 3, 5, 3, UNDEF);
    Mark(low, kMarkDrop, 18, 7, 0, 5, 7, UNDEF, UNDEF);
    Mark(low, DOT, 16, 8, 0, 13, 13, 13, 13);  // the dot, placed before the letter it dots
    Mark(low, 1, 3, 7, 0, 7, 11, 7, UNDEF);    // its top: (88, 10120), point 9
    Mark(low, 1, 7, 7, 0, 9, 11, 9, UNDEF);
    Mark(low, kMarkDrop, 18, 7, 0, 11, 13, UNDEF, UNDEF);
    Mark(low, DOT, 16, 9, 0, 15, 15, 15, 15);
    std::vector<uint8_t> before = Codes(block);
    RestoreColons(low);
    if (right == 100) {
      EXPECT_EQ(Codes(block), before) << "an i-dot near the right edge";
    } else {
      EXPECT_NE(Codes(block), before) << "far from the right edge the i-dot test is not made";
    }
    CheckList(block);
  }
}

TEST(Colons, NoFreeSlotLeavesTheColonWhereItWas) {
  Block block(Word(50, 10150, 55, 10210));
  low_type* low = block.low();
  InitSpecl(low, low->len_specl_max);
  // No breaks: the target is a letter element and a new break is needed.
  Mark(low, 1, 3, 7, 0, 1, 3, 1, UNDEF);
  Mark(low, 1, 7, 7, 0, 3, 5, 3, UNDEF);
  Mark(low, 1, 3, 7, 0, 7, 9, 7, UNDEF);
  Mark(low, 1, 7, 7, 0, 9, 11, 9, UNDEF);
  Mark(low, DOT, 16, 8, 0, 13, 13, 13, 13);
  Mark(low, DOT, 16, 9, 0, 15, 15, 15, 15);
  SPEC_TYPE* a = &low->specl[5];
  SPEC_TYPE* b = &low->specl[6];
  int16_t used = low->len_specl;
  low->len_specl = low->len_specl_max;
  EXPECT_EQ(PutColonAtItsPlace(low, a, b), 0);
  EXPECT_EQ(Codes(block), (std::vector<uint8_t>{3, 7, 3, 7, 16, 16}));
  low->len_specl = used;
  EXPECT_EQ(PutColonAtItsPlace(low, a, b), 1);
  CheckList(block);
  // The target, nearest x 52, is the last letter element (x 80..100 -> 90) over the first (the
  // word's left edge, 0): a break is made after it and the dots follow it.
  EXPECT_EQ(Codes(block), (std::vector<uint8_t>{3, 7, 3, 7, 18, 16, 16}));
}

TEST(Colons, SmallListFunctions) {
  Block block(Word(50, 10150, 55, 10210));
  low_type* low = block.low();
  InitSpecl(low, low->len_specl_max);
  Mark(low, 1, 3, 7, 0, 1, 3, 1, UNDEF);
  Mark(low, 1, 14, 7, 0, 3, 3, 3, UNDEF);
  Mark(low, 1, 16, 7, 0, 4, 4, 4, UNDEF);
  Mark(low, 1, 7, 7, 0, 3, 5, 3, UNDEF);
  Mark(low, 1, 13, 7, 0, 5, 5, 5, UNDEF);
  SPEC_TYPE* first = &low->specl[1];
  SPEC_TYPE* last = &low->specl[5];
  EXPECT_EQ(SkipRealAnglesAndPointsAfter(first), &low->specl[4]);
  EXPECT_EQ(SkipRealAnglesAndPointsAfter(last), nullptr);
  EXPECT_EQ(SkipRealAnglesAndPointsAfter(nullptr), nullptr);
  EXPECT_EQ(SkipRealAnglesAndPointsBefore(&low->specl[4]), first);
  EXPECT_FALSE(IsSmthRelevant_InBetween(first, &low->specl[4], 0, 10));
  EXPECT_TRUE(IsSmthRelevant_InBetween(first, &low->specl[4], 4, 10));  // the angle at 3 lies outside
  EXPECT_TRUE(IsSmthRelevant_InBetween(first, last, 0, 10));            // the lower element
  // The i-dot test: the element after the angle is no upper element; after a point an upper one.
  EXPECT_FALSE(LooksLikeIAndPoint(&low->specl[3], 4, 10, low->x, low->y));
  EXPECT_TRUE(LooksLikeIAndPoint(&low->specl[0], 0, 10, low->x, low->y));
}

}  // namespace ColonsTest
