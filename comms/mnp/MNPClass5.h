// MNP class 5 compression: runs of more than three equal bytes sent as a count, and every other byte
// coded by its rank in a self-organising table (a 3-bit header and a body of 0 to 8 bits). Both
// directions live in one block. Nothing here can read outside the block, whatever the input.
#pragma once

#include <cstdint>

#include "comms/mnp/CompressOutput.h"

struct TMNPClass5Entry {
  uint8_t count;
  uint8_t value;
};

struct TMNPClass5Ranking {
  TMNPClass5Entry entries[256];  // in rank order
  uint8_t rankOf[256];           // rank of each byte value
};

struct TMNPClass5Vars {
  TMNPClass5Ranking encoderRanking;
  TMNPClass5Ranking decoderRanking;

  // Encoder: run state 3 start, 2 and 1 after one and two equal bytes, 0 counting.
  uint8_t encLast;
  uint8_t encRunState;
  uint8_t encRunCount;
  uint8_t encOutput;
  uint8_t encMask;

  // Decoder.
  uint8_t decRunState;
  uint8_t decLast;
  uint8_t decHeader;
  uint8_t decHeaderBits;  // header bits still to read
  uint16_t decBody;
  uint8_t decBodyBits;  // body bits still to read
  uint8_t decBodyLength;
  bool decCount;  // the token being read is a run count

  TCompressOutput encoderOutput;
  TCompressOutput decoderOutput;
  void* context;
};

long MNPC5Open(TMNPClass5Vars** vars);
void MNPC5Close(TMNPClass5Vars* vars);
void MNPC5Init(TMNPClass5Vars* vars, TCompressOutput encoderOutput, TCompressOutput decoderOutput,
               void* context);

void MNPC5CompressHook(void* vars, uint8_t byte);
// Sends a pending count and ends the coded bytes on a byte boundary; the byte is ignored.
void MNPC5FlushHook(void* vars, uint8_t byte);
long MNPC5DecompressHook(void* vars, uint8_t byte);
