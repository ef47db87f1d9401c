// Shape values and shape lists: the classes and binary layouts of shapes, and the core that every shape
// function rests on: drawing into the current port (at 72 dots per inch or scaled), bounds, hit testing
// and finding the element of a list nearest a point. Style frames in lists are applied by `TStyleSave`.
//
// Shape binaries are checked against their class's size before they are read or written: a rectangle,
// oval or line needs 8 bytes, a round rectangle or wedge 12, a polygon's `polygonData` a size word
// within its binary, a region's `regionData` a sound region record. Anything else is not a shape
// ("evt.ex.graf", -8804), and so is a list nested deeper than `kMaxShapeDepth` (a list that holds
// itself).
#pragma once

#include <cstdint>

#include "graphics/GrafPorts.h"
#include "graphics/GraphicsErrors.h"
#include "graphics/Regions.h"
#include "graphics/Shapes.h"
#include "objects/RefHandles.h"

class TStyleSave;

constexpr long kGrafErrBadShapeRect = -8801;  // a rectangle argument that is not a bounds frame
constexpr long kGrafErrUnknownShapeAction = -8802;
constexpr long kGrafErrNotAShape = -8804;
constexpr long kMaxShapeDepth = 64;  // nested lists deeper than this are not shapes
constexpr long kShapeFindTolerance = 6;
constexpr long kShapeFindFarthest = 128;

enum class EShapeKind {
  kOther,  // an immediate, a frame or binary of another class: not a shape
  kNil,
  kList,
  kStyle,  // a frame without a class
  kRectangle,
  kOval,
  kRoundRectangle,
  kLine,
  kWedge,
  kPolygon,
  kRegion,
  kPicture,  // a picture shape frame
  kPictureBinary,
  kBitmap,
  kInk,
  kText,
  kTextBox,
};

EShapeKind ShapeKindOf(const RefVar& value);
bool IsStyleFrame(const RefVar& value);
bool IsPrimShape(const RefVar& value);

// A symbol, and a frame slot set by its name.
Ref ShapeSymbol(const char* name);
void SetShapeSlot(const RefVar& frame, const char* name, const RefVar& value);

// A slot of a shape frame along its `_proto` chain (NIL for a value that is not a frame).
Ref ShapeSlot(const RefVar& shape, const char* name);
// A frame's own slot (NIL for a value that is not a frame).
Ref OwnShapeSlot(const RefVar& shape, const char* name);

[[noreturn]] void OutOfShapeMemory();

// Counts the nesting of lists while a shape is walked; deeper than `kMaxShapeDepth` is -8804.
class TShapeDepth {
 public:
  TShapeDepth();
  ~TShapeDepth() { --gDepth; }
  TShapeDepth(const TShapeDepth&) = delete;
  TShapeDepth& operator=(const TShapeDepth&) = delete;

 private:
  static long gDepth;
};

// The `data` binary of a polygon or region shape, locked while this lives.
class TLockedShapeData {
 public:
  explicit TLockedShapeData(const RefVar& shape);
  ~TLockedShapeData();
  TLockedShapeData(const TLockedShapeData&) = delete;
  TLockedShapeData& operator=(const TLockedShapeData&) = delete;

  bool IsRegion() const;   // a sound region record
  bool IsPolygon() const;  // a polygon record whose size word lies within the binary
  char* Bytes() const { return fBytes; }
  long Length() const { return fLength; }
  Ref Binary() const { return fBinary.Get(); }
  // Checked forms: throw -8804 when the data is not of the kind.
  void RequireRegion() const;
  void RequirePolygon() const;
  long PolygonCount() const;  // points of a checked polygon
  Rect BoundingBox() const;   // the Rect at offset 4

 private:
  RefVar fBinary;
  char* fBytes = nullptr;
  long fLength = 0;
};

// A region of its own for as long as this lives; freed by its destructor as an exception unwinds (no
// clean-up record: shape drawing nests, and the regions go strictly last made, first freed).
class TShapeRegion {
 public:
  TShapeRegion();
  ~TShapeRegion() { DisposeRgn(fRegion); }
  TShapeRegion(const TShapeRegion&) = delete;
  TShapeRegion& operator=(const TShapeRegion&) = delete;
  operator RgnHandle() const { return fRegion; }

