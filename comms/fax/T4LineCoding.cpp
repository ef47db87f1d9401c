// One-dimensional fax line coding. The run-length codes are written out below as bit strings in the order
// they are sent; the encoder's words and the decoder's trees are both made from those strings at compile
// time, so the two can never disagree.
//
// On the line every code goes out first bit first, and the first bit sent is bit 0 of a byte:
//
//   byte n:  b7 b6 b5 b4 b3 b2 b1 b0      b0 is sent first, b7 last
//
// A line is EOL (000000000001), then runs alternating white and black starting with white (a white run
// of 0 when the line starts black), each a make-up code (a multiple of 64) when 64 or more, then a
// terminating code (0 to 63); zero bits of fill may precede an EOL.
#include "comms/fax/T4LineCoding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/Exceptions.h"

namespace {

struct T4Code {
  int run;
  const char* bits;
};

// Terminating codes, white.
constexpr T4Code kWhiteTerminating[64] = {
    {0, "00110101"},  {1, "000111"},    {2, "0111"},      {3, "1000"},      {4, "1011"},
    {5, "1100"},      {6, "1110"},      {7, "1111"},      {8, "10011"},     {9, "10100"},
    {10, "00111"},    {11, "01000"},    {12, "001000"},   {13, "000011"},   {14, "110100"},
    {15, "110101"},   {16, "101010"},   {17, "101011"},   {18, "0100111"},  {19, "0001100"},
    {20, "0001000"},  {21, "0010111"},  {22, "0000011"},  {23, "0000100"},  {24, "0101000"},
    {25, "0101011"},  {26, "0010011"},  {27, "0100100"},  {28, "0011000"},  {29, "00000010"},
    {30, "00000011"}, {31, "00011010"}, {32, "00011011"}, {33, "00010010"}, {34, "00010011"},
    {35, "00010100"}, {36, "00010101"}, {37, "00010110"}, {38, "00010111"}, {39, "00101000"},
    {40, "00101001"}, {41, "00101010"}, {42, "00101011"}, {43, "00101100"}, {44, "00101101"},
    {45, "00000100"}, {46, "00000101"}, {47, "00001010"}, {48, "00001011"}, {49, "01010010"},
    {50, "01010011"}, {51, "01010100"}, {52, "01010101"}, {53, "00100100"}, {54, "00100101"},
    {55, "01011000"}, {56, "01011001"}, {57, "01011010"}, {58, "01011011"}, {59, "01001010"},
    {60, "01001011"}, {61, "00110010"}, {62, "00110011"}, {63, "00110100"},
};

// Make-up codes, white: 64 x (index + 1) pixels.
constexpr T4Code kWhiteMakeup[27] = {
    {64, "11011"},       {128, "10010"},      {192, "010111"},     {256, "0110111"},    {320, "00110110"},
    {384, "00110111"},   {448, "01100100"},   {512, "01100101"},   {576, "01101000"},   {640, "01100111"},
    {704, "011001100"},  {768, "011001101"},  {832, "011010010"},  {896, "011010011"},  {960, "011010100"},
    {1024, "011010101"}, {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"},
    {1344, "011011010"}, {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"}, {1600, "010011010"},
    {1664, "011000"},    {1728, "010011011"},
};

// Terminating codes, black.
constexpr T4Code kBlackTerminating[64] = {
    {0, "0000110111"},
    {1, "010"},
    {2, "11"},
    {3, "10"},
    {4, "011"},
    {5, "0011"},
    {6, "0010"},
    {7, "00011"},
    {8, "000101"},
    {9, "000100"},
    {10, "0000100"},
    {11, "0000101"},
    {12, "0000111"},
    {13, "00000100"},
    {14, "00000111"},
    {15, "000011000"},
    {16, "0000010111"},
    {17, "0000011000"},
    {18, "0000001000"},
    {19, "00001100111"},
    {20, "00001101000"},
    {21, "00001101100"},
    {22, "00000110111"},
    {23, "00000101000"},
    {24, "00000010111"},
    {25, "00000011000"},
    {26, "000011001010"},
    {27, "000011001011"},
    {28, "000011001100"},
    {29, "000011001101"},
    {30, "000001101000"},
    {31, "000001101001"},
    {32, "000001101010"},
    {33, "000001101011"},
    {34, "000011010010"},
    {35, "000011010011"},
    {36, "000011010100"},
    {37, "000011010101"},
    {38, "000011010110"},
    {39, "000011010111"},
    {40, "000001101100"},
    {41, "000001101101"},
    {42, "000011011010"},
    {43, "000011011011"},
    {44, "000001010100"},
    {45, "000001010101"},
    {46, "000001010110"},
    {47, "000001010111"},
    {48, "000001100100"},
    {49, "000001100101"},
    {50, "000001010010"},
    {51, "000001010011"},
    {52, "000000100100"},
    {53, "000000110111"},
    {54, "000000111000"},
    {55, "000000100111"},
    {56, "000000101000"},
    {57, "000001011000"},
    {58, "000001011001"},
    {59, "000000101011"},
    {60, "000000101100"},
    {61, "000001011010"},
    {62, "000001100110"},
    {63, "000001100111"},
};

// Make-up codes, black.
constexpr T4Code kBlackMakeup[27] = {
    {64, "0000001111"},      {128, "000011001000"},   {192, "000011001001"},   {256, "000001011011"},
    {320, "000000110011"},   {384, "000000110100"},   {448, "000000110101"},   {512, "0000001101100"},
    {576, "0000001101101"},  {640, "0000001001010"},  {704, "0000001001011"},  {768, "0000001001100"},
    {832, "0000001001101"},  {896, "0000001110010"},  {960, "0000001110011"},  {1024, "0000001110100"},
    {1088, "0000001110101"}, {1152, "0000001110110"}, {1216, "0000001110111"}, {1280, "0000001010010"},
    {1344, "0000001010011"}, {1408, "0000001010100"}, {1472, "0000001010101"}, {1536, "0000001011010"},
    {1600, "0000001011011"}, {1664, "0000001100100"}, {1728, "0000001100101"},
};

// Extended make-up codes, the same for both colours (decoded only).
constexpr T4Code kExtendedMakeup[13] = {
    {1792, "00000001000"},  {1856, "00000001100"},  {1920, "00000001101"},  {1984, "000000010010"},
    {2048, "000000010011"}, {2112, "000000010100"}, {2176, "000000010101"}, {2240, "000000010110"},
    {2304, "000000010111"}, {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

constexpr const char* kEOLBits = "000000000001";

constexpr int Length(const char* bits) {
  int n = 0;
  while (bits[n] != 0)
    ++n;
  return n;
}

// The encoder's word for a code: bits in sending order from bit 0, length in the high half.
constexpr uint32_t CodeWord(const char* bits) {
  uint32_t code = 0;
  int n = Length(bits);
  for (int i = 0; i < n; ++i)
    if (bits[i] == '1') code |= 1u << i;
  return code | (static_cast<uint32_t>(n) << 16);
}

template <size_t N>
constexpr std::array<uint32_t, N> TerminatingWords(const T4Code (&codes)[N]) {
  std::array<uint32_t, N> words{};
  for (size_t i = 0; i < N; ++i)
    words[i] = CodeWord(codes[i].bits);
  return words;
}

constexpr std::array<uint32_t, 29> MakeupWords(const T4Code (&codes)[27]) {
  std::array<uint32_t, 29> words{};
  for (size_t i = 0; i < 27; ++i)
    words[i + 1] = CodeWord(codes[i].bits);
  words[28] = CodeWord(kEOLBits);
  return words;
}

// Decoding trees. Each is indexed in heap order (root 1, children 2i for a 0 bit and 2i + 1 for a 1
// bit) and holds 255 at an inner node, 254 where no code leads, 0 to 63 for a terminating code, 64 + k
// for a make-up code and 104 for the EOL (reached after eight zero bits). Sixteen white trees are chosen
// by a white code's first four bits; four black trees, for the black codes that begin 000, by its fourth
// and fifth bits. No code is longer than its tree's prefix plus eight bits.
constexpr int kTreeNodes = 512;
constexpr uint8_t kInnerNode = 255;
using DecodeTree = std::array<uint8_t, kTreeNodes>;

struct DecodeTrees {
  std::array<DecodeTree, 16> white{};
  std::array<DecodeTree, 4> black{};
};

constexpr void AddCode(DecodeTree& tree, const char* bits, int skip, uint8_t leaf) {
  int n = Length(bits);
  int node = 1;
  for (int i = skip; i < n; ++i) {
    tree[node] = kInnerNode;
    node = 2 * node + (bits[i] == '1' ? 1 : 0);
  }
  tree[node] = leaf;
}

constexpr int Prefix(const char* bits, int from, int count) {
  int value = 0;
  for (int i = from; i < from + count; ++i)
    value = value * 2 + (bits[i] == '1' ? 1 : 0);
  return value;
}

constexpr DecodeTrees MakeDecodeTrees() {
  DecodeTrees trees{};
  for (DecodeTree& tree : trees.white)
    tree.fill(kT4CodeInvalid);
  for (DecodeTree& tree : trees.black)
    tree.fill(kT4CodeInvalid);
  auto addWhite = [&trees](const char* bits, uint8_t leaf) {
    AddCode(trees.white[static_cast<size_t>(Prefix(bits, 0, 4))], bits, 4, leaf);
  };
  auto addBlack = [&trees](const char* bits, uint8_t leaf) {
    // Only codes that begin with three zero bits live in the black trees.
    if (Length(bits) >= 5 && Prefix(bits, 0, 3) == 0)
      AddCode(trees.black[static_cast<size_t>(Prefix(bits, 3, 2))], bits, 5, leaf);
  };
  for (const T4Code& code : kWhiteTerminating)
    addWhite(code.bits, static_cast<uint8_t>(code.run));
  for (const T4Code& code : kBlackTerminating)
    addBlack(code.bits, static_cast<uint8_t>(code.run));
  for (const T4Code& code : kWhiteMakeup)
    addWhite(code.bits, static_cast<uint8_t>(63 + code.run / 64));
  for (const T4Code& code : kBlackMakeup)
    addBlack(code.bits, static_cast<uint8_t>(63 + code.run / 64));
  for (const T4Code& code : kExtendedMakeup) {
    addWhite(code.bits, static_cast<uint8_t>(63 + code.run / 64));
    addBlack(code.bits, static_cast<uint8_t>(63 + code.run / 64));
  }
  // The EOL leaf sits after eight zero bits; the rest of its zeros and its one bit are read by
  // `MHGetNextCode`.
  addWhite("00000000", kT4CodeEOL);
  addBlack("00000000", kT4CodeEOL);
  return trees;
}

constexpr DecodeTrees kDecodeTrees = MakeDecodeTrees();

// The trees flattened for speed: for each colour, every window of the next 13 bits (in the order they
// are sent, the first in bit 0) gives the code the trees reach from it and the bits that took, the
// black codes decided before the trees included. 13 bits hold any walk: a white code's tree starts after
// four bits, a black one after five, and no tree is deeper than eight. An EOL answers its first eight
// zero bits; the rest of its zeros and its one bit are read by `MHGetNextCode` as on the slow path.
constexpr int kT4WindowBits = 13;
constexpr uint32_t kT4WindowMask = (1u << kT4WindowBits) - 1;

struct T4Window {
  uint8_t code;
  uint8_t length;
};

using T4WindowTable = std::array<T4Window, 1u << kT4WindowBits>;

struct T4WindowTables {
  T4WindowTable white;
  T4WindowTable black;
};

// Every window whose first `taken` bits are `window` gives `found` (a walk that reads past the window's
// bits reads zeros, so only its first bits decide).
constexpr void FillWindows(T4WindowTable& table, uint32_t window, int taken, T4Window found) {
  const int decided = std::min(taken, kT4WindowBits);
  for (uint32_t rest = 0; rest < (1u << (kT4WindowBits - decided)); ++rest)
    table[window | (rest << decided)] = found;
}

// Walks every path of a tree at once: the windows reaching a node share their first `taken` bits.
constexpr void FillFromTree(T4WindowTable& table, const DecodeTree& tree, uint32_t node, uint32_t window,
                            int taken) {
  if (tree[node] != kInnerNode) {
    FillWindows(table, window, taken, {tree[node], static_cast<uint8_t>(taken)});
    return;
  }
  FillFromTree(table, tree, 2 * node, window, taken + 1);
  if (taken < kT4WindowBits) FillFromTree(table, tree, 2 * node + 1, window | (1u << taken), taken + 1);
}

// A tree's index is read first bit first into its high end; its walk starts after those bits.
constexpr uint32_t ReversedBits(uint32_t value, int count) {
  uint32_t reversed = 0;
  for (int i = 0; i < count; ++i)
    reversed |= ((value >> (count - 1 - i)) & 1) << i;
  return reversed;
}

constexpr T4WindowTables MakeWindowTables() {
  T4WindowTables tables{};
  for (uint32_t index = 0; index < 16; ++index)
    FillFromTree(tables.white, kDecodeTrees.white[index], 1, ReversedBits(index, 4), 4);
  // The short black codes, decided bit by bit before any tree: 11, 10, 010, 011, 0011 and 0010.
  FillWindows(tables.black, 0b11, 2, {2, 2});
  FillWindows(tables.black, 0b01, 2, {3, 2});
  FillWindows(tables.black, 0b110, 3, {4, 3});
  FillWindows(tables.black, 0b010, 3, {1, 3});
  FillWindows(tables.black, 0b1100, 4, {5, 4});
  FillWindows(tables.black, 0b0100, 4, {6, 4});
  for (uint32_t index = 0; index < 4; ++index)
    FillFromTree(tables.black, kDecodeTrees.black[index], 1, ReversedBits(index, 2) << 3, 5);
  return tables;
}

// Made when the program is compiled, so that a start builds nothing for a fax it may never send.
constexpr T4WindowTables kT4WindowTables = MakeWindowTables();

// The encoder's bit accumulator: codes enter at the top of the bits held and leave from bit 0, a byte at
// a time. Bytes beyond the capacity are dropped and remembered as an overflow.
struct T4BitWriter {
  uint8_t* out;
  int32_t capacity;
  int32_t written = 0;
  bool overflow = false;
  uint64_t bits = 0;
  int count = 0;

  void Put(uint32_t word) {
    bits |= static_cast<uint64_t>(word & 0xFFFF) << count;
    count += static_cast<int>(word >> 16);
    while (count >= 8) {
      Store(static_cast<uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
  }
  void Store(uint8_t byte) {
    if (written < capacity)
      out[written++] = byte;
    else
      overflow = true;
  }
  void Finish() {
    if (count > 0) Store(static_cast<uint8_t>(bits));
    bits = 0;
    count = 0;
  }
};

// Longest run one make-up and one terminating code can carry.
constexpr int32_t kLongestCodedRun = 1791;
constexpr int32_t kLongestMakeup = 1728;

void PutRun(T4BitWriter& writer, ET4Colour colour, int32_t run) {
  const auto& complete = colour == ET4Colour::kWhite ? whiteCompleteTbl : blackCompleteTbl;
  const auto& makeup = colour == ET4Colour::kWhite ? whiteMakeupTbl : blackMakeupTbl;
  // A run longer than one make-up code reaches goes out in pieces of 1728 pixels, each closed with a
  // terminating 0 and a zero-length run of the other colour, so the line keeps every pixel.
  while (run > kLongestCodedRun) {
    writer.Put(makeup[kLongestMakeup / 64]);
    writer.Put(complete[0]);
    writer.Put(colour == ET4Colour::kWhite ? blackCompleteTbl[0] : whiteCompleteTbl[0]);
    run -= kLongestMakeup;
  }
  if (run >= 64) writer.Put(makeup[run / 64]);
  writer.Put(complete[run % 64]);
}

}  // namespace

extern const std::array<uint32_t, 64> whiteCompleteTbl = TerminatingWords(kWhiteTerminating);
extern const std::array<uint32_t, 64> blackCompleteTbl = TerminatingWords(kBlackTerminating);
extern const std::array<uint32_t, 29> whiteMakeupTbl = MakeupWords(kWhiteMakeup);
extern const std::array<uint32_t, 29> blackMakeupTbl = MakeupWords(kBlackMakeup);

// Encoding one row: EOL, then the runs. The row is clipped at lineWidth, so a row wider than the line
// never makes the closing white run negative.
int32_t EncodeT4(const uint8_t* row, int32_t rowBytes, uint8_t* out, int32_t outCapacity, int32_t lineWidth,
                 int32_t leadingWhite, int32_t minBytes) {
  T4BitWriter writer{out, std::max<int32_t>(outCapacity, 0)};
  writer.Put(whiteMakeupTbl[28]);
  lineWidth = std::max<int32_t>(lineWidth, 0);
  int32_t lead = std::clamp<int32_t>(leadingWhite, 0, lineWidth);
  int64_t rowPixels =
      std::min<int64_t>(8 * static_cast<int64_t>(std::max<int32_t>(rowBytes, 0)), lineWidth - lead);
  ET4Colour colour = ET4Colour::kWhite;
  int32_t run = lead;
  int64_t fullBytes = rowPixels / 8;
  for (int64_t i = 0; i < fullBytes; ++i) {
    uint8_t byte = row[i];
    uint8_t same = colour == ET4Colour::kWhite ? 0x00 : 0xFF;
    if (byte == same) {
      run += 8;
      continue;
    }
    for (int bit = 7; bit >= 0; --bit) {
      ET4Colour pixel = (byte >> bit) & 1 ? ET4Colour::kBlack : ET4Colour::kWhite;
      if (pixel == colour) {
        ++run;
      } else {
        PutRun(writer, colour, run);
        colour = pixel;
        run = 1;
      }
    }
  }
  // The last byte when the line ends inside it.
  int tailBits = static_cast<int>(rowPixels % 8);
  for (int bit = 0; bit < tailBits; ++bit) {
    ET4Colour pixel = (row[fullBytes] >> (7 - bit)) & 1 ? ET4Colour::kBlack : ET4Colour::kWhite;
    if (pixel == colour) {
      ++run;
    } else {
      PutRun(writer, colour, run);
      colour = pixel;
      run = 1;
    }
  }
  int32_t trailingWhite = lineWidth - lead - static_cast<int32_t>(rowPixels);
  if (colour == ET4Colour::kWhite || run == 0) {
    if (run + trailingWhite != 0) PutRun(writer, ET4Colour::kWhite, run + trailingWhite);
  } else {
    PutRun(writer, ET4Colour::kBlack, run);
    if (trailingWhite != 0) PutRun(writer, ET4Colour::kWhite, trailingWhite);
  }
  writer.Finish();
  if (writer.overflow) return -1;
  int32_t fill = std::max<int32_t>(1, minBytes + 2 - writer.written);
  if (writer.capacity - writer.written < fill) return -1;
  std::fill_n(out + writer.written, fill, 0);
  return writer.written + fill;
}

int32_t T4AddRTC(uint8_t* out) {
  static constexpr uint8_t kRTC[10] = {0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00};
  std::copy(kRTC, kRTC + 10, out);
  return 10;
}

void TT4FaxLine::Init(uint8_t* buffer, int32_t length) {
  fBufferStart = buffer;
  fBufferLength = length;
  fBufferEnd = buffer + length;
  Reset();
}

void TT4FaxLine::Reset() {
  fReadPosition = fBufferStart;
  fWritePosition = fBufferStart;
  fCurrentBits = 0;
  fBitsLeft = 0;
  fWrapped = 0;
  fFirstByte = 1;
  fMarkHeld = 0;
  fHeldBytes = 0;
}

int TT4FaxLine::AppendTo(const uint8_t** source, int32_t* count, int32_t* appended) {
  int32_t kept = 0;
  int zeros = 0;
  while (*count > 0 && !IsFull() && fBufferLength > 0 && !(fMarkHeld && GetFill() + fHeldBytes >= fBufferLength)) {
    uint8_t byte = **source;
    ++*source;
    --*count;
    // Long runs of zero bytes are fill; two of them keep every EOL whole.
    if (byte == 0) {
      if (++zeros > 2) continue;
    } else {
      zeros = 0;
    }
    *fWritePosition = byte;
    if (++fWritePosition == fBufferEnd) {
      fWritePosition = fBufferStart;
      fWrapped ^= 1;
    }
    ++kept;
  }
  *appended = kept;
  return IsFull() || fBufferLength <= 0 || (fMarkHeld && GetFill() + fHeldBytes >= fBufferLength) ? 0 : 1;
}

void TT4FaxLine::MarkLineStart() {
  fMarkHeld = 1;
  fMarkFirstByte = fFirstByte;
  fMarkBits = fCurrentBits;
  fMarkBitsLeft = fBitsLeft;
  fHeldBytes = 0;
}

void TT4FaxLine::ReturnToLineStart() {
  if (!fMarkHeld) return;
  fReadPosition -= fHeldBytes;
  if (fReadPosition < fBufferStart) {
    fReadPosition += fBufferLength;
    fWrapped ^= 1;
  }
  fFirstByte = fMarkFirstByte;
  fCurrentBits = fMarkBits;
  fBitsLeft = fMarkBitsLeft;
  fHeldBytes = 0;
}

bool TT4FaxLine::LineFillsRing() const { return fMarkHeld && GetFill() + fHeldBytes >= fBufferLength; }

int32_t TT4FaxLine::GetLength() const {
  int32_t length = static_cast<int32_t>(fWritePosition - fReadPosition);
  if (fWrapped) length += fBufferLength;
  if (length == 0) return fBitsLeft > 0 ? 1 : 0;
  return length;
}

// The byte at the read position is the one whose bits are being taken; the ring holds it and the bytes
// after it up to the write position. Running dry leaves the read position at the write position with the
// first-byte flag set, so the next byte appended is taken where it lands.
void TT4FaxLine::NextByte() {
  if (fFirstByte) {
    if (IsEmpty()) Throw(exFaxBufOverrunException, reinterpret_cast<void*>(kFaxBufferExhausted), nullptr);
    fFirstByte = 0;
  } else {
    if (!IsEmpty()) {
      if (fMarkHeld) ++fHeldBytes;
      if (++fReadPosition == fBufferEnd) {
        fReadPosition = fBufferStart;
        fWrapped ^= 1;
      }
    }
    if (IsEmpty()) {
      fFirstByte = 1;
      Throw(exFaxBufOverrunException, reinterpret_cast<void*>(kFaxBufferExhausted), nullptr);
    }
  }
  fCurrentBits = *fReadPosition;
  fBitsLeft = 8;
}

uint32_t TT4FaxLine::GetNextBit() {
  if (fBitsLeft == 0) NextByte();
  uint32_t bit = fCurrentBits & 1;
  fCurrentBits >>= 1;
  --fBitsLeft;
  return bit;
}

uint32_t TT4FaxLine::GetBits(int n) {
  uint32_t value = 0;
  for (int i = 0; i < n; ++i)
    value = (value << 1) | GetNextBit();
  return value;
}

int TT4FaxLine::PeekBits(uint32_t& bits) const {
  bits = fCurrentBits;
  int have = static_cast<int>(fBitsLeft);
  // The bytes not yet taken: from the read position on, less the one being taken.
  int32_t waiting = static_cast<int32_t>(fWritePosition - fReadPosition) + (fWrapped ? fBufferLength : 0);
  const uint8_t* next = fReadPosition;
  if (!fFirstByte) {
    --waiting;
    if (++next == fBufferEnd) next = fBufferStart;
  }
  for (; waiting > 0 && have <= 24; --waiting) {
    bits |= static_cast<uint32_t>(*next) << have;
    have += 8;
    if (++next == fBufferEnd) next = fBufferStart;
  }
  return have;
}

void TT4FaxLine::SkipBits(int n) {
  while (n > 0) {
    if (fBitsLeft == 0) NextByte();
    const int k = std::min(n, static_cast<int>(fBitsLeft));
    fCurrentBits >>= k;
    fBitsLeft -= static_cast<uint32_t>(k);
    n -= k;
  }
}

int TT4FaxLine::MHGetNextCode(ET4Colour colour) {
  // With enough bits in the ring, one look-up in the flattened trees; near the end of the data the
  // trees are walked a bit at a time, so that running dry throws at the same bit.
  uint32_t window = 0;
  if (PeekBits(window) >= kT4WindowBits) {
    const auto& table = colour == ET4Colour::kWhite ? kT4WindowTables.white : kT4WindowTables.black;
    const T4Window found = table[window & kT4WindowMask];
    SkipBits(found.length);
    if (found.code == kT4CodeEOL) SkipPastOneBit();
    return found.code;
  }
  const uint8_t* tree;
  if (colour == ET4Colour::kWhite) {
    tree = kDecodeTrees.white[GetBits(4)].data();
  } else {
    // The short black codes 11, 10, 010, 011, 0011 and 0010 are decided bit by bit.
    if (GetNextBit()) return GetNextBit() ? 2 : 3;
    if (GetNextBit()) return GetNextBit() ? 4 : 1;
    if (GetNextBit()) return GetNextBit() ? 5 : 6;
    tree = kDecodeTrees.black[GetBits(2)].data();
  }
  uint32_t node = 1;
  while (tree[node] == kInnerNode)
    node = 2 * node + GetNextBit();
  int code = tree[node];
  if (code == kT4CodeEOL) SkipPastOneBit();
  return code;
}

void TT4FaxLine::SkipPastOneBit() {
  for (;;) {
    if (fBitsLeft == 0) NextByte();
    if (fCurrentBits == 0) {
      // Every bit left of this byte is zero.
      fBitsLeft = 0;
      continue;
    }
    const int zeros = std::countr_zero(fCurrentBits);
    fCurrentBits >>= zeros + 1;
    fBitsLeft -= static_cast<uint32_t>(zeros + 1);
    return;
  }
}

int TT4FaxLine::SkipPastEOL() {
  TExceptionHandler handler;
  int found = 0;
  if (handler.Run([&] {
        for (;;) {
          if (GetNextBit()) continue;
          int zeros = 1;
          while (GetNextBit() == 0)
            ++zeros;
          if (zeros >= 11) {
            found = 1;
            return;
          }
        }
      }))
    return 0;
  return found;
}

int TT4FaxLine::EmitBits(ET4Colour colour, int32_t run, int32_t* bytesWritten) {
  bool black = colour == ET4Colour::kBlack;
  if (run < fOutputBitsFree) {
    fOutputBitsFree -= run;
    if (black) fOutputByte |= ((1u << run) - 1) << fOutputBitsFree;
    return 1;
  }
  if (black) fOutputByte |= (1u << fOutputBitsFree) - 1;
  *fOutputPosition++ = static_cast<uint8_t>(fOutputByte);
  ++*bytesWritten;
  run -= fOutputBitsFree;
  const int32_t whole = std::min<int32_t>(run / 8, static_cast<int32_t>(fOutputEnd - fOutputPosition));
  if (whole > 0) {
    std::memset(fOutputPosition, black ? 0xFF : 0x00, static_cast<size_t>(whole));
    fOutputPosition += whole;
    *bytesWritten += whole;
    run -= 8 * whole;
  }
  if (run > 7) return 0;
  fOutputBitsFree = 8 - run;
  fOutputByte = black ? (0xFFu << fOutputBitsFree) & 0xFF : 0;
  return 1;
}

int TT4FaxLine::DoMHDecodeLine(uint8_t* row, int32_t widthBytes, int32_t& bytesWritten) {
  bytesWritten = 0;
  fOutputPosition = row;
  fOutputEnd = row + std::max<int32_t>(widthBytes, 0);
  fOutputBitsFree = 8;
  fOutputByte = 0;
  // The bits in hand: the rest of the current byte and the ring's bytes after it, loaded ahead without
  // moving the ring; `settle` takes from the ring the bits used, so that the ring is exact whenever the
  // line ends or the bit-by-bit reader (which may find the ring dry and throw) takes over.
  uint64_t ahead = 0;
  int aheadBits = 0;
  int used = 0;
  int32_t waiting = 0;
  const uint8_t* next = nullptr;
  auto load = [&] {
    ahead = fCurrentBits;
    aheadBits = static_cast<int>(fBitsLeft);
    used = 0;
    waiting = static_cast<int32_t>(fWritePosition - fReadPosition) + (fWrapped ? fBufferLength : 0);
    next = fReadPosition;
    if (!fFirstByte) {
      --waiting;
      if (++next == fBufferEnd) next = fBufferStart;
    }
  };
  auto refill = [&] {
    for (; aheadBits <= 56 && waiting > 0; --waiting) {
      ahead |= static_cast<uint64_t>(*next) << aheadBits;
      aheadBits += 8;
      if (++next == fBufferEnd) next = fBufferStart;
    }
  };
  auto take = [&](int n) {
    // All 64 bits in hand may go at once (a run of zeros inside an EOL): a shift by 64 is undefined.
    ahead = n >= 64 ? 0 : ahead >> n;
    aheadBits -= n;
    used += n;
  };
  auto settle = [&] {
    SkipBits(used);
    used = 0;
  };
  auto nextCode = [&](ET4Colour colour) {
    if (aheadBits < kT4WindowBits) refill();
    if (aheadBits >= kT4WindowBits) {
      const auto& table = colour == ET4Colour::kWhite ? kT4WindowTables.white : kT4WindowTables.black;
      const T4Window found = table[ahead & kT4WindowMask];
      take(found.length);
      if (found.code != kT4CodeEOL) return static_cast<int>(found.code);
      // The rest of the EOL: zeros up to and including a one bit.
      for (;;) {
        if (aheadBits == 0) refill();
        if (aheadBits == 0) break;
        if (ahead == 0) {
          take(aheadBits);
          continue;
        }
        take(std::countr_zero(ahead) + 1);
        return kT4CodeEOL;
      }
      settle();
      SkipPastOneBit();
      load();
      return kT4CodeEOL;
    }
    settle();
    const int code = MHGetNextCode(colour);
    load();
    return code;
  };
  // The row being written, in locals as `EmitBits` keeps it in the members (the row's bytes could
  // otherwise be taken to overlap the members at every store).
  uint8_t* out = row;
  uint8_t* const outEnd = fOutputEnd;
  int32_t bitsFree = 8;
  uint32_t outByte = 0;
  int32_t written = 0;
  auto emit = [&](bool black, int32_t run) {
    if (run < bitsFree) {
      bitsFree -= run;
      if (black) outByte |= ((1u << run) - 1) << bitsFree;
      return true;
    }
    if (black) outByte |= (1u << bitsFree) - 1;
    *out++ = static_cast<uint8_t>(outByte);
    ++written;
    run -= bitsFree;
    const int32_t whole = std::min<int32_t>(run / 8, static_cast<int32_t>(outEnd - out));
    if (whole > 0) {
      std::memset(out, black ? 0xFF : 0x00, static_cast<size_t>(whole));
      out += whole;
      written += whole;
      run -= 8 * whole;
    }
    if (run > 7) return false;
    bitsFree = 8 - run;
    outByte = black ? (0xFFu << bitsFree) & 0xFF : 0;
    return true;
  };
  load();
  ET4Colour colour = ET4Colour::kWhite;
  int result = 0;
  for (;;) {
    const int code = nextCode(colour);
    if (code == kT4CodeEOL) {
      result = 1;
      break;
    }
    if (code == kT4CodeInvalid) break;
    int32_t run = code;
    if (code >= 64) {
      const int terminating = nextCode(colour);
      if (terminating >= 64) break;
      run = (code - 63) * 64 + terminating;
    }
    if (out >= outEnd) break;
    if (!emit(colour == ET4Colour::kBlack, run)) break;
    colour = colour == ET4Colour::kWhite ? ET4Colour::kBlack : ET4Colour::kWhite;
  }
  settle();
  fOutputPosition = out;
  fOutputBitsFree = bitsFree;
  fOutputByte = outByte;
  bytesWritten = written;
  return result;
}

int TT4FaxLine::DecodeLine(uint8_t* row, int32_t widthBytes, int32_t& bytesWritten, bool catchExhaustion) {
  constexpr int kMostLines = 7;
  int result = 0;
  for (int call = 0; call < kMostLines; ++call) {
    if (catchExhaustion) {
      TExceptionHandler handler;
      if (Exception* e = handler.Run([&] { result = DoMHDecodeLine(row, widthBytes, bytesWritten); })) {
        if (!Subexception(e->name, exRootException)) handler.PassOn();
        result = 0;
      }
    } else {
      result = DoMHDecodeLine(row, widthBytes, bytesWritten);
    }
    if (result != 1 || bytesWritten != 0) break;
  }
  if (result == 0) {
    SkipPastEOL();
    return 0;
  }
  return bytesWritten == widthBytes ? 1 : 0;
}
