// Software timers of one task: a timer queue holds its elements in a delta list ordered by when they
// fall due, each delay counting from the element before it and the first's from the queue's last
// calibration. A loop that waits on a port asks `Check` how long it may wait; `Check` runs the due
// elements. A stored delay is never below 4 units, and a delay of 4 or less is due.
#pragma once

#include "base/SingleObject.h"
#include "kernel/UserTime.h"

class TTimerQueue;

class TTimerElement : public SingleObject {
 public:
  TTimerElement(TTimerQueue* queue, unsigned long refCon);
  virtual ~TTimerElement();
  TTimerElement(const TTimerElement&) = delete;
  TTimerElement& operator=(const TTimerElement&) = delete;

  // (Re)starts the timer to fall due `delay` clock units from now; answers whether it is queued.
  // A delay of 0 changes nothing.
  bool Prime(unsigned long delay);
  // Takes the timer out of its queue; the elements behind it keep their due times. Answers true.
  bool Cancel();
  // What the timer does when it falls due.
  virtual void Timeout() = 0;

  bool IsQueued() const { return fQueued; }
  unsigned long GetRefCon() const { return fRefCon; }

 private:
  friend class TTimerQueue;

  TTimerQueue* fQueue;
  TTimerElement* fNext = nullptr;
  unsigned long fDelay = 0;
  unsigned long fRefCon;
  bool fQueued = false;
};

class TTimerQueue {
 public:
  TTimerQueue();
  TTimerQueue(const TTimerQueue&) = delete;
  TTimerQueue& operator=(const TTimerQueue&) = delete;

  // Charges the time since the last calibration to the front of the list (not while checking).
  void Calibrate();
  // Inserts an element of this queue with a delay other than 0; answers it, or null.
  TTimerElement* Enqueue(TTimerElement* element);
  // Unlinks an element of this queue, adding its delay to the next one's when `adjust` is set;
  // answers it, or null when it is not in the list.
  TTimerElement* Dequeue(TTimerElement* element, bool adjust);
  // Unlinks the first element with that reference constant; answers it, or null.
  TTimerElement* Cancel(unsigned long refCon);
  // Runs every due element; answers the delay until the next one, 0 when the queue is empty.
  unsigned long Check();

 private:
  friend class TTimerElement;

  void Insert(TTimerElement* element);
  bool Unlink(TTimerElement* element, bool adjust);

  TTimerElement* fFirst = nullptr;
  TTime fLastCalibration;
  bool fChecking = false;
};
