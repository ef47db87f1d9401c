// The shape functions for scripts (see ShapeNatives.h).
#include "views/paragraph/ShapeNatives.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/CharCase.h"
#include "base/Memory.h"
#include "graphics/BigEndian.h"
#include "graphics/GfxScaler.h"
#include "graphics/Pictures.h"
#include "graphics/Rectangles.h"
#include "graphics/Shapes.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextOnce.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/StringBuilding.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/RichStrings.h"
#include "objects/Symbols.h"
#include "views/core/RootView.h"
#include "views/core/Views.h"
#include "views/paragraph/ParagraphView.h"
#include "views/paragraph/Shapes.h"
#include "views/paragraph/StyleSave.h"

namespace {

// Builds, measures, moves, scales, turns, draws and hit-tests shapes on behalf of scripts. A shape
// is a binary of 16-bit words, a frame with bounds and data slots, or an array mixing shapes with
// styles. The natives check and narrow the script's arguments, then hand over to DoMungeShape,
// OffsetOne or ScaleOne, which switch on the kind of shape and call themselves for lists. These
// work in place, except that turning a region, picture or text gives back a bitmap instead.
// Drawing goes to the current port, into a bitmap through TBitmapPort, or into a picture through
// ROM_CommonMakePict. RegisterShapeNatives makes the functions callable and installs the hooks
// that graphics code uses.
constexpr long kMaxPolygonPoints = (kMaxPolySize - kPolygonHeaderSize) / 4;  // 16,380
// Bytes before the first point of a polygonShape binary: a word for the kind and a word for the
// count. Points follow as v, h word pairs of four bytes.
constexpr long kPolygonShapeHeader = 4;
// The kind for which MakePolygonForm clones the ink template and stores no points.
constexpr long kInkKind = 14;
// Index into the gtpens array of the picture whose bounds FAnimateSimpleStroke requires.
constexpr long kAnimatedPen = 2;

Ref NewBoundsRect(const Rect& r) {
  RefVar binary(AllocateBinary(RefVar(ShapeSymbol("boundsRect")), 8));
  WriteShapeRect(BinaryData(binary.Get()), r);
  return binary.Get();
}

// Takes the edges in script order (left, top, right, bottom), while Rect itself is laid out top,
// left, bottom, right. Values are cut to 16 bits without a range check, so 40000 becomes -25536.
Rect RectFromArgs(const RefVar& left, const RefVar& top, const RefVar& right, const RefVar& bottom) {
  Rect r{};
  r.left = static_cast<int16_t>(IntegerArgument(left));
  r.top = static_cast<int16_t>(IntegerArgument(top));
  r.right = static_cast<int16_t>(IntegerArgument(right));
  r.bottom = static_cast<int16_t>(IntegerArgument(bottom));
  return r;
}

// Unlike FScaleShape, which quietly returns the shape when a rectangle cannot be read, this
// throws, so callers may use the result without testing it.
Rect BoundsArgument(const RefVar& frame) {
  Rect r{};
  if (!IsFrame(frame) || !FromObject(frame, r)) ThrowGrafError(kGrafErrBadShapeRect);
  return r;
}

// A binary of a class with the 16-bit words given.
Ref WordsBinary(const char* cls, std::initializer_list<long> words) {
  // Two bytes are allocated for each word and all of them are written by the loop, so nothing
  // needs clearing first. Six words give a 12-byte binary.
  RefVar binary(AllocateBinary(RefVar(ShapeSymbol(cls)), static_cast<long>(2 * words.size())));
  char* bytes = BinaryData(binary.Get());
  long offset = 0;
  for (long w : words) {
    WriteShapeWord(bytes, offset, w);
    offset += 2;
  }
  return binary.Get();
}

// The points of a polygonShape binary that the binary holds: at most its count, never past its end.
long PolygonShapePoints(const RefVar& binary, long* kind) {
  long length = Length(binary);
  if (length < kPolygonShapeHeader) {
    *kind = 0;
    return 0;
  }
  const char* bytes = BinaryData(binary.Get());
  *kind = static_cast<uint16_t>(ReadShapeWord(bytes, 0));
  // The stored count is signed and comes from script data, so a negative one becomes 0 and a large
  // one is cut to what the length allows. A 20-byte binary claiming 10 points yields (20 - 4) / 4
  // = 4.
  long count = std::max<long>(ReadShapeWord(bytes, 2), 0);
  return std::min(count, (length - kPolygonShapeHeader) / 4);
}

// Makes the data of a polygon shape: a size word at 0, the bounding box at 4 and the points from
// 12, as v, h pairs. Only the size is filled in; the caller must write the box and points. The
// largest count gives 12 + 4 * 16380 = 65532, which still fits an unsigned 16-bit size word.
Ref NewPolygonData(long count) {
  RefVar data(AllocateBinary(RefVar(ShapeSymbol("polygonData")), kPolygonHeaderSize + 4 * count));
  char* bytes = BinaryData(data.Get());
  std::memset(bytes, 0, static_cast<size_t>(kPolygonHeaderSize + 4 * count));
  WriteShapeWord(bytes, 0, kPolygonHeaderSize + 4 * count);
  return data.Get();
}

Ref NewPolygonShape(const RefVar& data) {
  // The template is cloned before its slot is set, because the ROM object is shared by every
  // polygon shape made here.
  RefVar shape(Clone(RefVar(RequiredROMObject(kROMIndex_canonicalpolygonshape))));
  SetShapeSlot(shape, "data", data);
  return shape.Get();
}

// Opens a port on a bitmap's pixels for as long as it lives; the previous port is current again after.
class TBitmapPort {
 public:
  explicit TBitmapPort(const RefVar& bitmap) {
    EnsureShapeGraphics();
    // The current port is remembered before OpenPort replaces it, so that the destructor can put
    // it back.
    GetPort(&fSaved);
    fPixels.Init(bitmap);
    if (fPixels.current == nullptr) ThrowGrafError(kGrafErrPictureForBitmap);
    OpenPort(&fPort);
    fOpen = true;
    if (fPort.visRgn == nullptr || fPort.clipRgn == nullptr) OutOfShapeMemory();
    // The port works on a copy of the pixel map header. FViewIntoBitmap can therefore shift the
    // bounds in the copy without altering the map that belongs to the bitmap.
    fMap = *fPixels.current;
    SetPortBits(&fMap);
    fPort.portRect = fMap.bounds;
    RectRgn(fPort.visRgn, &fMap.bounds);
  }
  ~TBitmapPort() {
    // The saved port is made current before this one is closed, so the current port is never one
    // that has already been torn down.
    SetPort(fSaved);
    if (fOpen) {
      // The standard patterns stay; the port's own are freed by `ClosePort`.
      ClosePort(&fPort);
    }
  }
  TBitmapPort(const TBitmapPort&) = delete;
  TBitmapPort& operator=(const TBitmapPort&) = delete;

  // Gives the port's own copy of the map. After changing its bounds, call SetPortBits again so
  // that the port takes them up, as FViewIntoBitmap does.
  PixelMap& Map() { return fMap; }
  GrafPort& Port() { return fPort; }

