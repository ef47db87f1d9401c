/*
 * Strokes live here in two forms: script objects (a bundle frame whose `strokes` array holds
 * binaries of packed points) and the recognizer's `TStroke` objects, and this code converts
 * between them and measures, draws and outlines them. The packed form keeps y before x, each a
 * signed 16-bit count of eighths of a pixel. Bounds, drawing and polygons read points through
 * `GetStrokePoint` as rounded pixels, while conversions work on the raw eighths. The script
 * functions near the end check or convert their arguments before handing the work to the C++
 * functions, and become callable once `RegisterStrokeBundleNatives` has run.
 */
#include "recognition/framework/StrokeBundles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/RomBugs.h"
#include "graphics/GrafPorts.h"
#include "graphics/Shapes.h"
#include "graphics/Transforms.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/Symbols.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/RecConfig.h"
#include "recognition/framework/UnitNatives.h"
#include "recognition/framework/UnitPublic.h"
#include "views/core/Views.h"

namespace stroke_bundles_cpp {
namespace {

// Two bytes of y, then two of x. Point counts are derived by dividing a binary's length by this,
// so reading, writing and allocation must all agree on it.
constexpr long kBytesPerPoint = 4;

Ref Sym(const char* name) {
  return Intern(name);
}

// Assembles the high byte first whatever the host's byte order. The unsigned casts keep a low byte
// of 0x80 or more from spreading its sign into the high one; bytes FF F8 give -8, which is one
// pixel above or left of zero.
long ReadWord(const char* p) {
  auto hi = static_cast<unsigned char>(p[0]);
  auto lo = static_cast<unsigned char>(p[1]);
  return static_cast<int16_t>(static_cast<uint16_t>((hi << 8) | lo));
}

void WriteWord(char* p, long value) {
  auto v = static_cast<uint16_t>(static_cast<int16_t>(value));
  p[0] = static_cast<char>(v >> 8);
  p[1] = static_cast<char>(v & 0xFF);
}

long Clamp16(long value) {
  return std::clamp<long>(value, -32768, 32767);
}

// Rounds to the nearest pixel, with halves going up: 11 eighths give 15 >> 3 = 1, and 12 give 16
// >> 3 = 2.
long ToPixel(long eighths) {
  return (eighths + 4) >> 3;
}

// The raw y and x of point i of a stroke binary, in eighths.
void RawPoint(const RefVar& stroke, long index, long* y, long* x) {
  // The index is not checked here; callers keep it within `CountPoints`.
  const char* data = BinaryData(stroke.Get()) + kBytesPerPoint * index;
  *y = ReadWord(data);
  *x = ReadWord(data + 2);
}

// Throws on a value that is not an integer, so script arguments are checked before they are used
// as numbers.
long IntArg(const RefVar& value) {
  if (!ISINT(value.Get())) _RINTError(value.Get());
  return static_cast<long>(RINT(value.Get()));
}

// The type test comes first so that `ClassOf` is asked only about frames, binaries and arrays; nil
// or an integer simply answers false.
bool HasClass(const RefVar& object, const char* name) {
  if (!IsFrame(object) && !IsBinary(object) && !IsArray(object)) return false;
  return EQRef(ClassOf(object), Sym(name));
}

// Looks at the frame's class only. The `strokes` and `bounds` slots are not examined, so code that
// reads them depends on the bundle being well formed.
void CheckBundle(const RefVar& bundle) {
  if (!IsFrame(bundle) || !HasClass(bundle, "strokeBundle")) ThrowMsg("not a stroke bundle");
}

void CheckStroke(const RefVar& stroke) {
  if (!IsBinary(stroke) || !HasClass(stroke, "stroke")) ThrowMsg("not a stroke");
}

// A clone of a ROM frame; without the ROM's objects the magic pointer names nothing.
Ref CloneROMFrame(long index) {
  RefVar proto(RecROMObject(index));
  if (!IsFrame(proto)) ThrowExFramesWithBadValue(kFramesErrBadMagicPointer, RefVar(MAKEINT(index)));
  // The copy matters because callers go on to set slots in the result, which must not touch the
  // shared ROM frame.
  return Clone(proto);
}

Ref StrokesOf(const RefVar& bundle) {
  return GetFrameSlotRef(bundle.Get(), Sym("strokes"));
}

Ref NewStrokeBinary(long points) {
  return AllocateBinary(RefVar(Sym("stroke")), kBytesPerPoint * points);
}

// The larger coordinate difference plus half the smaller.
long CheapDistance(long dy, long dx) {
  // Avoids a square root: differences of 6 and -10 give 10 + 3 = 13, where the true length is
  // about 11.7.
  dy = std::labs(dy);
  dx = std::labs(dx);
  return std::max(dx, dy) + std::min(dx, dy) / 2;
}

}  // namespace
}  // namespace stroke_bundles_cpp

