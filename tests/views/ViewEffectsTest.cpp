// View effects on the simulated clock: the screen at every step of the multi-step effect (slides down
// and up and a wipe, shown and hidden), the effect word's fields, effects switched off by `nofx`, a
// poof of at least 89 by 54, a crumple with the random numbers seeded, and the effect functions on a
// frame whose view is closed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/GrafPorts.h"
#include "graphics/PixelMaps.h"
#include "graphics/ScreenBridge.h"
#include "kernel/RealClock.h"
#include "kernel/host/HostMachine.h"
#include "objects/ObjectSystem.h"
#include "tests/support/views/ScriptedPen.h"
#include "tests/support/views/ViewFunctionsHost.h"
#include "views/core/ViewEffects.h"
#include "views/core/ViewFunctions.h"

namespace view_effects_test {

// The view: 8 by 9 pixels at (20, 20), white, with a black band over its rows 3 to 5.
constexpr long kLeft = 20;
constexpr long kTop = 20;
constexpr long kWidth = 8;
constexpr long kHeight = 9;

// What the screen shows of the view's rows at each wait, and of a watched rectangle when one is set.
std::vector<std::string> gSteps;
std::vector<std::string> gWatched;
Rect gWatch{0, 0, 0, 0};
unsigned long gWaited = 0;

// One character a row of the view's area: '#' all black, '.' all white, '?' mixed.
std::string Rows() {
  std::string rows;
  for (long v = kTop; v < kTop + kHeight; ++v) {
    long black = 0;
    for (long h = kLeft; h < kLeft + kWidth; ++h)
      black += GetPixel(&gfxGlobals.screenBits, h, v) != 0 ? 1 : 0;
    rows += black == kWidth ? '#' : black == 0 ? '.' : '?';
  }
  return rows;
}

void RecordingWait(unsigned long ticks) {
  gSteps.push_back(Rows());
  if (gWatch.bottom > gWatch.top) gWatched.push_back(ViewFunctionsHostTest::Art(gWatch));
  gWaited += ticks;
  HostAdvanceClock(static_cast<unsigned long>(ticks * kTickUnits));
}

class ViewEffectsTest : public ViewFunctionsHostTest {
 protected:
  void SetUp() override {
    ViewFunctionsHostTest::SetUp();
    fSavedWait = gHostWaitHook;
    gHostWaitHook = RecordingWait;
    gSteps.clear();
    gWatched.clear();
    gWatch = Rect{0, 0, 0, 0};
    gWaited = 0;
    fSavedSound = gViewSoundServices;
    gSounds = 0;
    gViewSoundServices.playSound = [](const RefVar&) { ++gSounds; };
    gRootView->Update();
  }
  void TearDown() override {
    gHostWaitHook = fSavedWait;
    gViewSoundServices = fSavedSound;
    ViewFunctionsHostTest::TearDown();
  }
  // The view, hidden or shown, with the effect word.
  TView* Banded(long effect, bool visible) {
    std::string source = "{viewClass: 74, viewFlags: " + std::to_string(visible ? 1 : 0) +
                         ", viewFormat: 0x1, viewBounds: {left: 20, top: 20, right: 28, bottom: 29},"
                         " showSound: {sound: 1}, hideSound: {sound: 2}, viewEffect: " +
                         std::to_string(effect) +
                         ", viewChildren: [{viewClass: 74, viewFlags: 1, viewFormat: 0x5,"
                         " viewBounds: {left: 0, top: 3, right: 8, bottom: 6}}]}";
    TView* view = Open(source.c_str());
    if (visible) view->Dirty(nullptr);
    gRootView->Update();
    return view;
  }