 private:
  GrafPort* fSaved = nullptr;
  TPixelObj fPixels;
  GrafPort fPort{};
  PixelMap fMap{};
  bool fOpen = false;
};

// ---- turning and flipping ------------------------------------------------------------------------

using PointOp = void (*)(Point*, long, long);
using RectOp = void (*)(Rect*, long, long);

// Narrows a coordinate to 16 bits. The sums are done in long first, so intermediate results such
// as 2 * cx do not overflow; an end result outside the range wraps.
int16_t W(long v) {
  return static_cast<int16_t>(v);
}

// Quarter turn clockwise on screen, where v grows downwards. About the centre h 10, v 5, the point
// h 12, v 5 goes to v = 5 - 10 + 12 = 7 and h = 10 + 5 - 5 = 10: from right of the centre to below
// it. Both old coordinates are read first, since each new one depends on the other.
void RotatePointR(Point* p, long cx, long cy) {
  long h = p->h;
  long v = p->v;
  p->v = W(cy - cx + h);
  p->h = W(cx + cy - v);
}
// Quarter turn the other way: about h 10, v 5, the point h 12, v 5 goes to h 10, v 3, above the
// centre.
void RotatePointL(Point* p, long cx, long cy) {
  long h = p->h;
  long v = p->v;
  p->v = W(cy + cx - h);
  p->h = W(cx - cy + v);
}
void FlipHPoint(Point* p, long cx, long) {
  p->h = W(2 * cx - p->h);
}
void FlipVPoint(Point* p, long, long cy) {
  p->v = W(2 * cy - p->v);
}
// Each new edge is taken from the old edge that lands there, so an ordered rectangle stays
// ordered. About h 10, v 5, the rectangle 0, 0 to 20 wide and 10 high becomes left 5, top -5,
// right 15, bottom 15. The copy is needed because edges are overwritten before they have all been
// used.
void RotateRectR(Rect* r, long cx, long cy) {
  Rect o = *r;
  r->top = W(cy - cx + o.left);
  r->left = W(cx + cy - o.bottom);
  r->bottom = W(cy - cx + o.right);
  r->right = W(cx + cy - o.top);
}
void RotateRectL(Rect* r, long cx, long cy) {
  Rect o = *r;
  r->top = W(cx + cy - o.right);
  r->left = W(cx - cy + o.top);
  r->bottom = W(cx + cy - o.left);
  r->right = W(cx - cy + o.bottom);
}
// Left and right trade places as they are mirrored, otherwise the result would have its left edge
// beyond its right one. About cx 10, the span 2 to 6 becomes 14 to 18.
void FlipRectH(Rect* r, long cx, long) {
  Rect o = *r;
  r->left = W(2 * cx - o.right);
  r->right = W(2 * cx - o.left);
}
void FlipRectV(Rect* r, long, long cy) {
  Rect o = *r;
  r->top = W(2 * cy - o.bottom);
  r->bottom = W(2 * cy - o.top);
}

Ref DoMungeShape(const RefVar& shape, const RefVar& action, const RefVar& style, long cx, long cy);

// Turns a shape that has no points to move by drawing it into a bitmap and turning the pixels. The
// result is a different object from the shape unless that already was a bitmap, so callers must
// use what is returned.
Ref MungeAsBitmap(const RefVar& shape, EShapeKind kind, const RefVar& action, const RefVar& style,
                  RectOp rectOp, long cx, long cy) {
  Rect r{};
  if (kind == EShapeKind::kRegion) {
    TLockedShapeData data(shape);
    data.RequireRegion();
    r = data.BoundingBox();
  } else {
    RectOf(RefVar(ShapeSlot(shape, "bounds")), &r);
  }
  // The final place is worked out from the original rectangle now, before the bitmap is made and
  // turned.
  Rect turned = r;
  rectOp(&turned, cx, cy);
  RefVar bitmap(shape);
  if (kind != EShapeKind::kBitmap) {
    bitmap = FMakeBitmap(RefVar(NILREF), RefVar(MAKEINT(r.right - r.left)), RefVar(MAKEINT(r.bottom - r.top)),
                         RefVar(NILREF));
    // The shape is brought to 0, 0 so that it falls inside the new bitmap, which has just the
    // shape's width and height. Afterwards the bitmap is moved to where the shape was.
    FOffsetShape(RefVar(NILREF), shape, RefVar(MAKEINT(-r.left)), RefVar(MAKEINT(-r.top)));
    FDrawIntoBitmap(RefVar(NILREF), shape, style, bitmap);
    FOffsetShape(RefVar(NILREF), bitmap, RefVar(MAKEINT(r.left)), RefVar(MAKEINT(r.top)));
  }
  FMungeBitmap(RefVar(NILREF), bitmap, action, RefVar(NILREF));
  Rect now{};
  RectOf(RefVar(ShapeSlot(bitmap, "bounds")), &now);
  // Moves the bitmap by the difference between where FMungeBitmap left it and where the turn about
  // cx, cy puts it, so the result does not depend on which corner the bitmap turn keeps fixed. A
  // quarter turn about the centre of a list usually moves an element as well as turning it.
  FOffsetShape(RefVar(NILREF), bitmap, RefVar(MAKEINT(turned.left - now.left)),
               RefVar(MAKEINT(turned.top - now.top)));
  return bitmap.Get();
}

// Applies one action about a fixed centre. The action is looked up before the shape's kind, so an
// unknown action throws whatever the shape is. Each action gives a pair of operations: one for
// single points, used by polygons and lines, and one for whole rectangles.
Ref DoMungeShape(const RefVar& shape, const RefVar& action, const RefVar& style, long cx, long cy) {
  PointOp pointOp = nullptr;
  RectOp rectOp = nullptr;
  Ref a = action.Get();
  auto is = [&](const char* name) { return IsSymbol(a) && SymbolCompare(a, ShapeSymbol(name)) == 0; };
  if (is("rotateright")) {
    pointOp = RotatePointR, rectOp = RotateRectR;
  } else if (is("rotateleft")) {
    pointOp = RotatePointL, rectOp = RotateRectL;
  } else if (is("fliphorizontal")) {
    pointOp = FlipHPoint, rectOp = FlipRectH;
  } else if (is("flipvertical")) {
    pointOp = FlipVPoint, rectOp = FlipRectV;
  } else {
    ThrowGrafError(kGrafErrUnknownShapeAction);
  }
  EShapeKind kind = ShapeKindOf(shape);
  switch (kind) {
    case EShapeKind::kList: {
      TShapeDepth depth;
      // The style in force while walking the list. A style element replaces it for the elements
      // after it, and it matters when text or another shape has to be drawn into a bitmap. Being
      // local, a style set inside a nested list does not leak out to the enclosing one.
      RefVar current(style);
      for (long i = 0; i < Length(shape); ++i) {
        RefVar element(GetArraySlotRef(shape.Get(), i));
        EShapeKind k = ShapeKindOf(element);
        if (k == EShapeKind::kStyle) {
          current = element;
          continue;
        }
        if (k == EShapeKind::kNil) continue;
        RefVar turned(DoMungeShape(element, action, current, cx, cy));
        // The slot must be stored again because the turned element may be a new bitmap. The centre
        // is passed down unchanged, which keeps the elements in their places relative to one
        // another.
        SetArraySlotRef(shape.Get(), i, turned.Get());
      }
      return shape.Get();
    }
    case EShapeKind::kRegion:
    case EShapeKind::kPicture:
    case EShapeKind::kText:
    case EShapeKind::kBitmap:
      return MungeAsBitmap(shape, kind, action, style, rectOp, cx, cy);
    case EShapeKind::kInk:
      return shape.Get();  // ink is turned by the ink service, which this system does not have
    case EShapeKind::kPolygon: {
      TLockedShapeData data(shape);
      data.RequirePolygon();
      long count = data.PolygonCount();
      char* bytes = data.Bytes();
      for (long i = 0; i < count; ++i) {
        Point p{ReadShapeWord(bytes, 12 + 4 * i), ReadShapeWord(bytes, 14 + 4 * i)};
        pointOp(&p, cx, cy);
        WriteShapeWord(bytes, 12 + 4 * i, p.v);
        WriteShapeWord(bytes, 14 + 4 * i, p.h);
      }
      // The stored box is turned along with the points instead of being gathered from them again.
      // Both use the same centre, so they continue to match.
      Rect box = data.BoundingBox();
      rectOp(&box, cx, cy);
      WriteShapeRect(bytes + 4, box);
      return shape.Get();
    }
    case EShapeKind::kLine: {
      Rect r = ShapeOwnRect(shape, kind);
      Point a{r.top, r.left};
      Point b{r.bottom, r.right};
      pointOp(&a, cx, cy);
      pointOp(&b, cx, cy);
      r = Rect{a.v, a.h, b.v, b.h};
      StoreShapeRect(shape, r);
      return shape.Get();
    }
    case EShapeKind::kRectangle:
    case EShapeKind::kOval:
    case EShapeKind::kRoundRectangle:
    case EShapeKind::kWedge: {
      Rect r = ShapeOwnRect(shape, kind);
      rectOp(&r, cx, cy);
      StoreShapeRect(shape, r);
      return shape.Get();
    }
    default:
      ThrowGrafError(kGrafErrNotAShape);
  }
}

// ---- offsetting and scaling ------------------------------------------------------------------------

void OffsetOne(const RefVar& shape, long dx, long dy) {
  EShapeKind kind = ShapeKindOf(shape);
  switch (kind) {
    case EShapeKind::kList: {
      TShapeDepth depth;
      for (long i = 0; i < Length(shape); ++i) {
        RefVar element(GetArraySlotRef(shape.Get(), i));
        EShapeKind k = ShapeKindOf(element);
        if (k == EShapeKind::kNil || k == EShapeKind::kStyle) continue;
        OffsetOne(element, dx, dy);
      }
      return;
    }
    case EShapeKind::kRegion:
    case EShapeKind::kPolygon: {
      TLockedShapeData data(shape);
      kind == EShapeKind::kRegion ? data.RequireRegion() : data.RequirePolygon();
      // The region and polygon routines want a handle, so one is made around the shape's own bytes
      // and the move happens directly in the binary. That works because an offset leaves the size
      // of the data as it was. The handle is disposed of once the call is done.
      Handle fake = NewFakeHandle(data.Bytes(), data.Length());
      if (fake == nullptr) OutOfShapeMemory();
      if (kind == EShapeKind::kRegion)
        OffsetRgn(reinterpret_cast<RgnHandle>(fake), dx, dy);
      else
        OffsetPoly(reinterpret_cast<Polygon**>(fake), dx, dy);
      DisposHandle(fake);
      return;
    }
    case EShapeKind::kBitmap:
    case EShapeKind::kPicture:
    case EShapeKind::kText:
    case EShapeKind::kInk:
    case EShapeKind::kTextBox: {
      RefVar bounds(ShapeSlot(shape, "bounds"));
      Rect r{};
      RectOf(bounds, &r);
      OffsetRect(&r, dx, dy);
      // The rectangle is written into the bounds object the slot already holds, not into a fresh
      // one. This is why FMakeInk gives originalBounds its own clone.
      StoreShapeRect(bounds, r);
      return;
    }
    case EShapeKind::kRectangle:
    case EShapeKind::kOval:
    case EShapeKind::kRoundRectangle:
    case EShapeKind::kLine:
    case EShapeKind::kWedge: {
      Rect r = ShapeOwnRect(shape, kind);
      r.top = W(r.top + dy), r.bottom = W(r.bottom + dy);
      r.left = W(r.left + dx), r.right = W(r.right + dx);
      StoreShapeRect(shape, r);
      return;
    }
    default:
      ThrowGrafError(kGrafErrNotAShape);
  }
}

// Maps a shape in place from a source rectangle to dst. A null source means the shape's own
// bounds, so a lone rectangle then becomes dst exactly.
void ScaleOne(const RefVar& shape, const Rect* given, const Rect& dst) {
  EShapeKind kind = ShapeKindOf(shape);
  switch (kind) {
    case EShapeKind::kList: {
      TShapeDepth depth;
      // One source is settled for the whole list and handed to every shape in it, which keeps
      // their arrangement. Rectangles spanning 0 to 10 and 10 to 20, scaled to a width of 40,
      // become 0 to 20 and 20 to 40; with a source of their own, both would fill dst.
      Rect src{};
      if (given != nullptr)
        src = *given;
      else
        ShapeBounds(shape, &src);
      for (long i = 0; i < Length(shape); ++i) {
        RefVar element(GetArraySlotRef(shape.Get(), i));
        EShapeKind k = ShapeKindOf(element);
        if (k == EShapeKind::kNil || k == EShapeKind::kStyle) continue;
        ScaleOne(element, &src, dst);
      }
      return;
    }
    case EShapeKind::kRegion: {
      // Scaling can change how many bytes a region takes, so it is done on a separate copy and not
      // inside the shape's binary. The block below ends the use of the locked data before
      // SetLength resizes that same binary.
      TShapeRegion region;
      {
        TLockedShapeData data(shape);
        data.RequireRegion();
        Handle fake = NewFakeHandle(data.Bytes(), data.Length());
        if (fake == nullptr) OutOfShapeMemory();
        bool copied = CopyRgn(reinterpret_cast<RgnHandle>(fake), region);
        DisposHandle(fake);
        if (!copied) OutOfShapeMemory();
      }
      Rect src = given != nullptr ? *given : (*static_cast<RgnHandle>(region))->rgnBBox;
      MapRgn(region, &src, &dst);
      // The size is read after MapRgn, since it is the mapped region's size that the binary must
      // take before the copy.
      long size = (*static_cast<RgnHandle>(region))->rgnSize;
      RefVar data(ShapeSlot(shape, "data"));
      SetLength(data, size);
      std::memcpy(BinaryData(data.Get()), *static_cast<RgnHandle>(region), static_cast<size_t>(size));
      return;
    }
    case EShapeKind::kPolygon: {
      TLockedShapeData data(shape);
      data.RequirePolygon();
      // The source is copied out of the data by value, because MapPoly works on those same bytes.
      // A polygon keeps its number of points when mapped, so no resizing is needed as it is for
      // regions.
      Rect src = given != nullptr ? *given : data.BoundingBox();
      Handle fake = NewFakeHandle(data.Bytes(), data.Length());
      if (fake == nullptr) OutOfShapeMemory();
      MapPoly(reinterpret_cast<Polygon**>(fake), &src, &dst);
      DisposHandle(fake);
      return;
    }
    case EShapeKind::kLine: {
      Rect src{};
      if (given != nullptr)
        src = *given;
      else
        ShapeBounds(shape, &src);
      Rect r = ShapeOwnRect(shape, kind);
      // The ends are mapped one by one, as in DoMungeShape, so that the direction of the line is
      // kept.
      Point a{r.top, r.left};
      Point b{r.bottom, r.right};
      MapPt(&a, &src, &dst);
      MapPt(&b, &src, &dst);
      r = Rect{a.v, a.h, b.v, b.h};
      StoreShapeRect(shape, r);
      return;
    }
    case EShapeKind::kBitmap:
    case EShapeKind::kPicture:
    case EShapeKind::kText:
    case EShapeKind::kInk:
    case EShapeKind::kTextBox: {
      RefVar bounds(ShapeSlot(shape, "bounds"));
      Rect r{};
      RectOf(bounds, &r);
      Rect src = given != nullptr ? *given : r;
      MapRect(&r, &src, &dst);
      StoreShapeRect(bounds, r);
      return;
    }
    case EShapeKind::kRectangle:
    case EShapeKind::kOval:
    case EShapeKind::kRoundRectangle:
    case EShapeKind::kWedge: {
      Rect r = ShapeOwnRect(shape, kind);
      Rect src = given != nullptr ? *given : r;
      MapRect(&r, &src, &dst);
      StoreShapeRect(shape, r);
      return;
    }
    default:
      ThrowGrafError(kGrafErrNotAShape);
  }
}

// ---- the natives -----------------------------------------------------------------------------------

Ref FDrawShape(const RefVar& rcv, const RefVar& shape, const RefVar& style) {
  TView* view = FailGetView(rcv);
  // The view's top left corner is the origin, so scripts give shape coordinates relative to the
  // view.
  DrawShape(shape, style, Point{view->viewBounds.top, view->viewBounds.left});
  return NILREF;
}

// Draws a view into a bitmap without scaling: destination only sets where the source's corner
// lands and clips the result. The source is given relative to the view and defaults to the view's
// outer bounds; the destination defaults to a rectangle of the same size at 0, 0.
Ref FViewIntoBitmap(const RefVar& rcv, const RefVar& source, const RefVar& destination,
                    const RefVar& bitmap) {
  TView* view = FailGetView(rcv);
  Rect src{};
  if (NOTNIL(source.Get())) {
    src = BoundsArgument(source);
    OffsetRect(&src, view->viewBounds.left, view->viewBounds.top);
  } else {
    view->OuterBounds(&src);
  }
  Rect dst{};
  if (NOTNIL(destination.Get()))
    dst = BoundsArgument(destination);
  else
    SetRect(&dst, 0, 0, src.right - src.left, src.bottom - src.top);
  TBitmapPort port(bitmap);
  // The view keeps drawing in its own coordinates, so the bitmap is moved under it. With the
  // source at left 100 and the destination at left 10, dh is 90; a bitmap spanning 0 to 50 then
  // spans 90 to 140, and the view's column 100 falls on bitmap column 10. The shift must be taken
  // before src is clipped below.
  long dh = src.left - dst.left;
  long dv = src.top - dst.top;
  Rect mapped = port.Map().bounds;
  OffsetRect(&mapped, dh, dv);
  port.Map().bounds = mapped;
  SetPortBits(&port.Map());
  // src is cut to the shifted bitmap and then to the shifted destination. What remains limits the
  // port, its visible region and the area the view is asked to draw.
  SectRect(&src, &mapped, &src);
  OffsetRect(&dst, dh, dv);
  SectRect(&src, &dst, &src);
  port.Port().portRect = src;
  RectRgn(port.Port().visRgn, &src);
  TPenStateSaver pen;
  PenNormal();
  view->Draw(src, false);
  return NILREF;
}

}  // namespace

