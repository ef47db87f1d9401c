// The task-safe ring: the plain ring's operations between the two-lock recursive lock, the signal checks
// before them, and the blocking forms that poll with pauses. Nothing here waits while holding the lock.
#include "kernel/TaskSafeRing.h"

#include <new>

#include "base/BaseErrors.h"
#include "base/Exceptions.h"
#include "base/FixedMath.h"
#include "base/Memory.h"
#include "kernel/UserTasks.h"
#include "kernel/UserTime.h"
#include "kernel/host/KernelErrors.h"

// Lets tasks share a ring of bytes, either one non-blocking operation at a time or through
// blocking transfers, which a pipe uses for its chunks. A blocking form retries the locked
// operation and sleeps between rounds until the transfer is complete, the deadline passes or a
// signal is pending. The lock is dropped between rounds, so the bytes of two concurrent bulk
// transfers can interleave. Signals, timeouts and a missing ring surface as pipe errors, while a
// ring's own Init reports failure as a result code. A ring needs its Init before use, and a
// non-empty transfer on a pipe without a ring throws.
const SForkWorldPause* gForkWorldPause = nullptr;

// Holds the ring's recursive lock for a scope.
class TTaskSafeRingLock {
 public:
  // The const is cast away so that const queries can lock too: locking changes the count and the
  // owner but not the ring's contents.
  explicit TTaskSafeRingLock(const TTaskSafeRingBuffer* ring)
      : fRing(const_cast<TTaskSafeRingBuffer*>(ring)) {
    fRing->Acquire();
  }
  ~TTaskSafeRingLock() { fRing->Release(); }
  TTaskSafeRingLock(const TTaskSafeRingLock&) = delete;
  TTaskSafeRingLock& operator=(const TTaskSafeRingLock&) = delete;

 private:
  TTaskSafeRingBuffer* fRing;
};

namespace {

constexpr SemFlags kNoFlags = 0;  // wait for the lock

// True once the global time is past the deadline.
bool PastDeadline(const TTime& deadline) {
  TTime now = GetGlobalTime();
  Comp nowComp{now.fHigh, now.fLow};
  Comp deadlineComp{deadline.fHigh, deadline.fLow};
  // Strictly greater, so a deadline equal to the present time has not passed yet.
  return CompCompare(&nowComp, &deadlineComp) > 0;
}

}  // namespace

long TTaskSafeRingBuffer::Init(long capacity, bool forkAware) {
  fForkAware = forkAware;
  // A negative capacity counts as 0, so the block is never smaller than one byte. A capacity of
  // 100 allocates 101 bytes and hands the ring that same size.
  if (capacity < 0) capacity = 0;
  Ptr block = NewNamedPtr(static_cast<Size>(capacity) + 1, kTaskSafeRingBlockName);
  if (block == nullptr) return MemError();
  fRing.Init(block, capacity + 1, true);
  long mainResult = fMainLock.Init();
  long guardResult = fGuardLock.Init();
  // The first failure is the one to report: a failed main lock must not pass as success because the
  // guard lock could be made.
  return mainResult != noErr ? mainResult : guardResult;
}

// The guard lock protects the count and the owner; the main lock is held from a task's first
// acquisition to its last release.
long TTaskSafeRingBuffer::Acquire() {
  long result = fGuardLock.Acquire(kNoFlags);
  if (result != noErr) return result;
  unsigned long current = gCurrentTaskId;
  // A nested call by the holder only raises the count, say from 1 to 2, and leaves the main lock
  // alone. The count must be tested as well, because a free ring has owner 0, which equals the id
  // of a caller without a task.
  if (fOwner == current && fLockCount > 0) {
    ++fLockCount;
    return fGuardLock.Release();
  }
  if (fOwner != current) {
    // The guard has to be let go before waiting for the main lock: the holder needs the guard in
    // Release to give the main lock up, so keeping it here would block both tasks.
    fGuardLock.Release();
    result = fMainLock.Acquire(kNoFlags);
    fGuardLock.Acquire(kNoFlags);
  } else {
    // A caller whose id is 0 (no task) and no holder: taken while the guard is held.
    result = fMainLock.Acquire(kNoFlags);
  }
  fOwner = current;
  ++fLockCount;
  fGuardLock.Release();
  return result;
}

long TTaskSafeRingBuffer::Release() {
  long result = fGuardLock.Acquire(kNoFlags);
  if (result != noErr) return result;
  // Only the outermost release frees the main lock. With a count of 3, two calls merely lower it
  // to 1 and the third lets other tasks in. The owner is cleared while the guard is still held, so
  // no task sees a stale owner beside a freed lock.
  if (fLockCount == 1) {
    result = fMainLock.Release();
    fOwner = 0;
  }
  --fLockCount;
  fGuardLock.Release();
  return result;
}

void TTaskSafeRingBuffer::CheckGetSignal() {
  if (long signal = fGetSignal; signal != 0) {
    // Cleared before the throw, so one signal interrupts one call and the next call proceeds
    // normally.
    fGetSignal = 0;
    ThrowPipeError(signal);
  }
}

