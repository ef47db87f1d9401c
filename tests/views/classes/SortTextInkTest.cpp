// Reading order of pieces of ink: the edge cases by hand, records made from views, and random pages of
// word-sized pieces on lines with dots and accents checked against the order a reader would take.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "tests/support/views/ViewTestHost.h"
#include "views/classes/SortTextInk.h"

namespace sort_text_ink_test {

// Rect's fields run top, left, bottom, right, so the arguments are reordered here. The casts
// narrow to 16 bits, so coordinates must fit int16_t.
Rect Box(long left, long top, long right, long bottom) {
  return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
              static_cast<int16_t>(right)};
}

// Joins the order into one string, so that a failed comparison prints both orders whole. An empty
// order gives "".
std::string Text(const std::vector<long>& order) {
  std::string text;
  for (long i : order)
    text += (text.empty() ? "" : " ") + std::to_string(i);
  return text;
}

TEST(SortTextInkBoundsTest, EdgeCases) {
  struct Case {
    const char* what;
    std::vector<Rect> bounds;
    const char* expected;
  };
  // Expected orders hold input indices. An attached piece i is written as ~i after the placed
  // ones, so "0 2 -2" reads piece 0, then piece 2, with piece 1 attached (~1 is -2). The
  // complement keeps even index 0 distinct, as -1.
  const Case cases[] = {
      {"one record", {Box(10, 10, 40, 25)}, "0"},
      {"right, left, middle on one line",
       {Box(100, 10, 130, 25), Box(10, 10, 40, 25), Box(50, 12, 90, 26)},
       "1 2 0"},
      {"below every line, left of the last line's end: a new last line",
       {Box(10, 10, 100, 25), Box(20, 50, 60, 65)},
       "0 1"},
      {"above every line: a new first line", {Box(10, 50, 100, 65), Box(20, 10, 60, 25)}, "1 0"},
      {"a 5 by 5 dot is attached even when nothing covers it",
       {Box(10, 10, 100, 25), Box(40, 50, 45, 55), Box(10, 40, 60, 60)},
       "0 2 -2"},
      {"a 7 by 3 piece away from the others has a place", {Box(10, 10, 100, 25), Box(40, 60, 47, 63)}, "0 1"},
      {"a piece 8 high mostly covered by a neighbour is attached",
       {Box(10, 10, 60, 30), Box(20, 12, 40, 20)},
       "0 -2"},
      {"a small mark at the upper right is attached",
       {Box(10, 10, 40, 40), Box(30, 12, 36, 19), Box(50, 10, 80, 40)},
       "0 2 -2"},
      {"writing to the right of the last line joins it, tiny or not",
       {Box(10, 10, 100, 30), Box(110, 25, 114, 29)},
       "0 1"},
      {"stacked under a piece: a line below", {Box(10, 10, 40, 40), Box(12, 30, 38, 45)}, "0 1"},
      {"stacked over a piece: a line above", {Box(10, 10, 40, 40), Box(12, 5, 38, 20)}, "1 0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Text(SortBounds(c.bounds)), c.expected) << c.what;
  EXPECT_EQ(Text(SortBounds({})), "");
}

TEST(SortTextInkBoundsTest, LineOverlapAndNewLines) {
  Rect line = Box(0, 10, 100, 30);
  // This piece overlaps the line from 10 to 19, yet its centre, 19 / 2 cut to 9, lies above the
  // line's top of 10. The centre decides, not the overlap.
  Rect above = Box(0, 0, 10, 19);   // centre 9
  Rect inside = Box(0, 0, 10, 20);  // centre 10
  Rect below = Box(0, 30, 10, 33);  // centre 31
  // The result is 0 for above the line, 1 for on it and 2 for below it. A centre exactly on the
  // top edge counts as on the line.
  EXPECT_EQ(TestLineOverlap(&line, &above), 0);
  EXPECT_EQ(TestLineOverlap(&line, &inside), 1);
  EXPECT_EQ(TestLineOverlap(&line, &below), 2);
  EXPECT_EQ(MapIndex(3), -4);
  EXPECT_EQ(MapIndex(MapIndex(3)), 3);
  // The three calls share this state. The third argument is the position at which the new line
  // goes in, so record 2, inserted at 0, pushes records 0 and 1 down.
  SortStuff state;
  NewLine(0, Box(0, 0, 10, 10), 0, &state);
  NewLine(1, Box(0, 20, 10, 30), 1, &state);
  NewLine(2, Box(0, -20, 10, -10), 0, &state);
  EXPECT_EQ(Text(state.order), "2 0 1");
  // Three lines give four starts: line k covers order[starts[k]] up to order[starts[k + 1]], and
  // the last entry closes the last line.
  EXPECT_EQ(Text(state.starts), "0 1 2 3");
  ASSERT_EQ(state.lines.size(), 3u);
  EXPECT_EQ(state.lines[0].top, -20);
}

// A page of lines of words, given in a random order, with dots over some words and accents inside
// others given after all the words: the answer is the words line by line, left to right, then the
// marks complemented in input order.
TEST(SortTextInkBoundsTest, RandomPagesReadLineByLine) {
  // A fixed seed repeats the same pages on each run with a given standard library, so a reported
  // page number can be reproduced.
  std::mt19937 random(1076);
  auto pick = [&](long from, long to) { return std::uniform_int_distribution<long>(from, to)(random); };
  for (int page = 0; page < 200; ++page) {
    struct Piece {
      Rect bounds;
      long line, column;  // reading position of a word; -1 for a mark
    };
    std::vector<Piece> words;
    std::vector<Piece> marks;
    const long lines = pick(1, 6);
    for (long line = 0; line < lines; ++line) {
      // Lines cannot run into each other: tops are at least 34 apart and words at most 18 high,
      // which leaves 16 clear, and a dot takes only 7 of those.
      const long top = 20 + line * 40 + pick(-3, 3);
      long left = pick(0, 20);
      for (long column = 0, n = pick(1, 7); column < n; ++column) {
        const long width = pick(20, 40);
        Rect word = Box(left, top, left + width, top + pick(14, 18));
        words.push_back(Piece{word, line, column});
        const long centre = left + width / 2;
        // Values 2 and 3 both reach the default, so about half the words get no mark.
        switch (pick(0, 3)) {
          case 0:  // a dot above
            marks.push_back(Piece{Box(centre - 2, top - 7, centre + 2, top - 3), -1, -1});
            break;
          case 1:  // an accent inside the word's upper part
            // The narrowest word is 20 wide and the lowest 14 high, so this 7 by 5 accent stays
            // inside its word.
            marks.push_back(Piece{Box(left + 5, top + 1, left + 12, top + 6), -1, -1});
            break;
          default:
            break;
        }
        // The gap is at least 8, so words on a line never touch and column order is also
        // left-to-right order.
        left += width + pick(8, 20);
      }
    }
    // Words and marks are shuffled apart, so that words keep the indices below words.size() and
    // marks the rest. The expected order depends on this: with 3 words and 2 marks it ends in "-4
    // -5".
    std::shuffle(words.begin(), words.end(), random);
    std::shuffle(marks.begin(), marks.end(), random);
    std::vector<Rect> bounds;
    std::vector<Piece> input = words;
    input.insert(input.end(), marks.begin(), marks.end());
    for (const Piece& piece : input)
      bounds.push_back(piece.bounds);
    std::vector<long> expected;
    for (size_t i = 0; i < words.size(); ++i)
      expected.push_back(static_cast<long>(i));
    // Sorts indices, not pieces. No two words share both line and column, so there are no ties for
    // the unstable sort to reorder.
    std::sort(expected.begin(), expected.end(), [&](long a, long b) {
      const Piece& x = input[static_cast<size_t>(a)];
      const Piece& y = input[static_cast<size_t>(b)];
      return x.line != y.line ? x.line < y.line : x.column < y.column;
    });
    for (size_t i = words.size(); i < input.size(); ++i)
      expected.push_back(~static_cast<long>(i));
    ASSERT_EQ(Text(SortBounds(bounds)), Text(expected)) << "page " << page;
  }
}

class SortTextInkTest : public BootedViewTest {};

TEST_F(SortTextInkTest, RecordsGiveTheirTextFlagsInReadingOrder) {
  RefVar records(
      Evaluate("[{_proto: {viewBounds: {left: 100, top: 10, right: 130, bottom: 25}}, textFlags: 7},"
               " {_proto: {viewBounds: {left: 10, top: 10, right: 40, bottom: 25}}, textFlags: 3},"
               " {_proto: {viewBounds: {left: 50, top: 2, right: 54, bottom: 6}}, textFlags: 5},"
               " 'notARecord,"
               " {_proto: {viewBounds: {left: 50, top: 12, right: 90, bottom: 26}}, textFlags: 4}]"));
  RefVar order(SortTextInk(records));
  ASSERT_EQ(Length(order), 4);
  // These are textFlags values, not array indices: the lefts 10, 50 and 100 give 3, 4 and 7, then
  // the small dot's 5 complemented. The symbol among the records adds nothing, hence four results
  // from five elements.
  const long expected[] = {3, 4, 7, ~5L};
  for (long k = 0; k < 4; ++k)
    EXPECT_EQ(Int(GetArraySlotRef(order.Get(), k)), expected[k]) << k;
  // The attached record's own flags are complemented too.
  EXPECT_EQ(Int(GetFrameSlotRef(GetArraySlotRef(records.Get(), 2), Intern("textFlags"))), ~5L);
}

TEST_F(SortTextInkTest, AKidForSortNamesTheChildsDataAndIndex) {
  TView* parent =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 200, bottom: 200}}");
  // The view's own bounds differ from those in realData, so the check on the bounds shows which of
  // the two the record carries.
  TView* child = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 20, bottom: 20},"
      " realData: {viewBounds: {left: 5, top: 6, right: 25, bottom: 26}}}",
      parent);
  RefVar record(MakeKidForSort(child, 3));
  ASSERT_TRUE(IsFrame(record));
  EXPECT_EQ(Int(GetFrameSlotRef(record.Get(), Intern("textFlags"))), 3);
  // Compares the references themselves: the record's _proto must be the child's realData frame,
  // not a copy of it.
  EXPECT_EQ(GetFrameSlotRef(record.Get(), Intern("_proto")), child->GetProto(RefVar(Intern("realData"))));
  Rect bounds = GetKidBounds(record);
  EXPECT_EQ(bounds, R(5, 6, 25, 26));
}

}  // namespace sort_text_ink_test
