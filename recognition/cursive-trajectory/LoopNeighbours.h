// The neighbours of loops: after the crossing stage every classified loop is one element of mark 6,
// and the elements made beside it before anybody knew of the loop often describe its ink again. For
// every loop the element before it and those after it are recoded, merged or deleted.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// One loop under examination: the loop, the caller's neighbours (which the checks advance or
// replace) and its height zone.
struct NxtPrvCircle_type {
  SPEC_TYPE* pcircle;
  SPEC_TYPE** ppnext;
  SPEC_TYPE** ppprev;
  low_type* plow;
  uint8_t* pheight;
  uint8_t dir;
  uint8_t n_up_inside;
  uint8_t n_dn_inside;
};

int del_before_after_circles(low_type* low);
// Whether w lies inside the loop c.
bool check_inside_circle(SPEC_TYPE* c, SPEC_TYPE* w, low_type* low);
// The loop's earlier passage, stored right after it in the element array; null when that slot is not
// in use.
SPEC_TYPE* EarlierPassageOf(low_type* low, SPEC_TYPE* c);
bool O_GU_To3Elements(NxtPrvCircle_type* rec);
void check_before_after_GU(NxtPrvCircle_type* rec);
void change_circle_before(NxtPrvCircle_type* rec, uint8_t h);
void change_and_del_before_circle(NxtPrvCircle_type* rec, uint8_t h);
bool UpElemBeforeCircle(NxtPrvCircle_type* rec, uint8_t h);
bool DnElemBeforeCircle(NxtPrvCircle_type* rec, uint8_t h);
void check_next_for_circle(NxtPrvCircle_type* rec);
void check_next_for_common(NxtPrvCircle_type* rec);
void check_next_for_special(NxtPrvCircle_type* rec);
