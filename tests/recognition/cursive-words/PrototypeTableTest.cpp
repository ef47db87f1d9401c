// The letter prototypes that tools/cursive/ draws from the Hershey script glyphs (the digits and the
// signs of numbers from the simplex glyphs): the table is sound, every letter, digit and sign of numbers
// has a variant, and each glyph drawn without jitter is read as its own letter
// by the matrix, scoring above every other letter but its other case (the share printed, a floor
// asserted).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/LetterMatrix.h"
#include "recognition/dictionaries/CursiveResources.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"

namespace prototype_table_test {
namespace {

bool IsAlphaPair(int a, int b) {
  return a != b && ((a ^ 0x20) == b) && ((a | 0x20) >= 'a' && (a | 0x20) <= 'z');
}

const std::string kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

class PrototypeTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> data = cursive_words_test::ReadCursiveResource("dte-main.bin");
    fClean = cursive_words_test::ReadCursiveResource("clean-letters.bin");
    if (data.size() <= static_cast<size_t>(kQuilDataHeaderSize) || fClean.empty())
      GTEST_SKIP() << "the letter prototypes were not drawn";
    fTable.assign(data.begin() + kQuilDataHeaderSize, data.end());
    fHeader.mainTable = fTable.data();
    fHeader.mainSize = static_cast<long>(fTable.size());
  }
  std::vector<uint8_t> fTable;
  // The symbol's record has at least one variant, each of one to the most elements a variant holds.
  void ExpectVariants(char c) const {
    const uint8_t* record = PrototypeDescriptor(fTable.data(), static_cast<long>(fTable.size()), c);
    ASSERT_NE(record, nullptr) << c;
    EXPECT_GE(record[0], 1) << c;
    for (int v = 0; v < record[0]; ++v) {
      EXPECT_GE(record[4 + v], 1) << c << " variant " << v;
      EXPECT_LE(record[4 + v], kMaxElementsPerVariant) << c << " variant " << v;
    }
  }
  std::vector<uint8_t> fClean;
  DTIHeader fHeader{};
};

TEST_F(PrototypeTableTest, TheTableIsSoundAndHoldsEveryLetterAndDigit) {
  EXPECT_TRUE(PrototypeTableIsSound(fTable.data(), static_cast<long>(fTable.size())));
  for (char c : kLetters)
    ExpectVariants(c);
}

// The signs written among digits in numbers, dates, times and amounts have variants drawn beside digits;
// no other sign has a prototype.
TEST_F(PrototypeTableTest, TheSignsOfNumbersHaveVariantsAndNoOtherSignHasOne) {
  for (char c : std::string("/:$%"))
    ExpectVariants(c);
  for (char c : std::string(".,-+()!?'\"&*=@#"))
    EXPECT_EQ(PrototypeDescriptor(fTable.data(), static_cast<long>(fTable.size()), c), nullptr) << c;
}

TEST_F(PrototypeTableTest, EachGlyphDrawnWithoutJitterReadsAsItsOwnLetter) {
  long letters = 0;
  long right = 0;
  std::string wrong;
  for (size_t at = 0; at + 2 <= fClean.size();) {
    int code = fClean[at];
    int count = fClean[at + 1];
    at += 2;
    std::vector<cursive_words_test::XrBytes> bytes = {{1, 0, 0, 0, 0, 0, 0, 0}};
    for (int k = 0; k < count && at + 8 <= fClean.size(); ++k, at += 8) {
      cursive_words_test::XrBytes xr{};
      std::copy(fClean.begin() + static_cast<long>(at), fClean.begin() + static_cast<long>(at) + 8,
                xr.begin());
      bytes.push_back(xr);
    }
    cursive_words_test::TXrs xrs(bytes);
    rc_type rc{};
    RCSetH(&rc, kRCLetterSet, 2);
    RCSetH(&rc, kRCWidthCorrection, 12);
    rc.dte = &fHeader;
    xrcm_type* m = nullptr;
    ASSERT_EQ(xrmatr_alloc(&rc, &xrs.data, &m), 0);
    long best = -100000;  // over the other letters
    int bestLetter = 0;
    long own = -100000;
    for (char c : kLetters) {
      SetInitialLine(m->nxr, m);
      m->symbol = static_cast<uint8_t>(c);
      m->variant_mask = 0;
      if (CountSym(m) != 0) continue;
      long score = m->out_end == m->nxr ? m->out[m->nxr - 1] : -100000;
      if (c == code) {
        own = score;
        continue;
      }
      // The other case of the same letter is not a rival.
      if (IsAlphaPair(c, code)) continue;
      if (score > best) {
        best = score;
        bestLetter = c;
      }
    }
    xrmatr_dealloc(&m);
    ++letters;
    if (own > best) {
      ++right;
    } else {
      wrong += static_cast<char>(code);
      wrong += "->";
      wrong += static_cast<char>(bestLetter);
      wrong += " ";
    }
  }
  ASSERT_EQ(letters, static_cast<long>(kLetters.size()));
  std::printf("prototypes: %ld of %ld clean glyphs read as their own letter; wrong: %s\n", right, letters,
              wrong.c_str());
  EXPECT_EQ(right, letters);
}

}  // namespace
}  // namespace prototype_table_test
