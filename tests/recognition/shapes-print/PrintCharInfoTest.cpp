// The print recognizer's character information: the template's values, the case tables made from the
// system encoding, the working block's life with an area's legal-use set, the word's size statistics,
// and the adjustment of a segment's probabilities (legal codes, case borrowing, cut factors, the height
// fit with its wider spread on the allowed side, and the ten best in code order).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintCosts.h"
#include "recognition/shapes-print/PrintGeoContext.h"
#include "recognition/shapes-print/PrintSegment.h"
#include "recognition/shapes-print/PrintStrokes.h"

namespace print_char_info_test {
namespace {

constexpr Fixed kOne = kFixedOne;

class PrintCharInfo : public testing::Test {
 protected:
  void SetUp() override { EXPECT_EQ(CharInitialize(0), 134); }
  void TearDown() override {
    RSfRcl();
    EXPECT_EQ(TesCI, nullptr);
  }
};

TEST_F(PrintCharInfo, TheTemplateHoldsItsValues) {
  ASSERT_NE(TesCI, nullptr);
  EXPECT_NE(TesCI, &tesCI);
  struct Case {
    const char* name;
    long actual;
    long expected;
  } cases[] = {
      {"char_measure_count", TesCI->char_measure_count, 16},
      {"case_borrow_weight", TesCI->case_borrow_weight, 13107},
      {"height_weight", TesCI->height_weight, 17039},
      {"position_weight", TesCI->position_weight, 0},
      {"geo_scale", TesCI->geo_scale, 20 * kOne},
      {"min_stroke_size", TesCI->min_stroke_size, 4 * kOne + kOne / 2},
      {"gap_dist_min", TesCI->gap_dist_min, 4 * kOne},
      {"word_back_min", TesCI->word_back_min, 15 * kOne},
      {"gap_dist_ratio", TesCI->gap_dist_ratio, kOne / 2},
      {"join_dist_ratio", TesCI->join_dist_ratio, 6553},
      {"word_back_ratio", TesCI->word_back_ratio, 176947},
      {"aspect_dot_limit", TesCI->aspect_dot_limit, kOne + kOne / 2},
      {"aspect_limit", TesCI->aspect_limit, kOne + 3 * kOne / 4},
      {"join_overlap_high", TesCI->join_overlap_high, 45875},
      {"join_overlap_cross", TesCI->join_overlap_cross, 42598},
      {"join_overlap_link", TesCI->join_overlap_link, 44236},
      {"break_overlap_max", TesCI->break_overlap_max, kOne / 2},
      {"cross_end_fraction", TesCI->cross_end_fraction, 19660},
      {"cross_dist_max", TesCI->cross_dist_max, 3 * kOne},
      {"net_cost_scale", TesCI->net_cost_scale, 52428},
      {"stroke_cost_low", TesCI->stroke_cost_low, 322},
      {"stroke_cost_high", TesCI->stroke_cost_high, 0},
      {"stroke_overlap_limit", TesCI->stroke_overlap_limit, kOne / 2},
      {"stroke_overlap_slope", TesCI->stroke_overlap_slope, 2 * kOne},
      {"stroke_flag_factor", TesCI->stroke_flag_factor, kOne},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.actual, c.expected) << c.name;
  const uint16_t upper[] = {0, 1151, 0, 81, 178, 178, 0, 255, 0, 81, 178, 178};
  const uint16_t lower[] = {0, 0, 1151, 0, 178, 178, 0, 0, 458, 0, 178, 178};
  const uint16_t digit[] = {0, 178, 178, 178, 0, 0, 0, 178, 178, 178, 0, 0};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(TesCI->upper_ctx_costs[i], upper[i]) << i;
    EXPECT_EQ(TesCI->lower_ctx_costs[i], lower[i]) << i;
    EXPECT_EQ(TesCI->digit_ctx_costs[i], digit[i]) << i;
  }
  const uint32_t legal[] = {0x00000000, 0xFFFFFFFE, 0xFFFFFFFF, 0x7FFFFFFF,
                            0xFFFFFFFF, 0xD810C0DE, 0x0300F983, 0x001EFFE8};
  EXPECT_EQ(TesCI->legal_use, &tesCharLegalUse);
  EXPECT_EQ(std::memcmp(tesCharLegalUse.words, legal, sizeof(legal)), 0);
  EXPECT_FALSE(TesCharSetHas(&tesCharLegalUse, ' '));
  EXPECT_FALSE(TesCharSetHas(&tesCharLegalUse, 127));
  EXPECT_TRUE(TesCharSetHas(&tesCharLegalUse, '!'));
}

TEST_F(PrintCharInfo, MeasureTablesHoldTheKnownRowsAndNeutralOthers) {
  struct Cut {
    unsigned char code;
    Fixed atStart, atEnd;
  } cuts[] = {{'a', 58982, 58982}, {'g', 58982, 58982}, {'l', 58982, 58982}, {'A', 19660, 52428},
              {'1', 6553, 6553},   {'.', 0, 0},         {'b', kOne, 49872},  {'Z', kOne, kOne}};
  for (const Cut& c : cuts) {
    EXPECT_EQ(TesCI->char_measures[14][c.code], c.atStart) << c.code;
    EXPECT_EQ(TesCI->char_measures[15][c.code], c.atEnd) << c.code;
  }
  // The cut factors fitted on joined small letters lie within 0.1 and 1.0; capitals, digits and marks
  // beyond the known rows keep 1.0.
  for (unsigned c = 0; c < 256; ++c)
    for (int t = 14; t < 16; ++t) {
      const Fixed v = TesCI->char_measures[t][c];
      if (std::strchr("aglA1.", static_cast<int>(c)) != nullptr && c != 0) continue;  // the known rows
      if (c >= 'a' && c <= 'z') {
        EXPECT_GE(v, kOne / 10) << c;
        EXPECT_LE(v, kOne) << c;
      } else {
        EXPECT_EQ(v, kOne) << c;
      }
    }
  // Tables 0 to 13 keep the known rows exactly; the other legal codes hold fitted measures.
  const double knownA[14] = {0.011,  0.475,  0.521, 0.166, 0.220, 0.564, 0.345,
                             13.160, 12.502, 8.772, 6.025, 6.370, 9.010, 6.803};
  const double knownStop[14] = {0.058,  0.082,  0.068,  0.263, 0.350, 0.098,  0.224,
                                13.334, 13.334, 13.334, 5.848, 6.135, 12.502, 7.519};
  for (long t = 0; t < 14; ++t) {
    EXPECT_EQ(TesCharParam(t)[static_cast<unsigned char>('a')], static_cast<Fixed>(knownA[t] * 65536)) << t;
    EXPECT_EQ(TesCharParam(t)[static_cast<unsigned char>('.')], static_cast<Fixed>(knownStop[t] * 65536))
        << t;
  }
  // The cell of boxed input (code 0x1F) has a place, a size and the largest weights, and no height model.
  for (unsigned c = 0; c < 256; ++c) {
    bool legal = TesCharSetHas(&tesCharLegalUse, c);
    const bool measured = legal || c == kGeoCellChar;
    EXPECT_EQ(TesCharParam(1)[c] > 0, measured) << c;  // a height for every legal code and the cell
    EXPECT_EQ(TesCharParam(7)[c] >= 4 * kOne, measured) << c;
    EXPECT_EQ(CharHeight()[c].spread >= kOne / 20, legal) << c;
  }
  const double cell[14] = {-0.186, 1.240,  1.054,  0.0,    0.0,    0.0,    0.0,
                           13.334, 13.334, 13.334, 13.334, 13.334, 13.334, 13.334};
  for (long t = 0; t < 14; ++t)
    EXPECT_EQ(TesCharParam(t)[kGeoCellChar], static_cast<Fixed>(cell[t] * 65536)) << t;
  EXPECT_EQ(TesCharParam(16), nullptr);
  struct Height {
    unsigned char code;
    double height, spread;
  } heights[] = {{'a', 0.549, 0.121}, {'b', 1.037, 0.193}, {'g', 1.165, 0.243}, {'l', 1.015, 0.18},
                 {'x', 0.725, 0.157}, {'A', 1.01, 0.19},   {'1', 0.825, 0.167}, {'.', 0.135, 0.08},
                 {',', 0.485, 0.154}, {'-', 0.115, 0.051}};
  for (const Height& h : heights) {
    EXPECT_EQ(CharHeight()[h.code].height, static_cast<Fixed>(h.height * 65536)) << h.code;
    EXPECT_EQ(CharHeight()[h.code].spread, static_cast<Fixed>(h.spread * 65536)) << h.code;
  }
}

TEST_F(PrintCharInfo, CaseTablesComeFromTheSystemEncoding) {
  struct Row {
    unsigned code;
    int flags, partner, base;
  } rows[] = {
      {'A', 1, 'a', 0},     {'z', 2, 'Z', 0},     {'5', 4, 0, 0},
      {'!', 0, 0, 0},       {0xC9, 1, 0xE9, 0},    // E acute
      {0xE9, 2, 0xC9, 'E'}, {0xF1, 2, 0xD1, 'N'},  // n tilde
      {0xFF, 2, 0, 'Y'},                           // y diaeresis: its capital is not in the encoding
      {0xE7, 2, 0xC7, 0},                          // c cedilla is no vowel
      {0xFD, 2, 0xDD, 0},                          // y acute
      {0xDF, 2, 0, 0},                             // sharp s
      {0xD7, 0, 0, 0},                             // multiplication sign
      {0xB5, 0, 0, 0},                             // micro sign
  };
  for (const Row& r : rows) {
    EXPECT_EQ(TesCI->case_flags[r.code], r.flags) << r.code;
    EXPECT_EQ(TesCI->alt_case1[r.code], r.partner) << r.code;
    EXPECT_EQ(TesCI->alt_case2[r.code], r.base) << r.code;
  }
}

TEST_F(PrintCharInfo, AnAreasLegalSetIsReleasedWithTheBlock) {
  auto* set = static_cast<TesCharSet*>(TesAllocate(sizeof(TesCharSet)));
  std::memset(set, 0, sizeof(TesCharSet));
  TesCISetLegalUse(set);
  EXPECT_EQ(TesCI->legal_use, set);
  auto* another = static_cast<TesCharSet*>(TesAllocate(sizeof(TesCharSet)));
  TesCISetLegalUse(another);  // the first is freed
  TesCISetLegalUse(nullptr);
  EXPECT_EQ(TesCI->legal_use, &tesCharLegalUse);
  TesCISetLegalUse(static_cast<TesCharSet*>(TesAllocate(sizeof(TesCharSet))));
  // TearDown's RSfRcl frees it (the sanitizer build sees any leak).
}

std::vector<int> Probs(std::initializer_list<std::pair<unsigned, int>> values) {
  std::vector<int> p(256, 0);
  for (const auto& [c, v] : values)
    p[c] = v;
  return p;
}

FRect Box(Fixed height) {
  return FRect{0, 0, 5 * kOne, height - kOne};
}

void Modify(std::vector<int>& p, const FRect& box, int lineHeight, std::vector<int>* sizes = nullptr,
            unsigned char cutStart = 0, unsigned char cutEnd = 0) {
  CharModifyProbs(&box, 1, 0, cutStart, cutEnd, lineHeight, 0, 0, 0, 0, 10 * kOne, 10 * kOne,
                  sizes != nullptr ? sizes->data() : nullptr, 0, 0, 0, p.data());
}

TEST_F(PrintCharInfo, IllegalAndUnlikelyCodesAreDropped) {
  std::vector<int> p = Probs({{' ', 60000}, {127, 60000}, {'q', 195}, {'r', 196}, {'s', 40000}});
  Modify(p, Box(10 * kOne), 0);
  EXPECT_EQ(p[' '], 0);
  EXPECT_EQ(p[127], 0);
  EXPECT_EQ(p['q'], 0);
  EXPECT_EQ(p['r'], 196);
  EXPECT_EQ(p['s'], 40000);
  // An area's own set.
  auto* set = static_cast<TesCharSet*>(TesAllocate(sizeof(TesCharSet)));
  std::memset(set, 0, sizeof(TesCharSet));
  set->words['s' >> 5] = 1u << ('s' & 31);
  TesCISetLegalUse(set);
  p = Probs({{'r', 50000}, {'s', 40000}});
  Modify(p, Box(10 * kOne), 0);
  EXPECT_EQ(p['r'], 0);
  EXPECT_EQ(p['s'], 40000);
}

TEST_F(PrintCharInfo, OfTwelveEqualCodesTheFirstTenInCodeOrderSurvive) {
  std::vector<int> p(256, 0);
  const char* codes = "mnopqrstuvwy";
  for (const char* c = codes; *c != 0; ++c)
    p[static_cast<unsigned char>(*c)] = 30000;
  p['k'] = 20000;
  std::vector<int> sizes(256, -1);
  Modify(p, Box(10 * kOne), 0, &sizes);
  long nonZero = 0;
  for (int v : p)
    nonZero += v != 0 ? 1 : 0;
  EXPECT_EQ(nonZero, 10);
  EXPECT_EQ(p['v'], 30000);
  EXPECT_EQ(p['w'], 0);
  EXPECT_EQ(p['y'], 0);
  EXPECT_EQ(p['k'], 0);
  // Without a line height no height fit applies: every size probability is 1.0.
  for (int c = 0; c < 256; ++c)
    ASSERT_EQ(sizes[static_cast<size_t>(c)], kOne) << c;
}

TEST_F(PrintCharInfo, SmallLettersBorrowFromTheirCapitals) {
  std::vector<int> p = Probs({{'a', 10000}, {'A', 60000}, {'b', 50000}, {'B', 10000}});
  Modify(p, Box(10 * kOne), 0);
  EXPECT_EQ(p['a'], 20000);
  EXPECT_EQ(p['b'], 50000);
  EXPECT_EQ(p['A'], 60000);
}

TEST_F(PrintCharInfo, CutStrokesScaleByTheirFactors) {
  std::vector<int> p = Probs({{'A', 40000}, {'b', 40000}, {'.', 40000}});
  Modify(p, Box(10 * kOne), 0, nullptr, 1, 0);
  EXPECT_EQ(p['A'], FixedMultiply(40000, 19660));
  EXPECT_EQ(p['b'], 40000);
  EXPECT_EQ(p['.'], 0);
  p = Probs({{'A', 40000}});
  Modify(p, Box(10 * kOne), 0, nullptr, 1, 1);
  EXPECT_EQ(p['A'], FixedMultiply(FixedMultiply(40000, 19660), 52428));
}

TEST_F(PrintCharInfo, TheHeightFitWidensTheSpreadOnTheAllowedSide) {
  // Line, reference and normal heights all 10: the relative size is the box height + 1 over 10.
  struct Case {
    const char* name;
    unsigned code;
    Fixed boxHeight;  // + 1.0
    bool widened;
  } cases[] = {
      {"a capital taller than expected", 'A', 12 * kOne, true},
      {"a capital shorter than expected", 'A', 82 * kOne / 10, false},
      {"a small letter shorter than expected", 'a', 43 * kOne / 10, true},
      {"a small letter taller than expected", 'a', 67 * kOne / 10, false},
      {"a digit taller than expected", '1', 992 * kOne / 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> p = Probs({{c.code, 40000}});
    std::vector<int> sizes(256, -1);
    Modify(p, Box(c.boxHeight), 10 * kOne, &sizes);
    // About one spread away: 250 x 0.26^2 is 16.9, or 7.5 with the 1.5 times wider spread.
    EXPECT_EQ(sizes[c.code], c.widened ? kOne : static_cast<int>(ArProbDecodeLu[2]));
    EXPECT_EQ(p[c.code], FixedMultiply(40000, sizes[c.code]));
    EXPECT_EQ(sizes[' '], kOne);  // not legal: no height model
  }
  // Far off the model the code is dropped.
  std::vector<int> p = Probs({{'a', 40000}});
  Modify(p, Box(30 * kOne), 10 * kOne);
  EXPECT_EQ(p['a'], 0);
}

TEST_F(PrintCharInfo, WordSizeStatisticsOverSegments) {
  auto segment = [](Fixed left, Fixed top, Fixed right, Fixed bottom, int16_t strokes, uint32_t dots) {
    TesSegment s{};
    s.nstrokes = strokes;
    s.has_dot = dots;
    s.bounds = FRect{left, top, right, bottom};
    return s;
  };
  // Two letters of height 10 and 14 (+ 1), widths 6 and 8 (+ 1), and a dot.
  TesSegment a = segment(0, 10 * kOne, 5 * kOne, 19 * kOne, 1, 0);
  TesSegment b = segment(10 * kOne, 6 * kOne, 17 * kOne, 19 * kOne, 2, 0);
  TesSegment dot = segment(20 * kOne, 18 * kOne, 21 * kOne, 19 * kOne, 1, 1);
  TesSegment* segs[] = {&a, &b, &dot};
  int base = 0, height = 0, width = 0, base2 = 0, maxHeight = 0, maxWidth = 0;
  CharGetAvgBoxBHW(segs, 3, 2 * kOne, 10 * kOne, 0, 0, 0, &base, &height, &width, &base2, &maxHeight,
                   &maxWidth);
  EXPECT_EQ(base, 19 * kOne);
  EXPECT_EQ(base2, base);
  EXPECT_EQ(height, 12 * kOne);
  EXPECT_EQ(width, 7 * kOne);
  EXPECT_EQ(maxWidth, 8 * kOne);
  // max(14, 1.8 x 8, 8 + 0.25 x (19 - 6 + 14)) = 14.75
  EXPECT_EQ(maxHeight, 14 * kOne + 3 * kOne / 4);
  // Mode 2 and the scales: the width first halved to 4: max(14, 6, 0.333 x (8 - 6 + 19 + 14)) x 2.
  CharGetAvgBoxBHW(segs, 3, 2 * kOne, 10 * kOne, kOne / 2, 2 * kOne, 2, &base, &height, &width, &base2,
                   &maxHeight, &maxWidth);
  EXPECT_EQ(maxWidth, 4 * kOne);
  EXPECT_EQ(maxHeight, 2 * 14 * kOne);
  // Only dots: the first bottom, three minimum sizes, half of that as the width.
  TesSegment* dots[] = {&dot};
  CharGetAvgBoxBHW(dots, 1, 2 * kOne, 10 * kOne, 0, 0, 0, &base, &height, &width, &base2, &maxHeight,
                   &maxWidth);
  EXPECT_EQ(base, 19 * kOne);
  EXPECT_EQ(height, 6 * kOne);
  EXPECT_EQ(width, 3 * kOne);
}

}  // namespace
}  // namespace print_char_info_test
