// The booted system world in the kernel test host: the script world booted and the main world started
// as an embedding host does, then events posted to the world's port from the test's task, scripts run
// from another task, and the power manager's time-out when the world does not answer a power-off.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <cstdio>
#include "base/Exceptions.h"
#include "base/Protocols.h"
#include "cards-sound/cards/HostCardImage.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "cards-sound/cardservices/CardAlerts.h"
#include "cards-sound/cardservices/CardEvents.h"
#include "cards-sound/cardservices/CardServer.h"
#include "compiler/CompilerEntry.h"
#include "graphics/GrafPorts.h"
#include "graphics/PixelMaps.h"
#include "interpreter/Functions.h"
#include "interpreter/Interpreter.h"
#include "interpreter/Locale.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "kernel/AppWorld.h"
#include "kernel/GenericCalls.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTasks.h"
#include "kernel/UserTime.h"
#include "kernel/host/HostMachine.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/SortTables.h"
#include "objects/Symbols.h"
#include "packages/PackageClient.h"
#include "packages/PackageNatives.h"
#include "recognition/framework/Calibration.h"
#include "recognition/framework/Inker.h"
#include "recognition/framework/RecognitionManager.h"
#include "soups/StoreFrames.h"
#include "system/HostBattery.h"
#include "system/PowerManager.h"
#include "system/world/Notebook.h"
#include "system/world/PowerNatives.h"
#include "system/world/RunScriptEvents.h"
#include "system/world/SystemNatives.h"
#include "system/world/VeltEventHandler.h"
#include "system/world/VeltWorld.h"
#include "system/world/WorldErrors.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/packages/PackageBuilder.h"
#include "tests/packages/PackageHookScope.h"
#include "tests/stores/StreamedBytes.h"
#include "tests/support/CardImageFiles.h"
#include "tests/support/KernelTestHost.h"
#include "tests/system/StoredDataPackage.h"
#include "tool/DisplayStartup.h"
#include "tool/Pending.h"
#include "tool/ToolboxGlobals.h"
#include "views/classes/KeyEvents.h"
#include "views/core/Application.h"
#include "views/core/RootView.h"
#include "views/core/Splash.h"
#include "views/core/Views.h"

