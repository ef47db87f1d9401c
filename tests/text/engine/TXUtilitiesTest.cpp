// The engine's utilities: the five-entry pools, clamping, 64-bit rectangles, clipping a port further
// (rectangular and complex clips), the visible part of a rectangle, invalidation, scrolling with the
// stretched rectangle kept within 16-bit coordinates, and the hit rules of indivisible runs.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "graphics/Regions.h"
#include "tests/graphics/PortTestSupport.h"
#include "tests/graphics/TestPixelMap.h"
#include "text/engine/TXUtilities.h"

namespace tx_utilities_test {

// A pool of counted integers.
class TCountingPool : public TXTempReferences {
 public:
  // FreeAll has to run here, while this class's FreeReference is still in force; once a base
  // destructor is running, virtual calls no longer reach this override.
  ~TCountingPool() override { FreeAll(); }
  void* CreateNewReference() override {
    ++fMade;
    return new int(0);
  }
  // The cast gives delete the type that CreateNewReference allocated; deleting through a void
  // pointer is undefined.
  void FreeReference(void* object) override {
    ++fFreed;
    delete static_cast<int*>(object);
  }
  int fMade = 0;
  int fFreed = 0;
};

// Six objects are taken without giving one back, so the five entries fill and the object at index
// 5 stays outside them. Done destroys that one at once, while a pooled one is kept for a later
// Get.
TEST(TXTempReferences, FiveObjectsArePooledAndASixthIsDestroyedWhenDone) {
  TCountingPool pool;
  std::vector<void*> taken;
  for (int i = 0; i < 6; ++i)
    taken.push_back(pool.Get());
  EXPECT_EQ(pool.fMade, 6);
  EXPECT_TRUE(pool.IsPooled(taken[4]));
  EXPECT_FALSE(pool.IsPooled(taken[5]));
  pool.Done(taken[5]);
  EXPECT_EQ(pool.fFreed, 1);
  pool.Done(taken[2]);
  EXPECT_EQ(pool.fFreed, 1);
  // Entries 0, 1, 3 and 4 are still out, so index 2 is the one idle entry and the answer does not
  // depend on the order in which Get searches.
  EXPECT_EQ(pool.Get(), taken[2]);  // reused, not made again
  EXPECT_EQ(pool.fMade, 6);
}

TEST(TXTempLines, TheLinePoolHandsOutArraysOfThirtyTwoByteElements) {
  TXTempLines pool;
  auto* lines = static_cast<TXArray*>(pool.Get());
  EXPECT_EQ(lines->ElementSize(), 32);
  EXPECT_EQ(lines->GrowthStep(), 2);
  pool.Done(lines);
}

// The last case has its minimum above its maximum: 5 with the bounds 10 and 0 gives 10, so the
// minimum wins. Raising to the minimum first and then lowering to the maximum would give 0.
TEST(TXClipValue, ClampsIntoTheRange) {
  struct Case {
    long v, min, max, expected;
  };
  for (Case c : {Case{5, 10, 20, 10}, Case{25, 10, 20, 20}, Case{15, 10, 20, 15}, Case{10, 10, 20, 10},
                 Case{5, 10, 0, 10}})
    EXPECT_EQ(TXClipValue(c.v, c.min, c.max), c.expected) << c.v;
}

TEST(TXLongRect, OffsetSectAndPointsOnTheEdges) {
  TXLongRect r{10, 20, 30, 40};
  // The fields run top, left, bottom, right, and Offset takes the horizontal distance first: 5
  // moves left and right from 20 and 40 to 25 and 45, and -10 moves top and bottom from 10 and 30
  // to 0 and 20.
  r.Offset(5, -10);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.left, 25);
  EXPECT_EQ(r.bottom, 20);
  EXPECT_EQ(r.right, 45);
  TXLongRect out;
  EXPECT_TRUE(r.Sect(TXLongRect{5, 0, 100, 30}, &out));
  EXPECT_EQ(out.top, 5);
  EXPECT_EQ(out.left, 25);
  EXPECT_EQ(out.bottom, 20);
  EXPECT_EQ(out.right, 30);
  // This rectangle starts at row 20, where r ends. A shared edge has no area, so Sect answers
  // false, although IsPointInside below counts a point on the bottom and right edges as inside.
  EXPECT_FALSE(r.Sect(TXLongRect{20, 0, 100, 100}, &out));
  EXPECT_TRUE(r.IsPointInside(TXLongPoint{20, 45}));
  EXPECT_FALSE(r.IsPointInside(TXLongPoint{21, 45}));
  long values[] = {1, 2, 3};
  TXAddToLongArray(10, values, 2);
  EXPECT_EQ(values[1], 12);
  EXPECT_EQ(values[2], 3);
  struct Pair {
    long tag;
    long other;
  } pairs[] = {{1, 7}, {2, 7}};
  // The size of a Pair is the stride, so -1 reaches the first long of both elements and leaves
  // other at 7.
  TXAddToArrayElements(-1, reinterpret_cast<char*>(pairs), 2, sizeof(Pair));
  EXPECT_EQ(pairs[0].tag, 0);
  EXPECT_EQ(pairs[1].tag, 1);
  EXPECT_EQ(pairs[1].other, 7);
}

