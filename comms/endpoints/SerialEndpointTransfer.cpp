// The serial endpoint's sends and receives. Each transfer is one request on the tool's put or get
// channel whose buffer list holds the caller's memory (the tool reads or fills it in place). The
// blocks come from two pools and go back to them, so that a steady stream of transfers allocates
// nothing.
#include <new>

#include "comms/endpoints/EndpointEventHandler.h"
#include "comms/endpoints/SerialEndpoint.h"
#include "comms/tools/CommErrors.h"
#include "kernel/host/KernelErrors.h"

namespace {

// Hides what lies past the bytes received and goes back to the segment's start.
void TrimToReceived(CBufferSegment* segment, long count) {
  // With a segment of 100 bytes and a count of 30, the last 70 are hidden. A negative count, or
  // one that reaches the segment's size, hides nothing, but the seek to the start still happens.
  long size = segment->GetSize();
  if (count >= 0 && size > count) segment->Hide(size - count, kHideEnd);
  segment->Seek(0, kSeekFromStart);
}

// The count of a request that carries the options: none for an empty array.
void OptionsFor(TOptionArray* options, TCommToolOptions& field, long& count) {
  // Cleared first because the request sits in a reused block and could still point at an earlier
  // transfer's options.
  field.array = nullptr;
  count = 0;
  if (options != nullptr && options->GetArrayCount() > 0) {
    field.array = options;
    count = options->GetArrayCount();
  }
}

// Makes a pool block's buffer list, and its segment when one is asked for.
template <class Block>
bool FurnishBlock(Block* block, unsigned char needSegment) {
  // The list is made once and stays with the block: ReturnToPool empties it but keeps it. If Init
  // fails, the pointer is cleared along with the list, so the block never holds a deleted one.
  if (block->fList == nullptr) {
    block->fList = new (std::nothrow) CBufferList;
    if (block->fList == nullptr) return false;
    if (block->fList->Init(false) != 0) {
      delete block->fList;
      block->fList = nullptr;
      return false;
    }
  }
  // A block that once served a bare buffer keeps its segment, so one may be present even when none
  // is asked for.
  if (needSegment != 0 && block->fSegment == nullptr) {
    block->fSegment = new (std::nothrow) CBufferSegment;
    if (block->fSegment == nullptr) return false;
  }
  return true;
}

// Takes the pool's last block, or makes one when the pool is empty or null. The caller owns the
// result until it goes to ReturnToPool. A block that cannot be furnished is deleted, even if it
// came from the pool.
template <class Block>
Block* TakeFromPool(CList* pool, unsigned char needSegment) {
  Block* block = nullptr;
  if (pool != nullptr && pool->Count() > 0) {
    block = static_cast<Block*>(pool->Last());
    pool->RemoveAt(pool->Count() - 1);
  } else {
    block = new (std::nothrow) Block(0, 0);
    if (block == nullptr) return nullptr;
    if (block->InitResult() != 0) {
      delete block;
      return nullptr;
    }
  }
  if (!FurnishBlock(block, needSegment)) {
    delete block;
    return nullptr;
  }
  return block;
}

// Strips the block of everything that refers to the last caller, then stores it. The block must
// not be used after this call, since it is deleted when there is no pool or the insertion fails.
template <class Block>
void ReturnToPool(CList* pool, Block* block) {
  if (pool == nullptr) {
    delete block;
    return;
  }
  // Without this, the next transfer's InsertLast would add its segment behind the old one, and the
  // tool would work on both callers' memory.
  if (block->fList != nullptr) block->fList->RemoveAll();
  if (block->fSegment != nullptr) block->fSegment->Init(nullptr, 0);
  block->fEvent.fBuffer = nullptr;
  block->fEvent.fSegment = nullptr;
  block->fEvent.fOptions = nullptr;
  if (pool->Insert(block) != 0) delete block;
}

// Seeds the new pool with one block that has a list but no segment. The old value of the pointer
// is overwritten, so an existing pool must go through DeletePool first.
template <class Block>
long MakePool(CList*& pool) {
  pool = new (std::nothrow) CList;
  if (pool == nullptr) return kEndpointErrNoMemory;
  // The null pool makes TakeFromPool build a new block instead of looking in the list, which is
  // still empty.
  Block* block = TakeFromPool<Block>(nullptr, 0);
  if (block == nullptr || pool->Insert(block) != 0) {
    delete block;
    delete pool;
    pool = nullptr;
    return kEndpointErrNoMemory;
  }
  return 0;
}

// Frees only the blocks lying in the pool; those out on a transfer are not in the list. As the
// pointer becomes null, a block released later is deleted by ReturnToPool, and a second call does
// nothing.
template <class Block>
void DeletePool(CList*& pool) {
  if (pool == nullptr) return;
  for (long k = 0; k < pool->Count(); ++k)
    delete static_cast<Block*>(pool->At(k));
  delete pool;
  pool = nullptr;
}

}  // namespace

