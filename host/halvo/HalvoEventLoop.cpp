// The event loop. Literal numbers are the loop's own (its environment frame's literal array); M.(Ln) is
// the value at path Ln of the machine M, and writing it sets M's slot Ln. The steps are numbered as the
// machine's documentation numbers them.
#include "host/halvo/HalvoEventLoop.h"

#include "base/Exceptions.h"
#include "host/halvo/HalvoRuntime.h"
#include "interpreter/Functions.h"
#include "interpreter/Interpreter.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectIterator.h"
#include "objects/Objects.h"
#include "objects/Paths.h"

namespace halvo_event_loop {

// Literals of the loop.
enum : long {
  // These are indexes into the package's literal array, so a name can change but a number cannot.
  // What a literal holds depends on its use: a path or slot of M, a message, a variable name, a
  // global function's name, or a plain value passed on.
  kMachineArgument = 0,
  kMachineMessage = 1,
  kStateName = 2,
  kStateFrame = 3,
  kStateEntered = 4,
  kQueryArgument = 5,
  kStateQuery = 6,
  kTransition = 7,
  kEventQueue = 8,
  kHeadMessage = 9,
  kTransitionQuery = 10,
  kQuietEvent = 11,
  kDebugNoTransition = 12,
  kParameterQueue = 13,
  kDebugHook = 14,
  kDebugNoStateFrame = 15,
  kDebugNoState = 16,
  kStateContextVariable = 17,
  kTransitionContextVariable = 18,
  kTakeMessage = 19,
  kPreviousState = 20,
  kCurrentEvent = 21,
  kCurrentParameters = 22,
  kContextMap = 23,
  kEntriesHolder = 24,
  kEntriesMessage = 25,
  kEntriesTest = 26,
  kArrayClass = 27,
  kEntryPath = 28,
  kEntryValue = 29,
  kEntryFunction = 30,
  // The numbering has gaps: 31, 36 and 38 have no name here.
  kActionPath = 32,
  kTraceBefore = 33,
  kTraceHook = 34,
  kActionDepth = 35,
  kPerform = 37,
  kExceptionHook = 39,
  kTraceAfter = 40,
  kNextState = 41,
  kMarkedSchedules = 42,
  kMarkedNotifies = 43,
  kMarkPath = 44,
  kMarkMessage = 45,
  kMarkFunction = 46,
  kMarkScheduler = 47,
  kEventsRemain = 48,
  kEmptyMessage = 49,
  kGoOnPath = 50,
  kRemainAnswer = 51,
  kNotifyMessage = 52,
};

// The work area of one call. The machine is replaced at every step; the other four stay as step 1
// set them, and the implementor is needed only for the closure made in step 12.
struct SLoop {
  RefVar env;
  RefVar ctx;
  RefVar self;
  RefVar implementor;
  RefVar machine;
};

Ref LoopLiteral(const SLoop& loop, long n) {
  return HalvoLiteral(loop.env, n);
}

// Nothing read from M is cached here, so a slot changed by a script during a step is seen by the
// next read.
Ref LoopAt(const SLoop& loop, long n) {
  RefVar path(LoopLiteral(loop, n));
  return GetFramePath(loop.machine, path);
}

// The literal serves here as a single slot tag, while LoopAt reads it as a path. A literal that is
// written must therefore name a slot directly in M.
void LoopSetAt(const SLoop& loop, long n, const RefVar& value) {
  RefVar tag(LoopLiteral(loop, n));
  SetFrameSlot(loop.machine, tag, value);
}

Ref LoopVariable(const SLoop& loop, long n) {
  RefVar name(LoopLiteral(loop, n));
  return HalvoFindVariable(loop.ctx, name);
}

void LoopSetVariable(const SLoop& loop, long n, const RefVar& value) {
  RefVar name(LoopLiteral(loop, n));
  HalvoSetVariable(loop.ctx, name, value);
}

Ref LoopSend(const RefVar& receiver, const SLoop& loop, long message) {
  RefVar name(LoopLiteral(loop, message));
  return VSSend(receiver, name);
}

// M.(Li) sent Lj with no arguments.
Ref QueueSend(const SLoop& loop, long path, long message) {
  // The event queue and the parameter queue run in parallel, entry for entry, so each message that
  // changes one must also be sent to the other.
  RefVar queue(LoopAt(loop, path));
  return LoopSend(queue, loop, message);
}

bool Implements(const SLoop& loop, long message) {
  RefVar name(LoopLiteral(loop, message));
  return NOTNIL(FindImplementor(loop.self, name));
}

// The check for an implementor is left to the caller: DebugFSM, TraceAction and step 11 each ask
// Implements before they gather the arguments.
void SendIfDefined4(const SLoop& loop, long message, const RefVar& a, const RefVar& b, const RefVar& c,
                    const RefVar& d) {
  RefVar arguments(MakeArray(4));
  SetArraySlotRef(arguments.Get(), 0, a.Get());
  SetArraySlotRef(arguments.Get(), 1, b.Get());
  SetArraySlotRef(arguments.Get(), 2, c.Get());
  SetArraySlotRef(arguments.Get(), 3, d.Get());
  RefVar name(LoopLiteral(loop, message));
  VSSendWithArgArray(loop.self, name, arguments);
}

// Reports a step that found no transition. It reads the heads of the queues, so it must run before
// step 6 takes the event away.
void DebugFSM(const SLoop& loop, long kind) {
  if (!Implements(loop, kDebugHook)) return;
  RefVar what(LoopLiteral(loop, kind));
  RefVar state(LoopAt(loop, kStateName));
  RefVar event(QueueSend(loop, kEventQueue, kHeadMessage));
  RefVar parameters(QueueSend(loop, kParameterQueue, kHeadMessage));
  SendIfDefined4(loop, kDebugHook, what, state, event, parameters);
}

// Around the action the event has already left the queue, so the values come from the slots that
// step 7 filled. The state reported is the one the step started in.
void TraceAction(const SLoop& loop, long kind) {
  if (!Implements(loop, kTraceHook)) return;
  RefVar what(LoopLiteral(loop, kind));
  RefVar previous(LoopAt(loop, kPreviousState));
  RefVar event(LoopAt(loop, kCurrentEvent));
  RefVar parameters(LoopAt(loop, kCurrentParameters));
  SendIfDefined4(loop, kTraceHook, what, previous, event, parameters);
}

// Has the one-pointer form that the exception guard calls. The action is not fetched here: the
// global function gets the transition context and the path L32, the same pair that step 10 tested
// for NIL.
void PerformAction(void* data) {
  const SLoop& loop = *static_cast<SLoop*>(data);
  RefVar perform(HalvoGlobalFunction(RefVar(LoopLiteral(loop, kPerform))));
  RefVar context(LoopVariable(loop, kTransitionContextVariable));
  RefVar path(LoopLiteral(loop, kActionPath));
  RefVar parameters(LoopAt(loop, kCurrentParameters));
  VSCall(perform, context, path, parameters);
}

// Joins the loop and the exception, because the guarded function receives a single pointer. It
// lives on the stack of ActionFailed, for the length of that call.
struct SFailure {
  SLoop* loop;
  Exception* exception;
};

void CallExceptionHandler(void* data) {
  auto* failure = static_cast<SFailure*>(data);
  const SLoop& loop = *failure->loop;
  // The hook is optional; an owner without it gets no report of the exception.
  if (!Implements(loop, kExceptionHook)) return;
  RefVar frame(gInterpreter->TranslateException(failure->exception));
  RefVar name(LoopLiteral(loop, kExceptionHook));
  VSSend(loop.self, name, frame);
}

void ActionFailed(void* data, Exception* exception) {
  SFailure failure{static_cast<SLoop*>(data), exception};
  // The owner's hook is script code and can raise an exception itself, so it runs under a guard of
  // its own.
  HalvoTryEvtEx(CallExceptionHandler, &failure);
}

// A context frame of the map L23 holding the two values in its first two slots.
Ref LoopContext(const SLoop& loop, const RefVar& first, const RefVar& second) {
  RefVar map(LoopLiteral(loop, kContextMap));
  // The slots are filled by position, so the order of the tags in map L23 decides which name each
  // value gets. Step 8 stores the state frame and self; step 9 stores the transition and that
  // state context.
  RefVar context(AllocateFrameWithMap(map));
  SetArraySlotRef(context.Get(), 0, first.Get());
  SetArraySlotRef(context.Get(), 1, second.Get());
  return context.Get();
}

// Step 8's entries: the elements of the holder's list whose value at L28 equals L29, each given to
// global function L30 with the holder.
void EnterState(const SLoop& loop) {
  RefVar holder(LoopAt(loop, kEntriesHolder));
  RefVar message(LoopLiteral(loop, kEntriesMessage));
  RefVar list(VSSendIfDefined(holder, message));
  RefVar test(HalvoGlobalFunction(RefVar(LoopLiteral(loop, kEntriesTest))));
  // The order matters: Length is asked only of a list that the function L26 has accepted. An empty
  // list ends here too.
  if (ISNIL(VSCall(test, list)) || Length(list) < 1) return;
  RefVar arrayClass(LoopLiteral(loop, kArrayClass));
  RefVar selected(AllocateArray(arrayClass, 0));
  RefVar path(LoopLiteral(loop, kEntryPath));
  RefVar wanted(LoopLiteral(loop, kEntryValue));
  // Selection is finished before the first entry is called, so an entry that alters the holder's
  // list cannot change which ones run. With three elements of which the first and third match, two
  // calls follow, in list order.
  for (TObjectIterator it(list); !it.Done(); it.Next()) {
    RefVar entry(it.Value());
    RefVar value(GetFramePath(entry, path));
    if (HalvoEqual(value, wanted)) AddArraySlot(selected, entry);
  }
  const long count = Length(selected);
  for (long i = 0; i < count; ++i) {
    RefVar entry(GetArraySlotRef(selected.Get(), i));
    RefVar function(HalvoGlobalFunction(RefVar(LoopLiteral(loop, kEntryFunction))));
    // The holder is read again for each call, so if one entry replaces M.(L24), the next gets the
    // new holder.
    RefVar again(LoopAt(loop, kEntriesHolder));
    VSCall(function, again, entry);
  }
}

}  // namespace halvo_event_loop

