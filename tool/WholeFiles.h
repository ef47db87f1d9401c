// Whole files read into memory: the records files and the IMA conversions' inputs.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

// A whole file in a new block from `std::malloc` (at least 1 byte, even for an empty file), its
// length in *length; null when the file cannot be opened, read in full or held in memory. The file is
// read to its end, so pipes and devices work too.
unsigned char* ReadWhole(const char* path, size_t* length);

// Owns what `ReadWhole` answers.
struct SFreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};
using TWholeFile = std::unique_ptr<unsigned char, SFreeDeleter>;
