// The read-only store that serves a package's soup part in place: the part's bytes are a store image
// lying in memory, borrowed while the package is installed, never copied and never changed.
#pragma once

#include "stores/Store.h"

class TPackageStore : public TStore {
 public:
  static const TClassInfo kClassInfo;
  void New();
  void Delete();

  // Takes address and size as the image and checks its layout; -10615 when the image does not hold
  // its header and offset table, or its offsets decrease or pass its end (the store then holds no
  // objects).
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
  // The offset at which object `index` begins (index N: the end of the last object).
  uint64_t OffsetAt(uint64_t index) const;

  const unsigned char* fImage;  // borrowed: the package part's bytes
  unsigned long fImageSize;
  long fLockCount;
  unsigned long fObjectCount;  // N; 0 when the image was refused
};
