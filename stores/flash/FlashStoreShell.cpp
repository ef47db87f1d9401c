// The flash store as a `TStore`: its class record, `Init` over a driver, the operations the store
// interface asks that the flash store answers trivially, its size figures and execute-in-place
// objects. The work is done by the flash store's other files; nothing here writes the flash itself.
#include <algorithm>

#include "base/Exceptions.h"
#include "stores/StoreErrors.h"
#include "stores/StoreManagerHooks.h"
#include "stores/flash/CardPower.h"
#include "stores/flash/FlashErrors.h"
#include "stores/flash/FlashStore.h"

// The store signatures the flash store is made for, as capabilities with empty values.
constinit const TClassInfo TFlashStore::kClassInfo =
    MakeClassInfo<TFlashStore>("TFlashStore", "TStore", "LOBJ\0\0rom \0\0sram\0\0flsh\0\0", kClassVersion1);

void TFlashStore::Deinit() {
  fPhysBlocks.clear();
  fBlocks.clear();
  fCache.Destroy();
  fTracker.Deinit();
  fDriver = nullptr;
  fMounted = false;
}

long TFlashStore::Init(void* address, unsigned long, unsigned long, int socket, unsigned long flags,
                       void* context) {
  // A store read through a store driver (flags bit 3) is kept in memory no store here uses.
  if ((flags & kStoreInitStoreDriver) != 0 || context == nullptr) return kFlashErrNotSupported;
  TFlash* driver = nullptr;
  const bool card = (flags & kCardStoreFlag) != 0;
  if (card) {
    // A card store's driver and signature come from the store manager's record of it; only flash
    // cards are served ('sram' and 'rom ' are not).
    const auto* info = static_cast<const SPSSStoreInfo*>(context);
    if (info->storeType != kFlashCardSignature) return kFlashErrNotSupported;
    driver = reinterpret_cast<TFlash*>(static_cast<uintptr_t>(info->description));
    if (driver == nullptr) return kFlashErrNotSupported;
    ::VccOn(socket, 0);
    driver->FlashSpecific(1, nullptr, 0);
  } else if ((flags & kDirectFlashFlag) != 0) {
    driver = static_cast<TFlash*>(context);
    socket = -1;
  } else {
    return kFlashErrNotSupported;
  }
  driver->AcknowledgeReset();
  fLockCount = 0;
  fInTransaction = false;
  fRecoveryPending = false;
  fNeedsFormat = false;
  fFormatting = false;
  fSeparatePresent = false;
  fCompactions = 0;
  long result = AttachDriver(driver, socket, flags, static_cast<char*>(address));
  if (result == 0) {
    TExceptionHandler handler;
    if (Exception* caught = handler.Run([&] {
          result = Mount();
          if (result == kStoreErrNotFormatted) {
            fNeedsFormat = true;
            result = 0;
          }
          if (result != 0) return;
          result = RecoveryCheck(false);
          if (result == kStoreErrNotFormatted) {
            fNeedsFormat = true;
            result = 0;
          }
        })) {
      if (!Subexception(caught->name, exAbort)) {
        if (card) ::VccOff(socket);
        handler.PassOn();
      }
      // A mount cut short (a card pulled meanwhile) leaves a store that cannot be opened.
      result = kStoreErrCannotOpen;
    }
  }
  if (card) ::VccOff(socket);
  return result;
}

long TFlashStore::GetRootId(unsigned long* id) {
  if (id != nullptr) *id = kRootObjectId;
  return 0;
}

long TFlashStore::NewObject(long size, unsigned long* id) {
  return NewObject(static_cast<const char*>(nullptr), size, id);
}

long TFlashStore::NewObject(char* data, long size, unsigned long* id) {
  return NewObject(static_cast<const char*>(data), size, id);
}

long TFlashStore::Write(unsigned long id, long offset, char* buffer, long length) {
  return Write(id, offset, static_cast<const char*>(buffer), length);
}

long TFlashStore::ReplaceObject(unsigned long id, char* data, long size) {
  return ReplaceObject(id, static_cast<const char*>(data), size);
}

long TFlashStore::NewWithinTransaction(long size, unsigned long* id) {
  // The space kept free is never given to an object of a separate transaction.
  if (size >= 0) size = static_cast<long>(static_cast<unsigned long>(size) & ~kStoreReserveFlag);
  return NewWithinTransaction(size, false, id);
}

