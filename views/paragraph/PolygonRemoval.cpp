// Cutting pieces out of a polygon view: what is left before the piece stays in the view (cut back by an
// undoable points command), what is left after it becomes a view of its own, and a view with nothing
// left goes; and which run of segments a scrub covers.
#include <algorithm>
#include <cstring>
#include <vector>

#include "views/core/CommandFrames.h"
#include "views/paragraph/PolygonInternal.h"
#include "views/paragraph/PolygonView.h"
#include "views/paragraph/ShapeNatives.h"

using namespace polygon_view;

namespace {

// A covered run on a curvy shape counts only once its length along the points passes this value.
constexpr long kCurvyScrubLength = 30;
constexpr long kScrubCover = 50;

void RemoveFromParent(TView* view) {
  if (view->parent == nullptr) return;
  DispatchPolygonCommand(RefVar(MakeCommand(kCmdRemoveData, view->parent, static_cast<long>(view->id))));
}

}  // namespace

// Returns true when the caller must remove the view, either because nothing is left or because all
// that is left went into a new view. False means that the view stays or is already gone, so
// callers hold their own TViewOperation to tell the two apart.
bool TPolygonView::RemovePoints(const Point* first, const Point* last, long startIndex, long endIndex,
                                long startFrac, long endFrac) {
  ShapeBuffer shape = ShapeBuffer::FromBinary(RefVar(Points()));
  long kind = Kind();
  long n = shape.Count();
  long L = n - 1;
  // 1.
  if (startFrac > 65534) startFrac = kPolyFracOne;
  if (endFrac > 65534) endFrac = kPolyFracOne;
  // Each end becomes one number, vertex index plus fraction. endIndex names the vertex that closes
  // the end's segment, hence the subtraction: endIndex 3 with half a fraction is 2.5, and with
  // 65535, raised to a whole above, exactly 3.
  int64_t A = static_cast<int64_t>(startIndex) * kPolyFracOne + startFrac;
  int64_t B = static_cast<int64_t>(endIndex) * kPolyFracOne + endFrac - kPolyFracOne;
  int64_t whole = static_cast<int64_t>(L) * kPolyFracOne;
  // 2.
  if (kind == kPolyKindInk) return true;
  // 3.
  if (n < 1 || (A == 0 && B == whole)) return true;
  if (A == B) return false;
  // Positions outside the shape come from nowhere sound: nothing is cut.
  if (A < 0 || B < 0 || A > whole || B > whole) return false;
  // 4.
  bool hasHead = A > 0;
  // Rounded up, h counts the points before the cut: a start at 2.25 gives 3 and keeps points 0 to
  // 2. B is rounded down further on, so an end at 3.75 gives t = 3, the vertex that *last then
  // replaces.
  long h = static_cast<long>((A + kPolyFracOne - 1) / kPolyFracOne);
  bool oval = kind == kPolyKindOval || kind == kPolyKindArc;
  Rect arc{};
  if (oval) GetArcBounds(&arc);
  bool headInCut = hasHead;
  const Point* p = shape.Points();
  // 5.
  if (B < whole && parent != nullptr) {
    long t = static_cast<long>(B / kPolyFracOne);
    std::vector<Point> points;
    // A closed outline with a head and a tail leaves one run, not two. Cutting 1.25 to 2.5 out of
    // a square of 5 points gives p2, p3, p4, p1, p2, whose ends then become last and first; point
    // 0 is left out since it repeats p4. The run goes into the new view, so step 6 is skipped and
    // the old view is reported for removal.
    if (IsClosed(kind) && hasHead) {
      bool inOrder = LessOrEq(startIndex, startFrac, endIndex, endFrac);
      if (inOrder) {
        points.insert(points.end(), p + t, p + L + 1);
        points.insert(points.end(), p + 1, p + std::min(h, L) + 1);
      } else if (h >= t) {
        points.insert(points.end(), p + t, p + std::min(h, L) + 1);
      }
      if (!points.empty()) points.back() = *first;
      headInCut = false;
    } else {
      points.insert(points.end(), p + t, p + L + 1);
    }
    if (!points.empty()) {
      Point scroll = parent->ContentsOrigin();
      Rect r = viewBounds;
      OffsetRect(&r, -scroll.h, -scroll.v);
      // 5.2-5.3.
      points.front() = *last;
      RefVar form(
          MakePolygonForm(points.data(), static_cast<long>(points.size()), PieceKind(kind), r, GetPenSize()));
      RefVar formPoints(FrameSlot(form, "points"));
      // 5.4.
      ShapeBuffer made = ShapeBuffer::FromBinary(formPoints);
      Rect b;
      made.Shape()->CalcBounds(&b);
      Rect placed = b;
      OffsetRect(&placed, viewBounds.left, viewBounds.top);
      ValidatePoly(formPoints, placed);
      // Read again to pick up what ValidatePoly left in formPoints. The points then shift to start
      // at their own bounds, and viewBounds below takes up that shift, so the piece stays in
      // place.
      made = ShapeBuffer::FromBinary(formPoints);
      made.Shape()->Offset(-b.left, -b.top);
      made.StoreInto(formPoints);
      // 5.5.
      Point local = LocalOrigin();
      Rect bounds = b;
      OffsetRect(&bounds, local.h, local.v);
      SetFrameSlot(form, RefVar(Sym("viewBounds")), RefVar(ToObject(bounds)));
      // 5.6.
      RefVar command(MakeCommand(kCmdAddData, parent, kNoParameter));
      CommandSetFrameParameter(command, form);
      TViewOperation operation(this);
      DispatchPolygonCommand(command);
      // The command may have disposed of this view, so its members must not be touched before this
      // check.
      if (operation.Gone()) return false;
      if (oval) {
        auto* added = reinterpret_cast<TView*>(CommandParameter(command));
        if (IsLiveView(added) && added != this && added->DerivedFrom(kPolygonViewClass))
          static_cast<TPolygonView*>(added)->SetArcBounds(arc);
      }
    }
  }
  // 6.
  if (headInCut) {
    // Replaces the n - h points from index h on by the single point first: with n = 6 and h = 3,
    // points 3 to 5 go and the cut point becomes the last one.
    RefVar command(MakePointsCommand(kPolyCmdSetPoints, 1));
    CommandSetIndexParameter(command, 0, h);
    CommandSetIndexParameter(command, 1, n - h);
    CommandSetIndexParameter(command, 2, 1);
    CommandSetIndexParameter(command, 3, 0);
    RefVar inserted(CommandPoints(command));
    std::memcpy(BinaryData(inserted.Get()), first, 4);
    TViewOperation operation(this);
    DispatchPolygonCommand(command);
    if (operation.Gone()) return false;
    ShapeBuffer cut = ShapeBuffer::FromBinary(RefVar(Points()));
    UpdateBounds(cut.Shape());
    if (oval) SetArcBounds(arc);
    ValidatePoly(RefVar(Points()), viewBounds);
  }
  // 7.
  return !headInCut;
}

