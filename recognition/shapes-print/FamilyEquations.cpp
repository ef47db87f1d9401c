// Family, alignment and sum equations of a clustered polygon.
#include "recognition/shapes-print/FamilyEquations.h"

#include <cstdlib>

#include "recognition/framework/RecObjects.h"
#include "recognition/shapes-print/EquationRecords.h"

namespace family_equations_cpp {
namespace {

// How far from a whole number a ratio may lie (about a tenth), 16.16.
constexpr Fixed kRatioSlop = 0x199A;
constexpr Fixed kLargestWholeRatio = 2 * kFixedOne;

long Sign(long v) {
  return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// A side's vector and what is read from it.
struct SideVector {
  long dx = 0;
  long dy = 0;
  // The comparison is strict, so a side at exactly 45 degrees counts as y-dominant.
  bool xDominant() const { return std::labs(dx) > std::labs(dy); }
  long dominantSign() const { return xDominant() ? Sign(dx) : Sign(dy); }
};

SideVector VectorOf(long side, unsigned char closed, long m, TDArray* shape) {
  SideVector v;
  // A missing key point leaves the vector at zero, and its signs then come out as 0.
  FindCoords(side, closed, m, shape, &v.dx, &v.dy);
  return v;
}

// Any axis other than vertical yields X, kAxisNone included, so callers test for an axis first.
long Along(long axis) {
  return axis == kAxisVertical ? kComponentY : kComponentX;
}

long Across(long axis) {
  return axis == kAxisVertical ? kComponentX : kComponentY;
}

long AlignEq(long side, long axis, EqSystem* eqs) {
  // A side on the vertical axis gets X = 0, one on the horizontal axis Y = 0.
  return GenAlignEqs(side, Across(axis), eqs);
}

// The signs come from the measured vectors; AddToSums later compares them to decide whether equal
// lengths add or cancel.
void SetSigns(SideMap* sides, long side, const SideVector& v) {
  if (side < 0 || side >= kMaxBeautifiedSides) return;
  sides->side[side].sx = Sign(v.dx);
  sides->side[side].sy = Sign(v.dy);
}

// The along sign only (axis sides of AlignRotEqs).
void SetAlongSign(SideMap* sides, long side, long axis, const SideVector& v) {
  if (side < 0 || side >= kMaxBeautifiedSides) return;
  sides->side[side].sx = axis == kAxisHorizontal ? Sign(v.dx) : 0;
  sides->side[side].sy = axis == kAxisVertical ? Sign(v.dy) : 0;
}

long AlongSign(long axis, const SideVector& v) {
  return axis == kAxisVertical ? Sign(v.dy) : Sign(v.dx);
}

// Snaps an entry to a whole multiple of entry 0's length: base 60 and ratio 1.97 give factor 2 and
// key 120. The exact key is copied to the member sides as well, so later tests can compare keys
// for equality, and ref and factor let AddToSums express one side through the other.
void SetMultiple(AngCluster* cl, long entry, long base_key, Fixed ratio, SideMap* sides) {
  LengthEntry& e = cl->entries[entry];
  e.ref = 0;
  e.factor = (ratio + kFixedOne / 2) >> 16;
  e.key = base_key * e.factor;
  const LengthList& list = cl->lists[e.list];
  for (long k = 0; k < list.members; ++k)
    if (list.sides[k] >= 0 && list.sides[k] < kMaxBeautifiedSides) sides->side[list.sides[k]].len = e.key;
}

// The entry of cluster c holding side s, or -1.
long Term(const long* sums, long k) {
  return sums[k];
}

long SelectedSign(const SideRecord& r, bool x) {
  return x ? r.sx : r.sy;
}

// Folds side i into one sum vector (x when x is true).
void AddToSums(long i, long* sums, long* max_index, SideMap* sides, AngCluster* clusters, bool x) {
  // sums[k] is the coefficient of side k's component, and 0 means that k is not a term. Side i is
  // expressed through an existing term when their lengths are known to be related; otherwise it
  // becomes a term itself. Opposite signs subtract, so two equal sides running in opposite
  // directions cancel to 0.
  const SideRecord& si = sides->side[i];
  long ci = si.cluster, pi = si.pos;
  const LengthEntry& ei = clusters[ci].entries[pi];
  for (long k = 0; k <= *max_index; ++k) {
    if (Term(sums, k) == 0) continue;
    const SideRecord& sk = sides->side[k];
    long ck = sk.cluster, pk = sk.pos;
    const LengthEntry& ek = clusters[ck].entries[pk];
    bool agree = SelectedSign(si, x) == SelectedSign(sk, x);
    if (ck == ci) {
      if (pk > pi && ek.ref == pi) {
        // Term k is a multiple of side i, so the term moves to the shorter side: with sums[k] = 1,
        // factor 2 and equal signs, sums[i] becomes 1 + 2 = 3 and k drops out.
        sums[i] = 1 + (agree ? sums[k] : -sums[k]) * ek.factor;
        sums[k] = 0;
        if (k < i) *max_index = i;
        return;
      }
      if (pk < pi && ei.ref == pk) {
        // The reverse case: side i is factor times the existing term, so it adds that many of it.
        sums[k] += agree ? ei.factor : -ei.factor;
        return;
      }
      if (ek.key == ei.key) {
        sums[k] += agree ? 1 : -1;
        return;
      }
    } else if (ek.key == ei.key && clusters[ci].bisector >= 0) {
      // Sides of different clusters count as equal only if the keys match and the bisector cluster
      // lists the two clusters as a pair, which makes them mirror images.
      const AngCluster& b = clusters[clusters[ci].bisector];
      for (long p = 0; p < b.pair_count; ++p) {
        if (b.pairs[p][0] != ci && b.pairs[p][1] != ci) continue;
        long other = b.pairs[p][0] == ci ? b.pairs[p][1] : b.pairs[p][0];
        if (other == ck) {
          sums[k] += agree ? 1 : -1;
          return;
        }
        // Only the first pair that names ci is examined; when its partner is not ck, the search
        // goes on with the next term.
        break;
      }
    }
  }
  sums[i] += 1;
  *max_index = i;
}

// Sorts a sum by its remaining terms: 0 for none, 1 for one, 2 for two with equal coefficients, 3
// for two with different ones, 4 for more. Class 2 is the one DirSumEqs singles out, since it says
// that the two sides have opposite extents of equal size.
long SumClass(const long* sums, long max_index) {
  long nonzero = 0, first = 0, second = 0;
  for (long k = 0; k <= max_index; ++k) {
    if (sums[k] == 0) continue;
    if (nonzero == 0) first = sums[k];
    if (nonzero == 1) second = sums[k];
    ++nonzero;
  }
  if (nonzero == 0) return 0;
  if (nonzero == 1) return 1;
  if (nonzero == 2) return first == second ? 2 : 3;
  return 4;
}

}  // namespace
}  // namespace family_equations_cpp

namespace feq = family_equations_cpp;

// Tells whether p / q is close to 1 or 2. 210 / 100 gives r = 2.1, n = 2.0 and a relative error of
// 0.05, which passes; 130 / 100 rounds to 1.0 but is off by 0.3 and fails. Both outputs are
// written even when the answer is false.
bool WholeRatio(long p, long q, Fixed* ratio, Fixed* whole) {
  Fixed r = FixedDivide(static_cast<Fixed>(p << 16), static_cast<Fixed>(q << 16));
  Fixed n = static_cast<Fixed>((static_cast<int64_t>(r) + kFixedOne / 2) & ~int64_t{0xFFFF});
  if (ratio != nullptr) *ratio = r;
  if (whole != nullptr) *whole = n;
  if (n > feq::kLargestWholeRatio || n <= 0) return false;
  // The larger is divided by the smaller, so the slop is the same relative amount above and below
  // the whole number. A ratio under one half rounds to 0 and has already been turned away.
  Fixed rel = r <= n ? FixedDivide(n, r) : FixedDivide(r, n);
  return rel - kFixedOne <= feq::kRatioSlop;
}

// Relates the sides of cluster c and its partner in up to two passes. Within a cluster, entry 0 is
// the base for the other entries, and the first side of an entry is the base for its members; the
// two clusters are tied through their first sides. A pair is handled once, from its lower index,
// and the higher one just updates pair_kind. An answer of 1 means that a maker failed.
long FamilyRotEqs(AngCluster* clusters, long c, unsigned char closed, long m, TDArray* shape, SideMap* sides,
                  unsigned char* slope_flag, EqSystem* eqs, long* pair_kind) {
  AngCluster* cc = &clusters[c];
  // 1. Pair bookkeeping.
  if (cc->partner >= 0 && cc->partner < c) {
    if (cc->count == 0) return 0;
    const AngCluster& p = clusters[cc->partner];
    // The state -1 says that one family has been met so far. Its partner turns that into 1 when
    // the first lengths are equal, 2 when they differ and 3 when the lower cluster is empty; any
    // other state becomes 3.
    if (*pair_kind == -1) {
      *pair_kind = p.count == 0 ? 3 : (cc->entries[0].key == p.entries[0].key ? 1 : 2);
    } else {
      *pair_kind = 3;
    }
    return 0;
  }
  if (cc->count > 0) *pair_kind = *pair_kind == 0 ? -1 : 3;
  // 2. Pass 1 over c, pass 2 over its partner.
  long r = -1, lr = 0, dr = 0;
  for (int pass = 1; pass <= 2; ++pass) {
    long index = pass == 1 ? c : cc->partner;
    if (index < 0) break;
    AngCluster* cl = &clusters[index];
    bool axis = cl->axis != kAxisNone;
    long b = -1, lb = 0, db = 0;
    for (long g = 0; g < cl->count; ++g) {
      LengthEntry& entry = cl->entries[g];
      const LengthList& list = cl->lists[entry.list];
      long s0 = list.sides[0];
      long l0 = entry.key;
      feq::SideVector v0 = feq::VectorOf(s0, closed, m, shape);
      long d0 = v0.dominantSign();
      feq::SetSigns(sides, s0, v0);
      if (g == 0) {
        // The first side becomes the reference for pass 2. Pass 2 also takes this branch when
        // cluster c had no entries, since there is then nothing to relate to.
        if (pass == 1 || cc->count == 0 || r < 0) {
          if (axis && feq::AlignEq(s0, cl->axis, eqs) != 0) return 1;
          r = s0;
          lr = l0;
          dr = d0;
        } else {
          Fixed ratio = 0, n = 0;
          // Longer over shorter, so the factor falls on the shorter side: lr = 50 and l0 = 100
          // give a = 2 and bb = 1, that is, twice the reference equals this side.
          bool passes = lr <= l0 ? WholeRatio(l0, lr, &ratio, &n) : WholeRatio(lr, l0, &ratio, &n);
          Fixed a = lr <= l0 ? n : kFixedOne;
          Fixed bb = lr <= l0 ? kFixedOne : n;
          if (passes && !axis) {
            // e and f are opposite, which puts the two sides at a right angle. The choice between
            // the two turns follows the measured signs: for an x-dominant side with dr = d0, f is
            // +1, so Y of the reference and X of this side agree.
            long u = dr == d0 ? -1 : 1, w = -u;
            long e = v0.xDominant() ? u : w, f = v0.xDominant() ? w : u;
            if (GenSameAngEqs(r, s0, 1, a, bb, e, f, eqs) != 0) return 1;
          } else if (passes) {
            if (GenEqEqs(r, s0, feq::Along(cl->axis), 1, a, dr == d0 ? -1 : 1, bb, eqs) != 0) return 1;
            if (feq::AlignEq(s0, cl->axis, eqs) != 0) return 1;
          } else if (!axis) {
            // The lengths have no whole ratio, so just a switched-off record is left, which
            // DirSumEqs may later replace by a real relation.
            if (GenSlopeEqs(r, s0, 1, kFixedOne, eqs) != 0) return 1;
            *slope_flag = 1;
          } else {
            if (feq::AlignEq(s0, cl->axis, eqs) != 0) return 1;
          }
        }
        b = s0;
        lb = l0;
        db = d0;
      } else {
        Fixed ratio = 0, n = 0;
        // lb stays the length of entry 0 throughout, so no entry is measured against a neighbour
        // that has itself been snapped. For lb = 40 and l0 = 82 the ratio 2.05 gives n = 2.
        if (WholeRatio(l0, lb, &ratio, &n)) {
          if (axis) {
            if (GenEqEqs(b, s0, feq::Along(cl->axis), 0, n, d0 == db ? -1 : 1, kFixedOne, eqs) != 0) return 1;
            if (feq::AlignEq(s0, cl->axis, eqs) != 0) return 1;
          } else {
            long gsign = d0 == db ? 1 : -1;
            if (GenSameAngEqs(b, s0, 0, n, kFixedOne, gsign, gsign, eqs) != 0) return 1;
          }
          feq::SetMultiple(cl, g, lb, ratio, sides);
        } else if (axis) {
          if (feq::AlignEq(s0, cl->axis, eqs) != 0) return 1;
        } else if (cl->bisector < 0 || cl->bisector > index) {
          // Reached only when the cluster has no bisector or one with a higher index; with a lower
          // bisector the entry gets no record here.
          if (GenSlopeEqs(b, s0, 0, -kFixedOne, eqs) != 0) return 1;
          *slope_flag = 1;
        }
      }
      // 4. The other sides of the group: equal vectors, or exact opposites.
      for (long k = 1; k < list.members; ++k) {
        long s = list.sides[k];
        feq::SideVector vs = feq::VectorOf(s, closed, m, shape);
        feq::SetSigns(sides, s, vs);
        // The sign is read on the component that dominates the first side, not this one, so that
        // near 45 degrees the same component is compared.
        long ds = v0.xDominant() ? feq::Sign(vs.dx) : feq::Sign(vs.dy);
        long w = ds == d0 ? -1 : 1;
        if (axis) {
          if (GenEqEqs(s0, s, feq::Along(cl->axis), 0, kFixedOne, w, kFixedOne, eqs) != 0) return 1;
          if (feq::AlignEq(s, cl->axis, eqs) != 0) return 1;
        } else {
          if (GenSameAngEqs(s0, s, 0, kFixedOne, kFixedOne, -w, -w, eqs) != 0) return 1;
        }
      }
    }
  }
  return 0;
}

// Ties the clusters that mirror each other about axis cluster c. Entries with equal keys become
// reflected copies of one another; a pair of clusters without any equal key gets a placeholder
// between their first sides.
long FamilyReflEqs(AngCluster* clusters, long c, unsigned char closed, long m, TDArray* shape,
                   unsigned char* slope_flag, EqSystem* eqs) {
  const AngCluster& axis = clusters[c];
  if (axis.axis == kAxisNone || axis.pair_count == 0) return 0;
  for (long p = 0; p < axis.pair_count; ++p) {
    const AngCluster& cp = clusters[axis.pairs[p][0]];
    const AngCluster& cq = clusters[axis.pairs[p][1]];
    bool matched = false;
    for (long g = 0; g < cp.count; ++g) {
      const LengthEntry& ep = cp.entries[g];
      for (long h = 0; h < cq.count; ++h) {
        const LengthEntry& eq = cq.entries[h];
        // This early exit relies on the entries of cq being in ascending key order.
        if (eq.key > ep.key) break;
        if (eq.key != ep.key) continue;
        // After the first match, an entry with ref other than -1 is skipped, because it is already
        // tied to its cluster's entry 0.
        if (!matched || ep.ref == -1) {
          long a = cp.lists[ep.list].sides[0];
          long b = cq.lists[eq.list].sides[0];
          feq::SideVector va = feq::VectorOf(a, closed, m, shape);
          feq::SideVector vb = feq::VectorOf(b, closed, m, shape);
          long sa = va.dominantSign();
          long sb = va.xDominant() ? feq::Sign(vb.dx) : feq::Sign(vb.dy);
          // Finds which component changes sign. For (30, 10) and (-30, 10) the dominant x signs
          // differ, so X is negated and Y kept; for (30, 10) and (30, -10) they agree, so Y is
          // negated.
          bool mirrorX = va.xDominant() ? sa != sb : sa == sb;
          long r = mirrorX ? GenSameAngEqs(a, b, 0, kFixedOne, kFixedOne, -1, 1, eqs)
                           : GenSameAngEqs(a, b, 0, kFixedOne, kFixedOne, 1, -1, eqs);
          if (r != 0) return 1;
        }
        matched = true;
      }
    }
    if (!matched && cp.count > 0 && cq.count > 0) {
      long a = cp.lists[cp.entries[0].list].sides[0];
      long b = cq.lists[cq.entries[0].list].sides[0];
      if (GenSlopeEqs(a, b, 0, kFixedOne, eqs) != 0) return 1;
      *slope_flag = 1;
    }
  }
  return 0;
}

// The counterpart of FamilyRotEqs for a closed shape whose clusters 0 and 1 both lie on an axis;
// it answers 1 if either does not. Directions are fixed by the alignment equations, so lengths are
// related through the along component alone.
long AlignRotEqs(AngCluster* clusters, long m, TDArray* shape, SideMap* sides, EqSystem* eqs) {
  const unsigned char closed = 1;
  long r = -1, lr = 0, dr = 0;
  for (long c = 0; c < 2; ++c) {
    AngCluster* cl = &clusters[c];
    if (cl->axis == kAxisNone) return 1;
    long along = feq::Along(cl->axis);
    long b = -1, db = 0, first_key = 0;
    for (long g = 0; g < cl->count; ++g) {
      LengthEntry& entry = cl->entries[g];
      const LengthList& list = cl->lists[entry.list];
      long s0 = list.sides[0];
      feq::SideVector v0 = feq::VectorOf(s0, closed, m, shape);
      feq::SetAlongSign(sides, s0, cl->axis, v0);
      long d0 = feq::AlongSign(cl->axis, v0);
      if (g == 0 && c == 0) {
        if (feq::AlignEq(s0, cl->axis, eqs) != 0) return 1;
        r = s0;
        lr = entry.key;
        dr = d0;
        b = s0;
        db = d0;
        first_key = entry.key;
      } else if (g == 0) {
        Fixed ratio = 0, n = 0;
        long l0 = entry.key;
        bool passes = lr <= l0 ? WholeRatio(l0, lr, &ratio, &n) : WholeRatio(lr, l0, &ratio, &n);
        // r is still -1 when cluster 0 has no entries; this side is then aligned but not related
        // to anything.
        if (passes && r >= 0) {
          Fixed a = lr <= l0 ? n : kFixedOne;
          Fixed bb = lr <= l0 ? kFixedOne : n;
          // A on the reference's along component (the other component of this cluster's sides).
          if (GenEqEqs(r, s0, along, 1, a, dr == d0 ? -1 : 1, bb, eqs) != 0) return 1;
        }
        if (feq::AlignEq(s0, cl->axis, eqs) != 0) return 1;
        b = s0;
        db = d0;
        first_key = entry.key;
      } else {
        Fixed ratio = 0, n = 0;
        // For first_key = 60 and a key of 118 the ratio 1.97 passes with n = 2, and SetMultiple
        // changes the key to 120.
        if (WholeRatio(entry.key, first_key, &ratio, &n)) {
          if (GenEqEqs(b, s0, along, 0, n, d0 == db ? -1 : 1, kFixedOne, eqs) != 0) return 1;
          if (feq::AlignEq(s0, cl->axis, eqs) != 0) return 1;
          feq::SetMultiple(cl, g, first_key, ratio, sides);
        } else if (feq::AlignEq(s0, cl->axis, eqs) != 0) {
          return 1;
        }
      }
      for (long k = 1; k < list.members; ++k) {
        long s = list.sides[k];
        feq::SideVector vs = feq::VectorOf(s, closed, m, shape);
        feq::SetAlongSign(sides, s, cl->axis, vs);
        // GenEqEqs sets a sum to zero, so sides running the same way need -1 and opposite ones +1.
        long w = feq::AlongSign(cl->axis, vs) == d0 ? -1 : 1;
        if (GenEqEqs(s0, s, along, 0, kFixedOne, w, kFixedOne, eqs) != 0) return 1;
        if (feq::AlignEq(s, cl->axis, eqs) != 0) return 1;
      }
    }
  }
  return 0;
}

// Adds the conditions that the x extents and the y extents of the sides sum to zero. The sums are
// first reduced to independent terms using the known equal and multiple lengths, so the signs,
// keys and refs in sides and clusters must be set beforehand.
long DirSumEqs(long nsides, SideMap* sides, AngCluster* clusters, unsigned char* slope_flag,
               unsigned char* sum_flag, EqSystem* eqs) {
  long xs[kMaxBeautifiedSides] = {};
  long ys[kMaxBeautifiedSides] = {};
  long xmax = -1, ymax = -1;
  if (nsides > kMaxBeautifiedSides) return 1;
  // 1.
  for (long i = 0; i < nsides; ++i) {
    long axis = clusters[sides->side[i].cluster].axis;
    // A side on the vertical axis has no x extent and one on the horizontal axis no y extent, so
    // it is left out of that sum.
    if (axis != kAxisVertical) feq::AddToSums(i, xs, &xmax, sides, clusters, true);
    if (axis != kAxisHorizontal) feq::AddToSums(i, ys, &ymax, sides, clusters, false);
  }
  // 2.
  long xclass = feq::SumClass(xs, xmax);
  long yclass = feq::SumClass(ys, ymax);
  // 3. A placeholder between the two sides of a class-2 vector becomes a mirror relation.
  long chosen = xclass == 2 ? kComponentX : (yclass == 2 ? kComponentY : 0);
  // Holds the component whose sum the mirror relation makes unnecessary. x is preferred when both
  // sums are of class 2.
  long replaced = 0;
  bool scanned = false;
  if (chosen != 0 && *slope_flag != 0 && eqs->neqs > 0) {
    scanned = true;
    const long* terms = chosen == kComponentX ? xs : ys;
    for (long e = 0; e < eqs->neqs; ++e) {
      Equation& eq = eqs->eq[e];
      if (eq.off == 0 || eq.coeffs == nullptr) continue;
      const Fixed* co = reinterpret_cast<const Fixed*>(*eq.coeffs);
      long found = 0, a = -1, b = -1;
      Fixed first = 0;
      bool matches = true;
      for (long s = 0; s < nsides && matches; ++s) {
        // Side s has X at 2s + 1 and Y at 2s + 2; side 17 is the last one within the 37
        // coefficients.
        long index = 2 * s + chosen;
        if (index >= kEquationCoefficients) break;
        Fixed v = co[index];
        if (v == 0) continue;
        if (terms[s] == 0) {
          matches = false;
        } else if (found == 1 && v == first) {
          // Equal coefficients belong to a placeholder made with flip, where both are 1.0 for X or
          // both 0.5 for Y. Without flip they are 1.0 and 0.5, and that kind is the one replaced.
          matches = false;
        } else if (found >= 2) {
          return 1;
        } else {
          if (found == 0) {
            first = v;
            a = s;
          } else {
            b = s;
          }
          ++found;
        }
      }
      if (!matches || a < 0 || b < 0) continue;
      // The record is removed before the new relation is made, which frees one of the two places
      // GenSameAngEqs needs. Later records move down and keep their order.
      DisposHandle(eq.coeffs);
      for (long k = e; k + 1 < eqs->neqs; ++k)
        eqs->eq[k] = eqs->eq[k + 1];
      eqs->neqs -= 1;
      long ee = -1, ff = -1;
      // Equal x signs keep X and negate Y; otherwise equal y signs keep Y and negate X. If neither
      // agrees, both stay -1 and the sides become opposite vectors.
      if (sides->side[a].sx == sides->side[b].sx) {
        ee = 1;
        ff = -1;
      } else if (sides->side[a].sy == sides->side[b].sy) {
        ee = -1;
        ff = 1;
      }
      if (GenSameAngEqs(a, b, 0, kFixedOne, kFixedOne, ee, ff, eqs) != 0) return 1;
      replaced = chosen;
      break;
    }
  }
  // 4. The sums.
  if (xclass != 0 && replaced != kComponentX) {
    // Class 0 needs no equation, since its terms have already cancelled. The other component's sum
    // is still added after a replacement.
    if (GenSumEqs(xmax, xs, kComponentX, eqs) != 0) return 1;
    *sum_flag = 1;
  }
  if (yclass != 0 && replaced != kComponentY) {
    if (GenSumEqs(ymax, ys, kComponentY, eqs) != 0) return 1;
    *sum_flag = 1;
  }
  // 5.
  if (!scanned) {
    *slope_flag = 0;
  } else {
    // The flag survives only if the scan ran and a switched-off equation is still in the system.
    bool remain = false;
    for (long e = 0; e < eqs->neqs; ++e)
      if (eqs->eq[e].off != 0) remain = true;
    *slope_flag = remain ? 1 : 0;
  }
  return 0;
}
