// The main system world's start-up and forks. The constructor installs the system's services in a
// fixed order (natives before the application, the application before the part handlers that hand it
// packages); `PreMain` brings the user interface up with strokes blocked, so that no pen input reaches
// a half-built world. Forks share one lock: only the fork holding it touches the interpreter and port
// globals, which `ForkSwitch` swaps.
#include "system/world/VeltWorld.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/Exceptions.h"
#include "base/HeapSetup.h"
#include "base/Memory.h"
#include "cards-sound/cardservices/CardEvents.h"
#include "cards-sound/cardservices/CardServer.h"
#include "cards-sound/sound/SoundServer.h"
#include "comms/docking/Docker.h"
#include "comms/hosttools/HostTCPTool.h"
#include "comms/manager/CommManager.h"
#include "comms/scripting/FrameTranslators.h"
#include "compiler/CompilerEntry.h"
#include "graphics/ScreenBridge.h"
#include "graphics/fonts/FontEngine.h"
#include "interpreter/Functions.h"
#include "interpreter/Interpreter.h"
#include "interpreter/Locale.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ObjectStartup.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/TimeNatives.h"
#include "interpreter/VariableLookup.h"
#include "kernel/Boot.h"
#include "kernel/host/HostMachine.h"
#include "objects/ArraySlots.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/REPOutput.h"
#include "objects/ROMConstants.h"
#include "objects/RomBugs.h"
#include "objects/SortTables.h"
#include "objects/Symbols.h"
#include "packages/CardPartHandler.h"
#include "packages/FramePartHandler.h"
#include "packages/PackageNatives.h"
#include "packages/native/ARMCardHandlers.h"
#include "packages/native/ARMProtocols.h"
#include "packages/native/ARMStores.h"
#include "packages/native/NativeCalls.h"
#include "recognition/dictionaries/natives/DictionaryNatives.h"
#include "recognition/framework/Calibration.h"
#include "recognition/framework/Inker.h"
#include "recognition/framework/StrokeCentral.h"
#include "soups/PlainSoups.h"
#include "soups/StoreFrames.h"
#include "soups/StoreSoups.h"
#include "soups/compression/Compression.h"
#include "stores/setup/StoreSetup.h"
#include "system/HostBattery.h"
#include "system/PinPad.h"
#include "system/PowerManager.h"
#include "system/SystemAlerts.h"
#include "system/assistant/TaskTemplates.h"
#include "system/books/BookAvailability.h"
#include "system/books/BookNatives.h"
#include "system/testing/TestAgent.h"
#include "system/world/BookPartHandler.h"
#include "system/world/ModalDialogs.h"
#include "system/world/Notebook.h"
#include "system/world/PowerNatives.h"
#include "system/world/VeltEventHandler.h"
#include "system/world/WorldErrors.h"
#include "views/core/RootView.h"

VeltGlobals* gVeltGlobals = nullptr;
unsigned long VeltAlarmName = 0;
TVeltWorld* gVeltWorld = nullptr;
TUPort* (*gARMVeltTaskPort)() = nullptr;
Ref (*gARMVeltRootView)() = nullptr;
void (*gVeltHostBoot)() = nullptr;
void (*gVeltHostBeforeCalibration)() = nullptr;
void (*gVeltHostPreMain)() = nullptr;
const char* gVeltBootTestScript = nullptr;
SVeltHostServices gVeltHostServices;

