// The docker operations that scripts drive themselves: writing their own commands (whole, or a header
// followed by the data in pieces), reading the desktop's commands (whole, header first, or raw bytes in
// pieces), handing a command to the built-in dispatch and entering keyboard passthrough. Each takes the
// busy lock for its duration, records an exception as the docker's error and ends with the session's
// clean-up, as the serving loop does. Bytes always pass through a buffer of the docker's own: a pipe
// that waits lets the other fork run, and its scripts may move the binary they gave.
#include <cstring>

#include "base/CharEncoding.h"
#include "comms/docking/DockErrors.h"
#include "comms/docking/Docker.h"
#include "kernel/AppWorld.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/HostByteOrder.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

TDocker* gTheDocker = nullptr;

namespace {

// Errors of the object layer that the byte readers answer.
constexpr long kDockErrNotABinary = -48408;
constexpr long kDockErrBinaryTooShort = -48205;
// 'ReadCommand' while no session is open.
constexpr long kDockErrReadWithoutSession = -112088;

// A command word as the four-character string scripts see.
Ref CommandWordString(unsigned long word) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(word >> 24),
                                  static_cast<unsigned char>(word >> 16),
                                  static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word)};
  UniChar text[5] = {0, 0, 0, 0, 0};
  ConvertToUnicode(bytes, text, 1, 4);
  return MakeString(text, 4);
}

void SetCommandSlot(const RefVar& frame, const char* name, Ref value) {
  RefVar held(value);
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, held);
}

// A heap block that frees itself.
class ScratchBlock {
 public:
  explicit ScratchBlock(long size) : fBlock(size > 0 ? NewPtr(static_cast<Size>(size)) : nullptr) {}
  ~ScratchBlock() {
    if (fBlock != nullptr) DisposPtr(fBlock);
  }
  ScratchBlock(const ScratchBlock&) = delete;
  ScratchBlock& operator=(const ScratchBlock&) = delete;
  Ptr Get() const { return fBlock; }

 private:
  Ptr fBlock;
};

}  // namespace

long TDocker::WriteCommand(const RefVar& command, const RefVar& data, long length, bool sendData,
                           unsigned long* word) {
  fWritingInPieces = 0;
  const bool busy = fBusy != 0 && fStopRequested == 0;
  if (fFinished != 0) return 0;
  fError = 0;
  if (!IsString(command)) {
    fError = kDockErrUnexpectedMessage;
    CleanUpIfStopping(false);
    CleanUpIfError(false);
    return static_cast<long>(fError);
  }
  const unsigned long code = ExtensionCommandWord(command);
  if (word != nullptr) *word = code;
  const bool helo = code == DockCode("helo");
  bool wrote = false;
  bool tookLock = false;
  if (!(helo && busy && fInIdle == 0)) {
    // While the serving loop waits for a call into the connection application (in idle), the lock it
    // holds covers this write; otherwise the lock is waited for.
    bool locked = busy && fInIdle != 0;
    if (!locked) {
      locked = WaitAndLockTDocker();
      tookLock = locked;
    }
    if (locked) {
      wrote = true;
      TExceptionHandler handler;
      Exception* caught = handler.Run([&] {
        // A keep-alive goes out before the session opens (while a refused password is retried), but
        // never from a docker that has no connection.
        if (fSessionOpen == 0 && (!helo || fPipe == nullptr)) {
          fError = kDockErrBadPassword;
          return;
        }
        if (!sendData) {
          if (length >= 1) {
            fCurrentLength = static_cast<uint64_t>(length);
            fWritingInPieces = 1;
            fBytesWritten = 0;
            WriteDockerHeader(code, false);
            *fPipe << static_cast<unsigned long>(length);
          } else {
            WriteDockerHeader(code, true);
          }
        } else if (ISINT(data.Get())) {
          WriteLong(code, static_cast<unsigned long>(RINT(data.Get())));
        } else {
          WriteRef(code, data);
        }
        if (!helo) fWaiting = 0;
      });
      if (caught != nullptr) ProcessException(caught);
    }
  }
  if (!wrote && busy) return helo ? 0 : kDockErrBusy;
  CleanUpIfStopping(false);
  CleanUpIfError(false);
  if (tookLock) UnlockTDocker();
  return static_cast<long>(fError);
}

