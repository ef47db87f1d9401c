// The kernel handles' operations and the system-call table they go through. A lock's fast paths are
// one atomic swap of its owner word; only contention makes semaphore calls. The owner word is host
// memory, not heap memory, since the heaps themselves are guarded by these locks.
#include "base/KernelHandles.h"

#include <atomic>
#include <cstdarg>
#include <new>

#include "kernel/host/KernelErrors.h"
#include "kernel/host/TaskGlobals.h"

namespace {

// ----- Calls refused: no kernel has started its user level -----

long RefuseObjectManagerRequest(long, ObjectMessage*) {
  return kOSErrNotATask;
}

long RefuseMonitorDispatch(unsigned long, long, void*) {
  return kOSErrNotATask;
}

long RefuseMonitorThrow(const char*, void*, void (*)(void*)) {
  return kOSErrNotATask;
}

long RefuseSemaphoreOp(unsigned long, unsigned long, SemFlags) {
  return kOSErrNotATask;
}

long RefuseSetSemGroupRefCon(unsigned long, void*) {
  return kOSErrNotATask;
}

long RefuseGetSemGroupRefCon(unsigned long, void**) {
  return kOSErrNotATask;
}

long RefuseSharedMemSetBuffer(unsigned long, void*, unsigned long, unsigned long) {
  return kOSErrNotATask;
}

long RefuseSharedMemGetSize(unsigned long, unsigned long*, void**, unsigned long*) {
  return kOSErrNotATask;
}

long RefuseSharedMemCopyTo(unsigned long, const void*, unsigned long, unsigned long, unsigned long,
                           unsigned long) {
  return kOSErrNotATask;
}

long RefuseSharedMemCopyFrom(unsigned long, void*, unsigned long, unsigned long, unsigned long, unsigned long,
                             unsigned long*) {
  return kOSErrNotATask;
}

// ----- Requests -----

constexpr int kRequestLengthWord = 0;
constexpr int kRequestKindWord = 2;
constexpr int kOpListCountWord = 3;
constexpr int kOpListFirstOperationWord = 4;
constexpr int kGroupCountWord = 3;

// Operation words: counter number above bit 16, a signed 16-bit delta below.
constexpr unsigned long kLockWaitZero = 0x0;     // counter 0, delta 0
constexpr unsigned long kLockAdd = 0x1;          // counter 0, delta +1
constexpr unsigned long kLockSubtract = 0xFFFF;  // counter 0, delta -1

// The kernel's answer is dropped, so destroying a handle can't report a failure.
void SendDestroyRequest(unsigned long id) {
  ObjectMessage request{};
  request.words[kRequestLengthWord] = kObjectIdLength;
  request.words[kRequestKindWord] = id;
  gKernelCalls.objectManagerRequest(kObjectDestroy, &request);
}

// Stores the value and answers the old one in a single step, so of several tasks that swap at once
// only one can see 0 and take the lock.
unsigned long SwapOwner(unsigned long* word, unsigned long value) {
  return std::atomic_ref<unsigned long>(*word).exchange(value);
}

}  // namespace

// Every entry starts out as a refusal, so a call made before a kernel is in place answers
// kOSErrNotATask instead of jumping through a null pointer.
KernelCallTable gKernelCalls = {
    RefuseObjectManagerRequest, RefuseMonitorDispatch,   RefuseMonitorThrow,       RefuseSemaphoreOp,
    RefuseSetSemGroupRefCon,    RefuseGetSemGroupRefCon, RefuseSharedMemSetBuffer, RefuseSharedMemGetSize,
    RefuseSharedMemCopyTo,      RefuseSharedMemCopyFrom,
};

// The two lists keep the counter at 0 or 1, a single wake-up. faquireOP waits for 0 and adds 1,
// which posts the wake-up; freleaseOP subtracts 1, which consumes it. So it is Acquire that waits
// with freleaseOP, and Release that posts with faquireOP.
TUSemaphoreOpList TULockingSemaphore::faquireOP;
TUSemaphoreOpList TULockingSemaphore::freleaseOP;

