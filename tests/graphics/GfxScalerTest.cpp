// The drawing scaler: taking over and giving back the port's procedures, the first caller's choices,
// the composition of the stack, the pen for framing (also the handheld's height), the forcing bits,
// and a set-up that runs out of memory.
#include "graphics/GfxScaler.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/BaseErrors.h"
#include "base/Exceptions.h"
#include "base/RomBugs.h"
#include "graphics/Blitter.h"
#include "tests/graphics/ScalerTestSupport.h"
#include "tests/support/HeapChecker.h"

namespace gfx_scaler_test {
namespace {

// Checks how one shared scaler puts its own drawing procedures into a port, maps what is drawn
// through a stack of transforms, and hands the port back. StartScaling pushes a transform and
// creates the scaler if there is none, ReplaceScaling swaps the top, and StopScaling pops and in
// the end removes the scaler. The scaler is reached through the static gScale, so each test pairs
// its starts with stops. Scales are 16.16 fixed point, with 0x10000 as one, and rectangles are
// written top, left, bottom, right.
constexpr Fixed kOne = 0x10000;

// What the port's own procedures saw.
std::vector<Rect> sRectsSeen;
// Stores the rectangle by value, so the test can still look at it after the drawing call has
// returned.
void OwnRect(uint8_t verb, Rect* rect) {
  sRectsSeen.push_back(*rect);
}
void OwnGetPic(void*, long) {}
void OwnComment(short, short, char**) {}
void OwnPutPic(const void*, long) {}

class GfxScalerTest : public ScalerPortTest {
 protected:
  void TearDown() override {
    // The list is shared by the whole file, so it must be emptied before another test counts its
    // entries.
    sRectsSeen.clear();
    ScalerPortTest::TearDown();
  }
};

TEST_F(GfxScalerTest, TheFirstStartTakesOverStandardProceduresAndTheLastStopGivesThemBack) {
  // The null table is the starting point of this test: the last stop has to bring exactly this
  // null back.
  ASSERT_EQ(fPort.grafProcs, nullptr);
  TTransform t = TransformOf(Rect{0, 0, 10, 10}, Rect{0, 0, 20, 20});
  TGfxScaler::StartScaling(&t, 0, 0);
  TGfxScaler* scaler = TGfxScaler::gScale;
  ASSERT_NE(scaler, nullptr);
  EXPECT_EQ(fPort.grafProcs, &scaler->fScaledProcs);
  EXPECT_EQ(scaler->fPort, &fPort);
  EXPECT_EQ(scaler->fPortProcs, nullptr);
  const GfxProcs& procs = scaler->fScaledProcs;
  // Picture calls pass straight through to the standard procedures, while rectangles, text and
  // bits go to the scaling ones.
  EXPECT_EQ(procs.getPicProc, &StdGetPic);
  EXPECT_EQ(procs.commentProc, &StdComment);
  EXPECT_EQ(procs.putPicProc, &StdPutPic);
  EXPECT_EQ(procs.rectProc, &ScaledRect);
  EXPECT_EQ(procs.textProc, &ScaledText);
  EXPECT_EQ(procs.bitsProc, &ScaledBits);
  EXPECT_EQ(scaler->fSavedProcs.rectProc, &StdRect);
  EXPECT_EQ(TGfxScaler::GetTransformLevel(), 1);
  // The first scaled clip is the port's clip unmapped.
  EXPECT_TRUE(EqualRgn(scaler->fScaledClip, fPort.clipRgn));
  EXPECT_TRUE(EqualRgn(scaler->fOrigClip, fPort.clipRgn));
  EXPECT_TRUE(EmptyRgn(scaler->fLastVis));
  EXPECT_EQ(scaler->fScaledVis, nullptr);
  // The second start stacks on the same scaler, so the first stop only lowers the level from 2 to
  // 1 and the second one removes the scaler.
  TGfxScaler::StartScaling(&t, 0, 0);
  EXPECT_EQ(TGfxScaler::GetTransformLevel(), 2);
  TGfxScaler::StopScaling();
  EXPECT_EQ(TGfxScaler::gScale, scaler);
  TGfxScaler::StopScaling();
  EXPECT_EQ(TGfxScaler::gScale, nullptr);
  EXPECT_EQ(fPort.grafProcs, nullptr);
  EXPECT_EQ(TGfxScaler::GetTransformLevel(), 0);
}

TEST_F(GfxScalerTest, APortsOwnTableKeepsItsPictureProceduresAndReceivesTheMappedDrawing) {
  GfxProcs own;
  SetStdProcs(&own);
  // The table starts out standard and then gets four procedures of the test's own: one drawing
  // procedure, which must receive mapped input, and three picture procedures, which must be kept
  // as they are.
  own.rectProc = OwnRect;
  own.getPicProc = OwnGetPic;
  own.commentProc = OwnComment;
  own.putPicProc = OwnPutPic;
  fPort.grafProcs = &own;
  Canvas(40, 40);
  TTransform t = TransformOf(Rect{0, 0, 10, 10}, Rect{5, 5, 25, 25});
  TGfxScaler::StartScaling(&t, 0, 0);
  const GfxProcs& procs = TGfxScaler::gScale->fScaledProcs;
  EXPECT_EQ(procs.getPicProc, &OwnGetPic);
  EXPECT_EQ(procs.commentProc, &OwnComment);
  EXPECT_EQ(procs.putPicProc, &OwnPutPic);
  Rect r{1, 2, 3, 4};
  // The mapping doubles and adds 5: top 1 * 2 + 5 = 7, left 2 * 2 + 5 = 9, bottom 11 and right 13.
  // The caller's rectangle must stay as it was, so the mapping works on a copy.
  PaintRect(&r);
  ASSERT_EQ(sRectsSeen.size(), 1u);
  EXPECT_TRUE(SameRect(sRectsSeen[0], Rect{7, 9, 11, 13}));
  EXPECT_TRUE(SameRect(r, Rect{1, 2, 3, 4}));
  TGfxScaler::StopScaling();
  EXPECT_EQ(fPort.grafProcs, &own);
}

TEST_F(GfxScalerTest, TheFirstCallersChoicesHold) {
  TTransform t1 = TransformOf(Rect{0, 0, 10, 10}, Rect{0, 0, 10, 10});
  TTransform t2 = TransformOf(Rect{0, 0, 10, 10}, Rect{0, 0, 20, 20});
  TGfxScaler::StartScaling(&t1, 1, 1);
  // The zeros passed here are ignored because a scaler already exists; its settings stay as the
  // start at level one gave them.
  TGfxScaler::StartScaling(&t2, 0, 0);
  EXPECT_EQ(TGfxScaler::gScale->fScaleVis, 1);
  EXPECT_EQ(TGfxScaler::gScale->fFeatures, 1);
  // One shared bit is enough for a feature to be found: fFeatures is 1 and the question is 3.
  EXPECT_EQ(TGfxScaler::gScale->TestFeature(3), 1);
  // Replacing the top keeps the depth and recomposes.
  EXPECT_EQ(TGfxScaler::gScale->fTransform.fHScale, 2 * kOne);
  // Swaps t2 for t1 on top of the stack, so the composed scale falls from 1 * 2 to 1 * 1 without a
  // change of level.
  TGfxScaler::ReplaceScaling(&t1);
  EXPECT_EQ(TGfxScaler::GetTransformLevel(), 2);
  EXPECT_EQ(TGfxScaler::gScale->fTransform.fHScale, kOne);
  TGfxScaler::StopScaling();
  TGfxScaler::StopScaling();
}

TEST_F(GfxScalerTest, TheCompositionAddsInnerTranslationsScaledByTheOuterTransforms) {
  // The outer transform halves and the inner one doubles, so the scales cancel while the
  // translations do not.
  TTransform outer = TransformOf(Rect{0, 0, 100, 100}, Rect{10, 20, 60, 70});
  TTransform inner = TransformOf(Rect{0, 0, 100, 100}, Rect{4, 6, 204, 206});
  ASSERT_EQ(outer.fHScale, kOne / 2);
  ASSERT_EQ(inner.fHScale, 2 * kOne);
  TGfxScaler::StartScaling(&outer, 0, 0);
  TGfxScaler::StartScaling(&inner, 0, 0);
  const TTransform& composed = TGfxScaler::gScale->fTransform;
  EXPECT_TRUE(SameRect(composed.fSrcRect, Rect{0, 0, 100, 100}));
  // The inner offset is halved before the outer one is added: top 10 + 4 / 2 = 12 and left 20 + 6
  // / 2 = 23. The size is 100 * 2 / 2 = 100.
  EXPECT_TRUE(SameRect(composed.fDstRect, Rect{12, 23, 112, 123}));
  EXPECT_EQ(composed.fHScale, kOne);
  EXPECT_EQ(composed.fVScale, kOne);
  // The identity flag goes by scale alone here, as it is set although the destination is shifted
  // by 12 and 23.
  EXPECT_EQ(composed.fFlags & (kTransformInEffect | kTransformIdentity),
            kTransformInEffect | kTransformIdentity);
  // A composition of the first level only, and the stack left as it was.
  TTransform first;
  RecalcTransform(&first, TGfxScaler::gScale->fStack, 1);
  EXPECT_TRUE(SameRect(first.fDstRect, Rect{10, 20, 60, 70}));
  EXPECT_EQ(first.fHScale, kOne / 2);
  TGfxScaler::StopScaling();
  // Popping the inner transform recomposes from what is left, so the outer destination comes back
  // exactly.
  EXPECT_TRUE(SameRect(TGfxScaler::gScale->fTransform.fDstRect, Rect{10, 20, 60, 70}));
  TGfxScaler::StopScaling();
}

TEST_F(GfxScalerTest, TheScalesAreRecomputedFromTheRoundedRectangles) {
  // Three thirds of a 10-wide source: the accumulated 1/3 x 3 is not the stored scale.
  TTransform outer = TransformOf(Rect{0, 0, 10, 30}, Rect{0, 0, 10, 10});
  TTransform inner = TransformOf(Rect{0, 0, 10, 10}, Rect{0, 0, 10, 30});
  TGfxScaler::StartScaling(&outer, 0, 0);
  TGfxScaler::StartScaling(&inner, 0, 0);
  const TTransform& composed = TGfxScaler::gScale->fTransform;
  // A third is stored as 0x5555, and three times that is 0xFFFF, just under one. The 30 wide
  // source then maps to 29.9995, which rounds to 30, and 30 over 30 gives a scale of exactly one.
  EXPECT_TRUE(SameRect(composed.fDstRect, Rect{0, 0, 10, 30}));
  EXPECT_EQ(composed.fHScale, kOne);
  EXPECT_NE(FixedMultiply(outer.fHScale, inner.fHScale), kOne);
  TGfxScaler::StopScaling();
  TGfxScaler::StopScaling();
}

TEST_F(GfxScalerTest, AnEmptyStackComposesToZeroRectanglesAndSaturatedScales) {
  // A null transform creates the scaler but pushes nothing, so the level stays 0 and a single stop
  // is enough to remove it.
  TGfxScaler::StartScaling(nullptr, 0, 0);
  ASSERT_NE(TGfxScaler::gScale, nullptr);
  EXPECT_EQ(TGfxScaler::GetTransformLevel(), 0);
  const TTransform& composed = TGfxScaler::gScale->fTransform;
  EXPECT_TRUE(SameRect(composed.fSrcRect, Rect{0, 0, 0, 0}));
  EXPECT_TRUE(SameRect(composed.fDstRect, Rect{0, 0, 0, 0}));
  // Both rectangles have no width or height, so the division by zero ends at the largest Fixed
  // value.
  EXPECT_EQ(composed.fHScale, 0x7FFFFFFF);
  EXPECT_EQ(composed.fVScale, 0x7FFFFFFF);
  EXPECT_EQ(composed.fFlags & (kTransformInEffect | kTransformIdentity), kTransformInEffect);
  // Replacing with nothing to replace changes nothing.
  TTransform t = TransformOf(Rect{0, 0, 1, 1}, Rect{0, 0, 1, 1});
  TGfxScaler::ReplaceScaling(&t);
  EXPECT_EQ(TGfxScaler::GetTransformLevel(), 0);
  TGfxScaler::StopScaling();
  EXPECT_EQ(TGfxScaler::gScale, nullptr);
}

TEST_F(GfxScalerTest, ThePenIsScaledForFramingOnly) {
  struct Case {
    Fixed hScale;
    Fixed vScale;
    int16_t width;
    int16_t height;
    uint8_t verb;
    bool romBehaviour;
    int16_t scaledWidth;
    int16_t scaledHeight;
  };
  // Verb 0 frames; the rows with verbs 1 and 4 expect an unchanged pen. Half of 3 is 1.5 and
  // rounds up to 2, and a pen of 0 still becomes 1. The fourth and fifth rows differ only in the
  // ROM setting, which turns the expected height from 4 into 8.
  const Case cases[] = {
      {kOne / 2, kOne / 2, 1, 1, 0, false, 1, 1}, {kOne / 2, kOne / 2, 3, 3, 0, false, 2, 2},
      {kOne / 2, kOne / 2, 0, 0, 0, false, 1, 1}, {kOne, 2 * kOne, 4, 2, 0, false, 4, 4},
      {kOne, 2 * kOne, 4, 2, 0, true, 4, 8},      {2 * kOne, 2 * kOne, 4, 2, 1, false, 4, 2},
      {2 * kOne, 2 * kOne, 4, 2, 4, false, 4, 2},
  };
  // The setting is global, so it is put back after the loop. The loop uses only EXPECT checks, as
  // an ASSERT would leave the test before that happens.
  const int32_t savedRomState = RomBugFixedState();
  for (const Case& c : cases) {
    RomBugFixedState() = c.romBehaviour ? 0 : 1;
    TTransform t = TransformOf(Rect{0, 0, 100, 100}, Rect{0, 0, 100, 100});
    t.fHScale = c.hScale;
    t.fVScale = c.vScale;
    TGfxScaler::StartScaling(&t, 0, 0);
    TGfxScaler* scaler = TGfxScaler::gScale;
    // The scales are written into the composed transform directly, because composing recomputes
    // them from the rectangles, and 100 over 100 would give one.
    scaler->fTransform.fHScale = c.hScale;
    scaler->fTransform.fVScale = c.vScale;
    fPort.pnSize = Point{c.height, c.width};
    scaler->SetupScalingPen(c.verb);
    EXPECT_EQ(fPort.pnSize.h, c.scaledWidth);
    EXPECT_EQ(fPort.pnSize.v, c.scaledHeight);
    // An unrelated size shows that the restore brings back the saved pen instead of scaling the
    // current one back, also for verbs that left the pen alone.
    fPort.pnSize = Point{99, 99};
    scaler->RestoreScalingPen();
    EXPECT_EQ(fPort.pnSize.h, c.width);
    EXPECT_EQ(fPort.pnSize.v, c.height);
    TGfxScaler::StopScaling();
  }
  RomBugFixedState() = savedRomState;
}

TEST_F(GfxScalerTest, ForceScalingSetsOrClearsTheTwoBits) {
  struct Case {
    long before;
    long value;
    long after;
    long answer;
  };
  // The answer is the old value's low two bits. Zero clears just those bits, so 7 becomes 4, while
  // another value replaces the whole setting, so 6 becomes 1. The last row leaves the global at 0.
  const Case cases[] = {{7, 0, 4, 3}, {0, 2, 2, 0}, {0, 1, 1, 0}, {1, 0, 0, 1}, {6, 1, 1, 2}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    TGfxScaler::gForcedScaling = c.before;
    EXPECT_EQ(TGfxScaler::ForceScaling(c.value), c.answer);
    EXPECT_EQ(TGfxScaler::gForcedScaling, c.after);
  }
}

// Whichever of the instance's regions cannot be made, the start throws "evt.ex.outofmem", the port
// keeps its own procedures and nothing stays allocated.
TEST_F(GfxScalerTest, ASetUpWithoutMemoryThrowsAndGivesEverythingBack) {
  long failed = 0;
  long made = 0;
  TTransform t = TransformOf(Rect{0, 0, 10, 10}, Rect{0, 0, 20, 20});
  // Each round leaves 16 bytes more than the one before, so the failure moves on from one
  // allocation of the set-up to a later one until everything fits.
  for (long spare = 0; spare < 4000; spare += 16) {
    TScratchHeap heap(64 * 1024, 64 * 1024);
    Size free = LargestFreeInHeap(heap.heap());
    // The filler takes nearly all of the largest free block, leaving about the spare amount plus
    // 64 bytes for the scaler.
    Ptr filler = free > static_cast<Size>(spare) + 64 ? NewPtr(free - spare - 64) : nullptr;
    TExceptionHandler handler;
    // Run hands back the exception, or null if nothing was thrown, so both outcomes can be checked
    // in the same loop.
    Exception* e = handler.Run([&] { TGfxScaler::StartScaling(&t, 0, 0); });
    if (e != nullptr) {
      EXPECT_STREQ(e->name, exOutOfMemory);
      EXPECT_EQ(reinterpret_cast<long>(e->data), kOSErrOutOfMemory);
      EXPECT_EQ(TGfxScaler::gScale, nullptr);
      EXPECT_EQ(fPort.grafProcs, nullptr);
      ++failed;
    } else {
      ASSERT_NE(TGfxScaler::gScale, nullptr);
      TGfxScaler::StopScaling();
      ++made;
    }
    // The filler goes first, so that the check after it sees a heap holding nothing of the test's
    // own.
    if (filler != nullptr) DisposPtr(filler);
    EXPECT_HEAP_SOUND(heap.heap());
  }
  // More than one failing size shows that the failure was met at several amounts of memory, and at
  // least one success shows that the range reaches far enough.
  EXPECT_GT(failed, 1);
  EXPECT_GT(made, 0) << failed;
}

}  // namespace

}  // namespace gfx_scaler_test
