// The xr element format and the conversion of the element list: framing, limits, types, penalties,
// letter-end and break marks, one-point widening and the inserted link element.
#include <gtest/gtest.h>

#include <cstring>

#include "recognition/cursive-trajectory/XrElements.h"
#include "recognition/cursive-trajectory/XrExchange.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace XrTest {

using WorkBlock::Block;

// A trace of one long stroke (points 1..200) and a second one (202..210).
std::vector<PS_point_type> LongTrace() {
  // Point k of the first stroke has x = k - 1 and a y from 100 to 106 that repeats every 7 points.
  // Pen lifts stand at 0, 201 and 211. The expected boxes and widened ranges below rest on these
  // numbers.
  std::vector<PS_point_type> trace{WorkBlock::PenUp()};
  for (int i = 0; i < 200; ++i)
    trace.push_back(PS_point_type{static_cast<int16_t>(i), static_cast<int16_t>(100 + i % 7)});
  trace.push_back(WorkBlock::PenUp());
  for (int i = 0; i < 9; ++i)
    trace.push_back(PS_point_type{static_cast<int16_t>(300 + i), 50});
  trace.push_back(WorkBlock::PenUp());
  return trace;
}

// The xr array with its descriptor. `xrdata.xrd` points into this object's own vector, so a copy
// of an Output would still point at the elements of the one it was copied from.
struct Output {
  std::vector<xrd_el_type> elements = std::vector<xrd_el_type>(kXrMaxElements);
  xrdata_type xrdata{0, kXrMaxElements, nullptr};
  Output() { xrdata.xrd = elements.data(); }
  int Run(low_type* low) { return exchange(low, &xrdata); }
  std::vector<int> Types() {
    std::vector<int> types;
    // `len` does not count the terminator; going up to and including it puts the closing 0 into
    // the list as well.
    for (int64_t i = 0; i <= xrdata.len && i < kXrMaxElements; ++i)
      types.push_back(elements[i].type);
    return types;
  }
};

TEST(XrFormat, AccessorsFollowTheFlagWords) {
  xrd_el_type xr{};
  struct Case {
    uint8_t type;
    int ht;
    bool link, movable, isBreak;
  };
  // Type 0 counts as a link but not as a break, while 1 and 4 are both. 255, the largest value the
  // field can hold, must come back without any property.
  const Case cases[] = {
      {44, 4, false, false, false}, {47, 4, false, false, false}, {40, 1, false, false, false},
      {43, 2, false, false, false}, {50, 0, false, false, false}, {5, 0, true, false, false},
      {6, 1, false, false, false},  {58, 0, false, true, false},  {1, 0, true, false, true},
      {4, 0, true, false, true},    {0, 0, true, false, false},   {255, 0, false, false, false}};
  for (const Case& c : cases) {
    xr.type = c.type;
    EXPECT_EQ(GetXrHT(&xr), c.ht) << int(c.type);
    EXPECT_EQ(IsXrLink(&xr), c.link) << int(c.type);
    EXPECT_EQ(GetXrMovable(&xr), c.movable) << int(c.type);
    EXPECT_EQ(X_IsBreak(&xr), c.isBreak) << int(c.type);
  }
  xr.type = 10;
  EXPECT_EQ(GetXrMetrics(&xr), 130);
  // This 10 is the penalty that type 40 is left with at the end of the penalty test below, once
  // nothing is added to it.
  EXPECT_EQ(penlDefX[40], 10);
  EXPECT_EQ(penlDefH[12], 4);
}

// The high byte comes first: 0x0102 is stored as 1, 2. The value -2 shows that the sign survives
// the way through two bytes. In the box, `right` is the third field and so takes bytes 4 and 5:
// 0x300 gives 3, 0.
TEST(XrFormat, SixteenBitFieldsAreBigEndian) {
  xrd_el_type xr{};
  SetXrIBeg(&xr, 0x0102);
  SetXrIEnd(&xr, -2);
  SetXrBox(&xr, _RECT{1, 2, 0x300, 4});
  EXPECT_EQ(xr.ibeg[0], 1);
  EXPECT_EQ(xr.ibeg[1], 2);
  EXPECT_EQ(XrIEnd(&xr), -2);
  EXPECT_EQ(xr.box[4], 3);
  EXPECT_EQ(xr.box[5], 0);
  EXPECT_EQ(XrBox(&xr).right, 0x300);
}

