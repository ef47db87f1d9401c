// The four stages of the stretched blit and its mask slabs, each on its own: the converters, the
// combiners, the 48 scalers and the seven word blitters over tables of edge cases, with rows held as
// row words (first byte leftmost) whatever the host's byte order.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/RomBugs.h"
#include "graphics/Colours.h"
#include "graphics/GrafPorts.h"
#include "graphics/MaskSlabs.h"
#include "graphics/RowCombiners.h"
#include "graphics/RowConverters.h"
#include "graphics/RowScalers.h"
#include "graphics/WordBlitters.h"
#include "tests/graphics/RegionTestSupport.h"
#include "tests/support/RomBugsSwitch.h"

namespace {

// A row of bytes kept in words, so that it may be handed on as a word array.
class TRow {
 public:
  // Sizes the zeroed buffer to whole words plus one spare, so a scan one word beyond the data
  // stays inside it: 5 bytes with 8 extra give (5 + 8 + 3) / 4 + 1 = 5 words.
  explicit TRow(std::vector<uint8_t> bytes, long extraBytes = 0)
      : fWords((bytes.size() + extraBytes + 3) / 4 + 1) {
    std::memcpy(Bytes(), bytes.data(), bytes.size());
  }
  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(fWords.data()); }
  char* Chars() { return reinterpret_cast<char*>(fWords.data()); }
  unsigned int* Words() { return fWords.data(); }
  std::vector<uint8_t> First(long n) { return std::vector<uint8_t>(Bytes(), Bytes() + n); }

 private:
  std::vector<unsigned int> fWords;
};

// Packs pixel values of depth bits from the first bit on.
std::vector<uint8_t> Pack(const std::vector<uint32_t>& pixels, long depth, long bytes) {
  std::vector<uint8_t> out(static_cast<size_t>(bytes), 0);
  for (size_t i = 0; i < pixels.size(); ++i) {
    long bit = static_cast<long>(i) * depth;
    // The shift puts pixel 0 in the highest bits: at depth 4, pixel 1 starts at bit 4 and is
    // shifted by 8 - 4 - 4 = 0. The depth must divide 8, or a pixel would straddle two bytes, and
    // each value must fit in it, since excess bits would be ORed into the neighbour.
    out[bit >> 3] |= static_cast<uint8_t>(pixels[i] << (8 - depth - (bit & 7)));
  }
  return out;
}

std::vector<uint32_t> Unpack(const uint8_t* bytes, long depth, long n) {
  std::vector<uint32_t> out;
  for (long i = 0; i < n; ++i) {
    long bit = i * depth;
    // The shift binds tighter than the &, so the pixel is moved down first and masked afterwards.
    out.push_back(bytes[bit >> 3] >> (8 - depth - (bit & 7)) & ((1u << depth) - 1));
  }
  return out;
}

// A conversion done in place, so row must be as long as the larger of input and output. In the
// narrowing cases count is the number of source bytes (12 for three 32-bit pixels), in the
// widening index cases the number of pixels written, one byte each.
struct ConvertCase {
  const char* name;
  RowConvertProc convert;
  std::vector<uint8_t> row;
  std::vector<uint8_t> table;
  long count;
  std::vector<uint8_t> expected;  // the whole row afterwards
};

