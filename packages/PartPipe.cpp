// The part pipe and the package pipe (see PartPipe.h).
#include "packages/PartPipe.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/Memory.h"
#include "base/ShadowRingBuffer.h"
#include "kernel/GenericCalls.h"
#include "kernel/UserPorts.h"
#include "packages/PackageErrors.h"
#include "packages/PackageIterator.h"

namespace part_pipe {

// Ring reads that leave the loop going: done, ring now empty, nothing there.
constexpr int kRingEmpty = -1;
constexpr int kRingNothing = -2;

}  // namespace part_pipe

CPartPipe::~CPartPipe() noexcept(false) {
  delete fPort;
  if (fOwnsRing != 0) delete fRing;
}

void CPartPipe::Init(unsigned long port, CShadowRingBuffer* ring, unsigned char ownsRing) {
  delete fPort;
  // Port 0 gives a pipe with no filling task: it can read only what the ring holds, Underflow
  // throws, and the stream size, seek and close calls do nothing.
  fPort = port != 0 ? new TUPort(port) : nullptr;
  fRing = ring;
  fOwnsRing = ownsRing;
}

void CPartPipe::Reset() {
  if (fRing != nullptr) fRing->Reset();
}

// CopyOut lowers `missing` by what it delivered. For a count of 100 with 40 bytes in the ring, 60
// are missing; if Underflow then brings 50, they go to offset 40 and 10 are still missing, so the
// loop asks again. The count is left unchanged, since the method either delivers all of it or
// throws.
void CPartPipe::ReadChunk(void* buffer, long& count, unsigned char& eof) {
  if (count < 1) return;
  auto* at = static_cast<unsigned char*>(buffer);
  long missing = count;
  int result = fRing->CopyOut(at, missing);
  if (result != 0 && result != part_pipe::kRingEmpty) ThrowPipeError(result);
  while (missing > 0) {
    fRequested = missing;
    Underflow(missing, eof);
    long before = missing;
    // `before` keeps the shortfall from before the copy, because CopyOut changes `missing` while
    // the target offset needs the old value.
    result = fRing->CopyOut(at + (count - before), missing);
    if (result != 0 && result != part_pipe::kRingEmpty && result != part_pipe::kRingNothing)
      ThrowPipeError(result);
  }
  // The end of the data is never reported through this flag; running out shows as an exception
  // from Underflow.
  eof = 0;
}

// The filling task puts the bytes into the ring and the reply carries only their number, which may
// be smaller than what was asked for.
void CPartPipe::Underflow(long needed, unsigned char& eof) {
  if (fPort == nullptr) ThrowPipeError(kPackageErrPartDataGone);
  TPipeEvent event(kPipeUnderflow, needed);
  TPipeEvent reply;
  unsigned long replySize = 0;
  long result = fPort->SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &event, sizeof event, 0,
                                  0, 0, &reply, sizeof reply);
  // This is a failure of the message itself; the next test is for an error that the filling task
  // reports in its reply.
  if (result != 0) ThrowPipeError(result);
  if (reply.fError != 0) ThrowPipeError(reply.fError);
  // Without this test, a reply of no bytes and no error would keep ReadChunk's loop asking
  // forever.
  if (needed > 0 && reply.fCount <= 0) ThrowPipeError(kPackageErrPartDataGone);
  // Moves this side's put position past the new bytes; until then CopyOut would not see them.
  fRing->UpdatePutVector(reply.fCount);
}

void CPartPipe::SetStreamSize(long size) {
  if (fPort == nullptr) return;
  // The filling task empties its ring for the new extent; this side's view follows.
  fRing->Reset();
  TPipeEvent event(kPipeSetStreamSize, size);
  fPort->SendGoo(kLocalOwnMessage, 0, &event, sizeof event, 0);
}

void CPartPipe::SeekEOF() {
  if (fPort == nullptr) return;
  // Bytes of the skipped extent that are still in the ring must not be read as part of the next
  // one.
  fRing->Reset();
  TPipeEvent event(kPipeSeekEOF, 0);
  fPort->SendGoo(kLocalOwnMessage, 0, &event, sizeof event, 0);
}

