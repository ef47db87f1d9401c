// The stroke and edge-list domains, the corner finder and the gesture tests, and the screen
// thresholds.
#include "recognition/framework/StrokeDomains.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Angles.h"
#include "recognition/framework/Recognizers.h"
#include "recognition/framework/StrokeQueue.h"
#include "recognition/framework/TabletBuffer.h"

// Groups finished strokes into units and tells whether a stroke is a line, a caret or a scrub.
// TStrokeDomain waits for a click's stroke to end and hands the controller a stroke unit;
// TEdgeListDomain wraps such a unit in an edge-list unit and classifies it. Classification marks
// corner samples with a flag on the stroke itself, collects them, merges the needless ones and
// runs the gesture tests on a working copy; success and rejection both end in the controller's
// NewClassification. Apart from this, CheckScreenGlobals keeps global thresholds in step with the
// screen resolution and the tablet's sample interval.
TStrokeDomain* gStrokeDomain = nullptr;
TEdgeListDomain* gEdgeListDomain = nullptr;
TContextUnitRoutine gContextUnitRoutine = nullptr;
long gCurveFlag = 1;
long FragmentLigatures = 1;

namespace stroke_domains_cpp {

constexpr Fixed kDegree = kFixedOne;

// A domain made without a controller falls back on the global one, so the grouping and classifying
// code needs no null check of its own.
TController* ControllerOf(TDomain* domain) {
  return domain->fController != nullptr ? domain->fController : gController;
}

Fixed Abs(Fixed x) {
  return x < 0 ? -x : x;
}

// Whole pixels of a 16.16 distance, rounded.
long RoundedPixels(Fixed distance) {
  return (static_cast<long>(distance) + 0x8000) >> 16;
}

Fixed Direction(const FPoint& a, const FPoint& b) {
  return PtsToAngleR(&a, &b);
}

// The difference of two directions can leave the normal angle range, so NORM brings it back before
// anyone compares its size.
Fixed Turn(Fixed from, Fixed to) {
  Fixed turn = to - from;
  NORM(&turn);
  return turn;
}

// The turn at corner j, from segment j - 1..j to segment j..j + 1.
Fixed TurnAt(const FPoint* corners, long j) {
  return Turn(Direction(corners[j - 1], corners[j]), Direction(corners[j], corners[j + 1]));
}

// The ranges overlap, hence memmove. Erasing the last corner moves zero bytes and only lowers the
// count; the array itself never shrinks.
void Erase(FPoint* corners, long* count, long index) {
  std::memmove(&corners[index], &corners[index + 1],
               static_cast<size_t>(*count - index - 1) * sizeof(FPoint));
  --*count;
}

// One scan of a measure along the segment; answers the drop and the split candidate.
struct Scan {
  bool flip = false;
  Fixed hi = 0;
  Fixed lo = 0;
  Fixed prev = 0;
  long idx = 0;
  long split = 0;

