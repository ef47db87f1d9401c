// Word hints: the two hashing schemes, the chunk writer, query hints and the test of a stored object.
// All hash arithmetic is unsigned 32-bit.
#include "stores/WordHints.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/CharCase.h"
#include "base/CharEncoding.h"
#include "objects/ArraySlots.h"
#include "objects/Objects.h"
#include "stores/BigEndian.h"
#include "stores/CachedReadStore.h"
#include "stores/StoreErrors.h"
#include "stores/StoreWrapper.h"

// Hashes the letter groups of words into 64-bit chunks, once when an object is written and once
// when a query is made, so that stored and queried bits can be compared. THintChunkWriter fills an
// object's chunks and GetWordsHints fills one entry per handler and query word; both take words
// from FindHintWord and pass them to SetHints. TestObjHints reads the handler id from the stored
// header, picks that handler's query entries and looks for each in the chunks. InitHintsHandlers
// must have run before THintChunkWriter::AddText hashes text; the query functions call it
// themselves.
THintsHandler* gHintsHandlers[kHintsHandlerCount] = {};
long gMaxHintsHandlerId = 0;
long gDefaultHintsHandlerId = 0;
bool gHostWriteNoWordHints = false;

namespace {

// The header fields a hint test reads (offsets in the stored object's 16-byte header).
constexpr long kHeaderSize = 16;
constexpr long kChunkCountOffset = 12;
constexpr long kFlagsOffset = 13;
constexpr uint8_t kFlagStringLargeBinary = 4;
constexpr long kFirstHintRead = 96;

uint32_t RotateRight(uint32_t value, long n) {
  n &= 31;
  // The test for 0 is needed because shifting a 32-bit value by 32 is undefined.
  return n == 0 ? value : (value >> n) | (value << (32 - n));
}

// The top bit picks word 0 or 1, the next five bits the bit, counted from the most significant.
void SetHintBit(int* chunk, uint32_t v) {
  // For v = 0x84000000 the top bit picks word 1 and the next five bits give 1, so bit 30
  // (0x40000000) is set there.
  uint32_t bit = 31 - ((v >> 26) & 31);
  auto* words = reinterpret_cast<uint32_t*>(chunk);
  words[v >> 31] |= uint32_t{1} << bit;
}

long HandlerIdOf(uint8_t flags) {
  // Bit 3 of the flags becomes bit 1 of the id and bit 1 becomes bit 0: flags 0x02 give handler 1
  // and 0x08 give 2.
  return ((flags >> 2) & 2) | ((flags >> 1) & 1);
}

// The canonical bytes of a word, as `CanonicalCharacter` gives each: the fold and the conversion each
// make one pass over the whole word. A word longer than the buffer, or one in which a 0 character is
// found after the fold (where both passes stop), is done character by character.
class TCanonicalWord {
 public:
  TCanonicalWord(const UniChar* word, long length) {
    bool whole = length <= kWordBuffer;
    if (whole) {
      UniChar folded[kWordBuffer];
      std::memcpy(folded, word, static_cast<size_t>(length) * sizeof(UniChar));
      UppercaseNoDiacriticsText(folded, length);
      for (long i = 0; i < length && whole; ++i)
        whole = folded[i] != 0;
      if (whole) ConvertFromUnicode(folded, fBytes, kSystemEncoding, length);
    }
    // A null fWord means fBytes holds the result. Otherwise the caller's text is read on each
    // access, so it must outlive this object.
    fWord = whole ? nullptr : word;
  }
  uint8_t operator[](long i) const { return fWord == nullptr ? fBytes[i] : CanonicalCharacter(fWord[i]); }

 private:
  static constexpr long kWordBuffer = 64;
  uint8_t fBytes[kWordBuffer + 1] = {};
  const UniChar* fWord;
};

}  // namespace

uint32_t HashQuadgram(uint32_t value, long n) {
  return RotateRight(value, n) * kHintMultiplier;
}

uint8_t CanonicalCharacter(UniChar c) {
  UniChar folded[2] = {c, 0};
  UppercaseNoDiacriticsText(folded, 1);
  return A_CONST_CHAR(folded[0]);
}

long TestHintBits(const int* a, const int* b) {
  // A bit set in a but not in b fails the test. An entry of zeros passes against any chunk.
  return (a[0] & ~b[0]) == 0 && (a[1] & ~b[1]) == 0 ? 1 : 0;
}

long THintsHandler::GetNumHintChunks(long characters, long* charactersPerChunk) {
  *charactersPerChunk = kHintCharactersPerChunk;
  // 31 characters give 1 chunk, 32 give 2, and 8,159 give 254 + 1 = 255, the largest count that
  // fits the header's single byte.
  return characters <= kMaxHintedCharacters ? characters / kHintCharactersPerChunk + 1 : 1;
}