// Gives a test a port of 40 columns by 30 rows whose visible and clip regions both cover it, two
// regions to receive results, and a scratch pool of its own in the engine's global.
class TXClippingTest : public PortObjectTest {
 protected:
  void SetUp() override {
    PortObjectTest::SetUp();
    fMap = std::make_unique<TestPixelMap>(40, 30, 8);
    SetPortBits(fMap->Map());
    fPort.portRect = Rect{0, 0, 30, 40};
    RectRgn(fPort.visRgn, &fPort.portRect);
    RectRgn(fPort.clipRgn, &fPort.portRect);
    fSaved = NewRgn();
    fUpdate = NewRgn();
    fRegions = std::make_unique<TXTempRegions>();
    // The engine's own, when an earlier test started it, comes back afterwards.
    fEngineRegions = gTXTempRegions;
    gTXTempRegions = fRegions.get();
  }
  void TearDown() override {
    // The global goes back before the pool is destroyed, so that it never points at a dead object.
    gTXTempRegions = fEngineRegions;
    fRegions.reset();
    DisposeRgn(fSaved);
    DisposeRgn(fUpdate);
    PortObjectTest::TearDown();
  }
  // An L-shaped clip: {0,0,10,10} and {10,0,20,30}.
  void ComplexClip() {
    RgnHandle more = NewRgn();
    Rect a{0, 0, 10, 10};
    Rect b{10, 0, 20, 30};
    RectRgn(fPort.clipRgn, &a);
    RectRgn(more, &b);
    UnionRgn(fPort.clipRgn, more, fPort.clipRgn);
    DisposeRgn(more);
  }

  std::unique_ptr<TestPixelMap> fMap;
  RgnHandle fSaved = nullptr;
  RgnHandle fUpdate = nullptr;
  std::unique_ptr<TXTempRegions> fRegions;
  TXTempRegions* fEngineRegions = nullptr;
};

TEST_F(TXClippingTest, ARectangularClipIsNarrowedByRectangles) {
  Rect clip{0, 0, 20, 20};
  ClipRect(&clip);
  Rect r{10, 10, 40, 40};
  // The clip is the square from 0 to 20, so r, from 10 to 40, becomes 10 to 20. Both r and the
  // port's clip take that result, and fSaved receives the old clip for SetClip to put back.
  EXPECT_EQ(TXClipFurther(&r, fSaved), 1);
  EXPECT_TRUE(EqualRect(&r, &(*fPort.clipRgn)->rgnBBox));
  EXPECT_EQ(r.bottom, 20);
  EXPECT_EQ(r.right, 20);
  EXPECT_TRUE(EqualRect(&(*fSaved)->rgnBBox, &clip));
  SetClip(fSaved);
  Rect outside{25, 25, 29, 29};
  EXPECT_EQ(TXClipFurther(&outside, fSaved), 0);
  EXPECT_TRUE(EqualRect(&(*fPort.clipRgn)->rgnBBox, &clip));
}

TEST_F(TXClippingTest, AComplexClipIsIntersectedAndPutBackWhenNothingRemains) {
  ComplexClip();
  RgnHandle before = NewRgn();
  CopyRgn(fPort.clipRgn, before);
  Rect r{5, 5, 15, 25};
  // Inside the L, r covers columns 5 to 10 in rows 5 to 10 and columns 5 to 25 in rows 10 to 15.
  // The bounds therefore equal r as it was, though the new clip is no rectangle.
  EXPECT_EQ(TXClipFurther(&r, fSaved), 1);
  EXPECT_TRUE(EqualRgn(fSaved, before));
  Rect expected{5, 5, 15, 25};
  EXPECT_TRUE(EqualRect(&r, &expected));  // the new clip's bounds
  EXPECT_FALSE(IsRectRgn(*fPort.clipRgn));
  SetClip(fSaved);
  Rect miss{0, 12, 9, 20};  // in the notch of the L
  // This rectangle lies within the L's bounding box, so comparing boxes is not enough; the regions
  // themselves have to be intersected to find that nothing remains.
  EXPECT_EQ(TXClipFurther(&miss, fSaved), 0);
  EXPECT_TRUE(EqualRgn(fPort.clipRgn, before));
  DisposeRgn(before);
}

TEST_F(TXClippingTest, TheVisiblePartOfARectangle) {
  ComplexClip();
  Rect r{0, 5, 30, 35};
  // Rows 0 to 10 contribute columns 5 to 10, rows 10 to 20 contribute columns 5 to 30, and the
  // answer is the box around both pieces.
  EXPECT_EQ(TXCalcClipRect(&r), 1);
  Rect expected{0, 5, 20, 30};
  EXPECT_TRUE(EqualRect(&r, &expected));
  Rect miss{0, 12, 9, 20};
  EXPECT_EQ(TXCalcClipRect(&miss), 0);
  Rect clip{0, 0, 10, 10};
  ClipRect(&clip);
  Rect s{5, 5, 20, 20};
  EXPECT_EQ(TXCalcClipRect(&s), 1);
  Rect sExpected{5, 5, 10, 10};
  EXPECT_TRUE(EqualRect(&s, &sExpected));
  Rect inval{2, 2, 4, 4};
  EXPECT_EQ(TXInvalSectRect(&inval, nullptr), 1);  // no root view here: only the answer
  Rect far{25, 25, 28, 28};
  EXPECT_EQ(TXInvalSectRect(&far, nullptr), 0);
  // The rectangle is outside the 10 by 10 clip but inside the visible region: a region passed in
  // decides in place of the clip.
  EXPECT_EQ(TXInvalSectRect(&far, fPort.visRgn), 1);
}

