// The locked store and its monitor. Every call of a `TMuxStore` goes one of three ways:
//
//   semaphore, then the monitor    the calls that change the store or may wait on the flash
//   semaphore, then the store      the reading calls (and `InSeparateTransaction`, which fills the
//                                  flash store's lookup cache while a change may be paused in 'Tmux')
//   the store directly             flags and settings: `SetBuddy`, `StoreKind`, `IsSameStore`,
//                                  `IsLocked`, `VppOff`, `Sleep`, `Address`, `IsROM`, `UnlockReadOnly`,
//                                  `InTransaction`
//
// A wrapper whose semaphore could not be made, or that has no monitor, answers -10617 to every call
// that needs them rather than running unlocked.
#include "stores/MuxStore.h"

#include <new>
#include <type_traits>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "kernel/UserSemaphores.h"
#include "stores/StoreErrors.h"

namespace {

// Packs one argument into a word of the parameter block. `if constexpr` drops the branch whose
// cast would not compile for T, so one template takes pointers, ids and lengths alike.
template <class T>
intptr_t Word(T value) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<intptr_t>(value);
  else
    return static_cast<intptr_t>(value);
}

// The inverse of Word. The block carries no type information, so T must be the type the client
// packed into that word.
template <class T>
T Argument(intptr_t word) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<T>(word);
  else
    return static_cast<T>(word);
}

}  // namespace

// ----- The client side -----

TStoreMonitor* TStoreMonitor::New(const char* implementation) {
  return NewProtocolByName<TStoreMonitor>("TStoreMonitor", implementation);
}

// The block lives on the caller's stack, which works because the caller waits until the monitor's
// task is done with it. Arguments an operation does not use travel as 0.
long TStoreMonitor::Call(long selector, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4) {
  ProtocolMonitorArgs args{0, a1, a2, a3, a4};
  return static_cast<long>(MonitorCall(selector, &args));
}

// The selector has to go out while the monitor task still exists to serve it. After DestroyMonitor
// the instance is gone, so callers must drop their pointer, as TMuxStore::Delete does.
void TStoreMonitor::Delete() {
  Call(kStoreMonitorDelete);
  DestroyMonitor();
}

