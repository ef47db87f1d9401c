// Stroke descriptors. Geometry is 16-bit with products in 64 bits (they equal the 32-bit ones
// wherever those do not overflow); ratios truncate toward zero and are kept within 16 bits: a
// slope steeper than 1500 is 32767 before it could wrap, and `crook` and `len_ratio` saturate.
#include "recognition/cursive-trajectory/StrokeDescriptors.h"

#include <cstdint>
#include <cstring>

#include "recognition/cursive-trajectory/LineGeometry.h"
#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

// clang-format off
const int16_t maxA_H_end[kSdsZones][kSdsZones] = {
    {55, -2, -2, -2, -2, -2, -2, -2, -2, -2},
    {55, 55, -2, -2, -2, -2, -2, -2, -2, -2},
    {55, 55, 55, -2, -2, -2, -2, -2, -2, -2},
    {55, 55, 55, 45, -2, -2, -2, -2, -2, -2},
    {45, 45, 55, 45, 50, -2, -2, -2, -2, -2},
    {45, 45, 45, 40, 50, 55, -2, -2, -2, -2},
    {25, 45, 45, 40, 45, 58, 60, -2, -2, -2},
    {25, 25, 45, 45, 45, 55, 65, 68, -2, -2},
    {22, 25, 25, 55, 45, 45, 68, 73, 73, -2},
    {22, 22, 25, 25, 45, 45, 45, 73, 75, 75},
};
// FieldSt tests this limit first: an entry below zero, -2 or -32767 alike, skips the scaling of
// all three limits, so the marker reaches the caller unchanged.
const int16_t maxCR_H_end[kSdsZones][kSdsZones] = {
    {20, -2, -2, -2, -2, -2, -2, -2, -2, -2},
    {20, 20, -2, -2, -2, -2, -2, -2, -2, -2},
    {20, 20, 20, -2, -2, -2, -2, -2, -2, -2},
    {18, 20, 20, 20, -2, -2, -2, -2, -2, -2},
    {15, 16, 20, 20, 20, -2, -2, -2, -2, -2},
    {8, 10, 12, 16, 18, 20, -2, -2, -2, -2},
    {4, 5, 6, 10, 14, 18, 20, -2, -2, -2},
    {-32767, 2, 3, 5, 8, 14, 20, 20, -2, -2},
    {-32767, -32767, 1, 3, 6, 12, 18, 20, 24, -2},
    {-32767, -32767, -32767, -32767, 4, 10, 16, 20, 22, 24},
};
const int16_t minL_H_end[kSdsZones][kSdsZones] = {
    {28, -2, -2, -2, -2, -2, -2, -2, -2, -2},
    {28, 28, -2, -2, -2, -2, -2, -2, -2, -2},
    {28, 28, 28, -2, -2, -2, -2, -2, -2, -2},
    {28, 28, 28, 25, -2, -2, -2, -2, -2, -2},
    {15, 15, 15, 15, 15, -2, -2, -2, -2, -2},
    {15, 15, 15, 15, 12, 12, -2, -2, -2, -2},
    {15, 15, 15, 15, 15, 12, 12, -2, -2, -2},
    {25, 25, 15, 15, 15, 15, 15, 15, -2, -2},
    {22, 25, 25, 15, 15, 15, 15, 25, 25, -2},
    {22, 22, 25, 25, 15, 15, 15, 25, 32, 32},
};
// clang-format on