namespace sbc = stroke_bundles_cpp;

// The array ends at its first null entry; a null array counts as empty.
long CountTStrokes(TStroke** strokes) {
  long n = 0;
  if (strokes != nullptr)
    while (strokes[n] != nullptr)
      ++n;
  return n;
}

// Frees the strokes up to the first null and then the array itself. It therefore also cleans up a
// partly filled array, provided the unused entries are null.
void DisposeTStrokes(TStroke** strokes) {
  if (strokes == nullptr) return;
  for (long i = 0; strokes[i] != nullptr; ++i)
    strokes[i]->Dispose();
  delete[] strokes;
}

Ref NewStrokeBundleFrame() {
  return sbc::CloneROMFrame(kROMIndex_strokebundle);
}

// The samples are 16.16 fixed point, so shifting right by 13 leaves eighths of a pixel: 1.5 is
// 98304, and 98304 >> 13 = 12. Sixteen bits of eighths cover about -4096 to 4095 pixels.
Ref MakeStrokeRef(TStroke* stroke) {
  long n = static_cast<long>(stroke->Count());
  RefVar binary(sbc::NewStrokeBinary(n));
  char* data = BinaryData(binary.Get());
  for (long i = 0; i < n; ++i) {
    SamplePt* sample = stroke->GetPoint(i);
    sbc::WriteWord(data + sbc::kBytesPerPoint * i, SampleY(sample) >> 13);
    sbc::WriteWord(data + sbc::kBytesPerPoint * i + 2, SampleX(sample) >> 13);
  }
  return binary.Get();
}

// Takes a flat array of y, x pairs; an odd number left at the end is ignored by the halving.
// Unlike `GetStrokePointsArray`, it does not unpack distance or order from the format, so the
// pairs must be y first. A slot that is not an integer throws.
Ref MakeStrokeRef(const RefVar& points, long format) {
  long n = Length(points) / 2;
  RefVar binary(sbc::NewStrokeBinary(n));
  for (long i = 0; i < n; ++i) {
    long y = sbc::IntArg(RefVar(GetArraySlotRef(points.Get(), 2 * i)));
    long x = sbc::IntArg(RefVar(GetArraySlotRef(points.Get(), 2 * i + 1)));
    // Pixel input is scaled up to the stored unit, which can leave the 16-bit range: 5000 pixels
    // become 40000 eighths and are clamped to 32767 below.
    if (format < kStrokeFormatEighths) {
      y *= 8;
      x *= 8;
    }
    char* data = BinaryData(binary.Get()) + sbc::kBytesPerPoint * i;
    sbc::WriteWord(data, sbc::Clamp16(y));
    sbc::WriteWord(data + 2, sbc::Clamp16(x));
  }
  return binary.Get();
}

long CountStrokes(const RefVar& bundle) {
  return Length(RefVar(sbc::StrokesOf(bundle)));
}

Ref GetStroke(const RefVar& bundle, long index) {
  return GetArraySlotRef(sbc::StrokesOf(bundle), index);
}

long CountPoints(const RefVar& stroke) {
  return Length(stroke) / sbc::kBytesPerPoint;
}

