// The stretched blit against a per-pixel model written from its rules: column j of a stretch shows
// source column floor((f/2 + j f) / 65536), a shrink keeps the largest converted value of its run,
// source rows group by the err rule (merged by the darker value, or the first row alone on the colour
// path), then the operation under the mask of the clip and the regions. Random depth pairs, formats,
// sizes, clips and regions, then the routes, the left-clip skip and blits at the very edges of their
// maps (which the sanitizer build watches for reads and writes outside them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "base/FixedMath.h"
#include "base/RomBugs.h"
#include "graphics/BlitRows.h"
#include "graphics/Blitter.h"
#include "graphics/RowConverters.h"
#include "tests/graphics/PortTestSupport.h"
#include "tests/graphics/RegionTestSupport.h"

namespace {

enum class Layout { kPacked, kPad, kNoPad, kPlanes };

// A pixel map over an exactly sized block of bytes, its bounds anywhere in the plane.
struct TMap {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> table;
  PixelMap map{};
  Layout layout = Layout::kPacked;

  TMap(long width, long height, long depth, long left, long top, long extraBytes,
       Layout kind = Layout::kPacked)
      : layout(kind) {
    long rowBytes = kind == Layout::kNoPad || kind == Layout::kPlanes ? 3 * width : (width * depth + 7) / 8;
    rowBytes = std::max(rowBytes + extraBytes, 1L);
    bytes.assign(static_cast<size_t>(rowBytes * height), 0);
    map.baseAddr = bytes.data();
    map.rowBytes = static_cast<int16_t>(rowBytes);
    map.bounds = Rect{static_cast<int16_t>(top), static_cast<int16_t>(left),
                      static_cast<int16_t>(top + height), static_cast<int16_t>(left + width)};
    map.pixMapFlags = kPixMapPointerStorage | static_cast<unsigned long>(depth);
    if (kind == Layout::kNoPad) map.pixMapFlags |= kPixMapDirectNoPad;
    if (kind == Layout::kPlanes) map.pixMapFlags |= kPixMapDirectComp;
  }
  TMap(const TMap& other) : bytes(other.bytes), table(other.table), map(other.map), layout(other.layout) {
    map.baseAddr = bytes.data();
    if (!table.empty()) map.grayTable = table.data();
  }
  TMap& operator=(const TMap&) = delete;

