// Polygon hilites: the selected piece of a shape, how it is made from two positions on the shape, how
// it is drawn (the selection band and the vertex marks), and the view's answers about its selection.
#include <algorithm>
#include <cstring>

#include "base/Exceptions.h"
#include "base/FixedMath.h"
#include "base/Memory.h"
#include "graphics/GrafPorts.h"
#include "graphics/PixelMaps.h"
#include "graphics/Shapes.h"
#include "graphics/Transforms.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ObjectSystem.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"
#include "views/core/ViewCommands.h"
#include "views/paragraph/PolygonInternal.h"
#include "views/paragraph/PolygonView.h"

using namespace polygon_view;

namespace {

constexpr unsigned long kPolyCmdAddHilite = 71;
constexpr long kEnclosesSlop = 16;
constexpr long kMarkRadius = 3;
constexpr long kBandWidth = 8;
constexpr long kPiecePad = 4;

PolygonShape* NewPiece(long count) {
  auto* piece = reinterpret_cast<PolygonShape*>(NewPtr(PolygonShapeSize(count)));
  if (piece == nullptr) OutOfMemory();
  std::memset(piece, 0, static_cast<size_t>(PolygonShapeSize(count)));
  piece->count = static_cast<int16_t>(count);
  return piece;
}

// floor(value x fraction / 65536).
long FloorPart(long value, long fraction) {
  // The product is taken in 64 bits, and the shift rounds down for negative values too: -3 by
  // 32768 gives -2, not -1.
  int64_t product = static_cast<int64_t>(value) * fraction;
  return static_cast<long>(product >> 16);
}

}  // namespace

// ----- The hilite record -----

TPolygonHilite::TPolygonHilite(long count) : piece(NewPiece(std::max(0L, count))) {}

TPolygonHilite::~TPolygonHilite() {
  if (piece != nullptr) DisposPtr(reinterpret_cast<Ptr>(piece));
}

THilite* TPolygonHilite::Clone() {
  auto* copy = new TPolygonHilite(piece->Count());
  copy->CopyFrom(this);
  return copy;
}

void TPolygonHilite::CopyFrom(THilite* other) {
  auto* from = dynamic_cast<TPolygonHilite*>(other);
  if (from == nullptr) {
    bounds = other->bounds;
    return;
  }
  // The block is replaced only when the source has more points; a shorter source just brings its
  // smaller count along in the copied header. The new block is made before the old one is freed.
  if (from->piece->Count() > piece->Count()) {
    PolygonShape* grown = NewPiece(from->piece->Count());
    DisposPtr(reinterpret_cast<Ptr>(piece));
    piece = grown;
  }
  bounds = from->bounds;
  startIndex = from->startIndex;
  endIndex = from->endIndex;
  startFrac = from->startFrac;
  endFrac = from->endFrac;
  penSize = from->penSize;
  viewSize = from->viewSize;
  std::memcpy(piece, from->piece, static_cast<size_t>(PolygonShapeSize(from->piece->Count())));
}

void TPolygonHilite::UpdateBounds() {
  if (IsInk()) return;
  TPolygonView::CalcHiliteBounds(piece, viewSize, &bounds);
}

bool TPolygonHilite::Encloses(const Point& p) {
  if (piece->IsCurvy())
    return p.v >= bounds.top && p.v < bounds.bottom && p.h >= bounds.left && p.h < bounds.right;
  const Point* points = piece->Points();
  for (long k = 1; k < piece->Count(); ++k) {
    long ratio = LineHitRatio(p, points[k - 1], points[k], kEnclosesSlop);
    if (ratio >= 0 && ratio < kPolyFracOne) return true;
  }
  return false;
}

long TPolygonHilite::VertexCount() {
  return piece->Count();
}

// The index is not checked here, so it must be at least 0 and below VertexCount. SetVertex ignores
// an index out of range, and it leaves the bounds to UpdateBounds.
Point TPolygonHilite::Vertex(long index) {
  return piece->Points()[index];
}

void TPolygonHilite::SetVertex(long index, Point p) {
  if (index >= 0 && index < piece->Count()) piece->Points()[index] = p;
}

