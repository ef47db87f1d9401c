// Calls, sends and returns at the level of the interpreter's own operations: argument binding and
// locals, environments of sends, host functions and their limits, package natives, natives that the
// ROM names but no host function implements, and the profiling hook.
#include <gtest/gtest.h>

#include <cstring>

#include "interpreter/InterpreterErrors.h"
#include "interpreter/NativeBinding.h"
#include "tests/interpreter/ExecutionTestSupport.h"

namespace {

// Filled in by CountingNative on each run and reset in SetUp, because file-level variables outlive
// a single test. A count still at 0 shows that a refused call never reached the native.
long sNativeRuns = 0;
bool sSawSend = false;
Ref sSawReceiver = NILREF;

// IsSend is asked for here, inside the running native, since it describes the call in progress.
// Answering the argument unchanged lets a caller check both that the argument arrived and that the
// result came back.
Ref CountingNative(const RefVar& receiver, const RefVar& a) {
  ++sNativeRuns;
  sSawSend = gInterpreter->IsSend();
  sSawReceiver = receiver.Get();
  return a.Get();
}

// Takes seven script arguments after the receiver, one more than a host function may have. The
// body is not expected to run: the call must be refused first.
Ref SevenArguments(const RefVar&, const RefVar&, const RefVar&, const RefVar&, const RefVar&, const RefVar&,
                   const RefVar&, const RefVar&) {
  return NILREF;
}

// Weights each argument by its position, so six ones give 1 + 2 + 3 + 4 + 5 + 6 = 21 and a lost
// argument would lower the sum.
Ref SixArguments(const RefVar&, const RefVar& a, const RefVar& b, const RefVar& c, const RefVar& d,
                 const RefVar& e, const RefVar& f) {
  return MAKEINT(RINT(a.Get()) + 2 * RINT(b.Get()) + 3 * RINT(c.Get()) + 4 * RINT(d.Get()) +
                 5 * RINT(e.Get()) + 6 * RINT(f.Get()));
}

// Puts the first argument in the tens and the second in the ones: 3 and a closure of 7 give 37,
// where swapped arguments would give 73.
Ref PackageHost(const RefVar&, const RefVar& a, const RefVar& b) {
  return MAKEINT(RINT(a.Get()) * 10 + RINT(b.Get()));
}

long sFallbackArguments = -1;
// Answers the last argument it was handed, or the code offset when there are none. The result
// therefore shows whether a closure was appended after the script's own arguments.
Ref PackageFallback(const RefVar&, unsigned long offset, const RefVar&, long argCount,
                    const RefVar** arguments) {
  sFallbackArguments = argCount;
  return argCount > 0 ? arguments[argCount - 1]->Get() : MAKEINT(static_cast<long>(offset));
}

struct SProfileEvent {
  FramesProfilingKind kind;
  Ref callee;
};
std::vector<SProfileEvent> sProfileEvents;
// Keeps only the kind and the callee, in the order the hook is called, which is all that the
// profiling test compares.
void RecordProfile(const RefVar&, const RefVar& callee, long, long, FramesProfilingKind kind, void*) {
  sProfileEvents.push_back({kind, callee.Get()});
}

// The identifier for a table row that starts without a host function. The row's last column,
// FUnbound, is the name under which a host function can be registered for it later.
constexpr uint32_t kUnboundId = NativeIdentifier(120, 0);
const ROMNativeEntry kUnboundRows[] = {
    {"unbound", kUnboundId, 0x2000, 1, "FUnbound"},
};

class CallsTest : public ExecutionTest {
 protected:
  void SetUp() override {
    ExecutionTest::SetUp();
    sNativeRuns = 0;
    sSawSend = false;
    sSawReceiver = NILREF;
    sProfileEvents.clear();
  }
  // Some tests install a fallback. Clearing it here matters because the package test first expects
  // the error that is raised when there is none.
  void TearDown() override {
    SetPackageNativeFallback(nullptr);
    ExecutionTest::TearDown();
  }

