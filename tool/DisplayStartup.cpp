// The display start-up, in the order the views rely on: graphics and the screen driver, the script
// globals and functions, then the view system. One process-wide driver pointer; a later start replaces
// (and releases) the driver of an earlier one.
#include "tool/DisplayStartup.h"

#include "base/Memory.h"
#include "graphics/GrafPorts.h"
#include "graphics/HostScreenDriver.h"
#include "graphics/ScreenBridge.h"
#include "graphics/fonts/FontEngine.h"
#include "graphics/text/TextNatives.h"
#include "interpreter/NativeBinding.h"
#include "kernel/host/HostMachine.h"
#include "objects/ArraySlots.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/dictionaries/natives/WordRecognizer.h"
#include "recognition/framework/HostTablet.h"
#include "recognition/framework/HostWordEngines.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/StrokeCentral.h"
#include "recognition/framework/UnitNatives.h"
#include "recognition/shapes-print/ShapeHooks.h"
#include "recognition/shapes-print/TessalyRecognizer.h"
#include "recognition/shapes-print/dictionaries/PrintDictionaryHooks.h"
#include "soups/StoreFrames.h"
#include "soups/StoreSoups.h"
#include "text/view/TXView.h"
#include "tool/HostViewFunctions.h"
#include "tool/ToolboxGlobals.h"
#include "views/core/RootView.h"
#include "views/core/ViewFunctions.h"
#include "views/paragraph/ParagraphView.h"
#include "views/paragraph/PolygonView.h"

namespace {

THostScreenDriver* gHostDriver = nullptr;

Ref FrameSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame.Get(), tag.Get());
}

void SetSlotWhenNil(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  if (NOTNIL(GetFrameSlotRef(frame.Get(), tag.Get()))) return;
  SetFrameSlot(frame, tag, value);
}

// The ROM object of that name in magic pointer table 0, or NIL without it.
Ref ROMObject(const char* name) {
  long index = ROMMagicPointerIndex(name);
  if (index < 0 || gMagicPointerTables[0] == nullptr || index >= gMagicPointerTableCounts[0]) return NILREF;
  return MAKEMAGICPTR(0, index);
}

Ref MakeDisplayParams() {
  RefVar params(AllocateFrame());
  auto set = [&](const char* name, const RefVar& value) {
    RefVar tag(Intern(name));
    SetFrameSlot(params, tag, value);
  };
  set("appAreaGlobalLeft", RefVar(MAKEINT(0)));
  set("appAreaGlobalTop", RefVar(MAKEINT(0)));
  set("appAreaWidth", RefVar(MAKEINT(screenWidth)));
  set("appAreaHeight", RefVar(MAKEINT(screenHeight)));
  Rect root{0, 0, static_cast<int16_t>(screenHeight), static_cast<int16_t>(screenWidth)};
  set("rootBounds", RefVar(ToObject(root)));
  set("buttonBarThickness", RefVar(MAKEINT(0)));
  return params.Get();
}

// The system soup on the first store, when the ROM names it and the store has none.
void MakeSystemSoup() {
  RefVar stores(GetStores());
  if (!IsArray(stores) || Length(stores) < 1) return;
  RefVar name(ROMObject("systemsoupname"));
  RefVar indexes(ROMObject("systemsoupindexes"));
  if (!IsString(name) || ISNIL(indexes.Get())) return;
  RefVar store(GetArraySlotRef(stores.Get(), 0));
  if (ISNIL(StoreHasSoup(store, name))) StoreCreateSoup(store, name, indexes);
}

}  // namespace

THostScreenDriver* HostDisplay() {
  return gHostDriver;
}

void HostReleaseDisplay() {
  if (gHostDriver == nullptr) return;
  gRecognition.Shutdown();
  StrokeCentralDone();
  HostTabletDone();
  DisposPtr(static_cast<Ptr>(gfxGlobals.screenBits.baseAddr));
  gfxGlobals.screenBits.baseAddr = nullptr;
  if (gTheScreen == gHostDriver) gTheScreen = nullptr;
  static_cast<TScreenDriver*>(gHostDriver)->Delete();
  gHostDriver = nullptr;
}

THostScreenDriver* HostStartDisplay(long width, long height, long depth) {
  auto* driver =
      static_cast<THostScreenDriver*>(NewProtocolFrom<TScreenDriver>(THostScreenDriver::kClassInfo));
  if (driver == nullptr) OutOfMemory();
  if (!driver->Configure(width, height, depth, kHostDisplayResolution)) {
    static_cast<TScreenDriver*>(driver)->Delete();
    return nullptr;
  }
  THostScreenDriver* previous = gHostDriver;
  if (previous != nullptr) {
    // The frame buffer was made for the earlier screen's size: the new binding makes its own.
    DisposPtr(static_cast<Ptr>(gfxGlobals.screenBits.baseAddr));
    gfxGlobals.screenBits.baseAddr = nullptr;
  }
  InitGraf();  // which forgets the screen's pixel map
  gHostDriver = driver;
  InitScreen(driver);
  if (previous != nullptr) static_cast<TScreenDriver*>(previous)->Delete();
  return driver;
}

THostScreenDriver* HostStartViews(long width, long height, long depth) {
  THostScreenDriver* driver = HostStartDisplay(width, height, depth);
  if (driver == nullptr) return nullptr;
  HostInitViewToolbox();
  InitViewSystem();
  RegisterParagraphViewClass();
  RegisterPolygonViewClass();
  RegisterTXViewClass();
  gVeltIsAliveAndWell = true;
  // The recognizers' implementations and the shape recognizer's hooks, the recognition manager with
  // every recognizer, stroke building (which the manager's start makes, unless it exists already), then
  // the host tablet.
  RegisterTessalyWRec();
  RegisterHostWordEngines();
  InstallShapeRecognizerHooks();
  InstallDictionaryHooks();
  InstallWordRecognizerHooks();
  InstallPrintDictionaryHooks();
  gRecognition.Init(2);
  if (gStrokeCentral.fExpiredList == nullptr) StrokeCentralInit();
  HostTabletInit();
  HostAdvanceClock(kViewStartClockAdvance);
  return driver;
}

void HostInitViewToolbox() {
  // 1. Fonts and natives.
  InitFonts();
  RegisterTextNatives();
  RegisterViewNatives();
  InstallHostNatives();
  RefVar vars(gVarFrame);
  if (!IsFrame(vars)) return;
  // 2. The globals frames by name.
  SetSlotWhenNil(vars, "vars", vars);
  RefVar functions(gFunctionFrame);
  SetSlotWhenNil(vars, "functions", functions);
  // 3-5. The font families, the user's configuration and the locales.
  InitToolboxGlobals();
  // 6. The display's parameters.
  if (ISNIL(FrameSlot(vars, "displayParams"))) {
    RefVar params(MakeDisplayParams());
    SetSlotWhenNil(vars, "displayParams", params);
  }
  // 7. The system soup.
  MakeSystemSoup();
  // 8. The host view functions and the recognition units' natives (made global functions without the
  // ROM's function table).
  HostRegisterViewFunctions();
  RegisterUnitNatives();
  InstallHostNatives();
}