void TPolygonView::CalcHiliteBounds(const PolygonShape* piece, Point viewSize, Rect* bounds) {
  Rect r;
  if (piece->kind == kPolyKindInk)
    r = Rect{0, 0, viewSize.v, viewSize.h};
  else
    piece->CalcBounds(&r);
  // The pad comes to 4 at the top and left and 8 at the bottom and right. Ink 20 high and 50 wide
  // gives top -4, left -4, bottom 28 and right 58, measured from the view's corner.
  InsetRect(&r, -kPiecePad, -kPiecePad);
  r.bottom = Wrap16(r.bottom + kPiecePad);
  r.right = Wrap16(r.right + kPiecePad);
  *bounds = r;
}

// ----- Free functions -----

long LineHitRatio(Point pt, Point a, Point b, long slop) {
  // The result is how far along the segment pt lies, as a 16.16 fraction counted from a, or
  // kPolyMiss. From v 0, h 0 to v 10, h 100, a point at v 7, h 50 is measured along h: the line is
  // at v 5 there, 2 away, so with a slop of 16 the result is 32768, one half.
  long dv = b.v - a.v;
  long dh = b.h - a.h;
  // Measured along the longer axis: (u, w) are the coordinates along it and across it.
  bool steep = std::abs(dh) <= std::abs(dv);
  long pu = steep ? pt.v : pt.h;
  long pw = steep ? pt.h : pt.v;
  long au = steep ? a.v : a.h;
  long aw = steep ? a.h : a.v;
  long bu = steep ? b.v : b.h;
  long du = steep ? dv : dh;
  long dw = steep ? dh : dv;
  // du is the longer of the two differences, so zero means that a and b are the same point. That
  // counts as a miss, which also keeps the divisions below from dividing by zero.
  if (du == 0) return kPolyMiss;
  bool inside = (pu >= au - slop && pu <= bu + slop) || (pu >= bu - slop && pu <= au + slop);
  if (!inside) return kPolyMiss;
  Fixed s = FixedDivide(static_cast<Fixed>(dw), static_cast<Fixed>(du));
  uint32_t product = static_cast<uint32_t>(s) * static_cast<uint32_t>(pu - au) + 0x8000u;
  long lineW = aw + (static_cast<int32_t>(product) >> 16);
  if (std::abs(lineW - pw) >= slop) return kPolyMiss;
  return FixedDivide(static_cast<Fixed>(std::abs(pu - au)), static_cast<Fixed>(std::abs(bu - au)));
}

bool LessOrEq(long i1, long f1, long i2, long f2) {
  // A start lies on the segment from vertex i1 to i1 + 1, but an end lies on the one from i2 - 1
  // to i2. Indexes 1 and 2 therefore name the same segment, and the fractions decide: start 1 at a
  // quarter and end 2 at three quarters are in order.
  return i2 - 1 > i1 || (i2 - 1 == i1 && f1 <= f2);
}

void UpdatePenSizePalette() {
  if (gRootView == nullptr) return;
  RefVar palette(gRootView->GetVar(RefVar(Sym("stylePalette"))));
  if (!IsFrame(palette)) return;
  TView* view = GetView(palette);
  if (view == nullptr || (view->viewFlags & vVisible) == 0) return;
  long sent = 0;
  DoMessageIfDefined(palette, RefVar(Sym("SyncPenSize")), RefVar(MakeArray(0)), &sent);
}

// ----- Making hilites -----