// On success text points at the word's start, but remaining already excludes the word. The caller
// must therefore add length to text, and leave remaining alone, before the next call. With "to be
// seen" and remaining 10, the two short words are skipped and the result is text at "seen", length
// 4, remaining 0.
unsigned char THintsHandler::FindHintWord(const UniChar*& text, long& length, long& remaining) {
  if (remaining <= 0) return 0;
  for (;;) {
    while (IsDelimiter(*text)) {
      if (*text == 0) return 0;
      ++text;
      if (--remaining == 0) return 0;
    }
    const UniChar* start = text;
    while (remaining > 0 && !IsDelimiter(*text)) {
      ++text;
      --remaining;
    }
    if (text - start > 2) {
      length = static_cast<long>(text - start);
      text = start;
      return 1;
    }
    // Checked before looping, since the next pass reads *text at once.
    if (remaining == 0) return 0;
  }
}

// Each bit depends only on letters up to its position, so the beginning of a word sets a subset of
// the whole word's bits and a query for it still matches. A word of six letters sets at most 4 + 3
// + 2 = 9 bits.
void TWordHintsHandler::SetHints(int* chunk, const UniChar* text, long length) {
  if (length < 3) return;
  const TCanonicalWord word(text, length);
  uint32_t t = uint32_t{word[0]} << 16 | uint32_t{word[1]} << 8 | word[2];
  // Four bits for the first three letters.
  uint32_t v = HashQuadgram(t | 0x20000000, 2);
  SetHintBit(chunk, v);
  for (int k = 0; k < 3; ++k) {
    v = RotateRight(v, 2) * kHintMultiplier;
    SetHintBit(chunk, v);
  }
  if (length < 4) return;
  // Three bits for the first four letters, then one for every further group of four.
  uint32_t q = t << 8 | word[3];
  v = RotateRight(q, 3) * kHintMultiplier;
  SetHintBit(chunk, v);
  for (int k = 0; k < 2; ++k) {
    v = RotateRight(v, 3) * kHintMultiplier;
    SetHintBit(chunk, v);
  }
  for (long i = 4; i < length; ++i) {
    // The shift drops the oldest letter, so q holds the last four; the rotation by i makes the
    // same group hash differently at another position.
    q = q << 8 | word[i];
    SetHintBit(chunk, HashQuadgram(q, i));
  }
}

// For the same word these bits are among those TWordHintsHandler sets, which adds up to three more
// for the first three letters and two for the first four.
void TOldWordHintsHandler::SetHints(int* chunk, const UniChar* text, long length) {
  if (length < 3) return;
  const TCanonicalWord word(text, length);
  // The marker moves to 0x20000000 with the third letter, giving the same value as the newer
  // scheme's t | 0x20000000, and is shifted out by the fourth.
  uint32_t q = uint32_t{word[0]} << 8 | word[1] | 0x200000;
  for (long i = 2; i < length; ++i) {
    q = q << 8 | word[i];
    SetHintBit(chunk, HashQuadgram(q, i));
  }
}

bool ReadNoWordHintsSwitch() {
  return std::getenv("VELTOR_NO_WORD_HINTS") != nullptr;
}

void InitHintsHandlers() {
  // Entry 1 serves as the mark that the table is set up, so later calls return here.
  if (gHintsHandlers[1] != nullptr) return;
  gHostWriteNoWordHints = ReadNoWordHintsSwitch();
  for (THintsHandler*& handler : gHintsHandlers)
    handler = nullptr;
  // The handlers live for the whole run.
  gHintsHandlers[0] = new TOldWordHintsHandler;
  gHintsHandlers[1] = new TWordHintsHandler;
  gMaxHintsHandlerId = 1;
  gDefaultHintsHandlerId = 1;
}

char* GetWordsHints(const RefVar& words) {
  InitHintsHandlers();
  long count = Length(words);
  if (count <= 0) return nullptr;
  long entries = (gMaxHintsHandlerId + 1) * count;
  // The block must start zeroed because SetHints only ORs bits in. With 2 handlers and 3 words it
  // has 6 entries, 48 bytes, and word 2 under handler 1 is entry 5, at byte 40.
  auto* hints = new char[static_cast<size_t>(entries * kHintChunkSize)]();
  bool any = false;
  for (long h = 0; h <= gMaxHintsHandlerId; ++h) {
    THintsHandler* handler = gHintsHandlers[h];
    if (handler == nullptr) continue;
    for (long j = 0; j < count; ++j) {
      RefVar word(GetArraySlotRef(words, j));
      // The entry of an element that is no binary stays zero, so it excludes no object that has a
      // chunk.
      if (!IsBinary(word)) continue;
      // Only the string's own bytes: a string without its terminator ends at its length.
      long units = Length(word) / static_cast<long>(sizeof(UniChar));
      std::vector<UniChar> text(static_cast<size_t>(units) + 1, 0);
      if (units > 0) std::memcpy(text.data(), BinaryData(word), static_cast<size_t>(units) * sizeof(UniChar));
      const UniChar* at = text.data();
      long remaining = Ustrlen(at);
      long length = 0;
      auto* entry = reinterpret_cast<int*>(hints + (h * count + j) * kHintChunkSize);
      while (handler->FindHintWord(at, length, remaining)) {
        handler->SetHints(entry, at, length);
        any = true;
        at += length;
      }
    }
  }
  if (!any) {
    delete[] hints;
    return nullptr;
  }
  return hints;
}

