// Regions: the record and its canonical form, the shortcuts for rectangles, the inversion-point form,
// trimming, the cache and the wrappers, and what happens when a result cannot be made (too large for
// the record, a scan line too long for the engine's buffers, no memory between the passes of an inset).
#include <cstring>
#include <vector>

#include "base/DaveHeap.h"
#include "graphics/GrafPorts.h"
#include "tests/graphics/RegionTestSupport.h"
#include "tests/support/HeapChecker.h"

namespace regions_test {
namespace {

std::vector<char> Bytes(RgnHandle rgn) {
  return std::vector<char>(reinterpret_cast<char*>(*rgn), reinterpret_cast<char*>(*rgn) + (*rgn)->rgnSize);
}

// An L: the rectangle 0,0 to 20,10 (h, v) with the column 0..5 going on down to v 30.
void MakeL(RgnHandle rgn) {
  TOwnedRegion arm(Rect{0, 0, 10, 20});
  TOwnedRegion leg(Rect{0, 0, 30, 5});
  UnionRgn(arm, leg, rgn);
}

// Stripes one pixel wide from v 0 to height, at first, first + step, ... (a line of 2 x stripes x's).
void MakeStripes(RgnHandle rgn, long first, long step, long stripes, int16_t height = 10) {
  std::vector<Point> points;
  for (int16_t v : {int16_t{0}, height}) {
    for (long k = 0; k < stripes; ++k) {
      points.push_back(Point{v, static_cast<int16_t>(first + k * step)});
      points.push_back(Point{v, static_cast<int16_t>(first + k * step + 1)});
    }
  }
  ASSERT_EQ(PackRgn(points.data(), static_cast<long>(points.size()), rgn), 0);
}

class RegionsTest : public ::testing::Test {
 protected:
  void SetUp() override { InitGraf(); }
};

TEST_F(RegionsTest, NewRegionsAreEmptyRectangles) {
  TOwnedRegion rgn;
  EXPECT_EQ((*rgn)->rgnSize, 12);
  EXPECT_EQ((*rgn)->reserved, 0);
  Rect zero{0, 0, 0, 0};
  EXPECT_TRUE(EqualRect(&(*rgn)->rgnBBox, &zero));
  EXPECT_TRUE(EmptyRgn(rgn));
  (*rgn)->rgnBBox = Rect{5, 1, 5, 9};  // top = bottom
  EXPECT_TRUE(EmptyRgn(rgn));
  SetRectRgn(rgn, 10, 0, 5, 8);  // right < left
  EXPECT_TRUE(EqualRect(&(*rgn)->rgnBBox, &zero));
  EXPECT_TRUE(EmptyRgn(nullptr));
}

TEST_F(RegionsTest, UnionsPackIntoTheCanonicalForm) {
  struct Case {
    Rect a;
    Rect b;
    bool rectangular;
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 5, 15, 15}, false},  // overlapping, not a rectangle
      {{0, 0, 10, 10}, {0, 0, 10, 10}, true},   // itself
      {{0, 0, 10, 10}, {0, 10, 10, 20}, true},  // side by side
      {{0, 0, 10, 10}, {10, 0, 20, 10}, true},  // one above the other
      {{0, 0, 10, 10}, {2, 2, 5, 5}, true},     // nested
  };
  for (const Case& c : cases) {
    TOwnedRegion a(c.a);
    TOwnedRegion b(c.b);
    TOwnedRegion out;
    UnionRgn(a, b, out);
    EXPECT_REGION_SOUND(out);
    EXPECT_EQ(IsRectRgn(*out), c.rectangular);
  }
}

TEST_F(RegionsTest, TheLShape) {
  TOwnedRegion l;
  MakeL(l);
  EXPECT_REGION_SOUND(l);
  // rows: 0: 0 20; 10: 5 20; 30: 0 5
  const int16_t expected[] = {0, 0, 20, 0x7FFF, 10, 5, 20, 0x7FFF, 30, 0, 5, 0x7FFF, 0x7FFF};
  ASSERT_EQ((*l)->rgnSize, 12 + sizeof expected);
  EXPECT_EQ(std::memcmp(RgnScanData(*l), expected, sizeof expected), 0);
  Rect box{0, 0, 30, 20};
  EXPECT_TRUE(EqualRect(&(*l)->rgnBBox, &box));
  // On the box's top line, inside the shape and in the notch.
  for (int16_t h : {0, 4, 5, 19, 20}) {
    Rect pixel{0, h, 1, static_cast<int16_t>(h + 1)};
    EXPECT_EQ(PtInRgn(Point{0, h}, l), h < 20) << h;
    EXPECT_EQ(RectInRgn(&pixel, l), h < 20) << h;
  }
  EXPECT_TRUE(PtInRgn(Point{29, 4}, l));
  EXPECT_FALSE(PtInRgn(Point{29, 5}, l));
  EXPECT_FALSE(PtInRgn(Point{30, 0}, l));
  Rect notch{15, 8, 25, 18};
  EXPECT_FALSE(RectInRgn(&notch, l));
  notch.left = 4;
  EXPECT_TRUE(RectInRgn(&notch, l));
}

