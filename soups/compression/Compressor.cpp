// The buffer coder interfaces' constructors by name and the two operations on handles.
#include "soups/compression/Compressor.h"

#include <cstring>

#include "soups/compression/CompressionErrors.h"

// Makes buffer coders by name and adapts the virtual buffer calls to handles. Compressing a handle
// sizes a temporary block from the estimate, codes into it, and only then replaces the handle's
// contents.
TCompressor* TCompressor::New(const char* implementationName) {
  return NewProtocolByName<TCompressor>("TCompressor", implementationName);
}

TDecompressor* TDecompressor::New(const char* implementationName) {
  return NewProtocolByName<TDecompressor>("TDecompressor", implementationName);
}

long TCompressor::EstimatedCompressedSize(Handle handle) {
  Size size = GetHandleSize(handle);
  Ptr bytes = HLock(handle);
  long estimate = static_cast<long>(EstimatedCompressedSize(bytes, size));
  HUnlock(handle);
  return estimate;
}

long TCompressor::Compress(Handle handle) {
  Size size = GetHandleSize(handle);
  unsigned long estimate = static_cast<unsigned long>(EstimatedCompressedSize(handle));
  Ptr block = NewPtr(estimate);
  if (block == nullptr) return kCompressionErrNoMemory;
  unsigned long compressedSize = 0;
  // The lock is taken here, after the estimate, because the estimate call unlocks the handle
  // before it returns.
  long result = Compress(&compressedSize, block, estimate, HLock(handle), size);
  HUnlock(handle);
  // The handle is unlocked by now because resizing may have to move its block; for the same reason
  // *handle is read only after the resize.
  if (result == kCompressionErrNone) {
    if (SetHandleSize(handle, compressedSize) != 0 || GetHandleSize(handle) != compressedSize) {
      result = kCompressionErrNoMemory;
    } else {
      std::memcpy(*handle, block, compressedSize);
    }
  }
  DisposPtr(block);
  return result;
}
