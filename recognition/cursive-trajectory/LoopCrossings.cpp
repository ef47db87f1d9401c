// Loops: each unclassified crossing pair is classified by what lies inside it (the extrema between
// the two passages), by the shape of the loop's box and, for upper and lower loops, by their widest
// section. A pair that nothing decides keeps code 0 and is removed by `del_inside_circles`.
#include "recognition/cursive-trajectory/LoopCrossings.h"

#include <cstdlib>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/LateGeometry.h"
#include "recognition/cursive-trajectory/LineGeometry.h"
#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/StickCrossings.h"
#include "recognition/cursive-trajectory/StrokeGroups.h"
#include "recognition/cursive-trajectory/TrajectoryFunctions.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

// The neighbours the compound-shape tests look at: crossing elements, angles and side extrema are
// passed over.
bool PassedByShapes(const SPEC_TYPE* e) {
  return e->mark == CLASH || e->mark == CROSS || e->mark == kMarkStickCross || IsAngleOrSideCode(e->code);
}
// Answers null both for a null argument and when the walk reaches the list head, which is known by
// its null prev, so a caller never gets the head slot as a shape.
SPEC_TYPE* ShapeBefore(SPEC_TYPE* e) {
  if (e == nullptr) return nullptr;
  SPEC_TYPE* w = e->prev;
  while (w != nullptr && w->prev != nullptr && PassedByShapes(w))
    w = w->prev;
  return w != nullptr && w->prev != nullptr ? w : nullptr;
}
SPEC_TYPE* ShapeAfter(SPEC_TYPE* e) {
  if (e == nullptr) return nullptr;
  SPEC_TYPE* w = e->next;
  while (w != nullptr && PassedByShapes(w))
    w = w->next;
  return w;
}

// The highest point of the range, since y grows downward. Pen-up marks are passed over; when the
// range holds nothing else, y[i1] is returned as it stands.
long LeastY(const low_type* low, long i1, long i2) {
  long best = 32767;
  for (long i = i1; i <= i2; ++i)
    if (low->y[i] != kPenUp && low->y[i] < best) best = low->y[i];
  return best == 32767 ? low->y[i1] : best;
}
long GreatestY(const low_type* low, long i1, long i2) {
  long best = -32768;
  for (long i = i1; i <= i2; ++i)
    if (low->y[i] != kPenUp && low->y[i] > best) best = low->y[i];
  return best == -32768 ? low->y[i1] : best;
}

// Whether the two crossing parts, as straight segments, cross.
bool PartsCross(const low_type* low, const SPEC_TYPE* e, const SPEC_TYPE* p) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  return is_cross(x[p->ibeg], y[p->ibeg], x[p->iend], y[p->iend], x[e->ibeg], y[e->ibeg], x[e->iend],
                  y[e->iend]) != 0;
}

// The counts of the loop walk.
struct LoopCounts {
  // "at" counts extrema that share trace points with one of the two passages, "in" those strictly
  // between them; "arc" counts the codes _IU_ and _ID_, "other" the rest.
  int up_at_arc = 0, up_at_other = 0, up_in_arc = 0, up_in_other = 0;
  int dn_at_arc = 0, dn_at_other = 0, dn_in_arc = 0, dn_in_other = 0;
  // Each pointer is overwritten at every hit and the walk runs backward, so it ends on the hit
  // nearest to P.
  SPEC_TYPE* up = nullptr;             // U: the last upper extremum inside
  SPEC_TYPE* down = nullptr;           // D: the last lower extremum inside
  SPEC_TYPE* down_touching = nullptr;  // Dt
  bool stick_inside = false;
  // The common direction of the non-arc extrema inside; arcs do not contribute, so it stays 0 when
  // only arcs are found.
  uint8_t direction = 0;  // S
  bool seenDirection = false;
};

bool IsBreakLikeCode(uint8_t code) {
  return code == 1 || code == _XT_ || code == _ST_ || code == 18 || code == 19 || code == 20;
}