  void Step(long k, Fixed value) {
    Fixed v = flip ? -value : value;
    if (v > hi) {
      // Raising lo by as much as hi keeps the largest drop so far, so a later fall moves the split
      // only if it is larger than that one.
      lo = lo - hi + v;
      hi = v;
      idx = k;
    } else if (v < lo && v < prev) {
      // The value has fallen below the extreme before hi, so the scan turns over and follows the
      // fall as a rise of the negated measure. The new lo makes the drop exactly hi - prev: with
      // hi 5, prev 0 and v -1, hi becomes 1 and lo -4, a drop of 5.
      Fixed nextPrev = -hi;
      lo = prev - hi - v;
      hi = -v;
      flip = !flip;
      split = idx;
      idx = k;
      prev = nextPrev;
    } else if (v < lo) {
      lo = v;
      split = idx;
    }
  }
  Fixed Drop() const { return hi - lo; }
};

// The split point of samples first..last, or first when the segment is to be kept whole.
long FindSplit(SamplePt* samples, long first, long last) {
  FPoint p;
  FPoint q;
  GetPoint(&samples[first], &p);
  GetPoint(&samples[last], &q);
  // The floor of one pixel keeps the divisor above zero when the segment ends where it began, as
  // in a closed loop.
  Fixed length = std::max(FixedLength(q.x - p.x, q.y - p.y), kFixedOne);
  Fixed twelfth = length / 12;
  // (nx, ny) is the normal of the line from p to q, scaled to a length of about 12. For p (0, 0)
  // and q (24, 0), twelfth is 2 and the normal is (0, 12).
  Fixed nx = FixedDivide(p.y - q.y, twelfth);
  Fixed ny = FixedDivide(q.x - p.x, twelfth);
  // With both ends practically at one point there is no usable normal; a fixed x component gives
  // the scans an axis to measure on.
  if (Abs(nx) < kFixedOne && Abs(ny) < kFixedOne) nx = kFixedOne;
  Scan across;
  Scan along;
  across.idx = across.split = first;
  along.idx = along.split = first;
  for (long k = first + 1; k <= last; ++k) {
    FPoint s;
    GetPoint(&samples[k], &s);
    Fixed dx = s.x - p.x;
    Fixed dy = s.y - p.y;
    // Two measures of each sample relative to p: its distance off the line, which shows bends, and
    // its progress along the line, which shows doubling back. Both carry the normal's scale.
    across.Step(k, FixedMultiply(nx, dx) + FixedMultiply(ny, dy));
    along.Step(k, FixedMultiply(ny, dx) - FixedMultiply(nx, dy));
  }
  // The threshold carries the same scale as the measures, so it amounts to 4 pixels whatever the
  // segment's length: for a normal of 12 it is 48, and a drop of 48 is 4 pixels.
  Fixed threshold = FixedMultiply(4 * kFixedOne, FixedLength(nx, ny));
  bool acrossUsable = across.Drop() > threshold && across.split > first;
  bool alongUsable = along.Drop() > threshold && along.split > first;
  // When both measures qualify the larger drop wins, and a tie goes to the one along the line.
  if (acrossUsable && !(alongUsable && along.Drop() >= across.Drop())) return across.split;
  if (alongUsable) return along.split;
  return first;
}

// Neighbouring segments share an end, so the flag keeps a corner from being counted twice. The
// count equals the number of flagged samples only if the flags were clear and the count zero at
// the start.
void MarkCorner(SamplePt* sample, long* count) {
  if (TestFlag(sample, kSampleFlag)) return;
  SetFlag(sample, kSampleFlag);
  ++*count;
}

}  // namespace stroke_domains_cpp

namespace sdc = stroke_domains_cpp;

// ----- Corners -----

// An explicit stack of segments keeps a long stroke from exhausting the call stack.
void SplitCorners(SamplePt* samples, long first, long last, long* count) {
  if (samples == nullptr || last < first) return;
  std::vector<std::pair<long, long>> pending{{first, last}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    long split = to - from >= 2 ? sdc::FindSplit(samples, from, to) : from;
    // Only a split strictly inside the segment is taken, which makes both parts shorter and so
    // ends the loop. Segments without a sample between their ends are never split.
    if (split > from && split < to) {
      pending.emplace_back(split, to);
      pending.emplace_back(from, split);
      continue;
    }
    sdc::MarkCorner(&samples[from], count);
    sdc::MarkCorner(&samples[to], count);
  }
}

// Works in place in two passes: first it drops corners less than 7 pixels from their predecessor,
// then corners where the direction hardly changes. Tightly bunched corners can shrink to a single
// one, which passes none of the gesture tests.
void Collapse2(FPoint* corners, long* count) {
  long n = *count;
  if (n < 3) return;
  for (long i = 1; i < n; ++i) {
    if ((CheapDistPoint(&corners[i - 1], &corners[i]) >> 16) >= 7) continue;
    long deleted;
    if (i == n - 1) {
      deleted = i;
    } else if (i == 1) {
      deleted = 0;
    } else {
      // Of two close corners in the middle, the one with the sharper turn stays, since it says
      // more about the shape.
      deleted = sdc::Abs(sdc::TurnAt(corners, i)) > sdc::Abs(sdc::TurnAt(corners, i - 1)) ? i - 1 : i;
    }
    sdc::Erase(corners, &n, deleted);
    // Steps back so that the next round measures the gap the deletion has just created. After
    // deleting corner 3, i becomes 2 and the loop goes on at 3, the new pair 2 and 3.
    i = std::max(deleted - 1, 0L);
  }
  if (n >= 3) {
    Fixed d = sdc::Direction(corners[0], corners[1]);
    for (long i = 2; i < n; ++i) {
      Fixed direction = sdc::Direction(corners[i - 1], corners[i]);
      // 41176 is about 0.63 in 16.16, so only corners on a nearly straight run go. The direction
      // is then taken again over the merged segment.
      if (sdc::Abs(sdc::Turn(d, direction)) <= 41176) {
        sdc::Erase(corners, &n, i - 1);
        direction = sdc::Direction(corners[i - 2], corners[i - 1]);
      }
      d = direction;
    }
  }
  *count = n;
}