namespace {

// The host configuration.
struct SVeltHostConfiguration {
  const char* objectsPath = nullptr;
  long heapSize = 0;
  long width = 320;
  long height = 480;
  long depth = 1;
};
SVeltHostConfiguration gVeltConfiguration;

constexpr long kInterpreterNumberShift = 16;

Ref FirstStore() {
  RefVar stores(GetStores());
  if (!IsArray(stores) || Length(stores) < 1) return NILREF;
  return GetArraySlotRef(stores.Get(), 0);
}

void CallGlobal(const char* name, const RefVar& args) {
  RefVar functions(gFunctionFrame);
  if (!IsFrame(functions)) return;
  RefVar symbol(Intern(name));
  RefVar function(GetFrameSlotRef(functions.Get(), symbol.Get()));
  if (ISNIL(function)) return;
  DoBlock(function, args);
}

// Reports an exception of start-up to the user's scripts and the output, and goes on.
void ReportStartupException(Exception* caught) {
  TExceptionHandler reporting;
  reporting.Run([&] {
    ExceptionNotify(caught);
    if (gREPout != nullptr) gREPout->ExceptionNotify(caught);
  });
}

// The docker's wake-up request: the running world's handler idles that many ticks from now.
void DockSetWakeupTime(unsigned long ticks) {
  if (TVeltEventHandler* handler = RunningVeltEventHandler()) handler->SetWakeupTime(ticks);
}

void MakePartHandler(TPartHandler* handler, const char* type) {
  unsigned long code = AEventCode(*reinterpret_cast<const char(*)[5]>(type));
  if (handler->Init(code) != 0) delete handler;
}

}  // namespace

Ref WorldROMObject(const char* name) {
  long index = ROMMagicPointerIndex(name);
  if (index < 0 || gMagicPointerTables[0] == nullptr || index >= gMagicPointerTableCounts[0]) return NILREF;
  return MAKEMAGICPTR(0, index);
}

VeltGlobals* GetVeltGlobals() {
  return gVeltGlobals;
}

TUPort* GetVeltTaskPort() {
  return gVeltWorld != nullptr ? gVeltWorld->GetMyPort() : nullptr;
}

Ref GetVeltRootView() {
  return gRootView != nullptr ? gRootView->context.Get() : NILREF;
}

// ----- The embedding host's entry points -----

void HostConfigureVeltWorld(const char* objectsPath, long heapSize, long width, long height, long depth) {
  gVeltConfiguration = {objectsPath, heapSize, width, height, depth};
}

long HostBootVeltWorld() {
  // 1. The ROM's objects.
  if (gVeltConfiguration.objectsPath != nullptr &&
      ImportROMObjectsFromFile(gVeltConfiguration.objectsPath) != 0) {
    std::printf("cannot import %s\n", gVeltConfiguration.objectsPath);
    std::fflush(stdout);
  }
  // 2. The object heap.
  if (gVeltConfiguration.heapSize > 0) gObjectHeapSize = gVeltConfiguration.heapSize;
  InitObjects();
  // 3. 4.
  if (gVeltHostServices.registerAllNatives != nullptr) gVeltHostServices.registerAllNatives();
  HostMountStores();
  // 5. 6. The screen and the view toolbox.
  if (gVeltHostServices.startDisplay != nullptr)
    gVeltHostServices.startDisplay(gVeltConfiguration.width, gVeltConfiguration.height,
                                   gVeltConfiguration.depth);
  if (gVeltHostServices.initViewToolbox != nullptr) gVeltHostServices.initViewToolbox();
  // 7. A minute of simulated clock.
  HostAdvanceClock(221184000);
  // 8. The real-time clock in seconds since 1904.
  unsigned long seconds = static_cast<unsigned long>(std::time(nullptr)) + kSecondsFrom1904To1970;
  return TURealTimeAlarm::SetTime(TTime(seconds, kSeconds));
}

void VeltInstallUserMain() {
  gHostUserMain = VeltUserMain;
}

void VeltUserMain(void*, unsigned long, unsigned long) {
  auto* world = new TVeltWorld;
  world->Init(kVeltWorldName, true, kVeltWorldStackSize);
  // The world's task has ended: nothing refers to it any more.
  if (gVeltWorld == world) gVeltWorld = nullptr;
  delete world;
}

// ----- Start-up -----

