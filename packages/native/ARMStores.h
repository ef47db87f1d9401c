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

// The storage manager as ARM drivers see it: a view of 2808 bytes laid out like the handheld's
// manager, the global that points at it, the store information records in their 80-byte ARM form
// and the store events in their 180-byte ARM form.
inline constexpr unsigned int kARMPSSViewSize = 2808;
inline constexpr unsigned int kARMPSSGlobal = 0x0C1016BC;
inline constexpr unsigned long kARMStoreInfoSize = 80;
inline constexpr unsigned long kARMStoreEventSize = 180;
inline constexpr unsigned long kHostStoreEventSize = 360;

struct SPSSStoreInfo;
// Maps the view and the global (the first time), registers the store event translator and the glue
// of card reinsertion, and reads the trace switch.
void InstallARMPSSManager();
unsigned int ARMPSSManagerView();
// The ARM address of one of the ARM code's own records (refreshed from the host record), else 0.
unsigned int ARMStoreInfoAddress(const SPSSStoreInfo* info);
// The host record of an ARM record: the manager's own for a record of the view, else an entry of the
// table of the ARM code's own records (at most 16); null for 0 or when it cannot be had.
SPSSStoreInfo* InfoOfARM(unsigned int address);
// The ARM address of a host record: a table entry written back, or a record of the view; else 0.
unsigned int InfoToARM(const SPSSStoreInfo* info);
// Converts a record between its forms; the ARM-to-host form clears the host record first.
void InfoFromARMBytes(const unsigned char* arm, SPSSStoreInfo* info);
void InfoToARMBytes(const SPSSStoreInfo& info, unsigned char* arm);

// The store event translator's members.
bool StoreEventMatches(uint32_t eventClass, uint32_t eventId, uint32_t firstData);
unsigned long StoreEventHostSize(unsigned long armSize);
unsigned long StoreEventARMSize(unsigned long hostSize);
void StoreEventWiden(const unsigned char* arm, unsigned long armSize, unsigned char* host);
void StoreEventNarrow(const unsigned char* host, unsigned long hostSize, unsigned char* arm);
