// The letter matching matrix against a straightforward reading of its recurrences (a whole table of
// cells per variant, written here), over seeded random xr arrays and prototypes; its edge cases as a
// table; and words laid out letter by letter over xrs made from the letters' own elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/LetterMatrix.h"
#include "recognition/dictionaries/LearningData.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"

namespace cursive_words_test {
namespace {

// ----- The reference -----

struct SReference {
  std::vector<long> out;  // per column, 0 outside the range
  // Columns are counted over the half-open range [start, end); both stay 0 when no variant is
  // counted.
  long start = 0;
  long end = 0;
  // Holds 255 at columns where no variant scores above 0, and outside the range.
  std::vector<int> bestVariant;
  long bestColumn = 0;
  long bestScore = 0;
};

// Scores one element against one xr by looking up the xr's codes in 4-bit tables inside the
// element. Five lookups of at most 15 give at most 75, so a diagonal step, which starts from -50,
// gains at most 25.
long Correlation(const Element& e, const XrBytes& xr) {
  // Two scores are packed per byte, the even index in the high half: k = 5 reads the low half of
  // byte 2.
  auto nib = [](const uint8_t* t, int k) { return k % 2 == 0 ? t[k / 2] >> 4 : t[k / 2] & 15; };
  long type = nib(e.data() + 4, xr[0]);
  // A type score of 0 vetoes the match: the four feature scores are not added, however high they
  // are.
  if (type == 0) return 0;
  // The sign test reads the top bit of e[2]. An element with that bit set matches only xrs whose
  // byte 1 has its top bit set too.
  if (static_cast<int8_t>(e[2]) < 0 && (xr[1] & 0x80) == 0) return 0;
  // The last two tables are crossed: xr[5] is looked up at offset 60 and xr[6] at offset 52.
  return type + nib(e.data() + 36, xr[3]) + nib(e.data() + 44, xr[4]) + nib(e.data() + 60, xr[5]) +
         nib(e.data() + 52, xr[6]);
}

// The symbol counted from an input line with the given range, as the recurrences describe it.
SReference Reference(const std::vector<XrBytes>& xrs, const std::vector<SVariant>& variants,
                     const std::vector<long>& input, long inStart, long inEnd, long currentColumn,
                     uint16_t letterSet, uint16_t mask, uint16_t matchFlags, long widthCorrection,
                     bool restrict) {
  long nxr = static_cast<long>(xrs.size());
  // The opening xr never counts as a break, although the tests give it type 1, which is within the
  // break types 1 to 5.
  auto isBreak = [&](long c) {
    if (c <= 0 || c >= nxr) return false;
    return xrs[c][0] >= 1 && xrs[c][0] <= 5;
  };
  SReference r;
  r.out.assign(nxr, 0);
  r.bestVariant.assign(nxr, 255);
  std::vector<std::vector<long>> lines(variants.size());
  // A variant that is skipped below keeps the empty range {0, 0}, which is how the merging step
  // recognizes it.
  std::vector<std::pair<long, long>> ranges(variants.size(), {0, 0});
  for (size_t v = 0; v < variants.size(); ++v) {
    const SVariant& variant = variants[v];
    long n = static_cast<long>(variant.elements.size());
    // The high four bits of the variant's flags must share a bit with the low four of letterSet.
    // Bit v of the mask switches variant v off.
    if (n == 0 || ((variant.flags >> 4) & (letterSet & 15)) == 0 || (mask >> v & 1) != 0) continue;
    if (restrict && (variant.state & 7) == 7) continue;
    std::vector<long> previous = input;  // 0 outside its range
    long s = 0;
    long e = 0;
    for (long j = 0; j < n; ++j) {
      // The first column stays put for the first half of the elements and then moves right by one
      // per element, but stays left of currentColumn. With four elements, inStart 3 and
      // currentColumn 6 the rows start at 3, 3, 3 and 4.
      s = std::min(inStart + std::max(0L, j - n / 2), std::max(currentColumn, 1L) - 1);
      // The range grows by one column per element, since a diagonal step can carry a score one
      // column further right.
      e = std::min({nxr, inEnd + n, inEnd + j + 1});
      std::vector<long> row(nxr, 0);
      for (long c = s; c < e; ++c) {
        // Passing over an xr without an element costs the xr's byte 2. The first column has no
        // left neighbour in its row and starts from 0.
        long h = (c > s ? row[c - 1] : 0) - xrs[c][2];
        // Passing over an element without an xr costs the element's byte 3.
        long vert = previous[c] - variant.elements[j][3];
        // Taking element and xr together costs 50 less their correlation. At the first column the
        // cell to the upper left is taken as 0, even when the row above has a value there because
        // the start has just moved right.
        long d = (c > s ? previous[c - 1] : 0) - 50 + Correlation(variant.elements[j], xrs[c]);
        row[c] = std::max({h, vert, d});
      }
      previous = row;
    }
    // Only the row of the last element is kept, with its range: it holds the scores of the whole
    // variant ending at each column.
    lines[v] = previous;
    ranges[v] = {s, e};
  }
  // 120 lies beyond every column of the random words, which have at most 27 xrs, so the first
  // counted variant replaces it.
  long start = 120;
  long end = 0;
  for (size_t v = 0; v < variants.size(); ++v) {
    if (ranges[v].first >= ranges[v].second) continue;
    start = std::min(start, ranges[v].first);
    end = std::max(end, ranges[v].second);
  }
  if (start >= end) return r;
  r.start = start;
  r.end = end;
  for (long c = start; c < end; ++c) {
    long best = 0;
    for (size_t v = 0; v < variants.size(); ++v) {
      if (c < ranges[v].first || c >= ranges[v].second) continue;
      // A variant's state lowers its score by two points a level: state 3 costs 6, state 7 costs
      // 14.
      long value = lines[v][c] - 2 * (variants[v].state & 7);
      // The strict comparison leaves a tie to the lower-numbered variant, and a score of 0 or less
      // is recorded as 0 with no variant.
      if (value > best) {
        best = value;
        r.bestVariant[c] = static_cast<int>(v);
      }
    }
    // The 4 points come off after the variant is chosen, so they never change the choice, and a
    // column without a scoring variant becomes -4 when it is not a break.
    r.out[c] = best - ((matchFlags & 2) != 0 && !isBreak(c) ? 4 : 0);
  }
  // A range that begins at column 0 offers columns 0 and 1 as no end for the letter; a range that
  // begins at 1 does offer column 1.
  long first = start == 0 ? 2 : start;
  // The fallback for when no column scores 0 or more, or the loop has none to visit: a range of 0
  // to 2 gives column 1.
  r.bestColumn = std::min(first, end - 1);
  r.bestScore = 0;
  for (long c = first; c < end; ++c) {
    // Later columns weigh more: at width correction 12 each costs 28, so an output of 50 at column
    // 2 scores 200 - 56 = 144.
    long score = 4 * r.out[c] - c * (40 - widthCorrection);
    // Equal scores go to the later column, and a negative score never replaces the starting 0.
    if (score >= r.bestScore) {
      r.bestScore = score;
      r.bestColumn = c;
    }
  }
  return r;
}

// Owns the single matrix of a test and checks after each test that every memory block taken since
// its start was given back.
class LetterMatrixTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The matrix must go before the count is compared, or its own blocks would appear as a leak.
    xrmatr_dealloc(&fMatrix);
    EXPECT_EQ(HWRMemoryBlocksInUse(), fBlocks);
  }
  void SetUp() override { fBlocks = HWRMemoryBlocksInUse(); }

