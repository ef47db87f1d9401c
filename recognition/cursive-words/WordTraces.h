// Word traces and the recognition results of word descriptors: the trace of all strokes present built
// from the framework's strokes, a descriptor's own trace cut out of it (the two parts of a word
// hyphenated at a line end joined and the hyphen removed), releasing a descriptor's strokes, and the
// results record a descriptor keeps. No function writes past a buffer whose size it was not given or
// did not compute itself.
#pragma once

#include <cstdint>

#include "base/Memory.h"
#include "recognition/cursive-words/WordGraphRecords.h"
#include "recognition/dictionaries/StrokeGrouping.h"

class TStroke;
struct rc_type;

// The handheld offsets of the control block's fields that the results take.
constexpr unsigned long kRCSlantField = 172;
constexpr unsigned long kRCInkBoxField = 216;    // 4 x 16-bit: left, top, right, bottom
constexpr unsigned long kRCBaseLineField = 226;  // 4 x 16-bit: line height, base line, their two weights

// The split record's layout as far as the results need it.
constexpr long kSplitWordCountByte = 15;
constexpr long kSplitStrokeCountsByte = 76;  // twelve per-word stroke counts
constexpr long kSplitHeaderSize = 91;
constexpr int kSplitWords = 12;

// The recognition results in a descriptor's `rec_results` handle (after its back pointer): this
// header, the answers, then the split record. The pointers are set anew whenever the handle is locked.
struct GCRecResults {
  rec_w_type* answers;
  uint8_t* split_record;  // null when there is none
  uint16_t num_answers;
  uint16_t split_length;
};

// Builds the trace of a null-terminated list of strokes: a leading marker, then each stroke's points
// and a marker. With *trace set, the caller's buffer of `capacity` points is used and a trace that does
// not fit is refused (both counts 0, -1); otherwise a block is allocated and stored in *trace (null and
// -7 when memory fails). A trace of more than 32767 points is refused (-1). 0 on success.
long NewGetTraceFromStrokes(TStroke** strokes, PS_point_type** trace, short* num_strokes, short* num_points,
                            long capacity = 0);
// The same, always allocating.
long GetTraceFromStrokes(TStroke** strokes, PS_point_type** trace, short* num_strokes, short* num_points);

// Stroke `ordinal` (0 the first) of a trace: *start at its leading marker, *count the points from there
// to its closing marker, both included. No stroke (null, 0) for a trace of fewer than two points or an
// ordinal past its last stroke.
void GCGetStrokeFromTrace(PS_point_type* trace, short num_points, short ordinal, PS_point_type** start,
                          short* count);

// The trace of one descriptor: 0, -1 (missing argument or a stroke the trace does not have), -2 (no
// memory). *copied is 1 when *word_trace is a block of its own, which the caller frees.
long GCWDGetTrace(PS_point_type* trace, GCWordDescrType* d, uint8_t* stroke_bits, PS_point_type** word_trace,
                  short* word_points, unsigned long* copied);
// Joins the two parts of a hyphenated word in place: the ordinal of the removed hyphen stroke,
// `not_found` when no point of the first part has an x above 0, -1 for bad arguments.
long GCMergeLinesAndRemoveDash(PS_point_type* trace, short* num_points, short dx, short dy,
                               uint8_t first_part_strokes, long not_found);
// Clears the descriptor's strokes in the bitmap: 0 or -1.
long GCWDRemoveStrokesFromList(GCWordDescrType* d, uint8_t* stroke_bits);
// Stores the results of one recognition: 0 or -1 (no descriptor).
long GCWDWriteRecResults(GCWordDescrType* d, rc_type* rc, rec_w_type* answers, Handle learn_data, long status,
                         void* split_record, unsigned long alternate);
GCRecResults* GCLockRecResultsHandle(Handle h);
long GCUnlockRecResultsHandle(Handle h);
long GCWDWritePrevBaseLine(short a, short b, short c, short e, GCWordDescrType* d);
