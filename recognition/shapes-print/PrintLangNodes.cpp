// Transitions out of a dictionary state for the print search. Nothing here trusts an offset, a right
// pointer or a symbol string: each is compared with the dictionary's length before it is read.
//
// The dictionary block:
//
//   +0  length   4 bytes, host order: the bytes of the dictionary that follow
//   +4  data     byte 0 the magic, byte 1 the type (bits 0-2 the type, bits 4-7 the attribute size),
//                the nodes from byte 2; offsets below count from the start of the data
//
// List record (type 1), at offset n:
//
//   +0  string   big-endian u16 offset of a zero-terminated string of symbols
//   +2  flags    bit 0 a word may end after the symbol, bit 1 no child, bit 2 the state's last record
//   +3  child    big-endian u16 offset of the child state, only when bit 1 is clear
//   ..  attribute bytes (the attribute size)
//
// Trie node (types 3 and 7), at offset n:
//
//   +0  symbol
//   +1  flags    bits 7-6 the right pointer's size class (0, 0, 1 or 3 extra bytes), bit 5 no child,
//                bit 4 attribute bytes follow (a word ends here), bits 3-0 the right pointer's top bits
//   +2  the extra right-pointer bytes, big-endian, below the flag nibble
//   ..  attribute bytes, when bit 4 is set
//   ..  the first child
//
//   The next sibling starts at n + 2 + extra bytes + attribute size + right pointer; a node whose flag
//   byte is below 64 is the last of its siblings.
#include "recognition/shapes-print/PrintLangNodes.h"

#include <cstring>

#include "recognition/shapes-print/PrintGrammars.h"
#include "recognition/shapes-print/PrintStrokes.h"

uint64_t* LELTranCache = nullptr;
uint8_t* LELTranSymbols = nullptr;
long LELTranCacheNode = 0;
uintptr_t LELTranCacheLang = 0;

namespace {

constexpr uint8_t kLangListType = 1;
constexpr uint8_t kLangTrieCapitalType = 3;
constexpr uint8_t kLangTrieType = 7;
constexpr uint8_t kLangTypeMask = 7;
constexpr long kLangListWordEnd = 1;
constexpr long kLangListNoChild = 2;
constexpr long kLangListLast = 4;
constexpr long kLangTrieNoChild = 0x20;
constexpr long kLangTrieAttributes = 0x10;
constexpr long kLangTrieHasRight = 64;
constexpr long AckNodeSizeTab[4] = {0, 0, 1, 3};

struct LangBytes {
  const uint8_t* data;
  uint64_t length;
  uint8_t type;
  long attributeSize;
};

bool LangOpen(uintptr_t dict, LangBytes* out) {
  if (dict == 0) return false;
  const auto* block = reinterpret_cast<const uint8_t*>(dict);
  uint32_t length = 0;
  std::memcpy(&length, block, 4);
  if (length < 2) return false;
  out->data = block + 4;
  out->length = length;
  out->type = out->data[1] & kLangTypeMask;
  out->attributeSize = out->data[1] >> 4;
  return true;
}

// True when bytes [offset, offset + size) lie inside the data.
bool LangHas(const LangBytes& d, uint64_t offset, uint64_t size) {
  return offset <= d.length && size <= d.length - offset;
}

long LangWord(const LangBytes& d, uint64_t offset) {
  return (static_cast<long>(d.data[offset]) << 8) | d.data[offset + 1];
}

long LangListWalk(const LangBytes& d, uint64_t n) {
  long count = 0;
  while (n != 0 && LangHas(d, n, 3)) {
    const long flags = d.data[n + 2];
    const uint64_t string = static_cast<uint64_t>(LangWord(d, n));
    if (string >= d.length) break;
    const uint64_t recordSize = static_cast<uint64_t>((flags & kLangListNoChild) != 0 ? 3 : 5) +
                                static_cast<uint64_t>(d.attributeSize);
    if (!LangHas(d, n, recordSize)) break;
    for (uint64_t p = string; p < d.length && d.data[p] != 0; ++p) {
      if (count == kLangTransitionRoom) return count;
      LELTranSymbols[count] = d.data[p];
      LELTranCache[count++] = n | (static_cast<uint64_t>(d.data[p]) << 24);
    }
    if ((flags & kLangListLast) != 0) break;
    n += recordSize;
  }
  return count;
}

long LangTrieWalk(const LangBytes& d, uint64_t n) {
  long count = 0;
  while (LangHas(d, n, 2) && count < kLangTransitionRoom) {
    const long flags = d.data[n + 1];
    const long extra = AckNodeSizeTab[flags >> 6];
    if (!LangHas(d, n + 2, static_cast<uint64_t>(extra))) break;
    LELTranSymbols[count] = d.data[n];
    LELTranCache[count++] = n;
    if (flags < kLangTrieHasRight) break;
    uint64_t right = static_cast<uint64_t>(flags & 0x0F);
    for (long i = 0; i < extra; ++i)
      right = (right << 8) | d.data[n + 2 + static_cast<uint64_t>(i)];
    const uint64_t attributes =
        (flags & kLangTrieAttributes) != 0 ? static_cast<uint64_t>(d.attributeSize) : 0;
    n += 2 + static_cast<uint64_t>(extra) + attributes + right;
  }
  return count;
}

// The cache of recent walks: direct-mapped slots by dictionary and state, each with room for a
// state's transitions. Made on first use, so the search loop allocates nothing.
constexpr long kLangCachedWalks = 128;
struct LangCachedWalk {
  uintptr_t dict;
  long state;
  long count;
  bool valid;
};
LangCachedWalk* gLangWalks = nullptr;
uint64_t* gLangWalkEntries = nullptr;
uint8_t* gLangWalkSymbols = nullptr;

void LangReleaseCachedWalks() {
  TesFree(gLangWalks);
  gLangWalks = nullptr;
  TesFree(gLangWalkEntries);
  gLangWalkEntries = nullptr;
  TesFree(gLangWalkSymbols);
  gLangWalkSymbols = nullptr;
}

}  // namespace