using namespace halvo_event_loop;

// Runs steps until the machine is gone, no events remain, or the last transition does not ask to
// go on. Each pass takes one event with its parameters, in either step 6 or step 7.
Ref HalvoDoEventLoop(const RefVar&, const RefVar& env) {
  // 1. The work area.
  SLoop loop{env, RefVar(HalvoEnvironment(env)), RefVar(HalvoSelf(env)), RefVar(NILREF), RefVar(NILREF)};
  // Inside a send the interpreter knows the implementor; otherwise it is taken from the third slot
  // of the environment frame.
  loop.implementor = gInterpreter != nullptr && gInterpreter->IsSend() ? gInterpreter->GetImplementor()
                                                                       : GetArraySlotRef(env.Get(), 2);
  // Both outlive a pass: pending carries the state frame found in step 12 to step 3 of the next
  // pass, and notify keeps its last value for step 15.
  RefVar pending(NILREF);
  bool notify = false;
  const RefVar yes(TRUEREF);
  const RefVar nil(NILREF);
  for (;;) {
    // 2. The machine, fetched at every step.
    {
      RefVar message(LoopLiteral(loop, kMachineMessage));
      RefVar which(LoopLiteral(loop, kMachineArgument));
      loop.machine = VSSendIfDefined(loop.self, message, which);
    }
    // An action may have removed the machine, so this can end the call after some steps are done.
    if (ISNIL(loop.machine.Get())) return NILREF;
    // 3. to 5. The state frame and the transition.
    bool transition = false;
    if (ISNIL(LoopAt(loop, kStateName))) {
      DebugFSM(loop, kDebugNoState);
    } else {
      // Step 12 has already asked for this state's frame, so the query is not sent a second time.
      if (NOTNIL(pending.Get())) {
        LoopSetAt(loop, kStateFrame, pending);
        pending = NILREF;
      } else if (NOTNIL(LoopAt(loop, kStateEntered))) {
        RefVar query(LoopLiteral(loop, kStateQuery));
        RefVar argument(LoopAt(loop, kQueryArgument));
        RefVar state(LoopAt(loop, kStateName));
        RefVar frame(VSSend(loop.self, query, argument, state));
        LoopSetAt(loop, kStateFrame, frame);
      }
      if (ISNIL(LoopAt(loop, kStateFrame))) {
        DebugFSM(loop, kDebugNoStateFrame);
      } else {
        RefVar query(LoopLiteral(loop, kTransitionQuery));
        RefVar argument(LoopAt(loop, kQueryArgument));
        RefVar state(LoopAt(loop, kStateName));
        // The event is only looked at here. It stays queued so that the debug hook can still
        // report it, and is taken once the outcome is known.
        RefVar event(QueueSend(loop, kEventQueue, kHeadMessage));
        RefVar found(VSSend(loop.self, query, argument, state, event));
        LoopSetAt(loop, kTransition, found);
        if (ISNIL(found.Get())) {
          RefVar head(QueueSend(loop, kEventQueue, kHeadMessage));
          RefVar quiet(LoopLiteral(loop, kQuietEvent));
          // The event L11 may go without a transition unreported; step 6 drops it like the rest.
          if (HalvoNotEqual(head, quiet)) DebugFSM(loop, kDebugNoTransition);
        } else {
          transition = true;
        }
      }
    }
    if (!transition) {
      // 6. No transition: the event is dropped.
      LoopSetVariable(loop, kStateContextVariable, nil);
      LoopSetVariable(loop, kTransitionContextVariable, nil);
      // Step 8 rebuilds the state context only for a state marked as entered. Since that context
      // has just been cleared, the mark is needed here, and the state's entries will run again
      // with the next transition.
      LoopSetAt(loop, kStateEntered, yes);
      QueueSend(loop, kEventQueue, kTakeMessage);
      QueueSend(loop, kParameterQueue, kTakeMessage);
    } else {
      // 7. The step being performed.
      RefVar previous(LoopAt(loop, kStateName));
      LoopSetAt(loop, kPreviousState, previous);
      RefVar event(QueueSend(loop, kEventQueue, kTakeMessage));
      LoopSetAt(loop, kCurrentEvent, event);
      RefVar parameters(QueueSend(loop, kParameterQueue, kTakeMessage));
      LoopSetAt(loop, kCurrentParameters, parameters);
      // 8. A state just entered: its context and its entries.
      if (NOTNIL(LoopAt(loop, kStateEntered))) {
        // Cleared before the entries run, so that a nested run of the loop on this machine does
        // not enter the state a second time.
        LoopSetAt(loop, kStateEntered, nil);
        RefVar frame(LoopAt(loop, kStateFrame));
        RefVar stateContext(LoopContext(loop, frame, loop.self));
        LoopSetVariable(loop, kStateContextVariable, stateContext);
        EnterState(loop);
      }
      // 9. The transition's context.
      {
        RefVar found(LoopAt(loop, kTransition));
        // When the state was not entered in this step, this is the context left by an earlier one.
        RefVar stateContext(LoopVariable(loop, kStateContextVariable));
        RefVar transitionContext(LoopContext(loop, found, stateContext));
        LoopSetVariable(loop, kTransitionContextVariable, transitionContext);
      }
      // 10. The guarded action, counted in M.(L35).
      {
        RefVar context(LoopVariable(loop, kTransitionContextVariable));
        RefVar path(LoopLiteral(loop, kActionPath));
        if (NOTNIL(GetFramePath(context, path))) {
          TraceAction(loop, kTraceBefore);
          const RefVar one(MAKEINT(1));
          RefVar depth(LoopAt(loop, kActionDepth));
          RefVar raised(HalvoAdd(depth, one));
          LoopSetAt(loop, kActionDepth, raised);
          HalvoTryEvtEx(PerformAction, ActionFailed, &loop);
          // The depth is read again, since the action may have run the loop on this machine. From
          // 0 it is raised to 1; a nested action takes it to 2 and back to 1, and this step lowers
          // it to 0.
          RefVar after(LoopAt(loop, kActionDepth));
          RefVar lowered(HalvoSubtract(after, one));
          LoopSetAt(loop, kActionDepth, lowered);
          TraceAction(loop, kTraceAfter);
        }
      }
      // 11. The next state, and the report of the step.
      {
        RefVar context(LoopVariable(loop, kTransitionContextVariable));
        RefVar path(LoopLiteral(loop, kNextState));
        RefVar next(GetFramePath(context, path));
        // Without a next state the machine stays where it is. A move from A to B marks the state
        // as entered; a transition from A to A does not, so its entries are not repeated.
        if (NOTNIL(next.Get())) {
          LoopSetAt(loop, kStateName, next);
          RefVar previous(LoopAt(loop, kPreviousState));
          RefVar now(LoopAt(loop, kStateName));
          LoopSetAt(loop, kStateEntered, HalvoNotEqual(previous, now) ? yes : nil);
        }
        if (Implements(loop, kTraceHook)) {
          RefVar what(LoopLiteral(loop, kNextState));
          RefVar state(LoopAt(loop, kStateName));
          // This is the event now at the head, the one after the event just performed, reported
          // with the state the step ended in.
          RefVar event(QueueSend(loop, kEventQueue, kHeadMessage));
          RefVar parameters(QueueSend(loop, kParameterQueue, kHeadMessage));
          SendIfDefined4(loop, kTraceHook, what, state, event, parameters);
        }
      }
    }
    // 12. Marked states: the next step's state frame, the notice at the end, the scheduled closure.
    if ((NOTNIL(LoopAt(loop, kMarkedSchedules)) || NOTNIL(LoopAt(loop, kMarkedNotifies))) &&
        NOTNIL(LoopAt(loop, kStateName))) {
      RefVar query(LoopLiteral(loop, kStateQuery));
      RefVar argument(LoopAt(loop, kQueryArgument));
      RefVar state(LoopAt(loop, kStateName));
      pending = VSSend(loop.self, query, argument, state);
      if (NOTNIL(pending.Get())) {
        RefVar markPath(LoopLiteral(loop, kMarkPath));
        const bool marked = NOTNIL(GetFramePath(pending, markPath));
        notify = NOTNIL(LoopAt(loop, kMarkedNotifies)) && marked;
        if (NOTNIL(LoopAt(loop, kMarkedSchedules)) && marked) {
          // Sent to both queues, and before step 13, so that the check for remaining events sees
          // the result.
          QueueSend(loop, kEventQueue, kMarkMessage);
          QueueSend(loop, kParameterQueue, kMarkMessage);
          RefVar function(LoopLiteral(loop, kMarkFunction));
          // The closure gets this call's context, self and implementor as its scope, and the
          // machine as its one argument through the array below.
          RefVar closure(SetLexScope(function, loop.ctx, loop.self, loop.implementor));
          RefVar arrayClass(LoopLiteral(loop, kArrayClass));
          RefVar holder(AllocateArray(arrayClass, 1));
          SetArraySlotRef(holder.Get(), 0, loop.machine.Get());
          RefVar scheduler(HalvoGlobalFunction(RefVar(LoopLiteral(loop, kMarkScheduler))));
          RefVar one(MAKEINT(1));
          VSCall(scheduler, closure, holder, one);
        }
      }
    }
    // 13. Whether events remain.
    LoopSetAt(loop, kEventsRemain, ISNIL(QueueSend(loop, kEventQueue, kEmptyMessage)) ? yes : nil);
    // 14. On at once when the transition asks for it.
    if (NOTNIL(LoopAt(loop, kEventsRemain))) {
      RefVar context(LoopVariable(loop, kTransitionContextVariable));
      RefVar path(LoopLiteral(loop, kGoOnPath));
      // After a dropped event the context is NIL, so the call ends even if more events are queued.
      if (NOTNIL(context.Get()) && NOTNIL(GetFramePath(context, path))) continue;
    }
    // 15. The end of the call.
    if (ISNIL(LoopAt(loop, kEventsRemain))) {
      // The notice goes out only when the queue has run dry; a call that leaves events behind
      // answers M.(L51) without it.
      if (notify) LoopSend(loop.self, loop, kNotifyMessage);
      return NILREF;
    }
    return LoopAt(loop, kRemainAnswer);
  }
}
