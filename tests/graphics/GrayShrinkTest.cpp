// The gray shrink against a counting model: every destination pixel inside the clip and the regions
// gets the level of the black source pixels of its cell (its group of source rows, its columns by the
// row function's phase), every other pixel keeps its value.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/FixedMath.h"
#include "graphics/GrafPorts.h"
#include "graphics/GrayLevels.h"
#include "graphics/GrayShrink.h"
#include "graphics/PixelMaps.h"
#include "graphics/Rectangles.h"
#include "tests/graphics/RegionTestSupport.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace {

// A pixel map over a block of bytes, with its bounds anywhere in the plane.
struct GMap {
  // Owns the pixels. The map's baseAddr points into this buffer, so a copied GMap would still
  // point to the pixels of the first one; pass it by reference.
  std::vector<uint8_t> bytes;
  PixelMap map{};
  GMap(long left, long top, long width, long height, long depth, long extraBytes = 0) {
    // Rounds up to whole bytes: 10 pixels of 1 bit take 2 bytes and 5 pixels of 4 bits take 3. The
    // extra bytes pad each row, so code that confuses width and row length is caught.
    long rowBytes = (width * depth + 7) / 8 + extraBytes;
    // At least one byte is kept, so that baseAddr does not become null for an empty map.
    bytes.assign(static_cast<size_t>(std::max(rowBytes * height, 1L)), 0);
    map.baseAddr = bytes.data();
    map.rowBytes = static_cast<int16_t>(rowBytes);
    map.bounds = Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(top + height),
                      static_cast<int16_t>(left + width)};
    map.pixMapFlags = kPixMapPointerStorage | static_cast<unsigned long>(depth);
  }
  // Pixels in frame coordinates: 1-bit (black = 1) or 4-bit.
  int Get(long h, long v) const {
    const long x = h - map.bounds.left;
    const long y = v - map.bounds.top;
    const long depth = PixelMapDepth(&map);
    // Outside pixels read as white, which lets the model count cells that reach beyond the source
    // without checks of its own.
    if (x < 0 || y < 0 || x >= map.bounds.right - map.bounds.left || y >= map.bounds.bottom - map.bounds.top)
      return 0;
    // For 4 bits, x = 3 is the low half of byte 1. For 1 bit, x = 10 is in byte 1, shifted down by
    // 5, since the leftmost pixel is the highest bit.
    const uint8_t byte = bytes[static_cast<size_t>(y * map.rowBytes + x * depth / 8)];
    return depth == 1 ? (byte >> (7 - x % 8)) & 1 : ((x & 1) == 0 ? byte >> 4 : byte & 15);
  }
};

class GrayShrinkTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    InitGraf();
    ObjectSystemTest::SetUp();
    InitObjects();
  }
  static void Shrink(GMap& src, GMap& dst, const Rect& sr, const Rect& dr, RgnHandle vis, RgnHandle clip,
                     RgnHandle mask) {
    // Builds the instance straight from the class record, so no registry is needed. GlueDelete
    // releases it after the one call.
    TGrayShrink* shrink = NewProtocolFrom<TGrayShrink>(TGrayShrink::kClassInfo);
    ASSERT_NE(shrink, nullptr);
    shrink->GrayShrink(&src.map, &dst.map, &sr, &dr, vis, clip, mask);
    shrink->GlueDelete();
  }
};

