// The control natives: applying and performing, map, collect and forLoop, the foreach iterator that
// newiterator makes (called directly and from assembled loops), Throw, Rethrow, CurrentException and
// IsSubexception, and the break loop on throws, which must not change the name being matched.
#include <gtest/gtest.h>

#include <string>

#include "interpreter/ControlNatives.h"
#include "interpreter/ForEachLoop.h"
#include "interpreter/InterpreterErrors.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "tests/interpreter/ExecutionTestSupport.h"

namespace {

// The log of all calls made by the recording functions below, in order and separated by spaces.
// SetUp clears it, and tests that check several calls clear it in between.
std::string sCalls;

void Record(const std::string& text) {
  if (!sCalls.empty()) sCalls += " ";
  sCalls += text;
}

// function(tag, value): records the pair; answers ten times an integer value, else the tag.
Ref RecordPair(const RefVar&, const RefVar& tag, const RefVar& value) {
  Record(Printed(tag.Get()) + "=" + Printed(value.Get()));
  // Answering the tag for anything but an integer makes the results of collect differ from its
  // input: 1 becomes 10, while 'x stored under 'b becomes 'b.
  return ISINT(value.Get()) ? MAKEINT(RINT(value.Get()) * 10) : tag.Get();
}
// function(k): records k.
Ref RecordOne(const RefVar&, const RefVar& k) {
  Record(Printed(k.Get()));
  return NILREF;
}
// function(tag, value): throws "evt.ex.test" with 7 at the value 2.
Ref ThrowAtTwo(const RefVar& receiver, const RefVar& tag, const RefVar& value) {
  // Records before throwing, so the step that fails is still in the log, and a log that ends there
  // shows that no later step ran.
  RecordPair(receiver, tag, value);
  // The exception's data is the bare number 7 carried in the pointer, not a Ref. A name without
  // type.ref makes its receivers read it that way.
  if (value.Get() == MAKEINT(2)) Throw("evt.ex.test", reinterpret_cast<void*>(intptr_t{7}), nullptr);
  return NILREF;
}
// function(tag, value): appends the value to the global array `grown`.
Ref AppendToGrown(const RefVar&, const RefVar&, const RefVar& value) {
  RefVar name(Intern("grown"));
  // A native function has no captured variables, so the array is reached through a global. It has
  // to be the very array that collect is walking.
  RefVar array(GetFrameSlotRef(gVarFrame, name));
  AddArraySlot(array, value);
  return NILREF;
}
// Visit(state): records the iterator's current tag and value.
Ref Visit(const RefVar&, const RefVar& state) {
  Record(Printed(Slots(state)[kForEachTagSlot]) + "=" + Printed(Slots(state)[kForEachValueSlot]));
  return NILREF;
}
// A handler's stand-in for a script that edits the exception frame and rethrows: sets the slot named
// by the first argument to the second, then rethrows.
Ref EditAndRethrow(const RefVar& receiver, const RefVar& slot, const RefVar& value) {
  // The frame is changed in place. FRethrow then works from the changed frame, which is what lets
  // the tests see how it checks each slot.
  RefVar exception(gInterpreter->ExceptionBeingHandled());
  SetFrameSlot(exception, slot, value);
  return FRethrow(receiver);
}
// A break loop that throws and catches an exception of its own through `Throw`.
long sBreakLoops = 0;
// Its throw happens while another throw is still on its way to a handler. The local handler
// catches it, so the function returns normally and the first throw goes on.
Ref ThrowingBreakLoop(const RefVar& receiver) {
  ++sBreakLoops;
  TExceptionHandler handler;
  handler.Run([&] {
    RefVar name(Intern("evt.ex.other"));
    RefVar data(MAKEINT(2));
    FThrow(receiver, name, data);
  });
  return NILREF;
}

class ControlNativesTest : public ExecutionTest {
 protected:
  // The table is set before the control natives are registered for its rows, and installing them
  // then makes them global functions that scripts can call by name.
  void SetUp() override {
    ExecutionTest::SetUp();
    SetROMNativeTable(kSystemNativeEntries, kSystemNativeCount, kSystemMethodEntries, kSystemMethodCount);
    RegisterControlNatives();
    InstallHostNatives();
    InitFreqFuncs();
    DefineGlobalNative("Visit", Visit, 1);
    DefineGlobalNative("EditAndRethrow", EditAndRethrow, 2);
    sCalls.clear();
    sBreakLoops = 0;
    // Turned on last. From here on each allocation runs a collection, so a native that keeps an
    // object over an allocation without a RefVar is likely to show up as a failure.
    gHeap->SetCollectOnEveryAllocation(true);
  }
  void TearDown() override {
    // Turned off before the base class takes the system down.
    gHeap->SetCollectOnEveryAllocation(false);
    SetROMNativeTable(kSystemNativeEntries, kSystemNativeCount, kSystemMethodEntries, kSystemMethodCount);
    ExecutionTest::TearDown();
  }

  static Ref Native(void* function, long numArgs) { return MakeCFunction(function, numArgs, nullptr); }
  template <typename Function>
  static Ref Native(Function* function, long numArgs) {
    // The cast picks the overload above: for a void pointer the ordinary function is preferred
    // over the template, so this does not call itself.
    return Native(reinterpret_cast<void*>(function), numArgs);
  }

