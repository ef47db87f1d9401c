// Line heights: the groups' splits and merges against a per-line model, the range heights, the three
// answers of PixelToLine, counting lines in a height, zero-height groups and a failed split.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "text/engine/TXErrors.h"
#include "text/engine/TXLinesHeights.h"

namespace tx_lines_heights_test {

// One line as the model keeps it. The model has no groups, so the expected heights never depend on
// how the tested class split or merged its own.
struct Line {
  long height;
  long ascent;
};

// Checks every invariant of the groups against the model's lines.
void ExpectMatches(const TXLinesHeights& heights, const std::vector<Line>& model) {
  // Expanding the groups back to single lines makes the comparison independent of the grouping, so
  // the grouping itself needs the two assertions in the loop below.
  std::vector<Line> expanded;
  long total = 0;
  for (long g = 0; g < heights.Count(); ++g) {
    const TXLineHeightGroup& group = *heights.Group(g);
    // A group of no lines would add nothing to the expansion or the total and so pass every later
    // check.
    ASSERT_GE(group.count, 1) << g;
    if (g > 0) {
      // Neighbours with the same values must have been merged. Without this check a list with one
      // group per line would pass.
      ASSERT_FALSE(heights.EqualGroup(g - 1, g)) << "equal neighbours at " << g;
    }
    for (long i = 0; i < group.count; ++i)
      expanded.push_back({group.height, group.ascent});
    total += group.count * group.height;
  }
  // This has to stop the function on failure, because the loop below indexes both vectors by the
  // model's size.
  ASSERT_EQ(expanded.size(), model.size());
  for (size_t i = 0; i < model.size(); ++i) {
    ASSERT_EQ(expanded[i].height, model[i].height) << i;
    ASSERT_EQ(expanded[i].ascent, model[i].ascent) << i;
  }
  EXPECT_EQ(heights.GetTotalHeight(), total);
  // An empty model expects -1 here.
  EXPECT_EQ(heights.GetLastLineIndex(), static_cast<long>(model.size()) - 1);
}

// Shows where the group borders lie: lines of 10, 10 and 20 give {2, 1}. ExpectMatches only
// demands that neighbours differ, while the tests using this name the exact result.
std::vector<long> GroupCounts(const TXLinesHeights& heights) {
  std::vector<long> counts;
  for (long g = 0; g < heights.Count(); ++g)
    counts.push_back(heights.Group(g)->count);
  return counts;
}

// Appends the lines, since index -1 means the end. The ascent follows from the height, so lines of
// equal height are equal in both values and share a group; a height of 0 gets the ascent -3.
void Fill(TXLinesHeights* heights, std::initializer_list<long> lineHeights) {
  for (long h : lineHeights)
    ASSERT_EQ(heights->InsertLine({h, h - 3}, nullptr, -1), 0);
}

TEST(TXLinesHeights, TheFirstLineMakesOneGroupAndSetsTheTotal) {
  TXLinesHeights heights;
  EXPECT_EQ(heights.GetLastLineIndex(), -1);
  ASSERT_EQ(heights.InsertLine({12, 9}, nullptr, -1), 0);
  EXPECT_EQ(heights.Count(), 1);
  EXPECT_EQ(heights.GetTotalHeight(), 12);
  // Both line indexes are inclusive, so 0 and 0 ask for one line.
  EXPECT_EQ(heights.GetLinesHeight(0, 0), 12);
}

TEST(TXLinesHeights, SplitAndMergeCasesOfSetLineHeightInfo) {
  struct Case {
    const char* name;
    // An initializer_list does not own its elements. The arrays behind these live as long as the
    // cases array they initialize, so a Case must not be kept beyond it.
    std::initializer_list<long> lines;
    long line;
    long height;
    std::vector<long> counts;
  };
  const Case cases[] = {
      {"middle of five splits in three", {10, 10, 10, 10, 10}, 2, 20, {2, 1, 2}},
      {"first of a group joins an equal group before", {20, 10, 10}, 1, 20, {2, 1}},
      {"first of a group gets a group of its own", {20, 10, 10}, 1, 30, {1, 1, 1}},
      {"last of a group joins an equal group after", {10, 10, 20}, 1, 20, {1, 2}},
      {"last of a group gets a group of its own", {10, 10, 20}, 1, 30, {1, 1, 1}},
      {"single line equal to both neighbours joins all three", {10, 20, 10, 10}, 1, 10, {4}},
      {"single line equal to the next joins it", {10, 20, 30}, 1, 30, {1, 2}},
      {"single line unlike both takes the new values", {10, 20, 30}, 1, 40, {1, 1, 1}},
      {"unchanged values change nothing", {10, 10}, 1, 10, {2}},
  };
  for (const Case& c : cases) {
    TXLinesHeights heights;
    std::vector<Line> model;
    for (long h : c.lines) {
      heights.InsertLineHeightInfo({h, h - 3}, -1);
      model.push_back({h, h - 3});
    }
    ASSERT_EQ(heights.SetLineHeightInfo({c.height, c.height - 3}, c.line, nullptr), 0) << c.name;
    model[c.line] = {c.height, c.height - 3};
    EXPECT_EQ(GroupCounts(heights), c.counts) << c.name;
    ExpectMatches(heights, model);
  }
}

// The first argument is the number of lines and the second the first line to go. Taking out 20 and
// 30 brings the two pairs of 10 together, so the groups 2, 1, 1, 2 become one of 4 with a total of
// 40.
TEST(TXLinesHeights, RemovingLinesJoinsTheGroupsAroundTheGap) {
  TXLinesHeights heights;
  Fill(&heights, {10, 10, 20, 30, 10, 10});
  ASSERT_EQ(heights.RemoveLines(2, 2, nullptr), 0);
  EXPECT_EQ(GroupCounts(heights), std::vector<long>{4});
  EXPECT_EQ(heights.GetTotalHeight(), 40);
  // Asks for ten lines where four are left; the count is cut to what is there and the call still
  // answers 0.
  ASSERT_EQ(heights.RemoveLines(10, 0, nullptr), 0);
  EXPECT_EQ(heights.Count(), 0);
  EXPECT_EQ(heights.GetTotalHeight(), 0);
  EXPECT_EQ(heights.GetLastLineIndex(), -1);
  EXPECT_EQ(heights.RemoveLines(0, 0, nullptr), 0);
}

TEST(TXLinesHeights, PixelToLineAnswersInsideOnABoundaryAndPastTheEnd) {
  TXLinesHeights heights;
  Fill(&heights, {10, 10, 20, 20, 5});  // tops 0 10 20 40 60, end 65
  struct Case {
    long from;
    long pixels;
    long line;
    long pixelsOut;
  };
  const Case cases[] = {
      {0, 0, 0, 0},   {0, 5, 0, 0},   {0, 10, 1, 10},   {0, 15, 1, 10}, {0, 20, 2, 20},
      {0, 39, 2, 20}, {0, 40, 3, 40}, {0, 61, 4, 60},   {0, 65, 5, 65}, {0, 1000, 5, 65},
      {2, 25, 3, 20}, {3, 20, 4, 20}, {1, 1000, 5, 55}, {4, 3, 4, 0},
  };
  for (const Case& c : cases) {
    // PixelToLine overwrites its argument, so it gets a copy and the messages can still show the
    // question.
    long pixels = c.pixels;
    TXLineHeightGroup* group = nullptr;
    long index = -1;
    EXPECT_EQ(heights.PixelToLine(&pixels, c.from, &group, &index), c.line) << c.from << " " << c.pixels;
    EXPECT_EQ(pixels, c.pixelsOut) << c.from << " " << c.pixels;
    // The answer past the end names no line, so there is no group to compare.
    if (c.line <= heights.GetLastLineIndex()) {
      ASSERT_NE(group, nullptr);
      TXLineHeightInfo info;
      heights.GetLineHeightInfo(c.line, &info);
      EXPECT_EQ(group->height, info.height);
    }
  }
}

TEST(TXLinesHeights, AGroupOfHeightZeroCoversNoPixels) {
  TXLinesHeights heights;
  Fill(&heights, {10, 0, 0, 10});
  // Fill gave these two lines the ascent -3. Setting the first splits their group, and setting the
  // second joins them again as {0, 0}.
  heights.SetLineHeightInfo({0, 0}, 1, nullptr);
  heights.SetLineHeightInfo({0, 0}, 2, nullptr);
  long pixels = 15;
  EXPECT_EQ(heights.PixelToLine(&pixels, 0, nullptr, nullptr), 3);
  EXPECT_EQ(pixels, 10);
  pixels = 5;
  EXPECT_EQ(heights.PixelToLine(&pixels, 1, nullptr, nullptr), 3);
  pixels = 100;
  // Height 0 gives nothing to divide by: the two lines from index 1 on are all counted and the 100
  // pixels stay unused.
  TXLineHeightGroup zero{3, 0, 0};
  EXPECT_EQ(TXLinesHeights::HeightToCountLines(zero, 1, &pixels), 2);
  EXPECT_EQ(pixels, 100);
}

TEST(TXLinesHeights, HeightToCountLinesCountsWholeAndPartLines) {
  TXLineHeightGroup group{5, 10, 8};
  struct Case {
    long index;
    long pixels;
    long count;
    long rest;
  };
  // The rest is the pixels less the counted lines' height. 25 pixels reach into a third line, so 3
  // are counted and 25 - 30 leaves -5. 70 pixels exceed the group, so its 5 lines leave 20.
  const Case cases[] = {{0, 25, 3, -5}, {0, 30, 3, 0}, {0, 70, 5, 20}, {3, 100, 2, 80}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    long pixels = c.pixels;
    EXPECT_EQ(TXLinesHeights::HeightToCountLines(group, c.index, &pixels), c.count) << c.pixels;
    EXPECT_EQ(pixels, c.rest) << c.pixels;
  }
}

// Fails every group insertion once armed.
class TFailingHeights : public TXLinesHeights {
 public:
  bool fFail = false;

