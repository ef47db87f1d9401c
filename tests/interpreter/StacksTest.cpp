// The interpreter's stacks and state: limits, views, collections that move what the stacks hold, the
// bottom state, the register load and captured stack states.
#include <gtest/gtest.h>

#include "base/HeapWalk.h"
#include "interpreter/CallerRecords.h"
#include "interpreter/Trace.h"
#include "tests/interpreter/InterpreterTestSupport.h"

using StacksTest = InterpreterTest;

namespace {

// Runs the body under a handler and passes only for an exception named exOutOfStack that carries
// no data. No exception at all, or one of another name, gives false, so a test that expects true
// checks the kind of failure as well as the failure.
bool ThrowsStackOverflow(const std::function<void()>& body) {
  TExceptionHandler handler;
  Exception* e = handler.Run(body);
  return e != nullptr && std::string(e->name) == exOutOfStack && e->data == nullptr;
}

}  // namespace

TEST_F(StacksTest, TheValueStackHolds16384Slots) {
  TInterpreter* interpreter = gInterpreter;
  // Slot k receives the integer k, so later checks can tell from a value which slot it came from.
  for (long k = 0; k < kRefStackSlots; ++k)
    interpreter->PushValue(MAKEINT(k));
  // The position is the index of the top slot, not a count: 16384 pushes end at 16383, and an
  // empty stack stands at -1.
  EXPECT_EQ(interpreter->ValuePosition(), 16383);
  EXPECT_TRUE(ThrowsStackOverflow([&] { interpreter->PushValue(NILREF); }));
  EXPECT_EQ(interpreter->ValuePosition(), 16383);
  EXPECT_EQ(interpreter->PeekValue(0), MAKEINT(16383));
  // Reset names the slot that becomes the top, so slots 0 to 9 stay and ten values remain.
  interpreter->values.Reset(9);
  EXPECT_EQ(interpreter->ValuePosition(), 9);
  interpreter->values.Reset(100);  // never grows
  EXPECT_EQ(interpreter->ValuePosition(), 9);
  // Ten slots are in use, so 16384 more would need 16394. The push must fail as a whole: the
  // position stays at 9, with no part of the NILs left behind.
  EXPECT_TRUE(ThrowsStackOverflow([&] { interpreter->values.PushNILs(kRefStackSlots); }));
  EXPECT_EQ(interpreter->ValuePosition(), 9);
  // SetValue and PeekValue count down from the top, so 1 means slot 8 here. Slot 9 is untouched,
  // and the pop below still yields 9.
  interpreter->SetValue(1, TRUEREF);
  EXPECT_EQ(interpreter->PeekValue(1), TRUEREF);
  EXPECT_EQ(interpreter->PopValue(), MAKEINT(9));
}

TEST_F(StacksTest, TheControlStackHolds2730States) {
  TIntrpStack stack;
  // A state takes six slots, so 2730 states fill 16380 of them. Each state's PC holds its own
  // index for the checks that follow.
  for (long k = 0; k < kMaxStates; ++k)
    stack.NewState()[kStatePC] = MAKEINT(k);
  EXPECT_EQ(stack.StateCount(), 2730);
  EXPECT_TRUE(ThrowsStackOverflow([&] { stack.NewState(); }));
  EXPECT_TRUE(ThrowsStackOverflow([&] { stack.DupState(); }));
  EXPECT_EQ(stack.StateCount(), 2730);
  // PrevState drops the top state, 2729, and returns the one below it. That frees room for
  // DupState, which pushes a copy of state 2728 and returns the copy.
  RefVar* previous = stack.PrevState();
  EXPECT_EQ(previous[kStatePC].Get(), MAKEINT(2728));
  RefVar* copy = stack.DupState();
  EXPECT_EQ(copy[kStatePC].Get(), MAKEINT(2728));
  // StateAt counts from the bottom of the stack, unlike PeekValue.
  EXPECT_EQ(stack.StateAt(5)[kStatePC].Get(), MAKEINT(5));
}

TEST_F(StacksTest, ViewsReadAndWriteTheirSlots) {
  TRefStructStack stack;
  stack.PushNILs(3);
  // After Fill, the view of slot k points to base + k, so it runs once the slots are pushed and
  // before a view is used.
  stack.Fill();
  // A view holds the address of its slot, not a copy of the value. A write through the view must
  // show in base, and a raw write to base must show through the view.
  stack.View(1) = MAKEINT(7);
  EXPECT_EQ(stack.base[1], MAKEINT(7));
  stack.base[2] = TRUEREF;
  const RefVar& view = stack.View(2);
  EXPECT_EQ(view.Get(), TRUEREF);
  unsigned long start = 0;
  unsigned long end = 0;
  // The two procedures differ in result and in range. With three slots in use, the first gives
  // three view pointers' worth of bytes, while the second gives the full kRefStackBytes however
  // few slots are filled.
  EXPECT_EQ(TRefStructStackReleaseProc(&stack, &start, &end, 1), 1);
  EXPECT_EQ(end - start, 3 * sizeof(Ref*));
  EXPECT_EQ(TRefStackReleaseProc(&stack, &start, &end, 0), 0);
  EXPECT_EQ(end - start, static_cast<unsigned long>(kRefStackBytes));
}

