// The gray shrink's level tables (built-in bands and the "grayLevels" preference) and its three row
// functions.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/GrayLevels.h"
#include "objects/ArraySlots.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace {

// Checks how a count of black pixels in a shrunk cell becomes one of sixteen gray levels.
// GrayLevelBands divides the counts 0 to n into four bands, using the "grayLevels" preference or
// built-in limits, and FillGrayLevels spreads the bands into a byte table. GrayLevelOfCount finds
// the same level without a table. The row functions then turn rows of counts into packed 4-bit
// pixels through such a table. The preference is read when the bands are made, so it has to be set
// before that call.
class GrayLevelsTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
  }
  // Sets "grayLevels" in a fresh user configuration; nil leaves the preference out.
  static void Preference(const RefVar& value) {
    RefVar configuration(AllocateFrame());
    if (NOTNIL(value.Get())) {
      RefVar name(MakeSymbol("grayLevels"));
      SetFrameSlot(configuration, name, value);
    }
    // The whole configuration is replaced, so a preference from an earlier case cannot carry over
    // into the next one.
    RefVar slot(MakeSymbol("userConfiguration"));
    RefVar globals(gVarFrame);
    SetFrameSlot(globals, slot, configuration);
  }
  static Ref Integers(std::vector<long> values) {
    RefVar array(MakeArray(static_cast<long>(values.size())));
    for (size_t k = 0; k < values.size(); ++k) SetArraySlotRef(array, static_cast<long>(k), MAKEINT(values[k]));
    return array;
  }
  static std::vector<int> Table(long n) {
    GrayBands bands = GrayLevelBands(n);
    // The fill writes at least 256 entries even for a small n, so the buffer must not be sized by
    // n alone.
    std::vector<unsigned char> levels(std::max<long>(n + 1, 256));
    FillGrayLevels(bands, levels.data());
    return std::vector<int>(levels.begin(), levels.begin() + n + 1);
  }
};

TEST_F(GrayLevelsTest, TablesForEachPreference) {
  struct Case {
    std::vector<long> preference;  // empty: none
    long n;
    std::vector<int> table;
  };
  // Entry c of a table is the level for c black pixels out of n. Thresholds are in thousandths:
  // all at 0 put every count into the darkest band, 12 to 15, and all at 1000 keep the counts in 0
  // to 3, except that a full cell is still 15. The order 900, 100, 500 gives the same table as
  // 100, 500, 900, and an array of two numbers counts as no preference.
  const Case cases[] = {
      {{}, 1, {0, 15}},
      {{}, 2, {0, 11, 15}},
      {{}, 3, {0, 7, 11, 15}},
      {{}, 4, {0, 7, 8, 11, 15}},
      {{}, 6, {0, 4, 7, 8, 9, 11, 15}},
      {{}, 9, {0, 4, 5, 7, 8, 9, 10, 11, 12, 15}},
      {{}, 16, {0, 1, 3, 4, 5, 5, 6, 7, 8, 9, 9, 10, 10, 11, 12, 13, 15}},
      {{250, 500, 750}, 4, {0, 7, 11, 12, 15}},
      {{100, 500, 900}, 9, {0, 4, 5, 6, 7, 8, 9, 10, 11, 15}},
      {{900, 100, 500}, 9, {0, 4, 5, 6, 7, 8, 9, 10, 11, 15}},
      {{0, 0, 0}, 16, {12, 12, 12, 13, 13, 13, 13, 13, 14, 14, 14, 14, 14, 14, 14, 15, 15}},
      {{1000, 1000, 1000}, 16, {0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 15}},
      {{2, 3}, 4, {0, 7, 8, 11, 15}},
  };
  for (const Case& c : cases) {
    RefVar value(c.preference.empty() ? NILREF : Integers(c.preference));
    Preference(value);
    EXPECT_EQ(Table(c.n), c.table) << "N " << c.n << ", " << c.preference.size() << " thresholds";
  }
  // Order and clamping of the thresholds.
  const std::vector<long> same[][2] = {{{700, 300, 700}, {300, 700, 700}}, {{-5, 2000, 500}, {0, 500, 1000}}};
  // The second list of each pair is the first one sorted and limited to 0 to 1000: -5 becomes 0
  // and 2000 becomes 1000.
  for (const auto& pair : same) {
    for (long n : {4L, 9L, 16L, 100L}) {
      RefVar first(Integers(pair[0]));
      Preference(first);
      // Built before the second preference is stored, since that one replaces the first.
      std::vector<int> a = Table(n);
      RefVar second(Integers(pair[1]));
      Preference(second);
      EXPECT_EQ(a, Table(n)) << n;
    }
  }
  // Forms that select the built-in bands.
  RefVar frame(AllocateFrame());
  RefVar text(MakeString("dark"));
  // Values of the wrong kind are quietly ignored, in contrast to an array of three with a wrong
  // element, which throws.
  for (const RefVar& value : {frame, text}) {
    Preference(value);
    EXPECT_EQ(Table(4), (std::vector<int>{0, 7, 8, 11, 15}));
  }
}

