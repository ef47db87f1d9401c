// The archival pipe: a package stream in soup entries of 4096-byte chunks.
#include "packages/PackageArchivalPipe.h"

#include <cstring>

#include "base/Exceptions.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "packages/PackageErrors.h"
#include "packages/StoredPackages.h"
#include "soups/CollectCursors.h"
#include "soups/CursorNatives.h"
#include "soups/EntryChanges.h"
#include "soups/SoupIndexing.h"
#include "soups/SoupSlots.h"

namespace package_archival_pipe {

// Writing gathers bytes in the write buffer, and Overflow turns what it holds into one soup entry
// whose unique ID joins the key list. Reading runs the other way: Underflow takes the next key,
// finds its entry through the cursor and refills the read buffer from that entry's binary. Both
// directions share the soup and the key list, while fNextKey marks how far reading has come. Init
// has to come first, because it makes the buffers and the cursor for the sides asked for.
constexpr long kNoSuchDirection = -10006;

// Runs the body; any exception comes out as "evt.ex.pipe" with its code.
template <typename Body>
void AsPipeException(Body&& body) {
  // Kept outside the block so that the new exception is thrown after the handler is gone.
  long error = 0;
  {
    TExceptionHandler handler;
    Exception* caught = handler.Run(body);
    if (caught == nullptr) return;
    // A pipe exception raised inside the body, such as the one GetPackageChunk throws for a
    // missing entry, keeps its own code.
    if (Subexception(caught->name, exPipeException) != 0) handler.PassOn();
    error = StoredPackageExceptionCode(caught);
    // A code of 0 would read as success, so it becomes -10401.
    if (error == 0) error = kPackageErrBadPackage;
  }
  ThrowPipeError(error);
}

CBufferSegment* NewChunkBuffer() {
  auto* buffer = new CBufferSegment();
  long error = buffer->Init(kArchivalChunkSize);
  if (error != 0) {
    delete buffer;
    ThrowPipeError(error);
  }
  return buffer;
}

}  // namespace package_archival_pipe

void CPackageArchivalPipe::Init(const RefVar& soup, const RefVar& keyList, bool forReading, bool forWriting) {
  fSoup = soup;
  fKeys = keyList;
  fNextKey = 0;
  // Declared outside the body so that a failure there, for example on the write buffer after the
  // read buffer was made, can still free what exists.
  CBufferSegment* readBuffer = nullptr;
  CBufferSegment* writeBuffer = nullptr;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    if (forReading) {
      RefVar query(AllocateFrame());
      SetSlot(query, "type", RefVar(MakeSymbol("index")));
      fCursor = CommonSoupQuery(soup, query);
      readBuffer = package_archival_pipe::NewChunkBuffer();
    }
    if (forWriting) writeBuffer = package_archival_pipe::NewChunkBuffer();
  });
  if (caught != nullptr) {
    delete readBuffer;
    delete writeBuffer;
    handler.PassOn();
  }
  CBufferPipe::Init(readBuffer, writeBuffer, true);
  // The read side starts empty: the first read asks for the first chunk.
  if (readBuffer != nullptr) readBuffer->Seek(0, kSeekFromEnd);
}

void CPackageArchivalPipe::ReadChunk(void* p, long& n, unsigned char& eof) {
  if (fReadBuffer == nullptr) ThrowPipeError(package_archival_pipe::kNoSuchDirection);
  CBufferPipe::ReadChunk(p, n, eof);
}

void CPackageArchivalPipe::WriteChunk(const void* p, long n, unsigned char flush) {
  if (fWriteBuffer == nullptr) ThrowPipeError(package_archival_pipe::kNoSuchDirection);
  CBufferPipe::WriteChunk(p, n, flush);
}

void CPackageArchivalPipe::Reset() {
  CBufferPipe::Reset();
  if (fReadBuffer != nullptr) fReadBuffer->Seek(0, kSeekFromEnd);
  fNextKey = 0;
}