// ----- Gesture tests -----

long TestLine(const FPoint* corners, long count, UnitInterpretation* interpretation) {
  if (count != 2) return 0;
  interpretation->angle = GetSlope(&corners[0], &corners[1]);
  interpretation->label = kGestureLine;
  interpretation->score = 0;
  return 1;
}

// Takes 3 or 4 corners: two legs meeting at corner 1, and perhaps a further leg. The array must
// have room for 4 entries even when the count is 3, since a long second leg is cut in two here.
// The angle is written before the shape is accepted, so it means nothing when the answer is 0.
long TestCarets(FPoint* corners, long* count, UnitInterpretation* interpretation) {
  long n = *count;
  if (n != 3 && n != 4) return 0;
  Fixed d1 = CheapDistPoint(&corners[0], &corners[1]);
  Fixed d2 = CheapDistPoint(&corners[1], &corners[2]);
  // A second leg shorter than half the first is no caret. One more than twice as long is cut at
  // the first leg's length: legs of 10 and 30 become 10, 10 and a further leg of 20.
  if (d2 < d1 / 2) return 0;
  if (d1 < d2 / 2) {
    if (n == 4) return 0;
    FPoint cut;
    Interpolate(&corners[1], &corners[2], d1, &cut);
    corners[3] = corners[2];
    corners[2] = cut;
    n = 4;
    *count = 4;
  }
  // Both slopes are taken with the apex as second point, so their difference is the opening
  // between the legs and their middle is the way the caret points.
  Fixed s1 = GetSlope(&corners[0], &corners[1]);
  Fixed s2 = GetSlope(&corners[2], &corners[1]);
  Fixed delta = DeltaAngle(s1, s2);
  Fixed mid = MidAngle(s1, s2);
  interpretation->angle = mid;
  Fixed a = sdc::Abs(delta);
  const Fixed deg = sdc::kDegree;
  // The order of these tests matters, as each later one relies on what the earlier ones let
  // through. With three corners and an opening of 105 degrees, a middle of 135 gives a square
  // caret, a middle of 170 a plain caret, and a middle of 90 is refused by the 100-degree limit.
  if (n == 3 && a >= 70 * deg && a <= 110 * deg && mid >= 115 * deg && mid <= 155 * deg) {
    interpretation->label = kGestureSquareCaret;
  } else if (a > 120 * deg) {
    return 0;
  } else if (n == 3 && sdc::Abs(mid) >= 160 * deg) {
    interpretation->label = kGestureCaret;
  } else if (a > 100 * deg) {
    return 0;
  } else if (n == 3) {
    interpretation->label = kGestureCaret;
  } else {
    Fixed t = DeltaAngle(GetSlope(&corners[2], &corners[3]), mid);
    if (sdc::Abs(t) > 145 * deg) {
      interpretation->label = kGestureCaretBackLeg;
    } else {
      // The sign of delta tells which way round the caret was drawn. Mirroring t by it lets one
      // test, within 20 degrees of a right angle, serve both ways.
      Fixed u = DeltaAngle(delta < 0 ? -t : t, 90 * deg);
      if (sdc::Abs(u) >= 20 * deg) return 0;
      interpretation->label = kGestureCaretWithLeg;
    }
  }
  interpretation->score = 0;
  return 1;
}