long TVeltWorld::MainConstructor() {
  // 1. 2.
  gVeltGlobals = &fGlobals;
  gVeltWorld = this;
  if (long result = TAppWorld::MainConstructor()) return result;
  // 3. The alarm message.
  fAlarmMessage = new TUSharedMemMsg;
  fAlarmWord = 0;
  if (long result = fAlarmMessage->Init()) return result;
  // 4.
  TURealTimeAlarm::NewName(&VeltAlarmName);
  // 5. 6. The natives of the booted world only.
  RegisterAlarmNatives();
  RegisterPowerNatives();
  RegisterBusyBoxNatives();
  RegisterModalDialogNatives();
  RegisterAppDebugNatives();
  RegisterBookNatives();
  // Without the ROM's own function table the bound natives become global functions.
  InstallHostNatives();
  // 7. 8. 9. Native code's glue.
  InstallPackageNativeCPU();
  InstallARMProtocols();
  gARMVeltTaskPort = GetVeltTaskPort;
  gARMVeltRootView = GetVeltRootView;
  InstallARMCardHandlers();
  InstallARMPSSManager();
  InstallARMStores();
  // 10. 11.
  InitializeCompression();
  InitializeSound();
  InitializeCommManager();
  RegisterHostCommServices();
  InitAlertManager();
  RegisterPinPad();
  HostRegisterBatteryDriver();
  InitPowerManager();
  // 12.
  if (gVeltHostBoot != nullptr) {
    gVeltHostBoot();
  } else {
    if (gHeap == nullptr) InitObjects();
    InitGraf();
    InitFonts();
  }
  // 13. 14.
  InitTranslators();
  if (gVeltHostServices.kivoInit != nullptr) gVeltHostServices.kivoInit();
  if (gREPout == nullptr && gVeltHostServices.initREP != nullptr) gVeltHostServices.initREP();
  if (gVeltHostServices.resetREPIdler != nullptr) gVeltHostServices.resetREPIdler();
  // 15. The main fork's interpreter state; it uses the graphics layer's own buffer.
  fGlobals.stackPos = gCurrentStackPos;
  fGlobals.interpreter = gInterpreter;
  fGlobals.port = GetCurrentPort();
  InvalidateGfxTempBuf(&fGlobals);
  // 16.
  gVeltPort = GetMyPort()->GetId();
  // 17.
  fEventHandler = new TVeltEventHandler;
  fEventHandler->Init(kVeltIdleId, kVeltWorldName);
  fEventHandler->InitIdler(0, 0, false);
  // The inker's progress messages wake the views (the handler lives as long as the world).
  (new TInkerProgressHandler)->Init(kInkerEventId, kVeltWorldName);
  // 18. The hooks through which the application and docking re-arm idling.
  gArmDelayedActionIdleProc = ArmDelayedActionIdle;
  gDockSetWakeupTimeHook = DockSetWakeupTime;
  gDockCheckForDeferredActionsHook = CheckForDeferredActions;
  // 19. The application, which starts the view system.
  if (gApplication != nullptr && dynamic_cast<TNotebook*>(gApplication) == nullptr) {
    // A plain application of an earlier display start gives way to the notebook.
    ShutDownViewSystem();
  }
  if (gApplication == nullptr) {
    gApplication = new TARMNotebook;
    gApplication->Constructor();
  }
  // 20. The part handlers. Books register their task templates with the assistant.
  gRegTaskTemplateHook = RegTaskTemplate;
  gUnRegTaskTemplateHook = UnRegTaskTemplate;
  MakePartHandler(new TFormPartHandler, "form");
  MakePartHandler(new TBookPartHandler, "book");
  MakePartHandler(new TDictPartHandler, "dict");
  MakePartHandler(new TAutoScriptPartHandler, "auto");
  MakePartHandler(new TCommPartHandler, "comm");
  // 21. 22. 23. Exceptions in card notices are shown as every other exception of the world is.
  gCardEventExceptionNotify = ExceptionNotify;
  HandleCardEvents();
  if (gCardServer == nullptr) InitCardPartHandler(nullptr);
  HandleTestAgentEvent();
  FMinimumBatteryCheck(RefVar(NILREF));
  // 24. The pen calibration, unless the setup application runs.
  RefVar blessedTag(Intern("blessedapp"));
  RefVar setup(Intern("setup"));
  RefVar blessed(GetPreference(blessedTag));
  if (!(IsSymbol(blessed) && SymbolCompareLexRef(blessed.Get(), setup.Get()) == 0)) {
    if (gVeltHostBeforeCalibration != nullptr) gVeltHostBeforeCalibration();
    LoadInkerCalibration();
  }
  // 25. 26.
  AllocateEarlyStuff();
  StartDrawing(nullptr, nullptr);
  return 0;
}

