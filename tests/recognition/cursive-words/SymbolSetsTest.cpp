// Symbol sets over small dictionary chains made in memory (leaves against children, the mask, chain
// positions past the mask, the stored node), a lexical chain that passes over its tries (the ROM's
// symbols dictionary among them), the charset and punctuation lists, triad letters and classes, and
// the dictionary of a finished word with the vocabulary filters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/SymbolSets.h"
#include "recognition/dictionaries/CursiveResources.h"
#include "recognition/dictionaries/DictionaryEngine.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"

namespace symbol_sets_test {
namespace {

class SymbolSetsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (fChain != nullptr) fChain->Dispose();
    for (ZerithDictionary& d : fDictionaries)
      DisposDictionary(&d);
  }
  ZerithDictionary Dictionary(int64_t id, const std::vector<std::string>& words, uint64_t attribute = 0) {
    ZerithDictionary d = NewDictionary(kZerithTrie8 | kZerithModifiable, 1);
    for (const std::string& w : words)
      AddWord(d, 0, w.c_str(), attribute);
    ZerithBlock(d)->dictionaryId = id;
    fDictionaries.push_back(d);
    return d;
  }
  TDictChain* Chain(const std::vector<ZerithDictionary>& dictionaries) {
    if (fChain != nullptr) fChain->Dispose();
    fChain = TDictChain::Make(0, -1);
    for (ZerithDictionary d : dictionaries)
      fChain->AddDictToChain(d);
    return fChain;
  }
  static lex_data_type Lex(const char* prefix, uint8_t mask) {
    lex_data_type lex{};
    lex.source = kSourceVocabulary;
    lex.voc_filter = kSourceVocabulary;
    lex.voc_mask = mask;
    lex.prefix_length = static_cast<long>(std::string(prefix).size());
    std::snprintf(reinterpret_cast<char*>(lex.word), sizeof lex.word, "%s", prefix);
    return lex;
  }
  static std::string Symbols(const fw_buf_type& set, long n) {
    std::string s;
    for (long k = 0; k < n; ++k)
      s += static_cast<char>(set.entry[k].sym);
    return s;
  }
  std::vector<ZerithDictionary> fDictionaries;
  TDictChain* fChain = nullptr;
  fw_buf_type fSet{};
};

TEST_F(SymbolSetsTest, ALeafAndANodeWithChildrenMakeOneEntryThatGoesOnInTheOneWithChildren) {
  ZerithDictionary leaf = Dictionary(1, {"b"}, 2);
  ZerithDictionary children = Dictionary(3, {"bc"});
  for (bool leafFirst : {true, false}) {
    TDictChain* chain = leafFirst ? Chain({leaf, children}) : Chain({children, leaf});
    lex_data_type lex = Lex("", 0);
    lex.voc_chain = chain;
    ASSERT_EQ(GF_VocSymbolSet(&lex, &fSet), 1) << leafFirst;
    EXPECT_EQ(fSet.entry[0].sym, 'b');
    EXPECT_EQ(fSet.entry[0].type, kWordEndsGoesOn) << leafFirst;
    EXPECT_EQ(fSet.entry[0].mask, leafFirst ? 2 : 1) << leafFirst;
    EXPECT_EQ(fSet.entry[0].attribute, 2) << leafFirst;
    EXPECT_EQ(fSet.entry[0].coefficient, 0);
    EXPECT_EQ(fSet.entry[1].sym, 0);
  }
}

