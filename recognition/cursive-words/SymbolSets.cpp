// Symbol sets from dictionary chains, the charset and punctuation lists, triads and word lookups. The
// prefix handed to the engine is copied into a local buffer of the engine's word size; nothing here
// allocates.
#include "recognition/cursive-words/SymbolSets.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "recognition/cursive-trajectory/CursiveCharacters.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/dictionaries/CursiveResources.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/TrieFormat.h"

namespace symbol_sets_cpp {
namespace {

// Gathers the symbols that may follow the current word prefix, from dictionary chains or from
// fixed character lists. GF_VocSymbolSet and GF_LexDbSymbolSet share GF_VocOrLexSymbolSet, which
// walks a chain, places each dictionary at the prefix and lets a callback hand the next symbols to
// Collect; the entries are then packed in ascending code order. An entry's node and mask
// correspond to those of the lexical state, which let one dictionary resume without checking the
// prefix again. The triad functions read a packed table of two-bit classes for three letters.
constexpr std::array<uint8_t, 256> MakeTriadsMapping() {
  std::array<uint8_t, 256> t{};
  t[0x20] = 1;
  t[0x27] = 40;
  // 98 and 99 lie beyond the 40 letters of the triad table, so TriadClass answers 0 for them.
  t[0x2F] = 99;
  t[0x40] = 98;
  for (int c = 0; c < 26; ++c) {
    t[0x41 + c] = static_cast<uint8_t>(2 + c);
    t[0x61 + c] = static_cast<uint8_t>(2 + c);
  }
  struct SGroup {
    uint8_t value;
    // Unused places hold 0 and are skipped when the groups are applied.
    std::array<uint8_t, 6> codes;
  };
  // Values 2 to 27 are the plain letters' own indexes, so codes with such a value share that
  // letter's triads: 6 is 2 + 4, the index of e. Values 28 to 39 are indexes no plain letter has.
  constexpr SGroup groups[] = {
      {29, {0x80, 0x88, 0x8A, 0xCB}},
      {28, {0x81, 0x8C}},
      {30, {0x82, 0x8D}},
      {31, {0x83, 0x8E}},
      {35, {0x89, 0xE5}},
      {36, {0x8F, 0xE9}},
      {37, {0x90, 0xE6}},
      {38, {0x94, 0xEB}},
      {32, {0x95, 0xEC}},
      {33, {0x85, 0x99, 0x9A, 0xEF}},
      {34, {0x86, 0x9D, 0x9F, 0xF4}},
      {39, {0x9E, 0xF3}},
      {2, {0x87, 0x8B, 0xCC, 0xE7}},
      {6, {0x91, 0xE8}},
      {10, {0x92, 0x93, 0xEA, 0xED}},
      {15, {0x84, 0x96}},
      {16, {0x97, 0x98, 0x9B, 0xCD, 0xEE, 0xF1}},
      {20, {0xA7}},
      {22, {0x9C, 0xF2}},
      {26, {0xD8, 0xD9}},
  };
  for (const SGroup& g : groups)
    for (uint8_t code : g.codes)
      if (code != 0) t[code] = g.value;
  return t;
}

constexpr std::array<uint8_t, 256> kTriadsMapping = MakeTriadsMapping();
constexpr long kTriadLetters = 40;
constexpr long kTriadsSize = kTriadLetters * kTriadLetters * 10;

bool Seen(const SSymbolCollector* collector, int s) {
  // The highest bit of each word stands for its lowest symbol: s = 33 is bit 30 of word 1. Collect
  // must set the bits by the same rule.
  return (collector->seen[s / 32] >> (31 - s % 32) & 1) != 0;
}

// Merges a reported symbol into its entry, which is found by symbol code until the set is packed.
// Dictionaries report in chain order, so the node kept belongs to the lowest bit of the mask;
// GF_VocOrLexSymbolSet depends on that when it resumes from a stored node.
void Collect(SSymbolCollector* collector, int s, uint32_t state, uint64_t attribute) {
  bool leaf = (state & kZerithStateLeaf) != 0;
  bool wordEnd = (state & kZerithStateWordEnd) != 0;
  uint8_t type = leaf ? kWordEndsOnly : wordEnd ? kWordEndsGoesOn : kWordPrefix;
  SSymbolEntry& entry = collector->buffer->entry[s];
  uint32_t node = state & kZerithStateNode;
  if (!Seen(collector, s)) {
    entry = SSymbolEntry{};
    entry.type = type;
    entry.attribute = static_cast<uint8_t>(attribute);
    entry.mask = collector->bit;
    entry.node = node;
    collector->seen[s / 32] |= 1u << (31 - s % 32);
    return;
  }
  // The dictionaries so far only ended a word here and cannot go on, so mask and node start
  // afresh: mask 1 from position 0 becomes 4 when position 2 continues. The earlier word's
  // attribute stays.
  if (!leaf && entry.type == kWordEndsOnly) {
    entry.mask = collector->bit;
    entry.node = node;
    entry.type = kWordEndsGoesOn;
    return;
  }
  // A leaf adds no bit, since nothing follows it in that dictionary. The node stays that of the
  // first dictionary that goes on.
  if (!leaf) entry.mask |= collector->bit;
  // A word end found after a mere prefix raises the type and replaces the attribute stored with
  // the prefix.
  if ((wordEnd || leaf) && entry.type == kWordPrefix) {
    entry.type = kWordEndsGoesOn;
    entry.attribute = static_cast<uint8_t>(attribute);
  }
}

// Whether the dictionary's next-symbol set reports character classes (the list kinds).
bool ReportsClasses(ZerithDictionary dictionary) {
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  CheckDictPtrs(block);
  return IsListType(ZerithKind(block) & kZerithTypeMask);
}

// The word of the lexical state cut at its prefix length (reversed when asked), zero-terminated.
long PrefixOf(const lex_data_type* lex, uint8_t prefix[kLexWordSize]) {
  // One byte is kept for the closing zero. A zero inside the word also ends the prefix, so the
  // returned length can be less than prefix_length.
  long length = std::clamp<long>(lex->prefix_length, 0, kLexWordSize - 1);
  long n = 0;
  while (n < length && lex->word[n] != 0)
    ++n;
  for (long k = 0; k < n; ++k)
    prefix[k] = lex->reverse != 0 ? lex->word[n - 1 - k] : lex->word[k];
  prefix[n] = 0;
  return n;
}

}  // namespace
}  // namespace symbol_sets_cpp

