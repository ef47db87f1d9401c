// The Unicode text coder. The compressor keeps at most one open run and one 128-byte output piece; the
// decompressor at most one pending run.
#include "soups/compression/UnicodeCompressor.h"

#include <cstring>

#include "soups/compression/CompressionErrors.h"

// High bytes 0x00, 0x02-0x06, 0x09-0x0E and 0x10.
constinit const uint8_t gUnicodeLookupTable[32] = {0xBE, 0x7E, 0x80};

constinit const TClassInfo TUnicodeCompressor::kClassInfo =
    MakeClassInfo<TUnicodeCompressor>("TUnicodeCompressor", "TCallbackCompressor");
constinit const TClassInfo TUnicodeDecompressor::kClassInfo =
    MakeClassInfo<TUnicodeDecompressor>("TUnicodeDecompressor", "TCallbackDecompressor");

void TUnicodeCompressor::New() {
  Reset();
}

long TUnicodeCompressor::Init(void*) {
  return kCompressionErrNone;
}

long TUnicodeCompressor::Reset() {
  fOutputCount = 0;
  fRunCount = 0;
  fRunHigh = 0;
  return kCompressionErrNone;
}

// The callback's results are not consulted: the coder keeps no state that a refused piece could undo.
void TUnicodeCompressor::Emit(uint8_t byte) {
  fOutput[fOutputCount++] = byte;
  if (fOutputCount == kUnicodeOutputPiece) {
    if (fCallback != nullptr) fCallback(fRefCon, fOutput, static_cast<unsigned long>(fOutputCount), 0);
    fOutputCount = 0;
  }
}

void TUnicodeCompressor::WriteRun() {
  if (fRunCount == 0) return;
  Emit(fRunHigh);
  Emit(static_cast<uint8_t>(fRunCount));
  for (long i = 0; i < fRunCount; i++)
    Emit(fRun[i]);
  fRunCount = 0;
}

long TUnicodeCompressor::WriteChunk(void* data, long count) {
  if (count % 2 != 0) return kCompressionErrBadData;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (long i = 0; i + 1 < count; i += 2) {
    uint8_t high = bytes[i];
    uint8_t low = bytes[i + 1];
    if (fRunCount > 0 && fRunHigh == high) {
      fRun[fRunCount++] = low;
      if (fRunCount == kUnicodeRunLimit) WriteRun();
      continue;
    }
    WriteRun();
    if (IsUnicodeRunHighByte(high)) {
      fRunHigh = high;
      fRun[0] = low;
      fRunCount = 1;
    } else {
      Emit(high);
      Emit(low);
    }
  }
  return kCompressionErrNone;
}

long TUnicodeCompressor::Flush() {
  WriteRun();
  if (fCallback != nullptr) fCallback(fRefCon, fOutput, static_cast<unsigned long>(fOutputCount), 1);
  fOutputCount = 0;
  return kCompressionErrNone;
}

void TUnicodeDecompressor::New() {
  Reset();
}

long TUnicodeDecompressor::Init(void*) {
  return kCompressionErrNone;
}

long TUnicodeDecompressor::Reset() {
  fRunCount = 0;
  fRunIndex = 0;
  fRunHigh = 0;
  fInputEnded = false;
  DropWholeInput();
  return kCompressionErrNone;
}

void TUnicodeDecompressor::TakeWholeInput(const uint8_t* bytes, long length) {
  fWhole = bytes;
  fWholeLength = length < 0 ? 0 : length;
  fWholeAt = 0;
}

void TUnicodeDecompressor::DropWholeInput() {
  fWhole = nullptr;
  fWholeLength = 0;
  fWholeAt = 0;
}

// The input callback may hand out fewer bytes than asked; it is asked again until the unit is whole.
// A callback that gives nothing, or ends the input, before then leaves the unit cut short.
long TUnicodeDecompressor::ReadUnitBytes(uint8_t* buffer, long count) {
  long have = 0;
  while (have < count) {
    if (fInputEnded || fCallback == nullptr) return kCompressionErrBadData;
    long size = count - have;
    unsigned char ended = 0;
    long result = fCallback(fRefCon, buffer + have, &size, &ended);
    if (result != kCompressionErrNone) return result;
    if (size < 0 || size > count - have) return kCompressionErrBadData;
    if (ended) fInputEnded = true;
    if (size == 0 && !ended) return kCompressionErrBadData;
    have += size;
  }
  return kCompressionErrNone;
}

void TUnicodeDecompressor::PutCharacters(uint8_t* out, uint8_t high, const uint8_t* lows, long count) {
  for (long k = 0; k < count; ++k) {
    out[2 * k] = high;
    out[2 * k + 1] = lows[k];
  }
}

