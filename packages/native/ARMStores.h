// Stores written in ARM code: the host proxy through which host code uses one as an ordinary
// `TStore`, and the glue through which ARM code turns stores into store frames, creates stores by
// name and sets a store's underlying store.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stores/Store.h"

inline constexpr uint32_t kARMStoreMirrorKind = 0x73746F72;  // 'stor'
inline constexpr size_t kARMStoreProxySize = 104;

// The host side of an ARM-coded store: host slot n calls ARM slot n + 4 with six argument words.
class TStoreARM : public TStore {
 public:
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
  unsigned int Call(int hostSlot, unsigned int a = 0, unsigned int b = 0, unsigned int c = 0,
                    unsigned int d = 0, unsigned int e = 0, unsigned int f = 0);
  long Status(int hostSlot, unsigned int a = 0, unsigned int b = 0, unsigned int c = 0, unsigned int d = 0,
              unsigned int e = 0, unsigned int f = 0);
  bool Flag(int hostSlot, unsigned int a = 0);

  char fKind[64] = {};
};

TProtocol* MakeStoreARM(void* memory);
size_t SizeStoreARM();

// The ARM word for a host store: the ARM instance when it is a proxy, else its 'stor' mirror; 0 for null.
unsigned int ARMStoreWord(TStore* store);
// The host store for an ARM word: the host store of a 'stor' mirror, else the proxy of an ARM
// instance; null when it is neither.
TStore* HostStoreOf(unsigned int word);

// Registers the proxy kind "TStore" and the store glue; reads the trace switch. Later calls do nothing
// more than read the switch again.
void InstallARMStores();
