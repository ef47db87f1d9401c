/*
 * Posts events to a machine object obtained from self and gathers what a list of ancestor frames
 * holds at a path. HalvoDoEvent fills two queues on the machine and uses a flag slot there to
 * decide whether to make the scheduling call; HalvoDoUniqueEvent searches the queue first and
 * posts through a message to self. Literal numbers belong to the env frame passed in, so one
 * number can mean different things in different functions.
 */
#include "host/halvo/HalvoEvents.h"

#include "host/halvo/HalvoRuntime.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectIterator.h"
#include "objects/Objects.h"
#include "objects/Paths.h"

namespace halvo_events {

Ref EventLiteral(const RefVar& env, long n) {
  return HalvoLiteral(env, n);
}

// self's machine: its answer to L1 with L0 when self defines L1.
Ref EventMachine(const RefVar& env) {
  RefVar self(HalvoSelf(env));
  RefVar message(EventLiteral(env, 1));
  RefVar which(EventLiteral(env, 0));
  return VSSendIfDefined(self, message, which);
}

Ref EventAt(const RefVar& frame, const RefVar& env, long n) {
  RefVar path(EventLiteral(env, n));
  return GetFramePath(frame, path);
}

// Folds the matches into a chain in iteration order: for matches A, B, C the answer is a clone of
// C whose link slot holds a clone of B, whose link slot holds A itself. With a NIL eventPath, what
// lies at statePath is itself the match.
Ref CollectAncestors(const RefVar& ancestors, const RefVar& statePath, const RefVar& eventPath,
                     const RefVar& env) {
  RefVar result(NILREF);
  RefVar link(EventLiteral(env, 0));
  for (TObjectIterator it(ancestors); !it.Done(); it.Next()) {
    RefVar value(it.Value());
    RefVar found(GetFramePath(value, statePath));
    if (ISNIL(found.Get())) continue;
    if (NOTNIL(eventPath.Get())) {
      found = GetFramePath(found, eventPath);
      if (ISNIL(found.Get())) continue;
    }
    if (ISNIL(result.Get())) {
      result = found;
      continue;
    }
    // The link goes into a clone because writing it into found would change the ancestor's own
    // frame.
    RefVar clone(Clone(found));
    SetFrameSlot(clone, link, result);
    result = clone;
  }
  return result.Get();
}

}  // namespace halvo_events

using namespace halvo_events;

Ref HalvoDoEvent(const RefVar&, const RefVar& event, const RefVar& parameters, const RefVar& env) {
  RefVar machine(EventMachine(env));
  if (ISNIL(machine.Get())) return NILREF;
  RefVar post(EventLiteral(env, 3));
  RefVar events(EventAt(machine, env, 2));
  // Both posts come before the flag test, so a call that finds the flag set still leaves its event
  // and parameters queued.
  VSSend(events, post, event);
  RefVar parameterQueue(EventAt(machine, env, 4));
  VSSend(parameterQueue, post, parameters);
  if (NOTNIL(EventAt(machine, env, 5))) return NILREF;
  RefVar started(EventLiteral(env, 5));
  RefVar yes(TRUEREF);
  // Set before the scheduling call, so that a post made during that call only queues and does not
  // schedule again.
  SetFrameSlot(machine, started, yes);
  RefVar arrayClass(EventLiteral(env, 9));
  RefVar holder(AllocateArray(arrayClass, 1));
  RefVar held(EventAt(machine, env, 8));
  SetArraySlotRef(holder.Get(), 0, held.Get());
  RefVar schedule(HalvoGlobalFunction(RefVar(EventLiteral(env, 10))));
  RefVar first(EventAt(machine, env, 6));
  RefVar second(EventLiteral(env, 7));
  RefVar one(MAKEINT(1));
  VSCall(schedule, first, second, holder, one);
  return NILREF;
}

Ref HalvoDoUniqueEvent(const RefVar&, const RefVar& event, const RefVar& parameters, const RefVar& env) {
  RefVar machine(EventMachine(env));
  if (ISNIL(machine.Get())) return NILREF;
  RefVar find(HalvoGlobalFunction(RefVar(EventLiteral(env, 4))));
  RefVar queue(EventAt(machine, env, 2));
  RefVar zero(MAKEINT(0));
  RefVar third(EventLiteral(env, 3));
  RefVar nil(NILREF);
  // Only NIL means absent; an answer of integer 0 is not NIL and counts as found.
  if (NOTNIL(VSCall(find, queue, event, zero, third, nil))) return NILREF;
  RefVar self(HalvoSelf(env));
  RefVar post(EventLiteral(env, 5));
  return VSSend(self, post, event, parameters);
}

Ref HalvoDoEventCheck(const RefVar&, const RefVar&, const RefVar& env) {
  RefVar ctx(HalvoEnvironment(env));
  RefVar name(EventLiteral(env, 0));
  return HalvoFindVariable(ctx, name);
}

Ref HalvoEngineViewIdleScript(const RefVar&, const RefVar& env) {
  RefVar ctx(HalvoEnvironment(env));
  RefVar name(EventLiteral(env, 0));
  RefVar engine(HalvoFindVariable(ctx, name));
  RefVar message(EventLiteral(env, 1));
  return VSSend(engine, message);
}

Ref HalvoMCollectAncestorStates(const RefVar&, const RefVar& ancestors, const RefVar& statePath,
                                const RefVar& env) {
  if (ISNIL(ancestors.Get()) || ISNIL(statePath.Get())) return NILREF;
  RefVar none(NILREF);
  return CollectAncestors(ancestors, statePath, none, env);
}

Ref HalvoMCollectAncestorEvents(const RefVar&, const RefVar& ancestors, const RefVar& statePath,
                                const RefVar& eventPath, const RefVar& env) {
  // Without the eventPath test, a NIL would tell CollectAncestors to collect whole states instead
  // of events.
  if (ISNIL(ancestors.Get()) || ISNIL(statePath.Get()) || ISNIL(eventPath.Get())) return NILREF;
  return CollectAncestors(ancestors, statePath, eventPath, env);
}
