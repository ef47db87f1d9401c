// The store interface: a flat set of numbered byte objects with nested locking, a main transaction
// and per-object separate transactions. Everything persistent is built from store objects; nothing
// above this interface knows where the bytes live. `TStore` is a protocol class: it has no data and no
// destructor slot, and every implementation fills all 42 operations, in the slot order below.
#pragma once

#include <cstdint>

#include "base/Protocols.h"

// Object ids are unsigned 32-bit numbers held in an unsigned long. Id 0 is never an object in the
// host and flash stores; their root record lives in object 39 and new objects are numbered from 40.
constexpr unsigned long kStoreRootObjectId = 39;
constexpr unsigned long kStoreFirstObjectId = 40;

// Bit 31 of a size given to `NewObject`, `NewWithinTransaction` and `NewXIPObject`, and of an id given
// to `SetObjectSize`: the request may eat into the store's reserve. It is masked off before use.
constexpr unsigned long kStoreReserveFlag = 0x80000000UL;

// `Init` flags.
constexpr unsigned long kStoreInitCardStore = 1;       // a card store; context is its `SPSSStoreInfo`
constexpr unsigned long kStoreInitStoreDriver = 8;     // the flash store reads through a store driver
constexpr unsigned long kStoreInitInternalFlash = 16;  // internal flash; context is the `TFlash`

// The texts `StoreKind` answers.
inline constexpr const char* kStoreKindInternal = "Internal";
inline constexpr const char* kStoreKindPackage = "Package";
inline constexpr const char* kStoreKindApplicationCard = "Application card";
inline constexpr const char* kStoreKindStorageCard = "Storage card";
inline constexpr const char* kStoreKindFlashStorageCard = "Flash storage card";

class TStore : public TProtocol {
 public:
  // The named implementation of "TStore" through the class registry, its New glue run; null when no
  // registry runs, none is registered by that name or memory ran out. `Delete` (from TProtocol) runs
  // the deletion glue.
  static TStore* New(const char* implementationName);

  // Unless a result type says otherwise, each operation answers 0 or a negative store error.
  virtual long Init(void* address, unsigned long size, unsigned long extra, int socket, unsigned long flags,
                    void* context) = 0;                                                // 0
  virtual long NeedsFormat(unsigned char* needsFormat) = 0;                            // 1
  virtual long Format() = 0;                                                           // 2
  virtual long GetRootId(unsigned long* id) = 0;                                       // 3
  virtual long NewObject(long size, unsigned long* id) = 0;                            // 4
  virtual long EraseObject(unsigned long id) = 0;                                      // 5
  virtual long DeleteObject(unsigned long id) = 0;                                     // 6
  virtual long SetObjectSize(unsigned long id, long size) = 0;                         // 7
  virtual long GetObjectSize(unsigned long id, long* size) = 0;                        // 8
  virtual long Write(unsigned long id, long offset, char* buffer, long length) = 0;    // 9
  virtual long Read(unsigned long id, long offset, char* buffer, long length) = 0;     // 10
  virtual long GetStoreSizes(long* total, long* used) = 0;                             // 11
  virtual long IsReadOnly(unsigned char* readOnly) = 0;                                // 12
  virtual long LockStore() = 0;                                                        // 13
  virtual long UnlockStore() = 0;                                                      // 14
  virtual long Abort() = 0;                                                            // 15
  virtual long Idle(unsigned char* flag1, unsigned char* flag2) = 0;                   // 16
  virtual long NextObject(unsigned long id, unsigned long* next) = 0;                  // 17
  virtual long CheckIntegrity(unsigned long* result) = 0;                              // 18
  virtual long SetBuddy(TStore* buddy) = 0;                                            // 19
  virtual bool OwnsObject(unsigned long id) = 0;                                       // 20
  virtual void* Address(unsigned long id) = 0;                                         // 21
  virtual const char* StoreKind() = 0;                                                 // 22
  virtual long SetStore(TStore* store, unsigned long environment) = 0;                 // 23
  virtual bool IsSameStore(void* data, unsigned long size) = 0;                        // 24
  virtual bool IsLocked() = 0;                                                         // 25
  virtual long VppOff() = 0;                                                           // 26
  virtual long Sleep() = 0;                                                            // 27
  virtual bool IsROM() = 0;                                                            // 28
  virtual long NewWithinTransaction(long size, unsigned long* id) = 0;                 // 29
  virtual long StartTransactionAgainst(unsigned long id) = 0;                          // 30
  virtual long SeparatelyAbort(unsigned long id) = 0;                                  // 31
  virtual long AddToCurrentTransaction(unsigned long id) = 0;                          // 32
  virtual bool InSeparateTransaction(unsigned long id) = 0;                            // 33
  virtual long LockReadOnly() = 0;                                                     // 34
  virtual long UnlockReadOnly(unsigned char all) = 0;                                  // 35
  virtual bool InTransaction() = 0;                                                    // 36
  virtual long NewObject(char* data, long size, unsigned long* id) = 0;                // 37
  virtual long ReplaceObject(unsigned long id, char* data, long size) = 0;             // 38
  virtual long CalcXIPObjectSize(long size, long perBlockReserve, long* xipSize) = 0;  // 39
  virtual long NewXIPObject(long size, unsigned long* id) = 0;                         // 40
  virtual long GetXIPObjectInfo(unsigned long id, unsigned long* storeBase, unsigned long* storeCapacity,
                                unsigned long* objectAddress) = 0;  // 41
};

// Registers the class records of `TPackageStore`, `THostStore`, `TFlashStore`, then the locked store
// `TMuxStore` and its monitor `TMuxStoreMonitor`, with the class registry (a registry that does not
// run refuses them).
void RegisterStoreImplementations();

// Throws "evt.ex.fr.store" with the store error as its data.
[[noreturn]] void ThrowOSErr(long error);
// Throws a store or system error; 0 passes.
inline void ThrowIfError(long error) {
  if (error != 0) ThrowOSErr(error);
}

// Set when stores want flushing (the store wrapper sets it whenever a store turns dirty, card drivers
// too); nothing in this system reads it: it is for an embedding host.
extern unsigned char gAskedForFlush;
void AskForFlush(unsigned char flag);
