// Interning the interpreter's well-known symbols and comparing values against them.
#include "interpreter/InterpreterSymbols.h"

#include <iterator>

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

struct SWellKnownSymbol {
  Ref* variable;
  const char* name;
};

const SWellKnownSymbol kWellKnownSymbols[] = {
    {&gSymProto, "_proto"},
    {&gSymParent, "_parent"},
    {&gSymNextArgFrame, "_nextArgFrame"},
    {&gSymImplementor, "_implementor"},
    {&gSymCodeBlock, "CodeBlock"},
    {&gSymBinCFunction, "binCFunction"},
    {&gSymCFunction, "CFunction"},
    {&gSymNumArgs, "numArgs"},
    {&gSymCode, "code"},
    {&gSymClosure, "closure"},
    {&gSymOffset, "offset"},
    {&gSymArray, "array"},
    {&gSymTrace, "trace"},
    {&gSymUserConfiguration, "userConfiguration"},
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
    *entry.variable = Intern(entry.name);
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