 protected:
  long InsertGroups(const TXLineHeightGroup* groups, long n, long at) override {
    return fFail ? kTXErrOutOfMemory : TXLinesHeights::InsertGroups(groups, n, at);
  }
};

TEST(TXLinesHeights, AFailedSplitLeavesTheTotalAndTheGroupsAsTheyWere) {
  TFailingHeights heights;
  std::vector<Line> model;
  for (int i = 0; i < 5; ++i) {
    heights.InsertLine({10, 7}, nullptr, -1);
    model.push_back({10, 7});
  }
  // Armed only now, since the first line above needed a group inserted.
  heights.fFail = true;
  // First, middle and last line of the single group: each takes a different split, and each needs
  // a new group.
  for (long line : {0L, 2L, 4L}) {
    EXPECT_EQ(heights.SetLineHeightInfo({20, 15}, line, nullptr), kTXErrOutOfMemory);
    ExpectMatches(heights, model);
  }
  // A line unlike its group also has to split it; the total must stay 50 and not include the 30.
  EXPECT_EQ(heights.InsertLine({30, 20}, nullptr, 2), kTXErrOutOfMemory);
  ExpectMatches(heights, model);
}

TEST(TXLinesHeights, RandomEditsMatchAModelOfEveryLine) {
  std::mt19937 random(172);
  TXLinesHeights heights;
  std::vector<Line> model;
  auto someLine = [&] {
    // Two kinds share the height 10 but differ in ascent, so merging on height alone would be
    // caught.
    static const Line kinds[] = {{10, 8}, {12, 9}, {10, 7}, {0, 0}, {20, 15}};
    return kinds[random() % 5];
  };
  for (int step = 0; step < 4000; ++step) {
    long lines = static_cast<long>(model.size());
    switch (random() % 4) {
      case 0:
      case 1: {
        Line line = someLine();
        // -1 appends. An empty list must take it, because the other branch would compute a
        // remainder by zero.
        long at = lines == 0 || random() % 4 == 0 ? -1 : static_cast<long>(random() % lines);
        ASSERT_EQ(heights.InsertLine({line.height, line.ascent}, nullptr, at), 0);
        model.insert(at < 0 ? model.end() : model.begin() + at, line);
        break;
      }
      case 2:
        if (lines > 0) {
          Line line = someLine();
          long at = static_cast<long>(random() % lines);
          ASSERT_EQ(heights.SetLineHeightInfo({line.height, line.ascent}, at, nullptr), 0);
          model[at] = line;
        }
        break;
      default:
        if (lines > 0) {
          long at = static_cast<long>(random() % lines);
          // Between one and six lines, and no more than remain after the chosen one.
          long n = 1 + static_cast<long>(random() % std::min(lines - at, 6L));
          ASSERT_EQ(heights.RemoveLines(n, at, nullptr), 0);
          model.erase(model.begin() + at, model.begin() + at + n);
        }
    }
    // An ASSERT inside ExpectMatches leaves only that function; this wrapper ends the test at the
    // first step that differs.
    ASSERT_NO_FATAL_FAILURE(ExpectMatches(heights, model));
    lines = static_cast<long>(model.size());
    if (lines == 0) continue;
    long first = static_cast<long>(random() % lines);
    long last = first + static_cast<long>(random() % (lines - first));
    long expected = 0;
    for (long i = first; i <= last; ++i)
      expected += model[i].height;
    ASSERT_EQ(heights.GetLinesHeight(first, last), expected);
    // PixelToLine against a walk over the model's lines.
    long pixels = static_cast<long>(random() % 300);
    long asked = pixels;
    long top = 0;
    long line = first;
    while (line < lines && top < asked && top + model[line].height <= asked) {
      top += model[line].height;
      ++line;
    }
    long got = heights.PixelToLine(&pixels, first, nullptr, nullptr);
    if (asked == 0) {
      ASSERT_EQ(got, first);
    } else if (line >= lines) {
      // Also covers a height that ends exactly at the last line's bottom.
      ASSERT_EQ(got, lines);
      ASSERT_EQ(pixels, top);
    } else if (top == asked) {
      ASSERT_EQ(got, line);
      ASSERT_EQ(pixels, asked);
    } else {
      ASSERT_EQ(got, line) << asked;
      ASSERT_EQ(pixels, top);
    }
  }
}

}  // namespace tx_lines_heights_test
