// `ROMConstant` looks names up in the importer's table of named ROM constants, which holds the values
// that the last import of the ROM's objects stored.
#include "tool/ROMConstant.h"

#include <vector>

#include "interpreter/Functions.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"

Ref FROMConstant(const RefVar& receiver, const RefVar& name) {
  RefVar symbol(name);
  if (IsString(name)) {
    // The characters are copied out first: interning may allocate and move the string.
    long units = Length(name) / static_cast<long>(sizeof(UniChar));
    std::vector<UniChar> text(static_cast<size_t>(units) + 1, 0);
    const UniChar* data = GetCString(name);
    for (long k = 0; k < units && data[k] != 0; ++k)
      text[static_cast<size_t>(k)] = data[k];
    symbol = Intern(text.data());
  } else if (!IsSymbol(name)) {
    ThrowBadTypeWithFrameData(kFramesErrNotASymbol, name);
  }
  const ROMConstantEntry* entry = FindROMConstant(SymbolName(symbol));
  return entry != nullptr ? *entry->global : NILREF;
}

void DefineROMConstantFunction() {
  RefVar function(MakeCFunction(FROMConstant, 1, "ROMConstant(name): the ROM's named constant, or NIL"));
  RefVar tag(Intern("ROMConstant"));
  RefVar functions(gFunctionFrame);
  SetFrameSlot(functions, tag, function);
}
