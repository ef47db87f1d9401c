// The host store's backing file: loading it whole when it is named, and writing it whole at every
// commit. A save never touches the old file until the new one is complete on disk: it writes a
// temporary file beside it, syncs it, renames it over the old one and syncs the directory, so that a
// crash at any moment leaves one whole committed state. A file that exists but does not load is kept
// aside as "<path>.unreadable" by the first save instead of being overwritten.
//
// Backing file (all integers big-endian, packed):
//
//   0    4   magic "VHS1"
//   4    4   next id: the id the next new object gets (above every record's id; never 0)
//   8    4   size limit in bytes; written, ignored when read (the store keeps its own)
//   12   4   N: the number of records
//   16       N records in strictly increasing id order, each:
//              0   4   id (1 or more, below the next id)
//              4   4   size S (the low 32 bits of the object's size)
//              8   S   the object's bytes
//
// Only live objects are written, objects in separate transactions with their present bytes. The root
// object (id 39) is an ordinary record. Every size is checked against the rest of the file before a
// block is allocated for it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/BigEndian.h"
#include "base/Memory.h"
#include "stores/HostStore.h"
#include "stores/StoreErrors.h"

int (*gHostStoreSaveFault)(HostStoreSaveStep step) = nullptr;

namespace {

constexpr char kHostStoreMagic[4] = {'V', 'H', 'S', '1'};
constexpr uint64_t kHostStoreHeaderSize = 16;
constexpr uint64_t kHostStoreRecordHeaderSize = 8;
constexpr char kTemporarySuffix[] = ".new";
constexpr char kUnreadableSuffix[] = ".unreadable";

void PutBigEndianWord(unsigned char* bytes, uint32_t word) {
  bytes[0] = static_cast<unsigned char>(word >> 24);
  bytes[1] = static_cast<unsigned char>(word >> 16);
  bytes[2] = static_cast<unsigned char>(word >> 8);
  bytes[3] = static_cast<unsigned char>(word);
}

// The path with a suffix, in a new block; null when memory ran out.
char* PathWithSuffix(const char* path, const char* suffix) {
  size_t length = std::strlen(path);
  size_t suffixLength = std::strlen(suffix);
  char* result = NewPtr(static_cast<Size>(length + suffixLength + 1));
  if (result == nullptr) return nullptr;
  std::memcpy(result, path, length);
  std::memcpy(result + length, suffix, suffixLength + 1);
  return result;
}

// 0 to go on with the step, or the error number the failure seam gives it.
int Fault(HostStoreSaveStep step) {
  return gHostStoreSaveFault != nullptr ? gHostStoreSaveFault(step) : 0;
}

// Writes a file through a small buffer; remembers the first error number.
class TFileWriter {
 public:
  explicit TFileWriter(int descriptor) : fDescriptor(descriptor) {}

  void Put(const void* bytes, size_t count) {
    const auto* from = static_cast<const unsigned char*>(bytes);
    while (count > 0 && fError == 0) {
      if (fFill == sizeof fBuffer) Flush();
      size_t chunk = sizeof fBuffer - fFill;
      if (chunk > count) chunk = count;
      std::memcpy(fBuffer + fFill, from, chunk);
      fFill += chunk;
      from += chunk;
      count -= chunk;
    }
  }
  void PutWord(uint32_t word) {
    unsigned char bytes[4];
    PutBigEndianWord(bytes, word);
    Put(bytes, sizeof bytes);
  }
  void Flush() {
    size_t done = 0;
    while (done < fFill && fError == 0) {
      ssize_t written = ::write(fDescriptor, fBuffer + done, fFill - done);
      if (written < 0) {
        if (errno != EINTR) fError = errno;
      } else if (written == 0) {
        fError = EIO;
      } else {
        done += static_cast<size_t>(written);
      }
    }
    fFill = 0;
  }
  void Fail(int error) {
    if (fError == 0) fError = error;
  }
  int Error() const { return fError; }

