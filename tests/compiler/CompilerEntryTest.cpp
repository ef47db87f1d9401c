// The compiler's entry points as the rest of the system calls them: strings, single functions, the
// script function `Compile`, and the compile-error exception's frame.
#include "tests/compiler/CodeGenTestSupport.h"

namespace {

// Most tests here reduce a failure to a ParseOutcome with Catch or CompileError; the two that
// check the exception's name and its frame's tags run a handler of their own. ExceptionFrame
// serves those two and needs a "type.ref" exception, because it reads the data word as a pointer
// to a RefStruct.
class CompilerEntryTest : public CodeGenTest {
 protected:
  // The frame of a caught "type.ref" exception.
  static Ref ExceptionFrame(Exception* e) { return *static_cast<RefStruct*>(e->data); }
};

TEST_F(CompilerEntryTest, EmptyStringYieldsNil) {
  for (const char* source : {"", "   ", "// nothing\r", "/* nothing */"}) {
    RefVar block(CompileText(source));
    EXPECT_EQ(Bytes(block), "22 02") << source;
    EXPECT_EQ(RINT(SlotOf(block, "numArgs")), 0) << source;
  }
}

TEST_F(CompilerEntryTest, CompileFunctionString) {
  RefVar block;
  ParseOutcome outcome = Catch([&] {
    RefVar source(MakeSource("func (a) a"));
    block = CompileFunctionString(source);
  });
  ASSERT_FALSE(outcome.thrown);
  EXPECT_EQ(Listing(block), "get-var 3, return");
  // The low 16 bits count the arguments and the bits above them the stack locals, so the mask
  // leaves just the argument count.
  EXPECT_EQ(RINT(SlotOf(block, "numArgs")) & 0xFFFF, 1);

  outcome = Catch([&] {
    RefVar source(MakeSource("func (a, b) begin local c := a; func() c + b end"));
    block = CompileFunctionString(source);
  });
  ASSERT_FALSE(outcome.thrown);
  // The inner function uses b and c, so both are stored by name where it can find them, argument b
  // being copied there first. Nothing captures a, which is read from position 3.
  EXPECT_EQ(Listing(block),
            "get-var 4, set-find-var b, get-var 3, set-find-var c, push <function>, set-lex-scope, return");
  // Unmasked on purpose: c is captured and takes no place on the stack, so the upper half must be
  // 0. One stack local would make this 65536 + 2 = 65538.
  EXPECT_EQ(RINT(SlotOf(block, "numArgs")), 2);

  // Refused in turn: an expression that is no function, two functions, an empty source, and a
  // function that is just an argument of a call.
  for (const char* source : {"1 + 2", "func (a) a; func (b) b", "", "f(func (a) a)"}) {
    outcome = Catch([&] {
      RefVar text(MakeSource(source));
      CompileFunctionString(text);
    });
    EXPECT_EQ(outcome.name, "evt.ex.msg") << source;
    EXPECT_EQ(outcome.message, "CompileFunction: the source must be one func expression") << source;
  }
}

// errorCode, value, filename and lineNumber, in that order.
TEST_F(CompilerEntryTest, CompileErrorFrame) {
  TExceptionHandler handler;
  // Catch would not do here: a ParseOutcome does not keep the order of the frame's tags.
  Exception* e = handler.Run([&] {
    RefVar source(MakeSource("x := 1;\ry := 2;\rk := "));
    ParseString(source);
  });
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "evt.ex.fr.comp;type.ref.frame");
  EXPECT_TRUE(Subexception(e->name, "evt.ex.fr"));
  EXPECT_TRUE(Subexception(e->name, "type.ref"));
  RefVar frame(ExceptionFrame(e));
  RefVar tags(CollectFrameTags(frame));
  EXPECT_EQ(PrintValue(tags), "[errorCode, value, filename, lineNumber]");
  EXPECT_EQ(RINT(SlotOf(frame, "errorCode")), kCompErrSyntax);
  // Lines of a string source count from 0: two \r precede the unfinished third statement, so its
  // line is 2.
  EXPECT_EQ(RINT(SlotOf(frame, "lineNumber")), 2);
  EXPECT_EQ(PrintValue(SlotOf(frame, "filename")), "\"\"");
}

TEST_F(CompilerEntryTest, ErrorWithoutValueHasNoValueSlot) {
  ParseOutcome outcome = CompileError("constant s := x");
  EXPECT_EQ(outcome.errorCode, kCompErrNotConstant);
  EXPECT_FALSE(outcome.hasValue);
  // ParseOutcome starts lineNumber at -1, so 0 shows that the slot was present and held the first
  // line.
  EXPECT_EQ(outcome.lineNumber, 0);
}

TEST_F(CompilerEntryTest, BadValueWithoutPosition) {
  TExceptionHandler handler;
  Exception* e = handler.Run([&] {
    RefVar value(Intern("what"));
    ThrowExCompilerWithBadValue(kCompErrAssignToConstant, value);
  });
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "evt.ex.fr.comp;type.ref.frame");
  RefVar frame(ExceptionFrame(e));
  RefVar tags(CollectFrameTags(frame));
  EXPECT_EQ(PrintValue(tags), "[errorCode, value]");
  EXPECT_EQ(PrintValue(SlotOf(frame, "value")), "what");
}

TEST_F(CompilerEntryTest, ScriptFunctionCompile) {
  RefVar source(MakeSource("3"));
  RefVar block(FCompile(gNoRef, source));
  EXPECT_EQ(Bytes(block), "27 00 0C 02");
}

// Every function state, loop state and handle of a compilation goes, whether it ends well or not.
TEST_F(CompilerEntryTest, FailedCompilationReleasesEverything) {
  CompileText("1");  // the shared symbols exist from here on
  long freeBefore = FreeHandles();
  const char* sources[] = {
      "func(a) begin loop begin local x; while a do func() break 3; x end end",
      "func() for i := 1 to 3 do func() i",
      "loop func() break 1",
      "foreach x in y do begin [1, 2] exists end",
      "func() func() func() constant q := z",
  };
  for (const char* source : sources) {
    ParseOutcome outcome = CompileError(source);
    EXPECT_TRUE(outcome.thrown) << source;
    // The outcome holds plain strings and numbers, so it keeps no handle in use itself and the
    // counts can be compared while it is alive.
    EXPECT_EQ(FreeHandles(), freeBefore) << source;
  }
  CompileText("func() func() 1");
  EXPECT_EQ(FreeHandles(), freeBefore);
}

// Compilation survives a collection at every allocation: nothing holds a stale reference.
TEST_F(CompilerEntryTest, CollectOnEveryAllocation) {
  gHeap->SetCollectOnEveryAllocation(true);
  RefVar block(CompileText(
      "func(a, b) begin local s := 0; foreach k, v in a collect s := s + v; for i := 1 to b do s := s + i;"
      "try x.y.z := {p: [1, 2, 'q], r: \"t\"} onexception |evt.ex| do nil; func() s + a.(b) end"));
  // Switched off before the checks, because a failing ASSERT_NE leaves the test at once and would
  // skip a later reset.
  gHeap->SetCollectOnEveryAllocation(false);
  ASSERT_NE(block.Get(), NILREF);
  RefVar f(NestedFunction(block));
  EXPECT_EQ(PrintValue(SlotOf(f, "DebuggerInfo")),
            "[dbg1: 3, a, b, s, 1, 2, k, v, kv|iter, kv|index, kv|result, i, i|limit, i|incr]");
  ExpectSoundHeap();
}

}  // namespace
