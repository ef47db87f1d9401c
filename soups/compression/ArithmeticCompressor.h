// The arithmetic byte coder: an adaptive order-0 model of 256 byte values and an end symbol (indexes 1
// to 257 kept in order of falling frequency), coded with a 32-bit register. Output bits are packed
// into bytes least significant bit first; every stream begins with a 1 bit and ends with the end
// symbol. A caller may supply its own tables and choose whether they adapt; `Init` refuses tables that
// would make the coder divide by zero, lose its range or index past them.
#pragma once

#include <cstdint>

#include "soups/compression/CallbackCompressor.h"

constexpr long kArithmeticSymbols = 257;  // 256 byte values and the end symbol
constexpr long kArithmeticEndSymbol = 257;
constexpr unsigned long kArithmeticStartFrequency = 1UL << 18;
constexpr unsigned long kArithmeticHalvingTotal = 1UL << 27;
constexpr unsigned long kArithmeticMaxTotal = 1UL << 30;  // the least range left after emitting bits
constexpr long kArithmeticBufferSize = 128;

// The optional argument of `Init`: a model of the caller's.
struct SArithmeticModel {
  unsigned long* cumFreq;      // 258 entries: cumFreq[i] = the sum of freq[j] for j > i
  unsigned long* charToIndex;  // 256 entries, each 1 to 256
  unsigned char* indexToChar;  // 258 entries
  unsigned long* freq;         // 258 entries
  unsigned char adaptive;
};

// The model and coding register both directions share.
class TArithmeticModel {
 public:
  // Takes the caller's tables or makes its own; answers 0, -10006 or -10007.
  long Adopt(const SArithmeticModel* model, bool needsIndexToChar);
  void Free();
  void StartModel();
  void UpdateModel(int index);
  // Narrows the register to the symbol's share.
  void NarrowRegion(int index);

  bool fAdaptive = true;
  bool fOwnsTables = false;
  unsigned long* fCumFreq = nullptr;
  unsigned long* fCharToIndex = nullptr;
  unsigned char* fIndexToChar = nullptr;
  unsigned long* fFreq = nullptr;
  unsigned long fIncrement = kArithmeticStartFrequency;
  uint32_t fLow = 0x80000000;
  uint32_t fRange = 0x80000000;
};

class TArithmeticCompressor : public TCallbackCompressor {
 public:
  static const TClassInfo kClassInfo;

  void Delete();
  long Init(void* argument) override;
  long Reset() override;
  long WriteChunk(void* data, long count) override;
  long Flush() override;
  // Frees the tables the instance owns; it is left without tables.
  void Cleanup();

  long PushOutBits();

 private:
  long PutBit(int bit);
  long WriteByte(unsigned char byte);
  long FlushBits();

  TArithmeticModel fModel;
  unsigned long fPendingBits = 0;
  unsigned fByte = 0;
  int fFreeBits = 8;
  uint8_t fBuffer[kArithmeticBufferSize];
  long fBufferCount = 0;
};

class TArithmeticDecompressor : public TCallbackDecompressor {
 public:
  static const TClassInfo kClassInfo;

  void Delete();
  long Init(void* argument) override;
  long Reset() override;
  long ReadChunk(void* data, long* count, unsigned char* done) override;
  void Cleanup();

  long DiscardBits();

 private:
  long FindSymbol();
  // The next input bit; 0 or the failure in *result.
  int NextBit(long* result);
  long ReadByte(unsigned* byte);
  long StartReadingBits();

  TArithmeticModel fModel;
  bool fNotStarted = true;
  bool fEnded = false;
  uint32_t fValue = 0;
  unsigned fByte = 0;
  int fBitsLeft = 0;
  long fGarbageBytes = 0;
  bool fInputEnded = false;
  uint8_t fBuffer[kArithmeticBufferSize];
  long fBufferEnd = 0;
  long fBufferRead = 0;
};