// Unlike the size and seek events, this one waits for a reply, so the filling task has dealt with
// it before the caller goes on. Errors are not reported.
void CPartPipe::Close() {
  if (fPort == nullptr) return;
  TPipeEvent event(kPipeClose, 0);
  TPipeEvent reply;
  unsigned long replySize = 0;
  fPort->SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &event, sizeof event, 0, 0, 0, &reply,
                    sizeof reply);
}

// ----- CPackagePipe -----

CPackagePipe::~CPackagePipe() noexcept(false) {
  delete fIterator;
  DisposPtr(reinterpret_cast<Ptr>(fKept));
}

// Reading the directory uses up those bytes of the inner pipe, so a copy is kept for ReadChunk to
// deliver first. The inner pipe is not owned and must outlive this one.
long CPackagePipe::Init(CPipe* inner) {
  fInner = inner;
  delete fIterator;
  fIterator = new TPackageIterator(inner);
  long result = fIterator->Init();
  if (result != 0) ThrowPipeError(result);
  const unsigned long parts = fIterator->NumberOfParts();
  const unsigned long directory = fIterator->DirectorySize();
  const bool relocation = fIterator->RelocationSize() != 0;
  fKeptLength = static_cast<long>(directory + (relocation ? kRelocationHeaderSize : 0));
  DisposPtr(reinterpret_cast<Ptr>(fKept));
  fKept = reinterpret_cast<unsigned char*>(NewPtr(static_cast<Size>(fKeptLength)));
  if (fKept == nullptr) ThrowPipeError(kPackageErrNoMemory);
  // The header, the entries and the variable data as they stood in the stream: the iterator read
  // them into blocks of their own, and the memory iterator's view of these bytes is the same.
  TPackageIterator& it = *fIterator;
  const unsigned long entries = parts * kPartEntrySize;
  std::memcpy(fKept, it.HeaderBytes(), kPackageHeaderSize);
  std::memcpy(fKept + kPackageHeaderSize, it.EntryBytes(), entries);
  // The variable data is what is left of the directory after the header and the entries.
  std::memcpy(fKept + kPackageHeaderSize + entries, it.VariableBytes(),
              directory - kPackageHeaderSize - entries);
  if (relocation) std::memcpy(fKept + directory, it.RelocationHeaderBytes(), kRelocationHeaderSize);
  fKeptPosition = 0;
  return fKeptLength;
}

// Serves the kept bytes first and then the inner pipe. With 300 bytes kept, position 280 and a
// count of 50, 20 bytes come from the copy and 30 from the inner pipe, written at offset 20.
void CPackagePipe::ReadChunk(void* buffer, long& count, unsigned char& eof) {
  auto* at = static_cast<unsigned char*>(buffer);
  long wanted = count;
  long delivered = 0;
  if (fKeptPosition < fKeptLength && wanted > 0) {
    long fromKept = std::min(wanted, fKeptLength - fKeptPosition);
    std::memcpy(at, fKept + fKeptPosition, static_cast<size_t>(fromKept));
    fKeptPosition += fromKept;
    delivered = fromKept;
    // A request that the kept bytes satisfy returns without touching the inner pipe, which might
    // otherwise wait for data.
    if (fromKept == wanted) {
      eof = 0;
      count = delivered;
      return;
    }
  }
  if (fInner == nullptr) ThrowPipeError(kPackageErrBadSource);
  long rest = wanted - delivered;
  fInner->ReadChunk(at + delivered, rest, eof);
  // The inner pipe may change `rest`, so the count reports what was delivered in both steps
  // together.
  count = delivered + rest;
}

// This pipe is for reading only: writing throws, whereas CPartPipe ignores it.
void CPackagePipe::WriteChunk(const void*, long, unsigned char) {
  ThrowPipeError(kPackageErrNotWritable);
}

void CPackagePipe::FlushWrite() {
  ThrowPipeError(kPackageErrNotWritable);
}

void CPackagePipe::Overflow() {
  ThrowPipeError(kPackageErrNotWritable);
}

void CPackagePipe::Underflow(long, unsigned char&) {
  ThrowPipeError(kPackageErrNotWritable);
}

void CPackagePipe::Reset() {
  fKeptPosition = 0;
  if (fInner != nullptr) fInner->Reset();
}