// Runs every maker even after a failure and answers the first real error. kOSErrAlreadyOwnsObject
// counts as success, so a repeated StaticInit does no harm.
long MakeOperationLists(std::initializer_list<long (*)()> makers) {
  long first = 0;
  for (long (*maker)() : makers) {
    long result = maker();
    if (first == 0 && result != 0 && result != kOSErrAlreadyOwnsObject) first = result;
  }
  return first;
}

// ----- TUObject -----

TUObject::~TUObject() {
  DestroyObject();
}

long TUObject::MakeObject(ObjectTypes kind, ObjectMessage* request, unsigned long length) {
  // A handle that owns an object must give it up first, or that object's id would be lost without
  // a destroy request.
  if (fOwner) return kOSErrAlreadyOwnsObject;
  request->words[kRequestLengthWord] = length;
  request->words[kRequestKindWord] = kind;
  long result = gKernelCalls.objectManagerRequest(kObjectCreate, request);
  if (result != 0) {
    fId = 0;
    return result;
  }
  // Word 0 carries the request's length on the way in and the new object's id on the way back.
  fId = request->words[kRequestLengthWord];
  fOwner = 1;
  return 0;
}

void TUObject::CopyObject(unsigned long id) {
  // Needed for an owner: copying its own id would otherwise destroy the object that it goes on
  // naming.
  if (id == fId) return;
  if (fOwner && fId != 0) SendDestroyRequest(fId);
  // The copied id is only borrowed, so this handle won't destroy that object.
  fOwner = 0;
  fId = id;
}

void TUObject::DestroyObject() {
  if (fId == 0) return;
  if (fOwner) SendDestroyRequest(fId);
  fId = 0;
  fOwner = 0;
}

// Takes over the duty to destroy the object. An id held before is overwritten without a destroy
// request, so the handle should be empty or borrowing.
void TUObject::AdoptId(unsigned long id) {
  fId = id;
  fOwner = id != 0 ? 1 : 0;
}

// The handle goes on naming the object but no longer destroys it; that duty passes to whoever
// receives the id.
unsigned long TUObject::DetachId() {
  fOwner = 0;
  return fId;
}

// ----- TUSharedMem -----

long TUSharedMem::Init() {
  ObjectMessage request{};
  return MakeObject(kObjectKindSharedMem, &request, kCreatePlainLength);
}

long TUSharedMem::SetBuffer(void* buffer, unsigned long size, unsigned long permissions) {
  return gKernelCalls.sharedMemSetBuffer(fId, buffer, size, permissions);
}

long TUSharedMem::GetSize(unsigned long* size, void** address) {
  return gKernelCalls.sharedMemGetSize(fId, size, address, nullptr);
}

long TUSharedMem::CopyToShared(const void* from, unsigned long size, unsigned long offset,
                               unsigned long msgId, unsigned long signature) {
  return gKernelCalls.sharedMemCopyTo(fId, from, size, offset, msgId, signature);
}

// `copied` comes first here but last in the kernel's call.
long TUSharedMem::CopyFromShared(unsigned long* copied, void* to, unsigned long size, unsigned long offset,
                                 unsigned long msgId, unsigned long signature) {
  return gKernelCalls.sharedMemCopyFrom(fId, to, size, offset, msgId, signature, copied);
}

// ----- Operation lists and groups -----

long TUSemaphoreOpList::Init(unsigned long count, ...) {
  if (count == 0) return kOSErrBadParameter;
  // The operations travel in the request's own words, after the count.
  if (count > static_cast<unsigned long>(kObjectMessageWords - kOpListFirstOperationWord))
    return kOSErrBadParameter;
  auto* request = new (std::nothrow) ObjectMessage{};
  if (request == nullptr) return kOSErrNoKernelObjectMemory;
  request->words[kOpListCountWord] = count;
  va_list operations;
  va_start(operations, count);
  // va_arg reads each operation as unsigned long, so callers must pass exactly that type; a plain
  // int literal would be undefined behaviour.
  for (unsigned long i = 0; i < count; ++i)
    request->words[kOpListFirstOperationWord + i] = va_arg(operations, unsigned long);
  va_end(operations);
  long result = MakeObject(kObjectKindSemList, request,
                           kCreateSemListOperationLength * count + kCreateSemListBaseLength);
  delete request;
  return result;
}

