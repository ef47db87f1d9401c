// The host store's backing file: loading it whole when it is named, and writing it whole at every
// commit. A save never touches the old file until the new one is complete on disk: it writes a
// temporary file beside it ("<path>.new.<process>.<n>", a name no other save uses), syncs it, renames
// it over the old one and syncs the directory, so that a crash at any moment leaves one whole committed
// state. A file that exists but does not load is kept aside by the first save instead of being
// overwritten, as "<path>.unreadable", or ".unreadable.1", ".unreadable.2", ... when that is taken: a
// file kept aside is never replaced.
//
// One program at a time has the file: while a store names it, the program holds an advisory lock
// (flock) on "<path>.lock", which sits beside it and is never replaced or removed. The lock is not
// taken on the backing file itself because every save replaces that file by a rename, which would leave
// the lock on the old one. A second program is refused and keeps its store in memory; the operating
// system drops the lock when its holder ends, however it ends, so a killed program blocks nothing.
// Stores of one program share its lock (a store may read the file that another of its stores has);
// a child made by fork is another program. Temporaries that an ended program left behind are removed
// by the next one that takes the lock.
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
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
constexpr char kTemporarySuffix[] = ".new.";
constexpr char kUnreadableSuffix[] = ".unreadable";
constexpr char kLockSuffix[] = ".lock";
// How many names a save tries for its temporary file, and a kept-aside file for itself.
constexpr unsigned long kTemporaryNameTries = 1000;
constexpr unsigned long kKeptAsideNameTries = 100000;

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

// The path of the n-th file kept aside: "<path>.unreadable" for 0, "<path>.unreadable.<n>" after it;
// null when memory ran out.
char* KeptAsidePath(const char* path, unsigned long n) {
  char suffix[40];
  if (n == 0)
    std::snprintf(suffix, sizeof suffix, "%s", kUnreadableSuffix);
  else
    std::snprintf(suffix, sizeof suffix, "%s.%lu", kUnreadableSuffix, n);
  return PathWithSuffix(path, suffix);
}

// Makes a new temporary file beside the path, under a name that no other save uses (the process id and
// a count; a name that exists is skipped). Answers the open descriptor, or -1 with *error set; the
// name goes to *made (null when nothing was made).
int MakeTemporaryFile(const char* path, char** made, int* error) {
  static unsigned long counter = 0;
  *made = nullptr;
  for (unsigned long tries = 0; tries < kTemporaryNameTries; ++tries) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "%s%ld.%lu", kTemporarySuffix, static_cast<long>(::getpid()),
                  counter++);
    char* name = PathWithSuffix(path, suffix);
    if (name == nullptr) {
      *error = ENOMEM;
      return -1;
    }
    int descriptor = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
      *made = name;
      return descriptor;
    }
    *error = errno;
    DisposPtr(name);
    if (*error != EEXIST) return -1;
  }
  return -1;
}

