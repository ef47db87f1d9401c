// UTF-8 conversion of string objects. The string's units are read within its byte length, so a
// string object without its terminating 0 unit is read no further than its end.
#include "tool/UTF8Text.h"

#include <cstring>
#include <memory>

#include "base/Memory.h"
#include "objects/Objects.h"

namespace {

constexpr uint32_t kHighSurrogateFirst = 0xD800;
constexpr uint32_t kHighSurrogateLast = 0xDBFF;
constexpr uint32_t kLowSurrogateFirst = 0xDC00;
constexpr uint32_t kLowSurrogateLast = 0xDFFF;
constexpr uint32_t kFirstSupplementary = 0x10000;

// The UTF-8 bytes of a code point; answers their count.
long EncodeUTF8(uint32_t c, unsigned char* out) {
  if (c < 0x80) {
    out[0] = static_cast<unsigned char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  return 4;
}

// The number of continuation bytes that a lead byte announces, or -1 for a byte that leads nothing.
int ContinuationCount(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 1;
  if ((lead & 0xF0) == 0xE0) return 2;
  if ((lead & 0xF8) == 0xF0) return 3;
  return -1;
}

struct PtrDeleter {
  void operator()(UniChar* p) const { DisposPtr(reinterpret_cast<Ptr>(p)); }
};

}  // namespace

void HostUTF8Of(const RefVar& object, char* buffer, long size) {
  if (size <= 0) return;
  buffer[0] = 0;
  if (!IsString(object)) return;
  long units = Length(object) / static_cast<long>(sizeof(UniChar));
  const UniChar* text = reinterpret_cast<const UniChar*>(BinaryData(object));
  long written = 0;
  for (long k = 0; k < units && text[k] != 0;) {
    uint32_t c = text[k++];
    if (c >= kHighSurrogateFirst && c <= kHighSurrogateLast && k < units && text[k] >= kLowSurrogateFirst &&
        text[k] <= kLowSurrogateLast) {
      c = kFirstSupplementary + ((c - kHighSurrogateFirst) << 10) + (text[k++] - kLowSurrogateFirst);
    }
    unsigned char bytes[4];
    long count = EncodeUTF8(c, bytes);
    // The character must leave room for the NUL.
    if (written + count >= size) break;
    std::memcpy(buffer + written, bytes, static_cast<size_t>(count));
    written += count;
  }
  buffer[written] = 0;
}

Ref HostStringOfUTF8(const char* text) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t length = std::strlen(text);
  std::unique_ptr<UniChar, PtrDeleter> units(
      reinterpret_cast<UniChar*>(NewPtr((2 * length + 2) * sizeof(UniChar))));
  if (units == nullptr) OutOfMemory();
  UniChar* out = units.get();
  long count = 0;
  for (size_t k = 0; k < length;) {
    unsigned char lead = bytes[k];
    int more = ContinuationCount(lead);
    bool complete = more > 0 && k + static_cast<size_t>(more) < length;
    for (int j = 1; complete && j <= more; ++j) {
      if ((bytes[k + static_cast<size_t>(j)] & 0xC0) != 0x80) complete = false;
    }
    if (!complete) {
      out[count++] = lead;
      ++k;
      continue;
    }
    uint32_t c = lead & (0x3F >> more);
    for (int j = 1; j <= more; ++j)
      c = (c << 6) | (bytes[k + static_cast<size_t>(j)] & 0x3F);
    k += static_cast<size_t>(more) + 1;
    if (c >= kFirstSupplementary) {
      c -= kFirstSupplementary;
      out[count++] = static_cast<UniChar>(kHighSurrogateFirst + ((c >> 10) & 0x3FF));
      out[count++] = static_cast<UniChar>(kLowSurrogateFirst + (c & 0x3FF));
    } else {
      out[count++] = static_cast<UniChar>(c);
    }
  }
  return MakeString(out, count);
}
