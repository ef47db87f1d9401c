// The script profiler: its counts and times driven through the interpreter's hook with a clock that
// ticks 1000 ns at every reading, compiled scripts under it, its report, and the program writing the
// report that VELTOR_VS_PROFILE names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "compiler/CompilerEntry.h"
#include "interpreter/ArithmeticNatives.h"
#include "interpreter/Functions.h"
#include "interpreter/Instructions.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterSetup.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VSProfiler.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectSystem.h"
#include "tests/tool/ToolTestSupport.h"
#include "tool/DebugNatives.h"
#include "tool/ProfilerHooks.h"

namespace {

// These tests measure the script profiler with a clock that moves only when it is read, so
// expected times are exact counts of readings. Events come either from compiled scripts or
// straight from the interpreter's hook, and each call or return reads the clock once. A time is
// therefore the number of readings between two events, and one extra reading in the profiler or
// collector would change the expected figures. Profiler and clock are process-wide state, which
// the fixture prepares and puts back around each test. The table's capacity and the environment
// variable are tested in separate processes.
constexpr uint64_t kTick = 1000;
uint64_t gTicks = 0;
uint64_t TickingClock() {
  // Advances before answering, so two readings never agree and even the shortest call lasts one
  // tick.
  return gTicks += kTick;
}

struct Counts {
  unsigned long calls = 0;
  unsigned long inclusive = 0;
  unsigned long exclusive = 0;
};

class ProfilerTest : public ScriptToolTest {
 protected:
  // The ticking clock is in place before the start, so that no interval mixes host time with
  // ticks. The reset then drops what earlier tests, or the start itself, may have left in the
  // table.
  void SetUp() override {
    ScriptToolTest::SetUp();
    InstallProfilerHooks();
    VSProfilerInit();
    gProfilerClock = TickingClock;
    ASSERT_TRUE(VSProfilerStart(0));
    VSProfilerReset();
  }
  // The profiler stops before its host clock comes back, so a running activation is never measured
  // with two different clocks.
  void TearDown() override {
    VSProfilerStop();
    VSProfilerReset();
    gProfilerClock = ProfilerHostClock;
    ScriptToolTest::TearDown();
  }