TEST_F(StacksTest, AStackWithViewsTakesOneBlockOfTheHeap) {
  // Read before the stack is constructed, so that the difference taken below covers the stack's
  // own storage.
  size_t used = TotalUsedInHeap(GetHeap());
  TRefStructStack stack;
  DaveBlock* block = FindBlock(stack.base);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(FindBlock(stack.views), block);
  // The first and last views are both looked up, as a block that held only the start of the views
  // would pass the check above.
  EXPECT_EQ(FindBlock(stack.views + kRefStackSlots - 1), block);
  // The views begin exactly where the slots end, without a gap.
  EXPECT_EQ(reinterpret_cast<char*>(stack.views), reinterpret_cast<char*>(stack.limit));
  // One block's bytes (a free remainder of a header's size or less joins its slop).
  size_t grown = TotalUsedInHeap(GetHeap()) - used;
  // The factor of two stands for the slots and the views, which take kRefStackBytes each.
  EXPECT_GE(grown, PhysicalSizeFor(2 * kRefStackBytes));
  EXPECT_LE(grown, PhysicalSizeFor(2 * kRefStackBytes) + kBlockHeaderSize);
  // A full stack's views and slots lie apart.
  stack.PushNILs(kRefStackSlots);
  stack.Fill();
  // The last slot borders on views[0], so a write that ran past the slots would spoil the first
  // view, which the final check reads.
  stack.View(kRefStackSlots - 1) = MAKEINT(5);
  EXPECT_EQ(stack.base[kRefStackSlots - 1], MAKEINT(5));
  EXPECT_EQ(stack.views[kRefStackSlots - 1], stack.base + kRefStackSlots - 1);
  EXPECT_EQ(stack.views[0], stack.base);
}

TEST_F(StacksTest, CollectionsMoveWhatBothStacksHold) {
  TInterpreter* interpreter = gInterpreter;
  // Allocated before the frame so that its death leaves a gap below the frame. Without that gap
  // the frame would have no reason to move.
  RefVar garbage(AllocateArray(gNoRef, 100));
  RefVar frame(MakeFrame({{"x", MAKEINT(42)}}));
  interpreter->PushValue(frame);
  RefVar* state = interpreter->control.NewState();
  state[kStateReceiver] = frame.Get();
  // The base and its flags share one word. The collection has to leave this word as it is while it
  // updates the reference in the receiver slot beside it.
  state[kStateStackBase] = MakeStackBaseWord(5, kStackBaseLocalsOnStack | kStackBaseTopLevel);
  // A plain Ref is not updated by the collector, so it keeps the old address for comparison.
  Ref before = frame.Get();
  garbage = NILREF;
  GC();
  // An assertion, because the checks below would prove nothing about updated references if the
  // frame had stayed in place.
  ASSERT_NE(frame.Get(), before);  // the frame moved down over the dead array
  EXPECT_EQ(interpreter->PeekValue(0), frame.Get());
  EXPECT_EQ(state[kStateReceiver].Get(), frame.Get());
  EXPECT_EQ(StackBaseOf(state[kStateStackBase].Get()), 5);
  EXPECT_EQ(StackBaseFlags(state[kStateStackBase].Get()), kStackBaseLocalsOnStack | kStackBaseTopLevel);
  // With two states the position is 11, so index 10 is slot 4 of the second state, where the
  // receiver lies. This reads the moved frame through a view rather than through the state
  // pointer.
  EXPECT_EQ(SlotNamed(interpreter->control.View(interpreter->ControlPosition() - 1), "x"), MAKEINT(42));
  HeapVerifyOptions options;
  EXPECT_EQ(VerifyHeap(gHeap, options), "");
}

