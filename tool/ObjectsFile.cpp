// Locating the object file, checking its build stamp and explaining what is wrong with it. Every file
// here is only opened, measured and read; nothing is written and nothing is imported.
#include "tool/ObjectsFile.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "objects/BakedImages.h"
#include "objects/ObjectFiles.h"

namespace {

// The first 8 bytes of the two object-file kinds that carry a stamp.
constexpr size_t kMagicLength = 8;
constexpr char kBakedObjectsMagic[] = "VeltBake";
constexpr char kBuiltObjectsMagic[] = "VeltObjs";
// A baked image's stamp lies within its first 256 bytes.
constexpr size_t kBakedStampWindow = 256;
// A build directory longer than this is shown as "<build dir>".
constexpr size_t kBuildDirectoryLimit = 1024;

char sFoundPath[kObjectsPathBufferSize];

bool Opens(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

// The running executable's path as the host reports it, or null.
const char* HostExecutablePath(char* buffer, size_t size) {
  ssize_t length = readlink("/proc/self/exe", buffer, size);
  if (length <= 0 || static_cast<size_t>(length) >= size) return nullptr;
  buffer[length] = 0;
  return buffer;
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

const char* HostDefaultObjectsFileFor(const char* executablePath, const char* programPath,
                                      const char* compiledInPath) {
  const char* named = std::getenv("VELTOR_OBJECTS");
  if (named != nullptr && named[0] != 0) return named;

  char directory[kExecutablePathLimit];
  directory[0] = 0;
  const char* from = nullptr;
  if (executablePath != nullptr && executablePath[0] != 0 &&
      std::strlen(executablePath) < static_cast<size_t>(kExecutablePathLimit)) {
    from = executablePath;
  } else if (programPath != nullptr && std::strlen(programPath) < static_cast<size_t>(kExecutablePathLimit)) {
    from = programPath;
  }
  if (from != nullptr) {
    size_t length = DirectoryLength(from);
    std::memcpy(directory, from, length);
    directory[length] = 0;
  }

  if (directory[0] != 0) {
    static constexpr const char* kPlaces[] = {"%s%s", "%s../%s", "%s../Resources/%s"};
    for (const char* place : kPlaces) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      int length = std::snprintf(sFoundPath, sizeof sFoundPath, place, directory, kDefaultObjectsFileName);
#pragma GCC diagnostic pop
      if (length < 0 || length >= kObjectsPathBufferSize) continue;
      if (Opens(sFoundPath)) return sFoundPath;
    }
  }
  if (compiledInPath != nullptr && Opens(compiledInPath)) return compiledInPath;
  return nullptr;
}

const char* HostDefaultObjectsFile(const char* programPath, const char* compiledInPath) {
  char executable[kExecutablePathLimit];
  return HostDefaultObjectsFileFor(HostExecutablePath(executable, sizeof executable), programPath,
                                   compiledInPath);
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
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return 1;
  unsigned char head[kBakedStampWindow];
  size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  if (got < kMagicLength) return 1;

  if (std::memcmp(head, kBakedObjectsMagic, kMagicLength) == 0) {
    unsigned long length = 0;
    const void* stamp = BakedObjectsStamp(head, got, &length);
    return StampMatches(stamp, length) ? 1 : 0;
  }
  if (std::memcmp(head, kBuiltObjectsMagic, kMagicLength) == 0) {
    // The stamp lies past the object run and the blocks: the file is mapped and only the headers that
    // lead to it are read, however large the file is.
    unsigned char* data = nullptr;
    uint64_t size = 0;
    if (MapObjectFile(path, &data, &size) != 0) return 0;
    unsigned long length = 0;
    const void* stamp = BuiltObjectsStamp(data, size, &length);
    int matches = StampMatches(stamp, length) ? 1 : 0;
    UnmapObjectFile(data, size);
    return matches;
  }
  // A raw ROM image carries no stamp.
  return 1;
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
