/*
 * Stands between an endpoint, its comm tool and the event world. Requests go out through
 * fServicePort; a synchronous one waits in place, an asynchronous one returns at once and ends in
 * AECompletionProc, which hands it to the endpoint's HandleComplete. The time-outs of asynchronous
 * requests are kept in the fTimers list, which owns its timers, and a timer that fires comes back
 * through Timeout to the endpoint. fBlocked and fAborted tie Block to Abort and to the abort
 * event. Init has to succeed before requests are sent or Block is used.
 */
#include "comms/endpoints/EndpointEventHandler.h"

#include "kernel/GenericCalls.h"
#include "kernel/host/KernelErrors.h"

void TEndpointTimer::Timeout() {
  // The owner deletes this timer during the call, so nothing may touch it afterwards.
  fOwner->Timeout(this);
}

TEndpointEventHandler::TEndpointEventHandler(TEndpoint* endpoint, unsigned char handleAborts)
    : fEndpoint(endpoint), fHandleAborts(handleAborts) {
  fWakeEvent.fEventClass = 0;
  fWakeEvent.fEventID = AEventCode("wake");
}

TEndpointEventHandler::~TEndpointEventHandler() {
  while (fTimers != nullptr) {
    TEndpointTimer* timer = fTimers;
    fTimers = timer->fNextTimer;
    delete timer;
  }
}

long TEndpointEventHandler::Init(unsigned long servicePortId, unsigned long eventId,
                                 unsigned long eventClass) {
  if (long result = TAEventHandler::Init(eventId, eventClass)) return result;
  fServicePort.CopyObject(servicePortId);
  return fPseudoSync.Init();
}

long TEndpointEventHandler::CallService(unsigned long type, TUAsyncMessage* message, TAEvent* request,
                                        unsigned long requestSize, TAEvent* reply, unsigned long replySize,
                                        unsigned long timeout, unsigned long timerReference,
                                        unsigned char sync) {
  if (sync != 0) return CallServiceSync(type, request, requestSize, reply, replySize, timeout, true);
  return CallServiceAsync(type, message, request, requestSize, reply, replySize, timeout, timerReference);
}

long TEndpointEventHandler::CallServiceNoForks(unsigned long type, TUAsyncMessage* message, TAEvent* request,
                                               unsigned long requestSize, TAEvent* reply,
                                               unsigned long replySize, unsigned long timeout,
                                               unsigned long timerReference, unsigned char sync) {
  if (sync != 0) return CallServiceSync(type, request, requestSize, reply, replySize, timeout, false);
  return CallServiceAsync(type, message, request, requestSize, reply, replySize, timeout, timerReference);
}

long TEndpointEventHandler::CallServiceSync(unsigned long type, TAEvent* request, unsigned long requestSize,
                                            TAEvent* reply, unsigned long replySize, unsigned long timeout,
                                            bool fork) {
  TForkWorld* world = GetForkWorld();
  if (world != nullptr && fork) {
    if (long result = world->Fork()) return result;
  }
  // The mutex is given up for the wait so that other forks of the world can run, and taken again
  // before the caller goes on. If the release fails, nothing is sent.
  if (world != nullptr) {
    if (long result = world->ReleaseMutex()) return result;
  }
  unsigned long answered = 0;
  long sent = fServicePort.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &answered, request, requestSize,
                                      type, 0, 0, reply, replySize, timeout);
  long acquired = world != nullptr ? world->AcquireMutex() : 0;
  return sent != 0 ? sent : acquired;
}

long TEndpointEventHandler::CallServiceAsync(unsigned long type, TUAsyncMessage* message, TAEvent* request,
                                             unsigned long requestSize, TAEvent* reply,
                                             unsigned long replySize, unsigned long timeout,
                                             unsigned long timerReference) {
  TAEventWorld* world = GetEventWorld();
  if (world == nullptr) return kOSErrNotATask;
  // The reply is collected at the world's own port, and the reference set below lets the world
  // find this handler for the completion.
  if (long result = message->SetCollectorPort(world->GetMyPort()->GetId())) return result;
  // This timer keeps the time-out, which is not passed to the send, so the endpoint's Timeout
  // decides what to kill. It is queued first and has to be taken off again if the message cannot
  // be prepared.
  AddTimer(timeout, timerReference);
  if (long result = message->fMsg.SetUserRefCon(reinterpret_cast<unsigned long>(this))) {
    KillTimer(timerReference);
    return result;
  }
  return fServicePort.SendRPCGoo(message->GetMsgId(), message->GetReplyMemId(), nullptr, request, requestSize,
                                 type, kSendAsync, 0, reply, replySize);
}

long SendRPC(TAEventHandler* handler, TUPort* port, TUAsyncMessage* message, void* request,
             unsigned long requestSize, void* reply, unsigned long replySize, unsigned long timeout,
             TTime* delay, unsigned long type, unsigned char urgent) {
  if (long result = message->fMsg.SetUserRefCon(reinterpret_cast<unsigned long>(handler))) return result;
  port->SendRPCGoo(message->GetMsgId(), message->GetReplyMemId(), nullptr, request, requestSize, type,
                   kSendAsync, urgent, reply, replySize, timeout, delay);
  return 0;
}

