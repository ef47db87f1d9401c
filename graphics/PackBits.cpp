// PackBits, the run-length coding of picture rows: the recorder's packer and the player's decoders.
// The decoders never read past the end of their source nor write past the bytes asked for.
#include <cstring>

#include "graphics/Pictures.h"

// PackBits: runs of three or more equal bytes (up to 128) become a count 1 - n and the byte; all else
// goes in literal groups of up to 128 bytes (count n - 1), a group ending where a run of three begins.
void PackBits(const char** src, char** dst, long n) {
  const auto* in = reinterpret_cast<const uint8_t*>(*src);
  auto* out = reinterpret_cast<uint8_t*>(*dst);
  long k = 0;
  auto runAt = [&](long at) {
    long run = 1;
    while (at + run < n && run < 128 && in[at + run] == in[at])
      ++run;
    return run;
  };
  while (k < n) {
    const long run = runAt(k);
    if (run >= 3) {
      *out++ = static_cast<uint8_t>(1 - run);
      *out++ = in[k];
      k += run;
      continue;
    }
    long end = k;
    while (end < n && end - k < 128 && runAt(end) < 3)
      ++end;
    *out++ = static_cast<uint8_t>(end - k - 1);
    std::memcpy(out, in + k, static_cast<size_t>(end - k));
    out += end - k;
    k = end;
  }
  *src += n;
  *dst = reinterpret_cast<char*>(out);
}

namespace {

// Decodes units of unitBytes (1 or 2): a count byte n; -128 is skipped; -1 to -127 repeats the next
// unit 1 - n times; 0 to 127 copies the next n + 1 units. A run that crosses the end is cut there.
bool Unpack(const char** src, const char* srcEnd, char** dst, long n, long unitBytes) {
  const auto* in = reinterpret_cast<const uint8_t*>(*src);
  const auto* end = reinterpret_cast<const uint8_t*>(srcEnd);
  auto* out = reinterpret_cast<uint8_t*>(*dst);
  long made = 0;
  bool complete = true;
  while (made < n) {
    if (in >= end) {
      complete = false;
      break;
    }
    const auto count = static_cast<int8_t>(*in++);
    if (count == -128) continue;
    if (count < 0) {
      if (end - in < unitBytes) {
        complete = false;
        break;
      }
      for (long k = 0; k < 1 - count; ++k) {
        for (long b = 0; b < unitBytes && made < n; ++b)
          out[made++] = in[b];
      }
      in += unitBytes;
    } else {
      const long bytes = (count + 1) * unitBytes;
      if (end - in < bytes) {
        complete = false;
        break;
      }
      const long copied = bytes < n - made ? bytes : n - made;
      std::memcpy(out + made, in, static_cast<size_t>(copied));
      made += copied;
      in += bytes;
    }
  }
  *src = reinterpret_cast<const char*>(in);
  *dst = reinterpret_cast<char*>(out + made);
  return complete;
}

}  // namespace

bool UnpackBits(const char** src, const char* srcEnd, char** dst, long n) {
  return Unpack(src, srcEnd, dst, n, 1);
}

bool UnpackWords(const char** src, const char* srcEnd, char** dst, long n) {
  return Unpack(src, srcEnd, dst, n, 2);
}
