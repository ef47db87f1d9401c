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

}  // namespace WordsTest