  // The printed result, or "! name error" for an exception, with "name" its exception's name and
  // "error" its number (the `errorCode` of a frame), then the offending value when there is one.
  template <typename Body>
  static std::string Outcome(Body&& body) {
    std::string result;
    CaughtError caught = CatchError([&] { result = Printed(body()); });
    if (!caught.thrown) return result;
    std::string text = "! " + caught.name + " " + std::to_string(caught.error);
    // A nil value is left out, so an error about a nil argument prints only the name and the
    // number.
    if (caught.value != NILREF) text += " " + Printed(caught.value);
    return text;
  }
  // What a host handler receives from a throw: "name: text" for "evt.ex.msg" (when not also
  // "type.ref"), "name: printed value" for "type.ref", "name: number" otherwise.
  template <typename Body>
  static std::string Raised(Body&& body) {
    // Works at the level of host exceptions, before any script frame is made for them, so the kind
    // of data has to be worked out from the name.
    TExceptionHandler handler;
    Exception* e = handler.Run(std::forward<Body>(body));
    if (e == nullptr) return "nothing";
    std::string name = e->name;
    // This has to be tested before the message case. A name such as "evt.ex.msg;type.ref.x"
    // matches both, and its data is a RefStruct, which must not be read as text.
    if (Subexception(e->name, "type.ref"))
      return name + ": " + Printed(static_cast<RefStruct*>(e->data)->Get());
    if (Subexception(e->name, exMsgException)) return name + ": " + static_cast<const char*>(e->data);
    return name + ": " + std::to_string(reinterpret_cast<intptr_t>(e->data));
  }

  // try <literal 1>(<literal 2>, <literal 3>) onexception <literal 0> do <handler>, where the handler
  // answers CurrentException(). The literals after the first are given.
  Ref TryCall(const char* handlerName, const RefVar& function, const RefVar& first, const RefVar& second) {
    TAssembler a;
    auto handlerLabel = a.NewLabel();
    // Literal 0 is the exception name that goes with the label. NewHandlers(1) installs this one
    // handler, and both ways out of the block remove it again with PopHandlers.
    a.Push(0).PushLabel(handlerLabel).NewHandlers(1);
    a.Push(2).Push(3).Push(1).Call(2).PopHandlers().Return();
    // CurrentException is called before PopHandlers, while the exception is still being handled;
    // outside a handler it answers nil.
    a.Bind(handlerLabel).Push(4).Call(0).PopHandlers().Return();
    RefVar name(Intern(handlerName));
    RefVar current(Intern("CurrentException"));
    return MakeCompactCodeBlock(a, MakeLiterals({name, function, first, second, current}));
  }
  // An outer try whose handler for 'evt.ex answers CurrentException(), around an inner try that calls
  // thrower(first, second) and whose handler for 'evt.ex calls the global function named by handler
  // with the arguments given: how a rethrow from a handler looks to the next one.
  Ref NestedTry(const char* thrower, const RefVar& first, const RefVar& second, const char* handler,
                const RefVar& handlerFirst = gNoRef, const RefVar& handlerSecond = gNoRef) {
    // A nil first argument means that the handler function takes none, as with Rethrow. Otherwise
    // it gets both, as with EditAndRethrow.
    long handlerArgs = ISNIL(handlerFirst.Get()) ? 0 : 2;
    TAssembler a;
    auto outer = a.NewLabel();
    auto inner = a.NewLabel();
    a.Push(0).PushLabel(outer).NewHandlers(1);
    // Installed second, so it is asked first. Both handlers match 'evt.ex, which means only a
    // rethrow from the inner one can bring control to the outer.
    a.Push(0).PushLabel(inner).NewHandlers(1);
    a.Push(2).Push(3).Push(1).Call(2).PopHandlers().PopHandlers().Return();
    a.Bind(inner);
    if (handlerArgs != 0) a.Push(5).Push(6);
    // The inner handler runs with both sets of handlers still in place, so a normal return from
    // here has to remove two.
    a.Push(4).Call(handlerArgs).PopHandlers().PopHandlers().Return();
    // Leaving the inner handler by a rethrow has already removed its set, so only the outer one is
    // popped here.
    a.Bind(outer).Push(7).Call(0).PopHandlers().Return();
    RefVar exception(Intern("evt.ex"));
    RefVar throwerName(Intern(thrower));
    RefVar handlerName(Intern(handler));
    RefVar current(Intern("CurrentException"));
    // The order has to agree with the Push numbers above: 0 is the exception name, 1 the thrower,
    // 2 and 3 its arguments, 4 the handler function, 5 and 6 its arguments, and 7
    // CurrentException.
    RefVar literals(MakeLiterals(
        {exception, throwerName, first, second, handlerName, handlerFirst, handlerSecond, current}));
    return MakeCompactCodeBlock(a, literals);
  }
  std::string RunPrinted(const RefVar& block) {
    return Outcome([&] { return Run(block); });
  }

