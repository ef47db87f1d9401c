// The registration of the compressors' class records with the class registry, so that packages and
// scripts can make them by name. A registry that does not run refuses them; the coders still work made
// straight from their records.
#pragma once

// All ten: the LZ, arithmetic, Unicode and Brevix kinds. The system world calls it once at boot.
void InitializeCompression();
void InitLZDecompression();
void InitArithmeticCompression();
void InitUnicodeCompression();
void InitBrevixCompression();
void InitBrevixDecompression();
