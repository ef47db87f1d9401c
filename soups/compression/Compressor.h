// The buffer coder interfaces: `TCompressor` turns one buffer into one coded chunk, `TDecompressor`
// turns one chunk back. Both are protocol classes made by name, so that a package can supply another
// implementation. No operation here throws: results are the codes of CompressionErrors.h.
#pragma once

#include "base/Memory.h"
#include "base/Protocols.h"

class TCompressor : public TProtocol {
 public:
  // The named implementation through the class registry, its New glue run; null when none.
  static TCompressor* New(const char* implementationName);

  virtual long Init(void* argument) = 0;  // 0
  // Codes sourceSize bytes of source into one chunk at destination; stores the chunk's size.
  virtual long Compress(unsigned long* compressedSize, void* destination, unsigned long destinationSize,
                        void* source, unsigned long sourceSize) = 0;                          // 1
  virtual unsigned long EstimatedCompressedSize(void* source, unsigned long sourceSize) = 0;  // 2

  // The estimate for a handle's bytes (locked while asked).
  long EstimatedCompressedSize(Handle handle);
  // Compresses a handle's contents in place; on failure the handle keeps its old contents.
  long Compress(Handle handle);
};

class TDecompressor : public TProtocol {
 public:
  static TDecompressor* New(const char* implementationName);

  virtual long Init(void* argument) = 0;  // 0
  // Expands one chunk into destination; stores the number of bytes produced.
  virtual long Decompress(unsigned long* decompressedSize, void* destination, unsigned long destinationSize,
                          void* source, unsigned long sourceSize) = 0;  // 1
};

// An instance of an implementation that the coders make for themselves: by name when the class
// registry runs (so that a registered replacement is used), else straight from its class record.
template <class Interface>
Interface* NewCompressionInstance(const char* interfaceName, const char* implementationName,
                                  const TClassInfo& record) {
  if (gProtocolRegistry != nullptr)
    return ProtocolCast<Interface>(NewByName(interfaceName, implementationName));
  return NewProtocolFrom<Interface>(record);
}