  // A code binary of the given bytes, for package natives.
  static Ref CodeBinary(const char* bytes) {
    // The length stops before the terminating zero, so "calls-test package code" makes a binary of
    // 23 bytes. The package test registers its host function with the same length.
    long length = static_cast<long>(std::strlen(bytes));
    Ref binary = AllocateBinary(gNoRef, length);
    std::memcpy(BinaryData(binary), bytes, static_cast<size_t>(length));
    return binary;
  }
  // A package native function in array form.
  static Ref PackageNative(const RefVar& code, long numArgs, const RefVar& closure, long offset) {
    RefVar native(AllocateArray(gNoRef, kBinCFunctionSlotCount));
    // This is a raw pointer into the array, so the lines that fill it must not allocate. MAKEINT
    // only makes immediate integers.
    Ref* slots = Slots(native);
    slots[0] = kBinCFunctionClass;
    slots[kBinCFunctionCodeSlot] = code.Get();
    slots[kBinCFunctionNumArgsSlot] = MAKEINT(numArgs);
    slots[kBinCFunctionClosureSlot] = closure.Get();
    slots[kBinCFunctionOffsetSlot] = MAKEINT(offset);
    return native;
  }

  // Runs the body and answers the error number of the exception it throws, or 0 when it finishes
  // normally.
  long ErrorOf(const std::function<void()>& body) {
    CaughtError caught = CatchError(body);
    return caught.thrown ? caught.error : 0;
  }
};


TEST_F(CallsTest, ACompactBlockGetsItsLocalsAndLeavesOnlyItsResult) {
  // With one argument and two locals, the argument is variable 3, the one the block returns. Call
  // only prepares the block and answers false, so the stack can be examined before Run executes
  // it.
  RefVar f(MakeCompactCodeBlock(TAssembler().GetVar(3).Return(), gNoRef, 1, 2));
  TInterpreter* in = gInterpreter;
  in->PushValue(MAKEINT(8));
  EXPECT_FALSE(in->Call(f, 1));
  // An empty stack has position -1, so three values bring it to 2.
  EXPECT_EQ(in->ValuePosition(), 2);  // the argument and two NIL locals
  EXPECT_EQ(in->PeekValue(0), NILREF);
  EXPECT_EQ(in->PeekValue(1), NILREF);
  in->Run();
  // The result has taken the place of the argument and both locals, leaving one value at position
  // 0.
  EXPECT_EQ(in->ValuePosition(), 0);
  EXPECT_EQ(in->PopValue(), MAKEINT(8));
  EXPECT_EQ(in->control.StateCount(), 1);
}

TEST_F(CallsTest, ASendFillsTheEnvironmentThatTheTemplateUses) {
  // The 0 and the 5 are markers in the parent and implementor slots of the template. After the
  // send the context holds nil in the first and the implementor in the second, while GetReceiver
  // answers the receiver itself.
  RefVar argFrame(MakeArgFrame(MAKEINT(0), MAKEINT(5), {}));
  RefVar f(MakeCompactCodeBlock(TAssembler().PushSelf().Return(), gNoRef, 0, 0, argFrame));
  RefVar receiver(MakeFrame({{"a", MAKEINT(1)}}));
  RefVar implementor(MakeFrame({{"b", MAKEINT(2)}}));
  TInterpreter* in = gInterpreter;
  EXPECT_FALSE(in->Send(receiver, implementor, f, 0));
  RefVar context(in->state[kStateContext].Get());
  EXPECT_EQ(Slots(context)[kArgFrameParentSlot], NILREF);
  EXPECT_EQ(Slots(context)[kArgFrameImplementorSlot], implementor.Get());
  EXPECT_EQ(in->GetReceiver(), receiver.Get());
  in->Run();
  EXPECT_EQ(in->PopValue(), receiver.Get());
}

TEST_F(CallsTest, ACallTakesTheEnvironmentFromTheClosure) {
  RefVar receiver(MakeFrame({{"a", MAKEINT(1)}}));
  // A plain call supplies no receiver, so PushSelf has to find it in the parent slot of the
  // block's own argument frame.
  RefVar argFrame(MakeArgFrame(receiver, NILREF, {}));
  RefVar f(MakeCompactCodeBlock(TAssembler().PushSelf().Return(), gNoRef, 0, 0, argFrame));
  EXPECT_EQ(VSCall(f), receiver.Get());
}

TEST_F(CallsTest, FrameFormBlocksBindTheirArgumentsIntoTheirContext) {
  RefVar argFrame(MakeArgFrame(NILREF, NILREF, {"x", "y", "z"}));
  // The template has three names but the block takes two arguments: x and y are bound to 1 and 2,
  // and z stays nil as a local.
  RefVar f(MakeFrameCodeBlock(TAssembler().PushNil().Return(), gNoRef, 2, argFrame));
  TInterpreter* in = gInterpreter;
  in->PushValue(MAKEINT(1));
  in->PushValue(MAKEINT(2));
  RefVar receiver(MakeFrame({}));
  EXPECT_FALSE(in->Send(receiver, receiver, f, 2));
  RefVar context(in->state[kStateContext].Get());
  EXPECT_EQ(Printed(context), "{_nextArgFrame: nil, _parent: " + Printed(receiver) +
                                  ", _implementor: " + Printed(receiver) + ", x: 1, y: 2, z: nil}");
  EXPECT_EQ(in->ValuePosition(), -1);  // the arguments went into the context
  // The context must be a different object from the template. If calls wrote into the template
  // itself, the arguments of one call would show up in the next.
  EXPECT_NE(context.Get(), argFrame.Get());
  in->Run();
  EXPECT_EQ(in->PopValue(), NILREF);
  EXPECT_EQ(Length(argFrame), 6);
  EXPECT_EQ(Slots(argFrame)[3], NILREF);  // the template is untouched
}

TEST_F(CallsTest, NativesGetTheReceiverAndKnowWhetherTheyWereSent) {
  RefVar native(MakeCFunction(CountingNative, 1, nullptr));
  RefVar receiver(MakeFrame({}));
  RefVar result(VSCall(native, MAKEINT(3)));
  EXPECT_EQ(result.Get(), MAKEINT(3));
  // VSCall makes a plain call, so the native must see IsSend answer false. The same native reached
  // through VSSend below must see true, along with the receiver of that send.
  EXPECT_FALSE(sSawSend);
  RefVar method(MakeFrame({}));
  SetSlot(receiver, "m", native);
  RefVar message(Intern("m"));
  EXPECT_EQ(VSSend(receiver, message, MAKEINT(4)), MAKEINT(4));
  EXPECT_TRUE(sSawSend);
  EXPECT_EQ(sSawReceiver, receiver.Get());
  EXPECT_EQ(gInterpreter->control.StateCount(), 1);
}

TEST_F(CallsTest, ANativeCalledWithTheWrongCountDoesNotRun) {
  RefVar native(MakeCFunction(CountingNative, 1, nullptr));
  TInterpreter* in = gInterpreter;
  // The native declares one argument and gets two. The count is checked before the host function
  // is entered, which is why sNativeRuns stays 0.
  EXPECT_EQ(ErrorOf([&] { VSCall(native, MAKEINT(1), MAKEINT(2)); }), kInterpErrWrongArgCount);
  EXPECT_EQ(sNativeRuns, 0);
  EXPECT_EQ(in->control.StateCount(), 1);
  // Empties the value stack, where a refused call may have left its arguments.
  in->values.Reset(-1);
}

TEST_F(CallsTest, HostFunctionsTakeAtMostSixArguments) {
  RefVar six(MakeCFunction(SixArguments, 6, nullptr));
  EXPECT_EQ(VSCall(six, MAKEINT(1), MAKEINT(1), MAKEINT(1), MAKEINT(1), MAKEINT(1), MAKEINT(1)), MAKEINT(21));
  RefVar seven(MakeCFunction(SevenArguments, 7, nullptr));
  TInterpreter* in = gInterpreter;
  // DoCall takes its arguments from the value stack, so they are pushed by hand before the call.
  for (int k = 0; k < 7; ++k)
    in->PushValue(MAKEINT(k));
  EXPECT_EQ(ErrorOf([&] { DoCall(seven, 7); }), kInterpErrTooManyArguments);
  EXPECT_EQ(in->control.StateCount(), 1);
  in->values.Reset(-1);
}

TEST_F(CallsTest, TopLevelCallsTakeOnlyCodeBlocksWithoutArguments) {
  RefVar oneArgument(MakeCompactCodeBlock(TAssembler().PushNil().Return(), gNoRef, 1, 0));
  RefVar native(MakeCFunction(CountingNative, 1, nullptr));
  EXPECT_EQ(ErrorOf([&] { InterpretBlock(oneArgument, gNoRef); }), kInterpErrWrongArgCount);
  // A native can be called in other ways, but InterpretBlock accepts only code blocks and reports
  // it as not being a function at all, rather than as having a wrong count.
  EXPECT_EQ(ErrorOf([&] { InterpretBlock(native, gNoRef); }), kFramesErrNotAFunction);
  EXPECT_EQ(gInterpreter->control.StateCount(), 1);
}

TEST_F(CallsTest, ARomNativeWithoutAHostFunctionIsReportedAndRefused) {
  // Replaces the whole native table with the single unbound row. The system table is put back at
  // the end of the test.
  SetROMNativeTable(kUnboundRows, 1, nullptr, 0);
  RefVar native(AllocateArray(gNoRef, 3));
  Slots(native)[0] = kPlainCFunctionClass;
  // The pointer slot holds the identifier itself, cast to Ref and not made into an integer object.
  // The call looks it up in the table to find a host function.
  Slots(native)[kCFunctionPtrSlot] = static_cast<Ref>(kUnboundId);
  Slots(native)[kCFunctionNumArgsSlot] = MAKEINT(1);
  testing::internal::CaptureStderr();
  long error = ErrorOf([&] { VSCall(native, MAKEINT(1)); });
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(error, kInterpErrNoHostFunction);
  EXPECT_EQ(printed, "[frames] native not reconstructed: unbound (ROM 0x00002000 FUnbound)\n");
  // Registering under the row's function name is enough to bind it: the same function object,
  // refused a moment ago, now runs and answers its argument.
  RegisterNativeFunction("FUnbound", CountingNative, 1);
  EXPECT_EQ(VSCall(native, MAKEINT(6)), MAKEINT(6));
  SetROMNativeTable(kSystemNativeEntries, kSystemNativeCount, kSystemMethodEntries, kSystemMethodCount);
  gInterpreter->values.Reset(-1);
}

TEST_F(CallsTest, PackageNativesRunTheirHostFunctionOrTheFallback) {
  RefVar code(CodeBinary("calls-test package code"));
  unsigned long hash = PackageNativeCodeHash("calls-test package code", 23);
  // A host function for package code is found by the code's length, its hash and the offset, here
  // 23 bytes and offset 4. The 2 is the count the host function takes, closure included.
  RegisterPackageNative(23, hash, 4, reinterpret_cast<void*>(PackageHost), 2, "calls test");
  // The closure is passed as an extra last argument.
  RefVar closure(MAKEINT(7));
  RefVar native(PackageNative(code, 1, closure, 4));
  // The function object declares one argument. The 3 and the closure 7 make up the two that
  // PackageHost takes, giving 37.
  EXPECT_EQ(VSCall(native, MAKEINT(3)), MAKEINT(37));
  // With the wrong count.
  RefVar noClosure(PackageNative(code, 1, gNoRef, 4));
  // Without a closure only one argument is left for a host function registered with two.
  EXPECT_EQ(ErrorOf([&] { VSCall(noClosure, MAKEINT(3)); }), kInterpErrWrongArgCount);
  gInterpreter->values.Reset(-1);
  // No host function at another offset: the fallback runs, up to eight arguments.
  RefVar other(PackageNative(code, 2, gNoRef, 8));
  testing::internal::CaptureStderr();
  EXPECT_EQ(ErrorOf([&] { VSCall(other, MAKEINT(1), MAKEINT(2)); }), kInterpErrNoHostFunction);
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "[frames] a package's native (ARM) function: code of 23 bytes, hash 0x" +
          [&] {
            // Prints the hash as at least eight hexadecimal digits with leading zeros, the form
            // the message uses.
            char text[16];
            std::snprintf(text, sizeof text, "%08lx", hash);
            return std::string(text);
          }() +
          ", offset 0x8 - no host re-expression and no fallback\n");
  gInterpreter->values.Reset(-1);
  SetPackageNativeFallback(PackageFallback);
  EXPECT_EQ(VSCall(other, MAKEINT(1), MAKEINT(2)), MAKEINT(2));
  EXPECT_EQ(sFallbackArguments, 2);
  // Six arguments and the closure make seven. The fallback answers the last one, so the result is
  // the closure's 1 and not the sixth argument's 6.
  RefVar many(PackageNative(code, 6, MAKEINT(1), 8));
  EXPECT_EQ(VSCall(many, MAKEINT(1), MAKEINT(2), MAKEINT(3), MAKEINT(4), MAKEINT(5), MAKEINT(6)), MAKEINT(1));
  EXPECT_EQ(sFallbackArguments, 7);
  EXPECT_EQ(gInterpreter->control.StateCount(), 1);
  EXPECT_EQ(gInterpreter->ValuePosition(), -1);
}

