// Store repair passes.
#include "soups/RepairPasses.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/DynamicArray.h"
#include "base/Exceptions.h"
#include "objects/ArraySlots.h"
#include "objects/CObjectBinaries.h"
#include "objects/HostByteOrder.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "soups/CollectCursors.h"
#include "soups/CursorNatives.h"
#include "soups/Entries.h"
#include "soups/EntryChanges.h"
#include "soups/SoupSlots.h"
#include "soups/StoreFrames.h"
#include "soups/StoreSoups.h"
#include "stores/PermObjects.h"
#include "stores/Store.h"
#include "stores/StoreObjects.h"
#include "stores/StoreWrapper.h"
#include "stores/WordHints.h"

namespace {

// The exponents of reals that read sensibly: a real in the other byte order almost never has one.
constexpr long kLowestSensibleExponent = 27;
constexpr long kHighestSensibleExponent = 2019;
constexpr long kRealSize = 8;

// Whether the store may be written: a failing `IsReadOnly` counts as read-only.
bool IsWritable(TStoreWrapper* wrapper) {
  unsigned char readOnly = 0;
  if (wrapper->Store()->IsReadOnly(&readOnly) != 0) return false;
  return readOnly == 0;
}

// Calls visit with every entry of every soup of the store, soups in name order, each soup's entries
// in the order of a query with an empty spec.
template <typename Visit>
void EachStoreEntry(const RefVar& storeFrame, Visit&& visit) {
  RefVar names(StoreGetSoupNames(storeFrame));
  for (long k = 0; k < Length(names); ++k) {
    RefVar soup(StoreGetSoup(storeFrame, RefVar(GetArraySlotRef(names.Get(), k))));
    if (ISNIL(soup.Get())) continue;
    RefVar cursor(CommonSoupQuery(soup, RefVar(AllocateFrame())));
    for (RefVar entry(CursorEntry(cursor)); IsSoupEntry(entry.Get()); entry = CursorNext(cursor))
      visit(entry);
  }
}

bool IsZeroReal(uint8_t signAndTop, const uint8_t* rest) {
  if ((signAndTop & 0x7F) != 0) return false;
  for (int k = 0; k < 7; ++k) {
    if (rest[k] != 0) return false;
  }
  return true;
}

bool SensibleExponent(long exponent) {
  return exponent >= kLowestSensibleExponent && exponent <= kHighestSensibleExponent;
}

// A real as 8 bytes in memory: right as it is when its host (little-endian) reading is zero or has a
// sensible exponent; turned when only its big-endian reading does.
bool RepairReal(uint8_t* bytes, long length) {
  if (length != kRealSize) return false;
  long hostExponent = (bytes[6] >> 4) | (static_cast<long>(bytes[7] & 0x7F) << 4);
  uint8_t hostRest[7] = {bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6]};
  if (IsZeroReal(bytes[7], hostRest) || SensibleExponent(hostExponent)) return false;
  long bigExponent = (bytes[1] >> 4) | (static_cast<long>(bytes[0] & 0x7F) << 4);
  uint8_t bigRest[7] = {bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]};
  if (!IsZeroReal(bytes[0], bigRest) && !SensibleExponent(bigExponent)) return false;
  for (int k = 0; k < kRealSize / 2; ++k)
    std::swap(bytes[k], bytes[kRealSize - 1 - k]);
  return true;
}

// Text of a large binary: turned when more of its 16-bit units look like text in the other order
// (a zero low byte) than like text in this one (1 to 255).
bool RepairText(uint8_t* bytes, long length) {
  if (length < 2) return false;
  long otherOrder = 0;
  long hostOrder = 0;
  for (long k = 0; k + 1 < length; k += 2) {
    uint16_t unit;
    std::memcpy(&unit, bytes + k, sizeof unit);
    if (unit != 0 && (unit & 0xFF) == 0) ++otherOrder;
    if (unit >= 1 && unit <= 255) ++hostOrder;
  }
  if (otherOrder <= hostOrder) return false;
  SwapHostOrder(kHostOrderText, bytes, length);
  return true;
}

}  // namespace

bool RepairOrderIn(Ref object, int depth) {
  if (!ISREALPTR(object) || depth > kMaxRepairDepth) return false;
  // Another entry is repaired as an entry of its own, never through a reference to it.
  if (IsFaultBlock(object)) return false;
  ObjHeader* header = NoFaultObjectPtr(object);
  if (header->IsSlotted()) {
    bool repaired = false;
    long count = UnsafeArrayLength(header);
    for (long k = 0; k < count; ++k) {
      if (RepairOrderIn(NoFaultObjectPtr(object)->Slots()[k], depth + 1)) repaired = true;
    }
    return repaired;
  }
  EHostOrder kind = HostOrderOf(object);
  if (header->Is(kObjReadOnly) || kind == kHostOrderNone) return false;
  RefVar held(object);
  if (header->IsIndirectBinary()) {
    if (kind != kHostOrderText || !IsLargeBinary(held)) return false;
  } else if (kind == kHostOrderText) {
    return false;
  }
  long length = Length(held);
  auto* bytes = reinterpret_cast<uint8_t*>(BinaryData(held.Get()));
  switch (kind) {
    case kHostOrderReal:
      return RepairReal(bytes, length);
    case kHostOrderShape:
      SwapHostOrder(kHostOrderShape, bytes, length);
      return true;
    default:
      return RepairText(bytes, length);
  }
}

void RepairWordHints(const RefVar& storeFrame) {
  if (gHostWriteNoWordHints) return;
  TStoreWrapper* wrapper = GetStoreWrapper(storeFrame);
  if (!IsWritable(wrapper)) return;
  long rewritten = 0;
  EachStoreEntry(storeFrame, [&](const RefVar& entry) {
    unsigned long id = EntryObjectId(entry);
    uint8_t bytes[kStoreObjectHeaderSize];
    if (wrapper->Store()->Read(id, 0, reinterpret_cast<char*>(bytes), kStoreObjectHeaderSize) != 0) return;
    StoreObjectHeader header;
    header.ReadFrom(bytes);
    if (header.hintChunks != 0 || header.GetHintsHandlerId() != 0) return;
    CDynamicArray* largeObjects = nullptr;
    RefVar stored(LoadPermObject(wrapper, id, &largeObjects));
    std::unique_ptr<CDynamicArray, DynamicArrayDeleter> ownedLargeObjects(largeObjects);
    ThrowIfError(wrapper->LockStore());
    TExceptionHandler handler;
    if (handler.Run([&] { StorePermObject(stored, wrapper, id, largeObjects, nullptr); }) != nullptr) {
      wrapper->Abort();
      handler.PassOn();
    }
    ThrowIfError(wrapper->UnlockStore());
    ++rewritten;
  });
  if (rewritten > 0) {
    std::fprintf(stderr, "[host] rewrote word hints for %ld entries\n", rewritten);
    std::fflush(stderr);
  }
}

long RepairHostByteOrder(const RefVar& storeFrame) {
  TStoreWrapper* wrapper = GetStoreWrapper(storeFrame);
  if (!IsWritable(wrapper)) return 0;
  long repaired = 0;
  EachStoreEntry(storeFrame, [&](const RefVar& entry) {
    RefVar frame(FollowFaultBlock(entry));
    if (!RepairOrderIn(frame.Get(), 0)) return;
    EntryChangeWithModTime(entry);
    ++repaired;
  });
  if (repaired > 0) {
    std::fprintf(stderr, "[host] turned the reals and text of %ld entries to a Quenbook's byte order\n",
                 repaired);
    std::fflush(stderr);
  }
  return repaired;
}
