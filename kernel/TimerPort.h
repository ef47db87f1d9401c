// A port coupled with a timer queue: a task that waits on the port runs its due timers while it waits,
// each receive lasting no longer than the time to the next timer.
#pragma once

#include "kernel/TimerQueue.h"
#include "kernel/UserPorts.h"

class TTimerPort : public TUPort {
 public:
  TTimerPort() = default;
  // Deletes the queue, then destroys the port as any port handle does.
  ~TTimerPort();
  TTimerPort(const TTimerPort&) = delete;
  TTimerPort& operator=(const TTimerPort&) = delete;

  // Creates the port, then the queue; answers the port's result.
  long Init();

  // Receives as `TUPort::Receive` does, with the queue's `Check` as the timeout: as long as the
  // receive times out the due timers run and it waits again. Answers the first other result.
  long TimedReceive(unsigned long* size, void* buffer, unsigned long bufferSize, TUMsgToken* token,
                    unsigned long* type, unsigned long filter, unsigned char noWait, unsigned char tokenOnly);

  TTimerQueue* GetTimerQueue() const { return fTimerQueue; }

 private:
  TTimerQueue* fTimerQueue = nullptr;
};
