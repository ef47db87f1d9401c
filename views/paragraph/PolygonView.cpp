// The polygon view's shapes and drawing: the shape record's operations, angles on ovals, the class
// itself and how a whole shape or a hilited piece of it is drawn.
#include "views/paragraph/PolygonView.h"

#include <algorithm>

#include "base/Angles.h"
#include "base/FixedMath.h"
#include "graphics/GrafPorts.h"
#include "graphics/Regions.h"
#include "graphics/Shapes.h"
#include "graphics/Transforms.h"
#include "objects/Cloning.h"
#include "objects/Ref.h"
#include "views/classes/EditViews.h"
#include "views/core/Application.h"
#include "views/core/ViewClasses.h"
#include "views/paragraph/PolygonInternal.h"
#include "views/paragraph/PolygonTracing.h"
#include "views/paragraph/ShapeNatives.h"
#include "views/paragraph/Shapes.h"

namespace polygon_view {

// Draws a polygon view's shape and supplies the point, angle and kind helpers that hiliting and
// editing share. A shape is a kind, a count and points relative to the view's corner. `RealDraw`
// takes it from the `points` slot and hands it to `DrawData`, which adds the corner, maps the
// result through the edit view's transform and picks ink, oval, arc or line drawing by kind. A
// hilited piece goes through the same `DrawData` with its cut ends given. Stored points stay
// relative throughout; only drawing makes screen coordinates.
void MapThroughEditTransform(Point* p) {
  if (!EmptyRect(&gEditViewTransform.from)) MapPt(p, &gEditViewTransform.from, &gEditViewTransform.to);
}

void MapThroughEditTransform(Rect* r) {
  if (!EmptyRect(&gEditViewTransform.from)) MapRect(r, &gEditViewTransform.from, &gEditViewTransform.to);
}

// A wholly hilited shape keeps its kind, so a hilited oval (0) stays an oval, while a part of it
// becomes an arc (13).
long HiliteKind(long shapeKind, bool whole) {
  return whole ? shapeKind : PieceKind(shapeKind);
}

void DispatchPolygonCommand(const RefVar& command) {
  if (gApplication != nullptr) gApplication->DispatchCommand(command);
}

TPolygonHilite* PolygonHiliteOf(Ref element) {
  return dynamic_cast<TPolygonHilite*>(HiliteFromRef(element));
}

void OffsetPoints(Point* points, long count, long dh, long dv) {
  for (long i = 0; i < count; ++i) {
    points[i].h = Wrap16(points[i].h + dh);
    points[i].v = Wrap16(points[i].v + dv);
  }
}

// Gives the points binary in a form that may be changed in place. A read-only one is cloned and
// set as the view's `points` first, so take data pointers after this call, not before. Nil when
// the view has no points binary.
Ref WritablePoints(TPolygonView* view) {
  RefVar points(view->Points());
  if (!IsBinary(points)) return NILREF;
  if ((ObjectFlags(points.Get()) & kObjReadOnly) != 0) {
    points = Clone(points);
    view->SetDataSlot(RefVar(Sym("points")), points);
  }
  return points.Get();
}

}  // namespace polygon_view

using namespace polygon_view;

// ----- The shape record -----

void PolygonShape::Scale(const Rect& source, const Rect& destination) {
  TTransform t;
  t.Setup(&source, &destination, 0);
  Point* p = Points();
  for (long i = 0; i < Count(); ++i)
    ::Scale(&p[i], t);
}

void PolygonShape::Offset(long dh, long dv) {
  OffsetPoints(Points(), Count(), dh, dv);
}

void PolygonShape::CalcBounds(Rect* bounds) const {
  *bounds = Rect{kUnsetRectTop, kUnsetRectTop, 0, 0};
  const Point* p = Points();
  for (long i = 0; i < Count(); ++i)
    UnionPt(bounds, p[i]);
}

// These are exactly the kinds `PieceKind` turns into an arc or a curve; a kind added here needs a
// case there too.
bool PolygonShape::IsCurvy() const {
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case 6:
    case 7:
    case 13:
    case 14:
      return true;
    default:
      return false;
  }
}

