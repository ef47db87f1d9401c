// The dictionary engine's operations on the example dictionary ("a", "at", "be") and their edge cases:
// verify whole and continued, add, delete of words and prefixes, enumeration, next-symbol sets and
// strings, change of attribute, growth of the data handle, refused long words and the places where the
// handheld ROM's behaviour differs.
#include <gtest/gtest.h>

#include "base/RomBugs.h"
#include "recognition/dictionaries/DictionaryEngine.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "tests/recognition/dictionaries/DictionaryTestSupport.h"

using namespace DictionaryTestSupport;

namespace DictionaryEngineTest {


// Gives each test its own copy of the example, so an edit in one test cannot show in another.
// Tests that need other words or attribute widths make a second dictionary and dispose it
// themselves.
class DictionaryEngine : public ::testing::Test {
 protected:
  void SetUp() override { fDictionary = FromBytes(kExample); }
  void TearDown() override { DisposDictionary(&fDictionary); }
  ZerithDictionary fDictionary = nullptr;
};

}  // namespace DictionaryEngineTest

using namespace DictionaryEngineTest;

// A failed verify leaves node and index at the last symbol that matched: "ax" stops at node 2 with
// index 1, the place of "a", and "bee" at node 8 with index 2. `next` is a symbol that can follow,
// given when the text is a prefix; it is -1 for "ax" although "a" has a child.
TEST_F(DictionaryEngine, VerifyOfTheExampleWords) {
  struct SCase {
    const char* word;
    int64_t result;
    int64_t node;
    int64_t index;
    int64_t next;
  };
  const SCase cases[] = {
      {"at", kVerifyWordOnly, 4, 2, -1}, {"a", kVerifyWordAndPrefix, 2, 1, 't'},
      {"b", kVerifyPrefix, 6, 1, 'e'},   {"c", kVerifyNotThere, 0, 0, -1},
      {"be", kVerifyWordOnly, 8, 2, -1}, {"ax", kVerifyNotThere, 2, 1, -1},
      {"bee", kVerifyNotThere, 8, 2, -1}, {"0", kVerifyNotThere, 0, 0, -1},
  };
  for (const SCase& c : cases) {
    SVerify v = Verify(fDictionary, c.word);
    EXPECT_EQ(v.result, c.result) << c.word;
    EXPECT_EQ(v.node, c.node) << c.word;
    EXPECT_EQ(v.index, c.index) << c.word;
    EXPECT_EQ(v.next, c.next) << c.word;
  }
}

TEST_F(DictionaryEngine, ContinuedVerifyMatchesOneSymbolBelowTheNode) {
  SetWord(fDictionary, ToSymbols("be"));
  ZerithAParmBlock* block = ZerithBlock(fDictionary);
  // Node 6 and index 1 are the state a verify of "b" leaves behind, so the call has just the "e"
  // at index 1 left to match and ends at node 8 with index 2.
  block->node = 6;
  block->index = 1;
  EXPECT_EQ(CallZerithA(fDictionary, kZerithVerify), kVerifyWordOnly);
  EXPECT_EQ(ZerithBlock(fDictionary)->node, 8);
  EXPECT_EQ(ZerithBlock(fDictionary)->index, 2);
}

// The second add offers 0x11, but the word keeps its 0x80, and that stored value comes back in the
// block. A caller can thus tell an existing word by kEditUnchanged and read its attribute without
// another verify.
TEST_F(DictionaryEngine, AddingAnExistingWordReadsItsAttributeBack) {
  ZerithDictionary dictionary = NewDictionary(kZerithTrie8, 1);
  EXPECT_EQ(Add(dictionary, "a", 0x80), kEditDone);
  Bytes before = DataOf(dictionary);
  EXPECT_EQ(Add(dictionary, "a", 0x11), kEditUnchanged);
  EXPECT_EQ(ZerithBlock(dictionary)->attribute, 0x80u);
  EXPECT_EQ(DataOf(dictionary), before);
  DisposDictionary(&dictionary);
}

