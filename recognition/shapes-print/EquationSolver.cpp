// The beautifier's equation solver. The function is f(x) = sum of the squared equations, kept as an
// upper-triangular quadratic form; its gradient is kept as one linear form per unknown. Handles are
// dereferenced afresh after every allocation, since their blocks may move.
#include "recognition/shapes-print/EquationSolver.h"

#include <cstring>

#include "recognition/framework/RecObjects.h"
#include "recognition/shapes-print/Minimizer.h"

// Solves a system of linear equations by least squares. SolveEquations owns the two globals below
// and releases them; inside it the scratch form holds the square of one equation at a time and
// currFunction collects the sum, from which FindGradient derives a linear form per unknown.
// Minimize then calls back into TheFunction and TheGradient, which read those globals, so both
// must be complete before it starts. Finally the traced size of the solution is stretched to that
// of the starting values.
MixFunc currFunction{};
MixGradEl* currGradient = nullptr;

namespace equation_solver_cpp {
namespace {

Fixed* Row(Handle h) {
  return reinterpret_cast<Fixed*>(*h);
}

// A new zeroed row of n + 1 coefficients, or null.
Handle NewRow(long n, unsigned long name) {
  Handle h = MakeHandle(static_cast<long>((n + 1) * sizeof(Fixed)));
  if (h == nullptr) return nullptr;
  NameHandle(h, name);
  std::memset(*h, 0, static_cast<size_t>(n + 1) * sizeof(Fixed));
  return h;
}

// Values are held in long, which can be wider than a Fixed, so out-of-range ones saturate here
// instead of wrapping to the other sign.
Fixed ValueAsFixed(long v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<Fixed>(v);
}

// The running sums of the odd and even values: their smallest and largest, each starting at 0.
struct Extents {
  Fixed minX = 0, maxX = 0, minY = 0, maxY = 0;
};

// Values 10, 0, -4, 6 with n = 4 give x sums 10, 6 and y sums 0, 6, so the box is 0 .. 10 by 0 ..
// 6. An unpaired last value is left out.
Extents TraceExtents(const long* values, long n) {
  Extents e;
  Fixed sx = 0, sy = 0;
  for (long k = 1; k < n; k += 2) {
    sx = Wrap32(int64_t{sx} + values[k]);
    if (sx < e.minX) {
      e.minX = sx;
    } else if (sx > e.maxX) {
      e.maxX = sx;
    }
    sy = Wrap32(int64_t{sy} + values[k + 1]);
    if (sy < e.minY) {
      e.minY = sy;
    } else if (sy > e.maxY) {
      e.maxY = sy;
    }
  }
  return e;
}

// Steps 2 to 8 of a solve; the caller releases the function and the gradient on every path.
bool SolveWithGlobals(EqSystem* eqs, long* values, Bilinear* scratch) {
  long n = eqs->nvars;
  if (n > kMaxSolvedUnknowns || eqs->neqs > kMaxSolvedEquations) return false;
  values[0] = kFixedOne;
  if (InitFunction(n, &currFunction, scratch) != 0) return false;
  for (long k = 0; k < eqs->neqs; ++k) {
    Equation* e = &eqs->eq[k];
    // An equation whose last was not set to n stays out of the sum, just like one that is switched
    // off.
    if (e->off != 0 || e->last != n) continue;
    SquareLinear(e, scratch);
    AddBilinears(scratch, &currFunction, &currFunction);
  }
  // This leaves the scratch degree at 0, so the caller's own release then finds nothing but a null
  // row 0.
  ReleaseBilin(scratch);
  if (FindGradient(&currFunction, currGradient) != 0) return false;
  FRect bounds;
  // The box must be taken before the shift below, because the solution is mapped to it at full
  // scale.
  CalcSolutionBounds(values, n, &bounds);
  // The smaller values leave room for squares in 16.16: 256.0 squared is 65536, beyond the range,
  // while 256.0 / 8 = 32.0 squares to 1024.
  for (long k = 1; k <= n; ++k)
    values[k] >>= kSolveScaleShift;
  long iterations = 0;
  long fret = 0;
  bool solved = Minimize(values, n, kSolveTolerance, &iterations, &fret, TheFunction, TheGradient) &&
                fret < kMaxSolvedResidual && fret > -kMaxSolvedResidual;
  // Runs after a failed minimization too, so the values return to full scale, though without the
  // three low bits the shift dropped.
  for (long k = 1; k <= n; ++k)
    values[k] = static_cast<int32_t>(static_cast<uint32_t>(values[k]) << kSolveScaleShift);
  if (solved) MapSolutionToBounds(values, n, bounds);
  return solved;
}

}  // namespace
}  // namespace equation_solver_cpp

