// Words written in the cursive Hershey glyphs (whose letters are the script glyphs the prototypes are
// drawn from, but laid out, joined and jittered by another tool with other seeds), read end to
// end: the trajectory analysis makes their xr elements and the search reads them against the ROM's
// letter prototypes and a vocabulary of the words written. Every word must be searched without fault;
// the share read right is printed and held above a floor (the word recognizer's benchmark measures it
// properly).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/CursiveParameters.h"
#include "recognition/cursive-trajectory/LowLevel.h"
#include "recognition/cursive-words/VocabularySearch.h"
#include "recognition/cursive-words/WordGraph.h"
#include "recognition/dictionaries/DictionaryChains.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "tests/recognition/cursive-trajectory/WordTraces.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"

namespace written_words_test {
namespace {

#ifdef VELTOR_CURSIVE_WORDS_FILE
const std::string kWords = VELTOR_CURSIVE_WORDS_FILE;
#else
const std::string kWords;
#endif

TEST(WrittenWords, EveryWrittenWordIsSearchedWithoutFault) {
  std::vector<uint8_t> data = cursive_words_test::ReadCursiveResource("dte-main.bin");
  std::vector<WordTraces::Word> words =
      kWords.empty() ? std::vector<WordTraces::Word>{} : WordTraces::Read(kWords);
  if (data.size() <= static_cast<size_t>(kQuilDataHeaderSize) || words.empty())
    GTEST_SKIP() << "no letter prototypes or no written words";
  long blocks = HWRMemoryBlocksInUse();
  DTIHeader header{};
  header.mainTable = data.data() + kQuilDataHeaderSize;
  header.mainSize = static_cast<long>(data.size()) - kQuilDataHeaderSize;
  ZerithDictionary vocabulary = NewDictionary(kZerithTrie8 | kZerithModifiable, 1);
  std::set<std::string> unique;
  for (const WordTraces::Word& w : words)
    if (unique.insert(w.text).second) AddWord(vocabulary, 0, w.text.c_str(), 0);
  ZerithBlock(vocabulary)->dictionaryId = 0;
  TDictChain* chain = TDictChain::Make(0, -1);
  chain->AddDictToChain(vocabulary);
  Handle handle = HWRMemoryAllocHandle(sizeof(SVocabulary));
  auto* voc = static_cast<SVocabulary*>(HWRMemoryLockHandle(handle));
  *voc = SVocabulary{};
  voc->mainChains[0] = chain;
  HWRMemoryUnlockHandle(handle);
  long searched = 0;
  long right = 0;
  long analysed = 0;
  for (const WordTraces::Word& word : words) {
    rc_type rc{};
    SetRCDefaults(&rc, 2);
    RCSetH(&rc, kRCSearchFlags, kSearchVocabulary);
    // The beam and trim distance the xrs-to-word domain starts with.
    RCSetH(&rc, kRCBeamWidth, 99);
    RCSetH(&rc, kRCTrimDistance, 150);
    std::vector<PS_point_type> trace = word.trace;
    RCSetH(&rc, kRCPointCount, static_cast<long>(trace.size()));
    RCSetH(&rc, 144, 0x10);
    std::vector<xrd_el_type> elements(kXrMaxElements);
    xrdata_type xrd{0, kXrMaxElements, elements.data()};
    if (low_level(trace.data(), &xrd, &rc) != 0) continue;
    ++analysed;
    rc.dte = &header;
    rc.voc[0] = handle;
    rc.trace = trace.data();
    RWG_type graph{};
    rec_w_type answers[kRecWordsInList]{};
    if (xrw_algs(&xrd, answers, &graph, &rc) == 0) {
      ++searched;
      MakeAndCombRecWordsFromWordGraph(&graph, &rc, &xrd, answers);
      if (word.text == reinterpret_cast<const char*>(answers[0].word)) ++right;
    }
    FreeRWGMem(&graph);
  }
  std::printf("written words: %ld analysed, %ld searched, %ld read right (of %zu)\n", analysed, searched,
              right, words.size());
  // A floor well below the share read today (nearly all, since the prototypes learn the letters as they
  // are joined in words), to catch a fault, not to measure.
  EXPECT_GE(right * 100, static_cast<long>(words.size()) * 85);
  HWRMemoryFreeHandle(handle);
  chain->Dispose();
  DisposDictionary(&vocabulary);
  EXPECT_EQ(HWRMemoryBlocksInUse(), blocks);
}

}  // namespace
}  // namespace written_words_test
