// Compaction, ordering and checking of the element list: the cases of each operation, its failures,
// and seeded model checks: well-formed lists shuffled and sorted come out in trajectory order with
// every BEG and END in place and every pair whole; lists broken on purpose fail; after `Surgeon` the
// special list names exactly the kept special strokes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/SpeclOrder.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace SpeclOrderTest {

using WorkBlock::Block;

struct Elem {
  uint8_t mark;
  int16_t ibeg;
  int16_t iend;
};

std::vector<PS_point_type> AnyTrace() {
  return WorkBlock::Trace({{{0, 0}, {1, 1}, {2, 2}}});
}

// Writes the elements into slots 1.. and links them in slot order.
void Fill(low_type* low, const std::vector<Elem>& elems) {
  InitSpecl(low, low->len_specl_max);
  for (const Elem& e : elems)
    ASSERT_EQ(Mark(low, e.mark, 0, 0, 0, e.ibeg, e.iend, e.ibeg, UNDEF), 0);
}

std::vector<Elem> Listed(Block& block) {
  std::vector<Elem> out;
  for (SPEC_TYPE* e : block.List())
    out.push_back(Elem{e->mark, e->ibeg, e->iend});
  return out;
}

std::vector<uint8_t> MarksOf(const std::vector<Elem>& elems) {
  std::vector<uint8_t> marks;
  for (const Elem& e : elems)
    marks.push_back(e.mark);
  return marks;
}

TEST(SpeclOrder, OperateSpeclArrayDropsEmptyStrokesAndRelinksInSlotOrder) {
  Block block(AnyTrace());
  low_type* low = block.low();
  Fill(low, {{BEG, 1, 1}, {END, 3, 3}, {BEG, 5, 5}, {YMIN, 5, 7}, {END, 7, 7}});
  OperateSpeclArray(low);
  EXPECT_EQ(low->len_specl, 4);
  EXPECT_EQ(low->last_specl, 3);
  EXPECT_EQ(block.Marks(), (std::vector<uint8_t>{BEG, YMIN, END}));
  EXPECT_EQ(low->specl[0].next, &low->specl[1]);
  EXPECT_EQ(low->specl[1].prev, &low->specl[0]);
  EXPECT_EQ(low->specl[3].next, nullptr);
  EXPECT_EQ(low->specl[1].ibeg, 5);
}

TEST(SpeclOrder, OperateSpeclArrayLeavesAListWithoutEmptyStrokes) {
  Block block(AnyTrace());
  low_type* low = block.low();
  Fill(low, {{BEG, 1, 1}, {YMIN, 1, 3}, {END, 3, 3}});
  SPEC_TYPE* second = low->specl[1].next;
  OperateSpeclArray(low);
  EXPECT_EQ(low->len_specl, 4);
  EXPECT_EQ(low->specl[1].next, second);
}

TEST(SpeclOrder, BegGoesFirstWithTheShortestElementStartingAtItsPointAfterIt) {
  Block block(AnyTrace());
  low_type* low = block.low();
  // A YMIN starting at the BEG's point stands before it; of two extrema starting there the shorter
  // follows the BEG.
  Fill(low, {{YMAX, 1, 9}, {YMIN, 1, 4}, {BEG, 1, 1}, {YMAX, 4, 9}, {END, 9, 9}});
  ASSERT_EQ(Sort_specl(low->specl, low->len_specl), 0);
  std::vector<Elem> sorted = Listed(block);
  ASSERT_EQ(sorted.size(), 5u);
  EXPECT_EQ(sorted[0].mark, BEG);
  EXPECT_EQ(sorted[1].mark, YMIN);
  EXPECT_EQ(sorted[1].iend, 4);
  EXPECT_EQ(sorted[2].mark, YMAX);
  EXPECT_EQ(sorted[2].iend, 9);
  EXPECT_EQ(sorted[4].mark, END);
}

TEST(SpeclOrder, EndGoesAfterTheElementsEndingAtItsPoint) {
  Block block(AnyTrace());
  low_type* low = block.low();
  Fill(low,
       {{BEG, 1, 1}, {YMIN, 1, 5}, {END, 9, 9}, {YMAX, 9, 9}, {BEG, 11, 11}, {YMIN, 11, 12}, {END, 12, 12}});
  ASSERT_EQ(Sort_specl(low->specl, low->len_specl), 0);
  EXPECT_EQ(block.Marks(), (std::vector<uint8_t>{BEG, YMIN, YMAX, END, BEG, YMIN, END}));
}

