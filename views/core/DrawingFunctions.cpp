// The drawing functions for scripts. Each draws into the current port in global coordinates, the
// view's top-left corner added to what the script gives in local ones. Outside values (polygon
// binaries, bitmaps, bounds frames) are read only within their objects.
#include "views/core/DrawingFunctions.h"

#include <algorithm>
#include <vector>

#include "base/CharCase.h"
#include "base/Exceptions.h"
#include "graphics/BlitRows.h"
#include "graphics/Blitter.h"
#include "graphics/GrafPorts.h"
#include "graphics/GraphicsErrors.h"
#include "graphics/ScreenBridge.h"
#include "graphics/Shapes.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "graphics/text/TextOnce.h"
#include "interpreter/Locale.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectSystem.h"
#include "objects/RichStrings.h"
#include "objects/StringNatives.h"
#include "views/core/RootView.h"
#include "views/core/ViewFunctions.h"
#include "views/core/ViewInternal.h"

namespace drawing_functions {

// A polygon binary: its signed 16-bit size word, then from byte 12 (`kPolygonHeaderSize`) points of
// (v, h) signed 16-bit values in host byte order.
constexpr long kPolygonPointSize = 4;
constexpr long kErrBadBounds = -8801;
constexpr long kErrBadTransform = -8810;

// A slot found along the frame's `_proto` chain (NIL for anything but a frame).
Ref ProtoSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame.Get())) return NILREF;
  return GetProtoVariable(frame, RefVar(SymbolRef(name)), nullptr);
}

long ProtoInteger(const RefVar& frame, const char* name, long fallback) {
  return IntegerOr(ProtoSlot(frame, name), fallback);
}

int16_t Short(long value) {
  return static_cast<int16_t>(value);
}

// Puts the current port's pen back when it goes.
class TKeptPen {
 public:
  TKeptPen() { GetPenState(&fState); }
  ~TKeptPen() { SetPenState(&fState); }
  TKeptPen(const TKeptPen&) = delete;
  TKeptPen& operator=(const TKeptPen&) = delete;

 private:
  PenState fState;
};

// Puts a copy of the current port's visible region back when it goes.
class TKeptVisRgn {
 public:
  explicit TKeptVisRgn(RgnHandle saved) : fPort(GetCurrentPort()), fSaved(saved) {}
  ~TKeptVisRgn() {
    if (fSaved == nullptr) return;
    CopyRgn(fSaved, fPort->visRgn);
    DisposeRgn(fSaved);
  }
  TKeptVisRgn(const TKeptVisRgn&) = delete;
  TKeptVisRgn& operator=(const TKeptVisRgn&) = delete;

 private:
  GrafPort* fPort;
  RgnHandle fSaved;
};

// Shows the root view's caret again when it goes, once for each time it was hidden here.
class TKeptCaret {
 public:
  TKeptCaret() = default;
  ~TKeptCaret() {
    if (fHidden && gRootView != nullptr) gRootView->ShowCaret();
  }
  TKeptCaret(const TKeptCaret&) = delete;
  TKeptCaret& operator=(const TKeptCaret&) = delete;
  void Hide() {
    if (fHidden || gRootView == nullptr) return;
    gRootView->HideCaret();
    fHidden = true;
  }

 private:
  bool fHidden = false;
};

// Sets a user preference back to what it was when this goes (however the block ends).
class TKeptPreference {
 public:
  explicit TKeptPreference(const char* name) : fName(SymbolRef(name)), fSaved(GetPreference(fName)) {}
  ~TKeptPreference() {
    if (!fReplaced) return;
    // A failure to put it back must not mask the exception that may be passing.
    TExceptionHandler handler;
    (void)handler.Run([&] { SetPreference(fName, fSaved); });
  }
  TKeptPreference(const TKeptPreference&) = delete;
  TKeptPreference& operator=(const TKeptPreference&) = delete;
  void Replace(const RefVar& value) {
    SetPreference(fName, value);
    fReplaced = true;
  }

 private:
  RefVar fName;
  RefVar fSaved;
  bool fReplaced = false;
};

// The point count of a well-formed polygon binary: its size word is at least one point and no larger
// than the binary; -1 for anything else.
long PolygonPointCount(const RefVar& polygon) {
  if (!IsBinary(polygon.Get())) return -1;
  long length = Length(polygon);
  if (length < kPolygonHeaderSize + kPolygonPointSize) return -1;
  const auto* bytes = reinterpret_cast<const int16_t*>(BinaryData(polygon.Get()));
  long size = bytes[0];
  if (size < kPolygonHeaderSize + kPolygonPointSize || size > length) return -1;
  return (size - kPolygonHeaderSize) / kPolygonPointSize;
}

// The view's top-left corner.
Point Corner(TView* view) {
  return Point{view->viewBounds.top, view->viewBounds.left};
}

}  // namespace drawing_functions

namespace drawfn = drawing_functions;

void DrawSetPen(const RefVar& frame) {
  PenMode(kPatternCopyMode + drawfn::ProtoInteger(frame, "drawpenmode", 0));
  PenSize(drawfn::ProtoInteger(frame, "drawPenSizeX", 1), drawfn::ProtoInteger(frame, "drawPenSizeY", 1));
}

