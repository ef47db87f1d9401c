// The beautifier's minimizer: Polak-Ribière conjugate gradients whose line searches bracket a minimum
// with golden-section steps and refine it by Brent's method with derivatives, all in 16.16 fixed point.
// Points are arrays of longs indexed 1 .. n (index 0 is the constant 1.0 that the function sets); the
// function and its gradient come as routines. Nothing here allocates: the working vectors live on the
// stack, so n is at most kMaxMinimizeUnknowns.
#pragma once

#include "base/FixedMath.h"

// The most unknowns a minimization takes.
constexpr long kMaxMinimizeUnknowns = 36;
// Working vectors hold index 0 and the unknowns.
constexpr long kMinimizeVectorSize = kMaxMinimizeUnknowns + 1;
// Conjugate-gradient iterations before giving up, and Brent iterations of one line search.
constexpr long kMaxMinimizeIterations = 100;
constexpr long kMaxLineIterations = 100;
// The first trial step of a line search (0.125).
constexpr Fixed kLineFirstStep = 8192;
// The relative tolerance of a line search (1/128).
constexpr Fixed kLineTolerance = 512;
// The golden ratio (1.618) and the farthest a parabolic bracket step may go, in bracket widths.
constexpr Fixed kGoldenRatio = 106039;
constexpr long kBracketGrowthLimit = 30;
// A function value below this many raw units counts as zero: the equations are satisfied.
constexpr long kMinimizeZeroValue = 8;
// Beyond this size a conjugate-direction factor gamma is divided out of the direction (10.0).
constexpr Fixed kMaxConjugateFactor = 10 * kFixedOne;

// func(n, x, fvals): the value at x (64-bit), which it also leaves in fvals[0]; it sets x[0] = 1.0.
using MinimizeFunction = long (*)(long n, long* x, long* fvals);
// grad(n, x, fvals, g): the gradient at x into g[1 .. n]; fvals holds what func left for the same x.
using MinimizeGradient = void (*)(long n, long* x, long* fvals, long* g);
// The function and its derivative along a line p + t xi.
using LineFunction = long (*)(long t, long n, long* p, long* xi, MinimizeFunction func, long* fvals);
using LineDerivative = long (*)(long t, long n, long* p, long* xi, MinimizeGradient grad, long* fvals);

// Minimizes func from p (left at the minimum found). True when converged or already at a stationary
// point; false after kMaxMinimizeIterations iterations, or for n above kMaxMinimizeUnknowns (p then
// untouched). iterations and fret receive the iterations run and the last value.
bool Minimize(long* p, long n, long ftol, long* iterations, long* fret, MinimizeFunction func,
              MinimizeGradient grad);
// Minimizes along xi from p: p becomes the minimum found, xi the step taken, fret the value there.
void LineMinimize(long n, long* p, long* xi, long* fret, long* fvals, MinimizeFunction func,
                  MinimizeGradient grad);
// Brackets a minimum of f1 along p + t xi, starting from the abscissas a and b: on return a, b, c
// hold the bracket (b between a and c, f(b) no greater than f(a) and f(c)) and fa, fb, fc the values.
void BracketMin(long* a, long* b, long* c, long* fa, long* fb, long* fc, LineFunction f1, long n, long* p,
                long* xi, MinimizeFunction func, long* fvals);
// Brent's method with derivatives on the bracket (a, b, c): the minimum value, its abscissa in xmin.
// After kMaxLineIterations iterations without meeting the tolerance: 0, xmin unchanged.
long Minimize1D(long a, long b, long c, LineFunction f1, LineDerivative df1, long n, long* p, long* xi,
                MinimizeFunction func, MinimizeGradient grad, long tol, long* xmin, long* fvals);
// func at p + t xi.
long Func1D(long t, long n, long* p, long* xi, MinimizeFunction func, long* fvals);
// The derivative along xi at p + t xi, divided by the length of xi (only its scale changes).
long DFunc1D(long t, long n, long* p, long* xi, MinimizeGradient grad, long* fvals);
