// The equations that make a clustered polygon regular: equal parallels within a length group, whole
// multiples between the groups of a cluster, right angles and length ratios between perpendicular
// partners, mirror images across an axis cluster, exact axis directions, and the closure sums. Where
// two sides ought to be related but no whole ratio fits, a switched-off placeholder is left, which the
// sum maker may turn into a mirror relation. Every maker answers 1 when the system refused an equation
// (those already added stay), else 0.
#pragma once

#include "base/FixedMath.h"
#include "recognition/shapes-print/DirectionClusters.h"
#include "recognition/shapes-print/EquationSolver.h"

class TDArray;

// The whole-ratio test of two lengths p >= q (whole pixels): true when p / q lies within a tenth of 1
// or 2. ratio receives p / q (16.16) and whole the nearest whole number (16.16).
bool WholeRatio(long p, long q, Fixed* ratio, Fixed* whole);

// Equations of cluster c and its perpendicular partner; pair_kind records the partner pairs seen.
long FamilyRotEqs(AngCluster* clusters, long c, unsigned char closed, long m, TDArray* shape, SideMap* sides,
                  unsigned char* slope_flag, EqSystem* eqs, long* pair_kind);
// Mirror equations of the pairs that axis cluster c mirrors.
long FamilyReflEqs(AngCluster* clusters, long c, unsigned char closed, long m, TDArray* shape,
                   unsigned char* slope_flag, EqSystem* eqs);
// Equations of a closed polygon whose sides all lie on the axes (clusters 0 and 1).
long AlignRotEqs(AngCluster* clusters, long m, TDArray* shape, SideMap* sides, EqSystem* eqs);
// The closure sums, and at most one placeholder turned into a mirror relation.
long DirSumEqs(long nsides, SideMap* sides, AngCluster* clusters, unsigned char* slope_flag,
               unsigned char* sum_flag, EqSystem* eqs);