TEST_F(RegionsTest, AnOperandWithItself) {
  TOwnedRegion l;
  MakeL(l);
  TOwnedRegion copy;
  CopyRgn(l, copy);
  TOwnedRegion out(Rect{1, 1, 2, 2});
  for (RgnHandle second : {static_cast<RgnHandle>(l), static_cast<RgnHandle>(copy)}) {
    DiffRgn(l, second, out);
    EXPECT_TRUE(EmptyRgn(out));
    XorRgn(l, second, out);
    EXPECT_TRUE(EmptyRgn(out));
    SectRgn(l, second, out);
    EXPECT_TRUE(EqualRgn(out, l));
    UnionRgn(l, second, out);
    EXPECT_TRUE(EqualRgn(out, l));
  }
}

TEST_F(RegionsTest, NullHandlesReadAsEmptyAndAreNeverWritten) {
  TOwnedRegion a(Rect{0, 0, 4, 4});
  TOwnedRegion out;
  UnionRgn(a, nullptr, out);
  EXPECT_TRUE(EqualRgn(out, a));
  SectRgn(nullptr, a, out);
  EXPECT_TRUE(EmptyRgn(out));
  UnionRgn(a, a, nullptr);
  OffsetRgn(nullptr, 1, 1);
  InsetRgn(nullptr, 1, 1);
  EXPECT_FALSE(CopyRgn(a, nullptr));
  EXPECT_FALSE(PtInRgn(Point{0, 0}, nullptr));
  Rect r{0, 0, 4, 4};
  EXPECT_FALSE(RectInRgn(&r, nullptr));
  EXPECT_EQ(TrimRect(nullptr, &r), -4);
}

TEST_F(RegionsTest, OffsetMovesRowsAndXsButNotTerminators) {
  TOwnedRegion l;
  MakeL(l);
  std::vector<char> before = Bytes(l);
  OffsetRgn(l, 0, 0);
  EXPECT_EQ(Bytes(l), before);
  OffsetRgn(l, 3, -2);
  EXPECT_REGION_SOUND(l);
  EXPECT_TRUE(PtInRgn(Point{-2, 3}, l));
  EXPECT_FALSE(PtInRgn(Point{-3, 3}, l));
  OffsetRgn(l, -3, 2);
  EXPECT_EQ(Bytes(l), before);
}

TEST_F(RegionsTest, InsetOfTheLShape) {
  TOwnedRegion l;
  MakeL(l);
  InsetRgn(l, 1, 1);
  EXPECT_REGION_SOUND(l);
  // The arm 1..19 x 1..9 and the leg 1..4 x 1..29.
  TOwnedRegion arm(Rect{1, 1, 9, 19});
  TOwnedRegion leg(Rect{1, 1, 29, 4});
  TOwnedRegion expected;
  UnionRgn(arm, leg, expected);
  EXPECT_TRUE(EqualRgn(l, expected));
  InsetRgn(l, -1, -1);
  TOwnedRegion original;
  MakeL(original);
  EXPECT_TRUE(EqualRgn(l, original));
  TOwnedRegion rect(Rect{0, 0, 4, 4});
  InsetRgn(rect, 2, 0);
  Rect zero{0, 0, 0, 0};
  EXPECT_TRUE(EqualRect(&(*rect)->rgnBBox, &zero));
  InsetRgn(rect, -2, -2);  // the empty region stays empty
  EXPECT_TRUE(EqualRect(&(*rect)->rgnBBox, &zero));
}

