// The word-gap classifier: the exponential table and its interpolation, the net against a plain
// floating-point reading of the same formula, the signed confidence, the word distance and the gap
// decisions, the trained cells' bounds, their accuracy on held-out synthetic lines, and the training
// chain that makes the checked-in table again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/recognition/dictionaries/SegmentationTestSupport.h"

namespace WordGapClassifierTest {

using namespace SegmentationTestSupport;

TEST(WordGapExp, TableHoldsTheFloorOfTheExponential) {
  const int16_t* table = EXP_TABL();
  EXPECT_EQ(table[0], 256);
  EXPECT_EQ(table[200], 94);  // 256 / e
  EXPECT_EQ(table[999], 1);
  EXPECT_EQ(table[1000], 0);
  for (int i = 1; i < kEXPTableSize; ++i)
    EXPECT_LE(table[i], table[i - 1]) << i;
}

TEST(WordGapExp, EdgesAndInterpolation) {
  struct Case {
    long e;
    long expected;
  };
  const Case cases[] = {
      {0, 256},   {5, 256}, {-1280, 0}, {-5000, 0}, {-256, 94},  // -1.0: entry 200 exactly
      {-1279, 1},  // t = 255800: entries 999 (1) and 1000 (0) with f = 56
  };
  for (const Case& c : cases)
    EXPECT_EQ(EXP(c.e), c.expected) << c.e;
  for (long e = -1279; e < 0; ++e) {
    double exact = 256.0 * std::exp(e / 256.0);
    EXPECT_NEAR(static_cast<double>(EXP(e)), exact, 2.5) << e;
  }
}

// The formula read in floating point: projections, squared distances in fixed 8.8, the union of the
// activations of the cells in reach.
void FloatAnswer(const long* inputs, double* outputs) {
  for (int o = 0; o < kWSOutputs; ++o) {
    double p[kWSInputs];
    for (int k = 0; k < kWSInputs; ++k) {
      double sum = 0;
      for (int j = 0; j < kWSInputs; ++j)
        sum += static_cast<double>(rom_matrix[o][k][j]) * inputs[j];
      p[k] = sum;
    }
    double rest = 1.0;
    for (int c = 0; c < kWSCellsPerOutput; ++c) {
      const WSClassifierCell& cell = rom_cell[o * kWSCellsPerOutput + c];
      double r = (static_cast<double>(cell.radius_high) * 65536.0) + cell.radius_low;
      double d = 0;
      for (int k = 0; k < kWSInputs; ++k) {
        double diff = p[k] - 256.0 * cell.center[k];
        d += diff * diff / 256.0;
      }
      if (d > 1280.0 * r || r < 1) continue;
      rest *= 1.0 - std::exp(-(d / r) / 256.0);
    }
    outputs[o] = 256.0 * (1.0 - rest);
  }
}

TEST(WordGapNet, AgreesWithAFloatingPointReading) {
  std::mt19937 random(162);
  const long ranges[kWSInputs] = {150, 10, 300, 6, 100, 150, 40, 20, 250, 250, 400};
  long checked = 0, active = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    long inputs[kWSInputs];
    for (int i = 0; i < kWSInputs; ++i)
      inputs[i] = static_cast<long>(random() % (ranges[i] + 1));
    long outputs[kWSOutputs];
    ASSERT_EQ(Rget_answer(inputs, outputs), 1);
    double expected[kWSOutputs];
    FloatAnswer(inputs, expected);
    for (int o = 0; o < kWSOutputs; ++o) {
      ASSERT_GE(outputs[o], 0);
      ASSERT_LE(outputs[o], 256);
      // Each cell's activation is interpolated and rounded in 8.8 and each product rounded again.
      EXPECT_NEAR(static_cast<double>(outputs[o]), expected[o], 10.0) << "trial " << trial << " output " << o;
      active += outputs[o] > 0 ? 1 : 0;
      ++checked;
    }
  }
  // The random inputs reach the cells often enough for the comparison to mean something.
  EXPECT_GT(active, checked / 10);
}

TEST(WordGapNet, MatricesHoldTheirWeights) {
  struct Row {
    int output, row;
    long weights[kWSInputs];
  };
  const Row rows[] = {
      {0, 0, {160, -39, -14, -1, -46, -3, -50, -16, -16, 26, 14}},
      {0, 8, {-11, 34, -58, -5, 9, 26, 34, 6, 270, 9, -43}},
      {0, 10, {0, 8, 11, 0, 22, -3, 1, 8, -46, -10, 85}},
      {1, 0, {261, -13, -9, -3, 3, 19, -29, -10, -4, -14, -8}},
      {1, 4, {3, 2, 0, 0, 332, -8, -28, 3, 0, 17, 11}},
      {1, 10, {-8, 7, 4, 0, 9, 2, 6, 5, -31, -15, 221}},
  };
  for (const Row& r : rows) {
    for (int j = 0; j < kWSInputs; ++j)
      EXPECT_EQ(rom_matrix[r.output][r.row][j], r.weights[j]) << r.output << " " << r.row << " " << j;
  }
}