// Keeps the file at path aside under the first free name of "<path>.unreadable", ".unreadable.1", ...
// A hard link claims the name only when nothing has it, so no earlier file is ever replaced; the rename
// of the new store file over the path then completes the move. Where the file system has no hard links,
// the first name that is free is taken by a rename. Answers 0, or an error number; *kept gets the name
// (null when nothing was kept: the file had gone meanwhile).
int KeepFileAside(const char* path, char** kept) {
  *kept = nullptr;
  for (unsigned long n = 0; n < kKeptAsideNameTries; ++n) {
    char* name = KeptAsidePath(path, n);
    if (name == nullptr) return ENOMEM;
    int error = ::link(path, name) == 0 ? 0 : errno;
    if (error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EXDEV) {
      struct stat taken;
      if (::lstat(name, &taken) == 0) {
        error = EEXIST;
      } else if (errno == ENOENT) {
        error = ::rename(path, name) == 0 ? 0 : errno;
      } else {
        error = errno;
      }
    }
    if (error == 0) {
      *kept = name;
      return 0;
    }
    DisposPtr(name);
    if (error == ENOENT) return 0;  // the file had gone: nothing to keep
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// Removes the temporary files that saves of ended programs left beside the path ("<name>.new.*"). The
// caller holds the lock, so no save of another program is under way.
void RemoveLeftTemporaries(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  char* directoryPath = nullptr;
  if (slash != nullptr) {
    size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    directoryPath = NewPtr(static_cast<Size>(length + 1));
    if (directoryPath == nullptr) return;
    std::memcpy(directoryPath, path, length);
    directoryPath[length] = 0;
  }
  char* prefix = PathWithSuffix(name, kTemporarySuffix);
  DIR* directory = prefix != nullptr ? ::opendir(directoryPath != nullptr ? directoryPath : ".") : nullptr;
  if (directory != nullptr) {
    size_t prefixLength = std::strlen(prefix);
    while (const dirent* entry = ::readdir(directory)) {
      if (std::strncmp(entry->d_name, prefix, prefixLength) != 0) continue;
      if (::unlinkat(::dirfd(directory), entry->d_name, 0) != 0) continue;
    }
    ::closedir(directory);
  }
  if (prefix != nullptr) DisposPtr(prefix);
  if (directoryPath != nullptr) DisposPtr(directoryPath);
}

}  // namespace

// A lock file that this program holds, shared by its stores that name the same backing file. The
// records of the program's locks form a list; a child made by fork starts with an empty list (the
// records that its stores still reach are released by them, which closes the child's copies only).
struct SHostStoreLock {
  dev_t device;
  ino_t inode;
  int descriptor;
  long users;
  SHostStoreLock* next;
};

namespace {

SHostStoreLock* gHostStoreLocks = nullptr;

void ForgetLocksInChild() {
  gHostStoreLocks = nullptr;
}

// Takes this program's lock on the lock file beside the path. Answers the lock, or null with *refused
// telling whether another program holds it (false: no lock can be had here, as in a folder that cannot
// be written, where no save can be made either).
SHostStoreLock* TakeStoreLock(const char* path, bool* refused) {
  static bool forkHandled = false;
  *refused = false;
  if (!forkHandled) {
    forkHandled = ::pthread_atfork(nullptr, nullptr, ForgetLocksInChild) == 0;
  }
  char* lockPath = PathWithSuffix(path, kLockSuffix);
  if (lockPath == nullptr) return nullptr;
  int descriptor = ::open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  // A lock file that this user may not write is still locked through a descriptor open to read.
  if (descriptor < 0 && errno == EACCES) descriptor = ::open(lockPath, O_RDONLY | O_CLOEXEC);
  DisposPtr(lockPath);
  if (descriptor < 0) return nullptr;
  struct stat status;
  if (::fstat(descriptor, &status) != 0) {
    ::close(descriptor);
    return nullptr;
  }
  for (SHostStoreLock* lock = gHostStoreLocks; lock != nullptr; lock = lock->next) {
    if (lock->device == status.st_dev && lock->inode == status.st_ino) {
      ::close(descriptor);
      ++lock->users;
      return lock;
    }
  }
  int result;
  do {
    result = ::flock(descriptor, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    // A file system without locks cannot tell programs apart: the store goes on unlocked there.
    *refused = errno == EWOULDBLOCK || errno == EAGAIN;
    ::close(descriptor);
    return nullptr;
  }
  auto* lock = static_cast<SHostStoreLock*>(std::malloc(sizeof(SHostStoreLock)));
  if (lock == nullptr) {
    ::close(descriptor);
    return nullptr;
  }
  *lock = {status.st_dev, status.st_ino, descriptor, 1, gHostStoreLocks};
  gHostStoreLocks = lock;
  return lock;
}

// One store fewer uses the lock; the last one ends it.
void ReleaseStoreLock(SHostStoreLock* lock) {
  if (--lock->users > 0) return;
  for (SHostStoreLock** link = &gHostStoreLocks; *link != nullptr; link = &(*link)->next) {
    if (*link == lock) {
      *link = lock->next;
      break;
    }
  }
  ::close(lock->descriptor);  // ends the lock once no copy of the descriptor is left
  std::free(lock);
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
  UnlockBackingFile();
  if (fBackingPath != nullptr) DisposPtr(fBackingPath);
  fBackingPath = nullptr;
  fKeepAside = false;
  if (path == nullptr || path[0] == 0) return 0;
  bool refused = false;
  fLock = TakeStoreLock(path, &refused);
  if (refused) {
    std::fprintf(stderr, "[host] %s is in use by another program: the store is kept in memory\n", path);
    return 0;
  }
  fBackingPath = PathWithSuffix(path, "");
  if (fBackingPath == nullptr) {
    UnlockBackingFile();
    return 0;
  }
  // Without the lock (a file system that has none) another program may be saving: its temporary stays.
  if (fLock != nullptr) RemoveLeftTemporaries(fBackingPath);
  return LoadFile(fBackingPath);
}

void THostStore::UnlockBackingFile() {
  if (fLock == nullptr) return;
  ReleaseStoreLock(fLock);
  fLock = nullptr;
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
      block = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
      failed = block == nullptr;
    }
    if (failed || !ReadExactly(file, block, static_cast<size_t>(size))) {
      std::free(block);
      cutShort = true;
      break;
    }
    position += size;
    SHostStoreObject* slot = &fTable[id];
    slot->data = block;
    slot->room = 0;
    slot->size = static_cast<int64_t>(size);
    slot->live = true;
    fUsed += static_cast<long>(size);
    ++fLiveCount;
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
  TPathCopy temporary(nullptr);
  int error = Fault(HostStoreSaveStep::kOpen);
  int descriptor = -1;
  if (error == 0) descriptor = MakeTemporaryFile(fBackingPath, &temporary.path, &error);
  if (descriptor < 0) {
    std::fprintf(stderr, "[host] the store's file %s will not open to write\n", fBackingPath);
    return kStoreErrCannotOpen;
  }
  // The new file gets the old one's permissions.
  struct stat old;
  if (::stat(fBackingPath, &old) == 0) ::fchmod(descriptor, old.st_mode & 07777);
  error = WriteFile(descriptor);
  if (error == 0 && fKeepAside) {
    error = Fault(HostStoreSaveStep::kKeepAside);
    TPathCopy kept(nullptr);
    if (error == 0) error = KeepFileAside(fBackingPath, &kept.path);
    if (error == 0 && kept.path != nullptr)
      std::fprintf(stderr, "[host] %s did not load; it is kept as %s\n", fBackingPath, kept.path);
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
