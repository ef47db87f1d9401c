// The stroke grouping: the strokes of a writing area, fed one by one to the word segmenter, become word
// descriptors in a record segment of eight. A word that did not change keeps its descriptor (and its
// recognition results); words that changed replace the descriptors they overlap; the first part of a
// word hyphenated at a line end waits for its continuation and is merged with it. Functions answer 0
// or a negative code (the binding's codes below) and never throw.
#pragma once

#include <cstdint>

#include "base/Memory.h"
#include "recognition/dictionaries/WordSegmentationRecords.h"

// The binding's result codes.
constexpr long kGCBadArgument = -1;
constexpr long kGCNothingToAdd = -2;
constexpr long kGCNoSegmentMemory = -3;
constexpr long kGCAgain = -4;
constexpr long kGCMissingArgument = -5;
constexpr long kGCBadWord = -6;
constexpr long kGCNoMemory = -7;

constexpr int kGCDescriptors = 8;
constexpr int kGCExtraStrokes = 8;
constexpr int kGCSplitCandidates = 8;
constexpr uint16_t kGCNoDescriptor = 0xFFFF;
constexpr long kGCStrokeBitsBytes = 32;
// The stroke that takes a session to its limit, and the session's stroke count there.
constexpr long kGCLastStroke = 249;
constexpr long kGCSessionStrokes = 250;

// Descriptor flags.
constexpr unsigned long kGCOpen = 0x02;
constexpr unsigned long kGCFinal = 0x04;
constexpr unsigned long kGCResultsAlternate = 0x08 | 0x20;
constexpr unsigned long kGCResults = 0x10 | 0x40;
constexpr unsigned long kGCWaitsForContinuation = 0x80;
constexpr unsigned long kGCPiece = 0x100;
constexpr unsigned long kGCTrajectoryFailed = 0x200;
constexpr unsigned long kGCSearchFailed = 0x400;
constexpr unsigned long kGCRecognitionFailed = 0x800;
// The bits that writing group results replaces.
constexpr unsigned long kGCGroupBits = kGCOpen | kGCFinal | kGCWaitsForContinuation | kGCPiece;
// A descriptor with any of these keeps its split candidates when it is written again.
constexpr unsigned long kGCKeepsSplit =
    0x10 | 0x20 | 0x40 | kGCPiece | kGCTrajectoryFailed | kGCSearchFailed | kGCRecognitionFailed;

// A word's split candidates: stroke counts inside the word after which a split is possible
// (0-terminated) and the gap classifier's confidence for each.
struct ws_word_info_type {
  uint8_t split_pos[kGCSplitCandidates];
  int8_t split_sure[kGCSplitCandidates];
};

struct GCWordDescrType {
  unsigned long flags;
  Handle rec_results;  // the recognition results; freed with the descriptor
  Handle learn_data;   // the word's learning data, given with the results; freed with the descriptor
                       // unless a word unit took it over (the field is then cleared)
  int16_t line_height;
  int16_t base_y;
  int16_t new_line;
  int16_t slant;
  uint8_t ink_box[8];  // left, top, right, bottom, big-endian, as the recognition's control block holds it
  int16_t base_line[4];
  int16_t prev_base_line[4];
  uint8_t first;                   // first stroke of the word's run of consecutive strokes
  uint8_t last;                    // last stroke of that run
  uint8_t extra[kGCExtraStrokes];  // further strokes, 0-terminated
  uint16_t prev;                   // the previous descriptor's slot, kGCNoDescriptor for none
  uint16_t next;
  int16_t cont_dx;  // the shift that joins a hyphenated word's continuation to its first part
  int16_t cont_dy;
  uint8_t cont_strokes;  // strokes of the first part of a joined word; 0 otherwise
  ws_word_info_type split;
};

// The grouping settings, kept by the caller between calls. Stroke n is present when bit 7 - n % 8 of
// `stroke_bits[n / 8]` is set.
struct GCGroupParmStruct {
  int16_t letter_spacing;  // the segmenter's level is this + 1
  uint8_t seg_mode[2];     // big-endian; not read by the grouping
  int16_t keep_open;       // trailing words that stay open while the writing goes on
  int16_t break_threshold;
  unsigned long pending;   // the last call could not write every word: the segment was full
  Handle group_results;    // the group-results handle; null when no session is open
  int16_t strokes_done;    // strokes already fed (also the number of the next one)
  int16_t restart_stroke;  // first stroke of the words taken back at the limit, or 250
  uint8_t stroke_bits[kGCStrokeBitsBytes];
  int16_t cont_dx;
  int16_t cont_dy;
  uint8_t cont_strokes;
};

