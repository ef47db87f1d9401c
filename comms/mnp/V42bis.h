// V.42bis data compression for the MNP link: a dictionary of strings kept as a tree, codewords that grow
// from 9 bits, and a transparent mode with an escape character. One block holds both directions. Input
// that breaks the rules (an undefined codeword, a step-up past the largest width, an unknown command)
// puts the decoder in an error state it answers for every later byte; nothing is ever read outside the
// dictionary.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "comms/mnp/CompressOutput.h"

// The flush request given to `BTEncode` in place of a character.
constexpr int kV42FlushRequest = 0xFFFE;

// Directions (P0).
constexpr int kV42EncodeOnly = 1;
constexpr int kV42DecodeOnly = 2;
constexpr int kV42BothDirections = 3;

// Answered by the decoder for input that breaks the rules, and by `V42InitCompress` for sizes it cannot
// hold: the link ends as a protocol error.
constexpr long kV42ProtocolError = -20003;

// The control codewords and the command codes that follow the escape character in transparent mode.
constexpr uint16_t kV42ETM = 0;
constexpr uint16_t kV42FLUSH = 1;
constexpr uint16_t kV42STEPUP = 2;
constexpr uint8_t kV42ECM = 0;
constexpr uint8_t kV42EID = 1;
constexpr uint8_t kV42RESET = 2;

constexpr int kV42MostEntries = 2048;
// Each connection's state, both directions, lives in one block of this many bytes.
constexpr size_t kV42BlockSize = 14824;

struct TCompressVars {
  // Parameters.
  int direction = 0;
  int N2 = 0;  // dictionary size (P1)
  int N7 = 0;  // longest string (P2)
  int decoderBase = 0;
  int largestWidth = 9;

  // Encoder.
  int encC1 = 259, encC2 = 9, encC3 = 512;
  bool encTransparent = false;
  uint8_t encEscape = 0;
  int encString = -1;  // codeword of the string in hand, -1 for none
  int encLength = 0;
  int encLatest = -1;   // the entry made at the last string boundary, which may not be matched next
  int encFlushed = -1;  // the string a flush sent, which the next character still extends in the dictionary
  int encFlushedLength = 0;
  int testCharacters = 0, testBits = 0, testInterval = 64;
  uint32_t encBits = 0;
  int encBitCount = 0;

  // Decoder.
  int decC1 = 259, decC2 = 9;
  bool decTransparent = false;
  bool decEscaped = false;
  uint8_t decEscape = 0;
  int decString = -1;  // the last string decoded (the string in hand in transparent mode)
  int decLength = 0;
  int decLatest = -1;
  uint32_t decBits = 0;
  int decBitCount = 0;
  long decError = 0;

  // Dictionary: the encoder's N2 entries first, then the decoder's. 0 in a child or sibling link means
  // none (codeword 0 is ETM, never an entry); kFree in parent marks an unused entry.
  static constexpr uint16_t kFree = 0xFFFF;
  std::array<uint16_t, kV42MostEntries> parent{};
  std::array<uint16_t, kV42MostEntries> child{};
  std::array<uint16_t, kV42MostEntries> sibling{};
  std::array<uint8_t, kV42MostEntries> character{};

  TCompressOutput encoderOutput = nullptr;
  TCompressOutput decoderOutput = nullptr;
  void* context = nullptr;
};
static_assert(sizeof(TCompressVars) <= kV42BlockSize, "the state fits its block");

// Allocates the block (kOSErrNoMemory when it cannot) and answers it in `vars`.
long V42CreateCompressVars(TCompressVars** vars);
void V42DisposeCompressVars(TCompressVars* vars);
// Sets up both directions for the negotiated direction, N2 and N7. Sizes outside 512..2048 entries (at
// most 1024 when both directions share the block) or N7 outside 6..250 answer kV42ProtocolError.
long V42InitCompress(TCompressVars* vars, int direction, int N2, int N7, TCompressOutput encoderOutput,
                     TCompressOutput decoderOutput, void* context);

// One character (0..255) or kV42FlushRequest into the encoder.
void BTEncode(TCompressVars* vars, int value);
void BTFlush(TCompressVars* vars);
// One received octet into the decoder; 0, or kV42ProtocolError once the input broke the rules.
long BTDecode(TCompressVars* vars, uint8_t byte);

// The MNP tool's hooks.
void V42EncodeHook(void* vars, uint8_t byte);
void V42FlushHook(void* vars, uint8_t byte);
long V42DecodeHook(void* vars, uint8_t byte);
