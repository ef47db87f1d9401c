// The object system's start-up sequence and the ROM's start-up scripts. Start-up runs once, before any
// script, on the thread that boots the system.
#include "interpreter/ObjectStartup.h"

#include <cstdio>
#include <iterator>
#include <memory>

#include "base/Exceptions.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterSetup.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectIterator.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "objects/Symbols.h"

void (*gInitPrinterHook)() = nullptr;

namespace {

// The global variable through which scripts reach the global functions frame.
constexpr const char* kFunctionsVariable = "functions";
// The global variable through which scripts reach the inheritance frame.
constexpr const char* kClassesVariable = "classes";

void SetGlobalVariable(const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  RefVar frame(gVarFrame);
  SetFrameSlot(frame, tag, value);
}

// Calls one of the ROM's start-up functions with no arguments. An exception under "evt.ex" is
// reported and start-up goes on, so that a faulty ROM script cannot stop the system; the interpreter's
// stacks are cut back to where they were. Without the function there is nothing to run.
void RunBootFunction(const char* step, Ref function) {
  if (ISNIL(function)) return;
  RefVar f(function);
  std::unique_ptr<StackState, void (*)(StackState*)> entry(GetStackStateBlock(), DisposeStackStateBlock);
  TExceptionHandler handler;
  if (Exception* e = handler.Run([&] { DoBlock(f, gNoRef); })) {
    if (!Subexception(e->name, exRootException)) handler.PassOn();
    ResetStack(*entry);
    std::fprintf(stderr, kBootGaveUpMessage, step, e->name);
  }
}

}  // namespace

void CopySlots(const RefVar& source, const RefVar& destination) {
  // The slots are gathered first, so that the destination and its map grow once.
  long count = Length(source);
  RefVar tags(AllocateArray(NILREF, count));
  RefVar values(AllocateArray(NILREF, count));
  long copied = 0;
  for (TObjectIterator it(source); !it.Done() && copied < count; it.Next()) {
    SetArraySlotRef(tags.Get(), copied, it.Tag());
    SetArraySlotRef(values.Get(), copied, it.Value());
    ++copied;
  }
  if (copied < count) {
    SetLength(tags, copied);
    SetLength(values, copied);
  }
  SetFrameSlots(destination, tags, values);
}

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
  // 10. The functions written in script source, when the ROM has none.
  InstallHostScriptBuiltins();
  // 11. The store and package arrays, and the union soups.
  {
    RefVar arrayClass(BuiltinSymbolOr(RSSYMarray, "Array"));
    gStores = AllocateArray(arrayClass, 0);
    Ref* const roots[] = {&gStores, &gUnionSoups, &gPackageStores};
    AddGCRoots(roots, static_cast<long>(std::size(roots)));
    gPackageStores = AllocateArray(arrayClass, 0);
  }
  // 12. The text tables of the ROM's objects.
  InitUnicode();
}

void InitScriptGlobals() {
  // 1. The global variables take the ROM's template, keeping what they hold; references to the old
  // frame reach the new one.
  if (NOTNIL(Rvarsmapstarter)) {
    RefVar starter(Rvarsmapstarter);
    RefVar vars(Clone(starter));
    RefVar old(gVarFrame);
    CopySlots(old, vars);
    ReplaceObjectRef(old, vars);
    gVarFrame = vars;
  }
  // 2. The inheritance frame, seen by scripts as `classes`.
  if (NOTNIL(Rinitialinheritanceframe)) {
    RefVar initial(Rinitialinheritanceframe);
    gInheritanceFrame = Clone(initial);
  }
  {
    RefVar classes(gInheritanceFrame);
    SetGlobalVariable(kClassesVariable, classes);
  }
  // 3. The ROM's global functions join the functions frame, seen by scripts as `functions`.
  RefVar functions(gFunctionFrame);
  if (NOTNIL(Rgfunky)) {
    RefVar funky(Rgfunky);
    CopySlots(funky, functions);
  }
  SetGlobalVariable(kFunctionsVariable, functions);
  // 4. The ROM's own start-up of the globals.
  RunBootFunction("InitScriptGlobals", Rbootinitvsglobals);
}

void RunInitScripts() {
  RunBootFunction("RunInitScripts", Rbootruninitscripts);
}

Ref FRunInitScripts(const RefVar& receiver) {
  RunInitScripts();
  return NILREF;
}

void RegisterScriptBootNatives() {
  RegisterNativeFunction("FRunInitScripts__FRC6RefVar", FRunInitScripts, 0);
}
