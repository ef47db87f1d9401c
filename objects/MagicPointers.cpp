// Resolving magic pointers through the ten tables.
#include "objects/MagicPointers.h"

#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectSystem.h"
#include "objects/RefHandles.h"

Ref* gMagicPointerTables[kMagicPointerTableCount] = {};
long gMagicPointerTableCounts[kMagicPointerTableCount] = {};

ObjHeader* ResolveMagicPtr(Ref r) {
  int64_t number = MagicPointerNumber(r);
  int64_t table = MagicPointerTable(r);
  int64_t index = MagicPointerIndex(r);
  if (table == 0) {
    if (index < gMagicPointerTableCounts[0]) return ObjectPtr(gMagicPointerTables[0][index]);
  } else if (table == 1) {
    if (index == kVarFrameMagicIndex) return ObjectPtr(gVarFrame);
    if (index == kROMBuiltinFunctionsMagicIndex) return ObjectPtr(gROMBuiltinFunctions);
  } else if (table > 1 && table < kMagicPointerTableCount) {
    // An entry that a ROM extension left unfilled holds no pointer and must not be used as an address.
    if (index < gMagicPointerTableCounts[table]) {
      Ref entry = gMagicPointerTables[table][index];
      if (ISPTR(entry)) return ObjectPtr(entry);
    }
  }
  ThrowExFramesWithBadValue(kFramesErrBadMagicPointer, MAKEINT(number));
}
