// The polygon view's bounds follow its points; where an oval's rectangle is kept; scaling; and what the
// view hands out when it, or its hilited piece, is dragged, dropped or copied into another edit view.
#include <algorithm>

#include "graphics/Transforms.h"
#include "objects/Cloning.h"
#include "objects/ROMMagicPointerIndices.h"
#include "views/core/DragAndDrop.h"
#include "views/core/ViewInternal.h"
#include "views/paragraph/PolygonInternal.h"
#include "views/paragraph/PolygonView.h"
#include "views/paragraph/ShapeNatives.h"
#include "views/paragraph/Shapes.h"

using namespace polygon_view;

// The ink scaled through the ink services; without them ink keeps its samples, and only the bounds of
// an ink view scale.
Ref ScaleInk(const RefVar& ink, long xScale, long yScale) {
  if (gShapeInkHooks.scaleInk == nullptr) return ink.Get();
  return gShapeInkHooks.scaleInk(ink, xScale, yScale);
}

// Keeps the points' box at 0,0 by moving its offset out of the points and into the view's
// position. With a local origin of h = 100, v = 50 and a box from left 5, top -3 to right 25,
// bottom 17, the points move by -5, +3 and the view becomes left 105, top 47, right 125, bottom
// 67.
void TPolygonView::UpdateBounds(PolygonShape* shape) {
  if ((viewFlags & vCalculateBounds) == 0) return;
  // 1. A shape without points has no box: the bounds stay as they are.
  if (shape->Count() == 0) return;
  Rect b;
  shape->CalcBounds(&b);
  TPolygonHilite* hilite = CurrentHilite();
  // 2.
  if (b.top != 0 || b.left != 0) {
    // The stored points are moved, not the caller's shape, so a caller that changed its shape must
    // store it before calling, as Scale does.
    RefVar points(WritablePoints(this));
    if (IsBinary(points)) {
      ShapeBuffer own = ShapeBuffer::FromBinary(points);
      own.Shape()->Offset(-b.left, -b.top);
      own.StoreInto(points);
    }
    // The hilited piece uses the same coordinates as the points and has to follow them.
    if (hilite != nullptr) hilite->piece->Offset(-b.left, -b.top);
  }
  // 3.
  Point local = parent != nullptr ? LocalOrigin() : Corner(this);
  Rect placed{0, 0, Wrap16(b.bottom - b.top), Wrap16(b.right - b.left)};
  OffsetRect(&placed, Wrap16(local.h + b.left), Wrap16(local.v + b.top));
  // A level or upright line has no height or width; one unit is added so the bounds aren't empty.
  if (placed.bottom == placed.top) placed.bottom = Wrap16(placed.bottom + 1);
  if (placed.right == placed.left) placed.right = Wrap16(placed.right + 1);
  // 4.
  if (parent != nullptr) {
    WriteBounds(placed);
  } else {
    viewBounds = placed;
  }
  // 5.
  if (hilite != nullptr) {
    // Taken from viewBounds after it has changed. Height is the vertical part of the point and
    // width the horizontal.
    hilite->viewSize =
        Point{Wrap16(viewBounds.bottom - viewBounds.top), Wrap16(viewBounds.right - viewBounds.left)};
    CalcHiliteBounds(hilite->piece, hilite->viewSize, &hilite->bounds);
  }
}

// The rectangle is kept relative to the view's corner, so callers must bring viewBounds up to date
// first.
void TPolygonView::SetArcBounds(const Rect& bounds) {
  Rect r = bounds;
  OffsetRect(&r, -viewBounds.left, -viewBounds.top);
  SetDataSlot(RefVar(Sym("arcerbounds")), RefVar(ToObject(r)));
}