TEST_F(DictionaryEngine, AddsInsertBeforeAfterAndBelow) {
  EXPECT_EQ(Add(fDictionary, "ab"), kEditDone);
  // "b" before "t" among the children of "a", with a right pointer to it.
  EXPECT_EQ(DataOf(fDictionary), (Bytes{0x61, 0x07, 0x61, 0x54, 0x62, 0x70, 0x74, 0x30, 0x62, 0x00, 0x65, 0x30}));
  // "b" is already there as the start of "be", so no node is added and a bit in its flag byte
  // changes. That byte is at 9 because the two bytes inserted for "ab" moved the node of "b" from
  // 6 to 8.
  EXPECT_EQ(Add(fDictionary, "b"), kEditDone);
  EXPECT_EQ(DataOf(fDictionary)[9], 0x10);  // the word-end bit of the existing "b"
}

TEST_F(DictionaryEngine, AddToAnEmptyDictionaryGrowsInStepsOfTheGrowthStep) {
  ZerithDictionary dictionary = NewDictionary(kZerithTrie8 | kZerithModifiable, 2);
  EXPECT_EQ(ZerithBlock(dictionary)->allocatedSize, 2);
  // A new dictionary has the id -1 until its owner writes one, unlike one built from bytes, which
  // starts with 0.
  EXPECT_EQ(ZerithBlock(dictionary)->dictionaryId, -1);
  EXPECT_EQ(Add(dictionary, "abc", 7), kEditDone);
  // 2 + 2 + 3 x 2 + 100 = 110 needed: 2 -> 102 -> 202.
  EXPECT_EQ(ZerithBlock(dictionary)->allocatedSize, 202);
  EXPECT_EQ(GetHandleSize(ZerithBlock(dictionary)->dataHandle), 202u);
  // Deleting the sole word removes the whole branch and also gives the spare room back: the
  // allocated size falls from 202 to the 2 bytes of the header.
  EXPECT_EQ(Delete(dictionary, "abc"), kEditDone);
  EXPECT_EQ(DataOf(dictionary), (Bytes{0x61, 0x2F}));
  EXPECT_EQ(ZerithBlock(dictionary)->allocatedSize, 2);
  DisposDictionary(&dictionary);
}

TEST_F(DictionaryEngine, DeletesOfTheExample) {
  struct SCase {
    const char* word;
    int64_t mode;
    int64_t result;
    Bytes after;
  };
  // Deleting a word removes the nodes that no other word needs: "be" takes its "b" along, while
  // "a" keeps its node because "at" runs through it. Deleting a prefix takes all words below it,
  // so "a" removes "at" too. Text that is not a word, or not there at all, leaves the data as it
  // was.
  const SCase cases[] = {
      {"be", kDeleteWord, kEditDone, {0x61, 0x07, 0x61, 0x10, 0x74, 0x30}},
      {"at", kDeleteWord, kEditDone, {0x61, 0x07, 0x61, 0x70, 0x62, 0x00, 0x65, 0x30}},
      {"a", kDeleteWord, kEditDone, {0x61, 0x07, 0x61, 0x42, 0x74, 0x30, 0x62, 0x00, 0x65, 0x30}},
      {"a", kDeletePrefix, kEditDone, {0x61, 0x07, 0x62, 0x00, 0x65, 0x30}},
      {"b", kDeletePrefix, kEditDone, {0x61, 0x07, 0x61, 0x10, 0x74, 0x30}},
      {"b", kDeleteWord, kEditUnchanged, kExample},
      {"c", kDeleteWord, kEditUnchanged, kExample},
      {"bee", kDeleteWord, kEditUnchanged, kExample},
      {"atom", kDeletePrefix, kEditUnchanged, kExample},
  };
  for (const SCase& c : cases) {
    // With the ROM's behaviour this delete reports kEditDone, so the table's result does not hold
    // there; DeleteOfANonWordRomBehaviour covers both outcomes.
    if (!RomBugFixed() && c.mode == kDeleteWord && std::string(c.word) == "b") continue;
    ZerithDictionary dictionary = FromBytes(kExample);
    EXPECT_EQ(Delete(dictionary, c.word, c.mode), c.result) << c.word << " mode " << c.mode;
    EXPECT_EQ(DataOf(dictionary), c.after) << c.word << " mode " << c.mode;
    DisposDictionary(&dictionary);
  }
}