TEST(SpeclOrder, AOnePointBarStrokeSortsIntoBegBarEnd) {
  Block block(AnyTrace());
  low_type* low = block.low();
  // Everything starts and ends at point 5: the END is taken first, and the BEG it passes is placed
  // in its turn.
  Fill(low, {{BEG, 1, 1}, {YMIN, 1, 3}, {END, 3, 3}, {END, 5, 5}, {HATCH, 5, 5}, {BEG, 5, 5}});
  ASSERT_EQ(Sort_specl(low->specl, low->len_specl), 0);
  EXPECT_EQ(block.Marks(), (std::vector<uint8_t>{BEG, YMIN, END, BEG, HATCH, END}));
}

TEST(SpeclOrder, SortNeverSplitsACrossingPair) {
  Block block(AnyTrace());
  low_type* low = block.low();
  // The pair's members start far apart; the pair moves as its first member says.
  Fill(low, {{CROSS, 6, 6}, {CROSS, 2, 2}, {BEG, 1, 1}, {YMAX, 3, 9}, {YMIN, 1, 3}, {END, 9, 9}});
  ASSERT_EQ(Sort_specl(low->specl, low->len_specl), 0);
  std::vector<Elem> sorted = Listed(block);
  EXPECT_EQ(MarksOf(sorted), (std::vector<uint8_t>{BEG, YMIN, YMAX, CROSS, CROSS, END}));
  EXPECT_EQ(sorted[3].ibeg, 6);
  EXPECT_EQ(sorted[4].ibeg, 2);
}

TEST(SpeclOrder, SortFailures) {
  struct Case {
    const char* what;
    std::vector<Elem> elems;
    int16_t len;  // 0: the slots in use
  };
  const Case cases[] = {
      {"a BEG with nothing eligible at its point", {{BEG, 1, 1}, {YMIN, 2, 5}, {END, 5, 5}}, 0},
      {"only a bar stroke's END at the BEG's point", {{BEG, 3, 3}, {END, 3, 3}, {YMIN, 5, 6}}, 0},
      {"the walk back from a BEG passes the head", {{BEG, 0, 0}, {YMIN, 0, 4}, {END, 4, 4}}, 0},
      {"the moves run out",
       {{YMIN, 9, 9}, {YMIN, 8, 8}, {YMIN, 7, 7}, {YMIN, 6, 6}, {YMIN, 5, 5}, {YMIN, 4, 4}},
       3},
  };
  for (const Case& c : cases) {
    Block block(AnyTrace());
    low_type* low = block.low();
    Fill(low, c.elems);
    EXPECT_EQ(Sort_specl(low->specl, c.len != 0 ? c.len : low->len_specl), 1) << c.what;
  }
}

TEST(SpeclOrder, SortOfFewerThanThreeSlotsDoesNothing) {
  Block block(AnyTrace());
  low_type* low = block.low();
  Fill(low, {{YMIN, 5, 5}});
  EXPECT_EQ(Sort_specl(low->specl, low->len_specl), 0);
}

TEST(SpeclOrder, ClearSpeclChecksTheStrokeStructure) {
  struct Case {
    std::vector<uint8_t> marks;
    int result;
  };
  const Case cases[] = {
      {{BEG, YMIN, END, END}, 1},
      {{BEG, YMIN, END}, 0},
      {{BEG, YMIN}, 1},
      {{BEG, YMIN, BEG, END}, 1},
      {{YMIN, END, BEG, YMIN}, 1},
      {{BEG, END, BEG, YMIN, END}, 0},
      {{YMIN, BEG, YMAX, END, YMIN}, 0},
      {{BEG, END}, 1},
      {{BEG, YMIN, END, BEG, END}, 0},
  };
  for (const Case& c : cases) {
    Block block(AnyTrace());
    low_type* low = block.low();
    InitSpecl(low, low->len_specl_max);
    for (uint8_t m : c.marks)
      Mark(low, m, 0, 0, 0, 1, 1, 1, 1);
    EXPECT_EQ(Clear_specl(low->specl, low->len_specl), c.result) << ::testing::PrintToString(c.marks);
  }
}

TEST(SpeclOrder, ClearSpeclDropsEmptyStrokes) {
  Block block(AnyTrace());
  low_type* low = block.low();
  Fill(low, {{BEG, 1, 1}, {END, 1, 1}, {BEG, 3, 3}, {YMIN, 3, 5}, {END, 5, 5}, {BEG, 7, 7}, {END, 7, 7}});
  EXPECT_EQ(Clear_specl(low->specl, low->len_specl), 0);
  EXPECT_EQ(block.Marks(), (std::vector<uint8_t>{BEG, YMIN, END}));
}

