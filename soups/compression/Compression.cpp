// The registration functions: each registers its class records in the order given.
#include "soups/compression/Compression.h"

#include "soups/compression/ArithmeticCompressor.h"
#include "soups/compression/BrevixCompressor.h"
#include "soups/compression/LZCompressor.h"
#include "soups/compression/UnicodeCompressor.h"

// Hands the coders' static class records to the registry, grouped by family, with the LZ and
// Brevix decoders also available without their compressors. InitializeCompression registers two LZ
// records itself and gets the rest through the family functions.
void InitLZDecompression() {
  TLZDecompressor::kClassInfo.Register();
}

void InitArithmeticCompression() {
  TArithmeticCompressor::kClassInfo.Register();
  TArithmeticDecompressor::kClassInfo.Register();
}

void InitUnicodeCompression() {
  TUnicodeCompressor::kClassInfo.Register();
  TUnicodeDecompressor::kClassInfo.Register();
}

void InitBrevixCompression() {
  TBrevixCallbackCompressor::kClassInfo.Register();
  TBrevixCompressor::kClassInfo.Register();
  TBrevixDecompressor::kClassInfo.Register();
}

void InitBrevixDecompression() {
  TBrevixDecompressor::kClassInfo.Register();
}

void InitializeCompression() {
  TLZCallbackCompressor::kClassInfo.Register();
  TLZCompressor::kClassInfo.Register();
  InitLZDecompression();
  InitArithmeticCompression();
  InitUnicodeCompression();
  // Brings in the Brevix decoder too, so InitBrevixDecompression is not called: 2 + 1 + 2 + 2 + 3
  // = 10 records.
  InitBrevixCompression();
}
