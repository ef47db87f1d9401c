// The internet-enabler natives on the host, without the package: the tests build what the natives rely
// on themselves (environment frames shaped as the compiled code's argument frames, their literal arrays
// of the tests' own symbols and functions, global functions under those names) and call the natives
// through the package native path of a test code binary registered by the same registration code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "host/halvo/HalvoEventLoop.h"
#include "host/halvo/HalvoEvents.h"
#include "host/halvo/HalvoNatives.h"
#include "host/halvo/HalvoObjectPrinter.h"
#include "host/halvo/HalvoQueues.h"
#include "host/halvo/HalvoRuntime.h"
#include "host/halvo/LumvarCardHandler.h"
#include "interpreter/Functions.h"
#include "interpreter/InterpreterErrors.h"
#include "interpreter/ObjectNatives.h"
#include "interpreter/PackageNatives.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectIterator.h"
#include "objects/Symbols.h"
#include "packages/ProtocolParts.h"
#include "tests/tool/ToolTestSupport.h"

namespace halvo_natives_test {
namespace {

// Drives the natives through the calls a script would make. The base fixture makes a binary whose
// length and hash select the registered rows, wraps an offset in it as a function object, and
// builds the closure whose literals tell the native which variables, messages and global functions
// to use. A test sets up receivers and globals in script, makes the call, and reads the effects
// back as printed script expressions. The event loop and the object printer are also compared with
// small C++ models on seeded random input. Fixtures that keep object references across calls root
// them in SetUp and unroot them before the base TearDown.
constexpr char kTestCode[] = "the internet-enabler natives' test code binary";

class HalvoNativesTest : public ScriptToolTest {
 protected:
  void SetUp() override {
    ScriptToolTest::SetUp();
    // The member holds NIL when it becomes a root, and it is a root before the allocation below,
    // so a collection in between meets a valid reference and the new binary is held as soon as it
    // is assigned.
    fCode = NILREF;
    AddGCRoot(fCode);
    fCode = AllocateBinary(gNoRef, kCodeLength);
    std::memcpy(BinaryData(fCode), kTestCode, kCodeLength);
    // Registration goes by the length and hash of the code bytes, so both must be computed over
    // exactly the bytes copied into the binary above. If they differ, lookups for this binary find
    // none of the rows.
    RegisterHalvoBindings(kCodeLength, PackageNativeCodeHash(kTestCode, kCodeLength));
  }
  void TearDown() override {
    RemoveGCRoot(fCode);
    fCode = NILREF;
    ScriptToolTest::TearDown();
  }
  RefVar Code() { return RefVar(fCode); }
  std::string RunPrinted(const std::string& source) {
    RefVar result(Run(source.c_str()));
    return Printed(result);
  }
  // A package native function of the test code at the offset, with the environment as its closure.
  Ref Native(unsigned long offset, long numArgs, const RefVar& env) {
    RefVar native(AllocateArray(gNoRef, kBinCFunctionSlotCount));
    // The raw slot pointer is taken after the array is allocated, and nothing from here to the
    // return allocates: the stores are existing references and immediate integers. Put any new
    // allocating step before this line.
    Ref* slots = Slots(native);
    slots[0] = kBinCFunctionClass;
    slots[kBinCFunctionCodeSlot] = fCode;
    // This is the count a script caller passes, one less than the argCount of the same row in the
    // binding table, which also counts the receiver's place. EnQueue has 2 in the table and is
    // made here with 1; Peek has 1 and is made with 0.
    slots[kBinCFunctionNumArgsSlot] = MAKEINT(numArgs);
    slots[kBinCFunctionClosureSlot] = env.Get();
    slots[kBinCFunctionOffsetSlot] = MAKEINT(static_cast<long>(offset));
    return native.Get();
  }
  // An environment frame {_nextArgFrame, _parent, _implementor, literals} made by the script `literals`
  // (an array) for the receiver in the global variable `receiverName`.
  Ref Environment(const std::string& receiverName, const std::string& literals) {
    // The slot order matters: tests read the receiver from slot 1 and patch the literals through
    // slot 3. The frame holds the object that the global names at this moment, so later changes to
    // that object's slots are seen by the native, while assigning another object to the global is
    // not.
    return Run(("{_nextArgFrame: nil, _parent: " + receiverName + ", _implementor: " + receiverName +
                ", _literals: " + literals + "}")
                   .c_str());
  }
  long ErrorOf(const std::function<void()>& body) {
    // Zero stands for "nothing was thrown", so callers compare the result with a particular error
    // code, or with nonzero when any error will do.
    CaughtError caught = CatchError(body);
    return caught.thrown ? caught.error : 0;
  }
  // Leaves out the terminating zero byte of the literal: the array is 47 bytes and the code length
  // 46. The copy, the hash and the registration all use this one value, so the text can be changed
  // freely.
  static constexpr long kCodeLength = sizeof kTestCode - 1;
  // The test code binary, a root of the collector while the test runs.
  Ref fCode = NILREF;
};

// Labels must match the table exactly, including rows such as "(0x14535)". An unknown label gives
// 0, which is the offset of no row (the lowest is 0x29EC), so a misspelt label does not silently
// pick another native.
unsigned long OffsetOf(const char* label) {
  for (const SHalvoBinding& row : kHalvoBindings)
    if (std::strcmp(row.label, label) == 0) return row.offset;
  return 0;
}

// ----- The binding table -----

TEST(HalvoBindings, TheTableHoldsTheNineteenRowsOfThePackageBuild) {
  // Length and hash together name the code binary the rows belong to. Each offset listed below
  // lies inside that length; the highest, 0xE9F0, is under 0xEE98.
  EXPECT_EQ(kHalvoCodeLength, 0xEE98u);
  EXPECT_EQ(kHalvoCodeHash, 383277474u);
  struct Row {
    unsigned long offset;
    long argCount;
    const char* label;
  };
  // The rows are compared index by index, so the order, ascending by offset, is checked as well as
  // the contents. A native added to the table needs its row at the same place here.
  const Row rows[] = {{0x29EC, 3, "_proto.DoEvent"},
                      {0x2FF8, 1, "_proto.DoEvent_Loop"},
                      {0x7A1C, 1, "QueueTemplate.Peek"},
                      {0x7B78, 1, "QueueTemplate.DeQueue"},
                      {0x7DC0, 2, "QueueTemplate.EnQueue"},
                      {0x7EF0, 1, "QueueTemplate.GetQueueSize"},
                      {0x8004, 1, "QueueTemplate.IsEmpty"},
                      {0x8124, 2, "(0x133e1, ProtoClone)"},
                      {0x8670, 2, "(0x14535)"},
                      {0x8898, 3, "(0x14649, ObjectToString's f)"},
                      {0xC498, 2, "_proto.ObjectToString"},
                      {0xD4CC, 2, "_proto.DoEvent_Check"},
                      {0xD5E4, 1, "PeriodicTemplate.viewIdleScript"},
                      {0xDBDC, 1, "PeriodicTemplate.viewSetupDoneScript"},
                      {0xDE38, 2, "_proto.KillPeriodicEvent"},
                      {0xE43C, 1, "EngineTemplate.viewIdleScript"},
                      {0xE65C, 3, "_proto.MCollectAncestorStates"},
                      {0xE808, 4, "_proto.MCollectAncestorEvents"},
                      {0xE9F0, 3, "_proto.DoUniqueEvent"}};
  // Stops the test on a mismatch, because the loop below indexes this array up to the table's own
  // count and would read past the end if the table were longer.
  ASSERT_EQ(std::size(rows), kHalvoBindingCount);
  for (size_t i = 0; i < kHalvoBindingCount; ++i) {
    EXPECT_EQ(kHalvoBindings[i].offset, rows[i].offset) << i;
    EXPECT_EQ(kHalvoBindings[i].argCount, rows[i].argCount) << i;
    EXPECT_STREQ(kHalvoBindings[i].label, rows[i].label) << i;
  }
}

TEST(HalvoBindings, EveryRowHasItsReExpression) {
  for (const SHalvoBinding& row : kHalvoBindings)
    EXPECT_NE(row.function, nullptr) << row.label;
}

TEST_F(HalvoNativesTest, RegisteringAgainReplacesTheRows) {
  // SetUp has already registered the same length and hash, so this is the second registration
  // under one key. The lookups below must still give one consistent function and count for each
  // row.
  RegisterHalvoBindings(kCodeLength, PackageNativeCodeHash(kTestCode, kCodeLength));
  for (const SHalvoBinding& row : kHalvoBindings) {
    // Starts at a value no row has, so a lookup that finds the function but leaves the count
    // unwritten fails the comparison.
    long argCount = -1;
    void* found = FindPackageNative(Code(), row.offset, &argCount, nullptr);
    EXPECT_EQ(found, row.function) << row.label;
    if (row.function != nullptr) {
      EXPECT_EQ(argCount, row.argCount) << row.label;
    }
  }
}

TEST_F(HalvoNativesTest, TheOnCPUSwitchLeavesTheFunctionsUnboundEvenWhenEmpty) {
  ClearProtocolStandIns();
  // The bytes must differ from those of the fixture's binary. Otherwise the rows that SetUp
  // registered would answer the lookup, and the unbound case could not be seen.
  static const char kOther[] = "another build of the package's code";
  const long length = sizeof kOther - 1;
  RefVar other(AllocateBinary(gNoRef, length));
  std::memcpy(BinaryData(other.Get()), kOther, length);
  const unsigned long offset = OffsetOf("QueueTemplate.Peek");
  // The switch is looked at on each registration and not once per process: the same call leaves
  // the offset unbound while the variable is set and binds it after the variable is removed.
  setenv("VELTOR_HALVO_ON_CPU", "", 1);
  RegisterHalvoNativesFor(length, PackageNativeCodeHash(kOther, length));
  EXPECT_EQ(FindPackageNative(other, offset, nullptr, nullptr), nullptr);
  // The host card handler stands in for the package's whatever the switch says.
  EXPECT_EQ(ProtocolStandInFor("TLumvarCardHandler", "TCardHandler"), &TLumvarCardHandler::kClassInfo);
  // The environment belongs to the whole process, so the variable has to go before later tests
  // register. The checks above are EXPECTs, which do not leave the test when they fail, so this
  // line is still reached.
  unsetenv("VELTOR_HALVO_ON_CPU");
  RegisterHalvoNativesFor(length, PackageNativeCodeHash(kOther, length));
  EXPECT_EQ(FindPackageNative(other, offset, nullptr, nullptr), reinterpret_cast<void*>(HalvoQueuePeek));
}

// ----- The runtime -----

TEST_F(HalvoNativesTest, IntegersWrapToThirtyBitsAndOtherNumbersTakeTheGeneralNatives) {
  // Integers are signed 30-bit values, from -2^29 = -536870912 to 2^29 - 1 = 536870911. One step
  // past either end comes back at the other end, with no error and no change to a real.
  const RefVar most(MAKEINT(536870911)), least(MAKEINT(-536870912)), one(MAKEINT(1));
  EXPECT_EQ(HalvoAdd(most, one), MAKEINT(-536870912));
  EXPECT_EQ(HalvoSubtract(least, one), MAKEINT(536870911));
  EXPECT_EQ(HalvoAdd(MAKEINT(40), MAKEINT(2)), MAKEINT(42));
  RefVar real(MakeReal(1.0));
  EXPECT_TRUE(HalvoEqual(one, real)) << "as FEqual answers";
  EXPECT_FALSE(HalvoNotEqual(one, real));
  // A real operand makes the result a real, which is an object of its own, so it is compared by
  // its printed text and not by reference as the integers are.
  RefVar sum(HalvoAdd(real, one));
  EXPECT_EQ(Printed(sum), "2.00000");
  EXPECT_TRUE(HalvoLessThan(least, most));
  EXPECT_TRUE(HalvoGreaterThan(most, least));
  RefVar half(MakeReal(0.5));
  EXPECT_TRUE(HalvoLessThan(half, one));
}

TEST_F(HalvoNativesTest, LookupsThrowTheInterpretersErrorsWithTheSymbol) {
  Run("receiver := {known: 7}");
  RefVar env(Environment("receiver", "[]"));
  RefVar ctx(HalvoEnvironment(env));
  RefVar known(Intern("known"));
  EXPECT_EQ(HalvoFindVariable(ctx, known), MAKEINT(7));
  // The receiver has no slot of this name, so the lookup goes on from the receiver to the globals.
  // Only when both fail is the undefined-variable error thrown, as the next check shows.
  Run("SetGlobal('halvoGlobal, 9)");
  RefVar global(Intern("halvoGlobal"));
  EXPECT_EQ(HalvoFindVariable(ctx, global), MAKEINT(9));
  RefVar missing(Intern("nowhereAtAll"));
  EXPECT_EQ(ErrorOf([&] { HalvoFindVariable(ctx, missing); }), kInterpErrUndefinedVariable);
  EXPECT_EQ(ErrorOf([&] { HalvoGlobalFunction(missing); }), kInterpErrUndefinedFunction);
  // A plain call: self is the environment's receiver.
  EXPECT_EQ(HalvoSelf(env), GetArraySlotRef(env.Get(), 1));
  // Assignment in place in the receiver; nothing for a name no frame has.
  RefVar value(MAKEINT(8));
  HalvoSetVariable(ctx, known, value);
  EXPECT_EQ(RunPrinted("receiver.known"), "8");
  // Setting differs from finding here: a lookup of this name throws, while an assignment returns
  // quietly and creates no slot. That is why closures built in this file for natives with
  // variables of their own already carry those slots, set to nil.
  HalvoSetVariable(ctx, missing, value);
  EXPECT_EQ(RunPrinted("HasSlot(receiver, 'nowhereAtAll)"), "NIL");
}

// Carries data in and out of the guard's callbacks, which capture nothing and share only a void
// pointer: the name to throw goes in, and the outcome comes back. The caught name is copied into a
// string, so it can be read after the exception is gone.
struct SGuardRecord {
  const char* name = nullptr;
  bool failed = false;
  std::string caught;
};

TEST_F(HalvoNativesTest, TheGuardCatchesOnlyExceptionsUnderEvtEx) {
  SGuardRecord record;
  record.name = "evt.ex.fr.type";
  HalvoTryEvtEx([](void* data) { Throw(static_cast<SGuardRecord*>(data)->name, nullptr, nullptr); },
                [](void* data, Exception* exception) {
                  auto* r = static_cast<SGuardRecord*>(data);
                  r->failed = true;
                  r->caught = exception->name;
                },
                &record);
  EXPECT_TRUE(record.failed);
  EXPECT_EQ(record.caught, "evt.ex.fr.type");
  // The handler may be null. The return value alone then tells that something was caught, and it
  // is false when the body finishes normally.
  EXPECT_TRUE(HalvoTryEvtEx([](void*) { ThrowMsg("a message"); }, nullptr));
  EXPECT_FALSE(HalvoTryEvtEx([](void*) {}, nullptr));
  // Another name passes through to the outer handler.
  TExceptionHandler outer;
  // Run answers the exception that reached the outer handler. The failure line after the guard is
  // reached only if the guard returns, that is, if it swallowed a name outside evt.ex.
  Exception* passed = outer.Run([] {
    HalvoTryEvtEx([](void*) { Throw("other.ex.thing", nullptr, nullptr); }, nullptr);
    ADD_FAILURE() << "the guard kept an exception that is not under evt.ex";
  });
  ASSERT_NE(passed, nullptr);
  EXPECT_STREQ(passed->name, "other.ex.thing");
}

// ----- Queues -----

TEST_F(HalvoNativesTest, TheQueueFunctionsWorkOnTheQueueVariable) {
  Run("queueHolder := {items: [1, 2, 3]}");
  Run("SetGlobal('removals, 0)");
  // The native does not remove the element itself but calls the global function named by literal 1
  // with the array and an index. Counting the calls lets the test tell a removal from a mere
  // change of the answer.
  Run("DefGlobalFn('RemoveHead, func(a, i) begin removals := removals + 1; ArrayRemoveCount(a, i, 1) end)");
  // One environment serves all five natives, since they agree on literal 0 as the name of the
  // queue variable; only the removal needs literal 1.
  RefVar env(Environment("queueHolder", "['items, 'RemoveHead]"));
  RefVar peek(Native(OffsetOf("QueueTemplate.Peek"), 0, env));
  RefVar size(Native(OffsetOf("QueueTemplate.GetQueueSize"), 0, env));
  RefVar empty(Native(OffsetOf("QueueTemplate.IsEmpty"), 0, env));
  RefVar dequeue(Native(OffsetOf("QueueTemplate.DeQueue"), 0, env));
  RefVar enqueue(Native(OffsetOf("QueueTemplate.EnQueue"), 1, env));
  EXPECT_EQ(VSCall(size), MAKEINT(3));
  EXPECT_EQ(VSCall(empty), NILREF);
  EXPECT_EQ(VSCall(peek), MAKEINT(1));
  EXPECT_EQ(VSCall(dequeue), MAKEINT(1));
  EXPECT_EQ(RunPrinted("queueHolder.items"), "[2, 3]");
  EXPECT_EQ(VSCall(enqueue, RefVar(MAKEINT(4))), NILREF);
  EXPECT_EQ(RunPrinted("queueHolder.items"), "[2, 3, 4]");
  // Elements leave in the order they came: the queue [2, 3, 4] gives 2, 3 and 4. With the first
  // removal above that makes 4 calls of RemoveHead, the number checked below.
  EXPECT_EQ(VSCall(dequeue), MAKEINT(2));
  EXPECT_EQ(VSCall(dequeue), MAKEINT(3));
  EXPECT_EQ(VSCall(dequeue), MAKEINT(4));
  EXPECT_EQ(RunPrinted("removals"), "4");
  EXPECT_EQ(VSCall(dequeue), NILREF);
  EXPECT_EQ(RunPrinted("removals"), "4") << "an empty queue calls nothing";
  EXPECT_EQ(VSCall(empty), TRUEREF);
  EXPECT_EQ(VSCall(peek), NILREF);
  // A call with the wrong count is refused.
  EXPECT_EQ(ErrorOf([&] { VSCall(peek, RefVar(MAKEINT(1))); }), kInterpErrWrongArgCount);
  // A queue variable that is no array.
  Run("queueHolder.items := nil");
  // The kind of error is left open; what matters is that a queue variable holding nil throws and
  // is not taken for an empty queue of size 0.
  EXPECT_NE(ErrorOf([&] { VSCall(size); }), 0);
}

// ----- Periodic events -----

TEST_F(HalvoNativesTest, APeriodicViewPostsThenCountsDown) {
  Run("posts := []");
  Run("postTarget := {PostA: func(e, p) AddArraySlot(posts, ['a, e, p]), "
      "PostB: func(e, p) AddArraySlot(posts, ['b, e, p])}");
  Run("periodic := {mode: 'mode, event: 'tick, params: 5, target: postTarget, count: 3, answer: 'again, "
      "setupArg: 11, Announce: func(x) x * 2}");
  // Literal 1 names the variable that is compared with literal 1 itself: 'mode holding 'mode posts PostA.
  RefVar env(Environment("periodic",
                         "['setupArg, 'mode, 'event, 'params, 'target, 'PostA, 'PostB, 'count, 'answer]"));
  RefVar idle(Native(OffsetOf("PeriodicTemplate.viewIdleScript"), 0, env));
  // The count goes down after each post and the answer depends on what is left: 3 to 2 and 2 to 1
  // answer the variable named by literal 8, and 1 to 0 answers NIL. The last call posts too, hence
  // three posts for a count of 3.
  EXPECT_EQ(VSCall(idle), Intern("again"));
  EXPECT_EQ(VSCall(idle), Intern("again"));
  EXPECT_EQ(VSCall(idle), NILREF);
  EXPECT_EQ(RunPrinted("Length(posts)"), "3");
  EXPECT_EQ(RunPrinted("posts[2]"), "[a, tick, 5]");
  EXPECT_EQ(RunPrinted("periodic.count"), "0");
  // Another mode posts the other message; a counter of 1 posts once and answers NIL.
  Run("periodic.mode := 'other; periodic.count := 1; posts := []");
  EXPECT_EQ(VSCall(idle), NILREF);
  EXPECT_EQ(RunPrinted("posts"), "[[b, tick, 5]]");
  // A posting that throws is dropped; a counter that is no number makes the answer NIL.
  Run("postTarget.PostB := func(e, p) Throw('|evt.ex.msg|, \"no\"); periodic.count := 'many");
  EXPECT_EQ(VSCall(idle), NILREF);
  // The set-up script sends self L1 with var(L0).
  RefVar setupEnv(Environment("periodic", "['setupArg, 'Announce]"));
  RefVar setup(Native(OffsetOf("PeriodicTemplate.viewSetupDoneScript"), 0, setupEnv));
  // setupArg is 11 and Announce doubles its argument, which gives 22.
  EXPECT_EQ(VSCall(setup), MAKEINT(22));
  // Sent as a message, self is the receiver of the send, and its variables are found from it.
  Run("otherView := {setupArg: 50, Announce: func(x) x + 1}");
  RefVar other(Run("otherView"));
  // The same function object, whose closure still names the other view as receiver, becomes a
  // method. The send must win over the closure: 50 + 1 = 51, where the closure's own view would
  // give 22.
  SetFrameSlot(other, RefVar(Intern("setup")), setup);
  EXPECT_EQ(VSSend(other, RefVar(Intern("setup"))), MAKEINT(51));
}

TEST_F(HalvoNativesTest, KillingAPeriodicEventAnswersNilAtTheFirstMissingPiece) {
  Run("stopped := nil");
  Run("DefGlobalFn('HasList, func(l) IsArray(l))");
  // A plain linear search from the given start, with the last two arguments ignored. An element at
  // index 0 counts as found, because only NIL is false in the script language.
  Run("DefGlobalFn('FindKey, func(l, k, s, a, b) begin local i := s; local found := nil; "
      "while not found and i < Length(l) do begin if l[i] = k then found := i; i := i + 1 end; found end)");
  Run("DefGlobalFn('StopAt, func(h, i) begin stopped := i; 'stopped end)");
  Run("holder := {Events: func() ['x, 'y, 'z]}");
  Run("owner := {Machine: func(which) if which = 'net then {events: holder} else nil}");
  // The literals spell out a chain: ask self for the machine, take its events holder, get the list
  // from the holder, test it, find the key's index, and pass that index to the stopping function.
  // Each later case breaks one link and expects NIL.
  RefVar env(Environment("owner", "['net, 'Machine, 'events, 'Events, 'HasList, 5, 6, 'FindKey, 'StopAt]"));
  RefVar kill(Native(OffsetOf("_proto.KillPeriodicEvent"), 1, env));
  // 'y is at index 1 of ['x, 'y, 'z], so StopAt records 1. Its own answer, 'stopped, becomes the
  // answer of the whole call.
  EXPECT_EQ(VSCall(kill, RefVar(Intern("y"))), Intern("stopped"));
  EXPECT_EQ(RunPrinted("stopped"), "1");
  Run("stopped := nil");
  EXPECT_EQ(VSCall(kill, RefVar(Intern("w"))), NILREF) << "key not found";
  EXPECT_EQ(RunPrinted("stopped"), "NIL");
  // With 'web as literal 0 the Machine method exists and is called but answers nil. The last case
  // below is different: there the method itself is missing.
  RefVar noMachine(
      Environment("owner", "['web, 'Machine, 'events, 'Events, 'HasList, 5, 6, 'FindKey, 'StopAt]"));
  RefVar kill2(Native(OffsetOf("_proto.KillPeriodicEvent"), 1, noMachine));
  EXPECT_EQ(VSCall(kill2, RefVar(Intern("y"))), NILREF) << "no machine";
  Run("holder.Events := func() nil");
  EXPECT_EQ(VSCall(kill, RefVar(Intern("y"))), NILREF) << "no list";
  Run("owner.Machine := nil");
  // The slot has to be removed, not just set to nil, so that owner no longer defines the message
  // at all. The native must check for that before it sends, or the send would throw.
  Run("RemoveSlot(owner, 'Machine)");
  EXPECT_EQ(VSCall(kill, RefVar(Intern("y"))), NILREF) << "self does not define L1";
}

// ----- Posting events -----

TEST_F(HalvoNativesTest, PostingTwiceQueuesBothAndStartsTheLoopOnce) {
  Run("scheduled := []");
  Run("DefGlobalFn('Schedule, func(f, tag, holder, n) AddArraySlot(scheduled, [f, tag, holder, n]))");
  // The prototype holds only the method; each queue has its own items array, which Push finds
  // through self and extends in place. Events and parameters are two such queues, matched by
  // position.
  Run("queueProto := {Push: func(x) AddArraySlot(items, x)}");
  Run("machine := {events: {_proto: queueProto, items: []}, params: {_proto: queueProto, items: []}, "
      "started: nil, runner: 'theLoop, held: 'theHeld}");
  Run("engine := {GetMachine: func(which) if which = 'net then machine}");
  RefVar env(Environment("engine",
                         "['net, 'GetMachine, 'events, 'Push, 'params, 'started, 'runner, 'doLoop, "
                         "'held, 'array, 'Schedule]"));
  RefVar post(Native(OffsetOf("_proto.DoEvent"), 2, env));
  EXPECT_EQ(VSCall(post, RefVar(Intern("open")), RefVar(MAKEINT(1))), NILREF);
  EXPECT_EQ(VSCall(post, RefVar(Intern("read")), RefVar(MAKEINT(2))), NILREF);
  EXPECT_EQ(RunPrinted("machine.events.items"), "[open, read]");
  EXPECT_EQ(RunPrinted("machine.params.items"), "[1, 2]");
  // This flag keeps the second post from scheduling again: it is nil before the first post, set by
  // it, and nothing in this test clears it.
  EXPECT_EQ(RunPrinted("machine.started"), "TRUE");
  EXPECT_EQ(RunPrinted("Length(scheduled)"), "1") << "the loop is started once";
  EXPECT_EQ(RunPrinted("scheduled[0][0]"), "theLoop");
  EXPECT_EQ(RunPrinted("scheduled[0][1]"), "doLoop");
  // The variable named by literal 8 holds 'theHeld, and it is passed wrapped in a one-element
  // array whose class comes from literal 9.
  EXPECT_EQ(RunPrinted("scheduled[0][2]"), "[theHeld]");
  EXPECT_EQ(RunPrinted("scheduled[0][3]"), "1");
  EXPECT_EQ(RunPrinted("ClassOf(scheduled[0][2])"), "array");
  // Without a machine nothing happens.
  Run("engine.GetMachine := func(which) nil");
  EXPECT_EQ(VSCall(post, RefVar(Intern("close")), RefVar(MAKEINT(3))), NILREF);
  EXPECT_EQ(RunPrinted("machine.events.items"), "[open, read]");
}

TEST_F(HalvoNativesTest, AUniqueEventIsPostedOnlyWhenNotQueued) {
  Run("posted := []");
  // The function also checks the arguments it is given. If the start, the third value or the final
  // nil were wrong it would answer NIL, the queued 'open would count as not queued, and the first
  // check below would see it posted.
  Run("DefGlobalFn('Queued, func(q, e, start, third, nothing) if third = 'q3 and nothing = nil and start = 0 "
      "then "
      "LSearch(q, e, 0, '|=|, nil))");
  Run("machine := {events: ['open]}");
  Run("engine := {GetMachine: func(which) machine, Post: func(e, p) begin AddArraySlot(posted, [e, p]); "
      "'posted "
      "end}");
  RefVar env(Environment("engine", "['net, 'GetMachine, 'events, 'q3, 'Queued, 'Post]"));
  RefVar unique(Native(OffsetOf("_proto.DoUniqueEvent"), 2, env));
  // The search answers index 0, since 'open is the first element. Any answer but NIL means queued,
  // so 0 must not be taken for "not found".
  EXPECT_EQ(VSCall(unique, RefVar(Intern("open")), RefVar(MAKEINT(1))), NILREF);
  EXPECT_EQ(RunPrinted("posted"), "[]");
  // When the event is posted, the answer is that of the Post method, here 'posted.
  EXPECT_EQ(VSCall(unique, RefVar(Intern("read")), RefVar(MAKEINT(2))), Intern("posted"));
  EXPECT_EQ(RunPrinted("posted"), "[[read, 2]]");
}

TEST_F(HalvoNativesTest, TheCheckAndTheEnginesIdleScriptReadTheirVariables) {
  Run("engineView := {state: 'ready, engine: {Tick: func() 'ticked}}");
  RefVar env(Environment("engineView", "['state]"));
  RefVar check(Native(OffsetOf("_proto.DoEvent_Check"), 1, env));
  // The argument 99 plays no part in the answer, which is the value of the variable named by
  // literal 0.
  EXPECT_EQ(VSCall(check, RefVar(MAKEINT(99))), Intern("ready"));
  RefVar idleEnv(Environment("engineView", "['engine, 'Tick]"));
  RefVar idle(Native(OffsetOf("EngineTemplate.viewIdleScript"), 0, idleEnv));
  EXPECT_EQ(VSCall(idle), Intern("ticked"));
}

TEST_F(HalvoNativesTest, AncestorsStatesAndEventsChainThroughTheLinkSlot) {
  Run("second := {idle: {name: 'second, open: {dest: 'a}}}");
  Run("third := {idle: {name: 'third, open: {dest: 'b}}}");
  // The first ancestor has no idle slot and is passed over. Each later match is linked in front of
  // the earlier ones: second.idle comes first, then a clone of third.idle whose _next is
  // second.idle, so the result starts with the last match.
  Run("ancestors := [{other: 1}, second, third]");
  Run("collector := {}");
  RefVar env(Environment("collector", "['_next]"));
  RefVar states(Native(OffsetOf("_proto.MCollectAncestorStates"), 2, env));
  RefVar events(Native(OffsetOf("_proto.MCollectAncestorEvents"), 3, env));
  RefVar ancestors(Run("ancestors"));
  RefVar idle(Intern("idle"));
  RefVar open(Intern("open"));
  RefVar chained(VSCall(states, ancestors, idle));
  // The result is put in a global so that script expressions can look into it. On frames, = and <>
  // compare identity, which is what tells a clone from the original in the checks below.
  FSetGlobal(gNoRef, RefVar(Intern("chained")), chained);
  EXPECT_EQ(RunPrinted("chained.name"), "third");
  EXPECT_EQ(RunPrinted("chained <> third.idle"), "TRUE") << "the last match is cloned";
  EXPECT_EQ(RunPrinted("chained._next = second.idle"), "TRUE") << "the first is itself";
  // The link is written to the clone only. Writing it to the ancestor's own frame would change
  // shared data and leave it chained for the next call.
  EXPECT_EQ(RunPrinted("HasSlot(third.idle, '_next)"), "NIL");
  RefVar chainedEvents(VSCall(events, ancestors, idle, open));
  FSetGlobal(gNoRef, RefVar(Intern("chainedEvents")), chainedEvents);
  EXPECT_EQ(RunPrinted("chainedEvents.dest"), "b");
  EXPECT_EQ(RunPrinted("chainedEvents._next.dest"), "a");
  RefVar nil(NILREF);
  EXPECT_EQ(VSCall(states, nil, idle), NILREF);
  RefVar nowhere(Intern("nowhere"));
  EXPECT_EQ(VSCall(states, ancestors, nowhere), NILREF);
}

// ----- The event loop -----

// The loop's 53 literals: the test's own symbols, the context map and functions.
constexpr const char* kLoopLiterals =
    "['net, 'GetMachine, 'state, 'stateFrame, 'entered, 'fsm, 'StateFrame, 'transition, 'events, 'Head, "
    "'Transition, 'quiet, 'noTransition, 'params, 'Debug, 'noStateFrame, 'noState, 'stateCtx, 'transCtx, "
    "'Take, 'previous, 'event, 'parameters, nil, 'entries, 'Entries, 'IsArray, 'array, 'kind, 'enter, "
    "'OnEntry, nil, 'action, 'before, 'Trace, 'depth, nil, 'Perform, nil, 'Failed, 'after, 'next, "
    "'scheduleMarked, 'notifyMarked, 'marked, 'Mark, nil, 'Schedule, 'remain, 'Empty, 'goOn, 'remainAnswer, "
    "'Notify]";

// Sets up one machine, its two queues and an owner whose hooks write what happens to the global
// log, so tests can compare the order of the loop's calls and not only the final state. Queues are
// filled by Post, the loop is run by RunLoop, and Log reads and empties the record.
class HalvoEventLoopTest : public HalvoNativesTest {
 protected:
  void SetUp() override {
    HalvoNativesTest::SetUp();
    Run("log := []");
    // On an empty queue Head, Take and Empty's counterpart case fall through an if with no else:
    // Head and Take answer NIL, and Empty answers true only when nothing is left. The loop depends
    // on these answers to see the end of the queue.
    Run("queueProto := {Push: func(x) AddArraySlot(items, x), Head: func() if Length(items) > 0 then "
        "items[0], "
        "Take: func() if Length(items) > 0 then begin local x := items[0]; ArrayRemoveCount(items, 0, 1); x "
        "end, "
        "Empty: func() if Length(items) = 0 then true, Mark: func() AddArraySlot(log, ['mark])}");
    // Runs a transition's action: it looks up the function by path in the context frame and calls
    // it with the event's parameters. An exception in the action passes out of here to the loop.
    Run("DefGlobalFn('Perform, func(context, path, p) call context.(path) with (p))");
    Run("DefGlobalFn('OnEntry, func(holder, entry) AddArraySlot(log, ['entry, entry.name]))");
    // Takes three arguments, where the Schedule of the posting test takes four with a tag. The two
    // natives call the global with different argument lists, so the definitions are not
    // interchangeable.
    Run("DefGlobalFn('Schedule, func(f, holder, n) AddArraySlot(log, ['scheduled, n]))");
    // The transitions cover the cases of a step: open acts and changes state, same names the state
    // it is already in, and close has an action that throws but still names a next state.
    Run("fsm := {idle: {open: {action: func(p) AddArraySlot(log, ['opened, p]), next: 'busy, goOn: true}}, "
        "busy: {same: {next: 'busy, goOn: true}, close: {action: func(p) Throw('|evt.ex.msg|, \"cannot\"), "
        "next: 'idle, goOn: true}, plain: {}}}");
    // Of the three entries only a and c have the kind 'enter, so entering a state logs two entries
    // and never b. remainAnswer is what a call answers when it ends with events still queued.
    Run("machine := {state: 'idle, stateFrame: nil, entered: true, fsm: fsm, transition: nil, "
        "events: {_proto: queueProto, items: []}, params: {_proto: queueProto, items: []}, previous: nil, "
        "event: nil, parameters: nil, entries: {Entries: func() [{kind: 'enter, name: 'a}, {kind: 'other, "
        "name: 'b}, {kind: 'enter, name: 'c}]}, depth: 0, scheduleMarked: nil, notifyMarked: nil, remain: "
        "nil, "
        "remainAnswer: 'more}");
    Run("owner := {GetMachine: func(which) machine, "
        "StateFrame: func(f, name) begin AddArraySlot(log, ['stateQuery, name]); f.(name) end, "
        "Transition: func(f, name, e) if e and f.(name) then f.(name).(e), "
        "Debug: func(a, b, c, d) AddArraySlot(log, ['dbg, a, b, c]), "
        "Trace: func(a, b, c, d) AddArraySlot(log, ['trace, a, b, c]), "
        "Failed: func(e) AddArraySlot(log, ['exception, e.name]), Notify: func() AddArraySlot(log, "
        "['notified])}");
    RefVar env(Environment("owner", kLoopLiterals));
    // The context map: the transition or state frame as _proto, the outer context as _parent.
    RefVar prototype(Run("{_proto: nil, _parent: nil}"));
    RefVar map(SharedFrameMap(prototype));
    RefVar literals(GetArraySlotRef(env.Get(), 3));
    // Index 23 is the first nil in kLoopLiterals, counting from 0. A frame map cannot be written
    // in script source, so it is stored from C++; inserting a literal before it means changing
    // this number, and the same holds for 46 below.
    SetArraySlotRef(literals.Get(), 23, map.Get());
    RefVar marked(Run("func(held) AddArraySlot(log, ['closure])"));
    SetArraySlotRef(literals.Get(), 46, marked.Get());
    // The loop's own variables: stateCtx and transCtx.
    RefVar withVariables(
        Run("{_nextArgFrame: nil, _parent: owner, _implementor: owner, _literals: nil, "
            "stateCtx: nil, transCtx: nil}"));
    // Replaces the nil in slot 3 with the array patched above, so the map and the closure are in
    // the literals that the loop reads.
    SetArraySlotRef(withVariables.Get(), 3, literals.Get());
    fLoop = Native(OffsetOf("_proto.DoEvent_Loop"), 0, withVariables);
    AddGCRoot(fLoop);
  }
  void TearDown() override {
    RemoveGCRoot(fLoop);
    HalvoNativesTest::TearDown();
  }
  // Fills both queues directly, without the posting native, so nothing is scheduled and a test
  // decides itself when the loop runs. The two pushes belong together: an event and its parameters
  // are matched by position.
  void Post(const char* event, long parameters) {
    Run((std::string("machine.events:Push('") + event + "); machine.params:Push(" +
         std::to_string(parameters) + ")")
            .c_str());
  }
  Ref RunLoop() { return VSCall(RefVar(fLoop)); }
  // The printer breaks long arrays over several lines. Dropping the line breaks leaves two spaces
  // after such a comma, which is why the expected texts have them. Reading also clears the log, so
  // each check sees only what happened since the last.
  std::string Log() {
    std::string text = RunPrinted("log");
    std::string flat;
    for (char c : text)
      if (c != '\n') flat += c;
    Run("log := []");
    return flat;
  }
  Ref fLoop = NILREF;
};

TEST_F(HalvoEventLoopTest, StepsRunTheirActionsChangeStateAndGoOnWhileAskedTo) {
  Post("open", 1);
  Post("same", 2);
  Post("bogus", 3);
  Post("close", 4);
  // open (action, to busy, go on), same (no action, busy again, go on), bogus (no transition: reported
  // and dropped; the call ends with events left).
  EXPECT_EQ(RunLoop(), Intern("more"));
  // Each step's report names the state after it and the event now at the head; entering busy fetches
  // its frame and runs its entries; the same state again fetches nothing.
  EXPECT_EQ(Log(),
            "[[stateQuery, idle],  [entry, a],  [entry, c],  [trace, before, idle, open],  [opened, 1],  "
            "[trace, after, idle, open],  [trace, next, busy, same],  [stateQuery, busy],  [entry, a],  "
            "[entry, c],  [trace, next, busy, bogus],  [dbg, noTransition, busy, bogus]]");
  EXPECT_EQ(RunPrinted("machine.state"), "busy");
  EXPECT_EQ(RunPrinted("machine.entered"), "TRUE") << "a dropped event asks for the state frame again";
  EXPECT_EQ(RunPrinted("machine.events.items"), "[close]");
  // The parameters 1, 2 and 3 went with their events, including those of the dropped one. If a
  // dropped event left its parameters behind, close would run with the value 3.
  EXPECT_EQ(RunPrinted("machine.params.items"), "[4]");
  // close: the action throws; the hook gets the exception, the depth is back at 0, the state changes.
  EXPECT_EQ(RunLoop(), NILREF);
  // The state was already busy, but its frame is fetched and its entries run again, because the
  // event dropped at the end of the first call set the entered flag.
  EXPECT_EQ(Log(),
            "[[stateQuery, busy],  [entry, a],  [entry, c],  [trace, before, busy, close],  [exception, "
            "|evt.ex.msg|],  [trace, after, busy, close],  [trace, next, idle, NIL]]");
  EXPECT_EQ(RunPrinted("machine.depth"), "0");
  EXPECT_EQ(RunPrinted("machine.state"), "idle");
  EXPECT_EQ(RunPrinted("machine.remain"), "NIL");
}

TEST_F(HalvoEventLoopTest, MissingStatesAndQuietEventsAreReportedAsTheyShould) {
  Run("machine.state := nil");
  Post("open", 1);
  EXPECT_EQ(RunLoop(), NILREF);
  // With no state at all the StateFrame hook is not even asked, so no stateQuery comes before the
  // report. An unknown state, tried next, is asked for first and then reported.
  EXPECT_EQ(Log(), "[[dbg, noState, NIL, open]]");
  EXPECT_EQ(RunPrinted("machine.events.items"), "[]");
  Run("machine.state := 'nowhere");
  Post("open", 1);
  EXPECT_EQ(RunLoop(), NILREF);
  EXPECT_EQ(Log(), "[[stateQuery, nowhere],  [dbg, noStateFrame, nowhere, open]]");
  Run("machine.state := 'idle");
  // The event equals literal 11 of the loop. It has no transition either, and is removed from the
  // queue like bogus above, but the debug hook is not called.
  Post("quiet", 1);
  EXPECT_EQ(RunLoop(), NILREF);
  EXPECT_EQ(Log(), "[[stateQuery, idle]]") << "the quiet event is dropped unreported";
  // Without a machine nothing happens.
  Run("owner.GetMachine := func(which) nil");
  Post("open", 1);
  EXPECT_EQ(RunLoop(), NILREF);
  EXPECT_EQ(Log(), "[]");
}

TEST_F(HalvoEventLoopTest, MarkedStatesScheduleAndNotify) {
  Run("fsm.busy.marked := true; machine.scheduleMarked := true; machine.notifyMarked := true");
  Post("open", 1);
  EXPECT_EQ(RunLoop(), NILREF);
  const std::string log = Log();
  // The marked state's frame, asked once after the step, serves the marks; both queues are sent the mark
  // message, the closure is scheduled, and the call ends with the queue empty by notifying self.
  const std::string tail = "[stateQuery, busy],  [Mark],  [Mark],  [scheduled, 1],  [notified]]";
  // The subtraction below is unsigned, so a log shorter than the expected tail has to stop the
  // test here.
  ASSERT_GE(log.size(), tail.size()) << log;
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
}

// A model of the loop's rules for machines without marks or entries: random machines (states,
// transitions with and without actions and next states, actions that throw, the go-on flag) driven by
// random posts and loop calls; the actions performed, the reports of the debug hook, the state, the
// queues and each call's answer are compared with the natives' after every call.
struct SModelTransition {
  int action = 0;  // 0 none, 1 logs, 2 throws
  int next = -1;   // -1 none
  bool goOn = false;
};

// Predicts one machine in plain C++. A (state, event) pair missing from the map has no transition,
// and a state number equal to or above the count stands for a state with no frame. The log uses
// the same short texts that the script hooks write in the random test.
struct SModel {
  int states = 0;
  std::map<std::pair<int, int>, SModelTransition> transitions;  // (state, event)
  std::optional<int> state;
  bool entered = true;
  std::vector<std::pair<int, int>> queue;  // (event, parameters)
  std::vector<std::string> log;