 private:
  int fDescriptor;
  int fError = 0;
  size_t fFill = 0;
  unsigned char fBuffer[8192];
};

// Syncs the directory that holds the path, so that a rename in it reaches the disk.
int SyncDirectoryOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  int descriptor;
  if (slash == nullptr) {
    descriptor = ::open(".", O_RDONLY | O_DIRECTORY);
  } else {
    size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    char* directory = NewPtr(static_cast<Size>(length + 1));
    if (directory == nullptr) return ENOMEM;
    std::memcpy(directory, path, length);
    directory[length] = 0;
    descriptor = ::open(directory, O_RDONLY | O_DIRECTORY);
    DisposPtr(directory);
  }
  if (descriptor < 0) return errno;
  int error = ::fsync(descriptor) != 0 ? errno : 0;
  ::close(descriptor);
  return error;
}

// A path made by `PathWithSuffix`, released when it goes.
struct TPathCopy {
  explicit TPathCopy(char* made) : path(made) {}
  ~TPathCopy() {
    if (path != nullptr) DisposPtr(path);
  }
  TPathCopy(const TPathCopy&) = delete;
  TPathCopy& operator=(const TPathCopy&) = delete;
  char* path;
};

// Reads exactly count bytes; false on a short read.
bool ReadExactly(std::FILE* file, void* bytes, size_t count) {
  return count == 0 || std::fread(bytes, 1, count, file) == count;
}

}  // namespace

long THostStore::SetBackingFile(const char* path) {
  if (fBackingPath != nullptr) DisposPtr(fBackingPath);
  fBackingPath = nullptr;
  fKeepAside = false;
  if (path == nullptr || path[0] == 0) return 0;
  fBackingPath = PathWithSuffix(path, "");
  if (fBackingPath == nullptr) return 0;
  return LoadFile(fBackingPath);
}

long THostStore::LoadFile(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    // No file yet: the first save makes it. One that is there but will not open is kept aside.
    if (errno != ENOENT) fKeepAside = true;
    return 0;
  }
  unsigned char header[kHostStoreHeaderSize];
  if (!ReadExactly(file, header, sizeof header) || std::memcmp(header, kHostStoreMagic, 4) != 0) {
    std::fclose(file);
    std::fprintf(stderr, "[host] %s is not a store of this machine's\n", path);
    fKeepAside = true;
    return 0;
  }
  struct stat status;
  uint64_t fileSize = ::fstat(::fileno(file), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
  unsigned long nextId = ReadBig32(header + 4);
  uint32_t count = ReadBig32(header + 12);

  fLoading = true;
  Clear();
  fFormatted = true;
  bool damaged = nextId == 0;
  bool cutShort = false;
  uint64_t position = kHostStoreHeaderSize;
  unsigned long previousId = 0;
  for (uint32_t k = 0; k < count && !damaged && !cutShort; ++k) {
    unsigned char recordHeader[kHostStoreRecordHeaderSize];
    if (!ReadExactly(file, recordHeader, sizeof recordHeader)) {
      cutShort = true;
      break;
    }
    position += kHostStoreRecordHeaderSize;
    unsigned long id = ReadBig32(recordHeader);
    uint64_t size = ReadBig32(recordHeader + 4);
    // An id out of order, or one that a new object would be given, would put two objects in one slot.
    uint64_t remaining = fileSize > position ? fileSize - position : 0;
    if (id == 0 || id <= previousId || id >= nextId || size > remaining) {
      damaged = true;
      break;
    }
    previousId = id;
    bool failed = false;
    char* block = nullptr;
    if (Grow(id) != kStoreErrNone) {
      failed = true;
    } else if (size > 0) {
      block = NewPtr(static_cast<Size>(size));
      failed = block == nullptr;
    }
    if (failed || !ReadExactly(file, block, static_cast<size_t>(size))) {
      if (block != nullptr) DisposPtr(block);
      cutShort = true;
      break;
    }
    position += size;
    SHostStoreObject* slot = &fTable[id];
    slot->data = block;
    slot->size = static_cast<int64_t>(size);
    slot->live = true;
    fUsed += static_cast<long>(size);
  }
  std::fclose(file);
  if (damaged || cutShort) {
    if (damaged)
      std::fprintf(stderr, "[host] %s has a damaged record; starting with an empty store\n", path);
    else
      std::fprintf(stderr, "[host] %s is cut short; starting with an empty store\n", path);
    Clear();
    fLoading = false;
    fKeepAside = true;
    return 0;
  }
  fNextId = nextId;
  fLoading = false;
  return 1;
}