  // Replaces the fixture's matrix, so a pointer from an earlier call is dead after this one; copy
  // results out of it first.
  xrcm_type* Make(const TXrs& xrs, DTIHeader* dti, uint16_t letterSet = 2, uint16_t matchFlags = 0,
                  uint16_t width = 12) {
    xrmatr_dealloc(&fMatrix);
    rc_type rc{};
    RCSetH(&rc, kRCLetterSet, letterSet);
    RCSetH(&rc, kRCMatchFlags, matchFlags);
    RCSetH(&rc, kRCWidthCorrection, width);
    RCSetH(&rc, kRCSymbolFlags, 0x37);
    rc.dte = dti;
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_EQ(xrmatr_alloc(&rc, &xrs.data, &fMatrix), 0);
    return fMatrix;
  }

  xrcm_type* fMatrix = nullptr;
  long fBlocks = 0;
};

// Codes stay inside the tables that Correlation reads: the type below 64, the four features below
// 16. At least one xr in ten gets a break type.
XrBytes RandomXr(std::mt19937& random) {
  XrBytes xr{};
  xr[0] = static_cast<uint8_t>(random() % 10 == 0 ? 1 + random() % 5 : random() % 64);
  xr[1] = static_cast<uint8_t>(random() % 2 == 0 ? 0x80 : 0);
  xr[2] = static_cast<uint8_t>(random() % 30);
  for (int k = 3; k < 7; ++k)
    xr[k] = static_cast<uint8_t>(random() % 16);
  return xr;
}

