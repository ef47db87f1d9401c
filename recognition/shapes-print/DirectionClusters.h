// Direction clusters and the side map of a polygon being beautified: the sides are sorted into
// clusters of one direction (whole degrees, a side and its reverse folded onto one value), each split
// into groups of one length; clusters on the axes are recognized and merged, nearly perpendicular
// clusters become exact partners, and an axis cluster lying halfway between two clusters becomes
// their mirror axis. Indices kept in side records and in partner and bisector fields stay consistent
// through every insertion, removal and merge.
#pragma once

#include "base/FixedMath.h"

class TTrend;

constexpr long kMaxAngClusters = 8;
constexpr long kMaxLengthGroups = 5;
constexpr long kMaxGroupSides = 8;
constexpr long kMaxMirrorPairs = 4;
// The most sides a beautified polygon has (17 distinct key points).
constexpr long kMaxBeautifiedSides = 17;

constexpr long kAxisNone = 0;
constexpr long kAxisVertical = 1;
constexpr long kAxisHorizontal = 2;

struct LengthList {
  long members;
  long sides[kMaxGroupSides];
};

struct LengthEntry {
  long key;     // the group's length, whole pixels
  long list;    // index into lists, in order of creation
  long ref;     // the entry this length is a whole multiple of, -1 none
  long factor;  // that multiple
};

struct AngCluster {
  long angle;     // degrees
  long partner;   // perpendicular partner cluster, -1 none
  long bisector;  // the axis cluster mirroring this one onto another, -1 none
  long axis;      // kAxisNone, kAxisVertical, kAxisHorizontal
  Fixed slope;
  long count;  // length groups
  LengthList lists[kMaxLengthGroups];
  LengthEntry entries[kMaxLengthGroups];  // ascending key
  long pair_count;
  long pairs[kMaxMirrorPairs][2];
};

struct SideRecord {
  long cluster;
  long pos;  // entry in the cluster
  long len;  // the length group's length, whole pixels
  long sx;   // signs -1, 0, +1 of the side's x and y extents
  long sy;
};

// The side map ('GSSA'): measured lengths and folded directions, and a record per side.
struct SideMap {
  long length[kMaxBeautifiedSides];
  long direction[kMaxBeautifiedSides];
  SideRecord side[kMaxBeautifiedSides];
};
constexpr unsigned long kSideMapHandleName = 0x47535341;  // 'GSSA'

// Folds the direction a into the running window lo1 .. hi2 (starting at -45, 225, 45, 135).
void PlaceAngle(long* a, long* lo1, long* hi2, long* hi1, long* lo2);
// Snaps a onto its axis; 1 when it snapped.
long AxisAngle(long axis, long* a);
// Adds the side to its direction cluster c (merging neighbouring clusters of one axis, the trend's
// clusters too when a trend is given). 0, or 1 when the cluster cannot take it (a sixth length group
// or a ninth side of one length).
long Inserter(long side, long len, long angle, long* c, unsigned char* all_axis, long* ncl,
              AngCluster* clusters, TTrend* angles, long nsides, SideMap* map);
// Inserts the missing axis clusters; ncl becomes 9 (nothing inserted) when they would not fit.
void StuffAxes(long* ncl, AngCluster* clusters, long nsides, SideMap* map);
// 1 when neither i nor k is an axis cluster and cluster j lies halfway between them.
long BisectTest(const AngCluster* clusters, long i, long j, long k);
// Merges cluster i + 1 into cluster i; 1 when a side could not be moved over.
long MergeClusters(long i, long* ncl, AngCluster* clusters, long nsides, SideMap* map);
// Makes partners and mirror axes; 0 when a bisecting axis cluster cannot be put on its axis.
long RelateAngs(long* ncl, AngCluster* clusters, long nsides, SideMap* map);
// An empty cluster: no partner, no bisector, no axis, no groups, no pairs.
void ClearCluster(AngCluster* cluster);