// Walks the loop between P and E backward and counts what lies inside; false when the crossing is to
// be left as it is.
bool WalkLoop(low_type* low, SPEC_TYPE* e, SPEC_TYPE* p, LoopCounts* c) {
  SPEC_TYPE* head = &low->specl[0];
  SPEC_TYPE* w = e->prev;
  // P is the earlier passage in the trace although it follows E in the list, so the loop spans
  // p->ibeg to e->iend and its contents are found before E. A stick crossing next to E that lies
  // wholly within that span rules the pair out.
  while (w != nullptr && w != head && w->mark == CROSS) {
    if (p->ibeg <= w->ibeg && e->iend >= w->iend) return false;
    w = w->prev;
  }
  if (w != nullptr && w != head && w->mark == CLASH) {
    // A neighbouring pair that is already classified and ends within this loop blocks it; an
    // unclassified one is stepped over.
    if (w->code != 0 && p->ibeg <= w->iend && w->prev != nullptr && e->iend >= w->prev->iend) return false;
    w = w->prev;
  }
  // The nearest element already starts before the loop, so nothing is counted and the caller goes
  // on to EmptyLoop.
  if (w == nullptr || w == head || w->ibeg < p->ibeg) return true;
  while (w != nullptr && w != head && w->ibeg >= p->ibeg) {
    // One shared trace point is enough to touch. With P at 100-104 and E at 136-140, an extremum
    // at 104-108 touches, while one at 110-115 is inside.
    const bool touching = w->iend >= e->ibeg || p->iend >= w->ibeg;
    bool inside = false;
    if (w->mark == YMIN) {
      if (touching) {
        (w->code == _IU_ ? c->up_at_arc : c->up_at_other)++;
      } else {
        (w->code == _IU_ ? c->up_in_arc : c->up_in_other)++;
        c->up = w;
        inside = w->code != _IU_;
      }
    } else if (w->mark == YMAX) {
      if (touching) {
        (w->code == _ID_ ? c->dn_at_arc : c->dn_at_other)++;
        c->down_touching = w;
      } else {
        (w->code == _ID_ ? c->dn_in_arc : c->dn_in_other)++;
        c->down = w;
        inside = w->code != _ID_;
      }
    } else if (w->mark == kMarkDrop) {
      return false;
    } else if (w->mark == BEG) {
      SPEC_TYPE* stored = StoredAfterSlot(low, w);
      // At the start of a stroke the walk ends here, unless the stored element is a stick
      // crossing. Before it accepts the counts it looks back past stick crossings and other
      // starts; a break-like element that still begins within the loop makes it give up.
      if (stored == nullptr || stored->mark != CROSS) {
        SPEC_TYPE* v = w->prev;
        while (v != nullptr && v != head && (v->mark == kMarkStickCross || v->mark == BEG))
          v = v->prev;
        if (v != nullptr && v != head && IsBreakLikeCode(v->code) && p->ibeg <= v->ibeg) return false;
        return true;
      }
    }
    if (inside) {
      const uint8_t dir = CrossDirection(w);
      // Non-arc extrema inside must all turn the same way; mixed directions mean that this is no
      // single loop.
      if (c->seenDirection && dir != c->direction) return false;
      c->direction = dir;
      c->seenDirection = true;
    }
    w = w->prev;
    bool passed = false;
    if (w != nullptr && w != head && w->mark == CROSS && p->ibeg <= w->ibeg) {
      // Within the loop only a stick crossing coded _IU_ is tolerated. It is remembered in
      // stick_inside, which later narrows the codes the pair may get.
      if (w->code != _IU_) return false;
      c->stick_inside = true;
      w = w->prev;
      passed = true;
    } else if (w != nullptr && w != head && w->mark == CLASH) {
      if (w->code == 0) {
        w = w->prev;
      } else {
        // A classified pair that begins within this loop stops the classification; one that begins
        // earlier is stepped over. Unclassified pairs do not count either way.
        if (p->ibeg <= w->ibeg) return false;
        w = w->prev;
        passed = true;
      }
    }
    if (passed && w != nullptr && w != head && w->mark == CLASH && w->code == 0) w = w->prev;
  }
  return true;
}

void SetPairCode(SPEC_TYPE* e, SPEC_TYPE* p, uint8_t code) {
  e->code = code;
  p->code = code;
}

// The small-loop code by the angle between the slant and the way from the crossing to the loop's
// middle point.
void CodeByAngle(low_type* low, SPEC_TYPE* e, SPEC_TYPE* p, const CrossInfoType& info) {
  // The indices are averaged, not the coordinates, so m is a real trace point about halfway round
  // the loop.
  const long mE = (e->ibeg + e->iend) / 2, mP = (p->ibeg + p->iend) / 2;
  const long m = (mE + mP) / 2;
  // The reference vector (100, slope) is perpendicular to the slant when slope is in hundredths as
  // measure_slope gives it. For slope 20 a stroke runs along (20, -100), and 100 * 20 - 20 * 100 =
  // 0. A small cosine therefore means that the loop lies along the slant, above or below the
  // crossing, and a large one that it lies to the side.
  const long c = cos_pointvect(info.x_cross, info.y_cross, low->x[m], low->y[m], info.x_cross, info.y_cross,
                               info.x_cross + 100, info.y_cross + low->slope);
  uint8_t code;
  if (std::labs(c) < 70)
    code = info.y_cross > low->y[m] ? kCodeSmallLoopUp : kCodeSmallLoopDown;
  else
    code = c < 0 ? kCodeSmallLoopLeft : kCodeSmallLoopRight;
  SetPairCode(e, p, code);
}