TEST(RowConverters, EdgeCases) {
  // The palette index of black on the colour screen.
  auto black = static_cast<uint8_t>(ColourToIndex(0, 0, 0));
  // Both odd-length cases drop the last pixel: three 8-bit pixels through {0x12, 0x34, 0x56} give
  // the single byte 0x13, and the third pixel's own byte stays as it was. The planar cases yield
  // one pixel fewer than count / 4: 16 gives three pixels with planes 3 bytes apart, 8 gives one,
  // 4 gives none.
  const ConvertCase cases[] = {
      {"none", NoConversion, {1, 2, 3, 4}, {}, 4, {1, 2, 3, 4}},
      {"32 to 4, three pixels",
       ConvertDirect32to4,
       {0, 255, 255, 255, 0, 0, 0, 0, 0, 128, 128, 128, 9},
       {},
       12,
       {0x0F, 0x70, 255, 255, 0, 0, 0, 0, 0, 128, 128, 128, 9}},
      {"pad ignored",
       ConvertDirect32to4,
       {0xFF, 255, 255, 255, 0xFF, 0, 0, 0},
       {},
       8,
       {0x0F, 255, 255, 255, 0xFF, 0, 0, 0}},
      {"planes to 4",
       ConvertDirectComp32to4,
       {255, 0, 128, 255, 0, 128, 255, 0, 128, 7, 7, 7, 7, 7, 7, 7},
       {},
       16,
       {0x0F, 0x70, 128, 255, 0, 128, 255, 0, 128, 7, 7, 7, 7, 7, 7, 7}},
      {"planes to 8, one pixel",
       ConvertDirectComp32to8,
       {0, 0, 0, 9, 9, 9, 9, 9},
       {},
       8,
       {black, 0, 0, 9, 9, 9, 9, 9}},
      {"planes to 8, none", ConvertDirectComp32to8, {0, 0, 0, 9}, {}, 4, {0, 0, 0, 9}},
      {"no pad to 8",
       ConvertDirectNoPad32to8,
       {0, 0, 0, 255, 255, 255, 5, 5},
       {},
       8,
       {black, 0, 0, 255, 255, 255, 5, 5}},
      {"no pad to 4",
       ConvertDirectNoPad32to4,
       {0, 0, 0, 255, 255, 255, 5, 5},
       {},
       8,
       {0xF0, 0, 0, 255, 255, 255, 5, 5}},
      {"1 to 8", ConvertIndex1to8, {0xA0, 0, 0}, {}, 3, {0xFF, 0x00, 0xFF}},
      {"2 to 8", ConvertIndex2to8, {0x1B, 0, 0, 0}, {}, 4, {0, 85, 170, 255}},
      {"4 to 8", ConvertIndex4to8, {0x01, 0xEF, 0, 0}, {}, 4, {0x00, 0x11, 0xEE, 0xFF}},
      {"1 to 8 through the table", ConvertIndex1to8, {0x40, 0}, {7, 9}, 2, {7, 9}},
      {"8 to 4, odd last", ConvertIndex8to4, {0, 1, 2}, {0x12, 0x34, 0x56}, 3, {0x13, 1, 2}},
      {"16 to 4, odd last",
       ConvertDirect16to4,
       {0x7F, 0xFF, 0, 0, 0x7F, 0xFF},
       {},
       6,
       {0x0F, 0xFF, 0, 0, 0x7F, 0xFF}},
      {"index 2", ConvertIndex2, {0x1B}, {3, 2, 1, 0}, 1, {0xE4}},
      {"index 4", ConvertIndex4, {0x12}, {0, 5, 6, 7}, 1, {0x56}},
      {"index 8", ConvertIndex8, {2, 0}, {9, 8, 7}, 2, {7, 9}},
  };
  // The cases that reduce direct colour to 8 bits expect a palette index, so the colour screen is
  // on during the loop. The loop uses EXPECT, not ASSERT, so a failed case doesn't return before
  // the screen is switched back.
  SetColourScreen(true);
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.name);
    TRow row(c.row);
    // An empty table is passed as null, which makes the widening converters repeat the pixel's
    // bits: 2-bit 1 becomes 85 (0x55). With a table the entry is stored instead, so {7, 9} turns
    // the bits 0 and 1 into 7 and 9.
    c.convert(row.Chars(), c.table.empty() ? nullptr : c.table.data(), c.count);
    // Comparing beyond the converted pixels also checks that the rest of the row is untouched,
    // such as bytes 2 to 12 in the first 32 to 4 case.
    EXPECT_EQ(row.First(static_cast<long>(c.expected.size())), c.expected);
  }
  SetColourScreen(false);
  // The grays of the darkness scale: white, black, middle gray, pure red, green and blue.
  EXPECT_EQ(GrayRGBto4(255, 255, 255), 0);
  EXPECT_EQ(GrayRGBto4(0, 0, 0), 15);
  EXPECT_EQ(GrayRGBto4(128, 128, 128), 7);
  // The components weigh differently: from black at 15, pure red lightens by 4 steps, green by 9
  // and blue by 1. They add up to 14 and not 15 because each result is cut to a whole step.
  EXPECT_EQ(GrayRGBto4(255, 0, 0), 11);
  EXPECT_EQ(GrayRGBto4(0, 255, 0), 6);
  EXPECT_EQ(GrayRGBto4(0, 0, 255), 14);
  EXPECT_EQ(Gray16to4(0x7FFF), 0);
}

