// Endpoints: a client's handle on one running comm tool. The client opens an endpoint with a client
// handler, then binds, connects or listens, sends and receives, disconnects or releases, unbinds and
// closes it. Every operation has a synchronous form, which returns when the tool has answered, and an
// asynchronous form (the n-forms with sync 0), which returns at once and later hands a completion
// event to the client handler. The event records and `TEndpointClient`, the base of every client
// handler, are here too.
#pragma once

#include "base/BufferSegment.h"
#include "base/Protocols.h"
#include "comms/tools/OptionArray.h"
#include "comms/tools/OptionCatalogue.h"
#include "kernel/Events.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTime.h"

class TEndpointEventHandler;

// Endpoint states; 1 to 7 are those of the X/Open Transport Interface.
constexpr long kEndpointClosed = 0;
constexpr long kEndpointUnbound = 1;
constexpr long kEndpointIdle = 2;
constexpr long kEndpointOutConnect = 3;
constexpr long kEndpointInConnect = 4;
// The connected state, in which data can flow both ways. EasyClose leaves it with nDisconnect.
constexpr long kEndpointDataXfer = 5;
// This side has released the connection in order and waits for the peer to do the same.
constexpr long kEndpointOutRelease = 6;
// The peer has released its side first, so EasyClose completes the exchange with nRelease instead
// of disconnecting.
constexpr long kEndpointInRelease = 7;
constexpr long kEndpointInFlux = 8;
constexpr long kEndpointListening = 9;

// Send and receive flags.
constexpr unsigned long kEndpointMore = 1;
// The flags are separate bits, so a value of 3 means both more and framed.
constexpr unsigned long kEndpointFramed = 2;

// The TEndpointEvent constructor puts this class and the id below into every event record.
constexpr unsigned long kEndpointEventClass = AEventCode("velt");
constexpr unsigned long kEndpointEventId = AEventCode("endp");

// Event codes.
constexpr long kEndpointAbortComplete = -12;
// The completion codes run without a gap from -12 to -1, and TEndpointClient::AEHandlerProc relies
// on their exact values in its case numbers. Changing one here means changing its case there.
constexpr long kEndpointUnBindComplete = -11;
constexpr long kEndpointBindComplete = -10;
constexpr long kEndpointDisconnectComplete = -9;
constexpr long kEndpointReleaseComplete = -8;
constexpr long kEndpointConnectComplete = -7;
constexpr long kEndpointAcceptComplete = -6;
constexpr long kEndpointListenComplete = -5;
constexpr long kEndpointOptMgmtComplete = -4;
constexpr long kEndpointGetProtAddrComplete = -3;
constexpr long kEndpointSndComplete = -2;
constexpr long kEndpointRcvComplete = -1;
// Positive codes are events that the client did not ask for, as opposed to completions of its own
// calls.
constexpr long kEndpointDisconnectEvent = 2;
constexpr long kEndpointReleaseEvent = 3;

// Error codes.
constexpr long kEndpointErrAddressGiven = -36001;
constexpr long kEndpointErrNoOptions = -36002;
constexpr long kEndpointErrAborting = -36003;
// EasyClose ignores this answer from its release or disconnect step and goes on to unbind.
constexpr long kEndpointErrBadState = -36006;
constexpr long kEndpointErrNoMemory = -36008;
constexpr long kEndpointErrNotOffered = -36018;
constexpr long kEndpointErrWrongAcceptor = -36027;
constexpr long kEndpointErrAlreadyWaiting = -36030;
constexpr long kEndpointErrBadStateValue = -16006;
// GetInfo's answer while the endpoint has no transport information, that is before
// InitBaseEndpoint or after DestroyBaseEndpoint.
constexpr long kEndpointErrNoInfo = -10006;
// The kernel's "aborted".
constexpr long kEndpointErrAborted = -10039;

// IsPending's argument.
constexpr unsigned long kEndpointSyncPending = 1;
constexpr unsigned long kEndpointAsyncPending = 2;
// Both bits together, 1 and 2, so the argument works as a mask.
constexpr unsigned long kEndpointAnyPending = 3;

