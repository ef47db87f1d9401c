// The extremum lists of the line stage: a lower list (bottoms, mark YMAX) and an upper list (tops,
// mark YMIN) of at most 50 records each, sorted by x once built; their building for text and digits,
// insertions and deletions, tail minima, narrow ends, amplitudes, and the mean and median.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// One record of an extremum list. `susp`: 0 ordinary, 13 tail, 20-70 gap and glitch marks, 101 ('e')
// suspicious below, 102 ('f') suspicious above, 103 ('g') suspicious neighbour, 110 ('n') inserted,
// a negated code: returned to the line.
struct EXTR {
  int16_t susp;
  int16_t x;
  int16_t y;
  int16_t ind;    // the point's index in the trace (into the per-point borders)
  int16_t shift;  // the horizontal compression of the record's stroke
  SPEC_TYPE* pspec;
};

constexpr long kExtrMax = 50;
constexpr long kAmplMax = 100;

// Element codes of the lists.
constexpr uint8_t kCodeTaken = 'd';
constexpr uint8_t kCodeRemovedLow = 'e';
constexpr uint8_t kCodeOnLine = 'n';
constexpr uint8_t kCodeNever = 'o';
constexpr uint8_t kCodeTail = 13;

int extract_all_extr(low_type* low, uint8_t mark, EXTR* list, long* n_line, long* n, int16_t* total_shift);
int extract_num_extr(low_type* low, uint8_t mark, EXTR* list, long* n);
int extract_ampl(low_type* low, int16_t* ampl, long* n);
void sort_extr(EXTR* list, long n);
int delete_line_extr(EXTR* list, long* n, unsigned long code);
// Inserts a record for e before the first record at or right of its x; a full list (50 records)
// drops the insertion.
int insert_line_extr(low_type* low, SPEC_TYPE* e, EXTR* list, long* n);
int sub_max_to_line(low_type* low, EXTR* list, long* n, const int16_t* d_bord, long m);
int del_tail_min(EXTR* list, long* n, const int16_t* y, const int16_t* d_bord, uint8_t pass);
// end 16: the left end, 32: the right end. Insertions beyond the 50th record are dropped.
int correct_narrow_ends(EXTR* list, long* n, const EXTR* other, long n_other, long dy, uint8_t end);
int16_t calc_average(const int16_t* a, long n);
int16_t calc_mediana(const int16_t* a, long n);
