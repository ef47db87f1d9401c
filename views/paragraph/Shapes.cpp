// Shape values: classes, checked layouts, drawing, bounds, hit testing and finding (see Shapes.h).
#include "views/paragraph/Shapes.h"

#include <strings.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "graphics/Curves.h"
#include "graphics/GfxScaler.h"
#include "graphics/Pictures.h"
#include "graphics/Rectangles.h"
#include "graphics/RegionChecker.h"
#include "graphics/Shapes.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/SimpleParagraphs.h"
#include "graphics/text/TextOnce.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectErrors.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/RichStrings.h"
#include "objects/Symbols.h"
#include "recognition/framework/StrokeBundles.h"
#include "recognition/framework/Strokes.h"
#include "views/core/ViewInternal.h"
#include "views/core/ViewPatterns.h"
#include "views/paragraph/StyleSave.h"

// One counter serves bounds, drawing, hit testing and finding together, so a draw started from
// inside a hit test adds to the depth already reached. Each level is given back by the destructor,
// also when an exception unwinds.
long TShapeDepth::gDepth = 0;

namespace {

struct ShapeClassName {
  const char* name;
  EShapeKind kind;
};
// ShapeKindOf compares a value's class name with these entries, ignoring case. The picture and
// frame entries get a further test there, because the same class can sit on a binary or on a
// frame.
constexpr ShapeClassName kShapeClassNames[] = {
    {"rectangle", EShapeKind::kRectangle},
    {"oval", EShapeKind::kOval},
    {"roundRectangle", EShapeKind::kRoundRectangle},
    {"line", EShapeKind::kLine},
    {"wedge", EShapeKind::kWedge},
    {"polygon", EShapeKind::kPolygon},
    {"region", EShapeKind::kRegion},
    {"picture", EShapeKind::kPicture},
    {"bitmap", EShapeKind::kBitmap},
    {"ink", EShapeKind::kInk},
    {"text", EShapeKind::kText},
    {"TextBox", EShapeKind::kTextBox},
    {"frame", EShapeKind::kStyle},
};

// The distance from pt to the first sample of the ink shape's strokes that lies within tol plus the pen
// width, the point mapped from the shape's bounds to the rectangle the ink was written in; -1 for none
// (and without the ink services).
long InkFindDistance(const RefVar& shape, Point pt, long tol) {
  if (gShapeInkHooks.expandInk == nullptr) return -1;
  Rect bounds{};
  Rect original{};
  RefVar boundsTag(Intern("bounds"));
  RefVar originalTag(Intern("originalBounds"));
  RectOf(RefVar(GetFrameSlotRef(shape.Get(), boundsTag.Get())), &bounds);
  RectOf(RefVar(GetFrameSlotRef(shape.Get(), originalTag.Get())), &original);
  // The strokes come back in the coordinates of the original rectangle, so the point is mapped
  // there too before anything is compared. They belong to this function until DisposeTStrokes
  // below.
  TStroke** strokes =
      gShapeInkHooks.expandInk(RefVar(ShapeSlot(shape, "data")), original.left - 2, original.top - 2);
  if (strokes == nullptr) return -1;
  Point p = pt;
  // With bounds 0 to 100 wide and an original 0 to 200 wide, a point at h 50 becomes h 100. The
  // tolerance and pen width are not mapped: they count in the original rectangle's units.
  MapPt(&p, &bounds, &original);
  GrafPort* port = GetCurrentPort();
  const long w = port != nullptr ? port->pnSize.h : 1;
  long found = -1;
  // The search ends with the first sample near enough, in stroke order, which need not be the
  // nearest one.
  for (long i = 0; strokes[i] != nullptr && found < 0; ++i) {
    TStroke* stroke = strokes[i];
    stroke->UpdateBBox();
    Rect box;
    UnfixRect(&stroke->fBounds, &box);
    // Negative insets grow the box, so a stroke can be passed over before its samples are read one
    // by one.
    InsetRect(&box, -tol, -tol);
    if (!PtInRect(p, &box)) continue;
    const long count = static_cast<long>(stroke->Count());
    for (long k = 0; k < count; ++k) {
      FPoint sample;
      stroke->GetFPoint(k, &sample);
      const long dx = std::labs(RoundFixedCoordinate(sample.x) - p.h);
      const long dy = std::labs(RoundFixedCoordinate(sample.y) - p.v);
      // A cheap estimate without a square root: the longer leg plus half the shorter. For dx 4 and
      // dy 3 it gives 4 + 1 = 5.
      const long distance = std::max(dx, dy) + std::min(dx, dy) / 2;
      if (distance <= tol + w) {
        found = distance;
        break;
      }
    }
  }
  DisposeTStrokes(strokes);
  return found;
}

Ref InternedTag(const char* name) {
  return Intern(name);
}

// The fill pattern, or black when there is none.
PatternHandle PatternOrBlack(const TPattern& pattern) {
  return pattern.pattern != nullptr ? pattern.pattern : GetStdPattern(4);
}

// While a transform is scaling, the origin is not added to the coordinates. GetBoundsRect keeps
// the same rule, so shapes placed by either way land together.
Point OriginUnlessScaled(Point origin, const TStyleSave* ss) {
  return ss->scaleDepth != 0 ? Point{0, 0} : origin;
}

// A copy of a checked polygon or region record in a handle of its own, moved by the origin.
Handle CopiedShapeData(const TLockedShapeData& data) {
  // Only the bytes are duplicated here; the move by the origin is made by DrawShapeData on the
  // copy. The caller owns the handle and must dispose of it; null means there was no memory.
  Handle copy = NewHandle(data.Length());
  if (copy == nullptr) return nullptr;
  std::memcpy(*copy, data.Bytes(), static_cast<size_t>(data.Length()));
  return copy;
}

void DrawShapeText(const RefVar& shape, Point origin, TStyleSave* ss) {
  Rect r{};
  GetBoundsRect(shape, &r, origin, ss);
  RefVar data(ShapeSlot(shape, "data"));
  // The characters are those of a string whose class is textData or TextBox, not string: they are
  // viewed in place, the binary locked meanwhile.
  if (!IsBinary(data) || Length(data) < 2) return;
  // Unlocking in a destructor keeps the lock balanced on the early return of the text box branch
  // and when drawing throws. It is declared before the style record and the rich string, so it
  // runs after they are gone and the characters stay in place for them.
  struct Unlocker {
    RefVar& data;
    ~Unlocker() { UnlockRef(data.Get()); }
  };
  auto* chars = reinterpret_cast<UniChar*>(LockedBinaryPtr(data));
  Unlocker unlocker{data};
  StyleRecord record;
  CreateTextStyleRecord(RefVar(ss->font.Get()), &record);
  PatternHandle colour = nullptr;
  // A text pattern wins over a fill pattern; with neither, colour stays null and the pattern made
  // from the font is kept.
  if (ss->textPatterned != 0)
    colour = PatternOrBlack(ss->textPattern);
  else if (ss->filled != 0)
    colour = PatternOrBlack(ss->fillPattern);
  // The record's own pattern is put aside while a borrowed one takes its place. RecordDisposer
  // puts it back first, so that DisposeStyleRecord meets the pattern the record was created with
  // and not one that belongs to the style.
  PatternHandle ownPattern = record.pattern;
  if (colour != nullptr) {
    record.pattern = colour;
    record.colorKey = static_cast<long>(AddressToRef(colour));
  }
  struct RecordDisposer {
    StyleRecord* record;
    PatternHandle own;
    ~RecordDisposer() {
      record->pattern = own;
      DisposeStyleRecord(record);
    }
  } disposer{&record, ownPattern};
  // The length is in bytes and is rounded down to whole 16-bit characters: 7 bytes are viewed as
  // 6, which is three characters.
  TRichString rich(chars, Length(data) & ~1L);
  // The class of the data decides here, not the class of the shape: a text shape whose data is a
  // TextBox string is laid out within its rectangle, other data is drawn as a single run further
  // down.
  if (IsInstance(data, RefVar(InternedTag("TextBox")))) {
    long code = ss->justification == 0x8000 ? 2 : ss->justification == 0x10000 ? 1 : 0;
    TShapeRegion savedClip;
    GetClip(savedClip);
    // Declared after savedClip, so it runs while that region still exists; the other order would
    // set the clip from a freed region.
    struct ClipRestorer {
      RgnHandle saved;
      ~ClipRestorer() { SetClip(saved); }
    } restorer{savedClip};
    TShapeRegion box;
    RectRgn(box, &r);
    TShapeRegion clip;
    GetClip(clip);
    // The box is cut with the clip already in force, so the text stays within its rectangle
    // without showing where the clip had hidden it.
    SectRgn(clip, box, clip);
    SetClip(clip);
    // The ROM's font frame is a shared template, so a clone takes the size, face, family and
    // colour of the current font.
    RefVar fontFrame(Clone(RefVar(RequiredROMObject(kROMIndex_canonicalgrayfontspec))));
    RefVar font(ss->font.Get());
    SetFrameSlot(fontFrame, RefVar(InternedTag("size")), RefVar(MAKEINT(GetFontSize(font))));
    SetFrameSlot(fontFrame, RefVar(InternedTag("face")), RefVar(MAKEINT(GetFontFace(font))));
    SetFrameSlot(fontFrame, RefVar(InternedTag("family")), RefVar(GetFontFamilySym(font)));
    SetFrameSlot(fontFrame, RefVar(InternedTag("color")),
                 RefVar(colour != nullptr ? AddressToRef(colour) : NILREF));
    TextBox(&rich, fontFrame, &r, code, 0, 1);
    return;
  }
  // The text starts at the left and bottom of the bounds, in 16.16 fixed point: a left of 10
  // becomes 655360.
  FPoint at{static_cast<Fixed>(r.left * kFixedOne), static_cast<Fixed>(r.bottom * kFixedOne)};
  TextOptions options{};
  options.justification = 0;
  options.flush = ss->justification;
  options.width = static_cast<Fixed>((r.right - r.left) * kFixedOne);
  // Mode 8 is replaced by 1 for text; other modes go through as they are.
  options.mode = ss->transferMode == 8 ? 1 : ss->transferMode;
  DrawRichString(&rich, 0, rich.Length(), &record, &at, &options, nullptr);
}

void DrawShapeData(const RefVar& shape, EShapeKind kind, Point o, TStyleSave* ss) {
  // The lock lasts to the end of the function, and the check that follows throws before any byte
  // is copied or drawn.
  TLockedShapeData data(shape);
  if (kind == EShapeKind::kPolygon)
    data.RequirePolygon();
  else
    data.RequireRegion();
  // OffsetPoly and OffsetRgn change the record they are given. Working on a copy keeps the stored
  // shape where it is, so that drawing it twice does not move it twice.
  Handle copy = CopiedShapeData(data);
  if (copy == nullptr) return;
  struct Freer {
    Handle h;
    ~Freer() { DisposHandle(h); }
  } freer{copy};
  if (kind == EShapeKind::kPolygon) {
    auto* poly = reinterpret_cast<Polygon**>(copy);
    OffsetPoly(poly, o.h, o.v);
    // Filling must come before framing: it relies on the foreground pattern DrawOneShape set for
    // the fill, which SetPenPattern then replaces, and the outline has to lie on top.
    if (ss->filled != 0) PaintPoly(poly);
    if (ss->framed != 0) {
      SetPenPattern(ss->penPattern.pattern);
      FramePoly(poly);
    }
  } else {
    auto rgn = reinterpret_cast<RgnHandle>(copy);
    OffsetRgn(rgn, o.h, o.v);
    if (ss->filled != 0) PaintRgn(rgn);
    if (ss->framed != 0) {
      SetPenPattern(ss->penPattern.pattern);
      FrameRgn(rgn);
    }
  }
}

void DrawShapePicture(const RefVar& shape, Point origin, TStyleSave* ss) {
  Rect r{};
  GetBoundsRect(shape, &r, origin, ss);
  RefVar data(ShapeSlot(shape, "data"));
  // A binary too short for a picture header is left undrawn, without an exception.
  if (!IsBinary(data) || Length(data) < kPictureHeaderSize) return;
  char* bytes = LockedBinaryPtr(data);
  // The fake handle refers to the locked bytes themselves, so the picture is not copied. It must
  // be gone before the binary is unlocked, which is the order the releaser keeps.
  Handle fake = NewFakeHandle(bytes, Length(data));
  struct Releaser {
    RefVar& data;
    Handle fake;
    ~Releaser() {
      if (fake != nullptr) DisposHandle(fake);
      UnlockRef(data.Get());
    }
  } releaser{data, fake};
  // Tested after the releaser exists, so that the binary is unlocked on this path too.
  if (fake == nullptr) return;
  DrawPicture(reinterpret_cast<PicHandle>(fake), &r, false);
}

// The edge distance of a point from a rectangle's four sides.
long EdgeDistance(Point pt, const Rect& r) {
  long d = std::labs(pt.h - r.left);
  d = std::min(d, std::labs(pt.v - r.top));
  d = std::min(d, std::labs(pt.h - r.right));
  return std::min(d, std::labs(pt.v - r.bottom));
}

// An unfilled oval's (or wedge's) distance: from the centre of the box, a find within the ring.
long OvalRingDistance(Point pt, const Rect& box, long tol) {
  long w = box.right - box.left;
  long h = box.bottom - box.top;
  Point c{static_cast<int16_t>(box.top + h / 2), static_cast<int16_t>(box.left + w / 2)};
  long d = CheapDistance(pt, c);
  // DoFindShape passes a box already grown by tol, which is why the lower limit takes off tol
  // twice. An oval of 100 by 60 with tol 6 arrives as 112 by 72, and distances from 25 to 55 are
  // accepted. The value returned is the distance from the centre, not from the outline.
  if (d < std::max(w, h) / 2 && d > std::min(w, h) / 2 - 2 * tol) return d;
  return -1;
}

long PolygonOutlineDistance(const TLockedShapeData& data, Point pt, long tol) {
  long count = data.PolygonCount();
  if (count < 2) return -1;
  // The points follow a 12-byte head that holds the size word at 0 and the bounding box at 4. Each
  // point is two words, v first and then h.
  const char* points = data.Bytes() + 12;
  // Stored neighbours are joined in turn, so four points give three segments. The first segment
  // that passes is returned, even if a later one is nearer.
  for (long i = 0; i + 1 < count; ++i) {
    Point a{ReadShapeWord(points, 4 * i), ReadShapeWord(points, 4 * i + 2)};
    Point b{ReadShapeWord(points, 4 * i + 4), ReadShapeWord(points, 4 * i + 6)};
    long d = DistanceFromLine(pt, a, b);
    if (d > tol) continue;
    // The distance was taken from the endless line through a and b. This box, grown by tol, limits
    // the match to the neighbourhood of the segment itself; without it a point far beyond either
    // end would match.
    long h0 = std::min(a.h, b.h) - tol;
    long h1 = std::max(a.h, b.h) + tol;
    long v0 = std::min(a.v, b.v) - tol;
    long v1 = std::max(a.v, b.v) + tol;
    if (pt.h > h0 && pt.h < h1 && pt.v > v0 && pt.v < v1) return d;
  }
  return -1;
}

}  // namespace