// The height may not exceed the threshold, and a loop wider than the threshold must also be flat.
// With thr_small 40, a box 90 wide and 35 high is small (70 <= 90), but one 60 wide and 35 high is
// not (70 > 60).
bool IsSmallLoop(const low_type* low, const CrossInfoType& info) {
  const long t = low->thr_small;
  return t >= info.dy && !(2L * info.dy > info.dx && t < info.dx);
}

// A loop with no extremum inside.
void EmptyLoop(low_type* low, SPEC_TYPE* e, SPEC_TYPE* p, const LoopCounts& c) {
  // Without a touching extremum, or with a stick inside, there is nothing to judge by, and the
  // pair keeps code 0.
  if (c.stick_inside || c.up_at_arc + c.up_at_other + c.dn_at_arc + c.dn_at_other == 0 || p->other == 100)
    return;
  CrossInfoType info;
  FillCrossInfo(low, e, &info);
  e->attr = static_cast<uint8_t>(ZoneAtY(low, (info.box.top + info.box.bottom) / 2));
  if (!IsSmallLoop(low, info)) {
    const int others = c.up_at_other + c.dn_at_other;
    // Only arcs touch, so a single one gives the code, and the zone is taken at the box edge on
    // its side. When one upper and one lower arc touch, the lower one wins because it is tested
    // last.
    if (others == 0) {
      if (c.up_at_arc == 1) {
        SetPairCode(e, p, kCodeSmallLoopUp);
        e->attr = static_cast<uint8_t>(ZoneAtY(low, info.box.top));
      }
      if (c.dn_at_arc == 1) {
        SetPairCode(e, p, kCodeSmallLoopDown);
        e->attr = static_cast<uint8_t>(ZoneAtY(low, info.box.bottom));
      }
    } else if (others <= 3) {
      if (c.down_touching != nullptr && IsDUR(e, nullptr, c.down_touching, low)) return;
      // Looks back for the nearest wide upper or _UD_ turn, whose direction the closed loop takes
      // over. Stopping at the element without a prev keeps the list head from being taken for a
      // turn.
      SPEC_TYPE* turn = e->prev;
      while (turn != nullptr && turn->prev != nullptr && turn->code != kCodeWideUp && turn->code != _UD_)
        turn = turn->prev;
      if (turn != nullptr && turn->prev != nullptr && (others == 2 || info.dy > info.dx || info.dy >= 60)) {
        SetPairCode(e, p, _O_);
        SetDirectionOf(e, CrossDirection(turn));
        return;
      }
    }
  }
  // Reached by small loops and by larger ones that no test above has coded; the check keeps a code
  // set from the touching arcs.
  if (e->code == 0) CodeByAngle(low, e, p, info);
}

// The size check of a classified upper or lower loop (or `_O_`).
void SizeCheck(low_type* low, SPEC_TYPE* e, SPEC_TYPE* p, const CrossInfoType& info, uint8_t s) {
  const long t = low->thr_small;
  const int16_t* x = low->x;
  // Wide and flat: with thr_small 40, a box 80 by 30 becomes a left or right loop, depending on
  // whether the trace point halfway between the passages lies left of E's end. A box 70 by 38 does
  // not, since 76 > 70.
  if (t < info.dx && 2L * info.dy <= info.dx && t > info.dy) {
    e->code = x[(p->iend + e->ibeg) / 2] < x[e->iend] ? kCodeSmallLoopLeft : kCodeSmallLoopRight;
  } else if (t > info.dx && t > info.dy) {
    if (e->code == _GU_) {
      e->code = kCodeSmallLoopUp;
      e->attr = static_cast<uint8_t>(s | ZoneAtY(low, info.box.top));
    } else if (e->code == kCodeLowerLoop) {
      e->code = kCodeSmallLoopDown;
      e->attr = static_cast<uint8_t>(s | ZoneAtY(low, info.box.bottom));
    }
    // Bit 4 marks a loop below the threshold in both directions. An _O_ of that size gets the bit
    // too but keeps its code.
    e->other |= 4;
  } else if (e->code == _GU_) {
    e->attr = static_cast<uint8_t>(s | ZoneAtY(low, info.box.top));
  } else if (e->code == kCodeLowerLoop) {
    e->attr = static_cast<uint8_t>(s | ZoneAtY(low, info.box.bottom));
  }
  p->code = e->code;
}