void TPolygonView::DeleteHilited(const RefVar& hiliteRef) {
  if (ISNIL(hiliteRef.Get())) return;
  TPolygonHilite* hilite = PolygonHiliteOf(hiliteRef.Get());
  // A protected view is not cut, but its hilite is still taken off below.
  if (hilite != nullptr && (viewFlags & (vReadOnly | vWriteProtected)) == 0) {
    long count = hilite->piece->Count();
    Point first = count > 0 ? hilite->piece->Points()[0] : Point{0, 0};
    Point last = count > 0 ? hilite->piece->Points()[count - 1] : Point{0, 0};
    TViewOperation operation(this);
    bool removeView =
        RemovePoints(&first, &last, hilite->startIndex, hilite->endIndex, hilite->startFrac, hilite->endFrac);
    if (operation.Gone()) return;
    if (removeView) {
      RemoveFromParent(this);
      return;
    }
  }
  // The cut can end the hilite, so it is looked up again instead of using the earlier pointer.
  if (IsLiveHilite(HiliteFromRef(hiliteRef.Get()))) RemoveHilite(hiliteRef);
}

// Kind 5 asks about the whole view, 3 about a run of segments, and -1 tries the view first and
// then the run. A result of 5 only reports the hit, even when act is set, while 3 comes back after
// ScrubSegment has made any cut asked for.
long TPolygonView::HandleScrub(const Rect& scrub, long kind, PUnitPublic* unit, bool act) {
  (void)unit;
  if (kind != 5 && kind != 3 && kind != -1) return 0;
  if (kind == 5 || kind == -1) {
    if (CoveredBy(&viewBounds, &scrub) > kScrubCover) return 5;
    if (kind == 5) return 0;
  }
  return ScrubSegment(scrub, act);
}

