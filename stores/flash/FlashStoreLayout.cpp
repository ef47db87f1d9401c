/*
 * Checks and decodes the flash store's log entries and object headers, and builds new headers.
 * State changes rely on flash programming only clearing bits, so the two state tables must agree.
 */
#include "stores/flash/FlashStoreLayout.h"

// The offset is compared as 32 bits; both copies must match before the length is considered.
bool PrivateFlashLogEntryIsValid(const uint32_t* words, unsigned long p) {
  uint32_t own = static_cast<uint32_t>(p);
  return (words[kLogOwnOffset] ^ own) == kFlashLogOffsetMark &&
         (words[kLogOwnOffsetCheck] ^ own) == kFlashLogOffsetCheck &&
         words[kLogSignatureWord] == kFlashLogSignature && words[kLogLength] < 256;
}

// Meaningful only for words that passed the validity check, since any word 0 decodes to some
// offset.
unsigned long PrivateFlashLogEntryPhysOffset(const uint32_t* words) {
  return words[kLogOwnOffset] ^ kFlashLogOffsetMark;
}

// Bits accumulate: 10, 11, 12, 14 program 64, 65, 67, 83, and each sum decodes to the latest
// state.
const unsigned char gObjectStateToTransBits[16] = {0, 40, 8, 72, 9, 11, 12, 25, 32, 0, 64, 1, 3, 4, 17, 0};

const unsigned char gObjectTransBitsToState[128] = {
    9,  11, 0, 12, 13, 11, 0, 12, 2, 4, 0, 5, 6, 4, 0, 5,  //
    0,  14, 0, 14, 0,  14, 0, 14, 0, 7, 0, 7, 0, 7, 0, 7,  //
    8,  11, 0, 12, 13, 11, 0, 12, 1, 0, 0, 0, 6, 4, 0, 5,  //
    0,  14, 0, 14, 0,  14, 0, 14, 0, 7, 0, 7, 0, 7, 0, 7,  //
    10, 11, 0, 12, 13, 11, 0, 12, 3, 4, 0, 5, 6, 4, 0, 5,  //
    0,  14, 0, 14, 0,  14, 0, 14, 0, 7, 0, 7, 0, 7, 0, 7,  //
    8,  0,  0, 0,  13, 11, 0, 12, 1, 0, 0, 0, 6, 4, 0, 5,  //
    0,  14, 0, 14, 0,  14, 0, 14, 0, 7, 0, 7, 0, 7, 0, 7,  //
};

bool IsValidPSSID(uint32_t id) {
  // Two or more bits set, without a library call for the count: clearing the lowest leaves some.
  return id != 0 && id != kObjectNoId && (id & (id - 1)) != 0 && id != 0xFFFFFFFF;
}

// An erased header fails here, its valid bit still being set.
bool SObject::IsValid() const {
  uint32_t id = Id();
  // More than one bit set (id & (id - 1) keeps all but the lowest).
  return (word1 & kObjectValid) == 0 && id != 0 && (id & (id - 1)) != 0 && id < kObjectNoId;
}

// Sizes above 0xFFFF lose their high bits, so callers must check first. Size 5 in state 10,
// neither separate nor XIP, gives word 1 0x0005BFFE.
SObject SObject::Make(uint32_t id, long state, unsigned long size, bool separate, bool xip) {
  SObject header;
  header.word0 = (id & kFlashObjectIdMask) | ~kFlashObjectIdMask;
  uint32_t word1 = static_cast<uint32_t>(size & kObjectMaxSize) << 16;
  word1 |= static_cast<uint32_t>(ObjectStateToTransBits(state)) << 8;
  word1 |= 0x78;  // bits 3..6 stay erased
  if (!xip) word1 |= kObjectXIP;
  word1 |= separate ? kObjectTakenOut : (kObjectSeparate | kObjectTakenOut);
  header.word1 = word1;  // the valid bit programmed
  return header;
}