  static Ref Symbol(const char* name) { return Intern(name); }
};

// The native rows of this group and the host functions that must be bound to them.
struct SControlRow {
  const char* scriptName;
  void* function;
  // Counts the script arguments only. The receiver that each host function takes first is not
  // included, so FRethrow has 0.
  long argCount;
};

TEST_F(ControlNativesTest, RegistrationBindsEveryControlRow) {
  const SControlRow rows[] = {
      {"Apply", reinterpret_cast<void*>(FApply), 2},
      {"Perform", reinterpret_cast<void*>(FPerform), 3},
      {"PerformIfDefined", reinterpret_cast<void*>(FPerformIfDefined), 3},
      {"ProtoPerform", reinterpret_cast<void*>(FProtoPerform), 3},
      {"ProtoPerformIfDefined", reinterpret_cast<void*>(FProtoPerformIfDefined), 3},
      {"map", reinterpret_cast<void*>(FMap), 2},
      {"collect", reinterpret_cast<void*>(FCollect), 2},
      {"forLoop", reinterpret_cast<void*>(FForLoop), 3},
      {"newiterator", reinterpret_cast<void*>(FNewIterator), 2},
      {"Throw", reinterpret_cast<void*>(FThrow), 2},
      {"Rethrow", reinterpret_cast<void*>(FRethrow), 0},
      {"CurrentException", reinterpret_cast<void*>(FCurrentException), 0},
      {"IsSubexception", reinterpret_cast<void*>(FIsSubexception), 2},
  };
  for (const SControlRow& row : rows) {
    const ROMNativeEntry* entry = nullptr;
    for (long k = 0; k < kSystemNativeCount; ++k) {
      if (std::string(kSystemNativeEntries[k].name) == row.scriptName) entry = &kSystemNativeEntries[k];
    }
    // An assertion rather than an expectation, because the lines below read through the pointer.
    ASSERT_NE(entry, nullptr) << row.scriptName;
    EXPECT_EQ(entry->argCount, row.argCount) << row.scriptName;
    // Starts at -1, which no row uses, so a lookup that fails to set the count is noticed.
    long count = -1;
    EXPECT_EQ(ResolveNativeFunction(entry->identifier, &count), row.function) << row.scriptName;
    EXPECT_EQ(count, row.argCount) << row.scriptName;
    RefVar tag(Intern(row.scriptName));
    // Being bound to a row is not enough for scripts, which find the function by its name in the
    // frame of global functions.
    EXPECT_TRUE(IsFunction(RefVar(GetFrameSlotRef(gFunctionFrame, tag)))) << row.scriptName;
  }
}

TEST_F(ControlNativesTest, ApplyCallsAFunctionWithAnArgumentArray) {
  // Variables 3 and 4 are the first and second argument, so 9 and 4 give 5. Had the array been
  // unpacked in reverse, the result would be -5.
  RefVar subtract(
      MakeCompactCodeBlock(TAssembler().GetVar(3).GetVar(4).FreqFunc(kFreqSubtract).Return(), gNoRef, 2, 0));
  RefVar args(MakeArrayOf({MAKEINT(9), MAKEINT(4)}));
  EXPECT_EQ(Outcome([&] { return FApply(gNoRef, subtract, args); }), "5");
  RefVar native(Native(RecordOne, 1));
  RefVar one(MakeArrayOf({MAKEINT(3)}));
  EXPECT_EQ(Outcome([&] { return FApply(gNoRef, native, one); }), "nil");
  EXPECT_EQ(sCalls, "3");
  RefVar constant(MakeCompactCodeBlock(TAssembler().PushInteger(8).Return(), gNoRef, 0, 0));
  // Nil in place of the array stands for no arguments.
  EXPECT_EQ(Outcome([&] { return FApply(gNoRef, constant, gNoRef); }), "8");
  RefVar five(MAKEINT(5));
  EXPECT_EQ(Outcome([&] { return FApply(gNoRef, five, args); }), "! evt.ex.fr.type;type.ref.frame -48411 5");
  // The array's length is the argument count: one element for a block of two arguments is refused,
  // and this error carries no offending value.
  EXPECT_EQ(Outcome([&] { return FApply(gNoRef, subtract, one); }), "! evt.ex.fr.intrp -48803");
  EXPECT_EQ(gInterpreter->control.StateCount(), 1);

  // From a script, for each loop: Apply(subtract, [9, 4]).
  for (ELoop loop : kAllLoops) {
    // The arguments are pushed first and the name of the function last, then Call(2) takes them
    // all.
    RefVar block(MakeCompactCodeBlock(TAssembler().Push(0).Push(1).Push(2).Call(2).Return(),
                                      MakeLiterals({subtract, args, Symbol("Apply")})));
    UseLoop(loop);
    EXPECT_EQ(RunPrinted(block), "5") << LoopName(loop);
  }
}

TEST_F(ControlNativesTest, PerformSendsByNameWithInheritance) {
  // m(x): x + 1, found through _parent; p(x): x - 1, found through _proto.
  RefVar argFrame(MakeArgFrame(MAKEINT(1), MAKEINT(1), {}));
  RefVar plusOne(MakeCompactCodeBlock(TAssembler().GetVar(3).PushInteger(1).FreqFunc(kFreqAdd).Return(),
                                      gNoRef, 1, 0, argFrame));
  RefVar minusOne(MakeCompactCodeBlock(TAssembler().GetVar(3).PushInteger(1).FreqFunc(kFreqSubtract).Return(),
                                       gNoRef, 1, 0, argFrame));
  RefVar parent(MakeFrame({}));
  SetSlot(parent, "m", plusOne);
  RefVar proto(MakeFrame({}));
  SetSlot(proto, "p", minusOne);
  RefVar receiver(MakeFrame({}));
  // The two methods sit on different paths, m behind _parent and p behind _proto, so each result
  // shows which paths a native searches.
  SetSlot(receiver, "_parent", parent);
  SetSlot(receiver, "_proto", proto);
  RefVar m(Symbol("m"));
  RefVar p(Symbol("p"));
  RefVar missing(Symbol("missing"));
  RefVar args(MakeArrayOf({MAKEINT(4)}));
  RefVar none(MakeArrayOf({}));
  EXPECT_EQ(Outcome([&] { return FPerform(gNoRef, receiver, m, args); }), "5");
  EXPECT_EQ(Outcome([&] { return FPerform(gNoRef, receiver, p, args); }), "3");
  EXPECT_EQ(Outcome([&] { return FPerformIfDefined(gNoRef, receiver, m, args); }), "5");
  // The IfDefined form differs only for a method that is not found: it answers nil where FPerform
  // throws -48809.
  EXPECT_EQ(Outcome([&] { return FPerformIfDefined(gNoRef, receiver, missing, none); }), "nil");
  EXPECT_EQ(Outcome([&] { return FPerform(gNoRef, receiver, missing, none); }),
            "! evt.ex.fr.intrp;type.ref.frame -48809");
  EXPECT_EQ(Outcome([&] { return FProtoPerform(gNoRef, receiver, p, args); }), "3");
  // The Proto forms follow _proto and leave _parent alone, so m, which FPerform found above, is
  // undefined here.
  EXPECT_EQ(Outcome([&] { return FProtoPerform(gNoRef, receiver, m, args); }),
            "! evt.ex.fr.intrp;type.ref.frame -48809");
  EXPECT_EQ(Outcome([&] { return FProtoPerformIfDefined(gNoRef, receiver, m, args); }), "nil");
  EXPECT_EQ(Outcome([&] { return FProtoPerformIfDefined(gNoRef, receiver, p, args); }), "3");
  // The message has to be a symbol. A string of the same letters is refused before any method is
  // looked for.
  RefVar text(MakeStringObject("m"));
  EXPECT_EQ(Outcome([&] { return FPerform(gNoRef, receiver, text, args); }),
            "! evt.ex.fr.type;type.ref.frame -48410 \"m\"");
  EXPECT_EQ(gInterpreter->control.StateCount(), 1);
}

TEST_F(ControlNativesTest, MapAndCollectCallWithTagAndValueInOrder) {
  RefVar function(Native(RecordPair, 2));
  RefVar array(MakeArrayOf({MAKEINT(1), MAKEINT(2), MAKEINT(3)}));
  EXPECT_EQ(Outcome([&] { return FMap(gNoRef, array, function); }), "nil");
  EXPECT_EQ(sCalls, "0=1 1=2 2=3");
  sCalls.clear();
  RefVar collected(FCollect(gNoRef, array, function));
  EXPECT_EQ(Printed(collected), "[10, 20, 30]");
  // The results go into a new array; the one being walked is not changed.
  EXPECT_NE(collected.Get(), array.Get());
  EXPECT_EQ(ObjectPtr(collected)->objClass, RSSYMarray);
  EXPECT_EQ(sCalls, "0=1 1=2 2=3");

  sCalls.clear();
  RefVar frame(MakeFrame({{"a", MAKEINT(1)}}));
  RefVar x(Symbol("x"));
  SetSlot(frame, "b", x);
  // The tags of a frame are its slot names. The value 1 gives 10, and the symbol 'x is no integer,
  // so RecordPair answers the tag 'b.
  EXPECT_EQ(Outcome([&] { return FCollect(gNoRef, frame, function); }), "[10, 'b]");
  EXPECT_EQ(sCalls, "'a=1 'b='x");

  RefVar empty(MakeArrayOf({}));
  EXPECT_EQ(Outcome([&] { return FCollect(gNoRef, empty, function); }), "[]");
  RefVar five(MAKEINT(5));
  EXPECT_EQ(Outcome([&] { return FMap(gNoRef, five, function); }),
            "! evt.ex.fr.type;type.ref.frame -48412 5");
  // A string is a heap object but has no slots to walk, so it is refused in the same way as the
  // integer 5.
  RefVar text(MakeStringObject("ab"));
  EXPECT_EQ(Outcome([&] { return FCollect(gNoRef, text, function); }),
            "! evt.ex.fr.type;type.ref.frame -48412 \"ab\"");
  // The object is acceptable this time, and the error names the function argument instead.
  RefVar notAFunction(MAKEINT(1));
  EXPECT_EQ(Outcome([&] { return FMap(gNoRef, array, notAFunction); }),
            "! evt.ex.fr.type;type.ref.frame -48411 1");
}

TEST_F(ControlNativesTest, AFailedCallPassesThroughMapAndCollect) {
  RefVar function(Native(ThrowAtTwo, 2));
  RefVar array(MakeArrayOf({MAKEINT(1), MAKEINT(2), MAKEINT(3)}));
  EXPECT_EQ(Outcome([&] { return FCollect(gNoRef, array, function); }), "! evt.ex.test 7");
  // The third element is missing: the exception ends the walk at once, and no partial result is
  // answered.
  EXPECT_EQ(sCalls, "0=1 1=2");
  sCalls.clear();
  EXPECT_EQ(Outcome([&] { return FMap(gNoRef, array, function); }), "! evt.ex.test 7");
  EXPECT_EQ(sCalls, "0=1 1=2");
  EXPECT_EQ(gInterpreter->control.StateCount(), 1);
}

TEST_F(ControlNativesTest, CollectOverAnArrayThatGrowsFailsOutsideItsResult) {
  RefVar grown(MakeArrayOf({MAKEINT(1)}));
  DefineGlobalVariable("grown", grown);
  RefVar function(Native(AppendToGrown, 2));
  // The array has one element when collect starts. The first call appends another, so the walk
  // goes on to index 1, which lies outside the result. Only the first 33 characters are compared,
  // up to the end of the error number.
  EXPECT_EQ(Outcome([&] { return FCollect(gNoRef, grown, function); }).substr(0, 33),
            "! evt.ex.fr;type.ref.frame -48205");
}

TEST_F(ControlNativesTest, ForLoopCallsOncePerIntegerAscending) {
  // The bounds can be kept as bare Refs because they are immediate values, such as integers and
  // characters, that a collection does not touch.
  struct Case {
    Ref first;
    Ref last;
    const char* outcome;
    const char* calls;
  };
  // Both bounds are included, so 1 to 1 makes one call and 3 to 1 makes none. The last case has
  // two bad bounds and reports true, which shows that the first bound is checked first.
  const Case cases[] = {
      {MAKEINT(3), MAKEINT(1), "nil", ""},
      {MAKEINT(1), MAKEINT(1), "nil", "1"},
      {MAKEINT(-2), MAKEINT(1), "nil", "-2 -1 0 1"},
      {MAKECHAR('a'), MAKEINT(1), "! evt.ex.fr.type;type.ref.frame -48406 $a", ""},
      {MAKEINT(1), NILREF, "! evt.ex.fr.type;type.ref.frame -48406", ""},
      {TRUEREF, MAKECHAR('b'), "! evt.ex.fr.type;type.ref.frame -48406 true", ""},
  };
  RefVar function(Native(RecordOne, 1));
  for (const Case& c : cases) {
    sCalls.clear();
    RefVar first(c.first);
    RefVar last(c.last);
    EXPECT_EQ(Outcome([&] { return FForLoop(gNoRef, first, last, function); }), c.outcome);
    EXPECT_EQ(sCalls, c.calls);
  }
}

TEST_F(ControlNativesTest, NewIteratorMakesAStatePositionedOnTheFirstSlot) {
  RefVar root(MakeFrame({{"r", MAKEINT(4)}}));
  // Three levels: the frame has a, b and _proto, proto has p and _proto, and root has only r.
  RefVar proto(MakeFrame({{"p", MAKEINT(3)}}));
  SetSlot(proto, "_proto", root);
  RefVar frame(MakeFrame({{"a", MAKEINT(1)}, {"b", MAKEINT(2)}}));
  SetSlot(frame, "_proto", proto);
  RefVar deep(FNewIterator(gNoRef, frame, RefVar(TRUEREF)));
  EXPECT_EQ(ObjectPtr(deep)->objClass, Symbol("forEachState"));
  ASSERT_EQ(Length(deep), kForEachStateSlots);
  const Ref* slots = Slots(deep);
  EXPECT_EQ(Printed(slots[kForEachTagSlot]), "'a");
  EXPECT_EQ(slots[kForEachValueSlot], MAKEINT(1));
  EXPECT_EQ(slots[kForEachObjectSlot], frame.Get());
  EXPECT_EQ(slots[kForEachDeepSlot], MAKEINT(3 + 1 + 0));  // 3 slots, then p (2 - 1), then r (1 - 1)
  EXPECT_EQ(slots[kForEachIndexSlot], MAKEINT(0));
  // The length covers only the frame's own slots, _proto included. The deep count of 4 covers the
  // whole chain.
  EXPECT_EQ(slots[kForEachLengthSlot], MAKEINT(3));
  EXPECT_EQ(slots[kForEachMapSlot], ObjectPtr(frame)->objClass);

  RefVar plain(FNewIterator(gNoRef, frame, gNoRef));
  // Nil in the deep slot marks a plain walk, and an integer marks a deep one.
  EXPECT_EQ(Slots(plain)[kForEachDeepSlot], NILREF);
  RefVar array(MakeArrayOf({MAKEINT(7), MAKEINT(8)}));
  RefVar deepArray(FNewIterator(gNoRef, array, RefVar(TRUEREF)));
  // An array has no prototypes, so its deep count is just its length. It has no map either, and
  // its tags are its indexes.
  EXPECT_EQ(Slots(deepArray)[kForEachDeepSlot], MAKEINT(2));
  EXPECT_EQ(Slots(deepArray)[kForEachMapSlot], NILREF);
  EXPECT_EQ(Slots(deepArray)[kForEachTagSlot], MAKEINT(0));
  RefVar empty(MakeArrayOf({}));
  RefVar emptyState(FNewIterator(gNoRef, empty, gNoRef));
  // There is no first slot to stand on, so the state is done before any advance and its tag is
  // nil. A loop must test for the end before it uses the tag.
  EXPECT_TRUE(ForEachLoopDone(emptyState));
  EXPECT_EQ(Slots(emptyState)[kForEachTagSlot], NILREF);

  RefVar five(MAKEINT(5));
  EXPECT_EQ(Outcome([&] { return FNewIterator(gNoRef, five, gNoRef); }),
            "! evt.ex.fr.type;type.ref.frame -48412 5");
  RefVar text(MakeStringObject("ab"));
  EXPECT_EQ(Outcome([&] { return FNewIterator(gNoRef, text, gNoRef); }),
            "! evt.ex.fr.type;type.ref.frame -48412 \"ab\"");
}

TEST_F(ControlNativesTest, ADeepIteratorOfACyclicProtoChainIsMade) {
  RefVar frame(MakeFrame({{"a", MAKEINT(1)}}));
  // The frame is its own prototype. Counting the slots for a deep walk follows _proto, so it has
  // to come to an end by itself here or the call would never return.
  SetSlot(frame, "_proto", frame);
  EXPECT_EQ(
      Outcome([&] { return Slots(RefVar(FNewIterator(gNoRef, frame, RefVar(TRUEREF))))[kForEachTagSlot]; }),
      "'a");
  // A cycle of two frames, so that comparing a frame only with its direct prototype would not be
  // enough to notice it.
  RefVar other(MakeFrame({{"b", MAKEINT(2)}}));
  SetSlot(other, "_proto", frame);
  SetSlot(frame, "_proto", other);
  EXPECT_EQ(
      Outcome([&] { return Slots(RefVar(FNewIterator(gNoRef, frame, RefVar(TRUEREF))))[kForEachTagSlot]; }),
      "'a");
}

// The walk of a state: "tag=value" for each step, with during(step) run before each advance.
std::string Walk(const RefVar& state, const std::function<void(long)>& during = nullptr) {
  std::string visited;
  // The limit of 20 steps turns a walk that never ends into a wrong text, which fails the
  // comparison, instead of a test that hangs.
  for (long step = 0; !ForEachLoopDone(state) && step < 20; ++step) {
    if (!visited.empty()) visited += " ";
    visited += Printed(Slots(state)[kForEachTagSlot]) + "=" + Printed(Slots(state)[kForEachValueSlot]);
    if (during) during(step);
    ForEachLoopNext(state);
  }
  return visited;
}

TEST_F(ControlNativesTest, PlainAndDeepWalksOfAFrame) {
  RefVar proto(MakeFrame({{"p", MAKEINT(3)}}));
  // This _proto slot holds nil, so the chain ends here although the slot exists. The deep walk
  // does not show it.
  SetSlot(proto, "_proto", NILREF);
  RefVar frame(MakeFrame({{"a", MAKEINT(1)}, {"b", MAKEINT(2)}}));
  SetSlot(frame, "_proto", proto);
  RefVar plain(FNewIterator(gNoRef, frame, gNoRef));
  // A plain walk treats _proto like any other slot. The deep walk below leaves it out and goes on
  // with the prototype's slots.
  EXPECT_EQ(Walk(plain), "'a=1 'b=2 '_proto=" + Printed(proto));
  RefVar deep(FNewIterator(gNoRef, frame, RefVar(TRUEREF)));
  EXPECT_EQ(Walk(deep), "'a=1 'b=2 'p=3");

  // A prototype of only a `_proto` slot ends the deep walk after the frame's own slots.
  RefVar bare(MakeFrame({{"_proto", NILREF}}));
  // The prototype adds 1 - 1 = 0 slots to the deep count, so the walk must not step into it.
  RefVar over(MakeFrame({{"a", MAKEINT(1)}}));
  SetSlot(over, "_proto", bare);
  RefVar overState(FNewIterator(gNoRef, over, RefVar(TRUEREF)));
  EXPECT_EQ(Walk(overState), "'a=1");
}

TEST_F(ControlNativesTest, RemovingTheCurrentSlotDuringAWalkSkipsNothing) {
  // Arrays, plain.
  RefVar array(MakeArrayOf({MAKEINT(10), MAKEINT(11), MAKEINT(12)}));
  RefVar arrayState(FNewIterator(gNoRef, array, gNoRef));
  EXPECT_EQ(Walk(arrayState,
                 [&](long step) {
                   // Once element 0 is gone, 11 sits at index 0. The advance has to notice the
                   // shorter array and stay at that index, which is why the tag 0 is seen twice;
                   // moving on to index 1 would skip 11.
                   if (step == 0) ShrinkArray(array, 0);
                 }),
            "0=10 0=11 1=12");

  // Frames with a map of their own, with a map shared with another frame, plain and deep.
  for (bool shared : {false, true}) {
    for (bool deep : {false, true}) {
      RefVar proto(MakeFrame({{"p", MAKEINT(9)}}));
      RefVar original(MakeFrame({{"a", MAKEINT(1)}, {"b", MAKEINT(2)}, {"c", MAKEINT(3)}}));
      // A clone uses the same map as the original, so removing a slot has to give it a map of its
      // own. The iterator remembers the map it started with and has to cope with the change.
      RefVar frame(shared ? Clone(original) : original.Get());
      if (deep) SetSlot(frame, "_proto", proto);
      RefVar state(FNewIterator(gNoRef, frame, RefVar(MAKEBOOLEAN(deep))));
      RefVar b(Symbol("b"));
      std::string visited = Walk(state, [&](long step) {
        // At step 1 the walk stands on b. Removing it moves c into its place, and c must still be
        // visited, as must p of the prototype in a deep walk.
        if (step == 1) RemoveSlot(frame, b);
      });
      std::string expected = deep ? "'a=1 'b=2 'c=3 'p=9" : "'a=1 'b=2 'c=3";
      EXPECT_EQ(visited, expected) << (shared ? "shared map" : "own map") << (deep ? ", deep" : "");
    }
  }
}

TEST_F(ControlNativesTest, ForeachLoopsInCodeBlocks) {
  // iter := newiterator(object, deeply); while not iter-done(iter) do (Visit(iter); iter-next(iter)),
  // with newiterator called as a frequent function and as a global function.
  RefVar proto(MakeFrame({{"p", MAKEINT(3)}}));
  RefVar frame(MakeFrame({{"a", MAKEINT(1)}}));
  SetSlot(frame, "_proto", proto);
  for (bool frequent : {true, false}) {
    for (ELoop loop : kAllLoops) {
      TAssembler a;
      auto top = a.NewLabel();
      auto done = a.NewLabel();
      // Pushes the frame and true, the arguments for a deep iterator. Either way of calling
      // newiterator below takes them from the stack.
      a.Push(0).Push(1);
      if (frequent) {
        a.FreqFunc(kFreqNewIterator);
      } else {
        a.Push(3).Call(2);
      }
      // The block has no arguments and one local, so the local that holds the iterator is variable
      // 3.
      a.SetVar(3);
      // The test comes before the body, so an object without slots is never visited.
      a.Bind(top).GetVar(3).IterDone().BranchIfTrue(done);
      // Pop drops the result of Visit. Left in place, it would add one value to the stack in each
      // round.
      a.GetVar(3).Push(2).Call(1).Pop().GetVar(3).IterNext().Branch(top);
      a.Bind(done).PushNil().Return();
      RefVar block(MakeCompactCodeBlock(
          a, MakeLiterals({frame, RefVar(TRUEREF), Symbol("Visit"), Symbol("newiterator")}), 0, 1));
      UseLoop(loop);
      sCalls.clear();
      EXPECT_EQ(RunPrinted(block), "nil") << LoopName(loop);
      EXPECT_EQ(sCalls, "'a=1 'p=3") << LoopName(loop) << (frequent ? " frequent" : " global");
    }
  }
}

TEST_F(ControlNativesTest, ThrowRaisesByTheKindOfName) {
  struct Case {
    const char* name;
    // A function rather than a value, so that the object is made just before it is used. A heap
    // object kept in the table would not be known to the collector, which runs at each allocation
    // here.
    std::function<Ref()> data;
    const char* raised;
  };
  // Has 157 characters, more than the buffer for exception names takes. It must stay alive as long
  // as the table, which points to its text.
  std::string longName = "evt.ex." + std::string(150, 'x');
  // The name decides what data is allowed: with type.ref any value, with evt.ex.msg a string, and
  // otherwise an integer. One part under evt.ex is enough, so "foo;evt.ex.bar" passes, while
  // "foo.bar" and the bare "evt" are refused with -48222.
  const Case cases[] = {
      {"evt.ex.msg", [] { return MakeStringObject("hello"); }, "evt.ex.msg: hello"},
      {"evt.ex.msg.velt", [] { return MakeStringObject(""); }, "evt.ex.msg.velt: "},
      {"evt.ex.msg", [] { return MAKEINT(5); },
       "evt.ex.fr.type;type.ref.frame: {errorCode: -48402, value: 5}"},
      {"evt.ex.test", [] { return MAKEINT(-7); }, "evt.ex.test: -7"},
      {"evt.ex.test", [] { return MakeStringObject("x"); },
       "evt.ex.fr.type;type.ref.frame: {errorCode: -48406, value: \"x\"}"},
      {"evt.ex.fr;type.ref.frame",
       [] {
         return MakeFrame({{"x", MAKEINT(1)}});
       },
       "evt.ex.fr;type.ref.frame: {x: 1}"},
      // "type.ref" before "evt.ex.msg": the data travels as a value, not as text.
      {"evt.ex.msg;type.ref.x", [] { return MAKEINT(5); }, "evt.ex.msg;type.ref.x: 5"},
      {"foo;evt.ex.bar", [] { return MAKEINT(1); }, "foo;evt.ex.bar: 1"},
      {"foo.bar", [] { return MAKEINT(1); },
       "evt.ex.fr;type.ref.frame: {errorCode: -48222, value: 'foo.bar}"},
      {"evt", [] { return MAKEINT(1); }, "evt.ex.fr;type.ref.frame: {errorCode: -48222, value: 'evt}"},
      {longName.c_str(), [] { return MAKEINT(3); }, nullptr},
  };
  for (const Case& c : cases) {
    RefVar name(Symbol(c.name));
    RefVar data(c.data());
    std::string raised = Raised([&] { FThrow(gNoRef, name, data); });
    // The missing text marks the long name, whose expected result is worked out below from the
    // length limit.
    if (c.raised != nullptr) {
      EXPECT_EQ(raised, c.raised) << c.name;
    } else {
      EXPECT_EQ(raised, longName.substr(0, kMaxFramesExceptionNameLength) + ": 3");
    }
  }
  // A string is not accepted as a name, even when its text would be a valid one.
  RefVar text(MakeStringObject("evt.ex"));
  RefVar one(MAKEINT(1));
  EXPECT_EQ(Raised([&] { FThrow(gNoRef, text, one); }),
            "evt.ex.fr.type;type.ref.frame: {errorCode: -48410, value: \"evt.ex\"}");
}

TEST_F(ControlNativesTest, ARefusedThrowLeavesTheLastNameInPlace) {
  RefVar first(Symbol("evt.ex.first"));
  RefVar one(MAKEINT(1));
  EXPECT_EQ(Raised([&] { FThrow(gNoRef, first, one); }), "evt.ex.first: 1");
  RefVar message(Symbol("evt.ex.msg"));
  // A message exception needs a string, so the integer is refused with a type error. The 29
  // characters compared are exactly the name of that error.
  EXPECT_EQ(Raised([&] { FThrow(gNoRef, message, one); }).substr(0, 29), "evt.ex.fr.type;type.ref.frame");
  // The name is stored only after the data has passed its check, so it is still that of the throw
  // that succeeded.
  EXPECT_STREQ(gFramesExceptionName, "evt.ex.first");
}

TEST_F(ControlNativesTest, HandlersSeeWhatThrowRaised) {
  RefVar throwName(Symbol("Throw"));
  struct Case {
    const char* name;
    std::function<Ref()> data;
    const char* frame;
  };
  // The frame a handler sees names its slot after the kind of data: message for text, error for a
  // number and data for a value.
  const Case cases[] = {
      {"evt.ex.msg", [] { return MakeStringObject("hello"); }, "{name: 'evt.ex.msg, message: \"hello\"}"},
      {"evt.ex.test", [] { return MAKEINT(12); }, "{name: 'evt.ex.test, error: 12}"},
      {"evt.ex.fr;type.ref.frame",
       [] {
         return MakeFrame({{"x", MAKEINT(1)}});
       },
       "{name: 'evt.ex.fr;type.ref.frame, data: {x: 1}}"},
      {"evt.ex.msg;type.ref.x", [] { return MAKEINT(5); }, "{name: 'evt.ex.msg;type.ref.x, data: 5}"},
  };
  for (ELoop loop : kAllLoops) {
    for (const Case& c : cases) {
      RefVar name(Symbol(c.name));
      RefVar data(c.data());
      RefVar block(TryCall("evt.ex", throwName, name, data));
      UseLoop(loop);
      EXPECT_EQ(RunPrinted(block), c.frame) << c.name << " " << LoopName(loop);
    }
    // A handler for another name lets it pass.
    RefVar name(Symbol("evt.ex.test"));
    RefVar data(MAKEINT(3));
    // The handler is installed, but its name does not match, so the exception leaves the script
    // and reaches the host with its number.
    RefVar block(TryCall("evt.ex.other", throwName, name, data));
    UseLoop(loop);
    EXPECT_EQ(RunPrinted(block), "! evt.ex.test 3") << LoopName(loop);
    EXPECT_EQ(gInterpreter->control.StateCount(), 1);
    // No handler may remain once the exception has left the block, or a later throw would be sent
    // to code that is no longer running.
    EXPECT_EQ(gInterpreter->handlers->ref, NILREF);
  }
}

TEST_F(ControlNativesTest, RethrowPassesTheExceptionToTheNextHandler) {
  struct Case {
    const char* name;
    std::function<Ref()> data;
    const char* frame;
  };
  const Case cases[] = {
      {"evt.ex.msg", [] { return MakeStringObject("hello"); }, "{name: 'evt.ex.msg, message: \"hello\"}"},
      {"evt.ex.test", [] { return MAKEINT(12); }, "{name: 'evt.ex.test, error: 12}"},
      {"evt.ex.fr;type.ref.frame",
       [] {
         return MakeFrame({{"x", MAKEINT(1)}});
       },
       "{name: 'evt.ex.fr;type.ref.frame, data: {x: 1}}"},
      {"evt.ex.msg;type.ref.x", [] { return MAKEINT(5); }, "{name: 'evt.ex.msg;type.ref.x, data: 5}"},
  };
  for (ELoop loop : kAllLoops) {
    for (const Case& c : cases) {
      RefVar name(Symbol(c.name));
      RefVar data(c.data());
      // The inner handler does nothing but rethrow, so a frame equal to the one in the table shows
      // that name and data both survived being raised a second time.
      RefVar block(NestedTry("Throw", name, data, "Rethrow"));
      UseLoop(loop);
      EXPECT_EQ(RunPrinted(block), c.frame) << c.name << " " << LoopName(loop);
    }
  }
  // With no exception being handled there is nothing to raise again, and this has its own error.
  EXPECT_EQ(Outcome([&] { return FRethrow(gNoRef); }), "! evt.ex.fr.intrp -48806");
  EXPECT_EQ(gInterpreter->control.StateCount(), 1);
}

TEST_F(ControlNativesTest, RethrowChecksTheFrameThatTheHandlerMayHaveChanged) {
  struct Case {
    const char* thrown;
    std::function<Ref()> data;
    const char* slot;
    std::function<Ref()> value;
    const char* outcome;
  };
  // Each case changes one slot and rethrows. A change that does not fit raises a new exception,
  // which the outer handler shows with the error frame under data. Renaming to evt.ex.msg makes
  // the missing message slot count, so the value reported is nil. The last case is valid and
  // passes on with 99.
  const Case cases[] = {
      {"evt.ex.test", [] { return MAKEINT(1); }, "name", [] { return Intern("foo.bar"); },
       "{name: 'evt.ex.fr;type.ref.frame, data: {errorCode: -48222, value: 'foo.bar}}"},
      {"evt.ex.test", [] { return MAKEINT(1); }, "name", [] { return MakeStringObject("evt.ex.test"); },
       "{name: 'evt.ex.fr.type;type.ref.frame, data: {errorCode: -48410, value: \"evt.ex.test\"}}"},
      {"evt.ex.test", [] { return MAKEINT(1); }, "error", [] { return MakeStringObject("x"); },
       "{name: 'evt.ex.fr.type;type.ref.frame, data: {errorCode: -48406, value: \"x\"}}"},
      {"evt.ex.msg", [] { return MakeStringObject("hi"); }, "message", [] { return MAKEINT(4); },
       "{name: 'evt.ex.fr.type;type.ref.frame, data: {errorCode: -48402, value: 4}}"},
      {"evt.ex.test", [] { return MAKEINT(1); }, "name", [] { return Intern("evt.ex.msg"); },
       "{name: 'evt.ex.fr.type;type.ref.frame, data: {errorCode: -48402, value: nil}}"},
      {"evt.ex.test", [] { return MAKEINT(1); }, "error", [] { return MAKEINT(99); },
       "{name: 'evt.ex.test, error: 99}"},
  };
  for (const Case& c : cases) {
    RefVar name(Symbol(c.thrown));
    RefVar data(c.data());
    RefVar slot(Symbol(c.slot));
    RefVar value(c.value());
    // The outer handler reports what the rethrow raised, so both accepted and refused frames can
    // be compared as text.
    RefVar block(NestedTry("Throw", name, data, "EditAndRethrow", slot, value));
    EXPECT_EQ(RunPrinted(block), c.outcome) << c.thrown << " " << c.slot;
  }
}

TEST_F(ControlNativesTest, CurrentExceptionIsNilOutsideAHandler) {
  EXPECT_EQ(FCurrentException(gNoRef), NILREF);
}

TEST_F(ControlNativesTest, IsSubexceptionComparesSymbolNames) {
  struct Case {
    std::function<Ref()> name;
    std::function<Ref()> prefix;
    const char* outcome;
  };
  // The second name is the prefix, so the order matters: evt.ex.fr.store is under evt.ex.fr but
  // not the reverse. Each part between semicolons is compared, which is why "foo;evt.ex.fr" is
  // under evt.ex. With two integers the first is reported.
  const Case cases[] = {
      {[] { return Intern("evt.ex.fr.store"); }, [] { return Intern("evt.ex.fr"); }, "true"},
      {[] { return Intern("evt.ex.fr"); }, [] { return Intern("evt.ex.fr.store"); }, "nil"},
      {[] { return Intern("foo;evt.ex.fr"); }, [] { return Intern("evt.ex"); }, "true"},
      {[] { return MakeStringObject("evt.ex"); }, [] { return Intern("evt"); },
       "! evt.ex.fr;type.ref.frame -48410 \"evt.ex\""},
      {[] { return Intern("evt.ex"); }, [] { return MAKEINT(5); }, "! evt.ex.fr;type.ref.frame -48410 5"},
      {[] { return MAKEINT(1); }, [] { return MAKEINT(2); }, "! evt.ex.fr;type.ref.frame -48410 1"},
  };
  for (const Case& c : cases) {
    RefVar name(c.name());
    RefVar prefix(c.prefix());
    EXPECT_EQ(Outcome([&] { return FIsSubexception(gNoRef, name, prefix); }), c.outcome);
  }
}

TEST_F(ControlNativesTest, AThrowInsideTheBreakLoopDoesNotChangeTheNameBeingMatched) {
  DefineGlobalNative("BreakLoop", ThrowingBreakLoop, 0);
  // With this variable set, a throw first calls the global function BreakLoop and only then looks
  // for a handler.
  DefineGlobalVariable("breakOnThrows", TRUEREF);
  RefVar name(Symbol("evt.ex.first"));
  RefVar data(MAKEINT(1));
  RefVar block(TryCall("evt.ex.first", RefVar(Symbol("Throw")), name, data));
  // The throw inside the break loop uses the name evt.ex.other. Had it replaced the name being
  // matched, the handler for evt.ex.first would not have been chosen.
  EXPECT_EQ(RunPrinted(block), "{name: 'evt.ex.first, error: 1}");
  // The count is one, so the throw made inside the break loop did not enter the break loop again.
  EXPECT_EQ(sBreakLoops, 1);
  ASSERT_NE(gDeveloperNotified, nullptr);
  // The record names the throw that opened the break loop, not the one made inside it. It stays
  // set after the exception has been handled, until it is forgotten by that name.
  EXPECT_STREQ(gDeveloperNotified->name, "evt.ex.first");
  ForgetDeveloperNotified(gDeveloperNotified->name);
  EXPECT_EQ(gDeveloperNotified, nullptr);
  // Switched off again before the fixture is taken down, so that no later throw calls the break
  // loop.
  DefineGlobalVariable("breakOnThrows", NILREF);
}

}  // namespace
