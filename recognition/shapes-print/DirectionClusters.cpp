// Direction clusters: folding, axis decisions, length groups, axis stuffing, merging and relating.
#include "recognition/shapes-print/DirectionClusters.h"

#include <cstdlib>
#include <cstring>

#include "base/Angles.h"
#include "recognition/shapes-print/Trend.h"

namespace direction_clusters_cpp {
namespace {

// Perpendicular partners lie this close to a right angle (degrees).
constexpr long kPartnerLow = 82;
constexpr long kPartnerHigh = 98;
// An axis direction lies within this of its axis.
constexpr long kAxisSlop = 9;

// The bounds are strict and in whole degrees: 8 and 172 count as vertical, 9 and 171 as no axis,
// and 82 to 98 as horizontal.
long AxisOf(long angle) {
  if (std::labs(angle) < kAxisSlop || std::labs(angle - 180) < kAxisSlop) return kAxisVertical;
  if (std::labs(angle - 90) < kAxisSlop) return kAxisHorizontal;
  return kAxisNone;
}

// Removes cluster at, moving the later ones down; side records above at are lowered.
void RemoveCluster(long at, long* ncl, AngCluster* clusters, long nsides, SideMap* map) {
  // Partner, bisector and pair indexes are not renumbered here, so the clusters must not have been
  // related yet.
  for (long k = at; k + 1 < *ncl; ++k)
    clusters[k] = clusters[k + 1];
  --*ncl;
  for (long s = 0; s < nsides && s < kMaxBeautifiedSides; ++s)
    if (map->side[s].cluster > at) --map->side[s].cluster;
}

// Inserts an empty axis cluster at, moving the later ones up; side records at or above it are raised.
void InsertAxisCluster(long at, long angle, long axis, long* ncl, AngCluster* clusters, long nsides,
                       SideMap* map) {
  // Copying starts at the top so that no cluster is overwritten before it has moved. The array
  // needs a free slot at *ncl, which StuffAxes checks beforehand.
  for (long k = *ncl; k > at; --k)
    clusters[k] = clusters[k - 1];
  ClearCluster(&clusters[at]);
  clusters[at].angle = angle;
  clusters[at].axis = axis;
  ++*ncl;
  for (long s = 0; s < nsides && s < kMaxBeautifiedSides; ++s)
    if (map->side[s].cluster >= at) ++map->side[s].cluster;
}

void MakePartners(AngCluster* clusters, long i, long j) {
  clusters[i].partner = j;
  clusters[j].partner = i;
}

}  // namespace
}  // namespace direction_clusters_cpp

namespace dcl = direction_clusters_cpp;

void ClearCluster(AngCluster* cluster) {
  std::memset(cluster, 0, sizeof *cluster);
  // Index 0 is a real cluster, so zero cannot mean "no link"; RelateAngs tests both fields against
  // -1.
  cluster->partner = -1;
  cluster->bisector = -1;
}

void PlaceAngle(long* a, long* lo1, long* hi2, long* hi1, long* lo2) {
  // Gives a line one number whichever way it was drawn. Angles are kept in the window (lo1, hi2],
  // where lo2 is lo1 + 180 and hi1 is hi2 - 180; the updates below change these in pairs, so the
  // relation lasts if it held on entry.
  if (*a > *hi2) {
    *a -= 180;
  } else if (*a <= *lo1) {
    *a += 180;
  }
  if (*a > *lo2) {
    long t = *a - 180;
    // Both a and a - 180 fit the window here, so the nearer end is pulled in until only one fits.
    // With lo1 = -20 and hi2 = 200, 165 raises lo1 to -15 and stays 165, while 190 lowers hi2 to
    // 190 and becomes 10.
    if (*hi2 - *a > t - *lo1) {
      *lo1 = t;
      *lo2 = *a;
    } else {
      *hi2 = *a;
      *a = t;
      *hi1 = t;
    }
  } else if (*a <= *hi1) {
    // The mirror case, for an angle in the low overlap. In the same window -15 becomes 165, the
    // number its opposite direction gets above.
    if (*hi2 - *a - 180 > *a - *lo1) {
      *lo1 = *a;
      *a += 180;
      *lo2 = *a;
    } else {
      *hi2 = *a + 180;
      *hi1 = *a;
    }
  }
}