// Whatever prevents a comparison, such as a failed read, a short object or an unknown handler,
// returns 1. A 0 comes only after all chunks were read and some word was in none.
long TestObjHints(const char* queryHints, long count, TStoreWrapper* wrapper, unsigned long objectId) {
  if (count <= 0) return 1;
  InitHintsHandlers();
  TStore* store = wrapper->Store();
  long size = 0;
  if (store->GetObjectSize(objectId, &size) != kStoreErrNone || size < kHeaderSize) return 1;
  // 96 bytes cover the header and ten chunks: 16 + 10 × 8.
  TCachedReadStore cache(store, objectId, size < kFirstHintRead ? size : kFirstHintRead);
  void* at = nullptr;
  if (cache.GetDataPtr(0, kHeaderSize, &at) != kStoreErrNone) return 1;
  const auto* header = static_cast<const uint8_t*>(at);
  long chunks = header[kChunkCountOffset];
  uint8_t flags = header[kFlagsOffset];
  long handler = HandlerIdOf(flags);
  if ((flags & kFlagStringLargeBinary) != 0 || handler > gMaxHintsHandlerId ||
      gHintsHandlers[handler] == nullptr)
    return 1;
  std::vector<bool> found(static_cast<size_t>(count), false);
  long foundCount = 0;
  // Skips the entries of lower handler ids: with 3 words, those of handler 1 begin at byte 24.
  const auto* entries = reinterpret_cast<const int*>(queryHints + handler * count * kHintChunkSize);
  for (long k = 0; k < chunks; ++k) {
    long offset = kHeaderSize + k * kHintChunkSize;
    if (offset + kHintChunkSize > size || cache.GetDataPtr(offset, kHintChunkSize, &at) != kStoreErrNone)
      return 1;
    // Chunks are big-endian on the store while query entries are in host order, so they are
    // converted before the bits are compared.
    int chunk[2] = {static_cast<int>(GetBigEndian32(at)),
                    static_cast<int>(GetBigEndian32(static_cast<const char*>(at) + 4))};
    for (long j = 0; j < count; ++j) {
      // Words may be found in different chunks, but all bits of one entry must be in the same
      // chunk.
      if (found[static_cast<size_t>(j)]) continue;
      if (TestHintBits(entries + 2 * j, chunk)) {
        found[static_cast<size_t>(j)] = true;
        if (++foundCount == count) return 1;
      }
    }
  }
  return 0;
}

// Keeps the caller's pointer and clears only the first chunk. Others are cleared as they are
// reached and the rest by Finish, which must follow the last AddText.
void THintChunkWriter::Start(int* chunks, long count, long charactersPerChunk) {
  fChunks = chunks;
  fCount = count;
  fCurrent = 0;
  fCharacters = 0;
  fPerChunk = charactersPerChunk > 0 ? charactersPerChunk : kHintCharactersPerChunk;
  if (count > 0) fChunks[0] = fChunks[1] = 0;
}

void THintChunkWriter::AddText(const UniChar* text, long length) {
  if (fCount == 0) return;
  THintsHandler* handler = gHintsHandlers[gDefaultHintsHandlerId];
  const UniChar* at = text;
  const UniChar* previousEnd = text;
  long remaining = length;
  long wordLength = 0;
  while (handler->FindHintWord(at, wordLength, remaining)) {
    int* chunk = fChunks + 2 * fCurrent;
    // Hashed before the characters are counted, so a word that crosses a chunk's end goes whole
    // into the chunk where it began.
    handler->SetHints(chunk, at, wordLength);
    at += wordLength;
    // Counts the delimiters before the word as well; text after the last word of a call is not
    // counted.
    fCharacters += static_cast<long>(at - previousEnd);
    previousEnd = at;
    if (fCharacters > fPerChunk) {
      // A long word can pass several chunks: 70 characters at 32 per chunk advance twice, and the
      // chunk between stays empty.
      while (fCharacters > fPerChunk) {
        if (fCurrent == fCount - 1) {
          // All ones let every query word pass, and later words only OR into it, so the last chunk
          // stands for all the remaining text.
          fChunks[2 * fCurrent] = fChunks[2 * fCurrent + 1] = -1;
        } else {
          ++fCurrent;
          fChunks[2 * fCurrent] = fChunks[2 * fCurrent + 1] = 0;
        }
        fCharacters -= fPerChunk;
      }
      fCharacters = 0;
    }
  }
}

void THintChunkWriter::Finish() {
  for (long k = fCurrent + 1; k < fCount; ++k)
    fChunks[2 * k] = fChunks[2 * k + 1] = 0;
}
