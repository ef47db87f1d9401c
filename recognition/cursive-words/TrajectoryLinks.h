// Links from a recognized answer back to the ink: every letter of the best answer tied to the stretches
// of the trace its xr elements came from (the letter parts), the strokes of a trace counted, and the
// split record of an answer read as several words: where each answer's words end, the dictionary of
// every word and the strokes that form each word. Every function stays inside the trace, the xr array
// and the records it is given.
#pragma once

#include <cstdint>

#include "recognition/cursive-trajectory/LowTypes.h"
#include "recognition/cursive-words/WordGraphRecords.h"

struct rc_type;

// One stretch of the trace: first and last point, big-endian signed 16-bit.
struct Part_of_letter {
  uint8_t ibeg[2];
  uint8_t iend[2];
};

constexpr int kLinkMaxLetters = 24;
constexpr int kLinkMaxParts = 96;
constexpr int kLinkMaxLetterParts = 4;
// More parts than this before a letter fail the links (the letter would not fit).
constexpr int kLinkPartsBeforeLetter = kLinkMaxParts - 5;

// The letter parts of one answer: the number of parts of each letter and the parts, letter after
// letter, in one array of 96 entries that the record's owner frees (`HWRMemoryFree`).
struct Morvik_output {
  uint8_t num_parts[kLinkMaxLetters];
  Part_of_letter* parts;
};

// The attribute bit that marks the last xr of a word of the first answer.
constexpr uint8_t kXrSplitMark = 4;
// The dictionary byte of a word that is in no dictionary.
constexpr uint8_t kSplitNoDictionary = 253;

// The split record's layout (the driver owns the record; 91 + strokes bytes, zero-filled).
constexpr long kSplitMaskBytes = 3;  // per answer, bit k set when a word ends with letter k
constexpr int kSplitAnswers = 5;
constexpr long kSplitDictionaryBytes = 16;  // answer a, word w: 16 + 12 a + w
constexpr long kSplitStrokesByte = 88;      // the words' stroke numbers, word after word

long SplitFirstPoint(const Part_of_letter& part);
long SplitLastPoint(const Part_of_letter& part);

// The parts of the letter made of xrs first to last: 0, or 1 when it needs more than 4 parts.
int connect_trajectory_and_letter(const xrd_el_type* xrs, long first, long last, short* count,
                                  Part_of_letter* parts);
// The parts of every letter of the answer: 0, or 1 (nothing kept).
int connect_trajectory_and_answers(const xrd_el_type* xrs, const rec_w_type* answer, Morvik_output* out);

// The stroke a point lies on (1 the first), counted on the control block's trace; 0 for point 0, a
// point outside the trace or a pen-lift mark.
long GetStrokeNumber(long point, rc_type* rc);
// The first and last point of a stroke: 0, or 1 when the trace has no such stroke (both then 0).
int GetBegEndOfStroke(long stroke, rc_type* rc, long* first, long* last);
// The number of strokes of the control block's trace.
long GetNumberOfStrokes(rc_type* rc);

// Adds the strokes that points first to last lie on to word `word`'s list (after `strokes_before`
// strokes of the earlier words): 1 when done, 0 when a stroke already belongs to an earlier word.
int AddStrokesOfSymbol(long first_point, long last_point, long strokes_before, long word, rc_type* rc,
                       unsigned char* split);
// Appends the stroke to the word whose ink centre lies nearest its own: 0, or 1 when it cannot.
int AttachLostStrokeToWord(long stroke, rc_type* rc, unsigned char* split);
void FillSplitInfoFromRWG(xrdata_type* xrdata, RWG_type* rwg, unsigned char* split);
// The split record of the answers (a block of the recognizer's memory), or null. `chunk` is the
// number recognizer's context, or null.
unsigned char* FillRecwordSplitInfo(xrdata_type* xrdata, rc_type* rc, RWG_type* rwg,
                                    rec_w_type answers[kRecWordsInList], void* chunk);
// The size of a split record made for the control block's trace.
long SplitRecordSize(rc_type* rc);