// The group-results handle's data (after the recognizer handle's back pointer): this header, then
// `capacity` word records, to which the result block's `words` points while the handle is locked.
struct GCGroupResults {
  long capacity;
  ws_control_type ctl;
  ws_results_type results;
};

// ----- Grouping -----
long GCGroupStrokes(GCWordDescrType* segment, PS_point_type* trace, short num_points, unsigned long finish,
                    unsigned long pre_group, GCGroupParmStruct* parms);
long GCWriteNewGroupResults(GCWordDescrType* segment, ws_results_type* results, GCGroupParmStruct* parms,
                            unsigned long final);
long GCGroupResultsCopyFlags(ws_results_type* results, GCWordDescrType* segment, short strokes_done);
long GCTryToRemoveLastWords(ws_results_type* results, uint8_t* stroke_bits, GCWordDescrType* segment,
                            short max_stroke, short* restart);
long GCRecSegmentSetGroupFlags(GCWordDescrType* segment, short keep_open, unsigned long final);
long SetStrokeSureValuesWS(long mode, long word, ws_results_type* results, ws_word_info_type* split);
long GetWSBorder(long word, ws_results_type* results, long* line_height, long* base_y, long* new_line);
long GCWordDescWriteGroupResults(GCWordDescrType* segment, uint8_t first, uint8_t last, const uint8_t* extra,
                                 long x, long middle_y, long line_height, long base_y, long new_line,
                                 unsigned long flags, const ws_word_info_type* split);
GCWordDescrType* GCMergeWordDesc(GCWordDescrType* segment, GCWordDescrType* a, GCWordDescrType* b);

// ----- The group-results handle -----
long GCResizeAndLockGResHandle(Handle* handle, ws_control_type** ctl, ws_results_type** results,
                               unsigned long strokes);
void GCUnlockGResHandle(Handle handle);
long GCDisposeGResHandle(Handle* handle);

// ----- The stroke bitmap -----
bool GCStrokeIsPresent(const uint8_t* bits, long n);
void GCSetStrokePresent(uint8_t* bits, long n, bool present);
short GCGetRealStrokeIndex(const uint8_t* bits, short n);
short GCGetNumOfStrokesInList(const uint8_t* bits);

// ----- The descriptor list -----
// A new record segment of eight zeroed descriptors (a recognizer handle), or null.
Handle GCNewRecSegment();
// Frees every descriptor's results and learning data, and the segment's handle.
void GCDisposeRecSegment(Handle segment);
GCWordDescrType* GCGetFirstWordDescriptor(GCWordDescrType* segment);
GCWordDescrType* GCGetLastWordDescriptor(GCWordDescrType* segment);
GCWordDescrType* GCGetNextWordDescriptor(GCWordDescrType* segment, GCWordDescrType* d);
GCWordDescrType* GCGetPrevWordDescriptor(GCWordDescrType* segment, GCWordDescrType* d);
uint16_t GCGetWordDescriptorIndex(GCWordDescrType* segment, GCWordDescrType* d);
GCWordDescrType* GCNewWordDescriptor(GCWordDescrType* segment);
long GCWordDescriptorDispose(GCWordDescrType* segment, GCWordDescrType* d);
GCWordDescrType* GCGetWordDescWithFlags(GCWordDescrType* segment, unsigned long flags, long exact);
long GCCountWordDescWithFlags(GCWordDescrType* segment, unsigned long flags, long exact);
long GCChangeFlagForFirstNWordDescr(GCWordDescrType* segment, unsigned long flags, short n, long set);
long GCSortWordDescByStrokesOrder(GCWordDescrType* segment);
long GCIsWordDescContainsStroke(const GCWordDescrType* d, uint8_t stroke);
// The number of a descriptor's strokes: its run plus its extra strokes.
long GCWordDescStrokeCount(const GCWordDescrType* d);