TEST_F(RegionsTest, TrimRect) {
  TOwnedRegion rect(Rect{0, 0, 10, 10});
  Rect r{5, 5, 20, 20};
  EXPECT_EQ(TrimRect(rect, &r), 0);
  Rect expected{5, 5, 10, 10};
  EXPECT_TRUE(EqualRect(&r, &expected));

  TOwnedRegion l;
  MakeL(l);
  Rect across{5, 0, 15, 20};  // meets the arm and the leg: not one rectangle
  Rect kept = across;
  EXPECT_GT(TrimRect(l, &across), 0);
  EXPECT_TRUE(EqualRect(&across, &kept));
  Rect away{100, 100, 110, 110};
  EXPECT_EQ(TrimRect(l, &away), -4);
  Rect inLeg{12, 1, 20, 3};
  EXPECT_EQ(TrimRect(l, &inLeg), 0);
}

TEST_F(RegionsTest, PointListOperations) {
  Point points[] = {{5, 1}, {0, 3}, {5, 1}, {0, 1}, {2, 2}, {0, 3}, {-1, 7}};
  long count = 7;
  SortPoints(points, count);
  for (long k = 1; k < count; ++k) {
    EXPECT_TRUE(points[k - 1].v < points[k].v ||
                (points[k - 1].v == points[k].v && points[k - 1].h <= points[k].h));
  }
  CullPoints(points, &count);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(points[0].v, -1);
  EXPECT_EQ(points[1].v, 0);
  EXPECT_EQ(points[1].h, 1);
  EXPECT_EQ(points[2].v, 2);

  Handle buffer = NewHandle(0);
  long used = 0;
  long allocated = 0;
  Rect r{1, 2, 3, 4};
  EXPECT_EQ(PutRect(&r, buffer, &used, &allocated), 0);
  EXPECT_EQ(used, 16);
  EXPECT_EQ(allocated, 16 + 256);
  TOwnedRegion l;
  MakeL(l);
  EXPECT_EQ(PutRgn(l, buffer, &used, &allocated), 1);
  EXPECT_EQ(used, 16 + 6 * 4);
  DisposHandle(buffer);

  TOwnedRegion out;
  Handle scratch = NewHandle(8);
  EXPECT_EQ(RgnOp(l, l, scratch, 8, 3, 0, 1), -1);  // no such operation
  EXPECT_EQ(RgnOp(l, l, scratch, 8, 10, 0, 1), -1);
  EXPECT_EQ(RgnOp(l, l, scratch, 8, kRgnOpUnion, 0, 0), 2);  // stops when the output is full
  DisposHandle(scratch);
}

// The one-slot cache and the owning wrappers.
TEST_F(RegionsTest, CacheAndWrappers) {
  DisposeCachedRgn(NewCachedRgn());  // whatever was cached, the cache now holds one region
  RgnHandle held = NewCachedRgn();
  SetRectRgn(held, 1, 2, 3, 4);
  DisposeCachedRgn(held);
  RgnHandle again = NewCachedRgn();
  EXPECT_EQ(again, held);
  Rect box{2, 1, 4, 3};
  EXPECT_TRUE(EqualRect(&(*again)->rgnBBox, &box));

  TRegion first(again);
  TRegion second(first);  // copying moves the handle
  EXPECT_EQ(static_cast<RgnHandle>(first), nullptr);
  EXPECT_EQ(static_cast<RgnHandle>(second), again);
  {
    TRegionVar var(second);
    EXPECT_EQ(static_cast<RgnHandle>(var), again);
    EXPECT_EQ(static_cast<RgnHandle>(second), nullptr);
  }
  EXPECT_EQ(gCachedRgn, again);  // the var's destructor returned it to the empty cache

  // A throw that passes a TRegionVar returns its region to the cache.
  RgnHandle taken = nullptr;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    TRegionVar var;
    taken = var;
    EXPECT_EQ(gCachedRgn, nullptr);
    ThrowMsg("test");
  });
  ASSERT_NE(caught, nullptr);
  EXPECT_EQ(gCachedRgn, taken);

  // A region member: taken from the cache, given back to an empty cache.
  {
    TRegionStruct member;
    EXPECT_EQ(static_cast<RgnHandle>(member), taken);
    EXPECT_EQ(gCachedRgn, nullptr);
    TRegion replacement(NewRgn());
    RgnHandle other = replacement;
    member = replacement;  // the old region goes to the cache, the new one is taken over
    EXPECT_EQ(gCachedRgn, taken);
    EXPECT_EQ(static_cast<RgnHandle>(member), other);
    EXPECT_EQ(static_cast<RgnHandle>(replacement), nullptr);
  }
  EXPECT_EQ(gCachedRgn, taken);  // the cache was full: the member's region was freed

  TRectangularRegion local(Rect{0, 0, 5, 5});
  TOwnedRegion l;
  MakeL(l);
  TOwnedRegion out;
  SectRgn(l, local, out);
  EXPECT_REGION_SOUND(out);
  Rect expected{0, 0, 5, 5};
  EXPECT_TRUE(EqualRect(&(*out)->rgnBBox, &expected));
  EXPECT_TRUE(IsRectRgn(*out));
}

