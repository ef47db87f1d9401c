// The records that pass between the word segmenter, its gap classifier, the stroke grouping and their
// caller: the control block, the result block with its word records, the session header with the
// learned spacing, the working data of a session and the gap record. None of them is ever stored or
// sent, so they are plain host records; every field is an integer and no pointer here is owned by the
// record that holds it unless its comment says so.
//
// Geometry: y grows downward; x positions are kept in 0..8028 and 8032 means "no position yet". The
// line histogram has cells of 4 units (2008 cells cover 0..8031), the line middle curve columns of 16
// units (502 columns).
#pragma once

#include <cstdint>

#include "base/Memory.h"
#include "recognition/cursive-trajectory/LowTypes.h"

constexpr long kWSMaxStrokes = 250;                 // strokes one session can count
constexpr long kWSStrokeBoxes = kWSMaxStrokes + 1;  // 251 stroke boxes and word pairs
constexpr long kWSHistogramCells = 2008;            // 4-unit cells of the line histogram
constexpr long kWSCurveColumns = 502;               // 16-unit columns of the line middle curve
constexpr long kWSNoPosition = 8032;                // an x not known yet
constexpr long kWSMaxPosition = 8028;               // the largest x kept
constexpr long kWSExtraGaps = 4;                    // gap records beyond one per stroke of the line
constexpr long kWSLearnSamples = 4;

// ----- The caller's control block -----

// Control flags.
constexpr long kWSLastCall = 0x01;      // write all words, learn, end the session
constexpr long kWSNotCounted = 0x02;    // the stroke of this call is shown but counted in no word
constexpr long kWSSpaceGesture = 0x04;  // test the stroke for a space gesture
constexpr long kWSRelease = 0x80;       // release the session and the learned record, nothing else

struct ws_control_type {
  long num_points = 0;  // points of the stroke of this call; 0 means no stroke
  long flags = 0;
  long hold_back = 0;        // above 0: the line is segmented at intervals while it grows
  long break_threshold = 0;  // the confidence a gap must exceed to be a word break (-100..100)
  long level = 0;            // spacing level 0..10 (0 the learned record, 6 neutral)
  long line_dist = 0;        // above 0: a fixed new-line distance
  long start_height = 0;     // first estimate of the line height
  Handle session = nullptr;  // the session header's handle; null before the first call
};

// ----- The result block -----

// Word flags.
constexpr uint8_t kWSWordFinal = 0x01;
constexpr uint8_t kWSWordFrozen = 0x04;
constexpr uint8_t kWSWordHyphen = 0x08;
constexpr uint8_t kWSWordSpaceGesture = 0x10;
constexpr uint8_t kWSWordManyPeaks = 0x20;

struct ws_word_entry_type {
  uint8_t flags;
  uint8_t line;       // line number, 1 for the session's first line
  uint8_t word_no;    // number within the line from 1; 0 marks an unused record
  uint8_t gap_after;  // 100 when the next word lies at least two word distances away (or none follows)
  uint8_t air;        // air share in percent
  int8_t slant;       // percent, positive leans right
  uint8_t first;      // index of the word's first entry in `strokes`
  uint8_t count;      // the word's strokes
  int16_t middle_y;
  int16_t line_height;
  int16_t start_x;
  int16_t end_x;
  int16_t letter_width;
};

struct ws_results_type {
  uint8_t num_words;          // word records in use, earlier lines included
  uint8_t line_first_word;    // the current line's first word that is not frozen
  uint8_t line_first_stroke;  // where the current line's words begin in `strokes`
  // The caller's word records: at least one more than the session's strokes.
  ws_word_entry_type* words;
  uint8_t strokes[kWSMaxStrokes];  // stroke numbers of all words, word after word
  int8_t sure[kWSMaxStrokes];      // per entry: the confidence of the gap inside its word after it
};

// ----- The session header -----

struct ws_learned_type {
  int16_t line_height;  // 0 marks an empty sample
  int16_t letter_width;
  int16_t pitch;
  int16_t slant;
  uint8_t air;
};

struct ws_data_type;

// Kept in a recognizer handle of the cursive memory layer from the first call of a session to a
// release with kWSRelease; `data` lives only from a session's first call to its last.
struct ws_memory_header_type {
  Handle data;             // the working data; null between sessions
  ws_data_type* data_ptr;  // the working data while locked, else null
  ws_learned_type learned;
  ws_learned_type samples[kWSLearnSamples];
};