long TEndpointEventHandler::AddTimer(unsigned long timeout, unsigned long reference) {
  if (timeout == 0) return 0;
  TAEventWorld* world = GetEventWorld();
  if (world == nullptr || world->GetTimerQueue() == nullptr) return 0;
  auto* timer = new TEndpointTimer(this, world->GetTimerQueue(), reference);
  if (!timer->Prime(timeout)) {
    delete timer;
    return 0;
  }
  timer->fNextTimer = fTimers;
  fTimers = timer;
  // A fork waiting for messages computed its wait before this timer existed. A wake still on its way
  // makes the send answer busy, which is as good.
  if (fWake.GetMsgId() == 0 && fWake.Init(0) != 0) return 0;
  world->GetMyPort()->SendGoo(fWake.GetMsgId(), 0, &fWakeEvent, sizeof fWakeEvent, 0, kSendAsync);
  return 0;
}

void TEndpointEventHandler::Unlink(TEndpointTimer* timer) {
  // Walks the links rather than the timers, so the head and a later timer are removed alike; a
  // timer that is not in the list changes nothing.
  for (TEndpointTimer** link = &fTimers; *link != nullptr; link = &(*link)->fNextTimer) {
    if (*link == timer) {
      *link = timer->fNextTimer;
      return;
    }
  }
}

long TEndpointEventHandler::KillTimer(unsigned long reference) {
  // The oldest queued timer of the reference goes first: the list is newest first.
  TEndpointTimer* found = nullptr;
  // The last match wins: with references A, B, A from newest to oldest, killing A removes the
  // second A and leaves the first. No match is no error.
  for (TEndpointTimer* timer = fTimers; timer != nullptr; timer = timer->fNextTimer)
    if (timer->GetRefCon() == reference) found = timer;
  if (found != nullptr) {
    Unlink(found);
    found->Cancel();
    delete found;
  }
  return 0;
}

void TEndpointEventHandler::Timeout(TEndpointTimer* timer) {
  Unlink(timer);
  // Kept aside because the endpoint is told only after the timer is off the list and freed; its
  // Timeout may then change the list itself.
  unsigned long reference = timer->GetRefCon();
  delete timer;
  if (fEndpoint != nullptr) fEndpoint->Timeout(reference);
}

long TEndpointEventHandler::Block(unsigned long timeout) {
  if (fBlocked != 0) return kEndpointErrAlreadyWaiting;
  fBlocked = 1;
  long result = fPseudoSync.Block(timeout);
  fBlocked = 0;
  if (result != 0) return result;
  // An abort ends the wait as an ordinary wake-up, so this flag is what turns it into an error; it
  // is cleared for the next wait.
  if (fAborted != 0) {
    fAborted = 0;
    return kEndpointErrAborted;
  }
  return 0;
}

long TEndpointEventHandler::Unblock() {
  // With nobody waiting no wake-up is sent, so none is left over for a later Block.
  if (fBlocked == 0) return 0;
  return fPseudoSync.Unblock();
}

long TEndpointEventHandler::Abort() {
  fAborted = 1;
  long result = fEndpoint != nullptr ? fEndpoint->nAbort(1) : 0;
  if (fBlocked != 0) {
    result = fPseudoSync.Unblock();
    fBlocked = 0;
  }
  return result;
}

bool TEndpointEventHandler::AETestEvent(TAEvent* event) {
  // A client is named by its handler's address, so an event is taken only by the handler it was
  // made for.
  return static_cast<TEndpointEvent*>(event)->fClient == reinterpret_cast<unsigned long>(this);
}

void TEndpointEventHandler::AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) {
  auto* words = reinterpret_cast<unsigned long*>(event);
  // The code sits in the third word, hence the size test before it is read. Without fHandleAborts
  // an abort event goes to the endpoint like any other.
  if (fHandleAborts != 0 && size != nullptr && *size >= 3 * sizeof(unsigned long) &&
      words[2] == kEndpointAbortEventCode) {
    fAborted = 1;
    if (fEndpoint != nullptr) fEndpoint->nAbort(1);
    if (fBlocked != 0) {
      fPseudoSync.Unblock();
      fBlocked = 0;
    }
  } else if (fEndpoint != nullptr) {
    auto* world = dynamic_cast<TAppWorld*>(GetForkWorld());
    unsigned long type = world != nullptr ? world->AEGetMsgType() : 0;
    fEndpoint->HandleEvent(type, event, size != nullptr ? *size : 0);
  }
  // Direct calls such as DeliverToClient pass no token and so get no reply.
  if (token != nullptr && token->fMsgId != 0) ReplyImmed();
}

void TEndpointEventHandler::AECompletionProc(TUMsgToken* token, unsigned long* size, TAEvent* event) {
  if (fEndpoint != nullptr) fEndpoint->HandleComplete(token, size, event);
}