// Gives an array of kind, count, then h, v for each point, so two points make six elements. The
// binary stores v before h, hence the crossed offsets. The count is the one that fits the binary,
// which may be lower than the one written in it.
Ref FPointsToArray(const RefVar&, const RefVar& binary) {
  if (!IsBinary(binary) || !IsInstance(binary, RefVar(ShapeSymbol("polygonShape"))))
    ThrowMsg("not a polygonShape");
  long kind = 0;
  long count = PolygonShapePoints(binary, &kind);
  RefVar result(MakeArray(2 + 2 * count));
  SetArraySlotRef(result.Get(), 0, MAKEINT(kind));
  SetArraySlotRef(result.Get(), 1, MAKEINT(count));
  const char* bytes = BinaryData(binary.Get());
  for (long i = 0; i < count; ++i) {
    SetArraySlotRef(result.Get(), 2 + 2 * i, MAKEINT(ReadShapeWord(bytes, 6 + 4 * i)));
    SetArraySlotRef(result.Get(), 3 + 2 * i, MAKEINT(ReadShapeWord(bytes, 4 + 4 * i)));
  }
  return result.Get();
}

namespace {

// The reverse of FPointsToArray. An empty array gives kind 0 and no points, and a count that is
// negative or above the polygon limit throws.
Ref FArrayToPoints(const RefVar&, const RefVar& array) {
  if (!IsArray(array)) ThrowBadTypeWithFrameData(kFramesErrNotAnArray, array);
  long length = Length(array);
  long kind = length > 0 ? IntegerValueOf(GetArraySlotRef(array.Get(), 0)) : 0;
  long count = length > 1 ? IntegerValueOf(GetArraySlotRef(array.Get(), 1)) : 0;
  if (count < 0 || count > kMaxPolygonPoints) ThrowOutOfBounds(array, 1);
  RefVar result(AllocateBinary(RefVar(ShapeSymbol("polygonShape")), kPolygonShapeHeader + 4 * count));
  char* bytes = BinaryData(result.Get());
  std::memset(bytes, 0, static_cast<size_t>(kPolygonShapeHeader + 4 * count));
  WriteShapeWord(bytes, 0, kind);
  WriteShapeWord(bytes, 2, count);
  // The loop stops when the array runs out of complete pairs; points it does not reach stay 0, 0
  // from the memset. An array of five elements with count 2 supplies only the first point, because
  // the second would need element 5.
  for (long i = 0; i < count && 3 + 2 * i < length; ++i) {
    long h = IntegerValueOf(GetArraySlotRef(array.Get(), 2 + 2 * i));
    long v = IntegerValueOf(GetArraySlotRef(array.Get(), 3 + 2 * i));
    bytes = BinaryData(result.Get());
    WriteShapeWord(bytes, 4 + 4 * i, v);
    WriteShapeWord(bytes, 6 + 4 * i, h);
  }
  return result.Get();
}

Ref FMakeRect(const RefVar&, const RefVar& l, const RefVar& t, const RefVar& r, const RefVar& b) {
  return MakeRectShape(RefVar(ShapeSymbol("rectangle")), l, t, r, b);
}

Ref FMakeOval(const RefVar&, const RefVar& l, const RefVar& t, const RefVar& r, const RefVar& b) {
  return MakeRectShape(RefVar(ShapeSymbol("oval")), l, t, r, b);
}

Ref FMakeRoundRect(const RefVar&, const RefVar& l, const RefVar& t, const RefVar& r, const RefVar& b,
                   const RefVar& d) {
  Rect rect = RectFromArgs(l, t, r, b);
  long diameter = IntegerArgument(d);
  return WordsBinary("roundRectangle", {rect.top, rect.left, rect.bottom, rect.right, diameter, 0});
}

// Stores the ends as v, h pairs in the order given, without sorting them, since the order of the
// ends carries the line's direction.
Ref FMakeLine(const RefVar&, const RefVar& x1, const RefVar& y1, const RefVar& x2, const RefVar& y2) {
  long a = IntegerArgument(x1);
  long b = IntegerArgument(y1);
  long c = IntegerArgument(x2);
  long d = IntegerArgument(y2);
  return WordsBinary("line", {b, a, d, c});
}

Ref FMakeWedge(const RefVar&, const RefVar& l, const RefVar& t, const RefVar& r, const RefVar& b,
               const RefVar& start, const RefVar& arc) {
  Rect rect = RectFromArgs(l, t, r, b);
  long s = IntegerArgument(start);
  long a = IntegerArgument(arc);
  // The two angles land at byte offsets 8 and 10, straight after the rectangle, where
  // FGetShapeInfo reads them.
  return WordsBinary("wedge", {rect.top, rect.left, rect.bottom, rect.right, s, a});
}

Ref MakeTextShape(const RefVar& string, const Rect& r, const char* dataClass) {
  if (!IsString(string)) ThrowBadTypeWithFrameData(kFramesErrNotAString, string);
  RefVar shape(Clone(RefVar(RequiredROMObject(kROMIndex_canonicaltextshape))));
  SetShapeSlot(shape, "bounds", RefVar(NewBoundsRect(r)));
  // The string is cloned because SetClass changes the object itself; otherwise the caller's string
  // would lose its class.
  RefVar data(Clone(string));
  SetClass(data, RefVar(ShapeSymbol(dataClass)));
  SetShapeSlot(shape, "data", data);
  return shape.Get();
}

// The width of characters [start, start + n) of a text in a style, in whole pixels.
long MeasureChars(const std::vector<UniChar>& chars, long start, long n, StyleRecord* style) {
  if (n <= 0) return 0;
  return MeasureOnce(chars.data() + start, n, style);
}

// Breaks a string into an array of text shapes, one for each line, filling lines greedily within
// the width of the bounds. It stops when the text ends or no further line fits, so leftover text
// is dropped. The result is NIL when not even one line fits the height.
Ref FMakeTextLines(const RefVar&, const RefVar& string, const RefVar& boundsFrame, const RefVar& lineHeight,
                   const RefVar& font) {
  EnsureShapeGraphics();
  Rect r = BoundsArgument(boundsFrame);
  if (!IsString(string)) ThrowBadTypeWithFrameData(kFramesErrNotAString, string);
  StyleRecord style;
  CreateTextStyleRecord(font, &style);
  // Frees the style record on each way out, including the returns inside the loop and exceptions.
  struct Disposer {
    StyleRecord* s;
    ~Disposer() { DisposeStyleRecord(s); }
  } disposer{&style};
  FontInfo info{};
  GetStyleFontInfo(&style, &info);
  long lh =
      NOTNIL(lineHeight.Get()) ? IntegerArgument(lineHeight) : info.ascent + info.descent + info.leading;
  // Only whole lines count: a height of 50 with a line height of 12 gives 4. A line height of zero
  // or less gives none and avoids the division.
  long maxLines = lh > 0 ? (r.bottom - r.top) / lh : 0;
  if (maxLines < 1) return NILREF;
  std::vector<UniChar> chars;
  {
    TRichString rich(string);
    for (long i = 0; i < rich.Length(); ++i) {
      UniChar c = rich.GetChar(i);
      if (c == 0) break;
      chars.push_back(c);
    }
  }
  // The text is copied up to its first zero character and ended with one, so that the scans below
  // stop by themselves. Reading past the end through the helper also gives zero.
  chars.push_back(0);
  auto at = [&](long i) {
    return i < static_cast<long>(chars.size()) ? chars[static_cast<size_t>(i)] : UniChar{0};
  };
  long width = r.right - r.left;
  RefVar lines(MakeArray(maxLines));
  long y = r.top;
  long count = 0;
  // The start of the current line. Scanning resumes at pos, and lastBreak is the latest space at
  // which the line still fitted, or -1 when there is none yet. With characters 10 wide and a width
  // of 50, "ab cdef" sets lastBreak to 2, finds 70 too wide at the end, and makes the lines "ab"
  // and "cdef".
  long start = 0;
  long pos = 0;
  long lastBreak = -1;
  for (;;) {
    long end = pos;
    while (at(end) != 0 && !IsWhiteSpace(at(end)))
      ++end;
    UniChar c = at(end);
    long w = MeasureChars(chars, start, end - start, &style);
    // A word that fits and is followed by a space only marks a possible break, and the scan goes
    // on. White space that is not a space, such as a line end, falls through and ends the line
    // here.
    if (IsSpace(c) && w <= width) {
      lastBreak = end;
      pos = end;
      while (IsSpace(at(pos)))
        ++pos;
      continue;
    }
    // A single word wider than the line is cut by characters until the piece is narrower than the
    // width. With characters 10 wide and a width of 50, a seven-letter word is cut to 4 letters,
    // since 5 give exactly 50 and the test asks for less. When not even one character passes, the
    // lines made so far are returned.
    if (w > width && lastBreak < 0) {
      long n = end - start - 1;
      for (; n > 0; --n) {
        w = MeasureChars(chars, start, n, &style);
        if (w < width) break;
      }
      if (n <= 0) {
        SetLength(lines, count);
        return lines.Get();
      }
      end = start + n;
    }
    long lineEnd = w <= width ? end : lastBreak;
    // When one line holds the whole text, the original string is used without making a substring;
    // MakeTextShape clones it anyway.
    RefVar text(start == 0 && at(lineEnd) == 0 ? string.Get() : Substring(string, start, lineEnd - start));
    Rect lineRect{};
    // The rectangle is only as tall as the ascent, while successive lines are a full line height
    // apart.
    SetRect(&lineRect, r.left, y, r.right, y + info.ascent);
    RefVar line(MakeTextShape(text, lineRect, "textData"));
    SetArraySlotRef(lines.Get(), count, line.Get());
    ++count;
    if (at(lineEnd) == 0) {
      SetLength(lines, count);
      return lines.Get();
    }
    if (count == maxLines) return lines.Get();
    pos = lineEnd;
    // White space at the break belongs to neither line, so the next one starts at a visible
    // character. Several line ends in a row are skipped together and leave no empty lines between.
    while (IsWhiteSpace(at(pos)))
      ++pos;
    start = pos;
    y += lh;
    lastBreak = -1;
  }
}

Ref FMakePolygonImpl(const RefVar& points) {
  if (!IsArray(points)) ThrowBadTypeWithFrameData(kFramesErrNotAnArray, points);
  // The array holds h, v pairs with no kind or count in front, and an odd last element is ignored.
  long p = Length(points) / 2;
  if (p > kMaxPolygonPoints) ThrowOutOfBounds(points, 2 * kMaxPolygonPoints);
  RefVar data(NewPolygonData(p));
  // The box starts inside out, so the first point sets all four edges. Without points it would
  // stay that way, hence the reset to zeros after the loop.
  Rect box{32767, 32767, -32768, -32768};
  for (long i = 0; i < p; ++i) {
    long h = IntegerValueOf(GetArraySlotRef(points.Get(), 2 * i));
    long v = IntegerValueOf(GetArraySlotRef(points.Get(), 2 * i + 1));
    char* bytes = BinaryData(data.Get());
    WriteShapeWord(bytes, 12 + 4 * i, v);
    WriteShapeWord(bytes, 14 + 4 * i, h);
    int16_t hv = W(h);
    int16_t vv = W(v);
    box.top = std::min(box.top, vv);
    box.bottom = std::max(box.bottom, vv);
    box.left = std::min(box.left, hv);
    box.right = std::max(box.right, hv);
  }
  if (Length(points) < 2) box = Rect{0, 0, 0, 0};
  WriteShapeRect(BinaryData(data.Get()) + 4, box);
  return NewPolygonShape(data);
}

// Draws the shape while a region is being recorded and keeps the outline as the data of a region
// shape. The region must not be read until the block has ended, because leaving it closes the
// recording.
Ref FMakeRegion(const RefVar&, const RefVar& shape) {
  EnsureShapeGraphics();
  TShapeRegion region;
  {
    OpenRgn();
    TRegionCloser closer(region);
    TForcedScaling forced(0);
    DrawShape(shape, RefVar(NILREF), Point{0, 0});
  }
  RgnHandle rgn = region;
  long size = (*rgn)->rgnSize;
  RefVar data(AllocateBinary(RefVar(ShapeSymbol("regionData")), size));
  std::memcpy(BinaryData(data.Get()), *rgn, static_cast<size_t>(size));
  RefVar result(Clone(RefVar(RequiredROMObject(kROMIndex_canonicalregionshape))));
  SetShapeSlot(result, "data", data);
  return result.Get();
}

Ref FMakeInk(const RefVar&, const RefVar& ink, const RefVar& l, const RefVar& t, const RefVar& r,
             const RefVar& b) {
  Rect rect = RectFromArgs(l, t, r, b);
  RefVar shape(Clone(RefVar(RequiredROMObject(kROMIndex_canonicalinkshape))));
  RefVar bounds(NewBoundsRect(rect));
  SetShapeSlot(shape, "bounds", bounds);
  // A separate clone, so that later moves and scalings, which write into bounds in place, leave
  // the original rectangle as it was.
  SetShapeSlot(shape, "originalBounds", RefVar(Clone(bounds)));
  SetShapeSlot(shape, "data", ink);
  return shape.Get();
}

// The picture's frame is read from bytes 2 to 9, big-endian, after the two-byte size at the front.
// Data shorter than a picture header gets an all-zero rectangle rather than an error.
Ref PictureShapeFromBinary(const RefVar& object) {
  Rect frame{};
  if (Length(object) >= kPictureHeaderSize) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(BinaryData(object.Get()));
    frame = Rect{static_cast<int16_t>(ReadBig16(bytes + 2)), static_cast<int16_t>(ReadBig16(bytes + 4)),
                 static_cast<int16_t>(ReadBig16(bytes + 6)), static_cast<int16_t>(ReadBig16(bytes + 8))};
  }
  RefVar shape(Clone(RefVar(RequiredROMObject(kROMIndex_canonicalpictureshape))));
  SetShapeSlot(shape, "bounds", RefVar(NewBoundsRect(frame)));
  SetShapeSlot(shape, "data", object);
  return shape.Get();
}

