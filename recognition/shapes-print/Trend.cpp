// Trends. The cluster statistics are 32-bit: products wrap, divisions truncate toward zero, and a 16.16
// value is rounded to a whole number by adding one half and shifting arithmetically.
#include "recognition/shapes-print/Trend.h"

#include <cstdio>
#include <cstdlib>

namespace trend_cpp {
namespace {

// 1.4375: the limit of a one-member cluster in tolerances.
constexpr Fixed kSingleMemberSlack = 0x17000;
// 0.8 and 0.5: two grown clusters merge when 0.8 x 0.5 x the gap between their means is below the
// sum of their deviations.
constexpr Fixed kMergeFactor = 0xCCCC;
constexpr Fixed kHalf = 0x8000;
// The spread divided by this is the limit of a trend of three or more clusters without deviations.
constexpr long kSpreadDivisor = 5;
constexpr long kSpreadClusters = 3;

// The factors are multiplied in 64 bits and then cut to 32: 0x10000 times 0x10000 gives 0.
int32_t Product(int64_t a, int64_t b) {
  return Wrap32(a * b);
}

int32_t Quotient(int32_t a, int32_t b) {
  if (b == 0) return 0;  // only an inconsistent trend divides by 0
  // This one quotient does not fit in 32 bits and is undefined in C++; the wrapped value is
  // returned instead.
  if (a == INT32_MIN && b == -1) return INT32_MIN;
  return a / b;
}

// Halves round upward: 1.5 gives 2 and -1.5 gives -1.
long RoundFixed(int32_t v) {
  return static_cast<int32_t>(Wrap32(int64_t{v} + 0x8000)) >> 16;
}

// Shifting as unsigned keeps negative values well defined. Values outside the signed 16-bit range
// wrap: 32768 becomes INT32_MIN.
Fixed WholeToFixed(long v) {
  return Wrap32(static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(v)) << 16));
}

}  // namespace
}  // namespace trend_cpp

namespace trd = trend_cpp;

long BeforeCluster(Cluster* c, long v) {
  return c->min > v ? 1 : 0;
}

// Tests the upper end only, so it means "inside" just when BeforeCluster has been ruled out: for a
// cluster from 10 to 20, 5 also gives 1.
long InCluster(Cluster* c, long v) {
  return c->max >= v ? 1 : 0;
}

// One divided by (n / 2 + 1) with whole division: 1/2 for three members, 1/4 for six, and 0 below
// three. Merge uses it to widen a deviation.
Fixed VarStretch(long n) {
  if (n < 3) return 0;
  return FixedDivide(kFixedOne, trd::WholeToFixed(n / 2 + 1));
}

// The caller owns the trend; null means its array could not be set up.
TTrend* TTrend::Make(long tol) {
  auto* trend = new TTrend;
  if (trend == nullptr) return nullptr;
  if (trend->ITrend(tol) != 0) {
    trend->IDispose();
    return nullptr;
  }
  return trend;
}

long TTrend::ITrend(long tolerance) {
  reserved = 0;
  first_mean = 0;
  last_mean = 0;
  adds = 0;
  weight = 0;
  spread = 0;
  avg_var = 0;
  tol = tolerance;
  return IDArray(sizeof(Cluster), 0) != 0 ? 1 : 0;
}

// The farthest a value may lie from the cluster's mean and still join it: the larger of a limit
// from the whole trend and one from the tolerance. With tol 8 and no deviation in the cluster, the
// second is 11.5, rounded to 12.
long TTrend::Limit(const Cluster& c) const {
  long t1 = 0;
  if (avg_var != 0) {
    t1 = trd::RoundFixed(Wrap32(2 * int64_t{avg_var}));
  } else if (Clusters() >= trd::kSpreadClusters) {
    t1 = trd::RoundFixed(spread / static_cast<int32_t>(trd::kSpreadDivisor));
  }
  long t2 =
      c.var == 0 ? trd::RoundFixed(FixedMultiply(trd::kSingleMemberSlack, trd::WholeToFixed(tol))) : tol;
  return t1 > t2 ? t1 : t2;
}