TEST_F(StacksTest, AnInterpreterStartsWithItsBottomState) {
  TInterpreter* interpreter = gInterpreter;
  // One state of six slots puts the position at 5, while the value stack is still empty.
  EXPECT_EQ(interpreter->ControlPosition(), 5);
  EXPECT_EQ(interpreter->ValuePosition(), -1);
  EXPECT_EQ(interpreter->state[kStatePC].Get(), MAKEINT(0));
  EXPECT_EQ(interpreter->state[kStateFunction].Get(), NILREF);
  EXPECT_EQ(interpreter->handlers->ref, NILREF);
  EXPECT_EQ(interpreter->handlers->owner, kHostHandleOwner);
  EXPECT_FALSE(interpreter->fastLoop);  // no instructions yet
  EXPECT_EQ(GetGInterpreter(), interpreter);
  EXPECT_EQ(GetCurrentInterpreterID(), 0);
  EXPECT_EQ(GetTInterpreter(0), interpreter);
  EXPECT_EQ(GetTInterpreter(7), nullptr);
  TInterpreter* other = new TInterpreter;
  // The lookup goes by the id an interpreter has at the time of the call, so setting it after
  // construction is enough.
  other->id = 7;
  EXPECT_EQ(GetTInterpreter(7), other);
  // A new interpreter becomes the head of the list, and its deletion must unlink it again, or the
  // list would keep a dangling pointer.
  EXPECT_EQ(gInterpreterList, other);
  delete other;
  EXPECT_EQ(GetTInterpreter(7), nullptr);
  EXPECT_EQ(gInterpreterList, interpreter);
}

TEST_F(StacksTest, TheRegisterLoadReadsTheCurrentFunction) {
  TInterpreter* interpreter = gInterpreter;
  RefVar instructions(AllocateBinary(gNoRef, 4));
  RefVar literals(AllocateArray(gNoRef, 1));
  RefVar function(AllocateArray(gNoRef, kCodeBlockSlotCount));
  Slots(function)[0] = kPlainCodeBlockClass;
  Slots(function)[kCodeBlockInstructionsSlot] = instructions;
  Slots(function)[kCodeBlockLiteralsSlot] = literals;
  RefVar receiver(MakeFrame({}));
  RefVar implementor(MakeFrame({}));
  RefVar* state = interpreter->control.NewState();
  // SetFlags reads the function and the stack base through interpreter->state, so that must point
  // to the new state before the call.
  interpreter->state = state;
  state[kStateFunction] = function.Get();
  state[kStateStackBase] = MakeStackBaseWord(3, kStackBaseLocalsOnStack);
  interpreter->SetFlags();
  EXPECT_EQ(interpreter->instructions->ref, instructions.Get());
  EXPECT_EQ(interpreter->literals->ref, literals.Get());
  EXPECT_TRUE(interpreter->localsOnStack);
  EXPECT_EQ(interpreter->stackBase, 3);
  EXPECT_FALSE(interpreter->instructionsStable);  // movable: the fast loop may not run
  EXPECT_FALSE(interpreter->fastLoop);

  // Locking keeps the instructions from moving, but the flags change only when SetFlags runs
  // again.
  LockRef(instructions);
  interpreter->SetFlags();
  EXPECT_TRUE(interpreter->instructionsStable);
  EXPECT_TRUE(interpreter->fastLoop);
  // An accurate stack trace and a nonzero trace level each rule out the fast loop on their own.
  // They are tried one at a time, with the first switched off before the second is set.
  gAccurateStackTrace = true;
  interpreter->SetFastLoopFlag();
  EXPECT_FALSE(interpreter->fastLoop);
  gAccurateStackTrace = false;
  interpreter->traceLevel = 1;
  interpreter->SetFastLoopFlag();
  EXPECT_FALSE(interpreter->fastLoop);
  interpreter->traceLevel = 0;
  UnlockRef(instructions);

  // SetSendEnv stores both objects and marks the state as a send; SetCallEnv takes that mark away.
  interpreter->SetSendEnv(receiver, implementor);
  EXPECT_TRUE(interpreter->IsSend());
  EXPECT_EQ(interpreter->GetReceiver(), receiver.Get());
  EXPECT_EQ(interpreter->GetImplementor(), implementor.Get());
  interpreter->SetCallEnv();
  EXPECT_FALSE(interpreter->IsSend());
}

// Heap code entered by a quick call or return runs in the fast loop only while nothing watches: the
// switches of breakpoints and of the recorded paths reach every interpreter's flag at once, not only the
// running one's.
TEST_F(StacksTest, TheWatchersSwitchesReachEveryInterpreter) {
  bool wasOn = gPreDecodedPath;
  // Created before the switches are thrown, so its flag can change only if they reach interpreters
  // that are not running.
  TInterpreter* other = new TInterpreter;
  SetPreDecodedPath(true);
  EXPECT_TRUE(gInterpreter->heapCodeFast);
  EXPECT_TRUE(other->heapCodeFast);
  EnableBreakPoints(true);
  EXPECT_FALSE(gInterpreter->heapCodeFast);
  EXPECT_FALSE(other->heapCodeFast);
  // The recorded path is still switched on, so lifting the breakpoints is enough to bring the flag
  // back.
  EnableBreakPoints(false);
  EXPECT_TRUE(other->heapCodeFast);
  SetPreDecodedPath(false);
  EXPECT_FALSE(gInterpreter->heapCodeFast);
  EXPECT_FALSE(other->heapCodeFast);
  SetPreDecodedPath(true);
  // The trace level belongs to one interpreter, so only this one loses its flag.
  other->traceLevel = 1;
  other->SetFastLoopFlag();
  EXPECT_FALSE(other->heapCodeFast);
  EXPECT_TRUE(gInterpreter->heapCodeFast);
  delete other;
  SetPreDecodedPath(wasOn);
}

