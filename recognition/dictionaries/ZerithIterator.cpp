// The dictionary iterator. Its levels form a stack from the top of the word down to the current depth;
// each holds the trie paths followed at its depth (at most four, one per case variant) and the sorted
// characters that may follow them. Words are at most 63 characters: nothing is written past the
// 64-character words, whatever the dictionary holds.
#include "recognition/dictionaries/ZerithIterator.h"

#include <cstring>

#include "base/CharEncoding.h"
#include "objects/SortTables.h"
#include "recognition/dictionaries/TrieFormat.h"

namespace {

// The sorting in GetNextChars and the grouping in VerifyNextChar and VerifyPrevChar must share
// this comparison, or the case variants of one character would no longer lie side by side.
int32_t CompareIgnoringCase(uint8_t a, uint8_t b) {
  UniChar wideA = U_CONST_CHAR(a);
  UniChar wideB = U_CONST_CHAR(b);
  return CompareTextNoCase(&wideA, 1, &wideB, 1);
}

}  // namespace

TZerithIterator::TZerithIterator(ZerithDictionary dictionary) : fDictionary(dictionary) {
  fPathWord[0] = 0;
  fCurrentWord[0] = 0;
}

TZerithIterator::TZerithIterator(const TZerithIterator& other)
    : fDictionary(other.fDictionary), fAttribute(other.fAttribute), fDataByte(other.fDataByte) {
  std::memcpy(fPathWord, other.fPathWord, sizeof fPathWord);
  std::memcpy(fCurrentWord, other.fCurrentWord, sizeof fCurrentWord);
  // Copy from the top of the word down, each copy linked to the copy of its parent.
  SLevel* chain[kIteratorWordSize + 2];
  // Depths run from -1 to at most 63, the last only as a level without paths, so a chain has no
  // more than 65 levels and fits the 66 cells.
  long count = 0;
  for (SLevel* level = other.fTopLevel; level != nullptr && count < kIteratorWordSize + 2; level = level->parent)
    chain[count++] = level;
  SLevel* parent = nullptr;
  for (long i = count - 1; i >= 0; i--) {
    auto* copy = new SLevel(*chain[i]);
    copy->parent = parent;
    parent = copy;
  }
  fTopLevel = parent;
}

TZerithIterator::~TZerithIterator() { UnwindStateStack(); }

void TZerithIterator::UnwindStateStack() {
  while (fTopLevel != nullptr) {
    SLevel* parent = fTopLevel->parent;
    delete fTopLevel;
    fTopLevel = parent;
  }
}

void TZerithIterator::PushState(int64_t depth) {
  auto* level = new SLevel;
  level->depth = depth;
  level->pathCount = 0;
  level->produced = -1;
  level->entryCount = -1;
  level->entryIndex = -1;
  level->parent = fTopLevel;
  fTopLevel = level;
}

// Keeps the bottom level and answers 0 for it, which ends a climb. After a completions-only Reset
// that level is the prefix itself, so the walk cannot leave the words that begin with it.
long TZerithIterator::PopState() {
  if (fTopLevel == nullptr || fTopLevel->parent == nullptr) return 0;
  SLevel* parent = fTopLevel->parent;
  delete fTopLevel;
  fTopLevel = parent;
  return 1;
}

long TZerithIterator::AddPath(int64_t entryIndex) {
  if (fTopLevel->pathCount >= kIteratorPaths) return 1;
  const ZerithAParmBlock* block = ZerithBlock(fDictionary);
  fTopLevel->paths[fTopLevel->pathCount++] = {entryIndex, block->node, block->result};
  return 0;
}

// Points the engine at the character after the path: a level of depth 2 holds three characters, so
// the index becomes 3, and the starting depth of -1 gives 0.
void TZerithIterator::RefreshState(const SPath& path) {
  ZerithAParmBlock* block = ZerithBlock(fDictionary);
  block->index = fTopLevel != nullptr ? fTopLevel->depth + 1 : 0;
  block->node = path.node;
  block->result = path.result;
}