long TVeltWorld::PreMain() {
  // 1.
  RefVar functions(gFunctionFrame);
  if (IsFrame(functions)) {
    RefVar name(Intern("RomBugFixed"));
    RefVar function(MakeCFunction(FRomBugFixed, 0, nullptr));
    SetFrameSlot(functions, name, function);
  }
  // 2. 3.
  gStrokeCentral.BlockStrokes();
  gLastWakeupTime = GetGlobalTime();
  // 4. 5.
  LoadHighROMFramesPackages();
  RefVar store(FirstStore());
  RefVar extras(WorldROMObject("extrassoupname"));
  if (NOTNIL(store.Get()) && IsString(extras)) {
    TExceptionHandler soupHandler;
    soupHandler.Run([&] {
      RefVar soup(StoreGetSoup(store, extras));
      if (NOTNIL(soup.Get())) SoupSetInfo(soup, RefVar(Intern("extrasState")), RefVar(Intern("initialized")));
    });
  }
  // 6. 7.
  if (gApplication != nullptr) gApplication->Run();
  {
    RefVar args(AllocateArray(NILREF, 1));
    SetArraySlotRef(args.Get(), 0, store.Get());
    TExceptionHandler packages;
    if (Exception* caught = packages.Run([&] { CallGlobal("ActivateStorePackages", args); }))
      ReportStartupException(caught);
  }
  // 8.
  if (gCardEventHandler != nullptr && gCardEventHandler->ServerPort() != 0)
    gCardEventHandler->ReadyToAcceptCardEvents();
  // 9.
  if (gVeltHostPreMain != nullptr) gVeltHostPreMain();
  // 10. The boot script: its exceptions are reported and start-up goes on.
  bool scriptFailed = false;
  if (gVeltHostServices.runBootScript != nullptr) {
    TExceptionHandler script;
    Exception* caught = script.Run([&] { scriptFailed = gVeltHostServices.runBootScript(); });
    if (caught != nullptr) {
      scriptFailed = true;
      ReportStartupException(caught);
    }
  } else if (gVeltBootTestScript != nullptr) {
    TExceptionHandler script;
    Exception* caught = script.Run([&] { ParseFile(gVeltBootTestScript, &scriptFailed); });
    if (caught != nullptr) {
      scriptFailed = true;
      ReportStartupException(caught);
    }
  }
  ClearRefHandles();
  // 11. 12. 13. 14.
  gVeltIsAliveAndWell = true;
  if (gRootView != nullptr) gRootView->Dirty(nullptr);
  gStrokeCentral.UnblockStrokes();
  if (gVeltHostServices.bootScriptDone != nullptr) gVeltHostServices.bootScriptDone(scriptFailed);
  fEventHandler->SetWakeupTime(1);
  return 0;
}

void AllocateEarlyStuff() {
  RefVar locale(GetCurrentLocale());
  if (!IsFrame(locale)) return;
  long found = 0;
  RefVar sortTag(Intern("sortID"));
  Ref id = GetProtoVariable(locale, sortTag, &found);
  if (ISINT(id) && RINT(id) != 0) gSortTables.SetDefaultTableId(RINT(id));
}

void InvalidateGfxTempBuf(VeltGlobals* globals) {
  globals->tempBuf = kInvalidGfxTempBuf;
  globals->tempBufMark = nullptr;
}

