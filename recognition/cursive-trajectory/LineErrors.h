// The error count of one pass of the line stage: checks the borders against every extremum of the
// word (taken or left out) and against a line given in the control block, finalises the extrema's
// `code` bytes ('d' taken, 'n' moved onto the line, 'o' left out, 'f' above, 'e' below, 'g' between
// the borders) and sets the flags that tell the second pass which way each border was wrong.
#pragma once

#include "recognition/cursive-trajectory/ExtrLists.h"

// The error count (100 more when the only doubt is a small high mark); `up_flag` and `low_flag`
// receive +1 or -1 where the count sets them and are left alone otherwise.
long line_pos_mist(low_type* low, long upper_med, long base_med, long height, long n_upper, long n_lower,
                   const EXTR* lower_list, long* up_flag, long* low_flag, const int16_t* u_bord,
                   const int16_t* d_bord, uint8_t pass);
