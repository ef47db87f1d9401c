// The on-flash records of the flash store, all big-endian words. Every block keeps its objects from
// byte 4 upward and a log of small entries in its last 1024 bytes; the log maps the store's logical
// blocks onto physical ones and records erasures and reserved blocks. An entry carries its own
// physical offset twice (XORed with two constants), so a copy moved elsewhere, or a word read at the
// wrong offset, is never taken for an entry; it is cancelled (zapped) by programming its word 0.
//
// Every object starts with an 8-byte header (`SObject`): word 0 the id (bits 0..27) and two flags,
// word 1 the size (bits 16..31), a state byte (bits 8..15), the XIP flag, the membership of a separate
// transaction and the valid flag. States are changed by programming further bits of the state byte.
#pragma once

#include <cstdint>

constexpr uint32_t kFlashErasedWord = 0xFFFFFFFF;
constexpr uint32_t kFlashZeroWord = 0;

constexpr unsigned long kFlashLogAreaSize = 1024;
constexpr unsigned long kFlashLogHeaderSize = 32;
constexpr unsigned long kFlashBlockEntrySize = 76;
constexpr unsigned long kFlashEraseEntrySize = 40;
constexpr unsigned long kFlashReservedEntrySize = 48;

constexpr uint32_t kFlashLogOffsetMark = 0x6B656C62;  // 'kelb'
constexpr uint32_t kFlashLogOffsetCheck = 0x999090DE;
constexpr uint32_t kFlashLogSignature = 0x76656C74;   // 'velt'
constexpr uint32_t kFlashBlockEntry = 0x66626C6B;     // 'fblk'
constexpr uint32_t kFlashEraseEntry = 0x65626C6B;     // 'eblk'
constexpr uint32_t kFlashReservedEntry = 0x7A626C6B;  // 'zblk'

// The word indexes of a log entry.
enum EFlashLogWord : unsigned {
  kLogOwnOffset = 0,
  kLogOwnOffsetCheck = 1,
  kLogSignatureWord = 2,
  kLogKind = 3,
  kLogLength = 4,
  kLogSequence = 5,
  kLogPhysical = 6,
  kLogErased = 7,
  // block entries
  kLogBlockEraseCount = 9,
  kLogBlockLogical = 10,
  kLogBlockRandom = 13,
  kLogBlockTime = 14,
  kLogBlockRootDirectory = 15,
  kLogBlockROMMark = 16,
  // erase entries
  kLogEraseCount = 8,
  kLogEraseFlag = 9,  // byte 36 = 1, bytes 37..39 = 0
  // reserved-block entries
  kLogReservedEraseCount = 9,
  kLogReservedFlags = 10,
  kLogReservedLogical = 11,
};

constexpr uint32_t kFlashEraseEntryFlag = 0x01000000;  // byte 36 of an erase entry, as a word
constexpr uint32_t kReservedSurvivesFormat = 1;

// Whether the eight header words (host order) read at physical offset `p` are a valid entry.
bool PrivateFlashLogEntryIsValid(const uint32_t* words, unsigned long p);
// The physical offset that a valid entry was written at.
unsigned long PrivateFlashLogEntryPhysOffset(const uint32_t* words);

// The header of a log entry, in host order.
struct SFlashLogEntry {
  uint32_t words[8];

  bool IsValid(unsigned long p) const { return PrivateFlashLogEntryIsValid(words, p); }
  unsigned long PhysOffset() const { return PrivateFlashLogEntryPhysOffset(words); }
};

// ----- Object headers -----

constexpr uint32_t kFlashObjectIdMask = 0x0FFFFFFF;
constexpr uint32_t kObjectNoId = 0x0FFFFFFF;       // the id field of a reference to nothing
constexpr uint32_t kObjectWalkByWords = 1u << 29;  // programmed: scans step over the object word by word
constexpr uint32_t kObjectDeleted = 1u << 30;      // programmed: deleted
constexpr uint32_t kObjectXIP = 1u << 7;           // programmed: execute in place
constexpr uint32_t kObjectSeparate = 1u << 1;      // programmed: in a separate transaction
constexpr uint32_t kObjectTakenOut = 1u << 2;      // programmed with bit 1: taken out of one again
constexpr uint32_t kObjectValid = 1u << 0;         // programmed: the header is valid
constexpr unsigned long kObjectHeaderSize = 8;
constexpr unsigned long kObjectMaxSize = 0xFFFF;  // the header's size field

// Fixed ids: directory objects, the transaction record, the store's root object.
constexpr uint32_t kDirectoryObjectId = 3;
constexpr uint32_t kTransactionRecordId = 23;
constexpr uint32_t kRootObjectId = 39;
constexpr uint32_t kFirstDirectoryEntryId = 17;  // ids from here up have a directory entry

// Object states.
enum EObjectState : long {
  kStateAny = -1,
  kStateVisible = 0,  // 10, 11 or 13
  kStateCopyOfCommitted = 8,
  kStateCopyOfNew = 9,
  kStateNew = 10,
  kStateCommitted = 11,
  kStateReplaced = 12,
  kStateReplacement = 13,
  kStateDeletedInTransaction = 14,
};

// Bits of the state byte programmed for each state, by state.
extern const unsigned char gObjectStateToTransBits[16];
// The state for each set of programmed bits (bit k of the index = bit k of the state byte programmed);
// 0: no valid state.
extern const unsigned char gObjectTransBitsToState[128];

// The state byte with only the state's bits programmed.
inline unsigned char ObjectStateToTransBits(long state) {
  return static_cast<unsigned char>(~gObjectStateToTransBits[state & 15]);
}
// The state that a header's word 1 carries (0: none).
inline long ObjectStateOf(uint32_t word1) {
  return gObjectTransBitsToState[~(word1 >> 8) & 0x7F];
}

bool IsValidPSSID(uint32_t id);
inline uint32_t HashPSSID(uint32_t id) {
  return id ^ (id >> 8) ^ (id >> 16) ^ (id >> 24);
}

// The two header words of an object, in host order.
struct SObject {
  uint32_t word0 = kFlashErasedWord;
  uint32_t word1 = kFlashErasedWord;

  uint32_t Id() const { return word0 & kFlashObjectIdMask; }
  unsigned long Size() const { return word1 >> 16; }
  long State() const { return ObjectStateOf(word1); }
  bool IsDeleted() const { return (word0 & kObjectDeleted) == 0; }
  bool IsXIP() const { return (word1 & kObjectXIP) == 0; }
  bool IsSeparate() const { return (word1 & (kObjectSeparate | kObjectTakenOut)) == kObjectTakenOut; }
  bool IsTakenOut() const { return (word1 & (kObjectSeparate | kObjectTakenOut)) == 0; }
  // The valid flag programmed and an id that is neither erased, all zero nor a single bit.
  bool IsValid() const;
  // The header of a new object in `state`.
  static SObject Make(uint32_t id, long state, unsigned long size, bool separate, bool xip);
  // Programs the bits of a further state (those already programmed stay).
  void SetState(long state) { word1 &= ~(static_cast<uint32_t>(gObjectStateToTransBits[state & 15]) << 8); }
  // The offset of the next header after an object at `offset`.
  unsigned long NextOffset(unsigned long offset) const {
    return offset + kObjectHeaderSize + ((Size() + 3) & ~3UL);
  }
};