namespace {

// The temporary element list of one stroke's description.
constexpr int16_t kSdsTempList = 80;
// Angle runs stop being added once the temporary list holds more than this many elements.
constexpr int16_t kSdsAngleStop = 76;
constexpr int16_t kSdsMaxRatio = 32767;
// The test is `>=` on the truncated percentage: 1500 is kept, 1501 and above become 32767.
constexpr int16_t kSdsSteepest = 1501;
// Slopes of magnitude 1 to 3 are flattened to 0.
constexpr int16_t kSdsFlattest = 4;
// The angle test's thresholds on 100 cos^2 of an obtuse angle: to open a run and to go on with it.
constexpr int64_t kSdsAngleOpen = 16;
// The looser second threshold keeps a run from breaking up at a borderline point: a value of 17
// does not open a run but carries on one already open.
constexpr int64_t kSdsAngleGoOn = 20;

// The range is symmetric, so -32768 cannot come out and CrookCalc can negate the result within 16
// bits.
int16_t SdsSaturate(int64_t v) {
  return static_cast<int16_t>(v > kSdsMaxRatio ? kSdsMaxRatio : (v < -kSdsMaxRatio ? -kSdsMaxRatio : v));
}

// The sum of the rounded segment lengths from point first to point last (pen lifts not skipped).
int32_t SdsTrajectoryLength(const int16_t* x, const int16_t* y, long first, long last) {
  int64_t length = 0;
  for (long i = first + 1; i <= last; ++i)
    length += HWRMathILSqrt(DistanceSquare(i - 1, i, x, y));
  return static_cast<int32_t>(length);
}

void SdsExtent(const int16_t* x, const int16_t* y, _SDS_TYPE* sds) {
  xMinMax(sds->ibeg, sds->iend, x, y, &sds->xmin, &sds->xmax);
  yMinMax(sds->ibeg, sds->iend, y, &sds->ymin, &sds->ymax);
}

// The unfiltered-trace index of working point `index`; an index outside the map stays as it is.
int16_t SdsTraceIndex(const low_type* low, int16_t index) {
  const low_buffer& map = low->buffers[2];
  if (map.buf == nullptr || index < 0 || index >= map.size) return index;
  return map.buf[index];
}

// The scaled limit value * factor / 100, truncated.
int16_t SdsScale(int16_t value, int factor) {
  return static_cast<int16_t>(value * factor / 100);
}

// Whether point p of the stroke is the tip of a sharp angle with one of its neighbour pairs.
bool SdsSharpAt(const int16_t* x, const int16_t* y, long p, long ibeg, long iend, int64_t threshold) {
  // The arms reach at most two points to either side and stop at the stroke's ends. Near an end
  // one arm stands still while the other still grows; when neither can move, the point is not
  // sharp.
  long lo = p - 2 > ibeg ? p - 2 : ibeg;
  long hi = p + 2 < iend ? p + 2 : iend;
  long a = p, b = p;
  for (;;) {
    bool moved = false;
    if (a > lo) --a, moved = true;
    if (b < hi) ++b, moved = true;
    if (!moved) return false;
    // A neighbour that coincides with p gives a zero vector, which has no direction and would make
    // `least` zero in the division below; wider arms are tried instead.
    if ((x[a] == x[p] && y[a] == y[p]) || (x[b] == x[p] && y[b] == y[p])) continue;
    int64_t ux = int64_t{x[a]} - x[p], uy = int64_t{y[a]} - y[p];
    int64_t wx = int64_t{x[b]} - x[p], wy = int64_t{y[b]} - y[p];
    int64_t d = ux * wx + uy * wy;
    // A scalar product of zero or more means an angle of 90 degrees or less, sharp whatever the
    // threshold.
    if (d >= 0) return true;
    int64_t u2 = ux * ux + uy * uy, w2 = wx * wx + wy * wy;
    int64_t least = u2 < w2 ? u2 : w2, most = u2 < w2 ? w2 : u2;
    // This is 100 cos^2 in integer steps. Arms (-10,0) and (10,22) give d = -100 and squares 100
    // and 584: -100 * -100 / 584 = 17, which fails the opening threshold 16 but passes 20.
    if ((d * 100 / least) * d / most < threshold) return true;
  }
}

}  // namespace

int CreateSDS(low_type* low, int16_t n) {
  _SDS_CONTROL_TYPE* control = low->sds_control;
  if (control == nullptr || n < 1) return 0;
  auto* records = static_cast<_SDS_TYPE*>(HWRMemoryAlloc(sizeof(_SDS_TYPE) * static_cast<unsigned long>(n)));
  // The control is not touched until the allocation has succeeded, so a failure leaves its former
  // state.
  if (records == nullptr) return 0;
  control->sds = records;
  control->size = n;
  control->count = 0;
  control->ihead = 0;
  return 1;
}

void DestroySDS(low_type* low) {
  _SDS_CONTROL_TYPE* control = low->sds_control;
  if (control == nullptr) return;
  if (control->sds != nullptr) HWRMemoryFree(control->sds);
  control->sds = nullptr;
  control->size = 0;
  // With the pointer null and the count negative, NoteSDS and Recount both refuse to work until
  // CreateSDS has run again.
  control->count = -2;
}

