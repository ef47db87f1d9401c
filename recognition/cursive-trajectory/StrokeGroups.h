// The strokes (groups) of the current points, rebuilt from the pen lifts, and the questions which
// stroke a point belongs to and whether a point begins, ends or lies inside an element of a mark.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

int InitGroupsBorder(low_type* low, int16_t mode);
int ClearGroupsBorder(low_type* low);
long GetGroupNumber(low_type* low, long i);
long IsPointCont(low_type* low, long i, uint8_t mark);
