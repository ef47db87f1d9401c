// The event handler every endpoint owns: it holds the port of the endpoint's comm tool and carries the
// endpoint's requests to it, synchronously (a remote procedure call during which another fork of the
// calling world keeps serving events) or asynchronously (the reply comes back as a completion that the
// world hands to this handler). It keeps the time-outs of asynchronous requests as timers, lets the
// endpoint block pseudo-synchronously and turns an abort event into an abort of the endpoint.
#pragma once

#include "comms/endpoints/Endpoint.h"
#include "kernel/AppWorld.h"
#include "kernel/TimerQueue.h"

constexpr unsigned long kEndpointAbortEventCode = AEventCode("abrt");

class TEndpointEventHandler;

// Times one asynchronous request: its reference is the request's parameter block.
class TEndpointTimer : public TTimerElement {
 public:
  TEndpointTimer(TEndpointEventHandler* owner, TTimerQueue* queue, unsigned long reference)
      : TTimerElement(queue, reference), fOwner(owner) {}
  void Timeout() override;

  TEndpointEventHandler* fOwner;
  TEndpointTimer* fNextTimer = nullptr;
};

class TEndpointEventHandler : public TAEventHandler {
 public:
  TEndpointEventHandler(TEndpoint* endpoint, unsigned char handleAborts);
  ~TEndpointEventHandler() override;

  long Init(unsigned long servicePortId, unsigned long eventId, unsigned long eventClass);
  unsigned long GetServicePortId() const { return fServicePort.GetId(); }
  void SetServicePortId(unsigned long id) { fServicePort.CopyObject(id); }
  TEndpoint* GetEndpoint() const { return fEndpoint; }

  // Sends one request to the tool. Synchronous: waits (in a fork of the world, its mutex released)
  // and answers the send's error or 0 with the reply in `reply`. Asynchronous: queues a timer for
  // `timerReference` when `timeout` is given and answers the send's error or 0.
  long CallService(unsigned long type, TUAsyncMessage* message, TAEvent* request, unsigned long requestSize,
                   TAEvent* reply, unsigned long replySize, unsigned long timeout,
                   unsigned long timerReference, unsigned char sync);
  long CallServiceNoForks(unsigned long type, TUAsyncMessage* message, TAEvent* request,
                          unsigned long requestSize, TAEvent* reply, unsigned long replySize,
                          unsigned long timeout, unsigned long timerReference, unsigned char sync);
  long AddTimer(unsigned long timeout, unsigned long reference);
  long KillTimer(unsigned long reference);
  long Block(unsigned long timeout);
  long Unblock();
  long Abort();
  void Timeout(TEndpointTimer* timer);
  unsigned char UseForks(unsigned char) { return 1; }
  long AddToAppWorld() { return -1; }
  long RemoveFromAppWorld() { return -1; }
  bool IsBlocked() const { return fBlocked != 0; }

  bool AETestEvent(TAEvent* event) override;
  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  void AECompletionProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  void IdleProc(TUMsgToken*, unsigned long*, TAEvent*) override {}

 private:
  long CallServiceSync(unsigned long type, TAEvent* request, unsigned long requestSize, TAEvent* reply,
                       unsigned long replySize, unsigned long timeout, bool fork);
  long CallServiceAsync(unsigned long type, TUAsyncMessage* message, TAEvent* request,
                        unsigned long requestSize, TAEvent* reply, unsigned long replySize,
                        unsigned long timeout, unsigned long timerReference);
  void Unlink(TEndpointTimer* timer);

  TEndpoint* fEndpoint;
  TUPort fServicePort;
  TPseudoSyncState fPseudoSync;
  unsigned char fBlocked = 0;
  unsigned char fAborted = 0;
  unsigned char fHandleAborts;
  // The queued timers, so that a completion can take its request's timer off again.
  TEndpointTimer* fTimers = nullptr;
  // Wakes a fork of the world that waits for messages, so that it sees a timer queued after it began
  // to wait: the event, which no handler takes, and its message.
  TAEvent fWakeEvent;
  TUAsyncMessage fWake;
};

// Makes `handler` the message's reference and sends the request asynchronously.
long SendRPC(TAEventHandler* handler, TUPort* port, TUAsyncMessage* message, void* request,
             unsigned long requestSize, void* reply, unsigned long replySize, unsigned long timeout,
             TTime* delay, unsigned long type, unsigned char urgent);
