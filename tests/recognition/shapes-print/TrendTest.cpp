// Trends: the edge cases of joining, starting and merging clusters as a table, classification without
// adding, the two debugging lines of an inconsistent cluster, and a seeded model check of streams of
// side lengths and directions with the trend's invariants checked after every value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "recognition/shapes-print/Trend.h"

namespace trend_test {
namespace {

constexpr Fixed kOne = 65536;

// A trend disposed at the end of the test.
struct Trend {
  TTrend* t;
  explicit Trend(long tol) : t(TTrend::Make(tol)) {}
  Trend(const Trend&) = delete;
  Trend& operator=(const Trend&) = delete;
  ~Trend() {
    if (t != nullptr) t->Dispose();
  }
  TTrend* operator->() const { return t; }
  long Add(long v) {
    long out = -12345;
    EXPECT_EQ(t->AddToTrend(v, &out, 1), 0);
    return out;
  }
  long Classify(long v) {
    long out = -12345;
    EXPECT_EQ(t->AddToTrend(v, &out, 0), 0);
    return out;
  }
  std::vector<Cluster> Clusters() const {
    std::vector<Cluster> all;
    for (long i = 0; i < t->Clusters(); ++i)
      all.push_back(*t->ClusterAt(i));
    return all;
  }
  void Put(const Cluster& c) { t->InsertEntry(t->Count(), reinterpret_cast<const char*>(&c)); }
};

// The statistics of a trend, compared before and after a classification.
struct Statistics {
  long first_mean, last_mean, adds, weight;
  Fixed spread, avg_var;
  bool operator==(const Statistics&) const = default;
};
Statistics StatisticsOf(const TTrend* t) {
  return {t->first_mean, t->last_mean, t->adds, t->weight, t->spread, t->avg_var};
}

bool SameClusters(const std::vector<Cluster>& a, const std::vector<Cluster>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Cluster)) == 0);
}

TEST(Trend, AnEqualSecondValueJoinsWithoutDeviation) {
  Trend t(6);
  EXPECT_EQ(t.Add(50), 50);
  EXPECT_EQ(t.Add(50), 50);
  ASSERT_EQ(t->Clusters(), 1);
  const Cluster& c = *t->ClusterAt(0);
  EXPECT_EQ(c.count, 2);
  EXPECT_EQ(c.var, 0);
  EXPECT_EQ(t->weight, 2);
  EXPECT_EQ(t->adds, 2);
}

// With tol 6 a one-member cluster accepts values within round(1.4375 x 6) = 9 of its mean.
TEST(Trend, ValuesJoinWithinTheLimitOfTheCluster) {
  struct Case {
    std::vector<long> values;
    long clusters;
    long lastRep;
    long firstMin;
  };
  const Case cases[] = {
      {{100, 108}, 1, 100, 100},      {{100, 109}, 1, 100, 100},      {{100, 110}, 2, 110, 100},
      {{100, 93}, 1, 100, 93},  // below the first cluster, within its limit: joins, its min moves down
      {{100, 90}, 2, 100, 90},        {{100, 140, 120}, 3, 140, 100}, {{100, 140, 123}, 3, 140, 100},
      {{100, 140, 133}, 2, 140, 100},  // nearer the cluster after: joins it
      {{100, 140, 107}, 2, 140, 100},  // nearer the cluster before: joins it
  };
  for (const Case& c : cases) {
    Trend t(6);
    for (long v : c.values)
      t.Add(v);
    EXPECT_EQ(t->Clusters(), c.clusters) << c.values.back();
    EXPECT_EQ(t->ClusterAt(t->Clusters() - 1)->rep, c.lastRep) << c.values.back();
    EXPECT_EQ(t->ClusterAt(0)->min, c.firstMin) << c.values.back();
  }
}

