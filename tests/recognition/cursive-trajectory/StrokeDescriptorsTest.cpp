// Stroke descriptors of drawn pieces whose figures are derived by hand in the comments (a straight
// stroke, an L, a zig-zag, a loop whose ends meet), the edge cases of one piece's description, the
// array's limit, the height scale and zones, the limits' scaling steps and the mapping back to the
// unfiltered trace.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "recognition/cursive-trajectory/StrokeDescriptors.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace StrokeDescriptorsTest {

using WorkBlock::Block;
using Stroke = std::vector<std::pair<int, int>>;

// A work block over strokes with a descriptor array of `records` records.
class Described {
 public:
  explicit Described(std::initializer_list<Stroke> strokes, int16_t records = 200)
      : block_(WorkBlock::Trace(strokes)) {
    block_.low()->sds_control = &control_;
    created_ = CreateSDS(block_.low(), records);
  }
  ~Described() { DestroySDS(block_.low()); }
  low_type* low() { return block_.low(); }
  _SDS_CONTROL_TYPE& control() { return control_; }
  bool created() const { return created_ == 1; }
  // Describes the stroke from point ibeg to iend with the given zones.
  int Describe(int16_t ibeg, int16_t iend, uint8_t top = 4, uint8_t bottom = 3) {
    stroke_ = SPEC_TYPE{0, top, bottom, 0, ibeg, iend, UNDEF, UNDEF, nullptr, nullptr};
    return StrElements(low(), &stroke_, nullptr);
  }
  const _SDS_TYPE& operator[](int k) const { return control_.sds[k]; }
  SPEC_TYPE stroke_{};

 private:
  Block block_;
  _SDS_CONTROL_TYPE control_{0, 0, -2, nullptr};
  int created_ = 0;
};

TEST(StrokeDescriptors, AStraightStrokeIsOnePiece) {
  // Five points 10 apart on a horizontal line: no angle, so header, one piece, end.
  Described d({{{0, 10150}, {10, 10150}, {20, 10150}, {30, 10150}, {40, 10150}}});
  ASSERT_TRUE(d.created());
  ASSERT_EQ(d.Describe(1, 5), 0);
  ASSERT_EQ(d.control().count, 3);
  EXPECT_EQ(d.stroke_.ipoint1, 0);  // the header's index
  const _SDS_TYPE& header = d[0];
  EXPECT_EQ(header.kind, kSdsHeader);
  EXPECT_EQ(header.ibeg, 1);
  EXPECT_EQ(header.iend, 5);
  EXPECT_EQ(header.xmin, 0);
  EXPECT_EQ(header.xmax, 40);
  EXPECT_EQ(header.ymin, 10150);
  EXPECT_EQ(header.ymax, 10150);
  EXPECT_EQ(header.des.slope, 0);      // its own index
  EXPECT_EQ(header.des.crook, 1);      // the longest piece is the first
  EXPECT_EQ(header.des.len, 40);       // the total length
  EXPECT_EQ(header.des.len_ratio, 4);  // the top zone
  EXPECT_EQ(header.des.len_share, 3);  // the bottom zone
  const _SDS_TYPE& piece = d[1];
  EXPECT_EQ(piece.kind, kSdsPiece);
  EXPECT_EQ(piece.ibeg, 1);
  EXPECT_EQ(piece.iend, 5);
  EXPECT_EQ(piece.des.chord, 40);
  EXPECT_EQ(piece.des.slope, 0);
  // Nothing lies above a horizontal chord: the first side keeps ibeg; every point lies on the
  // chord, on the second side, whose first point is the farthest (0).
  EXPECT_EQ(piece.des.dev1, 0);
  EXPECT_EQ(piece.des.idev1, 1);
  EXPECT_EQ(piece.des.dev2, 0);
  EXPECT_EQ(piece.des.idev2, 2);
  EXPECT_EQ(piece.des.devmax, 0);
  EXPECT_EQ(piece.des.idevmax, 2);
  EXPECT_EQ(piece.des.crook, 0);
  EXPECT_EQ(piece.des.len, 40);
  EXPECT_EQ(piece.des.len_ratio, 100);
  EXPECT_EQ(piece.des.len_share, 100);
  const _SDS_TYPE& end = d[2];
  EXPECT_EQ(end.kind, kSdsEnd);
  EXPECT_EQ(end.ibeg, 5);
  EXPECT_EQ(end.iend, 5);
}