// The entries 0x12 and 0x34 have different nibbles, so the result shows which one was taken.
// Fixed, both high nibbles give 0x13; with the ROM's behaviour the first pixel takes its low
// nibble, giving 0x23, while the second still takes its high one.
TEST(RowConverters, EightTo4TakesTheHighBitsUnlessTheRomBugIsAskedFor) {
  const uint8_t table[] = {0x12, 0x34};
  for (bool fixed : {true, false}) {
    TRomBugs bugs(fixed);
    TRow row({0, 1});
    ConvertIndex8to4(row.Chars(), table, 2);
    EXPECT_EQ(row.Bytes()[0], fixed ? 0x13 : 0x23);
  }
}

// In the index cases lastWord is the number of the last row word to combine, but in the 32-bit,
// planar and unpadded cases it is the number of the last pixel, so 2 means three pixels. A
// negative value means no work.
struct CombineCase {
  const char* name;
  RowCombineProc combine;
  std::vector<uint8_t> row;
  std::vector<uint8_t> source;
  int lastWord;
  unsigned int shift;
  std::vector<uint8_t> table;
  std::vector<uint8_t> expected;
};

TEST(RowCombiners, EdgeCases) {
  // In the first case the 0xFF after the source word is a trap: at shift 0 nothing of the next
  // word may reach the row. At shift 3, 0x10000001 moves left to 0x80000008 and the top three bits
  // of 0xE0 fill in 7, giving 0x8000000F. Tones and grays keep the darker value per pixel: 0x55
  // with 0x39 gives 0x59. A table is applied to the source before the comparison, so 1 becomes 3
  // and beats the row's 2, whereas 2 becomes 1 and loses.
  const CombineCase cases[] = {
      {"or unshifted",
       CombineIndex1,
       {0x80, 0, 0, 1},
       {0x01, 0x02, 0x03, 0x04, 0xFF},
       0,
       0,
       {},
       {0x81, 2, 3, 5}},
      {"or shifted by 3",
       CombineIndex1,
       {0, 0, 0, 0},
       {0x10, 0, 0, 0x01, 0xE0},
       0,
       3,
       {},
       {0x80, 0, 0, 0x0F}},
      {"nothing for a negative last word",
       CombineIndex1,
       {0, 0, 0, 0},
       {0xFF, 0xFF, 0xFF, 0xFF},
       -1,
       0,
       {},
       {0, 0, 0, 0}},
      {"tones 4 keep the larger", CombineTones4, {0x55, 0, 0, 0}, {0x39, 0, 0, 0}, 0, 0, {}, {0x59, 0, 0, 0}},
      {"index 2 through the table",
       CombineIndex2,
       {0x80, 0, 0, 0},
       {0x40, 0, 0, 0},
       0,
       0,
       {0, 3, 1, 2},
       {0xC0, 0, 0, 0}},
      {"index 2, not darker",
       CombineIndex2,
       {0x80, 0, 0, 0},
       {0x80, 0, 0, 0},
       0,
       0,
       {0, 3, 1, 2},
       {0x80, 0, 0, 0}},
      {"16 white into 9",
       CombineDirect16to4,
       {0x99, 0, 0, 0},
       {0x7F, 0xFF, 0x7F, 0xFF},
       0,
       0,
       {},
       {0x99, 0, 0, 0}},
      {"16 black left", CombineDirect16to4, {0x99, 0, 0, 0}, {0, 0, 0x7F, 0xFF}, 0, 0, {}, {0xF9, 0, 0, 0}},
      {"32, three pixels",
       CombineDirect32to4,
       {0, 0, 0, 0},
       {0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0},
       2,
       0,
       {},
       {0xF0, 0xF0, 0, 0}},
      {"32, one pixel",
       CombineDirect32to4,
       {0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 0},
       0,
       0,
       {},
       {0xF0, 0, 0, 0}},
      {"planes, four pixels",
       CombineDirectComp32to4,
       {0, 0, 0, 0},
       {0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255},
       3,
       0,
       {},
       {0xF0, 0x0E, 0, 0}},
      {"no pad, two pixels",
       CombineDirectNoPad32to4,
       {0x00, 0, 0, 0},
       {255, 255, 255, 0, 0, 0},
       1,
       0,
       {},
       {0x0F, 0, 0, 0}},
      {"equal gray unchanged",
       CombineDirectNoPad32to4,
       {0xF0, 0, 0, 0},
       {0, 0, 0},
       0,
       0,
       {},
       {0xF0, 0, 0, 0}},
      {"keep first row", KeepFirstRow, {1, 2, 3, 4}, {0xFF, 0xFF, 0xFF, 0xFF}, 0, 0, {}, {1, 2, 3, 4}},
  };
  for (const CombineCase& c : cases) {
    SCOPED_TRACE(c.name);
    TRow row(c.row);
    // The 8 extra bytes are zeros, so a combiner that fetches the following word reads defined
    // memory even for the 3-byte source.
    TRow source(c.source, 8);
    // Combiners expect the cursor one word past the word they begin with, so pointing it at word 1
    // makes the combining start at the first source byte.
    unsigned int* cursor = source.Words() + 1;
    std::vector<uint8_t> table = c.table;
    // For shift 0 the second count is 32, and C++ leaves a 32-bit shift by 32 undefined, so a
    // combiner must treat that case apart.
    c.combine(row.Chars(), &cursor, c.lastWord, c.shift, 32 - c.shift,
              table.empty() ? nullptr : table.data());
    EXPECT_EQ(row.First(static_cast<long>(c.expected.size())), c.expected);
  }
}

