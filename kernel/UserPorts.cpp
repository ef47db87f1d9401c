// Ports, message tokens and asynchronous messages: each operation composes the kernel's flags and
// makes the send, receive, copy and completion calls in the order the kernel expects.
#include "kernel/UserPorts.h"

#include "kernel/GenericCalls.h"
#include "kernel/SystemCalls.h"
#include "kernel/UserTime.h"
#include "kernel/host/KernelErrors.h"

// UserInit points this handle at the kernel's well-known null port.
TUPort gUNullPort;

namespace {

// Message buffers are read-only to the receiver; reply buffers take its copies.
constexpr unsigned long kMessageBufferPermissions = kSMemOthersReadOnly;
constexpr unsigned long kReplyBufferPermissions = 0;

// Sets a message's timer parameters: a timeout and, when given, the time its delivery waits for.
long SetTimer(unsigned long msgId, unsigned long timeout, const TTime* delayUntil) {
  return TUSharedMemMsg(msgId).SetTimerParms(timeout, delayUntil);
}

// The check-for-done call on an asynchronous message in one of its three modes.
long CheckForDone(unsigned long msgId, unsigned long mode, unsigned long* id, unsigned long* replyId,
                  unsigned long* type, unsigned long* signature) {
  return SMemMsgCheckForDoneSWI(msgId, mode, id, replyId, type, signature);
}

// Asks for the state of a message without waiting for it or cancelling it, unlike the two other
// modes.
constexpr unsigned long kCheckForDonePoll = 0;

// The task's own message carries its synchronous calls, its receives among them. Left pending by an
// asynchronous send it would make each of them answer "busy", and a task that sent to its own port
// could never receive what it sent; so the sends refuse it before anything is set.
bool IsAsynchronousFromOwnMessage(unsigned long msgId, unsigned long flags) {
  return msgId == kLocalOwnMessage && (flags & kSendAsync) != 0;
}

}  // namespace

void UserInit() {
  // The call table comes first, so that the handles filled in below already find their system
  // calls installed.
  InstallKernelCalls();
  InstallProtocolMonitorHooks();
  gUObjectMgrMonitor.CopyObject(GetPortInfo(kWellKnownObjectManager));
  gUNullPort.CopyObject(GetPortInfo(kWellKnownNullPort));
}

// ----- TUMsgToken -----

long TUMsgToken::CashMessageToken(unsigned long* size, void* buffer, unsigned long bufferSize,
                                  unsigned long offset, unsigned char complete) {
  unsigned long copied = 0;
  long result = CopyFromSharedMemory(fMsgId, buffer, bufferSize, offset, fMsgId, fSignature, &copied);
  if (size != nullptr) *size = copied;
  // A message cut by a short buffer still counts as received: the caller gets the size error, but
  // a completion sent here carries 0. Other errors complete the message at once, whatever the
  // caller asked, so that its sender is not left waiting.
  bool failed = result != 0 && result != kOSErrSizeTooLargeError;
  // When a reply is expected, a good copy leaves the message pending even with complete set,
  // because ReplyRPC completes it later.
  if (failed || (complete != 0 && fReplyId == 0)) SMemMsgMsgDoneSWI(fMsgId, failed ? result : 0, fSignature);
  return result;
}

long TUMsgToken::ReplyRPC(void* buffer, unsigned long size, long result) {
  // The reply is copied before the message is completed, since completion lets the sender go on
  // and read its reply memory. A failed copy does not stop the completion; its error is answered
  // to the replier in preference to the completion's own.
  long copyResult = 0;
  if (buffer != kKeepBuffer && size != 0)
    copyResult = SMemCopyToSharedSWI(fReplyId, buffer, size, 0, fMsgId, fSignature);
  long done = SMemMsgMsgDoneSWI(fMsgId, result, fSignature);
  return copyResult != 0 ? copyResult : done;
}

long TUMsgToken::GetUserRefCon(unsigned long* refCon) {
  // For a collected receive, fMsgId names the message that was taken, while the constant wanted is
  // the one set on the receiver's own asynchronous message, kept in fCollectedId.
  return SMemMsgGetUserRefConSWI(fCollectedId != 0 ? fCollectedId : fMsgId, refCon);
}

// ----- TUAsyncMessage -----

TUAsyncMessage::TUAsyncMessage(const TUAsyncMessage& other) {
  fMsg.CopyObject(other.fMsg.GetId());
  fReplyMem.CopyObject(other.fReplyMem.GetId());
}

TUAsyncMessage::TUAsyncMessage(unsigned long msgId, unsigned long replyId) {
  fMsg.CopyObject(msgId);
  fReplyMem.CopyObject(replyId);
}

TUAsyncMessage& TUAsyncMessage::operator=(const TUAsyncMessage& other) {
  if (this != &other) {
    fMsg.CopyObject(other.fMsg.GetId());
    fReplyMem.CopyObject(other.fReplyMem.GetId());
  }
  return *this;
}