namespace velt_world_test {
namespace {

using Lines = std::vector<std::string>;

// The clock when the power switch was pressed.
long long gPressTime = 0;

// `WorldTrace(value)`: a trace line from the world's scripts (a symbol, string-free on purpose, an
// integer, NIL or TRUE).
Ref FWorldTrace(const RefVar&, const RefVar& value) {
  Ref v = value.Get();
  if (ISINT(v)) {
    KernelTrace("script %ld", static_cast<long>(RINT(v)));
  } else if (IsSymbol(v)) {
    KernelTrace("script %s", SymbolName(v));
  } else {
    KernelTrace("script %s", ISNIL(v) ? "NIL" : "non-nil");
  }
  return NILREF;
}

// `ViewClassOf(view)`: the class number of the view that a view frame opened as, or NIL.
Ref FViewClassOf(const RefVar&, const RefVar& frame) {
  TView* view = IsFrame(frame) ? GetView(frame) : nullptr;
  return view != nullptr ? MAKEINT(view->ClassID()) : NILREF;
}

// `BlockWorld(milliseconds)`: the world's task waits that long.
Ref FBlockWorld(const RefVar&, const RefVar& milliseconds) {
  Sleep(static_cast<unsigned long>(RINT(milliseconds.Get())) * kMilliseconds);
  return NILREF;
}

// `ForkTwice()`: makes two forks of the running world and traces the numbers of every interpreter
// besides the running one, counted from the running one's.
Ref FForkTwice(const RefVar&) {
  auto* world = dynamic_cast<TVeltWorld*>(GetForkWorld());
  if (world == nullptr) return NILREF;
  long mainNumber = gInterpreter->id;
  // The main fork uses the graphics layer's own buffer: its record holds the marker.
  const VeltGlobals* main = world->GetGlobalsRecord();
  KernelTrace("main buffer %ld, mark %d", static_cast<long>(reinterpret_cast<intptr_t>(main->tempBuf)),
              static_cast<int>(main->tempBufMark == nullptr));
  KernelTrace("forks made: %ld %ld", world->Fork(new TVeltWorld), world->Fork(new TVeltWorld));
  // The forks make their globals as they start.
  Sleep(10 * kMilliseconds);
  std::vector<long> numbers;
  for (TInterpreter* interpreter = gInterpreterList; interpreter != nullptr; interpreter = interpreter->next)
    if (interpreter != gInterpreter) numbers.push_back(interpreter->id - mainNumber);
  std::sort(numbers.begin(), numbers.end());
  std::string text;
  for (long number : numbers)
    text += " " + std::to_string(number);
  KernelTrace("fork interpreters:%s", text.c_str());
  return NILREF;
}

// `RunDelayedOnce(count)`: posts that many delayed actions due at once, each tracing its number, runs
// the delayed actions once as a dispatch does, and traces how many ran and whether idling is armed.
long gDelayedRan = 0;
Ref FTraceDelayed(const RefVar&, const RefVar& number) {
  ++gDelayedRan;
  KernelTrace("delayed %ld", static_cast<long>(RINT(number.Get())));
  return NILREF;
}
Ref FRunDelayedOnce(const RefVar&, const RefVar& count) {
  RefVar function(MakeCFunction(FTraceDelayed, 1, nullptr));
  for (long k = 0; k < RINT(count.Get()); ++k) {
    RefVar args(AllocateArray(NILREF, 1));
    SetArraySlotRef(args.Get(), 0, MAKEINT(k));
    gApplication->AddDelayedAction(RefVar(NILREF), function, args, RefVar(MAKEINT(0)));
  }
  // Due means past: the clock moves on while the world waits.
  Sleep(2 * kMilliseconds);
  gDelayedRan = 0;
  RunDelayedActionProcs();
  TVeltEventHandler* handler = RunningVeltEventHandler();
  KernelTrace("one call ran %ld, idle armed %d", gDelayedRan,
              static_cast<int>(handler->GetIdler() != nullptr && handler->GetIdler()->IsQueued()));
  return MAKEINT(gDelayedRan);
}

// `KeepBookPackage(slot, part)`: keeps a package image with one 'book' part holding the part frame
// streamed, for the test's task to install from memory (0 the good book, 1 the failing one, 2 a help
// book).
std::vector<uint8_t> gBookPackages[3];
Ref FKeepBookPackage(const RefVar&, const RefVar& slot, const RefVar& part) {
  TestPackage package;
  const long which = RINT(slot.Get());
  package.name = which == 0 ? u"book:TEST" : which == 1 ? u"failing:TEST" : u"help:TEST";
  TestPart bookPart;
  bookPart.type = TestCode("book");
  bookPart.flags = 0x80 | 0x40 | 1;
  bookPart.compressor = "streamed";
  bookPart.data = StreamedBytes(part);
  package.parts = {bookPart};
  gBookPackages[which % 3] = BuildPackage(package).bytes;
  return NILREF;
}

// `RunApplicationOnce()`: one run of the notebook application's idle passes, as the end of a dispatch
// makes it; answers the number of passes it made (NIL outside the notebook).
Ref FRunApplicationOnce(const RefVar&) {
  auto* notebook = dynamic_cast<TNotebook*>(gApplication);
  if (notebook == nullptr) return NILREF;
  notebook->Run();
  return MAKEINT(notebook->LastRunPasses());
}

// `ModalBoundsTop()`: the top of the bounds recognition is held to, NIL when it is not held.
Ref FModalBoundsTop(const RefVar&) {
  return gRecognition.fModalBounds != nullptr ? MAKEINT(gRecognition.fModalBounds->top) : NILREF;
}

Ref FKeepCardPackage(const RefVar&, const RefVar& name);

const char* gSetupSource = nullptr;
// A boot script file that the world compiles and runs itself, in place of the setup source.
const char* gBootFile = nullptr;

bool RunSetupScript() {
  RefVar functions(gFunctionFrame);
  SetFrameSlot(functions, RefVar(Intern("WorldTrace")), RefVar(MakeCFunction(FWorldTrace, 1, nullptr)));
  SetFrameSlot(functions, RefVar(Intern("BlockWorld")), RefVar(MakeCFunction(FBlockWorld, 1, nullptr)));
  SetFrameSlot(functions, RefVar(Intern("ViewClassOf")), RefVar(MakeCFunction(FViewClassOf, 1, nullptr)));
  SetFrameSlot(functions, RefVar(Intern("ForkTwice")), RefVar(MakeCFunction(FForkTwice, 0, nullptr)));
  SetFrameSlot(functions, RefVar(Intern("ModalBoundsTop")),
               RefVar(MakeCFunction(FModalBoundsTop, 0, nullptr)));
  SetFrameSlot(functions, RefVar(Intern("RunApplicationOnce")),
               RefVar(MakeCFunction(FRunApplicationOnce, 0, nullptr)));
  SetFrameSlot(functions, RefVar(Intern("KeepBookPackage")),
               RefVar(MakeCFunction(FKeepBookPackage, 2, nullptr)));
  SetFrameSlot(functions, RefVar(Intern("RunDelayedOnce")),
               RefVar(MakeCFunction(FRunDelayedOnce, 1, nullptr)));
  SetFrameSlot(functions, RefVar(Intern("KeepCardPackage")),
               RefVar(MakeCFunction(FKeepCardPackage, 1, nullptr)));
  if (gSetupSource == nullptr) return false;
  TExceptionHandler handler;
  Exception* caught = handler.Run([] {
    RefVar receiver(CompileScriptFunction(gSetupSource));
    if (gRootView != nullptr && IsFrame(receiver)) {
      // Each slot of the answer becomes a variable of the root view.
      RefVar tags(Intern("receiver"));
      gRootView->SetContextSlot(tags, receiver);
    }
  });
  if (caught != nullptr) KernelTrace("setup failed: %s", caught->name);
  return caught != nullptr;
}

// What the world is given as the host's boot hook (`gVeltHostBoot`, which stands for making the object
// heap, graphics and fonts), and how often it asked the host before loading the pen calibration.
void (*gHostBootChoice)() = [] {};
long gCalibrationsAsked = 0;

// Boots the script world in the test's task and starts the main world; answers once it runs.
void BootWorld(const char* setup) {
  gSetupSource = setup;
  gVeltHostServices.registerAllNatives = [] {
    RegisterAllNatives();
    InitToolboxGlobals();
  };
  gVeltHostServices.startDisplay = [](long width, long height, long depth) {
    HostStartDisplay(width, height, depth);
  };
  gVeltHostServices.initViewToolbox = HostInitViewToolbox;
  gVeltHostServices.runBootScript = gBootFile != nullptr ? nullptr : RunSetupScript;
  gVeltBootTestScript = gBootFile;
  gVeltHostBoot = gHostBootChoice;
  gVeltHostBeforeCalibration = [] {
    gInkerCalibrated = 1;
    ++gCalibrationsAsked;
  };
  gParseStringHook = ParseString;
  HostConfigureVeltWorld(VELTOR_ROMSRC_OBJECTS_FILE, 4 * 1024 * 1024, 320, 480, 1);
  HostBootVeltWorld();
  TVeltWorld world;
  KernelCheck(world.Init(kVeltWorldName, true, kVeltWorldStackSize) == 0, "the world started");
  for (int k = 0; k < 100 && !gVeltIsAliveAndWell; ++k)
    Sleep(100 * kMilliseconds);
  KernelCheck(gVeltIsAliveAndWell, "the world is alive");
  KernelCheck(gVeltPort != 0, "the world has a port");
}

// Sends an event to the world and waits for its reply; answers the send's result.
long SendToWorld(TAEvent* event, unsigned long size, unsigned long* replySize) {
  TUPort velt(gVeltPort);
  long result =
      velt.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, replySize, event, size, 0, 0, 0, event, size);
  velt.DetachId();
  return result;
}

Lines WithoutBootLines(const KernelWorldResult& result) {
  Lines lines;
  for (const std::string& line : result.trace)
    if (line != "main: main" && line != "the run ended") lines.push_back(line);
  return lines;
}

struct DispatchCase {
  const char* code;
  unsigned long word3;  // the payload's first word
  Lines trace;          // what the world's scripts recorded
};

TEST(VeltWorld, EachEventCodeIsAnsweredAndActedOn) {
  const std::vector<DispatchCase> cases = {
      {"bats", 0, {"script BadBatteryAlert"}},
      {"dead", 0, {"script BadAdapterAlert"}},
      {"pwch", 0, {"script CallPowerStatusChangeFns"}},
      {"ic  ", 1, {"script AutoDock", "script connect", "script non-nil"}},
      {"ic  ", 0, {"script AutoDock", "script disconnect", "script NIL"}},
      {"idle", 0, {}},
      {"ext ", 0, {}},
      {"bklt", 0, {}},
      {"zzzz", 0, {}},
  };
  KernelWorldResult result = RunBootedWorld([&cases] {
    BootWorld(R"({dummy: 0, ok: begin
        functions.BadBatteryAlert := func() WorldTrace('BadBatteryAlert);
        functions.BadAdapterAlert := func() WorldTrace('BadAdapterAlert);
        functions.CallPowerStatusChangeFns := func() WorldTrace('CallPowerStatusChangeFns);
        functions.AutoDock := func(state, on) begin WorldTrace('AutoDock); WorldTrace(state); WorldTrace(on) end;
        true end})");
    for (const DispatchCase& c : cases) {
      struct {
        TVeltWorldEvent header;
        unsigned long word3;
      } event;
      event.header.fEventClass = kVeltWorldName;
      event.header.fEventID = kVeltIdleId;
      event.header.fCode = AEventCode(*reinterpret_cast<const char(*)[5]>(c.code));
      event.word3 = c.word3;
      unsigned long replySize = 0;
      Sleep(kMilliseconds);
      TTime before = gTickleTime;
      long sent = SendToWorld(&event.header, sizeof event, &replySize);
      KernelTrace("%s: sent %ld, reply %lu, tickled %d", c.code, sent, replySize,
                  static_cast<int>(before < gTickleTime));
    }
  });
  EXPECT_EQ(result.failures, Lines{});
  Lines expected;
  for (const DispatchCase& c : cases) {
    for (const std::string& line : c.trace)
      expected.push_back(line);
    bool tickles = std::strcmp(c.code, "ext ") == 0 || std::strcmp(c.code, "bklt") == 0;
    // Every event is answered with the event itself.
    expected.push_back(std::string(c.code) + ": sent 0, reply " +
                       std::to_string(sizeof(TVeltWorldEvent) + sizeof(long)) + ", tickled " +
                       (tickles ? "1" : "0"));
  }
  EXPECT_EQ(WithoutBootLines(result), expected) << result.errors;
}

// The boot sets the real-time clock to the host's time in seconds since 1904 (the host's seconds since
// 1970 and 2,082,844,800); the world's own seconds since then are few, so ten minutes is far above need.
TEST(VeltWorld, TheRealTimeClockIsTheHostsTimeSince1904) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld("{ok: true}");
    const long zone = gRealClockZoneOffset != nullptr ? gRealClockZoneOffset() : 0;
    const long long expected = static_cast<long long>(std::time(nullptr)) + 2082844800LL;
    const long long difference = static_cast<long long>(RealClockSeconds()) - zone - expected;
    KernelTrace("the clock is the host's: %d", static_cast<int>(difference > -600 && difference < 600));
  });
  EXPECT_EQ(WithoutBootLines(result), (Lines{"the clock is the host's: 1"})) << result.errors;
}

// A book package installed from memory through the package manager: the book part handler makes the
// book available (library slot, entry, Find's applications, the extras drawer's icon) and runs its
// install script; removing the package runs its remove script and takes it all back (the reader then
// drops the entry of the book removed longest ago, this one). A book whose install script throws is
// refused and leaves the library as it was. (Trace symbols print as the symbol table first met them.)
TEST(VeltWorld, ABookPackageInstallsAndRemovesItsBook) {
  // The package manager starts with the kernel's services, as the program boots it.
  PackageHookScope hooks;
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({Trace: func(data) begin
          local reader := GetRoot().ferrowick;
          local n := 0;
          foreach slot, value in reader.library do n := n + 1;
          WorldTrace(n);
          local apps := 0;
          if vars.findApps then foreach a in vars.findApps do if a = 'ferrowick then apps := apps + 1;
          WorldTrace(apps);
          local icons := GetRoot().ExtrasDrawer.icons;
          WorldTrace(if icons then Length(icons) else 0);
          local entry := reader:GetLibraryEntry("1-55555-700-7");
          WorldTrace(if entry then entry.bookPresent else 'noEntry);
          0
        end,
        ok: begin
          local rendering := [{pages: [], contents: []}];
          KeepBookPackage(0, {Book: {isbn: "1-55555-700-7", title: "Packed", version: 2, contents: [],
                                     rendering: rendering,
                                     bookInstallScript: func(b) WorldTrace('installScript),
                                     bookRemoveScript: func(r) WorldTrace('removeScript)}});
          KeepBookPackage(1, {Book: {isbn: "1-55555-701-5", title: "Failing", version: 2, contents: [],
                                     rendering: rendering,
                                     bookInstallScript: func(b) throw('|evt.ex.msg|, "no room")}});
          KeepBookPackage(2, {Book: {isbn: "1-55555-702-3", title: "Help", version: 2, contents: [],
                                     rendering: rendering}, help: true});
          true
        end})");
    long value = 0;
    unsigned long id = 0;
    KernelTrace("install %ld", InstallPackage(reinterpret_cast<char*>(gBookPackages[0].data()),
                                              SourceType{1, 0}, &id, nullptr, nullptr));
    SendRunScriptEvent("receiver", "Trace", nullptr, 0, &value);
    KernelTrace("remove %ld", DeinstallPackageFromManager(id));
    SendRunScriptEvent("receiver", "Trace", nullptr, 0, &value);
    unsigned long failingId = 0;
    KernelTrace("refused %d",
                static_cast<int>(InstallPackage(reinterpret_cast<char*>(gBookPackages[1].data()),
                                                SourceType{1, 0}, &failingId, nullptr, nullptr) != 0));
    SendRunScriptEvent("receiver", "Trace", nullptr, 0, &value);
    // A help book: no entry and no place among Find's applications; its removal takes it out.
    unsigned long helpId = 0;
    KernelTrace("help %ld", InstallPackage(reinterpret_cast<char*>(gBookPackages[2].data()), SourceType{1, 0},
                                           &helpId, nullptr, nullptr));
    SendRunScriptEvent("receiver", "Trace", nullptr, 0, &value);
    DeinstallPackageFromManager(helpId);
    SendRunScriptEvent("receiver", "Trace", nullptr, 0, &value);
  });
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(WithoutBootLines(result), (Lines{"script InstallScript",
                                             "install 0",
                                             "script 1",
                                             "script 1",
                                             "script 1",
                                             "script 1",
                                             "script RemoveScript",
                                             "remove 0",
                                             "script 0",
                                             "script 0",
                                             "script 0",
                                             "script noEntry",
                                             "refused 1",
                                             "script 0",
                                             "script 0",
                                             "script 0",
                                             "script noEntry",
                                             "help 0",
                                             "script 1",
                                             "script 0",
                                             "script 1",
                                             "script noEntry",
                                             "script 0",
                                             "script 0",
                                             "script 0",
                                             "script noEntry"}))
      << result.errors;
}

// A help book in the system image: its package, in a package list as a ROM extension ships it, is
// installed as the system image's packages are at start (from memory, source kind 0). The book part
// handler makes it available as a help book: the library holds it, the extras drawer takes its icon
// through `SetupROMHelpBook` (the help application's, without the entry proto that `addIcon` icons
// get), and it has no library entry and no place among Find's applications. Removing its package takes
// the book and its icon out again.
TEST(VeltWorld, AHelpBookInTheSystemImagesPackageListIsMadeAvailableAsAHelpBook) {
  PackageHookScope hooks;
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({Trace: func(data) begin
          local reader := GetRoot().ferrowick;
          local n := 0;
          foreach slot, value in reader.library do n := n + 1;
          local icons := GetRoot().ExtrasDrawer.icons;
          local icon := if icons and Length(icons) > 0 then icons[Length(icons) - 1];
          local apps := 0;
          if vars.findApps then foreach a in vars.findApps do if a = 'ferrowick then apps := apps + 1;
          local help := reader.library.(Intern("1-55555-703-1"));
          WorldTrace(n);
          WorldTrace(if help and help.help then 'help else 'none);
          WorldTrace(if icons then Length(icons) else 0);
          WorldTrace(if icon then icon.app else 'none);
          WorldTrace(if icon and StrEqual(icon.text, "Getting Help") then 'titled else 'none);
          WorldTrace(if icon and not icon._proto then 'noProto else 'none);
          WorldTrace(apps);
          WorldTrace(if reader:GetLibraryEntry("1-55555-703-1") then 'entry else 'noEntry);
          0
        end,
        HelpId: func(data) begin
          local id := 0;
          foreach p in GetPackages() do if StrEqual(p.title, "help:TEST") then id := p.id;
          id
        end,
        ok: begin
          KeepBookPackage(2, {Book: {isbn: "1-55555-703-1", title: "Getting Help", version: 2, contents: [],
                                     rendering: [{pages: [], contents: []}]}, help: true});
          true
        end})");
    long value = 0;
    const std::vector<uint8_t>& help = gBookPackages[2];
    KernelTrace("list %ld", InstallRExPackageList(help.data(), static_cast<unsigned long>(help.size())));
    SendRunScriptEvent("receiver", "Trace", nullptr, 0, &value);
    long id = 0;
    SendRunScriptEvent("receiver", "HelpId", nullptr, 0, &id);
    KernelTrace("remove %ld", DeinstallPackageFromManager(static_cast<unsigned long>(id)));
    SendRunScriptEvent("receiver", "Trace", nullptr, 0, &value);
  });
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(WithoutBootLines(result),
            (Lines{"list 0", "script 1", "script help", "script 1", "script Mintobar", "script titled",
                   "script noProto", "script 0", "script noEntry", "remove 0", "script 0", "script none",
                   "script 0", "script none", "script none", "script none", "script 0", "script noEntry"}))
      << result.errors;
}

// The application's run makes at most ten idle passes: a view whose idler is due again by the end of
// each pass (its script takes two milliseconds and asks for the next idle in one) idles ten times in
// one run; one that is not due again idles once.
TEST(VeltWorld, OneRunOfTheApplicationMakesAtMostTenIdlePasses) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({ok: begin
        vars.idles := 0;
        vars.busy := true;
        local v := AddView(GetRoot(), {viewClass: 74, viewFlags: 1,
                                       viewBounds: {left: 0, top: 0, right: 10, bottom: 10},
                                       viewIdleScript: func() begin
                                         vars.idles := vars.idles + 1;
                                         if vars.busy then begin BlockWorld(2); 1 end else 1000
                                       end});
        AddDelayedCall(func() begin
          v:SetupIdle(1);
          BlockWorld(2);
          vars.idles := 0;
          RunApplicationOnce();
          WorldTrace(vars.idles);
          vars.busy := nil;
          BlockWorld(2);
          vars.idles := 0;
          RunApplicationOnce();
          WorldTrace(vars.idles);
        end, [], 100);
        true end})");
    Sleep(2000 * kMilliseconds);
  });
  EXPECT_EQ(WithoutBootLines(result), (Lines{"script 10", "script 1"})) << result.errors;
}

// A world with nothing due (no idler, no unit, no pen input, no delayed action) idles once a run:
// an idle time left from an earlier pass does not keep it polling.
TEST(VeltWorld, AWorldWithNothingDueMakesOneIdlePassARun) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({ok: begin
        AddDelayedCall(func() begin
          WorldTrace(RunApplicationOnce());
          WorldTrace(RunApplicationOnce());
        end, [], 100);
        true end})");
    Sleep(2000 * kMilliseconds);
  });
  EXPECT_EQ(WithoutBootLines(result), (Lines{"script 1", "script 1"})) << result.errors;
}

// The inker's progress message (class 'velt', id 'inkr', as the inker sends it when a stroke begins or
// ends) is answered, and a world asleep with nothing due arms its idle timer again: the views take the
// pen's strokes up at once, not when something else next wakes the world.
TEST(VeltWorld, TheInkersProgressMessageWakesASleepingWorld) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({ok: true})");
    Sleep(2000 * kMilliseconds);
    TAEIdleTimer* idler = gVeltWorld->GetEventHandler()->GetIdler();
    KernelTrace("asleep %d", static_cast<int>(idler != nullptr && !idler->IsQueued()));
    // The progress message: class, id, data word 'inkr', 0.
    struct {
      TAEvent header;
      unsigned long data;
      unsigned long zero;
    } progress;
    progress.header.fEventClass = kVeltWorldName;
    progress.header.fEventID = kInkerEventId;
    progress.data = kInkerEventId;
    progress.zero = 0;
    unsigned long replySize = 0;
    long sent = SendToWorld(&progress.header, sizeof progress, &replySize);
    KernelTrace("sent %ld, armed %d", sent, static_cast<int>(idler != nullptr && idler->IsQueued()));
  });
  EXPECT_EQ(WithoutBootLines(result), (Lines{"asleep 1", "sent 0, armed 1"})) << result.errors;
}