// Throws when the index is outside the stroke. Formats 0 and 1 give whole pixels, higher ones the
// stored eighths.
Point GetStrokePoint(const RefVar& stroke, long index, long format) {
  if (index < 0 || index >= CountPoints(stroke)) ThrowOutOfBounds(stroke, index);
  long y = 0;
  long x = 0;
  sbc::RawPoint(stroke, index, &y, &x);
  if (format <= 1) {
    y = sbc::ToPixel(y);
    x = sbc::ToPixel(x);
  }
  return Point{static_cast<int16_t>(y), static_cast<int16_t>(x)};
}

// A stroke without points keeps `kUnsetRectTop` as its top, which is the mark `GetBundleBounds`
// uses to leave it out. The bounds are made from rounded pixels, not eighths.
void GetStrokeBounds(const RefVar& stroke, Rect* bounds) {
  *bounds = Rect{kUnsetRectTop, 0, 0, 0};
  long n = CountPoints(stroke);
  for (long i = 0; i < n; ++i)
    UnionPt(bounds, GetStrokePoint(stroke, i, 0));
}

// The first stroke's rectangle is copied as it is; each later one is merged by its two corners, or
// skipped when it has no points.
void GetBundleBounds(const RefVar& bundle, Rect* bounds) {
  *bounds = Rect{kUnsetRectTop, 0, 0, 0};
  long n = CountStrokes(bundle);
  for (long i = 0; i < n; ++i) {
    Rect r;
    GetStrokeBounds(RefVar(GetStroke(bundle, i)), &r);
    if (i == 0) {
      *bounds = r;
    } else if (r.top != kUnsetRectTop) {
      // Point by point, as the strokes' own bounds are made: a stroke of one point counts too.
      UnionPt(bounds, Point{r.top, r.left});
      UnionPt(bounds, Point{r.bottom, r.right});
    }
  }
}

// Refreshes the stored `bounds` slot from the points. It must be called again after the strokes
// change, because `FDrawOriginal` trusts the slot and does not measure the strokes itself.
void CalcBundleBounds(const RefVar& bundle) {
  sbc::CheckBundle(bundle);
  Rect r;
  GetBundleBounds(bundle, &r);
  SetFrameSlot(bundle, RefVar(sbc::Sym("bounds")), RefVar(ToObject(r)));
}

// Returns a flat array of coordinates, thinned by distance if the format asks for it. A format
// below 4 is just the unit; from 4 up, the low byte is the unit and the next byte the smallest
// distance, so 0x0301 means unit 1 and distance 3. The distance is measured in the output unit,
// after any rounding to pixels.
Ref GetStrokePointsArray(const RefVar& stroke, long format) {
  long n = CountPoints(stroke);
  long unit = format < 4 ? format : (format & 0xFF);
  bool pixels = unit < kStrokeFormatEighths;
  long distance = format >= 4 ? (format >> 8) & 0xFF : 0;
  bool keepAll = (format & kStrokeFormatKeepAll) != 0;
  bool xFirst = (format & kStrokeFormatXFirst) != 0;
  RefVar array(MakeArray(2 * n));
  long filled = 0;
  long previousY = 0;
  long previousX = 0;
  for (long i = 0; i < n; ++i) {
    long y = 0;
    long x = 0;
    sbc::RawPoint(stroke, i, &y, &x);
    if (pixels) {
      y = sbc::ToPixel(y);
      x = sbc::ToPixel(x);
    }
    // The first point is kept whatever the distance, and a distance of 0 keeps them all.
    bool keep = i == 0 || keepAll || sbc::CheapDistance(y - previousY, x - previousX) >= distance;
    // The reference moves on even when the point is dropped, so each point is compared with its
    // direct predecessor, not with the last one kept. With distance 3, points at x = 0, 2, 4, 6
    // leave only the first.
    previousY = y;
    previousX = x;
    if (!keep) continue;
    SetArraySlotRef(array.Get(), filled++, MAKEINT(xFirst ? x : y));
    SetArraySlotRef(array.Get(), filled++, MAKEINT(xFirst ? y : x));
  }
  // The array was made for all the points; the slots of dropped ones are cut off so that the
  // script sees no unused entries.
  if (filled < 2 * n) SetLength(array, filled);
  return array.Get();
}

