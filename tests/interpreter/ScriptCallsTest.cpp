// The script call interface: the call and send families with fixed arguments and argument arrays,
// their checks and lookups, and the state of the stacks after an exception.
#include <gtest/gtest.h>

#include "interpreter/InterpreterErrors.h"
#include "objects/ArraySlots.h"
#include "tests/interpreter/ExecutionTestSupport.h"

namespace {

// Answers its arguments as an array, so that order and count show.
Ref Collect0(const RefVar&) {
  return MakeArray(0);
}
// The unnamed first parameter comes before the script arguments and is not counted: this function
// takes four references but is registered below with 3 arguments.
Ref Collect3(const RefVar&, const RefVar& a, const RefVar& b, const RefVar& c) {
  return MakeArrayOf({a, b, c});
}
Ref Collect6(const RefVar&, const RefVar& a, const RefVar& b, const RefVar& c, const RefVar& d,
             const RefVar& e, const RefVar& f) {
  return MakeArrayOf({a, b, c, d, e, f});
}

// A native that sends `fail` to its argument and reports the control depth it saw afterwards.
long sDepthAfterFailedSend = -1;
// It runs as a native, so the control stack already holds states of the surrounding run. The depth
// is taken before and after the caught failure, and a difference of 0 means that the failed send
// removed whatever it had pushed itself.
Ref SendFail(const RefVar&, const RefVar& receiver) {
  long depth = gInterpreter->ControlPosition();
  RefVar message(Intern("fail"));
  CaughtError caught = CatchError([&] { VSSend(receiver, message); });
  EXPECT_TRUE(caught.thrown);
  sDepthAfterFailedSend = gInterpreter->ControlPosition() - depth;
  return NILREF;
}

// The receiver is kept in the global variable `theReceiver`, because the handles of SetUp are gone
// when a test body runs. Scripts can then find it by name as well as the tests.
class ScriptCallsTest : public ExecutionTest {
 protected:
  void SetUp() override {
    ExecutionTest::SetUp();
    // The receiver: {_proto: {inherited()}, _parent: {fromParent()}, add(a, b), fail()}.
    RefVar proto(MakeFrame({}));
    RefVar inherited(Method(TAssembler().PushInteger(1).Return(), 0));
    SetSlot(proto, "inherited", inherited);
    RefVar parent(MakeFrame({}));
    RefVar fromParent(Method(TAssembler().PushInteger(2).Return(), 0));
    SetSlot(parent, "fromParent", fromParent);
    RefVar receiver(MakeFrame({}));
    SetSlot(receiver, "_proto", proto);
    SetSlot(receiver, "_parent", parent);
    // The method subtracts although it is called `add`, so swapped arguments show: 9 and 4 give 5,
    // not -5. The first argument is variable 3 and the second is variable 4.
    RefVar add(Method(TAssembler().GetVar(3).GetVar(4).FreqFunc(kFreqSubtract).Return(), 2));
    SetSlot(receiver, "add", add);
    // Literal 0 is a symbol under which no global function is defined, so calling it throws from
    // inside the running method.
    RefVar fail(Method(TAssembler().Push(0).Call(0).Return(), 0, {Intern("undefinedFunction")}));
    SetSlot(receiver, "fail", fail);
    DefineGlobalVariable("theReceiver", receiver);
  }
  Ref Method(const TAssembler& code, long numArgs, std::initializer_list<RefVar> literals = {}) {
    // An empty literal list becomes NILREF and not an empty array.
    RefVar literalArray(literals.size() == 0 ? NILREF : MakeLiterals(literals));
    RefVar argFrame(MakeArgFrame(MAKEINT(1), MAKEINT(1), {}));
    return MakeCompactCodeBlock(code, literalArray, numArgs, 0, argFrame);
  }
  // The result is a bare Ref, so callers put it into a handle before they allocate anything.
  static Ref Receiver() { return SlotNamed(RefVar(gVarFrame), "theReceiver"); }
  // Answers 0 when nothing is thrown, so comparing the result with a nonzero error code also
  // checks that the body threw.
  static long ErrorOf(const std::function<void()>& body) {
    CaughtError caught = CatchError(body);
    return caught.thrown ? caught.error : 0;
  }
  // At rest one state is on the control stack and the value stack is at position -1, which is
  // empty. The reset comes after the checks, so leftover values fail here but do not carry over
  // into the next round of a loop.
  void ExpectClean() {
    EXPECT_EQ(gInterpreter->control.StateCount(), 1);
    EXPECT_EQ(gInterpreter->ValuePosition(), -1);
    gInterpreter->values.Reset(-1);
  }
};


TEST_F(ScriptCallsTest, VSCallPassesZeroToSixArgumentsInOrder) {
  RefVar none(MakeCFunction(Collect0, 0, nullptr));
  RefVar three(MakeCFunction(Collect3, 3, nullptr));
  RefVar six(MakeCFunction(Collect6, 6, nullptr));
  EXPECT_EQ(Printed(VSCall(none)), "[]");
  EXPECT_EQ(Printed(VSCall(three, MAKEINT(1), MAKEINT(2), MAKEINT(3))), "[1, 2, 3]");
  // The arguments are of different kinds, so a misplaced one would change the printed array; the
  // string prints in quotes.
  RefVar text(MakeStringObject("x"));
  EXPECT_EQ(Printed(VSCall(six, MAKEINT(1), text, MAKEINT(3), NILREF, TRUEREF, MAKEINT(6))),
            "[1, \"x\", 3, nil, true, 6]");
  RefVar args(MakeArrayOf({MAKEINT(7), MAKEINT(8), MAKEINT(9)}));
  EXPECT_EQ(Printed(VSCallWithArgArray(three, args)), "[7, 8, 9]");
  // Passing gNoRef in place of an argument array means a call without arguments.
  EXPECT_EQ(Printed(DoBlock(none, gNoRef)), "[]");
  ExpectClean();
}

TEST_F(ScriptCallsTest, CallsOfNonFunctionsAreRefusedBeforeAnythingIsPushed) {
  RefVar notAFunction(MakeArrayOf({MAKEINT(1)}));
  EXPECT_EQ(ErrorOf([&] { VSCall(notAFunction, MAKEINT(1)); }), kFramesErrNotAFunction);
  EXPECT_EQ(ErrorOf([&] { DoBlock(notAFunction, gNoRef); }), kFramesErrNotAFunction);
  // If the argument 1 had been pushed before the check of the function, the value position would
  // now be 0 and not -1.
  ExpectClean();
}

TEST_F(ScriptCallsTest, CodeBlocksRunAsCallsAndAsScripts) {
  RefVar receiver(Receiver());
  // This block is built without an argument frame, yet its one argument is variable 3 as it is in
  // the receiver's methods.
  RefVar block(MakeCompactCodeBlock(TAssembler().GetVar(3).Return(), gNoRef, 1, 0));
  EXPECT_EQ(VSCall(block, MAKEINT(5)), MAKEINT(5));
  RefVar self(Method(TAssembler().PushSelf().Return(), 0));
  // The Refs themselves are compared, so `self` has to be the very frame passed in and not an
  // equal copy.
  EXPECT_EQ(DoScript(receiver, self, gNoRef), receiver.Get());
  ExpectClean();
}

TEST_F(ScriptCallsTest, SendsFindMethodsAlongProtoAndParent) {
  RefVar receiver(Receiver());
  RefVar add(Intern("add"));
  RefVar inherited(Intern("inherited"));
  RefVar fromParent(Intern("fromParent"));
  // Three places are searched here: `add` is in the receiver itself, `inherited` in its `_proto`
  // frame and `fromParent` in its `_parent` frame.
  EXPECT_EQ(VSSend(receiver, add, MAKEINT(9), MAKEINT(4)), MAKEINT(5));
  EXPECT_EQ(VSSend(receiver, inherited), MAKEINT(1));
  EXPECT_EQ(VSSend(receiver, fromParent), MAKEINT(2));
  RefVar args(MakeArrayOf({MAKEINT(3), MAKEINT(1)}));
  EXPECT_EQ(VSSendWithArgArray(receiver, add, args), MAKEINT(2));
  EXPECT_EQ(DoMessage(receiver, add, args), MAKEINT(2));
  // Along `_proto` only: the parent's method is not found.
  EXPECT_EQ(VSSendProto(receiver, inherited), MAKEINT(1));
  EXPECT_EQ(VSSendProtoWithArgArray(receiver, add, args), MAKEINT(2));
  EXPECT_EQ(ErrorOf([&] { VSSendProto(receiver, fromParent); }), kInterpErrUndefinedMethod);
  // The same failed lookup that throws in VSSendProto answers nil in the IfDefined forms.
  EXPECT_EQ(VSSendProtoIfDefined(receiver, fromParent), NILREF);
  EXPECT_EQ(VSSendProtoIfDefinedWithArgArray(receiver, fromParent, gNoRef), NILREF);
  ExpectClean();
}

TEST_F(ScriptCallsTest, IfDefinedSendsLeaveTheStackAsItWas) {
  RefVar receiver(Receiver());
  RefVar missing(Intern("missing"));
  // The 77 marks the bottom of the stack. A send that popped too much would take it, and one that
  // popped too little would leave something above it.
  gInterpreter->PushValue(MAKEINT(77));
  EXPECT_EQ(VSSendIfDefined(receiver, missing, MAKEINT(1), MAKEINT(2)), NILREF);
  RefVar args(MakeArrayOf({MAKEINT(1)}));
  EXPECT_EQ(VSSendIfDefinedWithArgArray(receiver, missing, args), NILREF);
  // Starting from -1, a 0 can only have been written by the call.
  long sent = -1;
  EXPECT_EQ(DoMessageIfDefined(receiver, missing, args, &sent), NILREF);
  EXPECT_EQ(sent, 0);
  // The report of whether a method was found is optional, so a null pointer has to be accepted.
  EXPECT_EQ(DoMessageIfDefined(receiver, missing, args, nullptr), NILREF);
  EXPECT_EQ(DoProtoMessageIfDefined(receiver, missing, args, &sent), NILREF);
  EXPECT_EQ(sent, 0);
  RefVar inherited(Intern("inherited"));
  EXPECT_EQ(DoMessageIfDefined(receiver, inherited, gNoRef, &sent), MAKEINT(1));
  // The flag tells a method that was run from a missing one, which the nil result alone could not
  // do if a method answered nil.
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(DoProtoMessage(receiver, inherited, gNoRef), MAKEINT(1));
  // Position 0 means one value on the stack, the 77 pushed at the start.
  EXPECT_EQ(gInterpreter->ValuePosition(), 0);
  EXPECT_EQ(gInterpreter->PopValue(), MAKEINT(77));
  ExpectClean();
}

TEST_F(ScriptCallsTest, SendsCheckTheirMessage) {
  RefVar receiver(Receiver());
  RefVar missing(Intern("missing"));
  // The string spells the name of a method the receiver has, so the refusal is for its type and
  // not for a failed lookup.
  RefVar notASymbol(MakeStringObject("add"));
  EXPECT_EQ(ErrorOf([&] { VSSend(receiver, notASymbol); }), kFramesErrNotASymbol);
  EXPECT_EQ(ErrorOf([&] { DoMessage(receiver, notASymbol, gNoRef); }), kFramesErrNotASymbol);
  EXPECT_EQ(ErrorOf([&] { VSSend(receiver, missing, MAKEINT(1)); }), kInterpErrUndefinedMethod);
  EXPECT_EQ(ErrorOf([&] { VSSendWithArgArray(receiver, missing, gNoRef); }), kInterpErrUndefinedMethod);
  EXPECT_EQ(ErrorOf([&] { DoSend(receiver, gNoRef, missing, 0); }), kInterpErrUndefinedMethod);
  ExpectClean();
}

TEST_F(ScriptCallsTest, GlobalFunctionsAreCalledByName) {
  RefVar three(MakeCFunction(Collect3, 3, nullptr));
  DefineGlobalFunction("Three", three);
  RefVar name(Intern("Three"));
  EXPECT_EQ(VSGetGlobalFn(name), three.Get());
  EXPECT_EQ(Printed(VSCallGlobalFn(name, MAKEINT(1), MAKEINT(2), MAKEINT(3))), "[1, 2, 3]");
  RefVar args(MakeArrayOf({MAKEINT(4), MAKEINT(5), MAKEINT(6)}));
  EXPECT_EQ(Printed(VSCallGlobalFnWithArgArray(name, args)), "[4, 5, 6]");
  EXPECT_EQ(GetGFunctionFrame(), gFunctionFrame);
  // An undefined name throws before any argument is pushed.
  RefVar undefined(Intern("Undefined"));
  EXPECT_EQ(ErrorOf([&] { VSCallGlobalFn(undefined, MAKEINT(1), MAKEINT(2)); }), kInterpErrUndefinedFunction);
  EXPECT_EQ(ErrorOf([&] { VSCallGlobalFnWithArgArray(undefined, args); }), kInterpErrUndefinedFunction);
  ExpectClean();
}

TEST_F(ScriptCallsTest, ArgumentArraysArePushedFirstToLast) {
  // No array and an empty array are treated alike: both count as 0 arguments and push nothing.
  EXPECT_EQ(PushArgArray(gNoRef), 0);
  RefVar empty(MakeArray(0));
  EXPECT_EQ(PushArgArray(empty), 0);
  EXPECT_EQ(gInterpreter->ValuePosition(), -1);
  RefVar args(MakeArrayOf({MAKEINT(1), MAKEINT(2)}));
  EXPECT_EQ(PushArgArray(args), 2);
  // PeekValue counts from the top, so the last element is at 0 and the first below it at 1.
  EXPECT_EQ(gInterpreter->PeekValue(0), MAKEINT(2));
  EXPECT_EQ(gInterpreter->PeekValue(1), MAKEINT(1));
  // PushArgArray leaves its values for a following call to consume. No call follows here, so the
  // test drops them.
  gInterpreter->values.Reset(-1);
  // An array that does not fit is refused whole.
  RefVar huge(MakeArray(kRefStackSlots + 1));
  // One element more than the stack has slots cannot fit even on an empty stack. ExpectClean then
  // shows that no part of the array was pushed before the throw.
  CaughtError caught = CatchError([&] { PushArgArray(huge); });
  EXPECT_EQ(caught.name, exOutOfStack);
  ExpectClean();
}

TEST_F(ScriptCallsTest, AFailedSendFromANativeLeavesTheControlStackAsItWas) {
  DefineGlobalNative("SendFail", SendFail, 1);
  // The argument goes first: FindVar(1) pushes the value of `theReceiver`, Push(0) the name of the
  // native, and Call(1) calls it with one argument.
  RefVar block(MakeCompactCodeBlock(TAssembler().FindVar(1).Push(0).Call(1).Return(),
                                    MakeLiterals({Intern("SendFail"), Intern("theReceiver")})));
  for (ELoop loop : kAllLoops) {
    UseLoop(loop);
    // Set back for each loop, so that the 0 of an earlier loop cannot pass for a run in which the
    // native was not reached.
    sDepthAfterFailedSend = -1;
    EXPECT_EQ(Run(block), NILREF);
    EXPECT_EQ(sDepthAfterFailedSend, 0) << LoopName(loop);
    ExpectClean();
  }
}

TEST_F(ScriptCallsTest, InterpretBlockRunsAFrameFormBlock) {
  // The frame has one named slot, `v`. With no arguments before it the code reaches it as variable
  // 3.
  RefVar argFrame(MakeArgFrame(NILREF, NILREF, {"v"}));
  RefVar block(
      MakeFrameCodeBlock(TAssembler().PushInteger(3).SetVar(3).GetVar(3).Return(), gNoRef, 0, argFrame));
  EXPECT_EQ(InterpretBlock(block, gNoRef), MAKEINT(3));
  ExpectClean();
}

}  // namespace
