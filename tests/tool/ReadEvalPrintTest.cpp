// The read-eval-print loop and its translators: set-up and the banner, the exception reports in all
// their forms, one pass of the loop over a scripted input translator, idle times, and the null and
// standard-I/O translators themselves.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <string>

#include "base/BaseErrors.h"
#include "tests/tool/ToolTestSupport.h"
#include "tool/ToolErrors.h"

namespace {

// An input translator whose frames come from a list of steps (each answers a frame or throws), and
// whose idle time is set by the test. Made on the stack; never deleted through the protocol.
class TScriptedInput : public PInTranslator {
 public:
  long Init(void* settings) override { return 0; }
  long Idle() override { return idle; }
  bool FrameAvailable() override { return !steps.empty(); }
  // Takes the next step off the list before running it, so a step that throws is used up all the
  // same and the next pass goes on to the one after it. The step is copied first, because popping
  // destroys the element in the list. The list must not be empty here: callers ask FrameAvailable
  // first.
  Ref ProduceFrame(int unused) override {
    auto step = steps.front();
    steps.pop_front();
    return step();
  }
  // Used from front to back. Once the list is empty FrameAvailable answers false, which ends a
  // loop that runs until no frame is left.
  std::deque<std::function<Ref()>> steps;
  long idle = 0;
};

class ReadEvalPrintTest : public ToolTest {
 protected:
  // Runs body with gREPin set to the scripted input, then puts the real one back.
  void WithInput(TScriptedInput& input, const std::function<void()>& body) {
    // The scripted input lives on the test's stack, so the global must stop pointing at it before
    // the test returns.
    PInTranslator* saved = gREPin;
    gREPin = &input;
    body();
    gREPin = saved;
  }
  // Runs thrower under a handler, passes the caught exception to the current output translator and
  // answers the text of the report alone.
  std::string Report(const std::function<void()>& thrower) {
    // Takes and drops whatever was printed earlier, so that it can't show up in the answer.
    Output();
    TExceptionHandler handler;
    Exception* caught = handler.Run(thrower);
    EXPECT_NE(caught, nullptr);
    if (caught != nullptr) gREPout->ExceptionNotify(caught);
    return Output();
  }
  // {errorCode: -48601, value: "x", filename: file, lineNumber: line}
  static Ref CompileErrorFrame(const RefVar& file, const RefVar& line) {
    // All four slots are made at once, which fixes the order they are printed in. The values are
    // filled in afterwards from RefVars, since making the string can allocate while the frame is
    // already held.
    RefVar frame(MakeFrame(
        {{"errorCode", MAKEINT(-48601)}, {"value", NILREF}, {"filename", NILREF}, {"lineNumber", NILREF}}));
    RefVar value(MakeString("x"));
    SetSlot(frame, "value", value);
    SetSlot(frame, "filename", file);
    SetSlot(frame, "lineNumber", line);
    return frame;
  }
};


TEST_F(ReadEvalPrintTest, SetUpPrintsTheBannerAndSetsTheGlobals) {
  std::FILE* stream = fStream;
  // Counts the banner as not yet taken. The text is then read straight from the stream's buffer,
  // after a flush, because stdio may still hold part of it back.
  fTaken = 0;
  std::fflush(stream);
  EXPECT_EQ(std::string(fBuffer, fSize), "\nWelcome to VeltorScript!\n\n");
  EXPECT_EQ(SlotNamed(gVarFrame, "printDepth"), MAKEINT(3));
  EXPECT_EQ(SlotNamed(gVarFrame, "prettyPrint"), TRUEREF);
  // The globals frame refers to itself through this slot, so a walk over it that follows every
  // slot would not end by itself.
  EXPECT_EQ(SlotNamed(gVarFrame, "vars"), gVarFrame);
  EXPECT_EQ(SlotNamed(gVarFrame, "functions"), gFunctionFrame);
  // Trace has to exist as a slot and hold NIL, so its presence and its value are checked
  // separately.
  EXPECT_EQ(FrameHasSlotRef(gVarFrame, Intern("Trace")), 1);
  EXPECT_EQ(SlotNamed(gVarFrame, "Trace"), NILREF);
  EXPECT_EQ(gREPContext, gVarFrame);
  EXPECT_EQ(gREPLevel, 0);
  // The context is a root: it follows the frame through a collection.
  GC();
  EXPECT_EQ(gREPContext, gVarFrame);
}

TEST_F(ReadEvalPrintTest, InitWithoutBothTranslatorsIsRefused) {
  PInTranslator* saved = gREPin;
  // Only the input is taken away. The output translator is still there, so one missing translator
  // is enough for the refusal.
  gREPin = nullptr;
  CaughtError caught = CatchError([] { REPInit(); });
  gREPin = saved;
  EXPECT_TRUE(caught.thrown);
  EXPECT_EQ(caught.name, "evt.ex.fr.comp");
  EXPECT_EQ(caught.error, kREPErrNoTranslators);
}

TEST_F(ReadEvalPrintTest, SettingUpAgainReplacesTheTranslators) {
  // Without streams both sides become null translators. They are told apart by the address of
  // their class info, and the banner printed to the null output leaves no text in the stream.
  HostInitREP(nullptr, nullptr);
  EXPECT_EQ(gREPout->ClassInfo(), &PNullOutTranslator::kClassInfo);
  EXPECT_EQ(gREPin->ClassInfo(), &PNullInTranslator::kClassInfo);
  EXPECT_EQ(Output(), "");
  HostInitREP(fStream, nullptr);
  EXPECT_EQ(gREPout->ClassInfo(), &PStdioOutTranslator::kClassInfo);
  EXPECT_EQ(Output(), "\nWelcome to VeltorScript!\n\n");
}

TEST_F(ReadEvalPrintTest, AMessageExceptionPrintsItsText) {
  EXPECT_EQ(Report([] { ThrowMsg("couldn't open file"); }), "    !!! Exception: couldn't open file\n");
}

TEST_F(ReadEvalPrintTest, APlainExceptionPrintsItsNameAndNumber) {
  // A plain exception has no frame: the error number itself travels in the data pointer, and the
  // report shows it in parentheses.
  EXPECT_EQ(Report([] { Throw(exFrames, reinterpret_cast<void*>(-48200L), nullptr); }),
            "    !!! Exception: evt.ex.fr (-48200)\n");
  EXPECT_EQ(Report([] { OutOfMemory(); }), "    !!! Exception: evt.ex.outofmem (-10007)\n");
}

TEST_F(ReadEvalPrintTest, AnErrorFramePrintsAfterTheName) {
  EXPECT_EQ(Report([] { ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, MAKEINT(2)); }),
            "    !!! Exception: evt.ex.fr.type;type.ref.frame {errorCode: -48406, value: 2}\n");
  RefVar value(MAKEINT(5));
  // The data need not be a frame: a bare integer ref is printed after the name in the same way.
  EXPECT_EQ(Report([&] { ThrowRefException("evt.ex.fr;type.ref.x", value); }),
            "    !!! Exception: evt.ex.fr;type.ref.x 5\n");
}