  long Depth() const { return PixelMapDepth(&map); }
  long Width() const { return map.bounds.right - map.bounds.left; }
  void Randomise(std::mt19937& random) {
    for (auto& byte : bytes)
      byte = static_cast<uint8_t>(random());
  }
  void Index(std::vector<uint8_t> entries) {
    table = std::move(entries);
    map.grayTable = table.data();
    map.pixMapFlags |= kPixMapIndexed;
  }
  uint8_t Byte(long offset) const {
    return offset >= 0 && offset < static_cast<long>(bytes.size()) ? bytes[static_cast<size_t>(offset)] : 0;
  }
  // The raw value of column x of row r (both from the bounds' corner), read from the bytes as they
  // follow one another; 32-bit pixels as 0xRRGGBB.
  uint32_t Raw(long r, long x) const {
    long row = r * map.rowBytes;
    switch (layout) {
      case Layout::kPad:
        return static_cast<uint32_t>(Byte(row + 4 * x + 1) << 16 | Byte(row + 4 * x + 2) << 8 |
                                     Byte(row + 4 * x + 3));
      case Layout::kNoPad:
        return static_cast<uint32_t>(Byte(row + 3 * x) << 16 | Byte(row + 3 * x + 1) << 8 |
                                     Byte(row + 3 * x + 2));
      case Layout::kPlanes:
        return static_cast<uint32_t>(Byte(row + x) << 16 | Byte(row + Width() + x) << 8 |
                                     Byte(row + 2 * Width() + x));
      default: {
        long depth = Depth();
        long bit = row * 8 + x * depth;
        uint32_t word = static_cast<uint32_t>(Byte(bit >> 3) << 8 | Byte((bit >> 3) + 1));
        return word >> (16 - depth - (bit & 7)) & ((depth == 16 ? 0xFFFFu : (1u << depth) - 1));
      }
    }
  }
  uint32_t Raw16(long r, long x) const {
    long offset = r * map.rowBytes + 2 * x;
    return static_cast<uint32_t>(Byte(offset) << 8 | Byte(offset + 1));
  }
};

// A destination pixel value of depth d from a value of the working depth e.
uint32_t ToDepth(uint32_t v, long e, long d) {
  if (e == d) return v;
  if (d == 1) return v != 0 ? 1 : 0;
  if (d == 8) return ToDepth(v, e, 4) * 17;
  if (e > d) return v >> (e - d);
  if (e == 1) return v * ((1u << d) - 1);
  return v * 5;
}

uint32_t Operate(long mode, uint32_t d, uint32_t s, long depth) {
  uint32_t all = (1u << depth) - 1;
  if ((mode & 4) != 0) s ^= all;
  switch (mode & 3) {
    case 0:
      return s;
    case 1:
      return depth == 1 ? (d | s) : (s != 0 ? s : d);
    case 2:
      return d ^ s;
    default:
      return d & ~s & all;
  }
}

struct SCall {
  Rect srcRect;
  Rect dstRect;
  long mode;
  RgnHandle regions[3];
};

bool Inside(const SCall& call, const Rect& clip, long h, long v) {
  if (h < clip.left || h >= clip.right || v < clip.top || v >= clip.bottom) return false;
  for (RgnHandle rgn : call.regions) {
    if (!PtInRgn(Point{static_cast<int16_t>(v), static_cast<int16_t>(h)}, rgn)) return false;
  }
  return true;
}

// What the copy should leave in the destination.
TMap Model(const TMap& src, const TMap& dst, const SCall& call, bool colourScreen) {
  TMap out(dst);
  long sd = src.Depth();
  long dd = dst.Depth();
  if (dd != 1 && dd != 2 && dd != 4 && dd != 8) return out;
  const Rect& sr = call.srcRect;
  const Rect& dr = call.dstRect;
  long srcW = sr.right - sr.left;
  long srcH = sr.bottom - sr.top;
  long dstW = dr.right - dr.left;
  long dstH = dr.bottom - dr.top;
  bool indexed = (src.map.pixMapFlags & kPixMapIndexed) != 0;
  Rect clip;
  Rect boxes[3];
  for (long k = 0; k < 3; ++k)
    boxes[k] = (*call.regions[k])->rgnBBox;
  if (!RSect(&clip, 5, &dr, &dst.map.bounds, &boxes[0], &boxes[1], &boxes[2])) return out;

  if (srcW == dstW && srcH == dstH && sd == dd && !indexed) {
    // Same size and depth: pixel for pixel, only from inside the source's bounds.
    for (long v = clip.top; v < clip.bottom; ++v) {
      for (long h = clip.left; h < clip.right; ++h) {
        long x = h - dr.left + sr.left;
        long y = v - dr.top + sr.top;
        if (!Inside(call, clip, h, v) || x < src.map.bounds.left || x >= src.map.bounds.right ||
            y < src.map.bounds.top || y >= src.map.bounds.bottom)
          continue;
        uint32_t s = src.Raw(y - src.map.bounds.top, x - src.map.bounds.left);
        SetPixel(&out.map, h, v, Operate(call.mode, static_cast<uint32_t>(GetPixel(&out.map, h, v)), s, dd));
      }
    }
    return out;
  }

  bool colour = dd == 8 && colourScreen && ((indexed && sd <= 4) || sd >= 16);
  long e = colour ? 8 : sd >= 16 ? 4 : sd;
  auto working = [&](long r, long x) -> uint32_t {
    uint32_t raw = sd == 16 ? src.Raw16(r, x) : src.Raw(r, x);
    if (sd == 16) return colour ? Index16to8(raw) : Gray16to4(raw);
    if (sd == 32) {
      uint32_t red = raw >> 16;
      uint32_t green = raw >> 8 & 255;
      uint32_t blue = raw & 255;
      return colour ? IndexRGBto8(red, green, blue) : GrayRGBto4(red, green, blue);
    }
    if (colour) return src.table.empty() ? raw * (255 / ((1u << sd) - 1)) : src.table[raw];
    return indexed && sd > 1 ? src.table[raw] : raw;  // 1-bit rows are taken as they are
  };

  // The scaler's direction and fraction, and the skip of a left clip.
  bool drawn = srcW >= 1 && dstW >= 1;
  long fraction = 0;
  if (drawn && srcW != dstW)
    fraction = FixedDivide(std::min(srcW, dstW) << 16, std::max(srcW, dstW) << 16) & 0xFFFF;
  long skip = 0;
  if (dr.left < clip.left) {
    long c = clip.left - dr.left;
    skip = fraction == 0 ? c
                         : static_cast<int16_t>((FixedMultiply(static_cast<Fixed>(c << 16),
                                                               FixedDivide(srcW << 16, dstW << 16)) +
                                                 0x8000) >>
                                                16);
  }
  long x0 = sr.left - src.map.bounds.left + skip;
  long firstOffset = src.layout == Layout::kNoPad    ? 3 * x0
                     : src.layout == Layout::kPlanes ? x0
                     : src.layout == Layout::kPad    ? 4 * x0
                                                     : 4 * (x0 * sd / 32);
  long total = static_cast<long>(src.bytes.size());
  auto available = [&](long r) { return r * src.map.rowBytes + firstOffset < total; };

  // The rows of each destination row, by the err rule.
  std::vector<std::vector<long>> groups(static_cast<size_t>(clip.bottom - clip.top));
  long y = dr.top;
  long err = -(srcH >> 1);
  long r = sr.top - src.map.bounds.top;
  bool running = available(r);
  while (running) {
    std::vector<long> group{r++};
    err += dstH;
    while (err <= 0 && available(r)) {
      group.push_back(r++);
      err += dstH;
    }
    do {
      if (y >= clip.top) groups[static_cast<size_t>(y - clip.top)] = group;
      if (++y >= clip.bottom) running = false;
      err -= srcH;
    } while (running && err >= 0);
    if (!available(r)) running = false;
  }

  for (long v = clip.top; v < clip.bottom; ++v) {
    const std::vector<long>& group = groups[static_cast<size_t>(v - clip.top)];
    if (group.empty()) continue;
    for (long h = clip.left; h < clip.right; ++h) {
      if (!Inside(call, clip, h, v)) continue;
      long j = h - clip.left;
      // The source pixels (from x0) that output pixel j shows.
      std::vector<long> run;
      if (!drawn) {
      } else if (srcW == dstW) {
        run.push_back(j);
      } else if (srcW < dstW) {
        run.push_back(((fraction >> 1) + j * fraction) >> 16);
      } else {
        for (long i = 0; ((fraction >> 1) + i * fraction) >> 16 <= j; ++i) {
          if (((fraction >> 1) + i * fraction) >> 16 == j) run.push_back(i);
        }
      }
      uint32_t value = 0;
      for (long i : run) {
        for (long row : group) {
          value = std::max(value, working(row, x0 + i));
          if (colour) break;
        }
      }
      uint32_t s = drawn ? ToDepth(value, e, dd) : 0;
      SetPixel(&out.map, h, v, Operate(call.mode, static_cast<uint32_t>(GetPixel(&out.map, h, v)), s, dd));
    }
  }
  return out;
}

class StretchBitsTest : public PortObjectTest {
 protected:
  RgnHandle RandomRegion(std::mt19937& random, const Rect& around) {
    RgnHandle rgn = NewRgn();
    fRegions.push_back(rgn);
    std::uniform_int_distribution<long> kind(0, 3);
    auto coordinate = [&](long low, long high) {
      return std::uniform_int_distribution<long>(low, high)(random);
    };
    switch (kind(random)) {
      case 0:
        return wideHandle;
      case 1: {
        SetRectRgn(rgn, coordinate(around.left - 5, around.right), coordinate(around.top - 5, around.bottom),
                   coordinate(around.left, around.right + 5), coordinate(around.top, around.bottom + 5));
        return rgn;
      }
      default: {
        TOwnedRegion piece;
        for (long k = 0; k < 3; ++k) {
          long l = coordinate(around.left - 3, around.right);
          long t = coordinate(around.top - 3, around.bottom);
          SetRectRgn(piece, l, t, l + coordinate(1, 30), t + coordinate(1, 25));
          XorRgn(rgn, piece, rgn);
        }
        return rgn;
      }
    }
  }
  void TearDown() override {
    for (RgnHandle rgn : fRegions)
      DisposeRgn(rgn);
    PortObjectTest::TearDown();
  }

