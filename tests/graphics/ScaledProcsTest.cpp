// The scaled drawing procedures: what each hands to the port's own procedure (mapped geometry, the
// pen, the regions), recording unscaled unless forced, the pen location of lines, masks, text fields,
// nested paths, temporaries that cannot be made, and a seeded scene drawn through a scaler against the
// same scene drawn moved or doubled directly.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/Blitter.h"
#include "graphics/CurveDrawing.h"
#include "graphics/GfxScaler.h"
#include "graphics/Pictures.h"
#include "graphics/text/TextLayout.h"
#include "graphics/text/TextObjects.h"
#include "tests/graphics/ScalerTestSupport.h"
#include "tests/support/HeapChecker.h"

namespace {

constexpr Fixed kOne = 0x10000;

// What the port's own procedures were handed, and the port's state at the time.
struct Seen {
  long calls = 0;
  uint8_t verb = 0;
  Rect rect{};
  long ovalWidth = 0;
  long ovalHeight = 0;
  Point end{};
  Point penLocation{};
  Point penSize{};
  RgnHandle clip = nullptr;
  RgnHandle mask = nullptr;
  Rect maskBox{};
  Rect sourceRect{};
  Fixed xScale = 0;
  Fixed yScale = 0;
  FPoint origin{};
  Fixed width = 0;
  long features = 0;
};
// A global because the port's procedures are plain functions with no argument for test state.
// SetUp resets it. Within a test the fields keep the last call's values, so a test that expects no
// drawing has to compare the call count.
Seen sSeen;

void Note() {
  GrafPort* port = GetCurrentPort();
  ++sSeen.calls;
  sSeen.penLocation = port->pnLoc;
  sSeen.penSize = port->pnSize;
  sSeen.clip = port->clipRgn;
  // Reads as 0 when no scaler is running, so the procedures can also be called unscaled.
  sSeen.features = TGfxScaler::gScale != nullptr ? TGfxScaler::gScale->fFeatures : 0;
}
void OwnRect(uint8_t verb, Rect* rect) {
  Note();
  sSeen.verb = verb;
  sSeen.rect = *rect;
}
void OwnRRect(uint8_t verb, Rect* rect, long ovalWidth, long ovalHeight) {
  // Goes through OwnRect, which already calls Note; another Note here would count the call twice.
  OwnRect(verb, rect);
  sSeen.ovalWidth = ovalWidth;
  sSeen.ovalHeight = ovalHeight;
}
void OwnLine(Point end) {
  Note();
  sSeen.end = end;
}
void OwnBits(PixelMap*, Rect* sourceRect, Rect* destinationRect, long, RgnHandle mask) {
  Note();
  sSeen.sourceRect = *sourceRect;
  sSeen.rect = *destinationRect;
  sSeen.mask = mask;
  // With no mask the box keeps its earlier value, so check the mask before trusting the box.
  if (mask != nullptr) sSeen.maskBox = (*mask)->rgnBBox;
}
long OwnText(long textObject, Fixed xScale, Fixed yScale) {
  Note();
  sSeen.xScale = xScale;
  sSeen.yScale = yScale;
  GetTextObjField(textObject, kTextOrigin, &sSeen.origin);
  TextOptions* options = nullptr;
  GetTextObjField(textObject, kTextOptions, &options);
  // -1 marks a text object without options, which a width of 0 would not tell apart.
  sSeen.width = options != nullptr ? options->width : -1;
  // An arbitrary answer, so that a test can see the procedure's result come back through the
  // scaler.
  return 42;
}
void OwnPaths(uint8_t verb, paths** outlines) {
  Note();
  sSeen.verb = verb;
}

// A test either calls OwnProcsScaled and inspects what arrived in sSeen, or draws on a Canvas and
// inspects pixels.
class ScaledProcsTest : public ScalerPortTest {
 protected:
  void SetUp() override {
    ScalerPortTest::SetUp();
    sSeen = Seen{};
  }
  // The port gets its own table of recording procedures, then a scaler of the transform.
  void OwnProcsScaled(const TTransform& t, long features = 0) {
    // Fills the whole table, so it has to come before the assignments below; after them it would
    // overwrite the recording procedures.
    SetStdProcs(&fOwn);
    fOwn.rectProc = OwnRect;
    fOwn.rRectProc = OwnRRect;
    fOwn.lineProc = OwnLine;
    fOwn.bitsProc = OwnBits;
    fOwn.textProc = OwnText;
    fOwn.pathsProc = OwnPaths;
    // Installed before scaling starts, so that the scaler's mapped calls end in the recording
    // procedures.
    fPort.grafProcs = &fOwn;
    TGfxScaler::StartScaling(&t, 0, features);
  }

