// Segment hypotheses of the print engine: a word's strokes, in writing order, turned into every
// plausible run of 1 to 6 consecutive strokes that may form one character. Runs never start or end
// inside a joined group and never cross a forced boundary. They are emitted in an order that lets the
// search find a segment's predecessors from two small numbers: the segment processed c steps before
// segment j ends on the stroke before j's first stroke exactly when c = that segment's key + j's back,
// with key = seg_mark of the segment's last stroke minus the segment's index.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "recognition/shapes-print/PrintSegment.h"

struct TesStroke;

// The most segments one word yields.
constexpr long kSegMaxSegments = 900;
// The longest run with ligature fragmentation on, and off.
constexpr long kSegLongestFragmented = 6;
constexpr long kSegLongestWhole = 5;

// The state of segmentation across the incremental steps of one word.
struct SegState {
  long start;       // first stroke of the open window
  long rect_start;  // the start for which rect is valid
  long end;         // last stroke that segments may reach in this step
  long prev_end;    // end of the previous step
  long next_break;  // the next forced-boundary entry not yet consumed
  long count;       // segments emitted
  uint8_t dots;     // OR of the window strokes' is_dot
  FRect rect;       // bounds of the window's strokes
  FRect scratch;
  Fixed aspect;  // (width + 1) / (height + 1) of rect, now and before the last stroke was added
  Fixed prev_aspect;
};

// Allocated on first use, released by SegmentQuiesce.
extern SegState* gSegState;

// The segments of a word: the number written to out (room for 900). ref_size is the word's size
// estimate; with simple set no strokes are joined and no boundaries forced.
long SegmentChars(short n, TesStroke** strokes, Fixed ref_size, TesSegment** out, unsigned char simple,
                  void* ctx);
// One incremental step for stroke i (final: the word ends at stroke i); the segment count so far.
long SegmentMakeSegments(short i, short n, TesStroke* const* strokes, const short* breaks, short nbreaks,
                         TesSegment** out, long final, unsigned char simple, void* ctx);
// Emits the segment of strokes first .. first + len - 1, skipped shorter candidates of that first
// stroke having been passed over.
void SegEmit(SegState* state, TesStroke* const* strokes, long first, long len, long skipped, TesSegment** out,
             void* ctx);

void SegmentInit(TesSegment* seg);
TesSegment* SegmentCreate();
// Releases the segment's list with its strokes, then the segment; null is allowed.
void SegmentDestroy(TesSegment* seg);
// The segment's own list: the n strokes sorted by order, consecutive fragments of one stroke joined.
void SegmentSetStrokes(TesSegment* seg, short n, TesStroke* const* strokes);
// Bounds, dots, smallest extent and cut flags from the segment's own list.
void SegmentBoundsDotsEtc(TesSegment* seg);
// Bounds, is_dot, seg_kind, order and gap_score of a new stroke of the word.
void SegmentStrokeData(TesStroke* s, unsigned char kind, short index, Fixed gap);
bool SegmentDot(const FRect* r);
bool SegmentDot2(Fixed left, Fixed top, Fixed right, Fixed bottom);
Fixed SegmentAspect(const FRect* r);
Fixed SegmentMinStrokeSize();
// Releases gSegState.
void SegmentQuiesce();
