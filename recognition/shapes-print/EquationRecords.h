// The beautifier's equation makers and the numbering of its unknowns. Side k of a polygon (from key
// point k to key point k + 1) has the unknowns X(k) = value 2k + 1 and Y(k) = value 2k + 2, its x and
// y extents in 16.16 pixels; component 1 of a side is X, component 2 is Y. Every maker appends to the
// system and answers 1, adding nothing more, when the system is full (kEquationRecords equations), a
// coefficient handle cannot be made, or an unknown lies beyond an equation's coefficients; else 0.
#pragma once

#include "base/FixedMath.h"
#include "recognition/shapes-print/EquationSolver.h"

class TDArray;
struct GeneralPt;

// Components of a side.
constexpr long kComponentX = 1;
constexpr long kComponentY = 2;

// A new, empty equation (off = 0, all coefficients 0, last -1 until the finder sets it) at the end of
// the system: its coefficient handle, or null when the system is full or no handle could be made.
Handle NewCoeffs(EqSystem* eqs);
// c x side a = d x (e X(b), f Y(b)) when flip is 0, c x side a = d x (e Y(b), f X(b)) when it is 1; e
// and f are +1 or -1. Two equations.
long GenSameAngEqs(long a, long b, unsigned char flip, Fixed c, Fixed d, long e, long f, EqSystem* eqs);
// A switched-off placeholder relating sides a and b: constant k, X(a) = 1.0 and Y(a) = 0.5, with 1.0
// on Y(b) and 0.5 on X(b) (exchanged when flip).
long GenSlopeEqs(long a, long b, unsigned char flip, Fixed k, EqSystem* eqs);
// Component comp of side a = 0.
long GenAlignEqs(long a, long comp, EqSystem* eqs);
// c x (component of side a) + d x e x (component comp of side b) = 0, the component of a being comp,
// or the other one when flip.
long GenEqEqs(long a, long b, long comp, unsigned char flip, Fixed c, long e, Fixed d, EqSystem* eqs);
// The sum over sides j = 0 .. n of coef[j] x (component comp of side j) = 0, coef[j] whole numbers;
// for n < 0 one empty equation.
long GenSumEqs(long n, const long* coef, long comp, EqSystem* eqs);

// values[i + 1] = x and values[i + 2] = y, when i + 2 is at most kHighestValueIndex.
void GenTopLevEqs(long i, long x, long y, long* values);
// Side i's unknowns from its key points: values[2i + 1] = q.x - p.x, values[2i + 2] = q.y - p.y.
void GenAuxEqs(long i, const GeneralPt* p, const GeneralPt* q, long* values);
// The vector of side i of a shape of n distinct key points (to key point 0 for the closing side of a
// closed shape) into dx and dy: the end point's entry, or null (dx = dy = 0) when a point is missing.
GeneralPt* FindCoords(long i, unsigned char closed, long n, TDArray* shape, long* dx, long* dy);
// Copies key point i into out (zeroed when there is none).
void AccessPoint(long i, TDArray* shape, GeneralPt* out);