// As many of the pending run's characters as there is room for, in one loop; answers how many.
long TUnicodeDecompressor::DeliverRun(uint8_t* out, long room) {
  long take = fRunCount - fRunIndex < room ? fRunCount - fRunIndex : room;
  PutCharacters(out, fRunHigh, fRun + fRunIndex, take);
  fRunIndex += take;
  if (fRunIndex == fRunCount) {
    fRunCount = 0;
    fRunIndex = 0;
  }
  return take;
}

long TUnicodeDecompressor::ReadChunk(void* data, long* count, unsigned char* done) {
  if (*count % 2 != 0) return kCompressionErrBadData;
  uint8_t* out = static_cast<uint8_t*>(data);
  if (fWhole != nullptr) return ReadChunkWhole(out, count, done);
  long wanted = *count / 2;
  long delivered = 0;
  *done = 0;
  long result = kCompressionErrNone;
  while (delivered < wanted) {
    if (fRunCount == 0) {
      if (fInputEnded) break;
      // The head's first byte: a stream may end cleanly here.
      uint8_t head[2];
      long size = 1;
      unsigned char ended = 0;
      if (fCallback == nullptr) {
        fInputEnded = true;
        break;
      }
      result = fCallback(fRefCon, head, &size, &ended);
      if (result != kCompressionErrNone) break;
      if (size < 0 || size > 1) {
        result = kCompressionErrBadData;
        break;
      }
      if (size == 0) {
        // Nothing more comes: the stream ends between units.
        fInputEnded = true;
        break;
      }
      if (ended) fInputEnded = true;
      result = ReadUnitBytes(head + 1, 1);
      if (result != kCompressionErrNone) break;
      if (!IsUnicodeRunHighByte(head[0])) {
        out[2 * delivered] = head[0];
        out[2 * delivered + 1] = head[1];
        delivered++;
        continue;
      }
      if (head[1] == 0) {
        result = kCompressionErrBadData;
        break;
      }
      result = ReadUnitBytes(fRun, head[1]);
      if (result != kCompressionErrNone) break;
      fRunHigh = head[0];
      fRunCount = head[1];
      fRunIndex = 0;
    }
    delivered += DeliverRun(out + 2 * delivered, wanted - delivered);
  }
  *count = delivered * 2;
  if (result == kCompressionErrNone && fInputEnded && fRunCount == 0) *done = 1;
  return result;
}

// The same units as the callback's loop above, taken straight from the bytes in memory: the input ends
// with the take that reaches its last byte, as a callback ends it with the request that reaches it.
long TUnicodeDecompressor::ReadChunkWhole(uint8_t* out, long* count, unsigned char* done) {
  long wanted = *count / 2;
  long delivered = 0;
  *done = 0;
  long result = kCompressionErrNone;
  while (delivered < wanted) {
    if (fRunCount == 0) {
      if (fInputEnded) break;
      if (fWholeAt == fWholeLength) {
        // Nothing more comes: the stream ends between units.
        fInputEnded = true;
        break;
      }
      const uint8_t high = fWhole[fWholeAt++];
      if (fWholeAt == fWholeLength) fInputEnded = true;
      if (fInputEnded) {
        result = kCompressionErrBadData;
        break;
      }
      const uint8_t low = fWhole[fWholeAt++];
      if (fWholeAt == fWholeLength) fInputEnded = true;
      if (!IsUnicodeRunHighByte(high)) {
        out[2 * delivered] = high;
        out[2 * delivered + 1] = low;
        delivered++;
        continue;
      }
      if (low == 0 || fInputEnded) {
        result = kCompressionErrBadData;
        break;
      }
      if (fWholeLength - fWholeAt < low) {
        // Cut short: what there is was taken, and the input has ended.
        fWholeAt = fWholeLength;
        fInputEnded = true;
        result = kCompressionErrBadData;
        break;
      }
      if (low <= wanted - delivered) {
        // The whole run fits: its characters go out from the input, with no run left pending.
        PutCharacters(out + 2 * delivered, high, fWhole + fWholeAt, low);
        fWholeAt += low;
        if (fWholeAt == fWholeLength) fInputEnded = true;
        delivered += low;
        continue;
      }
      std::memcpy(fRun, fWhole + fWholeAt, low);
      fWholeAt += low;
      if (fWholeAt == fWholeLength) fInputEnded = true;
      fRunHigh = high;
      fRunCount = low;
      fRunIndex = 0;
    }
    delivered += DeliverRun(out + 2 * delivered, wanted - delivered);
  }
  *count = delivered * 2;
  if (result == kCompressionErrNone && fInputEnded && fRunCount == 0) *done = 1;
  return result;
}
