// The serial endpoint's life cycle, control calls, comm events, aborts and time-outs. Its transfers are
// in SerialEndpointTransfer.cpp.
#include "comms/endpoints/SerialEndpoint.h"

#include <new>

#include "comms/endpoints/EndpointEventHandler.h"
#include "comms/tools/CommErrors.h"
#include "kernel/host/KernelErrors.h"

// The default name in EndpointCreation.cpp is this same string, so the two have to stay alike.
// constinit has the record ready before any code runs, whatever the order in which files are
// initialised.
constinit const TClassInfo TSerialEndpoint::kClassInfo =
    MakeClassInfo<TSerialEndpoint>("TSerialEndpoint", "TEndpoint", kNoCapabilities, kClassVersion1);

// The request kinds an abort kills: gets, puts and control requests.
constexpr unsigned long kAbortChannels =
    kCommToolGetRequestType | kCommToolPutRequestType | kCommToolControlRequestType;

// What a control call does once the tool has answered.
struct TSerialEndpoint::ControlCourse {
  enum Undo { kNoUndo, kUndoByUnbind, kUndoByDisconnect };
  // A synchronous call takes its new state from these two. An asynchronous one uses just
  // failureState, when the send itself fails; its answer is judged by HandleControlReply, which
  // names its own states, so the two places have to agree.
  long successState;
  long failureState;
  bool keepState;          // option management leaves the state alone
  bool notConnectedIdles;  // the tool's "not connected" is reported as a bad state, leaving the endpoint idle
  Undo undo;               // how a call that completed after an abort is taken back
  long* connectValue;      // a listen's connect value goes here on success
};

void TSerialEndpoint::New() {
  fOwnsTool = 0;
  fEventHandler = nullptr;
  fTransportInfo = nullptr;
  fPending = nullptr;
  fPutPool = nullptr;
  fGetPool = nullptr;
  fEventPB = nullptr;
  fPendingDisconnect = nullptr;
  fAbortWait = nullptr;
  fEventWait = nullptr;
  fBusy = 0;
  fWaitingForEvent = 0;
  fAborting = 0;
  fAbortWaiter = 0;
}

void TSerialEndpoint::Delete() {
  if (fPending != nullptr && fPending->Count() > 0) {
    // The client hears nothing more. A get or put that the tool is still serving points into the
    // blocks' buffer lists and the caller's memory: the tool lets go of them before they are freed.
    bool transfers = false;
    // The blocks are silenced before the kill below, which waits: a completion that arrives
    // meanwhile must not call a client that is letting go of the endpoint.
    for (long k = 0; k < fPending->Count(); ++k) {
      auto* block = static_cast<TCommToolPB*>(fPending->At(k));
      block->fNotify = 0;
      transfers = transfers || block->fChannel == kCommToolGetRequestType ||
                  block->fChannel == kCommToolPutRequestType;
    }
    if (transfers && fEventHandler != nullptr)
      KillKillKill(kCommToolGetRequestType | kCommToolPutRequestType, nullptr);
  }
  NukePending();
  // Close refuses an endpoint that is connected, busy or aborting, so these fields are forced to
  // values it accepts; NukePending has just emptied the list it checks as well.
  if (fOwnsTool != 0) {
    fState = kEndpointUnbound;
    fAborting = 0;
    fBusy = 0;
    Close();
  }
  NukeGetPBList();
  NukePutPBList();
  delete fEventPB;
  fEventPB = nullptr;
  delete fPendingDisconnect;
  fPendingDisconnect = nullptr;
  delete fPending;
  fPending = nullptr;
  delete fAbortWait;
  fAbortWait = nullptr;
  delete fEventWait;
  fEventWait = nullptr;
  DestroyBaseEndpoint();
}

// Frees the endpoint but keeps its tool running. What is pending is aborted first, and the tool's
// outstanding event request is killed because its reply would land in fEventPB. fOwnsTool is then
// cleared, since it is what makes Delete close the tool. An error on the way leaves the endpoint
// in place.
long TSerialEndpoint::DeleteLeavingTool() {
  if (fAborting != 0) return kEndpointErrAborting;
  if (fState == kEndpointClosed) return kEndpointErrBadState;
  if (IsPending(kEndpointAnyPending) != 0) {
    if (long result = nAbort(1)) return result;
  }
  if (fOwnsTool != 0) {
    long result =
        KillKillKill(kCommToolGetEventRequestType, fEventPB != nullptr ? &fEventPB->fMessage : nullptr);
    if (result != 0 && result != kCommToolTerminated) return result;
  }
  fBusy = 0;
  fOwnsTool = 0;
  TEndpoint::Delete();
  return 0;
}

// ----- Small operations -----

long TSerialEndpoint::HandleEvent(unsigned long, TAEvent*, unsigned long) {
  return 0;
}

long TSerialEndpoint::AddToAppWorld() {
  return kEndpointErrNotOffered;
}

long TSerialEndpoint::RemoveFromAppWorld() {
  return kEndpointErrNotOffered;
}

long TSerialEndpoint::GetProtAddr(TOptionArray*, TOptionArray*, unsigned long) {
  return kEndpointErrNotOffered;
}

long TSerialEndpoint::Abort() {
  return nAbort(1);
}