TEST(WordGapNet, GapsOfRealLinesAgreeToo) {
  std::vector<InkPage> pages = ReadInkPages(PagesFile("held-out-lines.txt"));
  if (pages.empty()) GTEST_SKIP() << "no held-out pages (hershey-fonts-data)";
  long compared = 0;
  for (size_t p = 0; p < pages.size() && p < 40; ++p) {
    InkLineResult line = SegmentInkLine(pages[p], 6, 0);
    for (const InkGapSample& gap : line.gaps) {
      long outputs[kWSOutputs];
      Rget_answer(gap.inputs, outputs);
      double expected[kWSOutputs];
      FloatAnswer(gap.inputs, expected);
      for (int o = 0; o < kWSOutputs; ++o)
        EXPECT_NEAR(static_cast<double>(outputs[o]), expected[o], 10.0);
      ++compared;
    }
  }
  EXPECT_GT(compared, 100);
}

TEST(WordGapConfidence, SignedByTheStrongerOutput) {
  struct Case {
    long o0, o1, expected;
  };
  const Case cases[] = {
      {0, 0, 0},        // equal: no lean
      {0, 256, 100},    // clearly a break
      {256, 0, -100},   // clearly no break
      {128, 140, 10},   // u0 50, u1 54: 20 % of 54
      {200, 100, -78},  // u0 78, u1 39: full weight, the no-break output's share
  };
  for (const Case& c : cases)
    EXPECT_EQ(WSConfidence(c.o0, c.o1), c.expected) << c.o0 << " " << c.o1;
}

TEST(WordGapCells, TableKeepsItsBounds) {
  for (int c = 0; c < kWSOutputs * kWSCellsPerOutput; ++c) {
    long r = (static_cast<long>(rom_cell[c].radius_high) << 16) | rom_cell[c].radius_low;
    EXPECT_GE(r, 262) << c;
    EXPECT_LE(r, 85739) << c;
    EXPECT_EQ(rom_cell[c].zero, 0) << c;
  }
  EXPECT_EQ(rom_ncells[0], 120);
  EXPECT_EQ(rom_ncells[1], 120);
}

// A working data record with a line's gaps, for the distance and decision rules alone.
struct GapLine {
  ws_data_type data{};
  std::vector<ws_gap_type> gaps;
  explicit GapLine(std::vector<long> sizes, long pitch = 40) {
    data.pitch = pitch;
    data.letter_width = pitch;
    data.air = 30;
    data.level = 6;
    data.start_height = 80;
    long x = 100;
    for (long size : sizes) {
      ws_gap_type gap{};
      gap.start = static_cast<int16_t>(x);
      gap.size = gap.adjusted_size = static_cast<int16_t>(size);
      gap.empty_width = static_cast<int16_t>(size);
      gap.full_width = static_cast<int16_t>(size + 4);
      gap.center = static_cast<int16_t>(x + size / 2);
      gaps.push_back(gap);
      x += size + 60;
    }
    data.gaps = gaps.data();
    data.num_gaps = static_cast<long>(gaps.size());
    data.line_xmin = 100;
  }
};

TEST(WordGapDistance, FeaturesOfSmallAndBigGaps) {
  GapLine line({0, 8, 30, 120, 10, 0});
  line.data.line_peaks = 12;
  line.data.prev_peaks = 0;
  long distance = WS_GetWordDist(&line.data);
  const long* in = line.data.line_inputs;
  // P = 40; small gaps (< 40): 8 -> max(8, 5), 30, 10: mean 16 -> 40 %.
  EXPECT_EQ(in[0], 40);
  EXPECT_EQ(in[1], 3);
  // Big gaps (> 15 x 40 / 100 + 40 = 46): 120 -> min(120, 120): 300 %.
  EXPECT_EQ(in[2], 300);
  EXPECT_EQ(in[3], 1);
  EXPECT_EQ(in[4], 30);
  EXPECT_EQ(in[5], 100);
  EXPECT_EQ(in[6], 12);
  // np + ns x a = 102 > 100: base = input 0 = 40; (40 + 79) x 40 / 100 = 47, within 30..120.
  EXPECT_EQ(distance, 47);
  EXPECT_EQ(line.data.word_dist, 47);
}

TEST(WordGapDistance, FewPeaksKeepTheStartHeightAndLevelsBoundIt) {
  GapLine line({0, 8, 0});
  line.data.line_peaks = 2;
  EXPECT_EQ(WS_GetWordDist(&line.data), 100);  // at least 80 + 20 while fewer than 6 peaks
  EXPECT_EQ(line.data.line_inputs[5], 80);     // no big gap: the letter width share is limited
  line.data.level = 1;                         // at most 50 % of P
  EXPECT_EQ(WS_GetWordDist(&line.data), 20);
  line.data.level = 10;  // at least 240 % of P, at most 255 %
  line.data.line_peaks = 30;
  EXPECT_EQ(WS_GetWordDist(&line.data), 96);
}

