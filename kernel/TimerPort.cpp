// The timer port's receive loop.
#include "kernel/TimerPort.h"

#include "kernel/host/KernelErrors.h"

TTimerPort::~TTimerPort() {
  delete fTimerQueue;
  fTimerQueue = nullptr;
}

long TTimerPort::Init() {
  long result = TUPort::Init();
  if (fTimerQueue == nullptr) fTimerQueue = new TTimerQueue;
  return result;
}

long TTimerPort::TimedReceive(unsigned long* size, void* buffer, unsigned long bufferSize, TUMsgToken* token,
                              unsigned long* type, unsigned long filter, unsigned char noWait,
                              unsigned char tokenOnly) {
  long result;
  do {
    // Without a queue (the port was never initialised) the receive waits without a timeout.
    unsigned long timeout = fTimerQueue != nullptr ? fTimerQueue->Check() : 0;
    result = Receive(size, buffer, bufferSize, token, type, timeout, filter, noWait, tokenOnly);
  } while (result == kOSErrTimedOut);
  return result;
}