// An all-white source has gray 0 and should never darken the row. Under the ROM's behaviour the
// first three of the four nibbles turn to 0xF, and only the last keeps its 3.
TEST(RowCombiners, Direct32BlackensAllButTheLastNibbleUnderTheRomBug) {
  for (bool fixed : {true, false}) {
    TRomBugs bugs(fixed);
    TRow row({0, 0x03});
    TRow source(std::vector<uint8_t>(20, 255));
    unsigned int* cursor = source.Words() + 1;
    CombineDirect32to4(row.Chars(), &cursor, 3, 0, 32, nullptr);
    EXPECT_EQ(row.First(2), fixed ? std::vector<uint8_t>({0, 0x03}) : std::vector<uint8_t>({0xFF, 0xF3}));
  }
}

// The fraction is in 65536ths: source pixels per output pixel for a stretch, output pixels per
// source pixel for a shrink. Hence 32768 doubles or halves, and the unscaled cases pass 0.
struct ScaleCase {
  const char* name;
  RowScaleProc scale;
  long sourceDepth;
  long depth;
  int fraction;
  std::vector<uint32_t> source;
  std::vector<uint32_t> expected;  // the first output pixels
};

TEST(RowScalers, PhaseConversionAndRuns) {
  // At 4 bits a word holds 8 pixels, so pixel 7 ends word 0, word 1 is all zero and pixel 16 opens
  // word 2. Shrunk by three they must land at 7 / 3 = 2 and 16 / 3 = 5, which fails if a zero word
  // is skipped without keeping the pending value or the phase.
  std::vector<uint32_t> sparse(24, 0);
  sparse[7] = 15;
  sparse[16] = 1;
  // Three steps of 21845 make 65535, one short of a whole pixel, yet the cases require the fourth
  // output pixel to come from the second source pixel, so the starting phase must make up for the
  // rounding. Shrinks keep the largest value of each group: at 43690 the pixels 1 to 6 group as
  // (1, 2), (3), (4, 5), (6) and give 2, 3, 5, 6.
  const ScaleCase cases[] = {
      {"stretch by two", Stretch4to4, 4, 4, 32768, {1, 2, 3, 4}, {1, 1, 2, 2, 3, 3, 4, 4}},
      {"stretch by three", Stretch4to4, 4, 4, 21845, {1, 2, 3}, {1, 1, 1, 2, 2, 2, 3}},
      {"stretch two into three", Stretch4to4, 4, 4, 43690, {1, 2, 3, 4, 5, 6}, {1, 1, 2, 3, 3, 4, 5, 5, 6}},
      {"shrink pairs", Shrink4to4, 4, 4, 32768, {1, 5, 2, 3, 7, 0, 4, 4}, {5, 3, 7, 4}},
      {"shrink triples", Shrink4to4, 4, 4, 21845, {1, 5, 2, 3, 0, 0}, {5, 3}},
      {"shrink three into two", Shrink4to4, 4, 4, 43690, {1, 2, 3, 4, 5, 6}, {2, 3, 5, 6}},
      {"a value before a zero word", Shrink4to4, 4, 4, 21845, sparse, {0, 0, 15, 0, 0, 1, 0, 0}},
      {"8 to 1", Unscaled8to1, 8, 1, 0, {1, 0, 255, 0}, {1, 0, 1, 0}},
      {"8 to 2", Unscaled8to2, 8, 2, 0, {0x3F, 0x40, 0xFF}, {0, 1, 3}},
      {"8 to 4", Unscaled8to4, 8, 4, 0, {0x0F, 0x10, 0xFF}, {0, 1, 15}},
      {"2 to 4", Unscaled2to4, 2, 4, 0, {1, 2, 3}, {5, 10, 15}},
      {"4 to 2", Unscaled4to2, 4, 2, 0, {3, 4, 15}, {0, 1, 3}},
      {"2 to 1 any nonzero", Unscaled2to1, 2, 1, 0, {1, 0, 2}, {1, 0, 1}},
      {"4 to 1 any nonzero", Unscaled4to1, 4, 1, 0, {1, 0, 8}, {1, 0, 1}},
      {"1 to 2", Unscaled1to2, 1, 2, 0, {1, 0, 1}, {3, 0, 3}},
      {"1 to 4", Unscaled1to4, 1, 4, 0, {1, 0, 1}, {15, 0, 15}},
      {"1 to 8", WidenFrom4(Unscaled1to4), 1, 8, 0, {1, 0}, {0xFF, 0}},
      {"2 to 8", WidenFrom4(Unscaled2to4), 2, 8, 0, {1, 3}, {0x55, 0xFF}},
      {"4 to 8", WidenFrom4(Unscaled), 4, 8, 0, {1, 15}, {0x11, 0xFF}},
      {"2 bits doubled", Unscaled1to2, 2, 4, 0, {0, 1, 2, 3}, {0, 3, 12, 15}},
      {"2 bits doubled and widened", WidenFrom4(Unscaled1to2), 2, 8, 0, {1, 2}, {0x33, 0xCC}},
      {"shrink into 1 is an or", Shrink8to1, 8, 1, 16384, {0, 0, 0, 1, 0, 0, 0, 0}, {1, 0}},
      {"shrink keeps the largest", Shrink8to4, 8, 4, 32768, {0x10, 0xF0, 0x20, 0x30}, {15, 3}},
      {"shrink 8 to 8", Shrink8to8, 8, 8, 32768, {9, 3, 0, 200}, {9, 200}},
      {"stretch 8 to 8", Stretch8to8, 8, 8, 32768, {9, 3}, {9, 9, 3, 3}},
      {"stretch 1 to 1", Stretch, 1, 1, 32768, {1, 0, 1}, {1, 1, 0, 0, 1, 1}},
      {"widened shrink", WidenFrom4(Shrink1to4), 1, 8, 32768, {0, 1, 0, 0}, {0xFF, 0}},
      {"widened stretch", WidenFrom4(Stretch2to4), 2, 8, 32768, {2}, {0xAA, 0xAA}},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // WidenFrom4 returns null for a scaler without a widened form, so this stops the test before a
    // null call.
    ASSERT_NE(c.scale, nullptr);
    TRow source(Pack(c.source, c.sourceDepth, 256));
    // Only the first 8 of the 64 words are offered as output; the others leave room for scalers
    // that finish a whole step past the end.
    std::vector<unsigned int> scaled(64, 0);
    // Bounded by the source row, so that a shrink finds zeros past it.
    BoundedScaler(c.scale)(source.Words(), source.Words() + 64, scaled.data(), scaled.data() + 8, c.fraction);
    auto out =
        Unpack(reinterpret_cast<uint8_t*>(scaled.data()), c.depth, static_cast<long>(c.expected.size()));
    EXPECT_EQ(out, c.expected);
  }
}

