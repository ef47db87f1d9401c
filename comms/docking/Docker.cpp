// The docking session object: its fields, the busy lock, the mapping of exceptions to error codes, the
// clean-up after errors and stops, and the operations that encode message bodies. Nothing here reads
// more of a message than its header announced.
#include "comms/docking/Docker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/UnicodeText.h"
#include "comms/docking/DockErrors.h"
#include "interpreter/ScriptCalls.h"
#include "kernel/AppWorld.h"
#include "kernel/RealClock.h"
#include "kernel/UserTasks.h"
#include "kernel/UserTime.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "stores/StreamedObjects.h"

void (*gDockSetWakeupTimeHook)(unsigned long ticks) = nullptr;
void (*gDockCheckForDeferredActionsHook)() = nullptr;

namespace {

// One tick of 1/60 second in clock units.
constexpr unsigned long kDockTickUnits = kSeconds / 60;
// `FlushCommand` discards through a buffer of this size, whatever the announced length.
constexpr unsigned long kDiscardBufferSize = 512;

// The code travels in the data pointer itself, not in memory it points to, so there is nothing to
// free. ExceptionCode turns it back.
void* ErrorData(long error) {
  return reinterpret_cast<void*>(static_cast<intptr_t>(error));
}

// Valid only for exceptions whose data is a plain word; for others this would give an address as
// the code.
long ExceptionCode(const Exception* exception) {
  return static_cast<long>(reinterpret_cast<intptr_t>(exception->data));
}

// Lets the other fork of the task's world run once; without a fork world, sleeps a tick instead so
// that the clock moves on.
void YieldToFork() {
  TForkWorld* world = GetForkWorld();
  if (world != nullptr)
    world->Yield();
  else
    Sleep(kDockTickUnits);
}

}  // namespace

// ----- TDockerDynArray -----

TDockerDynArray::~TDockerDynArray() {
  if (fEntries != nullptr) DisposHandle(fEntries);
}

long TDockerDynArray::Add(uint64_t value) {
  if (fEntries == nullptr) {
    fEntries = NewHandle(static_cast<Size>(kGrowth * sizeof(uint64_t)));
    if (fEntries == nullptr) return kDockErrNoMemory;
    fCapacity = kGrowth;
    fCount = 0;
  } else if (fCount == fCapacity) {
    // A failed resize returns before the count and capacity change, so the entries already stored
    // stay reachable. The fallback code keeps a failure from being answered as 0 when MemError
    // reports none.
    if (SetHandleSize(fEntries, static_cast<Size>((fCapacity + kGrowth) * sizeof(uint64_t))) != 0) {
      long error = MemError();
      return error != 0 ? error : kDockErrNoMemory;
    }
    fCapacity += kGrowth;
  }
  // The handle is dereferenced afresh here because resizing may have moved its block.
  std::memcpy(*fEntries + fCount * sizeof(uint64_t), &value, sizeof value);
  ++fCount;
  return 0;
}

// An index out of range gives 0, the same value as a slot that holds 0.
uint64_t TDockerDynArray::At(long index) const {
  uint64_t value = 0;
  if (fEntries != nullptr && index >= 0 && static_cast<unsigned long>(index) < fCount)
    std::memcpy(&value, *fEntries + static_cast<unsigned long>(index) * sizeof(uint64_t), sizeof value);
  return value;
}

long TDockerDynArray::Find(uint64_t value) const {
  for (unsigned long i = 0; i < fCount; ++i)
    if (At(static_cast<long>(i)) == value) return static_cast<long>(i);
  return -1;
}

// Treats a stored 0 as a free slot, so other entries keep their indexes: adding 9 to 5, 0, 7 gives
// 5, 9, 7 and index 1. When Add fails, the index does not refer to the new value, so look at the
// result first.
long TDockerDynArray::AddAndReplaceZero(uint64_t value, long* index) {
  long zero = Find(0);
  if (zero >= 0) {
    Replace(zero, value);
    *index = zero;
    return 0;
  }
  long result = Add(value);
  *index = static_cast<long>(fCount) - 1;
  return result;
}

