// The veltorscript command. Start-up runs in a fixed order: options, the object file (located, its
// stamp checked, imported), the heap, the objects, the natives, the stores, the read-eval-print
// translators (which print the banner), `ROMConstant`; the batch modes; the display (graphics, the host
// screen and the views); then the run arguments, or the loop on standard input. Everything runs on the
// process's one thread.
#include "tool/CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>
#include "base/Exceptions.h"
#include "base/HeapSetup.h"
#include "base/Memory.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "comms/scripting/FrameTranslators.h"
#include "compiler/CompilerEntry.h"
#include "compiler/CompilerErrors.h"
#include "interpreter/BuiltObjects.h"
#include "interpreter/NativeTable.h"
#include "interpreter/ObjectStartup.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "interpreter/VSProfiler.h"
#include "kernel/Boot.h"
#include "kernel/UserTime.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/HostTasks.h"
#include "objects/BakedImages.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/REPOutput.h"
#include "packages/PackageClient.h"
#include "packages/Units.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/natives/WordRecognizer.h"
#include "recognition/framework/Calibration.h"
#include "stores/setup/StoreSetup.h"
#include "system/HostBattery.h"
#include "system/PowerManager.h"
#include "system/StrokeJournal.h"
#include "system/world/VeltWorld.h"
#include "tool/BatchModes.h"
#include "tool/BuiltTreeObjects.h"
#include "tool/DisplayStartup.h"
#include "tool/HostKeyboard.h"
#include "tool/HostSoundDriver.h"
#include "tool/HostWindow.h"
#include "tool/IMAConversions.h"
#include "tool/ObjectPrinter.h"
#include "tool/ObjectsFile.h"
#include "tool/Pending.h"
#include "tool/ProfilerHooks.h"
#include "tool/ROMConstant.h"
#include "tool/ReadEvalPrint.h"
#include "tool/ToolErrors.h"
#include "tool/ToolboxGlobals.h"
#include "tool/Translators.h"
#include "tool/UTF8Text.h"
#include "tool/nub/KivoNub.h"

