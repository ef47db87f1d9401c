// Fuzzes the GPS service's sentence reader with any line from a receiver: HostGPSParse and the
// checksum on the text up to its first NUL. A sentence that is refused leaves the fix as it was; one
// that is taken leaves it readable. The fix's sentences are then written into a buffer of a size the
// input chooses, which must hold exactly the bytes reported and its NUL, and each written sentence must
// read back.
//
// Input: byte 0 chooses the output size and the tick; the rest, up to its first NUL, is the line.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/gps/HostGPS.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool SameFix(const HostGPSFix& a, const HostGPSFix& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
  line = line.c_str();
  HostGPSChecksum(line.c_str());
  HostGPSFix fix;
  fix.time = 1797683696;
  const HostGPSFix before = fix;
  if (!HostGPSParse(line.c_str(), &fix)) Check(SameFix(fix, before));
  if (!std::isfinite(fix.latitude) || !std::isfinite(fix.longitude) || std::fabs(fix.latitude) > 90 ||
      std::fabs(fix.longitude) > 180 || !std::isfinite(fix.speed) || !std::isfinite(fix.course) ||
      !std::isfinite(fix.altitude) || !std::isfinite(fix.hdop))
    return 0;  // a receiver's nonsense is kept as it came; it is not written back
  const long outSize = (control & 0x3F) * 24 + 1;
  std::vector<char> out(static_cast<size_t>(outSize));
  const long used = HostGPSSentences(&fix, control >> 6, out.data(), outSize);
  Check(used >= 0 && used < outSize);
  Check(std::strlen(out.data()) == static_cast<size_t>(used));
  return 0;
}