TEST_F(RegionsTest, WideOpen) {
  EXPECT_TRUE(IsWideOpenRgn(wideHandle));
  EXPECT_TRUE(IsWideOpenRgn(nullptr));
  TOwnedRegion l;
  MakeL(l);
  EXPECT_FALSE(IsWideOpenRgn(l));
  TOwnedRegion everything;
  UnionRgn(l, wideHandle, everything);
  EXPECT_TRUE(IsWideOpenRgn(everything));
  TOwnedRegion outside;
  DiffRgn(wideHandle, l, outside);
  EXPECT_REGION_SOUND(outside);
  EXPECT_FALSE(PtInRgn(Point{0, 0}, outside));
  EXPECT_TRUE(PtInRgn(Point{-30000, 30000}, outside));
}

// A result of more than 32767 bytes cannot be a region: the operation leaves the destination as it
// was.
TEST_F(RegionsTest, AResultTooLargeForTheRecordLeavesTheDestination) {
  TOwnedRegion columns;
  MakeStripes(columns, 0, 2, 100, 200);
  TOwnedRegion rows;
  {
    std::vector<Point> points;
    for (long k = 0; k < 100; ++k) {
      for (int16_t v : {static_cast<int16_t>(2 * k), static_cast<int16_t>(2 * k + 1)}) {
        points.push_back(Point{v, 0});
        points.push_back(Point{v, 300});
      }
    }
    ASSERT_EQ(PackRgn(points.data(), static_cast<long>(points.size()), rows), 0);
  }
  EXPECT_REGION_SOUND(columns);
  EXPECT_REGION_SOUND(rows);
  TOwnedRegion out;
  MakeL(out);
  std::vector<char> before = Bytes(out);
  SectRgn(columns, rows, out);  // a checkerboard of 200 rows of 200 x's
  EXPECT_EQ(Bytes(out), before);
  UnionRgn(columns, rows, out);
  EXPECT_EQ(Bytes(out), before);
  // The same operation on a smaller piece fits.
  TOwnedRegion piece(Rect{0, 0, 20, 20});
  SectRgn(columns, piece, piece);
  SectRgn(piece, rows, out);
  EXPECT_REGION_SOUND(out);
  EXPECT_TRUE(PtInRgn(Point{2, 2}, out));
  EXPECT_FALSE(PtInRgn(Point{3, 2}, out));
}

// The engine's line buffers hold at most 15000 x's: a scan line with more (here a union of two lines of
// 8000) fails the operation instead of overrunning them.
TEST_F(RegionsTest, AScanLineLongerThanTheWorkBuffersFails) {
  TOwnedRegion even;
  MakeStripes(even, 0, 4, 4000);
  TOwnedRegion odd;
  MakeStripes(odd, 2, 4, 4000);
  EXPECT_REGION_SOUND(even);
  Handle out = NewHandle(64);
  EXPECT_EQ(RgnOp(even, odd, out, 64, kRgnOpUnion, 0, 1), -1);
  EXPECT_EQ(RgnOp(even, odd, out, 64, kRgnOpXor, 0, 1), -1);
  // Lines that fit go through: the intersection is empty.
  EXPECT_EQ(RgnOp(even, odd, out, 64, kRgnOpSect, 0, 1), 0);
  DisposHandle(out);
  TOwnedRegion dst;
  MakeL(dst);
  std::vector<char> before = Bytes(dst);
  UnionRgn(even, odd, dst);
  EXPECT_EQ(Bytes(dst), before);
}