  std::string Symbol(const char* prefix, int n) const { return prefix + std::to_string(n); }
  // One call of the loop; answers "more" or "NIL".
  std::string Loop() {
    for (;;) {
      // Copied out of the queue, because the front element is erased before its parameters are
      // used. An empty queue is not a special exit: the call still reports a missing transition,
      // with NIL as the event.
      const std::optional<std::pair<int, int>> head =
          queue.empty() ? std::nullopt : std::optional<std::pair<int, int>>(queue.front());
      const SModelTransition* found = nullptr;
      if (!state) {
        log.push_back("dbg noState");
      } else if (*state >= states) {
        log.push_back("dbg noStateFrame");
      } else {
        auto it = head ? transitions.find({*state, head->first}) : transitions.end();
        if (it != transitions.end()) {
          found = &it->second;
        } else if (head) {
          log.push_back("dbg noTransition " + Symbol("e", head->first));
        } else {
          log.push_back("dbg noTransition NIL");
        }
      }
      // A step without a transition ends the call whatever is still queued. It drops the head
      // event, if there is one, and asks for the state to be entered again.
      if (found == nullptr) {
        entered = true;
        if (!queue.empty()) queue.erase(queue.begin());
        return queue.empty() ? "NIL" : "more";
      }
      // A transition can only have been found with an event at the head, so the optional holds a
      // value here.
      const std::pair<int, int> taken = *head;
      queue.erase(queue.begin());
      entered = false;
      if (found->action == 1) log.push_back("act " + std::to_string(taken.second));
      if (found->action == 2) log.push_back("exception");
      // The entered flag is set only by a real change: a transition to the same state, or one with
      // no next state, leaves it false. An action that threw does not matter, since the next state
      // is taken either way.
      if (found->next >= 0) {
        const int previous = *state;
        state = found->next;
        entered = previous != found->next;
      }
      // The go-on flag counts only while events remain. With an empty queue the call answers NIL
      // whether the flag is set or not.
      if (!queue.empty() && found->goOn) continue;
      return queue.empty() ? "NIL" : "more";
    }
  }
};

TEST_F(HalvoEventLoopTest, RandomMachinesFollowTheLoopsRules) {
  // A fixed seed gives the same machines on every run, so the round and step printed by a failing
  // check lead back to the same case.
  std::mt19937 random(24131);
  for (int round = 0; round < 40; ++round) {
    SModel model;
    model.states = 1 + static_cast<int>(random() % 4);
    const int events = 1 + static_cast<int>(random() % 4);
    std::string fsm = "fsm := {";
    for (int s = 0; s < model.states; ++s) {
      fsm += model.Symbol("s", s) + ": {";
      for (int e = 0; e < events; ++e) {
        if (random() % 3 == 0) continue;
        SModelTransition t;
        t.action = static_cast<int>(random() % 3);
        // With 3 states the number runs from 0 to 3, and s3 has no frame. A machine that gets
        // there stays for the rest of the round, since each further event is reported and dropped
        // without changing the state.
        t.next = random() % 3 == 0 ? -1 : static_cast<int>(random() % (model.states + 1));  // may be unknown
        t.goOn = random() % 2 == 0;
        model.transitions[{s, e}] = t;
        fsm += model.Symbol("e", e) + ": {";
        if (t.action == 1) fsm += "action: func(p) AddArraySlot(log, \"act \" & p), ";
        if (t.action == 2) fsm += "action: func(p) Throw('|evt.ex.msg|, \"x\"), ";
        if (t.next >= 0) fsm += "next: '" + model.Symbol("s", t.next) + ", ";
        if (t.goOn) fsm += "goOn: true, ";
        // Each part of the text ends with a comma, and the filler slot x closes the list so that
        // the frame literal is valid even when empty. States are named s0, s1 and events e0, e1,
        // so x clashes with neither.
        fsm += "x: 0}, ";
      }
      fsm += "x: 0}, ";
    }
    fsm += "x: 0}";
    Run(fsm.c_str());
    // The machine object is reused between rounds, so what the last round left must be reset.
    // Setting entered makes the loop fetch the state frame again and not go on with the one of the
    // previous fsm.
    Run("machine.fsm := fsm; machine.state := 's0; machine.entered := true; machine.events.items := []; "
        "machine.params.items := []; machine.depth := 0; log := []");
    // Replaces the array-logging hook by one that writes the model's texts, such as "dbg
    // noTransition e1". The event is added only for that report, as the model does.
    Run("owner.Debug := func(a, b, c, d) AddArraySlot(log, \"dbg \" & a & if a = 'noTransition then \" \" & "
        "(if c then c else \"NIL\") "
        "else \"\")");
    Run("owner.Failed := func(e) AddArraySlot(log, \"exception\")");
    // With the Trace method gone the loop must do without that hook, and with an empty entries
    // list entering a state logs nothing. Both keep the log down to what the model predicts.
    Run("owner.Trace := nil; RemoveSlot(owner, 'Trace); machine.entries := {Entries: func() []}");
    Run("owner.StateFrame := func(f, name) f.(name)");
    model.state = 0;
    for (int step = 0; step < 30; ++step) {
      // About two steps in three post and the rest run the loop, so several events usually wait
      // when it is called, and some calls still meet an empty queue.
      if (random() % 3 != 0) {
        const int event = static_cast<int>(random() % (events + 1));  // may have no transition anywhere
        const int parameters = static_cast<int>(random() % 100);
        Post(model.Symbol("e", event).c_str(), parameters);
        model.queue.push_back({event, parameters});
        continue;
      }
      const std::string expected = model.Loop();
      RefVar answer(RunLoop());
      ASSERT_EQ(Printed(answer), expected == "NIL" ? "NIL" : "more") << "round " << round << " step " << step;
      std::string expectedLog = "[";
      for (size_t i = 0; i < model.log.size(); ++i)
        expectedLog += (i > 0 ? ", \"" : "\"") + model.log[i] + "\"";
      expectedLog += "]";
      model.log.clear();
      std::string log = Log();
      // Brings the flattened text to one space after each comma, so that arrays printed on one
      // line and on several compare alike with the expected text.
      for (size_t at; (at = log.find(",  ")) != std::string::npos;)
        log.erase(at + 1, 1);
      ASSERT_EQ(log, expectedLog) << "round " << round << " step " << step;
      ASSERT_EQ(RunPrinted("machine.state"), model.state ? model.Symbol("s", *model.state) : "NIL");
      ASSERT_EQ(RunPrinted("Length(machine.events.items)"), std::to_string(model.queue.size()));
      ASSERT_EQ(RunPrinted("Length(machine.params.items)"), std::to_string(model.queue.size()));
      ASSERT_EQ(RunPrinted("machine.depth"), "0");
      ASSERT_EQ(RunPrinted("machine.entered"), model.entered ? "TRUE" : "NIL");
    }
  }
}

// ----- Object printing -----

class HalvoPrinterTest : public HalvoNativesTest {
 protected:
  void SetUp() override {
    HalvoNativesTest::SetUp();
    // The natives read these through PSetting by name on each call, so tests change them by
    // assigning slots. sepSetting stays nil, and the texts come out with the separator \", \" that
    // literal 11 of the top function supplies.
    Run("settings := {depthSetting: 65535, widthSetting: 65535, showASetting: nil, showBSetting: true, "
        "sepSetting: nil}");
    Run("DefGlobalFn('PSetting, func(name) settings.(name))");
    // Stands for type tests that must say no, so the branches behind them are not taken and an
    // object falls through to the next test.
    Run("DefGlobalFn('PNever, func(x) nil)");
    Run("DefGlobalFn('PDefined, func(x) x <> 'undef)");
    Run("DefGlobalFn('PIsFrame, func(x) IsFrame(x))");
    Run("DefGlobalFn('PIsArray, func(x) IsArray(x))");
    Run("DefGlobalFn('PIsInteger, func(x) IsInteger(x))");
    Run("DefGlobalFn('PIsBoolean, func(x) x = true or x = nil)");
    Run("DefGlobalFn('PIsBinary, func(x) IsBinary(x))");
    Run("DefGlobalFn('PBrief, func(x) \"#\" & ClassOf(x))");
    Run("DefGlobalFn('PText, func(x) \"?\")");
    // Gives the digits only; the sign text comes from the printer's literals, which have \"+\" for
    // positive numbers and nothing for the others. So 42 prints as +42 and -7 as 7.
    Run("DefGlobalFn('PNumberText, func(x) NumberStr(Abs(x)))");
    Run("DefGlobalFn('PLength, func(s) StrLen(s))");
    Run("DefGlobalFn('PJoin, func(pieces) begin local s := \"\"; foreach p in pieces do if p then s := s & "
        "p; s "
        "end)");
    // Compares with =, which for frames and arrays is identity, so two equal-looking objects get
    // numbers of their own and only the same object becomes a back reference.
    Run("DefGlobalFn('PFind, func(list, obj, start, how, nothing) begin local i := start; local f := nil; "
        "while not f and i < Length(list) do begin if list[i] = obj then f := i; i := i + 1 end; f end)");
    Run("owner := {}");
    // The printer's 62 literals.
    RefVar printerEnv(Environment(
        "owner",
        "['PDefined, \"<undefined>\", 'PNever, nil, 'PBrief, 'array, 'PNever, nil, nil, nil, 'PIsFrame, "
        "'aggregates, 'eq, 'PFind, 'refIndex, \"<frame #\", \">\", \"{#\", \": \", 'depthLimit, \" ...\", "
        "'widthLimit, \" and more\", \"=\", 'secret, 'showA, 'hidden, 'showB, \"***\", 'printer, 'finish, "
        "\"}\", "
        "'PIsArray, \"<array #\", \">\", \"[#\", \": \", \" \", \" ...\", \" and more\", \"]\", nil, nil, "
        "'PIsInteger, \"+\", \"\", 'PNumberText, 'PNever, nil, nil, nil, nil, 'PIsBoolean, \"nil\", "
        "\"true\", "
        "'PText, 'PIsBinary, \"<\", \" of \", \">\", \", \", 'PJoin]"));
    // The printer sets refIndex as a variable, so the slot must exist in its environment. The
    // literals come from the environment built just above.
    RefVar withIndex(
        Run("{_nextArgFrame: nil, _parent: owner, _implementor: owner, _literals: nil, refIndex: nil}"));
    SetArraySlotRef(withIndex.Get(), 3, GetArraySlotRef(printerEnv.Get(), 3));
    RefVar printer(Native(OffsetOf("(0x14649, ObjectToString's f)"), 2, withIndex));
    RefVar trimEnv(Environment("owner", "[\", \", nil, 'PLength]"));
    RefVar trim(Native(OffsetOf("(0x14535)"), 1, trimEnv));
    RefVar topEnv(
        Run("{_nextArgFrame: nil, _parent: owner, _implementor: owner, _literals: nil, v4: nil, "
            "aggregates: nil, depthLimit: nil, widthLimit: nil, showA: nil, showB: nil, printer: nil, "
            "finish: nil, separator: nil}"));
    RefVar topLiterals(
        Run("[nil, 'array, nil, 'showBSetting, 'PSetting, nil, 'showASetting, nil, 'sepSetting, "
            "nil, nil, \", \", 'depthSetting, nil, 'PIsInteger, nil, 'widthSetting, nil, nil, nil, nil, "
            "nil, nil, nil, \"<out of memory>\", \"<error>\"]"));
    // Indexes 18 and 20 of the top function's literals, counting from 0, must hold these two
    // function objects. Nil stands there in the script text because functions made in C++ cannot
    // be written in it.
    SetArraySlotRef(topLiterals.Get(), 18, trim.Get());
    SetArraySlotRef(topLiterals.Get(), 20, printer.Get());
    SetArraySlotRef(topEnv.Get(), 3, topLiterals.Get());
    fToString = Native(OffsetOf("_proto.ObjectToString"), 1, topEnv);
    AddGCRoot(fToString);
    fTrim = trim.Get();
    AddGCRoot(fTrim);
  }
  void TearDown() override {
    RemoveGCRoot(fToString);
    RemoveGCRoot(fTrim);
    HalvoNativesTest::TearDown();
  }
  // Turns an error or a result that is not a string into text as well, so a failing check shows
  // what happened. The result goes through Printed, so expected texts have one more pair of quotes
  // around them than the native produced.
  std::string Text(const char* source) {
    RefVar object(Run(source));
    RefVar text;
    const long error = ErrorOf([&] { text = VSCall(RefVar(fToString), object); });
    if (error != 0) return "error " + std::to_string(error);
    return IsString(text) ? Printed(text) : "not a string: " + Printed(text);
  }
  Ref fToString = NILREF;
  Ref fTrim = NILREF;
};

TEST_F(HalvoPrinterTest, ValuesPrintByTheTestsInOrder) {
  EXPECT_EQ(Text("42"), "\"+42\"");
  EXPECT_EQ(Text("-7"), "\"7\"");
  EXPECT_EQ(Text("\"hi\""), "\"\"hi\"\"");
  EXPECT_EQ(Text("'sym"), "\"'sym\"");
  EXPECT_EQ(Text("true"), "\"true\"");
  EXPECT_EQ(Text("nil"), "\"nil\"");
  EXPECT_EQ(Text("'undef"), "\"<undefined>\"");
  EXPECT_EQ(Text("MakeBinary(5, 'data)"), "\"<data of 5>\"");
  // Each value ends with the separator, the last one included: \"[#1: \" then \"+1, \" then \"'a,
  // \". The trim takes off the last two characters before the bracket is added, giving [#1: +1,
  // 'a].
  EXPECT_EQ(Text("[1, 'a]"), "\"[#1: +1, 'a]\"");
  EXPECT_EQ(Text("{a: 1, b: [2]}"), "\"{#1: a=+1, b=[#2: +2]}\"");
  EXPECT_EQ(Text("[[1], 'x]"), "\"[#1: [#2: +1], 'x]\"");
  EXPECT_EQ(Text("Array(2, 3)"), "\"[#1: +3, +3]\"");
  // A class other than 'array is printed in front of the elements, while a plain array shows only
  // its number.
  RefVar typed(Run("begin local a := [1]; SetClass(a, 'points); a end"));
  RefVar text(VSCall(RefVar(fToString), typed));
  EXPECT_EQ(Printed(text), "\"[#1: points +1]\"");
}

TEST_F(HalvoPrinterTest, AnAggregateMetAgainIsABackReference) {
  // The number is given when the frame is first met, before its slots are printed. The slot that
  // leads back to it therefore finds #1 already listed, which is what ends the recursion on
  // cycles.
  EXPECT_EQ(Text("begin local f := {name: 'me}; f.again := f; f end"),
            "\"{#1: name='me, again=<frame #1>}\"");
  EXPECT_EQ(Text("begin local a := [1]; [a, a] end"), "\"[#1: [#2: +1], <array #2>]\"");
}

TEST_F(HalvoPrinterTest, LimitsCutDepthAndWidth) {
  Run("settings.widthSetting := 2");
  // The "and more" comes after the last element's own separator, which the trim then no longer sees.
  EXPECT_EQ(Text("[1, 2, 3]"), "\"[#1: +1, +2,  and more]\"");
  Run("settings.widthSetting := 65535; settings.depthSetting := 0");
  // The outer array is at depth 0 and its elements at depth 1. With a limit of 0 the inner array
  // still gets its number, but its contents are replaced by the short text from PBrief; the number
  // 2 is no aggregate and prints in full.
  EXPECT_EQ(Text("[[1], 2]"), "\"[#1: [#2:  ...#array], +2]\"");
  // A negative limit, or one that is no number, acts as 65535.
  Run("settings.depthSetting := -1; settings.widthSetting := 'many");
  EXPECT_EQ(Text("[[[1]], 2, 3]"), "\"[#1: [#2: [#3: +1]], +2, +3]\"");
}

TEST_F(HalvoPrinterTest, HiddenSlotsShowOnlyWhenTheirSettingSaysSo) {
  // showA (setting L6) is NIL: a slot 'secret prints ***; showB (L3) is TRUE: 'hidden prints its value.
  // A hidden value is the bare text, without the separator that printed values end with.
  EXPECT_EQ(Text("{secret: 1, hidden: 2}"), "\"{#1: secret=***hidden=+2}\"");
  Run("settings.showASetting := true; settings.showBSetting := nil");
  EXPECT_EQ(Text("{secret: 1, hidden: 2}"), "\"{#1: secret=+1, hidden=***}\"");
}

TEST_F(HalvoPrinterTest, AScriptErrorAnswersTheErrorText) {
  Run("DefGlobalFn('PText, func(x) Throw('|evt.ex.msg|, \"no\"))");
  // With the binary test answering NIL, the object goes on to PText, which now throws. The
  // exception must not reach the caller, which gets the \"<error>\" literal as an ordinary string.
  Run("DefGlobalFn('PIsBinary, func(x) nil)");
  EXPECT_EQ(Text("MakeBinary(5, 'data)"), "\"<error>\"");
}

TEST_F(HalvoPrinterTest, TrimmingRemovesTheLastTwoCharactersAfterTheSeparator) {
  RefVar trim(fTrim);
  RefVar ends(Run("\"a, b, \""));
  // The string is shortened in place and returned, so the caller's own object changes, as the next
  // check shows. Text that does not end with the separator is left as it is.
  EXPECT_EQ(VSCall(trim, ends), ends.Get()) << "the same string object";
  EXPECT_EQ(Printed(ends), "\"a, b\"");
  RefVar plain(Run("\"a, b\""));
  VSCall(trim, plain);
  EXPECT_EQ(Printed(plain), "\"a, b\"");
  // PLength stands for any length function; an answer that is not an integer must raise an error
  // and not be rounded into a position in the string.
  Run("DefGlobalFn('PLength, func(s) 5.5)");
  RefVar again(Run("\"x, \""));
  EXPECT_EQ(ErrorOf([&] { VSCall(trim, again); }), -48406);
}

// A reference printer written from the printer's rules, with the texts of the test's literals, over
// the same objects: random nested frames and arrays with shared parts and cycles, hidden slots, and
// depth and width limits of 0, 1, 2 and 65535.
struct SReferencePrinter {
  long depthLimit = 65535;
  long widthLimit = 65535;
  bool showA = false;
  bool showB = true;
  // Starts with a placeholder so that the first aggregate has index 1 and the size of the list is
  // the next free number.
  std::vector<Ref> printed{NILREF};