void TTaskSafeRingBuffer::CheckPutSignal() {
  if (long signal = fPutSignal; signal != 0) {
    fPutSignal = 0;
    ThrowPipeError(signal);
  }
}

void TTaskSafeRingBuffer::Pause(unsigned long ticks) {
  // Read once, so the release and the later acquire go to the same world even if the global
  // changes during the sleep.
  const SForkWorldPause* world = fForkAware ? gForkWorldPause : nullptr;
  if (world != nullptr) {
    // An error here throws before the mutex is released, so the caller still holds it while the
    // exception unwinds.
    if (long error = world->fork(); error != noErr) ThrowPipeError(error);
    world->releaseMutex();
  }
  Sleep(ticks);
  if (world != nullptr) world->acquireMutex();
}

// ----- The ring operations under the lock -----

int TTaskSafeRingBuffer::Peek() {
  // The signal is looked at once, before the lock is taken. One that arrives while this call waits
  // for the lock stays set for a later call.
  CheckGetSignal();
  TTaskSafeRingLock lock(this);
  return fRing.Peek();
}

int TTaskSafeRingBuffer::Next() {
  CheckGetSignal();
  TTaskSafeRingLock lock(this);
  return fRing.Next();
}

int TTaskSafeRingBuffer::Skip() {
  CheckGetSignal();
  TTaskSafeRingLock lock(this);
  return fRing.Skip();
}

int TTaskSafeRingBuffer::Get() {
  CheckGetSignal();
  TTaskSafeRingLock lock(this);
  return fRing.Get();
}

long TTaskSafeRingBuffer::Getn(unsigned char* p, long n) {
  CheckGetSignal();
  TTaskSafeRingLock lock(this);
  return fRing.Getn(p, n);
}

int TTaskSafeRingBuffer::CopyOut(unsigned char* p, long& n) {
  // No signal check here, unlike Getn: GetnCompletely makes that check itself on each round.
  TTaskSafeRingLock lock(this);
  return fRing.CopyOut(p, n);
}

int TTaskSafeRingBuffer::Put(int byte) {
  CheckPutSignal();
  TTaskSafeRingLock lock(this);
  return fRing.Put(byte);
}

long TTaskSafeRingBuffer::Putn(const unsigned char* p, long n) {
  CheckPutSignal();
  TTaskSafeRingLock lock(this);
  return fRing.Putn(p, n);
}

int TTaskSafeRingBuffer::CopyIn(const unsigned char* p, long& n) {
  TTaskSafeRingLock lock(this);
  return fRing.CopyIn(p, n);
}

void TTaskSafeRingBuffer::Reset() {
  CheckBothSignals();
  TTaskSafeRingLock lock(this);
  fRing.Reset();
}

long TTaskSafeRingBuffer::GetSize() const {
  // Leaves pending signals untouched, unlike the queries that go through CheckBothSignals.
  TTaskSafeRingLock lock(this);
  return fRing.GetSize();
}

bool TTaskSafeRingBuffer::AtEOF() const {
  return IsEmpty() || IsFull();
}

// The queries check both signals, the put side first; checking clears a signal even in a const query,
// since the signals are messages to the next caller, not part of the ring's state.
void TTaskSafeRingBuffer::CheckBothSignals() const {
  auto* self = const_cast<TTaskSafeRingBuffer*>(this);
  // If the put signal throws, the get signal is not reached and stays set for a later call.
  self->CheckPutSignal();
  self->CheckGetSignal();
}

bool TTaskSafeRingBuffer::IsFull() const {
  CheckBothSignals();
  TTaskSafeRingLock lock(this);
  return fRing.IsFull();
}

bool TTaskSafeRingBuffer::IsEmpty() const {
  CheckBothSignals();
  TTaskSafeRingLock lock(this);
  return fRing.IsEmpty();
}

long TTaskSafeRingBuffer::FreeCount() const {
  CheckBothSignals();
  TTaskSafeRingLock lock(this);
  return fRing.FreeCount();
}

long TTaskSafeRingBuffer::DataCount() const {
  CheckBothSignals();
  TTaskSafeRingLock lock(this);
  return fRing.DataCount();
}

void TTaskSafeRingBuffer::ComputePutVectors(unsigned char*& second, long& secondLength, unsigned char*& first,
                                            long& firstLength) const {
  // Takes no lock and checks no signal. The vectors describe the ring only until another task
  // moves it.
  fRing.ComputePutVectors(second, secondLength, first, firstLength);
}

void TTaskSafeRingBuffer::ComputeGetVectors(unsigned char*& second, long& secondLength, unsigned char*& first,
                                            long& firstLength) const {
  fRing.ComputeGetVectors(second, secondLength, first, firstLength);
}

// ----- The blocking forms -----

int TTaskSafeRingBuffer::GetCompletely(unsigned long pause, unsigned long timeout) {
  CheckGetSignal();
  // Computed once, so the timeout covers the whole wait and not each round. A timeout of 0 means
  // no limit, and the deadline is then never compared.
  TTime deadline = TimeFromNow(timeout);
  int byte = Get();
  // Get returns -1 when there is no byte to take. Each retry goes through Get, so a signal set
  // during the pause ends the wait.
  while (byte == -1) {
    Pause(pause);
    if (timeout != 0 && PastDeadline(deadline)) ThrowPipeError(kOSErrTimedOut);
    byte = Get();
  }
  return byte;
}