long TSerialEndpoint::SetState(long state) {
  if (fState != kEndpointUnbound) return kEndpointErrBadState;
  // The cast also rejects negative values: -1 becomes the largest unsigned long.
  if (static_cast<unsigned long>(state) > kEndpointInFlux) return kEndpointErrBadStateValue;
  fState = state;
  return 0;
}

unsigned char TSerialEndpoint::SetSync(unsigned char sync) {
  unsigned char previous = fSync;
  // Asynchronous requests still out keep the endpoint from becoming synchronous. The answer is the
  // previous mode either way, so it does not tell whether the change took.
  if (sync != 0 && IsPending(kEndpointAsyncPending) != 0) return previous;
  fSync = sync;
  return previous;
}

unsigned char TSerialEndpoint::IsPending(unsigned long which) {
  bool pending = false;
  // fBusy marks a synchronous call that waits; asynchronous requests count while their blocks are
  // pending. The request kept out for comm events is in neither, so it does not hold up a close.
  if ((which & kEndpointSyncPending) != 0) pending = pending || fBusy != 0;
  if ((which & kEndpointAsyncPending) != 0) pending = pending || PendingCount() > 0;
  return pending ? 1 : 0;
}

// ----- The plain forms -----

long TSerialEndpoint::OptMgmt(unsigned long opCode, TOptionArray* options, unsigned long timeout) {
  return nOptMgmt(opCode, options, timeout, fSync);
}

long TSerialEndpoint::Bind(TOptionArray* options, long*, unsigned long timeout) {
  return nBind(options, timeout, fSync);
}

long TSerialEndpoint::UnBind(unsigned long timeout) {
  return nUnBind(timeout, fSync);
}

long TSerialEndpoint::Listen(TOptionArray* address, TOptionArray* options, CBufferSegment* data, long* value,
                             unsigned long timeout) {
  if (address != nullptr) return kEndpointErrAddressGiven;
  return nListen(options, data, value, timeout, fSync);
}

long TSerialEndpoint::Accept(TEndpoint* acceptor, TOptionArray* address, TOptionArray* options,
                             CBufferSegment* data, long value, unsigned long timeout) {
  if (address != nullptr) return kEndpointErrAddressGiven;
  return nAccept(acceptor, options, data, value, timeout, fSync);
}

long TSerialEndpoint::Connect(TOptionArray* address, TOptionArray* options, CBufferSegment* data, long* value,
                              unsigned long timeout) {
  if (address != nullptr) return kEndpointErrAddressGiven;
  return nConnect(options, data, value, timeout, fSync);
}

long TSerialEndpoint::Disconnect(CBufferSegment* data, long reason, long value) {
  // From now on every plain operation of this endpoint waits.
  fSync = 1;
  return nDisconnect(data, reason, value, 0, 1);
}

long TSerialEndpoint::Release(unsigned long timeout) {
  return nRelease(timeout, fSync);
}

long TSerialEndpoint::Snd(unsigned char* buffer, long& size, unsigned long flags, unsigned long timeout) {
  return nSnd(buffer, &size, flags, timeout, fSync, nullptr);
}

long TSerialEndpoint::Rcv(unsigned char* buffer, long& size, long threshold, unsigned long* flags,
                          unsigned long timeout) {
  return nRcv(buffer, &size, threshold, flags, timeout, fSync, nullptr);
}

long TSerialEndpoint::Snd(CBufferSegment* segment, unsigned long flags, unsigned long timeout) {
  return nSnd(segment, flags, timeout, fSync, nullptr);
}

long TSerialEndpoint::Rcv(CBufferSegment* segment, long threshold, unsigned long* flags,
                          unsigned long timeout) {
  return nRcv(segment, threshold, flags, timeout, fSync, nullptr);
}

// ----- Requests to the tool -----

long TSerialEndpoint::CallService(unsigned long type, TCommToolPB* block, void* request,
                                  unsigned long requestSize, void* reply, unsigned long replySize,
                                  unsigned long timeout, unsigned char sync, bool noForks) {
  if (fEventHandler == nullptr) return kEndpointErrBadState;
  auto* requestEvent = static_cast<TAEvent*>(request);
  auto* replyEvent = static_cast<TAEvent*>(reply);
  TUAsyncMessage* message = block != nullptr ? &block->fMessage : nullptr;
  // The block's address names the request's timer, which is how Timeout and HandleComplete get
  // from one to the other. A nil block goes with a synchronous call only, because the asynchronous
  // path uses the message.
  auto reference = reinterpret_cast<unsigned long>(block);
  if (noForks)
    return fEventHandler->CallServiceNoForks(type, message, requestEvent, requestSize, replyEvent, replySize,
                                             timeout, reference, sync);
  return fEventHandler->CallService(type, message, requestEvent, requestSize, replyEvent, replySize, timeout,
                                    reference, sync);
}

void TSerialEndpoint::AppendPending(TCommToolPB* block) {
  if (fPending == nullptr) fPending = new CList;
  fPending->Insert(block);
}

bool TSerialEndpoint::IsInPending(const TCommToolPB* block) const {
  return fPending != nullptr && fPending->Contains(block);
}