TEST_F(TXClippingTest, ScrollingStretchesTheRectangleTowardsTheMoveWithinSixteenBits) {
  // A pixel holds three times its row plus 1, at most 88, so a value read later tells which row it
  // came from.
  for (long v = 0; v < 30; ++v)
    for (long h = 0; h < 40; ++h)
      fMap->Set(h, v, static_cast<uint32_t>(v * 3 + 1));
  Rect r{0, 0, 10, 40};
  EXPECT_EQ(TXScrollRect(r, 0, 5, fUpdate, 1), 1);
  EXPECT_EQ(fMap->Get(3, 12), 7u * 3 + 1);  // row 7 moved to row 12: the rectangle reached row 15
  EXPECT_EQ(fMap->Get(3, 16), 16u * 3 + 1);
  Rect uncovered{0, 0, 5, 40};
  EXPECT_TRUE(EqualRect(&(*fUpdate)->rgnBBox, &uncovered));

  // The first scroll has moved rows, so the pattern is written afresh before the run without
  // stretching.
  for (long v = 0; v < 30; ++v)
    for (long h = 0; h < 40; ++h)
      fMap->Set(h, v, static_cast<uint32_t>(v * 3 + 1));
  EXPECT_EQ(TXScrollRect(r, 0, 5, fUpdate, 0), 1);
  EXPECT_EQ(fMap->Get(3, 12), 12u * 3 + 1);  // outside the rectangle: untouched

  // A rectangle near the coordinate limit stretched beyond it stays a rectangle.
  Rect tall{20, 0, 32700, 40};
  // The bottom would become 32,700 + 100 = 32,800, beyond the 32,767 that a 16-bit coordinate
  // holds; wrapped round, it would turn negative and leave an empty rectangle.
  EXPECT_EQ(TXScrollRect(tall, 0, 100, fUpdate, 1), 1);
  Rect left{-32700, 0, 30, 40};
  EXPECT_EQ(TXScrollRect(left, -200, 0, fUpdate, 1), 1);
}

TEST(TXIndivisibleRuns, APictureKeepsAQuarterOfItsWidthAtEachEndForTheCaret) {
  const unsigned short picture[] = {1};
  TXLineRunDisplayInfo info{picture, 1, 20 << 16, 0};
  EXPECT_EQ(TXIndivisibleCharToPixel(info, 0), 0);
  EXPECT_EQ(TXIndivisibleCharToPixel(info, 1), 20 << 16);
  // Widths are 16.16 fixed point, and a quarter of 20 pixels is 5. Pixels 0 to 5 give the near
  // end, 6 to 14 the whole picture, and 15 onwards the far end, including 21 to 25, which lie past
  // the picture.
  for (int pixel = 0; pixel <= 25; ++pixel) {
    TXOffsetRange range;
    TXIndivisiblePixelToChar(info, pixel << 16, &range);
    if (pixel <= 5)
      EXPECT_EQ(range, TXOffsetRange(0, 0, 0, 0)) << pixel;
    else if (pixel >= 15)
      EXPECT_EQ(range, TXOffsetRange(1, 1, 1, 1)) << pixel;
    else
      EXPECT_EQ(range, TXOffsetRange(0, 1, 0, 1)) << pixel;
  }
  const unsigned short letter[] = {'a', 'b'};
  TXLineRunDisplayInfo text{letter, 2, 15 << 16, 5 << 16};
  TXOffsetRange range;
  // Pixel 1 of this two-letter run already selects the whole run, offsets 0 to 2, where the
  // picture above still gave a caret position.
  TXIndivisiblePixelToChar(text, 1 << 16, &range);
  EXPECT_EQ(range, TXOffsetRange(0, 2, 0, 1));
  TXIndivisiblePixelToChar(text, 0, &range);
  EXPECT_EQ(range, TXOffsetRange(0, 0, 0, 0));
  TXIndivisiblePixelToChar(text, 20 << 16, &range);
  EXPECT_EQ(range, TXOffsetRange(2, 2, 1, 1));
  TXLineRunDisplayInfo empty{nullptr, 0, 4 << 16, 0};
  // With no characters there is no far end, so a pixel beyond the width of 4 still answers offset
  // 0.
  TXIndivisiblePixelToChar(empty, 10 << 16, &range);
  EXPECT_EQ(range, TXOffsetRange(0, 0, 0, 0));
}

}  // namespace tx_utilities_test