// About a third of the bytes are zeroed so that type scores of 0, which veto a match, come up
// often. Bytes 2 and 3 are then set on their own, to control the required bit and the skipping
// cost.
Element RandomElement(std::mt19937& random) {
  Element e{};
  for (auto& b : e)
    b = static_cast<uint8_t>(random() % 3 == 0 ? 0 : random());
  e[2] = static_cast<uint8_t>(random() % 4 == 0 ? 0x80 : 0);
  e[3] = static_cast<uint8_t>(random() % 40);
  return e;
}

TEST_F(LetterMatrixTest, CountSymAgreesWithTheRecurrencesOnRandomWords) {
  // The fixed seed makes every run draw the same rounds, so the round number in a failure message
  // is enough to find it again.
  std::mt19937 random(157);
  for (int round = 0; round < 300; ++round) {
    long nxr = 3 + static_cast<long>(random() % 25);
    std::vector<XrBytes> bytes(nxr);
    for (auto& xr : bytes)
      xr = RandomXr(random);
    bytes[0][0] = 1;
    TPrototypes prototypes;
    std::vector<SVariant> variants(1 + random() % 5);
    for (SVariant& v : variants) {
      // Zero elements are drawn too, which exercises the skipping of empty variants.
      v.elements.resize(random() % 7);
      for (Element& e : v.elements)
        e = RandomElement(random);
      v.state = static_cast<uint8_t>(random() % 8);
      // A high half of 0 matches no letter set, so some variants are never eligible.
      v.flags = static_cast<uint8_t>((random() % 16) << 4);
    }
    prototypes.letters['a'] = variants;
    TXrs xrs(bytes);
    uint16_t letterSet = static_cast<uint16_t>(1 << (random() % 4));
    uint16_t matchFlags = static_cast<uint16_t>(random() % 2 == 0 ? 2 : 0);
    uint16_t width = static_cast<uint16_t>(random() % 30);
    xrcm_type* m = Make(xrs, prototypes.Header(), letterSet, matchFlags, width);
    bool restrict = random() % 2 == 0;
    // Assigned, not or-ed: any flag set by the allocation is dropped, leaving only the restriction
    // that the reference models.
    m->flags = restrict ? kXrcmRestrict : 0;
    std::vector<long> input(nxr, 0);
    long inStart = 0;
    long inEnd = 0;
    if (random() % 2 == 0) {
      SetInitialLine(nxr, m);
    } else {
      long start = static_cast<long>(random() % nxr);
      long count = 1 + static_cast<long>(random() % 6);
      // Values run from -50 to 149, so negative input scores are covered as well as positive ones.
      SetInpLineByValue(static_cast<long>(random() % 200) - 50, start, count, m);
      m->current_column = std::min(nxr - 1, start + static_cast<long>(random() % 4));
    }
    // The input line is read back from the matrix before counting, so the reference starts from
    // what the setters actually stored.
    inStart = m->inp_start;
    inEnd = m->inp_end;
    for (long c = inStart; c < inEnd; ++c)
      input[c] = m->inp[c];
    m->symbol = 'a';
    m->variant_mask = static_cast<uint16_t>(random() % 4 == 0 ? random() % 32 : 0);
    ASSERT_EQ(CountSym(m), 0);
    SReference r = Reference(bytes, variants, input, inStart, inEnd, m->current_column, letterSet,
                             m->variant_mask, matchFlags, width, restrict);
    std::string what = "round " + std::to_string(round);
    ASSERT_EQ(m->out_start, r.start) << what;
    ASSERT_EQ(m->out_end, r.end) << what;
    // With no variant counted there are no columns to compare, and the best column and score are
    // left unchecked.
    if (r.start >= r.end) continue;
    for (long c = r.start; c < r.end; ++c) {
      EXPECT_EQ(m->out[c], r.out[c]) << what << " column " << c;
      EXPECT_EQ(m->best_variant[c], r.bestVariant[c]) << what << " column " << c;
    }
    EXPECT_EQ(m->best_column, r.bestColumn) << what;
    EXPECT_EQ(m->best_score, r.bestScore) << what;
  }
}

