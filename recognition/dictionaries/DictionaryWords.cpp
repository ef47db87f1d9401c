// The word functions over the engine's control block (DictionaryWords.h). Every argument is copied into
// the engine's shared word buffer of the dictionary's symbol width after its length was checked, so a
// long word from a script is refused instead of written past the buffer.
#include "recognition/dictionaries/DictionaryWords.h"

#include <cstring>

#include "base/CharEncoding.h"
#include "graphics/text/TextLayout.h"
#include "interpreter/DateParsing.h"
#include "interpreter/LexicalDictionaries.h"
#include "interpreter/Locale.h"
#include "objects/Objects.h"
#include "objects/SortTables.h"
#include "objects/Symbols.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/dictionaries/TrieFormat.h"

namespace dictionary_words_cpp {
namespace {

// The pointers are checked before the kind is read, and the width comes from the dictionary
// itself. `BufferLimit`, the copies and the next-symbol cell depend on it, so take it again when
// the dictionary changes.
long WidthOf(ZerithDictionary dictionary) {
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  CheckDictPtrs(block);
  return ZerithCharSizeOf(ZerithKind(block));
}

uint8_t TypeOf(ZerithDictionary dictionary) {
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  CheckDictPtrs(block);
  return ZerithKind(block) & kZerithTypeMask;
}

// The length of a zero-ended word of the width, looking at no more than limit + 1 symbols; limit + 1
// means longer than the limit.
long BoundedLength(const void* word, long width, long limit) {
  // A null word counts as empty. With limit 3 the word "abcde" stops the loop at 4, that is limit
  // + 1, without a look at the fifth symbol; callers test for `n > limit` to tell a long word from
  // one that just fits.
  if (word == nullptr) return 0;
  long n = 0;
  if (width == 2) {
    const auto* w = static_cast<const uint16_t*>(word);
    while (n <= limit && w[n] != 0)
      ++n;
  } else {
    const auto* w = static_cast<const uint8_t*>(word);
    while (n <= limit && w[n] != 0)
      ++n;
  }
  return n;
}

// The longest word, in symbols, that leaves room for the closing zero in the shared buffer of the
// width.
long BufferLimit(long width) {
  return width == 2 ? kZerithWordBuffer16Size - 1 : kZerithWordBufferSize - 1;
}

// Copies the word into the shared buffer of the width and points the block at it; -1 when too long.
long CopyToSharedBuffer(ZerithDictionary dictionary, const void* word) {
  // The length is settled before anything is written, so an answer of -1 leaves the buffer and the
  // block as they were. The copy is a `memmove` because the caller's word may itself lie in the
  // shared buffer. An empty or null word still writes the closing zero and points the block at the
  // buffer.
  long width = WidthOf(dictionary);
  long limit = BufferLimit(width);
  long n = BoundedLength(word, width, limit);
  if (n > limit) return -1;
  void* buffer = width == 2 ? static_cast<void*>(gZerithWordBuffer16) : static_cast<void*>(gZerithWordBuffer);
  if (n > 0) std::memmove(buffer, word, static_cast<size_t>(n * width));
  if (width == 2) {
    gZerithWordBuffer16[n] = 0;
  } else {
    gZerithWordBuffer[n] = 0;
  }
  ZerithBlock(dictionary)->word = buffer;
  return n;
}

// Sets the global result and the return value together, so that a caller may look at either one.
int64_t Answer(int64_t code) {
  zerithResult = code;
  return code;
}

// Data no longer than its header holds no words.
bool EmptyData(ZerithDictionary dictionary) {
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  CheckDictPtrs(block);
  return block->dataEnd - block->data <= kZerithHeaderSize;
}

void PutNextSymbol(ZerithDictionary dictionary, int64_t symbol, const void** next) {
  // -1 means that no single symbol follows. It must be tested before the narrowing cast, which
  // would turn it into the valid symbol 0xFF (or 0xFFFF).
  if (symbol == -1) {
    if (next != nullptr) *next = nullptr;
    return;
  }
  if (WidthOf(dictionary) == 2) {
    // The two widths use separate parts of the shared cell: bytes 2 to 5 hold a 16-bit symbol and
    // its zero, bytes 0 and 1 an 8-bit one. The caller gets a pointer into the cell, good until a
    // later lookup writes that part again.
    auto value = static_cast<uint16_t>(symbol);
    std::memcpy(gZerithNextSymbolCell + 2, &value, 2);
    gZerithNextSymbolCell[4] = gZerithNextSymbolCell[5] = 0;
    if (next != nullptr) *next = gZerithNextSymbolCell + 2;
  } else {
    gZerithNextSymbolCell[0] = static_cast<uint8_t>(symbol);
    gZerithNextSymbolCell[1] = 0;
    if (next != nullptr) *next = gZerithNextSymbolCell;
  }
}

void PutAttribute(ZerithDictionary dictionary, const uint64_t** attribute) {
  // The attribute is copied out of the block into a shared cell, so the pointer handed out shows
  // the newest attribute stored there, not the one of its own call. Without attributes the cell
  // keeps its old value and the caller gets null.
  if (HasActualOrImpliedAtr(dictionary)) {
    gZerithAttributeCell = ZerithBlock(dictionary)->attribute;
    if (attribute != nullptr) *attribute = &gZerithAttributeCell;
  } else if (attribute != nullptr) {
    *attribute = nullptr;
  }
}

// Add and delete results: 0 done, 1 unchanged, 3 refused word, else out of memory.
int64_t EditCode(int64_t result) {
  if (result == kEditDone) return kZerithOK;
  if (result == kEditUnchanged) return kZerithNoChange;
  if (result == kEditBadWord) return kZerithBadWord;
  return kZerithNoMemory;
}

// Shared by `DeleteWord` and `DeletePrefix`, which differ in the mode. The word is judged before
// the type, so an empty or overlong word gets its own code even for a dictionary that is no trie;
// a good word there answers "no change".
int64_t Delete(ZerithDictionary dictionary, const void* word, int64_t mode) {
  if (dictionary == nullptr) return Answer(kZerithNotThere);
  long width = WidthOf(dictionary);
  long n = BoundedLength(word, width, BufferLimit(width));
  if (n == 0) return Answer(kZerithEmptyWord);
  if (n > kZerithMaxEditSymbols || CopyToSharedBuffer(dictionary, word) < 0) return Answer(kZerithBadWord);
  if (!IsTrieType(TypeOf(dictionary))) return Answer(kZerithNoChange);
  // The result field carries the mode into the engine and the outcome back, so it has to be set
  // anew before each call.
  ZerithBlock(dictionary)->result = mode;
  return Answer(EditCode(CallZerithA(dictionary, kZerithDelete)));
}

// The walk's state, on the caller's stack.
struct DictWalkBlock {
  ZerithDictionary dictionary;
  long count;
  DictWalkProc function;
  void* reference;
  uint8_t word[kWalkWordSize];
};

// The two steps call each other: `WalkPrefixStep` verifies and reports the word built so far,
// `WalkNextCharacters` extends it by one symbol. Both answer 0 to end the whole walk and non-zero
// to go on with the next branch.
long WalkPrefixStep(DictWalkBlock* walk);

long WalkNextCharacters(DictWalkBlock* walk, long n) {
  // Position n takes the new symbol and n + 1 the closing zero, so n may be at most `kWalkWordSize
  // - 2`.
  if (n >= kWalkWordSize - 1) return 1;  // the word buffer is full: no longer words are reported
  ZerithAParmBlock* block = ZerithBlock(walk->dictionary);
  // With a single continuation known from the last verify there is nothing to list: the symbol is
  // appended and verified from the node where the block stands.
  if (block->nextSymbol != -1) {
    walk->word[n] = static_cast<uint8_t>(block->nextSymbol);
    walk->word[n + 1] = 0;
    block->index = n;
    return WalkPrefixStep(walk) == 0 ? 0 : 1;
  }
  // At a fork the engine lists the symbols that may follow. Each level of the recursion needs its
  // own list and its own saved node, because the descent into one branch moves the block's node
  // and index and reuses the word buffer.
  int64_t savedNode = block->node;
  uint8_t characters[kZerithWordBufferSize + 1] = {};
  block->word = characters;
  if (CallZerithA(walk->dictionary, kZerithNextString) != kScanDone) return 1;
  for (long k = 0; characters[k] != 0 && k < kZerithWordBufferSize; ++k) {
    walk->word[n] = characters[k];
    walk->word[n + 1] = 0;
    block = ZerithBlock(walk->dictionary);
    // Back to the fork before the next branch. Suppose "ca" leads to "car", "cart" and "cat", with
    // r listed before t: after "cart" the node lies deep in the r branch, so without this line the
    // t would be looked up below it and "cat" missed. Position n is overwritten and closed again,
    // which drops the old tail.
    block->node = savedNode;
    block->index = n;
    if (WalkPrefixStep(walk) == 0) return 0;
  }
  return 1;
}

long WalkPrefixStep(DictWalkBlock* walk) {
  ZerithAParmBlock* block = ZerithBlock(walk->dictionary);
  block->word = walk->word;
  int64_t result = CallZerithA(walk->dictionary, kZerithVerify);
  // A symbol that leads nowhere ends this branch and not the walk.
  if (result == kVerifyNotThere) return 1;
  block = ZerithBlock(walk->dictionary);
  // The verify leaves the index at the length matched.
  long index = static_cast<long>(block->index);
  if (result == kVerifyWordAndPrefix || result == kVerifyWordOnly) {
    // The count goes up before the call, so the function sees 1 for the first word, and the word
    // at which it stops the walk is counted too. Without a function the walk merely counts.
    ++walk->count;
    walk->word[index] = 0;
    uint8_t dataByte = block->wordData != nullptr ? block->wordData[0] : 0;
    long answer = walk->function != nullptr
                      ? walk->function(walk->word, block->attribute, dataByte, walk->count, walk->reference)
                      : 1;
    // A word at a leaf has nothing below it, so the function's answer goes straight back. A word
    // that longer words extend goes on to its continuations unless the answer was 0.
    if (result == kVerifyWordOnly) return answer;
    if (answer == 0) return 0;
  }
  return WalkNextCharacters(walk, index);
}

}  // namespace
}  // namespace dictionary_words_cpp