// Arcs count as ovals because both are drawn with `FrameArc` from `GetArcBounds` rather than from
// line segments.
bool PolygonShape::IsOval() const {
  return kind == kPolyKindOval || kind == kPolyKindArc;
}

long PolygonBinaryCount(const RefVar& points) {
  if (!IsBinary(points)) return 0;
  long length = Length(points);
  if (length < 4) return 0;
  int16_t count = 0;
  // The count sits at byte 2, after the kind. It is cut to what the binary can hold: 24 bytes have
  // room for (24 - 4) / 4 = 5 points, so a stored 9 gives 5 and a stored -1 gives 0.
  std::memcpy(&count, BinaryData(points.Get()) + 2, 2);
  return std::clamp<long>(count, 0, (length - 4) / 4);
}

// ----- Angles and grids -----

long PtToAngle(const Rect* rect, Point pt) {
  long dv = pt.v - ((rect->top + rect->bottom) >> 1);
  long centreH = (rect->left + rect->right) >> 1;
  // Straight above or below the centre there is no sideways slope to measure. The centre itself
  // has dv 0 and so answers 0.
  if (pt.h == centreH) return dv < 1 ? 0 : 180;
  long dh = pt.h - centreH;
  Fixed slope = FixedDivide(static_cast<Fixed>(dh), static_cast<Fixed>(dv));
  // Multiplying by height over width turns the oval into a circle. In a box 200 wide and 100 high,
  // a point 100 right of and 50 above the centre has slope -2, which becomes -1, the diagonal.
  Fixed aspect =
      FixedDivide(static_cast<Fixed>(rect->bottom - rect->top), static_cast<Fixed>(rect->right - rect->left));
  long a = AngleFromSlope(FixedMultiply(slope, aspect));
  // A slope is the same for both directions of a line, so points left of the centre take the
  // opposite angle, with 360 folded to 0.
  if (dh >= 0) return a;
  a += 180;
  return a == 360 ? 0 : a;
}

void CalcArcAngles(const Rect* rect, Point first, Point last, long* start, long* arc) {
  *start = PtToAngle(rect, first);
  // The sweep is zero or negative, which runs counterclockwise from first to last. From 90 to 30
  // it is -60; from 30 to 90 it is 60 - 360 = -300.
  long d = PtToAngle(rect, last) - *start;
  *arc = d <= 0 ? d : d - 360;
}

void AlignPtToGrid(Point* pt, const Point& grid) {
  pt->h = AlignToGrid(pt->h, grid.h);
  pt->v = AlignToGrid(pt->v, grid.v);
}

// Each edge is aligned by itself, so the size may change along with the place.
void AlignRectToGrid(Rect* rect, const Point& grid) {
  rect->left = AlignToGrid(rect->left, grid.h);
  rect->top = AlignToGrid(rect->top, grid.v);
  rect->right = AlignToGrid(rect->right, grid.h);
  rect->bottom = AlignToGrid(rect->bottom, grid.v);
}

// None of the three results is closed according to `IsClosed`: a piece cut from a closed shape is
// an open run.
long PieceKind(long kind) {
  switch (kind) {
    case 0:
    case 13:
      return kPolyKindArc;
    case 1:
    case 2:
    case 6:
    case 7:
    case 14:
      return kPolyKindCurve;
    default:
      return kPolyKindPolyline;
  }
}

bool IsClosed(long kind) {
  switch (kind) {
    case 0:
    case 1:
    case 4:
    case 6:
    case 9:
    case 10:
    case 11:
    case 12:
      return true;
    default:
      return false;
  }
}

// ----- The view -----

Ref TPolygonView::Points() {
  return GetProto(RefVar(Sym("points")));
}

long TPolygonView::GetPenSize() {
  // The pen size is bits 8 to 11 of the view format, so it ranges from 0 to 15; a format of 0x0300
  // gives 3.
  return static_cast<long>((viewFormat >> 8) & 0xF);
}