// ---- classes and checked layouts ----------------------------------------------------------------

TShapeDepth::TShapeDepth() {
  if (gDepth >= kMaxShapeDepth) ThrowGrafError(kGrafErrNotAShape);
  ++gDepth;
}

// Throwing on null means that a constructed object holds a real region, and users can pass it on
// without testing.
TShapeRegion::TShapeRegion() : fRegion(NewRgn()) {
  if (fRegion == nullptr) OutOfShapeMemory();
}

void OutOfShapeMemory() {
  OutOfMemory();
}

void EnsureShapeGraphics() {
  if (!gGfxRunning) InitGraf();
}

Ref RequiredROMObject(long index) {
  Ref object = ROMObjectAt(index);
  if (ISNIL(object)) ThrowFramesError(kFramesErrBadMagicPointer);
  return object;
}

// The order of tests matters. Nil and immediates are sorted out before anything looks inside the
// value, and arrays before the class is read, so an array is a list whatever its class. The answer
// rests on the class alone for most kinds; whether the contents are long enough is checked later,
// by ShapeOwnRect, RectOf or TLockedShapeData.
EShapeKind ShapeKindOf(const RefVar& value) {
  Ref v = value.Get();
  if (ISNIL(v)) return EShapeKind::kNil;
  if (!ISREALPTR(v)) return EShapeKind::kOther;
  if (IsArray(v)) return EShapeKind::kList;
  RefVar cls(ClassOf(value));
  if (!IsSymbol(cls)) return EShapeKind::kOther;
  const char* name = SymbolName(cls.Get());
  for (const ShapeClassName& entry : kShapeClassNames) {
    if (strcasecmp(name, entry.name) != 0) continue;
    // A value whose class is the symbol frame but which is not a frame is no style, and so no
    // shape.
    if (entry.kind == EShapeKind::kStyle) return IsFrame(v) ? EShapeKind::kStyle : EShapeKind::kOther;
    // A picture shape is a frame that has its picture in a data slot; a bare binary of the same
    // class is kept apart, and IsPrimShape refuses it.
    if (entry.kind == EShapeKind::kPicture && !IsFrame(v)) return EShapeKind::kPictureBinary;
    return entry.kind;
  }
  return EShapeKind::kOther;
}

