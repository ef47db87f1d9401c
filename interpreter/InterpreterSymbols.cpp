// Interning the interpreter's well-known symbols and comparing values against them.
#include "interpreter/InterpreterSymbols.h"

#include <iterator>

#include "objects/BuiltinSymbols.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectHeap.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"

Ref gSymProto = NILREF;
Ref gSymParent = NILREF;
Ref gSymNextArgFrame = NILREF;
Ref gSymImplementor = NILREF;
Ref gSymCodeBlock = NILREF;
Ref gSymBinCFunction = NILREF;
Ref gSymCFunction = NILREF;
Ref gSymNumArgs = NILREF;
Ref gSymCode = NILREF;
Ref gSymClosure = NILREF;
Ref gSymOffset = NILREF;
Ref gSymArray = NILREF;
Ref gSymTrace = NILREF;
Ref gSymUserConfiguration = NILREF;

namespace {

// A name that is also one of the object system's built-in symbols names that symbol's global, which
// the object system interned when it made its tables.
struct SWellKnownSymbol {
  Ref* variable;
  const char* name;
  const Ref* builtin;
};

const SWellKnownSymbol kWellKnownSymbols[] = {
    {&gSymProto, "_proto", &RSSYM_proto},
    {&gSymParent, "_parent", &RSSYM_parent},
    {&gSymNextArgFrame, "_nextArgFrame", &RSSYM_nextargframe},
    {&gSymImplementor, "_implementor", &RSSYM_implementor},
    {&gSymCodeBlock, "CodeBlock", &RSSYMcodeblock},
    {&gSymBinCFunction, "binCFunction", &RSSYMbincfunction},
    {&gSymCFunction, "CFunction", &RSSYMcfunction},
    {&gSymNumArgs, "numArgs", &RSSYMnumargs},
    {&gSymCode, "code", nullptr},
    {&gSymClosure, "closure", nullptr},
    {&gSymOffset, "offset", nullptr},
    {&gSymArray, "array", &RSSYMarray},
    {&gSymTrace, "trace", nullptr},
    {&gSymUserConfiguration, "userConfiguration", &RSSYMuserconfiguration},
};

}  // namespace

void InitInterpreterSymbols() {
  Ref* roots[std::size(kWellKnownSymbols)];
  long count = 0;
  for (const SWellKnownSymbol& entry : kWellKnownSymbols)
    roots[count++] = entry.variable;
  // Removing first keeps one registration per variable however often set-up runs.
  RemoveGCRoots(roots, count);
  for (Ref* variable : roots)
    *variable = NILREF;
  AddGCRoots(roots, count);
  for (const SWellKnownSymbol& entry : kWellKnownSymbols) {
    *entry.variable = entry.builtin != nullptr ? BuiltinSymbolOr(*entry.builtin, entry.name) : Intern(entry.name);
  }
}

bool IsSameSymbol(Ref r, Ref s) {
  if (!ISPTR(s)) return false;
  if (r == s) return true;
  if (!ISPTR(r)) return false;
  ObjHeader* object = NoFaultObjectPtr(r);
  if (object->IsSlotted() || object->objClass != kSymbolClass) return false;
  return UnsafeSymbolEqual(s, r, SymbolHash(r));
}
