// MNP class 5 compression. A token is a 3-bit header, most significant bit first, then its body, most
// significant bit first; bits fill each octet from bit 7 down:
//
//   rank 0, 1        header 0, 1-bit body (the rank)
//   rank 2..127      header h = floor(log2 rank), h-bit body (rank - 2^h)
//   rank 128..254    header 7, 7-bit body (rank - 128)
//   rank 255         header 7, body 1111111 0
//   flush            header 7, body 1111111 1, then 1 bits to the octet boundary
//
// After three equal bytes the next token is a repeat count (0 to 250), coded by its value.
#include "comms/mnp/MNPClass5.h"

#include <cstring>
#include <new>

#include "kernel/host/KernelErrors.h"

namespace {

constexpr uint8_t kRunStart = 3;
constexpr uint8_t kCounting = 0;
constexpr uint8_t kLongestRun = 250;

struct Token {
  uint8_t header;
  uint8_t bodyLength;
  uint16_t body;
};

constexpr Token TokenFor(int rank) {
  if (rank < 2) return {0, 1, static_cast<uint16_t>(rank)};
  if (rank < 128) {
    uint8_t h = 1;
    while ((2 << h) <= rank)
      ++h;
    return {h, h, static_cast<uint16_t>(rank - (1 << h))};
  }
  if (rank < 255) return {7, 7, static_cast<uint16_t>(rank - 128)};
  return {7, 8, 0xFE};
}

struct TokenTable {
  Token tokens[256];
};

constexpr TokenTable MakeTokenTable() {
  TokenTable table{};
  for (int rank = 0; rank < 256; ++rank)
    table.tokens[rank] = TokenFor(rank);
  return table;
}

constexpr TokenTable kToken_table = MakeTokenTable();

void InitRanking(TMNPClass5Ranking& ranking) {
  for (int i = 0; i < 256; ++i) {
    ranking.entries[i] = {0, static_cast<uint8_t>(i)};
    ranking.rankOf[i] = static_cast<uint8_t>(i);
  }
}

// Counts the byte at rank and moves it up past every entry above it with a smaller count; halves every
// count when the top one reaches 255.
void Promote(TMNPClass5Ranking& ranking, int rank) {
  TMNPClass5Entry entry = ranking.entries[rank];
  ++entry.count;
  int to = rank;
  while (to > 0 && ranking.entries[to - 1].count < entry.count) {
    ranking.entries[to] = ranking.entries[to - 1];
    ranking.rankOf[ranking.entries[to].value] = static_cast<uint8_t>(to);
    --to;
  }
  ranking.entries[to] = entry;
  ranking.rankOf[entry.value] = static_cast<uint8_t>(to);
  if (ranking.entries[0].count == 255)
    for (TMNPClass5Entry& e : ranking.entries)
      e.count = static_cast<uint8_t>(e.count / 2);
}

void PutBit(TMNPClass5Vars* v, int bit) {
  if (bit) v->encOutput |= v->encMask;
  v->encMask >>= 1;
  if (v->encMask == 0) {
    v->encoderOutput(v->context, v->encOutput);
    v->encOutput = 0;
    v->encMask = 0x80;
  }
}

void PutBits(TMNPClass5Vars* v, uint32_t value, int length) {
  for (int i = length - 1; i >= 0; --i)
    PutBit(v, (value >> i) & 1);
}

void PutToken(TMNPClass5Vars* v, int index) {
  const Token& token = kToken_table.tokens[index];
  PutBits(v, token.header, 3);
  PutBits(v, token.body, token.bodyLength);
}

void SendByte(TMNPClass5Vars* v, uint8_t byte) {
  int rank = v->encoderRanking.rankOf[byte];
  PutToken(v, rank);
  Promote(v->encoderRanking, rank);
}

void DeliverByte(TMNPClass5Vars* v, uint8_t byte) {
  v->decoderOutput(v->context, byte);
}

// A whole token has been read: a count or a rank.
void DecodedToken(TMNPClass5Vars* v, int value) {
  if (v->decCount) {
    for (int i = 0; i < value; ++i)
      DeliverByte(v, v->decLast);
    v->decCount = false;
    v->decRunState = kRunStart;
    return;
  }
  uint8_t byte = v->decoderRanking.entries[value].value;
  Promote(v->decoderRanking, value);
  if (v->decRunState != kRunStart && byte == v->decLast) {
    --v->decRunState;
  } else {
    v->decRunState = 2;
  }
  v->decLast = byte;
  DeliverByte(v, byte);
  if (v->decRunState == kCounting) v->decCount = true;
}

void StartHeader(TMNPClass5Vars* v) {
  v->decHeader = 0;
  v->decHeaderBits = 3;
  v->decBody = 0;
  v->decBodyBits = 0;
}

}  // namespace