TEST(StrokeDescriptors, AnLIsTwoPiecesAtItsSharpAngle) {
  // Points 1-5 go down 40, points 5-9 right 40. At point 5 the neighbours (4, 6) make a right angle
  // (dot product 0): an angle run of point 5 alone. At 4 and 6 the pairs are straight (100 cos^2 =
  // 100) or wide (50 and 80): no angle.
  Described d({{{0, 10100},
                {0, 10110},
                {0, 10120},
                {0, 10130},
                {0, 10140},
                {10, 10140},
                {20, 10140},
                {30, 10140},
                {40, 10140}}});
  ASSERT_EQ(d.Describe(1, 9), 0);
  ASSERT_EQ(d.control().count, 4);
  const _SDS_TYPE& down = d[1];
  EXPECT_EQ(down.ibeg, 1);
  EXPECT_EQ(down.iend, 5);
  EXPECT_EQ(down.des.slope, 32767);  // vertical
  EXPECT_EQ(down.des.chord, 40);
  EXPECT_EQ(down.des.len, 40);
  EXPECT_EQ(down.des.len_share, 50);  // 40 of the total 80
  const _SDS_TYPE& right = d[2];
  EXPECT_EQ(right.ibeg, 5);
  EXPECT_EQ(right.iend, 9);
  EXPECT_EQ(right.des.slope, 0);
  EXPECT_EQ(right.des.chord, 40);
  EXPECT_EQ(right.des.len_share, 50);
  EXPECT_EQ(d[0].des.len, 80);
  EXPECT_EQ(d[0].des.crook, 1);  // equal chords: the first piece
  EXPECT_EQ(d[3].kind, kSdsEnd);
}

TEST(StrokeDescriptors, AZigZagIsThreeStraightPieces) {
  // A triangle wave, x 5 a point, y 20 a point: vertices at points 5 and 9 (of 1-13). Around each
  // vertex the points before and after it are sharp too by their wider pairs (100 cos^2 = 5), so the
  // runs are 4-6 and 8-10 with their middles 5 and 9 as piece ends.
  Stroke wave;
  const int tri[] = {0, 1, 2, 3, 4, 3, 2, 1, 0, 1, 2, 3, 4};
  for (int k = 0; k < 13; ++k)
    wave.push_back({5 * k, 10100 + 20 * tri[k]});
  Described d({wave});
  ASSERT_EQ(d.Describe(1, 13), 0);
  ASSERT_EQ(d.control().count, 5);
  const int16_t ends[][2] = {{1, 5}, {5, 9}, {9, 13}};
  const int16_t slopes[] = {400, -400, 400};  // 80 x 100 / 20
  for (int k = 0; k < 3; ++k) {
    const _SDS_TYPE& piece = d[1 + k];
    EXPECT_EQ(piece.ibeg, ends[k][0]) << k;
    EXPECT_EQ(piece.iend, ends[k][1]) << k;
    EXPECT_EQ(piece.des.slope, slopes[k]) << k;
    EXPECT_EQ(piece.des.chord, 82) << k;       // sqrt(20^2 + 80^2) = 82.46
    EXPECT_EQ(piece.des.len, 84) << k;         // four segments of sqrt(425) = 20.6, each 21
    EXPECT_EQ(piece.des.len_ratio, 102) << k;  // 8400 / 82
    EXPECT_EQ(piece.des.len_share, 33) << k;   // 8400 / 252
    EXPECT_EQ(piece.des.devmax, 0) << k;
  }
  EXPECT_EQ(d[0].des.len, 252);
}

