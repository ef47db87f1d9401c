// Store pipes. The write pipe's buffer, with a compressor, holds two areas of the `Init` size each:
//
//   [0, size)        input waiting for the compressor
//   [size, 2 size)   compressed output, written as the whole object while it fits
//
// Without a compressor the buffer holds the object itself (at least 512 bytes inline).
#include "stores/StorePipes.h"

#include <cstring>
#include <new>
#include <typeinfo>

#include "base/Exceptions.h"
#include "soups/compression/UnicodeCompressor.h"
#include "stores/BigEndian.h"
#include "stores/HostStore.h"
#include "stores/StoreErrors.h"

namespace {

TCallbackCompressor* NewUnicodeCompressor() {
  if (gProtocolRegistry != nullptr)
    return ProtocolCast<TCallbackCompressor>(NewByName("TCallbackCompressor", "TUnicodeCompressor"));
  return NewProtocolFrom<TCallbackCompressor>(TUnicodeCompressor::kClassInfo);
}

TCallbackDecompressor* NewUnicodeDecompressor() {
  if (gProtocolRegistry != nullptr)
    return ProtocolCast<TCallbackDecompressor>(NewByName("TCallbackDecompressor", "TUnicodeDecompressor"));
  return NewProtocolFrom<TCallbackDecompressor>(TUnicodeDecompressor::kClassInfo);
}

// One Unicode decoder kept for the whole process and lent to one read pipe at a time, so that reading
// entry after entry makes no decoder for each, and one coder kept and lent to one write pipe at a time
// in the same way. They live in host memory, never in a kernel heap, which may end before a store
// closes; a pipe that finds its kind lent (a read nested in a read, a write in a write) makes its own.
TUnicodeDecompressor* gSpareDecompressor = nullptr;
bool gSpareDecompressorLent = false;
TUnicodeCompressor* gSpareCompressor = nullptr;
bool gSpareCompressorLent = false;

// The spare of its kind, made at the first lending and reset at each later one; null while it is lent.
template <typename Coder>
Coder* LendSpare(Coder*& spare, bool& lent) {
  if (lent) return nullptr;
  if (spare == nullptr) {
    const TClassInfo& record = Coder::kClassInfo;
    void* memory = ::operator new(record.Size());
    TProtocol* part = record.MakeAt(memory);
    part->GlueNew();
    auto* coder = static_cast<Coder*>(part);
    long result = coder->Init(nullptr);
    if (result != kStoreErrNone) {
      // Like a released protocol block: the memory goes, no destructor runs.
      ::operator delete(memory);
      ThrowOSErr(result);
    }
    spare = coder;
  } else {
    ThrowIfError(spare->Reset());
  }
  lent = true;
  return spare;
}

TUnicodeDecompressor* LendSpareDecompressor() {
  return LendSpare(gSpareDecompressor, gSpareDecompressorLent);
}

TUnicodeCompressor* LendSpareCompressor() {
  return LendSpare(gSpareCompressor, gSpareCompressorLent);
}

}  // namespace

TStoreWritePipe::~TStoreWritePipe() {
  ReleaseBuffer();
  if (fCompressor == nullptr) return;
  if (fCompressor == gSpareCompressor) {
    // Whatever a pipe that ended early left in it goes at the next lending's reset.
    fCompressor->fCallback = nullptr;
    fCompressor->fRefCon = nullptr;
    gSpareCompressorLent = false;
  } else {
    fCompressor->Delete();
  }
}

void TStoreWritePipe::ReleaseBuffer() {
  if (fBuffer != nullptr && fBuffer != fInline) delete[] fBuffer;
  fBuffer = nullptr;
}

void TStoreWritePipe::Init(TStoreWrapper* wrapper, long objectId, long size, CompressionType kind) {
  fWrapper = wrapper;
  fObjectId = objectId;
  fObjectSize = size;
  if (kind == kUnicodeCompression && fCompressor == nullptr) {
    fCompressor = LendSpareCompressor();
    if (fCompressor == nullptr) {
      // The spare is lent to another pipe (a write within a write): this one makes its own.
      fCompressor = NewUnicodeCompressor();
      if (fCompressor == nullptr) ThrowMsg("Couldn't create compressor");
      if (long error = fCompressor->Init(nullptr); error != kStoreErrNone) {
        fCompressor->Delete();
        fCompressor = nullptr;
        ThrowOSErr(error);
      }
    }
    fCompressor->fCallback = ::CompCallback;
    fCompressor->fRefCon = this;
  } else if (fCompressor != nullptr) {
    fCompressor->Reset();
  }
  if (size < 0) size = 0;
  long bufferSize = fCompressor != nullptr ? 2 * size : size;
  ReleaseBuffer();
  if (bufferSize <= kWritePipeInlineSize) {
    fBuffer = fInline;
    // The input area never reaches into the output area.
    fCapacity = fCompressor != nullptr ? size : kWritePipeInlineSize;
  } else {
    fBuffer = new (std::nothrow) char[size_t(bufferSize)];
    if (fBuffer == nullptr) OutOfMemory();
    fCapacity = size;
  }
  fOutput = fCompressor != nullptr ? fBuffer + size : nullptr;
  fOutputCapacity = fCompressor != nullptr ? size : 0;
  fOutputCount = 0;
  fWholeObject = true;
  fPosition = 0;
  fCount = 0;
}