// The client is an event handler whose address is kept as a number, 0 for none. It is called
// directly, not by message, so it may call back into this endpoint before the call returns; the
// state and the lists have to be settled first.
void TSerialEndpoint::DeliverToClient(TEndpointEvent* event) {
  if (fClientHandler == 0) return;
  unsigned long size = sizeof *event;
  reinterpret_cast<TAEventHandler*>(fClientHandler)->AEHandlerProc(nullptr, &size, event);
}

// Asks the tool to end requests and waits for its answer. The mask picks kinds of request, not
// single ones, so killing one timed-out control request asks for the end of others of that kind
// too. The caller's message is aborted only once the kill got through, and the tool's "terminated"
// counts as success.
long TSerialEndpoint::KillKillKill(unsigned long channels, TUAsyncMessage* message) {
  TCommToolKillRequest kill;
  kill.fRequestTypeMask = channels;
  TCommToolReply reply;
  long result = CallService(kCommToolKillRequestType, nullptr, &kill, kKillPBRequestSize, &reply,
                            kPlainReplySize, 0, 1);
  if (result == 0 && message != nullptr) message->Abort();
  if (result == 0) result = reply.fResult;
  return result == kCommToolTerminated ? 0 : result;
}

// Leaves one request for a comm event at the tool. It has its own block, fEventPB, outside
// fPending, which HandleCommEvent uses again for the next round; Open must have made it first.
long TSerialEndpoint::PostEventRequest() {
  fEventPB->fRequest.fRequestCode = kCommToolGetEventCode;
  return CallService(kCommToolGetEventRequestType, fEventPB, &fEventPB->fRequest, kControlPBRequestSize,
                     &fEventPB->fReply, kEventReplySize, 0, 0);
}

// Sends the kill without waiting and puts its block in fPending like other requests. fAborting
// then refuses new control calls until HandleAbortReply clears it. `notify` says whether the
// client may get an abort-complete event.
long TSerialEndpoint::PostKill(unsigned long channels, unsigned char notify) {
  auto* block = new (std::nothrow) TCommToolAbortPB(channels, fClientHandler, notify);
  if (block == nullptr) return kEndpointErrNoMemory;
  if (block->InitResult() != 0) {
    delete block;
    return kEndpointErrNoMemory;
  }
  long result = CallService(kCommToolKillRequestType, block, &block->fRequest, kKillPBRequestSize,
                            &block->fReply, kPlainReplySize, 0, 0);
  if (result == 0) {
    AppendPending(block);
    fAborting = 1;
  } else {
    delete block;
  }
  return result;
}

// ----- Life cycle -----

long TSerialEndpoint::Open(unsigned long client) {
  if (fState != kEndpointClosed) return kEndpointErrBadState;
  if (fBusy != 0) return kEndpointErrAlreadyWaiting;
  if (fAborting != 0) return kEndpointErrAborting;
  fState = kEndpointInFlux;
  long result = 0;
  if (fPending == nullptr) fPending = new (std::nothrow) CList;
  if (fPending == nullptr) result = kEndpointErrNoMemory;
  if (result == 0 && fGetPool == nullptr) result = InitGetPBList();
  if (result == 0 && fPutPool == nullptr) result = InitPutPBList();
  if (result == 0 && fEventPB == nullptr) {
    fEventPB = new (std::nothrow) TCommToolEventPB(0);
    if (fEventPB == nullptr || fEventPB->InitResult() != 0) result = kEndpointErrNoMemory;
  }
  if (result == 0) {
    fClientHandler = client;
    result = PostEventRequest();
  }
  if (result != 0) {
    // Nothing of the failed open stays behind: a later open starts afresh.
    NukeGetPBList();
    NukePutPBList();
    delete fEventPB;
    fEventPB = nullptr;
    fState = kEndpointClosed;
    return result;
  }
  fState = kEndpointUnbound;
  return 0;
}

long TSerialEndpoint::Close() {
  if (fState != kEndpointClosed && fState != kEndpointUnbound) return kEndpointErrBadState;
  if (IsPending(kEndpointAnyPending) != 0) return kEndpointErrAlreadyWaiting;
  if (fAborting != 0) return kEndpointErrAborting;
  long result = 0;
  if (fOwnsTool != 0) {
    // In the unbound state an event request is out and its reply points into fEventPB, which is
    // freed below; a closed endpoint has none.
    if (fState == kEndpointUnbound)
      KillKillKill(kCommToolGetEventRequestType, fEventPB != nullptr ? &fEventPB->fMessage : nullptr);
    TCommToolControlPB close(kCommToolClose, 0, 0, 0);
    fBusy = 1;
    result = CallService(kCommToolControlRequestType, &close, &close.fRequest, kControlPBRequestSize,
                         &close.fReply, kPlainReplySize, 0, 1);
    fBusy = 0;
    // Cleared even if the close failed, so that Delete does not send a second one; the endpoint
    // ends closed and the error is only reported.
    fOwnsTool = 0;
    if (result == 0) result = close.fReply.fResult;
  }
  fState = kEndpointClosed;
  NukePending();
  NukeGetPBList();
  NukePutPBList();
  delete fEventPB;
  fEventPB = nullptr;
  return result;
}