using namespace dictionary_words_cpp;

long AttributeLength(ZerithDictionary dictionary) {
  zerithResult = kZerithOK;
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  CheckDictPtrs(block);
  if (block->attributeSize > 0) return static_cast<long>(block->attributeSize);
  // This trie type stores no attribute size but still implies an attribute, which counts as one
  // byte; `HasActualOrImpliedAtr` keeps to the same rule.
  return TypeOf(dictionary) == kZerithTrie8Capital ? 1 : 0;
}

bool HasActualOrImpliedAtr(ZerithDictionary dictionary) {
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  return block->attributeSize > 0 || TypeOf(dictionary) == kZerithTrie8Capital;
}

// Positions count from 0 at the head. A negative position, or one past the end of the chain,
// answers null with `kZerithNoSuchBlock`; a null head does the same.
ZerithDictionary PositionToHandle(ZerithDictionary head, long n) {
  ZerithDictionary block = head;
  for (long k = 0; k < n && block != nullptr; ++k)
    block = ZerithBlock(block)->nextBlock;
  if (block == nullptr || n < 0) {
    zerithResult = kZerithNoSuchBlock;
    return nullptr;
  }
  zerithResult = kZerithOK;
  return block;
}

int64_t VerifyString(ZerithDictionary dictionary, const void* string, const void** next,
                     const uint64_t** attribute, const uint8_t** data) {
  // The outputs are cleared first, so that each early return leaves null in them and not a pointer
  // from an earlier call.
  if (next != nullptr) *next = nullptr;
  if (attribute != nullptr) *attribute = nullptr;
  if (data != nullptr) *data = nullptr;
  if (dictionary == nullptr) return Answer(kZerithNotThere);
  long n = CopyToSharedBuffer(dictionary, string);
  if (n < 0) return Answer(kZerithBadWord);
  // The empty string begins the words of a dictionary that has data, so it counts as a prefix
  // there without a call of the engine.
  if (n == 0) return Answer(EmptyData(dictionary) ? kZerithNotThere : kZerithOnlyPrefix);
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  // A lookup from the root: node 0, and the index at the last symbol of the word, so 2 for "cat".
  // `FirstCompletion` relies on the node that this lookup leaves in the block.
  block->index = n - 1;
  block->node = 0;
  int64_t result = CallZerithA(dictionary, kZerithVerify);
  block = ZerithBlock(dictionary);
  if (result == kVerifyNotThere) return Answer(kZerithNotThere);
  // The following symbol is reported for prefixes and words alike, the attribute and data for
  // complete words alone.
  PutNextSymbol(dictionary, block->nextSymbol, next);
  if (result == kVerifyPrefix) return Answer(kZerithOnlyPrefix);
  PutAttribute(dictionary, attribute);
  if (data != nullptr) *data = block->wordData;
  return Answer(result == kVerifyWordAndPrefix ? kZerithWordAndPrefix : kZerithWordOnly);
}