void TPolygonView::MakeHilite(long startIndex, long startFrac, long endIndex, long endFrac) {
  // 1.
  if (TPolygonHilite* current = CurrentHilite()) {
    HiliteLoop loop(this);
    while (loop.Next())
      if (loop.Current() == current) {
        // The old polygon hilite goes before the new one is made. The loop stops at once, because
        // the removal changes the hilites it is walking.
        RemoveHilite(RefVar(loop.Element()));
        break;
      }
  }
  ShapeBuffer shape = ShapeBuffer::FromBinary(RefVar(Points()));
  long n = shape.Count();
  if (n < 1) return;
  // 2.
  if (startFrac < 1) {
    startFrac = 0;
  } else if (startFrac >= 65535) {
    // A start at the far end of its segment is the start of the next one. With 5 points the last
    // segment begins at 3, so a start there moves on to 0 and not to 4.
    startFrac = 0;
    startIndex = startIndex + 1 > n - 2 ? 0 : startIndex + 1;
  }
  // 3.
  if (endFrac >= 1) {
    if (endFrac > 65534) endFrac = kPolyFracOne;
  } else {
    // An end at the near end of its segment is the full end of the segment before: index 2 with
    // fraction 0 becomes index 1 with a full fraction.
    endFrac = kPolyFracOne;
    endIndex = endIndex - 1 < 0 ? n - 2 : endIndex - 1;
  }
  startIndex = std::clamp(startIndex, 0L, n - 1);
  endIndex = std::clamp(endIndex, 0L, n - 1);
  // 4.
  bool inOrder = LessOrEq(startIndex, startFrac, endIndex, endFrac);
  // Out of order means that the selection runs past the last point and on from the first. A closed
  // shape stores that point twice, so it is counted once: with n 5, start 3 and end 1 the count is
  // 3.
  long count = inOrder ? endIndex - startIndex + 1 : endIndex - startIndex + n;
  if (count < 1 || count > n + 1) return;
  // 5.
  auto* hilite = new TPolygonHilite(count);
  hilite->startIndex = startIndex;
  hilite->startFrac = startFrac;
  hilite->endIndex = endIndex;
  hilite->endFrac = endFrac;
  hilite->penSize = GetPenSize();
  hilite->viewSize =
      Point{Wrap16(viewBounds.bottom - viewBounds.top), Wrap16(viewBounds.right - viewBounds.left)};
  PolygonShape* piece = hilite->piece;
  piece->kind = static_cast<uint16_t>(shape.Kind());
  const Point* from = shape.Points();
  Point* to = piece->Points();
  if (inOrder) {
    std::copy(from + startIndex, from + startIndex + count, to);
  } else {
    // In the same example head is 2: points 3 and 4 are copied, then point 1. Point 0 is skipped
    // because it repeats point 4.
    long head = n - startIndex;
    std::copy(from + startIndex, from + n, to);
    std::copy(from + 1, from + 1 + (count - head), to + head);
  }
  // 6.
  bool whole = startIndex == 0 && endIndex >= n - 1 && startFrac == 0 && endFrac > 65534;
  if (!whole) piece->kind = static_cast<uint16_t>(PieceKind(shape.Kind()));
  // 7.
  if (count >= 2) {
    // Both ends are worked out before either is written, since in a piece of two points each is
    // cut against the other. With h 0 and 100, startFrac 16384 and endFrac 49152, the piece runs
    // from 25 to 76.
    Point first = to[0];
    Point last = to[count - 1];
    if (startFrac != 0) {
      first.v = Wrap16(to[0].v + FloorPart(to[1].v - to[0].v, startFrac));
      first.h = Wrap16(to[0].h + FloorPart(to[1].h - to[0].h, startFrac));
    }
    if (endFrac <= 65534) {
      Point before = to[count - 2];
      last.v = Wrap16(to[count - 1].v - FloorPart(to[count - 1].v - before.v, 65535 - endFrac));
      last.h = Wrap16(to[count - 1].h - FloorPart(to[count - 1].h - before.h, 65535 - endFrac));
    }
    to[0] = first;
    to[count - 1] = last;
  }
  // 8.
  CalcHiliteBounds(piece, hilite->viewSize, &hilite->bounds);
  // From here on the hilite is in the hands of AddHilite, which may delete it, so it must not be
  // used again.
  AddHilite(hilite);
}

void TPolygonView::AddHilite(TPolygonHilite* hilite) {
  RefVar command(MakeCommand(kPolyCmdAddHilite, this, kNoParameter));
  CommandSetFrameParameter(command, RefVar(AddressToRef(hilite)));
  TExceptionHandler handler;
  Exception* thrown = handler.Run([&] { DispatchPolygonCommand(command); });
  // A hilite that did not reach the view's hilites belongs to nobody: it goes.
  bool added = false;
  HiliteLoop loop(this);
  while (!added && loop.Next())
    added = loop.Current() == hilite;
  if (!added) delete hilite;
  if (thrown != nullptr) handler.PassOn();
  if (added) PolygonHiliteChanged();
}

