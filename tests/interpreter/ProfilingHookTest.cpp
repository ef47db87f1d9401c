// The per-call profiling switch and procedure: what each answers, when profiling counts as active, and
// that the global interpreter's fast loop runs only while it is not.
#include "interpreter/ScriptCalls.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace {

void FirstProfiler(const RefVar&, const RefVar&, long, long, FramesProfilingKind, void*) {}
void SecondProfiler(const RefVar&, const RefVar&, long, long, FramesProfilingKind, void*) {}

int gFirstData = 1;
int gSecondData = 2;

class ProfilingHookTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
    // Let the fast loop run as far as everything but profiling is concerned.
    gInterpreter->instructionsStable = true;
    gInterpreter->SetFastLoopFlag();
  }
};

TEST_F(ProfilingHookTest, EnablingAnswersTheFormerState) {
  EXPECT_FALSE(EnableFramesFunctionProfiling(true));
  EXPECT_EQ(gFramesFunctionProfilingEnabled, kFramesProfilingOn);
  EXPECT_TRUE(EnableFramesFunctionProfiling(true));
  EXPECT_TRUE(EnableFramesFunctionProfiling(false));
  EXPECT_EQ(gFramesFunctionProfilingEnabled, 0u);
  EXPECT_FALSE(EnableFramesFunctionProfiling(false));
}

TEST_F(ProfilingHookTest, InstallingAnswersThePreviousPair) {
  FramesProfilerInstallation none = InstallFramesFunctionProfiler(FirstProfiler, &gFirstData);
  EXPECT_EQ(none.procedure, nullptr);
  EXPECT_EQ(none.data, nullptr);
  FramesProfilerInstallation first = InstallFramesFunctionProfiler(SecondProfiler, &gSecondData);
  EXPECT_EQ(first.procedure, FirstProfiler);
  EXPECT_EQ(first.data, &gFirstData);
  EXPECT_EQ(gFramesFunctionProfiler, SecondProfiler);
  EXPECT_EQ(gFramesFunctionProfilerData, &gSecondData);
}

// Profiling is active with both the enabled word and a procedure, in whichever order they come; the
// fast loop, which calls no hook, runs exactly while it is not.
TEST_F(ProfilingHookTest, TheFastLoopRunsOnlyWhileProfilingIsInactive) {
  ASSERT_EQ(gInterpreter->fastLoop, 1);
  EnableFramesFunctionProfiling(true);
  EXPECT_FALSE(FramesProfilingActive());
  EXPECT_EQ(gInterpreter->fastLoop, 1);

  InstallFramesFunctionProfiler(FirstProfiler, nullptr);
  EXPECT_TRUE(FramesProfilingActive());
  EXPECT_EQ(gInterpreter->fastLoop, 0);

  // A null procedure makes profiling inactive while the word still says on.
  FramesProfilerInstallation previous = InstallFramesFunctionProfiler(nullptr, nullptr);
  EXPECT_EQ(previous.procedure, FirstProfiler);
  EXPECT_EQ(gFramesFunctionProfilingEnabled, kFramesProfilingOn);
  EXPECT_FALSE(FramesProfilingActive());
  EXPECT_EQ(gInterpreter->fastLoop, 1);

  // The other order: procedure first, then the switch.
  EnableFramesFunctionProfiling(false);
  InstallFramesFunctionProfiler(SecondProfiler, nullptr);
  EXPECT_EQ(gInterpreter->fastLoop, 1);
  EnableFramesFunctionProfiling(true);
  EXPECT_EQ(gInterpreter->fastLoop, 0);
  EnableFramesFunctionProfiling(false);
  EXPECT_EQ(gInterpreter->fastLoop, 1);
}

long gProfiledCalls = 0;
long gProfiledReturns = 0;
void CountingProfiler(const RefVar&, const RefVar&, long, long interpreterId, FramesProfilingKind kind,
                      void* data) {
  EXPECT_EQ(interpreterId, 0);
  EXPECT_EQ(data, &gFirstData);
  if (kind == kProfileCall) ++gProfiledCalls;
  if (kind == kProfileReturn) ++gProfiledReturns;
}

// Once switched on with a procedure, the procedure sees the calls that scripts make, and stops seeing
// them when switched off again.
TEST_F(ProfilingHookTest, TheProcedureSeesCallsWhileProfilingIsActive) {
  gProfiledCalls = gProfiledReturns = 0;
  RefVar name(Intern("abs"));
  RefVar abs(GetFrameSlotRef(gFunctionFrame, name));
  RefVar minusThree(MAKEINT(-3));
  InstallFramesFunctionProfiler(CountingProfiler, &gFirstData);
  EnableFramesFunctionProfiling(true);
  EXPECT_EQ(VSCall(abs, minusThree), MAKEINT(3));
  EXPECT_EQ(gProfiledCalls, 1);
  EXPECT_EQ(gProfiledReturns, 1);
  EnableFramesFunctionProfiling(false);
  VSCall(abs, minusThree);
  EXPECT_EQ(gProfiledCalls, 1);
}

}  // namespace