// The block's own pointer must go back because the buffer given may be a local array that ends
// with its caller, as in GetNextChars.
int64_t TZerithIterator::Run(long operation, void* word) {
  ZerithAParmBlock* block = ZerithBlock(fDictionary);
  void* own = block->word;
  block->word = word;
  int64_t result = CallZerithA(fDictionary, operation);
  ZerithBlock(fDictionary)->word = own;
  return result;
}

bool TZerithIterator::Walkable() const {
  if (fDictionary == nullptr || *fDictionary == nullptr) return false;
  const ZerithAParmBlock* block = ZerithBlock(fDictionary);
  uint8_t type = reinterpret_cast<const uint8_t*>(*block->dataHandle)[1] & kZerithTypeMask;
  // Tries only: their words are finite and each is reached once. A list dictionary's classes may
  // describe endless or vast sets of strings (a loop of digit classes), which no walk could finish.
  return type == kZerithTrie8 || type == kZerithTrie8Capital;
}

// Merges what may follow each path that is still a prefix; an entry remembers its path, so one
// letter can be listed several times. An entryCount of 0 marks the level as gathered even when
// nothing follows, so it is not gathered again.
void TZerithIterator::GetNextChars() {
  SLevel* level = fTopLevel;
  level->entryCount = 0;
  uint8_t characters[kZerithWordBufferSize + 1];
  for (int64_t p = 0; p < level->pathCount; p++) {
    if (level->paths[p].result != kVerifyPrefix && level->paths[p].result != kVerifyWordAndPrefix) continue;
    RefreshState(level->paths[p]);
    if (Run(kZerithNextString, characters) != kScanDone) continue;
    for (const uint8_t* c = characters; *c != 0; c++) {
      if (level->entryCount >= kIteratorEntries) break;
      // Before the first entry that it does not sort after: equal characters end up together, the
      // later one first.
      int64_t at = 0;
      // With a and b listed from one path and A offered by the next, at stays 0 and the order
      // becomes A, a, b.
      while (at < level->entryCount && CompareIgnoringCase(*c, level->entries[at].character) > 0)
        at++;
      std::memmove(&level->entries[at + 1], &level->entries[at],
                   static_cast<size_t>(level->entryCount - at) * sizeof(SEntry));
      level->entries[at] = {*c, static_cast<uint8_t>(p)};
      level->entryCount++;
    }
  }
}

// Takes the level's entry e as the path word's character at depth and follows it; false when no
// further entry may be taken (a 64th character would not fit the words, or the paths are full).
bool TZerithIterator::ExtendByEntry(SLevel* level, int64_t e, int64_t depth) {
  const SEntry& entry = level->entries[e];
  // The choice is recorded before the length test, so that a refused entry still counts as tried
  // and the next step moves past its group.
  level->entryIndex = e;
  if (depth > kIteratorWordSize - 2) return false;
  fPathWord[depth] = entry.character;
  fPathWord[depth + 1] = 0;
  ZerithAParmBlock* block = ZerithBlock(fDictionary);
  block->index = depth;
  block->node = level->paths[entry.path].node;
  Run(kZerithVerify, fPathWord);
  return AddPath(e) == 0;
}

// Enters the next group of entries that are equal but for case, as one new level with a path per
// entry. entryIndex ends on the group's last entry. For A, a, b it takes entries 0 and 1, then
// entry 2, then sets entryIndex to 3 and answers 0.
long TZerithIterator::VerifyNextChar() {
  SLevel* level = fTopLevel;
  int64_t count = level->entryCount < 0 ? 0 : level->entryCount;
  int64_t i = level->entryIndex;
  int64_t first;
  if (i < 0) {
    first = 0;
  } else if (i >= count - 1) {
    first = count;
  } else {
    first = i + 1;
    // entryIndex can stand before the end of its group, when the paths ran full or a backward step
    // entered it; the remaining variants must not become a group of their own.
    while (first < count && CompareIgnoringCase(level->entries[first].character, level->entries[i].character) == 0)
      first++;
  }
  if (first >= count) {
    level->entryIndex = count;
    return 0;
  }
  PushState(level->depth + 1);
  int64_t depth = fTopLevel->depth;
  for (int64_t e = first; e < count; e++) {
    const SEntry& entry = level->entries[e];
    if (e > first && CompareIgnoringCase(entry.character, level->entries[first].character) != 0) break;
    if (!ExtendByEntry(level, e, depth)) break;
  }
  return 1;
}