TEST_F(CallsTest, PackageNativesSentToGetTheReceiverAsContext) {
  RefVar code(CodeBinary("calls-test send code"));
  RefVar native(PackageNative(code, 0, gNoRef, 0));
  SetPackageNativeFallback(PackageFallback);
  RefVar receiver(MakeFrame({}));
  SetSlot(receiver, "m", native);
  RefVar message(Intern("m"));
  // The send has no arguments and no closure, so the fallback answers the offset, which is 0.
  EXPECT_EQ(VSSend(receiver, message), MAKEINT(0));
  EXPECT_EQ(gInterpreter->control.StateCount(), 1);
}

TEST_F(CallsTest, TheProfilingHookSeesCallsSendsAndReturns) {
  RefVar native(MakeCFunction(CountingNative, 1, nullptr));
  RefVar literals(MakeLiterals({native}));
  RefVar block(MakeCompactCodeBlock(TAssembler().PushInteger(1).Push(0).Invoke(1).Return(), literals));
  gFramesFunctionProfiler = RecordProfile;
  gFramesFunctionProfilingEnabled = kFramesProfilingOn;
  gInterpreter->SetFastLoopFlag();
  EXPECT_EQ(Run(block), MAKEINT(1));
  // Switched off before the checks, so that a failing ASSERT, which leaves the test at once,
  // cannot leave profiling on.
  gFramesFunctionProfilingEnabled = 0;
  // The events nest: the block is entered, the native is entered, the native returns and then the
  // block returns.
  ASSERT_EQ(sProfileEvents.size(), 4u);
  EXPECT_EQ(sProfileEvents[0].kind, kProfileCall);  // the top-level block
  EXPECT_EQ(sProfileEvents[0].callee, block.Get());
  EXPECT_EQ(sProfileEvents[1].kind, kProfileCall);  // the native
  EXPECT_EQ(sProfileEvents[1].callee, native.Get());
  EXPECT_EQ(sProfileEvents[2].kind, kProfileReturn);
  EXPECT_EQ(sProfileEvents[2].callee, native.Get());
  EXPECT_EQ(sProfileEvents[3].kind, kProfileReturn);
  EXPECT_EQ(sProfileEvents[3].callee, block.Get());
}