bool IsStyleFrame(const RefVar& value) {
  return ShapeKindOf(value) == EShapeKind::kStyle;
}

bool IsPrimShape(const RefVar& value) {
  switch (ShapeKindOf(value)) {
    case EShapeKind::kOther:
    case EShapeKind::kNil:
    case EShapeKind::kList:
    case EShapeKind::kStyle:
    case EShapeKind::kPictureBinary:
      return false;
    default:
      return true;
  }
}

Ref ShapeSymbol(const char* name) {
  return Intern(name);
}

void SetShapeSlot(const RefVar& frame, const char* name, const RefVar& value) {
  SetFrameSlot(frame, RefVar(Intern(name)), value);
}

Ref ShapeSlot(const RefVar& shape, const char* name) {
  if (!IsFrame(shape)) return NILREF;
  long found = 0;
  return GetProtoVariable(shape, RefVar(InternedTag(name)), &found);
}

Ref OwnShapeSlot(const RefVar& shape, const char* name) {
  if (!IsFrame(shape)) return NILREF;
  RefVar tag(InternedTag(name));
  return GetFrameSlotRef(shape.Get(), tag.Get());
}

// Copying the bytes asks nothing of the pointer's alignment, and the result stays valid if the
// object moves afterwards.
Rect ReadShapeRect(const char* bytes) {
  Rect r{};
  std::memcpy(&r, bytes, sizeof(Rect));
  return r;
}