// ----- Synchronous transfers -----

// A time-out that the kernel keeps ends the wait without the tool's answer: bytes the tool moved just
// before the kill reached it would be lost to the caller. So the endpoint's timer keeps the time-out
// while the world's other fork serves events: when it fires, the channel is killed and the tool's
// answer still comes back, killed or complete with the bytes it moved. The kernel's time-out, at twice
// the time, only ends a wait in a world whose timers cannot run meanwhile.
long TSerialEndpoint::CallTransfer(unsigned long type, TCommToolPB* block, void* request,
                                   unsigned long requestSize, void* reply, unsigned long replySize,
                                   unsigned long timeout, bool noForks, bool* expired) {
  *expired = false;
  // Without a time-out, an event handler or a world, or when forks are forbidden, the timer cannot
  // be used. The kernel then gets the plain time-out and expired stays false.
  if (timeout == 0 || noForks || fEventHandler == nullptr || GetEventWorld() == nullptr)
    return CallService(type, block, request, requestSize, reply, replySize, timeout, 1, noForks);
  // The block's address serves as the timer's reference, so KillTimer below names the very timer
  // that was added here.
  auto reference = reinterpret_cast<unsigned long>(block);
  fTimedTransfer = block;
  fTimedTransferExpired = 0;
  fEventHandler->AddTimer(timeout, reference);
  // A time-out of 5000 gives 10000. Above half the largest value, doubling would wrap round to
  // less than the time-out itself, so the largest value is used instead.
  unsigned long backstop = timeout > ~0ul / 2 ? ~0ul : 2 * timeout;
  long result = CallService(type, block, request, requestSize, reply, replySize, backstop, 1);
  // The timer goes before the fields are cleared and before the caller releases the block, whose
  // address it carries.
  fEventHandler->KillTimer(reference);
  *expired = fTimedTransferExpired != 0;
  fTimedTransfer = nullptr;
  fTimedTransferExpired = 0;
  return result;
}

// ----- Pools -----

TCommToolPutPB* TSerialEndpoint::GrabPutPB(unsigned char needSegment) {
  return TakeFromPool<TCommToolPutPB>(fPutPool, needSegment);
}

TCommToolGetPB* TSerialEndpoint::GrabGetPB(unsigned char needSegment) {
  return TakeFromPool<TCommToolGetPB>(fGetPool, needSegment);
}

void TSerialEndpoint::ReleasePutPB(TCommToolPutPB* block) {
  ReturnToPool(fPutPool, block);
}

void TSerialEndpoint::ReleaseGetPB(TCommToolGetPB* block) {
  // ReturnToPool also serves put blocks and leaves this field alone, so it is reset here.
  block->fFramed = 0;
  ReturnToPool(fGetPool, block);
}

long TSerialEndpoint::InitPutPBList() {
  return MakePool<TCommToolPutPB>(fPutPool);
}

long TSerialEndpoint::InitGetPBList() {
  return MakePool<TCommToolGetPB>(fGetPool);
}

void TSerialEndpoint::NukePutPBList() {
  DeletePool<TCommToolPutPB>(fPutPool);
}

void TSerialEndpoint::NukeGetPBList() {
  DeletePool<TCommToolGetPB>(fGetPool);
}

// ----- Sending -----

long TSerialEndpoint::TransferChecks(unsigned char sync) const {
  // The state is judged first, so a wrong state hides the other errors. Only a synchronous call is
  // refused while another one waits; asynchronous ones may start beside it.
  if (fState != kEndpointDataXfer) return kEndpointErrBadState;
  if (sync != 0 && fBusy != 0) return kEndpointErrAlreadyWaiting;
  if (fAborting != 0) return kEndpointErrAborting;
  return 0;
}