TEST(SpeclOrder, SurgeonWithoutSpecialStrokesResetsTheList) {
  Block block(AnyTrace());
  low_type* low = block.low();
  Fill(low, {{BEG, 1, 1}, {YMIN, 1, 3}, {END, 3, 3}});
  EXPECT_EQ(Surgeon(low), 0);
  EXPECT_EQ(low->len_specl, 1);
  EXPECT_TRUE(block.List().empty() || block.List().front()->mark == EMPTY);
  EXPECT_EQ(low->n_special, 0);
}

TEST(SpeclOrder, SurgeonKeepsThePictureStagesStrokesFromTheirBeg) {
  Block block(AnyTrace());
  low_type* low = block.low();
  Fill(low, {{BEG, 1, 1},
             {YMIN, 1, 3},
             {END, 3, 3},
             {BEG, 5, 5},
             {HATCH, 5, 9},
             {END, 9, 9},
             {IN_STROKE, 2, 3},
             {BEG, 11, 11},
             {DOT, 11, 11},
             {END, 11, 11}});
  EXPECT_EQ(Surgeon(low), 0);
  EXPECT_EQ(block.Marks(), (std::vector<uint8_t>{BEG, HATCH, END, IN_STROKE, BEG, DOT, END}));
  EXPECT_EQ(low->len_specl, 8);
  EXPECT_EQ(low->last_specl, 7);
  EXPECT_EQ(low->specl[7].next, nullptr);
  EXPECT_EQ(low->specl[8].mark, EMPTY);
  EXPECT_EQ(low->specl[8].ipoint0, UNDEF);
  ASSERT_EQ(low->n_special, 3);
  EXPECT_EQ(low->special[0], 2);
  EXPECT_EQ(low->special[1], 4);
  EXPECT_EQ(low->special[2], 6);
}

TEST(SpeclOrder, SurgeonStartsAtAnInStrokeBarItself) {
  Block block(AnyTrace());
  low_type* low = block.low();
  Fill(low, {{BEG, 1, 1}, {YMIN, 1, 3}, {END, 3, 3}, {IN_STROKE, 2, 3}});
  Surgeon(low);
  EXPECT_EQ(block.Marks(), (std::vector<uint8_t>{IN_STROKE}));
  EXPECT_EQ(low->n_special, 1);
  EXPECT_EQ(low->special[0], 1);
}

TEST(SpeclOrder, LookLikeCircle) {
  std::vector<int16_t> y = {10100, 10100, 10180, 10150, 10300, 10090};
  SPEC_TYPE top1{YMIN, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr};
  SPEC_TYPE top2{YMIN, 0, 0, 0, 1, 1, 1, 1, nullptr, nullptr};
  SPEC_TYPE bottom{YMAX, 0, 0, 0, 2, 2, 2, 2, nullptr, nullptr};
  EXPECT_EQ(look_like_circle(&bottom, &top1, &top2, y.data()), 1);
  bottom.ibeg = 3;  // 10150: in the upper half of the band
  EXPECT_EQ(look_like_circle(&bottom, &top1, &top2, y.data()), 0);
  bottom.ibeg = 4;  // below the band
  EXPECT_EQ(look_like_circle(&bottom, &top1, &top2, y.data()), 1);
  bottom.ibeg = 2;
  top2.ibeg = 4;  // an upper extremum lower than the bottom
  EXPECT_EQ(look_like_circle(&bottom, &top1, &top2, y.data()), 0);
  top2.ibeg = 1;
  top2.mark = YMAX;
  EXPECT_EQ(look_like_circle(&bottom, &top1, &top2, y.data()), 0);
}

// ----- Seeded model checks -----

bool Eligible(uint8_t mark) {
  for (uint8_t m : {1, 2, 3, 4, 7, 8, 17, 19, 33, 35, 49, 51})
    if (m == mark) return true;
  return false;
}