// Anything but a non-empty array yields nil rather than an empty bundle. The strokes are stored
// before `CalcBundleBounds` runs, since it measures them from the slot.
Ref MakeStrokeBundle(const RefVar& pointsArrays, long format) {
  if (!IsArray(pointsArrays) || Length(pointsArrays) == 0) return NILREF;
  RefVar bundle(NewStrokeBundleFrame());
  long n = Length(pointsArrays);
  RefVar strokes(AllocateArray(RefVar(sbc::Sym("array")), n));
  for (long i = 0; i < n; ++i) {
    RefVar points(GetArraySlotRef(pointsArrays.Get(), i));
    RefVar stroke(MakeStrokeRef(points, format));
    SetArraySlotRef(strokes.Get(), i, stroke.Get());
  }
  SetFrameSlot(bundle, RefVar(sbc::Sym("strokes")), strokes);
  CalcBundleBounds(bundle);
  return bundle.Get();
}

// Builds a bundle from a null-terminated list of units, taking stroke 0 of each. `bounds` receives
// the union of the units' bounds; with an empty list it is not computed but stored as the caller
// passed it, so it must already hold a valid rectangle.
Ref StrokeBundle(TUnitPublic** units, Rect* bounds) {
  RefVar bundle(NewStrokeBundleFrame());
  long n = 0;
  while (units[n] != nullptr)
    ++n;
  RefVar strokes(AllocateArray(RefVar(sbc::Sym("array")), n));
  for (long i = 0; i < n; ++i) {
    Rect r;
    units[i]->Bounds(&r);
    if (i == 0) {
      *bounds = r;
    } else {
      Union(bounds, &r);
    }
    TStroke* stroke = units[i]->fUnit->GetStroke(0);
    // A unit without a stroke still gets an empty binary, which keeps the indices of strokes and
    // units matched.
    RefVar binary(stroke != nullptr ? MakeStrokeRef(stroke) : sbc::NewStrokeBinary(0));
    SetArraySlotRef(strokes.Get(), i, binary.Get());
  }
  // Negative insets widen the rectangle, here by two pixels on every side.
  if (n > 0) InsetRect(bounds, -2, -2);
  SetFrameSlot(bundle, RefVar(sbc::Sym("strokes")), strokes);
  SetFrameSlot(bundle, RefVar(sbc::Sym("bounds")), RefVar(ToObject(*bounds)));
  // The times come from the first and last entries without comparing the others, so the units are
  // expected in the order they were written. With no units neither slot is set here.
  if (n > 0) {
    SetFrameSlot(bundle, RefVar(sbc::Sym("startTime")),
                 RefVar(MAKEINT(static_cast<long>(units[0]->StartTime()))));
    TUnit* last = units[n - 1]->fUnit;
    SetFrameSlot(bundle, RefVar(sbc::Sym("endTime")),
                 RefVar(MAKEINT(static_cast<long>(last->fStartTime + last->fDuration))));
  }
  return bundle.Get();
}

// The result is a null-terminated array that the caller releases with `DisposeTStrokes`; null
// means that memory ran out.
TStroke** StrokeBundleToTStrokes(const RefVar& bundle) {
  long n = CountStrokes(bundle);
  auto** strokes = new (std::nothrow) TStroke*[static_cast<size_t>(n) + 1];
  if (strokes == nullptr) return nullptr;
  // Filling every entry with null, including the extra one at the end, supplies the terminator and
  // lets `DisposeTStrokes` stop correctly if a later stroke fails.
  std::fill(strokes, strokes + n + 1, nullptr);
  for (long i = 0; i < n; ++i) {
    RefVar binary(GetStroke(bundle, i));
    long points = CountPoints(binary);
    TStroke* stroke = TStroke::Make(static_cast<unsigned long>(points));
    // A stroke may come back with fewer points than requested. It is not in the array yet, so it
    // is disposed separately before the earlier ones.
    if (stroke == nullptr || stroke->Count() != static_cast<unsigned long>(points)) {
      if (stroke != nullptr) stroke->Dispose();
      DisposeTStrokes(strokes);
      return nullptr;
    }
    strokes[i] = stroke;
    for (long p = 0; p < points; ++p) {
      SamplePt* sample = stroke->GetPoint(p);
      long y = 0;
      long x = 0;
      sbc::RawPoint(binary, p, &y, &x);
      // Reverses the shift in `MakeStrokeRef`: 12 eighths << 13 = 98304, or 1.5. Going through an
      // unsigned type avoids left-shifting a negative signed number.
      FPoint point{static_cast<Fixed>(static_cast<uint32_t>(x) << 13),
                   static_cast<Fixed>(static_cast<uint32_t>(y) << 13)};
      // The binary holds coordinates only, so the rest of the sample is cleared rather than left
      // with whatever the memory held.
      std::memset(sample, 0, sizeof *sample);
      SetPoint(sample, &point);
    }
    // The box depends on the coordinates, so it is updated only after all points are set, and the
    // stroke is ended last.
    stroke->UpdateBBox();
    stroke->EndStroke();
  }
  return strokes;
}