Ref FDrawPolygons(const RefVar& rcvr, const RefVar& polygons) {
  TView* view = RequiredView(rcvr);
  // Lines are black whatever pattern the view's own drawing left in the port; the port's pen comes back
  // afterwards.
  drawfn::TKeptPen pen;
  PenNormal();
  DrawSetPen(rcvr);
  Point corner = drawfn::Corner(view);
  long count = Length(polygons);
  for (long k = 0; k < count; ++k) {
    RefVar polygon(GetArraySlotRef(polygons.Get(), k));
    long points = drawfn::PolygonPointCount(polygon);
    if (points < 2) continue;
    // The points are copied out first: drawing may move the heap.
    std::vector<Point> at(static_cast<size_t>(points));
    const auto* words = reinterpret_cast<const int16_t*>(BinaryData(polygon.Get()) + kPolygonHeaderSize);
    for (long i = 0; i < points; ++i)
      at[static_cast<size_t>(i)] = Point{words[2 * i], words[2 * i + 1]};
    MoveTo(corner.h + at[0].h, corner.v + at[0].v);
    for (long i = 1; i < points; ++i)
      LineTo(corner.h + at[static_cast<size_t>(i)].h, corner.v + at[static_cast<size_t>(i)].v);
  }
  return NILREF;
}

Ref FCopyBits(const RefVar& rcvr, const RefVar& picture, const RefVar& x, const RefVar& y,
              const RefVar& mode) {
  if (!ISINT(x.Get()) || !ISINT(y.Get())) ThrowMsg("param not an integer");
  long transfer = IntegerOr(mode.Get(), 0);
  TView* view = RequiredView(rcvr);
  long h = view->viewBounds.left + RINT(x.Get());
  long v = view->viewBounds.top + RINT(y.Get());
  Rect at{drawfn::Short(v), drawfn::Short(h), drawfn::Short(v), drawfn::Short(h)};
  DrawPicture(picture, at, 0, transfer);
  return NILREF;
}

Ref FDrawXBitmap(const RefVar& rcvr, const RefVar& bounds, const RefVar& bitmap, const RefVar& index,
                 const RefVar& mode) {
  long cell = IntegerArgument(index);
  TView* view = ReceiverView(rcvr);
  if (cell < 0 || view == nullptr) return NILREF;
  long transfer = IntegerArgument(mode);
  Rect destination{};
  if (!IsFrame(bounds.Get()) || !FromObject(bounds, destination)) ThrowGrafError(drawfn::kErrBadBounds);
  OffsetRect(&destination, view->viewBounds.left, view->viewBounds.top);
  TPixelObj pixels;
  pixels.Init(bitmap);
  if (pixels.current == nullptr) return NILREF;
  long width = destination.right - destination.left;
  long height = destination.bottom - destination.top;
  long left = pixels.current->bounds.left + cell * width;
  long top = pixels.current->bounds.top;
  Rect source{drawfn::Short(top), drawfn::Short(left), drawfn::Short(top + height),
              drawfn::Short(left + width)};
  CopyBits(pixels.current, &GetCurrentPort()->portBits, &source, &destination, transfer, nullptr);
  return NILREF;
}

Ref FInvertRect(const RefVar& rcvr, const RefVar& left, const RefVar& top, const RefVar& right,
                const RefVar& bottom) {
  long l = IntegerArgument(left);
  long t = IntegerArgument(top);
  long r = IntegerArgument(right);
  long b = IntegerArgument(bottom);
  TView* view = RequiredView(rcvr);
  Point corner = drawfn::Corner(view);
  Rect area{drawfn::Short(corner.v + t), drawfn::Short(corner.h + l), drawfn::Short(corner.v + b),
            drawfn::Short(corner.h + r)};
  InvertRect(&area);
  return NILREF;
}

Ref FDoDrawing(const RefVar& rcvr, const RefVar& message, const RefVar& arguments) {
  TView* view = RequiredView(rcvr);
  if (!view->VisibleDeep()) return NILREF;
  drawfn::TKeptVisRgn visible(view->SetupVisRgn());
  drawfn::TKeptCaret caret;
  if (gRootView != nullptr) {
    Rect caretRect{};
    gRootView->GetCaretRect(&caretRect);
    Rect outer{};
    view->OuterBounds(&outer);
    if (!EmptyRect(&caretRect) && Overlaps(&caretRect, &outer)) caret.Hide();
  }
  return DoMessage(rcvr, message, arguments);
}