struct ExtentCase {
  const char* name;
  RowScaleProc scale;
  long endBytes;
  long writtenBytes;
};

// How far each kind writes: stretch and shrink to scaledEnd, unscaled members in whole steps, the
// 8-bit members to the byte, `WidenFrom4` to a multiple of 4 pixels and at most 8192, NotDrawn nothing.
TEST(RowScalers, WriteExactlyTheirExtent) {
  // Unscaled 1 to 4 turns one source word into 16 bytes, so an end at 20 is passed and writing
  // stops at 32. Widening rounds 10 up to 12, still writes 4 bytes for an empty extent, and stops
  // at 8192 when asked for 9000.
  const ExtentCase cases[] = {
      {"stretch", Stretch4to4, 12, 12},
      {"shrink", Shrink2to1, 12, 12},
      {"unscaled 1 to 4", Unscaled1to4, 20, 32},
      {"unscaled", Unscaled, 12, 16},
      {"unscaled 8 to 8", Unscaled8to8, 12, 12},
      {"stretch 8 to 8", Stretch8to8, 12, 12},
      {"widened, large", WidenFrom4(Stretch4to4), 9000, 8192},
      {"widened, small", WidenFrom4(Stretch4to4), 10, 12},
      {"widened, empty", WidenFrom4(Unscaled), 0, 4},
      {"not drawn", NotDrawn, 12, 0},
  };
  for (const ExtentCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> source(4096, 0xFF);
    // The buffer's 9600 bytes reach beyond the largest end, 9000, so an overrun shows up in the
    // filling.
    std::vector<unsigned int> scaled(2400, 0xAAAAAAAAu);
    auto* bytes = reinterpret_cast<uint8_t*>(scaled.data());
    c.scale(reinterpret_cast<unsigned int*>(source.data()), scaled.data(),
            reinterpret_cast<unsigned int*>(bytes + c.endBytes), 21845);
    long written = 0;
    // Keeps the position after the last changed byte, so a gap left before it would go unnoticed.
    for (long k = 0; k < 9600; ++k) {
      if (bytes[k] != 0xAA) written = k + 1;
    }
    // The source is all ones, so every written byte differs from the filling.
    EXPECT_EQ(written, c.writtenBytes);
  }
}

