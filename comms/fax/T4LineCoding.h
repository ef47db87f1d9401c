// One-dimensional fax line coding (Modified Huffman): `EncodeT4` turns a bitmap row into an EOL and its
// run-length codes, `TT4FaxLine` keeps the received bytes in a ring and decodes lines from it. Codes go
// out least significant bit first. Nothing here allocates; the ring belongs to the caller.
#pragma once

#include <array>
#include <cstdint>

// The ring ran dry while a line was being decoded.
constexpr long kFaxBufferExhausted = -22008;

// Codes that `MHGetNextCode` answers beside the run lengths 0 to 63 and the make-up codes 64 + k (a run of
// 64 x (k + 1) pixels, k = 0 to 39).
constexpr int kT4CodeEOL = 104;
constexpr int kT4CodeInvalid = 254;

enum class ET4Colour { kWhite = 0, kBlack = 1 };

// The encoder's tables: each word holds the code's bits in transmission order from bit 0 in its low 16
// bits and the code's length in its high 16 bits. The make-up tables are indexed by run / 64 (1 to 27);
// entry 28 holds the EOL code.
extern const std::array<uint32_t, 64> whiteCompleteTbl;
extern const std::array<uint32_t, 64> blackCompleteTbl;
extern const std::array<uint32_t, 29> whiteMakeupTbl;
extern const std::array<uint32_t, 29> blackMakeupTbl;

// Encodes one row (one bit per pixel, the first pixel in bit 7 of the first byte, 1 black) as a line of
// lineWidth pixels: leadingWhite white pixels, the row's pixels (clipped at lineWidth) and white to the
// end. Appends max(1, minBytes + 2 - written) zero bytes of fill. Answers the bytes written, or -1 when
// out cannot hold them (nothing is written beyond outCapacity).
int32_t EncodeT4(const uint8_t* row, int32_t rowBytes, uint8_t* out, int32_t outCapacity, int32_t lineWidth,
                 int32_t leadingWhite, int32_t minBytes);
// Writes the return-to-control sequence (six EOLs and eight zero bits) and answers its length, 10.
int32_t T4AddRTC(uint8_t* out);

// The receiving side: a ring of coded bytes with a bit reader, and the decoder of lines into rows.
class TT4FaxLine {
 public:
  TT4FaxLine() = default;
  virtual ~TT4FaxLine() = default;

  void Init(uint8_t* buffer, int32_t length);
  void Reset();
  // Moves bytes from *source into the ring: the third and later zero bytes of a run are dropped. Advances
  // *source and lowers *count by the bytes consumed, stores the bytes kept in *appended; 0 when the ring
  // is full, 1 otherwise.
  int AppendTo(const uint8_t** source, int32_t* count, int32_t* appended);
  int32_t GetLength() const;

  // The next bit; throws "evt.ex" with kFaxBufferExhausted when the ring is empty.
  uint32_t GetNextBit();
  uint32_t GetBits(int n);
  int MHGetNextCode(ET4Colour colour);
  int SkipPastEOL();
  int DecodeLine(uint8_t* row, int32_t widthBytes, int32_t& bytesWritten, bool catchExhaustion);
  // A line's start: while a mark is held the bytes read since it stay in the ring (appending stops
  // short of them), so that a line cut off by the end of the received data can be decoded again from
  // its start once more data has come. Reset and Init drop the mark.
  void MarkLineStart();
  void ReturnToLineStart();
  void DropLineStart() { fMarkHeld = 0; }
  // True when the held line fills the whole ring, so that no more data can come in behind it.
  bool LineFillsRing() const;
  int DoMHDecodeLine(uint8_t* row, int32_t widthBytes, int32_t& bytesWritten);
  int EmitBits(ET4Colour colour, int32_t run, int32_t* bytesWritten);

 private:
  bool IsEmpty() const { return fReadPosition == fWritePosition && !fWrapped; }
  bool IsFull() const { return fReadPosition == fWritePosition && fWrapped; }
  // The bytes from the read position to the write position.
  int32_t GetFill() const {
    return static_cast<int32_t>(fWritePosition - fReadPosition) + (fWrapped ? fBufferLength : 0);
  }
  void NextByte();
  // The coming bits without taking them, the first in bit 0 (at least 24 when the ring holds them);
  // answers how many.
  int PeekBits(uint32_t& bits) const;
  // Takes n bits that PeekBits showed.
  void SkipBits(int n);
  // Takes zero bits up to and including the next one bit (the end of an EOL).
  void SkipPastOneBit();

  uint8_t* fBufferStart = nullptr;
  int32_t fBufferLength = 0;
  uint8_t* fBufferEnd = nullptr;
  uint8_t* fReadPosition = nullptr;
  uint32_t fCurrentBits = 0;
  uint32_t fBitsLeft = 0;
  uint8_t fWrapped = 0;
  uint8_t* fWritePosition = nullptr;
  uint8_t* fOutputPosition = nullptr;
  int32_t fOutputBitsFree = 8;
  uint32_t fOutputByte = 0;
  uint8_t* fOutputEnd = nullptr;
  // Set while the byte at the read position has not been taken: after Init and Reset, and after the
  // ring ran dry, so that bytes appended later are read from their first one.
  uint8_t fFirstByte = 0;
  // The held line start: the reader's state there and the bytes the read position has passed since.
  uint8_t fMarkHeld = 0;
  uint8_t fMarkFirstByte = 0;
  uint32_t fMarkBits = 0;
  uint32_t fMarkBitsLeft = 0;
  int32_t fHeldBytes = 0;
};