  void (*fSavedWait)(unsigned long) = nullptr;
  TViewSoundServices fSavedSound{};
  static long gSounds;
};
long ViewEffectsTest::gSounds = 0;

struct StepCase {
  long effect;
  bool show;
  std::vector<std::string> steps;  // the screen at each wait
  std::string final;
};

TEST_F(ViewEffectsTest, TheMultiStepEffectDrawsEachStepOnTheClock) {
  const StepCase cases[] = {
      // Slides down into place: the bottom part of the image at the top.
      {0x20000, true, {".........", "###......"}, "...###..."},
      // Slides up: the top part at the bottom.
      {0x20800, true, {".........", "......###"}, "...###..."},
      // A wipe downward: the top part at the top.
      {0xA0000, true, {".........", "...###..."}, "...###..."},
      // Hidden: the last step only puts back the screen.
      {0x20000, false, {"###......", "........."}, "........."},
  };
  for (const StepCase& c : cases) {
    TView* view = Banded(c.effect, !c.show);
    gSteps.clear();
    gWaited = 0;
    gSounds = 0;
    if (c.show)
      view->Show();
    else
      view->Hide();
    EXPECT_EQ(gSteps, c.steps) << std::hex << c.effect << " show " << c.show;
    EXPECT_EQ(gWaited, 6U) << std::hex << c.effect;
    gRootView->Update();
    EXPECT_EQ(Rows(), c.final) << std::hex << c.effect;
    EXPECT_EQ(gSounds, 1);
    view->RemoveView();
    gRootView->Update();
  }
}

TEST_F(ViewEffectsTest, TheEffectWordGivesStepsAndTicks) {
  // 16 steps, 15 ticks apart.
  TView* view = Banded(0x20000 | (15UL << 21) | (15UL << 25), false);
  view->Show();
  EXPECT_EQ(gSteps.size(), 15U);
  EXPECT_EQ(gWaited, 15U * 15U);
}

TEST_F(ViewEffectsTest, NofxShowsAtOnceAndStillPlaysTheSound) {
  Evaluate("vars.userConfiguration.nofx := 1");
  TView* view = Banded(0x20000, false);
  view->Show();
  EXPECT_TRUE(gSteps.empty());
  EXPECT_EQ(Rows(), "...###...");
  EXPECT_EQ(gSounds, 1);
  // The slide effects are kind 2: still enabled.
  SetSlot(RefVar(gVarFrame), "v", RefVar(Frame(view)));
  Evaluate("v:SlideEffect(-4, 1, nil, nil, nil)");
  EXPECT_FALSE(gSteps.empty());
}

TEST_F(ViewEffectsTest, APoofIsAtLeast89By54AndPutsTheScreenBack) {
  TView* view = Banded(0, true);
  std::string before = Art(R(0, 0, 120, 80));
  TAnimate animate;
  animate.SetupPoofEffect(view, R(30, 30, 40, 40));
  EXPECT_EQ(RectText(animate.EffectRect()), RectText(R(-9, 8, 80, 62)));
  gWatch = R(0, 0, 120, 80);
  animate.DoEffect(RefVar());
  EXPECT_EQ(gSteps.size(), 3U);
  EXPECT_EQ(gWaited, 5U);
  ASSERT_EQ(gWatched.size(), 3U);
  // Each cloud shows before the screen is put back.
  for (const std::string& cloud : gWatched)
    EXPECT_NE(cloud, before);
  EXPECT_NE(gWatched[0], gWatched[1]);
  EXPECT_EQ(Art(R(0, 0, 120, 80)), before);
  // A large area keeps its size.
  TAnimate large;
  large.SetupPoofEffect(view, R(0, 0, 100, 60));
  EXPECT_EQ(RectText(large.EffectRect()), RectText(R(0, 0, 100, 60)));
}

TEST_F(ViewEffectsTest, ACrumpleWithSeededRandomNumbersIsTheSameEachTime) {
  auto run = [&] {
    gRootView->Dirty(nullptr);
    gRootView->Update();
    TView* view = Banded(0, true);
    Rect can = R(200, 280, 240, 320);
    std::string before = Art(can);
    std::vector<std::string> frames;
    gWatch = R(0, 0, 240, 320);
    gWatched.clear();
    SetRandSeed(1);
    gSteps.clear();
    gWaited = 0;
    TAnimate animate;
    animate.SetupTrashEffect(view);
    view->Hide();
    animate.DoEffect(RefVar());
    frames = gWatched;
    frames.push_back(std::to_string(gWaited));
    // The trash can's corner of the screen is as it was.
    EXPECT_EQ(Art(can), before);
    gWatch = Rect{0, 0, 0, 0};
    view->RemoveView();
    gRootView->Update();
    return frames;
  };
  std::vector<std::string> first = run();
  std::vector<std::string> second = run();
  EXPECT_EQ(first, second);
  // Six crumple frames 8 ticks apart, the flight 4 ticks a frame, and 30 ticks before the can is cleared.
  ASSERT_GE(first.size(), 8U);
  EXPECT_GT(std::stoul(first.back()), 6U * 8U + 30U);
}

TEST_F(ViewEffectsTest, EffectFunctionsOnAFrameWithoutAViewDoNothing) {
  RefVar frame(Evaluate("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}"));
  SetSlot(frame, "_proto", RefVar(MakeViewMethods()));
  SetSlot(RefVar(gVarFrame), "f", frame);
  for (const char* source :
       {"f:Effect(0x20000, nil, nil, nil, nil)", "f:SlideEffect(4, 1, nil, nil, nil)",
        "f:RevealEffect(4, {left: 0, top: 0, right: 4, bottom: 4}, nil, nil, nil)", "f:delete(nil, nil)"}) {
    ThrownView thrown = CatchView([&] { EXPECT_EQ(Evaluate(source), NILREF) << source; });
    EXPECT_FALSE(thrown.thrown) << source << " " << thrown.message;
  }
  EXPECT_TRUE(gSteps.empty());
}

TEST_F(ViewEffectsTest, TheEffectMethodSendsItsMessageBetweenSetUpAndEffect) {
  TView* view = Banded(0, false);
  SetSlot(RefVar(gVarFrame), "v", RefVar(Frame(view)));
  Evaluate("v.Reveal := func(x) begin AddArraySlot(vars.trace, x); :show() end");
  Evaluate("v:Effect(0x20000, nil, 'showSound, 'Reveal, ['shown])");
  EXPECT_EQ(Trace(), "shown");
  EXPECT_EQ(gSteps.size(), 2U);
  EXPECT_EQ(Rows(), "...###...");
}

}  // namespace view_effects_test