void WriteShapeRect(char* bytes, const Rect& r) {
  std::memcpy(bytes, &r, sizeof(Rect));
}

// No length is checked here: a target that is not a frame must already be a binary of at least 8
// bytes.
void StoreShapeRect(const RefVar& target, const Rect& r) {
  if (IsFrame(target))
    SetBoundsRect(target, r);
  else
    WriteShapeRect(BinaryData(target.Get()), r);
}

int16_t ReadShapeWord(const char* bytes, long offset) {
  int16_t w = 0;
  std::memcpy(&w, bytes + offset, 2);
  return w;
}

void WriteShapeWord(char* bytes, long offset, long value) {
  // Only the low 16 bits are kept, so 40000 is stored as -25536.
  auto w = static_cast<int16_t>(value);
  std::memcpy(bytes + offset, &w, 2);
}

TLockedShapeData::TLockedShapeData(const RefVar& shape) : fBinary(ShapeSlot(shape, "data")) {
  // For data that is not a binary the pointer stays null and the length 0. IsRegion and IsPolygon
  // then answer false, the Require forms throw, and the destructor has nothing to unlock.
  if (!IsBinary(fBinary)) return;
  fBytes = LockedBinaryPtr(fBinary);
  fLength = ::Length(fBinary);
}

TLockedShapeData::~TLockedShapeData() {
  if (fBytes != nullptr) UnlockRef(fBinary.Get());
}

bool TLockedShapeData::IsRegion() const {
  if (fBytes == nullptr || fLength < 12) return false;
  // The checker answers with a description of what is wrong; an empty one means the record holds
  // together.
  return CheckRegionRecord(fBytes, fLength).empty();
}

bool TLockedShapeData::IsPolygon() const {
  if (fBytes == nullptr || fLength < 12) return false;
  // The size word is read as unsigned, so that a polygon above 32767 bytes is not taken for a
  // negative size. The binary may be longer than the size says, but not shorter.
  auto size = static_cast<uint16_t>(ReadShapeWord(fBytes, 0));
  return size >= 12 && size <= fLength;
}

void TLockedShapeData::RequireRegion() const {
  if (!IsRegion()) ThrowGrafError(kGrafErrNotAShape);
}

void TLockedShapeData::RequirePolygon() const {
  if (!IsPolygon()) ThrowGrafError(kGrafErrNotAShape);
}

// Call this after RequirePolygon, since the size word is read without a test. After the 12-byte
// head each point takes 4 bytes: a size of 28 gives four points, and anything under 16 gives none.
long TLockedShapeData::PolygonCount() const {
  auto size = static_cast<uint16_t>(ReadShapeWord(fBytes, 0));
  return size < 16 ? 0 : (size - 12) / 4;
}

Rect TLockedShapeData::BoundingBox() const {
  return ReadShapeRect(fBytes + 4);
}

// ForceScaling hands back the setting it replaces, so these objects can nest as long as they end
// in reverse order.
TForcedScaling::TForcedScaling(long value) : fPrevious(TGfxScaler::ForceScaling(value)) {}

TForcedScaling::~TForcedScaling() {
  TGfxScaler::ForceScaling(fPrevious);
}

Rect ShapeOwnRect(const RefVar& shape, EShapeKind kind) {
  Rect r{};
  // Round rectangles and wedges carry two more words after the rectangle and must be binaries; a
  // frame of either class falls through to the check below and throws.
  bool twelve = kind == EShapeKind::kRoundRectangle || kind == EShapeKind::kWedge;
  if (IsFrame(shape) && !twelve) {
    // A frame that does not convert gives an empty rectangle, not an exception.
    if (!FromObject(shape, r)) SetEmptyRect(&r);
    return r;
  }
  // DrawOneShape and DoFindShape read the words at 8 and 10 with no length test of their own and
  // depend on this one having passed.
  if (!IsBinary(shape) || Length(shape) < (twelve ? 12 : 8)) ThrowGrafError(kGrafErrNotAShape);
  return ReadShapeRect(BinaryData(shape.Get()));
}

// NIL is neither a frame nor a binary, so a shape whose bounds slot is missing ends in
// kGrafErrNotAShape here.
void RectOf(const RefVar& value, Rect* r) {
  if (IsFrame(value)) {
    if (!FromObject(value, *r)) SetEmptyRect(r);
    return;
  }
  if (!IsBinary(value) || Length(value) < 8) ThrowGrafError(kGrafErrNotAShape);
  *r = ReadShapeRect(BinaryData(value.Get()));
}

// Takes the full origin and leaves it out itself while scaling; passing an origin already filtered
// by OriginUnlessScaled is not needed.
void GetBoundsRect(const RefVar& shape, Rect* r, Point origin, TStyleSave* ss) {
  RectOf(RefVar(ShapeSlot(shape, "bounds")), r);
  if (ss->scaleDepth == 0) OffsetRect(r, origin.h, origin.v);
}