// Recognition is held to the bounds of the modal dialog on top: a dialog opened over another first
// turns the first's modal recognition off (else the second could not take it: bounds do not nest). The
// second dialog's wait is nested in the first's, so it is closed first.
TEST(VeltWorld, ASecondModalDialogOverAFirstTakesModalRecognitionFromIt) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({ok: begin
        local dialog := func(top) AddView(GetRoot(), {viewClass: 74, viewFlags: 0,
            viewBounds: {left: 20, top: top, right: 120, bottom: top + 40},
            ModalDialog: GetGlobalFn('FModalDialog), ExitModalDialog: GetGlobalFn('FExitModalDialog),
            StuffModalCommandKeys: func() nil, UnstuffModalCommandKeys: func() nil});
        local first := call dialog with (20);
        local second := call dialog with (100);
        AddDelayedCall(func() begin
          WorldTrace(ModalBoundsTop());
          first:ModalDialog();
          WorldTrace('firstClosed);
        end, [], 100);
        AddDelayedCall(func() begin
          WorldTrace(ModalBoundsTop());
          second:ModalDialog();
          WorldTrace('secondClosed);
        end, [], 300);
        AddDelayedCall(func() begin
          WorldTrace(ModalBoundsTop());
          second:ExitModalDialog();
          first:ExitModalDialog();
        end, [], 600);
        true end})");
    Sleep(2000 * kMilliseconds);
  });
  EXPECT_EQ(WithoutBootLines(result),
            (Lines{"script NIL", "script 20", "script 100", "script secondClosed", "script firstClosed"}))
      << result.errors;
}

