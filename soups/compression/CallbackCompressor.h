// The streaming coder interfaces: `TCallbackCompressor` takes data in pieces and hands coded bytes to
// an output callback; `TCallbackDecompressor` pulls coded bytes through an input callback and answers
// decoded data in pieces. Both are protocol classes; the creator sets the callback and its refCon after
// `Init` and before the first chunk.
#pragma once

#include "base/Protocols.h"

// Receives a piece of coded output; last is 1 on the final call that `Flush` makes.
using CompressorOutputProc = long (*)(void* refCon, void* data, unsigned long size, unsigned char last);
// Fills up to *size coded bytes into buffer, sets *size to the bytes given and *ended to 1 together
// with the last byte of the stream.
using DecompressorInputProc = long (*)(void* refCon, void* buffer, long* size, unsigned char* ended);

class TCallbackCompressor : public TProtocol {
 public:
  // The named implementation through the class registry, its New glue run; null when none.
  static TCallbackCompressor* New(const char* implementationName);

  virtual long Init(void* argument) = 0;                // 0
  virtual long Reset() = 0;                             // 1
  virtual long WriteChunk(void* data, long count) = 0;  // 2
  virtual long Flush() = 0;                             // 3

  CompressorOutputProc fCallback = nullptr;
  void* fRefCon = nullptr;
};

class TCallbackDecompressor : public TProtocol {
 public:
  static TCallbackDecompressor* New(const char* implementationName);

  virtual long Init(void* argument) = 0;                                     // 0
  virtual long Reset() = 0;                                                  // 1
  virtual long ReadChunk(void* data, long* count, unsigned char* done) = 0;  // 2

  DecompressorInputProc fCallback = nullptr;
  void* fRefCon = nullptr;
};