int64_t FirstCompletion(ZerithDictionary dictionary, const void* prefix, void* buffer,
                        const uint64_t** attribute, const uint8_t** data) {
  if (attribute != nullptr) *attribute = nullptr;
  if (data != nullptr) *data = nullptr;
  // Only tries enumerate their words.
  if (dictionary == nullptr || buffer == nullptr || !IsTrieType(TypeOf(dictionary)))
    return Answer(kZerithNotThere);
  long width = WidthOf(dictionary);
  long n = BoundedLength(prefix, width, BufferLimit(width));
  if (n > BufferLimit(width)) return Answer(kZerithBadWord);
  if (n == 0) {
    // An empty prefix starts at the root. Otherwise the verify below both tests the prefix and
    // leaves the block at its node, from which the enumeration goes on; nothing may move the node
    // in between.
    ZerithBlock(dictionary)->node = 0;
  } else if (VerifyString(dictionary, prefix, nullptr, nullptr, nullptr) == kZerithNotThere) {
    return Answer(kZerithNotThere);
  }
  if (EmptyData(dictionary)) return Answer(kZerithEmptyDictionary);
  // The whole buffer is cleared, whatever the prefix length, so the caller must supply the full
  // word buffer size of the width, and the prefix must not lie inside it.
  std::memset(buffer, 0,
              static_cast<size_t>(width == 2 ? kZerithWordBuffer16Size * 2 : kZerithWordBufferSize));
  if (n > 0) std::memmove(buffer, prefix, static_cast<size_t>(n * width));
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  block->word = buffer;
  block->index = n;
  block->result = 0;
  if (CallZerithA(dictionary, kZerithFirstLast) != kScanDone) return Answer(kZerithNoMoreCompletions);
  PutAttribute(dictionary, attribute);
  if (data != nullptr) *data = ZerithBlock(dictionary)->wordData;
  return Answer(kZerithOK);
}

