// Transforms: setting up from rectangles (plain, proportional, degenerate), the rounding of `Scale`
// and `InverseScale`, and the 32-bit and 16-bit wrap of their arithmetic.
#include "graphics/Transforms.h"

#include <gtest/gtest.h>

namespace transforms_test {
namespace {

constexpr Fixed kOne = 0x10000;

Point Pt(long h, long v) {
  return Point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
}

bool RectsMatch(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

TTransform Plain(Fixed hScale, Fixed vScale, Rect src, Rect dst) {
  TTransform t;
  t.fHScale = hScale;
  t.fVScale = vScale;
  t.fSrcRect = src;
  t.fDstRect = dst;
  t.fFlags = kTransformInEffect;
  return t;
}

TEST(Transforms, SetupOfEqualSizesIsAnIdentityThatTranslates) {
  TTransform t;
  t.fFlags = 5;
  Rect src{0, 0, 10, 20};
  Rect dst{100, 50, 110, 70};
  t.Setup(&src, &dst, 0);
  EXPECT_EQ(t.fHScale, kOne);
  EXPECT_EQ(t.fVScale, kOne);
  EXPECT_EQ(t.fFlags, kTransformInEffect | kTransformIdentity | 5);
  Point p = Pt(3, 4);
  Scale(&p, t);
  EXPECT_EQ(p.h, 53);
  EXPECT_EQ(p.v, 104);
}

TEST(Transforms, SetupWithoutSourceTakesTheTransformOutOfEffect) {
  TTransform t;
  Rect src{0, 0, 10, 10};
  Rect dst{0, 0, 20, 20};
  t.Setup(&src, &dst, 0);
  t.fFlags |= long{1} << 40 | kTransformIdentity | 3;
  t.Setup(nullptr, nullptr, 1);
  EXPECT_EQ(t.fFlags, kTransformIdentity | 3);
  EXPECT_EQ(t.fHScale, 2 * kOne);
  Point p = Pt(7, 9);
  Scale(&p, t);
  InverseScale(&p, t);
  EXPECT_EQ(p.h, 7);
  EXPECT_EQ(p.v, 9);
  Rect r{1, 2, 3, 4};
  Scale(&r, t);
  EXPECT_TRUE(RectsMatch(r, Rect{1, 2, 3, 4}));
}

TEST(Transforms, SetupTable) {
  struct Case {
    Rect src;
    Rect dst;
    unsigned char proportional;
    Fixed hScale;
    Fixed vScale;
    Rect storedDst;
    long flags;
  };
  const long scaled = kTransformInEffect;
  const Case cases[] = {
      // The horizontal 4.0 gives way to the vertical 2.0 and the destination narrows.
      {{0, 0, 10, 10}, {0, 0, 20, 40}, 1, 2 * kOne, 2 * kOne, {0, 0, 20, 20}, scaled},
      {{0, 0, 10, 10}, {0, 0, 20, 40}, 0, 4 * kOne, 2 * kOne, {0, 0, 20, 40}, scaled},
      // The vertical gives way and the destination gets shorter.
      {{0, 0, 10, 10}, {5, 5, 45, 25}, 1, 2 * kOne, 2 * kOne, {5, 5, 25, 25}, scaled},
      // Equal scales take the first branch: the right edge is recomputed from the source width.
      {{0, 0, 7, 7}, {0, 0, 20, 20}, 1, 0x2DB6E, 0x2DB6E, {0, 0, 20, 20}, scaled},
      // Proportional onto an equal size stays an identity.
      {{1, 1, 11, 11}, {0, 0, 10, 10}, 1, kOne, kOne, {0, 0, 10, 10}, scaled | kTransformIdentity},
      // A source of zero width saturates, by the sign of the destination width.
      {{0, 5, 10, 5}, {0, 0, 10, 10}, 0, 0x7FFFFFFF, kOne, {0, 0, 10, 10}, scaled},
      {{0, 5, 10, 5}, {0, 10, 10, 0}, 0, static_cast<Fixed>(0x80000000), kOne, {0, 10, 10, 0}, scaled},
      // Extents are 16-bit differences: -32768 to 32767 is 65535, read as -1.
      {{0, -32768, 1, 32767}, {0, 0, 1, 1}, 0, -kOne, kOne, {0, 0, 1, 1}, scaled},
  };
  for (const Case& c : cases) {
    TTransform t;
    t.Setup(&c.src, &c.dst, c.proportional);
    EXPECT_EQ(t.fHScale, c.hScale);
    EXPECT_EQ(t.fVScale, c.vScale);
    EXPECT_TRUE(RectsMatch(t.fSrcRect, c.src));
    EXPECT_TRUE(RectsMatch(t.fDstRect, c.storedDst))
        << t.fDstRect.top << "," << t.fDstRect.left << "," << t.fDstRect.bottom << "," << t.fDstRect.right;
    EXPECT_EQ(t.fFlags, c.flags);
  }
}

TEST(Transforms, ScaleRoundsTiesTowardPlusInfinityAndWraps) {
  struct Case {
    long h;
    long srcLeft;
    Fixed scale;
    long dstLeft;
    long expected;
  };
  const Case cases[] = {
      {1, 0, kOne / 2, 0, 1},       // 0.5 -> 1
      {-1, 0, kOne / 2, 0, 0},      // -0.5 -> 0
      {3, 0, kOne / 2, 0, 2},       // 1.5 -> 2
      {-3, 0, kOne / 2, 0, -1},     // -1.5 -> -1
      {10, 4, 2 * kOne, 7, 19},     // offsets from the origins
      {5, 0, -kOne, 0, -5},         // a negative scale mirrors
      {1, 0, kOne, 32767, -32768},  // the sum wraps at 16 bits
      // The product wraps at 32 bits: 65535 x 0x7FFFFFFF is 0x7FFF0001 modulo 2^32.
      {32767, -32768, 0x7FFFFFFF, 0, 32767},
      {-2, 0, 0x7FFFFFFF, 0, 0},  // -0xFFFFFFFE modulo 2^32 is 2
      // -65535 x -2^31 is 2^31 modulo 2^32, whose rounded top half is -32768.
      {-32768, 32767, static_cast<Fixed>(0x80000000), 0, -32768},
  };
  for (const Case& c : cases) {
    TTransform t =
        Plain(c.scale, c.scale, Rect{static_cast<int16_t>(c.srcLeft), static_cast<int16_t>(c.srcLeft), 0, 0},
              Rect{static_cast<int16_t>(c.dstLeft), static_cast<int16_t>(c.dstLeft), 0, 0});
    Point p = Pt(c.h, c.h);
    Scale(&p, t);
    EXPECT_EQ(p.h, c.expected) << c.h << " at " << c.scale;
    EXPECT_EQ(p.v, c.expected) << c.h << " at " << c.scale;
  }
}

TEST(Transforms, ScaleRectMapsEachSideWithoutNormalising) {
  TTransform t = Plain(2 * kOne, 3 * kOne, Rect{10, 20, 0, 0}, Rect{0, 0, 0, 0});
  Rect r{10, 20, 12, 25};
  Scale(&r, t);
  EXPECT_TRUE(RectsMatch(r, Rect{0, 0, 6, 10}));
  Rect empty{15, 30, 15, 30};
  Scale(&empty, t);
  EXPECT_TRUE(RectsMatch(empty, Rect{15, 20, 15, 20}));
  Rect inverted{20, 30, 10, 20};
  Scale(&inverted, t);
  EXPECT_TRUE(RectsMatch(inverted, Rect{30, 20, 0, 0}));
}

TEST(Transforms, InverseScaleRoundsTiesAwayFromZero) {
  struct Case {
    long h;
    Fixed scale;
    long expected;
  };
  const Case cases[] = {
      {3, 2 * kOne, 2},
      {-3, 2 * kOne, -2},
      {4, 2 * kOne, 2},
      {1, kOne / 2, 2},
      {0, 0x7FFFFFFF, 0},
      // A zero scale saturates the quotient, which wraps into 16 bits.
      {1, 0, -1},
  };
  for (const Case& c : cases) {
    TTransform t = Plain(c.scale, c.scale, Rect{0, 0, 0, 0}, Rect{0, 0, 0, 0});
    Point p = Pt(c.h, c.h);
    InverseScale(&p, t);
    EXPECT_EQ(p.h, c.expected) << c.h << " at " << c.scale;
  }
  // Translation both ways.
  TTransform t = Plain(kOne, kOne, Rect{5, 10, 0, 0}, Rect{50, 100, 0, 0});
  Point p = Pt(103, 54);
  InverseScale(&p, t);
  EXPECT_EQ(p.h, 13);
  EXPECT_EQ(p.v, 9);
}

}  // namespace

}  // namespace transforms_test