TEST_F(LetterMatrixTest, TheEdgeCasesOfOneLetter) {
  // Three xrs after the opening one, each of type 10.
  std::vector<XrBytes> bytes = {{1, 0, 0, 0, 0, 0, 0, 0},
                                {10, 0, 5, 0, 0, 0, 0, 0},
                                {10, 0, 5, 0, 0, 0, 0, 0},
                                {10, 0, 5, 0, 0, 0, 0, 0}};
  TXrs xrs(bytes);
  {
    // An element whose type score is 0 for the xr's type: the diagonal costs the full 50.
    TPrototypes p;
    p.letters['a'] = {SVariant{{MakeElement(11, 9, 60)}}};
    xrcm_type* m = Make(xrs, p.Header());
    SetInpLineByValue(100, 1, 1, m);
    // Column 2 lets the count start at column 1, where the input is; the range is then columns 1
    // and 2.
    m->current_column = 2;
    m->symbol = 'a';
    ASSERT_EQ(CountSym(m), 0);
    EXPECT_EQ(m->out[1], 40);  // vertical: 100 - 60
    // The horizontal step offers only 40 - 5 = 35 here, so the diagonal decides the cell.
    EXPECT_EQ(m->out[2], 50);  // diagonal: 100 - 50 + 0
  }
  {
    // Two equal variants: the lower-numbered one is best at every column.
    TPrototypes p;
    SVariant one{{MakeElement(10, 15, 20)}};
    p.letters['a'] = {one, one};
    xrcm_type* m = Make(xrs, p.Header());
    SetInitialLine(4, m);
    m->symbol = 'a';
    ASSERT_EQ(CountSym(m), 0);
    for (long c = m->out_start; c < m->out_end; ++c) {
      // Columns without a positive score name no variant, so they are left out.
      if (m->out[c] > 0) {
        EXPECT_EQ(m->best_variant[c], 0) << c;
      }
    }
  }
  {
    // Equal scores 4 x OUT - column weight at two columns: the later one is the best end. With width
    // correction 40 every column weighs 0.
    TPrototypes p;
    // Skipping this element is free and matching it scores nothing, so every column keeps the
    // input's 100, and columns 2 and 3 both score 400.
    p.letters['a'] = {SVariant{{MakeElement(10, 0, 0)}}};
    xrcm_type* m = Make(xrs, p.Header(), 2, 0, 40);
    int16_t line[4] = {100, 100, 100, 100};
    SetInpLine(line, 0, 4, m);
    m->symbol = 'a';
    ASSERT_EQ(CountSym(m), 0);
    EXPECT_EQ(m->out[2], m->out[3]);
    EXPECT_EQ(m->best_column, 3);
  }
  {
    // With match_flags 2 a letter ending off a break scores 4 less than on one.
    std::vector<XrBytes> withBreak = bytes;
    withBreak[3][0] = 2;
    TXrs breakXrs(withBreak);
    TPrototypes p;
    SVariant v{{MakeElement(10, 15, 20)}};
    // Column 3 now has type 2, so the element must score that type as well; otherwise its
    // correlation there would be 0.
    SetNibble(v.elements[0].data() + 4, 2, 15);
    p.letters['a'] = {v};
    xrcm_type* m = Make(breakXrs, p.Header(), 2, 2);
    SetInpLineByValue(100, 2, 1, m);
    m->current_column = 3;
    m->symbol = 'a';
    ASSERT_EQ(CountSym(m), 0);
    // Both values are copied now because the next Make frees this matrix.
    long onBreak = m->out[3];
    long offBreak = m->out[2];
    xrcm_type* plain = Make(breakXrs, p.Header(), 2, 0);
    SetInpLineByValue(100, 2, 1, plain);
    plain->current_column = 3;
    plain->symbol = 'a';
    ASSERT_EQ(CountSym(plain), 0);
    EXPECT_EQ(onBreak, plain->out[3]);
    EXPECT_EQ(offBreak, plain->out[2] - 4);
  }
  {
    // A letter without a record, and codes outside 32-161, fail.
    TPrototypes p;
    p.letters['a'] = {SVariant{{MakeElement(10, 15, 20)}}};
    xrcm_type* m = Make(xrs, p.Header());
    SetInitialLine(4, m);
    m->symbol = 'b';
    EXPECT_EQ(CountSym(m), 1);
    m->symbol = 20;
    EXPECT_EQ(CountSym(m), 1);
  }
}