TEST(StrokeDescriptors, APieceWhoseEndsMeet) {
  // A round loop back to its start (a 24-gon, no angle sharper than 135 degrees): one piece whose
  // chord is 0.
  Stroke loop;
  for (int k = 0; k <= 24; ++k) {
    double a = k * 2 * M_PI / 24;
    loop.push_back({static_cast<int>(std::lround(100 + 40 * std::cos(a))),
                    static_cast<int>(std::lround(10170 + 40 * std::sin(a)))});
  }
  long perimeter = 0;
  for (int k = 1; k <= 24; ++k)
    perimeter +=
        std::lround(std::hypot(loop[k].first - loop[k - 1].first, loop[k].second - loop[k - 1].second));
  Described d({loop});
  ASSERT_EQ(d.Describe(1, 25), 0);
  ASSERT_EQ(d.control().count, 3);
  const _SDS_TYPE& piece = d[1];
  EXPECT_EQ(piece.des.chord, 0);
  EXPECT_EQ(piece.des.slope, -2);
  EXPECT_EQ(piece.des.crook, -2);
  EXPECT_EQ(piece.des.devmax, -2);
  EXPECT_EQ(piece.des.len_ratio, 32767);
  EXPECT_EQ(piece.des.len, perimeter);
  EXPECT_EQ(piece.des.len_share, 100);
  EXPECT_EQ(piece.kind, kSdsPiece);
  EXPECT_EQ(piece.xmin, 60);
  EXPECT_EQ(piece.xmax, 140);
}

TEST(StrokeDescriptors, AStrokeOfOnePointHasAShareOf100) {
  Described d({{{7, 10150}}});
  ASSERT_EQ(d.Describe(1, 1), 0);
  ASSERT_EQ(d.control().count, 3);
  EXPECT_EQ(d[1].des.len, 0);
  EXPECT_EQ(d[1].des.len_share, 100);
  EXPECT_EQ(d[0].des.len, 0);
}

// One piece described from point 0 to the last of the given points.
_SDS_TYPE Piece(const std::vector<std::pair<int, int>>& points) {
  static std::vector<int16_t> x, y;
  x.clear(), y.clear();
  for (auto [px, py] : points)
    x.push_back(static_cast<int16_t>(px)), y.push_back(static_cast<int16_t>(py));
  _SDS_TYPE sds{};
  sds.ibeg = 0;
  sds.iend = static_cast<int16_t>(points.size() - 1);
  int16_t px, py;
  iMostFarDoubleSide(x.data(), y.data(), &sds, &px, &py, 1);
  return sds;
}

TEST(StrokeDescriptors, OnePiecesEdgeCases) {
  // Vertical chord.
  EXPECT_EQ(Piece({{5, 0}, {6, 20}, {5, 40}}).des.slope, 32767);
  // |dy x 100 / dx| = 3: flat; 4 stays.
  EXPECT_EQ(Piece({{0, 0}, {50, 1}, {100, 3}}).des.slope, 0);
  EXPECT_EQ(Piece({{0, 0}, {50, 1}, {100, 4}}).des.slope, 4);
  EXPECT_EQ(Piece({{0, 0}, {50, 1}, {100, -4}}).des.slope, -4);
  // 1500 stays, 1501 is steep.
  EXPECT_EQ(Piece({{0, 0}, {1, 15}, {2, 30}}).des.slope, 1500);
  EXPECT_EQ(Piece({{0, 0}, {100, 1000}, {200, 3002}}).des.slope, 32767);
  // dy x 100 / dx = 65,600 would wrap to 64 in 16 bits: it is steep.
  EXPECT_EQ(Piece({{0, 0}, {0, 300}, {1, 656}}).des.slope, 32767);
  // A horizontal chord drawn right to left: the point above is on the first side, as drawn left to
  // right.
  for (auto points : {std::vector<std::pair<int, int>>{{0, 100}, {20, 90}, {40, 103}, {60, 100}},
                      std::vector<std::pair<int, int>>{{60, 100}, {40, 90}, {20, 103}, {0, 100}}}) {
    _SDS_TYPE s = Piece(points);
    EXPECT_EQ(s.des.dev1, 10);
    EXPECT_EQ(s.des.idev1, 1);
    EXPECT_EQ(s.des.dev2, 3);
    EXPECT_EQ(s.des.idev2, 2);
    EXPECT_EQ(s.des.devmax, 10);
    EXPECT_EQ(s.des.idevmax, 1);
    EXPECT_EQ(s.des.crook, 16);  // 1000 / 60
  }
  // Below a horizontal chord is the second side; nothing above leaves the first side at ibeg.
  _SDS_TYPE up = Piece({{0, 0}, {10, 10}, {30, 5}, {40, 0}});
  EXPECT_EQ(up.des.idev1, 0);
  EXPECT_EQ(up.des.dev2, 10);
  // A chord going down: left of it (as drawn, y downward) is the larger x.
  _SDS_TYPE down = Piece({{0, 0}, {7, 20}, {0, 40}});
  EXPECT_EQ(down.des.dev1, 7);
  EXPECT_EQ(down.des.idev1, 1);
  EXPECT_EQ(down.des.dev2, 0);
  // A chord of length 1 with a far point: crook (40,000) and len_ratio (80,000) saturate.
  EXPECT_EQ(Piece({{0, 0}, {0, 400}, {1, 0}}).des.crook, 32767);
  EXPECT_EQ(Piece({{0, 0}, {0, 400}, {1, 0}}).des.len_ratio, 32767);
  EXPECT_EQ(Piece({{0, 0}, {0, 400}, {1, 0}}).des.len, 800);
}