TEST(XrFormat, StrongElements) {
  for (int code = 0; code < 64; ++code) {
    SPEC_TYPE e{};
    e.code = static_cast<uint8_t>(code);
    // The weak codes are not one range: 15 lies among 13, 14, 16 and 17 and is strong.
    bool weak = code == 13 || code == 14 || code == 16 || code == 17 || (code >= 35 && code <= 41);
    EXPECT_EQ(IsStrongElem(&e), !weak) << code;
  }
}

// With nothing marked, the list holds just its head, which becomes the start element. `len` is 2
// for the start and the closing break; the terminator follows at index 2.
TEST(XrConversion, AnEmptyListGivesTheStartAClosingBreakAndTheTerminator) {
  Block block(LongTrace());
  Output out;
  ASSERT_EQ(out.Run(block.low()), 0);
  EXPECT_EQ(out.xrdata.len, 2);
  EXPECT_EQ(out.Types(), (std::vector<int>{1, 1, 0}));
  const xrd_el_type& start = out.elements[0];
  EXPECT_EQ(start.penalty, 5);
  EXPECT_EQ(start.height, 7);
  EXPECT_EQ(start.link, 6);
  EXPECT_EQ(XrIPoint(&start), 1);
  EXPECT_EQ(start.attrib & 1, 1);
  const xrd_el_type& closing = out.elements[1];
  // The orientation is measured afterwards, one of 32 sectors.
  EXPECT_LT(closing.orient, 32);
  EXPECT_EQ(closing.attrib & 1, 1);
  EXPECT_EQ(closing.attrib & 128, 128);
}

TEST(XrConversion, ElementsWithoutAConvertibleCodeAreSkipped) {
  Block block(LongTrace());
  low_type* low = block.low();
  Mark(low, YMIN, 0, 0, 0, 5, 8, 6, UNDEF);
  Mark(low, YMIN, 42, 0, 0, 5, 8, 6, UNDEF);
  Mark(low, YMIN, 5, 0, 0, 5, 8, 6, UNDEF);
  Output out;
  ASSERT_EQ(out.Run(low), 0);
  // The same length as for an empty list: codes 0, 42 and 5 left no element behind.
  EXPECT_EQ(out.xrdata.len, 2);
}

TEST(XrConversion, AListEndingWithABreakGetsNoSecondOne) {
  Block block(LongTrace());
  low_type* low = block.low();
  // The attribute combines the direction (16 or 32) with the height in the line in the low bits,
  // here 5.
  Mark(low, YMIN, 3, 16 | 5, 0, 10, 20, 15, UNDEF);
  Mark(low, YMAX, 7, 32 | 9, 0, 30, 40, 35, UNDEF);
  Mark(low, EMPTY, 1, 0, 0, 41, 41, UNDEF, UNDEF);
  Output out;
  ASSERT_EQ(out.Run(low), 0);
  EXPECT_EQ(out.Types(), (std::vector<int>{1, 6, 19, 1, 0}));
  // The break was marked at 41 but comes out at 40, the last point of the element before it.
  EXPECT_EQ(XrIBeg(&out.elements[3]), 40);
  EXPECT_EQ(XrIEnd(&out.elements[3]), 40);
  EXPECT_EQ(XrIPoint(&out.elements[1]), 15);
  // The relative height replaces the zone: the upper element has no lower one before it to be measured
  // against.
  EXPECT_EQ(out.elements[1].height, 0);
  // Points 10 to 20 have x from 9 to 19. These 11 points run through the full cycle of 7 heights,
  // so the box reaches from 100 to 106.
  _RECT box = XrBox(&out.elements[1]);
  EXPECT_EQ(box.left, 9);
  EXPECT_EQ(box.right, 19);
  EXPECT_EQ(box.top, 100);
  EXPECT_EQ(box.bottom, 106);
}

