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

struct SLoop {
  RefVar env;
  RefVar ctx;
  RefVar self;
  RefVar implementor;
  RefVar machine;
};

Ref Literal(const SLoop& loop, long n) {
  return HalvoLiteral(loop.env, n);
}

Ref At(const SLoop& loop, long n) {
  RefVar path(Literal(loop, n));
  return GetFramePath(loop.machine, path);
}

void SetAt(const SLoop& loop, long n, const RefVar& value) {
  RefVar tag(Literal(loop, n));
  SetFrameSlot(loop.machine, tag, value);
}

Ref Variable(const SLoop& loop, long n) {
  RefVar name(Literal(loop, n));
  return HalvoFindVariable(loop.ctx, name);
}

void SetVariable(const SLoop& loop, long n, const RefVar& value) {
  RefVar name(Literal(loop, n));
  HalvoSetVariable(loop.ctx, name, value);
}

Ref Send(const RefVar& receiver, const SLoop& loop, long message) {
  RefVar name(Literal(loop, message));
  return VSSend(receiver, name);
}

// M.(Li) sent Lj with no arguments.
Ref QueueSend(const SLoop& loop, long path, long message) {
  RefVar queue(At(loop, path));
  return Send(queue, loop, message);
}

bool Implements(const SLoop& loop, long message) {
  RefVar name(Literal(loop, message));
  return NOTNIL(FindImplementor(loop.self, name));
}

void SendIfDefined4(const SLoop& loop, long message, const RefVar& a, const RefVar& b, const RefVar& c,
                    const RefVar& d) {
  RefVar arguments(MakeArray(4));
  SetArraySlotRef(arguments.Get(), 0, a.Get());
  SetArraySlotRef(arguments.Get(), 1, b.Get());
  SetArraySlotRef(arguments.Get(), 2, c.Get());
  SetArraySlotRef(arguments.Get(), 3, d.Get());
  RefVar name(Literal(loop, message));
  VSSendWithArgArray(loop.self, name, arguments);
}

void DebugFSM(const SLoop& loop, long kind) {
  if (!Implements(loop, kDebugHook)) return;
  RefVar what(Literal(loop, kind));
  RefVar state(At(loop, kStateName));
  RefVar event(QueueSend(loop, kEventQueue, kHeadMessage));
  RefVar parameters(QueueSend(loop, kParameterQueue, kHeadMessage));
  SendIfDefined4(loop, kDebugHook, what, state, event, parameters);
}

void TraceAction(const SLoop& loop, long kind) {
  if (!Implements(loop, kTraceHook)) return;
  RefVar what(Literal(loop, kind));
  RefVar previous(At(loop, kPreviousState));
  RefVar event(At(loop, kCurrentEvent));
  RefVar parameters(At(loop, kCurrentParameters));
  SendIfDefined4(loop, kTraceHook, what, previous, event, parameters);
}

void PerformAction(void* data) {
  const SLoop& loop = *static_cast<SLoop*>(data);
  RefVar perform(HalvoGlobalFunction(RefVar(Literal(loop, kPerform))));
  RefVar context(Variable(loop, kTransitionContextVariable));
  RefVar path(Literal(loop, kActionPath));
  RefVar parameters(At(loop, kCurrentParameters));
  VSCall(perform, context, path, parameters);
}

struct SFailure {
  SLoop* loop;
  Exception* exception;
};

void CallExceptionHandler(void* data) {
  auto* failure = static_cast<SFailure*>(data);
  const SLoop& loop = *failure->loop;
  if (!Implements(loop, kExceptionHook)) return;
  RefVar frame(gInterpreter->TranslateException(failure->exception));
  RefVar name(Literal(loop, kExceptionHook));
  VSSend(loop.self, name, frame);
}

void ActionFailed(void* data, Exception* exception) {
  SFailure failure{static_cast<SLoop*>(data), exception};
  HalvoTryEvtEx(CallExceptionHandler, &failure);
}

// A context frame of the map L23 holding the two values in its first two slots.
Ref Context(const SLoop& loop, const RefVar& first, const RefVar& second) {
  RefVar map(Literal(loop, kContextMap));
  RefVar context(AllocateFrameWithMap(map));
  SetArraySlotRef(context.Get(), 0, first.Get());
  SetArraySlotRef(context.Get(), 1, second.Get());
  return context.Get();
}