void TDockerDynArray::Replace(long index, uint64_t value) {
  if (index >= 0 && static_cast<unsigned long>(index) < fCount)
    std::memcpy(*fEntries + static_cast<unsigned long>(index) * sizeof(uint64_t), &value, sizeof value);
}

// ----- Life -----

TDocker::TDocker() = default;

TDocker::~TDocker() {
  TossDataStructures();
}

void TDocker::ThrowLong(long error) {
  Throw(kExLongError, ErrorData(error), nullptr);
}

// Sets fError before throwing, unlike ThrowLong, which leaves the field to whoever handles the
// exception.
void TDocker::OutOfMemory() {
  fError = kDockErrNoMemory;
  Throw(kExOutOfMemory, ErrorData(kDockErrNoMemory), nullptr);
}

// Can run more than once, since the pointers are null afterwards. It first waits for a stop in
// progress, because Stop may still be using the pipe that is deleted here.
void TDocker::TossDataStructures() {
  WaitForStopToComplete();
  // Each release has its own handler, so an exception in one is dropped and the next ones still
  // run.
  auto quietly = [](auto&& body) {
    TExceptionHandler handler;
    handler.Run(body);
  };
  quietly([&] {
    TEzEndpointPipe* pipe = fEzPipe;
    // Both pipe fields are cleared before the delete, so code that runs during it, or after it
    // throws, finds no pipe.
    fEzPipe = nullptr;
    fPipe = nullptr;
    delete pipe;
  });
  fRemoteCursors = RefVar();
  quietly([&] {
    delete fChangedIds;
    fChangedIds = nullptr;
  });
  quietly([&] {
    delete fExtensionWords;
    fExtensionWords = nullptr;
  });
}

// ----- Busy lock -----

bool TDocker::WaitAndLockTDocker() {
  // The unsigned difference of ticks stays right when the tick counter wraps round.
  const unsigned long start = Ticks();
  while (fBusy != 0 && Ticks() - start < kDockLockTicks)
    YieldToFork();
  // After the time limit the lock still belongs to its holder, and the caller must not go on to
  // unlock it.
  if (fBusy != 0) return false;
  fBusy = 1;
  return true;
}

// A caller that already holds the lock passes noLock; otherwise it would wait for itself until the
// time limit and get 0. An answer of 0 can also mean that the session is finished or the lock was
// not free.
long TDocker::BytesAvailable(bool noLock) {
  if (fFinished != 0) return 0;
  bool locked = false;
  if (!noLock) {
    if (!WaitAndLockTDocker()) return 0;
    locked = true;
  }
  // Bytes the pipe has already taken from the endpoint and not yet read are waiting too: a message that
  // arrived in one piece with the one before it sits in the read buffer, and the endpoint holds none of
  // it.
  long buffered = 0;
  if (fEzPipe != nullptr) {
    if (CBufferSegment* readBuffer = fEzPipe->ReadBuffer())
      buffered = std::max(0L, readBuffer->GetSize() - readBuffer->Position());
  }
  long count = 0;
  TExceptionHandler handler;
  // A failing endpoint counts as holding nothing, and fError stays as it was. Catching the
  // exception here also makes sure the lock is released below.
  if (handler.Run([&] {
        if (fEzPipe != nullptr) count = fEzPipe->BytesAvailable();
      }) != nullptr)
    count = 0;
  if (locked) UnlockTDocker();
  return buffered + count;
}

// ----- Errors -----

void TDocker::ProcessException(Exception* exception) {
  if (DockTraceOn())
    std::fprintf(stderr, "[dock] exception %s (%ld)\n", exception->name != nullptr ? exception->name : "?",
                 ExceptionDataKind(exception->name) == EExceptionData::kWord ? ExceptionCode(exception) : 0L);
  const char* name = exception->name != nullptr ? exception->name : "";
  if (Subexception(name, exPipeException) || Subexception(name, kExLongError) ||
      Subexception(name, kExOutOfMemory)) {
    fError = ExceptionCode(exception);
  } else if (Subexception(name, exTypeRef)) {
    fError = FramesException(exception);
  } else if (Subexception(name, exFrames) || Subexception(name, "evt.ex.error")) {
    fError = ExceptionCode(exception);
  } else if (fError == 0) {
    // An unrecognised exception gets the generic code only when no earlier error is set; an
    // earlier one is kept and still goes through the mapping below.
    fError = kDockErrGeneric;
    return;
  }
  // Several codes are folded into the two that CleanUpIfError and CleanUpIfStopping compare
  // against; without this, those tests would miss them.
  if (fError == -10039 || fError == -36003)
    fError = kDockErrAborted;
  else if (fError == -36006)
    fError = kDockErrNotConnected;
}