long TPolygonView::Kind() {
  RefVar points(Points());
  // Points win over ink. The `ink` slot is looked at only when there is no binary long enough to
  // hold a kind.
  if (!IsBinary(points) || Length(points) < 2)
    return NOTNIL(GetProto(RefVar(Sym("ink")))) ? kPolyKindInk : kPolyKindEmpty;
  uint16_t kind = 0;
  std::memcpy(&kind, BinaryData(points.Get()), 2);
  return kind;
}

long TPolygonView::Count() {
  return PolygonBinaryCount(RefVar(Points()));
}

TPolygonHilite* TPolygonView::CurrentHilite() {
  HiliteLoop loop(this);
  while (loop.Next())
    if (auto* hilite = dynamic_cast<TPolygonHilite*>(loop.Current())) return hilite;
  return nullptr;
}

void TPolygonView::GetArcBounds(Rect* bounds) {
  RefVar data(DataFrame());
  RefVar arc(FrameSlot(data, "arcerbounds"));
  Rect r = viewBounds;
  // The slot holds the full oval's box relative to the view, so it is moved to the view's corner.
  // Without it the view's own bounds serve as the oval.
  if (IsFrame(arc)) {
    Rect read{0, 0, 0, 0};
    FromObject(arc, read);
    r = read;
    OffsetRect(&r, viewBounds.left, viewBounds.top);
  }
  *bounds = r;
}

namespace {

// The port's pen made normal (black, copy mode, 1 by 1) for as long as it lives, then put back.
class TPolygonDrawingPen {
 public:
  TPolygonDrawingPen() {
    GetPenState(&fSaved);
    PenNormal();
  }
  ~TPolygonDrawingPen() { SetPenState(&fSaved); }
  TPolygonDrawingPen(const TPolygonDrawingPen&) = delete;
  TPolygonDrawingPen& operator=(const TPolygonDrawingPen&) = delete;

 private:
  PenState fSaved;
};

}  // namespace

void TPolygonView::RealDraw(Rect& area) {
  ShapeBuffer shape = ShapeBuffer::FromBinary(RefVar(Points()));
  // With no points binary the kind has to come from the view, or an ink view would not reach the
  // ink branch of `DrawData`.
  if (!IsBinary(RefVar(Points()))) shape.Shape()->kind = static_cast<uint16_t>(Kind());
  // The shape is drawn in black in copy mode whatever pen the views drawn before left in the port (a
  // parent's fill pattern, a draw script's pen); `DrawData` sets the size. The pen is put back after.
  TPolygonDrawingPen pen;
  DrawData(shape.Shape(), nullptr, nullptr);
}

namespace {

// The clip set to the box of two piece points (moved, mapped, grown by the pen) while a line is drawn
// to end, then put back.
void DrawClippedLine(Point a, Point b, Point end, long pen, RgnHandle saved) {
  Rect box;
  Pt2Rect(a, b, &box);
  // The pen hangs below and to the right of its position, so without this growth the clip would
  // shave the stroke's lower and right edges.
  box.bottom = Wrap16(box.bottom + pen);
  box.right = Wrap16(box.right + pen);
  ClipRect(&box);
  LineTo(end.h, end.v);
  SetClip(saved);
}

}  // namespace

