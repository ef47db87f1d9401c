// The letter matching matrix: an elastic alignment by dynamic programming of a word's xr elements (the
// columns) with the elements of letter prototype variants (the rows), scoring how well a stretch of
// xrs reads as a letter, a letter sequence or a word. One work block per word holds the xr copies, the
// input and output lines, the variant lines and the results; scores are 16-bit integers, and nothing
// here uses floating point, throws or allocates outside the block and its trace pool.
#pragma once

#include <cstdint>

#include "recognition/cursive-trajectory/LowTypes.h"
#include "recognition/dictionaries/CursiveResources.h"

struct rc_type;

// Handheld offsets of the control-block fields copied into the block.
constexpr unsigned long kRCLetterSet = 4;
constexpr unsigned long kRCMatchFlags = 10;
constexpr unsigned long kRCWidthCorrection = 28;
constexpr unsigned long kRCSymbolFlags = 30;
constexpr unsigned long kRCUseLearnInfo = 36;

// Mode flags of the block.
constexpr uint32_t kXrcmLearnedLevels = 1;    // restriction levels from the learning data
constexpr uint32_t kXrcmRestrict = 2;         // a variant at restriction level 7 is skipped
constexpr uint32_t kXrcmTrace = 4;            // keep a trace (layouts and letter weights)
constexpr uint32_t kXrcmCapsBits = 8;         // honour the learning data's capitalization bits
constexpr uint32_t kXrcmSearch = 16;          // the search counts: capitalization bits not applied
constexpr uint32_t kXrcmLowerOfCapital = 32;  // the symbol is the lowercase reading of a capital
constexpr uint32_t kXrcmCaseAlternative = 64;

// Case flags of a letter.
constexpr uint32_t kCaseAsWritten = 4;
constexpr uint32_t kCaseLowerAsCapital = 8;
constexpr uint32_t kCaseCapitalAsLower = 16;

// Word case bits of `CountWord`.
constexpr uint32_t kWordFirstAsWritten = 1;
constexpr uint32_t kWordFirstAsCapital = 2;
constexpr uint32_t kWordOthersAsWritten = 4;
constexpr uint32_t kWordOthersAsCapital = 8;
constexpr uint32_t kWordCapitalsAsLower = 16;

// `match_flags` bit value 2: letter boundaries away from stroke breaks cost 4 points.
constexpr uint16_t kMatchBreakBoundaries = 2;
constexpr int kOffBreakPenalty = 4;

constexpr int kXrcmMaxWord = 23;
constexpr int kXrcmMaxLetters = 24;
// Lines hold every column of a word plus the entries just before and just after its range.
constexpr int kXrcmColumns = kXrMaxElements + 2;
constexpr int kXrcmLineSize = kXrcmColumns + 1;
constexpr uint8_t kXrcmNoVariant = 0xFF;

// Step codes of a path.
constexpr uint8_t kStepXrSkipped = 1;       // horizontal
constexpr uint8_t kStepElementSkipped = 2;  // vertical
constexpr uint8_t kStepMatched = 3;         // diagonal

// The bytes of an xr that the matrix reads: type, attributes, skip penalty, the four feature codes.
struct xrcm_xr {
  uint8_t bytes[8];
};

// A line of values, one per column; index -1 is the entry just before column 0.
struct SXrcmLine {
  int16_t values[kXrcmLineSize];
  int16_t& operator[](long column) { return values[column + 1]; }
  int16_t operator[](long column) const { return values[column + 1]; }
};

struct SXrcmTracePool;
struct SXrcmLayout;

struct xrcm_type {
  xrcm_xr xrs[kXrMaxElements];
  long nxr;
  long normaliser;  // nxr x 10 - 10
  long direction;

  SXrcmLine inp;
  long inp_start;
  long inp_end;
  SXrcmLine out;
  long out_start;
  long out_end;
  SXrcmLine variant_lines[kMaxVariants];
  uint8_t variant_range[kMaxVariants][2];
  int32_t column_weight[kXrcmColumns];
  uint8_t break_ordinal[kXrcmColumns];
  uint8_t best_variant[kXrcmColumns];
  long current_column;

