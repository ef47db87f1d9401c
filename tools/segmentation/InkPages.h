// Synthetic pages of handwriting (written by ink_lines.py) read back, and the word segmenter run over
// them: the gap samples the classifier's cells are trained from, and the words that the segmenter and
// the stroke grouping find. Used by the training tool and by the segmentation tests; never by the
// system itself.
#pragma once

#include <string>
#include <vector>

#include "recognition/dictionaries/WordGapClassifier.h"

struct InkStroke {
  int line;
  int word;  // counted across the page's lines
  std::vector<PS_point_type> points;
};

struct InkPage {
  int lines;
  std::vector<InkStroke> strokes;
};

// The pages of a file; empty when it cannot be read or is malformed.
std::vector<InkPage> ReadInkPages(const std::string& path);

// One interior gap of a line at its end: the classifier's inputs, whether a word boundary lies in it,
// and the segmenter's own verdict.
struct InkGapSample {
  long inputs[kWSInputs];
  bool boundary;
  bool segmenter_break;
};

struct InkLineResult {
  bool one_line;                   // the segmenter kept the page's strokes on one line
  std::vector<InkGapSample> gaps;  // the interior gaps
  long boundaries;                 // true word boundaries of the line
  long boundaries_without_gap;     // boundaries that no gap of the histogram holds
};

// Feeds a one-line page stroke by stroke (hold-back off) at a spacing level and a break threshold and
// takes its gaps at the line's end, before the last call ends the session.
InkLineResult SegmentInkLine(const InkPage& page, long level, long break_threshold);