// Clears a record but carries `len_share` and `spare` over the memset. The point range becomes
// 0..0 here, whereas Init_SDS_Element marks it UNDEF.
void InitElementSDS(_SDS_TYPE* sds) {
  int16_t share = sds->des.len_share, spare = sds->des.spare;
  std::memset(static_cast<void*>(sds), 0, sizeof(*sds));
  sds->des.len_share = share;
  sds->des.spare = spare;
}

int Init_SDS_Element(_SDS_TYPE* sds) {
  if (sds == nullptr) return 0;
  std::memset(static_cast<void*>(sds), 0, sizeof(*sds));
  sds->ibeg = sds->iend = UNDEF;
  return 1;
}

int NoteSDS(_SDS_CONTROL_TYPE* control, const _SDS_TYPE* sds) {
  if (control->sds == nullptr || control->count < 0 || control->count >= control->size - 1) return 0;
  // The record is stored by value, so StrElements can reuse one local record for the header, the
  // pieces and the end.
  control->sds[control->count] = *sds;
  control->count += 1;
  return 1;
}

int HordIntersectDetect(const _SDS_TYPE* sds, const int16_t* x, const int16_t* y) {
  const long first = sds->ibeg, last = sds->iend;
  // The segments next to the chord's ends are left out, since they touch or nearly touch it
  // without crossing. A range of fewer than six points therefore has nothing to test and answers
  // 0.
  for (long k = first + 2; k <= last - 3; ++k) {
    // A pen lift holds a marker in y, not a coordinate, so neither segment that touches it can be
    // tested.
    if (y[k] == kPenUp || y[k + 1] == kPenUp) continue;
    if (is_cross(x[first], y[first], x[last], y[last], x[k], y[k], x[k + 1], y[k + 1]) != 0) return 1;
  }
  return 0;
}