// Sends a bare buffer through the block's own segment. A synchronous call returns the bytes sent
// in *size. An asynchronous one that starts leaves *size as it was, and the count comes with the
// completion event.
long TSerialEndpoint::nSnd(unsigned char* buffer, long* size, unsigned long flags, unsigned long timeout,
                           unsigned char sync, TOptionArray* options) {
  if (long result = TransferChecks(sync)) return result;
  if (*size == 0) return 0;
  if (*size < 0 || buffer == nullptr) {
    *size = 0;
    return kOSErrBadParameter;
  }
  TCommToolPutPB* block = GrabPutPB(1);
  if (block == nullptr) return kEndpointErrNoMemory;
  if (sync == 0) {
    block->fEvent.fBuffer = buffer;
    block->fEvent.fSegment = nullptr;
    block->fEvent.fOptions = options;
  }
  // HandleSendReply tells the client only when this is 1.
  block->fNotify = sync == 0 ? 1 : 0;
  block->fSegment->Init(buffer, *size);
  if (block->fList->InsertLast(block->fSegment) != 0) {
    ReleasePutPB(block);
    return kEndpointErrNoMemory;
  }
  long result = SendBytes(block, size, flags, timeout, sync, options, false);
  // A started asynchronous send still needs its block, which HandleSendReply releases later. In
  // every other case the block is finished with and goes back here.
  if (sync == 0 && result == 0) return 0;
  ReleasePutPB(block);
  return result;
}

long TSerialEndpoint::nSnd(CBufferSegment* segment, unsigned long flags, unsigned long timeout,
                           unsigned char sync, TOptionArray* options) {
  return SendSegment(segment, flags, timeout, sync, options, false);
}

// Differs from the segment form of nSnd only in forbidding forks, which makes CallTransfer rely on
// the kernel's time-out instead of the endpoint's timer.
long TSerialEndpoint::eVarnaSnd(CBufferSegment* segment, unsigned long flags, unsigned long timeout,
                                unsigned char sync, TOptionArray* options) {
  return SendSegment(segment, flags, timeout, sync, options, true);
}

// The caller's segment goes straight into the list, so the block needs none of its own. A null or
// empty segment succeeds without a request.
long TSerialEndpoint::SendSegment(CBufferSegment* segment, unsigned long flags, unsigned long timeout,
                                  unsigned char sync, TOptionArray* options, bool noForks) {
  if (long result = TransferChecks(sync)) return result;
  if (segment == nullptr || segment->GetSize() == 0) return 0;
  TCommToolPutPB* block = GrabPutPB(0);
  if (block == nullptr) return kEndpointErrNoMemory;
  block->fEvent.fBuffer = nullptr;
  block->fEvent.fSegment = segment;
  block->fEvent.fOptions = options;
  block->fNotify = sync == 0 ? 1 : 0;
  if (block->fList->InsertLast(segment) != 0) {
    ReleasePutPB(block);
    return kEndpointErrNoMemory;
  }
  // SendBytes needs somewhere to put the count, but callers of this form are not told it.
  long count = 0;
  long result = SendBytes(block, &count, flags, timeout, sync, options, noForks);
  if (sync == 0 && result == 0) return 0;
  ReleasePutPB(block);
  return result;
}