// A strong shrink's row reaches far past its source; bounded, it reads nothing past the buffer (the
// sanitizers watch) and finds zeros there.
TEST(RowScalers, BoundedScalersReadNothingPastTheSource) {
  for (RowScaleProc member : {Shrink8to1, Shrink4to4, Shrink8to8, Unscaled2to4, Unscaled8to8,
                              WidenFrom4(Shrink1to4), WidenFrom4(Unscaled1to4)}) {
    BoundedRowScaleProc bounded = BoundedScaler(member);
    ASSERT_NE(bounded, nullptr);
    // A separate heap block of exactly two words lets an address sanitizer catch a read of even
    // one byte past the source.
    auto* source = new unsigned int[2];
    std::memset(source, 0xFF, 8);
    std::vector<unsigned int> scaled(40, 0);
    // At 300 / 65536 about 218 source pixels go into one output pixel, far more than 8 bytes
    // supply. The longest real output here is 64 bytes, from 64 one-bit pixels widened to 8 bits,
    // so byte 100 must come from the zeros past the source.
    bounded(source, source + 2, scaled.data(), scaled.data() + 32, 300);
    auto* out = reinterpret_cast<uint8_t*>(scaled.data());
    EXPECT_NE(out[0], 0);
    EXPECT_EQ(out[100], 0);
    delete[] source;
  }
  // Null passes through BoundedScaler, so the result of WidenFrom4 can be wrapped first and tested
  // once afterwards.
  EXPECT_EQ(BoundedScaler(nullptr), nullptr);
  EXPECT_EQ(WidenFrom4(Shrink8to4), nullptr);
}