TEST_F(LetterMatrixTest, CaseAlternativesKeepTheWrittenLetterOnEqualScores) {
  std::vector<XrBytes> bytes = {
      {1, 0, 0, 0, 0, 0, 0, 0}, {10, 0, 5, 0, 0, 0, 0, 0}, {12, 0, 5, 0, 0, 0, 0, 0}};
  TXrs xrs(bytes);
  SVariant same{{MakeElement(10, 15, 20), MakeElement(12, 15, 20)}};
  SVariant capital{{MakeElement(10, 15, 20), MakeElement(12, 15, 20)}};
  // Every xr here has 0 in byte 3, so entry 0 of this table is the one looked up.
  SetNibble(capital.elements[1].data() + 36, 0, 15);  // the capital also scores its height
  struct SCase {
    const char* what;
    SVariant upper;
    int chosen;
  };
  for (const SCase& c :
       {SCase{"equal scores", same, 'a'}, SCase{"the capital scores higher", capital, 'A'}}) {
    TPrototypes p;
    p.letters['a'] = {same};
    p.letters['A'] = {c.upper};
    xrcm_type* m = Make(xrs, p.Header());
    SetInitialLine(3, m);
    m->symbol = 'a';
    m->case_flags = kCaseAsWritten | kCaseLowerAsCapital;
    ASSERT_EQ(CountLetter(m), 0) << c.what;
    EXPECT_EQ(m->chosen_symbol, c.chosen) << c.what;
    // The margin is at least 1 even when both cases score the same.
    EXPECT_GE(m->margin, 1) << c.what;
    // The flag tells that an alternative case was tried, not that it won: it is expected in the
    // tie as well.
    EXPECT_NE(m->flags & kXrcmCaseAlternative, 0u) << c.what;
  }
}

