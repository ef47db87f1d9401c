// The package store: a read-only store over a store image in memory. `Init` checks the whole layout
// once, in 64 bits, so that no later read can leave the image; every change answers -10605.
//
// Store image (32-bit big-endian words):
//
//   0        4   root object id
//   4        4   N: the number of objects (ids 0 to N - 1)
//   8        4   offset 0 ... offset N: N + 1 offsets from the image's start; object i occupies the
//   ...          bytes from offset i up to (not including) offset i + 1; the offsets never decrease
//   8+4(N+1)     and never pass the image's end
//   ...          the objects' bytes
#include "stores/PackageStore.h"

#include <cstring>

#include "base/BigEndian.h"
#include "stores/StoreErrors.h"

// Answers object reads by id straight from a block of memory that the caller owns. `New` clears
// the fields; `Init` must then accept an image before `GetObjectSize` or `Read` finds any object,
// since both refuse ids from fObjectCount up. Past that test they trust two neighbouring offsets
// without checking again, so the image must stay in place and unchanged while the store is in use.
// Calls that would create, change or delete an object fail, while the transaction calls succeed
// with nothing but a lock count behind them.
constinit const TClassInfo TPackageStore::kClassInfo =
    MakeClassInfo<TPackageStore>("TPackageStore", "TStore", kNoCapabilities, kClassVersion1);

namespace {

constexpr uint64_t kImageHeaderSize = 8;
constexpr uint64_t kImageOffsetsStart = 8;
constexpr uint64_t kImageOffsetSize = 4;

}  // namespace

// Leaves the store empty: with fObjectCount at 0, every id is refused until `Init` succeeds.
void TPackageStore::New() {
  fImage = nullptr;
  fImageSize = 0;
  fLockCount = 0;
  fObjectCount = 0;
}

// Nothing to release: the image is borrowed.
void TPackageStore::Delete() {}

// Does no check of its own. `Init` proves that the table lies within the image before its first
// call here; later callers pass at most N, which is a valid index because the table has N + 1
// entries.
uint64_t TPackageStore::OffsetAt(uint64_t index) const {
  return ReadBig32(fImage + kImageOffsetsStart + kImageOffsetSize * index);
}

long TPackageStore::Init(void* address, unsigned long size, unsigned long extra, int socket,
                         unsigned long flags, void* context) {
  fImage = static_cast<const unsigned char*>(address);
  fImageSize = size;
  fObjectCount = 0;
  if (fImage == nullptr || size < kImageHeaderSize) return kStoreErrNotFormatted;
  // Held in 64 bits so that count + 1 cannot wrap to 0 when the image claims 0xFFFFFFFF objects.
  // With N = 2 the test below asks for 8 + 4 * 3 = 20 bytes.
  uint64_t count = ReadBig32(fImage + 4);
  // The offset table: N + 1 words after the header, all within the image (at most 2^32 words, so the
  // sum cannot overflow 64 bits).
  if (kImageOffsetsStart + kImageOffsetSize * (count + 1) > size) return kStoreErrNotFormatted;
  uint64_t previous = 0;
  // Runs to count inclusive, because the last entry is the end of the last object. Equal
  // neighbours pass and make an empty object.
  for (uint64_t index = 0; index <= count; ++index) {
    uint64_t offset = OffsetAt(index);
    if (offset < previous || offset > size) return kStoreErrNotFormatted;
    previous = offset;
  }
  // Set only after the whole table has passed, so an early return above leaves the store with no
  // objects.
  fObjectCount = static_cast<unsigned long>(count);
  return kStoreErrNone;
}

long TPackageStore::NeedsFormat(unsigned char* needsFormat) {
  *needsFormat = false;
  return kStoreErrNone;
}

long TPackageStore::Format() {
  return kStoreErrReadOnly;
}

// Needs only the header, not the object count; without an image of at least 8 bytes the answer is
// 0, still with no error.
long TPackageStore::GetRootId(unsigned long* id) {
  *id = fImage != nullptr && fImageSize >= kImageHeaderSize ? ReadBig32(fImage) : 0;
  return kStoreErrNone;
}

long TPackageStore::NewObject(long size, unsigned long* id) {
  return kStoreErrReadOnly;
}

long TPackageStore::EraseObject(unsigned long id) {
  return kStoreErrReadOnly;
}

long TPackageStore::DeleteObject(unsigned long id) {
  return kStoreErrReadOnly;
}

long TPackageStore::SetObjectSize(unsigned long id, long size) {
  return kStoreErrReadOnly;
}

// The size is the distance to the next offset: with offsets 20, 28, 28, object 0 has 8 bytes and
// object 1 has none. *size is left untouched when the id is refused.
long TPackageStore::GetObjectSize(unsigned long id, long* size) {
  if (id >= fObjectCount) return kStoreErrNoSuchObject;
  *size = static_cast<long>(OffsetAt(id + 1) - OffsetAt(id));
  return kStoreErrNone;
}