TEST(VeltWorld, AKeyEventIsAnsweredWithTheKeyRepeatSettings) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(nullptr);
    KeyboardEvent event(kKeyDownEvent, 0);
    event.fEventClass = kVeltWorldName;
    event.fEventID = kVeltIdleId;
    event.fKind = kVeltEventKeyboard;
    unsigned long replySize = 0;
    long sent = SendToWorld(&event, sizeof event, &replySize);
    KernelTrace("sent %ld: %lu %ld %ld %ld %ld", sent, event.fKind, event.fType, event.fWord, event.fData,
                event.fKeyCount);
  });
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(WithoutBootLines(result), (Lines{"sent 0: 36 200 600 16 2500"})) << result.errors;
}

TEST(VeltWorld, AnExceptionInAnEventIsReportedAndTheWorldGoesOn) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({ok: begin
        functions.BadBatteryAlert := func() throw('|evt.ex.msg|, "bad");
        functions.CallPowerStatusChangeFns := func() WorldTrace(vars.lastexerror);
        true end})");
    for (unsigned long code : {kVeltEventBadBattery, kVeltEventPowerChange}) {
      TVeltWorldEvent event(code);
      event.fEventClass = kVeltWorldName;
      unsigned long replySize = 0;
      KernelTrace("sent %ld", SendToWorld(&event, sizeof event, &replySize));
    }
  });
  EXPECT_EQ(result.failures, Lines{});
  // The exception is reported (its error kept for scripts), and the next event is handled.
  EXPECT_EQ(WithoutBootLines(result), (Lines{"sent 0", "script -8007", "sent 0"})) << result.errors;
}

TEST(VeltWorld, RunScriptEventsFromAnotherTaskAnswerTheirResultOrError) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({Answer: func(data) 42,
                  Length: func(data) Length(data),
                  Words: func(data) "not a number",
                  Fail: func(data) throw('|evt.ex.fr.intrp;type.ref.frame|, {errorCode: -48001}),
                  FailMessage: func(data) throw('|evt.ex.msg|, "no")})");
    struct Call {
      const char* receiver;
      const char* message;
    };
    const char bytes[3] = {1, 2, 3};
    for (Call call : {Call{"receiver", "Answer"}, Call{"receiver", "Length"}, Call{"receiver", "Words"},
                      Call{"receiver", "Fail"}, Call{"receiver", "FailMessage"}, Call{"nobody", "Answer"}}) {
      long value = -1;
      long error = SendRunScriptEvent(call.receiver, call.message, bytes, sizeof bytes, &value);
      KernelTrace("%s: error %ld, result %ld", call.message, error, value);
    }
  });
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(WithoutBootLines(result),
            (Lines{"Answer: error 0, result 42", "Length: error 0, result 3", "Words: error 0, result 0",
                   "Fail: error -48001, result -1", "FailMessage: error -8007, result -1",
                   "Answer: error -48204, result -1"}))
      << result.errors;
}

// The world answers a power-off request at once and then runs its sleep script; a world busy with
// something else cannot answer, and the power manager forces the power off.
TEST(VeltWorld, AWorldThatCannotAnswerAPowerOffIsPoweredOffAfterTenSeconds) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({ok: begin AddDelayedCall(func() BlockWorld(20000), [], 1000); true end})");
    gHostResetHook = [] {
      KernelTrace("reset at %lld.%03lld", (ClockNow() - gPressTime) / kSeconds,
                  (ClockNow() - gPressTime) % kSeconds / kMilliseconds);
    };
    Sleep(2 * kSeconds);
    gPressTime = ClockNow();
    HostPowerSwitchPress(kPowerSwitchCode);
    Sleep(12 * kSeconds);
    KernelTrace("slept on");
  });
  EXPECT_EQ(WithoutBootLines(result), (Lines{"reset at 10.000", "slept on"})) << result.errors;
  EXPECT_NE(result.errors.find("[host] power off requested"), std::string::npos) << result.errors;
}

TEST(VeltWorld, AWorldAnsweringItsSleepScriptIsNotPoweredOff) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({ok: begin GetRoot().GotoSleep := func() WorldTrace('sleeping); true end})");
    gHostResetHook = [] { KernelTrace("reset"); };
    // The sleep script runs only more than a second after the world woke.
    Sleep(2 * kSeconds);
    HostPowerSwitchPress(kPowerSwitchCode);
    Sleep(12 * kSeconds);
    KernelTrace("not powered off");
  });
  EXPECT_EQ(WithoutBootLines(result), (Lines{"script sleeping", "not powered off"})) << result.errors;
}

TEST(VeltWorld, APowerOffWithinASecondOfWakingDoesNotRunTheSleepScript) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({ok: begin GetRoot().GotoSleep := func() WorldTrace('sleeping); true end})");
    gHostResetHook = [] { KernelTrace("reset"); };
    HostPowerSwitchPress(kPowerSwitchCode);
    Sleep(12 * kSeconds);
    KernelTrace("slept on");
  });
  EXPECT_EQ(WithoutBootLines(result), (Lines{"slept on"})) << result.errors;
}

TEST(VeltWorld, ABootScriptThatThrowsLeavesTheWorldAliveAndServing) {
  char path[] = "/tmp/velt-boot-script-XXXXXX";
  int descriptor = mkstemp(path);
  ASSERT_GE(descriptor, 0);
  const char script[] = "vars.bootRan := true;\nthrow('|evt.ex.msg|, \"boot script failed\");\n";
  ASSERT_EQ(write(descriptor, script, sizeof script - 1), static_cast<ssize_t>(sizeof script - 1));
  close(descriptor);
  gBootFile = path;
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(nullptr);
    TVeltWorldEvent event(kVeltEventPowerChange);
    unsigned long replySize = 0;
    KernelTrace("sent %ld, alive %d", SendToWorld(&event, sizeof event, &replySize),
                static_cast<int>(gVeltIsAliveAndWell));
  });
  gBootFile = nullptr;
  unlink(path);
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(WithoutBootLines(result), (Lines{"sent 0, alive 1"})) << result.errors;
}