using namespace symbol_sets_cpp;

const std::array<uint8_t, 256> triads_mapping = kTriadsMapping;

int TriadIndex(int symbol) {
  return symbol >= 0 && symbol < 256 ? kTriadsMapping[static_cast<size_t>(symbol)] : 0;
}

int TriadClass(const uint8_t* triads, long a, long b, long i) {
  if (triads == nullptr || a < 0 || b < 0 || i < 0 || a >= kTriadLetters || b >= kTriadLetters ||
      i >= kTriadLetters)
    return 0;
  // Each pair of letters has 10 bytes, four third letters to a byte. For a = 2, b = 3, i = 6 this
  // is byte 800 + 30 + 1 = 831, and the class is in its bits 4 and 5.
  long at = a * 400 + b * 10 + i / 4;
  if (at >= kTriadsSize) return 0;
  return triads[at] >> (2 * (i % 4)) & 3;
}

long Enum_fcn9CB(void* context, intptr_t symbol, uint32_t state, uint64_t attribute) {
  auto* collector = static_cast<SSymbolCollector*>(context);
  // Packing starts at symbol 1, so 0 would be lost; a code past the set would write outside the
  // buffer.
  if (symbol <= 0 || symbol >= kSymbolSetSize) return 0;
  Collect(collector, static_cast<int>(symbol), state, attribute);
  return 0;
}

// The symbol argument carries the address of a zero-ended class string here. Its characters all
// get the same state, so one node serves the whole class.
long Lex_fcn9CB(void* context, intptr_t classString, uint32_t state, uint64_t) {
  auto* collector = static_cast<SSymbolCollector*>(context);
  const auto* c = reinterpret_cast<const uint8_t*>(classString);
  if (c == nullptr) return 0;
  for (; *c != 0; ++c)
    Collect(collector, *c, state, 0);
  return 0;
}

bool VocabularyFilterExcludes(long filter, int64_t id) {
  // The vocabulary source takes everything but the inner and after words, while the other two take
  // just their own dictionary. An unlisted filter excludes nothing.
  switch (filter) {
    case kSourceVocabulary:
      return id == kInnerWordsDictionary || id == kAfterWordsDictionary;
    case kSourceInnerWords:
      return id != kInnerWordsDictionary;
    case kSourceAfterWords:
      return id != kAfterWordsDictionary;
    default:
      return false;
  }
}