// Cuts the box down to the quarter in which the wedge starts, with angles clockwise from the top:
// below 90 the upper right, below 180 the lower right, below 270 the lower left, otherwise the
// upper left. For a box from 0 to 100 both ways, a start of 100 leaves top 50, left 50, bottom 100
// and right 100.
void WedgeBox(Rect* r, long start, long) {
  long midV = (r->top + r->bottom) / 2;
  long midH = (r->left + r->right) / 2;
  if (start < 90)
    r->left = static_cast<int16_t>(midH), r->bottom = static_cast<int16_t>(midV);
  else if (start < 180)
    r->top = static_cast<int16_t>(midV), r->left = static_cast<int16_t>(midH);
  else if (start < 270)
    r->top = static_cast<int16_t>(midV), r->right = static_cast<int16_t>(midH);
  else
    r->bottom = static_cast<int16_t>(midV), r->right = static_cast<int16_t>(midH);
}

Ref MakeRectShape(const RefVar& cls, const RefVar& left, const RefVar& top, const RefVar& right,
                  const RefVar& bottom) {
  Rect r{};
  // Each coordinate is narrowed to 16 bits, the width of a Rect field.
  r.left = static_cast<int16_t>(IntegerArgument(left));
  r.top = static_cast<int16_t>(IntegerArgument(top));
  r.right = static_cast<int16_t>(IntegerArgument(right));
  r.bottom = static_cast<int16_t>(IntegerArgument(bottom));
  RefVar shape(AllocateBinary(cls, 8));
  // The data pointer is fetched after the allocation and used at once, so no pointer is held
  // across a call that could move the object.
  WriteShapeRect(BinaryData(shape.Get()), r);
  return shape.Get();
}

void SetPenPattern(PatternHandle pattern) {
  SetFgPattern(pattern != nullptr ? pattern : GetStdPattern(4));
}

// True means that the caller has received a pattern flagged as owned. False covers both a colour
// that gave no pattern and a pattern that is not flagged so; in the first case the function leaves
// early, with the pointer preset to null.
bool FontColorPattern(const RefVar& color, PixelMap*** pattern) {
  *pattern = nullptr;
  bool owned = false;
  if (!GetPattern(color, &owned, pattern, true)) return false;
  return owned;
}

// ---- bounds -------------------------------------------------------------------------------------

void ShapeBounds(const RefVar& shape, Rect* r) {
  // The result is in the shape's own coordinates: neither an origin nor a transform nor the pen
  // size is taken into account, and callers offset it themselves.
  EShapeKind kind = ShapeKindOf(shape);
  switch (kind) {
    case EShapeKind::kList: {
      TShapeDepth depth;
      // An empty list, or one that holds just nils and styles, keeps this empty rectangle.
      SetRect(r, 0, 0, 0, 0);
      long count = Length(shape);
      for (long i = 0; i < count; ++i) {
        RefVar element(GetArraySlotRef(shape.Get(), i));
        EShapeKind k = ShapeKindOf(element);
        if (k == EShapeKind::kNil || k == EShapeKind::kStyle) continue;
        Rect b{};
        ShapeBounds(element, &b);
        UnionRect(r, &b, r);
      }
      return;
    }
    case EShapeKind::kRegion: {
      TLockedShapeData data(shape);
      data.RequireRegion();
      *r = data.BoundingBox();
      return;
    }
    case EShapeKind::kInk:
      RectOf(RefVar(ShapeSlot(shape, "bounds")), r);
      return;
    case EShapeKind::kPolygon: {
      TLockedShapeData data(shape);
      data.RequirePolygon();
      *r = data.BoundingBox();
      // PtInRect leaves out the bottom and right edges, so the box is made one larger for points
      // on the far sides to count. A polygon reaching to h 20 gets a right of 21.
      ++r->bottom;
      ++r->right;
      return;
    }
    case EShapeKind::kBitmap:
    case EShapeKind::kPicture:
    case EShapeKind::kText:
    case EShapeKind::kTextBox:
      RectOf(RefVar(ShapeSlot(shape, "bounds")), r);
      return;
    case EShapeKind::kRectangle:
    case EShapeKind::kOval:
    case EShapeKind::kRoundRectangle:
    case EShapeKind::kWedge:
      *r = ShapeOwnRect(shape, kind);
      return;
    case EShapeKind::kLine: {
      *r = ShapeOwnRect(shape, kind);
      // A line stores its two ends in either order, so the sides are sorted, and a flat line gets
      // a thickness of 1 to keep the rectangle from being empty: from h 0 to h 40 at v 5 gives top
      // 5 and bottom 6. The direction is lost by this, which is why drawing and finding read
      // ShapeOwnRect again.
      if (r->bottom < r->top) std::swap(r->bottom, r->top);
      if (r->bottom == r->top) r->bottom = static_cast<int16_t>(r->top + 1);
      if (r->right < r->left) std::swap(r->right, r->left);
      if (r->right == r->left) r->right = static_cast<int16_t>(r->left + 1);
      return;
    }
    // Nil, styles, bare picture binaries and values of other classes end here. As DrawOneShape
    // asks for the bounds first, such an element in a list stops the whole drawing with this
    // exception.
    default:
      ThrowGrafError(kGrafErrNotAShape);
  }
}

// ---- drawing ------------------------------------------------------------------------------------

void DrawShape(const RefVar& shape, const RefVar& style, Point origin) {
  TStyleSave ss;
  TPenStateSaver pen;
  // A result of 0 means that nothing is to be drawn under this style.
  if (ss.SetStyle(style, origin, 0) == 0) return;
  TStyleLevel level(&ss);
  DrawShapeList(shape, origin, &ss);
}