int iMostFarDoubleSide(const int16_t* x, const int16_t* y, _SDS_TYPE* sds, int16_t* px, int16_t* py,
                       unsigned long with_length) {
  const long first = sds->ibeg, last = sds->iend;
  const int64_t xF = x[first], yF = y[first];
  const int64_t dx = x[last] - xF, dy = y[last] - yF;
  SDB_TYPE& des = sds->des;
  // Without a chord there is no direction to measure from. This exit leaves the extent, `kind`,
  // `mark`, `len` and `len_ratio` as the caller set them, which is why StrElements fills in what
  // it needs itself.
  if (dx == 0 && dy == 0) {
    des.slope = -2;
    des.dev1 = des.dev2 = 0;
    des.chord = 0;
    des.devmax = des.crook = -2;
    des.idev1 = des.idev2 = des.idevmax = static_cast<int16_t>(first);
    *px = *py = 0;
    return 0;
  }
  SdsExtent(x, y, sds);
  if (dx == 0) {
    des.slope = kSdsMaxRatio;
  } else {
    // The slope is dy as a percentage of dx: 30 over 100 gives 30, 3 over 100 gives 0, and 16 over
    // 1 gives 1600 and so 32767. The steep value has no sign, so steep rising and falling chords
    // look the same.
    int64_t slope = dy * 100 / dx;
    int64_t magnitude = slope < 0 ? -slope : slope;
    des.slope = magnitude >= kSdsSteepest ? kSdsMaxRatio
                                          : (magnitude < kSdsFlattest ? 0 : static_cast<int16_t>(slope));
  }
  // The farthest point on each side: the first side lies left of the chord as drawn, above a
  // horizontal one.
  long side1 = first, side2 = first;
  // Starting at -1 lets a point lying on the chord, with magnitude 0, be taken as the first
  // candidate.
  int64_t best1 = -1, best2 = -1;
  for (long i = first + 1; i <= last; ++i) {
    if (y[i] == kPenUp) continue;
    // The cross product is the distance from the chord times the chord's length. That length is
    // the same for every point, so comparing magnitudes ranks the distances without a division.
    int64_t c = dx * (y[i] - yF) - dy * (x[i] - xF);
    // For a horizontal chord the sign of c depends on whether it runs left or right, so y is
    // compared directly and the first side is above in both cases. Otherwise points on the chord
    // count to the second side.
    bool firstSide = dy == 0 ? y[i] < y[last] : c < 0;
    int64_t magnitude = c < 0 ? -c : c;
    if (firstSide && magnitude > best1) best1 = magnitude, side1 = i;
    if (!firstSide && magnitude > best2) best2 = magnitude, side2 = i;
  }
  // A side that received no point still has its index at the chord's first point, whose distance
  // is 0.
  des.dev1 = HWRMathILSqrt(QDistFromChord(xF, yF, x[last], y[last], x[side1], y[side1]));
  des.idev1 = static_cast<int16_t>(side1);
  des.dev2 = HWRMathILSqrt(QDistFromChord(xF, yF, x[last], y[last], x[side2], y[side2]));
  des.idev2 = static_cast<int16_t>(side2);
  des.chord = HWRMathILSqrt(static_cast<long>(dx * dx + dy * dy));
  // Equal deviations go to the second side. CrookCalc repeats this same comparison to choose its
  // sign, so the two must change together.
  bool firstWins = des.dev2 < des.dev1;
  des.devmax = firstWins ? des.dev1 : des.dev2;
  des.idevmax = firstWins ? des.idev1 : des.idev2;
  // The crook is the largest deviation as a percentage of the chord: 12 over 80 gives 15.
  des.crook = des.chord == 0 ? 0 : SdsSaturate(int64_t{des.devmax} * 100 / des.chord);
  long p = des.idevmax;
  // The foot is the start plus the chord vector times proj / chord^2, with the division done in
  // two truncating steps. For a chord (0,0) to (30,40), length 50, and farthest point (40,30),
  // proj is 2400 and the foot is (28,38).
  int64_t proj = (x[p] - xF) * dx + (y[p] - yF) * dy;
  *px = static_cast<int16_t>(xF + (des.chord == 0 ? 0 : proj * dx / des.chord / des.chord));
  *py = static_cast<int16_t>(yF + (des.chord == 0 ? 0 : proj * dy / des.chord / des.chord));
  sds->mark = 0;
  // A trace that stays on one side of its chord has no crossing to look for, so the search runs
  // when both deviations are nonzero.
  if (des.dev1 == 0 || des.dev2 == 0)
    sds->kind = kSdsPiece;
  else
    sds->kind = HordIntersectDetect(sds, x, y) != 0 ? kSdsCrossingPiece : kSdsPiece;
  // Without this flag `len` and `len_ratio` keep what the caller put there.
  if (with_length != 0) {
    des.len = SdsTrajectoryLength(x, y, first, last);
    des.len_ratio = des.chord == 0 ? kSdsMaxRatio : SdsSaturate(int64_t{des.len} * 100 / des.chord);
  }
  return 0;
}

int16_t CrookCalc(low_type* low, int16_t* dev, long i1, long i2) {
  _SDS_TYPE record;
  std::memset(static_cast<void*>(&record), 0, sizeof(record));
  record.ibeg = static_cast<int16_t>(i1);
  record.iend = static_cast<int16_t>(i2);
  int16_t px, py;
  iMostFarDoubleSide(low->x, low->y, &record, &px, &py, 1);
  *dev = record.des.devmax;
  // The sign carries the side: a crook of 15 on the first side returns 15, on the second side, or
  // on a tie, -15.
  return record.des.dev2 < record.des.dev1 ? record.des.crook : static_cast<int16_t>(-record.des.crook);
}