TEST(StrokeDescriptors, ChordCrossingAndItsKind) {
  // A loop: the chord from 0 to 8 crosses the segment (4, 5); both sides deviate.
  std::vector<std::pair<int, int>> crossing = {{0, 50},  {20, 50}, {40, 30}, {50, 10}, {40, 70},
                                               {30, 40}, {60, 45}, {70, 50}, {80, 50}};
  _SDS_TYPE s = Piece(crossing);
  EXPECT_GT(s.des.dev1, 0);
  EXPECT_GT(s.des.dev2, 0);
  EXPECT_EQ(s.kind, kSdsCrossingPiece);
  std::vector<int16_t> x, y;
  for (auto [px, py] : crossing)
    x.push_back(static_cast<int16_t>(px)), y.push_back(static_cast<int16_t>(py));
  EXPECT_EQ(HordIntersectDetect(&s, x.data(), y.data()), 1);
  // The trace meets the chord at (40, 50), a crossing for the segment test, but nothing lies above
  // it: a zero deviation makes the piece 0x81.
  std::vector<std::pair<int, int>> touching = {{0, 50},  {20, 60}, {30, 70}, {40, 50},
                                               {40, 80}, {60, 55}, {80, 50}};
  _SDS_TYPE oneSide = Piece(touching);
  EXPECT_EQ(oneSide.des.dev1, 0);
  EXPECT_EQ(oneSide.kind, kSdsPiece);
  std::vector<int16_t> tx, ty;
  for (auto [px, py] : touching)
    tx.push_back(static_cast<int16_t>(px)), ty.push_back(static_cast<int16_t>(py));
  EXPECT_EQ(HordIntersectDetect(&oneSide, tx.data(), ty.data()), 1);
  // The foot of the perpendicular from the farthest point.
  std::vector<int16_t> fx = {0, 20, 40}, fy = {0, -30, 0};
  _SDS_TYPE foot{};
  foot.iend = 2;
  int16_t px = 0, py = 0;
  iMostFarDoubleSide(fx.data(), fy.data(), &foot, &px, &py, 0);
  EXPECT_EQ(px, 20);
  EXPECT_EQ(py, 0);
}

TEST(StrokeDescriptors, CrookCalcIsSignedByTheSideThatBulges) {
  Described d({{{0, 10150}, {20, 10140}, {40, 10150}}, {{0, 10150}, {20, 10160}, {40, 10150}}});
  int16_t dev = 0;
  EXPECT_EQ(CrookCalc(d.low(), &dev, 1, 3), 25);  // above the chord: the first side; 10 x 100 / 40
  EXPECT_EQ(dev, 10);
  EXPECT_EQ(CrookCalc(d.low(), &dev, 5, 7), -25);
}

