// The object system's globals, the magic pointer tables, the installation of the ROM's constants and
// of the text tables that the ROM's `unicode` frame carries. The ROM's objects are outside input: a
// table that is missing or malformed is not installed, and nothing here reads past a binary's end.
#include "objects/ObjectSystem.h"

#include <cstring>
#include <memory>
#include <span>

#include "base/CharEncoding.h"
#include "base/Memory.h"
#include "objects/FrameMaps.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectFiles.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "objects/SortTables.h"

Ref gVarFrame = NILREF;
Ref gFunctionFrame = NILREF;
Ref gStores = NILREF;
Ref gUnionSoups = NILREF;
Ref gPackageStores = NILREF;
Ref gROMBuiltinFunctions = NILREF;
long gObjectHeapSize = kDefaultObjectHeapSize;

void (*gInitRExMagicPointerTables)() = nullptr;

void InitMagicPointerTables() {
  if (gInitRExMagicPointerTables != nullptr) gInitRExMagicPointerTables();
}

void SetROMConstants(Ref* table, long count) {
  gROMSymbolTableRef = TranslateROMConstant(kROMSymbolTableROMRef);
  gROMSymbolTableByStoredHash = false;
  gMagicPointerTables[0] = table;
  gMagicPointerTableCounts[0] = count;
  SetROMConstantGlobals();
  for (long k = 0; k < gRSSymbolCount; ++k) {
    const RSSymbolEntry& entry = gRSSymbolEntries[k];
    if (entry.romRef != 0) *entry.global = TranslateROMConstant(entry.romRef);
  }
  gROMBuiltinFunctions = Rbuiltinfunctions;
}

void ClearROMConstants() {
  gROMSymbolTableRef = NILREF;
  gROMSymbolTableByStoredHash = false;
  gMagicPointerTables[0] = nullptr;
  gMagicPointerTableCounts[0] = 0;
  ClearROMConstantGlobals();
  gROMBuiltinFunctions = NILREF;
}

// ---------------------------------------------------------------------------------------------------
// Text tables.

namespace {

struct PtrDisposer {
  void operator()(char* p) const { DisposPtr(p); }
};
using OwnedPtr = std::unique_ptr<char, PtrDisposer>;

// A copy of a binary's bytes in a block of its own: the tables must not move with the object heap.
// A value that is not a binary, or an empty one, gives no block.
struct BinaryCopy {
  OwnedPtr block;
  size_t length = 0;
};
BinaryCopy CopyBinary(Ref binary) {
  BinaryCopy copy;
  if (!IsBinary(binary)) return copy;
  long length = Length(binary);
  if (length <= 0) return copy;
  copy.block.reset(NewPtr(static_cast<Size>(length)));
  if (copy.block == nullptr) OutOfMemory();
  // Nothing allocates between reading the data's address and copying it.
  std::memcpy(copy.block.get(), BinaryData(binary), static_cast<size_t>(length));
  copy.length = static_cast<size_t>(length);
  return copy;
}

// The mapping records are made zeroed at this size, which the record fits.
constexpr Size kMappingRecordSize = 64;
static_assert(sizeof(TEncodingMap) <= kMappingRecordSize);

// What `InitUnicode` installed, so that `ShutDownUnicode` releases exactly that: the character tables'
// blocks, and for each encoding slot its two mapping records and the two table copies they point into.
struct InstalledEncoding {
  char* fromMap = nullptr;
  char* toMap = nullptr;
  char* fromTable = nullptr;
  char* toTable = nullptr;
};
constexpr int kCharTableCount = 7;
bool sUnicodeInstalled = false;
char* sCharTables[kCharTableCount] = {};
InstalledEncoding sEncodings[kEncodingSlots] = {};
// The ids of the sort tables that the cache accepted from the ROM.
constexpr int kMaxROMSortTables = TSortTables::kSlotCount;
long sSortTableIds[kMaxROMSortTables] = {};
int sSortTableCount = 0;

void ReleaseEncoding(InstalledEncoding& installed) {
  DisposPtr(installed.fromMap);
  DisposPtr(installed.toMap);
  DisposPtr(installed.fromTable);
  DisposPtr(installed.toTable);
  installed = {};
}

Ref SlotNamed(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame, tag);
}

template <typename T>
std::span<const T> TableSpan(const BinaryCopy& copy) {
  return {reinterpret_cast<const T*>(copy.block.get()), copy.length};
}

}  // namespace

Ref GetUnicodeSlot(const char* name) {
  RefVar unicode(Runicode);
  return SlotNamed(unicode, name);
}