// Follows the turns from segment to segment and adds up those of one direction as a run; a turn
// the other way ends the run. A scrub needs three runs of more than 110 degrees. Five corners are
// the least that can give them: four segments have three turns, and with turns of 150, -150 and
// 150 each is a sharp run.
long TestScrub(const FPoint* corners, long count, const FRect*, UnitInterpretation* interpretation) {
  if (count < 5 || count > 39) return 0;
  const Fixed deg = sdc::kDegree;
  std::vector<Fixed> slopes(static_cast<size_t>(count));
  Fixed total = 0;
  for (long k = 1; k < count; ++k) {
    slopes[static_cast<size_t>(k)] = GetSlope(&corners[k], &corners[k - 1]);
    total += CheapDistPoint(&corners[k - 1], &corners[k]);
  }
  Fixed mean = total / (count - 1);
  // A first segment shorter than half the mean is taken as a hook of the pen, and its turn is left
  // out.
  Fixed sum = CheapDistPoint(&corners[0], &corners[1]) < mean / 2 ? 0 : DeltaAngle(slopes[1], slopes[2]);
  long sharp = 0;
  std::vector<Fixed> recorded;
  long start = 0;
  auto endStroke = [&](long end) {
    if (sdc::Abs(sum) > 110 * deg) ++sharp;
    if (sdc::RoundedPixels(CheapDistPoint(&corners[start], &corners[end])) > 6)
      recorded.push_back(GetSlope(&corners[end], &corners[start]));
  };
  for (long k = 3; k < count; ++k) {
    Fixed t = DeltaAngle(slopes[static_cast<size_t>(k - 1)], slopes[static_cast<size_t>(k)]);
    long direction = Signum(sum);
    // Near a full reversal the sign of the angle is a matter of chance, so a turn of 170 degrees
    // or more in the run's direction counts as one the other way.
    if (direction != 0 && Signum(t) == direction && sdc::Abs(t) >= 170 * deg) t = -t;
    if (direction != 0 && Signum(t) != -direction) {
      sum += t;
      // More than half a turn in one direction is a curl, not a back-and-forth movement.
      if (sdc::Abs(sum) > 180 * deg) return 0;
      continue;
    }
    endStroke(k - 1);
    // The turn t lies at corner k - 1, so the new run begins one corner earlier, with the segment
    // leading into it. Neighbouring runs therefore share a segment.
    start = k - 2;
    sum = t;
  }
  endStroke(count - 1);
  if (sharp < 3) return 0;
  if (recorded.size() >= 2) {
    Fixed low = 0;
    Fixed high = 0;
    for (size_t i = 1; i < recorded.size(); ++i) {
      Fixed d = DeltaAngle(recorded[0], recorded[i]);
      low = std::min(low, d);
      high = std::max(high, d);
    }
    // 0xB3FFFF is one unit below 180 degrees in 16.16, so the run slopes must all fit within a
    // spread of less than 180 degrees. Both limits start at 0, the first slope's difference from
    // itself.
    if (high - low > 0xB3FFFF) return 0;
  }
  interpretation->label = kGestureScrub;
  interpretation->score = 0;
  return 1;
}

// ----- Turn data -----

void InitTurnData(TurnData* data) {
  data->count = 0;
}

// Starts a turn; InitTurnData leaves both points unset, so this has to come before EndTurn, which
// measures from the start point.
void NewTurn(TurnData* data, const FPoint* start, const FPoint* end) {
  data->start = *start;
  data->end = *end;
}

void ExtendTurn(TurnData* data, const FPoint* end) {
  data->end = *end;
}

// Records the slope only of a turn that spans more than 6 pixels, because a shorter one has no
// dependable direction. Once 40 slopes are held, further ones are dropped.
void EndTurn(TurnData* data, const FPoint* end) {
  data->end = *end;
  if (sdc::RoundedPixels(CheapDistPoint(&data->start, &data->end)) <= 6) return;
  if (data->count >= 40) return;
  data->slopes[data->count++] = GetSlope(&data->end, &data->start);
}

// Fewer than two slopes cannot contradict each other and pass.
bool ValidTurnSequence(const TurnData* data) {
  if (data->count < 2) return true;
  Fixed low = 0;
  Fixed high = 0;
  for (unsigned long i = 1; i < data->count; ++i) {
    Fixed d = DeltaAngle(data->slopes[0], data->slopes[i]);
    low = std::min(low, d);
    high = std::max(high, d);
  }
  return high - low < 180 * sdc::kDegree;
}

long Signum(long x) {
  return x < 0 ? -1 : (x > 0 ? 1 : 0);
}