void RareAngle(low_type* low, SPEC_TYPE* stroke, SPEC_TYPE* list, int16_t* count) {
  const long ibeg = stroke->ibeg, iend = stroke->iend;
  // A stroke of one or two points has no inner point that could be a tip.
  if (ibeg == iend || ibeg >= iend - 1) return;
  int64_t threshold = kSdsAngleOpen;
  long runFirst = -1, runLast = -1;
  auto addRun = [&]() {
    SPEC_TYPE angle{ANGLE,
                    0,
                    0,
                    0,
                    static_cast<int16_t>(runFirst),
                    static_cast<int16_t>(runLast),
                    static_cast<int16_t>((runFirst + runLast) / 2),
                    UNDEF,
                    nullptr,
                    nullptr};
    // The element covers the whole run and also records its middle, truncated: a run 12..15 gives
    // 13.
    return NoteSpecl(low, &angle, list, count, kSdsTempList) != 0;
  };
  for (long p = ibeg + 1; p <= iend - 1; ++p) {
    if (SdsSharpAt(low->x, low->y, p, ibeg, iend, threshold)) {
      if (runFirst < 0) runFirst = p;
      runLast = p;
      threshold = kSdsAngleGoOn;
      continue;
    }
    if (runFirst < 0) continue;
    // The margin keeps room for what follows. From 76 elements one more run makes 77, a run still
    // open at the stroke's end 78, and END 79 of the 80 places. Later runs are dropped and the
    // stroke is described with the angles found so far.
    if (*count > kSdsAngleStop) return;
    if (!addRun()) return;
    runFirst = runLast = -1;
    threshold = kSdsAngleOpen;
  }
  // A run that reaches the last inner point has no blunt point after it to close it inside the
  // loop.
  if (runFirst >= 0) addRun();
}

int StrElements(low_type* low, SPEC_TYPE* stroke, int16_t*) {
  _SDS_CONTROL_TYPE* control = low->sds_control;
  if (control == nullptr || control->sds == nullptr) return 1;
  auto* list = static_cast<SPEC_TYPE*>(HWRMemoryAlloc(sizeof(SPEC_TYPE) * kSdsTempList));
  if (list == nullptr) return 1;
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  // Both are taken before the header is noted, so they hold the index the header is about to get;
  // `ipoint1` ties the stroke to its records.
  control->ihead = control->count;
  stroke->ipoint1 = control->count;
  int16_t n = 0;
  SPEC_TYPE begin{BEG, 0, 0, 0, stroke->ibeg, stroke->ibeg, stroke->ibeg, UNDEF, nullptr, nullptr};
  SPEC_TYPE end{END, 0, 0, 0, stroke->iend, stroke->iend, stroke->iend, UNDEF, nullptr, nullptr};
  bool listed = NoteSpecl(low, &begin, list, &n, kSdsTempList) != 0;
  if (listed) {
    // The order BEG, angles, END matters: each pair of neighbours in the list becomes one piece,
    // so the points must ascend.
    RareAngle(low, stroke, list, &n);
    listed = NoteSpecl(low, &end, list, &n, kSdsTempList) != 0;
  }
  _SDS_TYPE record;
  std::memset(static_cast<void*>(&record), 0, sizeof(record));
  record.kind = kSdsHeader;
  record.ibeg = stroke->ibeg;
  record.iend = stroke->iend;
  SdsExtent(x, y, &record);
  if (!listed || NoteSDS(control, &record) == 0) {
    HWRMemoryFree(list);
    return 1;
  }
  const int16_t ihead = control->ihead;

  // A run of three or more points splits the stroke at `ipoint0`, a shorter one at its last point;
  // BEG and END yield their single point.
  auto pointOf = [](const SPEC_TYPE& e) { return e.ibeg + 1 < e.iend ? e.ipoint0 : e.iend; };
  bool failed = false;
  int64_t total = 0;
  int16_t longest = 0, longestChord = -1;
  // Neighbouring pieces share their boundary point. A stroke 10..50 with runs 20..24 and 35..36 is
  // split at 22 and 36 into 10..22, 22..36 and 36..50.
  for (int16_t k = 0; k + 1 < n; ++k) {
    std::memset(static_cast<void*>(&record), 0, sizeof(record));
    record.ibeg = pointOf(list[k]);
    record.iend = pointOf(list[k + 1]);
    // A piece whose ends coincide keeps these: no crossing, and the extent of its points.
    record.kind = kSdsPiece;
    SdsExtent(x, y, &record);
    int16_t px, py;
    iMostFarDoubleSide(x, y, &record, &px, &py, 1);
    // Set again here because a piece with coinciding ends returns early from iMostFarDoubleSide,
    // though its trace may have a real length, as a closed loop does.
    record.des.len = record.ibeg < record.iend ? SdsTrajectoryLength(x, y, record.ibeg, record.iend) : 0;
    record.des.len_ratio =
        record.des.chord == 0 ? kSdsMaxRatio : SdsSaturate(int64_t{record.des.len} * 100 / record.des.chord);
    // The offset counts from the header, so the first piece is 1 and `head[k]` in FieldSt
    // addresses it directly. Of equal chords the first one wins.
    if (record.des.chord > longestChord)
      longestChord = record.des.chord, longest = static_cast<int16_t>(k + 1);
    total += record.des.len;
    if (NoteSDS(control, &record) == 0) {
      failed = true;
      break;
    }
  }
  // The shares need the total and so wait for a second pass. They are truncated and may add up to
  // less than 100: three equal lengths give 33 each.
  for (int16_t r = static_cast<int16_t>(ihead + 1); r < control->count; ++r) {
    SDB_TYPE& des = control->sds[r].des;
    des.len_share = total == 0 ? 100 : SdsSaturate(int64_t{des.len} * 100 / total);
  }
  // The header has no chord of its own, so its description fields carry other values: its own
  // index, the longest piece's offset, the total length, and the stroke's `code` and `attr`. They
  // are written into the array because the header was already copied there.
  SDB_TYPE& header = control->sds[ihead].des;
  header.slope = ihead;
  header.crook = longest;
  header.len = static_cast<int32_t>(total);
  header.len_ratio = stroke->code;
  header.len_share = stroke->attr;

  std::memset(static_cast<void*>(&record), 0, sizeof(record));
  record.kind = kSdsEnd;
  record.ibeg = record.iend = stroke->iend;
  // A full array also refuses this end record, so the stroke is reported as failed.
  int result = NoteSDS(control, &record) != 0 && !failed ? 0 : 1;
  HWRMemoryFree(list);
  return result;
}

