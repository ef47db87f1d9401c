// The triads table that tools/cursive/ counts over the Debian word lists: its size and framing, and the
// classes of trigrams every English reader knows to be likely, possible and impossible.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recognition/cursive-words/SymbolSets.h"
#include "recognition/dictionaries/CursiveResources.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"

namespace triads_table_test {
namespace {

int Class(const std::vector<uint8_t>& table, char a, char b, char c) {
  return TriadClass(table.data(), TriadIndex(a) - 1, TriadIndex(b) - 1, TriadIndex(c) - 1);
}

TEST(TriadsTable, LikelyTrigramsScoreHighAndImpossibleOnesZero) {
  std::vector<uint8_t> data = cursive_words_test::ReadCursiveResource("dte-trigrams.bin");
  if (data.empty()) GTEST_SKIP() << "the cursive data were not built";
  ASSERT_EQ(data.size(), static_cast<size_t>(kQuilDataHeaderSize + kTriadsTableSize));
  std::vector<uint8_t> table(data.begin() + kQuilDataHeaderSize, data.end());
  bool counted = false;
  for (uint8_t b : table)
    counted = counted || b != 0;
  if (!counted) GTEST_SKIP() << "no word list was installed when the table was made";
  struct SCase {
    const char* trigram;
    int least;
    int most;
  };
  for (SCase c : {SCase{"the", 3, 3}, SCase{" qu", 3, 3}, SCase{"ing", 3, 3}, SCase{"  t", 2, 3},
                  SCase{"qzx", 0, 0}, SCase{"xqj", 0, 0}, SCase{"tio", 2, 3}}) {
    int k = Class(table, c.trigram[0], c.trigram[1], c.trigram[2]);
    EXPECT_GE(k, c.least) << c.trigram;
    EXPECT_LE(k, c.most) << c.trigram;
  }
}

}  // namespace
}  // namespace triads_table_test
