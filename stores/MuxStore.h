// The locked store: a `TStore` that wraps another and lets one caller in at a time, for stores that
// tasks share. It holds its semaphore around every call but the few that only read flags or forward
// settings, and runs every call that changes the store, or may wait on the flash, in a monitor task
// of its own ('Tmux'), whichever task asked. An exception from the wrapped store reaches the caller
// with the semaphore released.
#pragma once

#include <cstdint>

#include "stores/Store.h"

class TULockingSemaphore;

// The monitor's selectors: the `TStoreMonitor` operations in order. The parameter block is five words:
// word 0 receives the result, words 1 to 4 carry the arguments in order.
enum EStoreMonitorSelector : long {
  kStoreMonitorNew = 0,
  kStoreMonitorDelete = 1,
  kStoreMonitorInit = 2,
  kStoreMonitorNeedsFormat = 3,
  kStoreMonitorFormat = 4,
  kStoreMonitorGetRootId = 5,
  kStoreMonitorNewObject = 6,
  kStoreMonitorEraseObject = 7,
  kStoreMonitorDeleteObject = 8,
  kStoreMonitorSetObjectSize = 9,
  kStoreMonitorGetObjectSize = 10,
  kStoreMonitorWrite = 11,
  kStoreMonitorRead = 12,
  kStoreMonitorGetStoreSizes = 13,
  kStoreMonitorIsReadOnly = 14,
  kStoreMonitorLockStore = 15,
  kStoreMonitorUnlockStore = 16,
  kStoreMonitorAbort = 17,
  kStoreMonitorIdle = 18,
  kStoreMonitorNextObject = 19,
  kStoreMonitorCheckIntegrity = 20,
  kStoreMonitorNewWithinTransaction = 21,
  kStoreMonitorStartTransactionAgainst = 22,
  kStoreMonitorSeparatelyAbort = 23,
  kStoreMonitorAddToCurrentTransaction = 24,
  kStoreMonitorLockReadOnly = 25,
  kStoreMonitorUnlockReadOnly = 26,
  kStoreMonitorNewObjectWithData = 27,
  kStoreMonitorReplaceObject = 28,
  kStoreMonitorNewXIPObject = 29,
};

// The monitor protocol through which a store's calls are made: each operation fills a parameter
// block and makes a monitor call, which runs in the monitor's task while the caller waits; the result
// is word 0 of the block. A failed dispatch throws "evt.ex.moncall".
class TStoreMonitor : public TProtocol {
 public:
  static TStoreMonitor* New(const char* implementation);
  // Sends selector 1, then destroys the monitor task and the instance.
  void Delete();

  long Init(TStore* store);
  long NeedsFormat(unsigned char* needsFormat);
  long Format();
  long GetRootId(unsigned long* id);
  long NewObject(long size, unsigned long* id);
  long EraseObject(unsigned long id);
  long DeleteObject(unsigned long id);
  long SetObjectSize(unsigned long id, long size);
  long GetObjectSize(unsigned long id, long* size);
  long Write(unsigned long id, long offset, char* buffer, long length);
  long Read(unsigned long id, long offset, char* buffer, long length);
  long GetStoreSizes(long* total, long* used);
  long IsReadOnly(unsigned char* readOnly);
  long LockStore();
  long UnlockStore();
  long Abort();
  long Idle(unsigned char* flag1, unsigned char* flag2);
  long NextObject(unsigned long id, unsigned long* next);
  long CheckIntegrity(unsigned long* result);
  long NewWithinTransaction(long size, unsigned long* id);
  long StartTransactionAgainst(unsigned long id);
  long SeparatelyAbort(unsigned long id);
  long AddToCurrentTransaction(unsigned long id);
  long LockReadOnly();
  long UnlockReadOnly(unsigned char all);
  long NewObject(char* data, long size, unsigned long* id);
  long ReplaceObject(unsigned long id, char* data, long size);
  long NewXIPObject(long size, unsigned long* id);

 private:
  long Call(long selector, intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0, intptr_t a4 = 0);
};