// Turns various objects into a shape, and the order of the tests decides the outcome. A frame that
// can be read as a rectangle becomes one before the test for ready-made shapes, and a view is
// looked for last. Lists and remaining shapes are returned as they are, not copied; whatever
// matches nothing gives NIL.
Ref FMakeShape(const RefVar&, const RefVar& object) {
  EShapeKind kind = ShapeKindOf(object);
  if (IsBinary(object) && IsInstance(object, RefVar(ShapeSymbol("polygonShape")))) {
    long k = 0;
    long n = PolygonShapePoints(object, &k);
    Rect box{-32768, 0, -32768, 0};
    for (long i = 0; i < n; ++i) {
      const char* bytes = BinaryData(object.Get());
      UnionPt(&box, Point{ReadShapeWord(bytes, 4 + 4 * i), ReadShapeWord(bytes, 6 + 4 * i)});
    }
    // Kind 0 becomes an oval and kinds 10 and 11 a rectangle, each made from the box around the
    // points; other kinds keep their points as a polygon.
    if (k == 0 || k == 10 || k == 11) {
      RefVar shape(AllocateBinary(RefVar(ShapeSymbol(k == 0 ? "oval" : "rectangle")), 8));
      WriteShapeRect(BinaryData(shape.Get()), box);
      return shape.Get();
    }
    RefVar data(NewPolygonData(n));
    char* dst = BinaryData(data.Get());
    // Both layouts store points as v, h words, so they are copied in one block from behind the
    // 4-byte header to behind the 12-byte one.
    std::memcpy(dst + 12, BinaryData(object.Get()) + 4, static_cast<size_t>(4 * n));
    WriteShapeRect(dst + 4, box);
    return NewPolygonShape(data);
  }
  if (kind == EShapeKind::kPictureBinary) return PictureShapeFromBinary(object);
  // ShapeKindOf reports a raw bitmap frame as a style, so its own bits or colordata slot is what
  // tells the two apart.
  if (kind == EShapeKind::kStyle &&
      (NOTNIL(OwnShapeSlot(object, "bits")) || NOTNIL(OwnShapeSlot(object, "colordata")))) {
    Rect bounds{};
    RefVar boundsFrame(ShapeSlot(object, "bounds"));
    if (!IsFrame(boundsFrame) || !FromObject(boundsFrame, bounds)) ThrowGrafError(kGrafErrBadShapeRect);
    RefVar shape(Clone(RefVar(RequiredROMObject(kROMIndex_canonicalbitmapshape))));
    SetShapeSlot(shape, "colordata", RefVar(OwnShapeSlot(object, "colordata")));
    SetShapeSlot(shape, "data", RefVar(OwnShapeSlot(object, "bits")));
    SetShapeSlot(shape, "bounds", RefVar(NewBoundsRect(bounds)));
    RefVar mask(OwnShapeSlot(object, "mask"));
    if (NOTNIL(mask.Get())) SetShapeSlot(shape, "mask", mask);
    return shape.Get();
  }
  if (kind == EShapeKind::kList) return object.Get();
  Rect r{};
  if (IsFrame(object) && FromObject(object, r)) {
    RefVar shape(AllocateBinary(RefVar(ShapeSymbol("rectangle")), 8));
    WriteShapeRect(BinaryData(shape.Get()), r);
    return shape.Get();
  }
  if (IsPrimShape(object)) return object.Get();
  if (IsFrame(object)) {
    TView* view = GetView(object);
    if (view != nullptr) {
      view->OuterBounds(&r);
      // Paragraphs inside the view are switched to their own bounds before the view is drawn into
      // the picture, as CommonMakePict does.
      SetStandAloneBoundsInViewsRecursively(view);
      return ROM_CommonMakePict(view, r, RefVar(NILREF), RefVar(NILREF));
    }
  }
  return NILREF;
}

