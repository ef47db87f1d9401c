// The heap census printed after a verbose collection ("Zodod"), the summary of binaries by class, and
// the heap's bounds. The walks read blocks by address, so nothing may allocate while one runs: classes
// and slots are found by name without interning, fault blocks are never read in, and an object that is
// printed meanwhile is locked so that the block after it stays where the walk expects it.
#include "objects/HeapDump.h"
#include "objects/FrameMaps.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/CharEncoding.h"
#include "base/UnicodeText.h"
#include "objects/Cloning.h"
#include "objects/GarbageCollector.h"
#include "objects/IndirectBinaries.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectHeap.h"
#include "objects/Objects.h"
#include "objects/REPOutput.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"

int gZododSaveOutput = 0;
int gZododROM = 0;
int gZododPrintArrays = 0;
int gPrintMaps = 0;

namespace {

constexpr const char* kDumpOutputFile = "Zodod Output";
constexpr const char* kDumpStringsFile = "Zodod Strings";
constexpr Ref kDumpSkippedArrayClass = 0x22;  // arrays of this immediate class are never printed
constexpr long kMaxProtoSteps = 1024;  // a longer `_proto` chain is taken to be a loop
// The summary lists its classes in the order they were met until there are this many, then in symbol
// order, the way a frame keyed by class would list its slots once its map is sorted.
constexpr size_t kSortedMapThreshold = 21;

// A private stand-in for the printer's `PrintObject`: symbols by name, integers in decimal, anything
// else as its reference word.
void PrintDumpObject(POutTranslator* out, Ref r) {
  if (ISINT(r)) {
    out->Print("%ld", static_cast<long>(RINT(r)));
  } else if (IsSymbol(r)) {
    out->Print("%s", SymbolName(r));
  } else {
    out->Print("#%lX", static_cast<unsigned long>(r));
  }
}

// A private stand-in for the command-line tool's stdio output translator, which this library cannot
// reach: writes to a file, every "\r" as a line end.
class TDumpFileOutput : public POutTranslator {
 public:
  explicit TDumpFileOutput(std::FILE* file) : fFile(file) {}
  long Print(const char* format, ...) override {
    if (fFile == nullptr) return 0;
    va_list arguments;
    va_start(arguments, format);
    va_list measure;
    va_copy(measure, arguments);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length > 0) {
      std::string text(static_cast<size_t>(length) + 1, '\0');
      std::vsnprintf(text.data(), text.size(), format, arguments);
      text.resize(static_cast<size_t>(length));
      std::replace(text.begin(), text.end(), '\r', '\n');
      std::fputs(text.c_str(), fFile);
    }
    va_end(arguments);
    return length > 0 ? length : 0;
  }

 private:
  std::FILE* fFile;
};

// With `gZododSaveOutput`, sends `gREPout` to the file "Zodod Output" until the scope ends.
class TDumpOutputScope {
 public:
  TDumpOutputScope() {
    if (!gZododSaveOutput) return;
    fFile = std::fopen(kDumpOutputFile, "w");
    fOutput = new TDumpFileOutput(fFile);
    fSaved = gREPout;
    gREPout = fOutput;
  }
  ~TDumpOutputScope() {
    if (fOutput == nullptr) return;
    gREPout = fSaved;
    delete fOutput;
    if (fFile != nullptr) std::fclose(fFile);
  }
  TDumpOutputScope(const TDumpOutputScope&) = delete;
  TDumpOutputScope& operator=(const TDumpOutputScope&) = delete;

 private:
  std::FILE* fFile = nullptr;
  TDumpFileOutput* fOutput = nullptr;
  POutTranslator* fSaved = nullptr;
};

ObjHeader* BlockAddress(Ref r) {
  return ISMAGICPTR(r) ? ObjectPtr(r) : NoFaultObjectPtr(r);
}

// A symbol object, found without reading anything in.
bool IsSymbolObject(Ref r) {
  if (!ISREALPTR(r)) return false;
  ObjHeader* block = BlockAddress(r);
  return !block->IsSlotted() && block->objClass == kSymbolClass;
}

bool IsNamed(Ref r, const char* name) {
  return IsSymbolObject(r) && symcmp(SymbolName(r), name) == 0;
}

bool IsUnreadFaultBlock(ObjHeader* block) {
  return block->IsSlotted() && block->objClass == kFaultBlockClass;
}