long MNPC5Open(TMNPClass5Vars** vars) {
  *vars = new (std::nothrow) TMNPClass5Vars();
  return *vars != nullptr ? 0 : kOSErrNoMemory;
}

void MNPC5Close(TMNPClass5Vars* vars) {
  delete vars;
}

void MNPC5Init(TMNPClass5Vars* v, TCompressOutput encoderOutput, TCompressOutput decoderOutput,
               void* context) {
  std::memset(static_cast<void*>(v), 0, sizeof *v);
  InitRanking(v->encoderRanking);
  InitRanking(v->decoderRanking);
  v->encRunState = kRunStart;
  v->encMask = 0x80;
  v->decRunState = kRunStart;
  StartHeader(v);
  v->encoderOutput = encoderOutput;
  v->decoderOutput = decoderOutput;
  v->context = context;
}

void MNPC5CompressHook(void* vars, uint8_t byte) {
  auto* v = static_cast<TMNPClass5Vars*>(vars);
  if (v->encRunState == kCounting) {
    if (byte == v->encLast) {
      if (++v->encRunCount == kLongestRun) {
        PutToken(v, kLongestRun);
        v->encRunState = kRunStart;
        v->encRunCount = 0;
      }
      return;
    }
    PutToken(v, v->encRunCount);
    v->encRunCount = 0;
    v->encRunState = kRunStart;
  }
  if (v->encRunState != kRunStart && byte == v->encLast)
    --v->encRunState;
  else
    v->encRunState = 2;
  v->encLast = byte;
  SendByte(v, byte);
}

void MNPC5FlushHook(void* vars, uint8_t) {
  auto* v = static_cast<TMNPClass5Vars*>(vars);
  if (v->encRunState == kCounting) {
    PutToken(v, v->encRunCount);
    v->encRunCount = 0;
    v->encRunState = kRunStart;
  }
  // At a byte boundary nothing is sent, and the run state stays where it is: the decoder cannot see a
  // flush that sends nothing, so both sides must go on from the same state.
  if (v->encMask == 0x80) return;
  PutBits(v, 7, 3);
  PutBits(v, 0xFF, 8);
  while (v->encMask != 0x80)
    PutBit(v, 1);
  v->encRunState = kRunStart;
}

long MNPC5DecompressHook(void* vars, uint8_t byte) {
  auto* v = static_cast<TMNPClass5Vars*>(vars);
  for (int mask = 0x80; mask != 0; mask >>= 1) {
    int bit = byte & mask ? 1 : 0;
    if (v->decHeaderBits > 0) {
      v->decHeader = static_cast<uint8_t>(v->decHeader << 1 | bit);
      if (--v->decHeaderBits > 0) continue;
      v->decBodyLength = v->decHeader == 0 ? 1 : v->decHeader;
      v->decBodyBits = v->decBodyLength;
      continue;
    }
    v->decBody = static_cast<uint16_t>(v->decBody << 1 | bit);
    if (--v->decBodyBits > 0) continue;
    int value;
    if (v->decHeader == 7 && v->decBodyLength == 7 && v->decBody == 0x7F) {
      // Seven ones: one more bit tells rank 255 from the flush code.
      v->decBodyLength = 8;
      v->decBodyBits = 1;
      continue;
    }
    if (v->decHeader == 7 && v->decBodyLength == 8) {
      if (v->decBody == 0xFF) {
        // Flush: the rest of this octet is padding.
        v->decCount = false;
        v->decRunState = kRunStart;
        StartHeader(v);
        return 0;
      }
      value = 255;
    } else if (v->decHeader == 0) {
      value = v->decBody;
    } else if (v->decHeader == 7) {
      value = 128 + v->decBody;
    } else {
      value = (1 << v->decHeader) + v->decBody;
    }
    // A count above 250 never comes from the encoder: it ends the run as 250 would.
    if (v->decCount && value > kLongestRun) value = kLongestRun;
    DecodedToken(v, value);
    StartHeader(v);
  }
  return 0;
}