void TPolygonView::MakeInkHilite() {
  if (TPolygonHilite* current = CurrentHilite()) {
    HiliteLoop loop(this);
    while (loop.Next())
      if (loop.Current() == current) {
        RemoveHilite(RefVar(loop.Element()));
        break;
      }
  }
  // The piece has no points. Its ink kind makes CalcHiliteBounds use the view's size, and the
  // indexes and fractions set below make IsCompletelyHilited true.
  auto* hilite = new TPolygonHilite(0);
  hilite->piece->kind = static_cast<uint16_t>(Kind());
  hilite->startIndex = 0;
  hilite->endIndex = Count() - 1;
  hilite->startFrac = 0;
  hilite->endFrac = 65535;
  hilite->penSize = GetPenSize();
  hilite->viewSize =
      Point{Wrap16(viewBounds.bottom - viewBounds.top), Wrap16(viewBounds.right - viewBounds.left)};
  CalcHiliteBounds(hilite->piece, hilite->viewSize, &hilite->bounds);
  AddHilite(hilite);
}

void TPolygonView::PolygonHiliteChanged() {
  RefVar globals(gVarFrame);
  if (IsFrame(globals)) SetFrameSlot(globals, RefVar(Sym("lastPolyHiliteChanged")), RefVar(context.Get()));
  UpdatePenSizePalette();
}

void TPolygonView::RemoveHilite(const RefVar& hilite) {
  TView::RemoveHilite(hilite);
  UpdatePenSizePalette();
}

void TPolygonView::HiliteAll() {
  if (Kind() == kPolyKindInk) {
    MakeInkHilite();
    return;
  }
  // A shape without points has nothing to select.
  long count = Count();
  if (count < 1) return;
  // MakeHilite raises the 65535 to kPolyFracOne, so the hilite counts as whole. A single point
  // fails the order test there, yet its count still comes out as 0 - 0 + 1.
  MakeHilite(0, 0, count - 1, 65535);
}

long TPolygonView::HandleHilite(PUnitPublic* unit, long kind, bool act) {
  if ((kind == 6 || kind == -1) && HiliteTraced(unit, act)) return 6;
  return TView::HandleHilite(unit, kind, act);
}

bool TPolygonView::IsCompletelyHilited(const RefVar& hiliteRef) {
  TPolygonHilite* hilite = PolygonHiliteOf(hiliteRef.Get());
  if (hilite == nullptr) return false;
  return hilite->startIndex == 0 && hilite->endIndex >= Count() - 1 && hilite->startFrac == 0 &&
         hilite->endFrac > 65534;
}

long TPolygonView::ClickOptions() {
  long options = kClickDrag;
  RefVar first(FirstHilite());
  if (PolygonHiliteOf(first.Get()) != nullptr && IsCompletelyHilited(first)) options |= kClickResizeBox;
  ShapeBuffer shape;
  shape.Shape()->kind = static_cast<uint16_t>(Kind());
  if (!shape.Shape()->IsCurvy()) options |= kClickDistort;
  return options;
}

void TPolygonView::GlobalHiliteResizeBounds(Rect* bounds) {
  GlobalHiliteBounds(bounds);
}

void TPolygonView::DrawHilitedData() {
  TPolygonHilite* hilite = CurrentHilite();
  if (hilite == nullptr) {
    TDataView::DrawHilitedData();
    return;
  }
  ShapeBuffer shape = ShapeBuffer::FromBinary(RefVar(Points()));
  auto cut = [](long frac) { return frac >= 1 && frac <= 65535; };
  const Point* from = nullptr;
  const Point* to = nullptr;
  if ((cut(hilite->startFrac) || cut(hilite->endFrac)) && hilite->startIndex >= 0 &&
      hilite->startIndex < shape.Count() && hilite->endIndex >= 0 && hilite->endIndex < shape.Count()) {
    // Both pointers lead into the local copy, which must live until DrawData returns. They hand
    // over the uncut vertices at the ends of the selection and stay null when neither end is cut.
    from = &shape.Points()[hilite->startIndex];
    to = &shape.Points()[hilite->endIndex];
  }
  DrawData(hilite->piece, from, to);
}

