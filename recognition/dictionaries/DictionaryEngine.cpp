// The dictionary engine: builders, the dispatcher and the trie operations (verify, add, delete, change
// of attribute, next-symbol sets and strings, enumeration). Every operation first follows its block's
// data handle (`CheckDictPtrs`); node offsets, never addresses, are kept across anything that may move
// the data. Data from outside is checked whole by the builders, so the readers here step only along
// pointers that the checker has seen; the edits keep the format's invariants, so they stay true.
#include "recognition/dictionaries/DictionaryEngine.h"

#include <cstring>

#include "base/RomBugs.h"
#include "recognition/dictionaries/ListDictionaries.h"
#include "recognition/dictionaries/TrieFormat.h"

// Runs dictionary operations on packed tries held in one relocatable block of bytes. A caller
// fills the dictionary's parameter block and calls CallZerithA or CallZerithANoLock, which make
// that block current in AE_Parms and choose trie or list code by the type bits in the data;
// answers come back in the same block. Searches and enumeration walk nodes by offset, while add
// and delete shift the bytes in place and then correct the right pointers of the path through a
// shared fix-up stack. Builders check or create the data and wrap it in a block. The globals serve
// one operation at a time.
int64_t zerithResult = 0;
// The node primitives work on this block implicitly, so CheckDictPtrs must have set it before they
// run.
ZerithAParmBlock* AE_Parms = nullptr;
int64_t gZerithFixups[kZerithFixupDepth];
// The stack grows downward: the top equals the depth when empty, and a push decrements it first.
long gZerithFixupTop = kZerithFixupDepth;
// SetUpBlock points the word field of new blocks at these two shared buffers, so a word or result
// left there can be overwritten by an operation on another dictionary.
uint8_t gZerithWordBuffer[kZerithWordBufferSize];
uint16_t gZerithWordBuffer16[kZerithWordBuffer16Size];
uint8_t gZerithNextSymbolCell[6];
uint64_t gZerithAttributeCell;
int64_t gZerithChainPositionCell;

namespace {

// The dictionary whose operation is under way: its block is found again through it after the data
// handle changes size (a resize may move an unlocked block).
ZerithDictionary sEngineDictionary = nullptr;

uint8_t* EngineData() { return AE_Parms->data; }
// Bytes in use, which may be fewer than allocatedSize; the difference is slack for later adds.
long UsedSize() { return static_cast<long>(AE_Parms->dataEnd - AE_Parms->data); }
uint8_t EngineType() { return AE_Parms->data[1] & kZerithTypeMask; }
// Data with nothing behind the header has no root list, so a walk must test this before reading at
// the root offset.
bool EmptyData() { return UsedSize() <= kZerithHeaderSize; }
// Whether a node offset handed in by a caller lies among the nodes.
bool NodeInData(int64_t node) { return node >= kZerithRootOffset && node < UsedSize(); }

// After the data handle changed size: the block and its data as they now lie.
void RefreshAfterResize() { CheckDictPtrs(ZerithBlock(sEngineDictionary)); }

}  // namespace

uint8_t ZerithKind(const ZerithAParmBlock* block) { return block->data[1]; }

long ZerithCharSize() { return ZerithCharSizeOf(AE_Parms->data[1]); }

// ---- Node primitives. They work on `AE_Parms`, take and give offsets from the start of the data.

