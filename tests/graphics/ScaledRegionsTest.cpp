// The scaled clip and visible regions: the clip bookkeeping as a sequence of drawing calls (unchanged,
// changed in source coordinates, set back, changed twice, replaced), wide-open regions, the visible
// region through the outermost transform only, and the answers without a scaler.
#include <gtest/gtest.h>

#include "graphics/GfxScaler.h"
#include "tests/graphics/ShapeTestSupport.h"

namespace {

TTransform Transform(Rect src, Rect dst) {
  TTransform t;
  t.Setup(&src, &dst, 0);
  return t;
}

// A region owned by the test.
class TestRgn {
 public:
  explicit TestRgn(Rect r) : fRgn(NewRgn()) { RectRgn(fRgn, &r); }
  ~TestRgn() { DisposeRgn(fRgn); }
  TestRgn(const TestRgn&) = delete;
  TestRgn& operator=(const TestRgn&) = delete;
  operator RgnHandle() const { return fRgn; }

 private:
  RgnHandle fRgn;
};

class ScaledRegionsTest : public ShapePortTest {
 protected:
  void SetUp() override {
    ShapePortTest::SetUp();
    Canvas(200, 200);
  }
  void TearDown() override {
    while (TGfxScaler::gScale != nullptr)
      TGfxScaler::StopScaling();
    ShapePortTest::TearDown();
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
  TestRgn destinationClip(Rect{0, 0, 150, 150});
  SetClip(destinationClip);
  TTransform outer = Transform(Rect{0, 0, 50, 50}, Rect{0, 0, 100, 100});
  TGfxScaler::StartScaling(&outer, 0, 0);
  TGfxScaler* scaler = TGfxScaler::gScale;
  // Unchanged since the start: that clip, unmapped.
  EXPECT_TRUE(ClipInForceIs(destinationClip));
  EXPECT_EQ(scaler->fPrevOrigClip, nullptr);

  // A clip set in source coordinates: mapped through the stack, cut by the clip before it.
  TestRgn sourceClip(Rect{10, 10, 70, 70});
  SetClip(sourceClip);
  TestRgn expected(Rect{20, 20, 140, 140});
  EXPECT_TRUE(ClipInForceIs(expected));
  EXPECT_NE(scaler->fPrevOrigClip, nullptr);
  EXPECT_EQ(scaler->fPrevLevel, 1);
  EXPECT_TRUE(EqualRgn(scaler->fOrigClip, sourceClip));
  // The same clip again changes nothing.
  EXPECT_TRUE(ClipInForceIs(expected));

  // A translation by (8, 4) pushed inside: another clip is mapped at the remembered depth, through the
  // outer transform alone, and cut by the remembered scaled clip, which stays remembered.
  TTransform inner = Transform(Rect{0, 0, 50, 50}, Rect{2, 4, 52, 54});
  TGfxScaler::StartScaling(&inner, 0, 0);
  TestRgn thirdClip(Rect{5, 5, 20, 90});
  SetClip(thirdClip);
  EXPECT_TRUE(ClipInForceIs(TestRgn(Rect{10, 10, 40, 150})));
  EXPECT_NE(scaler->fPrevOrigClip, nullptr);
  EXPECT_TRUE(EqualRgn(scaler->fPrevScaledClip, destinationClip));

  // Back to the first clip: its scaled clip exactly, and one pair again.
  SetClip(destinationClip);
  EXPECT_TRUE(ClipInForceIs(destinationClip));
  EXPECT_EQ(scaler->fPrevOrigClip, nullptr);
  EXPECT_EQ(scaler->fPrevScaledClip, nullptr);

  // A change now is mapped through both transforms at the present depth.
  SetClip(sourceClip);
  EXPECT_TRUE(ClipInForceIs(TestRgn(Rect{24, 28, 144, 148})));
  EXPECT_EQ(scaler->fPrevLevel, 2);

  // Between calls the clip in force is still the scaled one.
  EXPECT_EQ(TGfxScaler::GetActualClip(), scaler->fScaledClip);
}

TEST_F(ScaledRegionsTest, AWideOpenClipReplacedByAnotherWideOpenOneIsUnchanged) {
  TTransform t = Transform(Rect{0, 0, 50, 50}, Rect{0, 0, 100, 100});
  TGfxScaler::StartScaling(&t, 0, 0);
  TGfxScaler* scaler = TGfxScaler::gScale;
  RgnHandle own = fPort.clipRgn;
  TestRgn otherWide(Rect{-32768, -32768, 32767, 32767});
  ASSERT_FALSE(EqualRgn(otherWide, own));
  fPort.clipRgn = otherWide;
  EXPECT_TRUE(ClipInForceIs(own));
  EXPECT_EQ(scaler->fPrevOrigClip, nullptr);
  fPort.clipRgn = own;
}

TEST_F(ScaledRegionsTest, ReplaceClipForgetsTheRememberedPair) {
  TTransform t = Transform(Rect{0, 0, 50, 50}, Rect{0, 0, 100, 100});
  TGfxScaler::StartScaling(&t, 0, 0);
  TGfxScaler* scaler = TGfxScaler::gScale;
  TestRgn sourceClip(Rect{10, 10, 20, 20});
  SetClip(sourceClip);
  ASSERT_TRUE(ClipInForceIs(TestRgn(Rect{20, 20, 40, 40})));
  ASSERT_NE(scaler->fPrevOrigClip, nullptr);
  TestRgn base(Rect{0, 0, 30, 30});
  EXPECT_EQ(TGfxScaler::ReplaceClip(base, sourceClip, 1), 1);
  EXPECT_EQ(scaler->fPrevOrigClip, nullptr);
  EXPECT_EQ(scaler->fPrevScaledClip, nullptr);
  EXPECT_TRUE(EqualRgn(scaler->fScaledClip, TestRgn(Rect{20, 20, 30, 30})));
  EXPECT_TRUE(EqualRgn(scaler->fOrigClip, fPort.clipRgn));
  // A null clip makes the scaled clip a copy of the base; a wide-open one cuts it unmapped.
  TGfxScaler::LowLevelReplaceClip(base, nullptr, 1);
  EXPECT_TRUE(EqualRgn(scaler->fScaledClip, base));
  TestRgn wide(Rect{-32767, -32767, 32767, 32767});
  TGfxScaler::LowLevelReplaceClip(base, wide, 1);
  EXPECT_TRUE(EqualRgn(scaler->fScaledClip, base));
  // A wide-open base cut by the clip mapped at depth 1.
  TGfxScaler::LowLevelReplaceClip(wide, sourceClip, 1);
  EXPECT_TRUE(EqualRgn(scaler->fScaledClip, TestRgn(Rect{20, 20, 40, 40})));
}

TEST_F(ScaledRegionsTest, WithoutAScalerTheCurrentPortsRegionsAnswer) {
  TestRgn base(Rect{0, 0, 30, 30});
  TestRgn clip(Rect{10, 10, 50, 50});
  EXPECT_EQ(TGfxScaler::GetActualClip(), fPort.clipRgn);
  EXPECT_EQ(TGfxScaler::GetActualVis(), fPort.visRgn);
  EXPECT_EQ(TGfxScaler::LowLevelReplaceClip(base, clip, 0), 0);
  EXPECT_TRUE(EqualRgn(fPort.clipRgn, TestRgn(Rect{10, 10, 30, 30})));
  EXPECT_EQ(TGfxScaler::ReplaceClip(base, nullptr, 0), 0);
  EXPECT_TRUE(EqualRgn(fPort.clipRgn, base));
}

TEST_F(ScaledRegionsTest, TheVisibleRegionIsMappedThroughTheOutermostTransformOnly) {
  TestRgn ownVis(Rect{0, 0, 40, 40});
  CopyRgn(ownVis, fPort.visRgn);
  TTransform outer = Transform(Rect{0, 0, 50, 50}, Rect{0, 0, 100, 100});
  TTransform inner = Transform(Rect{0, 0, 50, 50}, Rect{0, 0, 150, 150});
  TGfxScaler::StartScaling(&outer, 1, 0);
  TGfxScaler::StartScaling(&inner, 0, 0);
  TGfxScaler* scaler = TGfxScaler::gScale;
  RgnHandle portVis = fPort.visRgn;
  scaler->SetupScalingRegions();
  EXPECT_EQ(fPort.visRgn, scaler->fScaledVis);
  EXPECT_TRUE(EqualRgn(fPort.visRgn, TestRgn(Rect{0, 0, 80, 80})));
  scaler->RestoreScalingRegions();
  EXPECT_EQ(fPort.visRgn, portVis);
  EXPECT_EQ(TGfxScaler::GetActualVis(), scaler->fScaledVis);
  // Unchanged: mapped once, not again.
  scaler->SetupScalingRegions();
  EXPECT_TRUE(EqualRgn(fPort.visRgn, TestRgn(Rect{0, 0, 80, 80})));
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
  TestRgn ownVis(Rect{0, 0, 40, 40});
  CopyRgn(ownVis, fPort.visRgn);
  TTransform t = Transform(Rect{0, 0, 50, 50}, Rect{0, 0, 100, 100});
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