// The mirror of VerifyNextChar, with entryIndex ending on the group's first entry. For A, a, b and
// entryIndex 3 it takes entry 2, then entries 1 and 0.
long TZerithIterator::VerifyPrevChar() {
  SLevel* level = fTopLevel;
  int64_t count = level->entryCount < 0 ? 0 : level->entryCount;
  int64_t i = level->entryIndex;
  int64_t last;
  if (i >= count) {
    last = count - 1;
  } else if (i <= 0) {
    level->entryIndex = -1;
    return 0;
  } else {
    last = i - 1;
    while (last >= 0 && CompareIgnoringCase(level->entries[last].character, level->entries[i].character) == 0)
      last--;
  }
  if (last < 0) {
    level->entryIndex = -1;
    return 0;
  }
  PushState(level->depth + 1);
  int64_t depth = fTopLevel->depth;
  for (int64_t e = last; e >= 0; e--) {
    const SEntry& entry = level->entries[e];
    if (e < last && CompareIgnoringCase(entry.character, level->entries[last].character) != 0) break;
    if (!ExtendByEntry(level, e, depth)) break;
  }
  // Marks the new level's own words as still due: PreviousWord looks for paths below produced, and
  // the -1 from PushState would leave it none.
  fTopLevel->produced = fTopLevel->pathCount;
  return 1;
}

// fPathWord alone cannot give the word: the paths of one group write to the same cell, so only the
// spelling followed last remains there.
void TZerithIterator::BuildWord(const SLevel* level, int64_t path) {
  int64_t length = level->depth + 1;
  std::memcpy(fCurrentWord, fPathWord, static_cast<size_t>(length));
  fCurrentWord[length] = 0;
  // Each level's character is the one of the entry that led to the path: the word's own case.
  int64_t entry = level->paths[path].entryIndex;
  int64_t depth = level->depth;
  // An entry names the parent path that offered it, and that path's entryIndex leads one level
  // further up. The starting level's -1 ends the climb; a completion prefix stays as copied.
  for (const SLevel* at = level; entry != -1 && at->parent != nullptr; at = at->parent) {
    const SLevel* up = at->parent;
    const SEntry& offered = up->entries[entry];
    fCurrentWord[depth] = offered.character;
    entry = up->paths[offered.path].entryIndex;
    depth = up->depth;
  }
  ZerithAParmBlock* block = ZerithBlock(fDictionary);
  block->index = length - 1;
  // The word is verified again from the root because the levels keep neither attribute nor word
  // data. Clearing wordData keeps a pointer from an earlier word from being taken for this one's.
  block->node = 0;
  block->wordData = nullptr;
  Run(kZerithVerify, fCurrentWord);
  block = ZerithBlock(fDictionary);
  fAttribute = block->attribute;
  fDataByte = block->wordData != nullptr && block->wordData < block->dataEnd ? *block->wordData : 0;
}

// Takes the top level's words in path order, then enters the next group below, and climbs when
// neither is left. A freshly entered level thus gives a word before its longer continuations.
long TZerithIterator::NextWord() {
  if (fTopLevel == nullptr) {
    fCurrentWord[0] = 0;
    return 0;
  }
  for (;;) {
    SLevel* top = fTopLevel;
    for (int64_t p = top->produced < 0 ? 0 : top->produced + 1; p < top->pathCount; p++) {
      int64_t result = top->paths[p].result;
      if (result == kVerifyWordAndPrefix || result == kVerifyWordOnly) {
        top->produced = p;
        BuildWord(top, p);
        return 1;
      }
    }
    // Set past the last path, so that climbing back to this level does not produce its words
    // again.
    top->produced = top->pathCount;
    long entered = 0;
    if (top->entryCount < 0) {
      GetNextChars();
      entered = VerifyNextChar();
    } else if (top->entryIndex < top->entryCount) {
      entered = VerifyNextChar();
    }
    if (entered) continue;
    // Fully produced and no group left: climb.
    if (!PopState()) {
      fCurrentWord[0] = 0;
      return 0;
    }
  }
}