int64_t NextCompletion(ZerithDictionary dictionary, const void* prefix, void* buffer, const void* current,
                       const uint64_t** attribute, const uint8_t** data) {
  if (attribute != nullptr) *attribute = nullptr;
  if (data != nullptr) *data = nullptr;
  if (dictionary == nullptr || buffer == nullptr) return Answer(kZerithNotThere);
  if (!IsTrieType(TypeOf(dictionary))) return Answer(kZerithNoMoreCompletions);
  long width = WidthOf(dictionary);
  long limit = BufferLimit(width);
  long currentLength = BoundedLength(current, width, limit);
  // There must be a word to step on from: an empty or null one is refused. The test of the prefix
  // against its length also catches an overlong prefix. Lengths alone are compared here, not
  // whether the current word begins with the prefix.
  if (currentLength == 0 || currentLength > limit) return Answer(kZerithBadWord);
  long n = BoundedLength(prefix, width, limit);
  if (n > currentLength) return Answer(kZerithBadWord);
  // A caller may step in place by passing the same buffer as `current`; clearing it then would
  // wipe out the word to step on from. A separate buffer must have the full size of the width.
  if (buffer != current) {
    std::memset(buffer, 0,
                static_cast<size_t>(width == 2 ? kZerithWordBuffer16Size * 2 : kZerithWordBufferSize));
    std::memmove(buffer, current, static_cast<size_t>(currentLength * width));
  }
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  block->word = buffer;
  // The index holds the prefix length, not that of the current word: it tells the engine which
  // leading part stays fixed.
  block->index = n;
  block->result = 0;
  if (CallZerithA(dictionary, kZerithNextPrevious) != kScanDone) return Answer(kZerithNoMoreCompletions);
  PutAttribute(dictionary, attribute);
  if (data != nullptr) *data = ZerithBlock(dictionary)->wordData;
  return Answer(kZerithOK);
}

int64_t AddWord(ZerithDictionary head, long position, const void* word, uint64_t attribute) {
  ZerithDictionary dictionary = PositionToHandle(head, position);
  if (dictionary == nullptr) return Answer(kZerithNoSuchBlock);
  long width = WidthOf(dictionary);
  long n = BoundedLength(word, width, BufferLimit(width));
  if (n == 0) return Answer(kZerithEmptyWord);
  if (n > kZerithMaxEditSymbols || CopyToSharedBuffer(dictionary, word) < 0) return Answer(kZerithBadWord);
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  long size = static_cast<long>(block->attributeSize);
  // A one-byte attribute is cut to its low byte, so 0x1FF is stored as 0xFF. For sizes other than
  // 1, 2 and 4 the argument is ignored and the block's attribute field stays as it was.
  if (size == 1) attribute &= 0xFF;
  if (size == 1 || size == 2 || size == 4) block->attribute = attribute;
  block->wordData = nullptr;
  if (!IsTrieType(TypeOf(dictionary))) return Answer(kZerithNoMemory);
  return Answer(EditCode(CallZerithA(dictionary, kZerithAdd)));
}

int64_t DeleteWord(ZerithDictionary dictionary, const void* word) {
  return Delete(dictionary, word, kDeleteWord);
}

int64_t DeletePrefix(ZerithDictionary dictionary, const void* prefix) {
  return Delete(dictionary, prefix, kDeletePrefix);
}

int64_t ChangeAttribute(ZerithDictionary dictionary, const uint8_t* word, uint64_t attribute) {
  if (dictionary == nullptr) return Answer(kZerithNotThere);
  // The word is taken as 8-bit symbols and goes through the 8-bit shared buffer, without the width
  // choice that `CopyToSharedBuffer` makes.
  long n = BoundedLength(word, 1, kZerithWordBufferSize - 1);
  if (n > kZerithWordBufferSize - 1) return Answer(kZerithBadWord);
  if (n > 0) std::memmove(gZerithWordBuffer, word, static_cast<size_t>(n));
  gZerithWordBuffer[n] = 0;
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  block->word = gZerithWordBuffer;
  block->attribute = attribute;
  if (!IsTrieType(TypeOf(dictionary))) return Answer(kZerithNoAttributes);
  int64_t result = CallZerithA(dictionary, kZerithChangeAttribute);
  if (result == kEditDone) return Answer(kZerithOK);
  // Here "unchanged" means that the dictionary has no attributes, unlike in `EditCode`, so the
  // result is translated separately.
  return Answer(result == kEditUnchanged ? kZerithNoAttributes : kZerithNotThere);
}