// The distance is measured as CheapDistPoint measures it, and one greater than the whole length
// gives a point beyond b. With 10 of 30, the point lies a third of the way.
void Interpolate(const FPoint* a, const FPoint* b, Fixed distance, FPoint* out) {
  Fixed whole = CheapDistPoint(a, b);
  if (whole == 0) {
    *out = *a;
    return;
  }
  Fixed fraction = FixedDivide(distance, whole);
  out->x = a->x + FixedMultiply(b->x - a->x, fraction);
  out->y = a->y + FixedMultiply(b->y - a->y, fraction);
}

void SetContextUnitRoutine(TContextUnitRoutine routine) {
  gContextUnitRoutine = routine;
}

// ----- TEdgeListUnit -----

TEdgeListUnit* TEdgeListUnit::Make(TDomain* domain, unsigned long level, TAreaList* areas) {
  auto* unit = new TEdgeListUnit;
  if (unit == nullptr) return nullptr;
  unit->IEdgeListUnit(domain, level, areas);
  return unit;
}

long TEdgeListUnit::IEdgeListUnit(TDomain* domain, unsigned long level, TAreaList* areas) {
  ISIUnit(domain, kEdgeListUnitType, level, areas, sizeof(UnitInterpretation));
  InitInterpretation(&fInterpretation, 0, 0);
  fInterpretationCount = 1;
  fCorners = nullptr;
  return 0;
}

unsigned long TEdgeListUnit::SizeInBytes() {
  unsigned long size = TSIUnit::SizeInBytes() + (sizeof(TEdgeListUnit) - sizeof(TSIUnit));
  if (fCorners != nullptr) size += fCorners->SizeInBytes();
  return size;
}

// Deletes the unit, so nothing may touch it afterwards. An array of subs is disposed, while a
// single sub is merely let go.
void TEdgeListUnit::IDispose() {
  if (fCorners != nullptr) fCorners->Dispose();
  fCorners = nullptr;
  if (fInterpretation.parameters != nullptr) fInterpretation.parameters->Dispose();
  fInterpretation.parameters = nullptr;
  if (fSubKind == kSubArray && fSubs != nullptr) fSubs->Dispose();
  fSub = nullptr;
  fSubKind = kNoSubs;
  CloseInterpList();
  ReleaseAreas();
  delete this;
}

// Frees the working data of a unit that lives on; its subs and its interpretation stay. Clearing
// fCorners keeps IDispose from releasing the array a second time.
void TEdgeListUnit::DoneUsingUnit() {
  if (fCorners != nullptr) fCorners->Dispose();
  fCorners = nullptr;
  CloseInterpList();
  ReleaseAreas();
}

// The unit has room for one interpretation, so a new one replaces the old. The copy is bytewise
// and takes the parameters pointer along, which makes the unit the one to dispose them.
long TEdgeListUnit::AddInterpretation(const char* entry) {
  if (fInterpretation.parameters != nullptr) fInterpretation.parameters->Dispose();
  std::memcpy(&fInterpretation, entry, sizeof fInterpretation);
  fInterpretationCount = 1;
  return 0;
}

long TEdgeListUnit::GetBestInterpretation() {
  bool usable =
      fInterpretation.label != static_cast<unsigned long>(kNoLabel) && fInterpretation.score < kNoScore;
  return usable ? 0 : -1;
}

char* TEdgeListUnit::GetInterpretation(long) {
  return reinterpret_cast<char*>(&fInterpretation);
}

void TEdgeListUnit::EndUnit() {
  if (fCorners != nullptr) fCorners->Compact();
  TSIUnit::EndUnit();
}

void TEdgeListUnit::SetInterpretation(TDArray* corners) {
  // The new hold is taken before the old one is dropped, so passing the array the unit already has
  // does not free it in between.
  if (corners != nullptr) corners->Clone();
  if (fCorners != nullptr) fCorners->Dispose();
  fCorners = corners;
  EndUnit();
}

// ----- TStrokeDomain -----

TStrokeDomain* TStrokeDomain::Make(TController* controller) {
  auto* domain = new TStrokeDomain;
  if (domain == nullptr) return nullptr;
  if (domain->IStrokeDomain(controller) != 0) {
    domain->Dispose();
    return nullptr;
  }
  return domain;
}