TEST_F(GrayLevelsTest, ANonIntegerThresholdThrows) {
  RefVar array(Integers({100, 0, 900}));
  RefVar text(MakeString("a"));
  SetArraySlotRef(array, 1, text);
  Preference(array);
  // The error comes from making the bands, before any table is filled, and carries the offending
  // element as its value.
  CaughtError error = CatchError([] { GrayLevelBands(4); });
  EXPECT_EQ(error.error, -48406);
  EXPECT_EQ(error.value, text.Get());
}

// Every band setting of every N up to 2000 writes N + 1 rising levels from the first non-empty band
// to 15, and the band walk agrees with the table.
TEST_F(GrayLevelsTest, TablesAreWholeAndRising) {
  // The extremes leave bands empty, 333, 333, 334 squeezes the inner ones to almost nothing, and
  // 1, 2, 999 makes the outer limits very uneven.
  const long thresholds[][3] = {{0, 0, 0}, {1000, 1000, 1000}, {250, 500, 750}, {1, 2, 999}, {333, 333, 334}};
  // Every n below 300 is tried, which covers both sides of the 256 entry minimum; after that steps
  // of 37 keep the run short.
  for (long n = 1; n <= 2000; n += (n < 300 ? 1 : 37)) {
    std::vector<GrayBands> all{BuiltInGrayBands(n)};
    for (const auto& t : thresholds) all.push_back(PreferenceGrayBands(n, t[0], t[1], t[2]));
    for (const GrayBands& bands : all) {
      // The four bands must share out the counts 0 to n without gap or overlap, which makes n + 1
      // in total.
      ASSERT_EQ(bands.length[0] + bands.length[1] + bands.length[2] + bands.length[3], n + 1) << n;
      // One extra byte of 0xEE follows the table. For n = 9 it sits at index 256 and for n = 1000
      // at index 1001, and it must survive the fill.
      std::vector<unsigned char> levels(std::max<long>(n + 1, 256) + 1, 0xEE);
      FillGrayLevels(bands, levels.data());
      ASSERT_EQ(levels[std::max<long>(n + 1, 256)], 0xEE) << n;
      ASSERT_EQ(levels[n], 15) << n;
      for (long c = 0; c <= n; ++c) {
        if (c > 0) {
          ASSERT_LE(levels[c - 1], levels[c]) << n;
        }
        ASSERT_EQ(GrayLevelOfCount(bands, c), levels[c]) << n << " " << c;
      }
      // The unused rest up to 255 is filled with 15, so a count above n still finds the darkest
      // level.
      for (long c = n; c < 256; ++c) ASSERT_EQ(levels[c], 15);
    }
  }
  // Wide tables still add up.
  for (int64_t n : {16381, 16382, 40000, 1073676289}) {
    // No table is filled for these sizes, as the last would need over a billion bytes. Its product
    // with a threshold also goes far beyond 32 bits.
    for (const auto& t : thresholds) {
      GrayBands bands = PreferenceGrayBands(n, t[0], t[1], t[2]);
      EXPECT_EQ(bands.length[0] + bands.length[1] + bands.length[2] + bands.length[3], n + 1) << n;
      EXPECT_EQ(GrayLevelOfCount(bands, n), 15);
    }
  }
}