long WalkDictionary(ZerithDictionary dictionary, const uint8_t* prefix, DictWalkProc function,
                    void* reference) {
  // A walk builds 8-bit words: dictionaries of 2-byte symbols have none to report.
  if (dictionary == nullptr || WidthOf(dictionary) != 1) return 0;
  DictWalkBlock walk{dictionary, 0, function, reference, {}};
  long n = BoundedLength(prefix, 1, kWalkWordSize - 1);
  // A prefix that would fill the walk's word buffer beyond its closing zero reports no words. A
  // shorter one is already zero-ended, since the buffer starts out cleared.
  if (n > kWalkWordSize - 1) return 0;
  if (n > 0) std::memcpy(walk.word, prefix, static_cast<size_t>(n));
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  block->node = 0;
  if (n > 0) {
    block->index = n - 1;
    WalkPrefixStep(&walk);
  } else {
    // No verify has run for the empty prefix, so a symbol left by an earlier lookup would pass for
    // the sole continuation and hide the other words. -1 forces the listing at the root.
    block->nextSymbol = -1;
    WalkNextCharacters(&walk, 0);
  }
  return walk.count;
}

// Puts the whole chain back to "nothing matched": index 0 and node 0 in each block, with the head
// as the current block. `VerifyCharacter` carries on from this state, so a lookup of new text must
// start here.
void VerifyStart(ZerithDictionary head) {
  for (ZerithDictionary block = head; block != nullptr; block = ZerithBlock(block)->nextBlock) {
    ZerithAParmBlock* b = ZerithBlock(block);
    b->word = gZerithWordBuffer;
    b->index = 0;
    b->node = 0;
    b->result = 0;
    if (block == head) b->currentBlock = head;
  }
}

int64_t NewVerifyReset(ZerithDictionary head, long position, int64_t node, const uint8_t* prefix) {
  VerifyStart(head);
  ZerithDictionary start = PositionToHandle(head, position);
  if (start == nullptr) return Answer(kZerithNoSuchBlock);
  long n = BoundedLength(prefix, 1, kZerithWordBufferSize - 1);
  if (n > kZerithWordBufferSize - 1) return Answer(kZerithBadWord);
  // The given node must belong to the given prefix; nothing checks it here. The start block alone
  // gets the node and the prefix length, while the others stay at index 0, so after a non-empty
  // prefix an exhaustive `VerifyCharacter` passes over them.
  ZerithBlock(head)->currentBlock = start;
  ZerithAParmBlock* block = ZerithBlock(start);
  block->node = node;
  if (n > 0) {
    std::memmove(gZerithWordBuffer, prefix, static_cast<size_t>(n));
    gZerithWordBuffer[n] = 0;
    block->word = gZerithWordBuffer;
    block->index = n;
  }
  return Answer(kZerithOK);
}

namespace dictionary_words_cpp {
namespace {

// The one character that may follow across the blocks: unset, one character, or cleared for good.
struct SNextCharacter {
  bool set = false;
  bool cleared = false;
  int64_t symbol = -1;
  void Report(int64_t s) {
    // Clearing is final. Reports of a, a and b end in "no single character", and a later a must
    // not bring it back, because the blocks have already disagreed.
    if (cleared) return;
    if (!set) {
      set = true;
      symbol = s;
    } else if (symbol != s) {
      Clear();
    }
  }
  void Clear() {
    cleared = true;
    symbol = -1;
  }
};

// Merges one block's verify result into the code for the chain, where 0 means that no block has
// answered yet. Blocks that answer "not there", "prefix", "word only" take the code from 0 to
// `kZerithNotThere`, `kZerithOnlyPrefix` and `kZerithWordAndPrefix`: one block has the word and
// another has longer ones. A later "not there" takes nothing back.
int64_t Combine(int64_t code, int64_t result) {
  switch (result) {
    case kVerifyPrefix:
      if (code == 0 || code == kZerithNotThere) return kZerithOnlyPrefix;
      return code == kZerithWordOnly ? kZerithWordAndPrefix : code;
    case kVerifyWordAndPrefix:
      return kZerithWordAndPrefix;
    case kVerifyWordOnly:
      if (code == 0 || code == kZerithNotThere) return kZerithWordOnly;
      return code == kZerithOnlyPrefix ? kZerithWordAndPrefix : code;
    default:
      return code == 0 ? kZerithNotThere : code;
  }
}

}  // namespace
}  // namespace dictionary_words_cpp