// Maps points from one rectangle to the other and joins them with lines in the current pen. Pen
// size and state are the caller's business, as `FDrawOriginal` shows.
void DrawStrokeBundle(const RefVar& bundle, const Rect* from, const Rect* to) {
  TTransform transform;
  transform.Setup(from, to, 0);
  long n = CountStrokes(bundle);
  for (long i = 0; i < n; ++i) {
    RefVar stroke(GetStroke(bundle, i));
    long points = CountPoints(stroke);
    for (long p = 0; p < points; ++p) {
      Point pt = GetStrokePoint(stroke, p, 0);
      Scale(&pt, transform);
      if (p == 0) {
        MoveTo(pt.h, pt.v);
      } else {
        LineTo(pt.h, pt.v);
      }
    }
  }
}

// Returns a new handle that the caller must free, or null when the polygon would exceed
// `kMaxPolySize` or memory is short. The points are stored relative to the top left of the
// stroke's bounds, while `polyBBox` keeps the original position; `FGetPolygons` needs both to
// place the shape.
Handle AsPolygon(const RefVar& stroke) {
  long n = CountPoints(stroke);
  long size = kPolygonHeaderSize + sbc::kBytesPerPoint * n;
  if (size > kMaxPolySize) return nullptr;
  Handle handle = NewHandleClear(static_cast<Size>(size));
  if (handle == nullptr) return nullptr;
  Rect box;
  GetStrokeBounds(stroke, &box);
  auto* polygon = reinterpret_cast<Polygon*>(*handle);
  polygon->polySize = static_cast<uint16_t>(size);
  polygon->polyBBox = box;
  auto* points = reinterpret_cast<Point*>(*handle + kPolygonHeaderSize);
  for (long i = 0; i < n; ++i) {
    Point p = GetStrokePoint(stroke, i, 0);
    points[i] = Point{static_cast<int16_t>(std::max<long>(0, p.v - box.top)),
                      static_cast<int16_t>(std::max<long>(0, p.h - box.left))};
  }
  return handle;
}

// Makes a bundle of all the strokes beneath a unit, or nil when it has no stroke list. The list
// belongs to this function, so building runs under a handler that disposes it before passing an
// exception on.
Ref ExpandUnit(TUnitPublic* unit) {
  TUnitList* list = unit->fUnit->GetAllStrokes();
  if (list == nullptr) return NILREF;
  RefVar bundle;
  TExceptionHandler handler;
  if (Exception* exception = handler.Run([&] {
        bundle = NewStrokeBundleFrame();
        Rect bounds;
        unit->Bounds(&bounds);
        SetFrameSlot(bundle, RefVar(sbc::Sym("bounds")), RefVar(ToObject(bounds)));
        long n = static_cast<long>(list->Count());
        RefVar strokes(AllocateArray(RefVar(sbc::Sym("array")), n));
        for (long i = 0; i < n; ++i) {
          TStroke* stroke = list->GetUnit(i)->GetStroke(0);
          RefVar binary(stroke != nullptr ? MakeStrokeRef(stroke) : sbc::NewStrokeBinary(0));
          SetArraySlotRef(strokes.Get(), i, binary.Get());
        }
        SetFrameSlot(bundle, RefVar(sbc::Sym("strokes")), strokes);
      })) {
    (void)exception;
    list->Dispose();
    handler.PassOn();
  }
  list->Dispose();
  return bundle.Get();
}