TEST_F(SymbolSetsTest, APrefixAsksTheMaskAndThePositionsPastIt) {
  std::vector<ZerithDictionary> list;
  for (int k = 0; k < 9; ++k)
    list.push_back(Dictionary(10 + k, {std::string("a") + static_cast<char>('c' + k)}));
  list.push_back(Dictionary(30, {"ab"}));  // position 9
  TDictChain* chain = Chain(list);
  // An empty prefix asks every dictionary whatever the mask.
  lex_data_type lex = Lex("", 0);
  lex.voc_chain = chain;
  ASSERT_EQ(GF_VocSymbolSet(&lex, &fSet), 1);
  EXPECT_EQ(fSet.entry[0].mask, 0xFF);
  // The prefix "a" with no mask bit: only positions 8 and 9 are asked.
  lex = Lex("a", 0);
  lex.voc_chain = chain;
  long n = GF_VocSymbolSet(&lex, &fSet);
  EXPECT_EQ(Symbols(fSet, n), "bk");
  // With bits 0 and 2, the first goes on from the stored node (the node of "a" in dictionary 0).
  VerifyString(list[0], "a", nullptr, nullptr, nullptr);
  lex = Lex("a", 0x05);
  lex.voc_node = static_cast<uint32_t>(ZerithBlock(list[0])->node);
  lex.voc_chain = chain;
  n = GF_VocSymbolSet(&lex, &fSet);
  EXPECT_EQ(Symbols(fSet, n), "bcek");
  EXPECT_EQ(fSet.entry[1].mask, 1);
  EXPECT_EQ(fSet.entry[1].type, kWordEndsOnly);
}

TEST_F(SymbolSetsTest, TheVocabularyFiltersChooseTheDictionariesOf122And123) {
  ZerithDictionary main = Dictionary(5, {"cat"}, 128);
  ZerithDictionary inner = Dictionary(kInnerWordsDictionary, {"cats", "dog"});
  ZerithDictionary after = Dictionary(kAfterWordsDictionary, {"s"});
  TDictChain* chain = Chain({inner, main, after});
  struct SCase {
    long filter;
    const char* word;
    int result;
    long id;
    long attribute;
  };
  for (SCase c : {SCase{kSourceVocabulary, "cat", 0, 5, 128}, SCase{kSourceVocabulary, "dog", 1, 0, 0},
                  SCase{kSourceInnerWords, "dog", 0, 122, 0}, SCase{kSourceInnerWords, "cat", 1, 0, 0},
                  SCase{kSourceAfterWords, "s", 0, 123, 0}}) {
    lex_data_type lex = Lex(c.word, 0);
    lex.voc_chain = chain;
    ASSERT_EQ(SetupVocHandle(&lex, c.filter), 0);
    long id = -9;
    long attribute = -9;
    EXPECT_EQ(GetWordAttributeAndID(&lex, &id, &attribute), c.result) << c.word;
    EXPECT_EQ(id, c.id) << c.word;
    EXPECT_EQ(attribute, c.attribute) << c.word;
  }
  lex_data_type lex = Lex("cat", 0);
  EXPECT_EQ(SetupVocHandle(&lex, 2), 1);
  // The lexical chain gives no attribute.
  lex.source = kSourceLexical;
  lex.lex_chain = chain;
  long id = 0;
  long attribute = 0;
  lex.voc_filter = kSourceVocabulary;
  EXPECT_EQ(GetWordAttributeAndID(&lex, &id, &attribute), 0);
  EXPECT_EQ(id, 5);  // the first dictionary that holds the word: in 122 "cat" is a prefix only
  EXPECT_EQ(attribute, 0);
}

TEST_F(SymbolSetsTest, TheCharsetListFollowsTheClassesWithCapitalsAfterTheirLetters) {
  rc_type rc{};
  static const unsigned char letters[] = "abc";
  static const unsigned char digits[] = "01";
  static const unsigned char punctuation[] = ".,a";
  rc.alpha_charset = letters;
  rc.num_charset = digits;
  rc.epunct_charset = punctuation;
  RCSetH(&rc, kRCCharClasses, 1 | 2 | 16);
  RCSetH(&rc, 30, 2);
  SSymbolEntry list[kCharsetListSize];
  long n = BuildCharsetList(&rc, list);
  std::string symbols;
  for (long k = 0; k < n; ++k)
    symbols += static_cast<char>(list[k].sym);
  EXPECT_EQ(symbols, "aAbBcC01.,");
  EXPECT_EQ(list[0].attribute, kCharsetLetter);
  EXPECT_EQ(list[6].attribute, kCharsetDigit);
  EXPECT_EQ(list[6].coefficient, 3);
  EXPECT_EQ(list[8].attribute, kCharsetPunctuation);
  EXPECT_EQ(list[8].type, kWordEndsGoesOn);
  RCSetH(&rc, 30, 0);
  EXPECT_EQ(BuildCharsetList(&rc, list), 3 + 2 + 2);
  SSymbolEntry punct[kPunctuationListSize];
  static const unsigned char many[] = "!\"#$%&'()*+,-./:;<=>?";
  EXPECT_EQ(BuildPunctuationList(many, kWordStart, punct), kPunctuationListSize);
  EXPECT_EQ(punct[0].coefficient, 2);
  EXPECT_EQ(punct[0].type, kWordStart);
}