long TStrokeDomain::IStrokeDomain(TController* controller) {
  if (IDomain(controller, kStrokeUnitType, "Stroke") != 0) return -1;
  if (AddPieceType(kClickUnitType) != 0) return -1;
  if (controller != nullptr) controller->RegisterDomain(this);
  return 0;
}

void TStrokeDomain::Dispose() {
  if (gStrokeDomain == this) gStrokeDomain = nullptr;
  TDomain::Dispose();
}

// Answers 0 while the pen is still writing, having only brought the click's bounds and duration up
// to date, and 1 once a stroke unit has gone to the controller. The duration is kept in 16 bits
// and wraps after 65535 ticks.
long TStrokeDomain::Group(TUnit* piece, dInfoRec*) {
  TStroke* stroke = piece->GetStroke(0);
  if (stroke == nullptr) return 0;
  UnfixRect(&stroke->fBounds, &piece->fBounds);
  piece->fDuration = static_cast<uint16_t>(GetTicks() - piece->fStartTime);
  if (!stroke->Done()) return 0;
  piece->fDuration = static_cast<uint16_t>(static_cast<unsigned long>(stroke->fUpTime) - piece->fStartTime);
  stroke->UnsetFlags(kStrokeInQueue);
  TAreaList* areas = piece->GetAreas();
  TStrokeUnit* unit = TStrokeUnit::Make(this, 2, stroke, areas);
  if (areas != nullptr) areas->Dispose();
  if (unit == nullptr) return 0;
  // This hold is taken before the stroke is unbuffered below, so that the new unit has one of its
  // own.
  stroke->Clone();
  if (unit->AddSub(piece) < 0) {
    unit->Dispose();
    return 0;
  }
  unit->EndSubs();
  sdc::ControllerOf(this)->NewGroup(unit);
  UnbufferStroke(stroke);
  return 1;
}

void TStrokeDomain::Classify(TUnit* unit) {
  sdc::ControllerOf(this)->NewClassification(unit);
}

// ----- TEdgeListDomain -----

TEdgeListDomain* TEdgeListDomain::Make(TController* controller) {
  auto* domain = new TEdgeListDomain;
  if (domain == nullptr) return nullptr;
  if (domain->IEdgeListDomain(controller) != 0) {
    domain->Dispose();
    return nullptr;
  }
  return domain;
}

long TEdgeListDomain::IEdgeListDomain(TController* controller) {
  if (IDomain(controller, kEdgeListUnitType, "EdgeList") != 0) return -1;
  if (AddPieceType(kStrokeUnitType) != 0) return -1;
  if (controller != nullptr) controller->RegisterDomain(this);
  return 0;
}

// The controller disposes its domains when it goes; the edge-list domain is freed then like any other.
void TEdgeListDomain::Dispose() {
  if (gEdgeListDomain == this) gEdgeListDomain = nullptr;
  TDomain::Dispose();
}

// Each piece gets an edge-list unit of its own, one level above it: a stroke unit is made at level
// 2, so its edge list is at level 3.
long TEdgeListDomain::Group(TUnit* piece, dInfoRec*) {
  TAreaList* areas = piece->GetAreas();
  TEdgeListUnit* unit = TEdgeListUnit::Make(this, piece->fLevel + 1UL, areas);
  if (areas != nullptr) areas->Dispose();
  if (unit == nullptr) return 0;
  if (unit->AddSub(piece) < 0) {
    unit->Dispose();
    return 0;
  }
  unit->EndSubs();
  sdc::ControllerOf(this)->NewGroup(unit);
  return 1;
}

