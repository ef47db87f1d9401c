// Pixel maps and patterns: pixel access at every depth, the standard patterns, the pattern makers at
// the current port's depth, the script binaries of patterns, sampling with the pattern origin.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "objects/Cloning.h"
#include "tests/graphics/PortTestSupport.h"

namespace {

// Checks how pixels are read, written and located in pixel maps, and how patterns are built,
// copied, converted and sampled. This helper copies a pattern's pixels out, height times row
// bytes, so that tests can compare whole patterns: an 8 x 8 pattern gives 8 * depth bytes. The
// makers work at the depth of the current port, so tests set Depth before calling them. A script
// binary goes through MakeGrayPattern to a pattern and through MakeVSPattern back again. Sampling
// also depends on the port's pattern origin, which the last two tests change.
std::vector<uint8_t> PixelBytesOf(PatternHandle pattern) {
  const PixelMap* map = *pattern;
  long count = (map->bounds.bottom - map->bounds.top) * map->rowBytes;
  const uint8_t* bits = PatternBits(pattern);
  return std::vector<uint8_t>(bits, bits + count);
}

using PatternTest = PortObjectTest;

TEST(PixelMaps, PixelsAtEveryDepth) {
  for (long depth : {1, 2, 4, 8, 16, 32}) {
    // The map has 4 rows of 8 pixels, and 8 pixels of depth bits take exactly depth bytes, so a
    // row is depth bytes long.
    std::vector<uint8_t> pixels(static_cast<size_t>(4 * depth), 0);
    PixelMap map{pixels.data(),        static_cast<int16_t>(depth),
                 Rect{10, 20, 14, 28}, kPixMapPointerStorage | static_cast<unsigned long>(depth),
                 Point{72, 72},        nullptr};
    // Depth 32 is set apart because shifting by the full width of unsigned long is undefined where
    // that type has 32 bits.
    unsigned long ones = depth == 32 ? 0xFFFFFFFFul : (1ul << depth) - 1;
    // SetPixel and GetPixel work in the coordinates of the bounds, which start at left 20, top 10;
    // (21, 11) is therefore column 1 of row 1. The neighbours on both sides are read afterwards to
    // show that a write stays within its own bits.
    SetPixel(&map, 21, 11, ones);
    SetPixel(&map, 22, 11, 1);
    EXPECT_EQ(GetPixel(&map, 21, 11), ones) << depth;
    EXPECT_EQ(GetPixel(&map, 22, 11), 1u) << depth;
    EXPECT_EQ(GetPixel(&map, 20, 11), 0u) << depth;
    EXPECT_EQ(GetPixel(&map, 23, 11), 0u) << depth;
    // Column 1 of row 1: depth bits from bit depth of the row, most significant first.
    const uint8_t* row = pixels.data() + depth;
    if (depth < 8) {
      // At depth 2 the shift is 4, which brings bits 5 and 4, the second pixel of the byte, to the
      // bottom. From depth 8 on, column 1 no longer lies in the first byte.
      EXPECT_EQ(row[0] >> (8 - 2 * depth) & ones, ones) << depth;
    }
    // The hit tests count from the map's corner instead of its bounds, so (1, 1) is the pixel set
    // above at (21, 11).
    EXPECT_TRUE(PtInPixelMap(&map, 1, 1));
    EXPECT_FALSE(PtInPixelMap(&map, 0, 1));
    EXPECT_FALSE(PtInPixelMap(&map, 8, 1));  // x = width
    EXPECT_EQ(PtInCPixelMap(&map, 8, 1), -1);
    EXPECT_EQ(PtInCPixelMap(&map, 2, 1), 1);
    EXPECT_EQ(PtInCPixelMap(&map, -1, 0), -1);
    // PtInMask answers 0 on a set pixel and -1 on a clear one, so its result must not be taken as
    // a truth value.
    EXPECT_EQ(PtInMask(&map, 1, 1), 0);
    EXPECT_EQ(PtInMask(&map, 0, 0), -1);
  }
}

TEST(PixelMaps, StorageKinds) {
  uint8_t bytes[4] = {1, 2, 3, 4};
  PixelMap map{bytes, 1, Rect{0, 0, 1, 8}, kPixMapPointerStorage | 8, Point{72, 72}, nullptr};
  EXPECT_EQ(GetPixelMapBits(&map), bytes);
  Handle handle = NewHandle(4);
  map.baseAddr = handle;
  map.pixMapFlags = kPixMapHandleStorage | 8;
  EXPECT_EQ(GetPixelMapBits(&map), *handle);
  DisposHandle(handle);
  // baseAddr still holds the handle just disposed of; the storage kind in the flags alone decides
  // that the answer is null.
  map.pixMapFlags = kPixMapNoStorage | 8;
  EXPECT_EQ(GetPixelMapBits(&map), nullptr);
  // With offset storage baseAddr is no address but a distance in bytes from the start of the map
  // record itself.
  map.baseAddr = reinterpret_cast<void*>(8);
  map.pixMapFlags = kPixMapOffsetStorage | 8;
  EXPECT_EQ(GetPixelMapBits(&map), reinterpret_cast<char*>(&map) + 8);
  EXPECT_EQ(GetPixelMapSize(&map), 24);
  // This flag adds 4 bytes to the size, from 24 to 28.
  map.pixMapFlags |= 0x1000;
  EXPECT_EQ(GetPixelMapSize(&map), 28);
}

TEST(Patterns, TheStandardPatterns) {
  InitGraf();
  const uint8_t rows[5][8] = {{0, 0, 0, 0, 0, 0, 0, 0},
                              {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22},
                              {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},
                              {0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD},
                              {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
  for (long k = 0; k < kStdPatternCount; ++k) {
    PatternHandle pattern = GetStdPattern(k);
    ASSERT_NE(pattern, nullptr);
    const PixelMap* map = *pattern;
    EXPECT_EQ(map->rowBytes, 1);
    EXPECT_EQ(map->pixMapFlags, kPixMapOffsetStorage | 1);
    // The pixels directly follow the record in the same block, so the offset equals the size of
    // the record.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(map->baseAddr), sizeof(PixelMap));
    EXPECT_EQ(std::memcmp(PatternBits(pattern), rows[k], 8), 0) << k;
    DisposePattern(pattern);  // never freed
    EXPECT_EQ(GetStdPattern(k), pattern);
  }
  // An index past the last pattern answers the black one.
  EXPECT_EQ(GetStdPattern(7), GetStdPattern(kBlackPattern));
  // The answer has three values: 1 for black, 2 for white and 0 for neither.
  EXPECT_EQ(BlackOrWhitePat(GetStdPattern(kBlackPattern)), 1);
  EXPECT_EQ(BlackOrWhitePat(GetStdPattern(kWhitePattern)), 2);
  EXPECT_EQ(BlackOrWhitePat(GetStdPattern(kGrayPattern)), 0);
  InitGraf();  // a second start-up keeps them
  EXPECT_EQ(GetStdPattern(kGrayPattern), stdPatterns[kGrayPattern]);
}

TEST_F(PatternTest, SolidGrayPatterns) {
  struct Case {
    long depth;
    long r, g, b;
    uint8_t byte;
  };
  // In the indexed depths black is all ones and white is zero, while at depth 16 black is zero.
  // Mid gray becomes pixel 2 at depth 2, which fills a byte as 10 10 10 10 = 0xAA, and pixel 8 at
  // depth 4, which gives 0x88.
  const Case cases[] = {
      {4, 0, 0, 0, 0xFF}, {1, 65535, 65535, 65535, 0x00}, {1, 0, 0, 0, 0xFF}, {2, 32768, 32768, 32768, 0xAA},
      {8, 0, 0, 0, 0xFF}, {4, 32768, 32768, 32768, 0x88}, {16, 0, 0, 0, 0x00}};
  for (const Case& c : cases) {
    Depth(c.depth);
    PatternHandle pattern = GetStdGrayPattern(c.r, c.g, c.b);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(PixelMapDepth(*pattern), c.depth);
    EXPECT_EQ(PixelBytesOf(pattern), std::vector<uint8_t>(static_cast<size_t>(8 * c.depth), c.byte))
        << c.depth;
    DisposePattern(pattern);
  }
  Depth(8);
  SetColourScreen(true);
  // On a colour screen the red is matched to index 217 instead of being reduced to a gray.
  PatternHandle red = GetStdGrayPattern(65535, 0, 0);
  EXPECT_EQ(PixelBytesOf(red), std::vector<uint8_t>(64, 217));
  DisposePattern(red);
}

TEST_F(PatternTest, PrinterPortsTakeTheScreensDepth) {
  gfxGlobals.screenBits.pixMapFlags = kPixMapPointerStorage | 4;
  fPort.portBits.pixMapFlags = kPixMapPointerStorage | 0x100 | 1;  // a dot-matrix band
  // The port has 1-bit pixels and the screen 4-bit ones, so an answer of 4 can come only from the
  // screen.
  EXPECT_EQ(PatternDepth(), 4);
}

TEST_F(PatternTest, ExpandedOneBitPatterns) {
  // One bit is set in the first corner and one in the last, which shows up any reversal of rows or
  // bits. The character literals avoid a narrowing error, since 0x80 does not fit a signed char.
  const char rows[8] = {'\x80', 0, 0, 0, 0, 0, 0, '\x01'};
  Depth(4);
  PatternHandle plain = MakeSimpleGrayPattern(rows, 15, 0);  // black on white: stays one bit
  EXPECT_EQ(PixelMapDepth(*plain), 1);
  DisposePattern(plain);
  PatternHandle expanded = MakeSimpleGrayPattern(rows, 9, 3);
  ASSERT_EQ(PixelMapDepth(*expanded), 4);
  std::vector<uint8_t> bytes = PixelBytesOf(expanded);
  // Set bits become 9 and clear ones 3, two pixels to a byte. The first row thus starts 0x93, the
  // second row starts at byte 4 with 0x33, and the last byte, 31, ends in the set corner as 0x39.
  EXPECT_EQ(bytes[0], 0x93);
  EXPECT_EQ(bytes[1], 0x33);
  EXPECT_EQ(bytes[4], 0x33);
  EXPECT_EQ(bytes[31], 0x39);
  DisposePattern(expanded);
  for (long depth : {2, 8}) {
    Depth(depth);
    // 1 is not black at these depths, so the pattern has to be expanded. Reading back exactly 1
    // confirms it: a pattern left at one bit would be sampled as all ones, 3 or 255.
    PatternHandle p = MakeSimpleGrayPattern(rows, 1, 0);
    EXPECT_EQ(PatternPixel(p, 0, 0, depth), 1u);
    EXPECT_EQ(PatternPixel(p, 1, 0, depth), 0u);
    EXPECT_EQ(PatternPixel(p, 7, 7, depth), 1u);
    DisposePattern(p);
  }
  // At depths without a packing the pixel bytes are cleared, not left unset.
  Depth(16);
  PatternHandle wide = MakeSimpleGrayPattern(rows, 1, 0);
  EXPECT_EQ(PixelBytesOf(wide), std::vector<uint8_t>(128, 0));
  DisposePattern(wide);
}

TEST_F(PatternTest, PatternsFromColourTriples) {
  Depth(4);
  // A triple is three 16-bit components with the high byte first, here 0x8000 each. At depth 4
  // that is pixel 8, so all 32 bytes are 0x88.
  const uint8_t gray[6] = {0x80, 0x00, 0x80, 0x00, 0x80, 0x00};
  RefVar one(ToObject(RefVar(Intern("graypattern")), gray, 6));
  PatternHandle solid = MakeGrayPattern(one);
  EXPECT_EQ(PixelBytesOf(solid), std::vector<uint8_t>(32, 0x88));
  unsigned long value = 0;
  EXPECT_TRUE(MonochromePat(solid, &value));
  EXPECT_EQ(value, 8u);
  DisposePattern(solid);

  // Eight triples: one row, black and white alternating, repeated eight times.
  uint8_t row[48];
  for (long k = 0; k < 8; ++k)
    std::memset(row + 6 * k, k % 2 == 0 ? 0x00 : 0xFF, 6);
  RefVar eight(ToObject(RefVar(Intern("graypattern")), row, 48));
  PatternHandle stripes = MakeGrayPattern(eight);
  // Black is 15 and white 0, so each pair of columns packs into 0xF0.
  EXPECT_EQ(PixelBytesOf(stripes), std::vector<uint8_t>(32, 0xF0));
  EXPECT_FALSE(MonochromePat(stripes, &value));

  // Back to a script binary: 16 pixel bytes of 4-bit pixels are 32 triples.
  RefVar binary(MakeVSPattern(*stripes, 16));
  EXPECT_EQ(ClassOf(binary), Intern("graypattern"));
  ASSERT_EQ(Length(binary), 32 * 6);
  const auto* triples = reinterpret_cast<const uint8_t*>(BinaryData(binary));
  EXPECT_EQ(triples[0], 0x00);  // black
  // Each triple takes 6 bytes, so offset 6 is the start of the second pixel.
  EXPECT_EQ(triples[6], 0xFF);  // white
  PatternHandle again = MakeGrayPattern(binary);
  EXPECT_EQ(PixelBytesOf(again), PixelBytesOf(stripes));
  DisposePattern(again);
  DisposePattern(stripes);

  EXPECT_EQ(MakeGrayPattern(RefVar(NILREF)), GetStdPattern(kBlackPattern));
  // Five bytes do not make up one triple. Like nil, such a binary gives the standard black
  // pattern.
  RefVar tooShort(ToObject(RefVar(Intern("graypattern")), gray, 5));
  EXPECT_EQ(MakeGrayPattern(tooShort), GetStdPattern(kBlackPattern));
  EXPECT_EQ(Length(MakeVSPattern(*GetStdPattern(kGrayPattern), 0)), 0);
  // A 1-bit pattern is converted to its 8 raw bytes under another class, not to triples.
  RefVar pattern(MakeVSPattern(*GetStdPattern(kGrayPattern), 8));
  EXPECT_EQ(ClassOf(pattern), Intern("pattern"));
  EXPECT_EQ(std::memcmp(BinaryData(pattern), PatternBits(GetStdPattern(kGrayPattern)), 8), 0);
}

TEST_F(PatternTest, EightBitPatternsRoundTrip) {
  Depth(8);
  uint8_t data[64 * 6];
  for (long k = 0; k < 64; ++k) {
    for (long c = 0; c < 3; ++c) {
      // Both bytes of a component are the same, so the 64 grays fall from 0xFFFF at k = 0 to
      // 0x0303 at k = 63.
      data[6 * k + 2 * c] = static_cast<uint8_t>(255 - 4 * k);
      data[6 * k + 2 * c + 1] = static_cast<uint8_t>(255 - 4 * k);
    }
  }
  RefVar binary(ToObject(RefVar(Intern("graypattern")), data, sizeof data));
  PatternHandle pattern = MakeGrayPattern(binary);
  RefVar back(MakeVSPattern(*pattern, 64));
  ASSERT_EQ(Length(back), 64 * 6);
  PatternHandle again = MakeGrayPattern(back);
  // The comparison is between the pixels before and after the trip through triples; the triples
  // themselves are not held against data.
  EXPECT_EQ(PixelBytesOf(again), PixelBytesOf(pattern));
  DisposePattern(again);
  DisposePattern(pattern);
}

TEST_F(PatternTest, MonochromeAndCopies) {
  struct Case {
    long depth;
    uint8_t byte;
    bool solid;
    unsigned long value;
  };
  // A solid pattern repeats one pixel value: 0xAA at depth 2 is four times 2, but 0xA5 is 2, 2, 1,
  // 1. The last case is refused although all its bytes are equal, because at depth 8 MonochromePat
  // does not report it as solid.
  const Case cases[] = {{1, 0xFF, true, 1}, {1, 0x0F, false, 0}, {2, 0xAA, true, 2}, {2, 0xA5, false, 0},
                        {4, 0x77, true, 7}, {4, 0x78, false, 0}, {8, 0x11, false, 0}};
  for (const Case& c : cases) {
    Depth(c.depth);
    PatternHandle pattern = GetStdGrayPattern(0, 0, 0);
    std::memset(PatternBits(pattern), c.byte, static_cast<size_t>(8 * c.depth));
    unsigned long value = 99;
    EXPECT_EQ(MonochromePat(pattern, &value), c.solid) << c.depth << " " << int{c.byte};
    if (c.solid) {
      EXPECT_EQ(value, c.value);
    }
    PatternHandle copy = CopyPattern(pattern);
    EXPECT_EQ(PixelBytesOf(copy), PixelBytesOf(pattern));
    EXPECT_EQ((*copy)->pixMapFlags, (*pattern)->pixMapFlags);
    DisposePattern(copy);
    // One flipped bit in one byte is enough to end solidity. It comes after the copy has been
    // compared, as it alters the source.
    PatternBits(pattern)[3] ^= 1;
    EXPECT_FALSE(MonochromePat(pattern, &value));
    DisposePattern(pattern);
  }
  // A pattern whose pixels live in a block of their own is copied into one block.
  Handle pixels = NewHandle(8);
  std::memset(*pixels, 0x55, 8);
  Handle record = NewHandle(sizeof(PixelMap));
  auto separate = reinterpret_cast<PatternHandle>(record);
  **separate = PixelMap{pixels, 1, Rect{0, 0, 8, 8}, kPixMapHandleStorage | 1, Point{72, 72}, nullptr};
  PatternHandle copy = CopyPattern(separate);
  EXPECT_EQ((*copy)->pixMapFlags, kPixMapOffsetStorage | 1);
  EXPECT_EQ(PixelBytesOf(copy), std::vector<uint8_t>(8, 0x55));
  DisposePattern(copy);
  DisposePattern(separate);  // frees the pixel handle, then the record
}

TEST_F(PatternTest, SamplingFollowsThePatternOrigin) {
  PatternHandle pattern = MakeSimplePattern(0x80, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(PatternPixel(pattern, 0, 0, 1), 1u);
  // Coordinates wrap at the pattern's size in both directions: (8, -8) falls on (0, 0), and column
  // -1 falls on column 7, which is clear.
  EXPECT_EQ(PatternPixel(pattern, 8, -8, 1), 1u);
  EXPECT_EQ(PatternPixel(pattern, -1, 0, 1), 0u);
  EXPECT_EQ(PatternPixel(pattern, 0, 0, 4), 15u);  // another depth: all ones
  // Point takes the vertical value first, so this adds 3 to x and 1 to y. (5, 7) becomes (8, 8)
  // and wraps to the set pixel, while (0, 0) now reads the clear pixel at column 3, row 1.
  fPort.patOrigin = Point{1, 3};
  EXPECT_EQ(PatternPixel(pattern, 5, 7, 1), 1u);
  EXPECT_EQ(PatternPixel(pattern, -3, -1, 8), 255u);
  EXPECT_EQ(PatternPixel(pattern, 0, 0, 1), 0u);
  DisposePattern(pattern);
}

// A run of pattern pixels reads each pixel as the definition does: the pattern's pixel at the point
// plus the port's pattern origin, taken modulo the pattern's size, all ones at another depth when set.
TEST_F(PatternTest, RunsOfPatternPixelsReadEachPixelAsTheDefinitionDoes) {
  std::mt19937 random(20261219);
  const long depths[] = {1, 2, 4, 8, 16};
  const long destinationDepths[] = {1, 2, 4, 8};
  for (long trial = 0; trial < 400; ++trial) {
    long depth = depths[random() % 5];
    long width = 1 + static_cast<long>(random() % 13);
    long height = 1 + static_cast<long>(random() % 9);
    // Rows are rounded up to whole bytes without further alignment: 13 pixels at depth 1 take 20 /
    // 8 = 2 bytes.
    long rowBytes = (width * depth + 7) / 8;
    auto pattern = reinterpret_cast<PatternHandle>(
        NewHandleClear(sizeof(PixelMap) + static_cast<Size>(rowBytes * height)));
    ASSERT_NE(pattern, nullptr);
    PixelMap* map = *pattern;
    map->baseAddr = reinterpret_cast<void*>(sizeof(PixelMap));
    map->rowBytes = static_cast<int16_t>(rowBytes);
    map->bounds = Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    map->pixMapFlags = kPixMapOffsetStorage | static_cast<unsigned long>(depth);
    auto* bits = static_cast<uint8_t*>(GetPixelMapBits(map));
    // A third of the bytes are forced to zero so that clear pixels also occur at the greater
    // depths, where random bytes would seldom give one.
    for (long k = 0; k < rowBytes * height; ++k)
      bits[k] = static_cast<uint8_t>(random() % 3 == 0 ? 0 : random());
    // The cast to long comes before the subtraction because random() is unsigned; the origin then
    // ranges from -20 to 20.
    fPort.patOrigin = Point{static_cast<int16_t>(static_cast<long>(random() % 41) - 20),
                            static_cast<int16_t>(static_cast<long>(random() % 41) - 20)};
    long destination = destinationDepths[random() % 4];
    long x = static_cast<long>(random() % 200) - 100;
    long y = static_cast<long>(random() % 200) - 100;
    long count = 1 + static_cast<long>(random() % 20);
    std::vector<unsigned long> run(static_cast<size_t>(count));
    PatternRowPixels(pattern, x, y, destination, count, run.data());
    for (long k = 0; k < count; ++k) {
      // The remainder of a negative number is negative in C++, so the width is added and the
      // remainder taken again. With x + k at -10, an origin of 3 and a width of 5, -7 % 5 is -2,
      // and -2 + 5 gives column 3.
      long column = ((x + k + fPort.patOrigin.h) % width + width) % width;
      long row = ((y + fPort.patOrigin.v) % height + height) % height;
      unsigned long value = GetPixel(*pattern, column, row);
      // A destination depth of 4 turns every nonzero pixel of another depth into 15. Destinations
      // end at 8 bits, so the shift stays within the type.
      if (depth != destination && value != 0) value = (1UL << destination) - 1;
      ASSERT_EQ(run[static_cast<size_t>(k)], value) << "trial " << trial << " pixel " << k;
      // The single-pixel reader must agree with the run at the same point, which ties PatternPixel
      // and PatternRowPixels to one rule.
      ASSERT_EQ(PatternPixel(pattern, x + k, y, destination), value) << "trial " << trial << " pixel " << k;
    }
    // The record and its pixels share one block, so freeing the handle releases both.
    DisposHandle(reinterpret_cast<Handle>(pattern));
  }
}

}  // namespace
