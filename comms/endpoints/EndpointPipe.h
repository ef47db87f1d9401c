// A byte stream over an endpoint: a buffer pipe whose read buffer is refilled by receiving from the
// endpoint and whose write buffer is sent through it when full or flushed. Every endpoint call waits
// (in a fork of the user's world), and every failure is thrown as "evt.ex.pipe" with the code.
#pragma once

#include "base/BufferPipe.h"
#include "comms/endpoints/Endpoint.h"

class TEndpointPipe : public CBufferPipe {
 public:
  TEndpointPipe() = default;
  ~TEndpointPipe() noexcept(false) override = default;

  // Makes the read and write buffers of those sizes (a size below 1 makes none) and keeps the rest.
  void Init(TEndpoint* endpoint, long readSize, long writeSize, unsigned long timeout, unsigned char framing,
            PipeCallBack* callback);

  void SetTimeout(unsigned long timeout) { fTimeout = timeout; }
  unsigned long GetTimeout() const { return fTimeout; }
  void UseFraming(unsigned char framing) { fFraming = framing; }
  unsigned char UsingFraming() const { return fFraming; }
  TEndpoint* GetEndpoint() const { return fEndpoint; }
  long BytesRead() const { return fBytesRead; }
  long BytesWritten() const { return fBytesWritten; }

  // Stops the pipe: a send or receive that waits ends with the endpoint's answer, else every later
  // operation throws "aborted".
  void Abort();
  void AddToAppWorld();
  void RemoveFromAppWorld();

  void FlushRead() override;
  void FlushWrite() override;
  void ResetRead() override;
  void ResetWrite() override;
  void Overflow() override;
  void Underflow(long count, unsigned char& frameEnded) override;

 private:
  void CheckEndpoint() const;
  CBufferSegment* CheckRead() const;
  CBufferSegment* CheckWrite() const;
  void Report();

  TEndpoint* fEndpoint = nullptr;
  unsigned long fTimeout = 0;
  unsigned char fFraming = 0;
  PipeCallBack* fCallback = nullptr;
  long fBytesRead = 0;
  long fBytesWritten = 0;
  unsigned char fAborted = 0;
};
