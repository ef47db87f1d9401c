// Fuzzes the host flash file's reader (`HostFlashOpen` over an existing file): whatever the bytes,
// the flash either opens with a valid size or is refused with -10006 and nothing left open. A sparse
// file that opens is repaired for good: opening it again finds the same image and changes nothing,
// and after some writes and an erase it still reopens to the image in memory.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "kernel/host/HostMachine.h"
#include "stores/flash/FlashErrors.h"
#include "stores/flash/HostFlash.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

int gFile = -1;
std::string gPath;
constexpr unsigned long kWindow = 0x50000000;

std::vector<char> FileBytes() {
  off_t length = lseek(gFile, 0, SEEK_END);
  std::vector<char> bytes(static_cast<size_t>(length));
  Check(length == 0 || pread(gFile, bytes.data(), bytes.size(), 0) == length);
  return bytes;
}

// A copy of the image, kept between runs so that their memory is reused.
std::vector<char> gImage;

const char* ImageBase() {
  auto* base = static_cast<const char*>(VirtualAddressToPointer(kWindow));
  Check(base != nullptr);
  return base;
}

void SaveImage() {
  gImage.assign(ImageBase(), ImageBase() + HostFlashSize());
}

bool SameImage() {
  return gImage.size() == HostFlashSize() && std::memcmp(gImage.data(), ImageBase(), gImage.size()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  InitHostStandaloneHeap(8 * 1024 * 1024);
  gFile = memfd_create("veltflsh", 0);
  Check(gFile >= 0);
  gPath = "/proc/self/fd/" + std::to_string(gFile);
  AddNewSecPNJT(kWindow, kFlashBankPhysical, 0, 0, false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(ftruncate(gFile, 0) == 0);
  Check(size == 0 || pwrite(gFile, data, size, 0) == static_cast<ssize_t>(size));
  long result = HostFlashOpen(gPath.c_str(), 4194304, kHostFlashSparse);
  if (result != kFlashErrNone) {
    Check(result == kFlashErrBadParameter);
    Check(!HostFlashIsOpen());
    return 0;
  }
  Check(HostFlashIsOpen() && HostFlashExisted() && HostFlashValidSize(HostFlashSize()));
  SaveImage();
  std::vector<char> file = FileBytes();
  Check(HostFlashOpen(gPath.c_str(), 4194304, kHostFlashSparse) == kFlashErrNone);
  Check(SameImage());
  Check(FileBytes() == file);
  // A few changes go through the free list and the new slots of the repaired file.
  auto* base = static_cast<char*>(VirtualAddressToPointer(kWindow));
  for (unsigned long block = 0; block < 8; ++block)
    HostFlashWrite(base + block * 3 * 1024, block, 0xFFFFFFFF);
  HostFlashErase(base + 3 * 1024, 1024, 0xFFFFFFFF);
  HostFlashWrite(base + 100 * 1024, 0, 0xFFFFFFFF);
  SaveImage();
  Check(HostFlashOpen(gPath.c_str(), 4194304, kHostFlashSparse) == kFlashErrNone);
  Check(SameImage());
  // Left open: the next run's open forgets it and reuses its memory.
  return 0;
}