long AxisAngle(long axis, long* a) {
  if (axis == kAxisHorizontal) {
    // Only the near bound is tested, so the axis must already be known to fit: 97 becomes 90, but
    // so would 120. A result of 0 leaves the angle unchanged.
    if (*a > 81) {
      *a = 90;
      return 1;
    }
    if (*a < -81) {
      *a = -90;
      return 1;
    }
    return 0;
  }
  if (axis == kAxisVertical) {
    if (*a > 171) {
      *a = 180;
      return 1;
    }
    if (*a < -171) {
      *a = -180;
      return 1;
    }
    if (std::labs(*a) < 9) {
      *a = 0;
      return 1;
    }
  }
  return 0;
}

long Inserter(long side, long len, long angle, long* c, unsigned char* all_axis, long* ncl,
              AngCluster* clusters, TTrend* angles, long nsides, SideMap* map) {
  // A result of 1 means that the side was not placed. The index c is also an output, since
  // absorbing a cluster can change it.
  if (*c < 0 || *c >= *ncl) return 1;
  AngCluster* cl = &clusters[*c];
  // 1.-2. The first side decides the cluster's axis; a neighbour of the same axis absorbs it.
  if (cl->count == 0) {
    long axis = dcl::AxisOf(angle);
    if (axis == kAxisNone) {
      *all_axis = 0;
    } else {
      cl->axis = axis;
      // The cluster is still empty, so dropping it loses no sides. If the left neighbour absorbs
      // it, c moves down by one; if the right one does, that neighbour slides into place c and the
      // index stands.
      if (*c > 0 && clusters[*c - 1].axis == axis) {
        dcl::RemoveCluster(*c, ncl, clusters, nsides, map);
        if (angles != nullptr) angles->Merge(*c - 1, angles->ClusterAt(*c - 1), angles->ClusterAt(*c));
        *c -= 1;
      } else if (*c + 1 < *ncl && clusters[*c + 1].axis == axis) {
        dcl::RemoveCluster(*c, ncl, clusters, nsides, map);
        if (angles != nullptr) angles->Merge(*c, angles->ClusterAt(*c), angles->ClusterAt(*c + 1));
      }
      // The absorbing neighbour may already hold length groups, so the search below has to run on
      // it.
      cl = &clusters[*c];
    }
  }
  // 3. Into its length group, a new group where its length falls.
  long at = 0;
  // Entries are kept in ascending order of length, which lets the search stop at the first longer
  // key and makes entries[0] the shortest, as RelateAngs expects.
  for (; at < cl->count; ++at) {
    LengthEntry& e = cl->entries[at];
    if (e.key == len) {
      LengthList& list = cl->lists[e.list];
      // More than 8 equal parallel sides do not fit a group: the shape is refused.
      if (list.members >= kMaxGroupSides) return 1;
      list.sides[list.members++] = side;
      return 0;
    }
    if (e.key > len) break;
  }
  if (cl->count >= kMaxLengthGroups) return 1;
  // Only the entries shift; the lists stay in order of arrival and are reached through the entry's
  // list index. With keys 40 and 70, a length of 55 goes to entry 1, 70 moves to entry 2, and the
  // new group uses list 2.
  for (long k = cl->count; k > at; --k)
    cl->entries[k] = cl->entries[k - 1];
  cl->entries[at] = LengthEntry{len, cl->count, -1, 0};
  cl->lists[cl->count].members = 1;
  cl->lists[cl->count].sides[0] = side;
  cl->count += 1;
  cl->angle = angle;
  return 0;
}

