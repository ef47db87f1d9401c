// Loading the cursive data into the headers that the recognizer locks for each word, and the variant
// accessors. The ROM data are checked once when loaded; RAM data every time they are locked, since a
// script may have replaced them in between. A header never keeps a RAM handle across an unlock: each
// lock takes the current source from `gQuilRamData`, so replacing or removing RAM data cannot leave a
// loaded header pointing at a freed handle.
#include "recognition/dictionaries/CursiveResources.h"

#include <cstring>

#include "base/BigEndian.h"
#include "interpreter/NativeBinding.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMConstants.h"
#include "recognition/cursive-trajectory/CursiveCharacters.h"

// Loads the recognizer's prototype table, rules and triads from ROM into headers and adds the data
// that scripts supply at run time. `ReadDteResource` builds the headers; `dti_lock` and
// `triads_lock` then read the sources recorded in this variable and bring in the RAM data, which
// the matching unlock calls release. The variant accessors work through the table pointers in a
// `DTIHeader`, so RAM variants can be seen only between a lock and its unlock. `FSetRamQuilData`
// changes the sources and `FGetRamQuilData` hands the data back to scripts. All sources start at
// zero, which leaves the ROM data in use until something is installed.
SQuilRamData gQuilRamData{};

namespace cursive_resources_cpp {
namespace {

// While this is not null, `GetCursiveROMData` uses it and does not look at the ROM object at all.
// Only the pointer is kept, so the structure must outlive its use.
const SCursiveROMData* gTestROMData = nullptr;

// The order is shared by two numberings: kinds 0-2 index this array directly, and global-frame
// sources 1-3 index it as `source - 1`. Reordering it would send both to the wrong slot.
const char* const kQuilSlotNames[] = {"RamQuillmarkDTEM:QUIL", "RamQuillmarkPPDB:QUIL",
                                      "RamQuillmarkTRIA:QUIL"};
constexpr const char* kQuilGlobalName = "RamQuillmarkData:QUIL";

// A ROM object's slot by name, or NIL.
Ref CharsetInfoSlot(const char* slot) {
  // The object is reached through magic pointer table 0. An unknown name, an absent table or an
  // index past its count gives NIL, which callers see as a missing slot.
  long index = ROMMagicPointerIndex("charsetinforesources");
  if (index < 0 || gMagicPointerTables[0] == nullptr || index >= gMagicPointerTableCounts[0]) return NILREF;
  RefVar resources(gMagicPointerTables[0][index]);
  if (!IsFrame(resources)) return NILREF;
  RefVar tag(Intern(slot));
  return GetFrameSlotRef(resources.Get(), tag.Get());
}

// The bytes after a ROM binary's header; false when the slot holds no binary that long.
bool ROMBinaryData(const char* slot, const uint8_t** data, long* size) {
  Ref binary = CharsetInfoSlot(slot);
  // Checking for at least 4 bytes keeps the size reported below from going negative; a binary of
  // exactly 4 bytes passes with size 0, so callers still have to check the size they need.
  if (!IsBinary(binary) || Length(binary) < kQuilDataHeaderSize) return false;
  *data = reinterpret_cast<const uint8_t*>(BinaryData(binary)) + kQuilDataHeaderSize;
  *size = Length(binary) - kQuilDataHeaderSize;
  return true;
}

}  // namespace
}  // namespace cursive_resources_cpp

using namespace cursive_resources_cpp;

// The table was checked when it was loaded or locked; the bounds are checked again so that no accessor
// can leave it.
const uint8_t* PrototypeDescriptor(const uint8_t* table, long size, int code) {
  // The last test keeps the whole 4-byte entry inside the table: code 97 reads bytes 388-391 and
  // so needs a size of at least 392.
  if (table == nullptr || code < 0 || code >= kPrototypeTableEntries || 4L * code + 4 > size) return nullptr;
  uint32_t offset = ReadBig32(table + 4 * code);
  // The sum is made in 64 bits so that an offset near the 32-bit limit cannot wrap round and pass.
  // Offset 0 means that the character has no descriptor.
  if (offset == 0 || static_cast<int64_t>(offset) + kPrototypeDescriptorSize > size) return nullptr;
  const uint8_t* descriptor = table + offset;
  // A count of 0 is treated as no descriptor, and the limit of 16 keeps every per-variant byte
  // that an accessor reads within the 84-byte descriptor.
  return descriptor[0] == 0 || descriptor[0] > kMaxVariants ? nullptr : descriptor;
}

namespace cursive_resources_cpp {
namespace {

const uint8_t* Descriptor(const uint8_t* table, long size, int code) {
  return PrototypeDescriptor(table, size, code);
}

// Codes below 127 are the same in both character sets and pass unchanged; from 127 on they are
// translated. The result may still lie outside the table, which `PrototypeDescriptor` checks.
int RecognizerCode(int character) {
  return character >= 127 ? OSToRec(character) : character;
}

// Leaves the handle locked; the caller has to unlock or free it.
DTIHeader* LockedHeader(Handle dte) {
  return static_cast<DTIHeader*>(HWRMemoryLockHandle(dte));
}

}  // namespace
}  // namespace cursive_resources_cpp

using namespace cursive_resources_cpp;