TEST_F(ReadEvalPrintTest, AFrameWithAPlaceShowsTheFileAndLineAndKeepsThemInTheThrownFrame) {
  RefVar file(MakeString("f.vs"));
  RefVar frame(CompileErrorFrame(file, MAKEINT(3)));
  // With a string for the file and an integer for the line, both move in front of the exclamation
  // marks and drop out of the printed frame. The other two slots stay.
  EXPECT_EQ(Report([&] { ThrowRefException(exCompilerWithFrameData, frame); }),
            "    File \"f.vs\"; Line 3 !!! Exception: evt.ex.fr.comp;type.ref.frame "
            "{errorCode: -48601, value: \"x\"}\n");
  // The script that threw the frame still has it whole.
  EXPECT_EQ(Length(frame), 4);
  EXPECT_EQ(SlotNamed(frame, "lineNumber"), MAKEINT(3));
  EXPECT_TRUE(IsString(SlotNamed(frame, "filename")));
}

TEST_F(ReadEvalPrintTest, AFrameWithAnUnusablePlaceIsPrintedWhole) {
  RefVar file(MakeString("f.vs"));
  RefVar line(MakeString("three"));
  // Each of the three frames spoils just one half of the place: a line that is a string, a file
  // that is a symbol, a line that is NIL. One bad half is enough to give up the File and Line
  // prefix and leave all four slots in the frame.
  RefVar badLine(CompileErrorFrame(file, line));
  EXPECT_EQ(Report([&] { ThrowRefException(exCompilerWithFrameData, badLine); }),
            "    !!! Exception: evt.ex.fr.comp;type.ref.frame "
            "{errorCode: -48601, value: \"x\", filename: \"f.vs\", lineNumber: \"three\"}\n");
  RefVar symbolFile(Intern("f"));
  RefVar badFile(CompileErrorFrame(symbolFile, MAKEINT(1)));
  EXPECT_EQ(Report([&] { ThrowRefException(exCompilerWithFrameData, badFile); }),
            "    !!! Exception: evt.ex.fr.comp;type.ref.frame "
            "{errorCode: -48601, value: \"x\", filename: f, lineNumber: 1}\n");
  RefVar noLine(CompileErrorFrame(file, NILREF));
  EXPECT_EQ(Report([&] { ThrowRefException(exCompilerWithFrameData, noLine); }),
            "    !!! Exception: evt.ex.fr.comp;type.ref.frame "
            "{errorCode: -48601, value: \"x\", filename: \"f.vs\", lineNumber: NIL}\n");
}