// Some extremum inside: the compound shapes, then upper and lower loops.
void FullLoop(low_type* low, SPEC_TYPE* e, SPEC_TYPE* p, LoopCounts& c) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  uint8_t s = c.direction;
  // With a stick inside, only a loop whose inner extremum turns some way other than forward can go
  // on; the rest keep code 0.
  if (c.stick_inside && (s == 0 || s == kForward)) return;
  const bool oneEach = c.up_in_other == 1 && c.dn_in_other == 1;
  const bool smallUp = oneEach && c.up != nullptr && CrossZone(c.up) < 6;
  // The compound shapes are tried first because they need the neighbouring extrema as well; a
  // plain loop code set earlier would hide them. is_DDL writes only E, so the code is copied to P
  // here.
  if (c.up_in_other + c.up_in_arc == 1 && !smallUp && is_DDL(e, c.up, low)) {
    p->code = e->code;
    return;
  }
  SPEC_TYPE* lower = nullptr;
  // Prefers the lower extremum inside the loop and falls back on the touching one; the counts must
  // single out one candidate, either among the arcs or among the others.
  if ((c.dn_at_arc == 0 && c.dn_in_arc == 1) || (c.dn_in_other == 1 && c.dn_at_other == 0))
    lower = c.down;
  else if ((c.dn_in_arc == 0 && c.dn_at_arc == 1) || (c.dn_in_other == 0 && c.dn_at_other == 1))
    lower = c.down_touching;
  if (lower != nullptr && CrossZone(lower) <= 9 && IsDUR(e, c.up, lower, low)) {
    p->code = e->code;
    return;
  }
  const int others = c.up_in_other + c.dn_in_other, arcs = c.up_in_arc + c.dn_in_arc;
  CrossInfoType info;
  // Beyond this test exactly one extremum lies inside. Of the other mixtures only one non-arc
  // upper with one non-arc lower is accepted, as a closed loop; the rest keep code 0.
  if (!((others == 1 && arcs == 0) || (others == 0 && arcs == 1))) {
    if (arcs != 0 || !oneEach) return;
    SetPairCode(e, p, _O_);
    FillCrossInfo(low, e, &info);
    e->attr = static_cast<uint8_t>(s | ZoneAtY(low, (info.box.top + info.box.bottom) / 2));
    SizeCheck(low, e, p, info, s);
    return;
  }
  uint8_t code;
  if (c.dn_in_other == 1 || (c.dn_in_arc == 1 && !c.stick_inside)) {
    code = kCodeLowerLoop;
  } else {
    if (c.stick_inside) return;
    code = _GU_;
  }
  SPEC_TYPE* apex = code == _GU_ ? c.up : c.down;
  if (apex == nullptr) return;
  e->code = code;
  const long mE = (e->ibeg + e->iend) / 2, mP = (p->ibeg + p->iend) / 2;
  // In a two-point passage the halved index falls back on the first point: for 20-21 it is 41 / 2
  // = 20. The part from ibeg to the middle would then have no length and no angle, so E's end is
  // used instead.
  const long mE2 = e->iend - e->ibeg == 1 ? e->iend : mE;
  const long mP2 = p->iend - p->ibeg == 1 ? p->ibeg : mP;
  FillCrossInfo(low, e, &info);
  info.plower_extr = c.down_touching;
  info.cos_passages = cos_vect(e->ibeg, mE2, mP2, p->iend, x, y);
  e->ipoint0 = apex->ipoint0;
  e->attr = static_cast<uint8_t>(ZoneAtY(low, y[MidOf(apex)]));
  // E's attr was set from the apex just above, so this tests the zone of the apex, not that of the
  // crossing.
  if (c.stick_inside && CrossZone(e) >= 10) {
    SetPairCode(e, p, 0);
    return;
  }
  long left = 0, right = 0;
  info.max_loop_dx = GetMaxDxInGamma(mP, mE, MidOf(apex), x, y, e->code, &left, &right);
  // P's fields carry the widest section: the low byte counts points from P's start to its left
  // end, the next byte points from its right end to E's end. With P starting at 100, E ending at
  // 140 and the section at 105 and 132, the value is 5 + (8 << 8) = 2053.
  p->ipoint0 = static_cast<int16_t>((left - p->ibeg) + ((e->iend - right) << 8));
  p->ipoint1 = static_cast<int16_t>(info.max_loop_dx);
  // A thin loop has already received its final codes in Isgammathin; with a stick inside they are
  // withdrawn, so that the pair counts as undecided.
  if (Isgammathin(&info, apex)) {
    if (c.stick_inside) SetPairCode(e, p, 0);
    return;
  }
  // The loop proved wide enough, so its arc apex is promoted to a full turn. Its direction comes
  // from the widest section, and s must be refreshed because arcs gave it no value during the
  // walk. Bit 8 records the promotion and is read by the closing tests below.
  if (e->code == kCodeLowerLoop && apex->code == _ID_) {
    e->other |= 8;
    apex->code = _UD_;
    SetDirectionOf(apex, x[right] > x[left] ? kBackward : kForward);
    s = CrossDirection(apex);
  } else if (e->code == _GU_ && apex->code == _IU_) {
    e->other |= 8;
    apex->code = kCodeWideUp;
    SetDirectionOf(apex, x[right] > x[left] ? kForward : kBackward);
    s = CrossDirection(apex);
  }
  bool closed = false;
  if (e->code == kCodeLowerLoop) {
    const int h = CrossZone(e);
    // A backward lower loop closes in zones 1-7 only from a width of 31 on. In zones 8-11 it
    // closes at any width, unless its apex was promoted and the width is below 31. A forward one
    // depends on the angle between the passages alone.
    if (h <= 11) {
      if (s == kBackward)
        closed =
            (h < 8 && info.max_loop_dx >= 31) || (h >= 8 && !((e->other & 8) != 0 && info.max_loop_dx < 31));
      else if (s == kForward)
        closed = info.cos_passages >= 0;
    }
  } else if (e->code == _GU_) {
    const int h = CrossZone(apex);
    if (CrossDirection(apex) == kBackward && h >= 3 && h <= 7 && (e->other & 8) == 0 &&
        info.max_loop_dx >= 22)
      closed = Decision_GU_or_O_(&info) == _O_;
  } else if (e->code == _O_) {
    closed = true;
  }
  // Closing replaces the apex zone by the zone of the box centre; SizeCheck then copies the code
  // to P.
  if (closed) {
    e->other |= 1;
    e->code = _O_;
    e->attr = static_cast<uint8_t>(s | ZoneAtY(low, (info.box.top + info.box.bottom) / 2));
  }
  SizeCheck(low, e, p, info, s);
}

}  // namespace