TEST(StrokeDescriptors, TheArrayNeverHoldsMoreThanSizeMinusOneRecords) {
  Described d({{{0, 10150}, {10, 10150}, {20, 10150}}});
  int results[100];
  int described = 0;
  for (int k = 0; k < 100; ++k)
    results[k] = d.Describe(1, 3);
  for (int k = 0; k < 100; ++k)
    described += results[k] == 0 ? 1 : 0;
  EXPECT_EQ(described, 66);  // 66 x 3 = 198 records; the 67th stroke's end does not fit
  EXPECT_EQ(results[66], 1);
  EXPECT_EQ(d.control().count, 199);
  _SDS_TYPE extra{};
  EXPECT_EQ(NoteSDS(&d.control(), &extra), 0);
  EXPECT_EQ(d.control().count, 199);
}

TEST(StrokeDescriptors, RandomStrokesKeepTheArraysLayout) {
  // Random strokes described one after another until the array is full: every stored stroke is its
  // header, pieces that join end to end from its first to its last point, and its end record; the
  // header holds the total length and the longest piece; the array never holds more than 199.
  std::mt19937 rng(1431);
  for (int round = 0; round < 20; ++round) {
    std::vector<Stroke> strokes;
    for (int s = 0; s < 40; ++s) {
      Stroke stroke;
      int x = 100 + 50 * s, y = 10170;
      for (int k = static_cast<int>(rng() % 40); k >= 0; --k) {
        x += static_cast<int>(rng() % 21) - 10;
        y += static_cast<int>(rng() % 21) - 10;
        stroke.push_back({x, y});
      }
      strokes.push_back(stroke);
    }
    std::vector<PS_point_type> trace{WorkBlock::PenUp()};
    std::vector<std::pair<int16_t, int16_t>> ranges;
    for (const Stroke& stroke : strokes) {
      auto first = static_cast<int16_t>(trace.size());
      for (auto [x, y] : stroke)
        trace.push_back(PS_point_type{static_cast<int16_t>(x), static_cast<int16_t>(y)});
      ranges.push_back({first, static_cast<int16_t>(trace.size() - 1)});
      trace.push_back(WorkBlock::PenUp());
    }
    WorkBlock::Block block(trace);
    low_type* low = block.low();
    _SDS_CONTROL_TYPE control{0, 0, -2, nullptr};
    low->sds_control = &control;
    ASSERT_EQ(CreateSDS(low, 200), 1);
    for (auto [first, last] : ranges) {
      int16_t before = control.count;
      SPEC_TYPE stroke{0, 5, 3, 0, first, last, UNDEF, UNDEF, nullptr, nullptr};
      int result = StrElements(low, &stroke, nullptr);
      ASSERT_LE(control.count, 199);
      if (result != 0) break;
      ASSERT_EQ(stroke.ipoint1, before);
      const _SDS_TYPE* head = &control.sds[before];
      ASSERT_EQ(head->kind, kSdsHeader);
      int pieces = control.count - before - 2;
      ASSERT_GE(pieces, 1);
      ASSERT_EQ(control.sds[control.count - 1].kind, kSdsEnd);
      int32_t total = 0;
      int16_t longest = 0;
      for (int k = 1; k <= pieces; ++k) {
        const _SDS_TYPE& piece = head[k];
        EXPECT_EQ(piece.ibeg, k == 1 ? first : head[k - 1].iend);
        if (k == pieces) {
          EXPECT_EQ(piece.iend, last);
        }
        EXPECT_LE(piece.ibeg, piece.iend);
        total += piece.des.len;
        if (piece.des.chord > head[longest].des.chord || longest == 0) longest = static_cast<int16_t>(k);
      }
      EXPECT_EQ(head->des.len, total);
      EXPECT_EQ(head->des.crook, longest);
      EXPECT_EQ(head->des.slope, before);
    }
    DestroySDS(low);
  }
}