// ----- The working data -----

// Stroke status bits.
constexpr long kWSStatusLast = 0x01;      // copied from the control flags
constexpr long kWSStatusNoStroke = 0x02;  // copied, or a last call brought no stroke
constexpr long kWSStatusSpace = 0x10;     // the stroke is a space gesture
constexpr long kWSStatusNoDense = 0x80;   // the stroke had no dense part

// Line histogram cells: bits 0-5 the ink density, bit 7 the core mark.
constexpr uint8_t kWSDensityMask = 0x3F;
constexpr uint8_t kWSCoreMark = 0x80;

// Modes of a segmentation.
constexpr long kWSModeInterval = 0;
constexpr long kWSModeNewLine = 1;
constexpr long kWSModeLast = 2;

// Gap flags.
constexpr uint8_t kWSGapHalved = 0x02;

struct ws_gap_type {
  int16_t center;
  int16_t start;
  int16_t empty_start;  // start of its empty cells
  int16_t size;
  int16_t adjusted_size;  // the size the classifier reads
  int16_t empty_width;    // width of its empty cells
  int16_t full_width;
  uint8_t flags;
  int8_t confidence;  // the classifier's, 0 until classified
};

struct ws_stroke_box_type {
  int16_t left;
  int16_t right;
  int16_t top;
  int16_t core_end;
};

struct ws_word_pair_type {
  int16_t left;   // index of the word's left gap
  int16_t right;  // index of its right gap
};

constexpr int kWSLineInputs = 7;  // the line's part of a gap's classifier inputs

struct ws_data_type {
  // Call inputs.
  PS_point_type* points;
  long num_points;
  long hold_back_dist;  // 2 x hold_back x letter width in an interval segmentation, else 0
  long level;
  long line_dist;
  long ctl_flags;
  long break_threshold;
  long start_height;
  long status;  // stroke status bits, set anew at every call

  // The stroke of the call.
  long left;    // x minimum (after painting: the deslanted left end)
  long right;   // x maximum + 1
  long top;     // y minimum
  long bottom;  // y maximum + 1
  long width;
  long height;
  long mean_x;
  long mean_y;
  long step;  // the painting step
  long core_start;
  long core_end;
  long prev_width;
  long prev_height;

  // Line estimates.
  long word_dist;
  long letter_width;  // g
  long pitch;         // A
  long line_height;   // h
  long air;           // percent
  long slant;         // percent
  long slant_x_sum;
  long slant_y_sum;
  long big_sum;  // heights of big strokes
  long big_count;
  long big_mean;
  long line_peaks;
  long prev_peaks;  // peaks of all earlier lines
  long ink_width;

  // Line state.
  long line_first_stroke;
  long line_first_word;
  long line_xmin;
  long line_xmax;
  long line_core_min;
  long line_core_max;
  long line_strokes;
  long last_interval_x;  // the line's x maximum at the last interval segmentation
  long mode;
  long line_space_gesture;
  long words_written;
  long session_strokes;
  long line_no;

  // Running averages over finished lines (0 until the first line ends).
  long avg_letter_width;
  long avg_pitch;
  long avg_air;

  uint8_t hist[kWSHistogramCells];
  int16_t curve[kWSCurveColumns];  // 0 = no value

  // The stroke being painted: a temporary block freed at the end of every call.
  uint8_t* stroke_buf;
  long stroke_buf_x;  // x of its first cell
  long stroke_buf_cells;

  ws_stroke_box_type boxes[kWSStrokeBoxes];

  // The gap array, a block of its own (made anew for every stroke and kept between calls).
  ws_gap_type* gaps;
  long num_gaps;
  long gap_capacity;

  ws_word_pair_type pairs[kWSStrokeBoxes];
  long num_pairs;

  // The classifier's line features: the normalising pitch P and inputs 0-6.
  long norm_pitch;
  long line_inputs[kWSLineInputs];
};

// Small helpers both the segmenter and its word output use.
inline long WSClamp(long v, long lo, long hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}
// A line's value, or its mean with the running average once there is one.
inline long WSMeanWithAverage(long value, long average) {
  return average > 0 ? (value + average) / 2 : value;
}