// Returns the number of entries, with an empty entry after the last. A null argument gives 0 and
// leaves the buffer untouched.
long GF_VocOrLexSymbolSet(lex_data_type* lex, fw_buf_type* buffer, bool lexical, TDictChain* chain) {
  if (lex == nullptr || buffer == nullptr || chain == nullptr) return 0;
  uint8_t prefix[kLexWordSize];
  long length = PrefixOf(lex, prefix);
  uint8_t mask = lexical ? lex->lex_mask : lex->voc_mask;
  uint32_t storedNode = lexical ? lex->lex_node : lex->voc_node;
  SSymbolCollector collector{};
  collector.buffer = buffer;
  std::memset(buffer, 0, sizeof *buffer);
  // The stored node fits a single dictionary, so this flag is cleared after the first one asked.
  // With an empty prefix each dictionary starts at node 0 instead.
  bool useNode = length > 0;
  for (int position = 0; position < kChainPositions; ++position) {
    ZerithDictionary dictionary = chain->PositionToHandle(static_cast<unsigned long>(position));
    if (dictionary == nullptr) break;
    // A clear bit marks a dictionary that cannot continue this prefix. Positions past the mask
    // have no bit, so they are checked with VerifyString on each call.
    if (length > 0 && position < kMaskPositions && (mask >> position & 1) == 0) continue;
    // The lexical chain's callback reads the class strings of list dictionaries. Chains take a
    // dictionary by its frame's type, whatever its kind (a script's word dictionary, the symbols
    // dictionary): a trie there reports symbols, not classes, and is not asked.
    if (lexical && !ReportsClasses(dictionary)) continue;
    ZerithAParmBlock* block = ZerithBlock(dictionary);
    if (!lexical && VocabularyFilterExcludes(lex->voc_filter, block->dictionaryId)) continue;
    // The first dictionary of the mask goes on from the stored node; the others verify the prefix.
    if (useNode && position < kMaskPositions) {
      block->node = storedNode;
    } else if (length > 0) {
      int64_t code = VerifyString(dictionary, prefix, nullptr, nullptr, nullptr);
      if (code == kZerithNotThere) continue;
    } else {
      block->node = 0;
    }
    block = ZerithBlock(dictionary);
    block->callback = lexical ? Lex_fcn9CB : Enum_fcn9CB;
    block->callbackContext = &collector;
    collector.bit = position < kMaskPositions ? static_cast<uint8_t>(1u << position) : 0;
    CallZerithA(dictionary, kZerithNextSet);
    block = ZerithBlock(dictionary);
    // The collector is a local of this call, so its address must not remain in the block after the
    // return.
    block->callback = nullptr;
    block->callbackContext = nullptr;
    useNode = false;
  }
  long n = 0;
  for (int s = 1; s < kSymbolSetSize; ++s) {
    if (!Seen(&collector, s)) continue;
    SSymbolEntry entry = buffer->entry[s];
    entry.sym = static_cast<uint8_t>(s);
    entry.coefficient = lexical ? 4 : 0;
    // Packing in place works because n is always below s: with symbols 97 and 99, entry 97 moves
    // to 0 and 99 to 1, and no unread entry is overwritten.
    buffer->entry[n++] = entry;
  }
  if (n < kSymbolSetSize) buffer->entry[n] = SSymbolEntry{};
  return n;
}

long GF_VocSymbolSet(lex_data_type* lex, fw_buf_type* buffer) {
  return GF_VocOrLexSymbolSet(lex, buffer, false, lex != nullptr ? lex->voc_chain : nullptr);
}

long GF_LexDbSymbolSet(lex_data_type* lex, fw_buf_type* buffer) {
  return GF_VocOrLexSymbolSet(lex, buffer, true, lex != nullptr ? lex->lex_chain : nullptr);
}

int GetWordAttributeAndID(lex_data_type* lex, long* id, long* attribute) {
  *id = 0;
  *attribute = 0;
  bool lexical = false;
  TDictChain* chain = nullptr;
  // The vocabulary bit wins when both source bits are set.
  if ((lex->source & 1) != 0) {
    chain = lex->voc_chain;
  } else if ((lex->source & 2) != 0) {
    chain = lex->lex_chain;
    lexical = true;
  }
  if (chain == nullptr) return 1;
  uint8_t word[kLexWordSize];
  long n = 0;
  // The lookup takes the word up to its closing zero and ignores prefix_length, unlike PrefixOf.
  while (n < kLexWordSize - 1 && lex->word[n] != 0)
    ++n;
  for (long k = 0; k < n; ++k)
    word[k] = lex->reverse != 0 ? lex->word[n - 1 - k] : lex->word[k];
  word[n] = 0;
  if (n == 0) return 1;
  for (int position = 0; position < kChainPositions; ++position) {
    ZerithDictionary dictionary = chain->PositionToHandle(static_cast<unsigned long>(position));
    if (dictionary == nullptr) return 1;
    if (!lexical && VocabularyFilterExcludes(lex->voc_filter, ZerithBlock(dictionary)->dictionaryId))
      continue;
    const uint64_t* found = nullptr;
    int64_t code = VerifyString(dictionary, word, nullptr, &found, nullptr);
    // A string that is only a prefix does not count as found. The first dictionary in chain order
    // that holds the whole word gives the id, and the lexical chain leaves the attribute at 0.
    if (code != kZerithWordAndPrefix && code != kZerithWordOnly) continue;
    *id = static_cast<long>(ZerithBlock(dictionary)->dictionaryId);
    *attribute = !lexical && found != nullptr ? static_cast<long>(*found) : 0;
    return 0;
  }
  return 1;
}