int64_t VerifyCharacter(ZerithDictionary head, const uint8_t* text, const void** next,
                        const int64_t** position, const uint64_t** attribute, bool exhaustive,
                        const uint8_t** data) {
  if (next != nullptr) *next = nullptr;
  if (position != nullptr) *position = nullptr;
  if (attribute != nullptr) *attribute = nullptr;
  if (data != nullptr) *data = nullptr;
  if (head == nullptr) return Answer(kZerithNotThere);
  ZerithDictionary current =
      ZerithBlock(head)->currentBlock != nullptr ? ZerithBlock(head)->currentBlock : head;
  // The current block's index is the number of symbols matched by earlier calls, and the new text
  // is appended after them. With "ca" matched, the text "t" gives length 2, n 1 and total 3. The
  // sum is checked, so many short calls cannot overrun the shared buffer either.
  long length = static_cast<long>(ZerithBlock(current)->index);
  long n = BoundedLength(text, 1, kZerithWordBufferSize - 1);
  if (length < 0 || length + n > kZerithWordBufferSize - 1) return Answer(kZerithBadWord);
  if (n > 0) std::memmove(gZerithWordBuffer + length, text, static_cast<size_t>(n));
  long total = length + n;
  gZerithWordBuffer[total] = 0;
  int64_t code = 0;
  gZerithChainPositionCell = ZerithBlock(current)->chainPosition;
  bool answered = false;
  bool foundWord = false;
  bool tookAttribute = false;
  const uint8_t* wordData = nullptr;
  SNextCharacter following;
  // The chain positions bound the loop, and at least one block is tried even when they give no
  // count.
  int64_t count = ZerithBlock(current)->chainEnd - ZerithBlock(current)->chainPosition;
  if (count < 1) count = 1;
  ZerithDictionary block = current;
  for (int64_t k = 0; k < count && block != nullptr; ++k, block = ZerithBlock(block)->nextBlock) {
    ZerithAParmBlock* b = ZerithBlock(block);
    b->word = gZerithWordBuffer;
    // A block whose index differs from the matched length has not followed the text so far. An
    // exhaustive lookup leaves it out; otherwise a block still at the root is set up to match the
    // whole text from its beginning.
    if (b->index != length) {
      if (exhaustive) {
        if (code == 0) code = kZerithNotThere;
        continue;
      }
      if (total >= 2 && b->node == 0) b->index = total - 1;
    } else if (b->node == 0 && n >= 2) {
      // Several symbols at once from the root need the index at the last of them, as in
      // `VerifyString`. For a single symbol after `VerifyStart` the index 0 is already right.
      b->index = n - 1;
    }
    int64_t result = CallZerithA(block, kZerithVerify);
    b = ZerithBlock(block);
    code = Combine(code, result);
    if (result == kVerifyNotThere) continue;
    // The first block that knows the text becomes the current one, and the next call takes its
    // matched length and its start in the chain from it.
    if (!answered) ZerithBlock(head)->currentBlock = block;
    if (!foundWord && (result == kVerifyWordAndPrefix || result == kVerifyWordOnly)) {
      foundWord = true;
      gZerithChainPositionCell = b->chainPosition;
    }
    // Unlike `VerifyString`, this takes the attribute of a mere prefix too, from the first
    // answering block that has attributes. `PrefixAttribute` depends on that to read an attribute
    // at each character.
    if (!tookAttribute && HasActualOrImpliedAtr(block)) {
      tookAttribute = true;
      gZerithAttributeCell = b->attribute;
      wordData = b->wordData;
    }
    if (b->nextSymbol != -1) {
      following.Report(b->nextSymbol);
    } else if (result != kVerifyWordOnly) {
      // Longer words exist here but no single symbol leads to them, so no common next character
      // remains. A word at a leaf has no continuation and leaves the other blocks' character
      // standing.
      following.Clear();
    }
    answered = true;
    if (!exhaustive) break;
  }
  if (foundWord && position != nullptr) *position = &gZerithChainPositionCell;
  if (following.set && !following.cleared) {
    gZerithNextSymbolCell[0] = static_cast<uint8_t>(following.symbol);
    gZerithNextSymbolCell[1] = 0;
    if (next != nullptr) *next = gZerithNextSymbolCell;
  }
  if (tookAttribute && attribute != nullptr) *attribute = &gZerithAttributeCell;
  if (data != nullptr) *data = wordData;
  return Answer(code);
}

int64_t VerifyWord(ZerithDictionary head, const uint8_t* text, const void** next, const int64_t** position,
                   const uint64_t** attribute, bool exhaustive, const uint8_t** data) {
  return VerifyCharacter(head, text, next, position, attribute, exhaustive, data);
}