// Needs E with its P directly after it in the list. The box runs from the middle of P to the
// middle of E, so the outer tails of the passages do not widen it.
void FillCrossInfo(low_type* low, SPEC_TYPE* e, CrossInfoType* info) {
  *info = CrossInfoType{};
  info->pcross = e;
  info->plow = low;
  SPEC_TYPE* p = e->next;
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  const long mE = (e->ibeg + e->iend) / 2, mP = (p->ibeg + p->iend) / 2;
  GetTraceBox(x, y, mP, mE, &info->box);
  info->dx = static_cast<int16_t>(info->box.right - info->box.left);
  info->dy = static_cast<int16_t>(info->box.bottom - info->box.top);
  info->x_cross = (long{x[mP]} + x[mE]) / 2;
  info->y_cross = (long{y[mP]} + y[mE]) / 2;
  const long span = e->iend - p->ibeg + 1;
  // The share of the loop's points that belong to the two passages, in percent. P at 100-104 and E
  // at 136-140 give (4 + 4 + 2) * 100 / 41 = 24.
  info->parts_share = span > 0 ? ((e->iend - e->ibeg) + (p->iend - p->ibeg) + 2) * 100L / span : 0;
  info->x_center = (long{info->box.left} + info->box.right) / 2;
  info->y_center = (long{info->box.top} + info->box.bottom) / 2;
  // The crossing's place within the box in percent, from the left and from the top; a box without
  // extent leaves the initial value.
  if (info->dx != 0) info->x_cross_pct = (info->x_cross - info->box.left) * 100 / info->dx;
  if (info->dy != 0) info->y_cross_pct = (info->y_cross - info->box.top) * 100 / info->dy;
}

// Moves a horizontal level from the apex towards the nearer end in height and measures the loop's
// width at each unit step. The outputs are the trace indices of the widest section, left being the
// earlier one; they stay at the apex when the indices are out of order or no level fits.
int64_t GetMaxDxInGamma(long i1, long i2, long ia, const int16_t* x, const int16_t* y, uint8_t code,
                        long* ileft, long* iright) {
  *ileft = *iright = ia;
  if (i1 > ia || ia > i2) return 0;
  const long ya = y[ia];
  const bool up = code == _GU_;
  // The end closer in height to the apex bounds the levels, so both branches can reach each one.
  // With the apex at 10100 and ends at 10130 and 10140, the levels run from 10101 to 10128.
  const long limit = up ? (y[i1] < y[i2] ? y[i1] : y[i2]) : (y[i1] > y[i2] ? y[i1] : y[i2]);
  int64_t best = 0;
  bool found = false;
  const long step = up ? 1 : -1;
  for (long level = ya + step; up ? limit - level > 1 : level - limit > 1; level += step) {
    // A pen-up mark ends the branch, so a section never reaches across a lift of the pen.
    auto beyond = [&](long i) { return y[i] != kPenUp && (up ? y[i] < level : y[i] > level); };
    long l = ia, r = ia;
    while (l > i1 && beyond(l))
      --l;
    while (r < i2 && beyond(r))
      ++r;
    const int64_t width = std::labs(long{x[r]} - x[l]);
    // Strictly greater, so of equally wide sections the one nearest the apex is kept.
    if (!found || width > best) {
      best = width;
      *ileft = l;
      *iright = r;
      found = true;
    }
  }
  return best;
}