// Works in two passes that cannot be swapped: gaps are measured and closed in working indices, and
// then the indices are mapped. A second call would map already mapped indices again.
int Recount(low_type* low) {
  _SDS_CONTROL_TYPE* control = low->sds_control;
  if (control == nullptr || control->sds == nullptr || control->count <= 0) return 1;
  _SDS_TYPE* sds = control->sds;
  const int16_t count = control->count;
  bool carried = false;
  int16_t boundary = 0;
  for (int16_t r = 0; r < count; ++r) {
    _SDS_TYPE& record = sds[r];
    // Unmarked header and end records keep their range, and a boundary carried from an earlier
    // piece passes over them to the next record treated.
    if (record.mark == 0 && (record.kind == kSdsHeader || record.kind == kSdsEnd)) continue;
    if (carried) record.ibeg = boundary;
    carried = false;
    // Pieces fresh from StrElements share their boundaries. Where more than one step separates two
    // records, both meet halfway: an end at 40 and a beginning at 45 become 42.
    if (r + 1 < count && sds[r + 1].ibeg - record.iend > 1) {
      record.iend = static_cast<int16_t>((sds[r + 1].ibeg + record.iend) / 2);
      boundary = record.iend;
      carried = true;
    }
  }
  for (int16_t r = 0; r < count; ++r) {
    _SDS_TYPE& record = sds[r];
    record.ibeg = SdsTraceIndex(low, record.ibeg);
    record.iend = SdsTraceIndex(low, record.iend);
    record.des.idev1 = SdsTraceIndex(low, record.des.idev1);
    record.des.idev2 = SdsTraceIndex(low, record.des.idev2);
    // Indices are all that is mapped; extents, lengths and ratios remain those of the working
    // trace.
    record.des.idevmax = SdsTraceIndex(low, record.des.idevmax);
  }
  return 0;
}

int BildHigh(int16_t ymin, int16_t ymax, int16_t* h) {
  // The outer values stretch with the word but never come closer to the line than these bounds:
  // ymin 10000 gives h0 = 10000 and h2 = 10107, while ymin 10100 gives 10054 and 10117. The values
  // h3 to h7 do not depend on the word.
  h[0] = ymin < 10054 ? ymin : 10054;
  h[10] = ymax > 10294 ? ymax : 10294;
  h[1] = static_cast<int16_t>((h[0] + kLineTop) / 2);
  h[2] = static_cast<int16_t>(h[0] / 5 + 8107);
  h[3] = kLineTop;
  h[4] = 10153;
  h[5] = 10174;
  h[6] = 10193;
  h[7] = kLineBottom;
  h[8] = static_cast<int16_t>(h[10] / 5 + 8171);
  h[9] = static_cast<int16_t>((h[10] + kLineBottom) / 2);
  return 1;
}