// Must come before any operation on the store: until it has run, MonitorEntry answers selectors
// above kStoreMonitorInit with kStoreErrFull.
long TStoreMonitor::Init(TStore* store) {
  return Call(kStoreMonitorInit, Word(store));
}
long TStoreMonitor::NeedsFormat(unsigned char* needsFormat) {
  return Call(kStoreMonitorNeedsFormat, Word(needsFormat));
}
long TStoreMonitor::Format() {
  return Call(kStoreMonitorFormat);
}
// TMuxStore::GetRootId does not send this selector; it asks the wrapped store directly under the
// semaphore. The same holds for GetObjectSize, Read, IsReadOnly and NextObject.
long TStoreMonitor::GetRootId(unsigned long* id) {
  return Call(kStoreMonitorGetRootId, Word(id));
}
// NewObject(32, &id) sends selector 6 with a1 = 32 and a2 = the address of id. MonitorEntry must
// unpack the words in this same order, and the store then gets the caller's own pointer for the
// new id.
long TStoreMonitor::NewObject(long size, unsigned long* id) {
  return Call(kStoreMonitorNewObject, size, Word(id));
}
long TStoreMonitor::EraseObject(unsigned long id) {
  return Call(kStoreMonitorEraseObject, Word(id));
}
long TStoreMonitor::DeleteObject(unsigned long id) {
  return Call(kStoreMonitorDeleteObject, Word(id));
}
long TStoreMonitor::SetObjectSize(unsigned long id, long size) {
  return Call(kStoreMonitorSetObjectSize, Word(id), size);
}
long TStoreMonitor::GetObjectSize(unsigned long id, long* size) {
  return Call(kStoreMonitorGetObjectSize, Word(id), Word(size));
}
// Uses all four argument words, so an operation with a fifth argument would need a larger block.
// The buffer crosses as an address and must stay valid until the call returns.
long TStoreMonitor::Write(unsigned long id, long offset, char* buffer, long length) {
  return Call(kStoreMonitorWrite, Word(id), offset, Word(buffer), length);
}
long TStoreMonitor::Read(unsigned long id, long offset, char* buffer, long length) {
  return Call(kStoreMonitorRead, Word(id), offset, Word(buffer), length);
}
long TStoreMonitor::GetStoreSizes(long* total, long* used) {
  return Call(kStoreMonitorGetStoreSizes, Word(total), Word(used));
}
long TStoreMonitor::IsReadOnly(unsigned char* readOnly) {
  return Call(kStoreMonitorIsReadOnly, Word(readOnly));
}
long TStoreMonitor::LockStore() {
  return Call(kStoreMonitorLockStore);
}
long TStoreMonitor::UnlockStore() {
  return Call(kStoreMonitorUnlockStore);
}
long TStoreMonitor::Abort() {
  return Call(kStoreMonitorAbort);
}
long TStoreMonitor::Idle(unsigned char* flag1, unsigned char* flag2) {
  return Call(kStoreMonitorIdle, Word(flag1), Word(flag2));
}
long TStoreMonitor::NextObject(unsigned long id, unsigned long* next) {
  return Call(kStoreMonitorNextObject, Word(id), Word(next));
}
long TStoreMonitor::CheckIntegrity(unsigned long* result) {
  return Call(kStoreMonitorCheckIntegrity, Word(result));
}
long TStoreMonitor::NewWithinTransaction(long size, unsigned long* id) {
  return Call(kStoreMonitorNewWithinTransaction, size, Word(id));
}
long TStoreMonitor::StartTransactionAgainst(unsigned long id) {
  return Call(kStoreMonitorStartTransactionAgainst, Word(id));
}
long TStoreMonitor::SeparatelyAbort(unsigned long id) {
  return Call(kStoreMonitorSeparatelyAbort, Word(id));
}
long TStoreMonitor::AddToCurrentTransaction(unsigned long id) {
  return Call(kStoreMonitorAddToCurrentTransaction, Word(id));
}
long TStoreMonitor::LockReadOnly() {
  return Call(kStoreMonitorLockReadOnly);
}
long TStoreMonitor::UnlockReadOnly(unsigned char all) {
  return Call(kStoreMonitorUnlockReadOnly, all);
}
// The two NewObject overloads need separate selectors, because MonitorEntry sees only words and
// could not tell a data pointer from a size.
long TStoreMonitor::NewObject(char* data, long size, unsigned long* id) {
  return Call(kStoreMonitorNewObjectWithData, Word(data), size, Word(id));
}
long TStoreMonitor::ReplaceObject(unsigned long id, char* data, long size) {
  return Call(kStoreMonitorReplaceObject, Word(id), Word(data), size);
}
long TStoreMonitor::NewXIPObject(long size, unsigned long* id) {
  return Call(kStoreMonitorNewXIPObject, size, Word(id));
}

// ----- The server side -----

constinit const TClassInfo TMuxStoreMonitor::kClassInfo = MakeClassInfo<TMuxStoreMonitor>(
    "TMuxStoreMonitor", "TStoreMonitor", kNoCapabilities, kClassVersion1, &TMuxStoreMonitor::MonitorEntry);

