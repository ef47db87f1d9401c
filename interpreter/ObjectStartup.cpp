// The object system's start-up sequence and the ROM's start-up scripts. Start-up runs once, before any
// script, on the thread that boots the system.
#include "interpreter/ObjectStartup.h"

#include "interpreter/InterpreterSetup.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"

void (*gInitPrinterHook)() = nullptr;

namespace {

// The global variable through which scripts reach the global functions frame.
constexpr const char* kFunctionsVariable = "functions";

void SetGlobalVariable(const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  RefVar frame(gVarFrame);
  SetFrameSlot(frame, tag, value);
}

}  // namespace

void InitObjects() {
  // A second heap would strand every object and root of the first.
  if (gHeap != nullptr) return;
  // 1. Host handles taken from here on belong to the global interpreter's outermost level.
  gCurrentStackPos = 1;
  // 2. The object heap.
  gHeap = new TObjectHeap(gObjectHeapSize);
  // 3. The global frames' roots; the functions frame itself is the interpreter's to make.
  AddGCRoot(gFunctionFrame);
  gVarFrame = AllocateFrame();
  AddGCRoot(gVarFrame);
  // 4. Tables 2 to 9, from the ROM extensions.
  InitMagicPointerTables();
  // 5. Nothing cached about maps before this heap counts.
  FindOffsetCacheClear();
  // 6. The symbol tables (the ROM's, or the built-in block, and the heap's).
  InitSymbols();
  // 7. The object printer.
  if (gInitPrinterHook != nullptr) gInitPrinterHook();
  // 8. The inheritance frame.
  InitClasses();
  // 9. The interpreter. Scripts reach the functions frame it made as the global `functions`, which the
  // script-source built-ins below read, ROM objects or none.
  InitInterpreter();
  {
    RefVar functions(gFunctionFrame);
    SetGlobalVariable(kFunctionsVariable, functions);
  }
  // 11. The store and package arrays, and the union soups.
  {
    RefVar arrayClass(Intern("Array"));
    gStores = AllocateArray(arrayClass, 0);
    AddGCRoot(gStores);
    AddGCRoot(gUnionSoups);
    AddGCRoot(gPackageStores);
    gPackageStores = AllocateArray(arrayClass, 0);
  }
  // 12. The text tables of the ROM's objects.
  InitUnicode();
}