TEST(StrokeDescriptors, AnglesStopAddingBeyond76Elements) {
  // A triangle wave of amplitude 20 and period 4: every crest and trough is a sharp point on its own,
  // the points between are not. 200 of them give 77 pieces: BEG, 76 angles and END.
  Stroke wave;
  const int tri[] = {0, 10, 20, 10};
  for (int k = 0; k < 401; ++k)
    wave.push_back({k, 10100 + tri[k % 4]});
  Described d({wave});
  ASSERT_EQ(d.Describe(1, 401), 0);
  EXPECT_EQ(d.control().count, 79);
  EXPECT_EQ(d[77].iend, 401);  // the last piece runs from the 76th angle to the end
  EXPECT_EQ(d[78].kind, kSdsEnd);
}

TEST(StrokeDescriptors, CreateAndDestroy) {
  Described d({{{0, 10150}}}, 5);
  EXPECT_EQ(d.control().size, 5);
  EXPECT_EQ(d.control().count, 0);
  DestroySDS(d.low());
  EXPECT_EQ(d.control().size, 0);
  EXPECT_EQ(d.control().count, -2);
  EXPECT_EQ(d.control().sds, nullptr);
  DestroySDS(d.low());  // harmless twice
  HWRMemoryFailAllocation(1);
  EXPECT_EQ(CreateSDS(d.low(), 200), 0);
  HWRMemoryFailAllocation(0);
  _SDS_TYPE r;
  r.des.len_share = 7;
  r.des.spare = 9;
  r.des.chord = 5;
  InitElementSDS(&r);
  EXPECT_EQ(r.des.chord, 0);
  EXPECT_EQ(r.des.len_share, 7);
  EXPECT_EQ(r.des.spare, 9);
  EXPECT_EQ(Init_SDS_Element(&r), 1);
  EXPECT_EQ(r.ibeg, UNDEF);
  EXPECT_EQ(r.des.len_share, 0);
  EXPECT_EQ(Init_SDS_Element(nullptr), 0);
}

TEST(StrokeDescriptors, AFailedTemporaryListFailsTheStroke) {
  Described d({{{0, 10150}, {10, 10150}}});
  HWRMemoryFailAllocation(1);
  EXPECT_EQ(d.Describe(1, 2), 1);
  HWRMemoryFailAllocation(0);
  EXPECT_EQ(d.control().count, 0);
}

