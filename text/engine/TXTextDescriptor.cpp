// The text descriptor's copies between buffers, streams and characters objects, and the search
// primitives that every implementation of `TXChars` runs over its storage.
//
// Characters in a stream are 16-bit units, big-endian (high byte first), written in blocks of at most
// 64 units; in memory they are in host order.
#include <algorithm>
#include <cstring>

#include "base/Memory.h"
#include "text/engine/TXChars.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXStream.h"

// Moves 16-bit characters between memory, streams and characters objects, and finds characters in
// memory. A descriptor is given its place by one of the Set calls, and CopyTo then picks its
// branch from the pointers set on each side. Between two buffers both positions move on by the
// count, so repeated calls continue where the last one ended. TXSourceBuffer builds on the same
// copy when characters held elsewhere have to be gathered into memory.
unsigned short gTXLineCharsBuffer[kTXLineCharsBufferSize];

namespace {

constexpr long kStreamBlockUnits = 64;
constexpr unsigned short kLineEndStandIn = 12;
constexpr unsigned short kReturn = 13;
constexpr unsigned short kLineFeed = 10;
constexpr unsigned short kFirstPrintable = 32;

bool CharMatches(unsigned short ch, unsigned short unit) {
  // Asking for 12 finds either line end, 13 or 10, and not a unit that is itself 12.
  if (ch == kLineEndStandIn) return unit == kReturn || unit == kLineFeed;
  return unit == ch;
}

}  // namespace

void TXTextDescriptor::Set(TXStream* source, long n) {
  *this = TXTextDescriptor{};
  stream = source;
  count = n;
}

void TXTextDescriptor::Set(unsigned short* source, long n) {
  *this = TXTextDescriptor{};
  buffer = source;
  count = n;
}

void TXTextDescriptor::Set(TXChars* source, long start, long n) {
  *this = TXTextDescriptor{};
  chars = source;
  count = n;
  position = start;
}

long TXTextDescriptor::CopyTo(TXTextDescriptor* dst, long n) {
  if (n <= 0) return 0;
  if (chars != nullptr) {
    long result = chars->CopyTo(dst, position, n);
    position += n;
    return result;
  }
  if (buffer != nullptr && dst->buffer != nullptr) {
    std::memmove(dst->buffer + dst->position, buffer + position, static_cast<size_t>(n) * 2);
    position += n;
    dst->position += n;
    return 0;
  }
  if (buffer != nullptr && dst->stream != nullptr) {
    unsigned char block[kStreamBlockUnits * 2];
    long result = 0;
    for (long done = 0; done < n && result == 0; done += kStreamBlockUnits) {
      // The last block takes what remains: 150 units go out as 64, 64 and 22. A failed write ends
      // the loop.
      long units = std::min(kStreamBlockUnits, n - done);
      for (long i = 0; i < units; ++i) {
        unsigned short unit = buffer[position + done + i];
        block[2 * i] = static_cast<unsigned char>(unit >> 8);
        block[2 * i + 1] = static_cast<unsigned char>(unit);
      }
      result = dst->stream->WriteBytes(block, units * 2);
    }
    position += n;
    return result;
  }
  if ((buffer != nullptr || stream != nullptr) && dst->chars != nullptr) {
    // The characters object pulls its text from a copy of this descriptor limited to n; the
    // position that copy reached is then taken back.
    TXTextDescriptor source = *this;
    source.count = n;
    long result = dst->chars->Replace(dst->position, 0, &source);
    position = source.position;
    if (result == 0) dst->position += n;
    return result;
  }
  if (stream != nullptr && dst->buffer != nullptr) {
    unsigned short* target = dst->buffer + dst->position;
    long result = stream->ReadBytes(target, n * 2);
    // The bytes are swapped in place. Both bytes of a unit are read before it is stored, so 0x00
    // 0x41 becomes 0x0041 on any host.
    for (long i = 0; i < n; ++i) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(target + i);
      target[i] = static_cast<unsigned short>(bytes[0] << 8 | bytes[1]);
    }
    dst->position += n;
    return result;
  }
  return 0;
}

TXSourceBuffer::~TXSourceBuffer() {
  if (fUnits != nullptr) DisposPtr(reinterpret_cast<Ptr>(fUnits));
}

long TXSourceBuffer::Load(TXTextDescriptor* src, long n) {
  // Characters already in memory are borrowed, not copied, so the caller's buffer must outlive
  // this object. fUnits stays unset here, which keeps the destructor from disposing of memory it
  // does not own.
  if (src->buffer != nullptr) {
    fDescriptor.Set(src->buffer + src->position, n);
    src->position += n;
    return 0;
  }
  fUnits = reinterpret_cast<unsigned short*>(NewPtr(static_cast<Size>(std::max(n, 1L)) * 2));
  if (fUnits == nullptr) return kTXErrOutOfMemory;
  TXTextDescriptor target;
  target.Set(fUnits, n);
  long result = src->CopyTo(&target, n);
  fDescriptor.Set(fUnits, n);
  return result;
}

long SearchChar(unsigned short ch, const unsigned short* text, long count) {
  for (long i = 0; i < count; ++i)
    if (CharMatches(ch, text[i])) return i;
  return -1;
}

// The end pointer is one past the last unit searched, and the result is a distance back from it: 1
// means the unit just before end.
long SearchCharBack(unsigned short ch, const unsigned short* end, long count) {
  for (long i = 1; i <= count; ++i)
    if (CharMatches(ch, end[-i])) return i;
  return -1;
}

long GetCtrlCharOffset(const unsigned short* text, long count, unsigned short* ch) {
  for (long i = 0; i < count; ++i) {
    if (text[i] >= kFirstPrintable) continue;
    if (ch != nullptr) *ch = text[i];
    return i;
  }
  return -1;
}
