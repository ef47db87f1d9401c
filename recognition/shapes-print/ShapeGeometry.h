// Small fixed-point operations of the shape fitter: 16.16-degree angles, vector scaling, projection,
// reflection and line intersection, the writing of key points into a general shape (with the screen
// and blob clipping), and the ordered breakpoint list of the line splitter. Nothing here allocates
// except the general shape's own entries.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"

class TDArray;

// The point (0, 0).
extern const FPoint ptZero;

// The blob clip rectangle: key points are clamped into it while its top is not kGSClipOff (a raw
// value, not 16.16).
extern FRect gGSClipRect;
constexpr Fixed kGSClipOff = -1000;
// Set to 1 when an on-curve key point falls outside the screen rectangle.
extern uint8_t gGSOffScreen;

// The breakpoint list of the line splitter: sample indexes in stroke order, empty slots all ones.
constexpr unsigned long kBreakpointSlots = 30;
constexpr unsigned int kNoBreakpoint = 0xFFFFFFFF;

// Brings a 16.16-degree angle into (-180, 180] (so -180 becomes 180).
void NORMD(long* angle);
// The angle between two directions, for directions less than 540 degrees apart.
long Delta(long a, long b);
// The direction of a vector, 16.16 degrees (measured from the origin to the vector's end).
long VectorDirection(const FPoint& v);
// Whether two vectors point within tol of each other (strictly).
bool SameAngle(FPoint u, FPoint v, long tol);
// Scales the vector to the length (a zero vector stays zero).
void ScaleToSize(FPoint* v, long length);
// The projection of v onto the direction dir.
FPoint Project(FPoint v, FPoint dir);
// Mirrors p about the line through the origin along axis.
void Reflect(FPoint* p, FPoint* axis);
// The crossing of line a1a2 with line b1b2 into out; false, with out unchanged, when the lines have
// the same direction or are both vertical.
bool IntersectLine(FPoint* out, const FPoint* a1, const FPoint* a2, const FPoint* b1, const FPoint* b2);

// Entry i of the shape (a new entry when i is the count) gets p with no flags.
void InitGeneralPt(TDArray* shape, unsigned long i, FPoint p);
// Writes key point i: false when p lies off the screen (an on-curve point then sets gGSOffScreen),
// when i lies beyond the count or no entry could be had. Clamped into the blob clip rectangle; the
// first point never carries the inflection flag.
bool SetGeneralPt(TDArray* shape, unsigned long i, FPoint p, unsigned char ctrl, unsigned char smooth,
                  unsigned char inflect);
// Inserts value after the first of entries 0 to 28 that equals after (the last entry drops out);
// false when there is none.
bool PlaceAfter(unsigned int* list, unsigned int after, unsigned int value);
