// One character hypothesis of the print engine: a run of consecutive strokes of a word, with its own
// stroke list, bounds and marks. Segmentation makes and fills them; the character information, the
// net and the search read them.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"

struct TesStrokeList;

struct TesSegment {
  int16_t first;            // index of its first stroke in the word, -1 when empty
  int16_t nstrokes;         // 0 when empty
  int16_t key;              // for the search's predecessor links, -1 when empty
  int16_t back;             // rank among the segments of the same first stroke, -1 when empty
  TesStrokeList* strokes;   // owned
  FRect bounds;             // union of its strokes' bounds
  uint32_t has_dot;         // 1 when one of its strokes is a dot
  Fixed min_extent;         // the smallest of its strokes' larger dimensions
  uint8_t stroke_flags[2];  // OR of its strokes' cut_before and cut_after
  Fixed word_break;         // probability that a new word begins with it
};
