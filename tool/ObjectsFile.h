// Finding the object file that holds the handheld ROM's objects, telling whether it was made for this
// very build (its build stamp), and the two explanations that end the program when it is missing or
// stale. Unreadable files are never judged here: the import that follows reports them.
#pragma once

#include <sys/stat.h>

#include <cstddef>

// The build's stamp: 16 hexadecimal digits fixed when the build is configured. The tool that makes
// object files writes the same digits into each of them.
constexpr long kObjectsStampLength = 16;
extern const char kObjectsStamp[kObjectsStampLength + 1];
// The stamp once more after the text "VeltorObjectsStamp:", so that the tool that builds object files
// (tools/veltor-rom/analysis/romsrc.py) reads the stamp from the program it builds them for.
extern const char kObjectsStampMarker[];
// The build directory's "romsrc-objects.bin", fixed when the build is configured.
extern const char* const kCompiledInObjectsPath;

inline constexpr const char* kDefaultObjectsFileName = "romsrc-objects.bin";
// Room for a path found beside the executable, and the longest executable path used to find it.
constexpr long kObjectsPathBufferSize = 4096;
constexpr long kExecutablePathLimit = 4032;

// A file a start reads, opened once: its status and its first bytes are taken once each, through the
// one descriptor, however many checks ask for them. Closed when it goes.
class THostOpenFile {
 public:
  static constexpr size_t kHeadLimit = 256;

  THostOpenFile() = default;
  ~THostOpenFile();
  THostOpenFile(const THostOpenFile&) = delete;
  THostOpenFile& operator=(const THostOpenFile&) = delete;

  // Opens path for reading in place of the file held; false when it does not open.
  bool Open(const char* path);
  void Close();
  bool IsOpen() const { return fDescriptor >= 0; }
  int Descriptor() const { return fDescriptor; }
  // The file's status; null when it is not open or cannot be had.
  const struct stat* Status();
  // The file's first bytes, up to kHeadLimit (fewer in a shorter file), read from its start by the
  // first read of the descriptor; *length 0 when it is not open.
  const unsigned char* Head(size_t* length);

 private:
  int fDescriptor = -1;
  bool fStatusTaken = false;
  bool fHasStatus = false;
  struct stat fStatus {};
  bool fHeadRead = false;
  size_t fHeadLength = 0;
  unsigned char fHead[kHeadLimit] = {};
};

// The object file to use, or null: `VELTOR_OBJECTS` when set and not empty; else the first of
// "<dir>romsrc-objects.bin", "<dir>../romsrc-objects.bin" and "<dir>../Resources/romsrc-objects.bin"
// that opens, where <dir> is the running executable's directory (from the host, else from
// programPath); else compiledInPath when it opens. A path found beside the executable lives in a
// static buffer until the next call. With found, the file the search found stays open in it (nothing
// is open there when none is found, or for a file named by `VELTOR_OBJECTS`, which is not opened).
const char* HostDefaultObjectsFile(const char* programPath, const char* compiledInPath,
                                   THostOpenFile* found = nullptr);
// The same file found without asking the host for the executable's path where the name the program
// was started by leads to its directory; the path may then be spelled otherwise (relative to the
// working directory, or through a linked directory): a message names the file as
// HostDefaultObjectsFile spells it.
const char* HostStartedObjectsFile(const char* programPath, const char* compiledInPath,
                                   THostOpenFile* found = nullptr);
// The same search with the executable's path given instead of asked of the host (null: unknown).
const char* HostDefaultObjectsFileFor(const char* executablePath, const char* programPath,
                                      const char* compiledInPath, THostOpenFile* found = nullptr);

// Writes the explanation for a missing object file on standard error.
void HostObjectsFileMissing(const char* toolName, const char* compiledInPath);
// 1 when the file may be used with this build, 0 when it was made for another: an object file must
// carry exactly this build's stamp; a raw ROM image, a file shorter than 8 bytes and a file that
// cannot be opened all pass.
int HostObjectsFileMatches(const char* path);
// The same for a file already open (one that is not passes): its head and status are read through it
// and, for a built-objects file, only the headers that lead to the stamp; nothing is mapped.
int HostObjectsFileMatches(THostOpenFile& file);
// Writes the mismatch message on standard error.
void HostObjectsFileMismatch(const char* toolName, const char* path, const char* compiledInPath);

// The baked image the build made beside a built-objects file: the path with its ".bin" replaced by
// ".baked" ("romsrc-objects.baked"), when that file exists, is at least as new as the built file and
// carries this build's stamp; else null. Lives in a static buffer until the next call.
const char* HostBakedCompanion(const char* builtPath);
// The same for the built file open in built (measured by path when it is not open), leaving the baked
// image open in baked with its head read, ready for `AdoptProgramBakedObjectsFrom`: it is opened once
// and read through that descriptor.
const char* HostOpenBakedCompanion(const char* builtPath, THostOpenFile& built, THostOpenFile* baked);
// Installs the program's mappers for baked images (anonymous memory and private file mappings at
// fixed addresses, never over a mapping that is already there).
void HostInstallObjectMappers();
// `--bake-objects <built> <baked>`: imports the built-objects file at the default baked address and
// writes the baked image. 0 on success, else 1 after saying why.
int HostBakeObjectsFile(const char* toolName, const char* builtPath, const char* bakedPath);
