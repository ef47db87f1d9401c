// Fuzzes the decoding of the package name that a desktop's 'pkgX' message carries: any bytes, any
// count kept, cut or not, into a name buffer of any small capacity. The name never runs past the bytes
// or the buffer and is always terminated within it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tool/nub/KivoWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const long capacity = (data[0] & 0x3F) + 1;
  const bool cut = (data[0] & 0x40) != 0;
  // The bytes in a block of their own, so that a read past them is seen.
  std::vector<uint8_t> bytes(data + 1, data + size);
  std::vector<UniChar> name(static_cast<size_t>(capacity), 0xFFFF);
  bool found = KivoPackageName(bytes.data(), static_cast<long>(bytes.size()), cut, name.data(), capacity);
  bool terminated = false;
  for (UniChar c : name)
    terminated = terminated || c == 0;
  if (!terminated) std::abort();
  // A name that can match ends at its zero, which came from the bytes or from their end.
  if (found && cut) {
    bool zeroInBytes = false;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      if (bytes[i] == 0 && bytes[i + 1] == 0) {
        zeroInBytes = true;
        break;
      }
    }
    if (!zeroInBytes) std::abort();
  }
  return 0;
}