// Without a host boot hook the world makes graphics and fonts itself (the object heap being there
// already), and boots and serves as with one.
TEST(VeltWorld, WithoutAHostBootHookTheWorldStartsGraphicsAndFontsItself) {
  gHostBootChoice = nullptr;
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({ok: begin WorldTrace(FontHeight({family: 'vesk, face: 0, size: 9})); true end})");
    TVeltWorldEvent event(kVeltEventPowerChange);
    unsigned long replySize = 0;
    KernelTrace("sent %ld, alive %d", SendToWorld(&event, sizeof event, &replySize),
                static_cast<int>(gVeltIsAliveAndWell));
  });
  gHostBootChoice = [] {};
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(WithoutBootLines(result), (Lines{"script 10", "sent 0, alive 1"})) << result.errors;
}

// The pen calibration is loaded, the host being asked first, unless the user's blessed application is
// the setup application (which calibrates the pen itself); the host's boot hook sets the preference
// here, as it runs before that step.
TEST(VeltWorld, ThePenCalibrationIsLoadedUnlessSetupIsTheBlessedApplication) {
  struct Case {
    void (*boot)();
    long asked;
  };
  const Case cases[] = {
      {[] {}, 1},
      {[] { SetPreference(RefVar(Intern("blessedapp")), RefVar(Intern("setup"))); }, 0},
      {[] { SetPreference(RefVar(Intern("blessedapp")), RefVar(Intern("notepad"))); }, 1},
      {[] { SetPreference(RefVar(Intern("blessedapp")), RefVar(MakeString("setup"))); }, 1},
  };
  for (const Case& c : cases) {
    gHostBootChoice = c.boot;
    KernelWorldResult result = RunBootedWorld([] {
      gCalibrationsAsked = 0;
      BootWorld("{ok: true}");
      KernelTrace("asked %ld", gCalibrationsAsked);
    });
    EXPECT_EQ(result.failures, Lines{});
    EXPECT_EQ(WithoutBootLines(result), (Lines{"asked " + std::to_string(c.asked)})) << result.errors;
  }
  gHostBootChoice = [] {};
}

// The current locale's sort table (`sortID`, 1 in the ROM's locales) becomes the default one as the
// world starts, whatever the default was before; exceptions of card notices are shown as the world
// shows its own.
TEST(VeltWorld, TheLocalesSortTableBecomesTheDefaultAtTheStart) {
  gHostBootChoice = [] { gSortTables.SetDefaultTableId(0); };
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld("{ok: true}");
    KernelTrace("default table %ld", gSortTables.DefaultTableId());
    KernelTrace("card notices shown %d", static_cast<int>(gCardEventExceptionNotify == ExceptionNotify));
  });
  gHostBootChoice = [] {};
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(WithoutBootLines(result), (Lines{"default table 1", "card notices shown 1"})) << result.errors;
}

// A battery on external power.
bool OnMains(HostBatteryReading* reading) {
  reading->percent = 80;
  reading->onMains = 1;
  return true;
}

// A script that powers the system off gets, once the power switch wakes it, the reason of any
// ordinary wake ('because), the battery being on external power.
TEST(VeltWorld, APowerOffWokenByThePowerSwitchAnswersBecause) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({PowerOff: func(data) begin WorldTrace(FPowerOff()); 0 end})");
    HostBatterySetSource(OnMains);
    HostPowerWindowOpened();
    long sleeps = static_cast<long>(HostPowerSleeps());
    // A host thread presses once the machine sleeps (a world that does not sleep lets it go).
    static std::atomic<bool> done;
    done = false;
    std::thread presser([] {
      while (!HostPowerAsleep() && !done)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      HostPowerSwitchPress(kPowerSwitchCode);
    });
    long ignored = 0;
    long error = SendRunScriptEvent("receiver", "PowerOff", nullptr, 0, &ignored);
    done = true;
    presser.join();
    KernelTrace("power off: error %ld, slept %ld", error, static_cast<long>(HostPowerSleeps()) - sleeps);
    HostBatterySetSource(nullptr);
  });
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(WithoutBootLines(result), (Lines{"script because", "power off: error 0, slept 1"}))
      << result.errors;
}

// A script that powers the system off with the system alarm set sleeps until the alarm's second on
// the simulated clock, wakes with the reason 'alarm, and the alarm's function runs once the world
// serves events again.
TEST(VeltWorld, APowerOffWokenByAnAlarmAnswersAlarmAtTheAlarmsTime) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({PowerOff: func(data) begin
        local start := TimeInSeconds();
        FSetSysAlarm(start + 30, func() WorldTrace('alarmRan), []);
        WorldTrace(FPowerOff());
        WorldTrace(TimeInSeconds() - start);
        0 end})");
    HostBatterySetSource(OnMains);
    HostPowerWindowOpened();
    long sleeps = static_cast<long>(HostPowerSleeps());
    long ignored = 0;
    long error = SendRunScriptEvent("receiver", "PowerOff", nullptr, 0, &ignored);
    KernelTrace("power off: error %ld, slept %ld", error, static_cast<long>(HostPowerSleeps()) - sleeps);
    // The alarm's event waits on the world's port behind the script's.
    Sleep(kSeconds);
    HostBatterySetSource(nullptr);
  });
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(WithoutBootLines(result),
            (Lines{"script alarm", "script 30", "power off: error 0, slept 1", "script alarmRan"}))
      << result.errors;
}

// An alarm that does not wake the machine fires while it sleeps, and the sleep goes on to the alarm
// that wakes it.
unsigned long gSleepStart = 0;
unsigned long gSleepsBefore = 0;
long TraceAlarmDuringSleep(void*) {
  KernelTrace("alarm without waking at %lu, after sleep %lu", GetRealTimeClock() - gSleepStart,
              HostPowerSleeps() - gSleepsBefore);
  return 0;
}

TEST(VeltWorld, APowerOffSleepsThroughAnAlarmThatDoesNotWakeItUntilOneThatDoes) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({PowerOff: func(data) begin
        local start := TimeInSeconds();
        FSetSysAlarm(start + 30, func() nil, []);
        WorldTrace(FPowerOff());
        WorldTrace(TimeInSeconds() - start);
        0 end})");
    HostBatterySetSource(OnMains);
    HostPowerWindowOpened();
    unsigned long name = 0;
    KernelCheck(TURealTimeAlarm::NewName(&name) == 0, "an alarm name");
    gSleepStart = GetRealTimeClock();
    gSleepsBefore = HostPowerSleeps();
    TTime when(TURealTimeAlarm::Time().ConvertTo(kSeconds) + 10, kSeconds);
    KernelCheck(TURealTimeAlarm::SetAlarm(name, when, TraceAlarmDuringSleep, nullptr, 0, 0) == 0,
                "the alarm is set");
    long ignored = 0;
    long error = SendRunScriptEvent("receiver", "PowerOff", nullptr, 0, &ignored);
    KernelTrace("power off: error %ld, slept %lu", error, HostPowerSleeps() - gSleepsBefore);
    HostBatterySetSource(nullptr);
  });
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(WithoutBootLines(result), (Lines{"alarm without waking at 10, after sleep 1", "script alarm",
                                             "script 30", "power off: error 0, slept 2"}))
      << result.errors;
}

TEST(VeltWorld, ForksGetTheInterpreterNumbersOneAndTwoAboveTheMainFork) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({ok: begin ForkTwice(); true end})");
    Sleep(kSeconds);
  });
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(WithoutBootLines(result),
            (Lines{"main buffer -1024, mark 1", "forks made: 0 0", "fork interpreters: 1 2"}))
      << result.errors;
}

TEST(VeltWorld, ARunScriptEventCutsLongNamesTo63Characters) {
  std::string name(70, 'n');
  TRunScriptEvent event(name.c_str(), "Message", nullptr, 0);
  EXPECT_EQ(std::string(event.fReceiverName), std::string(63, 'n'));
  EXPECT_EQ(std::string(event.fMessageName), "Message");
  EXPECT_EQ(sizeof event, 184u);
  EXPECT_EQ(event.fCode, kVeltEventRunScript);
}