// ----- Script functions -----

namespace stroke_bundles_cpp {
namespace {

// The format word of a points conversion: an integer, or a frame of `format`, `distance` and `order`.
long FormatWord(const RefVar& format) {
  // A frame is folded into one integer: format 1 with distance 3 gives 0x0301. A missing format
  // counts as 0, and only the low byte of the distance survives, so 300 becomes 44.
  if (!IsFrame(format)) return IntArg(format);
  RefVar base(GetFrameSlotRef(format.Get(), Sym("format")));
  RefVar distance(GetFrameSlotRef(format.Get(), Sym("distance")));
  long word = ISNIL(base.Get()) ? 0 : IntArg(base);
  if (NOTNIL(distance.Get())) word |= (IntArg(distance) & 0xFF) << 8;
  if (EQRef(GetFrameSlotRef(format.Get(), Sym("order")), Sym("xy"))) word |= kStrokeFormatXFirst;
  return word;
}

// Draws the bundle centred in the item's rectangle, keeping its proportions and enlarging it at
// most twofold, and returns the rectangle actually used.
Ref FDrawOriginal(const RefVar&, const RefVar& bundle, const RefVar& itemBounds) {
  Rect strokeBounds;
  Rect item;
  RefVar bundleBounds(IsFrame(bundle) ? GetFrameSlotRef(bundle.Get(), Sym("bounds")) : NILREF);
  if (!IsFrame(bundleBounds) || !FromObject(bundleBounds, strokeBounds)) ThrowMsg("bad strokeBounds");
  if (!IsFrame(itemBounds) || !FromObject(itemBounds, item)) ThrowMsg("bad itemBounds");
  PenState saved;
  GetPenState(&saved);
  PenNormal();
  PenSize(2, 2);
  // The pen is two pixels square and hangs below and to the right of its position, so the target
  // gives up two pixels on those sides.
  item.bottom = static_cast<int16_t>(item.bottom - 2);
  item.right = static_cast<int16_t>(item.right - 2);
  long itemHeight = item.bottom - item.top;
  long itemWidth = item.right - item.left;
  long h = strokeBounds.bottom - strokeBounds.top;
  long w = strokeBounds.right - strokeBounds.left;
  // The width that goes with the full item height. Strokes with no height are given 0, which
  // avoids dividing by zero.
  long scaledWidth = h == 0 ? 0 : w * itemHeight / h;
  long height = itemHeight;
  long width = scaledWidth;
  if (scaledWidth > itemWidth) {
    if (RomBugFixed()) {
      // Too wide at full height, so the width is the limit and the height shrinks in proportion.
      // For strokes 200 by 50 in an item 100 by 50, `scaledWidth` is 200 and the height becomes 50
      // * 100 / 200 = 25.
      height = scaledWidth == 0 ? 0 : itemHeight * itemWidth / scaledWidth;
    } else {
      height = itemWidth == 0 ? 0 : scaledWidth * itemHeight / itemWidth;
    }
    width = itemWidth;
  }
  // Half the unused space goes on each side; in that example 0 horizontally and (50 - 25) / 2 = 12
  // vertically.
  InsetRect(&item, (itemWidth - std::min(width, 2 * w)) / 2, (itemHeight - std::min(height, 2 * h)) / 2);
  TExceptionHandler handler;
  if (handler.Run([&] { DrawStrokeBundle(bundle, &strokeBounds, &item); }) != nullptr) {
    // The pen is shared drawing state, so it is restored before the exception leaves, just as on
    // the normal path.
    SetPenState(&saved);
    handler.PassOn();
  }
  SetPenState(&saved);
  return ToObject(item);
}

Ref FCountStrokes(const RefVar&, const RefVar& bundle) {
  CheckBundle(bundle);
  return MAKEINT(CountStrokes(bundle));
}

Ref FGetStroke(const RefVar&, const RefVar& bundle, const RefVar& index) {
  CheckBundle(bundle);
  return GetStroke(bundle, IntArg(index));
}

Ref FGetBundleBounds(const RefVar&, const RefVar& bundle) {
  CheckBundle(bundle);
  Rect r;
  GetBundleBounds(bundle, &r);
  return ToObject(r);
}

Ref FCalcBundleBounds(const RefVar&, const RefVar& bundle) {
  CalcBundleBounds(bundle);
  return NILREF;
}

Ref FGetStrokePointsArray(const RefVar&, const RefVar& stroke, const RefVar& format) {
  CheckStroke(stroke);
  return GetStrokePointsArray(stroke, FormatWord(format));
}

// The format is converted first, so a bad format is reported ahead of a bad array. It must be an
// integer here; only `FGetStrokePointsArray` also accepts a frame.
Ref FPointsArrayToStroke(const RefVar&, const RefVar& points, const RefVar& format) {
  long word = IntArg(format);
  if (!IsArray(points)) ThrowBadTypeWithFrameData(kFramesErrNotAnArray, points);
  return MakeStrokeRef(points, word);
}

Ref FMakeStrokeBundle(const RefVar&, const RefVar& arrays, const RefVar& format) {
  return MakeStrokeBundle(arrays, IntArg(format));
}

Ref FCountPoints(const RefVar&, const RefVar& stroke) {
  CheckStroke(stroke);
  return MAKEINT(CountPoints(stroke));
}

Ref FGetStrokeBounds(const RefVar&, const RefVar& stroke) {
  CheckStroke(stroke);
  Rect r;
  GetStrokeBounds(stroke, &r);
  return ToObject(r);
}

// Writes x and y into the frame the script passed in and returns that same frame, so a script can
// reuse one frame for many points.
Ref FGetStrokePoint(const RefVar&, const RefVar& stroke, const RefVar& index, const RefVar& point,
                    const RefVar& format) {
  CheckStroke(stroke);
  Point p = GetStrokePoint(stroke, IntArg(index), IntArg(format));
  SetFrameSlot(point, RefVar(Sym("x")), RefVar(MAKEINT(p.h)));
  SetFrameSlot(point, RefVar(Sym("y")), RefVar(MAKEINT(p.v)));
  return point.Get();
}

Ref FExpandUnit(const RefVar&, const RefVar& unit) {
  return ExpandUnit(UnitFromRef(unit));
}

Ref FCountGesturePoints(const RefVar&, const RefVar& unit) {
  return MAKEINT(CountGesturePoints(UnitFromRef(unit)));
}

// Returns one polygon binary per usable stroke, in coordinates relative to the receiver's view.
// Entries that are not binaries or give no polygon are skipped, so positions in the result need
// not match stroke indices.
Ref FGetPolygons(const RefVar& receiver, const RefVar& unitRef) {
  TUnitPublic* unit = UnitFromRef(unitRef);
  TView* view = FailGetView(receiver);
  RefVar result(MakeArray(0));
  RefVar bundle(unit->Strokes());
  if (!IsFrame(bundle)) return result.Get();
  RefVar strokes(StrokesOf(bundle));
  if (!IsArray(strokes)) return result.Get();
  long n = Length(strokes);
  for (long i = 0; i < n; ++i) {
    RefVar stroke(GetArraySlotRef(strokes.Get(), i));
    if (!IsBinary(stroke)) continue;
    Handle handle = AsPolygon(stroke);
    if (handle == nullptr) continue;
    auto* polygon = reinterpret_cast<Polygon*>(*handle);
    // Adding this shift undoes the offset from `AsPolygon` and subtracts the view's origin. A
    // point at 130 in a box starting at 100 is stored as 30; with the view at 20 it becomes 30 +
    // 80 = 110.
    long dh = polygon->polyBBox.left - view->viewBounds.left;
    long dv = polygon->polyBBox.top - view->viewBounds.top;
    long count = (polygon->polySize - kPolygonHeaderSize) / kBytesPerPoint;
    auto* points = reinterpret_cast<Point*>(*handle + kPolygonHeaderSize);
    for (long p = 0; p < count; ++p)
      points[p] = Point{static_cast<int16_t>(points[p].v + dv), static_cast<int16_t>(points[p].h + dh)};
    long size = polygon->polySize;
    RefVar binary;
    TExceptionHandler handler;
    // The allocation can throw while the handle is still owned here, so the polygon is killed
    // before the exception is passed on.
    if (handler.Run([&] { binary = AllocateBinary(RefVar(Sym("polygon")), size); }) != nullptr) {
      auto* dead = reinterpret_cast<Polygon**>(handle);
      KillPoly(dead);
      handler.PassOn();
    }
    // The handle is dereferenced afresh, because its block may have moved during the allocation.
    std::memcpy(BinaryData(binary.Get()), *handle, static_cast<size_t>(size));
    KillPoly(reinterpret_cast<Polygon**>(handle));
    AddArraySlot(result, binary);
  }
  return result.Get();
}

// Throws for an index outside the unit's gesture points. The answer is a fresh copy of the
// canonical point frame, with the unit's gesture angle in `line`.
Ref FGesturePoint(const RefVar&, const RefVar& index, const RefVar& unitRef) {
  TUnitPublic* unit = UnitFromRef(unitRef);
  long i = IntArg(index);
  if (i < 0 || i >= CountGesturePoints(unit)) ThrowOutOfBounds(unitRef, i);
  Point p = unit->GesturePoint(i);
  RefVar point(CloneROMFrame(kROMIndex_canonicalgesturepoint));
  SetFrameSlot(point, RefVar(Sym("x")), RefVar(MAKEINT(p.h)));
  SetFrameSlot(point, RefVar(Sym("y")), RefVar(MAKEINT(p.v)));
  SetFrameSlot(point, RefVar(Sym("line")), RefVar(MAKEINT(unit->GestureAngle())));
  return point.Get();
}

// True when the unit's last stroke is not the last complete one the controller holds; nil when it
// is, or when there is no controller.
Ref FStrokesAfterUnit(const RefVar&, const RefVar& unitRef, const RefVar&) {
  TUnitPublic* unit = UnitFromRef(unitRef);
  if (gController == nullptr) return NILREF;
  TUnit* last = gController->GetIndexedStroke(unit->fUnit->fLastStroke);
  return gController->IsLastCompleteStroke(last) ? NILREF : TRUEREF;
}

}  // namespace
}  // namespace stroke_bundles_cpp