// Takes the current source afresh, so a replacement made since the last lock is picked up here. If
// the data are missing or unsound, `ramSource` ends as none and no table is installed, which
// leaves the ROM variants on their own.
void LockRAMPrototypeTable(DTIHeader* dti) {
  dti->ramSource = gQuilRamData.dteSource;
  if (dti->ramSource == kQuilSourceNone) return;
  long size = 0;
  const uint8_t* table = LockRamQuilData(dti->ramSource, &size);
  if (table != nullptr && PrototypeTableIsSound(table, size)) {
    dti->ramTable = table;
    dti->ramSize = size;
    return;
  }
  // The data were locked but failed the check. They must be released here, because a header
  // without a `ramTable` is later skipped by `UnlockRAMPrototypeTable`.
  if (table != nullptr) UnlockRamQuilData(dti->ramSource);
  dti->ramSource = kQuilSourceNone;
}

// A non-null `ramTable` is the sign that a lock is held, so a second call does nothing. The source
// used is the one recorded at lock time, not the current one.
void UnlockRAMPrototypeTable(DTIHeader* dti) {
  if (dti->ramTable == nullptr) return;
  UnlockRamQuilData(dti->ramSource);
  dti->ramTable = nullptr;
  dti->ramSize = 0;
}

namespace cursive_resources_cpp {
namespace {

// Compares handle values only and never looks through the handle, so it can be asked about a
// handle that has already been freed.
bool IsLearningHandle(Handle handle) {
  if (handle == nullptr) return false;
  for (Handle learning : gQuilRamData.learning) {
    if (learning == handle) return true;
  }
  return false;
}

// The caller owns the returned handle. A failed allocation is also counted in `gRecMemErrCount`; a
// size of 0 gives an empty handle with nothing copied.
Handle NewDataHandle(const void* bytes, long size) {
  Handle handle = NewHandle(static_cast<Size>(size));
  if (handle == nullptr) {
    ++gRecMemErrCount;
    return nullptr;
  }
  if (size > 0) std::memcpy(*handle, bytes, static_cast<size_t>(size));
  return handle;
}

// Any kind other than 0 or 1 yields the triads source, so callers must reject kinds outside 0-2
// first.
uintptr_t* SourceOfKind(int kind) {
  switch (kind) {
    case 0:
      return &gQuilRamData.dteSource;
    case 1:
      return &gQuilRamData.rulesSource;
    default:
      return &gQuilRamData.triadsSource;
  }
}

// Only a handle source owns memory here. Sources 1-3 stand for slots of the global frame and are
// simply reset, as freeing them would treat a small number as an address.
void DisposeHandleSource(uintptr_t* source) {
  if (IsQuilHandleSource(*source)) DisposHandle(reinterpret_cast<Handle>(*source));
  *source = kQuilSourceNone;
}

}  // namespace
}  // namespace cursive_resources_cpp

using namespace cursive_resources_cpp;

// ----- ROM data -----

void SetCursiveROMDataForTesting(const SCursiveROMData* data) {
  gTestROMData = data;
}

bool GetCursiveROMData(SCursiveROMData* data) {
  if (gTestROMData != nullptr) {
    *data = *gTestROMData;
    // Test data need all four pointers, but their sizes are not looked at here; `ReadDteResource`
    // checks those that it depends on.
    return data->header != nullptr && data->main != nullptr && data->trigrams != nullptr &&
           data->rules != nullptr;
  }
  // The parts are fetched in order and the first missing one stops the chain, so after a false
  // result `data` may be partly filled and should not be used.
  return ROMBinaryData("DTEHeader", &data->header, &data->headerSize) &&
         ROMBinaryData("DTEMain", &data->main, &data->mainSize) &&
         ROMBinaryData("DTETrigrams", &data->trigrams, &data->trigramsSize) &&
         ROMBinaryData("PPDMain", &data->rules, &data->rulesSize);
}

Ref FGetDTEHeader() {
  return CharsetInfoSlot("DTEHeader");
}
Ref FGetDTEMain() {
  return CharsetInfoSlot("DTEMain");
}
Ref FGetDTETrigram() {
  return CharsetInfoSlot("DTETrigrams");
}
Ref FGetPPDMain() {
  return CharsetInfoSlot("PPDMain");
}
Ref FGetLetterImages() {
  return CharsetInfoSlot("letterimages");
}

// ----- Checks -----

bool PrototypeTableIsSound(const uint8_t* table, long size) {
  // The offset table alone takes 4 x 256 = 1024 bytes, so anything shorter is refused before an
  // entry is read.
  if (table == nullptr || size < 4 * kPrototypeTableEntries) return false;
  for (long code = 0; code < kPrototypeTableEntries; ++code) {
    int64_t offset = ReadBig32(table + 4 * code);
    if (offset == 0) continue;
    // This must come before the descriptor is touched, since the loop below reads its variant
    // count and element counts.
    if (offset + kPrototypeDescriptorSize > size) return false;
    const uint8_t* descriptor = table + offset;
    int variants = descriptor[0];
    if (variants > kMaxVariants) return false;
    int64_t elements = 0;
    for (int v = 0; v < variants; ++v) {
      if (descriptor[4 + v] > kMaxElementsPerVariant) return false;
      elements += descriptor[4 + v];
    }
    // The elements of all variants follow the descriptor without gaps. A descriptor at 1024 with
    // two variants of 3 and 4 elements needs 1024 + 84 + 7 x 76 = 1640 bytes.
    if (offset + kPrototypeDescriptorSize + elements * kPrototypeElementSize > size) return false;
  }
  return true;
}

// ----- Rules -----

