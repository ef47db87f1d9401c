// The slope of the writing, a symbol's box over its xrs (fixed and movable parts, dots widening it by at
// most a third, accented letters not), straightening, and the size agreement of two symbols as a table.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/XrElements.h"
#include "recognition/cursive-words/SymbolPenalties.h"
#include "recognition/cursive-words/VocabularySearch.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"

namespace symbol_penalties_test {
namespace {

constexpr uint8_t kFixed = 10;    // not a link, not movable
constexpr uint8_t kMovable = 54;  // a mark that widens the box
constexpr uint8_t kDot = 52;      // a mark that never does
// The box cases below give links a box larger than or different from the letter's, and it must
// leave no trace in the result.
constexpr uint8_t kLink = 5;

bool Same(const _RECT& a, const _RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// One array element of a case: only its type and box are set, and the other fields keep their zero
// values.
struct SXr {
  uint8_t type;
  _RECT box;
};

// Owns the elements and exposes them through `data`, which points into the vector's storage. A
// copied TXrArray would still point at the source's elements, so keep the object in place and
// alive while `data` is in use.
struct TXrArray {
  explicit TXrArray(const std::vector<SXr>& xrs) : elements(xrs.size()) {
    for (size_t k = 0; k < xrs.size(); ++k) {
      elements[k].type = xrs[k].type;
      SetXrBox(&elements[k], xrs[k].box);
    }
    data.len = static_cast<int64_t>(xrs.size());
    data.size = data.len;
    data.xrd = elements.data();
  }
  std::vector<xrd_el_type> elements;
  xrdata_type data{};
};

// The ten border pairs are set so that their means rise, fall or stay flat across an ink box 100
// wide. Reversing the means flips only the sign, 49 against -49, and an ink box of zero width
// gives 0 even with rising means.
TEST(SymbolPenalties, TheSlopeWeighsTheBaseBorderMeans) {
  struct SCase {
    int direction;  // 1 rising means, -1 falling, 0 flat
    _RECT ink;
    long slope;
  };
  for (SCase c : {SCase{1, {0, 0, 100, 110}, 49}, SCase{-1, {0, 0, 100, 110}, -49},
                  SCase{0, {0, 0, 100, 110}, 0}, SCase{1, {50, 0, 50, 110}, 0}}) {
    rc_type rc{};
    // The four sides of the ink box lie two bytes apart, in the order left, top, right, bottom.
    RCSetH(&rc, kRCInkBox, c.ink.left);
    RCSetH(&rc, kRCInkBox + 2, c.ink.top);
    RCSetH(&rc, kRCInkBox + 4, c.ink.right);
    RCSetH(&rc, kRCInkBox + 6, c.ink.bottom);
    for (int k = 0; k < 10; ++k) {
      // For k = 3 the mean is 30 when rising, 60 when falling and 40 when flat.
      long mean = c.direction > 0 ? 10 * k : c.direction < 0 ? 10 * (9 - k) : 40;
      // A pair whose mean is the value: the bytes mean - 1 and mean + 1 (0 and 1 for 0).
      RCByte(&rc, kRCBaseBorders + 2 * k)[0] = static_cast<uint8_t>(mean == 0 ? 0 : mean - 1);
      // A mean of 0 takes the bytes 0 and 1 because mean - 1 would wrap to 255 in a byte.
      RCByte(&rc, kRCBaseBorders + 2 * k)[1] = static_cast<uint8_t>(mean == 0 ? 1 : mean + 1);
    }
    EXPECT_EQ(GetBaseBord(&rc), c.slope) << c.direction;
  }
}

// The middle of the box is at x = 20, and a slope of 64 moves it up by half of that, 10. Only top
// and bottom change. The second call starts from the moved box, so the opposite slope must bring
// it back exactly.
TEST(SymbolPenalties, StraighteningMovesTheBoxByTheRiseAtItsMiddle) {
  _RECT box{10, 20, 30, 40};
  StraightenBox(&box, 0, 64);
  EXPECT_TRUE(Same(box, _RECT{10, 10, 30, 30}));
  StraightenBox(&box, 0, -64);
  EXPECT_TRUE(Same(box, _RECT{10, 20, 30, 40}));
}

// The two strokes join to top 50 and bottom 90, a height of 40. The mark starts 30 above them but
// may add only 40 / 3 = 13, so the top becomes 37. With a single fixed xr there is no such limit,
// and the top goes right up to the mark's 20.
TEST(SymbolPenalties, ASymbolsBoxTakesItsFixedPartsAndAThirdOfItsMarks) {
  // Element 0 opens the word; then a link, two fixed xrs of one stroke (height 40) and a mark above.
  const _RECT first{5, 70, 5, 70};
  const _RECT stroke1{10, 50, 20, 80};
  const _RECT stroke2{10, 60, 20, 90};
  const _RECT mark{12, 20, 18, 25};
  struct SCase {
    const char* what;
    int symbol;
    std::vector<SXr> xrs;
    _RECT box;
  };
  const SCase cases[] = {
      {"a dot above an i widens the box by at most a third",
       'i',
       {{1, first}, {kLink, {0, 0, 200, 200}}, {kFixed, stroke1}, {kFixed, stroke2}, {kMovable, mark}},
       {10, 37, 20, 90}},
      {"the same dot above an accented letter does not",
       0x88,
       {{1, first}, {kLink, {0, 0, 200, 200}}, {kFixed, stroke1}, {kFixed, stroke2}, {kMovable, mark}},
       {10, 50, 20, 90}},
      {"a mark of type 52 never widens it",
       'i',
       {{1, first}, {kFixed, stroke1}, {kFixed, stroke2}, {kDot, mark}},
       {10, 50, 20, 90}},
      {"one fixed xr takes the mark in",
       'i',
       {{1, first}, {kFixed, stroke1}, {kMovable, mark}},
       {10, 20, 20, 80}},
      {"marks alone", '.', {{1, first}, {kMovable, mark}}, {12, 20, 18, 25}},
      {"links alone: the word's first xr", 'i', {{1, first}, {kLink, stroke1}}, {5, 70, 5, 70}},
  };
  for (const SCase& c : cases) {
    TXrArray xrs(c.xrs);
    _RECT box{};
    // The range starts at 1, past the opening element, and its end is exclusive. Element 0 still
    // matters: when the range holds nothing but links, its box is the result.
    ASSERT_EQ(GetSymBox(c.symbol, 1, static_cast<long>(c.xrs.size()), &xrs.data, &box), 0) << c.what;
    EXPECT_TRUE(Same(box, c.box)) << c.what << ": " << box.left << "," << box.top << "," << box.right << ","
                                  << box.bottom;
  }
  TXrArray xrs(cases[0].xrs);
  _RECT box{};
  // An empty range (3 to 3) and a reversed one (4 to 2) both return 1 instead of 0.
  EXPECT_EQ(GetSymBox('i', 3, 3, &xrs.data, &box), 1);
  EXPECT_EQ(GetSymBox('i', 4, 2, &xrs.data, &box), 1);
}

// Packs the sizes into two neighbouring nibbles: Sizes(5, 7) is 0x5700. Each must stay within 0 to
// 15, or it spills into the bits above.
uint32_t Sizes(int smallest, int largest) {
  return static_cast<uint32_t>(smallest << 12 | largest << 8);
}

TEST(SymbolPenalties, SizeAgreementAsATable) {
  // Shared by both symbols in all but the last two cases, so that there the boxes overlap
  // completely and the other inputs decide the penalty.
  const _RECT tall{0, 0, 10, 100};
  struct SCase {
    const char* what;
    uint32_t previous;
    uint32_t current;
    // Heights of the previous and the current symbol, given apart from the boxes, so they need not
    // match the boxes' own heights.
    long hp;
    long hc;
    _RECT prevBox;
    _RECT curBox;
    bool damp;
    int penalty;
  };
  // A negative result is a small reward for agreement. The damped pair has the same input but for
  // the flag, and gets 2 instead of 5. In the last two cases the current box is 100 high: with 50
  // of it inside the previous box the penalty 3 is halved to 1 in whole numbers, with all 100
  // inside it stays 3.
  const SCase cases[] = {
      {"equal sizes agree", Sizes(5, 7), Sizes(5, 7), 100, 100, tall, tall, true, -1},
      {"the current much smaller", Sizes(5, 7), Sizes(5, 7), 100, 40, tall, tall, true, 6},
      {"the current much larger", Sizes(5, 7), Sizes(5, 7), 40, 100, tall, tall, true, 6},
      {"a height of 0 counts as 1", Sizes(5, 7), Sizes(5, 7), 1, 0, tall, tall, true, -1},
      {"an open smallest size takes no penalty", Sizes(1, 7), Sizes(5, 7), 5, 100, tall, tall, true, 0},
      {"clamped to 8", Sizes(5, 7), Sizes(5, 7), 1000, 10, tall, tall, true, 8},
      {"damped when the sizes lie far apart", Sizes(6, 12), Sizes(2, 3), 1000, 100, tall, tall, true, 2},
      {"not damped", Sizes(6, 12), Sizes(2, 3), 1000, 100, tall, tall, false, 5},
      {"open tops far apart: halved",
       Sizes(2, 14),
       Sizes(2, 14),
       1000,
       100,
       {0, 0, 10, 1000},
       {0, 950, 10, 1050},
       false,
       1},
      {"open tops overlapping enough: kept",
       Sizes(2, 14),
       Sizes(2, 14),
       1000,
       100,
       {0, 0, 10, 1000},
       {0, 900, 10, 1000},
       false,
       3},
  };
  // The call takes the current box before the previous one, the reverse of the order in SCase and
  // of the size and height arguments.
  for (const SCase& c : cases)
    EXPECT_EQ(SizePenalty(c.previous, c.current, c.hp, c.hc, c.curBox, c.prevBox, c.damp), c.penalty)
        << c.what;
}

// The first symbol of an answer is compared with the reference symbol of a sure writing line.
TEST(SymbolPenalties, TheFirstSymbolMeetsTheReferenceOnlyOnASureLine) {
  cursive_words_test::TPrototypes prototypes;
  cursive_words_test::SVariant a{{cursive_words_test::MakeElement(10, 15, 20)}};
  a.posSize = 0x5727;  // sizes 5-7, middle zone 2-7 sixteenths: high in its box
  prototypes.letters['a'] = {a};
  std::vector<cursive_words_test::XrBytes> bytes = {
      {1, 1, 0, 0, 0, 0, 0, 0}, {10, 0, 5, 0, 0, 0, 0, 0}, {10, 1, 5, 0, 0, 0, 0, 0}};
  cursive_words_test::TXrs xrs(bytes);
  // Both xrs get a box from 0 to 40, as high as the line height set below, but ending 60 above the
  // base line at 100.
  for (int k = 1; k < 3; ++k)
    SetXrBox(&xrs.elements[k], _RECT{10, 0, 20, 40});
  // The base weight stays at 100, so a height weight just one lower is enough to switch the
  // comparison off.
  for (long weight : {100L, 99L}) {
    rc_type rc{};
    RCSetH(&rc, kRCBeamWidth, 10);
    RCSetH(&rc, kRCTrimDistance, 60);
    RCSetH(&rc, kRCLetterSet, 2);
    RCSetH(&rc, kRCInkBox + 4, 100);
    RCSetH(&rc, kRCLineHeight, 40);
    RCSetH(&rc, kRCBaseLine, 100);
    RCSetH(&rc, kRCHeightWeight, weight);
    RCSetH(&rc, kRCBaseWeight, 100);
    rc.dte = prototypes.Header();
    xrlv_data_type* xrlv = nullptr;
    ASSERT_EQ(XrlvAlloc(&xrlv, &xrs.data, &rc), 0);
    // A one-letter answer is written straight into the table of position 1, so the check runs
    // without a search before it.
    SXrlvTable* table = XrlvTable(1, xrlv);
    xrlv_var_data_type record{};
    SetXrlvWeight(&record, 100);
    record.len = 1;
    record.word[0] = 'a';
    record.sym_spans[0] = 1;
    table->records[0] = record;
    table->count = 1;
    EXPECT_EQ(XrlvCHLXrlvPos(1, xrlv), 0);
    // The reference's middle zone lies far below the letter's: the position penalty is 8.
    long expected = weight == 100 ? 8 : 0;
    // On the sure line the weight drops from 100 to 92, otherwise it stays at 100. The low four
    // bits of pos_size_penalty must hold the same amount that was taken off.
    EXPECT_EQ(XrlvWeight(&table->records[0]), 100 - expected) << weight;
    EXPECT_EQ(table->records[0].pos_size_penalty & 15, expected) << weight;
    // Position 0, where the test put no record, returns 1.
    EXPECT_EQ(XrlvCHLXrlvPos(0, xrlv), 1);
    XrlvDealloc(&xrlv);
  }
}

}  // namespace
}  // namespace symbol_penalties_test