TEST_F(CallsTest, DeepRecursionEndsInTheStackException) {
  // f() calls itself until the control stack is full.
  TAssembler a;
  a.Push(0).Invoke(0).Return();
  // The block needs its literals before it exists, so slot 0 starts as nil and is pointed at the
  // block afterwards. That makes the block its own callee.
  RefVar literals(MakeLiterals({NILREF}));
  RefVar f(MakeCompactCodeBlock(a, literals));
  Slots(literals)[0] = f;
  for (ELoop loop : kAllLoops) {
    UseLoop(loop);
    CaughtError caught = CatchError([&] { Run(f); });
    EXPECT_EQ(caught.name, exOutOfStack) << LoopName(loop);
    // The exception must unwind all the nested calls down to the one base state, or the next loop
    // would start on a stack that is already full.
    EXPECT_EQ(gInterpreter->control.StateCount(), 1);
    gInterpreter->values.Reset(-1);
  }
}

// A called compact block without a context that assigns an unknown variable gets a context of its own
// (a clone of the ROM's `canonicalfakecontext` when there is one); no global is made.
TEST_F(CallsTest, AnAssignmentWithoutAContextMakesOne) {
  TAssembler code;
  // Sets madeHere to 5, then reads madeHere and marker and packs both into an array, so the result
  // shows which marker the new context led to.
  code.PushInteger(5).FindAndSetVar(0).FindVar(0).FindVar(1).Push(2).MakeArray(2).Return();
  RefVar literals(MakeLiterals({Intern("madeHere"), Intern("marker"), Intern("array")}));
  RefVar callee(MakeCompactCodeBlock(code, literals));
  RefVar callerLiterals(MakeLiterals({callee}));
  RefVar caller(MakeCompactCodeBlock(TAssembler().Push(0).Invoke(0).Return(), callerLiterals));
  DefineGlobalVariable("marker", MAKEINT(0));
  // There is no canonical context yet, so marker is found among the globals, where it is 0.
  EXPECT_EQ(Printed(Run(caller)), "[5, 0]");
  RefVar canonical(MakeArgFrame(NILREF, NILREF, {}));
  SetSlot(canonical, "marker", MAKEINT(1));
  Rcanonicalfakecontext = canonical;
  // In this test the constant refers to a heap object, so the collector has to know about it.
  AddGCRoot(Rcanonicalfakecontext);
  // The new context is now a clone that carries its own marker slot with 1, and this hides the
  // global one.
  EXPECT_EQ(Printed(Run(caller)), "[5, 1]");
  Rcanonicalfakecontext = NILREF;
  RefVar globals(gVarFrame);
  RefVar name(Intern("madeHere"));
  EXPECT_FALSE(FrameHasSlotRef(globals, name));
}