void TSerialEndpoint::NukePending() {
  if (fPending == nullptr) return;
  while (fPending->Count() > 0) {
    auto* block = static_cast<TCommToolPB*>(fPending->Last());
    fPending->RemoveAt(fPending->Count() - 1);
    // The timer goes before the block: its reference is the block's address, which a later block
    // could get again and then be killed by the old time-out.
    if (fEventHandler != nullptr) fEventHandler->KillTimer(reinterpret_cast<unsigned long>(block));
    block->fMessage.Abort();
    if (block == fPendingDisconnect) fPendingDisconnect = nullptr;
    delete block;
  }
}

// ----- Control calls -----

long TSerialEndpoint::ControlChecks(unsigned char sync) const {
  // A waiting synchronous call bars only another synchronous one; an asynchronous request may go
  // out beside it. An abort under way bars both.
  if (sync != 0 && fBusy != 0) return kEndpointErrAlreadyWaiting;
  if (fAborting != 0) return kEndpointErrAborting;
  return 0;
}

// The common course of a control call: the block is sent from the call's transient state; a
// synchronous call waits and sets the state from the tool's answer, an asynchronous one waits in the
// pending list for `HandleControlReply`. A time-out kills the request at the tool. A synchronous call
// that completed while an abort cleared the busy flag is taken back and answers "aborted".
long TSerialEndpoint::RunControl(TCommToolPB* block, void* request, unsigned long requestSize, void* reply,
                                 unsigned long replySize, unsigned long timeout, unsigned char sync,
                                 const ControlCourse& course) {
  // From here the block belongs to this method: it ends in the pending list or is deleted on the
  // way out, so callers must not touch it afterwards.
  if (sync == 0) {
    long result =
        CallService(kCommToolControlRequestType, block, request, requestSize, reply, replySize, timeout, 0);
    if (result == 0) {
      AppendPending(block);
      return 0;
    }
    if (result == kOSErrTimedOut) KillKillKill(kCommToolControlRequestType, &block->fMessage);
    delete block;
    if (!course.keepState) fState = course.failureState;
    return result;
  }
  // fBusy also carries news back: nAbort clears it while this call waits, and the test after the
  // answer sees that.
  fBusy = 1;
  long result =
      CallService(kCommToolControlRequestType, block, request, requestSize, reply, replySize, timeout, 1);
  if (result == kOSErrTimedOut) {
    KillKillKill(kCommToolControlRequestType, &block->fMessage);
  } else if (result == 0) {
    result = block->PlainReply()->fResult;
  }
  // For a release, "not connected" means there is nothing left to release, so the endpoint is idle
  // although the caller gets an error.
  if (course.notConnectedIdles && result == kCommToolNotConnected) {
    result = kEndpointErrBadState;
    fState = course.successState;
  } else if (!course.keepState) {
    fState = result == 0 ? course.successState : course.failureState;
  }
  if (result == 0 && course.connectValue != nullptr)
    *course.connectValue = static_cast<TCommToolConnectReply*>(reply)->fConnectValue;
  bool abortedMeanwhile = fBusy == 0;
  fBusy = 0;
  delete block;
  // The tool did what was asked although the call was aborted. A connect, for example, has set
  // kEndpointDataXfer, so nDisconnect takes it back to idle. fBusy is 0 again by now, which the
  // nested call needs: ControlChecks would refuse an unbind, and nDisconnect would start another
  // abort.
  if (abortedMeanwhile && result == 0) {
    if (course.undo == ControlCourse::kUndoByUnbind) {
      nUnBind(0, 1);
    } else if (course.undo == ControlCourse::kUndoByDisconnect) {
      nDisconnect(nullptr, 0, 0, 0, 1);
    }
    return kEndpointErrAborted;
  }
  return result;
}

namespace {

// Fills a bind request: the options only when the array holds some.
void FillBindRequest(TCommToolBindRequest& request, TOptionArray* options) {
  request.fOptionsShared = 0;
  request.fReserved3 = 1;
  // The request keeps the caller's pointer, so the array has to stay alive until the tool has
  // answered, in the asynchronous case beyond this call.
  if (options != nullptr && options->GetArrayCount() > 0) {
    request.fOptions.array = options;
    request.fOptionCount = options->GetArrayCount();
  }
}

}  // namespace

// Takes the endpoint from unbound through in-flux to idle, or back to unbound if the tool refuses.
// The state moves only after the block exists, so running out of memory leaves it as it was. The
// other calls that use RunControl follow the same course: checks, block, request, run.
long TSerialEndpoint::nBind(TOptionArray* options, unsigned long timeout, unsigned char sync) {
  if (fState != kEndpointUnbound) return kEndpointErrBadState;
  if (long result = ControlChecks(sync)) return result;
  auto* block =
      new (std::nothrow) TCommToolBindPB(kCommToolBind, fClientHandler, sync == 0, kEndpointBindComplete);
  if (block == nullptr || block->InitResult() != 0) {
    delete block;
    return kEndpointErrNoMemory;
  }
  FillBindRequest(block->fRequest, options);
  fState = kEndpointInFlux;
  ControlCourse course{kEndpointIdle, kEndpointUnbound, false, false, ControlCourse::kUndoByUnbind, nullptr};
  return RunControl(block, &block->fRequest, kBindPBRequestSize, &block->fReply, kPlainReplySize, timeout,
                    sync, course);
}