  // A member, not a local of OwnProcsScaled: the port keeps its address and uses it for the
  // drawing that follows.
  GfxProcs fOwn{};
};

// Rectangles are top, left, bottom, right. 50 units become 100 from the same corner: a factor of 2
// and no offset.
const TTransform kDouble = TransformOf(Rect{0, 0, 50, 50}, Rect{0, 0, 100, 100});
// 50 units stay 50: a factor of 1, moved 16 down and 8 to the right.
const TTransform kMoved = TransformOf(Rect{0, 0, 50, 50}, Rect{16, 8, 66, 58});

TEST_F(ScaledProcsTest, PaintingMapsTheRectangleAndLeavesThePen) {
  OwnProcsScaled(kDouble);
  fPort.pnSize = Point{3, 3};
  RgnHandle ownClip = fPort.clipRgn;
  Rect r{1, 2, 3, 4};
  PaintRect(&r);
  EXPECT_EQ(sSeen.verb, 1);
  EXPECT_TRUE(SameRect(sSeen.rect, Rect{2, 4, 6, 8}));
  EXPECT_EQ(sSeen.penSize.h, 3);
  EXPECT_EQ(sSeen.clip, TGfxScaler::gScale->fScaledClip);
  EXPECT_NE(sSeen.features & kScalerRegionsInstalled, 0);
  // Framing scales the pen for the call only.
  FrameRect(&r);
  // The pen of 3 is doubled while the procedure runs, and the port has its 3 back once FrameRect
  // returns.
  EXPECT_EQ(sSeen.penSize.h, 6);
  EXPECT_EQ(sSeen.penSize.v, 6);
  EXPECT_EQ(fPort.pnSize.h, 3);
  EXPECT_EQ(fPort.clipRgn, ownClip);
  EXPECT_EQ(TGfxScaler::gScale->fFeatures & kScalerRegionsInstalled, 0);
}

TEST_F(ScaledProcsTest, RecordingTakesTheUnscaledDrawingUnlessScalingIsForced) {
  Canvas(120, 120);
  TGfxScaler::StartScaling(&kDouble, 0, 0);
  Rect r{10, 10, 20, 30};
  struct Case {
    long forced;
    Rect recorded;
  };
  const Case cases[] = {{0, r}, {kForceScaling, Rect{20, 20, 40, 60}}, {kForceNoScaling, r}};
  for (const Case& c : cases) {
    TGfxScaler::ForceScaling(c.forced);
    RgnHandle ownClip = fPort.clipRgn;
    RgnHandle rgn = NewRgn();
    OpenRgn();
    // Framing, not painting, is what adds an outline to an open region. The region's box then
    // shows which coordinates were recorded.
    FrameRect(&r);
    EXPECT_EQ(fPort.clipRgn, ownClip);
    CloseRgn(rgn);
    EXPECT_TRUE(SameRect((*rgn)->rgnBBox, c.recorded)) << c.forced;
    DisposeRgn(rgn);
    TGfxScaler::ForceScaling(0);
  }
  // With bit 1 nothing is mapped even when nothing is recorded.
  TGfxScaler::ForceScaling(kForceNoScaling);
  TestPixelMap& canvas = Canvas(120, 120);
  PaintRect(&r);
  // This pixel lies in r but outside the doubled rectangle, which starts at 20, 20, so it is set
  // only if the drawing was not mapped.
  EXPECT_EQ(canvas.Get(10, 10), 1u);
  EXPECT_EQ(canvas.Get(35, 15), 0u);
  TGfxScaler::ForceScaling(0);
}

// A picture recorded while scaling gets the unscaled drawing, the mapped drawing when scaling is
// forced, and the unscaled drawing again under bit 1.
TEST_F(ScaledProcsTest, APictureRecordsUnscaledUnlessScalingIsForced) {
  // A null transform records without a scaler, which gives the reference pictures. Forcing is
  // cleared before scaling stops, so neither setting leaks into the next recording.
  auto record = [&](const TTransform* t, long forced, auto draw) {
    return RecordPicture(120, [&] {
      if (t != nullptr) TGfxScaler::StartScaling(t, 0, 0);
      TGfxScaler::ForceScaling(forced);
      RgnHandle ownClip = fPort.clipRgn;
      draw();
      EXPECT_EQ(fPort.clipRgn, ownClip);
      TGfxScaler::ForceScaling(0);
      if (t != nullptr) TGfxScaler::StopScaling();
    });
  };
  curve c{{kOne, 2 * kOne}, {20 * kOne, 3 * kOne}, {10 * kOne, 25 * kOne}};
  curve doubled{{2 * kOne, 4 * kOne}, {40 * kOne, 6 * kOne}, {20 * kOne, 50 * kOne}};
  auto draw = [&](long scale, const curve* segment) {
    // Scale and segment are captured by value: they are parameters of the outer lambda and are
    // gone by the time the returned one runs.
    return [&, scale, segment] {
      Rect r{static_cast<int16_t>(10 * scale), static_cast<int16_t>(10 * scale),
             static_cast<int16_t>(20 * scale), static_cast<int16_t>(30 * scale)};
      // Forced scaling doubles the frame's pen as well, so the reference drawn at 2 needs a pen of
      // 2 to give the same bytes.
      PenSize(scale, scale);
      FrameRect(&r);
      PaintCurve(const_cast<curve*>(segment));
      PenSize(1, 1);
    };
  };
  const Bytes plain = record(nullptr, 0, draw(1, &c));
  const Bytes mapped = record(nullptr, 0, draw(2, &doubled));
  // If the two references were equal, the comparisons below could not tell mapped from unmapped
  // recording.
  ASSERT_NE(plain, mapped);
  EXPECT_EQ(record(&kDouble, 0, draw(1, &c)), plain);
  EXPECT_EQ(record(&kDouble, kForceScaling, draw(1, &c)), mapped);
  EXPECT_EQ(record(&kDouble, kForceNoScaling, draw(1, &c)), plain);
}

TEST_F(ScaledProcsTest, TheLinesPenLocationStaysInSourceCoordinates) {
  OwnProcsScaled(kDouble);
  fPort.pnSize = Point{1, 1};
  MoveTo(5, 6);
  LineTo(10, 20);
  EXPECT_EQ(sSeen.penLocation.h, 10);
  EXPECT_EQ(sSeen.penLocation.v, 12);
  EXPECT_EQ(sSeen.end.h, 20);
  EXPECT_EQ(sSeen.end.v, 40);
  EXPECT_EQ(sSeen.penSize.h, 2);
  EXPECT_EQ(fPort.pnLoc.h, 10);
  EXPECT_EQ(fPort.pnLoc.v, 20);
  // Starts from the source location 10, 20, which maps to 20, 40. Had the mapped location been
  // left in the port, it would be doubled again to 40, 80.
  LineTo(0, 0);
  EXPECT_EQ(sSeen.penLocation.h, 20);
  EXPECT_EQ(sSeen.penLocation.v, 40);
  EXPECT_EQ(fPort.pnSize.h, 1);
}

TEST_F(ScaledProcsTest, RoundedCornersScaleOnlyWhenSizesChange) {
  OwnProcsScaled(kMoved);
  Rect r{0, 0, 10, 10};
  PaintRoundRect(&r, 5, 7);
  EXPECT_TRUE(SameRect(sSeen.rect, Rect{16, 8, 26, 18}));
  EXPECT_EQ(sSeen.ovalWidth, 5);
  EXPECT_EQ(sSeen.ovalHeight, 7);
  // Started inside the move, the doubling applies first: 0..10 becomes 0..20 and is then moved to
  // 16..36 down and 8..28 across. The other order would start at 32, 16.
  TGfxScaler::StartScaling(&kDouble, 0, 0);
  PaintRoundRect(&r, 5, 7);
  EXPECT_TRUE(SameRect(sSeen.rect, Rect{16, 8, 36, 28}));
  EXPECT_EQ(sSeen.ovalWidth, 10);
  EXPECT_EQ(sSeen.ovalHeight, 14);
}

TEST_F(ScaledProcsTest, BitsGetTheirDestinationAndMaskMapped) {
  OwnProcsScaled(kDouble);
  TestPixelMap source(8, 8, 1);
  Rect sourceRect{0, 0, 8, 8};
  Rect dst{4, 4, 12, 12};
  CallBits(source.Map(), &sourceRect, &dst, 0, nullptr);
  EXPECT_EQ(sSeen.mask, nullptr);
  EXPECT_TRUE(SameRect(sSeen.rect, Rect{8, 8, 24, 24}));
  EXPECT_TRUE(SameRect(sSeen.sourceRect, sourceRect));
  // A wide-open mask hides nothing, so the procedure gets null, as it does without a mask.
  CallBits(source.Map(), &sourceRect, &dst, 0, wideHandle);
  EXPECT_EQ(sSeen.mask, nullptr);
  RgnHandle mask = NewRgn();
  Rect maskRect{5, 5, 10, 10};
  RectRgn(mask, &maskRect);
  CallBits(source.Map(), &sourceRect, &dst, 0, mask);
  ASSERT_NE(sSeen.mask, nullptr);
  // The procedure gets a mapped copy; the caller's region must keep its own box, checked below.
  EXPECT_NE(sSeen.mask, mask);
  EXPECT_TRUE(SameRect(sSeen.maskBox, Rect{10, 10, 20, 20}));
  EXPECT_TRUE(SameRect((*mask)->rgnBBox, maskRect));
  // Without memory for the mask's copy nothing is drawn: never unmasked.
  const long calls = sSeen.calls;
  {
    TScratchHeap heap(64 * 1024, 64 * 1024);
    // Takes the largest free block, so that the copy of the mask cannot be allocated. The mask
    // itself was made before this heap.
    Ptr filler = NewPtr(LargestFreeInHeap(heap.heap()));
    CallBits(source.Map(), &sourceRect, &dst, 0, mask);
    DisposPtr(filler);
  }
  EXPECT_EQ(sSeen.calls, calls);
  DisposeRgn(mask);
}

TEST_F(ScaledProcsTest, TextIsLaidOutSmallerWithItsFieldsGivenBack) {
  // 100 units become 50, moved 10 down and 20 to the right. The origin 10, 20 (x, y) thus maps to
  // 10 / 2 + 20 = 25 and 20 / 2 + 10 = 20.
  const TTransform half = TransformOf(Rect{0, 0, 100, 100}, Rect{10, 20, 60, 70});
  OwnProcsScaled(half, kScalerSmallerText);
  const UniChar chars[] = {'a', 'b'};
  TextOptions options{};
  options.width = 80 * kOne;
  const FPoint origin{10 * kOne, 20 * kOne};
  const long text = NewText(chars, 2, nullptr, nullptr, &origin, &options);
  EXPECT_EQ(CallDrawText(text, kOne, kOne), 42);
  // Half is 0x8000; the smaller-text feature takes a sixteenth off, 0x800, leaving 0x7800.
  EXPECT_EQ(sSeen.xScale, kOne / 2 - (kOne / 2 >> 4));
  EXPECT_EQ(sSeen.yScale, kOne / 2 - (kOne / 2 >> 4));
  EXPECT_EQ(sSeen.width, 40 * kOne);
  EXPECT_EQ(sSeen.origin.x, 25 * kOne);
  EXPECT_EQ(sSeen.origin.y, 20 * kOne);
  FPoint after{};
  GetTextObjField(text, kTextOrigin, &after);
  EXPECT_EQ(after.x, origin.x);
  EXPECT_EQ(after.y, origin.y);
  EXPECT_EQ(options.width, 80 * kOne);
  // At scale 1.0 factors of 1.0 become 0xF000, and the width is left alone.
  TGfxScaler::StartScaling(&kMoved, 0, 0);
  TGfxScaler::StopScaling();
  // Takes the place of the halving instead of nesting in it: x is 10 + 8 = 18, where nesting would
  // give 18 / 2 + 20 = 29.
  TGfxScaler::ReplaceScaling(&kMoved);
  CallDrawText(text, kOne, kOne);
  EXPECT_EQ(sSeen.xScale, 0xF000);
  EXPECT_EQ(sSeen.yScale, 0xF000);
  EXPECT_EQ(sSeen.width, 80 * kOne);
  EXPECT_EQ(sSeen.origin.x, 18 * kOne);
  DisposeText(text);
}

TEST_F(ScaledProcsTest, NestedPathsLeaveTheOuterCallsRegionsAndPen) {
  OwnProcsScaled(kDouble);
  // OwnPaths does not look at the outlines, so the record needs no real contours.
  paths** record = reinterpret_cast<paths**>(NewHandleClear(4));
  TGfxScaler* scaler = TGfxScaler::gScale;
  // As an outer scaled call leaves the port.
  scaler->SetupScalingRegions();
  fPort.pnSize = Point{7, 7};
  FramePaths(record);
  EXPECT_EQ(sSeen.calls, 1);
  // With the regions already installed the call counts as nested: the pen of 7 arrives as it is,
  // not doubled to 14.
  EXPECT_EQ(sSeen.penSize.h, 7);
  EXPECT_EQ(fPort.clipRgn, scaler->fScaledClip);
  EXPECT_NE(scaler->fFeatures & kScalerRegionsInstalled, 0);
  scaler->RestoreScalingRegions();
  // On its own it runs the whole frame.
  FramePaths(record);
  EXPECT_EQ(sSeen.penSize.h, 14);
  EXPECT_EQ(fPort.pnSize.h, 7);
  EXPECT_EQ(scaler->fFeatures & kScalerRegionsInstalled, 0);
  DisposePaths(record);
}

TEST_F(ScaledProcsTest, ShapesWhoseCopiesCannotBeMadeAreNotDrawn) {
  TestPixelMap& canvas = Canvas(120, 120);
  TGfxScaler::StartScaling(&kDouble, 0, 0);
  Rect r{2, 2, 20, 20};
  // The shapes are made before the scratch heap exists, so that only the copies made while drawing
  // run short of memory.
  RgnHandle rgn = NewRgn();
  RectRgn(rgn, &r);
  Polygon** poly = OpenPoly();
  MoveTo(2, 2);
  LineTo(20, 2);
  LineTo(2, 20);
  LineTo(2, 2);
  ClosePoly();
  {
    TScratchHeap heap(64 * 1024, 64 * 1024);
    Ptr filler = NewPtr(LargestFreeInHeap(heap.heap()));
    PaintRgn(rgn);
    PaintPoly(poly);
    DisposPtr(filler);
  }
  EXPECT_EQ(Art(), Art(TestPixelMap(120, 120, 1)));
  // A call that gives up must still put the port's own clip back, or later drawing would go on
  // with the scaled one.
  EXPECT_EQ(fPort.clipRgn, TGfxScaler::gScale->fSavedClip);
  // With memory both are drawn, doubled.
  PaintRgn(rgn);
  // The region's 2..20 doubles to 4..40, so 39 is its last pixel and 40 the first one outside.
  EXPECT_EQ(canvas.Get(39, 39), 1u);
  EXPECT_EQ(canvas.Get(40, 40), 0u);
  KillPoly(poly);
  DisposeRgn(rgn);
}

}  // namespace
