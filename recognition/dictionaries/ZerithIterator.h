// The dictionary iterator: walks the words of a 1-byte-symbol trie forward or backward in an order that
// ignores the case of letters, without any second copy of the dictionary. At each depth it gathers the
// characters that may follow on every trie path still open, sorts them ignoring case and follows the
// paths of one case-folded character together (at most four). The dictionary must outlive the
// iterator and must not be edited while it is iterated (the paths hold node offsets).
#pragma once

#include <cstdint>

#include "recognition/dictionaries/DictionaryEngine.h"

constexpr long kIteratorWordSize = 64;  // words and prefixes of at most 63 characters
constexpr long kIteratorPaths = 4;
constexpr long kIteratorEntries = 255;

class TZerithIterator {
 public:
  explicit TZerithIterator(ZerithDictionary dictionary);
  TZerithIterator(const TZerithIterator& other);
  TZerithIterator& operator=(const TZerithIterator&) = delete;
  ~TZerithIterator();

  // Places the iterator at the prefix (none or empty: at the start) and produces the first word,
  // forward or backward. With completions only, just the words that begin with the prefix exactly.
  // A prefix longer than 63 characters is cut there. Answers 1 when there is a word, else 0.
  long Reset(const uint8_t* prefix, bool completionsOnly, bool backward);
  long NextWord();
  long PreviousWord();
  // Copies the current word, its attribute and the first byte of its word data; 0 when there is none.
  long ThisWord(uint8_t* buffer, uint64_t* attribute, uint8_t* dataByte) const;

  const uint8_t* CurrentWord() const { return fCurrentWord; }
  uint64_t Attribute() const { return fAttribute; }

  struct SPath {
    int64_t entryIndex;  // the entry of the parent level that led here; -1 at the top
    int64_t node;
    int64_t result;      // the verify result there: 0 prefix, 1 word and prefix, 2 word only, 3 not there
  };
  struct SEntry {
    uint8_t character;
    uint8_t path;
  };
  struct SLevel {
    int64_t depth;
    int64_t pathCount;
    int64_t produced;
    SPath paths[kIteratorPaths];
    int64_t entryCount;  // -1 while not gathered
    int64_t entryIndex;
    SEntry entries[kIteratorEntries + 1];
    SLevel* parent;
  };

  // Level helpers.
  void UnwindStateStack();
  void PushState(int64_t depth);
  long PopState();
  // Adds a path with the block's node and result; 1 when the level already holds four.
  long AddPath(int64_t entryIndex);
  bool ExtendByEntry(SLevel* level, int64_t e, int64_t depth);
  void RefreshState(const SPath& path);
  void GetNextChars();
  long VerifyNextChar();
  long VerifyPrevChar();
  void BuildStateAtPrefix(long length);

 private:
  bool Walkable() const;
  void BuildWord(const SLevel* level, int64_t path);
  // Runs an engine operation on the dictionary with the block's word at the buffer given, restoring
  // the block's own word buffer afterwards.
  int64_t Run(long operation, void* word);

  ZerithDictionary fDictionary;
  uint8_t fPathWord[kIteratorWordSize];
  uint8_t fCurrentWord[kIteratorWordSize];
  uint64_t fAttribute = 0;
  uint8_t fDataByte = 0;
  SLevel* fTopLevel = nullptr;
};