TEST(XrConversion, TypesFromCodesMarksAndDirections) {
  struct Case {
    uint8_t mark, code, attr, other;
    int type;
  };
  // Code 3 gives 6 with direction 16 and 13 with 32; code 7 goes the other way, 19 with 32 and 26
  // with 16. On the same direction a BEG or END mark lies 5 above the plain turn (6 to 11, 19 to
  // 24) and CROSS lies 6 above it (6 to 12, 19 to 25). For DOT and HATCH the `other` field chooses
  // the type.
  const Case cases[] = {
      {YMIN, 3, 16, 0, 6},   {BEG, 3, 16, 0, 11},  {END, 3, 0, 0, 18},   {CROSS, 3, 16, 0, 12},
      {YMIN, 3, 32, 0, 13},  {YMIN, 2, 16, 0, 7},  {YMIN, 2, 32, 0, 14}, {YMAX, 7, 32, 0, 19},
      {CROSS, 7, 32, 0, 25}, {YMAX, 7, 16, 0, 26}, {END, 7, 32, 0, 24},  {BEG, 7, 0, 0, 31},
      {YMAX, 8, 16, 0, 27},  {YMAX, 8, 0, 0, 20},  {YMIN, 21, 0, 0, 32}, {YMIN, 4, 0, 0, 40},
      {YMAX, 6, 0, 0, 43},   {DOT, 16, 0, 0, 52},  {DOT, 16, 0, 2, 59},  {HATCH, 13, 0, 4, 54},
      {HATCH, 13, 0, 0, 58}, {YMIN, 41, 0, 0, 61}, {YMIN, 39, 0, 0, 57}, {YMIN, 15, 0, 0, 53},
      {YMIN, 31, 0, 0, 44},
  };
  for (const Case& c : cases) {
    Block block(LongTrace());
    low_type* low = block.low();
    Mark(low, c.mark, c.code, c.attr, c.other, 10, 20, 15, 16);
    // A plain upper turn follows, so the element under test does not stand directly before the
    // closing break.
    Mark(low, YMIN, 3, 16, 0, 30, 40, 35, UNDEF);
    Output out;
    ASSERT_EQ(out.Run(low), 0);
    EXPECT_EQ(out.elements[1].type, c.type) << int(c.mark) << " " << int(c.code);
  }
}

// Codes 18, 19, 1 and 20 come out as types 2, 4, 3 and 1. The last of them ends the list and
// serves as the closing break, so no further one is added.
TEST(XrConversion, BreaksTakeTheirTypeFromWhatFollows) {
  Block block(LongTrace());
  low_type* low = block.low();
  Mark(low, YMIN, 3, 16, 0, 10, 20, 15, UNDEF);
  Mark(low, EMPTY, 18, 0, 0, 21, 21, UNDEF, UNDEF);
  Mark(low, YMIN, 3, 16, 0, 30, 40, 35, UNDEF);
  Mark(low, EMPTY, 19, 0, 0, 41, 41, UNDEF, UNDEF);
  Mark(low, YMIN, 3, 16, 0, 50, 60, 55, UNDEF);
  Mark(low, EMPTY, 1, 4, 4, 61, 61, UNDEF, UNDEF);
  Mark(low, YMIN, 3, 16, 0, 70, 80, 75, UNDEF);
  Mark(low, EMPTY, 20, 0, 0, 81, 81, UNDEF, UNDEF);
  Output out;
  ASSERT_EQ(out.Run(low), 0);
  EXPECT_EQ(out.Types(), (std::vector<int>{1, 6, 2, 6, 4, 6, 3, 6, 1, 0}));
  EXPECT_EQ(out.elements[6].attrib & 2, 2);  // a delayed break
  // Bit 128 is expected on the elements that stand directly before a break.
  for (int k : {1, 3, 5, 7})
    EXPECT_EQ(out.elements[k].attrib & 128, 128) << k;
}

// A single point is widened to two, and the second must not be a pen lift. Point 202 follows the
// lift at 201, so it can grow only forward; 210 stands before the lift at 211 and can grow only
// backward. Between them the type decides, and 205 and 207 both take in point 206.
TEST(XrConversion, AOnePointElementAfterAPenLiftIsWidenedForward) {
  Block block(LongTrace());
  low_type* low = block.low();
  Mark(low, YMIN, 3, 16, 0, 202, 202, 202, UNDEF);
  Mark(low, YMIN, 9, 16, 0, 205, 205, 205, UNDEF);
  Mark(low, YMIN, 10, 16, 0, 207, 207, 207, UNDEF);
  Mark(low, YMIN, 3, 16, 0, 210, 210, 210, UNDEF);
  Output out;
  ASSERT_EQ(out.Run(low), 0);
  EXPECT_EQ(XrIBeg(&out.elements[1]), 202);
  EXPECT_EQ(XrIEnd(&out.elements[1]), 203);
  EXPECT_EQ(XrIBeg(&out.elements[2]), 205);  // type 9: forward
  EXPECT_EQ(XrIEnd(&out.elements[2]), 206);
  EXPECT_EQ(XrIBeg(&out.elements[3]), 206);  // type 10: backward
  EXPECT_EQ(XrIEnd(&out.elements[3]), 207);
  EXPECT_EQ(XrIBeg(&out.elements[4]), 209);  // before a pen lift: backward
  EXPECT_EQ(XrIEnd(&out.elements[4]), 210);
}

