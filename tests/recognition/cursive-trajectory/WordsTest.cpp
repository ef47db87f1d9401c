// The analysis over the word traces of tools/cursive-words/: every word is analysed without a fault,
// in full and in base-line mode, and keeps the invariants of its result.
#include <gtest/gtest.h>

#include "recognition/cursive-trajectory/LowLevel.h"
#include "tests/recognition/cursive-trajectory/CursiveInvariants.h"
#include "tests/recognition/cursive-trajectory/WordTraces.h"

namespace WordsTest {

std::vector<WordTraces::Word> Words() {
  return WordTraces::Read(VELTOR_CURSIVE_WORDS_FILE);
}

TEST(CursiveWords, EveryWordIsAnalysedInBothModes) {
  std::vector<WordTraces::Word> words = Words();
  if (words.empty())
    GTEST_SKIP() << "No word traces at " << VELTOR_CURSIVE_WORDS_FILE
                 << " (install hershey-fonts-data and build the cursive_words target)";
  EXPECT_GT(words.size(), 300u);
  int analysed = 0;
  for (WordTraces::Word& word : words) {
    for (unsigned flags : {0u, 0x40u}) {
      rc_type rc{};
      RCSetH(&rc, kRCPointCount, static_cast<long>(word.trace.size()));
      RCSetH(&rc, 144, flags);
      std::vector<xrd_el_type> elements(kXrMaxElements);
      xrdata_type xrdata{0, kXrMaxElements, elements.data()};
      long inUse = HWRMemoryBlocksInUse();
      int result = low_level(word.trace.data(), &xrdata, &rc);
      ASSERT_EQ(HWRMemoryBlocksInUse(), inUse) << word.text;
      if (flags != 0) {
        EXPECT_EQ(result, 0) << word.text;
      }
      if (result == 0) {
        ++analysed;
        CursiveInvariants::Check(word.trace, rc, xrdata);
      } else {
        EXPECT_EQ(xrdata.len, 0) << word.text;
      }
    }
  }
  EXPECT_GT(analysed, static_cast<int>(words.size()));
}

// Every word under a combination of the control fields the late stages read (offset 4: 0 or 1; offset
// 6: bits 1 to 3; offset 144: bits 0, 4, 6, 10, 11 and 15; offset 146: 0 or 2), each word under two of
// them so that every combination of the 1,280 is met: never a fault, the result within the format.
TEST(CursiveWords, EveryWordIsAnalysedUnderTheControlFieldsOfTheLateStages) {
  std::vector<WordTraces::Word> words = Words();
  if (words.empty()) GTEST_SKIP() << "No word traces at " << VELTOR_CURSIVE_WORDS_FILE;
  const unsigned accents[] = {0, 2, 4, 8, 14};
  const unsigned flagBits[] = {0x1, 0x10, 0x40, 0x400, 0x800, 0x8000};
  constexpr long kCombinations = 2 * 5 * 64 * 2;
  long index = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (WordTraces::Word& word : words) {
      const long c = index++ % kCombinations;
      unsigned flags = 0;
      for (int b = 0; b < 6; ++b)
        if (((c / 20) >> b & 1) != 0) flags |= flagBits[b];
      rc_type rc{};
      RCSetH(&rc, kRCPointCount, static_cast<long>(word.trace.size()));
      RCSetH(&rc, 4, c % 2);
      RCSetH(&rc, 6, accents[(c / 2) % 5]);
      RCSetH(&rc, 144, flags);
      RCSetH(&rc, 146, (c / 10) % 2 == 0 ? 0 : 2);
      std::vector<xrd_el_type> elements(kXrMaxElements);
      xrdata_type xrdata{0, kXrMaxElements, elements.data()};
      long inUse = HWRMemoryBlocksInUse();
      int result = low_level(word.trace.data(), &xrdata, &rc);
      ASSERT_EQ(HWRMemoryBlocksInUse(), inUse) << word.text;
      if (result != 0) {
        EXPECT_EQ(xrdata.len, 0) << word.text;
        continue;
      }
      EXPECT_LE(xrdata.len, 119) << word.text;
      CursiveInvariants::Check(word.trace, rc, xrdata);
    }
  }
}

}  // namespace WordsTest