Ref FGrayShrink(const RefVar& rcvr, const RefVar& bitmap, const RefVar& options) {
  TView* view = RequiredView(rcvr);
  Rect destination = view->viewBounds;
  RefVar transform(drawfn::ProtoSlot(options, "transform"));
  if (NOTNIL(transform.Get())) {
    Rect r{};
    RefVar rectangle(IsArray(transform.Get()) && Length(transform) >= 2 ? GetArraySlotRef(transform.Get(), 1)
                                                                        : NILREF);
    if (ISNIL(rectangle.Get()) || ISINT(GetArraySlotRef(transform.Get(), 0)) || !IsFrame(rectangle.Get()) ||
        !FromObject(rectangle, r))
      ThrowGrafError(drawfn::kErrBadTransform);
    OffsetRect(&r, view->viewBounds.left, view->viewBounds.top);
    destination = r;
  }
  TPixelObj pixels;
  pixels.Init(bitmap);
  if (pixels.current == nullptr) return NILREF;
  if (PixelMapDepth(pixels.current) == 1) pixels.current->pixMapFlags |= kPixMapAntialias;
  // The levels given for this drawing stand in for the user's until it ends, however it ends.
  drawfn::TKeptPreference levels("grayLevels");
  RefVar given(drawfn::ProtoSlot(options, "grayLevels"));
  if (IsArray(given.Get())) levels.Replace(given);
  Rect source = pixels.current->bounds;
  StartDrawing(nullptr, &destination);
  TExceptionHandler handler;
  Exception* e = handler.Run(
      [&] { CopyBits(pixels.current, &GetCurrentPort()->portBits, &source, &destination, 0, nullptr); });
  StopDrawing(nullptr, &destination);
  if (e != nullptr) handler.PassOn();
  return NILREF;
}

Ref FDrawExpando(const RefVar& rcvr) {
  TView* view = RequiredView(rcvr);
  long lineIndent = drawfn::ProtoInteger(rcvr, "lineIndent", 0);
  long numLines = drawfn::ProtoInteger(rcvr, "numLines", 0);
  long split = drawfn::ProtoInteger(rcvr, "split", -1);
  long indent = drawfn::ProtoInteger(rcvr, "indent", 0);
  long lineHeight = drawfn::ProtoInteger(rcvr, "lineHeight", 0);
  long insertHeight = drawfn::ProtoInteger(rcvr, "insertHeight", 0);
  RefVar lines(drawfn::ProtoSlot(rcvr, "lines"));
  RefVar empty(drawfn::ProtoSlot(rcvr, "empty"));
  RefVar args(MakeArray(1));
  SetArraySlotRef(args.Get(), 0, drawfn::ProtoSlot(rcvr, "target"));
  TStyleFromSpec labelStyle(RefVar(drawfn::ProtoSlot(rcvr, "labelStyle")));
  TStyleFromSpec textStyle(RefVar(drawfn::ProtoSlot(rcvr, "textStyle")));
  // No justification fraction or width; text is drawn in or mode over what is there.
  TextOptions options{0, 0, 0, 0, 1, 0, nullptr};
  RefVar setup1(SymbolRef("setup1"));
  RefVar setup2(SymbolRef("setup2"));
  long y = view->viewBounds.top + lineIndent;
  for (long i = 0; i < numLines; ++i) {
    if (i == split) {
      y += insertHeight;
      continue;
    }
    RefVar line(GetArraySlotRef(lines.Get(), i));
    RefVar label(DoMessage(line, setup1, args));
    if (IsString(label.Get())) {
      TRichString rich(label);
      FPoint origin{static_cast<Fixed>(view->viewBounds.left * 0x10000L), static_cast<Fixed>(y * 0x10000L)};
      DrawRichString(&rich, 0, rich.TextCount(), labelStyle.Get(), &origin, &options, nullptr);
    }
    RefVar value(DoMessage(line, setup2, args));
    if (FStrFilled(RefVar(NILREF), value) == NILREF) value = empty;
    if (IsString(value.Get())) {
      TRichString rich(value);
      FPoint origin{static_cast<Fixed>((view->viewBounds.left + indent) * 0x10000L),
                    static_cast<Fixed>(y * 0x10000L)};
      DrawRichString(&rich, 0, rich.TextCount(), textStyle.Get(), &origin, &options, nullptr);
    }
    y += lineHeight;
  }
  return NILREF;
}

long TruncateText(UniChar* characters, long count, long maximumWidth, StyleRecord* style) {
  if (count <= 0) return 0;
  long length = count;
  for (long k = 0; k < count; ++k) {
    if (IsBreaker(characters[k])) {
      if (k == 0) return 0;
      length = k;
      break;
    }
  }
  if (MeasureOnce(characters, length, style) < maximumWidth) {
    characters[length] = 0;
    return length;
  }
  while (true) {
    characters[length - 1] = kEllipsisChar;
    if (MeasureOnce(characters, length, style) < maximumWidth || length <= 1) break;
    --length;
  }
  characters[length] = 0;
  return length;
}

TView* ToGlobalCoordinates(const RefVar& frame, int16_t* left, int16_t* top, int16_t* right,
                           int16_t* bottom) {
  TView* view = RequiredView(frame);
  if (left != nullptr) *left = drawfn::Short(*left + view->viewBounds.left);
  if (top != nullptr) *top = drawfn::Short(*top + view->viewBounds.top);
  if (right != nullptr) *right = drawfn::Short(*right + view->viewBounds.left);
  if (bottom != nullptr) *bottom = drawfn::Short(*bottom + view->viewBounds.top);
  return view;
}