TStore* TStoreWritePipe::Store() const {
  if (fWrapper == nullptr) ThrowOSErr(kStoreErrNoSuchObject);
  return fWrapper->Store();
}

void TStoreWritePipe::BufferToObject(const char* data, long length) {
  if (fObjectId != -1) {
    ThrowIfError(
        Store()->ReplaceObject(static_cast<unsigned long>(fObjectId), const_cast<char*>(data), length));
  } else {
    unsigned long id = 0;
    ThrowIfError(Store()->NewObject(const_cast<char*>(data), length, &id));
    fObjectId = static_cast<long>(id);
  }
}

// Piecewise: the object is made or grown as the bytes need it.
void TStoreWritePipe::WritePiece(const char* data, long length) {
  long end = fPosition + length;
  if (fObjectId == -1) {
    unsigned long id = 0;
    long size = fObjectSize < end ? end : fObjectSize;
    ThrowIfError(Store()->NewObject(size, &id));
    fObjectId = static_cast<long>(id);
    fObjectSize = size;
  } else if (end > fObjectSize) {
    ThrowIfError(Store()->SetObjectSize(static_cast<unsigned long>(fObjectId), end));
    fObjectSize = end;
  }
  if (length > 0)
    ThrowIfError(
        Store()->Write(static_cast<unsigned long>(fObjectId), fPosition, const_cast<char*>(data), length));
  fPosition = end;
}

void TStoreWritePipe::HandOn(const char* data, long length, bool final) {
  if (fCompressor != nullptr) {
    ThrowIfError(fCompressor->WriteChunk(const_cast<char*>(data), length));
  } else if (fWholeObject) {
    BufferToObject(data, length);
    fPosition += length;
    if (!final) {
      // More comes than the caller's size covered: the object holds these bytes now and the rest
      // follows piecewise behind them.
      fWholeObject = false;
      fObjectSize = fPosition;
    }
  } else {
    WritePiece(data, length);
  }
}

void TStoreWritePipe::Write(const char* data, long length) {
  if (length <= 0) return;
  if (fCapacity - fCount < length) Flush();
  if (length > fCapacity) {
    HandOn(data, length, false);
  } else {
    std::memcpy(fBuffer + fCount, data, size_t(length));
    fCount += length;
  }
}

TStoreWritePipe& TStoreWritePipe::operator<<(long number) {
  if (static_cast<uint64_t>(number) < kCompactNumberEscape)
    return *this << static_cast<unsigned char>(number);
  char bytes[5];
  bytes[0] = static_cast<char>(kCompactNumberEscape);
  PutBigEndian32(bytes + 1, static_cast<uint32_t>(number));
  Write(bytes, 5);
  return *this;
}

void TStoreWritePipe::SetPosition(long position) {
  fPosition = position;
  if (fWholeObject) fCount = position;
}

char* TStoreWritePipe::GetDataPtr(long offset) {
  return fWholeObject ? fBuffer + offset : nullptr;
}

void TStoreWritePipe::Flush() {
  if (fCount == 0) return;
  long count = fCount;
  fCount = 0;
  HandOn(fBuffer, count, false);
}

void TStoreWritePipe::Complete() {
  if (fObjectId == -1) fObjectSize = -1;
  long count = fCount;
  fCount = 0;
  // A whole object is written even when empty.
  if (count > 0 || (fWholeObject && fCompressor == nullptr)) HandOn(fBuffer, count, true);
  if (fCompressor != nullptr) ThrowIfError(fCompressor->Flush());
  if (!fWholeObject) ThrowIfError(Store()->SetObjectSize(static_cast<unsigned long>(fObjectId), fPosition));
}