namespace dictionary_words_cpp {
namespace {

constexpr unsigned long kDictionaryWordEncoding = 1;
// An attribute byte of a parsing lexicon holds the action in its top two bits and the kind of
// element in the low six. For example 0x85 splits into action 2, `kParseConvert`, and kind 5.
constexpr uint64_t kParseActionShift = 6;
constexpr uint64_t kParseKindMask = 0x3F;
enum EParseAction : uint64_t {
  kParseNone = 0,
  kParseAppend = 1,
  kParseConvert = 2,
  kParseConvertThenAppend = 3,
};

// The current locale's break table, empty when there is none. Valid until the next allocation.
std::span<const uint8_t> LocaleBreakTable() {
  if (ISNIL(IntlResources())) return {};
  RefVar slot(Intern("lineBreakTable"));
  Ref table = GetLocaleSlot(slot);
  if (!IsBinary(table) || Length(table) <= 0) return {};
  return {reinterpret_cast<const uint8_t*>(BinaryData(table)), static_cast<size_t>(Length(table))};
}

bool AppendToParseBuffer(TParseBuffer* buffer, uint8_t character) {
  // One place is kept for the closing zero. When the buffer is full it is emptied and the answer
  // false makes `ParseString` fail, so a cut-off element is not converted.
  if (buffer->count >= kParseBufferSize - 1) {
    InitParseBuffer(buffer);
    return false;
  }
  buffer->text[buffer->count++] = static_cast<char>(character);
  buffer->text[buffer->count] = 0;
  return true;
}

// The attribute of the prefix of the text of that length across the list, or none.
const uint64_t* PrefixAttribute(ZerithDictionary list, uint8_t* text, long length) {
  // The text is cut in place with a zero and then restored, so it must be writable and have a byte
  // at that position. The result points at the shared attribute cell and must be read before the
  // next lookup.
  uint8_t saved = text[length];
  text[length] = 0;
  VerifyStart(list);
  const uint64_t* attribute = nullptr;
  VerifyWord(list, text, nullptr, nullptr, &attribute, true, nullptr);
  text[length] = saved;
  return attribute;
}

// The conversion stores a number's elements in a `TNumberParser` and a date's or time's in a `TDate`:
// the number lexicon is the only one parsed into a number, every other list into a date.
bool KindFitsTarget(ZerithDictionary list, uint8_t kind) {
  bool numberKind = kind == kTokenInteger || kind == kTokenDecimal || kind == kTokenMinus ||
                    kind == kTokenNumberPrefix || kind == kTokenNumberSuffix;
  if (kind < kTokenYear || kind > kTokenNumberSuffix) return true;  // ignored by the conversion
  // The list is recognised by its handle. A number kind in a date list and a date kind in the
  // number lexicon are both refused, since the target would be treated as the wrong record.
  return numberKind == (list == gNumberLexDictionary);
}

long ParseStringHook(Handle dictionary, void* target, const UniChar* text, unsigned long* consumed,
                     unsigned long length) {
  return ParseString(dictionary, target, text, consumed, length);
}

void ReplaceDictionaryHandleHook(Handle* dictionary, const RefVar& bundle, const RefVar& slot) {
  ReplaceDictionaryHandle(dictionary, bundle, slot);
}

}  // namespace
}  // namespace dictionary_words_cpp

int64_t FindLongestWord(ZerithDictionary list, uint8_t* text8, const UniChar* text16, long length,
                        long* found) {
  *found = 0;
  if (list == nullptr || text8 == nullptr || text16 == nullptr) return -1;
  // Candidates begin at the start of the text and shrink from its end, so the first one that the
  // list holds is the longest. `text8` needs `length + 1` writable bytes, because `end` may equal
  // the length when the zero is put in.
  long considered = length;
  while (considered > 0) {
    long start = 0;
    long end = considered;
    FindWordBreaks(text16, length, considered - 1, true, LocaleBreakTable(), &start, &end);
    // Without a break table a word ends at a blank, which may lie before the character considered.
    if (end > length || end <= 0) end = considered;
    uint8_t saved = text8[end];
    text8[end] = 0;
    VerifyStart(list);
    const int64_t* position = nullptr;
    int64_t code = VerifyWord(list, text8, nullptr, &position, nullptr, true, nullptr);
    text8[end] = saved;
    // A prefix of longer words is not enough here. The position names the first block that holds
    // the word, and its dictionary id becomes the answer.
    if ((code == kZerithWordAndPrefix || code == kZerithWordOnly) && position != nullptr) {
      ZerithDictionary holder = PositionToHandle(list, static_cast<long>(*position));
      *found = end;
      return holder != nullptr ? ZerithBlock(holder)->dictionaryId : -1;
    }
    // Always move back, whatever the break table says.
    considered = start < considered && start >= 0 ? start : considered - 1;
  }
  return -1;
}

int64_t FindLongestWord(ZerithDictionary, const UniChar*, long) {
  return -1;
}