void RegisterPowerNatives() {
  RegisterNativeFunction("FPowerOff", FPowerOff, 0);
}

// ----- Forks -----

long TVeltWorld::ForkInit(TForkWorld* parent) {
  long result = TAppWorld::ForkInit(parent);
  if (result != 0) return result;
  auto* main = static_cast<TVeltWorld*>(parent);
  fAlarmMessage = main->fAlarmMessage;
  fAlarmWord = main->fAlarmWord;
  fEventHandler = main->fEventHandler;
  return 0;
}

long TVeltWorld::ForkConstructor(TForkWorld* parent) {
  VeltGlobals* savedGlobals = gVeltGlobals;
  GrafPort* savedPort = GetCurrentPort();
  gVeltGlobals = &fGlobals;
  long result = TAppWorld::ForkConstructor(parent);
  if (result == 0) {
    VeltGlobals* parentRecord = &static_cast<TVeltWorld*>(parent)->fGlobals;
    result = InitForkGlobalsForFrames(parentRecord);
    if (result == 0) result = InitForkGlobalsForGfx(parentRecord);
  }
  gVeltGlobals = savedGlobals;
  if (savedPort != nullptr) SetPort(savedPort);
  return result;
}

long TVeltWorld::InitForkGlobalsForFrames(VeltGlobals* parent) {
  TInterpreter* previous = gInterpreter;
  auto* interpreter = new TInterpreter;
  // The constructor may make the new interpreter the global one; the running fork keeps its own.
  gInterpreter = previous;
  long number = (parent->stackPos >> kInterpreterNumberShift) + 1;
  while (GetTInterpreter(number) != nullptr)
    ++number;
  interpreter->id = number;
  fGlobals.interpreter = interpreter;
  fGlobals.stackPos = number << kInterpreterNumberShift;
  return 0;
}

long TVeltWorld::InitForkGlobalsForGfx(VeltGlobals*) {
  auto* port = reinterpret_cast<GrafPort*>(NewPtr(sizeof(GrafPort)));
  if (port == nullptr) return MemError();
  OpenPort(port);
  char* buffer = AllocNewTempBuf();
  if (buffer == nullptr) {
    ClosePort(port);
    DisposPtr(reinterpret_cast<Ptr>(port));
    return MemError() != 0 ? MemError() : -10007;
  }
  fGlobals.port = port;
  fGlobals.tempBuf = buffer;
  fGlobals.tempBufMark = buffer;
  return 0;
}

void TVeltWorld::ForkSwitch(unsigned char entering) {
  if (entering != 0) {
    gVeltGlobals = &fGlobals;
    if (fGlobals.interpreter != nullptr) {
      gCurrentStackPos = fGlobals.stackPos;
      gInterpreter = fGlobals.interpreter;
    }
    if (fGlobals.port != nullptr) SetPort(fGlobals.port);
  } else if (fGlobals.interpreter != nullptr) {
    fGlobals.stackPos = gCurrentStackPos;
    fGlobals.port = GetCurrentPort();
  }
}

void TVeltWorld::ForkDestructor() {
  if (fShared != nullptr) AcquireMutex();
  if (!IsMain()) {
    delete fGlobals.interpreter;
    fGlobals.interpreter = nullptr;
    if (fGlobals.port != nullptr && fGlobals.port != &gGrafPort) {
      ClosePort(fGlobals.port);
      DisposPtr(reinterpret_cast<Ptr>(fGlobals.port));
    }
    fGlobals.port = nullptr;
    // The marker of a record without a buffer of its own is no buffer to free.
    if (fGlobals.tempBuf != nullptr && fGlobals.tempBuf != kInvalidGfxTempBuf)
      DeleteNewTempBuf(fGlobals.tempBuf);
    fGlobals.tempBuf = nullptr;
    fGlobals.tempBufMark = nullptr;
  }
  if (fShared != nullptr) ReleaseMutex();
  TAppWorld::ForkDestructor();
}