TEST_F(LetterMatrixTest, AWordOfTwentyFourLettersFailsWithoutCounting) {
  std::vector<XrBytes> bytes = {{1, 0, 0, 0, 0, 0, 0, 0}, {10, 0, 5, 0, 0, 0, 0, 0}};
  TXrs xrs(bytes);
  TPrototypes p;
  p.letters['a'] = {SVariant{{MakeElement(10, 15, 20)}}};
  xrcm_type* m = Make(xrs, p.Header());
  SetInitialLine(2, m);
  std::string word(24, 'a');
  // A marker value: if it survives the call, the word was refused before any letter was counted.
  m->best_column = 77;
  EXPECT_EQ(CountWord(reinterpret_cast<const uint8_t*>(word.c_str()), 5, 0, m), 1);
  EXPECT_EQ(m->best_column, 77);
  // Skipping the first character leaves 23 letters, the longest word that is accepted.
  EXPECT_EQ(CountWord(reinterpret_cast<const uint8_t*>(word.c_str() + 1), 5, 0, m), 0);
}

// Xrs made from the letters' own elements: each element scores its xr's type best, so the layout
// puts every letter over its own xrs.
TEST_F(LetterMatrixTest, AWordIsLaidOutOverTheXrsOfItsLetters) {
  // Element k of the word scores 15 for xr k + 1's type and for each of its four feature codes.
  auto element = [](int k) { return MakeElement(20 + k, 15, 30, k, k, k, k); };
  TPrototypes p;
  p.letters['c'] = {SVariant{{element(0), element(1)}}};
  p.letters['a'] = {SVariant{{element(2), element(3), element(4)}}};
  p.letters['t'] = {SVariant{{element(5), element(6)}}};
  std::vector<XrBytes> bytes = {{1, 0, 0, 0, 0, 0, 0, 0}};
  for (int k = 0; k < 7; ++k) {
    auto code = static_cast<uint8_t>(k);
    bytes.push_back(XrBytes{static_cast<uint8_t>(20 + k), 0, 20, code, code, code, code, 0});
  }
  TXrs xrs(bytes);
  xrcm_type* m = Make(xrs, p.Header());
  SetInitialLine(8, m);
  const uint8_t word[] = "cat";
  ASSERT_EQ(CountWord(word, kWordFirstAsWritten | kWordOthersAsWritten, kXrcmTrace, m), 0);
  ASSERT_NE(m->layout, nullptr);
  ASSERT_EQ(m->layout->letters, 3);
  // A letter's start is the column where the one before it ended, so its own xrs begin one column
  // later: c runs from 0 to 2 and takes xrs 1 and 2.
  const long expectedStart[] = {0, 2, 5};
  const long expectedEnd[] = {2, 5, 7};
  // Running scores at each letter's end: 100 + 2 x 25 = 150, then 3 x 25 more, then 2 x 25 more.
  const long values[] = {150, 225, 275};  // 100 + 25 for every matched element
  long sum = 0;
  for (int k = 0; k < 3; ++k) {
    const SXrcmLayoutLetter* letter = m->layout->letter[k];
    EXPECT_EQ(letter->symbol, word[k]) << k;
    EXPECT_EQ(letter->start, expectedStart[k]) << k;
    EXPECT_EQ(letter->end, expectedEnd[k]) << k;
    // Every element matched its own xr: diagonal steps only.
    for (int s = 0; s < letter->steps; ++s)
      EXPECT_EQ(letter->step[s].code, kStepMatched) << k << " step " << s;
    sum += m->letter_weights[k];
  }
  EXPECT_EQ(m->letter_weights[0], values[0] - 100);
  EXPECT_EQ(m->letter_weights[1], values[1] - values[0]);
  EXPECT_EQ(m->letter_weights[2], values[2] - values[1]);
  // The weights are differences of running scores, so they add up to the whole gain: 50 + 75 + 50
  // = 275 - 100.
  EXPECT_EQ(sum, m->out[7] - 100);
  // The letter pointers read above belong to the layout, so it is freed only after their last use.
  FreeLayout(m);
  EXPECT_EQ(m->layout, nullptr);
}