void TPolygonView::Scale(const Rect& source, const Rect& destination) {
  long kind = Kind();
  TPolygonHilite* hilite = CurrentHilite();
  if (kind == kPolyKindInk) {
    // Without a parent there is no scroll, and the shifts below do nothing.
    Point scroll = parent != nullptr ? parent->ContentsOrigin() : Point{0, 0};
    Rect from = source;
    Rect to = destination;
    OffsetRect(&from, -scroll.h, -scroll.v);
    OffsetRect(&to, -scroll.h, -scroll.v);
    TTransform t;
    t.Setup(&from, &to, 0);
    Rect bounds = viewBounds;
    OffsetRect(&bounds, -scroll.h, -scroll.v);
    ::Scale(&bounds, t);
    // An empty source would otherwise lead to a division by zero.
    long fromWidth = std::max<long>(1, from.right - from.left);
    long fromHeight = std::max<long>(1, from.bottom - from.top);
    RefVar ink(GetProto(RefVar(Sym("ink"))));
    // The ratio of the two sizes is the scale as a Fixed value: 150 over 100 gives 1.5.
    RefVar scaled(
        ScaleInk(ink, FixedDivide(static_cast<Fixed>(to.right - to.left), static_cast<Fixed>(fromWidth)),
                 FixedDivide(static_cast<Fixed>(to.bottom - to.top), static_cast<Fixed>(fromHeight))));
    SetDataSlot(RefVar(Sym("ink")), scaled);
    if (parent != nullptr)
      WriteBounds(bounds);
    else
      viewBounds = bounds;
    if (hilite != nullptr) {
      hilite->viewSize =
          Point{Wrap16(viewBounds.bottom - viewBounds.top), Wrap16(viewBounds.right - viewBounds.left)};
      CalcHiliteBounds(hilite->piece, hilite->viewSize, &hilite->bounds);
    }
    return;
  }
  bool oval = kind == kPolyKindOval || kind == kPolyKindArc;
  Rect arc{};
  if (oval) {
    // Read and scaled before the points change, because UpdateBounds may move the corner it is
    // measured from.
    GetArcBounds(&arc);
    TTransform t;
    t.Setup(&source, &destination, 0);
    ::Scale(&arc, t);
  }
  Rect from = source;
  Rect to = destination;
  // The points are relative to the view, so both rectangles are brought into its coordinates.
  OffsetRect(&from, -viewBounds.left, -viewBounds.top);
  OffsetRect(&to, -viewBounds.left, -viewBounds.top);
  RefVar points(WritablePoints(this));
  ShapeBuffer shape = ShapeBuffer::FromBinary(points);
  shape.Shape()->Scale(from, to);
  shape.StoreInto(points);
  // The piece must be scaled before UpdateBounds, which shifts it and works out the hilite's
  // bounds from it.
  if (hilite != nullptr) hilite->piece->Scale(from, to);
  UpdateBounds(shape.Shape());
  // Comes last, so that the rectangle is stored against the new corner.
  if (oval) SetArcBounds(arc);
}

bool TPolygonView::AddDragInfo(TDragInfo* info) {
  // The view adds its own item only when the base class added none.
  if (!TView::AddDragInfo(info)) {
    bool ink = NOTNIL(GetProto(RefVar(Sym("ink"))));
    info->AddDragItem(RefVar(Sym(ink ? "ink" : "polygon")), RefVar(context.Get()),
                      RefVar(ROMObjectAt(kROMIndex_drawingname)));
  }
  return true;
}

