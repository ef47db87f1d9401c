// Reading order of pieces of selected ink: line by line from the top, left to right within a line,
// computed from the pieces' bounds alone. Small marks that belong to a neighbouring piece (a dot, an
// accent, an apostrophe) get no place of their own; they are listed apart, complemented, for the caller
// to remove.
#pragma once

#include <vector>

#include "graphics/Rectangles.h"
#include "objects/Objects.h"

class TView;

// The state of one sort: the placed records in reading order (indexes into the input), where each
// line begins in that order (one more element than there are lines), and each line's bounds.
struct SortStuff {
  std::vector<long> order;
  std::vector<long> starts{0};
  std::vector<Rect> lines;
};

// A sort record for a child: a clone of the ROM's `canonicalgroupee` whose `_proto` is the child's data
// and whose `textFlags` is the child's index; NIL without that ROM object.
Ref MakeKidForSort(TView* child, long index);
// The `viewBounds` of a record's data (variable lookup), 0,0,0,0 when it has none.
Rect GetKidBounds(const RefVar& record);
// Makes line i hold only record (input index), bounds b, at the place where line i began.
void NewLine(long record, const Rect& b, long i, SortStuff* state);
long MapIndex(long i);
// 0 when r's vertical centre lies above the line, 2 below it, else 1.
long TestLineOverlap(const Rect* line, const Rect* r);

// The reading order of pieces by their bounds: the indexes of the placed ones in order, then the
// complemented indexes of the attached ones, in input order.
std::vector<long> SortBounds(const std::vector<Rect>& bounds);
// The same over sort records: a new array of their `textFlags` values in reading order, then the
// complemented values of the attached records (whose `textFlags` slots are complemented too).
Ref SortTextInk(const RefVar& records);
