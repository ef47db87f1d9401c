// Entry sizes, unique ids and modification times.
#include "soups/EntrySizes.h"

#include "base/Protocols.h"
#include "objects/Objects.h"
#include "soups/Entries.h"
#include "soups/large-objects/LargeObjectStore.h"
#include "soups/StoreFrames.h"
#include "stores/Store.h"
#include "stores/StoreObjects.h"
#include "stores/StoreWrapper.h"

namespace {

// Answers questions about an entry from its store object, without building the entry's frame.
// Calls that take an entry go through EntryValue, which checks it and then either sends a proxy a
// message or hands the store wrapper and object id to a small reading function. Those functions
// read the header and, for sizes, ask the store how large the objects are. Two separate queries at
// the end tell whether a store takes writes and large objects.
constexpr long kEntryHeaderSize = 16;
constexpr uint8_t kRefersToLargeObjects = 1;
constexpr uint32_t kNoModTime = 0xFFFFFFFF;

// Reads just the first 16 bytes of the object, so the cost does not grow with the entry. A store
// error is thrown, so callers never see a header that was not read.
StoreObjectHeader ReadHeader(TStoreWrapper* wrapper, unsigned long id) {
  char bytes[kEntryHeaderSize] = {};
  long error = wrapper->Store()->Read(id, 0, bytes, kEntryHeaderSize);
  if (error != 0) ThrowOSErr(error);
  StoreObjectHeader header;
  header.ReadFrom(bytes);
  return header;
}

long EntryObjectSize(TStoreWrapper* wrapper, unsigned long id) {
  long size = 0;
  long error = wrapper->Store()->GetObjectSize(id, &size);
  if (error != 0) ThrowOSErr(error);
  return size;
}

// The proxy's answer to the message, which must be an integer.
long ForwardForInteger(const RefVar& entry, const char* message) {
  RefVar answer(ForwardEntryMessage(entry, message));
  if (!ISINT(answer.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, answer);
  return static_cast<long>(RINT(answer.Get()));
}

// Callback for EachLargeObjectDo. The untyped pointer must lead to the caller's long, which grows
// by one large object's storage size per call.
unsigned char AddLargeObjectSize(TStoreWrapper* wrapper, unsigned long id, long, void* total) {
  *static_cast<long*>(total) += StorageSizeOfLargeObject(wrapper->Store(), id);
  return 0;
}

// For an entry on a store: the header-reading function's result; for a proxy, the message's answer.
template <typename Read>
long EntryValue(const RefVar& entry, const char* message, Read read) {
  CheckSoupEntry(entry);
  if (IsProxyEntry(entry)) return ForwardForInteger(entry, message);
  return read(EntryStoreWrapper(entry), EntryObjectId(entry));
}

}  // namespace

// With an entry object of 120 bytes, a text object of 40 and one large object of 1000, the answer
// is 1160, or 160 without large objects.
long EntrySize(unsigned long id, TStoreWrapper* wrapper, bool withLargeObjects) {
  long total = EntryObjectSize(wrapper, id);
  StoreObjectHeader header = ReadHeader(wrapper, id);
  if (header.textId != 0) total += EntryObjectSize(wrapper, header.textId);
  // The header flag spares a reader pass over entries that refer to no large objects.
  if (withLargeObjects && (header.flags & kRefersToLargeObjects) != 0) {
    TStoreObjectReader reader(wrapper, id, nullptr);
    reader.EachLargeObjectDo(AddLargeObjectSize, &total);
  }
  return total;
}

long EntrySize(const RefVar& entry) {
  return EntryValue(entry, "EntrySize",
                    [](TStoreWrapper* wrapper, unsigned long id) { return EntrySize(id, wrapper, true); });
}

long EntrySizeWithoutVBOs(const RefVar& entry) {
  return EntryValue(entry, "EntrySize",
                    [](TStoreWrapper* wrapper, unsigned long id) { return EntrySize(id, wrapper, false); });
}

long EntryTextSize(const RefVar& entry) {
  return EntryValue(entry, "EntryTextSize", [](TStoreWrapper* wrapper, unsigned long id) {
    StoreObjectHeader header = ReadHeader(wrapper, id);
    return header.textId != 0 ? EntryObjectSize(wrapper, header.textId) : 0L;
  });
}

long EntryUniqueID(const RefVar& entry) {
  return EntryValue(entry, "EntryUniqueID", [](TStoreWrapper* wrapper, unsigned long id) {
    return static_cast<long>(ReadHeader(wrapper, id).uniqueId);
  });
}

long EntryModTime(const RefVar& entry) {
  return EntryValue(entry, "EntryModTime", [](TStoreWrapper* wrapper, unsigned long id) {
    uint32_t modTime = ReadHeader(wrapper, id).modTime;
    // The mark for "no time" becomes 0; cast directly it would give 4294967295 or -1, depending on
    // the width of long.
    return modTime == kNoModTime ? 0L : static_cast<long>(modTime);
  });
}

bool StoreWritable(TStore* store) {
  if (store->IsROM()) return false;
  unsigned char readOnly = false;
  if (store->IsReadOnly(&readOnly) != 0) return true;
  return !readOnly;
}

bool CanCreateLargeObjectsOnStore(TStore* store) {
  const TClassInfo* info = GetStoreClassInfo(store);
  // A store without class info counts as one that offers no large objects.
  return info != nullptr && info->GetCapability("LOBJ") != nullptr;
}