// Whatever allocation fails during an inset, the region ends either inset or exactly as it was, never
// in the transposed form between the two passes.
TEST_F(RegionsTest, InsetThatRunsOutOfMemoryGivesTheRegionBack) {
  long unchanged = 0;
  long inset = 0;
  for (long spare = 0; spare < 6000; spare += 24) {
    TScratchHeap heap(256 * 1024, 256 * 1024);
    RgnHandle rgn = NewRgn();
    ASSERT_NE(rgn, nullptr);
    {
      TOwnedRegion comb(Rect{0, 0, 40, 200});
      TOwnedRegion teeth;
      MakeStripes(teeth, 0, 6, 30);
      OffsetRgn(teeth, 0, 20);
      DiffRgn(comb, teeth, rgn);
    }
    std::vector<char> before = Bytes(rgn);
    TOwnedRegion expected;
    CopyRgn(rgn, expected);
    InsetRgn(expected, 1, 2);
    std::vector<char> after = Bytes(expected);
    ASSERT_NE(before, after);
    Size free = LargestFreeInHeap(heap.heap());
    Ptr filler = free > static_cast<Size>(spare) + 64 ? NewPtr(free - spare - 64) : nullptr;
    InsetRgn(rgn, 1, 2);
    std::vector<char> result = Bytes(rgn);
    if (result == before) {
      ++unchanged;
    } else {
      EXPECT_EQ(result, after) << "spare " << spare;
      ++inset;
    }
    if (filler != nullptr) DisposPtr(filler);
    DisposeRgn(rgn);
  }
  EXPECT_GT(unchanged, 0);
  EXPECT_GT(inset, 0);
}

// A region record made from its scan data as given, damaged or not.
void SetScanData(RgnHandle rgn, const Rect& box, const std::vector<int16_t>& rows) {
  long size = kRectRgnSize + static_cast<long>(rows.size() * sizeof(int16_t));
  ASSERT_EQ(SetHandleSize(reinterpret_cast<Handle>(rgn), static_cast<Size>(size)), 0);
  **rgn = Region{static_cast<uint16_t>(size), 0, box};
  std::memcpy(reinterpret_cast<char*>(*rgn) + kRectRgnSize, rows.data(), rows.size() * sizeof(int16_t));
}

// The rows of a region above and below a rectangle it meets are copied into the result as they are;
// a row with an odd number of x's (a damaged record) is written as every result row is, its last x
// left out, so the result is the one of the region with that x removed.
TEST_F(RegionsTest, DamagedRowsAboveAndBelowARectangleAreWrittenAsEveryRow) {
  const Rect box{0, 0, 30, 12};
  TOwnedRegion damaged;
  SetScanData(damaged, box, {0, 0, 4,  8,       kRgnEnd, 1, 0, 4,  8,       kRgnEnd, 20,
                             0, 4, 12, kRgnEnd, 30,      0, 4, 12, kRgnEnd, kRgnEnd});
  TOwnedRegion repaired;
  SetScanData(repaired, box,
              {0, 0, 4, kRgnEnd, 1, 0, 4, kRgnEnd, 20, 0, 4, kRgnEnd, 30, 0, 4, kRgnEnd, kRgnEnd});
  TOwnedRegion rect(Rect{10, 2, 12, 6});
  for (long op : {kRgnOpSect, kRgnOpDiff, kRgnOpUnion, kRgnOpXor}) {
    TOwnedRegion fromDamaged;
    TOwnedRegion fromRepaired;
    DoRgnOp(op, damaged, rect, fromDamaged);
    DoRgnOp(op, repaired, rect, fromRepaired);
    EXPECT_EQ(Bytes(fromDamaged), Bytes(fromRepaired)) << "op " << op;
  }
}

// A staircase of rows from v top: row k spans h 0 to 10 + 3 * (k % 5), so that every row's line
// differs from the one above and the record has rows of two x's each.
void MakeStaircase(RgnHandle rgn, int16_t top, long rows) {
  std::vector<Point> points;
  auto width = [](long k) { return static_cast<int16_t>(10 + 3 * (k % 5)); };
  points.push_back(Point{top, 0});
  points.push_back(Point{top, width(0)});
  for (long k = 1; k < rows; ++k) {
    int16_t v = static_cast<int16_t>(top + k);
    points.push_back(Point{v, std::min(width(k - 1), width(k))});
    points.push_back(Point{v, std::max(width(k - 1), width(k))});
  }
  points.push_back(Point{static_cast<int16_t>(top + rows), 0});
  points.push_back(Point{static_cast<int16_t>(top + rows), width(rows - 1)});
  ASSERT_EQ(PackRgn(points.data(), static_cast<long>(points.size()), rgn), 0);
}

// What the heap's shortage procedure below does when a resize lacks room: gives the filler back, then
// moves the operand's block elsewhere and overwrites the bytes it left.
struct TMoveOnShortage {
  Handle operand = nullptr;
  std::vector<Ptr> fillers;
  long moves = 0;

