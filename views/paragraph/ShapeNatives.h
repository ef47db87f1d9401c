// The shape functions for scripts: making shapes, changing, finding and drawing them, and turning
// pictures back into shapes. Registration also installs the graphics hooks that draw shape values.
#pragma once

#include "graphics/GrafPorts.h"
#include "objects/RefHandles.h"

class TView;

// Sets `gFontColorPattern`, registers the shape natives (then `gPictureShapeDrawer` and
// `gPictureShapeBounds`), the shape verbs and picture-to-shape.
void RegisterShapeNatives();
void RegisterShapeVerbNatives();
void RegisterPictureShapeNatives();

// A polygon view template: a clone of `starterpolygon` with the points as a `polygonShape`, or of
// `starterink` for kind 14; `viewBounds` from bounds; `viewFormat` pen x 256 unless pen is 2.
Ref MakePolygonForm(const Point* points, long count, long kind, const Rect& bounds, long pen);
// A picture shape recorded from drawing a view (when given) or a shape into r.
Ref CommonMakePict(TView* view, const Rect& r, const RefVar& shape, const RefVar& style);
Ref ROM_CommonMakePict(TView* view, const Rect& r, const RefVar& shape, const RefVar& style);
void SetStandAloneBoundsInViewsRecursively(TView* view);

// The script functions that other code calls directly.
Ref FMakeText(const RefVar& rcv, const RefVar& string, const RefVar& left, const RefVar& top,
              const RefVar& right, const RefVar& bottom);
Ref FMakeTextBox(const RefVar& rcv, const RefVar& string, const RefVar& left, const RefVar& top,
                 const RefVar& right, const RefVar& bottom);
Ref FMakePolygon(const RefVar& rcv, const RefVar& points);
Ref FMakePict(const RefVar& rcv, const RefVar& shape, const RefVar& style);
Ref FOffsetShape(const RefVar& rcv, const RefVar& shape, const RefVar& dx, const RefVar& dy);
Ref FDrawIntoBitmap(const RefVar& rcv, const RefVar& shape, const RefVar& style, const RefVar& bitmap);
Ref FHitShape(const RefVar& rcv, const RefVar& shape, const RefVar& x, const RefVar& y);
Ref FFindShape(const RefVar& rcv, const RefVar& shape, const RefVar& x, const RefVar& y, const RefVar& style);
Ref FMungeShape(const RefVar& rcv, const RefVar& shape, const RefVar& action, const RefVar& style);
Ref FScaleShape(const RefVar& rcv, const RefVar& shape, const RefVar& source, const RefVar& destination);
Ref FShapeBounds(const RefVar& rcv, const RefVar& shape);
Ref FPointsToArray(const RefVar& rcv, const RefVar& binary);
Ref FPictToShape(const RefVar& rcv, const RefVar& picture, const RefVar& bounds);