std::vector<int> Pixels(const std::vector<unsigned char>& row, long count) {
  std::vector<int> out;
  // Two pixels share a byte, with the even one in the high half.
  for (long i = 0; i < count; ++i) out.push_back((i & 1) == 0 ? row[i / 2] >> 4 : row[i / 2] & 15);
  return out;
}

TEST_F(GrayLevelsTest, RowFunctions) {
  std::vector<unsigned char> levels(256);
  // Each small count maps to itself, so the pixels read back show the sums directly.
  for (int c = 0; c < 256; ++c) levels[c] = static_cast<unsigned char>(std::min(c, 15));
  auto* table = reinterpret_cast<char*>(levels.data());
  // Equal widths: one for one.
  {
    std::vector<unsigned char> counts{1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<unsigned char> gray(2 * 5 + 8);
    auto* c = reinterpret_cast<char*>(counts.data());
    auto* g = reinterpret_cast<char*>(gray.data());
    // The fourth argument is the start of the output plus the number of pixels, not bytes: five
    // pixels fill only two and a half bytes.
    ConvertToGray(c, g, c + 5, g + 5, table, 0);
    EXPECT_EQ(Pixels(gray, 5), (std::vector<int>{1, 2, 3, 4, 5}));
  }
  // Halving: pixel j sums columns 2j and 2j + 1.
  {
    std::vector<unsigned char> counts(2 * 8 + 8);
    for (int k = 0; k < 8; ++k) counts[k] = static_cast<unsigned char>(k);
    std::vector<unsigned char> gray(2 * 4 + 8, 0);
    auto* c = reinterpret_cast<char*>(counts.data());
    auto* g = reinterpret_cast<char*>(gray.data());
    // The last argument is the smaller width over the larger as a 16-bit fraction, so 4 / 8 is
    // 32768. The sums are 0 + 1, 2 + 3, 4 + 5 and 6 + 7.
    HorizGrayShrink(c, g, c + 8, g + 4, table, 32768);
    EXPECT_EQ(Pixels(gray, 4), (std::vector<int>{1, 5, 9, 13}));
  }
  // A sum past 255 stays at 255 and so at the last level.
  {
    std::vector<unsigned char> counts(2 * 2 + 8);
    counts[0] = 200;
    counts[1] = 100;
    std::vector<unsigned char> gray(2 * 1 + 8, 0);
    std::vector<unsigned char> flat(256, 3);
    flat[255] = 15;
    auto* c = reinterpret_cast<char*>(counts.data());
    auto* g = reinterpret_cast<char*>(gray.data());
    // 200 + 100 is 300. Kept in a byte without a limit it would wrap to 44 and give level 3; only
    // entry 255 holds 15.
    HorizGrayShrink(c, g, c + 2, g + 1, reinterpret_cast<char*>(flat.data()), 32768);
    EXPECT_EQ(gray[0] >> 4, 15);
  }
  // Doubling: every source pixel twice, pixel 0 first; words hold eight pixels from the high nibble.
  {
    std::vector<unsigned char> counts(2 * 5 + 8);
    for (int k = 0; k < 5; ++k) counts[k] = static_cast<unsigned char>(k + 1);
    std::vector<unsigned char> gray(2 * 10 + 8, 0);
    auto* c = reinterpret_cast<char*>(counts.data());
    auto* g = reinterpret_cast<char*>(gray.data());
    // The same fraction of 32768 serves for 5 over 10; which function is called decides whether it
    // shrinks or stretches.
    HorizGrayStretch(c, g, c + 5, g + 10, table, 32768);
    EXPECT_EQ(Pixels(gray, 10), (std::vector<int>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5}));
  }
}

}  // namespace