// Decides whether the loop is so narrow that it is really a stroke drawn there and back. True
// means that the codes of the pair are final; false leaves E's code for the caller to judge
// further.
bool Isgammathin(CrossInfoType* info, SPEC_TYPE* apex) {
  low_type* low = info->plow;
  SPEC_TYPE* e = info->pcross;
  SPEC_TYPE* p = e->next;
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  const int64_t w = info->max_loop_dx;
  if (e->code == _GU_) {
    // Narrow means a width below 21, or below 31 when the apex lies in zones 1-3. A width of 25 is
    // thus narrow in zone 3 but not in zone 4.
    const bool narrow = !(w >= 21 && (w >= 31 || CrossZone(apex) >= 4));
    if ((w < 13 && apex->code == _IU_) ||
        (CrossDirection(apex) == kForward && ((info->dy < 60 && apex->code == _IU_) || narrow) &&
         !PartsCross(low, e, p))) {
      SetPairCode(e, p, _IU_);
      SetDirectionOf(e, x[p->ibeg] < x[e->iend] ? kForward : kBackward);
      SetDirectionOf(p, CrossDirection(apex));
      return true;
    }
    return false;
  }
  if (e->code != kCodeLowerLoop) return false;
  const long ma = MidOf(apex);
  // The bottom of the loop lies above and to the right of E's end, so the trace runs on down to
  // the left and the pair is coded as _DUR_.
  if (y[ma] < y[e->iend] && x[ma] > x[e->iend]) {
    SetPairCode(e, p, _DUR_);
    e->attr = static_cast<uint8_t>(kForward | ZoneAtY(low, LeastY(low, p->ibeg, e->iend)));
    return true;
  }
  const bool crossing = PartsCross(low, e, p);
  // When the passages really cross, their outer ends show the direction; otherwise their middles
  // are compared.
  const long first = crossing ? p->ibeg : (p->ibeg + p->iend) / 2;
  const long second = crossing ? e->iend : (e->ibeg + e->iend) / 2;
  const uint8_t* flags = RCByte(low->rc, 144);
  const bool flag = flags != nullptr && (*flags & 8) != 0;
  // Widths below 13 are thin at once, and with the flag set so are those up to 30. Otherwise only
  // an uncrossed, backward loop can still be thin: below 21, or below 30 if its box is less than
  // 41 high.
  if (w >= 13 && (w > 30 || !flag)) {
    if (crossing || CrossDirection(apex) != kBackward || !((w < 30 && info->dy < 41) || w < 21)) return false;
  }
  if (w >= 13 && apex->code == _UD_ && !flag) {
    e->other |= 2;
    return false;
  }
  SetPairCode(e, p, _ID_);
  const uint8_t dir = x[first] < x[second] ? kBackward : kForward;
  SetDirectionOf(e, dir);
  SetDirectionOf(p, dir);
  e->other = 1;
  return true;
}

// The tests are ordered and the first that holds decides. A loop with 75 percent of its points in
// the passages and a width of 70 is _O_ even if the crossing lies at the lower left, which the
// later test would make _GU_.
uint8_t Decision_GU_or_O_(CrossInfoType* info) {
  low_type* low = info->plow;
  SPEC_TYPE* e = info->pcross;
  SPEC_TYPE* p = e->next;
  const bool starts = !PointInTrace(low, p->ibeg - 1);
  const bool ends = !PointInTrace(low, e->iend + 1);
  const SPEC_TYPE* d = info->plower_extr;
  const bool lowerTurn = d != nullptr && d->code == _UD_ && RangesOverlap(d, p);
  const int64_t w = info->max_loop_dx;
  if (starts && ends) return _O_;
  if (starts && w > 60 && lowerTurn) return _O_;
  const bool endsOnly = ends && !starts;
  if (endsOnly && lowerTurn) return _O_;
  // Asks whether the last point of the stroke group ends up within the loop; together with the
  // lower turn over P this means a closed shape. An area needs at least three points.
  if (!endsOnly && !(starts && w > 60)) {
    const long mE = (e->ibeg + e->iend) / 2, mP = (p->ibeg + p->iend) / 2;
    const long group = GetGroupNumber(low, mP);
    if (group >= 0 && mE - mP + 1 >= 3) {
      const long last = low->groups[group].iend;
      int where = kAreaOutside;
      if (IsPointInsideArea(low->x + mP, low->y + mP, mE - mP + 1, low->x[last], low->y[last], &where) == 0 &&
          where != kAreaOutside && lowerTurn)
        return _O_;
    }
  }
  const int64_t share = info->parts_share, xp = info->x_cross_pct, yp = info->y_cross_pct;
  if (share >= 71 && w > 60) return _O_;
  // From here the place of the crossing decides: left and not near the top keeps the upper loop,
  // near the top or on the right closes it. In between, a small share or a narrow loop in zones
  // 1-3 leaves the code as it is.
  if (xp <= 32 && yp >= 39) return _GU_;
  if (yp < 25) return _O_;
  if (yp >= 0 && yp <= 86 && xp >= 68) return _O_;
  if (share < 56) return e->code;
  if (CrossZone(e) >= 4) return _O_;
  if (w < 61) return e->code;
  return _O_;
}