namespace esv = equation_solver_cpp;

long InitFunction(long n, MixFunc* f, Bilinear* b) {
  if (n < 0 || n > kMaxSolvedUnknowns) return 1;
  // The degrees are set before the rows are made, so that ReleaseBilin reaches the rows of a
  // half-finished call.
  f->n = n;
  b->n = n;
  for (long i = 0; i <= n; ++i) {
    f->rows[i] = esv::NewRow(n, kFunctionHandleName);
    if (f->rows[i] == nullptr) return 1;
    b->rows[i] = esv::NewRow(n, kScratchHandleName);
    if (b->rows[i] == nullptr) return 1;
  }
  return 0;
}

// Cross terms are doubled because the form keeps one entry for both x_i x_j and x_j x_i: x_1 - x_2
// gives 1 at [1][1], -2 at [1][2] and 1 at [2][2]. Every entry of a row is rewritten, so the
// scratch form needs no clearing between equations.
void SquareLinear(Equation* e, Bilinear* b) {
  if (e->last < 0 || e->last != b->n || e->coeffs == nullptr) return;
  long n = b->n;
  const Fixed* c = esv::Row(e->coeffs);
  for (long i = 0; i <= n; ++i) {
    if (b->rows[i] == nullptr) continue;
    Fixed* row = esv::Row(b->rows[i]);
    for (long j = 0; j < i; ++j)
      row[j] = 0;
    row[i] = FixedMultiply(c[i], c[i]);
    for (long j = i + 1; j <= n; ++j)
      row[j] = Wrap32(2 * int64_t{FixedMultiply(c[i], c[j])});
  }
}

// Entries are independent of one another, so out may be a itself, which is how the solve
// accumulates its sum.
void AddBilinears(Bilinear* a, Bilinear* b, Bilinear* out) {
  if (a->n != b->n) return;
  long n = a->n;
  out->n = n;
  for (long i = 0; i <= n; ++i) {
    if (a->rows[i] == nullptr || b->rows[i] == nullptr || out->rows[i] == nullptr) continue;
    const Fixed* ra = esv::Row(a->rows[i]);
    const Fixed* rb = esv::Row(b->rows[i]);
    Fixed* ro = esv::Row(out->rows[i]);
    for (long j = i; j <= n; ++j)
      ro[j] = Wrap32(int64_t{ra[j]} + rb[j]);
  }
}

void ReleaseBilin(Bilinear* b) {
  for (long i = 0; i <= b->n && i < kFunctionRows; ++i) {
    DeleteHandle(b->rows[i]);
    b->rows[i] = nullptr;
  }
  b->n = 0;
}

long FindGradient(MixFunc* f, MixGradEl* g) {
  long n = f->n;
  for (long i = 1; i <= n; ++i) {
    g[i].n = n;
    g[i].flag = 0;
    g[i].coeffs = esv::NewRow(n, kGradientHandleName);
    if (g[i].coeffs == nullptr) return 1;
    Fixed* form = esv::Row(g[i].coeffs);
    // The entry pairing i with j lies in the row of the smaller index, and only the diagonal gains
    // a factor 2. For x_1² - 2 x_1 x_2 + x_2² the form of component 1 is 2 x_1 - 2 x_2.
    for (long j = 0; j <= n; ++j) {
      if (f->rows[j] == nullptr || f->rows[i] == nullptr) continue;
      if (j < i) {
        form[j] = esv::Row(f->rows[j])[i];
      } else if (j == i) {
        form[j] = Wrap32(2 * int64_t{esv::Row(f->rows[i])[i]});
      } else {
        form[j] = esv::Row(f->rows[i])[j];
      }
    }
  }
  return 0;
}