// Once the words are gone the two header bytes remain, and the dictionary is still usable: a
// further delete answers kEditUnchanged, not an error.
TEST_F(DictionaryEngine, DeletingEveryWordLeavesTheBareHeader) {
  for (const char* word : {"at", "be", "a"})
    EXPECT_EQ(Delete(fDictionary, word), kEditDone) << word;
  EXPECT_EQ(DataOf(fDictionary), (Bytes{0x61, 0x07}));
  EXPECT_EQ(Delete(fDictionary, "a"), kEditUnchanged);
}

// Verify takes an empty string as simply not found and stays at node 0, whereas Add refuses one
// with kEditBadWord.
TEST_F(DictionaryEngine, VerifyOfTheEmptyStringFindsNothing) {
  EXPECT_EQ(Verify(fDictionary, "").result, kVerifyNotThere);
  EXPECT_EQ(ZerithBlock(fDictionary)->node, 0);
}

TEST_F(DictionaryEngine, WordsOverSixtyThreeSymbolsAreRefusedByAddAndDelete) {
  ZerithDictionary dictionary = NewDictionary(kZerithTrie8, 0);
  // The longest word allowed has exactly kZerithMaxEditSymbols symbols. One more is refused in
  // both delete modes as well as by Add, and the data must not have changed by then.
  std::string longest(kZerithMaxEditSymbols, 'q');
  std::string tooLong(kZerithMaxEditSymbols + 1, 'q');
  EXPECT_EQ(Add(dictionary, longest), kEditDone);
  Bytes before = DataOf(dictionary);
  EXPECT_EQ(Add(dictionary, tooLong), kEditBadWord);
  EXPECT_EQ(Add(dictionary, std::string(200, 'r')), kEditBadWord);
  EXPECT_EQ(Delete(dictionary, tooLong), kEditBadWord);
  EXPECT_EQ(Delete(dictionary, tooLong, kDeletePrefix), kEditBadWord);
  EXPECT_EQ(Add(dictionary, ""), kEditBadWord);
  EXPECT_EQ(DataOf(dictionary), before);
  // This is global state shared by all dictionaries, so a refused edit has to leave it at its
  // resting value or the next edit would start from a wrong place. The delete that follows shows
  // that editing still works.
  EXPECT_EQ(gZerithFixupTop, kZerithFixupDepth);
  EXPECT_EQ(Delete(dictionary, longest), kEditDone);
  DisposDictionary(&dictionary);
}

// The dictionary lies over bytes that the caller supplies, under a handle that cannot grow. "c"
// needs a new node, so the add has to fail before it writes anything, and the data stays equal to
// the example.
TEST_F(DictionaryEngine, AddToDataUnderAFakeHandleFailsCleanly) {
  ZerithDictionary dictionary = BuildDictionaryFromPtr(kExample.data(), kExample.size());
  ASSERT_NE(dictionary, nullptr);
  EXPECT_EQ(Add(dictionary, "c"), kEditFailed);
  EXPECT_EQ(DataOf(dictionary), kExample);
  DisposDictionary(&dictionary);
}

TEST_F(DictionaryEngine, EnumerationForwardAndBackward) {
  EXPECT_EQ(EnumerateAll(fDictionary, false), (std::vector<std::string>{"a", "at", "be"}));
  EXPECT_EQ(EnumerateAll(fDictionary, true), (std::vector<std::string>{"be", "at", "a"}));
  struct SCase {
    long operation;
    int64_t mode;
    const char* from;
    int64_t result;
    const char* to;
  };
  // The text is both the starting point and the result, and it is left alone when the scan finds
  // nothing: "be" stays "be" at the end. The start need not be a word or even be present: from "b"
  // the next is "be", and from "zz" there is nothing further on. Mode 1 scans backward.
  const SCase cases[] = {
      {kZerithFirstLast, 0, "", kScanDone, "a"},        {kZerithNextPrevious, 0, "a", kScanDone, "at"},
      {kZerithNextPrevious, 0, "at", kScanDone, "be"},  {kZerithNextPrevious, 0, "be", kScanNothing, "be"},
      {kZerithNextPrevious, 1, "be", kScanDone, "at"},  {kZerithNextPrevious, 1, "at", kScanDone, "a"},
      {kZerithNextPrevious, 1, "a", kScanNothing, "a"}, {kZerithFirstLast, 1, "", kScanDone, "be"},
      {kZerithNextPrevious, 0, "b", kScanDone, "be"},   {kZerithNextPrevious, 0, "zz", kScanNothing, "zz"},
  };
  for (const SCase& c : cases) {
    std::string word = c.from;
    EXPECT_EQ(Enumerate(fDictionary, c.operation, c.mode, word), c.result) << c.from << " mode " << c.mode;
    EXPECT_EQ(word, c.to) << c.from << " mode " << c.mode;
  }
}