void DrawShapeList(const RefVar& shape, Point origin, TStyleSave* ss) {
  if (!IsArray(shape)) {
    DrawOneShape(shape, origin, ss);
    return;
  }
  TShapeDepth depth;
  // Set while the latest style in the list answered 0. The shapes and nested lists after it are
  // passed over until another style is applied.
  bool skip = false;
  long count = Length(shape);
  // The length is read again on each turn, so a list that gets shorter during the walk is not read
  // past its end; elements added meanwhile are not visited.
  for (long i = 0; i < count && i < Length(shape); ++i) {
    RefVar element(GetArraySlotRef(shape.Get(), i));
    EShapeKind kind = ShapeKindOf(element);
    if (kind == EShapeKind::kStyle) {
      skip = ss->SetStyle(element, origin, 0) == 0;
      continue;
    }
    if (kind == EShapeKind::kNil || skip) continue;
    if (kind != EShapeKind::kList) {
      DrawOneShape(element, origin, ss);
      continue;
    }
    // A nested list may apply styles of its own. The style in force is remembered and set again
    // afterwards, so those changes do not reach the elements that follow in the outer list.
    RefVar remembered(ss->style.Get());
    TStyleLevel level(ss);
    DrawShapeList(element, origin, ss);
    ss->SetStyle(remembered, origin, kStyleKeepTransform);
  }
}

void DrawOneShape(const RefVar& shape, Point origin, TStyleSave* ss) {
  EShapeKind kind = ShapeKindOf(shape);
  // The fill pattern becomes the foreground before any painting. The framing steps below replace
  // it, so in each case painting goes first.
  if (ss->filled != 0) SetFgPattern(PatternOrBlack(ss->fillPattern));
  Rect bounds{};
  ShapeBounds(shape, &bounds);
  Point o = OriginUnlessScaled(origin, ss);
  OffsetRect(&bounds, o.h, o.v);
  // Shapes wholly outside the clip's bounding box are skipped. While scaling, the bounds are still
  // unscaled and cannot be compared with the clip, so the test is left out.
  if (ss->clipDepth != 0 && ss->scaleDepth == 0) {
    GrafPort* port = GetCurrentPort();
    Rect clipBox = (*port->clipRgn)->rgnBBox;
    Rect meet{};
    if (!SectRect(&bounds, &clipBox, &meet)) return;
  }
  switch (kind) {
    case EShapeKind::kRectangle:
    case EShapeKind::kOval: {
      Rect r = ShapeOwnRect(shape, kind);
      OffsetRect(&r, o.h, o.v);
      if (ss->filled != 0) kind == EShapeKind::kRectangle ? PaintRect(&r) : PaintOval(&r);
      if (ss->framed != 0) {
        SetPenPattern(ss->penPattern.pattern);
        kind == EShapeKind::kRectangle ? FrameRect(&r) : FrameOval(&r);
      }
      return;
    }
    case EShapeKind::kLine: {
      // A line is drawn whether or not the style frames, as it has nothing to fill. The stored
      // rectangle serves as two points, left-top and right-bottom, and so keeps its direction.
      Rect r = ShapeOwnRect(shape, kind);
      OffsetRect(&r, o.h, o.v);
      SetPenPattern(ss->penPattern.pattern);
      MoveTo(r.left, r.top);
      LineTo(r.right, r.bottom);
      return;
    }
    case EShapeKind::kRoundRectangle:
    case EShapeKind::kWedge: {
      Rect r = ShapeOwnRect(shape, kind);
      // ShapeOwnRect has just made sure of 12 bytes, so both words exist. A wedge uses them as
      // start and arc angle; a round rectangle uses the first for both diameters of its corners.
      const char* bytes = BinaryData(shape.Get());
      long a = ReadShapeWord(bytes, 8);
      long b = ReadShapeWord(bytes, 10);
      OffsetRect(&r, o.h, o.v);
      if (kind == EShapeKind::kRoundRectangle) {
        if (ss->filled != 0) PaintRoundRect(&r, a, a);
        if (ss->framed != 0) {
          SetPenPattern(ss->penPattern.pattern);
          FrameRoundRect(&r, a, a);
        }
      } else {
        if (ss->filled != 0) PaintArc(&r, a, b);
        if (ss->framed != 0) {
          SetPenPattern(ss->penPattern.pattern);
          FrameArc(&r, a, b);
        }
      }
      return;
    }
    case EShapeKind::kInk: {
      Rect dst{};
      Rect src{};
      RectOf(RefVar(ShapeSlot(shape, "bounds")), &dst);
      RectOf(RefVar(ShapeSlot(shape, "originalBounds")), &src);
      OffsetRect(&dst, o.h, o.v);
      // Source and destination move by the same amount, so the mapping between them stays as the
      // shape defines it.
      OffsetRect(&src, o.h, o.v);
      if (ss->framed != 0) SetPenPattern(ss->penPattern.pattern);
      // Without the ink services nothing is drawn.
      if (gShapeInkHooks.drawInkInRect != nullptr) {
        GrafPort* port = GetCurrentPort();
        const long pen = port != nullptr ? port->pnSize.h : 1;
        gShapeInkHooks.drawInkInRect(RefVar(ShapeSlot(shape, "data")), pen, src, dst);
      }
      return;
    }
    case EShapeKind::kPolygon:
    case EShapeKind::kRegion:
      DrawShapeData(shape, kind, o, ss);
      return;
    case EShapeKind::kBitmap: {
      Rect r{};
      // The unfiltered origin goes in, because GetBoundsRect leaves it out while scaling; the same
      // holds for text and pictures.
      GetBoundsRect(shape, &r, origin, ss);
      RefVar mask(OwnShapeSlot(shape, "mask"));
      // With mode 8 and a mask of the shape's own, the mask must go down first and the image over
      // it in the same rectangle. A mask found only through the prototype does not count.
      if (ss->transferMode == 8 && NOTNIL(mask.Get())) {
        Rect m = r;
        DrawBitmap(mask, &m, 3);
        DrawBitmap(shape, &r, 1);
      } else {
        DrawBitmap(shape, &r, ss->transferMode);
      }
      return;
    }
    case EShapeKind::kText:
      DrawShapeText(shape, origin, ss);
      return;
    case EShapeKind::kPicture:
      DrawShapePicture(shape, origin, ss);
      return;
    // A text box has valid bounds and so gets this far, but nothing is drawn for it.
    default:
      return;
  }
}