void TPolygonView::DrawData(const PolygonShape* shape, const Point* from, const Point* to) {
  long pen = GetPenSize();
  PenSize(pen, pen);
  Point origin = Corner(this);
  auto place = [&](Point p) {
    p.v = Wrap16(p.v + origin.v);
    p.h = Wrap16(p.h + origin.h);
    MapThroughEditTransform(&p);
    return p;
  };
  long kind = shape->kind;
  if (kind == kPolyKindInk) {
    // The ink is drawn by the ink services; without them an ink view shows nothing.
    RefVar ink(GetProto(RefVar(Sym("ink"))));
    if (ISNIL(ink.Get())) return;
    Rect bounds = viewBounds;
    OffsetRect(&bounds, origin.h - bounds.left, origin.v - bounds.top);
    GrafPort* port = GetCurrentPort();
    // A port with the device flag gets the ink as framed paths, or nothing when that hook is
    // absent; it does not fall through to `drawInk`.
    if (port != nullptr && (port->portBits.pixMapFlags & kPixMapDeviceMask) != 0) {
      if (gShapeInkHooks.frameInkPaths != nullptr) gShapeInkHooks.frameInkPaths(ink, bounds.left, bounds.top);
      return;
    }
    if (gShapeInkHooks.drawInk == nullptr) return;
    bool live = false;
    if (port != nullptr && port->visRgn != nullptr && *port->visRgn != nullptr && port->picSave == nullptr) {
      const Region* visible = *port->visRgn;
      const Rect& box = visible->rgnBBox;
      // Live needs the whole ink box inside a visible region that is one plain rectangle, with no
      // picture being recorded.
      live = visible->rgnSize == kRectRgnSize && box.left <= bounds.left && box.top <= bounds.top &&
             box.right >= bounds.right && box.bottom >= bounds.bottom;
    }
    gShapeInkHooks.drawInk(ink, pen, bounds.left, bounds.top, live);
    return;
  }
  if (kind == kPolyKindOval) {
    Rect r;
    GetArcBounds(&r);
    MapThroughEditTransform(&r);
    FrameArc(&r, 0, 360);
    return;
  }
  long count = shape->Count();
  const Point* p = shape->Points();
  if (kind == kPolyKindArc) {
    if (count < 1) return;
    Rect r;
    GetArcBounds(&r);
    Point first{Wrap16(p[0].v + origin.v), Wrap16(p[0].h + origin.h)};
    Point last{Wrap16(p[count - 1].v + origin.v), Wrap16(p[count - 1].h + origin.h)};
    long start = 0;
    long arc = 0;
    // The angles are worked out before the rectangle is mapped, because the two points are not
    // mapped either; mixing the two frames would give wrong angles.
    CalcArcAngles(&r, first, last, &start, &arc);
    MapThroughEditTransform(&r);
    FrameArc(&r, start, arc);
    return;
  }
  // No closing line is added here, so a closed shape has to repeat its first point as its last.
  if (from == nullptr) {
    if (count == 0) return;
    Point a = place(p[0]);
    MoveTo(a.h, a.v);
    for (long i = 1; i < count; ++i) {
      Point b = place(p[i]);
      LineTo(b.h, b.v);
    }
    return;
  }
  if (count < 2) return;
  RgnHandle saved = NewRgn();
  if (saved == nullptr) return;
  GetClip(saved);
  Point start = place(*from);
  MoveTo(start.h, start.v);
  Point end = to != nullptr ? place(*to) : place(p[count - 1]);
  // A cut segment is drawn between the whole shape's vertices and clipped to the piece, so it
  // keeps the slant of the full segment. With five points, segments 0-1 and 3-4 are clipped and
  // the lines to points 2 and 3 are plain. With two points one segment carries both cuts, and its
  // line runs straight to the far vertex.
  DrawClippedLine(place(p[0]), place(p[1]), count == 2 ? end : place(p[1]), pen, saved);
  for (long i = 2; i <= count - 2; ++i) {
    Point b = place(p[i]);
    LineTo(b.h, b.v);
  }
  if (count >= 3) DrawClippedLine(place(p[count - 2]), place(p[count - 1]), end, pen, saved);
  DisposeRgn(saved);
}

void RegisterPolygonViewClass() {
  RegisterViewClass(kPolygonViewClass, [] { return static_cast<TView*>(new TPolygonView); });
  // The edit view makes its shapes and ink views from polygon templates, and leaves the view being
  // traced out of the shapes it offers as context to the traced stroke.
  gEditViewServices.makePolygonForm = MakePolygonForm;
  // The lambda reads `gSkipView` at each call, so it sees the value that `HiliteTraced` sets just
  // around its context search.
  gEditViewServices.skipView = [] { return gSkipView; };
}