long TDocker::WriteBytes(const RefVar& binary) {
  if (fFinished != 0) return 0;
  fError = 0;
  const bool tookLock = WaitAndLockTDocker();
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    if (fWritingInPieces == 0) {
      fError = kDockErrUnexpectedMessage;
      return;
    }
    if (!IsBinary(binary)) {
      fError = kDockErrNotABinary;
      return;
    }
    const uint64_t left = fCurrentLength - fBytesWritten;
    const auto size = static_cast<uint64_t>(Length(binary));
    const long count = static_cast<long>(size < left ? size : left);
    fBytesWritten += static_cast<uint64_t>(count);
    if (count > 0) {
      ScratchBlock copy(count);
      if (copy.Get() == nullptr) OutOfMemory();
      std::memcpy(copy.Get(), BinaryData(binary.Get()), static_cast<size_t>(count));
      // Text and other host-order classes go out big-endian; the object itself is left alone.
      SwapHostOrder(HostOrderOf(binary.Get()), copy.Get(), count);
      fPipe->WriteChunk(copy.Get(), count, 0);
    }
    if (fBytesWritten >= fCurrentLength) {
      fWritingInPieces = 0;
      fPipe->FlushWrite();
    }
  });
  if (caught != nullptr) ProcessException(caught);
  CleanUpIfStopping(false);
  CleanUpIfError(false);
  if (tookLock) UnlockTDocker();
  return static_cast<long>(fError);
}

long TDocker::ReadCommand(RefVar* result, bool headerOnly, bool skipHelo) {
  *result = RefVar();
  if (fFinished != 0) return 0;
  if (fSessionOpen == 0) return kDockErrReadWithoutSession;
  fError = 0;
  const bool tookLock = WaitAndLockTDocker();
  fBytesRead = 0;
  fInExtension = headerOnly ? 1 : 0;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    RefVar frame(AllocateFrame());
    ReadHeader();
    // A keep-alive that carries data has it discarded with it.
    while (skipHelo && fCurrentCommand == DockCode("helo")) {
      FlushCommand();
      ReadHeader();
    }
    SetCommandSlot(frame, "command", CommandWordString(static_cast<unsigned long>(fCurrentCommand)));
    SetCommandSlot(frame, "length", MAKEINT(static_cast<int64_t>(fCurrentLength)));
    if (!headerOnly) {
      fInExtension = 1;
      RefVar data;
      ReadData(&data);
      SetCommandSlot(frame, "data", data.Get());
    } else {
      SetCommandSlot(frame, "data", NILREF);
    }
    *result = frame;
    SetWaiting();
  });
  if (caught != nullptr) ProcessException(caught);
  CleanUpIfStopping(false);
  CleanUpIfError(false);
  if (tookLock) UnlockTDocker();
  return static_cast<long>(fError);
}

long TDocker::ReadData(RefVar* result) {
  if (fFinished != 0) return 0;
  fError = 0;
  *result = RefVar();
  if (fInExtension == 0) {
    fError = kDockErrUnexpectedMessage;
    return static_cast<long>(fError);
  }
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    if (fCurrentLength == 0) {
      *result = RefVar();
    } else if (fCurrentLength == 4) {
      *result = RefVar(MAKEINT(static_cast<int32_t>(ReadUnsigned())));
    } else {
      RefVar store(fCurrentStore);
      *result = RefVar(ReadRef(store));
    }
  });
  fInExtension = 0;
  fBytesRead = 0;
  if (caught != nullptr) ProcessException(caught);
  return static_cast<long>(fError);
}

long TDocker::ReadCommandData(RefVar* result) {
  *result = RefVar();
  if (fFinished != 0) return 0;
  fError = 0;
  const bool tookLock = WaitAndLockTDocker();
  ReadData(result);
  CleanUpIfStopping(false);
  CleanUpIfError(false);
  if (tookLock) UnlockTDocker();
  return static_cast<long>(fError);
}