// The start, 117 converted elements and the closing break make a `len` of 119, so the break stands
// at index 118 and the terminator at 119. The other 13 marks leave nothing.
TEST(XrConversion, At117ConvertedElementsTheRestIsDropped) {
  Block block(LongTrace());
  low_type* low = block.low();
  for (int i = 0; i < 130; ++i)
    Mark(low, YMIN, 3, 16, 0, static_cast<int16_t>(1 + i), static_cast<int16_t>(1 + i), UNDEF, UNDEF);
  Output out;
  ASSERT_EQ(out.Run(low), 0);
  EXPECT_EQ(out.xrdata.len, 119);
  EXPECT_EQ(out.elements[118].type, 1);
  EXPECT_EQ(out.elements[119].type, 0);
}

TEST(XrConversion, NeverWritesMoreThanTheArrayHolds) {
  Block block(LongTrace());
  low_type* low = block.low();
  for (int i = 0; i < 130; ++i)
    Mark(low, YMIN, 3, 16, 0, static_cast<int16_t>(1 + i), static_cast<int16_t>(1 + i), UNDEF, UNDEF);
  Output out;
  // The fill makes a write past the given size visible: with size 10, index 10 must still hold
  // 0xEE. The closing break and the terminator keep their places at 8 and 9, so it is the elements
  // before them that are cut.
  std::memset(out.elements.data(), 0xEE, sizeof(xrd_el_type) * out.elements.size());
  out.xrdata.size = 10;
  ASSERT_EQ(out.Run(low), 0);
  EXPECT_EQ(out.xrdata.len, 9);
  EXPECT_EQ(out.elements[8].type, 1);
  EXPECT_EQ(out.elements[9].type, 0);
  EXPECT_EQ(out.elements[10].type, 0xEE);
  // Three is the least size that works, as it holds the start, the closing break and the
  // terminator. Below that the call returns 1, for zero and negative sizes too.
  for (int64_t size : {2, 0, -5}) {
    out.xrdata.size = size;
    EXPECT_EQ(out.Run(low), 1) << size;
  }
  out.xrdata.size = 3;
  ASSERT_EQ(out.Run(low), 0);
  EXPECT_EQ(out.xrdata.len, 2);
}

TEST(XrConversion, PenaltiesFromTablesFlagsAndNeighbours) {
  Block block(LongTrace());
  low_type* low = block.low();
  // Heights 2, 14, 2: the middle one differs by 24 from its neighbours.
  Mark(low, YMIN, 3, 16 | 2, 0, 10, 20, 15, UNDEF);
  // The two differences are added: 12 to the element before and 12 to the one after make the 24.
  Mark(low, YMAX, 7, 32 | 14, 0, 30, 40, 35, UNDEF);
  Mark(low, YMIN, 3, 16 | 2, 8, 50, 60, 55, UNDEF);
  Mark(low, YMIN, 4, 2, 0, 70, 80, 75, UNDEF);
  Mark(low, DOT, 16, 5, 0, 90, 95, UNDEF, UNDEF);
  // Code 40 brings its penalty along in the `other` field, here 17.
  Mark(low, YMIN, 40, 0, 17, 100, 110, 105, UNDEF);
  Mark(low, YMIN, 3, 16, 0, 120, 130, 125, UNDEF);
  Output out;
  ASSERT_EQ(out.Run(low), 0);
  ASSERT_EQ(out.Types(), (std::vector<int>{1, 6, 19, 6, 40, 52, 60, 6, 1, 0}));
  EXPECT_EQ(out.elements[2].penalty, 12);  // 4 (zone 14 adds none) + 8 for a difference of 24
  EXPECT_EQ(out.elements[3].penalty, 0);   // flag 8
  EXPECT_EQ(out.elements[5].penalty, 2);   // a dot takes its type's penalty
  EXPECT_EQ(out.elements[6].penalty, 17);  // code 40: its own value
  // Called directly on an element outside any list, which leaves the neighbours out of the sum.
  SPEC_TYPE e{};
  e.code = 4;
  e.attr = 2;
  xrd_el_type xr{};
  xr.type = 40;
  xr.height = 2;
  AssignInputPenaltyAndStrict(&e, &xr);
  // No neighbours, so no neighbour step: 10 + 4 + 6 = 20 is still held to the format's 18.
  EXPECT_EQ(xr.penalty, 18);
  // The second call replaces the 18 from the first rather than adding to it. With zone 5 the 4 and
  // the 6 fall away, and the 10 of type 40 remains.
  e.attr = 5;
  xr.height = 5;
  AssignInputPenaltyAndStrict(&e, &xr);
  EXPECT_EQ(xr.penalty, 10);  // a turn above zone 2 adds nothing
}