TEST(Trend, TheLimitGrowsWithTheDeviationsAndTheSpread) {
  Trend t(6);
  Cluster single{100, 0, 100, 100, 100, 1, 100};
  Cluster grown{100, 3 * kOne, 200, 98, 102, 2, 100};
  EXPECT_EQ(t->Limit(single), 9);
  EXPECT_EQ(t->Limit(grown), 6);
  t->avg_var = 5 * kOne + kOne / 2;  // 2 x 5.5 = 11
  EXPECT_EQ(t->Limit(single), 11);
  t->avg_var = 0;
  t->spread = 60 * kOne;  // a fifth of it counts only with three clusters or more
  EXPECT_EQ(t->Limit(grown), 6);
  for (long v : {10, 70, 130})
    t.Put({v, 0, v, v, v, 1, v});
  EXPECT_EQ(t->Limit(grown), 12);
}

TEST(Trend, GrownClustersMergeWhenTheirDeviationsOverlap) {
  struct Case {
    Cluster a;
    Cluster b;
    Fixed avgVar;
    long merged;
  };
  const Case cases[] = {
      // Two two-member clusters whose means differ by less than 2.5 times the sum of their deviations.
      {{100, 3 * kOne, 200, 97, 103, 2, 100}, {110, 2 * kOne, 220, 108, 112, 2, 110}, 0, 1},
      {{100, 2 * kOne, 200, 98, 102, 2, 100}, {110, 3 * kOne / 2, 220, 109, 111, 2, 110}, 0, 0},
      // A one-member cluster merges when the gap is within round(2 x avg_var).
      {{100, 0, 100, 100, 100, 1, 100}, {110, 2 * kOne, 220, 108, 112, 2, 110}, 5 * kOne, 1},
      {{100, 0, 100, 100, 100, 1, 100}, {111, 2 * kOne, 222, 109, 113, 2, 111}, 5 * kOne, 0},
  };
  for (const Case& c : cases) {
    Trend t(6);
    t.Put(c.a);
    t.Put(c.b);
    t->avg_var = c.avgVar;
    t->weight = (c.a.count > 1 ? c.a.count : 0) + (c.b.count > 1 ? c.b.count : 0);
    EXPECT_EQ(t->MergeCheck(0, kMergeAfter), c.merged) << c.b.mean;
    if (c.merged == 0) {
      EXPECT_EQ(t->Clusters(), 2);
      EXPECT_EQ(t->MergeCheck(1, kMergeBefore), 0);
      continue;
    }
    ASSERT_EQ(t->Clusters(), 1);
    const Cluster& m = *t->ClusterAt(0);
    long n = c.a.count + c.b.count;
    EXPECT_EQ(m.count, n);
    EXPECT_EQ(m.mean, (c.a.sum + c.b.sum) / n);
    EXPECT_EQ(m.rep, m.mean);
    EXPECT_EQ(m.min, c.a.min);
    EXPECT_EQ(m.max, c.b.max);
    EXPECT_EQ(t->weight, n);
    EXPECT_EQ(t->first_mean, m.mean);
  }
  // Nothing to merge beyond the ends.
  Trend t(6);
  t.Put({100, 0, 100, 100, 100, 1, 100});
  EXPECT_EQ(t->MergeCheck(0, kMergeBefore), 0);
  EXPECT_EQ(t->MergeCheck(0, kMergeAfter), 0);
  EXPECT_EQ(t->MergeCheck(0, kAtMean), 0);
}

TEST(Trend, VarStretchShrinksWithTheClusterSize) {
  EXPECT_EQ(VarStretch(2), 0);
  EXPECT_EQ(VarStretch(3), kOne / 2);
  EXPECT_EQ(VarStretch(4), 21845);
  EXPECT_EQ(VarStretch(9), kOne / 5);
}

TEST(Trend, ClassifyingWithoutAddingChangesNothing) {
  Trend t(7);
  for (long v : {10, 12, 50, 90, 91, 170})
    t.Add(v);
  std::vector<Cluster> before = t.Clusters();
  Statistics statistics = StatisticsOf(t.t);
  for (long v : {-30, 11, 13, 30, 55, 89, 95, 130, 175, 400}) {
    long rep = t.Classify(v);
    long held = t->FindCluster(v);
    if (held >= 0) {
      EXPECT_EQ(rep, t->ClusterAt(held)->rep) << v;
    }
  }
  EXPECT_TRUE(SameClusters(t.Clusters(), before));
  EXPECT_TRUE(StatisticsOf(t.t) == statistics);
  EXPECT_EQ(t.Classify(11), 10);
  EXPECT_EQ(t.Classify(57), 50);  // within round(1.4375 x 7) = 10 of the single 50
  EXPECT_EQ(t.Classify(65), 65);  // would start a cluster of its own
  long untouched = 0;
  EXPECT_EQ(Trend(7)->AddToTrend(5, &untouched, 0), 0);
  EXPECT_EQ(untouched, 5);
}

