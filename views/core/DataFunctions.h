// Script functions that gather data: the entries (or what a function makes of them) of a copy of a
// cursor, and the text of a set of views joined into one string.
#pragma once

#include <cstdint>

#include "objects/Objects.h"

// With 40 views or more, `ExtractData` keeps the order it is given instead of sorting by top.
constexpr long kExtractDataSortLimit = 40;

// `MapCursor(cursor, function)`: a new array of the entries from a copy of the cursor's position to its
// end, or of the results of the function over them that are not NIL; the cursor does not move.
Ref FMapCursor(const RefVar& rcvr, const RefVar& cursor, const RefVar& function);
// `ExtractData(views, separator, maximumLength)`: the views' texts, then descriptions of the views
// that hold other data, joined by the separator into one string (rich when a text holds ink) with
// tabs and returns made spaces. The last text is cut to the limit; a description and a separator
// may pass it.
Ref FExtractData(const RefVar& rcvr, const RefVar& views, const RefVar& separator,
                 const RefVar& maximumLength);
// The description of data kept as ink or as a shape: the ROM's `inkname` when the frame has `ink`,
// else `shapename`.
Ref PolygonDescription(const RefVar& frame);
