// The frequent-function table and its binding to the global functions of the same names.
#include "interpreter/Instructions.h"

#include "objects/CodeGeneration.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"

const FreqFuncInfo gFreqFuncInfo[kFreqFuncCount] = {
    {"+", 2},       {"-", 2},     {"aref", 2},     {"setAref", 3},      {"=", 2},        {"not", 1},
    {"<>", 2},      {"*", 2},     {"/", 2},        {"div", 2},          {"<", 2},        {">", 2},
    {">=", 2},      {"<=", 2},    {"band", 2},     {"bor", 2},          {"bnot", 1},     {"newiterator", 2},
    {"length", 1},  {"clone", 1}, {"setClass", 2}, {"addArraySlot", 2}, {"stringer", 1}, {"hasPath", 2},
    {"ClassOf", 1},
};

Ref gFreqFuncs = NILREF;
unsigned long gInterpreterPreemptCount = 0;

void InitFreqFuncs() {
  // Removing first keeps one registration however often set-up runs.
  RemoveGCRoot(gFreqFuncs);
  gFreqFuncs = NILREF;
  AddGCRoot(gFreqFuncs);
  RefVar arrayClass(Intern("array"));
  RefVar functions(AllocateArray(arrayClass, kFreqFuncCount));
  for (long k = 0; k < kFreqFuncCount; ++k) {
    RefVar name(Intern(gFreqFuncInfo[k].name));
    Ref function = ISNIL(gFunctionFrame) ? NILREF : GetFrameSlotRef(gFunctionFrame, name);
    Slots(functions)[k] = function;
  }
  ReplaceFreqFuncs(functions);
}

void ReplaceFreqFuncs(Ref table) {
  gFreqFuncs = table;
  ++gLookupChanges;
}