// Must run before anything can fail, since ReleaseGradient tests the handle of every record,
// including record 0, which FindGradient leaves alone.
void InitGradient(MixGradEl* g) {
  for (long i = 0; i < kFunctionRows; ++i) {
    g[i].n = 0;
    g[i].flag = 0;
    g[i].coeffs = nullptr;
  }
}

void ReleaseGradient(MixGradEl* g) {
  for (long i = 0; i < kFunctionRows; ++i) {
    if (g[i].coeffs == nullptr) continue;
    DeleteHandle(g[i].coeffs);
    g[i].coeffs = nullptr;
  }
}

long TheFunction(long n, long* x, long* out) {
  if (currFunction.n != n) return 0;
  x[0] = kFixedOne;
  int64_t sum = 0;
  for (long i = 0; i <= n; ++i) {
    if (currFunction.rows[i] == nullptr) continue;
    const Fixed* row = esv::Row(currFunction.rows[i]);
    Fixed xi = esv::ValueAsFixed(x[i]);
    for (long j = i; j <= n; ++j)
      sum += FixedMultiply(FixedMultiply(row[j], xi), esv::ValueAsFixed(x[j]));
  }
  out[0] = sum;
  return sum;
}

void TheGradient(long n, long* x, long* fval, long* grad) {
  x[0] = kFixedOne;
  for (long i = 1; i <= n; ++i) {
    grad[i] = 0;
    // fval[0] has to be the function value at this same x; a value made slightly negative by
    // rounding also yields a zero gradient.
    if (fval[0] < kGradientZeroValue || currGradient == nullptr || i >= kFunctionRows ||
        currGradient[i].coeffs == nullptr || currGradient[i].n != n)
      continue;
    const Fixed* form = esv::Row(currGradient[i].coeffs);
    int64_t sum = 0;
    for (long j = 0; j <= n; ++j)
      sum += FixedMultiply(form[j], esv::ValueAsFixed(x[j]));
    grad[i] = esv::ValueAsFixed(sum);
  }
}

void CalcSolutionBounds(const long* values, long n, FRect* r) {
  esv::Extents e = esv::TraceExtents(values, n);
  r->left = e.minX;
  r->right = e.maxX;
  r->top = e.minY;
  r->bottom = e.maxY;
}

void MapSolutionToBounds(long* values, long n, const FRect& r) {
  // x and y get separate factors: an old width of 100.0 against a solved width of 80.0 multiplies
  // the odd values by 1.25.
  esv::Extents e = esv::TraceExtents(values, n);
  // A zero new extent saturates its factor; its values are all 0 then, and stay 0.
  Fixed fx = FixedDivide(Wrap32(int64_t{r.right} - r.left), Wrap32(int64_t{e.maxX} - e.minX));
  Fixed fy = FixedDivide(Wrap32(int64_t{r.bottom} - r.top), Wrap32(int64_t{e.maxY} - e.minY));
  for (long k = 1; k <= n; ++k)
    values[k] = FixedMultiply(esv::ValueAsFixed(values[k]), (k & 1) != 0 ? fx : fy);
}

bool SolveEquations(EqSystem* eqs, long* values) {
  // With degree 0 and null rows, the release below is valid even when the solve stops before
  // InitFunction.
  currFunction.n = 0;
  currGradient = reinterpret_cast<MixGradEl*>(NewPtr(kFunctionRows * sizeof(MixGradEl)));
  if (currGradient == nullptr) return false;
  InitGradient(currGradient);
  Bilinear scratch{};
  bool solved = esv::SolveWithGlobals(eqs, values, &scratch);
  ReleaseBilin(&scratch);
  ReleaseBilin(&currFunction);
  ReleaseGradient(currGradient);
  DisposPtr(reinterpret_cast<Ptr>(currGradient));
  currGradient = nullptr;
  return solved;
}

void ReleaseEqs(EqSystem* eqs) {
  for (long k = 0; k < eqs->neqs && k < kEquationRecords; ++k) {
    DeleteHandle(eqs->eq[k].coeffs);
    eqs->eq[k].coeffs = nullptr;
  }
  eqs->neqs = 0;
}
