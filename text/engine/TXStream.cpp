// The engine's streams and the temporary stream factory. Every size is checked before bytes move: a
// write never leaves its block or binary, and a read never passes the data's end.
#include "text/engine/TXStream.h"

#include <algorithm>
#include <cstring>

#include "base/Exceptions.h"
#include "objects/ArraySlots.h"
#include "objects/Objects.h"
#include "soups/StoreFrames.h"
#include "soups/large-objects/LargeBinaries.h"
#include "text/engine/TXErrors.h"
#include "views/core/PenInput.h"

// Null until a factory is installed, so a caller of the getter has to allow for null.
TXTempStreamFactory* gTXTempStreamFactory = nullptr;

namespace {
constexpr long kLargestScriptInteger = (1L << 29) - 1;
}

// Only the pointer changes hands here: the factory installed before is not deleted.
void TXSetTempStreamFactory(TXTempStreamFactory* factory) {
  gTXTempStreamFactory = factory;
}

TXTempStreamFactory* TXGetTempStreamFactory() {
  return gTXTempStreamFactory;
}

// On failure the position stays put, so the same write can be tried again from the same place.
long TXStream::WriteBytes(const void* source, long n) {
  long result = Write(source, n);
  if (result == 0) fPosition += n;
  return result;
}

long TXStream::ReadBytes(void* destination, long n) {
  long size = 0;
  long result = GetSize(&size);
  if (result != 0) return result;
  // A position beyond the end, or a negative n, gives 0 here. With size 10, position 8 and n 5, 2
  // bytes are read, the position becomes 10 and the result is kTXErrShortRead, so the caller still
  // has those 2 bytes despite the error.
  long available = std::clamp(size - fPosition, 0L, std::max(n, 0L));
  if (available > 0) {
    result = Read(destination, available);
    if (result != 0) return result;
    fPosition += available;
  }
  return available < n ? kTXErrShortRead : 0;
}

long TXHandleStream::GetSize(long* size) {
  *size = fBytes.Count();
  return 0;
}

long TXHandleStream::Write(const void* source, long n) {
  if (n < 0 || fPosition < 0) return kTXErrOutOfMemory;
  long count = fBytes.Count();
  // A position past the end first extends the block up to it. The old count is kept in `count` so
  // that the next line can zero just the gap between the old end and the position.
  if (fPosition > count && fBytes.SetCount(fPosition) != 0) return kTXErrOutOfMemory;
  if (fPosition > count) std::memset(fBytes.GetElementPtr(count), 0, static_cast<size_t>(fPosition - count));
  // Only bytes that exist can be replaced; the rest of n is added at the end. With 10 bytes,
  // position 8 and n 5, 2 are replaced by 5 and the count becomes 13.
  long overwritten = std::min(n, fBytes.Count() - fPosition);
  return fBytes.Replace(fPosition, overwritten, source, n);
}

long TXHandleStream::Read(void* destination, long n) {
  if (n < 0 || fPosition < 0 || fPosition + n > fBytes.Count()) return kTXErrShortRead;
  fBytes.CopyTo(fPosition, n, destination);
  return 0;
}

TXBinaryStream::TXBinaryStream(const RefVar& binary, unsigned char appendToExisting, int growth,
                               unsigned char trim)
    : fBinary(binary),
      fSize(appendToExisting ? Length(binary) : 0),
      fGrowth(std::max(growth, 0)),
      fTrim(trim) {}

TXBinaryStream::~TXBinaryStream() {
  if (fUnlockWhenDeleted) UnlockRef(fBinary.Get());
  // Growth in `Write` can leave the binary longer than the data; `fSize` marks where the data
  // really ends.
  if (fTrim && Length(fBinary) != fSize) {
    TExceptionHandler handler;
    handler.Run([&] { SetLength(fBinary, fSize); });  // a failure leaves the binary longer, nothing lost
  }
}

long TXBinaryStream::GetSize(long* size) {
  *size = fSize;
  return 0;
}

// A write that reaches past the binary's length grows it, as an append does, wherever it starts: the
// bytes are never copied beyond the binary.
long TXBinaryStream::Write(const void* source, long n) {
  if (n < 0 || fPosition < 0) return kTXErrOutOfMemory;
  if (n == 0) return 0;
  long end = fPosition + n;
  // With length 100, position 90, n 20 and growth 1024, the binary grows to 1134 while `fSize`
  // becomes 110; later writes ending by 1134 need no resize.
  if (Length(fBinary) < end) {
    long result = 0;
    TExceptionHandler handler;
    if (Exception* e = handler.Run([&] { SetLength(fBinary, end + fGrowth); })) result = GetExceptionErr(e);
    if (result != 0) return result;
  }
  // The data address is taken only now, because `SetLength` may have moved the bytes.
  std::memcpy(BinaryData(fBinary.Get()) + fPosition, source, static_cast<size_t>(n));
  fSize = std::max(fSize, end);
  return 0;
}

long TXBinaryStream::Read(void* destination, long n) {
  if (n < 0 || fPosition < 0 || fPosition + n > Length(fBinary)) return kTXErrShortRead;
  if (n > 0) std::memcpy(destination, BinaryData(fBinary.Get()) + fPosition, static_cast<size_t>(n));
  return 0;
}

long TXVeltStreamFactory::Create(TXStream** stream, long sizeHint) {
  *stream = nullptr;
  long result = 0;
  TExceptionHandler handler;
  Exception* e = handler.Run([&] {
    if (sizeHint < kLargeHint) {
      *stream = new TXHandleStream;
      return;
    }
    BusyBoxSend(kTXBusyBoxWorking);
    // A hint of 5000 rounds up to 5 kilobytes and gives 4096 * 5 + 8192 = 28672.
    long length = LargeBinaryLength(sizeHint);
    RefVar stores(GetStores());
    // Leaving here keeps *stream null, which becomes kTXErrOutOfMemory below. The length is tested
    // before MAKEINT has to hold it.
    if (length > kLargestScriptInteger || Length(stores) == 0) return;
    RefVar store(GetArraySlotRef(stores.Get(), 0));
    RefVar binaryClass(Intern("binary"));
    RefVar size(MAKEINT(length));
    RefVar compander(MakeString("TLZStoreCompander"));
    RefVar binary(FLBAllocCompressed(store, binaryClass, size, compander, RefVar(NILREF)));
    // Without appending, the stream reports size 0 although the binary already has its full
    // length.
    auto* binaryStream = new TXBinaryStream(binary, 0, 1024, 0);
    LockRef(binary.Get());
    binaryStream->UnlockWhenDeleted();
    *stream = binaryStream;
  });
  if (e != nullptr) result = GetExceptionErr(e);
  if (result == 0 && *stream == nullptr) result = kTXErrOutOfMemory;
  return result;
}
