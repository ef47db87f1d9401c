// Fuzzes the dictionary builders and readers with any bytes as dictionary data: opened with
// `BuildDictionaryFromPtr`, then verified (whole and continued), asked for next-symbol sets and strings
// at the root and at every node they report, enumerated both ways and walked by the iterator, with
// words cut from the input. Data that opens must never lead a reader outside its bytes; a trie that
// opens, copied into a handle and edited with words from the input, must still pass the checker.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/Memory.h"
#include "recognition/dictionaries/DictionaryEngine.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "recognition/dictionaries/ZerithIterator.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Big enough for the next-symbol string of any level: 65,535 2-byte symbols and the end.
uint16_t gSymbols[65537];
uint8_t gBytes[kZerithWordBufferSize + 1];

struct SStates {
  std::vector<uint32_t> states;
};

long Record(void* context, intptr_t, uint32_t state, uint64_t) {
  auto* states = static_cast<SStates*>(context);
  if (states->states.size() < 64) states->states.push_back(state);
  return 0;
}

// A word of up to `length` symbols cut from the input at `at`, ended by a zero, in the buffer of the
// dictionary's width.
void* CutWord(const uint8_t* data, size_t size, size_t at, size_t length, long width, long* symbols) {
  long n = 0;
  for (size_t i = at; i < size && n < static_cast<long>(length); i += static_cast<size_t>(width)) {
    uint16_t symbol = width == 2 && i + 1 < size ? static_cast<uint16_t>((data[i] << 8) | data[i + 1]) : data[i];
    if (symbol == 0) break;
    if (width == 2)
      gSymbols[n++] = symbol;
    else
      gBytes[n++] = static_cast<uint8_t>(symbol);
  }
  if (width == 2)
    gSymbols[n] = 0;
  else
    gBytes[n] = 0;
  *symbols = n;
  return width == 2 ? static_cast<void*>(gSymbols) : static_cast<void*>(gBytes);
}

void NextSets(ZerithDictionary dictionary, int64_t node) {
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  SStates reported;
  block->node = node;
  block->callbackContext = &reported;
  block->callback = Record;
  CallZerithA(dictionary, kZerithNextSet);
  for (uint32_t state : reported.states) {
    block = ZerithBlock(dictionary);
    block->node = state & kZerithStateNode;
    block->word = gSymbols;
    CallZerithA(dictionary, kZerithNextString);
  }
}

void Enumerate(ZerithDictionary dictionary, int64_t node, int64_t prefixLength, const uint8_t* prefix) {
  for (int64_t mode : {0, 1}) {
    uint8_t word[kZerithWordBufferSize + 1] = {};
    if (prefixLength > 0) std::memcpy(word, prefix, static_cast<size_t>(prefixLength));
    ZerithAParmBlock* block = ZerithBlock(dictionary);
    block->word = word;
    block->node = node;
    block->index = prefixLength;
    block->result = mode;
    if (CallZerithA(dictionary, kZerithFirstLast) != kScanDone) continue;
    for (int i = 0; i < 3000; i++) {
      block = ZerithBlock(dictionary);
      block->word = word;
      block->node = node;
      block->index = prefixLength;
      block->result = mode;
      if (CallZerithA(dictionary, kZerithNextPrevious) != kScanDone) break;
    }
  }
}

void Read(ZerithDictionary dictionary, const uint8_t* data, size_t size) {
  uint8_t kind = data[1];
  long width = ZerithCharSizeOf(kind);
  bool trie = IsTrieType(kind & kZerithTypeMask);
  NextSets(dictionary, 0);
  if (trie) Enumerate(dictionary, 0, 0, nullptr);
  for (size_t at = 0; at < size && at < 64; at += 2) {
    long length;
    void* word = CutWord(data, size, at, 1 + data[at] % 8, width, &length);
    if (length == 0) continue;
    ZerithAParmBlock* block = ZerithBlock(dictionary);
    block->word = word;
    block->node = 0;
    block->index = length - 1;
    int64_t result = CallZerithA(dictionary, kZerithVerify);
    block = ZerithBlock(dictionary);
    int64_t node = block->node;
    if (result == kVerifyPrefix || result == kVerifyWordAndPrefix) {
      NextSets(dictionary, node);
      // Continue one symbol further, with the word's first symbol.
      block = ZerithBlock(dictionary);
      block->word = word;
      block->node = node;
      block->index = 0;
      CallZerithA(dictionary, kZerithVerify);
    }
    if (trie && width == 1 && result != kVerifyNotThere) {
      uint8_t prefix[kZerithWordBufferSize];
      std::memcpy(prefix, word, static_cast<size_t>(length));
      Enumerate(dictionary, node, length, prefix);
    }
  }
  if (width == 1) {
    TZerithIterator iterator(dictionary);
    for (int backward = 0; backward < 2; backward++) {
      for (size_t at = 0; at < size && at < 8; at++) {
        long length;
        const auto* prefix = static_cast<const uint8_t*>(CutWord(data, size, at, 70, 1, &length));
        long more = iterator.Reset(prefix, at % 2 == 0, backward != 0);
        for (int i = 0; more && i < 300; i++)
          more = backward ? iterator.PreviousWord() : iterator.NextWord();
      }
    }
  }
}

// Adds and deletes words from the input on an editable copy; the trie must stay well formed.
void Edit(const uint8_t* data, size_t size) {
  Handle handle = NewHandle(size);
  if (handle == nullptr) return;
  std::memcpy(*handle, data, size);
  ZerithDictionary dictionary = BuildDictionaryFromHandle(handle);
  Check(dictionary != nullptr);
  long width = ZerithCharSizeOf(data[1]);
  for (size_t at = 0; at < size && at < 48; at += 3) {
    long length;
    void* word = CutWord(data, size, at, 1 + data[at] % 70, width, &length);
    ZerithAParmBlock* block = ZerithBlock(dictionary);
    block->word = word;
    block->attribute = data[at];
    block->result = data[at] & 1;
    CallZerithA(dictionary, at % 2 == 0 ? kZerithAdd : kZerithDelete);
    block = ZerithBlock(dictionary);
    Check(CheckTrieData(block->data, static_cast<size_t>(block->dataEnd - block->data)));
  }
  DisposDictionary(&dictionary);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitHostStandaloneHeap(16 * 1024 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  // The data in a block of exactly its own size, so that a read past it is caught.
  std::vector<uint8_t> data(input, input + size);
  ZerithDictionary dictionary = BuildDictionaryFromPtr(data.data(), data.size());
  if (dictionary == nullptr) {
    Check(zerithResult == kZerithNotDictionary || zerithResult == kZerithNoMemory);
    return 0;
  }
  Read(dictionary, data.data(), data.size());
  DisposDictionary(&dictionary);
  if (IsTrieType(data[1] & kZerithTypeMask)) Edit(data.data(), data.size());
  return 0;
}
