// The beautifier's equation makers. An unknown's index is its coefficient's index, so a side whose
// unknowns lie beyond the kEquationCoefficients coefficients is refused rather than written past them.
#include "recognition/shapes-print/EquationRecords.h"

#include <cstring>

#include "recognition/framework/RecObjects.h"
#include "recognition/shapes-print/GeneralShapeUnit.h"

namespace equation_records_cpp {
namespace {

// Appends coefficient rows to an EqSystem, one maker per kind of relation between polygon sides,
// and writes point differences into a separate value array. Each equation maker checks the
// unknowns it will touch before taking a zeroed row through NewCoeffs, so a refused side leaves
// the system unchanged. Makers answer 0 when the equation was added and 1 otherwise. The record
// count neqs is the state they share, so equations stand in call order.
constexpr Fixed kHalf = kFixedOne / 2;

// The coefficient index of component comp of side, or -1 when it has none.
long Unknown(long side, long comp) {
  if (side < 0 || (comp != kComponentX && comp != kComponentY)) return -1;
  // Two slots per side, so the index grows with the side; GenSumEqs relies on this when it checks
  // its highest side alone.
  long index = 2 * side + comp;
  return index < kEquationCoefficients ? index : -1;
}

long OtherComponent(long comp) {
  return comp == kComponentX ? kComponentY : kComponentX;
}

// A new equation's coefficients, or null (the maker then answers 1).
Fixed* NewEquation(EqSystem* eqs) {
  Handle h = NewCoeffs(eqs);
  return h == nullptr ? nullptr : reinterpret_cast<Fixed*>(*h);
}

Fixed Times(Fixed d, long sign) {
  return Wrap32(int64_t{d} * sign);
}

}  // namespace
}  // namespace equation_records_cpp

namespace eqr = equation_records_cpp;

// The handle is made before neqs advances, so a failed allocation claims no record. The record
// keeps the handle, and makers store just their nonzero coefficients because the row starts
// cleared.
Handle NewCoeffs(EqSystem* eqs) {
  if (eqs->neqs < 0 || eqs->neqs >= kEquationRecords) return nullptr;
  Handle h = MakeHandle(kEquationCoefficients * sizeof(Fixed));
  if (h == nullptr) return nullptr;
  NameHandle(h, kEquationHandleName);
  std::memset(*h, 0, kEquationCoefficients * sizeof(Fixed));
  Equation* e = &eqs->eq[eqs->neqs++];
  e->last = -1;
  e->off = 0;
  e->coeffs = h;
  return h;
}

// Adds two rows: c on a's x with -d * e on b's x, then c on a's y with -d * f on b's y. A nonzero
// flip swaps b's components. If only the second row is refused, the answer is 1 with the first
// still counted.
long GenSameAngEqs(long a, long b, unsigned char flip, Fixed c, Fixed d, long e, long f, EqSystem* eqs) {
  long xa = eqr::Unknown(a, kComponentX), ya = eqr::Unknown(a, kComponentY);
  long xb = eqr::Unknown(b, kComponentX), yb = eqr::Unknown(b, kComponentY);
  if (xa < 0 || ya < 0 || xb < 0 || yb < 0) return 1;
  Fixed* first = eqr::NewEquation(eqs);
  if (first == nullptr) return 1;
  first[xa] = c;
  first[flip != 0 ? yb : xb] = eqr::Times(d, -e);
  Fixed* second = eqr::NewEquation(eqs);
  if (second == nullptr) return 1;
  second[ya] = c;
  second[flip != 0 ? xb : yb] = eqr::Times(d, -f);
  return 0;
}

long GenSlopeEqs(long a, long b, unsigned char flip, Fixed k, EqSystem* eqs) {
  long xa = eqr::Unknown(a, kComponentX), ya = eqr::Unknown(a, kComponentY);
  long xb = eqr::Unknown(b, kComponentX), yb = eqr::Unknown(b, kComponentY);
  if (xa < 0 || ya < 0 || xb < 0 || yb < 0) return 1;
  Handle h = NewCoeffs(eqs);
  if (h == nullptr) return 1;
  // NewCoeffs has already advanced neqs, so the new record is at neqs - 1.
  eqs->eq[eqs->neqs - 1].off = 1;
  Fixed* co = reinterpret_cast<Fixed*>(*h);
  co[0] = k;
  co[xa] = kFixedOne;
  co[flip != 0 ? xb : yb] = kFixedOne;
  co[ya] = eqr::kHalf;
  co[flip != 0 ? yb : xb] = eqr::kHalf;
  return 0;
}