// Adding to a cluster that claims no members: the two lines, each ended by a carriage return.
TEST(Trend, AnInconsistentClusterWritesItsDebuggingLines) {
  Trend t(6);
  t.Put({0, 0, 0, 0, 0, 0, 0});
  testing::internal::CaptureStdout();
  t->AddToCluster(0, 40);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "DebugMsg: funky\rDebugMsg: funky totalVar\r");
  testing::internal::CaptureStdout();
  t->AddToCluster(0, 41);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// ----- The model check -----

// The invariants of a trend after each value: clusters sorted and disjoint by [min, max], counts
// adding up to the values added, weight the members of the clusters of two or more, means within
// their clusters, and every value added so far held by a cluster whose rep classification gives.
void CheckTrend(Trend& t, const std::vector<long>& added, const char* what, int trial) {
  long total = 0, weight = 0;
  for (long i = 0; i < t->Clusters(); ++i) {
    const Cluster& c = *t->ClusterAt(i);
    ASSERT_LE(c.min, c.max) << what << trial;
    ASSERT_GE(c.count, 1) << what << trial;
    EXPECT_LE(c.min, c.mean) << what << trial;
    EXPECT_LE(c.mean, c.max) << what << trial;
    EXPECT_EQ(c.mean, c.sum / c.count) << what << trial;
    if (i > 0) {
      ASSERT_LT(t->ClusterAt(i - 1)->max, c.min) << what << trial;
    }
    total += c.count;
    if (c.count >= 2) weight += c.count;
  }
  EXPECT_EQ(total, static_cast<long>(added.size())) << what << trial;
  EXPECT_EQ(t->adds, static_cast<long>(added.size())) << what << trial;
  EXPECT_EQ(t->weight, weight) << what << trial;
  for (long v : added) {
    long held = t->FindCluster(v);
    ASSERT_GE(held, 0) << what << trial << " value " << v;
    EXPECT_EQ(t.Classify(v), t->ClusterAt(held)->rep) << what << trial << " value " << v;
  }
}

// Streams as equation finding feeds them: the side lengths of a polygon of up to 17 sides in whole
// pixels (tolerance 6) and its folded directions in whole degrees (tolerance 7), drawn around a few
// true values with a hand's scatter; a few longer streams besides.
TEST(Trend, RandomStreamsOfLengthsAndDirectionsKeepTheInvariants) {
  std::mt19937 random(1217);
  auto pick = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(random); };
  struct Kind {
    const char* name;
    long tol;
    long lo;
    long hi;
  };
  const Kind kinds[] = {{"lengths ", 6, 5, 300}, {"directions ", 7, -45, 225}};
  long merges = 0;
  for (const Kind& kind : kinds) {
    for (int trial = 0; trial < 400; ++trial) {
      Trend t(kind.tol);
      std::vector<long> truths;
      for (long k = pick(1, 5); k > 0; --k)
        truths.push_back(pick(kind.lo, kind.hi));
      long scatter = pick(0, 12);
      long count = trial % 10 == 0 ? pick(18, 60) : pick(2, 17);
      std::vector<long> added;
      for (long k = 0; k < count; ++k) {
        long v = truths[pick(0, static_cast<long>(truths.size()) - 1)] + pick(-scatter, scatter);
        long out = 0;
        long clusters = t->Clusters();
        ASSERT_EQ(t->AddToTrend(v, &out, 1), 0);
        if (t->Clusters() < clusters) ++merges;
        added.push_back(v);
        long held = t->FindCluster(v);
        ASSERT_GE(held, 0);
        EXPECT_EQ(out, t->ClusterAt(held)->rep) << kind.name << trial;
        CheckTrend(t, added, kind.name, trial);
        if (HasFatalFailure()) return;
      }
    }
  }
  EXPECT_GT(merges, 20);
}

}  // namespace
}  // namespace trend_test