// The completion and comm event of an endpoint: class 'velt', id 'endp'; every constructor zeroes
// the fields and stamps the time.
class TEndpointEvent : public TAEvent {
 public:
  TEndpointEvent();
  // Goes through the default constructor first, so the class, id and time are set here too.
  TEndpointEvent(long result, unsigned long client, long code);

  long fResult = 0;
  // The address of the client handler as a number. AETestEvent accepts an event only when this
  // equals its own address, so an event left at 0 reaches no handler.
  unsigned long fClient = 0;
  // Selects the operation in AEHandlerProc; a record left at 0 ends in Default.
  long fCode = 0;
  long fData = 0;
  // Taken when the record is constructed. For an event embedded in a parameter block that is the
  // making of the block, not the completion, unless the field is set again later.
  TTime fTime;
};

class TSndCompleteEvent : public TEndpointEvent {
 public:
  TSndCompleteEvent() = default;
  unsigned char* fBuffer = nullptr;
  CBufferSegment* fSegment = nullptr;
  long fCount = 0;
  TOptionArray* fOptions = nullptr;
};

class TRcvCompleteEvent : public TEndpointEvent {
 public:
  TRcvCompleteEvent() = default;
  unsigned char* fBuffer = nullptr;
  CBufferSegment* fSegment = nullptr;
  long fCount = 0;
  unsigned long fFlags = 0;
  TOptionArray* fOptions = nullptr;
};

class TBindCompleteEvent : public TEndpointEvent {
 public:
  TBindCompleteEvent() = default;
  // The code is a parameter because bind and unbind complete with the same record.
  TBindCompleteEvent(long result, unsigned long client, long code) : TEndpointEvent(result, client, code) {}
  unsigned long fReserved = 0;
};

class TDefaultEvent : public TEndpointEvent {
 public:
  TDefaultEvent() = default;
  unsigned long fServiceId = 0;
};

class TDisconnectEvent : public TEndpointEvent {
 public:
  TDisconnectEvent() = default;
  // Makes the unasked disconnect event, code 2. The completion of the client's own disconnect uses
  // the same class, but TCommToolDisconnectPB default-constructs it and sets code -9.
  TDisconnectEvent(long result, unsigned long client)
      : TEndpointEvent(result, client, kEndpointDisconnectEvent) {}
  unsigned long fReserved[3] = {0, 0, 0};
};

class TGetProtAddrCompleteEvent : public TEndpointEvent {
 public:
  TGetProtAddrCompleteEvent() = default;
  TGetProtAddrCompleteEvent(long result, unsigned long client)
      : TEndpointEvent(result, client, kEndpointGetProtAddrComplete) {}
  unsigned long fReserved[2] = {0, 0};
};

class TOptMgmtCompleteEvent : public TEndpointEvent {
 public:
  TOptMgmtCompleteEvent() = default;
  TOptMgmtCompleteEvent(long result, unsigned long client)
      : TEndpointEvent(result, client, kEndpointOptMgmtComplete) {}
  TOptionArray* fOptions = nullptr;
};

class TConnectCompleteEvent : public TEndpointEvent {
 public:
  TConnectCompleteEvent() = default;
  // Connect, listen and accept share this record, so the caller has to say which of them
  // completed.
  TConnectCompleteEvent(long result, unsigned long client, long code)
      : TEndpointEvent(result, client, code) {}
  TOptionArray* fAddress = nullptr;
  // For an asynchronous call, TCommToolConnectPB::Prepare puts the caller's own array here, not a
  // copy.
  TOptionArray* fOptions = nullptr;
  CBufferSegment* fData = nullptr;
  long fConnectValue = 0;
};

// The abstract endpoint: this class keeps the state, the handlers and the transport information,
// while an implementation supplies the pure virtual operations. The plain helpers, such as
// EasyConnect, are written entirely in terms of those operations and so work with each
// implementation.
class TEndpoint : public TProtocol {
 public:
  // The implementation is chosen at run time by its name under the interface name "TEndpoint", so
  // callers need to know this class only.
  static TEndpoint* New(const char* implementationName) {
    return NewProtocolByName<TEndpoint>("TEndpoint", implementationName);
  }

