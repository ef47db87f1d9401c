// What the dictionary tests share: words as symbol vectors, dictionaries made over copies of bytes,
// the engine's operations with plain arguments, and an independent writer of the trie format that
// gives the bytes a set of words must have.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "recognition/dictionaries/DictionaryEngine.h"
#include "recognition/dictionaries/TrieFormat.h"

namespace DictionaryTestSupport {

using Bytes = std::vector<uint8_t>;
using Symbols = std::vector<uint16_t>;
using WordMap = std::map<Symbols, uint64_t>;

// The words "a", "at" and "be" in a type-7 trie without attributes.
inline const Bytes kExample{0x61, 0x07, 0x61, 0x52, 0x74, 0x30, 0x62, 0x00, 0x65, 0x30};

inline Symbols ToSymbols(const std::string& text) {
  Symbols s;
  for (unsigned char c : text)
    s.push_back(c);
  return s;
}

inline std::string ToText(const Symbols& symbols) {
  std::string s;
  for (uint16_t c : symbols)
    s.push_back(static_cast<char>(c));
  return s;
}

inline Bytes DataOf(ZerithDictionary dictionary) {
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  CheckDictPtrs(block);
  return Bytes(block->data, block->dataEnd);
}

// A dictionary over a copy of the bytes in a real handle, which the engine may edit.
inline ZerithDictionary FromBytes(const Bytes& bytes) {
  Handle handle = NewHandle(bytes.size());
  if (handle == nullptr) return nullptr;
  std::memcpy(*handle, bytes.data(), bytes.size());
  ZerithDictionary dictionary = BuildDictionaryFromHandle(handle);
  if (dictionary == nullptr) DisposHandle(handle);
  return dictionary;
}

// Word buffers kept beside the engine's own, so that a test never depends on the shared ones.
inline uint8_t gTestWord8[300];
inline uint16_t gTestWord16[300];

inline void SetWord(ZerithDictionary dictionary, const Symbols& word) {
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  uint8_t kind = reinterpret_cast<uint8_t*>(*block->dataHandle)[1];
  if (ZerithCharSizeOf(kind) == 2) {
    for (size_t i = 0; i < word.size(); i++)
      gTestWord16[i] = word[i];
    gTestWord16[word.size()] = 0;
    block->word = gTestWord16;
  } else {
    for (size_t i = 0; i < word.size(); i++)
      gTestWord8[i] = static_cast<uint8_t>(word[i]);
    gTestWord8[word.size()] = 0;
    block->word = gTestWord8;
  }
}

struct SVerify {
  int64_t result;
  int64_t node;
  int64_t index;
  int64_t next;
  uint64_t attribute;
};

inline SVerify Verify(ZerithDictionary dictionary, const Symbols& word) {
  SetWord(dictionary, word);
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  block->node = 0;
  block->index = static_cast<int64_t>(word.size()) - 1;
  block->attribute = 0xDEAD;
  CallZerithA(dictionary, kZerithVerify);
  block = ZerithBlock(dictionary);
  return {block->result, block->node, block->index, block->nextSymbol, block->attribute};
}
inline SVerify Verify(ZerithDictionary dictionary, const std::string& word) {
  return Verify(dictionary, ToSymbols(word));
}

inline int64_t Add(ZerithDictionary dictionary, const Symbols& word, uint64_t attribute = 0) {
  SetWord(dictionary, word);
  ZerithBlock(dictionary)->attribute = attribute;
  return CallZerithA(dictionary, kZerithAdd);
}
inline int64_t Add(ZerithDictionary dictionary, const std::string& word, uint64_t attribute = 0) {
  return Add(dictionary, ToSymbols(word), attribute);
}

inline int64_t Delete(ZerithDictionary dictionary, const Symbols& word, int64_t mode = kDeleteWord) {
  SetWord(dictionary, word);
  ZerithBlock(dictionary)->result = mode;
  return CallZerithA(dictionary, kZerithDelete);
}
inline int64_t Delete(ZerithDictionary dictionary, const std::string& word, int64_t mode = kDeleteWord) {
  return Delete(dictionary, ToSymbols(word), mode);
}

// Change of attribute takes the word as 8-bit characters whatever the symbol width.
inline int64_t ChangeAttribute(ZerithDictionary dictionary, const Symbols& word, uint64_t attribute) {
  for (size_t i = 0; i < word.size(); i++)
    gTestWord8[i] = static_cast<uint8_t>(word[i]);
  gTestWord8[word.size()] = 0;
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  block->word = gTestWord8;
  block->attribute = attribute;
  return CallZerithA(dictionary, kZerithChangeAttribute);
}

// Runs an enumeration operation (5 or 6) with the mode over the 8-bit buffer holding `current`;
// answers the result and leaves the word produced in `current`.
inline int64_t Enumerate(ZerithDictionary dictionary, long operation, int64_t mode, std::string& current,
                         int64_t prefixNode = 0, int64_t prefixLength = 0, uint64_t* attribute = nullptr) {
  static uint8_t buffer[kZerithWordBufferSize];
  std::memset(buffer, 0, sizeof buffer);
  std::memcpy(buffer, current.data(), current.size());
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  block->word = buffer;
  block->node = prefixNode;
  block->index = prefixLength;
  block->result = mode;
  int64_t result = CallZerithA(dictionary, operation);
  if (result == kScanDone) current = reinterpret_cast<const char*>(buffer);
  if (attribute != nullptr) *attribute = ZerithBlock(dictionary)->attribute;
  return result;
}

// Every word from the first on, and from the last back.
inline std::vector<std::string> EnumerateAll(ZerithDictionary dictionary, bool backward) {
  std::vector<std::string> words;
  std::string word;
  if (Enumerate(dictionary, kZerithFirstLast, backward ? 1 : 0, word) != kScanDone) return words;
  words.push_back(word);
  while (Enumerate(dictionary, kZerithNextPrevious, backward ? 1 : 0, word) == kScanDone) {
    words.push_back(word);
    if (words.size() > 100000) break;
  }
  return words;
}

struct SReported {
  intptr_t symbol;
  uint32_t state;
  uint64_t attribute;
  bool operator==(const SReported&) const = default;
};

inline long RecordSymbol(void* context, intptr_t symbol, uint32_t state, uint64_t attribute) {
  static_cast<std::vector<SReported>*>(context)->push_back({symbol, state, attribute});
  return 0;
}

// The next-symbol set below a node (0: the root level).
inline std::vector<SReported> NextSet(ZerithDictionary dictionary, int64_t node, int64_t* result = nullptr) {
  std::vector<SReported> reported;
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  block->node = node;
  block->callbackContext = &reported;
  block->callback = RecordSymbol;
  int64_t r = CallZerithA(dictionary, kZerithNextSet);
  if (result != nullptr) *result = r;
  return reported;
}

// A 2-byte symbol as the next-symbol set reports it: its two stored bytes loaded in host order.
inline intptr_t StoredSymbol16(uint16_t symbol) {
  uint8_t stored[2] = {static_cast<uint8_t>(symbol >> 8), static_cast<uint8_t>(symbol)};
  uint16_t loaded;
  std::memcpy(&loaded, stored, 2);
  return loaded;
}

// The trie format written directly from a set of words: the bytes the engine must keep.
class TCanonicalTrie {
 public:
  TCanonicalTrie(uint8_t kind) : fKind(kind) {}

