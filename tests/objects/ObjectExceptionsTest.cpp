// The trace of object exceptions that VELTOR_TRACE_EXCEPTIONS switches on, the image base it reports
// offsets from, and the error frames' behaviour when something basic is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/objects/ObjectTestSupport.h"

namespace {

// Throws object exceptions on purpose and checks both the exact text of the trace and the
// exception that still reaches the catcher. The trace calls back through two hooks that are plain
// functions, so they find the fixture's output and the flags that make the printer throw in these
// file-level variables. SetUp installs the hooks, and each trace test calls Switch before its
// first throw. The last two tests run on the plain heap fixture and look at error frames instead
// of trace text.
TCapturingOutput* sOutput = nullptr;
bool sPrintThrows = false;
bool sPrintThrowsObject = false;

void PrintForTrace(const RefVar& object, long indent) {
  // Both flags are tested before anything is printed, so a throwing printer adds no text of its
  // own to the expected trace.
  if (sPrintThrows) ThrowMsg("printer failed");
  if (sPrintThrowsObject) ThrowBadTypeWithFrameData(kFramesErrNotAString, object);
  sOutput->Print("<%s %ld>", IsFrame(object) ? "frame" : "value", indent);
}
void StackForTrace() {
  sOutput->Print("[stack]\n");
}

class ExceptionTraceTest : public ObjectHeapTest {
 protected:
  void SetUp() override {
    ObjectHeapTest::SetUp();
    gREPout = &fOutput;
    sOutput = &fOutput;
    gTracePrintObjectHook = PrintForTrace;
    gTraceStackHook = StackForTrace;
  }
  void TearDown() override {
    unsetenv("VELTOR_TRACE_EXCEPTIONS");
    ResetExceptionTraceSwitch();
    gTracePrintObjectHook = nullptr;
    gTraceStackHook = nullptr;
    sPrintThrows = sPrintThrowsObject = false;
    ObjectHeapTest::TearDown();
  }
  // Null removes the variable while "" sets it to an empty value, which still turns the trace on.
  // The reset comes after the change because the switch is otherwise read only once.
  static void Switch(const char* value) {
    if (value == nullptr) {
      unsetenv("VELTOR_TRACE_EXCEPTIONS");
    } else {
      setenv("VELTOR_TRACE_EXCEPTIONS", value, 1);
    }
    ResetExceptionTraceSwitch();
  }
  TCapturingOutput fOutput;
};


TEST_F(ExceptionTraceTest, EachThrowPrintsItsNameDataAndTheScriptStack) {
  Switch("1");
  CaughtError caught = CatchError([] { ThrowBadTypeWithFrameData(kFramesErrNotANumber, MAKEINT(2)); });
  EXPECT_EQ(caught.error, kFramesErrNotANumber);
  EXPECT_EQ(fOutput.text, "--- evt.ex.fr.type;type.ref.frame: <frame 0>\n[stack]\n");

  // The switch is read once: changing the environment later changes nothing.
  setenv("VELTOR_TRACE_EXCEPTIONS", "2", 1);
  fOutput.text.clear();
  RefVar value(MAKEINT(1));
  CatchError([&] { ThrowRefException(exFramesWithFrameData, value); });
  // ThrowRefException passes the integer itself as the data, hence `value`; the throw above
  // wrapped its 2 in an error frame, hence `frame`.
  EXPECT_EQ(fOutput.text, "--- evt.ex.fr;type.ref.frame: <value 0>\n[stack]\n");
}

TEST_F(ExceptionTraceTest, NothingIsPrintedWithoutTheSwitchOrWithoutAnOutput) {
  Switch(nullptr);
  CatchError([] { ThrowExFramesWithBadValue(kFramesErrReadOnly, NILREF); });
  EXPECT_EQ(fOutput.text, "");
  Switch("");
  gREPout = nullptr;
  CatchError([] { ThrowExFramesWithBadValue(kFramesErrReadOnly, NILREF); });
  EXPECT_EQ(fOutput.text, "");
  // The switch stays untouched here, so the text that now appears shows that only the null output
  // kept the previous throw silent.
  gREPout = &fOutput;
  CatchError([] { ThrowExFramesWithBadValue(kFramesErrReadOnly, NILREF); });
  EXPECT_EQ(fOutput.text, "--- evt.ex.fr;type.ref.frame: <frame 0>\n[stack]\n");
}

TEST_F(ExceptionTraceTest, ARefusedNameIsTracedAndThenItsReplacement) {
  Switch("yes");
  RefVar value(MAKEINT(1));
  CaughtError caught = CatchError([&] { ThrowRefException("evt.ex.fr.type", value); });
  EXPECT_EQ(caught.error, kFramesErrBadExceptionName);
  EXPECT_EQ(fOutput.text,
            "--- evt.ex.fr.type: <value 0>\n[stack]\n--- evt.ex.fr;type.ref.frame: <frame 0>\n[stack]\n");
}

TEST_F(ExceptionTraceTest, TheValueTwoAddsTheHostStackAsImageOffsets) {
  Switch("2");
  CatchError([] { ThrowBadTypeWithFrameData(kFramesErrNotAFrame, NILREF); });
  const std::string heading = "    the C stack, as image offsets:";
  size_t at = fOutput.text.find(heading);
  ASSERT_NE(at, std::string::npos) << fOutput.text;
  std::string offsets = fOutput.text.substr(at + heading.size());
  // The offsets differ from build to build, so only their shape is checked: " 0x" right after the
  // heading and a newline at the end.
  EXPECT_EQ(offsets.back(), '\n');
  EXPECT_EQ(offsets.rfind(" 0x", 0), 0u) << offsets;
  EXPECT_NE(HostImageBase(), 0u);
  EXPECT_LE(HostImageBase(), reinterpret_cast<uintptr_t>(&HostImageBase));
}

TEST_F(ExceptionTraceTest, AThrowInsideTheTraceIsReportedAndTheTracedExceptionGoesOn) {
  Switch("1");
  sPrintThrows = true;
  CaughtError caught = CatchError([] { ThrowBadTypeWithFrameData(kFramesErrNotAReal, MAKEINT(9)); });
  EXPECT_EQ(caught.name, exBadTypeWithFrameData);
  EXPECT_EQ(caught.error, kFramesErrNotAReal);
  EXPECT_EQ(caught.value, MAKEINT(9));
  // The name is already out when the printer throws, and the stack hook is never reached, so no
  // "[stack]" follows.
  EXPECT_EQ(fOutput.text, "--- evt.ex.fr.type;type.ref.frame:  *** (the trace itself threw evt.ex.msg)\n");

  // A throw of an object exception while tracing is not traced itself.
  sPrintThrows = false;
  sPrintThrowsObject = true;
  fOutput.text.clear();
  caught = CatchError([] { ThrowBadTypeWithFrameData(kFramesErrNotAReal, MAKEINT(9)); });
  EXPECT_EQ(caught.error, kFramesErrNotAReal);
  EXPECT_EQ(
      fOutput.text,
      "--- evt.ex.fr.type;type.ref.frame:  *** (the trace itself threw evt.ex.fr.type;type.ref.frame)\n");
}

using ErrorFrameTest = ObjectHeapTest;

TEST_F(ErrorFrameTest, WithoutItsSymbolsAnErrorFrameFallsBackOnTheBareCode) {
  Ref saved = RSSYMerrorcode;
  RSSYMerrorcode = NILREF;
  TExceptionHandler handler;
  Exception* e = handler.Run([] { ThrowBadTypeWithFrameData(kFramesErrNotANumber, NILREF); });
  // Put back before the assertions, since a failing ASSERT_NE leaves the test at once and later
  // tests would run without the symbol.
  RSSYMerrorcode = saved;
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, exFrames);
  EXPECT_EQ(GetExceptionErr(e), kErrNoErrorNumber);
  // The code is that of the failure to build the frame, not the kFramesErrNotANumber that was
  // thrown.
  EXPECT_EQ(FramesException(e), kFramesErrNotASymbol);
}

TEST_F(ErrorFrameTest, TheFrameOfACaughtExceptionOutlivesItsHandle) {
  RefVar kept;
  // Counted after `kept` has taken its handle, so the two counts match only if the exception's own
  // handle is given back.
  long before = FreeHandles();
  {
    TExceptionHandler handler;
    Exception* e = handler.Run([] { ThrowBadTypeWithFrameData(kFramesErrNotAFrame, MAKEINT(5)); });
    ASSERT_NE(e, nullptr);
    // The ref must be copied while the handler is alive; after the block, `kept` alone holds the
    // frame through the collection.
    kept = static_cast<RefStruct*>(e->data)->Get();
  }
  EXPECT_EQ(FreeHandles(), before);
  GC();
  EXPECT_EQ(SlotNamed(kept, "errorCode"), MAKEINT(kFramesErrNotAFrame));
  EXPECT_EQ(SlotNamed(kept, "value"), MAKEINT(5));
  ExpectSoundHeap(true);
}

}  // namespace