TEST_F(CallsTest, SetupSendAndSetupResendFindTheMethodAndItsImplementor) {
  // The methods are plain integers, since these calls only look methods up and do not run them.
  // The chain is receiver, middle, root, with m defined in the last two.
  RefVar root(MakeFrame({{"m", MAKEINT(1)}}));
  RefVar middle(MakeFrame({{"m", MAKEINT(2)}}));
  SetSlot(middle, "_proto", root);
  RefVar receiver(MakeFrame({}));
  SetSlot(receiver, "_proto", middle);
  RefVar message(Intern("m"));
  RefVar missing(Intern("missing"));
  RefVar implementor;
  TInterpreter* in = gInterpreter;
  EXPECT_EQ(in->SetupSend(receiver, message, false, implementor), MAKEINT(2));
  EXPECT_EQ(implementor.Get(), middle.Get());
  // The implementor goes in as well as out. The search starts at the _proto of the object passed
  // in, so from middle it finds root's m and moves the implementor there.
  EXPECT_EQ(in->SetupResend(message, false, implementor), MAKEINT(1));
  EXPECT_EQ(implementor.Get(), root.Get());
  EXPECT_EQ(in->SetupResend(message, true, implementor), NILREF);  // root has no _proto
  implementor = root;
  // A resend from an object without _proto has its own error. From middle, which has one, a name
  // that is not found gives the undefined method error instead.
  EXPECT_EQ(ErrorOf([&] { in->SetupResend(message, false, implementor); }), kInterpErrNoProtoForResend);
  implementor = middle;
  EXPECT_EQ(ErrorOf([&] { in->SetupResend(missing, false, implementor); }), kInterpErrUndefinedMethod);
  EXPECT_EQ(in->SetupSend(receiver, missing, true, implementor), NILREF);
  EXPECT_EQ(ErrorOf([&] { in->SetupSend(receiver, missing, false, implementor); }),
            kInterpErrUndefinedMethod);
}

}  // namespace