TUAsyncMessage& TUAsyncMessage::operator=(const TUMsgToken& token) {
  // A token from a collected receive or an abort names the asynchronous message itself, so only
  // that handle is replaced and the reply memory stays as it was.
  if (token.fCollectedId != 0) {
    fMsg.CopyObject(token.fCollectedId);
  } else {
    fMsg.CopyObject(token.fMsgId);
    fReplyMem.CopyObject(token.fReplyId);
  }
  return *this;
}

long TUAsyncMessage::Init(unsigned char wantReply) {
  long result = fMsg.Init();
  if (result != 0 || wantReply == 0) return result;
  result = fReplyMem.Init();
  // The message goes again when its reply memory cannot be made, so that a failed Init does not
  // leave half a pair behind.
  if (result != 0) fMsg.DestroyObject();
  return result;
}

long TUAsyncMessage::SetCollectorPort(unsigned long portId) {
  return fMsg.SetMsgAvailPort(portId);
}

long TUAsyncMessage::GetResult(unsigned long* msgId, unsigned long* replyId, unsigned long* type,
                               unsigned long* signature) {
  return CheckForDone(fMsg.GetId(), kCheckForDonePoll, msgId, replyId, type, signature);
}

long TUAsyncMessage::BlockTillDone(unsigned long* msgId, unsigned long* replyId, unsigned long* type,
                                   unsigned long* signature) {
  return CheckForDone(fMsg.GetId(), kCheckForDoneWait, msgId, replyId, type, signature);
}

long TUAsyncMessage::Abort() {
  return CheckForDone(fMsg.GetId(), kCheckForDoneCancel, nullptr, nullptr, nullptr, nullptr);
}

long TUAsyncMessage::Abort(TUMsgToken* token, unsigned long* type) {
  unsigned long msgId = 0, replyId = 0, signature = 0, kind = 0;
  long result = CheckForDone(fMsg.GetId(), kCheckForDoneCancel, &msgId, &replyId, &kind, &signature);
  // The token is filled in even when the cancel fails, with zeros for whatever the kernel did not
  // report. Its collected id is this message, so GetUserRefCon and assignment from the token lead
  // back to it.
  if (token != nullptr) {
    token->fMsgId = msgId;
    token->fReplyId = replyId;
    token->fSignature = signature;
    token->fCollectedId = fMsg.GetId();
  }
  if (type != nullptr) *type = kind;
  return result;
}

// ----- TUPort -----

long TUPort::Init() {
  ObjectMessage request{};
  return MakeObject(kObjectKindPort, &request, kCreatePlainLength);
}

long TUPort::SendGoo(unsigned long msgId, unsigned long replyId, void* buffer, unsigned long size,
                     unsigned long type, unsigned long flags, unsigned char urgent, unsigned long timeout,
                     const TTime* delayUntil) {
  // This comes before the buffer is attached, so a refused send leaves the task's own message as
  // it was.
  if (IsAsynchronousFromOwnMessage(msgId, flags)) return kOSErrMessageBusy;
  if (buffer != kKeepBuffer) {
    if (long result = SMemSetBufferSWI(msgId, buffer, size, kMessageBufferPermissions)) return result;
  }
  if (urgent != 0) flags |= kSendUrgent;
  if (timeout != 0) flags |= kSendUseTimeout;
  // A delay time sets the timer parameters even with a timeout of 0, and only kSendDelayed is then
  // added. With neither a timeout nor a delay the parameters are left alone, unless the caller's
  // flags already ask for a timeout.
  if (delayUntil != nullptr) {
    if (long result = SetTimer(msgId, timeout, delayUntil)) return result;
    flags |= kSendDelayed;
  } else if (flags & kSendUseTimeout) {
    if (long result = SetTimer(msgId, timeout, nullptr)) return result;
  }
  return PortSendSWI(fId, msgId, replyId, type, flags);
}

long TUPort::SendRPCGoo(unsigned long msgId, unsigned long replyId, unsigned long* replySize, void* buffer,
                        unsigned long size, unsigned long type, unsigned long flags, unsigned char urgent,
                        void* replyBuffer, unsigned long replyBufferSize, unsigned long timeout,
                        const TTime* delayUntil) {
  // SendGoo makes the same test, but only after the reply buffer would have been changed.
  if (IsAsynchronousFromOwnMessage(msgId, flags)) return kOSErrMessageBusy;
  if (replyBuffer != kKeepBuffer) {
    // The reply buffer must be attached before the send, because the receiver may reply before the
    // send call returns.
    if (long result = SMemSetBufferSWI(replyId, replyBuffer, replyBufferSize, kReplyBufferPermissions))
      return result;
  }
  long result = SendGoo(msgId, replyId, buffer, size, type, flags, urgent, timeout, delayUntil);
  // After an asynchronous send there is no reply to measure yet, so replySize is not written; the
  // caller learns of the end through GetResult, BlockTillDone or the collector port.
  if (result != 0 || (flags & kSendAsync)) return result;
  return SMemGetSizeSWI(replyId, replySize, nullptr, nullptr);
}