long TUSemaphoreGroup::Init(unsigned long count) {
  ObjectMessage request{};
  request.words[kGroupCountWord] = count;
  return MakeObject(kObjectKindSemGroup, &request, kCreateSemGroupLength);
}

long TUSemaphoreGroup::SemOp(unsigned long opListId, SemFlags flags) {
  return gKernelCalls.semaphoreOp(fId, opListId, flags);
}

long TUSemaphoreGroup::SetRefCon(void* refCon) {
  return gKernelCalls.setSemGroupRefCon(fId, refCon);
}

long TUSemaphoreGroup::GetRefCon(void** refCon) {
  void* value = nullptr;
  long result = gKernelCalls.getSemGroupRefCon(fId, &value);
  // A failed call gives the caller null rather than an old value.
  if (refCon != nullptr) *refCon = result == 0 ? value : nullptr;
  return result;
}

// ----- Locks -----

long TULockingSemaphore::StaticInit() {
  return MakeOperationLists({[] { return faquireOP.Init(2, kLockWaitZero, kLockAdd); },
                             [] { return freleaseOP.Init(1, kLockSubtract); }});
}

// Has to happen here: by the time the base destructor runs, only TUObject::DestroyObject is
// reached, which knows nothing of the owner word.
TULockingSemaphore::~TULockingSemaphore() {
  FreeOwnerWord();
}

void TULockingSemaphore::FreeOwnerWord() {
  // Only the handle that owns the semaphore deletes the word; copies point to the same one.
  // Callers must therefore come here before fOwner is cleared.
  if (fOwner) delete fOwnerWord;
  fOwnerWord = nullptr;
}

long TULockingSemaphore::Init() {
  auto* word = new (std::nothrow) unsigned long(0);
  if (word == nullptr) return kOSErrNoMemory;
  long result = TUSemaphoreGroup::Init(1);
  if (result != 0) {
    delete word;
    return result;
  }
  // Storing the word's address with the semaphore lets CopyObject find the same word from the id
  // alone.
  result = SetRefCon(word);
  if (result != 0) {
    delete word;
    // The base version is called because fOwnerWord isn't this word yet, and the derived one would
    // delete whatever it still points to.
    TUObject::DestroyObject();
    return result;
  }
  fOwnerWord = word;
  return 0;
}

void TULockingSemaphore::DestroyObject() {
  FreeOwnerWord();
  TUObject::DestroyObject();
}

void TULockingSemaphore::CopyObject(unsigned long id) {
  if (id == fId) return;
  FreeOwnerWord();
  TUSemaphoreGroup::CopyObject(id);
  void* word = nullptr;
  // With id 0 or a failed lookup the word stays null, and Acquire and Release then answer
  // kOSErrBadParameter.
  if (id != 0 && GetRefCon(&word) == 0) fOwnerWord = static_cast<unsigned long*>(word);
}

long TULockingSemaphore::Acquire(SemFlags flags) {
  if (fOwnerWord == nullptr) return kOSErrBadParameter;
  unsigned long self = gCurrentTaskId;
  // A task id must not be 0, which means free. The swap overwrites the holder's id, and that is
  // how Release learns that someone waits. The lock doesn't nest: a holder that calls again sees
  // its own id and waits.
  if (SwapOwner(fOwnerWord, self) == 0) return 0;
  long result;
  do {
    // A wake-up may be left over from earlier contention, so waking proves nothing, and the loop
    // swaps again until it gets 0.
    result = SemOp(&freleaseOP, flags);
  } while (result == 0 && SwapOwner(fOwnerWord, self) != 0);
  // Wakes the next waiter, if any, to look at the owner word again.
  SemOp(&faquireOP, kSemNoWait);
  return result;
}

long TULockingSemaphore::Release() {
  if (fOwnerWord == nullptr) return kOSErrBadParameter;
  // Say task 5 holds the lock and task 7 waits: 7 has left its id in the word, so 5 gets back 7,
  // not 5, and posts a wake-up. Without a waiter 5 gets its own id back and makes no kernel call.
  // Either way the word is 0 before the post, so the woken task can take the lock.
  if (SwapOwner(fOwnerWord, 0) == gCurrentTaskId) return 0;
  return SemOp(&faquireOP, kSemNoWait);
}
