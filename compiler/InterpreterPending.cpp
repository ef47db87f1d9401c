// TEMPORARY: weak definitions of what compiler/InterpreterPending.h declares, overridden by the
// interpreter library's own definitions wherever those are linked.
#include "compiler/InterpreterPending.h"

[[gnu::weak]] extern const FreqFuncInfo gFreqFuncInfo[kFreqFuncCount] = {
    {"+", 2},       {"-", 2},     {"aref", 2},     {"setAref", 3},      {"=", 2},        {"not", 1},
    {"<>", 2},      {"*", 2},     {"/", 2},        {"div", 2},          {"<", 2},        {">", 2},
    {">=", 2},      {"<=", 2},    {"band", 2},     {"bor", 2},          {"bnot", 1},     {"newiterator", 2},
    {"length", 1},  {"clone", 1}, {"setClass", 2}, {"addArraySlot", 2}, {"stringer", 1}, {"hasPath", 2},
    {"ClassOf", 1},
};

[[gnu::weak]] Ref gConstantsFrame = NILREF;
