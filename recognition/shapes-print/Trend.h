// Trends: a stream of whole-number measurements (side lengths, side directions, circle positions and
// sizes) gathered into clusters of similar values, merged as they grow together, each with the value
// that stands for its members. The clusters are kept in ascending order of value and never overlap;
// the statistics use 32-bit products and truncating divisions, as the beautifier's tuning expects.
#pragma once

#include "base/FixedMath.h"
#include "recognition/framework/RecObjects.h"

struct Cluster {
  long mean;  // the members' truncated mean
  Fixed var;  // their mean deviation, 16.16
  long sum;
  long min;
  long max;
  long count;
  long rep;  // the value that stands for the cluster: its first value, or the mean after a merge
};

// Answers of `AddToCluster`: where the new value lay against the old mean. They are also the
// directions of `MergeCheck`: the neighbour before, the neighbour after.
constexpr long kAtMean = 0;
constexpr long kBelowMean = 1;
constexpr long kAboveMean = 2;
constexpr long kMergeBefore = 1;
constexpr long kMergeAfter = 2;
// Answers of `Attach`.
constexpr long kAttachNone = 0;
constexpr long kAttachBefore = 1;
constexpr long kAttachHere = 2;

class TTrend : public TDArray {
 public:
  // A new empty trend, or null (nothing left behind) when it cannot be set up.
  static TTrend* Make(long tol);
  // The same on an existing object: 1 on failure, 0 on success.
  long ITrend(long tol);

  // Classifies v and, when add is nonzero, adds it; out (when given) receives the value that stands
  // for v. Nonzero only when a new cluster could not be inserted.
  long AddToTrend(long v, long* out, unsigned char add);
  // The cluster that holds v, or -1.
  long FindCluster(long v);
  // Inserts a one-value cluster at pos (-1: at the end); 1 when the insertion fails, else 0.
  long NewCluster(long pos, long v);
  // Adds v to cluster i; kAtMean, kBelowMean or kAboveMean against the old mean.
  long AddToCluster(long i, long v);
  // For v lying before cluster i (i = -1: after the last): kAttachNone, kAttachBefore (the cluster
  // before) or kAttachHere (cluster i).
  long Attach(long i, long v);
  // Merges cluster i with its neighbour in direction dir when they have grown together; 1 when merged.
  long MergeCheck(long i, long dir);
  // Replaces clusters j and j + 1 (a and b) by one; 1 when the insertion fails, else 0.
  long Merge(long j, Cluster* a, Cluster* b);
  // The acceptance limit of a cluster: how far from its mean a value may lie to join it.
  long Limit(const Cluster& c) const;

  Cluster* ClusterAt(long i) { return reinterpret_cast<Cluster*>(GetEntry(static_cast<unsigned long>(i))); }
  long Clusters() const { return static_cast<long>(Count()); }

  long reserved = 0;    // set to 0 at creation, otherwise unused
  long first_mean = 0;  // mean of the first cluster
  long last_mean = 0;   // mean of the last cluster
  long adds = 0;        // values added since creation
  long weight = 0;      // members of the clusters of two or more
  Fixed spread = 0;     // (last_mean - first_mean) / (clusters - 1), 16.16
  Fixed avg_var = 0;    // the weight-weighted mean deviation of the clusters of two or more, 16.16
  long tol = 0;         // the tolerance given at creation, whole units

 private:
  // spread after first_mean, last_mean or the cluster count changed.
  void Respread();
  // Joins v to cluster k (when adding), merging as the clusters grow together; the new k.
  long Join(long k, long v, unsigned char add);
};

// Whether v lies before the cluster (min > v), and whether the cluster reaches v (max >= v).
long BeforeCluster(Cluster* c, long v);
long InCluster(Cluster* c, long v);
// How much a deviation grows when a cluster of n members is merged: 0 below 3, else 1 / (n/2 + 1).
Fixed VarStretch(long n);