Ref TPolygonView::GetDropData(const RefVar& dropType, const RefVar& dragRef) {
  // 1.
  RefVar given(TView::GetDropData(dropType, dragRef));
  if (NOTNIL(given.Get())) return given.Get();
  // 2.
  Rect b{0, 0, Wrap16(viewBounds.bottom - viewBounds.top), Wrap16(viewBounds.right - viewBounds.left)};
  // 3.
  TPolygonHilite* hilite = CurrentHilite();
  RefVar form;
  long kind = 0;
  bool partial = false;
  if (hilite != nullptr) {
    kind = hilite->piece->kind;
    form = MakePolygonForm(hilite->piece->Points(), hilite->piece->Count(), kind, b, hilite->penSize);
    RefVar first(FirstHilite());
    partial = !IsCompletelyHilited(first);
  } else {
    ShapeBuffer shape = ShapeBuffer::FromBinary(RefVar(Points()));
    kind = Kind();
    form = MakePolygonForm(shape.Points(), shape.Count(), kind, b, GetPenSize());
  }
  // 4.
  RefVar formPoints(FrameSlot(form, "points"));
  // Without binary points the data is ink. It is cloned deeply, so the dropped form shares nothing
  // with this view.
  if (!IsBinary(formPoints)) {
    RefVar ink(GetProto(RefVar(Sym("ink"))));
    if (NOTNIL(ink.Get())) SetFrameSlot(form, RefVar(Sym("ink")), RefVar(DeepClone(ink)));
    return form.Get();
  }
  // 5.
  Point corner{0, 0};
  // A partly hilited piece becomes a form of its own: its points move to 0,0 and its old box
  // becomes viewBounds.
  if (hilite != nullptr && partial) {
    ShapeBuffer piece = ShapeBuffer::FromBinary(formPoints);
    Rect c;
    piece.Shape()->CalcBounds(&c);
    if (piece.Count() > 0) {
      piece.Shape()->Offset(-c.left, -c.top);
      piece.StoreInto(formPoints);
      SetFrameSlot(form, RefVar(Sym("viewBounds")), RefVar(ToObject(c)));
      corner = Point{c.top, c.left};
    }
  }
  // 6.
  if (kind == kPolyKindOval || kind == kPolyKindArc) {
    Rect arc;
    GetArcBounds(&arc);
    // Made relative to the form's corner, not the view's. With the view at left 100 and the piece
    // starting 30 further in, an arc left edge of 90 is stored as -40.
    OffsetRect(&arc, -(viewBounds.left + corner.h), -(viewBounds.top + corner.v));
    SetFrameSlot(form, RefVar(Sym("arcerbounds")), RefVar(ToObject(arc)));
  }
  return form.Get();
}

bool TPolygonView::DropRemove(const RefVar& dragRef) {
  // The hilited part is deleted only if the base class didn't deal with the removal.
  if (!TView::DropRemove(dragRef)) DeleteHilited(RefVar(FirstHilite()));
  return true;
}

TView* TPolygonView::AddHilited(const RefVar& hiliteRef, TView* target) {
  TPolygonHilite* hilite = PolygonHiliteOf(hiliteRef.Get());
  auto* edit = dynamic_cast<TEditView*>(target);
  if (hilite == nullptr || edit == nullptr) return nullptr;
  // 1.
  Point local = parent != nullptr ? LocalOrigin() : Corner(this);
  Rect bounds{local.v, local.h, Wrap16(local.v + viewBounds.bottom - viewBounds.top),
              Wrap16(local.h + viewBounds.right - viewBounds.left)};
  // 2.
  RefVar form(MakePolygonForm(hilite->piece->Points(), hilite->piece->Count(), hilite->piece->kind, bounds,
                              hilite->penSize));
  // 3.
  long kind = Kind();
  // An arc, or part of an oval, needs the full oval's rectangle carried over separately; a wholly
  // hilited oval doesn't.
  bool needArc = kind == kPolyKindArc || (kind == kPolyKindOval && !IsCompletelyHilited(hiliteRef));
  Rect arc{};
  if (needArc) GetArcBounds(&arc);
  // 4.
  TView* added = edit->AddForm(form);
  // The edit view may give back nothing, a view no longer live or one of another class, so this is
  // checked before the cast.
  if (added == nullptr || !IsLiveView(added) || !added->DerivedFrom(kPolygonViewClass)) return added;
  auto* polygon = static_cast<TPolygonView*>(added);
  ShapeBuffer shape = ShapeBuffer::FromBinary(RefVar(polygon->Points()));
  // Must precede SetArcBounds, which measures from the new view's corner.
  polygon->UpdateBounds(shape.Shape());
  if (needArc) polygon->SetArcBounds(arc);
  polygon->HiliteAll();
  return added;
}
