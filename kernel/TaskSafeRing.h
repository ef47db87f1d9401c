// A ring buffer that several tasks share, and a pipe over it. Every ring operation runs under a
// recursive lock made of two kernel locks; the blocking forms never wait while holding it: they poll,
// pausing between attempts, up to an optional deadline. Either side can be interrupted by storing an
// error code as its signal, which the next operation on that side throws as "evt.ex.pipe" (once).
#pragma once

#include <cstdint>

#include "base/Pipe.h"
#include "base/RingBuffer.h"
#include "kernel/UserSemaphores.h"

// What a fork-aware pause does with the current task's fork world: let it fork (0 or a kernel error),
// then give up its mutex while the task sleeps and take it back afterwards. Installed by the task worlds;
// while it is null a fork-aware pause only sleeps.
struct SForkWorldPause {
  long (*fork)();
  void (*releaseMutex)();
  void (*acquireMutex)();
};
extern const SForkWorldPause* gForkWorldPause;

// The name of the ring's block in its heap: 'tsrg'.
constexpr uint32_t kTaskSafeRingBlockName = 0x74737267;
// The pause between attempts of a pipe's blocking reads and writes, in kernel clock units (a quarter
// of a second).
constexpr unsigned long kTaskSafeRingDefaultPause = 921500;

class TTaskSafeRingBuffer : public CBaseRingBuffer {
 public:
  TTaskSafeRingBuffer() = default;
  ~TTaskSafeRingBuffer() override = default;
  TTaskSafeRingBuffer(const TTaskSafeRingBuffer&) = delete;
  TTaskSafeRingBuffer& operator=(const TTaskSafeRingBuffer&) = delete;

  // An owned, empty ring of the capacity and its two locks. Answers 0, the memory error, or the first
  // error of the two locks' initialisations (without a task system: -10039).
  long Init(long capacity, bool forkAware);

  // The recursive lock: the same task may take it again; the main lock is free after as many releases
  // as acquisitions.
  long Acquire();
  long Release();

  // An error code (0: none) that the next operation on the get or put side throws, and clears.
  void SetGetSignal(long error) { fGetSignal = error; }
  void SetPutSignal(long error) { fPutSignal = error; }
  void CheckGetSignal();
  void CheckPutSignal();

  // Sleeps for `ticks` kernel clock units; a fork-aware ring lets its fork world run meanwhile. A fork
  // that fails throws "evt.ex.pipe" with the kernel's error.
  void Pause(unsigned long ticks);

  int Peek() override;
  int Next() override;
  int Skip() override;
  int Get() override;
  long Getn(unsigned char* p, long n) override;
  int CopyOut(unsigned char* p, long& n) override;
  int Put(int byte) override;
  long Putn(const unsigned char* p, long n) override;
  int CopyIn(const unsigned char* p, long& n) override;
  void Reset() override;
  long GetSize() const override;
  bool AtEOF() const override;
  bool IsFull() const override;
  bool IsEmpty() const override;
  long FreeCount() const override;
  long DataCount() const override;
  // Direct access to the block is not locked: the vectors are computed as for a plain ring, and
  // reports of bytes moved through them change nothing.
  long UpdatePutVector(long) override { return 0; }
  long UpdateGetVector(long) override { return 0; }
  void ComputePutVectors(unsigned char*& second, long& secondLength, unsigned char*& first,
                         long& firstLength) const override;
  void ComputeGetVectors(unsigned char*& second, long& secondLength, unsigned char*& first,
                         long& firstLength) const override;

  // The blocking forms: they retry, pausing `pause` between attempts, until done; with a nonzero
  // `timeout` an attempt that follows a pause ending past the deadline throws "evt.ex.pipe" with -10021.
  // What was moved before stays moved.
  virtual int GetCompletely(unsigned long pause, unsigned long timeout);
  virtual long GetnCompletely(unsigned char* p, long n, unsigned long pause, unsigned long timeout);
  virtual int PutCompletely(int byte, unsigned long pause, unsigned long timeout);
  virtual long PutnCompletely(const unsigned char* p, long n, unsigned long pause, unsigned long timeout);

  // For checkers.
  long LockCount() const { return fLockCount; }
  unsigned long Owner() const { return fOwner; }

 private:
  // The plain ring's operations, which need no lock of their own. The ring is `mutable` so that the
  // const queries can take the lock.
  mutable CRingBuffer fRing;
  mutable TULockingSemaphore fMainLock;
  mutable TULockingSemaphore fGuardLock;
  long fGetSignal = 0;
  long fPutSignal = 0;
  long fLockCount = 0;
  unsigned long fOwner = 0;
  bool fForkAware = false;

  void CheckBothSignals() const;

  friend class TTaskSafeRingLock;
};

// A pipe over a task-safe ring whose reads and writes block until complete.
class TTaskSafeRingPipe : public CPipe {
 public:
  TTaskSafeRingPipe() = default;
  ~TTaskSafeRingPipe() noexcept(false) override;
  TTaskSafeRingPipe(const TTaskSafeRingPipe&) = delete;
  TTaskSafeRingPipe& operator=(const TTaskSafeRingPipe&) = delete;

  // An owned ring of the capacity; a failure throws "evt.ex.pipe" with the ring's result.
  void Init(long capacity, unsigned long pause = kTaskSafeRingDefaultPause, unsigned long timeout = 0,
            bool forkAware = false);
  // Takes the ring (deleted with the pipe when owned), then resets it.
  void Init(TTaskSafeRingBuffer* ring, bool ownsRing, unsigned long pause = kTaskSafeRingDefaultPause,
            unsigned long timeout = 0);

  long ReadSeek(long, int) override { return 0; }
  long ReadPosition() const override { return 0; }
  long WriteSeek(long, int) override { return 0; }
  long WritePosition() const override { return 0; }
  // Reads all n bytes (n is left as asked; eof is not changed).
  void ReadChunk(void* p, long& n, unsigned char& eof) override;
  // Writes all n bytes; flush is not used.
  void WriteChunk(const void* p, long n, unsigned char flush) override;
  void FlushRead() override {}
  void FlushWrite() override {}
  void Reset() override;
  void Overflow() override {}
  void Underflow(long, unsigned char&) override {}

  TTaskSafeRingBuffer* Ring() const { return fRing; }

 private:
  TTaskSafeRingBuffer* TheRing() const;
  void DeleteRing();

  TTaskSafeRingBuffer* fRing = nullptr;
  unsigned long fPause = kTaskSafeRingDefaultPause;
  unsigned long fTimeout = 0;
  bool fOwnsRing = false;
};