// Rules container (after its 4-byte header):
//   0-11   not read here       12-15  big-endian word, count of constants in its high 16 bits
//   16...  the root record; its bytes 12-15 (data 28-31) the big-endian offset of the constants table
namespace cursive_resources_cpp {
namespace {

// The rules binary's tree (all offsets big-endian, each counted from the record that holds it):
//   data 12-13 constants count; data 16 the root: 12-15 the constants table's offset, 16-47 the
//   character bitmap, 48... an offset per set bit to a character record
//   character record: 4-7 the variant bitmap, 8... an offset per set bit to a variant record
//   variant record: 4-35 the connection bitmap, 36-39 the own-rule mark, 40... an offset per set bit
//     to a connection record, then the own rule when the mark is nonzero
//   connection record: 4-7 the neighbour variants' bitmap, 8... an offset per set bit to a rule
//   rule: 0-1 the queue count (at most 5), 2-21 the queue lengths, 22-31 the weight indices, 32...
//     the queues
constexpr long kRulesRoot = 16;
constexpr int kMaxRuleQueues = 5;

// The offset tables hold entries for set bits only, so the number of bits in a bitmap is the
// length of the table behind it: bytes 0x05 and 0x80 give 3 entries.
long SetBits(const uint8_t* bytes, long n) {
  long count = 0;
  for (long k = 0; k < n; ++k)
    count += __builtin_popcount(bytes[k]);
  return count;
}

// Bounds checks over one rules binary. Positions are 64-bit sums of 32-bit offsets, so a huge
// offset is seen as outside instead of wrapping round. `weights` must be set before `Rule` is
// called, since each weight index is checked against it.
struct SRulesCheck {
  const uint8_t* data;
  int64_t size;
  int64_t weights;  // the weights table's offset in the data
  // A record of `length` bytes at data offset `at`.
  bool Inside(int64_t at, int64_t length) const { return at >= 0 && length >= 0 && at + length <= size; }
  bool Rule(int64_t at) const {
    // The fixed part of a rule is 32 bytes, and it must be inside the data before the count,
    // lengths and indices are read from it.
    if (!Inside(at, 32)) return false;
    // Masking makes the count unsigned, so a value with its top bit set is refused as too large
    // and not taken for a negative count that would skip the loop.
    long queues = static_cast<long>(ReadBig16(data + at)) & 0xFFFF;
    if (queues > kMaxRuleQueues) return false;
    int64_t bytes = 0;
    for (long q = 0; q < queues; ++q) {
      bytes += static_cast<uint16_t>(ReadBig16(data + at + 2 + 2 * q));
      int64_t index = static_cast<uint16_t>(ReadBig16(data + at + 22 + 2 * q));
      // Each weight is 2 bytes, so index 7 needs bytes 14 and 15 after the start of the weights
      // table.
      if (!Inside(weights + 2 * index, 2)) return false;
    }
    // The queues lie one after another behind the fixed part: lengths 3 and 5 make the rule 32 + 8
    // = 40 bytes long.
    return Inside(at + 32, bytes);
  }
  // The offsets of an offset table of `count` entries at `table`, each from `base`, to records that
  // `check` accepts.
  template <typename Check>
  bool Table(int64_t base, int64_t table, long count, Check check) const {
    // The table itself must fit before its entries are read. A count of 0 is accepted, as there is
    // then nothing to check.
    if (!Inside(table, 4 * static_cast<int64_t>(count))) return false;
    for (long k = 0; k < count; ++k)
      if (!check(base + static_cast<int64_t>(ReadBig32(data + table + 4 * k)))) return false;
    return true;
  }
};

}  // namespace
}  // namespace cursive_resources_cpp

// Walks the tree from the root through characters, variants and connections to the rules, each
// level calling the next through `Table`. The depth is fixed, so offsets that point back to an
// earlier record cannot make the walk endless.
bool RulesBinaryIsSound(const uint8_t* data, long size) {
  using namespace cursive_resources_cpp;
  // The root's fixed part ends with its character bitmap at 16 + 48 = 64 bytes, and all reads up
  // to the first offset table fall within that.
  if (data == nullptr || size < kRulesRoot + 48) return false;
  SRulesCheck c{data, size, 0};
  int64_t constants = kRulesRoot + static_cast<int64_t>(ReadBig32(data + kRulesRoot + 12));
  int64_t count = static_cast<uint16_t>(ReadBig16(data + 12));
  // The weights start right behind the 2-byte constants: a constants offset of 100 and a count of
  // 3 give constants at 116 and weights at 122. This has to be set before the walk begins, because
  // the lambdas hold `c` by reference and `Rule` uses it.
  c.weights = constants + 2 * count;
  if (!c.Inside(constants, 2 * count)) return false;
  auto connection = [&](int64_t at) {
    return c.Inside(at, 8) &&
           c.Table(at, at + 8, SetBits(data + at + 4, 4), [&](int64_t r) { return c.Rule(r); });
  };
  auto variant = [&](int64_t at) {
    if (!c.Inside(at, 40)) return false;
    long connections = SetBits(data + at + 4, 32);
    if (!c.Table(at, at + 40, connections, connection)) return false;
    // The variant's own rule comes straight after its offset table, so its place depends on the
    // number of connections: with 3 of them it starts 40 + 12 = 52 bytes into the record. A zero
    // mark means that there is none to check.
    return ReadBig32(data + at + 36) == 0 || c.Rule(at + 40 + 4 * static_cast<int64_t>(connections));
  };
  auto character = [&](int64_t at) {
    return c.Inside(at, 8) && c.Table(at, at + 8, SetBits(data + at + 4, 4), variant);
  };
  return c.Table(kRulesRoot, kRulesRoot + 48, SetBits(data + kRulesRoot + 16, 32), character);
}

