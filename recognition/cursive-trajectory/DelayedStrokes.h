// The delayed-strokes stage: the last element-level stage of the analysis. Small strokes written
// apart from their letters become points, turned sticks are set upright, the list is tidied (strokes
// written last far to the left, a misplaced opening parenthesis, crossing ties and drops), and the
// breaks between strokes get their kinds and index ranges.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

int xt_st_zz(low_type* low);
int conv_top_elem_to_ST(low_type* low);
int redirect_sticks(low_type* low);
int FindDelayedStroke(low_type* low);
int del_close_MAX_MIN(low_type* low);
int SortXT_ST(low_type* low);
int FindMisplacedParentheses(low_type* low);
int del_ZZ_HATCH(SPEC_TYPE* head);
int CheckStrokesForDxTimeMatch(low_type* low);
int change_last_IU_height(low_type* low);
int AdjustZZ_BegEnd(low_type* low);
int CheckSequenceOfElements(low_type* low);
