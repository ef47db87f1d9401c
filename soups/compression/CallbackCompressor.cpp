// The interfaces' constructors by name.
#include "soups/compression/CallbackCompressor.h"

// Each interface supplies its own name and type to one shared lookup, so callers pick only the
// implementation and must check for null.
TCallbackCompressor* TCallbackCompressor::New(const char* implementationName) {
  return NewProtocolByName<TCallbackCompressor>("TCallbackCompressor", implementationName);
}

TCallbackDecompressor* TCallbackDecompressor::New(const char* implementationName) {
  return NewProtocolByName<TCallbackDecompressor>("TCallbackDecompressor", implementationName);
}