// Makes a header whose pointers lead into `data`; nothing of the rules is copied, so `data` must
// stay in place for as long as the header is used. The handle is returned unlocked and belongs to
// the caller, and null means bad data or no memory.
Handle CreatePDFHeader(const uint8_t* data, long size) {
  constexpr long kRootOffset = 16;
  constexpr long kMinimumSize = 32;
  if (data == nullptr || size < kMinimumSize) return nullptr;
  if (!RulesBinaryIsSound(data, size)) return nullptr;
  // The whole word is stored in the header, but only its high half counts the constants:
  // 0x00030000 stands for 3.
  uint32_t countWord = ReadBig32(data + 12);
  int64_t constants = kRootOffset + static_cast<int64_t>(ReadBig32(data + 28));
  int64_t weights = constants + 2 * static_cast<int64_t>(countWord >> 16);
  if (weights > size) return nullptr;
  Handle handle = HWRMemoryAllocHandle(sizeof(PDFHeader));
  if (handle == nullptr) return nullptr;
  PDFHeader* header = static_cast<PDFHeader*>(HWRMemoryLockHandle(handle));
  header->root = data + kRootOffset;
  header->constants = data + constants;
  header->weights = data + weights;
  header->countWord = countWord;
  HWRMemoryUnlockHandle(handle);
  return handle;
}

// Locks the source and makes a new header over it at each call, since the data may have a new
// address every time. On success both stay locked until `UnlockRAMPDF`; on failure the source is
// released here and the caller has nothing to undo.
PDFHeader* LockRAMPDF(uintptr_t source) {
  long size = 0;
  const uint8_t* data = LockRamQuilData(source, &size);
  if (data == nullptr) return nullptr;
  Handle handle = CreatePDFHeader(data, size);
  if (handle == nullptr) {
    UnlockRamQuilData(source);
    return nullptr;
  }
  return static_cast<PDFHeader*>(HWRMemoryLockHandle(handle));
}

// The header is freed through its pointer, because `LockRAMPDF` does not pass its handle on.
// `source` must be the one that the header was made from.
void UnlockRAMPDF(uintptr_t source, PDFHeader* header) {
  HWRMemoryFree(header);
  UnlockRamQuilData(source);
}

// Can be called with a null handle, and again after a first call, because it resets both the
// handle and the lock flag. The result is 1 in every case.
int ARM_BRIX_PDFUnloadFile(Handle* handle, bool* locked) {
  if (*handle != nullptr) {
    if (*locked) HWRMemoryUnlockHandle(*handle);
    HWRMemoryFreeHandle(*handle);
  }
  *handle = nullptr;
  *locked = false;
  return 1;
}

// ----- RAM data -----

const char* QuilDataSlotName(int kind) {
  return kind >= 0 && kind < 3 ? kQuilSlotNames[kind] : nullptr;
}

// Gives NIL both when the global frame does not exist and when it is not a frame, so callers need
// to test only the final value.
Ref GetGlobalQuilDataRef(const char* slot) {
  if (!IsFrame(gVarFrame)) return NILREF;
  RefVar globalTag(Intern(kQuilGlobalName));
  RefVar frame(GetFrameSlotRef(gVarFrame, globalTag.Get()));
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Intern(slot));
  return GetFrameSlotRef(frame.Get(), tag.Get());
}

// A value is stored, with the global frame made on first use; NIL removes the slot instead of
// storing NIL in it.
void SetGlobalQuilDataRef(const char* slot, const RefVar& value) {
  if (!IsFrame(gVarFrame)) return;
  RefVar vars(gVarFrame);
  RefVar globalTag(Intern(kQuilGlobalName));
  RefVar tag(Intern(slot));
  RefVar frame(GetFrameSlotRef(vars.Get(), globalTag.Get()));
  if (!ISNIL(value.Get())) {
    if (!IsFrame(frame)) {
      frame = AllocateFrame();
      SetFrameSlot(vars, globalTag, frame);
    }
    SetFrameSlot(frame, tag, value);
    return;
  }
  if (!IsFrame(frame)) return;
  if (FrameHasSlotRef(frame.Get(), tag.Get())) RemoveSlot(frame, tag);
  // Once its last slot is gone the global frame is removed too, so clearing everything leaves no
  // empty frame among the script globals.
  if (Length(frame) == 0) RemoveSlot(vars, globalTag);
}

// A RAM source's bytes after the 4-byte header, locked: the global frame's binary for sources 1-3, the
// handle's bytes otherwise. Null when there is no binary or it is shorter than its header.
const uint8_t* LockRamQuilData(uintptr_t source, long* size) {
  // A null result means that nothing was locked, so callers unlock only after a non-null one.
  // `size` may be null; when given, it receives the length without the header.
  if (source == kQuilSourceNone) return nullptr;
  if (!IsQuilHandleSource(source)) {
    RefVar binary(GetGlobalQuilDataRef(kQuilSlotNames[source - 1]));
    if (!IsBinary(binary) || Length(binary) < kQuilDataHeaderSize) return nullptr;
    // The binary is locked before its address is taken, because the caller keeps that raw pointer
    // until `UnlockRamQuilData`.
    LockRef(binary.Get());
    if (size != nullptr) *size = Length(binary) - kQuilDataHeaderSize;
    return reinterpret_cast<const uint8_t*>(BinaryData(binary.Get())) + kQuilDataHeaderSize;
  }
  Handle handle = reinterpret_cast<Handle>(source);
  long length = static_cast<long>(GetHandleSize(handle));
  if (length < kQuilDataHeaderSize) return nullptr;
  Ptr data = HLock(handle);
  if (size != nullptr) *size = length - kQuilDataHeaderSize;
  return reinterpret_cast<const uint8_t*>(data) + kQuilDataHeaderSize;
}