  // Takes over the event handler, which DestroyBaseEndpoint later deletes. It also allocates the
  // transport information, so call it once for each DestroyBaseEndpoint.
  long InitBaseEndpoint(TEndpointEventHandler* handler);
  void DestroyBaseEndpoint();
  // Reads the tool's port, leaves the tool running, deletes the endpoint and answers the port id.
  unsigned long DeleteLeavingToolBase();
  long GetInfo(TCMOTransportInfo* info);
  // Keeps only the address and takes no ownership: the handler has to outlive its use by the
  // endpoint.
  void SetClientHandler(unsigned long handler) { fClientHandler = handler; }
  // Ignores its argument and answers 1 whatever is asked.
  unsigned char UseForks(unsigned char) { return 1; }
  // Passes a time-out of 0 and no options to both bind and connect; EasyConnect is the form that
  // takes them from the caller.
  long EasyOpen(unsigned long client);
  long EasyConnect(unsigned long client, TOptionArray* options, unsigned long timeout);
  // Chooses its first step from fState, then unbinds and closes. It does not delete the endpoint.
  long EasyClose();

  long GetState() const { return fState; }
  TEndpointEventHandler* GetEventHandler() const { return fEventHandler; }
  unsigned long GetClientHandler() const { return fClientHandler; }
  bool IsSync() const { return fSync != 0; }
  bool OwnsTool() const { return fOwnsTool != 0; }

  virtual long HandleEvent(unsigned long type, TAEvent* event, unsigned long size) = 0;
  virtual long HandleComplete(TUMsgToken* token, unsigned long* size, TAEvent* event) = 0;
  virtual long AddToAppWorld() = 0;
  virtual long RemoveFromAppWorld() = 0;
  virtual long Open(unsigned long client) = 0;
  virtual long Close() = 0;
  virtual long Abort() = 0;
  virtual unsigned char SetSync(unsigned char sync) = 0;
  virtual long GetProtAddr(TOptionArray* bound, TOptionArray* peer, unsigned long timeout) = 0;
  virtual long OptMgmt(unsigned long opCode, TOptionArray* options, unsigned long timeout) = 0;
  virtual long Bind(TOptionArray* options, long* unused, unsigned long timeout) = 0;
  virtual long UnBind(unsigned long timeout) = 0;
  virtual long Listen(TOptionArray* address, TOptionArray* options, CBufferSegment* data, long* value,
                      unsigned long timeout) = 0;
  virtual long Accept(TEndpoint* acceptor, TOptionArray* address, TOptionArray* options, CBufferSegment* data,
                      long value, unsigned long timeout) = 0;
  virtual long Connect(TOptionArray* address, TOptionArray* options, CBufferSegment* data, long* value,
                       unsigned long timeout) = 0;
  // Unlike nDisconnect, this form has no time-out parameter.
  virtual long Disconnect(CBufferSegment* data, long reason, long value) = 0;
  virtual long Release(unsigned long timeout) = 0;
  virtual long Snd(unsigned char* buffer, long& size, unsigned long flags, unsigned long timeout) = 0;
  virtual long Rcv(unsigned char* buffer, long& size, long threshold, unsigned long* flags,
                   unsigned long timeout) = 0;
  virtual long Snd(CBufferSegment* segment, unsigned long flags, unsigned long timeout) = 0;
  virtual long Rcv(CBufferSegment* segment, long threshold, unsigned long* flags, unsigned long timeout) = 0;
  virtual long WaitForEvent(unsigned long timeout) = 0;
  // A nonzero `sync` waits for the tool's answer. Time-outs are in clock units: 36864000 is 10
  // seconds, so one second is 3686400.
  virtual long nBind(TOptionArray* options, unsigned long timeout, unsigned char sync) = 0;
  virtual long nListen(TOptionArray* options, CBufferSegment* data, long* value, unsigned long timeout,
                       unsigned char sync) = 0;
  virtual long nAccept(TEndpoint* acceptor, TOptionArray* options, CBufferSegment* data, long value,
                       unsigned long timeout, unsigned char sync) = 0;
  // The n-form has no separate address array, unlike Connect.
  virtual long nConnect(TOptionArray* options, CBufferSegment* data, long* value, unsigned long timeout,
                        unsigned char sync) = 0;
  virtual long nRelease(unsigned long timeout, unsigned char sync) = 0;
  virtual long nDisconnect(CBufferSegment* data, long reason, long value, unsigned long timeout,
                           unsigned char sync) = 0;
  virtual long nUnBind(unsigned long timeout, unsigned char sync) = 0;
  virtual long nOptMgmt(unsigned long opCode, TOptionArray* options, unsigned long timeout,
                        unsigned char sync) = 0;
  // The size is passed by pointer here, whereas Snd takes it by reference.
  virtual long nSnd(unsigned char* buffer, long* size, unsigned long flags, unsigned long timeout,
                    unsigned char sync, TOptionArray* options) = 0;
  virtual long nRcv(unsigned char* buffer, long* size, long threshold, unsigned long* flags,
                    unsigned long timeout, unsigned char sync, TOptionArray* options) = 0;
  virtual long nSnd(CBufferSegment* segment, unsigned long flags, unsigned long timeout, unsigned char sync,
                    TOptionArray* options) = 0;
  virtual long nRcv(CBufferSegment* segment, long threshold, unsigned long* flags, unsigned long timeout,
                    unsigned char sync, TOptionArray* options) = 0;
  virtual long nAbort(unsigned char sync) = 0;
  virtual long Timeout(unsigned long reference) = 0;
  virtual unsigned char IsPending(unsigned long which) = 0;

