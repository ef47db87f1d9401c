// The script functions of units, strokes, the tablet and recognition settings. A unit reaches scripts
// as the integer-tagged address of its public unit view; every function taking one checks that the
// address is a live public unit and throws "nil unit" otherwise, so that a stale or made-up value is
// never dereferenced.
#pragma once

#include "objects/Objects.h"
#include "recognition/framework/UnitPublic.h"

// The live public unit of a script value; throws "nil unit" for anything else.
TUnitPublic* UnitFromRef(const RefVar& ref);
// The unit's stroke; throws "nil unit" or "nil stroke".
TStrokePublic* StrokeFromRef(const RefVar& ref);
// The script value of a public unit.
Ref UnitToRef(TUnitPublic* unit);

void RegisterUnitNatives();

Ref FPenPos(const RefVar& rcvr);
// The word given to the dictionaries' auto-add list (true when it was added) or taken out of it (nil);
// nil without the dictionaries or for anything but a string.
Ref FAddAutoAdd(const RefVar& rcvr, const RefVar& word);
Ref FRemoveAutoAdd(const RefVar& rcvr, const RefVar& word);
Ref FSetInkerPenSize(const RefVar& rcvr, const RefVar& size);
Ref FFinishRecognizing(const RefVar& rcvr);
// The unit's words for editing (single characters), its words and their scores as arrays; nil when
// the unit has no word list.
Ref FGetEditArray(const RefVar& rcvr, const RefVar& unit);
Ref FGetWordArray(const RefVar& rcvr, const RefVar& unit);
Ref FGetScoreArray(const RefVar& rcvr, const RefVar& unit);
Ref FGetPoint(const RefVar& rcvr, const RefVar& selector, const RefVar& unit);
Ref FGetPointsArray(const RefVar& rcvr, const RefVar& unit);
Ref FGetPointsArrayXY(const RefVar& rcvr, const RefVar& unit);
Ref FStrokeBounds(const RefVar& rcvr, const RefVar& unit);
Ref FGestureType(const RefVar& rcvr, const RefVar& unit);