long TSerialEndpoint::nUnBind(unsigned long timeout, unsigned char sync) {
  if (fState != kEndpointIdle) return kEndpointErrBadState;
  if (long result = ControlChecks(sync)) return result;
  auto* block =
      new (std::nothrow) TCommToolBindPB(kCommToolUnbind, fClientHandler, sync == 0, kEndpointUnBindComplete);
  if (block == nullptr || block->InitResult() != 0) {
    delete block;
    return kEndpointErrNoMemory;
  }
  FillBindRequest(block->fRequest, nullptr);
  fState = kEndpointInFlux;
  // There is no undo: an unbind that completed during an abort answers "aborted" but leaves the
  // endpoint unbound.
  ControlCourse course{kEndpointUnbound, kEndpointIdle, false, false, ControlCourse::kNoUndo, nullptr};
  return RunControl(block, &block->fRequest, kBindPBRequestSize, &block->fReply, kPlainReplySize, timeout,
                    sync, course);
}

// Success ends in kEndpointInConnect, from where nAccept or nDisconnect goes on. The reply has a
// size of its own because it brings the connect value: RunControl stores it in *value for a
// synchronous call, and HandleControlReply puts it into the event for an asynchronous one.
long TSerialEndpoint::nListen(TOptionArray* options, CBufferSegment* data, long* value, unsigned long timeout,
                              unsigned char sync) {
  if (fState != kEndpointIdle) return kEndpointErrBadState;
  if (long result = ControlChecks(sync)) return result;
  auto* block = new (std::nothrow)
      TCommToolConnectPB(kCommToolListen, kEndpointListenComplete, fClientHandler, sync == 0);
  if (block == nullptr || block->InitResult() != 0) {
    delete block;
    return kEndpointErrNoMemory;
  }
  block->Prepare(options, data, value, sync);
  fState = kEndpointListening;
  ControlCourse course{
      kEndpointInConnect, kEndpointIdle, false, false, ControlCourse::kUndoByDisconnect, value};
  return RunControl(block, &block->fRequest, kConnectPBRequestSize, &block->fReply, kListenReplySize, timeout,
                    sync, course);
}

long TSerialEndpoint::nAccept(TEndpoint* acceptor, TOptionArray* options, CBufferSegment* data, long value,
                              unsigned long timeout, unsigned char sync) {
  if (fState != kEndpointInConnect) return kEndpointErrBadState;
  if (acceptor != this) return kEndpointErrWrongAcceptor;
  if (long result = ControlChecks(sync)) return result;
  auto* block = new (std::nothrow)
      TCommToolConnectPB(kCommToolAccept, kEndpointAcceptComplete, fClientHandler, sync == 0);
  if (block == nullptr || block->InitResult() != 0) {
    delete block;
    return kEndpointErrNoMemory;
  }
  block->Prepare(options, data, nullptr, sync);
  block->fRequest.fConnectValue = value;
  // The state stays kEndpointInConnect while the accept is out, and HandleControlReply tests for
  // just that value. A failure drops the endpoint to idle, so another accept needs a new listen
  // first.
  ControlCourse course{
      kEndpointDataXfer, kEndpointIdle, false, false, ControlCourse::kUndoByDisconnect, nullptr};
  return RunControl(block, &block->fRequest, kConnectPBRequestSize, &block->fReply, kPlainReplySize, timeout,
                    sync, course);
}

long TSerialEndpoint::nConnect(TOptionArray* options, CBufferSegment* data, long* value,
                               unsigned long timeout, unsigned char sync) {
  if (fState != kEndpointIdle) return kEndpointErrBadState;
  if (long result = ControlChecks(sync)) return result;
  auto* block = new (std::nothrow)
      TCommToolConnectPB(kCommToolConnect, kEndpointConnectComplete, fClientHandler, sync == 0);
  if (block == nullptr || block->InitResult() != 0) {
    delete block;
    return kEndpointErrNoMemory;
  }
  block->Prepare(options, data, value, sync);
  fState = kEndpointOutConnect;
  ControlCourse course{
      kEndpointDataXfer, kEndpointIdle, false, false, ControlCourse::kUndoByDisconnect, nullptr};
  return RunControl(block, &block->fRequest, kConnectPBRequestSize, &block->fReply, kPlainReplySize, timeout,
                    sync, course);
}

long TSerialEndpoint::nRelease(unsigned long timeout, unsigned char sync) {
  if (fState != kEndpointDataXfer && fState != kEndpointInRelease) return kEndpointErrBadState;
  if (long result = ControlChecks(sync)) return result;
  auto* block = new (std::nothrow)
      TCommToolControlPB(kCommToolRelease, kEndpointReleaseComplete, fClientHandler, sync == 0);
  if (block == nullptr || block->InitResult() != 0) {
    delete block;
    return kEndpointErrNoMemory;
  }
  fState = kEndpointOutRelease;
  ControlCourse course{kEndpointIdle, kEndpointDataXfer, false, true, ControlCourse::kNoUndo, nullptr};
  return RunControl(block, &block->fRequest, kControlPBRequestSize, &block->fReply, kPlainReplySize, timeout,
                    sync, course);
}