  // One event of the interpreter's hook, as a call or return at a control position reports it.
  static void Hook(const RefVar& callee, long controlPosition, FramesProfilingKind kind) {
    // The caller is left empty, since these tests look only at the callee's figures. The control
    // position stands for the depth: a nested call gets a higher one, and its return must repeat
    // the same one.
    RefVar caller;
    gFramesFunctionProfiler(caller, callee, controlPosition, 0, kind, gFramesFunctionProfilerData);
  }
  static Counts CountsOf(const RefVar& function) {
    Counts counts;
    // A function without an entry fails the test here, so its zero counts cannot pass for a real
    // result.
    EXPECT_TRUE(VSProfilerCounts(function, &counts.calls, &counts.inclusive, &counts.exclusive));
    return counts;
  }
  // While the profiler runs, writing a report reads the clock once, so a call in the middle of a
  // trace pushes later events one tick on.
  static std::string Report() {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    VSProfilerWriteReport(stream);
    // The stream must be closed before the buffer is used: only a flush or close makes the pointer
    // and size valid. The buffer then belongs to the caller, who frees it.
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
  }
  // Distinct callees of kind "other": fresh frames.
  static Ref Other() { return AllocateFrame(); }
};

TEST_F(ProfilerTest, TwoClosuresOfOneFunctionShareAnEntry) {
  RefVar closures(Run("DefGlobalFn('mk, func(n) func(x) x + n);"
                      "local a := mk(1); local b := mk(2);"
                      "call a with (1); call b with (2); call a with (3); [a, b]"));
  RefVar a(Slots(closures.Get())[0]);
  RefVar b(Slots(closures.Get())[1]);
  // Two distinct function objects are needed, or the shared count would prove nothing. With two
  // calls of a and one of b, each must answer 3, because the entry belongs to the code they have
  // in common.
  ASSERT_NE(a.Get(), b.Get());
  EXPECT_EQ(CountsOf(a).calls, 3u);
  EXPECT_EQ(CountsOf(b).calls, 3u);
  RefVar mk(GetFrameSlotRef(gFunctionFrame, Intern("mk")));
  EXPECT_EQ(CountsOf(mk).calls, 2u);
  EXPECT_NE(Report().find("  functions.mk\n"), std::string::npos);
}

// The outermost activation alone adds to the inclusive time. Each activation calls the native `>`
// (one tick each), so the function's own time is five ticks less.
TEST_F(ProfilerTest, RecursionCountsEveryCallAndTheOutermostTime) {
  Run("DefGlobalFn('down, func(n) if n > 0 then down(n - 1) else 0); down(4)");
  RefVar down(GetFrameSlotRef(gFunctionFrame, Intern("down")));
  Counts counts = CountsOf(down);
  EXPECT_EQ(counts.calls, 5u);
  // Five activations each read the clock four times: own call, call of `>`, its return, own
  // return. That makes 20 readings and 19 ticks from first to last. The five `>` calls take one
  // tick each, which leaves 14.
  EXPECT_EQ(counts.inclusive, 19 * kTick);
  EXPECT_EQ(counts.exclusive, 14 * kTick);
}

TEST_F(ProfilerTest, RecursionThroughTheHook) {
  RefVar f(Other());
  for (long position = 0; position < 3; ++position)
    Hook(f, position, kProfileCall);  // at ticks 1, 2, 3
  for (long position = 2; position >= 0; --position)
    Hook(f, position, kProfileReturn);  // at ticks 4, 5, 6
  Counts counts = CountsOf(f);
  EXPECT_EQ(counts.calls, 3u);
  // Only the outermost activation counts here: from tick 1 to tick 6 is 5. Adding all three spans
  // would give 5 + 3 + 1 = 9. The own times are 2, 2 and 1, which also add up to 5.
  EXPECT_EQ(counts.inclusive, 5 * kTick);
  EXPECT_EQ(counts.exclusive, 5 * kTick);
}

// Returns that never came (an exception passed h and g) are closed by the next return below them,
// so h's next activation is its outermost again.
TEST_F(ProfilerTest, AnExceptionUnwindingSeveralActivationsClosesTheirRecords) {
  RefVar f(Other()), g(Other()), h(Other());
  Hook(f, 0, kProfileCall);    // 1
  Hook(g, 1, kProfileCall);    // 2
  Hook(h, 2, kProfileCall);    // 3
  // One reading serves all three records. h ran from 3 to 4, g from 2 to 4 and f from 1 to 4.
  // Taking away the nested call's time leaves one tick of own time for each.
  Hook(f, 0, kProfileUnwind);  // 4: closes h, g, then f
  EXPECT_EQ(CountsOf(h).inclusive, 1 * kTick);
  EXPECT_EQ(CountsOf(g).inclusive, 2 * kTick);
  EXPECT_EQ(CountsOf(g).exclusive, 1 * kTick);
  EXPECT_EQ(CountsOf(f).inclusive, 3 * kTick);
  EXPECT_EQ(CountsOf(f).exclusive, 1 * kTick);
  Hook(h, 0, kProfileCall);    // 5
  Hook(h, 0, kProfileReturn);  // 6
  // One tick from before and one from 5 to 6. Had h's first record stayed open, this activation
  // would count as nested and add nothing.
  EXPECT_EQ(CountsOf(h).inclusive, 2 * kTick);
  // The script's own unwinding.
  Run("DefGlobalFn('thrower, func(n) if n = 0 then Throw('|evt.ex.msg|, \"x\") else thrower(n - 1));"
      "try thrower(3) onexception |evt.ex| do nil");
  RefVar thrower(GetFrameSlotRef(gFunctionFrame, Intern("thrower")));
  Counts counts = CountsOf(thrower);
  // Activations for n = 3, 2, 1 and 0 make four calls. The throw and the handler may read the
  // clock as well, so the time is only required to be above zero.
  EXPECT_EQ(counts.calls, 4u);
  EXPECT_GT(counts.inclusive, 0u);
}

// A fresh process: the table is made with room for entry 0 and two functions.
void ThirdFunctionGoesToEntryZero() {
  gProfilerClock = TickingClock;
  bool ok = VSProfilerStart(3);
  unsigned long calls, inclusive, exclusive;
  RefVar f(AllocateFrame()), g(AllocateFrame()), h(AllocateFrame());
  RefVar caller;
  for (const RefVar* callee : {&f, &g, &h}) {
    gFramesFunctionProfiler(caller, *callee, 0, 0, kProfileCall, nullptr);
    gFramesFunctionProfiler(caller, *callee, 0, 0, kProfileReturn, nullptr);
  }
  // The counts are read only after a successful lookup, because && stops at the first failure and
  // the variables start without a value.
  ok = ok && VSProfilerCounts(f, &calls, &inclusive, &exclusive) && calls == 1;
  ok = ok && VSProfilerCounts(g, &calls, &inclusive, &exclusive) && calls == 1;
  ok = ok && !VSProfilerCounts(h, &calls, &inclusive, &exclusive);
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  VSProfilerWriteReport(stream);
  std::fclose(stream);
  ok = ok && std::string(buffer, size).find("  (other functions: the table was full)\n") != std::string::npos;
  // The parent sees only the exit status, so every check is folded into ok. Leaving by exit also
  // keeps the child from going on into the parent's test code.
  std::exit(ok ? 0 : 1);
}

// Without the fixture's start: the child process must make the table itself.
class ProfilerCapacityTest : public ToolTest {};

TEST_F(ProfilerCapacityTest, ATableOfThreeSendsTheThirdFunctionToEntryZero) {
  // This style starts the test program anew for the child instead of only forking, so a table made
  // by an earlier test in this process does not exist there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ThirdFunctionGoesToEntryZero(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ProfilerTest, ACollectionMovesKeysAndCountingGoesOnInTheSameEntry) {
  RefVar f(Other());
  Hook(f, 0, kProfileCall);
  // A bare Ref is not updated when objects move. It keeps the old address, so the comparison below
  // can prove that f really moved while its activation was open.
  Ref before = f.Get();
  for (int k = 0; k < 100; ++k)
    AllocateFrame();
  GC();
  Hook(f, 0, kProfileReturn);
  Hook(f, 0, kProfileCall);
  Hook(f, 0, kProfileReturn);
  Counts counts = CountsOf(f);
  EXPECT_EQ(counts.calls, 2u);
  unsigned long collections, nanoseconds;
  VSProfilerGCTotals(&collections, &nanoseconds);
  EXPECT_EQ(collections, 1u);
  // The collection reads the clock at its start and end, here at ticks 2 and 3.
  EXPECT_EQ(nanoseconds, kTick);
  // The collection's time is not the function's own.
  EXPECT_EQ(counts.inclusive, 4 * kTick);
  // The first activation runs from 1 to 4 and the second from 5 to 6, 3 + 1 = 4 ticks in all. The
  // collection's single tick is taken off the own time only.
  EXPECT_EQ(counts.exclusive, 3 * kTick);
  EXPECT_NE(f.Get(), before);
  // One function in the report shows that the moved key found its old entry and did not make a
  // second one.
  EXPECT_NE(Report().find(" calls of 1 functions, 1 collections "), std::string::npos) << Report();
}

TEST_F(ProfilerTest, AReportWhileRunningChangesNoData) {
  RefVar f(Other()), g(Other());
  Hook(f, 0, kProfileCall);  // 1
  Hook(g, 1, kProfileCall);  // 2
  std::string report = Report();  // 3: g has run 1 tick, f 2
  EXPECT_EQ(report.rfind("### VeltorScript profile: ", 0), 0u) << report;
  EXPECT_NE(report.find(" (still running)\n"), std::string::npos);
  EXPECT_NE(report.find("       0.001        0.001          1  "), std::string::npos) << report;
  EXPECT_NE(report.find("       0.001        0.002          1  "), std::string::npos) << report;
  // The report adds the open activations' time only to what it prints. If it stored that time, the
  // returns below would count the same ticks twice.
  EXPECT_EQ(CountsOf(f).inclusive, 0u);
  EXPECT_EQ(CountsOf(g).exclusive, 0u);
  Hook(g, 1, kProfileReturn);  // 4
  Hook(f, 0, kProfileReturn);  // 5
  EXPECT_EQ(CountsOf(g).inclusive, 2 * kTick);
  EXPECT_EQ(CountsOf(f).inclusive, 4 * kTick);
  // f's own time is from 1 to 2 and from 4 to 5. The report's reading at tick 3 falls within g and
  // lengthens g alone.
  EXPECT_EQ(CountsOf(f).exclusive, 2 * kTick);
}

// One call more than the stack holds, so the innermost has no record. Its return comes first and
// must not close the record of the activation below it. With a limit of 1024 there are 2050
// readings, hence 2049 ticks for the outermost.
TEST_F(ProfilerTest, CallsDeeperThanTheStackAreCountedButNotTimed) {
  RefVar f(Other());
  for (long position = 0; position < kProfileStackLimit + 1; ++position)
    Hook(f, position, kProfileCall);
  for (long position = kProfileStackLimit; position >= 0; --position)
    Hook(f, position, kProfileReturn);
  Counts counts = CountsOf(f);
  EXPECT_EQ(counts.calls, static_cast<unsigned long>(kProfileStackLimit + 1));
  // The outermost activation ran from the first reading to the last.
  EXPECT_EQ(counts.inclusive, (2 * kProfileStackLimit + 1) * kTick);
  EXPECT_NE(Report().find("\n# 1 calls deeper than the profiler's 1024 were counted but not timed\n"),
            std::string::npos);
}

TEST_F(ProfilerTest, TheReportListsEntriesByExclusiveTimeAndNamesThem) {
  Run("DefGlobalFn('quick, func() 1);"
      "DefGlobalFn('slow, func() begin quick(); quick(); quick() end);"
      "slow()");
  VSProfilerStop();
  std::string report = Report();
  size_t header = report.find("#    excl.ms      incl.ms      calls  excl%  kind   rom        code        function\n");
  ASSERT_NE(header, std::string::npos) << report;
  EXPECT_NE(report.find("(garbage collection)\n"), std::string::npos);
  size_t quick = report.find("  functions.quick\n");
  size_t slow = report.find("  functions.slow\n");
  ASSERT_NE(quick, std::string::npos) << report;
  ASSERT_NE(slow, std::string::npos) << report;
  // slow ran 7 ticks, 3 of them in quick's three calls: its own time was 4, quick's 3.
  EXPECT_LT(slow, quick);
  // Columns are in milliseconds, so three ticks of 1000 ns print as 0.003. quick calls nothing, so
  // both its times are equal.
  EXPECT_NE(report.find("       0.003        0.003          3  "), std::string::npos) << report;
  EXPECT_NE(report.find(" vs     -          -           functions.quick\n"), std::string::npos) << report;
  EXPECT_EQ(report.substr(report.size() - 8), "### end\n");
  EXPECT_EQ(report.find("(still running)"), std::string::npos);
}

TEST_F(ProfilerTest, TheScriptFunctions) {
  EXPECT_EQ(Run("HostVSProfileRunning()"), TRUEREF);
  EXPECT_EQ(Run("HostVSProfileStop(); HostVSProfileRunning()"), NILREF);
  EXPECT_EQ(Run("HostVSProfileStart()"), TRUEREF);
  EXPECT_EQ(Run("HostVSProfileReset()"), NILREF);
  char path[] = "/tmp/veltor-profile-XXXXXX";
  int descriptor = mkstemp(path);
  ASSERT_GE(descriptor, 0);
  // Only the unique name is wanted; the script function opens the file itself by its path.
  close(descriptor);
  std::string source = std::string("HostVSProfileReport(\"") + path + "\")";
  EXPECT_EQ(Run(source.c_str()), TRUEREF);
  std::ifstream written(path);
  std::string first;
  std::getline(written, first);
  EXPECT_EQ(first.rfind("### VeltorScript profile: ", 0), 0u);
  std::remove(path);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run("HostVSProfileReport(\"/nonexistent/dir/profile\")"), NILREF);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[frames] the VeltorScript profile cannot be written to /nonexistent/dir/profile\n");
}

