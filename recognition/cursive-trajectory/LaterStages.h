// The analysis stages that later parts of the cursive recognizer fill in: each succeeds and leaves
// the work block as it was. Each moves to a file of its own when it is built.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

int xt_st_zz(low_type* low);
