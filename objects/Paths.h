// Path expressions: the value deep inside nested frames and arrays that a list of steps names. A path is
// a symbol (a frame's slot), an integer (an array's element, from 0), or an array of class `pathExpr`
// whose elements are such steps, applied in order.
#pragma once

#include "objects/Ref.h"

class RefVar;

// True for an integer, a symbol, or an array whose class is the symbol `pathExpr`. Never throws.
bool IsPathExpr(const RefVar& path);

// The value the path leads to, or NIL when a step meets NIL or an index outside its array. Errors: a
// NIL object or an index applied to something that is not an array, -48204 (bad value, with the path);
// a step that is neither an integer nor a symbol, -48203 (with the step); a path that is none of the
// three forms, -48409 (bad type); an empty path expression, "evt.ex.fr" with -48202. Symbol steps find
// inherited slots (along `_proto`) and read the global functions through `gFunctionFrame`.
Ref GetFramePath(const RefVar& object, const RefVar& path);

// Stores the value where the path leads. Missing frames on the way are made (and kept even when a later
// step fails); a missing slot before an integer step, or a NIL on the way, throws -48204. Symbol steps
// follow inherited slots, so a store may land in a prototype.
void SetFramePath(const RefVar& object, const RefVar& path, const RefVar& value);
// The same, with symbol steps reading only each frame's own slots.
void SetFramePathFor1XFunctions(const RefVar& object, const RefVar& path, const RefVar& value);

// True when the path leads to an existing slot or element, even one that holds NIL.
bool FrameHasPath(const RefVar& object, const RefVar& path);

// `FrameHasPath` and, when true, `GetFramePath` into *value (else NIL): the same answers and errors, a
// path of one symbol looked up once.
bool FramePathIfPresent(const RefVar& object, const RefVar& path, Ref* value);

// The value of the name along the frame's `_proto` chain (the frame first); found (may be null)
// receives 1 or 0. Every frame on the way must be a frame (-48400). Goes through the interpreter's
// cached lookup when it is installed (`gGetProtoVariableHook`), else through `ProtoChainVariable`.
Ref ProtoVariable(const RefVar& frame, const RefVar& name, long* found);
// The uncached walk. A chain that loops (scripts can make one) ends the walk as if it ended there.
Ref ProtoChainVariable(const RefVar& frame, const RefVar& name, long* found);
