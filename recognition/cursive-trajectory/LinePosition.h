// The line stage: where the writing line of one word lies (a lower and an upper border at every trace
// point, their medians, the middle zone's height and how sure they are), and the normalisation of the
// trace so that the middle zone lies between y 10134 and 10214 and is 80 units high. Every scratch
// block it takes is freed on every exit; only the work block's points, the elements' codes and
// attributes, the x-ordered point list in buffers 3 and the control block's line fields change.
#pragma once

#include "recognition/cursive-trajectory/ExtrLists.h"

// 0 on success, 1 on failure (an allocation failed, a list overflowed, or no point is drawable).
int transfrmN(low_type* low);

// Flat borders from the given line or the box; answers the length of the x-ordered point list.
long SpecBord(low_type* low, int16_t* d_bord, int16_t* u_bord, long* base, long* upper, long* height,
              long* n_ipoint, unsigned long is_dash, const EXTR* lower_list, long n_lower);
// The medians of the borders and of the middle zone's height; 1 when its scratch is not to be had.
int calc_med_heights(low_type* low, const EXTR* upper_list, const EXTR* lower_list, const int16_t* u_bord,
                     const int16_t* d_bord, const int16_t* i_point, long n_upper, long n_lower, long n_ipoint,
                     long* height, long* upper_med, long* base_med);
// The 10-pair line profile at rc offsets 152-171; 1 without writing when the list is missing or empty.
int FillRCNB(const int16_t* i_point, long n_ipoint, low_type* low, const int16_t* u_bord,
             const int16_t* d_bord);
int16_t point_of_smooth_bord(long i, long n, const EXTR* list, low_type* low, long half_window);
void smooth_d_bord(const EXTR* lower_list, long n, low_type* low, long half_window, int16_t* d_bord);
void smooth_u_bord(const EXTR* upper_list, long n, low_type* low, long half_window, int16_t* u_bord,
                   const int16_t* d_bord);
// The drawable trace points ascending by x, one per distinct x (the first in trace order).
long fill_i_point(int16_t* i_point, low_type* low);