Ref FIsPrimShape(const RefVar&, const RefVar& object) {
  return MakeTruth(IsPrimShape(object));
}

Ref FGetShapeInfo(const RefVar&, const RefVar& shape) {
  EShapeKind kind = ShapeKindOf(shape);
  if (kind == EShapeKind::kBitmap) return FGetBitmapInfo(RefVar(NILREF), shape);
  RefVar info(Clone(RefVar(RequiredROMObject(kROMIndex_canonicalshapeinfo))));
  RefVar bounds;
  if (kind == EShapeKind::kStyle &&
      (NOTNIL(OwnShapeSlot(shape, "bits")) || NOTNIL(OwnShapeSlot(shape, "colordata"))))
    bounds = ShapeSlot(shape, "bounds");
  else
    bounds = FShapeBounds(RefVar(NILREF), shape);
  SetShapeSlot(info, "bounds", bounds);
  if (kind == EShapeKind::kText) {
    // The text is cloned before its class becomes string, so that the shape keeps the data class
    // that marks it as text.
    RefVar text(Clone(RefVar(ShapeSlot(shape, "data"))));
    if (NOTNIL(text.Get())) SetClass(text, RefVar(ShapeSymbol("string")));
    SetShapeSlot(info, "text", text);
  } else if (kind == EShapeKind::kLine) {
    Rect r = ShapeOwnRect(shape, kind);
    RefVar start(AllocateFrame());
    SetShapeSlot(start, "x", RefVar(MAKEINT(r.left)));
    SetShapeSlot(start, "y", RefVar(MAKEINT(r.top)));
    // Cloning start gives a second frame with the same slots, whose values are then replaced by
    // the other end.
    RefVar stop(Clone(start));
    SetShapeSlot(stop, "x", RefVar(MAKEINT(r.right)));
    SetShapeSlot(stop, "y", RefVar(MAKEINT(r.bottom)));
    SetShapeSlot(info, "start", start);
    SetShapeSlot(info, "stop", stop);
  } else if (kind == EShapeKind::kWedge) {
    // The info's bounds slot is the wedge's bounds as FShapeBounds gives them, while bitsBounds is
    // that box as WedgeBox adjusts it for the start and arc words.
    Rect r{};
    ShapeBounds(shape, &r);
    const char* bytes = BinaryData(shape.Get());
    WedgeBox(&r, ReadShapeWord(bytes, 8), ReadShapeWord(bytes, 10));
    SetShapeSlot(info, "bitsBounds", RefVar(ToObject(r)));
  }
  return info.Get();
}

