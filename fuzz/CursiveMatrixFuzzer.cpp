// Fuzzes the letter matching matrix and the search over prototype tables that scripts can install as
// RAM data: the input gives a word's xr elements (a count, then eight bytes each), a word of up to
// eight letters, and a prototype table; a table that passes the check is used to count and lay out the
// word with its trace, and to search the xrs with free letters and a one-word vocabulary. Nothing may
// read outside the table or the xrs, and every block must be freed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzReader.h"
#include "base/Memory.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/LetterMatrix.h"
#include "recognition/cursive-words/VocabularySearch.h"
#include "recognition/cursive-words/WordGraph.h"
#include "recognition/dictionaries/CursiveResources.h"
#include "recognition/dictionaries/DictionaryChains.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/TrieFormat.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool gHeapReady = false;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!gHeapReady) {
    InitHostStandaloneHeap(32 * 1024 * 1024);
    gHeapReady = true;
  }
  FuzzReader reader{data, size};
  long count = 1 + reader.Byte() % kXrMaxElements;
  // The xrs in exactly their own bytes, with the attribute bit of a location on element 0.
  std::vector<xrd_el_type> elements(static_cast<size_t>(count) + 1);
  for (long k = 0; k < count; ++k) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&elements[static_cast<size_t>(k)]);
    for (int b = 0; b < 8; ++b)
      bytes[b] = reader.Byte();
  }
  elements[0].attrib |= 1;
  uint8_t word[9] = {};
  long letters = reader.Byte() % 9;
  for (long k = 0; k < letters; ++k)
    word[k] = static_cast<uint8_t>(reader.Byte() | 0x20);
  if (reader.at > size) return 0;
  std::vector<uint8_t> table(data + reader.at, data + size);
  if (!PrototypeTableIsSound(table.data(), static_cast<long>(table.size()))) return 0;
  long blocks = HWRMemoryBlocksInUse();
  DTIHeader dti{};
  dti.mainTable = table.data();
  dti.mainSize = static_cast<long>(table.size());
  xrdata_type xrd{count, count + 1, elements.data()};
  rc_type rc{};
  RCSetH(&rc, kRCLetterSet, 2);
  RCSetH(&rc, kRCWidthCorrection, 12);
  RCSetH(&rc, kRCMatchFlags, 2);
  rc.dte = &dti;
  xrcm_type* xrcm = nullptr;
  if (xrmatr_alloc(&rc, &xrd, &xrcm) == 0) {
    SetInitialLine(4, xrcm);
    if (letters > 0 && CountWord(word, 0x1F, kXrcmTrace, xrcm) == 0) {
      Check(xrcm->layout != nullptr);
      for (long k = 0; k < xrcm->layout->letters; ++k) {
        const SXrcmLayoutLetter* letter = xrcm->layout->letter[k];
        Check(letter->steps <= kLayoutMaxSteps);
        for (int s = 0; s < letter->steps; ++s)
          Check(letter->step[s].column < xrcm->nxr);
      }
    }
    xrmatr_dealloc(&xrcm);
  }
  // The search: free letters, and the word itself as a vocabulary.
  ZerithDictionary vocabulary = NewDictionary(kZerithTrie8 | kZerithModifiable, 1);
  if (letters > 0) AddWord(vocabulary, 0, word, 0);
  TDictChain* chain = TDictChain::Make(0, -1);
  chain->AddDictToChain(vocabulary);
  Handle handle = HWRMemoryAllocHandle(sizeof(SVocabulary));
  auto* voc = static_cast<SVocabulary*>(HWRMemoryLockHandle(handle));
  *voc = SVocabulary{};
  voc->mainChains[0] = chain;
  HWRMemoryUnlockHandle(handle);
  static const unsigned char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
  rc.alpha_charset = kLetters;
  rc.voc[0] = handle;
  RCSetH(&rc, kRCRecMode, 2);
  RCSetH(&rc, kRCSearchFlags, kSearchVocabulary | kSearchFreeSymbols);
  RCSetH(&rc, kRCCharClasses, 1);
  RCSetH(&rc, 30, 0x3F);
  RCSetH(&rc, kRCBeamWidth, 10);
  RCSetH(&rc, kRCTrimDistance, 150);
  RWG_type graph{};
  rec_w_type answers[kRecWordsInList]{};
  if (xrw_algs(&xrd, answers, &graph, &rc) == 0) {
    MakeAndCombRecWordsFromWordGraph(&graph, &rc, &xrd, answers);
    Check(CountRecWords(answers) <= kRecWordsInList);
  }
  FreeRWGMem(&graph);
  HWRMemoryFreeHandle(handle);
  chain->Dispose();
  DisposDictionary(&vocabulary);
  Check(HWRMemoryBlocksInUse() == blocks);
  return 0;
}
