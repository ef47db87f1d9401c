// The arithmetic byte coder (the adaptive model of Witten, Neal and Cleary, with its symbol ordering).
// Narrowing gives index 1, the most frequent symbol at the top of the range, what the division leaves
// over.
#include "soups/compression/ArithmeticCompressor.h"

#include <cstdio>

#include "base/Memory.h"
#include "soups/compression/CompressionErrors.h"

// Codes bytes by narrowing a 32-bit register, fLow and fRange, to each symbol's share of the
// model's cumulative table and shifting out the bits this settles. The decompressor keeps an equal
// register plus a 32-bit window of input, fValue, and looks for the symbol whose share holds it.
// The two sides stay in step because both narrow, shift and then update the model, in that order,
// from the same starting tables. Init or Reset starts a stream, chunks may be cut at any byte, and
// Flush ends it; another stream needs a Reset.
constinit const TClassInfo TArithmeticCompressor::kClassInfo =
    MakeClassInfo<TArithmeticCompressor>("TArithmeticCompressor", "TCallbackCompressor");
constinit const TClassInfo TArithmeticDecompressor::kClassInfo =
    MakeClassInfo<TArithmeticDecompressor>("TArithmeticDecompressor", "TCallbackDecompressor");

namespace {

constexpr uint32_t kHalf = 0x80000000;
constexpr uint32_t kQuarter = 0x40000000;
constexpr long kTableEntries = kArithmeticSymbols + 1;  // indexes 0 to 257
constexpr long kMaxGarbageBytes = 4;                    // zero bytes supplied past the end of input
constexpr long kMaxTerminationBits = 64;

// The entries come back zeroed, or the result is null when memory runs out, which Adopt checks
// for.
template <class T>
T* NewTable(long entries) {
  return reinterpret_cast<T*>(NewPtrClear(sizeof(T) * static_cast<size_t>(entries)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The model.

void TArithmeticModel::Free() {
  // Tables supplied by the caller are only forgotten here, never disposed of.
  if (fOwnsTables) {
    DisposPtr(reinterpret_cast<Ptr>(fCumFreq));
    DisposPtr(reinterpret_cast<Ptr>(fCharToIndex));
    DisposPtr(reinterpret_cast<Ptr>(fIndexToChar));
    DisposPtr(reinterpret_cast<Ptr>(fFreq));
  }
  fCumFreq = nullptr;
  fCharToIndex = nullptr;
  fIndexToChar = nullptr;
  fFreq = nullptr;
  fOwnsTables = false;
}

// A supplied model that adapts is set to the starting model by Reset; one that does not is used as it
// is, so it must give every index a share of at least one unit of a total that the coding range can
// divide, and map every byte to an index of the tables.
long TArithmeticModel::Adopt(const SArithmeticModel* model, bool needsIndexToChar) {
  // Dropping the earlier tables first lets Init be called again without a leak, and leaves the
  // pointers null on every failing return.
  Free();
  if (model == nullptr) {
    fCumFreq = NewTable<unsigned long>(kTableEntries);
    fCharToIndex = NewTable<unsigned long>(256);
    fIndexToChar = NewTable<unsigned char>(kTableEntries);
    fFreq = NewTable<unsigned long>(kTableEntries);
    fOwnsTables = true;
    fAdaptive = true;
    if (fCumFreq == nullptr || fCharToIndex == nullptr || fIndexToChar == nullptr || fFreq == nullptr) {
      Free();
      return kCompressionErrNoMemory;
    }
    return kCompressionErrNone;
  }
  fAdaptive = model->adaptive != 0;
  bool present = model->cumFreq != nullptr && model->charToIndex != nullptr &&
                 (!fAdaptive || (model->indexToChar != nullptr && model->freq != nullptr)) &&
                 (!needsIndexToChar || model->indexToChar != nullptr);
  if (!present) return kCompressionErrBadData;
  // Only fixed tables have their contents checked, because StartModel overwrites adaptive ones.
  // The limit on cum[0] works because fRange is above 0x40000000 whenever a symbol is narrowed, so
  // the division there gives at least 1.
  if (!fAdaptive) {
    const unsigned long* cum = model->cumFreq;
    if (cum[0] == 0 || cum[0] > kArithmeticMaxTotal) return kCompressionErrBadData;
    for (long i = 1; i <= kArithmeticSymbols; i++)
      if (cum[i - 1] <= cum[i]) return kCompressionErrBadData;
    // Index 257 is refused for a byte, since the decompressor would take it for the end of the
    // stream.
    for (long b = 0; b < 256; b++)
      if (model->charToIndex[b] < 1 || model->charToIndex[b] > 256) return kCompressionErrBadData;
  }
  fCumFreq = model->cumFreq;
  fCharToIndex = model->charToIndex;
  fIndexToChar = model->indexToChar;
  fFreq = model->freq;
  return kCompressionErrNone;
}

// Byte b starts at index b + 1 with the same frequency as every other symbol. The sums are built
// from the last index down, so fCumFreq[0] becomes 257 * 2^18 = 67371008, below the halving total
// of 2^27.
void TArithmeticModel::StartModel() {
  for (long b = 0; b < 256; b++) {
    fCharToIndex[b] = static_cast<unsigned long>(b + 1);
    fIndexToChar[b + 1] = static_cast<unsigned char>(b);
  }
  fIndexToChar[0] = 0;
  fIndexToChar[kArithmeticEndSymbol] = 0;
  fFreq[0] = 0;
  for (long i = 1; i <= kArithmeticSymbols; i++)
    fFreq[i] = kArithmeticStartFrequency;
  fCumFreq[kArithmeticSymbols] = 0;
  for (long i = kArithmeticSymbols; i > 0; i--)
    fCumFreq[i - 1] = fCumFreq[i] + fFreq[i];
  fIncrement = kArithmeticStartFrequency;
}

// Counts one more use of the symbol while keeping the frequencies in falling order. The symbol
// first trades places with the lowest index of equal frequency, so raising that entry cannot put
// it above a larger one. On a fresh model byte 65, at index 66, moves to index 1 and byte 0 takes
// index 66. Callers never pass the end symbol, which therefore stays at index 257.
void TArithmeticModel::UpdateModel(int index) {
  long i = index;
  while (i > 1 && fFreq[i - 1] == fFreq[index])
    i--;
  // Only the symbols are exchanged; the two frequencies are equal, so fFreq and fCumFreq still
  // hold.
  if (i < index) {
    unsigned char low = fIndexToChar[i];
    unsigned char high = fIndexToChar[index];
    fIndexToChar[i] = high;
    fIndexToChar[index] = low;
    fCharToIndex[low] = static_cast<unsigned long>(index);
    fCharToIndex[high] = static_cast<unsigned long>(i);
  }
  fFreq[i] += fIncrement;
  // Sums below i are the ones that include fFreq[i].
  for (long j = 0; j < i; j++)
    fCumFreq[j] += fIncrement;
  // From a fresh model this first happens on the 256th update, when the total reaches 513 * 2^18.
  // Rounding up keeps each frequency at 1 or more, as a zero would leave its symbol no share of
  // the range.
  if (fCumFreq[0] > kArithmeticHalvingTotal) {
    for (long j = 1; j <= kArithmeticSymbols; j++)
      fFreq[j] = (fFreq[j] + 1) / 2;
    fCumFreq[kArithmeticSymbols] = 0;
    for (long j = kArithmeticSymbols; j > 0; j--)
      fCumFreq[j - 1] = fCumFreq[j] + fFreq[j];
    // The increment shrinks with the frequencies, so a new use keeps its relative weight; it stops
    // at 1 so that the model goes on adapting.
    if (fIncrement >= 2) fIncrement /= 2;
  }
}

// On a fresh model with fRange 2^31, step is 31. Index 1 then keeps 2^31 - 31 * 256 * 2^18 =
// 67108864, while each other index gets 31 * 2^18 = 8126464. FindSymbol inverts this arithmetic,
// so the two must change together.
void TArithmeticModel::NarrowRegion(int index) {
  uint64_t step = fRange / fCumFreq[0];
  if (index == 1) {
    uint64_t below = step * fCumFreq[1];
    fLow = static_cast<uint32_t>(fLow + below);
    fRange = static_cast<uint32_t>(fRange - below);
  } else {
    fLow = static_cast<uint32_t>(fLow + step * fCumFreq[index]);
    fRange = static_cast<uint32_t>(step * (fCumFreq[index - 1] - fCumFreq[index]));
  }
}

// ---------------------------------------------------------------------------------------------------
// The compressor.

void TArithmeticCompressor::Delete() {
  Cleanup();
}

void TArithmeticCompressor::Cleanup() {
  fModel.Free();
}

long TArithmeticCompressor::Init(void* argument) {
  long result = fModel.Adopt(static_cast<const SArithmeticModel*>(argument), false);
  // Runs after a failed Adopt too; with no tables Reset skips the model, and WriteChunk and Flush
  // then answer kCompressionErrBadData.
  Reset();
  return result;
}

long TArithmeticCompressor::Reset() {
  if (fModel.fAdaptive && fModel.fCumFreq != nullptr) fModel.StartModel();
  // Starting in the upper half makes the first settled bit a 1.
  fModel.fLow = kHalf;
  fModel.fRange = kHalf;
  fPendingBits = 0;
  fByte = 0;
  fFreeBits = 8;
  fBufferCount = 0;
  return kCompressionErrNone;
}

// Hands on a full buffer with the end flag clear; only FlushBits sets it. The count is cleared
// before the call, so bytes that the callback refuses are not offered again.
long TArithmeticCompressor::WriteByte(unsigned char byte) {
  fBuffer[fBufferCount++] = byte;
  if (fBufferCount < kArithmeticBufferSize) return kCompressionErrNone;
  fBufferCount = 0;
  return fCallback != nullptr ? fCallback(fRefCon, fBuffer, kArithmeticBufferSize, 0) : kCompressionErrNone;
}

// Bits fill a byte from its bit 0 up.
long TArithmeticCompressor::PutBit(int bit) {
  fByte |= static_cast<unsigned>(bit) << (8 - fFreeBits);
  if (--fFreeBits > 0) return kCompressionErrNone;
  unsigned char byte = static_cast<unsigned char>(fByte);
  fByte = 0;
  fFreeBits = 8;
  return WriteByte(byte);
}

// The last byte goes out alone with the end flag, even when it holds no bits, so the receiver
// always gets a final piece. Its unused upper bits are zeros, which the ending chosen by Flush
// allows for.
long TArithmeticCompressor::FlushBits() {
  long result = kCompressionErrNone;
  if (fBufferCount > 0 && fCallback != nullptr)
    result = fCallback(fRefCon, fBuffer, static_cast<unsigned long>(fBufferCount), 0);
  fBufferCount = 0;
  if (result != kCompressionErrNone) return result;
  unsigned char last = static_cast<unsigned char>(fByte);
  fByte = 0;
  fFreeBits = 8;
  return fCallback != nullptr ? fCallback(fRefCon, &last, 1, 1) : kCompressionErrNone;
}

// Emits the bits that the register has settled, each followed by the pending bits as its opposite.
long TArithmeticCompressor::PushOutBits() {
  TArithmeticModel& m = fModel;
  // Runs until fRange is above a quarter again, which NarrowRegion relies on. A range of zero
  // would never leave this loop.
  while (m.fRange <= kQuarter) {
    int bit = -1;
    if (m.fLow >= kHalf) {
      bit = 1;
      m.fLow -= kHalf;
    } else if (uint64_t(m.fLow) + m.fRange > kHalf) {
      // The range straddles the middle, so its next bit is still unknown, but the one after must
      // be the opposite. With fLow 0x60000000 and fRange 0x30000000, one bit is held back and the
      // register becomes 0x40000000 and 0x60000000; a later 1 goes out as 1, 0.
      fPendingBits++;
      m.fLow -= kQuarter;
    } else {
      bit = 0;
    }
    if (bit >= 0) {
      long result = PutBit(bit);
      for (; result == kCompressionErrNone && fPendingBits > 0; fPendingBits--)
        result = PutBit(!bit);
      if (result != kCompressionErrNone) return result;
    }
    m.fLow <<= 1;
    m.fRange <<= 1;
  }
  return kCompressionErrNone;
}

long TArithmeticCompressor::WriteChunk(void* data, long count) {
  if (fModel.fCumFreq == nullptr || count < 0) return kCompressionErrBadData;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (long i = 0; i < count; i++) {
    int index = static_cast<int>(fModel.fCharToIndex[bytes[i]]);
    fModel.NarrowRegion(index);
    long result = PushOutBits();
    if (result != kCompressionErrNone) return result;
    // Must follow the coding of the symbol, since the decompressor can update only after it has
    // decoded it.
    if (fModel.fAdaptive) fModel.UpdateModel(index);
  }
  return kCompressionErrNone;
}

// Codes the end symbol, then as many bits as make any continuation of zeros fall inside the range.
long TArithmeticCompressor::Flush() {
  if (fModel.fCumFreq == nullptr) return kCompressionErrBadData;
  TArithmeticModel& m = fModel;
  m.NarrowRegion(kArithmeticEndSymbol);
  long result = PushOutBits();
  // Each turn picks the half holding the middle of the range and trims the range to it, stopping
  // once the whole half is covered. With fLow 0x20000000 and fRange 0x50000000 the bits are 0, 1,
  // 0, which confine the value to 0x40000000 through 0x5FFFFFFF.
  for (long n = 0; result == kCompressionErrNone && n < kMaxTerminationBits; n++) {
    int bit = uint64_t(m.fLow) + m.fRange / 2 >= kHalf;
    result = PutBit(bit);
    for (; result == kCompressionErrNone && fPendingBits > 0; fPendingBits--)
      result = PutBit(!bit);
    if (bit) {
      if (m.fLow >= kHalf) {
        m.fLow -= kHalf;
      } else {
        m.fRange = static_cast<uint32_t>(uint64_t(m.fLow) + m.fRange - kHalf);
        m.fLow = 0;
      }
    } else if (uint64_t(m.fLow) + m.fRange > kHalf) {
      m.fRange = kHalf - m.fLow;
    }
    if (m.fRange == kHalf) break;
    m.fLow <<= 1;
    m.fRange <<= 1;
  }
  if (result != kCompressionErrNone) return result;
  return FlushBits();
}

// ---------------------------------------------------------------------------------------------------
// The decompressor.

void TArithmeticDecompressor::Delete() {
  Cleanup();
}

void TArithmeticDecompressor::Cleanup() {
  fModel.Free();
}

long TArithmeticDecompressor::Init(void* argument) {
  // Decoding maps indexes back to bytes, so indexToChar is required even for fixed tables.
  long result = fModel.Adopt(static_cast<const SArithmeticModel*>(argument), true);
  Reset();
  return result;
}

long TArithmeticDecompressor::Reset() {
  if (fModel.fAdaptive && fModel.fCumFreq != nullptr) fModel.StartModel();
  fModel.fLow = kHalf;
  fModel.fRange = kHalf;
  // The first 32 bits are fetched by the first ReadChunk, so neither Init nor Reset calls the
  // callback.
  fNotStarted = true;
  fEnded = false;
  fValue = 0;
  fByte = 0;
  fBitsLeft = 0;
  fGarbageBytes = 0;
  fInputEnded = false;
  fBufferEnd = 0;
  fBufferRead = 0;
  return kCompressionErrNone;
}

// Input comes in pieces of up to 128 bytes. Past its end (the end flag, or a piece of nothing) up to
// four zero bytes stand in; a fifth means the stream ended too early.
long TArithmeticDecompressor::ReadByte(unsigned* byte) {
  if (fBufferRead == fBufferEnd && !fInputEnded) {
    fBufferRead = 0;
    fBufferEnd = 0;
    if (fCallback == nullptr) {
      fInputEnded = true;
    } else {
      long size = kArithmeticBufferSize;
      unsigned char ended = 0;
      long result = fCallback(fRefCon, fBuffer, &size, &ended);
      if (result != kCompressionErrNone) return result;
      if (size < 0 || size > kArithmeticBufferSize) return kCompressionErrBadData;
      // Bytes that arrive with the end flag are still delivered before zeros stand in.
      if (ended || size == 0) fInputEnded = true;
      fBufferEnd = size;
    }
  }
  if (fBufferRead < fBufferEnd) {
    *byte = fBuffer[fBufferRead++];
    return kCompressionErrNone;
  }
  // The window reads 32 bits ahead of the decoding, so the end of a stream can need bits beyond
  // its last byte.
  if (fGarbageBytes == kMaxGarbageBytes) return kArithmeticErrInputEnded;
  fGarbageBytes++;
  *byte = 0;
  return kCompressionErrNone;
}

// Takes bits from bit 0 up, as PutBit stored them. *result is written only when a new byte is
// fetched, so the caller must set it beforehand.
int TArithmeticDecompressor::NextBit(long* result) {
  if (fBitsLeft == 0) {
    *result = ReadByte(&fByte);
    if (*result != kCompressionErrNone) return 0;
    fBitsLeft = 8;
  }
  int bit = static_cast<int>(fByte & 1);
  fByte >>= 1;
  fBitsLeft--;
  return bit;
}

long TArithmeticDecompressor::StartReadingBits() {
  long result = kCompressionErrNone;
  fValue = 0;
  for (int i = 0; i < 32 && result == kCompressionErrNone; i++) {
    int bit = NextBit(&result);
    if (i == 0 && bit == 0 && result == kCompressionErrNone)
      std::printf("Arithmetic Encoder: Bad input file (1)\r");
    fValue = fValue << 1 | static_cast<uint32_t>(bit);
  }
  fModel.fLow = kHalf;
  fModel.fRange = kHalf;
  return result;
}

// Finds the first index whose cumulative sum is not above the target. On a fresh model step is 31,
// so an offset of 8126464 gives target 2^18, which equals cum[256], and index 256; a smaller
// offset ends at 257, the end symbol.
long TArithmeticDecompressor::FindSymbol() {
  const unsigned long* cum = fModel.fCumFreq;
  if (cum[1] == 0) return 1;
  uint32_t step = static_cast<uint32_t>(fModel.fRange / cum[0]);
  if (step == 0) return -1;
  uint32_t target = static_cast<uint32_t>(fValue - fModel.fLow) / step;
  // Offsets beyond step * cum[0], left over by the division, land here too and belong to index 1.
  if (target >= cum[1]) return 1;
  long index = 2;
  while (index < kArithmeticEndSymbol && cum[index] > target)
    index++;
  return index;
}

// Makes the same shifts as PushOutBits, moving fValue with fLow so that its offset in the range is
// kept. No count of pending bits is needed, as the actual input bits are shifted in.
long TArithmeticDecompressor::DiscardBits() {
  TArithmeticModel& m = fModel;
  long result = kCompressionErrNone;
  while (m.fRange <= kQuarter) {
    if (m.fLow >= kHalf) {
      fValue -= kHalf;
      m.fLow -= kHalf;
    } else if (uint64_t(m.fLow) + m.fRange > kHalf) {
      fValue -= kQuarter;
      m.fLow -= kQuarter;
    }
    m.fLow <<= 1;
    m.fRange <<= 1;
    int bit = NextBit(&result);
    if (result != kCompressionErrNone) return result;
    fValue = fValue << 1 | static_cast<uint32_t>(bit);
  }
  return result;
}

// The end symbol is noticed only when another byte is wanted. Reading 10 bytes of a 10-byte stream
// leaves *done at 0, and the next call for more gives 0 bytes and *done 1. If decoding fails,
// *count still tells how many bytes were delivered before.
long TArithmeticDecompressor::ReadChunk(void* data, long* count, unsigned char* done) {
  *done = 0;
  if (fModel.fCumFreq == nullptr || *count < 0) return kCompressionErrBadData;
  if (fEnded) {
    *count = 0;
    *done = 1;
    return kCompressionErrNone;
  }
  long wanted = *count;
  long delivered = 0;
  long result = kCompressionErrNone;
  if (fNotStarted) {
    result = StartReadingBits();
    fNotStarted = false;
  }
  uint8_t* out = static_cast<uint8_t*>(data);
  while (result == kCompressionErrNone && delivered < wanted) {
    long index = FindSymbol();
    if (index < 0) {
      result = kCompressionErrBadData;
      break;
    }
    fModel.NarrowRegion(static_cast<int>(index));
    result = DiscardBits();
    if (result != kCompressionErrNone) break;
    if (index == kArithmeticEndSymbol) {
      fEnded = true;
      *done = 1;
      break;
    }
    // The byte must be looked up before UpdateModel, which may move it to another index.
    out[delivered++] = fModel.fIndexToChar[index];
    if (fModel.fAdaptive) fModel.UpdateModel(static_cast<int>(index));
  }
  *count = delivered;
  return result;
}