void TDocker::Delay(unsigned long ticks) {
  Sleep(ticks * kDockTickUnits);
}

void TDocker::CleanUpIfError(bool force) {
  // A refused password or an aborted transfer leaves the session standing unless the caller forces
  // the clean-up.
  if (!force && (fError == 0 || fError == kDockErrPasswordRefused || fError == kDockErrAborted)) return;
  fFinished = 1;
  // The peer is told the error only while a connection can still carry it. The handler swallows a
  // failed write, and the delay gives the reply time to leave before the pipe is deleted.
  if (fError != 0 && fEzPipe != nullptr && fPipeConnected != 0 && fError != kDockErrNotConnected) {
    TExceptionHandler handler;
    handler.Run([&] {
      WriteResult(static_cast<long>(fError));
      Delay(kDockReplyTicks);
    });
  }
  TossDataStructures();
}

void TDocker::Stop() {
  // With no operation holding the lock there is nothing to stop.
  if (fBusy == 0) return;
  // The request is flagged before the abort, so the operation that the abort wakes finds it.
  // Completion is flagged only after Abort returns, which keeps WaitForStopToComplete from letting
  // the pipe be deleted too early.
  fStopRequested = 1;
  if (fEzPipe != nullptr) fEzPipe->Abort();
  fStopComplete = 1;
}

void TDocker::WaitForStopToComplete() {
  if (fStopRequested != 0 && fStopComplete == 0) {
    const unsigned long start = Ticks();
    while (fStopComplete == 0 && Ticks() - start < kDockReplyTicks)
      YieldToFork();
  }
  // Both flags are cleared even when the wait timed out, so a caller that needs to know about the
  // request must test it before calling.
  fStopRequested = 0;
  fStopComplete = 0;
}

// Settles a requested stop with the peer. True means the session is over: it was already done, the
// protocol is too old for the exchange, or the peer disconnected. After a completed exchange the
// answer is false and fError holds the abort code.
bool TDocker::CleanUpIfStopping(bool alreadyDone) {
  if (alreadyDone) return true;
  if (fStopRequested == 0) return false;
  WaitForStopToComplete();
  const long stoppedWith = static_cast<long>(fError);
  // An error other than an abort takes precedence and is left in fError for the caller.
  if (stoppedWith != 0 && stoppedWith != kDockErrAborted) return false;
  if (fProtocolVersion < kDockPasswordProtocol) return true;
  // Cleared because the loop below runs only while fError is 0; the code is put back once the
  // exchange is over.
  fError = 0;
  bool disconnected = false;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    WriteDockerHeader(DockCode("opca"), true);
    // If the peer's "ocaa" is already the current command, there is no answer left to wait for.
    if (fCurrentCommand != DockCode("ocaa")) {
      unsigned long command = 0;
      unsigned long length = 0;
      FindDockerHeader(&command, &length);
      fCurrentCommand = command;
      fCurrentLength = length;
      if (command == DockCode("disc")) disconnected = true;
      FlushCommand();
      // Messages the peer sent before it saw the cancel are read and dropped until it acknowledges
      // or disconnects.
      while (fError == 0 && fCurrentCommand != DockCode("ocaa") && fCurrentCommand != DockCode("disc")) {
        ReadHeader();
        if (fCurrentCommand == DockCode("disc")) disconnected = true;
        FlushCommand();
      }
    }
    SetWaiting();
  });
  if (caught != nullptr) {
    ProcessException(caught);
    return false;
  }
  if (fError == 0) fError = stoppedWith != 0 ? stoppedWith : kDockErrAborted;
  return disconnected;
}