  Bytes Encode(const WordMap& words) const {
    SNode root;
    for (const auto& [word, attribute] : words) {
      SNode* node = &root;
      for (uint16_t symbol : word)
        node = &node->children[symbol];
      node->ends = true;
      node->attribute = attribute;
    }
    Bytes bytes{kZerithMagic, fKind};
    Bytes level = EncodeLevel(root);
    bytes.insert(bytes.end(), level.begin(), level.end());
    return bytes;
  }

 private:
  struct SNode {
    std::map<uint16_t, SNode> children;
    bool ends = false;
    uint64_t attribute = 0;
  };

  Bytes EncodeLevel(const SNode& parent) const {
    Bytes out;
    long width = ZerithCharSizeOf(fKind);
    long attributeSize = fKind >> kZerithAttributeShift;
    size_t i = 0;
    for (const auto& [symbol, node] : parent.children) {
      bool last = ++i == parent.children.size();
      Bytes below = EncodeLevel(node);
      uint32_t rp = static_cast<uint32_t>(below.size());
      int rpClass = last ? 0 : rp < 16 ? 1 : rp < 4096 ? 2 : 3;
      if (width == 2) out.push_back(static_cast<uint8_t>(symbol >> 8));
      out.push_back(static_cast<uint8_t>(symbol));
      uint8_t flag = static_cast<uint8_t>(rpClass << 6);
      if (node.children.empty()) flag |= kZerithLeaf;
      if (node.ends) flag |= kZerithWordEnd;
      if (rpClass == 1) flag |= rp & 0xF;
      if (rpClass == 2) flag |= (rp >> 8) & 0xF;
      if (rpClass == 3) flag |= (rp >> 24) & 0xF;
      out.push_back(flag);
      if (rpClass == 2) out.push_back(static_cast<uint8_t>(rp));
      if (rpClass == 3) {
        out.push_back(static_cast<uint8_t>(rp >> 16));
        out.push_back(static_cast<uint8_t>(rp >> 8));
        out.push_back(static_cast<uint8_t>(rp));
      }
      if (node.ends)
        for (long b = attributeSize - 1; b >= 0; b--)
          out.push_back(b < 8 ? static_cast<uint8_t>(node.attribute >> (8 * b)) : 0);
      out.insert(out.end(), below.begin(), below.end());
    }
    return out;
  }

  uint8_t fKind;
};

}  // namespace DictionaryTestSupport

namespace DictionaryTestSupport {
inline void PrintTo(const SReported& r, std::ostream* os) {
  *os << "{symbol " << r.symbol << ", state 0x" << std::hex << r.state << std::dec << ", attribute " << r.attribute
      << "}";
}
}  // namespace DictionaryTestSupport