void StuffAxes(long* ncl, AngCluster* clusters, long nsides, SideMap* map) {
  bool vertical = false, horizontal = false;
  for (long k = 0; k < *ncl; ++k) {
    if (clusters[k].axis == kAxisVertical) vertical = true;
    if (clusters[k].axis == kAxisHorizontal) horizontal = true;
  }
  long missing = (vertical ? 0 : 1) + (horizontal ? 0 : 1);
  if (missing == 0) return;
  // Here 9 signals a lack of room, not nine filled clusters: nothing is inserted. Seven clusters
  // with one axis missing still fit, but seven with both missing do not.
  if (*ncl + missing >= 9) {
    *ncl = 9;
    return;
  }
  if (!vertical) {
    // Inserting before the first larger angle keeps the clusters ascending, which RelateAngs
    // relies on. Angles -30 and 40 become -30, 0, 40, and the horizontal step then appends 90.
    long at = 0;
    while (at < *ncl && clusters[at].angle <= 0)
      ++at;
    dcl::InsertAxisCluster(at, 0, kAxisVertical, ncl, clusters, nsides, map);
  }
  if (!horizontal) {
    long at = 0;
    while (at < *ncl && clusters[at].angle <= 90)
      ++at;
    dcl::InsertAxisCluster(at, 90, kAxisHorizontal, ncl, clusters, nsides, map);
  }
}

long BisectTest(const AngCluster* clusters, long i, long j, long k) {
  if (clusters[i].axis != kAxisNone || clusters[k].axis != kAxisNone) return 0;
  long aj = clusters[j].angle;
  // The sum is twice the distance of j from the midpoint of i and k, so j may be off by at most 4
  // degrees. For 50, 90 and 126 it is 4 and passes; with 120 as the last angle it is 10 and fails.
  return std::labs((aj - clusters[k].angle) + (aj - clusters[i].angle)) < 9 ? 1 : 0;
}

long MergeClusters(long i, long* ncl, AngCluster* clusters, long nsides, SideMap* map) {
  if (i < 0 || i + 1 >= *ncl) return 0;
  // A copy is needed because the array is edited while the groups are being moved. The new angle
  // is the plain mean in whole degrees, whatever the number of sides: 50 and 57 give 53.
  AngCluster next = clusters[i + 1];
  clusters[i].angle = (clusters[i].angle + next.angle) / 2;
  long mean = clusters[i].angle;
  unsigned char all_axis = 1;
  long failed = 0;
  long count = *ncl;
  for (long g = 0; g < next.count; ++g) {
    const LengthEntry& e = next.entries[g];
    const LengthList& list = next.lists[e.list];
    for (long m = 0; m < list.members; ++m) {
      // Inserter may change the index and the count it is given, so it works on copies. A refusal
      // is remembered but does not stop the loop, so the removal and renumbering below still take
      // place.
      long c = i;
      long n = count;
      if (Inserter(list.sides[m], e.key, mean, &c, &all_axis, &n, clusters, nullptr, nsides, map) != 0)
        failed = 1;
      if (list.sides[m] >= 0 && list.sides[m] < kMaxBeautifiedSides) map->side[list.sides[m]].cluster = i;
    }
  }
  // Inserter set the angle of new groups to the mean already taken.
  clusters[i].angle = mean;
  for (long k = i + 1; k + 1 < *ncl; ++k)
    clusters[k] = clusters[k + 1];
  --*ncl;
  for (long s = 0; s < nsides && s < kMaxBeautifiedSides; ++s)
    if (map->side[s].cluster > i) --map->side[s].cluster;
  // Links to the merged cluster i + 1 now name i, and later ones move down by one: with i = 2, 3
  // becomes 2 and 5 becomes 4.
  for (long k = 0; k < *ncl; ++k) {
    if (clusters[k].partner > i) --clusters[k].partner;
    if (clusters[k].bisector > i) --clusters[k].bisector;
  }
  return failed;
}

