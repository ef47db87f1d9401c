// The last stage's side extrema on element lists built by hand over a downstroke with a sideways
// corner near its top: the new element, the duplicate it removes, and the cases that add nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "recognition/cursive-trajectory/LetterSideExtrema.h"
#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace LetterSideExtremaTest {

using Stroke = std::vector<std::pair<int, int>>;

// Points 1..21 up from the base line to the band's top, 22..31 down to the right by dx, 32..61 down
// to the left to the base line, in normalised coordinates.
std::vector<PS_point_type> Corner(int dx) {
  Stroke s;
  for (int i = 0; i <= 20; ++i)
    s.emplace_back(100 + 2 * i, kLineBottom - 4 * i);
  for (int i = 1; i <= 10; ++i)
    s.emplace_back(140 + dx * i / 10, kLineTop + 2 * i);
  for (int i = 1; i <= 30; ++i)
    s.emplace_back(140 + dx - (dx + 10) * i / 30, kLineTop + 20 + 2 * i);
  return WorkBlock::Trace({s});
}

struct Fixture {
  WorkBlock::Block block;
  explicit Fixture(int dx) : block(Corner(dx)) {
    low_type* low = block.low();
    low->box = _RECT{100, kLineTop, 170, kLineBottom};
    DefLineThresholds(low);
  }
  SPEC_TYPE* Add(uint8_t mark, uint8_t code, int16_t ibeg, int16_t iend) {
    low_type* low = block.low();
    Mark(low, mark, code, 0, 0, ibeg, iend, ibeg, UNDEF);
    SPEC_TYPE* e = &low->specl[low->len_specl - 1];
    e->attr = static_cast<uint8_t>(HeightInLine(low->y[(ibeg + iend) / 2], low));
    return e;
  }
  // The usual list: the stroke's start, its top (a wide upper turn) and its end.
  void Usual() {
    Add(BEG, 7, 1, 2);
    Add(YMIN, 2, 20, 23);
    Add(END, 7, 59, 61);
  }
  std::vector<uint8_t> Codes() {
    std::vector<uint8_t> codes;
    for (SPEC_TYPE* e : block.List())
      codes.push_back(e->code);
    return codes;
  }
};

TEST(LetterSideExtrema, ACornerNearTheTopOfADownstrokeGetsACode40Element) {
  Fixture f(30);
  ASSERT_TRUE(f.block.ok());
  f.Usual();
  EXPECT_EQ(PostFindSideExtr(f.block.low()), 1);
  ASSERT_EQ(f.Codes(), (std::vector<uint8_t>{7, 2, kCodeSideDown, 7}));
  SPEC_TYPE* e = f.block.List()[2];
  // The corner at point 31 (170, 10154); the element from a third of the way from the top's point.
  EXPECT_EQ(e->ipoint0, e->iend);
  EXPECT_LT(e->ibeg, e->iend);
  EXPECT_GE(e->iend, 29);
  EXPECT_LE(e->iend, 33);
  EXPECT_TRUE(e->other == kSidePenaltyStrong || e->other == kSidePenaltyWeak);
  EXPECT_EQ(e->attr & 15, HeightInLine(f.block.low()->y[21], f.block.low()));
}

TEST(LetterSideExtrema, AnOverlappingSharpAngleIsReplaced) {
  Fixture f(30);
  ASSERT_TRUE(f.block.ok());
  f.Add(BEG, 7, 1, 2);
  f.Add(YMIN, 2, 20, 23);
  // An angle of code 17 around the corner: looked through when pairing, and covering the new
  // element's range, so the pair is measured; the new element then takes its place.
  f.Add(ANGLE, 17, 24, 33);
  f.Add(END, 7, 59, 61);
  PostFindSideExtr(f.block.low());
  EXPECT_EQ(f.Codes(), (std::vector<uint8_t>{7, 2, kCodeSideDown, 7}));
}