TEST(SymbolTriads, TriadLettersAndClasses) {
  EXPECT_EQ(TriadIndex(' '), 1);
  EXPECT_EQ(TriadIndex('a'), 2);
  EXPECT_EQ(TriadIndex('A'), 2);
  EXPECT_EQ(TriadIndex('z'), 27);
  EXPECT_EQ(TriadIndex('\''), 40);
  EXPECT_EQ(TriadIndex('/'), 99);
  EXPECT_EQ(TriadIndex('@'), 98);
  EXPECT_EQ(TriadIndex(0x87), 2);
  EXPECT_EQ(TriadIndex(0x9A), 33);
  EXPECT_EQ(TriadIndex('1'), 0);
  EXPECT_EQ(triads_mapping['q'], 18);
  std::vector<uint8_t> triads(16000, 0);
  // The class of letter 6 after letters 3 and 4: byte 3 x 400 + 4 x 10 + 1, bits 4-5.
  triads[3 * 400 + 4 * 10 + 1] = 0x20;
  EXPECT_EQ(TriadClass(triads.data(), 3, 4, 6), 2);
  EXPECT_EQ(TriadClass(triads.data(), 3, 4, 5), 0);
  EXPECT_EQ(TriadClass(triads.data(), 40, 0, 0), 0);
  EXPECT_EQ(TriadClass(nullptr, 1, 1, 1), 0);
}

TEST_F(SymbolSetsTest, TheVocabularyChainComesFromTheControlBlocksHandle) {
  rc_type rc{};
  lex_data_type lex{};
  EXPECT_EQ(AssignDictionaries(0, 0, &lex, &rc), 1);
  Handle handle = HWRMemoryAllocHandle(sizeof(SVocabulary));
  auto* vocabulary = static_cast<SVocabulary*>(HWRMemoryLockHandle(handle));
  *vocabulary = SVocabulary{};
  TDictChain* chain = Chain({Dictionary(5, {"cat"})});
  vocabulary->mainChains[0] = chain;
  HWRMemoryUnlockHandle(handle);
  rc.voc[0] = handle;
  EXPECT_EQ(AssignDictionaries(0, 0, &lex, &rc), 0);
  EXPECT_EQ(lex.voc_chain, chain);
  EXPECT_EQ(AssignDictionaries(1, 0, &lex, &rc), 1);  // no user chain
  EXPECT_EQ(AssignDictionaries(0, 15, &lex, &rc), 1);
  HWRMemoryFreeHandle(handle);
  EXPECT_EQ(SortSymBuf(3, &fSet), 0);
}

// A list dictionary (type 1, 1-byte attributes): a root node of the digits where a word ends, whose
// one child accepts ":" and is a leaf.
//   2  class 12, flags word end | last, child 8, attribute 1
//   8  class 23, flags word end | leaf | last, attribute 2
//  12  "0123456789" 0, 23 ":" 0
constexpr uint8_t kDigitsThenColon[] = {0x61, 0x11, 0x00, 0x0C, 0x05, 0x00, 0x08, 0x01, 0x00,
                                        0x17, 0x07, 0x02, '0',  '1',  '2',  '3',  '4',  '5',
                                        '6',  '7',  '8',  '9',  0,    ':',  0};