// After the second upper extremum the trace must swing further left than the ends of both uppers
// and than both ends of the lower one. False when no drawn point lies between w2 and w3.
bool IsShapeDUR(const SPEC_TYPE* w1, const SPEC_TYPE* w2, const SPEC_TYPE* w3, const SPEC_TYPE* down,
                const low_type* low) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  long xmin = 32767;
  for (long i = w2->iend + 1; i <= w3->ibeg - 1; ++i)
    if (y[i] != kPenUp && x[i] < xmin) xmin = x[i];
  if (xmin == 32767) return false;
  const long downLeft = x[down->ibeg] < x[down->iend] ? x[down->ibeg] : x[down->iend];
  return x[w2->iend] > xmin && xmin < downLeft && x[w1->iend] > xmin;
}

// Two sets of rules: stick crossings (mark CROSS) take the first half, loop pairs the second,
// where `up` is not used. Elements are deleted only after every test has passed, so a refusal
// leaves the list unchanged.
bool IsDUR(SPEC_TYPE* e, SPEC_TYPE* up, SPEC_TYPE* down, low_type* low) {
  const int16_t* y = low->y;
  SPEC_TYPE* p = e->next;
  if (p == nullptr) return false;
  // Writes only E; the zone is that of the highest point between the passages.
  auto succeed = [&] {
    e->code = _DUR_;
    e->attr = static_cast<uint8_t>(kForward | ZoneAtY(low, LeastY(low, p->ibeg, e->iend)));
    return true;
  };
  if (e->mark == CROSS) {
    if (ZoneAtY(low, y[e->ibeg]) > 9) return false;
    if (up == nullptr && down == nullptr) {
      SPEC_TYPE* before = SkipAnglesBefore(e);
      if (before == nullptr || before->prev == nullptr || before->code != kCodeWideUp ||
          CrossDirection(before) != kForward || !(before->iend >= p->ibeg && p->iend >= before->ibeg))
        return false;
      return succeed();
    }
    if (up == nullptr) {
      SPEC_TYPE* w1 = ShapeBefore(down);
      SPEC_TYPE* w2 = ShapeAfter(down);
      if (w1 == nullptr || w2 == nullptr || w1->code != kCodeWideUp || CrossDirection(w1) != kForward)
        return false;
      if ((w2->code != kCodeWideUp && w2->code != _IU_) || CrossDirection(w2) != kBackward) return false;
      if (y[down->ipoint0] - y[w1->ipoint0] > 79 || y[down->ipoint0] - y[w2->ipoint0] > 79) return false;
      SPEC_TYPE* w3 = ShapeAfter(w2);
      if (w3 == nullptr || w3->code != _UD_ || CrossDirection(w3) != kBackward) return false;
      if (!IsShapeDUR(w1, w2, w3, down, low)) return false;
      DelFromSPECLList(w2);
      return succeed();
    }
    if (down == nullptr) return false;
    SPEC_TYPE* candidate;
    uint8_t wanted;
    // The given upper extremum is one side of the shape, and its partner is sought on the other
    // side of the lower one: forward before it, backward after it. The partner's height must be
    // within 39 units, and it is then removed because the new code stands for it.
    if (up->ibeg >= down->ibeg) {
      if (CrossDirection(up) != kBackward || up->code == _IU_) return false;
      candidate = ShapeBefore(down);
      wanted = kForward;
    } else {
      if (CrossDirection(up) != kForward) return false;
      candidate = ShapeAfter(down);
      wanted = kBackward;
    }
    if (candidate == nullptr || candidate == up) return false;
    if (!(candidate->code == kCodeWideUp || (candidate->code == _IU_ && CrossZone(down) <= 8))) return false;
    if (CrossDirection(candidate) != wanted || std::labs(long{y[up->ipoint0]} - y[candidate->ipoint0]) >= 40)
      return false;
    DelFromSPECLList(candidate);
    return succeed();
  }
  if (down == nullptr) return false;
  SPEC_TYPE* w1 = ShapeBefore(down);
  SPEC_TYPE* w2 = ShapeAfter(down);
  if (w1 == nullptr || w2 == nullptr || w1 == e || w2 == e || w1 == p || w2 == p) return false;
  if ((w1->code != kCodeWideUp && w1->code != _IU_) || (w2->code != kCodeWideUp && w2->code != _IU_))
    return false;
  if (CrossDirection(w1) != kForward || CrossDirection(w2) != kBackward) return false;
  if (std::labs(long{y[w1->ipoint0]} - y[w2->ipoint0]) > 39) return false;
  SPEC_TYPE* w3 = ShapeAfter(w2);
  if (w3 == nullptr || w3->code != _UD_ || CrossDirection(w3) != kBackward) return false;
  // The closing lower turn must lie clearly deeper, at least 28 units below both uppers and 21
  // below the lower extremum between them.
  if (y[w3->ipoint0] - y[w1->ipoint0] < 28 || y[w3->ipoint0] - y[w2->ipoint0] < 28 ||
      y[w3->ipoint0] - y[down->ipoint0] < 21)
    return false;
  if (!IsShapeDUR(w1, w2, w3, down, low)) return false;
  DelFromSPECLList(w1);
  DelFromSPECLList(w2);
  return succeed();
}