// The monitor's server side: serves each selector on the store it was given.
class TMuxStoreMonitor : public TStoreMonitor {
 public:
  static const TClassInfo kClassInfo;
  void New() { fStore = nullptr; }
  void Delete() {}
  // Dispatches selectors 0 to 29 on the served store, its result into word 0, and answers 0; -1 for
  // any other selector.
  static long MonitorEntry(void* instance, long selector, void* block);
  TStore* ServedStore() const { return fStore; }

 private:
  TStore* fStore = nullptr;  // borrowed
};

class TMuxStore : public TStore {
 public:
  static const TClassInfo kClassInfo;
  static constexpr size_t kMonitorStackSize = 1024;
  static constexpr uint32_t kMonitorName = 0x546D7578;  // 'Tmux'

  // No store and no monitor yet; makes the semaphore, or holds none when it cannot be made.
  void New();
  // Ends the monitor task and deletes the wrapped store and the semaphore.
  void Delete();

  TStore* GetStore() const { return fStore; }
  TStoreMonitor* GetMonitor() const { return fMonitor; }
  // For callers that need several calls of the wrapped store in a row (through `GetStore`).
  long Acquire();
  long Release();

  long Init(void* address, unsigned long size, unsigned long extra, int socket, unsigned long flags,
            void* context) override;
  long NeedsFormat(unsigned char* needsFormat) override;
  long Format() override;
  long GetRootId(unsigned long* id) override;
  long NewObject(long size, unsigned long* id) override;
  long EraseObject(unsigned long id) override;
  long DeleteObject(unsigned long id) override;
  long SetObjectSize(unsigned long id, long size) override;
  long GetObjectSize(unsigned long id, long* size) override;
  long Write(unsigned long id, long offset, char* buffer, long length) override;
  long Read(unsigned long id, long offset, char* buffer, long length) override;
  long GetStoreSizes(long* total, long* used) override;
  long IsReadOnly(unsigned char* readOnly) override;
  long LockStore() override;
  long UnlockStore() override;
  long Abort() override;
  long Idle(unsigned char* flag1, unsigned char* flag2) override;
  long NextObject(unsigned long id, unsigned long* next) override;
  long CheckIntegrity(unsigned long* result) override;
  long SetBuddy(TStore* buddy) override;
  bool OwnsObject(unsigned long id) override;
  void* Address(unsigned long id) override;
  const char* StoreKind() override;
  // Keeps the store, makes the monitor through the registry, starts its task and gives it the store.
  long SetStore(TStore* store, unsigned long environment) override;
  bool IsSameStore(void* data, unsigned long size) override;
  bool IsLocked() override;
  long VppOff() override;
  long Sleep() override;
  bool IsROM() override;
  long NewWithinTransaction(long size, unsigned long* id) override;
  long StartTransactionAgainst(unsigned long id) override;
  long SeparatelyAbort(unsigned long id) override;
  long AddToCurrentTransaction(unsigned long id) override;
  bool InSeparateTransaction(unsigned long id) override;
  long LockReadOnly() override;
  long UnlockReadOnly(unsigned char all) override;
  bool InTransaction() override;
  long NewObject(char* data, long size, unsigned long* id) override;
  long ReplaceObject(unsigned long id, char* data, long size) override;
  long CalcXIPObjectSize(long size, long perBlockReserve, long* xipSize) override;
  long NewXIPObject(long size, unsigned long* id) override;
  long GetXIPObjectInfo(unsigned long id, unsigned long* storeBase, unsigned long* storeCapacity,
                        unsigned long* objectAddress) override;

 private:
  // Runs `call` holding the semaphore: released again whether the call returns or throws.
  template <class Call>
  long Locked(Call&& call);
  // The same through the monitor; -10617 without one.
  template <class Call>
  long Monitored(Call&& call);

  TStore* fStore = nullptr;             // owned
  TStoreMonitor* fMonitor = nullptr;    // owned
  TULockingSemaphore* fLock = nullptr;  // owned; none when it could not be made
};