namespace {

long CharSize() { return ZerithCharSize(); }

// Two-byte symbols are stored high byte first, independent of the host's byte order.
uint32_t GetSymbol(long node) {
  const uint8_t* p = EngineData() + node;
  return CharSize() == 2 ? (uint32_t{p[0]} << 8) | p[1] : p[0];
}

// The flag byte follows the symbol and packs the pointer class, the leaf and word-end bits and the
// pointer's top four bits. The reference goes stale when the data moves, so fetch it again after
// opening a gap.
uint8_t& FlagByte(long node) { return EngineData()[node + CharSize()]; }
int RPClass(long node) { return FlagByte(node) >> kZerithClassShift; }
bool HasRP(long node) { return RPClass(node) != 0; }
bool IsLeaf(long node) { return (FlagByte(node) & kZerithLeaf) != 0; }
bool EndsWord(long node) { return (FlagByte(node) & kZerithWordEnd) != 0; }

// Bytes beyond the flag byte: none for class 1, one for class 2 and three for class 3, as PutRP
// writes them.
long RPByteSize(long node) { return kZerithRPBytes[RPClass(node)]; }

[[maybe_unused]] long RPNibbleSize(long node) {
  static constexpr long kNibbles[4] = {0, 1, 3, 7};
  return kNibbles[RPClass(node)];
}

// Joins the flag byte's low four bits with the extension bytes, high part first, giving 4, 12 or
// 28 bits. In class 1 both operands are the flag byte itself and the mask keeps its nibble.
uint32_t GetRP(long node) {
  int rpClass = RPClass(node);
  const uint8_t* p = EngineData() + node + CharSize();
  switch (rpClass) {
    case 1:
    case 2:
      return ((uint32_t{p[0]} << 8) | p[rpClass - 1]) & kZerithRPMask[rpClass];
    case 3:
      return (static_cast<uint32_t>(p[0] & kZerithNibble) << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    default:
      return 0;
  }
}

[[maybe_unused]] void SetRPFlags(long node, int rpClass) {
  uint8_t& flag = FlagByte(node);
  flag = static_cast<uint8_t>((rpClass << kZerithClassShift) | (flag & 0x3F));
}

// Only nodes that end a word carry attribute bytes, so setting or clearing the word-end flag
// changes what FollowLeft computes.
long AttributeBytes(long node) { return EndsWord(node) ? AE_Parms->attributeSize : 0; }

// The offset after symbol, flag and extension: where the node's attribute bytes are.
long SkipNode(long node) { return node + CharSize() + 1 + RPByteSize(node); }
// The first child lies directly behind its parent's header and attribute. For a leaf this offset
// is simply the end of the node.
long FollowLeft(long node) { return SkipNode(node) + AttributeBytes(node); }
// A right pointer counts from the end of the node's header and attribute, not from its start. A
// one-byte-symbol node at 10 with one extension byte, no attribute and pointer 20 ends at 13, so
// its sibling is at 33.
long FollowRight(long node) { return FollowLeft(node) + GetRP(node); }

uint64_t GetDictBytes(long offset, long count) {
  uint64_t value = 0;
  const uint8_t* p = EngineData() + offset;
  for (long i = 0; i < count; i++)
    value = (value << 8) | p[i];
  return value;
}

void PutDictBytes(long offset, long count, uint64_t value) {
  uint8_t* p = EngineData() + offset;
  for (long i = count - 1; i >= 0; i--) {
    p[i] = static_cast<uint8_t>(value);
    // Bytes beyond the eight of the value are filled with zero at the front. Three bytes for
    // 0x1234 are stored as 00 12 34.
    value = i > count - 8 ? value >> 8 : 0;
  }
}

// An attribute's value: its last eight bytes at most, big-endian.
uint64_t GetAttr(long offset) {
  long size = AE_Parms->attributeSize;
  // Without stored attributes the answer comes from the dictionary type alone.
  if (size == 0) return EngineType() == kZerithTrie8Capital ? 0x80 : 0;
  long count = size > 8 ? 8 : size;
  // A ten-byte attribute is read from its third byte on, so its two leading bytes do not show in
  // the value.
  return GetDictBytes(offset + size - count, count);
}

// Makes room for n more bytes, growing the data handle by the growth step; out of memory sets result 2.
bool ExpandDict(long n) {
  // Grows in whole steps until the bytes fit. allocatedSize changes after a successful resize, so
  // a failure leaves it true to the handle.
  while (AE_Parms->allocatedSize < UsedSize() + n) {
    Size grown = static_cast<Size>(AE_Parms->allocatedSize + AE_Parms->growthStep);
    if (SetHandleSize(AE_Parms->dataHandle, grown) != 0) {
      // Even a failed resize is followed by a refresh, because the blocks may have moved in the
      // attempt.
      RefreshAfterResize();
      AE_Parms->result = kEditFailed;
      return false;
    }
    RefreshAfterResize();
    AE_Parms->allocatedSize = static_cast<int64_t>(grown);
  }
  return true;
}

// Opens a gap of n bytes at offset (the rest moves up).
bool SlideDown(long offset, long n) {
  if (n <= 0) return true;
  // On failure nothing has been shifted, and the result field already holds the error.
  if (!ExpandDict(n)) return false;
  uint8_t* data = EngineData();
  // The regions overlap, hence memmove. The count uses the old end, which is advanced afterwards.
  std::memmove(data + offset + n, data + offset, static_cast<size_t>(UsedSize() - offset));
  AE_Parms->dataEnd += n;
  return true;
}

// Closes the n bytes before offset (the rest moves down).
void SlideUp(long offset, long n) {
  // The offset names the end of the bytes to drop: offset 20 with n 4 removes 16 to 19.
  if (n <= 0) return;
  uint8_t* data = EngineData();
  std::memmove(data + offset - n, data + offset, static_cast<size_t>(UsedSize() - offset));
  AE_Parms->dataEnd -= n;
}

// Inserts the block's attribute and answers how many bytes were added, so that the caller can pass
// them to FixupPointers.
long PutAttr(long offset) {
  long size = AE_Parms->attributeSize;
  if (size == 0 || !SlideDown(offset, size)) return 0;
  PutDictBytes(offset, size, AE_Parms->attribute);
  return size;
}

long ClearAttr(long offset) {
  long size = AE_Parms->attributeSize;
  SlideUp(offset + size, size);
  return size;
}

// The limits are what 4 and 12 bits hold: 15 fits the nibble, 16 needs one extension byte, 4095
// still fits, and 4096 needs three.
int SmallestRPClass(uint32_t rp) { return rp < 16 ? 1 : rp < 4096 ? 2 : 3; }

// Stores a right pointer in the smallest class, inserting or removing extension bytes after the flag
// byte; answers the change in the node's size.
long PutRP(long node, uint32_t rp) {
  int oldClass = RPClass(node);
  int newClass = SmallestRPClass(rp);
  // The node's own pointer value needs no correction for this change, since it counts from behind
  // the extension bytes. The pointers of ancestors do, which is why the change is returned.
  long change = kZerithRPBytes[newClass] - kZerithRPBytes[oldClass];
  long extension = node + CharSize() + 1;
  if (change > 0 && !SlideDown(extension, change)) return 0;
  // The change is negative here. Going from three extension bytes to one gives -2, so the two
  // bytes ending at extension + 2 are removed.
  if (change < 0) SlideUp(extension - change, -change);
  // Fetched after the slides, which may have moved the data.
  uint8_t* data = EngineData();
  uint8_t& flag = data[extension - 1];
  uint8_t nibble = 0;
  switch (newClass) {
    case 1:
      nibble = rp & kZerithNibble;
      break;
    case 2:
      nibble = (rp >> 8) & kZerithNibble;
      data[extension] = static_cast<uint8_t>(rp);
      break;
    default:
      nibble = (rp >> 24) & kZerithNibble;
      data[extension] = static_cast<uint8_t>(rp >> 16);
      data[extension + 1] = static_cast<uint8_t>(rp >> 8);
      data[extension + 2] = static_cast<uint8_t>(rp);
      break;
  }
  // The leaf and word-end bits survive; class and nibble are replaced.
  flag = static_cast<uint8_t>((newClass << kZerithClassShift) | (flag & (kZerithLeaf | kZerithWordEnd)) | nibble);
  return change;
}

// Removes the right pointer: the node becomes a last sibling. Answers the bytes removed.
long ClearRP(long node) {
  long removed = RPByteSize(node);
  SlideUp(node + CharSize() + 1 + removed, removed);
  // Keeping just these two bits clears class and nibble, and class 0 is what marks a last sibling.
  FlagByte(node) &= (kZerithLeaf | kZerithWordEnd);
  return removed;
}

// ---- The fix-up stack of add and delete.

void ResetFixups() { gZerithFixupTop = kZerithFixupDepth; }
bool FixupsEmpty() { return gZerithFixupTop >= kZerithFixupDepth; }
// There is no bound check here; CopyEditWord limits the word length, and an edit pushes at most
// one node for a symbol.
void PushFixup(long node) { gZerithFixups[--gZerithFixupTop] = node; }
long PopFixup() { return static_cast<long>(gZerithFixups[gZerithFixupTop++]); }
long TopFixup() { return static_cast<long>(gZerithFixups[gZerithFixupTop]); }

// Tells FixupPointers whether bytes were inserted or removed inside the subtrees that the stacked
// pointers span.
enum class EFixupMode { kGrowing, kShrinking };

// Pops every entry, deepest first, and moves its right pointer by the amount; a header that changes
// size changes the amount for the shallower entries.
void FixupPointers(long amount, EFixupMode mode) {
  // With no shift no pointer changes, but the stack must still be emptied for the next edit.
  if (amount == 0) {
    ResetFixups();
    return;
  }
  // Deepest first matters: deeper nodes lie at higher offsets, so resizing one header leaves the
  // offsets of the shallower nodes still on the stack valid.
  while (!FixupsEmpty()) {
    long node = PopFixup();
    if (mode == EFixupMode::kGrowing) {
      // A stacked node without a pointer is one just inserted before an existing sibling. Its
      // pointer must span the rest of the new chain: three new 2-byte nodes make an amount of 6,
      // and 6 - 2 gives 4.
      uint32_t rp = HasRP(node) ? GetRP(node) + static_cast<uint32_t>(amount)
                                : static_cast<uint32_t>(amount - (CharSize() + 1) - AttributeBytes(node));
      amount += PutRP(node, rp);
    } else if (HasRP(node)) {
      // PutRP answers a negative change when the header shrinks, so the amount rises. Pointer 18
      // less 3 is 15, which drops one extension byte, and the next ancestor is reduced by 4.
      amount -= PutRP(node, GetRP(node) - static_cast<uint32_t>(amount));
    }
  }
}

// A word handed to add or delete as 16-bit symbols; false when it is empty or too long for the
// fix-up stack.
bool CopyEditWord(uint16_t (&symbols)[kZerithMaxEditSymbols + 1], long* length) {
  // Reading stops one symbol past the limit, which the array has room for, so a word that is too
  // long is recognized without scanning to its end.
  long n = 0;
  if (CharSize() == 2) {
    const uint16_t* word = static_cast<const uint16_t*>(AE_Parms->word);
    while (n <= kZerithMaxEditSymbols && word[n] != 0) {
      symbols[n] = word[n];
      n++;
    }
  } else {
    const uint8_t* word = static_cast<const uint8_t*>(AE_Parms->word);
    while (n <= kZerithMaxEditSymbols && word[n] != 0) {
      symbols[n] = word[n];
      n++;
    }
  }
  *length = n;
  return n > 0 && n <= kZerithMaxEditSymbols;
}

// ---- Verify.

template <long W>
uint32_t WordSymbol(const void* word, long position) {
  // The caller's 16-bit words are in host order, unlike the symbols in the data; comparisons are
  // made on the numeric values.
  if constexpr (W == 2) return static_cast<const uint16_t*>(word)[position];
  return static_cast<const uint8_t*>(word)[position];
}

template <long W>
void TrieVerify() {
  ZerithAParmBlock* block = AE_Parms;
  // -1 stands for no single next symbol; it is replaced at the end when exactly one continuation
  // exists.
  block->nextSymbol = -1;
  const uint8_t* data = block->data;
  const long attributeSize = block->attributeSize;
  const void* word = block->word;
  long position;
  long last;
  long cur;
  bool fromRoot = block->node == 0;
  if (fromRoot) {
    // From the root, index comes in as the position of the last symbol to match, so "cat" is asked
    // for with 2. It then becomes the count of symbols matched.
    last = block->index;
    block->index = 0;
    position = 0;
    // Nothing to match (an empty string) finds nothing rather than the first root node.
    if (EmptyData() || last < 0) {
      block->result = kVerifyNotThere;
      return;
    }
    cur = kZerithRootOffset;
  } else {
    if (!NodeInData(block->node)) {
      block->result = kVerifyNotThere;
      return;
    }
    // Given a node, the search goes on below it and matches just the one symbol at index. Callers
    // can thus test a word symbol by symbol without starting over.
    position = block->index;
    last = position;
    cur = block->node;
  }
  // The same sum as FollowLeft, with the data pointer and attribute size held in locals; this is
  // sound because a verify does not move the data.
  auto header = [&](long node, uint8_t flag) {
    return node + W + 1 + kZerithRPBytes[flag >> kZerithClassShift] + ((flag & kZerithWordEnd) ? attributeSize : 0);
  };
  auto symbolAt = [&](long node) -> uint32_t {
    if constexpr (W == 2) return (uint32_t{data[node]} << 8) | data[node + 1];
    return data[node];
  };
  for (; position <= last; position++) {
    // The first symbol from the root is sought in the root list itself. Other steps go down to the
    // children first, and a leaf has none.
    if (!(fromRoot && position == 0)) {
      uint8_t flag = data[cur + W];
      if (flag & kZerithLeaf) {
        block->result = kVerifyNotThere;
        return;
      }
      cur = header(cur, flag);
    }
    uint32_t wanted = WordSymbol<W>(word, position);
    for (;;) {
      uint32_t symbol = symbolAt(cur);
      // Siblings are in ascending order, so the first symbol not below the wanted one settles the
      // search.
      if (symbol >= wanted) break;
      uint8_t flag = data[cur + W];
      uint32_t rp = flag & kZerithNibble;
      switch (flag >> kZerithClassShift) {
        // A last sibling has no pointer to follow; this leaves the switch, and the break behind it
        // leaves the loop.
        case 0:
          break;
        case 1:
          cur = header(cur, flag) + rp;
          continue;
        case 2:
          cur = header(cur, flag) + ((rp << 8) | data[cur + W + 1]);
          continue;
        default:
          cur = header(cur, flag) + ((rp << 24) | (uint32_t{data[cur + W + 1]} << 16) |
                                     (uint32_t{data[cur + W + 2]} << 8) | data[cur + W + 3]);
          continue;
      }
      break;
    }
    if (symbolAt(cur) != wanted) {
      block->result = kVerifyNotThere;
      return;
    }
    // Stored after each match, so a failure leaves node and index at the longest part that
    // matched.
    block->node = cur;
    block->index = position + 1;
  }
  uint8_t flag = data[cur + W];
  // For a mere prefix the attribute field keeps its earlier value, so the result code must be
  // looked at first.
  if (flag & kZerithWordEnd) block->attribute = GetAttr(SkipNode(cur));
  if (flag & kZerithLeaf) {
    block->result = kVerifyWordOnly;
    return;
  }
  long child = header(cur, flag);
  // A first child without a right pointer is the only child, so the next symbol is certain.
  if ((data[child + W] & kZerithClassBits) == 0) block->nextSymbol = symbolAt(child);
  block->result = (flag & kZerithWordEnd) ? kVerifyWordAndPrefix : kVerifyPrefix;
}

// ---- Add.

// Inserts the chain of symbols [from, length) at the offset and runs the fix-up; result 0.
void InsertChain(const uint16_t* symbols, long from, long length, long offset, long growth) {
  const long width = CharSize();
  long count = length - from;
  // The new nodes have neither pointers nor extension bytes, so each takes one symbol and a flag
  // byte: three 8-bit symbols need 6 bytes.
  long bytes = count * (width + 1);
  if (!SlideDown(offset, bytes)) return;
  uint8_t* data = EngineData();
  long node = offset;
  for (long i = from; i < length; i++, node += width + 1) {
    if (width == 2) {
      data[node] = static_cast<uint8_t>(symbols[i] >> 8);
      data[node + 1] = static_cast<uint8_t>(symbols[i]);
    } else {
      data[node] = static_cast<uint8_t>(symbols[i]);
    }
    // Flag 0 means no sibling, no word end and not a leaf: the node's single child is the next one
    // written.
    data[node + width] = 0;
  }
  long lastNode = node - (width + 1);
  // The flags of the last node are set before its attribute is inserted behind it; a leaf must end
  // a word.
  FlagByte(lastNode) = kZerithWordEnd | kZerithLeaf;
  long attributeBytes = PutAttr(lastNode + width + 1);
  // The total shift includes bytes the caller already added to a header and the attribute, since
  // the stacked pointers span them all.
  FixupPointers(bytes + growth + attributeBytes, EFixupMode::kGrowing);
  AE_Parms->result = kEditDone;
}

void TrieAdd() {
  uint16_t symbols[kZerithMaxEditSymbols + 1];
  long length;
  if (!CopyEditWord(symbols, &length)) {
    AE_Parms->result = kEditBadWord;
    return;
  }
  const long width = CharSize();
  // Room for the whole add up front, so that nothing needs memory halfway: the new nodes, their
  // attribute, a right pointer given to a last sibling (3 bytes) and the headers of the ancestors on
  // the fix-up stack growing by a class (2 bytes each); at least the growth step beyond.
  long headroom = 3 + 2 * length;
  if (headroom < kZerithGrowthStep) headroom = kZerithGrowthStep;
  // For 5 one-byte symbols and a 2-byte attribute this asks for 12 bytes plus the headroom.
  long required = UsedSize() + AE_Parms->attributeSize + length * (width + 1) + headroom;
  while (AE_Parms->allocatedSize < required) {
    Size grown = static_cast<Size>(AE_Parms->allocatedSize + AE_Parms->growthStep);
    if (SetHandleSize(AE_Parms->dataHandle, grown) != 0) {
      RefreshAfterResize();
      AE_Parms->result = kEditFailed;
      return;
    }
    RefreshAfterResize();
    AE_Parms->allocatedSize = static_cast<int64_t>(grown);
  }
  // A previous edit may have stopped with entries left on the shared stack.
  ResetFixups();
  long growth = 0;
  if (EmptyData()) {
    InsertChain(symbols, 0, length, kZerithRootOffset, growth);
    return;
  }
  long node = kZerithRootOffset;
  for (long i = 0;; i++) {
    uint32_t c = symbols[i];
    // Moves to the first sibling not below the symbol, or to the last sibling, which keeps the
    // list ascending.
    while (GetSymbol(node) < c && HasRP(node))
      node = FollowRight(node);
    uint32_t symbol = GetSymbol(node);
    if (symbol < c) {
      // After the last sibling: at the end of the parent's subtree.
      long insertion = FixupsEmpty() ? UsedSize() : FollowRight(TopFixup());
      // The old last sibling gets a pointer to the insertion point. For a one-byte-symbol node at
      // 20 without attribute and insertion at 50, the distance is 28; this needs one extension
      // byte, so the insertion moves to 51.
      long change = PutRP(node, static_cast<uint32_t>(insertion - (node + width + AttributeBytes(node) + 1)));
      growth += change;
      insertion += change;
      InsertChain(symbols, i, length, insertion, growth);
      return;
    }
    if (symbol > c) {
      // The new node takes this place and will need a right pointer to the old one.
      PushFixup(node);
      InsertChain(symbols, i, length, node, growth);
      return;
    }
    // Ancestors without a right pointer hold no distance that the insertion could alter, so they
    // stay off the stack.
    if (HasRP(node)) PushFixup(node);
    if (i == length - 1) {
      if (HasRP(node)) PopFixup();  // attribute bytes inside its own header move no pointer of its own
      // The word exists already: its stored attribute is handed back in place of the one passed
      // in, and the data stays as it is.
      if (EndsWord(node)) {
        AE_Parms->attribute = GetAttr(SkipNode(node));
        FixupPointers(growth, EFixupMode::kGrowing);
        AE_Parms->result = kEditUnchanged;
        return;
      }
      FlagByte(node) |= kZerithWordEnd;
      long attributeBytes = PutAttr(SkipNode(node));
      FixupPointers(attributeBytes + growth, EFixupMode::kGrowing);
      AE_Parms->result = kEditDone;
      return;
    }
    if (IsLeaf(node)) {
      // A leaf gets its first child directly behind its header and attribute. If it has a right
      // sibling it remains on the stack, because its pointer must now also span the new children.
      FlagByte(node) &= static_cast<uint8_t>(~kZerithLeaf);
      InsertChain(symbols, i + 1, length, FollowLeft(node), growth);
      return;
    }
    node = FollowLeft(node);
  }
}

// ---- Delete.

void ShrinkHandle() {
  // Gives back whole steps while the used bytes still fit in what remains, and keeps at least one
  // step allocated.
  while (AE_Parms->allocatedSize > AE_Parms->growthStep &&
         AE_Parms->allocatedSize - AE_Parms->growthStep >= UsedSize()) {
    Size smaller = static_cast<Size>(AE_Parms->allocatedSize - AE_Parms->growthStep);
    if (SetHandleSize(AE_Parms->dataHandle, smaller) != 0) {
      RefreshAfterResize();
      AE_Parms->result = kEditFailed;
      return;
    }
    RefreshAfterResize();
    AE_Parms->allocatedSize = static_cast<int64_t>(smaller);
  }
  AE_Parms->result = kEditDone;
}

void TrieDelete() {
  // The result field doubles as the input mode, so it must be read before this operation stores a
  // result there.
  bool prefixMode = AE_Parms->result == kDeletePrefix;
  if (EmptyData()) {
    AE_Parms->result = kEditUnchanged;
    return;
  }
  uint16_t symbols[kZerithMaxEditSymbols + 1];
  long length;
  if (!CopyEditWord(symbols, &length)) {
    AE_Parms->result = kEditBadWord;
    return;
  }
  ResetFixups();
  // In prefix mode the region ends at the right sibling of the nearest path node that has one;
  // without such a node it reaches the end of the data.
  long regionEnd = UsedSize();
  long stepped = -1;      // the last node reached by a step to a right sibling
  long steppedFrom = -1;  // and its left sibling
  long list = kZerithRootOffset;
  for (long i = 0; i < length; i++) {
    long node = list;
    while (GetSymbol(node) != symbols[i]) {
      if (!HasRP(node)) {
        AE_Parms->result = kEditUnchanged;
        return;
      }
      steppedFrom = node;
      node = FollowRight(node);
      stepped = node;
    }
    // Unlike add, delete stacks the whole path, since the removal may climb through parents
    // without right pointers. FixupPointers skips those when shrinking.
    PushFixup(node);
    if (!prefixMode)
      regionEnd = FollowLeft(node);
    else if (HasRP(node))
      regionEnd = FollowRight(node);
    if (i < length - 1) {
      if (IsLeaf(node)) {
        AE_Parms->result = kEditUnchanged;
        return;
      }
      list = FollowLeft(node);
    }
  }
  // With the target off the stack, what remains are its ancestors, the nodes whose pointers span
  // the removed bytes.
  long target = PopFixup();
  if (!prefixMode) {
    if (!EndsWord(target)) {
      // The handheld's ROM left the mode (0) in the result, so that the caller saw success.
      if (RomBugFixed()) AE_Parms->result = kEditUnchanged;
      return;
    }
    // A word that others continue keeps its node; just the word-end flag and the attribute bytes
    // go.
    if (!IsLeaf(target)) {
      FlagByte(target) &= static_cast<uint8_t>(~kZerithWordEnd);
      long removed = ClearAttr(SkipNode(target));
      FixupPointers(removed, EFixupMode::kShrinking);
      AE_Parms->result = kEditDone;
      return;
    }
  }
  long current = target;
  long becomesLast = -1;
  // Climbs to the topmost node that would be left without a word below it. With "cat" and "do",
  // deleting "cat" climbs from t over a to c, which has a right sibling, so the three nodes go
  // together.
  for (;;) {
    // The right sibling slides into the freed place. A left neighbour's pointer already leads
    // there and needs no change.
    if (HasRP(current)) break;
    if (current == stepped || FixupsEmpty()) {
      // The removed node was the last of its list, so its left neighbour must lose its pointer.
      // Deleting "cat" beside "car" leaves r as the last sibling.
      if (current == stepped) becomesLast = steppedFrom;
      break;
    }
    long parent = TopFixup();
    // A parent that is a word itself stays and becomes a leaf, since its only child is removed.
    if (EndsWord(parent)) {
      FlagByte(parent) |= kZerithLeaf;
      break;
    }
    current = PopFixup();
  }
  long count = regionEnd - current;
  SlideUp(regionEnd, count);
  if (!EmptyData()) {
    // The left neighbour lies before the region, so its offset survived the slide. The extension
    // bytes it loses add to what the ancestors' pointers must give up.
    if (becomesLast >= 0) count += ClearRP(becomesLast);
    FixupPointers(count, EFixupMode::kShrinking);
  }
  ResetFixups();
  ShrinkHandle();
}

// ---- Change of attribute.

void TrieChangeAttribute() {
  if (AE_Parms->attributeSize == 0) {
    AE_Parms->result = kEditUnchanged;
    return;
  }
  if (EmptyData()) {
    AE_Parms->result = kEditFailed;
    return;
  }
  const uint8_t* word = static_cast<const uint8_t*>(AE_Parms->word);
  long node;
  // An empty word means the node was found earlier, for example by a verify, and its offset is in
  // the block.
  if (word[0] == 0) {
    node = static_cast<long>(AE_Parms->node);
    if (!NodeInData(node)) {
      AE_Parms->result = kEditFailed;
      return;
    }
  } else {
    long list = kZerithRootOffset;
    node = list;
    for (long i = 0; word[i] != 0; i++) {
      if (i > 0) {
        if (IsLeaf(node)) {
          AE_Parms->result = kEditFailed;
          return;
        }
        list = FollowLeft(node);
      }
      node = list;
      while (GetSymbol(node) != word[i]) {
        if (!HasRP(node)) {
          AE_Parms->result = kEditFailed;
          return;
        }
        node = FollowRight(node);
      }
    }
  }
  // A mere prefix has no attribute bytes to overwrite; writing there would destroy its children.
  if (!EndsWord(node)) {
    AE_Parms->result = kEditFailed;
    return;
  }
  long size = AE_Parms->attributeSize;
  // The handheld's ROM wrote only attributes of 1, 2 and 4 bytes.
  if (RomBugFixed() || size == 1 || size == 2 || size == 4) {
    // The size stays the same, so nothing moves and no pointer needs correction.
    PutDictBytes(SkipNode(node), size, AE_Parms->attribute);
  }
  AE_Parms->result = kEditDone;
}

// ---- Next-symbol sets and strings.

template <long W>
void TrieNextSet9() {
  ZerithAParmBlock* block = AE_Parms;
  // Node 0 asks for the root list, another node for its children; a leaf or an offset outside the
  // data reports nothing.
  if (block->callback == nullptr || EmptyData() ||
      (block->node != 0 && (!NodeInData(block->node) || IsLeaf(static_cast<long>(block->node))))) {
    block->result = kScanNothing;
    return;
  }
  const long attributeSize = block->attributeSize;
  const bool capitals = EngineType() == kZerithTrie8Capital;
  const bool romOrder = W == 1 && !RomBugFixed();
  long node = block->node == 0 ? kZerithRootOffset : FollowLeft(static_cast<long>(block->node));
  // Carried from node to node: a sibling that ends no word is reported with the value of an
  // earlier one, so the callback should test the word-end bit of the state first.
  uint64_t attribute = attributeSize == 0 && capitals ? 0x80 : 0;
  ZerithNextSymbolProc callback = block->callback;
  void* context = block->callbackContext;
  for (;;) {
    const uint8_t* data = AE_Parms->data;
    intptr_t symbol;
    if constexpr (W == 2) {
      uint16_t loaded;
      // A 16-bit symbol is passed on with its bytes as stored, high byte first; on a little-endian
      // host it arrives swapped and the callback must put it right, as CollectTrieSymbol16 does.
      std::memcpy(&loaded, data + node, 2);
      symbol = loaded;
    } else {
      symbol = data[node];
    }
    uint8_t flag = data[node + W];
    // The state packs the node offset with the word-end and leaf bits, so a callback can go on
    // from this node later.
    uint32_t state = static_cast<uint32_t>(node) & kZerithStateNode;
    if (flag & kZerithWordEnd) {
      state |= kZerithStateWordEnd;
      if (attributeSize > 0) {
        long at = SkipNode(node);
        if (romOrder && attributeSize > 1) {
          // The handheld's ROM assembled wider attributes least significant byte first.
          attribute = 0;
          for (long i = attributeSize - 1; i >= 0; i--)
            attribute = (attribute << 8) | data[at + i];
        } else {
          attribute = GetAttr(at);
        }
      }
    }
    if (flag & kZerithLeaf) state |= kZerithStateLeaf;
    bool more = (flag & kZerithClassBits) != 0;
    // The sibling's offset is worked out before the callback runs.
    long next = more ? FollowRight(node) : 0;
    callback(context, symbol, state, attribute);
    if (!more) break;
    node = next;
  }
  AE_Parms->result = kScanDone;
}

// The collecting callback of the next-symbol string: appends each symbol to the buffer.
struct SSymbolCollector {
  // The two pointers are views of the same buffer, used according to the symbol width. It needs
  // room for the whole sibling list and a terminator.
  uint8_t* bytes;
  uint16_t* symbols;
  long count;
};

long CollectTrieSymbol8(void* context, intptr_t symbol, uint32_t, uint64_t) {
  auto* collector = static_cast<SSymbolCollector*>(context);
  collector->bytes[collector->count++] = static_cast<uint8_t>(symbol);
  return 0;
}

long CollectTrieSymbol16(void* context, intptr_t symbol, uint32_t, uint64_t) {
  auto* collector = static_cast<SSymbolCollector*>(context);
  uint16_t loaded = static_cast<uint16_t>(symbol);
  // Taking the value apart in memory recovers the two stored bytes, and joining them high byte
  // first gives the right number on either kind of host.
  uint8_t stored[2];
  std::memcpy(stored, &loaded, 2);
  collector->symbols[collector->count++] = static_cast<uint16_t>((stored[0] << 8) | stored[1]);
  return 0;
}

template <long W>
void TrieNextString() {
  SSymbolCollector collector{static_cast<uint8_t*>(AE_Parms->word), static_cast<uint16_t*>(AE_Parms->word), 0};
  AE_Parms->callbackContext = &collector;
  AE_Parms->callback = W == 2 ? CollectTrieSymbol16 : CollectTrieSymbol8;
  TrieNextSet9<W>();
  // The collector lives only for this call: no later next-symbol set may call it.
  AE_Parms->callbackContext = nullptr;
  AE_Parms->callback = nullptr;
  // When there is nothing to list, the word buffer is left as it was, without a new terminator.
  if (AE_Parms->result != kScanDone) return;
  if (W == 2)
    collector.symbols[collector.count] = 0;
  else
    collector.bytes[collector.count] = 0;
}

// ---- Enumeration.

uint8_t LowByte(long node) { return static_cast<uint8_t>(GetSymbol(node)); }

// The node of a sibling list whose symbol's low byte is c, or -1.
long FindLowByte(long list, uint8_t c) {
  long node = list;
  // The order holds for whole symbols, not for low bytes: 0x0141 comes before 0x0220, though 0x41
  // is above 0x20. With two-byte symbols the list must therefore be searched to its end.
  const bool sorted = CharSize() == 1;
  for (;;) {
    if (LowByte(node) == c) return node;
    if (sorted && LowByte(node) > c) return -1;
    if (!HasRP(node)) return -1;
    node = FollowRight(node);
  }
}

void FinishEnumeration(long node, uint8_t* buffer, long length) {
  // The terminator cuts off what a longer previous word left in the buffer.
  buffer[length] = 0;
  long size = AE_Parms->attributeSize;
  if (size == 0) {
    if (EngineType() == kZerithTrie8Capital) AE_Parms->attribute = 0x80;
  } else if (size == 1 || size == 2 || size == 4 || (size == 3 && RomBugFixed())) {
    // The handheld's ROM left the attribute field as it was for 3-byte attributes.
    AE_Parms->attribute = GetAttr(SkipNode(node));
  }
  AE_Parms->result = kScanDone;
}

// From a sibling list down through first children to the first node that ends a word.
void DescendFirst(long node, uint8_t* buffer, long length) {
  // Siblings are ascending and a word precedes its continuations, so the first word end met is the
  // lowest word. The loop ends because a leaf ends a word.
  for (;;) {
    buffer[length++] = LowByte(node);
    if (EndsWord(node)) {
      FinishEnumeration(node, buffer, length);
      return;
    }
    node = FollowLeft(node);
  }
}

// From a sibling list through last siblings down to a leaf.
void DescendLast(long node, uint8_t* buffer, long length) {
  for (;;) {
    // The last word in order lies under the last sibling at each level, and its continuations come
    // after it, so the descent goes on to a leaf.
    while (HasRP(node))
      node = FollowRight(node);
    buffer[length++] = LowByte(node);
    if (IsLeaf(node)) {
      FinishEnumeration(node, buffer, length);
      return;
    }
    node = FollowLeft(node);
  }
}

// The buffer holds a prefix of index symbols, and node is the trie node for it, 0 for none. The
// result is preset to nothing, so the early returns below need not set it.
void TrieEnumerate(int64_t mode) {
  uint8_t* buffer = static_cast<uint8_t*>(AE_Parms->word);
  long prefixNode = static_cast<long>(AE_Parms->node);
  long length = static_cast<long>(AE_Parms->index);
  AE_Parms->result = kScanNothing;
  if (EmptyData() || (prefixNode != 0 && !NodeInData(prefixNode)) || length < 0) return;
  // The first list below the prefix, or -1 when the prefix node is a leaf.
  long list = prefixNode == 0 ? kZerithRootOffset : IsLeaf(prefixNode) ? -1 : FollowLeft(prefixNode);
  switch (mode) {
    case kEnumerateFirst:
      // The prefix itself is the first word when it ends one, ahead of its continuations.
      if (prefixNode != 0 && EndsWord(prefixNode))
        FinishEnumeration(prefixNode, buffer, length);
      else
        DescendFirst(list, buffer, length);
      return;
    case kEnumerateLast:
      // A leaf prefix has no continuations, so it is the last word as well as the first.
      if (list < 0)
        FinishEnumeration(prefixNode, buffer, length);
      else
        DescendLast(list, buffer, length);
      return;
    case kEnumerateNext: {
      long remembered = -1;
      long rememberedAt = 0;
      long position = length;
      for (; buffer[position] != 0; position++) {
        if (list < 0) return;
        long node = FindLowByte(list, buffer[position]);
        if (node < 0) return;
        // Remembers the deepest node on the path that has a right sibling, the place to turn off
        // when the word has no continuation.
        if (HasRP(node)) {
          remembered = node;
          rememberedAt = position;
        }
        list = IsLeaf(node) ? -1 : FollowLeft(node);
      }
      // With "car", "cart" and "cat", the word after "car" is found below it. After "cart" there
      // is no child, so the walk returns to r at position 2, steps right to t and writes "cat".
      if (list >= 0) {
        DescendFirst(list, buffer, position);
      } else if (remembered >= 0) {
        DescendFirst(FollowRight(remembered), buffer, rememberedAt);
      }
      return;
    }
    case kEnumeratePrevious: {
      // Nothing in the range comes before the prefix itself.
      if (buffer[length] == 0) return;
      long wordPrefix = prefixNode != 0 && EndsWord(prefixNode) ? prefixNode : -1;
      long wordPrefixLength = length;
      long left = -1;
      long leftAt = 0;
      for (long position = length; buffer[position] != 0; position++) {
        if (list < 0) return;
        long node = list;
        long before = -1;
        const bool sorted = CharSize() == 1;
        while (LowByte(node) != buffer[position]) {
          if ((sorted && LowByte(node) > buffer[position]) || !HasRP(node)) return;
          before = node;
          node = FollowRight(node);
        }
        // Keeps the deepest left neighbour on the path; the words under it come before the current
        // one.
        if (before >= 0) {
          left = before;
          leftAt = position;
        }
        // Leaves out the last symbol, so the word in the buffer is not taken as its own
        // predecessor.
        if (buffer[position + 1] != 0 && EndsWord(node)) {
          wordPrefix = node;
          wordPrefixLength = position + 1;
        }
        list = IsLeaf(node) ? -1 : FollowLeft(node);
      }
      if (left < 0 && wordPrefix < 0) return;
      // The nearer candidate wins, and offsets show which it is: a word prefix at the same or a
      // deeper level lies behind the left neighbour. With "car", "cart" and "cat", "cart" goes
      // back to its prefix "car", while "cat" goes back through r to "cart".
      if (wordPrefix >= 0 && (left < 0 || wordPrefix > left)) {
        FinishEnumeration(wordPrefix, buffer, wordPrefixLength);
        return;
      }
      buffer[leftAt] = LowByte(left);
      if (IsLeaf(left))
        FinishEnumeration(left, buffer, leftAt + 1);
      else
        DescendLast(FollowLeft(left), buffer, leftAt + 1);
      return;
    }
    default:
      return;
  }
}

// ---- Dispatch.

template <long W>
void ZerithTrie(long operation) {
  switch (operation) {
    case kZerithReset0:
    case kZerithReset1:
      AE_Parms->result = 0;
      return;
    case kZerithVerify:
      TrieVerify<W>();
      return;
    case kZerithAdd:
      TrieAdd();
      return;
    case kZerithDelete:
      TrieDelete();
      return;
    case kZerithFirstLast:
      if (AE_Parms->node == 0 && EmptyData()) {
        AE_Parms->result = kScanNothing;
        return;
      }
      // The result field comes in as the direction, 1 for the last word, and is read here before
      // TrieEnumerate overwrites it.
      TrieEnumerate(AE_Parms->result == 1 ? kEnumerateLast : kEnumerateFirst);
      return;
    case kZerithNextPrevious:
      TrieEnumerate(AE_Parms->result == 1 ? kEnumeratePrevious : kEnumerateNext);
      return;
    case kZerithChangeAttribute:
      TrieChangeAttribute();
      return;
    case kZerithNextString:
      TrieNextString<W>();
      return;
    case kZerithNextSet:
      TrieNextSet9<W>();
      return;
    default:
      return;
  }
}

ZerithDictionary NewBlock() {
  Handle handle = NewHandle(sizeof(ZerithAParmBlock));
  if (handle == nullptr) return nullptr;
  std::memset(*handle, 0, sizeof(ZerithAParmBlock));
  return handle;
}

void SetUpBlock(ZerithDictionary dictionary, Handle data, Size size, int64_t id) {
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  // This raw address goes stale when the data block moves, which is why CheckDictPtrs compares it
  // at the start of an operation.
  uint8_t* bytes = reinterpret_cast<uint8_t*>(*data);
  block->dictionaryId = id;
  block->dataHandle = data;
  block->data = bytes;
  block->dataEnd = bytes + size;
  block->allocatedSize = static_cast<int64_t>(size);
  block->growthStep = kZerithGrowthStep;
  block->word = ZerithCharSizeOf(bytes[1]) == 2 ? static_cast<void*>(gZerithWordBuffer16)
                                                : static_cast<void*>(gZerithWordBuffer);
  block->attribute = 0;
  block->currentBlock = dictionary;
  block->nextBlock = nullptr;
  block->chainPosition = 0;
  block->chainEnd = 1;
  block->wordData = nullptr;
  // The upper bits of the second data byte give the attribute size in bytes; the lower ones hold
  // the type and flags.
  block->attributeSize = bytes[1] >> kZerithAttributeShift;
  block->nextSymbol = -1;
}

}  // namespace

// ---- Builders.

ZerithDictionary BuildDictionaryFromHandle(Handle data) {
  // On success the dictionary takes over the data handle, and DisposDictionary will dispose of it.
  // On failure just the new block is freed and the data remains the caller's.
  ZerithDictionary dictionary = NewBlock();
  if (dictionary == nullptr) {
    zerithResult = kZerithNoMemory;
    return nullptr;
  }
  Size size = data != nullptr && *data != nullptr ? GetHandleSize(data) : 0;
  const uint8_t* bytes = size > 0 ? reinterpret_cast<const uint8_t*>(*data) : nullptr;
  if (!CheckDictionaryData(bytes, size)) {
    DisposHandle(dictionary);
    zerithResult = kZerithNotDictionary;
    return nullptr;
  }
  SetUpBlock(dictionary, data, size, 0);
  zerithResult = kZerithOK;
  return dictionary;
}

ZerithDictionary BuildDictionaryFromPtr(const void* data, size_t length) {
  Handle fake = NewFakeHandle(const_cast<void*>(data), length);
  if (fake == nullptr) {
    zerithResult = kZerithNoMemory;
    return nullptr;
  }
  ZerithDictionary dictionary = BuildDictionaryFromHandle(fake);
  // A rejected handle still belongs to this function, so it is released here; after success the
  // dictionary owns it.
  if (dictionary == nullptr) DisposHandle(fake);
  return dictionary;
}

ZerithDictionary ReadRefDictionary(const RefVar& binary) {
  if (!IsBinary(binary)) {
    zerithResult = kZerithNotDictionary;
    return nullptr;
  }
  return BuildDictionaryFromPtr(BinaryData(binary.Get()), static_cast<size_t>(Length(binary)));
}

ZerithDictionary NewDictionary(uint8_t kind, long attributeSize) {
  ZerithDictionary dictionary = NewBlock();
  if (dictionary == nullptr) {
    zerithResult = kZerithNoMemory;
    return nullptr;
  }
  Handle data = NewHandle(kZerithHeaderSize);
  if (data == nullptr) {
    DisposHandle(dictionary);
    zerithResult = kZerithNoMemory;
    return nullptr;
  }
  uint8_t* bytes = reinterpret_cast<uint8_t*>(*data);
  bytes[0] = kZerithMagic;
  // The kind must include the modifiable bit if CallZerithA is to lock the block during
  // operations.
  bytes[1] = static_cast<uint8_t>(kind | (attributeSize << kZerithAttributeShift));
  // A new dictionary has the id -1, which LookupWordInChains treats as having no id, whereas one
  // built from a handle starts with 0.
  SetUpBlock(dictionary, data, kZerithHeaderSize, -1);
  zerithResult = kZerithOK;
  return dictionary;
}

void DisposDictionary(ZerithDictionary* dictionary) {
  if (dictionary != nullptr && *dictionary != nullptr) {
    ZerithAParmBlock* block = ZerithBlock(*dictionary);
    // Keeps the global from pointing into a block about to be freed.
    if (AE_Parms == block) AE_Parms = nullptr;
    // The data goes first, because its handle is stored in the block.
    if (block->dataHandle != nullptr) DisposHandle(block->dataHandle);
    DisposHandle(*dictionary);
    *dictionary = nullptr;
  }
  zerithResult = kZerithOK;
}

void CheckDictPtrs(ZerithAParmBlock* block) {
  uint8_t* now = reinterpret_cast<uint8_t*>(*block->dataHandle);
  if (now != block->data) {
    // The used length is taken from the two old pointers, so the end must be rebased before data
    // is replaced.
    block->dataEnd = now + (block->dataEnd - block->data);
    block->data = now;
  }
  AE_Parms = block;
}

// ---- Dispatch.

int64_t CallZerithANoLock(ZerithDictionary dictionary, long operation) {
  if (dictionary == nullptr || *dictionary == nullptr) return kScanNothing;
  // A nested call replaces the engine dictionary; putting the outer one back lets
  // RefreshAfterResize find the right block again.
  ZerithDictionary outer = sEngineDictionary;
  sEngineDictionary = dictionary;
  CheckDictPtrs(ZerithBlock(dictionary));
  switch (EngineType()) {
    case kZerithTrie8Capital:
    case kZerithTrie8:
      ZerithTrie<1>(operation);
      break;
    case kZerithTrie16:
      ZerithTrie<2>(operation);
      break;
    case kZerithList8:
      ZerithAL(operation, AE_Parms);
      break;
    case kZerithList16:
      ZerithAL16(operation, AE_Parms);
      break;
    default:
      break;
  }
  sEngineDictionary = outer;
  // Read through the handle once more, since the block may have moved during the operation.
  return ZerithBlock(dictionary)->result;
}

int64_t CallZerithA(ZerithDictionary dictionary, long operation) {
  if (dictionary == nullptr || *dictionary == nullptr) return kScanNothing;
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  // The flag is read through the handle, because the address kept in the block may be out of date
  // at this point.
  bool modifiable = (reinterpret_cast<uint8_t*>(*block->dataHandle)[1] & kZerithModifiable) != 0;
  if (!modifiable) return CallZerithANoLock(dictionary, operation);
  // AE_Parms points into this block while the operation runs, and an edit may resize the data
  // handle; the lock keeps the block in place until the call is over.
  MoveHHi(dictionary);
  HLock(dictionary);
  int64_t result = CallZerithANoLock(dictionary, operation);
  HUnlock(dictionary);
  return result;
}

// ---- The operations as standalone functions.

void AE8_Verify() { TrieVerify<1>(); }
// These direct entries skip the dispatcher, so AE_Parms must already be current, with fresh data
// pointers, and the symbol width must suit the data.
void AE16_Verify() { TrieVerify<2>(); }
void AE8_NextSet9() { TrieNextSet9<1>(); }
void AE16_NextSet9() { TrieNextSet9<2>(); }

void AEnum_Verify() {
  if (ZerithCharSize() == 2)
    AE16_Verify();
  else
    AE8_Verify();
}

void AEnum_NextSet9() {
  if (ZerithCharSize() == 2)
    AE16_NextSet9();
  else
    AE8_NextSet9();
}

// Fills the block's word buffer with the symbols that can come next, terminated by a zero of the
// symbol's width.
void AEnum_NextSet() {
  if (ZerithCharSize() == 2)
    TrieNextString<2>();
  else
    TrieNextString<1>();
}

// Behaves like the dispatcher's first-or-last case: result 1 on entry asks for the last word,
// another value for the first.
void AEnum_FirstLast() {
  if (AE_Parms->node == 0 && EmptyData()) {
    AE_Parms->result = kScanNothing;
    return;
  }
  TrieEnumerate(AE_Parms->result == 1 ? kEnumerateLast : kEnumerateFirst);
}
