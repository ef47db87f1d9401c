// Ink in polygon forms and paragraphs: forms made from strokes, ink words split and merged, ink expanded
// back into stroke bundles, ink found in paragraphs, ink converted between its three classes, and the
// fifteen ink natives. Stroke lists passed in stay the caller's.
#pragma once

#include <cstdint>

#include "objects/RefHandles.h"

class TParagraphView;
class TStroke;
class TView;

Ref MakeInkPoly(TStroke** strokes);
Ref MakeInkWordPoly(TStroke** strokes);
Ref CompressStrokes(const RefVar& bundle);
Ref CompressStrokesToInk(const RefVar& bundle);
Ref StrokeBundleToInkWord(const RefVar& bundle);

void AddInk(TView* view, const RefVar& value);
Ref SplitInkAt(const RefVar& form, long x, long slop);
Ref MergeInk(const RefVar& form1, const RefVar& form2);
Ref ExpandInk(const RefVar& form);

long NextInkIndex(const RefVar& paragraph, long index);
bool ParaContainsInk(const RefVar& paragraph);
bool PolyContainsInk(const RefVar& form);
Ref GetInkAt(TParagraphView* paragraphView, int64_t offset);

Ref InkConvert(const RefVar& ink, const RefVar& cls);

// Registers the fifteen natives in their fixed order.
void RegisterInkNatives();