// Reads the data of the current command and its padding into a small buffer and drops it: the length
// comes from the peer, so nothing is allocated for it. An unspecified length has no data to drop.
void TDocker::FlushCommand() {
  if (fCurrentLength == 0 || fCurrentLength == kDockUnspecifiedLength) return;
  unsigned char buffer[kDiscardBufferSize];
  // A length of 1030 has 2 bytes of padding, so 1032 bytes are dropped as 512, 512 and 8. The
  // 64-bit sum cannot wrap for a 32-bit length.
  uint64_t left = fCurrentLength + DockPadding(static_cast<unsigned long>(fCurrentLength));
  while (left > 0) {
    long n = static_cast<long>(left < kDiscardBufferSize ? left : kDiscardBufferSize);
    long want = n;
    long got = 0;
    while (got < want) {
      long chunk = want - got;
      unsigned char eof = 0;
      fPipe->ReadChunk(buffer + got, chunk, eof);
      // ReadChunk may deliver less than asked and reports the amount in chunk; a read that
      // delivers nothing must throw, or the loop would never end.
      if (chunk <= 0) ThrowPipeError(-14007);
      got += chunk;
    }
    left -= static_cast<uint64_t>(n);
  }
}

bool TDocker::AbortConnection(long error) {
  // Set before the clean-up, which sends this code to the peer if the pipe is still connected.
  fError = error;
  if (fEzPipe != nullptr) fEzPipe->Abort();
  CleanUpIfError(true);
  return true;
}

long TDocker::BroadcastChanges() {
  if (NOTNIL(fSyncChanges.Get())) {
    TExceptionHandler handler;
    Exception* caught = handler.Run([&] {
      RefVar restore(fSessionType == kDockSessionRestore ? TRUEREF : NILREF);
      RefVar name(MakeSymbol("connsendchanges"));
      VSCallGlobalFn(name, restore, fSyncChanges);
    });
    // A failure in the script function becomes the session's error, so the clean-up below acts on
    // it like any other.
    if (caught != nullptr) ProcessException(caught);
  }
  CleanUpIfError(false);
  return static_cast<long>(fError);
}

// Builds a new frame on each call; its "state" slot holds the session type.
Ref TDocker::GetState() {
  RefVar frame(AllocateFrame());
  auto set = [&](const char* name, Ref value) {
    RefVar tag(Intern(name));
    RefVar held(value);
    SetFrameSlot(frame, tag, held);
  };
  set("protocolversion", MAKEINT(static_cast<int64_t>(fProtocolVersion)));
  set("store", fCurrentStore.Get());
  set("soup", fCurrentSoup.Get());
  set("state", MAKEINT(fSessionType));
  set("selectivesyncok", fSelectiveSyncOk != 0 ? TRUEREF : NILREF);
  set("desktopapps", fDesktopApps.Get());
  return frame.Get();
}

// ----- Message bodies -----

void TDocker::ReadHeader() {
  unsigned long command = 0;
  unsigned long length = 0;
  // Reading into locals means that an exception leaves the previous command and length in place
  // together.
  ReadDockerHeader(&command, &length);
  fCurrentCommand = command;
  fCurrentLength = length;
}

void TDocker::WriteLong(unsigned long command, unsigned long value) {
  // The body is a length of 4 and the value, so it needs no padding.
  WriteDockerHeader(command, false);
  *fPipe << static_cast<unsigned long>(4) << value;
  fPipe->FlushWrite();
}

long TDocker::ReadResult() {
  long value = 0;
  *fPipe >> value;
  return value;
}

unsigned long TDocker::ReadUnsigned() {
  unsigned long value = 0;
  *fPipe >> value;
  return value;
}

void TDocker::Pad(unsigned long length) {
  static const unsigned char kZeros[4] = {0, 0, 0, 0};
  if (unsigned long padding = DockPadding(length)) fPipe->WriteChunk(kZeros, static_cast<long>(padding), 0);
}