bool TPolygonView::HitSegment(const Rect& scrub, long* start, long* end) {
  // 1.
  if (!Overlaps(&viewBounds, &scrub)) return false;
  ShapeBuffer shape = ShapeBuffer::FromBinary(RefVar(Points()));
  long n = shape.Count();
  if (n < 2) {
    *start = -1;
    return false;
  }
  // 2.
  size_t limit = IsClosed(shape.Kind()) ? 3 : 2;
  // 3.
  const Point* p = shape.Points();
  Point corner = Corner(this);
  // Holds the vertices where coverage switches on or off. A closed outline may switch once more
  // than an open one, because a run over the seam shows up as two parts.
  std::vector<long> recorded;
  bool covered = false;
  for (long k = 1; k < n; ++k) {
    Point a{Wrap16(p[k - 1].v + corner.v), Wrap16(p[k - 1].h + corner.h)};
    Point b{Wrap16(p[k].v + corner.v), Wrap16(p[k].h + corner.h)};
    Rect box;
    Pt2Rect(a, b, &box);
    bool now = CoveredBy(&box, &scrub) > kScrubCover;
    if (now != covered) {
      if (recorded.size() >= limit) {
        *start = -1;
        return false;
      }
      recorded.push_back(k - 1);
    }
    covered = now;
  }
  // 4.
  if (covered) recorded.push_back(n - 1);
  // 5.
  if (recorded.size() == 2) {
    *start = recorded[0];
    *end = recorded[1];
    return true;
  }
  // Covered parts at both ends of a closed outline are one run over the seam: {0, 1, 3, 4} becomes
  // start 3 and end 1, so start may exceed end.
  if (recorded.size() == 4 && recorded[0] == 0) {
    *start = recorded[2];
    *end = recorded[1];
    return true;
  }
  *start = -1;
  return false;
}

long TPolygonView::ScrubSegment(const Rect& scrub, bool act) {
  long start = -1;
  long end = -1;
  // 1.
  if (!HitSegment(scrub, &start, &end)) return 0;
  ShapeBuffer shape = ShapeBuffer::FromBinary(RefVar(Points()));
  long n = shape.Count();
  const Point* p = shape.Points();
  if (start < 0 || end < 0 || start >= n || end >= n) return 0;
  // 2.
  if (shape.Shape()->IsCurvy()) {
    if (start == end) return 0;
    long sum = 0;
    bool accepted = false;
    long i = start;
    for (long steps = 0; steps <= n && i != end; ++steps) {
      long next = i + 1 >= n ? 0 : i + 1;
      sum += CheapDistance(p[i], p[next]);
      if (sum > kCurvyScrubLength) {
        accepted = true;
        break;
      }
      i = next;
    }
    if (!accepted) return 0;
  }
  // 3.
  if (act) {
    Point first = p[start];
    Point last = p[end];
    TViewOperation operation(this);
    // Fractions 0 and 65535 put the ends exactly on their vertices.
    bool removeView = RemovePoints(&first, &last, start, end, 0, 65535);
    if (!operation.Gone() && removeView) RemoveFromParent(this);
  }
  // 4.
  return 3;
}