// The source must be the value that was passed to `LockRamQuilData`. For a slot source the binary
// is looked up again by name, since the lock call returns no reference to it.
int UnlockRamQuilData(uintptr_t source) {
  if (source == kQuilSourceNone) return 1;
  if (!IsQuilHandleSource(source)) {
    Ref binary = GetGlobalQuilDataRef(kQuilSlotNames[source - 1]);
    if (IsBinary(binary)) UnlockRef(binary);
    return 1;
  }
  HUnlock(reinterpret_cast<Handle>(source));
  return 1;
}

// ----- Headers -----

int SetUpDteAddres(Handle* dte, const uint8_t* mainTable, long mainSize, uintptr_t ramSource,
                   uintptr_t ramRulesSource, const uint8_t* rulesData, long rulesSize) {
  // The main table is stored without a check, so it has to be verified beforehand, as
  // `ReadDteResource` does. A result of 1 means that the header could not be locked or has no
  // rules.
  DTIHeader* dti = LockedHeader(*dte);
  if (dti == nullptr) return 1;
  dti->mainTable = mainTable;
  dti->mainSize = mainSize;
  dti->ramSource = ramSource;
  dti->ramRulesSource = ramRulesSource;
  // An existing rules header is kept, so calling this again neither leaks it nor moves it to other
  // rules.
  if (dti->rulesHandle == nullptr && rulesData != nullptr)
    dti->rulesHandle = CreatePDFHeader(rulesData, rulesSize);
  bool noRules = dti->rulesHandle == nullptr;
  HWRMemoryUnlockHandle(*dte);
  return noRules ? 1 : 0;
}

// Builds everything or nothing: each failure after the header exists goes through `dti_unload`,
// which frees it and sets `*dte` back to null. The result is 0 on success and 1 on failure; the
// name and number arguments are ignored.
int ReadDteResource(const char*, long, Handle* dte, Handle* triads, bool wantTriads) {
  *dte = nullptr;
  if (triads != nullptr) *triads = nullptr;
  SCursiveROMData rom{};
  // The ROM data are a build product; a header block, prototype table or triads table of the wrong
  // size is refused like missing data.
  if (!GetCursiveROMData(&rom) || rom.headerSize < 140 || !PrototypeTableIsSound(rom.main, rom.mainSize) ||
      rom.trigramsSize < kTriadsTableSize)
    return 1;
  Handle handle = HWRMemoryAllocHandle(sizeof(DTIHeader));
  if (handle == nullptr) return 1;
  SetHandleName(handle, kDTEHeaderTag);
  DTIHeader* dti = LockedHeader(handle);
  *dti = DTIHeader{};
  // The header size was checked above to be at least 140, the number of bytes that this copy
  // reads.
  std::memcpy(dti->headerBlock, rom.header, sizeof dti->headerBlock);
  HWRMemoryUnlockHandle(handle);
  *dte = handle;
  if (SetUpDteAddres(dte, rom.main, rom.mainSize, gQuilRamData.dteSource, gQuilRamData.rulesSource, rom.rules,
                     rom.rulesSize) != 0) {
    dti_unload(dte);
    return 1;
  }
  if (wantTriads && triads != nullptr) {
    // This call reports success as 1 and failure as 0, the reverse of the loading functions around
    // it.
    if (CreateTrigramHeader(triads, gQuilRamData.triadsSource, rom.trigrams) == 0) {
      dti_unload(dte);
      return 1;
    }
  }
  return 0;
}

// Each part is locked only while its pointer is null, so a repeated call adds no second lock.
// Locks are not counted: one `dti_unlock` releases everything, however often this was called.
int dti_lock(DTIHeader* dti) {
  if (dti == nullptr) return 1;
  if (dti->ramTable == nullptr) LockRAMPrototypeTable(dti);
  if (dti->rules == nullptr) {
    // RAM rules are tried first. If they cannot be used, the source goes back to none and the ROM
    // header is locked below; `dti_unlock` relies on that value to choose how to release the
    // rules.
    dti->ramRulesSource = gQuilRamData.rulesSource;
    if (dti->ramRulesSource != kQuilSourceNone) {
      dti->rules = LockRAMPDF(dti->ramRulesSource);
      if (dti->rules == nullptr) dti->ramRulesSource = kQuilSourceNone;
    }
    if (dti->rules == nullptr && dti->rulesHandle != nullptr) {
      dti->rules = static_cast<PDFHeader*>(HWRMemoryLockHandle(dti->rulesHandle));
    }
  }
  // A learning handle freed since it was installed is no longer the header's.
  if (!IsLearningHandle(dti->learnHandle)) {
    dti->learnHandle = nullptr;
    dti->learnData = nullptr;
  }
  if (dti->learnHandle != nullptr && dti->learnData == nullptr) {
    dti->learnData = static_cast<uint8_t*>(HWRMemoryLockHandle(dti->learnHandle));
  }
  return 0;
}