long TUPort::Receive(unsigned long* size, void* buffer, unsigned long bufferSize, TUMsgToken* token,
                     unsigned long* type, unsigned long timeout, unsigned long filter, unsigned char noWait,
                     unsigned char tokenOnly) {
  // Clearing the token first means that an early return cannot leave the ids of an earlier message
  // in it.
  if (token != nullptr) *token = TUMsgToken();
  unsigned long flags = noWait != 0 ? kSendNoWait : 0;
  // A timeout of 0 sets no limit. It fits the 0 that a timer queue's Check answers when it is
  // empty, so TimedReceive can pass that value straight on.
  if (timeout != 0) {
    if (long result = SetTimer(kLocalOwnMessage, timeout, nullptr)) return result;
    flags |= kSendUseTimeout;
  }
  unsigned long msgId = 0, replyId = 0, kind = 0, signature = 0;
  long result = PortReceiveSWI(fId, kLocalOwnMessage, filter, flags, &msgId, &replyId, &kind, &signature);
  // Nothing was received, so there is no message to complete, and size and type stay as the caller
  // left them.
  if (result != 0) return result;

  unsigned long collectedId = 0;
  unsigned long received = 0;
  bool fetch = true;
  if (kind & kMsgReceiveCompletion) {
    // The completion of an asynchronous receive: the message it took is still to be fetched.
    unsigned long taken = 0, takenReply = 0, takenType = 0, takenSignature = 0;
    long done = CheckForDone(msgId, kCheckForDonePoll, &taken, &takenReply, &takenType, &takenSignature);
    if (done != 0) {
      result = done;
      // The taken message is unknown, so msgId still names the asynchronous one, and the error is
      // reported on that below.
      fetch = false;
    } else {
      collectedId = msgId;
      msgId = taken;
      replyId = takenReply;
      // The completion bit is put back onto the taken message's type, so that the caller can tell
      // a collected receive from a direct one.
      kind = takenType | kMsgReceiveCompletion;
      signature = takenSignature;
    }
  }
  // The completion of an asynchronous send carries nothing to copy.
  if (fetch && !(kind & kMsgSendCompletion)) {
    // Only the size is reported here; the holder of the token fetches the contents later with
    // CashMessageToken.
    if (tokenOnly != 0)
      result = SMemGetSizeSWI(msgId, &received, nullptr, nullptr);
    else
      result = CopyFromSharedMemory(msgId, buffer, bufferSize, 0, msgId, signature, &received);
  }

  if (type != nullptr) *type = kind;
  if (size != nullptr) *size = received;
  if (token != nullptr) {
    token->fMsgId = msgId;
    token->fReplyId = replyId;
    token->fSignature = signature;
    token->fCollectedId = collectedId;
  }
  bool kept = result == 0 || result == kOSErrSizeTooLargeError;
  // The message stays pending when the token's holder still has to fetch it or reply to it. That
  // holder must then finish it through CashMessageToken or ReplyRPC, or the sender goes on
  // waiting.
  if (token != nullptr && kept && (tokenOnly != 0 || replyId != 0)) return result;
  // Here the message ends now. With no token and a reply id of 7, a good copy completes it with
  // kOSErrNoReplyComing, since nobody could reply; with no reply id it completes with 0. An error,
  // a cut message included, is passed on to the sender.
  long completion = result != 0 ? result : (replyId != 0 ? kOSErrNoReplyComing : 0);
  SMemMsgMsgDoneSWI(msgId, completion, signature);
  return result;
}

long TUPort::Receive(TUAsyncMessage* message, unsigned long timeout, unsigned long filter,
                     unsigned char noWait) {
  // With a message the receive is asynchronous and reports through that message later, which is
  // why no results are collected below. Without one the task's own message carries an ask-only
  // receive.
  unsigned long msgId = message != nullptr ? message->fMsg.GetId() : kLocalOwnMessage;
  unsigned long flags = message != nullptr ? kSendAsync : kSendAskOnly;
  if (noWait != 0) flags |= kSendNoWait;
  if (timeout != 0) {
    if (long result = SetTimer(msgId, timeout, nullptr)) return result;
    flags |= kSendUseTimeout;
  }
  return PortReceiveSWI(fId, msgId, filter, flags, nullptr, nullptr, nullptr, nullptr);
}

long TUPort::ResetMsgFilter(TUAsyncMessage* message, unsigned long filter) {
  // A null message is passed to the kernel as id 0.
  return PortResetFilterSWI(fId, message != nullptr ? message->fMsg.GetId() : 0, filter);
}

long TUPort::Reset(unsigned long sendersCode, unsigned long receiversCode) {
  return GenericSWI(kGenericResetPort, fId, sendersCode, receiversCode);
}