void TStoreWritePipe::CompCallback(void* data, long length, unsigned char final) {
  const char* bytes = static_cast<const char*>(data);
  if (fWholeObject) {
    if (fOutputCount + length <= fOutputCapacity) {
      if (length > 0) std::memcpy(fOutput + fOutputCount, bytes, size_t(length));
      fOutputCount += length;
      if (final) BufferToObject(fOutput, fOutputCount);
      return;
    }
    // The output outgrew its area: what it holds becomes the object, the rest follows piecewise.
    BufferToObject(fOutput, fOutputCount);
    fWholeObject = false;
    fPosition = fOutputCount;
    fObjectSize = fOutputCount;
  }
  WritePiece(bytes, length);
}

long CompCallback(void* context, void* data, unsigned long length, unsigned char final) {
  static_cast<TStoreWritePipe*>(context)->CompCallback(data, static_cast<long>(length), final);
  return 0;
}

TStoreReadPipe::TStoreReadPipe(TStoreWrapper* wrapper, CompressionType kind)
    : fWrapper(wrapper), fKind(kind) {}

TStoreReadPipe::TStoreReadPipe(char* data, long length) : fCount(length < 0 ? 0 : length), fBuffer(data) {}

TStoreReadPipe::~TStoreReadPipe() {
  ReleaseDecompressor();
}

void TStoreReadPipe::ReleaseDecompressor() {
  if (fDecompressor == nullptr) return;
  if (fDecompressor == gSpareDecompressor) {
    gSpareDecompressor->DropWholeInput();
    fDecompressor->fCallback = nullptr;
    fDecompressor->fRefCon = nullptr;
    gSpareDecompressorLent = false;
  } else {
    fDecompressor->Delete();
  }
  fDecompressor = nullptr;
  fWholeDecoder = nullptr;
  fWholeHandedOver = false;
}

void TStoreReadPipe::Unbind() {
  ReleaseDecompressor();
  Park();
}

void TStoreReadPipe::Park() {
  DropWholeText();
  fWrapper = nullptr;
  fInPlaceText = nullptr;
  fInPlaceTextSize = 0;
  fObjectId = -1;
  fPosition = 0;
  fRemaining = 0;
  fIndex = 0;
  fCount = 0;
  fBuffer = fInline;
  fCodedIndex = 0;
  fCodedCount = 0;
}

TCallbackDecompressor* TStoreReadPipe::Decompressor() {
  if (fDecompressor != nullptr || fKind != kUnicodeCompression) return fDecompressor;
  TUnicodeDecompressor* spare = LendSpareDecompressor();
  if (spare == nullptr) {
    fDecompressor = NewDecompressor(fKind, ::DecompCallback, this);
  } else {
    spare->fCallback = ::DecompCallback;
    spare->fRefCon = this;
    fDecompressor = spare;
    fWholeDecoder = spare;
  }
  return fDecompressor;
}

// When the coded bytes left of the object fit the coded buffer (an entry's text usually does), they
// are fetched in one read, as the callback's next refill would fetch them, and handed to the decoder
// whole, which then decodes them from memory instead of asking for each unit's bytes.
void TStoreReadPipe::HandOverWholeText() {
  if (fWholeDecoder == nullptr || fWholeHandedOver) return;
  const long buffered = fCodedCount - fCodedIndex;
  const long remaining = fRemaining < 0 ? 0 : fRemaining;
  if (buffered == 0 && remaining > 0) {
    // A host store's bytes are handed over where it keeps them: found when the pipe was set in place,
    // else looked up now.
    const char* bytes = fInPlaceText;
    long size = fInPlaceTextSize;
    if (bytes == nullptr) {
      THostStore* store = InPlaceStore(fWrapper);
      if (store == nullptr || !store->ObjectBytes(static_cast<unsigned long>(fObjectId), &bytes, &size))
        bytes = nullptr;
    }
    if (bytes != nullptr && fPosition >= 0 && fPosition + remaining <= size) {
      fWholeDecoder->TakeWholeInput(reinterpret_cast<const uint8_t*>(bytes) + fPosition, remaining);
      fPosition += remaining;
      fRemaining -= remaining;
      fWholeHandedOver = true;
      return;
    }
  }
  if (buffered + remaining > kReadPipeBufferSize) return;
  if (buffered > 0 && fCodedIndex > 0) std::memmove(fCoded, fCoded + fCodedIndex, size_t(buffered));
  if (remaining > 0) {
    ThrowIfError(fWrapper->Store()->Read(static_cast<unsigned long>(fObjectId), fPosition, fCoded + buffered,
                                         remaining));
    fPosition += remaining;
    fRemaining -= remaining;
  }
  fCodedIndex = fCodedCount = buffered + remaining;
  fWholeDecoder->TakeWholeInput(reinterpret_cast<const uint8_t*>(fCoded), fCodedCount);
  fWholeHandedOver = true;
}

