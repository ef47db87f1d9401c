// Exception handlers of scripts: matching by prefix, the value and control stacks after a catch, busy
// records, the exception frames, exceptions that no handler takes, and the break loop on throws.
#include <gtest/gtest.h>

#include "interpreter/InterpreterErrors.h"
#include "objects/ArraySlots.h"
#include "tests/interpreter/ExecutionTestSupport.h"

namespace script_exceptions_test {

namespace {

// Counts how often the native BreakLoop was entered. It outlives a single test, so SetUp sets it
// back to 0.
long sBreakLoops = 0;

// Lets a script handler fetch the exception it is handling as a frame; outside a handler the
// answer is nil.
Ref TestCurrentException(const RefVar&) {
  return gInterpreter->ExceptionBeingHandled();
}
Ref TestThrowMessage(const RefVar&) {
  ThrowMsg("boom");
}
// The error code travels in the data pointer itself, not in memory it points to, so -5 is read
// back as the number -5.
Ref TestThrowError(const RefVar&, const RefVar& code) {
  Throw("evt.ex.test", reinterpret_cast<void*>(static_cast<intptr_t>(RINT(code.Get()))), nullptr);
}
// The name does not begin with evt.ex, which is what sets this exception apart from the others
// thrown here.
Ref TestThrowForeign(const RefVar&) {
  Throw("foo.bar", nullptr, nullptr);
}
// VSCall starts a nested run from inside a native, so an exception of the block has to leave that
// run, then this native, before the outer run sees it.
Ref TestCallBlock(const RefVar&, const RefVar& block) {
  return VSCall(block);
}
// Returns at once, so the exception that led to the break loop continues on its way afterwards.
Ref TestBreakLoop(const RefVar&) {
  ++sBreakLoops;
  return NILREF;
}

std::vector<FramesProfilingKind> sProfileKinds;
// Keeps just the kind of each profiling event, in order of arrival.
void RecordKind(const RefVar&, const RefVar&, long, long, FramesProfilingKind kind, void*) {
  sProfileKinds.push_back(kind);
}

class ScriptExceptionsTest : public ExecutionTest {
 protected:
  void SetUp() override {
    ExecutionTest::SetUp();
    sBreakLoops = 0;
    DefineGlobalNative("CurrentException", TestCurrentException, 0);
    DefineGlobalNative("ThrowMessage", TestThrowMessage, 0);
    DefineGlobalNative("ThrowError", TestThrowError, 1);
    DefineGlobalNative("ThrowForeign", TestThrowForeign, 0);
    DefineGlobalNative("CallBlock", TestCallBlock, 1);
  }

  // try <body> onexception <name> do <handler>, with the handler's result returned; the body's own
  // result is returned when nothing is thrown. Literal 0 is the exception symbol.
  Ref Protected(const char* exceptionName, const std::function<void(TAssembler&)>& body,
                const std::function<void(TAssembler&)>& handler, std::initializer_list<RefVar> more = {}) {
    TAssembler a;
    // The handler's code comes after the body, so its label is pushed before its place is known;
    // Bind fixes the place later.
    auto handlerLabel = a.NewLabel();
    // A handler is a pair on the value stack, the exception symbol and then the label.
    // NewHandlers(1) takes one such pair.
    a.Push(0).PushLabel(handlerLabel).NewHandlers(1);
    body(a);
    // The path without an exception takes the handler record off before it returns the body's
    // value.
    a.PopHandlers().Return();
    a.Bind(handlerLabel);
    handler(a);
    // The record stays in place while the handler runs, so this path has to remove it too.
    a.PopHandlers().Return();
    std::vector<RefVar> values;
    RefVar literals(MakeArray(0));
    RefVar name(Intern(exceptionName));
    // The symbol is added first, so the values in `more` start at literal 1.
    AddArraySlot(literals, name);
    for (const RefVar& value : more)
      AddArraySlot(literals, value);
    return MakeCompactCodeBlock(a, literals, 0, 1);
  }
  // Literal n: the name of a global function called with no arguments.
  static void CallGlobal(TAssembler& a, long literal) { a.Push(literal).Call(0); }