TEST_F(ReadEvalPrintTest, AReportedFrameLinesUpUnderItsOpeningBrace) {
  RefVar frame(MakeFrame({{"errorCode", MAKEINT(-1)}, {"value", NILREF}}));
  // The array inside is what spreads the frame over two lines; a frame of simple values stays on
  // one, as in the reports above.
  RefVar inner(MakeArray(1));
  SetSlot(frame, "value", inner);
  // The head is 44 characters long, so the brace stands at column 44 counted from 0 and the second
  // slot starts at column 45, hence the one added to the size.
  std::string head = "    !!! Exception: evt.ex.fr;type.ref.frame ";
  EXPECT_EQ(Report([&] { ThrowRefException(exFramesWithFrameData, frame); }),
            head + "{errorCode: -1, \n" + std::string(head.size() + 1, ' ') + "value: [NIL]}\n");
}

TEST_F(ReadEvalPrintTest, APassPrintsNothingWhenNoFrameIsAvailable) {
  TScriptedInput input;
  WithInput(input, [] { REPAcceptLine(); });
  EXPECT_EQ(Output(), "");
}

TEST_F(ReadEvalPrintTest, APassWithoutACodeBlockOnlyPromptsAndAnExceptionIsReported) {
  TScriptedInput input;
  input.steps.push_back([] { return NILREF; });
  // The return type is spelled out because the body only throws: it would be deduced as void,
  // which doesn't fit a step that answers a Ref.
  input.steps.push_back([]() -> Ref { ThrowMsg("Symbol too big"); });
  input.steps.push_back([] { return NILREF; });
  // Compared after the three passes, to show that a pass ended by an exception leaves nothing
  // behind on the interpreter's stack.
  long position = gCurrentStackPos;
  WithInput(input, [] {
    REPAcceptLine();
    REPAcceptLine();
    REPAcceptLine();
  });
  EXPECT_EQ(gCurrentStackPos, position);
  EXPECT_EQ(Output(), "    !!! Exception: Symbol too big\n");
}

TEST_F(ReadEvalPrintTest, ALineRunsAndItsResultIsPrintedAfterItsReference) {
  TScriptedInput input;
  // push-constant 3, return
  input.steps.push_back([] {
    // The first byte takes a two-byte operand, high byte first: 0x000C, which is the integer 3 as
    // a ref (3 times 4). The same number comes back as #C in the printed reference.
    return MakeCodeBlock(gCodeBlockPrototype, {0x27, 0x00, 0x0C, 0x02}, gNoRef, gNoRef);
  });
  // find-var undefinedVariable, return
  input.steps.push_back([] {
    RefVar name(Intern("undefinedVariable"));
    RefVar literals(MakeArray(1));
    SetArraySlotRef(literals, 0, name);
    // The operand 0 is an index into the literals, where the symbol lies. The lookup fails while
    // the block runs, so this exception comes from the interpreter and not from the input
    // translator.
    return MakeCodeBlock(gCodeBlockPrototype, {0x70, 0x02}, literals, gNoRef);
  });
  // push 0 (a frame), return
  input.steps.push_back([] {
    RefVar frame(MakeFrame({{"a", MAKEINT(1)}, {"b", NILREF}}));
    RefVar list(MakeArray(1));
    SetSlot(frame, "b", list);
    RefVar literals(MakeArray(1));
    SetArraySlotRef(literals, 0, frame);
    return MakeCodeBlock(gCodeBlockPrototype, {0x18, 0x02}, literals, gNoRef);
  });
  WithInput(input, [&] {
    // The second step's exception is reported inside its own pass, so the loop still reaches the
    // third.
    while (gREPin->FrameAvailable())
      REPAcceptLine();
  });
  std::string text = Output();
  // Cuts out what follows the report's line. The third result begins with a reference that can't
  // be known beforehand, so the text is checked in three pieces.
  std::string third = text.substr(text.find("    !!!"));
  third = third.substr(third.find('\n') + 1);
  // The first line is exactly 12 characters with its line feed, which is where the next piece
  // starts.
  EXPECT_EQ(text.substr(0, 12), "#C        3\n");
  EXPECT_EQ(
      text.substr(12, text.size() - 12 - third.size()),
      "    !!! Exception: evt.ex.fr.intrp;type.ref.frame {errorCode: -48807, symbol: undefinedVariable}\n");
  // The result is printed at the indent of the reference before it.
  size_t brace = third.find('{');
  // Only the number sign is fixed in a frame's reference. The position of the brace is measured,
  // and the second line must start one column after it.
  EXPECT_EQ(third[0], '#');
  EXPECT_EQ(third.substr(brace), "{a: 1, \n" + std::string(brace + 1, ' ') + "b: [NIL]}\n");
}