// The bytes of the whole store into an open file, synced and closed; 0 or the first error number.
long THostStore::WriteFile(int descriptor) {
  TFileWriter writer(descriptor);
  writer.Fail(Fault(HostStoreSaveStep::kWrite));
  writer.Put(kHostStoreMagic, sizeof kHostStoreMagic);
  writer.PutWord(static_cast<uint32_t>(fNextId));
  writer.PutWord(static_cast<uint32_t>(fSizeLimit));
  writer.PutWord(static_cast<uint32_t>(NumObjects()));
  for (int64_t k = 0; k < fCapacity; ++k) {
    const SHostStoreObject& slot = fTable[k];
    if (!slot.live) continue;
    writer.PutWord(static_cast<uint32_t>(k));
    writer.PutWord(static_cast<uint32_t>(slot.size));
    if (slot.size > 0) writer.Put(slot.data, static_cast<size_t>(slot.size));
  }
  writer.Flush();
  if (writer.Error() == 0) writer.Fail(Fault(HostStoreSaveStep::kSync));
  if (writer.Error() == 0 && ::fsync(descriptor) != 0) writer.Fail(errno);
  if (writer.Error() == 0) writer.Fail(Fault(HostStoreSaveStep::kClose));
  if (::close(descriptor) != 0) writer.Fail(errno);
  return writer.Error();
}

long THostStore::Save() {
  if (fBackingPath == nullptr || fLoading || !fFormatted) return kStoreErrNone;
  TPathCopy temporary(PathWithSuffix(fBackingPath, kTemporarySuffix));
  TPathCopy unreadable(fKeepAside ? PathWithSuffix(fBackingPath, kUnreadableSuffix) : nullptr);
  int error = temporary.path == nullptr || (fKeepAside && unreadable.path == nullptr) ? ENOMEM : 0;
  int descriptor = -1;
  if (error == 0) error = Fault(HostStoreSaveStep::kOpen);
  if (error == 0) {
    descriptor = ::open(temporary.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) error = errno;
  }
  if (error != 0) {
    std::fprintf(stderr, "[host] the store's file %s will not open to write\n", fBackingPath);
    return kStoreErrCannotOpen;
  }
  // The new file gets the old one's permissions.
  struct stat old;
  if (::stat(fBackingPath, &old) == 0) ::fchmod(descriptor, old.st_mode & 07777);
  error = WriteFile(descriptor);
  if (error == 0 && fKeepAside) {
    error = Fault(HostStoreSaveStep::kKeepAside);
    if (error == 0) {
      if (::rename(fBackingPath, unreadable.path) == 0)
        std::fprintf(stderr, "[host] %s did not load; it is kept as %s\n", fBackingPath, unreadable.path);
      else if (errno != ENOENT)  // gone meanwhile: nothing to keep
        error = errno;
    }
    if (error == 0) fKeepAside = false;
  }
  bool renamed = false;
  if (error == 0) error = Fault(HostStoreSaveStep::kRename);
  if (error == 0) {
    if (::rename(temporary.path, fBackingPath) == 0)
      renamed = true;
    else
      error = errno;
  }
  if (error == 0) error = Fault(HostStoreSaveStep::kSyncDirectory);
  if (error == 0) error = SyncDirectoryOf(fBackingPath);
  if (error != 0) {
    if (!renamed) ::unlink(temporary.path);
    std::fprintf(stderr, "[host] the store's file %s was not saved: %s\n", fBackingPath,
                 std::strerror(error));
    return kStoreErrCannotOpen;
  }
  return kStoreErrNone;
}
