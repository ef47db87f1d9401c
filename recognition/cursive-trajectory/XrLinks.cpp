// Links between xr elements. A path is described by its farthest points on each side of its chord;
// an S has both sides bulging, an arc one, and a side small against the other does not count.
#include "recognition/cursive-trajectory/XrLinks.h"

#include "recognition/cursive-trajectory/StrokeDescriptors.h"
#include "recognition/cursive-trajectory/TrajectoryFunctions.h"

namespace {

// A path over fewer points than this gets no link.
constexpr long kLinkMinPoints = 9;
// A side of at most this deviation is dropped when four times it stays below the other: 9 against
// 37 goes, 9 against 36 stays.
constexpr long kLinkSmallSide = 9;
constexpr long kLinkFlatCrook = 5;
constexpr long kLinkSCrook = 20;
constexpr long kLinkStrongS = 25;

bool LinkIsAngle(uint8_t code) {
  return code == 14 || code == 17 || code == 40 || code == 41;
}

bool LinkIsMovement(uint8_t code) {
  return code >= 35 && code <= 38;
}

bool LinkIsBreak(uint8_t code) {
  return code == 1 || code == 18 || code == 19 || code == 20;
}

bool LinkIsDelayed(uint8_t code) {
  return code == 13 || code == 16;
}

bool LinkOverlaps(const SPEC_TYPE* n, const SPEC_TYPE* e) {
  return n->ibeg <= e->iend && n->iend >= e->ibeg;
}

// Codes 3 and 7 count only when marked CLASH. Two such elements can let `CalculateLinkWithoutSDS`
// take ipoint0 as it is, without the midpoint fallback of `LinkPointOf`.
bool LinkCurved(const SPEC_TYPE* e) {
  switch (e->code) {
    case 2:
    case 4:
    case 6:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 33:
    case 34:
      return true;
    case 3:
    case 7:
      return e->mark == CLASH;
    default:
      return false;
  }
}

int16_t LinkPointOf(const SPEC_TYPE* e) {
  if (e->ipoint0 == 0 || e->ipoint0 == UNDEF || e->code == 39)
    return static_cast<int16_t>((e->ibeg + e->iend) / 2);
  return e->ipoint0;
}

// The order of the two farthest points picks the pair, the crook the member: with side 1's point
// later, crook 26 gives 12 and 25 gives 13; otherwise 15 and 14.
uint8_t LinkS(long idev1, long idev2, long crook) {
  if (idev1 > idev2) return crook > kLinkStrongS ? 12 : 13;
  return crook <= kLinkStrongS ? 14 : 15;
}

// Steps shared by the path and the descriptor: the small-side rule, then the class.
uint8_t LinkClassify(int16_t* dev1, int16_t* dev2, long idev1, long idev2, long crook, bool stick) {
  // Zeroing the small side first makes the path one-sided for the tests below, which read 0 as no
  // bulge.
  if (*dev2 <= kLinkSmallSide && 4 * long{*dev2} < *dev1)
    *dev2 = 0;
  else if (*dev1 <= kLinkSmallSide && 4 * long{*dev1} < *dev2)
    *dev1 = 0;
  if (crook < kLinkFlatCrook) return kLinkNone;
  if (*dev1 != 0 && *dev2 != 0) {
    // Two bulging sides need a crook of 20 where one side needs only 5.
    if (crook < kLinkSCrook) return kLinkNone;
    if (stick) return 0;
    return LinkS(idev1, idev2, crook);
  }
  if (*dev1 == 0) return GetCurveLink(static_cast<int16_t>(crook), 0);
  return GetCurveLink(static_cast<int16_t>(crook), 1);
}

uint8_t LinkOf(low_type* low, SPEC_TYPE* e) {
  SPEC_TYPE* n = e->next;
  while (n != nullptr && LinkIsDelayed(n->code))
    n = n->next;
  if (LinkIsBreak(e->code) || n == nullptr || LinkIsBreak(n->code)) return kLinkNone;
  if (LinkIsAngle(e->code) && LinkOverlaps(n, e) && !LinkIsMovement(n->code) && n->code != 15)
    return kLinkNone;
  if (LinkIsDelayed(e->code)) return kLinkNone;
  if (LinkIsMovement(e->code)) return GetMovementLink(e->code);
  if (e->code == 15) return kLinkNone;
  // m only looks past the angles overlapping e, to see that something other than code 15 follows;
  // the path still ends at n.
  SPEC_TYPE* m = n;
  while (m != nullptr && LinkIsAngle(m->code) && LinkOverlaps(m, e))
    m = m->next;
  if (m == nullptr || m->code == 15) return kLinkNone;
  if (!LinkIsAngle(e->code)) {
    // A movement behind a run of angles still decides the link, whether or not those angles
    // overlap e.
    SPEC_TYPE* q = n;
    while (q != nullptr && LinkIsAngle(q->code))
      q = q->next;
    if (q != nullptr && LinkIsMovement(q->code)) return GetMovementLink(q->code);
    return CalculateLinkWithoutSDS(low, e, n);
  }
  // From an angle, the path is measured across the movement to the element after it.
  if (LinkIsMovement(n->code)) {
    n = n->next;
    if (n == nullptr) return kLinkNone;
  }
  return CalculateLinkWithoutSDS(low, e, n);
}

}  // namespace

