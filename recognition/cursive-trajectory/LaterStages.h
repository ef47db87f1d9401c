// The analysis stages that later parts of the cursive recognizer fill in: each succeeds and leaves
// the work block as it was (the line stage does not yet normalise, links are 6 and the features of
// the xr elements 0). Each moves to a file of its own when it is built.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

int lk_cross(low_type* low);
int lk_duga(low_type* low);
int xt_st_zz(low_type* low);
int PostFindSideExtr(low_type* low);
int FillXrFeatures(xrdata_type* xr, low_type* low);
