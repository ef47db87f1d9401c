// The print network's input patterns: the name table, the patternizers made per grid and their
// reference counts, the stroke count and aspect inputs, the image splat (a single point, the
// factor-of-3 rule, centring), the scalar patterns, the pen-up and direction walk, the quarter-turn
// rule of the direction function, and stroke lists without points.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "base/Exceptions.h"
#include "recognition/shapes-print/PrintNet.h"
#include "recognition/shapes-print/PrintNetPatterns.h"
#include "recognition/shapes-print/PrintStrokes.h"

namespace print_net_patterns_test {
namespace {

constexpr Fixed kOne = 65536;

using PointList = std::vector<std::pair<double, double>>;

TesStrokeList* MakeList(const std::vector<PointList>& strokes) {
  std::vector<TesStroke*> made;
  for (const PointList& s : strokes) {
    std::vector<FPoint> pts;
    for (auto [x, y] : s)
      pts.push_back(FPoint{static_cast<Fixed>(x * 65536), static_cast<Fixed>(y * 65536)});
    made.push_back(StrokeCreate(static_cast<int16_t>(pts.size()), pts.data()));
  }
  TesStrokeList* list = SLCreate(static_cast<int16_t>(made.size()), made.data());
  SLCalcBounds(list);
  return list;
}

NetPatternMetrics Metrics(double refH, double refW) {
  NetPatternMetrics m{};
  m.base_y = 100 * kOne;
  m.ref_h = static_cast<Fixed>(refH * 65536);
  m.ref_w = static_cast<Fixed>(refW * 65536);
  m.cap_ref_h = 40 * kOne;
  return m;
}

struct LoadedNet {
  BPNet* net;
  NetPatternizer* multi;
  NetPattern* pattern;
  LoadedNet() {
    net = BPNetCreateNumOut(134);
    BPNetLoad(net, nullptr);
    multi = NetPatternizerCreateFromBP(net);
    pattern = NetPatternCreate(multi);
  }
  ~LoadedNet() {
    NetPatternDestroy(pattern);
    NetPatternizerDestroy(multi);
    BPNetDestroy(net);
  }
  // Runs the strokes through every grid into the inputs.
  void Fill(const std::vector<PointList>& strokes, const NetPatternMetrics& m) {
    TesStrokeList* list = MakeList(strokes);
    NetPatternStrokesToPattern(net, list, pattern, &m);
    NetPatternSetInput(pattern);
    SLDestroy(list, 1);
  }
  const uint8_t* Image() const { return net->act; }
  int Stroke(long row, long col) const { return net->act[196 + row * 20 + col]; }
};

TEST(PrintNetPatterns, LookupFindsTheSevenNamesAndThrowsForOthers) {
  const char* names[] = {"AspectNorm",        "Base",     "Height", "CapHeight", "StrokeCount",
                         "ImageSplatLimited", "StrokePUD"};
  for (long i = 0; i < 7; ++i)
    EXPECT_EQ(NetPatternLookup(names[i]), i);
  EXPECT_EQ(kNetPatternTypes[5].mode, 1);
  for (const char* bad : {"aspectnorm", "", "Image"}) {
    TExceptionHandler handler;
    Exception* e = handler.Run([&] { NetPatternLookup(bad); });
    ASSERT_NE(e, nullptr) << bad;
    EXPECT_STREQ(e->name, "evt.ex.Tessaly");
    EXPECT_EQ(reinterpret_cast<intptr_t>(e->data), 1);
  }
}

TEST(PrintNetPatterns, GridsGetTheirKindsAndReferencesAreCounted) {
  BPNet* net = BPNetCreateNumOut(0);
  BPNetLoad(net, nullptr);
  const NetPatternizerType* kinds[] = {&NetPatternImageT, &NetPatternStrokePUDT, &NetPatternAspectNormT,
                                       &NetPatternCountT};
  for (unsigned long g = 0; g < 4; ++g) {
    NetPatternizer* p = NetPatternizerCreateForGrid(net, g);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type, kinds[g]);
    EXPECT_EQ(p->refs, 1);
    EXPECT_EQ(NetPatternizerDestroy(p), 0);
  }
  EXPECT_EQ(NetPatternizerCreateForGrid(net, 4), nullptr);
  auto* image = static_cast<NetPatternizerImage*>(NetPatternizerCreateForGrid(net, 0));
  EXPECT_EQ(image->width, 14);
  EXPECT_EQ(image->height, 14);
  EXPECT_EQ(image->mode, 1);
  EXPECT_EQ(image->input, net->act);
  NetPatternizerDestroy(image);