// Step 8's entries: the elements of the holder's list whose value at L28 equals L29, each given to
// global function L30 with the holder.
void EnterState(const SLoop& loop) {
  RefVar holder(At(loop, kEntriesHolder));
  RefVar message(Literal(loop, kEntriesMessage));
  RefVar list(VSSendIfDefined(holder, message));
  RefVar test(HalvoGlobalFunction(RefVar(Literal(loop, kEntriesTest))));
  if (ISNIL(VSCall(test, list)) || Length(list) < 1) return;
  RefVar arrayClass(Literal(loop, kArrayClass));
  RefVar selected(AllocateArray(arrayClass, 0));
  RefVar path(Literal(loop, kEntryPath));
  RefVar wanted(Literal(loop, kEntryValue));
  for (TObjectIterator it(list); !it.Done(); it.Next()) {
    RefVar entry(it.Value());
    RefVar value(GetFramePath(entry, path));
    if (HalvoEqual(value, wanted)) AddArraySlot(selected, entry);
  }
  const long count = Length(selected);
  for (long i = 0; i < count; ++i) {
    RefVar entry(GetArraySlotRef(selected.Get(), i));
    RefVar function(HalvoGlobalFunction(RefVar(Literal(loop, kEntryFunction))));
    RefVar again(At(loop, kEntriesHolder));
    VSCall(function, again, entry);
  }
}

}  // namespace halvo_event_loop

using namespace halvo_event_loop;

