// Regions against a pixel-grid model: `InsetRgn` as a horizontal then a vertical erosion (or dilation)
// of every run, `MapRgn` as the image of every source pixel's cell, and the walker's masks at depths
// 1, 2, 4 and 8 against `PtInRgn` for every pixel, moving down, within bands and back up.
#include <random>

#include "graphics/GrafPorts.h"
#include "tests/graphics/RegionTestSupport.h"

namespace region_grid_test {
namespace {

constexpr long kGridSize = 16;
constexpr long kMargin = 8;

// A random region of a few rectangles added and taken away on a small grid.
void RandomRegion(std::mt19937& random, RgnHandle out) {
  SetEmptyRgn(out);
  TOwnedRegion piece;
  long pieces = 1 + random() % 5;
  for (long k = 0; k < pieces; ++k) {
    Rect r;
    SetRect(&r, random() % kGridSize, random() % kGridSize, random() % kGridSize + 1,
            random() % kGridSize + 1);
    Flip(&r);
    RectRgn(piece, &r);
    if (k > 0 && random() % 3 == 0) {
      DiffRgn(out, piece, out);
    } else {
      UnionRgn(out, piece, out);
    }
  }
}

// One pass of the model: along rows (horizontal) or columns, each pixel kept when its whole run of
// 2d + 1 neighbours is inside (d >= 0), or set when any of them is (d < 0).
TGrid InsetModel(const TGrid& in, long d, bool horizontal) {
  TGrid out(in.left, in.top, in.width, in.height);
  long reach = d < 0 ? -d : d;
  for (long v = in.top; v < in.top + in.height; ++v) {
    for (long h = in.left; h < in.left + in.width; ++h) {
      bool all = true;
      bool any = false;
      for (long k = -reach; k <= reach; ++k) {
        bool pixel = horizontal ? in.At(h + k, v) : in.At(h, v + k);
        all = all && pixel;
        any = any || pixel;
      }
      out.Set(h, v, d >= 0 ? all : any);
    }
  }
  return out;
}

std::string GridDifference(const TGrid& expected, RgnHandle rgn) {
  for (long v = expected.top; v < expected.top + expected.height; ++v) {
    for (long h = expected.left; h < expected.left + expected.width; ++h) {
      bool mine = PtInRgn(Point{static_cast<int16_t>(v), static_cast<int16_t>(h)}, rgn);
      if (mine != expected.At(h, v)) return "pixel " + std::to_string(h) + "," + std::to_string(v);
    }
  }
  return "";
}

class RegionGridTest : public ::testing::Test {
 protected:
  void SetUp() override { InitGraf(); }
};

TEST_F(RegionGridTest, InsetAgainstTheGridModel) {
  std::mt19937 random(4711);
  for (long trial = 0; trial < 400; ++trial) {
    TOwnedRegion rgn;
    RandomRegion(random, rgn);
    long dh = static_cast<long>(random() % 7) - 3;
    long dv = static_cast<long>(random() % 7) - 3;
    TGrid before = RegionPixels(rgn, -kMargin, -kMargin, kGridSize + 2 * kMargin, kGridSize + 2 * kMargin);
    TGrid expected = InsetModel(InsetModel(before, dh, true), dv, false);
    InsetRgn(rgn, dh, dv);
    ASSERT_EQ(CheckRegion(rgn), "") << "trial " << trial;
    ASSERT_EQ(GridDifference(expected, rgn), "") << "trial " << trial << " inset " << dh << ", " << dv;
  }
}

TEST_F(RegionGridTest, MapAgainstTheGridModel) {
  std::mt19937 random(1723);
  for (long trial = 0; trial < 400; ++trial) {
    TOwnedRegion rgn;
    RandomRegion(random, rgn);
    Rect src;
    Rect dst;
    SetRect(&src, random() % 5, random() % 5, 5 + random() % 12, 5 + random() % 12);
    SetRect(&dst, static_cast<long>(random() % 9) - 4, static_cast<long>(random() % 9) - 4, 6 + random() % 20,
            6 + random() % 20);
    long srcWidth = src.right - src.left;
    long srcHeight = src.bottom - src.top;
    long dstWidth = dst.right - dst.left;
    long dstHeight = dst.bottom - dst.top;
    auto mapH = [&](long h) { return MapCoord(h, src.left, srcWidth, dst.left, dstWidth); };
    auto mapV = [&](long v) { return MapCoord(v, src.top, srcHeight, dst.top, dstHeight); };
    TGrid before = RegionPixels(rgn, -kMargin, -kMargin, kGridSize + 2 * kMargin, kGridSize + 2 * kMargin);
    TGrid expected(-4 * kMargin, -4 * kMargin, 12 * kMargin, 12 * kMargin);
    for (long v = before.top; v < before.top + before.height; ++v) {
      for (long h = before.left; h < before.left + before.width; ++h) {
        if (!before.At(h, v)) continue;
        for (long y = mapV(v); y < mapV(v + 1); ++y) {
          for (long x = mapH(h); x < mapH(h + 1); ++x)
            expected.Set(x, y, true);
        }
      }
    }
    bool wasRectangular = IsRectRgn(*rgn);
    MapRgn(rgn, &src, &dst);
    // A rectangle is mapped edge by edge without an emptiness correction, so it may end empty with a
    // box that is not all zero.
    if (!(wasRectangular && EmptyRgn(rgn))) {
      ASSERT_EQ(CheckRegion(rgn), "") << "trial " << trial;
    }
    ASSERT_EQ(GridDifference(expected, rgn), "") << "trial " << trial;
  }
}

// The mask bits of pixel x (relative to the origin) at the walker's depth.
uint32_t MaskPixel(const uint32_t* mask, long x, long depth) {
  long perWord = 32 / depth;
  long shift = 32 - depth * (x % perWord + 1);
  uint32_t ones = depth == 32 ? 0xFFFFFFFFu : (1u << depth) - 1;
  return (mask[x / perWord] >> shift) & ones;
}

TEST_F(RegionGridTest, WalkerMasksAgreeWithPtInRgnAtEveryDepth) {
  std::mt19937 random(99);
  GrafPort port;
  OpenPort(&port);
  for (long depth : {1, 2, 4, 8}) {
    port.portBits.pixMapFlags = kPixMapPointerStorage | static_cast<unsigned long>(depth);
    for (long trial = 0; trial < 60; ++trial) {
      TOwnedRegion rgn;
      RandomRegion(random, rgn);
      long origin = static_cast<long>(random() % 8) - 6;
      long left = origin + static_cast<long>(random() % 6);
      long right = left + 1 + static_cast<long>(random() % (kGridSize + 4));
      std::vector<uint32_t> mask(static_cast<size_t>(((right - origin) * depth) / 32 + 2), 0xDEADBEEF);
      HLock(reinterpret_cast<Handle>(static_cast<RgnHandle>(rgn)));
      RgnState state;
      InitRgn(*rgn, &state, left, right, origin, mask.data());
      ASSERT_EQ(state.depth, depth);
      // Every line downwards, then random lines (upward moves restart the walk).
      std::vector<long> lines;
      for (long y = -3; y < kGridSize + 3; ++y)
        lines.push_back(y);
      for (long k = 0; k < 30; ++k)
        lines.push_back(static_cast<long>(random() % (kGridSize + 6)) - 3);
      for (long y : lines) {
        long changed = SeekRgn(&state, y);
        EXPECT_TRUE(state.thisY <= y && y < state.nextY) << "y " << y;
        static_cast<void>(changed);
        for (long x = origin; x < right; ++x) {
          bool inside = x >= left && PtInRgn(Point{static_cast<int16_t>(y), static_cast<int16_t>(x)}, rgn);
          uint32_t expected = inside ? (depth == 32 ? 0xFFFFFFFFu : (1u << depth) - 1) : 0;
          ASSERT_EQ(MaskPixel(mask.data(), x - origin, depth), expected)
              << "depth " << depth << " trial " << trial << " pixel " << x << "," << y;
        }
      }
      HUnlock(reinterpret_cast<Handle>(static_cast<RgnHandle>(rgn)));
    }
  }
  ClosePort(&port);
  SetPort(nullptr);
}

TEST_F(RegionGridTest, SeekWithinABandReportsNoChange) {
  TOwnedRegion rgn(Rect{2, 0, 10, 8});
  uint32_t mask[2];
  RgnState state;
  InitRgn(*rgn, &state, 0, 8, 0, mask);
  EXPECT_EQ(SeekRgn(&state, 0), 0);  // above the region: nothing applied yet
  EXPECT_EQ(mask[0], 0u);
  EXPECT_EQ(SeekRgn(&state, 2), 1);
  EXPECT_EQ(mask[0], 0xFF000000u);
  EXPECT_EQ(SeekRgn(&state, 5), 0);
  EXPECT_EQ(SeekRgn(&state, 10), 1);
  EXPECT_EQ(mask[0], 0u);
  EXPECT_EQ(SeekRgn(&state, 3), 1);  // upwards: walked again from the start
  EXPECT_EQ(mask[0], 0xFF000000u);
}

}  // namespace

}  // namespace region_grid_test
