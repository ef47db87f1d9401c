// The polygon view: a data view (class 82) that shows one drawn shape (a polyline, a curve, an oval,
// an arc) or raw ink inside an edit view, lets the user select pieces of it, cut pieces out, scrub
// segments away, move vertices, change its pen and scale it, and hands the shape or a piece of it out
// when it is dragged. The shape is the `points` slot of its template: a `polygonShape` binary of a
// kind, a count and that many points relative to the view's top-left corner.
#pragma once

#include <cstdint>

#include "graphics/Rectangles.h"
#include "objects/RefHandles.h"
#include "views/classes/DataViews.h"
#include "views/classes/EditViews.h"

class PUnitPublic;
class TEditView;
class TDragInfo;
class TRecArea;
class TUnitList;

// Shape kinds.
constexpr long kPolyKindOval = 0;
constexpr long kPolyKindPoint = 3;
constexpr long kPolyKindClosedPolygon = 4;
constexpr long kPolyKindPolyline = 5;
constexpr long kPolyKindClosedCurve = 6;
constexpr long kPolyKindCurve = 7;
constexpr long kPolyKindLine = 8;
constexpr long kPolyKindTriangle = 9;
constexpr long kPolyKindArc = 13;
constexpr long kPolyKindInk = 14;
constexpr long kPolyKindEmpty = 15;

// Commands the polygon view takes or sends.
constexpr unsigned long kPolyCmdRecognizeInk = 25;
constexpr unsigned long kPolyCmdDoubleTap = 50;
constexpr unsigned long kPolyCmdAddView = 61;
constexpr unsigned long kPolyCmdRemoveView = 63;
constexpr unsigned long kPolyCmdMoveVertex = 67;
constexpr unsigned long kPolyCmdSetPoints = 68;
constexpr unsigned long kPolyCmdPenSize = 75;

// A whole segment in 16.16 (a fraction of 65536 is the segment's end vertex).
constexpr long kPolyFracOne = 65536;
// The answer of the hit ratios for a point that misses.
constexpr long kPolyMiss = static_cast<long>(INT32_MIN);

// The points of a shape: a kind, a count and the points after them, each {v, h}. The layout of the
// `polygonShape` binary and of a hilite's piece block (4 + 4 x count bytes).
struct PolygonShape {
  uint16_t kind;
  int16_t count;

  Point* Points() { return reinterpret_cast<Point*>(reinterpret_cast<char*>(this) + 4); }
  const Point* Points() const {
    return reinterpret_cast<const Point*>(reinterpret_cast<const char*>(this) + 4);
  }
  // The count, never negative.
  long Count() const { return count < 0 ? 0 : count; }

  // Maps every point from one rectangle's frame to the other's.
  void Scale(const Rect& source, const Rect& destination);
  void Offset(long dh, long dv);
  // The box of the points grown from an unset Rect; unset when there are none.
  void CalcBounds(Rect* bounds) const;
  bool IsCurvy() const;
  bool IsOval() const;
};

// The byte size of a shape block of count points.
inline long PolygonShapeSize(long count) { return 4 + 4 * count; }

// A selected run of a shape, from the point at fraction startFrac / 65536 of the segment from vertex
// startIndex to the next one, to the point at fraction endFrac / 65536 of the segment from vertex
// endIndex - 1 to vertex endIndex. The piece holds the run's points (its ends may be cut points
// inside segments), in the view's point coordinates; it is owned by the hilite.
class TPolygonHilite : public TVertexHilite {
 public:
  // A hilite whose piece has room for count points (and that count); throws "evt.ex.outofmem" when
  // memory is short.
  explicit TPolygonHilite(long count);
  ~TPolygonHilite() override;
  THilite* Clone() override;
  void UpdateBounds() override;
  bool Encloses(const Point& p) override;
  // Copies another polygon hilite into this one, whose piece must have room for its points.
  void CopyFrom(THilite* other) override;

  // The vertices the edit view lets the user drag.
  long VertexCount() override;
  Point Vertex(long index) override;
  void SetVertex(long index, Point p) override;

  // Whether the piece is the ink of an ink view.
  bool IsInk() const { return piece != nullptr && piece->kind == kPolyKindInk; }

  long startIndex = 0;
  long endIndex = 0;
  long startFrac = 0;
  long endFrac = kPolyFracOne;
  long penSize = 0;
  PolygonShape* piece = nullptr;
  // The view's size, for the bounds of an ink piece.
  Point viewSize{0, 0};
};

// The parameters of one segment that tracing measures points against (16.16 unless said).
struct SegParams {
  Point a;
  Point b;
  long ah;  // a's coordinates as integers
  long av;
  long nh;  // the unit normal
  long nv;
  long c;  // the line is nh x h + nv x v = c
  long L;  // the length
  long slop;
  Rect box;  // a and b as corners
  Rect slopBox;
};