long TSerialEndpoint::nOptMgmt(unsigned long opCode, TOptionArray* options, unsigned long timeout,
                               unsigned char sync) {
  if (fState == kEndpointClosed) return kEndpointErrBadState;
  if (options == nullptr || options->GetArrayCount() == 0) return kEndpointErrNoOptions;
  if (long result = ControlChecks(sync)) return result;
  auto* block = new (std::nothrow) TCommToolOptMgmtPB(fClientHandler, sync == 0);
  if (block == nullptr || block->InitResult() != 0) {
    delete block;
    return kEndpointErrNoMemory;
  }
  block->fRequest.fOptions.array = options;
  block->fRequest.fOptionCount = options->GetArrayCount();
  block->fRequest.fOpCode = opCode;
  block->fRequest.fOptionsShared = 0;
  block->fRequest.fReserved = 1;
  if (sync == 0) {
    // HandleControlReply fills in the result and the client but neither the code nor the options,
    // so those have to be set here.
    block->fEvent.fResult = 0;
    block->fEvent.fClient = fClientHandler;
    block->fEvent.fCode = kEndpointOptMgmtComplete;
    block->fEvent.fOptions = options;
  }
  // keepState is set, so the two states are not used. Writing back the state from the start of the
  // call would undo a change that a comm event made during the wait.
  ControlCourse course{fState, fState, true, false, ControlCourse::kNoUndo, nullptr};
  return RunControl(block, &block->fRequest, kOptMgmtPBRequestSize, &block->fReply, kPlainReplySize, timeout,
                    sync, course);
}

// ----- Disconnect -----

long TSerialEndpoint::nDisconnect(CBufferSegment* data, long reason, long value, unsigned long timeout,
                                  unsigned char sync) {
  if (fState != kEndpointInConnect && fState != kEndpointDataXfer && fState != kEndpointOutRelease &&
      fState != kEndpointInRelease)
    return kEndpointErrBadState;
  // Other requests have to end before the disconnect. A synchronous call waits for the abort and
  // then sends; an asynchronous one posts the kill and parks the block in fPendingDisconnect for
  // HandleAbortReply. With nothing out, both send at once.
  const bool out = IsPending(kEndpointAnyPending) != 0;
  if (out) {
    if (long result = nAbort(sync)) return result;
  }
  auto* block = new (std::nothrow) TCommToolDisconnectPB(fClientHandler, sync == 0);
  if (block == nullptr || block->InitResult() != 0) {
    delete block;
    return kEndpointErrNoMemory;
  }
  block->fRequest.fReserved[0] = reinterpret_cast<unsigned long>(data);
  block->fRequest.fReserved[1] = static_cast<unsigned long>(value);
  block->fRequest.fReserved[2] = static_cast<unsigned long>(reason);
  block->fRequest.fReserved[3] = 0;
  if (sync != 0 || !out) {
    long result = SendDisconnect(block, timeout, sync);
    if (sync == 0 && result == 0) return 0;
    delete block;
    return result;
  }
  // Sent when the abort's reply arrives; until then the block keeps the time-out.
  block->fReply.fResult = static_cast<long>(timeout);
  delete fPendingDisconnect;  // none can wait here: the abort out refuses a second disconnect
  // With a time-out of 5000, fReply.fResult holds 5000 until HandleAbortReply reads it and passes
  // it to SendDisconnect.
  fPendingDisconnect = block;
  return 0;
}

long TSerialEndpoint::SendDisconnect(TCommToolDisconnectPB* block, unsigned long timeout,
                                     unsigned char sync) {
  // The block stays the caller's, except after an asynchronous send that succeeded, when it is in
  // the pending list. A failure sets the state to data transfer, so a disconnect can be tried
  // again; "not connected" as a synchronous answer means idle.
  fState = kEndpointInFlux;
  if (sync != 0) fBusy = 1;
  // For a parked disconnect the field still holds the time-out, which must not be read as the
  // tool's result.
  block->fReply.fResult = 0;
  long result = CallService(kCommToolControlRequestType, block, &block->fRequest, kDisconnectPBRequestSize,
                            &block->fReply, kPlainReplySize, timeout, sync);
  if (result == kOSErrTimedOut) {
    KillKillKill(kCommToolControlRequestType, &block->fMessage);
    fState = kEndpointDataXfer;
    fBusy = 0;
    return kOSErrTimedOut;
  }
  if (sync == 0) {
    if (result == 0) {
      AppendPending(block);
    } else {
      fState = kEndpointDataXfer;
    }
    return result;
  }
  if (result == 0) result = block->fReply.fResult;
  if (result == kCommToolNotConnected) {
    result = kEndpointErrBadState;
    fState = kEndpointIdle;
  } else {
    fState = result == 0 ? kEndpointIdle : kEndpointDataXfer;
  }
  fBusy = 0;
  return result;
}

// ----- Aborts and time-outs -----