// Each number is the count of script arguments, without the receiver that every function takes
// first. It must change together with the function's parameter list.
void RegisterStrokeBundleNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FDrawOriginal", sbc::FDrawOriginal, 2},
      {"FCountStrokes", sbc::FCountStrokes, 1},
      {"FGetStroke", sbc::FGetStroke, 2},
      {"FGetBundleBounds__FRC6RefVarT1", sbc::FGetBundleBounds, 1},
      {"FCalcBundleBounds", sbc::FCalcBundleBounds, 1},
      {"FGetStrokePointsArray", sbc::FGetStrokePointsArray, 2},
      {"FPointsArrayToStroke", sbc::FPointsArrayToStroke, 2},
      {"FMakeStrokeBundle", sbc::FMakeStrokeBundle, 2},
      {"FCountPoints", sbc::FCountPoints, 1},
      {"FGetStrokeBounds", sbc::FGetStrokeBounds, 1},
      {"FGetStrokePoint", sbc::FGetStrokePoint, 4},
      {"FExpandUnit", sbc::FExpandUnit, 1},
      {"FCountGesturePoints__FRC6RefVarT1", sbc::FCountGesturePoints, 1},
      {"FGetPolygons", sbc::FGetPolygons, 1},
      {"FGesturePoint__FRC6RefVarN21", sbc::FGesturePoint, 2},
      {"FStrokesAfterUnit", sbc::FStrokesAfterUnit, 2},
  };
  RegisterNativeFunctions<kNatives>();
}