void TEdgeListDomain::FindCorners(TUnit* unit) {
  auto* edges = static_cast<TEdgeListUnit*>(unit);
  TStroke* stroke = unit->GetStroke(0);
  if (stroke == nullptr || stroke->Count() == 0) return;
  long n = static_cast<long>(stroke->Count());
  // Flags left from an earlier search would make MarkCorner pass over those samples, and the count
  // would fall short of the flagged ones.
  for (long i = 0; i < n; ++i)
    UnsetFlag(stroke->GetPoint(i), kSampleFlag);
  long marks = 0;
  // SplitCorners indexes from a raw pointer to the first sample, so the samples must not move
  // while it runs.
  stroke->Lock();
  SplitCorners(stroke->GetPoint(0), 0, n - 1, &marks);
  stroke->Unlock();
  TDArray* corners = TDArray::Make(sizeof(FPoint), static_cast<unsigned long>(marks));
  if (corners == nullptr) return;
  unsigned long next = 0;
  for (long i = 0; i < n && next < static_cast<unsigned long>(marks); ++i) {
    SamplePt* sample = stroke->GetPoint(i);
    if (!TestFlag(sample, kSampleFlag)) continue;
    FPoint point;
    GetPoint(sample, &point);
    std::memcpy(corners->GetEntry(next++), &point, sizeof point);
  }
  edges->SetInterpretation(corners);
  // The unit took its own hold in SetInterpretation; this gives up the one from Make.
  corners->Dispose();
}

void TEdgeListDomain::Classify(TUnit* unit) {
  auto* edges = static_cast<TEdgeListUnit*>(unit);
  TController* controller = sdc::ControllerOf(this);
  // A rejected unit is still reported, so the controller learns the outcome either way. Its
  // corners and areas are freed first.
  auto reject = [&] {
    edges->SetFlags(kUnitRejected);
    edges->DoneUsingUnit();
    edges->Invalidate();
    controller->NewClassification(edges);
  };
  auto* sub = static_cast<TStrokeUnit*>(edges->GetSub(0));
  if (!OnlyStrokeWritten(sub)) return reject();
  FindCorners(edges);
  TDArray* list = edges->GetCorners();
  if (list == nullptr || list->Count() == 0 || list->Count() > kMaxGestureCorners) return reject();
  long count = static_cast<long>(list->Count());
  // The extra entry is for TestCarets, which may turn 3 corners into 4.
  std::vector<FPoint> corners(static_cast<size_t>(count) + 1);
  std::memcpy(corners.data(), list->GetEntry(0), static_cast<size_t>(count) * sizeof(FPoint));
  UnitInterpretation interpretation;
  InitInterpretation(&interpretation, 0, 0);
  Collapse2(corners.data(), &count);
  bool found;
  if (count == 2) {
    found = TestLine(corners.data(), count, &interpretation) != 0;
  } else {
    found = TestCarets(corners.data(), &count, &interpretation) != 0;
    if (!found) {
      FRect bounds;
      edges->GetBBox(&bounds);
      found = TestScrub(corners.data(), count, &bounds, &interpretation) != 0;
    }
  }
  // The corners as the tests left them are the unit's gesture points.
  if (list->Reuse(static_cast<unsigned long>(count)) == 0)
    std::memcpy(list->GetEntry(0), corners.data(), static_cast<size_t>(count) * sizeof(FPoint));
  if (!found) return reject();
  edges->AddInterpretation(reinterpret_cast<const char*>(&interpretation));
  edges->Invalidate();
  controller->NewClassification(edges);
}

// ----- Screen thresholds -----

Fixed gPixMaxCollapseSize = 0;
Fixed gPixMaxSmallDist = 0;
Fixed gPixMaxClosedDist = 0;
Fixed gPixMaxConnectDist = 0;
Fixed gPixMinConnectDist = 0;
Fixed gPixMinKinkDist = 0;
Fixed gPixMinRLineOutTolerance = 0;
Fixed gPixMaxRLineOutTolerance = 0;
Fixed gPixMaxAvgLenForSmallDists = 0;
Fixed gPixMinAvgLenForSmallDists = 0;
Fixed gPixSomeMagicThreshold = 0;
Fixed gPixLargeInitialValue = 0;
Fixed gPixLowBlobThreshold = 0;
Fixed gPixHighBlobThreshold = 0;
Fixed gPixScreenRectInset = 0;
int16_t gPixMaxSizeTrendSlop = 0;
int16_t gPixPtOnLineSlop = 0;
int16_t gPixMaxContextGravity = 0;
int16_t gSmpMinClosedShapePts = 0;
int16_t gSmpMinSmallDistRun = 0;
FRect gGSScreenRect{0, 0, 0, 0};
bool (*gScreenSizeHook)(long* width, long* height) = nullptr;

