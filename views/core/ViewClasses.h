// The table of view classes by `viewClass` number (74 to 108). A class registers the function that
// makes its object when its code joins the system; until then its numbers build a plain `TView`.
#pragma once

#include "views/core/Views.h"

using TViewMaker = TView* (*)();
void RegisterViewClass(long number, TViewMaker maker);