TEST_F(DictionaryEngine, EnumerationBelowAPrefixStaysWithinIt) {
  ZerithDictionary dictionary = NewDictionary(kZerithTrie8, 0);
  for (const char* word : {"car", "cart", "cat", "dog", "ca"})
    Add(dictionary, word);
  // The node is looked up after the last add, because inserting words can move nodes and an
  // earlier value would no longer point at "ca".
  SVerify v = Verify(dictionary, "ca");
  std::string word = "ca";
  // The node and the length 2 confine the scan to what lies below "ca". The prefix is itself a
  // word, so it comes first going forward; "dog" is never reached, and going backward from "ca"
  // finds nothing.
  EXPECT_EQ(Enumerate(dictionary, kZerithFirstLast, 0, word, v.node, 2), kScanDone);
  EXPECT_EQ(word, "ca");
  std::vector<std::string> seen{word};
  while (Enumerate(dictionary, kZerithNextPrevious, 0, word, v.node, 2) == kScanDone)
    seen.push_back(word);
  EXPECT_EQ(seen, (std::vector<std::string>{"ca", "car", "cart", "cat"}));
  word = "ca";
  EXPECT_EQ(Enumerate(dictionary, kZerithFirstLast, 1, word, v.node, 2), kScanDone);
  EXPECT_EQ(word, "cat");
  EXPECT_EQ(Enumerate(dictionary, kZerithNextPrevious, 1, word, v.node, 2), kScanDone);
  EXPECT_EQ(word, "cart");
  word = "ca";
  EXPECT_EQ(Enumerate(dictionary, kZerithNextPrevious, 1, word, v.node, 2), kScanNothing);
  DisposDictionary(&dictionary);
}

TEST_F(DictionaryEngine, EnumerationOfAnEmptyDictionaryFindsNothing) {
  ZerithDictionary dictionary = NewDictionary(kZerithTrie8, 0);
  std::string word;
  EXPECT_EQ(Enumerate(dictionary, kZerithFirstLast, 0, word), kScanNothing);
  EXPECT_EQ(Enumerate(dictionary, kZerithFirstLast, 1, word), kScanNothing);
  DisposDictionary(&dictionary);
}

TEST_F(DictionaryEngine, NextSymbolSetsReportStateBitsAndAttributes) {
  int64_t result;
  std::vector<SReported> root = NextSet(fDictionary, 0, &result);
  EXPECT_EQ(result, kScanDone);
  // The state joins the node's offset with flag bits: "a" is 2 with the word-end bit but no leaf
  // bit, since "at" continues it, and "b" is a plain 6 because it ends no word. The offset can be
  // passed back as the next node, as 2 is below.
  EXPECT_EQ(root, (std::vector<SReported>{{'a', 2 | kZerithStateWordEnd, 0}, {'b', 6, 0}}));
  std::vector<SReported> belowA = NextSet(fDictionary, 2);
  EXPECT_EQ(belowA, (std::vector<SReported>{{'t', 4 | kZerithStateWordEnd | kZerithStateLeaf, 0}}));
  NextSet(fDictionary, 4, &result);  // a leaf
  EXPECT_EQ(result, kScanNothing);
  ZerithBlock(fDictionary)->callback = nullptr;
  EXPECT_EQ(CallZerithA(fDictionary, kZerithNextSet), kScanNothing);
}

