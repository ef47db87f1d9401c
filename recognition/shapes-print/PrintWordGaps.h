// Word gap tests of the print engine: as strokes arrive, does the new ink continue the word being
// written or begin another one? Three tests run in order: the ink went back far to the left, the ink
// lies at another height than the word (a new line), and a statistical comparison of the horizontal
// gap with the writer's learned letter and word gaps. The tests read the statistics they are given
// and change nothing but the spacing settings.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"

// The new ink (16.16, y growing downwards). The word recognizer fills `h1` with height + 1.0, which
// these tests do not read, and `height` with the larger extent + 1.0.
struct SegWordInk {
  Fixed left;
  Fixed right;
  Fixed top;
  Fixed bottom;
  Fixed mid_x;
  Fixed mid_y;
  Fixed h1;
  Fixed height;
};

// The word so far: its ink, the writing band, and `mode`, the count of strokes it holds (1: the
// horizontal limits of the vertical test grow with small ink too).
struct SegWordRef {
  Fixed left;
  Fixed right;
  Fixed top;
  Fixed bottom;
  Fixed mid_x;
  Fixed mid_y;
  Fixed h1;
  Fixed height;
  Fixed line_top;
  Fixed line_bottom;
  long mode;
};

// The eight gap classes (letter and word class of four measures) and the layout of the run
// statistics: [0] mean size m, [1] its mean of squares, [2 + 2c] and [3 + 2c] the mean and mean of
// squares of class c, [20] and [21] two spreads of the vertical test (the capital height and the
// character width of the word recognizer's statistics block).
constexpr long kSegGapClasses = 8;
constexpr long kSegStatsCount = 22;
constexpr long kSegStatsVertHeight = 20;
constexpr long kSegStatsVertWidth = 21;

// Nominal (mean, spread) of each class.
extern const Fixed kSegGapNominal[kSegGapClasses][2];
// (mean ratio, spread ratio) between the word and letter class of each measure, then the 18 start
// values of the run statistics.
extern const Fixed kSegGapRatio[8 + 18];
// The two companion classes of each class.
extern const uint8_t kOther[kSegGapClasses][2];

constexpr Fixed kMinSegOnlyThreshold = 26214;  // 0.4
constexpr Fixed kMidSegOnlyThreshold = 32768;  // 0.5
constexpr Fixed kMaxSegOnlyThreshold = 45875;  // 0.7

// The spacing settings.
extern Fixed gSegWordSpacing;
extern Fixed gSegLogWordSpacing;
extern Fixed gSegOnlyThreshold;
extern Fixed gSegIntegrated;
// Set by the word recognizer: nonzero when words are only segmented, which selects gSegOnlyThreshold.
extern long SegOnly;

// s from 0 (words close together) to 9 (far apart), 5 the default.
void SegmentSetWordSpacing(long s);
// The threshold of integrated reading: 0.9 when on, else 0.5.
void SegmentIntegrated(long on);

// 1 (and *prob = 1.0) when the ink ends far left of the word's left edge, else 0 (*prob = 0).
long SegmentWordBack(const SegWordInk* ink, const SegWordRef* ref, int size, int u, const int* stats,
                     int* prob);
// 1 (and *prob = 1.0) when the ink lies on another line than the word, else 0 (*prob = 0); u is the
// reference length of the vertical limits.
long SegmentWordVert(const SegWordInk* ink, const SegWordRef* ref, int size, int u, const int* stats,
                     int* prob);
// 1 when the word-break probability of the horizontal gap exceeds the threshold; *prob = it.
long SegmentWordXGap(const SegWordInk* ink, const SegWordRef* ref, int size, int u, const int* stats,
                     int* prob);
// 2 when the back test fires, else 3 when the vertical test fires, else 0.
long SegmentWordBkVt(const SegWordInk* ink, const SegWordRef* ref, int size, int u, const int* stats,
                     int* prob);
// 2 (back), 3 (vertical), else the gap test's result.
long SegmentWord(const SegWordInk* ink, const SegWordRef* ref, int size, int u, const int* stats, int* prob);
