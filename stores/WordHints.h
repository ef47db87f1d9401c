// Word hints: small Bloom-filter-like chunks of 64 bits that every stored object carries after its
// header, into which the writer hashes the letter groups of the words of the object's strings, so that
// a word query rejects most objects without decompressing their text. A chunk covers about 32
// characters of text; the last one takes everything beyond. The handler id kept in each object's
// header names the hashing scheme the object was written with. Nothing here throws on stored bytes.
#pragma once

#include <cstdint>

#include "base/UnicodeText.h"
#include "objects/RefHandles.h"

class TStoreWrapper;

constexpr long kHintChunkSize = 8;  // two 32-bit words, big-endian on the store
constexpr long kHintCharactersPerChunk = 32;
constexpr long kMaxHintedCharacters = 8159;  // more text than this gets a single chunk
constexpr long kHintsHandlerCount = 4;       // the header keeps the handler id in 2 bits
constexpr uint32_t kHintMultiplier = 0x9E3779B9;

class THintsHandler {
 public:
  virtual ~THintsHandler() = default;
  // 32 characters per chunk; characters / 32 + 1 chunks up to 8,159 characters, else 1.
  virtual long GetNumHintChunks(long characters, long* charactersPerChunk);
  // The next word of three or more characters within remaining characters: 1 with text at its start
  // and its length; 0 at a zero character or when the characters run out.
  virtual unsigned char FindHintWord(const UniChar*& text, long& length, long& remaining);
  // ORs the word's bits into the chunk (two 32-bit words in host order); nothing for fewer than 3.
  virtual void SetHints(int* chunk, const UniChar* word, long length) = 0;
};

class TWordHintsHandler : public THintsHandler {
 public:
  void SetHints(int* chunk, const UniChar* word, long length) override;
};

// The earlier scheme: one bit for each group of three and more letters.
class TOldWordHintsHandler : public TWordHintsHandler {
 public:
  void SetHints(int* chunk, const UniChar* word, long length) override;
};

extern THintsHandler* gHintsHandlers[kHintsHandlerCount];
extern long gMaxHintsHandlerId;
extern long gDefaultHintsHandlerId;
// Set from `VELTOR_NO_WORD_HINTS`: objects are then written with no chunks and handler id 0.
extern bool gHostWriteNoWordHints;

// Sets the table up once: the two handlers, the ids, and the switch read from the environment.
void InitHintsHandlers();
// Whether `VELTOR_NO_WORD_HINTS` is set, to anything, the empty string included.
bool ReadNoWordHintsSwitch();

// (value rotated right by n mod 32) × 0x9E3779B9, in 32 bits.
uint32_t HashQuadgram(uint32_t value, long n);
// Upper case without marks, as one byte of encoding 1.
uint8_t CanonicalCharacter(UniChar c);
// 1 when every bit of the two words of a is set in b.
long TestHintBits(const int* a, const int* b);

// The query hints of an array of strings: (gMaxHintsHandlerId + 1) × N entries of two host-order
// words, entry h × N + j for word j under handler h. A new block (release with delete[]), or null when
// there are no words or none yields a hint.
char* GetWordsHints(const RefVar& words);
// 1 when the stored object may hold all count query words, 0 when it certainly does not. An object
// whose chunks cannot be read passes: the text test decides.
long TestObjHints(const char* queryHints, long count, TStoreWrapper* wrapper, unsigned long objectId);

// The writer's side: hashes the words of successive strings into chunks (host order), advancing a
// chunk every 32 characters and setting the last chunk all ones when the text runs past it.
class THintChunkWriter {
 public:
  // chunks points at count chunks (two ints each); count may be 0 (nothing is hashed).
  void Start(int* chunks, long count, long charactersPerChunk);
  void AddText(const UniChar* text, long length);
  // Clears every chunk after the current one.
  void Finish();

 private:
  int* fChunks = nullptr;
  long fCount = 0;
  long fCurrent = 0;
  long fCharacters = 0;
  long fPerChunk = kHintCharactersPerChunk;
};
