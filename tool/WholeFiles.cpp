// Whole files read into memory for the batch modes.
#include "tool/WholeFiles.h"

#include <cstdint>
#include <cstdio>

namespace {

// What `ReadWhole` takes first; it doubles as the file goes on.
constexpr size_t kFirstReadSize = 65536;

}  // namespace

unsigned char* ReadWhole(const char* path, size_t* length) {
  *length = 0;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return nullptr;
  // Read to the end rather than trusting the file's size, so that pipes and devices work too.
  size_t capacity = kFirstReadSize;
  size_t used = 0;
  TWholeFile data(static_cast<unsigned char*>(std::malloc(capacity)));
  while (data != nullptr) {
    used += std::fread(data.get() + used, 1, capacity - used, file);
    if (used < capacity) break;
    if (capacity > SIZE_MAX / 2) {
      data.reset();
      break;
    }
    capacity *= 2;
    auto* larger = static_cast<unsigned char*>(std::realloc(data.get(), capacity));
    if (larger == nullptr) {
      data.reset();
      break;
    }
    data.release();
    data.reset(larger);
  }
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (data == nullptr || failed) return nullptr;
  *length = used;
  return data.release();
}
