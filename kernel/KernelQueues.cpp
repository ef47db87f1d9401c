// The kernel's intrusive queues. An element's address is its link's address minus the queue's link
// offset; a double-queue link names its queue, so removing an element of another queue is refused.
#include "kernel/KernelQueues.h"

#include "kernel/Task.h"

// ----- TDoubleQContainer -----

void TDoubleQContainer::Add(void* element) {
  CheckBeforeAdd(element);
  TDoubleQItem* item = ItemOf(element);
  item->fNext = nullptr;
  item->fPrev = fTail;
  item->fContainer = this;
  if (fTail != nullptr)
    fTail->fNext = item;
  else
    fHead = item;
  fTail = item;
}

// In an empty queue the element becomes the tail as well, so `fHead` and `fTail` are null together
// or set together.
void TDoubleQContainer::AddToFront(void* element) {
  CheckBeforeAdd(element);
  TDoubleQItem* item = ItemOf(element);
  item->fNext = fHead;
  item->fPrev = nullptr;
  item->fContainer = this;
  if (fHead != nullptr)
    fHead->fPrev = item;
  else
    fTail = item;
  fHead = item;
}

void TDoubleQContainer::AddBefore(void* existing, void* element) {
  TDoubleQItem* before = existing != nullptr ? ItemOf(existing) : nullptr;
  // A null, foreign or first `existing` turns the call into an insertion at the front. Past this
  // test `before->fPrev` cannot be null, which the relinking below relies on. With A, B queued,
  // adding X before B gives A, X, B.
  if (fHead == nullptr || before == nullptr || before == fHead || before->fContainer != this) {
    AddToFront(element);
    return;
  }
  CheckBeforeAdd(element);
  TDoubleQItem* item = ItemOf(element);
  item->fNext = before;
  item->fPrev = before->fPrev;
  item->fContainer = this;
  before->fPrev->fNext = item;
  before->fPrev = item;
}

// The item is reset at the end, which clears its container, so a second `RemoveFromQueue` on the
// same element answers false.
void TDoubleQContainer::Unlink(TDoubleQItem* item) {
  if (item->fPrev != nullptr)
    item->fPrev->fNext = item->fNext;
  else
    fHead = item->fNext;
  if (item->fNext != nullptr)
    item->fNext->fPrev = item->fPrev;
  else
    fTail = item->fPrev;
  *item = TDoubleQItem{};
}

// Takes the head, so elements queued with `Add` leave in the order they came; null when the queue
// is empty.
void* TDoubleQContainer::Remove() {
  if (fHead == nullptr) return nullptr;
  TDoubleQItem* item = fHead;
  Unlink(item);
  return ElementOf(item);
}

bool TDoubleQContainer::RemoveFromQueue(void* element) {
  if (element == nullptr) return false;
  TDoubleQItem* item = ItemOf(element);
  if (item->fContainer != this) return false;
  Unlink(item);
  return true;
}

// The element is unlinked before the delete procedure sees it, so the procedure may free it
// without leaving a dangling link in the queue.
bool TDoubleQContainer::DeleteFromQueue(void* element) {
  if (!RemoveFromQueue(element)) return false;
  // Host procedure addresses may have any low bits, so the procedure is called as it was stored.
  if (fDeleteProc != nullptr) fDeleteProc(fDeleteContext, static_cast<char*>(element));
  return true;
}

void* TDoubleQContainer::Peek() const {
  return ElementOf(fHead);
}

// Null means the end of the queue or an element not in it. A loop that removes elements must fetch
// the next one first, since removal clears the links.
void* TDoubleQContainer::GetNext(void* element) const {
  if (element == nullptr) return nullptr;
  TDoubleQItem* item = ItemOf(element);
  if (item->fContainer != this) return nullptr;
  return ElementOf(item->fNext);
}

// ----- TSingleQContainer -----

void TSingleQContainer::Add(void* element) {
  // `fHead` and the links hold addresses of link fields, not of elements; `ElementOf` takes the
  // offset off again. The newest element comes out first.
  void** link = LinkOf(element);
  *link = fHead;
  fHead = link;
}

void* TSingleQContainer::Remove() {
  if (fHead == nullptr) return nullptr;
  void** link = fHead;
  fHead = static_cast<void**>(*link);
  *link = nullptr;
  return ElementOf(link);
}

// Membership is not checked, so the element must be on this stack; the bottom element's link is
// null and ends the walk.
void* TSingleQContainer::GetNext(void* element) const {
  if (element == nullptr) return nullptr;
  return ElementOf(static_cast<void**>(*LinkOf(element)));
}

// ----- TTaskQueue -----

void TTaskQueue::Add(TTask* task, unsigned long state, TTaskContainer* owner) {
  CheckBeforeAdd(task);
  task->fTaskQNext = nullptr;
  task->fTaskQPrev = fTail;
  if (fTail != nullptr)
    fTail->fTaskQNext = task;
  else
    fHead = task;
  fTail = task;
  // The state bit is added to the others the task carries. It later serves as the mark of
  // membership, and `fContainer` tells which owner to ask for the task's removal.
  task->fState |= state;
  task->fContainer = owner;
}

void TTaskQueue::Unlink(TTask* task, unsigned long state) {
  if (task->fTaskQPrev != nullptr)
    task->fTaskQPrev->fTaskQNext = task->fTaskQNext;
  else
    fHead = task->fTaskQNext;
  if (task->fTaskQNext != nullptr)
    task->fTaskQNext->fTaskQPrev = task->fTaskQPrev;
  else
    fTail = task->fTaskQPrev;
  task->fTaskQNext = nullptr;
  task->fTaskQPrev = nullptr;
  task->fState &= ~state;
  task->fContainer = nullptr;
}

TTask* TTaskQueue::Remove(unsigned long state) {
  TTask* task = fHead;
  if (task != nullptr) Unlink(task, state);
  return task;
}

// The state bit alone decides, not the queue, so call this on the queue that holds the task, with
// the state it was added under.
bool TTaskQueue::RemoveFromQueue(TTask* task, unsigned long state) {
  if (task == nullptr || (task->fState & state) == 0) return false;
  Unlink(task, state);
  return true;
}

// Answers the first task with the id even when its state bit is clear, but unlinks it only when
// the bit is set. Returning at once keeps the loop from following cleared links.
TTask* TTaskQueue::FindAndRemove(unsigned long id, unsigned long state) {
  for (TTask* task = fHead; task != nullptr; task = task->fTaskQNext) {
    if (task->fTaskQId != id) continue;
    if ((task->fState & state) != 0) Unlink(task, state);
    return task;
  }
  return nullptr;
}