long GenAlignEqs(long a, long comp, EqSystem* eqs) {
  long index = eqr::Unknown(a, comp);
  if (index < 0) return 1;
  Fixed* co = eqr::NewEquation(eqs);
  if (co == nullptr) return 1;
  co[index] = kFixedOne;
  return 0;
}

// With flip set, b's comp is paired with a's other component.
long GenEqEqs(long a, long b, long comp, unsigned char flip, Fixed c, long e, Fixed d, EqSystem* eqs) {
  long ib = eqr::Unknown(b, comp);
  long ia = eqr::Unknown(a, flip != 0 ? eqr::OtherComponent(comp) : comp);
  if (ia < 0 || ib < 0) return 1;
  Fixed* co = eqr::NewEquation(eqs);
  if (co == nullptr) return 1;
  co[ib] = eqr::Times(d, e);
  co[ia] = c;
  return 0;
}

long GenSumEqs(long n, const long* coef, long comp, EqSystem* eqs) {
  // n is the last side, inclusive; a negative n reads no coef and adds an all-zero row.
  if (n >= 0 && (coef == nullptr || eqr::Unknown(n, comp) < 0)) return 1;
  if (comp != kComponentX && comp != kComponentY) return 1;
  Fixed* co = eqr::NewEquation(eqs);
  if (co == nullptr) return 1;
  for (long j = 0; j <= n; ++j) {
    // Whole numbers become 16.16: 3 is stored as 196608.
    if (coef[j] != 0) co[eqr::Unknown(j, comp)] = Wrap32(int64_t{static_cast<int32_t>(coef[j])} << 16);
  }
  return 0;
}

void GenTopLevEqs(long i, long x, long y, long* values) {
  // An i of -1 is valid and fills slots 0 and 1.
  if (i < -1 || i + 2 > kHighestValueIndex) return;
  values[i + 1] = x;
  values[i + 2] = y;
}

// Side 2 fills slots 5 and 6; an index out of range writes nothing.
void GenAuxEqs(long i, const GeneralPt* p, const GeneralPt* q, long* values) {
  if (i < 0 || 2 * i + 2 > kHighestValueIndex) return;
  values[2 * i + 1] = Wrap32(int64_t{q->pt.x} - p->pt.x);
  values[2 * i + 2] = Wrap32(int64_t{q->pt.y} - p->pt.y);
}

GeneralPt* FindCoords(long i, unsigned char closed, long n, TDArray* shape, long* dx, long* dy) {
  *dx = 0;
  *dy = 0;
  if (i < 0 || shape == nullptr) return nullptr;
  // The closing side ends at the first point: with n = 4, side 3 runs from point 3 to point 0.
  long end = closed != 0 && i == n - 1 ? 0 : i + 1;
  auto* p = reinterpret_cast<GeneralPt*>(shape->GetEntry(static_cast<unsigned long>(i)));
  auto* q = reinterpret_cast<GeneralPt*>(shape->GetEntry(static_cast<unsigned long>(end)));
  if (p == nullptr || q == nullptr) return nullptr;
  *dx = Wrap32(int64_t{q->pt.x} - p->pt.x);
  *dy = Wrap32(int64_t{q->pt.y} - p->pt.y);
  return q;
}

void AccessPoint(long i, TDArray* shape, GeneralPt* out) {
  // A missing point reads as all zeros, so out is always filled.
  char* entry = i < 0 || shape == nullptr ? nullptr : shape->GetEntry(static_cast<unsigned long>(i));
  if (entry == nullptr) {
    std::memset(out, 0, sizeof *out);
    return;
  }
  std::memcpy(out, entry, sizeof *out);
}