TEST_F(DictionaryEngine, NodesEndingNoWordReportTheAttributeBeforeThem) {
  ZerithDictionary dictionary = NewDictionary(kZerithTrie8, 1);
  Add(dictionary, "ab", 1);
  Add(dictionary, "b", 0x42);
  Add(dictionary, "cd", 3);
  Add(dictionary, "d", 0x44);
  // Nodes take two bytes, and one more for the attribute where a word ends, which gives the
  // offsets 2, 7, 10 and 15. "c" ends no word and repeats the 0x42 reported for "b" before it; "a"
  // has nothing before it and reports 0.
  EXPECT_EQ(NextSet(dictionary, 0), (std::vector<SReported>{{'a', 2, 0},
                                                            {'b', 7 | kZerithStateWordEnd | kZerithStateLeaf, 0x42},
                                                            {'c', 10, 0x42},
                                                            {'d', 15 | kZerithStateWordEnd | kZerithStateLeaf, 0x44}}));
  DisposDictionary(&dictionary);
  // Type 3 without attribute bytes: every word reads 128, and so does every node.
  ZerithDictionary capitals = NewDictionary(kZerithTrie8Capital, 0);
  Add(capitals, "ab");
  Add(capitals, "b");
  // 0xC0000000 is the word-end and leaf bits together. Without attribute bytes the nodes are
  // shorter, so "b" is at 6 here and not at 7.
  EXPECT_EQ(NextSet(capitals, 0), (std::vector<SReported>{{'a', 2, 0x80}, {'b', 6 | 0xC0000000u, 0x80}}));
  EXPECT_EQ(Verify(capitals, "ab").attribute, 0x80u);
  DisposDictionary(&capitals);
}

TEST_F(DictionaryEngine, MultiByteAttributesInNextSymbolSetsRomBehaviour) {
  ZerithDictionary dictionary = NewDictionary(kZerithTrie8, 2);
  Add(dictionary, "a", 0x1234);
  std::vector<SReported> reported = NextSet(dictionary, 0);
  ASSERT_EQ(reported.size(), 1u);
  // The ROM's behaviour gives the two bytes in swapped order, 0x3412 for the stored 0x1234.
  EXPECT_EQ(reported[0].attribute, RomBugFixed() ? 0x1234u : 0x3412u);
  DisposDictionary(&dictionary);
}

TEST_F(DictionaryEngine, NextSymbolStringsOfBothWidths) {
  static uint8_t buffer[kZerithWordBufferSize];
  // The symbols are written through the block's word pointer, so it is aimed at a buffer of the
  // test's own. They are those directly below the node, here "a" and "b", ended by a zero.
  ZerithBlock(fDictionary)->word = buffer;
  ZerithBlock(fDictionary)->node = 0;
  EXPECT_EQ(CallZerithA(fDictionary, kZerithNextString), kScanDone);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "ab");
  EXPECT_EQ(ZerithBlock(fDictionary)->callback, nullptr);
  ZerithDictionary wide = NewDictionary(kZerithTrie16, 0);
  Add(wide, Symbols{0x3042});
  Add(wide, Symbols{0x0041, 0x0100});
  static uint16_t symbols[kZerithWordBuffer16Size];
  ZerithBlock(wide)->word = symbols;
  ZerithBlock(wide)->node = 0;
  EXPECT_EQ(CallZerithA(wide, kZerithNextString), kScanDone);
  // The result is in symbol order, not in the order of adding: 0x0041 was added second but comes
  // first. 0x0100 lies one level deeper and is left out.
  EXPECT_EQ(symbols[0], 0x0041);
  EXPECT_EQ(symbols[1], 0x3042);
  EXPECT_EQ(symbols[2], 0);
  std::vector<SReported> reported = NextSet(wide, 0);
  ASSERT_EQ(reported.size(), 2u);
  // The symbol set reports symbols in their stored form, while the string above gives 0x3042 as
  // the caller passed it.
  EXPECT_EQ(reported[1].symbol, StoredSymbol16(0x3042));
  DisposDictionary(&wide);
}