// Discards what is left of the current command's data after the pieces scripts read, and the padding
// that completes the whole message.
void TDocker::DiscardPendingData() {
  if (fCurrentLength == kDockUnspecifiedLength) return;
  const uint64_t whole = fCurrentLength;
  const uint64_t read = fBytesRead < whole ? fBytesRead : whole;
  const uint64_t left = whole - read + DockPadding(static_cast<unsigned long>(whole));
  if (left == 0) return;
  // FlushCommand discards a length and its padding; the remainder is given as a length whose padding
  // is none, so that exactly `left` bytes go.
  const uint64_t saved = fCurrentLength;
  unsigned char buffer[4];
  uint64_t rest = left;
  while (rest % 4 != 0) {
    ReadChunk(buffer, 1, false);
    --rest;
  }
  fCurrentLength = rest;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] { FlushCommand(); });
  fCurrentLength = saved;
  if (caught != nullptr) handler.PassOn();
}

long TDocker::FlushCommandData() {
  if (fFinished != 0) return 0;
  fError = 0;
  bool tookLock = false;
  if (fInExtension != 0) {
    tookLock = WaitAndLockTDocker();
    TExceptionHandler handler;
    Exception* caught = handler.Run([&] { DiscardPendingData(); });
    if (caught != nullptr) ProcessException(caught);
  } else {
    fError = kDockErrUnexpectedMessage;
  }
  fInExtension = 0;
  fBytesRead = 0;
  CleanUpIfStopping(false);
  CleanUpIfError(false);
  if (tookLock) UnlockTDocker();
  return static_cast<long>(fError);
}

long TDocker::ReadBytes(long* count, const RefVar& binary) {
  if (fFinished != 0) return 0;
  fError = 0;
  const bool tookLock = WaitAndLockTDocker();
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    if (fInExtension == 0) {
      fError = kDockErrUnexpectedMessage;
      return;
    }
    if (!IsBinary(binary)) {
      fError = kDockErrNotABinary;
      return;
    }
    // A count below 0 reads nothing.
    const uint64_t pending = fCurrentLength - fBytesRead;
    uint64_t wanted = *count > 0 ? static_cast<uint64_t>(*count) : 0;
    if (wanted > pending) wanted = pending;
    *count = static_cast<long>(wanted);
    if (static_cast<uint64_t>(Length(binary)) < wanted) {
      fError = kDockErrBinaryTooShort;
      return;
    }
    fBytesRead += wanted;
    if (wanted > 0) {
      ScratchBlock copy(static_cast<long>(wanted));
      if (copy.Get() == nullptr) OutOfMemory();
      ReadChunk(copy.Get(), static_cast<unsigned long>(wanted), false);
      // The bytes arrive big-endian; host-order classes hold them in host order.
      SwapHostOrder(HostOrderOf(binary.Get()), copy.Get(), static_cast<long>(wanted));
      std::memcpy(BinaryData(binary.Get()), copy.Get(), static_cast<size_t>(wanted));
    }
    if (fBytesRead >= fCurrentLength) {
      // The padding completes the whole message, whatever the size of the pieces it was read in.
      FlushPadding(static_cast<unsigned long>(fCurrentLength));
      fBytesRead = 0;
      fInExtension = 0;
    }
  });
  if (caught != nullptr) ProcessException(caught);
  CleanUpIfStopping(false);
  CleanUpIfError(false);
  if (tookLock) UnlockTDocker();
  return static_cast<long>(fError);
}

long TDocker::ProcessBuiltinCommand(bool* done) {
  *done = false;
  if (fFinished != 0) return 0;
  if (fSessionOpen == 0) return kDockErrBadPassword;
  fError = 0;
  const bool tookLock = WaitAndLockTDocker();
  bool finished = false;
  // The handler reads the data that the script left unread.
  fInExtension = 0;
  fBytesRead = 0;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    bool opDone = false;
    ProcessCommand(&finished, &opDone);
  });
  if (caught != nullptr) ProcessException(caught);
  finished = CleanUpIfStopping(finished);
  CleanUpIfError(finished);
  *done = finished;
  if (tookLock) UnlockTDocker();
  return static_cast<long>(fError);
}