// Sends an event of the world's class and id with that code and payload words; answers the send's
// result.
long SendCode(const char* code, std::vector<unsigned long> payload) {
  struct {
    TVeltWorldEvent header;
    unsigned long words[6];
  } event{};
  event.header.fEventClass = kVeltWorldName;
  event.header.fEventID = kVeltIdleId;
  event.header.fCode = AEventCode(*reinterpret_cast<const char(*)[5]>(code));
  for (size_t k = 0; k < payload.size() && k < 6; ++k)
    event.words[k] = payload[k];
  unsigned long replySize = 0;
  return SendToWorld(&event.header, sizeof event, &replySize);
}

TEST(VeltWorld, RedrawInfraredAndNewCardEventsReachTheViewsRootAndCardHandler) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({ok: begin
        AddView(GetRoot(), {viewClass: 74, viewFlags: 1, viewBounds: {left: 10, top: 10, right: 40, bottom: 40},
                            viewDrawScript: func() WorldTrace('drawn)});
        GetRoot().IRConnectRequest := func() WorldTrace('irconnect);
        functions.HandleCardEvent := func(kind, args)
          begin WorldTrace(kind); WorldTrace(args[0]); WorldTrace(args[1][0]); WorldTrace(Length(args[1])) end;
        true end})");
    Sleep(100 * kMilliseconds);
    for (Rect area : {Rect{5, 15, 48, 32}, Rect{200, 200, 210, 210}}) {
      TVeltRedrawEvent redraw;
      redraw.fEventClass = kVeltWorldName;
      redraw.fTop = area.top;
      redraw.fLeft = area.left;
      redraw.fBottom = area.bottom;
      redraw.fRight = area.right;
      unsigned long replySize = 0;
      KernelTrace("redraw at %d: %ld", area.top, SendToWorld(&redraw, sizeof redraw, &replySize));
    }
    KernelTrace("infrared: %ld", SendCode("irMC", {}));
    // A new card: its number and up to four types, the zero ones left out.
    KernelTrace("card: %ld", SendCode("card", {7, AEventCode("ata "), 0, AEventCode("mdm "), 0}));
  });
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(
      WithoutBootLines(result),
      (Lines{"script drawn", "script drawn", "redraw at 5: 0", "redraw at 200: 0", "script irconnect",
             "infrared: 0", "script WeirdCardInserted", "script 7", "script ata ", "script 2", "card: 0"}))
      << result.errors;
}

// The classes whose libraries lie above the view system open as themselves in the booted world, not as
// plain views that draw nothing (a book page's header and text blocks are paragraphs).
TEST(VeltWorld, ParagraphPolygonAndStyledTextTemplatesOpenAsTheirClasses) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({ok: begin
        foreach c in [81, 82, 108] do
          WorldTrace(ViewClassOf(AddView(GetRoot(), {viewClass: c, viewFlags: 1, text: "A",
                                  viewBounds: {left: 10, top: 10, right: 100, bottom: 40}})));
        true end})");
  });
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(WithoutBootLines(result), (Lines{"script 81", "script 82", "script 108"})) << result.errors;
}

TEST(VeltWorld, OneCallRunsAtMostTenDelayedActionsAndArmsIdlingForTheRest) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({Split: func(data) RunDelayedOnce(12)})");
    long ran = 0;
    long error = SendRunScriptEvent("receiver", "Split", nullptr, 0, &ran);
    KernelTrace("answered %ld %ld", error, ran);
  });
  EXPECT_EQ(result.failures, Lines{});
  Lines expected;
  for (long k = 0; k < 10; ++k)
    expected.push_back("delayed " + std::to_string(k));
  expected.push_back("one call ran 10, idle armed 1");
  // The two left run on the next call, before the event is answered.
  expected.push_back("delayed 10");
  expected.push_back("delayed 11");
  expected.push_back("answered 0 10");
  EXPECT_EQ(WithoutBootLines(result), expected) << result.errors;
}

// External handlers of the test: 'tst1' traces each event and its instances; 'thro' throws.
long gExternalInstances = 0;
class TTestExternalHandler : public TExternalVeltEventHandler {
 public:
  static const TClassInfo kClassInfo;
  void New() { ++gExternalInstances; }
  void Delete() { --gExternalInstances; }
  long HandleEvent(TExternalVeltEvent* event) override {
    KernelTrace("external %lx, instances %ld", event->fType, gExternalInstances);
    return 0;
  }
};
const TClassInfo TTestExternalHandler::kClassInfo = MakeClassInfo<TTestExternalHandler>(
    "TTestExternalHandler", kExternalVeltEventHandlerInterface, "tst1\0\0");

class TThrowingExternalHandler : public TExternalVeltEventHandler {
 public:
  static const TClassInfo kClassInfo;
  long HandleEvent(TExternalVeltEvent*) override {
    Throw("evt.ex", reinterpret_cast<void*>(-1), nullptr);
    return 0;
  }
};
const TClassInfo TThrowingExternalHandler::kClassInfo = MakeClassInfo<TThrowingExternalHandler>(
    "TThrowingExternalHandler", kExternalVeltEventHandlerInterface, "thro\0\0");

TEST(VeltWorld, ExternalEventsFindTheirHandlerByTypeOnceAndReportFailures) {
  KernelWorldResult result = RunBootedWorld([] {
    TTestExternalHandler::kClassInfo.Register();
    TThrowingExternalHandler::kClassInfo.Register();
    BootWorld(nullptr);
    for (const char* type : {"tst1", "tst1", "none", "thro"}) {
      TExternalVeltEvent event;
      event.fEventClass = kVeltWorldName;
      event.fType = AEventCode(*reinterpret_cast<const char(*)[5]>(type));
      unsigned long replySize = 0;
      long sent = SendToWorld(&event, sizeof event, &replySize);
      KernelTrace("%s: sent %ld, error %ld", type, sent, event.fError);
    }
    long deleted = DeleteExternalVeltEventHandler(AEventCode("tst1"), nullptr, true);
    KernelTrace("delete by type: %ld, instances %ld", deleted, gExternalInstances);
    KernelTrace("again: %ld", DeleteExternalVeltEventHandler(AEventCode("tst1"), nullptr, true));
    // Found by handler: the entry of 'thro', whatever type is given.
    SExternalVeltEventListEntry* entry = nullptr;
    if (gExternalVeltEventHandlerList != nullptr && gExternalVeltEventHandlerList->Count() == 1)
      entry = static_cast<SExternalVeltEventListEntry*>(gExternalVeltEventHandlerList->First());
    KernelCheck(entry != nullptr && entry->type == AEventCode("thro"),
                "the throwing handler's entry is left");
    if (entry != nullptr)
      KernelTrace("delete by handler: %ld", DeleteExternalVeltEventHandler(0, entry->handler, true));
    KernelTrace("list empty: %d", static_cast<int>(gExternalVeltEventHandlerList->Count() == 0));
  });
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(
      WithoutBootLines(result),
      (Lines{"external 74737431, instances 1", "tst1: sent 0, error 0", "external 74737431, instances 1",
             "tst1: sent 0, error 0", "none: sent 0, error -10067", "thro: sent 0, error -10037",
             "delete by type: 0, instances 0", "again: -10067", "delete by handler: 0", "list empty: 1"}))
      << result.errors;
}

TEST(VeltWorld, TheListTestersMatchEntriesByTypeAndByHandler) {
  auto* handler = reinterpret_cast<TExternalVeltEventHandler*>(0x1000);
  SExternalVeltEventListEntry entry{AEventCode("abcd"), handler};
  TExternalVeltEventListTypeTester byType;
  byType.SetType(AEventCode("abcd"));
  EXPECT_EQ(byType.TestItem(&entry), 0);
  byType.SetType(AEventCode("abce"));
  EXPECT_NE(byType.TestItem(&entry), 0);
  TExternalVeltEventListHandlerTester byHandler;
  byHandler.SetHandler(handler);
  EXPECT_EQ(byHandler.TestItem(&entry), 0);
  byHandler.SetHandler(nullptr);
  EXPECT_NE(byHandler.TestItem(&entry), 0);
}

TEST(VeltWorld, PackageEventsForUnknownPackagesCallNoScript) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({ok: begin
        functions.RegisterNewPackage := func(p, s, flag) WorldTrace('registered);
        functions.RemovePackage := func(p) WorldTrace('removed);
        true end})");
    KernelTrace("new: %ld", SendCode("scp!", {1, 0x7FFF}));
    KernelTrace("gone: %ld", SendCode("scp!", {2, 0x7FFF}));
  });
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(WithoutBootLines(result), (Lines{"new: 0", "gone: 0"})) << result.errors;
}