struct BlitCase {
  const char* name;
  WordBlitProc blit;
  int lastWord;
  int shift;
  int invert;
  std::vector<unsigned int> mask;
  std::vector<uint32_t> scaled;  // as numbers
  std::vector<uint32_t> dst;
  std::vector<uint32_t> expected;
};

TEST(WordBlitters, EdgeCases) {
  // With shift 12 the first word takes the top 20 bits of 0xABCDEF12 and the second begins with
  // the remaining 0xF12; the mask keeps the 9s outside. Or at depths 2, 4 and 8 replaces whole
  // pixels wherever the source is nonzero, so 1 over 0xF gives 1, while at depth 1 it is a plain
  // bitwise or.
  const BlitCase cases[] = {
      {"nothing below word 0", BlitModeCopy, -1, 0, 0, {~0u}, {0x12345678}, {0}, {0}},
      {"shift 0",
       BlitModeCopy,
       1,
       0,
       0,
       {~0u, ~0u},
       {0x11111111, 0x22222222},
       {0, 0},
       {0x11111111, 0x22222222}},
      {"shift 12 at depth 4",
       BlitModeCopy,
       1,
       12,
       0,
       {0x000FFFFF, 0xFFF00000},
       {0xABCDEF12, 0x34567890},
       {0x99999999, 0x99999999},
       {0x999ABCDE, 0xF1299999}},
      {"zero mask word", BlitModeXor, 0, 0, 0, {0}, {~0u}, {0x5}, {0x5}},
      {"copy inverted at depth 1",
       BlitModeCopy,
       0,
       0,
       -1,
       {0xFF00FF00},
       {0xF0F0F0F0},
       {0xF0F0F0F0},
       {0x0FF00FF0}},
      {"or 4 replaces", BlitModeOr4, 0, 0, 0, {~0u}, {0x10000000}, {0xFFFFFFFF}, {0x1FFFFFFF}},
      {"or 8 inverted", BlitModeOr8, 0, 0, -1, {~0u}, {0xFF00FF00}, {0x12345678}, {0x12FF56FF}},
      {"or 2", BlitModeOr2, 0, 0, 0, {~0u}, {0x40000000}, {0xC0000000}, {0x40000000}},
      {"or 1 bitwise", BlitModeOr, 0, 0, 0, {0xFFFF0000}, {0x0F0F0F0F}, {0xF0000000}, {0xFF0F0000}},
      {"xor 4", BlitModeXor, 0, 0, 0, {0xF0000000}, {0x30000000}, {0x50000000}, {0x60000000}},
      {"bic 2", BlitModeBic, 0, 0, 0, {0xC0000000}, {0x40000000}, {0xC0000000}, {0x80000000}},
  };
  for (const BlitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Mask words stay plain host numbers, whereas scaled and destination words go through
    // StoreRowWord to get the row's byte order. Mixing the two up would go unnoticed on a
    // big-endian host.
    std::vector<unsigned int> mask = c.mask;
    std::vector<unsigned int> scaled(c.scaled.size());
    std::vector<unsigned int> dst(c.dst.size());
    for (size_t k = 0; k < scaled.size(); ++k)
      StoreRowWord(&scaled[k], c.scaled[k]);
    for (size_t k = 0; k < dst.size(); ++k)
      StoreRowWord(&dst[k], c.dst[k]);
    c.blit(mask.data(), scaled.data(), dst.data(), c.lastWord, c.shift, c.invert);
    for (size_t k = 0; k < dst.size(); ++k)
      EXPECT_EQ(LoadRowWord(&dst[k]), c.expected[k]) << "word " << k;
  }
}

// Checks the raw bytes without StoreRowWord and LoadRowWord, because an error common to both would
// cancel out in the table test.
TEST(WordBlitters, RowWordsKeepTheirByteOrder) {
  uint8_t scaled[4] = {0x80, 0, 0, 0};
  uint8_t dst[4] = {0, 0, 0, 0};
  unsigned int mask = ~0u;
  BlitModeCopy(&mask, reinterpret_cast<unsigned int*>(scaled), reinterpret_cast<unsigned int*>(dst), 0, 0, 0);
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 4), std::vector<uint8_t>({0x80, 0, 0, 0}));
}

