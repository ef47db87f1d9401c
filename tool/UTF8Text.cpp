// UTF-8 conversion of string objects. The string's units are read within its byte length, so a
// string object without its terminating 0 unit is read no further than its end.
#include "tool/UTF8Text.h"

#include <cstring>
#include <memory>

#include "base/Memory.h"
#include "base/UTF8Codec.h"
#include "objects/Objects.h"

namespace {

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
    if (IsHighSurrogate(c) && k < units && IsLowSurrogate(text[k])) c = JoinSurrogates(static_cast<UniChar>(c), text[k++]);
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
    count += EncodeUTF16(c, out + count);
  }
  return MakeString(out, count);
}

Ref HostSourceStringOfUTF8(const char* text, size_t length) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  // At most one unit per byte: a sequence of n bytes gives at most 2 units, and n is at least 2.
  std::unique_ptr<UniChar, PtrDeleter> units(reinterpret_cast<UniChar*>(NewPtr((length + 1) * sizeof(UniChar))));
  if (units == nullptr) OutOfMemory();
  UniChar* out = units.get();
  long count = 0;
  for (size_t k = 0; k < length;) {
    uint32_t c = bytes[k];
    long taken = c < 0x80 ? 0 : DecodeUTF8Sequence(bytes + k, length - k, &c);
    k += taken > 0 ? static_cast<size_t>(taken) : 1;
    count += EncodeUTF16(c, out + count);
  }
  return MakeString(out, count);
}

long UTF8OfUnits(const UniChar* text, long count, char* buffer) {
  long written = 0;
  for (long k = 0; k < count;) {
    uint32_t c = text[k++];
    if (IsHighSurrogate(c) && k < count && IsLowSurrogate(text[k])) c = JoinSurrogates(static_cast<UniChar>(c), text[k++]);
    written += EncodeUTF8(c, reinterpret_cast<unsigned char*>(buffer) + written);
  }
  buffer[written] = 0;
  return written;
}