// A well-formed list of strokes: ordinary strokes with extrema (one eligible element at the BEG's
// point, perhaps a longer one too, one-point extrema at the end) and crossing pairs, and special
// strokes of the picture stage. Units (an element, or a pair) in trajectory order.
std::vector<std::vector<Elem>> WellFormed(std::mt19937& rng, int strokes) {
  std::vector<std::vector<Elem>> units;
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const uint8_t extrema[] = {YMIN, YMAX, XMIN, XMAX, D1MIN, D1MAX, D2MIN, D2MAX};
  int16_t b = 1;
  for (int s = 0; s < strokes; ++s) {
    int16_t e = static_cast<int16_t>(b + pick(0, 30));
    units.push_back({{BEG, b, b}});
    if (pick(0, 4) == 0) {
      units.push_back({{pick(0, 1) != 0 ? HATCH : DOT, b, e}});
    } else {
      units.push_back({{extrema[pick(0, 7)], b, static_cast<int16_t>(b + pick(0, e - b))}});
      // A stroke of one point carries one extremum (the extraction finds none there at all).
      if (e > b && pick(0, 2) == 0) units.push_back({{extrema[pick(0, 7)], b, e}});
      for (int k = pick(0, 6); k > 0 && e > b; --k) {
        int16_t i = static_cast<int16_t>(pick(b + 1, e));
        units.push_back({{extrema[pick(0, 7)], i, static_cast<int16_t>(pick(i, e))}});
      }
      if (e - b >= 4 && pick(0, 2) == 0) {
        int16_t i = static_cast<int16_t>(pick(b + 1, e - 2));
        int16_t j = static_cast<int16_t>(pick(b + 1, e - 2));
        units.push_back({{CROSS, i, i}, {CROSS, j, j}});
      }
    }
    units.push_back({{END, e, e}});
    b = static_cast<int16_t>(e + 2);
  }
  return units;
}

void FillUnits(low_type* low, std::vector<std::vector<Elem>> units, std::mt19937& rng) {
  std::shuffle(units.begin(), units.end(), rng);
  std::vector<Elem> elems;
  for (const auto& unit : units)
    elems.insert(elems.end(), unit.begin(), unit.end());
  Fill(low, elems);
}

// The sorted list keeps its units whole, in trajectory order, stroke by stroke between its BEG and
// its END, with the shortest eligible element of the BEG's point right after the BEG.
std::string Dump(Block& block) {
  std::string out;
  for (SPEC_TYPE* e : block.List())
    out += std::to_string(e->mark) + "(" + std::to_string(e->ibeg) + "," + std::to_string(e->iend) + ") ";
  return out;
}

void CheckSorted(Block& block, size_t count) {
  SCOPED_TRACE(Dump(block));
  std::vector<SPEC_TYPE*> list = block.List();
  ASSERT_EQ(list.size(), count);
  int16_t lastBeg = -1;
  bool open = false;
  for (size_t k = 0; k < list.size(); ++k) {
    SPEC_TYPE* e = list[k];
    if (e->mark == CROSS) {
      ASSERT_LT(k + 1, list.size());
      ASSERT_EQ(list[k + 1]->mark, CROSS) << "a pair was split at " << k;
      ASSERT_TRUE(open) << "a pair outside its stroke at " << k;
      ++k;
      continue;
    }
    if (e->mark == BEG) {
      ASSERT_FALSE(open) << k;
      open = true;
      lastBeg = e->ibeg;
      ASSERT_LT(k + 1, list.size());
      SPEC_TYPE* next = list[k + 1];
      ASSERT_EQ(next->ibeg, e->ibeg);
      ASSERT_TRUE(Eligible(next->mark));
      for (size_t j = k + 1; j < list.size() && list[j]->ibeg == e->ibeg; ++j)
        if (Eligible(list[j]->mark)) {
          ASSERT_GE(list[j]->iend - list[j]->ibeg, next->iend - next->ibeg);
        }
      if (k > 0) {
        ASSERT_LT(list[k - 1]->ibeg, e->ibeg);
      }
    } else if (e->mark == END) {
      ASSERT_TRUE(open) << k;
      open = false;
    } else {
      ASSERT_TRUE(open) << "element outside its stroke at " << k;
      ASSERT_GE(e->ibeg, lastBeg);
    }
  }
  ASSERT_FALSE(open);
  // Units by their first members are in order of ibeg.
  int16_t previous = -1;
  for (size_t k = 0; k < list.size(); ++k) {
    ASSERT_GE(list[k]->ibeg, previous) << k;
    previous = list[k]->ibeg;
    if (list[k]->mark == CROSS) ++k;
  }
}

TEST(SpeclOrderModel, ShuffledWellFormedListsSortIntoPlaceAndPassTheCheck) {
  std::mt19937 rng(1407);
  for (int round = 0; round < 300; ++round) {
    Block block(AnyTrace());
    low_type* low = block.low();
    auto units = WellFormed(rng, 1 + round % 12);
    size_t count = 0;
    for (const auto& unit : units)
      count += unit.size();
    FillUnits(low, units, rng);
    ASSERT_EQ(Sort_specl(low->specl, low->len_specl), 0) << round;
    CheckSorted(block, count);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(Clear_specl(low->specl, low->len_specl), 0) << round;
  }
}