// The average gap between neighbouring means: first 10, last 40 and four clusters give 30 / 3 =
// 10. first_mean and last_mean must be current before the call.
void TTrend::Respread() {
  long clusters = Clusters();
  if (clusters >= 2)
    spread = FixedDivide(trd::WholeToFixed(last_mean - first_mean), trd::WholeToFixed(clusters - 1));
}

// Relies on the clusters standing in ascending order: the first one whose max reaches v either
// contains it or lies wholly above it, which means v is in a gap.
long TTrend::FindCluster(long v) {
  for (long i = 0; i < Clusters(); ++i) {
    Cluster* c = ClusterAt(i);
    if (InCluster(c, v) != 0) return BeforeCluster(c, v) != 0 ? -1 : i;
  }
  return -1;
}

// A negative pos appends. The caller picks the position that keeps the order and updates adds, the
// end means and the spread itself.
long TTrend::NewCluster(long pos, long v) {
  Cluster c{v, 0, v, v, v, 1, v};
  unsigned long at = pos < 0 ? Count() : static_cast<unsigned long>(pos);
  return InsertEntry(at, reinterpret_cast<const char*>(&c)) < 0 ? 1 : 0;
}

// Decides whether a value outside all clusters may join a neighbour: i is the cluster just above
// it, negative when it lies beyond the last. Between means 10 and 30, 18 tries the lower cluster,
// while 20 is a tie and tries the upper.
long TTrend::Attach(long i, long v) {
  long candidate;
  long answer;
  if (i == 0) {
    candidate = 0;
    answer = kAttachHere;
  } else if (i < 0) {
    candidate = Clusters() - 1;
    answer = kAttachBefore;
  } else {
    long d1 = v - ClusterAt(i - 1)->mean;
    long d2 = ClusterAt(i)->mean - v;
    candidate = d1 < d2 ? i - 1 : i;
    answer = d1 < d2 ? kAttachBefore : kAttachHere;
  }
  const Cluster& c = *ClusterAt(candidate);
  return std::labs(c.mean - v) > Limit(c) ? kAttachNone : answer;
}

// Updates the cluster and the trend's totals, and answers on which side of the old mean the value
// fell, which Join uses as the direction for merging.
long TTrend::AddToCluster(long i, long v) {
  Cluster* c = ClusterAt(i);
  long oldMean = c->mean;
  int32_t oldCount = static_cast<int32_t>(c->count);
  int32_t n = oldCount + 1;
  Fixed oldVar = c->var;
  if (v > c->max) {
    c->max = v;
  } else if (v < c->min) {
    c->min = v;
  }
  c->count = n;
  adds += 1;
  // A single member has no deviation and is not counted, so the second member brings in both.
  weight += n == 2 ? 2 : 1;
  if (n <= 1) std::printf("DebugMsg: funky\r");
  if (weight <= 1) std::printf("DebugMsg: funky totalVar\r");
  int32_t d = static_cast<int32_t>(std::labs(v - oldMean));
  if (oldVar == 0) {
    // A cluster with one member at 10 that receives 14 gets a deviation of 4 / 2 = 2.0 and a mean
    // of 12.
    c->var = FixedDivide(trd::WholeToFixed(d), trd::WholeToFixed(n));
  } else {
    // Going on with 18: the distance is 6, inner is (2.0 x 3 + 6) / 3 = 4.0, the new deviation 2 x
    // 4.0 / 3, about 2.67, and the mean 14.
    int32_t inner = trd::Quotient(Wrap32(int64_t{trd::Product(oldVar, n)} + trd::WholeToFixed(d)), n);
    c->var = trd::Quotient(trd::Product(oldCount, inner), n);
  }
  c->sum += v;
  c->mean = trd::Quotient(static_cast<int32_t>(c->sum), n);
  Fixed newVar = c->var;
  long mean = c->mean;
  int64_t total =
      int64_t{trd::Product(newVar, n)} - trd::Product(oldVar, oldCount) + trd::Product(weight - 1, avg_var);
  avg_var = trd::Quotient(Wrap32(total), static_cast<int32_t>(weight));
  // Both end means are set before Respread reads them; a lone cluster is first and last at once.
  if (i == 0) first_mean = mean;
  if (i == Clusters() - 1) last_mean = mean;
  Respread();
  if (v == oldMean) return kAtMean;
  return v < oldMean ? kBelowMean : kAboveMean;
}