// Fills in the request and either waits for the answer or leaves the block pending. It never
// releases the block; the caller does so unless an asynchronous send has started.
long TSerialEndpoint::SendBytes(TCommToolPutPB* block, long* count, unsigned long flags,
                                unsigned long timeout, unsigned char sync, TOptionArray* options,
                                bool noForks) {
  TCommToolPutRequest& request = block->fRequest;
  request.fData.list = block->fList;
  request.fSize = static_cast<unsigned long>(-1);
  request.fShared = 0;
  request.fFrameData = (flags & kEndpointFramed) != 0 ? 1 : 0;
  // Without kEndpointMore a send ends its frame, and this is set even when the data is not framed.
  request.fEndOfFrame = (flags & kEndpointMore) != 0 ? 0 : 1;
  OptionsFor(options, request.fOptions, request.fOptionCount);
  // A reused block still holds its last reply, which must not be mistaken for this transfer's
  // result or count.
  block->fReply = TCommToolPutReply();
  long result = 0;
  if (sync != 0) {
    // This flag does two jobs: TransferChecks uses it to refuse a second synchronous transfer, and
    // finding it cleared after the wait means that an abort came in between.
    fBusy = 1;
    bool expired = false;
    result = CallTransfer(kCommToolPutRequestType, block, &request, kPutPBRequestSize, &block->fReply,
                          kPutReplySize, timeout, noForks, &expired);
    if (result != kOSErrTimedOut) {
      // The call's own result comes first; the tool's result in the reply counts only when the
      // call succeeded.
      if (result == 0) result = block->fReply.fResult;
      // Killed by the time-out: the call timed out.
      if (expired && result == kCommToolKilled) result = kOSErrTimedOut;
      if (result != 0) {
        fBusy = 0;
        *count = 0;
        return result;
      }
      *count = static_cast<long>(block->fReply.fPutBytesCount);
      if (fBusy == 0) {
        // An abort came after the tool had sent the bytes: the caller learns what went out.
        return kEndpointErrAborted;
      }
      fBusy = 0;
      return 0;
    }
  } else {
    result = CallService(kCommToolPutRequestType, block, &request, kPutPBRequestSize, &block->fReply,
                         kPutReplySize, timeout, 0, noForks);
    if (result == 0) {
      AppendPending(block);
      return 0;
    }
    if (result != kOSErrTimedOut) {
      *count = 0;
      return result;
    }
  }
  // Reached only when the call itself timed out, so no answer came from the tool. The request is
  // killed before the caller releases the block. A timer's expiry that the tool answered has
  // already returned above.
  KillKillKill(kCommToolPutRequestType, &block->fMessage);
  if (sync != 0) fBusy = 0;
  *count = 0;
  return kOSErrTimedOut;
}

// ----- Receiving -----

long TSerialEndpoint::nRcv(unsigned char* buffer, long* size, long threshold, unsigned long* flags,
                           unsigned long timeout, unsigned char sync, TOptionArray* options) {
  // For a bare buffer, *size is the room on entry and the bytes received on return from a
  // synchronous call, including one that ends with kEndpointErrAborted.
  if (long result = TransferChecks(sync)) return result;
  if (*size == 0) {
    if (flags != nullptr) *flags = 0;
    return 0;
  }
  if (*size < 0 || buffer == nullptr) {
    *size = 0;
    return kOSErrBadParameter;
  }
  TCommToolGetPB* block = GrabGetPB(1);
  if (block == nullptr) return kEndpointErrNoMemory;
  if (sync == 0) {
    block->fEvent.fBuffer = buffer;
    block->fEvent.fSegment = nullptr;
    block->fEvent.fOptions = options;
  }
  block->fNotify = sync == 0 ? 1 : 0;
  block->fSegment->Init(buffer, *size);
  if (block->fList->InsertLast(block->fSegment) != 0) {
    ReleaseGetPB(block);
    return kEndpointErrNoMemory;
  }
  long result = RecvBytes(block, size, threshold, flags, timeout, sync, options);
  if (sync == 0 && result == 0) return 0;
  ReleaseGetPB(block);
  return result;
}

// Has no size to return: the caller learns how much arrived from the segment, trimmed here for a
// synchronous call and in HandleReceiveReply for an asynchronous one.
long TSerialEndpoint::nRcv(CBufferSegment* segment, long threshold, unsigned long* flags,
                           unsigned long timeout, unsigned char sync, TOptionArray* options) {
  if (long result = TransferChecks(sync)) return result;
  if (segment == nullptr || segment->GetSize() == 0) {
    if (flags != nullptr) *flags = 0;
    return 0;
  }
  TCommToolGetPB* block = GrabGetPB(0);
  if (block == nullptr) return kEndpointErrNoMemory;
  if (sync == 0) {
    block->fEvent.fBuffer = nullptr;
    block->fEvent.fSegment = segment;
    block->fEvent.fOptions = options;
  }
  block->fNotify = sync == 0 ? 1 : 0;
  if (block->fList->InsertLast(segment) != 0) {
    ReleaseGetPB(block);
    return kEndpointErrNoMemory;
  }
  long count = 0;
  long result = RecvBytes(block, &count, threshold, flags, timeout, sync, options);
  if (sync == 0 && result == 0) return 0;
  // A receive that an abort overtook keeps what the tool had placed, as a completed one does.
  if (sync != 0 && (result == 0 || result == kEndpointErrAborted)) TrimToReceived(segment, count);
  ReleaseGetPB(block);
  return result;
}

