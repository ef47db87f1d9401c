/*
 * Works on queues kept in script variables, runs the idle step of a periodic event, stops such an
 * event by key and copies frames through a filter. The queue functions look their array up on each
 * call, so the state lives in script objects; items join at the end and leave at position 0. The
 * idle step runs posting and countdown as two guarded procedures that share one SPeriodicWork
 * record.
 */
#include "host/halvo/HalvoQueues.h"

#include "host/halvo/HalvoRuntime.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectIterator.h"
#include "objects/Objects.h"
#include "objects/Paths.h"

namespace halvo_queues {

// var(Ln) from the activation frame.
Ref QueueVariable(const RefVar& ctx, const RefVar& env, long n) {
  RefVar name(HalvoLiteral(env, n));
  return HalvoFindVariable(ctx, name);
}

Ref QueueGlobalFunction(const RefVar& env, long n) {
  RefVar name(HalvoLiteral(env, n));
  return HalvoGlobalFunction(name);
}

Ref Queue(const RefVar& env) {
  RefVar ctx(HalvoEnvironment(env));
  return QueueVariable(ctx, env, 0);
}

// The idle script's work record.
struct SPeriodicWork {
  RefVar ctx;
  RefVar env;
  // Written by CountOccurrence; NIL until then.
  RefVar result;
};

void PostPeriodicEvent(void* data) {
  auto* work = static_cast<SPeriodicWork*>(data);
  RefVar chooser(QueueVariable(work->ctx, work->env, 1));
  // L1 serves twice, as the variable's name and as the value compared with it: a variable that
  // holds its own name selects message L5, and another value selects L6.
  RefVar mark(HalvoLiteral(work->env, 1));
  RefVar message(HalvoLiteral(work->env, HalvoEqual(chooser, mark) ? 5 : 6));
  RefVar target(QueueVariable(work->ctx, work->env, 4));
  RefVar event(QueueVariable(work->ctx, work->env, 2));
  RefVar parameters(QueueVariable(work->ctx, work->env, 3));
  VSSend(target, message, event, parameters);
}

void CountOccurrence(void* data) {
  auto* work = static_cast<SPeriodicWork*>(data);
  RefVar count(QueueVariable(work->ctx, work->env, 7));
  RefVar one(MAKEINT(1));
  // The count is lowered and stored before it is tested: 3 becomes 2 and answers var(L8), while 1
  // becomes 0 and answers NIL.
  RefVar left(HalvoSubtract(count, one));
  RefVar name(HalvoLiteral(work->env, 7));
  HalvoSetVariable(work->ctx, name, left);
  RefVar zero(MAKEINT(0));
  work->result = HalvoGreaterThan(left, zero) ? QueueVariable(work->ctx, work->env, 8) : NILREF;
}

}  // namespace halvo_queues

using namespace halvo_queues;

Ref HalvoQueueEnQueue(const RefVar&, const RefVar& item, const RefVar& env) {
  RefVar queue(Queue(env));
  AddArraySlot(queue, item);
  return NILREF;
}

Ref HalvoQueueDeQueue(const RefVar&, const RefVar& env) {
  RefVar ctx(HalvoEnvironment(env));
  RefVar queue(QueueVariable(ctx, env, 0));
  // Keeps HalvoAref away from an empty array. The caller cannot tell this NIL from a queued NIL
  // item; HalvoQueueIsEmpty can.
  if (Length(queue) < 1) return NILREF;
  RefVar zero(MAKEINT(0));
  // Read before the removal, after which position 0 would hold the next item.
  RefVar head(HalvoAref(queue, zero));
  RefVar remove(QueueGlobalFunction(env, 1));
  RefVar again(QueueVariable(ctx, env, 0));
  VSCall(remove, again, zero);
  return head.Get();
}

Ref HalvoQueuePeek(const RefVar&, const RefVar& env) {
  RefVar queue(Queue(env));
  if (Length(queue) < 1) return NILREF;
  RefVar zero(MAKEINT(0));
  return HalvoAref(queue, zero);
}

Ref HalvoQueueGetQueueSize(const RefVar&, const RefVar& env) {
  RefVar queue(Queue(env));
  return MAKEINT(Length(queue));
}