  // The results of the symbol counted last.
  long best_column;
  long best_value;
  long best_score;
  long last_value;

  int symbol;  // the current letter
  uint32_t case_flags;
  uint16_t variant_mask;
  uint16_t word_masks[kXrcmMaxLetters];
  uint8_t word[kXrcmMaxWord + 1];
  int16_t letter_weights[kXrcmMaxLetters];
  int chosen_symbol;
  int margin;

  uint32_t flags;
  uint16_t symbol_flags;
  uint16_t match_flags;
  uint16_t letter_set;
  uint16_t width_correction;
  DTIHeader* dti;
  const uint8_t* learn;

  // Tracing: the pool while `CountWord` traces, the end column a layout starts from (0: the output
  // range's last column) and the layout made last.
  SXrcmTracePool* pool;
  long end_column;
  SXrcmLayout* layout;
};

// The layout of a word: a header and one record per letter.
//   header: its size twice, then a pointer per letter (24)
//   letter: 0 symbol, 1 variant, 2 step count, 3 start column, 4 end column, then up to 132 steps of
//           four bytes (column, prototype element, step code, spare) in forward order
constexpr int kLayoutMaxSteps = 132;
struct SXrcmLayoutStep {
  uint8_t column;
  uint8_t element;
  uint8_t code;
  uint8_t spare;
};
struct SXrcmLayoutLetter {
  uint8_t symbol;
  uint8_t variant;
  uint8_t steps;
  uint8_t start;
  uint8_t end;
  uint8_t spare[3];
  SXrcmLayoutStep step[kLayoutMaxSteps];
};
struct SXrcmLayout {
  long size;
  long size2;
  SXrcmLayoutLetter* letter[kXrcmMaxLetters];
  long letters;
};

int xrmatr_alloc(rc_type* rc, const xrdata_type* xrd, xrcm_type** out);
void xrmatr_dealloc(xrcm_type** block);
void change_direction(long direction, xrcm_type* xrcm);
void SetWWCLine(long w, xrcm_type* xrcm);

void SetInitialLine(long ncols, xrcm_type* xrcm);
void SetInpLineByValue(long value, long start, long count, xrcm_type* xrcm);
void SetInpLine(const int16_t* line, long start, long count, xrcm_type* xrcm);
void SetOutLine(const int16_t* line, long start, long count, xrcm_type* xrcm);
void GetOutLine(int16_t* line, long start, long count, const xrcm_type* xrcm);
void MergeWithOutLine(const int16_t* line, long start, long count, xrcm_type* xrcm);

// One prototype element over the columns [s, e): IN and OUT may be the same line.
void CountXrAsm(const uint8_t* element, long s, long e, const SXrcmLine& in, SXrcmLine* out,
                const xrcm_type* xrcm, uint8_t* steps);
// One variant of the current letter's record into its variant line.
void CountVar(const uint8_t* elements, int count, int variant, xrcm_type* xrcm, uint8_t* steps[]);
// The output line from the variant lines of the variants tried (mask bit v: variant v was tried).
void MergeVarResults(const uint8_t* record, uint32_t tried, xrcm_type* xrcm);
int CountSym(xrcm_type* xrcm);
int CountLetter(xrcm_type* xrcm);
int CountWord(const uint8_t* word, uint32_t caps, uint32_t mode, xrcm_type* xrcm);

int CreateLayout(xrcm_type* xrcm);
void FreeLayout(xrcm_type* xrcm);

// The letter record of a recognizer code: the RAM table's when it has an offset for the code, else the
// main table's; null for none (a record of 0 variants counts as none).
const uint8_t* MatrixLetterRecord(const DTIHeader* dti, int code, long* room);
// The four-bit score at index k of a nibble table.
inline int Nibble(const uint8_t* table, int k) {
  return (k & 1) == 0 ? table[k >> 1] >> 4 : table[k >> 1] & 15;
}
// The correlation of a prototype element with an xr: 0 when the type scores 0 or the sign test fails,
// else the sum of the type score and the four feature scores.
int ElementCorrelation(const uint8_t* element, const xrcm_xr& xr);
