// The word recognition driver: one word descriptor's trace read end to end (base line, data locks,
// the number recognizer, trajectory elements, the vocabulary-guided search, post-processing, number
// corrections, the split record and the learning handle), the results written back into the
// descriptor whatever happened. Also the base-line estimate of the control block, the multi-word marks
// on the elements and the chunks of the learning handle.
#pragma once

#include <cstdint>

#include "base/Memory.h"
#include "recognition/cursive-trajectory/LowTypes.h"
#include "recognition/cursive-words/WordGraphRecords.h"
#include "recognition/dictionaries/LearningData.h"
#include "recognition/dictionaries/StrokeGrouping.h"

struct rc_type;
struct Point;
class TStroke;

// Control-block fields the driver reads.
constexpr unsigned long kRCMultiwordGap = 40;
constexpr unsigned long kRCLearnHandleFlags = 178;
constexpr unsigned long kRCThreePointTrace = 180;
constexpr unsigned long kRCAreaLineHeight = 244;
constexpr unsigned long kRCAreaBaseLine = 246;

constexpr long kDriverElements = 120;
constexpr uint16_t kSearchMultiWordMarks = 0x0020;
// The low-flags bit of an area that gives its base line.
constexpr uint16_t kLowAreaBaseLine = 0x0001;

// The result codes of a word's recognition.
constexpr long kWordTrajectoryFailed = -8;
constexpr long kWordSearchFailed = -9;

// Learning handle chunks, by bit of `learn_handle_flags`.
constexpr uint32_t kLearnControlBlockTag = 0x4C445243;  // 'LDRC'
constexpr uint32_t kLearnTraceTag = 0x54524143;         // 'TRAC'
constexpr uint32_t kLearnElementsTag = 0x5852445F;      // 'XRD_'
constexpr uint32_t kLearnGraphTag = 0x5257535F;         // 'RWS_'
constexpr uint32_t kLearnAliasesTag = 0x52505044;       // 'RPPD'
constexpr uint32_t kLearnAnswersTag = 0x52575244;       // 'RWRD'
constexpr uint32_t kLearnOrthographicTag = 0x4F52544C;  // 'ORTL'

// The input of the base-line estimate. Flags: bit 0 the line is given, bit 1 the previous word's line
// is given, bit 2 the area gives the base line, bits 3 and 4 as the estimate sets them.
struct RCB_inpdata_type {
  uint16_t flags;
  int16_t n_points;
  PS_point_type* trace;
  int16_t prev[4];
  int16_t line_height;
  int16_t line_base;
  int16_t area_line_height;
  int16_t area_base_line;
};
constexpr uint16_t kRCBLineGiven = 0x01;
constexpr uint16_t kRCBPreviousGiven = 0x02;
constexpr uint16_t kRCBAreaGiven = 0x04;
constexpr uint16_t kRCBNoLineFlag = 0x08;
constexpr uint16_t kRCBNoPrevious = 0x10;

// The ink box of the points with y >= 0 (left, top, right, bottom, big-endian 16-bit): 0, or 1 with a
// zero box for fewer than 3 points.
int GetInkBox(const PS_point_type* trace, long n, uint8_t out[8]);
// The average y of the points with y >= 0; 0 for fewer than 3 points or none.
long GetAvePos(const PS_point_type* trace, long n);
// Writes the ink box at `out` (the control block's offset 216) and the line height, base line and
// their two weights after it (offsets 226-233).
void SetRCB(const RCB_inpdata_type* input, uint8_t* out);
long GCFillBaseLineParameters(long line_height, long line_base, long line_flag, long prev0, long prev1,
                              long prev2, long prev3, rc_type* rc, PS_point_type* trace);
// The descriptor's line values handed to the estimate: 0, or -1.
long GCWDFillBaseLineParameters(GCWordDescrType* d, rc_type* rc, PS_point_type* trace);

// 1 when they marked an element, else 0.
int SetMultiWordMarksWS(long gap_limit, xrdata_type* xrdata, rc_type* rc);
int SetMultiWordMarksDash(xrdata_type* xrdata);

// What locking replaced in the control block, and what was locked.
struct RcHandlesType {
  SGCSavedHandles learning;
  void* triads;
  void* voc[15];
  void* lex_chain;
  bool triadsLocked;
  bool vocLocked[15];
  bool lexLocked;
};
// 1 when everything could be locked, else 0 (everything unlocked again).
int GCLockRecognitionData(rc_type* rc, RcHandlesType* saved);
void GCUnlockRecognitionData(rc_type* rc, RcHandlesType* saved);
// The dictionary chains of one vocabulary handle (its first main and first user chain).
void LockVocabularies(void* voc);
void UnlockVocabularies(void* voc);
void LockLexicalDB(void* chain);
void UnlockLexicalDB(void* chain);

// Adds the chunks the flags ask for, each only when its data exist: the last `LHAddEntry` result (0
// when nothing was added).
int GCFillLearningHandle(Handle* handle, long flags, rc_type* rc, const PS_point_type* trace, long n_points,
                         const xrdata_type* xrdata, const RWG_type* graph, const rec_w_type* answers,
                         long n_answers, const void* ortho, long ortho_size);

// Recognizes one word descriptor of the trace of all strokes: 0, -6 (a missing argument or a
// descriptor that has results; nothing is written), -7 (no memory, data not locked), -8 (trajectory
// analysis failed), -9 (the search failed), or the error of the trace or base-line step. Every result
// but -6 is written into the descriptor.
long GCTryToRecognize(PS_point_type* trace, GCWordDescrType* d, rc_type* rc, GCGroupParmStruct* group);

// The writing line of a null-terminated stroke list for the word engines: points 0 and 1 the left and
// right ends of the upper line, 2 and 3 those of the base line. 0 when the trajectory analysis found
// the line, 1 when the strokes' bounds stand in for it.
long FindBaseline(TStroke** strokes, Point* points);
long WRecFindBaseline(TStroke** strokes, Point* points);

// The stages the driver runs, replaceable by the tests.
struct SWordDriverStages {
  int (*lowLevel)(PS_point_type* trace, xrdata_type* xrdata, rc_type* rc);
  int (*search)(const xrdata_type* xrd, rec_w_type* answers, RWG_type* rwg, rc_type* rc);
};
void SetWordDriverStagesForTesting(const SWordDriverStages* stages);