void DrawShapeScaled(const RefVar& shape, const RefVar& style, Point origin, Point resolution) {
  RefVar transformFrame(AllocateFrame());
  RefVar pair(MakeArray(2));
  Rect from{};
  // The pair maps a square of 72 units, one inch, onto the dots of one inch at the given
  // resolution. At 300 dots per inch a shape 36 units wide comes out 150 dots wide.
  SetRect(&from, 0, 0, 72, 72);
  Rect to{};
  SetRect(&to, 0, 0, resolution.h, resolution.v);
  SetArraySlotRef(pair.Get(), 0, RefVar(ToObject(from)).Get());
  SetArraySlotRef(pair.Get(), 1, RefVar(ToObject(to)).Get());
  SetFrameSlot(transformFrame, RefVar(InternedTag("transform")), pair);
  TStyleSave ss;
  TPenStateSaver pen;
  // The transform is applied on a level of its own before the caller's style, so that the style is
  // set on top of a state that already scales.
  ss.SetStyle(transformFrame, origin, 0);
  TStyleLevel first(&ss);
  TForcedScaling forced(kForceScaling);
  if (ss.SetStyle(style, origin, 0) != 0) {
    TStyleLevel second(&ss);
    DrawShapeList(shape, origin, &ss);
  }
}

// ---- hit testing and finding --------------------------------------------------------------------

namespace {

// Draws the shape while a region is being recorded, then asks whether the point lies in that
// region. The inner block matters: the region gets its content when the closer ends, so testing
// inside the block would look at an empty one. The closer also ends the recording if drawing
// throws.
bool PointInRecordedShape(Point pt, void (*draw)(const RefVar&, TStyleSave*), const RefVar& shape,
                          TStyleSave* ss) {
  TShapeRegion region;
  {
    OpenRgn();
    TRegionCloser closer(region);
    TForcedScaling forced(kForceScaling);
    draw(shape, ss);
  }
  return PtInRgn(pt, region);
}

}  // namespace

// Reports the first element hit, in list order, with styles ignored. Each level appends its index
// after the inner call has succeeded, so the path runs from the innermost outwards: element 1 of a
// list at index 3 gives 1, 3. The path is left as it was when nothing is hit.
bool HitShape(const RefVar& shape, Point pt, const RefVar& path) {
  if (IsArray(shape)) {
    TShapeDepth depth;
    long count = Length(shape);
    for (long i = 0; i < count && i < Length(shape); ++i) {
      RefVar element(GetArraySlotRef(shape.Get(), i));
      EShapeKind k = ShapeKindOf(element);
      if (k == EShapeKind::kNil || k == EShapeKind::kStyle) continue;
      if (HitShape(element, pt, path)) {
        AddArraySlot(path, RefVar(MAKEINT(i)));
        return true;
      }
    }
    return false;
  }
  Rect bounds{};
  ShapeBounds(shape, &bounds);
  // A cheap rejection by bounds; for rectangles, bitmaps, text and pictures passing it is already
  // the answer.
  if (!PtInRect(pt, &bounds)) return false;
  EShapeKind kind = ShapeKindOf(shape);
  switch (kind) {
    case EShapeKind::kRectangle:
    case EShapeKind::kBitmap:
    case EShapeKind::kText:
    case EShapeKind::kPicture:
      return true;
    case EShapeKind::kLine: {
      Rect r = ShapeOwnRect(shape, kind);
      return Aligned(pt, Point{r.top, r.left}, Point{r.bottom, r.right}) == 3;
    }
    case EShapeKind::kRegion: {
      TLockedShapeData data(shape);
      data.RequireRegion();
      // Nothing is changed by the test, so the region is read in place through a fake handle,
      // where DrawShapeData needs a copy.
      Handle fake = NewFakeHandle(data.Bytes(), data.Length());
      if (fake == nullptr) OutOfShapeMemory();
      bool in = PtInRgn(pt, reinterpret_cast<RgnHandle>(fake));
      DisposHandle(fake);
      return in;
    }
    case EShapeKind::kInk:
      if (gShapeInkHooks.drawInkInRect == nullptr) return false;  // no ink is drawn, so none is hit
      return PointInRecordedShape(
          pt,
          [](const RefVar& s, TStyleSave*) {
            DrawShape(s, RefVar(NILREF), Point{0, 0});
          },
          shape, nullptr);
    // Ovals, round rectangles, wedges and polygons are drawn with a nil style and no origin into a
    // recorded region. A text box draws nothing, so it is not hit.
    default:
      return PointInRecordedShape(
          pt,
          [](const RefVar& s, TStyleSave*) {
            DrawShape(s, RefVar(NILREF), Point{0, 0});
          },
          shape, nullptr);
  }
}

// Unlike HitShape, this draws with the caller's current style. DoFindShape uses it for filled
// shapes, where the point counts if it lies in the painted area.
bool PointInShape(const RefVar& shape, Point pt, TStyleSave* ss) {
  return PointInRecordedShape(
      pt,
      [](const RefVar& s, TStyleSave* save) {
        DrawOneShape(s, Point{0, 0}, save);
      },
      shape, ss);
}

