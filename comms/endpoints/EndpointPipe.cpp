/*
 * Feeds and drains the pipe's two buffers with endpoint transfers that wait. Overflow sends the
 * write buffer and says that more follows, FlushWrite sends the rest without that flag and so ends
 * the frame, and Underflow refills the read buffer. These first pass a check that throws when the
 * endpoint or the buffer is missing or the pipe was aborted. A failed transfer is thrown after the
 * buffer's position has been moved to its end.
 */
#include "comms/endpoints/EndpointPipe.h"

#include "base/BaseErrors.h"
#include "base/Pipe.h"

void TEndpointPipe::Init(TEndpoint* endpoint, long readSize, long writeSize, unsigned long timeout,
                         unsigned char framing, PipeCallBack* callback) {
  CBufferPipe::Init(readSize, writeSize);
  fEndpoint = endpoint;
  fTimeout = timeout;
  fFraming = framing;
  fCallback = callback;
}

void TEndpointPipe::CheckEndpoint() const {
  if (fEndpoint == nullptr) ThrowPipeError(kPipeErrNoBuffer);
  if (fAborted != 0) ThrowPipeError(kEndpointErrAborted);
}

CBufferSegment* TEndpointPipe::CheckRead() const {
  if (fEndpoint == nullptr || fReadBuffer == nullptr) ThrowPipeError(kPipeErrNoBuffer);
  if (fAborted != 0) ThrowPipeError(kEndpointErrAborted);
  return fReadBuffer;
}

CBufferSegment* TEndpointPipe::CheckWrite() const {
  if (fEndpoint == nullptr || fWriteBuffer == nullptr) ThrowPipeError(kPipeErrNoBuffer);
  if (fAborted != 0) ThrowPipeError(kEndpointErrAborted);
  return fWriteBuffer;
}

void TEndpointPipe::Report() {
  // The callback is asked after the transfer was counted. A false answer throws but leaves
  // fAborted alone, so later operations still run.
  if (fCallback != nullptr && !fCallback->Status(fBytesRead, fBytesWritten))
    ThrowPipeError(kEndpointErrAborted);
}

void TEndpointPipe::Abort() {
  if (fEndpoint == nullptr || fEndpoint->IsPending(kEndpointSyncPending) == 0) {
    fAborted = 1;
    return;
  }
  // The waiting send or receive ends with the endpoint's answer, which the pipe throws.
  fEndpoint->nAbort(1);
}

void TEndpointPipe::AddToAppWorld() {
  CheckEndpoint();
  if (long result = fEndpoint->AddToAppWorld()) ThrowPipeError(result);
}

void TEndpointPipe::RemoveFromAppWorld() {
  CheckEndpoint();
  if (long result = fEndpoint->RemoveFromAppWorld()) ThrowPipeError(result);
}

void TEndpointPipe::Overflow() {
  CBufferSegment* buffer = CheckWrite();
  long size = buffer->GetSize();
  buffer->Seek(0, kSeekFromStart);
  unsigned long flags = fFraming != 0 ? kEndpointFramed | kEndpointMore : kEndpointMore;
  if (long result = fEndpoint->nSnd(buffer, flags, fTimeout, 1, nullptr)) {
    buffer->Seek(0, kSeekFromEnd);
    ThrowPipeError(result);
  }
  fBytesWritten += size;
  buffer->Reset();
  Report();
}

void TEndpointPipe::Underflow(long count, unsigned char& frameEnded) {
  CBufferSegment* buffer = CheckRead();
  unsigned long flags = fFraming != 0 ? kEndpointFramed : 0;
  buffer->Reset();
  // Asks for no more than the buffer's size: with a size of 512, a count of 1000 becomes 512 and a
  // count of 20 stays 20.
  long threshold = buffer->GetSize() < count ? buffer->GetSize() : count;
  if (long result = fEndpoint->nRcv(buffer, threshold, &flags, fTimeout, 1, nullptr)) {
    buffer->Seek(0, kSeekFromEnd);
    ThrowPipeError(result);
  }
  fBytesRead += buffer->GetSize();
  // The receive writes the flags back; without the more flag this was the frame's last part.
  frameEnded = (flags & kEndpointMore) == 0 ? 1 : 0;
  buffer->Seek(0, kSeekFromStart);
  Report();
}

void TEndpointPipe::FlushWrite() {
  CBufferSegment* buffer = CheckWrite();
  long written = buffer->Position();
  // Only what was written may go out: with a size of 512 and the position at 100, the last 412
  // bytes are hidden.
  if (buffer->GetSize() > written) buffer->Hide(buffer->GetSize() - written, kHideEnd);
  buffer->Seek(0, kSeekFromStart);
  unsigned long flags = fFraming != 0 ? kEndpointFramed : 0;
  if (long result = fEndpoint->nSnd(buffer, flags, fTimeout, 1, nullptr)) {
    buffer->Seek(0, kSeekFromEnd);
    ThrowPipeError(result);
  }
  buffer->Reset();
}

void TEndpointPipe::FlushRead() {
  CBufferSegment* buffer = CheckRead();
  buffer->Reset();
  // With the position at the end nothing is left to read, so old bytes are not handed out.
  buffer->Seek(0, kSeekFromEnd);
  fEndOfInput = 0;
}

void TEndpointPipe::ResetWrite() {
  fBytesWritten = 0;
  if (fWriteBuffer != nullptr) fWriteBuffer->Reset();
}

void TEndpointPipe::ResetRead() {
  fBytesRead = 0;
  fEndOfInput = 0;
  if (fReadBuffer != nullptr) {
    fReadBuffer->Reset();
    fReadBuffer->Seek(0, kSeekFromEnd);
  }
}