// Clears each pointer as it is released, so calling it on an unlocked header does nothing and the
// next `dti_lock` starts afresh.
int dti_unlock(DTIHeader* dti) {
  if (dti == nullptr) return 1;
  UnlockRAMPrototypeTable(dti);
  if (dti->rules != nullptr) {
    // RAM rules have a temporary header that is freed, while the ROM header lives on in
    // `rulesHandle` and only needs unlocking.
    if (dti->ramRulesSource != kQuilSourceNone) {
      UnlockRAMPDF(dti->ramRulesSource, dti->rules);
    } else {
      HWRMemoryUnlockHandle(dti->rulesHandle);
    }
    dti->rules = nullptr;
  }
  if (dti->learnData != nullptr) {
    // The handle may have been freed while the header was locked; it is then no longer in the
    // learning list and must not be touched.
    if (IsLearningHandle(dti->learnHandle)) HWRMemoryUnlockHandle(dti->learnHandle);
    dti->learnData = nullptr;
  }
  return 0;
}

// The locks are given up first, because the header is the only record of what is locked. `*dte`
// ends null, so a second call returns 1 and frees nothing.
int dti_unload(Handle* dte) {
  if (*dte == nullptr) return 1;
  DTIHeader* dti = LockedHeader(*dte);
  if (dti != nullptr) {
    dti_unlock(dti);
    HWRMemoryFreeHandle(dti->rulesHandle);
  }
  HWRMemoryFreeHandle(*dte);
  *dte = nullptr;
  return 0;
}

int UnloadData(Handle* dte) {
  return dti_unload(dte);
}

// ----- Triads -----

int CreateTrigramHeader(Handle* triads, uintptr_t source, const uint8_t* data) {
  Handle handle = HWRMemoryAllocHandle(sizeof(TrigramHeader));
  if (handle == nullptr) {
    *triads = nullptr;
    return 0;
  }
  TrigramHeader* header = static_cast<TrigramHeader*>(HWRMemoryLockHandle(handle));
  *header = TrigramHeader{};
  header->ramSource = source;
  header->romData = data;
  // With a RAM source the data pointer stays null until `triads_lock` decides between the RAM and
  // ROM triads.
  header->data = source == kQuilSourceNone ? data : nullptr;
  HWRMemoryUnlockHandle(handle);
  *triads = handle;
  return 1;
}

// Starts from the ROM triads and switches to RAM data only when they hold at least 16000 bytes
// after their header; a longer binary is accepted. Unusable RAM data are not an error, so the
// result is still 0.
int triads_lock(TrigramHeader* triads) {
  if (triads == nullptr) return 1;
  // RAM triads are locked while `data` holds anything but the ROM triads.
  if (triads->data != nullptr && triads->data != triads->romData) return 0;
  triads->ramSource = gQuilRamData.triadsSource;
  triads->data = triads->romData;
  if (triads->ramSource == kQuilSourceNone) return 0;
  long size = 0;
  const uint8_t* data = LockRamQuilData(triads->ramSource, &size);
  if (data != nullptr && size >= kTriadsTableSize) {
    triads->data = data;
    return 0;
  }
  // Data that were locked but are too short are released at once, as `data` keeps pointing at the
  // ROM triads and `triads_unlock` would not release them.
  if (data != nullptr) UnlockRamQuilData(triads->ramSource);
  triads->ramSource = kQuilSourceNone;
  return 0;
}

// A data pointer that differs from the ROM one is the only sign of a held RAM lock. Pointing it
// back at the ROM triads makes a second call harmless.
int triads_unlock(TrigramHeader* triads) {
  if (triads == nullptr) return 1;
  if (triads->data != nullptr && triads->data != triads->romData) UnlockRamQuilData(triads->ramSource);
  triads->data = triads->romData;
  return 0;
}

int triads_unload(Handle* triads) {
  if (*triads == nullptr) return 1;
  // Any RAM triads are released before the header that records their source is freed.
  triads_unlock(static_cast<TrigramHeader*>(HWRMemoryLockHandle(*triads)));
  HWRMemoryFreeHandle(*triads);
  *triads = nullptr;
  return 0;
}

int UnloadTrigram(Handle* triads) {
  return triads_unload(triads);
}

// ----- Vocabularies -----

int ReadVocResource(const char*, Handle* voc) {
  *voc = HWRMemoryAllocHandle(sizeof(SVocabulary));
  if (*voc != nullptr) {
    *static_cast<SVocabulary*>(HWRMemoryLockHandle(*voc)) = SVocabulary{};
    HWRMemoryUnlockHandle(*voc);
  }
  return 0;
}

// Stores one pair of chains under an index from 0 to 14, making the vocabulary on first use. The
// result is 1 on success and 0 for a bad index or when memory fails.
int SetUpVocAdders(void* mainChain, void* userChain, Handle* voc, const char* name, int index) {
  if (index < 0 || index >= kVocabularyChains) return 0;
  if (*voc == nullptr) ReadVocResource(name, voc);
  if (*voc == nullptr) return 0;
  SVocabulary* vocabulary = static_cast<SVocabulary*>(HWRMemoryLockHandle(*voc));
  vocabulary->mainChains[index] = mainChain;
  vocabulary->userChains[index] = userChain;
  HWRMemoryUnlockHandle(*voc);
  return 1;
}