TEST_F(SymbolSetsTest, ALexicalChainAsksItsListDictionariesAndPassesOverTries) {
  ZerithDictionary list = BuildDictionaryFromPtr(kDigitsThenColon, sizeof kDigitsThenColon);
  ASSERT_NE(list, nullptr);
  fDictionaries.push_back(list);
  // Plain word dictionaries of every trie kind: their next symbols are no class strings.
  ZerithDictionary trie8 = Dictionary(7, {"ab", "5"});
  ZerithDictionary capitals = NewDictionary(kZerithTrie8Capital | kZerithModifiable, 0);
  AddWord(capitals, 0, "ab", 0);
  fDictionaries.push_back(capitals);
  ZerithDictionary trie16 = NewDictionary(kZerithTrie16 | kZerithModifiable, 1);
  const uint16_t wide[] = {'a', 'b', 0};
  AddWord(trie16, 0, wide, 0);
  fDictionaries.push_back(trie16);
  for (ZerithDictionary trie : {trie8, capitals, trie16}) {
    for (bool trieFirst : {true, false}) {
      std::string label = std::to_string(ZerithKind(ZerithBlock(trie)) & kZerithTypeMask) +
                          (trieFirst ? " before the list" : " after the list");
      TDictChain* chain = trieFirst ? Chain({trie, list}) : Chain({list, trie});
      uint8_t listBit = trieFirst ? 2 : 1;
      lex_data_type lex{};
      lex.source = kSourceLexical;
      lex.lex_chain = chain;
      long n = GF_LexDbSymbolSet(&lex, &fSet);
      EXPECT_EQ(Symbols(fSet, n), "0123456789") << label;
      ASSERT_GT(n, 5) << label;
      const SSymbolEntry five = fSet.entry[5];
      EXPECT_EQ(five.type, kWordEndsGoesOn) << label;
      EXPECT_EQ(five.mask, listBit) << label;
      EXPECT_EQ(five.coefficient, 4) << label;
      // The prefix goes on in the list from the node its entry gave, whatever the mask says of the trie.
      lex.word[0] = '5';
      lex.prefix_length = 1;
      lex.lex_node = five.node;
      lex.lex_mask = 3;
      n = GF_LexDbSymbolSet(&lex, &fSet);
      EXPECT_EQ(Symbols(fSet, n), ":") << label;
      EXPECT_EQ(fSet.entry[0].type, kWordEndsOnly) << label;
      // The finished word is the list's.
      lex.word[1] = ':';
      long id = -1, attribute = -1;
      ZerithBlock(list)->dictionaryId = 100;
      EXPECT_EQ(GetWordAttributeAndID(&lex, &id, &attribute), 0) << label;
      EXPECT_EQ(id, 100) << label;
      EXPECT_EQ(attribute, 0) << label;
    }
  }
}

#ifdef VELTOR_DICTIONARY_ROWS_DIRECTORY
const std::string kRowsDirectory = VELTOR_DICTIONARY_ROWS_DIRECTORY;
#else
const std::string kRowsDirectory;
#endif

// The lexical chain of a view that asks for times and leaves the symbols dictionary in: the ROM's time
// lexicon, then its symbols dictionary, which is a word dictionary. The set is the lexicon's alone.
TEST_F(SymbolSetsTest, TheROMsSymbolsDictionaryAddsNothingToALexicalChainsSet) {
  ZerithDictionary time = kRowsDirectory.empty()
                              ? nullptr
                              : cursive_words_test::ReadDictionaryRow(kRowsDirectory + "/gLex8time.bin");
  ZerithDictionary symbols =
      kRowsDirectory.empty() ? nullptr
                             : cursive_words_test::ReadDictionaryRow(kRowsDirectory + "/gSymb80Symbols.bin");
  if (time != nullptr) fDictionaries.push_back(time);
  if (symbols != nullptr) fDictionaries.push_back(symbols);
  if (time == nullptr || symbols == nullptr) GTEST_SKIP() << "no dictionary rows";
  EXPECT_FALSE(IsListType(ZerithKind(ZerithBlock(symbols)) & kZerithTypeMask));
  lex_data_type lex{};
  lex.source = kSourceLexical;
  lex.lex_chain = Chain({time});
  std::string alone = Symbols(fSet, GF_LexDbSymbolSet(&lex, &fSet));
  ASSERT_FALSE(alone.empty());
  lex.lex_chain = Chain({time, symbols});
  EXPECT_EQ(Symbols(fSet, GF_LexDbSymbolSet(&lex, &fSet)), alone);
}

}  // namespace
}  // namespace symbol_sets_test
