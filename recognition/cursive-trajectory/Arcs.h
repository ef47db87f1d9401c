// The arc stage: an arc described twice (a sharp turn beside a stroke end's arc, a short tip) becomes
// one element, nearly flat stroke-end arcs become the horizontal tips 9 to 12, the neighbours of loops
// are settled, every loop left becomes a single element at its end or leaves the list, and small arcs
// get their directions.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// Codes of the tips: upper forward-turning, upper backward, lower forward, lower backward.
constexpr uint8_t kCodeTipUpForward = 9;
constexpr uint8_t kCodeTipUpBackward = 10;
constexpr uint8_t kCodeTipDownForward = 11;
constexpr uint8_t kCodeTipDownBackward = 12;
// The single elements that stand for a loop.
constexpr uint8_t kCodeLoopEnd = 23;
constexpr uint8_t kCodeLoopBeginArc = 26;

int lk_duga(low_type* low);
int prevent_arcs(low_type* low);
int arcs_processing(low_type* low);
int conv_sticks_to_arcs(low_type* low);
// Replaces the loop e by its single element; false when the loop is to be deleted.
bool ins_third_elem_in_circle(SPEC_TYPE* e, low_type* low);
int delete_CROSS_elements(low_type* low);
int check_IUb_IDf_small(low_type* low);
int delete_UD_before_DDL(low_type* low);
// The y tolerance for merging e with w, searched from `back` backward or from `forward` forward; -1
// forbids the merge.
long DyLimit(low_type* low, SPEC_TYPE* e, SPEC_TYPE* w, SPEC_TYPE* back, SPEC_TYPE* forward, long limit);
bool IsDx_Dy_in_tips_OK(const SPEC_TYPE* e, const SPEC_TYPE* w, long limit, const int16_t* x,
                        const int16_t* y);
bool IsDx_Dy_in_arcs_OK(const SPEC_TYPE* e, const SPEC_TYPE* w, long limit, const int16_t* x,
                        const int16_t* y);
bool IsTipOK(const SPEC_TYPE* e, const SPEC_TYPE* w, const int16_t* x);