// Merges cluster i with the neighbour on the given side when they are close enough; j is the lower
// of the two. Answers 0 when there is no such neighbour.
long TTrend::MergeCheck(long i, long dir) {
  long j;
  if (dir == kMergeAfter) {
    if (i < 0 || i >= Clusters() - 1) return 0;
    j = i;
  } else if (dir == kMergeBefore) {
    if (i <= 0 || i >= Clusters()) return 0;
    j = i - 1;
  } else {
    return 0;
  }
  Cluster a = *ClusterAt(j);
  Cluster b = *ClusterAt(j + 1);
  long gap = b.mean - a.mean;
  bool merge;
  if (a.count == 1 || b.count == 1) {
    // A single member has no deviation to compare, so the trend's average decides; while that is
    // 0, only a gap of 0 or less merges.
    merge = gap <= trd::RoundFixed(Wrap32(2 * int64_t{avg_var}));
  } else {
    // A gap of 10 gives a share of about 4.0, so deviations of 2.5 and 2.0 merge and 2.0 and 1.5
    // do not.
    Fixed share = FixedMultiply(trd::kMergeFactor, FixedMultiply(trd::kHalf, trd::WholeToFixed(gap)));
    merge = share < Wrap32(int64_t{a.var} + b.var);
  }
  if (!merge) return 0;
  Merge(j, &a, &b);
  return 1;
}

long TTrend::Merge(long j, Cluster* a, Cluster* b) {
  // Copies: the entries move once they are deleted.
  Cluster ca = *a;
  Cluster cb = *b;
  int32_t na = static_cast<int32_t>(ca.count);
  int32_t nb = static_cast<int32_t>(cb.count);
  int32_t n = na + nb;
  long sum = ca.sum + cb.sum;
  long m = trd::Quotient(static_cast<int32_t>(sum), n);
  Fixed sa = na >= 3 ? FixedMultiply(ca.var, kFixedOne + VarStretch(na)) : ca.var;
  Fixed sb = nb >= 3 ? FixedMultiply(cb.var, kFixedOne + VarStretch(nb)) : cb.var;
  Fixed va;
  // The deviation of the lower cluster is taken at the new mean, sliding from its own value at its
  // mean to the widened one at its max. With mean 10, max 20, deviation 4.0 widened to 6.0 and a
  // new mean of 15, it is 5.0. Past the max the whole distance is added.
  if (m < ca.max) {
    va = Wrap32(int64_t{ca.var} +
                FixedDivide(FixedMultiply(trd::WholeToFixed(m - ca.mean), Wrap32(int64_t{sa} - ca.var)),
                            trd::WholeToFixed(ca.max - ca.mean)));
  } else {
    va = Wrap32(int64_t{sa} + trd::WholeToFixed(m - ca.max));
  }
  Fixed vb;
  if (cb.min < m) {
    vb = Wrap32(int64_t{cb.var} +
                FixedDivide(FixedMultiply(trd::WholeToFixed(cb.mean - m), Wrap32(int64_t{sb} - cb.var)),
                            trd::WholeToFixed(cb.mean - cb.min)));
  } else {
    vb = Wrap32(int64_t{sb} + trd::WholeToFixed(cb.min - m));
  }
  Fixed var = trd::Quotient(Wrap32(int64_t{trd::Product(va, na)} + trd::Product(vb, nb)), n);
  // The lower cluster supplies the min and the upper one the max, which holds because the clusters
  // are in order.
  Cluster merged{m, var, sum, ca.min, cb.max, n, m};
  DeleteEntries(static_cast<unsigned long>(j), 2);
  // The two entries just deleted left room: this insertion does not allocate.
  if (InsertEntry(static_cast<unsigned long>(j), reinterpret_cast<const char*>(&merged)) < 0) return 1;
  if (j == 0) {
    first_mean = m;
  } else if (j == Clusters() - 1) {
    last_mean = m;
  }
  Respread();
  // The average still rests on the old weight, so that is kept for the total before single members
  // are counted in.
  long oldWeight = weight;
  if (na == 1) weight += 1;
  if (nb == 1) weight += 1;
  int64_t total = int64_t{trd::Product(avg_var, oldWeight)} - trd::Product(cb.var, nb) -
                  trd::Product(ca.var, na) + trd::Product(var, n);
  avg_var = trd::Quotient(Wrap32(total), static_cast<int32_t>(weight));
  return 0;
}