TEST(LetterSideExtrema, NothingIsAddedWithoutAPairASlotOrACorner) {
  {
    Fixture f(30);
    f.Add(YMIN, 2, 20, 23);
    PostFindSideExtr(f.block.low());
    EXPECT_EQ(f.Codes(), (std::vector<uint8_t>{2}));
  }
  {
    // No free slot in the element array: the pair is skipped.
    Fixture f(30);
    f.Usual();
    f.block.low()->len_specl_max = f.block.low()->len_specl;
    PostFindSideExtr(f.block.low());
    EXPECT_EQ(f.Codes(), (std::vector<uint8_t>{7, 2, 7}));
  }
  {
    // A straight downstroke.
    Fixture f(-10);
    f.Usual();
    PostFindSideExtr(f.block.low());
    EXPECT_EQ(f.Codes(), (std::vector<uint8_t>{7, 2, 7}));
  }
  {
    // The top in a zone of 10 or more is no upper element of a downstroke.
    Fixture f(30);
    f.Usual();
    f.block.List()[1]->attr = 10;
    PostFindSideExtr(f.block.low());
    EXPECT_EQ(f.Codes(), (std::vector<uint8_t>{7, 2, 7}));
  }
}

}  // namespace LetterSideExtremaTest

namespace LetterSideExtremaTest {

// Every prev and next agree, the list is finite and its elements lie in the used slots.
void ExpectWellFormed(low_type* low) {
  SPEC_TYPE* head = &low->specl[0];
  ASSERT_EQ(head->prev, nullptr);
  int count = 0;
  for (SPEC_TYPE* e = head; e->next != nullptr; e = e->next) {
    ASSERT_LT(++count, kSpeclMax + 1);
    ASSERT_EQ(e->next->prev, e);
    ASSERT_GE(e->next - low->specl, 0);
    ASSERT_LT(e->next - low->specl, low->len_specl);
  }
}

TEST(LetterSideExtrema, RandomListsOverRandomStrokesStayWellFormed) {
  std::mt19937 random(113);
  const uint8_t codes[] = {2, 3, 4, 7, 8, 11, 13, 14, 16, 17, 21, 22, 23, 24, 27, 32, 33, 34, 39, 40};
  const uint8_t marks[] = {YMIN, YMAX, CLASH, CROSS, BEG, END, ANGLE};
  long added = 0;
  for (int round = 0; round < 40000; ++round) {
    Stroke s;
    int x = 100, y = kLineTop + 40;
    for (int i = 0; i < 80; ++i) {
      x += static_cast<int>(random() % 21) - 8;
      y += static_cast<int>(random() % 21) - 10;
      y = std::max<int>(kLineTop - 60, std::min<int>(kLineBottom + 60, y));
      s.emplace_back(x, y);
    }
    WorkBlock::Block block(WorkBlock::Trace({s}));
    ASSERT_TRUE(block.ok());
    low_type* low = block.low();
    low->box = _RECT{0, kLineTop - 60, 2000, kLineBottom + 60};
    DefLineThresholds(low);
    low->slope = static_cast<int16_t>(static_cast<int>(random() % 61) - 30);
    int n = 2 + static_cast<int>(random() % 12);
    int16_t at = 1;
    for (int k = 0; k < n && at < 78; ++k) {
      auto len = static_cast<int16_t>(1 + random() % 6);
      auto end = static_cast<int16_t>(std::min(79, at + len));
      Mark(low, marks[random() % 7], codes[random() % 20], static_cast<uint8_t>(random() % 64), 0, at, end,
           static_cast<int16_t>((at + end) / 2), UNDEF);
      at = static_cast<int16_t>(end + 1 + random() % 8);
    }
    if (round % 5 == 0) low->len_specl_max = static_cast<int16_t>(low->len_specl + random() % 2);
    int16_t before = low->len_specl;
    EXPECT_EQ(PostFindSideExtr(low), 1);
    added += low->len_specl - before;
    ExpectWellFormed(low);
    for (SPEC_TYPE* e = low->specl[0].next; e != nullptr; e = e->next) {
      EXPECT_LE(e->ibeg, e->iend);
      EXPECT_GE(e->ibeg, 0);
      EXPECT_LT(e->iend, 81);
    }
  }
  EXPECT_GT(added, 0);
}

}  // namespace LetterSideExtremaTest