// What the destination must hold afterwards, pixel by pixel.
std::vector<int> Model(const GMap& src, const GMap& dst, const Rect& sr, const Rect& dr,
                       const std::vector<RgnHandle>& regions) {
  const Rect& db = dst.map.bounds;
  const long dbw = db.right - db.left;
  std::vector<int> out;
  // Starts from the present pixels, so whatever the shrink must not touch is expected unchanged.
  // For this the model has to run before the shrink.
  for (long v = db.top; v < db.bottom; ++v)
    for (long h = db.left; h < db.right; ++h) out.push_back(dst.Get(h, v));
  Rect clip;
  Rect boxes[3];
  for (int k = 0; k < 3; ++k) boxes[k] = (*regions[static_cast<size_t>(k)])->rgnBBox;
  // The clip is the common part of the destination rectangle, the destination map and the three
  // regions' boxes. If it is empty, nothing may change.
  if (!RSect(&clip, 5, &dr, &db, &boxes[0], &boxes[1], &boxes[2])) return out;
  const long srcW = sr.right - sr.left, srcH = sr.bottom - sr.top;
  const long dstW = dr.right - dr.left, dstH = dr.bottom - dr.top;
  // The size of a full cell, with each side rounded up: 10 by 2 into 5 by 1 gives 2 * 2 = 4, and
  // 64 by 64 into 4 by 4 gives 256.
  const int64_t n = std::max(1L, (srcW + dstW - 1) / dstW) * std::max(1L, (srcH + dstH - 1) / dstH);
  const GrayBands bands = GrayLevelBands(n);
  std::vector<unsigned char> table(static_cast<size_t>(std::max<int64_t>(n + 1, 256)));
  if (n <= 255) FillGrayLevels(bands, table.data());
  // Up to 255 pixels per cell the byte table is used, with larger counts held at n; bigger cells
  // look up the level from the bands.
  auto level = [&](int64_t count) {
    return n <= 255 ? table[static_cast<size_t>(std::min(count, n))] : GrayLevelOfCount(bands, count);
  };
  // Columns: the source columns of gray pixel j, counted from the first source column after the skip.
  long fraction = 0;
  if (srcW != dstW)
    fraction = FixedDivide(static_cast<Fixed>(std::min(srcW, dstW) << 16),
                           static_cast<Fixed>(std::max(srcW, dstW) << 16)) &
               0xFFFF;
  // The number of source columns to pass over when the clip starts to the right of the destination
  // rectangle. It is rounded to a whole column: 3 pixels cut off at 10 into 4 are 7.5 columns,
  // which become 8.
  long skip = 0;
  if (dr.left < clip.left) {
    const long c = clip.left - dr.left;
    skip = fraction == 0 ? c
                         : static_cast<int16_t>((FixedMultiply(static_cast<Fixed>(c << 16),
                                                               FixedDivide(static_cast<Fixed>(srcW << 16),
                                                                           static_cast<Fixed>(dstW << 16))) +
                                                 0x8000) >>
                                                16);
  }
  // Entry j lists the source columns of the j-th drawn pixel, counted from the clip's left edge
  // after the skip, so the pattern starts anew there.
  std::vector<std::vector<long>> columns(static_cast<size_t>(dstW));
  for (long j = 0; j < dstW; ++j) {
    if (srcW == dstW) {
      columns[static_cast<size_t>(j)] = {j};
    } else if (srcW < dstW) {
      // Stretching gives each pixel one source column. Starting at half a step centres the
      // pattern: for 5 into 10, pixels 0 and 1 take column 0 and pixels 2 and 3 take column 1.
      const long k = (fraction / 2 + j * fraction) / 65536;
      if (k < srcW) columns[static_cast<size_t>(j)] = {k};
    }
  }
  if (srcW > dstW) {
    // Shrinking goes the other way and sends each source column to one pixel: for 8 into 4,
    // columns 0 and 1 go to pixel 0 and columns 2 and 3 to pixel 1.
    for (long k = 0; k < srcW; ++k) {
      const long j = (fraction / 2 + k * fraction) / 65536;
      if (j < dstW) columns[static_cast<size_t>(j)].push_back(k);
    }
  }
  // Rows: groups of source rows centred on the destination rows.
  const long srcRows = src.map.bounds.bottom - src.map.bounds.top;
  // Counted from the top of the source map and negative if the rectangle starts above it; such
  // rows count as white.
  long row = sr.top - src.map.bounds.top;
  // Starting at minus half the height makes the first group shorter. For 64 into 4 the error
  // starts at -32 and gains 4 per row, so it turns positive after 9 rows, while the next group
  // needs 16.
  long err = static_cast<int16_t>(-(srcH >> 1));
  long y = dr.top;
  bool going = row < srcRows && y < clip.bottom;
  while (going) {
    std::vector<long> group;
    // Takes source rows until the error is positive. If the source ends first, the incomplete
    // group is still drawn once.
    do {
      group.push_back(row++);
      err += dstH;
    } while (err <= 0 && row < srcRows);
    // Draws the group at least once and again while the error stays at 0 or above, which is how
    // rows repeat when the height grows: for 5 into 10 each group gives two rows.
    do {
      // Rows above the clip still advance the error, so the grouping does not depend on where the
      // clip starts.
      if (y >= clip.top) {
        for (long h = clip.left; h < clip.right; ++h) {
          bool inside = true;
          // The clip only used the regions' boxes, so a region that is not a rectangle needs this
          // test for each pixel.
          for (RgnHandle rgn : regions) inside = inside && PtInRgn(Point{static_cast<int16_t>(y), static_cast<int16_t>(h)}, rgn);
          if (!inside) continue;
          int64_t count = 0;
          // Indexed from the clip's left edge and not from the destination rectangle's, because
          // the skip has already moved the source start.
          for (long k : columns[static_cast<size_t>(h - clip.left)])
            for (long r : group)
              count += src.Get(src.map.bounds.left + sr.left - src.map.bounds.left + skip + k, src.map.bounds.top + r);
          out[static_cast<size_t>((y - db.top) * dbw + h - db.left)] = level(count);
        }
      }
      if (++y >= clip.bottom) going = false;
      err -= srcH;
    } while (going && err >= 0);
    if (row >= srcRows) going = false;
  }
  return out;
}