void InstallBuiltInEncodings() {
  RefVar encodings(GetUnicodeSlot("charEncodings"));
  if (!IsArray(encodings)) return;
  RefVar encoding;
  for (long k = 0; k < Length(encodings); ++k) {
    encoding = Slots(encodings)[k];
    Ref number = SlotNamed(encoding, "encodingID");
    if (!ISINT(number)) _RINTError(number);
    unsigned long slot = static_cast<unsigned long>(RINT(number)) & 0xFFFF;
    OwnedPtr fromMap(NewPtrClear(kMappingRecordSize));
    OwnedPtr toMap(NewPtrClear(kMappingRecordSize));
    if (fromMap == nullptr || toMap == nullptr) OutOfMemory();
    BinaryCopy fromTable = CopyBinary(SlotNamed(encoding, "mapFromUnicode"));
    BinaryCopy toTable = CopyBinary(SlotNamed(encoding, "mapToUnicode"));
    auto* fromRecord = reinterpret_cast<TEncodingMap*>(fromMap.get());
    auto* toRecord = reinterpret_cast<TEncodingMap*>(toMap.get());
    CharEncodingConverter fromConverter = nullptr;
    CharEncodingConverter toConverter = nullptr;
    GetMappingInfo(fromTable.block.get(), fromTable.length, fromRecord, &fromConverter);
    GetMappingInfo(toTable.block.get(), toTable.length, toRecord, &toConverter);
    InstallCharEncoding(slot, fromRecord, toRecord, fromConverter, toConverter);
    // An entry that was refused (its number out of range or a table unusable) keeps nothing of ours.
    if (slot >= kEncodingSlots || gUnicode[slot].fromMap != fromRecord) continue;
    // A second element for the same number replaced the first one's records: release those.
    ReleaseEncoding(sEncodings[slot]);
    sEncodings[slot] = {fromMap.release(), toMap.release(), fromTable.block.release(),
                        toTable.block.release()};
  }
}

void InitUnicode() {
  if (ISNIL(Runicode) || sUnicodeInstalled || gUnicodeInited) return;

  RefVar sortTables(Rsorttables);
  if (IsArray(sortTables)) {
    for (long k = 0; k < Length(sortTables); ++k) {
      BinaryCopy table = CopyBinary(Slots(sortTables)[k]);
      if (table.block == nullptr) continue;
      // The cache owns a table it accepts; a refused one stays ours.
      if (!gSortTables.AddSortTable(table.block.get(), table.length, true)) continue;
      const auto* added = reinterpret_cast<const TSortingTable*>(table.block.release());
      if (sSortTableCount < kMaxROMSortTables) sSortTableIds[sSortTableCount++] = added->Id();
    }
  }

  InstallBuiltInEncodings();

  static constexpr const char* kTableSlots[kCharTableCount - 1] = {
      "charClass", "typelist", "upperList", "lowerList", "upperNoMarkList", "noMarkList"};
  BinaryCopy tables[kCharTableCount];
  for (int k = 0; k < kCharTableCount - 1; ++k)
    tables[k] = CopyBinary(GetUnicodeSlot(kTableSlots[k]));
  tables[kCharTableCount - 1] = CopyBinary(Rasciibreak);
  bool installed = InstallCharTables(TableSpan<uint8_t>(tables[0]), TableSpan<uint8_t>(tables[1]),
                                     TableSpan<int8_t>(tables[2]), TableSpan<int8_t>(tables[3]),
                                     TableSpan<int8_t>(tables[4]), TableSpan<int8_t>(tables[5]),
                                     TableSpan<uint8_t>(tables[6]));
  // Refused tables are released with their copies; installed ones live until shut-down.
  if (installed) {
    for (int k = 0; k < kCharTableCount; ++k)
      sCharTables[k] = tables[k].block.release();
  }
  sUnicodeInstalled = true;
}

void ShutDownUnicode() {
  if (!sUnicodeInstalled) return;
  for (unsigned long slot = 0; slot < kEncodingSlots; ++slot) {
    if (sEncodings[slot].fromMap == nullptr) continue;
    gUnicode[slot] = {};
    if (gEncodingCount > 0) --gEncodingCount;
    ReleaseEncoding(sEncodings[slot]);
  }
  // The services fall back on their rules for uninstalled tables; none may keep reading the blocks
  // released below.
  gUnicodeInited = 0;
  gHasUnicode = 0;
  gCharClass = nullptr;
  gTypeList = nullptr;
  gUpperList = nullptr;
  gLowerList = nullptr;
  gUpperNoMarkList = nullptr;
  gNoMarkList = nullptr;
  gASCIIBreakTable = nullptr;
  gASCIItoUnicodeTable = nullptr;
  for (char*& table : sCharTables) {
    DisposPtr(table);
    table = nullptr;
  }
  // The ROM's sort tables go unless a store still uses them; the default goes with its table.
  for (int k = 0; k < sSortTableCount; ++k)
    gSortTables.Unsubscribe(sSortTableIds[k]);
  sSortTableCount = 0;
  sUnicodeInstalled = false;
}