void CPackageArchivalPipe::FlushRead() {
  // The rest of the current chunk is dropped but fNextKey stays, so the next read begins with the
  // following chunk.
  if (fReadBuffer != nullptr) fReadBuffer->Seek(0, kSeekFromEnd);
}

void CPackageArchivalPipe::FlushWrite() {
  // With 100 bytes held this makes a 100-byte entry; with none held it makes no entry.
  Overflow();
}

Ref CPackageArchivalPipe::MakeNewPackageChunk(long size) {
  RefVar entry(AllocateFrame());
  RefVar binary(AllocateBinary(RefVar(MakeSymbol("PackageEntry")), size));
  SetSlot(entry, "PackageEntry", binary);
  return PlainSoupAdd(fSoup, entry);
}

void CPackageArchivalPipe::UpdateKeyList(const RefVar& entry) {
  // When the caller gave no array, the new one is reached through KeyList.
  if (!IsArray(fKeys)) fKeys = MakeArray(0);
  AddArraySlot(fKeys, RefVar(GetSlot(entry, "_uniqueID")));
}

void CPackageArchivalPipe::Overflow() {
  if (fWriteBuffer == nullptr) ThrowPipeError(package_archival_pipe::kNoSuchDirection);
  const long held = fWriteBuffer->Position();
  if (held > 0) {
    package_archival_pipe::AsPipeException([&] {
      RefVar entry(MakeNewPackageChunk(held));
      RefVar binary(GetSlot(entry, "PackageEntry"));
      // The address is taken only after the allocations, since an allocation can move the binary.
      std::memcpy(BinaryData(binary.Get()), fWriteBuffer->WindowStart(), static_cast<size_t>(held));
      // The entry joined the soup before its bytes were copied, so the change has to be recorded
      // now. The key comes last: a failure before it leaves the key list without this entry.
      EntryChange(entry);
      UpdateKeyList(entry);
    });
  }
  fWriteBuffer->Reset();
}

bool CPackageArchivalPipe::GetPackageChunk(unsigned char** data, unsigned long* size) {
  if (!IsArray(fKeys) || fNextKey >= Length(fKeys)) return false;
  RefVar key(GetArraySlotRef(fKeys.Get(), fNextKey));
  // Advanced before the lookup, so a key that fails is not tried again by the next call.
  ++fNextKey;
  RefVar entry(FCursorGotoKey(fCursor, key));
  // The member keeps the binary referenced while the caller uses the address in *data.
  fChunk = IsFrame(entry) ? GetSlot(entry, "PackageEntry") : NILREF;
  if (!IsBinary(fChunk.Get())) ThrowPipeError(kPackageErrBadPackage);
  *data = reinterpret_cast<unsigned char*>(BinaryData(fChunk.Get()));
  *size = static_cast<unsigned long>(Length(fChunk));
  return true;
}

void CPackageArchivalPipe::Underflow(long, unsigned char& eof) {
  if (fReadBuffer == nullptr) ThrowPipeError(package_archival_pipe::kNoSuchDirection);
  fReadBuffer->Reset();
  bool more = false;
  package_archival_pipe::AsPipeException([&] {
    unsigned char* data = nullptr;
    unsigned long size = 0;
    more = GetPackageChunk(&data, &size);
    if (!more) return;
    // A chunk larger than the buffer was not written by this pipe.
    if (size > static_cast<unsigned long>(kArchivalChunkSize)) ThrowPipeError(kPackageErrBadPackage);
    fReadBuffer->Putn(data, static_cast<long>(size));
    // For a final chunk of 100 bytes this hides 3996, so the reader sees just those 100.
    fReadBuffer->Hide(kArchivalChunkSize - static_cast<long>(size), kSeekFromEnd);
    fReadBuffer->Seek(0, kSeekFromStart);
  });
  if (!more) {
    fReadBuffer->Hide(kArchivalChunkSize, kSeekFromEnd);
    eof = 1;
  }
}