TEST_F(ProfilerTest, NameText) {
  struct Case {
    Ref value;
    long size;
    const char* text;
  };
  RefVar symbol(Intern("someName"));
  UniChar characters[] = {'a', 0xE9, '\t', 'b', 0};
  RefVar string(MakeString(characters));
  // The size includes the closing NUL: 5 leaves room for four characters of the symbol. Characters
  // outside ASCII and control characters become question marks, and values that are neither symbol
  // nor string give no text. The cases hold bare Refs, so allocate no objects between building
  // this table and using it.
  const Case cases[] = {
      {symbol.Get(), 64, "someName"}, {symbol.Get(), 5, "some"}, {string.Get(), 64, "a??b"},
      {string.Get(), 3, "a?"},         {MAKEINT(7), 64, ""},     {NILREF, 64, ""},
  };
  for (const Case& c : cases) {
    char buffer[64];
    NameText(c.value, buffer, c.size);
    EXPECT_STREQ(buffer, c.text);
  }
}

// The program itself: VELTOR_VS_PROFILE names the report's file; empty, it writes nothing.
TEST(ProfilerProgram, TheEnvironmentNamesTheReportFile) {
  char directory[] = "/tmp/veltor-profile-dir-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  std::string script = std::string(directory) + "/run.vs";
  // The temporary stream is flushed and closed at the end of this statement, so the script is
  // complete on disk before the program reads it.
  std::ofstream(script) << "DefGlobalFn('twice, func(x) x * 2);\ntwice(2);\n";
  std::string report = std::string(directory) + "/profile.txt";
  std::string command = "VELTOR_VS_PROFILE='" + report + "' " + VELTORSCRIPT_PROGRAM +
                        " --no-objects " + script + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream written(report);
  std::string line, first, last;
  bool header = false;
  while (std::getline(written, line)) {
    if (first.empty()) first = line;
    if (line == "#    excl.ms      incl.ms      calls  excl%  kind   rom        code        function") header = true;
    last = line;
  }
  EXPECT_EQ(first.rfind("### VeltorScript profile: ", 0), 0u) << first;
  EXPECT_TRUE(header);
  EXPECT_EQ(last, "### end");
  // Removed before the second run, so that a file found afterwards could only come from that run.
  std::remove(report.c_str());

  command = "VELTOR_VS_PROFILE= " + std::string(VELTORSCRIPT_PROGRAM) + " --no-objects " + script +
            " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_FALSE(std::ifstream(report).good());
  std::remove(script.c_str());
  // rmdir takes only an empty directory, so the script has to go first.
  rmdir(directory);
}

}  // namespace