Ref HalvoDoEventLoop(const RefVar&, const RefVar& env) {
  // 1. The work area.
  SLoop loop{env, RefVar(HalvoEnvironment(env)), RefVar(HalvoSelf(env)), RefVar(NILREF), RefVar(NILREF)};
  loop.implementor = gInterpreter != nullptr && gInterpreter->IsSend() ? gInterpreter->GetImplementor()
                                                                       : GetArraySlotRef(env.Get(), 2);
  RefVar pending(NILREF);
  bool notify = false;
  const RefVar yes(TRUEREF);
  const RefVar nil(NILREF);
  for (;;) {
    // 2. The machine, fetched at every step.
    {
      RefVar message(Literal(loop, kMachineMessage));
      RefVar which(Literal(loop, kMachineArgument));
      loop.machine = VSSendIfDefined(loop.self, message, which);
    }
    if (ISNIL(loop.machine.Get())) return NILREF;
    // 3. to 5. The state frame and the transition.
    bool transition = false;
    if (ISNIL(At(loop, kStateName))) {
      DebugFSM(loop, kDebugNoState);
    } else {
      if (NOTNIL(pending.Get())) {
        SetAt(loop, kStateFrame, pending);
        pending = NILREF;
      } else if (NOTNIL(At(loop, kStateEntered))) {
        RefVar query(Literal(loop, kStateQuery));
        RefVar argument(At(loop, kQueryArgument));
        RefVar state(At(loop, kStateName));
        RefVar frame(VSSend(loop.self, query, argument, state));
        SetAt(loop, kStateFrame, frame);
      }
      if (ISNIL(At(loop, kStateFrame))) {
        DebugFSM(loop, kDebugNoStateFrame);
      } else {
        RefVar query(Literal(loop, kTransitionQuery));
        RefVar argument(At(loop, kQueryArgument));
        RefVar state(At(loop, kStateName));
        RefVar event(QueueSend(loop, kEventQueue, kHeadMessage));
        RefVar found(VSSend(loop.self, query, argument, state, event));
        SetAt(loop, kTransition, found);
        if (ISNIL(found.Get())) {
          RefVar head(QueueSend(loop, kEventQueue, kHeadMessage));
          RefVar quiet(Literal(loop, kQuietEvent));
          if (HalvoNotEqual(head, quiet)) DebugFSM(loop, kDebugNoTransition);
        } else {
          transition = true;
        }
      }
    }
    if (!transition) {
      // 6. No transition: the event is dropped.
      SetVariable(loop, kStateContextVariable, nil);
      SetVariable(loop, kTransitionContextVariable, nil);
      SetAt(loop, kStateEntered, yes);
      QueueSend(loop, kEventQueue, kTakeMessage);
      QueueSend(loop, kParameterQueue, kTakeMessage);
    } else {
      // 7. The step being performed.
      RefVar previous(At(loop, kStateName));
      SetAt(loop, kPreviousState, previous);
      RefVar event(QueueSend(loop, kEventQueue, kTakeMessage));
      SetAt(loop, kCurrentEvent, event);
      RefVar parameters(QueueSend(loop, kParameterQueue, kTakeMessage));
      SetAt(loop, kCurrentParameters, parameters);
      // 8. A state just entered: its context and its entries.
      if (NOTNIL(At(loop, kStateEntered))) {
        SetAt(loop, kStateEntered, nil);
        RefVar frame(At(loop, kStateFrame));
        RefVar stateContext(Context(loop, frame, loop.self));
        SetVariable(loop, kStateContextVariable, stateContext);
        EnterState(loop);
      }
      // 9. The transition's context.
      {
        RefVar found(At(loop, kTransition));
        RefVar stateContext(Variable(loop, kStateContextVariable));
        RefVar transitionContext(Context(loop, found, stateContext));
        SetVariable(loop, kTransitionContextVariable, transitionContext);
      }
      // 10. The guarded action, counted in M.(L35).
      {
        RefVar context(Variable(loop, kTransitionContextVariable));
        RefVar path(Literal(loop, kActionPath));
        if (NOTNIL(GetFramePath(context, path))) {
          TraceAction(loop, kTraceBefore);
          const RefVar one(MAKEINT(1));
          RefVar depth(At(loop, kActionDepth));
          RefVar raised(HalvoAdd(depth, one));
          SetAt(loop, kActionDepth, raised);
          HalvoTryEvtEx(PerformAction, ActionFailed, &loop);
          RefVar after(At(loop, kActionDepth));
          RefVar lowered(HalvoSubtract(after, one));
          SetAt(loop, kActionDepth, lowered);
          TraceAction(loop, kTraceAfter);
        }
      }
      // 11. The next state, and the report of the step.
      {
        RefVar context(Variable(loop, kTransitionContextVariable));
        RefVar path(Literal(loop, kNextState));
        RefVar next(GetFramePath(context, path));
        if (NOTNIL(next.Get())) {
          SetAt(loop, kStateName, next);
          RefVar previous(At(loop, kPreviousState));
          RefVar now(At(loop, kStateName));
          SetAt(loop, kStateEntered, HalvoNotEqual(previous, now) ? yes : nil);
        }
        if (Implements(loop, kTraceHook)) {
          RefVar what(Literal(loop, kNextState));
          RefVar state(At(loop, kStateName));
          RefVar event(QueueSend(loop, kEventQueue, kHeadMessage));
          RefVar parameters(QueueSend(loop, kParameterQueue, kHeadMessage));
          SendIfDefined4(loop, kTraceHook, what, state, event, parameters);
        }
      }
    }
    // 12. Marked states: the next step's state frame, the notice at the end, the scheduled closure.
    if ((NOTNIL(At(loop, kMarkedSchedules)) || NOTNIL(At(loop, kMarkedNotifies))) &&
        NOTNIL(At(loop, kStateName))) {
      RefVar query(Literal(loop, kStateQuery));
      RefVar argument(At(loop, kQueryArgument));
      RefVar state(At(loop, kStateName));
      pending = VSSend(loop.self, query, argument, state);
      if (NOTNIL(pending.Get())) {
        RefVar markPath(Literal(loop, kMarkPath));
        const bool marked = NOTNIL(GetFramePath(pending, markPath));
        notify = NOTNIL(At(loop, kMarkedNotifies)) && marked;
        if (NOTNIL(At(loop, kMarkedSchedules)) && marked) {
          QueueSend(loop, kEventQueue, kMarkMessage);
          QueueSend(loop, kParameterQueue, kMarkMessage);
          RefVar function(Literal(loop, kMarkFunction));
          RefVar closure(SetLexScope(function, loop.ctx, loop.self, loop.implementor));
          RefVar arrayClass(Literal(loop, kArrayClass));
          RefVar holder(AllocateArray(arrayClass, 1));
          SetArraySlotRef(holder.Get(), 0, loop.machine.Get());
          RefVar scheduler(HalvoGlobalFunction(RefVar(Literal(loop, kMarkScheduler))));
          RefVar one(MAKEINT(1));
          VSCall(scheduler, closure, holder, one);
        }
      }
    }
    // 13. Whether events remain.
    SetAt(loop, kEventsRemain, ISNIL(QueueSend(loop, kEventQueue, kEmptyMessage)) ? yes : nil);
    // 14. On at once when the transition asks for it.
    if (NOTNIL(At(loop, kEventsRemain))) {
      RefVar context(Variable(loop, kTransitionContextVariable));
      RefVar path(Literal(loop, kGoOnPath));
      if (NOTNIL(context.Get()) && NOTNIL(GetFramePath(context, path))) continue;
    }
    // 15. The end of the call.
    if (ISNIL(At(loop, kEventsRemain))) {
      if (notify) Send(loop.self, loop, kNotifyMessage);
      return NILREF;
    }
    return At(loop, kRemainAnswer);
  }
}