namespace stroke_domains_cpp {

long gLastHorizontal = -1;
long gLastVertical = -1;
long gLastInterval = -1;

int16_t Rounded16(Fixed value) {
  return static_cast<int16_t>((static_cast<long>(value) + 0x8000) >> 16);
}

}  // namespace stroke_domains_cpp

// Forgets the values the thresholds were last computed for, so that the next CheckScreenGlobals
// works them out again.
void ResetScreenGlobals() {
  sdc::gLastHorizontal = -1;
  sdc::gLastVertical = -1;
  sdc::gLastInterval = -1;
}

// Can be called repeatedly: the thresholds are recomputed only when the resolution or the sample
// interval changes, the screen rectangle each time. Without a hook, or when one answers false, the
// screen counts as 320 by 480 at 100 dots per inch.
void CheckScreenGlobals() {
  long width = 320;
  long height = 480;
  if (gScreenSizeHook != nullptr) {
    long w = 0;
    long h = 0;
    if (gScreenSizeHook(&w, &h)) {
      width = w;
      height = h;
    }
  }
  long horizontal = 100;
  long vertical = 100;
  if (gScreenResolutionHook != nullptr) {
    long h = 0;
    long v = 0;
    if (gScreenResolutionHook(&h, &v)) {
      horizontal = h;
      vertical = v;
    }
  }
  gGSScreenRect = FRect{0, 0, static_cast<Fixed>(width << 16), static_cast<Fixed>(height << 16)};
  if (horizontal != sdc::gLastHorizontal || vertical != sdc::gLastVertical) {
    sdc::gLastHorizontal = horizontal;
    sdc::gLastVertical = vertical;
    // The mean resolution relative to 72 per inch, in 16.16. At 100 by 100 it is 91022, about
    // 1.39, so a threshold of 10 becomes about 13.9 pixels.
    auto r = static_cast<Fixed>(((horizontal + vertical) * 65536 / 2) / 72);
    auto times = [r](Fixed factor) { return FixedMultiply(r, factor); };
    gPixMaxCollapseSize = times(458751);
    gPixMaxSmallDist = times(65535);
    gPixMaxClosedDist = times(10 * kFixedOne);
    gPixMaxConnectDist = times(20 * kFixedOne);
    gPixMinConnectDist = times(5 * kFixedOne);
    gPixMinKinkDist = times(15 * kFixedOne);
    gPixMinRLineOutTolerance = times(3 * kFixedOne);
    gPixMaxRLineOutTolerance = times(24 * kFixedOne);
    gPixMaxAvgLenForSmallDists = times(221184);  // 3.375
    gPixMinAvgLenForSmallDists = times(40960);   // 0.625
    gPixSomeMagicThreshold = times(40 * kFixedOne);
    gPixLargeInitialValue = times(50 * kFixedOne);
    gPixLowBlobThreshold = times(15 * kFixedOne);
    gPixHighBlobThreshold = times(25 * kFixedOne);
    gPixScreenRectInset = times(10 * kFixedOne);
    gPixMaxSizeTrendSlop = sdc::Rounded16(times(9 * kFixedOne));
    gPixPtOnLineSlop = sdc::Rounded16(times(2 * kFixedOne));
    gPixMaxContextGravity = sdc::Rounded16(times(10 * kFixedOne));
  }
  auto interval = static_cast<long>(GetSampleRate());
  if (interval != sdc::gLastInterval) {
    sdc::gLastInterval = interval;
    // The scale is 1.0 when the interval goes 80 times into 3686400. An interval of 46080 thus
    // gives counts of 7 and 3, and one of 92160 halves the scale and gives 4 and 2 after rounding.
    // A zero interval gives 0 instead of a division by zero.
    Fixed s = interval == 0 ? 0 : static_cast<Fixed>(((3686400 / interval) << 16) / 80);
    gSmpMinClosedShapePts = sdc::Rounded16(FixedMultiply(s, 7 * kFixedOne));
    gSmpMinSmallDistRun = sdc::Rounded16(FixedMultiply(s, 3 * kFixedOne));
  }
  // The negative inset grows the rectangle on every side. It does not add up over calls, because
  // the rectangle is set afresh above, and it comes last because it needs the scaled inset.
  InsetRectangle(&gGSScreenRect, -gPixScreenRectInset, -gPixScreenRectInset);
}