 private:
  RgnHandle fRegion;
};

// Closes the region being recorded when it goes.
class TRegionCloser {
 public:
  explicit TRegionCloser(RgnHandle region) : fRegion(region) {}
  ~TRegionCloser() { CloseRgn(fRegion); }
  TRegionCloser(const TRegionCloser&) = delete;
  TRegionCloser& operator=(const TRegionCloser&) = delete;

 private:
  RgnHandle fRegion;
};

// Restores the forced-scaling setting when it goes.
class TForcedScaling {
 public:
  explicit TForcedScaling(long value);
  ~TForcedScaling();
  TForcedScaling(const TForcedScaling&) = delete;
  TForcedScaling& operator=(const TForcedScaling&) = delete;

 private:
  long fPrevious;
};

// Reading and writing the 16-bit host-order fields of shape binaries.
Rect ReadShapeRect(const char* bytes);
void WriteShapeRect(char* bytes, const Rect& r);
// Sets the rectangle of a bounds value: the slots of a frame, else the words of its binary.
void StoreShapeRect(const RefVar& target, const Rect& r);
int16_t ReadShapeWord(const char* bytes, long offset);
void WriteShapeWord(char* bytes, long offset, long value);

// The Rect of a rectangle, oval or line (8 bytes or a bounds frame), a round rectangle or a wedge
// (12-byte binaries); -8804 for a binary too short for its class.
Rect ShapeOwnRect(const RefVar& shape, EShapeKind kind);

void DrawShape(const RefVar& shape, const RefVar& style, Point origin);
void DrawShapeList(const RefVar& shape, Point origin, TStyleSave* ss);
void DrawOneShape(const RefVar& shape, Point origin, TStyleSave* ss);
void DrawShapeScaled(const RefVar& shape, const RefVar& style, Point origin, Point resolution);
void ShapeBounds(const RefVar& shape, Rect* r);
void RectOf(const RefVar& value, Rect* r);
void GetBoundsRect(const RefVar& shape, Rect* r, Point origin, TStyleSave* ss);
void WedgeBox(Rect* r, long start, long arc);
Ref MakeRectShape(const RefVar& cls, const RefVar& left, const RefVar& top, const RefVar& right,
                  const RefVar& bottom);
void SetPenPattern(PatternHandle pattern);
bool HitShape(const RefVar& shape, Point pt, const RefVar& path);
bool PointInShape(const RefVar& shape, Point pt, TStyleSave* ss);
bool DoFindShape(const RefVar& shape, Point pt, RefVar& result, TStyleSave* ss);
bool FontColorPattern(const RefVar& color, PixelMap*** pattern);

// What ink shapes and ink views ask of the ink services; each is null until they install it, when ink
// keeps its size, draws nothing and is never found.
class TStroke;
struct TShapeInkHooks {
  // The ink scaled by 16.16 factors (a new ink object, or the ink itself).
  Ref (*scaleInk)(const RefVar& ink, long xScale, long yScale);
  // Draws the ink at (h, v); liveInk when it lies wholly in a plain rectangular visible area.
  void (*drawInk)(const RefVar& ink, long penSize, long h, long v, bool liveInk);
  // Draws the ink mapped from an area the size of source onto destination.
  void (*drawInkInRect)(const RefVar& ink, long penSize, const Rect& source, const Rect& destination);
  // Frames the ink's strokes as paths at (h, v) (printers).
  void (*frameInkPaths)(const RefVar& ink, long h, long v);
  // A null-terminated new[] list of the ink's strokes at (h, v) pixels; null for none.
  TStroke** (*expandInk)(const RefVar& ink, long h, long v);
};
extern TShapeInkHooks gShapeInkHooks;

// Starts graphics when the program runs without a display, so that shapes can be drawn into bitmaps,
// regions and pictures.
void EnsureShapeGraphics();

// The ROM object of a magic pointer index; a missing one (no ROM objects) throws -48201.
Ref RequiredROMObject(long index);
