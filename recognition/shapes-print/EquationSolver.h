// The beautifier's equation system and its solver: the linear equations over a polygon's side vectors
// are squared and summed into one quadratic function, whose minimum the conjugate-gradient minimizer
// finds in 16.16 fixed point; the solution is then stretched back to the shape's measured size. The
// function and its gradient are single globals, so solving is not reentrant; every path releases them.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "base/Memory.h"

// Equation records of a system; the makers fill at most all of them, the solver takes one fewer.
constexpr long kEquationRecords = 41;
constexpr long kMaxSolvedEquations = 40;
// The most unknowns the solver takes, and the coefficients of an equation (the constant and those).
constexpr long kMaxSolvedUnknowns = 36;
constexpr long kEquationCoefficients = kMaxSolvedUnknowns + 1;
// The values vector beside a system: index 0 is the constant 1.0 while solving, 1 .. 74 the unknowns.
constexpr long kHighestValueIndex = 74;
constexpr long kEquationValues = kHighestValueIndex + 1;
// Function and gradient records (rows 0 .. 36).
constexpr long kFunctionRows = kEquationCoefficients;

// Handle names, four characters packed big-endian.
constexpr unsigned long kEquationHandleName = 0x636F6530;  // 'coe0': an equation's coefficients
constexpr unsigned long kGradientHandleName = 0x636F6531;  // 'coe1': a gradient component's form
constexpr unsigned long kFunctionHandleName = 0x636F6532;  // 'coe2': a row of the function
constexpr unsigned long kScratchHandleName = 0x636F6533;   // 'coe3': a row of the scratch form

// The solver needs the squared residual below this (8.0) to call a minimum a solution.
constexpr Fixed kMaxSolvedResidual = 8 * kFixedOne;
// The minimizer's relative tolerance for the solver (1/128).
constexpr Fixed kSolveTolerance = 512;
// The unknowns are scaled down by this shift while solving.
constexpr int kSolveScaleShift = 3;
// Below this raw function value the gradient is taken as zero: the equations are satisfied.
constexpr long kGradientZeroValue = 3;

// One equation: sum over j = 0 .. n of coeffs[j] x_j = 0, where x_0 is the constant 1.0.
struct Equation {
  long last;      // the unknowns it was made for; only equations with last = nvars are solved
  uint8_t off;    // nonzero: switched off
  Handle coeffs;  // kEquationCoefficients Fixed values ('coe0'); null when there is none
};

struct EqSystem {
  long nvars;  // unknowns
  long neqs;   // equations held
  Equation eq[kEquationRecords];
};

// A quadratic form over x_0 .. x_n: row i holds, for j >= i, the coefficient of x_i x_j (entries below
// the diagonal are 0). Rows above n are always null.
struct Bilinear {
  long n;
  Handle rows[kFunctionRows];
};
// The function being minimized: a Bilinear whose rows are named 'coe2'.
struct MixFunc : Bilinear {};

// One gradient component: the linear form over x_0 .. x_n of the derivative by one unknown.
struct MixGradEl {
  long n;
  uint8_t flag;   // always 0
  Handle coeffs;  // n + 1 Fixed values ('coe1')
};

// The function and the gradient block (kFunctionRows records) of the solve in progress.
extern MixFunc currFunction;
extern MixGradEl* currGradient;

// Solves the system from the values given in values[1 .. nvars] (side vectors, 16.16 pixels): true
// when a solution was found and written there. values has kEquationValues entries.
bool SolveEquations(EqSystem* eqs, long* values);
// Deletes every equation's coefficient handle (nulling it); neqs = 0.
void ReleaseEqs(EqSystem* eqs);

// Gives f and b degree n and n + 1 zeroed rows each ('coe2', 'coe3'). 1 when a row could not be made
// (the rows made stay for the release steps) or n lies outside 0 .. kMaxSolvedUnknowns; else 0.
long InitFunction(long n, MixFunc* f, Bilinear* b);
// When e's last is b's degree: b becomes the square of e's linear form.
void SquareLinear(Equation* e, Bilinear* b);
// When a and b have one degree: out = a + b on and above the diagonal (32-bit wrapping adds).
void AddBilinears(Bilinear* a, Bilinear* b, Bilinear* out);
// Deletes rows 0 .. degree; degree = 0.
void ReleaseBilin(Bilinear* b);
// Builds gradient records 1 .. n of f; 1 when a handle could not be made, else 0.
long FindGradient(MixFunc* f, MixGradEl* g);
// Clears the degree and handle of all kFunctionRows records.
void InitGradient(MixGradEl* g);
// Deletes the handle of every record that has one.
void ReleaseGradient(MixGradEl* g);
// The value of currFunction at x (x[0] set to 1.0), summed in 64 bits and left in out[0]; 0 when the
// function's degree is not n.
long TheFunction(long n, long* x, long* out);
// The gradient of currFunction at x into grad[1 .. n]; all 0 when fval[0] is below kGradientZeroValue.
void TheGradient(long n, long* x, long* fval, long* grad);
// The box of the shape traced by running sums of the odd (x) and even (y) values from (0, 0).
void CalcSolutionBounds(const long* values, long n, FRect* r);
// Scales the odd values and the even values so that the traced shape's box takes r's size.
void MapSolutionToBounds(long* values, long n, const FRect& r);