long ParseString(ZerithDictionary list, void* target, const UniChar* text, unsigned long* used,
                 unsigned long maximum) {
  *used = 0;
  if (list == nullptr || text == nullptr) return -1;
  long length = Ustrlen(text);
  if (static_cast<unsigned long>(length) > maximum) length = static_cast<long>(maximum);
  // One byte more than the text, for the zeros that the lookups write at its end. From here on
  // each way out must release this block, so the loop breaks on failure instead of returning.
  auto* text8 = reinterpret_cast<uint8_t*>(NewPtr(length + 1));
  if (text8 == nullptr) return -1;
  ConvertFromUnicode(text, text8, kDictionaryWordEncoding, length);
  long found = 0;
  long result = static_cast<long>(FindLongestWord(list, text8, text, length, &found));
  if (found == 0) {
    DisposPtr(reinterpret_cast<Ptr>(text8));
    return -1;
  }
  TParseBuffer buffer;
  InitParseBuffer(&buffer);
  // The attribute of each leading part says what to do with its last character. If a lexicon marks
  // digits "append" and a colon "convert", "12:30" collects 12, converts it at the colon, which is
  // dropped, and collects 30 for the conversion after the loop.
  for (long p = 1; p <= found && result != -1; ++p) {
    const uint64_t* attribute = PrefixAttribute(list, text8, p);
    if (attribute == nullptr) {
      result = -1;
      break;
    }
    uint64_t action = (*attribute & 0xFF) >> kParseActionShift;
    auto kind = static_cast<uint8_t>(*attribute & kParseKindMask);
    // A lexicon from outside could name an element of the other parser's record.
    if (kind != 0 && !KindFitsTarget(list, kind)) {
      result = -1;
      break;
    }
    uint8_t character = text8[p - 1];
    if (action == kParseConvert) {
      // The kind is set before this conversion because it belongs to the element that ends here.
      // With "convert, then append" it belongs to the element that the character begins, so there
      // it is set after the buffer has been emptied.
      if (kind != 0) buffer.kind = kind;
      if (ConvertBuffer(&buffer, target) == 0) result = -1;
      InitParseBuffer(&buffer);
      continue;
    }
    if (action == kParseConvertThenAppend) {
      if (ConvertBuffer(&buffer, target) == 0) {
        result = -1;
        break;
      }
      InitParseBuffer(&buffer);
    }
    if ((action == kParseAppend || action == kParseConvertThenAppend) &&
        !AppendToParseBuffer(&buffer, character))
      result = -1;
    if (kind != 0) buffer.kind = kind;
  }
  // The last element has no separator after it to trigger its conversion. A failure here or
  // earlier reports nothing used, though elements already converted remain in the target.
  if (result != -1 && buffer.count > 0 && ConvertBuffer(&buffer, target) == 0) result = -1;
  DisposPtr(reinterpret_cast<Ptr>(text8));
  *used = result == -1 ? 0 : static_cast<unsigned long>(found);
  return result;
}

// Connects the interpreter's two procedure pointers to this code; calls made through them reach
// `ParseString` and `ReplaceDictionaryHandle` once this has run.
void InstallParseString() {
  gParseStringProc = ParseStringHook;
  gReplaceDictionaryHandleProc = ReplaceDictionaryHandleHook;
}

void CopyBufferHack(void* text8, UniChar* text16, long direction, long count) {
  using namespace dictionary_words_cpp;
  if (text8 == nullptr || text16 == nullptr || count < 0) return;
  // With 2-byte symbols both sides are 16-bit, so the symbols are copied unconverted, up to a zero
  // or the count. The closing zero comes on top, so the destination needs room for `count + 1`
  // symbols. Direction 0 goes from `text8` to `text16`, other values the opposite way.
  if (ZerithCharSize() == 2) {
    auto* symbols = static_cast<uint16_t*>(text8);
    auto* wide = reinterpret_cast<uint16_t*>(text16);
    const uint16_t* from = direction == 0 ? symbols : wide;
    uint16_t* to = direction == 0 ? wide : symbols;
    long n = 0;
    while (n < count && from[n] != 0) {
      to[n] = from[n];
      ++n;
    }
    to[n] = 0;
    return;
  }
  if (direction == 0) {
    ConvertToUnicode(text8, text16, kDictionaryWordEncoding, count);
  } else {
    ConvertFromUnicode(text16, text8, kDictionaryWordEncoding, count);
  }
}

namespace dictionary_words_cpp {
namespace {

template <typename Symbol>
long SymbolCount(const Symbol* string) {
  // There is no bound here, unlike in `BoundedLength`: the string must be non-null and zero-ended.
  long n = 0;
  while (string[n] != 0)
    ++n;
  return n;
}

template <typename Symbol>
Symbol* CopySymbols(Symbol* destination, const Symbol* source) {
  long n = 0;
  // The test comes after the copy, so the closing zero is copied as well, and an empty string
  // still writes one symbol. The destination must have room for it.
  do {
    destination[n] = source[n];
  } while (source[n++] != 0);
  return destination;
}

}  // namespace
}  // namespace dictionary_words_cpp

long Astrlen(const uint8_t* string) {
  return dictionary_words_cpp::SymbolCount(string);
}

uint8_t* Astrcpy(uint8_t* destination, const uint8_t* source) {
  return dictionary_words_cpp::CopySymbols(destination, source);
}

long Ashortstrlen(const uint16_t* string) {
  // The answer is in bytes without the closing zero, so three symbols give 6, whereas `Astrlen`
  // counts symbols.
  return dictionary_words_cpp::SymbolCount(string) * static_cast<long>(sizeof(uint16_t));
}

uint16_t* Ashortstrcpy(uint16_t* destination, const uint16_t* source) {
  return dictionary_words_cpp::CopySymbols(destination, source);
}

long SortOrder(uint8_t a, uint8_t b) {
  // Both bytes are widened to Unicode first, so the order is that of the text comparison and not
  // of the byte values.
  UniChar wideA = ConvertToUnicode(static_cast<char>(a));
  UniChar wideB = ConvertToUnicode(static_cast<char>(b));
  return CompareTextNoCase(&wideA, 1, &wideB, 1);
}