Ref FStrokeInPicture(const RefVar&, const RefVar&, const RefVar&) {
  // Strokes are reached through the stroke table of the recognition natives, which does not exist yet.
  return NILREF;
}

// Draws recorded strokes as lines, scaled from the source rectangle in the first 8 bytes to the
// destination. Records follow: a 4-byte count, a starting v and h, then one byte for each move,
// padded to a multiple of four. All numbers are big-endian, and data too short for the rectangle
// draws nothing.
Ref FAnimateSimpleStroke(const RefVar&, const RefVar& data, const RefVar& destination, const RefVar&) {
  RefVar pens(RequiredROMObject(kROMIndex_gtpens));
  RefVar picture(IsArray(pens) && Length(pens) > kAnimatedPen ? GetArraySlotRef(pens.Get(), kAnimatedPen)
                                                              : NILREF);
  Rect pen{};
  RefVar penBounds(ShapeSlot(picture, "bounds"));
  if (!IsFrame(penBounds) || !FromObject(penBounds, pen)) ThrowMsg("bad pict frame");
  Rect dst{};
  if (!IsFrame(destination) || !FromObject(destination, dst)) ThrowMsg("bad stroke dest");
  if (!IsBinary(data)) ThrowBadTypeWithFrameData(kFramesErrNotABinary, data);
  long length = Length(data);
  if (length < 8) return NILREF;
  // The data is copied out first, so the drawing loop does not depend on a pointer into the
  // object.
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  std::memcpy(bytes.data(), BinaryData(data.Get()), static_cast<size_t>(length));
  Rect src{static_cast<int16_t>(ReadBig16(&bytes[0])), static_cast<int16_t>(ReadBig16(&bytes[2])),
           static_cast<int16_t>(ReadBig16(&bytes[4])), static_cast<int16_t>(ReadBig16(&bytes[6]))};
  if (EmptyRect(&src)) return NILREF;  // nothing maps from an empty source
  EnsureShapeGraphics();
  long at = 8;
  while (at + 8 <= length) {
    uint32_t count = ReadBig32(&bytes[static_cast<size_t>(at)]);
    // The count is compared unsigned, so a huge value cannot pass as a negative one. The loop
    // condition keeps the right side from going below zero.
    if (count > static_cast<uint32_t>(length - at - 8)) break;  // a record that does not fit ends the data
    Point p{static_cast<int16_t>(ReadBig16(&bytes[static_cast<size_t>(at + 4)])),
            static_cast<int16_t>(ReadBig16(&bytes[static_cast<size_t>(at + 6)]))};
    Point mapped = p;
    MapPt(&mapped, &src, &dst);
    MoveTo(mapped.h, mapped.v);
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t move = bytes[static_cast<size_t>(at + 8 + i)];
      // A byte holds two signed steps of -8 to 7: dv in the upper four bits, dh in the lower four.
      // 0x1F gives 31 >> 4 = 1 down and, from 0xF0 taken as -16, -16 >> 4 = -1 across.
      long dv = static_cast<int8_t>(move) >> 4;
      long dh = static_cast<int8_t>(static_cast<uint8_t>(move << 4)) >> 4;
      p.v = W(p.v + dv);
      p.h = W(p.h + dh);
      // The position is kept in source coordinates and only a copy is mapped, so rounding from
      // scaling does not add up along the stroke.
      mapped = p;
      MapPt(&mapped, &src, &dst);
      LineTo(mapped.h, mapped.v);
    }
    // Skips the 8-byte record header and the padded moves: 5 moves take 8 bytes, so the next
    // record starts 16 bytes on.
    at += 8 + static_cast<long>((count + 3) & ~3u);
  }
  return NILREF;
}