class TPolygonView : public TDataView {
 public:
  long ClassID() const override { return kPolygonViewClass; }
  bool DerivedFrom(long classID) const override {
    return classID == kPolygonViewClass || TDataView::DerivedFrom(classID);
  }
  long RealDoCommand(const RefVar& command) override;
  void OuterBounds(Rect* bounds) override;
  void DrawHilitedData() override;
  long HandleHilite(PUnitPublic* unit, long kind, bool act) override;
  long HandleScrub(const Rect& scrub, long kind, PUnitPublic* unit, bool act) override;
  void DrawHilites(bool marks) override;
  bool IsCompletelyHilited(const RefVar& hilite) override;
  void HiliteAll() override;
  void DeleteHilited(const RefVar& hilite) override;
  void RemoveHilite(const RefVar& hilite) override;
  void GlobalHiliteResizeBounds(Rect* bounds) override;
  long ClickOptions() override;
  void DrawScaledData(const Rect& source, const Rect& destination, Rect* out) override;
  bool AddDragInfo(TDragInfo* info) override;
  Ref GetDropData(const RefVar& dropType, const RefVar& dragRef) override;
  bool DropRemove(const RefVar& dragRef) override;
  void RealDraw(Rect& area) override;
  void Scale(const Rect& source, const Rect& destination) override;
  TView* AddHilited(const RefVar& hilite, TView* target) override;

  // The shape and its drawing.
  Ref Points();
  long GetPenSize();
  // Draws the whole shape (from null) or a hilited piece whose cut ends lie on the whole shape's
  // segments that start at vertex from and end at vertex to.
  void DrawData(const PolygonShape* shape, const Point* from, const Point* to);
  void GetArcBounds(Rect* bounds);
  // The shape's kind and point count (the count never exceeds what the binary holds).
  long Kind();
  long Count();
  // The current hilite, null for none.
  TPolygonHilite* CurrentHilite();

  // Hilites.
  static void CalcHiliteBounds(const PolygonShape* piece, Point viewSize, Rect* bounds);
  void MakeHilite(long startIndex, long startFrac, long endIndex, long endFrac);
  void AddHilite(TPolygonHilite* hilite);
  void MakeInkHilite();
  void PolygonHiliteChanged();

  // Removal and scrubbing.
  bool RemovePoints(const Point* first, const Point* last, long startIndex, long endIndex, long startFrac,
                    long endFrac);
  long ScrubSegment(const Rect& scrub, bool act);
  bool HitSegment(const Rect& scrub, long* start, long* end);

  // Commands.
  Ref MakePointsCommand(unsigned long id, long count);
  void SetPenSize(long size);

  // Bounds.
  void UpdateBounds(PolygonShape* shape);
  void SetArcBounds(const Rect& bounds);

  // Traced hiliting and re-recognition.
  bool HiliteTraced(PUnitPublic* unit, bool make);
  static bool HiliteTracedFrom(const PolygonShape* shape, long vertex, long direction, const Point* trace,
                               long count, Point offset, long* start, long* end);
  static void SearchForSnap(const Point* points, long top, long left, long hiliteStart, long hiliteEnd,
                            TUnitList* contextUnits, long* position);
  static void CalcSegParameters(Point a, Point b, SegParams* params);
  static long SegHitRatio(Point p, const SegParams& params, long* distance);
  static void AddInterval(long x, long y, long* list, long* count);
  void RerecognizeWord(TRecArea* area);
  static void RecognizePoly(TView* view, bool hilite, const RefVar& config);
};

// Shapes.
// The angle in whole degrees (0 above the centre, 180 below) of a point on the oval inscribed in r.
long PtToAngle(const Rect* rect, Point pt);
void CalcArcAngles(const Rect* rect, Point first, Point last, long* start, long* arc);
void AlignPtToGrid(Point* pt, const Point& grid);
void AlignRectToGrid(Rect* rect, const Point& grid);
// The kind of a piece cut from a shape of the kind.
long PieceKind(long kind);
bool IsClosed(long kind);
// The number of points a `polygonShape` binary really holds: its count, cut to its length, 0 when
// negative or when the binary is too short to have one.
long PolygonBinaryCount(const RefVar& points);

// Hilites.
// Where pt lies along the segment a-b in 16.16, or kPolyMiss when it is slop or more away from it.
long LineHitRatio(Point pt, Point a, Point b, long slop);
bool LessOrEq(long i1, long f1, long i2, long f2);
void UpdatePenSizePalette();

// Commands.
void CommandSetPoints(const RefVar& command, const RefVar& points);
Ref CommandPoints(const RefVar& command);
// Settles the kind of a `polygonShape` binary against its points and the rect they were fitted to.
void ValidatePoly(const RefVar& points, const Rect& rect);

// Bounds.
// The ink scaled by 16.16 factors; without the ink services it stays as it is.
Ref ScaleInk(const RefVar& ink, long xScale, long yScale);

// Joins class 82 to the view classes.
void RegisterPolygonViewClass();
