// Points and rectangles: the edge cases of each operation, as tables where the cases share a shape.
#include <gtest/gtest.h>

#include <climits>

#include "base/Exceptions.h"
#include "graphics/Rectangles.h"

namespace {

::testing::AssertionResult RectIs(const Rect& r, int top, int left, int bottom, int right) {
  // The expected values come in the order top, left, bottom, right, the same as a braced Rect but
  // not the order SetRect takes.
  if (r.top == top && r.left == left && r.bottom == bottom && r.right == right)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << r.top << "," << r.left << "," << r.bottom << "," << r.right;
}

TEST(Rectangles, LayoutAndConstruction) {
  static_assert(sizeof(Point) == 4 && sizeof(Rect) == 8);
  Point p;
  SetPt(&p, 10, -20);
  EXPECT_EQ(p.h, 10);
  EXPECT_EQ(p.v, -20);
  // 32768 is one past the 16-bit maximum and becomes -32768; 65537 is 65536 + 1 and becomes 1.
  SetPt(&p, 32768, 65537);  // 16-bit wrap
  EXPECT_EQ(p.h, -32768);
  EXPECT_EQ(p.v, 1);
  Rect r;
  SetRect(&r, 1, 2, 3, 4);  // left, top, right, bottom
  EXPECT_TRUE(RectIs(r, 2, 1, 4, 3));
  OffsetRect(&r, 10, 100);
  EXPECT_TRUE(RectIs(r, 102, 11, 104, 13));
  // A negative inset widens: left 11 - 1 = 10 and right 13 + 1 = 14. The vertical inset of 2
  // carries top (104) past bottom (102), and the inverted result is kept as it is and counts as
  // empty.
  InsetRect(&r, -1, 2);
  EXPECT_TRUE(RectIs(r, 104, 10, 102, 14));
  EXPECT_TRUE(EmptyRect(&r));
  SetEmptyRect(&r);
  EXPECT_TRUE(RectIs(r, 0, 0, 0, 0));
  // Points are braced as v, h. The corners may come in any order, and the larger coordinates
  // become bottom and right without adding one.
  Pt2Rect(Point{5, 9}, Point{1, 3}, &r);
  EXPECT_TRUE(RectIs(r, 1, 3, 5, 9));
}

TEST(Rectangles, ContainmentIsExclusiveAtBottomAndRight) {
  Rect r{0, 0, 10, 20};
  EXPECT_TRUE(PtInRect(Point{0, 0}, &r));
  EXPECT_TRUE(PtInRect(Point{9, 19}, &r));
  EXPECT_FALSE(PtInRect(Point{10, 5}, &r));
  EXPECT_FALSE(PtInRect(Point{5, 20}, &r));
  Rect a{0, 0, 0, 5};
  Rect b{3, 3, 3, 9};
  EXPECT_FALSE(EqualRect(&a, &b));  // two different empty rectangles
  EXPECT_TRUE(Encloses(&r, &r));
}

TEST(Rectangles, Intersection) {
  Rect a{0, 0, 10, 10};
  Rect touching{0, 10, 10, 20};
  // Starts out non-zero, so the check below shows that a failed intersection still clears the
  // output.
  Rect out{1, 1, 1, 1};
  EXPECT_FALSE(SectRect(&a, &touching, &out));
  EXPECT_TRUE(RectIs(out, 0, 0, 0, 0));
  Rect b{5, -5, 15, 5};
  EXPECT_TRUE(SectRect(&a, &b, &a));  // out aliases an operand
  EXPECT_TRUE(RectIs(a, 5, 0, 10, 5));
  Rect c{1, 2, 3, 4};
  EXPECT_TRUE(RSect(&out, 1, &c));
  EXPECT_TRUE(RectIs(out, 1, 2, 3, 4));
  EXPECT_FALSE(RSect(&out, 0));
  EXPECT_TRUE(RectIs(out, 0, 0, 0, 0));
  Rect empty{3, 3, 3, 3};
  Rect big{0, 0, 100, 100};
  // The first two share all of c, so only the empty third operand makes the result empty.
  EXPECT_FALSE(RSect(&out, 3, &big, &c, &empty));
  EXPECT_TRUE(Intersects(&big, &c));
}

TEST(Rectangles, BoundingBoxesAndAccumulation) {
  Rect e1{5, 5, 5, 9};
  // Inverted, with top 7 below bottom 2, so it counts as empty too.
  Rect e2{7, 1, 2, 3};
  Rect out;
  UnionRect(&e1, &e2, &out);
  EXPECT_TRUE(RectIs(out, 7, 1, 2, 3));  // the second one unchanged
  Rect a{0, 0, 2, 2};
  Rect b{5, 5, 6, 8};
  JoinRect(&a, &b, &out);
  EXPECT_TRUE(RectIs(out, 0, 0, 6, 8));

  // The marker in top means nothing has been accumulated yet, which is a different state from
  // holding an empty rectangle.
  Rect acc{kUnsetRectTop, 0, 0, 0};
  Union(&acc, &e1);  // unset takes even an empty rectangle
  EXPECT_TRUE(RectIs(acc, 5, 5, 5, 9));
  // Replaced, not merged: a merge would have kept the old right edge of 9 instead of 8.
  Union(&acc, &b);  // an empty accumulator takes r
  EXPECT_TRUE(RectIs(acc, 5, 5, 6, 8));
  Union(&acc, &e2);  // an empty r changes nothing
  EXPECT_TRUE(RectIs(acc, 5, 5, 6, 8));
  Union(&acc, &a);
  EXPECT_TRUE(RectIs(acc, 0, 0, 6, 8));

  Rect points{kUnsetRectTop, 0, 0, 0};
  // The box runs through the extreme points themselves, so bottom and right equal the largest v
  // and h with no extra pixel.
  UnionPt(&points, Point{5, 10});
  UnionPt(&points, Point{15, 20});
  EXPECT_TRUE(RectIs(points, 5, 10, 15, 20));
}

TEST(Rectangles, LinesCountOnePixelThick) {
  Rect line{10, 0, 10, 20};
  Rect box{5, 5, 15, 15};
  Rect out;
  EXPECT_TRUE(Overlaps(&line, &box));
  EXPECT_FALSE(SectRect(&line, &box, &out));
  Rect cover{0, 0, 10, 10};
  struct Case {
    Rect r;
    long percent;
  };
  // Percentages are of the first rectangle's own area, rounded down: 100 of 300 pixels gives 33.
  // The rectangle without size counts as a single pixel inside the cover.
  const Case cases[] = {{{0, 5, 10, 15}, 50},
                        {{2, 2, 4, 4}, 100},
                        {{20, 20, 30, 30}, 0},
                        {{5, 5, 5, 5}, 100},
                        {{0, 0, 10, 30}, 33}};
  for (const Case& c : cases)
    EXPECT_EQ(CoveredBy(&c.r, &cover), c.percent);
}

TEST(Rectangles, FlipAndPin) {
  Rect r{10, 20, 0, 5};
  Flip(&r);
  EXPECT_TRUE(RectIs(r, 0, 5, 10, 20));
  Point p{-3, 500};
  Rect bounds{0, 0, 200, 100};
  // Pinning includes the right edge: h becomes 100, which PtInRect would already put outside.
  PinTo(&p, &bounds);
  EXPECT_EQ(p.h, 100);
  EXPECT_EQ(p.v, 0);
}

TEST(Rectangles, ProportionalMapping) {
  struct Case {
    long value, srcOrigin, srcExtent, dstOrigin, dstExtent, result;
  };
  // Halves round away from zero: 3 * 2 / 4 = 1.5 gives 2, and -1.5 gives -2. A source extent of
  // zero yields the destination origin, 5 here.
  const Case cases[] = {
      {3, 0, 4, 0, 2, 2},  {-3, 0, 4, 0, 2, -2},     {1, 0, 4, 0, 2, 1},  {5, 2, 3, 10, 3, 13},
      {7, 0, 0, 5, 10, 5}, {10, 0, 10, 0, 100, 100}, {-1, 0, 3, 0, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MapCoord(c.value, c.srcOrigin, c.srcExtent, c.dstOrigin, c.dstExtent), c.result) << c.value;
  }
  Rect src{0, 0, 100, 100};
  Rect dst{10, 20, 60, 70};
  Point p{50, 100};
  MapPt(&p, &src, &dst);
  EXPECT_EQ(p.v, 35);
  EXPECT_EQ(p.h, 70);
  Rect r{0, 0, 100, 50};
  MapRect(&r, &src, &dst);
  EXPECT_TRUE(RectIs(r, 10, 20, 60, 45));
  Point pen{1, 1};
  Rect wide{0, 0, 100, 100};
  Rect narrow{0, 0, 10, 10};
  // 1 * 10 / 100 would round to 0, but a size of 1 stays at least 1.
  ScalePt(&pen, &wide, &narrow);
  EXPECT_EQ(pen.v, 1);
  EXPECT_EQ(pen.h, 1);
  Point size{30, 4};
  ScalePt(&size, &narrow, &wide);
  EXPECT_EQ(size.v, 300);
  EXPECT_EQ(size.h, 40);
}

TEST(Rectangles, Distances) {
  // An estimate in whole numbers, the same with the axes exchanged; the true distance is about
  // 10.4.
  EXPECT_EQ(CheapDistance(Point{0, 0}, Point{3, 10}), 11);
  EXPECT_EQ(CheapDistance(Point{0, 0}, Point{10, 3}), 11);
  EXPECT_EQ(DistanceFromLine(Point{5, 0}, Point{0, 0}, Point{0, 10}), 5);
  bool threw = false;
  TExceptionHandler handler;
  // Both line ends coincide, so the line has no length to divide by. Run hands back the exception,
  // or null if none was thrown.
  if (Exception* e = handler.Run([] { DistanceFromLine(Point{1, 1}, Point{2, 2}, Point{2, 2}); })) {
    threw = Subexception(e->name, exDivideByZero) != 0 && e->data == nullptr;
  }
  EXPECT_TRUE(threw);
  // The cross product wraps at 32 bits without undefined behaviour.
  long far = DistanceFromLine(Point{32767, -32768}, Point{-32768, 32767}, Point{32767, 32767});
  // Only the sign is checked, as a wrapped product no longer measures the real distance.
  EXPECT_GE(far, 0);
}

TEST(Rectangles, Alignment) {
  Point a{0, 0};
  Point b{0, 10};
  // The result is 3 on the segment, ends included, 1 on the line before a, 2 beyond b, and 0 off
  // the line.
  EXPECT_EQ(Aligned(Point{0, 0}, a, b), 3);
  EXPECT_EQ(Aligned(Point{0, 5}, a, b), 3);
  EXPECT_EQ(Aligned(Point{0, -4}, a, b), 1);
  EXPECT_EQ(Aligned(Point{0, 14}, a, b), 2);
  EXPECT_EQ(Aligned(Point{10, 0}, Point{0, 0}, Point{0, 1}), 0);
}

}  // namespace