void TStoreReadPipe::DropWholeText() {
  if (!fWholeHandedOver) return;
  fWholeDecoder->DropWholeInput();
  fWholeHandedOver = false;
}

// A host store of exactly that kind: a subclass may keep its bytes otherwise.
THostStore* TStoreReadPipe::InPlaceStore(TStoreWrapper* wrapper) {
  TStore* store = wrapper != nullptr ? wrapper->Store() : nullptr;
  return store != nullptr && typeid(*store) == typeid(THostStore) ? static_cast<THostStore*>(store) : nullptr;
}

bool TStoreReadPipe::SetPSSIDInPlace(THostStore* store, unsigned long objectId) {
  const char* bytes = nullptr;
  long size = 0;
  if (store == nullptr || !store->ObjectBytes(objectId, &bytes, &size)) return false;
  fObjectId = static_cast<long>(objectId);
  if (fKind == kUnicodeCompression) {
    // The decoded text goes through the pipe's own buffer; the coded bytes stay where the store keeps
    // them until the decoder is handed them (or the callback copies them, as for any pipe).
    fInPlaceText = bytes;
    fInPlaceTextSize = bytes != nullptr ? size : 0;
    fBuffer = fInline;
    FetchFromStart(fInPlaceTextSize);
    return true;
  }
  // The whole object is the buffer: SetPosition moves within it, and reading past it finds nothing
  // left to fetch.
  fBuffer = const_cast<char*>(bytes);
  fCount = bytes != nullptr ? size : 0;
  fIndex = 0;
  fPosition = fCount;
  fRemaining = 0;
  fCodedIndex = 0;
  fCodedCount = 0;
  fWholeHandedOver = false;
  return true;
}

void TStoreReadPipe::SetPSSID(unsigned long objectId) {
  fBuffer = fInline;
  fInPlaceText = nullptr;
  fInPlaceTextSize = 0;
  fObjectId = static_cast<long>(objectId);
  long size = 0;
  ThrowIfError(fWrapper->Store()->GetObjectSize(objectId, &size));
  FetchFromStart(size);
}

void TStoreReadPipe::FetchFromStart(long size) {
  fRemaining = size;
  fPosition = 0;
  fIndex = 0;
  fCount = 0;
  fCodedIndex = 0;
  fCodedCount = 0;
  fWholeHandedOver = false;
  if (fDecompressor != nullptr) fDecompressor->Reset();
}

void TStoreReadPipe::SetPosition(long position) {
  // A plain pipe whose buffer holds the position reads on from there (the reader's first read takes
  // the header and the stream after it in one fetch).
  if (fWrapper != nullptr && fKind != kUnicodeCompression && position >= fPosition - fCount &&
      position <= fPosition) {
    fIndex = position - (fPosition - fCount);
    return;
  }
  // The next fetch starts at the position; coded bytes fetched and not yet taken are given up. A pipe
  // over a host store's bytes fetches into its own buffer from now on, never into those bytes.
  if (fWrapper != nullptr) fBuffer = fInline;
  fRemaining -= position - fPosition;
  fPosition = position;
  fIndex = 0;
  fCount = 0;
  fCodedIndex = 0;
  fCodedCount = 0;
  DropWholeText();
}

void TStoreReadPipe::FillBuffer() {
  fIndex = 0;
  fCount = 0;
  if (fWrapper == nullptr) return;  // a memory pipe has nothing more
  if (TCallbackDecompressor* decompressor = Decompressor()) {
    HandOverWholeText();
    long count = kReadPipeBufferSize;
    unsigned char done = 0;
    ThrowIfError(decompressor->ReadChunk(fBuffer, &count, &done));
    fCount = count;
    return;
  }
  long count = fRemaining < kReadPipeBufferSize ? fRemaining : kReadPipeBufferSize;
  if (count <= 0) return;
  ThrowIfError(fWrapper->Store()->Read(static_cast<unsigned long>(fObjectId), fPosition, fBuffer, count));
  fPosition += count;
  fRemaining -= count;
  fCount = count;
}

long TStoreReadPipe::ReadFromStore(char* data, long length) {
  if (fWrapper == nullptr || length <= 0) return 0;
  if (TCallbackDecompressor* decompressor = Decompressor()) {
    HandOverWholeText();
    long count = length;
    unsigned char done = 0;
    ThrowIfError(decompressor->ReadChunk(data, &count, &done));
    return count;
  }
  long count = fRemaining < length ? fRemaining : length;
  if (count <= 0) return 0;
  ThrowIfError(fWrapper->Store()->Read(static_cast<unsigned long>(fObjectId), fPosition, data, count));
  fPosition += count;
  fRemaining -= count;
  return count;
}