// Goes down through the last groups first and gives a level's own words, last path first, once
// nothing is left below: with do and dog, dog comes before do.
long TZerithIterator::PreviousWord() {
  if (fTopLevel == nullptr) {
    fCurrentWord[0] = 0;
    return 0;
  }
  for (;;) {
    SLevel* top = fTopLevel;
    long entered = 0;
    if (top->entryCount < 0) {
      GetNextChars();
      top->entryIndex = top->entryCount;
      entered = VerifyPrevChar();
    } else if (top->entryIndex > 0) {
      entered = VerifyPrevChar();
    }
    if (entered) continue;
    int64_t from = top->produced > top->pathCount ? top->pathCount : top->produced;
    for (int64_t p = from - 1; p >= 0; p--) {
      int64_t result = top->paths[p].result;
      if (result == kVerifyWordAndPrefix || result == kVerifyWordOnly) {
        top->produced = p;
        BuildWord(top, p);
        return 1;
      }
    }
    top->produced = -1;
    if (!PopState()) {
      fCurrentWord[0] = 0;
      return 0;
    }
  }
}

// Makes the prefix the only level, with a single path in its exact case. If the prefix is not in
// the dictionary, that path is neither word nor prefix and the walk ends at once.
void TZerithIterator::BuildStateAtPrefix(long length) {
  UnwindStateStack();
  PushState(length - 1);
  ZerithAParmBlock* block = ZerithBlock(fDictionary);
  if (length > 0) {
    block->index = length - 1;
    block->node = 0;
    Run(kZerithVerify, fPathWord);
  } else {
    block->node = 0;
    block->result = kVerifyPrefix;
  }
  AddPath(-1);
}

long TZerithIterator::Reset(const uint8_t* prefix, bool completionsOnly, bool backward) {
  UnwindStateStack();
  fCurrentWord[0] = 0;
  fAttribute = 0;
  fDataByte = 0;
  if (!Walkable()) return 0;
  long length = 0;
  while (prefix != nullptr && length < kIteratorWordSize - 1 && prefix[length] != 0)
    length++;
  if (length > 0) std::memcpy(fPathWord, prefix, static_cast<size_t>(length));
  fPathWord[length] = 0;
  if (length > 0 && !completionsOnly) {
    // Here the levels start at the root and grow by one prefix character at a time, so that the
    // walk can climb past the prefix to the words around it.
    PushState(-1);
    ZerithAParmBlock* block = ZerithBlock(fDictionary);
    block->node = 0;
    block->result = kVerifyPrefix;
    AddPath(-1);
    for (long i = 0; i < length; i++) {
      uint8_t c = prefix[i];
      GetNextChars();
      SLevel* top = fTopLevel;
      if (top->entryCount == 0) break;
      int64_t at = 0;
      while (at < top->entryCount && CompareIgnoringCase(c, top->entries[at].character) > 0)
        at++;
      bool found = at < top->entryCount;
      bool equal = found && CompareIgnoringCase(c, top->entries[at].character) == 0;
      // VerifyNextChar takes the group after entryIndex. With a, m, t offered and m wanted, at is
      // 1, entryIndex becomes 0 and the group at 1 is entered.
      top->entryIndex = found ? at - 1 : top->entryCount - 2;
      VerifyNextChar();
      if (!equal) break;
    }
  } else {
    BuildStateAtPrefix(length);
  }
  if (backward) {
    for (SLevel* level = fTopLevel; level != nullptr; level = level->parent)
      level->produced = level->pathCount;
  }
  return backward ? PreviousWord() : NextWord();
}

// An empty current word means there is none, and the outputs are then left alone. The buffer needs
// room for up to 64 bytes, zero included; the other two pointers may be null.
long TZerithIterator::ThisWord(uint8_t* buffer, uint64_t* attribute, uint8_t* dataByte) const {
  if (fCurrentWord[0] == 0) return 0;
  std::memcpy(buffer, fCurrentWord, std::strlen(reinterpret_cast<const char*>(fCurrentWord)) + 1);
  if (attribute != nullptr) *attribute = fAttribute;
  if (dataByte != nullptr) *dataByte = fDataByte;
  return 1;
}