// On success result holds the distance, then the corner number or NIL, then the indices from the
// innermost list outwards: 2, NIL, 1, 3 is a find at distance 2 in element 1 of the list at index
// 3.
bool DoFindShape(const RefVar& shape, Point pt, RefVar& result, TStyleSave* ss) {
  EShapeKind kind = ShapeKindOf(shape);
  if (kind == EShapeKind::kNil) return false;
  if (kind == EShapeKind::kStyle) {
    // A style is never found itself, but it changes ss for the elements after it, whose fill and
    // selection settings decide how they are tested.
    ss->SetStyle(shape, pt, kStyleHitTesting);
    return false;
  }
  if (kind == EShapeKind::kList) {
    TShapeDepth depth;
    bool any = false;
    long count = Length(shape);
    for (long i = 0; i < count && i < Length(shape); ++i) {
      RefVar element(GetArraySlotRef(shape.Get(), i));
      // A find replaces result with a new array, so the index appended here belongs to the latest
      // winner and not to an earlier one. The walk goes on through the whole list, since a later
      // element may do better.
      if (DoFindShape(element, pt, result, ss)) {
        AddArraySlot(result, RefVar(MAKEINT(i)));
        any = true;
      }
    }
    return any;
  }
  // The selection size, when set, serves both as the tolerance and as the size of the corner areas
  // tested below.
  long tol = ss->selection != 0 ? ss->selection : kShapeFindTolerance;
  Rect bounds{};
  ShapeBounds(shape, &bounds);
  Rect grown = bounds;
  InsetRect(&grown, -tol, -tol);
  if (!PtInRect(pt, &grown)) return false;
  long d = -1;
  Rect handles = bounds;
  switch (kind) {
    case EShapeKind::kRectangle:
    case EShapeKind::kRoundRectangle:
      if (ss->filled != 0) {
        // Inside a filled rectangle the distance is 0; in the margin outside it is the distance to
        // the nearest side.
        d = PtInRect(pt, &bounds) ? 0 : EdgeDistance(pt, bounds);
      } else {
        // Unfilled, the middle is a hole. With tol 6, a point 3 inside a side gives 3, while one
        // 10 or more inside all four gives -1.
        Rect inner = bounds;
        InsetRect(&inner, tol, tol);
        d = PtInRect(pt, &inner) ? -1 : EdgeDistance(pt, bounds);
      }
      break;
    case EShapeKind::kLine: {
      Rect r = ShapeOwnRect(shape, kind);
      // This measures to the endless line; the test against the grown bounds above has already
      // shut out points far beyond the ends.
      d = DistanceFromLine(pt, Point{r.top, r.left}, Point{r.bottom, r.right});
      if (d > tol) d = -1;
      break;
    }
    case EShapeKind::kPolygon:
      if (ss->filled != 0) {
        d = PointInShape(shape, pt, ss) ? 0 : -1;
      } else {
        TLockedShapeData data(shape);
        data.RequirePolygon();
        d = PolygonOutlineDistance(data, pt, tol);
      }
      break;
    case EShapeKind::kOval:
      d = ss->filled != 0 ? (PointInShape(shape, pt, ss) ? 0 : -1) : OvalRingDistance(pt, grown, tol);
      break;
    case EShapeKind::kWedge: {
      // ShapeBounds has already checked this binary's 12 bytes through ShapeOwnRect.
      const char* bytes = BinaryData(shape.Get());
      Rect q = bounds;
      WedgeBox(&q, ReadShapeWord(bytes, 8), ReadShapeWord(bytes, 10));
      InsetRect(&q, -tol, -tol);
      // The corner areas of a wedge belong to its grown quarter, not to the box of the whole oval.
      handles = q;
      if (!PtInRect(pt, &q))
        d = -1;
      else if (ss->filled != 0)
        d = PointInShape(shape, pt, ss) ? 0 : -1;
      else
        d = OvalRingDistance(pt, q, tol);
      break;
    }
    case EShapeKind::kRegion: {
      TLockedShapeData data(shape);
      data.RequireRegion();
      Handle fake = NewFakeHandle(data.Bytes(), data.Length());
      if (fake == nullptr) OutOfShapeMemory();
      // A region has no tolerance: the point is in it, at distance 0, or it is not found.
      d = PtInRgn(pt, reinterpret_cast<RgnHandle>(fake)) ? 0 : -1;
      DisposHandle(fake);
      break;
    }
    case EShapeKind::kBitmap:
    case EShapeKind::kText:
    case EShapeKind::kPicture:
      d = PtInRect(pt, &bounds) ? 0 : EdgeDistance(pt, bounds);
      break;
    case EShapeKind::kInk:
      d = InkFindDistance(shape, pt, tol);
      break;
    default:  // text boxes find nothing
      d = -1;
      break;
  }
  Ref part = NILREF;
  bool handled = false;
  if (ss->selection != 0) {
    // Corners are numbered clockwise from the upper left. With bounds from 0 to 100 and a
    // selection of 8 the inset box runs from 8 to 92, so the point h 5, v 95 is corner 3.
    Rect h = handles;
    InsetRect(&h, ss->selection, ss->selection);
    if (pt.v <= h.top && pt.h <= h.left) {
      part = MAKEINT(0);
      handled = true;
    } else if (pt.v <= h.top && pt.h >= h.right) {
      part = MAKEINT(1);
      handled = true;
    } else if (pt.v >= h.bottom && pt.h >= h.right) {
      part = MAKEINT(2);
      handled = true;
    } else if (pt.v >= h.bottom && pt.h <= h.left) {
      part = MAKEINT(3);
      handled = true;
    }
    // A corner counts as a direct find even where the shape itself was missed, as in the hole of
    // an unfilled rectangle.
    if (handled) d = 0;
  }
  if (!handled && d < 0) return false;
  // Without an earlier find the limit is kShapeFindFarthest, so a greater distance is refused even
  // for the first candidate.
  long best = kShapeFindFarthest;
  if (Length(result) > 0) {
    Ref first = GetArraySlotRef(result.Get(), 0);
    if (ISINT(first)) best = static_cast<long>(RINT(first));
  }
  // An equal distance is let through, so of two equal finds the later element wins, which is the
  // one drawn on top.
  if (d > best) return false;
  RefVar fresh(AllocateArray(RefVar(InternedTag("pathExpr")), 0));
  AddArraySlot(fresh, RefVar(MAKEINT(d)));
  AddArraySlot(fresh, RefVar(part));
  // The variable is pointed at a new array instead of the old one being edited, which drops the
  // earlier path in one step.
  result = fresh;
  return true;
}

// Starts with each pointer null; the ink code here tests a hook before calling it.
TShapeInkHooks gShapeInkHooks{};