TEST(SpeclOrderModel, BrokenListsFail) {
  std::mt19937 rng(1408);
  for (int round = 0; round < 200; ++round) {
    Block block(AnyTrace());
    low_type* low = block.low();
    auto units = WellFormed(rng, 2 + round % 8);
    std::vector<size_t> ends, begs;
    for (size_t k = 0; k < units.size(); ++k) {
      if (units[k][0].mark == END) ends.push_back(k);
      if (units[k][0].mark == BEG) begs.push_back(k);
    }
    int fault = round % 3;
    if (fault == 0) {
      // A stroke loses its END: the structure check fails.
      units.erase(units.begin() + static_cast<long>(ends[rng() % ends.size()]));
    } else if (fault == 1) {
      // A second END inside a stroke.
      Elem end = units[ends[0]][0];
      end.ibeg = end.iend = static_cast<int16_t>(units[begs[0]][0].ibeg);
      units.push_back({end});
    } else {
      // A stroke whose BEG has nothing eligible at its point.
      size_t k = begs[rng() % begs.size()];
      int16_t b = units[k][0].ibeg;
      std::vector<std::vector<Elem>> kept;
      for (const auto& unit : units)
        if (!(unit.size() == 1 && unit[0].ibeg == b && unit[0].mark != BEG)) kept.push_back(unit);
      units = kept;
    }
    FillUnits(low, units, rng);
    std::string before = Dump(block);
    int sorted = Sort_specl(low->specl, low->len_specl);
    SCOPED_TRACE(before + " -> " + Dump(block));
    // A BEG without an eligible element fails the sort, unless it is the last element (then its
    // stroke is never closed); two ENDs at one point swap places until the moves run out; else the
    // structure check fails.
    EXPECT_TRUE(sorted == 1 || Clear_specl(low->specl, low->len_specl) == 1) << round;
    if (fault == 2 && low->specl[0].next != nullptr) {
      SPEC_TYPE* last = low->specl[0].next;
      while (last->next != nullptr)
        last = last->next;
      if (last->mark != BEG) {
        EXPECT_EQ(sorted, 1) << round;
      }
    }
  }
}

TEST(SpeclOrderModel, AfterSurgeonTheSpecialListNamesExactlyTheKeptSpecialStrokes) {
  std::mt19937 rng(1409);
  for (int round = 0; round < 200; ++round) {
    Block block(AnyTrace());
    low_type* low = block.low();
    InitSpecl(low, low->len_specl_max);
    int strokes = 1 + static_cast<int>(rng() % 10);
    for (int s = 0; s < strokes; ++s) {
      Mark(low, BEG, 0, 0, 0, 1, 1, 1, 1);
      Mark(low, YMIN, 0, 0, 0, 1, 2, 1, UNDEF);
      Mark(low, END, 0, 0, 0, 2, 2, 2, 2);
    }
    std::vector<uint8_t> expected;
    int specials = static_cast<int>(rng() % 12);
    for (int s = 0; s < specials; ++s) {
      uint8_t mark = std::vector<uint8_t>{HATCH, DOT, IN_STROKE}[rng() % 3];
      if (mark == IN_STROKE) {
        Mark(low, mark, 0, 0, 0, 3, 4, 3, UNDEF);
        expected.push_back(mark);
      } else {
        Mark(low, BEG, 0, 0, 0, 5, 5, 5, 5);
        Mark(low, mark, 0, 0, 0, 5, 6, 5, 6);
        Mark(low, END, 0, 0, 0, 6, 6, 6, 6);
        expected.insert(expected.end(), {BEG, mark, END});
      }
    }
    Surgeon(low);
    if (!expected.empty()) {
      ASSERT_EQ(block.Marks(), expected) << round;
    }
    EXPECT_EQ(low->len_specl, static_cast<int16_t>(expected.size() + 1));
    std::vector<int16_t> slots;
    for (int16_t s = 1; s < low->len_specl; ++s)
      if (IsSpecialMark(low->specl[s].mark)) slots.push_back(s);
    ASSERT_EQ(low->n_special, static_cast<int16_t>(slots.size()));
    for (size_t k = 0; k < slots.size(); ++k)
      EXPECT_EQ(low->special[k], slots[k]);
  }
}

}  // namespace SpeclOrderTest
