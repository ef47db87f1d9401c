// Border correction: removes from a border list the records that would bend the border (descenders,
// ascenders, dots, stray marks). Gap and glitch marks become suspicious states (101 below the lower
// line, 102 above the upper line, 103 a suspicious neighbour, 110 on the line for sure), neighbours
// are weighed against each other, some records are returned to the line (their state negated) and
// the suspicious ones are deleted. Only the records' states, the list and the elements' `code` and
// `attr` bytes change.
#pragma once

#include "recognition/cursive-trajectory/ExtrLists.h"

constexpr int16_t kSuspLow = 101;        // 'e'
constexpr int16_t kSuspHigh = 102;       // 'f'
constexpr int16_t kSuspNeighbour = 103;  // 'g'
constexpr int16_t kSuspOnLine = 110;     // 'n'
// The digit class of an extremum that an earlier correction removed.
constexpr uint8_t kDigitRemoved = 206;

// 1 when records were deleted, else 0; `n` is updated.
int bord_correction(low_type* low, EXTR* list, long* n, long n_line, uint8_t mark, long height_est,
                    long med_ampl, long avg_ampl, long max_ampl, long x_first, long x_last, long err_flag,
                    uint8_t pass, const int16_t* d_bord, long max_up, long t_height,
                    unsigned long up_gap_flag, unsigned long low_gap_flag);
// Numbers mode; always 1.
int num_bord_correction(EXTR* list, long* n, long n_line, uint8_t mark, long med_ampl, const int16_t* d_bord,
                        const int16_t* y);

void glitch_to_sub_max(low_type* low, EXTR* list, long n, long avg_ampl, unsigned long low_gap_flag);
void glitch_to_super_min(EXTR* list, long n, const int16_t* d_bord, long max_up, const int16_t* x,
                         const int16_t* y, unsigned long up_gap_flag);
void glitch_to_inside(EXTR* list, long n, uint8_t mark, const int16_t* y, long avg_ampl, long x_first,
                      long x_last);
void super_min_to_line(EXTR* list, long n, const int16_t* d_bord, long max_h, long mean_h, long* n_susp);
int neibour_susp_extr(EXTR* list, long n, uint8_t mark, const int16_t* d_bord, long thr);
void spec_neibour_extr(EXTR* list, long n, uint8_t mark, long err_flag);
void all_susp_extr(EXTR* list, long n, uint8_t mark, const int16_t* y, long height_est, long max_ampl,
                   const int16_t* d_bord, long thr);
void ret_to_line(EXTR* list, long n, long i, long j);
int non_super(EXTR* list, long i, const int16_t* x, const int16_t* y, const int16_t* d_bord);
int non_sub(SPEC_TYPE* e, const int16_t* x, const int16_t* y, long step);