// The frame's own slot whose tag has this name, or null. The map chain's tags come root map first.
Ref* OwnSlotNamed(ObjHeader* frame, const char* name) {
  std::vector<ObjHeader*> chain;
  for (Ref map = frame->objClass; ISREALPTR(map); map = BlockAddress(map)->Slots()[0]) {
    chain.push_back(BlockAddress(map));
  }
  long offset = 0;
  for (auto map = chain.rbegin(); map != chain.rend(); ++map) {
    long own = UnsafeArrayLength(*map) - 1;
    for (long k = 0; k < own; ++k) {
      if (IsNamed((*map)->Slots()[1 + k], name)) {
        return offset + k < UnsafeArrayLength(frame) ? &frame->Slots()[offset + k] : nullptr;
      }
    }
    offset += own;
  }
  return nullptr;
}

// A frame's `class` slot along its `_proto` chain, or NIL; a fault block ends the search.
Ref FrameClassSlot(ObjHeader* frame) {
  for (long step = 0; step < kMaxProtoSteps; ++step) {
    if (IsUnreadFaultBlock(frame) || !ISREALPTR(frame->objClass)) return NILREF;
    if (Ref* slot = OwnSlotNamed(frame, "class")) return *slot;
    Ref* proto = OwnSlotNamed(frame, "_proto");
    if (proto == nullptr || !ISREALPTR(*proto)) return NILREF;
    frame = BlockAddress(*proto);
    if (!frame->IsFrame()) return NILREF;
  }
  return NILREF;
}

bool IsScriptClass(Ref cls) {
  return cls == kPlainCodeBlockClass || IsNamed(cls, "CodeBlock") || IsNamed(cls, "_function");
}

struct Census {
  long total = 0;
  long freeTotal = 0;
  long largestFree = 0;
  long locked = 0;
  long internalFragmentation = 0;
  long binaryBytes = 0;
  long binaryCount = 0;
  long frameBytes = 0;
  long frameCount = 0;
  long unsharedMapEstimate = 0;
  long arrayBytes = 0;
  long arrayCount = 0;
  long symbolBytes = 0;
  long mapBytes = 0;
  long scripts = 0;
  long scriptBytes = 0;
  long bytecodeBytes = 0;
  long literalBytes = 0;
  long literalEstimate = 0;
  long contextFrameBytes = 0;
};

void CountLocks(POutTranslator* out, uintptr_t address, ObjHeader* block, long size, Census& c) {
  unsigned count = block->LockCount();
  auto where = static_cast<unsigned long long>(address);
  if (block->Is(kObjLocked)) {
    if (count != 0) {
      out->Print("%08llX locked (count %d)\r", where, static_cast<int>(count));
      c.locked += size;
    } else {
      out->Print("%08llX has lock bit with zero count!\r", where);
    }
  } else if (count != 0) {
    out->Print("%08llX lock bit clear with count %d!\r", where, static_cast<int>(count));
  }
}

void PrintMap(POutTranslator* out, uintptr_t address, ObjHeader* map) {
  out->Print("MAP #%lX ", static_cast<unsigned long>(address));
  out->Print((RINT(map->objClass) & kMapShared) ? "* " : "  ");
  out->Print("sup #%lX ", static_cast<unsigned long>(map->Slots()[0]));
  long own = UnsafeArrayLength(map) - 1;
  for (long k = 0; k < own; ++k) {
    Ref tag = map->Slots()[1 + k];
    out->Print("%s ", IsSymbolObject(tag) ? SymbolName(tag) : "?");
  }
  out->Print("\r");
}

// Prints an array while it is locked: printing may allocate, and the walk goes on after its block.
void PrintArray(POutTranslator* out, uintptr_t address) {
  Ref array = AddressPointerRef(reinterpret_cast<void*>(address));
  bool lock = gHeap->ContainsRef(array);
  if (lock) LockRef(array);
  PrintDumpObject(out, array);
  out->Print("\r");
  if (lock) UnlockRef(array);
}

// The walked range: the heap, or with `gZododROM` the ROM's object area.
void DumpRange(const TObjectHeap* heap, uintptr_t* start, uintptr_t* end) {
  char* first = nullptr;
  char* last = nullptr;
  if (gZododROM) {
    ROMObjectAreaBounds(&first, &last);
  } else {
    heap->HeapBounds(&first, &last);
  }
  *start = reinterpret_cast<uintptr_t>(first);
  *end = reinterpret_cast<uintptr_t>(last);
}

// The text of a string binary up to its first 0 character, in the system's 8-bit encoding.
std::string StringText(ObjHeader* block) {
  const char* data;
  long length;
  if (block->IsIndirectBinary()) {
    data = static_cast<const char*>(IndirectProcs(block)->DataPtr(IndirectDescriptor(block)));
    length = IndirectProcs(block)->Length(IndirectDescriptor(block));
  } else {
    data = block->Data();
    length = UnsafeBinaryLength(block);
  }
  std::string text;
  for (long k = 0; data != nullptr && k + 1 < length; k += 2) {
    UniChar character;
    std::memcpy(&character, data + k, sizeof character);
    if (character == 0) break;
    text.push_back(static_cast<char>(A_CONST_CHAR(character)));
  }
  return text;
}