void TDocker::FlushPadding(unsigned long length) {
  unsigned char padding[4];
  // Must read without padding: asking for it would make ReadChunk call back here for the padding
  // of the padding, without end.
  if (unsigned long count = DockPadding(length)) ReadChunk(padding, count, false);
}

// Returns only when all bytes are in, or throws. The answer is the end-of-message flag of the
// first piece read, and a size of 0 reads nothing and answers 0.
unsigned char TDocker::ReadChunk(void* buffer, unsigned long size, bool withPadding) {
  unsigned char endOfMessage = 0;
  bool first = true;
  unsigned long got = 0;
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (got < size) {
    long n = static_cast<long>(size - got);
    unsigned char eof = 0;
    fPipe->ReadChunk(bytes + got, n, eof);
    if (first) endOfMessage = eof;
    first = false;
    if (n <= 0) ThrowPipeError(-14007);
    got += static_cast<unsigned long>(n);
  }
  if (withPadding) FlushPadding(size);
  return endOfMessage;
}

void TDocker::WriteString(const UniChar* text) {
  const unsigned long count = text != nullptr ? static_cast<unsigned long>(Ustrlen(text)) : 0;
  // The length is in bytes and includes the terminator: two characters give 6, and Pad adds 2
  // zeros. A null text is sent as an empty string of length 2.
  const unsigned long length = 2 * count + 2;
  *fPipe << length;
  for (unsigned long i = 0; i <= count; ++i)
    *fPipe << static_cast<unsigned short>(i < count ? text[i] : 0);
  Pad(length);
  fPipe->FlushWrite();
}

// The caller owns the block and frees it with DisposPtr; a length of 0 gives null. No terminator
// is added.
Ptr TDocker::ReadString(unsigned long length) {
  if (length == 0) return nullptr;
  Ptr block = NewPtr(static_cast<Size>(length));
  if (block == nullptr) OutOfMemory();
  TExceptionHandler handler;
  if (handler.Run([&] { ReadChunk(block, length, true); }) != nullptr) {
    // The block is freed before the exception goes on, since no caller has its pointer yet.
    DisposPtr(block);
    handler.PassOn();
  }
  return block;
}

Ref TDocker::ReadText(unsigned long length) {
  // An odd length rounds down, so its last byte is read from the pipe but not used.
  const unsigned long units = length / 2;
  std::vector<UniChar> text(units + 1, 0);
  Ptr bytes = ReadString(length);
  unsigned long count = 0;
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes);
  while (count < units) {
    // Units arrive high byte first: 00 48 00 69 00 00 gives two characters and stops at the zero
    // unit.
    const auto unit = static_cast<UniChar>((raw[2 * count] << 8) | raw[2 * count + 1]);
    if (unit == 0) break;
    text[count++] = unit;
  }
  if (bytes != nullptr) DisposPtr(bytes);
  return MakeString(text.data(), static_cast<long>(count));
}

void TDocker::WriteRef(unsigned long command, const RefVar& object) {
  TObjectWriter writer(object, *fPipe, 0);
  // Command 0 writes the bare object into a message the caller is building, with no header,
  // length, padding or flush.
  if (command == 0) {
    writer.Write();
    return;
  }
  WriteDockerHeader(command, false);
  // Mode 2 compresses in every soup, mode 1 only in the extras soup. This must come before Size,
  // so that the announced length is computed with the setting used for writing.
  if (fLargeBinaryMode == 2 || (fLargeBinaryMode == 1 && fIsExtrasSoup != 0))
    writer.SetCompressLargeBinaries();
  const auto size = static_cast<unsigned long>(writer.Size());
  *fPipe << size;
  writer.Write();
  Pad(size);
  fPipe->FlushWrite();
}

Ref TDocker::ReadRef(const RefVar& store) {
  TObjectReader reader(*fPipe, store);
  RefVar object(reader.Read());
  // An unspecified length says nothing about padding, so none is read. Otherwise a length of 10
  // leaves 2 bytes that must go before the next header is read.
  if (fCurrentLength != kDockUnspecifiedLength && (fCurrentLength & 3) != 0)
    FlushPadding(static_cast<unsigned long>(fCurrentLength));
  return object.Get();
}
