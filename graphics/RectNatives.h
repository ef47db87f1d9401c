// The script functions on bounds frames: offsetting, insetting, point and overlap tests, intersection,
// union, and mapping rectangles and coordinates from one frame to another. Each answers a new frame
// or a value; a frame lacking one of top, left, bottom and right (or holding a non-integer there)
// makes it answer NIL.
#pragma once

#include "objects/Ref.h"

class RefVar;

Ref FOffsetRect(const RefVar& rcvr, const RefVar& rect, const RefVar& dh, const RefVar& dv);
Ref FInsetRect(const RefVar& rcvr, const RefVar& rect, const RefVar& dh, const RefVar& dv);
Ref FIsPtInRect(const RefVar& rcvr, const RefVar& x, const RefVar& y, const RefVar& rect);
Ref FRectsOverlap(const RefVar& rcvr, const RefVar& rect1, const RefVar& rect2);
Ref FSectRect(const RefVar& rcvr, const RefVar& rect1, const RefVar& rect2);
Ref FUnionRect(const RefVar& rcvr, const RefVar& rect1, const RefVar& rect2);
Ref FMapRect(const RefVar& rcvr, const RefVar& rect, const RefVar& fromFrame, const RefVar& toFrame);
Ref FMapPtX(const RefVar& rcvr, const RefVar& x, const RefVar& fromFrame, const RefVar& toFrame);
Ref FMapPtY(const RefVar& rcvr, const RefVar& y, const RefVar& fromFrame, const RefVar& toFrame);

// Binds the functions above by their host names.
void RegisterRectNatives();