TEST_F(DictionaryEngine, ChangeOfAttribute) {
  ZerithDictionary dictionary = NewDictionary(kZerithTrie8, 1);
  Add(dictionary, "a", 1);
  Add(dictionary, "at", 2);
  struct SCase {
    const char* word;
    int64_t result;
  };
  // "ax" leaves the trie after "a" and "atom" runs past the end of "at". Neither is a word here,
  // so both fail and nothing is added.
  const SCase cases[] = {{"a", kEditDone}, {"at", kEditDone}, {"ax", kEditFailed}, {"atom", kEditFailed}};
  for (const SCase& c : cases)
    EXPECT_EQ(ChangeAttribute(dictionary, ToSymbols(c.word), 0x55), c.result) << c.word;
  EXPECT_EQ(Verify(dictionary, "a").attribute, 0x55u);
  EXPECT_EQ(Verify(dictionary, "at").attribute, 0x55u);
  // An empty word means the block's current node.
  Verify(dictionary, "a");
  EXPECT_EQ(ChangeAttribute(dictionary, {}, 0x66), kEditDone);
  EXPECT_EQ(Verify(dictionary, "a").attribute, 0x66u);
  // A dictionary without attribute bytes answers kEditUnchanged, which differs from the
  // kEditFailed for a word that is missing, as in the empty dictionary below.
  EXPECT_EQ(ChangeAttribute(fDictionary, ToSymbols("a"), 1), kEditUnchanged);  // no attributes
  ZerithDictionary empty = NewDictionary(kZerithTrie8, 1);
  EXPECT_EQ(ChangeAttribute(empty, ToSymbols("a"), 1), kEditFailed);
  DisposDictionary(&empty);
  DisposDictionary(&dictionary);
}

TEST_F(DictionaryEngine, ThreeByteAttributesAreChangedRomBehaviour) {
  ZerithDictionary dictionary = NewDictionary(kZerithTrie8, 3);
  Add(dictionary, "a", 0x010203);
  EXPECT_EQ(ChangeAttribute(dictionary, ToSymbols("a"), 0x0A0B0C), kEditDone);
  EXPECT_EQ(Verify(dictionary, "a").attribute, RomBugFixed() ? 0x0A0B0Cu : 0x010203u);
  std::string word;
  uint64_t attribute = 0;
  // Plants a value that no word has, so that the enumeration shows whether it wrote an attribute:
  // with the ROM's behaviour 0x77 is still there afterwards. The change of a three-byte attribute
  // likewise reports kEditDone there but leaves 0x010203 in place.
  ZerithBlock(dictionary)->attribute = 0x77;
  Enumerate(dictionary, kZerithFirstLast, 0, word, 0, 0, &attribute);
  EXPECT_EQ(attribute, RomBugFixed() ? 0x0A0B0Cu : 0x77u);
  DisposDictionary(&dictionary);
}

TEST_F(DictionaryEngine, DeleteOfANonWordRomBehaviour) {
  ZerithDictionary dictionary = FromBytes(kExample);
  // Only the result depends on the setting; the data stays the same either way.
  EXPECT_EQ(Delete(dictionary, "b"), RomBugFixed() ? kEditUnchanged : kEditDone);
  EXPECT_EQ(DataOf(dictionary), kExample);
  DisposDictionary(&dictionary);
}

TEST_F(DictionaryEngine, BlocksOfBuiltDictionaries) {
  ZerithAParmBlock* block = ZerithBlock(fDictionary);
  EXPECT_EQ(block->dictionaryId, 0);
  EXPECT_EQ(block->growthStep, 100);
  EXPECT_EQ(block->chainPosition, 0);
  EXPECT_EQ(block->chainEnd, 1);
  // A dictionary starts as a chain of one: its current block is itself, it has no next block, and
  // position 0 is followed by the end at 1.
  EXPECT_EQ(block->currentBlock, fDictionary);
  EXPECT_EQ(block->nextBlock, nullptr);
  // Dictionaries of the same symbol width share one global word buffer by default, so a word left
  // there by one can be overwritten through another. The 16-bit ones have a buffer of their own.
  EXPECT_EQ(block->word, gZerithWordBuffer);
  ZerithDictionary wide = NewDictionary(kZerithTrie16, 0);
  EXPECT_EQ(ZerithBlock(wide)->word, gZerithWordBuffer16);
  DisposDictionary(&wide);
  // Disposing takes the address of the variable and sets it to null, so no stale handle is left
  // behind.
  EXPECT_EQ(wide, nullptr);
}
