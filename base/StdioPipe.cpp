// Host-file pipes. The C library needs a flush or a seek between a write and a following read and
// between a read and a following write on the same stream; the pipe puts one in at each turn.
#include "base/StdioPipe.h"

#include <exception>

#include "base/BaseErrors.h"

CStdioPipe::CStdioPipe(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) ThrowPipeError(kStdioPipeErrOpen);
  fFile = std::fopen(path, mode);
  if (fFile == nullptr) ThrowPipeError(kStdioPipeErrOpen);
}

CStdioPipe::~CStdioPipe() noexcept(false) {
  if (fFile == nullptr) return;
  bool flushed = std::fflush(fFile) == 0;
  bool closed = std::fclose(fFile) == 0;
  fFile = nullptr;
  if (std::uncaught_exceptions() > 0) return;
  if (!flushed) ThrowPipeError(kStdioPipeErrWrite);
  if (!closed) ThrowPipeError(kStdioPipeErrClose);
}

long CStdioPipe::ReadSeek(long offset, int whence) {
  if (std::fseek(fFile, offset, whence) != 0) ThrowPipeError(kStdioPipeErrSeek);
  return std::ftell(fFile);
}

long CStdioPipe::WriteSeek(long offset, int whence) {
  return ReadSeek(offset, whence);
}

long CStdioPipe::ReadPosition() const {
  return std::ftell(fFile);
}

long CStdioPipe::WritePosition() const {
  return std::ftell(fFile);
}

void CStdioPipe::Flush() {
  if (std::fflush(fFile) != 0) ThrowPipeError(kStdioPipeErrWrite);
}

void CStdioPipe::Reset() {
  if (std::fseek(fFile, 0, SEEK_SET) != 0) ThrowPipeError(kStdioPipeErrSeek);
}

void CStdioPipe::ReadChunk(void* p, long& n, unsigned char& eof) {
  if (fLastOperation == kWrite) std::fflush(fFile);
  fLastOperation = kRead;
  if (n <= 0) {
    n = 0;
    eof = std::feof(fFile) != 0;
    return;
  }
  size_t count = std::fread(p, 1, static_cast<size_t>(n), fFile);
  if (count < static_cast<size_t>(n)) {
    if (!std::ferror(fFile)) {
      n = static_cast<long>(count);
      eof = 1;
      ThrowPipeError(kStdioPipeErrEndOfFile);
    }
    std::clearerr(fFile);  // the error is reported now; the next call starts afresh
    ThrowPipeError(kStdioPipeErrRead);
  }
  eof = std::feof(fFile) != 0;
}

void CStdioPipe::WriteChunk(const void* p, long n, unsigned char flush) {
  if (fLastOperation == kRead) std::fseek(fFile, 0, SEEK_CUR);
  fLastOperation = kWrite;
  if (n > 0 && std::fwrite(p, 1, static_cast<size_t>(n), fFile) < static_cast<size_t>(n)) {
    std::clearerr(fFile);
    ThrowPipeError(kStdioPipeErrWrite);
  }
  if (flush && std::fflush(fFile) != 0) ThrowPipeError(kStdioPipeErrWrite);
}
