// The delta list of a task's software timers.
#include "kernel/TimerQueue.h"

namespace {

constexpr unsigned long kDueDelay = 4;  // the smallest stored delay; this or less is due
constexpr unsigned long kLowWord = 0xFFFFFFFFu;

// a - b, not below the smallest stored delay.
unsigned long LessNotBelowDue(unsigned long a, unsigned long b) {
  // The comparison comes first because the subtraction is unsigned and would wrap: 100 less 30
  // gives 70, while 10 less 8 and 8 less 10 both give 4.
  return a > b && a - b > kDueDelay ? a - b : kDueDelay;
}

}  // namespace

TTimerElement::TTimerElement(TTimerQueue* queue, unsigned long refCon) : fQueue(queue), fRefCon(refCon) {}

TTimerElement::~TTimerElement() {
  // A queued element has to leave the list before its memory goes, so its queue must still exist
  // at this point.
  Cancel();
}

bool TTimerElement::Prime(unsigned long delay) {
  if (delay == 0 || fQueue == nullptr) return fQueued;
  if (fQueued) fQueue->Unlink(this, true);
  fDelay = delay;
  // The first delay counts from the last calibration, so elapsed time is charged before the new
  // delay joins the list. While Check runs timers nothing is charged, and new delays count from
  // the calibration at its start.
  if (!fQueue->fChecking) fQueue->Calibrate();
  fQueue->Insert(this);
  return fQueued;
}

bool TTimerElement::Cancel() {
  if (fQueued && fQueue != nullptr) fQueue->Unlink(this, true);
  fQueued = false;
  return true;
}

TTimerQueue::TTimerQueue() : fLastCalibration(GetGlobalTime()) {}

void TTimerQueue::Calibrate() {
  if (fChecking) return;
  TTime now = GetGlobalTime();
  int64_t difference = now.Value() - fLastCalibration.Value();
  // A pause longer than the low word holds is charged in full, so that everything queued is due.
  unsigned long remaining = 0;
  if (difference > 0)
    remaining =
        difference > static_cast<int64_t>(kLowWord) ? kLowWord : static_cast<unsigned long>(difference);
  // With delays 10, 20 and 30 and 15 units gone, the first drops to 4 and leaves 5, the second
  // becomes 15 and the walk stops. The third counts from the second and needs no change.
  for (TTimerElement* element = fFirst; element != nullptr; element = element->fNext) {
    if (element->fDelay >= remaining) {
      element->fDelay = LessNotBelowDue(element->fDelay, remaining);
      break;
    }
    remaining -= element->fDelay;
    element->fDelay = kDueDelay;
    if (remaining <= kDueDelay) break;
  }
  fLastCalibration = now;
}

void TTimerQueue::Insert(TTimerElement* element) {
  // Putting 25 into delays 10 and 20 passes the 10, leaving 15, and stops at the 20, which shrinks
  // to 5: the list becomes 10, 15, 5.
  unsigned long delay = element->fDelay;
  TTimerElement* previous = nullptr;
  TTimerElement* next = fFirst;
  // Elements falling due at the same time as the new one stay ahead of it.
  while (next != nullptr && next->fDelay <= delay) {
    delay = LessNotBelowDue(delay, next->fDelay);
    previous = next;
    next = next->fNext;
  }
  if (next != nullptr) next->fDelay = LessNotBelowDue(next->fDelay, delay);
  element->fDelay = delay;
  element->fNext = next;
  if (previous == nullptr) {
    fFirst = element;
  } else {
    previous->fNext = element;
  }
  element->fQueued = true;
}

bool TTimerQueue::Unlink(TTimerElement* element, bool adjust) {
  TTimerElement** link = &fFirst;
  while (*link != nullptr && *link != element)
    link = &(*link)->fNext;
  if (*link == nullptr) return false;
  *link = element->fNext;
  // Taking the 15 out of 10, 15, 5 leaves 10, 20, so the last element is still due at 30.
  if (adjust && element->fNext != nullptr) element->fNext->fDelay += element->fDelay;
  element->fNext = nullptr;
  element->fQueued = false;
  return true;
}

TTimerElement* TTimerQueue::Enqueue(TTimerElement* element) {
  if (element == nullptr || element->fQueue != this || element->fDelay == 0) return nullptr;
  Insert(element);
  return element;
}

TTimerElement* TTimerQueue::Dequeue(TTimerElement* element, bool adjust) {
  if (element == nullptr || element->fQueue != this) return nullptr;
  return Unlink(element, adjust) ? element : nullptr;
}

TTimerElement* TTimerQueue::Cancel(unsigned long refCon) {
  TTimerElement* element = fFirst;
  while (element != nullptr && element->fRefCon != refCon)
    element = element->fNext;
  if (element != nullptr) Unlink(element, true);
  return element;
}

unsigned long TTimerQueue::Check() {
  if (fFirst == nullptr) return 0;
  if (!fChecking) Calibrate();
  fChecking = true;
  while (fFirst != nullptr) {
    TTimerElement* element = fFirst;
    if (element->fDelay > kDueDelay) {
      fChecking = false;
      return element->fDelay;
    }
    // The delay has already been charged, so it is not added to the next element. Unlinking before
    // the call lets Timeout prime the same element again, and the element is not touched
    // afterwards.
    Unlink(element, false);
    element->Timeout();
  }
  fChecking = false;
  return 0;
}