std::vector<int> Pixels(const GMap& map) {
  std::vector<int> out;
  for (long v = map.map.bounds.top; v < map.map.bounds.bottom; ++v)
    for (long h = map.map.bounds.left; h < map.map.bounds.right; ++h) out.push_back(map.Get(h, v));
  return out;
}

TEST_F(GrayShrinkTest, TwoByTwoCellsTakeTheDefaultLevels) {
  GMap src(0, 0, 10, 2, 1);
  // Cells of 0 to 4 black pixels: columns 2j and 2j + 1 of both rows.
  const int black[5][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 1, 1}};
  // Entry b lies in row b / 2 and column 2j + b % 2, so for j = 2 and b = 3 the bit is column 5 of
  // the second row.
  for (int j = 0; j < 5; ++j)
    for (int b = 0; b < 4; ++b)
      if (black[j][b] != 0) src.bytes[static_cast<size_t>((b / 2) * src.map.rowBytes + (2 * j + b % 2) / 8)] |=
                                static_cast<uint8_t>(0x80 >> ((2 * j + b % 2) % 8));
  GMap dst(0, 0, 5, 1, 4);
  TOwnedRegion open(Rect{-1000, -1000, 1000, 1000});
  Shrink(src, dst, Rect{0, 0, 2, 10}, Rect{0, 0, 1, 5}, open, open, open);
  // These are the built-in levels for n = 4, as no preference has been set.
  EXPECT_EQ(Pixels(dst), (std::vector<int>{0, 7, 8, 11, 15}));
}

TEST_F(GrayShrinkTest, AnAllBlackCellOfMoreThan255PixelsIsBlack) {
  GMap src(0, 0, 64, 64, 1);
  std::fill(src.bytes.begin(), src.bytes.end(), 0xFF);
  // With 16 by 16 source pixels per cell, n is 256, the first size that no longer fits a table
  // indexed by a byte.
  GMap dst(0, 0, 4, 4, 4);
  TOwnedRegion open(Rect{-1000, -1000, 1000, 1000});
  Shrink(src, dst, Rect{0, 0, 64, 64}, Rect{0, 0, 4, 4}, open, open, open);
  // The first row's cells hold 9 of 16 rows (144 of 256 pixels); the others are whole.
  EXPECT_EQ(Pixels(dst), (std::vector<int>{9, 9, 9, 9, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15}));
}

TEST_F(GrayShrinkTest, NothingIsDrawnWithoutPixelsOrClip) {
  GMap src(0, 0, 8, 8, 1);
  std::fill(src.bytes.begin(), src.bytes.end(), 0xFF);
  GMap dst(0, 0, 4, 4, 4);
  TOwnedRegion open(Rect{-1000, -1000, 1000, 1000});
  // Lies completely outside the destination and is passed as the clip alone, so one disjoint
  // region must be enough to stop all drawing.
  TOwnedRegion far(Rect{100, 100, 110, 110});
  Shrink(src, dst, Rect{0, 0, 8, 8}, Rect{0, 0, 4, 4}, open, far, open);
  EXPECT_EQ(Pixels(dst), std::vector<int>(16, 0));
  PixelMap none = dst.map;
  none.baseAddr = nullptr;
  TGrayShrink* shrink = NewProtocolFrom<TGrayShrink>(TGrayShrink::kClassInfo);
  Rect sr{0, 0, 8, 8};
  Rect dr{0, 0, 4, 4};
  // A destination without an address must make the call return early. No pixels are compared;
  // reaching the next line is the test.
  shrink->GrayShrink(&src.map, &none, &sr, &dr, open, open, open);
  shrink->GlueDelete();
}

TEST_F(GrayShrinkTest, TheClassRecord) {
  const TClassInfo& record = TGrayShrink::kClassInfo;
  EXPECT_STREQ(record.ImplementationName(), "TGrayShrink");
  EXPECT_STREQ(record.InterfaceName(), "TPixelMapAntialias");
  EXPECT_STREQ(record.Signature(), "");
  EXPECT_EQ(record.Version(), 0x10000u);
  EXPECT_EQ(record.Flags(), 0u);
  EXPECT_EQ(record.EntryProc(), nullptr);
  EXPECT_EQ(record.AllocProc(), nullptr);
  EXPECT_EQ(record.FreeProc(), nullptr);
  EXPECT_EQ(record.Size(), sizeof(TGrayShrink));
  // Without a registry nothing is registered.
  RegisterGrayShrink();
  // Finding the class by name fails here, although building it from its record, as Shrink does,
  // works.
  EXPECT_EQ(NewByName(kPixelMapAntialiasInterface, kGrayShrinkImplementation), nullptr);
}

