// The script-source built-ins and the helpers that compile and define functions from source text. The
// compiled block runs as any top-level code does, so the source may define or call anything.
#include "interpreter/ScriptSourceBuiltins.h"

#include "base/Exceptions.h"
#include "interpreter/BuiltObjects.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ObjectStartup.h"
#include "interpreter/ScriptCalls.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectHeap.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "objects/Symbols.h"

ParseStringHookProc gParseStringHook = nullptr;

Ref CompileScriptFunction(const char* source) {
  if (gParseStringHook == nullptr) ThrowMsg(kNoCompilerMessage);
  RefVar text(MakeString(source));
  RefVar codeBlock(gParseStringHook(text));
  RefVar vars(gVarFrame);
  return InterpretBlock(codeBlock, vars);
}

void InstallScriptFunctions(const ScriptFunctionEntry* table) {
  for (const ScriptFunctionEntry* entry = table; entry->name != nullptr; ++entry) {
    RefVar function(CompileScriptFunction(entry->source));
    RefVar name(Intern(entry->name));
    RefVar functions(gFunctionFrame);
    SetFrameSlot(functions, name, function);
  }
}

const char* ROMTreeSource(const char* name) {
  for (const ScriptFunctionEntry* entry = gROMTreeSources; entry->name != nullptr; ++entry) {
    if (symcmp(entry->name, name) == 0) return entry->source;
  }
  return nullptr;
}

Ref ROMTreeObject(Ref rom, const char* name) {
  if (NOTNIL(rom)) return rom;
  const char* source = ROMTreeSource(name);
  if (source == nullptr || gParseStringHook == nullptr) return NILREF;
  // The objects the build made from the same source, where the program carries them.
  if (gBuiltROMTreeObjectHook != nullptr) {
    Ref built = gBuiltROMTreeObjectHook(name);
    if (NOTNIL(built)) return built;
  }
  return CompileScriptFunction(source);
}

Ref CompileROMTreeSlots() {
  // The values go into a frame of their own first, slot by slot as the whole frame's constructor
  // takes them, so that its map (which sorts itself as it grows) orders them as the ROM's frame
  // would.
  RefVar funky(AllocateFrame());
  RefVar name, function;
  for (const ScriptFunctionEntry* entry = gROMTreeSlotSources; entry->name != nullptr; ++entry) {
    function = CompileScriptFunction(entry->source);
    name = Intern(entry->name);
    SetFrameSlot(funky, name, function);
  }
  return funky;
}

namespace {

// Whether the ROM's frame holds every slot of the ROM's part, worked out once for each setting of the
// ROM's objects.
bool ROMFrameHoldsSlotsOf(Ref frame, Ref part) {
  static unsigned long readFor = 0;
  static Ref readFrame = NILREF;
  static Ref readPart = NILREF;
  static bool holds = false;
  if (readFor != gROMConstantsGeneration || readFrame != frame || readPart != part) {
    // The program's own baked image says it, as its bake read it; any other ROM is read.
    if (!RecordedFrameHoldsSlotsOf(frame, part, &holds)) holds = HoldsSlotsOf(frame, part);
    readFor = gROMConstantsGeneration;
    readFrame = frame;
    readPart = part;
  }
  return holds;
}

}  // namespace

void InstallHostScriptBuiltins() {
  if (NOTNIL(gROMBuiltinFunctions)) return;
  if (NOTNIL(Rgfunky)) {
    RefVar funky(Rgfunky);
    if (!IsFrame(funky)) return;
    RefVar functions(gFunctionFrame);
    // Begun as the ROM's frame that holds these slots already, with the same values, the frame only
    // takes the map that setting them would give it.
    if (ROMFrameHoldsSlotsOf(Rhostfunctions, funky.Get()) &&
        HoldsSlotsInOrder(functions.Get(), Rhostfunctions)) {
      PrepareFrameForSlots(functions);
      // Its map, just made, gains a tag with each function defined later: it too grows where it lies.
      ObjHeader* map = ObjectPtr(ObjectPtr(functions.Get())->objClass);
      ReserveRoomToGrow(gHeap, map, static_cast<long>(map->RoundedSize()) / 2);
      return;
    }
    CopySlots(funky, functions);
    return;
  }
  if (gParseStringHook == nullptr) return;
  // The functions frame gains the tree's functions in the order of a frame made of them (the build's,
  // where the program carries it, else compiled now).
  RefVar funky(gBuiltROMTreeObjectHook != nullptr ? gBuiltROMTreeObjectHook(kROMTreeSlotsName) : NILREF);
  if (ISNIL(funky.Get())) funky = CompileROMTreeSlots();
  RefVar functions(gFunctionFrame);
  CopySlots(funky, functions);
}