long LELangCachedNumOut(uintptr_t dict, long state, const uint64_t** entries, const uint8_t** symbols) {
  if (gLangWalks == nullptr || gLangWalkEntries == nullptr || gLangWalkSymbols == nullptr) {
    LangReleaseCachedWalks();
    auto* walks = static_cast<LangCachedWalk*>(
        TesAllocate(kLangCachedWalks * static_cast<long>(sizeof(LangCachedWalk))));
    for (long i = 0; i < kLangCachedWalks; ++i)
      walks[i].valid = false;
    gLangWalks = walks;
    gLangWalkEntries = static_cast<uint64_t*>(
        TesAllocate(kLangCachedWalks * kLangTransitionRoom * static_cast<long>(sizeof(uint64_t))));
    gLangWalkSymbols = static_cast<uint8_t*>(TesAllocate(kLangCachedWalks * kLangTransitionRoom));
  }
  const uint64_t key = static_cast<uint64_t>(dict) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(state);
  const long slot = static_cast<long>((key ^ (key >> 29)) % kLangCachedWalks);
  LangCachedWalk& walk = gLangWalks[slot];
  uint64_t* slotEntries = gLangWalkEntries + slot * kLangTransitionRoom;
  uint8_t* slotSymbols = gLangWalkSymbols + slot * kLangTransitionRoom;
  if (!walk.valid || walk.dict != dict || walk.state != state) {
    walk.valid = false;
    const long count = LELangNodeNumOut(dict, state);
    std::memcpy(slotEntries, LELTranCache, static_cast<size_t>(count) * sizeof(uint64_t));
    std::memcpy(slotSymbols, LELTranSymbols, static_cast<size_t>(count));
    walk = LangCachedWalk{dict, state, count, true};
  }
  *entries = slotEntries;
  *symbols = slotSymbols;
  return walk.count;
}

void LELangForgetCachedWalks() {
  if (gLangWalks == nullptr) return;
  for (long i = 0; i < kLangCachedWalks; ++i)
    gLangWalks[i].valid = false;
}

void LEquiesant() {
  LangReleaseCachedWalks();
  TesFree(LELTranCache);
  LELTranCache = nullptr;
  TesFree(LELTranSymbols);
  LELTranSymbols = nullptr;
  LELTranCacheNode = 0;
  LELTranCacheLang = 0;
}

long LELangNodeNumOut(uintptr_t dict, long state) {
  if (LELTranCache == nullptr)
    LELTranCache =
        static_cast<uint64_t*>(TesAllocate(kLangTransitionRoom * static_cast<long>(sizeof(uint64_t))));
  if (LELTranSymbols == nullptr) LELTranSymbols = static_cast<uint8_t*>(TesAllocate(kLangTransitionRoom));
  LELTranCacheNode = state;
  LELTranCacheLang = dict;
  LangBytes d{};
  if (state == kLangWordEnd || !LangOpen(dict, &d)) return 0;
  const auto n = static_cast<uint64_t>(state & ~kLangWordEnd);
  if (d.type == kLangListType) return LangListWalk(d, n);
  if (d.type == kLangTrieCapitalType || d.type == kLangTrieType) return LangTrieWalk(d, n);
  return 0;
}

unsigned char LELangSymbol(uintptr_t dict, uint64_t entry) {
  LangBytes d{};
  if (!LangOpen(dict, &d)) return 0;
  if (d.type == kLangListType) return static_cast<unsigned char>(entry >> 24);
  return LangHas(d, entry, 1) ? d.data[entry] : 0;
}

long LELangNextState(uintptr_t dict, uint64_t entry) {
  LangBytes d{};
  if (!LangOpen(dict, &d)) return kLangWordEnd;
  if (d.type == kLangListType) {
    const uint64_t n = entry & 0xFFFFFF;
    if (!LangHas(d, n, 3)) return kLangWordEnd;
    const long flags = d.data[n + 2];
    long state = kLangWordEnd;
    if ((flags & kLangListNoChild) == 0) {
      if (!LangHas(d, n, 5)) return kLangWordEnd;
      state = LangWord(d, n + 3);
    }
    if ((flags & kLangListWordEnd) != 0) state |= kLangWordEnd;
    return state;
  }
  if (!LangHas(d, entry, 2)) return kLangWordEnd;
  const long flags = d.data[entry + 1];
  if ((flags & kLangTrieNoChild) != 0) return kLangWordEnd;
  long state = static_cast<long>(entry) + 2 + AckNodeSizeTab[flags >> 6];
  if ((flags & kLangTrieAttributes) != 0) state = (state + d.attributeSize) | kLangWordEnd;
  return state;
}