long TTaskSafeRingBuffer::GetnCompletely(unsigned char* p, long n, unsigned long pause,
                                         unsigned long timeout) {
  TTime deadline = TimeFromNow(timeout);
  long done = 0;
  while (true) {
    CheckGetSignal();
    // CopyOut takes the wanted count in and leaves the remainder in it. For n = 10 with 4 bytes
    // present, wanted goes from 10 to 6, done becomes 4, and the next round asks for 6 bytes at p
    // + 4.
    long wanted = n - done;
    CopyOut(p + done, wanted);
    done = n - wanted;
    if (done >= n) return noErr;
    Pause(pause);
    // A timeout throws without telling how much was transferred; bytes already copied to p have
    // left the ring.
    if (timeout != 0 && PastDeadline(deadline)) ThrowPipeError(kOSErrTimedOut);
  }
}

int TTaskSafeRingBuffer::PutCompletely(int byte, unsigned long pause, unsigned long timeout) {
  CheckPutSignal();
  TTime deadline = TimeFromNow(timeout);
  int result = Put(byte);
  while (result == -1) {
    // The ring lock is not held here, so a reader can make room during the pause.
    Pause(pause);
    if (timeout != 0 && PastDeadline(deadline)) ThrowPipeError(kOSErrTimedOut);
    result = Put(byte);
  }
  return result;
}

long TTaskSafeRingBuffer::PutnCompletely(const unsigned char* p, long n, unsigned long pause,
                                         unsigned long timeout) {
  TTime deadline = TimeFromNow(timeout);
  long done = 0;
  while (true) {
    CheckPutSignal();
    long left = n - done;
    CopyIn(p + done, left);
    // CopyIn leaves the count of bytes that did not fit, so done is the total stored so far. These
    // bytes stay in the ring for readers even if a later round throws.
    done = n - left;
    if (done >= n) return noErr;
    Pause(pause);
    if (timeout != 0 && PastDeadline(deadline)) ThrowPipeError(kOSErrTimedOut);
  }
}

// ----- The pipe -----

TTaskSafeRingPipe::~TTaskSafeRingPipe() noexcept(false) {
  DeleteRing();
}

void TTaskSafeRingPipe::DeleteRing() {
  // A borrowed ring is only forgotten. Clearing both fields makes a repeated call harmless, as
  // when Init runs before the destructor.
  if (fOwnsRing) delete fRing;
  fRing = nullptr;
  fOwnsRing = false;
}

void TTaskSafeRingPipe::Init(long capacity, unsigned long pause, unsigned long timeout, bool forkAware) {
  // The old ring goes first, so a failure below leaves the pipe without a ring, and TheRing then
  // throws kPipeErrNoBuffer.
  DeleteRing();
  auto* ring = new (std::nothrow) TTaskSafeRingBuffer;
  if (ring == nullptr) ThrowPipeError(kOSErrOutOfMemory);
  if (long result = ring->Init(capacity, forkAware); result != noErr) {
    delete ring;
    ThrowPipeError(result);
  }
  fRing = ring;
  fOwnsRing = true;
  fPause = pause;
  fTimeout = timeout;
}

void TTaskSafeRingPipe::Init(TTaskSafeRingBuffer* ring, bool ownsRing, unsigned long pause,
                             unsigned long timeout) {
  // Passing the ring already held keeps it alive and only replaces the ownership flag and the
  // timing values.
  if (ring != fRing) DeleteRing();
  fRing = ring;
  fOwnsRing = ownsRing && ring != nullptr;
  fPause = pause;
  fTimeout = timeout;
  // Runs after the fields are set. A null ring therefore throws here, and so does a signal still
  // pending on the given ring, with the new settings in place.
  Reset();
}

TTaskSafeRingBuffer* TTaskSafeRingPipe::TheRing() const {
  if (fRing == nullptr) ThrowPipeError(kPipeErrNoBuffer);
  return fRing;
}

void TTaskSafeRingPipe::ReadChunk(void* p, long& n, unsigned char&) {
  auto* bytes = static_cast<unsigned char*>(p);
  // The count n is left as it was, since the blocking forms either deliver all the bytes or throw.
  // A count of zero or less does nothing and does not even require a ring.
  if (n == 1)
    bytes[0] = static_cast<unsigned char>(TheRing()->GetCompletely(fPause, fTimeout));
  else if (n > 1)
    TheRing()->GetnCompletely(bytes, n, fPause, fTimeout);
}

void TTaskSafeRingPipe::WriteChunk(const void* p, long n, unsigned char) {
  const auto* bytes = static_cast<const unsigned char*>(p);
  if (n == 1)
    TheRing()->PutCompletely(bytes[0], fPause, fTimeout);
  else if (n > 1)
    TheRing()->PutnCompletely(bytes, n, fPause, fTimeout);
}

void TTaskSafeRingPipe::Reset() {
  TheRing()->Reset();
}