void TPolygonView::DrawHilites(bool marks) {
  TPolygonHilite* hilite = CurrentHilite();
  if (hilite == nullptr) return;
  const PolygonShape* piece = hilite->piece;
  Point origin = Corner(this);
  auto place = [&](Point p) {
    p.v = Wrap16(p.v + origin.v);
    p.h = Wrap16(p.h + origin.h);
    MapThroughEditTransform(&p);
    return p;
  };
  const Point* points = piece->Points();
  long count = piece->Count();
  // The flag picks one of two drawings: white dots of radius 3 on the vertices, left out for curvy
  // pieces, or the selection band below.
  if (marks) {
    if (piece->IsCurvy()) return;
    PatternHandle white = GetStdPattern(0);
    for (long k = 0; k < count; ++k) {
      Point p = place(points[k]);
      Rect r{Wrap16(p.v - kMarkRadius), Wrap16(p.h - kMarkRadius), Wrap16(p.v + kMarkRadius),
             Wrap16(p.h + kMarkRadius)};
      FillOval(&r, white);
    }
    return;
  }
  PatternHandle black = GetStdPattern(4);
  long pen = GetPenSize();
  if (piece->kind == kPolyKindOval || piece->kind == kPolyKindArc) {
    Rect r;
    GetArcBounds(&r);
    long start = 0;
    long arc = 360;
    if (piece->kind == kPolyKindArc) {
      if (count < 1) return;
      // The angles are taken while the rectangle and the points are both unscaled; the rectangle
      // is mapped only after that.
      Point first{Wrap16(points[0].v + origin.v), Wrap16(points[0].h + origin.h)};
      Point last{Wrap16(points[count - 1].v + origin.v), Wrap16(points[count - 1].h + origin.h)};
      CalcArcAngles(&r, first, last, &start, &arc);
    }
    MapThroughEditTransform(&r);
    // This centers the band of 8 on the pen's line. With a pen of 2, a is -3 and b is 5, so a line
    // from x to x + 2 gets a band from x - 3 to x + 5.
    long a = (pen - kBandWidth) / 2;
    long b = (pen + kBandWidth) / 2;
    r = Rect{Wrap16(r.top + a), Wrap16(r.left + a), Wrap16(r.bottom + b), Wrap16(r.right + b)};
    PenState saved;
    GetPenState(&saved);
    PatternHandle savedPattern = GetFgPattern();
    PenSize(kBandWidth, kBandWidth);
    SetFgPattern(black);
    FrameArc(&r, start, arc);
    SetFgPattern(savedPattern);
    SetPenState(&saved);
    return;
  }
  if (piece->kind == kPolyKindInk) {
    Rect r = viewBounds;
    InsetRect(&r, -kPiecePad, -kPiecePad);
    r.bottom = Wrap16(r.bottom + pen);
    r.right = Wrap16(r.right + pen);
    MapThroughEditTransform(&r);
    FillRoundRect(&r, kBandWidth, kBandWidth, black);
    return;
  }
  for (long k = 1; k < count; ++k)
    DrawHiliteLine(place(points[k - 1]), place(points[k]), black, false);
}

void TPolygonView::OuterBounds(Rect* bounds) {
  TView::OuterBounds(bounds);
  // The pen draws below and to the right of its points, so only those two sides grow by it; a
  // selection needs its pad on all four.
  long pen = GetPenSize();
  bounds->bottom = Wrap16(bounds->bottom + pen);
  bounds->right = Wrap16(bounds->right + pen);
  if (Hilited()) InsetRect(bounds, -kPiecePad, -kPiecePad);
}

void TPolygonView::DrawScaledData(const Rect& source, const Rect& destination, Rect* out) {
  // The rectangle behind out is read before it is written: it comes in as the argument for
  // RealDraw and leaves as the scaled and padded bounds of the view.
  RealDraw(*out);
  TTransform t;
  t.Setup(&source, &destination, 0);
  Rect r = viewBounds;
  ::Scale(&r, t);
  InsetRect(&r, -kPiecePad, -kPiecePad);
  *out = r;
}
