// Line fitting: justification shares and flush offsets, the flush codes, word breaks through a small
// hand-made break table (both scans, the restart, truncated and non-advancing tables) and by blanks,
// and the blanks and return that end a line.
#include "graphics/text/TextLayout.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/graphics/text/TextTestSupport.h"

namespace text_layout_test {
namespace {

// These tests drive the line-fitting functions directly, with hand-built text, width arrays and
// options, so no font or port is needed. Expected results sit in case tables. The justification
// tests check the returned line start, the two reported shares and the width array rewritten in
// place. The word-break tests pass either the bytes of a BreakTableBuilder or an empty table,
// which selects splitting at blanks and returns. Results are preset to impossible values, so an
// output left unwritten fails.
constexpr Fixed kOne = kFixedOne;

// The shares are what each character or blank gains, negative when the line is squeezed. They must
// hold for the reported pair and for the width array alike.
struct JustifyCase {
  const char* text;
  Fixed width;
  Fixed justification;
  Fixed flush;
  Fixed charWidth;
  Fixed lineStart;
  Fixed perChar;
  Fixed perBlank;
};

TEST(JustifyText, SharesAndFlushFollowTheOptions) {
  const JustifyCase cases[] = {
      // No justification: the line start is the flush share of the free width.
      {"abcd", 100 * kOne, 0, kOne / 2, 10 * kOne, 30 * kOne, 0, 0},
      {"abcd", 100 * kOne, 0, kOne, 10 * kOne, 60 * kOne, 0, 0},
      {"abcd", 100 * kOne, 0, 0, 10 * kOne, 0, 0, 0},
      // No blanks: the free width is spread equally over the three gaps.
      {"abcd", 70 * kOne, kOne, kOne / 2, 10 * kOne, 0, 10 * kOne, 90 * kOne},
      // One blank takes nine shares of 8 x 1 + 4 - 1 = 11.
      {"ab cd", 74 * kOne, kOne, 0, 10 * kOne, 0, 2 * kOne, 18 * kOne},
      // Too wide: squeezed equally, blanks included.
      {"ab c", 36 * kOne, kOne, 0, 10 * kOne, 0, -(4 * kOne) / 3, -(4 * kOne) / 3},
      // One character: nothing to spread, the flush takes the free width.
      {"a", 30 * kOne, kOne, kOne, 10 * kOne, 20 * kOne, 0, 0},
      // Half justification leaves half of the free width to the flush.
      {"abc", 50 * kOne, kOne / 2, kOne, 10 * kOne, 10 * kOne, 5 * kOne, 45 * kOne},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto text = Text(c.text);
    const long count = static_cast<long>(text.size());
    // One entry more than there are characters; the checks below cover only the first count
    // entries.
    std::vector<Fixed> widths(count + 1, c.charWidth);
    TextLayout layout{widths.data(), nullptr, count, static_cast<Fixed>(c.charWidth * count), 0, nullptr};
    const Fixed before = layout.totalWidth;
    // The order here is justification, flush, width, unlike JustifyCase, where width comes first.
    TextOptions options{c.justification, c.flush, c.width, 0, 1, 0, nullptr};
    Fixed out[2] = {-1, -1};
    EXPECT_NEAR(JustifyText(text.data(), count, &options, &layout, out), c.lineStart, 2);
    EXPECT_EQ(out[0], c.perChar);
    EXPECT_EQ(out[1], c.perBlank);
    Fixed sum = 0;
    for (long i = 0; i < count; ++i) {
      // The last character gets no share, because nothing follows it to be spaced. For "ab cd" the
      // gains are 2 + 2 + 18 + 2 + 0 = 24, the free width of 74 - 50.
      const Fixed share = i + 1 == count ? 0 : text[i] == 32 ? c.perBlank : c.perChar;
      EXPECT_EQ(widths[i], c.charWidth + share) << i;
      sum += widths[i];
    }
    // Partial justification matches neither branch, so its total is left unchecked.
    if (c.justification == kOne && count >= 2) {
      EXPECT_EQ(layout.totalWidth, c.width);
      // The total is set to the width exactly, but the truncated shares need not add up to it. In
      // "ab c" three shares of -4/3 leave the sum one Fixed unit above 36.
      EXPECT_NEAR(sum, c.width, count);
    } else if (c.justification == 0 || count < 2) {
      EXPECT_EQ(layout.totalWidth, before);
    }
  }
}

TEST(JustifyText, NoOptionsOrNoWidthChangeNothing) {
  auto text = Text("a b");
  std::vector<Fixed> widths(4, kOne);
  TextLayout layout{widths.data(), nullptr, 3, 3 * kOne, 0, nullptr};
  Fixed out[2] = {7, 7};
  // Null options still clear both shares, hence the preset 7s.
  EXPECT_EQ(JustifyText(text.data(), 3, nullptr, &layout, out), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  // Full justification and flush with width 0: the width alone switches both off. This call also
  // passes null for the shares.
  TextOptions options{kOne, kOne, 0, 0, 1, 0, nullptr};
  EXPECT_EQ(JustifyText(text.data(), 3, &options, &layout, nullptr), 0);
  EXPECT_EQ(widths, std::vector<Fixed>(4, kOne));
  EXPECT_EQ(layout.totalWidth, 3 * kOne);
}

// Codes 3 and -1 both mean full justification with no flush, and 6 centres like 2. The preset 99
// shows that the justification is stored for every code.
TEST(ConvertToGfxFlush, CodesGiveFlushAndJustification) {
  const struct {
    long code;
    Fixed flush;
    Fixed justification;
  } cases[] = {{0, 0, 0}, {1, kOne, 0}, {2, kOne / 2, 0}, {3, 0, kOne}, {6, kOne / 2, 0}, {-1, 0, kOne}};
  for (const auto& c : cases) {
    Fixed justification = 99;
    EXPECT_EQ(ConvertToGfxFlush(c.code, &justification), c.flush) << c.code;
    EXPECT_EQ(justification, c.justification) << c.code;
  }
}

// A word is the half-open range from start to end. At a boundary leadingEdge picks the side: in
// "hello  world.x" offset 5 gives 5 to 7 when true and 0 to 5 when false.
struct BreakCase {
  long offset;
  bool leadingEdge;
  long start;
  long end;
};

// A run of blanks counts as a word, as does the single full stop. Offsets at or past the length of
// 14 give the empty range 14 to 14.
TEST(FindWordBreaks, BreakTableFindsTheWordAroundTheOffset) {
  BreakTableBuilder builder;
  auto text = Text("hello  world.x");
  const BreakCase cases[] = {
      {0, true, 0, 5},    {0, false, 0, 5},   {3, true, 0, 5},    {5, false, 0, 5},
      {5, true, 5, 7},    {6, true, 5, 7},    {9, true, 7, 12},   {11, true, 7, 12},
      {12, true, 12, 13}, {13, true, 13, 14}, {14, true, 14, 14}, {20, true, 14, 14},
  };
  for (const auto& c : cases) {
    long start = -1;
    long end = -1;
    FindWordBreaks(text.data(), static_cast<long>(text.size()), c.offset, c.leadingEdge, builder.Bytes(),
                   &start, &end);
    EXPECT_EQ(start, c.start) << c.offset << " " << c.leadingEdge;
    EXPECT_EQ(end, c.end) << c.offset << " " << c.leadingEdge;
  }
}

TEST(FindWordBreaks, BelowTheBackupLimitTheForwardScanRestartsFromTheStart) {
  // Both offsets tried, 9 and 5, lie below this limit of 100.
  BreakTableBuilder builder(100);
  auto text = Text("hello  world");
  long start = -1;
  long end = -1;
  FindWordBreaks(text.data(), 12, 9, true, builder.Bytes(), &start, &end);
  EXPECT_EQ(start, 7);
  EXPECT_EQ(end, 12);
  FindWordBreaks(text.data(), 12, 5, true, builder.Bytes(), &start, &end);
  EXPECT_EQ(start, 5);
  EXPECT_EQ(end, 7);
}

// Unlike with the table, the separator belongs to the word before it: offset 2, the blank, gives 0
// to 2 for either edge. A negative offset acts as 0, and the end of the text gives an empty range.
TEST(FindWordBreaks, WithoutTableWordsEndAtBlanksAndReturns) {
  auto text = Text("ab cd\ref");
  const BreakCase cases[] = {{0, true, 0, 2}, {0, false, 0, 2}, {2, false, 0, 2}, {2, true, 0, 2},
                             {4, true, 3, 5}, {6, true, 6, 8},  {8, true, 8, 8},  {-3, true, 0, 2}};
  for (const auto& c : cases) {
    long start = -1;
    long end = -1;
    FindWordBreaks(text.data(), 8, c.offset, c.leadingEdge, {}, &start, &end);
    EXPECT_EQ(start, c.start) << c.offset;
    EXPECT_EQ(end, c.end) << c.offset;
  }
  auto word = Text("nospaces");
  long start = -1;
  long end = -1;
  FindWordBreaks(word.data(), 8, 4, true, {}, &start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 8);
  // Null text gives 0 to 0 even though the length passed is 8.
  FindWordBreaks(nullptr, 8, 4, true, {}, &start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
}

TEST(FindWordBreaks, TableThatStopsUnmarkedEndsInsteadOfLooping) {
  BreakTableBuilder builder(100);
  builder.StopForwardUnmarked();
  auto text = Text("hello world");
  long start = -1;
  long end = -1;
  FindWordBreaks(text.data(), 11, 7, true, builder.Bytes(), &start, &end);
  // With no marked stop to bound a word, the answer widens to the whole text.
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 11);
}

TEST(FindWordBreaks, TruncatedTablesAreReadWithinTheirLength) {
  BreakTableBuilder builder;
  const auto& full = builder.Bytes();
  // The literal is split because a hex escape takes in every hex digit that follows, so "\xE9ef"
  // would be read as one escape.
  auto text = Text(
      "ab cd\xE9"
      "ef gh");
  const long length = static_cast<long>(text.size());
  for (size_t size = 0; size <= full.size(); ++size) {
    // A copy of exactly this size, so that the sanitizer sees any read past it.
    std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<long>(size));
    for (long offset = 0; offset <= length; ++offset) {
      long start = -1;
      long end = -1;
      FindWordBreaks(text.data(), length, offset, true, prefix, &start, &end);
      // A cut table may give any word, so only the order and the bounds of the range are checked.
      ASSERT_LE(0, start) << size << " " << offset;
      ASSERT_LE(start, end) << size << " " << offset;
      ASSERT_LE(end, length) << size << " " << offset;
    }
  }
}

// At most two blanks and then one return are skipped, never past the limit: the third blank of "
// x" and the second return of " \r\r" stay. With limit 2, "  \r" stops before its return.
TEST(SkipUpToTwoSpacesAndCR, SkipsTheLineEnd) {
  const struct {
    const char* text;
    long limit;
    long skipped;
  } cases[] = {{"  \rx", 4, 3}, {"   x", 4, 2}, {" x", 2, 1},   {"\rx", 2, 1},  {"x ", 2, 0},
               {"  \r", 2, 2},  {" \r", 2, 2},  {"  \r", 0, 0}, {" \r\r", 4, 2}};
  for (const auto& c : cases) {
    auto text = Text(c.text);
    const UniChar* p = text.data();
    EXPECT_EQ(SkipUpToTwoSpacesAndCR(p, p + c.limit) - p, c.skipped) << c.text << " " << c.limit;
  }
}

}  // namespace

}  // namespace text_layout_test
