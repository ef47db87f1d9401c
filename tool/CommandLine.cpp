// The veltorscript command. Start-up runs in a fixed order: options, the object file (located, its
// stamp checked, imported), the heap, the objects, the natives, the stores, the read-eval-print
// translators (which print the banner), `ROMConstant`; then the display, or the run arguments, or the
// loop on standard input. Everything runs on the process's one thread.
#include "tool/CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "compiler/CompilerEntry.h"
#include "interpreter/ObjectStartup.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VSProfiler.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/REPOutput.h"
#include "stores/setup/StoreSetup.h"
#include "tool/BatchModes.h"
#include "tool/IMAConversions.h"
#include "tool/ObjectPrinter.h"
#include "tool/ObjectsFile.h"
#include "tool/ProfilerHooks.h"
#include "tool/Pending.h"
#include "tool/ROMConstant.h"
#include "tool/ReadEvalPrint.h"
#include "tool/ToolErrors.h"
#include "tool/Translators.h"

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

// Finds, checks and imports the object file; answers an exit status to end with, or -1 to go on.
int LoadObjects(const SCommandLineOptions& options, const char* programPath) {
  const char* path = options.objectPath;
  if (path == nullptr) path = HostDefaultObjectsFile(programPath, kCompiledInObjectsPath);
  if (path == nullptr) {
    HostObjectsFileMissing(kToolName, kCompiledInObjectsPath);
    std::fputs(kNoObjectsHint, stderr);
    return kExitFailure;
  }
  bool batch = options.roundTripRecords != nullptr || options.compileRecords != nullptr;
  if (!batch && HostObjectsFileMatches(path) == 0) {
    HostObjectsFileMismatch(kToolName, path, kCompiledInObjectsPath);
    return kExitFailure;
  }
  InitHostStandaloneHeap(StandaloneHeapSize(options.heapSize));
  if (ImportROMObjectsFromFile(path) != 0) {
    std::fprintf(stderr, "%s: no ROM image at %s; running without the ROM's objects\n", kToolName, path);
  }
  return -1;
}

// Compiles and runs one "-e" source, printing its result on a line of its own.
void RunSource(const char* text) {
  RefVar source(MakeString(text));
  RefVar codeBlock(ParseString(source));
  if (ISNIL(codeBlock)) return;
  RefVar context(gREPContext);
  RefVar result(InterpretBlock(codeBlock, context));
  PrintObject(result, 0);
  gREPout->Print("\r");
}

// Runs the arguments from first on; answers whether any source or file ran, and sets *interactive
// when "-i" was among them.
bool RunArguments(int argc, char** argv, int first, bool* interactive) {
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
      Exception* failed = handler.Run([&] {
        if (source != nullptr) {
          RunSource(source);
        } else {
          ParseFile(argument);
        }
      });
      if (failed != nullptr) gREPout->ExceptionNotify(failed);
    }
    ClearRefHandles();
    ran = true;
  }
  return ran;
}

// Everything after the options, under one handler: an exception that nothing else catches (the object
// heap cannot be had, the output cannot be flushed) is reported and ends the program with status 1.
int StartAndRun(int argc, char** argv, const SCommandLineOptions& options) {
  gObjectHeapSize = static_cast<long>(options.heapSize);
  gInitPrinterHook = InitPrinter;
  InstallProfilerHooks();
  InitObjects();
  RegisterAllNatives();
  HostMountStores();
  HostInitREP(stdout, stdin);
  DefineROMConstantFunction();

  if (options.roundTripRecords != nullptr)
    return RunRoundTrip(options.roundTripRecords, options.roundTripOutput);
  if (options.compileRecords != nullptr)
    return RunCompileRecords(options.compileRecords, options.compileOutput);

  if (options.displayWidth >= 1) {
    // The view system is not part of this build, so a display cannot be started.
    std::fprintf(stderr, "%s: --display needs the view system, which this build does not have\n", kToolName);
    return kExitFailure;
  }

  bool interactive = false;
  bool ran = RunArguments(argc, argv, options.firstRunArgument, &interactive);
  if (ran && !interactive) {
    gREPout->Flush();
    VSProfilerFinish();
    return kExitSuccess;
  }
  while (gREPin != nullptr && gREPin->FrameAvailable())
    REPAcceptLine();
  gREPout->Print("\r");
  gREPout->Flush();
  VSProfilerFinish();
  return kExitSuccess;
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
      options->heapSize = ReadInteger(argv[++k], nullptr);
    } else if (Is(argument, "--display")) {
      if (left < 1) return false;
      if (!ReadDisplaySize(argv[++k], options)) return false;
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
  return true;
}

int VeltorScriptMain(int argc, char** argv) {
  SCommandLineOptions options;
  if (const char* rom = std::getenv("VELTOR_ROM"); rom != nullptr) options.objectPath = rom;

  // The IMA conversions: exactly an input and an output file after the mode, and nothing set up.
  if (argc == 4 && Is(argv[1], "--ima-expand")) return RunIMAExpand(argv[2], argv[3]);
  if (argc == 4 && Is(argv[1], "--ima-compress")) return RunIMACompress(argv[2], argv[3]);

  if (!ParseCommandLine(argc, argv, &options)) return UsageError();

  const char* programPath = argc > 0 ? argv[0] : "";
  if (options.noObjects) {
    InitHostStandaloneHeap(StandaloneHeapSize(options.heapSize));
  } else if (int status = LoadObjects(options, programPath); status >= 0) {
    return status;
  }

  int status = kExitFailure;
  TExceptionHandler handler;
  Exception* failed = handler.Run([&] { status = StartAndRun(argc, argv, options); });
  if (failed != nullptr) {
    std::fflush(stdout);
    if (Subexception(failed->name, exMsgException)) {
      std::fprintf(stderr, "%s: %s\n", kToolName, static_cast<const char*>(failed->data));
    } else {
      std::fprintf(stderr, "%s: %s (%ld)\n", kToolName, failed->name,
                   static_cast<long>(reinterpret_cast<intptr_t>(failed->data)));
    }
    return kExitFailure;
  }
  return status;
}
