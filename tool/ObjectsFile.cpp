// Locating the object file, checking its build stamp and explaining what is wrong with it. Every file
// here is only opened, measured and read; nothing is written and nothing is imported.
#include "tool/ObjectsFile.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interpreter/NativeBinding.h"
#include "objects/BakedImages.h"
#include "objects/ObjectFiles.h"

namespace {

// The first 8 bytes of the two object-file kinds that carry a stamp.
constexpr size_t kMagicLength = 8;
constexpr char kBakedObjectsMagic[] = "VeltBake";
constexpr char kBuiltObjectsMagic[] = "VeltObjs";
// A baked image's stamp lies within its first 256 bytes, which the head of an open file holds.
constexpr size_t kBakedStampWindow = 256;
static_assert(THostOpenFile::kHeadLimit >= kBakedStampWindow);
// A build directory longer than this is shown as "<build dir>".
constexpr size_t kBuildDirectoryLimit = 1024;
constexpr char kBuiltSuffix[] = ".bin";
constexpr char kBakedSuffix[] = ".baked";
// The arena a bake reserves, against the built file's size: the host objects hold 8-byte refs and
// headers where the file holds 4-byte ones. Only what the import uses is written to the image.
constexpr unsigned long kBakeArenaFactor = 4;
constexpr unsigned long kBakeArenaExtra = 1ul << 24;

// The paths tried and found. A path shorter than the short buffer is put together there, among the
// start's other statics; a longer one, up to the full length, in a buffer that a start with a short
// path never touches, so that the two full-length buffers cost a start no page of its own.
constexpr size_t kShortPathSize = 256;
char sFoundPath[kShortPathSize];
char sBakedPath[kShortPathSize];
char sLongFoundPath[kObjectsPathBufferSize];
char sLongBakedPath[kObjectsPathBufferSize];

// The buffer for a path of `length` bytes and its terminating zero (less than the full length).
char* PathRoom(size_t length, char* shortRoom, char* longRoom) {
  return length < kShortPathSize ? shortRoom : longRoom;
}

// The memory at address, or null when something is mapped there already or the host puts it elsewhere.
void* AtAddressOrNull(void* mapped, unsigned long address, unsigned long size) {
  if (mapped == MAP_FAILED) return nullptr;
  if (mapped != reinterpret_cast<void*>(address)) {
    munmap(mapped, size);
    return nullptr;
  }
  return mapped;
}

void* HostReserveObjectsAt(unsigned long address, unsigned long size) {
  void* mapped = mmap(reinterpret_cast<void*>(address), size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  return AtAddressOrNull(mapped, address, size);
}

// Private and writable: a write (none is expected) stays in this process and never reaches the file.
void* HostMapObjectsDescriptorAt(int descriptor, unsigned long address, unsigned long size) {
  void* mapped = mmap(reinterpret_cast<void*>(address), size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_FIXED_NOREPLACE, descriptor, 0);
  return AtAddressOrNull(mapped, address, size);
}

void* HostMapObjectsFileAt(const char* path, unsigned long address, unsigned long size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  void* mapped = HostMapObjectsDescriptorAt(fd, address, size);
  close(fd);
  return mapped;
}

bool Modified(const char* path, struct stat* info) {
  return stat(path, info) == 0 && S_ISREG(info->st_mode);
}

bool NotOlder(const struct stat& a, const struct stat& b) {
  if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
  return a.st_mtim.tv_nsec >= b.st_mtim.tv_nsec;
}

// Whether path opens; with found, it stays open there.
bool Opens(const char* path, THostOpenFile* found) {
  if (found != nullptr) return found->Open(path);
  int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  close(descriptor);
  return true;
}

// The running executable's path as the host reports it, or null.
const char* HostExecutablePath(char* buffer, size_t size) {
  ssize_t length = readlink("/proc/self/exe", buffer, size);
  if (length <= 0 || static_cast<size_t>(length) >= size) return nullptr;
  buffer[length] = 0;
  return buffer;
}

// The name the program was started by where its directory is the running file's own: a name with a
// directory part whose last part is the file itself, not a link to it (a linked directory on the way
// leads to the same directory, and "../" from it to the same parent). Null otherwise. Asking the host
// instead costs the process's first look into /proc: about 30 us, where a start takes 1.8 ms.
const char* StartedExecutablePath() {
  const auto* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (name == nullptr || std::strchr(name, '/') == nullptr ||
      std::strlen(name) >= static_cast<size_t>(kExecutablePathLimit))
    return nullptr;
  struct stat info;
  if (lstat(name, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  return name;
}

// The length of the directory part of path: up to and including its last "/" or "\\"; 0 without one.
size_t DirectoryLength(const char* path) {
  size_t length = 0;
  for (size_t k = 0; path[k] != 0; ++k) {
    if (path[k] == '/' || path[k] == '\\') length = k + 1;
  }
  return length;
}

bool StampMatches(const void* stamp, unsigned long length) {
  return stamp != nullptr && length == static_cast<unsigned long>(kObjectsStampLength) &&
         std::memcmp(stamp, kObjectsStamp, kObjectsStampLength) == 0;
}

}  // namespace

THostOpenFile::~THostOpenFile() {
  Close();
}

bool THostOpenFile::Open(const char* path) {
  Close();
  fDescriptor = open(path, O_RDONLY | O_CLOEXEC);
  return fDescriptor >= 0;
}

void THostOpenFile::Close() {
  if (fDescriptor >= 0) close(fDescriptor);
  fDescriptor = -1;
  fStatusTaken = fHasStatus = fHeadRead = false;
  fHeadLength = 0;
}

const struct stat* THostOpenFile::Status() {
  if (!fStatusTaken && fDescriptor >= 0) {
    fStatusTaken = true;
    fHasStatus = fstat(fDescriptor, &fStatus) == 0;
  }
  return fHasStatus ? &fStatus : nullptr;
}

const unsigned char* THostOpenFile::Head(size_t* length) {
  if (!fHeadRead && fDescriptor >= 0) {
    fHeadRead = true;
    // Read, not read at an offset: a pipe named as the file has a head too.
    while (fHeadLength < sizeof fHead) {
      ssize_t part = read(fDescriptor, fHead + fHeadLength, sizeof fHead - fHeadLength);
      if (part < 0 && errno == EINTR) continue;
      if (part <= 0) break;
      fHeadLength += static_cast<size_t>(part);
    }
  }
  *length = fHeadLength;
  return fHead;
}

const char* HostDefaultObjectsFileFor(const char* executablePath, const char* programPath,
                                      const char* compiledInPath, THostOpenFile* found) {
  if (found != nullptr) found->Close();
  const char* named = std::getenv("VELTOR_OBJECTS");
  if (named != nullptr && named[0] != 0) return named;

  const char* from = nullptr;
  if (executablePath != nullptr && executablePath[0] != 0 &&
      std::strlen(executablePath) < static_cast<size_t>(kExecutablePathLimit)) {
    from = executablePath;
  } else if (programPath != nullptr && std::strlen(programPath) < static_cast<size_t>(kExecutablePathLimit)) {
    from = programPath;
  }
  // The directory part is written straight into the path tried, by copies rather than formatting: a
  // start's stack stays shallow and its first look for the file cheap.
  size_t directory = from != nullptr ? DirectoryLength(from) : 0;
  if (directory > 0) {
    static constexpr const char* kPlaces[] = {"", "../", "../Resources/"};
    size_t nameLength = std::strlen(kDefaultObjectsFileName);
    for (const char* place : kPlaces) {
      size_t placeLength = std::strlen(place);
      size_t length = directory + placeLength + nameLength;
      if (length >= sizeof sLongFoundPath) continue;
      char* path = PathRoom(length, sFoundPath, sLongFoundPath);
      std::memcpy(path, from, directory);
      std::memcpy(path + directory, place, placeLength);
      std::memcpy(path + directory + placeLength, kDefaultObjectsFileName, nameLength + 1);
      if (Opens(path, found)) return path;
    }
  }
  if (compiledInPath != nullptr && Opens(compiledInPath, found)) return compiledInPath;
  return nullptr;
}

const char* HostDefaultObjectsFile(const char* programPath, const char* compiledInPath,
                                   THostOpenFile* found) {
  static char executable[kExecutablePathLimit];
  return HostDefaultObjectsFileFor(HostExecutablePath(executable, sizeof executable), programPath,
                                   compiledInPath, found);
}

const char* HostStartedObjectsFile(const char* programPath, const char* compiledInPath,
                                   THostOpenFile* found) {
  const char* started = StartedExecutablePath();
  if (started == nullptr) return HostDefaultObjectsFile(programPath, compiledInPath, found);
  return HostDefaultObjectsFileFor(started, programPath, compiledInPath, found);
}

void HostObjectsFileMissing(const char* toolName, const char* compiledInPath) {
  std::fprintf(stderr,
               "%s: no object file to boot from.  It is the build's romsrc-objects.bin,\n"
               "made from the ROM source tree (romsrc/) with Python 3 - no ROM image needed:\n"
               "    cmake --build <build dir> --target romsrc\n"
               "(or by hand: python tools/veltor-rom/analysis/romsrc.py build romsrc --relayout\n"
               "     -o <file> --veltorscript <veltorscript>).  It is looked for beside %s, in\n"
               "the directory above, and at %s; VELTOR_OBJECTS=<file>\n"
               "or --objects <file> names one.  --rom <image> boots a ROM image instead.\n",
               toolName, toolName, compiledInPath != nullptr ? compiledInPath : "(none compiled in)");
}

int HostObjectsFileMatches(const char* path) {
  THostOpenFile file;
  if (!file.Open(path)) return 1;
  return HostObjectsFileMatches(file);
}

int HostObjectsFileMatches(THostOpenFile& file) {
  if (!file.IsOpen()) return 1;
  size_t got = 0;
  const unsigned char* head = file.Head(&got);
  // A file shorter than a magic and a raw ROM image carry no stamp.
  bool magic = got >= kMagicLength;
  if (magic && std::memcmp(head, kBakedObjectsMagic, kMagicLength) == 0) {
    unsigned long length = 0;
    const void* stamp = BakedObjectsStamp(head, got, &length);
    return StampMatches(stamp, length) ? 1 : 0;
  }
  if (!magic || std::memcmp(head, kBuiltObjectsMagic, kMagicLength) != 0) return 1;
  // The stamp lies past the object run and the blocks: only the headers that lead to it are read,
  // however large the file is. Only a regular file of at least one byte is read so.
  const struct stat* info = file.Status();
  if (info == nullptr || !S_ISREG(info->st_mode) || info->st_size <= 0) return 0;
  unsigned char stamp[kObjectsStampLength];
  unsigned long length = 0;
  return ReadBuiltObjectsStamp(file.Descriptor(), static_cast<uint64_t>(info->st_size), head, got, stamp,
                               sizeof stamp, &length) &&
                 StampMatches(stamp, length)
             ? 1
             : 0;
}

void HostObjectsFileMismatch(const char* toolName, const char* path, const char* compiledInPath) {
  char buildDirectory[kBuildDirectoryLimit];
  const char* shown = "<build dir>";
  if (compiledInPath != nullptr && std::strlen(compiledInPath) < kBuildDirectoryLimit) {
    size_t length = DirectoryLength(compiledInPath);
    if (length > 0) {
      std::memcpy(buildDirectory, compiledInPath, length - 1);
      buildDirectory[length - 1] = 0;
      shown = buildDirectory;
    }
  }
  std::fprintf(stderr, "%s: %s was built for a different %s (rebuild with cmake --build %s)\n", toolName,
               path, toolName, shown);
}

const char* HostBakedCompanion(const char* builtPath) {
  THostOpenFile built;
  THostOpenFile baked;
  return HostOpenBakedCompanion(builtPath, built, &baked);
}

const char* HostOpenBakedCompanion(const char* builtPath, THostOpenFile& built, THostOpenFile* baked) {
  baked->Close();
  size_t length = std::strlen(builtPath);
  size_t suffix = sizeof kBuiltSuffix - 1;
  if (length < suffix || std::strcmp(builtPath + length - suffix, kBuiltSuffix) != 0) return nullptr;
  size_t bakedLength = length - suffix + sizeof kBakedSuffix - 1;
  if (bakedLength >= sizeof sLongBakedPath) return nullptr;
  char* bakedPath = PathRoom(bakedLength, sBakedPath, sLongBakedPath);
  std::memcpy(bakedPath, builtPath, length - suffix);
  std::memcpy(bakedPath + length - suffix, kBakedSuffix, sizeof kBakedSuffix);
  // A built file made again after the bake (by hand) holds what the baked image does not.
  struct stat measured;
  const struct stat* builtInfo =
      built.IsOpen() ? built.Status() : (stat(builtPath, &measured) == 0 ? &measured : nullptr);
  if (builtInfo == nullptr || !S_ISREG(builtInfo->st_mode) || !baked->Open(bakedPath)) return nullptr;
  const struct stat* bakedInfo = baked->Status();
  size_t got = 0;
  const unsigned char* head = nullptr;
  if (bakedInfo != nullptr && S_ISREG(bakedInfo->st_mode) && NotOlder(*bakedInfo, *builtInfo))
    head = baked->Head(&got);
  if (head == nullptr || got < kMagicLength || std::memcmp(head, kBakedObjectsMagic, kMagicLength) != 0) {
    baked->Close();
    return nullptr;
  }
  unsigned long stampLength = 0;
  const void* stamp = BakedObjectsStamp(head, got, &stampLength);
  if (StampMatches(stamp, stampLength)) return bakedPath;
  baked->Close();
  return nullptr;
}

void HostInstallObjectMappers() {
  SetHostMappers(HostReserveObjectsAt, HostMapObjectsFileAt, HostMapObjectsDescriptorAt);
}

int HostBakeObjectsFile(const char* toolName, const char* builtPath, const char* bakedPath) {
  struct stat built;
  if (!Modified(builtPath, &built)) {
    std::fprintf(stderr, "%s: --bake-objects: cannot read %s\n", toolName, builtPath);
    return 1;
  }
  HostInstallObjectMappers();
  unsigned long size = static_cast<unsigned long>(built.st_size) * kBakeArenaFactor + kBakeArenaExtra;
  // The image carries the first install's read of its functions frame, which a start adopting it takes.
  SetBakedRecordMaker(MakeStartFrameRecord);
  long result = BakeBuiltObjectsFile(builtPath, bakedPath, 0, size);
  SetBakedRecordMaker(nullptr);
  // The program adopts its own image without walking it, so the bake walks it once: mapped back where
  // it was made, every object and reference of it is checked as a foreign image would be.
  if (result == 0) {
    DisposeROMObjects();
    munmap(gArena, static_cast<size_t>(gArenaEnd - gArena));
    gArena = gArenaNext = gArenaEnd = nullptr;
    result = ImportBakedObjectsFromFile(bakedPath);
  }
  if (result != 0) {
    std::fprintf(stderr, "%s: --bake-objects: %s could not be baked into %s (%ld)\n", toolName, builtPath,
                 bakedPath, result);
    std::remove(bakedPath);
    return 1;
  }
  return 0;
}