// Two outcomes are kept apart: the return value says whether the selector was dispatched, while
// the store's own error goes into word 0. A store call that fails therefore still returns 0 here.
long TMuxStoreMonitor::MonitorEntry(void* instance, long selector, void* block) {
  // Checked before the instance or block is touched. The upper bound names the last selector, so a
  // selector appended to the enum must also move this bound.
  if (selector < kStoreMonitorNew || selector > kStoreMonitorNewXIPObject || instance == nullptr ||
      block == nullptr)
    return -1;
  // The void pointer is taken to be a TProtocol pointer, so it is cast back to that type first and
  // only then down to the derived class.
  auto* monitor = static_cast<TMuxStoreMonitor*>(static_cast<TProtocol*>(instance));
  auto* args = static_cast<ProtocolMonitorArgs*>(block);
  intptr_t a1 = args->a1, a2 = args->a2, a3 = args->a3, a4 = args->a4;
  TStore* store = monitor->fStore;
  long result = 0;
  // Only New, Delete and Init may run without a store; every case from NeedsFormat on dereferences
  // it. The refusal is a result, not a dispatch failure, hence word 0 and a return of 0.
  if (store == nullptr && selector > kStoreMonitorInit) {
    args->result = kStoreErrFull;
    return 0;
  }
  using ul = unsigned long;
  // There is no default case: the range check above leaves 0 to 29, and each of these has its own
  // case.
  switch (static_cast<EStoreMonitorSelector>(selector)) {
    case kStoreMonitorNew:
      monitor->fStore = nullptr;
      break;
    // The store is left alone because the monitor only borrows it; TMuxStore::Delete deletes it
    // once the monitor has gone.
    case kStoreMonitorDelete:
      break;
    case kStoreMonitorInit:
      // Only records the pointer and makes no call on the store, so the result stays 0.
      monitor->fStore = Argument<TStore*>(a1);
      break;
    case kStoreMonitorNeedsFormat:
      result = store->NeedsFormat(Argument<unsigned char*>(a1));
      break;
    case kStoreMonitorFormat:
      result = store->Format();
      break;
    case kStoreMonitorGetRootId:
      result = store->GetRootId(Argument<ul*>(a1));
      break;
    case kStoreMonitorNewObject:
      result = store->NewObject(Argument<long>(a1), Argument<ul*>(a2));
      break;
    case kStoreMonitorEraseObject:
      result = store->EraseObject(Argument<ul>(a1));
      break;
    case kStoreMonitorDeleteObject:
      result = store->DeleteObject(Argument<ul>(a1));
      break;
    case kStoreMonitorSetObjectSize:
      result = store->SetObjectSize(Argument<ul>(a1), Argument<long>(a2));
      break;
    case kStoreMonitorGetObjectSize:
      result = store->GetObjectSize(Argument<ul>(a1), Argument<long*>(a2));
      break;
    case kStoreMonitorWrite:
      result = store->Write(Argument<ul>(a1), Argument<long>(a2), Argument<char*>(a3), Argument<long>(a4));
      break;
    case kStoreMonitorRead:
      result = store->Read(Argument<ul>(a1), Argument<long>(a2), Argument<char*>(a3), Argument<long>(a4));
      break;
    case kStoreMonitorGetStoreSizes:
      result = store->GetStoreSizes(Argument<long*>(a1), Argument<long*>(a2));
      break;
    case kStoreMonitorIsReadOnly:
      result = store->IsReadOnly(Argument<unsigned char*>(a1));
      break;
    case kStoreMonitorLockStore:
      result = store->LockStore();
      break;
    case kStoreMonitorUnlockStore:
      result = store->UnlockStore();
      break;
    case kStoreMonitorAbort:
      result = store->Abort();
      break;
    case kStoreMonitorIdle:
      result = store->Idle(Argument<unsigned char*>(a1), Argument<unsigned char*>(a2));
      break;
    case kStoreMonitorNextObject:
      result = store->NextObject(Argument<ul>(a1), Argument<ul*>(a2));
      break;
    case kStoreMonitorCheckIntegrity:
      result = store->CheckIntegrity(Argument<ul*>(a1));
      break;
    case kStoreMonitorNewWithinTransaction:
      result = store->NewWithinTransaction(Argument<long>(a1), Argument<ul*>(a2));
      break;
    case kStoreMonitorStartTransactionAgainst:
      result = store->StartTransactionAgainst(Argument<ul>(a1));
      break;
    case kStoreMonitorSeparatelyAbort:
      result = store->SeparatelyAbort(Argument<ul>(a1));
      break;
    case kStoreMonitorAddToCurrentTransaction:
      result = store->AddToCurrentTransaction(Argument<ul>(a1));
      break;
    case kStoreMonitorLockReadOnly:
      result = store->LockReadOnly();
      break;
    case kStoreMonitorUnlockReadOnly:
      // Only the low byte of the word counts: 0x101 would reach the store as 1.
      result = store->UnlockReadOnly(static_cast<unsigned char>(a1 & 0xFF));
      break;
    case kStoreMonitorNewObjectWithData:
      result = store->NewObject(Argument<char*>(a1), Argument<long>(a2), Argument<ul*>(a3));
      break;
    case kStoreMonitorReplaceObject:
      result = store->ReplaceObject(Argument<ul>(a1), Argument<char*>(a2), Argument<long>(a3));
      break;
    case kStoreMonitorNewXIPObject:
      result = store->NewXIPObject(Argument<long>(a1), Argument<ul*>(a2));
      break;
  }
  // Not reached when the store throws, since nothing here catches. Word 0 then still holds the 0
  // that Call put there, and only the exception tells of the failure.
  args->result = result;
  return 0;
}