int16_t SdsHeightZone(int16_t y, const int16_t* h) {
  // Small y is high on the page, so the first scale value not above y decides, which relies on h
  // ascending. h0 and h10 are not consulted: a point beyond them still gets zone 9 or 0, and
  // RelHigh reports it through its result.
  for (int16_t k = 1; k <= 9; ++k)
    if (y <= h[k]) return static_cast<int16_t>(10 - k);
  return 0;
}

int RelHigh(const int16_t* y, long i1, long i2, const int16_t* h, int16_t* zone_bottom, int16_t* zone_top) {
  long lo = i1 < i2 ? i1 : i2, hi = i1 < i2 ? i2 : i1;
  int16_t top, bottom;
  yMinMax(lo, hi, y, &top, &bottom);
  *zone_top = SdsHeightZone(top, h);
  *zone_bottom = SdsHeightZone(bottom, h);
  return top >= h[0] && top <= h[10] && bottom >= h[0] && bottom <= h[10] ? 1 : 0;
}

int FieldSt(const _SDS_TYPE* head, int16_t zone_bottom, int16_t zone_top, int16_t k, int16_t* maxA,
            int16_t* maxCR, int16_t* minL) {
  auto clampZone = [](int16_t z) { return z < 0 ? 0 : (z >= kSdsZones ? kSdsZones - 1 : z); };
  zone_bottom = static_cast<int16_t>(clampZone(zone_bottom));
  zone_top = static_cast<int16_t>(clampZone(zone_top));
  // The tables are indexed by top zone first; swapping the two would land above the diagonal, on
  // -2.
  int16_t a_limit = maxA_H_end[zone_top][zone_bottom];
  int16_t cr_limit = maxCR_H_end[zone_top][zone_bottom];
  int16_t l_limit = minL_H_end[zone_top][zone_bottom];
  const SDB_TYPE& piece = head[k].des;
  const int a = piece.slope < 0 ? -piece.slope : piece.slope;
  const int r = piece.crook, s = piece.len_share;
  bool lowerRules = true;  // step 5 after step 4
  // The factors apply one after another, each truncated. Zones 9 (top) and 8 (bottom) start with
  // slope 75, crook 22 and chord 32. A piece of slope 15 makes the chord 30 and the crook 25; its
  // own crook of 7 then raises the slope to 82 and the crook to 30.
  if (cr_limit >= 0) {
    bool bothHigh = zone_bottom > 6 && zone_top > 6;
    bool toStep4 = true;
    if (a < 10) {
      l_limit = SdsScale(l_limit, 85), cr_limit = SdsScale(cr_limit, 125);
    } else if (a < 20) {
      l_limit = SdsScale(l_limit, 95), cr_limit = SdsScale(cr_limit, 115);
    } else if (!(zone_bottom > 6 || zone_top > 6 || a < 41)) {
      cr_limit = SdsScale(cr_limit, 85);
      toStep4 = false;
    }
    if (toStep4 && bothHigh) {
      lowerRules = false;
      if (r < 5) {
        a_limit = SdsScale(a_limit, 115), cr_limit = SdsScale(cr_limit, 130);
      } else if (r < 10) {
        a_limit = SdsScale(a_limit, 110), cr_limit = SdsScale(cr_limit, 120);
      } else if (r <= 14) {
        a_limit = SdsScale(a_limit, 110), cr_limit = SdsScale(cr_limit, 110);
      }
    }
    // The smaller the piece's share of the stroke, the less crook it is allowed. With top zone 5,
    // bottom zone 3, slope 30 and share 30, the limit 16 becomes 16 * 45 / 100 = 7.
    if (lowerRules && zone_bottom < 6) {
      if (s < 25)
        cr_limit = SdsScale(cr_limit, 40);
      else if (s < 35)
        cr_limit = SdsScale(cr_limit, 45);
      else if (s < 50)
        cr_limit = SdsScale(cr_limit, 50);
      else if (s < 60)
        cr_limit = SdsScale(cr_limit, 80);
      if (a_limit > 84) a_limit = 84;
    }
  }
  *maxA = a_limit;
  *maxCR = cr_limit;
  *minL = l_limit;
  return 1;
}
