// Learning data and learning handles. The learning data of selections 0-3 are shared by the whole
// system through `gQuilRamData`; a prototype header only borrows one. A learning handle is rebuilt on
// every addition, and read only after its directory has been checked against its size.
#include "recognition/dictionaries/LearningData.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "recognition/cursive-trajectory/CursiveCharacters.h"

namespace learning_data_cpp {
namespace {

// A directory entry is five 32-bit words: three tags, the offset of the data from the start of the
// handle, and their length in bytes. A count word comes first, so entry k begins at byte 4 + 20 *
// k; with two entries the data can begin at byte 44 at the earliest.
constexpr long kDirectoryEntryWords = 5;
constexpr long kDirectoryEntrySize = 4 * kDirectoryEntryWords;

// Copying the bytes lets the word lie at any alignment; it is taken in the machine's own byte
// order, as `PutWord` writes it.
uint32_t Word(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

void PutWord(uint8_t* at, uint32_t value) {
  std::memcpy(at, &value, 4);
}

// The wildcard counts on the wanted side alone: a stored wildcard tag is matched only by a wanted
// wildcard.
bool TagMatches(uint32_t wanted, uint32_t stored) {
  return wanted == kLearnWildcardTag || wanted == stored;
}

// The address of a variant's byte in the learning data, or null when there is none.
uint8_t* VexByte(int character, int variant, DTIHeader* dti) {
  // `SetLearnInfoAddress` leaves `learnData` null; in that state the getters below answer -1 and
  // the setters 1.
  if (dti == nullptr || dti->learnData == nullptr || variant < 0) return nullptr;
  if (variant >= GetNumVarsOfChar(character, dti) || variant >= kMaxVariants) return nullptr;
  // Rows are kept by recognizer code, so characters from 127 up are converted first, while the
  // variant count above is asked with the character as given.
  int code = character >= 127 ? OSToRec(character) : character;
  int row = code - kLearnFirstCode;
  if (row < 0 || row >= kLearnRows) return nullptr;
  // Bits 0-2 of the byte hold the state and bits 3-7 the counter: 0x7D is state 5 with counter 15.
  return dti->learnData + row * kLearnRowSize + variant;
}

// The default rows, written to `data`: the ROM descriptor's 16 default states, then the RAM
// descriptor's for the variants that follow, so far as they fit in 16.
void WriteDefaultVexes(DTIHeader* dti, uint8_t* data) {
  for (int row = 0; row < kLearnRows; ++row) {
    uint8_t* out = data + row * kLearnRowSize;
    // Clearing first gives state 0 to variants that no descriptor covers, and counter 0 to the
    // whole row, since just three bits are copied below.
    std::memset(out, 0, kLearnRowSize);
    int code = row + kLearnFirstCode;
    const uint8_t* rom = PrototypeDescriptor(dti->mainTable, dti->mainSize, code);
    const uint8_t* ram = PrototypeDescriptor(dti->ramTable, dti->ramSize, code);
    int romCount = rom != nullptr ? rom[0] : 0;
    if (rom != nullptr) {
      // The ROM states are copied whatever the ROM count is; the RAM states then replace those
      // from `romCount` on. With 5 ROM and 3 RAM variants, entries 5, 6 and 7 come from RAM.
      for (int v = 0; v < kMaxVariants; ++v)
        out[v] = rom[20 + v] & 7;
    }
    if (ram != nullptr) {
      for (int j = 0; j < ram[0] && romCount + j < kMaxVariants; ++j)
        out[romCount + j] = ram[20 + j] & 7;
    }
  }
}

}  // namespace
}  // namespace learning_data_cpp

using namespace learning_data_cpp;

// ----- Learning data -----

uint8_t* GetLearnInfoPtr(DTIHeader* dti) {
  return dti != nullptr ? dti->learnData : nullptr;
}

Handle GetDTELearnInfoHandle(Handle dte) {
  DTIHeader* dti = static_cast<DTIHeader*>(GetQuilPtr(dte));
  return dti != nullptr ? dti->learnHandle : nullptr;
}

long GetDTELearnInfoSize(DTIHeader* dti) {
  return dti != nullptr ? kLearnInfoSize : 0;
}

// Records the handle without locking it or freeing the former one. The data pointer belonged to
// the former handle, so it is dropped; a lock held on that handle must be released before the
// call, as `AllocLearnInfo` does.
int SetLearnInfoAddress(DTIHeader* dti, Handle handle) {
  if (dti == nullptr) return 0;
  dti->learnHandle = handle;
  dti->learnData = nullptr;
  return 1;
}

// Resets the counters along with the states, because each row is cleared before it is filled.
// Answers 1 when the learning data are not locked.
int SetDefVexes(DTIHeader* dti) {
  if (dti == nullptr || dti->learnData == nullptr) return 1;
  WriteDefaultVexes(dti, dti->learnData);
  return 0;
}

int SetDefCaps(DTIHeader* dti) {
  if (dti == nullptr || dti->learnData == nullptr) return 1;
  std::memset(dti->learnData + kLearnCapsOffset, 0, kLearnInfoSize - kLearnCapsOffset);
  return 0;
}

int SetDefaultsWeights(DTIHeader* dti) {
  if (dti == nullptr || dti->learnData == nullptr) return -1;
  if (SetDefVexes(dti) != 0 || SetDefCaps(dti) != 0) return -1;
  return 0;
}

// Ties the header to the shared handle of the selection, building that handle with default states
// on first use; later headers with the same selection borrow the same data. `kNoLearningSelection`
// detaches the header instead. Answers 0, or 1 on failure.
int AllocLearnInfo(Handle* dte, long selection) {
  if (dte == nullptr || selection < 0 || selection > kNoLearningSelection) return 1;
  if (selection == kNoLearningSelection && gQuilRamData.learning[selection] != nullptr) return 1;
  DTIHeader* dti = static_cast<DTIHeader*>(HWRMemoryLockHandle(*dte));
  if (dti == nullptr) return 1;
  // A data pointer means the current handle is locked through this header, so the lock is released
  // while `learnHandle` still names that handle.
  if (dti->learnData != nullptr) {
    HWRMemoryUnlockHandle(dti->learnHandle);
    dti->learnData = nullptr;
  }
  if (selection == kNoLearningSelection) {
    SetLearnInfoAddress(dti, nullptr);
    HWRMemoryUnlockHandle(*dte);
    return 0;
  }
  Handle handle = gQuilRamData.learning[selection];
  if (handle == nullptr) {
    handle = HWRMemoryAllocHandle(kLearnInfoSize);
    if (handle == nullptr) {
      HWRMemoryUnlockHandle(*dte);
      return 1;
    }
    uint8_t* data = static_cast<uint8_t*>(HWRMemoryLockHandle(handle));
    std::memset(data, 0, kLearnInfoSize);
    // From here the slot owns the handle, until `QMFreeAllLearningData` frees it; the header
    // merely refers to it.
    gQuilRamData.learning[selection] = handle;
    // The defaults read the RAM prototypes too, which only a locked header holds.
    bool lockHere = dti->ramTable == nullptr;
    if (lockHere) LockRAMPrototypeTable(dti);
    WriteDefaultVexes(dti, data);
    // Undone only if it was locked here, so a header that came in with its RAM prototypes locked
    // keeps them so.
    if (lockHere) UnlockRAMPrototypeTable(dti);
    HWRMemoryUnlockHandle(handle);
  }
  SetLearnInfoAddress(dti, handle);
  HWRMemoryUnlockHandle(*dte);
  return 0;
}

int GetVarVex(int character, int variant, DTIHeader* dti) {
  uint8_t* byte = VexByte(character, variant, dti);
  return byte != nullptr ? (*byte & 7) : -1;
}

// Replaces the low three bits and keeps the counter; a state over 7 wraps, so 9 is stored as 1.
int SetVarVex(int character, int variant, int state, DTIHeader* dti) {
  uint8_t* byte = VexByte(character, variant, dti);
  if (byte == nullptr) return 1;
  *byte = static_cast<uint8_t>((*byte & ~7) | (state & 7));
  return 0;
}

// Replaces the upper five bits and keeps the state; a counter over 31 wraps, so 32 is stored as 0.
int SetVarCounter(int character, int variant, int counter, DTIHeader* dti) {
  uint8_t* byte = VexByte(character, variant, dti);
  if (byte == nullptr) return 1;
  *byte = static_cast<uint8_t>((*byte & 7) | ((counter & 0x1F) << 3));
  return 0;
}

int GetVarCounter(int character, int variant, DTIHeader* dti) {
  uint8_t* byte = VexByte(character, variant, dti);
  return byte != nullptr ? ((*byte >> 3) & 0x1F) : -1;
}

// The lowest state among the group's variants that are active in the letter set: states 5, 2 and 7
// give 2. Answers -1 when no variant qualifies or none has a readable state.
int GetVariantState(int character, int group, int letterSet, DTIHeader* dti) {
  int lowest = -1;
  int count = GetNumVarsOfChar(character, dti);
  for (int v = 0; v < count; ++v) {
    if (GetVarGroup(character, v, dti) != group || !CheckVarActive(character, v, letterSet, dti)) continue;
    int state = GetVarVex(character, v, dti);
    if (state >= 0 && (lowest < 0 || state < lowest)) lowest = state;
  }
  return lowest;
}

int GetDteVariantState(int character, int group, int letterSet, DTIHeader* dti) {
  return GetVariantState(character, group, letterSet, dti);
}

int SetVariantState(int character, int group, int state, int letterSet, DTIHeader* dti) {
  // The counter follows from the new state: up to 2 it restarts at 0, 3 to 6 give 15, and higher
  // states give 31, the most five bits hold.
  int counter = state <= 2 ? 0 : state <= 6 ? 15 : 31;
  bool matched = false;
  int count = GetNumVarsOfChar(character, dti);
  for (int v = 0; v < count; ++v) {
    if (GetVarGroup(character, v, dti) != group || !CheckVarActive(character, v, letterSet, dti)) continue;
    matched = true;
    if (SetVarVex(character, v, state, dti) != 0 || SetVarCounter(character, v, counter, dti) != 0) return -1;
  }
  return matched ? 0 : -1;
}

int SetDteVariantState(int character, int group, int state, int letterSet, DTIHeader* dti) {
  return SetVariantState(character, group, state, letterSet, dti);
}

// Unlike `GetVariantState`, this takes the group from a variant, ignores letter sets and starts
// from 7, so unreadable states leave 7 rather than -1. `rc->dte` must already be the header
// pointer that `GCLockDTEAndLearningData` puts there, not the handle.
int GetMinGroupVex(int character, int variant, rc_type* rc) {
  DTIHeader* dti = rc != nullptr ? static_cast<DTIHeader*>(rc->dte) : nullptr;
  int count = GetNumVarsOfChar(character, dti);
  if (count == 0) return 7;
  int group = GetVarGroup(character, variant, dti);
  if (group < 0) return -1;
  int lowest = 7;
  for (int v = 0; v < count; ++v) {
    if (GetVarGroup(character, v, dti) != group) continue;
    int state = GetVarVex(character, v, dti);
    if (state >= 0 && state < lowest) lowest = state;
  }
  return lowest;
}

// Slots are emptied as they are freed, so the next `AllocLearnInfo` builds defaults again. Headers
// are not updated: a `learnHandle` borrowed from a slot must not be used afterwards.
void QMFreeAllLearningData() {
  for (Handle& handle : gQuilRamData.learning) {
    HWRMemoryFreeHandle(handle);
    handle = nullptr;
  }
  HWRMemoryFreeHandle(gQuilRamData.orthoDb);
  gQuilRamData.orthoDb = nullptr;
}

// Answers 1 when the handle's bytes equal freshly built defaults. A 0 means either that they
// differ or that no comparison could be made.
int QMLetterSetInfoUnchanged(Handle handle, long selection) {
  if (handle == nullptr || selection < 0 || selection >= kNoLearningSelection) return 0;
  if (AdjustQuilSize(static_cast<long>(GetHandleSize(handle))) < kLearnInfoSize) return 0;
  // Fresh defaults are made in a handle of their own while the existing one is set aside.
  Handle saved = gQuilRamData.learning[selection];
  // With the slot still filled, `AllocLearnInfo` would reuse its handle and no defaults would be
  // built to compare with.
  gQuilRamData.learning[selection] = nullptr;
  Handle dte = nullptr;
  int unchanged = 0;
  if (ReadDteResource(nullptr, 0, &dte, nullptr, false) == 0 && AllocLearnInfo(&dte, selection) == 0) {
    Handle fresh = gQuilRamData.learning[selection];
    const void* a = GetQuilPtr(fresh);
    const void* b = GetQuilPtr(handle);
    unchanged = a != nullptr && b != nullptr && std::memcmp(a, b, kLearnInfoSize) == 0 ? 1 : 0;
  }
  // The temporary header borrows the fresh handle, so it is unloaded before that handle is freed;
  // the saved handle then returns to its slot whether or not the comparison took place.
  dti_unload(&dte);
  HWRMemoryFreeHandle(gQuilRamData.learning[selection]);
  gQuilRamData.learning[selection] = saved;
  return unchanged;
}

// Null stands both for no learning data and for data equal to the defaults. The handle answered is
// the slot's own, not a copy.
Handle QMGetLetterSetInfo(long selection) {
  if (selection < 0 || selection > kNoLearningSelection) return nullptr;
  Handle handle = gQuilRamData.learning[selection];
  if (handle == nullptr || QMLetterSetInfoUnchanged(handle, selection) != 0) return nullptr;
  return handle;
}

// Replaces the two handles in `rc` by pointers to their locked contents and keeps the handles in
// `saved`, which `GCUnlockDTEAndLearningData` needs to put them back. Answers 1, or 0 with `rc`
// unchanged.
int GCLockDTEAndLearningData(rc_type* rc, SGCSavedHandles* saved) {
  saved->dte = rc->dte;
  saved->orthoDb = rc->ortho_db;
  DTIHeader* dti = static_cast<DTIHeader*>(HWRMemoryLockHandle(static_cast<Handle>(rc->dte)));
  if (dti == nullptr || dti_lock(dti) != 0) {
    if (dti != nullptr) HWRMemoryUnlockHandle(static_cast<Handle>(saved->dte));
    return 0;
  }
  void* ortho = nullptr;
  if (rc->ortho_db != nullptr) {
    ortho = HWRMemoryLockHandle(static_cast<Handle>(rc->ortho_db));
    if (ortho == nullptr) {
      dti_unlock(dti);
      HWRMemoryUnlockHandle(static_cast<Handle>(saved->dte));
      return 0;
    }
  }
  // Written only once every lock has succeeded, so the failure exits above leave the handles in
  // place.
  rc->dte = dti;
  rc->ortho_db = ortho;
  return 1;
}

void GCUnlockDTEAndLearningData(rc_type* rc, SGCSavedHandles* saved) {
  // `rc->dte` differs from the saved handle only after the swap. The header's inner locks are
  // released first, while the header itself is still locked.
  if (rc->dte != nullptr && rc->dte != saved->dte) dti_unlock(static_cast<DTIHeader*>(rc->dte));
  HWRMemoryUnlockHandle(static_cast<Handle>(saved->dte));
  HWRMemoryUnlockHandle(static_cast<Handle>(saved->orthoDb));
  rc->dte = saved->dte;
  rc->ortho_db = saved->orthoDb;
}

// ----- Learning handles -----

long LHSize(Handle handle) {
  return handle != nullptr ? AdjustQuilSize(static_cast<long>(GetHandleSize(handle))) : 0;
}

void* LHLock(Handle handle) {
  return HWRMemoryLockHandle(handle);
}

int LHUnLock(Handle handle) {
  if (handle == nullptr) return kLHNoData;
  HWRMemoryUnlockHandle(handle);
  return 0;
}

// Finds the first entry in directory order whose three tags match, wildcards allowed. The address
// points into `data`, so it lasts no longer than that block stays in place.
int LHFindEntry(const void* data, long dataSize, uint32_t tag, uint32_t version, uint32_t tag3,
                const uint8_t** address, long* size) {
  *address = nullptr;
  *size = 0;
  if (data == nullptr) return kLHNoData;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (dataSize < 4) return kLHNotFound;
  // Held in 64 bits so that a huge count cannot wrap the product below. With 100 bytes, a count of
  // 4 needs 84 and passes; 5 needs 104 and is refused.
  int64_t count = Word(bytes);
  if (4 + count * kDirectoryEntrySize > dataSize) return kLHNotFound;
  for (int64_t k = 0; k < count; ++k) {
    const uint8_t* entry = bytes + 4 + k * kDirectoryEntrySize;
    if (!TagMatches(tag, Word(entry)) || !TagMatches(version, Word(entry + 4)) ||
        !TagMatches(tag3, Word(entry + 8)))
      continue;
    int64_t offset = Word(entry + 12);
    int64_t length = Word(entry + 16);
    // The data must start after the directory and end within the block. A matching entry that
    // breaks this ends the search; later matches are not tried.
    if (offset < 4 + count * kDirectoryEntrySize || offset + length > dataSize) return kLHNotFound;
    *address = bytes + offset;
    *size = static_cast<long>(length);
    return 0;
  }
  return kLHNotFound;
}

// Builds a larger handle with the new entry last, then frees the old one and stores the new one in
// its place, so addresses found in the old handle become invalid. Every error exit leaves
// `*handle` as it was.
int LHAddEntry(Handle* handle, uint32_t tag, uint32_t version, uint32_t tag3, const void* data, long size) {
  if (data == nullptr || size <= 0) return kLHNoData;
  const uint8_t* old = nullptr;
  long oldSize = 0;
  uint32_t count = 0;
  int64_t dataEnd = 4 + kDirectoryEntrySize;  // where the new entry's data go in the new handle
  if (*handle != nullptr) {
    old = static_cast<const uint8_t*>(GetQuilPtr(*handle));
    oldSize = LHSize(*handle);
    // A handle whose directory or entries do not fit its bytes is not extended.
    if (old == nullptr || oldSize < 4 || 4 + static_cast<int64_t>(Word(old)) * kDirectoryEntrySize > oldSize)
      return kLHNotFound;
    count = Word(old);
    for (uint32_t k = 0; k < count; ++k) {
      const uint8_t* entry = old + 4 + k * kDirectoryEntrySize;
      int64_t offset = Word(entry + 12);
      int64_t length = Word(entry + 16);
      if (offset < 4 + static_cast<int64_t>(count) * kDirectoryEntrySize || offset + length > oldSize)
        return kLHNotFound;
      // Tags are compared exactly here, so a wildcard is treated as an ordinary value.
      if (Word(entry) == tag && Word(entry + 4) == version && Word(entry + 8) == tag3) return kLHExists;
      // The new data follow those of the last entry, moved up by the 20 bytes the directory grows.
      // One entry at offset 24 with length 10 gives 54.
      if (k + 1 == count) dataEnd = offset + length + kDirectoryEntrySize;
    }
  }
  // The old block may extend past its last entry, and the larger term leaves room to copy all of
  // it: 36 old bytes with `dataEnd` 54 and 8 new bytes make 56 + 8 = 64.
  int64_t newSize = std::max<int64_t>(oldSize + kDirectoryEntrySize, dataEnd) + size;
  if (newSize > static_cast<int64_t>(kHWRMemoryMaxBlock)) return kLHNoMemory;
  Handle fresh = HWRMemoryAllocHandle(static_cast<unsigned long>(newSize));
  if (fresh == nullptr) return kLHNoMemory;
  uint8_t* out = static_cast<uint8_t*>(HWRMemoryLockHandle(fresh));
  // The pointer is taken again because allocating memory can move the block of an unlocked handle.
  old = *handle != nullptr ? static_cast<const uint8_t*>(GetQuilPtr(*handle)) : nullptr;
  std::memset(out, 0, static_cast<size_t>(newSize));
  PutWord(out, count + 1);
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t* entry = old + 4 + k * kDirectoryEntrySize;
    uint8_t* copy = out + 4 + k * kDirectoryEntrySize;
    std::memcpy(copy, entry, kDirectoryEntrySize);
    // Offsets count from the start of the handle, so each grows by the size of the added entry: 24
    // becomes 44.
    PutWord(copy + 12, Word(entry + 12) + kDirectoryEntrySize);
  }
  uint8_t* added = out + 4 + count * kDirectoryEntrySize;
  PutWord(added, tag);
  PutWord(added + 4, version);
  PutWord(added + 8, tag3);
  PutWord(added + 12, static_cast<uint32_t>(dataEnd));
  PutWord(added + 16, static_cast<uint32_t>(size));
  if (count > 0) {
    long oldData = 4 + static_cast<long>(count) * kDirectoryEntrySize;
    // The old data move as one piece, which keeps their spacing and agrees with the single shift
    // applied to all offsets.
    std::memcpy(out + oldData + kDirectoryEntrySize, old + oldData, static_cast<size_t>(oldSize - oldData));
  }
  std::memcpy(out + dataEnd, data, static_cast<size_t>(size));
  HWRMemoryUnlockHandle(fresh);
  // `old` points into this handle, so it is freed only after the last copy from it.
  if (*handle != nullptr) HWRMemoryFreeHandle(*handle);
  *handle = fresh;
  return 0;
}