// ----- The locked store -----

constinit const TClassInfo TMuxStore::kClassInfo =
    MakeClassInfo<TMuxStore>("TMuxStore", "TStore", kNoCapabilities, kClassVersion1);

// A failure to make the semaphore is not reported from here. It shows later, when Locked finds no
// semaphore and answers kStoreErrFull.
void TMuxStore::New() {
  fStore = nullptr;
  fMonitor = nullptr;
  fLock = new (std::nothrow) TULockingSemaphore;
  // A semaphore that fails to initialise is thrown away, so a non-null fLock means one that is
  // ready to use.
  if (fLock != nullptr && fLock->Init() != 0) {
    delete fLock;
    fLock = nullptr;
  }
}

// The order matters: the monitor's task holds a borrowed pointer to the store, so it ends before
// the store is deleted. The semaphore is not taken here, so no other task may still be inside a
// call or make a new one.
void TMuxStore::Delete() {
  if (fMonitor != nullptr) fMonitor->Delete();
  fMonitor = nullptr;
  if (fStore != nullptr) fStore->Delete();
  fStore = nullptr;
  delete fLock;
  fLock = nullptr;
}

// A caller must check the result: only after 0 does it hold the semaphore and owe a Release.
// Without a semaphore the answer is kStoreErrFull and there is nothing to release.
long TMuxStore::Acquire() {
  return fLock != nullptr ? fLock->Acquire(0) : kStoreErrFull;
}

long TMuxStore::Release() {
  return fLock != nullptr ? fLock->Release() : kStoreErrFull;
}

// Runs the call in the caller's own task. The call is made only after Acquire answered 0; on any
// other answer that code is returned, with nothing run and nothing released.
template <class Call>
long TMuxStore::Locked(Call&& call) {
  if (fLock == nullptr || fStore == nullptr) return kStoreErrFull;
  long result = fLock->Acquire(0);
  if (result != 0) return result;
  TExceptionHandler handler;
  // A non-null answer means the call threw. The semaphore is released before the exception is
  // passed on, otherwise every later caller would wait on it.
  if (handler.Run([&] { result = call(); }) != nullptr) {
    fLock->Release();
    handler.PassOn();
  }
  // The answer of Release is dropped so that the caller gets the result of the store call itself.
  fLock->Release();
  return result;
}

// The caller's task holds the semaphore while the monitor's task does the work, which keeps
// readers that come through Locked out during a change. The monitor calls the wrapped store and
// not this wrapper, so it does not need the semaphore its caller is holding.
template <class Call>
long TMuxStore::Monitored(Call&& call) {
  if (fMonitor == nullptr) return kStoreErrFull;
  return Locked([&] { return call(*fMonitor); });
}

// The store is recorded before anything can fail, so the wrapper owns it even when an error is
// returned. In that state fMonitor stays null: calls through Locked still work, while those
// through Monitored answer kStoreErrFull.
long TMuxStore::SetStore(TStore* store, unsigned long environment) {
  fStore = store;
  TProtocol* part = AllocInstanceByName("TStoreMonitor", "TMuxStoreMonitor");
  if (part == nullptr) return FailedMemoryError();
  part->GlueNew();
  auto* monitor = ProtocolCast<TStoreMonitor>(part);
  long result = monitor->StartMonitor(kMonitorStackSize, environment, kMonitorName, false);
  // With no task started, selector 1 cannot be sent, so the instance is deleted directly and not
  // through TStoreMonitor::Delete.
  if (result != 0) {
    part->GlueDelete();
    return result;
  }
  // Set only once the task runs, so a non-null fMonitor can take calls. It is set before Init so
  // that Delete ends the task even if Init fails.
  fMonitor = monitor;
  return fMonitor->Init(store);
}