// The hook graphics calls to justify a shape picture value.
void ShapeBoundsHook(const RefVar& shape, Rect* r) {
  ShapeBounds(shape, r);
}

}  // namespace

// ---- the natives other code calls ------------------------------------------------------------------

Ref FMakeText(const RefVar&, const RefVar& string, const RefVar& l, const RefVar& t, const RefVar& r,
              const RefVar& b) {
  return MakeTextShape(string, RectFromArgs(l, t, r, b), "textData");
}

// Differs from FMakeText only in the class given to the cloned string.
Ref FMakeTextBox(const RefVar&, const RefVar& string, const RefVar& l, const RefVar& t, const RefVar& r,
                 const RefVar& b) {
  return MakeTextShape(string, RectFromArgs(l, t, r, b), "TextBox");
}

Ref FMakePolygon(const RefVar&, const RefVar& points) {
  return FMakePolygonImpl(points);
}

Ref FMakePict(const RefVar&, const RefVar& shape, const RefVar& style) {
  Rect r{};
  ShapeBounds(shape, &r);
  return ROM_CommonMakePict(nullptr, r, shape, style);
}

// Changes the shape itself and returns it. Both offsets are cut to 16 bits; when both are then 0
// it returns before looking at the shape, so even an object that is no shape passes without an
// error.
Ref FOffsetShape(const RefVar&, const RefVar& shape, const RefVar& dx, const RefVar& dy) {
  long h = static_cast<int16_t>(IntegerArgument(dx));
  long v = static_cast<int16_t>(IntegerArgument(dy));
  if (h == 0 && v == 0) return shape.Get();
  OffsetOne(shape, h, v);
  return shape.Get();
}

// Changes the shape in place. A NIL source means the shape's own bounds, while a source or
// destination that is not a readable rectangle leaves the shape alone without throwing.
Ref FScaleShape(const RefVar&, const RefVar& shape, const RefVar& source, const RefVar& destination) {
  Rect src{};
  Rect dst{};
  if (NOTNIL(source.Get()) && (!IsFrame(source) || !FromObject(source, src))) return shape.Get();
  if (!IsFrame(destination) || !FromObject(destination, dst)) return shape.Get();
  ScaleOne(shape, NOTNIL(source.Get()) ? &src : nullptr, dst);
  return shape.Get();
}

Ref FShapeBounds(const RefVar&, const RefVar& shape) {
  Rect r{};
  ShapeBounds(shape, &r);
  return ToObject(r);
}

Ref FDrawIntoBitmap(const RefVar&, const RefVar& shape, const RefVar& style, const RefVar& bitmap) {
  TBitmapPort port(bitmap);
  Point res = port.Map().deviceRes;
  // A bitmap whose resolution is set and differs from 72 in either direction is drawn to that
  // scale. A zero in either direction counts as not set and takes the plain path.
  if (res.h != 0 && res.v != 0 && (res.h != 72 || res.v != 72)) {
    DrawShapeScaled(shape, style, Point{0, 0}, res);
  } else {
    TForcedScaling forced(kForceScaling);
    DrawShape(shape, style, Point{0, 0});
  }
  return NILREF;
}

Ref FHitShape(const RefVar&, const RefVar& shape, const RefVar& x, const RefVar& y) {
  EnsureShapeGraphics();
  Point pt{W(IntegerArgument(y)), W(IntegerArgument(x))};
  RefVar path(AllocateArray(RefVar(ShapeSymbol("pathExpr")), 0));
  bool hit = HitShape(shape, pt, path);
  long n = Length(path);
  // Without a path the answer is just true or NIL.
  if (n == 0) return MakeTruth(hit);
  // The path is turned round in place, swapping from both ends towards the middle, so that what
  // the hit test added last comes first.
  for (long i = 0, j = n - 1; i < j; ++i, --j) {
    Ref a = GetArraySlotRef(path.Get(), i);
    SetArraySlotRef(path.Get(), i, GetArraySlotRef(path.Get(), j));
    SetArraySlotRef(path.Get(), j, a);
  }
  return path.Get();
}

Ref FFindShape(const RefVar&, const RefVar& shape, const RefVar& x, const RefVar& y, const RefVar& style) {
  Point pt{W(IntegerArgument(y)), W(IntegerArgument(x))};
  RefVar result(AllocateArray(RefVar(ShapeSymbol("pathExpr")), 0));
  bool found = false;
  {
    // The pen and style changes last only for the search; the block restores them before the
    // result is put together.
    TPenStateSaver pen;
    TStyleSave ss;
    TStyleLevel level(&ss);
    ss.SetStyle(style, pt, kStyleHitTesting);
    found = DoFindShape(shape, pt, result, &ss);
  }
  long n = Length(result);
  if (n == 0) return MakeTruth(found);
  for (long i = 0, j = n - 1; i < j; ++i, --j) {
    Ref a = GetArraySlotRef(result.Get(), i);
    SetArraySlotRef(result.Get(), i, GetArraySlotRef(result.Get(), j));
    SetArraySlotRef(result.Get(), j, a);
  }
  // After the reversal the last entry is dropped, the one before it becomes vertex, and the rest
  // is the path. Four entries a, b, c, d give vertex c and path a, b; with two entries nothing is
  // left over, and path is simply true.
  SetLength(result, n - 1);
  RefVar frame(AllocateFrame());
  SetShapeSlot(frame, "vertex", RefVar(GetArraySlotRef(result.Get(), n - 2)));
  if (n == 2) {
    SetShapeSlot(frame, "path", RefVar(TRUEREF));
  } else {
    SetLength(result, n - 2);
    SetShapeSlot(frame, "path", result);
  }
  return frame.Get();
}

