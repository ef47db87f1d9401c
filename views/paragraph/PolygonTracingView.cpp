// The polygon view's traced hiliting: a hilite stroke that follows a stretch of the outline selects
// it, its ends snapped and the stretch merged with the current hilite.
#include <vector>

#include "graphics/Shapes.h"
#include "objects/Objects.h"
#include "recognition/framework/UnitPublic.h"
#include "recognition/framework/Units.h"
#include "views/paragraph/PolygonTracing.h"
#include "views/paragraph/PolygonView.h"

TView* gSkipView = nullptr;
TUnitList* (*gPolygonContextUnitsHook)(PUnitPublic* unit) = nullptr;
void (*gPolygonDisposeContextUnitsHook)(TUnitList* units) = nullptr;

bool TPolygonView::HiliteTraced(PUnitPublic* unit, bool make) {
  long kind = Kind();
  if (kind == kPolyKindInk || unit == nullptr) return false;
  auto* publicUnit = dynamic_cast<TUnitPublic*>(unit);
  if (publicUnit == nullptr) return false;
  Handle rough = publicUnit->RoughShape();
  if (rough == nullptr || *rough == nullptr) return false;
  const auto* polygon = reinterpret_cast<const Polygon*>(*rough);
  long size = polygon->polySize;
  long traceCount = size > kPolygonHeaderSize ? (size - kPolygonHeaderSize) / 4 : 0;
  if (traceCount < 1) return false;
  Rect corner = polygon->polyBBox;
  std::vector<Point> trace(PolygonPoints(const_cast<Polygon*>(polygon)),
                           PolygonPoints(const_cast<Polygon*>(polygon)) + traceCount);
  // 1. The first point must lie within the slop of the view.
  Point first{Wrap16(static_cast<long>(trace[0].v) + corner.top),
              Wrap16(static_cast<long>(trace[0].h) + corner.left)};
  Rect near{first.v, first.h, first.v, first.h};
  InsetRect(&near, -gHiliteHitSlop, -gHiliteHitSlop);
  if (!Intersects(&near, &viewBounds)) return false;
  Point offset{Wrap16(static_cast<long>(corner.top) - viewBounds.top),
               Wrap16(static_cast<long>(corner.left) - viewBounds.left)};
  // The shape's points are copied: making the hilite may move the binary.
  long count = Count();
  RefVar points(Points());
  if (count < 2 || !IsBinary(points.Get())) return false;
  const auto* shape = reinterpret_cast<const PolygonShape*>(BinaryData(points.Get()));
  std::vector<Point> vertices(shape->Points(), shape->Points() + count);
  // 2-3. The traced stretch.
  long start = 0;
  long end = 0;
  if (!FindTracedStretch(vertices.data(), count, kind, trace.data(), traceCount, offset, &start, &end))
    return false;
  if (!make) return true;
  // 4. The current hilite.
  long hs = kNoPosition;
  long he = kNoPosition;
  if (TPolygonHilite* hilite = CurrentHilite()) {
    hs = hilite->startFrac + hilite->startIndex * kPolyFracOne;
    he = hilite->endFrac + hilite->endIndex * kPolyFracOne - kPolyFracOne;
  }
  // 5. Snapping, with the unit made a shape for the context search.
  TUnit* raw = publicUnit->fUnit;
  raw->fType = kShapeUnitType;
  Rect bounds;
  unit->Bounds(&bounds);
  InsetRect(&bounds, -gHiliteHitSlop, -gHiliteHitSlop);
  FRect box{bounds.left * kFixedOne, bounds.top * kFixedOne, bounds.right * kFixedOne,
            bounds.bottom * kFixedOne};
  raw->SetBBox(&box);
  gSkipView = this;
  TUnitList* context = gPolygonContextUnitsHook != nullptr ? gPolygonContextUnitsHook(unit) : nullptr;
  gSkipView = nullptr;
  SearchForSnapInShape(vertices.data(), count, viewBounds.top, viewBounds.left, hs, he, context, &start);
  SearchForSnapInShape(vertices.data(), count, viewBounds.top, viewBounds.left, hs, he, context, &end);
  if (context != nullptr && gPolygonDisposeContextUnitsHook != nullptr)
    gPolygonDisposeContextUnitsHook(context);
  // 6-8. Merged with the hilite; made when they form one run.
  long from = 0;
  long to = 0;
  if (MergeTracedStretch(start, end, hs, he, count, IsClosed(kind), &from, &to))
    MakeHilite(from >> 16, from & 0xFFFF, (to >> 16) + 1, to & 0xFFFF);
  return true;
}