// The summary of binaries by class. Its classes are kept up to date by the collector while it is
// printed, since printing may allocate.
struct BinarySummary {
  std::vector<Ref> classes;
  std::vector<long> totals;

  void Add(Ref cls, long size) {
    for (size_t k = 0; k < classes.size(); ++k) {
      Ref known = classes[k];
      if (known == cls ||
          (SymbolHash(known) == SymbolHash(cls) && symcmp(SymbolName(known), SymbolName(cls)) == 0)) {
        totals[k] += size;
        return;
      }
    }
    classes.push_back(cls);
    totals.push_back(size);
  }
  static void Mark(void* client) {
    for (Ref r : static_cast<BinarySummary*>(client)->classes)
      DIYGCMark(r);
  }
  static void Update(void* client) {
    for (Ref& r : static_cast<BinarySummary*>(client)->classes)
      r = DIYGCUpdate(r);
  }
};

}  // namespace

void TObjectHeap::HeapBounds(char** start, char** end) const {
  *start = reinterpret_cast<char*>(fHeapStart);
  *end = reinterpret_cast<char*>(fHeapEnd);
}

void TObjectHeap::ROMSoupBounds(char** start, unsigned long* length) const {
  char* end = nullptr;
  ROMObjectAreaBounds(start, &end);
  *length = static_cast<unsigned long>(end - *start);
}

void TObjectHeap::Zodod() {
  TDumpOutputScope scope;
  POutTranslator* out = gREPout;
  if (out == nullptr) return;
  uintptr_t start;
  uintptr_t end;
  DumpRange(this, &start, &end);
  bool walkingHeap = !gZododROM;
  Census c;
  for (uintptr_t address = start; address < end;) {
    auto* block = reinterpret_cast<ObjHeader*>(address);
    long size = static_cast<long>(block->RoundedSize());
    if (size == 0 || address + static_cast<uintptr_t>(size) > end) {
      out->Print("%08llX wacko size %X!\r", static_cast<unsigned long long>(address),
                 static_cast<unsigned>(size));
      break;
    }
    c.total += size;
    if (block->Is(kObjFree)) {
      c.freeTotal += size;
      if (size > c.largestFree) c.largestFree = size;
      address += static_cast<uintptr_t>(size);
      continue;
    }
    CountLocks(out, address, block, size, c);
    c.internalFragmentation += size - static_cast<long>(block->Size());
    bool handleBlock = walkingHeap && address == fHandleBlock;
    if (block->Is(kObjForward)) {
      // A forwarding object stands for one that moved; it is no object of its own.
    } else if (!block->IsSlotted()) {
      c.binaryBytes += size;
      ++c.binaryCount;
      if (block->objClass == kSymbolClass) c.symbolBytes += size;
    } else if (block->IsFrame()) {
      c.frameBytes += size;
      ++c.frameCount;
      c.unsharedMapEstimate += UnsafeArrayLength(block) * 8 + 32;
      if (!IsUnreadFaultBlock(block) && ISREALPTR(block->objClass)) {
        if (OwnSlotNamed(block, "viewCObject") != nullptr) c.contextFrameBytes += size;
        Ref cls = FrameClassSlot(block);
        Ref* instructions = IsScriptClass(cls) ? OwnSlotNamed(block, "instructions") : nullptr;
        if (instructions != nullptr && ISREALPTR(*instructions)) {
          ++c.scripts;
          c.scriptBytes += size;
          c.bytecodeBytes += static_cast<long>(BlockAddress(*instructions)->RoundedSize());
          Ref* literals = OwnSlotNamed(block, "literals");
          if (literals != nullptr && ISREALPTR(*literals) && BlockAddress(*literals)->IsSlotted())
            c.literalEstimate += 4 * UnsafeArrayLength(BlockAddress(*literals));
        }
      }
    } else {
      c.arrayBytes += size;
      ++c.arrayCount;
      Ref cls = block->objClass;
      if (!handleBlock) {
        if (IsNamed(cls, "literals")) c.literalBytes += size;
        if (ISINT(cls)) {
          c.mapBytes += size;
          if (gPrintMaps) PrintMap(out, address, block);
        } else if (gZododPrintArrays && cls != kDumpSkippedArrayClass) {
          PrintArray(out, address);
        }
      }
    }
    address += static_cast<uintptr_t>(size);
  }

  long total = c.total > 0 ? c.total : 1;
  out->Print("total %d, free %d, largest %d, locked %d, int frag %d, ext frag %d\r",
             static_cast<int>(c.total), static_cast<int>(c.freeTotal), static_cast<int>(c.largestFree),
             static_cast<int>(c.locked), static_cast<int>(c.internalFragmentation * 1000 / total),
             static_cast<int>((c.freeTotal - c.largestFree) * 1000 / total));
  out->Print("%d scripts: %d bytecode, p:%d/v:%d literals, grand total %d\r", static_cast<int>(c.scripts),
             static_cast<int>(c.scriptBytes), static_cast<int>(c.literalBytes),
             static_cast<int>(c.literalEstimate),
             static_cast<int>(c.scriptBytes + c.literalBytes + c.bytecodeBytes));
  out->Print("frames %d(%d)maps p:%d/v:%d\r", static_cast<int>(c.frameBytes), static_cast<int>(c.frameCount),
             static_cast<int>(c.mapBytes), static_cast<int>(c.unsharedMapEstimate));
  out->Print("symbols %d, binaries %d(%d)\r", static_cast<int>(c.symbolBytes),
             static_cast<int>(c.binaryBytes), static_cast<int>(c.binaryCount));
  out->Print("arrays %d(%d), contextframes %d\r", static_cast<int>(c.arrayBytes),
             static_cast<int>(c.arrayCount), static_cast<int>(c.contextFrameBytes));
  long walkedSize = static_cast<long>(end - start);
  if (c.total != walkedSize) out->Print("*** total size should be %X\r", static_cast<unsigned>(walkedSize));

  // The handle table: follow the free chain, stopping when it runs longer than the table.
  long entries = HandleCount();
  long freeEntries = 0;
  for (long k = fFreeHandleHead; k >= 0 && k < entries;) {
    if (++freeEntries > entries) {
      out->Print("***OT free list corrupted");
      freeEntries = entries + 1;
      break;
    }
    k = static_cast<long>(RINT(HandleEntry(k)->ref));
  }
  out->Print("OT: ");
  out->Print("%ld used, %ld handles", entries - freeEntries, entries);
  out->Print("\r");
}