  static std::string Name(Ref symbol) { return SymbolName(symbol); }
  static std::string Trim(const std::string& text) {
    return text.size() >= 2 && text.compare(text.size() - 2, 2, ", ") == 0 ? text.substr(0, text.size() - 2)
                                                                           : text;
  }
  std::string Value(const RefVar& object, long depth) {
    const Ref o = object.Get();
    std::string text;
    // The order of the tests decides the text. 'undef is a symbol too and has to be caught before
    // the symbol branch.
    if (IsSymbol(o) && Name(o) == "undef") {
      text = "<undefined>";
    } else if (IsFrame(object)) {
      text = Aggregate(object, depth, true);
    } else if (IsArray(object)) {
      text = Aggregate(object, depth, false);
    } else if (IsString(object)) {
      text = "\"" + Characters(object) + "\"";
    } else if (IsSymbol(o)) {
      text = "'" + Name(o);
    } else if (ISINT(o)) {
      const int64_t v = RINT(o);
      // Zero gets no sign: 5 gives +5, 0 gives 0 and -5 gives 5.
      text = (v > 0 ? "+" : "") + std::to_string(v < 0 ? -v : v);
    } else if (o == TRUEREF) {
      text = "true";
    } else if (ISNIL(o)) {
      text = "nil";
    } else {
      text = "?";
    }
    return text + ", ";
  }
  // Keeps the low byte of each character, which is enough because the texts made in this file are
  // plain ASCII.
  static std::string Characters(const RefVar& string) {
    std::string text;
    const UniChar* characters = GetCString(string);
    for (long k = 0; characters[k] != 0; ++k)
      text.push_back(static_cast<char>(characters[k]));
    return text;
  }
  std::string Aggregate(const RefVar& object, long depth, bool frame) {
    // Looks for the same object from index 1 on, before a number is given out. A repeated object
    // takes no new number and is not expanded again, whatever the limits are.
    for (size_t i = 1; i < printed.size(); ++i)
      if (printed[i] == object.Get()) return (frame ? "<frame #" : "<array #") + std::to_string(i) + ">";
    const std::string number = std::to_string(printed.size());
    std::string text;
    RefVar objectClass(ClassOf(object));
    if (frame) {
      text = "{#" + number + ": ";
    } else {
      text = "[#" + number + ": " + (Name(objectClass.Get()) == "array" ? "" : Name(objectClass.Get()) + " ");
    }
    // Listed before its elements are visited, so an aggregate that contains itself is found and
    // not entered again.
    printed.push_back(object.Get());
    if (depth > depthLimit) {
      text += (frame ? " ..." : " ...") + std::string("#") + Name(objectClass.Get());
    } else {
      long count = 0;
      for (TObjectIterator it(object); !it.Done(); it.Next()) {
        // Counts before comparing: with a limit of 2 the third element gives \" and more\", and
        // with a limit of 0 the first one does. An empty aggregate never gets the note.
        if (++count > widthLimit) {
          text += " and more";
          break;
        }
        RefVar value(it.Value());
        if (!frame) {
          text += Value(value, depth + 1);
          continue;
        }
        const std::string tag = Name(it.Tag());
        const bool hidden = (tag == "secret" && !showA) || (tag == "hidden" && !showB);
        // Only a value that is shown brings its separator along. A hidden slot adds the bare ***,
        // so the next slot's name follows it directly.
        text += tag + "=" + (hidden ? "***" : Value(value, depth + 1));
      }
    }
    // An empty aggregate ends in a colon and a space, which the trim leaves alone, so an empty
    // frame prints as {#1: }.
    return Trim(text) + (frame ? "}" : "]");
  }
};

TEST_F(HalvoPrinterTest, RandomNestedObjectsPrintAsTheReferencePrinterSays) {
  std::mt19937 random(24132);
  // The small limits cut within the nesting made below, while 65535 is far beyond the size of
  // these objects and so acts as no limit.
  const long limits[] = {0, 1, 2, 65535};
  const char* const tags[] = {"a", "b", "secret", "hidden", "c"};
  for (int round = 0; round < 120; ++round) {
    SReferencePrinter reference;
    reference.depthLimit = limits[random() % 4];
    reference.widthLimit = limits[random() % 4];
    reference.showA = random() % 2 == 0;
    reference.showB = random() % 2 == 0;
    Run(("settings.depthSetting := " + std::to_string(reference.depthLimit) +
         "; settings.widthSetting := " + std::to_string(reference.widthLimit) +
         "; settings.showASetting := " + (reference.showA ? "true" : "nil") +
         "; settings.showBSetting := " + (reference.showB ? "true" : "nil"))
            .c_str());
    // A random structure: up to eight aggregates, each element a leaf, a new aggregate or one made before.
    Run("made := []");
    const int aggregates = 1 + static_cast<int>(random() % 8);
    // All aggregates are made empty before any is filled. An element can then point to an earlier
    // one, a later one or its own container, which gives both shared parts and cycles.
    for (int k = 0; k < aggregates; ++k)
      Run(random() % 2 == 0 ? "AddArraySlot(made, {})" : "AddArraySlot(made, [])");
    for (int k = 0; k < aggregates; ++k) {
      const int elements = static_cast<int>(random() % 5);
      for (int e = 0; e < elements; ++e) {
        std::string value;
        // Two of the six outcomes reach the default case, so about a third of the elements are
        // references to aggregates.
        switch (random() % 6) {
          case 0:
            value = std::to_string(static_cast<int>(random() % 11) - 5);
            break;
          case 1:
            value = "\"s" + std::to_string(random() % 3) + "\"";
            break;
          case 2:
            value = "'x" + std::to_string(random() % 3);
            break;
          case 3:
            value = random() % 2 ? "true" : "nil";
            break;
          default:
            value = "made[" + std::to_string(random() % aggregates) + "]";  // shared parts and cycles
            break;
        }
        const std::string target = "made[" + std::to_string(k) + "]";
        // Frames have only five possible slot names, so a later element may overwrite an earlier
        // slot, whereas arrays grow with each one.
        Run(("if IsFrame(" + target + ") then " + target + "." + tags[random() % 5] + " := " + value +
             " else AddArraySlot(" + target + ", " + value + ")")
                .c_str());
      }
    }
    RefVar object(Run("made[0]"));
    // The top value also ends with a separator, which has to be trimmed here as the native does
    // for its final text.
    const std::string expected = SReferencePrinter::Trim(reference.Value(object, 0));
    RefVar text(VSCall(RefVar(fToString), object));
    // Reading the characters needs a string, so the test stops here if the answer is anything
    // else.
    ASSERT_TRUE(IsString(text)) << "round " << round;
    ASSERT_EQ(SReferencePrinter::Characters(text), expected) << "round " << round;
  }
}

// ----- Proto cloning -----

TEST_F(HalvoNativesTest, AProtoCloneKeepsCopiesOfTheSlotsThatPassBothTests) {
  Run("warnings := 0");
  // Frames pass as well as numbers because the tests are applied to the argument itself and not
  // only to its slots. Without IsFrame the original would be warned about.
  Run("DefGlobalFn('Wanted, func(v) IsFrame(v) or IsNumber(v))");
  // The type test comes first so that > is not applied to a frame or a string, which also pass
  // through here.
  Run("DefGlobalFn('Unwanted, func(v) IsNumber(v) and v > 100)");
  Run("DefGlobalFn('Warn, func(a, b) warnings := warnings + 1)");
  Run("cloner := {copier: func(v) if IsNumber(v) then v * 2 else v}");
  RefVar env(Environment("cloner", "['Wanted, 'Unwanted, 'a, 'b, 'Warn, nil, 'copier]"));
  RefVar prototype(Run("{_proto: nil}"));
  RefVar literals(GetArraySlotRef(env.Get(), 3));
  RefVar map(SharedFrameMap(prototype));
  // Index 5 is the nil in the literals above. The map has the single slot _proto, which is why the
  // original is found in slot 0 of the clone.
  SetArraySlotRef(literals.Get(), 5, map.Get());
  RefVar clone(Native(OffsetOf("(0x133e1, ProtoClone)"), 1, env));
  RefVar original(Run("original := {a: 3, b: \"text\", c: 500}"));
  RefVar made(VSCall(clone, original));
  EXPECT_EQ(GetArraySlotRef(made.Get(), 0), original.Get()) << "slot 0 is the frame";
  FSetGlobal(gNoRef, RefVar(Intern("made")), made);
  // Slot a passes both tests, and the copier doubles 3 to 6. The text in b is not wanted, and 500
  // in c is wanted but over 100, so neither is copied.
  EXPECT_EQ(RunPrinted("made.a"), "6");
  // HasSlot looks only at the clone's own slots. The values left out can still be reached through
  // _proto, where the original is.
  EXPECT_EQ(RunPrinted("HasSlot(made, 'b)"), "NIL");
  EXPECT_EQ(RunPrinted("HasSlot(made, 'c)"), "NIL");
  EXPECT_EQ(RunPrinted("warnings"), "0") << "a frame passes the first test";
  // A frame that fails the tests is warned about, and cloned all the same.
  RefVar number(MAKEINT(500));
  EXPECT_NE(ErrorOf([&] { VSCall(clone, number); }), 0) << "a number has no slots to walk";
  EXPECT_EQ(RunPrinted("warnings"), "1");
}

}  // namespace
}  // namespace halvo_natives_test