TEST(WordGapDecision, SureBreaksNegativeGapsAndTheThreshold) {
  // Inputs 8 of 250 % or more break unless the threshold is 100; negative sizes never break.
  GapLine line({0, 100, -8, 0});
  WS_GetWordDist(&line.data);
  line.data.break_threshold = 0;
  EXPECT_EQ(WS_SegmentWords(line.data.line_xmin, &line.data), 2);
  EXPECT_EQ(line.data.pairs[0].left, 0);
  EXPECT_EQ(line.data.pairs[0].right, 1);
  EXPECT_EQ(line.data.pairs[1].right, 3);
  EXPECT_EQ(line.data.gaps[2].confidence, -100);
  line.data.break_threshold = 100;
  EXPECT_EQ(WS_SegmentWords(line.data.line_xmin, &line.data), 1);  // only the last gap closes a word
  EXPECT_EQ(line.data.gaps[1].confidence, 100);
  EXPECT_EQ(line.data.pairs[0].left, 0);
  EXPECT_EQ(line.data.pairs[0].right, 3);
}

TEST(WordGapDecision, LevelsScaleTheGapInputs) {
  GapLine line({0, 30, 0});
  WS_GetWordDist(&line.data);
  long inputs[kWSInputs];
  WSGapInputs(&line.data, 1, inputs);
  EXPECT_EQ(inputs[7], 1);
  EXPECT_EQ(inputs[8], 75);
  line.data.level = 2;  // (6 - 2) x input / 4 more: wider gaps asked for
  WSGapInputs(&line.data, 1, inputs);
  EXPECT_EQ(inputs[8], 150);
  line.data.level = 0;  // the learned record's level scales nothing
  WSGapInputs(&line.data, 1, inputs);
  EXPECT_EQ(inputs[8], 75);
}

TEST(WordGapDecision, GapsLeftOfTheThresholdArePassedOver) {
  GapLine line({0, 100, 100, 0});
  WS_GetWordDist(&line.data);
  EXPECT_EQ(WS_SegmentWords(line.data.gaps[1].start, &line.data), 2);
  EXPECT_EQ(line.data.pairs[0].left, 0);
  EXPECT_EQ(line.data.pairs[0].right, 2);
}

TEST(WordGapHeldOut, GapsOfUnseenLinesAreClassifiedRight) {
  std::vector<InkPage> pages = ReadInkPages(PagesFile("held-out-lines.txt"));
  if (pages.empty()) GTEST_SKIP() << "no held-out pages (hershey-fonts-data)";
  long gaps = 0, right = 0, boundaries = 0, lost = 0, lines = 0;
  for (const InkPage& page : pages) {
    InkLineResult line = SegmentInkLine(page, 6, 0);
    if (!line.one_line) continue;
    ++lines;
    boundaries += line.boundaries;
    lost += line.boundaries_without_gap;
    for (const InkGapSample& gap : line.gaps) {
      ++gaps;
      right += gap.boundary == gap.segmenter_break ? 1 : 0;
    }
  }
  double accuracy = 100.0 * right / std::max(gaps, 1L);
  std::printf(
      "[segmentation] %ld of %zu held-out lines on one line; %ld gaps, %.1f %% classified right; "
      "%ld word boundaries, %ld in no gap\n",
      lines, pages.size(), gaps, accuracy, boundaries, lost);
  EXPECT_GE(lines * 10, static_cast<long>(pages.size()) * 9);
  EXPECT_GE(accuracy, 95.0);
  EXPECT_LE(lost * 50, boundaries);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Training is a developer's check, not CI's: run with VELTOR_TRAINING_CHECKS=1 after changing the
// segmenter or the training script.
TEST(WordGapCells, TrainingMakesTheCheckedInTableAgain) {
  const char* asked = std::getenv("VELTOR_TRAINING_CHECKS");
  if (asked == nullptr || asked[0] == 0 || asked[0] == '0') {
    GTEST_SKIP() << "training is checked only with VELTOR_TRAINING_CHECKS=1";
  }
  std::string fonts = VELTOR_HERSHEY_FONTS_DIRECTORY;
  if (!std::ifstream(fonts + "/scripts.jhf") || !std::ifstream(VELTOR_SEGMENTATION_WORDS_FILE)) {
    GTEST_SKIP() << "no Hershey fonts or word list";
  }
  std::string output = ::testing::TempDir() + "word-gap-cells.inc";
  std::string command = std::string(VELTOR_SEGMENTATION_PYTHON) +
                        " " VELTOR_SEGMENTATION_TOOLS "/train_word_gaps.py " +
                        VELTOR_SEGMENTATION_GAPS_PROGRAM + " " + fonts + " " +
                        VELTOR_SEGMENTATION_WORDS_FILE + " " + output + " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::string made = ReadFile(output);
  std::string checked_in = ReadFile(VELTOR_SEGMENTATION_TOOLS "/WordGapCells.inc");
  EXPECT_FALSE(made.empty());
  EXPECT_EQ(made, checked_in);
  std::remove(output.c_str());
}

}  // namespace WordGapClassifierTest