// Letter ends: after the list's elements (codes; the element of interest is the middle one).
TEST(XrConversion, LetterEndFlags) {
  struct Case {
    uint8_t before, code, attr, after, afterNext;
    bool set;
  };
  // Several rows differ in one place only. Code 23 sets the flag until a code 1 stands in either
  // of the two places after it; code 2 with direction 16 sets it before a 17 but not before a 3.
  const Case cases[] = {
      {3, 23, 0, 3, 3, true},                          // a code that ends letters
      {3, 23, 0, 1, 3, false},                         // followed by a break
      {3, 23, 0, 3, 1, false},                         // the one after next is a break
      {1, 16, 0, 3, 3, true},                          // a dot after a break
      {1, 2, 16, 3, 3, false},                         // after a break (not code 19)
      {19, 3, 16, 3, 3, true},                         // after a high break, an upper turn
      {3, 8, 32, 3, 3, true},                          // a lower turn going back
      {3, 2, 16, 17, 3, true},                         // an upper turn before a code 17
      {3, 2, 16, 3, 3, false}, {3, 6, 0, 7, 3, true},  // the upper continuation: the next is no upper turn
  };
  for (const Case& c : cases) {
    Block block(LongTrace());
    low_type* low = block.low();
    // This leading element puts the one under test at specl[3], with two elements between it and
    // the head.
    Mark(low, YMIN, 3, 16, 0, 5, 6, 5, UNDEF);
    Mark(low, YMIN, c.before, 16, 0, 10, 12, 11, UNDEF);
    Mark(low, YMIN, c.code, c.attr, 0, 20, 22, 21, UNDEF);
    Mark(low, YMIN, c.after, 16, 0, 30, 32, 31, UNDEF);
    Mark(low, YMIN, c.afterNext, 16, 0, 40, 42, 41, UNDEF);
    xrd_el_type xr[2] = {};
    MarkXrAsLastInLetter(&xr[1], low, &low->specl[3]);
    EXPECT_EQ((xr[1].attrib & 1) != 0, c.set) << int(c.before) << " " << int(c.code) << " " << int(c.after);
  }
  Block block(LongTrace());
  low_type* low = block.low();
  Mark(low, YMIN, 3, 16, 0, 5, 6, 5, UNDEF);
  xrd_el_type xr{};
  MarkXrAsLastInLetter(&xr, low, &low->specl[0]);
  EXPECT_EQ(xr.attrib & 1, 1);  // the head
  // Cleared because the head's call has just set the bit; left in place, it would hide what the
  // next call does.
  xr.attrib = 0;
  MarkXrAsLastInLetter(&xr, low, &low->specl[1]);
  EXPECT_EQ(xr.attrib & 1, 0);  // first after the head
}

// The x of a point is its index less one, so element 4 begins at x 189, which is 158 to the right
// of where element 3 ends, at x 31. Element 5 follows directly after and gets no link before it.
TEST(XrConversion, ALinkIsInsertedBeforeAFarUpperElement) {
  Block block(LongTrace());
  low_type* low = block.low();
  // Elements 1..5 give types 6, 21, 6, 6, 6; element 4 lies far right of elements 1..3, at their top,
  // and is followed by more than a break.
  Mark(low, YMIN, 3, 16, 0, 10, 12, 11, UNDEF);
  Mark(low, YMAX, 34, 0, 0, 20, 22, 21, UNDEF);
  Mark(low, YMIN, 3, 16, 0, 30, 32, 31, UNDEF);
  Mark(low, YMIN, 3, 16, 0, 190, 192, 191, UNDEF);
  Mark(low, YMIN, 3, 16, 0, 195, 197, 196, UNDEF);
  Output out;
  ASSERT_EQ(out.Run(low), 0);
  ASSERT_EQ(out.Types(), (std::vector<int>{1, 6, 21, 6, 5, 6, 6, 1, 0}));
  // The start, the five marked elements, the inserted link and the closing break.
  EXPECT_EQ(out.xrdata.len, 8);
  const xrd_el_type& link = out.elements[4];
  // The link fills the gap: it runs from the last point of the element before it to the first
  // point of the one after it.
  EXPECT_EQ(XrIBeg(&link), 32);
  EXPECT_EQ(XrIEnd(&link), 190);
  EXPECT_EQ(link.penalty, 5);
  EXPECT_EQ(link.attrib & 1, 1);
}

}  // namespace XrTest
