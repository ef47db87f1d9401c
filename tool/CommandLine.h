// The veltorscript command: its options, the start-up of the script world in its fixed order, and
// the running of the sources named on the command line or of the read-eval-print loop.
#pragma once

#include <cstdint>

inline constexpr const char* kToolName = "veltorscript";
inline constexpr const char* kUsageText =
    "usage: veltorscript [--objects <file> | --rom <image> | --no-objects] [--heap <bytes>]\n"
    "                    [--world [--window] [--zoom <n>] [--card <image>]...]\n"
    "                    [--display <width>x<height>[x<depth>]] [--store <file>] [-e <source>] [-i]\n"
    "                    [file.vs ...]\n"
    "       veltorscript [--objects <file> | --rom <image> | --no-objects] [--heap <bytes>]\n"
    "                    --compile-records <records> <out> | --roundtrip <records> <out>\n"
    "       veltorscript --ima-compress <in.raw> <out.ima> | --ima-expand <in.ima> <out.raw>\n"
    "By default it loads the object file built from romsrc/ (VELTOR_OBJECTS overrides).\n";
inline constexpr const char* kNoObjectsHint = "(--no-objects runs it without the ROM's objects)\n";

// The object heap's size unless "--heap" says otherwise, and what the standalone heap adds to it for
// the host code's own blocks (stacks, caches, index nodes being worked on). The internal store's
// objects are not among them: the host store keeps its bytes in host memory of its own.
constexpr int64_t kDefaultToolHeapSize = 4194304;
constexpr int64_t kStandaloneHeapExtra = 4194304;
// The sizes "--heap" accepts: the script world starts in 64 KiB, and no host gives a heap of more
// than 1 TiB.
constexpr int64_t kMinimumToolHeapSize = 65536;
constexpr int64_t kMaximumToolHeapSize = int64_t{1} << 40;

// The longest side of a display.
constexpr int64_t kMaxDisplaySide = 32767;

// The host's card sockets that "--card" fills, in order.
constexpr int kMaxCardOptions = 2;

// The options as they are read. A later option overrides an earlier one of the same field.
struct SCommandLineOptions {
  const char* objectPath = nullptr;  // "--rom" or "--objects", else VELTOR_ROM
  bool noObjects = false;
  int64_t heapSize = kDefaultToolHeapSize;  // "--heap": a whole decimal or "0x" number (saturated)
  const char* roundTripRecords = nullptr;
  const char* roundTripOutput = nullptr;
  const char* compileRecords = nullptr;
  const char* compileOutput = nullptr;
  int64_t displayWidth = 0;  // 0: no display
  int64_t displayHeight = 0;
  int64_t displayDepth = 1;
  bool world = false;                       // "--world": boot the system world as an embedding host does
  bool window = false;                      // "--window" (or VELTOR_WINDOW=1): the world in a desktop window
  int64_t zoom = 0;                         // "--zoom": window pixels per screen pixel; 0 the default
  const char* cards[kMaxCardOptions] = {};  // "--card": images inserted into sockets 0, 1 at start
  int cardCount = 0;
  // "--store": the internal store's file, loaded at start and saved as the store changes.
  const char* storeFile = nullptr;
  int firstRunArgument = 1;  // the index of the first argument that is not an option
};

// Reads the options from argv[1] on into options (whose object path the caller has set from
// VELTOR_ROM). False for a usage error: an unknown option, an option without its arguments, or a
// "-e" among the run arguments without the source after it.
bool ParseCommandLine(int argc, char** argv, SCommandLineOptions* options);

// The whole program: the process exit status, 0 after a normal run, 1 for a missing or stale object
// file or a display that cannot start, 2 for a usage error.
int VeltorScriptMain(int argc, char** argv);