// Ignores its arguments and forwards nothing: the wrapped store arrives through SetStore, and its
// own Init is not called from here.
long TMuxStore::Init(void*, unsigned long, unsigned long, int, unsigned long, void*) {
  return 0;
}

// Semaphore, then the monitor.
long TMuxStore::NeedsFormat(unsigned char* needsFormat) {
  // Capturing by reference is sound here and in the calls below, because Monitored finishes before
  // the parameters go out of scope. When it refuses the call, the caller's output variable is left
  // untouched, so the result must be checked first.
  return Monitored([&](TStoreMonitor& m) { return m.NeedsFormat(needsFormat); });
}
long TMuxStore::Format() {
  return Monitored([&](TStoreMonitor& m) { return m.Format(); });
}
long TMuxStore::NewObject(long size, unsigned long* id) {
  return Monitored([&](TStoreMonitor& m) { return m.NewObject(size, id); });
}
long TMuxStore::NewObject(char* data, long size, unsigned long* id) {
  return Monitored([&](TStoreMonitor& m) { return m.NewObject(data, size, id); });
}
long TMuxStore::EraseObject(unsigned long id) {
  return Monitored([&](TStoreMonitor& m) { return m.EraseObject(id); });
}
long TMuxStore::DeleteObject(unsigned long id) {
  return Monitored([&](TStoreMonitor& m) { return m.DeleteObject(id); });
}
long TMuxStore::SetObjectSize(unsigned long id, long size) {
  return Monitored([&](TStoreMonitor& m) { return m.SetObjectSize(id, size); });
}
// Write(7, 16, buffer, 8) takes the semaphore, then sends selector 11 with the words 7, 16, the
// buffer's address and 8. MonitorEntry unpacks them in the monitor's task and calls Write on the
// wrapped store.
long TMuxStore::Write(unsigned long id, long offset, char* buffer, long length) {
  return Monitored([&](TStoreMonitor& m) { return m.Write(id, offset, buffer, length); });
}
long TMuxStore::GetStoreSizes(long* total, long* used) {
  return Monitored([&](TStoreMonitor& m) { return m.GetStoreSizes(total, used); });
}
// The semaphore is held for this one call, not until UnlockStore, so calls from other tasks can
// come in between the two.
long TMuxStore::LockStore() {
  return Monitored([&](TStoreMonitor& m) { return m.LockStore(); });
}
long TMuxStore::UnlockStore() {
  return Monitored([&](TStoreMonitor& m) { return m.UnlockStore(); });
}
long TMuxStore::Abort() {
  return Monitored([&](TStoreMonitor& m) { return m.Abort(); });
}
long TMuxStore::Idle(unsigned char* flag1, unsigned char* flag2) {
  return Monitored([&](TStoreMonitor& m) { return m.Idle(flag1, flag2); });
}
long TMuxStore::CheckIntegrity(unsigned long* result) {
  return Monitored([&](TStoreMonitor& m) { return m.CheckIntegrity(result); });
}
long TMuxStore::NewWithinTransaction(long size, unsigned long* id) {
  return Monitored([&](TStoreMonitor& m) { return m.NewWithinTransaction(size, id); });
}
long TMuxStore::StartTransactionAgainst(unsigned long id) {
  return Monitored([&](TStoreMonitor& m) { return m.StartTransactionAgainst(id); });
}
long TMuxStore::SeparatelyAbort(unsigned long id) {
  return Monitored([&](TStoreMonitor& m) { return m.SeparatelyAbort(id); });
}
long TMuxStore::AddToCurrentTransaction(unsigned long id) {
  return Monitored([&](TStoreMonitor& m) { return m.AddToCurrentTransaction(id); });
}
long TMuxStore::LockReadOnly() {
  return Monitored([&](TStoreMonitor& m) { return m.LockReadOnly(); });
}
long TMuxStore::ReplaceObject(unsigned long id, char* data, long size) {
  return Monitored([&](TStoreMonitor& m) { return m.ReplaceObject(id, data, size); });
}
long TMuxStore::NewXIPObject(long size, unsigned long* id) {
  return Monitored([&](TStoreMonitor& m) { return m.NewXIPObject(size, id); });
}