uint8_t GetMovementLink(uint8_t code) {
  switch (code) {
    case 35:
      return 12;
    case 36:
      return 15;
    case 37:
      return 11;
    case 38:
      return 1;
    default:
      return 0;
  }
}

// The classes mirror around 6, the value for no link: crook 12 gives 8 on the first side and 4 on
// the second.
uint8_t GetCurveLink(int16_t crook, unsigned long first_side) {
  const bool first = first_side != 0;
  if (crook <= 9) return first ? 7 : 5;
  if (crook <= 14) return first ? 8 : 4;
  if (crook <= 19) return first ? 9 : 3;
  if (crook <= 29) return first ? 10 : 2;
  return first ? 11 : 1;
}

uint8_t CalculateLinkWithoutSDS(low_type* low, const SPEC_TYPE* a, const SPEC_TYPE* b) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  const bool turn = a->code == 3 || a->code == 7 || b->code == 3 || b->code == 7 ||
                    (a->attr & kDirectionMask) == (b->attr & kDirectionMask);
  long p, q;
  if (LinkCurved(a) && LinkCurved(b) && turn) {
    p = a->ipoint0;
    q = b->ipoint0;
  } else {
    p = LinkPointOf(a);
    q = LinkPointOf(b);
  }
  // This also turns away a q lying before p, as the difference is then negative.
  if (q - p < kLinkMinPoints) return kLinkNone;
  if (p < 0 || q >= low->ii) return kLinkNone;
  _SDS_TYPE d{};
  d.ibeg = static_cast<int16_t>(p);
  d.iend = static_cast<int16_t>(q);
  int16_t px = 0, py = 0;
  iMostFarDoubleSide(x, y, &d, &px, &py, 0);
  int16_t dev1 = d.des.dev1, dev2 = d.des.dev2;
  const long idev1 = d.des.idev1, idev2 = d.des.idev2;
  // A two-sided path of this kind loses one side here, so the classifier can answer only with an
  // arc or no link, not an S.
  if (dev1 != 0 && dev2 != 0 && d.kind == kSdsPiece) {
    // At least two points inside each end, which keeps idev - 2 and idev + 2 within p..q for
    // `cos_vect`.
    const bool in1 = p + 1 < idev1 && idev1 < q - 1;
    const bool in2 = p + 1 < idev2 && idev2 < q - 1;
    if (in1 && in2) {
      const long c1 = cos_vect(idev1 - 2, idev1 + 2, p, q, x, y);
      const long c2 = cos_vect(idev2 - 2, idev2 + 2, p, q, x, y);
      if (c1 > c2)
        dev2 = 0;
      else
        dev1 = 0;
    } else if (in1) {
      dev2 = 0;
    } else {
      // Also reached when neither point lies far enough inside; side 2 is kept then.
      dev1 = 0;
    }
  }
  return LinkClassify(&dev1, &dev2, idev1, idev2, d.des.crook, false);
}

// The descriptor's own fields are passed, so the small-side rule changes them. Figures still
// two-sided give 0 from a crook of 20 on, and `kLinkNone` below it.
uint8_t CalculateStickOrArc(SDB_TYPE* d) {
  return LinkClassify(&d->dev1, &d->dev2, d->idev1, d->idev2, d->crook, true);
}

uint8_t CalculateLinkLikeSZ(const SDB_TYPE* d, long) {
  return LinkS(d->idev1, d->idev2, d->crook);
}

uint8_t GetLinkBetweenThisAndNextXr(low_type* low, SPEC_TYPE* e, xrd_el_type* xr) {
  const uint8_t link = LinkOf(low, e);
  xr->link = link;
  return link;
}