int voc_unload(Handle* voc) {
  if (*voc == nullptr) return 1;
  HWRMemoryFreeHandle(*voc);
  *voc = nullptr;
  return 0;
}

int UnloadVoc(Handle* voc) {
  return voc_unload(voc);
}

// Makes only the first vocabulary and leaves the other handles null. Its chains are null at this
// point, since a new vocabulary is cleared. Failing to allocate it is not an error; -1 is returned
// only when the letter data or triads cannot be loaded.
int LoadVocAndData(const char*, const char*, const char*, Handle vocs[kRCVocabularyCount], Handle* dte,
                   Handle* triads, void** mainChain, void** userChain) {
  for (int k = 0; k < kRCVocabularyCount; ++k)
    vocs[k] = nullptr;
  *mainChain = nullptr;
  *userChain = nullptr;
  if (ReadDteResource(nullptr, 0, dte, triads, true) != 0) return -1;
  ReadVocResource(nullptr, &vocs[0]);
  if (vocs[0] != nullptr) {
    SVocabulary* vocabulary = static_cast<SVocabulary*>(HWRMemoryLockHandle(vocs[0]));
    *mainChain = vocabulary->mainChains[0];
    *userChain = vocabulary->userChains[0];
    HWRMemoryUnlockHandle(vocs[0]);
  }
  return 0;
}

// ----- Variants -----

int GetSymDescriptor(int code, int variant, const uint8_t** descriptor, DTIHeader* dti) {
  // Variants are numbered through both tables, ROM first. With 3 in ROM and 2 in RAM, variant 4 is
  // found in the RAM descriptor at index 4 - 3 = 1. The result is the index inside `*descriptor`,
  // not the number passed in, or -1 when there is no such variant.
  if (descriptor != nullptr) *descriptor = nullptr;
  if (dti == nullptr || variant < 0) return -1;
  code = RecognizerCode(code);
  const uint8_t* rom = Descriptor(dti->mainTable, dti->mainSize, code);
  const uint8_t* ram = Descriptor(dti->ramTable, dti->ramSize, code);
  int romCount = rom != nullptr ? rom[0] : 0;
  int ramCount = ram != nullptr ? ram[0] : 0;
  const uint8_t* found = nullptr;
  int index = -1;
  if (variant < romCount) {
    found = rom;
    index = variant;
  } else if (ram != nullptr && (rom == nullptr || romCount + ramCount <= kMaxVariants) &&
             variant - romCount < ramCount) {
    found = ram;
    index = variant - romCount;
  }
  if (found == nullptr) return -1;
  if (descriptor != nullptr) *descriptor = found;
  return index;
}

// Follows the same limit as `GetSymDescriptor`: 5 ROM and 4 RAM variants give 9, but 12 and 6
// would exceed 16, so only the 12 in ROM count.
int GetNumVarsOfChar(int character, DTIHeader* dti) {
  if (dti == nullptr) return 0;
  int code = RecognizerCode(character);
  const uint8_t* rom = Descriptor(dti->mainTable, dti->mainSize, code);
  const uint8_t* ram = Descriptor(dti->ramTable, dti->ramSize, code);
  if (rom != nullptr && ram != nullptr) return rom[0] + ram[0] <= kMaxVariants ? rom[0] + ram[0] : rom[0];
  if (rom != nullptr) return rom[0];
  return ram != nullptr ? ram[0] : 0;
}

// The result is inverted: 1 when flag bit 0 is clear, 0 when it is set, and -1 for an unknown
// variant. A caller that tests only for nonzero would take -1 as a yes.
int GetVarRewcapAllow(int character, int variant, DTIHeader* dti) {
  const uint8_t* descriptor;
  int index = GetSymDescriptor(character, variant, &descriptor, dti);
  if (index < 0) return -1;
  return (descriptor[36 + index] & 1) == 0 ? 1 : 0;
}

// The group is bits 1-3 of the flags, so a flag byte of 0x0B gives 5.
int GetVarGroup(int character, int variant, DTIHeader* dti) {
  const uint8_t* descriptor;
  int index = GetSymDescriptor(character, variant, &descriptor, dti);
  if (index < 0) return -1;
  return (descriptor[36 + index] >> 1) & 7;
}

// The low four bits of `letterSet` are moved up to meet flag bits 4-7: letter set 2 tests bit
// 0x20. One shared bit is enough, and a letter set with none of these bits gives 0 for every
// variant.
int CheckVarActive(int character, int variant, int letterSet, DTIHeader* dti) {
  const uint8_t* descriptor;
  int index = GetSymDescriptor(character, variant, &descriptor, dti);
  if (index < 0) return 0;
  return (descriptor[36 + index] & ((letterSet & 0x0F) << 4)) != 0 ? 1 : 0;
}

// Reads a single table, the RAM one when it has the character and the ROM one otherwise, so
// `variant` counts within that descriptor and not through both tables as in `GetSymDescriptor`.
uint32_t GetVarPosSize(int character, int variant, DTIHeader* dti) {
  constexpr uint32_t kNoVariant = 0xFFFFFFFFu;
  if (dti == nullptr || variant < 0) return kNoVariant;
  int code = RecognizerCode(character);
  const uint8_t* descriptor = Descriptor(dti->ramTable, dti->ramSize, code);
  if (descriptor == nullptr) descriptor = Descriptor(dti->mainTable, dti->mainSize, code);
  if (descriptor == nullptr || variant >= descriptor[0]) return kNoVariant;
  uint32_t low = descriptor[52 + variant];
  uint32_t high = descriptor[68 + variant];
  // Two zero bytes give 0 whatever the size class. Otherwise low 0x34, high 0x12 and class 2 give
  // 0x21234; the largest possible value is 0xFFFFFF, so it cannot be confused with the no-variant
  // result.
  if (low == 0 && high == 0) return 0;
  return (high << 8 | low) + static_cast<uint32_t>(descriptor[1]) * 65536u;
}

