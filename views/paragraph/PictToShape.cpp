// Turning a recorded picture back into a shape list: the picture player calls these handlers instead
// of drawing, and they gather shapes, merge a figure drawn twice with different verbs, join connected
// lines into polylines, and put a style frame before the shapes whenever the pen, fill, mode or font
// changes.
#include <cstring>
#include <vector>

#include "base/Memory.h"
#include "graphics/BigEndian.h"
#include "graphics/Blitter.h"
#include "graphics/Colours.h"
#include "graphics/Pictures.h"
#include "graphics/PixelMaps.h"
#include "graphics/Rectangles.h"
#include "graphics/Regions.h"
#include "graphics/Shapes.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextNatives.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/Symbols.h"
#include "views/paragraph/ShapeNatives.h"
#include "views/paragraph/Shapes.h"

namespace {

// The player's result slots: the pending shape, its style being built, the style emitted last and the
// list. The end of the polyline being gathered lives in the player's second scratch word.
constexpr long kPendingShape = 0;
constexpr long kPendingStyle = 1;
constexpr long kLastStyle = 2;
constexpr long kShapes = 3;

// The polyline being gathered: one playback at a time records into the graphics polygon.
Polygon** gGatheredPoly = nullptr;

// The player argument is ignored: the open polyline is shared by the whole file, and non-null
// means that line calls are being recorded.
Polygon** OpenPolyOf(PicPlay*) {
  return gGatheredPoly;
}
void SetOpenPoly(PicPlay*, Polygon** poly) {
  gGatheredPoly = poly;
}
// A playback that ended on bad data leaves its polyline open: it is closed and dropped.
void DropGatheredPoly() {
  if (gGatheredPoly == nullptr) return;
  // Recording has to end before the polygon's handle is freed.
  ClosePoly();
  KillPoly(gGatheredPoly);
  gGatheredPoly = nullptr;
}
// The vertical value is in the high half and the horizontal in the low half; the 16-bit casts
// bring back the sign. 0xFFFE0005 gives v = -2 and h = 5.
Point LastPointOf(PicPlay* play) {
  auto packed = static_cast<uint32_t>(play->hookScratch[1]);
  return Point{static_cast<int16_t>(packed >> 16), static_cast<int16_t>(packed & 0xFFFF)};
}
void SetLastPoint(PicPlay* play, Point p) {
  // Going through uint16_t keeps a negative h from spreading its sign bits over v: v = 3 and h =
  // -1 pack as 0x0003FFFF.
  play->hookScratch[1] =
      (static_cast<uint32_t>(static_cast<uint16_t>(p.v)) << 16) | static_cast<uint16_t>(p.h);
}

// A symbol is its own family. A frame is asked for tsID first and screenSym only if that is nil;
// anything else gives nil.
Ref FontFamilyOf(const RefVar& font) {
  if (IsSymbol(font)) return font.Get();
  if (!IsFrame(font)) return NILREF;
  RefVar family(GetFrameSlotRef(font.Get(), RefVar(ShapeSymbol("tsID")).Get()));
  if (ISNIL(family.Get())) family = GetFrameSlotRef(font.Get(), RefVar(ShapeSymbol("screenSym")).Get());
  return family.Get();
}

Ref GetNSFont(PicPlay* play) {
  RefVar family(FontFamilyOf(RefVar(play->classicStyle.family.Get())));
  // The size is 16.16 fixed point, and adding a half before the shift rounds it: 12.5 becomes 13.
  return MakeCompactFont(family, (play->classicStyle.size + 0x8000) >> 16, play->classicStyle.face);
}

// The result takes one of three forms, tried from the simplest: a small integer for a missing,
// black or white pattern, a packed RGB integer for a pattern of one gray, or a pattern object made
// from the pixels.
Ref GetNSPattern(PatternHandle pattern) {
  if (pattern == nullptr) return MAKEINT(5);
  long bw = BlackOrWhitePat(pattern);
  if (bw == 1) return MAKEINT(5);
  if (bw == 2) return MAKEINT(1);
  PixelMap* map = *pattern;
  long depth = PixelMapDepth(map);
  if (depth == 1) return MakeVSPattern(map, 8);
  unsigned long value = 0;
  if (MonochromePat(pattern, &value)) {
    long r = 0;
    long g = 0;
    long b = 0;
    GrayToRGB(value, &r, &g, &b, depth);
    return MAKEINT(PackRGBvalues(r, g, b));
  }
  // The size of the pattern's pixels in bytes: rows times bytes per row.
  long n = (map->bounds.bottom - map->bounds.top) * map->rowBytes;
  const auto* bytes = static_cast<const uint8_t*>(GetPixelMapBits(map));
  // When the lower half repeats the upper, one half is enough. A pattern of 16 rows of 8 bytes has
  // 128 bytes, and with equal halves only 64 are used.
  if (bytes != nullptr && n > 1 && std::memcmp(bytes, bytes + n / 2, static_cast<size_t>(n / 2)) == 0)
    return MakeVSPattern(map, n / 2);
  return MakeVSPattern(map, n);
}

// The given point is the left end of the baseline, so the box goes up by the ascent and down by
// the descent, with 5 extra units of width. At h = 10, v = 20, with width 40, ascent 9 and descent
// 3, the box is 10, 11, 55, 23.
Ref TextShape(const RefVar& string, const RefVar& font, long h, long v) {
  RefVar nil(NILREF);
  long width = IntegerValueOf(FStrFontWidth(nil, string, font));
  long ascent = IntegerValueOf(FFontAscent(nil, font));
  long descent = IntegerValueOf(FFontDescent(nil, font));
  return FMakeTextBox(nil, string, RefVar(MAKEINT(h)), RefVar(MAKEINT(v - ascent)),
                      RefVar(MAKEINT(h + width + 5)), RefVar(MAKEINT(v + descent)));
}

// Adds to the pending style instead of starting afresh, which is how a figure painted and then
// framed gets both fillPattern and penPattern in one frame. Slots set by both calls, such as
// transferMode, keep the later value.
void MungeStyleFrame(long opcode, PicPlay* play, GrafPort* port) {
  if (port == nullptr) return;
  RefVar style(play->results[kPendingStyle].Get());
  if (ISNIL(style.Get())) style = AllocateFrame();
  RefVar pat(GetNSPattern(port->fgPat));
  // Modes above 7 are stored as 0.
  long mode = port->pnMode > 7 ? 0 : port->pnMode;
  long verb = opcode & 7;
  // Lines, text and bits are picked out by opcode range before the verb is looked at, because
  // their low three bits aren't verbs: 0x28 & 7 is 0 and would pass for a frame operation.
  if (opcode >= 0x20 && opcode <= 0x23) {
    SetShapeSlot(style, "penPattern", pat);
    SetShapeSlot(style, "pensize", RefVar(MAKEINT(port->pnSize.h)));
    SetShapeSlot(style, "transferMode", RefVar(MAKEINT(mode)));
  } else if ((opcode >= 0x28 && opcode <= 0x2B) || opcode == kPicTextChars) {
    SetShapeSlot(style, "transferMode", RefVar(MAKEINT(mode)));
    SetShapeSlot(style, "font", RefVar(GetNSFont(play)));
    SetShapeSlot(style, "justification", RefVar(ShapeSymbol("left")));
    SetShapeSlot(style, "textPattern", RefVar(MAKEINT(5)));
  } else if (opcode >= 0x90 && opcode <= 0x9B) {
    // For bits the transfer mode comes with the operation, not from the port's pen.
    long bitsMode = play->hookWord1 > 7 ? 0 : play->hookWord1;
    SetShapeSlot(style, "transferMode", RefVar(MAKEINT(bitsMode)));
  } else if (verb == 0) {
    // Verbs 0 to 4 are the picture format's frame, paint, erase, invert and fill. Other values
    // leave the style as it was.
    SetShapeSlot(style, "penPattern", pat);
    SetShapeSlot(style, "pensize", RefVar(MAKEINT(port->pnSize.h)));
    SetShapeSlot(style, "transferMode", RefVar(MAKEINT(mode)));
  } else if (verb == 1) {
    SetShapeSlot(style, "fillPattern", pat);
    SetShapeSlot(style, "transferMode", RefVar(MAKEINT(mode)));
  } else if (verb == 2) {
    // Erasing paints with the background pattern, whatever the pen mode.
    SetShapeSlot(style, "fillPattern", RefVar(GetNSPattern(port->bgPat)));
    SetShapeSlot(style, "transferMode", RefVar(MAKEINT(0)));
  } else if (verb == 3) {
    SetShapeSlot(style, "fillPattern", RefVar(MAKEINT(5)));
    SetShapeSlot(style, "transferMode", RefVar(MAKEINT(2)));
  } else if (verb == 4) {
    SetShapeSlot(style, "fillPattern", pat);
    SetShapeSlot(style, "transferMode", RefVar(MAKEINT(8)));
  }
  // Stored back because the frame may have been allocated just now.
  play->results[kPendingStyle] = style.Get();
}

bool EqualRegionShapes(const RefVar& a, const RefVar& b) {
  if (ShapeKindOf(a) != EShapeKind::kRegion || ShapeKindOf(b) != EShapeKind::kRegion) return false;
  TLockedShapeData da(a);
  TLockedShapeData db(b);
  if (!da.IsRegion() || !db.IsRegion()) return false;
  // EqualRgn takes handles, so the locked bytes are wrapped in temporary ones. If either can't be
  // made, the shapes count as different. The locks are locals declared earlier and so outlast the
  // handles.
  Handle ha = NewFakeHandle(da.Bytes(), da.Length());
  Handle hb = NewFakeHandle(db.Bytes(), db.Length());
  bool equal = ha != nullptr && hb != nullptr &&
               EqualRgn(reinterpret_cast<RgnHandle>(ha), reinterpret_cast<RgnHandle>(hb));
  if (ha != nullptr) DisposHandle(ha);
  if (hb != nullptr) DisposHandle(hb);
  return equal;
}

// Whether two style frames set the same values: equal integers and equal regions only.
bool SameStyle(const RefVar& pending, const RefVar& last) {
  // A nil style never matches, so the first shape's style is always put in the list.
  if (ISNIL(pending.Get()) || ISNIL(last.Get())) return false;
  long count = Length(pending);
  if (count != Length(last)) return false;
  RefVar map(CollectFrameTags(pending));
  long compared = 0;
  for (long i = 0; i < count; ++i) {
    RefVar tag(GetArraySlotRef(map.Get(), i));
    RefVar a(GetFrameSlotRef(pending.Get(), tag.Get()));
    RefVar b(GetFrameSlotRef(last.Get(), tag.Get()));
    // A text style holds a symbol in justification, so two text styles never match and each text
    // shape gets its own style frame.
    bool same = (ISINT(a.Get()) && ISINT(b.Get()) && a.Get() == b.Get()) || EqualRegionShapes(a, b);
    if (!same) return false;
    ++compared;
  }
  // Two empty frames don't count as the same.
  return compared > 0;
}

void FlushShape(PicPlay* play) {
  // Made even when no shape is pending, so a picture without shapes still ends with an empty list.
  if (ISNIL(play->results[kShapes].Get())) play->results[kShapes] = MakeArray(0);
  if (ISNIL(play->results[kPendingShape].Get())) return;
  RefVar shapes(play->results[kShapes].Get());
  RefVar pendingStyle(play->results[kPendingStyle].Get());
  RefVar lastStyle(play->results[kLastStyle].Get());
  if (!SameStyle(pendingStyle, lastStyle)) {
    // The style goes in before its shape, since it applies to the shapes that follow it. It
    // becomes the last style only when it is really emitted.
    AddArraySlot(shapes, pendingStyle);
    play->results[kLastStyle] = pendingStyle.Get();
  }
  AddArraySlot(shapes, RefVar(play->results[kPendingShape].Get()));
  play->results[kPendingShape] = NILREF;
  play->results[kPendingStyle] = NILREF;
}

// Needed ahead of its definition because the calls form a ring: FlushAnyInk calls PolyPicCodes,
// which calls StoreShape, which calls FlushAnyInk.
void PolyPicCodes(long opcode, PicPlay* play, GrafPort* port);

void FlushAnyInk(PicPlay* play, GrafPort* port) {
  Polygon** poly = OpenPolyOf(play);
  if (poly == nullptr) return;
  ClosePoly();
  // Cleared before the polygon is handed on, so the nested FlushAnyInk inside StoreShape finds
  // nothing open and returns at once.
  SetOpenPoly(play, nullptr);
  Handle saved = play->hookHandle;
  // The gathered polygon takes the place of the record from the picture, so PolyPicCodes can read
  // both in the same way.
  play->hookHandle = reinterpret_cast<Handle>(poly);
  struct Restore {
    PicPlay* play;
    Handle saved;
    Polygon** poly;
    // Runs however the function is left. The polygon is no longer in gGatheredPoly, so nothing
    // else would free it.
    ~Restore() {
      play->hookHandle = saved;
      KillPoly(poly);
    }
  } restore{play, saved, poly};
  PolyPicCodes(kPicPoly, play, port);
}

// Holds each shape back until the next one arrives, in case that one is the same figure drawn with
// another verb. A rectangle painted and then framed with equal bounds leaves one shape with a
// combined style, and a third identical draw starts a new pending shape.
void StoreShape(long opcode, const RefVar& shape, PicPlay* play, GrafPort* port) {
  // Lines gathered so far were drawn earlier, so they must enter the list before this shape.
  FlushAnyInk(play, port);
  RefVar pending(play->results[kPendingShape].Get());
  if (NOTNIL(pending.Get()) && NOTNIL(shape.Get())) {
    EShapeKind a = ShapeKindOf(pending);
    EShapeKind b = ShapeKindOf(shape);
    // Kind and bounds are the whole test. Bitmaps are left out, since two of them can cover the
    // same rectangle with different pixels.
    if (a == b && a != EShapeKind::kBitmap) {
      Rect ra{};
      Rect rb{};
      ShapeBounds(pending, &ra);
      ShapeBounds(shape, &rb);
      if (EqualRect(&ra, &rb)) {
        MungeStyleFrame(opcode, play, port);
        FlushShape(play);
        return;
      }
    }
  }
  if (ISNIL(shape.Get())) return;
  // Must come before MungeStyleFrame: the flush empties the pending style, and the new shape's
  // style has to be built from nothing.
  FlushShape(play);
  MungeStyleFrame(opcode, play, port);
  play->results[kPendingShape] = shape.Get();
}

void EarlyPicCodes(long opcode, PicPlay* play, GrafPort* port) {
  // Only negative opcodes end the polyline here; other early codes leave it open so that following
  // lines can still join it.
  if (opcode < 0) FlushAnyInk(play, port);
}

void LinePicCodes(long opcode, PicPlay* play, GrafPort* port) {
  if (ImpossibleToDraw(port)) return;
  // Opcodes from 0x28 up are text and share this handler with the lines.
  if (opcode >= 0x28) {
    if (play->hookText == nullptr) return;
    RefVar string(MakeString(play->hookText));
    RefVar shape(TextShape(string, RefVar(GetNSFont(play)), play->hookPoint.h, play->hookPoint.v));
    StoreShape(opcode, shape, play, port);
    return;
  }
  if (port->pnSize.h + port->pnSize.v == 0 || port->pnMode >= 23) return;
  Point from = port->pnLoc;
  Point to = play->hookPoint;
  // A line with both ends left of and above the origin is dropped.
  if (from.h < 0 && from.v < 0 && to.h < 0 && to.v < 0) return;
  if (from.h == to.h && from.v == to.v) return;
  Polygon** poly = OpenPolyOf(play);
  Point last = LastPointOf(play);
  // A line starting exactly where the last one ended extends the polyline. (0,0)-(10,0) followed
  // by (10,0)-(10,5) becomes one shape of three points; any other start closes the old polyline
  // and opens a new one.
  if (poly != nullptr && last.h == from.h && last.v == from.v) {
    LineTo(to.h, to.v);
  } else {
    FlushAnyInk(play, port);
    poly = OpenPoly();
    if (poly == nullptr) return;
    SetOpenPoly(play, poly);
    // The move gives the new polygon its first point, and each LineTo adds one more.
    MoveTo(from.h, from.v);
    LineTo(to.h, to.v);
  }
  SetLastPoint(play, to);
}

void RectPicCodes(long opcode, PicPlay* play, GrafPort* port) {
  if (ImpossibleToDraw(port)) return;
  Rect r = play->hookRect;
  RefVar nil(NILREF);
  RefVar l(MAKEINT(r.left));
  RefVar t(MAKEINT(r.top));
  RefVar rt(MAKEINT(r.right));
  RefVar b(MAKEINT(r.bottom));
  RefVar shape;
  // The mask drops the verb bits, so all verbs of a figure build the same shape; the verb matters
  // only for the style.
  switch (opcode & 0xFFF0) {
    case kPicRect:
      shape = MakeRectShape(RefVar(ShapeSymbol("rectangle")), l, t, rt, b);
      break;
    case kPicRRect: {
      // The binary has 12 bytes: the rectangle in the first 8, the corner's horizontal size at 8
      // and a zero word at 10.
      RefVar binary(AllocateBinary(RefVar(ShapeSymbol("roundRectangle")), 12));
      char* bytes = BinaryData(binary.Get());
      WriteShapeRect(bytes, r);
      WriteShapeWord(bytes, 8, play->ovalSize.h);
      WriteShapeWord(bytes, 10, 0);
      shape = binary;
      break;
    }
    default:
      shape = MakeRectShape(RefVar(ShapeSymbol("oval")), l, t, rt, b);
      break;
  }
  StoreShape(opcode, shape, play, port);
}

void ArcPicCodes(long opcode, PicPlay* play, GrafPort* port) {
  if (ImpossibleToDraw(port)) return;
  RefVar binary(AllocateBinary(RefVar(ShapeSymbol("wedge")), 12));
  char* bytes = BinaryData(binary.Get());
  WriteShapeRect(bytes, play->hookRect);
  // Laid out like the round rectangle, with the operation's two words after the rectangle.
  WriteShapeWord(bytes, 8, play->hookWord1);
  WriteShapeWord(bytes, 10, play->hookWord2);
  StoreShape(opcode, binary, play, port);
}

void PolyPicCodes(long opcode, PicPlay* play, GrafPort* port) {
  if (ImpossibleToDraw(port)) return;
  Handle record = play->hookHandle;
  if (record == nullptr) return;
  long size = GetHandleSize(record);
  long declared = static_cast<uint16_t>(ReadShapeWord(*record, 0));
  // The length written in the record can't be allowed to exceed the handle, or the loop below
  // would read past its end.
  if (declared > size) declared = size;
  // Points of 4 bytes follow a 12-byte header: a length of 20 gives 2 points, and anything under
  // 16 gives none.
  long n = declared < 16 ? 0 : (declared - 12) / 4;
  std::vector<Point> points(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i)
    points[static_cast<size_t>(i)] =
        Point{ReadShapeWord(*record, 12 + 4 * i), ReadShapeWord(*record, 14 + 4 * i)};
  RefVar nil(NILREF);
  // Two points make a plain line, stored under the line opcode so that its style gets pen slots.
  if (n == 2) {
    RefVar line(AllocateBinary(RefVar(ShapeSymbol("line")), 8));
    char* bytes = BinaryData(line.Get());
    WriteShapeWord(bytes, 0, points[0].v);
    WriteShapeWord(bytes, 2, points[0].h);
    WriteShapeWord(bytes, 4, points[1].v);
    WriteShapeWord(bytes, 6, points[1].h);
    StoreShape(kPicLine, line, play, port);
    return;
  }
  RefVar array(MakeArray(2 * n));
  for (long i = 0; i < n; ++i) {
    // The polygon maker is given h before v, the reverse of the record's order.
    SetArraySlotRef(array.Get(), 2 * i, MAKEINT(points[static_cast<size_t>(i)].h));
    SetArraySlotRef(array.Get(), 2 * i + 1, MAKEINT(points[static_cast<size_t>(i)].v));
  }
  RefVar shape(FMakePolygon(nil, array));
  StoreShape(opcode, shape, play, port);
}

void RegionPicCodes(long opcode, PicPlay* play, GrafPort* port) {
  if (ImpossibleToDraw(port)) return;
  Handle record = play->hookHandle;
  if (record == nullptr) return;
  long size = GetHandleSize(record);
  RefVar data(AllocateBinary(RefVar(ShapeSymbol("regionData")), size));
  std::memcpy(BinaryData(data.Get()), *record, static_cast<size_t>(size));
  // The shared ROM frame is cloned, so setting its data slot changes only this copy.
  RefVar shape(Clone(RefVar(RequiredROMObject(kROMIndex_canonicalregionshape))));
  SetShapeSlot(shape, "data", data);
  StoreShape(opcode, shape, play, port);
}

void BitsPicCodes(long opcode, PicPlay* play, GrafPort* port) {
  if (ImpossibleToDraw(port)) return;
  if (play->hookBits == nullptr) return;
  Rect r = play->hookRect;
  long w = r.right - r.left;
  long h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  RefVar nil(NILREF);
  RefVar bitmap(FMakeBitmap(nil, RefVar(MAKEINT(w)), RefVar(MAKEINT(h)), nil));
  {
    // Drawing is confined to this block, so the pixel object is gone before the bitmap is moved
    // below.
    TPixelObj target;
    target.Init(bitmap);
    if (target.current == nullptr) return;
    Rect whole{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    Rect from = play->hookBits->bounds;
    PixelMap dst = *target.current;
    // The source is stretched to the size of the destination rectangle and copied with mode 0; the
    // picture's own mode goes into the style frame.
    CopyBits(play->hookBits, &dst, &from, &whole, 0, nullptr);
  }
  // The pixels were drawn with the corner at 0,0, so the shape is moved to its place afterwards.
  FOffsetShape(nil, bitmap, RefVar(MAKEINT(r.left)), RefVar(MAKEINT(r.top)));
  StoreShape(opcode, bitmap, play, port);
}

void CommentPicCodes(long, PicPlay*, GrafPort*) {}
void HuhPicCodes(long, PicPlay*, GrafPort*) {}

void EOPPicCodes(long opcode, PicPlay* play, GrafPort* port) {
  if (opcode != kPicEnd) return;
  // The open polyline must become the pending shape first, or the final FlushShape would miss it.
  FlushAnyInk(play, port);
  FlushShape(play);
}

void XtndPicCodes(long opcode, PicPlay* play, GrafPort* port) {
  if (opcode != kPicTextChars) return;
  long count = static_cast<long>(play->textChars.size());
  RefVar string(MakeString(play->textChars.data(), count));
  RefVar family(FontFamilyOf(RefVar(play->style.family.Get())));
  RefVar font(MakeCompactFont(family, (play->style.size + 0x8000) >> 16, play->style.face));
  // MungeStyleFrame takes the font from classicStyle, so the extended style has to be copied there
  // before StoreShape is called.
  play->classicStyle.family = play->style.family.Get();
  play->classicStyle.size = play->style.size;
  play->classicStyle.face = play->style.face;
  // The origin is 16.16 fixed point and is rounded to whole units.
  long h = (play->textOrigin.x + 0x8000) >> 16;
  long v = (play->textOrigin.y + 0x8000) >> 16;
  RefVar shape(TextShape(string, font, h, v));
  StoreShape(kPicTextChars, shape, play, port);
}

// The player picks a handler by position, so the order of the entries matters.
PicHookProc kOpcodeProcs[kPicHookCount] = {
    EarlyPicCodes, EarlyPicCodes, LinePicCodes,   RectPicCodes, RectPicCodes,    RectPicCodes,
    ArcPicCodes,   PolyPicCodes,  RegionPicCodes, BitsPicCodes, CommentPicCodes, HuhPicCodes,
    HuhPicCodes,   HuhPicCodes,   HuhPicCodes,    EOPPicCodes,  XtndPicCodes,
};

}  // namespace

// Takes the picture as a binary or as a frame with the binary in its data slot, and plays it with
// the handlers above in place. Nil bounds mean the picture's own rectangle.
Ref FPictToShape(const RefVar&, const RefVar& picture, const RefVar& bounds) {
  gPictureHooks = kOpcodeProcs;
  EnsureShapeGraphics();
  RefVar data(picture);
  if (IsFrame(picture)) data = ShapeSlot(picture, "data");
  if (!IsBinary(data) || Length(data) < kPictureHeaderSize) ThrowGrafError(kGrafErrNotAShape);
  Rect r{};
  const auto* header = reinterpret_cast<const uint8_t*>(BinaryData(data.Get()));
  if (NOTNIL(bounds.Get())) {
    if (!IsFrame(bounds) || !FromObject(bounds, r)) ThrowGrafError(kGrafErrBadShapeRect);
  } else {
    // The rectangle follows the two-byte size at the start of the picture header.
    r = ReadBigRect(header + 2);
  }
  char* bytes = LockedBinaryPtr(data);
  struct Unlocker {
    RefVar& data;
    ~Unlocker() { UnlockRef(data.Get()); }
  } unlocker{data};
  // The fake handle points into the object itself, which is why the data was locked first. The
  // guards undo things in reverse order: the polyline is dropped, the handle disposed of, then the
  // data unlocked.
  Handle fake = NewFakeHandle(bytes, Length(data));
  if (fake == nullptr) OutOfShapeMemory();
  struct Freer {
    Handle h;
    ~Freer() { DisposHandle(h); }
  } freer{fake};
  struct PolyDropper {
    ~PolyDropper() { DropGatheredPoly(); }
  } dropper;
  // Clears any polyline still open before this playback starts recording.
  DropGatheredPoly();
  return DrawPicture(reinterpret_cast<PicHandle>(fake), &r, true);
}

void RegisterPictureShapeNatives() {
  gPictureHooks = kOpcodeProcs;
  RegisterNativeFunction("FPictToShape", FPictToShape, 2);
}