long TDocker::DoKeyboardPassthrough() {
  if (fFinished != 0) return 0;
  if (fSessionOpen == 0) return kDockErrBadPassword;
  fError = 0;
  const bool tookLock = WaitAndLockTDocker();
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    if (TForkWorld* world = GetForkWorld()) {
      if (long result = world->Fork()) ThrowLong(result);
    }
    WriteDockerHeader(DockCode("kybd"), true);
    KeyboardProcessCommand();
    SetWaiting();
  });
  if (caught != nullptr) ProcessException(caught);
  CleanUpIfStopping(false);
  // Leaving keyboard mode by a stop is no failure.
  if (fError == kDockErrAborted) fError = 0;
  CleanUpIfError(false);
  if (tookLock) UnlockTDocker();
  return static_cast<long>(fError);
}

// ----- The duplicate test's comparison -----

void TDocker::SetEntryUnderTest(const RefVar& entry, const RefVar& exclusions) {
  fEntryUnderTest = entry;
  fTestExclusions = exclusions;
}

bool TDocker::Excluded(Ref tag) {
  Ref exclusions = fTestExclusions.Get();
  if (IsFrame(exclusions)) return FrameHasSlotRef(exclusions, tag) != 0;
  if (IsArray(exclusions)) {
    const long count = Length(exclusions);
    for (long i = 0; i < count; ++i)
      if (GetArraySlotRef(exclusions, i) == tag) return true;
  }
  return false;
}

bool TDocker::FramesEqual(const RefVar& a, const RefVar& b, long slotDelta) {
  RefVar protoTag(Intern("_proto"));
  const long pa = FrameHasSlotRef(a.Get(), protoTag.Get()) != 0 ? 1 : 0;
  const long pb = FrameHasSlotRef(b.Get(), protoTag.Get()) != 0 ? 1 : 0;
  if (Length(b) - pb != Length(a) - pa + slotDelta) return false;
  RefVar tags(CollectFrameTags(b));
  const long count = Length(tags);
  for (long i = 0; i < count; ++i) {
    RefVar tag(GetArraySlotRef(tags.Get(), i));
    if (tag.Get() == protoTag.Get() || Excluded(tag.Get())) continue;
    if (FrameHasSlotRef(a.Get(), tag.Get()) == 0) return false;
    RefVar x(GetFrameSlotRef(a.Get(), tag.Get()));
    RefVar y(GetFrameSlotRef(b.Get(), tag.Get()));
    if (!RefsEqual(x, y)) return false;
  }
  return true;
}

bool TDocker::RefsEqual(const RefVar& x, const RefVar& y) {
  if (IsFrame(x)) return IsFrame(y) && FramesEqual(x, y, 0);
  if (IsArray(x)) {
    if (!IsArray(y) || Length(x) != Length(y)) return false;
    const long count = Length(x);
    for (long i = 0; i < count; ++i) {
      RefVar one(GetArraySlotRef(x.Get(), i));
      RefVar other(GetArraySlotRef(y.Get(), i));
      if (!RefsEqual(one, other)) return false;
    }
    return true;
  }
  if (IsBinary(x)) {
    if (!IsBinary(y) || Length(x) != Length(y)) return false;
    return std::memcmp(BinaryData(x.Get()), BinaryData(y.Get()), static_cast<size_t>(Length(x))) == 0;
  }
  return x.Get() == y.Get();
}

bool TDocker::EntriesEqual(const RefVar& candidate) {
  RefVar entry(fEntryUnderTest);
  if (!IsFrame(candidate) || !IsFrame(entry)) return false;
  RefVar modTime(Intern("_modTime"));
  const long delta = FrameHasSlotRef(candidate.Get(), modTime.Get()) != 0 ? -2 : -1;
  return FramesEqual(candidate, entry, delta);
}