// ----- Script functions -----

// The selector: bits 0-3 the kind (0-2 copied DTEM, PPDB, TRIA; 3-5 the same by reference), bits 4-11
// a part index, bits 12-29 a part size (reading only).
Ref FSetRamQuilData(const RefVar&, const RefVar& data, const RefVar& selector) {
  if (ISNIL(selector.Get())) return MAKEINT(-1);
  if (!ISINT(selector.Get())) _RINTError(selector.Get());
  int64_t value = RINT(selector.Get());
  int kind = static_cast<int>(value & 0xF);
  long part = static_cast<long>((value >> 4) & 0xFF);
  if (kind >= 3 && kind <= 5) {
    int k = kind - 3;
    uintptr_t* source = SourceOfKind(k);
    // A copied handle left from an earlier call is freed before its source is overwritten, since
    // no other reference to it is kept here.
    if (IsQuilHandleSource(*source)) DisposeHandleSource(source);
    *source = ISNIL(data.Get()) ? kQuilSourceNone : static_cast<uintptr_t>(k + 1);
    SetGlobalQuilDataRef(kQuilSlotNames[k], data);
    return MAKEINT(0);
  }
  if (kind > 2) return MAKEINT(-1);
  uintptr_t* source = SourceOfKind(kind);
  RefVar nil(NILREF);
  SetGlobalQuilDataRef(kQuilSlotNames[kind], nil);
  // Part 0 begins a new copy and drops the old one; with NIL data it only removes what was there.
  // Later parts are appended in the order of the calls, as their index is tested only for being
  // nonzero: selector 0x21 adds a part to kind 1.
  if (part == 0) {
    DisposeHandleSource(source);
    if (ISNIL(data.Get())) return MAKEINT(0);
  }
  if (!IsBinary(data)) return MAKEINT(-1);
  long length = Length(data);
  if (part == 0) {
    Handle handle = NewDataHandle(BinaryData(data.Get()), length);
    if (handle == nullptr) return MAKEINT(-1);
    *source = reinterpret_cast<uintptr_t>(handle);
    return MAKEINT(0);
  }
  if (!IsQuilHandleSource(*source)) return MAKEINT(-1);
  Handle handle = reinterpret_cast<Handle>(*source);
  Size old = GetHandleSize(handle);
  if (SetHandleSize(handle, old + static_cast<Size>(length)) != 0) {
    ++gRecMemErrCount;
    return MAKEINT(-1);
  }
  // The handle is dereferenced again after the resize, since growing a block can move it. The new
  // bytes go right behind the old ones.
  if (length > 0) std::memcpy(*handle + old, BinaryData(data.Get()), static_cast<size_t>(length));
  return MAKEINT(0);
}

Ref FGetRamQuilData(const RefVar&, const RefVar& selector) {
  if (ISNIL(selector.Get())) return NILREF;
  if (!ISINT(selector.Get())) _RINTError(selector.Get());
  int64_t value = RINT(selector.Get());
  int kind = static_cast<int>(value & 0xF);
  if (kind >= 3 && kind <= 5) {
    int k = kind - 3;
    // A by-reference request is answered only while that kind is installed by reference; copied
    // data have to be asked for with kinds 0-2.
    if (*SourceOfKind(k) != static_cast<uintptr_t>(k + 1)) return NILREF;
    return GetGlobalQuilDataRef(kQuilSlotNames[k]);
  }
  if (kind > 2 || !IsQuilHandleSource(*SourceOfKind(kind))) return NILREF;
  Handle handle = reinterpret_cast<Handle>(*SourceOfKind(kind));
  int64_t whole = static_cast<int64_t>(GetHandleSize(handle));
  int64_t partSize = (value >> 12) & 0x3FFFF;
  int64_t index = (value >> 4) & 0xFF;
  // A part size of 0 asks for the whole data as one part. With 10000 bytes and a part size of
  // 4096, index 2 starts at 8192 and returns the last 1808 bytes, and index 3 returns NIL. The
  // header is part of the data returned.
  int64_t chunk = partSize != 0 ? partSize : whole;
  int64_t start = chunk * index;
  // A start exactly at the end is let through and gives an empty binary, so 8192 bytes read in
  // parts of 4096 give an empty part at index 2 and NIL from index 3 on.
  if (start > whole) return NILREF;
  int64_t count = (index + 1) * chunk > whole ? whole - start : chunk;
  RefVar rawClass(Intern("raw"));
  RefVar binary(AllocateBinary(rawClass, static_cast<long>(count)));
  if (count > 0) std::memcpy(BinaryData(binary.Get()), *handle + start, static_cast<size_t>(count));
  return binary.Get();
}

// The argument counts leave out the receiver, which both functions take as an unused first
// parameter.
void RegisterQuillmarkNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FSetRamQuilData", FSetRamQuilData, 2},
      {"FGetRamQuilData", FGetRamQuilData, 1},
  };
  RegisterNativeFunctions<kNatives>();
}