// Turns or flips about the centre of the whole shape's bounds, found once so that every element of
// a list uses it. The halves are whole numbers: a width of 5 from left 0 gives cx 2. Use the
// returned object, since it may be a new bitmap.
Ref FMungeShape(const RefVar&, const RefVar& shape, const RefVar& action, const RefVar& style) {
  Rect r{};
  ShapeBounds(shape, &r);
  long cx = r.left + (r.right - r.left) / 2;
  long cy = r.top + (r.bottom - r.top) / 2;
  return DoMungeShape(shape, action, style, cx, cy);
}

// Marks the paragraphs below a view to keep their own bounds and rebuilds their caches. It does
// not look inside a paragraph and does not clear the flag again.
void SetStandAloneBoundsInViewsRecursively(TView* view) {
  if (view == nullptr || !view->HasChildren()) return;
  std::vector<TView*> list;
  TListLoop loop(view->children);
  while (TView* child = static_cast<TView*>(loop.Next()))
    list.push_back(child);
  // The children are gathered first, so the list iteration is over before any caches are refilled.
  for (TView* child : list) {
    if (child->DerivedFrom(81)) {
      auto* paragraph = static_cast<TParagraphView*>(child);
      paragraph->textFlags |= kTextFlagKeepOwnBounds;
      paragraph->RefillAllCaches();
    } else if (child->HasChildren()) {
      SetStandAloneBoundsInViewsRecursively(child);
    }
  }
}

// Records a view, or a shape when the view is null, into a picture with frame r and wraps a copy
// of its data as a picture shape. Unlike CommonMakePict it does not prepare paragraphs inside the
// view.
Ref ROM_CommonMakePict(TView* view, const Rect& r, const RefVar& shape, const RefVar& style) {
  EnsureShapeGraphics();
  TShapeRegion savedClip;
  GetClip(savedClip);
  PicHandle picture = nullptr;
  {
    TPenStateSaver pen;
    // These guards unwind in reverse order: an unfinished picture is closed first, then the clip
    // is restored, then the pen. The restoring therefore does not end up in the recording.
    struct ClipRestorer {
      RgnHandle saved;
      ~ClipRestorer() { SetClip(saved); }
    } restorer{savedClip};
    PenNormal();
    bool brix = NOTNIL(style.Get()) && IsFrame(style) && NOTNIL(ShapeSlot(style, "BrixPict"));
    picture = OpenPicture(&r, brix);
    struct Closer {
      PicHandle* picture;
      bool done = false;
      // Runs its work only if drawing threw, when the half-made picture has to be closed and
      // freed.
      ~Closer() {
        if (done) return;
        ClosePicture();
        KillPicture(*picture);
        *picture = nullptr;
      }
    } closer{&picture};
    ClipRect(&r);
    if (view != nullptr) {
      if (view->parent == gRootView) EraseRect(&r);
      view->Draw(r, false);
    } else {
      TForcedScaling forced(kForceScaling);
      DrawShape(shape, style, Point{0, 0});
    }
    ClosePicture();
    // Tells the guard that the picture is complete, so that it is not closed twice or freed before
    // its data is copied below.
    closer.done = true;
  }
  if (picture == nullptr) OutOfShapeMemory();
  long size = GetHandleSize(reinterpret_cast<Handle>(picture));
  RefVar data(AllocateBinary(RefVar(ShapeSymbol("picturedata")), size));
  std::memcpy(BinaryData(data.Get()), *picture, static_cast<size_t>(size));
  KillPicture(picture);
  RefVar result(Clone(RefVar(RequiredROMObject(kROMIndex_canonicalpictureshape))));
  SetShapeSlot(result, "bounds", RefVar(NewBoundsRect(r)));
  SetShapeSlot(result, "data", data);
  return result.Get();
}

Ref CommonMakePict(TView* view, const Rect& r, const RefVar& shape, const RefVar& style) {
  if (view != nullptr) SetStandAloneBoundsInViewsRecursively(view);
  return ROM_CommonMakePict(view, r, shape, style);
}

// Makes the form of a polygon view, or of an ink view for the ink kind, in which case points and
// count are not used. Points past the limit are dropped, where FArrayToPoints would throw.
Ref MakePolygonForm(const Point* points, long count, long kind, const Rect& bounds, long pen) {
  RefVar form;
  if (kind != kInkKind) {
    form = Clone(RefVar(RequiredROMObject(kROMIndex_starterpolygon)));
    count = std::clamp(count, 0L, kMaxPolygonPoints);
    RefVar binary(AllocateBinary(RefVar(ShapeSymbol("polygonShape")), kPolygonShapeHeader + 4 * count));
    char* bytes = BinaryData(binary.Get());
    WriteShapeWord(bytes, 0, kind);
    WriteShapeWord(bytes, 2, count);
    for (long i = 0; i < count; ++i) {
      WriteShapeWord(bytes, 4 + 4 * i, points[i].v);
      WriteShapeWord(bytes, 6 + 4 * i, points[i].h);
    }
    SetShapeSlot(form, "points", binary);
  } else {
    form = Clone(RefVar(RequiredROMObject(kROMIndex_starterink)));
  }
  SetShapeSlot(form, "viewBounds", RefVar(ToObject(bounds)));
  // A pen of 2 leaves the template's viewFormat alone; others are stored in the bits above the low
  // byte, so 3 gives 768.
  if (pen != 2) SetShapeSlot(form, "viewFormat", RefVar(MAKEINT(pen * 256)));
  return form.Get();
}

void RegisterShapeNatives() {
  gFontColorPattern = FontColorPattern;
  // The number beside each function counts its script arguments without the receiver and must
  // match its parameters: FMakeWedge takes the receiver and 6 more. The table is static constexpr
  // because it is passed as a template argument.
  static constexpr SNativeRegistration kNatives1[] = {
      {"FDrawShape", FDrawShape, 2},
      {"FDrawIntoBitmap", FDrawIntoBitmap, 3},
      {"FViewIntoBitmap", FViewIntoBitmap, 3},
      {"FPointsToArray__FRC6RefVarT1", FPointsToArray, 1},
      {"FArrayToPoints__FRC6RefVarT1", FArrayToPoints, 1},
      {"FHitShape", FHitShape, 3},
      {"FMakeTextLines", FMakeTextLines, 4},
      {"FMakeRect", FMakeRect, 4},
      {"FMakeOval", FMakeOval, 4},
      {"FMakeRoundRect", FMakeRoundRect, 5},
      {"FMakeLine", FMakeLine, 4},
      {"FMakeWedge", FMakeWedge, 6},
      {"FMakePolygon", FMakePolygon, 1},
      {"FMakeRegion", FMakeRegion, 1},
      {"FMakeText", FMakeText, 5},
      {"FMakeTextBox", FMakeTextBox, 5},
      {"FMakePict", FMakePict, 2},
  };
  RegisterNativeFunctions<kNatives1>();
  // Lets graphics code draw and measure shapes through pointers, without depending on this code
  // directly.
  gPictureShapeDrawer = DrawShape;
  gPictureShapeBounds = ShapeBoundsHook;
  static constexpr SNativeRegistration kNatives2[] = {
      {"FShapeBounds", FShapeBounds, 1},
      {"FOffsetShape", FOffsetShape, 3},
      {"FScaleShape", FScaleShape, 3},
      {"FMakeShape", FMakeShape, 1},
      {"FIsPrimShape", FIsPrimShape, 1},
  };
  RegisterNativeFunctions<kNatives2>();
  RegisterShapeVerbNatives();
  RegisterPictureShapeNatives();
}

void RegisterShapeVerbNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FFindShape", FFindShape, 4},
      {"FMungeShape", FMungeShape, 3},
      {"FGetShapeInfo", FGetShapeInfo, 1},
      {"FMakeInk", FMakeInk, 5},
      {"FStrokeInPicture__FRC6RefVarN21", FStrokeInPicture, 2},
      {"FAnimateSimpleStroke__FRC6RefVarN31", FAnimateSimpleStroke, 3},
  };
  RegisterNativeFunctions<kNatives>();
}