// Needs a forward _UD_ before the upper extremum and a closing turn after the loop, both within 15
// trace points of it and less than 53 units apart in height. On success only E is changed.
bool is_DDL(SPEC_TYPE* e, SPEC_TYPE* up, low_type* low) {
  if (up == nullptr) return false;
  SPEC_TYPE* p = e->next;
  if (p == nullptr) return false;
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  SPEC_TYPE* closing = nullptr;
  for (SPEC_TYPE* w = p->next; w != nullptr; w = w->next) {
    if (w->mark == IN_STROKE || w->mark == CLASH || IsAngleOrSideCode(w->code)) continue;
    const bool fits = (w->code == _UD_ && CrossDirection(w) == kBackward) ||
                      (w->code == _ID_ && w->mark == END && x[w->ibeg] < x[w->iend]);
    if (fits && w->ibeg <= e->iend + 15) closing = w;
    // Only the first element that is not passed over is judged; a fitting turn further on does not
    // count.
    break;
  }
  // With nothing fitting after the pair, a backward _UD_ directly before E may close the shape.
  if (closing == nullptr && e->prev != nullptr && e->prev->code == _UD_ &&
      CrossDirection(e->prev) == kBackward)
    closing = e->prev;
  if (closing == nullptr) return false;
  SPEC_TYPE* opening = nullptr;
  for (SPEC_TYPE* w = up->prev; w != nullptr && w->prev != nullptr; w = w->prev) {
    if (w->code > 41) return false;
    if (w->mark == CLASH || IsAngleOrSideCode(w->code)) continue;
    opening = w;
    break;
  }
  if (opening == nullptr || opening->code != _UD_ || CrossDirection(opening) != kForward ||
      opening->iend < p->ibeg - 15)
    return false;
  if (RCGetH(low->rc, 146) != 2 && !(x[MidOf(opening)] > x[MidOf(up)])) return false;
  if (std::labs(long{y[MidOf(closing)]} - y[MidOf(opening)]) >= 53) return false;
  const SPEC_TYPE* beforeOpening = opening->prev;
  if (up->code == kCodeWideUp && CrossDirection(up) == kBackward && CrossZone(up) <= 6 &&
      std::labs(long{y[MidOf(up)]} - y[MidOf(opening)]) >= 54 && beforeOpening != nullptr &&
      beforeOpening->mark == BEG && beforeOpening->code == _IU_)
    return false;
  e->code = _DDL_;
  e->attr = static_cast<uint8_t>(kForward | ZoneAtY(low, GreatestY(low, p->ibeg, e->iend)));
  return true;
}

int analize_circles(low_type* low) {
  if (low->specl == nullptr) return 0;
  SPEC_TYPE* e = low->specl[0].next;
  while (e != nullptr) {
    SPEC_TYPE* p = e->next;
    if (e->mark != CLASH || e->code != 0 || p == nullptr || p->mark != CLASH) {
      e = e->next;
      continue;
    }
    // Cleared first because the classification collects its marks in this field bit by bit.
    e->other = 0;
    LoopCounts c;
    if (WalkLoop(low, e, p, &c)) {
      if (c.up_in_arc + c.up_in_other + c.dn_in_arc + c.dn_in_other == 0)
        EmptyLoop(low, e, p, c);
      else
        FullLoop(low, e, p, c);
    }
    // Read only now, since the classification may have unlinked neighbours; E and P themselves
    // stay in the list.
    e = p->next;
  }
  return 0;
}

// The order matters: the loop walk reads the codes of stick crossings, and the removal must come
// last because until then every unclassified pair still has code 0 and would be dropped.
int lk_cross(low_type* low) {
  if (low->specl == nullptr) return 0;
  analize_sticks(low);
  analize_circles(low);
  del_inside_circles(low);
  return 0;
}
