// Code relocation of packages' native code binaries. The relocation block lies in the loaded package
// and is read in place, one pass per call; every read is checked against the end of the block, and the
// block against the package's own size, so a malformed package makes the answer false, never a read
// beyond it.
#include "packages/native/CodeRelocation.h"

#include <cstdint>
#include <cstring>

#include "objects/ImportedAreas.h"
#include "objects/ObjectFiles.h"
#include "objects/RefHandles.h"

namespace code_relocation {

// The package header fields read here (big-endian):
//   0   "package" and the format digit      12  flags (0x04000000: relocation data present)
//   28  the package's size in bytes        44  the directory's size, the relocation block's offset
constexpr uint32_t kPackageFlagsOffset = 12;
constexpr uint32_t kPackageSizeOffset = 28;
constexpr uint32_t kDirectorySizeOffset = 44;
constexpr uint32_t kPackageHeaderSize = 52;
constexpr uint32_t kRelocationFlag = 0x04000000;
constexpr uint32_t kObjectHeaderSize = 12;

// The relocation block:
//   0   reserved, 0                        4   the block's size in bytes, this header included (>= 20)
//   8   page size (not 0)                  12  entry count (not used)
//   16  the base address the code was linked for
//   20  entries, each: page number (16 bits), count (16 bits), count offset bytes padded to a multiple
//       of 4; offset byte b names the word at package offset page × page size + 4 × b.
constexpr uint32_t kRelocationHeaderSize = 20;

uint32_t BigWord(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

uint32_t BigHalf(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 8 | p[1];
}

void PutBigWord(unsigned char* p, uint32_t value) {
  p[0] = static_cast<unsigned char>(value >> 24);
  p[1] = static_cast<unsigned char>(value >> 16);
  p[2] = static_cast<unsigned char>(value >> 8);
  p[3] = static_cast<unsigned char>(value);
}

bool Relocate(const RefVar& code, unsigned char* destination, unsigned int length, unsigned int address,
              bool apply) {
  uint32_t objectOffset = 0;
  const auto* source = static_cast<const unsigned char*>(FramesPartObjectSource(code.Get(), &objectOffset));
  if (source == nullptr || objectOffset < kPackageHeaderSize) return false;
  // A part in the ROM is imported at its ROM address, not at an offset into a package: its code runs
  // where it was linked, and there is no package header in front of it to read.
  if (ROMAddressOf(source, nullptr, nullptr)) return false;
  const unsigned char* package = source - objectOffset;
  if (std::memcmp(package, "package", 7) != 0) return false;
  if ((BigWord(package + kPackageFlagsOffset) & kRelocationFlag) == 0) return false;

  // The block must lie wholly inside the package, as its header gives its size.
  const uint64_t packageSize = BigWord(package + kPackageSizeOffset);
  const uint64_t blockOffset = BigWord(package + kDirectorySizeOffset);
  if (blockOffset + kRelocationHeaderSize > packageSize ||
      objectOffset + uint64_t{kObjectHeaderSize} > packageSize) {
    return false;
  }
  const unsigned char* block = package + blockOffset;
  const uint32_t reserved = BigWord(block);
  const uint64_t relocationSize = BigWord(block + 4);
  const uint32_t pageSize = BigWord(block + 8);
  const uint32_t baseAddress = BigWord(block + 16);
  if (reserved != 0 || relocationSize < kRelocationHeaderSize || pageSize == 0) return false;
  if (blockOffset + relocationSize > packageSize) return false;
  if (!apply) return true;
  if (destination == nullptr) return false;

  const uint32_t codeStart = objectOffset + kObjectHeaderSize;
  const uint32_t delta = address - codeStart - baseAddress;  // modulo 2^32
  const uint64_t codeEnd = static_cast<uint64_t>(codeStart) + length;
  const uint64_t end = relocationSize;
  for (uint64_t entry = kRelocationHeaderSize; entry + 4 <= end;) {
    const uint32_t page = BigHalf(block + entry);
    const uint32_t count = BigHalf(block + entry + 2);
    for (uint32_t j = 0; j < count && entry + 4 + j < end; j++) {
      const uint32_t target = page * pageSize + 4 * static_cast<uint32_t>(block[entry + 4 + j]);
      if (target >= codeStart && static_cast<uint64_t>(target) + 4 <= codeEnd) {
        unsigned char* word = destination + (target - codeStart);
        PutBigWord(word, BigWord(word) + delta);
      }
    }
    entry += 4 + ((static_cast<uint64_t>(count) + 3) & ~uint64_t{3});
  }
  return true;
}

}  // namespace code_relocation

bool RelocateCode(const RefVar& code, unsigned char* destination, unsigned int length, unsigned int address,
                  bool apply) {
  return code_relocation::Relocate(code, destination, length, address, apply);
}