// A quick call or return into code in the object heap writes the four activation flags at once: as
// the register load sets them for such code while calls are not profiled, and nothing beside them.
TEST_F(StacksTest, TheQuickWaysSetTheFlagsAsTheRegisterLoadDoes) {
  bool wasOn = gPreDecodedPath;
  TInterpreter* interpreter = gInterpreter;
  RefVar instructions(AllocateBinary(gNoRef, 4));
  RefVar function(AllocateArray(gNoRef, kCodeBlockSlotCount));
  Slots(function)[0] = kPlainCodeBlockClass;
  Slots(function)[kCodeBlockInstructionsSlot] = instructions;
  RefVar* state = interpreter->control.NewState();
  interpreter->state = state;
  state[kStateFunction] = function.Get();
  state[kStateStackBase] = MakeStackBaseWord(3, kStackBaseLocalsOnStack);
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    SetPreDecodedPath(on);
    // The full register load provides the expected values, which are copied before the flags are
    // overwritten.
    interpreter->SetFlags();
    const bool loaded[] = {interpreter->instructionsStable, interpreter->localsOnStack,
                           interpreter->fastLoop != 0, interpreter->movableCodeFast != 0};
    // The flags are first set wrong: unlocked code with its locals on the stack loads as not
    // stable, locals on stack and no fast loop, and the last flag is set against the switch. A
    // match afterwards shows that SetHeapCodeFlags wrote them and did not merely leave them alone.
    interpreter->instructionsStable = true;
    interpreter->localsOnStack = false;
    interpreter->fastLoop = 1;
    interpreter->movableCodeFast = !on;
    interpreter->SetHeapCodeFlags();
    EXPECT_EQ(interpreter->instructionsStable, loaded[0]);
    EXPECT_EQ(interpreter->localsOnStack, loaded[1]);
    EXPECT_EQ(interpreter->fastLoop != 0, loaded[2]);
    EXPECT_EQ(interpreter->movableCodeFast != 0, loaded[3]);
    EXPECT_EQ(interpreter->stackBase, 3);
    EXPECT_EQ(interpreter->heapCodeFast != 0, on);
    EXPECT_FALSE(interpreter->IsSend());
  }
  SetPreDecodedPath(wasOn);
}

TEST_F(StacksTest, ResetStackCutsOnlyWhatGrewSinceTheCapture) {
  TInterpreter* interpreter = gInterpreter;
  interpreter->PushValue(MAKEINT(1));
  interpreter->control.NewState();
  // Points interpreter->state at the state just pushed, which NewState alone is not relied on to
  // do.
  interpreter->SetCurrentState();
  interpreter->traceIndent = 4;
  StackState* captured = GetStackStateBlock();
  EXPECT_EQ(captured->controlPosition, 11);
  EXPECT_EQ(captured->valuePosition, 0);

  interpreter->PushValue(MAKEINT(2));
  interpreter->control.NewState();
  interpreter->SetCurrentState();
  interpreter->handlers->ref = TRUEREF;
  interpreter->traceIndent = 12;
  // Cuts the stacks from 17 and 1 back to the captured 11 and 0, and brings back the handlers, the
  // trace indent and the current state, which is again the second one.
  ResetStack(*captured);
  EXPECT_EQ(interpreter->ControlPosition(), 11);
  EXPECT_EQ(interpreter->ValuePosition(), 0);
  EXPECT_EQ(interpreter->handlers->ref, NILREF);
  EXPECT_EQ(interpreter->traceIndent, 4);
  EXPECT_EQ(interpreter->state, interpreter->control.StateAt(1));

  // Takes both stacks below the captured positions, to 5 and -1. Raising them to 11 and 0 again
  // would bring back slots that were already given up.
  interpreter->control.PrevState();
  interpreter->PopValue();
  ResetStack(*captured);  // shallower now: left as it is
  EXPECT_EQ(interpreter->ControlPosition(), 5);
  EXPECT_EQ(interpreter->ValuePosition(), -1);
  DisposeStackStateBlock(captured);
  // A null block must be accepted.
  DisposeStackStateBlock(nullptr);
}