  // Fills the heap but for a few bytes.
  void Fill(Heap heap) {
    for (Size largest = LargestFreeInHeap(heap); largest > 128; largest = LargestFreeInHeap(heap)) {
      Ptr filler = NewPtr(largest - 64);
      if (filler == nullptr) break;
      fillers.push_back(filler);
    }
  }
  void GiveBack() {
    for (Ptr filler : fillers)
      DisposPtr(filler);
    fillers.clear();
  }
};
TMoveOnShortage* gMoveOnShortage = nullptr;

long MoveTheOperandOnShortage(DaveHeap*, size_t) {
  TMoveOnShortage& state = *gMoveOnShortage;
  if (state.fillers.empty()) return 0;
  state.GiveBack();
  char* old = *state.operand;
  Size size = GetHandleSize(state.operand);
  if (SetHandleSize(state.operand, size + 1024) != noErr) return 1;
  SetHandleSize(state.operand, size);
  char* now = *state.operand;
  if (now != old && (now >= old + size || now + size <= old)) {
    std::memset(old, 0x55, size);
    ++state.moves;
  }
  return 1;
}

// Once one operand has ended, the rows the result keeps of the other are copied into the output,
// which grows meanwhile. Growing may move every unlocked block, the operand's (here the destination)
// too: each row is read from where the block lies once the output has grown, never from where it was.
TEST_F(RegionsTest, RowsCopiedWhileTheOutputGrowsAreReadWhereTheirBlockLiesThen) {
  constexpr long kRows = 1200;  // rows of 8 bytes: the result outgrows the engine's own buffer
  for (long op : {kRgnOpUnion, kRgnOpDiff, kRgnOpXor}) {
    std::vector<char> expected;
    std::vector<char> expectedPoints;
    {
      TOwnedRegion stairs;
      MakeStaircase(stairs, 40, kRows);
      TOwnedRegion l;
      MakeL(l);
      TOwnedRegion result;
      DoRgnOp(op, stairs, l, result);
      EXPECT_REGION_SOUND(result);
      expected = Bytes(result);
      ASSERT_GT(expected.size(), 8000u);
      Handle points = NewHandle(16);
      long count = RgnOp(stairs, l, points, 16, op, 0, 1);
      ASSERT_GT(count, 0);
      expectedPoints.assign(*points, *points + count * sizeof(Point));
      DisposHandle(points);
    }
    TScratchHeap heap(256 * 1024, 256 * 1024);
    RgnHandle stairs = NewRgn();
    ASSERT_NE(stairs, nullptr);
    MakeStaircase(stairs, 40, kRows);
    RgnHandle l = NewRgn();
    ASSERT_NE(l, nullptr);
    MakeL(l);
    Handle scratch = NewHandle(16);
    ASSERT_NE(scratch, nullptr);
    TMoveOnShortage state;
    state.operand = reinterpret_cast<Handle>(stairs);
    state.Fill(heap.heap());
    gMoveOnShortage = &state;
    auto* dave = static_cast<DaveHeap*>(heap.heap());
    dave->shortageProc = MoveTheOperandOnShortage;
    long answer = RgnOpInto(stairs, l, op, scratch, stairs);
    dave->shortageProc = nullptr;
    gMoveOnShortage = nullptr;
    EXPECT_EQ(answer, 0) << "op " << op;
    EXPECT_EQ(state.moves, 1) << "op " << op;
    EXPECT_REGION_SOUND(stairs);
    EXPECT_EQ(Bytes(stairs), expected) << "op " << op;
    state.GiveBack();
    // The same for the engine's points written into a handle grown as they come (from room for the
    // L's points, so that it grows while the staircase's rows are copied).
    constexpr long kRoom = 256;
    MakeStaircase(stairs, 40, kRows);
    SetHandleSize(scratch, kRoom);
    state.Fill(heap.heap());
    state.moves = 0;
    gMoveOnShortage = &state;
    dave->shortageProc = MoveTheOperandOnShortage;
    long count = RgnOp(stairs, l, scratch, kRoom, op, 0, 1);
    dave->shortageProc = nullptr;
    gMoveOnShortage = nullptr;
    EXPECT_EQ(state.moves, 1) << "op " << op;
    ASSERT_EQ(count * static_cast<long>(sizeof(Point)), static_cast<long>(expectedPoints.size()))
        << "op " << op;
    EXPECT_EQ(std::vector<char>(*scratch, *scratch + expectedPoints.size()), expectedPoints) << "op " << op;
    state.GiveBack();
    DisposHandle(scratch);
    DisposeRgn(l);
    DisposeRgn(stairs);
  }
}

}  // namespace

}  // namespace regions_test