long TSerialEndpoint::nAbort(unsigned char sync) {
  // One abort at a time. An asynchronous one posts the kill and returns. A synchronous one has
  // three ways: a lone waiting call is killed directly, asynchronous requests are killed by a
  // posted request whose reply is waited for, and with nothing out the answer is 0.
  if (fAborting != 0) return kEndpointErrAborting;
  if (sync == 0) return PostKill(kAbortChannels, 1);
  const bool asyncOut = PendingCount() > 0;
  if (fBusy != 0 && !asyncOut) {
    fAborting = 1;
    long result = KillKillKill(kAbortChannels, nullptr);
    fAborting = 0;
    // This is the signal RunControl looks for after its wait.
    fBusy = 0;
    return result;
  }
  if (!asyncOut) return 0;
  if (fAbortWait == nullptr) {
    fAbortWait = new (std::nothrow) TPseudoSyncState;
    if (fAbortWait == nullptr) return kEndpointErrNoMemory;
    if (long result = fAbortWait->Init()) {
      delete fAbortWait;
      fAbortWait = nullptr;
      return result;
    }
  }
  // No client event is asked for: this caller learns of the end through fAbortWait.
  if (long result = PostKill(kAbortChannels, 0)) return result;
  fAbortWaiter = 1;
  long result = fAbortWait->Block(0);
  // Nobody waits any more, so the abort's late reply must not unblock fAbortWait.
  if (result != 0) fAbortWaiter = 0;
  return result;
}

long TSerialEndpoint::Timeout(unsigned long reference) {
  auto* block = reinterpret_cast<TCommToolPB*>(reference);
  // The address may be that of a block already gone, so it is compared with fTimedTransfer and
  // looked up in the list before it is used.
  if (block != nullptr && block == fTimedTransfer) {
    // Set before the kill, because the kill waits and other forks can run meanwhile.
    fTimedTransferExpired = 1;
    return KillKillKill(block->fChannel, nullptr);
  }
  if (!IsInPending(block)) return 0;
  return KillKillKill(block->fChannel, nullptr);
}

long TSerialEndpoint::WaitForEvent(unsigned long timeout) {
  // HandleCommEvent tests this flag and ends the wait. The event itself goes to the client, not to
  // this caller, who gets just the result of the wait.
  fWaitingForEvent = 1;
  if (fEventWait == nullptr) {
    fEventWait = new (std::nothrow) TPseudoSyncState;
    long result = fEventWait == nullptr ? kEndpointErrNoMemory : fEventWait->Init();
    if (result != 0) {
      delete fEventWait;
      fEventWait = nullptr;
      fWaitingForEvent = 0;
      return result;
    }
  }
  long result = fEventWait->Block(timeout);
  fWaitingForEvent = 0;
  return result;
}

// ----- Completions -----

long TSerialEndpoint::HandleComplete(TUMsgToken* token, unsigned long*, TAEvent*) {
  if (token == nullptr) return 0;
  auto names = [token](const TCommToolPB* block) {
    unsigned long id = block->fMessage.GetMsgId();
    // An id of 0 belongs to a message not set up, and would otherwise match a token that has 0 in
    // one of its fields.
    return id != 0 && (token->fMsgId == id || token->fCollectedId == id);
  };
  // Tested apart because this block is not in fPending; it stays in use and is not deleted.
  if (fEventPB != nullptr && names(fEventPB)) {
    HandleCommEvent();
    return 0;
  }
  if (fPending == nullptr) return 0;
  TCommToolPB* block = nullptr;
  for (long k = 0; k < fPending->Count(); ++k) {
    auto* candidate = static_cast<TCommToolPB*>(fPending->At(k));
    if (names(candidate)) {
      block = candidate;
      // Off the list before it is handled, so a client called from there no longer finds the
      // request pending and can start the next.
      fPending->RemoveAt(k);
      break;
    }
  }
  if (block == nullptr) return 0;
  if (fEventHandler != nullptr) fEventHandler->KillTimer(reinterpret_cast<unsigned long>(block));
  switch (block->fChannel) {
    case kCommToolGetRequestType:
      HandleReceiveReply(static_cast<TCommToolGetPB*>(block));
      break;
    case kCommToolPutRequestType:
      HandleSendReply(static_cast<TCommToolPutPB*>(block));
      break;
    case kCommToolControlRequestType:
      HandleControlReply(block);
      break;
    case kCommToolKillRequestType:
      HandleAbortReply(static_cast<TCommToolAbortPB*>(block));
      break;
    default:
      delete block;
      break;
  }
  return 0;
}