long TFlashStore::EraseObject(unsigned long) {
  return 0;
}
long TFlashStore::Idle(unsigned char*, unsigned char*) {
  return 0;
}
long TFlashStore::NextObject(unsigned long, unsigned long*) {
  return 0;
}
long TFlashStore::CheckIntegrity(unsigned long*) {
  return 0;
}
long TFlashStore::SetBuddy(TStore*) {
  return 0;
}
bool TFlashStore::OwnsObject(unsigned long) {
  return true;
}
void* TFlashStore::Address(unsigned long) {
  return nullptr;
}
long TFlashStore::SetStore(TStore*, unsigned long) {
  return 0;
}
long TFlashStore::Sleep() {
  return 0;
}

// Sizes as the store's user sees them: every block but the scratch block, less its directory and log
// and the space kept free. The used size is what a compaction could not win back; it is worked out
// again after any write.
long TFlashStore::GetStoreSizes(long* total, long* used) {
  TFlashBlock probe;
  probe.Init(this);
  long overhead = static_cast<long>(probe.RootDirSize() + kFlashLogAreaSize + 12);
  long whole = (static_cast<long>(fBlockSize) - overhead) * static_cast<long>(fBlockCount) -
               (InternalStoreSlop() + static_cast<long>(fBlockSize));
  if (fUsedSize == 1) {
    VccOn();
    long sum = 0;
    for (unsigned long i = 0; i + 1 < fBlockCount; ++i)
      if (!fBlocks[i].IsVirgin())
        sum += static_cast<long>(fBlockSize) - (fBlocks[i].CalcRecoverableBytes() + overhead);
    VccOff();
    fUsedSize = static_cast<unsigned long>(std::clamp<long>(sum, 0, std::max<long>(whole, 0)));
    // 1 marks a stale figure: a used size of exactly 1 byte is kept as 0.
    if (fUsedSize == 1) fUsedSize = 0;
  }
  if (total != nullptr) *total = whole;
  if (used != nullptr) *used = static_cast<long>(fUsedSize);
  return 0;
}

// ----- Execute-in-place objects -----
// Their data is used where it lies, so only a flash mapped at the base address holds them.

long TFlashStore::CalcXIPObjectSize(long size, long perBlockReserve, long* xipSize) {
  if (fDirectFlash || fBase == nullptr) return kStoreErrNotImplemented;
  constexpr long kPage = 4096;
  unsigned long counted[16] = {};
  TFlashBlock probe;
  probe.Init(this);
  for (unsigned long i = 0; i + 1 < fBlockCount; ++i) {
    long room = fBlocks[i].Yield() - perBlockReserve - kPage;
    if (fBlocks[i].IsVirgin()) room -= static_cast<long>(probe.RootDirSize()) + 4;
    if (room > 4 * kPage) ++counted[std::min<long>(room / kPage, 15)];
  }
  for (long k = 15; k >= 1; --k) {
    if (static_cast<long>(counted[k]) * k * kPage < size) continue;
    long piece = k * kPage;
    long chunk = piece < size ? piece : std::max(size / kPage * kPage, kPage);
    if (xipSize != nullptr) *xipSize = chunk;
    return 0;
  }
  return kStoreErrFull;
}

long TFlashStore::NewXIPObject(long size, unsigned long* id) {
  if (fDirectFlash || fBase == nullptr) return kStoreErrNotImplemented;
  return NewWithinTransaction(size, true, id);
}

long TFlashStore::GetXIPObjectInfo(unsigned long id, unsigned long* storeBase, unsigned long* storeCapacity,
                                   unsigned long* objectAddress) {
  VccOn();
  TObjRef ref(this);
  long result = 0;
  if (id != kFlashErasedWord)
    result = SetupForRead(id, ref);
  else if (fRecoveryPending)
    result = RecoveryCheck(true);
  if (result == 0) {
    if (storeBase != nullptr) *storeBase = reinterpret_cast<unsigned long>(fBase);
    if (storeCapacity != nullptr) *storeCapacity = StoreCapacity();
    if (objectAddress != nullptr && id != kFlashErasedWord)
      *objectAddress = Translate(ref.offset + kObjectHeaderSize);
  }
  VccOff();
  return result;
}