void TObjectHeap::ZododBinaryObjects(bool writeStrings) {
  RefVar stringClass(Intern("string"));
  RefVar symbolClass(Intern("symbol"));
  std::FILE* strings = writeStrings ? std::fopen(kDumpStringsFile, "w") : nullptr;
  BinarySummary summary;
  DIYGCRegister(&summary, BinarySummary::Mark, BinarySummary::Update);
  struct Cleanup {
    BinarySummary* summary;
    std::FILE* file;
    ~Cleanup() {
      DIYGCUnregister(summary);
      if (file != nullptr) std::fclose(file);
    }
  } cleanup{&summary, strings};

  uintptr_t start;
  uintptr_t end;
  DumpRange(this, &start, &end);
  for (uintptr_t address = start; address < end;) {
    auto* block = reinterpret_cast<ObjHeader*>(address);
    long size = static_cast<long>(block->RoundedSize());
    if (size == 0 || address + static_cast<uintptr_t>(size) > end) break;
    address += static_cast<uintptr_t>(size);
    if (block->IsSlotted() || block->Is(kObjFree) || block->Is(kObjForward)) continue;
    Ref cls = block->objClass == kSymbolClass ? symbolClass.Get() : block->objClass;
    if (!IsSymbolObject(cls)) continue;
    cls = AddressPointerRef(BlockAddress(cls));
    summary.Add(cls, size);
    if (strings != nullptr && IsSubclassRef(cls, stringClass)) {
      std::fprintf(strings, "%s\r", StringText(block).c_str());
    }
  }

  if (summary.classes.size() >= kSortedMapThreshold) {
    std::vector<size_t> order(summary.classes.size());
    for (size_t k = 0; k < order.size(); ++k)
      order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&summary](size_t a, size_t b) {
      return SymbolCompare(summary.classes[a], summary.classes[b]) < 0;
    });
    BinarySummary sorted;
    for (size_t k : order) {
      sorted.classes.push_back(summary.classes[k]);
      sorted.totals.push_back(summary.totals[k]);
    }
    summary.classes.swap(sorted.classes);
    summary.totals.swap(sorted.totals);
  }

  POutTranslator* out = gREPout;
  if (out == nullptr) return;
  out->Print("Summary of sizes of binary objects:\r");
  for (size_t k = 0; k < summary.classes.size(); ++k) {
    PrintDumpObject(out, summary.classes[k]);
    out->Print(": %d\r", static_cast<int>(summary.totals[k]));
  }
}