TEST_F(GrayShrinkTest, RandomShrinksMatchTheCountingModel) {
  // The fixed seed repeats the same rounds on each run. The distributions may differ between
  // standard libraries, so a round number only identifies a case within one of them.
  std::mt19937 random(20261214);
  auto pick = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(random); };
  for (int round = 0; round < 300; ++round) {
    const long sw = pick(2, 90), sh = pick(2, 90);
    GMap src(pick(-20, 20), pick(-20, 20), sw, sh, 1, pick(0, 3));
    // Combining two random values leaves about a quarter of the bits black, which spreads the
    // counts over the lighter levels; the full black rounds reach the darkest.
    for (auto& byte : src.bytes) byte = static_cast<uint8_t>(random() & random());
    if (round % 7 == 0) std::fill(src.bytes.begin(), src.bytes.end(), 0xFF);
    const long dw = pick(4, 40), dh = pick(4, 40);
    GMap dst(pick(-20, 20), pick(-20, 20), dw, dh, 4, pick(0, 3));
    // Random contents reveal a write outside the clip, which would go unnoticed on a blank
    // destination.
    for (auto& byte : dst.bytes) byte = static_cast<uint8_t>(random());
    // A source rectangle mostly inside the source, sometimes beyond it; a smaller destination
    // rectangle anywhere around the destination.
    const long srw = pick(2, round % 10 == 0 ? 600 : sw + 4), srh = pick(2, round % 10 == 0 ? 600 : sh + 4);
    const long srl = src.map.bounds.left + pick(-3, std::max(1L, sw - srw)), srt = src.map.bounds.top + pick(-3, std::max(1L, sh - srh));
    // At least one pixel smaller than the source rectangle in each direction, so these rounds
    // always shrink.
    const long drw = pick(1, std::max(1L, srw - 1)), drh = pick(1, std::max(1L, srh - 1));
    // May start up to 8 pixels before the destination map and run past its far edge, which brings
    // in the column skip, and sometimes there is nothing to draw.
    const long drl = dst.map.bounds.left + pick(-8, dw), drt = dst.map.bounds.top + pick(-8, dh);
    const Rect sr{static_cast<int16_t>(srt), static_cast<int16_t>(srl), static_cast<int16_t>(srt + srh),
                  static_cast<int16_t>(srl + srw)};
    const Rect dr{static_cast<int16_t>(drt), static_cast<int16_t>(drl), static_cast<int16_t>(drt + drh),
                  static_cast<int16_t>(drl + drw)};
    // None to three regions cut in; the others are wide open. Cut regions are rectangles or L shapes.
    TOwnedRegion owned[3];
    std::vector<RgnHandle> regions;
    const long cut = pick(0, 3);
    for (long k = 0; k < 3; ++k) {
      if (k < cut) {
        const long l = dst.map.bounds.left + pick(-4, dw), t = dst.map.bounds.top + pick(-4, dh);
        SetRectRgn(owned[k], l, t, l + pick(1, dw), t + pick(1, dh));
        if (pick(0, 1) == 1) {
          // Overlaps or adjoins the first rectangle in many rounds, giving an outline that its box
          // does not describe, so clipping by box alone would fail.
          TOwnedRegion more(Rect{static_cast<int16_t>(t + 2), static_cast<int16_t>(l - 3), static_cast<int16_t>(t + 5),
                                 static_cast<int16_t>(l + 7)});
          UnionRgn(owned[k], more, owned[k]);
        }
      } else {
        SetRectRgn(owned[k], -1000, -1000, 1000, 1000);
      }
      regions.push_back(owned[k]);
    }
    // Moves the cut regions to random places among the visible region, the clip and the mask,
    // which must all limit the drawing in the same way.
    std::shuffle(regions.begin(), regions.end(), random);
    // Must come before the shrink, because the model reads the destination's old pixels.
    const std::vector<int> expected = Model(src, dst, sr, dr, regions);
    Shrink(src, dst, sr, dr, regions[0], regions[1], regions[2]);
    // Stops at the first round that differs and names it, so the case can be found again.
    ASSERT_EQ(Pixels(dst), expected) << "round " << round;
  }
}

}  // namespace
