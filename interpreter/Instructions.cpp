// The frequent-function table and its binding to the global functions of the same names.
#include "interpreter/Instructions.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "interpreter/NativeBinding.h"
#include "objects/CodeGeneration.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMConstants.h"
#include "objects/Symbols.h"
#include "objects/Objects.h"

constexpr FreqFuncInfo gFreqFuncInfo[kFreqFuncCount] = {
    {"+", 2},       {"-", 2},     {"aref", 2},     {"setAref", 3},      {"=", 2},        {"not", 1},
    {"<>", 2},      {"*", 2},     {"/", 2},        {"div", 2},          {"<", 2},        {">", 2},
    {">=", 2},      {"<=", 2},    {"band", 2},     {"bor", 2},          {"bnot", 1},     {"newiterator", 2},
    {"length", 1},  {"clone", 1}, {"setClass", 2}, {"addArraySlot", 2}, {"stringer", 1}, {"hasPath", 2},
    {"ClassOf", 1},
};

Ref gFreqFuncs = NILREF;
unsigned long gInterpreterPreemptCount = 0;

namespace {

// Each name's stored and table hashes, worked out when the program is compiled.
constexpr auto kFreqFuncNameHashes = [] {
  std::array<std::pair<uint32_t, uint32_t>, kFreqFuncCount> hashes{};
  for (long k = 0; k < kFreqFuncCount; ++k)
    hashes[static_cast<size_t>(k)] = {SymbolHashFunction(gFreqFuncInfo[k].name),
                                      SymbolTableHashFunction(gFreqFuncInfo[k].name)};
  return hashes;
}();

// The functions' names as the last set-up interned them, with the heap and ROM generations they were
// interned in: while no collection has run, no heap been made and no ROM set since, each is still the
// symbol of its name (set-up runs a second time once the natives are registered).
Ref sFreqFuncNames[kFreqFuncCount];
unsigned long sFreqFuncNamesHeap = 0;
unsigned long sFreqFuncNamesROM = 0;
bool sFreqFuncNamesKnown = false;

}  // namespace

void InitFreqFuncs() {
  // Removing first keeps one registration however often set-up runs.
  RemoveGCRoot(gFreqFuncs);
  gFreqFuncs = NILREF;
  AddGCRoot(gFreqFuncs);
  RefVar arrayClass(BuiltinSymbolOr(RSSYMarray, "array"));
  RefVar functions(AllocateArray(arrayClass, kFreqFuncCount));
  bool known = sFreqFuncNamesKnown && sFreqFuncNamesHeap == gHeapGeneration &&
               sFreqFuncNamesROM == gROMConstantsGeneration;
  unsigned long heap = gHeapGeneration;
  // The first set-up over a clone of the ROM's functions frame reads the names and their places from
  // the baked image's record (ROM symbols, which no collection moves).
  Ref recorded[kFreqFuncCount];
  if (!known && NOTNIL(gFunctionFrame) &&
      RecordedFreqFuncs(gFunctionFrame, sFreqFuncNames, recorded)) {
    std::copy(recorded, recorded + kFreqFuncCount, Slots(functions));
    sFreqFuncNamesKnown = true;
    sFreqFuncNamesHeap = heap;
    sFreqFuncNamesROM = gROMConstantsGeneration;
    ReplaceFreqFuncs(functions);
    return;
  }
  for (long k = 0; k < kFreqFuncCount; ++k) {
    const auto& [hash, tableHash] = kFreqFuncNameHashes[static_cast<size_t>(k)];
    RefVar name(known ? sFreqFuncNames[k] : InternHashed(gFreqFuncInfo[k].name, hash, tableHash));
    sFreqFuncNames[k] = name;
    Ref function = ISNIL(gFunctionFrame) ? NILREF : GetFrameSlotRef(gFunctionFrame, name);
    Slots(functions)[k] = function;
  }
  // A collection among the interns may have moved the names interned before it: those are not kept.
  sFreqFuncNamesKnown = heap == gHeapGeneration;
  sFreqFuncNamesHeap = heap;
  sFreqFuncNamesROM = gROMConstantsGeneration;
  ReplaceFreqFuncs(functions);
}

void ReplaceFreqFuncs(Ref table) {
  gFreqFuncs = table;
  ++gLookupChanges;
}