  // Runs a block and puts its end into one string: the printed result, such as "1", or "!
  // evt.ex.msg boom" for a message, or the exception name and error code. The inner handler reads
  // the message while the exception still exists; the outer one records name and code.
  std::string Outcome(const RefVar& block) {
    std::string message;
    CaughtError caught = CatchError([&] {
      TExceptionHandler handler;
      if (Exception* e = handler.Run([&] { fResult = Printed(Run(block)); })) {
        // The data is a C string just for message exceptions, so the name is tested before the
        // cast. An error code or a frame read as text would lead anywhere.
        if (Subexception(e->name, exMsgException)) message = static_cast<const char*>(e->data);
        // The exception has to go on, or CatchError would see none and Outcome would answer an
        // older fResult.
        handler.PassOn();
      }
    });
    if (!caught.thrown) return fResult;
    if (!message.empty()) return "! " + caught.name + " " + message;
    return "! " + caught.name + " " + std::to_string(caught.error);
  }
  std::string fResult;
};


TEST_F(ScriptExceptionsTest, AHandlerCatchesTheExceptionsItsNameBegins) {
  for (ELoop loop : kAllLoops) {
    UseLoop(loop);
    // Literal 0 is the name the handler matches and literal 1 the function that is not defined.
    auto body = [](TAssembler& a) { CallGlobal(a, 1); };
    auto handler = [](TAssembler& a) { a.PushInteger(1); };
    RefVar undefined(Intern("undefinedFunction"));
    // "evt.ex.fr" begins the name "evt.ex.fr.intrp;type.ref.frame", so the handler takes the
    // exception. "evt.ex.fr.store" agrees with it only up to "evt.ex.fr." and lets it pass.
    RefVar caught(Protected("evt.ex.fr", body, handler, {undefined}));
    EXPECT_EQ(Outcome(caught), "1") << LoopName(loop);
    RefVar passed(Protected("evt.ex.fr.store", body, handler, {undefined}));
    EXPECT_EQ(Outcome(passed), "! evt.ex.fr.intrp;type.ref.frame -48808") << LoopName(loop);
    EXPECT_EQ(gInterpreter->control.StateCount(), 1);
    // A nil here means that no handler record is left over, whether the exception was caught or
    // passed on.
    EXPECT_EQ(gInterpreter->handlers->ref, NILREF);
    gInterpreter->values.Reset(-1);
  }
}

TEST_F(ScriptExceptionsTest, TheValueStackIsCutToWhereTheTryBegan) {
  for (ELoop loop : kAllLoops) {
    UseLoop(loop);
    // 5 is pushed before the try; the body pushes more and calls a function that throws.
    RefVar thrower(MakeCompactCodeBlock(TAssembler().PushInteger(8).Push(0).Call(0).Return(),
                                        MakeLiterals({Intern("ThrowMessage")}), 0, 2));
    TAssembler a;
    auto handlerLabel = a.NewLabel();
    // The 5 lies below the symbol and label that NewHandlers takes, so it belongs to the part of
    // the stack that survives a catch.
    a.PushInteger(5).Push(0).PushLabel(handlerLabel).NewHandlers(1);
    a.PushInteger(6).PushInteger(7).Push(1).Invoke(0).PopHandlers().Return();
    // The array takes the two values on top of the stack below its class symbol. After a proper
    // cut these are 5 and 1; a 6, 7 or 8 left behind would take the place of the 5.
    a.Bind(handlerLabel).PopHandlers().PushInteger(1).Push(2).MakeArray(2).Return();
    RefVar literals(MakeLiterals({Intern("evt.ex"), thrower, Intern("array")}));
    RefVar block(MakeCompactCodeBlock(a, literals));
    EXPECT_EQ(Outcome(block), "[5, 1]") << LoopName(loop);
    EXPECT_EQ(gInterpreter->ValuePosition(), -1);
  }
}

TEST_F(ScriptExceptionsTest, HandlersSeeTheExceptionFrame) {
  for (ELoop loop : kAllLoops) {
    UseLoop(loop);
    // Literal 2 is CurrentException in the three protected blocks that follow, and literal 1 is
    // the function that throws.
    auto handler = [](TAssembler& a) { CallGlobal(a, 2); };
    RefVar throwMessage(Intern("ThrowMessage"));
    RefVar current(Intern("CurrentException"));
    RefVar message(
        Protected("evt.ex", [](TAssembler& a) { CallGlobal(a, 1); }, handler, {throwMessage, current}));
    // The slot beside `name` depends on the exception: `message` for a text, `error` for a number,
    // and `data` for one that carries a frame.
    EXPECT_EQ(Outcome(message), "{name: 'evt.ex.msg, message: \"boom\"}") << LoopName(loop);
    RefVar throwError(Intern("ThrowError"));
    RefVar error(Protected("evt.ex", [](TAssembler& a) { a.PushInteger(-5).Push(1).Call(1); }, handler,
                           {throwError, current}));
    EXPECT_EQ(Outcome(error), "{name: 'evt.ex.test, error: -5}") << LoopName(loop);
    RefVar undefined(Intern("undefinedFunction"));
    RefVar reference(
        Protected("evt.ex", [](TAssembler& a) { CallGlobal(a, 1); }, handler, {undefined, current}));
    EXPECT_EQ(
        Outcome(reference),
        "{name: 'evt.ex.fr.intrp;type.ref.frame, data: {errorCode: -48808, symbol: 'undefinedFunction}}")
        << LoopName(loop);
    // Outside a handler there is none.
    RefVar outside(MakeCompactCodeBlock(TAssembler().Push(0).Call(0).Return(), MakeLiterals({current})));
    // This runs after three handled exceptions, so it also shows that none of them is still
    // remembered.
    EXPECT_EQ(Outcome(outside), "nil");
  }
}

TEST_F(ScriptExceptionsTest, AnExceptionInAHandlerGoesToTheNextOuterHandler) {
  for (ELoop loop : kAllLoops) {
    UseLoop(loop);
    TAssembler a;
    auto outer = a.NewLabel();
    auto inner = a.NewLabel();
    // The outer handler is set up first, so the inner one is the nearer of the two when the body
    // throws.
    a.Push(0).PushLabel(outer).NewHandlers(1);
    a.Push(0).PushLabel(inner).NewHandlers(1);
    a.Push(1).Call(0).PopHandlers().PopHandlers().Return();
    // The second throw happens while the inner record is busy. If a busy record could match again,
    // this handler would enter itself without end.
    a.Bind(inner).Push(1).Call(0).PushInteger(2).PopHandlers().PopHandlers().Return();  // throws again
    // One PopHandlers is enough here, because the inner record is already gone when the outer
    // handler gets control. The 3 shows that this code ran; a 2 would mean that the inner handler
    // went on past its own throw.
    a.Bind(outer).PushInteger(3).PopHandlers().Return();
    RefVar block(MakeCompactCodeBlock(a, MakeLiterals({Intern("evt.ex"), Intern("ThrowMessage")})));
    EXPECT_EQ(Outcome(block), "3") << LoopName(loop);
    EXPECT_EQ(gInterpreter->handlers->ref, NILREF);
  }
}

TEST_F(ScriptExceptionsTest, WithoutAHandlerTheStacksAreAsBeforeTheCall) {
  RefVar block(MakeCompactCodeBlock(TAssembler().PushInteger(1).Push(0).Call(0).Return(),
                                    MakeLiterals({Intern("ThrowMessage")}), 0, 3));
  for (ELoop loop : kAllLoops) {
    UseLoop(loop);
    // Stands for a value that host code had on the stack before the run, and has to be in place
    // after the exception.
    gInterpreter->PushValue(MAKEINT(99));
    EXPECT_EQ(Outcome(block), "! evt.ex.msg boom") << LoopName(loop);
    EXPECT_EQ(gInterpreter->control.StateCount(), 1);
    // The block's locals stay: host code that goes on brackets its calls with captured states.
    EXPECT_EQ(gInterpreter->values.base[0], MAKEINT(99));
    gInterpreter->values.Reset(-1);
  }
}

TEST_F(ScriptExceptionsTest, ReturningFromInsideATryDropsItsHandlers) {
  // The callee returns 4 from within its own try, ahead of the PopHandlers that Protected adds, so
  // Return itself has to drop the record.
  RefVar callee(Protected(
      "evt.ex", [](TAssembler& a) { a.PushInteger(4).Return(); }, [](TAssembler& a) { a.PushNil(); }));
  // Invoke(0) runs the callee to its end and then the block throws. A stale record would answer
  // nil from the callee's handler.
  RefVar block(MakeCompactCodeBlock(TAssembler().Push(0).Invoke(0).Push(1).Call(0).Return(),
                                    MakeLiterals({callee, Intern("ThrowMessage")})));
  for (ELoop loop : kAllLoops) {
    UseLoop(loop);
    // The callee's handler record is gone when it returns, so the throw after it is not caught there.
    EXPECT_EQ(Outcome(block), "! evt.ex.msg boom") << LoopName(loop);
    EXPECT_EQ(gInterpreter->handlers->ref, NILREF);
    gInterpreter->values.Reset(-1);
  }
}

TEST_F(ScriptExceptionsTest, ExceptionsOutsideEvtExPassRunUntouched) {
  RefVar throwForeign(Intern("ThrowForeign"));
  // By prefix alone "foo" would match "foo.bar", so the pass-through is due to the exception's
  // family and not to a name that differs.
  RefVar block(Protected(
      "foo", [](TAssembler& a) { CallGlobal(a, 1); }, [](TAssembler& a) { a.PushInteger(1); },
      {throwForeign}));
  CaughtError caught = CatchError([&] { VSCall(block); });
  EXPECT_EQ(caught.name, "foo.bar");
  EXPECT_EQ(gInterpreter->control.StateCount(), 1);  // the call interface pops what it pushed
  // The run was left before either of its PopHandlers was reached, so the chain is cleared by hand
  // here.
  gInterpreter->handlers->ref = NILREF;
  gInterpreter->values.Reset(-1);
}

TEST_F(ScriptExceptionsTest, BreakOnThrowsEntersTheBreakLoopOncePerException) {
  DefineGlobalNative("BreakLoop", TestBreakLoop, 0);
  DefineGlobalVariable("breakOnThrows", TRUEREF);
  // The outer block has a native run an inner block that throws; the exception passes both runs.
  RefVar inner(
      MakeCompactCodeBlock(TAssembler().Push(0).Call(0).Return(), MakeLiterals({Intern("ThrowMessage")})));
  // The inner block is the argument and CallBlock the function, so two interpreter runs are active
  // when ThrowMessage throws.
  RefVar outer(MakeCompactCodeBlock(TAssembler().Push(0).Push(1).Call(1).Return(),
                                    MakeLiterals({inner, Intern("CallBlock")})));
  EXPECT_EQ(Outcome(outer), "! evt.ex.msg boom");
  // One and not two: the outer run does not enter the break loop again for an exception that the
  // inner run has already reported.
  EXPECT_EQ(sBreakLoops, 1);
  EXPECT_EQ(fOutput.notifications, 1);
  ASSERT_NE(gDeveloperNotified, nullptr);
  EXPECT_STREQ(gDeveloperNotified->name, "evt.ex.msg");
  // The list of exceptions the developer was told about holds a single entry, in agreement with
  // the single notification.
  EXPECT_EQ(gDeveloperNotified->next, nullptr);
  ForgetDeveloperNotified(gDeveloperNotified->name);
  EXPECT_EQ(gDeveloperNotified, nullptr);
  EXPECT_EQ(gInterpreter->control.StateCount(), 1);
  gInterpreter->values.Reset(-1);
  DefineGlobalVariable("breakOnThrows", NILREF);
  EXPECT_EQ(Outcome(outer), "! evt.ex.msg boom");
  // The count is still 1, so with breakOnThrows nil the second exception passed without a break
  // loop.
  EXPECT_EQ(sBreakLoops, 1);
  gInterpreter->values.Reset(-1);
}

TEST_F(ScriptExceptionsTest, AnUndefinedBreakLoopTakesThePlaceOfTheException) {
  // SetUp does not define BreakLoop, so the attempt to enter it fails, and that error is what the
  // caller receives in place of evt.ex.msg.
  DefineGlobalVariable("breakOnThrows", TRUEREF);
  RefVar block(
      MakeCompactCodeBlock(TAssembler().Push(0).Call(0).Return(), MakeLiterals({Intern("ThrowMessage")})));
  EXPECT_EQ(Outcome(block), "! evt.ex.fr.type;type.ref.frame -48411");
  EXPECT_EQ(gInterpreter->control.StateCount(), 1);
  EXPECT_EQ(gDeveloperNotified, nullptr);
  gInterpreter->values.Reset(-1);
}

TEST_F(ScriptExceptionsTest, UnwindingIsProfiled) {
  RefVar thrower(
      MakeCompactCodeBlock(TAssembler().Push(0).Call(0).Return(), MakeLiterals({Intern("ThrowMessage")})));
  RefVar block(Protected(
      "evt.ex", [](TAssembler& a) { a.Push(1).Invoke(0); }, [](TAssembler& a) { a.PushInteger(1); },
      {thrower}));
  // Profiling is switched on just for this run and off before the comparison, so nothing else is
  // recorded.
  gFramesFunctionProfiler = RecordKind;
  gFramesFunctionProfilingEnabled = kFramesProfilingOn;
  EXPECT_EQ(Outcome(block), "1");
  gFramesFunctionProfilingEnabled = 0;
  // block, thrower, ThrowMessage called; ThrowMessage's native state and the thrower unwound; block returns.
  std::vector<FramesProfilingKind> expected = {kProfileCall,   kProfileCall,   kProfileCall,
                                               kProfileUnwind, kProfileUnwind, kProfileReturn};
  // There are two unwinds for three calls: `block` holds the handler, so it is not unwound but
  // carries on and ends with an ordinary return.
  EXPECT_EQ(sProfileKinds, expected);
}

// An exception of a nested run that no handler inside it takes reaches the outer run's handlers
// through the native that started the nested run.
TEST_F(ScriptExceptionsTest, AnOuterHandlerCatchesWhatANestedRunThrows) {
  RefVar inner(MakeCompactCodeBlock(TAssembler().PushInteger(1).Push(0).Call(0).Return(),
                                    MakeLiterals({Intern("ThrowMessage")}), 0, 2));
  RefVar callBlock(Intern("CallBlock"));
  // The body leaves a 7 below the call, then passes the inner block to CallBlock. The nested run
  // adds a 1 of its own before it throws.
  RefVar block(Protected(
      "evt.ex.msg", [](TAssembler& a) { a.PushInteger(7).Push(1).Push(2).Call(1); },
      [](TAssembler& a) { a.PushInteger(3); }, {inner, callBlock}));
  for (ELoop loop : kAllLoops) {
    UseLoop(loop);
    EXPECT_EQ(Outcome(block), "3") << LoopName(loop);
    EXPECT_EQ(gInterpreter->control.StateCount(), 1);
    // Both the 7 of the outer body and the values of the nested run have to be gone by now.
    EXPECT_EQ(gInterpreter->ValuePosition(), -1);
  }
}

}  // namespace

}  // namespace script_exceptions_test