 protected:
  // The base sets this only to closed; the later moves are left to the implementation. EasyClose
  // depends on it being current, since a stale value would make it skip or choose the wrong first
  // step.
  long fState = kEndpointClosed;
  TEndpointEventHandler* fEventHandler = nullptr;
  // The client handler's address as a number, 0 for none; DestroyBaseEndpoint leaves the handler
  // alone.
  unsigned long fClientHandler = 0;
  TCMOTransportInfo* fTransportInfo = nullptr;
  unsigned char fSync = 1;
  // DeleteLeavingToolBase clears this before it calls Delete, so that the deletion can tell that
  // the tool is to keep running.
  unsigned char fOwnsTool = 1;
};

// The base of every client handler: receives an endpoint's completion and comm events and calls the
// operation of each event's code.
class TEndpointClient : public TAEventHandler {
 public:
  TEndpointClient() = default;
  ~TEndpointClient() override = default;

  // Registers the handler for the given event id and class and gives the endpoint its address. A
  // nil endpoint is allowed and leaves the handler unattached.
  long Init(TEndpoint* endpoint, unsigned long eventId, unsigned long eventClass);
  // Several handlers can be registered for the same id and class; this test lets each take only
  // the events addressed to it. The cast is unchecked, so the id and class given to Init must
  // select endpoint events only.
  bool AETestEvent(TAEvent* event) override;
  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  void AECompletionProc(TUMsgToken*, unsigned long*, TAEvent*) override {}

  // Receives the codes without an operation of their own and, unless they are overridden,
  // Disconnect and Release. The empty body drops them.
  virtual void Default(TEndpointEvent*) {}
  virtual void Disconnect(TEndpointEvent* event) { Default(event); }
  virtual void Release(TEndpointEvent* event) { Default(event); }
  virtual void DefaultComplete(TEndpointEvent*) {}
  // The completion operations do not fall back to Default: a subclass that overrides only Default
  // never sees a completion, so it must override each one it waits for.
  virtual void SndComplete(TEndpointEvent*) {}
  virtual void RcvComplete(TEndpointEvent*) {}
  // Called for the completion code -3, although its name lacks the ending of the others.
  virtual void GetProtAddr(TEndpointEvent*) {}
  virtual void OptMgmtComplete(TEndpointEvent*) {}
  virtual void ListenComplete(TEndpointEvent*) {}
  virtual void ConnectComplete(TEndpointEvent*) {}
  virtual void AcceptComplete(TEndpointEvent*) {}
  virtual void ReleaseComplete(TEndpointEvent*) {}
  virtual void DisconnectComplete(TEndpointEvent*) {}
  virtual void BindComplete(TEndpointEvent*) {}
  virtual void UnBindComplete(TEndpointEvent*) {}
  virtual void AbortComplete(TEndpointEvent*) {}

  TEndpoint* GetEndpoint() const { return fEndpoint; }

 protected:
  // Borrowed: the destructor does not delete the endpoint, and nothing here clears the pointer
  // when the endpoint goes away.
  TEndpoint* fEndpoint = nullptr;
};