// A splash source without a picture whose text lines, when it gives them, are the first and the third.
bool gSplashLines = false;
class TTestSplashLines : public TSplashScreenInfo {
 public:
  static const TClassInfo kClassInfo;
  bool GetSplashPicture(const uint8_t**) override { return false; }
  bool GetSplashTextLine(long index, const unsigned short** text) override {
    static const unsigned short kFirst[] = {'W', 'W', 'W', 'W', 0};
    static const unsigned short kThird[] = {'M', 'M', 0};
    if (!gSplashLines || (index != 0 && index != 2)) return false;
    *text = index == 0 ? kFirst : kThird;
    return true;
  }
};
const TClassInfo TTestSplashLines::kClassInfo =
    MakeClassInfo<TTestSplashLines>(kMainSplashScreenInfo, kSplashScreenInfoInterface);

std::vector<unsigned long> ScreenPixels() {
  PixelMap screen{};
  GetGrafInfo(kGrafInfoPixelMap, &screen);
  std::vector<unsigned long> pixels;
  for (long v = 0; v < screen.bounds.bottom; ++v)
    for (long h = 0; h < screen.bounds.right; ++h)
      pixels.push_back(GetPixel(&screen, h, v));
  return pixels;
}

// The splash screen drawn without and with the text lines; for each band of the 7 rows above a
// baseline (170, 160 and 150 above the bottom, and one lower), whether the lines changed it and whether
// the changed columns are centred on the 320-pixel screen.
Ref FDrawSplashForTest(const RefVar&) {
  auto* notebook = dynamic_cast<TNotebook*>(gApplication);
  gSplashLines = false;
  notebook->DrawSplashScreen();
  std::vector<unsigned long> without = ScreenPixels();
  gSplashLines = true;
  notebook->DrawSplashScreen();
  std::vector<unsigned long> with = ScreenPixels();
  for (long above : {170L, 160L, 150L, 100L}) {
    long first = -1;
    long last = -1;
    for (long v = 480 - above - 7; v < 480 - above; ++v)
      for (long h = 0; h < 320; ++h)
        if (without[static_cast<size_t>(v * 320 + h)] != with[static_cast<size_t>(v * 320 + h)]) {
          if (first < 0 || h < first) first = h;
          last = std::max(last, h);
        }
    long middle = first < 0 ? -1 : (first + last) / 2;
    KernelTrace("%ld above: %s, centred %d", above, first < 0 ? "blank" : "text",
                static_cast<int>(middle >= 155 && middle <= 165));
  }
  return NILREF;
}

TEST(VeltWorld, TheSplashRecordsTextLinesAreDrawnCentredAboveTheBottom) {
  KernelWorldResult result = RunBootedWorld([] {
    TTestSplashLines::kClassInfo.Register();
    BootWorld(R"({Splash: func(data) DrawSplashForTest()})");
    RefVar functions(gFunctionFrame);
    SetFrameSlot(functions, RefVar(Intern("DrawSplashForTest")),
                 RefVar(MakeCFunction(FDrawSplashForTest, 0, nullptr)));
    long ignored = 0;
    KernelTrace("sent %ld", SendRunScriptEvent("receiver", "Splash", nullptr, 0, &ignored));
  });
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(WithoutBootLines(result),
            (Lines{"170 above: text, centred 1", "160 above: blank, centred 0", "150 above: text, centred 1",
                   "100 above: blank, centred 0", "sent 0"}))
      << result.errors;
}

TEST(VeltWorld, APortraitPreferenceDoesNotTurnALandscapeScreen) {
  struct Case {
    long current;
    Ref preference;
    long chosen;
  };
  const Case cases[] = {
      {0, NILREF, 0},     {1, NILREF, 1},     {1, MAKEINT(0), 1}, {3, MAKEINT(2), 3}, {1, MAKEINT(3), 3},
      {0, MAKEINT(1), 1}, {2, MAKEINT(0), 0}, {0, MAKEINT(2), 2}, {3, MAKEINT(1), 1}, {1, TRUEREF, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NotebookOrientation(c.current, c.preference), c.chosen) << c.current;
}

// A battery that is dead for the first reads and then on external power.
int gBatteryReads = 0;
bool DeadThenOnMains(HostBatteryReading* reading) {
  ++gBatteryReads;
  reading->percent = 0;
  reading->onMains = gBatteryReads > 2 ? 1 : 0;
  return true;
}

TEST(VeltWorld, TheMinimumBatteryCheckSleepsWhileTheBatteryIsDeadUntilExternalPower) {
  KernelWorldResult result = RunBootedWorld([] {
    BootWorld(R"({Check: func(data) if MinimumBatteryCheck() then 1 else 0,
                  PowerOff: func(data) begin WorldTrace(FPowerOff()); 0 end})");
    long sleeps = static_cast<long>(HostPowerSleeps());
    gBatteryReads = 0;
    HostBatterySetSource(DeadThenOnMains);
    HostPowerWakeAfter(1000);
    long waited = -1;
    long error = SendRunScriptEvent("receiver", "Check", nullptr, 0, &waited);
    KernelTrace("check: error %ld, waited %ld, slept %ld", error, waited,
                static_cast<long>(HostPowerSleeps()) - sleeps);
    // On external power from now on: a power-off woken after a second does not wait for the battery.
    HostPowerWakeAfter(1000);
    long ignored = 0;
    KernelTrace("power off: error %ld", SendRunScriptEvent("receiver", "PowerOff", nullptr, 0, &ignored));
    KernelTrace("slept %ld", static_cast<long>(HostPowerSleeps()) - sleeps);
    HostBatterySetSource(nullptr);
  });
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(WithoutBootLines(result),
            (Lines{"check: error 0, waited 1, slept 1", "script because", "power off: error 0", "slept 2"}))
      << result.errors;
}

class BootResultsTest : public ObjectSystemTest {};

TEST_F(BootResultsTest, BootResultsLeaveAnEmptyFileNamedForSuccessOrFailure) {
  InitObjects();
  char directory[] = "/tmp/velt-boot-results-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(directory), 0);
  std::FILE* stale = std::fopen("bootFailure", "w");
  ASSERT_NE(stale, nullptr);
  std::fputs("stale", stale);
  std::fclose(stale);
  // The wake-up reasons of a power-off, as scripts see them.
  const std::pair<unsigned long, const char*> reasons[] = {
      {0, "because"},  {1, "because"}, {2, "serialgpi"},    {3, "alarm"},  {4, "user"},
      {5, "cardlock"}, {6, "because"}, {7, "InterConnect"}, {9, "because"}};
  for (const auto& [reason, name] : reasons)
    EXPECT_STREQ(SymbolName(PowerOffReasonSymbol(reason)), name) << reason;
  EXPECT_EQ(FBootSucceeded(gNoRef, RefVar(NILREF)), NILREF);
  EXPECT_EQ(FBootSucceeded(gNoRef, RefVar(TRUEREF)), NILREF);
  struct stat info {};
  EXPECT_EQ(stat("bootFailure", &info), 0);
  EXPECT_EQ(info.st_size, 0);
  EXPECT_EQ(stat("bootResults", &info), 0);
  EXPECT_EQ(info.st_size, 0);
  unlink("bootFailure");
  unlink("bootResults");
  ASSERT_EQ(chdir(previous), 0);
  rmdir(directory);
}

// A protocol of the test's own whose instances run a monitor: operation 1 adds its two arguments.
class TTestAdder : public TProtocol {
 public:
  static const TClassInfo kClassInfo;
  static long MonitorEntry(void* instance, long request, void* block) {
    auto* args = static_cast<ProtocolMonitorArgs*>(block);
    args->result = request == 0 ? args->a1 + args->a2 : -1;
    return 0;
  }
  long New() { return StartMonitor(4096, 0, AEventCode("addr"), false); }
};
const TClassInfo TTestAdder::kClassInfo =
    MakeClassInfo<TTestAdder>("TTestAdderImpl", "TTestAdder", "sums\0two\0\0", 3, &TTestAdder::MonitorEntry);