// Takes clusters in ascending order of angle and gives each i at most one relation, to a later
// cluster. A result of 0 means refusal: a merge failed, an axis angle did not fit, or an axis had
// no room for another pair.
long RelateAngs(long* ncl, AngCluster* clusters, long nsides, SideMap* map) {
  for (long i = 0; i < *ncl; ++i) {
    AngCluster* ci = &clusters[i];
    if (ci->partner != -1 || ci->bisector != -1) continue;
    for (long j = i + 1; j < *ncl; ++j) {
      // Angles ascend, so once the gap exceeds 98 degrees no later j can be closer.
      if (clusters[j].angle - clusters[i].angle > dcl::kPartnerHigh) break;
      if (clusters[j].bisector != -1) continue;
      AngCluster* cj = &clusters[j];
      ci = &clusters[i];
      // 1. Perpendicular partners.
      if (cj->partner == -1) {
        // Two axis clusters become partners without a test of their gap, each first set to its
        // exact axis angle.
        if (ci->axis != kAxisNone && cj->axis != kAxisNone) {
          AxisAngle(ci->axis, &ci->angle);
          AxisAngle(cj->axis, &cj->angle);
          dcl::MakePartners(clusters, i, j);
          break;
        }
        if (cj->angle - ci->angle >= dcl::kPartnerLow) {
          // The deviation from a right angle is shared equally: 10 and 104 become 12 and 102.
          ci->angle = (ci->angle + cj->angle - 90) / 2;
          cj->angle = ci->angle + 90;
          ci->slope = SlopeFromAngle(ci->angle);
          cj->slope = SlopeFromAngle(cj->angle);
          dcl::MakePartners(clusters, i, j);
          break;
        }
      }
      // 2. An axis cluster halfway between i and a later cluster k mirrors them.
      if (cj->axis == kAxisNone || ci->axis != kAxisNone) continue;
      long k = j + 1;
      for (; k < *ncl; ++k)
        if (clusters[k].axis == kAxisNone && BisectTest(clusters, i, j, k) != 0) break;
      if (k >= *ncl) continue;
      long spread = clusters[k].angle - ci->angle;
      // Entry 0 holds the shortest length. Nearly perpendicular clusters whose shortest lengths
      // differ are not mirrored, which leaves them free to become partners at a later j; with
      // equal lengths they are mirrored like the sides of a diamond.
      if (ci->entries[0].key != clusters[k].entries[0].key && spread >= dcl::kPartnerLow &&
          spread <= dcl::kPartnerHigh)
        continue;
      long aj = cj->angle;
      if (i + 1 != k && clusters[i + 1].axis == kAxisNone && clusters[k].axis == kAxisNone &&
          std::labs((aj - clusters[i + 1].angle) + (aj - clusters[k].angle)) <= 8) {
        // Cluster i + 1 mirrors k as well, so it joins i: around 90 with k at 128, both 50 and 54
        // qualify and become 52. It lay below j and k, so both indexes drop by one.
        if (MergeClusters(i, ncl, clusters, nsides, map) != 0) return 0;
        --j;
        --k;
      } else if (k + 1 < *ncl && clusters[k + 1].axis == kAxisNone &&
                 std::labs((aj - clusters[k + 1].angle) + (aj - clusters[i].angle)) <= 8) {
        // The merged cluster lies above k, so i, j and k keep their places.
        if (MergeClusters(k, ncl, clusters, nsides, map) != 0) return 0;
      }
      ci = &clusters[i];
      cj = &clusters[j];
      AngCluster* ck = &clusters[k];
      if (AxisAngle(cj->axis, &cj->angle) == 0) return 0;
      // Half the spread is laid off on both sides of the exact axis: 50 and 126 around 90 give h =
      // 38 and become 52 and 128.
      long h = (ck->angle - ci->angle) / 2;
      ci->angle = cj->angle - h;
      ck->angle = cj->angle + h;
      ci->slope = SlopeFromAngle(ci->angle);
      ck->slope = SlopeFromAngle(ck->angle);
      if (cj->pair_count >= kMaxMirrorPairs) return 0;
      cj->pairs[cj->pair_count][0] = i;
      cj->pairs[cj->pair_count][1] = k;
      cj->pair_count += 1;
      // The bisector link keeps both clusters out of later rounds, whether as i or as j.
      ci->bisector = j;
      ck->bisector = j;
      break;
    }
    // 3. A free cluster keeps the slope of its own angle.
    ci = &clusters[i];
    if (ci->axis == kAxisNone && ci->pair_count == 0 && ci->partner == -1 && ci->bisector == -1)
      ci->slope = SlopeFromAngle(ci->angle);
  }
  return 1;
}
