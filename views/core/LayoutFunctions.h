// Layout for scripts: the items of a list that fit a view's height, the cell frames of a table that
// fit a view, and a view's children spread over a rectangle. Nothing here opens or draws a view.
#pragma once

#include "objects/Objects.h"

// The method `LayoutColumn(items, firstIndex)`: a new array of the items from firstIndex that fill
// the view's height (the last one may overflow it).
Ref FLayoutColumn(const RefVar& rcvr, const RefVar& items, const RefVar& firstIndex);
// The method `LayoutTable(table, column, row)`: a new array of new cell frames; NIL for a table with
// no columns or no rows.
Ref FLayoutTable(const RefVar& rcvr, const RefVar& table, const RefVar& column, const RefVar& row);
// `FormatVertical(bounds, spread)`: stacks the view's children in the rectangle; the position below
// the last one.
Ref FFormatVertical(const RefVar& rcvr, const RefVar& bounds, const RefVar& spread);