long TPackageStore::Write(unsigned long id, long offset, char* buffer, long length) {
  return kStoreErrReadOnly;
}

long TPackageStore::Read(unsigned long id, long offset, char* buffer, long length) {
  if (id >= fObjectCount) return kStoreErrNoSuchObject;
  uint64_t start = OffsetAt(id);
  uint64_t size = OffsetAt(id + 1) - start;
  // The signs are tested before the casts, which would turn a negative value into a huge one. An
  // offset equal to the size is refused even for length 0, so any read of an empty object fails.
  if (offset < 0 || length < 0 || static_cast<uint64_t>(offset) >= size) return kStoreErrOutOfObject;
  uint64_t available = size - static_cast<uint64_t>(offset);
  uint64_t count = static_cast<uint64_t>(length) < available ? static_cast<uint64_t>(length) : available;
  if (count > 0) std::memcpy(buffer, fImage + start + static_cast<uint64_t>(offset), count);
  // A read past the end still delivers what there is, then reports the error: offset 6 and length
  // 8 in a 10-byte object copy 4 bytes and answer kStoreErrOutOfObject.
  return count < static_cast<uint64_t>(length) ? kStoreErrOutOfObject : kStoreErrNone;
}

// The whole image counts as used, so the store shows no free space.
long TPackageStore::GetStoreSizes(long* total, long* used) {
  *total = static_cast<long>(fImageSize);
  *used = static_cast<long>(fImageSize);
  return kStoreErrNone;
}

long TPackageStore::IsReadOnly(unsigned char* readOnly) {
  *readOnly = true;
  return kStoreErrNone;
}

long TPackageStore::LockStore() {
  ++fLockCount;
  return kStoreErrNone;
}

long TPackageStore::UnlockStore() {
  // Stops at 0, so an unlock without a lock cannot make the count negative and `IsLocked` true.
  if (fLockCount > 0) --fLockCount;
  return kStoreErrNone;
}

// Drops all nested locks at once; there are no changes to roll back.
long TPackageStore::Abort() {
  fLockCount = 0;
  return kStoreErrNone;
}

long TPackageStore::Idle(unsigned char* flag1, unsigned char* flag2) {
  *flag1 = false;
  *flag2 = false;
  return kStoreErrNone;
}

long TPackageStore::NextObject(unsigned long id, unsigned long* next) {
  *next = 0;
  return kStoreErrNone;
}

long TPackageStore::CheckIntegrity(unsigned long* result) {
  return kStoreErrNone;
}

long TPackageStore::SetBuddy(TStore* buddy) {
  return kStoreErrNone;
}

bool TPackageStore::OwnsObject(unsigned long id) {
  return true;
}

void* TPackageStore::Address(unsigned long id) {
  return nullptr;
}

const char* TPackageStore::StoreKind() {
  return kStoreKindPackage;
}

long TPackageStore::SetStore(TStore* store, unsigned long environment) {
  return kStoreErrNone;
}

bool TPackageStore::IsSameStore(void* data, unsigned long size) {
  return false;
}

bool TPackageStore::IsLocked() {
  return fLockCount != 0;
}

long TPackageStore::VppOff() {
  return kStoreErrNone;
}

long TPackageStore::Sleep() {
  return kStoreErrNone;
}

bool TPackageStore::IsROM() {
  return true;
}

long TPackageStore::NewWithinTransaction(long size, unsigned long* id) {
  return NewObject(size, id);
}

long TPackageStore::StartTransactionAgainst(unsigned long id) {
  return kStoreErrNone;
}

long TPackageStore::SeparatelyAbort(unsigned long id) {
  return kStoreErrNone;
}

long TPackageStore::AddToCurrentTransaction(unsigned long id) {
  return kStoreErrNone;
}

bool TPackageStore::InSeparateTransaction(unsigned long id) {
  return false;
}

long TPackageStore::LockReadOnly() {
  return kStoreErrNone;
}

long TPackageStore::UnlockReadOnly(unsigned char all) {
  return kStoreErrNone;
}

bool TPackageStore::InTransaction() {
  return IsLocked();
}

long TPackageStore::NewObject(char* data, long size, unsigned long* id) {
  return kStoreErrReadOnly;
}

long TPackageStore::ReplaceObject(unsigned long id, char* data, long size) {
  return kStoreErrReadOnly;
}

// The XIP calls answer kStoreErrNotImplemented, not the read-only error, and leave their outputs
// unset.
long TPackageStore::CalcXIPObjectSize(long size, long perBlockReserve, long* xipSize) {
  return kStoreErrNotImplemented;
}

long TPackageStore::NewXIPObject(long size, unsigned long* id) {
  return kStoreErrNotImplemented;
}

long TPackageStore::GetXIPObjectInfo(unsigned long id, unsigned long* storeBase, unsigned long* storeCapacity,
                                     unsigned long* objectAddress) {
  return kStoreErrNotImplemented;
}