long TSerialEndpoint::RecvBytes(TCommToolGetPB* block, long* count, long threshold, unsigned long* flags,
                                unsigned long timeout, unsigned char sync, TOptionArray* options) {
  // The flags are both input and output, so the entry value is saved before the answer overwrites
  // it.
  const unsigned long entryFlags = flags != nullptr ? *flags : 0;
  const bool framed = (entryFlags & kEndpointFramed) != 0;
  TCommToolGetRequest& request = block->fRequest;
  request.fShared = 0;
  OptionsFor(options, request.fOptions, request.fOptionCount);
  request.fFrameData = framed ? 1 : 0;
  // Kept in the block because HandleReceiveReply cannot see the caller's flags.
  block->fFramed = framed ? 1 : 0;
  request.fData.list = block->fList;
  // An unframed receive with a threshold of 16 asks for 16 with fImmediate 1; a framed one ignores
  // the threshold and sends 0 for both.
  request.fThreshold = framed ? 0 : static_cast<unsigned long>(threshold);
  request.fImmediate = framed ? 0 : 1;
  block->fReply = TCommToolGetReply();
  long result = 0;
  if (sync != 0) {
    fBusy = 1;
    bool expired = false;
    result = CallTransfer(kCommToolGetRequestType, block, &request, kGetPBRequestSize, &block->fReply,
                          kGetReplySize, timeout, false, &expired);
    if (result != kOSErrTimedOut) {
      if (result == 0) result = block->fReply.fResult;
      // Only a killed answer becomes a time-out. If the tool finished despite the timer, the
      // result is 0 and its bytes are kept.
      if (expired && result == kCommToolKilled) result = kOSErrTimedOut;
      if (result != 0) {
        fBusy = 0;
        *count = 0;
        return result;
      }
      *count = static_cast<long>(block->fReply.fGetBytesCount);
      // Written before the abort test, so an aborted caller gets valid flags too. A framed receive
      // whose reply has fEndOfFrame 0 returns kEndpointFramed with kEndpointMore.
      if (flags != nullptr)
        *flags = (entryFlags & kEndpointFramed) | (block->fReply.fEndOfFrame == 0 ? kEndpointMore : 0);
      if (fBusy == 0) {
        // An abort came after the tool had placed the bytes: the caller learns what came in.
        return kEndpointErrAborted;
      }
      fBusy = 0;
      return 0;
    }
  } else {
    result = CallService(kCommToolGetRequestType, block, &request, kGetPBRequestSize, &block->fReply,
                         kGetReplySize, timeout, 0);
    if (result == 0) {
      AppendPending(block);
      return 0;
    }
    if (result != kOSErrTimedOut) {
      *count = 0;
      return result;
    }
  }
  KillKillKill(kCommToolGetRequestType, &block->fMessage);
  if (sync != 0) fBusy = 0;
  *count = 0;
  return kOSErrTimedOut;
}

// ----- Completions -----

void TSerialEndpoint::HandleSendReply(TCommToolPutPB* block) {
  if (fClientHandler == 0 || block->fNotify == 0) {
    ReleasePutPB(block);
    return;
  }
  // Copied because the release clears the event's pointers and may delete the block. Releasing
  // before delivery also lets a send started by the client reuse the block.
  TSndCompleteEvent event = block->fEvent;
  event.fResult = block->fReply.fResult;
  event.fClient = fClientHandler;
  event.fCode = kEndpointSndComplete;
  event.fCount = static_cast<long>(block->fReply.fPutBytesCount);
  ReleasePutPB(block);
  DeliverToClient(&event);
}

void TSerialEndpoint::HandleReceiveReply(TCommToolGetPB* block) {
  const long result = block->fReply.fResult;
  const auto count = static_cast<long>(block->fReply.fGetBytesCount);
  // Done before the test for a client, so the segment is trimmed even when nobody is notified. The
  // pointer is null for a bare buffer, and a failed receive leaves the segment untouched.
  if (block->fEvent.fSegment != nullptr && result == 0) TrimToReceived(block->fEvent.fSegment, count);
  if (fClientHandler == 0 || block->fNotify == 0) {
    ReleaseGetPB(block);
    return;
  }
  TRcvCompleteEvent event = block->fEvent;
  event.fResult = result;
  event.fClient = fClientHandler;
  event.fCode = kEndpointRcvComplete;
  event.fCount = count;
  // Must be worked out before ReleaseGetPB, which clears fFramed.
  event.fFlags =
      (block->fFramed != 0 ? kEndpointFramed : 0) | (block->fReply.fEndOfFrame == 0 ? kEndpointMore : 0);
  ReleaseGetPB(block);
  DeliverToClient(&event);
}