namespace {

bool Is(const char* argument, const char* option) {
  return std::strcmp(argument, option) == 0;
}

// An integer in the base its prefix gives: decimal, "0x" hexadecimal or leading-0 octal.
int64_t ReadInteger(const char* text, char** end) {
  return std::strtoll(text, end, 0);
}

// "<width>x<height>" with an optional "x<depth>"; width and height at least 1.
bool ReadDisplaySize(const char* text, SCommandLineOptions* options) {
  char* end = nullptr;
  int64_t width = ReadInteger(text, &end);
  if (*end != 'x') return false;
  int64_t height = ReadInteger(end + 1, &end);
  int64_t depth = 1;
  if (*end == 'x') depth = ReadInteger(end + 1, &end);
  if (width < 1 || height < 1) return false;
  options->displayWidth = width;
  options->displayHeight = height;
  options->displayDepth = depth;
  return true;
}

int UsageError() {
  std::fputs(kUsageText, stderr);
  return kExitUsage;
}

// The sum of the object heap and the standalone heap's own share, kept within the signed range.
Size StandaloneHeapSize(int64_t heapSize) {
  if (heapSize > INT64_MAX - kStandaloneHeapExtra) return static_cast<Size>(INT64_MAX);
  return static_cast<Size>(heapSize + kStandaloneHeapExtra);
}

// The "--heap" size: a whole decimal number or "0x" and hexadecimal digits, nothing before or after
// them. A number past the signed 64-bit range reads as INT64_MAX, which no heap can have.
bool ReadHeapSize(const char* text, int64_t* size) {
  int base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  if (*text == 0) return false;
  uint64_t value = 0;
  for (; *text != 0; ++text) {
    int digit;
    char c = *text;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    value = value > (static_cast<uint64_t>(INT64_MAX) - static_cast<uint64_t>(digit)) /
                        static_cast<uint64_t>(base)
                ? static_cast<uint64_t>(INT64_MAX)
                : value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  *size = static_cast<int64_t>(value);
  return true;
}

// Explains a heap size that the program cannot start with; answers the exit status.
int HeapSizeError(int64_t heapSize, const char* reason) {
  std::fprintf(stderr, "%s: --heap %lld %s; it takes %lld to %lld bytes\n", kToolName,
               static_cast<long long>(heapSize), reason, static_cast<long long>(kMinimumToolHeapSize),
               static_cast<long long>(kMaximumToolHeapSize));
  return kExitFailure;
}

// Makes the standalone heap; answers an exit status to end with when its memory cannot be had, or -1.
int StartStandaloneHeap(int64_t heapSize) {
  InitHostStandaloneHeap(StandaloneHeapSize(heapSize));
  if (gKernelHeap == nullptr) return HeapSizeError(heapSize, "is more memory than this host gives");
  return -1;
}

// Whether the object file was named by an option or the environment rather than found.
bool ObjectsFileNamed(const SCommandLineOptions& options) {
  const char* variable = std::getenv("VELTOR_OBJECTS");
  return options.objectPath != nullptr || (variable != nullptr && variable[0] != 0);
}

// The program's own object file (not one named by an option or the environment) has the baked image
// its build made beside it: the same objects laid out for this host at a fixed address, mapped there
// and used where they lie. True when it was; where that address is taken, the caller imports the built
// file (an import after an adoption keeps the adopted objects). The baked image is opened once: its
// age, head and stamp are read and it is mapped through that one descriptor.
bool AdoptBakedCompanion(const char* path, THostOpenFile& file, bool named) {
  if (named) return false;
  THostOpenFile baked;
  if (HostOpenBakedCompanion(path, file, &baked) == nullptr) return false;
  const struct stat* info = baked.Status();
  size_t length = 0;
  const unsigned char* head = baked.Head(&length);
  if (info == nullptr || info->st_size < 0) return false;
  HostInstallObjectMappers();
  return AdoptProgramBakedObjectsFrom(baked.Descriptor(), head, length,
                                      static_cast<unsigned long>(info->st_size)) == 0;
}

// The file at path, open in file from its search, or opened now. One that does not open passes the
// stamp check; its import says why it cannot be used.
void OpenObjectsFile(const char* path, THostOpenFile& file) {
  if (!file.IsOpen()) file.Open(path);
}

// Finds, checks and imports the object file; answers an exit status to end with, or -1 to go on.
int LoadObjects(const SCommandLineOptions& options, const char* programPath) {
  const char* path = options.objectPath;
  bool named = ObjectsFileNamed(options);
  bool found = path == nullptr;
  // The object file is opened once, by its search or here, and read through that descriptor until
  // its baked image is adopted.
  THostOpenFile file;
  if (found) path = HostStartedObjectsFile(programPath, kCompiledInObjectsPath, &file);
  if (path == nullptr) {
    HostObjectsFileMissing(kToolName, kCompiledInObjectsPath);
    std::fputs(kNoObjectsHint, stderr);
    return kExitFailure;
  }
  // Past the baked image's adoption the file is named in messages, spelled as the host spells it.
  auto spelled = [&]() -> const char* {
    if (!found) return path;
    static std::string kept;
    kept = path;
    const char* host = HostDefaultObjectsFile(programPath, kCompiledInObjectsPath);
    return host != nullptr ? host : kept.c_str();
  };
  bool batch = options.roundTripRecords != nullptr || options.compileRecords != nullptr;
  OpenObjectsFile(path, file);
  if (!batch && HostObjectsFileMatches(file) == 0) {
    HostObjectsFileMismatch(kToolName, spelled(), kCompiledInObjectsPath);
    return kExitFailure;
  }
  if (int status = StartStandaloneHeap(options.heapSize); status >= 0) return status;
  if (AdoptBakedCompanion(path, file, named)) return -1;
  file.Close();
  path = spelled();
  if (ImportROMObjectsFromFile(path) != 0) {
    std::fprintf(stderr, "%s: no ROM image at %s; running without the ROM's objects\n", kToolName, path);
  }
  return -1;
}

// Starts the host display and the views on this thread; false, after saying why, when the driver
// refuses the size or depth.
bool StartDisplay(const SCommandLineOptions& options) {
  auto fits = [](int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; };
  if (fits(options.displayWidth, 1, kMaxDisplaySide) && fits(options.displayHeight, 1, kMaxDisplaySide) &&
      fits(options.displayDepth, 1, 8) &&
      HostStartViews(static_cast<long>(options.displayWidth), static_cast<long>(options.displayHeight),
                     static_cast<long>(options.displayDepth)) != nullptr)
    return true;
  std::fprintf(
      stderr,
      "%s: --display %lldx%lldx%lld: a screen takes sides of 1 to %lld pixels and a depth of 1, 2, 4 or 8\n",
      kToolName, static_cast<long long>(options.displayWidth), static_cast<long long>(options.displayHeight),
      static_cast<long long>(options.displayDepth), static_cast<long long>(kMaxDisplaySide));
  return false;
}

// Compiles and runs one "-e" source, printing its result on a line of its own.
void RunSource(const char* text) {
  RefVar source(HostSourceStringOfUTF8(text, std::strlen(text)));
  RefVar codeBlock(ParseString(source));
  if (ISNIL(codeBlock)) return;
  RefVar context(gREPContext);
  RefVar result(InterpretBlock(codeBlock, context));
  PrintObject(result, 0);
  gREPout->Print("\r");
}

// Reports that a source file could not be opened, naming it: the compiler's message does not say
// which file it was.
void NotifyUnopenedFile(const Exception* failed, const char* path) {
  std::string message = std::string(kCantOpenFileMessage) + " " + path;
  Exception named = *failed;
  named.data = message.data();
  named.destructor = nullptr;
  gREPout->ExceptionNotify(&named);
}

// Runs the arguments from first on; answers whether any source or file ran, sets *interactive when
// "-i" was among them and *failed when a file could not be opened or a source or file ended with an
// exception.
bool RunArguments(int argc, char** argv, int first, bool* interactive, bool* failed) {
  bool ran = false;
  for (int k = first; k < argc; ++k) {
    const char* argument = argv[k];
    if (Is(argument, "-i")) {
      *interactive = true;
      continue;
    }
    const char* source = nullptr;
    if (Is(argument, "-e") && k + 1 < argc) source = argv[++k];
    {
      TExceptionHandler handler;
      Exception* caught = handler.Run([&] {
        if (source != nullptr) {
          RunSource(source);
        } else {
          ParseFile(argument, failed);
        }
      });
      if (caught != nullptr) {
        // Exceptions inside a file end at the file's own handler, so one that leaves it is the
        // failure to open it.
        const char* message = ExceptionMessage(caught);
        if (source == nullptr && message != nullptr && std::strcmp(message, kCantOpenFileMessage) == 0) {
          NotifyUnopenedFile(caught, argument);
        } else {
          gREPout->ExceptionNotify(caught);
        }
        *failed = true;
      }
    }
    ClearRefHandles();
    ran = true;
  }
  return ran;
}

// ----- The system world (`--world`) -----
//
// The program as the embedding host of the system world: the world is configured with the display's
// size, and the kernel boots with the world's user main, which first boots the script world in the
// main task. The sources are the world's boot script; with sources the world runs on the simulated
// clock and the run ends once they have run and nothing is due any more (no idle time, delayed action
// or system alarm); without, it runs on the real clock until interrupted.

struct SWorldRun {
  int argc = 0;
  char** argv = nullptr;
  int first = 1;
  bool hasSources = false;
  bool scriptDone = false;
  bool failed = false;
  bool window = false;  // the run ends when the window closes, not when the sources have run
};
SWorldRun gWorldRun;

// Where Linux lists the machine's power supplies.
constexpr const char* kSysfsPowerSupplyDirectory = "/sys/class/power_supply";

void WorldStartDisplay(long width, long height, long depth) {
  HostStartDisplay(width, height, depth);
}

bool WorldRunBootScript() {
  bool interactive = false;
  bool failed = false;
  RunArguments(gWorldRun.argc, gWorldRun.argv, gWorldRun.first, &interactive, &failed);
  if (gREPout != nullptr) gREPout->Flush();
  return failed;
}

void WorldBootScriptDone(bool failed) {
  gWorldRun.failed = failed;
  gWorldRun.scriptDone = true;
}

// Nothing is due: the run ends once the sources have run and no system alarm is pending.
void WorldIdle() {
  if (!gWorldRun.hasSources || !gWorldRun.scriptDone || gWorldRun.window) return;
  unsigned char pending = 0;
  TTime when;
  long result = 0;
  if (TURealTimeAlarm::AlarmStatus(VeltAlarmName, &pending, &when, &result) == 0 && pending != 0) return;
  if (gREPout != nullptr) gREPout->Flush();
  std::fflush(stdout);
  HostStopTasks();
}

void WorldUserMain(void* data, unsigned long size, unsigned long taskId) {
  HostBootVeltWorld();
  DefineROMConstantFunction();
  // The embedding host's switches and battery, which a script presses and pins in its place.
  HostInstallPowerGlobals();
  // The host's entry to the word replay of stroke journals, for test scripts.
  InstallJournalHostNatives();
  if (gWorldRun.window) HostKeyboardStart();
  VeltUserMain(data, size, taskId);
}

// The embedding host's own devices: the window with its pen and power switch, the sound driver, the
// battery and the cards. Answers an exit status to end with, or -1 to go on.
int StartWorldHost(const SCommandLineOptions& options, long width, long height) {
  for (int socket = 0; socket < options.cardCount; ++socket) {
    if (HostCardInsert(static_cast<unsigned long>(socket), options.cards[socket], 0) != 0) {
      std::fprintf(stderr, "%s: --card %s: not a card image that can be inserted\n", kToolName,
                   options.cards[socket]);
      return kExitFailure;
    }
  }
  if (options.window && !HostWindowOpen(width, height, static_cast<long>(options.zoom)))
    return kWindowExitNoDisplay;
  HostInstallSoundDriver(options.window);
  if (!options.window) return -1;
  // The desktop's own battery, as Linux reports it.
  HostBatterySetSource(
      [](HostBatteryReading* reading) { return HostBatteryReadSysfs(kSysfsPowerSupplyDirectory, reading); });
  return -1;
}

int RunWorld(int argc, char** argv, const SCommandLineOptions& options, const char* objectsPath) {
  gWorldRun.argc = argc;
  gWorldRun.argv = argv;
  gWorldRun.first = options.firstRunArgument;
  gWorldRun.hasSources = options.firstRunArgument < argc;
  gWorldRun.window = options.window;
  long width = options.displayWidth >= 1 ? static_cast<long>(options.displayWidth) : 320;
  long height = options.displayHeight >= 1 ? static_cast<long>(options.displayHeight) : 480;
  long depth = options.displayWidth >= 1 ? static_cast<long>(options.displayDepth) : 1;
  if (int status = StartWorldHost(options, width, height); status >= 0) {
    // As every run of the world, this one ends the process here: the display libraries that failed to
    // start keep what they allocated.
    std::fflush(nullptr);
    _exit(status);
  }
  gObjectHeapSize = static_cast<long>(options.heapSize);
  gInitPrinterHook = InitPrinter;
  InstallProfilerHooks();
  gParseStringHook = ParseString;
  gInitRExMagicPointerTables = InitRExMagicPointerTables;
  gVeltHostServices.registerAllNatives = [] {
    RegisterAllNatives();
    InstallParseString();
    InstallDictionaryHooks();  // the notebook's start of recognition opens the dictionaries
    InstallWordRecognizerHooks();
    InitToolboxGlobals();
  };
  gVeltHostServices.startDisplay = WorldStartDisplay;
  gVeltHostServices.initViewToolbox = HostInitViewToolbox;
  gVeltHostServices.initREP = [] { HostInitREP(stdout, nullptr); };
  gVeltHostServices.kivoInit = KivoInit;
  gVeltHostServices.resetREPIdler = ResetREPIdler;
  gVeltHostServices.runBootScript = WorldRunBootScript;
  gVeltHostServices.bootScriptDone = WorldBootScriptDone;
  gVeltHostServices.worldIdle = WorldIdle;
  // The desktop's tablet reports screen coordinates: there is nothing to calibrate, and nobody to tap
  // the targets of a run on the simulated clock.
  gVeltHostBeforeCalibration = [] { gInkerCalibrated = 1; };
  // The objects, graphics and fonts were started by the boot of the script world, with the screen
  // bound: started again, graphics would forget the screen.
  gVeltHostBoot = [] {};
  HostConfigureVeltWorld(objectsPath, static_cast<long>(options.heapSize), width, height, depth);
  HostUseRealClock(!gWorldRun.hasSources || gWorldRun.window);
  InstallPackageHooks();
  gHostUserMain = WorldUserMain;
  OsBoot();
  std::fflush(nullptr);
  // The world's task threads never end: the process ends here.
  _exit(gWorldRun.failed ? kExitFailure : kExitSuccess);
}

// Everything after the options, under one handler: an exception that nothing else catches (the object
// heap cannot be had, the output cannot be flushed) is reported and ends the program with status 1.
int StartAndRun(int argc, char** argv, const SCommandLineOptions& options) {
  gObjectHeapSize = static_cast<long>(options.heapSize);
  gInitPrinterHook = InitPrinter;
  InstallProfilerHooks();
  gParseStringHook = ParseString;                          // start-up compiles script sources
  gBuiltROMTreeObjectHook = BuiltROMTreeObject;            // or makes them as the build compiled them
  gInitRExMagicPointerTables = InitRExMagicPointerTables;  // the ROM extensions' unit tables
  // Without ROM objects the start makes a heap symbol of nearly every global native's name and of the
  // names the tree's objects use: the symbol table is made at the size they take it to, not rebuilt
  // at each doubling on the way.
  if (options.noObjects) gStartSymbolCount = kSystemNativeCount + BuiltROMTreeSymbolCount();
  InitObjects();
  RegisterAllNatives();
  InitTranslators();     // nothing without a class registry: `Translate` then makes the built-in ones itself
  InstallParseString();  // the date and number parsers read the locale's lexicons, opened with the locale
  if (!options.noObjects) InitToolboxGlobals();  // the ROM's fonts, preferences and locales in `vars`
  if (options.storeFile != nullptr) HostSetStoreFile(options.storeFile);
  HostMountStores();
  HostInitREP(stdout, stdin);
  DefineROMConstantFunction();
  EndStartSymbolReservation();

  if (options.roundTripRecords != nullptr)
    return RunRoundTrip(options.roundTripRecords, options.roundTripOutput);
  if (options.compileRecords != nullptr)
    return RunCompileRecords(options.compileRecords, options.compileOutput);

  if (options.displayWidth >= 1) {
    // The views are built from the ROM's objects (their prototypes, fonts and locales).
    if (options.noObjects) {
      std::fprintf(stderr, "%s: --display needs the ROM's objects; it cannot start with --no-objects\n",
                   kToolName);
      return kExitFailure;
    }
    if (!StartDisplay(options)) return kExitFailure;
  }

  // A source that failed makes the status 1, so that a shell sees it; errors inside the loop do not.
  bool interactive = false;
  bool failed = false;
  bool ran = RunArguments(argc, argv, options.firstRunArgument, &interactive, &failed);
  int status = failed ? kExitFailure : kExitSuccess;
  if (ran && !interactive) {
    gREPout->Flush();
    VSProfilerFinish();
    return status;
  }
  while (gREPin != nullptr && gREPin->FrameAvailable())
    REPAcceptLine();
  gREPout->Print("\r");
  gREPout->Flush();
  VSProfilerFinish();
  return status;
}

}  // namespace

bool ParseCommandLine(int argc, char** argv, SCommandLineOptions* options) {
  int k = 1;
  for (; k < argc; ++k) {
    const char* argument = argv[k];
    if (std::strncmp(argument, "--", 2) != 0) break;
    int left = argc - k - 1;  // the arguments after this one
    if (Is(argument, "--rom") || Is(argument, "--objects")) {
      if (left < 1) return false;
      options->objectPath = argv[++k];
    } else if (Is(argument, "--no-objects")) {
      options->noObjects = true;
    } else if (Is(argument, "--heap")) {
      if (left < 1) return false;
      if (!ReadHeapSize(argv[++k], &options->heapSize)) return false;
    } else if (Is(argument, "--display")) {
      if (left < 1) return false;
      if (!ReadDisplaySize(argv[++k], options)) return false;
    } else if (Is(argument, "--world")) {
      options->world = true;
    } else if (Is(argument, "--window")) {
      options->window = true;
    } else if (Is(argument, "--zoom")) {
      if (left < 1) return false;
      char* end = nullptr;
      const char* text = argv[++k];
      options->zoom = ReadInteger(text, &end);
      if (*text == 0 || *end != 0 || options->zoom < 1 || options->zoom > kMaxWindowZoom) return false;
    } else if (Is(argument, "--card")) {
      if (left < 1 || options->cardCount >= kMaxCardOptions) return false;
      options->cards[options->cardCount++] = argv[++k];
    } else if (Is(argument, "--store")) {
      if (left < 1) return false;
      options->storeFile = argv[++k];
    } else if (Is(argument, "--roundtrip")) {
      if (left < 2) return false;
      options->roundTripRecords = argv[++k];
      options->roundTripOutput = argv[++k];
    } else if (Is(argument, "--compile-records")) {
      if (left < 2) return false;
      options->compileRecords = argv[++k];
      options->compileOutput = argv[++k];
    } else {
      return false;
    }
  }
  options->firstRunArgument = k;
  // "-e" takes the argument after it as its source, so one left without it is a usage error.
  for (; k < argc; ++k) {
    if (!Is(argv[k], "-e")) continue;
    if (k + 1 >= argc) return false;
    ++k;
  }
  return true;
}

int VeltorScriptMain(int argc, char** argv) {
  SCommandLineOptions options;
  if (const char* rom = std::getenv("VELTOR_ROM"); rom != nullptr) options.objectPath = rom;

  // The IMA conversions: exactly an input and an output file after the mode, and nothing set up.
  if (argc == 4 && Is(argv[1], "--ima-expand")) return RunIMAExpand(argv[2], argv[3]);
  // The build bakes its built-objects file with the program it is for.
  if (argc == 4 && Is(argv[1], "--bake-objects")) return HostBakeObjectsFile(kToolName, argv[2], argv[3]);
  if (argc == 4 && Is(argv[1], "--ima-compress")) return RunIMACompress(argv[2], argv[3]);

  const char* windowVariable = std::getenv("VELTOR_WINDOW");
  bool windowByEnvironment = windowVariable != nullptr && std::strcmp(windowVariable, "1") == 0;
  if (!ParseCommandLine(argc, argv, &options)) return UsageError();
  // The window, its zoom and the cards belong to the system world.
  if (!options.world && (options.window || options.zoom != 0 || options.cardCount != 0)) return UsageError();
  // The store file is the command's own internal store; the system world mounts its stores itself.
  if (options.world && options.storeFile != nullptr) return UsageError();
  if (options.world && windowByEnvironment) options.window = true;

  if (options.heapSize < kMinimumToolHeapSize || options.heapSize > kMaximumToolHeapSize)
    return HeapSizeError(options.heapSize, "is outside the sizes the program starts with");

  const char* programPath = argc > 0 ? argv[0] : "";
  if (options.world) {
    // The system world is built from the ROM's objects (its application, views and scripts).
    if (options.noObjects) {
      std::fprintf(stderr, "%s: --world needs the ROM's objects; it cannot start with --no-objects\n",
                   kToolName);
      return kExitFailure;
    }
    const char* path = options.objectPath;
    THostOpenFile file;
    if (path == nullptr) path = HostDefaultObjectsFile(programPath, kCompiledInObjectsPath, &file);
    if (path == nullptr) {
      HostObjectsFileMissing(kToolName, kCompiledInObjectsPath);
      std::fputs(kNoObjectsHint, stderr);
      return kExitFailure;
    }
    OpenObjectsFile(path, file);
    if (HostObjectsFileMatches(file) == 0) {
      HostObjectsFileMismatch(kToolName, path, kCompiledInObjectsPath);
      return kExitFailure;
    }
    if (int status = StartStandaloneHeap(options.heapSize); status >= 0) return status;
    // The world's boot imports the file, which keeps objects adopted here.
    AdoptBakedCompanion(path, file, ObjectsFileNamed(options));
    file.Close();
    return RunWorld(argc, argv, options, path);
  }
  if (options.noObjects) {
    if (int status = StartStandaloneHeap(options.heapSize); status >= 0) return status;
  } else if (int status = LoadObjects(options, programPath); status >= 0) {
    return status;
  }

  int status = kExitFailure;
  TExceptionHandler handler;
  Exception* failed = handler.Run([&] { status = StartAndRun(argc, argv, options); });
  if (failed != nullptr) {
    std::fflush(stdout);
    if (const char* message = ExceptionMessage(failed)) {
      std::fprintf(stderr, "%s: %s\n", kToolName, message);
    } else if (ExceptionDataKind(failed->name) == EExceptionData::kRefStruct) {
      std::fprintf(stderr, "%s: %s\n", kToolName, failed->name);
    } else {
      std::fprintf(stderr, "%s: %s (%ld)\n", kToolName, failed->name,
                   static_cast<long>(reinterpret_cast<intptr_t>(failed->data)));
    }
    return kExitFailure;
  }
  return status;
}