TEST_F(ReadEvalPrintTest, ShowCodeBlocksPrintsEachCodeBlock) {
  // With this global set even a NIL in place of a code block is printed, with no line feed after
  // it.
  SetGlobal("showCodeBlocks", TRUEREF);
  TScriptedInput input;
  input.steps.push_back([] { return NILREF; });
  WithInput(input, [] { REPAcceptLine(); });
  EXPECT_EQ(Output(), "NIL");
}

TEST_F(ReadEvalPrintTest, IdleTimeIsTheSmallerOfTheTimesThatAreNotZero) {
  struct Case {
    long in, out, time;
  } cases[] = {{0, 5, 5}, {7, 5, 5}, {5, 7, 5}, {0, 0, 0}, {3, 0, 3}, {-2, 5, -2}};
  TScriptedInput input;
  for (const Case& c : cases) {
    // The null output translator answers 0; a scripted one stands in for the output's time.
    struct TTimedOutput : public PNullOutTranslator {
      long Idle() override { return time; }
      long time = 0;
    } output;
    output.time = c.out;
    input.idle = c.in;
    POutTranslator* saved = gREPout;
    gREPout = &output;
    WithInput(input, [&] { EXPECT_EQ(REPTime(), c.time) << c.in << " " << c.out; });
    gREPout = saved;
  }
  PInTranslator* savedIn = gREPin;
  // With no input translator REPTime must answer 0 and not call through the null pointer.
  gREPin = nullptr;
  EXPECT_EQ(REPTime(), 0);
  gREPin = savedIn;
}

TEST_F(ReadEvalPrintTest, REPprintfFormatsLongTexts) {
  std::string text(3000, 'm');
  REPprintf("<%s>%d\r", text.c_str(), 7);
  EXPECT_EQ(Output(), "<" + text + ">7\n");
  // The doubled percent sign prints as one and leaves the U after it as plain text. The real %U
  // gets a null string and prints nothing.
  REPprintf("%%U %U|", static_cast<const UniChar*>(nullptr));
  EXPECT_EQ(Output(), "%U |");
}

TEST_F(ReadEvalPrintTest, TheStandardOutputWritesLineFeedsAndAnswersTheLength) {
  // The length is that of the formatted text: a, return, b and the return from the argument make
  // 4. Returns become line feeds whether they stand in the format or in an argument.
  EXPECT_EQ(gREPout->Print("a\rb%s", "\r"), 4);
  gREPout->Putc('\r');
  gREPout->Putc('z');
  EXPECT_EQ(Output(), "a\nb\n\nz");
  std::string wide(2000, 'w');
  EXPECT_EQ(gREPout->Print("%s\r", wide.c_str()), 2001);
  EXPECT_EQ(Output(), wide + "\n");
  gREPout->EnterBreakLoop(1);
  gREPout->ExitBreakLoop();
  EXPECT_EQ(Output(), "Entering break loop\nExiting break loop\n");
}

TEST_F(ReadEvalPrintTest, AFailedFlushThrowsTheTranslatorException) {
  // Writes to this device fail for lack of space. One character stays in stdio's buffer, so Print
  // gets through and the failure comes up at Flush.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  POutTranslator* output = MakeOutTranslator(PStdioOutTranslator::kClassInfo);
  output->Init(&full);
  output->Print("%s", "x");
  CaughtError caught = CatchError([&] { output->Flush(); });
  EXPECT_EQ(caught.name, "evt.ex.translator");
  EXPECT_EQ(caught.error, kTranslatorErrFlush);
  // The translator goes before the stream it writes to is closed; the test opened the stream and
  // closes it.
  output->Delete();
  std::fclose(full);
}