Ref HalvoQueueIsEmpty(const RefVar&, const RefVar& env) {
  RefVar queue(Queue(env));
  return Length(queue) == 0 ? TRUEREF : NILREF;
}

Ref HalvoPeriodicViewSetupDoneScript(const RefVar&, const RefVar& env) {
  RefVar ctx(HalvoEnvironment(env));
  RefVar self(HalvoSelf(env));
  RefVar message(HalvoLiteral(env, 1));
  RefVar argument(QueueVariable(ctx, env, 0));
  return VSSend(self, message, argument);
}

Ref HalvoPeriodicViewIdleScript(const RefVar&, const RefVar& env) {
  SPeriodicWork work{RefVar(HalvoEnvironment(env)), env, RefVar(NILREF)};
  // Each step has its own guard, so a script exception while posting does not keep the occurrence
  // from being counted. One during the countdown makes the answer NIL.
  HalvoTryEvtEx(PostPeriodicEvent, &work);
  if (HalvoTryEvtEx(CountOccurrence, &work)) work.result = NILREF;
  return work.result.Get();
}

Ref HalvoKillPeriodicEvent(const RefVar&, const RefVar& key, const RefVar& env) {
  RefVar self(HalvoSelf(env));
  RefVar lookup(HalvoLiteral(env, 1));
  RefVar which(HalvoLiteral(env, 0));
  RefVar machine(VSSendIfDefined(self, lookup, which));
  if (ISNIL(machine.Get())) return NILREF;
  RefVar slot(HalvoLiteral(env, 2));
  RefVar holder(GetFramePath(machine, slot));
  RefVar listMessage(HalvoLiteral(env, 3));
  RefVar list(VSSendIfDefined(holder, listMessage));
  RefVar test(QueueGlobalFunction(env, 4));
  // The holder may not define the list message, so the list has to pass test L4 before it is
  // searched.
  if (ISNIL(VSCall(test, list))) return NILREF;
  RefVar find(QueueGlobalFunction(env, 7));
  RefVar zero(MAKEINT(0));
  RefVar fifth(HalvoLiteral(env, 5));
  RefVar sixth(HalvoLiteral(env, 6));
  RefVar index(VSCall(find, list, key, zero, fifth, sixth));
  if (ISNIL(index.Get())) return NILREF;
  RefVar stop(QueueGlobalFunction(env, 8));
  // The stop function gets the position found in the list, not the key, so the position must still
  // be valid when it runs.
  RefVar again(GetFramePath(machine, slot));
  return VSCall(stop, again, index);
}

Ref HalvoProtoClone(const RefVar&, const RefVar& frame, const RefVar& env) {
  RefVar ctx(HalvoEnvironment(env));
  {
    RefVar wanted(QueueGlobalFunction(env, 0));
    RefVar unwanted(QueueGlobalFunction(env, 1));
    // A frame that fails these tests only causes a warning call; the copying below still goes
    // ahead.
    if (ISNIL(VSCall(wanted, frame)) || NOTNIL(VSCall(unwanted, frame))) {
      RefVar warn(QueueGlobalFunction(env, 4));
      RefVar first(HalvoLiteral(env, 2));
      RefVar second(HalvoLiteral(env, 3));
      VSCall(warn, first, second);
    }
  }
  RefVar map(HalvoLiteral(env, 5));
  RefVar clone(AllocateFrameWithMap(map));
  // Slot 0 refers to the source frame itself, not to a copy. Values that the loop skips are
  // therefore reachable only through it.
  SetArraySlotRef(clone.Get(), 0, frame.Get());
  for (TObjectIterator it(frame); !it.Done(); it.Next()) {
    RefVar tag(it.Tag());
    RefVar value(it.Value());
    RefVar wanted(QueueGlobalFunction(env, 0));
    if (ISNIL(VSCall(wanted, value))) continue;
    RefVar unwanted(QueueGlobalFunction(env, 1));
    if (NOTNIL(VSCall(unwanted, value))) continue;
    // Looked up only once a value has passed both tests, so a frame with nothing to copy does not
    // need the variable to exist.
    RefVar copier(QueueVariable(ctx, env, 6));
    RefVar copy(VSCall(copier, value));
    SetFramePath(clone, tag, copy);
  }
  return clone.Get();
}