// Adds the value to cluster k and merges as far as possible; the answer is the index of the
// cluster that finally holds it. With add at 0 nothing changes.
long TTrend::Join(long k, long v, unsigned char add) {
  if (add == 0) return k;
  long dir = AddToCluster(k, v);
  if (MergeCheck(k, dir) == 0) return k;
  // Merging goes on in alternation: after a merge with the cluster after, the one before is tried;
  // after a merge with the one before (the merged cluster now at k - 1), the one after.
  for (;;) {
    if (dir != kMergeBefore) {
      dir = kMergeBefore;
      if (MergeCheck(k, dir) == 0) return k;
    } else {
      k -= 1;
      dir = kMergeAfter;
      if (MergeCheck(k, dir) == 0) return k;
    }
  }
}

// Places v in the trend and writes the rep of its cluster to out, or v itself when it stands
// alone. With add at 0 it only reports where v would go. The answer is 0 unless a new cluster
// could not be inserted.
long TTrend::AddToTrend(long v, long* out, unsigned char add) {
  long clusters = Clusters();
  if (clusters == 0) {
    long failed = 0;
    if (add != 0) {
      failed = NewCluster(-1, v);
      first_mean = v;
      last_mean = v;
      adds += 1;
    }
    if (out != nullptr) *out = v;
    return failed;
  }
  long join = -1;
  for (long i = 0; i < clusters && join < 0; ++i) {
    Cluster* c = ClusterAt(i);
    if (BeforeCluster(c, v) != 0) {
      long r = Attach(i, v);
      if (r == kAttachNone) {
        long failed = 0;
        if (add != 0) {
          adds += 1;
          if (i == 0) first_mean = v;
          // Divides by the old number of clusters, which is the number of gaps once the new one is
          // inserted.
          spread = FixedDivide(trd::WholeToFixed(last_mean - first_mean), trd::WholeToFixed(clusters));
          failed = NewCluster(i, v);
        }
        if (out != nullptr) *out = v;
        return failed;
      }
      join = r == kAttachBefore ? i - 1 : i;
    } else if (InCluster(c, v) != 0) {
      join = i;
    }
  }
  // No cluster contains v or lies above it, so v is beyond the last one.
  if (join < 0) {
    if (Attach(-1, v) == kAttachNone) {
      long failed = 0;
      if (add != 0) {
        adds += 1;
        last_mean = v;
        spread = FixedDivide(trd::WholeToFixed(v - first_mean), trd::WholeToFixed(clusters));
        failed = NewCluster(-1, v);
      }
      if (out != nullptr) *out = v;
      return failed;
    }
    join = clusters - 1;
  }
  join = Join(join, v, add);
  // Read after Join, because merging can change both the index and the rep.
  if (out != nullptr) *out = ClusterAt(join)->rep;
  return 0;
}