TEST_F(LetterMatrixTest, AnExhaustedTracePoolFailsTheWordAndRestoresTheFlags) {
  // Ten letters of sixteen variants of twelve elements each: their traces pass ten pool blocks.
  TPrototypes p;
  std::vector<SVariant> variants(kMaxVariants);
  for (SVariant& v : variants)
    for (int k = 0; k < kMaxElementsPerVariant; ++k)
      v.elements.push_back(MakeElement(10, 15, 5));
  p.letters['a'] = variants;
  std::vector<XrBytes> bytes = {{1, 0, 0, 0, 0, 0, 0, 0}};
  for (int k = 0; k < 60; ++k)
    bytes.push_back(XrBytes{10, 0, 5, 0, 0, 0, 0, 0});
  TXrs xrs(bytes);
  xrcm_type* m = Make(xrs, p.Header());
  const uint8_t word[] = "aaaaaaaaaa";
  // Set beforehand so that the restoring can be seen: this flag must survive the failed call and
  // the trace flag must not stay behind.
  m->flags = kXrcmRestrict;
  SetInitialLine(4, m);
  EXPECT_EQ(CountWord(word, kWordFirstAsWritten | kWordOthersAsWritten, kXrcmTrace, m), 1);
  EXPECT_EQ(m->flags, kXrcmRestrict);
  EXPECT_EQ(m->pool, nullptr);
  EXPECT_EQ(m->layout, nullptr);
  // Without the trace the same word is counted.
  SetInitialLine(4, m);
  EXPECT_EQ(CountWord(word, kWordFirstAsWritten | kWordOthersAsWritten, 0, m), 0);
}

TEST_F(LetterMatrixTest, LearnedStatesAndCapitalizationBitsChooseTheVariants) {
  std::vector<XrBytes> bytes = {{1, 0, 0, 0, 0, 0, 0, 0}, {10, 0, 5, 0, 0, 0, 0, 0}};
  TXrs xrs(bytes);
  TPrototypes p;
  // Variant 0 matches the xr's type better, so variant 1 can come out best only if variant 0 is
  // skipped.
  SVariant good{{MakeElement(10, 15, 20)}};
  SVariant poor{{MakeElement(10, 5, 20)}};
  p.letters['a'] = {good, poor};
  DTIHeader* dti = p.Header();
  std::vector<uint8_t> learn(kLearnInfoSize, 0);
  // The table has a row per character code and a byte per variant; 7 is the level that the
  // restriction skips.
  learn[('a' - kLearnFirstCode) * kLearnRowSize + 0] = 7;  // variant 0 learned off
  // The header points into the vector, so the capitalization bit written later is seen by the
  // second count without a new matrix.
  dti->learnData = learn.data();
  // The request is built here because Make does not switch the learned data on.
  rc_type rc{};
  RCSetH(&rc, kRCLetterSet, 2);
  RCSetH(&rc, kRCWidthCorrection, 12);
  RCSetH(&rc, kRCUseLearnInfo, 1);
  rc.dte = dti;
  xrmatr_dealloc(&fMatrix);
  ASSERT_EQ(xrmatr_alloc(&rc, &xrs.data, &fMatrix), 0);
  xrcm_type* m = fMatrix;
  EXPECT_NE(m->flags & kXrcmLearnedLevels, 0u);
  // Or-ed in, since assigning would drop the learned-levels flag that the allocation has just set.
  m->flags |= kXrcmRestrict;
  SetInpLineByValue(100, 0, 1, m);
  m->current_column = 1;
  m->symbol = 'a';
  ASSERT_EQ(CountSym(m), 0);
  EXPECT_EQ(m->best_variant[1], 1);  // the learned-off variant is skipped
  // The capitalization bit of variant 1 switches it off too under mode flag 8: nothing is tried.
  learn[kLearnCapsOffset + ('a' - kLearnFirstCode) * kMaxVariants / 8] |= 1 << 1;
  m->flags |= kXrcmCapsBits;
  ASSERT_EQ(CountSym(m), 0);
  // Variant 0 is off by its level and variant 1 by its bit, which leaves an empty range, yet the
  // count itself still succeeds.
  EXPECT_EQ(m->out_start, m->out_end);
}

}  // namespace
}  // namespace cursive_words_test