  NetPatternizer* multi = NetPatternizerCreateFromBP(net);
  auto* m = static_cast<NetPatternizerMulti*>(multi);
  ASSERT_EQ(m->count, 4);
  EXPECT_STREQ(multi->type->display_name, "Multi-Input Grid");
  NetPattern* a = NetPatternCreate(multi);
  NetPattern* b = NetPatternCreate(multi);
  EXPECT_EQ(a->state, '?');
  EXPECT_EQ(multi->refs, 3);
  for (long g = 0; g < 4; ++g)
    EXPECT_EQ(m->grids[g]->refs, 3);
  NetPatternDestroy(a);
  EXPECT_EQ(multi->refs, 2);
  EXPECT_EQ(m->grids[0]->refs, 2);
  // The creator lets go first; the pattern keeps the patternizer alive.
  EXPECT_EQ(NetPatternizerDestroy(multi), 1);
  NetPatternizerUpdateGraphics(multi);
  NetPatternDestroy(b);
  NetPatternDestroy(nullptr);
  EXPECT_EQ(NetPatternizerDestroy(nullptr), 0);
  BPNetDestroy(net);
}

TEST(PrintNetPatterns, StrokeCountLightsOneInputUpToSixStrokes) {
  LoadedNet n;
  for (int k = 1; k <= 8; ++k) {
    std::vector<PointList> strokes;
    for (int s = 0; s < k; ++s)
      strokes.push_back({{10.0 * s, 0}, {10.0 * s + 5, 20}});
    n.Fill(strokes, Metrics(20, 20));
    for (int i = 0; i < 7; ++i)
      EXPECT_EQ(n.net->act[377 + i], (i == k && k <= 6) ? 255 : 0) << k << " strokes, input " << i;
  }
}

TEST(PrintNetPatterns, AspectOfASquareIsInput170) {
  LoadedNet n;
  struct Case {
    double w;
    double h;
    int input;
  } cases[] = {{20, 20, 170}, {0, 0, 170}, {100, 1, 255}, {1, 100, 3}, {29, 19, 255}};
  for (const Case& c : cases) {
    n.Fill({{{0, 0}, {c.w, c.h}}}, Metrics(20, 20));
    EXPECT_EQ(n.net->act[376], c.input) << c.w << " x " << c.h;
  }
  auto* multi = static_cast<NetPatternMulti*>(n.pattern);
  n.Fill({{{0, 0}, {20, 20}}}, Metrics(20, 20));
  EXPECT_EQ(static_cast<NetPatternScalar*>(multi->patterns[2])->value, 43691);
}

TEST(PrintNetPatterns, SinglePointIsOnePenDotCentred) {
  LoadedNet n;
  n.Fill({{{50, 50}}}, Metrics(20, 20));
  long sum = 0;
  for (long y = 0; y < 14; ++y)
    for (long x = 0; x < 14; ++x) {
      int v = n.Image()[y * 14 + x];
      sum += v;
      if (v != 0) {
        EXPECT_GE(x, 6);
        EXPECT_LE(x, 7);
        EXPECT_GE(y, 6);
        EXPECT_LE(y, 7);
      }
      EXPECT_EQ(v, n.Image()[(13 - y) * 14 + (13 - x)]) << x << "," << y;
    }
  EXPECT_EQ(sum, 15 * 12);  // the 4 x 4 round pen sets 12 pixels
}

// The rows (or columns) of the image that hold ink.
long InkedLines(const uint8_t* image, bool rows) {
  long n = 0;
  for (long a = 0; a < 14; ++a) {
    bool any = false;
    for (long b = 0; b < 14; ++b)
      any = any || (rows ? image[a * 14 + b] : image[b * 14 + a]) != 0;
    n += any ? 1 : 0;
  }
  return n;
}

TEST(PrintNetPatterns, NeitherScaleExceedsThreeTimesTheOther) {
  LoadedNet n;
  // A box 300 wide and 30 high: the horizontal scale fits 300 into the grid, so the vertical one may
  // be at most three times it and the 30 units take about 4 of the 14 rows, not all of them.
  PointList wide = {{0, 0}, {300, 0}, {300, 30}, {0, 30}, {0, 0}};
  n.Fill({wide}, Metrics(30, 30));
  EXPECT_EQ(InkedLines(n.Image(), false), 14);
  EXPECT_LE(InkedLines(n.Image(), true), 6);
  EXPECT_GE(InkedLines(n.Image(), true), 3);
  PointList tall = {{0, 0}, {0, 300}, {30, 300}, {30, 0}, {0, 0}};
  n.Fill({tall}, Metrics(30, 30));
  EXPECT_EQ(InkedLines(n.Image(), true), 14);
  EXPECT_LE(InkedLines(n.Image(), false), 6);
  // A square as tall as the reference fills the grid centred.
  n.Fill({{{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}}}, Metrics(20, 20));
  for (long y = 0; y < 14; ++y)
    for (long x = 0; x < 14; ++x)
      EXPECT_EQ(n.Image()[y * 14 + x], n.Image()[(13 - y) * 14 + (13 - x)]) << x << "," << y;
}

TEST(PrintNetPatterns, ScalarPatternsOfHeightBaseAndCapHeight) {
  BPNet* net = BPNetCreateNumOut(0);
  BPNetLoad(net, nullptr);
  struct Case {
    const NetPatternizerType* type;
    Fixed value;
  } cases[] = {
      {&NetPatternHeightT, FixedMultiply(FixedDivide(10 * kOne, 20 * kOne), 0xCCCC)},  // (9 + 1) / 20 x 0.8
      {&NetPatternBaseT, FixedMultiply(FixedDivide(10 * kOne, 20 * kOne) + kOne / 2, 0xB333)},
      {&NetPatternCapHeightT, FixedDivide(10 * kOne, 40 * kOne)},
  };
  TesStrokeList* list = MakeList({{{0, 81}, {5, 90}}});  // 9 high, bottom 10 above the base line
  NetPatternMetrics m = Metrics(20, 20);
  for (const Case& c : cases) {
    NetPatternizer* p = NetPatternizerNewInstance(c.type);
    c.type->init_from_net(p, net, 2, 0);
    NetPattern* pattern = NetPatternCreate(p);
    EXPECT_EQ(static_cast<NetPatternScalar*>(pattern)->value, kOne);
    NetPatternStrokesToPattern(net, list, pattern, &m);
    EXPECT_EQ(static_cast<NetPatternScalar*>(pattern)->value, c.value) << c.type->display_name;
    NetPatternSetInput(pattern);
    EXPECT_EQ(net->act[376], FixedMultiply(c.value, 0xFF00) >> 8);
    NetPatternDestroy(pattern);
    NetPatternizerDestroy(p);
  }
  SLDestroy(list, 1);
  BPNetDestroy(net);
}

TEST(PrintNetPatterns, BufferLevelsMapOntoLowAndHigh) {
  BPNet* net = BPNetCreateNumOut(0);
  BPNetLoad(net, nullptr);
  int64_t params[kBPNetParamCount];
  for (long i = 0; i < kBPNetParamCount; ++i)
    params[i] = bpNet.params[i];
  params[kBPParamLowLevel] = 10;
  params[kBPParamHighLevel] = 200;
  net->params = params;
  NetPatternizer* p = NetPatternizerCreateForGrid(net, 1);
  NetPattern* pattern = NetPatternCreate(p);
  TesStrokeList* list = MakeList({{{0, 0}, {10, 10}}});
  NetPatternMetrics m = Metrics(20, 20);
  NetPatternStrokesToPattern(net, list, pattern, &m);
  NetPatternSetInput(pattern);
  const uint8_t* buffer = static_cast<NetPatternBuffer*>(pattern)->buffer;
  for (long i = 0; i < 180; ++i)
    EXPECT_EQ(net->act[196 + i], 10 + (FixedMultiply(buffer[i] * 257, 190 * 256) >> 8)) << i;
  SLDestroy(list, 1);
  NetPatternDestroy(pattern);
  NetPatternizerDestroy(p);
  BPNetDestroy(net);
}

TEST(PrintNetPatterns, DirectionsFollowTheQuarterTurnRule) {
  struct Case {
    int a;
    int b;
    int expected;
    int tolerance;
  } cases[] = {
      {0, 5, 0, 0},
      {0, -5, -32768, 0},
      {0, 0, 0, 0},
      {kOne, kOne, 8192, 0},
      {-kOne, kOne, -8192, 0},
      {kOne, -kOne, 24576, 0},
      {-kOne, -kOne, -24576, 0},
      {kOne, 0, 16384, 0},
      {-kOne, 0, 16384, 0},            // the offset takes b's sign, not a's
      {100 * kOne, kOne, 16384, 150},  // rightward, sloping slightly down the screen
      {100 * kOne, -kOne, -16384, 150},
      {-100 * kOne, kOne, 16384, 150},  // leftward sloping down: nearly the rightward one's direction
      {kOne, 100 * kOne, 104, 5},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(ApproxFixATan2Cycles(c.a, c.b), c.expected, c.tolerance) << c.a << ", " << c.b;
}

TEST(PrintNetPatterns, PenUpWalkAlongTheTrajectory) {
  LoadedNet n;
  // One stroke: all ink, every column's pen-up amount 0 or nearly.
  n.Fill({{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 20}}}, Metrics(20, 20));
  for (long c = 0; c < 20; ++c)
    EXPECT_LE(n.Stroke(0, c), 3) << c;
  // The first column measures from the first point to the first sample: rightward is a quarter turn
  // (16,384), bin 7 of rows 1..8.
  EXPECT_EQ(n.Stroke(7, 0), 255);
  EXPECT_EQ(n.Stroke(8, 0), 0);
  // Two strokes far apart: the columns on the pen-up move carry no ink.
  n.Fill({{{0, 0}, {0, 20}}, {{200, 0}, {200, 20}}}, Metrics(20, 20));
  long noInk = 0;
  for (long c = 0; c < 20; ++c)
    noInk += n.Stroke(0, c) == 255 ? 1 : 0;
  EXPECT_GE(noInk, 10);
  for (long c = 0; c < 20; ++c) {
    long rows = 0;
    for (long r = 1; r < 9; ++r)
      rows += n.Stroke(r, c) != 0 ? 1 : 0;
    EXPECT_GE(rows, 1);
    EXPECT_LE(rows, 2);
  }
}

TEST(PrintNetPatterns, SinglePointAndPointlessListsGiveFixedPatterns) {
  LoadedNet n;
  n.Fill({{{5, 5}}}, Metrics(20, 20));
  std::vector<uint8_t> single(n.net->act + 196, n.net->act + 376);
  for (long c = 0; c < 20; ++c) {
    EXPECT_EQ(n.Stroke(0, c), 0) << c;
    EXPECT_EQ(n.Stroke(5, c), 255) << c;  // direction 0
  }
  // Strokes without points, and no strokes at all: the same fixed stroke pattern, an empty image.
  for (const std::vector<PointList>& strokes : {std::vector<PointList>{{}, {}}, std::vector<PointList>{}}) {
    n.Fill(strokes, Metrics(20, 20));
    EXPECT_EQ(std::vector<uint8_t>(n.net->act + 196, n.net->act + 376), single);
    for (long i = 0; i < 196; ++i)
      EXPECT_EQ(n.net->act[i], 0) << i;
  }
  // A null pattern is ignored by every kind.
  TesStrokeList* list = MakeList({{{0, 0}, {1, 1}}});
  NetPatternMetrics m = Metrics(20, 20);
  NetPatternStrokesToPattern(n.net, list, nullptr, &m);
  for (const NetPatternTypeRow& row : kNetPatternTypes)
    row.type->strokes_to_pattern(n.net, list, nullptr, &m);
  SLDestroy(list, 1);
}

}  // namespace
}  // namespace print_net_patterns_test