void TSerialEndpoint::HandleControlReply(TCommToolPB* block) {
  long result = block->PlainReply()->fResult;
  unsigned long code = block->ControlRecord() != nullptr ? block->ControlRecord()->fRequestCode : 0;
  // Moves the state only when the endpoint is still where the request left it.
  auto from = [this](long before, long after) {
    if (fState == before) fState = after;
  };
  // Success sets the new state outright, while an ordinary failure only steps back from the state
  // the request left. If a disconnect event has already made the endpoint idle, for example, a
  // disconnect that then fails finds no kEndpointInFlux and leaves it idle.
  switch (code) {
    case kCommToolConnect:
      if (result == 0)
        fState = kEndpointDataXfer;
      else
        from(kEndpointOutConnect, kEndpointIdle);
      break;
    case kCommToolListen:
      if (result == 0)
        fState = kEndpointInConnect;
      else
        from(kEndpointListening, kEndpointIdle);
      break;
    case kCommToolAccept:
      if (result == 0)
        fState = kEndpointDataXfer;
      else
        from(kEndpointInConnect, kEndpointIdle);
      break;
    case kCommToolDisconnect:
    case kCommToolRelease:
      if (result == 0) {
        fState = kEndpointIdle;
      } else if (result == kCommToolNotConnected) {
        fState = kEndpointIdle;
        result = kEndpointErrBadState;
      } else {
        from(code == kCommToolDisconnect ? kEndpointInFlux : kEndpointOutRelease, kEndpointDataXfer);
      }
      if (block == fPendingDisconnect) fPendingDisconnect = nullptr;
      break;
    case kCommToolBind:
      if (result == 0)
        fState = kEndpointIdle;
      else
        from(kEndpointInFlux, kEndpointUnbound);
      break;
    case kCommToolUnbind:
      if (result == 0)
        fState = kEndpointUnbound;
      else
        from(kEndpointInFlux, kEndpointIdle);
      break;
    default:
      break;
  }
  TEndpointEvent* event = block->EventRecord();
  if (fClientHandler != 0 && block->fNotify != 0 && event != nullptr) {
    event->fResult = result;
    event->fClient = fClientHandler;
    // These three share TCommToolConnectPB, so the cast holds; the value is moved over from the
    // reply, as the client is handed only the event.
    if (code == kCommToolConnect || code == kCommToolListen || code == kCommToolAccept) {
      auto* connect = static_cast<TCommToolConnectPB*>(block);
      connect->fEvent.fConnectValue = connect->fReply.fConnectValue;
    }
    DeliverToClient(event);
  }
  delete block;
}

void TSerialEndpoint::HandleCommEvent() {
  const TCommToolGetEventReply& reply = fEventPB->fReply;
  // A killed request brings no event and is not sent again, which is how Close and
  // DeleteLeavingTool stop the round.
  if (reply.fResult != kCommToolKilled) {
    if (reply.fEventCode == static_cast<unsigned long>(kEndpointDisconnectEvent)) {
      fState = kEndpointIdle;
    } else if (reply.fEventCode == static_cast<unsigned long>(kEndpointReleaseEvent)) {
      fState = kEndpointInRelease;
    }
    // Taken from the reply before the request goes out again and the tool may answer into it.
    TDefaultEvent event;
    event.fResult = reply.fResult;
    event.fClient = fClientHandler;
    event.fCode = static_cast<long>(reply.fEventCode);
    event.fData = static_cast<long>(reply.fEventValue);
    event.fTime = reply.fEventTime;
    event.fServiceId = reply.fServiceId;
    // Sent again before the client is called, so that the next event has a request waiting even
    // while the client is still busy with this one.
    if (fState != kEndpointClosed) PostEventRequest();
    DeliverToClient(&event);
  }
  // Outside the test above, so that a killed event request also frees the waiter.
  if (fWaitingForEvent != 0 && fEventWait != nullptr) fEventWait->Unblock();
}

void TSerialEndpoint::HandleAbortReply(TCommToolAbortPB* block) {
  // Cleared first: a client told below may start new requests, which fAborting would refuse.
  fAborting = 0;
  fBusy = 0;
  long result = block->fReply.fResult;
  if (result == kCommToolTerminated) result = 0;
  // The reply goes to one taker: the caller blocked in nAbort, else a parked disconnect, else the
  // client. While a disconnect is parked the client gets no abort event, just the disconnect's
  // completion.
  if (fAbortWaiter != 0) {
    fAbortWaiter = 0;
    if (fAbortWait != nullptr) fAbortWait->Unblock();
  } else if (fPendingDisconnect != nullptr) {
    TCommToolDisconnectPB* disconnect = fPendingDisconnect;
    long disconnected = result;
    // After a failed abort the disconnect is not sent; its completion event carries the abort's
    // error.
    if (result == 0) {
      auto timeout = static_cast<unsigned long>(disconnect->fReply.fResult);
      disconnected = SendDisconnect(disconnect, timeout, 0);
      if (disconnected == 0) {
        // The disconnect now waits for its own reply in the pending list.
        fPendingDisconnect = nullptr;
        delete block;
        return;
      }
    }
    fPendingDisconnect = nullptr;
    // SendDisconnect returns an asynchronous failure as it came, so "not connected" is turned into
    // the idle state and a bad-state error here.
    if (disconnected == kCommToolNotConnected) {
      disconnected = kEndpointErrBadState;
      fState = kEndpointIdle;
    } else if (fState == kEndpointInFlux) {
      fState = kEndpointDataXfer;
    }
    if (disconnect->fNotify != 0 && fClientHandler != 0) {
      disconnect->fEvent.fResult = disconnected;
      disconnect->fEvent.fClient = fClientHandler;
      DeliverToClient(&disconnect->fEvent);
    }
    delete disconnect;
  } else if (fClientHandler != 0 && block->fNotify != 0) {
    // The event is a copy of its own, not part of the block, so the block can go first and nothing
    // here is touched after the client returns.
    TEndpointEvent event(result, fClientHandler, kEndpointAbortComplete);
    delete block;
    DeliverToClient(&event);
    return;
  }
  delete block;
}
