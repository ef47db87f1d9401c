// The print recognizer's rasterizers: the pens' stencils, lines rejected whole instead of clipped,
// Bresenham lines with both ends, the box-filter tables and their full-coverage values, the refused
// log scales, and a stroke drawn into the 14 x 14 gray map compared with a small PGM image.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "recognition/shapes-print/PrintRasterizers.h"
#include "recognition/shapes-print/PrintStrokes.h"

namespace print_rasterizers_test {
namespace {

bool Pixel(const RenderRec* rec, long x, long y) {
  return ((rec->bits[y * rec->row_bytes + x / 8] >> (x % 8)) & 1) != 0;
}

long SetPixels(const RenderRec* rec) {
  long n = 0;
  for (long y = 0; y < rec->height; ++y)
    for (long x = 0; x < rec->width; ++x)
      n += Pixel(rec, x, y) ? 1 : 0;
  return n;
}

// The rows of a P2 (plain) PGM image.
std::vector<std::vector<int>> ReadPlainPgm(const std::string& text) {
  std::istringstream in(text);
  std::string magic;
  int width = 0;
  int height = 0;
  int maxValue = 0;
  in >> magic >> width >> height >> maxValue;
  EXPECT_EQ(magic, "P2");
  std::vector<std::vector<int>> rows(static_cast<size_t>(height),
                                     std::vector<int>(static_cast<size_t>(width)));
  for (auto& row : rows)
    for (int& v : row)
      in >> v;
  return rows;
}

TEST(PrintRasterizers, PensHaveEightStencilsOfTheirShape) {
  struct Case {
    long size;
    long shift;
    int wide;
    int rows;
    std::vector<int> bytes;
  } cases[] = {
      {1, 0, 1, 1, {1}},
      {1, 7, 1, 1, {128}},
      {2, 0, 1, 2, {3, 3}},
      {2, 6, 1, 2, {192, 192}},
      {2, 7, 2, 2, {0x80, 0x01, 0x80, 0x01}},
      {4, 0, 1, 4, {6, 15, 15, 6}},
      {4, 4, 1, 4, {0x60, 0xF0, 0xF0, 0x60}},
      {4, 5, 2, 4, {0xC0, 0x00, 0xE0, 0x01, 0xE0, 0x01, 0xC0, 0x00}},
      {4, 7, 2, 4, {0x00, 0x03, 0x80, 0x07, 0x80, 0x07, 0x00, 0x03}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " shift " << c.shift);
    const RenderStencil& s = RenderDotStencils(c.size)[c.shift];
    EXPECT_EQ(s.wide, c.wide);
    EXPECT_EQ(s.rows, c.rows);
    for (size_t i = 0; i < c.bytes.size(); ++i)
      EXPECT_EQ(s.bytes[i], c.bytes[i]) << i;
  }
  for (long size : {0L, 3L, 5L, 8L})
    EXPECT_EQ(RenderDotStencils(size), nullptr) << size;
}

TEST(PrintRasterizers, APointStampsThePenOnce) {
  RenderRec* rec = RenderRecCreate(16, 16);
  RenderSetDotSize(rec, 4);
  EXPECT_EQ(rec->dot_half, 2);
  RenderLine(rec, 2, 2, 2, 2);
  EXPECT_EQ(SetPixels(rec), 12);
  for (long y = 0; y < 4; ++y)
    for (long x = 0; x < 4; ++x) {
      bool corner = (x == 0 || x == 3) && (y == 0 || y == 3);
      EXPECT_EQ(Pixel(rec, x, y), !corner) << x << "," << y;
    }
  RenderClear(rec);
  RenderLine(rec, 1, 2, 1, 2);  // the pen would start at x = -1
  EXPECT_EQ(SetPixels(rec), 0);
  RenderRecDestroy(rec);
}

TEST(PrintRasterizers, LinesLeavingTheBitmapAreDroppedWhole) {
  struct Case {
    const char* name;
    long x1, y1, x2, y2;
    long pixels;
  } cases[] = {
      {"wholly inside", 0, 0, 9, 0, 10},           {"end one past the right", 0, 0, 10, 0, 0},
      {"end one past the bottom", 0, 0, 0, 10, 0}, {"start left of 0", -1, 3, 5, 3, 0},
      {"start above 0", 3, -1, 3, 5, 0},           {"last row and column", 9, 9, 9, 9, 1},
  };
  RenderRec* rec = RenderRecCreate(10, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderClear(rec);
    RenderLine(rec, c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(SetPixels(rec), c.pixels);
  }
  RenderRecDestroy(rec);
}

TEST(PrintRasterizers, BresenhamIncludesBothEndsFromEitherEnd) {
  struct Case {
    long x1, y1, x2, y2;
  } cases[] = {{0, 0, 7, 3}, {7, 3, 0, 0}, {1, 0, 4, 9}, {4, 9, 1, 0}, {0, 5, 5, 0}, {2, 2, 8, 8}};
  RenderRec* rec = RenderRecCreate(12, 12);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2);
    RenderClear(rec);
    RenderLine(rec, c.x1, c.y1, c.x2, c.y2);
    EXPECT_TRUE(Pixel(rec, c.x1, c.y1));
    EXPECT_TRUE(Pixel(rec, c.x2, c.y2));
    long dx = c.x2 > c.x1 ? c.x2 - c.x1 : c.x1 - c.x2;
    long dy = c.y2 > c.y1 ? c.y2 - c.y1 : c.y1 - c.y2;
    // One pixel per step of the major axis, each row (column) once.
    EXPECT_EQ(SetPixels(rec), (dx > dy ? dx : dy) + 1);
  }
  RenderRecDestroy(rec);
}

TEST(PrintRasterizers, BoxFilterTablesWeighSetBits) {
  struct Case {
    long log;
    int byte;
    std::vector<int> values;
  } cases[] = {
      {0, 0xA5, {255, 0, 255, 0, 0, 255, 0, 255}},
      {1, 0xFF, {126, 126, 126, 126}},
      {1, 0x1D, {63, 126, 63, 0}},
      {2, 0xFF, {60, 60}},
      {2, 0x0E, {45, 0}},
      {3, 0xFF, {24}},
      {3, 0x81, {6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "log " << c.log << " byte " << c.byte);
    const uint8_t* table = RenderAATable(c.log);
    ASSERT_NE(table, nullptr);
    long per = 8 >> c.log;
    for (long k = 0; k < per; ++k)
      EXPECT_EQ(table[c.byte * per + k], c.values[static_cast<size_t>(k)]) << k;
  }
  EXPECT_EQ(RenderAATable(4), nullptr);
  // Full coverage of a gray pixel: w x scale x scale.
  const int full[] = {255, 252, 240, 192};
  for (long log = 0; log < 4; ++log)
    EXPECT_EQ((RenderAATable(log)[0xFF * (8 >> log)]) * (1 << log), full[log]) << log;
}

TEST(PrintRasterizers, ScalesWithoutAPenAreRefused) {
  EXPECT_EQ(RenderAACreate(14, 14, 3), nullptr);
  EXPECT_EQ(RenderAACreate(14, 14, 4), nullptr);
  EXPECT_EQ(RenderAACreate(14, 14, -1), nullptr);
  RenderAA* aa = RenderAACreate(14, 14, 2);
  ASSERT_NE(aa, nullptr);
  EXPECT_EQ(aa->scale, 4);
  EXPECT_EQ(aa->bitmap->width, 56);
  EXPECT_EQ(aa->bitmap->height, 56);
  EXPECT_EQ(aa->bitmap->row_bytes, 7);
  EXPECT_EQ(aa->bitmap->dot_size, 4);
  EXPECT_EQ(aa->bitmap->dot_half, 2);
  // A flush with an unsupported scale does nothing.
  aa->gray[0] = 77;
  aa->log_scale = 3;
  RenderAAFlush(aa);
  EXPECT_EQ(aa->gray[0], 77);
  aa->log_scale = 2;
  RenderAADestroy(aa);
  RenderAADestroy(nullptr);
  RenderRecDestroy(nullptr);
}

TEST(PrintRasterizers, FullBlocksAndThePenGiveTheirGrays) {
  RenderAA* aa = RenderAACreate(14, 14, 2);
  // A fully inked 4 x 4 block at gray (0, 0); the pen's 12 pixels at gray (2, 0).
  for (long y = 0; y < 4; ++y)
    aa->bitmap->bits[y * aa->bitmap->row_bytes] = 0x0F;
  RenderLine(aa->bitmap, 10, 2, 10, 2);
  RenderAAFlush(aa);
  EXPECT_EQ(aa->gray[0], 240);
  EXPECT_EQ(aa->gray[1], 0);
  EXPECT_EQ(aa->gray[2], 180);
  EXPECT_EQ(aa->gray[14], 0);
  RenderAADestroy(aa);
}

TEST(PrintRasterizers, ARowNotAMultipleOfEightStaysInsideTheGrayRow) {
  // 5 gray pixels at scale 2: a 10-pixel bitmap row of 2 bytes, whose last byte covers 3 gray pixels
  // that do not exist.
  RenderAA* aa = RenderAACreate(5, 2, 1);
  std::memset(aa->bitmap->bits, 0xFF, static_cast<size_t>(aa->bitmap->size));
  RenderAAFlush(aa);
  for (long i = 0; i < 10; ++i)
    EXPECT_EQ(aa->gray[i], 252) << i;
  RenderAADestroy(aa);
}

// The expected image, worked out by hand: the pen's 4 x 4 disc swept from bitmap (8, 8) to (40, 8)
// inks rows 6-9, so gray rows 1 and 2 get half a block each; the ends get the pen's rounded edge.
constexpr const char* kHorizontalStrokePgm = R"(P2
14 14
255
0 0 0 0 0 0 0 0 0 0 0 0 0 0
0 45 120 120 120 120 120 120 120 120 45 0 0 0
0 45 120 120 120 120 120 120 120 120 45 0 0 0
0 0 0 0 0 0 0 0 0 0 0 0 0 0
0 0 0 0 0 0 0 0 0 0 0 0 0 0
0 0 0 0 0 0 0 0 0 0 0 0 0 0
0 0 0 0 0 0 0 0 0 0 0 0 0 0
0 0 0 0 0 0 0 0 0 0 0 0 0 0
0 0 0 0 0 0 0 0 0 0 0 0 0 0
0 0 0 0 0 0 0 0 0 0 0 0 0 0
0 0 0 0 0 0 0 0 0 0 0 0 0 0
0 0 0 0 0 0 0 0 0 0 0 0 0 0
0 0 0 0 0 0 0 0 0 0 0 0 0 0
0 0 0 0 0 0 0 0 0 0 0 0 0 0
)";

TEST(PrintRasterizers, AStrokeListIsDrawnIntoTheGrayMap) {
  RenderAA* aa = RenderAACreate(14, 14, 2);
  // Points in half units, drawn at scale 0.5 and offset (1, 1): (2, 2) and (10, 2) in gray pixels.
  FPoint points[] = {
      {2 * kFixedOne, 2 * kFixedOne}, {10 * kFixedOne, 2 * kFixedOne}, {18 * kFixedOne, 2 * kFixedOne}};
  TesStroke* stroke = StrokeCreate(3, points);
  TesStroke* outside = StrokeCreate(1, points);
  outside->points[0].x = -4 * kFixedOne;  // negative maps to a huge unsigned pixel: not drawn
  TesStroke* both[] = {stroke, outside};
  TesStrokeList* list = SLCreate(2, both);
  SLDrawAAAt(list, aa, kFixedOne, kFixedOne, kFixedOne / 2, kFixedOne / 2);
  RenderAAFlush(aa);
  auto expected = ReadPlainPgm(kHorizontalStrokePgm);
  for (long y = 0; y < 14; ++y)
    for (long x = 0; x < 14; ++x)
      EXPECT_EQ(aa->gray[y * 14 + x], expected[static_cast<size_t>(y)][static_cast<size_t>(x)])
          << x << "," << y;
  SLDestroy(list, 1);
  RenderAADestroy(aa);
}

TEST(PrintRasterizers, PointsMapRoundedAtTheLogScale) {
  // v = 2.49 pixels at scale 4 is 9.96, rounded to bitmap pixel 10; a one-point stroke stamps once.
  RenderAA* aa = RenderAACreate(14, 14, 2);
  FPoint point{2 * kFixedOne + kFixedOne * 49 / 100, 2 * kFixedOne};
  TesStroke* stroke = StrokeCreate(1, &point);
  StrokeDrawAAAt(stroke, aa, 0, 0, kFixedOne, kFixedOne);
  EXPECT_EQ(SetPixels(aa->bitmap), 12);
  EXPECT_TRUE(Pixel(aa->bitmap, 8, 7));  // the pen's left column at x 10 - 2
  EXPECT_FALSE(Pixel(aa->bitmap, 7, 7));
  TesStroke* empty = StrokeNew();
  RenderClear(aa->bitmap);
  StrokeDrawAAAt(empty, aa, 0, 0, kFixedOne, kFixedOne);
  EXPECT_EQ(SetPixels(aa->bitmap), 0);
  StrokeDestroy(stroke);
  StrokeDestroy(empty);
  RenderAADestroy(aa);
}

}  // namespace
}  // namespace print_rasterizers_test