void TStoreReadPipe::Read(char* data, long length) {
  if (length < 0) ThrowOSErr(kStoreErrOutOfObject);
  long buffered = fCount - fIndex < length ? fCount - fIndex : length;
  if (buffered > 0) std::memcpy(data, fBuffer + fIndex, size_t(buffered));
  fIndex += buffered;
  long wanted = length - buffered;
  if (wanted == 0) return;
  if (wanted >= kReadPipeBufferSize) {
    if (ReadFromStore(data + buffered, wanted) < wanted) ThrowOSErr(kStoreErrOutOfObject);
    return;
  }
  FillBuffer();
  if (fCount < wanted) ThrowOSErr(kStoreErrOutOfObject);
  std::memcpy(data + buffered, fBuffer, size_t(wanted));
  fIndex = wanted;
}

const char* TStoreReadPipe::TakeFetched(long length) {
  if (length < 0) ThrowOSErr(kStoreErrOutOfObject);
  if (fCount - fIndex < length) {
    if (fCount != fIndex || length >= kReadPipeBufferSize) return nullptr;
    FillBuffer();
    if (fCount < length) ThrowOSErr(kStoreErrOutOfObject);
  }
  const char* bytes = fBuffer + fIndex;
  fIndex += length;
  return bytes;
}

TStoreReadPipe& TStoreReadPipe::ReadCompactWord(long& number) {
  if (const char* held = TakeHeld(4)) {
    number = static_cast<int32_t>(GetBigEndian32(held));
    return *this;
  }
  char bytes[4];
  Read(bytes, 4);
  number = static_cast<int32_t>(GetBigEndian32(bytes));
  return *this;
}

void TStoreReadPipe::Skip(long count) {
  if (count < 0) ThrowOSErr(kStoreErrOutOfObject);
  while (count > 0) {
    long buffered = fCount - fIndex < count ? fCount - fIndex : count;
    fIndex += buffered;
    count -= buffered;
    if (count == 0) return;
    FillBuffer();
    if (fCount == 0) ThrowOSErr(kStoreErrOutOfObject);
  }
}

// The decoder asks for a unit's few bytes at a time: they come from the coded buffer, which is
// refilled from the store a buffer at a time (a large request goes straight). The end is reported
// with the object's last byte, as when every byte came from the store.
long TStoreReadPipe::DecompCallback(void* buffer, long* length, unsigned char* atEnd) {
  *atEnd = 0;
  long remaining = fRemaining < 0 ? 0 : fRemaining;
  long buffered = fCodedCount - fCodedIndex;
  if (*length >= buffered + remaining) {
    *length = buffered + remaining;
    *atEnd = 1;
  }
  char* out = static_cast<char*>(buffer);
  long wanted = *length;
  long taken = buffered < wanted ? buffered : wanted;
  if (taken > 0) std::memcpy(out, fCoded + fCodedIndex, size_t(taken));
  fCodedIndex += taken;
  wanted -= taken;
  if (wanted == 0) return 0;
  // The buffer is used up here.
  if (wanted >= kReadPipeBufferSize) {
    ThrowIfError(
        fWrapper->Store()->Read(static_cast<unsigned long>(fObjectId), fPosition, out + taken, wanted));
    fPosition += wanted;
    fRemaining -= wanted;
    return 0;
  }
  long count = remaining < kReadPipeBufferSize ? remaining : kReadPipeBufferSize;
  ThrowIfError(fWrapper->Store()->Read(static_cast<unsigned long>(fObjectId), fPosition, fCoded, count));
  fPosition += count;
  fRemaining -= count;
  fCodedIndex = wanted;
  fCodedCount = count;
  std::memcpy(out + taken, fCoded, size_t(wanted));
  return 0;
}

long DecompCallback(void* context, void* buffer, long* length, unsigned char* atEnd) {
  return static_cast<TStoreReadPipe*>(context)->DecompCallback(buffer, length, atEnd);
}

TCallbackDecompressor* NewDecompressor(CompressionType kind, DecompressorInputProc callback, void* context) {
  if (kind != kUnicodeCompression) return nullptr;
  TCallbackDecompressor* decompressor = NewUnicodeDecompressor();
  if (decompressor == nullptr) ThrowMsg("Couldn't create decompressor");
  long result = decompressor->Init(nullptr);
  if (result != kStoreErrNone) {
    decompressor->Delete();
    ThrowOSErr(result);
  }
  decompressor->fCallback = callback;
  decompressor->fRefCon = context;
  return decompressor;
}