TEST_F(ReadEvalPrintTest, AnOutputWithoutAStreamDoesNothing) {
  POutTranslator* output = MakeOutTranslator(PStdioOutTranslator::kClassInfo);
  output->Init(nullptr);
  EXPECT_EQ(output->Print("%s", "text"), 0);
  output->Putc('x');
  output->Flush();
  output->EnterBreakLoop(0);
  output->Delete();
  EXPECT_EQ(Output(), "");
}

TEST_F(ReadEvalPrintTest, TheNullOutputEndsABreakLoopWhenIdle) {
  POutTranslator* output = nullptr;
  EXPECT_EQ(CreateNullOutTranslator(&output), 0);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->Print("%d", 5), 0);
  unsigned char done = 0;
  // Stands in for a running break loop, which would end once this flag is set. Idle sets it only
  // between EnterBreakLoop and ExitBreakLoop.
  gBreakLoopDone = &done;
  EXPECT_EQ(output->Idle(), 0);
  EXPECT_EQ(done, 0);
  output->EnterBreakLoop(1);
  output->Idle();
  EXPECT_EQ(done, 1);
  done = 0;
  output->ExitBreakLoop();
  output->Idle();
  EXPECT_EQ(done, 0);
  // The flag is a local of this test, so the global must not keep its address.
  gBreakLoopDone = nullptr;
  output->EnterBreakLoop(1);
  output->Idle();  // no break loop runs: nothing to set
  output->Delete();
}

TEST_F(ReadEvalPrintTest, NullTranslatorsAreMadeOnRequest) {
  EXPECT_EQ(CreateNullInTranslator(nullptr), -1);
  EXPECT_EQ(CreateNullOutTranslator(nullptr), -1);
  PInTranslator* input = nullptr;
  EXPECT_EQ(CreateNullInTranslator(&input), 0);
  ASSERT_NE(input, nullptr);
  EXPECT_FALSE(input->FrameAvailable());
  EXPECT_EQ(input->ProduceFrame(0), NILREF);
  EXPECT_EQ(input->Idle(), 0);
  input->Delete();
  // These two hand out new translators without installing them, so the test deletes them itself.
  PInTranslator* madeIn = InitREPIn();
  POutTranslator* madeOut = InitREPOut();
  ASSERT_NE(madeIn, nullptr);
  ASSERT_NE(madeOut, nullptr);
  EXPECT_NE(madeOut, gREPout);
  madeIn->Delete();
  madeOut->Delete();
}

TEST_F(ReadEvalPrintTest, TheStandardInputEndsAtTheEndOfItsStream) {
  std::FILE* empty = fmemopen(const_cast<char*>(""), 0, "r");
  ASSERT_NE(empty, nullptr);
  PInTranslator* input = MakeInTranslator(PStdioInTranslator::kClassInfo);
  SStdioInSettings settings{empty, 0, kREPLineBufferSize};
  EXPECT_EQ(input->Init(&settings), 0);
  // The end of a stream shows only when it is read, so a frame is promised at first. ProduceFrame
  // then meets the end and answers NIL, and from there on no frame is available.
  EXPECT_TRUE(input->FrameAvailable());
  EXPECT_EQ(input->ProduceFrame(0), NILREF);
  EXPECT_FALSE(input->FrameAvailable());
  input->Delete();
  std::fclose(empty);

  PInTranslator* none = MakeInTranslator(PStdioInTranslator::kClassInfo);
  SStdioInSettings noStream{nullptr, 0, kREPLineBufferSize};
  none->Init(&noStream);
  EXPECT_FALSE(none->FrameAvailable());
  EXPECT_EQ(none->ProduceFrame(0), NILREF);
  none->Delete();
}

TEST_F(ReadEvalPrintTest, ALineBufferThatCannotBeHadThrowsOutOfMemory) {
  PInTranslator* input = MakeInTranslator(PStdioInTranslator::kClassInfo);
  // Asks for a line buffer of 2 to the 50th bytes, far more than can be allocated. The translator
  // must still be deletable after its Init has thrown.
  SStdioInSettings settings{stdin, 0, 1L << 50};
  CaughtError caught = CatchError([&] { input->Init(&settings); });
  EXPECT_EQ(caught.name, "evt.ex.outofmem");
  EXPECT_EQ(caught.error, kOSErrOutOfMemory);
  input->Delete();
}

}  // namespace
