// Fuzzes the readers of ARM protocol parts: the bytes are a package whose header states their own size,
// with a relocation block where the header says, and a part at an offset drawn from the first bytes.
// Relocation touches only words inside the part, and a class record read from the part names strings
// that end inside their buffers.
#include <cstdint>
#include <cstring>
#include <vector>

#include "packages/native/ARMProtocols.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void PutWord(std::vector<unsigned char>& bytes, size_t at, uint32_t value) {
  for (int k = 0; k < 4; ++k)
    bytes[at + static_cast<size_t>(k)] = static_cast<unsigned char>(value >> (24 - 8 * k));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 60 || size > 1 << 16) return 0;
  std::vector<unsigned char> image(data, data + size);
  PutWord(image, 28, static_cast<uint32_t>(size));  // the header states the image's own size
  size_t partOffset = (size_t{image[0]} << 8 | image[1]) % size;
  size_t partSize = size - partOffset;
  // The part with a guard on each side: relocation writes nothing outside it.
  std::vector<unsigned char> copy(partSize + 8, 0xA5);
  std::memcpy(copy.data() + 4, image.data() + partOffset, partSize);
  RelocateARMProtocolPart(copy.data() + 4, partSize, image.data(), partOffset, 0x90000000);
  for (int k = 0; k < 4; ++k) {
    Check(copy[static_cast<size_t>(k)] == 0xA5);
    Check(copy[partSize + 4 + static_cast<size_t>(k)] == 0xA5);
  }
  ARMClass armClass(TClassInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, 0));
  if (ReadARMClassRecord(copy.data() + 4, partSize, 0x90000000, &armClass)) {
    Check(std::memchr(armClass.implementation, 0, sizeof armClass.implementation) != nullptr);
    Check(std::memchr(armClass.interface, 0, sizeof armClass.interface) != nullptr);
    Check(armClass.branchTable >= 0x90000000 && armClass.branchTable < 0x90000000 + partSize);
  }
  return 0;
}