// Slabs run from the left pixel up to but not including the right one, counted from the highest
// bit: pixels 1 to 3 at depth 8 cover bits 8 to 23, or 0x00FFFF00. A repeat cancels the first, an
// equal left and right change nothing, and 30 to 40 at depth 1 splits into the low 2 bits of one
// word and the high 8 of the next.
TEST(MaskSlabs, XorSlab) {
  unsigned int row[3] = {0, 0, 0};
  XorSlab(reinterpret_cast<char*>(row), 1, 3, 8);
  EXPECT_EQ(row[0], 0x00FFFF00u);
  XorSlab(reinterpret_cast<char*>(row), 1, 3, 8);
  EXPECT_EQ(row[0], 0u);
  XorSlab(reinterpret_cast<char*>(row), 0, 32, 1);
  EXPECT_EQ(row[0], ~0u);
  EXPECT_EQ(row[1], 0u);
  XorSlab(reinterpret_cast<char*>(row), 5, 5, 1);
  EXPECT_EQ(row[0], ~0u);
  XorSlab(reinterpret_cast<char*>(row), 30, 40, 1);
  EXPECT_EQ(row[0], ~0u ^ 3u);
  EXPECT_EQ(row[1], 0xFF000000u);
}

class MaskSeekTest : public ::testing::Test {
 protected:
  void SetUp() override { InitGraf(); }
};

TEST_F(MaskSeekTest, WalkersIntoOneMask) {
  TOwnedRegion a(Rect{0, 0, 10, 10});
  TOwnedRegion hole(Rect{2, 2, 4, 4});
  DiffRgn(a, hole, a);  // a square with a hole, not rectangular
  TOwnedRegion b(Rect{5, 0, 10, 10});
  TOwnedRegion notch(Rect{6, 6, 7, 7});
  DiffRgn(b, notch, b);
  unsigned int rowA[2];
  unsigned int rowB[2];
  RgnState walkers[3];
  // Each walker is given its own row buffer, which must live as long as the walker. The third
  // walker is left uninitialised, so the flags below must not select it.
  InitRgnAtDepth(*a, &walkers[0], 0, 10, 0, rowA, 1);
  InitRgnAtDepth(*b, &walkers[1], 0, 10, 0, rowB, 1);
  unsigned int mask[2] = {0, 0};
  // Above b's first row the intersection is empty.
  MSeekMask(0, kMaskWalkerVis | kMaskWalkerClip, mask, 0, &walkers[0], &walkers[1], &walkers[2]);
  EXPECT_EQ(mask[0], 0u);
  MSeekMask(6, kMaskWalkerVis | kMaskWalkerClip, mask, 0, &walkers[0], &walkers[1], &walkers[2]);
  // Row 6 lies below the hole of a, so a covers all ten columns, the top ten bits 0xFFC00000. The
  // notch in b removes column 6, which is bit 31 - 6 = 25.
  EXPECT_EQ(mask[0], 0xFFC00000u & ~(1u << 25));
  // Flags 0 leave the mask alone.
  MSeekMask(7, 0, mask, 0, &walkers[0], &walkers[1], &walkers[2]);
  EXPECT_EQ(mask[0], 0xFFC00000u & ~(1u << 25));

  // One walker keeps its row in the mask itself; the same row twice changes nothing.
  unsigned int single[2] = {0, 0};
  RgnState alone;
  // The last argument is the depth, here 2 bits per pixel instead of 1. Reusing rowA is fine
  // because the earlier walkers are finished.
  InitRgnAtDepth(*a, &alone, 0, 10, 0, rowA, 2);
  MSeekMask(3, kMaskWalkerClip, single, 0, nullptr, &alone, nullptr);
  // In row 3 the hole takes out columns 2 and 3. At two bits each that is 4 ones, 4 zeros and 12
  // ones: 0xF0FFF000.
  EXPECT_EQ(single[0], 0xF0FFF000u);
  EXPECT_EQ(alone.mask, single);
  MSeekMask(3, kMaskWalkerClip, single, 0, nullptr, &alone, nullptr);
  EXPECT_EQ(single[0], 0xF0FFF000u);
}

}  // namespace
