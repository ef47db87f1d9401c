// Boxed character classification: in single-letter boxed input each cell holds one character, so
// the strokes written into a cell are classified directly by the print network, with the cell as the
// size reference, and read as a short list of character choices with costs. No segmentation and no
// word search take part. A char box owns its strokes, segments and pattern; the network is the
// engine's.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"

struct BPNet;
struct NetPattern;
struct NetPatternizer;
struct TesSegment;
struct TesStroke;
struct TesStrokeList;

// The most strokes one cell holds.
constexpr long kCharBoxStrokes = 6;

struct CharBox {
  long box_height;  // the cell's small-letter height and baseline as given; kept, not read
  long box_base;
  FRect box;  // the cell
  NetPatternizer* patternizer;
  NetPattern* pattern;
  TesSegment* segment;      // the cell's strokes
  TesSegment* box_segment;  // bounds = the cell: the neighbour of the geometric context test
  long count;
  TesStroke** strokes;  // kCharBoxStrokes slots, owned
  BPNet* net;           // not owned
  uint16_t costs[256];  // of the last evaluation; 32766 impossible
};

struct CharBoxChoice {
  uint16_t cost;
  uint8_t ch;
  uint8_t unused;
};

// *out = null first; then a new char box. What was made is destroyed before an exception passes on.
void CharBoxIntialize(CharBox** out, long boxHeight, const FRect* box, long boxBase, BPNet* net);
// A record with its parts cleared (no patterns, segments or strokes).
CharBox* CharBoxStateNew();
// Null is ignored.
void CharBoxDestroy(CharBox* charBox);
// Takes the stroke's preprocessed copies when they fit in the cell's six; 1 when they were refused for
// lack of room (0 under the ROM behaviour), else 0. The stroke itself stays the caller's.
long CharBoxAddStroke(CharBox* charBox, TesStroke* stroke);
// 1 when the stroke's centroid lies strictly inside the cell.
long CharBoxStrokeInBox(const CharBox* charBox, const TesStroke* stroke);
void CharBoxNetSetInputs(NetPattern* pattern, BPNet* net, TesStrokeList* strokes, int a2, int a3, int a4,
                         int a5, int a6, int a7, int a8);
// The 256 character scores (16.16) of the strokes measured against the given metrics.
void CharBoxNetEvaluate(CharBox* charBox, TesStrokeList* strokes, int a2, int a3, int a4, int a5, int a6,
                        int a7, int a8, int* scores);
void CharBoxEvaluate(CharBox* charBox);
// The best choices, cheapest first, at most *count and none impossible; entries after them up to the
// caller's *count are zeroed. *count = the number written.
void CharBoxGetChars(CharBox* charBox, CharBoxChoice* choices, short* count);
int CompareChoices(const void* a, const void* b);
