// The checker of dictionary data from outside (ROM data, binary objects, package parts): one walk over
// every node before any operation reads the data. It reads only through bounds-checked offsets, keeps
// its own stack (no recursion, however deep the data), and never changes the bytes.
#include "recognition/dictionaries/TrieFormat.h"

#include <vector>

bool ZerithHeaderAccepted(const uint8_t* data, size_t length) {
  return data != nullptr && length >= static_cast<size_t>(kZerithHeaderSize) && data[0] == kZerithMagic &&
         (data[1] & 3) != 0;
}

namespace {

// One sibling list being checked: where it must end (exactly, below a node with a right pointer; at
// most, below a last sibling), the symbol before, and whether the node above it is a last sibling (so
// that the level above ends where this one does).
struct STrieCheckLevel {
  size_t end;
  bool exact;
  bool parentIsLast;
  bool first;
  uint32_t previous;
};

uint32_t ReadCheckedSymbol(const uint8_t* data, size_t offset, size_t width) {
  return width == 2 ? (uint32_t{data[offset]} << 8) | data[offset + 1] : data[offset];
}

}  // namespace

bool CheckTrieData(const uint8_t* data, size_t length) {
  if (!ZerithHeaderAccepted(data, length) || !IsTrieType(data[1] & kZerithTypeMask)) return false;
  const size_t width = static_cast<size_t>(ZerithCharSizeOf(data[1]));
  const size_t attributeSize = data[1] >> kZerithAttributeShift;
  if (length == static_cast<size_t>(kZerithHeaderSize)) return true;
  std::vector<STrieCheckLevel> levels;
  levels.push_back({length, true, true, true, 0});
  size_t pos = kZerithRootOffset;
  for (;;) {
    STrieCheckLevel& level = levels.back();
    if (pos + width + 1 > level.end) return false;
    uint32_t symbol = ReadCheckedSymbol(data, pos, width);
    // A zero symbol could never be matched (words end at a zero) and would break the strings that the
    // next-symbol string writes.
    if (symbol == 0) return false;
    if (!level.first && symbol <= level.previous) return false;
    level.first = false;
    level.previous = symbol;
    uint8_t flag = data[pos + width];
    int rpClass = flag >> kZerithClassShift;
    if (rpClass == 0 && (flag & kZerithNibble) != 0) return false;
    size_t header = width + 1 + static_cast<size_t>(kZerithRPBytes[rpClass]);
    if (pos + header > level.end) return false;
    uint32_t rp = flag & kZerithNibble;
    if (rpClass == 2) rp = (rp << 8) | data[pos + width + 1];
    if (rpClass == 3)
      rp = (rp << 24) | (uint32_t{data[pos + width + 1]} << 16) | (uint32_t{data[pos + width + 2]} << 8) |
           data[pos + width + 3];
    if ((rpClass == 2 && rp < 16) || (rpClass == 3 && rp < 4096)) return false;
    bool leaf = (flag & kZerithLeaf) != 0;
    bool wordEnd = (flag & kZerithWordEnd) != 0;
    if (leaf && !wordEnd) return false;
    if (wordEnd) header += attributeSize;
    if (pos + header > level.end) return false;
    size_t childStart = pos + header;
    size_t sibling = childStart + rp;
    if (rpClass != 0 && sibling >= level.end) return false;
    if (!leaf) {
      if (levels.size() >= static_cast<size_t>(kZerithMaxDepth)) return false;
      size_t end = rpClass != 0 ? sibling : level.end;
      levels.push_back({end, rpClass != 0, rpClass == 0, true, 0});
      pos = childStart;
      continue;
    }
    if (rpClass != 0) {
      if (rp != 0) return false;
      pos = sibling;
      continue;
    }
    // A leaf that is the last sibling ends its level, and every level above whose node was a last
    // sibling too.
    size_t end = childStart;
    for (;;) {
      STrieCheckLevel done = levels.back();
      if (done.exact && end != done.end) return false;
      levels.pop_back();
      if (levels.empty()) return true;
      if (!done.parentIsLast) break;
    }
    pos = end;
  }
}

bool CheckDictionaryData(const uint8_t* data, size_t length) {
  if (!ZerithHeaderAccepted(data, length)) return false;
  uint8_t type = data[1] & kZerithTypeMask;
  if (IsTrieType(type)) return CheckTrieData(data, length);
  if (IsListType(type)) return CheckListData(data, length);
  return type == kZerithInert;
}