TEST(VeltWorld, ProtocolNativesWalkMakeCallAndDestroyARegisteredProtocol) {
  KernelWorldResult result = RunBootedWorld([] {
    TTestAdder::kClassInfo.Register();
    BootWorld(R"({Go: func(data) begin
        local c := ClassInfoByName("TTestAdder", nil, nil);
        WorldTrace(Intern(c:ImplementationName()));
        WorldTrace(c:Version());
        WorldTrace(Intern(c:GetCapability("sums")));
        WorldTrace(c:HasCapability("nothing"));
        local found := nil;
        local walk := NextClassInfo(nil, nil);
        while walk do begin
          if StrEqual(walk:InterfaceName(), "TTestAdder") then found := true;
          walk := NextClassInfo(walk, nil)
        end;
        WorldTrace(found);
        local i := NewByName("TTestAdder", nil, nil);
        WorldTrace(i:Dispatch(['long, 'long], [30, 12], 1, 'long));
        try i:Dispatch([], [], 0, 'long) onexception |evt.ex.fr| do WorldTrace(CurrentException().error);
        local j := c:New();
        WorldTrace(j:Dispatch(['long, 'long], [-5, 2], 1, 'long));
        j:Destroy();
        WorldTrace(j._instance);
        j:Destroy();
        try j:Dispatch(['long], [1], 1, 'long) onexception |evt.ex.fr| do WorldTrace(CurrentException().error);
        i._instance := i._instance + 4;
        try i:Dispatch(['long], [1], 1, 'long) onexception |evt.ex.fr| do WorldTrace(CurrentException().error);
        0 end})");
    long ignored = 0;
    KernelTrace("sent %ld", SendRunScriptEvent("receiver", "Go", nullptr, 0, &ignored));
  });
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(WithoutBootLines(result), (Lines{"script TTestAdderImpl", "script 3", "script two", "script NIL",
                                             "script non-nil", "script 42", "script -10005", "script -3",
                                             "script NIL", "script -10005", "script -10005", "sent 0"}))
      << result.errors;
}

// ----- Storage cards in the booted world -----

// A second of the simulated clock: a card's detection, recognition and the store manager's round
// trips with the world end well within it.
constexpr unsigned long kCardSettle = 3686400;

// `KeepCardPackage(name)`: keeps a package of one data part on the card's store (the last store);
// answers the store's result.
Ref FKeepCardPackage(const RefVar&, const RefVar& name) {
  RefVar text(name);
  std::u16string packageName;
  for (const UniChar* c = GetCString(text); *c != 0; ++c)
    packageName.push_back(static_cast<char16_t>(*c));
  RefVar stores(GetStores());
  RefVar card(GetArraySlotRef(stores.Get(), Length(stores) - 1));
  unsigned long id = 0;
  return MAKEINT(KeepDataPackageOn(card, packageName, &id));
}

// The world's scripts trace the stores and the packages they see: the number of stores, then the
// installed packages that live on a store other than the internal one.
constexpr const char* kCardWorldSetup = R"({ok: begin
    // The user formats a blank card; every other question goes to the system's own handler.
    vars.systemCardEvent := functions.HandleCardEvent;
    functions.HandleCardEvent := func(event, arguments)
      if event = '|Format?| then true else call vars.systemCardEvent with (event, arguments);
    true end,
  Trace: func(data) begin
    local stores := GetStores();
    WorldTrace(Length(stores));
    foreach package in GetPackages() do
      if package.store <> stores[0] then WorldTrace(if package.store = stores[Length(stores) - 1]
                                                    then 'onTheCard else 'onAGoneStore);
    0 end,
  Keep: func(data) begin WorldTrace(KeepCardPackage("card:TEST")); 0 end,
  Busy: func(data) begin MarkSlotBusy('test, 0, "Notes"); 0 end,
  NotBusy: func(data) begin MarkSlotNotBusy('test, 0); 0 end,
  Rename: func(data) begin
    local stores := GetStores();
    stores[Length(stores) - 1]:SetName("Back");
    WorldTrace(StrEqual(stores[Length(stores) - 1]:GetName(), "Back"));
    0 end})";

void SendToCardWorld(const char* message) {
  long ignored = 0;
  SendRunScriptEvent("receiver", message, nullptr, 0, &ignored);
}

// The card server's view of socket 0: whether the card is in use, pulled or awaited, and whether the
// reinsert alert is up.
void TraceCardPresence(const char* label) {
  KernelTrace("%s: presence %lu, alert %d", label,
              gSocketStates[0] != nullptr ? gSocketStates[0]->presenceState : 99,
              static_cast<int>((gCardServer->AlertStatus() & 0x80000000) != 0));
}

// The text of the reinsert alert.
void TraceReinsertAlertText() {
  std::string text;
  for (const UniChar* c = gCardServer->ReinsertDialog()->fTextBuffer; *c != 0; ++c)
    text.push_back(static_cast<char>(*c));
  KernelTrace("alert text: %s", text.c_str());
}

// Boots the world with a blank card made in `file`, then puts the card in: the world formats and mounts
// it.
void BootWorldWithACard(const card_image_files::TemporaryCardFile& file) {
  KernelCheck(HostCardCreate(file.CPath(), 2, "World") == 0, "the card image was made");
  BootWorld(kCardWorldSetup);
  KernelCheck(HostCardInsert(0, file.CPath(), 0) == 0, "the card went in");
  Sleep(kCardSettle);
}

void TraceCardWorld() {
  SendToCardWorld("Trace");
}

// A package kept on a card's store is installed from there; the system's card handler takes it away
// with the card's store when the card is pulled out, and brings it back from the store's package
// directory when the card is put back.
TEST(VeltWorld, APulledCardsPackagesGoWithItsStoreAndComeBackWithIt) {
  PackageHookScope hooks;
  KernelWorldResult result = RunBootedWorld([] {
    card_image_files::TemporaryCardFile file("world");
    BootWorldWithACard(file);
    SendToCardWorld("Keep");
    TraceCardWorld();
    HostCardRemove(0);
    Sleep(kCardSettle);
    TraceCardWorld();
    KernelCheck(HostCardInsert(0, file.CPath(), 0) == 0, "the card went in again");
    Sleep(kCardSettle);
    TraceCardWorld();
    HostCardRemove(0);
    Sleep(kCardSettle);
    TraceCardWorld();
  });
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(WithoutBootLines(result), (Lines{"script 0", "script 2", "script onTheCard", "script 1",
                                             "script 2", "script onTheCard", "script 1"}))
      << result.errors;
}

// A card pulled out while something on it is in use is asked back and awaited: the card server shows
// the reinsert alert naming what uses it and, when the same card is put back, resumes it for its store, which
// is then used as before; once nothing uses it, the card comes out with its store.
TEST(VeltWorld, ACardAskedBackIsAwaitedAndResumedWhenItIsPutBack) {
  KernelWorldResult result = RunBootedWorld([] {
    card_image_files::TemporaryCardFile file("world");
    BootWorldWithACard(file);
    TraceCardPresence("in");
    SendToCardWorld("Busy");
    HostCardRemove(0);
    Sleep(kCardSettle);
    TraceCardPresence("pulled while busy");
    TraceReinsertAlertText();
    TraceCardWorld();
    KernelCheck(HostCardInsert(0, file.CPath(), 0) == 0, "the card went in again");
    Sleep(kCardSettle);
    TraceCardPresence("put back");
    TraceCardWorld();
    SendToCardWorld("Rename");
    // Pulled again while still in use: asked back and resumed again.
    HostCardRemove(0);
    Sleep(kCardSettle);
    TraceCardPresence("pulled again while busy");
    KernelCheck(HostCardInsert(0, file.CPath(), 0) == 0, "the card went in a third time");
    Sleep(kCardSettle);
    TraceCardPresence("put back again");
    SendToCardWorld("NotBusy");
    HostCardRemove(0);
    Sleep(kCardSettle);
    TraceCardPresence("pulled");
    TraceCardWorld();
  });
  EXPECT_EQ(result.failures, Lines{});
  EXPECT_EQ(WithoutBootLines(result),
            (Lines{"in: presence 1, alert 0", "pulled while busy: presence 3, alert 1",
                   "alert text: Package \"Notes\" is still using this card. Please insert the card again.",
                   "script 2", "put back: presence 1, alert 0", "script 2", "script non-nil",
                   "pulled again while busy: presence 3, alert 1", "put back again: presence 1, alert 0",
                   "pulled: presence 0, alert 0", "script 1"}))
      << result.errors;
}

}  // namespace
}  // namespace velt_world_test
