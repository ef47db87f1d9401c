// The scaled clip and visible regions: the clip bookkeeping as a sequence of drawing calls (unchanged,
// changed in source coordinates, set back, changed twice, replaced), wide-open regions, the visible
// region through the outermost transform only, and the answers without a scaler.
#include <gtest/gtest.h>

#include "graphics/GfxScaler.h"
#include "tests/graphics/RegionTestSupport.h"
#include "tests/graphics/ScalerTestSupport.h"

namespace {

class ScaledRegionsTest : public ScalerPortTest {
 protected:
  void SetUp() override {
    ScalerPortTest::SetUp();
    Canvas(200, 200);
  }
  // The clip that one drawing call gets.
  bool ClipInForceIs(RgnHandle expected) {
    TGfxScaler* scaler = TGfxScaler::gScale;
    RgnHandle own = fPort.clipRgn;
    scaler->SetupScalingRegions();
    const bool installed = fPort.clipRgn == scaler->fScaledClip && scaler->fSavedClip == own &&
                           (scaler->fFeatures & kScalerRegionsInstalled) != 0;
    const bool equal = EqualRgn(fPort.clipRgn, expected);
    scaler->RestoreScalingRegions();
    return installed && equal && fPort.clipRgn == own && (scaler->fFeatures & kScalerRegionsInstalled) == 0;
  }
};

TEST_F(ScaledRegionsTest, TheClipBookkeepingThroughASequenceOfChanges) {
  TOwnedRegion destinationClip(Rect{0, 0, 150, 150});
  SetClip(destinationClip);
  TTransform outer = TransformOf(Rect{0, 0, 50, 50}, Rect{0, 0, 100, 100});
  TGfxScaler::StartScaling(&outer, 0, 0);
  TGfxScaler* scaler = TGfxScaler::gScale;
  // Unchanged since the start: that clip, unmapped.
  EXPECT_TRUE(ClipInForceIs(destinationClip));
  EXPECT_EQ(scaler->fPrevOrigClip, nullptr);

  // A clip set in source coordinates: mapped through the stack, cut by the clip before it.
  TOwnedRegion sourceClip(Rect{10, 10, 70, 70});
  SetClip(sourceClip);
  TOwnedRegion expected(Rect{20, 20, 140, 140});
  EXPECT_TRUE(ClipInForceIs(expected));
  EXPECT_NE(scaler->fPrevOrigClip, nullptr);
  EXPECT_EQ(scaler->fPrevLevel, 1);
  EXPECT_TRUE(EqualRgn(scaler->fOrigClip, sourceClip));
  // The same clip again changes nothing.
  EXPECT_TRUE(ClipInForceIs(expected));

  // A translation by (8, 4) pushed inside: another clip is mapped at the remembered depth, through the
  // outer transform alone, and cut by the remembered scaled clip, which stays remembered.
  TTransform inner = TransformOf(Rect{0, 0, 50, 50}, Rect{2, 4, 52, 54});
  TGfxScaler::StartScaling(&inner, 0, 0);
  TOwnedRegion thirdClip(Rect{5, 5, 20, 90});
  SetClip(thirdClip);
  EXPECT_TRUE(ClipInForceIs(TOwnedRegion(Rect{10, 10, 40, 150})));
  EXPECT_NE(scaler->fPrevOrigClip, nullptr);
  EXPECT_TRUE(EqualRgn(scaler->fPrevScaledClip, destinationClip));

  // Back to the first clip: its scaled clip exactly, and one pair again.
  SetClip(destinationClip);
  EXPECT_TRUE(ClipInForceIs(destinationClip));
  EXPECT_EQ(scaler->fPrevOrigClip, nullptr);
  EXPECT_EQ(scaler->fPrevScaledClip, nullptr);

  // A change now is mapped through both transforms at the present depth.
  SetClip(sourceClip);
  EXPECT_TRUE(ClipInForceIs(TOwnedRegion(Rect{24, 28, 144, 148})));
  EXPECT_EQ(scaler->fPrevLevel, 2);

  // Between calls the clip in force is still the scaled one.
  EXPECT_EQ(TGfxScaler::GetActualClip(), scaler->fScaledClip);
}

TEST_F(ScaledRegionsTest, AWideOpenClipReplacedByAnotherWideOpenOneIsUnchanged) {
  TTransform t = TransformOf(Rect{0, 0, 50, 50}, Rect{0, 0, 100, 100});
  TGfxScaler::StartScaling(&t, 0, 0);
  TGfxScaler* scaler = TGfxScaler::gScale;
  RgnHandle own = fPort.clipRgn;
  TOwnedRegion otherWide(Rect{-32768, -32768, 32767, 32767});
  ASSERT_FALSE(EqualRgn(otherWide, own));
  fPort.clipRgn = otherWide;
  EXPECT_TRUE(ClipInForceIs(own));
  EXPECT_EQ(scaler->fPrevOrigClip, nullptr);
  fPort.clipRgn = own;
}

TEST_F(ScaledRegionsTest, ReplaceClipForgetsTheRememberedPair) {
  TTransform t = TransformOf(Rect{0, 0, 50, 50}, Rect{0, 0, 100, 100});
  TGfxScaler::StartScaling(&t, 0, 0);
  TGfxScaler* scaler = TGfxScaler::gScale;
  TOwnedRegion sourceClip(Rect{10, 10, 20, 20});
  SetClip(sourceClip);
  ASSERT_TRUE(ClipInForceIs(TOwnedRegion(Rect{20, 20, 40, 40})));
  ASSERT_NE(scaler->fPrevOrigClip, nullptr);
  TOwnedRegion base(Rect{0, 0, 30, 30});
  EXPECT_EQ(TGfxScaler::ReplaceClip(base, sourceClip, 1), 1);
  EXPECT_EQ(scaler->fPrevOrigClip, nullptr);
  EXPECT_EQ(scaler->fPrevScaledClip, nullptr);
  EXPECT_TRUE(EqualRgn(scaler->fScaledClip, TOwnedRegion(Rect{20, 20, 30, 30})));
  EXPECT_TRUE(EqualRgn(scaler->fOrigClip, fPort.clipRgn));
  // A null clip makes the scaled clip a copy of the base; a wide-open one cuts it unmapped.
  TGfxScaler::LowLevelReplaceClip(base, nullptr, 1);
  EXPECT_TRUE(EqualRgn(scaler->fScaledClip, base));
  TOwnedRegion wide(Rect{-32767, -32767, 32767, 32767});
  TGfxScaler::LowLevelReplaceClip(base, wide, 1);
  EXPECT_TRUE(EqualRgn(scaler->fScaledClip, base));
  // A wide-open base cut by the clip mapped at depth 1.
  TGfxScaler::LowLevelReplaceClip(wide, sourceClip, 1);
  EXPECT_TRUE(EqualRgn(scaler->fScaledClip, TOwnedRegion(Rect{20, 20, 40, 40})));
}

TEST_F(ScaledRegionsTest, WithoutAScalerTheCurrentPortsRegionsAnswer) {
  TOwnedRegion base(Rect{0, 0, 30, 30});
  TOwnedRegion clip(Rect{10, 10, 50, 50});
  EXPECT_EQ(TGfxScaler::GetActualClip(), fPort.clipRgn);
  EXPECT_EQ(TGfxScaler::GetActualVis(), fPort.visRgn);
  EXPECT_EQ(TGfxScaler::LowLevelReplaceClip(base, clip, 0), 0);
  EXPECT_TRUE(EqualRgn(fPort.clipRgn, TOwnedRegion(Rect{10, 10, 30, 30})));
  EXPECT_EQ(TGfxScaler::ReplaceClip(base, nullptr, 0), 0);
  EXPECT_TRUE(EqualRgn(fPort.clipRgn, base));
}

TEST_F(ScaledRegionsTest, TheVisibleRegionIsMappedThroughTheOutermostTransformOnly) {
  TOwnedRegion ownVis(Rect{0, 0, 40, 40});
  CopyRgn(ownVis, fPort.visRgn);
  TTransform outer = TransformOf(Rect{0, 0, 50, 50}, Rect{0, 0, 100, 100});
  TTransform inner = TransformOf(Rect{0, 0, 50, 50}, Rect{0, 0, 150, 150});
  TGfxScaler::StartScaling(&outer, 1, 0);
  TGfxScaler::StartScaling(&inner, 0, 0);
  TGfxScaler* scaler = TGfxScaler::gScale;
  RgnHandle portVis = fPort.visRgn;
  scaler->SetupScalingRegions();
  EXPECT_EQ(fPort.visRgn, scaler->fScaledVis);
  EXPECT_TRUE(EqualRgn(fPort.visRgn, TOwnedRegion(Rect{0, 0, 80, 80})));
  scaler->RestoreScalingRegions();
  EXPECT_EQ(fPort.visRgn, portVis);
  EXPECT_EQ(TGfxScaler::GetActualVis(), scaler->fScaledVis);
  // Unchanged: mapped once, not again.
  scaler->SetupScalingRegions();
  EXPECT_TRUE(EqualRgn(fPort.visRgn, TOwnedRegion(Rect{0, 0, 80, 80})));
  scaler->RestoreScalingRegions();
  // A wide-open visible region is drawn with a plain copy once a mapped one exists.
  SetRectRgn(fPort.visRgn, -32767, -32767, 32767, 32767);
  scaler->SetupScalingRegions();
  EXPECT_EQ(fPort.visRgn, scaler->fScaledVis);
  EXPECT_TRUE(IsWideOpenRgn(fPort.visRgn));
  scaler->RestoreScalingRegions();
}

TEST_F(ScaledRegionsTest, VisibleRegionsLeftAlone) {
  // Not asked for: never touched.
  TOwnedRegion ownVis(Rect{0, 0, 40, 40});
  CopyRgn(ownVis, fPort.visRgn);
  TTransform t = TransformOf(Rect{0, 0, 50, 50}, Rect{0, 0, 100, 100});
  TGfxScaler::StartScaling(&t, 0, 0);
  RgnHandle portVis = fPort.visRgn;
  TGfxScaler::gScale->SetupScalingRegions();
  EXPECT_EQ(fPort.visRgn, portVis);
  EXPECT_EQ(TGfxScaler::gScale->fScaledVis, nullptr);
  TGfxScaler::gScale->RestoreScalingRegions();
  TGfxScaler::StopScaling();
  // Asked for with a wide-open visible region: the port keeps its own.
  SetRectRgn(fPort.visRgn, -32767, -32767, 32767, 32767);
  TGfxScaler::StartScaling(&t, 1, 0);
  TGfxScaler::gScale->SetupScalingRegions();
  EXPECT_EQ(fPort.visRgn, portVis);
  TGfxScaler::gScale->RestoreScalingRegions();
  TGfxScaler::StopScaling();
  // Asked for with no transform to map through: a plain copy, unmapped.
  CopyRgn(ownVis, fPort.visRgn);
  TGfxScaler::StartScaling(nullptr, 1, 0);
  TGfxScaler::gScale->SetupScalingRegions();
  EXPECT_NE(fPort.visRgn, portVis);
  EXPECT_TRUE(EqualRgn(fPort.visRgn, ownVis));
  TGfxScaler::gScale->RestoreScalingRegions();
}

}  // namespace
