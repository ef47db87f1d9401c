// The endpoint over any comm tool: every operation becomes a request on one of the tool's channels,
// kept in a parameter block until the tool replies. Synchronous requests wait in a fork of the
// client's world; asynchronous ones wait in the pending list and complete through `HandleComplete`,
// which hands the client handler its completion event. One comm-event request stays out while the
// endpoint is open, so that the tool can tell of disconnects and releases by the peer.
#pragma once

#include "base/List.h"
#include "comms/endpoints/CommToolPB.h"
#include "comms/endpoints/Endpoint.h"
#include "kernel/AppWorld.h"

class TSerialEndpoint : public TEndpoint {
 public:
  static const TClassInfo kClassInfo;

  // The registry glue's constructor and destructor.
  void New();
  void Delete();

  long HandleEvent(unsigned long type, TAEvent* event, unsigned long size) override;
  long HandleComplete(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  long AddToAppWorld() override;
  long RemoveFromAppWorld() override;
  long Open(unsigned long client) override;
  long Close() override;
  long Abort() override;
  unsigned char SetSync(unsigned char sync) override;
  long GetProtAddr(TOptionArray* bound, TOptionArray* peer, unsigned long timeout) override;
  long OptMgmt(unsigned long opCode, TOptionArray* options, unsigned long timeout) override;
  long Bind(TOptionArray* options, long* unused, unsigned long timeout) override;
  long UnBind(unsigned long timeout) override;
  long Listen(TOptionArray* address, TOptionArray* options, CBufferSegment* data, long* value,
              unsigned long timeout) override;
  long Accept(TEndpoint* acceptor, TOptionArray* address, TOptionArray* options, CBufferSegment* data,
              long value, unsigned long timeout) override;
  long Connect(TOptionArray* address, TOptionArray* options, CBufferSegment* data, long* value,
               unsigned long timeout) override;
  long Disconnect(CBufferSegment* data, long reason, long value) override;
  long Release(unsigned long timeout) override;
  long Snd(unsigned char* buffer, long& size, unsigned long flags, unsigned long timeout) override;
  long Rcv(unsigned char* buffer, long& size, long threshold, unsigned long* flags,
           unsigned long timeout) override;
  long Snd(CBufferSegment* segment, unsigned long flags, unsigned long timeout) override;
  long Rcv(CBufferSegment* segment, long threshold, unsigned long* flags, unsigned long timeout) override;
  long WaitForEvent(unsigned long timeout) override;
  long nBind(TOptionArray* options, unsigned long timeout, unsigned char sync) override;
  long nListen(TOptionArray* options, CBufferSegment* data, long* value, unsigned long timeout,
               unsigned char sync) override;
  long nAccept(TEndpoint* acceptor, TOptionArray* options, CBufferSegment* data, long value,
               unsigned long timeout, unsigned char sync) override;
  long nConnect(TOptionArray* options, CBufferSegment* data, long* value, unsigned long timeout,
                unsigned char sync) override;
  long nRelease(unsigned long timeout, unsigned char sync) override;
  long nDisconnect(CBufferSegment* data, long reason, long value, unsigned long timeout,
                   unsigned char sync) override;
  long nUnBind(unsigned long timeout, unsigned char sync) override;
  long nOptMgmt(unsigned long opCode, TOptionArray* options, unsigned long timeout,
                unsigned char sync) override;
  long nSnd(unsigned char* buffer, long* size, unsigned long flags, unsigned long timeout, unsigned char sync,
            TOptionArray* options) override;
  long nRcv(unsigned char* buffer, long* size, long threshold, unsigned long* flags, unsigned long timeout,
            unsigned char sync, TOptionArray* options) override;
  long nSnd(CBufferSegment* segment, unsigned long flags, unsigned long timeout, unsigned char sync,
            TOptionArray* options) override;
  long nRcv(CBufferSegment* segment, long threshold, unsigned long* flags, unsigned long timeout,
            unsigned char sync, TOptionArray* options) override;
  long nAbort(unsigned char sync) override;
  long Timeout(unsigned long reference) override;
  unsigned char IsPending(unsigned long which) override;

  // A send on a segment whose synchronous form waits without forking the client's world.
  long eVarnaSnd(CBufferSegment* segment, unsigned long flags, unsigned long timeout, unsigned char sync,
                 TOptionArray* options);
  // Kills the tool's channel, stops its comm events and deletes the endpoint, leaving the tool running.
  long DeleteLeavingTool();
  long SetState(long state);
  // A synchronous kill of `channels`; on success the message (when given) is aborted. Answers the error
  // or the tool's result, a kill answered "terminated" counting as success.
  long KillKillKill(unsigned long channels, TUAsyncMessage* message);

  // The pools of idle transfer blocks.
  TCommToolPutPB* GrabPutPB(unsigned char needSegment);
  TCommToolGetPB* GrabGetPB(unsigned char needSegment);
  void ReleasePutPB(TCommToolPutPB* block);
  void ReleaseGetPB(TCommToolGetPB* block);
  long InitPutPBList();
  long InitGetPBList();
  void NukePutPBList();
  void NukeGetPBList();
  void NukePending();

  // For tests: the sizes of the pools and the pending list.
  long PutPoolCount() const { return fPutPool != nullptr ? fPutPool->Count() : 0; }
  long GetPoolCount() const { return fGetPool != nullptr ? fGetPool->Count() : 0; }
  long PendingCount() const { return fPending != nullptr ? fPending->Count() : 0; }
  bool HasPools() const { return fPutPool != nullptr || fGetPool != nullptr; }

 private:
  long SendBytes(TCommToolPutPB* block, long* count, unsigned long flags, unsigned long timeout,
                 unsigned char sync, TOptionArray* options, bool noForks);
  long RecvBytes(TCommToolGetPB* block, long* count, long threshold, unsigned long* flags,
                 unsigned long timeout, unsigned char sync, TOptionArray* options);
  long SendSegment(CBufferSegment* segment, unsigned long flags, unsigned long timeout, unsigned char sync,
                   TOptionArray* options, bool noForks);
  long TransferChecks(unsigned char sync) const;
  long ControlChecks(unsigned char sync) const;
  // Runs a control request from its transient state; see the .cpp for the course.
  struct ControlCourse;
  long RunControl(TCommToolPB* block, void* request, unsigned long requestSize, void* reply,
                  unsigned long replySize, unsigned long timeout, unsigned char sync,
                  const ControlCourse& course);
  long SendDisconnect(TCommToolDisconnectPB* block, unsigned long timeout, unsigned char sync);
  long PostEventRequest();
  long PostKill(unsigned long channels, unsigned char notify);
  void AppendPending(TCommToolPB* block);
  bool IsInPending(const TCommToolPB* block) const;
  void DeliverToClient(TEndpointEvent* event);
  void HandleControlReply(TCommToolPB* block);
  void HandleCommEvent();
  void HandleAbortReply(TCommToolAbortPB* block);
  void HandleSendReply(TCommToolPutPB* block);
  void HandleReceiveReply(TCommToolGetPB* block);
  long CallService(unsigned long type, TCommToolPB* block, void* request, unsigned long requestSize,
                   void* reply, unsigned long replySize, unsigned long timeout, unsigned char sync,
                   bool noForks = false);
  // A synchronous transfer: see the .cpp for how its time-out is kept.
  long CallTransfer(unsigned long type, TCommToolPB* block, void* request, unsigned long requestSize,
                    void* reply, unsigned long replySize, unsigned long timeout, bool noForks, bool* expired);

  CList* fPending = nullptr;
  CList* fPutPool = nullptr;
  CList* fGetPool = nullptr;
  TCommToolEventPB* fEventPB = nullptr;
  TCommToolDisconnectPB* fPendingDisconnect = nullptr;
  TPseudoSyncState* fAbortWait = nullptr;
  TPseudoSyncState* fEventWait = nullptr;
  unsigned char fBusy = 0;
  unsigned char fWaitingForEvent = 0;
  unsigned char fAborting = 0;
  unsigned char fAbortWaiter = 0;
  // The synchronous transfer whose time-out the endpoint's timer keeps, and whether it passed.
  TCommToolPB* fTimedTransfer = nullptr;
  unsigned char fTimedTransferExpired = 0;
};