  std::vector<RgnHandle> fRegions;
};

TEST_F(StretchBitsTest, MatchesThePixelModel) {
  std::mt19937 random(20261214);
  auto pick = [&](long low, long high) { return std::uniform_int_distribution<long>(low, high)(random); };
  const long sourceDepths[] = {1, 2, 4, 8, 16, 32};
  const long destinationDepths[] = {1, 2, 4, 8, 1, 2, 4, 8, 16};
  long drawnCases = 0;
  for (long n = 0; n < 4000; ++n) {
    long sd = sourceDepths[pick(0, 5)];
    long dd = destinationDepths[pick(0, 8)];
    Layout layout = sd == 32 ? static_cast<Layout>(pick(1, 3)) : Layout::kPacked;
    TMap src(pick(1, 40), pick(1, 24), sd, pick(-8, 8), pick(-8, 8), pick(0, 5), layout);
    src.Randomise(random);
    if (sd <= 8 && pick(0, 2) == 0) {
      std::vector<uint8_t> entries(256);
      for (auto& entry : entries)
        entry = static_cast<uint8_t>(random() & (sd == 8 ? 0xFF : (1u << sd) - 1));
      src.Index(entries);
    }
    if (sd == 1 && pick(0, 1) == 0) src.map.pixMapFlags |= kPixMapAntialias;
    TMap dst(pick(1, 64), pick(1, 40), dd, pick(-8, 8), pick(-8, 8), pick(0, 5));
    dst.Randomise(random);
    bool colourScreen = pick(0, 1) == 0;
    SetColourScreen(colourScreen);
    Depth(destinationDepths[pick(0, 8)]);  // the walkers must not follow the port's depth

    const Rect& sb = src.map.bounds;
    const Rect& db = dst.map.bounds;
    SCall call;
    long sl = pick(sb.left, sb.right - 1);
    long st = pick(sb.top, sb.bottom - 1);
    long srcW = pick(0, 8) == 0 ? 0 : pick(1, std::max(sb.right - sl + 3, 1L));
    long srcH = pick(0, 10) == 0 ? 0 : pick(1, sb.bottom - st + 3);
    bool same = pick(0, 4) == 0;
    long dstW = same ? srcW : pick(1, 70);
    long dstH = same ? srcH : pick(1, 50);
    if (dstW < 1) dstW = 1;
    if (dstH < 1) dstH = 1;
    long dl = pick(db.left - 12, db.right - 1);
    long dt = pick(db.top - 12, db.bottom - 1);
    call.srcRect = Rect{static_cast<int16_t>(st), static_cast<int16_t>(sl), static_cast<int16_t>(st + srcH),
                        static_cast<int16_t>(sl + srcW)};
    call.dstRect = Rect{static_cast<int16_t>(dt), static_cast<int16_t>(dl), static_cast<int16_t>(dt + dstH),
                        static_cast<int16_t>(dl + dstW)};
    call.mode = pick(0, 7);
    long regionCount = pick(0, 3);
    for (long k = 0; k < 3; ++k)
      call.regions[k] = k < regionCount ? RandomRegion(random, db) : wideHandle;

    SCOPED_TRACE(testing::Message() << "case " << n << ": depth " << sd << " to " << dd << ", source " << srcW
                                    << "x" << srcH << " into " << dstW << "x" << dstH << ", mode "
                                    << call.mode << ", colour " << colourScreen << ", src " << sl << "," << st
                                    << " in " << sb.left << "," << sb.top << "," << sb.right << ","
                                    << sb.bottom << " rb " << src.map.rowBytes << ", dst " << dl << "," << dt
                                    << " in " << db.left << "," << db.top << "," << db.right << ","
                                    << db.bottom << ", regions " << regionCount);
    TMap expected = Model(src, dst, call, colourScreen);
    TMap original(dst);
    StretchBits(&src.map, &dst.map, &call.srcRect, &call.dstRect, call.mode, call.regions[0], call.regions[1],
                call.regions[2]);
    if (!(expected.bytes == dst.bytes)) {
      for (long v = db.top; v < db.bottom; ++v) {
        for (long h = db.left; h < db.right && dd <= 8; ++h) {
          ASSERT_EQ(GetPixel(&dst.map, h, v), GetPixel(&expected.map, h, v)) << "pixel " << h << ", " << v;
        }
      }
      ASSERT_EQ(dst.bytes, expected.bytes);
    }
    if (expected.bytes != original.bytes) ++drawnCases;
    for (RgnHandle rgn : fRegions)
      DisposeRgn(rgn);
    fRegions.clear();
  }
  EXPECT_GT(drawnCases, 1500);
}

// A same-size copy of one depth goes whole to the region blitter with mode & 7.
TEST_F(StretchBitsTest, SameSizeIsTheRegionBlitters) {
  std::mt19937 random(7);
  TMap src(30, 10, 1, 0, 0, 0);
  src.Randomise(random);
  TMap dst(30, 10, 1, 0, 0, 0);
  dst.Randomise(random);
  TMap viaRgnBlt(dst);
  Rect sr{1, 2, 9, 27};
  Rect dr{0, 3, 8, 28};
  StretchBits(&src.map, &dst.map, &sr, &dr, 2 | 4 | 8 | 16, wideHandle, wideHandle, wideHandle);
  RgnBlt(&src.map, &viaRgnBlt.map, &sr, &dr, 6, nullptr, wideHandle, wideHandle, wideHandle);
  EXPECT_EQ(dst.bytes, viaRgnBlt.bytes);
}

// A left clip of 3 with srcW 10 and dstW 4 starts 8 pixels in (7.5 rounded up).
TEST_F(StretchBitsTest, LeftClipSkipRoundsToTheNearestPixel) {
  TMap src(10, 1, 8, 0, 0, 2);
  for (long x = 0; x < 10; ++x)
    src.bytes[static_cast<size_t>(x)] = static_cast<uint8_t>(x + 1);
  TMap dst(8, 1, 8, 0, 0, 0);
  Rect sr{0, 0, 1, 10};
  Rect dr{0, -3, 1, 1};
  StretchBits(&src.map, &dst.map, &sr, &dr, 0, wideHandle, wideHandle, wideHandle);
  EXPECT_EQ(dst.bytes[0], 10);  // the larger of source pixels 8 and 9
  EXPECT_EQ(dst.bytes[1], 0);
}

// Every pixel map here is an exact block: the sanitizers see any read or write past its last row or
// right edge. Source rectangles end in the last word of the last row, with every left offset.
TEST_F(StretchBitsTest, BlitsAtTheEdgesOfTheirMapsStayInside) {
  struct SSize {
    long srcW;
    long dstW;
    long srcH;
    long dstH;
  };
  const SSize sizes[] = {{13, 13, 5, 9}, {13, 3, 9, 2}, {13, 40, 3, 11}, {13, 1, 9, 1}, {2, 60, 1, 7}};
  const long sourceDepths[] = {1, 2, 4, 8, 16, 32, 32, 32};
  for (long k = 0; k < 8; ++k) {
    long sd = sourceDepths[k];
    Layout layout = sd != 32 ? Layout::kPacked : static_cast<Layout>(k - 4);
    for (long dd : {1, 2, 4, 8}) {
      for (const SSize& size : sizes) {
        for (long left = 0; left < 3; ++left) {
          TMap src(size.srcW + left, size.srcH, sd, 0, 0, 0, layout);
          std::mt19937 random(static_cast<uint32_t>(k * 100 + dd));
          src.Randomise(random);
          TMap dst(size.dstW + left, size.dstH, dd, 0, 0, 0);
          Rect sr{0, static_cast<int16_t>(left), static_cast<int16_t>(size.srcH),
                  static_cast<int16_t>(size.srcW + left)};
          Rect dr{0, static_cast<int16_t>(left), static_cast<int16_t>(size.dstH),
                  static_cast<int16_t>(size.dstW + left)};
          for (long mode : {0, 1, 2, 7}) {
            SCall call{sr, dr, mode, {wideHandle, wideHandle, wideHandle}};
            TMap expected = Model(src, dst, call, false);
            StretchBits(&src.map, &dst.map, &sr, &dr, mode, wideHandle, wideHandle, wideHandle);
            ASSERT_EQ(dst.bytes, expected.bytes) << sd << " to " << dd << ", left " << left;
          }
        }
      }
    }
  }
}

// A source rectangle reaching above and left of the source's bounds is cut to them, the destination
// rectangle in proportion; nothing before the pixels is read.
TEST_F(StretchBitsTest, SourceRectangleIsCutToTheBounds) {
  std::mt19937 random(3);
  TMap src(12, 12, 8, 0, 0, 0);
  src.Randomise(random);
  TMap dst(40, 40, 8, 0, 0, 0);
  TMap cutByHand(dst);
  Rect sr{-4, -6, 8, 6};
  Rect dr{0, 0, 24, 24};
  StretchBits(&src.map, &dst.map, &sr, &dr, 0, wideHandle, wideHandle, wideHandle);
  Rect srCut{0, 0, 8, 6};
  Rect drCut{8, 12, 24, 24};
  StretchBits(&src.map, &cutByHand.map, &srCut, &drCut, 0, wideHandle, wideHandle, wideHandle);
  EXPECT_EQ(dst.bytes, cutByHand.bytes);
  // Wholly outside: nothing.
  TMap untouched(dst);
  Rect outside{-10, -10, -2, -2};
  StretchBits(&src.map, &dst.map, &outside, &dr, 0, wideHandle, wideHandle, wideHandle);
  EXPECT_EQ(dst.bytes, untouched.bytes);
}

// Maps without pixel storage, destinations of 16 and 32 bits, sources of unknown depth and destinations
// wider than 16-bit coordinates measure draw nothing; the buffers are all given back (the fixture
// counts them).
TEST_F(StretchBitsTest, WhatCannotBeDrawnIsLeftAlone) {
  std::mt19937 random(5);
  TMap src(16, 16, 4, 0, 0, 0);
  src.Randomise(random);
  Rect sr{0, 0, 16, 16};
  Rect dr{0, 0, 8, 8};
  for (long dd : {16, 32}) {
    TMap dst(16, 16, dd, 0, 0, 0);
    dst.Randomise(random);
    TMap before(dst);
    StretchBits(&src.map, &dst.map, &sr, &dr, 0, wideHandle, wideHandle, wideHandle);
    EXPECT_EQ(dst.bytes, before.bytes);
  }
  TMap dst(16, 16, 4, 0, 0, 0);
  TMap before(dst);
  TMap noStorage(src);
  noStorage.map.pixMapFlags |= kPixMapNoStorage;
  StretchBits(&noStorage.map, &dst.map, &sr, &dr, 0, wideHandle, wideHandle, wideHandle);
  StretchBits(&src.map, &noStorage.map, &sr, &dr, 0, wideHandle, wideHandle, wideHandle);
  TMap oddDepth(src);
  oddDepth.map.pixMapFlags = (oddDepth.map.pixMapFlags & ~kPixMapDepthMask) | 3;
  StretchBits(&oddDepth.map, &dst.map, &sr, &dr, 0, wideHandle, wideHandle, wideHandle);
  EXPECT_EQ(dst.bytes, before.bytes);
  // A destination wider than 16-bit coordinates measure (its width reads as negative) over the map.
  Rect tooWide{0, -20000, 8, 20000};
  StretchBits(&src.map, &dst.map, &sr, &tooWide, 0, wideHandle, wideHandle, wideHandle);
  EXPECT_EQ(dst.bytes, before.bytes);
}

// An unscaled 2-bit row into 4 bits repeats each pixel's two bits; the handheld's ROM doubled each bit
// instead, which the ROM-bug switch brings back.
TEST_F(StretchBitsTest, UnscaledTwoBitRowsUnderTheRomBugSwitch) {
  int32_t saved = RomBugFixedState();
  for (bool fixed : {true, false}) {
    RomBugFixedState() = fixed ? 1 : 0;
    TMap src(4, 1, 2, 0, 0, 0);
    src.bytes[0] = 0x1B;  // 0, 1, 2, 3
    TMap dst(4, 2, 4, 0, 0, 0);
    Rect sr{0, 0, 1, 4};
    Rect dr{0, 0, 2, 4};
    StretchBits(&src.map, &dst.map, &sr, &dr, 0, wideHandle, wideHandle, wideHandle);
    EXPECT_EQ(dst.bytes[0], fixed ? 0x05 : 0x03);
    EXPECT_EQ(dst.bytes[1], fixed ? 0xAF : 0xCF);
  }
  RomBugFixedState() = saved;
}

// Without a registry no gray shrink can be made: the marked 1-bit shrink into 4 bits is stretched.
TEST_F(StretchBitsTest, GrayShrinkWithoutRegistryIsStretched) {
  TMap src(8, 8, 1, 0, 0, 0);
  src.map.pixMapFlags |= kPixMapAntialias;
  src.bytes[0] = 0x80;
  TMap dst(4, 4, 4, 0, 0, 0);
  Rect sr{0, 0, 8, 8};
  Rect dr{0, 0, 4, 4};
  StretchBits(&src.map, &dst.map, &sr, &dr, 0, wideHandle, wideHandle, wideHandle);
  EXPECT_EQ(GetPixel(&dst.map, 0, 0), 15u);
  EXPECT_EQ(GetPixel(&dst.map, 1, 0), 0u);
}

}  // namespace