TEST(StrokeDescriptors, HeightScaleAndZones) {
  int16_t h[11];
  BildHigh(10000, 10400, h);
  const int16_t expected[11] = {10000, 10067, 10107, 10134, 10153, 10174, 10193, 10214, 10251, 10307, 10400};
  for (int k = 0; k < 11; ++k)
    EXPECT_EQ(h[k], expected[k]) << k;
  BildHigh(10100, 10250, h);  // a short word: h0 and h10 at their least
  EXPECT_EQ(h[0], 10054);
  EXPECT_EQ(h[10], 10294);
  struct Case {
    int16_t y;
    int16_t zone;
  };
  BildHigh(10000, 10400, h);
  const Case cases[] = {{9990, 9},  {10067, 9}, {10068, 8}, {10107, 8}, {10108, 7}, {10134, 7}, {10135, 6},
                        {10153, 6}, {10154, 5}, {10174, 5}, {10193, 4}, {10194, 3}, {10214, 3}, {10215, 2},
                        {10251, 2}, {10252, 1}, {10307, 1}, {10308, 0}, {10500, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(SdsHeightZone(c.y, h), c.zone) << c.y;
    std::vector<int16_t> y = {c.y};
    int16_t bottom = -1, top = -1;
    int inside = RelHigh(y.data(), 0, 0, h, &bottom, &top);
    EXPECT_EQ(top, c.zone);
    EXPECT_EQ(bottom, c.zone);
    EXPECT_EQ(inside, c.y >= 10000 && c.y <= 10400 ? 1 : 0) << c.y;
  }
  std::vector<int16_t> y = {10300, -1, 10140, 10200};
  int16_t bottom, top;
  EXPECT_EQ(RelHigh(y.data(), 3, 0, h, &bottom, &top), 1);
  EXPECT_EQ(top, 6);
  EXPECT_EQ(bottom, 1);
}

TEST(StrokeDescriptors, FieldStScalesTheLimitsByTheLongestPiece) {
  struct Case {
    int16_t top, bottom, slope, crook, share;
    int16_t maxA, maxCR, minL;
  };
  const Case cases[] = {
      // [7][2]: 45, 3, 15. Flat (a < 10): minL x 85, maxCR x 125, then (bottom < 6) share 30: maxCR x
      // 45, maxA capped at 84.
      {7, 2, 5, 3, 30, 45, 1, 12},
      // [8][8]: 73, 24, 25. Flat, both zones above 6, crook 3: maxA x 115, maxCR x 130 (30 x 1.3).
      {8, 8, 0, 3, 30, 83, 39, 21},
      // [8][7]: 73, 20, 25. Slope 15: minL x 95, maxCR x 115 = 23; both high, crook 12: x 110.
      {8, 7, 15, 12, 80, 80, 25, 23},
      // [5][3]: 40, 16, 15. Slope 50 with both zones low: maxCR x 85 = 13, then share 55: x 80.
      {5, 3, 50, 3, 55, 40, 10, 15},
      // [9][8]: 75, 22, 32. Steep, top high: step 4, both high, crook 20: unchanged.
      {9, 8, 32767, 20, 10, 75, 22, 32},
      // [9][0]: never accepted: unchanged.
      {9, 0, 0, 0, 0, 22, -32767, 22},
      // [6][6]: 60, 20, 12. Slope 30 (< 41): step 4, bottom 6 not above 6; step 5 only below 6.
      {6, 6, 30, 3, 10, 60, 20, 12},
  };
  for (const Case& c : cases) {
    _SDS_TYPE records[2]{};
    records[1].des.slope = c.slope;
    records[1].des.crook = c.crook;
    records[1].des.len_share = c.share;
    int16_t maxA, maxCR, minL;
    EXPECT_EQ(FieldSt(records, c.bottom, c.top, 1, &maxA, &maxCR, &minL), 1);
    EXPECT_EQ(maxA, c.maxA) << c.top << "/" << c.bottom;
    EXPECT_EQ(maxCR, c.maxCR) << c.top << "/" << c.bottom;
    EXPECT_EQ(minL, c.minL) << c.top << "/" << c.bottom;
  }
}

TEST(StrokeDescriptors, RecountMapsPiecesBackToTheTrace) {
  Described d({{{0, 10100},
                {0, 10110},
                {0, 10120},
                {0, 10130},
                {0, 10140},
                {10, 10140},
                {20, 10140},
                {30, 10140},
                {40, 10140}}});
  EXPECT_EQ(Recount(d.low()), 1);  // no records yet
  ASSERT_EQ(d.Describe(1, 9), 0);
  // Every working point stands for the trace point twice its index.
  for (int16_t i = 0; i < 20; ++i)
    d.low()->buffers[2].buf[i] = static_cast<int16_t>(2 * i);
  // A gap between the first piece's end and the second's begin: the first ends in its middle and
  // the second begins there.
  d.control().sds[2].ibeg = 7;
  EXPECT_EQ(Recount(d.low()), 0);
  EXPECT_EQ(d[0].ibeg, 2);
  EXPECT_EQ(d[0].iend, 18);
  EXPECT_EQ(d[1].ibeg, 2);
  EXPECT_EQ(d[1].iend, 12);  // (7 + 5) / 2 = 6
  EXPECT_EQ(d[2].ibeg, 12);
  EXPECT_EQ(d[2].iend, 18);
  EXPECT_EQ(d[1].des.idevmax, 4);  // point 2 of the trace's own numbering
  EXPECT_EQ(d[3].ibeg, 18);
}

}  // namespace StrokeDescriptorsTest