// Bit 0 of which selects the user chain, otherwise the main one is taken. On failure the answer is
// 1 and voc_chain keeps its old value.
int AssignDictionaries(long which, long index, lex_data_type* lex, rc_type* rc) {
  if (rc == nullptr || index < 0 || index >= kRCVocabularyCount) return 1;
  auto* handle = static_cast<Handle>(rc->voc[index]);
  auto* vocabulary = static_cast<SVocabulary*>(handle != nullptr ? GetQuilPtr(handle) : nullptr);
  if (vocabulary == nullptr) return 1;
  void* chain = (which & 1) != 0 ? vocabulary->userChains[0] : vocabulary->mainChains[0];
  if (chain == nullptr) return 1;
  lex->voc_chain = static_cast<TDictChain*>(chain);
  return 0;
}

int SetupVocHandle(lex_data_type* lex, long source) {
  if (source != kSourceVocabulary && source != kSourceInnerWords && source != kSourceAfterWords) return 1;
  // Affects later vocabulary lookups by GF_VocSymbolSet and GetWordAttributeAndID; the lexical
  // chain ignores the filter.
  lex->voc_filter = source;
  return 0;
}

int SortSymBuf(long, fw_buf_type*) {
  return 0;
}

namespace symbol_sets_cpp {
namespace {

bool Listed(const SSymbolEntry* list, long n, uint8_t c) {
  for (long k = 0; k < n; ++k)
    if (list[k].sym == c) return true;
  return false;
}

// Does not check for room, so callers must test n against the list size before each call.
void AddEntry(SSymbolEntry* list, long* n, uint8_t c, uint8_t type, uint8_t attribute, uint8_t coefficient) {
  SSymbolEntry& entry = list[(*n)++];
  entry = SSymbolEntry{};
  entry.sym = c;
  entry.type = type;
  entry.attribute = attribute;
  entry.coefficient = coefficient;
}

}  // namespace
}  // namespace symbol_sets_cpp

// Returns the count and writes no closing entry; characters beyond the list size are dropped
// without notice.
long BuildCharsetList(rc_type* rc, SSymbolEntry list[kCharsetListSize]) {
  long n = 0;
  uint16_t classes = RCGetH(rc, kRCCharClasses);
  uint16_t symbolFlags = RCGetH(rc, 30);
  bool capitals = (symbolFlags & (2 | 8)) != 0;
  if ((classes & 1) != 0 && rc->alpha_charset != nullptr) {
    for (const unsigned char* c = rc->alpha_charset; *c != 0 && n < kCharsetListSize; ++c) {
      AddEntry(list, &n, *c, kWordEndsGoesOn, kCharsetLetter, 4);
      // Room is tested again because the lower-case letter may just have taken the last place.
      if (capitals && IsLower(*c) && n < kCharsetListSize)
        AddEntry(list, &n, static_cast<uint8_t>(ToUpper(*c)), kWordEndsGoesOn, kCharsetLetter, 4);
    }
  }
  struct SClass {
    uint16_t bit;
    const unsigned char* string;
    uint8_t attribute;
    uint8_t coefficient;
  };
  // The order decides for a character in several enabled sets, since the first class to add it
  // keeps it: one in both a punctuation and the math set stays punctuation.
  const SClass others[] = {{2, rc->num_charset, kCharsetDigit, 3},
                           {16, rc->epunct_charset, kCharsetPunctuation, 4},
                           {8, rc->lpunct_charset, kCharsetPunctuation, 4},
                           {32, rc->other_charset, kCharsetOther, 4},
                           {4, rc->math_charset, kCharsetMath, 4}};
  for (const SClass& k : others) {
    if ((classes & k.bit) == 0 || k.string == nullptr) continue;
    for (const unsigned char* c = k.string; *c != 0 && n < kCharsetListSize; ++c)
      if (!Listed(list, n, *c)) AddEntry(list, &n, *c, kWordEndsGoesOn, k.attribute, k.coefficient);
  }
  return n;
}

long BuildPunctuationList(const unsigned char* string, uint8_t type,
                          SSymbolEntry list[kPunctuationListSize]) {
  long n = 0;
  // A null string gives an empty list. Repeated characters are kept here, unlike in the non-letter
  // classes of BuildCharsetList.
  for (const unsigned char* c = string; c != nullptr && *c != 0 && n < kPunctuationListSize; ++c)
    AddEntry(list, &n, *c, type, 0, 2);
  return n;
}