// Semaphore, then the wrapped store.
long TMuxStore::GetRootId(unsigned long* id) {
  // The lambda may use fStore unchecked because Locked has already refused a null store. This
  // holds for the whole group below.
  return Locked([&] { return fStore->GetRootId(id); });
}
long TMuxStore::GetObjectSize(unsigned long id, long* size) {
  return Locked([&] { return fStore->GetObjectSize(id, size); });
}
long TMuxStore::Read(unsigned long id, long offset, char* buffer, long length) {
  return Locked([&] { return fStore->Read(id, offset, buffer, length); });
}
long TMuxStore::IsReadOnly(unsigned char* readOnly) {
  return Locked([&] { return fStore->IsReadOnly(readOnly); });
}
long TMuxStore::NextObject(unsigned long id, unsigned long* next) {
  return Locked([&] { return fStore->NextObject(id, next); });
}
// This call and GetXIPObjectInfo have no monitor selector; they reach the store only in the
// caller's task.
long TMuxStore::CalcXIPObjectSize(long size, long perBlockReserve, long* xipSize) {
  return Locked([&] { return fStore->CalcXIPObjectSize(size, perBlockReserve, xipSize); });
}
long TMuxStore::GetXIPObjectInfo(unsigned long id, unsigned long* storeBase, unsigned long* storeCapacity,
                                 unsigned long* objectAddress) {
  return Locked([&] { return fStore->GetXIPObjectInfo(id, storeBase, storeCapacity, objectAddress); });
}
// A bool cannot carry an error code, so false also covers the case where the semaphore or the
// store was missing or Acquire failed. The lambda returns 0L only because Locked expects a long.
bool TMuxStore::OwnsObject(unsigned long id) {
  bool owns = false;
  Locked([&] {
    owns = fStore->OwnsObject(id);
    return 0L;
  });
  return owns;
}
// As with OwnsObject, false may mean that the store could not be asked.
bool TMuxStore::InSeparateTransaction(unsigned long id) {
  bool inSeparate = false;
  Locked([&] {
    inSeparate = fStore->InSeparateTransaction(id);
    return 0L;
  });
  return inSeparate;
}

// The wrapped store directly.
long TMuxStore::SetBuddy(TStore* buddy) {
  // This group needs neither semaphore nor monitor, only a store, so these calls do not wait while
  // another task holds the semaphore.
  return fStore != nullptr ? fStore->SetBuddy(buddy) : kStoreErrFull;
}
const char* TMuxStore::StoreKind() {
  return fStore != nullptr ? fStore->StoreKind() : "";
}
bool TMuxStore::IsSameStore(void* data, unsigned long size) {
  return fStore != nullptr && fStore->IsSameStore(data, size);
}
// Reports the wrapped store's own lock state and says nothing about whether the semaphore is held.
bool TMuxStore::IsLocked() {
  return fStore != nullptr && fStore->IsLocked();
}
long TMuxStore::VppOff() {
  return fStore != nullptr ? fStore->VppOff() : kStoreErrFull;
}
long TMuxStore::Sleep() {
  return fStore != nullptr ? fStore->Sleep() : kStoreErrFull;
}
void* TMuxStore::Address(unsigned long id) {
  return fStore != nullptr ? fStore->Address(id) : nullptr;
}
bool TMuxStore::IsROM() {
  return fStore != nullptr && fStore->IsROM();
}
// Unlike LockReadOnly, this bypasses the monitor, although the monitor has a selector for it, and
// so works even when SetStore could not start one.
long TMuxStore::UnlockReadOnly(unsigned char all) {
  return fStore != nullptr ? fStore->UnlockReadOnly(all) : kStoreErrFull;
}
// Taken without the semaphore, so the answer may be out of date by the time the caller acts on it.
bool TMuxStore::InTransaction() {
  return fStore != nullptr && fStore->InTransaction();
}
